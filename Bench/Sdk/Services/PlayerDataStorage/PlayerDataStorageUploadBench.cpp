/// \file A 64 MiB player data storage upload through the exported write against the local test backend (the platform
/// ticked without pause from the call to its callback, but for a yield of the processor between ticks to the
/// backend pinned beside it: the game's data encrypted into the scratch file, hashed, and sent to the file's signed
/// write link), against the same order at raw speed: the game's data encrypted with EVP into the same finished file,
/// that file hashed with the core's MD5, then sent by curl to the same signed link.
///
/// Each phase is judged against its own baseline, cut where the bench sees it: the backend's request log stamps each
/// request's arrival (and an upload's last byte) on the system's monotonic clock, the bench's own. Preparing (from the
/// call to the upload's arrival) against the raw write and MD5; sending (from the arrival to the game's callback), its
/// body and its answer against curl's upload of the finished file; the whole against the raw order. Both sides check
/// that the backend then holds the finished file's exact bytes (its MD5). The HTTP thread runs at its default pacing,
/// or with TAV_BENCH_MINIMUM_PACING=1 at its minimum. 4 MiB in the short run. Pin it to three cores: on two, the tick
/// loop and the HTTP thread leave the backend less than curl does.
#include "Bench/Sdk/Services/PlayerDataStorage/PlayerDataStorageBench.h"
#include "Core/Hash/Md5.h"
#include "Net/Http/HttpService.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sched.h>

namespace
{
using namespace TavPdsBench;

constexpr const char* UploadFile = "bench-upload-64mib.sav";

// The send phase at most 1.15 of curl's whole upload of the finished file (its process, connection, bytes and
// answer), with the two waits the HTTP thread's pacing sets that curl has not. While a request runs, the thread makes
// one libcurl pass per active frame (5 ms by default), and a pass moves one upload buffer (libcurl's largest, 2 MiB):
// a body cannot arrive faster than that, however fast the backend takes it; and the answer is seen at the next pass.
// Of the 0.15, 0.05 is that pace's own slack: a pass moves less than a buffer when the backend's receive window holds
// less (about 1.8 MB on some connections here), and a frame runs long on a loaded machine, where curl, unpaced, waits
// on its socket; 0.10 is the noise of a median of nine on a shared machine. At the minimum pacing both waits are nil
// and the baseline is curl's upload itself.
constexpr double SendTarget = 1.15;
constexpr double UploadBufferBytes = 2 << 20;
// Of the send, its body (the arrival to its last byte's) at most 1.20 of curl's body or the pacing's, whichever is
// longer: the pace's slack, undiluted here, is 0.10. Its answer (the backend's, then its way to the game's callback)
// at most 1.20 of curl's and one active frame: 0.10 is what must come between the answer and the callback and curl
// has not (the scratch file's last sync and its move onto the cache file, the completion's tick). Both with the same
// 0.10 of noise.
constexpr double PartTarget = 1.20;
// The preparing phase at most 1.15 of the raw write and MD5 of the same bytes and the one wait the chain has and they
// have not: the upload's request waits for the HTTP thread's next pass, at most its idle frame time (1/30 s by
// default, none at the minimum pacing). The 0.15 is the hand-offs between the chain's steps on the game's ticks (the
// scratch file's creation on the file thread, the write's end, the hash's end: 1-3 ms), the game's data taken a chunk a
// tick behind the write-behind ring, and the file hashed a slice a tick (together about 0.05), and the same 0.10 of
// noise. The MD5 on both sides is the core's, the one the hash task must use: DigestBench holds it to OpenSSL's.
constexpr double PrepareTarget = 1.15;

double Millis(FClock::duration Span)
{
    return std::chrono::duration<double, std::milli>(Span).count();
}

// One request as the backend's log shows it: its arrival and, for an upload, when its body had all arrived, as times
// of the system's monotonic clock (the backend stamps its log with it, as steady_clock reads it here).
struct FArrival
{
    FClock::time_point Time;
    std::optional<FClock::time_point> Received;
};

FClock::time_point Monotonic(double Seconds)
{
    return FClock::time_point(std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Seconds)));
}

