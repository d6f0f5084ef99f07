/// \file FForeignThread: the thread object that stands for a thread the engine did not start.
#pragma once

#include "Core/Platform/PlatformThread.h"

// Made on the thread it stands for (a WebRTC thread, the audio capture send thread), so that the thread has a name
// and an entry in the thread registry: the constructor records the calling thread's id and registers it, the
// destructor removes it. It runs nothing: priority, suspension and waits do nothing, Terminate and Start fail.
class FForeignThread final : public FPlatformThread
{
public:
    explicit FForeignThread(FWideString&& InName);
    ~FForeignThread() override;

    void SetPriority(EThreadPriority) override {}
    void SetSuspended(bool) override {}
    bool Terminate(bool) override { return false; }
    void WaitForExit() override {}
    bool Start(FThreadRunnable*, const char16_t*, uint32_t, EThreadPriority, uint64_t, bool) override { return false; }
};
