/// \file The feature names, the common life cycle of a feature, the waiter queue and the feature list.
#include "Sdk/Overlay/Social/SocialOverlayFeatureCommon.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* const GSocialOverlayFeaturePageNames[SocialOverlayFeatureCount] = {
    u"account",      u"achievements",       u"application",  u"friends",           u"game",
    u"game.lobbies", u"game.requesttojoin", u"leaderboards", u"platform-requests", u"presence",
};
} // namespace

const char16_t* GetSocialOverlayFeatureName(int32 Bit)
{
    return Bit >= 0 && Bit < SocialOverlayFeatureCount ? GSocialOverlayFeaturePageNames[Bit] : nullptr;
}

int32 FindSocialOverlayFeatureBit(const FWideString& Name)
{
    for (int32 Bit = 0; Bit < SocialOverlayFeatureCount; ++Bit)
    {
        if (Name.EqualsIgnoreCase(GSocialOverlayFeaturePageNames[Bit]))
            return Bit;
    }
    return -1;
}

// ---- The common feature ---------------------------------------------------------------------------------------------

void FSocialOverlayFeatureCommon::Tick(double DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayFeatureCommon::Tick");
    (void)DeltaSeconds;
}

bool FSocialOverlayFeatureCommon::BeginInit(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                            const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList,
                                            bool bPendingWhenEnabled)
{
    // The list handed in decides, not the one kept from an earlier start.
    if (!InFeatureList || !InFeatureList->IsFeatureEnabled(int32(GetFeatureBit())))
    {
        State = ESocialOverlayFeatureState::Disabled;
        TAV_LOG(LogTAVUI, Verbose, u"%s", DisabledMessage());
        Shutdown();
        return false;
    }
    State = bPendingWhenEnabled ? ESocialOverlayFeatureState::Pending : ESocialOverlayFeatureState::Ready;
    if (FeatureList.Pin() && Platform.Pin())
        return false;
    FeatureList = InFeatureList;
    Platform = InPlatform;
    return Registrations.Num() == 0 && InPlatform;
}

TSharedPointer<FNotificationRegistry>
FSocialOverlayFeatureCommon::BeginInitRegistry(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                               const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList,
                                               bool bPendingWhenEnabled)
{
    return BeginInit(InPlatform, InFeatureList, bPendingWhenEnabled) ? InPlatform->GetSharedLookupObject() : nullptr;
}

void FSocialOverlayFeatureCommon::ShutdownCommon()
{
    State = ESocialOverlayFeatureState::Disabled;
    if (const TSharedPointer<FSocialOverlayFeatureList> List = FeatureList.Pin())
        List->DisableFeature(int32(GetFeatureBit()));
    FeatureList.Reset();
    RemoveRegistrations(Registrations);
    Platform.Reset();
}

void FSocialOverlayFeatureCommon::RemoveRegistrations(TArray<FNameKey>& Group)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    for (int32 Index = Group.Num() - 1; Index >= 0; --Index)
    {
        if (Hub && !Group[Index].IsEmpty())
            Hub->Remove(Group[Index]);
    }
    Group.Empty();
}

bool FSocialOverlayFeatureCommon::BeginStartForUser(bool bKeepWithoutList)
{
    const TSharedPointer<FSocialOverlayFeatureList> List = FeatureList.Pin();
    if (!List)
    {
        TAV_LOG(LogTAVUI, Warning, u"%s", FeatureListMessage());
        if (!bKeepWithoutList)
            Shutdown();
        return false;
    }
    if (!List->IsFeatureEnabled(int32(GetFeatureBit())))
    {
        TAV_LOG(LogTAVUI, Verbose, u"%s", DisabledMessage());
        Shutdown();
        return false;
    }
    return true;
}

// ---- The waiter queue -----------------------------------------------------------------------------------------------

bool FSocialOverlayWaiterQueue::Push(FSocialOverlayFeatureCommon::FReadyCallback&& Callback)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const bool bWasEmpty = Waiters.Num() == 0;
    Waiters.Add(std::move(Callback));
    return bWasEmpty;
}

