/// \file FP2PClient's signalling over the messaging channel: sending with message ids and queues, resends,
/// batched cumulative acknowledgements, expiry, and the checks and dispatch of received messages.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PClient.h"

namespace Vell::Tarnwick
{
namespace
{
double Now()
{
    return FPlatformClockSeam::Seconds();
}

int32 MaxUnacknowledged()
{
    return FP2PProcessSettings::Get().SignalMaxUnacknowledgedMessages;
}

FStompPushMessage MakeMessage(FProductUserId From, FProductUserId To, int32 Type, const FP2PSessionGuid& Guid,
                              int64 MessageId, FWideString&& Payload)
{
    FSignalMessageEnvelope Envelope;
    Envelope.SessionGuid = Guid;
    Envelope.MessageId = MessageId;
    Envelope.Payload = std::move(Payload);
    FStompPushMessage Message;
    Message.FromId = From;
    Message.ToId = To;
    Message.MessageType = SignalMessageTypeToString(Type);
    Message.Payload = WriteSignalEnvelope(Envelope);
    return Message;
}
} // namespace

bool FP2PClient::SendSignalMessage(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                   const FP2PSessionGuid& SessionGuid, int32 Type, FWideString&& Payload)
{
    const char16_t* Refusal = nullptr;
    if (!LocalUserId.IsValid())
        Refusal = u"Attempted to send signal message with an invalid LocaUserId";
    else if (!RemoteUserId.IsValid())
        Refusal = u"Attempted to send signal message with an invalid RemoteUserId";
    else if (SessionGuid.IsZero())
        Refusal = u"Attempted to send signal message with an invalid SessionGuid";
    else if (bIsShuttingDown)
        Refusal = u"Attempted to send signal message during the ongoing shutdown process";
    else if (!Platform.Pin())
        Refusal = u"Attempted to send signal message while platform is invalid";
    if (Refusal)
    {
        TAV_LOG(LogTAVP2P, Warning, u"%s", Refusal);
        return false;
    }
    const TSharedPointer<FP2PLocalPlayerState> Local = GetOrCreateLocalPlayerState(LocalUserId);
    if (!Local)
        return false;
    const TSharedPointer<FSignalRemoteState> Remote = Local->GetOrAddSignalState(RemoteUserId);
    const double Time = Now();
    FSignalSessionRecord& Session = Remote->GetOrAddSession(SessionGuid, Time);
    Session.LastActivityTime = Time;
    if (Type == int32(ESignalMessageType::RequestConnection) || Type == int32(ESignalMessageType::AcceptConnection))
        Remote->bAckAllowed = true;
    FPendingSignalMessage Pending;
    Pending.SessionGuid = SessionGuid;
    Pending.MessageId = ++Session.LastSentId;
    Pending.Message = MakeMessage(LocalUserId, RemoteUserId, Type, SessionGuid, Pending.MessageId, std::move(Payload));
    Pending.LastSendTime = Time;

    const FWideString Local16 = LocalUserId.ToRedactedString();
    const FWideString Remote16 = RemoteUserId.ToRedactedString();
    const FWideString Guid16 = SessionGuidToString(SessionGuid);
    const long long Id = Pending.MessageId;
    const FWideString& TypeText = Pending.Message.MessageType;
    const int32 Attempts = SignalResendMaximumAttempts;
    const auto Queue = [&](const char16_t* Reason, bool bWarning)
    {
        if (bWarning)
            TAV_LOG(
                LogTAVP2P, Warning,
                u"%s LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s] MessageId=[%lld] Type=[%s] SentTimes=[0/%d]",
                Reason, *Local16, *Remote16, *Guid16, Id, *TypeText, Attempts);
        else
            TAV_LOG(
                LogTAVP2P, Verbose,
                u"%s LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s] MessageId=[%lld] Type=[%s] SentTimes=[0/%d]",
                Reason, *Local16, *Remote16, *Guid16, Id, *TypeText, Attempts);
        Pending.SendCount = 0;
        return Remote->SendQueue.Push(std::move(Pending));
    };
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    if (RelayControl == TAV_RC_ForceRelays && !HasValidTurnCredentials())
        return Queue(u"Queuing signaling message for peer while waiting for turn credentials to be ready.", false);
    if (!Channel || !Channel->IsUserConnected(LocalUserId))
        return Queue(u"Queuing signaling message for peer while waiting for signal service to be ready.", false);
    if (!Remote->SendQueue.IsEmpty())
        return Queue(u"Queuing signaling message for peer while waiting for older messages to be sent.", false);
    if (Remote->CountUnacknowledged(SessionGuid) >= MaxUnacknowledged())
        return Queue(u"Queuing signaling message for peer while waiting for message acknowledgment from peer.", false);
    if (!Channel->SendMessage(Pending.Message))
        return Queue(u"Failed to send signaling message for peer, adding to queue to be sent later.", true);
    TAV_LOG(LogTAVP2P, Verbose,
            u"Sent signaling data message to peer. LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s] "
            u"MessageId=[%lld] Type=[%s] SentTimes=[1/%d]",
            *Local16, *Remote16, *Guid16, Id, *TypeText, Attempts);
    Pending.SendCount = 1;
    Remote->Unacknowledged.Add(std::move(Pending));
    return true;
}

void FP2PClient::TickSignalling(FP2PLocalPlayerState& Local)
{
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    const bool bReady = Channel && Channel->IsUserConnected(Local.LocalUserId);
    TArray<TAV_ProductUserId> Remotes;
    Local.SignalStates.CopyKeysTo(Remotes);
    for (TAV_ProductUserId Handle : Remotes)
    {
        const TSharedPointer<FSignalRemoteState>* Found = Local.SignalStates.Find(Handle);
        if (!Found || !*Found)
            continue;
        const TSharedPointer<FSignalRemoteState> Remote = *Found;
        const FProductUserId RemoteUserId{Handle};
        if (bReady)
        {
            ResendSignalMessages(Local, RemoteUserId, *Remote);
            SendQueuedSignalMessages(Local, RemoteUserId, *Remote);
            SendSignalAcknowledgements(Local, RemoteUserId, *Remote);
        }
        ExpireSignalSessions(Local, RemoteUserId, *Remote);
    }
}

void FP2PClient::ResendSignalMessages(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId,
                                      FSignalRemoteState& Remote)
{
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    if (!Channel)
        return;
    const double Time = Now();
    int32 Index = 0;
    while (Index < Remote.Unacknowledged.Num())
    {
        FPendingSignalMessage& Entry = Remote.Unacknowledged[Index];
        if (Entry.LastSendTime + SignalResendWaitSeconds > Time)
            break;
        ++Entry.SendCount;
        Entry.LastSendTime = Time;
        TAV_LOG(LogTAVP2P, Verbose,
                u"Resending signaling message for peer. LocalUserId=[%s] RemoteUserId=[%s] MessageId=[%lld] Type=[%s] "
                u"SentTimes=[%d/%d]",
                *Local.LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), (long long)Entry.MessageId,
                *Entry.Message.MessageType, Entry.SendCount, SignalResendMaximumAttempts);
        Channel->SendMessage(Entry.Message);
        if (Entry.SendCount >= SignalResendMaximumAttempts)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Reached maximum send attempts for signal message, will not try further. LocalUserId=[%s] "
                    u"RemoteUserId=[%s] MessageId=[%lld] Type=[%s] SentTimes=[%d/%d]",
                    *Local.LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), (long long)Entry.MessageId,
                    *Entry.Message.MessageType, Entry.SendCount, SignalResendMaximumAttempts);
            Remote.Unacknowledged.RemoveAt(Index);
            continue;
        }
        ++Index;
    }
}

