/// \file The stream pool wrappers between a conference's peer connection and its participants: they hear remote
/// streams come and go, keep the participants' stream states, and make the incoming channels that subscriptions
/// receive through. With reserved audio streams, one incoming channel per reserved stream sits in a pool, and each
/// participant's channel is a proxy: frames are routed to it by the current stream mapping.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/StreamIdTranslator.h"

#include <mutex>

namespace LibRtc
{
using FStreamPoolParticipantHandler =
    TCallable<void(const TSharedPointer<FConference>&, const TSharedPointer<FParticipant>&)>;

// Game thread, except where a member says otherwise.
class FRtcpStreamPoolWrapper
{
public:
    virtual ~FRtcpStreamPoolWrapper() = default;
    virtual void SetConnection(const TWeakPointer<FRtcpConnection>& InConnection) { Connection = InConnection; }
    virtual void OnAddStream(const FWideString& StreamId) = 0;
    virtual void OnRemoveStream(const FWideString& StreamId) = 0;
    virtual void CheckStreamPresented(const FWideString& ParticipantId) = 0;

protected:
    FRtcpStreamPoolWrapper(TSharedPointer<FRtcpTaskDispatcher> InDispatcher,
                           TSharedPointer<FStreamIdTranslator> InTranslator, TWeakPointer<FConference> InConference,
                           FStreamPoolParticipantHandler InPresented, FStreamPoolParticipantHandler InRemoved)
        : Dispatcher(std::move(InDispatcher)), Translator(std::move(InTranslator)), Conference(std::move(InConference)),
          OnPresented(std::move(InPresented)), OnRemoved(std::move(InRemoved))
    {
    }
    // The participant of the conference with this id, null when either is gone.
    TSharedPointer<FParticipant> FindParticipant(const TSharedPointer<FConference>& Pinned,
                                                 const FWideString& ParticipantId) const;
    // A remote stream's event: its participant id logged with the pattern, and the participant (with the pinned
    // conference) when the conference holds one.
    TSharedPointer<FParticipant> TakeStreamEvent(const char16_t* Pattern, bool bVideo, const FWideString& StreamId,
                                                 TSharedPointer<FConference>& OutConference) const;
    // Every participant's state of the kind from 1 to 0: the wrapper is going.
    void ClearPresentedStates(bool bVideo) const;
    // The presented handler, then audio stream state 1.
    void MarkAudioPresented(const TSharedPointer<FConference>& Pinned, const TSharedPointer<FParticipant>& Participant);

    TSharedPointer<FRtcpTaskDispatcher> Dispatcher;
    TSharedPointer<FStreamIdTranslator> Translator;
    TWeakPointer<FRtcpConnection> Connection;
    TWeakPointer<FConference> Conference;
    FStreamPoolParticipantHandler OnPresented;
    FStreamPoolParticipantHandler OnRemoved;
};

// The channel a participant's audio subscription receives through; empty when none was made.
using FAudioChannelCompletion = TCallable<void(const TSharedPointer<FRtcpAudioChannelBase>&)>;
using FVideoChannelCompletion = TCallable<void(const TSharedPointer<FRtcpVideoChannel>&)>;

class FRtcpAudioStreamPoolWrapper : public FRtcpStreamPoolWrapper
{
public:
    // The frame callable gets the participant's own (unmixed) frames.
    virtual void CreateChannel(const FWideString& ParticipantId, FRemoteFrameCallable OnFrame,
                               FAudioChannelCompletion Completion) = 0;

protected:
    using FRtcpStreamPoolWrapper::FRtcpStreamPoolWrapper;
};

class FAudioStreamPoolWrapper final : public FRtcpAudioStreamPoolWrapper, public TSharedSelf<FAudioStreamPoolWrapper>
{
public:
    FAudioStreamPoolWrapper(TSharedPointer<FRtcpTaskDispatcher> InDispatcher,
                            TSharedPointer<FStreamIdTranslator> InTranslator, TWeakPointer<FConference> InConference,
                            FStreamPoolParticipantHandler InPresented, FStreamPoolParticipantHandler InRemoved)
        : FRtcpAudioStreamPoolWrapper(std::move(InDispatcher), std::move(InTranslator), std::move(InConference),
                                      std::move(InPresented), std::move(InRemoved))
    {
    }
    ~FAudioStreamPoolWrapper() override { ClearPresentedStates(false); }

