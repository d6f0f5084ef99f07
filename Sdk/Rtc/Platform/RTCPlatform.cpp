/*
 * Binds a platform object to the process-wide conference client and sends the client's log into
 * LogTAVRTC. Init takes the game-thread context, the log binding and the client instance, starts
 * the dispatcher and opens the session, and undoes the earlier steps when a later one fails. The
 * three shared objects sit behind locked weak references: the first platform makes them, later
 * ones pin them, and the last release destroys them. The session belongs to one platform and must
 * close while the client instance is still held, so PreShutdown comes before Shutdown.
 */
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/RtcGameThread.h"

#include <mutex>

namespace Vell::Tarnwick
{
// Returns a counted copy, so a caller that keeps it can hold the dispatcher beyond the platform's
// own life.
TSharedPointer<FRTCAsyncDispatcher> GetPlatformAsyncDispatcher(const FRTCPlatform& Platform)
{
    return Platform.GetAsyncDispatcher();
}

// {optional WebRTC log bridge}: no bridge object exists yet, so the binding holds only the sink registration.
class FLibRtcLoggerBinding
{
public:
    FLibRtcLoggerBinding();
    ~FLibRtcLoggerBinding();
    FLibRtcLoggerBinding(const FLibRtcLoggerBinding&) = delete;
    FLibRtcLoggerBinding& operator=(const FLibRtcLoggerBinding&) = delete;
};

// Ownership of the initialised client: destroying the last reference shuts the client down.
class FSharedLibRtcInstance
{
public:
    FSharedLibRtcInstance() = default;
    ~FSharedLibRtcInstance();
    FSharedLibRtcInstance(const FSharedLibRtcInstance&) = delete;
    FSharedLibRtcInstance& operator=(const FSharedLibRtcInstance&) = delete;