void FP2PClient::SendQueuedSignalMessages(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId,
                                          FSignalRemoteState& Remote)
{
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    if (!Channel)
        return;
    while (!Remote.SendQueue.IsEmpty())
    {
        // The head blocks everything behind it, whatever their sessions, so the order holds.
        if (Remote.CountUnacknowledged(Remote.SendQueue.Peek().SessionGuid) >= MaxUnacknowledged())
            break;
        FPendingSignalMessage Entry;
        Remote.SendQueue.Pop(Entry);
        TAV_LOG(
            LogTAVP2P, Verbose,
            u"Sending queued signaling message for peer. LocalUserId=[%s] RemoteUserId=[%s] MessageId=[%lld] Type=[%s]",
            *Local.LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), (long long)Entry.MessageId,
            *Entry.Message.MessageType);
        Channel->SendMessage(Entry.Message);
        Entry.SendCount = 1;
        Entry.LastSendTime = Now();
        Remote.Unacknowledged.Add(std::move(Entry));
    }
}

void FP2PClient::SendSignalAcknowledgements(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId,
                                            FSignalRemoteState& Remote)
{
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    if (!Channel || !Remote.bAckAllowed)
        return;
    const double Time = Now();
    for (auto& Pair : Remote.Sessions)
    {
        FSignalSessionRecord& Session = Pair.Value;
        if (!Session.bAckPending || Session.AckDueTime > Time)
            continue;
        const FStompPushMessage Message =
            MakeMessage(Local.LocalUserId, RemoteUserId, int32(ESignalMessageType::AcknowledgeMessages), Pair.Key, -1,
                        WriteAcknowledgementPayload(Session.HighestReceivedId));
        if (Channel->SendMessage(Message))
        {
            Session.bAckPending = false;
            Session.LastActivityTime = Time;
        }
    }
}