    void CreateChannel(const FWideString& ParticipantId, FRemoteFrameCallable OnFrame,
                       FAudioChannelCompletion Completion) override;
    void OnAddStream(const FWideString& StreamId) override;
    void OnRemoveStream(const FWideString& StreamId) override;
    void CheckStreamPresented(const FWideString& ParticipantId) override;
};

class FVideoStreamPoolWrapper final : public FRtcpStreamPoolWrapper, public TSharedSelf<FVideoStreamPoolWrapper>
{
public:
    FVideoStreamPoolWrapper(TSharedPointer<FRtcpTaskDispatcher> InDispatcher,
                            TSharedPointer<FStreamIdTranslator> InTranslator, TWeakPointer<FConference> InConference,
                            FStreamPoolParticipantHandler InPresented, FStreamPoolParticipantHandler InRemoved,
                            bool bInClearOnRemoval)
        : FRtcpStreamPoolWrapper(std::move(InDispatcher), std::move(InTranslator), std::move(InConference),
                                 std::move(InPresented), std::move(InRemoved)),
          bClearOnRemoval(bInClearOnRemoval)
    {
    }
    ~FVideoStreamPoolWrapper() override { ClearPresentedStates(true); }

    void CreateChannel(const FWideString& ParticipantId, TCallable<void(bool)> OnFrame,
                       FVideoChannelCompletion Completion);
    void OnAddStream(const FWideString& StreamId) override;
    void OnRemoveStream(const FWideString& StreamId) override;
    void CheckStreamPresented(const FWideString& ParticipantId) override;

private:
    bool bClearOnRemoval;
};

class FReservedAudioStreamPoolWrapper;

// A participant's audio channel with reserved streams: pops the first pooled channel's mix and hands on the frames
// routed to this participant. PopFrame comes on audio threads, DeliverRemoteFrame on the WebRTC thread.
class FReservedPoolAudioChannel final : public FRtcpAudioChannelBase
{
public:
    FReservedPoolAudioChannel(TWeakPointer<FReservedAudioStreamPoolWrapper> InPool, FRemoteFrameCallable InOnFrame)
        : Pool(std::move(InPool)), OnFrame(std::move(InOnFrame))
    {
    }
    // 0 samples while the pool is empty or gone.
    TOptionalValue<int32> PopFrame(FSampleView Buffer, FAudioFormat Format) override;
    void DeliverRemoteFrame(const FAudioFrame& Frame)
    {
        if (OnFrame)
            OnFrame(Frame);
    }

private:
    TWeakPointer<FReservedAudioStreamPoolWrapper> Pool;
    FRemoteFrameCallable OnFrame;
};

// Given a participant id, that participant's current audio channel, or null. Called on the WebRTC thread.
using FReservedParticipantChannel = TCallable<TSharedPointer<FReservedPoolAudioChannel>(const FWideString&)>;

class FReservedAudioStreamPoolWrapper final : public FRtcpAudioStreamPoolWrapper,
                                              public TSharedSelf<FReservedAudioStreamPoolWrapper>
{
public:
    FReservedAudioStreamPoolWrapper(TSharedPointer<FRtcpTaskDispatcher> InDispatcher,
                                    TSharedPointer<FStreamIdTranslator> InTranslator,
                                    FReservedParticipantChannel InParticipantChannel,
                                    TWeakPointer<FConference> InConference, FStreamPoolParticipantHandler InPresented,
                                    FStreamPoolParticipantHandler InRemoved)
        : FRtcpAudioStreamPoolWrapper(std::move(InDispatcher), std::move(InTranslator), std::move(InConference),
                                      std::move(InPresented), std::move(InRemoved)),
          ParticipantChannel(std::move(InParticipantChannel))
    {
    }
    ~FReservedAudioStreamPoolWrapper() override;

    // Makes no WebRTC channel: the participant gets a proxy on the pool.
    void CreateChannel(const FWideString& ParticipantId, FRemoteFrameCallable OnFrame,
                       FAudioChannelCompletion Completion) override;
    void OnAddStream(const FWideString& StreamId) override;
    void OnRemoveStream(const FWideString& StreamId) override;
    void CheckStreamPresented(const FWideString& ParticipantId) override;

    int32 GetPoolSize() const { return Pool.Num(); }
    // Any thread: the first pooled channel (storage order) as last published by the game thread.
    TSharedPointer<FIncomingRtcpAudioChannel> GetPlayoutChannel() const;

private:
    using FPool = THashMap<FWideString, TSharedPointer<FIncomingRtcpAudioChannel>>;

    // A frame heard on a reserved stream, to whoever is mapped to it now. WebRTC thread.
    void RouteFrame(const FWideString& StreamId, const FAudioFrame& Frame) const;
    void SetEveryAudioState(int32 State) const;
    // Readers on audio threads see the pool only through this one pointer, swapped whole after each change.
    void PublishPlayoutChannel();

    FReservedParticipantChannel ParticipantChannel;
    FPool Pool;
    mutable std::mutex PlayoutLock;
    TSharedPointer<FIncomingRtcpAudioChannel> PlayoutChannel;
};
} // namespace LibRtc
