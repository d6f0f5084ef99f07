/// \file The anti-cheat client's peers: registration, their packets and tokens, the authentication step, the
/// paced pump of packets to them, and kicks.
#include "Sdk/Services/AntiCheat/Client/AntiCheatP2PClient.h"

#include "Core/Crypto/Sha256.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/Base64.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

namespace Vell::Tarnwick
{
namespace
{
// A token's "exp" may lie this far in the past before it is refused (clock skew between players).
constexpr int64 PeerTokenExpirySkewSeconds = 60;

// Handles are kept as integers and turned back into the caller's opaque pointer for logs and
// callbacks; the pointer is not dereferenced here.
void* PeerPointer(uint64 Handle)
{
    return reinterpret_cast<void*>(uintptr_t(Handle));
}

// Two empty texts count as equal, so a claim that is empty in both tokens passes.
bool SameText(const FWideString& A, const FWideString& B)
{
    return A.Len() == B.Len() && (A.IsEmpty() || A == B);
}

// The signature part of a token: what makes two tokens the same one.
TArray<uint8> PeerTokenSignature(const TArray<uint8>& Token)
{
    // Walks back from the end to just after the last dot: for "ab.cd.ef" it stops at 6 and "ef" is
    // returned. Without a dot the whole token is returned, and a dot at the very end gives an
    // empty array.
    int32 Dot = Token.Num();
    while (Dot > 0 && Token[Dot - 1] != '.')
        --Dot;
    TArray<uint8> Out;
    if (Dot < Token.Num())
        Out.Append(Token.GetData() + Dot, Token.Num() - Dot);
    return Out;
}
} // namespace

// The first deadline comes from the registration time-out: registered at 100 with a time-out of
// 60, the peer has until 160. Once a token passes ValidateToken, the fixed RenewSeconds span takes
// over.
FAntiCheatPeer::FAntiCheatPeer(uint64 InHandle, const FWideString& InUserId, bool bInProtected, double Now,
                               double Timeout, const FAntiCheatClock& Clock)
    : Handle(InHandle), UserId(InUserId), bProtected(bInProtected), RegistrationTime(Now),
      AuthenticationTimeout(Timeout), Initiator(true, FAntiCheatP2PClient::PacketLimit, Clock),
      Responder(false, FAntiCheatP2PClient::PacketLimit, Clock), AuthenticationDeadline(Now + Timeout)
{
}

// The number goes to the log and no further. What is queued is the untrusted event, which
// TickPeerAuthentication later reports with reason 2 whatever the number was. The result is always
// false, so that a check can end with "return Kick(...)".
bool FAntiCheatPeer::Kick(int32 Number)
{
    TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] [QueuePeerKickEvent] Queuing kick for peer: %p, reason: %i",
            PeerPointer(Handle), Number);
    Events.push_back(EventUntrusted);
    return false;
}

// Ties a token to the user the peer was registered as: the claim must match the Base64 text of the
// SHA-256 of UserId. That text is worked out on first need and kept, which holds because UserId is
// const.
bool FAntiCheatPeer::CheckTokenHash(const FWideString& Hash)
{
    if (Hash.IsEmpty())
        return false;
    if (TokenHash.IsEmpty())
    {
        TArray<char> Utf8;
        Utf8FromWide(UserId, Utf8);
        // The last element is the terminator and must stay out of the digest.
        const int32 Length = Utf8.Num() - 1;
        TArray<uint8> Digest;
        if (!HashSHA256(reinterpret_cast<const uint8*>(Utf8.GetData()), Length, Digest))
            return false;
        TokenHash = FBase64Codec::EncodeToWideString(Digest.GetData(), Digest.Num(), false);
    }
    return TokenHash.EqualsIgnoreCase(Hash);
}

