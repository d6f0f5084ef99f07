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
#include <string_view>
#include <vector>

namespace
{
// Initialised before main runs, so the allocator is in place before the first benchmark starts.
// The flag itself is not read here, hence maybe_unused; what matters is the call, whose counter
// Tav_FormatDecimal reads.
[[maybe_unused]] const bool GCounting = TavBench::InstallCountingAllocator();

// A fixed seed gives the same 1,024 numbers on each run and to each side. The size is a power of
// two so that the loops can wrap with Index & 1023.
const std::vector<double>& Values()
{
    static const std::vector<double> List = []
    {
        std::vector<double> Out;
        uint64_t State = 77;
        for (int Index = 0; Index < 1024; ++Index)
        {
            // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat
            // quickly, so the next line drops 20 of them. The 44 bits left are never negative as
            // int64_t, and the remainder over 1000 gives 0 to 99,999.999 with at most three
            // decimals.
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
    // The text must fit in 63 characters, as those of this bench do: Length is the full length
    // snprintf wanted, and the loops below index by it.
    char Printed[64];
    const int Length = std::snprintf(Printed, sizeof(Printed), "%.3f", Value);
    int End = Length;
    // "%.3f" prints a point for a finite value, and the loop stops there, so integral zeros
    // survive: "100.000" becomes "100." and then "100", while "12.500" becomes "12.5".
    while (End > 0 && Printed[End - 1] == '0')
        --End;
    if (End > 0 && Printed[End - 1] == '.')
        --End;
    // Index of the decimal point, or End when the fraction was cut away whole; either way the
    // integral part ends there.
    int Point = 0;
    while (Point < End && Printed[Point] != '.')
        ++Point;
    std::u16string Out;
    Out.reserve(size_t(End + End / 3 + 1));
    for (int At = 0; At < End; ++At)
    {
        // Point - At is the number of integral digits still to come. For "-1234567.125" Point is
        // 8, so commas go in before index 2 (6 left) and index 5 (3 left), giving
        // "-1,234,567.125". The test for '-' keeps "-123456" from becoming "-,123,456".
        if (At < Point && At > 0 && Printed[At - 1] != '-' && (Point - At) % 3 == 0)
            Out.push_back(u',');
        Out.push_back(char16_t(Printed[At]));
    }
    return Out;
}

// What every timed call must give for each value, on each side: the baseline's text, checked against fixed ones.
const std::vector<std::u16string>& ExpectedTexts()
{
    static const std::vector<std::u16string> Texts = []
    {
        std::vector<std::u16string> Out;
        // Kept in the order of Values(), so one index serves both lists.
        for (const double Value : Values())
            Out.push_back(GroupedPrintf(Value));
        return Out;
    }();
    return Texts;
}

void Tav_FormatDecimal(benchmark::State& State)
{
    const FNumberFormatRules& Rules = InvariantDecimalRules();
    // Asking for the texts here also builds Values(), so neither list is made inside the timed
    // loop.
    const std::vector<std::u16string>& Want = ExpectedTexts();
    size_t Index = 0;
    int64_t Right = 0;
    // Read after the lists are built, so that their making stays out of allocs_per_call.
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        // A new string for each call, as GroupedPrintf returns one on the other side; reusing it
        // would hide the cost of its buffer.
        FWideString Out;
        FormatDecimalDouble(Values()[Index & 1023], Rules, Rules.DefaultOptions, Out);
        benchmark::DoNotOptimize(Out);
        // Index moves on here, after the call above has used it, so the text and its expected one
        // belong to the same value. The view compares without copying the text.
        Right += std::u16string_view(*Out, size_t(Out.Len())) == Want[Index++ & 1023];
    }
    TavBench::RequireEvery(State, Right, 1, "a text differs from the baseline's");
    // The divisor falls back to 1 when no iteration ran, which avoids dividing by zero.
    State.counters["allocs_per_call"] =
        double(TavBench::Allocations.load() - Before) / double(State.iterations() > 0 ? State.iterations() : 1);
}

void Ref_FormatDecimal(benchmark::State& State)
{
    const std::vector<std::u16string>& Want = ExpectedTexts();
    size_t Index = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const std::u16string Out = GroupedPrintf(Values()[Index & 1023]);
        benchmark::DoNotOptimize(Out);
        Right += Out == Want[Index++ & 1023];
    }
    TavBench::RequireEvery(State, Right, 1, "a text differs from the expected one");
    // The loop compares GroupedPrintf with its own earlier output, which would agree even if both
    // were wrong. These literals settle the sign, two separators and the cut zeros; both numbers
    // are exact in binary, so rounding plays no part.
    TavBench::Require(State, GroupedPrintf(-1234567.125) == u"-1,234,567.125" && GroupedPrintf(12.5) == u"12.5",
                      "the baseline's text is wrong");
}

void Icu_FormatDecimal(benchmark::State& State)
{
    // Built once, outside the timing. maxFraction(3) pads no zeros, so 12.5 stays "12.5" like the
    // baseline's cut text.
    const icu::number::LocalizedNumberFormatter Formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale::getRoot())
            .precision(icu::number::Precision::maxFraction(3))
            .roundingMode(UNUM_ROUND_HALFEVEN);
    const std::vector<std::u16string>& Want = ExpectedTexts();
    size_t Index = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        // Reset for each call: ICU functions do nothing when handed a status that already holds a
        // failure, so one error would spoil the calls after it.
        UErrorCode Status = U_ZERO_ERROR;
        icu::UnicodeString Out = Formatter.formatDouble(Values()[Index & 1023], Status).toString(Status);
        benchmark::DoNotOptimize(Out);
        const std::u16string& Text = Want[Index++ & 1023];
        Right += U_SUCCESS(Status) && Out.compare(Text.data(), int32_t(Text.size())) == 0;
    }
    TavBench::RequireEvery(State, Right, 1, "a text of ICU's differs from the expected one");
    UErrorCode Status = U_ZERO_ERROR;
    // The listed values are non-negative and below 100,000, so a minus sign and a second separator
    // are first tried here.
    const icu::UnicodeString Out = Formatter.formatDouble(-1234567.125, Status).toString(Status);
    TavBench::Require(State, U_SUCCESS(Status) && Out == icu::UnicodeString(u"-1,234,567.125"), "ICU's text is wrong");
}

