/// \file The Achievements component's frame, the definitions and player queries with their tasks and caches, the
/// login hook and the cache accessors.
#include "Sdk/Services/Achievements/AchievementsClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

namespace Vell::Tarnwick
{
namespace
{
using FQueryDefinitionsCall = TComponentCall<TAV_Achievements_QueryDefinitionsCallbackInfo>;
using FQueryPlayerAchievementsCall = TComponentCall<TAV_Achievements_QueryPlayerAchievementsCallbackInfo>;
// The text of a localized field: the locale's own text when there is one with text, else the default. A locale
// member that is not a string counts as absent.
FWideString LocalizedText(const FLocalizedStringModel& Field, const FWideString& Locale)
{
    if (!Locale.IsEmpty() && Field.Data.IsSet())
    {
        if (const FJsonVariant* Found = Field.Data.GetValue().Find(Locale))
        {
            FWideString Text;
            if (Found->TryGetString(Text) && !Text.IsEmpty())
                return Text;
        }
    }
    return Field.Default;
}

FWideString IconLinkOf(const FAchievementDefinitionEntryModel& Entry, const FWideString& IconId)
{
    const FFileLinkModel* Link = Entry.IconLinks.Find(IconId);
    return Link && Link->ReadLink.IsSet() ? Link->ReadLink.GetValue() : FWideString();
}
} // namespace

int64 UnlockSecondsOf(const FCalendarTime& Time)
{
    return Time.ToUnixSeconds();
}

// ---- Frame --------------------------------------------------------------------------------------------------------

FAchievementsClient::FAchievementsClient() : FHttpCompomentCommon(u"StatsAchievements") {}

FAchievementsClient::~FAchievementsClient() = default;

bool FAchievementsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FAchievementsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FAchievementsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAchievementsClient::Shutdown");
    Definitions.Empty();
    DefinitionOrder.Empty();
    PlayerAchievementsByUser.Empty();
    UnlockedAchievementsByUser.Empty();
}

void FAchievementsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FAchievementsClient::Tick");
}

void FAchievementsClient::RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const
{
    RecordUsageOutcome(Platform, UsageComponent, FWideString(ApiName), Outcome);
}

void FAchievementsClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 2)
    {
        BindUnlockedHandler(User);
        return;
    }
    if (Current != 0)
        return;
    PlayerAchievementsByUser.Remove(User.Handle);
    UnlockedAchievementsByUser.Remove(User.Handle);
    const uint64* Found = UnlockedHandlerByUser.Find(User.Handle);
    if (!Found)
        return;
    uint64 Handle = *Found;
    UnlockedHandlerByUser.Remove(User.Handle);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FStompMessaging> Channel = Pinned ? Pinned->GetComponent<FStompMessaging>() : nullptr;
    if (!Channel)
    {
        TAV_LOG(LogTAVAchievements, Warning, u"Achievement Unlocked has no messaging component to use.");
        return;
    }
    if (!Channel->RemoveMessageHandler(Handle))
    {
        TAV_LOG(LogTAVAchievements, Warning, u"Failed to unbind Achievement Unlocked Notification after log-out.");
    }
}

// ---- Definitions --------------------------------------------------------------------------------------------------

void FAchievementsClient::QueryDefinitions(const TAV_Achievements_QueryDefinitionsOptions* Options, void* ClientData,
                                           TGameFunction<TAV_Achievements_OnQueryDefinitionsCompleteCallback> Callback)
{
    const FQueryDefinitionsCall Call(Platform, UsageComponent, u"TAV_Achievements_QueryDefinitions", ClientData,
                                     Callback, FQueryDefinitionsCall::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 3, LogTAVAchievements))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId LocalUser{Options->LocalUserId};
    if (Pinned && !Pinned->IsServer())
    {
        if (Options->ApiVersion < 2)
        {
            TAV_LOG(LogTAVAchievements, Warning,
                    u"Please upgrade to the latest API for TAV_Achievements_QueryDefinitions which requires a valid "
                    u"LocalUserId.");
        }
        else if (!Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
            return;
    }
    QueryDefinitionsPrivate(LocalUser,
                            [Weak = GetWeakSelf(), Call](TAV_EResult Result)
                            {
                                if (Weak.Pin())
                                    Call.FinishWithResult(Result);
                            });
}

