/// \file FRtcPeerConnection's states, time limits, ICE events and sends, its offer, answer, candidate and restart
/// exchange, the loopback connection and the peer stand-in.
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PAnalytics.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PRtcText.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Vell::Tarnwick
{
using namespace LibRtc;

namespace
{
double Now()
{
    return FPlatformClockSeam::Seconds();
}
int32 WholeSecondsSince(double Start)
{
    return int32(std::trunc(Now() - Start));
}

} // namespace

const char16_t* RtcPeerConnectionStateToString(uint8 State)
{
    static const char16_t* const Names[] = {u"Disconnected", u"Initializing", u"Initialized",    u"Signaling",
                                            u"Connecting",   u"Connected",    u"ConnectionLost", u"Disconnecting"};
    return State < 8 ? Names[State] : u"";
}

const char16_t* SignalingStateToString(int32 State)
{
    static const char16_t* const Names[] = {u"Stable",          u"HaveLocalOffer",     u"HaveLocalPrAnswer",
                                            u"HaveRemoteOffer", u"HaveRemotePrAnswer", u"Closed"};
    return State >= 0 && State < 6 ? Names[State] : u"Unknown";
}

namespace
{
const char16_t* SignalMessageTypeName(EP2PSignalMessage Type)
{
    switch (Type)
    {
    case EP2PSignalMessage::ConnectionOffer:
        return u"connection_offer";
    case EP2PSignalMessage::ConnectionAnswer:
        return u"connection_answer";
    case EP2PSignalMessage::ConnectionCandidateAddresses:
        return u"connection_candidate_addresses";
    case EP2PSignalMessage::ConnectionRenegotiate:
        return u"connection_renegotiate";
    default:
        return u"";
    }
}
} // namespace

// ---- FRtcPeerConnection: construction ----------------------------------------------------------------------------

FRtcPeerConnection::FRtcPeerConnection(const TSharedPointer<FRtcPeer>& InPeer, bool bInIsConnectionOwner)
    : Platform(InPeer->Platform), Client(InPeer->Client), Peer(InPeer), LocalUserId(InPeer->LocalUserId),
      RemoteUserId(InPeer->RemoteUserId), bIsConnectionOwner(bInIsConnectionOwner),
      OutgoingBudget(InPeer->OutgoingBudget)
{
    const FP2PProcessSettings& Settings = FP2PProcessSettings::Get();
    ConnectionEstablishedTimeoutSeconds = Settings.ConnectionEstablishedTimeoutSeconds;
    ConnectionInterruptedTimeoutSeconds = Settings.ConnectionInterruptedTimeoutSeconds;
    ConnectionSignalingRestartTimeoutSeconds = Settings.ConnectionSignalingRestartTimeoutSeconds;
    Proxy = MakeShared<FRtcPeerConnectionAsyncProxy>(Platform, Client, LocalUserId, RemoteUserId, OutgoingBudget);
}

FRtcPeerConnection::~FRtcPeerConnection()
{
    ReportSignalingComplete();
    ReportConnectingComplete();
    if (!Proxy)
        return;
    if (!Proxy->IsReleased())
    {
        DestroyPeerConnection(P2PCloseUnknown, true);
        // The teardown holds the proxy and marks the release on the signalling thread; no game-thread completion
        // is needed, so this cannot wait for its own tick.
        const auto Deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(ReleaseWaitSeconds * 1000.0));
        while (!Proxy->IsReleased() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Proxy->IsReleased())
        {
            TAV_LOG(LogTAVP2P, Error,
                    u"PeerConnection was not released after %d seconds, going on without it. LocalUserId=[%s] "
                    u"RemoteUserId=[%s]",
                    int32(ReleaseWaitSeconds), *Proxy->GetLocalUserIdText(), *Proxy->GetRemoteUserIdText());
        }
    }
    Proxy.Reset();
}

FWideString FRtcPeerConnection::Describe() const
{
    return FWideString::Sprintf(
        u"LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s] State=[%s] SignalingState=[%s] ConnectionState=[%s]",
        *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SessionGuidToStringOrUnset(SessionGuid),
        RtcPeerConnectionStateToString(uint8(State)), SignalingStateToString(Status.SignalingState),
        IceConnectionStateToString(Status.IceConnectionState));
}

bool FRtcPeerConnection::SetState(ERtcPeerConnectionState NewState, TOptionalValue<ERtcPeerConnectionState> Expected)
{
    if (NewState == State)
        return true;
    if (Expected.IsSet() && Expected.GetValue() != State)
        return false;
    TAV_LOG(LogTAVP2P, Verbose, u"PeerConnection changing state. %s NewState=[%s] ExpectedState[%s]", *Describe(),
            RtcPeerConnectionStateToString(uint8(NewState)),
            Expected.IsSet() ? RtcPeerConnectionStateToString(uint8(Expected.GetValue())) : u"<Unset>");
    State = NewState;
    return true;
}

bool FRtcPeerConnection::IsClosed() const
{
    return State == ERtcPeerConnectionState::Disconnected || State == ERtcPeerConnectionState::Disconnecting ||
           Proxy->bDestroyInFlight;
}

void FRtcPeerConnection::SetSessionGuid(const FP2PSessionGuid& Guid)
{
    const bool bWasZero = SessionGuid.IsZero();
    SessionGuid = Guid;
    if (bWasZero && !Guid.IsZero() && State == ERtcPeerConnectionState::Disconnected &&
        Proxy->PendingOperationCount == 0)
        StartConnection();
}

bool FRtcPeerConnection::SendSignal(EP2PSignalMessage Type, FWideString&& Payload)
{
    const TSharedPointer<FRtcPeer> Pinned = PinPeer();
    if (SessionGuid.IsZero() || !Client.Pin() || !Pinned)
        return false;
    return Pinned->SendSignalMessage(SessionGuid, int32(Type), std::move(Payload));
}

// ---- Starting ------------------------------------------------------------------------------------------------------

bool FRtcPeerConnection::QueueStart(const char16_t* Reason)
{
    if (PendingStart.IsSet())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Cannot start connection, %s. Connection has already been queued. %s", Reason,
                *Describe());
    }
    else
    {
        PendingStart.Emplace();
        TAV_LOG(LogTAVP2P, Verbose, u"Cannot start connection, %s. Connection has been queued. %s", Reason,
                *Describe());
    }
    return true;
}

bool FRtcPeerConnection::IsServerConfigurationReady() const
{
    const TSharedPointer<FP2PClient> Pinned = Client.Pin();
    return Pinned && !Pinned->GetTurnServer().IsEmpty() &&
           (Pinned->GetRelayControl() != TAV_RC_ForceRelays || Pinned->HasValidTurnCredentials());
}

