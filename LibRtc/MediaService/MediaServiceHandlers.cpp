/// \file The media-service client's handlers of received control messages: the join response, participants joining,
/// leaving, muting, speaking and sharing their screen, the server's own requests, and the participant stream events.
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/ServerOffer.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpConnectionSetup.h"
#include "Net/Sockets/NetAddress.h"

#include <cmath>
#include <mutex>

namespace LibRtc
{
namespace
{
// Data messages from the signalling thread, kept in order until the game thread's session tick tells them.
class FReceivedDataHandOver : public TSharedSelf<FReceivedDataHandOver>
{
public:
    explicit FReceivedDataHandOver(FRtcpTaskExecutor InPostToGameThread)
        : PostToGameThread(std::move(InPostToGameThread))
    {
    }

    // Signalling thread.
    void Post(const FWideString& Text, TArray<uint8>&& Bytes)
    {
        // Decided under the lock but used after it is released. std::mutex is not recursive, so an
        // executor that ran the task at once would lock it a second time in Drain if the posting
        // happened inside the block.
        bool bFirst;
        {
            const std::lock_guard Guard(Lock);
            bFirst = Pending.IsEmpty();
            Pending.Add(FMessage{Text, std::move(Bytes)});
        }
        // One drain per batch takes every message that came meanwhile, so the order stays the channel's.
        if (bFirst)
            PostToGameThread(
                [Weak = GetWeakSelf()]
                {
                    // The task holds the object weakly. The data channel's message callback owns
                    // it, so once that callback is destroyed a drain still queued does nothing and
                    // its messages are dropped.
                    if (const TSharedPointer<FReceivedDataHandOver> Self = Weak.Pin())
                        Self->Drain();
                });
    }

    // Game thread; set before the first message.
    TCallable<void(const FWideString&, const TArray<uint8>&)> Deliver;

private:
    // One received message. The text is copied from the caller and the bytes are moved in, so
    // nothing here refers to the channel's own buffers.
    struct FMessage
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString Text;
        TArray<uint8> Bytes;
    };

    void Drain()
    {
        TArray<FMessage> Batch;
        {
            // Takes the whole batch and leaves Pending empty, which is what makes the next Post
            // schedule a new drain. Reset brings the moved-from array to a known empty state. With
            // three Posts before the drain, the first schedules it, the other two just append, and
            // one Drain delivers all three.
            const std::lock_guard Guard(Lock);
            Batch = std::move(Pending);
            Pending.Reset();
        }
        // Runs without the lock, so the signalling thread can go on posting while a handler works.
        // What arrives meanwhile waits in Pending for a later drain.
        for (const FMessage& Message : Batch)
            Deliver(Message.Text, Message.Bytes);
    }

    FRtcpTaskExecutor PostToGameThread;
    std::mutex Lock;
    TArray<FMessage> Pending;
};

// The value a wire reason maps to, by its index in the table; Fallback for any other.
template <size_t Count> int32 MapWireReason(const int32 (&Mapped)[Count], int32 Wire, int32 Fallback)
{
    // The lower bound is tested before the cast index is used, and Count is deduced from the
    // array, so the upper bound follows the table when an entry is added.
    return Wire >= 0 && Wire < static_cast<int32>(Count) ? Mapped[Wire] : Fallback;
}

// The reason value of the audio mute event for the wire's optional "reason_enum".
int32 AudioMuteEventReason(TOptionalValue<int32> Wire)
{
    // A missing reason gives 1, while a present but unlisted one gives 2. Wire 0 gives 1, wire 3
    // gives 4, and wire 5 or -1 is outside the five entries and gives 2.
    static constexpr int32 Mapped[] = {1, 2, 0, 4, 3};
    return Wire.IsSet() ? MapWireReason(Mapped, *Wire, 2) : 1;
}

// The delivered reason value of the video mute event; the mapped value 1 goes out as 2.
int32 VideoMuteEventReason(int32 Wire)
{
    static constexpr int32 Mapped[] = {1, 4, 3, 2, 0, 2, 0};
    // Wire 0 maps to 1 and is delivered as 2, wire 1 is delivered as 4, and wire 7 is past the
    // seven entries and takes the fallback 2. The value 1 therefore never leaves this function.
    const int32 Value = MapWireReason(Mapped, Wire, 2);
    return Value == 1 ? 2 : Value;
}

bool IsKickReasonServerUnavailable(const FWideString& Reason)
{
    // Matched without regard to case. OnKickUser uses the answer to choose between the
    // server-unavailable event and a failed conference.
    return Reason.EqualsIgnoreCase(u"server_unavailable") || Reason.EqualsIgnoreCase(u"room_unavailable");
}

FParticipantStreamEntry MakeParticipantStreamEntry(const TSharedPointer<FParticipant>& Participant,
                                                   const FUserSsrc& Ssrc, bool bIsLocalUser)
{
    // Ties a participant to the media sources the server announced for it. These entries form the
    // wrapper's ParticipantStreams, the list that joins, leaves and source changes edit before
    // they negotiate again.
    FParticipantStreamEntry Entry;
    Entry.Participant = Participant;
    Entry.AudioSsrc = Ssrc.Audio;
    Entry.VideoSsrc = Ssrc.Video;
    Entry.RtxSsrc = Ssrc.Rtx;
    Entry.bIsLocalUser = bIsLocalUser;
    return Entry;
}
} // namespace

// Fills the table of slots through which received messages reach this client. Most slots
// dereference the message at once, so the dispatch has to pass one that is not null.
void FMediaServiceClient::InstallHandlers()
{
    // The dispatch pins the client before it calls a slot, so the slots may use it directly.
    Handlers.JoinRes = [this](FConferenceRef Conference, const TSharedPointer<FJoinResMessage>& Message)
    { OnJoinRes(Conference, *Message); };
    Handlers.UserJoined = [this](FConferenceRef Conference, const TSharedPointer<FUserJoinedMessage>& Message)
    { OnUserJoined(Conference, *Message); };
    Handlers.UserLeft = [this](FConferenceRef Conference, const TSharedPointer<FUserLeftMessage>& Message)
    { OnUserLeft(Conference, *Message); };
    Handlers.MuteAudio = [this](FConferenceRef Conference, const TSharedPointer<FMuteAudioMessage>& Message)
    { OnMuteAudio(Conference, *Message); };
    Handlers.RemoteMuteAudio = [this](FConferenceRef Conference, const TSharedPointer<FRemoteMuteAudioMessage>& Message)
    {
        // Any non-zero value counts as muted here, whereas the participant mute events test for
        // exactly 1. The event is fired directly rather than posted behind a pending join.
        if (Message->IsMuted != 0)
            FireMediaServiceEvent(LocalAudioMutedRemotelyEvent, Conference);
        else
            FireMediaServiceEvent(LocalAudioUnmutedRemotelyEvent, Conference);
    };
    Handlers.KickUser = [this](FConferenceRef Conference, const TSharedPointer<FKickUserMessage>& Message)
    { OnKickUser(Conference, *Message); };
    // The shared pointer itself is passed on, because OnTransfer reads the message later, from a
    // tick event.
    Handlers.Transfer = [this](FConferenceRef Conference, const TSharedPointer<FTransferMessage>& Message)
    { OnTransfer(Conference, Message); };
    Handlers.AudioOnly = [this](FConferenceRef Conference, const TSharedPointer<FAudioOnlyMessage>& Message)
    { OnAudioOnly(Conference, *Message); };
    Handlers.Screencast = [this](FConferenceRef Conference, const TSharedPointer<FScreencastMessage>& Message)
    { OnScreencast(Conference, *Message); };
    Handlers.SpeakingStatus = [this](FConferenceRef Conference, const TSharedPointer<FSpeakingStatusMessage>& Message)
    { OnSpeaking(Conference, *Message); };
    Handlers.ControlSecondary =
        [this](FConferenceRef Conference, const TSharedPointer<FControlSecondaryMessage>& Message)
    {
        // Enabled has to be exactly 1. A message without the audio-sending field counts as sending
        // enabled, since the missing value is read as 1.
        FireMediaServiceEvent(SecondaryControlEvent, Conference, Message->Enabled == 1,
                              Message->AudioSendingEnabled.GetValueOr(1) == 1);
    };
    // The subscribe feature is never on, so a confirmation changes nothing.
    Handlers.SubscribeRes = [](FConferenceRef, const TSharedPointer<FSubscribeResMessage>&) {};
    Handlers.AudioStreamMapping =
        [this](FConferenceRef Conference, const TSharedPointer<FAudioStreamMappingMessage>& Message)
    { OnAudioStreamMapping(Conference, *Message); };
}

