/// \file The anti-cheat server's per-client operations, the client state machine's backend steps and its time-out
/// tasks, and message protection through the client table.
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatNotify.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
// The address text without port, or empty when the text is no internet address.
FWideString ParseClientAddress(const FWideString& Text)
{
    // Three things give an empty result: no socket layer, no address object, or text the address
    // class rejects. The caller treats them alike and registers the client without an address.
    FSocketLayer* Layer = FSocketLayer::Get();
    if (!Layer)
        return {};
    const FNetAddressPtr Address = Layer->CreateAddress();
    if (!Address)
        return {};
    bool bValid = false;
    Address->SetIp(*Text, bValid);
    return bValid ? Address->ToString(false) : FWideString();
}

FWideString Redacted(const FWideString& Text)
{
    return MakeRedactedIdText(Text);
}
} // namespace

// Works in a fixed order: check the parameters, pick the client's id, check thread and session,
// add the client to the table, look for a running ban, then start authentication. Nothing is
// stored before AddClient, so a refusal up to that point leaves no trace of the client.
TAV_EResult FAntiCheatServer::RegisterClient(const TAV_AntiCheatServer_RegisterClientOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::RegisterClient");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_RegisterClient");
    // Comes before the other fields are read, since the version tells which fields the caller's
    // structure has.
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2))
        return TAV_IncompatibleVersion;
    if (!Options->ClientHandle)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter TAV_AntiCheatServer_RegisterClientOptions.ClientHandle reason: cannot be zero");
        return Call.Refuse(TAV_InvalidParameters);
    }
    // Converted for both versions: version 1 needs it as the id, version 2 falls back to it, and
    // the gameplay data gets it either way.
    const FWideString AccountText = WideFromUtf8(Options->AccountId_DEPRECATED);
    FWideString UserText;
    FWideString ClientId;
    // UserId is read only from version 2 on, because a version 1 caller's structure need not
    // contain it.
    if (Options->ApiVersion < 2)
    {
        if (AccountText.IsEmpty())
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter TAV_AntiCheatServer_RegisterClientOptions.AccountId_DEPRECATED reason: cannot "
                    u"be null or empty with ApiVersion < 2");
            return Call.Refuse(TAV_InvalidParameters);
        }
        ClientId = AccountText;
    }
    else
    {
        // The user id wins when it converts to text. A null or unconvertible UserId is no error as
        // long as the account id is filled: UserId null with account "abc" registers the client as
        // "abc".
        if (Options->UserId && FAccountIdRegistry::GetProductUserIdText(Options->UserId, UserText))
        {
            ClientId = UserText;
        }
        else if (!AccountText.IsEmpty())
        {
            ClientId = AccountText;
        }
        else
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter TAV_AntiCheatServer_RegisterClientOptions.UserId reason: is not a valid "
                    u"account id");
            return Call.Refuse(TAV_InvalidParameters);
        }
    }
    if (!CheckThread(Call))
        return TAV_InvalidState;
    if (!CheckSession(Call))
        return TAV_NotConfigured;
    FWideString Address;
    // A null or empty address is simply absent and gives no warning. One that fails to parse is
    // logged and dropped, and registration goes on with Address empty.
    if (Options->IpAddress && Options->IpAddress[0])
    {
        Address = ParseClientAddress(WideFromUtf8(Options->IpAddress));
        if (Address.IsEmpty())
            TAV_LOG(LogTAVAntiCheat, Warning,
                    u"[AntiCheatServer] TAV_AntiCheatServer_RegisterClient: Invalid IpAddress: '%s'. Ignoring it.",
                    *WideFromUtf8(Options->IpAddress));
    }
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatServer] [RegisterClient-%03i] ClientHandle: %p ClientType: %i ClientPlatform: %i "
            u"AccountId_DEPRECATED: %s UserId: %s IpAddress: %s",
            Options->ApiVersion, Options->ClientHandle, Options->ClientType, Options->ClientPlatform,
            *Redacted(AccountText), *Redacted(UserText), *Redacted(Address));
    // ClientId becomes the connection's account id, which RunLivenessCheck later uses as the key
    // for a local ban. That is why the ban lookup below must use ClientId as well, not AccountText
    // or UserText.
    const TSharedPointer<FClientConnection> Client = AddClient(
        Options->ClientHandle, ClientId, Address, Options->ClientType, Options->ClientPlatform, RegisterTimeoutSeconds);
    if (!Client)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] [RegisterClient-%03i] Failed.", Options->ApiVersion);
        return Call.Refuse(TAV_UnexpectedError, EUsageOutcome::Failure);
    }
    // Stays 0 when no ban is found, which skips the action below.
    double Remaining = 0.0;
    {
        // Expiry points into the map, so it is used only under the lock and before Remove. The
        // remaining time is copied out, which lets the action be queued after the lock is
        // released.
        std::lock_guard Lock(BanLock);
        if (const double* Expiry = LocalBans.Find(ClientId))
        {
            Remaining = *Expiry - Now();
            // A ban that has run out is cleared here, and the client is then treated like one
            // without a ban.
            if (Remaining <= 0.0)
                LocalBans.Remove(ClientId);
        }
    }
    // A banned client is still registered, because the action has to name a client the game knows;
    // the game removes it on receiving the action. With 125.7 seconds left, 125.7 / 60 truncates
    // to 2 minutes and 125 % 60 gives 5 seconds.
    if (Remaining > 0.0)
        QueueRemoveClientAction(
            *Client, 8,
            FWideString::Sprintf(u"Temporary cooldown in effect for client, expires in %d minutes %d seconds",
                                 int32(std::trunc(Remaining / 60.0)), int32(std::trunc(Remaining)) % 60));
    // Runs after AddClient because its time-out task finds the client through the table.
    StartClientAuthentication(*Client);
    if (GameplayData->HasGameplayData())
    {
        // Owns the UTF-8 bytes for the length of the AddPlayer call. An empty conversion is passed
        // as "" so that the store gets a string and not the data pointer of an empty array.
        TArray<char> Account;
        Utf8FromWide(AccountText, Account);
        GameplayData->AddPlayer(Options->ClientHandle, Account.IsEmpty() ? "" : Account.GetData(), UserText,
                                Options->ClientType, Options->ClientPlatform);
    }
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// Shared by the calls that accept version 1 alone. RegisterClient also takes version 2, and
// ReceiveMessageFromClient has two more parameters to check before the thread, so both spell the
// sequence out. Callers return any code other than TAV_Success unchanged.
TAV_EResult FAntiCheatServer::OpenClientCall(const FAntiCheatCall& Call, int32 ApiVersion, const void* ClientHandle,
                                             const char16_t* OptionsName) const
{
    if (!Call.CheckVersion(ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // A null OptionsName means the call names no client, so a null handle is then accepted.
    if (OptionsName && !ClientHandle)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.ClientHandle reason: cannot be zero", OptionsName);
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!CheckThread(Call))
        return TAV_InvalidState;
    if (!CheckSession(Call))
        return TAV_NotConfigured;
    return TAV_Success;
}

// Looks up by handle alone, since a game call carries no serial. The failure is recorded here, so
// callers return TAV_InvalidParameters directly; going through Call.Refuse as well would count it
// twice.
TSharedPointer<FClientConnection> FAntiCheatServer::FindNamedClient(const FAntiCheatCall& Call,
                                                                    const char16_t* Operation, int32 ApiVersion,
                                                                    void* ClientHandle) const
{
    TSharedPointer<FClientConnection> Client = FindClient(ClientHandle);
    if (!Client)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] [%s-%03i] ClientHandle %p not found.", Operation,
                ApiVersion, ClientHandle);
        Call.Record(EUsageOutcome::InvalidUsage);
    }
    return Client;
}

