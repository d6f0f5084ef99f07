/// \file The display-text sanitizer: the component other services call and the generic implementation with its
/// cache, gathering and batching.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

namespace Vell::Tarnwick
{
struct FSanitizerConfig
{
    // False when the operating system is named in DisabledPlatforms: only the null sanitize runs.
    bool bUsePlatformSanitizer = true;
    // Missing or rejected texts are made of it; texts of only it (and blanks) count as sanitized.
    char16_t ReplaceChar = u'*';
    // Texts the platform filter may filter per tick, 1 to 255.
    uint8 RequestLimit = 10;
    // Largest batch (and largest single text) in UTF-16 units.
    TOptionalValue<uint16> CharacterLimit;
    // Counted between two texts of one batch.
    TOptionalValue<FWideString> BatchSeparatorString;
    // Below 1: no gathering.
    int32 SanitizeGatherIntervalMs = 0;
};

struct FSanitizeMetadata
{
    uint64 Hash = 0;
    int32 Length = 0;
};

// One filtered text: the hash of its unsanitized form and the text a filter gave back.
struct FSanitizedText
{
    TAV_BITWISE_RELOCATABLE;
    uint64 Hash = 0;
    FWideString Text;
};

using FSanitizeResult = TVariantValue<TArray<FSanitizedText>, TAV_EResult>;

// CityHash64 of the text's UTF-16 units as little-endian bytes, terminator excluded.
uint64 SanitizerTextHash(const FWideString& Text);
// False for empty text and for text of only ReplaceChar and white space.
bool IsStringSanitizable(const FWideString& Text, char16_t ReplaceChar);

// The filtering step of a sanitizer. PlatformSanitizeStrings answers TAV_Success when it started filtering; it then
// calls OnPlatformSanitizeComplete later, on the game thread, with the same hashes. Any other code: nothing started.
class FPlatformSanitizerHooks
{
public:
    virtual ~FPlatformSanitizerHooks() = default;
    virtual void OnPlatformSanitizeComplete(const TArray<uint64>& Hashes, FSanitizeResult&& Result) = 0;
    virtual TAV_EResult PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts) = 0;
};

using FSanitizeStringsCompletion = TCallable<void(TAV_EResult Result, const TArray<FWideString>& Sanitized)>;
using FSanitizeStringCompletion = TCallable<void(TAV_EResult Result, const FWideString& Sanitized)>;

// Cache, in-progress set, pending requests, gathering and batching. Every completion is called once, from the
// platform's callback queue during a later tick, with one text per input text in order; requests still waiting
// at Shutdown are answered at once with TAV_Canceled. Game thread only; always held by shared reference.
class FGenericPlatformSanitizer : public FPlatformSanitizerHooks, public TSharedSelf<FGenericPlatformSanitizer>
{
public:
    explicit FGenericPlatformSanitizer(TWeakPointer<FVaveRazidPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    ~FGenericPlatformSanitizer() override;

    void SanitizeString(const FWideString& Text, FSanitizeStringCompletion&& Completion);
    void SanitizeStrings(const TArray<FWideString>& Texts, FSanitizeStringsCompletion&& Completion);
    void ClearCache();
    const FSanitizerConfig& GetConfig() const { return Config; }
    void SetConfig(const FSanitizerConfig& InConfig) { Config = InConfig; }
    void Tick(float DeltaSeconds);
    // Answers every waiting request with TAV_Canceled and ReplaceChar texts, inside the call.
    void Shutdown();

    void OnPlatformSanitizeComplete(const TArray<uint64>& Hashes, FSanitizeResult&& Result) final;
    // The null sanitize: the texts come back unchanged on a later tick.
    TAV_EResult PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts) override;

#if TAV_TEST_SEAMS
    // Tests.
    int32 GetCachedCountForTesting() const
    {
        return AllSanitizedStrings.Num();
    }
    int32 GetPendingCountForTesting() const
    {
        return PendingCompletions.Num();
    }
#endif

protected:
    TWeakPointer<FVaveRazidPlatform> Platform;

private:
    struct FPendingCompletion
    {
        TAV_BITWISE_RELOCATABLE;
        TArray<FSanitizeMetadata> Metadata;
        FSanitizeStringsCompletion Completion;
    };
    struct FGatheredBatch
    {
        TAV_BITWISE_RELOCATABLE;
        TArray<uint64> Hashes;
        TArray<FWideString> Texts;
    };

    void InitiateStringSanitization(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts);
    void HandOverBatch(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts);
    void HandleInitiateSanitizationFailure(TArray<uint64>&& Hashes, TAV_EResult Code);
    // True when the request is finished (its answer queued).
    bool RunPendingCompletion(FPendingCompletion& Pending, TAV_EResult Code);
    bool IsCached(uint64 Hash) const;
    TArray<FWideString> BuildSanitizedArray(const TArray<FSanitizeMetadata>& Metadata) const;
    void QueueAnswer(FSanitizeStringsCompletion&& Completion, TAV_EResult Code, TArray<FWideString>&& Texts) const;

    FSanitizerConfig Config;
    THashSet<uint64> StringsInProgress;
    THashMap<uint64, FWideString> AllSanitizedStrings;
    THashMap<uint64, uint64> RedirectedHashes;
    TArray<FPendingCompletion> PendingCompletions;
    TArray<FGatheredBatch> GatheredBatches;
    float GatherElapsedSeconds = 0.0f;
    bool bClearCacheWhenIdle = false;
};

// What other components call: the platform's sanitizer component. Game thread only.
class FSanitizerInterface
{
public:
    virtual ~FSanitizerInterface() = default;
    virtual void SanitizeString(const FWideString& Text, FSanitizeStringCompletion&& Completion) = 0;
    // The completion is always called later, from the platform's callback queue; never inside the call.
    virtual void SanitizeStrings(const TArray<FWideString>& Texts, FSanitizeStringsCompletion&& Completion) = 0;
    virtual void ClearCache() = 0;
    virtual void OnConfigUpdated(const FSanitizerConfig&) {}
    // Null before Init and after Shutdown.
    virtual TSharedPointer<FGenericPlatformSanitizer> GetSanitizer() const = 0;
};

// The component ("SanitizerClient"): makes the implementation at Init and reads its configuration section. It sends
// no request of its own.
class FSanitizerClient final : public virtual FSdkComponent, public FHttpCompomentCommon, public FSanitizerInterface
{
public:
    FSanitizerClient();

    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override;
    FWideString GetName() const override { return u"SanitizerClient"; }

    void SanitizeString(const FWideString& Text, FSanitizeStringCompletion&& Completion) override;
    void SanitizeStrings(const TArray<FWideString>& Texts, FSanitizeStringsCompletion&& Completion) override;
    void ClearCache() override;
    TSharedPointer<FGenericPlatformSanitizer> GetSanitizer() const override { return Implementation; }

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FGenericPlatformSanitizer> Implementation;
};

// The platform's sanitizer; empty when it has none.
TSharedPointer<FSanitizerInterface> GetSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform);
} // namespace Vell::Tarnwick
