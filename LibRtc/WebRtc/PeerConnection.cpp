/// \file FPeerConnection: the offer/answer state machine on the signalling thread; the transport does the rest on
/// the network thread.
#include "LibRtc/WebRtc/PeerConnection.h"

#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/Dcep.h"
#include "LibRtc/WebRtc/IceServerUrl.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "LibRtc/WebRtc/PeerTransport.h"
#include "LibRtc/WebRtc/RtcpSession.h"
#include "LibRtc/WebRtc/SdpText.h"

#include <openssl/rand.h>

#include <algorithm>

namespace LibRtc
{
namespace
{
// Turns the application's calls into session descriptions and hands what was agreed to a transport
// that works on the network thread. Offers and answers are built from a list of media slots, each
// joining a transceiver to its codecs and its running streams. Applying a description updates the
// slots, and send streams are started or replaced only when signalling is stable. MediaLock guards
// the slots, and transport work is posted or run as a blocking call on the network thread.
// Completions are posted to the signalling thread, while the transport's own notifications reach
// the observer directly.
constexpr uint16_t SctpPort = 5000;
// Payload types of the audio codecs this side offers: Opus first, then the codec factory's others.
constexpr uint8_t OfferedOpusPayloadType = 111;
constexpr uint8_t FirstOfferedPayloadType = 96;

FRtcError Error(ERtcErrorType Type, const char* Message)
{
    return FRtcError(Type, Message);
}

uint32_t RandomSsrc()
{
    // Zero is read as "no SSRC" elsewhere, for instance before SetSsrc and before a receive stream
    // is made, so a draw of zero is repeated. Starting from zero also makes the loop run at least
    // once.
    uint32_t Ssrc = 0;
    while (Ssrc == 0 || Ssrc == 0xffffffffu)
        RAND_bytes(reinterpret_cast<unsigned char*>(&Ssrc), sizeof(Ssrc));
    return Ssrc;
}

FRtcString RandomToken(size_t Length)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Length may be at most 64, the size of this buffer; the one caller asks for 16. The
    // terminating zero of the alphabet is left out of the modulus, so 62 characters can be drawn.
    unsigned char Bytes[64] = {};
    RAND_bytes(Bytes, int(Length));
    FRtcString Out;
    for (size_t Index = 0; Index < Length; ++Index)
        Out += Alphabet[Bytes[Index] % (sizeof(Alphabet) - 1)];
    return Out;
}

FSdpAudioFormat ToAudioFormat(const FSdpRtpCodec& Codec)
{
    FSdpAudioFormat Format;
    Format.Name = Codec.Name;
    Format.ClockrateHz = int32_t(Codec.ClockRate);
    Format.NumChannels = Codec.Channels;
    // "key=value;key=value"
    std::string_view Rest = Codec.Parameters;
    // Cuts one pair off the front in each round. "minptime=10; useinbandfec=1" gives two entries,
    // the blank after the semicolon being skipped. A piece with no equals sign, or with nothing
    // before it, is dropped; a repeated key keeps its last value; and only the first equals sign
    // splits, so "a=b=c" stores "b=c" under "a".
    while (!Rest.empty())
    {
        const size_t Semicolon = Rest.find(';');
        std::string_view Pair = Rest.substr(0, Semicolon);
        // The last pair needs its own case: npos + 1 wraps to 0, so substr would return the whole
        // text again and the loop would not end.
        Rest = Semicolon == std::string_view::npos ? std::string_view() : Rest.substr(Semicolon + 1);
        while (!Pair.empty() && Pair.front() == ' ')
            Pair.remove_prefix(1);
        const size_t Equals = Pair.find('=');
        if (Equals != std::string_view::npos && Equals > 0)
            Format.Parameters[FRtcString(Pair.substr(0, Equals))] = FRtcString(Pair.substr(Equals + 1));
    }
    return Format;
}

// What the send encoder is made from: the codec's own parameters, then the section's a=ptime and a=maxptime over
// an fmtp of the same name, as the peer asks its packet time of the whole section.
FSdpAudioFormat ToSendAudioFormat(const FSdpRtpCodec& Codec, const FSdpMediaSection& Remote)
{
    // Zero means that the section had no such line, and the fmtp value then stays. With "ptime=20"
    // in the fmtp and a section packet time of 40, the encoder is asked for 40.
    FSdpAudioFormat Format = ToAudioFormat(Codec);
    if (Remote.PacketTimeMs != 0)
        Format.Parameters["ptime"] = FRtcString(std::to_string(Remote.PacketTimeMs));
    if (Remote.MaxPacketTimeMs != 0)
        Format.Parameters["maxptime"] = FRtcString(std::to_string(Remote.MaxPacketTimeMs));
    return Format;
}

// Port 0, the peer's protocol and formats, its mid.
FSdpMediaSection MakeRejectedSection(const FSdpMediaSection& Section)
{
    // A refused section still has to be written, because offer and answer match their sections by
    // position: leaving it out would shift the ones after it.
    FSdpMediaSection Rejected;
    Rejected.Kind = Section.Kind;
    Rejected.Protocol = Section.Protocol;
    Rejected.Formats = Section.Formats;
    Rejected.Mid = Section.Mid;
    Rejected.Port = 0;
    return Rejected;
}

bool IsOpus(const FSdpRtpCodec& Codec)
{
    return SdpText::EqualsNoCase(Codec.Name, "opus");
}

// The audio header extensions this side writes, with the ids it offers. transport-cc is not among them: no
// congestion feedback is sent or read.
constexpr uint8_t OfferedAbsSendTimeId = 1;
constexpr uint8_t OfferedAudioLevelId = 5;

bool IsSentAudioExtension(std::string_view Uri)
{
    return Uri == AbsSendTimeUri || Uri == AudioLevelUri;
}

// What both sides list, under the remote side's ids (an answer takes the offer's).
FAudioSendExtensions NegotiatedAudioExtensions(const FSdpMediaSection& Local, const FSdpMediaSection& Remote)
{
    // An id of 0 in the result means that the extension is not sent. Ids outside 1 to 14 do not
    // fit the one-byte header form, where 0 is padding and 15 is reserved. If this side listed a
    // URI under id 1 and the peer lists it under 3, the result is 3. When the peer lists a URI
    // twice, the first usable id wins.
    FAudioSendExtensions Ids;
    for (const FSdpExtension& Each : Remote.Extensions)
    {
        bool bLocal = false;
        for (const FSdpExtension& Own : Local.Extensions)
            bLocal = bLocal || Own.Uri == Each.Uri;
        if (!bLocal || Each.Id < 1 || Each.Id > 14)
            continue;
        if (Each.Uri == AbsSendTimeUri && Ids.AbsSendTime == 0)
            Ids.AbsSendTime = uint8_t(Each.Id);
        else if (Each.Uri == AudioLevelUri && Ids.AudioLevel == 0)
            Ids.AudioLevel = uint8_t(Each.Id);
    }
    return Ids;
}

// These formats carry retransmissions, redundancy, key presses or comfort noise and not the voice
// itself. The codec searches step over them, so a peer that lists telephone-event before opus
// still gets opus.
bool IsRepairCodec(const FSdpRtpCodec& Codec)
{
    return SdpText::EqualsNoCase(Codec.Name, "rtx") || SdpText::EqualsNoCase(Codec.Name, "red") ||
           SdpText::EqualsNoCase(Codec.Name, "ulpfec") || SdpText::EqualsNoCase(Codec.Name, "telephone-event") ||
           SdpText::EqualsNoCase(Codec.Name, "CN");
}

// Each interval until the connection's session or transport is gone: the session's reports, protected and sent.
void ScheduleRtcp(std::weak_ptr<FRtcFactoryCore> WeakCore, std::weak_ptr<FPeerTransport> WeakTransport,
                  std::weak_ptr<FRtcpSession> WeakSession)
{
    std::shared_ptr<FRtcFactoryCore> Threads = WeakCore.lock();
    if (!Threads)
        return;
    // The task holds no strong reference to the core: it runs on the core's own thread.
    Threads->Network.PostDelayedTask(FRtcpSession::IntervalMs,
                                     [WeakCore, WeakTransport, WeakSession]
                                     {
                                         std::shared_ptr<FPeerTransport> Target = WeakTransport.lock();
                                         std::shared_ptr<FRtcpSession> Session = WeakSession.lock();
                                         // This is how the timer stops. Close drops the
                                         // connection's reference to the session, so the next run
                                         // finds it gone and returns without posting another;
                                         // there is no handle to cancel.
                                         if (!Target || !Session)
                                             return;
                                         // The flag marks the datagram as RTCP for SendRtp. The
                                         // next run is posted only after these reports are handed
                                         // over, so one chain never has two runs pending.
                                         for (const FRtcBytes& Datagram : Session->MakeReports(NtpNow(), MonotonicUs()))
                                             Target->SendRtp(Datagram.data(), Datagram.size(), true);
                                         ScheduleRtcp(WeakCore, WeakTransport, WeakSession);
                                     });
}

// The track id and stream ids a remote section sends under: its msid, else its primary SSRC's.
void ReadRemoteMsid(const FSdpMediaSection& Section, FRtcString& OutTrack, TRtcVector<FRtcString>& OutStreams)
{
    // Falls back in steps: the section's own msid, then the one on its primary SSRC, then a
    // made-up track id, such as "audio-0" for an audio section with mid "0". The made-up id
    // depends only on kind and mid, so applying the same section again yields the same id and
    // ApplyRemoteMedia can see that nothing changed. A stream of "-" means that the track belongs
    // to no stream, and the list stays empty.
    FRtcString Stream = Section.MsidStream;
    OutTrack = Section.MsidTrack;
    if (Stream.empty())
    {
        for (const FSdpSsrc& Each : Section.Ssrcs)
        {
            if (Each.Ssrc == Section.PrimarySsrc() && !Each.MsidStream.empty())
            {
                Stream = Each.MsidStream;
                OutTrack = Each.MsidTrack;
            }
        }
    }
    if (OutTrack.empty())
        OutTrack = FRtcString(Section.Kind) + "-" + Section.Mid;
    OutStreams.clear();
    if (!Stream.empty() && Stream != "-")
        OutStreams.push_back(Stream);
}
} // namespace

