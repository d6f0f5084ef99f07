/// \file Decimal formatting against snprintf("%.3f") with hand grouping (and ICU's formatDouble, shown without a
/// target), FormatByIndex against the placeholder formatter, and display-string lookups on 1, 4 and 8 threads
/// against absl::flat_hash_map under std::mutex.
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/DecimalFormat.h"
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Text/PatternFormat.h"

#include <absl/container/flat_hash_map.h>
#include <unicode/numberformatter.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace
{
[[maybe_unused]] const bool GCounting = TavBench::InstallCountingAllocator();

const std::vector<double>& Values()
{
    static const std::vector<double> List = []
    {
        std::vector<double> Out;
        uint64_t State = 77;
        for (int Index = 0; Index < 1024; ++Index)
        {
            State = State * 6364136223846793005ull + 1442695040888963407ull;
            Out.push_back(double(int64_t(State >> 20) % 100000000) / 1000.0);
        }
        return Out;
    }();
    return List;
}

// snprintf's text with trailing zeros cut and the integral part grouped, as the library's default style shows it.
std::u16string GroupedPrintf(double Value)
{
    char Printed[64];
    const int Length = std::snprintf(Printed, sizeof(Printed), "%.3f", Value);
    int End = Length;
    while (End > 0 && Printed[End - 1] == '0')
        --End;
    if (End > 0 && Printed[End - 1] == '.')
        --End;
    int Point = 0;
    while (Point < End && Printed[Point] != '.')
        ++Point;
    std::u16string Out;
    Out.reserve(size_t(End + End / 3 + 1));
    for (int At = 0; At < End; ++At)
    {
        if (At < Point && At > 0 && Printed[At - 1] != '-' && (Point - At) % 3 == 0)
            Out.push_back(u',');
        Out.push_back(char16_t(Printed[At]));
    }
    return Out;
}

void Tav_FormatDecimal(benchmark::State& State)
{
    const FNumberFormatRules& Rules = InvariantDecimalRules();
    size_t Index = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        FWideString Out;
        FormatDecimalDouble(Values()[Index++ & 1023], Rules, Rules.DefaultOptions, Out);
        benchmark::DoNotOptimize(Out);
    }
    State.counters["allocs_per_call"] =
        double(TavBench::Allocations.load() - Before) / double(State.iterations() > 0 ? State.iterations() : 1);
    // The same text as the baseline's for every value.
    bool bSame = true;
    for (const double Value : Values())
    {
        FWideString Out;
        FormatDecimalDouble(Value, Rules, Rules.DefaultOptions, Out);
        bSame &= std::u16string(*Out) == GroupedPrintf(Value);
    }
    TavBench::Require(State, bSame, "the text differs from the baseline's");
}

void Ref_FormatDecimal(benchmark::State& State)
{
    size_t Index = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(GroupedPrintf(Values()[Index++ & 1023]));
    TavBench::Require(State, GroupedPrintf(-1234567.125) == u"-1,234,567.125" && GroupedPrintf(12.5) == u"12.5",
                      "the baseline's text is wrong");
}

void Icu_FormatDecimal(benchmark::State& State)
{
    const icu::number::LocalizedNumberFormatter Formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale::getRoot())
            .precision(icu::number::Precision::maxFraction(3))
            .roundingMode(UNUM_ROUND_HALFEVEN);
    size_t Index = 0;
    for (auto _ : State)
    {
        UErrorCode Status = U_ZERO_ERROR;
        icu::UnicodeString Out = Formatter.formatDouble(Values()[Index++ & 1023], Status).toString(Status);
        benchmark::DoNotOptimize(Out);
    }
    UErrorCode Status = U_ZERO_ERROR;
    const icu::UnicodeString Out = Formatter.formatDouble(-1234567.125, Status).toString(Status);
    TavBench::Require(State, U_SUCCESS(Status) && Out == icu::UnicodeString(u"-1,234,567.125"), "ICU's text is wrong");
}
void Tav_FormatByIndex(benchmark::State& State)
{
    const FCompiledTextPatternRef Pattern =
        FCompiledTextPattern::FromText(MakeLocalizedText(u"{0} and {1}", u"Bench", u"Pair"));
    const FLocalizedText Word = FLocalizedText::FromWideString(u"word");
    int64 Number = 0;
    for (auto _ : State)
    {
        TArray<FTextFormatArgument> Arguments;
        Arguments.Reserve(2);
        Arguments.Add(FTextFormatArgument::FromInt64(Number++ & 1023));
        Arguments.Add(FTextFormatArgument::FromText(Word));
        FLocalizedText Text = FLocalizedText::FormatByIndex(Pattern, std::move(Arguments));
        benchmark::DoNotOptimize(Text);
    }
    TArray<FTextFormatArgument> Arguments;
    Arguments.Add(FTextFormatArgument::FromInt64(12));
    Arguments.Add(FTextFormatArgument::FromText(Word));
    TavBench::Require(
        State, FLocalizedText::FormatByIndex(Pattern, std::move(Arguments)).ToString() == FWideString(u"12 and word"),
        "the formatted text is wrong");
}

