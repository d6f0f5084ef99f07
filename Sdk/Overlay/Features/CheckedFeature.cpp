/// \file The readiness of the social overlay features that wait for Connect's client token (achievements,
/// leaderboards), and their waits for a user's product user id. Defined beside the composition root: it reads the
/// Connect client and the account resolutions, which the overlay's own folder may not include.
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
// ---- A feature that waits for the client token --------------------------------------------------------------------

TSharedPointer<FNotificationRegistry>
FSocialOverlayCheckedFeature::BeginCheckedInit(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                               const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList)
{
    TSharedPointer<FNotificationRegistry> Hub = BeginInitRegistry(InPlatform, InFeatureList, true);
    // A failed init leaves the flag as it was, so ShouldReload can still offer a reload after an
    // earlier missing authorization.
    if (State != ESocialOverlayFeatureState::Disabled)
        bDisabledForMissingAuthorization = false;
    return Hub;
}

// Candidate is a mask with one bit per feature. With a feature bit of 4, a Candidate of 0x10 gives
// (0x10 >> 4) & 1 = 1 and the answer 1, while 0x0F gives 0. A feature that was disabled for
// another reason answers 0 whatever the mask.
int32 FSocialOverlayCheckedFeature::ShouldReload(uint32 Candidate)
{
    return State == ESocialOverlayFeatureState::Disabled && bDisabledForMissingAuthorization &&
                   ((Candidate >> uint32(GetFeatureBit())) & 1u) != 0
               ? 1
               : 0;
}

void FSocialOverlayCheckedFeature::Shutdown()
{
    // The state changes before Drain, so waiters are answered with Disabled and a WhenReady made
    // from one of them is refused. The listeners go before ShutdownCommon because removing them
    // needs the platform.
    State = ESocialOverlayFeatureState::Disabled;
    RemoveClientAuthListeners();
    ShutdownCommon();
    Waiters.Drain(PinSelf(), int32(State));
}

void FSocialOverlayCheckedFeature::Tick(double DeltaSeconds)
{
    FSocialOverlayFeatureCommon::Tick(DeltaSeconds);
    // A wait's answer may start another wait.
    const TArray<TSharedPointer<Vell::Tarnwick::FProductUserIdWaiter>> Current = ProductUserWaits;
    for (const TSharedPointer<Vell::Tarnwick::FProductUserIdWaiter>& Waiter : Current)
        Waiter->Tick(float(DeltaSeconds));
    // Walking backwards keeps the indexes still to visit valid: with entries 1 and 2 of three
    // done, 2 goes first and 1 is still in its place.
    for (int32 Index = ProductUserWaits.Num() - 1; Index >= 0; --Index)
    {
        if (ProductUserWaits[Index]->IsDone())
            ProductUserWaits.RemoveAt(Index);
    }
}

// True means the callback was taken and waits in Waiters for Activate or Shutdown to answer it.
// False means the feature is not pending and the callback was not moved from, so the caller still
// holds it.
bool FSocialOverlayCheckedFeature::WhenReady(FVellAccountId LocalUser, FReadyCallback&& Callback)
{
    if (State != ESocialOverlayFeatureState::Pending)
        return false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        TAV_LOG(LogTAVUI, Verbose, u"%s", UnableToReadyMessage());
        // The callback is kept first so that the shutdown answers it too.
        Waiters.Push(std::move(Callback));
        Shutdown();
        return true;
    }
    // Only the first waiter's user is kept; callers that join later share its check and its user.
    if (Waiters.Num() == 0)
        ReadyUser = LocalUser;
    if (Waiters.Push(std::move(Callback)))
        Pinned->EnqueueCallback(
            [Weak = GetWeakSelf()]()
            {
                // The feature may have gone or been shut down between queueing and running, so
                // both are checked again.
                const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
                if (Self && Self->GetState() == ESocialOverlayFeatureState::Pending)
                    static_cast<FSocialOverlayCheckedFeature*>(Self.Get())->RunReadyCheck();
            });
    return true;
}

