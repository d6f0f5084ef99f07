/// \file Channel objects, the participant connection record and the free operations every channel manager rests
/// on: making channels, ensuring a participant's connection, and the push and pop primitives of the frame paths.
#pragma once

#include "Core/Containers/AtomicSharedPointer.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <variant>

namespace LibRtc
{
// Base of all channel objects. bActive is the push state of the own audio channel.
class FChannel
{
public:
    virtual ~FChannel() = default;
    virtual int32 Activate() { return bActive.exchange(1); }
    virtual int32 Deactivate() { return bActive.exchange(0); }
    virtual bool IsActive() const { return bActive.load() != 0; }

    TSharedPointer<FChannelLinkToken> LinkToken;

private:
    std::atomic<int32> bActive{0};
};

class FAudioChannel : public FChannel
{
public:
    explicit FAudioChannel(bool bInitiallyMuted) : bMuted(bInitiallyMuted ? 1 : 0) {}
    ~FAudioChannel() override;

    std::atomic<int32> bMuted;
    std::atomic<int32> bRemoteMuted{0};
    // Replaced on the game thread at a publish, a subscription and a recovery while the frame paths push and pop.
    TAtomicSharedPointer<FRtcpAudioChannelBase> RtcpChannel;
    TOptionalValue<int32> MuteReason;
};

class FVideoChannel : public FChannel
{
public:
    explicit FVideoChannel(bool bInitiallyMuted) : bMuted(bInitiallyMuted ? 1 : 0) {}
    ~FVideoChannel() override;

    std::atomic<int32> bMuted;
    std::atomic<int32> bRemoteMuted{0};
    // Replaced on the game thread while the game's video thread sends.
    TAtomicSharedPointer<FRtcpVideoChannel> RtcpChannel;
};

class FIncomingVideoChannel : public FVideoChannel
{
public:
    using FVideoChannel::FVideoChannel;
    ~FIncomingVideoChannel() override { PreferredQuality.Reset(); }

    TOptionalValue<FVideoQuality> PreferredQuality;
};

class FConferenceDataChannel : public FChannel
{
public:
    ~FConferenceDataChannel() override;

    // Replaced on the game thread while any thread sends data.
    TAtomicSharedPointer<FRtcpDataChannelBase> RtcpChannel;
};

// A participant's channels; the own participant's are the local user's outgoing channels.
class FParticipantConnection
{
public:
    TSharedPointer<FVideoChannel> VideoChannel;
    TSharedPointer<FConferenceDataChannel> DataChannel;
    TSharedPointer<FAudioChannel> AudioChannel;
};

// Either the connection record or the refusal, never both.
using FConnectionOrCode = std::variant<TSharedPointer<FParticipantConnection>, EResultCode>;
// Either the bytes taken or the failure.
using FBytesOrCode = std::variant<uint64, EResultCode>;

namespace ChannelManagerImpl
{
// The slot of a content type in a connection record.
template <typename Content> auto& SlotOf(FParticipantConnection& Connection)
{
    if constexpr (std::is_same_v<Content, AudioContentType>)
        return Connection.AudioChannel;
    else if constexpr (std::is_same_v<Content, VideoContentType>)
        return Connection.VideoChannel;
    else
        return Connection.DataChannel;
}

// The own channel in the slot for a queued task's work; otherwise the refusal (not connected, no record, no
// channel) is logged under the task's scope and given to the completion, and the result is null.
template <typename ChannelType>
TSharedPointer<ChannelType>
OwnChannelForTask(const FConference& Conference, TSharedPointer<ChannelType> FParticipantConnection::*Slot,
                  const char16_t* Scope, const char16_t* NoChannelMessage, FResultCompletion& Completion);

TSharedPointer<FAudioChannel> CreateOutgoingAudioChannel(bool bInitiallyMuted);
TSharedPointer<FAudioChannel> CreateIncomingAudioChannel(bool bInitiallyMuted);
TSharedPointer<FVideoChannel> CreateOutgoingVideoChannel(bool bInitiallyMuted);
TSharedPointer<FIncomingVideoChannel> CreateIncomingVideoChannel(bool bInitiallyMuted);
TSharedPointer<FConferenceDataChannel> CreateOutgoingDataChannel();
TSharedPointer<FConferenceDataChannel> CreateIncomingDataChannel();

// Game thread. The refusals come before anything is made.
template <typename Content> FConnectionOrCode EnsureOutgoingConnection(FConference& Conference, bool bInitiallyMuted);
template <typename Content> FConnectionOrCode EnsureOutgoingConnection(FConference& Conference);
template <typename Content> FConnectionOrCode EnsureIncomingConnection(FParticipant& Participant);
template <typename Content>
FConnectionOrCode EnsureIncomingConnection(const FConference& Conference, FParticipant& Participant);

template <> FConnectionOrCode EnsureOutgoingConnection<AudioContentType>(FConference& Conference, bool bInitiallyMuted);
template <> FConnectionOrCode EnsureOutgoingConnection<VideoContentType>(FConference& Conference, bool bInitiallyMuted);
template <> FConnectionOrCode EnsureOutgoingConnection<DataContentType>(FConference& Conference);
template <> FConnectionOrCode EnsureIncomingConnection<AudioContentType>(FParticipant& Participant);
template <>
FConnectionOrCode EnsureIncomingConnection<VideoContentType>(const FConference& Conference, FParticipant& Participant);
template <>
FConnectionOrCode EnsureIncomingConnection<DataContentType>(const FConference& Conference, FParticipant& Participant);

// Any thread; no lock, no allocation and no text on success; lines only with bLogErrors.
EResultCode PushAudioFrame(const TSharedPointer<FAudioChannel>& Channel, const FAudioFrame& Frame, bool bLogErrors);
EResultCode PopAudioFrame(const TSharedPointer<FAudioChannel>& Channel, FSampleView Samples, FAudioFormat Format,
                          int32& OutCount, bool bLogErrors);
EResultCode PushVideoFrame(IChannelService& ChannelService, TSharedPointer<FVideoChannel>&& Channel,
                           const TSharedPointer<FVideoFrame>& Frame, bool bLogErrors);
// A negative size, or a null pointer with a positive size, is refused with InvalidParameters.
FBytesOrCode PushDataChunk(IChannelService& ChannelService, TSharedPointer<FConferenceDataChannel>&& Channel,
                           FDataChunkView Chunk, const FDataSendOptions& Options, bool bLogErrors);
} // namespace ChannelManagerImpl
} // namespace LibRtc
