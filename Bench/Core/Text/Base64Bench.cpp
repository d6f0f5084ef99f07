/// \file Base64 encoding against OpenSSL's EVP_EncodeBlock (which writes 8-bit text; ours writes UTF-16).
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Text/Base64.h"

namespace
{
const std::vector<uint8_t>& Buffer()
{
    return TavBench::RandomBytes<uint8_t, (1 << 16)>();
}

void Tav_Base64Encode(benchmark::State& State)
{
    const int32_t Length = int32_t(State.range(0));
    std::vector<char16_t> Text(size_t(FBase64Codec::GetEncodedSize(Length)));
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(FBase64Codec::Encode(Buffer().data(), Length, Text.data(), false));
        benchmark::ClobberMemory();
    }
    // Both write the text and a 0 unit.
    std::vector<unsigned char> Want(Text.size());
    const int WantLength = EVP_EncodeBlock(Want.data(), Buffer().data(), Length);
    TavBench::Require(State, WantLength + 1 == int(Text.size()) && std::equal(Text.begin(), Text.end(), Want.begin()),
                      "the text differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

void Ref_Base64Encode(benchmark::State& State)
{
    const int Length = int(State.range(0));
    std::vector<unsigned char> Text(size_t(FBase64Codec::GetEncodedSize(Length)));
    int Written = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Written = EVP_EncodeBlock(Text.data(), Buffer().data(), Length));
        benchmark::ClobberMemory();
    }
    std::vector<char16_t> Want(Text.size());
    FBase64Codec::Encode(Buffer().data(), Length, Want.data(), false);
    TavBench::Require(State, Written + 1 == int(Text.size()) && std::equal(Want.begin(), Want.end(), Text.begin()),
                      "OpenSSL's text differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}
} // namespace

BENCHMARK(Tav_Base64Encode)->Arg(16)->Arg(256)->Arg(65535);
BENCHMARK(Ref_Base64Encode)->Arg(16)->Arg(256)->Arg(65535);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"Base64Encode", 0}});
}
