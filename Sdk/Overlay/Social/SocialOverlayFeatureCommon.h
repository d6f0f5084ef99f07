/// \file The social overlay's features as the host starts and keeps them: the feature identifiers and the enabled
/// set, the common base of the six features with their life cycle, the readiness waiters, and the list that owns
/// them in their fixed order.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/NotificationList.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Overlay/Model/OverlayIntents.h"
#include "Sdk/Platform/AccountIds.h"

#include <atomic>
#include <mutex>

class FVaveRazidPlatform;
class FNotificationRegistry;

namespace Vell::Tarnwick
{
class FSocialOverlayFeatureList;
inline constexpr int32 SocialOverlayFeatureCount = 10;
// Every feature but "leaderboards": the enabled set only ever loses bits from it.
inline constexpr uint32 SocialOverlayDefaultFeatures = 0x37F;

// The feature bits are EOverlayFeature's. The page name of Bit exactly as the page is told it, or null outside 0..9.
const char16_t* GetSocialOverlayFeatureName(int32 Bit);
// The bit of a page name (ASCII case ignored), or -1.
int32 FindSocialOverlayFeatureBit(const FWideString& Name);

enum class ESocialOverlayFeatureState : int32
{
    Disabled = 0,
    Ready = 1,
    Pending = 2,
};

// The seconds clock the host hands the features.
using FSocialOverlayClock = double (*)();

/// Base of the six features. Game thread only; callbacks hold the feature, the list and the platform weakly.
class FSocialOverlayFeatureCommon : public TSharedSelf<FSocialOverlayFeatureCommon>
{
public:
    // A readiness callback: the feature and the state it reached.
    using FReadyCallback = TCallable<void(const TSharedPointer<FSocialOverlayFeatureCommon>&, const int32*)>;

    virtual ~FSocialOverlayFeatureCommon() = default;
    virtual void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                      const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) = 0;
    virtual void UpdateConfiguration(const FWideString& SectionName) { (void)SectionName; }
    // 1 asks the host to rebuild its users with Candidate as the enabled set.
    virtual int32 ShouldReload(uint32 Candidate)
    {
        (void)Candidate;
        return 0;
    }
    virtual void OnOverlayShown(FVellAccountId LocalUser) { (void)LocalUser; }
    ESocialOverlayFeatureState GetState() const { return State; }
    // True when Callback was kept; it then runs exactly once, when the feature leaves Pending.
    virtual bool WhenReady(FVellAccountId LocalUser, FReadyCallback&& Callback)
    {
        (void)LocalUser;
        (void)Callback;
        return false;
    }
    // May run more than once; always ends Disabled with the feature's bit gone from the enabled set.
    virtual void Shutdown() = 0;
    virtual void Tick(double DeltaSeconds);
    virtual void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) = 0;
    virtual void OnLocalUserRemoved(FVellAccountId LocalUser) { (void)LocalUser; }
    // The host starts loading the user's page, or a load of it failed with Result (the user has no page then).
    virtual void OnPageLoadStarted(FVellAccountId LocalUser) { (void)LocalUser; }
    virtual void OnPageLoadFailed(FVellAccountId LocalUser, int32 Result)
    {
        (void)LocalUser;
        (void)Result;
    }

    virtual EOverlayFeature::Type GetFeatureBit() const = 0;
    const char16_t* GetFeatureName() const { return GetSocialOverlayFeatureName(int32(GetFeatureBit())); }

protected:
    // Init's common steps; true when the feature is to (re)register its handlers on Platform's registry. A clear
    // bit logs the disabled message and shuts the feature down.
    bool BeginInit(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                   const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, bool bPendingWhenEnabled);
    // BeginInit, then the platform's registry when the feature is to register its handlers; null otherwise.
    TSharedPointer<FNotificationRegistry>
    BeginInitRegistry(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                      const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, bool bPendingWhenEnabled);
    // Shutdown's common steps: Disabled, the bit removed, every registration removed.
    void ShutdownCommon();
    // Off the platform's registry (already gone with the platform) and emptied.
    void RemoveRegistrations(TArray<FNameKey>& Group);
    // StartForUser's common checks; true when the feature serves the user. Without a list the feature shuts down
    // unless bKeepWithoutList.
    bool BeginStartForUser(bool bKeepWithoutList);
    virtual const char16_t* DisabledMessage() const = 0;
    virtual const char16_t* FeatureListMessage() const = 0;

    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<FSocialOverlayFeatureList> FeatureList;
    ESocialOverlayFeatureState State = ESocialOverlayFeatureState::Pending;
    // Every registration on the platform's notification registry; Shutdown removes them all.
    TArray<FNameKey> Registrations;
};

/// The callbacks of a feature that becomes ready later.
class FSocialOverlayWaiterQueue
{
public:
    // True when the queue was empty before: the feature then starts its readiness check.
    bool Push(FSocialOverlayFeatureCommon::FReadyCallback&& Callback);
    // Every kept callback runs once, in order, outside the lock.
    void Drain(const TSharedPointer<FSocialOverlayFeatureCommon>& Feature, int32 StateValue);
    int32 Num() const;

private:
    mutable std::recursive_mutex Lock;
    TArray<FSocialOverlayFeatureCommon::FReadyCallback> Waiters;
};

/// The host's features and the enabled set. Game thread only, except PendingWaiters.
class FSocialOverlayFeatureList : public TSharedSelf<FSocialOverlayFeatureList>
{
public:
    using FReadyCompletion = TCallable<void(FVellAccountId)>;

    virtual ~FSocialOverlayFeatureList() = default;
    virtual void ResetToDefaults() { EnabledFeatures = SocialOverlayDefaultFeatures; }

    // Only on an empty list: platform requests, friends, presence, game, achievements, leaderboards.
    bool CreateFeatures();
    void AddFeature(TSharedPointer<FSocialOverlayFeatureCommon> Feature);
    // True when the enabled set lost a bit.
    bool RemoveFeatures(uint32 Features);
    bool DisableFeature(int32 Bit);
    // The defaults without Disabled, within Requested; true when the enabled set changed.
    bool ApplyFeatureList(uint32 Disabled, uint32 Requested);
    bool IsFeatureEnabled(int32 Bit) const
    {
        return Bit >= 0 && Bit < SocialOverlayFeatureCount && ((EnabledFeatures >> Bit) & 1u) != 0;
    }
    uint32 GetEnabledFeatures() const { return EnabledFeatures; }
    void InitFeatures(const TSharedPointer<FVaveRazidPlatform>& Platform, FSocialOverlayClock Clock);
    // Last feature first; the list is empty afterwards.
    void ShutdownFeatures();
    // Completion runs once every feature pending now has become ready or disabled: at once when none is pending,
    // else on the tick after the last one answers.
    void WhenFeaturesReady(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                           FReadyCompletion&& Completion);
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>>& GetFeatureList() const { return Features; }
    template <typename FeatureType> TSharedPointer<FeatureType> FindFeature() const
    {
        for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Features)
        {
            if (auto* Found = dynamic_cast<FeatureType*>(Feature.Get()))
                return TSharedPointer<FeatureType>(Feature, Found);
        }
        return nullptr;
    }
    int32 GetPendingWaiters() const { return PendingWaiters.load(); }

protected:
    // A test's own list may hold bits outside the defaults ("leaderboards").
    uint32 EnabledFeatures = SocialOverlayDefaultFeatures;

private:
    TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Features;
    std::atomic<int32> PendingWaiters{0};
};
} // namespace Vell::Tarnwick
