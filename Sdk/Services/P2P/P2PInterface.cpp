/// \file The P2P interface operations of FP2PClient: the call frame (scope, thread check, version, local user,
/// login), packets, connection listeners, accepting and closing, the NAT type, settings and queue control.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/RtcPeer.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// One interface call: its scope, the usage frame under "P2PClient" and P2P's own checks, each logging its line and
// recording its outcome when it refuses.
class FP2PCall : public TUsageCall<>
{
public:
    // The base takes the platform handle and the names the usage record is filed under; Scope then
    // opens and lasts as long as the call object. An operation therefore makes its FP2PCall first,
    // as a local, so that its checks, log lines and user callbacks all run inside the scope.
    FP2PCall(FP2PClient& InClient, TWeakPointer<FVaveRazidPlatform> InPlatform, const char* ScopeName,
             const char16_t* InApiName)
        : TUsageCall<>(std::move(InPlatform), u"P2PClient", InApiName), Scope(ScopeName), Client(InClient)
    {
    }

    // Records the outcome that belongs to Code and hands the code back, so an operation can end
    // with "return Call.Result(...)". Refusals of bad arguments go through Invalid instead, which
    // counts them as invalid usage whatever the code is.
    TAV_EResult Result(TAV_EResult Code) const
    {
        RecordResult(Code);
        return Code;
    }
    // Nothing to take is no failure of the call.
    TAV_EResult NotFound() const
    {
        Record(EUsageOutcome::Success);
        return TAV_NotFound;
    }
    TAV_EResult Invalid(TAV_EResult Code) const
    {
        Record(EUsageOutcome::InvalidUsage);
        return Code;
    }

    // Refused only with the setting on, a known game thread and another caller.
    bool CheckThread() const
    {
        // With the setting off, or before a game thread id has been published, every caller
        // passes. The flag is read before the id, so an id that was not yet set is never compared.
        if (!Client.GetEnableAPIFunctionCallThreadChecks() || !GameThreadIdSet.load())
            return true;
        const uint32 Expected = GameThreadId.load();
        const uint32 Actual = FPlatformThreading::GetCurrentThreadId();
        if (Expected == Actual)
            return true;
        // The refusal is already recorded here. Callers just return their own code,
        // TAV_InvalidRequest or 0, and must not record a second outcome.
        Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVP2P, Warning,
                u"Function '%s' called on wrong thread id. ExpectedThreadId=[%u] ActualThreadId=[%u]", ApiName,
                Expected, Actual);
        return false;
    }
    // Hides the base check of the same name in order to supply the P2P log category. Min and Max
    // are the lowest and highest option versions the operation takes; raising Max also means
    // reading the newer fields only behind a version test, as SendPacket does.
    bool CheckVersion(int32 Version, int32 Min, int32 Max) const
    {
        return TUsageCall<>::CheckVersion(Version, Min, Max, LogTAVP2P);
    }
    // TAV_Success, or the login answer (recorded as invalid usage; the caller logs its own line).
    TAV_EResult CheckLogin(FProductUserId User) const
    {
        // The platform is held weakly, so Pin may give null here, and that null is passed on to
        // the login check as it is. The code that comes back is the one the operation returns to
        // its caller.
        const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), User);
        if (Code != TAV_Success)
            Record(EUsageOutcome::InvalidUsage);
        return Code;
    }

private:
    // A member rather than a local of the constructor, so the scope stays open until the operation
    // returns.
    FPlatformScope Scope;
    // A plain reference is enough: each frame is a local of a method of this same client and is
    // gone before that method ends.
    FP2PClient& Client;
};

// The form in which user ids appear in log lines. The result is a temporary, so "*Redacted(User)"
// lends its text only within the one statement; code that needs it for longer must keep the
// string, as RemoveConnectionListener does.
FWideString Redacted(FProductUserId User)
{
    return User.ToRedactedString();
}

// The two receive calls check in this order: thread, version, the local user and its login, then find its state
// (nothing to take without one) and process a batch of BatchSize of its queued packets; What names the call in its
// lines. TAV_Success with OutState and OutChannel (the version 2 filter) set when all pass; otherwise the refusal,
// logged and counted.
template <typename OptionsType>
TAV_EResult CheckReceiveCall(const FP2PCall& Call, const OptionsType& Options, const char16_t* What,
                             const THashMap<TAV_ProductUserId, TSharedPointer<FP2PLocalPlayerState>>& States,
                             int32 BatchSize, TSharedPointer<FP2PLocalPlayerState>& OutState,
                             TOptionalValue<uint8>& OutChannel)
{
    // The thread and version checks record their own refusal, so only the bare code is returned.
    // The other option fields are read after the version is known.
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options.ApiVersion, 1, 2))
        return TAV_IncompatibleVersion;
    const FProductUserId Local{Options.LocalUserId};
    if (!Local.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to %s with an invalid LocalUserId.", What);
        return Call.Invalid(TAV_InvalidUser);
    }
    if (const TAV_EResult Login = Call.CheckLogin(Local); Login != TAV_Success)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to %s with a LocalUserId that did not validate correctly. LocalUserId=[%s] Result=[%s]",
                What, *Redacted(Local), *ResultCodeToWideString(Login));
        return Login;
    }
    // Looked up, not created: a user without a state has received nothing, and polling for packets
    // should not make one.
    const TSharedPointer<FP2PLocalPlayerState>* Found = States.Find(Local.Handle);
    if (!Found || !*Found)
        return Call.NotFound();
    // A shared copy, so the state outlives any change to the map while the caller works with it.
    OutState = *Found;
    // The test comes before the cast because a negative setting would turn into a huge count: -1
    // would ask for 4294967295 packets. Zero or less means no packets are processed here and only
    // those already in the queue can be found. The processing ignores the channel filter.
    if (BatchSize > 0)
        OutState->ProcessAsyncPackets(uint32(BatchSize));
    // The filter is a pointer because every channel number, 0 included, is a real channel. A null
    // pointer, or a version 1 caller, leaves OutChannel unset, which means packets of any channel.
    if (Options.ApiVersion >= 2 && Options.ChannelFilter)
        OutChannel = *Options.ChannelFilter;
    return TAV_Success;
}

// The two calls that check both ends of a connection alike.
enum class EConnectionCall : uint8
{
    Accept,
    Close,
};