FPeerConnection::FPeerConnection(std::shared_ptr<FRtcFactoryCore> InCore, FPeerConnectionObserver* InObserver,
                                 const FRtcConfiguration& InConfiguration)
    : Core(std::move(InCore)), Observer(InObserver), Configuration(InConfiguration)
{
    RAND_bytes(reinterpret_cast<unsigned char*>(&SessionId), sizeof(SessionId));
    // Clearing the top bit keeps the id within a signed 64-bit number, which is the range JSEP
    // allows for the session id in SDP.
    SessionId &= 0x7fffffffffffffffull;
    // One name serves both the RTCP session and the SSRC lines of each description, so the peer
    // can match reports to the streams it was told of.
    Cname = RandomToken(16);
    // Receiver reports go from an SSRC of their own while nothing is sent.
    Rtcp = MakeRtcShared<FRtcpSession>(Cname, RandomSsrc());
}

FPeerConnection::~FPeerConnection()
{
    // Close returns at once if it has run before, so destroying a connection that the application
    // already closed does nothing more.
    Close();
}

// This is separate from the constructor because the transport is given weak_from_this, which works
// only once a shared pointer owns the connection. The steps depend on each other: the transport
// needs the certificate, and opening it yields the ICE credentials that the descriptions carry.
// False leaves Transport empty, while methods such as SetLocalDescription use it without a check,
// so a connection that failed here has to be dropped.
bool FPeerConnection::Initialize(const FPortAllocatorSettings& PortAllocator,
                                 std::shared_ptr<FNetworkManager> NetworkManager)
{
    // Keys are made on the worker.
    std::shared_ptr<FRtcCertificate> Certificate = Configuration.Certificate;
    // A configured certificate skips the worker altogether. Otherwise both a call that did not run
    // and a generator that returned nothing count as failure.
    if (!Certificate &&
        (!Core->Worker.BlockingCall([&Certificate] { Certificate = FRtcCertificate::Generate(); }) || !Certificate))
        return false;
    Configuration.Certificate = Certificate;
    LocalFingerprint = Certificate->GetFingerprint();
    Transport = MakeRtcShared<FPeerTransport>(Core, weak_from_this(), Configuration, Certificate, PortAllocator,
                                              std::move(NetworkManager));
    bool bOpened = false;
    std::shared_ptr<FPeerTransport> Made = Transport;
    if (!Core->Network.BlockingCall([&] { bOpened = Made->Open(LocalUfrag, LocalPwd); }) || !bOpened)
    {
        // The half-opened transport is finished on the network thread, and this waits for it. Made
        // holds the object until then, so the reset below does not destroy it early.
        Core->Network.BlockingCall([Made] { Made->FinishShutdown(); });
        Transport.reset();
        return false;
    }
    ResolveServers();
    std::lock_guard<std::mutex> Guard(Core->ConnectionsLock);
    // Only a transport that opened gets into the core's list; the failing path above has returned
    // by now.
    Core->Transports.push_back(Transport);
    return true;
}

void FPeerConnection::ResolveServers()
{
    // Names resolve on the worker; the transport gathers once the first answer is in.
    if (!Transport)
        return;
    // Called before the lookup is posted, so the ApplyServers that belongs to it cannot come
    // first.
    Transport->ExpectServers();
    std::weak_ptr<FPeerTransport> Weak = Transport;
    std::shared_ptr<FRtcFactoryCore> Threads = Core;
    // The lookup works on its own copy of the settings, since SetConfiguration may replace
    // Configuration while a slow name is still resolving. The transport is held weakly across both
    // hops: if the connection closes in the meantime, the result is dropped and the transport's
    // life is not prolonged. The core is held strongly because the worker still needs its network
    // thread for the second hop.
    Core->Worker.PostTask(
        [Weak, Threads, Settings = Configuration]() mutable
        {
            FTransportServers Servers = ResolveTransportServers(Settings);
            Threads->Network.PostTask(
                [Weak, Servers = std::move(Servers)]() mutable
                {
                    if (std::shared_ptr<FPeerTransport> Target = Weak.lock())
                        Target->ApplyServers(std::move(Servers));
                });
        });
}

void FPeerConnection::PostToObserver(TCallable<void(FPeerConnectionObserver&)> Call)
{
    // The checks are made when the task runs and not when it is posted, so an event queued before
    // Close is dropped if Close comes first. The weak pointer keeps a queued event from prolonging
    // the connection's life.
    std::weak_ptr<FPeerConnection> Weak = weak_from_this();
    Core->Signaling.PostTask(
        [Weak, Call = std::move(Call)]() mutable
        {
            std::shared_ptr<FPeerConnection> Self = Weak.lock();
            if (Self && !Self->bClosed && Self->Observer != nullptr)
                Call(*Self->Observer);
        });
}

void FPeerConnection::Complete(FOperationDone Done, FRtcError Result)
{
    // An empty callback is allowed and costs no task. Unlike an observer event, a completion does
    // not look at bClosed, so a caller still gets its result when the connection closes in
    // between, or was closed from the start.
    if (!Done)
        return;
    Core->Signaling.PostTask([Done = std::move(Done), Result = std::move(Result)]() mutable { Done(Result); });
}

TRtcErrorOr<std::shared_ptr<FDataChannel>> FPeerConnection::CreateDataChannelOrError(std::string_view Label,
                                                                                     const FDataChannelInit* Init)
{
    if (bClosed)
        return Error(ERtcErrorType::InvalidState, "The connection is closed.");
    FDataChannelInit Settings = Init != nullptr ? *Init : FDataChannelInit();
    if (Label.size() > MaxDcepTextBytes || Settings.Protocol.size() > MaxDcepTextBytes)
        return Error(ERtcErrorType::InvalidParameter, "Label or protocol too long.");
    if (Settings.MaxRetransmits >= 0 && Settings.MaxPacketLifeTime >= 0)
        return Error(ERtcErrorType::InvalidParameter, "Both maxRetransmits and maxPacketLifeTime were given.");
    if (Settings.bNegotiated && Settings.Id < 0)
        return Error(ERtcErrorType::InvalidParameter, "A negotiated channel needs an id.");
    // An id of -1 stands for "none given", and 0 to 1023 can be asked for: 1023 passes, 1024 is
    // out of range.
    if (Settings.Id >= 1024 || Settings.Id < -1)
        return Error(ERtcErrorType::InvalidRange, "The id is out of range.");
    if (Settings.Id >= 0)
    {
        for (const std::shared_ptr<FDataChannel>& Channel : Channels)
        {
            if (Channel->GetId() == Settings.Id && Channel->GetState() != EDataState::Closed)
                return Error(ERtcErrorType::ResourceExhausted, "The id is in use.");
        }
    }
    // An id is kept only for a channel that both sides set up by themselves; for any other, -1
    // marks it as not assigned yet.
    if (!Settings.bNegotiated)
        Settings.Id = -1;
    auto Channel = MakeRtcShared<FDataChannel>(Core, Transport, FRtcString(Label), Settings, false);
    Channels.push_back(Channel);
    // Forget channels that have closed.
    Channels.erase(std::remove_if(Channels.begin(), Channels.end(),
                                  [](const std::shared_ptr<FDataChannel>& Each)
                                  { return Each->GetState() == EDataState::Closed; }),
                   Channels.end());
    std::shared_ptr<FPeerTransport> Target = Transport;
    // The task holds the channel and the transport strongly, so both still exist when it runs,
    // even if the caller drops the returned channel at once.
    Core->Network.PostTask([Target, Channel] { Target->AddChannel(Channel); });
    if (!LocalDescription && !RemoteDescription)
        PostToObserver([](FPeerConnectionObserver& Target) { Target.OnRenegotiationNeeded(); });
    return Channel;
}

TRtcErrorOr<std::shared_ptr<FRtpSender>> FPeerConnection::AddTrack(std::shared_ptr<FAudioTrack> Track,
                                                                   const TRtcVector<FRtcString>& StreamIds)
{
    if (bClosed)
        return Error(ERtcErrorType::InvalidState, "The connection is closed.");
    if (!Track || Track->IsRemote())
        return Error(ERtcErrorType::InvalidParameter, "Not a local track.");
    std::shared_ptr<FRtpSender> Sender;
    {
        std::lock_guard<std::mutex> Guard(MediaLock);
        for (const FMediaSlot& Slot : Media)
        {
            // A track may have one sender only. The comparison is by pointer, so two track objects
            // with the same id count as different tracks.
            if (std::shared_ptr<FRtpSender> Each = Slot.Transceiver->sender(); Each && Each->track() == Track)
                return Error(ERtcErrorType::InvalidParameter, "The track has a sender already.");
        }
        // The SSRC is drawn here so that the next offer or answer can already name it. It may
        // still change: ApplyLocalMedia takes over the one found in the description that is
        // applied.
        Sender = MakeRtcShared<FRtpSender>(EMediaType::Audio, Track, StreamIds, RandomSsrc());
        // A section the peer opened for audio that sends nothing of ours yet takes the track.
        FMediaSlot* Reused = nullptr;
        for (FMediaSlot& Slot : Media)
        {
            if (Slot.Transceiver->media_type() == EMediaType::Audio && !Slot.Transceiver->sender())
            {
                Reused = &Slot;
                break;
            }
        }
        // Taking over a section that so far only receives lets the next description send on the
        // same mid instead of growing by a section. The slot keeps the codecs it was given when
        // the peer's offer created it.
        if (Reused != nullptr)
        {
            Reused->Transceiver->SetSender(Sender);
        }
        else
        {
            FMediaSlot Slot;
            Slot.Transceiver = MakeRtcShared<FRtpTransceiver>(EMediaType::Audio, Sender);
            // Marks the slot as one that ApplyRemoteMedia may tie to a section of a later offer
            // from the peer. Until then, or until an offer of our own numbers it, the transceiver
            // has no mid.
            Slot.Transceiver->bFromAddTrack = true;
            Slot.Codecs = LocalAudioCodecs();
            Media.push_back(std::move(Slot));
        }
    }
    // Posted after the block above, so MediaLock is free again by now.
    PostToObserver([](FPeerConnectionObserver& Target) { Target.OnRenegotiationNeeded(); });
    return Sender;
}

