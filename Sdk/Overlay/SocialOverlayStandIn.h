/// \file FSocialOverlayJavascript, the social overlay's page host, until that component exists: the operations the
/// UI client drives it by, each answering as a host without a page would, and the enabled-feature set. This build
/// makes no host (the UI client creates none); tests put their own behind the same operations.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

class FVaveRazidPlatform;
class FSocialOverlayUserContexts;

// The social overlay's page host: which overlay features the page turned on (one bit each), and what the UI client
// asks of it. Game thread only.
class FSocialOverlayJavascript
{
public:
    // Bit 8: the overlay carries out platform requests (friend invites, block and report).
    static constexpr int32 PlatformRequestFeatureBit = 8;
    using FResultCompletion = TCallable<void(TAV_EResult)>;

    virtual ~FSocialOverlayJavascript() = default;

    bool IsFeatureEnabled(int32 Bit) const { return Bit >= 0 && Bit < 32 && (EnabledFeatures >> Bit) & 1u; }

    virtual void Init(const TSharedPointer<FVaveRazidPlatform>& Platform) { (void)Platform; }
    // Reads the host's keys of the configuration section; false: the host cannot run (it has logged why).
    virtual bool UpdateConfiguration(const FWideString& SectionName)
    {
        (void)SectionName;
        return true;
    }
    virtual void Shutdown() {}
    virtual void Tick(float DeltaSeconds) { (void)DeltaSeconds; }
    // Each completes once with the outcome.
    virtual void ShowOverlay(FVellAccountId LocalUser, FResultCompletion&& Completion)
    {
        (void)LocalUser;
        Completion(TAV_NotConfigured);
    }
    virtual void HideOverlay(FVellAccountId LocalUser, FResultCompletion&& Completion)
    {
        (void)LocalUser;
        Completion(TAV_NotConfigured);
    }
    virtual void HideOverlayForAllUsers() {}
    virtual void ResumeAfterSuspension() {}
    virtual void AddLocalUser(FVellAccountId LocalUser) { (void)LocalUser; }
    virtual void RemoveLocalUser(FVellAccountId LocalUser) { (void)LocalUser; }
    virtual void HandleProductUserLogin(FProductUserId User) { (void)User; }
    // TAV_NotFound when the user has no overlay context; else the user's visibility.
    virtual TAV_EResult GetVisibility(FVellAccountId LocalUser, bool& bOutVisible, bool& bOutExclusiveInput) const
    {
        (void)LocalUser;
        bOutVisible = false;
        bOutExclusiveInput = false;
        return TAV_NotFound;
    }
    // 0 bound; TAV_InvalidParameters, TAV_NoChange, TAV_NotConfigured or TAV_UnexpectedError otherwise.
    virtual TAV_EResult BindToggleKey(uint32 KeyCombination)
    {
        (void)KeyCombination;
        return TAV_NotConfigured;
    }
    virtual uint32 GetBoundToggleKey() const { return 0; }
    virtual TAV_EResult BindToggleButton(uint32 ButtonCombination)
    {
        (void)ButtonCombination;
        return TAV_NoChange;
    }
    virtual uint32 GetBoundToggleButton() const { return 0; }
    virtual void SetPaused(bool bPaused) { (void)bPaused; }
    // The notification location changed; the host reads it back from the UI client.
    virtual void OnDisplayPreferenceChanged() {}
    // The local users' overlay contexts; null for a host that keeps none.
    virtual FSocialOverlayUserContexts* GetUserContexts() { return nullptr; }

    uint32 EnabledFeatures = 0;
};

// The platform's social overlay host; empty while none runs (always, until tests install one). Game thread.
TSharedPointer<FSocialOverlayJavascript> GetSocialOverlayHost(const FVaveRazidPlatform& Platform);
// Tests: the platform's host from now on (empty: none).
void SetSocialOverlayHostForTesting(const FVaveRazidPlatform& Platform, TSharedPointer<FSocialOverlayJavascript> Host);
