/// \file Creating, updating, destroying, joining, starting and ending named sessions: the checks of each call in
/// order, the permission and rate gates, the backend request (or the local completion of a session without a lock),
/// what the answer does to the table, and the usage and game callback.
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* CreateModificationApi = u"TAV_Sessions_CreateSessionModification";
constexpr const char16_t* UpdateModificationApi = u"TAV_Sessions_UpdateSessionModification";
constexpr const char16_t* UpdateApi = u"TAV_Sessions_UpdateSession";
constexpr const char16_t* CreateApi = u"TAV_Sessions_CreateSession";
constexpr const char16_t* DestroyApi = u"TAV_Sessions_DestroySession";
constexpr const char16_t* JoinApi = u"TAV_Sessions_JoinSession";
constexpr const char16_t* StartApi = u"TAV_Sessions_StartSession";
constexpr const char16_t* EndApi = u"TAV_Sessions_EndSession";
constexpr const char16_t* CopyHandleApi = u"TAV_Sessions_CopyActiveSessionHandle";
constexpr const char16_t* CreateSearchApi = u"TAV_Sessions_CreateSessionSearch";
constexpr const char16_t* CopyForPresenceApi = u"TAV_Sessions_CopySessionHandleForPresence";
constexpr const char16_t* IsUserInSessionApi = u"TAV_Sessions_IsUserInSession";
constexpr const char16_t* DumpStateApi = u"TAV_Sessions_DumpSessionState";
constexpr int32 PresenceScope = 4;
constexpr int32 ActionJoin = 0;
constexpr int32 ActionLeave = 1;

FWideString FromUtf8(const char* Text)
{
    const TUtf8ToWideBuffer Wide(Text);
    return Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
}

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}

// Answers that are not the permission utility's final word.
bool IsNotFinalPermission(TAV_EResult Result)
{
    return Result == TAV_OperationWillRetry || Result == TAV_Auth_PinGrantCode || Result == TAV_Auth_MFARequired;
}

FSessionModification* ModificationOfHandle(TAV_HSessionModification Handle)
{
    return Handle ? ObjectHandleTarget<FSessionModification>(Handle) : nullptr;
}

// An update's answer names the session and its id ("" when there is none), kept until the game's callback ran.
void PostUpdateAnswer(const FSessionsClient::FUpdateCall& Call, TAV_EResult Code, const FWideString& Name,
                      const FWideString& SessionId)
{
    FAnswerStore Store;
    TAV_Sessions_UpdateSessionCallbackInfo Answer{};
    Answer.SessionName = Store.Text(Name);
    Answer.SessionId = Store.Text(SessionId);
    Call.Post(Code, Answer, std::move(Store));
}

// The call's frame with the answer's texts "" until a session is known.
FSessionsClient::FUpdateCall MakeUpdateCall(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName,
                                            void* ClientData,
                                            TGameFunction<TAV_Sessions_OnUpdateSessionCallback> Callback)
{
    FSessionsClient::FUpdateCall Call(Platform, SessionsUsageComponent, ApiName, ClientData, Callback);
    Call.Info.SessionName = "";
    Call.Info.SessionId = "";
    return Call;
}
} // namespace

// ---- Modifications --------------------------------------------------------------------------------------------------