void FP2PClient::ExpireSignalSessions(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId,
                                      FSignalRemoteState& Remote)
{
    if (Local.Peers.Contains(RemoteUserId.Handle))
        return;
    const double Time = Now();
    TArray<FP2PSessionGuid> Expired;
    for (const auto& Pair : Remote.Sessions)
    {
        if (Time - Pair.Value.LastActivityTime >= SignalSessionExpirySeconds)
            Expired.Add(Pair.Key);
    }
    for (const FP2PSessionGuid& Guid : Expired)
        Remote.Sessions.Remove(Guid);
}

void FP2PClient::HandleSignalMessage(const FStompPushMessage& Message)
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::HandleSignalMessage");
    const FProductUserId LocalUserId = Message.ToId;
    const FProductUserId RemoteUserId = Message.FromId;
    const FWideString Local16 = LocalUserId.ToRedactedString();
    const FWideString Remote16 = RemoteUserId.ToRedactedString();
    FSignalMessageEnvelope Envelope;
    // The sender is the one the backend vouched for; a message without one cannot be answered or ordered.
    if (!LocalUserId.IsValid() || !RemoteUserId.IsValid() || Message.Payload.IsEmpty() ||
        !ReadSignalEnvelope(Message.Payload, Envelope))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received signaling message with an invalid payload format. LocalUserId=[%s] RemoteUserId=[%s] "
                u"Type=[%s] Payload=[%s]",
                *Local16, *Remote16, *Message.MessageType, u"<Redacted>");
        return;
    }
    if (Envelope.Version < SignalEnvelopeVersion || Envelope.Payload.IsEmpty())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received signaling message that is incompatible. LocalUserId=[%s] RemoteUserId=[%s] Type=[%s] "
                u"Payload=[%s]",
                *Local16, *Remote16, *Message.MessageType, u"<Redacted>");
        return;
    }
    const TSharedPointer<FP2PLocalPlayerState> Local = GetOrCreateLocalPlayerState(LocalUserId);
    if (!Local)
        return;
    const TSharedPointer<FSignalRemoteState> Remote = Local->GetOrAddSignalState(RemoteUserId);
    const double Time = Now();
    FSignalSessionRecord& Session = Remote->GetOrAddSession(Envelope.SessionGuid, Time);
    Session.LastActivityTime = Time;
    if (Envelope.MessageId >= 0)
    {
        const auto ScheduleAck = [&]
        {
            if (!Session.bAckPending)
            {
                Session.AckDueTime = Time + SignalAckBatchSeconds;
                Session.bAckPending = true;
            }
        };
        if (Envelope.MessageId <= Session.HighestReceivedId)
        {
            ScheduleAck();
            return;
        }
        if (Envelope.MessageId != Session.HighestReceivedId + 1)
        {
            // Out of order: the sender resends it once the gap is filled.
            return;
        }
        Session.HighestReceivedId = Envelope.MessageId;
        ScheduleAck();
    }
    const TOptionalValue<int32> Type = ParseSignalMessageType(Message.MessageType);
    if (!Type.IsSet())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received signaling message with an invalid message type from peer. LocalUserId=[%s] "
                u"RemoteUserId=[%s] Type=[%s] Payload=[%s]",
                *Local16, *Remote16, *Message.MessageType, u"<Redacted>");
        return;
    }
    TAV_LOG(LogTAVP2P, Verbose, u"Received signaling message from peer. LocalUserId=[%s] RemoteUserId=[%s] Type=[%s]",
            *Local16, *Remote16, *SignalMessageTypeToString(Type.GetValue()));
    if (Type.GetValue() == int32(ESignalMessageType::AcknowledgeMessages))
    {
        HandleSignalMessage_AcknowledgeMessages(LocalUserId, RemoteUserId, Envelope.SessionGuid, Envelope.Payload);
        return;
    }
    HandleSignalMessage_Peer(LocalUserId, RemoteUserId, Envelope.SessionGuid, Type.GetValue(), Envelope.Payload);
}