void FAchievementsClient::QueryDefinitionsPrivate(FProductUserId LocalUser, FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !CheckRateLimit(u"QueryDefinitions", true))
    {
        TAV_LOG(LogTAVAchievements, Warning, u"TAV_Achievements_QueryDefinitions called too many times.");
        Completion(TAV_TooManyRequests);
        return;
    }
    const FVellAccountId Account = GetVellAccountIdForProductUserId(Pinned, LocalUser);
    const bool bUserAuth = !Pinned->IsServer() && (LocalUser.IsValid() || Account.IsValid());
    auto MakeParams = [Account](FVaveRazidPlatform& Owner)
    {
        FGetAchievementDefinitionsV2Params Params;
        Params.Deployment = Owner.GetDeploymentId();
        const FWideString Locale = Owner.GetActiveLocaleCodeText(Account);
        Params.Locale = Locale;
        Params.IconLinks = true;
        Params.AcceptLanguage = Locale.IsEmpty() ? FWideString(u"*") : Locale;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Account, Completion = std::move(Completion)](
                        const TWebResult<TArray<FAchievementDefinitionEntryModel>>* Result)
    {
        const TSharedPointer<FAchievementsClient> Self = Weak.Pin();
        if (!Self)
            return;
        if (Result->IsValue())
        {
            Self->StoreDefinitions(Account, Result->GetValue());
            Completion(TAV_Success);
            return;
        }
        TAV_LOG(LogTAVAchievements, Warning, u"Failed to get achievements definitions. Error=%s",
                *ResultCodeToWideString(Result->GetResultCode()));
        Completion(Result->GetResultCode());
    };
    const TSharedPointer<FAchievementsQueryDefinitionsTask> Task = MakeShared<FAchievementsQueryDefinitionsTask>(
        u"FAchievementsQueryDefinitionsTask", &StatsAchievementsWebApi::GetAchievementDefinitionsV2, LocalUser,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    if (bUserAuth)
        Manager->AddConnectAuthTask(Task);
    else
        Manager->AddClientAuthTask(Task);
}

void FAchievementsClient::StoreDefinitions(FVellAccountId Account,
                                           const TArray<FAchievementDefinitionEntryModel>& Response)
{
    Definitions.Empty();
    DefinitionOrder.Empty();
    Definitions.Reserve(Response.Num());
    DefinitionOrder.Reserve(Response.Num());
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (const FAchievementDefinitionEntryModel& Entry : Response)
    {
        const FWideString Locale = Pinned ? Pinned->GetActiveLocaleCodeText(Account) : FWideString();
        const FAchievementDefinitionModel& Model = Entry.Achievement;
        FAchievementDefinition Definition;
        Definition.AchievementId = Model.Name;
        Definition.LockedDisplayName = LocalizedText(Model.LockedDisplayName, Locale);
        Definition.LockedDescription = LocalizedText(Model.LockedDescription, Locale);
        Definition.UnlockedDisplayName = LocalizedText(Model.UnlockedDisplayName, Locale);
        Definition.UnlockedDescription = LocalizedText(Model.UnlockedDescription, Locale);
        Definition.FlavorText = LocalizedText(Model.FlavorText, Locale);
        Definition.UnlockedIconId = LocalizedText(Model.UnlockedIconId, Locale);
        Definition.LockedIconId = LocalizedText(Model.LockedIconId, Locale);
        Definition.UnlockedIconLink = IconLinkOf(Entry, Definition.UnlockedIconId);
        Definition.LockedIconLink = IconLinkOf(Entry, Definition.LockedIconId);
        Definition.StatThresholds = Model.StatThresholds;
        Definition.bIsHidden = Model.Hidden;
        if (!Definitions.Find(Definition.AchievementId))
            DefinitionOrder.Add(Definition.AchievementId);
        const FWideString Id = Definition.AchievementId;
        Definitions.Add(Id, std::move(Definition));
    }
    FNotificationRegistry::BroadcastFromWeakOwner<FAchievementDefinitionsQueried>(Platform, Account, Definitions.Num());
}

// ---- Player achievements ------------------------------------------------------------------------------------------

void FAchievementsClient::QueryPlayerAchievements(
    const TAV_Achievements_QueryPlayerAchievementsOptions* Options, void* ClientData,
    TGameFunction<TAV_Achievements_OnQueryPlayerAchievementsCompleteCallback> Callback)
{
    FQueryPlayerAchievementsCall Call(Platform, UsageComponent, u"TAV_Achievements_QueryPlayerAchievements", ClientData,
                                      Callback, FQueryPlayerAchievementsCall::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVAchievements))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId Target{Options->TargetUserId};
    FProductUserId Caller{Options->ApiVersion >= 2 ? Options->LocalUserId : Options->TargetUserId};
    if (Pinned && Pinned->IsServer())
        Caller = FProductUserId::GetInvalid();
    else if (!Call.Check(CheckConnectUserLoggedIn(Pinned, Caller)))
        return;
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVAchievements, Error,
                u"Invalid parameter TAV_Achievements_QueryPlayerAchievementsOptions.TargetUserId reason: is not a "
                u"valid account id");
        Call.Refuse(TAV_Invalid_ProductUserID);
        return;
    }
    // Only the answer of the query itself names the target.
    FQueryPlayerAchievementsCall Done = Call;
    Done.Info.UserId = Target.Handle;
    QueryPlayerAchievementsPrivate(Caller, Target,
                                   [Weak = GetWeakSelf(), Done](TAV_EResult Result)
                                   {
                                       if (Weak.Pin())
                                           Done.FinishWithResult(Result);
                                   });
}

