/// \file The achievements feature: each local user's player achievements and the definitions from the Achievements
/// client into the user's "achievements", and the page's "refresh-achievements".
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* AchievementsFlagText(uint8 Flags, uint8 Flag)
{
    return (Flags & Flag) != 0 ? u"true" : u"false";
}

TSharedPointer<FAchievementsClient> AchievementsClientOf(const TWeakPointer<FVaveRazidPlatform>& Platform)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? Pinned->GetComponent<FAchievementsClient>() : nullptr;
}

FOverlayAchievement MakeNewAchievementEntry()
{
    FOverlayAchievement Entry;
    Entry.Status = EOverlayAchievementStatus::Locked;
    return Entry;
}
} // namespace

// ---- Life cycle -----------------------------------------------------------------------------------------------------

void FAchievementsFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList,
                                FSocialOverlayClock InClock)
{
    Clock = InClock;
    const TSharedPointer<FNotificationRegistry> Hub = BeginCheckedInit(InPlatform, InFeatureList);
    if (!Hub)
        return;
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    const auto Bound = MakeFeatureStepRunner<FAchievementsFeature>(Weak);
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FPlayerAchievementsQueried>(
        [Bound](FProductUserId User, int32)
        { Bound([User](FAchievementsFeature& Self) { Self.OnPlayerAchievementsUpdated(User); }); }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FAchievementsUnlocked>(
        [Bound](FProductUserId User, const TArray<FWideString>& Ids)
        { Bound([User, &Ids](FAchievementsFeature& Self) { Self.OnAchievementsUnlocked(User, Ids); }); }));
    Registrations.Add(Hub->AddHandler<Vell::Tarnwick::FAchievementDefinitionsQueried>(
        [Bound](FVellAccountId Account, int32 Count)
        { Bound([Account, Count](FAchievementsFeature& Self) { Self.OnDefinitionsUpdated(Account, Count); }); }));
    Registrations.Add(Hub->AddHandler<FLocaleChangedEvent>(
        [Bound](const FWideString&) { Bound([](FAchievementsFeature& Self) { Self.OnLocaleChanged(); }); }));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FAchievementsFeature::HandleRefreshAchievementsIntent));
}

void FAchievementsFeature::UpdateConfiguration(const FWideString& SectionName)
{
    FWideString Text;
    if (GConfig && GConfig->GetString(*SectionName, u"Achievements.ExpirationSeconds", Text, GDefaultConfigFile))
        ExpirationSeconds = float(FWideCStr::Atof(*Text));
}

void FAchievementsFeature::OnClientTokenReady(FVellAccountId LocalUser)
{
    const TSharedPointer<FAchievementsClient> Client = AchievementsClientOf(Platform);
    if (!Client || !Client->IsFeatureEnabled())
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: Achievements disabled due to the local Client Auth Token missing the feature.");
        Shutdown();
        return;
    }
    if (!Activate())
        return;
    TArray<FVellAccountId> Users;
    {
        std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
        for (const auto& Pair : RefreshStates)
        {
            if (Pair.Value == ERefreshState::None)
                Users.Add(Pair.Key);
        }
    }
    if (LocalUser.IsValid() && !Users.Contains(LocalUser))
        Users.Add(LocalUser);
    for (const FVellAccountId User : Users)
        WaitForProductUser(
            User,
            [Weak = GetWeakSelf(), User](FProductUserId Found)
            {
                if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                    static_cast<FAchievementsFeature*>(Self.Get())->RefreshAchievements(User, Found, 0, {});
            });
}

void FAchievementsFeature::Shutdown()
{
    {
        std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
        RefreshStates.Empty();
    }
    FSocialOverlayCheckedFeature::Shutdown();
}