// The requests of Route from entry From of the backend's request log on; Seen becomes the log's length.
std::vector<FArrival> Arrivals(const char* Route, size_t From, size_t& Seen)
{
    const std::string Text = TavBench::OwnBackend().Control("GET", "/control/requests", "");
    rapidjson::Document Log;
    Log.Parse(Text.c_str(), Text.size());
    std::vector<FArrival> Out;
    Seen = 0;
    if (Log.HasParseError() || !Log.IsArray())
        return Out;
    Seen = Log.Size();
    for (rapidjson::SizeType Index = rapidjson::SizeType(From); Index < Log.Size(); ++Index)
    {
        const rapidjson::Value& Entry = Log[Index];
        if (!Entry.IsObject() || !Entry.HasMember("route") || !Entry.HasMember("time") || !Entry["route"].IsString() ||
            !Entry["time"].IsNumber() || std::strcmp(Entry["route"].GetString(), Route) != 0)
            continue;
        FArrival& Arrival = Out.emplace_back(FArrival{Monotonic(Entry["time"].GetDouble()), std::nullopt});
        if (Entry.HasMember("received") && Entry["received"].IsNumber())
            Arrival.Received = Monotonic(Entry["received"].GetDouble());
    }
    return Out;
}

// Whether Sent is one upload that arrived and ended within [Start, End].
bool SentOnceWithin(const std::vector<FArrival>& Sent, FClock::time_point Start, FClock::time_point End)
{
    return Sent.size() == 1 && Sent[0].Received && Start < Sent[0].Time && Sent[0].Time <= *Sent[0].Received &&
           *Sent[0].Received < End;
}

// The length of the backend's request log now.
size_t LogLength()
{
    size_t Seen = 0;
    Arrivals("", 0, Seen);
    return Seen;
}

// The player's key: the platform's, its first bytes mixed with the product user id's characters.
std::vector<uint8_t> PlayerKey(const TavBench::FBenchPlayer& Who)
{
    std::vector<uint8_t> Key(32);
    for (int Index = 0; Index < 32; ++Index)
        Key[Index] = uint8_t(std::stoi(std::string(EncryptionKey + 2 * Index, 2), nullptr, 16));
    const std::string User = UserText(Who);
    for (size_t Index = 0; Index < User.size() && Index < 32; ++Index)
        Key[Index] ^= uint8_t(User[Index]);
    return Key;
}

// The finished file's 44-byte header: magic 0x1F8B, version 2, IV slot (the 12-byte IV, four zero bytes), tag,
// plaintext length.
constexpr size_t HeaderBytes = 44;

// The MD5 of the file at Path (lower-case hex) when it is what the write must make of the game's bytes: the header
// and the pattern encrypted with the player's key under that IV and tag; empty when it is not. The one expected
// result both rows check the backend's copy against.
std::string ExpectedFinishedMd5(const TavBench::FBenchPlayer& Who, const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> File{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    if (File.size() != size_t(FileBytes) + HeaderBytes)
        return {};
    int64_t Length = 0;
    uint16_t Magic = 0;
    uint16_t Version = 0;
    std::memcpy(&Magic, File.data(), 2);
    std::memcpy(&Version, File.data() + 2, 2);
    std::memcpy(&Length, File.data() + 36, 8);
    if (Length != int64_t(FileBytes) || Magic != 0x1F8B || Version != 2)
        return {};
    const std::vector<uint8_t> Key = PlayerKey(Who);
    std::vector<uint8_t> Plain(FileBytes + 16);
    int Written = 0;
    int Final = 0;
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    const bool bOpened =
        EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key.data(), File.data() + 4) == 1 &&
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(File.data() + 20)) == 1 &&
        EVP_DecryptUpdate(Context, Plain.data(), &Written, File.data() + HeaderBytes, int(FileBytes)) == 1 &&
        EVP_DecryptFinal_ex(Context, Plain.data() + Written, &Final) == 1;
    EVP_CIPHER_CTX_free(Context);
    if (!bOpened || size_t(Written + Final) != FileBytes)
        return {};
    std::vector<uint8_t> Want(Chunk);
    for (uint32_t Offset = 0; Offset < FileBytes; Offset += Chunk)
    {
        const uint32_t Count = std::min(Chunk, FileBytes - Offset);
        FTransfer::Pattern(Offset, Want.data(), Count);
        if (std::memcmp(Want.data(), Plain.data() + Offset, Count) != 0)
            return {};
    }
    return FileMd5(Path);
}

// ---- The library ------------------------------------------------------------------------------------------------

// One upload's phases: preparing (the call to the upload's arrival at the backend), sending (the arrival to the
// game's callback) and the whole; and the send's two parts: the body (the arrival to its last byte's) and the answer
// (from there to the game's callback).
struct FLibraryRun
{
    double PrepareMs = 0;
    double SendMs = 0;
    double WholeMs = 0;
    double BodyMs = 0;
    double AnswerMs = 0;
};
std::vector<FLibraryRun> GLibraryRuns;

