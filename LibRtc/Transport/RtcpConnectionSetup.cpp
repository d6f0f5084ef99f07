/// \file A conference connection's configuration, audio options, track id, data channel and video formats.
#include "LibRtc/Transport/RtcpConnectionSetup.h"

#include "Core/Text/Guid.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpConnectionStats.h"

namespace LibRtc
{
namespace
{
// Turns a connection config into a registered FRtcpConnection. Small builders translate the config
// into the layer's records, and FRtcpClient::CreatePeerConnection calls them in a fixed order:
// environment, peer, optional data channel, audio track, then registration. Layer callbacks leave
// through two executors, one queuing on the session ticker and one targeting the signalling
// thread. Because the data channel must be made on the signalling thread, CreatePeerConnection has
// to run there too. Text crosses between the program's wide strings and the layer's UTF-8 here.
FRtcString ToRtcUtf8(const FWideString& Text)
{
    const std::string Utf8 = ToUtf8(Text);
    return LibRtc::FRtcString(Utf8.data(), Utf8.size());
}
} // namespace

FRtcConfiguration MakeRtcpPeerConnectionConfiguration(const FRtcpConnectionConfig& Config)
{
    FRtcConfiguration Configuration;
    Configuration.IceServers.reserve(static_cast<size_t>(Config.IceServers.Num()));
    for (const FRtcpIceServer& Server : Config.IceServers)
    {
        FRtcIceServer Entry;
        Entry.Urls.push_back(ToRtcUtf8(Server.Url));
        Entry.Username = ToRtcUtf8(Server.Username);
        Entry.Password = ToRtcUtf8(Server.Password);
        Configuration.IceServers.push_back(std::move(Entry));
        // The fixed placeholder goes to the log instead of the URL, so neither the server nor its
        // credentials show up there.
        FLogger::LogVerbose(ELogCategory::RTCP, u"Adding STUN server to configuration : {0}", u"<Redacted>");
    }
    return Configuration;
}

FRtcpAudioOptions MakeRtcpAudioOptions(const FRtcpConnectionConfig& Config)
{
    FRtcpAudioOptions Options;
    Options.EchoCancellation = Config.EchoCancellation;
    Options.AutoGainControl = Config.AutoGainControl;
    Options.NoiseSuppression = Config.NoiseSuppression;
    // The three options above are always set, even to false, while this one is either true or left
    // unset. With NoiseSuppression false and HighPassFilter true it stays unset, so the layer's
    // default decides.
    if (Config.NoiseSuppression && Config.HighPassFilter)
        Options.HighpassFilter = true;
    return Options;
}

FWideString MakeRtcpAudioTrackId()
{
    return FGuidValue::NewGuid().ToWideString(EGuidTextFormat::PlainHex);
}

FDataChannelInit MakeRtcpDataChannelInit(bool bReliable)
{
    FDataChannelInit Init;
    // A negotiated channel is not announced in-band, so the remote end must create its own with
    // the same id for the two to meet.
    Init.bNegotiated = true;
    Init.Id = 1;
    Init.bOrdered = true;
    Init.bReliable = bReliable;
    Init.Protocol = RtcpDataChannelProtocol;
    return Init;
}

FRtcpTaskExecutor MakeRtcpPostToGameThread(TSharedPointer<FSessionTicker> Ticker)
{
    // The executor shares ownership of the ticker and so keeps it alive as long as any copy of the
    // executor exists. With a null ticker, tasks are dropped unrun.
    return [Ticker = std::move(Ticker)](TCallable<void()> Task)
    {
        if (!Ticker)
            return;
        // Queued even when the caller is already on the game thread, so the task does not run
        // inside the caller's own stack.
        Ticker->AddTickEvent(
            [Task = std::move(Task)]() mutable -> int32
            {
                if (Task)
                    Task();
                return 1;
            });
    };
}

FRtcpTaskExecutor MakeRtcpSignalingExecutor(TWeakPointer<FRtcpClient> Client)
{
    // Only a weak pointer is kept, so a channel holding this executor does not prolong the
    // client's life. Tasks arriving after the client is gone are dropped.
    return [Client = std::move(Client)](TCallable<void()> Task)
    {
        // The pinned pointer keeps the client alive across both the thread check and the post.
        const TSharedPointer<FRtcpClient> Pinned = Client.Pin();
        if (!Pinned)
            return;
        // On the signalling thread the task finishes before the executor returns, so a caller
        // there must be ready for its effects at once, for example while holding a lock.
        if (Pinned->IsCurrentThread(EThreadContext::Signaling))
            Task();
        else
            Pinned->InvokeOnThread(EThreadContext::Signaling, std::move(Task));
    };
}

TSharedPointer<FRtcpDataChannel<FOutgoingDirection>>
CreateRtcpConnectionDataChannel(const TWeakPointer<FRtcpClient>& Client, FPeerConnection& Connection, bool bReliable,
                                FRtcpDataChannelCallbacks Callbacks, TSharedPointer<FSessionTicker> Ticker)
{
    const FDataChannelInit Init = MakeRtcpDataChannelInit(bReliable);
    auto Made = Connection.CreateDataChannelOrError(RtcpDataChannelLabel, &Init);
    TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel;
    if (!Made.IsOk())
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create DataChannel. {0}",
                          FromUtf8(Made.GetError().GetMessage()));
    else
        Channel = FRtcpDataChannel<FOutgoingDirection>::Create(Made.MoveValue(), std::move(Callbacks),
                                                               MakeRtcpSignalingExecutor(Client),
                                                               MakeRtcpPostToGameThread(std::move(Ticker)));
    // A refusal by the layer logs two lines, its own message and this one. An empty result from
    // Create logs only this one.
    if (!Channel)
        FLogger::LogError(ELogCategory::RTCP, u"CreateRtcpDataChannel failed");
    return Channel;
}

