/// \file An idle platform tick with every component present against a hand-written loop doing the same work: 33
/// component ticks, one core-ticker tick and one log flush. Prints median and p99 per tick.
#include "Bench/Support/BenchSupport.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
TAV_Platform_Options FullOptions()
{
    static const char Key[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    static int RtcRecord = 0;
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "bench-product";
    Options.SandboxId = "bench-sandbox";
    Options.DeploymentId = "bench-deployment";
    Options.ClientCredentials.ClientId = "client";
    Options.ClientCredentials.ClientSecret = "secret";
    Options.EncryptionKey = Key;
    Options.RTCOptions = reinterpret_cast<const TAV_Platform_RTCOptions*>(&RtcRecord);
    return Options;
}

void Report(benchmark::State& State, std::vector<double>& Samples)
{
    std::sort(Samples.begin(), Samples.end());
    if (Samples.empty())
        return;
    State.counters["median_ns"] = Samples[Samples.size() / 2];
    State.counters["p99_ns"] = Samples[std::min(Samples.size() - 1, Samples.size() * 99 / 100)];
}

void Tav_PlatformTick(benchmark::State& State)
{
    const TAV_Platform_Options Options = FullOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
    Platform->GetP2PInterface();
    if (Platform->GetTickList().Num() != 33)
        State.SkipWithError("not every component is present");
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    for (auto _ : State)
    {
        const auto Start = std::chrono::steady_clock::now();
        Platform->Tick();
        Samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
    }
    Report(State, Samples);
    Platform->Shutdown();
}

void Ref_PlatformTick(benchmark::State& State)
{
    // The same 33 components, ticked by a plain loop.
    const TAV_Platform_Options Options = FullOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Options);
    Platform->GetP2PInterface();
    const TArray<TSharedPointer<FSdkComponent>> Components = Platform->GetTickList();
    std::vector<double> Samples;
    Samples.reserve(1 << 20);
    for (auto _ : State)
    {
        const auto Start = std::chrono::steady_clock::now();
        for (const TSharedPointer<FSdkComponent>& Component : Components)
            Component->Tick(0.016f);
        FDelegateTicker::GetCoreTicker()->Tick(0.016f);
        FLogRedirector::Get().FlushQueuedLines();
        Samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count());
    }
    Report(State, Samples);
    Platform->Shutdown();
}
} // namespace

BENCHMARK(Tav_PlatformTick);
BENCHMARK(Ref_PlatformTick);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"PlatformTick", 2.0}});
}
