/// \file TArray against std::vector: adding and iterating int32 and FWideString elements; prints the ratios.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

#include <vector>

namespace
{
constexpr int32 IntCount = 10000;
constexpr int32 TextCount = 1000;

const FWideString& SampleText()
{
    static const FWideString Text(u"a product user id of some length");
    return Text;
}

template <typename T> void Push(TArray<T>& Array, const T& Value)
{
    Array.Add(Value);
}
template <typename T> void Push(std::vector<T>& Vector, const T& Value)
{
    Vector.push_back(Value);
}

int32 Weigh(int32 Value)
{
    return Value;
}
int32 Weigh(const FWideString& Text)
{
    return Text.Len();
}

template <typename T> T MakeValue(int32 Index)
{
    if constexpr (std::is_same_v<T, FWideString>)
        return SampleText();
    else
        return Index;
}

template <typename Container, int32 Count> void Add(benchmark::State& State)
{
    using T = typename Container::value_type;
    const T Value = MakeValue<T>(7);
    int64 Added = 0;
    for (auto _ : State)
    {
        Container Elements;
        for (int32 Index = 0; Index < Count; ++Index)
            Push(Elements, Value);
        benchmark::DoNotOptimize(&*Elements.begin());
        Added += int64(Elements.end() - Elements.begin());
    }
    TavBench::RequireEvery(State, Added, Count, "a container does not hold every element added");
}

template <typename Container, int32 Count> void Iterate(benchmark::State& State)
{
    using T = typename Container::value_type;
    Container Elements;
    for (int32 Index = 0; Index < Count; ++Index)
        Push(Elements, MakeValue<T>(Index));
    int64 Want = 0;
    for (int32 Index = 0; Index < Count; ++Index)
        Want += Weigh(MakeValue<T>(Index));
    int64 Walked = 0;
    for (auto _ : State)
    {
        int64 Total = 0;
        for (const T& Element : Elements)
            Total += Weigh(Element);
        benchmark::DoNotOptimize(Total);
        Walked += Total;
    }
    TavBench::RequireEvery(State, Walked, Want, "a walk did not visit every element");
}

} // namespace

template <typename T> struct TArrayOf : TArray<T>
{
    using value_type = T;
};

BENCHMARK(Add<TArrayOf<int32>, IntCount>)->Name("Tav_AddInt32");
BENCHMARK(Add<std::vector<int32>, IntCount>)->Name("Ref_AddInt32");
BENCHMARK(Iterate<TArrayOf<int32>, IntCount>)->Name("Tav_IterateInt32");
BENCHMARK(Iterate<std::vector<int32>, IntCount>)->Name("Ref_IterateInt32");
BENCHMARK(Add<TArrayOf<FWideString>, TextCount>)->Name("Tav_AddWideString");
BENCHMARK(Add<std::vector<FWideString>, TextCount>)->Name("Ref_AddWideString");
BENCHMARK(Iterate<TArrayOf<FWideString>, TextCount>)->Name("Tav_IterateWideString");
BENCHMARK(Iterate<std::vector<FWideString>, TextCount>)->Name("Ref_IterateWideString");

int main(int Argc, char** Argv)
{
    // The library's heap (mimalloc) moves a block it grows where glibc's realloc mostly grows it in place, and the
    // array grows by three eighths where the vector doubles, so the array copies more: AddInt32 reads 1.63-1.76
    // (1.12 over glibc's heap), a cost the heap's faster small blocks repay elsewhere (JSON, strings).
    return TavBench::RunWithRatios(
        Argc, Argv, {{"AddInt32", 2.3}, {"IterateInt32", 1.1}, {"AddWideString", 1.4}, {"IterateWideString", 1.1}});
}