// Accepting and closing a connection check in this order: thread, version, the local user and its login, the
// remote user, the socket id; each line names the call, and only accept's shows an invalid socket id. TAV_Success
// with OutSocketId set when all pass; otherwise the refusal, logged and counted.
TAV_EResult CheckConnectionCall(const FP2PCall& Call, EConnectionCall Kind, int32 ApiVersion, FProductUserId Local,
                                FProductUserId Remote, const TAV_P2P_SocketId* InSocketId,
                                TAV_P2P_SocketId& OutSocketId)
{
    // Both refusals below are recorded by the checks themselves; the later ones go through Invalid
    // or CheckLogin, so each path counts once.
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Completes the shared log lines, as in "Attempted to accept a connection" or "Attempted to
    // close a connection".
    const char16_t* Verb = Kind == EConnectionCall::Accept ? u"accept" : u"close";
    if (!Local.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to %s a connection with an invalid LocalUserId.", Verb);
        return Call.Invalid(TAV_InvalidUser);
    }
    if (const TAV_EResult Login = Call.CheckLogin(Local); Login != TAV_Success)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to %s a connection with a LocalUserId that did not validate correctly. LocalUserId=[%s] "
                u"Result=[%s]",
                Verb, *Redacted(Local), *ResultCodeToWideString(Login));
        return Login;
    }
    if (!Remote.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to %s a connection with a Peer that is invalid. LocalUserId=[%s] RemoteUserId=[%s]", Verb,
                *Redacted(Local), *Redacted(Remote));
        return Call.Invalid(TAV_InvalidUser);
    }
    // Copied before it is judged, so that the warning for accept has a value to print even when
    // the caller passed a null pointer.
    OutSocketId = CopySocketId(InSocketId);
    // The pointer is tested as well as the copy: a null socket id is refused whatever CopySocketId
    // made of it. The caller's SocketId is written even on refusal and may be used only after
    // TAV_Success.
    if (InSocketId && IsValidSocketId(OutSocketId))
        return TAV_Success;
    if (Kind == EConnectionCall::Accept)
        TAV_LOG(
            LogTAVP2P, Warning,
            u"Attempted to accept a connection with a Socket ID that is invalid. LocalUserId=[%s] RemoteUserId=[%s] "
            u"SocketId=[%s]",
            *Redacted(Local), *Redacted(Remote), *SocketIdToString(OutSocketId));
    else
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to close a connection with a Socket ID that is invalid. LocalUserId=[%s] RemoteUserId=[%s]",
                *Redacted(Local), *Redacted(Remote));
    return Call.Invalid(TAV_InvalidParameters);
}

// Looks at the first character only. In the listener calls an empty name is a request to hear
// about all sockets, so this separates that case from a name that is present but malformed.
bool HasName(const TAV_P2P_SocketId& SocketId)
{
    return SocketId.Name[0] != '\0';
}

// The texts of one connection-listener kind.
struct FListenerTexts
{
    // Most of these texts are format strings, and the code that logs them passes a fixed list of
    // arguments. A changed placeholder here needs the matching change in AddConnectionListener or
    // RemoveConnectionListener.
    const char16_t* InvalidUser;
    // Takes two strings: the redacted user, then the name of the login result.
    const char16_t* Validation;
    const char16_t* Bind;
    // Tells how many strings Bind expects: user and socket when true, the socket alone when false.
    // It must agree with the placeholders in Bind, or the log call would read its arguments
    // wrongly.
    bool bBindNamesUser;
    // Additional is logged when the socket already has a listener list of this kind, New when this
    // listener creates the list. Both take the user and then the socket.
    const char16_t* Additional;
    const char16_t* New;
    const char16_t* AllSockets;
    const char16_t* InvalidId;
    const char16_t* NotBound;
    const char16_t* Global;
    // Last is used when the removal empties the socket's list, Closed when other listeners remain.
    // The two share one argument list, so they must keep the same placeholders.
    const char16_t* Last;
    const char16_t* Closed;
    // When true, Last and Closed begin with the user, followed by the socket and the notification
    // id; when false they take only the socket and the id. It must agree with the placeholders in
    // both texts.
    bool bRemoveNamesUser;
    // What the usage record gets when no listener of the kind has the given id. It differs by
    // kind: invalid usage for closed, failure for the other three.
    EUsageOutcome NotFoundOutcome;
};

// Indexed by int32(EP2PListenerKind), so the rows must stand in the order of that enum: request,
// established, interrupted, closed. A new kind needs a row here at its own index, and a larger
// array.
const FListenerTexts ListenerTexts[4] = {
    {u"Attempted to add peer connection request notification with an invalid LocalUserId.",
     u"Attempted to add peer connection request notification with a LocalUserId that did not validate correctly. "
     u"LocalUserId=[%s] Result=[%s]",
     u"Attempted to bind to a Socket ID that is invalid. SocketId=[%s]", false,
     u"An additional connection request listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection request listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection request listener has been bound for all sockets. LocalUserId=[%s]",
     u"Attempted to remove a Peer Connection Request handler with a notification id that is invalid.",
     u"Attempted to close a connection request listener for a Socket ID that was not bound. NotificationId=[%llu]",
     u"Successfully closed a global connection request listener.",
     u"Successfully closed last connection request listener for this socket. SocketId=[%s] NotificationId=[%llu]",
     u"Successfully closed a connection request listener. SocketId=[%s] NotificationId=[%llu]", false,
     EUsageOutcome::Failure},
    {u"Attempted to add peer connection established notification with an invalid LocalUserId.",
     u"Attempted to add peer connection established notification with a LocalUserId that did not validate correctly. "
     u"LocalUserId=[%s] Result=[%s]",
     u"Attempted to bind to a Socket ID that is invalid. LocalUserId=[%s] SocketId=[%s]", true,
     u"An additional connection established listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection established listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection established listener has been bound for all sockets. LocalUserId=[%s]",
     u"Attempted to remove peer connection established handler with a notification id that is invalid.",
     u"Attempted to close a connection establish listener for a Socket ID that was not bound. NotificationId=[%llu]",
     u"Successfully closed a global connection establish listener.",
     u"Successfully closed last connection establish listener for this socket. SocketId=[%s] NotificationId=[%llu]",
     u"Successfully closed a connection establish listener. SocketId=[%s] NotificationId=[%llu]", false,
     EUsageOutcome::Failure},
    {u"Attempted to add peer connection interrupted notification with an invalid LocalUserId.",
     u"Attempted to add peer connection interrupted notification with a LocalUserId that did not validate correctly. "
     u"LocalUserId=[%s] Result=[%s]",
     u"Attempted to bind to a Socket ID that is invalid. LocalUserId=[%s] SocketId=[%s]", true,
     u"An additional connection interrupted listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection interrupted listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection interrupted listener has been bound for all sockets. LocalUserId=[%s]",
     u"Attempted to remove peer connection interrupted handler with a notification id that is invalid.",
     u"Attempted to close a connection interrupted listener for a Socket ID that was not bound. NotificationId=[%llu]",
     u"Successfully closed a global connection interrupted listener.",
     u"Successfully closed last connection interrupted listener for this socket. SocketId=[%s] NotificationId=[%llu]",
     u"Successfully closed a connection interrupted listener. SocketId=[%s] NotificationId=[%llu]", false,
     EUsageOutcome::Failure},
    {u"Attempted to add peer connection closed notification with an invalid LocalUserId.",
     u"Attempted to add peer connection closed notification with a LocalUserId that did not validate correctly. "
     u"LocalUserId=[%s] Result=[%s]",
     u"Attempted to bind to a Socket ID that is invalid. SocketId=[%s]", false,
     u"An additional connection closed listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection closed listener has been bound. LocalUserId=[%s] SocketId=[%s]",
     u"A new connection closed listener has been bound for all sockets. LocalUserId=[%s]",
     u"Attempted to remove a Peer Connection Closed handler with a notification id this invalid.",
     u"Attempted to close a connection closed listener for a Socket ID that was not bound. NotificationId=[%llu]",
     u"Successfully closed a global connection closed listener.",
     u"Successfully closed last connection closed listener for this socket. LocalUserId=[%s] SocketId=[%s] "
     u"NotificationId=[%llu]",
     u"Successfully closed a connection closed listener. LocalUserId=[%s] SocketId=[%s] NotificationId=[%llu]", true,
     EUsageOutcome::InvalidUsage},
};
} // namespace