bool FMediaServiceClient::IsLocalToken(FConferenceRef Conference, const FWideString& Token) const
{
    // Ids are compared without regard to case, as in the search through the stream entries.
    // OwnParticipant must be set before any message that asks this arrives.
    return Token.EqualsIgnoreCase(Conference->OwnParticipant->Id);
}

// ---- The join response --------------------------------------------------------------------------------------------

namespace
{
bool HasServerOption(const FJoinResMessage& Message, const char16_t* Name)
{
    // A plain scan that ignores case; an empty option list answers false for every name, which
    // switches off the features that need the server's consent.
    for (const FWideString& Option : Message.Options)
    {
        if (Option.EqualsIgnoreCase(Name))
            return true;
    }
    return false;
}

void LogJoinRes(ELogLevel Level, const char16_t* Pattern)
{
    // Overload resolution prefers this plain function to the template below when a call has no
    // arguments to format.
    FLogger::LogAtLevel(ELogCategory::MediaService, Level, Pattern);
}

template <typename... ArgTypes> void LogJoinRes(ELogLevel Level, const char16_t* Pattern, const ArgTypes&... Args)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, Level, Pattern, Args...);
}

// The server's codec names that the conference also supports, in the server's order and spelling.
TArray<FWideString> GetVerifiedVideoCodecs(const FConference& Conference, const FJoinResMessage& Message)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageGetVerifiedVideoCodecs");
    TArray<FWideString> Verified;
    // A response without the codec list gives the same result as one with an empty list: no
    // verified codecs, and no warnings.
    if (!Message.VideoCodecs.IsSet())
        return Verified;
    for (const FWideString& Name : *Message.VideoCodecs)
    {
        // If the server sends VP8 and h264 and the conference supports just H264, the result is
        // h264, in the server's spelling, and VP8 is logged as extra. The conference's own codecs
        // that the server did not name are left out silently.
        bool bSupported = false;
        for (const FWideString& Own : Conference.Options.VideoCodecs)
            bSupported |= Own.EqualsIgnoreCase(Name);
        if (bSupported)
            Verified.Add(Name);
        else
            LogJoinRes(ELogLevel::Warning, u"Extra video codec received from MS: {0}", Name);
    }
    return Verified;
}

// Merges what the conference asked for with what the server granted. The result is not yet
// complete: OnJoinRes may change bLocalVideoMuted, and CollectHostsForIceCandidates fills
// HostAddresses.
FMediaOptions GenerateMediaOptions(const FConference& Conference, const FJoinResMessage& Message)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageGenerateMediaOptions");
    FMediaOptions Options;
    // Room for the most that CollectHostsForIceCandidates can add: the peer address and the
    // server's two.
    Options.HostAddresses.Reserve(3);
    // A negotiated feature needs both sides: the conference asked for it and the server listed it.
    // The rtx and simulcast switches below follow the same rule.
    Options.bUseDtx = Conference.Options.bDtx && HasServerOption(Message, u"dtx");
    Options.VideoCodecs = GetVerifiedVideoCodecs(Conference, Message);
    // Narrowing to 16 bits would turn 65536 into 0. OnJoinRes tests the message's own port values
    // with HasPortOutOfRange and aborts the join before these narrowed ones are used.
    Options.UdpPort = static_cast<uint16>(Message.UdpPort);
    Options.SsltcpPort = static_cast<uint16>(Message.SsltcpPort);
    Options.Fingerprint = Message.Fingerprint;
    // An empty fingerprint is logged and passed on; the join is not aborted here.
    if (Options.Fingerprint.IsEmpty())
        LogJoinRes(ELogLevel::Warning, u"\"join_res\" message received without or with empty \"fingerprint\" field");
    Options.UserToken = Message.UserToken;
    Options.AudioSsrc = Message.Ssrc.Audio;
    Options.VideoSsrc = Message.Ssrc.Video;
    Options.VideoRtxSsrc = Message.Ssrc.VideoRtx;
    Options.SimulcastSsrcs = Message.Ssrc.VideoSim;
    Options.SimulcastRtxSsrcs = Message.Ssrc.VideoSimRtx;
    Options.IceUfrag = Message.Ice.Ufrag;
    Options.IcePwd = Message.Ice.Pwd;
    // Only the video section reads these, and it is never offered here.
    Options.bUseRtx = Conference.Options.bRtx && HasServerOption(Message, u"rtx");
    Options.bUseSimulcast = Conference.Options.bSimulcast && HasServerOption(Message, u"simulcast");
    // The starting value for a first join. During a reconnection OnJoinRes replaces it with the
    // last state that was asked for.
    Options.bLocalVideoMuted = true;
    Options.bVideo = false;
    const FAudioSettings& Audio = Conference.AudioSettings;
    // The audio settings are integers, and just the value 1 turns a processing step on; 0 or
    // anything else leaves it off.
    Options.bEchoCancellation = Audio.EchoCancellation == 1;
    Options.bAutoGainControl = Audio.AutomaticGainControl == 1;
    Options.bNoiseSuppression = Audio.NoiseSuppression == 1;
    Options.bFourthProcessingSwitch = Audio.ExperimentalNoiseSuppression == 1;
    Options.bFifthProcessingSwitch = Audio.ExperimentalGainControl == 1;
    Options.bKeyPressDetection = Audio.TypingSuppression == 1;
    Options.bHighPassFilter = Audio.HighPassFilter == 1;
    Options.bSubscribeFeature = false;
    Options.bDataChannel = Conference.Options.bDataEnabled;
    Options.bReliableDataChannel = Conference.Options.bDataReliable;
    Options.PacketTimeMs = Message.Ptime;
    // A custom codec replaces the built-in factories: only its name can match.
    if (const TSharedPointer<const FCustomAudioCodecSettings> Custom = FGlobalSettings::Get().GetCustomAudioCodec())
    {
        // Filled in when a custom codec is registered; otherwise both fields keep the defaults of
        // FMediaOptions.
        Options.CustomCodecSampleRate = static_cast<uint32>(Custom->SampleRate);
        Options.CustomCodecChannels = static_cast<uint32>(Custom->Channels);
    }
    {
        const FRtcScope ServersScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageTransformIceServers");
        for (const FIceServer& Server : Message.Ice.Servers)
            Options.IceServers.Add(Server);
    }
    return Options;
}