// The length of "{0} and {1}" filled with Number and "word", which each timed call's text must have on both sides.
// The numbers stay below 1,000, where a text's grouped number and the plain formatter's are the same.
int32 FilledLength(int64 Number)
{
    // The 9 is " and " (5) plus "word" (4): 12 gives 2 + 9 = 11, the length of "12 and word".
    return int32(std::to_string(Number).size()) + 9;
}

void Tav_FormatByIndex(benchmark::State& State)
{
    // The pattern is compiled once, before the loop, so the timing covers filling it and not
    // reading it.
    const FCompiledTextPatternRef Pattern =
        FCompiledTextPattern::FromText(MakeLocalizedText(u"{0} and {1}", u"Bench", u"Pair"));
    const FLocalizedText Word = FLocalizedText::FromWideString(u"word");
    int64 Number = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        // Built anew in each iteration because the call below takes the array by move; the
        // baseline's loop builds its own too.
        TArray<FTextFormatArgument> Arguments;
        Arguments.Reserve(2);
        Arguments.Add(FTextFormatArgument::FromInt64(Number & 511));
        Arguments.Add(FTextFormatArgument::FromText(Word));
        FLocalizedText Text = FLocalizedText::FormatByIndex(Pattern, std::move(Arguments));
        benchmark::DoNotOptimize(Text);
        // Number advances here, after the argument was made from it, so both uses see the same
        // number.
        Right += Text.Data->CurrentDisplayLength() == FilledLength(Number++ & 511);
    }
    TavBench::RequireEvery(State, Right, 1, "a formatted text is not the pattern filled");
    TArray<FTextFormatArgument> Arguments;
    Arguments.Add(FTextFormatArgument::FromInt64(12));
    Arguments.Add(FTextFormatArgument::FromText(Word));
    // Length alone cannot tell "12 and word" from "word and 12", so one result is compared in
    // full.
    TavBench::Require(
        State, FLocalizedText::FormatByIndex(Pattern, std::move(Arguments)).ToString() == FWideString(u"12 and word"),
        "the formatted text is wrong");
}

void Ref_FormatByIndex(benchmark::State& State)
{
    const FStringFormatter* Formatter = FStringFormatter::Get();
    const FWideString Word(u"word");
    int64 Number = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        TArray<FFormatArgValue> Arguments;
        Arguments.Reserve(2);
        Arguments.Add(FFormatArgValue::FromInt(Number & 511));
        Arguments.Add(FFormatArgValue::FromString(Word));
        // The pattern goes in as plain text on each call, unlike the compiled one on the library's
        // side.
        FWideString Text = Formatter->FormatOrderedOrPattern(u"{0} and {1}", Arguments);
        benchmark::DoNotOptimize(Text);
        Right += Text.Len() == FilledLength(Number++ & 511);
    }
    TavBench::RequireEvery(State, Right, 1, "a formatted text is not the pattern filled");
    TArray<FFormatArgValue> Arguments;
    Arguments.Add(FFormatArgValue::FromInt(12));
    Arguments.Add(FFormatArgValue::FromString(Word));
    TavBench::Require(State,
                      Formatter->FormatOrderedOrPattern(u"{0} and {1}", Arguments) == FWideString(u"12 and word"),
                      "the formatted text is wrong");
}