void FSocialOverlayWaiterQueue::Drain(const TSharedPointer<FSocialOverlayFeatureCommon>& Feature, int32 StateValue)
{
    TArray<FSocialOverlayFeatureCommon::FReadyCallback> Taken;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        Taken = std::move(Waiters);
        Waiters.Empty();
    }
    for (FSocialOverlayFeatureCommon::FReadyCallback& Callback : Taken)
    {
        const TSharedPointer<FSocialOverlayFeatureCommon> Copy = Feature;
        Callback(Copy, &StateValue);
    }
}

int32 FSocialOverlayWaiterQueue::Num() const
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return Waiters.Num();
}

// ---- The feature list -----------------------------------------------------------------------------------------------

bool FSocialOverlayFeatureList::CreateFeatures()
{
    if (Features.Num() > 0)
        return false;
    TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Made;
    const bool bMade = MakeSocialOverlayFeatures(Made);
    if (bMade)
    {
        for (TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Made)
            AddFeature(std::move(Feature));
    }
    return bMade;
}

void FSocialOverlayFeatureList::AddFeature(TSharedPointer<FSocialOverlayFeatureCommon> Feature)
{
    Features.Add(std::move(Feature));
}

bool FSocialOverlayFeatureList::RemoveFeatures(uint32 Removed)
{
    const uint32 Before = EnabledFeatures;
    EnabledFeatures &= ~Removed;
    return EnabledFeatures != Before;
}

bool FSocialOverlayFeatureList::DisableFeature(int32 Bit)
{
    return Bit >= 0 && Bit < SocialOverlayFeatureCount && RemoveFeatures(1u << Bit);
}

bool FSocialOverlayFeatureList::ApplyFeatureList(uint32 Disabled, uint32 Requested)
{
    const uint32 Before = EnabledFeatures;
    EnabledFeatures = SocialOverlayDefaultFeatures & ~Disabled & Requested;
    return EnabledFeatures != Before;
}

void FSocialOverlayFeatureList::InitFeatures(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                             FSocialOverlayClock Clock)
{
    const TSharedPointer<FSocialOverlayFeatureList> Self = PinSelf();
    // A feature's Init may shut another's bit off but never changes the array.
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features;
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
        Feature->Init(Platform, Self, Clock);
}

void FSocialOverlayFeatureList::ShutdownFeatures()
{
    for (int32 Index = Features.Num() - 1; Index >= 0; --Index)
    {
        const TSharedPointer<FSocialOverlayFeatureCommon> Feature = Features[Index];
        Feature->Shutdown();
    }
    Features.Empty();
}

void FSocialOverlayFeatureList::WhenFeaturesReady(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                  FVellAccountId LocalUser, FReadyCompletion&& Completion)
{
    // The completion is shared: every waiter may be the last, and only the last one posts the second pass.
    const TSharedPointer<FReadyCompletion> Shared = MakeShared<FReadyCompletion>(std::move(Completion));
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features;
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
    {
        if (Feature->GetState() != ESocialOverlayFeatureState::Pending)
            continue;
        PendingWaiters.fetch_add(1);
        Feature->WhenReady(LocalUser,
                           [WeakList = GetWeakSelf(), WeakPlatform = TWeakPointer<FVaveRazidPlatform>(Platform),
                            LocalUser, Shared](const TSharedPointer<FSocialOverlayFeatureCommon>&, const int32*)
                           {
                               const TSharedPointer<FSocialOverlayFeatureList> List = WeakList.Pin();
                               if (!List || List->PendingWaiters.fetch_sub(1) != 1)
                                   return;
                               const TSharedPointer<FVaveRazidPlatform> Pinned = WeakPlatform.Pin();
                               if (!Pinned)
                                   return;
                               Pinned->EnqueueCallback(
                                   [WeakList, WeakPlatform, LocalUser, Shared]()
                                   {
                                       const TSharedPointer<FSocialOverlayFeatureList> Again = WeakList.Pin();
                                       const TSharedPointer<FVaveRazidPlatform> Target = WeakPlatform.Pin();
                                       if (Again && Target && *Shared)
                                           Again->WhenFeaturesReady(Target, LocalUser, std::move(*Shared));
                                   });
                           });
    }
    if (PendingWaiters.load() == 0 && *Shared)
    {
        FReadyCompletion Taken = std::move(*Shared);
        Taken(LocalUser);
    }
}
} // namespace Vell::Tarnwick
