/// \file The Linux form of the scratch file hold: a shared flock for each transfer, an exclusive one for the sweep.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageScratchHold.h"

#include "Core/Containers/Array.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Vell::Tarnwick
{
FScratchFileHold& FScratchFileHold::operator=(FScratchFileHold&& Other) noexcept
{
    if (this != &Other)
    {
        Release();
        Descriptor = Other.Descriptor;
        Other.Descriptor = -1;
    }
    return *this;
}

bool FScratchFileHold::Take(const FWideString& Path, int& OutError)
{
    Release();
    OutError = 0;
    // A sweep holds a file it deletes only for the delete itself: a few waits of a millisecond outlast it.
    for (int32 Attempt = 0; Attempt < 50; ++Attempt)
    {
        int File = -1;
        switch (LockStorageFile(Path, EStorageFileOpen::CreateNew, false, File, OutError))
        {
        case EStorageFileLock::Held:
            Descriptor = File;
            return true;
        case EStorageFileLock::Unlockable:
            OutError = 0;
            return true;
        case EStorageFileLock::Failed:
            return false;
        case EStorageFileLock::Busy:
        case EStorageFileLock::Moved:
            // Locked by a sweep that deletes it, or deleted between the making and the lock: the next attempt makes
            // it anew.
            break;
        }
        const struct timespec Wait
        {
            0, 1000000
        };
        nanosleep(&Wait, nullptr);
    }
    return false;
}

void FScratchFileHold::Release()
{
    if (Descriptor >= 0)
        close(Descriptor);
    Descriptor = -1;
}

EScratchSweep DeleteScratchFileUnlessHeld(const FWideString& Path, int& ErrorOut)
{
    ErrorOut = 0;
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    struct stat Entry;
    if (lstat(Native.GetData(), &Entry) != 0)
    {
        ErrorOut = errno;
        return errno == ENOENT ? EScratchSweep::Deleted : EScratchSweep::Unchecked;
    }
    if (!S_ISREG(Entry.st_mode))
    {
        if (unlink(Native.GetData()) == 0 || errno == ENOENT)
            return EScratchSweep::Deleted;
        ErrorOut = errno;
        return EScratchSweep::Unchecked;
    }
    int File = -1;
    switch (LockStorageFile(Path, EStorageFileOpen::OpenExisting, true, File, ErrorOut))
    {
    case EStorageFileLock::Held:
        break;
    case EStorageFileLock::Busy:
        ErrorOut = 0;
        return EScratchSweep::Held;
    case EStorageFileLock::Moved:
        // Replaced meanwhile: the file there now may be a new transfer's.
        ErrorOut = 0;
        return EScratchSweep::Held;
    case EStorageFileLock::Unlockable:
        return EScratchSweep::Unchecked;
    case EStorageFileLock::Failed:
        return ErrorOut == ENOENT ? EScratchSweep::Deleted : EScratchSweep::Unchecked;
    }
    // Deleted while locked: a transfer that opens the name meanwhile sees that its file is gone and makes it anew.
    EScratchSweep Result = EScratchSweep::Deleted;
    if (unlink(Native.GetData()) != 0 && errno != ENOENT)
    {
        ErrorOut = errno;
        Result = EScratchSweep::Unchecked;
    }
    close(File);
    return Result;
}
} // namespace Vell::Tarnwick
