/// \file FForeignThread: registration of threads the engine did not start.
#include "Core/Platform/ForeignThread.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

FForeignThread::FForeignThread(FWideString&& InName)
{
    Name = static_cast<FWideString&&>(InName);
    ThreadId = FPlatformThreading::GetCurrentThreadId();
    AffinityMask = AllProcessors;
    Priority = EThreadPriority::Standard;
    if (FThreadRegistry* Registry = FThreadRegistry::Get())
        Registry->AddThread(ThreadId, this);
}

// The base destructor leaves the thread registry.
FForeignThread::~FForeignThread() = default;