void FP2PClient::HandleSignalMessage_AcknowledgeMessages(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                                         const FP2PSessionGuid& SessionGuid, const FWideString& Payload)
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::HandleSignalMessage_AcknowledgeMessages");
    FP2PAcknowledgementPayload Ack;
    if (!ReadP2PPayloadText(Payload, Ack))
    {
        TAV_LOG(
            LogTAVP2P, Warning,
            u"Received signaling acknowledgment message with an invalid payload. LocalUserId=[%s] RemoteUserId=[%s]",
            *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString());
        return;
    }
    if (Ack.Version != 1 || Ack.HighestId < 0)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received signaling acknowledgment message with invalid or missing values. LocalUserId=[%s] "
                u"RemoteUserId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString());
        return;
    }
    const TSharedPointer<FP2PLocalPlayerState>* Local = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!Local || !*Local)
    {
        TAV_LOG(
            LogTAVP2P, Verbose,
            u"Dropping signal message acknowledgment for message from unknown peer. LocalUserId=[%s] RemoteUserId=[%s]",
            *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString());
        return;
    }
    const TSharedPointer<FSignalRemoteState> Remote = (*Local)->GetOrAddSignalState(RemoteUserId);
    TArray<FPendingSignalMessage>& List = Remote->Unacknowledged;
    int32 Kept = 0;
    for (int32 Index = 0; Index < List.Num(); ++Index)
    {
        if (List[Index].SessionGuid == SessionGuid && List[Index].MessageId <= Ack.HighestId)
            continue;
        if (Kept != Index)
            List[Kept] = std::move(List[Index]);
        ++Kept;
    }
    while (List.Num() > Kept)
        List.RemoveAt(List.Num() - 1);
}

void FP2PClient::HandleSignalMessage_Peer(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                          const FP2PSessionGuid& SessionGuid, int32 Type, const FWideString& Payload)
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::HandleSignalMessage_Peer");
    TSharedPointer<FRtcPeer> Peer = FindPeer(LocalUserId, RemoteUserId);
    if (!Peer)
    {
        if (Type == int32(ESignalMessageType::LeaveConnection))
            return;
        if (Type != int32(ESignalMessageType::RequestConnection))
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Dropping peer session signal message from unknown peer. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"Type=[%s] Payload=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SignalMessageTypeToString(Type),
                    u"<Redacted>");
            return;
        }
        Peer = FindOrAddPeer(LocalUserId, RemoteUserId);
        if (!Peer)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Unable to process signal message from peer, unable to add peers at this time. LocalUserId=[%s] "
                    u"RemoteUserId=[%s] Type=[%s] Payload=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SignalMessageTypeToString(Type),
                    u"<Redacted>");
            return;
        }
    }
    if (SignalTap && Type != int32(ESignalMessageType::LeaveConnection))
        SignalTap(SessionGuid, Type, Payload);
    switch (ESignalMessageType(Type))
    {
    case ESignalMessageType::RequestConnection:
        Peer->HandleConnectionRequest(SessionGuid, Payload);
        break;
    case ESignalMessageType::AcceptConnection:
        Peer->HandleConnectionAccept(SessionGuid, Payload);
        break;
    case ESignalMessageType::ConnectionOffer:
        Peer->HandleConnectionOffer(SessionGuid, Payload);
        break;
    case ESignalMessageType::ConnectionAnswer:
        Peer->HandleConnectionAnswer(SessionGuid, Payload);
        break;
    case ESignalMessageType::ConnectionCandidateAddresses:
        Peer->HandleConnectionCandidate(SessionGuid, Payload);
        break;
    case ESignalMessageType::ConnectionRenegotiate:
        Peer->HandleConnectionRenegotiate(SessionGuid, Payload);
        break;
    case ESignalMessageType::LeaveConnection:
    {
        FP2PVersionPayload Leave;
        if (!ReadP2PPayloadText(Payload, Leave))
        {
            TAV_LOG(LogTAVP2P, Warning, u"Received malformed leave connection message. Payload=[%s]", u"<Redacted>");
        }
        else if (Leave.Version != 1)
        {
            TAV_LOG(LogTAVP2P, Warning, u"Received invalid leave connection message. Payload=[%s]", u"<Redacted>");
        }
        else
        {
            if (SignalTap)
                SignalTap(SessionGuid, Type, Payload);
            // ClosedRemotely, and no leave message back.
            Peer->LeaveSession(SessionGuid, false, 2);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace Vell::Tarnwick