bool FRtcPeerConnection::StartConnection()
{
    if (!Client.Pin())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Cannot start connection, we have no client. %s", *Describe());
        return false;
    }
    if (SessionGuid.IsZero())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Cannot start connection, we have no assigned SessionGuid. %s", *Describe());
        return false;
    }
    if (Status.SignalingRestartStatus != 0)
        return QueueStart(u"we are waiting for our signaling to restart");
    if (Proxy->bCreateInFlight && !Proxy->bDestroyInFlight)
        return QueueStart(u"we are waiting for our PeerConnection to be created");
    if (Proxy->PendingOperationCount > 0)
        return QueueStart(u"we are waiting for to task to complete");
    if (!Proxy->bHasPeerConnection || Proxy->bDestroyInFlight)
    {
        if (State == ERtcPeerConnectionState::Initializing || State == ERtcPeerConnectionState::Disconnecting)
            return QueueStart(u"we are waiting for our PeerConnection to be created");
        if (!IsServerConfigurationReady())
            return QueueStart(u"we are waiting for our server configuration");
        if (PendingStart.IsSet())
        {
            TAV_LOG(LogTAVP2P, Verbose, u"Creating our PeerConnection now. %s", *Describe());
        }
        else
        {
            PendingStart.Emplace();
            TAV_LOG(LogTAVP2P, Verbose, u"Creating our PeerConnection now. Connection has been queued. %s",
                    *Describe());
        }
        CreatePeerConnection();
        return true;
    }
    if (State == ERtcPeerConnectionState::Signaling || State == ERtcPeerConnectionState::Connecting ||
        State == ERtcPeerConnectionState::Connected || State == ERtcPeerConnectionState::ConnectionLost)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Cannot start connection, we are already connecting or connected. %s",
                *Describe());
        return true;
    }
    if (!bIsConnectionOwner)
    {
        if (PendingStart.IsSet() && PendingStart.GetValue().IsSet())
        {
            FSessionDescriptionData Offer = std::move(PendingStart.GetValue().GetValue());
            PendingStart.Reset();
            TAV_LOG(LogTAVP2P, Verbose, u"Starting connection, applying queued connection offer sent by our peer. %s",
                    *Describe());
            ApplyPeerOffer(std::move(Offer));
        }
        else
        {
            TAV_LOG(LogTAVP2P, Verbose, u"Waiting for connection offer. %s", *Describe());
        }
        return true;
    }
    PendingStart.Reset();
    TAV_LOG(LogTAVP2P, Verbose, u"Starting connection, creating an offer to send to our peer. %s", *Describe());
    CreateOfferStep();
    return true;
}

void FRtcPeerConnection::CreatePeerConnection()
{
    SetState(ERtcPeerConnectionState::Initializing, ERtcPeerConnectionState::Disconnected);
    const TWeakPointer<FRtcPeerConnection> Weak = GetWeakSelf();
    FRtcPeerConnectionAsyncProxy::FEvents Events;
    Events.SignalingChange = [Weak] { (void)Weak.Pin(); };
    Events.RenegotiationNeeded = [Weak]
    {
        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
            Self->OnRenegotiationNeeded();
    };
    Events.IceConnectionChange = [Weak](int32 NewState)
    {
        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
            Self->OnIceConnectionChange(NewState);
    };
    Events.IceGatheringChange = [Weak](int32 NewState)
    {
        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
        {
            static const char16_t* const Names[] = {u"IceGatheringNew", u"IceGatheringGathering",
                                                    u"IceGatheringComplete"};
            TAV_LOG(LogTAVP2P, Verbose, u"OnIceGatheringChange() %s NewIceGatheringState=[%s]", *Self->Describe(),
                    NewState >= 0 && NewState < 3 ? Names[NewState] : u"Unknown");
        }
    };
    Events.IceCandidate = [Weak](FIceCandidateData&& Candidate)
    {
        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
            Self->OnIceCandidate(std::move(Candidate));
    };
    Events.IceCandidateError = [Weak] { (void)Weak.Pin(); };
    Events.SelectedCandidatePairChange = [Weak](const FCandidatePairChangeEvent& Event)
    {
        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
            Self->OnSelectedCandidatePairChange(Event);
    };
    Proxy->CreatePeerConnection(
        std::move(Events),
        [Weak](TAV_EResult Result)
        {
            const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result == TAV_Success)
            {
                if (Self->IsClosed())
                {
                    TAV_LOG(LogTAVP2P, Verbose,
                            u"CreatePeerConnection was successful, but our connection is closed. %s",
                            *Self->Describe());
                    return;
                }
                Self->SetState(ERtcPeerConnectionState::Initialized, ERtcPeerConnectionState::Initializing);
                Self->Status.SignalingState = 5;
                if (Self->Status.SignalingRestartStatus == 0 && Self->Status.bSentRestartRequest &&
                    Self->Status.bPeerRequestedRestart && !Self->Proxy->bRestartInFlight)
                {
                    Self->Status.SignalingRestartStartTime.Reset();
                    Self->Status.bSentRestartRequest = Self->Status.bPeerRequestedRestart = false;
                }
                // They wait in the proxy for both descriptions, as any other early candidate.
                TArray<FIceCandidateData> Held = std::move(Self->PendingCandidates);
                Self->PendingCandidates.Empty();
                for (FIceCandidateData& Candidate : Held)
                    Self->Proxy->AddIncomingIceCandidate(std::move(Candidate));
                if (Self->PendingStart.IsSet())
                    Self->StartConnection();
                return;
            }
            if (Self->IsClosed())
            {
                TAV_LOG(LogTAVP2P, Verbose,
                        u"CreatePeerConnection failed, but our connection is closed. %s ErrorResult=[%s]",
                        *Self->Describe(), *ResultCodeToWideString(Result));
                return;
            }
            Self->Close(P2PCloseUnexpectedError, true);
        });
}

// ---- Closing -------------------------------------------------------------------------------------------------------

void FRtcPeerConnection::Close(uint32 Reason, bool bNotifyPeer)
{
    if (State == ERtcPeerConnectionState::Disconnected || State == ERtcPeerConnectionState::Disconnecting)
        return;
    ReportSignalingComplete();
    ReportConnectingComplete();
    TAV_LOG(LogTAVP2P, Log, u"PeerConnection is being closed. %s Reason=[%s]", *Describe(), *CloseReasonToText(Reason));
    DestroyPeerConnection(Reason, false);
    PendingStart.Reset();
    PendingCandidates.Empty();
    ResetStatus();
    if (bNotifyPeer)
    {
        if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
            Pinned->OnConnectionClosed(Reason);
    }
}

