/// \file The stand-ins' answers and records.
#include "LibRtc/Core/TransportStandIn.h"

namespace LibRtc
{
TSharedPointer<FVideoFrame> FVideoFrameFactory::CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer)
{
    ++FramesMade;
    LastFrameKind = FrameKind;
    VideoBuffer Taken = std::move(Buffer);
    return MakeShared<FVideoFrame>(ConvertVideoBuffer(Taken));
}

} // namespace LibRtc
