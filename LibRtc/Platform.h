/// \file The conference client's front door: library and session lifecycle, the session tick, status changes and
/// work posted to the WebRTC threads. Game thread, except the two flag reads.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpClient.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <cstdint>

namespace LibRtc
{
class FConferencePool;
class FConferenceTaskService;
class FConnectionEventSink;
class FLogService;
class FNotificationBridge;
class FTickService;

enum class EApplicationStatus : uint32
{
    BackgroundConstrained = 0,
    BackgroundUnconstrained = 1,
    BackgroundSuspended = 2,
    Foreground = 3,
};

enum class ENetworkStatus : uint32
{
    Disabled = 0,
    Offline = 1,
    Online = 2,
};

enum class EBackgroundMode : uint32
{
    LeaveRooms = 0,
    KeepRoomsAlive = 1,
};

// A value, or the result code that stands for it (Code 0: the value holds).
struct FCanInvokeDirectly
{
    int32 Code = 0;
    bool bValue = false;
};

// The statuses a session starts from; raw values, checked where they are used.
struct FSessionOptions
{
    uint32 ApplicationStatus = 0;
    uint32 NetworkStatus = 0;
    uint32 BackgroundMode = 0;
};
using FSessionInit = FSessionOptions;

struct FPlatformInitOptions
{
    uint64 NetworkThreadAffinity = ~uint64(0);
    uint64 WorkerThreadAffinity = ~uint64(0);
    uint64 SignalingThreadAffinity = ~uint64(0);
    uint32 NetworkStatus = uint32(ENetworkStatus::Online);
};

struct FSessionState
{
    uint64 Handle = 0;
    // Printed in log lines instead of the handle, which is a caller's address.
    uint64 Index = 0;
    double LastTickTime = 0.0;
    uint32 ApplicationStatus = 0;
    uint32 NetworkStatus = 0;
    uint32 BackgroundMode = 0;
};

// The engine clock and modules, as the platform reaches them.
class FCoreAdapter
{
public:
    explicit FCoreAdapter(TSharedPointer<FLogService> InLogService) : LogService(std::move(InLogService)) {}
    virtual ~FCoreAdapter() = default;
    virtual bool LoadModules();
    virtual double GetSeconds() const;

private:
    TSharedPointer<FLogService> LogService;
};

// What the platform drives. The client and tick service are required; the others may be empty.
struct FPlatformServices
{
    TSharedPointer<FRtcpClient> RtcpClient;
    TSharedPointer<FTickService> TickService;
    TSharedPointer<FConnectionEventSink> ConnectionEvents;
    TSharedPointer<FConferencePool> ConferencePool;
    TSharedPointer<FConferenceTaskService> TaskService;
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> AudioLinks;
    TSharedPointer<TChannelLinkRegistry<DataContentType>> DataLinks;
    TSharedPointer<TChannelLinkRegistry<VideoContentType>> VideoLinks;
    TSharedPointer<FNotificationBridge> NotificationBridge;
    TSharedPointer<FLogService> LogService;
    // Null: the real clock and modules.
    TSharedPointer<FCoreAdapter> CoreAdapter;
};

class FPlatform
{
public:
    explicit FPlatform(FPlatformServices InServices);
    virtual ~FPlatform();
    FPlatform(const FPlatform&) = delete;
    FPlatform& operator=(const FPlatform&) = delete;

    virtual int32 Init(const FPlatformInitOptions& Options = FPlatformInitOptions());
    virtual int32 Shutdown();
    virtual int32 InitSession(uint64 Handle, const FSessionOptions& Options);
    virtual int32 Tick(uint64 Handle);
    virtual int32 ShutdownSession(uint64 Handle);
    virtual bool HasSession(uint64 Handle) const;
    virtual int32 ValidateSession(uint64 Handle) const;
    // Queues the callable on the context's thread and takes it (0); never runs it inline. On a failure the callable
    // stays with the caller.
    virtual int32 InvokeOnThread(EThreadContext Context, TCallable<void()>& Callable);
    // Answers only for Signaling.
    virtual FCanInvokeDirectly IsCurrentThread(EThreadContext Context) const;
    virtual bool IsInitialized() const { return Initialized.load(std::memory_order_acquire) == 1; }
    virtual bool IsShutdownInProgress() const { return ShutdownInProgress.load(std::memory_order_acquire) == 1; }
    virtual int32 ApplicationStatusChanged(uint64 Handle, uint32 Previous, uint32 Status, double BackgroundSeconds,
                                           bool bResetNetwork);
    virtual int32 NetworkStatusChanged(uint64 Handle, uint32 Previous, uint32 Status);

#if TAV_TEST_SEAMS
    const FSessionState* FindSessionForTesting(uint64 Handle) const
    {
        return Sessions.Find(Handle);
    }
#endif
    const TSharedPointer<FRtcpClient>& GetRtcpClient() const
    {
        return Services.RtcpClient;
    }
    const TSharedPointer<FTickService>& GetTickService() const
    {
        return Services.TickService;
    }

private:
    void ReconfigureSessionNetworkMode(FSessionState& Session, uint32 Status);
    void ReconfigureRtcpNetworkMode();
    ENetworkMode ComputeRtcpNetworkMode() const;
    void RemoveSessionConferences(uint64 Handle, int32 Code);
    void ForEachSessionConference(uint64 Handle,
                                  const TCallable<void(const TSharedPointer<FConference>&)>& Visit) const;
    // The session's index for a known handle, else 0: handles are addresses and stay out of the log.
    uint64 PrintedSession(uint64 Handle) const;

    FPlatformServices Services;
    std::atomic<int32> Initialized{0};
    std::atomic<int32> ShutdownInProgress{0};
    bool bInTick = false;
    TOptionalValue<uint32> InitialNetworkStatus;
    // Handles are object addresses: hashed as such, or aligned addresses would share a chain and every lookup
    // would walk all sessions.
    THashMap<uint64, FSessionState, FSessionHandleTraits> Sessions;
    uint64 NextSessionIndex = 1;
};

// Which process-wide objects TearDownProcessObjects destroyed.
struct FProcessTearDown
{
    // The services' teardown ran (once per process).
    bool bServices = false;
    bool bLogger = false;
    bool bRtcpLogger = false;
    bool bGlobalSettings = false;
};
// Destroys the conference client's process-wide objects in order: the services (DestroyServices), the logger, the
// WebRTC log bridge, the global settings; each only when it was made. The caller makes sure no platform still uses
// them.
FProcessTearDown TearDownProcessObjects();

inline FCanInvokeDirectly CanInvokeOnThreadDirectly(EThreadContext Context)
{
    if (const TSharedPointer<FPlatform> Platform = GetPlatform())
        return Platform->IsCurrentThread(Context);
    return {static_cast<int32>(EResultCode::NotInitialized), false};
}
} // namespace LibRtc