void FRtcPeerConnection::DestroyPeerConnection(uint32 Reason, bool bFromDestructor)
{
    if (State == ERtcPeerConnectionState::Disconnected || State == ERtcPeerConnectionState::Disconnecting ||
        Proxy->bDestroyInFlight)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Could not start DestroyPeerConnection, our connection has been closed/closing. %s Reason=[%s]",
                *Describe(), *CloseReasonToText(Reason));
        return;
    }
    SetState(ERtcPeerConnectionState::Disconnecting);
    if (!Proxy->bHasPeerConnection && !Proxy->bCreateInFlight)
    {
        // Nothing to tear down (a failed creation): waiting for the proxy would leave the state Disconnecting.
        SetState(ERtcPeerConnectionState::Disconnected, ERtcPeerConnectionState::Disconnecting);
        ResetStatus();
        return;
    }
    if (bFromDestructor)
    {
        Proxy->DestroyPeerConnection(nullptr);
        return;
    }
    Proxy->DestroyPeerConnection(
        [Weak = GetWeakSelf()](TAV_EResult Result)
        {
            const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result == TAV_Success)
            {
                Self->SetState(ERtcPeerConnectionState::Disconnected, ERtcPeerConnectionState::Disconnecting);
                Self->ResetStatus();
                if (Self->PendingStart.IsSet())
                    Self->StartConnection();
                return;
            }
            if (Self->Proxy->bHasPeerConnection && !Self->Proxy->bDestroyInFlight)
            {
                TAV_LOG(LogTAVP2P, Warning, u"Failed to destroy PeerConnection. %s ErrorResult=[%s]", *Self->Describe(),
                        *ResultCodeToWideString(Result));
            }
        });
}

// ---- Tick, sends and configuration ---------------------------------------------------------------------------------

void FRtcPeerConnection::Tick()
{
    FPlatformScope Scope("Vell::Tarnwick::FRtcPeerConnection::Tick");
    if (State == ERtcPeerConnectionState::Signaling || State == ERtcPeerConnectionState::Connecting)
    {
        if (Status.AttemptStartTime.IsSet() && ConnectionEstablishedTimeoutSeconds != 0)
        {
            const int32 Elapsed = WholeSecondsSince(Status.AttemptStartTime.GetValue());
            if (Elapsed >= ConnectionEstablishedTimeoutSeconds)
            {
                TAV_LOG(LogTAVP2P, Warning, u"Failed to establish connection with peer after %d seconds. %s", Elapsed,
                        *Describe());
                Close(P2PCloseTimedOut, true);
                return;
            }
        }
    }
    else if (State == ERtcPeerConnectionState::ConnectionLost)
    {
        if (Status.ConnectionLostTime.IsSet() && ConnectionInterruptedTimeoutSeconds != 0)
        {
            const int32 Elapsed = WholeSecondsSince(Status.ConnectionLostTime.GetValue());
            if (Elapsed >= ConnectionInterruptedTimeoutSeconds)
            {
                TAV_LOG(LogTAVP2P, Warning, u"Failed to reestablish connection with peer after %d seconds. %s", Elapsed,
                        *Describe());
                Close(P2PCloseTimedOut, true);
                return;
            }
        }
    }
    else if (State == ERtcPeerConnectionState::Connected)
    {
        Proxy->ProcessOutgoingPacketQueue();
    }
    if (Status.SignalingRestartStartTime.IsSet() && ConnectionSignalingRestartTimeoutSeconds != 0)
    {
        const int32 Elapsed = WholeSecondsSince(Status.SignalingRestartStartTime.GetValue());
        if (Elapsed >= ConnectionSignalingRestartTimeoutSeconds)
        {
            TAV_LOG(LogTAVP2P, Warning, u"Failed to restart connection signaling with peer after %d seconds. %s",
                    Elapsed, *Describe());
            Close(P2PCloseNegotiationError, true);
        }
    }
}

TAV_EResult FRtcPeerConnection::SendData(uint32 Reliability, uint8 RouteId, uint8 Channel, const TArray<uint8>& Packet,
                                         bool bForce)
{
    if (State != ERtcPeerConnectionState::Connected)
        return TAV_NoConnection;
    if (Reliability > TAV_PR_ReliableOrdered)
        return TAV_InvalidParameters;
    if (!OutgoingBudget || !OutgoingBudget->TryAddOutgoing(
                               uint64(Packet.Num()) + P2PPacketHeaderBytes + P2POutgoingPacketOverhead, bForce))
        return TAV_LimitExceeded;
    Proxy->SendData(int32(Reliability), RouteId, Channel, Packet.GetData(), Packet.Num());
    return TAV_Success;
}

void FRtcPeerConnection::UpdateConfiguration(const FRtcConfiguration& Configuration)
{
    if (PendingStart.IsSet() && State == ERtcPeerConnectionState::Disconnected)
    {
        StartConnection();
        return;
    }
    if (!Proxy->bDestroyInFlight && (Proxy->bHasPeerConnection || Proxy->bCreateInFlight))
        Proxy->SetPeerConnectionConfiguration(Configuration);
}

// ---- ICE events ----------------------------------------------------------------------------------------------------

