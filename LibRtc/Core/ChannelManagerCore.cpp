/// \file Channel objects and the channel-manager core operations.
#include "LibRtc/Core/ChannelManagerCore.h"

#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
FAudioChannel::~FAudioChannel()
{
    MuteReason.Reset();
    RtcpChannel.Reset();
    LinkToken.Reset();
}

FVideoChannel::~FVideoChannel()
{
    RtcpChannel.Reset();
    LinkToken.Reset();
}

FConferenceDataChannel::~FConferenceDataChannel()
{
    RtcpChannel.Reset();
    LinkToken.Reset();
}

namespace ChannelManagerImpl
{
namespace
{
template <typename T> TSharedPointer<T> MakeChannel(const char16_t* Scope, const char16_t* Message, bool bMuted)
{
    TSharedPointer<T> Channel = MakeShared<T>(bMuted);
    FLogger::LogVerbose(ELogCategory::Core, Message, Scope);
    return Channel;
}

constexpr const char16_t* EnsureOutgoingScope = u"LibRtc::ChannelManagerImpl::EnsureOutgoingConnection";
constexpr const char16_t* EnsureIncomingScope = u"LibRtc::ChannelManagerImpl::EnsureIncomingConnection";

template <typename Content> bool IsOffered(const FConference& Conference)
{
    if constexpr (std::is_same_v<Content, VideoContentType>)
        return Conference.Options.bVideoEnabled;
    else if constexpr (std::is_same_v<Content, DataContentType>)
        return Conference.Options.bDataEnabled;
    else
        return true;
}

template <typename Content> const char16_t* NotSupportedMessage()
{
    return std::is_same_v<Content, VideoContentType> ? u"{0}. VideoChannel is not supported."
                                                     : u"{0}. DataChannel is not supported.";
}

template <typename Content> const char16_t* AlreadyOpenMessage()
{
    if constexpr (std::is_same_v<Content, AudioContentType>)
        return u"{0}. OutgoingAudioChannel is already open for publishing.";
    else if constexpr (std::is_same_v<Content, VideoContentType>)
        return u"{0}. OutgoingVideoChannel is already open for publishing.";
    else
        return u"{0}. OutgoingDataChannel is already open for publishing.";
}

template <typename Content, typename ChannelPointer>
TSharedPointer<FParticipantConnection> PutIntoConnection(FParticipant& Participant, ChannelPointer&& Channel)
{
    if (!Participant.Connection)
        Participant.Connection = MakeShared<FParticipantConnection>();
    SlotOf<Content>(*Participant.Connection) = std::forward<ChannelPointer>(Channel);
    return Participant.Connection;
}

template <typename Content> FConnectionOrCode EnsureOutgoing(FConference& Conference, bool bMuted)
{
    if (!IsOffered<Content>(Conference))
    {
        FLogger::LogError(ELogCategory::Core, NotSupportedMessage<Content>(), EnsureOutgoingScope);
        return EResultCode::Unsupported;
    }
    FParticipant& Own = *Conference.OwnParticipant;
    if (Own.Connection && SlotOf<Content>(*Own.Connection))
    {
        FLogger::LogError(ELogCategory::Core, AlreadyOpenMessage<Content>(), EnsureOutgoingScope);
        return EResultCode::ChannelAlreadyApplied;
    }
    if constexpr (std::is_same_v<Content, AudioContentType>)
        return PutIntoConnection<Content>(Own, CreateOutgoingAudioChannel(bMuted));
    else if constexpr (std::is_same_v<Content, VideoContentType>)
        return PutIntoConnection<Content>(Own, CreateOutgoingVideoChannel(bMuted));
    else
        return PutIntoConnection<Content>(Own, CreateOutgoingDataChannel());
}
} // namespace

template <typename ChannelType>
TSharedPointer<ChannelType>
OwnChannelForTask(const FConference& Conference, TSharedPointer<ChannelType> FParticipantConnection::*Slot,
                  const char16_t* Scope, const char16_t* NoChannelMessage, FResultCompletion& Completion)
{
    const TSharedPointer<FParticipantConnection>& Own = Conference.OwnParticipant->Connection;
    if (Conference.Status != EConferenceStatus::Involved)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Connection to the conference is broken.", Scope);
        Completion(EResultCode::NotConnected);
    }
    else if (!Own)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. The outgoing connection does not exist.", Scope);
        Completion(EResultCode::UnknownChannel);
    }
    else if (!((*Own).*Slot))
    {
        FLogger::LogError(ELogCategory::Core, NoChannelMessage, Scope);
        Completion(EResultCode::UnknownChannel);
    }
    else
    {
        return (*Own).*Slot;
    }
    return nullptr;
}

template TSharedPointer<FAudioChannel> OwnChannelForTask(const FConference&,
                                                         TSharedPointer<FAudioChannel> FParticipantConnection::*,
                                                         const char16_t*, const char16_t*, FResultCompletion&);