// The peer address and the server's two, each status recorded; names are never resolved.
void CollectHostsForIceCandidates(FConference& Conference, const FJoinResMessage& Message,
                                  const FWideString& PeerAddress, FMediaOptions& Options)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCollectHostsForIceCandidates");
    // Slot 0 is for the peer address, 1 for the server's IPv4 address and 2 for its IPv6 address.
    // The statuses written are 0 for used, 1 for ignored, 2 for empty and 3 for a peer address
    // that was present but skipped. Each slot gets a value on every call.
    TOptionalValue<int32>* Statuses = Conference.SignalingInfo.JoinValues;
    if (PeerAddress.IsEmpty())
    {
        Statuses[0] = 2;
        LogJoinRes(ELogLevel::Info, u"Local peer address is not suitable");
    }
    else if (Conference.SignalingInfo.bDirectServerHost && IsIpAddressLiteral(PeerAddress))
    {
        // The peer address needs both the conference's bDirectServerHost flag and a literal IP
        // address. It is added before the server's own addresses, so one of those that repeats it
        // is the one ignored.
        Statuses[0] = 0;
        LogJoinRes(ELogLevel::Verbose, u"Local peer address is being used as a candidate: {0}", u"<Redacted>");
        Options.HostAddresses.Add(PeerAddress);
    }
    else
    {
        LogJoinRes(ELogLevel::Verbose, u"Local peer address is skipped");
        Statuses[0] = 3;
    }
    // The rows hold references: each ties an address in the message to its status slot, so the
    // loop writes straight into the conference's signalling info. They are valid for this call
    // alone.
    const struct
    {
        const FWideString& Address;
        const char16_t* Label;
        TOptionalValue<int32>& Status;
    } Servers[] = {{Message.Ipv4, u"Ms ipv4 address", Statuses[1]}, {Message.Ipv6, u"Ms ipv6 address", Statuses[2]}};
    for (const auto& Server : Servers)
    {
        // Compares with everything accepted so far, including a row from the previous pass. If
        // both server fields carry the same literal address, the first is added with status 0 and
        // the second gets status 1.
        bool bTaken = false;
        for (const FWideString& Host : Options.HostAddresses)
            bTaken |= Host == Server.Address;
        if (Server.Address.IsEmpty())
        {
            Server.Status = 2;
            LogJoinRes(ELogLevel::Verbose, u"{0} is empty", Server.Label);
        }
        else if (bTaken)
        {
            Server.Status = 1;
            LogJoinRes(ELogLevel::Verbose, u"{0} is ignored", Server.Label);
        }
        else if (!IsIpAddressLiteral(Server.Address))
        {
            // Media goes where the server says only to an address it names; a name is never looked up.
            Server.Status = 1;
            LogJoinRes(ELogLevel::Warning, u"{0} is not an IP address and is ignored", Server.Label);
        }
        else
        {
            Server.Status = 0;
            LogJoinRes(ELogLevel::Verbose, u"{0} is being used as a candidate: {1}", Server.Label, u"<Redacted>");
            Options.HostAddresses.Add(Server.Address);
        }
    }
}

void CheckOptions(const FConference& Conference, const FJoinResMessage& Message)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCheckOptions");
    const FConferenceOptions& Asked = Conference.Options;
    // Pairs each option name with whether it was asked for and how loudly its absence is logged.
    // Nothing is changed or refused here; the result is log lines alone. The "speaking" row is
    // marked as asked for in every conference.
    const struct
    {
        const char16_t* Name;
        bool bAsked;
        ELogLevel Level;
    } Features[] = {
        {u"sctp", Asked.bDataEnabled, ELogLevel::Warning},
        {u"echo", Asked.bEcho != 0, ELogLevel::Warning},
        {u"reserved_audio_streams", Asked.bReservedAudioStreams, ELogLevel::Warning},
        {u"test_force_proximity_room", Asked.bTestForceProximityRoom, ELogLevel::Warning},
        {u"speaking", true, ELogLevel::Verbose},
        {u"dtx", Asked.bDtx, ELogLevel::Verbose},
        {u"rtx", Asked.bRtx, ELogLevel::Verbose},
        {u"simulcast", Asked.bSimulcast, ELogLevel::Verbose},
    };
    for (const auto& Feature : Features)
    {
        // A feature that nobody asked for is passed over, even if the server enables it.
        if (!Feature.bAsked)
            continue;
        if (HasServerOption(Message, Feature.Name))
            LogJoinRes(ELogLevel::Verbose, u"The server '{0}' functionality is enabled", Feature.Name);
        else
            LogJoinRes(Feature.Level, u"The server '{0}' functionality is disabled", Feature.Name);
    }
}

void GenerateConferenceFeatures(FConference& Conference, const FJoinResMessage& Message)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageGenerateConferenceFeatures");
    {
        const FRtcScope ProximityScope(
            "LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageGenerateConferenceFeaturesProximity");
        if (Message.ProximityRadius.IsSet())
        {
            const float Actual = *Message.ProximityRadius;
            const float Expected = Conference.Options.ForceProximityDistance;
            // A differing radius is logged just for the forced test room, and the server's value
            // is stored regardless: with 10 expected and 12 received, the mismatch is logged and
            // ProximityDistance becomes 12.
            if (Conference.Options.bTestForceProximityRoom && std::fabs(Actual - Expected) > 1e-8f)
                LogJoinRes(ELogLevel::Info,
                           u"'Proximity' - an actual radius ({0}) doesn't equal the expected one ({1})", Actual,
                           Expected);
            Conference.ProximityDistance = Actual;
        }
        else
        {
            // Clears a radius kept from an earlier join, so that reconnecting to a server that
            // sends none does not leave the old distance in force.
            Conference.ProximityDistance.Reset();
        }
    }
    LogJoinRes(ELogLevel::Verbose, u"Available conference features: [{0}]",
               Message.ProximityRadius.IsSet() ? u"(Proximity)," : u"");
}
} // namespace

namespace
{
// The control socket's two ends as the join response reads them.
struct FControlSocketEnds
{
    // Both members stay empty without a control socket. The address text feeds the host
    // candidates, and the local address becomes the signalling info's JoinText.
    FWideString PeerAddress;
    FNetAddressPtr LocalAddress;
};

FControlSocketEnds ReadControlSocketEnds(const FConference& Conference)
{
    const FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageExtractWebSocketInformation");
    FControlSocketEnds Ends;
    FOptionalPort PeerPort;
    FOptionalPort LocalPort;
    // With no socket, the empty peer address gets status 2 in CollectHostsForIceCandidates and
    // OnJoinRes leaves JoinText alone. The two ports serve the log line and are not returned.
    if (const TSharedPointer<FWebSocketInterface>& Socket = Conference.ControlSocket)
    {
        Ends.PeerAddress = Socket->GetPeerAddressText();
        PeerPort = Socket->GetPeerPort();
        Ends.LocalAddress = Socket->GetLocalAddress();
        LocalPort = Socket->GetLocalPort();
    }
    LogJoinRes(ELogLevel::Verbose, u"Connected to {0}. Local port: {1}. Remote port: {2}", u"<Redacted>",
               LocalPort.bIsSet ? LocalPort.Value : uint16(0), PeerPort.bIsSet ? PeerPort.Value : uint16(0));
    return Ends;
}

// A port the server cannot have: the offer would name another one.
bool HasPortOutOfRange(const FJoinResMessage& Message)
{
    // Tested on the message, where the full value is still present: 65535 passes and 65536 fails.
    // One bad port is enough to reject the response.
    if (Message.UdpPort <= 0xFFFF && Message.SsltcpPort <= 0xFFFF)
        return false;
    LogJoinRes(ELogLevel::Warning, u"\"join_res\" message received with a port out of range");
    return true;
}

FMediaServiceError InvalidServerPortFailure()
{
    FMediaServiceError Failure;
    // Stored as the int32 alternative, so ToResultCode returns this code unchanged instead of
    // looking it up as a kind of failure.
    Failure.Code = static_cast<int32>(EResultCode::SdpError);
    Failure.Message = u"Failed to create offer. Invalid server port";
    return Failure;
}
} // namespace

