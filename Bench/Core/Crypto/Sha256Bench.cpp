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

void Tav_Sha256(benchmark::State& State)
{
    const int64_t Length = State.range(0);
    TArray<uint8> Digest;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(HashSHA256(Buffer().data(), Length, Digest));
        benchmark::ClobberMemory();
    }
    unsigned char Want[32];
    EVP_Digest(Buffer().data(), size_t(Length), Want, nullptr, EVP_sha256(), nullptr);
    TavBench::Require(State, Digest.Num() == 32 && std::memcmp(Digest.GetData(), Want, 32) == 0,
                      "the digest differs from OpenSSL's");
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
    const EVP_MD* const Md = FetchedSha256();
    unsigned char Digest[32];
    bool bDone = true;
    for (auto _ : State)
    {
        bDone &= EVP_Digest(Buffer().data(), Length, Digest, nullptr, Md, nullptr) == 1;
        benchmark::ClobberMemory();
    }
    TArray<uint8> Want;
    HashSHA256(Buffer().data(), int64_t(Length), Want);
    TavBench::Require(State, bDone && Want.Num() == 32 && std::memcmp(Digest, Want.GetData(), 32) == 0,
                      "OpenSSL's digest differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}
} // namespace

BENCHMARK(Tav_Sha256)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(Ref_Sha256)->Arg(64)->Arg(1024)->Arg(65536);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"Sha256", 3.0}});
}
