#include "Sdk/Services/Presence/PresenceClient.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Sdk/Services/Presence/PresenceModification.h"
#include "Sdk/Services/Presence/PresenceTasks.h"

#include <cstdio>

namespace Vell::Tarnwick
{
FPresenceClient::FPresenceClient() : FHttpCompomentCommon(u"PresenceClient")
{
    AddService(u"Presence", u"Presence");
}

bool FPresenceClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FPresenceClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    LoadPresenceConfig();
    if (!InPlatform)
        return true;
    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    if (const TSharedPointer<FNotificationRegistry> Registry = InPlatform->GetSharedLookupObject())
    {
        SessionUpdateHandle = Registry->AddHandler<FPresenceFeatureTypes::FUpdateSessionMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateSessionMessageType& Message)
            {
                if (const TSharedPointer<FPresenceClient> Self = Weak.Pin())
                    Self->HandleUpdateSessionMessage(Message);
            });
        LobbyUpdateHandle = Registry->AddHandler<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message)
            {
                if (const TSharedPointer<FPresenceClient> Self = Weak.Pin())
                    Self->HandleUpdateLobbyMessage(Message);
            });
    }
    ApplicationStatusHandle = InPlatform->AddApplicationStatusListener(
        [Weak](int32, int32 Current, double)
        {
            const TSharedPointer<FPresenceClient> Self = Weak.Pin();
            if (Self && Current == TAV_AS_Foreground)
                Self->ForcePresenceRefresh();
        });
    NetworkStatusHandle = InPlatform->AddNetworkStatusListener(
        [Weak](int32, int32 Current)
        {
            const TSharedPointer<FPresenceClient> Self = Weak.Pin();
            if (Self && Current == TAV_NS_Online)
                Self->ForcePresenceRefresh();
        });
    return true;
}

void FPresenceClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FPresenceClient::Shutdown");
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        if (const TSharedPointer<FNotificationRegistry> Registry = Pinned->GetSharedLookupObject())
        {
            Registry->Remove(SessionUpdateHandle);
            Registry->Remove(LobbyUpdateHandle);
        }
        Pinned->RemoveApplicationStatusListener(ApplicationStatusHandle);
        Pinned->RemoveNetworkStatusListener(NetworkStatusHandle);
    }
    // Waiting queries are dropped uncalled: the game is being released.
    Users.Empty();
    PresenceChangedListeners.Empty();
    QueryWaiters.Empty();
    ChangedPairs.Empty();
    JoinStateChangedPairs.Empty();
    JoinGameAcceptedListeners.Empty();
    Platform.Reset();
}

namespace
{
constexpr const char16_t* ComponentName = u"PresenceClient";
constexpr const char16_t* SetPresenceApi = u"TAV_Presence_SetPresence";

void Answer(const FPresenceCallback& Callback, TAV_EResult Code, FVellAccountId LocalUser)
{
    const TAV_Presence_SetPresenceCallbackInfo Info{Code, Callback.ClientData, LocalUser.Handle};
    Callback.Callback(&Info);
}

// The service's model of a record: status, rich text as activity, the data records and the platform's texts.
FPresenceUpdateModel MakeUpdateModel(const FVaveRazidPlatform& Platform, const FPresenceRecord& Record)
{
    FPresenceUpdateModel Update;
    ENamespacePresenceStatus Status = ENamespacePresenceStatus::Online;
    TryParseNamespacePresenceStatus(FWideString(PresenceStatusWireName(Record.Status)), Status);
    Update.Status = Status;
    FPresenceActivityModel Activity;
    Activity.Value = Record.RichText;
    Update.Activity = std::move(Activity);
    FPresenceStringMap Props = Record.Records;
    // The platform presence stays on this machine.
    Props.Remove(FWideString(PlatformPresenceKey));
    char Number[16];
    std::snprintf(Number, sizeof(Number), "%u", Platform.GetOnlinePlatformType(Platform.GetPrimaryPlatformTypeName()));
    const FWideString Platforms[][2] = {
        {u"TAV_Platform", Platform.GetPlatformName()},
        {u"TAV_IntegratedPlatform", Platform.GetPrimaryPlatformTypeText()},
        {u"TAV_OnlinePlatformType", WideFromUtf8(Number)},
        {u"TAV_ProductVersion", Platform.GetProductVersion()},
        {u"TAV_ProductName", Platform.GetProductName()},
    };
    for (const auto& Entry : Platforms)
    {
        Props.Remove(Entry[0]);
        Props.Emplace(Entry[0], Entry[1]);
    }
    for (const auto& [Key, Document] :
         {std::pair(u"TAV_Session", &Record.Session), std::pair(u"TAV_Lobby", &Record.Lobby)})
    {
        const FWideString Name(Key);
        Props.Remove(Name);
        Props.Emplace(Name, PlatformPresenceDocumentText(*Document));
    }
    Update.Props = std::move(Props);
    return Update;
}

bool SameJoinTarget(const FPlatformPresenceDocument& A, const FPlatformPresenceDocument& B)
{
    FPlatformPresenceDocument Left;
    Left.Id = A.Id;
    Left.Joinable = A.Joinable;
    FPlatformPresenceDocument Right;
    Right.Id = B.Id;
    Right.Joinable = B.Joinable;
    return PlatformPresenceDocumentsEqual(Left, Right);
}

// Whether what the social overlay's Join and Invite buttons use differs from the last record decided.
bool HasJoinStateChanged(const FPresenceRecord& Record, const FPresenceRecord* Own)
{
    const FWideString Key(PresenceJoinInfoKey);
    const FWideString* Join = Record.Records.Find(Key);
    if (!Own)
        return Join || Record.Session.Id.IsSet() || Record.Session.Joinable.IsSet() || Record.Lobby.Id.IsSet() ||
               Record.Lobby.Joinable.IsSet();
    const FWideString* OwnJoin = Own->Records.Find(Key);
    const bool bSameJoin = (!Join && !OwnJoin) || (Join && OwnJoin && Join->EqualsIgnoreCase(*OwnJoin));
    return !bSameJoin || !SameJoinTarget(Record.Session, Own->Session) || !SameJoinTarget(Record.Lobby, Own->Lobby);
}
} // namespace