// Claims are read only after VerifyPeerToken has accepted the bytes, and the first check to fail
// decides the logged number. Two clocks are in play: expiry is measured in calendar time, while
// Now is the client's own clock in seconds and drives the deadlines.
bool FAntiCheatPeer::ValidateToken(const TArray<uint8>& Message, const FPeerTokenClaims& Local, double Now)
{
    // Fails without queuing a kick: a removed peer has had its kick already, and an empty message
    // holds no token to judge.
    if (State == Removed || Message.Num() == 0)
        return false;
    FPeerTokenClaims Claims;
    if (!VerifyPeerToken(Message.GetData(), Message.Num(), Claims))
        return Kick(1001);
    // An expired token is refused as a forged one would be.
    if (Claims.ExpiresAt + PeerTokenExpirySkewSeconds < FCalendarTime::UtcNow().ToUnixSeconds())
        return Kick(1001);
    // Both ids are compared with those in the local player's own verified token, so a caller needs
    // a local token before calling this.
    if (!SameText(Claims.DeploymentId, Local.DeploymentId))
        return Kick(1004);
    if (!SameText(Claims.ProductId, Local.ProductId))
        return Kick(1005);
    // A token seen before is a replay whatever its "mn" says.
    TArray<uint8> Signature = PeerTokenSignature(Message);
    bool bSeen = false;
    for (const TArray<uint8>& Seen : SeenSignatures)
        bSeen = bSeen || Seen == Signature;
    // The sequence must rise: after 5, both 5 and 3 are refused and 6 passes. A stored 0 switches
    // this check off, which leaves repeats to the signature list.
    if (LastTokenSequence != 0 && LastTokenSequence >= Claims.MatchNumber)
        return Kick(1006);
    LastTokenSequence = Claims.MatchNumber;
    if (bSeen)
        return Kick(1006);
    // Stored before the last two checks, so a token that fails one of those is remembered as well.
    SeenSignatures.Add(std::move(Signature));
    if (!CheckTokenHash(Claims.ProductUserIdHash))
        return Kick(1002);
    // Age is measured against the local token's issue time, not the current time. With a local
    // token issued at 10000, a peer token from 9400 passes and one from 9399 is refused; one
    // issued later than the local token gives a negative age and passes.
    if (Local.IssuedAt - Claims.IssuedAt > int64(FAntiCheatP2PClient::TokenAgeLimitSeconds))
        return Kick(1003);
    // Only the first good token changes the state and queues the authenticated event; later ones
    // just push the deadline out.
    if (State == Registered)
    {
        State = Authenticated;
        Events.push_back(EventAuthenticated);
        AuthenticationTime = Now;
    }
    AuthenticationDeadline = Now + FAntiCheatP2PClient::RenewSeconds;
    return true;
}

FAntiCheatP2PClient::FAntiCheatP2PClient(const FAntiCheatClock& InClock) : Clock(InClock) {}

double FAntiCheatP2PClient::Now() const
{
    return double(Clock.NowNanoseconds()) / double(AntiCheatNanosecondsPerSecond);
}

void FAntiCheatP2PClient::SetPlatform(const TWeakPointer<FVaveRazidPlatform>& InPlatform,
                                      const FWideString& InProductId, const FWideString& InDeploymentId)
{
    Platform = InPlatform;
    ProductId = InProductId;
    DeploymentId = InDeploymentId;
}

void FAntiCheatP2PClient::Start(const FWideString& InLocalUserId)
{
    LocalUserId = InLocalUserId;
    bActive = true;
    AuthenticationTask = Ticker.AddTimedCallable(u"TickPeerAuthentication", float(StepSeconds),
                                                 [this](float)
                                                 {
                                                     TickPeerAuthentication();
                                                     return true;
                                                 });
    PumpTask = Ticker.AddTimedCallable(u"PumpMessagesToPeers", float(StepSeconds),
                                       [this](float)
                                       {
                                           PumpMessagesToPeers();
                                           return true;
                                       });
}