    // Set only when the client's Init returned 0; the destructor reads it to know whether there is
    // anything to shut down.
    bool bInitialized = false;
};

// Exists only for a session the client has accepted, so destroying it closes exactly that session.
class FLibRtcSession
{
public:
    explicit FLibRtcSession(uintptr_t InKey) : Key(InKey) {}
    ~FLibRtcSession();
    FLibRtcSession(const FLibRtcSession&) = delete;
    FLibRtcSession& operator=(const FLibRtcSession&) = delete;

private:
    // The owning platform's address as a number; it is only passed to the client and not turned
    // back into a pointer here.
    uintptr_t Key;
};

namespace
{
// Each process-wide object: its lock and a weak reference, so the last platform holding it destroys it.
template <typename T> struct TProcessHolder
{
    // Held both while an object is looked up or made and while it is released, so two platforms
    // cannot each make one, and a new one cannot start before the old one's destructor has ended.
    std::recursive_mutex Lock;
    TWeakPointer<T> Weak;
};

// Never destroyed: a platform released at process exit still lets go of its objects through them; the last
// platform's release resets each weak reference.
TProcessHolder<FLibRtcGameThreadContext>& GameThreadHolder()
{
    static TNeverDestroyed<TProcessHolder<FLibRtcGameThreadContext>> Holder;
    return Holder.Get();
}
TProcessHolder<FLibRtcLoggerBinding>& LoggerHolder()
{
    static TNeverDestroyed<TProcessHolder<FLibRtcLoggerBinding>> Holder;
    return Holder.Get();
}
TProcessHolder<FSharedLibRtcInstance>& InstanceHolder()
{
    static TNeverDestroyed<TProcessHolder<FSharedLibRtcInstance>> Holder;
    return Holder.Get();
}

// Asked before the log service is used and before a session is opened or closed, so those calls
// are skipped once the client is going down.
bool IsShuttingDown()
{
    return LibRtc::GetPlatform()->IsShutdownInProgress();
}

// The conference client's three guards in their order; 0 when all pass.
int32 RunGuards()
{
    // The first non-zero result stops the chain, so the code that callers log names the earliest
    // check that failed.
    int32 Result = LibRtc::ShutdownInProgressChecker();
    if (Result == 0)
        Result = LibRtc::InitializeChecker();
    if (Result == 0)
        Result = LibRtc::InGameThreadChecker();
    return Result;
}

void SetLibRtcLogLevel(int32 Category, int32 Level)
{
    if (!IsShuttingDown())
        LibRtc::GetLogService()->SetLowestLevel(Category, Level);
}

// The temporary strong reference is gone before the lock is let go, so this query cannot become
// the last holder and destroy the object itself.
template <typename T> bool IsHolderAlive(TProcessHolder<T>& Holder)
{
    std::lock_guard Guard(Holder.Lock);
    return Holder.Weak.Pin().IsValid();
}

// Drops one platform's reference and clears the slot if it was the last. With platforms A and B,
// A's release still finds the object through B and leaves the slot alone; B's release finds
// nothing, logs the optional Cleanup text and resets the weak reference.
template <typename T> void ReleaseHolder(TProcessHolder<T>& Holder, TSharedPointer<T>& Field, const char16_t* Cleanup)
{
    std::lock_guard Guard(Holder.Lock);
    // The object's destructor, if this was the last reference, runs here under the lock.
    Field.Reset();
    if (!Holder.Weak.Pin())
    {
        if (Cleanup)
        {
            TAV_LOG(LogTAVRTC, VeryVerbose, u"%s", Cleanup);
        }
        Holder.Weak.Reset();
    }
}
} // namespace

// Levels are set before the sink is registered, so the sink starts with them in force. Categories
// 4 and 5, both shown as LibRTCCommon, get 0; the others get 400, the level OnLibRtcLogMessage
// writes at Log verbosity.
FLibRtcLoggerBinding::FLibRtcLoggerBinding()
{
    for (const int32 Category : {4, 5})
        SetLibRtcLogLevel(Category, 0);
    for (const int32 Category : {3, 2, 1, 0, 6, 7})
        SetLibRtcLogLevel(Category, 400);
    if (!IsShuttingDown())
        LibRtc::GetLogService()->RegisterLogger(LibRtc::FLoggerCallable(&OnLibRtcLogMessage));
}

// An empty callable takes the sink's place first, then one call sets every category back to 0.
FLibRtcLoggerBinding::~FLibRtcLoggerBinding()
{
    if (!IsShuttingDown())
        LibRtc::GetLogService()->RegisterLogger(LibRtc::FLoggerCallable());
    SetLibRtcLogLevel(LibRtc::AllLogCategories, 0);
}

FSharedLibRtcInstance::~FSharedLibRtcInstance()
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform Destroying SharedLibRtcInstance");
    if (!bInitialized)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose,
                u"RTCPlatform SharedLibRtcInstance skipping destruction as not being initialized");
        // Reached when MakeSharedLibRtcInstance gives up on a client whose Init did not succeed;
        // Shutdown must not be called for it.
        return;
    }
    // A failed guard skips the client's Shutdown, and its code is reported in the same warning as
    // a failure of Shutdown itself.
    int32 Result = RunGuards();
    if (Result == 0)
        Result = LibRtc::GetPlatform()->Shutdown();
    if (Result == 0)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform SharedLibRtcInstance has been destroyed");
        return;
    }
    const LibRtc::FResultInfo& Info = LibRtc::GetResultInfo(Result);
    TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Failed to shutdown LibRTC. ResultCode=[%s] Description=[%s]", Info.Name,
            Info.Description);
}

FLibRtcSession::~FLibRtcSession()
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform Destroying LibRTC session");
    // With the client already shutting down, the session is not closed separately.
    if (IsShuttingDown())
        return;
    const int32 Result = LibRtc::GetPlatform()->ShutdownSession(Key);
    if (Result == 0)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform LibRTC session has been destroyed");
        return;
    }
    TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to shutdown LibRTC session with result: %s",
            LibRtc::GetResultInfo(Result).Name);
}

