/// \file The conference client's process-wide services: one getter per service, each building its service on first
/// use from the services it needs (through their getters), and the teardown that releases them at SDK shutdown.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Logging.h"

#include <cstdint>

namespace LibRtc
{
class FPlatform;
class FConnectionManager;
class FConferenceManager;
class FClientEventSink;
class FNotificationBridge;
class FTickService;
class FMigrationManager;
class FConnectionEventSink;
class FAudioChannelManager;
class FDataChannelManager;
class FVideoChannelManager;
class FConnectionService;
class FConferenceService;
class FConferenceTaskService;
class FChannelService;
class FStatisticsService;
class FMediaServiceClient;
class FRtcpClient;
class FWebSocketFactory;
class FConferencePool;
template <typename Content> class TChannelLinkRegistry;
template <typename Content> class IOwnChannelManager;
template <typename Content> class IParticipantChannelManager;

// The video-frame operations of the RTC video exports; none is supported, each returns 1000 (RtcpFailure).
class FVideoFrameService
{
public:
    virtual ~FVideoFrameService() = default;
    virtual int32 CreateOutgoingVideoFrameFormat(const void* Options, void* OutFormat);
    virtual int32 SetAdaptVideoFrameCallback(void* ClientData, void* Callback);
    virtual int32 SetVideoAllocationCallback(void* ClientData, void* Callback);
};

// Every getter: any thread once built; the first call builds the service and its dependencies on the calling thread.
// Each returns a new reference to the one instance, or an empty pointer after DestroyServices. GetLogService is
// declared with the logger.
TSharedPointer<FPlatform> GetPlatform();
TSharedPointer<FConnectionManager> GetConnectionManager();
TSharedPointer<FConferenceManager> GetConferenceManager();
TSharedPointer<FClientEventSink> GetClientEventSink();
TSharedPointer<FNotificationBridge> GetNotificationBridge();
TSharedPointer<FTickService> GetTickService();
TSharedPointer<FMigrationManager> GetMigrationManager();
TSharedPointer<FConnectionEventSink> GetConnectionEventSink();
TSharedPointer<FAudioChannelManager> GetAudioChannelManager();
TSharedPointer<FDataChannelManager> GetDataChannelManager();
TSharedPointer<FVideoChannelManager> GetVideoChannelManager();
TSharedPointer<FConnectionService> GetConnectionService();
TSharedPointer<FConferenceService> GetConferenceService();
TSharedPointer<FConferenceTaskService> GetConferenceTaskService();
TSharedPointer<FChannelService> GetChannelService();
TSharedPointer<FStatisticsService> GetStatisticsService();
TSharedPointer<FMediaServiceClient> GetMediaServiceClient();
TSharedPointer<FRtcpClient> GetRtcpClient();
TSharedPointer<FWebSocketFactory> GetWebSocketFactory();
TSharedPointer<FConferencePool> GetConferencePool();
TSharedPointer<FVideoFrameService> GetVideoFrameService();
// Content: AudioContentType, DataContentType or VideoContentType. The two channel-manager faces are one object with
// one reference count.
template <typename Content> TSharedPointer<TChannelLinkRegistry<Content>> GetChannelLinkRegistry();
template <typename Content> TSharedPointer<IOwnChannelManager<Content>> GetChannelManager();
template <typename Content> TSharedPointer<IParticipantChannelManager<Content>> GetParticipantChannelManager();

// The composition root: builds every service but the video-frame service, then the platform. Only GetPlatform's
// construction calls it.
TSharedPointer<FPlatform> CreatePlatform();

// Releases every service slot in a fixed order, the platform first; a slot never built stays empty for good. Once
// per process, at SDK shutdown, with no platform alive and no other thread using a service.
void DestroyServices();
bool AreServicesDestroyed();

// Tests: the services built so far, in the order they were built (indexes of EServiceSlot).
enum class EServiceSlot : uint8
{
    Platform,
    ConnectionManager,
    ConferenceManager,
    ClientEventSink,
    NotificationBridge,
    MigrationManager,
    TickService,
    AudioChannelManager,
    AudioLinkRegistry,
    AudioChannelPublisher,
    DataChannelManager,
    DataLinkRegistry,
    DataChannelPublisher,
    VideoChannelManager,
    VideoLinkRegistry,
    VideoChannelPublisher,
    ConferencePool,
    WebSocketFactory,
    ConnectionService,
    ConferenceService,
    ConferenceTaskService,
    ChannelService,
    StatisticsService,
    RtcpClient,
    ConnectionEventSink,
    LogService,
    MediaServiceClient,
    VideoFrameService,
    Count,
};
#if TAV_TEST_SEAMS
int32 GetBuiltServicesForTesting(EServiceSlot (&OutOrder)[int32(EServiceSlot::Count)]);
#endif
} // namespace LibRtc
