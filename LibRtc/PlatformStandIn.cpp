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
constexpr int32 PlatformUnexpectedError = static_cast<int32>(EResultCode::UnexpectedError);
constexpr int32 PlatformNotInitialized = static_cast<int32>(EResultCode::NotInitialized);

void LogPlatformNotInitialized() { FLogger::LogError(ELogCategory::Core, u"LibRTC is not initialized."); }
} // namespace

FPlatform::FPlatform() : Client(MakeShared<FRtcpClient>()) { Client->WeakSelf = Client; }

FPlatform::~FPlatform() { Shutdown(); }

int32 FPlatform::Init(const FRtcpClientConfig& Config)
{
    if (IsInitialized())
        return static_cast<int32>(EResultCode::AlreadyInitialized);
    if (!Client->Initialize(Config))
        return static_cast<int32>(EResultCode::RtcpFailure);
    bInitialized.store(true, std::memory_order_release);
    return 0;
}

int32 FPlatform::Shutdown()
{
    if (!IsInitialized())
        return PlatformNotInitialized;
    bShuttingDown.store(true, std::memory_order_release);
    Client->Uninitialize();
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
    if (Expected != 0 && Expected == Used)
        return 0;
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
