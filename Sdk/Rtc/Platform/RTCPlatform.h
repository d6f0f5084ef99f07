/// \file FRTCPlatform: binds one SDK platform's RTC client to the process-wide conference client, which is
/// initialised once, accepts calls from one game thread and keeps one session per platform.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"
#include "Sdk/Rtc/Platform/RTCMigrationMode.h"

#include <cstdint>

class FVaveRazidPlatform;

namespace LibRtc
{
enum class ELogCategory : int32;
enum class ELogLevel : int32;
} // namespace LibRtc

namespace Vell::Tarnwick
{
class FLibRtcGameThreadContext;
class FLibRtcLoggerBinding;
class FSharedLibRtcInstance;
class FLibRtcSession;

// Made with MakeShared. The game-thread context, the logger binding and the conference-client instance are shared
// by every platform of the process (the last one released destroys them); the session is this platform's own,
// named by the object's address. Game thread only.
class FRTCPlatform : public TSharedSelf<FRTCPlatform>
{
public:
    FRTCPlatform();
    virtual ~FRTCPlatform();
    FRTCPlatform(const FRTCPlatform&) = delete;
    FRTCPlatform& operator=(const FRTCPlatform&) = delete;

    // False, with everything it took released again, when the calling thread is not the RTC game thread or a
    // conference-client step fails.
    virtual bool Init(TSharedPointer<FVaveRazidPlatform> Platform);
    // Runs the dispatcher's game-thread queue, then ticks the session; failures are only logged.
    virtual void Tick();
    // Releases the session.
    virtual void PreShutdown();
    // Waits for the dispatcher's tasks, then releases the process-wide references and the owner.
    virtual void Shutdown();
    virtual TWeakPointer<FVaveRazidPlatform> GetPlatformWeak() const;
    virtual TSharedPointer<FVaveRazidPlatform> GetPlatformPinned() const;
    virtual uintptr_t GetSessionKey() const;
    virtual const TSharedPointer<FRTCAsyncDispatcher>& GetAsyncDispatcher() const { return AsyncDispatcher; }

#if TAV_TEST_SEAMS
    bool HasSessionForTesting() const
    {
        return Session.IsValid();
    }
#endif

private:
    bool InitializeLibRtcGameThreadContext();
    void ShutdownLibRtcGameThreadContext();
    bool InitializeLibRtcLogger();
    void ShutdownLibRtcLogger();
    bool LoadLibRtcPlatform();
    void UnloadLibRtcPlatform();
    bool InitializeLibRtcSession();
    void ShutdownLibRtcSession();

    TWeakPointer<FVaveRazidPlatform> Owner;
    const uintptr_t SessionKey;
    TSharedPointer<FRTCAsyncDispatcher> AsyncDispatcher;
    TSharedPointer<FLibRtcLoggerBinding> Logger;
    TSharedPointer<FSharedLibRtcInstance> PlatformLibRtcInstance;
    TSharedPointer<FLibRtcSession> Session;
    TSharedPointer<FLibRtcGameThreadContext> GameThreadContext;
};

// The display name of a conference-client log category ("LibRTCCommon" for 4, 5 and unknown ids).
const char16_t* GetLibRtcCategoryName(int32 Category);
// The conference client's log sink: "<name>: <message>" into LogTAVRTC at the level's verbosity; level 100 goes to
// the fatal-error record (which never ends the process). Any thread.
void OnLibRtcLogMessage(LibRtc::ELogCategory Category, LibRtc::ELogLevel Level, const FWideString& Message);
// True while any of the three process-wide objects is alive.
bool IsAnyLibRtcProcessReferenceAlive();
} // namespace Vell::Tarnwick
