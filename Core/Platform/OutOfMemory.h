/// \file Out-of-memory reporting: the first report's record and its notification.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/MultiDelegate.h"

#include <cstddef>

// Set by the first out-of-memory report and never cleared; written without a lock (only the first report goes past
// the Handling test). The error device copies the first three fields into the crash-context record.
struct FOutOfMemoryState
{
    bool Handling = false;
    uint64 FailedSize = 0;
    uint32 FailedAlignment = 0;
    void* BackupPool = nullptr; // never reserved by this library
};

class FPlatformMemory
{
public:
    static FOutOfMemoryState& GetOutOfMemoryState();
    // Broadcast once, by the first report, on the reporting thread. Made on first use.
    static TMultiDelegate<void()>& OnOutOfMemory();
    // Records the failed request; the first call also logs the memory statistics at Warning in LogMemory and
    // reports "Ran out of memory allocating %llu bytes with alignment %u" as a fatal error (which requests a forced
    // exit). The process is not ended here: the caller gets control back and must fail its request.
    static void OnOutOfMemory(uint64 Size, uint32 Alignment);
};
