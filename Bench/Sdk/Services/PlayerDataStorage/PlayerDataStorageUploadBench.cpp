/// \file A 64 MiB player data storage upload through the exported write against the local test backend (the platform
/// ticked without pause, from the call to its callback: the game's data encrypted into the scratch file, hashed, and
/// sent to the file's signed write link), against curl sending the same finished file to the same signed link. The
/// library's run also shows its two phases: preparing the file (from the call to the first byte sent, as the progress
/// callback reports it) and sending it (from there to the callback); curl's run shows what the write and the hash of
/// the whole file before the first byte cost at raw EVP and MD5 speed, and the ratio that leaves at best. The HTTP
/// thread runs at its default pacing, or with TAV_BENCH_MINIMUM_PACING=1 at its minimum. Both sides check that the
/// backend then holds the finished file's exact bytes (its MD5). 4 MiB in the short run.
#include "Bench/Sdk/Services/PlayerDataStorage/PlayerDataStorageBench.h"
#include "Core/Hash/Md5.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>

namespace
{
using namespace TavPdsBench;

constexpr const char* UploadFile = "bench-upload-64mib.sav";

// When the upload's first bytes were reported sent.
std::optional<FClock::time_point> GFirstSent;
void OnUploadProgress(const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Info)
{
    if (!GFirstSent && Info->BytesTransferred > 0)
        GFirstSent = FClock::now();
}

// The MD5 of the file at Path (lower-case hex) when it is what the write must make of the game's bytes: a 44-byte
// header (magic 0x1F8B, version 2, IV slot, tag, length) and the pattern encrypted with the player's key under that
// IV and tag; empty when it is not. The one expected result both rows check the backend's copy against.
std::string ExpectedFinishedMd5(const TavBench::FBenchPlayer& Who, const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> File{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    if (File.size() != size_t(FileBytes) + 44)
        return {};
    int64_t Length = 0;
    uint16_t Magic = 0;
    uint16_t Version = 0;
    std::memcpy(&Magic, File.data(), 2);
    std::memcpy(&Version, File.data() + 2, 2);
    std::memcpy(&Length, File.data() + 36, 8);
    if (Length != int64_t(FileBytes) || Magic != 0x1F8B || Version != 2)
        return {};
    // The player's key: the platform's, its first bytes mixed with the product user id's characters.
    uint8_t Key[32];
    for (int Index = 0; Index < 32; ++Index)
        Key[Index] = uint8_t(std::stoi(std::string(EncryptionKey + 2 * Index, 2), nullptr, 16));
    const std::string User = UserText(Who);
    for (size_t Index = 0; Index < User.size() && Index < 32; ++Index)
        Key[Index] ^= uint8_t(User[Index]);
    std::vector<uint8_t> Plain(FileBytes + 16);
    int Written = 0;
    int Final = 0;
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    const bool bOpened =
        EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key, File.data() + 4) == 1 &&
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(File.data() + 20)) == 1 &&
        EVP_DecryptUpdate(Context, Plain.data(), &Written, File.data() + 44, int(FileBytes)) == 1 &&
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

void Tav_Upload64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who != nullptr, "no backend or login"))
        return;
    const std::string Finished = CacheFile(*Who, BenchDir() + "/cache", UploadFile);
    for (auto _ : State)
    {
        SpoilStoredFile(*Who, UploadFile);
        GFirstSent.reset();
        const auto Start = FClock::now();
        TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(*Who, UploadFile, &OnUploadProgress);
        FTickTimes Ticks;
        TickUntilDone(*Who, &Ticks);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        const bool bDone = FTransfer::bDone && FTransfer::Result == TAV_Success;
        const auto End = FClock::now();
        State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
        const std::string Want = ExpectedFinishedMd5(*Who, Finished);
        if (!TavBench::Require(State, bDone && FTransfer::Bytes == FileBytes && GFirstSent && !Want.empty(),
                               "the write did not end with the file it had to make"))
            return;
        if (!TavBench::Require(State, BackendMd5(*Who, UploadFile) == Want,
                               "the backend does not hold the file the write made"))
            return;
        State.counters["prepare_ms"] = std::chrono::duration<double, std::milli>(*GFirstSent - Start).count();
        State.counters["send_ms"] = std::chrono::duration<double, std::milli>(End - *GFirstSent).count();
        State.counters["ticks"] = double(Ticks.Clock.size());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

// What the chain must do before its first byte, at raw speed on this machine: the game's data encrypted with EVP and
// written to a new file in 64 KiB blocks, then the finished file read back and hashed with MD5 in 64 KiB blocks.
// Milliseconds of each.
std::pair<double, double> RawPreparation(const std::string& Finished)
{
    const std::string Path = BenchDir() + "/raw-write.bin";
    const std::vector<uint8_t>& Plain = TavBench::RandomBytes<uint8_t, Chunk>();
    std::vector<uint8_t> Out(Chunk + 16);
    const uint8_t Key[32] = {1};
    const uint8_t Iv[12] = {2};
    const auto Start = FClock::now();
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key, Iv);
    int Length = 0;
    for (uint32_t Done = 0; Done < FileBytes; Done += Chunk)
    {
        EVP_EncryptUpdate(Context, Out.data(), &Length, Plain.data(), int(Chunk));
        (void)!write(Fd, Out.data(), size_t(Length));
    }
    EVP_EncryptFinal_ex(Context, Out.data(), &Length);
    EVP_CIPHER_CTX_free(Context);
    close(Fd);
    const auto Written = FClock::now();
    const int In = open(Finished.c_str(), O_RDONLY | O_CLOEXEC);
    FMd5Digest Digest;
    for (ssize_t Got; (Got = read(In, Out.data(), Chunk)) > 0;)
        Digest.Update(Out.data(), uint64_t(Got));
    uint8_t Hash[16];
    Digest.Final(Hash);
    close(In);
    const auto Hashed = FClock::now();
    fs::remove(Path);
    return {std::chrono::duration<double, std::milli>(Written - Start).count(),
            std::chrono::duration<double, std::milli>(Hashed - Written).count()};
}