void FPresenceClient::LoadPresenceConfig()
{
    PresenceQueryTimeoutSeconds = 60.0;
    VellConnectNotificationWaitTime = 5.0;
    PresenceAutoUpdateInSeconds = 60.0;
    double Value = 0.0;
    if (!GConfig)
        return;
    if (GConfig->GetDouble(ComponentName, u"PresenceQueryTimeoutSeconds", Value))
        PresenceQueryTimeoutSeconds = Value;
    if (GConfig->GetDouble(ComponentName, u"VellConnectNotificationWaitTime", Value))
        VellConnectNotificationWaitTime = Value;
    GConfig->GetBool(ComponentName, u"bSetOfflineOnLogoutEnabled", bSetOfflineOnLogoutEnabled, GDefaultConfigFile);
    GConfig->GetBool(ComponentName, u"bSetOfflineOnShutdownEnabled", bSetOfflineOnShutdownEnabled, GDefaultConfigFile);
    if (GConfig->GetDouble(ComponentName, u"PresenceAutoUpdateInSeconds", Value))
        PresenceAutoUpdateInSeconds = Value;
}

void FPresenceClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FPresenceClient::PreShutdown");
    if (!bSetOfflineOnShutdownEnabled)
        return;
    TArray<FVellAccountId> Online;
    for (const auto& Pair : Users)
    {
        const FPresenceRecord* Own = Pair.Value.Cache.Find(Pair.Key);
        if (Own && Own->Status != TAV_PS_Offline)
            Online.Add(FVellAccountId{Pair.Key});
    }
    for (const FVellAccountId LocalUser : Online)
        SetOfflinePrivate(LocalUser, [](TAV_EResult) {});
}

void FPresenceClient::SetOfflinePrivate(FVellAccountId LocalUser, FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const TOptionalValue<FWideString> ConnectionId = Pinned->GetAccountConnectionId(LocalUser);
    if (!ConnectionId.IsSet())
    {
        TAV_LOG(LogTAVPresence, Warning,
                u"Can't set presence to offline, No connection to VellConnect. LocalUserId=[%s]",
                *LocalUser.ToRedactedString());
        Pinned->EnqueueCallback([Completion = std::move(Completion)]() { Completion(TAV_NoConnection); });
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
        return;
    TAV_LOG(LogTAVPresence, Verbose, u"Setting presence to offline. LocalUserId=[%s]", *LocalUser.ToRedactedString());
    CreateAndQueueTask<FPresenceWriteTask>(
        [Manager](const TSharedPointer<FPresenceWriteTask>& Task) { Manager->AddUserAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), LocalUser, ConnectionId.GetValue(),
        TOptionalValue<FPresenceUpdateModel>(),
        [LocalUser, Completion = std::move(Completion)](const TWebResult<FPresenceModel>* Result)
        {
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            if (Code == TAV_OperationWillRetry)
                return;
            TAV_LOG(LogTAVPresence, Verbose, u"Setting presence to offline complete, LocalUserId=[%s], Result=%s",
                    *LocalUser.ToRedactedString(), *ResultCodeToWideString(Code));
            Completion(Code);
        });
}

void FPresenceClient::SetOfflineOnLogoutPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion)
{
    if (!bSetOfflineOnLogoutEnabled)
    {
        Completion(TAV_Success);
        return;
    }
    SetOfflinePrivate(LocalUser,
                      [bAnswered = false, Completion = std::move(Completion)](TAV_EResult Code) mutable
                      {
                          if (!bAnswered)
                          {
                              bAnswered = true;
                              Completion(Code);
                          }
                      });
}