void FRtcPeerConnection::OnIceConnectionChange(int32 NewState)
{
    TAV_LOG(LogTAVP2P, Verbose, u"OnIceConnectionChange() %s NewIceConnectionState=[%s]", *Describe(),
            IceConnectionStateToString(NewState));
    const int32 Previous = Status.IceConnectionState;
    switch (NewState)
    {
    case int32(EIceConnectionState::Checking):
        Status.IceConnectionState = NewState;
        if (IsClosed())
        {
            TAV_LOG(LogTAVP2P, Verbose,
                    u"PeerConnection Event IceStateChecking occurred, but our connection is closed. %s", *Describe());
        }
        else if (!Status.IceCheckingStartTime.IsSet())
            Status.IceCheckingStartTime = Now();
        break;
    case int32(EIceConnectionState::Connected):
    case int32(EIceConnectionState::Completed):
        if (NewState == int32(EIceConnectionState::Connected) || Previous == int32(EIceConnectionState::Disconnected))
        {
            Status.IceConnectionState = int32(EIceConnectionState::Connected);
            ConnectedStep(Previous);
        }
        break;
    case int32(EIceConnectionState::Failed):
        Status.IceConnectionState = NewState;
        if (!IsClosed())
        {
            ReportSignalingComplete();
            ReportConnectingComplete();
            // A connection that never had a local address to check from: the transport's own line stays below the
            // WebRTC log level a game sees, so the cause is told here, once per connection.
            if (Status.LocalIceCandidateCount == 0)
            {
                const TSharedPointer<FP2PClient> Owner = Client.Pin();
                TAV_LOG(LogTAVP2P, Warning,
                        u"Connection failed before it had a local address: no UDP port of the range %d-%d could be "
                        u"bound (free one or widen the range with TAV_P2P_SetPortRange), or relays were forced and "
                        u"none answered. %s",
                        Owner ? Owner->GetMinPort() : 0, Owner ? Owner->GetMaxPort() : 0, *Describe());
            }
            const uint32 Reason = Previous == int32(EIceConnectionState::Connected)      ? P2PCloseConnectionClosed
                                  : Previous == int32(EIceConnectionState::Disconnected) ? P2PCloseTimedOut
                                                                                         : P2PCloseConnectionFailed;
            Close(Reason, true);
        }
        break;
    case int32(EIceConnectionState::Disconnected):
        Status.IceConnectionState = NewState;
        if (!IsClosed() && State == ERtcPeerConnectionState::Connected)
        {
            SetState(ERtcPeerConnectionState::ConnectionLost, ERtcPeerConnectionState::Connected);
            Status.ConnectionLostTime = Now();
            if (Status.LastConnectionEvent == uint8(5))
            {
                if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
                    Pinned->OnConnectionInterrupted();
                Status.LastConnectionEvent = uint8(6);
            }
        }
        break;
    case int32(EIceConnectionState::Closed):
        Status.IceConnectionState = NewState;
        break;
    default:
        break;
    }
}

void FRtcPeerConnection::ConnectedStep(int32 PreviousIceState)
{
    const char16_t* Word = PreviousIceState == int32(EIceConnectionState::Disconnected) ? u"reconnected" : u"connected";
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"PeerConnection has successfully %s, but our connection is closed. %s", Word,
                *Describe());
        return;
    }
    TAV_LOG(LogTAVP2P, Log, u"PeerConnection has successfully %s. %s", Word, *Describe());
    if (State == ERtcPeerConnectionState::Connecting)
    {
        SetState(ERtcPeerConnectionState::Connected, ERtcPeerConnectionState::Connecting);
        const bool bWasInterrupted = Status.LastConnectionEvent == uint8(6);
        TAV_LOG(LogTAVP2P, Verbose, u"Signaling complete and our connection is %s. %s",
                bWasInterrupted ? u"reestablished" : u"established", *Describe());
        if (!SessionGuid.IsZero())
        {
            ReportConnectingComplete();
            if (Status.LastConnectionEvent != uint8(5))
            {
                if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
                    Pinned->OnConnectionEstablished(
                        bWasInterrupted ? P2PConnectionEventReconnection : P2PConnectionEventNew, Status.NetworkType);
            }
            Status.LastConnectionEvent = uint8(5);
        }
    }
    else if (State == ERtcPeerConnectionState::ConnectionLost)
    {
        SetState(ERtcPeerConnectionState::Connected, ERtcPeerConnectionState::ConnectionLost);
        Status.ConnectionLostTime.Reset();
        if (Status.LastConnectionEvent == uint8(6))
        {
            if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
                Pinned->OnConnectionEstablished(P2PConnectionEventReconnection, Status.NetworkType);
            Status.LastConnectionEvent = uint8(5);
        }
    }
}

void FRtcPeerConnection::OnSelectedCandidatePairChange(const FCandidatePairChangeEvent& Event)
{
    const int32 Previous = Status.NetworkType;
    if (Event.Remote.Type == EIceCandidateType::Relay)
    {
        Status.NetworkType = P2PNetworkRelayed;
        const FRtcString& Address = Event.Remote.Address;
        if (Address == "0.0.0.0" || Address == "::")
            Status.RelayIPAddress.Reset();
        else if (Address.find(':') != FRtcString::npos)
            Status.RelayIPAddress =
                FWideString::Sprintf(u"[%s]:%d", *WideFromRtcText(Address), int32(Event.Remote.Port));
        else
            Status.RelayIPAddress = FWideString::Sprintf(u"%s:%d", *WideFromRtcText(Address), int32(Event.Remote.Port));
    }
    else
    {
        Status.NetworkType = P2PNetworkDirect;
        Status.RelayIPAddress.Reset();
    }
    if (Status.NetworkType != Previous && Status.LastConnectionEvent == uint8(5))
    {
        if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
            Pinned->OnConnectionEstablished(P2PConnectionEventReconnection, Status.NetworkType);
    }
}

// ---- Analytics -----------------------------------------------------------------------------------------------------

void FRtcPeerConnection::ReportSignalingComplete()
{
    if (Status.bSignalingCompleteReported || SessionGuid.IsZero() || !Status.AttemptStartTime.IsSet())
        return;
    Status.bSignalingCompleteReported = true;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordP2PSignalingComplete(Pinned, SessionGuid, Status.SignalingState == 0, Status.AttemptStartTime.GetValue());
}

void FRtcPeerConnection::ReportConnectingComplete()
{
    if (Status.bConnectingCompleteReported || SessionGuid.IsZero() || !Status.AttemptStartTime.IsSet())
        return;
    Status.bConnectingCompleteReported = true;
    FP2PConnectingCompleteData Data;
    Data.SessionGuid = SessionGuid;
    Data.bWasSuccessful = Status.IceConnectionState == int32(EIceConnectionState::Connected);
    Data.LocalIceCandidateCount = Status.LocalIceCandidateCount;
    Data.RemoteIceCandidateCount = Status.RemoteIceCandidateCount;
    Data.SignalingStartTime = Status.AttemptStartTime.GetValue();
    if (Status.IceCheckingStartTime.IsSet())
        Data.ConnectionStartTime = Status.IceCheckingStartTime.GetValue();
    if (Status.RelayIPAddress.IsSet())
        Data.RelayIPAddress = Status.RelayIPAddress.GetValue();
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordP2PConnectingComplete(Pinned, Data);
}

// ---- The exchange --------------------------------------------------------------------------------------------------

bool FRtcPeerConnection::RestartCheck(const char16_t* Operation, const char16_t* Suffix)
{
    if (Status.SignalingRestartStatus != 1)
        return false;
    const FWideString Tail = Suffix != nullptr ? FWideString(Suffix) : FWideString();
    if (Proxy->PendingOperationCount == 0)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"%s was successful, but we need to restart signaling. Attempting to restart now. %s%s", Operation,
                *Describe(), *Tail);
        RestartConnection();
    }
    else
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"%s was successful, but we need to restart signaling. Waiting for other tasks to complete. %s%s",
                Operation, *Describe(), *Tail);
    }
    return true;
}

