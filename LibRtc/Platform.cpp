/// \file The conference client's front door.
#include "LibRtc/Platform.h"

#include "Core/Platform/PlatformProcess.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Services/ConferenceTaskService.h"
#include "LibRtc/Services/NotificationBridge.h"
#include "LibRtc/Transport/RtcpLogger.h"

namespace LibRtc
{
namespace
{
// Runs the client's life cycle: one initialization, then sessions by handle, each with its own
// ticks and its own network and application status. Init must succeed before InitSession, and
// Shutdown ends the remaining sessions before it stops the RTCP client. The sessions share that
// one client, so their network statuses are folded into a single mode after each change. When a
// session ends, loses its network or goes to the background in leave-rooms mode, its conferences
// are failed through the connection event sink. Integer results use 0 for success.
constexpr int32 Code(EResultCode Result)
{
    return static_cast<int32>(Result);
}

// An unrecognised value counts as not off, so it keeps the RTCP client enabled; ValidateSession
// rejects it separately.
bool IsNetworkOff(uint32 Status)
{
    return Status == uint32(ENetworkStatus::Disabled) || Status == uint32(ENetworkStatus::Offline);
}

// An unrecognised status is neither background nor foreground, so callers have to handle that
// third case.
bool IsBackground(uint32 Status)
{
    return Status == uint32(EApplicationStatus::BackgroundConstrained) ||
           Status == uint32(EApplicationStatus::BackgroundUnconstrained) ||
           Status == uint32(EApplicationStatus::BackgroundSuspended);
}

// Logs and hands back the code in one step, so callers can return it directly. Shutdown passes
// Warning, the other callers Error.
int32 NotInitialized(ELogLevel Level)
{
    FLogger::LogAtLevel(ELogCategory::Core, Level, u"LibRTC is not initialized.");
    return Code(EResultCode::NotInitialized);
}
} // namespace

// Nothing in this client needs an engine module loaded yet; the adapter is where that would happen.
bool FCoreAdapter::LoadModules()
{
    return true;
}

double FCoreAdapter::GetSeconds() const
{
    return FPlatformClock::Seconds();
}

FPlatform::FPlatform(FPlatformServices InServices) : Services(std::move(InServices))
{
    // Only the core adapter gets a default. RtcpClient and TickService are used without a null
    // check and must be supplied, while the notification bridge, task service, conference pool,
    // event sink and link pools may be null.
    if (!Services.CoreAdapter)
        Services.CoreAdapter = MakeShared<FCoreAdapter>(Services.LogService);
}

// Drops the session records only. Failing conferences and uninitializing the RTCP client are
// Shutdown's work.
FPlatform::~FPlatform()
{
    Sessions.Empty();
}

int32 FPlatform::Init(const FPlatformInitOptions& Options)
{
    const FRtcScope Scope("LibRtc::FPlatform::Init");
    FLogger::LogInfo(ELogCategory::Core, u"Initializing LibRTC...");
    if (IsInitialized())
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC is already initialized.");
        return Code(EResultCode::AlreadyInitialized);
    }
    if (bInTick)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC initialize invoked during the LibRTC tick");
        return Code(EResultCode::WrongUsage);
    }
    if (!Services.CoreAdapter->LoadModules())
    {
        FLogger::LogError(ELogCategory::Core, u"Failed to update the ZR core.");
        return Code(EResultCode::UnexpectedError);
    }
    // Kept for ComputeRtcpNetworkMode, which falls back to it while there are no sessions. It is
    // reset below if the RTCP client fails to start.
    InitialNetworkStatus = Options.NetworkStatus;
    FRtcpClientConfig Config;
    Config.NetworkAffinity = Options.NetworkThreadAffinity;
    Config.WorkerAffinity = Options.WorkerThreadAffinity;
    Config.SignalingAffinity = Options.SignalingThreadAffinity;
    Config.InitialNetworkMode =
        IsNetworkOff(Options.NetworkStatus) ? ENetworkMode::NetworkMode_Disabled : ENetworkMode::NetworkMode_Enabled;
    if (!Services.RtcpClient->Initialize(Config))
    {
        FLogger::LogError(ELogCategory::RTCP, u"Failed to initialize RTCP.");
        InitialNetworkStatus.Reset();
        return Code(EResultCode::RtcpFailure);
    }
    if (Services.NotificationBridge)
        Services.NotificationBridge->Setup();
    // Set last, after every step that can fail, so a failed Init leaves the flag unset and can be
    // called again.
    Initialized.exchange(1);
    return 0;
}