TAV_EResult FSessionsClient::CreateSessionModification(const TAV_Sessions_CreateSessionModificationOptions* Options,
                                                       TAV_HSessionModification* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CreateModificationApi);
    auto Refuse = [&](TAV_EResult Result)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        if (OutHandle)
            *OutHandle = nullptr;
        return Result;
    };
    if (OutHandle == nullptr)
        return Refuse(TAV_InvalidParameters);
    *OutHandle = nullptr;
    const int32 Version = Options->ApiVersion;
    if (!Call.CheckVersion(Version, 1, 5, LogTAVSessions))
        return TAV_IncompatibleVersion;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return TAV_UnexpectedError;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Pinned->IsServer())
    {
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUser); Code != TAV_Success)
            return Refuse(Code);
    }
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.SessionName "
                u"reason: cannot be null or empty");
        return Refuse(TAV_InvalidParameters);
    }
    if (IsEmptyText(Options->BucketId))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.BucketId "
                u"reason: cannot be null or empty");
        return Refuse(TAV_InvalidParameters);
    }
    if (Options->MaxPlayers == 0)
    {
        TAV_LOG(LogTAVSessions, Error, u"Too few MaxPlayers (0) specified");
        return Refuse(TAV_InvalidParameters);
    }
    const bool bPresence = Version >= 2 && Options->bPresenceEnabled != 0;
    if (bPresence)
    {
        if (!LocalUser.IsValid())
        {
            TAV_LOG(LogTAVSessions, Error, u"bPresenceEnabled requires a valid local user.");
            return Refuse(TAV_InvalidUser);
        }
        if (FindPresenceSession(LocalUser))
        {
            TAV_LOG(LogTAVSessions, Error, u"Only one session can be presence enabled for the local user.");
            return Refuse(TAV_Sessions_PresenceSessionExists);
        }
        if (!Pinned->HasAccountScope(LocalUser, PresenceScope))
            TAV_LOG(LogTAVSessions, Warning,
                    u"Session will be created, but user lacks permission to advertise presence.");
    }
    TArray<uint32> PlatformIds;
    if (Version >= 5)
    {
        if (Options->AllowedPlatformIdsCount > 0 && Options->AllowedPlatformIds == nullptr)
        {
            TAV_LOG(
                LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.AllowedPlatformIds reason: cannot "
                u"be null or empty when count is greater than 0");
            TAV_LOG(LogTAVSessions, Error,
                    u"If AllowedPlatformIdsCount is greater than 0, the AllowedPlatforms field cannot be null.");
            return Refuse(TAV_InvalidParameters);
        }
        if (Options->AllowedPlatformIdsCount == 0 && Options->AllowedPlatformIds != nullptr)
        {
            TAV_LOG(
                LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.AllowedPlatformIds reason: cannot "
                u"be non null empty when count is 0");
            return Refuse(TAV_InvalidParameters);
        }
        if (Options->AllowedPlatformIdsCount > TavInputBounds::MaxAllowedPlatformIds)
        {
            TAV_LOG(LogTAVSessions, Error,
                    u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.AllowedPlatformIdsCount reason: "
                    u"can't be more than %u",
                    TavInputBounds::MaxAllowedPlatformIds);
            return Refuse(TAV_InvalidParameters);
        }
        for (uint32 Index = 0; Index < Options->AllowedPlatformIdsCount; ++Index)
            PlatformIds.Add(Options->AllowedPlatformIds[Index]);
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    if (!bPresence)
        TAV_LOG(LogTAVSessions, Log, u"The Social Overlay will not know about this session (%s).", *Name);
    if (FindNamedSession(Name))
        return Refuse(TAV_Sessions_SessionAlreadyExists);
    const TSharedPointer<FSessionModification> Modification =
        MakeSessionModification(Name, TWeakPointer<FActiveSession>(), SessionModification_Create);
    TAV_EResult Code = TAV_Success;
    if (LocalUser.IsValid())
        Code = Modification->SetLocalUserId(LocalUser);
    if (Code == TAV_Success)
        Code = Modification->SetBucketId(FromUtf8(Options->BucketId));
    if (Code == TAV_Success)
        Code = Modification->SetMaxPlayers(Options->MaxPlayers);
    if (Code == TAV_Success)
        Code = Modification->SetPresenceEnabled(bPresence);
    if (Code == TAV_Success && Version >= 3 && !IsEmptyText(Options->SessionId))
        Code = Modification->SetSessionIdOverride(FromUtf8(Options->SessionId));
    if (Code == TAV_Success)
        Code = Modification->SetSanctionsEnabled(Version >= 4 && Options->bSanctionsEnabled != 0);
    if (Code == TAV_Success)
        Code = Modification->SetAllowedPlatformIds(PlatformIds);
    if (Code != TAV_Success)
        return Refuse(Code);
    *OutHandle = reinterpret_cast<TAV_HSessionModification>(MakeObjectHandle<FSessionModification>(Modification));
    return TAV_Success;
}