void FPresenceClient::ForcePresenceRefresh()
{
    for (auto& Pair : Users)
    {
        Pair.Value.bRefreshRequested = true;
        Pair.Value.SecondsSinceUpdate = PresenceAutoUpdateInSeconds;
    }
}

void FPresenceClient::HandleLoginStatusChanged(FVellAccountId LocalUser, int32, int32 Current)
{
    if (Current == TAV_LS_LoggedIn)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (Pinned && Pinned->HasAccountPermission(LocalUser, 4))
        {
            FPresenceUserState& State = Users.FindOrInsert(LocalUser.Handle);
            // A second login replaces the handlers, so no message is handled twice.
            RemovePushHandlers(State);
            RegisterPushHandlers(LocalUser, State);
        }
        return;
    }
    if (Current != TAV_LS_NotLoggedIn)
        return;
    FPresenceUserState* State = Users.Find(LocalUser.Handle);
    if (!State)
        return;
    State->Cache.Empty();
    // Sanitizer answers still on their way belong to the ended login.
    for (auto& Sequence : State->ReceivedSequence)
        ++Sequence.Value;
    RemovePushHandlers(*State);
    // A later login must not answer queries from this connection's time.
    State->ConnectedTime.Reset();
    // Nothing is left waiting for a user who is gone.
    TArray<FPresenceCallback> Waiting = std::move(State->PendingCallbacks);
    State->PendingCallbacks.Empty();
    State->bHasPending = false;
    State->Pending = FPresenceRecord();
    for (const FPresenceCallback& Callback : Waiting)
    {
        RecordUsageResult(Platform, ComponentName, SetPresenceApi, TAV_Canceled);
        Answer(Callback, TAV_Canceled, LocalUser);
    }
}

FPresenceRecord& FPresenceClient::GetOrCreatePendingPresence(FVellAccountId LocalUser)
{
    FPresenceUserState& State = Users.FindOrInsert(LocalUser.Handle);
    if (State.bHasPending)
        return State.Pending;
    if (const FPresenceRecord* Own = State.Cache.Find(LocalUser.Handle))
    {
        State.Pending = *Own;
    }
    else
    {
        State.Pending = FPresenceRecord();
        State.Pending.Status = TAV_PS_Online;
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            State.Pending.ProductId = Pinned->GetProductId();
            State.Pending.ProductName = Pinned->GetProductName();
            State.Pending.ProductVersion = Pinned->GetProductVersion();
            State.Pending.Platform = Pinned->GetPlatformName();
            State.Pending.IntegratedPlatform = Pinned->GetPrimaryPlatformTypeText();
            State.Pending.OnlinePlatformType = Pinned->GetOnlinePlatformType(Pinned->GetPrimaryPlatformTypeName());
        }
    }
    State.PendingCallbacks.Empty();
    State.bHasPending = true;
    return State.Pending;
}

void FPresenceClient::RegisterPushHandlers(FVellAccountId LocalUser, FPresenceUserState& State)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FVellConnectMessagingClient> Push =
        Pinned ? Pinned->GetComponent<FVellConnectMessagingClient>() : nullptr;
    if (!Push)
        return;
    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    State.ConnectedHandler =
        Push->AddMessageHandler(LocalUser, u"core.connect.v1.connected",
                                FVellConnectMessagingClient::FHandler::CreateLambda(
                                    [Weak](const FVellConnectInboundMessage& Message)
                                    {
                                        if (const TSharedPointer<FPresenceClient> Self = Weak.Pin())
                                            Self->HandleConnectedMessage(Message);
                                    }));
    State.UpdateHandler = Push->AddMessageHandler(LocalUser, u"presence.v1.UPDATE",
                                                  FVellConnectMessagingClient::FHandler::CreateLambda(
                                                      [Weak](const FVellConnectInboundMessage& Message)
                                                      {
                                                          if (const TSharedPointer<FPresenceClient> Self = Weak.Pin())
                                                              Self->HandlePresenceMessage(Message);
                                                      }));
}

