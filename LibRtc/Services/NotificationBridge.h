/// \file FNotificationBridge: wires the media-service client's 36 events, once for the library, to the
/// connection-event sink, the client-event sink and the connection service, and transfers to the migration manager.
#pragma once

#include "Core/Containers/SharedPointer.h"

namespace LibRtc
{
class IClientEventSink;
class FConnectionEventSink;
class IConnectionService;
class FMediaServiceClient;
class FMigrationManager;

// Game thread: Setup at the end of the platform's initialisation, Teardown during its shutdown. Between them every
// event reaches its target; before and after, events find no callable. The bound callables hold their targets.
class FNotificationBridge
{
public:
    FNotificationBridge(TSharedPointer<IClientEventSink> InClientEvents, TSharedPointer<FMigrationManager> InMigration,
                        TSharedPointer<FConnectionEventSink> InConnectionEvents,
                        TSharedPointer<FMediaServiceClient> InMediaService,
                        TSharedPointer<IConnectionService> InConnectionService);
    virtual ~FNotificationBridge() = default;

    virtual void Setup();
    virtual void Teardown();

private:
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<FMigrationManager> Migration;
    TSharedPointer<FConnectionEventSink> ConnectionEvents;
    TSharedPointer<FMediaServiceClient> MediaService;
    TSharedPointer<IConnectionService> ConnectionService;
};
} // namespace LibRtc
