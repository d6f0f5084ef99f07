/// \file The process-wide table of the library's threads by thread id, with their names and notifications.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class FPlatformThread;

// The game thread: the thread that initialised the library. Set by initialisation, read from any thread.
extern std::atomic<uint32_t> GameThreadId;
extern std::atomic<bool> GameThreadIdSet;
// True while no game thread is recorded, or on the game thread itself.
bool IsOnGameThread();

// Thread objects by id; the objects are not owned and each leaves the table when it is destroyed.
// Every operation is safe on any thread; the notifications are broadcast on the calling thread after the table
// lock is left, so handlers may call back into the registry.
// Get builds the registry on first use; after TearDown it yields null for the rest of the process.
class FThreadRegistry
{
public:
    TAV_SDK_HEAP_OBJECT

    static FThreadRegistry* Get();
    // Shutdown: frees the table and the handler lists and forgets the instance. No thread may use it any more.
    static void TearDown();

    // Adds Thread under Id unless Id is present (then nothing changes and nothing is broadcast).
    void AddThread(uint32_t Id, FPlatformThread* Thread);
    // Removes the entry holding Thread, if any.
    void RemoveThread(FPlatformThread* Thread);
    // "GameThread" for the game thread's id, the thread's own name (valid while it lives), or the empty string.
    const FWideString& GetThreadName(uint32_t Id);
    int32 Num();

    // Broadcast with (id, thread) after an entry was added or removed. A real thread announces itself on its own
    // thread before it sets its affinity and name; a simulated one on its creator's thread. Handlers may call the
    // registry but must not add to or remove from the notification that is firing.
    TMultiDelegateLocked<void(uint32_t, FPlatformThread*)> OnThreadAdded;
    TMultiDelegateLocked<void(uint32_t, FPlatformThread*)> OnThreadRemoved;

private:
    struct FEntry
    {
        uint32_t Id;
        FPlatformThread* Thread;
    };

    FThreadRegistry();
    int32 FindIndexLocked(uint32_t Id) const;

    std::recursive_mutex Lock;
    TArray<FEntry> Threads;
};
