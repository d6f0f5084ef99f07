/// \file FRtcpConnection: the conference's one peer connection to its media server. It drives the offer/answer
/// exchange, hears every event of the connection and every description result, and hands what the conference
/// needs to the game thread through the session ticker. The connection wrapper signals the server itself.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/StatisticsCollection.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/Transport/RtcpConnectionSetup.h"
#include "LibRtc/Transport/RtcpDataChannel.h"
#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include <memory>

namespace LibRtc
{
class FRtcpVideoChannel;

// The kinds of GetRtcpChannel and CreateRtcpChannel.
struct FRtcpAudio
{
};
struct FRtcpVideo
{
};
struct FRtcpData
{
};

// The connection's event callables, in the order the wrapper fills them. Moving leaves the source empty.
struct FRtcpConnectionCallbacks
{
    TCallable<void(const FWideString& Sdp)> OnLocalAnswerCreated;
    TCallable<void()> OnLocalDescriptionSet;
    TCallable<void()> OnRemoteDescriptionSet;
    TCallable<void()> OnIceConnected;
    TCallable<void(int32 ResultCode)> OnIceFailed;
    TCallable<void()> OnSdpError;
    TCallable<void(const FWideString& StreamId)> OnVideoTrackAdded;
    TCallable<void(const FWideString& StreamId)> OnAudioTrackAdded;
    TCallable<void(const FWideString& StreamId)> OnVideoTrackRemoved;
    TCallable<void(const FWideString& StreamId)> OnAudioTrackRemoved;
    // Never invoked.
    TCallable<void()> Reserved;

    FRtcpConnectionCallbacks() = default;
    FRtcpConnectionCallbacks(FRtcpConnectionCallbacks&& Other) noexcept { *this = std::move(Other); }
    FRtcpConnectionCallbacks& operator=(FRtcpConnectionCallbacks&& Other) noexcept;
    FRtcpConnectionCallbacks(const FRtcpConnectionCallbacks&) = delete;
    FRtcpConnectionCallbacks& operator=(const FRtcpConnectionCallbacks&) = delete;
};

class IRtcpPeerConnectionObserver
{
public:
    virtual ~IRtcpPeerConnectionObserver() = default;
    virtual void OnSignalingChange(ESignalingState State) = 0;
    virtual void OnAddTrack(std::shared_ptr<FRtpReceiver> Receiver, const TRtcVector<FRtcString>& Streams) = 0;
    virtual void OnRemoveTrack(std::shared_ptr<FRtpReceiver> Receiver) = 0;
    virtual void OnAddStream(const FRtcString& StreamId) = 0;
    virtual void OnRemoveStream(const FRtcString& StreamId) = 0;
    virtual void OnDataChannel(std::shared_ptr<FDataChannel> Channel) = 0;
    virtual void OnRenegotiationNeeded() = 0;
    virtual void OnIceConnectionChange(EIceConnectionState State) = 0;
    virtual void OnIceGatheringChange(EIceGatheringState State) = 0;
    // Null: the end of candidates.
    virtual void OnIceCandidate(const FIceCandidate* Candidate) = 0;
    virtual void OnIceConnectionReceivingChange(bool bReceiving) = 0;
};

class IRtcpCreateSessionDescriptionObserver
{
public:
    virtual ~IRtcpCreateSessionDescriptionObserver() = default;
    virtual void OnCreateSessionDescriptionSuccess(std::shared_ptr<FSessionDescription> Description) = 0;
    virtual void OnCreateSessionDescriptionFailure(FRtcError Error) = 0;
};

class IRtcpSetLocalDescriptionObserver
{
public:
    virtual ~IRtcpSetLocalDescriptionObserver() = default;
    virtual void OnSetLocalSessionDescriptionSuccess() = 0;
    virtual void OnSetLocalSessionDescriptionFailure(FRtcError Error) = 0;
};

class IRtcpSetRemoteDescriptionObserver
{
public:
    virtual ~IRtcpSetRemoteDescriptionObserver() = default;
    virtual void OnSetRemoteSessionDescriptionSuccess() = 0;
    virtual void OnSetRemoteSessionDescriptionFailure(FRtcError Error) = 0;
};

// What the layer calls, forwarded to the connection's observer part. Owned by the connection, which outlives
// every call: the layer calls no observer after Close, and the connection closes before it goes.
class FRtcpPeerConnectionObserverAdapter final : public FPeerConnectionObserver
{
public:
    explicit FRtcpPeerConnectionObserverAdapter(IRtcpPeerConnectionObserver* InTarget) : Target(InTarget) {}