void FAchievementsFeature::StartForUser(FVellAccountId, FVellAccountId LocalUser)
{
    if (State == ESocialOverlayFeatureState::Disabled || !BeginStartForUser(false) || !Platform.Pin())
        return;
    if (State == ESocialOverlayFeatureState::Ready)
    {
        SetRefreshState(LocalUser, ERefreshState::QueryingPlayerData);
        RefreshAchievements(LocalUser, FProductUserId(), 0, {});
    }
    else
    {
        SetRefreshState(LocalUser, ERefreshState::None);
    }
}

FAchievementsFeature::ERefreshState FAchievementsFeature::GetRefreshState(FVellAccountId LocalUser) const
{
    std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
    const ERefreshState* Found = RefreshStates.Find(LocalUser);
    return Found ? *Found : ERefreshState::None;
}

void FAchievementsFeature::SetRefreshState(FVellAccountId LocalUser, ERefreshState Value)
{
    std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
    if (ERefreshState* Found = RefreshStates.Find(LocalUser))
        *Found = Value;
    else
        RefreshStates.Add(LocalUser, Value);
}

// ---- Refreshing -----------------------------------------------------------------------------------------------------

void FAchievementsFeature::RefreshAchievements(FVellAccountId LocalUser, FProductUserId User, uint8 Flags,
                                               FIntentContext Intent)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAchievementsClient> Client = Pinned ? Pinned->GetComponent<FAchievementsClient>() : nullptr;
    if (!Client)
    {
        FinishIntent(LocalUser, Intent, TAV_NotConfigured);
        return;
    }
    const ERefreshState Current = GetRefreshState(LocalUser);
    const FWideString Who = LocalUser.ToRedactedString();
    if (!User.IsValid())
        User = FAccountUtil(Pinned).GetAsProductUserId(LocalUser);
    if (!User.IsValid())
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"Social Overlay: Achievements refresh waiting for PUID for (%s) [state: %d, force: player? %s, "
                u"definitions? %s].",
                *Who, int32(Current), AchievementsFlagText(Flags, ForcePlayerData),
                AchievementsFlagText(Flags, ForceDefinitions));
        KeepWaiter(FAccountUtil::WaitForProductUserId(
            Pinned, LocalUser,
            [Weak = GetWeakSelf(), LocalUser, Flags,
             Intent](const Vell::Tarnwick::TResolveResult<FProductUserId>& Resolved) mutable
            {
                const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
                auto* Feature = static_cast<FAchievementsFeature*>(Self.Get());
                if (!Feature)
                    return;
                if (const FProductUserId* Found = Resolved.GetIf<0>(); Found && Found->IsValid())
                {
                    Feature->RefreshAchievements(LocalUser, *Found, Flags, std::move(Intent));
                    return;
                }
                const TAV_EResult Failure = Resolved.GetIf<1>() ? Resolved.Get<1>() : TAV_NotFound;
                Feature->OnAchievementsDataReady(LocalUser, FProductUserId(), Failure, Flags, std::move(Intent));
            }));
        return;
    }
    if (Current < ERefreshState::PlayerDataReady || (Flags & ForcePlayerData) != 0 ||
        (Current == ERefreshState::Complete && Client->GetCachedPlayerAchievementCount(User) == 0))
    {
        TAV_LOG(LogTAVUI, Log,
                u"Social Overlay: Achievements refreshing player data for (%s) [state: %d, force: player? %s, "
                u"definitions? %s].",
                *Who, int32(Current), AchievementsFlagText(Flags, ForcePlayerData),
                AchievementsFlagText(Flags, ForceDefinitions));
        RefreshPlayerData(LocalUser, User, Flags, std::move(Intent));
    }
    else if (Current == ERefreshState::PlayerDataReady || (Flags & ForceDefinitions) != 0 ||
             Client->GetDefinitionCount() == 0)
    {
        TAV_LOG(LogTAVUI, Log,
                u"Social Overlay: Achievements refreshing definition data for (%s) [state: %d, force: player? %s, "
                u"definitions? %s].",
                *Who, int32(Current), u"false", AchievementsFlagText(Flags, ForceDefinitions));
        RefreshDefinitions(LocalUser, User, Flags, std::move(Intent));
    }
    else
    {
        TAV_LOG(LogTAVUI, Log,
                u"Social Overlay: Data exists for (%s), sending to overlay [state: %d, force: player? %s, "
                u"definitions? %s].",
                *Who, int32(Current), u"false", u"false");
        OnAchievementsDataReady(LocalUser, User, TAV_Success, Flags, std::move(Intent));
    }
}

