/// \file The connection wrapper: the RTCP connection's creation, the negotiation against the server's synthesized
/// offer, the completion of the first negotiation and the failures after it.
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/MediaService/ServerOffer.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpConnectionSetup.h"

namespace LibRtc
{
namespace
{
constexpr const char16_t* WrapperRedacted = u"<Redacted>";

void LogWrapper(const char16_t* Text)
{
    FLogger::LogVerbose(ELogCategory::MediaService, Text);
}

// Runs once in the next session tick (dropped when the ticker stores nothing).
void ScheduleOnTick(const TSharedPointer<FSessionTicker>& Ticker, TCallable<void()> Task)
{
    if (!Ticker)
        return;
    Ticker->AddTickEvent(
        [Task = std::move(Task)]() -> int32
        {
            if (Task.IsBound())
                Task();
            return 1;
        });
}

FRtcpConnectionConfig MakeConnectionConfig(const FMediaOptions& Options)
{
    FRtcpConnectionConfig Config;
    for (const FIceServer& Server : Options.IceServers)
        Config.IceServers.Add(FRtcpIceServer{Server.Urls, Server.Username, Server.Credential});
    Config.CreateDataChannel = Options.bDataChannel;
    Config.ReliableDataChannel = Options.bReliableDataChannel;
    Config.EchoCancellation = Options.bEchoCancellation;
    Config.AutoGainControl = Options.bAutoGainControl;
    Config.NoiseSuppression = Options.bNoiseSuppression;
    Config.TypingDetection = Options.bFourthProcessingSwitch;
    Config.ResidualEchoDetector = Options.bFifthProcessingSwitch;
    Config.HighPassFilter = Options.bHighPassFilter;
    Config.KeyPressed = Options.bKeyPressDetection;
    return Config;
}

TArray<FWideString> SupportedVideoFormatNames(const FRtcpConnection& Connection)
{
    TArray<FWideString> Names;
    for (const FRtcpVideoFormat& Format : Connection.GetSupportedVideoFormats())
        Names.Add(Format.Name);
    return Names;
}

// The first entry with the participant's id, ASCII case ignored; null when there is none.
FParticipantStreamEntry* FindStreamEntry(TArray<FParticipantStreamEntry>& Entries, const FWideString& ParticipantId)
{
    for (FParticipantStreamEntry& Entry : Entries)
    {
        if (Entry.Participant && Entry.Participant->Id.EqualsIgnoreCase(ParticipantId))
            return &Entry;
    }
    return nullptr;
}
} // namespace

FRtcpConnectionWrapper::FRtcpConnectionWrapper(TSharedPointer<FSessionTicker> InSessionTicker,
                                               TSharedPointer<FRtcpClient> InRtcpClient,
                                               const FMediaOptions& InMediaOptions,
                                               FLocalAnswerParsed InOnLocalAnswerParsed,
                                               FRtcpDataChannelCallbacks InDataChannelCallbacks,
                                               TSharedPointer<FRtcpStreamPool> InStreamPool)
    : MediaOptions(InMediaOptions), SessionTicker(std::move(InSessionTicker)), RtcpClient(std::move(InRtcpClient)),
      StreamPool(std::move(InStreamPool)), OnLocalAnswerParsed(std::move(InOnLocalAnswerParsed)),
      DataChannelCallbacks(std::move(InDataChannelCallbacks))
{
}

FRtcpConnectionWrapper::~FRtcpConnectionWrapper() = default;

TSharedPointer<FRtcpConnection> GetWrapperRtcpConnection(const FRtcpConnectionWrapper& Wrapper)
{
    return Wrapper.RtcpConnection;
}

bool FRtcpConnectionWrapper::PostToSignaling(TCallable<void()> Task) const
{
    return RtcpClient && RtcpClient->InvokeOnThread(EThreadContext::Signaling, std::move(Task));
}

void FRtcpConnectionWrapper::StartNegotiation()
{
    const FRtcScope Scope("LibRtc::FRtcpConnectionWrapper::StartNegotiation");
    if (bNegotiating)
    {
        LogWrapper(u"StartNegotiation mark as pending");
        bNegotiationPending = true;
        return;
    }
    bNegotiating = true;
    bNegotiationPending = false;
    NegotiatedParticipantStreams = ParticipantStreams;
    if (RtcpConnection)
        NegotiateServerOffer();
    else
        CreateRtcpConnection();
}

void FRtcpConnectionWrapper::CreateRtcpConnection()
{
    const FRtcScope Scope("LibRtc::FRtcpConnectionWrapper::CreateRtcpConnection");
    const TWeakPointer<FRtcpConnectionWrapper> WeakSelf = GetWeakSelf();
    // The track entries pass only while a connection is stored, and reach this join's pool wrappers.
    auto ForPool = [WeakSelf](bool bVideo, bool bAdded)
    {
        return [WeakSelf, bVideo, bAdded](const FWideString& StreamId)
        {
            TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin();
            if (!Self || !Self->RtcpConnection || !Self->StreamPool)
                return;
            FRtcpStreamPoolWrapper* Pool = Self->StreamPool->VideoPoolWrapper.Get();
            if (!bVideo)
                Pool = Self->StreamPool->AudioPoolWrapper.Get();
            if (Pool == nullptr)
                return;
            if (bAdded)
                Pool->OnAddStream(StreamId);
            else
                Pool->OnRemoveStream(StreamId);
        };
    };
    FRtcpConnectionCallbacks Callbacks;
    Callbacks.OnLocalAnswerCreated = [WeakSelf, Client = RtcpClient](const FWideString& Answer)
    {
        if (TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin())
            Self->OnSdpAnswerSuccess(Answer);
    };
    Callbacks.OnLocalDescriptionSet = [WeakSelf, Client = RtcpClient]
    {
        if (TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin())
            Self->OnSetLocalSdpSuccess();
    };
    Callbacks.OnRemoteDescriptionSet = [WeakSelf]
    {
        if (WeakSelf.Pin())
            LogWrapper(u"OnSetRemoteSdpSuccess");
    };
    Callbacks.OnIceConnected = [WeakSelf]
    {
        if (TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin())
            Self->OnIceConnectionComplete();
    };
    Callbacks.OnIceFailed = [WeakSelf](int32 ResultCode)
    {
        if (TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin())
        {
            FLogger::LogInfo(ELogCategory::MediaService, u"OnError");
            Self->ReportNegotiationError(ResultCode, FWideString(u"ICE connection failed"));
        }
    };
    Callbacks.OnSdpError = [WeakSelf]
    {
        if (TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin())
        {
            FLogger::LogInfo(ELogCategory::MediaService, u"OnSdpError");
            Self->ReportNegotiationError(static_cast<int32>(EResultCode::SdpError),
                                         FWideString(u"Initial SDP negotiation failed"));
        }
    };
    Callbacks.OnVideoTrackAdded = ForPool(true, true);
    Callbacks.OnAudioTrackAdded = ForPool(false, true);
    Callbacks.OnVideoTrackRemoved = ForPool(true, false);
    Callbacks.OnAudioTrackRemoved = ForPool(false, false);

    // The task carries copies: it never touches the wrapper's members on the signalling thread.
    TSharedPointer<FRtcpConnectionCallbacks> Moved = MakeShared<FRtcpConnectionCallbacks>(std::move(Callbacks));
    const bool bPosted = PostToSignaling(
        [WeakSelf, Ticker = SessionTicker, Client = RtcpClient, Config = MakeConnectionConfig(MediaOptions), Moved,
         DataCallbacks = DataChannelCallbacks]() mutable
        {
            LogWrapper(u"AsyncCreatePeerConnection");
            TSharedPointer<FRtcpConnection> Made =
                Client->CreatePeerConnection(Ticker, Config, std::move(*Moved), std::move(DataCallbacks));
            // Released on this thread: a wrapper gone by the tick hands the connection back here.
            ScheduleOnTick(Ticker,
                           [WeakSelf, Client, Made = std::move(Made)]() mutable
                           {
                               TSharedPointer<FRtcpConnectionWrapper> Self = WeakSelf.Pin();
                               if (Self)
                               {
                                   Self->OnRtcpConnectionCreated(std::move(Made));
                                   return;
                               }
                               if (Made)
                                   Client->InvokeOnThread(EThreadContext::Signaling,
                                                          [Dropped = std::move(Made)]() mutable { Dropped.Reset(); });
                           });
        });
    // Without a signalling thread the continuation would never come.
    if (!bPosted)
        OnRtcpConnectionCreated(nullptr);
}

void FRtcpConnectionWrapper::OnRtcpConnectionCreated(TSharedPointer<FRtcpConnection> Connection)
{
    if (!Connection)
    {
        ReportNegotiationError(static_cast<int32>(EResultCode::RtcpFailure),
                               FWideString(u"Failed to create RtcpConnection"));
        return;
    }
    RtcpConnection = std::move(Connection);
    FLogger::LogVeryVerbose(ELogCategory::RTCP, u"'RtcpConnection' has been created");
    if (OnNegotiationCompleted.IsBound() && OnConnectionCreated.IsBound())
    {
        FConnectionCreated Created = std::move(OnConnectionCreated);
        OnConnectionCreated = {};
        Created(RtcpConnection);
    }
    if (RtcpConnection)
        NegotiateServerOffer();
}

void FRtcpConnectionWrapper::NegotiateServerOffer()
{
    const FRtcScope Scope("LibRtc::FRtcpConnectionWrapper::NegotiateServerOffer");
    if (!StreamPool || !StreamPool->AudioTranslator || !StreamPool->VideoTranslator)
    {
        ReportNegotiationError(static_cast<int32>(EResultCode::SdpError),
                               FWideString(u"Initial SDP negotiation failed"));
        return;
    }
    const FServerOfferResult Offer =
        CreateServerOffer(MediaOptions, ParticipantStreams, *StreamPool->AudioTranslator, *StreamPool->VideoTranslator,
                          SupportedVideoFormatNames(*RtcpConnection), OfferedMediaSections);
    if (!Offer.IsSuccess())
    {
        ReportNegotiationError(Offer.ResultCode, Offer.Message);
        return;
    }
    const bool bPosted = PostToSignaling(
        [WeakConnection = TWeakPointer<FRtcpConnection>(RtcpConnection), Sdp = Offer.Sdp]
        {
            if (TSharedPointer<FRtcpConnection> Connection = WeakConnection.Pin())
            {
                const FRtcScope TaskScope("LibRtc::FRtcpConnectionWrapper::AsyncStartNegotiation");
                LogWrapper(u"AsyncStartNegotiation");
                Connection->SetRemoteOffer(Sdp);
            }
        });
    if (!bPosted)
        ReportNegotiationError(static_cast<int32>(EResultCode::SdpError),
                               FWideString(u"Initial SDP negotiation failed"));
}

void FRtcpConnectionWrapper::OnSdpAnswerSuccess(const FWideString& Answer)
{
    FLogger::LogVerbose(ELogCategory::MediaService, u"OnSdpAnswerSuccess UserId={0} {1}", WrapperRedacted,
                        WrapperRedacted);
    if (OnLocalAnswerParsed.IsBound())
    {
        const FWideString Fingerprint = ParseSdpText(Answer).Fingerprint;
        if (!Fingerprint.IsEmpty())
        {
            FLocalAnswerParsed Parsed = std::move(OnLocalAnswerParsed);
            OnLocalAnswerParsed = {};
            Parsed(Fingerprint);
        }
    }
    if (!RtcpConnection)
        return;
    const bool bPosted = PostToSignaling(
        [WeakConnection = TWeakPointer<FRtcpConnection>(RtcpConnection),
         Lines = RewriteLocalAnswer(Answer, MediaOptions)]
        {
            if (TSharedPointer<FRtcpConnection> Connection = WeakConnection.Pin())
            {
                const FWideString Text = JoinSdpLines(Lines);
                FLogger::LogVerbose(ELogCategory::MediaService, u"AsyncSetLocalAnswerDescription UserId={0}",
                                    WrapperRedacted);
                Connection->SetLocalAnswer(Text);
            }
        });
    if (!bPosted)
        ReportNegotiationError(static_cast<int32>(EResultCode::SdpError),
                               FWideString(u"Initial SDP negotiation failed"));
}

void FRtcpConnectionWrapper::OnSetLocalSdpSuccess()
{
    LogWrapper(u"OnSetLocalSdpSuccess");
    // A completion may change either list: the length is read again before every step.
    for (int32 Index = 0; Index < NegotiatedParticipantStreams.Num(); ++Index)
    {
        if (!NegotiatedParticipantStreams[Index].Completion.IsBound() ||
            !NegotiatedParticipantStreams[Index].Participant)
            continue;
        const TSharedPointer<FParticipant> Participant = NegotiatedParticipantStreams[Index].Participant;
        FParticipantStreamEntry* Current = FindStreamEntry(ParticipantStreams, Participant->Id);
        if (Current == nullptr || Current->Participant.Get() != Participant.Get())
            continue;
        Current->Completion = {};
        const TCallable<void()> Completion = NegotiatedParticipantStreams[Index].Completion;
        Completion();
    }
    bNegotiating = false;
    if (bNegotiationPending)
    {
        StartNegotiation();
        return;
    }
    if (MediaOptions.bVideo && RtcpConnection)
        PostToSignaling(
            [WeakConnection = TWeakPointer<FRtcpConnection>(RtcpConnection), Width = MediaOptions.VideoSendWidth,
             Height = MediaOptions.VideoSendHeight, bKeep = MediaOptions.bKeepAllLayers]
            {
                if (TSharedPointer<FRtcpConnection> Connection = WeakConnection.Pin())
                    Connection->ConfigureVideoSendLayers(static_cast<uint32>(Width), static_cast<uint32>(Height),
                                                         bKeep);
            });
    FLogger::LogVerbose(ELogCategory::MediaService, u"Negotiation finished UserId={0}", WrapperRedacted);
}

void FRtcpConnectionWrapper::OnIceConnectionComplete()
{
    LogWrapper(u"OnIceConnectionComplete");
    CompleteNegotiation(true, FWideString(), 0);
}

void FRtcpConnectionWrapper::ReportNegotiationError(int32 ResultCode, const FWideString& Message)
{
    if (OnNegotiationCompleted.IsBound())
    {
        CompleteNegotiation(false, Message, ResultCode);
        return;
    }
    // Later failures are the owner's to act on (it reconnects): the flag would otherwise leave every further
    // negotiation pending for ever.
    bNegotiating = false;
    bNegotiationPending = false;
    if (bErrorReported)
        return;
    bErrorReported = true;
    ErrorListeners.Broadcast(ResultCode, Message);
}

void FRtcpConnectionWrapper::CompleteNegotiation(bool bSucceeded, const FWideString& Message, int32 ResultCode)
{
    if (!OnNegotiationCompleted.IsBound())
        return;
    FNegotiationCompleted Completed = std::move(OnNegotiationCompleted);
    OnNegotiationCompleted = {};
    ScheduleOnTick(SessionTicker, [Completed = std::move(Completed), bSucceeded, Message, ResultCode]
                   { Completed(bSucceeded, Message, ResultCode); });
}

void FRtcpConnectionWrapper::ClearRtcpConnection(TCallable<void()> Completion)
{
    if (!RtcpConnection)
    {
        if (Completion.IsBound())
            Completion();
        return;
    }
    TSharedPointer<FRtcpConnection> Connection = std::move(RtcpConnection);
    RtcpConnection.Reset();
    TSharedPointer<TSharedPointer<FRtcpConnection>> Held =
        MakeShared<TSharedPointer<FRtcpConnection>>(std::move(Connection));
    const bool bPosted = PostToSignaling(
        [Held, Completion, Ticker = SessionTicker]() mutable
        {
            const FRtcScope Scope("LibRtc::FRtcpConnectionWrapper::ClearRtcpConnection");
            Held->Reset();
            ScheduleOnTick(Ticker, std::move(Completion));
        });
    if (!bPosted)
    {
        // No signalling thread is left to close it on: close it here rather than leak it.
        Held->Reset();
        ScheduleOnTick(SessionTicker, std::move(Completion));
    }
}
} // namespace LibRtc