int32 FPlatform::Shutdown()
{
    const FRtcScope Scope("LibRtc::FPlatform::Shutdown");
    // Raised even for a call that is then refused; every path below reaches the matching reset at
    // the end, as none returns early.
    ShutdownInProgress.exchange(1);
    FLogger::LogVeryVerbose(ELogCategory::Core, u"'ShutdownInProgress' has been changed to '{0}'", u"true");
    FLogger::LogInfo(ELogCategory::Core, u"Shutting down LibRTC...");
    int32 Result = 0;
    if (!IsInitialized())
    {
        Result = NotInitialized(ELogLevel::Warning);
    }
    else if (bInTick)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC shutdown invoked during the LibRTC tick");
        Result = Code(EResultCode::WrongUsage);
    }
    else
    {
        // ShutdownSession removes entries from Sessions, so the handles are copied first rather
        // than walking the map while it shrinks.
        TInlineArray<uint64, 4> Handles;
        for (const auto& Pair : Sessions)
            Handles.Add(Pair.Key);
        // Must run while the platform still counts as initialized, because ShutdownSession refuses
        // to work otherwise.
        for (const uint64 Handle : Handles)
            ShutdownSession(Handle);
        if (Services.NotificationBridge)
            Services.NotificationBridge->Teardown();
        // By now the sessions are gone whatever the outcome. On failure the platform stays
        // initialized with no sessions and keeps its initial network status, so new sessions can
        // be added or Shutdown repeated.
        if (!Services.RtcpClient->Uninitialize())
        {
            FLogger::LogError(ELogCategory::RTCP, u"Failed to uninitialize RTCP.");
            // Still initialised: bind the bridge again so new sessions get their events and a later Shutdown
            // tears down once more, not twice.
            if (Services.NotificationBridge)
                Services.NotificationBridge->Setup();
            Result = Code(EResultCode::RtcpFailure);
        }
        else
        {
            {
                // The link pools are cleared only once the RTCP client has been uninitialized;
                // after a failure they keep their contents.
                const FRtcScope Cleanup("LibRtc::FPlatform::CleanupChannelPools");
                if (Services.AudioLinks)
                    Services.AudioLinks->Clear();
                if (Services.DataLinks)
                    Services.DataLinks->Clear();
                if (Services.VideoLinks)
                    Services.VideoLinks->Clear();
            }
            InitialNetworkStatus.Reset();
            Initialized.exchange(0);
        }
    }
    ShutdownInProgress.exchange(0);
    FLogger::LogVeryVerbose(ELogCategory::Core, u"'ShutdownInProgress' has been changed to '{0}'", u"false");
    return Result;
}

int32 FPlatform::InitSession(uint64 Handle, const FSessionOptions& Options)
{
    const FRtcScope Scope("LibRtc::FPlatform::InitSession");
    if (!IsInitialized())
        return NotInitialized(ELogLevel::Error);
    if (bInTick)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC initialize session invoked during the LibRTC tick");
        return Code(EResultCode::WrongUsage);
    }
    if (Sessions.Find(Handle))
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) is already initialized.",
                            PrintedSession(Handle));
        return Code(EResultCode::AlreadyInitialized);
    }
    // The ticker comes before the record, so a failure here returns the tick service's own code
    // and leaves no session behind.
    const int32 Ticker = Services.TickService->InitSession(Handle);
    if (Ticker != 0)
    {
        FLogger::LogError(ELogCategory::Core, u"Failed to initialize TickService.");
        return Ticker;
    }
    {
        const FRtcScope Create("LibRtc::FPlatform::InitSessionCreateSessionInstance");
        FSessionState State;
        State.Handle = Handle;
        State.Index = NextSessionIndex++;
        // Starts the clock now, so the first tick measures from creation: a session made at 100.0
        // s and first ticked at 100.5 s gets a delta of 0.5.
        State.LastTickTime = Services.CoreAdapter->GetSeconds();
        State.ApplicationStatus = Options.ApplicationStatus;
        State.NetworkStatus = Options.NetworkStatus;
        State.BackgroundMode = Options.BackgroundMode;
        Sessions.Add(Handle, State);
    }
    // The first session takes over from the status given to Init: after an offline Init, adding an
    // online session enables the client.
    ReconfigureRtcpNetworkMode();
    return 0;
}