void FAchievementsFeature::RefreshPlayerData(FVellAccountId LocalUser, FProductUserId User, uint8 Flags,
                                             FIntentContext Intent)
{
    const TSharedPointer<FAchievementsClient> Client = AchievementsClientOf(Platform);
    if (!User.IsValid() || !Client)
    {
        RefreshAchievements(LocalUser, User, Flags, std::move(Intent));
        return;
    }
    auto Continue =
        [Weak = GetWeakSelf(), LocalUser, User, Flags = uint8(Flags & ~ForcePlayerData), Intent](TAV_EResult Result)
    {
        const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
        if (!Self || !TAV_EResult_IsOperationComplete(Result))
            return;
        auto* Feature = static_cast<FAchievementsFeature*>(Self.Get());
        const ERefreshState Current = Feature->GetRefreshState(LocalUser);
        if (Current == ERefreshState::None || Current == ERefreshState::QueryingPlayerData)
            Feature->SetRefreshState(LocalUser, ERefreshState::PlayerDataReady);
        Feature->OnAchievementsDataReady(LocalUser, User, Result, Flags, Intent);
    };
    if ((Flags & ForcePlayerData) != 0 || Client->GetCachedPlayerAchievementCount(User) < 1)
    {
        SetRefreshState(LocalUser, ERefreshState::QueryingPlayerData);
        Client->QueryPlayerAchievementsPrivate(User, User, std::move(Continue));
        return;
    }
    Continue(TAV_Success);
}

void FAchievementsFeature::RefreshDefinitions(FVellAccountId LocalUser, FProductUserId User, uint8 Flags,
                                              FIntentContext Intent)
{
    const TSharedPointer<FAchievementsClient> Client = AchievementsClientOf(Platform);
    const ERefreshState Current = GetRefreshState(LocalUser);
    if (!User.IsValid() || !Client || Current < ERefreshState::PlayerDataReady)
    {
        RefreshAchievements(LocalUser, User, Flags, std::move(Intent));
        return;
    }
    if ((Flags & ForceDefinitions) == 0 && Client->GetDefinitionCount() > 0)
    {
        if (Current == ERefreshState::PlayerDataReady)
            SetRefreshState(LocalUser, ERefreshState::Complete);
        OnAchievementsDataReady(LocalUser, User, TAV_Success, uint8(Flags & ~ForceDefinitions), std::move(Intent));
        return;
    }
    if (Current == ERefreshState::Complete)
        SetRefreshState(LocalUser, ERefreshState::PlayerDataReady);
    // One definitions query for the whole feature; its completion also finishes the users it left waiting.
    if (bDefinitionsInFlight)
    {
        FinishIntent(LocalUser, Intent, TAV_AlreadyPending);
        return;
    }
    bDefinitionsInFlight = true;
    Client->QueryDefinitionsPrivate(
        User,
        [Weak = GetWeakSelf(), LocalUser, User, Flags = uint8(Flags & ~ForceDefinitions), Intent](TAV_EResult Result)
        {
            const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
            if (!Self || !TAV_EResult_IsOperationComplete(Result))
                return;
            auto* Feature = static_cast<FAchievementsFeature*>(Self.Get());
            Feature->bDefinitionsInFlight = false;
            if (Feature->GetRefreshState(LocalUser) == ERefreshState::PlayerDataReady)
                Feature->SetRefreshState(LocalUser, ERefreshState::Complete);
            Feature->OnAchievementsDataReady(LocalUser, User, Result, Flags, Intent);
        });
}