TAV_EResult FSessionsClient::UpdateSessionModification(const TAV_Sessions_UpdateSessionModificationOptions* Options,
                                                       TAV_HSessionModification* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, UpdateModificationApi);
    if (OutHandle == nullptr)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    *OutHandle = nullptr;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_UpdateSessionModificationOptions.SessionName "
                u"reason: cannot be null or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = reinterpret_cast<TAV_HSessionModification>(
        MakeObjectHandle<FSessionModification>(MakeSessionModification(Name, Session, SessionModification_Update)));
    return TAV_Success;
}

// ---- Update and create ----------------------------------------------------------------------------------------------

void FSessionsClient::UpdateSession(const TAV_Sessions_UpdateSessionOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Sessions_OnUpdateSessionCallback> Callback)
{
    const FUpdateCall Call = MakeUpdateCall(Platform, UpdateApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    FSessionModification* Held = ModificationOfHandle(Options->SessionModificationHandle);
    if (Held == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_UpdateSessionOptions.SessionModificationHandle "
                u"reason: cannot be null or invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    // The handle holds its modification, and an interface handle dies before its platform.
    const TSharedPointer<FSessionModification> Modification = Held->GetWeakSelf().Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Modification && Pinned))
        return Call.Refuse(TAV_UnexpectedError);
    if (Pinned->IsServer())
        return ContinueUpdateSession(Modification, Call);
    const FProductUserId LocalUser = Modification->GetLocalUserId();
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
        return;
    QueryUserPermission(
        LocalUser, true,
        TCallable<void(TAV_EResult)>(
            [Weak = GetWeakSelf(), Modification, Call](TAV_EResult Result)
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self || IsNotFinalPermission(Result))
                    return;
                if (Result == TAV_Success)
                    return Self->ContinueUpdateSession(Modification, Call);
                const FWideString& Name = Modification->GetSessionName();
                if (Modification->GetMode() & SessionModification_Create)
                {
                    TAV_LOG(LogTAVSessions, Error, u"Cannot create Session, user permissions do not allow it.");
                    return PostUpdateAnswer(Call, Result, Name, FWideString());
                }
                TAV_LOG(LogTAVSessions, Error, u"Cannot update Session, user permissions do not allow it.");
                const TSharedPointer<FActiveSession> Existing = Self->FindNamedSession(Name);
                PostUpdateAnswer(Call, Result, Name, Existing ? Existing->GetSessionId() : FWideString());
            }));
}

void FSessionsClient::ContinueUpdateSession(const TSharedPointer<FSessionModification>& Modification,
                                            const FUpdateCall& Call)
{
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"UpdateSession"), 1))
    {
        Call.Record(EUsageOutcome::Throttled);
        return PostUpdateAnswer(Call, TAV_TooManyRequests, Modification->GetSessionName(), FWideString());
    }
    if (Modification->GetMode() & SessionModification_Create)
        RunCreate(Modification, MakeUpdateCall(Platform, CreateApi, Call.GetClientData(), Call.GetCallback()));
    else
        RunUpdate(Modification, Call);
}

