/// \file FTitleStorageLockFile: the exclusive hold one process keeps on a title storage cache directory.
#pragma once

#include "Core/Containers/WideString.h"

#include <atomic>

namespace Vell::Tarnwick
{
// Held from a successful TryAcquire until Release, destruction or the end of the process; while one process holds
// a path's lock no other can acquire it, and deleting or recreating the file does not hand it to anyone (a lock on
// a file that is no longer the one at the path is refused). The content is never read or written. One owner thread
// calls TryAcquire and Release; IsHeld may be read from any thread.
class FTitleStorageLockFile
{
public:
    FTitleStorageLockFile() = default;
    FTitleStorageLockFile(const FTitleStorageLockFile&) = delete;
    FTitleStorageLockFile& operator=(const FTitleStorageLockFile&) = delete;
    ~FTitleStorageLockFile() { Release(); }

    // True when held afterwards; creates the file when missing.
    bool TryAcquire(const FWideString& Path);
    void Release();
    bool IsHeld() const { return Descriptor.load(std::memory_order_acquire) >= 0; }

private:
    std::atomic<int> Descriptor{-1};
};
} // namespace Vell::Tarnwick
