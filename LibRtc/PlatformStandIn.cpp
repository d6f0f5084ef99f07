/// \file The conference platform stand-in and its guards.
#include "LibRtc/PlatformStandIn.h"

#include "Core/Platform/PlatformThreading.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcGameThreadId.h"

#include <pthread.h>

#include <new>

namespace LibRtc
{
namespace
{
// Keeps one platform per process, which drives the client's threads and a table of sessions keyed
// by numbers the caller supplies. Until Init has started the client, posting work and the session
// calls answer NotInitialized. Most session calls go through WithSession, which finds the record
// under SessionsLock and applies a small change to it. Shutdown stops the client, empties the
// table and clears the initialised flag. The guards at the end turn a wrong platform state or
// calling thread into a result code with an error line.
constexpr int32 PlatformUnexpectedError = static_cast<int32>(EResultCode::UnexpectedError);
constexpr int32 PlatformNotInitialized = static_cast<int32>(EResultCode::NotInitialized);

void LogPlatformNotInitialized() { FLogger::LogError(ELogCategory::Core, u"LibRTC is not initialized."); }
} // namespace

FPlatform::FPlatform() : Client(MakeShared<FRtcpClient>()) { Client->WeakSelf = Client; }

// On a platform that was not initialised, or was already shut down, Shutdown returns at its first
// check and nothing happens here.
FPlatform::~FPlatform() { Shutdown(); }

int32 FPlatform::Init(const FRtcpClientConfig& Config)
{
    if (IsInitialized())
        return static_cast<int32>(EResultCode::AlreadyInitialized);
    if (!Client->Initialize(Config))
        return static_cast<int32>(EResultCode::RtcpFailure);
    // Set only after the client has started, so a thread that reads true through the acquire load
    // in IsInitialized also sees the started client. A failed start leaves it false.
    bInitialized.store(true, std::memory_order_release);
    return 0;
}

int32 FPlatform::Shutdown()
{
    if (!IsInitialized())
        return PlatformNotInitialized;
    // Raised before the client stops and dropped last. bInitialized stays true meanwhile, so a
    // call in that window still passes the IsInitialized check, and only IsShutdownInProgress
    // tells it apart.
    bShuttingDown.store(true, std::memory_order_release);
    Client->Uninitialize();
    {
        std::lock_guard Guard(SessionsLock);
        Sessions.Empty();
    }
    bInitialized.store(false, std::memory_order_release);
    bShuttingDown.store(false, std::memory_order_release);
    return 0;
}

int32 FPlatform::InvokeOnThread(EThreadContext Context, TCallable<void()>& Callable)
{
    if (!IsInitialized())
    {
        LogPlatformNotInitialized();
        return PlatformNotInitialized;
    }
    // The unsigned cast makes one upper bound enough. A value such as 3 is turned away before the
    // callable is touched.
    if (static_cast<uint32>(Context) > static_cast<uint32>(EThreadContext::Worker))
        return PlatformUnexpectedError;
    return Client->InvokeOnThread(Context, std::move(Callable)) ? 0 : PlatformUnexpectedError;
}

FCanInvokeDirectly FPlatform::CanInvokeOnThreadDirectly(EThreadContext Context) const
{
    if (!IsInitialized())
    {
        LogPlatformNotInitialized();
        return {PlatformNotInitialized, false};
    }
    if (Context != EThreadContext::Signaling)
        return {PlatformUnexpectedError, false};
    return {0, Client->IsCurrentThread(Context)};
}

int32 FPlatform::InitSession(uintptr_t Key, const FSessionInit& Init)
{
    if (!IsInitialized())
        return PlatformNotInitialized;
    if (Key == 0)
        return static_cast<int32>(EResultCode::InvalidParameters);
    std::lock_guard Guard(SessionsLock);
    // The lookup and the Add share one lock, so two callers with the same key cannot both succeed:
    // the second gets AlreadyInitialized and the first record keeps its counters.
    if (Sessions.Find(uint64(Key)))
        return static_cast<int32>(EResultCode::AlreadyInitialized);
    FSessionRecord Record;
    Record.Init = Init;
    Sessions.Add(uint64(Key), Record);
    return 0;
}

int32 FPlatform::ShutdownSession(uintptr_t Key)
{
    if (!IsInitialized())
        return PlatformNotInitialized;
    std::lock_guard Guard(SessionsLock);
    return Sessions.Remove(uint64(Key)) != 0 ? 0 : static_cast<int32>(EResultCode::InvalidSession);
}

// Runs Change with SessionsLock held. std::mutex is not recursive, so Change must not call a
// session method, and it must not keep the record's address, since the entry can be removed once
// the lock is gone.
int32 FPlatform::WithSession(uintptr_t Key, const TCallable<void(FSessionRecord&)>& Change)
{
    if (!IsInitialized())
        return PlatformNotInitialized;
    std::lock_guard Guard(SessionsLock);
    FSessionRecord* Record = Sessions.Find(uint64(Key));
    if (!Record)
        return static_cast<int32>(EResultCode::InvalidSession);
    Change(*Record);
    return 0;
}

int32 FPlatform::Tick(uintptr_t Key)
{
    if (bTicking)
        return static_cast<int32>(EResultCode::AlreadyInProgress);
    const int32 Result = WithSession(Key, [](FSessionRecord& Record) { ++Record.Ticks; });
    if (Result == 0 && TickHook)
    {
        // WithSession has released the lock by now, so the hook may call session methods. It is
        // moved out and cleared first, so it runs once and may install a successor. If it calls
        // Tick, bTicking answers AlreadyInProgress before anything is counted: Ticks goes from 0
        // to 1 for the outer call and stays 1.
        TCallable<void()> Hook = std::move(TickHook);
        TickHook = nullptr;
        bTicking = true;
        Hook();
        bTicking = false;
    }
    return Result;
}

int32 FPlatform::NetworkStatusChanged(uintptr_t Key, uint32 Previous, uint32 Current)
{
    // Only the latest pair is kept. After a change from 1 to 2 and another from 2 to 1,
    // NetworkChanges is 2 and the stored pair is 2, 1.
    return WithSession(Key, [&](FSessionRecord& Record) {
        ++Record.NetworkChanges;
        Record.LastNetworkPrevious = Previous;
        Record.LastNetworkCurrent = Current;
    });
}

int32 FPlatform::ApplicationStatusChanged(uintptr_t Key, uint32 Previous, uint32 Current, double, bool)
{
    return WithSession(Key, [&](FSessionRecord& Record) {
        ++Record.ApplicationChanges;
        Record.LastApplicationPrevious = Previous;
        Record.LastApplicationCurrent = Current;
    });
}

bool FPlatform::GetSessionForTesting(uintptr_t Key, FSessionRecord& Out) const
{
    std::lock_guard Guard(SessionsLock);
    const FSessionRecord* Record = Sessions.Find(uint64(Key));
    if (!Record)
        return false;
    // Copied under the lock, so the caller gets a snapshot and no pointer into the table. Out is
    // left alone when the key is unknown.
    Out = *Record;
    return true;
}

void FPlatform::SetTickHookForTesting(TCallable<void()> Hook) { TickHook = std::move(Hook); }

TSharedPointer<FPlatform> GetPlatform()
{
    // Never destroyed: no exit-time destructor joins threads after main.
    alignas(TSharedPointer<FPlatform>) static unsigned char Storage[sizeof(TSharedPointer<FPlatform>)];
    static TSharedPointer<FPlatform>* const Platform = ::new (Storage) TSharedPointer<FPlatform>(MakeShared<FPlatform>());
    return *Platform;
}

int32 ShutdownInProgressChecker()
{
    if (!GetPlatform()->IsShutdownInProgress())
        return 0;
    FLogger::LogError(ELogCategory::Core, u"'ShutdownInProgressChecker' has been alarmed.");
    return static_cast<int32>(EResultCode::ShutdownInvoked);
}

int32 InitializeChecker()
{
    if (GetPlatform()->IsInitialized())
        return 0;
    FLogger::LogError(ELogCategory::Core, u"'InitializeChecker' has been alarmed.");
    return PlatformNotInitialized;
}

int32 InGameThreadChecker()
{
    const uint32 Expected = Vell::Tarnwick::GRTCGameThreadId.load(std::memory_order_acquire);
    const uint32 Used = FPlatformThreading::GetCurrentThreadId();
    // An expected id of 0 never matches, so every thread is refused until a game thread id has
    // been stored.
    if (Expected != 0 && Expected == Used)
        return 0;
    // Asked first so that the thread's name is looked up only when the line will be written.
    if (FLogger::IsEnabled(ELogCategory::Core, ELogLevel::Error))
    {
        char Name[32] = {};
        pthread_getname_np(pthread_self(), Name, sizeof(Name));
        FLogger::LogError(ELogCategory::Core,
                          u"'InGameThreadChecker' has been alarmed. ExpectedGameThread=[Id=[{0}]] "
                          u"UsedThread=[Id=[{1}] Name=[{2}]]",
                          Expected, Used, FromUtf8(Name));
    }
    return static_cast<int32>(EResultCode::NotGameThread);
}
} // namespace LibRtc
