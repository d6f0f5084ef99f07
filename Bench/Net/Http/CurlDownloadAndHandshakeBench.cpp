/// \file A 200 MB HTTPS download from nginx through the library (game thread ticking the manager) against raw
/// libcurl multi keeping the body in memory the same way and against the `curl` command writing to /dev/null: wall
/// time, throughput, CPU and peak resident memory of each. Then full TLS handshakes with the trusted roots added to
/// each new context by the trust store (the library's way, with its pin check) against libcurl loading the same roots
/// from CURLOPT_CAINFO, with its cached store (the default) and without it. The file and nginx's folder live in the
/// build folder and are removed afterwards. The library's and raw libcurl's bodies are checked against the file's
/// SHA-256 once the clock has stopped, the command's by its exit status and byte count, and every handshake's
/// request must succeed.
#include "Bench/Support/BenchSupport.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Ssl/SslLayer.h"
#include "Tests/Support/LoopbackServers.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace
{
// The folder of this executable (build/<kind>/Bench).
std::string ExeDir()
{
    char Self[4096] = {};
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    const std::string Exe(Self, Length > 0 ? size_t(Length) : 0);
    return Exe.substr(0, Exe.rfind('/'));
}
} // namespace

namespace TavTest
{
std::string SourceDir()
{
    return TAV_SOURCE_DIR;
}
} // namespace TavTest

namespace
{
const int64_t DownloadBytes = TavBench::Sized(200LL, 8LL) * 1024 * 1024;
const int32 Handshakes = TavBench::Sized(200, 5);

TavTest::FTestPki GPki;
std::string GNginxDir;
std::string GBundle;
int GPort = 0;

struct FFigures
{
    double Seconds = 0;
    double CpuSeconds = 0;
    int64_t Bytes = 0;
    long PeakKb = 0;
    // Whether the bytes were the file's (the command's: whether curl succeeded).
    bool bIntact = false;
};
FFigures GLibrary, GRawMulti, GCommand;
// The file's SHA-256.
std::string GFileDigest;

std::string Sha256(const uint8_t* Data, size_t Size)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    EVP_Digest(Data, Size, Digest, &Length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(Digest), Length);
}

// Handshake requests that did not succeed, per row.
int32 GHandshakeFailures[3] = {};
// Roots per context; CAINFO with libcurl's cached store (its default); CAINFO read and parsed for every context.
double GHandshakeSeconds[3] = {};