void FRtcPeerConnection::CreateOfferStep()
{
    Status.AttemptStartTime = Now();
    SetState(ERtcPeerConnectionState::Signaling, ERtcPeerConnectionState::Initialized);
    Proxy->CreateOffer(
        [Weak = GetWeakSelf()](FDescriptionResult&& Result)
        {
            if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
                Self->OnCreateLocalDescription(true, std::move(Result));
        });
}

void FRtcPeerConnection::OnCreateLocalDescription(bool bOffer, FDescriptionResult&& Result)
{
    const char16_t* Operation = bOffer ? u"CreateOffer" : u"CreateAnswer";
    if (Result.IsOk())
    {
        if (IsClosed())
        {
            TAV_LOG(LogTAVP2P, Verbose, u"%s was successful, but our connection is closed. %s", Operation, *Describe());
            return;
        }
        if (RestartCheck(Operation))
            return;
        const FRtcString Sdp = Result.Description->ToString();
        if (Sdp.empty())
        {
            TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to being unable to serialize Session Description. %s",
                    *Describe());
            Close(P2PCloseUnexpectedError, true);
            return;
        }
        const FWideString Json = WriteSessionDescriptionJson(
            FP2PSessionDescriptionText{WideFromUtf8(SdpTypeName(Result.Description->GetType())), WideFromRtcText(Sdp)});
        SetLocalDescriptionStep(std::move(Result.Description),
                                bOffer ? EP2PSignalMessage::ConnectionOffer : EP2PSignalMessage::ConnectionAnswer,
                                Json);
        return;
    }
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Warning, u"%s failed, but our connection is closed. %s ErrorResult=[%s]", Operation,
                *Describe(), *ResultCodeToWideString(Result.Result));
        return;
    }
    TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to %s failing. %s ErrorResult=[%s]", Operation, *Describe(),
            *ResultCodeToWideString(Result.Result));
    Close(P2PCloseUnexpectedError, true);
}

void FRtcPeerConnection::ApplyPeerOffer(FSessionDescriptionData&& Offer)
{
    Status.AttemptStartTime = Now();
    SetState(ERtcPeerConnectionState::Signaling, ERtcPeerConnectionState::Initialized);
    Proxy->CreateSessionDescription(std::move(Offer),
                                    [Weak = GetWeakSelf()](int32 Type, FDescriptionResult&& Result)
                                    {
                                        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
                                            Self->OnCreateSessionDescription(Type, std::move(Result));
                                    });
}

void FRtcPeerConnection::OnCreateSessionDescription(int32 Type, FDescriptionResult&& Result)
{
    const FWideString TypeText = FWideString::Sprintf(u" SessionType=[%s]", SdpTypeToString(Type));
    if (Result.IsOk())
    {
        if (IsClosed())
        {
            TAV_LOG(LogTAVP2P, Verbose, u"CreateSessionDescription was successful, but our connection is closed. %s%s",
                    *Describe(), *TypeText);
            return;
        }
        if (RestartCheck(u"CreateSessionDescription", *TypeText))
            return;
        if (State == ERtcPeerConnectionState::Signaling)
        {
            SetRemoteDescriptionStep(std::move(Result.Description));
            return;
        }
        TAV_LOG(LogTAVP2P, Warning,
                u"CreateSessionDescription was successful, but our state is no-longer signaling. %s%s", *Describe(),
                *TypeText);
        return;
    }
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"CreateSessionDescription failed, but our connection is closed. %s ErrorResult=[%s]%s", *Describe(),
                *ResultCodeToWideString(Result.Result), *TypeText);
        return;
    }
    TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to CreateSessionDescription failing. %s ErrorResult=[%s]%s",
            *Describe(), *ResultCodeToWideString(Result.Result), *TypeText);
    Close(P2PCloseNegotiationError, true);
}

void FRtcPeerConnection::SetLocalDescriptionStep(std::unique_ptr<FSessionDescription> Description,
                                                 EP2PSignalMessage MessageType, FWideString JsonText)
{
    const ESdpType Type = Description->GetType();
    const int32 Signaling = Status.SignalingState;
    if (Type != ESdpType::Offer)
    {
        if (bIsConnectionOwner)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetLocalDescription with an answer, we are the connection owner. %s",
                    *Describe());
            return;
        }
        if (Signaling != 2 && Signaling != 3)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetLocalDescription with an answer, our signaling state is invalid for this. %s",
                    *Describe());
            return;
        }
    }
    else
    {
        if (!bIsConnectionOwner)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetLocalDescription with an offer, we are not the connection owner. %s",
                    *Describe());
            return;
        }
        if (Signaling != 0 && Signaling != 1 && Signaling != 5)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetLocalDescription with an offer, our signaling state is invalid for this. %s",
                    *Describe());
            return;
        }
    }
    Proxy->SetLocalDescription(
        std::move(Description),
        [Weak = GetWeakSelf(), Type, MessageType, JsonText = std::move(JsonText)](TAV_EResult Result)
        {
            const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result == TAV_Success)
            {
                if (Self->IsClosed())
                {
                    TAV_LOG(LogTAVP2P, Verbose, u"SetLocalDescription was successful, but our connection is closed. %s",
                            *Self->Describe());
                    return;
                }
                if (Self->RestartCheck(u"SetLocalDescription"))
                    return;
                if (Type == ESdpType::Offer)
                {
                    Self->Status.SignalingState = 1;
                }
                else if (Type == ESdpType::PrAnswer)
                {
                    Self->Status.SignalingState = 2;
                }
                else if (Type == ESdpType::Answer)
                {
                    Self->Status.SignalingState = 0;
                    Self->SignalingCompletion();
                }
                if (!Self->SendSignal(MessageType, WriteDataPayload(SignalPayloadVersion, JsonText)))
                {
                    TAV_LOG(
                        LogTAVP2P, Warning,
                        u"Closing connection due to being unable to send Local Description for signal message %s. %s",
                        SignalMessageTypeName(MessageType), *Self->Describe());
                    Self->Close(P2PCloseNegotiationError, true);
                }
                return;
            }
            if (Self->IsClosed())
            {
                TAV_LOG(LogTAVP2P, Warning,
                        u"SetLocalDescription failed, but our connection is closed. %s ErrorResult=[%s]",
                        *Self->Describe(), *ResultCodeToWideString(Result));
                return;
            }
            TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to SetLocalDescription failing. %s ErrorResult=[%s]",
                    *Self->Describe(), *ResultCodeToWideString(Result));
            Self->Close(P2PCloseUnexpectedError, true);
        });
}