// ---- Packets -------------------------------------------------------------------------------------------------------

TAV_EResult FP2PClient::SendPacket(const TAV_P2P_SendPacketOptions* Options)
{
    // Validation runs from cheap to costly: thread, version, both user ids, socket, size, data,
    // reliability and finally the login. No peer is looked up or made until all of them pass, so a
    // refused packet leaves no state behind.
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::SendPacket", u"TAV_P2P_SendPacket");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 3))
        return TAV_IncompatibleVersion;
    const FProductUserId Local{Options->LocalUserId};
    const FProductUserId Remote{Options->RemoteUserId};
    if (!Local.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to send a packet with an invalid LocalUserId.");
        return Call.Invalid(TAV_InvalidUser);
    }
    if (!Remote.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet to a Peer that is invalid. LocalUserId=[%s] RemoteUserId=[%s]",
                *Redacted(Local), *Redacted(Remote));
        return Call.Invalid(TAV_InvalidParameters);
    }
    // The pointer is tested before it is read, and the id is then copied, so that everything below
    // uses one local value.
    if (!Options->SocketId || !IsValidSocketId(*Options->SocketId))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet to a Socket ID that is invalid. LocalUserId=[%s] RemoteUserId=[%s]",
                *Redacted(Local), *Redacted(Remote));
        return Call.Invalid(TAV_InvalidParameters);
    }
    const TAV_P2P_SocketId SocketId = *Options->SocketId;
    // Version 1 callers keep the larger limit. A packet of 1180 bytes passes with version 1 and is
    // refused with TAV_LimitExceeded from version 2 on; 1170 bytes pass with each version.
    const uint32 Limit = Options->ApiVersion == 1 ? 1200u : 1170u;
    if (Options->DataLengthBytes > Limit)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet that was too large. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] "
                u"PacketSize=[%d/%d]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId), int32(Options->DataLengthBytes),
                int32(Limit));
        return Call.Invalid(TAV_LimitExceeded);
    }
    // Null data is an error only with a length. Null with length 0 is an empty packet and goes on
    // with an empty payload.
    if (!Options->Data && Options->DataLengthBytes != 0)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet with NULL data. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return Call.Invalid(TAV_InvalidParameters);
    }
    // Version 1 options have no reliability field to read, so those callers get the configured
    // default.
    uint32 Reliability = uint32(DefaultReliability);
    if (Options->ApiVersion >= 2)
    {
        Reliability = uint32(Options->Reliability);
        // The value was cast to unsigned first, so one comparison refuses both ends of the range:
        // -1 becomes 4294967295 and fails just like a value above TAV_PR_ReliableOrdered.
        if (Reliability > TAV_PR_ReliableOrdered)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Attempted to send a packet with an invalid reliability setting. LocalUserId=[%s] "
                    u"RemoteUserId=[%s] SocketId=[%s]",
                    *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
            return Call.Invalid(TAV_InvalidParameters);
        }
    }
    if (const TAV_EResult Login = Call.CheckLogin(Local); Login != TAV_Success)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet with a LocalUserId that did not validate correctly. LocalUserId=[%s] "
                u"RemoteUserId=[%s] SocketId=[%s] Result=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId), *ResultCodeToWideString(Login));
        return Login;
    }
    // Sending is enough to make the peer: no earlier accept or request is needed. A missing peer
    // is counted as a failure, not as invalid usage, because the caller's arguments were in order.
    const TSharedPointer<FRtcPeer> Peer = FindOrAddPeer(Local, Remote);
    if (!Peer)
    {
        Call.Record(EUsageOutcome::Failure);
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to send a packet, but we could not add the RemoteUserId as a peer at this time. "
                u"LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return TAV_InvalidParameters;
    }
    // Whether this packet may open a connection by itself. Before version 3 there is no field to
    // forbid it, so it is permitted; from version 3 on, setting bRequireOpenConnection withdraws
    // that permission.
    const bool bOpenPermitted = Options->ApiVersion < 3 || !Options->bRequireOpenConnection;
    TArray<uint8> Payload;
    // The caller's bytes are copied here and Data is not passed any further. The length is at most
    // 1200 by now, so the cast to int32 cannot change it.
    if (Options->DataLengthBytes != 0)
        Payload.Append(static_cast<const uint8*>(Options->Data), int32(Options->DataLengthBytes));
    // The peer decides between sending, queueing and refusing. Its code is both recorded and
    // returned unchanged.
    return Call.Result(Peer->SendPacket(SocketId, Options->Channel, Payload, Options->bQueueUntilConnected != 0,
                                        Reliability, bOpenPermitted));
}

// Tells the caller how large a buffer the next matching packet needs. It picks the packet with
// SelectNextPacket, where ReceivePacket takes it out with PopNextPacket, so the usual pair is this
// call and then ReceivePacket with the same channel filter.
TAV_EResult FP2PClient::GetNextReceivedPacketSize(const TAV_P2P_GetNextReceivedPacketSizeOptions* Options,
                                                  uint32* OutNextPacketSizeBytes)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::GetNextReceivedPacketSize",
                        u"TAV_P2P_GetNextReceivedPacketSize");
    TSharedPointer<FP2PLocalPlayerState> State;
    TOptionalValue<uint8> Channel;
    // This call also processes a batch of arrived packets before it looks, with its own batch size
    // setting, so polling for the size alone still moves packets along.
    if (const TAV_EResult Code = CheckReceiveCall(Call, *Options, u"get next received packet size", LocalPlayerStates,
                                                  NextPacketSizeBatchSize, State, Channel);
        Code != TAV_Success)
        return Code;
    // Points into storage owned by the state, which State keeps alive. The size is read at once,
    // and on TAV_NotFound the caller's output is left untouched.
    const FP2PIncomingPacket* Next = State->SelectNextPacket(Channel);
    if (!Next)
        return Call.NotFound();
    *OutNextPacketSizeBytes = uint32(Next->Payload.Num());
    return Call.Result(TAV_Success);
}