// When the game's data callback was first and last called, and its progress callback first reported bytes sent.
std::optional<FClock::time_point> GFirstChunk;
std::optional<FClock::time_point> GLastChunk;
std::optional<FClock::time_point> GFirstProgress;

TAV_PlayerDataStorage_EWriteDataResult StampedFill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                   void* Buffer, uint32_t* Count)
{
    if (!GFirstChunk)
        GFirstChunk = FClock::now();
    const TAV_PlayerDataStorage_EWriteDataResult Answer = FTransfer::Fill(Info, Buffer, Count);
    if (Answer == TAV_WR_FinishWriting)
        GLastChunk = FClock::now();
    return Answer;
}

void OnUploadProgress(const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Info)
{
    if (!GFirstProgress && Info->BytesTransferred > 0)
        GFirstProgress = FClock::now();
}

void Tav_Upload64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who != nullptr, "no backend or login"))
        return;
    const std::string Finished = CacheFile(*Who, BenchDir() + "/cache", UploadFile);
    int64_t Uploaded = 0;
    for (auto _ : State)
    {
        SpoilStoredFile(*Who, UploadFile);
        GFirstChunk.reset();
        GLastChunk.reset();
        GFirstProgress.reset();
        const size_t From = LogLength();
        const auto Start = FClock::now();
        TAV_HPlayerDataStorageFileTransferRequest Request =
            StartWrite(*Who, UploadFile, &OnUploadProgress, &StampedFill);
        FTickTimes Ticks;
        TickUntilDone(*Who, &Ticks, [] { return sched_yield(), false; });
        const auto End = FClock::now();
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        const bool bDone = FTransfer::bDone && FTransfer::Result == TAV_Success;
        State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
        size_t Seen = 0;
        const std::vector<FArrival> Sent = Arrivals("storage-blob-put", From, Seen);
        const std::vector<FArrival> Queries = Arrivals("datastorage-access", From, Seen);
        const std::string Want = ExpectedFinishedMd5(*Who, Finished);
        const bool bMade = bDone && FTransfer::Bytes == FileBytes && GLastChunk && GFirstProgress && !Want.empty();
        const bool bSentOnce = SentOnceWithin(Sent, Start, End);
        const bool bHeld = BackendMd5(*Who, UploadFile) == Want;
        Uploaded += bMade && bSentOnce && bHeld;
        // The phases below are read off the upload's arrival: a run without one stops here.
        if (!TavBench::Require(State, bMade, "the write did not end with the file it had to make") ||
            !TavBench::Require(State, bSentOnce,
                               "the backend's log does not show the upload sent once, within the write") ||
            !TavBench::Require(State, bHeld, "the backend does not hold the file the write made"))
            return;
        const FClock::time_point Arrived = Sent[0].Time;
        const FLibraryRun Run{Millis(Arrived - Start), Millis(End - Arrived), Millis(End - Start),
                              Millis(*Sent[0].Received - Arrived), Millis(End - *Sent[0].Received)};
        GLibraryRuns.push_back(Run);
        State.counters["prepare_ms"] = Run.PrepareMs;
        State.counters["send_ms"] = Run.SendMs;
        State.counters["body_ms"] = Run.BodyMs;
        State.counters["answer_ms"] = Run.AnswerMs;
        // The preparing phase's parts as the game and the backend see them: up to the first data callback (the
        // metadata query, when the cached links are not fresh, and the scratch file's creation), the data callbacks
        // (the write, behind which the encryption runs), and from the last to the upload's arrival (the write's
        // tail, the hash, the upload's start).
        State.counters["queries"] = double(Queries.size());
        State.counters["to_data_ms"] = Millis(*GFirstChunk - Start);
        State.counters["data_ms"] = Millis(*GLastChunk - *GFirstChunk);
        State.counters["to_sent_ms"] = Millis(Arrived - *GLastChunk);
        // The game's first progress report against the arrival: the send's start as the game sees it.
        State.counters["progress_ms"] = Millis(*GFirstProgress - Arrived);
        State.counters["ticks"] = double(Ticks.Clock.size());
    }
    TavBench::RequireEvery(State, Uploaded, 1, "an upload did not leave the file the write made, sent once");
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + HeaderBytes));
}