namespace
{
// Returns null unless the client's Init succeeded. The caller holds the instance lock, so only one
// thread can be in here at a time.
TSharedPointer<FSharedLibRtcInstance> MakeSharedLibRtcInstance()
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform Initializing SharedLibRtcInstance");
    TSharedPointer<FSharedLibRtcInstance> Instance = MakeShared<FSharedLibRtcInstance>();
    const FSdkGlobalState& Global = FSdkGlobalState::Get();
    LibRtc::FPlatformInitOptions Config;
    Config.NetworkThreadAffinity = Global.NetworkWorkerMask;
    // The worker and signaling threads share one affinity mask; the network thread has its own.
    Config.WorkerThreadAffinity = Global.ConferenceIoMask;
    Config.SignalingThreadAffinity = Global.ConferenceIoMask;
    Config.NetworkStatus = uint32(LibRtc::ENetworkStatus::Online);
    if (!IsShuttingDown())
        Instance->bInitialized = LibRtc::GetPlatform()->Init(Config) == 0;
    // Returning null drops the only reference, and the destructor then sees bInitialized false and
    // leaves the client alone.
    if (!Instance->bInitialized)
        return {};
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform SharedLibRtcInstance has been fully initialized");
    return Instance;
}
} // namespace

// The object's address serves as session key, which is unique among live platforms. The dispatcher
// is made here rather than in Init, so Tick and Shutdown can use it without a null check.
FRTCPlatform::FRTCPlatform()
    : SessionKey(reinterpret_cast<uintptr_t>(this)), AsyncDispatcher(MakeShared<FRTCAsyncDispatcher>())
{
}

FRTCPlatform::~FRTCPlatform()
{
    // Reverse order of the fields; the process-wide ones through their holders, so the weak slots are cleared.
    if (GameThreadContext)
        ShutdownLibRtcGameThreadContext();
    // Before the instance is released, because closing the session is a call into the client that
    // the instance keeps initialised.
    Session.Reset();
    if (PlatformLibRtcInstance)
        UnloadLibRtcPlatform();
    if (Logger)
        ShutdownLibRtcLogger();
}

bool FRTCPlatform::Init(TSharedPointer<FVaveRazidPlatform> Platform)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::Init");
    Owner = Platform;
    // Owner is weak, so dropping the parameter's strong reference here means Init does not keep
    // the platform alive while it runs.
    Platform.Reset();
    if (!InitializeLibRtcGameThreadContext())
        return false;
    if (!LibRtc::IsRTCGameThread())
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Trying to use another thread as a game thread which is unacceptable");
        // Only the context has been taken at this point. Each later failure releases one thing
        // more, newest first.
        ShutdownLibRtcGameThreadContext();
        return false;
    }
    if (!InitializeLibRtcLogger())
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to do LibRTC logger initialization");
        ShutdownLibRtcGameThreadContext();
        return false;
    }
    if (!LoadLibRtcPlatform())
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to do LibRTC initialization");
        ShutdownLibRtcLogger();
        ShutdownLibRtcGameThreadContext();
        return false;
    }
    // The dispatcher is given a strong reference to this object, which requires that the object
    // was made with MakeShared.
    if (!AsyncDispatcher->Init(PinSelf()))
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to do async dispatcher initialization");
    }
    else if (InitializeLibRtcSession())
    {
        return true;
    }
    else
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to do LibRTC session initialization");
        // Only a dispatcher whose Init succeeded is shut down; if its own Init failed, control
        // goes straight to the common releases below.
        AsyncDispatcher->Shutdown();
    }
    UnloadLibRtcPlatform();
    ShutdownLibRtcLogger();
    ShutdownLibRtcGameThreadContext();
    return false;
}

// Queued game-thread work runs even without a session, so after PreShutdown the dispatcher is
// still served while the client is no longer ticked.
void FRTCPlatform::Tick()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::Tick");
    AsyncDispatcher->Tick();
    if (!Session)
        return;
    const FPlatformScope TickScope("Vell::Tarnwick::FRTCPlatform::TickLibRtc");
    int32 Result = RunGuards();
    if (Result == 0)
        Result = LibRtc::GetPlatform()->Tick(SessionKey);
    if (Result != 0)
    {
        const LibRtc::FResultInfo& Info = LibRtc::GetResultInfo(Result);
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Failed to tick LibRTC. ResultCode=[%s] Description=[%s]", Info.Name,
                Info.Description);
    }
}

// Must come before Shutdown, which does not touch the session: a session left open would last
// until the destructor, after this platform has given up its hold on the client instance. A second
// call finds no session and does nothing.
void FRTCPlatform::PreShutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::PreShutdown");
    if (Session)
        ShutdownLibRtcSession();
}