// Takes the next packet that matches the channel filter out of the user's queue and copies it into
// the caller's buffer. The outputs are written only once there is a packet; after any refusal or
// TAV_NotFound they keep their old values.
TAV_EResult FP2PClient::ReceivePacket(const TAV_P2P_ReceivePacketOptions* Options, TAV_ProductUserId* OutRemoteUserId,
                                      TAV_P2P_SocketId* OutSocketId, uint8* OutChannel, void* OutData,
                                      uint32* OutDataLengthBytes)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::ReceivePacket", u"TAV_P2P_ReceivePacket");
    TSharedPointer<FP2PLocalPlayerState> State;
    TOptionalValue<uint8> Channel;
    if (const TAV_EResult Code = CheckReceiveCall(Call, *Options, u"get next received packet", LocalPlayerStates,
                                                  ReceiveBatchSize, State, Channel);
        Code != TAV_Success)
        return Code;
    const FProductUserId Local{Options->LocalUserId};
    // From here the packet is out of the queue and owned by this local. Whatever does not fit in
    // the caller's buffer is gone when the function returns.
    TOptionalValue<FP2PIncomingPacket> Taken = State->PopNextPacket(Channel);
    if (!Taken.IsSet())
        return Call.NotFound();
    const FP2PIncomingPacket& Packet = Taken.GetValue();
    *OutRemoteUserId = Packet.RemoteUserId.Handle;
    *OutSocketId = Packet.SocketId;
    *OutChannel = Packet.Channel;
    const uint32 Size = uint32(Packet.Payload.Num());
    // The smaller of packet and buffer. A 500-byte packet with a 200-byte buffer copies 200 bytes,
    // logs 300 as truncated, reports a length of 200 and still returns TAV_Success.
    const uint32 Copied = Size < Options->OutBufferSizeBytes ? Size : Options->OutBufferSizeBytes;
    if (Copied < Size)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received packet size was larger than out-buffer, %u bytes truncated. LocalUserId=[%s] "
                u"RemoteUserId=[%s] SocketId=[%s]",
                Size - Copied, *Redacted(Local), *Redacted(Packet.RemoteUserId), *SocketIdToString(Packet.SocketId));
    }
    // Skipped for an empty packet or an empty buffer, so OutData may be null when its size is 0:
    // memcpy must not be given a null pointer, even for zero bytes.
    if (Copied != 0)
        std::memcpy(OutData, Packet.Payload.GetData(), Copied);
    *OutDataLengthBytes = Copied;
    return Call.Result(TAV_Success);
}

// ---- Connection listeners ------------------------------------------------------------------------------------------

TAV_NotificationId FP2PClient::AddConnectionListener(EP2PListenerKind Kind, const char16_t* ApiName,
                                                     const char* ScopeName, int32 ApiVersion,
                                                     FProductUserId LocalUserId, const TAV_P2P_SocketId* SocketId,
                                                     TCallable<void(const FP2PConnectionEvent&)>&& Listener)
{
    // Shared by the four AddNotify calls, which differ only in Kind, names and the wrapped
    // callback. Each refusal returns 0, the id that RemoveConnectionListener rejects as invalid,
    // so 0 can stand for "no listener" on the caller's side.
    const FListenerTexts& Texts = ListenerTexts[int32(Kind)];
    const FP2PCall Call(*this, Platform, ScopeName, ApiName);
    if (!Call.CheckThread() || !Call.CheckVersion(ApiVersion, 1, 1))
        return 0;
    if (!LocalUserId.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.InvalidUser);
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    // CheckLogin has recorded the refusal already, so unlike the neighbouring branches this one
    // only logs.
    if (const TAV_EResult Login = Call.CheckLogin(LocalUserId); Login != TAV_Success)
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.Validation, *Redacted(LocalUserId), *ResultCodeToWideString(Login));
        return 0;
    }
    // Only an id with a name must be valid. One with an empty name passes here and leads to the
    // all-sockets list below.
    const TAV_P2P_SocketId Socket = CopySocketId(SocketId);
    if (HasName(Socket) && !IsValidSocketId(Socket))
    {
        if (Texts.bBindNamesUser)
            TAV_LOG(LogTAVP2P, Warning, Texts.Bind, *Redacted(LocalUserId), *SocketIdToString(Socket));
        else
            TAV_LOG(LogTAVP2P, Warning, Texts.Bind, *SocketIdToString(Socket));
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    // Registering a listener creates the user's state when it is missing, so a game can listen
    // before it has sent or received anything. Without a state there is nowhere to keep the
    // listener, and the call fails.
    const TSharedPointer<FP2PLocalPlayerState> State = GetOrCreateLocalPlayerState(LocalUserId);
    if (!State)
    {
        Call.Record(EUsageOutcome::Failure);
        return 0;
    }
    Call.Record(EUsageOutcome::Success);
    FP2PConnectionListeners& Listeners = State->ListenersOf(Kind);
    // List starts at the all-sockets list and is redirected only for a named socket, so the single
    // Add at the end serves both cases.
    FP2PListenerList* List = &Listeners.AllSockets;
    if (HasName(Socket))
    {
        List = Listeners.Sockets.Find(Socket);
        if (List)
        {
            TAV_LOG(LogTAVP2P, Log, Texts.Additional, *Redacted(LocalUserId), *SocketIdToString(Socket));
        }
        else
        {
            Listeners.Sockets.Add(Socket, FP2PListenerList());
            // Looked up again after the insert, because the table owns its copy of the list and
            // List must point at that one. The pointer is used at once, before anything else can
            // change the table.
            List = Listeners.Sockets.Find(Socket);
            TAV_LOG(LogTAVP2P, Log, Texts.New, *Redacted(LocalUserId), *SocketIdToString(Socket));
        }
    }
    else
    {
        TAV_LOG(LogTAVP2P, Log, Texts.AllSockets, *Redacted(LocalUserId));
    }
    // The id alone must identify the listener later: removal gets no user or socket and takes the
    // first match of its kind among all local users.
    const uint64 Id = DrawNotificationId();
    List->Add(Id, std::move(Listener));
    return Id;
}

