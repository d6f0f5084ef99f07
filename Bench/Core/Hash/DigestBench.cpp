/// \file SHA-1 and MD5 against OpenSSL's EVP digests over buffers from a cache line to a megabyte.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Hash/Md5.h"
#include "Core/Hash/Sha1.h"

namespace
{
const std::vector<unsigned char>& Buffer()
{
    return TavBench::RandomBytes<unsigned char, (1 << 20)>();
}

// What every timed call on either side must give: OpenSSL's digest of the length, taken once.
std::vector<uint8_t> Expected(const EVP_MD* Type, size_t Length)
{
    uint8_t Want[EVP_MAX_MD_SIZE];
    unsigned WantLength = 0;
    EVP_Digest(Buffer().data(), Length, Want, &WantLength, Type, nullptr);
    return std::vector<uint8_t>(Want, Want + WantLength);
}

bool Same(const uint8_t* Got, size_t Count, const std::vector<uint8_t>& Want)
{
    return Want.size() == Count && std::memcmp(Got, Want.data(), Count) == 0;
}

void Tav_Sha1(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    const std::vector<uint8_t> Want = Expected(EVP_sha1(), Length);
    uint8_t Out[20];
    int64_t Right = 0;
    for (auto _ : State)
    {
        FSha1Digest::HashBuffer(Buffer().data(), Length, Out);
        benchmark::DoNotOptimize(Out);
        Right += Same(Out, sizeof(Out), Want);
    }
    TavBench::RequireEvery(State, Right, 1, "a digest differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Tav_Md5(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    const std::vector<uint8_t> Want = Expected(EVP_md5(), Length);
    uint8_t Out[16];
    int64_t Right = 0;
    for (auto _ : State)
    {
        FMd5Digest Md5;
        Md5.Update(Buffer().data(), Length);
        Md5.Final(Out);
        benchmark::DoNotOptimize(Out);
        Right += Same(Out, sizeof(Out), Want);
    }
    TavBench::RequireEvery(State, Right, 1, "a digest differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

// Library: the library's digest of the same bytes, which OpenSSL's must equal too.
void RefDigest(benchmark::State& State, const EVP_MD* Type, const uint8_t* Library, unsigned LibraryLength)
{
    const size_t Length = size_t(State.range(0));
    const std::vector<uint8_t> Want = Expected(Type, Length);
    uint8_t Out[EVP_MAX_MD_SIZE];
    unsigned OutLength = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const bool bHashed = EVP_Digest(Buffer().data(), Length, Out, &OutLength, Type, nullptr) == 1;
        benchmark::DoNotOptimize(Out);
        Right += bHashed && Same(Out, OutLength, Want);
    }
    TavBench::RequireEvery(State, Right, 1, "a digest differs from the expected one");
    TavBench::Require(State, Same(Library, LibraryLength, Want), "OpenSSL's digest differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Ref_Sha1(benchmark::State& State)
{
    uint8_t Library[20];
    FSha1Digest::HashBuffer(Buffer().data(), size_t(State.range(0)), Library);
    RefDigest(State, EVP_sha1(), Library, sizeof(Library));
}

void Ref_Md5(benchmark::State& State)
{
    uint8_t Library[16];
    FMd5Digest Md5;
    Md5.Update(Buffer().data(), size_t(State.range(0)));
    Md5.Final(Library);
    RefDigest(State, EVP_md5(), Library, sizeof(Library));
}
} // namespace

BENCHMARK(Tav_Sha1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Ref_Sha1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Tav_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Ref_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"Sha1", 1.4}, {"Sha1/64", 0.3}, {"Md5", 1.45}, {"Md5/64", 0.7}});
}