// Gathers whatever Pick returns for each slot, in slot order, leaving out null results such as the
// sender of a slot that only receives. Shared pointers are copied out, so the caller can use them
// without the lock. Pick runs with MediaLock held and must not call anything that takes it again,
// as std::mutex is not recursive.
template <typename FPick> auto FPeerConnection::CollectFromSlots(FPick Pick) const
{
    TRtcVector<decltype(Pick(std::declval<const FRtpTransceiver&>()))> Found;
    std::lock_guard<std::mutex> Guard(MediaLock);
    for (const FMediaSlot& Slot : Media)
    {
        if (auto Each = Pick(*Slot.Transceiver))
            Found.push_back(std::move(Each));
    }
    return Found;
}

TRtcVector<std::shared_ptr<FRtpSender>> FPeerConnection::GetSenders() const
{
    return CollectFromSlots([](const FRtpTransceiver& Transceiver) { return Transceiver.sender(); });
}

TRtcVector<std::shared_ptr<FRtpReceiver>> FPeerConnection::GetReceivers() const
{
    return CollectFromSlots([](const FRtpTransceiver& Transceiver) { return Transceiver.receiver(); });
}

TRtcVector<std::shared_ptr<FRtpTransceiver>> FPeerConnection::GetTransceivers() const
{
    TRtcVector<std::shared_ptr<FRtpTransceiver>> Transceivers;
    std::lock_guard<std::mutex> Guard(MediaLock);
    for (const FMediaSlot& Slot : Media)
        Transceivers.push_back(Slot.Transceiver);
    return Transceivers;
}

FRtcThread& FPeerConnection::GetSignalingThread() const
{
    return Core->Signaling;
}

// The caller must hold MediaLock. The result points into Media, so it is good only while the lock
// is held and until the next push_back, which can move the slots. A transceiver without a mid does
// not match, not even an empty Mid.
FPeerConnection::FMediaSlot* FPeerConnection::FindSlot(std::string_view Mid)
{
    for (FMediaSlot& Slot : Media)
    {
        if (TOptionalValue<FRtcString> Each = Slot.Transceiver->mid(); Each && *Each == Mid)
            return &Slot;
    }
    return nullptr;
}

// Numbers what the encoder factory supports. Opus gets 111 wherever it stands in the list and the
// others count up from 96, so opus, PCMU, PCMA become 111, 96, 97. The count stops short of 111,
// which leaves 15 numbers; further codecs are left out. Without a factory the list is empty, and
// audio sections of a peer's offer are then rejected.
TRtcVector<FSdpRtpCodec> FPeerConnection::LocalAudioCodecs() const
{
    TRtcVector<FSdpRtpCodec> Codecs;
    if (!Core->AudioEncoders)
        return Codecs;
    uint8_t Next = FirstOfferedPayloadType;
    for (const FAudioCodecSpec& Spec : Core->AudioEncoders->GetSupportedEncoders())
    {
        FSdpRtpCodec Codec;
        Codec.Name = Spec.Format.Name;
        Codec.ClockRate = uint32_t(Spec.Format.ClockrateHz);
        // A format that names no channel count is written as mono, because BuildRtpSection
        // compares the channel count when it matches the peer's codecs.
        Codec.Channels = uint32_t(std::max<size_t>(1, Spec.Format.NumChannels));
        for (const auto& [Key, Value] : Spec.Format.Parameters)
            Codec.Parameters += (Codec.Parameters.empty() ? "" : ";") + Key + "=" + Value;
        if (IsOpus(Codec))
        {
            Codec.PayloadType = OfferedOpusPayloadType;
            // Defaults for a factory that gives Opus no parameters; parameters it does give are
            // written unchanged.
            if (Codec.Parameters.empty())
                Codec.Parameters = "minptime=10;useinbandfec=1";
        }
        else if (Next < OfferedOpusPayloadType)
        {
            Codec.PayloadType = Next++;
        }
        else
        {
            continue;
        }
        Codecs.push_back(std::move(Codec));
    }
    return Codecs;
}

// Bundled sections share one transport, so each gets the same credentials and fingerprint.
// SetLocalDescription later compares these values with the members to tell whether a description
// is current, so both have to come from the same place.
void FPeerConnection::FillTransportLines(FSdpMediaSection& Section, EDtlsSetup Setup) const
{
    Section.IceUfrag = LocalUfrag;
    Section.IcePwd = LocalPwd;
    Section.bIceTrickle = true;
    Section.FingerprintAlgorithm = "sha-256";
    Section.Fingerprint = LocalFingerprint;
    Section.Setup = Setup;
}

// Builds an offered section when Remote is null and the answer to Remote otherwise. The caller
// holds MediaLock and adds the transport lines afterwards. An answer that comes back with no
// codecs means that nothing was in common, and BuildLocal then rejects the section.
FSdpMediaSection FPeerConnection::BuildRtpSection(const FMediaSlot& Slot, const FSdpMediaSection* Remote) const
{
    const EMediaType Type = Slot.Transceiver->media_type();
    FSdpMediaSection Section;
    Section.Kind = MediaTypeName(Type);
    Section.Protocol = "UDP/TLS/RTP/SAVPF";
    Section.bRtp = true;
    Section.Mid = Slot.Transceiver->mid().GetValueOr(FRtcString());
    Section.bRtcpMux = true;
    Section.bRtcpRsize = Remote == nullptr || Remote->bRtcpRsize;
    if (Remote == nullptr)
    {
        Section.Codecs = Slot.Codecs;
    }
    else
    {
        // The peer's payload types, in its order, for what this side has too.
        for (const FSdpRtpCodec& Offered : Remote->Codecs)
        {
            for (const FSdpRtpCodec& Own : Slot.Codecs)
            {
                // Codecs match on name, clock rate and channels, not on the number. If the peer
                // offers opus as 109 while this side would offer 111, the answer says 109 with the
                // peer's parameters. The feedback lines are cleared, so the answer agrees to none
                // of them.
                if (SdpText::EqualsNoCase(Offered.Name, Own.Name) && Offered.ClockRate == Own.ClockRate &&
                    Offered.Channels == Own.Channels)
                {
                    FSdpRtpCodec Answered = Offered;
                    Answered.Feedback.clear();
                    Section.Codecs.push_back(std::move(Answered));
                    break;
                }
            }
        }
    }
    if (Type == EMediaType::Audio && Remote == nullptr)
    {
        Section.Extensions.push_back(FSdpExtension{OfferedAbsSendTimeId, FRtcString(AbsSendTimeUri)});
        Section.Extensions.push_back(FSdpExtension{OfferedAudioLevelId, FRtcString(AudioLevelUri)});
    }
    else if (Type == EMediaType::Audio)
    {
        // One-byte ids only, as the sender writes them; a URI offered twice is answered once.
        for (const FSdpExtension& Offered : Remote->Extensions)
        {
            if (IsSentAudioExtension(Offered.Uri) && Offered.Id >= 1 && Offered.Id <= 14 &&
                std::none_of(Section.Extensions.begin(), Section.Extensions.end(),
                             [&Offered](const FSdpExtension& Each) { return Each.Uri == Offered.Uri; }))
                Section.Extensions.push_back(Offered);
        }
    }
    const std::shared_ptr<FRtpSender> Sender = Slot.Transceiver->sender();
    // The direction follows from who can send. An offer says sendrecv with a track and recvonly
    // without one. An answer can only narrow the peer's wish: a sendonly offer is answered
    // recvonly even if there is a track, and a recvonly offer with no track here ends up inactive.
    const bool bSend = Sender && Sender->track() && Type == EMediaType::Audio &&
                       (Remote == nullptr || DirectionReceives(Remote->Direction));
    const bool bReceive = Remote == nullptr || DirectionSends(Remote->Direction);
    Section.Direction = MakeDirection(bSend, bReceive);
    if (bSend)
    {
        // Only the first stream id is written; "-" says that there is none, which ReadRemoteMsid
        // understands in the same way. The msid is repeated on the SSRC below for peers that look
        // for it there.
        Section.MsidStream = Sender->stream_ids().empty() ? FRtcString("-") : Sender->stream_ids()[0];
        Section.MsidTrack = Sender->track()->id();
        FSdpSsrc Ssrc;
        Ssrc.Ssrc = Sender->ssrc();
        Ssrc.Cname = Cname;
        Ssrc.MsidStream = Section.MsidStream;
        Ssrc.MsidTrack = Section.MsidTrack;
        Section.Ssrcs.push_back(std::move(Ssrc));
    }
    return Section;
}