void FRTCPlatform::Shutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::Shutdown");
    // The dispatcher stops first, while the client, the log sink and the owner are still there for
    // its remaining tasks. The releases then mirror the order of Init.
    AsyncDispatcher->Shutdown();
    UnloadLibRtcPlatform();
    ShutdownLibRtcLogger();
    ShutdownLibRtcGameThreadContext();
    Owner.Reset();
}

TWeakPointer<FVaveRazidPlatform> FRTCPlatform::GetPlatformWeak() const
{
    return Owner;
}

// Null before Init, after Shutdown, or once the owner is gone. It goes through the virtual
// GetPlatformWeak, so an override of that one also decides what is pinned here.
TSharedPointer<FVaveRazidPlatform> FRTCPlatform::GetPlatformPinned() const
{
    return GetPlatformWeak().Pin();
}

uintptr_t FRTCPlatform::GetSessionKey() const
{
    return SessionKey;
}

// Pins the context another platform already made, or makes one and publishes it through the weak
// slot, all under one lock.
bool FRTCPlatform::InitializeLibRtcGameThreadContext()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::InitializeLibRtcGameThreadContext");
    TProcessHolder<FLibRtcGameThreadContext>& Holder = GameThreadHolder();
    std::lock_guard Guard(Holder.Lock);
    GameThreadContext = Holder.Weak.Pin();
    if (!GameThreadContext)
    {
        GameThreadContext = MakeShared<FLibRtcGameThreadContext>();
        Holder.Weak = GameThreadContext;
    }
    return GameThreadContext.IsValid();
}

void FRTCPlatform::ShutdownLibRtcGameThreadContext()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::ShutdownLibRtcGameThreadContext");
    ReleaseHolder(GameThreadHolder(), GameThreadContext, nullptr);
}

// Same pattern as the game-thread context. The sink is registered only when the binding is first
// made, so a second platform does not register it again.
bool FRTCPlatform::InitializeLibRtcLogger()
{
    TProcessHolder<FLibRtcLoggerBinding>& Holder = LoggerHolder();
    std::lock_guard Guard(Holder.Lock);
    Logger = Holder.Weak.Pin();
    if (!Logger)
    {
        Logger = MakeShared<FLibRtcLoggerBinding>();
        Holder.Weak = Logger;
    }
    return Logger.IsValid();
}

void FRTCPlatform::ShutdownLibRtcLogger()
{
    ReleaseHolder(LoggerHolder(), Logger, nullptr);
}

// Joins a running client if any platform holds one; otherwise initialises it. The lock stays held
// through the client's Init, so a second caller waits and then finds the finished instance.
bool FRTCPlatform::LoadLibRtcPlatform()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::LoadLibRtcPlatform");
    TProcessHolder<FSharedLibRtcInstance>& Holder = InstanceHolder();
    std::lock_guard Guard(Holder.Lock);
    PlatformLibRtcInstance = Holder.Weak.Pin();
    if (PlatformLibRtcInstance)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose,
                u"RTCPlatform PlatformLibRtcInstance Using already constructed SharedLibRtcInstance");
        return true;
    }
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform PlatformLibRtcInstance Initializing new SharedLibRtcInstance");
    PlatformLibRtcInstance = MakeSharedLibRtcInstance();
    if (!PlatformLibRtcInstance)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose,
                u"RTCPlatform PlatformLibRtcInstance Skipping SharedLibRtcInstance usage as unconstructed");
        return false;
    }
    // Published only after success. A failed attempt leaves the slot empty, and the next platform
    // tries the initialisation afresh.
    Holder.Weak = PlatformLibRtcInstance;
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform PlatformLibRtcInstance Using new constructed SharedLibRtcInstance");
    return true;
}

// The destroying line is logged for every platform, but the cleanup text and the client's shutdown
// come only with the last reference.
void FRTCPlatform::UnloadLibRtcPlatform()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::UnloadLibRtcPlatform");
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform PlatformLibRtcInstance Destroying");
    ReleaseHolder(InstanceHolder(), PlatformLibRtcInstance, u"RTCPlatform SharedLibRtcInstance Cleanup");
}