void FSessionsClient::RunCreate(const TSharedPointer<FSessionModification>& Modification, const FUpdateCall& Call)
{
    const FWideString Name = Modification->GetSessionName();
    auto Refuse = [&](TAV_EResult Result, const FWideString& SessionId)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        PostUpdateAnswer(Call, Result, Name, SessionId);
    };
    const FProductUserId LocalUser = Modification->GetLocalUserId();
    const bool bPresence = Modification->IsPresenceEnabled();
    if (bPresence)
    {
        if (!LocalUser.IsValid())
        {
            TAV_LOG(LogTAVSessions, Error, u"bPresenceEnabled requires a valid local user.");
            return Refuse(TAV_InvalidUser, FWideString());
        }
        if (FindPresenceSession(LocalUser))
        {
            TAV_LOG(LogTAVSessions, Error, u"Only one session can be presence enabled for the local user.");
            return Refuse(TAV_Sessions_PresenceSessionExists, FWideString());
        }
    }
    if (const TSharedPointer<FActiveSession> Existing = FindNamedSession(Name))
        return Refuse(TAV_Sessions_SessionAlreadyExists, Existing->GetSessionId());
    const TSharedPointer<FActiveSession> Session = AddNamedSession(Name);
    if (const TAV_EResult Applied = Modification->ApplyTo(*Session); Applied != TAV_Success)
    {
        RemoveNamedSession(Name);
        return Refuse(Applied, FWideString());
    }
    Session->State = SessionState_Creating;
    ++Session->Backend.PendingRequestCount;
    if (bPresence)
        Session->PresenceUsers.Add(LocalUser.Handle);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    auto Task = MakeCreateSessionTask(
        Platform, *Session, Modification->GetSessionIdOverride(),
        FCreateSessionTask::FCompletion(
            [Weak = GetWeakSelf(), Made = Session, Call, Name](const FCreateSessionTask::FResult* Result)
            {
                if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                    Self->FinishCreate(Made, Call, Name, static_cast<TAV_EResult>(Result->GetResultCode()),
                                       Result->IsValue() ? &Result->GetValue() : nullptr);
            }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

void FSessionsClient::FinishCreate(const TSharedPointer<FActiveSession>& Made, const FUpdateCall& Call,
                                   const FWideString& Name, TAV_EResult Code, const FSessionResponseModel* Answer)
{
    const TSharedPointer<FActiveSession> Session = FindSameSession(Name, Made.Get());
    const TOptionalValue<FWideString>* Lock =
        Answer && Answer->PrivateData.IsSet() ? &Answer->PrivateData.GetValue().Lock : nullptr;
    if (!Session)
    {
        // Destroyed while its creation was out: the backend session made for it would be left orphaned.
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (Code == TAV_Success && Answer && Lock && Lock->IsSet() && Pinned)
            LaunchSessionTask(*Pinned, *Made,
                              MakeDestroySessionTask(Platform, Answer->PublicData.Id, Lock->GetValue(),
                                                     FDestroySessionTask::FCompletion()));
        return;
    }
    if (Code == TAV_Success && Answer)
    {
        FHeartbeatSchedule& Backend = Session->Backend;
        --Backend.PendingRequestCount;
        Backend.Restart(true, 0.0);
        Backend.NumConsecutiveConnectionFailures = 0;
        Session->State = Answer->PublicData.Started ? SessionState_InProgress : SessionState_Pending;
        if (Lock && Lock->IsSet())
            Session->SessionLock = Lock->GetValue();
        ApplyBackendSessionToDetails(Answer->PublicData, Session->Details);
        CheckBackendSessionConsistency(Answer->PublicData, *Session);
        if (Session->PresenceUsers.Num() == 0 && Session->GetSettings().bInvitesAllowed)
            TAV_LOG(LogTAVSessions, Warning,
                    u"Invites Allowed was enabled on a session which is not the presence session.  Only the presence "
                    u"session will advertise that invites are allowed.");
        Session->BroadcastPresenceSession(Platform.Pin(), false);
        Session->BroadcastSessionChanged(1);
    }
    else if (Code == TAV_Success)
    {
        Code = TAV_UnexpectedError;
        RemoveNamedSession(Name);
    }
    else if (Code != TAV_OperationWillRetry)
    {
        RemoveNamedSession(Name);
    }
    Call.RecordResult(Code);
    PostUpdateAnswer(Call, Code, Name, Session->GetSessionId());
}

void FSessionsClient::RunUpdate(const TSharedPointer<FSessionModification>& Modification, const FUpdateCall& Call)
{
    const FWideString Name = Modification->GetSessionName();
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return PostUpdateAnswer(Call, TAV_NotFound, Name, FWideString());
    }
    const uint32 Remembered = Session->GetSettings().NumPublicConnections;
    if (const TAV_EResult Applied = Modification->ApplyTo(*Session); Applied != TAV_Success)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return PostUpdateAnswer(Call, Applied, Name, FWideString());
    }
    SendSessionUpdate(Session, FUpdateCompletion(
                                   [Weak = GetWeakSelf(), Made = Session, Call,
                                    Remembered](const FWideString& Name, const FWideString& Id, TAV_EResult Result)
                                   {
                                       const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                       if (!Self)
                                           return;
                                       const TSharedPointer<FActiveSession> Found =
                                           Self->FindSameSession(Name, Made.Get());
                                       if (Found && Found->PresenceUsers.Num() > 0 &&
                                           Found->GetSettings().NumPublicConnections != Remembered)
                                           Found->BroadcastSessionChanged(1);
                                       Call.RecordResult(Result);
                                       PostUpdateAnswer(Call, Result, Name, Id);
                                   }));
}