void FPresenceClient::RemovePushHandlers(FPresenceUserState& State)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FVellConnectMessagingClient> Push =
        Pinned ? Pinned->GetComponent<FVellConnectMessagingClient>() : nullptr;
    for (uint64* Handle : {&State.UpdateHandler, &State.ConnectedHandler})
    {
        if (Push && *Handle != 0)
            Push->RemoveMessageHandler(*Handle);
        *Handle = 0;
    }
}

const FPresenceRecord* FPresenceClient::GetCachedPresencePrivate(FVellAccountId LocalUser, FVellAccountId Target) const
{
    if (!LocalUser.IsValid() || !Target.IsValid())
        return nullptr;
    const FPresenceUserState* State = Users.Find(LocalUser.Handle);
    return State ? State->Cache.Find(Target.Handle) : nullptr;
}

bool FPresenceClient::GetOwnPresencePrivate(FVellAccountId LocalUser, TOptionalValue<FPresenceRecord>& Out) const
{
    const FPresenceUserState* State = Users.Find(LocalUser.Handle);
    if (!State)
        return false;
    if (State->bHasPending)
    {
        Out = State->Pending;
        return true;
    }
    if (const FPresenceRecord* Own = State->Cache.Find(LocalUser.Handle))
    {
        Out = *Own;
        return true;
    }
    return false;
}

void FPresenceClient::SetPresence(const TAV_Presence_SetPresenceOptions* Options, void* ClientData,
                                  TGameFunction<TAV_Presence_SetPresenceCompleteCallback> Callback)
{
    const FVellAccountId LocalUser{Options->LocalUserId};
    const FPresenceCallback Waiting{ClientData, Callback};
    TComponentCall<TAV_Presence_SetPresenceCallbackInfo> Call(Platform, ComponentName, SetPresenceApi, ClientData,
                                                              Callback, decltype(Call)::EAnswer::AtOnce);
    Call.Info.LocalUserId = LocalUser.Handle;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPresence) ||
        !Call.Check(CheckLocalUserAuth(Pinned, LocalUser)))
        return;
    if (!Pinned->HasAccountPermission(LocalUser, 4))
        return Call.Refuse(TAV_MissingPermissions);
    // A released or foreign handle is answered as a null one.
    const FPresenceModification* Held = ObjectHandleTarget<FPresenceModification>(Options->PresenceModificationHandle);
    if (!Held)
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter TAV_Presence_SetPresenceOptions.PresenceModificationHandle reason: cannot be "
                u"null or invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FPresenceModification& Modification = *Held;
    if (!Modification.HasChanges())
        return Call.Refuse(TAV_NoChange);
    FPresenceRecord& Pending = GetOrCreatePendingPresence(LocalUser);
    if (const TAV_EResult Code = Modification.ApplyTo(Pending))
        return Call.Refuse(Code);
    Users.Find(LocalUser.Handle)->PendingCallbacks.Add(Waiting);
}

uint64 FPresenceClient::AddNotifyOnPresenceChanged(const TAV_Presence_AddNotifyOnPresenceChangedOptions* Options,
                                                   void* ClientData,
                                                   TGameFunction<TAV_Presence_OnPresenceChangedCallback> Notification)
{
    if (!TUsageCall<>(Platform, ComponentName, u"TAV_Presence_AddNotifyOnPresenceChanged")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVPresence, EUsageOutcome::NotRecorded))
        return 0;
    const uint64 Id = DrawNotificationId();
    PresenceChangedListeners.Add({Id, ClientData, Notification});
    return Id;
}

void FPresenceClient::RemoveNotifyOnPresenceChanged(uint64 NotificationId)
{
    PresenceChangedListeners.RemoveAll([NotificationId](const FChangedListener& Listener)
                                       { return Listener.Id == NotificationId; });
}

void FPresenceClient::AddPair(TArray<FPresencePair>& Pairs, FVellAccountId Local, FVellAccountId Target)
{
    const FPresencePair Pair{Local, Target};
    if (Pairs.Find(Pair) == IndexNone)
        Pairs.Add(Pair);
}