TAV_EResult FAntiCheatServer::UnregisterClient(const TAV_AntiCheatServer_UnregisterClientOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::UnregisterClient");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_UnregisterClient");
    if (const TAV_EResult Opened = OpenClientCall(Call, Options->ApiVersion, Options->ClientHandle,
                                                  u"TAV_AntiCheatServer_UnregisterClientOptions");
        Opened != TAV_Success)
        return Opened;
    TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatServer] [UnregisterClient-%03i] ClientHandle: %p", Options->ApiVersion,
            Options->ClientHandle);
    size_t Erased = 0;
    {
        // The lock covers the erase alone. A protection call that already holds the connection
        // finishes with it. Tasks and completions still under way find no client at their next
        // lookup and stop, so none has to be cancelled here.
        std::lock_guard Lock(ClientTableLock);
        Erased = Clients.erase(Options->ClientHandle);
    }
    // The erased count doubles as the existence check, so lookup and removal happen under one
    // lock.
    if (Erased == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] [UnregisterClient-%03i] ClientHandle %p not found.",
                Options->ApiVersion, Options->ClientHandle);
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (GameplayData->HasGameplayData())
        GameplayData->RemovePlayer(Options->ClientHandle);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// Feeds one packet to the client's channel and acts on each message that comes out of it. A packet