// ---- Destroy ------------------------------------------------------------------------------------------------------

void FSessionsClient::DestroySession(const TAV_Sessions_DestroySessionOptions* Options, void* ClientData,
                                     TGameFunction<TAV_Sessions_OnDestroySessionCallback> Callback)
{
    const FDestroyCall Call(Platform, SessionsUsageComponent, DestroyApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_DestroySessionOptions.SessionName reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Call.Refuse(TAV_NotFound);
    if (Session->State == SessionState_Destroying)
    {
        Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
        return BroadcastActionResult(Session->GetSessionId(), ActionLeave, TAV_AlreadyPending);
    }
    if (!Call.Admit(*this, FWideString(u"DestroySession")))
        return BroadcastActionResult(Session->GetSessionId(), ActionLeave, TAV_TooManyRequests);
    Session->State = SessionState_Destroying;
    ++Session->Backend.PendingRequestCount;
    Session->BroadcastSessionChanged(2);
    const FWideString SessionId = Session->GetSessionId();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (SessionHasLock(*Session) && Pinned)
    {
        auto Task =
            MakeDestroySessionTask(Platform, SessionId, Session->GetSessionLock(),
                                   CodeCompletion<FDestroySessionTask>(
                                       [Weak = GetWeakSelf(), Made = Session, Name, SessionId, Call](TAV_EResult Result)
                                       {
                                           if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                               Self->FinishDestroy(Made, Name, SessionId, Call, Result);
                                       }));
        LaunchSessionTask(*Pinned, *Session, Task);
        return;
    }
    FinishDestroy(Session, Name, SessionId, Call, TAV_Success);
}

void FSessionsClient::FinishDestroy(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                                    const FWideString& SessionId, const FDestroyCall& Call, TAV_EResult Result)
{
    // Only the record this destroy was made for leaves the table, never a newer one of the same name.
    if (const TSharedPointer<FActiveSession> Session = FindSameSession(Name, Made.Get()))
    {
        Session->BroadcastSessionChanged(3);
        RemoveNamedSession(Name);
    }
    Call.FinishWithResult(Result);
    BroadcastActionResult(SessionId, ActionLeave, Result);
}

// ---- Join ---------------------------------------------------------------------------------------------------------

void FSessionsClient::JoinSession(const TAV_Sessions_JoinSessionOptions* Options, void* ClientData,
                                  TGameFunction<TAV_Sessions_OnJoinSessionCallback> Callback)
{
    const FJoinCall Call(Platform, SessionsUsageComponent, JoinApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVSessions))
        return;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_JoinSessionOptions.SessionName reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FSessionDetails* Details = SessionDetailsOfHandle(Options->SessionHandle);
    if (Details == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_JoinSessionOptions.SessionHandle reason: cannot be null or invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error, u"LocalUserId must be valid");
        return Call.Refuse(TAV_InvalidUser);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return Call.Refuse(TAV_UnexpectedError);
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
        return;
    const bool bPresence = Options->ApiVersion >= 2 && Options->bPresenceEnabled != 0;
    if (bPresence)
    {
        if (!Pinned->HasAccountScope(LocalUser, PresenceScope))
            TAV_LOG(LogTAVSessions, Warning,
                    u"Session will be joined, but user lacks permission to advertise presence.");
        if (FindPresenceSession(LocalUser))
        {
            TAV_LOG(LogTAVSessions, Error, u"Only one session can be presence enabled for the local user.");
            return Call.Refuse(TAV_Sessions_PresenceSessionExists);
        }
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    QueryUserPermission(LocalUser, true,
                        TCallable<void(TAV_EResult)>(
                            [Weak = GetWeakSelf(), LocalUser, Name, Copy = FSessionDetails(*Details), bPresence,
                             Call](TAV_EResult Result)
                            {
                                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                if (!Self || IsNotFinalPermission(Result))
                                    return;
                                if (Result != TAV_Success)
                                {
                                    TAV_LOG(LogTAVSessions, Error,
                                            u"Cannot join Session, user permissions do not allow it.");
                                    return Call.Post(Result);
                                }
                                Self->ContinueJoin(LocalUser, Name, Copy, bPresence, Call);
                            }));
}

void FSessionsClient::ContinueJoin(FProductUserId LocalUser, const FWideString& Name, const FSessionDetails& Details,
                                   bool bPresence, const FJoinCall& Call)
{
    // A refused join leaves a session of that name alone: it belongs to an earlier create or join.
    if (!Call.Admit(*this, FWideString(u"JoinSession")))
        return;
    if (FindNamedSession(Name))
        return Call.Refuse(TAV_Sessions_SessionAlreadyExists);
    const TSharedPointer<FActiveSession> Session = AddNamedSession(Name, Details);
    Session->SetLocalUserId(LocalUser);
    Session->State = SessionState_Pending;
    ++Session->Backend.PendingRequestCount;
    if (bPresence)
    {
        Session->PresenceUsers.Add(LocalUser.Handle);
        Session->BroadcastSessionChanged(0);
    }
    else
    {
        TAV_LOG(LogTAVSessions, Log, u"The Social Overlay will not know about this session (%s).", *Name);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const FWideString SessionId = Session->GetSessionId();
    auto Task = MakeJoinSessionTask(
        Platform, SessionId, LocalUser,
        FJoinSessionTask::FCompletion(
            [Weak = GetWeakSelf(), Made = Session, Name, SessionId, Call](const FJoinSessionTask::FResult* Answer)
            {
                const TAV_EResult Result = static_cast<TAV_EResult>(Answer->GetResultCode());
                if (IsNotFinalPermission(Result))
                    return Call.Complete(Result);
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self)
                    return;
                const TSharedPointer<FActiveSession> Session = Self->FindSameSession(Name, Made.Get());
                if (!Session)
                {
                    Call.Record(EUsageOutcome::InvalidUsage);
                    Self->BroadcastActionResult(SessionId, ActionJoin, TAV_NotFound);
                    return Call.Complete(TAV_NotFound);
                }
                Session->OnBackendResult(Result);
                Self->DropInvitesForSession(Session->GetLocalUserId(), Session->GetSessionId());
                int32 Kind = 1;
                if (Result == TAV_Success)
                {
                    Session->BroadcastPresenceSession(Self->Platform.Pin(), false);
                }
                else
                {
                    Kind = 3;
                    Self->RemoveNamedSession(Name);
                }
                Session->BroadcastSessionChanged(Kind);
                Call.RecordResult(Result);
                Self->BroadcastActionResult(SessionId, ActionJoin, Result);
                Call.Complete(Result);
            }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

// ---- Start and end --------------------------------------------------------------------------------------------------

// What start and end differ in; the steps are the same.
struct FSessionsClient::FStartOps
{
    using FOptions = TAV_Sessions_StartSessionOptions;
    using FCallback = TGameFunction<TAV_Sessions_OnStartSessionCallback>;
    using FCall = TSessionsCall<TAV_Sessions_StartSessionCallbackInfo>;
    using FTask = FStartSessionTask;
    static constexpr const char16_t* Api = StartApi;
    static constexpr const char16_t* RateName = u"StartSession";
    static constexpr const char16_t* OptionsName = u"TAV_Sessions_StartSessionOptions";
    static constexpr const char16_t* Verb = u"start";
    static constexpr int32 RunningState = SessionState_Starting;
    static constexpr int32 DoneState = SessionState_InProgress;
    // A start whose session is gone counts its own failure; an end counts invalid usage.
    static constexpr bool bCountLostFailure = true;
    static bool Accepts(int32 State) { return State == SessionState_Pending || State == SessionState_Ended; }
    static TSharedPointer<FTask> MakeTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString Id, FWideString Lock,
                                          FTask::FCompletion&& Completion)
    {
        return MakeStartSessionTask(std::move(Owner), std::move(Id), std::move(Lock), std::move(Completion));
    }
};

struct FSessionsClient::FEndOps
{
    using FOptions = TAV_Sessions_EndSessionOptions;
    using FCallback = TGameFunction<TAV_Sessions_OnEndSessionCallback>;
    using FCall = TSessionsCall<TAV_Sessions_EndSessionCallbackInfo>;
    using FTask = FEndSessionTask;
    static constexpr const char16_t* Api = EndApi;
    static constexpr const char16_t* RateName = u"EndSession";
    static constexpr const char16_t* OptionsName = u"TAV_Sessions_EndSessionOptions";
    static constexpr const char16_t* Verb = u"end";
    static constexpr int32 RunningState = SessionState_Ending;
    static constexpr int32 DoneState = SessionState_Ended;
    static constexpr bool bCountLostFailure = false;
    static bool Accepts(int32 State) { return State == SessionState_InProgress; }
    static TSharedPointer<FTask> MakeTask(TWeakPointer<FVaveRazidPlatform> Owner, FWideString Id, FWideString Lock,
                                          FTask::FCompletion&& Completion)
    {
        return MakeEndSessionTask(std::move(Owner), std::move(Id), std::move(Lock), std::move(Completion));
    }
};

void FSessionsClient::StartSession(const TAV_Sessions_StartSessionOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Sessions_OnStartSessionCallback> Callback)
{
    RunStartOrEnd<FStartOps>(Options, ClientData, Callback);
}

void FSessionsClient::EndSession(const TAV_Sessions_EndSessionOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Sessions_OnEndSessionCallback> Callback)
{
    RunStartOrEnd<FEndOps>(Options, ClientData, Callback);
}

template <typename Ops>
void FSessionsClient::RunStartOrEnd(const typename Ops::FOptions* Options, void* ClientData,
                                    typename Ops::FCallback Callback)
{
    const typename Ops::FCall Call(Platform, SessionsUsageComponent, Ops::Api, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error, u"Invalid parameter %s.SessionName reason: cannot be null or empty",
                Ops::OptionsName);
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Call.Refuse(TAV_NotFound);
    if (!Ops::Accepts(Session->State))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVSessions, Warning, u"Can't %s an online session (%s) in state %s", Ops::Verb, *Name,
                *SessionStateToString(Session->State));
        return Call.Post(TAV_InvalidState);
    }
    Session->State = Ops::RunningState;
    ++Session->Backend.PendingRequestCount;
    if (Session->Backend.bRetryPending || Session->Backend.NumConsecutiveConnectionFailures > 0)
        return SendSessionUpdate(Session, FUpdateCompletion(
                                              [Weak = GetWeakSelf(), Made = Session,
                                               Call](const FWideString& Name, const FWideString&, TAV_EResult Result)
                                              {
                                                  if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                                      Self->FinishStartOrEnd<Ops>(Made, Name, Call, Result);
                                              }));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!SessionHasLock(*Session) || !Pinned)
        return FinishStartOrEnd<Ops>(Session, Name, Call, TAV_Success);
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(Ops::RateName), 1))
        return FinishStartOrEnd<Ops>(Session, Name, Call, TAV_TooManyRequests);
    auto Task = Ops::MakeTask(Platform, Session->GetSessionId(), Session->GetSessionLock(),
                              CodeCompletion<typename Ops::FTask>(
                                  [Weak = GetWeakSelf(), Made = Session, Name, Call](TAV_EResult Result)
                                  {
                                      if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                          Self->FinishStartOrEnd<Ops>(Made, Name, Call, Result);
                                  }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

template <typename Ops>
void FSessionsClient::FinishStartOrEnd(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                                       const typename Ops::FCall& Call, TAV_EResult Result)
{
    // A will-retry report is passed on; the request is still out and its final answer does the bookkeeping.
    if (Result == TAV_OperationWillRetry)
        return Call.Post(Result);
    if (const TSharedPointer<FActiveSession> Session = FindSameSession(Name, Made.Get()))
    {
        Session->OnBackendResult(Result);
        Session->State = Ops::DoneState;
        Call.RecordResult(Result);
    }
    else
    {
        if (Ops::bCountLostFailure && Result != TAV_Success)
            Call.RecordResult(Result);
        else
            Call.Record(EUsageOutcome::InvalidUsage);
        Result = TAV_NotFound;
    }
    Call.Post(Result);
}

// ---- Handles ------------------------------------------------------------------------------------------------------

TAV_EResult FSessionsClient::CopyActiveSessionHandle(const TAV_Sessions_CopyActiveSessionHandleOptions* Options,
                                                     TAV_HActiveSession* OutHandle)
{
    *OutHandle = nullptr;
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CopyHandleApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CopyActiveSessionHandleOptions.SessionName "
                u"reason: cannot be null or empty");
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FActiveSession> Session = FindNamedSession(FromUtf8(Options->SessionName));
    if (!Session)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = reinterpret_cast<TAV_HActiveSession>(MakeObjectHandle<FActiveSession>(Session));
    return TAV_Success;
}

// ---- Searches and lookups ----------------------------------------------------------------------------------------

TSharedPointer<FSessionSearch> FSessionsClient::MakeSessionSearch() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? MakeSharedSessionSearch(Pinned) : nullptr;
}

