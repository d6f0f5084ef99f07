/// \file Creating, updating, destroying, joining, starting and ending named sessions: the checks of each call in
/// order, the permission and rate gates, the backend request (or the local completion of a session without a lock),
/// what the answer does to the table, and the usage and game callback.
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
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
} // namespace

// ---- Modifications --------------------------------------------------------------------------------------------------

TAV_EResult FSessionsClient::CreateSessionModification(const TAV_Sessions_CreateSessionModificationOptions* Options,
                                                       TAV_HSessionModification* OutHandle)
{
    auto Refuse = [&](TAV_EResult Result)
    {
        RecordInvalid(CreateModificationApi);
        if (OutHandle)
            *OutHandle = nullptr;
        return Result;
    };
    if (OutHandle == nullptr)
        return Refuse(TAV_InvalidParameters);
    *OutHandle = nullptr;
    const int32 Version = Options->ApiVersion;
    if (CheckApiVersion(CreateModificationApi, Version, 1, 5, LogTAVSessions) != TAV_Success)
        return Refuse(TAV_IncompatibleVersion);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return TAV_UnexpectedError;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Pinned->IsServer())
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUser); Code != TAV_Success)
            return Refuse(Code);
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
    if (OutHandle == nullptr)
    {
        RecordInvalid(UpdateModificationApi);
        return TAV_InvalidParameters;
    }
    *OutHandle = nullptr;
    if (CheckApiVersion(UpdateModificationApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
    {
        RecordInvalid(UpdateModificationApi);
        return TAV_IncompatibleVersion;
    }
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_UpdateSessionModificationOptions.SessionName "
                u"reason: cannot be null or empty");
        RecordInvalid(UpdateModificationApi);
        return TAV_InvalidParameters;
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
    {
        RecordInvalid(UpdateModificationApi);
        return TAV_NotFound;
    }
    *OutHandle = reinterpret_cast<TAV_HSessionModification>(
        MakeObjectHandle<FSessionModification>(MakeSessionModification(Name, Session, SessionModification_Update)));
    return TAV_Success;
}

// ---- Update and create ----------------------------------------------------------------------------------------------

void FSessionsClient::UpdateSession(const TAV_Sessions_UpdateSessionOptions* Options, void* ClientData,
                                    TAV_Sessions_OnUpdateSessionCallback Callback)
{
    if (CheckApiVersion(UpdateApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
    {
        RecordInvalid(UpdateApi);
        return PostUpdateSessionCallback(ClientData, Callback, FWideString(), FWideString(), TAV_IncompatibleVersion);
    }
    FSessionModification* Held = ModificationOfHandle(Options->SessionModificationHandle);
    if (Held == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_UpdateSessionOptions.SessionModificationHandle "
                u"reason: cannot be null or invalid");
        RecordInvalid(UpdateApi);
        return PostUpdateSessionCallback(ClientData, Callback, FWideString(), FWideString(), TAV_InvalidParameters);
    }
    const TSharedPointer<FSessionModification> Modification = Held->GetWeakSelf().Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Modification || !Pinned)
        return;
    if (Pinned->IsServer())
        return ContinueUpdateSession(Modification, ClientData, Callback);
    const FProductUserId LocalUser = Modification->GetLocalUserId();
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUser); Code != TAV_Success)
    {
        RecordInvalid(UpdateApi);
        return PostUpdateSessionCallback(ClientData, Callback, FWideString(), FWideString(), Code);
    }
    QueryUserPermission(
        LocalUser, true,
        TCallable<void(TAV_EResult)>(
            [Weak = GetWeakSelf(), Modification, ClientData, Callback](TAV_EResult Result)
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self || IsNotFinalPermission(Result))
                    return;
                if (Result == TAV_Success)
                    return Self->ContinueUpdateSession(Modification, ClientData, Callback);
                const FWideString& Name = Modification->GetSessionName();
                if (Modification->GetMode() & SessionModification_Create)
                {
                    TAV_LOG(LogTAVSessions, Error, u"Cannot create Session, user permissions do not allow it.");
                    return Self->PostUpdateSessionCallback(ClientData, Callback, Name, FWideString(), Result);
                }
                TAV_LOG(LogTAVSessions, Error, u"Cannot update Session, user permissions do not allow it.");
                const TSharedPointer<FActiveSession> Existing = Self->FindNamedSession(Name);
                Self->PostUpdateSessionCallback(ClientData, Callback, Name,
                                                Existing ? Existing->GetSessionId() : FWideString(), Result);
            }));
}

