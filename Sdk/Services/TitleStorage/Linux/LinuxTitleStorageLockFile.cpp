/// \file The Linux form of the cache directory lock: an advisory exclusive flock held on an open descriptor.
#include "Sdk/Services/TitleStorage/TitleStorageLockFile.h"

#include "Core/Containers/Array.h"
#include "Core/Platform/PhysicalFileLayer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Vell::Tarnwick
{
bool FTitleStorageLockFile::TryAcquire(const FWideString& Path)
{
    if (IsHeld())
        return true;
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    const int File = open(Native.GetData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (File < 0)
        return false;
    // The lock dies with the descriptor, so a crashed owner never leaves the directory locked.
    if (flock(File, LOCK_EX | LOCK_NB) != 0)
    {
        close(File);
        return false;
    }
    // A file unlinked (or replaced) between the open and the lock is not what others will open: not trusted.
    if (!FPhysicalFileLayer::IsDescriptorAtPath(File, Native.GetData()))
    {
        close(File);
        return false;
    }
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