void FRtcPeerConnection::SetRemoteDescriptionStep(std::unique_ptr<FSessionDescription> Description)
{
    const ESdpType Type = Description->GetType();
    const int32 Signaling = Status.SignalingState;
    if (Type != ESdpType::Offer)
    {
        if (!bIsConnectionOwner)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetRemoteDescription with an answer, we are not the connection owner. %s",
                    *Describe());
            return;
        }
        if (Signaling != 1 && Signaling != 4)
        {
            TAV_LOG(
                LogTAVP2P, Warning,
                u"Ignoring call to SetRemoteDescription with an answer, our signaling state is invalid for this. %s",
                *Describe());
            return;
        }
    }
    else
    {
        if (bIsConnectionOwner)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetRemoteDescription with an offer, we are the connection owner. %s",
                    *Describe());
            return;
        }
        if (Signaling != 0 && Signaling != 3 && Signaling != 5)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring call to SetRemoteDescription with an offer, our signaling state is invalid for this. %s",
                    *Describe());
            return;
        }
    }
    Proxy->SetRemoteDescription(
        std::move(Description),
        [Weak = GetWeakSelf(), Type](TAV_EResult Result)
        {
            const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result == TAV_Success)
            {
                if (Self->IsClosed())
                {
                    TAV_LOG(LogTAVP2P, Verbose,
                            u"SetRemoteDescription was successful, but our connection is closed. %s",
                            *Self->Describe());
                    return;
                }
                if (Self->RestartCheck(u"SetRemoteDescription"))
                    return;
                if (Type == ESdpType::Offer)
                {
                    Self->Status.SignalingState = 3;
                    Self->Proxy->CreateAnswer(
                        [Weak = Self->GetWeakSelf()](FDescriptionResult&& Answer)
                        {
                            if (const TSharedPointer<FRtcPeerConnection> Again = Weak.Pin())
                                Again->OnCreateLocalDescription(false, std::move(Answer));
                        });
                }
                else if (Type == ESdpType::PrAnswer)
                {
                    Self->Status.SignalingState = 4;
                }
                else if (Type == ESdpType::Answer)
                {
                    Self->Status.SignalingState = 0;
                    Self->SignalingCompletion();
                }
                return;
            }
            if (Self->IsClosed())
            {
                TAV_LOG(LogTAVP2P, Warning,
                        u"SetRemoteDescription failed, but our connection is closed. %s ErrorResult=[%s]",
                        *Self->Describe(), *ResultCodeToWideString(Result));
                return;
            }
            TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to SetRemoteDescription failing. %s ErrorResult=[%s]",
                    *Self->Describe(), *ResultCodeToWideString(Result));
            Self->Close(P2PCloseUnexpectedError, true);
        });
}

void FRtcPeerConnection::SignalingCompletion()
{
    ReportSignalingComplete();
    SetState(ERtcPeerConnectionState::Connecting, ERtcPeerConnectionState::Signaling);
    if (Status.IceConnectionState == int32(EIceConnectionState::Connected))
    {
        SetState(ERtcPeerConnectionState::Connected, ERtcPeerConnectionState::Connecting);
        TAV_LOG(LogTAVP2P, Verbose, u"Signaling complete and our connection is established. %s", *Describe());
        if (Status.LastConnectionEvent != uint8(5))
        {
            ReportConnectingComplete();
            if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
                Pinned->OnConnectionEstablished(P2PConnectionEventNew, Status.NetworkType);
            Status.LastConnectionEvent = uint8(5);
        }
        return;
    }
    if (Status.IceConnectionState == int32(EIceConnectionState::Disconnected))
    {
        SetState(ERtcPeerConnectionState::ConnectionLost, ERtcPeerConnectionState::Connecting);
        TAV_LOG(LogTAVP2P, Verbose, u"Signaling complete and our connection is currently interrupted. %s", *Describe());
        if (Status.LastConnectionEvent != uint8(6))
        {
            if (const TSharedPointer<FRtcPeer> Pinned = PinPeer())
                Pinned->OnConnectionInterrupted();
            Status.LastConnectionEvent = uint8(6);
        }
        return;
    }
    TAV_LOG(LogTAVP2P, Verbose, u"Signaling complete, waiting for connection to establish or fail. %s", *Describe());
}

bool FRtcPeerConnection::ParseIncomingDescription(const FWideString& Text, const char16_t* Formatted,
                                                  const char16_t* Invalid, const char16_t* Key,
                                                  FSessionDescriptionData& Out)
{
    // Offers and answers hold ICE passwords and fingerprints: never logged.
    if (!ReadSessionDescription(Text, Out))
    {
        TAV_LOG(LogTAVP2P, Warning, u"%s %s %s=[<Redacted>]", Formatted, *Describe(), Key);
        Close(P2PCloseInvalidMessage, true);
        return false;
    }
    if (Out.Type.IsEmpty() || Out.Sdp.IsEmpty() || !ParseSdpType(Out.Type).IsSet())
    {
        TAV_LOG(LogTAVP2P, Warning, u"%s %s %s=[<Redacted>]", Invalid, *Describe(), Key);
        Close(P2PCloseInvalidMessage, true);
        return false;
    }
    return true;
}

bool FRtcPeerConnection::IncomingOffer(const FWideString& Offer)
{
    if (bIsConnectionOwner)
    {
        TAV_LOG(LogTAVP2P, Log, u"Ignoring IncomingOffer, we are the connection owner. %s", *Describe());
        Close(P2PCloseInvalidMessage, true);
        return false;
    }
    FSessionDescriptionData Data;
    if (!ParseIncomingDescription(
            Offer, u"Bad IncomingOffer, unable to parse Session Description due to invalidly formatted data.",
            u"Bad IncomingOffer, unable to parse Session Description due to invalid data.", u"OfferData", Data))
        return false;
    if (State == ERtcPeerConnectionState::Initializing || Status.SignalingRestartStatus != 0 || IsClosed())
    {
        TAV_LOG(LogTAVP2P, Log, u"IncomingOffer has been queued as we are not yet ready to start our connection. %s",
                *Describe());
        PendingStart.Emplace(std::move(Data));
        return State == ERtcPeerConnectionState::Disconnected ? StartConnection() : true;
    }
    if (State == ERtcPeerConnectionState::Initialized)
    {
        if (PendingStart.IsSet())
        {
            if (PendingStart.GetValue().IsSet())
            {
                TAV_LOG(
                    LogTAVP2P, Warning,
                    u"Discarding existing pending offer, as we have received a new one and are ready to connect. %s",
                    *Describe());
            }
            PendingStart.Reset();
        }
        TAV_LOG(LogTAVP2P, Verbose, u"Starting connection, applying connection offer sent by our peer. %s",
                *Describe());
        ApplyPeerOffer(std::move(Data));
        return true;
    }
    TAV_LOG(LogTAVP2P, Log, u"IncomingOffer has been queued as we are not yet ready to receive it. %s", *Describe());
    PendingStart.Emplace(std::move(Data));
    return true;
}