// may complete no message, one or several, and the code returned is that of the last one handled.
TAV_EResult
FAntiCheatServer::ReceiveMessageFromClient(const TAV_AntiCheatServer_ReceiveMessageFromClientOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::ReceiveMessageFromClient");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_ReceiveMessageFromClient");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Picks the first parameter that fails and keeps its text, which completes the field name in
    // the log line below. With a null handle and a zero length, only the handle is reported.
    const char16_t* Invalid = !Options->ClientHandle          ? u"ClientHandle reason: cannot be zero"
                              : Options->DataLengthBytes == 0 ? u"DataLengthBytes reason: cannot be zero"
                              : !Options->Data                ? u"Data reason: cannot be null"
                                                              : nullptr;
    if (Invalid)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter TAV_AntiCheatServer_ReceiveMessageFromClientOptions.%s",
                Invalid);
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!CheckThread(Call))
        return TAV_InvalidState;
    if (!CheckSession(Call))
        return TAV_NotConfigured;
    TAV_LOG(LogTAVAntiCheat, VeryVerbose, u"[AntiCheatServer] [ReceiveMessageFromClient] ClientHandle: %p Size: %i",
            Options->ClientHandle, int32(Options->DataLengthBytes));
    const TSharedPointer<FClientConnection> Client =
        FindNamedClient(Call, u"ReceiveMessageFromClient", Options->ApiVersion, Options->ClientHandle);
    if (!Client)
        return TAV_InvalidParameters;
    // A packet longer than the channel's buffer is refused before the channel reads it.
    if (Options->DataLengthBytes > uint32(FClientConnection::PacketBufferSize))
        return Call.Refuse(ActOnPacketResult(*Client, ClientPacketResult::TooLarge), EUsageOutcome::Failure);
    const uint8* Bytes = static_cast<const uint8*>(Options->Data);
    // The cast cannot overflow, because longer packets were refused just above.
    int32 Length = int32(Options->DataLengthBytes);
    TAV_EResult Result = TAV_Success;
    // For a packet that completes three messages, the first pass takes the bytes and reports more
    // pending, the second does the same without input, and the third reports none and ends the
    // loop.
    for (;;)
    {
        bool bMorePending = false;
        bool bFlushNeeded = false;
        const int32 Code = Client->ReceivePacket(Bytes, Length, bMorePending, bFlushNeeded);
        Result = ActOnPacketResult(*Client, Code);
        // Every further message the packet completed is taken in turn, until one fails.
        if (Result != TAV_Success || !bMorePending)
            break;
        // The bytes belong to the channel after the first pass. Passing them again would feed the
        // same packet twice, so later passes ask only for what is already buffered.
        Bytes = nullptr;
        Length = 0;
    }
    // One record for the whole packet, however many messages it held.
    Call.Record(Result == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure);
    return Result;
}