// Ends the session and forgets its peers, local token and held kicks; those kicks are dropped
// without reaching a handler. The kicks switch and the platform and product ids stay set for the
// next Start.
void FAntiCheatP2PClient::Stop()
{
    Peers.clear();
    bHasLocalToken = false;
    LocalToken = FPeerTokenClaims();
    Ticker.RemoveTimedDelegate(AuthenticationTask);
    Ticker.RemoveTimedDelegate(PumpTask);
    AuthenticationTask = PumpTask = 0;
    KickQueue.clear();
    LocalUserId.Empty();
    bActive = false;
}

// The caller gets its own reference, so the peer outlives an unregistration made by a handler in
// the meantime.
TSharedPointer<FAntiCheatPeer> FAntiCheatP2PClient::FindPeer(uint64 Handle) const
{
    const auto Found = Peers.find(Handle);
    return Found == Peers.end() ? TSharedPointer<FAntiCheatPeer>() : Found->second;
}

// Parameters are checked before the session state and the duplicate test, so a bad id is reported
// as such even when no session runs. Nothing is stored until every check has passed.
TAV_EResult FAntiCheatP2PClient::RegisterPeer(const TAV_AntiCheatClient_RegisterPeerOptions& Options,
                                              int32 OptionsVersion, uint32 Timeout)
{
    const uint64 Handle = uint64(uintptr_t(Options.PeerHandle));
    if (Handle == 0)
        return TAV_InvalidParameters;
    FWideString UserId;
    // Callers from version 3 on identify the peer by product user id, at most 32 characters long;
    // older ones pass a UTF-8 account id. Either text becomes the UserId that token hashes are
    // checked against.
    if (OptionsVersion >= 3)
    {
        if (!FAccountIdRegistry::GetProductUserIdText(Options.PeerProductUserId, UserId) || UserId.Len() > 32)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter TAV_AntiCheatClient_RegisterPeerOptions.PeerProductUserId reason: is invalid "
                    u"product user id.");
            return TAV_InvalidParameters;
        }
    }
    else
    {
        if (!Options.AccountId_DEPRECATED || !*Options.AccountId_DEPRECATED)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter TAV_AntiCheatClient_RegisterPeerOptions.AccountId_DEPRECATED reason: cannot be "
                    u"null or empty.");
            return TAV_InvalidParameters;
        }
        UserId = WideFromUtf8(Options.AccountId_DEPRECATED);
    }
    if (!bActive)
        return TAV_NotConfigured;
    // A kicked peer stays in the map as Removed, so its handle cannot be registered again until
    // UnregisterPeer has been called.
    if (Peers.count(Handle))
        return TAV_AntiCheat_PeerAlreadyRegistered;
    // Client type 0 marks a protected peer, the kind that TickPeerAuthentication handles.
    Peers.emplace(Handle,
                  MakeShared<FAntiCheatPeer>(Handle, UserId, Options.ClientType == 0, Now(), double(Timeout), Clock));
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatClient] [RegisterPeer-%03i] Handle: %p, ClientType: %i, ClientPlatform: %i, "
            u"AuthenticationTimeout: %d, AccountId: %s, IpAddress: %s.",
            OptionsVersion, Options.PeerHandle, Options.ClientType, Options.ClientPlatform,
            int32(Options.AuthenticationTimeout), *MakeRedactedIdText(UserId),
            *MakeRedactedIdText(Options.IpAddress ? WideFromUtf8(Options.IpAddress) : FWideString()));
    return TAV_Success;
}

TAV_EResult FAntiCheatP2PClient::UnregisterPeer(uint64 Handle)
{
    return Peers.erase(Handle) ? TAV_Success : TAV_AntiCheat_PeerNotFound;
}

