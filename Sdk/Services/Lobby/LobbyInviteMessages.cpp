/// \file How lobby invites reach a local user outside a query: the launcher's invite read at start and resolved at
/// the addressed user's login, the "lobbyinvite" push handler bound from login to logout (with the rest of a
/// user's lobby state dropped at logout), and the connect strings that carry a lobby id between players.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ConnectString.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

namespace Vell::Tarnwick
{
namespace
{
// Used twice: ReadStartupInvite and ProcessPendingStartupInvite match the launcher's invite
// against it, and the login path binds the push handler under it. Changing it therefore moves both
// routes at once.
constexpr const char16_t* InviteMessageType = u"lobbyinvite";
constexpr const char16_t* ParseInviteApi = u"TAV_Lobby_ParseInvite";
constexpr const char16_t* GetConnectApi = u"TAV_Lobby_GetConnectString";
constexpr const char16_t* ParseConnectApi = u"TAV_Lobby_ParseConnectString";
// Passed to CopyUtf8ToOutBuffer by both connect-string calls, for the string that is made and for
// the id that is read back.
constexpr int32 ConnectStringWarnLength = 256;

// The null test must come first, since the second half dereferences Text. Only null and
// zero-length text count as empty: " " gives false and goes on to the lookup or parser.
bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}
} // namespace

// ---- The launcher's invite, pushed invites and the login status -----------------------------------------------

void FLobbyClient::ReadStartupInvite()
{
    FStartupInvite Invite;
    switch (ReadStartupInviteEnvironment(false, Invite))
    {
    case EStartupInviteRead::NotSet:
        return;
    case EStartupInviteRead::NotDecoded:
        TAV_LOG(LogTAVLobby, Warning, u"Failed to decode the startup invite payload");
        return;
    case EStartupInviteRead::NotRead:
        TAV_LOG(LogTAVLobby, Warning, u"Failed to process the startup invite payload");
        return;
    case EStartupInviteRead::Read:
        break;
    }
    // Three outcomes: a complete lobby invite is kept, a lobby invite with parts missing is
    // dropped with a warning, and an invite of another type is passed over without a log line.
    if (Invite.IsComplete(InviteMessageType))
    {
        PendingStartupInvite = std::move(Invite);
        TAV_LOG(LogTAVLobby, Verbose, u"Pending lobby invite found");
    }
    else if (Invite.Message.Type == InviteMessageType)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Invite payload incomplete");
    }
}

// Runs on each login and does nothing unless the stored invite is addressed to that user. For a
// different user the invite stays stored, so if A logs in first and the invite is for B, it still
// resolves when B logs in.
void FLobbyClient::ProcessPendingStartupInvite(FProductUserId LocalUser)
{
    if (!PendingStartupInvite.IsSet() || !PendingStartupInvite.GetValue().IsComplete(InviteMessageType) ||
        !(PendingStartupInvite.GetValue().Message.To == LocalUser))
        return;
    // Message refers into PendingStartupInvite, which the completion below resets, so don't read
    // it once ProcessLobbyInvite has been called. What the completion needs arrives through its
    // own parameters.
    const FLobbyInviteMessage& Message = PendingStartupInvite.GetValue().Message;
    FInviteRecord Invite;
    Invite.SenderId = Message.From;
    Invite.RecipientId = Message.To;
    Invite.InviteId = Message.Payload.InviteId;
    ProcessLobbyInvite(
        Invite,
        FInviteProcessed(
            [Weak = GetWeakSelf()](const FWideString& Id, TAV_EResult Result, const FLobbyInviteEntry* Entry)
            {
                // The completion holds only a weak reference, so a request in flight doesn't keep
                // the client alive; if the client has gone, the result is dropped.
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                if (!Self)
                    return;
                // Cleared whatever the result and before the broadcast, so a later login, even one
                // started by a listener, doesn't find the same invite again.
                Self->PendingStartupInvite.Reset();
                // The startup invite is announced as accepted, while a pushed one is announced as
                // received. An entry without a lobby still broadcasts, with an empty lobby id. A
                // success without an entry falls through to the warning, and
                // TAV_OperationWillRetry is passed over quietly.
                if (Result == TAV_Success && Entry)
                    Self->BroadcastLobbyInviteAccepted(Id, Entry->LocalUserId, Entry->SenderId,
                                                       Entry->Lobby ? Entry->Lobby->GetLobbyId() : FWideString());
                else if (Result != TAV_OperationWillRetry)
                    TAV_LOG(LogTAVLobby, Warning, u"Failed to resolve the command line invite %s",
                            *ResultCodeToWideString(Result));
            }),
        false);
}