FRtcpVideoFormat ToRtcpVideoFormat(const FSdpVideoFormat& Format)
{
    FRtcpVideoFormat Converted;
    Converted.Name = FromUtf8(Format.Name);
    for (const auto& [Key, Value] : Format.Parameters)
        Converted.Parameters.Add(FromUtf8(Key), FromUtf8(Value));
    // Profile 2 of VP9 gets a name of its own, so it can be told apart by name alone. "vp9" with
    // profile-id "2" becomes "VP9_PROFILE_2"; with "0", or without the parameter, the name stays
    // as it came. The parameters are kept either way, and must be converted before this lookup.
    if (Converted.Name.EqualsIgnoreCase(u"VP9"))
    {
        if (const FWideString* Profile = Converted.Parameters.Find(FWideString(u"profile-id"));
            Profile && *Profile == FWideString(u"2"))
            Converted.Name = FWideString(u"VP9_PROFILE_2");
    }
    return Converted;
}

TArray<FRtcpVideoFormat> ToRtcpVideoFormats(const TRtcVector<FSdpVideoFormat>& Formats)
{
    TArray<FRtcpVideoFormat> Converted;
    Converted.Reserve(static_cast<int32>(Formats.size()));
    for (const FSdpVideoFormat& Format : Formats)
        Converted.Add(ToRtcpVideoFormat(Format));
    return Converted;
}