// Takes MediaLock itself, so the caller must not hold it. For an answer, RemoteDescription must be
// set and have a transport section; CreateAnswer checks the first and CheckRemote has ensured the
// second. Everything except Offer takes the answer path.
std::shared_ptr<FSessionDescription> FPeerConnection::BuildLocal(ESdpType Type)
{
    auto Description = MakeRtcShared<FSessionDescription>(Type);
    Description->SessionId = SessionId;
    Description->SessionVersion = 2;
    FSdpMediaSection Data;
    Data.Kind = "application";
    Data.Protocol = "UDP/DTLS/SCTP";
    Data.Formats = "webrtc-datachannel";
    Data.bDataChannel = true;
    // One character, not a literal: g++ 12 misreads a one-letter literal assignment here as an overlapping copy.
    Data.Mid.assign(1, '0');
    FillTransportLines(Data, EDtlsSetup::ActPass);
    Data.SctpPort = SctpPort;
    Data.MaxMessageSize = FSctpTransport::LocalMaxMessageSize;
    Data.bHasMaxMessageSize = true;
    std::lock_guard<std::mutex> Guard(MediaLock);
    if (Type == ESdpType::Offer)
    {
        // Sections keep their places and mids; new transceivers follow, then the data section if it is new.
        const std::shared_ptr<FSessionDescription>& Previous = LocalDescription ? LocalDescription : RemoteDescription;
        // The next free number for a new mid, one above the highest numeric mid in use: with "0"
        // and "3" it is 4. Mids that do not read as such a number, for example "audio", cannot
        // collide with a numeric one and are passed over.
        size_t NextMid = 0;
        auto NoteMid = [&NextMid](std::string_view Mid)
        {
            uint64_t Number = 0;
            if (SdpText::ReadUnsigned(Mid, 1u << 20, 7, Number))
                NextMid = std::max<size_t>(NextMid, size_t(Number) + 1);
        };
        bool bHasData = false;
        if (Previous)
        {
            for (const FSdpMediaSection& Section : Previous->Sections)
            {
                NoteMid(Section.Mid);
                // Only the first live data section is carried on. A second one has no media slot
                // and so ends up rejected below.
                if (Section.bDataChannel && !Section.IsRejected() && !bHasData)
                {
                    bHasData = true;
                    Data.Mid = Section.Mid;
                    Description->Sections.push_back(Data);
                }
                else if (FMediaSlot* Slot = FindSlot(Section.Mid); Slot != nullptr && !Section.IsRejected())
                {
                    // The section is built afresh from the slot and not copied, so a track added
                    // since the last negotiation shows up in its direction and SSRC.
                    Description->Sections.push_back(BuildRtpSection(*Slot, nullptr));
                }
                else
                {
                    Description->Sections.push_back(MakeRejectedSection(Section));
                }
            }
        }
        for (FMediaSlot& Slot : Media)
        {
            if (!Slot.Transceiver->mid())
            {
                char Buffer[24];
                const auto Written = std::to_chars(Buffer, Buffer + sizeof(Buffer), NextMid++);
                Slot.Transceiver->SetMid(FRtcString(Buffer, size_t(Written.ptr - Buffer)));
                Description->Sections.push_back(BuildRtpSection(Slot, nullptr));
            }
        }
        // An offer without any media always gets a data section, as it would otherwise be empty;
        // one with media gets it only if a channel exists. Standing alone in a first offer, it
        // keeps mid "0". After one new audio section that took "0", it becomes "1".
        if (!bHasData && (Media.empty() || !Channels.empty()))
        {
            if (!Description->Sections.empty())
            {
                char Buffer[24];
                const auto Written = std::to_chars(Buffer, Buffer + sizeof(Buffer), NextMid++);
                Data.Mid = FRtcString(Buffer, size_t(Written.ptr - Buffer));
            }
            Description->Sections.push_back(std::move(Data));
        }
        for (FSdpMediaSection& Section : Description->Sections)
        {
            // A rejected section has port 0 and no transport, so it stays out of the bundle and
            // gets no credentials.
            if (Section.IsRejected())
                continue;
            // The data section was given its transport lines before it was copied in, so only the
            // media sections still need them. ActPass leaves the choice of DTLS role to the
            // answerer.
            if (Section.bRtp)
                FillTransportLines(Section, EDtlsSetup::ActPass);
            Description->BundleMids.push_back(Section.Mid);
        }
        return Description;
    }
    // An answer mirrors the offer's sections: ours for its data and media sections, every other one rejected.
    const FSdpMediaSection* RemoteData = RemoteDescription->GetDataSection();
    const FSdpMediaSection* RemoteTransport = RemoteDescription->GetTransportSection();
    // An offer of actpass or passive is answered with active, which makes this side the DTLS
    // client. Only a peer that insists on active is answered with passive.
    const EDtlsSetup Setup = RemoteTransport->Setup == EDtlsSetup::Active ? EDtlsSetup::Passive : EDtlsSetup::Active;
    Data.Setup = Setup;
    for (const FSdpMediaSection& Section : RemoteDescription->Sections)
    {
        // Compares addresses, not mids: RemoteData points into this same list, so just the one
        // section that GetDataSection chose gets our data section. Any further data section falls
        // through to the rejection below.
        if (&Section == RemoteData)
        {
            Data.Mid = Section.Mid;
            Description->BundleMids.push_back(Data.Mid);
            Description->Sections.push_back(Data);
            continue;
        }
        if (Section.bRtp && RemoteDescription->IsBundled(Section))
        {
            if (FMediaSlot* Slot = FindSlot(Section.Mid))
            {
                FSdpMediaSection Answered = BuildRtpSection(*Slot, &Section);
                // An empty codec list leaves the branch without the continue, so the section
                // reaches the rejection at the end of the loop, as does one that has no slot or
                // lies outside the bundle.
                if (!Answered.Codecs.empty())
                {
                    FillTransportLines(Answered, Setup);
                    Description->BundleMids.push_back(Answered.Mid);
                    Description->Sections.push_back(std::move(Answered));
                    continue;
                }
            }
        }
        Description->Sections.push_back(MakeRejectedSection(Section));
    }
    return Description;
}

void FPeerConnection::CreateOffer(FCreateDescriptionDone Done)
{
    TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result = Error(ERtcErrorType::InvalidState, "Closed.");
    // Making another offer while one is still unanswered is allowed, so the application can
    // replace its own pending offer. The states that involve a remote offer or a provisional
    // answer are refused.
    if (!bClosed && SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveLocalOffer)
    {
        Result = Error(ERtcErrorType::InvalidState, "An offer cannot be made in this signalling state.");
    }
    else if (!bClosed)
    {
        // RestartIce only sets the flag; the new credentials are made here, so they come into
        // force together with the offer that announces them. The call blocks because the offer's
        // text needs the values, and that is also why the lambda may capture locals by reference.
        // Once the members have changed, SetLocalDescription refuses an offer made with the old
        // credentials.
        if (bIceRestartPending && Transport)
        {
            bIceRestartPending = false;
            std::shared_ptr<FPeerTransport> Target = Transport;
            bool bRestarted = false;
            FRtcString Ufrag, Pwd;
            Core->Network.BlockingCall([&] { bRestarted = Target->RestartIce(Ufrag, Pwd); });
            if (bRestarted)
            {
                LocalUfrag = std::move(Ufrag);
                LocalPwd = std::move(Pwd);
            }
        }
        Result = BuildLocal(ESdpType::Offer);
    }
    Core->Signaling.PostTask(
        [Done = std::move(Done), Result = std::move(Result)]() mutable
        {
            if (Done)
                Done(std::move(Result));
        });
}

void FPeerConnection::CreateAnswer(FCreateDescriptionDone Done)
{
    TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result = Error(ERtcErrorType::InvalidState, "Closed.");
    // RemoteDescription is tested along with the state because BuildLocal dereferences it for an
    // answer.
    if (!bClosed && (SignalingState != ESignalingState::HaveRemoteOffer || !RemoteDescription))
        Result = Error(ERtcErrorType::InvalidState, "An answer needs a remote offer.");
    else if (!bClosed)
        Result = BuildLocal(ESdpType::Answer);
    Core->Signaling.PostTask(
        [Done = std::move(Done), Result = std::move(Result)]() mutable
        {
            if (Done)
                Done(std::move(Result));
        });
}

void FPeerConnection::SetSignaling(ESignalingState NewState)
{
    // Setting the same state again, as when a second offer replaces a pending one, raises no
    // event. The member changes at once while the event is queued, so the observer may see the new
    // state before it is told.
    if (SignalingState == NewState)
        return;
    SignalingState = NewState;
    PostToObserver([NewState](FPeerConnectionObserver& Target) { Target.OnSignalingChange(NewState); });
}

