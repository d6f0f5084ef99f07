/// \file The data and video channel managers: sending the local user's data and video frames (to both channels
/// while a migration keeps the previous one), the local user's video mute, and a participant's preferred quality.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Core/VideoBuffer.h"

namespace LibRtc
{
class FConferencePool;

class FDataChannelManager
{
public:
    FDataChannelManager(TSharedPointer<FConferencePool> InPool, TSharedPointer<IChannelService> InChannelService,
                        TSharedPointer<IConnectionService> InConnectionService,
                        TSharedPointer<IClientEventSink> InClientEvents,
                        TSharedPointer<TChannelLinkRegistry<DataContentType>> InLinks);
    virtual ~FDataChannelManager() = default;

    // Any thread. OutTaken is the own channel's bytes taken, 0 unless its send succeeded.
    virtual EResultCode PushData(const FConferenceContext& Context, FDataChunkView Chunk, bool bAllowPartial,
                                 uint64& OutTaken);

private:
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IChannelService> ChannelService;
    TSharedPointer<IConnectionService> ConnectionService;
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<TChannelLinkRegistry<DataContentType>> Links;
};

class FVideoChannelManager
{
public:
    FVideoChannelManager(TSharedPointer<FConferencePool> InPool, TSharedPointer<IChannelService> InChannelService,
                         TSharedPointer<TChannelLinkRegistry<VideoContentType>> InLinks,
                         TSharedPointer<FVideoFrameFactory> InFrames);
    virtual ~FVideoChannelManager() = default;

    virtual void ChangeVideoMuteState(FResultCompletion Completion, const FConferenceContext& Context, bool bMute);
    virtual void UpdatePreferredQuality(FResultCompletion Completion, const FConferenceContext& Context,
                                        const FWideString& ParticipantId, int32 Width, int32 Height, int32 Framerate);
    // Consumes the buffer on every path: its release step runs exactly once.
    virtual EResultCode PushVideo(const FConferenceContext& Context, VideoBuffer Buffer);

private:
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IChannelService> ChannelService;
    TSharedPointer<TChannelLinkRegistry<VideoContentType>> Links;
    TSharedPointer<FVideoFrameFactory> Frames;
};
} // namespace LibRtc