void FPresenceClient::BroadcastChanged(const FPresencePair& Pair) const
{
    FNotificationRegistry::BroadcastFromWeakOwner<FPresenceFeatureTypes::FPresenceChangedMessageType>(
        Platform, FPresenceFeatureTypes::FPresenceChangedMessageType{Pair.Local, Pair.Target});
}

void FPresenceClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FPresenceClient::Tick");
    if (ChangedPairs.Num() > 0)
    {
        // Listeners may add or remove listeners and change presence while being called.
        const TArray<FPresencePair> Pairs = std::move(ChangedPairs);
        ChangedPairs.Empty();
        for (const FPresencePair& Pair : Pairs)
        {
            BroadcastChanged(Pair);
            const TArray<FChangedListener> Listeners = PresenceChangedListeners;
            for (const FChangedListener& Listener : Listeners)
            {
                const TAV_Presence_PresenceChangedCallbackInfo Info{Listener.ClientData, Pair.Local.Handle,
                                                                    Pair.Target.Handle};
                Listener.Notification(&Info);
            }
        }
    }
    if (JoinStateChangedPairs.Num() > 0)
    {
        const TArray<FPresencePair> Pairs = std::move(JoinStateChangedPairs);
        JoinStateChangedPairs.Empty();
        for (const FPresencePair& Pair : Pairs)
            BroadcastChanged(Pair);
    }
    // The game is called only after the pass: its callbacks may change the users being walked.
    TArray<FFinishedCalls> Finished;
    for (auto& Pair : Users)
    {
        TArray<FPresenceCallback> Done;
        DispatchUser(FVellAccountId{Pair.Key}, Pair.Value, DeltaSeconds, Done);
        if (Done.Num() > 0)
            Finished.Add({FVellAccountId{Pair.Key}, std::move(Done)});
    }
    for (const auto& Entry : Finished)
    {
        for (const FPresenceCallback& Callback : Entry.Callbacks)
        {
            RecordUsageOutcome(Platform, ComponentName, SetPresenceApi, EUsageOutcome::Success);
            Answer(Callback, TAV_Success, Entry.LocalUser);
        }
    }
    if (QueryWaiters.Num() > 0)
        ServeQueryWaiters();
}