// Finds the listener by searching all local users: for each one its per-socket lists first, then
// the all-sockets list. Only lists of Kind are searched, so an id from another AddNotify call ends
// in the "not bound" warning and removes nothing.
void FP2PClient::RemoveConnectionListener(EP2PListenerKind Kind, const char16_t* ApiName, const char* ScopeName,
                                          TAV_NotificationId Id)
{
    const FListenerTexts& Texts = ListenerTexts[int32(Kind)];
    const FP2PCall Call(*this, Platform, ScopeName, ApiName);
    if (!Call.CheckThread())
        return;
    // 0 is what a refused AddNotify call returned, so it is turned away before any search, with
    // its own text.
    if (Id == 0)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVP2P, Warning, Texts.InvalidId);
        return;
    }
    for (const auto& Pair : LocalPlayerStates)
    {
        if (!Pair.Value)
            continue;
        FP2PConnectionListeners& Listeners = Pair.Value->ListenersOf(Kind);
        for (auto& Entry : Listeners.Sockets)
        {
            const int32 Index = Entry.Value.Find(Id);
            if (Index == IndexNone)
                continue;
            Call.Record(EUsageOutcome::Success);
            // Must come before bLast is taken, which asks whether this was the last listener of
            // the socket.
            Entry.Value.RemoveAt(Index);
            // A copy, because Entry and its key go away when the socket is removed from the table
            // below, and the key passed to Remove must not live in the entry being deleted.
            const TAV_P2P_SocketId Socket = Entry.Key;
            const FWideString User = Redacted(Pair.Value->LocalUserId);
            const bool bLast = Entry.Value.IsEmpty();
            // Both texts take the same arguments; bRemoveNamesUser decides whether the user comes
            // first.
            const char16_t* Text = bLast ? Texts.Last : Texts.Closed;
            if (Texts.bRemoveNamesUser)
                TAV_LOG(LogTAVP2P, Log, Text, *User, *SocketIdToString(Socket), (unsigned long long)Id);
            else
                TAV_LOG(LogTAVP2P, Log, Text, *SocketIdToString(Socket), (unsigned long long)Id);
            // An emptied list is dropped, so the table holds only sockets that someone listens on
            // and the next AddNotify for this socket logs it as new again.
            if (bLast)
                Listeners.Sockets.Remove(Socket);
            // Leaves at once: after the removal above the loop over Sockets must not continue.
            return;
        }
        const int32 Index = Listeners.AllSockets.Find(Id);
        if (Index != IndexNone)
        {
            Call.Record(EUsageOutcome::Success);
            TAV_LOG(LogTAVP2P, Log, Texts.Global);
            Listeners.AllSockets.RemoveAt(Index);
            return;
        }
    }
    // Reached only when no user has the id in any list of this kind, for example when the same id
    // is removed twice.
    TAV_LOG(LogTAVP2P, Warning, Texts.NotBound, (unsigned long long)Id);
    Call.Record(Texts.NotFoundOutcome);
}

TAV_NotificationId
FP2PClient::AddNotifyPeerConnectionRequest(const TAV_P2P_AddNotifyPeerConnectionRequestOptions* Options,
                                           void* ClientData,
                                           TGameFunction<TAV_P2P_OnIncomingConnectionRequestCallback> Callback)
{
    const FProductUserId Local{Options->LocalUserId};
    // The game's callback and ClientData are wrapped in one internal listener type, so that all
    // four kinds can share the same lists. The captures are copies; nothing refers to Options
    // after this call returns.
    return AddConnectionListener(
        EP2PListenerKind::Request, u"TAV_P2P_AddNotifyPeerConnectionRequest",
        "Vell::Tarnwick::FP2PClient::AddNotifyPeerConnectionRequest", Options->ApiVersion, Local, Options->SocketId,
        [ClientData, Callback, Local](const FP2PConnectionEvent& Event)
        {
            // Built on the stack for each event. The pointer the game receives is valid only
            // during the callback, so a game that needs the data later must copy it.
            TAV_P2P_PeerConnectionRequestInfo Info{ClientData, Local.Handle, Event.RemoteUserId.Handle, Event.SocketId};
            Callback(&Info);
        });
}

void FP2PClient::RemoveNotifyPeerConnectionRequest(TAV_NotificationId Id)
{
    RemoveConnectionListener(EP2PListenerKind::Request, u"TAV_P2P_RemoveNotifyPeerConnectionRequest",
                             "Vell::Tarnwick::FP2PClient::RemoveNotifyPeerConnectionRequest", Id);
}

TAV_NotificationId
FP2PClient::AddNotifyPeerConnectionEstablished(const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_P2P_OnPeerConnectionEstablishedCallback> Callback)
{
    const FProductUserId Local{Options->LocalUserId};
    return AddConnectionListener(
        EP2PListenerKind::Established, u"TAV_P2P_AddNotifyPeerConnectionEstablished",
        "Vell::Tarnwick::FP2PClient::AddNotifyPeerConnectionEstablished", Options->ApiVersion, Local, Options->SocketId,
        [ClientData, Callback, Local](const FP2PConnectionEvent& Event)
        {
            // Adds the connection and network types to the fields the other kinds report. The
            // local user is the one captured at registration; the rest comes from the event.
            TAV_P2P_PeerConnectionEstablishedInfo Info{ClientData,     Local.Handle,         Event.RemoteUserId.Handle,
                                                       Event.SocketId, Event.ConnectionType, Event.NetworkType};
            Callback(&Info);
        });
}

void FP2PClient::RemoveNotifyPeerConnectionEstablished(TAV_NotificationId Id)
{
    RemoveConnectionListener(EP2PListenerKind::Established, u"TAV_P2P_RemoveNotifyPeerConnectionEstablished",
                             "Vell::Tarnwick::FP2PClient::RemoveNotifyPeerConnectionEstablished", Id);
}

TAV_NotificationId
FP2PClient::AddNotifyPeerConnectionInterrupted(const TAV_P2P_AddNotifyPeerConnectionInterruptedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_P2P_OnPeerConnectionInterruptedCallback> Callback)
{
    const FProductUserId Local{Options->LocalUserId};
    return AddConnectionListener(EP2PListenerKind::Interrupted, u"TAV_P2P_AddNotifyPeerConnectionInterrupted",
                                 "Vell::Tarnwick::FP2PClient::AddNotifyPeerConnectionInterrupted", Options->ApiVersion,
                                 Local, Options->SocketId,
                                 [ClientData, Callback, Local](const FP2PConnectionEvent& Event)
                                 {
                                     TAV_P2P_PeerConnectionInterruptedInfo Info{
                                         ClientData, Local.Handle, Event.RemoteUserId.Handle, Event.SocketId};
                                     Callback(&Info);
                                 });
}

void FP2PClient::RemoveNotifyPeerConnectionInterrupted(TAV_NotificationId Id)
{
    RemoveConnectionListener(EP2PListenerKind::Interrupted, u"TAV_P2P_RemoveNotifyPeerConnectionInterrupted",
                             "Vell::Tarnwick::FP2PClient::RemoveNotifyPeerConnectionInterrupted", Id);
}

TAV_NotificationId
FP2PClient::AddNotifyPeerConnectionClosed(const TAV_P2P_AddNotifyPeerConnectionClosedOptions* Options, void* ClientData,
                                          TGameFunction<TAV_P2P_OnRemoteConnectionClosedCallback> Callback)
{
    const FProductUserId Local{Options->LocalUserId};
    return AddConnectionListener(
        EP2PListenerKind::Closed, u"TAV_P2P_AddNotifyPeerConnectionClosed",
        "Vell::Tarnwick::FP2PClient::AddNotifyPeerConnectionClosed", Options->ApiVersion, Local, Options->SocketId,
        [ClientData, Callback, Local](const FP2PConnectionEvent& Event)
        {
            // The only one of the four kinds that passes on the close reason.
            TAV_P2P_PeerConnectionClosedInfo Info{ClientData, Local.Handle, Event.RemoteUserId.Handle, Event.SocketId,
                                                  Event.Reason};
            Callback(&Info);
        });
}

