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

// OpenSSL's text of the first Length bytes, made apart from the timed calls: each timed call's length and both ends
// of its text are compared with it, on both sides.
std::vector<unsigned char> Expected(int Length)
{
    std::vector<unsigned char> Want(size_t(FBase64Codec::GetEncodedSize(Length)));
    Want.resize(size_t(EVP_EncodeBlock(Want.data(), Buffer().data(), Length)));
    return Want;
}

template <typename TUnit> bool HasEnds(const TUnit* Text, int Written, const std::vector<unsigned char>& Want)
{
    return size_t(Written) == Want.size() && Written > 1 && Text[0] == Want[0] && Text[1] == Want[1] &&
           Text[Written - 2] == Want[size_t(Written) - 2] && Text[Written - 1] == Want[size_t(Written) - 1];
}

void Tav_Base64Encode(benchmark::State& State)
{
    const int32_t Length = int32_t(State.range(0));
    const std::vector<unsigned char> Want = Expected(Length);
    std::vector<char16_t> Text(size_t(FBase64Codec::GetEncodedSize(Length)));
    int64_t Right = 0;
    for (auto _ : State)
    {
        const int32_t Written = FBase64Codec::Encode(Buffer().data(), Length, Text.data(), false);
        benchmark::DoNotOptimize(Written);
        benchmark::ClobberMemory();
        Right += HasEnds(Text.data(), Written, Want);
    }
    TavBench::RequireEvery(State, Right, 1, "a text differs from OpenSSL's");
    // Both write the text and a 0 unit.
    TavBench::Require(
        State, Want.size() + 1 == Text.size() && std::equal(Want.begin(), Want.end(), Text.begin()) && Text.back() == 0,
        "the text differs from OpenSSL's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

void Ref_Base64Encode(benchmark::State& State)
{
    const int Length = int(State.range(0));
    const std::vector<unsigned char> Want = Expected(Length);
    std::vector<unsigned char> Text(size_t(FBase64Codec::GetEncodedSize(Length)));
    int64_t Right = 0;
    for (auto _ : State)
    {
        const int Written = EVP_EncodeBlock(Text.data(), Buffer().data(), Length);
        benchmark::DoNotOptimize(Written);
        benchmark::ClobberMemory();
        Right += HasEnds(Text.data(), Written, Want);
    }
    TavBench::RequireEvery(State, Right, 1, "a text differs from the expected one");
    std::vector<char16_t> Library(Text.size());
    FBase64Codec::Encode(Buffer().data(), Length, Library.data(), false);
    TavBench::Require(State, std::equal(Library.begin(), Library.end(), Text.begin()),
                      "OpenSSL's text differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}
} // namespace

BENCHMARK(Tav_Base64Encode)->Arg(16)->Arg(256)->Arg(65535);
BENCHMARK(Ref_Base64Encode)->Arg(16)->Arg(256)->Arg(65535);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"Base64Encode", 1.2}});
}
