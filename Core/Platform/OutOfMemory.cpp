/// \file Out-of-memory reporting.
#include "Core/Platform/OutOfMemory.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformMisc.h"

#include <cstdlib>
#include <new>

FOutOfMemoryState& FPlatformMemory::GetOutOfMemoryState()
{
    // Constant-initialised, so reaching the state runs no constructor and needs no memory, even in
    // the middle of a failed allocation.
    static constinit FOutOfMemoryState State;
    return State;
}

TMultiDelegate<void()>& FPlatformMemory::OnOutOfMemory()
{
    static TNeverDestroyed<TMultiDelegate<void()>> Notification;
    return Notification.Get();
}

void FPlatformMemory::OnOutOfMemory(uint64 Size, uint32 Alignment)
{
    FOutOfMemoryState& State = GetOutOfMemoryState();
    // Stored before the Handling test, so later reports overwrite these fields too and the state
    // holds the latest request.
    State.FailedSize = Size;
    State.FailedAlignment = Alignment;
    // Logging and the handlers below may themselves run out of memory; this return keeps such a
    // nested report from recursing.
    if (State.Handling)
        return;
    State.Handling = true;

    // Sampled before the broadcast, so the figures do not reflect anything the handlers release.
    const FMemoryStats Stats = FMemoryInfo::GetStats();
    TAV_LOG(LogMemory, Warning,
            u"MemoryStats:\n\tAvailablePhysical %llu\n\t AvailableVirtual %llu\n\t     UsedPhysical %llu\n\t "
            u"PeakUsedPhysical %llu\n\t      UsedVirtual %llu\n\t  PeakUsedVirtual %llu",
            (unsigned long long)Stats.AvailablePhysical, (unsigned long long)Stats.AvailableVirtual,
            (unsigned long long)Stats.UsedPhysical, (unsigned long long)Stats.PeakUsedPhysical,
            (unsigned long long)Stats.UsedVirtual, (unsigned long long)Stats.PeakUsedVirtual);
    // Handlers run before the fatal statement, so before the exit is requested.
    OnOutOfMemory().Broadcast();
    // The fatal statement records the line, hands the error history to the error device and requests the exit.
    TAV_LOG(LogMemory, Fatal, u"Ran out of memory allocating %llu bytes with alignment %u", (unsigned long long)Size,
            Alignment);
}
