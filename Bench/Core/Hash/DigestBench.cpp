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

// The work done: the library's digest is OpenSSL's.
bool SameAsOpenSsl(const uint8_t* Got, size_t Count, const EVP_MD* Type, size_t Length)
{
    uint8_t Want[EVP_MAX_MD_SIZE];
    unsigned WantLength = 0;
    EVP_Digest(Buffer().data(), Length, Want, &WantLength, Type, nullptr);
    return WantLength == Count && std::memcmp(Got, Want, Count) == 0;
}

void Tav_Sha1(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    uint8_t Out[20];
    for (auto _ : State)
    {
        FSha1Digest::HashBuffer(Buffer().data(), Length, Out);
        benchmark::DoNotOptimize(Out);
    }
    TavBench::Require(State, SameAsOpenSsl(Out, sizeof(Out), EVP_sha1(), Length), "the digest differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Tav_Md5(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    uint8_t Out[16];
    for (auto _ : State)
    {
        FMd5Digest Md5;
        Md5.Update(Buffer().data(), Length);
        Md5.Final(Out);
        benchmark::DoNotOptimize(Out);
    }
    TavBench::Require(State, SameAsOpenSsl(Out, sizeof(Out), EVP_md5(), Length), "the digest differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

// Want: the library's digest of the same bytes, which OpenSSL's must equal.
void RefDigest(benchmark::State& State, const EVP_MD* Type, const uint8_t* Want, unsigned WantLength)
{
    const size_t Length = size_t(State.range(0));
    uint8_t Out[EVP_MAX_MD_SIZE];
    unsigned OutLength = 0;
    bool bDone = true;
    for (auto _ : State)
    {
        bDone &= EVP_Digest(Buffer().data(), Length, Out, &OutLength, Type, nullptr) == 1;
        benchmark::DoNotOptimize(Out);
    }
    TavBench::Require(State, bDone && OutLength == WantLength && std::memcmp(Out, Want, WantLength) == 0,
                      "OpenSSL's digest differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Ref_Sha1(benchmark::State& State)
{
    uint8_t Want[20];
    FSha1Digest::HashBuffer(Buffer().data(), size_t(State.range(0)), Want);
    RefDigest(State, EVP_sha1(), Want, sizeof(Want));
}

void Ref_Md5(benchmark::State& State)
{
    uint8_t Want[16];
    FMd5Digest Md5;
    Md5.Update(Buffer().data(), size_t(State.range(0)));
    Md5.Final(Want);
    RefDigest(State, EVP_md5(), Want, sizeof(Want));
}
} // namespace

BENCHMARK(Tav_Sha1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Ref_Sha1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Tav_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Ref_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"Sha1", 3.0}, {"Md5", 3.0}});
}
