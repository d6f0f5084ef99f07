/// \file The least audio and video sides of the media-service client: on a participant's join they ask the
/// conference's stream pool whether the participant's stream is already on the connection, so a participant who was
/// there before the local user joined gets its stream marked (and its audio opened) too. The RTC audio and video
/// sides replace them behind IParticipantStreamObserver.
#pragma once

#include "LibRtc/MediaService/MediaServiceClient.h"

namespace LibRtc
{
class FStreamPresenceObserverStandIn final : public IParticipantStreamObserver
{
public:
    explicit FStreamPresenceObserverStandIn(bool bInVideo) : bVideo(bInVideo) {}
    void OnParticipantJoined(FConferenceRef Conference, FParticipantRef Participant) override;
    void OnParticipantLeft(FConferenceRef, FParticipantRef) override {}

private:
    bool bVideo;
};

// The client as the service graph makes it: it owns the two sides it observes through.
class FMediaServiceClientWithSides final : public FMediaServiceClient
{
public:
    FMediaServiceClientWithSides(TSharedPointer<FTickService> InTickService,
                                 TSharedPointer<FWebSocketFactory> InWebSocketFactory,
                                 TSharedPointer<FRtcpClient> InRtcpClient);

private:
    TSharedPointer<IParticipantStreamObserver> AudioSide;
    TSharedPointer<IParticipantStreamObserver> VideoSide;
};
} // namespace LibRtc