void Ref_FormatByIndex(benchmark::State& State)
{
    const FStringFormatter* Formatter = FStringFormatter::Get();
    const FWideString Word(u"word");
    int64 Number = 0;
    for (auto _ : State)
    {
        TArray<FFormatArgValue> Arguments;
        Arguments.Reserve(2);
        Arguments.Add(FFormatArgValue::FromInt(Number++ & 1023));
        Arguments.Add(FFormatArgValue::FromString(Word));
        FWideString Text = Formatter->FormatOrderedOrPattern(u"{0} and {1}", Arguments);
        benchmark::DoNotOptimize(Text);
    }
    TArray<FFormatArgValue> Arguments;
    Arguments.Add(FFormatArgValue::FromInt(12));
    Arguments.Add(FFormatArgValue::FromString(Word));
    TavBench::Require(State,
                      Formatter->FormatOrderedOrPattern(u"{0} and {1}", Arguments) == FWideString(u"12 and word"),
                      "the formatted text is wrong");
}

std::vector<FTextIdentity>& Identities()
{
    static std::vector<FTextIdentity> List = []
    {
        std::vector<FTextIdentity> Out;
        for (int Index = 0; Index < 256; ++Index)
        {
            const FWideString Key = FWideString::Sprintf(u"Key%d", Index);
            Out.push_back(FTextIdentity{InternKeyText(u"Bench"), InternKeyText(*Key)});
        }
        return Out;
    }();
    return List;
}

void Tav_ResolveDisplayString(benchmark::State& State)
{
    FDisplayStringRegistry& Registry = *FDisplayStringRegistry::Get();
    const FWideString Source(u"A display string of middling length");
    size_t Index = size_t(State.thread_index()) * 31;
    for (auto _ : State)
    {
        FDisplayStringRef Found = Registry.ResolveDisplayString(Identities()[Index++ & 255], &Source);
        benchmark::DoNotOptimize(Found);
    }
    const FDisplayStringRef Found = Registry.ResolveDisplayString(Identities()[7], &Source);
    TavBench::Require(State, Found && Found->Read() == Source, "the display string was not found");
}

struct FBaselineRegistry
{
    std::mutex Lock;
    absl::flat_hash_map<std::u16string, std::shared_ptr<std::u16string>> Map;
};

void Ref_ResolveDisplayString(benchmark::State& State)
{
    static FBaselineRegistry Registry;
    static const std::vector<std::u16string> Keys = []
    {
        std::vector<std::u16string> Out;
        for (int Index = 0; Index < 256; ++Index)
            Out.push_back(u"Bench/Key" + std::u16string(1, char16_t(u'0' + Index % 10)) + char16_t(Index));
        return Out;
    }();
    const std::u16string Source(u"A display string of middling length");
    size_t Index = size_t(State.thread_index()) * 31;
    for (auto _ : State)
    {
        std::shared_ptr<std::u16string> Found;
        {
            std::lock_guard<std::mutex> Guard(Registry.Lock);
            std::shared_ptr<std::u16string>& Slot = Registry.Map[Keys[Index++ & 255]];
            if (!Slot || *Slot != Source)
                Slot = std::make_shared<std::u16string>(Source);
            Found = Slot;
        }
        benchmark::DoNotOptimize(Found);
    }
    std::lock_guard<std::mutex> Guard(Registry.Lock);
    const auto Found = Registry.Map.find(Keys[(Index - 1) & 255]);
    TavBench::Require(State, Found != Registry.Map.end() && *Found->second == Source,
                      "the display string was not found");
}
} // namespace

BENCHMARK(Tav_FormatDecimal);
BENCHMARK(Ref_FormatDecimal);
BENCHMARK(Icu_FormatDecimal);
BENCHMARK(Tav_FormatByIndex);
BENCHMARK(Ref_FormatByIndex);
BENCHMARK(Tav_ResolveDisplayString)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(Ref_ResolveDisplayString)->Threads(1)->Threads(4)->Threads(8);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(
        Argc, Argv, {{"FormatDecimal", 2.0}, {"FormatByIndex", 2.0}, {"ResolveDisplayString", 0}},
        {{"Icu_FormatDecimal", "ICU's number formatter, a second baseline for scale; the target is against printf"}});
}