// Handles the server's answer to a join, both the first and one made while reconnecting. Refusals
// come first, before anything is built; then options, hosts and participants are gathered, the
// connection wrapper is created and started, and stored in the conference. The events and resends
// at the end come after that storing because they rely on the conference's current wrapper.
void FMediaServiceClient::OnJoinRes(FConferenceRef Conference, const FJoinResMessage& Message)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessage");
    // Cleared before the status is examined, so a refused join leaves it cleared as well.
    Conference->bReconnecting = false;
    if (Message.Status != 0)
    {
        AbortJoin(Conference, FMediaServiceError::FromJoinStatus(Message.Status));
        return;
    }
    // The next voice-processing change reloads the media connection again.
    Conference->bAudioSettingsUpdateArmed = true;

    const FControlSocketEnds Ends = ReadControlSocketEnds(*Conference);
    FMediaOptions Options = GenerateMediaOptions(*Conference, Message);
    if (HasPortOutOfRange(Message))
    {
        AbortJoin(Conference, InvalidServerPortFailure());
        return;
    }
    // LastAudioOnly 1 gives muted and 0 gives unmuted. A first join, or a reconnection in which
    // nothing was ever asked, keeps the muted default from GenerateMediaOptions.
    if (Conference->bInReconnectionCycle && Conference->LastAudioOnly.IsSet())
        Options.bLocalVideoMuted = *Conference->LastAudioOnly != 0;
    CollectHostsForIceCandidates(*Conference, Message, Ends.PeerAddress, Options);
    // JoinText has to be set before the event below is posted, because that event takes its own
    // copy of SignalingInfo. The same goes for the host statuses collected just above.
    if (Ends.LocalAddress)
        Conference->SignalingInfo.JoinText = Ends.LocalAddress->ToString(false);
    PostSignalingConnectionEstablished(Conference);
    // Having no usable host is not treated as a failure; the join goes on with an empty host list.
    if (Options.HostAddresses.Num() == 0)
        LogJoinRes(ELogLevel::Warning, u"None of available hosts might be used");
    CheckOptions(*Conference, Message);
    GenerateConferenceFeatures(*Conference, Message);

    const TSharedPointer<FRtcpStreamPool> StreamPool = CreateJoinStreamPool(Conference, Message);
    TArray<FParticipantStreamEntry> Entries;
    TArray<TSharedPointer<FParticipant>> Listed;
    // Must run before the wrapper is started, since Entries is moved into it. Listed is kept apart
    // because the stream events need the participants after that move.
    SyncJoinParticipants(Conference, Message, Entries, Listed);
    FRtcpDataChannelCallbacks DataCallbacks = MakeJoinDataChannelCallbacks(Conference);
    {
        // Video is never offered here, so its channel has no callbacks.
        const FRtcScope StepScope(
            "LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCreateRtcpVideoChannelCallbacks");
    }
    const TSharedPointer<FRtcpConnectionWrapper> Wrapper =
        CreateJoinConnectionWrapper(Conference, Options, std::move(DataCallbacks), StreamPool);
    // Entries is empty after this call; later steps work from Listed.
    StartJoinConnectionWrapper(Conference, Wrapper, std::move(Entries));
    {
        const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageSetRtcpConnectionWrapper");
        Conference->SetRtcpConnectionWrapper(Wrapper);
    }
    PostListedStreamEvents(Conference, Listed);
    // A first join has no earlier media state to restore, so the resend is confined to a
    // reconnection cycle.
    if (Conference->bInReconnectionCycle)
        ResendAskedMediaState(Conference);
}

void FMediaServiceClient::PostSignalingConnectionEstablished(FConferenceRef Conference)
{
    FMediaServiceEvent Event;
    Event.Name = u"OnConferenceSignalingConnectionEstablishedCallback";
    // The event and the signalling info are captured by value. The callback may run long after
    // this method returns, and it then reports the state as it was at this join response.
    Event.Callable = [Established = SignalingConnectionEstablishedEvent,
                      Info = Conference->SignalingInfo](const TSharedPointer<FConference>& Target)
    { FireMediaServiceEvent(Established, Target, Info); };
    PostClientEvent(Conference, std::move(Event));
}

TSharedPointer<FRtcpStreamPool> FMediaServiceClient::CreateJoinStreamPool(FConferenceRef Conference,
                                                                          const FJoinResMessage& Message)
{
    const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCreateRtcpStreamPoolWrapper");
    // Each handler captures the one event it fires rather than the client, so the pool holds no
    // reference back to this object.
    FStreamPoolHandlers PoolHandlers;
    PoolHandlers.AudioPresented = [Opened = ParticipantAudioOpenedEvent](FConferenceRef Target, FParticipantRef P)
    { FireMediaServiceEvent(Opened, Target, P); };
    PoolHandlers.AudioRemoved = [Closed = ParticipantAudioClosedEvent](FConferenceRef Target, FParticipantRef P)
    { FireMediaServiceEvent(Closed, Target, P); };
    PoolHandlers.VideoPresented = [Opened = ParticipantVideoOpenedEvent](FConferenceRef Target, FParticipantRef P)
    { FireMediaServiceEvent(Opened, Target, P); };
    PoolHandlers.VideoRemoved = [Closed = ParticipantVideoClosedEvent](FConferenceRef Target, FParticipantRef P)
    { FireMediaServiceEvent(Closed, Target, P); };
    PoolHandlers.ReservedParticipantChannel = ReservedParticipantChannel;
    // Gives the pool two ways to run its tasks, one on the game thread and one on the signalling
    // thread. The executors sit in an array indexed by the invoke mode, so each must be stored
    // under its own enum value.
    TSharedPointer<FRtcpTaskDispatcher> Dispatcher = MakeShared<FRtcpTaskDispatcher>();
    Dispatcher->Executors[static_cast<int32>(FRtcpTaskDispatcher::EInvokeMode::GameThread)] =
        MakeRtcpPostToGameThread(GetTicker(Conference));
    Dispatcher->Executors[static_cast<int32>(FRtcpTaskDispatcher::EInvokeMode::Signaling)] =
        MakeRtcpSignalingExecutor(RtcpClient);
    return CreateRtcpStreamPool(Conference, Message, Dispatcher, std::move(PoolHandlers));
}

// The server's list: new ones join, known ones get an entry, the others leave.
void FMediaServiceClient::SyncJoinParticipants(FConferenceRef Conference, const FJoinResMessage& Message,
                                               TArray<FParticipantStreamEntry>& OutEntries,
                                               TArray<TSharedPointer<FParticipant>>& OutListed)
{
    // Starts as a copy of the known participants and loses each one the server lists; what is left
    // at the end has gone. With A, B and C known and B, C and D listed, D joins and A leaves.
    FParticipantSet Remaining = Conference->Participants;
    {
        const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageSyncParticipantsJoined");
        for (const FWideString& UserText : Message.Users)
        {
            FUserJoinedMessage Record;
            if (!ReadControlMessageText(UserText, Record))
            {
                // One unreadable record does not fail the join: it is logged with its content
                // withheld, and the next one is read.
                FLogger::LogError(ELogCategory::MediaService, u"Failed to deserialize message \"{0}\"", u"<Redacted>");
                continue;
            }
            TSharedPointer<FParticipant> Participant =
                OnParticipantJoined(Conference, Record.UserToken, Record.Metadata, Record.Status);
            if (!Participant)
            {
                // Null means that the participant was known already or was refused at the
                // participant limit. A known one is in one of these two sets and still needs a
                // stream entry for the new wrapper; a refused one is in neither and gets none.
                if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Record.UserToken))
                    Participant = *Known;
                else if (const TSharedPointer<FParticipant>* Pending =
                             Conference->PendingParticipants.Find(Record.UserToken))
                    Participant = *Pending;
            }
            if (Participant)
            {
                OutEntries.Add(
                    MakeParticipantStreamEntry(Participant, Record.Ssrc, IsLocalToken(Conference, Record.UserToken)));
                OutListed.Add(Participant);
            }
            Remaining.Remove(Record.UserToken);
        }
    }
    const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageSyncParticipantsLeft");
    // The loop walks the copy, so an event that changes Conference->Participants while it runs
    // cannot disturb the iteration.
    for (const TSharedPointer<FParticipant>& Gone : Remaining)
        OnParticipantLeft(Conference, Gone->Id);
}

