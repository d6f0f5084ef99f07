/// \file The media-service client's audio and video sides.
#include "LibRtc/MediaService/ParticipantStreamSides.h"

#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"

namespace LibRtc
{
void FParticipantStreamSide::OnParticipantJoined(FConferenceRef Conference, FParticipantRef Participant)
{
    const TSharedPointer<FRtcpConnectionWrapper>& Wrapper = Conference->RtcpConnectionWrapper;
    if (!Wrapper || !Wrapper->GetStreamPool())
        return;
    const FRtcpStreamPool& Pool = *Wrapper->GetStreamPool();
    if (bVideo)
    {
        if (Pool.VideoPoolWrapper)
            Pool.VideoPoolWrapper->CheckStreamPresented(Participant->Id);
    }
    else if (Pool.AudioPoolWrapper)
    {
        Pool.AudioPoolWrapper->CheckStreamPresented(Participant->Id);
    }
}

FMediaServiceClientWithSides::FMediaServiceClientWithSides(TSharedPointer<FTickService> InTickService,
                                                           TSharedPointer<FWebSocketFactory> InWebSocketFactory,
                                                           TSharedPointer<FRtcpClient> InRtcpClient)
    : FMediaServiceClient(std::move(InTickService), std::move(InWebSocketFactory), std::move(InRtcpClient)),
      AudioSide(MakeShared<FParticipantStreamSide>(false)), VideoSide(MakeShared<FParticipantStreamSide>(true))
{
    AudioObserver = AudioSide;
    VideoObserver = VideoSide;
}
} // namespace LibRtc