void FPresenceClient::DispatchUser(FVellAccountId LocalUser, FPresenceUserState& State, float DeltaSeconds,
                                   TArray<FPresenceCallback>& Finished)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    TOptionalValue<FWideString> ConnectionId;
    if (Pinned)
        ConnectionId = Pinned->GetAccountConnectionId(LocalUser);
    if (!ConnectionId.IsSet())
        return;
    State.SecondsSinceUpdate += DeltaSeconds;
    const FPresenceRecord* Own = State.Cache.Find(LocalUser.Handle);
    if (!State.bHasPending)
    {
        State.bAutoUpdateForced = false;
        if (State.SecondsSinceUpdate < PresenceAutoUpdateInSeconds || !Own)
            return;
        TAV_LOG(LogTAVPresence, Verbose, u"Forcing Presence auto-update.");
        State.Pending = *Own;
        State.PendingCallbacks.Empty();
        State.bHasPending = true;
        State.bAutoUpdateForced = true;
    }
    if (!CheckRateLimit(u"SetPresence", false) || !CheckRateLimit(u"SetPresence", true))
        return;
    FPresenceRecord Record = std::move(State.Pending);
    State.Pending = FPresenceRecord();
    TArray<FPresenceCallback> Callbacks = std::move(State.PendingCallbacks);
    State.PendingCallbacks.Empty();
    State.bHasPending = false;

    const bool bJoinStateChanged = HasJoinStateChanged(Record, Own);
    if (bJoinStateChanged)
    {
        const bool bJoinInfo = Record.Records.Find(FWideString(PresenceJoinInfoKey)) != nullptr;
        if (bJoinInfo && (Record.Session.Id.IsSet() || Record.Lobby.Id.IsSet()))
        {
            TAV_LOG(LogTAVPresence, Error,
                    u"Using `TAV_PresenceModification_SetJoinInfo` and any session or lobby connected with "
                    u"`bPresenceEnabled` property set to TAV_TRUE is ambiguous. The Social Overlay Join button will "
                    u"only work using the `JoinInfo` value. The Social Overlay Invite button will not be accessible. "
                    u"LocalUserId=[%s]",
                    *LocalUser.ToRedactedString());
        }
        if (Record.Session.Id.IsSet() && Record.Lobby.Id.IsSet())
        {
            TAV_LOG(LogTAVPresence, Error,
                    u"Using `bPresenceEnabled` property set to TAV_TRUE for both a session and a lobby is ambiguous. "
                    u"The Social Overlay Join and Invite button will only use the Lobbies service. LocalUserId=[%s]",
                    *LocalUser.ToRedactedString());
        }
    }

    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    const auto Send = [&](TOptionalValue<FPresenceUpdateModel>&& Update)
    {
        FTaskManager* Manager = Pinned->GetTaskManager();
        if (!Manager)
            return;
        CreateAndQueueTask<FPresenceWriteTask>(
            [Manager](const TSharedPointer<FPresenceWriteTask>& Task) { Manager->AddUserAuthTask(Task); },
            TWeakPointer<FVaveRazidPlatform>(Pinned), LocalUser, ConnectionId.GetValue(), std::move(Update),
            [Weak, LocalUser, Callbacks, bJoinStateChanged](const TWebResult<FPresenceModel>* Result)
            {
                const TSharedPointer<FPresenceClient> Self = Weak.Pin();
                if (!Self || Result->GetResultCode() == TAV_OperationWillRetry)
                    return;
                Self->CompleteRequest(LocalUser, Callbacks, Result->IsValue() ? TAV_Success : Result->GetResultCode(),
                                      bJoinStateChanged);
            });
    };
    if (Record.Status != TAV_PS_Offline)
    {
        if (Own && PresenceRecordsEqual(Record, *Own) && !State.bAutoUpdateForced && !State.bRefreshRequested)
        {
            TAV_LOG(LogTAVPresence, Log,
                    u"Skipping updating Presence to %s. Requested Presence is the same as the current one.",
                    PresenceStatusName(Record.Status));
            Finished.Append(std::move(Callbacks));
        }
        else
        {
            TAV_LOG(LogTAVPresence, Log, u"Updating Presence to %s. LocalUserId=[%s] RichText=[%s]",
                    PresenceStatusName(Record.Status), *LocalUser.ToRedactedString(), *Record.RichText);
            Send(MakeUpdateModel(*Pinned, Record));
            State.SecondsSinceUpdate = 0.0;
            State.bRefreshRequested = false;
        }
    }
    else if (Own && Own->Status != TAV_PS_Offline)
    {
        TAV_LOG(LogTAVPresence, Log, u"Setting Presence to Offline. LocalUserId=[%s]", *LocalUser.ToRedactedString());
        Send(TOptionalValue<FPresenceUpdateModel>());
    }
    else
    {
        TAV_LOG(LogTAVPresence, Log, u"Attempted to set Presence to Offline, but was already offline. LocalUserId=[%s]",
                *LocalUser.ToRedactedString());
        Finished.Append(std::move(Callbacks));
    }
    State.Cache.Emplace(LocalUser.Handle, std::move(Record));
}

void FPresenceClient::CompleteRequest(FVellAccountId LocalUser, const TArray<FPresenceCallback>& Callbacks,
                                      TAV_EResult Code, bool bJoinStateChanged)
{
    if (Code == TAV_Success)
    {
        AddChangedPair(LocalUser, LocalUser);
        const FPresenceUserState* State = Users.Find(LocalUser.Handle);
        if (bJoinStateChanged && State)
        {
            for (const auto& Cached : State->Cache)
                AddPair(JoinStateChangedPairs, LocalUser, FVellAccountId{Cached.Key});
        }
    }
    else if (FPresenceUserState* State = Users.Find(LocalUser.Handle))
    {
        // The own record shows what was decided, not what the service has: an identical retry must be sent.
        State->bRefreshRequested = true;
    }
    for (const FPresenceCallback& Callback : Callbacks)
    {
        RecordUsageResult(Platform, ComponentName, SetPresenceApi, Code);
        Answer(Callback, Code, LocalUser);
    }
}

TAV_EResult FPresenceClient::CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                                        TAV_HPresenceModification* OutHandle)
{
    if (!TUsageCall<>(Platform, ComponentName, u"TAV_Presence_CreatePresenceModification")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVPresence, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FVellAccountId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), LocalUser))
        return Code;
    const TSharedPointer<FPresenceModification> Modification = MakeShared<FPresenceModification>(Platform, LocalUser);
    *OutHandle = reinterpret_cast<TAV_HPresenceModification>(MakeObjectHandle<FPresenceModification>(Modification));
    return TAV_Success;
}
} // namespace Vell::Tarnwick