// Handles one pushed invite for the user its handler was bound for. The sender and recipient ids
// come from the push message itself; the JSON payload supplies only the invite id and the two
// display names.
void FLobbyClient::ParseInvite(FProductUserId HandlerUser, const FStompPushMessage& Message)
{
    TAV_LOG(LogTAVLobby, Verbose, u"Lobby Invite Received To: %s From: %s", *Message.ToId.ToRedactedString(),
            *Message.FromId.ToRedactedString());
    // An invite addressed to another user than the one this handler serves is not this user's to see.
    if (!(Message.ToId == HandlerUser))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Dropped a lobby invite addressed to another user");
        return;
    }
    FInviteRecord Invite;
    Invite.SenderId = Message.FromId;
    Invite.RecipientId = Message.ToId;
    FLobbyInvitePayload Payload;
    FJsonVariant Json;
    // The tests run in order and stop at the first failure: an empty payload is never parsed, and
    // ReadLobbyInvitePayload sees only JSON that parsed. A failure records one usage failure and
    // broadcasts nothing.
    if (Message.Payload.IsEmpty() || !FJsonVariant::ParseWideText(Message.Payload, Json) ||
        !ReadLobbyInvitePayload(Json, Payload))
    {
        TUsageCall<FLobbyUsageMetrics>(Platform, LobbyUsageComponent, ParseInviteApi).Record(EUsageOutcome::Failure);
        return;
    }
    Invite.InviteId = Payload.InviteId;
    Invite.SenderDisplayName = Payload.FromDisplayName;
    Invite.RecipientDisplayName = Payload.ToDisplayName;
    ProcessLobbyInvite(
        Invite,
        FInviteProcessed(
            [Weak = GetWeakSelf()](const FWideString& Id, TAV_EResult Result, const FLobbyInviteEntry* Entry)
            {
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                // A pushed invite that doesn't resolve ends here without a log line or broadcast,
                // unlike the startup invite, which warns.
                if (Self && Result == TAV_Success && Entry)
                    Self->BroadcastLobbyInviteReceived(Id, Entry->LocalUserId, Entry->SenderId);
            }),
        true);
}

// Acts on two status values: 2 sets up the user's invite handling and 0 tears it down. Any other
// value, such as 1, leaves handler and state as they are. Previous is not consulted, so the
// outcome depends on the new status alone.
void FLobbyClient::HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current)
{
    (void)Previous;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (Current == 2)
    {
        // Comes before the messaging lookup, so the startup invite is still processed when there
        // is no messaging component and pushed invites can't be bound.
        ProcessPendingStartupInvite(LocalUser);
        const TSharedPointer<FStompMessaging> Channel = Pinned->GetComponent<FStompMessaging>();
        if (!Channel)
        {
            TAV_LOG(LogTAVLobby, Warning, u"Lobby Invite has no messaging component to use.");
            return;
        }
        // The handler captures LocalUser by value, which is what lets ParseInvite compare the
        // message's recipient with the user served. It holds the client weakly, so a message
        // arriving after the client is gone does nothing.
        Channel->ReplaceUserMessageHandler(LobbyInviteHandlerIds, LocalUser, FWideString(InviteMessageType),
                                           FStompMessaging::FHandler::CreateLambda(
                                               [Weak = GetWeakSelf(), LocalUser](const FStompPushMessage& Message)
                                               {
                                                   if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                                                       Self->ParseInvite(LocalUser, Message);
                                               }));
        return;
    }
    if (Current != 0)
        return;
    CloseLobbyConnection(LocalUser, ELobbyConnectionCloseReason::LoggedOut);
    if (uint64* Handle = LobbyInviteHandlerIds.Find(LocalUser.Handle))
    {
        // A missing messaging component or a failed unbind only logs a warning. It must not return
        // early, because the user's remaining lobby state still has to be dropped below.
        if (const TSharedPointer<FStompMessaging> Channel = Pinned->GetComponent<FStompMessaging>())
        {
            uint64 Removing = *Handle;
            if (!Channel->RemoveMessageHandler(Removing))
                TAV_LOG(LogTAVLobby, Warning, u"Lobby Invite Notification not unbound after log-out.");
        }
        else
        {
            TAV_LOG(LogTAVLobby, Warning, u"Lobby Invite has no messaging component to use.");
        }
    }
    InvitesByLocalUser.Remove(LocalUser.Handle);
    PendingInviteSendsByLocalUser.Remove(LocalUser.Handle);
    // Sent after the user's invites and pending sends are removed but before
    // UiEventLobbiesByLocalUser is cleared. Keep that order in mind when adding per-user state
    // that a listener might read.
    FNotificationRegistry::BroadcastFromWeakOwner<FLobbyUserLoggedOutMessageType>(
        Platform, FLobbyUserLoggedOutMessageType{LocalUser});
    UiEventLobbiesByLocalUser.Remove(LocalUser.Handle);
}

