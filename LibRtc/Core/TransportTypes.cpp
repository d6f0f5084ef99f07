/// \file The transport's frame making.
#include "LibRtc/Core/TransportTypes.h"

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
