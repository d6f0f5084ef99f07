/// \file The Linux form of the scratch file hold: a shared flock for each transfer, an exclusive one for the sweep.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageScratchHold.h"

#include "Core/Containers/Array.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PhysicalFileLayer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

bool FScratchFileHold::Take(const FWideString& Path)
{
    Release();
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    // A sweep holds a file it deletes only for the delete itself: a few waits of a millisecond outlast it.
    for (int32 Attempt = 0; Attempt < 50; ++Attempt)
    {
        // Private to the player, as the file's contents are.
        int File = open(Native.GetData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (File < 0 && errno == ENOENT)
        {
            FFileService::Get().MakeDirectory(FPathTool::ParentPath(Path), true);
            File = open(Native.GetData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (File < 0)
            return false;
        const bool bLocked = flock(File, LOCK_SH | LOCK_NB) == 0;
        const int LockError = bLocked ? 0 : errno;
        if (bLocked && FPhysicalFileLayer::IsDescriptorAtPath(File, Native.GetData()))
        {
            Descriptor = File;
            return true;
        }
        close(File);
        // Locked by a sweep that deletes it, or deleted between the open and the lock: the next open makes it anew.
        if (!bLocked && LockError != EWOULDBLOCK)
            return false;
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
    const int File = open(Native.GetData(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
    {
        ErrorOut = errno;
        return errno == ENOENT ? EScratchSweep::Deleted : EScratchSweep::Unchecked;
    }
    EScratchSweep Result = EScratchSweep::Held;
    if (flock(File, LOCK_EX | LOCK_NB) != 0)
    {
        ErrorOut = errno;
        if (errno != EWOULDBLOCK)
            Result = EScratchSweep::Unchecked;
    }
    else if (FPhysicalFileLayer::IsDescriptorAtPath(File, Native.GetData()))
    {
        // Deleted while locked: a transfer that opens the name meanwhile sees that its file is gone and makes it anew.
        Result = unlink(Native.GetData()) == 0 || errno == ENOENT ? EScratchSweep::Deleted : EScratchSweep::Unchecked;
        ErrorOut = Result == EScratchSweep::Deleted ? 0 : errno;
    }
    close(File);
    return Result;
}
} // namespace Vell::Tarnwick