TAV_EResult FSessionsClient::CreateSessionSearch(const TAV_Sessions_CreateSessionSearchOptions* Options,
                                                 TAV_HSessionSearch* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CreateSearchApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (Options->MaxSearchResults < 1 || Options->MaxSearchResults > 200)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter range TAV_Sessions_CreateSessionSearchOptions.MaxSearchResults (%d), expected (%d) "
                u"to (%d) ",
                int32(Options->MaxSearchResults), 1, 200);
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FSessionSearch> Search = MakeSessionSearch();
    if (!Search)
        return TAV_UnexpectedError;
    Search->StoreMaxResults(Options->MaxSearchResults);
    *OutHandle = reinterpret_cast<TAV_HSessionSearch>(MakeObjectHandle<FSessionSearch>(Search));
    return TAV_Success;
}

TAV_EResult
FSessionsClient::CopySessionHandleForPresence(const TAV_Sessions_CopySessionHandleForPresenceOptions* Options,
                                              TAV_HSessionDetails* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CopyForPresenceApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), LocalUser); Code != TAV_Success)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CopySessionHandleForPresenceOptions.LocalUserId "
                u"reason: must be a logged in user.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    }
    const TSharedPointer<FActiveSession> Session = FindPresenceSession(LocalUser);
    if (!Session)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = MakeSessionDetailsHandle(Session->Details);
    return TAV_Success;
}