void FAchievementsFeature::OnAchievementsDataReady(FVellAccountId LocalUser, FProductUserId User, TAV_EResult Result,
                                                   uint8 Flags, FIntentContext Intent)
{
    if (Result != TAV_Success)
    {
        SetRefreshState(LocalUser, ERefreshState::None);
        FinishIntent(LocalUser, Intent, Result);
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: Achievements were not populated for (%s) due to error (%s).",
                *LocalUser.ToRedactedString(), *ResultCodeToWideString(Result));
        return;
    }
    TArray<FVellAccountId> Waiting;
    {
        std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
        for (const auto& Pair : RefreshStates)
        {
            if (Pair.Key != LocalUser && Pair.Value == ERefreshState::PlayerDataReady)
                Waiting.Add(Pair.Key);
        }
    }
    for (const FVellAccountId Other : Waiting)
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Achievements data incomplete, starting next refresh for (%s).",
                *Other.ToRedactedString());
        // Each user's own product user id, looked up again: this user's id would write this user's entries.
        RefreshAchievements(Other, FProductUserId(), 0, {});
    }
    if (GetRefreshState(LocalUser) != ERefreshState::Complete)
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Achievements data incomplete, starting next refresh for (%s).",
                *LocalUser.ToRedactedString());
        RefreshAchievements(LocalUser, User, Flags, std::move(Intent));
        return;
    }
    OnPlayerAchievementsUpdated(User);
    const TSharedPointer<FAchievementsClient> Client = AchievementsClientOf(Platform);
    OnDefinitionsUpdated(LocalUser, Client ? Client->GetDefinitionCount() : 0);
    FinishIntent(LocalUser, Intent, TAV_Success);
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: Achievements populated for (%s).", *LocalUser.ToRedactedString());
}

void FAchievementsFeature::FinishIntent(FVellAccountId LocalUser, FIntentContext& Intent, TAV_EResult Result)
{
    if (!Intent.IsSet())
        return;
    FSocialOverlayIntent Finished = std::move(Intent.GetValue());
    Intent.Reset();
    Finished.Complete(Result);
    SetIntentStatus(Platform, LocalUser, Finished.CorrelationId, Finished.Status);
}

// ---- Entries --------------------------------------------------------------------------------------------------------

void FAchievementsFeature::ApplyPlayerAchievement(FOverlayAchievement& Entry,
                                                  const Vell::Tarnwick::FPlayerAchievement& Record)
{
    Entry.Progress = Record.Progress;
    if (Record.UnlockTime != -1)
        Entry.UnlockTime = FCalendarTime::FromUnixSeconds(Record.UnlockTime);
}

void FAchievementsFeature::ApplyStatInfo(FOverlayAchievement& Entry, const Vell::Tarnwick::FPlayerAchievement& Record)
{
    TArray<FOverlayStatInfo> Stats;
    for (const auto& Pair : Record.StatInfo)
    {
        FOverlayStatInfo Stat;
        Stat.Name = Pair.Key;
        Stat.Current = double(Pair.Value.CurrentValue);
        Stat.Threshold = double(Pair.Value.ThresholdValue);
        Stats.Add(std::move(Stat));
    }
    Entry.StatInfo = std::move(Stats);
}

void FAchievementsFeature::ApplyDefinition(FOverlayAchievement& Entry,
                                           const Vell::Tarnwick::FAchievementDefinition& Definition)
{
    const bool bUnlocked = Entry.UnlockTime.IsSet();
    Entry.Name = bUnlocked ? Definition.UnlockedDisplayName : Definition.LockedDisplayName;
    Entry.Description = bUnlocked ? Definition.UnlockedDescription : Definition.LockedDescription;
    Entry.IconUrl = bUnlocked ? Definition.UnlockedIconLink : Definition.LockedIconLink;
    bool bStarted = Entry.Progress.IsSet() && Entry.Progress.GetValue() > 0.0;
    if (Entry.StatInfo.IsSet())
    {
        for (const FOverlayStatInfo& Stat : Entry.StatInfo.GetValue())
            bStarted = bStarted || (Stat.Current.IsSet() && Stat.Current.GetValue() > 0.0);
    }
    if (bUnlocked)
        Entry.Status = EOverlayAchievementStatus::Earned;
    else if (Definition.bIsHidden)
        Entry.Status = EOverlayAchievementStatus::Hidden;
    else
        Entry.Status = bStarted ? EOverlayAchievementStatus::InProgress : EOverlayAchievementStatus::Locked;
}