std::string Url(const char* Path)
{
    return "https://localhost:" + std::to_string(GPort) + Path;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds(int Who = RUSAGE_SELF)
{
    rusage Usage{};
    getrusage(Who, &Usage);
    return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// Resets this process's resident high-water mark, so each run measures its own peak.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryKb(const char* StatusFile = "/proc/self/status")
{
    std::ifstream In(StatusFile);
    for (std::string Line; std::getline(In, Line);)
    {
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::atol(Line.c_str() + 6);
    }
    return 0;
}

// Whether the download just made brought back the file's exact bytes.
bool Received(const FFigures& Each)
{
    return Each.Bytes == DownloadBytes && Each.bIntact;
}

// A download that brought back other bytes than the file's measured nothing: the run fails instead of printing a
// figure. Whole counts the timed downloads that were; Last is the last one's figures.
void CheckReceived(benchmark::State& State, int64_t Whole, const FFigures& Last)
{
    TavBench::RequireEvery(State, Whole, 1,
                           "a download did not bring the file's bytes (the last received " +
                               std::to_string(Last.Bytes) + " of " + std::to_string(DownloadBytes) +
                               (Last.bIntact ? " bytes)" : " bytes, not the file's)"));
}

FWideString Wide(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}

void Tav_Download200(benchmark::State& State)
{
    int64_t Whole = 0;
    for (auto _ : State)
    {
        ResetPeakMemory();
        const double Cpu = ProcessCpuSeconds();
        const double Start = Now();
        {
            FHttpRequestPtr Request = FHttpService::Get()->CreateRequest();
            Request->SetURL(Wide(Url("/200m.bin")));
            bool bDone = false;
            FHttpResponsePtr Kept;
            Request->OnProcessRequestComplete().BindLambda(
                [&](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
                {
                    bDone = true;
                    GLibrary.Bytes = Response ? Response->GetContent().Num() : 0;
                    if (bSucceeded && Response && Response->GetResponseCode() == 200)
                        Kept = Response;
                });
            Request->ProcessRequest();
            while (!bDone)
            {
                FHttpService::GetManager()->Tick(0.001f);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            GLibrary.Seconds = Now() - Start;
            GLibrary.PeakKb = PeakMemoryKb();
            Request->OnProcessRequestComplete().Unbind();
            GLibrary.bIntact =
                Kept && Sha256(Kept->GetContent().GetData(), size_t(Kept->GetContent().Num())) == GFileDigest;
        }
        GLibrary.CpuSeconds = ProcessCpuSeconds() - Cpu;
        State.SetIterationTime(GLibrary.Seconds);
        Whole += Received(GLibrary);
    }
    CheckReceived(State, Whole, GLibrary);
}

// A body grown by doubling with realloc, as the library grows its own.
struct FRawBody
{
    uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
};

size_t Append(char* Data, size_t Size, size_t Count, void* User)
{
    FRawBody* Body = static_cast<FRawBody*>(User);
    const size_t Length = Size * Count;
    if (Body->Size + Length > Body->Capacity)
    {
        size_t Grown = Body->Capacity * 2;
        if (Grown < Body->Size + Length)
            Grown = Body->Size + Length;
        uint8_t* Moved = static_cast<uint8_t*>(std::realloc(Body->Data, Grown));
        if (!Moved)
            return 0;
        Body->Data = Moved;
        Body->Capacity = Grown;
    }
    std::memcpy(Body->Data + Body->Size, Data, Length);
    Body->Size += Length;
    return Length;
}

void Ref_Download200(benchmark::State& State)
{
    int64_t Whole = 0;
    for (auto _ : State)
    {
        ResetPeakMemory();
        const double Cpu = ProcessCpuSeconds();
        const double Start = Now();
        {
            FRawBody Body;
            CURLM* Multi = curl_multi_init();
            CURL* Easy = curl_easy_init();
            const std::string Target = Url("/200m.bin");
            curl_easy_setopt(Easy, CURLOPT_URL, Target.c_str());
            curl_easy_setopt(Easy, CURLOPT_CAINFO, GPki.File("ca.pem").c_str());
            curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, 65536L);
            curl_easy_setopt(Easy, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(Easy, CURLOPT_PROXY, "");
            curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &Append);
            curl_easy_setopt(Easy, CURLOPT_WRITEDATA, &Body);
            curl_multi_add_handle(Multi, Easy);
            for (int Running = 1; Running > 0;)
            {
                curl_multi_perform(Multi, &Running);
                if (Running > 0)
                    curl_multi_poll(Multi, nullptr, 0, 5, nullptr);
            }
            GRawMulti.Seconds = Now() - Start;
            GRawMulti.Bytes = int64_t(Body.Size);
            GRawMulti.PeakKb = PeakMemoryKb();
            long Status = 0;
            curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Status);
            GRawMulti.bIntact = Status == 200 && Sha256(Body.Data, Body.Size) == GFileDigest;
            curl_multi_remove_handle(Multi, Easy);
            curl_easy_cleanup(Easy);
            curl_multi_cleanup(Multi);
            std::free(Body.Data);
        }
        GRawMulti.CpuSeconds = ProcessCpuSeconds() - Cpu;
        State.SetIterationTime(GRawMulti.Seconds);
        Whole += Received(GRawMulti);
    }
    CheckReceived(State, Whole, GRawMulti);
}

void CurlCommand_Download200(benchmark::State& State)
{
    int64_t Whole = 0;
    for (auto _ : State)
    {
        const std::string Output = GNginxDir + "/curl.size";
        const std::string Ca = GPki.File("ca.pem");
        const std::string Target = Url("/200m.bin");
        const char* Argv[] = {"curl",     "-s",       "--fail",       "-o",   "/dev/null", "-w", "%{size_download}",
                              "--cacert", Ca.c_str(), Target.c_str(), nullptr};
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const double Start = Now();
        pid_t Pid = -1;
        rusage Usage{};
        int Status = 0;
        GCommand.PeakKb = 0;
        if (posix_spawnp(&Pid, "curl", &Actions, nullptr, const_cast<char* const*>(Argv), environ) == 0)
        {
            // The child's own high-water mark, read while it runs: the one wait4 reports also holds this
            // process's, which the child had until it ran curl.
            const std::string StatusFile = "/proc/" + std::to_string(Pid) + "/status";
            while (wait4(Pid, &Status, WNOHANG, &Usage) == 0)
            {
                const long Peak = PeakMemoryKb(StatusFile.c_str());
                GCommand.PeakKb = Peak > GCommand.PeakKb ? Peak : GCommand.PeakKb;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        GCommand.Seconds = Now() - Start;
        posix_spawn_file_actions_destroy(&Actions);
        GCommand.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                              double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
        std::ifstream In(Output);
        In >> GCommand.Bytes;
        GCommand.bIntact = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        State.SetIterationTime(GCommand.Seconds);
        Whole += Received(GCommand);
    }
    CheckReceived(State, Whole, GCommand);
}

// The library's way: the trust store's roots go into each new context, and a chain OpenSSL accepted is checked
// against the pins of the host the connection reached.
int VerifyAsTheLibraryDoes(int PreverifyOk, X509_STORE_CTX* Context)
{
    if (!PreverifyOk)
        return 0;
    SSL* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* Name = Ssl ? SSL_get_servername(Ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    return FSslLayer::Get()->GetTrustStore()->VerifyPeerChain(Context, Wide(Name ? Name : "")) ? 1 : 0;
}

CURLcode AddRootsPerContext(CURL*, void* SslContext, void*)
{
    SSL_CTX* Context = static_cast<SSL_CTX*>(SslContext);
    FSslLayer::Get()->GetTrustStore()->AddRootsToContext(Context);
    SSL_CTX_set_verify(Context, SSL_CTX_get_verify_mode(Context), &VerifyAsTheLibraryDoes);
    return CURLE_OK;
}

size_t Discard(char*, size_t Size, size_t Count, void*)
{
    return Size * Count;
}

// Handshakes full handshakes on one easy handle: no connection reuse, no TLS session cache. Failures: the requests
// that did not end in a 200.
double RunHandshakes(int32& Failures, bool bRootsPerContext, bool bCacheCaFile = true)
{
    CURL* Easy = curl_easy_init();
    const std::string Target = Url("/small.txt");
    curl_easy_setopt(Easy, CURLOPT_URL, Target.c_str());
    curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(Easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(Easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (bRootsPerContext)
    {
        curl_easy_setopt(Easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        curl_easy_setopt(Easy, CURLOPT_SSL_CTX_FUNCTION, &AddRootsPerContext);
    }
    else
    {
        curl_easy_setopt(Easy, CURLOPT_CAINFO, GBundle.c_str());
        if (!bCacheCaFile)
            curl_easy_setopt(Easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
    Failures = 0;
    long Status = 0;
    const double Start = Now();
    for (int32 Index = 0; Index < Handshakes; ++Index)
        Failures += curl_easy_perform(Easy) != CURLE_OK ||
                    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Status) != CURLE_OK || Status != 200;
    const double Seconds = Now() - Start;
    curl_easy_cleanup(Easy);
    return Seconds;
}

// Row 0: the library's way; 1: CAINFO cached; 2: CAINFO read for every context.
void HandshakeRow(benchmark::State& State, int Row)
{
    int64_t Answered = 0;
    for (auto _ : State)
    {
        GHandshakeSeconds[Row] = RunHandshakes(GHandshakeFailures[Row], Row == 0, Row != 2);
        State.SetIterationTime(GHandshakeSeconds[Row]);
        Answered += Handshakes - GHandshakeFailures[Row];
    }
    TavBench::RequireEvery(State, Answered, Handshakes, "a handshake request did not answer 200");
}
} // namespace

BENCHMARK(Tav_Download200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Download200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CurlCommand_Download200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandshakeRow, 0, 0)
    ->Name("Tav_Handshakes")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandshakeRow, 1, 1)
    ->Name("Ref_Handshakes")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandshakeRow, 2, 2)
    ->Name("CaInfoUncached_Handshakes")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    if (!GPki.Make())
        return 1;
    // The system's roots and the test CA: a root store of realistic size for the handshakes.
    GBundle = GPki.File("bundle.pem");
    TavTest::RunShell("cat /etc/ssl/certs/ca-certificates.crt " + GPki.File("ca.pem") + " > " + GBundle +
                      " 2>/dev/null || cp " + GPki.File("ca.pem") + " " + GBundle);
    setenv("SSL_CERT_FILE", GBundle.c_str(), 1);
    // nginx's folder and the file beside this executable, in the build folder.
    GNginxDir = ExeDir() + "/bench-download-nginx";
    if (TavTest::RunShell(TavTest::SourceDir() + "/Tests/Servers/start_nginx.sh " + GNginxDir + " " +
                          GPki.File("server.pem") + " " + GPki.File("server.key")) != 0)
        return 1;
    TavTest::RunShell("head -c " + std::to_string(DownloadBytes) + " /dev/urandom > " + GNginxDir + "/www/200m.bin");
    {
        std::ifstream In(GNginxDir + "/www/200m.bin", std::ios::binary);
        const std::vector<char> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        GFileDigest = Sha256(reinterpret_cast<const uint8_t*>(File.data()), File.size());
    }
    GPort = TavTest::ReadPortFile(GNginxDir + "/nginx.port");
    FConfigStore Store;
    GConfig = &Store;
    GDefaultConfigFile = u"Bench.ini";
    // The body limit a game raises for a download this large (the default keeps 8 MiB).
    Store.Find(GDefaultConfigFile, true)->ParseTextPlain(u"[HTTP]\nHttpTimeout=60\nMaxResponseBodyBytes=268435456\n");
    FHttpService::Get();
    static char One[] = "--benchmark_repetitions=1";
    std::vector<char*> Args(Argv, Argv + Argc);
    Args.push_back(One);
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    const int Result = TavBench::RunWithRatios(
        int(Args.size()), Args.data(), {{"Download200", 5.6}, {"Handshakes", 1.5}},
        {{"CurlCommand_Download200", "the curl command is a second reference for the download: its own process, "
                                     "writing to /dev/null"},
         {"CaInfoUncached_Handshakes", "libcurl without its cached store shows what that cache is worth; the "
                                       "baseline is CAINFO with it"}});

    std::printf("\n%3lld MB download from nginx (HTTP/2)    wall s    MB/s   CPU s  peak MB   bytes\n",
                static_cast<long long>(DownloadBytes >> 20));
    const auto Row = [](const char* Name, const FFigures& Each)
    {
        std::printf("%-38s %7.2f %7.1f %7.2f %8.1f %lld\n", Name, Each.Seconds,
                    Each.Seconds > 0 ? double(Each.Bytes) / 1048576.0 / Each.Seconds : 0.0, Each.CpuSeconds,
                    double(Each.PeakKb) / 1024.0, static_cast<long long>(Each.Bytes));
    };
    Row("library (body kept in memory)", GLibrary);
    Row("raw libcurl multi (body in memory)", GRawMulti);
    Row("curl command (to /dev/null)", GCommand);
    if (GLibrary.bIntact && GRawMulti.bIntact && GCommand.bIntact && GCommand.Bytes == DownloadBytes)
        std::printf("wall ratio library / raw multi %.2f, library / curl command %.2f\n",
                    GRawMulti.Seconds > 0 ? GLibrary.Seconds / GRawMulti.Seconds : 0.0,
                    GCommand.Seconds > 0 ? GLibrary.Seconds / GCommand.Seconds : 0.0);
    else
        std::printf("FAILED: a download did not bring back the file's %lld bytes; no ratio\n",
                    static_cast<long long>(DownloadBytes));
    const int32 Roots = FSslLayer::Get()->GetTrustStore()->NumRootCertificates();
    std::printf("\n%d full TLS handshakes, %d roots: per context %.2f ms each, CAINFO %.2f ms each (ratio %.2f), "
                "CAINFO without libcurl's store cache %.2f ms each (ratio %.2f)\n",
                Handshakes, Roots, GHandshakeSeconds[0] * 1000.0 / Handshakes,
                GHandshakeSeconds[1] * 1000.0 / Handshakes,
                GHandshakeSeconds[1] > 0 ? GHandshakeSeconds[0] / GHandshakeSeconds[1] : 0.0,
                GHandshakeSeconds[2] * 1000.0 / Handshakes,
                GHandshakeSeconds[2] > 0 ? GHandshakeSeconds[0] / GHandshakeSeconds[2] : 0.0);

    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
    GConfig = nullptr;
    TavTest::RunShell("nginx -p " + GNginxDir + " -c " + GNginxDir + "/nginx.conf -s quit 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TavTest::RunShell("rm -rf " + GNginxDir);
    GPki.Remove();
    return Result;
}