// ---- The order at raw speed -------------------------------------------------------------------------------------

// One run of the order at raw speed: its write, its MD5, curl's upload, and the whole; and the two parts of curl's
// upload after its arrival: the body (to its last byte's) and the answer (from there to curl's end).
struct FBaselineRun
{
    double WriteMs = 0;
    double Md5Ms = 0;
    double CurlMs = 0;
    double WholeMs = 0;
    double CurlBodyMs = 0;
    double CurlAnswerMs = 0;
};
std::vector<FBaselineRun> GBaselineRuns;

// Memory of Count bytes whose first lies at Offset within a page, as the file's bytes it moves lie (a copy between
// the page cache and a buffer that sits just ahead of the file's bytes within a page runs at a third of its speed).
struct FPlacedBuffer
{
    explicit FPlacedBuffer(size_t Count, size_t Offset) : Memory(Count + 8192) { Data = Placed(Offset); }
    uint8_t* Placed(size_t Offset)
    {
        const uintptr_t Base = (reinterpret_cast<uintptr_t>(Memory.data()) + 4095) & ~uintptr_t(4095);
        return reinterpret_cast<uint8_t*>(Base + Offset % 4096);
    }
    std::vector<uint8_t> Memory;
    uint8_t* Data;
};

// The finished file the write makes, made at raw speed into Path: the game's data pulled through its callback in 64
// KiB buffers, encrypted with EVP under the player's key and the IV of Header (the library's finished file's), and
// written after a placeholder header that is then filled in. False when a call failed.
bool RawWrite(const TavBench::FBenchPlayer& Who, const uint8_t (&Header)[HeaderBytes], const std::string& Path)
{
    const std::vector<uint8_t> Key = PlayerKey(Who);
    FPlacedBuffer Plain(Chunk, 0);
    FPlacedBuffer Out(Chunk + 16, HeaderBytes);
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    uint8_t Made[HeaderBytes] = {};
    bool bOk = Fd >= 0 && write(Fd, Made, HeaderBytes) == ssize_t(HeaderBytes) &&
               EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key.data(), Header + 4) == 1;
    FTransfer::Reset();
    const TAV_PlayerDataStorage_WriteDataCallbackInfo Info{nullptr, Who.User.Handle, UploadFile, Chunk};
    for (TAV_PlayerDataStorage_EWriteDataResult Answer = TAV_WR_WriteMoreData; bOk && Answer == TAV_WR_WriteMoreData;)
    {
        uint32_t Count = 0;
        Answer = FTransfer::Fill(&Info, Plain.Data, &Count);
        int Length = 0;
        bOk = EVP_EncryptUpdate(Context, Out.Data, &Length, Plain.Data, int(Count)) == 1 &&
              write(Fd, Out.Data, size_t(Length)) == ssize_t(Length);
    }
    int Length = 0;
    std::memcpy(Made, Header, 20);
    const int64_t Plaintext = int64_t(FTransfer::Bytes);
    std::memcpy(Made + 36, &Plaintext, 8);
    bOk = bOk && EVP_EncryptFinal_ex(Context, Out.Data, &Length) == 1 && Length == 0 &&
          EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Made + 20) == 1 &&
          pwrite(Fd, Made, HeaderBytes, 0) == ssize_t(HeaderBytes);
    EVP_CIPHER_CTX_free(Context);
    return Fd >= 0 && close(Fd) == 0 && bOk;
}

// The MD5 of the file at Path, read in 64 KiB blocks, with the core's digest (lower-case hex); empty when it cannot
// be read.
std::string RawMd5(const std::string& Path)
{
    FPlacedBuffer Block(Chunk, 0);
    const int In = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (In < 0)
        return {};
    FMd5Digest Digest;
    ssize_t Got = 0;
    while ((Got = read(In, Block.Data, Chunk)) > 0)
        Digest.Update(Block.Data, uint64_t(Got));
    close(In);
    uint8_t Hash[16];
    Digest.Final(Hash);
    std::string Hex;
    for (const uint8_t Byte : Hash)
    {
        Hex.push_back("0123456789abcdef"[Byte >> 4]);
        Hex.push_back("0123456789abcdef"[Byte & 15]);
    }
    return Got == 0 ? Hex : std::string();
}