TSharedPointer<FRtcpConnection> FRtcpClient::CreatePeerConnection(TSharedPointer<FSessionTicker> Ticker,
                                                                  const FRtcpConnectionConfig& Config,
                                                                  FRtcpConnectionCallbacks&& Callbacks,
                                                                  FRtcpDataChannelCallbacks&& DataCallbacks)
{
    const FRtcScope Scope("LibRtc::FRtcpClient::CreatePeerConnection");
    FRtcpPeerConnectionEnvironment Environment = CreatePeerConnectionEnviroment(
        Config.EchoCancellation, Config.AutoGainControl, Config.NoiseSuppression, Config.KeyPressed);
    if (!Environment.PeerConnectionFactory || !Environment.AudioDeviceModule)
        return {};
    TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
    Connection->SetEnvironment(Environment.PeerConnectionFactory, Environment.AudioDeviceModule);
    // Unified Plan is the layer's only form; the servers go in as given.
    Connection->GetConfiguration() = MakeRtcpPeerConnectionConfiguration(Config);

    // The adapter holds a raw pointer to the connection, and the peer gets a raw pointer to the
    // adapter. Being declared before Peer, the adapter is destroyed after it on an early return;
    // on success both move into the connection.
    auto Observer = std::make_unique<FRtcpPeerConnectionObserverAdapter>(Connection.Get());
    FPeerConnectionDependencies Dependencies;
    Dependencies.Observer = Observer.get();
    auto Made = Environment.PeerConnectionFactory->CreatePeerConnectionOrError(Connection->GetConfiguration(),
                                                                               std::move(Dependencies));
    if (!Made.IsOk())
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create PeerConnection. {0}",
                          FromUtf8(Made.GetError().GetMessage()));
        return {};
    }
    FLogger::LogInfo(ELogCategory::RTCP, u"PeerConnection has been created");
    std::shared_ptr<FPeerConnection> Peer = Made.MoveValue();
    // Closed first: no observer call comes after, and the adapter goes after it.
    auto Fail = [&Peer]() -> TSharedPointer<FRtcpConnection>
    {
        // Peer is captured by reference, so Fail is usable only until Peer is moved into
        // RegisterPeerConnection.
        Peer->Close();
        return {};
    };

    if (Config.CreateDataChannel)
    {
        // A channel that cannot be made does not end the setup: the connection goes on without
        // one. Ticker is copied here because registration still needs it.
        if (TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel = CreateRtcpConnectionDataChannel(
                WeakSelf, *Peer, Config.ReliableDataChannel, std::move(DataCallbacks), Ticker))
            Connection->SetDataChannel(std::move(Channel));
    }

    // The incoming audio factory outlives this call inside the connection, so it captures its own
    // reference to the module but only a weak one to the client.
    const TRtcRefPtr<FAudioDeviceModule> Module = Environment.AudioDeviceModule;
    const TWeakPointer<FRtcpClient> Client = WeakSelf;
    FRtcpIncomingAudioFactory AudioIncoming =
        [Module, Client](std::shared_ptr<FAudioTrack> Track,
                         FRemoteFrameCallable OnRemoteFrame) -> TSharedPointer<FIncomingRtcpAudioChannel>
    {
        if (!Track)
            return {};
        return MakeIncomingRtcpAudioChannel(Client, Module, std::move(OnRemoteFrame),
                                            MakeShared<FRemoteAudioSink>(std::move(Track)));
    };
    FRtcpVideoFactories VideoFactories;
    // Both video factories return empty pointers, so a connection made here gets no video channels
    // from them.
    VideoFactories.Outgoing = [](std::shared_ptr<FPeerConnection>) { return TSharedPointer<FRtcpVideoChannel>(); };
    VideoFactories.Incoming = [](std::shared_ptr<FRtpReceiver>, TCallable<void(bool)>)
    { return TSharedPointer<FRtcpVideoChannel>(); };

    // The audio options reach the environment's processing (echo cancellation, gain control, noise suppression).
    (void)MakeRtcpAudioOptions(Config);
    // The environment lists bare names, so the parameters are empty and "VP9" never becomes
    // "VP9_PROFILE_2" on this path.
    auto ToFormats = [](const TRtcVector<FRtcString>& Names)
    {
        TRtcVector<FSdpVideoFormat> Formats;
        for (const FRtcString& Name : Names)
            Formats.push_back(FSdpVideoFormat{Name, {}});
        return ToRtcpVideoFormats(Formats);
    };
    Connection->SetSupportedVideoFormats(ToFormats(Environment.EncoderVideoFormats),
                                         ToFormats(Environment.DecoderVideoFormats));

    const std::string TrackId = ToUtf8(MakeRtcpAudioTrackId());
    auto Track = LibRtc::MakeRtcShared<FAudioTrack>(LibRtc::FRtcString(TrackId.data(), TrackId.size()), false);
    TRtcVector<FRtcString> StreamIds;
    StreamIds.emplace_back("local");
    auto Added = Peer->AddTrack(Track, StreamIds);
    if (!Added.IsOk())
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to add audio track to PeerConnection: {0}",
                          FromUtf8(Added.GetError().GetMessage()));
        return Fail();
    }
    // The channel shares the very track object the peer was given, and is made only once the peer
    // has accepted it.
    Connection->SetAudioChannel(MakeOutgoingRtcpAudioChannel(WeakSelf, Module, Track));

    // The connection will own the adapters and the stats request, so they refer back to it weakly.
    // Strong pointers would form a cycle and the connection would never be freed.
    const TWeakPointer<FRtcpConnection> WeakConnection = Connection;
    using EKind = FRtcpDescriptionResultAdapter::EKind;
    auto CreateAdapter = std::make_shared<FRtcpDescriptionResultAdapter>(EKind::Create, WeakConnection);
    auto SetLocalAdapter = std::make_shared<FRtcpDescriptionResultAdapter>(EKind::SetLocal, WeakConnection);
    auto SetRemoteAdapter = std::make_shared<FRtcpDescriptionResultAdapter>(EKind::SetRemote, WeakConnection);
    auto DescriptionFactory = std::make_shared<FRtcpSessionDescriptionFactory>();
    FRtcpPostStatsRequest PostStatsRequest = MakeRtcpPostStatsRequest(Client, WeakConnection);
    // Last, since it moves the remaining locals away. Every failure returns earlier, which leaves
    // the caller's Callbacks untouched, though DataCallbacks may already be consumed.
    Connection->RegisterPeerConnection(
        std::move(Callbacks), std::move(AudioIncoming), std::move(VideoFactories), std::move(Peer), std::move(Observer),
        std::move(CreateAdapter), std::move(SetLocalAdapter), std::move(SetRemoteAdapter),
        std::move(DescriptionFactory), std::move(PostStatsRequest), MakeRtcpPostToGameThread(std::move(Ticker)));
    return Connection;
}
} // namespace LibRtc