// Called for each result of the channel, and directly with TooLarge for a packet the channel never
// saw. TAV_Success lets the receive loop go on to the next pending message; any other code stops
// it.
TAV_EResult FAntiCheatServer::ActOnPacketResult(FClientConnection& Client, int32 Result)
{
    void* const Handle = Client.Handle;
    // The shared ending of the results that make the connection unusable: log, queue the removal,
    // and give the caller the code to return. It captures by reference and must not outlive this
    // call.
    const auto Remove = [&](const char16_t* Line, int32 Reason, const char16_t* Details)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] [ReceiveMessageFromClient] %s Client: %p", Line, Handle);
        QueueRemoveClientAction(Client, Reason, Details);
        return TAV_InvalidRequest;
    };
    switch (Result)
    {
    case ClientPacketResult::Nothing:
        return TAV_Success;
    case ClientPacketResult::InitialMessage:
        // Status 1 is reported as soon as the client has sent its initial message, before the
        // backend is asked. Status 2 follows in OnRegisterMessageAnswer.
        SetClientAuthStatus(Client, 1);
        TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatServer] [ReceiveMessageFromClient] Client: %p TaskType: CCKE",
                Handle);
        SendAuthenticationMessage(Handle, Client.Serial, true);
        return TAV_Success;
    case ClientPacketResult::RegisterMessage:
        SendAuthenticationMessage(Handle, Client.Serial, false);
        return TAV_Success;
    case ClientPacketResult::Message:
    {
        TAV_LOG(LogTAVAntiCheat, VeryVerbose,
                u"[AntiCheatServer] [ReceiveMessageFromClient] Message received. Client: %p", Handle);
        TArray<uint8> Message;
        // The channel announced a message, so a failed pop is an error of this packet. It costs
        // the client no removal, unlike a missing authentication message in
        // SendAuthenticationMessage.
        if (!Client.PopReceived(Message))
            return TAV_InvalidRequest;
        // Copied so that the completion holds plain values. The answer may arrive after the client
        // was unregistered, when a reference to it would dangle.
        const int32 Serial = Client.Serial;
        // Sent without resend. The answer, if it has a payload, goes back to the client through
        // OnClientMessageResult.
        SendClientMessageToBackend(
            Handle, Serial, MakeClientMessageRequest(Client, std::move(Message)), false,
            [Weak = GetWeakSelf(), Handle, Serial](int32 Outcome, const FAntiCheatBackendMessage& Answer)
            {
                if (const TSharedPointer<FAntiCheatServer> Self = Weak.Pin())
                    Self->OnClientMessageResult(Handle, Serial, Outcome, Answer);
            });
        return TAV_Success;
    }
    case ClientPacketResult::Malformed:
        // Only the packet is lost. The client stays registered and no action is queued, in
        // contrast to Corrupt below.
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] [ReceiveMessageFromClient] Corrupted data received and discarded. Client: %p",
                Handle);
        return TAV_InvalidRequest;
    case ClientPacketResult::TooLarge:
        return Remove(u"Message too large.", 2, u"Corrupt or invalid backend message - message too large");
    case ClientPacketResult::Corrupt:
        return Remove(u"Corrupted data received.", 2, u"Corrupt or invalid backend message - corrupted data");
    case ClientPacketResult::SequenceError:
        return Remove(u"Internal data corruption.", 2,
                      u"Corrupt or invalid backend message - internal data corruption");
    case ClientPacketResult::TokenMismatch:
        return Remove(u"Internal token mismatch.", 2, u"Corrupt or invalid backend message - token mismatch");
    case ClientPacketResult::UnexpectedType:
        return Remove(u"Packet flow mismatch.", 2, u"Corrupt or invalid backend message - packet flow mismatch");
    // This result and Unprotected return TAV_Success although a removal is queued: the packet
    // itself was handled properly, and it is the client that is being judged.
    case ClientPacketResult::IntegrityViolation:
        TAV_LOG(LogTAVAntiCheat, Log,
                u"[AntiCheatServer] [ReceiveMessageFromClient] Client Integrity Violation. Client: %p", Handle);
        QueueRemoveClientAction(Client, 6, u"Client integrity violation");
        return TAV_Success;
    case ClientPacketResult::Unprotected:
        TAV_LOG(LogTAVAntiCheat, Log,
                u"[AntiCheatServer] [ReceiveMessageFromClient] Client protection is not active. Client: %p", Handle);
        QueueRemoveClientAction(Client, 4, u"Client protection is not active");
        return TAV_Success;
    // Catches a result code that has no case of its own. A code added to ClientPacketResult ends
    // here, with an error and no action, until it is given one.
    default:
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatServer] [ReceiveMessageFromClient] Unexpected result code. Client: %p", Handle);
        return TAV_UnexpectedError;
    }
}