int32 FPlatform::Tick(uint64 Handle)
{
    const FRtcScope Scope("LibRtc::FPlatform::Tick");
    if (!IsInitialized())
        return NotInitialized(ELogLevel::Error);
    if (bInTick)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC tick invoked during the LibRTC tick");
        return Code(EResultCode::WrongUsage);
    }
    // One flag covers all sessions, so code run from this tick cannot tick another session either.
    // It also makes InitSession, ShutdownSession and Shutdown return WrongUsage, which keeps
    // callbacks from removing a session halfway through its tick.
    bInTick = true;
    int32 Result = 0;
    if (FSessionState* Session = Sessions.Find(Handle))
    {
        const double Now = Services.CoreAdapter->GetSeconds();
        // Subtract in double and narrow only the difference. Near 1,000,000 s a float moves in
        // steps of 0.0625 s, so a 16 ms frame would be lost if the times were narrowed first.
        const float Delta = static_cast<float>(Now - Session->LastTickTime);
        Session->LastTickTime = Now;
        // The ticker runs before the queued conference tasks, and both get the same delta.
        if (const TSharedPointer<FSessionTicker> Ticker = Services.TickService->GetTicker(Handle))
            Ticker->Tick(Delta);
        if (Services.TaskService)
            Services.TaskService->ExecuteTasks(Handle, Delta);
    }
    else
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) has not been found", PrintedSession(Handle));
        Result = Code(EResultCode::InvalidSession);
    }
    // Both branches above must fall through to here; an early return would leave the flag set and
    // block every later tick.
    bInTick = false;
    return Result;
}

int32 FPlatform::ShutdownSession(uint64 Handle)
{
    const FRtcScope Scope("LibRtc::FPlatform::ShutdownSession");
    if (!IsInitialized())
        return NotInitialized(ELogLevel::Error);
    if (bInTick)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC shutdown session invoked during the LibRTC tick");
        return Code(EResultCode::WrongUsage);
    }
    if (!Sessions.Find(Handle))
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) is unknown.", PrintedSession(Handle));
        return Code(EResultCode::InvalidSession);
    }
    // The ticker's result is returned at the end but stops nothing: the conferences are failed and
    // the record removed even when it is an error.
    const int32 Result = Services.TickService->ShutdownSession(Handle);
    RemoveSessionConferences(Handle, Code(EResultCode::ShutdownInvoked));
    Sessions.Remove(Handle);
    // Removing the last online session can disable the client; with no sessions left, the status
    // from Init decides again.
    ReconfigureRtcpNetworkMode();
    return Result;
}

bool FPlatform::HasSession(uint64 Handle) const
{
    return Sessions.Find(Handle) != nullptr;
}

// Tells whether the session may be used for conferences now. Network is judged before application
// status, so an offline session in the background yields NetworkDisabled, not BackgroundDisabled.
int32 FPlatform::ValidateSession(uint64 Handle) const
{
    if (!IsInitialized())
        return NotInitialized(ELogLevel::Error);
    const FSessionState* Session = Sessions.Find(Handle);
    if (!Session)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) has not been found", PrintedSession(Handle));
        return Code(EResultCode::InvalidSession);
    }
    if (IsNetworkOff(Session->NetworkStatus))
        return Code(EResultCode::NetworkDisabled);
    // Neither off nor online means a value outside the known ones.
    if (Session->NetworkStatus != uint32(ENetworkStatus::Online))
        return Code(EResultCode::UnexpectedError);
    if (Session->ApplicationStatus == uint32(EApplicationStatus::Foreground))
        return 0;
    if (!IsBackground(Session->ApplicationStatus))
        return Code(EResultCode::UnexpectedError);
    // Only background statuses get here. An online session in the background passes with
    // KeepRoomsAlive and yields BackgroundDisabled with LeaveRooms.
    switch (Session->BackgroundMode)
    {
    case uint32(EBackgroundMode::LeaveRooms):
        return Code(EResultCode::BackgroundDisabled);
    case uint32(EBackgroundMode::KeepRoomsAlive):
        return 0;
    default:
        return Code(EResultCode::UnexpectedError);
    }
}