FRtcpDataChannelCallbacks FMediaServiceClient::MakeJoinDataChannelCallbacks(FConferenceRef Conference)
{
    const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCreateRtcpDataChannelCallbacks");
    // The callbacks end up in the wrapper, and the conference owns the wrapper. A strong reference
    // to the conference here would close a cycle and keep both alive.
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    FRtcpDataChannelCallbacks DataCallbacks;
    DataCallbacks.OnReadySendData = [WeakClient, WeakConference, Ready = ReadyToSendDataEvent](uint64)
    {
        // The channel may report after either object is gone. The conference is needed as the
        // event's target and the client to post it, so both must still exist.
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        if (!Client || !Pinned)
            return;
        FMediaServiceEvent Event;
        Event.Name = u"OnReadySendData";
        Event.Callable = [Ready](const TSharedPointer<FConference>& Target)
        {
            // Tested when the event runs, not when it is posted: an event deferred behind the join
            // may find the wrapper gone or its connection without a data channel, and then nothing
            // is announced.
            const TSharedPointer<FRtcpConnectionWrapper>& Wrapper = Target->RtcpConnectionWrapper;
            if (Wrapper && Wrapper->RtcpConnection && Wrapper->RtcpConnection->GetRtcpChannel<FRtcpData>())
                FireMediaServiceEvent(Ready, Target);
        };
        Client->PostClientEvent(Pinned, std::move(Event));
    };
    // The data channel hears its messages on the signalling thread; the room's handlers read the participant table
    // and call the game, so the messages cross to the game thread, in order, and are told from the session tick.
    const TSharedPointer<FReceivedDataHandOver> HandOver =
        MakeShared<FReceivedDataHandOver>(MakeRtcpPostToGameThread(GetTicker(Conference)));
    HandOver->Deliver =
        [WeakConference, Received = DataReceivedEvent](const FWideString& Text, const TArray<uint8>& Bytes)
    {
        // The conference may end between the posting of a message and its delivery; such a message
        // is dropped.
        if (TSharedPointer<FConference> Pinned = WeakConference.Pin())
            FireMediaServiceEvent(Received, Pinned, Text, Bytes);
    };
    DataCallbacks.OnMessage = [HandOver](const FRtcpReceivedData& Data, const TSharedPointer<FRtcpReceivedDataHolder>&)
    {
        // The payload is copied here because the bytes are read later on another thread. A null
        // payload or a size of zero gives an empty array, and the text is still handed over.
        TArray<uint8> Bytes;
        if (Data.Payload != nullptr && Data.PayloadSize > 0)
            Bytes.Append(Data.Payload, static_cast<int32>(Data.PayloadSize));
        HandOver->Post(Data.Text, std::move(Bytes));
    };
    return DataCallbacks;
}

TSharedPointer<FRtcpConnectionWrapper>
FMediaServiceClient::CreateJoinConnectionWrapper(FConferenceRef Conference, const FMediaOptions& Options,
                                                 FRtcpDataChannelCallbacks&& DataCallbacks,
                                                 const TSharedPointer<FRtcpStreamPool>& StreamPool)
{
    const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageCreateRtcpConnectionWrapper");
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    // Once the wrapper has parsed the local answer, this sends its fingerprint to the server as a
    // join update. Both objects are held weakly because the wrapper keeps this callback.
    FRtcpConnectionWrapper::FLocalAnswerParsed AnswerParsed =
        [WeakClient, WeakConference](const FWideString& Fingerprint)
    {
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        if (Client && Pinned)
            Client->SendJoinUpdateMessage(Pinned, Fingerprint);
    };
    // The data callbacks are moved into the wrapper, which gives them, and the hand-over object
    // they own, the lifetime of the connection.
    TSharedPointer<FRtcpConnectionWrapper> Wrapper = MakeShared<FRtcpConnectionWrapper>(
        GetTicker(Conference), RtcpClient, Options, std::move(AnswerParsed), std::move(DataCallbacks), StreamPool);
    // A failure after the first negotiation reconnects, as one during it does.
    Wrapper->ErrorListeners.AddLambda(
        [WeakClient, WeakConference](int32 Code, const FWideString& Text)
        {
            TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
            TSharedPointer<FConference> Pinned = WeakConference.Pin();
            if (!Client || !Pinned)
                return;
            FLogger::LogError(ELogCategory::Core, u"PeerConnection failed with error: {0} ", Text);
            // The wrapper reports a finished result code, so it is stored as an int32 and passes
            // through ToResultCode unchanged.
            FMediaServiceError Failure;
            Failure.Code = Code;
            Failure.Message = Text;
            Client->HandleFailure(Pinned, Failure);
        });
    return Wrapper;
}

// Binds the wrapper's connection to the stream pools and its negotiation's end to this client, then negotiates;
// both answer only while the wrapper is still the conference's.
void FMediaServiceClient::StartJoinConnectionWrapper(FConferenceRef Conference,
                                                     const TSharedPointer<FRtcpConnectionWrapper>& Wrapper,
                                                     TArray<FParticipantStreamEntry>&& Entries)
{
    const FRtcScope StepScope("LibRtc::FMediaServiceClient::OnMessage::FJoinResMessageRtcpStreamPoolWrapperConnect");
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    const TWeakPointer<FConference> WeakConference = Conference;
    // Both callbacks are stored in the wrapper itself, so a strong pointer to it would keep it
    // alive for good.
    const TWeakPointer<FRtcpConnectionWrapper> WeakWrapper = Wrapper;
    Wrapper->OnConnectionCreated = [WeakConference, WeakWrapper](const TSharedPointer<FRtcpConnection>& Connection)
    {
        // After a reconnection the old wrapper may still report. Its pointer then differs from the
        // conference's current one and the call returns, so a stale connection cannot be bound to
        // the pools.
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        TSharedPointer<FRtcpConnectionWrapper> Current = WeakWrapper.Pin();
        if (!Pinned || !Current || Pinned->RtcpConnectionWrapper != Current)
            return;
        if (const TSharedPointer<FRtcpStreamPool>& Pool = Current->GetStreamPool())
        {
            // Each pool gets the connection just when its kind of media is enabled and the pool
            // exists; the two are independent of each other.
            if (Pinned->Options.bAudioEnabled && Pool->AudioPoolWrapper)
                Pool->AudioPoolWrapper->SetConnection(Connection);
            if (Pinned->Options.bVideoEnabled && Pool->VideoPoolWrapper)
                Pool->VideoPoolWrapper->SetConnection(Connection);
        }
        // If the connection is created while deferred events are already being flushed, the flag
        // prevents a second flush from starting inside the first.
        if (!Pinned->bFlushingDeferredEvents)
            Pinned->FlushDeferredRtcpEvents(Connection);
    };
    Wrapper->OnNegotiationCompleted =
        [WeakClient, WeakConference, WeakWrapper](bool bSuccess, const FWideString& Text, int32 Code)
    {
        // Applies the same test as the connection callback: the result of a replaced wrapper must
        // not complete or fail the join that belongs to its successor.
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FConference> Pinned = WeakConference.Pin();
        TSharedPointer<FRtcpConnectionWrapper> Current = WeakWrapper.Pin();
        if (Client && Pinned && Current && Pinned->RtcpConnectionWrapper == Current)
            Client->OnNegotiationCompleted(Pinned, bSuccess, Text, Code);
    };
    // The entries have to be in place before the negotiation starts, because it works from this
    // list. OnUserJoined and OnUserLeft keep the same order of editing first and negotiating
    // second.
    Wrapper->ParticipantStreams = std::move(Entries);
    Wrapper->StartNegotiation();
}