TAV_EResult
FAntiCheatP2PClient::ReceiveMessageFromPeer(const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions& Options)
{
    const uint64 Handle = uint64(uintptr_t(Options.PeerHandle));
    if (Handle == 0 || !Options.Data || Options.DataLengthBytes == 0)
        return TAV_InvalidParameters;
    const TSharedPointer<FAntiCheatPeer> Peer = FindPeer(Handle);
    if (!Peer)
        return TAV_AntiCheat_PeerNotFound;
    // Packets from a removed peer, or too short to hold a header, are dropped and still reported
    // as success. The size test must come before the channel id is read from the header below.
    if (Peer->State == FAntiCheatPeer::Removed || Options.DataLengthBytes < uint32(ReliableChannelWire::HeaderSize))
        return TAV_Success;
    // Longer than any channel packet: refused before the channel sees it.
    const auto* Bytes = static_cast<const uint8*>(Options.Data);
    // Clamped while still unsigned, since a huge length would turn negative as an int32. A length
    // of 300 becomes 257, which is enough to mark it as too large.
    const int32 Length =
        Options.DataLengthBytes > uint32(PacketLimit) ? PacketLimit + 1 : int32(Options.DataLengthBytes);
    // The 8 bytes at offset 4 hold the channel id. A match with our initiator means traffic on the
    // channel we opened; any other id goes to the responder.
    FReliableMessageChannel& Channel =
        AntiCheatWire::Load<uint64>(Bytes + 4) == Peer->Initiator.GetChannelId() ? Peer->Initiator : Peer->Responder;
    TArray<uint8> Message;
    const EReliableChannelResult Result =
        Length > PacketLimit ? EReliableChannelResult::MessageTooLarge : Channel.ReceivePacket(Bytes, Length, Message);
    switch (Result)
    {
    case EReliableChannelResult::Delivered:
    case EReliableChannelResult::DeliveredMorePending:
        // Without a local token there is nothing to compare with, so the delivered message is used
        // up with no effect on the peer's state.
        if (bHasLocalToken && !Peer->ValidateToken(Message, LocalToken, Now()))
            TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] Token validation failed for peer: %p.",
                    Options.PeerHandle);
        break;
    case EReliableChannelResult::Malformed:
        TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatClient] Discarded data from peer: %p.", Options.PeerHandle);
        break;
    case EReliableChannelResult::MessageTooLarge:
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] Queuing kick event for peer: %p, reason: %i",
                Options.PeerHandle, 2001);
        // The event waits for the next authentication step, so no kick handler runs inside this
        // call.
        Peer->Events.push_back(FAntiCheatPeer::EventUntrusted);
        break;
    default:
        break;
    }
    return TAV_Success;
}

// Replaces the token that peers' tokens are measured against and queues the raw bytes to the peers
// registered at this moment. PumpMessagesToPeers does the sending. Null or empty input leaves the
// current token in place.
void FAntiCheatP2PClient::SetLocalToken(const uint8* Bytes, int32 Length)
{
    if (!Bytes || Length <= 0)
        return;
    FPeerTokenClaims Claims;
    bHasLocalToken = VerifyPeerToken(Bytes, Length, Claims);
    // A token that fails to verify also clears the previous one, which suspends the checks in
    // ReceiveMessageFromPeer until a good one arrives.
    LocalToken = bHasLocalToken ? Claims : FPeerTokenClaims();
    if (!bHasLocalToken)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] The protection runtime's peer token did not verify: no token is sent to peers");
        return;
    }
    for (const auto& [Handle, Peer] : Peers)
    {
        // A peer whose initiator still has output is passed over, so tokens do not pile up behind
        // an unfinished send.
        if (Peer->State != FAntiCheatPeer::Removed && !Peer->Initiator.HasOutput())
            Peer->Initiator.QueueMessage(Bytes, Length);
    }
}

void FAntiCheatP2PClient::FireAction(uint64 Handle, int32 Action, int32 Reason, const FWideString& Details) const
{
    TArray<char> Utf8;
    Utf8FromWide(Details, Utf8);
    // Info and the text it points to live on this stack frame, so a handler must copy the details
    // if it wants to keep them.
    const TAV_AntiCheatClient_PeerActionRequiredCallbackInfo Info{nullptr, PeerPointer(Handle), Action, Reason,
                                                                  Utf8.GetData()};
    PeerActionRequiredHandlers.Broadcast(static_cast<const void*>(&Info));
}