bool FRtcPeerConnection::IncomingAnswer(const FWideString& Answer)
{
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring IncomingAnswer, our connection has been closed. %s", *Describe());
        return false;
    }
    if (Status.SignalingRestartStatus != 0)
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring IncomingAnswer, pending Signaling Restart. %s", *Describe());
        return false;
    }
    if (State != ERtcPeerConnectionState::Signaling && State != ERtcPeerConnectionState::Connecting)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Ignoring IncomingAnswer due to being in the incorrect local state. %s",
                *Describe());
        return false;
    }
    FSessionDescriptionData Data;
    if (!ParseIncomingDescription(
            Answer, u"Bad IncomingAnswer, unable to parse Session Description message due to invalidly formatted data.",
            u"Bad IncomingAnswer, unable to parse Session Description message due to invalid data.", u"AnswerData",
            Data))
        return false;
    Proxy->CreateSessionDescription(std::move(Data),
                                    [Weak = GetWeakSelf()](int32 Type, FDescriptionResult&& Result)
                                    {
                                        if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
                                            Self->OnCreateSessionDescription(Type, std::move(Result));
                                    });
    return true;
}

bool FRtcPeerConnection::IncomingCandidate(const FWideString& Candidate)
{
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring IncomingCandidate, our connection has been closed. %s", *Describe());
        return false;
    }
    if (Status.SignalingRestartStatus != 0)
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring IncomingCandidate, pending Signaling Restart. %s", *Describe());
        return false;
    }
    FIceCandidateData Data;
    if (!ReadIceCandidateJson(Candidate, Data))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Bad IncomingCandidate, unable to parse message due to invalidly formatted data. %s "
                u"CandidateData=[<Redacted>]",
                *Describe());
        Close(P2PCloseInvalidMessage, true);
        return false;
    }
    if (Data.Candidate.IsEmpty() || Data.SdpMid.IsEmpty())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Bad IncomingCandidate, unable to parse message due to invalid data. %s CandidateData=[<Redacted>]",
                *Describe());
        Close(P2PCloseInvalidMessage, true);
        return false;
    }
    if ((Proxy->bCreateInFlight && !Proxy->bDestroyInFlight) || State == ERtcPeerConnectionState::Initializing)
    {
        // The owner's candidates come right behind its acceptance and offer, often before our PeerConnection
        // exists. A direct one dropped is learned again from the peer's checks; a relayed one is lost for good: our
        // relay lets in no check from an address we have not sent to.
        if (PendingCandidates.Num() >= int32(P2PMaxQueuedRemoteCandidates))
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Ignoring IncomingCandidate, %d already wait for our PeerConnection to be created. %s",
                    int32(P2PMaxQueuedRemoteCandidates), *Describe());
            return false;
        }
        TAV_LOG(LogTAVP2P, Verbose,
                u"IncomingCandidate has been queued as we are not yet ready to start our connection. %s", *Describe());
        PendingCandidates.Add(std::move(Data));
    }
    else
    {
        Proxy->AddIncomingIceCandidate(std::move(Data));
    }
    ++Status.RemoteIceCandidateCount;
    return true;
}

void FRtcPeerConnection::OnIceCandidate(FIceCandidateData&& Candidate)
{
    TAV_LOG(LogTAVP2P, Verbose, u"HandleIceCandidate() %s Candidate=[<Redacted>]", *Describe());
    ++Status.LocalIceCandidateCount;
    if (IsClosed())
        return;
    if (Candidate.Candidate.IsEmpty() || Candidate.SdpMid.IsEmpty())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Ignoring invalid Candidate Address. %s", *Describe());
        return;
    }
    if (!SendSignal(EP2PSignalMessage::ConnectionCandidateAddresses, WriteCandidateAddressesPayload(Candidate)))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Closing connection due to being unable to send Candidate Address. %s",
                *Describe());
        Close(P2PCloseNegotiationError, true);
    }
}

// ---- Restart -------------------------------------------------------------------------------------------------------

bool FRtcPeerConnection::RestartConnection()
{
    if (SessionGuid.IsZero())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring restart connection request as we have no session yet. %s", *Describe());
        return false;
    }
    if (!IsRestartSupported())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring restart connection request as our peer reported not supporting it. %s",
                *Describe());
        return false;
    }
    if (Status.SignalingRestartStatus == 2)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Ignoring restart connection request as our signaling is already being restarted. %s", *Describe());
        return false;
    }
    if (PendingStart.IsSet())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Clearing pending session offer due to Signaling Restart. %s", *Describe());
        PendingStart.GetValue().Reset();
    }
    if (!Status.SignalingRestartStartTime.IsSet())
        Status.SignalingRestartStartTime = Now();
    if (!Status.bSentRestartRequest)
    {
        if (!SendSignal(EP2PSignalMessage::ConnectionRenegotiate, WriteVersionPayload()))
        {
            TAV_LOG(LogTAVP2P, Warning, u"Failed to restart connection. %s", *Describe());
            Close(P2PCloseNegotiationError, true);
            return false;
        }
        Status.bSentRestartRequest = true;
        if (Status.bPeerRequestedRestart)
            TAV_LOG(LogTAVP2P, Verbose, u"Sent restart connection request answer to peer. %s", *Describe());
        else
            TAV_LOG(LogTAVP2P, Verbose, u"Sent restart connection request to peer. %s", *Describe());
    }
    if (Proxy->bHasPeerConnection && !Proxy->bDestroyInFlight)
    {
        if (Proxy->PendingOperationCount > 0)
        {
            Status.SignalingRestartStatus = 1;
            TAV_LOG(LogTAVP2P, Warning, u"Waiting for PeerConnection task to complete before restarting connection.");
            return true;
        }
        TAV_LOG(LogTAVP2P, Verbose, u"Restarting our PeerConnection. %s", *Describe());
        SetState(ERtcPeerConnectionState::Initializing);
        Status.SignalingRestartStatus = 2;
        Proxy->RestartSignaling(
            [Weak = GetWeakSelf()](TAV_EResult Result)
            {
                if (const TSharedPointer<FRtcPeerConnection> Self = Weak.Pin())
                    Self->OnRestartSignaling(Result);
            });
        return true;
    }
    if (Status.SignalingRestartStatus == 0 && Status.bSentRestartRequest && Status.bPeerRequestedRestart &&
        !Proxy->bRestartInFlight)
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Connection renegotiation completed, starting connection now. %s", *Describe());
        Status.SignalingState = 5;
        Status.SignalingRestartStartTime.Reset();
        Status.bSentRestartRequest = Status.bPeerRequestedRestart = false;
        return StartConnection();
    }
    return true;
}