// The stream events ask the conference's wrapper about each listed participant's stream. A reconnection runs them at
// once (a first join defers them behind its completion), and the old wrapper went with the failure: posted before
// this one is the conference's, a participant who arrived while the channel was down was never heard.
void FMediaServiceClient::PostListedStreamEvents(FConferenceRef Conference,
                                                 const TArray<TSharedPointer<FParticipant>>& Listed)
{
    for (const TSharedPointer<FParticipant>& Participant : Listed)
    {
        // Audio and video are announced separately, as each has its own observer, and a kind that
        // the conference disabled gets no event.
        if (Conference->Options.bAudioEnabled)
            PostParticipantStreamEvent(Conference, Participant, false, true);
        if (Conference->Options.bVideoEnabled)
            PostParticipantStreamEvent(Conference, Participant, true, true);
    }
}

// The server took the join's muted, audio-only status: what was asked for since goes out again.
void FMediaServiceClient::ResendAskedMediaState(FConferenceRef Conference)
{
    // An unset value means that nothing was asked for, and then nothing is sent. The reason that
    // came with the last mute request goes out with it again.
    if (Conference->LastMuteAudio.IsSet())
        SendMessage(Conference, FMuteAudioMessage{*Conference->LastMuteAudio, Conference->OwnParticipant->Id,
                                                  Conference->LastMuteReasonEnum});
    // The reason follows the state: a LastAudioOnly of 1 is sent with reason 5, and 0 with reason
    // 0.
    if (Conference->LastAudioOnly.IsSet())
        SendMessage(Conference, FAudioOnlyMessage{*Conference->LastAudioOnly, Conference->OwnParticipant->Id,
                                                  *Conference->LastAudioOnly != 0 ? 5u : 0u});
}

void FMediaServiceClient::OnNegotiationCompleted(FConferenceRef Conference, bool bSuccess, const FWideString& Text,
                                                 int32 Code)
{
    if (!bSuccess)
    {
        // The code and text go unchanged to HandleFailure, the same route that the wrapper's error
        // listener takes. A waiting join completion is left in place at this point.
        FMediaServiceError Failure;
        Failure.Code = Code;
        Failure.Message = Text;
        HandleFailure(Conference, Failure);
        return;
    }
    StopConnectTimeout(Conference);
    // Moved out and cleared before it is called, so it runs once and anything it triggers already
    // sees no join pending. The explicit reset matters because a moved-from callable need not be
    // unbound, and OnParticipantJoined tests IsBound.
    FJoinCompletion Pending = std::move(Conference->PendingJoinCompletion);
    Conference->PendingJoinCompletion = {};
    if (Pending.IsBound())
    {
        Pending(Conference, 0, FWideString());
        return;
    }
    // Cleared before the events fire, so listeners see the reconnection as over.
    Conference->bInReconnectionCycle = false;
    // The connection is dereferenced through the wrapper, so this event waits for
    // IsMediaConnected. The finished event below carries 0 and is fired in either case.
    if (IsMediaConnected(Conference))
        FireMediaServiceEvent(ReconnectedEvent, Conference, Conference->RtcpConnectionWrapper->RtcpConnection);
    FireMediaServiceEvent(ReconnectionFinishedEvent, Conference, 0);
    FLogger::LogInfo(ELogCategory::MediaService, u"Reconnect successful");
}

// ---- Participants -------------------------------------------------------------------------------------------------

void FMediaServiceClient::OnUserJoined(FConferenceRef Conference, const FUserJoinedMessage& Message)
{
    // A participant returned here is new, with its joined event already posted. Null stands for
    // one that was known before or was refused at the limit, and the branch below tells these
    // apart.
    const TSharedPointer<FParticipant> Participant =
        OnParticipantJoined(Conference, Message.UserToken, Message.Metadata, Message.Status);
    if (!Participant)
    {
        // A participant known already that joined again (through another server) sends from new sources: its
        // stream takes them, or its media never matches again.
        if (!Conference->RtcpConnectionWrapper || !Conference->Participants.Find(Message.UserToken))
            return;
        // Reached just for a token found in Participants. One refused at the limit, or still
        // waiting in PendingParticipants, has returned above.
        FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
        bool bMoved = false;
        for (FParticipantStreamEntry& Entry : Wrapper.ParticipantStreams)
        {
            // An entry whose three sources all match is passed over, so a repeated message costs
            // no negotiation. If the audio source changes from 10 to 20 and the others stay, the
            // entry is updated.
            if (!Entry.Participant || !Entry.Participant->Id.EqualsIgnoreCase(Message.UserToken) ||
                (Entry.AudioSsrc == Message.Ssrc.Audio && Entry.VideoSsrc == Message.Ssrc.Video &&
                 Entry.RtxSsrc == Message.Ssrc.Rtx))
                continue;
            Entry.AudioSsrc = Message.Ssrc.Audio;
            Entry.VideoSsrc = Message.Ssrc.Video;
            Entry.RtxSsrc = Message.Ssrc.Rtx;
            bMoved = true;
        }
        // Tested after the loop, so several changed entries share one negotiation.
        if (bMoved)
            Wrapper.StartNegotiation();
        return;
    }
    if (!Conference->RtcpConnectionWrapper)
    {
        // The participant is already recorded and its joined event posted; just the stream part is
        // skipped. A later join response that lists the participant makes an entry for the wrapper
        // created then.
        FLogger::LogWarning(ELogCategory::MediaService, u"RtcpConnection is invalid on \"user joined\" message");
        return;
    }
    // Posted after the joined event from OnParticipantJoined. The order matters because the stream
    // event looks the participant up by id in Participants when it runs.
    if (Conference->Options.bAudioEnabled)
        PostParticipantStreamEvent(Conference, Participant, false, true);
    if (Conference->Options.bVideoEnabled)
        PostParticipantStreamEvent(Conference, Participant, true, true);
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    Wrapper.ParticipantStreams.Add(
        MakeParticipantStreamEntry(Participant, Message.Ssrc, IsLocalToken(Conference, Message.UserToken)));
    Wrapper.StartNegotiation();
}

void FMediaServiceClient::OnUserLeft(FConferenceRef Conference, const FUserLeftMessage& Message)
{
    // The shared pointer keeps the participant usable for the stream events below even if the set
    // changes during OnParticipantLeft. It is null for an unknown token.
    const TSharedPointer<FParticipant> Known = Conference->Participants.Find(Message.UserToken) != nullptr
                                                   ? *Conference->Participants.Find(Message.UserToken)
                                                   : nullptr;
    OnParticipantLeft(Conference, Message.UserToken);
    if (!Conference->RtcpConnectionWrapper)
    {
        FLogger::LogWarning(ELogCategory::MediaService, u"RtcpConnection is invalid on \"user left\" message");
        return;
    }
    // An unknown participant gets no stream events, but the search for a stream entry below still
    // runs.
    if (Known)
    {
        if (Conference->Options.bAudioEnabled)
            PostParticipantStreamEvent(Conference, Known, false, false);
        if (Conference->Options.bVideoEnabled)
            PostParticipantStreamEvent(Conference, Known, true, false);
    }
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    // The entry is found by id, independently of the lookup above. The method returns right after
    // the removal, so the loop does not run on over the shifted array, and without a matching
    // entry nothing is negotiated.
    for (int32 Index = 0; Index < Wrapper.ParticipantStreams.Num(); ++Index)
    {
        const TSharedPointer<FParticipant>& Entry = Wrapper.ParticipantStreams[Index].Participant;
        if (Entry && Entry->Id.EqualsIgnoreCase(Message.UserToken))
        {
            Wrapper.ParticipantStreams.RemoveAt(Index);
            Wrapper.StartNegotiation();
            return;
        }
    }
}