    void OnSignalingChange(ESignalingState State) override { Target->OnSignalingChange(State); }
    void OnDataChannel(std::shared_ptr<FDataChannel> Channel) override { Target->OnDataChannel(std::move(Channel)); }
    void OnRenegotiationNeeded() override { Target->OnRenegotiationNeeded(); }
    void OnIceConnectionChange(EIceConnectionState State) override { Target->OnIceConnectionChange(State); }
    void OnIceGatheringChange(EIceGatheringState State) override;
    void OnIceCandidate(const FIceCandidate& Candidate) override { Target->OnIceCandidate(&Candidate); }
    void OnAddTrack(std::shared_ptr<FRtpReceiver> Receiver, const TRtcVector<FRtcString>& Streams) override
    {
        Target->OnAddTrack(std::move(Receiver), Streams);
    }
    void OnRemoveTrack(std::shared_ptr<FRtpReceiver> Receiver) override { Target->OnRemoveTrack(std::move(Receiver)); }
    void OnAddStream(const FRtcString& StreamId) override { Target->OnAddStream(StreamId); }
    void OnRemoveStream(const FRtcString& StreamId) override { Target->OnRemoveStream(StreamId); }

private:
    IRtcpPeerConnectionObserver* Target;
};

class FRtcpConnection;

// One result adapter per interface. The completions it makes hold the connection weakly: a result that comes
// after the connection went is dropped.
class FRtcpDescriptionResultAdapter
{
public:
    enum class EKind
    {
        Create,
        SetLocal,
        SetRemote,
    };
    FRtcpDescriptionResultAdapter(EKind InKind, TWeakPointer<FRtcpConnection> InConnection)
        : Kind(InKind), Connection(std::move(InConnection))
    {
    }