TAV_EResult FAntiCheatServer::SetClientDetails(const TAV_AntiCheatCommon_SetClientDetailsOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::SetClientDetails");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_SetClientDetails");
    if (const TAV_EResult Opened = OpenClientCall(Call, Options->ApiVersion, Options->ClientHandle,
                                                  u"TAV_AntiCheatCommon_SetClientDetailsOptions");
        Opened != TAV_Success)
        return Opened;
    // The connection is not used, only its existence matters: the details are kept in the gameplay
    // data under the same handle.
    if (!FindNamedClient(Call, u"SetClientDetails", Options->ApiVersion, Options->ClientHandle))
        return TAV_InvalidParameters;
    GameplayData->SetPlayerDetails(Options->ClientHandle, Options->ClientDetailFlags, Options->ClientInputKind);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FAntiCheatServer::SetGameSessionId(const TAV_AntiCheatServer_SetGameSessionIdOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::SetGameSessionId");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_SetGameSessionId");
    // The session id concerns no single client, so the null name switches the handle check off.
    if (const TAV_EResult Opened = OpenClientCall(Call, Options->ApiVersion, nullptr, nullptr); Opened != TAV_Success)
        return Opened;
    // Converted into the component's own string, so the caller's buffer is not needed after the
    // call. A second call replaces the first id.
    GameSessionId = WideFromUtf8(Options->GameSessionId);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FAntiCheatServer::SetClientNetworkState(const TAV_AntiCheatServer_SetClientNetworkStateOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::SetClientNetworkState");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_SetClientNetworkState");
    if (const TAV_EResult Opened = OpenClientCall(Call, Options->ApiVersion, Options->ClientHandle,
                                                  u"TAV_AntiCheatServer_SetClientNetworkStateOptions");
        Opened != TAV_Success)
        return Opened;
    const TSharedPointer<FClientConnection> Client =
        FindNamedClient(Call, u"SetClientNetworkState", Options->ApiVersion, Options->ClientHandle);
    if (!Client)
        return TAV_InvalidParameters;
    // While the network is marked inactive, RunRegisterRepeatCheck and RunLivenessCheck keep
    // running but judge no deadline, so a paused connection is not removed for its silence.
    Client->SetNetworkActive(Options->bIsNetworkActive != 0);
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatServer] [SetClientNetworkState-%03i] ClientHandle: %p bIsNetworkActive: %i",
            Options->ApiVersion, Options->ClientHandle, int32(Options->bIsNetworkActive));
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// ---- Message protection -------------------------------------------------------------------------------------------