TAV_EResult FSessionsClient::IsUserInSession(const TAV_Sessions_IsUserInSessionOptions* Options)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, IsUserInSessionApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_IsUserInSessionOptions.SessionName reason: "
                u"cannot be null or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (Options->TargetUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_IsUserInSessionOptions.TargetUserId reason: cannot be null");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    FWideString TargetText;
    if (!FAccountIdRegistry::GetProductUserIdText(Options->TargetUserId, TargetText))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_Invalid_ProductUserID;
    }
    const TSharedPointer<FActiveSession> Session = FindNamedSession(FromUtf8(Options->SessionName));
    if (!Session)
        return TAV_Sessions_InvalidSession;
    return Session->RegisteredPlayers.Contains(TargetText) ? TAV_Success : TAV_NotFound;
}

TAV_EResult FSessionsClient::DumpSessionState(const TAV_Sessions_DumpSessionStateOptions* Options)
{
    if (!FSessionsUsageCall(Platform, SessionsUsageComponent, DumpStateApi)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_DumpSessionStateOptions.SessionName reason: "
                u"cannot be null or empty");
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FActiveSession> Session = FindNamedSession(FromUtf8(Options->SessionName));
    if (!Session)
        return TAV_NotFound;
    Session->DumpNamedSession();
    return TAV_Success;
}
} // namespace Vell::Tarnwick