void FSocialOverlayCheckedFeature::RunReadyCheck()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<Vell::Tarnwick::FConnectClient> Connect =
        Pinned ? Pinned->GetComponent<Vell::Tarnwick::FConnectClient>() : nullptr;
    if (!Connect)
    {
        // A platform without a Connect client takes the same path as a refused token, so the
        // waiters are still answered.
        OnClientAuthStatus(TAV_NotConfigured);
        return;
    }
    ClientAuthListeners.Add(Connect->AddNotifyClientAuthComplete(
        [Weak = GetWeakSelf()](TAV_EResult Result)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FSocialOverlayCheckedFeature*>(Self.Get())->OnClientAuthStatus(Result);
        }));
}

void FSocialOverlayCheckedFeature::OnClientAuthStatus(TAV_EResult Result)
{
    // Once the feature is ready or shut down, a late report changes nothing.
    if (State != ESocialOverlayFeatureState::Pending)
        return;
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVUI, Warning, u"Social Overlay: %s disabled because of missing connect auth (%s).", LogTitle(),
                *ResultCodeToWideString(Result));
        DisableForMissingAuthorization();
        return;
    }
    // The state stays Pending here until Activate is called, so the waiters are still unanswered.
    RemoveClientAuthListeners();
    OnClientTokenReady(ReadyUser);
}

void FSocialOverlayCheckedFeature::RemoveClientAuthListeners()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<Vell::Tarnwick::FConnectClient> Connect =
        Pinned ? Pinned->GetComponent<Vell::Tarnwick::FConnectClient>() : nullptr;
    for (const uint64 Id : ClientAuthListeners)
    {
        if (Connect)
            Connect->RemoveNotifyClientAuthComplete(Id);
    }
    ClientAuthListeners.Empty();
}

bool FSocialOverlayCheckedFeature::Activate()
{
    if (State == ESocialOverlayFeatureState::Ready)
        return false;
    // Set before Drain so that the waiters are told Ready and not Pending.
    State = ESocialOverlayFeatureState::Ready;
    Waiters.Drain(PinSelf(), int32(State));
    return true;
}

void FSocialOverlayCheckedFeature::WaitForProductUser(FVellAccountId LocalUser, TCallable<void(FProductUserId)>&& Then)
{
    // The waiter is stored in this feature, so its callback holds the feature weakly; a strong
    // pointer would let the feature keep itself alive through its own array.
    KeepWaiter(Vell::Tarnwick::FAccountUtil::WaitForProductUserId(
        Platform.Pin(), LocalUser,
        [Weak = GetWeakSelf(), Then = std::move(Then)](const Vell::Tarnwick::TResolveResult<FProductUserId>& Resolved)
        {
            const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
            auto* Feature = static_cast<FSocialOverlayCheckedFeature*>(Self.Get());
            if (!Feature || Feature->State == ESocialOverlayFeatureState::Disabled)
                return;
            // Then runs only with a valid id. An error, or a valid result holding an invalid id,
            // disables the feature instead, and the latter is logged as TAV_NotFound.
            if (const FProductUserId* Found = Resolved.GetIf<0>(); Found && Found->IsValid())
            {
                Then(*Found);
                return;
            }
            TAV_LOG(LogTAVUI, Warning, u"Social Overlay: %s disabled because of missing product user id (%s).",
                    Feature->LogTitle(),
                    *ResultCodeToWideString(Resolved.GetIf<1>() ? Resolved.Get<1>() : TAV_NotFound));
            Feature->DisableForMissingAuthorization();
        }));
}

void FSocialOverlayCheckedFeature::KeepWaiter(TSharedPointer<Vell::Tarnwick::FProductUserIdWaiter> Waiter)
{
    if (Waiter)
        ProductUserWaits.Add(std::move(Waiter));
}

void FSocialOverlayCheckedFeature::DisableForMissingAuthorization()
{
    // Set before Shutdown, whose drained callbacks could already ask ShouldReload.
    bDisabledForMissingAuthorization = true;
    Shutdown();
}
} // namespace Vell::Tarnwick
