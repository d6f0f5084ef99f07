/// \file The Steam text-filter step of the display-text sanitizer: FSteamSanitizer and its task, which filters a
/// bounded number of texts per tick through the Steam utilities' text filter, and the integrated platforms'
/// sanitizer that the sanitizer component runs.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"
#include "Sdk/Services/Moderation/Sanitizer.h"

namespace Vell::Tarnwick
{
// The Steam utilities of the platform's "STEAM" provider; null when there is none.
SteamAbi::FInterface* FindSteamUtils(const TSharedPointer<FVaveRazidPlatform>& Platform);

// Made by the integrated-platform sanitizer on its first Steam request; initialises Steam's text filtering once.
// Game thread only.
class FSteamSanitizer
{
public:
    FSteamSanitizer(TWeakPointer<FVaveRazidPlatform> InPlatform, TWeakPointer<FGenericPlatformSanitizer> InFallback);

    // TAV_Success when a task was queued; the generic step's answer when Steam's filter is not initialised;
    // TAV_UnexpectedError when the platform is gone.
    TAV_EResult SanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts, const FSanitizerConfig& Options);
    bool IsFilterInitialized() const { return bFilterInitialized; }

private:
    // The Steam utilities are not kept: the provider may go and unload the runtime while this object lives on.
    bool bFilterInitialized = false;
    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<FGenericPlatformSanitizer> Fallback;
};

// Filters at most RequestLimit texts per step (Execute, then every Tick); texts IsStringSanitizable rejects come
// back unchanged without a Steam call. Its completion reaches the generic sanitizer only while that exists.
class FSanitizeStringsTaskSteam final : public FSdkTask
{
public:
    using FCompletion = TCallable<void(FSanitizeResult&& Result)>;

    FSanitizeStringsTaskSteam(TWeakPointer<FVaveRazidPlatform> InPlatform, TArray<FWideString>&& InStrings,
                              const FSanitizerConfig& InOptions, FCompletion&& InCompletion);

    bool WaitsForSdkConfig() const override { return false; }
    bool RequiresNetwork() const override { return false; }
    TAV_EResult Execute() override;
    void Tick(float) override { Step(); }
    void FireCompletion() override;
    void Cancel() override;
    TAV_EResult GetResultCode() const override;
    FWideString GetName() const override { return u"FSanitizeStringsTaskSteam"; }

private:
    void Step();
    void Finish();
    // The filtered text; false when Steam is gone.
    bool FilterOne(const FWideString& Text, FWideString& Out);

    TArray<FWideString> Strings;
    FCompletion Completion;
    FSanitizeResult Result;
    int32 NextIndex = 0;
    // Fetched at each step, never kept across ticks.
    SteamAbi::FInterface* SteamUtils = nullptr;
    FSanitizerConfig Options;
};
} // namespace Vell::Tarnwick

// The generic sanitizer whose filtering step goes to the Steam text filter when a "STEAM" provider of 1.45 or later
// is there, else to the null sanitize.
class FIntegratedPlatformSanitizer final : public Vell::Tarnwick::FGenericPlatformSanitizer
{
public:
    using FGenericPlatformSanitizer::FGenericPlatformSanitizer;
    ~FIntegratedPlatformSanitizer() override;

    TAV_EResult PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts) override;
#if TAV_TEST_SEAMS
    bool HasSteamSanitizerForTesting() const
    {
        return bool(SteamSanitizer);
    }
#endif

private:
    TSharedPointer<Vell::Tarnwick::FSteamSanitizer> SteamSanitizer;
};