// Callable is taken by reference so that the caller still holds it when the result is not 0 and
// can run or drop it itself.
int32 FPlatform::InvokeOnThread(EThreadContext Context, TCallable<void()>& Callable)
{
    const FRtcScope Scope("LibRtc::FPlatform::InvokeOnThread");
    if (!IsInitialized())
        return NotInitialized(ELogLevel::Error);
    // The unsigned cast turns a negative value into a large one, so one comparison covers both
    // ends. It relies on Worker being the highest context.
    if (static_cast<uint32>(Context) > static_cast<uint32>(EThreadContext::Worker))
        return Code(EResultCode::UnexpectedError);
    // The client takes the callable only when it queues it.
    return Services.RtcpClient->InvokeOnThread(Context, std::move(Callable)) ? 0 : Code(EResultCode::UnexpectedError);
}

// Only the signaling thread can be asked about. The flag means something only when the code is 0;
// beside an error, false does not mean another thread.
FCanInvokeDirectly FPlatform::IsCurrentThread(EThreadContext Context) const
{
    if (!IsInitialized())
        return {NotInitialized(ELogLevel::Error), false};
    if (Context != EThreadContext::Signaling)
        return {Code(EResultCode::UnexpectedError), false};
    return {0, Services.RtcpClient->IsCurrentThread(EThreadContext::Signaling)};
}

// The previous status passed by the caller is ignored. A status that is neither background nor
// foreground is stored without touching the conferences, and ValidateSession then reports it.
int32 FPlatform::ApplicationStatusChanged(uint64 Handle, uint32, uint32 Status, double BackgroundSeconds,
                                          bool bResetNetwork)
{
    const FRtcScope Scope("LibRtc::FPlatform::ApplicationStatusChanged");
    FSessionState* Session = Sessions.Find(Handle);
    if (!Session)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) has not been found", PrintedSession(Handle));
        return Code(EResultCode::InvalidSession);
    }
    {
        const FRtcScope Mode("LibRtc::FPlatform::ReconfigureSessionApplicationMode");
        if (IsBackground(Status))
        {
            if (Session->BackgroundMode == uint32(EBackgroundMode::LeaveRooms))
                RemoveSessionConferences(Handle, Code(EResultCode::BackgroundDisabled));
        }
        else if (Status == uint32(EApplicationStatus::Foreground))
        {
            // Done before the network reset below, which may fail these same conferences.
            ForEachSessionConference(Handle, [BackgroundSeconds](const TSharedPointer<FConference>& Conference)
                                     { Conference->BackgroundDuration = BackgroundSeconds; });
        }
        Session->ApplicationStatus = Status;
    }
    // A disabled session has no network to reset, so it is left alone; an offline one still goes
    // through.
    if (Status == uint32(EApplicationStatus::Foreground) && bResetNetwork &&
        Session->NetworkStatus != uint32(ENetworkStatus::Disabled))
    {
        FLogger::LogInfo(ELogCategory::Core, u"Resetting network on application resume");
        const uint32 Remembered = Session->NetworkStatus;
        // Switching off fails the session's conferences with NetworkDisabled. The client must be
        // reconfigured before the status is restored, or it would see no change. With one online
        // session the mode goes Enabled, Disabled, then Enabled by the last call below; if another
        // session is online the client stays enabled throughout, but this session's conferences
        // still fail.
        ReconfigureSessionNetworkMode(*Session, uint32(ENetworkStatus::Disabled));
        ReconfigureRtcpNetworkMode();
        ReconfigureSessionNetworkMode(*Session, Remembered);
    }
    ReconfigureRtcpNetworkMode();
    return 0;
}

int32 FPlatform::NetworkStatusChanged(uint64 Handle, uint32, uint32 Status)
{
    const FRtcScope Scope("LibRtc::FPlatform::NetworkStatusChanged");
    FSessionState* Session = Sessions.Find(Handle);
    if (!Session)
    {
        FLogger::LogWarning(ELogCategory::Core, u"LibRTC session ({0}) has not been found", PrintedSession(Handle));
        return Code(EResultCode::InvalidSession);
    }
    ReconfigureSessionNetworkMode(*Session, Status);
    ReconfigureRtcpNetworkMode();
    return 0;
}

