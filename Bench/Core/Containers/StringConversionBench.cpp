/// \file UTF-8 to UTF-16 conversion against ICU's u_strFromUTF8, on ASCII-heavy and on mixed text: into a given
/// buffer, and counted then converted into a buffer made for it (ICU's preflight, then the conversion). Every timed
/// conversion's length is checked against the count of characters the text was made of, on both sides; the library's
/// last text against ICU's.
#include "Core/Containers/StringConversion.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// AsciiPercent of the characters are ASCII, the rest two- and three-byte forms.
std::string MakeText(int AsciiPercent)
{
    std::mt19937 Random(7);
    std::string Text;
    while (Text.size() < 4096)
    {
        if (static_cast<int>(Random() % 100) < AsciiPercent)
            Text.push_back(static_cast<char>('a' + Random() % 26));
        else if (Random() % 2 == 0)
            Text += "\xC3\xA9";
        else
            Text += "\xE2\x82\xAC";
    }
    return Text;
}

// The characters of MakeText's text (each one UTF-16 unit): its bytes that do not continue a character.
int32 CharacterCount(const std::string& Text)
{
    int32 Count = 0;
    for (const char Byte : Text)
        Count += (static_cast<unsigned char>(Byte) & 0xC0) != 0x80;
    return Count;
}

std::u16string IcuText(const std::string& Text)
{
    std::vector<UChar> Out(Text.size());
    UErrorCode Status = U_ZERO_ERROR;
    int32 Length = 0;
    u_strFromUTF8(Out.data(), static_cast<int32>(Out.size()), &Length, Text.data(), static_cast<int32>(Text.size()),
                  &Status);
    return U_SUCCESS(Status) ? std::u16string(Out.begin(), Out.begin() + Length) : std::u16string();
}

void Tav(benchmark::State& State)
{
    const std::string Text = MakeText(static_cast<int>(State.range(0)));
    std::vector<char16_t> Out(Text.size());
    int64_t Converted = 0;
    for (auto _ : State)
    {
        char16_t* Cursor = Out.data();
        Utf8ToUtf16(&Cursor, static_cast<int32>(Out.size()), Text.data(), static_cast<int32>(Text.size()));
        benchmark::DoNotOptimize(Cursor);
        Converted += Cursor - Out.data();
    }
    TavBench::RequireEvery(State, Converted, CharacterCount(Text), "a conversion did not convert every character");
    char16_t* Cursor = Out.data();
    Utf8ToUtf16(&Cursor, static_cast<int32>(Out.size()), Text.data(), static_cast<int32>(Text.size()));
    TavBench::Require(State, std::u16string(Out.data(), Cursor) == IcuText(Text), "the text differs from ICU's");
    State.SetBytesProcessed(static_cast<int64>(State.iterations() * Text.size()));
}

void TavBuffer(benchmark::State& State)
{
    const std::string Text = MakeText(static_cast<int>(State.range(0)));
    int64_t Converted = 0;
    for (auto _ : State)
    {
        TUtf8ToWideBuffer Buffer(Text.c_str());
        benchmark::DoNotOptimize(Buffer.GetData());
        Converted += Buffer.GetLength();
    }
    TavBench::RequireEvery(State, Converted, CharacterCount(Text), "a conversion did not convert every character");
    const TUtf8ToWideBuffer Buffer(Text.c_str());
    TavBench::Require(State, std::u16string(Buffer.GetData(), size_t(Buffer.GetLength())) == IcuText(Text),
                      "the text differs from ICU's");
    State.SetBytesProcessed(static_cast<int64>(State.iterations() * Text.size()));
}

void Icu(benchmark::State& State)
{
    const std::string Text = MakeText(static_cast<int>(State.range(0)));
    std::vector<UChar> Out(Text.size());
    int64_t Converted = 0;
    for (auto _ : State)
    {
        UErrorCode Status = U_ZERO_ERROR;
        int32 Length = 0;
        u_strFromUTF8(Out.data(), static_cast<int32>(Out.size()), &Length, Text.data(), static_cast<int32>(Text.size()),
                      &Status);
        benchmark::DoNotOptimize(Length);
        Converted += U_SUCCESS(Status) ? Length : 0;
    }
    TavBench::RequireEvery(State, Converted, CharacterCount(Text), "ICU did not convert every character");
    State.SetBytesProcessed(static_cast<int64>(State.iterations() * Text.size()));
}

// What the library's buffer does with ICU: the length counted first (the preflight), then a buffer of it made and
// the text converted into it.
void IcuCountAndConvert(benchmark::State& State)
{
    const std::string Text = MakeText(static_cast<int>(State.range(0)));
    int64_t Converted = 0;
    for (auto _ : State)
    {
        int32 Length = 0;
        UErrorCode Status = U_ZERO_ERROR;
        u_strFromUTF8(nullptr, 0, &Length, Text.data(), static_cast<int32>(Text.size()), &Status);
        std::vector<UChar> Out(size_t(Length) + 1);
        Status = U_ZERO_ERROR;
        u_strFromUTF8(Out.data(), static_cast<int32>(Out.size()), &Length, Text.data(), static_cast<int32>(Text.size()),
                      &Status);
        benchmark::DoNotOptimize(Out.data());
        Converted += U_SUCCESS(Status) ? Length : 0;
    }
    TavBench::RequireEvery(State, Converted, CharacterCount(Text), "ICU did not convert every character");
    State.SetBytesProcessed(static_cast<int64>(State.iterations() * Text.size()));
}
} // namespace

BENCHMARK(Icu)->Name("Ref_Utf8ToUtf16")->Arg(100)->Arg(95)->Arg(50);
BENCHMARK(Tav)->Name("Tav_Utf8ToUtf16")->Arg(100)->Arg(95)->Arg(50);
BENCHMARK(IcuCountAndConvert)->Name("Ref_Utf8ToUtf16CountAndConvert")->Arg(100)->Arg(95)->Arg(50);
BENCHMARK(TavBuffer)->Name("Tav_Utf8ToUtf16CountAndConvert")->Arg(100)->Arg(95)->Arg(50);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"Utf8ToUtf16/50", 1.9},
                                    {"Utf8ToUtf16/95", 0.61},
                                    {"Utf8ToUtf16/100", 0.1},
                                    {"Utf8ToUtf16CountAndConvert/50", 2.0},
                                    {"Utf8ToUtf16CountAndConvert/95", 0.69},
                                    {"Utf8ToUtf16CountAndConvert/100", 0.11}});
}
