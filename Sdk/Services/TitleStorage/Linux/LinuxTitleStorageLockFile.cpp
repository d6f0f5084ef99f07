/// \file The Linux form of the cache directory lock: an advisory exclusive flock held on an open descriptor.
#include "Sdk/Services/TitleStorage/TitleStorageLockFile.h"

#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include <unistd.h>

namespace Vell::Tarnwick
{
bool FTitleStorageLockFile::TryAcquire(const FWideString& Path)
{
    if (IsHeld())
        return true;
    // The lock dies with the descriptor, so a crashed owner never leaves the directory locked; a file deleted or
    // replaced before its lock is not what others open, so it is not trusted.
    int File = -1;
    int Error = 0;
    if (LockStorageFile(Path, EStorageFileOpen::OpenOrCreate, true, File, Error) != EStorageFileLock::Held)
        return false;
    Descriptor.store(File, std::memory_order_release);
    return true;
}

void FTitleStorageLockFile::Release()
{
    const int File = Descriptor.exchange(-1, std::memory_order_acq_rel);
    if (File >= 0)
        close(File);
}
} // namespace Vell::Tarnwick