void FP2PClient::RemoveNotifyPeerConnectionClosed(TAV_NotificationId Id)
{
    RemoveConnectionListener(EP2PListenerKind::Closed, u"TAV_P2P_RemoveNotifyPeerConnectionClosed",
                             "Vell::Tarnwick::FP2PClient::RemoveNotifyPeerConnectionClosed", Id);
}

// ---- Accepting and closing -----------------------------------------------------------------------------------------

TAV_EResult FP2PClient::AcceptConnection(const TAV_P2P_AcceptConnectionOptions* Options)
{
    // Accepting is also the way to connect first: with no peer or connection yet, it makes the
    // peer and opens the socket connection itself, so it need not follow a request from the remote
    // user.
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::AcceptConnection", u"TAV_P2P_AcceptConnection");
    const FProductUserId Local{Options->LocalUserId};
    const FProductUserId Remote{Options->RemoteUserId};
    TAV_P2P_SocketId SocketId{};
    if (const TAV_EResult Refused = CheckConnectionCall(Call, EConnectionCall::Accept, Options->ApiVersion, Local,
                                                        Remote, Options->SocketId, SocketId);
        Refused != TAV_Success)
        return Refused;
    const TSharedPointer<FRtcPeer> Peer = FindOrAddPeer(Local, Remote);
    if (!Peer)
    {
        Call.Record(EUsageOutcome::Failure);
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to accept a connection with a peer. LocalUserId=[%s] RemoteUserId=[%s], SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return TAV_UnexpectedError;
    }
    // A repeated accept succeeds without opening or logging anything again. A connection that
    // exists but is not yet accepted on this side falls through to OpenSocketConnection.
    if (const TSharedPointer<FRtcSocketConnection> Existing = Peer->FindSocketConnection(SocketId);
        Existing && Existing->IsAcceptedLocally())
        return Call.Result(TAV_Success);
    if (Peer->OpenSocketConnection(SocketId))
    {
        Call.Record(EUsageOutcome::Success);
        TAV_LOG(LogTAVP2P, Log, u"Accepted a connection with a peer. LocalUserId=[%s] RemoteUserId=[%s], SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return TAV_Success;
    }
    // Same outcome and code as having no peer at all: to the caller both mean that the accept did
    // not take place.
    Call.Record(EUsageOutcome::Failure);
    TAV_LOG(LogTAVP2P, Warning,
            u"Failed to accept a connection with a peer. LocalUserId=[%s] RemoteUserId=[%s], SocketId=[%s]",
            *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
    return TAV_UnexpectedError;
}

// Goes from socket id to session guid and from guid to connection, then leaves that session. True
// means a live session was closed by this call; CloseConnection relies on that before it drops the
// peer. bLogMissing only governs the two lines about finding nothing.
bool FP2PClient::CloseSocketOfPeer(FRtcPeer& Peer, const TAV_P2P_SocketId& SocketId, bool bLogMissing)
{
    // Leaving the session can run the game's listeners, which may close more and release the peer.
    // This reference keeps it alive until the log line at the end has read its ids.
    const TSharedPointer<FRtcPeer> Held = Peer.PinSelf();
    const FP2PSessionGuid* Guid = Peer.SocketSessions.Find(SocketId);
    if (!Guid)
    {
        if (bLogMissing)
            TAV_LOG(LogTAVP2P, Verbose,
                    u"Requested connection with a peer was not found to close. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"SocketId=[%s]",
                    *Redacted(Peer.LocalUserId), *Redacted(Peer.RemoteUserId), *SocketIdToString(SocketId));
        return false;
    }
    // Copied out of the peer's table, since leaving the session may change the table while Session
    // is still needed for the log line.
    const FP2PSessionGuid Session = *Guid;
    const TSharedPointer<FRtcSocketConnection>* Live = Peer.SessionConnections.Find(Session);
    // The socket can still map to a guid whose connection is gone. That counts as already closed,
    // not as an error.
    if (!Live || !*Live)
    {
        if (bLogMissing)
            TAV_LOG(LogTAVP2P, Verbose,
                    u"Requested connection with a peer was already closed. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"SocketId=[%s]",
                    *Redacted(Peer.LocalUserId), *Redacted(Peer.RemoteUserId), *SocketIdToString(SocketId));
        return false;
    }
    Peer.LeaveSession(Session, true, P2PCloseClosedLocally);
    TAV_LOG(LogTAVP2P, Log,
            u"Closed a connection with a peer. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] SessionGuid=[%s]",
            *Redacted(Peer.LocalUserId), *Redacted(Peer.RemoteUserId), *SocketIdToString(SocketId),
            *SessionGuidToString(Session));
    return true;
}

// Closing something that does not exist is a success: no peer, no session or an already closed
// session each give TAV_Success and at most a Verbose line. Only refused arguments yield an error
// code.
TAV_EResult FP2PClient::CloseConnection(const TAV_P2P_CloseConnectionOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::CloseConnection", u"TAV_P2P_CloseConnection");
    const FProductUserId Local{Options->LocalUserId};
    const FProductUserId Remote{Options->RemoteUserId};
    TAV_P2P_SocketId SocketId{};
    if (const TAV_EResult Refused = CheckConnectionCall(Call, EConnectionCall::Close, Options->ApiVersion, Local,
                                                        Remote, Options->SocketId, SocketId);
        Refused != TAV_Success)
        return Refused;
    // Only looks the peer up; making one just to close it would be pointless. It is not const
    // because it may be moved into RemovePeer.
    TSharedPointer<FRtcPeer> Peer = FindPeer(Local, Remote);
    if (!Peer)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"There were no connections with a peer to close. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return Call.Result(TAV_Success);
    }
    // The order matters: the count is read after the close, so it no longer includes the session
    // just left. With two sockets open, closing the first keeps the peer and closing the second
    // removes it. If nothing live was closed, the peer stays as it was. Peer is empty after the
    // move and must not be used.
    if (CloseSocketOfPeer(*Peer, SocketId, true) && Peer->SessionConnections.Num() == 0)
        RemovePeer(Local, std::move(Peer));
    return Call.Result(TAV_Success);
}

// Closes one socket id towards all remote users of the local user. Peers left without sessions are
// not taken out here, unlike in CloseConnection, and a user without a state has nothing to close,
// which is also a success.
TAV_EResult FP2PClient::CloseConnections(const TAV_P2P_CloseConnectionsOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::CloseConnections", u"TAV_P2P_CloseConnections");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    const FProductUserId Local{Options->LocalUserId};
    if (!Local.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to close connections with an invalid LocalUserId.");
        return Call.Invalid(TAV_InvalidUser);
    }
    const TAV_P2P_SocketId SocketId = CopySocketId(Options->SocketId);
    if (!Options->SocketId || !IsValidSocketId(SocketId))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to close connections with a Socket ID that is invalid. SocketId=[%s]",
                *SocketIdToString(SocketId));
        return Call.Invalid(TAV_InvalidParameters);
    }
    TAV_LOG(LogTAVP2P, Log, u"Closing a specific socket id with all peers. LocalUserId=[%s] SocketId=[%s]",
            *Redacted(Local), *SocketIdToString(SocketId));
    if (const TSharedPointer<FP2PLocalPlayerState>* Found = LocalPlayerStates.Find(Local.Handle); Found && *Found)
    {
        // A copy: closed listeners may remove peers.
        const TSharedPointer<FP2PLocalPlayerState> State = *Found;
        TArray<TSharedPointer<FRtcPeer>> Peers;
        // The loop runs over a snapshot of shared pointers, so each peer stays valid and the
        // iteration is unaffected when a listener changes State->Peers halfway through.
        State->Peers.CopyValuesTo(Peers);
        for (const TSharedPointer<FRtcPeer>& Peer : Peers)
        {
            // Logging of missing connections is off: peers that do not use this socket are
            // expected here, and each would otherwise add a line.
            if (Peer)
                CloseSocketOfPeer(*Peer, SocketId, false);
        }
    }
    return Call.Result(TAV_Success);
}