namespace
{
// A template because protecting and unprotecting have separate option types with the same field
// names. The values are assigned by position, so their order must follow the members of
// FProtectMessageCall.
template <typename OptionsType> FProtectMessageCall ProtectCallOf(const OptionsType* Options)
{
    return FProtectMessageCall{Options->ApiVersion, Options->ClientHandle, Options->DataLengthBytes, Options->Data,
                               Options->OutBufferSizeBytes};
}
} // namespace

// Lets the shared protection code reach a client's keys without knowing the client table. The
// callable holds a plain this and must not outlive the component; both users build a fresh one for
// each call.
FProtectedContextLookup FAntiCheatServer::ProtectionLookup() const
{
    return [this](void* Handle, const TCallable<void(FProtectedMessageContext&)>& Use) -> bool
    {
        // This shared pointer keeps the connection, and the context inside it, alive while Use
        // runs, even if the game's thread unregisters the client at that moment.
        const TSharedPointer<FClientConnection> Client = FindClient(Handle);
        if (Client)
            Use(Client->GetProtection());
        // Tells the protection code whether the handle was known; when it is false, Use has not
        // been called.
        return Client.IsValid();
    };
}

TAV_EResult
FAntiCheatServer::GetProtectMessageOutputLength(const TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions* Options,
                                                uint32_t* OutBufferSizeBytes)
{
    // The protection calls open no platform scope and check neither thread nor session, because
    // they may come from any thread. This one needs no client either: the length follows from the
    // version and the data length.
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_GetProtectMessageOutputLength");
    const TAV_EResult Result = FAntiCheatMessageProtection::GetProtectMessageOutputLength(
        Options->ApiVersion, Options->DataLengthBytes, OutBufferSizeBytes);
    return Call.CommonResult(Result);
}

TAV_EResult FAntiCheatServer::ProtectMessage(const TAV_AntiCheatServer_ProtectMessageOptions* Options, void* OutBuffer,
                                             uint32_t* OutBytesWritten)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_ProtectMessage");
    const TAV_EResult Result = FAntiCheatMessageProtection::ProtectMessage(ProtectCallOf(Options), OutBuffer,
                                                                           OutBytesWritten, ProtectionLookup());
    return Call.CommonResult(Result);
}

TAV_EResult FAntiCheatServer::UnprotectMessage(const TAV_AntiCheatServer_UnprotectMessageOptions* Options,
                                               void* OutBuffer, uint32_t* OutBytesWritten)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_UnprotectMessage");
    const TAV_EResult Result = FAntiCheatMessageProtection::UnprotectMessage(ProtectCallOf(Options), OutBuffer,
                                                                             OutBytesWritten, ProtectionLookup());
    return Call.CommonResult(Result);
}

// ---- The client state machine -------------------------------------------------------------------------------------

void FAntiCheatServer::StartClientAuthentication(FClientConnection& Client)
{
    // An unprotected client has no message exchange to wait for. It passes through both statuses
    // at once and gets no time-out task.
    if (!Client.bProtected)
    {
        SetClientAuthStatus(Client, 1);
        SetClientAuthStatus(Client, 2);
        return;
    }
    const uint8 First[12] = {5, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    Client.SendMessage(First, sizeof First);
    // The zero point of both durations in the authentication event, so it is set right after the
    // opening message is sent.
    Client.FirstMessageTime = Client.Now();
    void* const Handle = Client.Handle;
    const int32 Serial = Client.Serial;
    // Returning false makes this a one-shot timer. With the default of 120 it fires two minutes
    // after the opening message and decides whether the first half of the exchange took place.
    AddSessionTask(u"CCKET", double(RegisterTimeoutSeconds),
                   [this, Handle, Serial]()
                   {
                       RunRegisterCheck(Handle, Serial);
                       return false;
                   });
}

bool FAntiCheatServer::RunRegisterCheck(void* Handle, int32 Serial)
{
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatServer] [ClientTask] Client: %p TaskType: CCKET.", Handle);
    // Empty when the client was unregistered before the timer fired; there is then nobody left to
    // judge.
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return false;
    // Read once, so that both comparisons below see the same value even if it changes in between.
    const int32 State = Client->MessageState.load();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // In neither state, the client never delivered its part of the first step. The event therefore
    // carries no durations, only the time-out and the failure.
    if (State != 1 && State != 2)
    {
        QueueRemoveClientAction(*Client, 3, u"Authentication timed out (1/2)");
        if (Pinned)
            SendAntiCheatServerAuthEvent(Pinned, int32(RegisterTimeoutSeconds), false, {}, {});
        return false;
    }
    // The client has answered but holds no session token. Clients already given up on or already
    // queued for removal are left out, so a client that SendAuthenticationMessage rejected does
    // not get status 2 here.
    if (!Client->bTokenSet && !Client->bGaveUp && !Client->bRemovalQueued.load())
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatServer] [CCKET] Client: %p - Backend timeout", Handle);
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] Client: %p is reported authenticated although the backend never answered", Handle);
        Client->bGaveUp = true;
        SetClientAuthStatus(*Client, 2);
    }
    return false;
}

