/// \file The Sessions tasks' makers, the session model of create and update, and the answers' checks.
#include "Sdk/Services/Sessions/SessionTasks.h"

#include "Core/Names/InternedName.h"

namespace Vell::Tarnwick
{
namespace
{
template <typename TaskType> using TParamsOf = typename TaskType::FParams;

// ---- Answer conversions -------------------------------------------------------------------------------------------

template <typename ModelType> const FWideString& DeploymentOf(const ModelType& Model)
{
    if constexpr (requires { Model.PublicData.Deployment; })
        return Model.PublicData.Deployment;
    else
        return Model.Deployment;
}

// A session of another deployment (ASCII letters caseless, others exact) is TAV_Invalid_Deployment.
template <typename ModelType>
TWebResult<ModelType> CheckedSession(const FVaveRazidPlatform& Platform, ModelType&& Model)
{
    if (!DeploymentOf(Model).EqualsIgnoreCase(Platform.GetDeploymentId()))
        return TWebResult<ModelType>::FromResultCode(TAV_Invalid_Deployment);
    return TWebResult<ModelType>(std::move(Model));
}

TWebResult<FWebNoModel> NoValue(const FVaveRazidPlatform&, FWebNoModel&& Value)
{
    return TWebResult<FWebNoModel>(Value);
}

TWebResult<FSessionPlayersResult> PlayersResult(const FVaveRazidPlatform&, FModifyPlayersResultModel&& Model)
{
    return TWebResult<FSessionPlayersResult>(
        FSessionPlayersResult(Model.AddedPlayers, Model.RemovedPlayers, Model.SanctionedPlayers));
}

// Entries without a sender are left out.
TWebResult<TArray<FInviteRecord>> InviteRecords(const FVaveRazidPlatform&, TArray<FInviteModel>&& Invites)
{
    TArray<FInviteRecord> Records;
    for (const FInviteModel& Invite : Invites)
    {
        if (Invite.FromAccountId.IsSet())
        {
            FInviteRecord Record;
            Record.SenderId = FProductUserId::FromString(Invite.FromAccountId.GetValue());
            Record.RecipientId = FProductUserId::FromString(Invite.ToAccountId);
            Record.InviteId = Invite.InviteId;
            Records.Add(std::move(Record));
        }
    }
    return TWebResult<TArray<FInviteRecord>>(std::move(Records));
}

// A search answer reduced to the sessions of this platform's deployment, in order.
TWebResult<TArray<FSessionModel>> SessionsOfDeployment(const FVaveRazidPlatform& Platform, FSessionListModel&& List)
{
    TArray<FSessionModel> Kept;
    for (FSessionModel& Model : List.Sessions)
    {
        if (Model.Deployment.EqualsIgnoreCase(Platform.GetDeploymentId()))
            Kept.Add(std::move(Model));
    }
    return TWebResult<TArray<FSessionModel>>(std::move(Kept));
}

template <typename TaskType, typename CompletionType>
TSharedPointer<TaskType> Make(const char16_t* Name, typename TaskType::FBuild Build,
                              typename TaskType::FConvert Convert, TWeakPointer<FVaveRazidPlatform> Owner,
                              TParamsOf<TaskType>&& Params, CompletionType&& Completion)
{
    return MakeShared<TaskType>(Name, Build, Convert, std::move(Owner), std::move(Params), std::move(Completion));
}

template <typename ParamsType> ParamsType LockedParams(FWideString SessionId, FWideString Lock)
{
    ParamsType Params;
    Params.SessionId = std::move(SessionId);
    Params.Locks = std::move(Lock);
    return Params;
}

const char16_t* AttributeSuffix(EAttributeKind Kind)
{
    switch (Kind)
    {
    case EAttributeKind::Bool:
        return u"%s_b";
    case EAttributeKind::Int64:
        return u"%s_l";
    case EAttributeKind::Double:
        return u"%s_d";
    case EAttributeKind::String:
        return u"%s_s";
    }
    return nullptr;
}
} // namespace

FInternedName SessionsGroupName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"Sessions");
    return Name;
}