void FSessionsClient::ContinueUpdateSession(const TSharedPointer<FSessionModification>& Modification, void* ClientData,
                                            TAV_Sessions_OnUpdateSessionCallback Callback)
{
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"UpdateSession"), 1))
    {
        RecordSessionsUsage(Platform, GetName(), FWideString(UpdateApi), EUsageOutcome::Throttled);
        return PostUpdateSessionCallback(ClientData, Callback, Modification->GetSessionName(), FWideString(),
                                         TAV_TooManyRequests);
    }
    if (Modification->GetMode() & SessionModification_Create)
        RunCreate(Modification, ClientData, Callback);
    else
        RunUpdate(Modification, ClientData, Callback);
}

void FSessionsClient::RunCreate(const TSharedPointer<FSessionModification>& Modification, void* ClientData,
                                TAV_Sessions_OnUpdateSessionCallback Callback)
{
    const FWideString Name = Modification->GetSessionName();
    auto Refuse = [&](TAV_EResult Result, const FWideString& SessionId)
    {
        RecordInvalid(CreateApi);
        PostUpdateSessionCallback(ClientData, Callback, Name, SessionId, Result);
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
    auto Task = MakeCreateSessionTask(Platform, *Session, Modification->GetSessionIdOverride(),
                                      FCreateSessionTask::FCompletion(
                                          [Weak = GetWeakSelf(), Made = Session, ClientData, Callback,
                                           Name](const FCreateSessionTask::FResult* Result)
                                          {
                                              if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                                  Self->FinishCreate(Made, ClientData, Callback, Name,
                                                                     static_cast<TAV_EResult>(Result->GetResultCode()),
                                                                     Result->IsValue() ? &Result->GetValue() : nullptr);
                                          }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

void FSessionsClient::FinishCreate(const TSharedPointer<FActiveSession>& Made, void* ClientData,
                                   TAV_Sessions_OnUpdateSessionCallback Callback, const FWideString& Name,
                                   TAV_EResult Code, const FSessionResponseModel* Answer)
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
        RemoveNamedSession(Name);
    RecordResult(CreateApi, Code);
    PostUpdateSessionCallback(ClientData, Callback, Name, Session->GetSessionId(), Code);
}

void FSessionsClient::RunUpdate(const TSharedPointer<FSessionModification>& Modification, void* ClientData,
                                TAV_Sessions_OnUpdateSessionCallback Callback)
{
    const FWideString Name = Modification->GetSessionName();
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
    {
        RecordInvalid(UpdateApi);
        return PostUpdateSessionCallback(ClientData, Callback, Name, FWideString(), TAV_NotFound);
    }
    const uint32 Remembered = Session->GetSettings().NumPublicConnections;
    if (const TAV_EResult Applied = Modification->ApplyTo(*Session); Applied != TAV_Success)
    {
        RecordInvalid(UpdateApi);
        return PostUpdateSessionCallback(ClientData, Callback, Name, FWideString(), Applied);
    }
    SendSessionUpdate(Session, FUpdateCompletion(
                                   [Weak = GetWeakSelf(), Made = Session, ClientData, Callback,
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
                                       Self->RecordResult(UpdateApi, Result);
                                       Self->PostUpdateSessionCallback(ClientData, Callback, Name, Id, Result);
                                   }));
}

// ---- Destroy ------------------------------------------------------------------------------------------------------

void FSessionsClient::DestroySession(const TAV_Sessions_DestroySessionOptions* Options, void* ClientData,
                                     TAV_Sessions_OnDestroySessionCallback Callback)
{
    auto Refuse = [&](EUsageOutcome Outcome, TAV_EResult Result)
    {
        RecordSessionsUsage(Platform, GetName(), FWideString(DestroyApi), Outcome);
        PostResultCallback(ClientData, Callback, Result);
    };
    if (CheckApiVersion(DestroyApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
        return Refuse(EUsageOutcome::InvalidUsage, TAV_IncompatibleVersion);
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_DestroySessionOptions.SessionName reason: cannot be null or empty");
        return Refuse(EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Refuse(EUsageOutcome::InvalidUsage, TAV_NotFound);
    if (Session->State == SessionState_Destroying)
    {
        Refuse(EUsageOutcome::Failure, TAV_AlreadyPending);
        return BroadcastActionResult(Session->GetSessionId(), ActionLeave, TAV_AlreadyPending);
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"DestroySession"), 1))
    {
        Refuse(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return BroadcastActionResult(Session->GetSessionId(), ActionLeave, TAV_TooManyRequests);
    }
    Session->State = SessionState_Destroying;
    ++Session->Backend.PendingRequestCount;
    Session->BroadcastSessionChanged(2);
    const FWideString SessionId = Session->GetSessionId();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (SessionHasLock(*Session) && Pinned)
    {
        auto Task = MakeDestroySessionTask(
            Platform, SessionId, Session->GetSessionLock(),
            CodeCompletion<FDestroySessionTask>(
                [Weak = GetWeakSelf(), Made = Session, Name, SessionId, ClientData, Callback](TAV_EResult Result)
                {
                    if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                        Self->FinishDestroy(Made, Name, SessionId, ClientData, Callback, Result);
                }));
        LaunchSessionTask(*Pinned, *Session, Task);
        return;
    }
    FinishDestroy(Session, Name, SessionId, ClientData, Callback, TAV_Success);
}

void FSessionsClient::FinishDestroy(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                                    const FWideString& SessionId, void* ClientData,
                                    TAV_Sessions_OnDestroySessionCallback Callback, TAV_EResult Result)
{
    // Only the record this destroy was made for leaves the table, never a newer one of the same name.
    if (const TSharedPointer<FActiveSession> Session = FindSameSession(Name, Made.Get()))
    {
        Session->BroadcastSessionChanged(3);
        RemoveNamedSession(Name);
    }
    RecordResult(DestroyApi, Result);
    PostResultCallback(ClientData, Callback, Result);
    BroadcastActionResult(SessionId, ActionLeave, Result);
}

// ---- Join ---------------------------------------------------------------------------------------------------------

void FSessionsClient::JoinSession(const TAV_Sessions_JoinSessionOptions* Options, void* ClientData,
                                  TAV_Sessions_OnJoinSessionCallback Callback)
{
    auto Refuse = [&](TAV_EResult Result)
    {
        RecordInvalid(JoinApi);
        PostResultCallback(ClientData, Callback, Result);
    };
    if (CheckApiVersion(JoinApi, Options->ApiVersion, 1, 2, LogTAVSessions) != TAV_Success)
        return Refuse(TAV_IncompatibleVersion);
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_JoinSessionOptions.SessionName reason: cannot be null or empty");
        return Refuse(TAV_InvalidParameters);
    }
    const FSessionDetails* Details = SessionDetailsOfHandle(Options->SessionHandle);
    if (Details == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_JoinSessionOptions.SessionHandle reason: cannot be null or invalid");
        return Refuse(TAV_InvalidParameters);
    }
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error, u"LocalUserId must be valid");
        return Refuse(TAV_InvalidUser);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return Refuse(TAV_UnexpectedError);
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUser); Code != TAV_Success)
        return Refuse(Code);
    const bool bPresence = Options->ApiVersion >= 2 && Options->bPresenceEnabled != 0;
    if (bPresence)
    {
        if (!Pinned->HasAccountScope(LocalUser, PresenceScope))
            TAV_LOG(LogTAVSessions, Warning,
                    u"Session will be joined, but user lacks permission to advertise presence.");
        if (FindPresenceSession(LocalUser))
        {
            TAV_LOG(LogTAVSessions, Error, u"Only one session can be presence enabled for the local user.");
            return Refuse(TAV_Sessions_PresenceSessionExists);
        }
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    QueryUserPermission(LocalUser, true,
                        TCallable<void(TAV_EResult)>(
                            [Weak = GetWeakSelf(), LocalUser, Name, Copy = FSessionDetails(*Details), bPresence,
                             ClientData, Callback](TAV_EResult Result)
                            {
                                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                if (!Self || IsNotFinalPermission(Result))
                                    return;
                                if (Result != TAV_Success)
                                {
                                    TAV_LOG(LogTAVSessions, Error,
                                            u"Cannot join Session, user permissions do not allow it.");
                                    return Self->PostResultCallback(ClientData, Callback, Result);
                                }
                                Self->ContinueJoin(LocalUser, Name, Copy, bPresence, ClientData, Callback);
                            }));
}

void FSessionsClient::ContinueJoin(FProductUserId LocalUser, const FWideString& Name, const FSessionDetails& Details,
                                   bool bPresence, void* ClientData, TAV_Sessions_OnJoinSessionCallback Callback)
{
    // A refused join leaves a session of that name alone: it belongs to an earlier create or join.
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"JoinSession"), 1))
    {
        RecordSessionsUsage(Platform, GetName(), FWideString(JoinApi), EUsageOutcome::Throttled);
        return PostResultCallback(ClientData, Callback, TAV_TooManyRequests);
    }
    if (FindNamedSession(Name))
    {
        RecordInvalid(JoinApi);
        return PostResultCallback(ClientData, Callback, TAV_Sessions_SessionAlreadyExists);
    }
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
        TAV_LOG(LogTAVSessions, Log, u"The Social Overlay will not know about this session (%s).", *Name);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const FWideString SessionId = Session->GetSessionId();
    auto Task =
        MakeJoinSessionTask(Platform, SessionId, LocalUser,
                            FJoinSessionTask::FCompletion(
                                [Weak = GetWeakSelf(), Made = Session, Name, SessionId, ClientData,
                                 Callback](const FJoinSessionTask::FResult* Answer)
                                {
                                    const TAV_EResult Result = static_cast<TAV_EResult>(Answer->GetResultCode());
                                    const TAV_Sessions_JoinSessionCallbackInfo Info{Result, ClientData};
                                    if (IsNotFinalPermission(Result))
                                    {
                                        if (Callback)
                                            Callback(&Info);
                                        return;
                                    }
                                    const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                    if (!Self)
                                        return;
                                    const TSharedPointer<FActiveSession> Session =
                                        Self->FindSameSession(Name, Made.Get());
                                    if (!Session)
                                    {
                                        Self->RecordInvalid(JoinApi);
                                        Self->BroadcastActionResult(SessionId, ActionJoin, TAV_NotFound);
                                        const TAV_Sessions_JoinSessionCallbackInfo Missing{TAV_NotFound, ClientData};
                                        if (Callback)
                                            Callback(&Missing);
                                        return;
                                    }
                                    Session->OnBackendResult(Result);
                                    Self->DropInvitesForSession(Session->GetLocalUserId(), Session->GetSessionId());
                                    int32 Kind = 1;
                                    if (Result == TAV_Success)
                                        Session->BroadcastPresenceSession(Self->Platform.Pin(), false);
                                    else
                                    {
                                        Kind = 3;
                                        Self->RemoveNamedSession(Name);
                                    }
                                    Session->BroadcastSessionChanged(Kind);
                                    Self->RecordResult(JoinApi, Result);
                                    Self->BroadcastActionResult(SessionId, ActionJoin, Result);
                                    if (Callback)
                                        Callback(&Info);
                                }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

// ---- Start and end --------------------------------------------------------------------------------------------------

// What start and end differ in; the steps are the same.
struct FSessionsClient::FStartOps
{
    using FOptions = TAV_Sessions_StartSessionOptions;
    using FCallback = TAV_Sessions_OnStartSessionCallback;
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
    using FCallback = TAV_Sessions_OnEndSessionCallback;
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
                                   TAV_Sessions_OnStartSessionCallback Callback)
{
    RunStartOrEnd<FStartOps>(Options, ClientData, Callback);
}

void FSessionsClient::EndSession(const TAV_Sessions_EndSessionOptions* Options, void* ClientData,
                                 TAV_Sessions_OnEndSessionCallback Callback)
{
    RunStartOrEnd<FEndOps>(Options, ClientData, Callback);
}

template <typename Ops>
void FSessionsClient::RunStartOrEnd(const typename Ops::FOptions* Options, void* ClientData,
                                    typename Ops::FCallback Callback)
{
    auto Refuse = [&](TAV_EResult Result)
    {
        RecordInvalid(Ops::Api);
        PostResultCallback(ClientData, Callback, Result);
    };
    if (CheckApiVersion(Ops::Api, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
        return Refuse(TAV_IncompatibleVersion);
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error, u"Invalid parameter %s.SessionName reason: cannot be null or empty",
                Ops::OptionsName);
        return Refuse(TAV_InvalidParameters);
    }
    const FWideString Name = FromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Refuse(TAV_NotFound);
    if (!Ops::Accepts(Session->State))
    {
        RecordInvalid(Ops::Api);
        TAV_LOG(LogTAVSessions, Warning, u"Can't %s an online session (%s) in state %s", Ops::Verb, *Name,
                *SessionStateToString(Session->State));
        return PostResultCallback(ClientData, Callback, TAV_InvalidState);
    }
    Session->State = Ops::RunningState;
    ++Session->Backend.PendingRequestCount;
    if (Session->Backend.bRetryPending || Session->Backend.NumConsecutiveConnectionFailures > 0)
        return SendSessionUpdate(Session,
                                 FUpdateCompletion(
                                     [Weak = GetWeakSelf(), Made = Session, ClientData,
                                      Callback](const FWideString& Name, const FWideString&, TAV_EResult Result)
                                     {
                                         if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                             Self->FinishStartOrEnd<Ops>(Made, Name, ClientData, Callback, Result);
                                     }));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!SessionHasLock(*Session) || !Pinned)
        return FinishStartOrEnd<Ops>(Session, Name, ClientData, Callback, TAV_Success);
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(Ops::RateName), 1))
        return FinishStartOrEnd<Ops>(Session, Name, ClientData, Callback, TAV_TooManyRequests);
    auto Task = Ops::MakeTask(Platform, Session->GetSessionId(), Session->GetSessionLock(),
                              CodeCompletion<typename Ops::FTask>(
                                  [Weak = GetWeakSelf(), Made = Session, Name, ClientData, Callback](TAV_EResult Result)
                                  {
                                      if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                          Self->FinishStartOrEnd<Ops>(Made, Name, ClientData, Callback, Result);
                                  }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

template <typename Ops>
void FSessionsClient::FinishStartOrEnd(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                                       void* ClientData, typename Ops::FCallback Callback, TAV_EResult Result)
{
    // A will-retry report is passed on; the request is still out and its final answer does the bookkeeping.
    if (Result == TAV_OperationWillRetry)
        return PostResultCallback(ClientData, Callback, Result);
    if (const TSharedPointer<FActiveSession> Session = FindSameSession(Name, Made.Get()))
    {
        Session->OnBackendResult(Result);
        Session->State = Ops::DoneState;
        RecordResult(Ops::Api, Result);
    }
    else
    {
        if (Ops::bCountLostFailure && Result != TAV_Success)
            RecordResult(Ops::Api, Result);
        else
            RecordInvalid(Ops::Api);
        Result = TAV_NotFound;
    }
    PostResultCallback(ClientData, Callback, Result);
}

// ---- Handles ------------------------------------------------------------------------------------------------------

TAV_EResult FSessionsClient::CopyActiveSessionHandle(const TAV_Sessions_CopyActiveSessionHandleOptions* Options,
                                                     TAV_HActiveSession* OutHandle)
{
    *OutHandle = nullptr;
    if (CheckApiVersion(CopyHandleApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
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
        RecordInvalid(CopyHandleApi);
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
    if (CheckApiVersion(CreateSearchApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
    {
        RecordInvalid(CreateSearchApi);
        return TAV_IncompatibleVersion;
    }
    if (Options->MaxSearchResults < 1 || Options->MaxSearchResults > 200)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter range TAV_Sessions_CreateSessionSearchOptions.MaxSearchResults (%d), expected (%d) "
                u"to (%d) ",
                int32(Options->MaxSearchResults), 1, 200);
        RecordInvalid(CreateSearchApi);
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
    if (CheckApiVersion(CopyForPresenceApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
    {
        RecordInvalid(CopyForPresenceApi);
        return TAV_IncompatibleVersion;
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), LocalUser); Code != TAV_Success)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CopySessionHandleForPresenceOptions.LocalUserId "
                u"reason: must be a logged in user.");
        RecordInvalid(CopyForPresenceApi);
        return Code;
    }
    const TSharedPointer<FActiveSession> Session = FindPresenceSession(LocalUser);
    if (!Session)
    {
        RecordInvalid(CopyForPresenceApi);
        return TAV_NotFound;
    }
    *OutHandle = MakeSessionDetailsHandle(Session->Details);
    return TAV_Success;
}

TAV_EResult FSessionsClient::IsUserInSession(const TAV_Sessions_IsUserInSessionOptions* Options)
{
    if (CheckApiVersion(IsUserInSessionApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
    {
        RecordInvalid(IsUserInSessionApi);
        return TAV_IncompatibleVersion;
    }
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_IsUserInSessionOptions.SessionName reason: "
                u"cannot be null or empty");
        RecordInvalid(IsUserInSessionApi);
        return TAV_InvalidParameters;
    }
    if (Options->TargetUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_IsUserInSessionOptions.TargetUserId reason: cannot be null");
        RecordInvalid(IsUserInSessionApi);
        return TAV_InvalidParameters;
    }
    FWideString TargetText;
    if (!FAccountIdRegistry::GetProductUserIdText(Options->TargetUserId, TargetText))
    {
        RecordInvalid(IsUserInSessionApi);
        return TAV_Invalid_ProductUserID;
    }
    const TSharedPointer<FActiveSession> Session = FindNamedSession(FromUtf8(Options->SessionName));
    if (!Session)
        return TAV_Sessions_InvalidSession;
    return Session->RegisteredPlayers.Contains(TargetText) ? TAV_Success : TAV_NotFound;
}

TAV_EResult FSessionsClient::DumpSessionState(const TAV_Sessions_DumpSessionStateOptions* Options)
{
    if (CheckApiVersion(DumpStateApi, Options->ApiVersion, 1, 1, LogTAVSessions) != TAV_Success)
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