// ---- NAT type ------------------------------------------------------------------------------------------------------

void FP2PClient::QueryNATType(const TAV_P2P_QueryNATTypeOptions* Options, void* ClientData,
                              TGameFunction<TAV_P2P_OnQueryNATTypeCompleteCallback> Callback)
{
    // The answer comes through the callback, as there is no return value. A call from the wrong
    // thread is the one case that gets no answer, since the callback would then run on that
    // thread.
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::QueryNATType", u"TAV_P2P_QueryNATType");
    if (!Call.CheckThread())
        return;
    // Captures by value, because the copy held by the queued completion is called after this
    // function has returned.
    const auto Answer = [ClientData, Callback](TAV_EResult Code, int32 Type)
    {
        TAV_P2P_QueryNATTypeInfo Info{Code, ClientData, Type};
        Callback(&Info);
    };
    // This refusal and the next one answer at once, so the callback can run before QueryNATType
    // returns. Callers must have their own state ready before they call.
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
    {
        Answer(TAV_IncompatibleVersion, TAV_NAT_Unknown);
        return;
    }
    // Without a started P2P network no detection is begun. The query itself was in order, so it is
    // recorded as a success even though the answer is TAV_NoConnection.
    if (!bIsNetworkInitialized)
    {
        Call.Record(EUsageOutcome::Success);
        Answer(TAV_NoConnection, TAV_NAT_Unknown);
        return;
    }
    // The usual path: QueryNatType queues this completion and calls it on a later tick, and
    // queries made while a detection runs share its result.
    QueryNatType(FNatDetectionCompletion(
        [WeakPlatform = Platform, Answer](TAV_EResult Result, TOptionalValue<int32> Type)
        {
            // Call is gone by the time the result arrives, so the outcome is recorded separately
            // under the same component and operation names. The platform is captured weakly, so a
            // waiting query does not keep it alive.
            RecordUsageResult(WeakPlatform, FWideString(u"P2PClient"), FWideString(u"TAV_P2P_QueryNATType"), Result);
            Answer(Result, Type.IsSet() ? Type.GetValue() : int32(TAV_NAT_Unknown));
        }));
}

// ---- Settings and queue control ------------------------------------------------------------------------------------

TAV_EResult FP2PClient::GetNATType(const TAV_P2P_GetNATTypeOptions* Options, TAV_ENatType* OutNATType)
{
    // Answers from the cache alone and never starts a detection. Until a type has been cached it
    // gives TAV_NotFound together with TAV_NAT_Unknown, so the output is defined on both paths;
    // games call QueryNATType first.
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::GetNATType", u"TAV_P2P_GetNATType");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    Call.Record(EUsageOutcome::Success);
    *OutNATType = CachedNatType.IsSet() ? CachedNatType.GetValue() : TAV_NAT_Unknown;
    return CachedNatType.IsSet() ? TAV_Success : TAV_NotFound;
}

TAV_EResult FP2PClient::SetRelayControl(const TAV_P2P_SetRelayControlOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::SetRelayControl", u"TAV_P2P_SetRelayControl");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // The cast makes one test cover both ends: -1 becomes 4294967295 and is refused just like 3.
    if (uint32(Options->RelayControl) > 2u)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to set relay control using an invalid options.");
        return Call.Invalid(TAV_InvalidParameters);
    }
    const int32 Previous = RelayControl;
    // Stored before UpdateConfiguration runs, so whatever reads the member there sees the new
    // value.
    RelayControl = Options->RelayControl;
    Call.Record(EUsageOutcome::Success);
    // True only when the change goes into or out of TAV_RC_NoRelays. Setting the same value again,
    // or switching between the two settings that use relays, stores the value but does not run the
    // configuration again.
    if ((Previous == TAV_RC_NoRelays) != (RelayControl == TAV_RC_NoRelays))
        UpdateConfiguration();
    return TAV_Success;
}

TAV_EResult FP2PClient::GetRelayControl(const TAV_P2P_GetRelayControlOptions* Options,
                                        TAV_ERelayControl* OutRelayControl)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::GetRelayControl", u"TAV_P2P_GetRelayControl");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    Call.Record(EUsageOutcome::Success);
    *OutRelayControl = RelayControl;
    return TAV_Success;
}

TAV_EResult FP2PClient::SetPortRange(const TAV_P2P_SetPortRangeOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::SetPortRange", u"TAV_P2P_SetPortRange");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    const uint32 Port = Options->Port;
    const uint32 More = Options->MaxAdditionalPortsToTry;
    // Port 0 names no fixed port, so there is no start from which additional ports could be
    // counted. 0 with 0 is accepted and is stored as the range 0 to 0.
    if (Port == 0 && More != 0)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to set Port to 0 without setting MaxAdditonalPortsToTry to 0.");
        return Call.Invalid(TAV_InvalidParameters);
    }
    // The last port must still fit in 16 bits, and the sum is formed in 32 bits so that it cannot
    // wrap. Port 65000 with 535 more ends at 65535 and passes; with 536 more it reaches 65536 and
    // is refused.
    if (Port != 0 && Port + More >= 65536u)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to set MaxAdditionalPortsToTry to too high of a value. Port + MaxAdditionalPortsToTry must "
                u"be equal or less than %u",
                65535u);
        return Call.Invalid(TAV_InvalidParameters);
    }
    // The API speaks of a first port and a count, the client stores first and last: 7000 with 50
    // more becomes 7000 to 7050. A range set this way is no longer read from configuration.
    SetPortRangeFromApi(int32(Port), int32(Port + More));
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FP2PClient::GetPortRange(const TAV_P2P_GetPortRangeOptions* Options, uint16* OutPort,
                                     uint16* OutNumAdditionalPortsToTry)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::GetPortRange", u"TAV_P2P_GetPortRange");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Turns the stored range back into a first port and a count. The initial 7777 to 7876 is
    // reported as port 7777 with 99 additional ports, which SetPortRange would accept unchanged.
    Call.Record(EUsageOutcome::Success);
    *OutPort = uint16(P2PMinPort);
    *OutNumAdditionalPortsToTry = uint16(P2PMaxPort - P2PMinPort);
    return TAV_Success;
}