// ---- Connect strings ------------------------------------------------------------------------------------------------

TAV_EResult FLobbyClient::GetConnectString(const TAV_Lobby_GetConnectStringOptions* Options, char* OutBuffer,
                                           int32* InOutBufferLength)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, GetConnectApi);
    // Checked before the version because every later failure path writes 0 through this pointer.
    if (InOutBufferLength == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter InOutBufferLength in function TAV_Lobby_GetConnectString reason: cannot be null");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
    {
        *InOutBufferLength = 0;
        return TAV_IncompatibleVersion;
    }
    if (IsEmptyText(Options->LobbyId))
    {
        *InOutBufferLength = 0;
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_GetConnectStringOptions.LobbyId reason: cannot be null or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    // Code is declared in the condition so the failing login result can be returned unchanged,
    // after the length has been set to 0.
    if (const TAV_EResult Code = CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_GetConnectStringOptions", LocalUser);
        !Call.Check(Code))
    {
        *InOutBufferLength = 0;
        return Code;
    }
    const FWideString LobbyId = WideFromUtf8(Options->LobbyId);
    // The search is made for this local user, so a well-formed lobby id alone is not enough:
    // without a record for the user the call ends in TAV_NotFound.
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
    {
        *InOutBufferLength = 0;
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_GetConnectString failed. Lobby not found: %s", *LobbyId);
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    // Built from the record's own id rather than from the caller's text.
    const FWideString Text =
        MakeConnectString(FConnectStringGameDesc{EIntegratedGameType::Lobby, Record->GetLobbyId()});
    return CopyUtf8ToOutBuffer(Text, OutBuffer, InOutBufferLength, ConnectStringWarnLength);
}

// The reverse of GetConnectString: takes the lobby id back out of the text. It needs no user,
// login or lobby record, so it also works for a lobby this client has never joined.
TAV_EResult FLobbyClient::ParseConnectString(const TAV_Lobby_ParseConnectStringOptions* Options, char* OutBuffer,
                                             int32* InOutBufferLength)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, ParseConnectApi);
    if (InOutBufferLength == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter InOutBufferLength in function TAV_Lobby_ParseConnectString reason: cannot be null");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
    {
        *InOutBufferLength = 0;
        return TAV_IncompatibleVersion;
    }
    if (IsEmptyText(Options->ConnectString))
    {
        *InOutBufferLength = 0;
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_ParseConnectStringOptions.ConnectString reason: cannot be null or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    TOptionalValue<FConnectStringGameDesc> Desc;
    // The qualified name is required: inside this member an unqualified ParseConnectString would
    // find the member itself, not the namespace function. A refused parse and a parse that leaves
    // Desc unset both give TAV_UnexpectedError, so GetValue below is reached only with a value.
    if (!Vell::Tarnwick::ParseConnectString(WideFromUtf8(Options->ConnectString), Desc) || !Desc.IsSet())
    {
        *InOutBufferLength = 0;
        return TAV_UnexpectedError;
    }
    return CopyUtf8ToOutBuffer(Desc.GetValue().GameId, OutBuffer, InOutBufferLength, ConnectStringWarnLength);
}
} // namespace Vell::Tarnwick