void FAchievementsFeature::UpsertAchievement(FSocialOverlayUserContext& Context, const FWideString& Id,
                                             const FOverlayAchievement& Update)
{
    Context.Changes.Achievements.Add(Id);
    FOverlayAchievement* Entry = Context.Documents.Achievements.Find(Id);
    if (!Entry)
        Entry = Context.Documents.Achievements.Add(Id, MakeNewAchievementEntry());
    Entry->Name = Update.Name;
    Entry->Description = Update.Description;
    Entry->IconUrl = Update.IconUrl;
    Entry->Status = Update.Status;
    if (Update.CompletionDescription.IsSet())
        Entry->CompletionDescription = Update.CompletionDescription;
    if (Update.Progress.IsSet())
        Entry->Progress = Update.Progress;
    if (Update.UnlockTime.IsSet())
        Entry->UnlockTime = Update.UnlockTime;
    if (Update.StatInfo.IsSet())
        Entry->StatInfo = Update.StatInfo;
}

void FAchievementsFeature::SetAchievementEntry(FVellAccountId LocalUser, const FWideString& Id,
                                               const FOverlayAchievement& Entry)
{
    AccessUserDocuments(Platform, LocalUser,
                        [&Id, &Entry](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result == TAV_Success)
                                UpsertAchievement(Context, Id, Entry);
                        });
}

void FAchievementsFeature::OnPlayerAchievementsUpdated(FProductUserId User)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAchievementsClient> Client = Pinned ? Pinned->GetComponent<FAchievementsClient>() : nullptr;
    if (!User.IsValid() || !Client)
        return;
    const FVellAccountId Account = FAccountUtil(Pinned).GetAsVellAccountId(User);
    if (!Account.IsValid() || GetRefreshState(Account) != ERefreshState::Complete)
        return;
    const int32 Count = Client->GetCachedPlayerAchievementCount(User);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const Vell::Tarnwick::FPlayerAchievement* Record = Client->GetPlayerAchievementByIndex(User, Index);
        const Vell::Tarnwick::FAchievementDefinition* Definition =
            Record ? Client->FindDefinition(Record->AchievementId) : nullptr;
        if (!Definition)
            continue;
        FOverlayAchievement Entry = MakeNewAchievementEntry();
        ApplyPlayerAchievement(Entry, *Record);
        ApplyStatInfo(Entry, *Record);
        ApplyDefinition(Entry, *Definition);
        SetAchievementEntry(Account, Record->AchievementId, Entry);
    }
}

void FAchievementsFeature::OnDefinitionsUpdated(FVellAccountId LocalUser, int32 Count)
{
    const float Now = float(Clock ? Clock() : 0.0);
    if (float* Next = NextRefreshTimes.Find(LocalUser))
        *Next = Now + ExpirationSeconds;
    else
        NextRefreshTimes.Add(LocalUser, Now + ExpirationSeconds);
    const TSharedPointer<FAchievementsClient> Client = AchievementsClientOf(Platform);
    if (Count <= 0 || !Client || !LocalUser.IsValid() || GetRefreshState(LocalUser) != ERefreshState::Complete)
        return;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const Vell::Tarnwick::FAchievementDefinition* Definition = Client->GetDefinitionByIndex(Index);
        if (!Definition)
            continue;
        // An existing entry keeps its progress, unlock time and stats.
        const FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser);
        const FOverlayAchievement* Existing =
            Context ? Context->Documents.Achievements.Find(Definition->AchievementId) : nullptr;
        FOverlayAchievement Entry = Existing ? *Existing : MakeNewAchievementEntry();
        ApplyDefinition(Entry, *Definition);
        SetAchievementEntry(LocalUser, Definition->AchievementId, Entry);
    }
}

