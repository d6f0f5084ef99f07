/// \file The API guards.
#include "LibRtc/ApiGuards.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcGameThreadId.h"
#include "LibRtc/Platform.h"

namespace LibRtc
{
int32 ShutdownInProgressChecker()
{
    const TSharedPointer<FPlatform> Platform = GetPlatform();
    if (!Platform || !Platform->IsShutdownInProgress())
        return 0;
    FLogger::LogError(ELogCategory::Core, u"'ShutdownInProgressChecker' has been alarmed.");
    return static_cast<int32>(EResultCode::ShutdownInvoked);
}

int32 InitializeChecker()
{
    // After the services' teardown there is no platform: not initialised.
    const TSharedPointer<FPlatform> Platform = GetPlatform();
    if (Platform && Platform->IsInitialized())
        return 0;
    FLogger::LogError(ELogCategory::Core, u"'InitializeChecker' has been alarmed.");
    return static_cast<int32>(EResultCode::NotInitialized);
}

int32 InGameThreadChecker()
{
    // Unset reads as 0, which no thread has: every thread fails until the game thread is bound.
    const uint32 Expected = GRTCGameThreadId.load(std::memory_order_acquire);
    const uint32 Used = FPlatformThreading::GetCurrentThreadId();
    if (Expected == Used)
        return 0;
    if (FLogger::IsEnabled(ELogCategory::Core, ELogLevel::Error))
    {
        FWideString Name;
        if (FThreadRegistry* Registry = FThreadRegistry::Get())
            Name = Registry->GetThreadName(Used);
        FLogger::LogError(ELogCategory::Core,
                          u"'InGameThreadChecker' has been alarmed. ExpectedGameThread=[Id=[{0}]] "
                          u"UsedThread=[Id=[{1}] Name=[{2}]]",
                          Expected, Used, Name);
    }
    return static_cast<int32>(EResultCode::NotGameThread);
}

void SessionChecker(int32 Code)
{
    if (Code != 0)
        FLogger::LogError(ELogCategory::Core, u"'SessionChecker' has been alarmed.");
}
} // namespace LibRtc