// 256 identities, matching the & 255 in the loops. The keys are interned while the list is built,
// so the timed lookups start from ready identities. Benchmark threads share the list; a static
// local is initialised once while other threads wait.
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
    // Each identity's own string, resolved and read before the loop: every timed lookup must give its identity's.
    std::vector<FDisplayStringRef> Own;
    for (const FTextIdentity& Identity : Identities())
        Own.push_back(Registry.ResolveDisplayString(Identity, &Source));
    // The loop below compares addresses, which proves the right text only once these strings have
    // been read and found equal to Source.
    for (const FDisplayStringRef& String : Own)
    {
        if (!TavBench::Require(State, String && String->Read() == Source, "the display string was not found"))
            return;
    }
    // Spreads the threads over the keys: thread 1 starts at 31 and thread 7 at 217, wrapping to 0
    // after 39 lookups.
    size_t Index = size_t(State.thread_index()) * 31;
    int64_t Resolved = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ & 255;
        FDisplayStringRef Found = Registry.ResolveDisplayString(Identities()[At], &Source);
        benchmark::DoNotOptimize(Found);
        // Comparing addresses keeps the check cheap and also catches a lookup that returns an
        // equal string belonging to another identity.
        Resolved += Found.Get() == Own[At].Get();
    }
    TavBench::RequireEvery(State, Resolved, 1, "a lookup did not resolve its identity's display string");
}

// One mutex guards the whole map, so lookups from several threads take turns, whether they find or
// insert.
struct FBaselineRegistry
{
    std::mutex Lock;
    // The map moves its entries when it grows, so a slot's address must not be kept past the lock;
    // the string a shared_ptr points to stays where it is.
    absl::flat_hash_map<std::u16string, std::shared_ptr<std::u16string>> Map;
};

void Ref_ResolveDisplayString(benchmark::State& State)
{
    // Static, so the threads of a run share one map and one lock, and the runs on 4 and 8 threads
    // find the strings of earlier ones.
    static FBaselineRegistry Registry;
    static const std::vector<std::u16string> Keys = []
    {
        std::vector<std::u16string> Out;
        // The last unit, Index itself, makes each key distinct, as the digit repeats every ten: 3
        // and 13 both have '3' but end in units 3 and 13.
        for (int Index = 0; Index < 256; ++Index)
            Out.push_back(u"Bench/Key" + std::u16string(1, char16_t(u'0' + Index % 10)) + char16_t(Index));
        return Out;
    }();
    const std::u16string Source(u"A display string of middling length");
    // The baseline's fairness rests on its lock: each thread counts the times it held it.
    int64_t Held = 0;
    const auto Resolve = [&](size_t At)
    {
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Registry.Lock, Held);
        // operator[] adds an empty slot for a new key, which the next test fills. A slot whose
        // text already equals Source keeps its string, so later lookups return the same address.
        std::shared_ptr<std::u16string>& Slot = Registry.Map[Keys[At]];
        if (!Slot || *Slot != Source)
            Slot = std::make_shared<std::u16string>(Source);
        // The lambda's deduced return type drops the reference, so the caller gets its own
        // shared_ptr, copied before Guard releases the lock.
        return Slot;
    };
    // Each key's own string, resolved and read before the loop, as on the library's side.
    std::vector<std::shared_ptr<std::u16string>> Own;
    // This also fills the map with all 256 keys, so the timed loop inserts nothing.
    for (size_t At = 0; At < Keys.size(); ++At)
        Own.push_back(Resolve(At));
    for (const std::shared_ptr<std::u16string>& String : Own)
    {
        if (!TavBench::Require(State, String && *String == Source, "the display string was not found"))
            return;
    }
    // The lookups for Own took the lock 256 times; those must not count towards the one hold per
    // timed lookup checked at the end.
    Held = 0;
    size_t Index = size_t(State.thread_index()) * 31;
    int64_t Resolved = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ & 255;
        std::shared_ptr<std::u16string> Found = Resolve(At);
        benchmark::DoNotOptimize(Found);
        Resolved += Found.get() == Own[At].get();
    }
    TavBench::RequireEvery(State, Resolved, 1, "a lookup did not resolve its key's display string");
    TavBench::RequireHeld(State, Held, 1, "a lookup did not hold the registry's lock");
}
} // namespace

// The Tav_ and Ref_ rows of a pair share the rest of their name, which is the name main's targets
// use.
BENCHMARK(Tav_FormatDecimal);
BENCHMARK(Ref_FormatDecimal);
BENCHMARK(Icu_FormatDecimal);
BENCHMARK(Tav_FormatByIndex);
BENCHMARK(Ref_FormatByIndex);
// Each thread count becomes a run of its own with "/threads:N" in its name, which is how main
// gives each a separate target.
BENCHMARK(Tav_ResolveDisplayString)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(Ref_ResolveDisplayString)->Threads(1)->Threads(4)->Threads(8);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    // None for eight threads' look-ups: their ratio ran from 0.94 to 2.19 over those runs, so a two-fold slowdown
    // could not be told from the machine's load.
    return TavBench::RunWithRatios(
        Argc, Argv,
        {{"FormatDecimal", 0.67},
         {"FormatByIndex", 2.0},
         {"ResolveDisplayString/threads:1", 3.5},
         {"ResolveDisplayString/threads:4", 2.4},
         {"ResolveDisplayString/threads:8", 0}},
        {{"Icu_FormatDecimal", "ICU's number formatter, a second baseline for scale; the target is against printf"}});
}
