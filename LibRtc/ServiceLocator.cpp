/// \file The service locator and composition root.
#include "LibRtc/ServiceLocator.h"

#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "LibRtc/Core/DataVideoChannelManagers.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/ControlWebSocket.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/ParticipantStreamSides.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "LibRtc/Services/ConferenceService.h"
#include "LibRtc/Services/ConferenceTaskService.h"
#include "LibRtc/Services/ConnectionService.h"
#include "LibRtc/Services/NotificationBridge.h"
#include "LibRtc/Services/StatisticsService.h"
#include "LibRtc/Transport/RtcpClient.h"

#include <atomic>
#include <new>
#include <type_traits>

namespace LibRtc
{
namespace
{
// Builds the conference client's services on demand, one shared instance each, and tears them down
// once. Each getter reads a slot held in a function-local static; the first call runs the slot's
// factory, which calls the getters of what it needs, so the graph grows depth first.
// CreatePlatform forces nearly all of it into being and hands the platform its share.
// DestroyServices sets a flag that stops further building, then releases the slots. The factories
// must stay free of cycles: a slot reached again while it is being built would re-enter its own
// static's initialisation, which is undefined behaviour.
constexpr int32 NumSlots = int32(EServiceSlot::Count);

// Goes from false to true once and is not reset, so the services cannot be built a second time in
// the same process.
std::atomic<bool> GServicesDestroyed{false};
// Counts finished factories. Teardown does not lower it, so the build order can still be read
// afterwards.
std::atomic<int32> GBuiltCount{0};
// Slot ids in order of completion, one byte each, so EServiceSlot values have to fit in a uint8. A
// service comes after those its factory asked for.
std::atomic<uint8> GBuiltOrder[NumSlots];

// One service's slot: built under its function-local static's guard, released only by DestroyServices. Trivially
// destructible, so no exit-time destructor tears a service down behind the library's back.
template <typename T> class TServiceSlot
{
public:
    // Runs while the enclosing function initialises its static, so concurrent first callers wait
    // and Make is called by one of them. Make usually enters other slots' initialisation from
    // here, each under its own guard.
    template <typename MakeType> TServiceSlot(EServiceSlot Id, MakeType&& Make)
    {
        // After the teardown a slot reached for the first time stays empty.
        if (GServicesDestroyed.load(std::memory_order_acquire))
            return;
        // Make finishes before Holder is assigned and before the count is raised. Dependencies
        // built inside Make have therefore taken their places already: if GetStatisticsService is
        // the first call of the process, the tick service is entry 0 and the statistics service
        // entry 1.
        Holder = ::new (static_cast<void*>(Storage)) TSharedPointer<T>(Make());
        const int32 At = GBuiltCount.fetch_add(1, std::memory_order_acq_rel);
        // Bounds the write to the array; a count beyond the number of slots is still counted but
        // not recorded.
        if (At < NumSlots)
            GBuiltOrder[At].store(uint8(Id), std::memory_order_release);
    }
    // Returns a pointer of the caller's own, so a service obtained before the teardown stays alive
    // until that caller lets go. The result is empty once the slot is released or if it was never
    // built, so callers that can run that late must test it.
    TSharedPointer<T> Get() const { return Holder ? *Holder : TSharedPointer<T>(); }
    void Release()
    {
        // A slot that stayed empty, or was released before, is skipped. Holder is a plain pointer
        // without a lock, so Release must not run at the same time as Get on another thread.
        if (TSharedPointer<T>* Held = Holder)
        {
            // Cleared before the pointer is destroyed: if the service's destructor calls its own
            // getter, it gets an empty pointer instead of one that is halfway through destruction.
            Holder = nullptr;
            Held->~TSharedPointer<T>();
        }
    }

private:
    // Raw bytes, so that the compiler runs no destructor for the shared pointer placed here.
    // Release has to call it by hand.
    alignas(TSharedPointer<T>) unsigned char Storage[sizeof(TSharedPointer<T>)];
    // Doubles as the built flag: null before the build, after Release and in a slot first reached
    // after the teardown.
    TSharedPointer<T>* Holder = nullptr;
};
// One instantiation stands for the rest, because the members are raw bytes and a plain pointer
// whatever T is. Adding a member with a destructor breaks this check.
static_assert(std::is_trivially_destructible_v<TServiceSlot<FPlatform>>);

// Each construction obtains its arguments last first, which fixes the graph's creation order.
TServiceSlot<FPlatform>& PlatformSlot()
{
    // CreatePlatform runs inside this static's initialisation, so nothing it builds may call
    // GetPlatform while being constructed.
    static TServiceSlot<FPlatform> Slot(EServiceSlot::Platform, [] { return CreatePlatform(); });
    return Slot;
}

TServiceSlot<FConnectionManager>& ConnectionManagerSlot()
{
    static TServiceSlot<FConnectionManager> Slot(EServiceSlot::ConnectionManager,
                                                 []
                                                 {
                                                     // Named locals are used because C++ leaves the
                                                     // evaluation order of function arguments open;
                                                     // getters written straight into the MakeShared call
                                                     // could build the graph in a different order on
                                                     // another compiler. On a first call this one line
                                                     // builds most of what follows, as the migration
                                                     // manager asks for the connection service, the event
                                                     // sinks and the pool too.
                                                     auto Migration = GetMigrationManager();
                                                     auto ConnectionEvents = GetConnectionEventSink();
                                                     auto Connection = GetConnectionService();
                                                     auto ClientEvents = GetClientEventSink();
                                                     auto Pool = GetConferencePool();
                                                     // The arguments run in the opposite direction to the
                                                     // locals above. When a dependency is added, it needs
                                                     // a place in both lists.
                                                     return MakeShared<FConnectionManager>(
                                                         Pool, ClientEvents, Connection, ConnectionEvents, Migration);
                                                 });
    return Slot;
}

TServiceSlot<FConferenceManager>& ConferenceManagerSlot()
{
    static TServiceSlot<FConferenceManager> Slot(EServiceSlot::ConferenceManager,
                                                 []
                                                 {
                                                     // The statistics service comes first and needs only
                                                     // the tick service. The conference service then
                                                     // brings in the channel service and the media client
                                                     // if they do not exist yet.
                                                     auto Statistics = GetStatisticsService();
                                                     auto Conferences = GetConferenceService();
                                                     auto Pool = GetConferencePool();
                                                     return MakeShared<FConferenceManager>(Pool, Conferences,
                                                                                           Statistics);
                                                 });
    return Slot;
}

TServiceSlot<FClientEventSink>& ClientEventSinkSlot()
{
    static TServiceSlot<FClientEventSink> Slot(EServiceSlot::ClientEventSink,
                                               [] { return MakeShared<FClientEventSink>(); });
    return Slot;
}

TServiceSlot<FNotificationBridge>& NotificationBridgeSlot()
{
    static TServiceSlot<FNotificationBridge> Slot(EServiceSlot::NotificationBridge,
                                                  []
                                                  {
                                                      // Asking for the connection service first also
                                                      // creates the media client and the connection event
                                                      // sink, so the next two lines usually just fetch
                                                      // them. The bridge is not a dependency of any other
                                                      // service here except the platform.
                                                      auto Connection = GetConnectionService();
                                                      auto Media = GetMediaServiceClient();
                                                      auto ConnectionEvents = GetConnectionEventSink();
                                                      auto Migration = GetMigrationManager();
                                                      auto ClientEvents = GetClientEventSink();
                                                      return MakeShared<FNotificationBridge>(
                                                          ClientEvents, Migration, ConnectionEvents, Media, Connection);
                                                  });
    return Slot;
}

TServiceSlot<FTickService>& TickServiceSlot()
{
    static TServiceSlot<FTickService> Slot(EServiceSlot::TickService, [] { return MakeShared<FTickService>(); });
    return Slot;
}

TServiceSlot<FMigrationManager>& MigrationManagerSlot()
{
    static TServiceSlot<FMigrationManager> Slot(EServiceSlot::MigrationManager,
                                                []
                                                {
                                                    // The conference service asks for the channel
                                                    // service, which asks for the tick service, so on a
                                                    // fresh process the tick service is the first object
                                                    // finished. The next lines then find the channel
                                                    // service, the tick service and the client event
                                                    // sink already made.
                                                    auto Conferences = GetConferenceService();
                                                    auto Channels = GetChannelService();
                                                    auto Ticks = GetTickService();
                                                    auto ClientEvents = GetClientEventSink();
                                                    auto ConnectionEvents = GetConnectionEventSink();
                                                    // The record takes its registries in its own field order.
                                                    FChannelLinkServices Links;
                                                    // These three statements decide when the registries
                                                    // are made. From a fresh process the audio registry
                                                    // already exists, made for the channel service, so
                                                    // video and then data are the new ones.
                                                    Links.VideoLinks = GetChannelLinkRegistry<VideoContentType>();
                                                    Links.DataLinks = GetChannelLinkRegistry<DataContentType>();
                                                    Links.AudioLinks = GetChannelLinkRegistry<AudioContentType>();
                                                    auto Pool = GetConferencePool();
                                                    // Asked for late, yet passed as the first argument.
                                                    // The connection service does not ask for the
                                                    // migration manager in its factory, which keeps this
                                                    // dependency one-way.
                                                    auto Connection = GetConnectionService();
                                                    return MakeShared<FMigrationManager>(Connection, Pool, Links,
                                                                                         ConnectionEvents, ClientEvents,
                                                                                         Ticks, Channels, Conferences);
                                                });
    return Slot;
}

TServiceSlot<FConnectionEventSink>& ConnectionEventSinkSlot()
{
    static TServiceSlot<FConnectionEventSink> Slot(EServiceSlot::ConnectionEventSink,
                                                   []
                                                   {
                                                       // The connection service depends on this sink, so
                                                       // the sink's factory must not ask for the connection
                                                       // service; that would close a cycle.
                                                       auto Channels = GetChannelService();
                                                       auto Pool = GetConferencePool();
                                                       auto ClientEvents = GetClientEventSink();
                                                       return MakeShared<FConnectionEventSink>(ClientEvents, Pool,
                                                                                               Channels);
                                                   });
    return Slot;
}

TServiceSlot<FLogService>& LogServiceSlot()
{
    static TServiceSlot<FLogService> Slot(EServiceSlot::LogService, [] { return MakeShared<FLogService>(); });
    return Slot;
}

// Declared without a body: only the three specialisations below exist, so another content type
// fails to build instead of getting a silent slot of its own.
template <typename Content> TServiceSlot<TChannelManager<Content>>& ChannelManagerSlot();

// Shared by the audio, data and video slots, which differ only in content type and slot id. Its
// registry is the same object that GetChannelLinkRegistry hands out for that content, so a change
// made through one is seen by the other.
template <typename Content> TSharedPointer<TChannelManager<Content>> MakeChannelManager()
{
    auto Links = GetChannelLinkRegistry<Content>();
    auto Connection = GetConnectionService();
    auto Channels = GetChannelService();
    auto Pool = GetConferencePool();
    return MakeShared<TChannelManager<Content>>(Pool, Channels, Connection, Links);
}

// The slot ids ending in ChannelPublisher belong to the TChannelManager instances. The ids ending
// in ChannelManager belong to the separate FAudioChannelManager, FDataChannelManager and
// FVideoChannelManager below; mixing them up would falsify the recorded build order.
template <> TServiceSlot<TChannelManager<AudioContentType>>& ChannelManagerSlot<AudioContentType>()
{
    static TServiceSlot<TChannelManager<AudioContentType>> Slot(EServiceSlot::AudioChannelPublisher,
                                                                MakeChannelManager<AudioContentType>);
    return Slot;
}

template <> TServiceSlot<TChannelManager<DataContentType>>& ChannelManagerSlot<DataContentType>()
{
    static TServiceSlot<TChannelManager<DataContentType>> Slot(EServiceSlot::DataChannelPublisher,
                                                               MakeChannelManager<DataContentType>);
    return Slot;
}

template <> TServiceSlot<TChannelManager<VideoContentType>>& ChannelManagerSlot<VideoContentType>()
{
    static TServiceSlot<TChannelManager<VideoContentType>> Slot(EServiceSlot::VideoChannelPublisher,
                                                                MakeChannelManager<VideoContentType>);
    return Slot;
}

TServiceSlot<FAudioChannelManager>& AudioChannelManagerSlot()
{
    static TServiceSlot<FAudioChannelManager> Slot(EServiceSlot::AudioChannelManager,
                                                   []
                                                   {
                                                       // Works on the same audio registry, channel service
                                                       // and pool as the audio TChannelManager, although
                                                       // the two managers are separate objects in separate
                                                       // slots.
                                                       auto Links = GetChannelLinkRegistry<AudioContentType>();
                                                       auto Channels = GetChannelService();
                                                       auto Pool = GetConferencePool();
                                                       return MakeShared<FAudioChannelManager>(Pool, Channels, Links);
                                                   });
    return Slot;
}

TServiceSlot<FDataChannelManager>& DataChannelManagerSlot()
{
    static TServiceSlot<FDataChannelManager> Slot(EServiceSlot::DataChannelManager,
                                                  []
                                                  {
                                                      // Unlike the audio and video managers, this one also
                                                      // takes the connection service and the client event
                                                      // sink.
                                                      auto Links = GetChannelLinkRegistry<DataContentType>();
                                                      auto ClientEvents = GetClientEventSink();
                                                      auto Connection = GetConnectionService();
                                                      auto Channels = GetChannelService();
                                                      auto Pool = GetConferencePool();
                                                      return MakeShared<FDataChannelManager>(Pool, Channels, Connection,
                                                                                             ClientEvents, Links);
                                                  });
    return Slot;
}

TServiceSlot<FVideoChannelManager>& VideoChannelManagerSlot()
{
    static TServiceSlot<FVideoChannelManager> Slot(EServiceSlot::VideoChannelManager,
                                                   []
                                                   {
                                                       // The client's frame making: a factory of its own until the
                                                       // transport makes video frames.
                                                       auto Rtcp = GetRtcpClient();
                                                       auto Links = GetChannelLinkRegistry<VideoContentType>();
                                                       auto Channels = GetChannelService();
                                                       auto Pool = GetConferencePool();
                                                       // The frame factory is made on the spot and has no
                                                       // slot, so no getter returns it and it does not
                                                       // appear in the build order. The transport client
                                                       // fetched above is not passed on; the call only
                                                       // makes sure that it exists by now.
                                                       return MakeShared<FVideoChannelManager>(
                                                           Pool, Channels, Links, MakeShared<FVideoFrameFactory>());
                                                   });
    return Slot;
}

TServiceSlot<FConnectionService>& ConnectionServiceSlot()
{
    static TServiceSlot<FConnectionService> Slot(
        EServiceSlot::ConnectionService,
        []
        {
            // The transport client and the tick service are fetched before the media client, which
            // needs both as well. If this is the first getter called, they become the first two
            // objects built, in that order.
            auto Rtcp = GetRtcpClient();
            auto Ticks = GetTickService();
            auto ClientEvents = GetClientEventSink();
            auto Media = GetMediaServiceClient();
            auto WebSockets = GetWebSocketFactory();
            auto ConnectionEvents = GetConnectionEventSink();
            return MakeShared<FConnectionService>(ConnectionEvents, WebSockets, Media, ClientEvents, Ticks, Rtcp);
        });
    return Slot;
}

TServiceSlot<FConferenceService>& ConferenceServiceSlot()
{
    static TServiceSlot<FConferenceService> Slot(EServiceSlot::ConferenceService,
                                                 []
                                                 {
                                                     // The channel service asks for the media client in
                                                     // its own factory, so the next line finds it built.
                                                     // The dependency runs one way: the channel service
                                                     // must not ask for the conference service.
                                                     auto Channels = GetChannelService();
                                                     auto Media = GetMediaServiceClient();
                                                     return MakeShared<FConferenceService>(Media, Channels);
                                                 });
    return Slot;
}

TServiceSlot<FConferenceTaskService>& ConferenceTaskServiceSlot()
{
    // With a single dependency there is no argument order to fix, so the getter can sit inside the
    // call.
    static TServiceSlot<FConferenceTaskService> Slot(
        EServiceSlot::ConferenceTaskService, [] { return MakeShared<FConferenceTaskService>(GetConferencePool()); });
    return Slot;
}

TServiceSlot<FChannelService>& ChannelServiceSlot()
{
    static TServiceSlot<FChannelService> Slot(EServiceSlot::ChannelService,
                                              []
                                              {
                                                  // Tick service before transport client, the reverse
                                                  // of the connection service's factory. Which of the
                                                  // two is built first therefore depends on the getter
                                                  // that starts the graph; through CreatePlatform it
                                                  // is the tick service.
                                                  auto Ticks = GetTickService();
                                                  auto Rtcp = GetRtcpClient();
                                                  auto AudioLinks = GetChannelLinkRegistry<AudioContentType>();
                                                  auto Media = GetMediaServiceClient();
                                                  auto ClientEvents = GetClientEventSink();
                                                  // Made empty and then filled field by field. No
                                                  // other caller can see it half filled, because the
                                                  // slot's static is still being initialised and other
                                                  // threads wait there until the factory returns.
                                                  auto Service = MakeShared<FChannelService>();
                                                  Service->EventSink = ClientEvents;
                                                  Service->MediaService = Media;
                                                  Service->AudioLinks = AudioLinks;
                                                  Service->RtcClient = Rtcp;
                                                  Service->TickService = Ticks;
                                                  return Service;
                                              });
    return Slot;
}

TServiceSlot<FStatisticsService>& StatisticsServiceSlot()
{
    static TServiceSlot<FStatisticsService> Slot(EServiceSlot::StatisticsService,
                                                 [] { return MakeShared<FStatisticsService>(GetTickService()); });
    return Slot;
}

TServiceSlot<FMediaServiceClient>& MediaServiceClientSlot()
{
    static TServiceSlot<FMediaServiceClient> Slot(
        EServiceSlot::MediaServiceClient,
        []
        {
            // The audio registry is obtained for the creation order; the
            // client reaches audio through its conferences.
            auto AudioLinks = GetChannelLinkRegistry<AudioContentType>();
            // The sockets, the transport client and the tick service ask for nothing further, so
            // the media client sits near the bottom of the graph and can be requested from almost
            // any other factory without a cycle.
            auto WebSockets = GetWebSocketFactory();
            auto Rtcp = GetRtcpClient();
            auto Ticks = GetTickService();
            // Builds the derived class but stores it as the base, so users of the getter see only
            // FMediaServiceClient.
            return TSharedPointer<FMediaServiceClient>(
                MakeShared<FMediaServiceClientWithSides>(Ticks, WebSockets, Rtcp));
        });
    return Slot;
}

// The registries depend on nothing, so each factory may ask for them at any point. As with the
// channel managers, only the specialised content types have a slot.
template <typename Content> TServiceSlot<TChannelLinkRegistry<Content>>& LinkRegistrySlot();

template <> TServiceSlot<TChannelLinkRegistry<DataContentType>>& LinkRegistrySlot<DataContentType>()
{
    static TServiceSlot<TChannelLinkRegistry<DataContentType>> Slot(
        EServiceSlot::DataLinkRegistry, [] { return MakeShared<TChannelLinkRegistry<DataContentType>>(); });
    return Slot;
}

template <> TServiceSlot<TChannelLinkRegistry<AudioContentType>>& LinkRegistrySlot<AudioContentType>()
{
    static TServiceSlot<TChannelLinkRegistry<AudioContentType>> Slot(
        EServiceSlot::AudioLinkRegistry, [] { return MakeShared<TChannelLinkRegistry<AudioContentType>>(); });
    return Slot;
}

template <> TServiceSlot<TChannelLinkRegistry<VideoContentType>>& LinkRegistrySlot<VideoContentType>()
{
    static TServiceSlot<TChannelLinkRegistry<VideoContentType>> Slot(
        EServiceSlot::VideoLinkRegistry, [] { return MakeShared<TChannelLinkRegistry<VideoContentType>>(); });
    return Slot;
}

TServiceSlot<FRtcpClient>& RtcpClientSlot()
{
    static TServiceSlot<FRtcpClient> Slot(EServiceSlot::RtcpClient,
                                          []
                                          {
                                              auto Client = MakeShared<FRtcpClient>();
                                              // Can be set only once the shared pointer exists, so
                                              // it happens here and not in the client's
                                              // constructor. It is done before the factory
                                              // returns, so no user of the getter meets a client
                                              // without it.
                                              Client->WeakSelf = Client;
                                              return Client;
                                          });
    return Slot;
}

TServiceSlot<FWebSocketFactory>& WebSocketFactorySlot()
{
    static TServiceSlot<FWebSocketFactory> Slot(EServiceSlot::WebSocketFactory,
                                                [] { return MakeShared<FWebSocketFactory>(); });
    return Slot;
}

TServiceSlot<FConferencePool>& ConferencePoolSlot()
{
    // Made without arguments, which lets the managers, the event sink and the task service all ask
    // for the pool without risk of a cycle. They share this one instance.
    static TServiceSlot<FConferencePool> Slot(EServiceSlot::ConferencePool,
                                              [] { return MakeShared<FConferencePool>(); });
    return Slot;
}

TServiceSlot<FVideoFrameService>& VideoFrameServiceSlot()
{
    // CreatePlatform does not ask for this slot, so the service is made only when
    // GetVideoFrameService is first called.
    static TServiceSlot<FVideoFrameService> Slot(EServiceSlot::VideoFrameService,
                                                 [] { return MakeShared<FVideoFrameService>(); });
    return Slot;
}

// The answer of the three video-frame calls below. They do not read their arguments or write
// through the pointers, so a caller must not expect an output to be filled.
constexpr int32 Unsupported = int32(EResultCode::RtcpFailure);
} // namespace

int32 FVideoFrameService::CreateOutgoingVideoFrameFormat(const void*, void*)
{
    return Unsupported;
}
int32 FVideoFrameService::SetAdaptVideoFrameCallback(void*, void*)
{
    return Unsupported;
}
int32 FVideoFrameService::SetVideoAllocationCallback(void*, void*)
{
    return Unsupported;
}

// The first call builds the whole client before it returns, so it costs far more than later ones,
// and other threads that call it meanwhile wait. After DestroyServices the result is empty, which
// is why CanInvokeOnThreadDirectly tests it before use.
TSharedPointer<FPlatform> GetPlatform()
{
    return PlatformSlot().Get();
}
TSharedPointer<FConnectionManager> GetConnectionManager()
{
    return ConnectionManagerSlot().Get();
}
TSharedPointer<FConferenceManager> GetConferenceManager()
{
    return ConferenceManagerSlot().Get();
}
TSharedPointer<FClientEventSink> GetClientEventSink()
{
    return ClientEventSinkSlot().Get();
}
TSharedPointer<FNotificationBridge> GetNotificationBridge()
{
    return NotificationBridgeSlot().Get();
}
TSharedPointer<FTickService> GetTickService()
{
    return TickServiceSlot().Get();
}
TSharedPointer<FMigrationManager> GetMigrationManager()
{
    return MigrationManagerSlot().Get();
}
TSharedPointer<FConnectionEventSink> GetConnectionEventSink()
{
    return ConnectionEventSinkSlot().Get();
}
TSharedPointer<FLogService> GetLogService()
{
    return LogServiceSlot().Get();
}
TSharedPointer<FAudioChannelManager> GetAudioChannelManager()
{
    return AudioChannelManagerSlot().Get();
}
TSharedPointer<FDataChannelManager> GetDataChannelManager()
{
    return DataChannelManagerSlot().Get();
}
TSharedPointer<FVideoChannelManager> GetVideoChannelManager()
{
    return VideoChannelManagerSlot().Get();
}
TSharedPointer<FConnectionService> GetConnectionService()
{
    return ConnectionServiceSlot().Get();
}
TSharedPointer<FConferenceService> GetConferenceService()
{
    return ConferenceServiceSlot().Get();
}
TSharedPointer<FConferenceTaskService> GetConferenceTaskService()
{
    return ConferenceTaskServiceSlot().Get();
}
// Enough to build a small graph without the platform: on a fresh process it makes the tick
// service, the transport client, the audio registry, the socket factory, the media client, the
// client event sink and then the channel service.
TSharedPointer<FChannelService> GetChannelService()
{
    return ChannelServiceSlot().Get();
}
TSharedPointer<FStatisticsService> GetStatisticsService()
{
    return StatisticsServiceSlot().Get();
}
TSharedPointer<FMediaServiceClient> GetMediaServiceClient()
{
    return MediaServiceClientSlot().Get();
}
TSharedPointer<FRtcpClient> GetRtcpClient()
{
    return RtcpClientSlot().Get();
}
TSharedPointer<FWebSocketFactory> GetWebSocketFactory()
{
    return WebSocketFactorySlot().Get();
}
TSharedPointer<FConferencePool> GetConferencePool()
{
    return ConferencePoolSlot().Get();
}
TSharedPointer<FVideoFrameService> GetVideoFrameService()
{
    return VideoFrameServiceSlot().Get();
}

template <typename Content> TSharedPointer<TChannelLinkRegistry<Content>> GetChannelLinkRegistry()
{
    return LinkRegistrySlot<Content>().Get();
}
// Returns the same object as GetParticipantChannelManager for that content, seen through another
// interface. The two views share one state and one lifetime.
template <typename Content> TSharedPointer<IOwnChannelManager<Content>> GetChannelManager()
{
    return ChannelManagerSlot<Content>().Get();
}
template <typename Content> TSharedPointer<IParticipantChannelManager<Content>> GetParticipantChannelManager()
{
    return ChannelManagerSlot<Content>().Get();
}

// The template bodies live in this source file, so other sources can link only against the
// versions instantiated here. A new content type needs its lines here as well as its slot
// specialisations.
template TSharedPointer<TChannelLinkRegistry<AudioContentType>> GetChannelLinkRegistry<AudioContentType>();
template TSharedPointer<TChannelLinkRegistry<DataContentType>> GetChannelLinkRegistry<DataContentType>();
template TSharedPointer<TChannelLinkRegistry<VideoContentType>> GetChannelLinkRegistry<VideoContentType>();
template TSharedPointer<IOwnChannelManager<AudioContentType>> GetChannelManager<AudioContentType>();
template TSharedPointer<IOwnChannelManager<DataContentType>> GetChannelManager<DataContentType>();
template TSharedPointer<IOwnChannelManager<VideoContentType>> GetChannelManager<VideoContentType>();
template TSharedPointer<IParticipantChannelManager<AudioContentType>> GetParticipantChannelManager<AudioContentType>();
template TSharedPointer<IParticipantChannelManager<DataContentType>> GetParticipantChannelManager<DataContentType>();
template TSharedPointer<IParticipantChannelManager<VideoContentType>> GetParticipantChannelManager<VideoContentType>();

// Meant to run as the platform slot's factory. Each direct call would make a further platform that
// GetPlatform does not return and DestroyServices does not release, sharing the same services.
TSharedPointer<FPlatform> CreatePlatform()
{
    // Every service but the video-frame one exists before the platform does.
    GetConnectionManager();
    // The results are dropped, as the calls matter only for building. Many find their service
    // already made: the connection manager's factory has created the migration manager, tick
    // service and connection event sink by now, and this line adds the statistics service and the
    // conference manager.
    GetConferenceManager();
    GetMigrationManager();
    GetTickService();
    GetConnectionEventSink();
    // The first call in the list after the conference manager that makes something new; no other
    // factory asks for the log service.
    GetLogService();
    GetAudioChannelManager();
    GetChannelManager<AudioContentType>();
    GetChannelLinkRegistry<AudioContentType>();
    GetDataChannelManager();
    GetChannelManager<DataContentType>();
    GetChannelLinkRegistry<DataContentType>();
    GetVideoChannelManager();
    GetChannelManager<VideoContentType>();
    GetChannelLinkRegistry<VideoContentType>();
    GetStatisticsService();
    GetConferenceService();
    // New at this point, since only the platform uses the task service. The statistics and
    // conference services just above were made for the conference manager.
    GetConferenceTaskService();
    GetConnectionService();
    GetChannelService();
    GetClientEventSink();
    // The last service to be created here; the three calls after it find theirs in place. The
    // platform itself follows as the next entry in the build order.
    GetNotificationBridge();
    GetRtcpClient();
    GetWebSocketFactory();
    GetConferencePool();

    // Filled from the last service field to the first. Every getter here only fetches, so this
    // order creates nothing. CoreAdapter stays null, which selects the real clock and modules.
    FPlatformServices Services;
    Services.LogService = GetLogService();
    Services.NotificationBridge = GetNotificationBridge();
    Services.VideoLinks = GetChannelLinkRegistry<VideoContentType>();
    Services.DataLinks = GetChannelLinkRegistry<DataContentType>();
    Services.AudioLinks = GetChannelLinkRegistry<AudioContentType>();
    Services.TaskService = GetConferenceTaskService();
    Services.ConferencePool = GetConferencePool();
    Services.ConnectionEvents = GetConnectionEventSink();
    Services.TickService = GetTickService();
    Services.RtcpClient = GetRtcpClient();
    // Moved, so the platform takes over these references and none lingers in this function. Once
    // the slot is released, the platform's own references go when its last owner does.
    return MakeShared<FPlatform>(std::move(Services));
}

void DestroyServices()
{
    // The exchange lets one caller through; a later or concurrent one returns at once, possibly
    // before the first has finished. The flag has to be set before any slot is touched: the
    // accessors below construct a slot that was not reached earlier, and with the flag set it
    // stays empty instead of building a service just to release it.
    if (GServicesDestroyed.exchange(true, std::memory_order_acq_rel))
        return;
    // The platform first; each service holds what it was built from, so the transport client and the tick service
    // go last of those in use.
    PlatformSlot().Release();
    // Each Release drops only the slot's reference. The object is destroyed when its last holder
    // lets go, which may be a later line here or a caller that still keeps a pointer.
    ConnectionManagerSlot().Release();
    ConferenceManagerSlot().Release();
    ClientEventSinkSlot().Release();
    NotificationBridgeSlot().Release();
    MigrationManagerSlot().Release();
    // The slot lets go early, but services built with the tick service may still hold it, so it
    // can outlive this line. From here on GetTickService returns an empty pointer, so a destructor
    // that runs later must use the pointer it holds and not the getter.
    TickServiceSlot().Release();
    AudioChannelManagerSlot().Release();
    // The registry's slot goes before the channel manager that was built with it; the manager's
    // own reference, not the slot, has to keep the registry alive until the next line.
    LinkRegistrySlot<AudioContentType>().Release();
    ChannelManagerSlot<AudioContentType>().Release();
    DataChannelManagerSlot().Release();
    LinkRegistrySlot<DataContentType>().Release();
    ChannelManagerSlot<DataContentType>().Release();
    VideoChannelManagerSlot().Release();
    LinkRegistrySlot<VideoContentType>().Release();
    ChannelManagerSlot<VideoContentType>().Release();
    // The pool's slot outlasts those of the managers above, so GetConferencePool still answers
    // while they are being destroyed.
    ConferencePoolSlot().Release();
    WebSocketFactorySlot().Release();
    ConnectionServiceSlot().Release();
    ConferenceServiceSlot().Release();
    ConferenceTaskServiceSlot().Release();
    ChannelServiceSlot().Release();
    StatisticsServiceSlot().Release();
    // Released after the slots of the connection and channel services, which were built with this
    // client. The media client, also built with it, is released three lines further down.
    RtcpClientSlot().Release();
    ConnectionEventSinkSlot().Release();
    LogServiceSlot().Release();
    MediaServiceClientSlot().Release();
    // Empty unless someone asked for the video-frame service, in which case Release has work to
    // do; otherwise it returns at its null check.
    VideoFrameServiceSlot().Release();
}

// Turns true when the teardown starts, not when it ends, so it tells whether services can still be
// built and not whether all of them are gone.
bool AreServicesDestroyed()
{
    return GServicesDestroyed.load(std::memory_order_acquire);
}

#if TAV_TEST_SEAMS
// The array reference fixes the size at compile time, so a caller cannot pass a shorter buffer.
// Entries from the returned count on are left as they were. After a first GetPlatform the count is
// 27 with the platform last, and a later GetVideoFrameService makes it 28.
int32 GetBuiltServicesForTesting(EServiceSlot (&OutOrder)[int32(EServiceSlot::Count)])
{
    const int32 Count = GBuiltCount.load(std::memory_order_acquire);
    // Keeps the loop inside both arrays, matching the bound in the slot's constructor, which
    // records nothing beyond NumSlots.
    const int32 Num = Count < NumSlots ? Count : NumSlots;
    for (int32 Index = 0; Index < Num; ++Index)
        OutOrder[Index] = EServiceSlot(GBuiltOrder[Index].load(std::memory_order_acquire));
    return Num;
}
#endif
} // namespace LibRtc
