/// \file The transport's types the core passes along: video frames and their making, and the handles of the video
/// channel and the media server's control connection, which stay empty because the conference transport carries no
/// video; the statistics report's name in the core.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/Core/RtcpTaskDispatcher.h"
#include "LibRtc/Core/StatisticsCollection.h"
#include "LibRtc/Core/VideoBuffer.h"

#include <atomic>

namespace LibRtc
{
class FAudioChannel;
class FConferenceDataChannel;
class FIncomingVideoChannel;
class FVideoChannel;
class IClientEventSink;
class FConferencePool;
template <typename Content> class TChannelLinkRegistry;
struct AudioContentType;

class FRtcpVideoChannel
{
};

// A transport video frame: it owns the frame record, whose release step runs when the frame goes.
class FVideoFrame
{
public:
    FVideoFrame() = default;
    explicit FVideoFrame(FVideoFrameRecord InRecord) : Record(std::move(InRecord)) {}
    ~FVideoFrame()
    {
        if (Record.Release.IsBound())
            Record.Release();
    }
    FVideoFrame(const FVideoFrame&) = delete;
    FVideoFrame& operator=(const FVideoFrame&) = delete;

    FVideoFrameRecord Record;
};

class FRtcpConnection;

// The media server's control connection.
class FSignalingConnection
{
};

// A conference's statistics: the report the statistics service delivers.
using FConferenceStats = IRtcpStatsReport;

using FConferenceStatsCompletion = TCallable<void(const FConferenceContext&, const TSharedPointer<FConferenceStats>&)>;

// The RTCP client's frame making: the buffer's release step moves into the frame.
class FVideoFrameFactory
{
public:
    virtual ~FVideoFrameFactory() = default;
    virtual TSharedPointer<FVideoFrame> CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer);

    int32 FramesMade = 0;
    int32 LastFrameKind = -1;
};

} // namespace LibRtc