void FAchievementsFeature::OnAchievementsUnlocked(FProductUserId User, const TArray<FWideString>& Ids)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAchievementsClient> Client = Pinned ? Pinned->GetComponent<FAchievementsClient>() : nullptr;
    if (Ids.Num() == 0 || !User.IsValid() || !Client)
        return;
    const TArray<FWideString> Unlocked = Ids;
    const FVellAccountId Account = FAccountUtil(Pinned).GetAsVellAccountId(User);
    if (!Account.IsValid() || GetRefreshState(Account) != ERefreshState::Complete)
        return;
    bool bMissing = false;
    for (const FWideString& Id : Unlocked)
    {
        const Vell::Tarnwick::FPlayerAchievement* Record = Client->FindPlayerAchievement(User, Id);
        if (!Record)
        {
            bMissing = true;
            continue;
        }
        if (const Vell::Tarnwick::FAchievementDefinition* Definition = Client->FindDefinition(Id))
        {
            FOverlayAchievement Entry = MakeNewAchievementEntry();
            ApplyPlayerAchievement(Entry, *Record);
            ApplyStatInfo(Entry, *Record);
            ApplyDefinition(Entry, *Definition);
            SetAchievementEntry(Account, Record->AchievementId, Entry);
        }
    }
    if (bMissing)
        RefreshAchievements(Account, User, ForcePlayerData, {});
}

// ---- Expiry, the intent and the locale ----------------------------------------------------------------------------

void FAchievementsFeature::OnOverlayShown(FVellAccountId LocalUser)
{
    const float Now = float(Clock ? Clock() : 0.0);
    float* Next = NextRefreshTimes.Find(LocalUser);
    if (!Next)
        Next = NextRefreshTimes.Add(LocalUser, 0.0f);
    if (!(Now > *Next))
        return;
    *Next = Now + 5.0f;
    if (GetRefreshState(LocalUser) == ERefreshState::Complete)
        RefreshAchievements(LocalUser, FProductUserId(),
                            bDefinitionsInFlight ? ForcePlayerData : uint8(ForcePlayerData | ForceDefinitions), {});
}

FSocialOverlayIntent FAchievementsFeature::HandleRefreshAchievementsIntent(FVellAccountId LocalUser,
                                                                           const FRefreshAchievementsIntent& Ask)
{
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FRefreshAchievementsIntent>();
    const uint8 Flags = uint8(
        ForcePlayerData | (Ask.IncludeDefinitions.IsSet() && Ask.IncludeDefinitions.GetValue() ? ForceDefinitions : 0));
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->EnqueueCallback(
            [Weak = GetWeakSelf(), LocalUser, Flags, Intent]() mutable
            {
                if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                    static_cast<FAchievementsFeature*>(Self.Get())
                        ->RefreshAchievements(LocalUser, FProductUserId(), Flags, FIntentContext(std::move(Intent)));
            });
    return Intent;
}

void FAchievementsFeature::OnLocaleChanged()
{
    if (State != ESocialOverlayFeatureState::Ready)
        return;
    // Users without a complete refresh are skipped, so the users seen here are the ones that matter.
    TArray<FVellAccountId> Complete;
    {
        std::lock_guard<std::recursive_mutex> Guard(RefreshLock);
        for (const auto& Pair : RefreshStates)
        {
            if (Pair.Value == ERefreshState::Complete)
                Complete.Add(Pair.Key);
        }
    }
    for (const FVellAccountId User : Complete)
        RefreshAchievements(User, FProductUserId(), ForceDefinitions, {});
}
} // namespace Vell::Tarnwick