// Registers a participant and posts its joined event. The result is the new record, or null when
// the token was already known or the conference is full, which is how callers decide whether a new
// stream is needed.
TSharedPointer<FParticipant> FMediaServiceClient::OnParticipantJoined(FConferenceRef Conference,
                                                                      const FWideString& Token,
                                                                      const FControlStringMap& Metadata,
                                                                      const FUserStatus& Status)
{
    // Looks among the announced participants first and then among those whose joined event has not
    // run yet, so a second message for the same id updates the first record.
    TSharedPointer<FParticipant> Existing;
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Token))
        Existing = *Known;
    else if (const TSharedPointer<FParticipant>* Pending = Conference->PendingParticipants.Find(Token))
        Existing = *Pending;
    if (Existing)
    {
        // One record per id, also while the first one's joined event waits behind the join.
        if (Conference->PendingJoinCompletion.IsBound())
            FLogger::LogWarning(ELogCategory::MediaService,
                                u"The participant with id '{0}' has already been joined to the conference",
                                AbbreviateForLog(Token));
        // Even without a new record the status is passed on, so a rejoin or the list from a
        // reconnection brings the mute and screencast states up to date.
        UpdateParticipantStatus(Conference, Existing, Status);
        return nullptr;
    }
    // Both sets count towards the limit; otherwise a long list received while the events wait
    // behind the join could pass it. The warning is logged once per conference, however many
    // participants are refused.
    if (Conference->Participants.Num() + Conference->PendingParticipants.Num() >= MaxConferenceParticipants)
    {
        if (!Conference->bParticipantCapLogged)
            FLogger::LogWarning(ELogCategory::MediaService,
                                u"The conference has {0} participants: further participants are ignored",
                                MaxConferenceParticipants);
        Conference->bParticipantCapLogged = true;
        return nullptr;
    }
    TSharedPointer<FParticipant> Participant = MakeShared<FParticipant>(Token);
    Participant->Metadata = Metadata;
    // Until its event runs, this set holds the record on the conference's side, since the event
    // itself refers to it weakly.
    Conference->PendingParticipants.Add(Participant);
    const TWeakPointer<FParticipant> WeakParticipant = Participant;
    FMediaServiceEvent Event;
    Event.Name = u"OnParticipantJoined";
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    // Status is captured by value because the caller's record may be gone by the time the event
    // runs; in SyncJoinParticipants it is local to one pass of the loop.
    Event.Callable = [WeakClient, WeakParticipant, Joined = ParticipantJoinedEvent,
                      Opened = ParticipantDataChannelOpenedEvent, Status](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin();
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Client || !Pinned)
            return;
        // Taken out of the pending set before the joined event fires, so a participant is not
        // still pending while listeners hear of it. Pinned keeps the record alive after the set
        // has let go of it.
        Target->PendingParticipants.Remove(Pinned->Id);
        FireMediaServiceEvent(Joined, Target, Pinned);
        // Follows the joined event, so listeners know the participant before they hear its mute or
        // screencast state.
        Client->UpdateParticipantStatus(Target, Pinned, Status);
        if (Target->Options.bDataEnabled && Target->OwnParticipant->DataPublication != 2)
            FireMediaServiceEvent(Opened, Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
    return Participant;
}

void FMediaServiceClient::UpdateParticipantStatus(FConferenceRef Conference, FParticipantRef Participant,
                                                  const FUserStatus& Status)
{
    // A status without a reason reaches the event as 1 through AudioMuteEventReason. For video the
    // status updates the screencast state alone; the video mute event comes from OnAudioOnly.
    if (Conference->Options.bAudioEnabled)
        OnParticipantAudioMuteStateChanged(Conference, Participant, Status.IsMuted, Status.AudioMutedReason);
    if (Conference->Options.bVideoEnabled)
        OnParticipantScreencastChanged(Conference, Participant, Status.IsScreencast == 1);
}

void FMediaServiceClient::OnParticipantLeft(FConferenceRef Conference, const FWideString& Token)
{
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Token);
    // An unknown token is logged in shortened form and posts nothing. Both OnUserLeft and the
    // clean-up after a join response come through here.
    if (Known == nullptr)
    {
        FLogger::LogWarning(ELogCategory::MediaService,
                            u"'Participant left' message has been received for a participant: '{0}'. But the "
                            u"participant does not exist",
                            AbbreviateForLog(Token));
        return;
    }
    FMediaServiceEvent Event;
    Event.Name = u"OnParticiapantLeft";
    // The weak pointer is made from *Known right away, because Known points into the set and would
    // not outlast a change to it before the event runs.
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(*Known), AudioClosed = ParticipantAudioClosedEvent,
                      VideoClosed = ParticipantVideoClosedEvent, DataClosed = ParticipantDataChannelClosedEvent,
                      Left = ParticipantLeftEvent](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Pinned)
            return;
        // The channel-closed events come before the left event, so listeners can close each
        // channel while they still know the participant. The local participant gets no
        // video-closed event.
        if (Target->Options.bAudioEnabled)
            FireMediaServiceEvent(AudioClosed, Target, Pinned);
        if (Target->Options.bVideoEnabled && !Pinned->Id.EqualsIgnoreCase(Target->OwnParticipant->Id))
            FireMediaServiceEvent(VideoClosed, Target, Pinned);
        if (Target->Options.bDataEnabled)
            FireMediaServiceEvent(DataClosed, Target, Pinned);
        FireMediaServiceEvent(Left, Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
}

namespace
{
// One participant's mute event of either kind, posted: muted with the reason value, or unmuted.
FMediaServiceEvent MakeParticipantMuteEvent(const char16_t* Name, FParticipantRef Participant,
                                            const TCallable<void(FConferenceRef, FParticipantRef, int32)>& Muted,
                                            const TCallable<void(FConferenceRef, FParticipantRef)>& Unmuted,
                                            bool bMuted, int32 Value)
{
    // Whether to mute and the reason value are fixed when the message arrives; the participant is
    // resolved when the event runs. Value plays no part in an unmute.
    FMediaServiceEvent Event;
    Event.Name = Name;
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(Participant), Muted, Unmuted, bMuted,
                      Value](const TSharedPointer<FConference>& Target)
    {
        TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin();
        if (!Pinned)
            return;
        if (bMuted)
            FireMediaServiceEvent(Muted, Target, Pinned, Value);
        else
            FireMediaServiceEvent(Unmuted, Target, Pinned);
    };
    return Event;
}
} // namespace

void FMediaServiceClient::OnParticipantAudioMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                             uint32 IsMuted, TOptionalValue<int32> Reason)
{
    // Just the value 1 mutes. With IsMuted 1 and no reason, the muted event carries 1; with
    // IsMuted 0, the unmuted event fires and the converted reason is not used.
    PostClientEvent(Conference, MakeParticipantMuteEvent(u"OnParticipantAudioMuteStateChanged", Participant,
                                                         ParticipantAudioMutedEvent, ParticipantAudioUnmutedEvent,
                                                         IsMuted == 1, AudioMuteEventReason(Reason)));
}