// Watches the second half of the exchange. It first runs one time-out period after the backend
// accepted the initial message, and repeats until the client finishes, expires or disappears.
bool FAntiCheatServer::RunRegisterRepeatCheck(void* Handle, int32 Serial)
{
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatServer] [ClientTask] Client: %p TaskType: CCRT.", Handle);
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // Both durations count from the opening message. If that went out at 10.0, the initial message
    // came at 10.4 and the register message at 11.1, the event reports 0.4 and 1.1 seconds.
    const double Auth1 = Client->InitialMessageTime - Client->FirstMessageTime;
    // Tested before the network state, so a client that has finished is reported even while its
    // network is inactive.
    if (Client->MessageState.load() == 2)
    {
        if (Pinned)
            SendAntiCheatServerAuthEvent(Pinned, int32(RegisterTimeoutSeconds), true, Auth1,
                                         Client->RegisterMessageTime - Client->FirstMessageTime);
        return false;
    }
    // Returning true postpones the decision by one more period instead of ending the watch.
    if (!Client->bNetworkActive.load())
        return true;
    // The deadline is looked at only when the task runs, so a client may pass it by up to one
    // period before it is removed. The second duration stays empty because no register message
    // arrived.
    if (Client->Now() >= Client->RegisterDeadline.load())
    {
        QueueRemoveClientAction(*Client, 3, u"Authentication timed out (2/2)");
        if (Pinned)
            SendAntiCheatServerAuthEvent(Pinned, int32(RegisterTimeoutSeconds), false, Auth1, {});
        return false;
    }
    return true;
}

// Runs every 30 seconds once the client is authenticated. A time-out is noticed at the next run:
// were HeartbeatTimeout 60, with the last activity at 100 and runs at 155 and 185, the first sees
// 55 and goes on, the second sees 85 and queues the removal.
bool FAntiCheatServer::RunLivenessCheck(void* Handle, int32 Serial)
{
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return false;
    if (!Client->bNetworkActive.load())
        return true;
    // Taken once, so that both time-outs are measured against the same moment.
    const double Time = Client->Now();
    // Goes first, so a client that is past both limits is removed for its heartbeat and gets no
    // local ban.
    if (Time - Client->LastActivity.load() >= Client->HeartbeatTimeout)
    {
        QueueRemoveClientAction(*Client, 5, u"Heartbeat timed out");
        return false;
    }
    // The ban outlives the connection: an account that registers again too early is given reason 8
    // by RegisterClient, with the time that remains.
    if (Time - Client->LastMessage.load() >= Client->PacketLossTimeout)
    {
        ApplyLocalTemporaryBan(Client->AccountId);
        QueueRemoveClientAction(*Client, 8, u"Excessive packet loss");
        // Ending the task keeps the same removal from being queued again 30 seconds later.
        return false;
    }
    return true;
}