void FRtcPeerConnection::OnRestartSignaling(TAV_EResult Result)
{
    if (Result == TAV_Success)
    {
        if (IsClosed())
        {
            TAV_LOG(LogTAVP2P, Verbose, u"SignalRestart was successful, but our connection is closed. %s", *Describe());
            return;
        }
        Status.SignalingRestartStatus = 0;
        SetState(ERtcPeerConnectionState::Initialized, ERtcPeerConnectionState::Initializing);
        Status.bSignalingCompleteReported = false;
        Status.AttemptStartTime.Reset();
        Status.RelayIPAddress.Reset();
        Status.SignalingState = 5;
        if (Status.bSentRestartRequest && Status.bPeerRequestedRestart && !Proxy->bRestartInFlight)
        {
            TAV_LOG(LogTAVP2P, Verbose, u"Connection signaling restart completed successfully. %s", *Describe());
            Status.SignalingRestartStartTime.Reset();
            Status.bSentRestartRequest = Status.bPeerRequestedRestart = false;
            StartConnection();
        }
        else
        {
            TAV_LOG(LogTAVP2P, Verbose,
                    u"Connection signaling restart locally completed successfully, waiting on peer to finish. %s",
                    *Describe());
        }
        return;
    }
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"SignalRestart failed, but our connection is closed. %s ErrorResult=[%s]",
                *Describe(), *ResultCodeToWideString(Result));
        return;
    }
    Status.SignalingRestartStatus = 0;
    Status.SignalingRestartStartTime.Reset();
    Status.bSentRestartRequest = Status.bPeerRequestedRestart = false;
    TAV_LOG(LogTAVP2P, Warning, u"Failed to restart connection for requested Signal Renegotiation. %s ErrorResult=[%s]",
            *Describe(), *ResultCodeToWideString(Result));
    Close(P2PCloseUnexpectedError, true);
}

bool FRtcPeerConnection::IncomingRenegotiationRequest()
{
    if (IsClosed())
    {
        TAV_LOG(LogTAVP2P, Verbose, u"Ignoring IncomingRenegotiationRequest, our connection has been closed. %s",
                *Describe());
        return false;
    }
    if (Status.bPeerRequestedRestart)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Ignoring IncomingRenegotiationRequest, we have already received this message from our peer. %s",
                *Describe());
        return false;
    }
    if (!IsRestartSupported())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Ignoring IncomingRenegotiationRequest, as our peer reported not supporting it. %s", *Describe());
        return false;
    }
    Status.bPeerRequestedRestart = true;
    if (PendingStart.IsSet() && PendingStart.GetValue().IsSet())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Discarding existing pending offer, as we have received a connection renegotiation request. %s",
                *Describe());
        PendingStart.GetValue().Reset();
    }
    if (Status.SignalingRestartStatus == 0)
        RestartConnection();
    return true;
}

void FRtcPeerConnection::OnRenegotiationNeeded()
{
    const char16_t* Reason = nullptr;
    if (!Proxy->bHasPeerConnection || Proxy->bDestroyInFlight)
        Reason = u"as we have no PeerConnection to restart";
    else if (IsClosed())
        Reason = u"as our PeerConnection is being shut down";
    else if (State == ERtcPeerConnectionState::Initializing)
        Reason = u"as our PeerConnection is still being initialized";
    else if (State == ERtcPeerConnectionState::Initialized)
        Reason = u"as we have active PeerConnection";
    else if (!IsRestartSupported())
        Reason = u"as our peer reported not supporting it";
    else if (Status.SignalingRestartStatus != 0)
        Reason = u"as it is pending or in progress";
    if (Reason != nullptr)
    {
        TAV_LOG(LogTAVP2P, VeryVerbose, u"Ignoring local connection renegotiation request %s. %s", Reason, *Describe());
        return;
    }
    RestartConnection();
}

// ---- FRtcLoopbackConnection ----------------------------------------------------------------------------------------

FRtcLoopbackConnection::FRtcLoopbackConnection(const TSharedPointer<FRtcPeer>& InPeer)
    : Client(InPeer->Client), Peer(InPeer), LocalUserId(InPeer->LocalUserId)
{
}

FWideString FRtcLoopbackConnection::Describe() const
{
    return FWideString::Sprintf(u"LocalUserId=[%s] SessionGuid=[%s] IsConnectionActive=[%s]",
                                *LocalUserId.ToRedactedString(), *SessionGuidToStringOrUnset(SessionGuid),
                                bIsConnectionActive ? u"true" : u"false");
}

void FRtcLoopbackConnection::Close(uint32 Reason, bool bNotifyPeer)
{
    bIsConnectionActive = false;
    if (bNotifyPeer)
    {
        if (const TSharedPointer<FRtcPeer> Pinned = Peer.Pin())
            Pinned->OnConnectionClosed(Reason);
    }
}

bool FRtcLoopbackConnection::StartConnection()
{
    const TSharedPointer<FRtcPeer> Pinned = Peer.Pin();
    if (!Pinned)
    {
        TAV_LOG(LogTAVP2P, Log,
                u"Unexpected error while trying to start connection with ourselves. Cannot find related peer. %s",
                *Describe());
        return false;
    }
    if (!bIsConnectionActive)
    {
        bIsConnectionActive = true;
        Pinned->OnConnectionEstablished(P2PConnectionEventNew, P2PNetworkDirect);
    }
    return true;
}

TAV_EResult FRtcLoopbackConnection::SendData(uint32 Reliability, uint8 RouteId, uint8 Channel,
                                             const TArray<uint8>& Packet, bool bForce)
{
    (void)Reliability;
    (void)RouteId;
    (void)bForce;
    const TSharedPointer<FRtcPeer> Pinned = Peer.Pin();
    if (!Pinned)
    {
        TAV_LOG(LogTAVP2P, Log, u"Unexpected error while trying to send data to ourselves. %s", *Describe());
        return TAV_UnexpectedError;
    }
    if (!Client.Pin())
        return TAV_UnexpectedError;
    if (!Pinned->DeliverToSelf(SessionGuid, Channel, Packet))
    {
        TAV_LOG(LogTAVP2P, Log,
                u"Unexpected error while trying to send data to ourselves. Cannot find connection for the provided "
                u"session. %s",
                *Describe());
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}
} // namespace Vell::Tarnwick