void FPeerConnection::SetLocalDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Description)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No description."));
    // Credentials and fingerprint tell whether the description came from this connection and is
    // still current; one made before an ICE restart fails here. Other parts may have been edited
    // by the application and are not compared, which is why ApplyLocalMedia reads the SSRC back
    // out of the description.
    const FSdpMediaSection* Data = Description->GetTransportSection();
    if (Data == nullptr || Data->IceUfrag != LocalUfrag || Data->IcePwd != LocalPwd ||
        Data->Fingerprint != LocalFingerprint)
        return Complete(std::move(Done),
                        Error(ERtcErrorType::InvalidModification, "The description is not one this connection made."));
    const ESdpType Type = Description->GetType();
    if (Type == ESdpType::Offer)
    {
        if (SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveLocalOffer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a local offer."));
        // The role follows the latest description applied, not the first one. It decides who
        // controls ICE and, in StartTransportIfReady, whose setup value gives the DTLS role.
        bIsOfferer = true;
        LocalDescription = std::shared_ptr<FSessionDescription>(Description.release());
        SetSignaling(ESignalingState::HaveLocalOffer);
    }
    else if (Type == ESdpType::Answer || Type == ESdpType::PrAnswer)
    {
        if (SignalingState != ESignalingState::HaveRemoteOffer && SignalingState != ESignalingState::HaveLocalPrAnswer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a local answer."));
        bIsOfferer = false;
        LocalDescription = std::shared_ptr<FSessionDescription>(Description.release());
        // A provisional answer does not reach Stable, so neither the transport nor the send
        // streams start on it; they wait for the final answer.
        SetSignaling(Type == ESdpType::Answer ? ESignalingState::Stable : ESignalingState::HaveLocalPrAnswer);
    }
    else
    {
        return Complete(std::move(Done), Error(ERtcErrorType::UnsupportedOperation, "Rollback is not supported."));
    }
    ApplyLocalMedia(*LocalDescription);
    // The completion is queued first: candidates the transport signals from here on reach the observer after it,
    // so the application sends them after this description.
    Complete(std::move(Done), FRtcError::Ok());
    std::shared_ptr<FPeerTransport> Target = Transport;
    // An ICE-lite peer never controls (RFC 8445 6.1.1).
    const bool bControlling = bIsOfferer || (RemoteDescription && RemoteDescription->bIceLite);
    // One task does both, so the role is settled before the first candidate is gathered. The
    // offerer controls, and an answerer does too when the peer said that it is ICE-lite.
    Core->Network.PostTask(
        [Target, bControlling]
        {
            Target->SetControlling(bControlling);
            Target->StartGathering();
        });
    StartTransportIfReady();
}

FRtcError FPeerConnection::CheckRemote(const FSessionDescription& Description) const
{
    // Only inspects the description, and SetRemoteDescription calls it before it changes the
    // signalling state. The fingerprint length follows from SHA-256: 32 bytes as two hex digits
    // each, with 31 colons between them, make 64 + 31 = 95 characters. The later steps rely on a
    // transport section being there and use it without another null check.
    const FSdpMediaSection* Data = Description.GetTransportSection();
    if (Data == nullptr)
        return Error(ERtcErrorType::InvalidParameter, "The description has no data or media section.");
    if (Data->IceUfrag.empty() || Data->IcePwd.empty())
        return Error(ERtcErrorType::InvalidParameter, "The data section has no ICE credentials.");
    // Without a fingerprint we could not check who is at the other end: refuse rather than connect blind.
    if (Data->FingerprintAlgorithm != "sha-256" || Data->Fingerprint.size() != 95)
        return Error(ERtcErrorType::InvalidParameter, "The description has no supported fingerprint.");
    // An offer may leave the role open, but an answer has to settle it: the offerer derives its
    // own DTLS role from the answer, and "actpass" would say nothing.
    if (Description.GetType() != ESdpType::Offer && Data->Setup == EDtlsSetup::ActPass)
        return Error(ERtcErrorType::InvalidParameter, "An answer must choose a DTLS role.");
    const FSdpMediaSection* RemoteData = Description.GetDataSection();
    const FSdpMediaSection* LocalData = LocalDescription ? LocalDescription->GetDataSection() : nullptr;
    if (Description.GetType() != ESdpType::Offer && LocalData != nullptr && RemoteData != nullptr &&
        LocalData->Mid != RemoteData->Mid)
        return Error(ERtcErrorType::InvalidParameter, "The answer's data section does not match the offer.");
    return CheckRemoteMedia(Description);
}

FRtcError FPeerConnection::CheckRemoteMedia(const FSessionDescription& Description) const
{
    // Every bundled section goes on the tag section's transport, whatever its own ICE values (a peer may offer a
    // new section a transport of its own that the bundle then replaces); the others are answered rejected.
    for (const FSdpMediaSection& Section : Description.Sections)
    {
        if (!Description.IsBundled(Section) || !(Section.bRtp || Section.bDataChannel))
            continue;
        // There is a single transport for everything, so RTP and RTCP have to share it; a section
        // that wants separate ports cannot be served.
        if (Section.bRtp && !Section.bRtcpMux)
            return Error(ERtcErrorType::InvalidParameter, "A media section without rtcp-mux.");
        // Slots are found by mid, so a media section without one could not be tied to its
        // transceiver.
        if (Section.bRtp && Section.Mid.empty())
            return Error(ERtcErrorType::InvalidParameter, "A media section without a mid.");
    }
    // An answer cannot bring in a section of its own. Each live media section needs an offered one
    // with the same mid and the same kind, so video answered under the mid of an offered audio
    // section is refused. Rejected sections are let through, as nothing will run on them.
    if (Description.GetType() != ESdpType::Offer && LocalDescription)
    {
        for (const FSdpMediaSection& Section : Description.Sections)
        {
            if (Section.bRtp && !Section.IsRejected())
            {
                bool bOffered = false;
                for (const FSdpMediaSection& Own : LocalDescription->Sections)
                    bOffered = bOffered || (Own.bRtp && Own.Mid == Section.Mid && Own.Kind == Section.Kind);
                if (!bOffered)
                    return Error(ERtcErrorType::InvalidParameter, "The answer has a media section not offered.");
            }
        }
    }
    return FRtcError::Ok();
}

void FPeerConnection::SetRemoteDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Description)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No description."));
    FRtcError Checked = CheckRemote(*Description);
    if (!Checked.IsOk())
        return Complete(std::move(Done), std::move(Checked));
    const ESdpType Type = Description->GetType();
    if (Type == ESdpType::Offer)
    {
        if (SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveRemoteOffer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a remote offer."));
        bIsOfferer = false;
        SetSignaling(ESignalingState::HaveRemoteOffer);
    }
    else if (Type == ESdpType::Answer || Type == ESdpType::PrAnswer)
    {
        if (SignalingState != ESignalingState::HaveLocalOffer && SignalingState != ESignalingState::HaveRemotePrAnswer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a remote answer."));
        SetSignaling(Type == ESdpType::Answer ? ESignalingState::Stable : ESignalingState::HaveRemotePrAnswer);
    }
    else
    {
        return Complete(std::move(Done), Error(ERtcErrorType::UnsupportedOperation, "Rollback is not supported."));
    }
    // The first remote description hands the transport everything at once. Later ones can only
    // replace the ICE credentials, so the two cases take separate paths.
    const bool bFirst = !RemoteDescription;
    if (!bFirst)
    {
        // A later description may change ICE credentials only (an ICE restart): DTLS and SCTP go on.
        const FSdpMediaSection* Old = RemoteDescription->GetTransportSection();
        const FSdpMediaSection* New = Description->GetTransportSection();
        if (Old->Fingerprint != New->Fingerprint || Old->SctpPort != New->SctpPort || Old->Mid != New->Mid)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidModification,
                                                   "Only the ICE credentials may change in a later description."));
        // New credentials mean that the peer restarted ICE. On an answer, this side's own restart
        // took place in CreateOffer and only the peer's values are missing. On an offer, this side
        // has to restart first, and the blocking call ensures that CreateAnswer writes the new
        // values.
        if (Old->IceUfrag != New->IceUfrag || Old->IcePwd != New->IcePwd)
        {
            std::shared_ptr<FPeerTransport> Target = Transport;
            TRtcVector<FIceCandidateFields> Candidates(New->Candidates.begin(), New->Candidates.end());
            if (Type == ESdpType::Offer)
            {
                // The peer restarted: so do we, before our answer is written.
                FRtcString Ufrag, Pwd;
                bool bRestarted = false;
                Core->Network.BlockingCall([&] { bRestarted = Target->RestartIce(Ufrag, Pwd); });
                if (bRestarted)
                {
                    LocalUfrag = std::move(Ufrag);
                    LocalPwd = std::move(Pwd);
                }
            }
            // The candidates travel with the credentials they belong to. They were copied out
            // beforehand because the task runs later than this call.
            Core->Network.PostTask(
                [Target, Ufrag = New->IceUfrag, Pwd = New->IcePwd, Candidates = std::move(Candidates)]
                { Target->SetRemoteCredentials(Ufrag, Pwd, Candidates); });
        }
    }
    RemoteDescription = std::shared_ptr<FSessionDescription>(Description.release());
    // Comes after RemoteDescription is replaced, because SyncRtcpStreams, which runs at the end of
    // it, reads the member and not the argument.
    ApplyRemoteMedia(*RemoteDescription);
    if (bFirst)
    {
        const FSdpMediaSection* Data = RemoteDescription->GetTransportSection();
        const FSdpMediaSection* Sctp = RemoteDescription->GetDataSection();
        // Gathers what the transport needs into one value, so the task does not touch
        // RemoteDescription from the network thread. Without a data section the port falls back to
        // 5000 and bSctp is false. A peer that states no largest message is taken to accept 65536
        // bytes, the default SDP gives that attribute.
        FTransportRemote Remote;
        Remote.Ufrag = Data->IceUfrag;
        Remote.Pwd = Data->IcePwd;
        Remote.Fingerprint = Data->Fingerprint;
        Remote.bSctp = Sctp != nullptr;
        Remote.bIceLite = RemoteDescription->bIceLite;
        Remote.SctpPort = Sctp != nullptr ? Sctp->SctpPort : SctpPort;
        Remote.MaxMessageSize = Sctp != nullptr && Sctp->bHasMaxMessageSize ? Sctp->MaxMessageSize : 65536;
        for (const FIceCandidateFields& Candidate : Data->Candidates)
            Remote.Candidates.push_back(Candidate);
        std::shared_ptr<FPeerTransport> Target = Transport;
        Core->Network.PostTask([Target, Remote = std::move(Remote)]() mutable
                               { Target->SetRemote(std::move(Remote)); });
    }
    StartTransportIfReady();
    // This is the case where the remote side gave the final answer. After a remote offer the state
    // is not stable, and the same update is made by ApplyLocalMedia when our answer is applied.
    if (SignalingState == ESignalingState::Stable)
        UpdateSendStreams();
    Complete(std::move(Done), FRtcError::Ok());
}