void Ref_Upload64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who != nullptr, "no backend or login"))
        return;
    // The library's own finished file and write link, from a write of the same file.
    const std::string Cached = CacheFile(*Who, BenchDir() + "/cache", UploadFile);
    if (!TavBench::Require(State,
                           (fs::exists(Cached) && !FreshWriteLink(*Who, UploadFile).empty()) ||
                               Finish(*Who, StartWrite(*Who, UploadFile)),
                           "the file was not written"))
        return;
    const std::string Link = FreshWriteLink(*Who, UploadFile);
    if (!TavBench::Require(State, !Link.empty() && fs::exists(Cached) && fs::file_size(Cached) == FileBytes + 44,
                           "no write link or finished file"))
        return;
    // What curl must leave on the backend: the file the write had to make.
    const std::string Want = ExpectedFinishedMd5(*Who, Cached);
    if (!TavBench::Require(State, !Want.empty(), "the finished file is not the one the write had to make"))
        return;
    const std::string Sent = BenchDir() + "/curl-upload.bin";
    fs::copy_file(Cached, Sent, fs::copy_options::overwrite_existing);
    // As the library sends it: a PUT of the whole file, no "Expect" wait.
    const std::string Command = "curl -s --fail -o /dev/null --cacert '" + std::string(std::getenv("SSL_CERT_FILE")) +
                                "' -H 'Expect:' -H 'Content-Type: application/octet-stream' -T '" + Sent + "' '" +
                                Link + "'";
    for (auto _ : State)
    {
        SpoilStoredFile(*Who, UploadFile);
        const auto Start = FClock::now();
        const int Status = std::system(Command.c_str());
        const double Seconds = std::chrono::duration<double>(FClock::now() - Start).count();
        State.SetIterationTime(Seconds);
        if (!TavBench::Require(State, Status == 0 && BackendMd5(*Who, UploadFile) == Want,
                               "the backend does not hold the file curl had to send"))
            return;
        // The chain writes, then hashes the whole file, and only then sends: its least possible time is the sum.
        const auto [WriteMs, HashMs] = RawPreparation(Sent);
        State.counters["raw_write_ms"] = WriteMs;
        State.counters["raw_md5_ms"] = HashMs;
        State.counters["floor_ratio"] = (WriteMs + HashMs + Seconds * 1e3) / (Seconds * 1e3);
    }
    fs::remove(Sent);
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

BENCHMARK(Tav_Upload64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Upload64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int Argc, char** Argv)
{
    // Throughput at least 0.8 of curl's: the time at most 1.25 times curl's.
    return TavBench::RunWithRatios(Argc, Argv, {{"Upload64MiB", 1.25}});
}