template TSharedPointer<FVideoChannel> OwnChannelForTask(const FConference&,
                                                         TSharedPointer<FVideoChannel> FParticipantConnection::*,
                                                         const char16_t*, const char16_t*, FResultCompletion&);

TSharedPointer<FAudioChannel> CreateOutgoingAudioChannel(bool bInitiallyMuted)
{
    return MakeChannel<FAudioChannel>(u"LibRtc::ChannelManagerImpl::CreateOutgoingAudioChannel",
                                      u"{0}. The outgoing audio channel has been initialized", bInitiallyMuted);
}

TSharedPointer<FAudioChannel> CreateIncomingAudioChannel(bool bInitiallyMuted)
{
    return MakeChannel<FAudioChannel>(u"LibRtc::ChannelManagerImpl::CreateIncomingAudioChannel",
                                      u"{0}. The incoming audio channel has been initialized", bInitiallyMuted);
}

TSharedPointer<FVideoChannel> CreateOutgoingVideoChannel(bool bInitiallyMuted)
{
    return MakeChannel<FVideoChannel>(u"LibRtc::ChannelManagerImpl::CreateOutgoingVideoChannel",
                                      u"{0}. The outgoing video channel has been initialized", bInitiallyMuted);
}

TSharedPointer<FIncomingVideoChannel> CreateIncomingVideoChannel(bool bInitiallyMuted)
{
    return MakeChannel<FIncomingVideoChannel>(u"LibRtc::ChannelManagerImpl::CreateIncomingVideoChannel",
                                              u"{0}. The incoming video channel has been initialized", bInitiallyMuted);
}

TSharedPointer<FConferenceDataChannel> CreateOutgoingDataChannel()
{
    TSharedPointer<FConferenceDataChannel> Channel = MakeShared<FConferenceDataChannel>();
    FLogger::LogVerbose(ELogCategory::Core, u"{0}. The outgoing data channel has been initialized",
                        u"LibRtc::ChannelManagerImpl::CreateOutgoingDataChannel");
    return Channel;
}

TSharedPointer<FConferenceDataChannel> CreateIncomingDataChannel()
{
    TSharedPointer<FConferenceDataChannel> Channel = MakeShared<FConferenceDataChannel>();
    FLogger::LogVerbose(ELogCategory::Core, u"{0}. The incoming data channel has been initialized",
                        u"LibRtc::ChannelManagerImpl::CreateIncomingDataChannel");
    return Channel;
}

template <> FConnectionOrCode EnsureOutgoingConnection<AudioContentType>(FConference& Conference, bool bInitiallyMuted)
{
    return EnsureOutgoing<AudioContentType>(Conference, bInitiallyMuted);
}

template <> FConnectionOrCode EnsureOutgoingConnection<VideoContentType>(FConference& Conference, bool bInitiallyMuted)
{
    return EnsureOutgoing<VideoContentType>(Conference, bInitiallyMuted);
}

template <> FConnectionOrCode EnsureOutgoingConnection<DataContentType>(FConference& Conference)
{
    return EnsureOutgoing<DataContentType>(Conference, false);
}

template <> FConnectionOrCode EnsureIncomingConnection<AudioContentType>(FParticipant& Participant)
{
    return PutIntoConnection<AudioContentType>(Participant, CreateIncomingAudioChannel(Participant.bAudioMuted));
}

template <>
FConnectionOrCode EnsureIncomingConnection<VideoContentType>(const FConference& Conference, FParticipant& Participant)
{
    if (!IsOffered<VideoContentType>(Conference))
    {
        FLogger::LogError(ELogCategory::Core, NotSupportedMessage<VideoContentType>(), EnsureIncomingScope);
        return EResultCode::Unsupported;
    }
    return PutIntoConnection<VideoContentType>(Participant, CreateIncomingVideoChannel(Participant.bVideoMuted));
}

template <>
FConnectionOrCode EnsureIncomingConnection<DataContentType>(const FConference& Conference, FParticipant& Participant)
{
    if (!IsOffered<DataContentType>(Conference))
    {
        FLogger::LogError(ELogCategory::Core, NotSupportedMessage<DataContentType>(), EnsureIncomingScope);
        return EResultCode::Unsupported;
    }
    return PutIntoConnection<DataContentType>(Participant, CreateIncomingDataChannel());
}