void FPeerConnection::StartTransportIfReady()
{
    // Both description setters call this, whichever completes the exchange. It goes through once
    // in the connection's life: later negotiations find bTransportStarted set and leave DTLS
    // running.
    if (bTransportStarted || !LocalDescription || !RemoteDescription || SignalingState != ESignalingState::Stable)
        return;
    bTransportStarted = true;
    // The answerer is the DTLS client when it answered "active".
    const FSdpMediaSection* LocalData = LocalDescription->GetTransportSection();
    const FSdpMediaSection* RemoteData = RemoteDescription->GetTransportSection();
    // Both ends reach opposite results from the same answer. If it says active, the answerer reads
    // its own line and becomes the client, while the offerer does not see passive and becomes the
    // server. If it says passive, the two swap.
    const bool bClient = bIsOfferer ? RemoteData->Setup == EDtlsSetup::Passive : LocalData->Setup == EDtlsSetup::Active;
    std::shared_ptr<FPeerTransport> Target = Transport;
    // Media sections negotiate SRTP in the handshake, so it is asked for before the role starts it.
    const bool bSrtp = !bSrtpEnabled && (LocalDescription->HasRtpSection() || RemoteDescription->HasRtpSection());
    // Either description having a media section is enough. The flag is kept so that SRTP and the
    // RTCP timer are asked for together and only once from here.
    bSrtpEnabled = bSrtpEnabled || bSrtp;
    Core->Network.PostTask(
        [Target, bClient, bSrtp]
        {
            if (bSrtp)
                Target->EnableSrtp();
            Target->StartDtlsRole(bClient);
        });
    if (bSrtp)
        StartRtcp();
}

void FPeerConnection::StartRtcp()
{
    if (!Rtcp || !Transport)
        return;
    // The transport gets the session as a weak pointer, and so does the timer below. The
    // connection stays its owner, and resetting Rtcp in Close ends both uses.
    std::shared_ptr<FPeerTransport> Target = Transport;
    std::weak_ptr<FRtcpSession> Session = Rtcp;
    Core->Network.PostTask([Target, Session] { Target->SetRtcpSink(Session); });
    ScheduleRtcp(Core, Transport, Rtcp);
}

// Gathers the running streams from the slots and gives them to the RTCP session as a complete new
// set, so it has to be called after any change to them. It takes MediaLock, which the caller must
// not hold. SetStreams is called after the lock is released.
void FPeerConnection::SyncRtcpStreams()
{
    if (!Rtcp)
        return;
    TRtcVector<std::shared_ptr<FAudioSendStream>> Send;
    TRtcVector<std::shared_ptr<FAudioReceiveStream>> Receive;
    // Reduced size only when both sides said so for every running section.
    bool bReducedSize = LocalDescription && RemoteDescription;
    {
        std::lock_guard<std::mutex> Guard(MediaLock);
        for (const FMediaSlot& Slot : Media)
        {
            if (!Slot.Send && !Slot.Receive)
                continue;
            if (Slot.Send)
                Send.push_back(Slot.Send);
            if (Slot.Receive)
                Receive.push_back(Slot.Receive);
            const TOptionalValue<FRtcString> Mid = Slot.Transceiver->mid();
            // Looks for the slot's section in both descriptions; if either lacks it or does not
            // allow reduced size, the result is false for the whole session. With two running
            // sections of which one peer section lacks the attribute, full reports are used for
            // both.
            for (const std::shared_ptr<FSessionDescription>& Description : {LocalDescription, RemoteDescription})
            {
                bool bRsize = false;
                if (Description && Mid)
                {
                    for (const FSdpMediaSection& Section : Description->Sections)
                        bRsize = bRsize || (Section.bRtp && Section.Mid == *Mid && Section.bRtcpRsize);
                }
                bReducedSize = bReducedSize && bRsize;
            }
        }
    }
    Rtcp->SetStreams(std::move(Send), std::move(Receive), bReducedSize);
}

void FPeerConnection::ApplyRemoteMedia(const FSessionDescription& Description)
{
    // Events are collected while the slots change and posted at the end, after the RTCP session
    // has its new streams. They keep the order of the changes, so removing an old track is
    // reported before adding its replacement.
    TRtcVector<TCallable<void(FPeerConnectionObserver&)>> Events;
    {
        std::lock_guard<std::mutex> Guard(MediaLock);
        // Looks only at receivers that are set in a slot at this moment, so its callers depend on
        // order: Drop clears the receiver before asking, and the adding path asks before it sets
        // the new one. With audio and video both in stream "s", the first section reports the
        // stream as added and the second does not; likewise, only the last to go reports it
        // removed.
        auto StreamInUse = [this](const FRtcString& Stream)
        {
            for (const FMediaSlot& Slot : Media)
            {
                if (std::shared_ptr<FRtpReceiver> Receiver = Slot.Transceiver->receiver())
                {
                    for (const FRtcString& Each : Receiver->streams())
                    {
                        if (Each == Stream)
                            return true;
                    }
                }
            }
            return false;
        };
        // Does nothing for a slot without a receiver, so it can be called freely. The audio state
        // was given a bare pointer, so the stream has to be taken out of it before the slot lets
        // go of its reference. The removal event holds the receiver, which keeps it alive until
        // the observer has seen it.
        auto Drop = [&](FMediaSlot& Slot)
        {
            std::shared_ptr<FRtpReceiver> Receiver = Slot.Transceiver->receiver();
            if (!Receiver)
                return;
            if (Slot.Receive)
            {
                if (Core->Audio)
                    Core->Audio->RemoveReceivingStream(Slot.Receive.get());
                RemoveRtpSink(Slot.ReceiveSsrc);
                Slot.Receive.reset();
                Slot.ReceiveSsrc = 0;
            }
            Slot.Transceiver->SetReceiver(nullptr);
            Events.push_back([Receiver](FPeerConnectionObserver& Target) { Target.OnRemoveTrack(Receiver); });
            for (const FRtcString& Stream : Receiver->streams())
            {
                if (!StreamInUse(Stream))
                    Events.push_back([Stream](FPeerConnectionObserver& Target) { Target.OnRemoveStream(Stream); });
            }
        };
        for (const FSdpMediaSection& Section : Description.Sections)
        {
            if (!Section.bRtp)
                continue;
            FMediaSlot* Slot = FindSlot(Section.Mid);
            // A section this side cannot take (outside the bundle, audio without codecs) is answered rejected.
            if (!Description.IsBundled(Section) || (Section.Kind == "audio" && !Core->AudioEncoders))
            {
                // A section that worked before may be refused now, for example because it left the
                // bundle; its receiver must go then, and the observer is told.
                if (Slot != nullptr)
                    Drop(*Slot);
                continue;
            }
            const EMediaType Type = Section.Kind == "audio" ? EMediaType::Audio : EMediaType::Video;
            if (Slot == nullptr && Description.GetType() == ESdpType::Offer)
            {
                // A track added before the offer came takes the first section of its kind.
                for (FMediaSlot& Each : Media)
                {
                    if (!Each.Transceiver->mid() && Each.Transceiver->bFromAddTrack &&
                        Each.Transceiver->media_type() == Type)
                    {
                        Each.Transceiver->SetMid(Section.Mid);
                        Slot = &Each;
                        break;
                    }
                }
                if (Slot == nullptr)
                {
                    FMediaSlot Made;
                    // The peer opened this section, so there is no sender yet. AddTrack looks for
                    // audio slots like this one and fills them.
                    Made.Transceiver = MakeRtcShared<FRtpTransceiver>(Type, nullptr);
                    Made.Transceiver->SetMid(Section.Mid);
                    if (Type == EMediaType::Audio)
                    {
                        Made.Codecs = LocalAudioCodecs();
                    }
                    else
                    {
                        // No video codec runs: the peer's are echoed so that the section is negotiated.
                        for (const FSdpRtpCodec& Codec : Section.Codecs)
                        {
                            if (!Codec.Name.empty())
                                Made.Codecs.push_back(Codec);
                        }
                    }
                    Media.push_back(std::move(Made));
                    // Taken after the push_back, which can move the slots and would leave an
                    // earlier pointer dangling.
                    Slot = &Media.back();
                }
            }
            // No slot is left for an answer's section that was not offered, and a mid whose kind
            // has changed does not fit its transceiver; both are left alone.
            if (Slot == nullptr || Slot->Transceiver->media_type() != Type)
                continue;
            FRtcString TrackId;
            TRtcVector<FRtcString> Streams;
            ReadRemoteMsid(Section, TrackId, Streams);
            const uint32_t Ssrc = Section.PrimarySsrc();
            std::shared_ptr<FRtpReceiver> Current = Slot->Transceiver->receiver();
            if (!DirectionSends(Section.Direction))
            {
                Drop(*Slot);
                continue;
            }
            // A section that names the same track, SSRC and streams as before is left running. An
            // offer that only restarts ICE therefore raises no track events and does not interrupt
            // playback. Any difference replaces the receiver as a whole.
            if (Current && Current->id() == TrackId && Current->ssrc() == Ssrc && Current->streams() == Streams)
                continue;
            Drop(*Slot);
            std::shared_ptr<FAudioTrack> Track;
            if (Type == EMediaType::Audio)
                Track = MakeRtcShared<FAudioTrack>(TrackId, true);
            auto Receiver = MakeRtcShared<FRtpReceiver>(Type, TrackId, Streams, Track, Ssrc);
            // Packets are routed by SSRC, so without one no stream can be fed. The receiver is
            // still created and reported, but nothing plays through it.
            if (Track && Core->Audio && Ssrc != 0)
            {
                // Opus plays through the jitter buffer; another codec through its factory's decoder.
                std::shared_ptr<FAudioReceiveStream> Stream;
                // Takes the first codec in the peer's order that can be decoded here and builds
                // the stream for that one. With telephone-event, then opus, the first is skipped
                // and opus is used; codecs after it are not looked at.
                for (const FSdpRtpCodec& Codec : Section.Codecs)
                {
                    if (Codec.Name.empty() || IsRepairCodec(Codec))
                        continue;
                    if (IsOpus(Codec))
                        Stream = MakeRtcShared<FAudioReceiveStream>(Ssrc, Track);
                    else if (Core->AudioDecoders && Core->AudioDecoders->IsSupportedDecoder(ToAudioFormat(Codec)))
                        Stream = MakeRtcShared<FAudioReceiveStream>(
                            Ssrc, Track, Core->AudioDecoders->MakeAudioDecoder(ToAudioFormat(Codec), {}));
                    if (Stream)
                    {
                        Stream->GetStatistics().SetClockRate(Codec.ClockRate);
                        Slot->ReceiveCodec = Codec;
                        break;
                    }
                }
                if (Stream)
                {
                    // The transport holds the sink weakly and the audio state holds a bare
                    // pointer, so the slot's reference is the one that keeps the stream alive.
                    // That is why Drop and StopMediaStreams have to take it out of the audio state
                    // before they reset it.
                    AddRtpSink(Ssrc, Stream);
                    Core->Audio->AddReceivingStream(Stream.get());
                    Slot->Receive = std::move(Stream);
                    Slot->ReceiveSsrc = Ssrc;
                }
            }
            for (const FRtcString& Stream : Streams)
            {
                if (!StreamInUse(Stream))
                    Events.push_back([Stream](FPeerConnectionObserver& Target) { Target.OnAddStream(Stream); });
            }
            Slot->Transceiver->SetReceiver(Receiver);
            Events.push_back([Receiver, Streams](FPeerConnectionObserver& Target)
                             { Target.OnAddTrack(Receiver, Streams); });
        }
    }
    // Called after the block above has ended, because it takes MediaLock itself.
    SyncRtcpStreams();
    for (TCallable<void(FPeerConnectionObserver&)>& Event : Events)
        PostToObserver(std::move(Event));
}