void BuildAttributesJson(const FAttributeMap& Map, FJsonMemberMap& Out)
{
    for (const TKeyValue<FWideString, FAttributeEntry>& Pair : Map.Entries)
    {
        const FAttributeEntry& Entry = Pair.Value;
        const char16_t* Pattern = AttributeSuffix(Entry.Value.GetKind());
        if (Entry.Visibility != 1 || Pattern == nullptr)
            continue;
        FWideString Name = FWideString::Sprintf(Pattern, *Pair.Key.ToUpperAscii());
        switch (Entry.Value.GetKind())
        {
        case EAttributeKind::Bool:
            Out.Add(std::move(Name), FJsonVariant(Entry.Value.BoolValue));
            break;
        case EAttributeKind::Int64:
            Out.Add(std::move(Name), FJsonVariant(Entry.Value.Int64Value));
            break;
        case EAttributeKind::Double:
            Out.Add(std::move(Name), FJsonVariant(Entry.Value.DoubleValue));
            break;
        case EAttributeKind::String:
            Out.Add(std::move(Name), FJsonVariant(Entry.Value.StringValue));
            break;
        }
    }
}

void FillSessionModel(const FActiveSession& Session, FSessionModel& Out)
{
    const FSessionDetails& Details = Session.Details;
    const FSessionSettings& Settings = Details.Settings;
    Out.Started = Session.IsStartingOrInProgress();
    Out.TotalPlayers = Session.RegisteredPlayers.Num();
    Out.PublicPlayers.Empty();
    for (const FWideString& Player : Session.RegisteredPlayers)
        Out.PublicPlayers.Add(Player);
    Out.Id = Details.SessionId;
    Out.OpenPublicPlayers = static_cast<int32>(Details.NumOpenPublicConnections);
    Out.Bucket = Settings.BucketId;

    FSessionSettingsModel& Model = Out.Settings;
    Model.MaxPublicPlayers = static_cast<int32>(Settings.NumPublicConnections);
    Model.AllowInvites = Settings.bInvitesAllowed;
    Model.ShouldAdvertise = Settings.PermissionLevel == 0;
    Model.AllowReadById = Settings.PermissionLevel == 0 || Settings.PermissionLevel == 1;
    Model.AllowJoinViaPresence = Model.AllowReadById;
    Model.AllowJoinInProgress = Settings.bAllowJoinInProgress;
    Model.AllowConferenceRoom = false;
    Model.CheckSanctions = Settings.bSanctionsEnabled;
    Model.AllowMigration = false;
    Model.RejoinAfterKick = FWideString();
    Model.Platforms.Reset();
    if (Settings.AllowedPlatformIds.Num() > 0)
    {
        FAllowedPlatformsModel Platforms;
        Platforms.AllowType = FWideString(u"restricted");
        TArray<int32> Ids;
        for (const uint32 Id : Settings.AllowedPlatformIds)
            Ids.Add(static_cast<int32>(Id));
        Platforms.AllowedPlatformIds = std::move(Ids);
        Model.Platforms = std::move(Platforms);
    }

    Out.Attributes.Empty();
    if (Details.HostAddress.IsEmpty())
    {
        BuildAttributesJson(Settings.Attributes, Out.Attributes);
        return;
    }
    // The record's own attributes stay as they are.
    FAttributeMap WithAddress;
    WithAddress.CopyAssign(Settings.Attributes);
    WithAddress.AddOrReplace(FWideString(u"address"), FAttributeValue::MakeString(Details.HostAddress), 1);
    BuildAttributesJson(WithAddress, Out.Attributes);
}

TSharedPointer<FCreateSessionTask> MakeCreateSessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                         const FActiveSession& Session,
                                                         const TOptionalValue<FWideString>& RequestedSessionId,
                                                         FCreateSessionTask::FCompletion&& Completion)
{
    FCreateSessionParams Params;
    FillSessionModel(Session, Params.Body);
    if (RequestedSessionId.IsSet())
        Params.Body.Id = RequestedSessionId.GetValue();
    return Make<FCreateSessionTask>(u"CreateSessionTask", &SessionsWebApi::CreateSession,
                                    &CheckedSession<FSessionResponseModel>, std::move(Owner), std::move(Params),
                                    std::move(Completion));
}

