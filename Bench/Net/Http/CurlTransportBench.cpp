/// \file 1,000 small HTTPS GETs over keep-alive to nginx through the library (16 in flight, the game thread ticking
/// the manager) against raw libcurl multi with the same options, and a 64 MB download through both; prints wall
/// times, the ratio and throughput. Each pair runs twice: with the HTTP thread's frame times at their defaults, and
/// at their minimum (every frame time and minimum sleep 0: the thread only yields between passes). The PKI and nginx
/// are made per run with the test scripts. Both sides keep each body in memory and are checked after the clock stops:
/// every request answered 200 with the file's exact bytes (the download's are pseudo-random, made by this bench).
#include "Bench/Support/BenchSupport.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Tests/Support/LoopbackServers.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace TavTest
{
std::string SourceDir()
{
    return TAV_SOURCE_DIR;
}
} // namespace TavTest

namespace
{
TavTest::FTestPki GPki;
std::string GNginxDir;
int GPort = 0;
FConfigStore* GStore = nullptr;
bool GMinimumPacing = false;

// The HTTP worker copies its frame times when it is made: a change of pacing loads the HTTP module afresh.
void UsePacing(bool bMinimum)
{
    if (GMinimumPacing == bMinimum && FHttpService::GetIfRunning())
        return;
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
    // The defaults written out, or every frame time and minimum sleep at 0.
    const char16_t* const Keys[] = {u"HttpThreadActiveFrameTimeInSeconds", u"HttpThreadActiveMinimumSleepTimeInSeconds",
                                    u"HttpThreadIdleFrameTimeInSeconds", u"HttpThreadIdleMinimumSleepTimeInSeconds"};
    const char16_t* const Defaults[] = {u"0.005", u"0", u"0.0333333", u"0"};
    for (int Index = 0; Index < 4; ++Index)
        GStore->Find(GDefaultConfigFile, true)->SetString(u"HTTP", Keys[Index], bMinimum ? u"0" : Defaults[Index]);
    GMinimumPacing = bMinimum;
    FHttpService::Get();
}

// The library runs with the pacing asked for; the baseline runs beside an HTTP thread at default pacing, which sleeps
// its idle frames (at minimum pacing it would only yield, taking processor time from the baseline).
void PrepareSide(bool bLibrary, bool bMinimumPacing)
{
    UsePacing(bLibrary && bMinimumPacing);
}

std::string Url(const char* Path)
{
    return "https://localhost:" + std::to_string(GPort) + Path;
}

FWideString Wide(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::string SmallBody = "small";
const int32 SmallGetCount = TavBench::Sized(1000, 50);
const size_t DownloadBytes = TavBench::Sized(size_t(64) << 20, size_t(4) << 20);

// The download's bytes: the same on every run, and not one byte repeated throughout.
const std::string& DownloadBody()
{
    static const std::string Body = []
    {
        std::string Made(DownloadBytes, '\0');
        std::mt19937 Random(11);
        for (char& Byte : Made)
            Byte = char(Random());
        return Made;
    }();
    return Body;
}

// What a run brought: the requests answered 200 with Want's exact bytes, and all the bytes received.
struct FRunResult
{
    int32 Good = 0;
    int64_t Bytes = 0;
};

// Count requests of Path, at most InFlight at once, each checked against Want; returns wall seconds.
double LibraryRun(const char* Path, int32 Count, int32 InFlight, const std::string& Want, FRunResult& Result)
{
    FHttpService* Service = FHttpService::Get();
    int32 Started = 0, Done = 0;
    Result = {};
    const FWideString Target = Wide(Url(Path));
    const double Start = Now();
    std::vector<FHttpRequestPtr> Live;
    while (Done < Count)
    {
        while (Started < Count && Started - Done < InFlight)
        {
            FHttpRequestPtr Request = Service->CreateRequest();
            Request->SetURL(Target);
            Request->OnProcessRequestComplete().BindLambda(
                [&](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
                {
                    ++Done;
                    if (!Response)
                        return;
                    const TArray<uint8>& Content = Response->GetContent();
                    Result.Bytes += Content.Num();
                    Result.Good += bSucceeded && Response->GetResponseCode() == 200 &&
                                   size_t(Content.Num()) == Want.size() &&
                                   std::memcmp(Content.GetData(), Want.data(), Want.size()) == 0;
                });
            Request->ProcessRequest();
            Live.push_back(Request);
            ++Started;
        }
        FHttpService::GetManager()->Tick(0.001f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Now() - Start;
}

size_t KeepBytes(char* Data, size_t Size, size_t Count, void* User)
{
    static_cast<std::string*>(User)->append(Data, Size * Count);
    return Size * Count;
}

double RawRun(const char* Path, int32 Count, int32 InFlight, const std::string& Want, FRunResult& Result)
{
    CURLM* Multi = curl_multi_init();
    CURLSH* Share = curl_share_init();
    curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
    Result = {};
    const std::string Target = Url(Path);
    const std::string Ca = GPki.File("ca.pem");
    int32 Started = 0, Done = 0;
    // Each request's body, as the library keeps it.
    std::map<CURL*, std::string> Bodies;
    const double Start = Now();
    while (Done < Count)
    {
        while (Started < Count && Started - Done < InFlight)
        {
            CURL* Easy = curl_easy_init();
            curl_easy_setopt(Easy, CURLOPT_URL, Target.c_str());
            curl_easy_setopt(Easy, CURLOPT_CAINFO, Ca.c_str());
            curl_easy_setopt(Easy, CURLOPT_SHARE, Share);
            curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, 65536L);
            curl_easy_setopt(Easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(Easy, CURLOPT_PROXY, "");
            curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &KeepBytes);
            curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Bodies[Easy]);
            curl_multi_add_handle(Multi, Easy);
            ++Started;
        }
        int Running = 0;
        curl_multi_perform(Multi, &Running);
        curl_multi_poll(Multi, nullptr, 0, 5, nullptr);
        int Left = 0;
        while (CURLMsg* Message = curl_multi_info_read(Multi, &Left))
        {
            if (Message->msg != CURLMSG_DONE)
                continue;
            CURL* Easy = Message->easy_handle;
            long Status = 0;
            curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Status);
            const std::string& Body = Bodies[Easy];
            Result.Bytes += int64_t(Body.size());
            Result.Good += Message->data.result == CURLE_OK && Status == 200 && Body == Want;
            Bodies.erase(Easy);
            curl_multi_remove_handle(Multi, Easy);
            curl_easy_cleanup(Easy);
            ++Done;
        }
    }
    const double Seconds = Now() - Start;
    curl_multi_cleanup(Multi);
    curl_share_cleanup(Share);
    return Seconds;
}

void SmallGets(benchmark::State& State, bool bLibrary, bool bMinimumPacing)
{
    PrepareSide(bLibrary, bMinimumPacing);
    int64_t Good = 0;
    for (auto _ : State)
    {
        FRunResult Result;
        const double Seconds = bLibrary ? LibraryRun("/small.txt", SmallGetCount, 16, SmallBody, Result)
                                        : RawRun("/small.txt", SmallGetCount, 16, SmallBody, Result);
        State.SetIterationTime(Seconds);
        Good += Result.Good;
    }
    TavBench::RequireEvery(State, Good, SmallGetCount, "a request did not answer 200 with the file");
}

void Download(benchmark::State& State, bool bLibrary, bool bMinimumPacing)
{
    PrepareSide(bLibrary, bMinimumPacing);
    int64_t Good = 0;
    for (auto _ : State)
    {
        FRunResult Result;
        const double Seconds = bLibrary ? LibraryRun("/download.bin", 1, 1, DownloadBody(), Result)
                                        : RawRun("/download.bin", 1, 1, DownloadBody(), Result);
        State.SetIterationTime(Seconds);
        State.counters["MB/s"] = double(Result.Bytes) / 1048576.0 / Seconds;
        Good += Result.Good;
    }
    TavBench::RequireEvery(State, Good, 1, "a download did not bring the file's exact bytes");
}

} // namespace

int main(int Argc, char** Argv)
{
    if (!GPki.Make())
        return 1;
    setenv("SSL_CERT_FILE", GPki.File("trust.pem").c_str(), 1);
    GNginxDir = GPki.File("nginx");
    if (TavTest::RunShell(TavTest::SourceDir() + "/Tests/Servers/start_nginx.sh " + GNginxDir + " " +
                          GPki.File("server.pem") + " " + GPki.File("server.key")) != 0)
        return 1;
    std::ofstream(GNginxDir + "/www/download.bin", std::ios::binary) << DownloadBody();
    GPort = TavTest::ReadPortFile(GNginxDir + "/nginx.port");
    FConfigStore Store;
    GConfig = &Store;
    GStore = &Store;
    GDefaultConfigFile = u"Bench.ini";
    // The download is above the default response body limit (8 MiB), which would cut it to nothing.
    Store.Find(GDefaultConfigFile, true)->ParseTextPlain(u"[HTTP]\nHttpTimeout=60\nMaxResponseBodyBytes=134217728\n");
    // Library and baseline of each case in turn, at default pacing first (the pacing changes only once).
    for (const bool bMinimumPacing : {false, true})
    {
        const std::string Pacing = bMinimumPacing ? "MinimumPacing" : "";
        for (const bool bLibrary : {true, false})
            benchmark::RegisterBenchmark(((bLibrary ? "Tav_SmallGets" : "Ref_SmallGets") + Pacing).c_str(), &SmallGets,
                                         bLibrary, bMinimumPacing)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        for (const bool bLibrary : {true, false})
            benchmark::RegisterBenchmark(((bLibrary ? "Tav_Download" : "Ref_Download") + Pacing).c_str(), &Download,
                                         bLibrary, bMinimumPacing)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    // One repetition unless the command line asks for more (each run is a whole second of traffic).
    std::vector<char*> Args(Argv, Argv + Argc);
    bool bRepetitionsGiven = false;
    for (char* Arg : Args)
        bRepetitionsGiven |= std::string(Arg).rfind("--benchmark_repetitions", 0) == 0;
    static char One[] = "--benchmark_repetitions=1";
    if (!bRepetitionsGiven)
        Args.push_back(One);
    // At default pacing the HTTP thread's frames set the small GETs' time, not the library's work: a pass every
    // active frame (5 ms) while requests run, and a request takes two (the pass that starts it and the one that hands
    // back its answer, after which the game thread gives its slot the next), so 1,000 GETs 16 at a time take at
    // least 62.5 x 10 ms, some 7 times raw libcurl's unpaced run here. That row is judged against this floor: a pass
    // more per request misses it. The minimum-pacing rows judge the library's own cost against raw libcurl.
    std::map<std::string, double> Times;
    int Result = TavBench::RunWithRatios(
        int(Args.size()), Args.data(),
        {{"SmallGets", 0}, {"Download", 1.2}, {"SmallGetsMinimumPacing", 1.5}, {"DownloadMinimumPacing", 1.2}}, {},
        &Times);
    const double FloorMs =
        SmallGetCount / 16.0 * 2 * 1000.0 * FHttpSettings().HttpThreadActiveFrameTimeInSeconds.load();
    for (const auto& [Name, Ms] : Times)
    {
        if (Name.rfind("Tav_SmallGets/", 0) == 0 &&
            !TavBench::Judge("SmallGets / the HTTP thread's frames' floor (" + std::to_string(int(FloorMs)) + " ms)",
                             Ms / FloorMs, 1.45) &&
            !TavBench::IsShort())
            Result = 1;
    }
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
    GConfig = nullptr;
    TavTest::RunShell("nginx -p " + GNginxDir + " -c " + GNginxDir + "/nginx.conf -s quit 2>/dev/null");
    GPki.Remove();
    return Result;
}