void FAchievementsClient::QueryPlayerAchievementsPrivate(FProductUserId CallingUser, FProductUserId Target,
                                                         FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !CheckRateLimit(u"QueryPlayerAchievements", true))
    {
        TAV_LOG(LogTAVAchievements, Warning, u"TAV_Achievements_QueryPlayerAchievements called too many times.");
        Completion(TAV_TooManyRequests);
        return;
    }
    auto MakeParams = [Target](FVaveRazidPlatform& Owner)
    {
        FGetPlayerAchievementsParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Puid = Target;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Target,
                     Completion = std::move(Completion)](const TWebResult<FPlayerAchievementMap>* Result)
    {
        const TSharedPointer<FAchievementsClient> Self = Weak.Pin();
        if (!Self)
            return;
        if (Result->IsValue())
        {
            Self->StorePlayerAchievements(Target, Result->GetValue());
            Completion(TAV_Success);
            return;
        }
        TAV_LOG(LogTAVAchievements, Warning, u"Failed to get player achievements. Error=%s",
                *ResultCodeToWideString(Result->GetResultCode()));
        Completion(Result->GetResultCode());
    };
    const TSharedPointer<FAchievementsQueryPlayerAchievementsTask> Task =
        MakeShared<FAchievementsQueryPlayerAchievementsTask>(
            u"FAchievementsQueryPlayerAchievementsTask", &StatsAchievementsWebApi::GetPlayerAchievements, CallingUser,
            TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    if (Pinned->IsServer())
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
}

void FAchievementsClient::StorePlayerAchievements(FProductUserId Target, const FPlayerAchievementMap& Response)
{
    PlayerAchievementsByUser.Remove(Target.Handle);
    FPlayerAchievementSet& Set = PlayerAchievementsByUser.FindOrInsert(Target.Handle);
    for (const auto& Pair : Response)
    {
        const FPlayerAchievementModel& Model = Pair.Value;
        FPlayerAchievement Achievement;
        Achievement.AchievementId = Model.Achievement.Name;
        Achievement.Progress = Model.Achievement.Progress;
        Achievement.UnlockTime =
            Model.Achievement.UnlockDate.IsSet() ? UnlockSecondsOf(Model.Achievement.UnlockDate.GetValue()) : -1;
        for (const auto& Stat : Model.Stats)
            Achievement.StatInfo.Add(Stat.Key, FAchievementStatInfo{Stat.Value.CurValue, Stat.Value.ThresholdValue});
        if (!Set.Achievements.Find(Achievement.AchievementId))
            Set.Order.Add(Achievement.AchievementId);
        const FWideString Id = Achievement.AchievementId;
        Set.Achievements.Add(Id, std::move(Achievement));
    }
    FNotificationRegistry::BroadcastFromWeakOwner<FPlayerAchievementsQueried>(Platform, Target, Set.Achievements.Num());
}

// ---- Accessors ----------------------------------------------------------------------------------------------------

int32 FAchievementsClient::GetCachedPlayerAchievementCount(FProductUserId User) const
{
    const FPlayerAchievementSet* Set = PlayerAchievementsByUser.Find(User.Handle);
    return Set ? Set->Achievements.Num() : 0;
}

const FPlayerAchievement* FAchievementsClient::GetPlayerAchievementByIndex(FProductUserId User, int32 Index) const
{
    const FPlayerAchievementSet* Set = PlayerAchievementsByUser.Find(User.Handle);
    if (!Set || Index < 0 || Index >= Set->Order.Num())
        return nullptr;
    return Set->Achievements.Find(Set->Order[Index]);
}

const FPlayerAchievement* FAchievementsClient::FindPlayerAchievement(FProductUserId User, const FWideString& Id) const
{
    const FPlayerAchievementSet* Set = PlayerAchievementsByUser.Find(User.Handle);
    return Set ? Set->Achievements.Find(Id) : nullptr;
}

FPlayerAchievement* FAchievementsClient::FindMutablePlayerAchievement(FProductUserId User, const FWideString& Id)
{
    FPlayerAchievementSet* Set = PlayerAchievementsByUser.Find(User.Handle);
    return Set ? Set->Achievements.Find(Id) : nullptr;
}

int32 FAchievementsClient::GetUnlockedCount(FProductUserId User) const
{
    const TArray<FUnlockedAchievement>* List = UnlockedAchievementsByUser.Find(User.Handle);
    return List ? List->Num() : 0;
}

const FUnlockedAchievement* FAchievementsClient::GetUnlockedByIndex(FProductUserId User, int32 Index) const
{
    const TArray<FUnlockedAchievement>* List = UnlockedAchievementsByUser.Find(User.Handle);
    return List && Index >= 0 && Index < List->Num() ? &(*List)[Index] : nullptr;
}

const FAchievementDefinition* FAchievementsClient::GetDefinitionByIndex(int32 Index) const
{
    return Index >= 0 && Index < DefinitionOrder.Num() ? Definitions.Find(DefinitionOrder[Index]) : nullptr;
}

const FAchievementDefinition* FAchievementsClient::FindDefinition(const FWideString& Id) const
{
    return Definitions.Find(Id);
}

bool FAchievementsClient::IsFeatureEnabled() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FConnectClient> Connect = Pinned ? Pinned->GetComponent<FConnectClient>() : nullptr;
    return Connect && Connect->IsClientFeatureEnabled(EConnectClientFeature::Achievements);
}
} // namespace Vell::Tarnwick