TSharedPointer<FUpdateSessionTask> MakeUpdateSessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                         const FActiveSession& Session,
                                                         FUpdateSessionTask::FCompletion&& Completion)
{
    FUpsertSessionParams Params;
    Params.SessionId = Session.GetSessionId();
    Params.Locks = Session.GetSessionLock();
    FillSessionModel(Session, Params.Body);
    return Make<FUpdateSessionTask>(u"UpdateSessionTask", &SessionsWebApi::UpsertSession,
                                    &CheckedSession<FSessionResponseModel>, std::move(Owner), std::move(Params),
                                    std::move(Completion));
}

namespace
{
template <typename CompletionType>
TSharedPointer<FFindSessionByIdTask> MakeFindById(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                  CompletionType&& Completion)
{
    FGetSessionParams Params;
    Params.SessionId = std::move(SessionId);
    return Make<FFindSessionByIdTask>(u"FindSessionByIdTask", &SessionsWebApi::GetSession,
                                      &CheckedSession<FSessionResponseModel>, std::move(Owner), std::move(Params),
                                      std::move(Completion));
}
} // namespace

TSharedPointer<FFindSessionByIdTask> MakeFindSessionByIdTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                             FWideString SessionId,
                                                             FFindSessionByIdTask::FCompletion&& Completion)
{
    return MakeFindById(std::move(Owner), std::move(SessionId), std::move(Completion));
}

TSharedPointer<FFindSessionByIdTask> MakeFindSessionByIdTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                             FWideString SessionId,
                                                             FFindSessionByIdTask::FTakingCompletion&& Completion)
{
    return MakeFindById(std::move(Owner), std::move(SessionId), std::move(Completion));
}

TSharedPointer<FSessionHeartbeatTask> MakeSessionHeartbeatTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                               FWideString SessionId, FWideString Lock,
                                                               FSessionHeartbeatTask::FCompletion&& Completion)
{
    return Make<FSessionHeartbeatTask>(
        u"SessionHeartbeatTask", &SessionsWebApi::HeartbeatSession, &NoValue, std::move(Owner),
        LockedParams<FHeartbeatSessionParams>(std::move(SessionId), std::move(Lock)), std::move(Completion));
}

TSharedPointer<FDestroySessionTask> MakeDestroySessionTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                           FWideString SessionId, FWideString Lock,
                                                           FDestroySessionTask::FCompletion&& Completion)
{
    return Make<FDestroySessionTask>(u"DestroySessionTask", &SessionsWebApi::DeleteSession, &NoValue, std::move(Owner),
                                     LockedParams<FDeleteSessionParams>(std::move(SessionId), std::move(Lock)),
                                     std::move(Completion));
}

TSharedPointer<FStartSessionTask> MakeStartSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                       FWideString Lock, FStartSessionTask::FCompletion&& Completion)
{
    return Make<FStartSessionTask>(u"StartSessionTask", &SessionsWebApi::StartSession, &NoValue, std::move(Owner),
                                   LockedParams<FStartSessionParams>(std::move(SessionId), std::move(Lock)),
                                   std::move(Completion));
}

TSharedPointer<FEndSessionTask> MakeEndSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                   FWideString Lock, FEndSessionTask::FCompletion&& Completion)
{
    return Make<FEndSessionTask>(u"EndSessionTask", &SessionsWebApi::StopSession, &NoValue, std::move(Owner),
                                 LockedParams<FStopSessionParams>(std::move(SessionId), std::move(Lock)),
                                 std::move(Completion));
}

TSharedPointer<FSessionPlayersTask> MakeSessionPlayersTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                           FWideString SessionId, FWideString Lock,
                                                           const THashSet<FWideString>& Players, bool bAdd,
                                                           FSessionPlayersTask::FCompletion&& Completion)
{
    FModifyPlayersParams Params = LockedParams<FModifyPlayersParams>(std::move(SessionId), std::move(Lock));
    Params.Body.AddPlayers = bAdd;
    for (const FWideString& Player : Players)
        Params.Body.Players.Add(Player);
    return Make<FSessionPlayersTask>(bAdd ? u"RegisterPlayersTask" : u"UnregisterPlayersTask",
                                     &SessionsWebApi::ModifyPlayers, &PlayersResult, std::move(Owner),
                                     std::move(Params), std::move(Completion));
}