EResultCode PushAudioFrame(const TSharedPointer<FAudioChannel>& Channel, const FAudioFrame& Frame, bool bLogErrors)
{
    constexpr const char16_t* Scope = u"LibRtc::ChannelManagerImpl::PushAudioFrame";
    if (!Channel)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Audio, u"{0}. No audio channel on push callback. Frame ignored", Scope);
        return EResultCode::UnknownChannel;
    }
    const TSharedPointer<FRtcpAudioChannelBase> Rtcp = Channel->RtcpChannel.Load();
    if (!Rtcp)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Audio, u"{0}. No RTCP audio channel on push callback. Frame ignored",
                              Scope);
        return EResultCode::BrokenStreaming;
    }
    if (Channel->bMuted.load() != 0 || Channel->bRemoteMuted.load() != 0)
        return EResultCode::AudioMuted;
    if (Rtcp->PushFrame(Frame))
        return EResultCode::Success;
    if (bLogErrors)
        FLogger::LogError(ELogCategory::Audio, u"{0}. Pushing the audio frame failed", Scope);
    return EResultCode::BrokenStreaming;
}

EResultCode PopAudioFrame(const TSharedPointer<FAudioChannel>& Channel, FSampleView Samples, FAudioFormat Format,
                          int32& OutCount, bool bLogErrors)
{
    constexpr const char16_t* Scope = u"LibRtc::ChannelManagerImpl::PopAudioFrame";
    if (!Channel)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Audio, u"{0}. No audio channel on pop callback. Frame ignored", Scope);
        return EResultCode::UnknownChannel;
    }
    const TSharedPointer<FRtcpAudioChannelBase> Rtcp = Channel->RtcpChannel.Load();
    if (!Rtcp)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Audio, u"{0}. No RTCP audio channel on pop callback. Frame ignored", Scope);
        return EResultCode::BrokenStreaming;
    }
    if (const TOptionalValue<int32> Count = Rtcp->PopFrame(Samples, Format))
    {
        // The transport counts samples per channel, as its device module does; callers count int16 values.
        OutCount = *Count * (Format.Channels > 0 ? Format.Channels : 1);
        return EResultCode::Success;
    }
    if (bLogErrors)
        FLogger::LogVeryVerbose(ELogCategory::Audio, u"Channel is not enabled for popping audio.");
    return EResultCode::BrokenStreaming;
}

EResultCode PushVideoFrame(IChannelService& ChannelService, TSharedPointer<FVideoChannel>&& Channel,
                           const TSharedPointer<FVideoFrame>& Frame, bool bLogErrors)
{
    constexpr const char16_t* Scope = u"LibRtc::ChannelManagerImpl::PushVideoFrame";
    TSharedPointer<FVideoChannel> Taken = std::move(Channel);
    if (!Taken)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Video, u"{0}. No video channel on push callback. Frame ignored", Scope);
        return EResultCode::UnknownChannel;
    }
    if (!Taken->RtcpChannel.IsSet())
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Video, u"{0}. No RTCP video channel on push callback. Frame ignored",
                              Scope);
        return EResultCode::BrokenStreaming;
    }
    if (Taken->bMuted.load() != 0 || Taken->bRemoteMuted.load() != 0)
        return EResultCode::VideoMuted;
    if (ChannelService.SendVideoFrame(std::move(Taken), Frame))
        return EResultCode::Success;
    if (bLogErrors)
        FLogger::LogError(ELogCategory::Video, u"{0}. Pushing the video frame failed", Scope);
    return EResultCode::BrokenStreaming;
}

FBytesOrCode PushDataChunk(IChannelService& ChannelService, TSharedPointer<FConferenceDataChannel>&& Channel,
                           FDataChunkView Chunk, const FDataSendOptions& Options, bool bLogErrors)
{
    constexpr const char16_t* Scope = u"LibRtc::ChannelManagerImpl::PushDataChunk";
    TSharedPointer<FConferenceDataChannel> Taken = std::move(Channel);
    if (!Taken)
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Core, u"{0}. No data channel on push callback. Chunk ignored", Scope);
        return EResultCode::UnknownChannel;
    }
    if (!Taken->RtcpChannel.IsSet())
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Core, u"{0}. No RTCP data channel on push callback. Chunk ignored", Scope);
        return EResultCode::BrokenStreaming;
    }
    // The game's size reaches no length arithmetic unchecked.
    if (Chunk.Size < 0 || (Chunk.Bytes == nullptr && Chunk.Size > 0))
    {
        if (bLogErrors)
            FLogger::LogError(ELogCategory::Core, u"{0}. The data chunk is invalid (size {1}). Chunk ignored", Scope,
                              Chunk.Size);
        return EResultCode::InvalidParameters;
    }
    uint64 BytesTaken = 0;
    const int32 Result = ChannelService.SendDataChunk(std::move(Taken), Chunk, Options, BytesTaken);
    if (Result == 0)
        return BytesTaken;
    if (bLogErrors)
        FLogger::LogError(ELogCategory::Core, u"{0}. Pushing the data chunk failed. Reason: {{1} : \"{2}\"}", Scope,
                          Result, GetResultInfo(Result).Description);
    return static_cast<EResultCode>(Result);
}
} // namespace ChannelManagerImpl
} // namespace LibRtc