TAV_EResult FP2PClient::SetPacketQueueSize(const TAV_P2P_SetPacketQueueSizeOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::SetPacketQueueSize",
                        u"TAV_P2P_SetPacketQueueSize");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // The sizes are passed on as given, without a range check here. From then on configuration no
    // longer replaces them.
    SetPacketQueueSizeFromApi(Options->IncomingPacketQueueMaxSizeBytes, Options->OutgoingPacketQueueMaxSizeBytes);
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_EResult FP2PClient::GetPacketQueueInfo(const TAV_P2P_GetPacketQueueInfoOptions* Options,
                                           TAV_P2P_PacketQueueInfo* OutPacketQueueInfo)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::GetPacketQueueInfo",
                        u"TAV_P2P_GetPacketQueueInfo");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // One statistics object serves the whole client, so these figures cover the queues of all
    // local users together, not of one user or socket.
    FP2PPacketQueueStats& Stats = *PacketQueueStats;
    OutPacketQueueInfo->IncomingPacketQueueMaxSizeBytes = Stats.GetIncomingMaxSize();
    OutPacketQueueInfo->IncomingPacketQueueCurrentSizeBytes = Stats.GetIncomingCurrentSize();
    OutPacketQueueInfo->IncomingPacketQueueCurrentPacketCount = Stats.GetIncomingCurrentPackets();
    OutPacketQueueInfo->OutgoingPacketQueueMaxSizeBytes = Stats.GetOutgoingMaxSize();
    OutPacketQueueInfo->OutgoingPacketQueueCurrentSizeBytes = Stats.GetOutgoingCurrentSize();
    OutPacketQueueInfo->OutgoingPacketQueueCurrentPacketCount = Stats.GetOutgoingCurrentPackets();
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

TAV_NotificationId
FP2PClient::AddNotifyIncomingPacketQueueFull(const TAV_P2P_AddNotifyIncomingPacketQueueFullOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_P2P_OnIncomingPacketQueueFullCallback> Callback)
{
    // Takes no user and checks no login: the handler belongs to the client's shared queue limit.
    // NewPacketLocalUserId tells the game which local user the packet was meant for.
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::AddNotifyIncomingPacketQueueFull",
                        u"TAV_P2P_AddNotifyIncomingPacketQueueFull");
    if (!Call.CheckThread() || !Call.CheckVersion(Options->ApiVersion, 1, 1))
        return 0;
    Call.Record(EUsageOutcome::Success);
    return PacketQueueStats->AddQueueFullHandler(FP2PPacketQueueStats::FHandler::CreateLambda(
        [ClientData, Callback](const FP2PQueueFullInfo& Full)
        {
            // Starts zeroed and lives only for this callback. The sizes describe the queue and the
            // packet that met the full queue, in the bytes charged for it.
            TAV_P2P_IncomingPacketQueueFullInfo Info{};
            Info.ClientData = ClientData;
            Info.PacketQueueMaxSizeBytes = Full.IncomingMaxSizeBytes;
            Info.PacketQueueCurrentSizeBytes = Full.IncomingSizeBytes;
            Info.NewPacketLocalUserId = Full.LocalUserId.Handle;
            Info.NewPacketChannel = Full.Channel;
            Info.NewPacketSizeBytes = uint32(Full.PacketChargeBytes);
            Callback(&Info);
        }));
}

void FP2PClient::RemoveNotifyIncomingPacketQueueFull(TAV_NotificationId Id)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::RemoveNotifyIncomingPacketQueueFull",
                        u"TAV_P2P_RemoveNotifyIncomingPacketQueueFull");
    if (!Call.CheckThread())
        return;
    if (Id == 0)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to set remove a Incoming Packet Queue Full handler with an invalid notification ID.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return;
    }
    // The count before and after tells whether the id was known. Going from 2 to 1 means the
    // handler was removed; staying at 2 means no handler had that id, and the call is reported as
    // invalid usage.
    const int32 Before = PacketQueueStats->NumQueueFullHandlers();
    PacketQueueStats->RemoveQueueFullHandler(Id);
    if (PacketQueueStats->NumQueueFullHandlers() == Before)
    {
        TAV_LOG(
            LogTAVP2P, Warning,
            u"Attempted to set remove a Incoming Packet Queue Full handler with a notification ID that was not bound.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return;
    }
    TAV_LOG(LogTAVP2P, Log, u"Successfully removed a bound Incoming Packet Queue Full handler.");
    Call.Record(EUsageOutcome::Success);
}

TAV_EResult FP2PClient::ClearPacketQueue(const TAV_P2P_ClearPacketQueueOptions* Options)
{
    const FP2PCall Call(*this, Platform, "Vell::Tarnwick::FP2PClient::ClearPacketQueue", u"TAV_P2P_ClearPacketQueue");
    if (!Call.CheckThread())
        return TAV_InvalidRequest;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    const FProductUserId Local{Options->LocalUserId};
    const FProductUserId Remote{Options->RemoteUserId};
    if (!Local.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Attempted to clear packet queue with an invalid LocalUserId.");
        return Call.Invalid(TAV_InvalidUser);
    }
    if (const TAV_EResult Login = Call.CheckLogin(Local); Login != TAV_Success)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to clear packet queue with a LocalUserId that did not validate correctly. LocalUserId=[%s] "
                u"Result=[%s]",
                *Redacted(Local), *ResultCodeToWideString(Login));
        return Login;
    }
    if (!Remote.IsValid())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to clear packet queue with a Peer that is invalid. LocalUserId=[%s] RemoteUserId=[%s]",
                *Redacted(Local), *Redacted(Remote));
        return Call.Invalid(TAV_InvalidUser);
    }
    const TAV_P2P_SocketId SocketId = CopySocketId(Options->SocketId);
    if (!IsValidSocketId(SocketId))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to clear packet queue with a Socket ID that is invalid. LocalUserId=[%s] RemoteUserId=[%s] "
                u"SocketId=[%s]",
                *Redacted(Local), *Redacted(Remote), *SocketIdToString(SocketId));
        return Call.Invalid(TAV_InvalidParameters);
    }
    // Looked up without creating. A user with no state has no queued packets, so there is nothing
    // to clear and the call succeeds.
    const TSharedPointer<FP2PLocalPlayerState>* Found = LocalPlayerStates.Find(Local.Handle);
    if (!Found || !*Found)
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Attempted to the clear packet queue of a LocalUserId who hasn't used P2P functionality yet. "
                u"LocalUserId=[%s]",
                *Redacted(Local));
        return TAV_Success;
    }
    // Holds the state for the whole removal, independently of its entry in the map. Only packets
    // between this user and Remote on this socket are affected.
    const TSharedPointer<FP2PLocalPlayerState> State = *Found;
    State->RemoveQueuedPackets(Remote, SocketId, false);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