TSharedPointer<FJoinSessionTask> MakeJoinSessionTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString SessionId,
                                                     FProductUserId JoiningUser,
                                                     FJoinSessionTask::FCompletion&& Completion)
{
    FJoinSessionParams Params;
    Params.SessionId = std::move(SessionId);
    Params.Puid = JoiningUser;
    return Make<FJoinSessionTask>(u"JoinSessionTask", &SessionsWebApi::JoinSession, &NoValue, std::move(Owner),
                                  std::move(Params), std::move(Completion));
}

TSharedPointer<FSessionSendInviteTask> MakeSessionSendInviteTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                                 FWideString SessionId,
                                                                 TOptionalValue<FWideString> Lock,
                                                                 FProductUserId LocalUser, FProductUserId TargetUser,
                                                                 FSessionSendInviteTask::FCompletion&& Completion)
{
    FInvitePlayerParams Params;
    Params.SessionId = std::move(SessionId);
    Params.Puid = TargetUser;
    Params.From = LocalUser;
    Params.Locks = std::move(Lock);
    return Make<FSessionSendInviteTask>(u"SessionSendInviteTask", &SessionsWebApi::InvitePlayer, &NoValue,
                                        std::move(Owner), std::move(Params), std::move(Completion));
}

TSharedPointer<FSessionRetrieveInviteTask>
MakeSessionRetrieveInviteTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser, FWideString InviteId,
                              FSessionRetrieveInviteTask::FCompletion&& Completion)
{
    FGetSessionViaInviteParams Params;
    Params.Puid = LocalUser;
    Params.InviteId = std::move(InviteId);
    return Make<FSessionRetrieveInviteTask>(u"SessionRetrieveInviteTask", &SessionsWebApi::GetSessionViaInvite,
                                            &CheckedSession<FSessionModel>, std::move(Owner), std::move(Params),
                                            std::move(Completion));
}

TSharedPointer<FSessionRetrieveAllInvitesTask>
MakeSessionRetrieveAllInvitesTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId LocalUser,
                                  FSessionRetrieveAllInvitesTask::FCompletion&& Completion)
{
    FGetAllInvitesParams Params;
    Params.Puid = LocalUser;
    return Make<FSessionRetrieveAllInvitesTask>(u"SessionRetrieveAllInvitesTask", &SessionsWebApi::GetAllInvites,
                                                &InviteRecords, std::move(Owner), std::move(Params),
                                                std::move(Completion));
}

TSharedPointer<FSessionRejectInviteTask> MakeSessionRejectInviteTask(TWeakPointer<FVaveRazidPlatform> Owner,
                                                                     FProductUserId LocalUser, FWideString SessionId,
                                                                     FSessionRejectInviteTask::FCompletion&& Completion)
{
    FDeclineInviteParams Params;
    Params.Puid = LocalUser;
    Params.SessionId = std::move(SessionId);
    return Make<FSessionRejectInviteTask>(u"SessionRejectInviteTask", &SessionsWebApi::DeclineInvite, &NoValue,
                                          std::move(Owner), std::move(Params), std::move(Completion));
}

TSharedPointer<FFindSessionsTask> MakeFindSessionsTask(TWeakPointer<FVaveRazidPlatform> Owner, FFilterRequestModel Body,
                                                       FFindSessionsTask::FTakingCompletion&& Completion)
{
    FFilterSessionsParams Params;
    Params.Body = std::move(Body);
    return Make<FFindSessionsTask>(u"FindSessionsTask", &SessionsWebApi::FilterSessions, &SessionsOfDeployment,
                                   std::move(Owner), std::move(Params), std::move(Completion));
}

TSharedPointer<FFindSessionByUserIdTask>
MakeFindSessionByUserIdTask(TWeakPointer<FVaveRazidPlatform> Owner, FProductUserId TargetUser,
                            FFindSessionByUserIdTask::FTakingCompletion&& Completion)
{
    FFilterByPlayerParams Params;
    Params.Puid = TargetUser;
    return Make<FFindSessionByUserIdTask>(u"FindSessionByUserIdTask", &SessionsWebApi::FilterByPlayer,
                                          &SessionsOfDeployment, std::move(Owner), std::move(Params),
                                          std::move(Completion));
}
} // namespace Vell::Tarnwick