void FMediaServiceClient::OnParticipantVideoMuteStateChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                             uint32 IsAudioOnly, int32 Reason)
{
    // With IsAudioOnly 1 and reason 0, the muted event carries 2, since the mapped 1 is replaced
    // on the way out.
    PostClientEvent(Conference, MakeParticipantMuteEvent(u"OnParticipantVideoMuteStateChanged", Participant,
                                                         ParticipantVideoMutedEvent, ParticipantVideoUnmutedEvent,
                                                         IsAudioOnly == 1, VideoMuteEventReason(Reason)));
}

void FMediaServiceClient::OnParticipantScreencastChanged(FConferenceRef Conference, FParticipantRef Participant,
                                                         bool bScreencast)
{
    FMediaServiceEvent Event;
    Event.Name = u"OnParticipantScreencastChanged";
    // The participant is held weakly, so a change that is still queued when the participant
    // disappears is dropped without a report.
    Event.Callable = [WeakParticipant = TWeakPointer<FParticipant>(Participant),
                      Changed = ParticipantScreencastChangedEvent,
                      bScreencast](const TSharedPointer<FConference>& Target)
    {
        if (TSharedPointer<FParticipant> Pinned = WeakParticipant.Pin())
            FireMediaServiceEvent(Changed, Target, Pinned, bScreencast);
    };
    PostClientEvent(Conference, std::move(Event));
}

void FMediaServiceClient::PostParticipantStreamEvent(FConferenceRef Conference, FParticipantRef Participant,
                                                     bool bVideo, bool bJoined)
{
    FMediaServiceEvent Event;
    // The name records direction, shortened id and kind: a video join reads "OnParticipantJoined",
    // the id, then "related to a VideoStream".
    Event.Name = FWideString::Sprintf(bJoined ? u"OnParticipantJoined %s related to a %sStream"
                                              : u"OnParticipantLeft %s related to a %sStream",
                                      *AbbreviateForLog(Participant->Id), bVideo ? u"Video" : u"Audio");
    // The observers are held weakly: the event keeps neither them nor a removed participant alive.
    Event.Callable = [Id = Participant->Id, WeakObserver = bVideo ? VideoObserver : AudioObserver,
                      bJoined](const TSharedPointer<FConference>& Target)
    {
        // Searched by id when the event runs, since the participant may have been removed or
        // replaced while it waited. If it is absent, the observer is not called.
        const TSharedPointer<FParticipant>* Known = Target->Participants.Find(Id);
        if (Known == nullptr)
            return;
        // Copied out of the set, because the observer may change the set and so invalidate the
        // pointer that Find returned.
        const TSharedPointer<FParticipant> Pinned = *Known;
        TSharedPointer<IParticipantStreamObserver> Observer = WeakObserver.Pin();
        if (!Observer)
            return;
        if (bJoined)
            Observer->OnParticipantJoined(Target, Pinned);
        else
            Observer->OnParticipantLeft(Target, Pinned);
    };
    PostClientEvent(Conference, std::move(Event));
}

// ---- The other messages -------------------------------------------------------------------------------------------

void FMediaServiceClient::OnMuteAudio(FConferenceRef Conference, const FMuteAudioMessage& Message)
{
    // The local participant's own mute message is ignored unless the conference runs with echo,
    // where bEcho is not 0.
    if (IsLocalToken(Conference, Message.UserToken) && Conference->Options.bEcho == 0)
        return;
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken);
    if (Known == nullptr)
        return;
    // Converts the type while keeping an absent reason absent. That difference matters later:
    // absent becomes 1 in the event, and an unlisted value becomes 2.
    TOptionalValue<int32> Reason;
    if (Message.ReasonEnum.IsSet())
        Reason = static_cast<int32>(*Message.ReasonEnum);
    OnParticipantAudioMuteStateChanged(Conference, *Known, static_cast<uint32>(Message.IsMuted), Reason);
}

void FMediaServiceClient::OnKickUser(FConferenceRef Conference, const FKickUserMessage& Message)
{
    // A kick because the server or room became unavailable raises its own event instead of a
    // failure. Any other reason, or none, ends as a failed conference with the
    // KickedFromConference code and empty text.
    if (Message.Reason.IsSet() && IsKickReasonServerUnavailable(*Message.Reason))
        FireMediaServiceEvent(ServerUnavailableEvent, Conference);
    else
        FireMediaServiceEvent(ConferenceFailedEvent, Conference, static_cast<int32>(EResultCode::KickedFromConference),
                              FWideString());
}

void FMediaServiceClient::OnTransfer(FConferenceRef Conference, const TSharedPointer<FTransferMessage>& Message)
{
    // The transfer is announced from the ticker rather than from inside the message handler. The
    // captured shared pointer keeps Url and Ticket alive until then, and the weak conference lets
    // the event lapse if the conference has ended.
    GetTicker(Conference)
        ->AddTickEvent(
            [WeakConference = TWeakPointer<FConference>(Conference), Transfer = TransferEvent, Message]() -> int32
            {
                if (TSharedPointer<FConference> Pinned = WeakConference.Pin())
                    FireMediaServiceEvent(Transfer, Pinned, Message->Url, Message->Ticket);
                return 1;
            });
}

void FMediaServiceClient::OnAudioOnly(FConferenceRef Conference, const FAudioOnlyMessage& Message)
{
    // The local participant's own message is dropped here even when echo is on, unlike in
    // OnMuteAudio.
    if (!Conference->Options.bVideoEnabled || IsLocalToken(Conference, Message.UserToken))
        return;
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken))
        OnParticipantVideoMuteStateChanged(Conference, *Known, static_cast<uint32>(Message.IsAudioOnly),
                                           static_cast<int32>(Message.ReasonEnum));
}

void FMediaServiceClient::OnScreencast(FConferenceRef Conference, const FScreencastMessage& Message)
{
    if (!Conference->Options.bVideoEnabled)
        return;
    // There is no test for the local token, so the own screencast is reported too if that
    // participant is in the set. An unknown token is dropped without a log line.
    if (const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken))
        OnParticipantScreencastChanged(Conference, *Known, Message.IsScreencast == 1);
}

void FMediaServiceClient::OnSpeaking(FConferenceRef Conference, const FSpeakingStatusMessage& Message)
{
    if (IsLocalToken(Conference, Message.UserToken))
    {
        // The local participant has events of its own, which carry no participant, so it is
        // handled before the lookup and need not be in Participants.
        if (Message.IsSpeaking != 0)
            FireMediaServiceEvent(LocalSpeakingStartedEvent, Conference);
        else
            FireMediaServiceEvent(LocalSpeakingStoppedEvent, Conference);
        return;
    }
    const TSharedPointer<FParticipant>* Known = Conference->Participants.Find(Message.UserToken);
    if (Known == nullptr)
        return;
    // The copy keeps the participant alive while listeners run; Known points into the set, which a
    // listener may change.
    const TSharedPointer<FParticipant> Participant = *Known;
    if (Message.IsSpeaking != 0)
        FireMediaServiceEvent(ParticipantSpeakingStartedEvent, Conference, Participant);
    else
        FireMediaServiceEvent(ParticipantSpeakingStoppedEvent, Conference, Participant);
}

void FMediaServiceClient::OnAudioStreamMapping(FConferenceRef Conference, const FAudioStreamMappingMessage& Message)
{
    // Only the reserved pool's translator keeps the mapping; without a wrapper it is dropped.
    const TSharedPointer<FRtcpConnectionWrapper>& Wrapper = Conference->RtcpConnectionWrapper;
    // Tested from the outside in, as each step dereferences the one before. A mapping can arrive
    // after a failure has removed the wrapper and before the next join response has created
    // another.
    if (!Wrapper || !Wrapper->GetStreamPool() || !Wrapper->GetStreamPool()->AudioTranslator)
        return;
    Wrapper->GetStreamPool()->AudioTranslator->UpdateMapping(MakeReservedStreamMapping(Message));
}
} // namespace LibRtc