void FAntiCheatP2PClient::FireAuthStatus(uint64 Handle, int32 Status) const
{
    const TAV_AntiCheatClient_PeerAuthStatusChangedCallbackInfo Info{nullptr, PeerPointer(Handle), Status};
    PeerAuthStatusChangedHandlers.Broadcast(static_cast<const void*>(&Info));
}

// Reports a kick under a salted hash in place of the user id itself. A handle that is no longer
// registered yields an empty id, and then nothing is sent.
void FAntiCheatP2PClient::RecordKickMetric(uint64 Handle, int32 Reason) const
{
    FWideString UserId = LocalUserId;
    if (Handle != SelfHandle)
    {
        const TSharedPointer<FAntiCheatPeer> Peer = FindPeer(Handle);
        UserId = Peer ? Peer->UserId : FWideString();
    }
    if (UserId.IsEmpty())
        return;
    UserId += FAntiCheatSettings::KickIdSalt();
    TArray<uint8> Units;
    // Each UTF-16 unit is fed low byte first, whatever the machine's byte order: "A" (0x0041)
    // becomes 0x41, 0x00. Changing this order would change every reported hash.
    for (int32 At = 0; At < UserId.Len(); ++At)
    {
        Units.Add(uint8((*UserId)[At] & 0xFF));
        Units.Add(uint8((*UserId)[At] >> 8));
    }
    TArray<uint8> Digest;
    if (!HashSHA256(Units.GetData(), Units.Num(), Digest))
        return;
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    char16_t Text[2 * FSHA256Hasher::DigestSize];
    for (int32 At = 0; At < FSHA256Hasher::DigestSize; ++At)
    {
        // High half first: a digest byte of 0xA7 is written as "A7".
        Text[2 * At] = Hex[Digest[At] >> 4];
        Text[2 * At + 1] = Hex[Digest[At] & 15];
    }
    SendAntiCheatClientKickEvent(Platform.Pin(), Reason, FWideString(2 * FSHA256Hasher::DigestSize, Text));
}

// Reports the kick to the handlers at once when kicks are on, and otherwise holds it for
// SetKicksEnabled.
void FAntiCheatP2PClient::QueueKickEvent(uint64 Handle, int32 Reason, const FWideString& Details)
{
    // Recorded here, before the switch is looked at, so a held kick is counted once, when it
    // arises, and not again on release.
    RecordKickMetric(Handle, Reason);
    if (bKicksEnabled.load())
    {
        FireAction(Handle, 1, Reason, Details);
        return;
    }
    if (Handle != SelfHandle)
    {
        // Kicks are off at the backend: the peer counts as authenticated until they are on again.
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] Kicks are disabled: peer %p is reported authenticated and its kick (reason %i) "
                u"is held until they are enabled",
                PeerPointer(Handle), Reason);
        FireAuthStatus(Handle, 2);
    }
    KickQueue.push_back({Handle, 1, Reason, Details});
}

void FAntiCheatP2PClient::SetKicksEnabled(bool bEnabled)
{
    const uint8 Current = bKicksEnabled.load();
    // Only the change from off to on releases held kicks; setting the same value again fires
    // nothing.
    if (uint8(bEnabled) != Current && Current == 0)
    {
        std::deque<FKickEvent, TSdkStlAllocator<FKickEvent>> Queued;
        // Emptied into a local queue first, because a handler may call Stop or queue another kick,
        // and changing the deque during the loop would invalidate its iterators.
        Queued.swap(KickQueue);
        for (const FKickEvent& Kick : Queued)
            FireAction(Kick.Handle, Kick.Action, Kick.Reason, Kick.Details);
    }
    bKicksEnabled.store(uint8(bEnabled));
}

