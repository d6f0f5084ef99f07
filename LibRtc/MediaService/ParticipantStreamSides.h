/// \file The audio and the video side of the media-service client, and the client as the service graph makes it
/// with the two.
#pragma once

#include "LibRtc/MediaService/MediaServiceClient.h"

namespace LibRtc
{
// One side per stream kind, told of each participant that joins: it asks the conference's stream pool whether the
// participant's stream is already on the connection, so that a stream the connection reported before its
// participant was known is marked presented then (for audio: the participant's audio opens). A departure needs
// nothing of a side: the pool's removed stream and the client's participant-left callbacks carry it. Game thread
// (the session tick), like the client.
class FParticipantStreamSide final : public IParticipantStreamObserver
{
public:
    explicit FParticipantStreamSide(bool bInVideo) : bVideo(bInVideo) {}
    void OnParticipantJoined(FConferenceRef Conference, FParticipantRef Participant) override;
    void OnParticipantLeft(FConferenceRef, FParticipantRef) override {}

private:
    bool bVideo;
};

// The client owns its two sides; it holds them only weakly as observers.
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
