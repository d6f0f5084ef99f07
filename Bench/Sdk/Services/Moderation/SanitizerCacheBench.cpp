/// \file 1,000 display texts already sanitized, asked for in one request (hashes, cache look-ups, the answer list
/// built and handed over through the callback queue) against an absl::flat_hash_map keyed by Abseil's CityHash64 of
/// the same texts, each value copied out.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/StringConversion.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Moderation/Sanitizer.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/internal/city.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr int32 GTexts = 1000;

std::u16string TextOf(int32 Number)
{
    std::u16string Text = u"Player display name ";
    for (const char Digit : std::to_string(Number))
        Text.push_back(char16_t(Digit));
    return Text;
}

// Whether an answer is its text's copy, read cheaply: the texts differ in their last digits and lengths.
bool IsCopyOf(const char16_t* Answer, int32 AnswerLength, const char16_t* Text, int32 TextLength)
{
    return AnswerLength == TextLength && TextLength > 0 && Answer[AnswerLength - 1] == Text[TextLength - 1];
}

void Tav_CachedTexts(benchmark::State& State)
{
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "bench-product";
    Options.SandboxId = "bench-sandbox";
    Options.DeploymentId = "bench-deployment";
    Options.ClientCredentials.ClientId = "client";
    Options.ClientCredentials.ClientSecret = "secret";
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
    if (!Platform)
    {
        State.SkipWithError("no platform");
        return;
    }
    const TSharedPointer<FGenericPlatformSanitizer> Sanitizer = MakeShared<FGenericPlatformSanitizer>(Platform);
    TArray<FWideString> Texts;
    for (int32 Number = 0; Number < GTexts; ++Number)
        Texts.Add(FWideString(TextOf(Number).c_str()));
    int32 Answered = 0;
    // Each answer is read as the baseline's is: its length and last unit against its own text's.
    const auto Count = [&Answered, &Texts](TAV_EResult, const TArray<FWideString>& Out)
    {
        for (int32 Index = 0; Index < Out.Num() && Index < Texts.Num(); ++Index)
            Answered += IsCopyOf(*Out[Index], Out[Index].Len(), *Texts[Index], Texts[Index].Len());
    };
    // Filled once (the null sanitize answers on the queue), then every request is served from the cache.
    Sanitizer->SanitizeStrings(Texts, Count);
    for (int32 Step = 0; Step < 4; ++Step)
        Platform->GetTaskManager()->Tick(0.0f);
    const int32 AnsweredBefore = Answered;
    for (auto _ : State)
    {
        Sanitizer->SanitizeStrings(Texts, Count);
        Platform->GetTaskManager()->Tick(0.0f);
    }
    TavBench::RequireEvery(State, Answered - AnsweredBefore, GTexts,
                           "a request was not answered with every text's copy");
    TavBench::Require(State, Sanitizer->GetCachedCountForTesting() == GTexts, "not served from the cache");
    State.SetItemsProcessed(int64(State.iterations()) * GTexts);
    Platform->Shutdown();
}

void Ref_CachedTexts(benchmark::State& State)
{
    std::vector<std::u16string> Texts;
    absl::flat_hash_map<uint64_t, std::u16string> Cache;
    for (int32 Number = 0; Number < GTexts; ++Number)
    {
        Texts.push_back(TextOf(Number));
        const std::u16string& Text = Texts.back();
        Cache.emplace(absl::hash_internal::CityHash64(reinterpret_cast<const char*>(Text.data()), Text.size() * 2),
                      Text);
    }
    int64_t Found = 0;
    for (auto _ : State)
    {
        std::vector<std::u16string> Out;
        Out.reserve(Texts.size());
        for (const std::u16string& Text : Texts)
        {
            const auto Found = Cache.find(
                absl::hash_internal::CityHash64(reinterpret_cast<const char*>(Text.data()), Text.size() * 2));
            Out.push_back(Found != Cache.end() ? Found->second : std::u16string());
        }
        benchmark::DoNotOptimize(Out.data());
        for (size_t Index = 0; Index < Out.size(); ++Index)
            Found +=
                IsCopyOf(Out[Index].data(), int32(Out[Index].size()), Texts[Index].data(), int32(Texts[Index].size()));
    }
    TavBench::RequireEvery(State, Found, GTexts, "a text's copy was not answered");
    State.SetItemsProcessed(int64(State.iterations()) * GTexts);
}
} // namespace

BENCHMARK(Tav_CachedTexts);
BENCHMARK(Ref_CachedTexts);

int main(int Argc, char** Argv)
{
    // The target sits between the largest ratio of full runs on a loaded machine and twice the smallest: a library
    // side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"CachedTexts", 0.9}});
}
