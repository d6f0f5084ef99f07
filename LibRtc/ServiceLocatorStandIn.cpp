/// \file The least stand-in for the service locator: the platform with the services that exist so far. Conferences
/// are failed and events bridged once the locator builds the event sink and the bridge.
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ProcessSingleton.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Services/ConferenceTaskService.h"

#include <new>

namespace LibRtc
{
namespace
{
TSharedPointer<FPlatform> MakePlatform()
{
    FPlatformServices Services;
    Services.RtcpClient = MakeShared<FRtcpClient>();
    Services.RtcpClient->WeakSelf = Services.RtcpClient;
    Services.TickService = MakeShared<FTickService>();
    Services.ConferencePool = MakeShared<FConferencePool>();
    Services.TaskService = MakeShared<FConferenceTaskService>(Services.ConferencePool);
    Services.LogService = GetLogService();
    return MakeShared<FPlatform>(std::move(Services));
}

TProcessSingleton<TSharedPointer<FPlatform>>& PlatformSlot()
{
    static TProcessSingleton<TSharedPointer<FPlatform>> Slot;
    return Slot;
}
} // namespace

TSharedPointer<FPlatform> GetPlatform()
{
    return PlatformSlot().Get([](void* Block) { return ::new (Block) TSharedPointer<FPlatform>(MakePlatform()); });
}

bool TearDownPlatform() { return PlatformSlot().Destroy(); }
} // namespace LibRtc