void Ref_Upload64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who != nullptr, "no backend or login"))
        return;
    // The library's own finished file (for its IV) and write link, from a write of the same file.
    const std::string Cached = CacheFile(*Who, BenchDir() + "/cache", UploadFile);
    if (!TavBench::Require(State,
                           (fs::exists(Cached) && !FreshWriteLink(*Who, UploadFile).empty()) ||
                               Finish(*Who, StartWrite(*Who, UploadFile)),
                           "the file was not written"))
        return;
    const std::string Link = FreshWriteLink(*Who, UploadFile);
    if (!TavBench::Require(State,
                           !Link.empty() && fs::exists(Cached) && fs::file_size(Cached) == FileBytes + HeaderBytes,
                           "no write link or finished file"))
        return;
    // What the raw write must make and curl leave on the backend: the file the write had to make.
    const std::string Want = ExpectedFinishedMd5(*Who, Cached);
    if (!TavBench::Require(State, !Want.empty(), "the finished file is not the one the write had to make"))
        return;
    uint8_t Header[HeaderBytes];
    std::ifstream(Cached, std::ios::binary).read(reinterpret_cast<char*>(Header), HeaderBytes);
    const std::string Made = BenchDir() + "/raw-upload.bin";
    // As the library sends it: a PUT of the whole file, no "Expect" wait.
    const std::string Command = "curl -s --fail -o /dev/null --cacert '" + std::string(std::getenv("SSL_CERT_FILE")) +
                                "' -H 'Expect:' -H 'Content-Type: application/octet-stream' -T '" + Made + "' '" +
                                Link + "'";
    int64_t Uploaded = 0;
    for (auto _ : State)
    {
        SpoilStoredFile(*Who, UploadFile);
        const size_t From = LogLength();
        const auto Start = FClock::now();
        const bool bWritten = RawWrite(*Who, Header, Made);
        const auto Written = FClock::now();
        const std::string Hash = RawMd5(Made);
        const auto Hashed = FClock::now();
        const int Status = std::system(Command.c_str());
        const auto End = FClock::now();
        State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
        size_t Seen = 0;
        const std::vector<FArrival> Sent = Arrivals("storage-blob-put", From, Seen);
        const bool bMade = bWritten && Hash == Want;
        const bool bHeld = Status == 0 && BackendMd5(*Who, UploadFile) == Want;
        const bool bSentOnce = SentOnceWithin(Sent, Hashed, End);
        Uploaded += bMade && bHeld && bSentOnce;
        // The phases below are read off the upload's arrival: a run without one stops here.
        if (!TavBench::Require(State, bMade, "the raw write did not make the file the write makes") ||
            !TavBench::Require(State, bHeld, "the backend does not hold the file curl had to send") ||
            !TavBench::Require(State, bSentOnce,
                               "the backend's log does not show curl's upload sent once, within its run"))
            return;
        const FBaselineRun Run{Millis(Written - Start),
                               Millis(Hashed - Written),
                               Millis(End - Hashed),
                               Millis(End - Start),
                               Millis(*Sent[0].Received - Sent[0].Time),
                               Millis(End - *Sent[0].Received)};
        GBaselineRuns.push_back(Run);
        State.counters["raw_write_ms"] = Run.WriteMs;
        State.counters["raw_md5_ms"] = Run.Md5Ms;
        State.counters["curl_ms"] = Run.CurlMs;
        State.counters["curl_body_ms"] = Run.CurlBodyMs;
        State.counters["curl_answer_ms"] = Run.CurlAnswerMs;
        // curl's own send phase, cut as the library's is: from its upload's arrival to its end.
        State.counters["curl_send_ms"] = Millis(End - Sent[0].Time);
    }
    TavBench::RequireEvery(State, Uploaded, 1, "an upload did not leave the file the write makes, sent once");
    fs::remove(Made);
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + HeaderBytes));
}

BENCHMARK(Tav_Upload64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Upload64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The median of one figure of the runs.
template <typename TRun> double Median(const std::vector<TRun>& Runs, double TRun::*Figure)
{
    std::vector<double> Values;
    for (const TRun& Run : Runs)
        Values.push_back(Run.*Figure);
    std::sort(Values.begin(), Values.end());
    return Values.empty()      ? 0.0
           : Values.size() % 2 ? Values[Values.size() / 2]
                               : (Values[Values.size() / 2 - 1] + Values[Values.size() / 2]) / 2;
}
} // namespace

