/// \file FTextBuffer formatted appends against std::u16string fed by the same formatter, for small and long texts.
#include "Core/Text/TextBuffer.h"
#include "Core/Text/WidePrintf.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <cstdio>
#include <string>

namespace
{
std::u16string StdText(int Fragments);

void TextBufferAppendf(benchmark::State& State)
{
    const int Fragments = static_cast<int>(State.range(0));
    int64_t Units = 0;
    for (auto _ : State)
    {
        char16_t Inline[64];
        FTextBuffer Buffer{Inline, Inline, Inline + 64, false};
        for (int Index = 0; Index < Fragments; ++Index)
            Buffer.Appendf(u"\"key%d\":%d,", Index, Index * 7);
        benchmark::DoNotOptimize(Buffer.Begin);
        Units += Buffer.End - Buffer.Begin;
        Buffer.FreeStorage();
    }
    TavBench::RequireEvery(State, Units, int64_t(StdText(Fragments).size()), "a text is not every fragment's");
    char16_t Inline[64];
    FTextBuffer Buffer{Inline, Inline, Inline + 64, false};
    for (int Index = 0; Index < Fragments; ++Index)
        Buffer.Appendf(u"\"key%d\":%d,", Index, Index * 7);
    TavBench::Require(State, std::u16string(Buffer.Begin, Buffer.End) == StdText(Fragments),
                      "the text differs from the standard string's");
    Buffer.FreeStorage();
}

// The text both sides must write, made without the wide formatter: snprintf's, widened.
std::u16string StdText(int Fragments)
{
    std::u16string Text;
    for (int Index = 0; Index < Fragments; ++Index)
    {
        char Scratch[64];
        const int Length = std::snprintf(Scratch, sizeof(Scratch), "\"key%d\":%d,", Index, Index * 7);
        Text.append(Scratch, Scratch + Length);
    }
    return Text;
}

// Baseline: format each fragment into a scratch buffer, then append it to a standard string.
void StdStringAppend(benchmark::State& State)
{
    const int Fragments = static_cast<int>(State.range(0));
    std::u16string Last;
    int64_t Units = 0;
    for (auto _ : State)
    {
        std::u16string Text;
        for (int Index = 0; Index < Fragments; ++Index)
        {
            char16_t Scratch[64];
            const FWideFormatResult Result = FWidePrintf::Format(Scratch, 64, u"\"key%d\":%d,", Index, Index * 7);
            Text.append(Scratch, static_cast<size_t>(Result.Length));
        }
        benchmark::DoNotOptimize(Text.data());
        Units += int64_t(Text.size());
        Last = std::move(Text);
    }
    TavBench::RequireEvery(State, Units, int64_t(StdText(Fragments).size()), "a text is not every fragment's");
    TavBench::Require(State, Last == StdText(Fragments), "the standard string's text is wrong");
}
} // namespace

BENCHMARK(StdStringAppend)->Name("Ref_Append")->Arg(2)->Arg(1000);
BENCHMARK(TextBufferAppendf)->Name("Tav_Append")->Arg(2)->Arg(1000);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"Append/2", 0.91}, {"Append/1000", 1.3}});
}