void FAntiCheatServer::SendAuthenticationMessage(void* Handle, int32 Serial, bool bInitial)
{
    // Looks the client up afresh, and the shared pointer keeps it alive to the end of this
    // function.
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return;
    TArray<uint8> Message;
    if (!Client->PopReceived(Message))
    {
        if (bInitial)
            TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] Missing initial message for client: %p.", Handle);
        // Set so that RunRegisterCheck passes over this client when its timer fires and does not
        // report it as authenticated.
        Client->bGaveUp = true;
        QueueRemoveClientAction(*Client, 1, bInitial ? u"Missing initial message" : u"Missing register message");
        return;
    }
    // Unlike ordinary messages these may be resent, since authentication cannot go on without
    // their answer.
    SendClientMessageToBackend(
        Handle, Serial, MakeClientMessageRequest(*Client, std::move(Message)), true,
        [Weak = GetWeakSelf(), Handle, Serial, bInitial](int32 Outcome, const FAntiCheatBackendMessage& Answer)
        {
            // The component may be gone when the answer comes; nothing is done then. bInitial was
            // captured to tell which half of the exchange is being answered.
            const TSharedPointer<FAntiCheatServer> Self = Weak.Pin();
            if (Self && bInitial)
                Self->OnInitialMessageAnswer(Handle, Serial, Outcome, Answer);
            else if (Self)
                Self->OnRegisterMessageAnswer(Handle, Serial, Outcome, Answer);
        });
}

void FAntiCheatServer::OnInitialMessageAnswer(void* Handle, int32 Serial, int32 Outcome,
                                              const FAntiCheatBackendMessage& Message)
{
    // A failed or invalid answer is ignored here. The client then has no session token, and the
    // timer started in StartClientAuthentication settles its case.
    if (Outcome != OutcomeDone || !Message.bValid)
        return;
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return;
    Client->BackendSessionId = Message.SessionId;
    // Message numbering starts over with the new backend session, so it must be reset before
    // further messages are built for that session.
    Client->MessageSequence.store(0);
    GameplayData->SetPlayerBackendSessionId(Handle, Message.SessionId);
    // Comes after the session id is stored, so the client belongs to its backend session before it
    // goes on to the register step.
    Client->AcceptSessionToken(Message.Payload);
    // Started only now, because the second half of the exchange begins with this answer. Until
    // then the first timer alone watches the client.
    AddSessionTask(u"CCRT", double(RegisterTimeoutSeconds),
                   [this, Handle, Serial]() { return RunRegisterRepeatCheck(Handle, Serial); });
}

void FAntiCheatServer::OnRegisterMessageAnswer(void* Handle, int32 Serial, int32 Outcome,
                                               const FAntiCheatBackendMessage& Message)
{
    // An empty payload counts as no answer here, although the initial step accepts one. The client
    // then keeps status 1 and no liveness task is started.
    if (Outcome != OutcomeDone || !Message.bValid || Message.Payload.IsEmpty())
        return;
    const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial);
    if (!Client)
        return;
    SetClientAuthStatus(*Client, 2);
    Client->OnBackendMessage(Message);
    // Liveness is judged only from this point on. During authentication a silent client is the
    // business of the two register checks.
    AddSessionTask(u"Liveness", 30.0, [this, Handle, Serial]() { return RunLivenessCheck(Handle, Serial); });
}

void FAntiCheatServer::OnClientMessageResult(void* Handle, int32 Serial, int32 Outcome,
                                             const FAntiCheatBackendMessage& Message)
{
    // An empty payload means the backend has nothing to tell the client, so no packet is sent.
    if (Outcome != OutcomeDone || !Message.bValid || Message.Payload.IsEmpty())
        return;
    // The lookup by serial keeps an answer meant for an earlier registration from reaching the
    // client that now uses the handle.
    if (const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial))
        Client->SendMessage(Message.Payload.GetData(), Message.Payload.Num());
}
} // namespace Vell::Tarnwick