int main(int Argc, char** Argv)
{
    // Nine repetitions of each side, in random order: the load of a shared machine drifts, and the two sides taken
    // turn about meet the same drift.
    std::vector<char*> Args(Argv, Argv + Argc);
    static char Repetitions[] = "--benchmark_repetitions=9";
    static char AggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static char Interleaved[] = "--benchmark_enable_random_interleaving=true";
    const bool bRepetitionsGiven =
        std::any_of(Args.begin(), Args.end(),
                    [](const char* Arg) { return std::strncmp(Arg, "--benchmark_repetitions", 23) == 0; });
    if (!TavBench::IsShort() && !bRepetitionsGiven)
        Args.insert(Args.end(), {Repetitions, AggregatesOnly});
    Args.push_back(Interleaved);
    // The whole is judged below, against what the two phases' targets allow together.
    const int Result = TavBench::RunWithRatios(int(Args.size()), Args.data(), {{"Upload64MiB", 0.0}});
    // A filtered run, or a row that stopped on a failed check (already a failure), leaves a phase without its pair.
    if (GLibraryRuns.empty() || GBaselineRuns.empty())
        return Result;
    const double Prepare = Median(GLibraryRuns, &FLibraryRun::PrepareMs);
    const double Send = Median(GLibraryRuns, &FLibraryRun::SendMs);
    const double Whole = Median(GLibraryRuns, &FLibraryRun::WholeMs);
    const double Body = Median(GLibraryRuns, &FLibraryRun::BodyMs);
    const double Write = Median(GBaselineRuns, &FBaselineRun::WriteMs);
    const double Md5 = Median(GBaselineRuns, &FBaselineRun::Md5Ms);
    const double Curl = Median(GBaselineRuns, &FBaselineRun::CurlMs);
    const double CurlBody = Median(GBaselineRuns, &FBaselineRun::CurlBodyMs);
    const double Answer = Median(GLibraryRuns, &FLibraryRun::AnswerMs);
    const double CurlAnswer = Median(GBaselineRuns, &FBaselineRun::CurlAnswerMs);
    const double Raw = Median(GBaselineRuns, &FBaselineRun::WholeMs);
    // The worker took its frame times from these settings when it started.
    const FHttpSettings& Http = FHttpService::GetSettings();
    const double IdleFrame = 1e3 * double(Http.HttpThreadIdleFrameTimeInSeconds.load());
    const double ActiveFrame = 1e3 * double(Http.HttpThreadActiveFrameTimeInSeconds.load());
    // The first buffer goes with the request's start; each further one a frame later (or a little less: the thread's
    // sleeps are whole milliseconds).
    const double PacedBody = (std::ceil(double(FileBytes + HeaderBytes) / UploadBufferBytes) - 1) * ActiveFrame;
    const double SendBaseline = Curl + std::max(0.0, PacedBody - CurlBody) + ActiveFrame;
    const double PrepareBaseline = Write + Md5 + IdleFrame;
    std::printf(
        "\nmedians of %zu and %zu runs (ms): library prepare %.1f, send %.1f (body %.1f, answer %.1f), whole %.1f; raw "
        "write %.1f, MD5 %.1f; curl %.1f (body %.1f, answer %.1f); raw order %.1f\n",
        GLibraryRuns.size(), GBaselineRuns.size(), Prepare, Send, Body, Answer, Whole, Write, Md5, Curl, CurlBody,
        CurlAnswer, Raw);
    std::printf(
        "HTTP thread: idle frame %.1f ms, active frame %.1f ms, a body at one %.0f MiB buffer a frame %.1f ms\n",
        IdleFrame, ActiveFrame, UploadBufferBytes / 1048576, PacedBody);
    std::printf("%-60s %10.3f\n", "send / curl's whole upload", Send / Curl);
    TavBench::Judge("send (arrival to callback) / curl's upload at the HTTP pacing", Send / SendBaseline, SendTarget);
    TavBench::Judge("  its body / curl's body, or the HTTP pacing's", Body / std::max(CurlBody, PacedBody), PartTarget);
    TavBench::Judge("  its answer (last byte to callback) / curl's, a frame", Answer / (CurlAnswer + ActiveFrame),
                    PartTarget);
    TavBench::Judge("prepare (call to arrival) / raw write, MD5, HTTP idle frame", Prepare / PrepareBaseline,
                    PrepareTarget);
    // The floor the order sets, with what the phases' baselines and targets allow on it.
    TavBench::Judge("whole / raw write, MD5 and curl in order", Whole / Raw,
                    (SendTarget * SendBaseline + PrepareTarget * PrepareBaseline) / Raw);
    return Result != 0 || TavBench::OwnExitStatus() != 0 ? 1 : 0;
}