void FPeerConnection::ApplyLocalMedia(const FSessionDescription& Description)
{
    {
        std::lock_guard<std::mutex> Guard(MediaLock);
        // The SSRC written in the applied description is the one sent on, whoever wrote it.
        for (const FSdpMediaSection& Section : Description.Sections)
        {
            if (Section.bRtp && !Section.IsRejected() && DirectionSends(Section.Direction))
            {
                if (FMediaSlot* Slot = FindSlot(Section.Mid))
                {
                    if (std::shared_ptr<FRtpSender> Sender = Slot->Transceiver->sender();
                        Sender && Section.PrimarySsrc() != 0)
                        Sender->SetSsrc(Section.PrimarySsrc());
                }
            }
        }
    }
    // Stable here means that the description just applied was our final answer. A local offer
    // leaves the slots as they are until the peer has answered. UpdateSendStreams takes MediaLock,
    // so the block above has to end first.
    if (SignalingState == ESignalingState::Stable)
        UpdateSendStreams();
}

void FPeerConnection::UpdateSendStreams()
{
    if (!LocalDescription || !RemoteDescription)
        return;
    // The RTCP session is updated after the streams are replaced, so it does not go on reporting
    // for one that was removed. Each step takes the lock by itself.
    ReplaceSendStreams();
    SyncRtcpStreams();
}

void FPeerConnection::ReplaceSendStreams()
{
    std::lock_guard<std::mutex> Guard(MediaLock);
    auto FindIn = [](const FSessionDescription& Description, const FRtcString& Mid) -> const FSdpMediaSection*
    {
        for (const FSdpMediaSection& Section : Description.Sections)
        {
            if (Section.bRtp && Section.Mid == Mid)
                return &Section;
        }
        return nullptr;
    };
    // Brings each slot's send stream in line with the two descriptions: choose a codec, stop a
    // stream that has none or whose SSRC changed, and make one where it is missing. No codec is
    // chosen when a section is absent or rejected, when our direction does not send, or when there
    // is no track, so all these cases stop the stream in the same way.
    for (FMediaSlot& Slot : Media)
    {
        const TOptionalValue<FRtcString> Mid = Slot.Transceiver->mid();
        const FSdpMediaSection* Local = Mid ? FindIn(*LocalDescription, *Mid) : nullptr;
        const FSdpMediaSection* Remote = Mid ? FindIn(*RemoteDescription, *Mid) : nullptr;
        if (Local != nullptr && Remote != nullptr)
            Slot.Transceiver->SetCurrentDirection(Local->IsRejected() || Remote->IsRejected() ? ERtpDirection::Inactive
                                                                                              : Local->Direction);
        const std::shared_ptr<FRtpSender> Sender = Slot.Transceiver->sender();
        const FSdpRtpCodec* Codec = nullptr;
        if (Local != nullptr && Remote != nullptr && !Local->IsRejected() && !Remote->IsRejected() &&
            DirectionSends(Local->Direction) && Sender && Sender->track())
        {
            // The peer's order decides. Number and name both have to agree with our section: if we
            // listed PCMU as 96 and opus as 111 and the peer puts 96 first, PCMU is sent. An entry
            // under a number we did not list is passed over.
            for (const FSdpRtpCodec& Each : Remote->Codecs)
            {
                if (Each.Name.empty() || IsRepairCodec(Each))
                    continue;
                bool bListed = false;
                for (const FSdpRtpCodec& Own : Local->Codecs)
                    bListed =
                        bListed || (Own.PayloadType == Each.PayloadType && SdpText::EqualsNoCase(Own.Name, Each.Name));
                if (bListed)
                {
                    Codec = &Each;
                    break;
                }
            }
        }
        const uint32_t Ssrc = Sender ? Sender->ssrc() : 0;
        // The SSRC is part of the stream's identity, so a sender whose SSRC was changed by
        // ApplyLocalMedia needs a new stream.
        if (Slot.Send && (Codec == nullptr || Slot.Send->GetSsrc() != Ssrc))
        {
            if (Core->Audio)
                Core->Audio->RemoveSendingStream(Slot.Send.get());
            Slot.Send.reset();
        }
        // A stream still present here implies that a codec was found, and so that both sections
        // exist; they can be dereferenced without a test. The peer may have renumbered its
        // extensions, so the ids are set again each time.
        if (Slot.Send)
            Slot.Send->SetExtensions(NegotiatedAudioExtensions(*Local, *Remote));
        if (Codec == nullptr || Slot.Send || !Core->Audio || !Core->AudioEncoders)
            continue;
        // Codec points into RemoteDescription, which the next negotiation replaces; the copy is
        // what GetMediaStats reports later.
        Slot.SendCodec = *Codec;
        TRtcUnique<FAudioEncoder> Encoder =
            Core->AudioEncoders->MakeAudioEncoder(Codec->PayloadType, ToSendAudioFormat(*Codec, *Remote), {});
        // If the factory cannot build the encoder, the slot stays without a send stream and the
        // other slots go on.
        if (!Encoder)
            continue;
        std::weak_ptr<FPeerTransport> WeakTransport = Transport;
        std::shared_ptr<FRtcFactoryCore> Threads = Core;
        // Packets leave through a callback that moves each one to the network thread, where the
        // transport works. The stream holds the transport weakly, so it does not keep it alive
        // after Close; packets made after that are dropped. The bytes move into the task, so they
        // outlive the callback.
        Slot.Send = MakeRtcShared<FAudioSendStream>(
            Ssrc, std::move(Encoder), Sender->track(),
            [WeakTransport, Threads](FRtcBytes Packet)
            {
                if (std::shared_ptr<FPeerTransport> Target = WeakTransport.lock())
                    Threads->Network.PostTask([Target, Packet = std::move(Packet)]
                                              { Target->SendRtp(Packet.data(), Packet.size(), false); });
            });
        Slot.Send->SetExtensions(NegotiatedAudioExtensions(*Local, *Remote));
        // Registered last, once the extension ids are set, so that its first packet already
        // carries them.
        Core->Audio->AddSendingStream(Slot.Send.get());
    }
}

// Takes each stream out of the audio state before dropping it, because that state holds bare
// pointers. The slots themselves stay, so senders, receivers and transceivers can still be listed
// after Close. The RTCP session gets empty lists, which makes it let go of the streams too.
void FPeerConnection::StopMediaStreams()
{
    std::lock_guard<std::mutex> Guard(MediaLock);
    for (FMediaSlot& Slot : Media)
    {
        if (Slot.Send && Core->Audio)
            Core->Audio->RemoveSendingStream(Slot.Send.get());
        if (Slot.Receive && Core->Audio)
            Core->Audio->RemoveReceivingStream(Slot.Receive.get());
        Slot.Send.reset();
        Slot.Receive.reset();
    }
    if (Rtcp)
        Rtcp->SetStreams({}, {}, false);
}

void FPeerConnection::AddIceCandidate(std::unique_ptr<FIceCandidate> Candidate, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Candidate)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No candidate."));
    if (!RemoteDescription)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The remote description was null."));
    // Every section shares the bundle's transport: any of its sections may name the candidate.
    bool bMidMatches = false;
    for (size_t Index = 0; Index < RemoteDescription->Sections.size(); ++Index)
    {
        const FSdpMediaSection& Section = RemoteDescription->Sections[Index];
        if (Section.IsRejected() || !(Section.bDataChannel || Section.bRtp))
            continue;
        // A mid decides alone when the candidate has one, and the line index counts only without
        // it. A candidate with mid "1" and index 0 matches the section with mid "1", wherever it
        // stands.
        bMidMatches =
            bMidMatches || (!Candidate->GetSdpMid().empty() ? Candidate->GetSdpMid() == Section.Mid
                                                            : Candidate->GetSdpMLineIndex() == int32_t(Index));
    }
    if (!bMidMatches)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No media section for the candidate."));
    std::shared_ptr<FPeerTransport> Target = Transport;
    FIceCandidateFields Fields = Candidate->GetFields();
    // Success is reported once the candidate has been handed over; whether it leads to a
    // connection shows only in the later ICE states.
    Core->Network.PostTask([Target, Fields = std::move(Fields)] { Target->AddRemoteCandidate(Fields); });
    Complete(std::move(Done), FRtcError::Ok());
}