// Opens the session under SessionKey with the owner's current status values.
bool FRTCPlatform::InitializeLibRtcSession()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::InitializeLibRtcSession");
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform InitializeLibRtcSession");
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform Initializing new LibRTC session");
    LibRtc::FSessionInit Record;
    // The pin keeps the owner alive while its values are read. If it is already gone, the record
    // keeps its defaults and the session is still requested.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = GetPlatformPinned())
    {
        const TOptionalValue<FPlatformRTCOptions>& Options = Pinned->GetRTCOptions();
        // Without RTC options the background mode is sent as 0.
        Record.BackgroundMode = Options.IsSet() ? uint32(Options.GetValue().BackgroundMode) : 0;
        Record.ApplicationStatus = uint32(Pinned->GetApplicationStatus());
        Record.NetworkStatus = uint32(Pinned->GetNetworkStatus());
    }
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform Creating LibRTC session");
    // A shutdown in progress counts as a refusal: no session is made then.
    const int32 Result = IsShuttingDown() ? int32(LibRtc::EResultCode::ShutdownInvoked)
                                          : LibRtc::GetPlatform()->InitSession(SessionKey, Record);
    if (Result != 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to initialize LibRTC session with result: %s",
                LibRtc::GetResultInfo(Result).Name);
        TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Unable to initialize LibRTC session");
        return false;
    }
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform LibRTC session has been fully initialized");
    // Made only after the client accepted the key, so a refused session is never closed by the
    // destructor.
    Session = MakeShared<FLibRtcSession>(SessionKey);
    return true;
}

void FRTCPlatform::ShutdownLibRtcSession()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCPlatform::ShutdownLibRtcSession");
    TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform ShutdownLibRtcSession");
    TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform LibRtc Session Destroying");
    // The reset runs the session's destructor, which makes the closing call to the client.
    Session.Reset();
}

// The whole name must match: "smooth" gives Smooth, while "Smooth2" falls through to Disabled.
EMigrationMode ParseMigrationMode(const FWideString& Text)
{
    if (Text.EqualsIgnoreCase(u"Disabled"))
        return EMigrationMode::Disabled;
    if (Text.EqualsIgnoreCase(u"Smooth"))
        return EMigrationMode::Smooth;
    if (Text.EqualsIgnoreCase(u"Phased"))
        return EMigrationMode::Phased;
    return EMigrationMode::Disabled;
}

// The names are string literals, so the returned pointer stays valid and is not to be freed.
const char16_t* GetLibRtcCategoryName(int32 Category)
{
    switch (Category)
    {
    case 0:
        return u"LibRTCRTCP";
    case 1:
        return u"LibRTCMediaService";
    case 2:
        return u"LibRTCCore";
    case 3:
        return u"LibRTCAudio";
    case 6:
        return u"LibRTCVideo";
    case 7:
        return u"LibRTCVideoCodec";
    default:
        return u"LibRTCCommon";
    }
}

// Only the exact level values listed are written; a level such as 450 is dropped by the default
// case. Category 6 at level 300 becomes a warning that starts with "LibRTCVideo: ". The message is
// passed as an argument, not as the format, so percent signs in it are harmless.
void OnLibRtcLogMessage(LibRtc::ELogCategory Category, LibRtc::ELogLevel Level, const FWideString& Message)
{
    const char16_t* Name = GetLibRtcCategoryName(static_cast<int32>(Category));
    switch (static_cast<int32>(Level))
    {
    case 100:
        LowLevelFatalError(__FILE__, __LINE__, u"%s: %s", Name, *Message);
        break;
    case 200:
        TAV_LOG(LogTAVRTC, Error, u"%s: %s", Name, *Message);
        break;
    case 300:
        TAV_LOG(LogTAVRTC, Warning, u"%s: %s", Name, *Message);
        break;
    case 400:
        TAV_LOG(LogTAVRTC, Log, u"%s: %s", Name, *Message);
        break;
    case 500:
        TAV_LOG(LogTAVRTC, Verbose, u"%s: %s", Name, *Message);
        break;
    case 600:
        TAV_LOG(LogTAVRTC, VeryVerbose, u"%s: %s", Name, *Message);
        break;
    default:
        break;
    }
}

// The holders are locked one after another, not together, so the answer can be outdated if
// platforms are starting or stopping on another thread.
bool IsAnyLibRtcProcessReferenceAlive()
{
    return IsHolderAlive(InstanceHolder()) || IsHolderAlive(GameThreadHolder()) || IsHolderAlive(LoggerHolder());
}
} // namespace Vell::Tarnwick
