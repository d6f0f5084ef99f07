/// \file One-shot SHA-256 against OpenSSL's EVP_Digest with the same pre-fetched digest the library uses.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Crypto/Sha256.h"

namespace
{
const std::vector<uint8_t>& Buffer()
{
    return TavBench::RandomBytes<uint8_t, (1 << 16)>();
}

// What every timed call on either side must give: the digest of a context of OpenSSL's own, made for the length.
std::vector<uint8_t> Expected(size_t Length)
{
    std::vector<uint8_t> Want(32);
    EVP_Digest(Buffer().data(), Length, Want.data(), nullptr, EVP_sha256(), nullptr);
    return Want;
}

void Tav_Sha256(benchmark::State& State)
{
    const int64_t Length = State.range(0);
    const std::vector<uint8_t> Want = Expected(size_t(Length));
    TArray<uint8> Digest;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const bool bHashed = HashSHA256(Buffer().data(), Length, Digest);
        benchmark::DoNotOptimize(bHashed);
        benchmark::ClobberMemory();
        Right += bHashed && Digest.Num() == 32 && std::memcmp(Digest.GetData(), Want.data(), 32) == 0;
    }
    TavBench::RequireEvery(State, Right, 1, "a digest differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

// Fetched once, as the library does: EVP_sha256() would make EVP_Digest fetch it again on every call.
const EVP_MD* FetchedSha256()
{
    static EVP_MD* const Digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return Digest;
}

void Ref_Sha256(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    const std::vector<uint8_t> Want = Expected(Length);
    const EVP_MD* const Md = FetchedSha256();
    unsigned char Digest[32];
    int64_t Right = 0;
    for (auto _ : State)
    {
        const bool bHashed = EVP_Digest(Buffer().data(), Length, Digest, nullptr, Md, nullptr) == 1;
        benchmark::ClobberMemory();
        Right += bHashed && std::memcmp(Digest, Want.data(), 32) == 0;
    }
    TavBench::RequireEvery(State, Right, 1, "a digest differs from the expected one");
    TArray<uint8> Library;
    HashSHA256(Buffer().data(), int64_t(Length), Library);
    TavBench::Require(State, Library.Num() == 32 && std::memcmp(Digest, Library.GetData(), 32) == 0,
                      "OpenSSL's digest differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}
} // namespace

BENCHMARK(Tav_Sha256)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(Ref_Sha256)->Arg(64)->Arg(1024)->Arg(65536);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"Sha256", 1.4}});
}