FRtcError FPeerConnection::SetConfiguration(const FRtcConfiguration& InConfiguration)
{
    if (bClosed)
        return Error(ERtcErrorType::InvalidState, "The connection is closed.");
    // The fingerprint in the descriptions and the running transport both belong to the first
    // certificate. Leaving it empty is fine and means "keep it"; giving the same object again is
    // accepted too.
    if (InConfiguration.Certificate && InConfiguration.Certificate != Configuration.Certificate)
        return Error(ERtcErrorType::InvalidModification, "The certificate cannot change.");
    FRtcError Servers = ValidateIceServers(InConfiguration.IceServers);
    if (!Servers.IsOk())
        return Servers;
    // Saved across the assignment, which would otherwise clear the certificate when the new
    // configuration has none. Everything that can fail has been checked by now, so a refused
    // configuration leaves the old one in force.
    std::shared_ptr<FRtcCertificate> Certificate = Configuration.Certificate;
    Configuration = InConfiguration;
    Configuration.Certificate = std::move(Certificate);
    std::shared_ptr<FPeerTransport> Target = Transport;
    const EIceTransportPolicy Policy = Configuration.IceTransportPolicy;
    Core->Network.PostTask([Target, Policy] { Target->SetPolicy(Policy); });
    // The servers are looked up again from the new configuration, and the transport gets them when
    // the worker is done.
    ResolveServers();
    return FRtcError::Ok();
}

void FPeerConnection::RestartIce()
{
    if (bClosed || bIceRestartPending)
        return;
    // Nothing restarts yet: the next CreateOffer consumes the flag. Calls made before that offer
    // are merged, so the observer is asked to renegotiate once.
    bIceRestartPending = true;
    PostToObserver([](FPeerConnectionObserver& Target) { Target.OnRenegotiationNeeded(); });
}

TRtcVector<FRtcMediaStats> FPeerConnection::GetMediaStats() const
{
    TRtcVector<FRtcMediaStats> Found;
    std::lock_guard<std::mutex> Guard(MediaLock);
    for (const FMediaSlot& Slot : Media)
    {
        // Slots without a running stream are left out, so the result can be shorter than the
        // transceiver list. One slot gives one entry even if it sends and receives.
        if (!Slot.Send && !Slot.Receive)
            continue;
        FRtcMediaStats Each;
        Each.Mid = Slot.Transceiver->mid().GetValueOr(FRtcString());
        if (Slot.Send)
        {
            Each.bSending = true;
            if (std::shared_ptr<FRtpSender> Sender = Slot.Transceiver->sender())
            {
                Each.SendTrackId = Sender->track() ? Sender->track()->id() : FRtcString();
                Each.SendStreamIds = Sender->stream_ids();
            }
            Each.SendSsrc = Slot.Send->GetSsrc();
            Each.SendCodec = Slot.SendCodec;
            Each.Send = Slot.Send->GetStatistics().GetSnapshot();
        }
        if (Slot.Receive)
        {
            Each.bReceiving = true;
            if (std::shared_ptr<FRtpReceiver> Receiver = Slot.Transceiver->receiver())
            {
                Each.ReceiveTrackId = Receiver->track() ? Receiver->track()->id() : Receiver->id();
                Each.ReceiveStreamIds = Receiver->streams();
            }
            Each.ReceiveSsrc = Slot.Receive->GetSsrc();
            Each.ReceiveCodec = Slot.ReceiveCodec;
            Each.Receive = Slot.Receive->GetStatistics().GetSnapshot();
            const FJitterStats Jitter = Slot.Receive->GetStats();
            Each.ConcealedSamples = Jitter.ConcealedSamples;
            Each.JitterTargetDelayMs = Jitter.TargetDelayMs;
        }
        Found.push_back(std::move(Each));
    }
    return Found;
}

FRtcConnectionCounters FPeerConnection::GetCounters() const
{
    FRtcConnectionCounters Counters;
    // Waits for the network thread, which owns the counters; that is why a local can be filled by
    // reference. After Close there is no transport, and the counters come back with their default
    // values.
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.BlockingCall([&] { Counters = Target->GetCounters(); });
    return Counters;
}

#if TAV_TEST_SEAMS
void FPeerConnection::SetDatagramFilterForTesting(const FDatagramFilter& Filter)
{
    std::shared_ptr<FPeerTransport> Target = Transport;
    if (Target)
        Core->Network.PostTask([Target, Filter] { Target->SetFilter(Filter); });
}
#endif

void FPeerConnection::EnableSrtp()
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target] { Target->EnableSrtp(); });
}

// The sink is passed weakly: registering it does not keep it alive, so its owner has to hold it
// for as long as it should receive. After Close the call does nothing.
void FPeerConnection::AddRtpSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink)
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target, Ssrc, Sink = std::move(Sink)]() mutable
                               { Target->AddRtpSink(Ssrc, std::move(Sink)); });
}

void FPeerConnection::RemoveRtpSink(uint32_t Ssrc)
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target, Ssrc] { Target->RemoveRtpSink(Ssrc); });
}

void FPeerConnection::SendRtp(FRtcBytes Packet, bool bRtcp)
{
    // The packet moves into the task because sending happens later, on the network thread, when
    // the caller's buffer may be gone.
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target, Packet = std::move(Packet), bRtcp]
                               { Target->SendRtp(Packet.data(), Packet.size(), bRtcp); });
}

void FPeerConnection::Close()
{
    if (bClosed)
        return;
    // Set before anything is torn down, so that observer events still in the queue and
    // notifications from the transport are ignored from here on. The observer gets no event for
    // the closing itself.
    bClosed = true;
    SignalingState = ESignalingState::Closed;
    IceState = EIceConnectionState::Closed;
    for (const std::shared_ptr<FDataChannel>& Channel : Channels)
        Channel->CloseNow();
    Channels.clear();
    // Streams stop while the transport still exists, and only then is the transport given up.
    StopMediaStreams();
    // Its reports stop with it.
    Rtcp.reset();
    // Moving the member out leaves Transport empty, so later calls that test it do nothing. The
    // task holds what may be the last reference, so the transport lives until Shutdown has run on
    // the network thread.
    if (std::shared_ptr<FPeerTransport> Target = std::move(Transport))
        Core->Network.PostTask([Target] { Target->Shutdown(); });
}

void FPeerConnection::OnTransportIceState(EIceConnectionState NewState)
{
    // A repeated state is swallowed. Unlike events sent through PostToObserver, this one calls the
    // observer directly, so IceState is already updated when the observer runs.
    if (bClosed || IceState == NewState)
        return;
    IceState = NewState;
    if (Observer != nullptr)
        Observer->OnIceConnectionChange(NewState);
}

std::shared_ptr<const FSessionDescription> FPeerConnection::GetLocalDescription() const
{
    if (!LocalDescription)
        return nullptr;
    // Returns a copy, because candidates and the end-of-candidates mark are still written into the
    // original while gathering goes on. A caller that wants the newer candidates has to ask again.
    return MakeRtcShared<FSessionDescription>(*LocalDescription);
}

void FPeerConnection::OnTransportGathering(EIceGatheringState NewState)
{
    // Recorded in the description before the observer hears of it, so a description fetched from
    // within the callback already has the mark.
    if (NewState == EIceGatheringState::Complete && LocalDescription)
    {
        if (FSdpMediaSection* Data = LocalDescription->GetTransportSection())
            Data->bEndOfCandidates = true;
    }
    if (!bClosed && Observer != nullptr)
        Observer->OnIceGatheringChange(NewState);
}

void FPeerConnection::OnTransportCandidate(FIceCandidateFields Fields)
{
    if (bClosed || Observer == nullptr || !LocalDescription)
        return;
    FSdpMediaSection* Data = LocalDescription->GetTransportSection();
    if (Data == nullptr)
        return;
    // The section is an element of the list, so the pointer difference is its line index: 0 for
    // the first. The observer gets it together with the mid.
    const int32_t Index = int32_t(Data - LocalDescription->Sections.data());
    // The stored description keeps at most 64 candidates; the 65th is still reported to the
    // observer. The copy is made here, before Fields is moved into the candidate below.
    if (Data->Candidates.size() < 64)
        Data->Candidates.push_back(Fields);
    FIceCandidate Candidate(Data->Mid, Index, std::move(Fields));
    Observer->OnIceCandidate(Candidate);
}

void FPeerConnection::OnTransportCandidateError(FIceCandidateErrorEvent Event)
{
    if (!bClosed && Observer != nullptr)
        Observer->OnIceCandidateError(Event);
}

void FPeerConnection::OnTransportPairChanged(FCandidatePairChangeEvent Event)
{
    if (!bClosed && Observer != nullptr)
        Observer->OnIceSelectedCandidatePairChanged(Event);
}

void FPeerConnection::OnTransportRemoteChannel(std::shared_ptr<FDataChannel> Channel)
{
    if (bClosed)
    {
        // The peer's channel arrived after Close had cleared the list, so no later step would
        // close it.
        Channel->Close();
        return;
    }
    Channels.push_back(Channel);
    // A channel the observer did not keep a reference to is wanted by no one: it is closed.
    const long Before = Channel.use_count();
    if (Observer != nullptr)
        Observer->OnDataChannel(Channel);
    // The count was taken after the channel went into the list. If the list and the parameter are
    // its only holders, it was 2: an observer that keeps a copy makes it 3 and the channel stays
    // open, otherwise it is still 2 and the channel is closed. Without an observer the count
    // cannot rise here either.
    if (Channel.use_count() <= Before)
        Channel->Close();
}
} // namespace LibRtc