    FCreateDescriptionDone MakeCreateDone() const;
    FOperationDone MakeSetDone() const;

private:
    EKind Kind;
    TWeakPointer<FRtcpConnection> Connection;
};

// Makes a layer description from its type and text.
class FRtcpSessionDescriptionFactory
{
public:
    virtual ~FRtcpSessionDescriptionFactory() = default;
    virtual std::unique_ptr<FSessionDescription> CreateSessionDescription(ESdpType Type, std::string_view Sdp,
                                                                          FSdpParseError* OutError);
};

using FRtcpTask = TCallable<void()>;
using FRtcpPostStatsRequest = TCallable<void(TCallable<void(const TSharedPointer<FRtcpConnection>&)>)>;
using FRtcpIncomingAudioFactory =
    TCallable<TSharedPointer<FIncomingRtcpAudioChannel>(std::shared_ptr<FAudioTrack>, FRemoteFrameCallable)>;
using FRtcpIncomingVideoFactory =
    TCallable<TSharedPointer<FRtcpVideoChannel>(std::shared_ptr<FRtpReceiver>, TCallable<void(bool)>)>;
using FRtcpOutgoingVideoFactory = TCallable<TSharedPointer<FRtcpVideoChannel>(std::shared_ptr<FPeerConnection>)>;

struct FRtcpVideoFactories
{
    FRtcpOutgoingVideoFactory Outgoing;
    FRtcpIncomingVideoFactory Incoming;
};

// The operations may come from any thread: what they ask of the layer runs on its signalling thread, in order.
// The events come on the signalling thread and reach the conference on the game thread.
class FRtcpConnection final : public IRtcpPeerConnectionObserver,
                              public IRtcpCreateSessionDescriptionObserver,
                              public IRtcpSetLocalDescriptionObserver,
                              public IRtcpSetRemoteDescriptionObserver
{
public:
    FRtcpConnection() = default;
    ~FRtcpConnection() override;
    FRtcpConnection(const FRtcpConnection&) = delete;
    FRtcpConnection& operator=(const FRtcpConnection&) = delete;

    void CreateLocalOffer();
    void CreateLocalAnswer();
    void SetRemoteAnswer(const FWideString& Sdp);
    void SetRemoteOffer(const FWideString& Sdp);
    template <typename Kind> auto GetRtcpChannel() const;
    // Empty without a receiver of the kind for the stream; the callable then goes unused.
    template <typename Kind, typename Direction>
    requires(std::is_same_v<Kind, FRtcpAudio>&& std::is_same_v<Direction, FIncomingDirection>)
        TSharedPointer<FIncomingRtcpAudioChannel> CreateRtcpChannel(const FWideString& StreamId,
                                                                    FRemoteFrameCallable Callable)
    {
        return CreateIncomingAudioChannel(StreamId, std::move(Callable));
    }
    template <typename Kind, typename Direction>
    requires(std::is_same_v<Kind, FRtcpVideo>&& std::is_same_v<Direction, FIncomingDirection>)
        TSharedPointer<FRtcpVideoChannel> CreateRtcpChannel(const FWideString& StreamId, TCallable<void(bool)> Callable)
    {
        return CreateIncomingVideoChannel(StreamId, std::move(Callable));
    }
    template <typename Kind, typename Direction>
    requires(std::is_same_v<Kind, FRtcpVideo>&& std::is_same_v<Direction, FOutgoingDirection>)
        TSharedPointer<FRtcpVideoChannel> CreateRtcpChannel()
    {
        return CreateOutgoingVideoChannel();
    }
    // The first receiver of the kind with exactly one stream whose id matches (ASCII case ignored).
    template <typename Kind> std::shared_ptr<FRtpReceiver> FindRtpReceiver(const FWideString& StreamId) const
    {
        static_assert(std::is_same_v<Kind, FRtcpAudio> || std::is_same_v<Kind, FRtcpVideo>);
        constexpr bool bAudio = std::is_same_v<Kind, FRtcpAudio>;
        return FindReceiver(bAudio ? EMediaType::Audio : EMediaType::Video, StreamId,
                            bAudio ? "LibRtc::FRtcpConnection:FindRtpReceiver<Audio>"
                                   : "LibRtc::FRtcpConnection:FindRtpReceiver<Video>");
    }
    template <typename Kind> bool IsStreamPresented(const FWideString& StreamId) const
    {
        const FRtcScope Scope(std::is_same_v<Kind, FRtcpAudio> ? "LibRtc::FRtcpConnection:IsStreamPresented<Audio>"
                                                               : "LibRtc::FRtcpConnection:IsStreamPresented<Video>");
        return FindRtpReceiver<Kind>(StreamId) != nullptr;
    }
    void ConfigureVideoSendLayers(uint32 Width, uint32 Height, bool bKeepAllLayers);
    void SetLocalAnswer(const FWideString& Sdp);
    void SetLocalDescription(ESdpType Type, const FWideString& Sdp);
    void Close();

    void RegisterPeerConnection(FRtcpConnectionCallbacks&& InCallbacks, FRtcpIncomingAudioFactory&& AudioIncoming,
                                FRtcpVideoFactories&& VideoFactories,
                                std::shared_ptr<FPeerConnection>&& InPeerConnection,
                                std::unique_ptr<FRtcpPeerConnectionObserverAdapter>&& InObserver,
                                std::shared_ptr<FRtcpDescriptionResultAdapter>&& InCreate,
                                std::shared_ptr<FRtcpDescriptionResultAdapter>&& InSetLocal,
                                std::shared_ptr<FRtcpDescriptionResultAdapter>&& InSetRemote,
                                std::shared_ptr<FRtcpSessionDescriptionFactory>&& InFactory,
                                FRtcpPostStatsRequest&& InPostStatsRequest, FRtcpTaskExecutor&& InPostToGameThread);

    // Creation's side (before RegisterPeerConnection). The environment goes last, after the peer connection.
    void SetEnvironment(std::shared_ptr<FPeerConnectionFactory> InFactory, TRtcRefPtr<FAudioDeviceModule> InModule)
    {
        Factory = std::move(InFactory);
        AudioDeviceModule = std::move(InModule);
    }
    FRtcConfiguration& GetConfiguration() { return Configuration; }
    void SetDataChannel(TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel)
    {
        DataChannel = std::move(Channel);
    }
    void SetAudioChannel(TSharedPointer<FOutgoingRtcpAudioChannel> Channel) { AudioChannel = std::move(Channel); }
    void SetSupportedVideoFormats(const TArray<FRtcpVideoFormat>& First, const TArray<FRtcpVideoFormat>& Second);
    const TArray<FRtcpVideoFormat>& GetSupportedVideoFormats() const { return SupportedVideoFormats; }
    // Null until registered.
    const std::shared_ptr<FPeerConnection>& GetPeerConnection() const { return PeerConnection; }

    // The statistics operations (LibRtc/Transport/RtcpConnectionStats.cpp). GetStats posts the request with the
    // registered executor; the signalling-thread task gets the connection while it lives.
    using FStatsTask = TCallable<void(const TSharedPointer<FRtcpConnection>&)>;
    using FPostStatsRequest = FRtcpPostStatsRequest;
    void GetStats(FRtcpStatsCompletion Completion);
    // Signalling thread.
    void GetSyncStats(FRtcpStatsCompletion Completion);
    static void GetStatsOnAsync(const TSharedPointer<FRtcpConnection>& Connection, FRtcpStatsCompletion Completion);
#if TAV_TEST_SEAMS
    // The statistics request's two inputs without a registration, for tests that drive it alone.
    void SetStatsSourceForTesting(std::shared_ptr<FPeerConnection> InPeerConnection,
                                  FRtcpPostStatsRequest InPostStatsRequest)
    {
        PeerConnection = std::move(InPeerConnection);
        PostStatsRequest = std::move(InPostStatsRequest);
    }
#endif

    // IRtcpPeerConnectionObserver
    void OnSignalingChange(ESignalingState State) override;
    void OnAddTrack(std::shared_ptr<FRtpReceiver> Receiver, const TRtcVector<FRtcString>& Streams) override;
    void OnRemoveTrack(std::shared_ptr<FRtpReceiver> Receiver) override;
    void OnAddStream(const FRtcString& StreamId) override;
    void OnRemoveStream(const FRtcString& StreamId) override;
    void OnDataChannel(std::shared_ptr<FDataChannel> Channel) override;
    void OnRenegotiationNeeded() override;
    void OnIceConnectionChange(EIceConnectionState State) override;
    void OnIceGatheringChange(EIceGatheringState State) override;
    void OnIceCandidate(const FIceCandidate* Candidate) override;
    void OnIceConnectionReceivingChange(bool bReceiving) override;
    // IRtcpCreateSessionDescriptionObserver
    void OnCreateSessionDescriptionSuccess(std::shared_ptr<FSessionDescription> Description) override;
    void OnCreateSessionDescriptionFailure(FRtcError Error) override;
    // IRtcpSetLocalDescriptionObserver
    void OnSetLocalSessionDescriptionSuccess() override;
    void OnSetLocalSessionDescriptionFailure(FRtcError Error) override;
    // IRtcpSetRemoteDescriptionObserver
    void OnSetRemoteSessionDescriptionSuccess() override;
    void OnSetRemoteSessionDescriptionFailure(FRtcError Error) override;

private:
    std::shared_ptr<FRtpReceiver> FindReceiver(EMediaType Type, const FWideString& StreamId, const char* Scope) const;
    TSharedPointer<FIncomingRtcpAudioChannel> CreateIncomingAudioChannel(const FWideString& StreamId,
                                                                         FRemoteFrameCallable Callable);
    TSharedPointer<FRtcpVideoChannel> CreateIncomingVideoChannel(const FWideString& StreamId,
                                                                 TCallable<void(bool)> Callable);
    TSharedPointer<FRtcpVideoChannel> CreateOutgoingVideoChannel();
    // Runs on the layer's signalling thread: at once when there, else posted (in call order).
    void RunOnSignaling(TCallable<void(FPeerConnection&)> Call) const;
    // Posts a copy of a callbacks entry, with its argument, under the scope of the case.
    template <typename EntryType, typename... ArgTypes>
    void PostEntry(const char* Scope, const EntryType& Entry, ArgTypes... Args) const;
    void PostSdpError(const char* Scope) const;
    void ClearAudioChannel();
    void ClearDataChannel();

    std::shared_ptr<FPeerConnectionFactory> Factory;
    TRtcRefPtr<FAudioDeviceModule> AudioDeviceModule;
    FRtcpTaskExecutor PostToGameThread;
    FRtcpPostStatsRequest PostStatsRequest;
    FRtcpConnectionCallbacks Callbacks;
    std::shared_ptr<FPeerConnection> PeerConnection;
    std::unique_ptr<FRtcpPeerConnectionObserverAdapter> ObserverAdapter;
    std::shared_ptr<FRtcpDescriptionResultAdapter> CreateAdapter;
    std::shared_ptr<FRtcpDescriptionResultAdapter> SetLocalAdapter;
    std::shared_ptr<FRtcpDescriptionResultAdapter> SetRemoteAdapter;
    std::shared_ptr<FRtcpSessionDescriptionFactory> DescriptionFactory;
    FRtcConfiguration Configuration;
    TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> DataChannel;
    TSharedPointer<FOutgoingRtcpAudioChannel> AudioChannel;
    FRtcpIncomingAudioFactory AudioIncomingFactory;
    FRtcpOutgoingVideoFactory VideoOutgoingFactory;
    FRtcpIncomingVideoFactory VideoIncomingFactory;
    TArray<FRtcpVideoFormat> SupportedVideoFormats;
};

// The simulcast layers kept for a resolution: up to 640 x 480 two at most (unless all are kept), each layer
// scaled by a power of 2 so that the last active one is full size.
void ConfigureRtcpVideoSendLayers(FRtpParameters& Parameters, uint32 Width, uint32 Height, bool bKeepAllLayers);

template <typename Kind> auto FRtcpConnection::GetRtcpChannel() const
{
    static_assert(std::is_same_v<Kind, FRtcpData> || std::is_same_v<Kind, FRtcpAudio>);
    if constexpr (std::is_same_v<Kind, FRtcpData>)
        return DataChannel;
    else
        return AudioChannel;
}
} // namespace LibRtc