// Works through each protected peer's queued events, then its deadline. Status and kick handlers
// for token results run from here, which keeps them out of the receive path.
void FAntiCheatP2PClient::TickPeerAuthentication()
{
    // A copy: a handler may unregister peers.
    TArray<TSharedPointer<FAntiCheatPeer>> Snapshot;
    for (const auto& [Handle, Peer] : Peers)
    {
        if (Peer->bProtected)
            Snapshot.Add(Peer);
    }
    const double Time = Now();
    for (const TSharedPointer<FAntiCheatPeer>& Peer : Snapshot)
    {
        bool bTimedOut = false;
        while (Peer->State != FAntiCheatPeer::Removed)
        {
            if (Peer->Events.empty())
            {
                // The deadline is looked at once the events are used up, so an untrusted event
                // takes precedence over a time-out. The comparison is strict: with a deadline of
                // 160, a step at exactly 160 does not time out. It applies to authenticated peers
                // too, which must keep renewing.
                if (Time > Peer->AuthenticationDeadline)
                {
                    Peer->AuthenticationDeadline = Time + RenewSeconds;
                    bTimedOut = true;
                }
                break;
            }
            const int32 Event = Peer->Events.front();
            Peer->Events.pop_front();
            if (Event == FAntiCheatPeer::EventAuthenticated)
            {
                FireAuthStatus(Peer->Handle, 2);
                SendAntiCheatClientPeerAuthenticationEvent(Platform.Pin(), Peer->AuthenticationTimeout,
                                                           Peer->AuthenticationTime - Peer->RegistrationTime);
            }
            else if (Event == FAntiCheatPeer::EventTimedOut)
            {
                bTimedOut = true;
                break;
            }
            else if (Event == FAntiCheatPeer::EventUntrusted)
            {
                QueueKickEvent(Peer->Handle, 2, u"Untrusted client: Bad message");
                // Removed ends the loop and makes later steps, packets and tokens pass this peer
                // by, so it is kicked once. The entry itself stays until UnregisterPeer or Stop.
                Peer->State = FAntiCheatPeer::Removed;
            }
        }
        if (bTimedOut)
        {
            QueueKickEvent(Peer->Handle, 5, u"Authentication timed out");
            Peer->State = FAntiCheatPeer::Removed;
        }
    }
}

// Unlike the authentication step, this covers unprotected peers too. The snapshot holds references
// because a message handler may unregister peers during the loop.
void FAntiCheatP2PClient::PumpMessagesToPeers()
{
    TArray<TSharedPointer<FAntiCheatPeer>> Snapshot;
    for (const auto& [Handle, Peer] : Peers)
        Snapshot.Add(Peer);
    for (const TSharedPointer<FAntiCheatPeer>& Peer : Snapshot)
    {
        for (;;)
        {
            const double Time = Now();
            // The budget is tested before a send, not against the next packet's size: after 200
            // bytes another 256 may go out, and at 456 the loop stops. The count restarts once a
            // full second has passed since the last send.
            if (Time - Peer->LastSendTime >= 1.0)
                Peer->BytesSent = 0;
            else if (Peer->BytesSent > SendWindowBytes)
                break;
            FReliableMessageChannel& Channel = Peer->ChannelToggle == 0 ? Peer->Initiator : Peer->Responder;
            // Flipped before the read, so the channels take turns even when one is empty. An empty
            // initiator ends this peer's turn, and the next step begins with the responder.
            Peer->ChannelToggle ^= 1;
            const FReliableChannelPacket Packet = Channel.ReadOutgoingPacket(PacketLimit);
            if (Packet.Length == 0)
                break;
            Peer->BytesSent += Packet.Length;
            Peer->LastSendTime = Time;
            const TAV_AntiCheatClient_MessageToPeerCallbackInfo Info{nullptr, PeerPointer(Peer->Handle), Packet.Data,
                                                                     uint32(Packet.Length)};
            MessageToPeerHandlers.Broadcast(static_cast<const void*>(&Info));
        }
    }
}
} // namespace Vell::Tarnwick