// Conferences are failed while the old status is still stored, and the new one is written
// afterwards. Callers must follow with ReconfigureRtcpNetworkMode, since this changes only the
// session.
void FPlatform::ReconfigureSessionNetworkMode(FSessionState& Session, uint32 Status)
{
    const FRtcScope Scope("LibRtc::FPlatform::ReconfigureSessionNetworkMode");
    // Failing a conference reaches no session code, so the reference stays valid.
    if (IsNetworkOff(Status))
        RemoveSessionConferences(Session.Handle, Code(EResultCode::NetworkDisabled));
    Session.NetworkStatus = Status;
}

void FPlatform::ReconfigureRtcpNetworkMode()
{
    const FRtcScope Scope("LibRtc::FPlatform::ReconfigureRtcpNetworkMode");
    const ENetworkMode Wanted = ComputeRtcpNetworkMode();
    // Compared first, so that a status change which leaves the combined mode alone does not
    // disturb the client.
    if (Services.RtcpClient->GetNetworkMode() != Wanted)
        Services.RtcpClient->ChangeNetworkMode(Wanted);
}

// One session that is not off is enough to enable the client: Offline plus Online gives Enabled,
// two Offline give Disabled.
ENetworkMode FPlatform::ComputeRtcpNetworkMode() const
{
    // With no sessions the status from Init decides, and when that is unset the result is Enabled.
    if (Sessions.Num() == 0)
        return InitialNetworkStatus && IsNetworkOff(*InitialNetworkStatus) ? ENetworkMode::NetworkMode_Disabled
                                                                           : ENetworkMode::NetworkMode_Enabled;
    for (const auto& Pair : Sessions)
    {
        if (!IsNetworkOff(Pair.Value.NetworkStatus))
            return ENetworkMode::NetworkMode_Enabled;
    }
    return ENetworkMode::NetworkMode_Disabled;
}

// Visit runs inside the loop over the pool's conferences, so it must not add or remove any;
// RemoveSessionConferences collects them first for this reason.
void FPlatform::ForEachSessionConference(uint64 Handle,
                                         const TCallable<void(const TSharedPointer<FConference>&)>& Visit) const
{
    if (!Services.ConferencePool)
        return;
    for (const TSharedPointer<FConference>& Conference : Services.ConferencePool->GetConferences())
    {
        if (Conference && Conference->Context.SessionId == Handle)
            Visit(Conference);
    }
}

void FPlatform::RemoveSessionConferences(uint64 Handle, int32 ResultCode)
{
    // The shared pointers keep each conference alive until it has been failed, even if the pool
    // lets go of it meanwhile.
    TInlineArray<TSharedPointer<FConference>, 4> Kept;
    ForEachSessionConference(Handle, [&Kept](const TSharedPointer<FConference>& Conference) { Kept.Add(Conference); });
    FLogger::LogVeryVerbose(ELogCategory::Core,
                            u"The number of available session conferences: {0} which are being removed", Kept.Num());
    // Without an event sink the conferences are only counted in the log, not failed.
    if (!Services.ConnectionEvents)
        return;
    for (const TSharedPointer<FConference>& Conference : Kept)
        Services.ConnectionEvents->FailConference(Conference, ResultCode, FWideString());
}

// Log lines show the session's running index instead of the caller's handle; an unknown handle
// prints as 0.
uint64 FPlatform::PrintedSession(uint64 Handle) const
{
    const FSessionState* Session = Sessions.Find(Handle);
    return Session ? Session->Index : 0;
}

FProcessTearDown TearDownProcessObjects()
{
    FProcessTearDown Done;
    // Read before DestroyServices, as afterwards it could no longer tell whether there was
    // anything to destroy. The services go before the loggers, so their destruction can still log.
    Done.bServices = !AreServicesDestroyed();
    DestroyServices();
    Done.bLogger = FLogger::TearDown();
    Done.bRtcpLogger = FRtcpLogger::TearDown();
    Done.bGlobalSettings = FGlobalSettings::TearDown();
    return Done;
}
} // namespace LibRtc
