/// \file The Linux form of the storages' local file rules: folders walked with openat from the cache directory down,
/// files made with O_EXCL | O_NOFOLLOW and removed with unlink, locks taken with flock.
#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include "Core/Containers/Array.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PhysicalFileLayer.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vell::Tarnwick
{
namespace
{
// Closes the descriptor when it leaves scope.
struct FDescriptor
{
    // Negative means that nothing is owned.
    int Fd = -1;
    FDescriptor() = default;
    FDescriptor(const FDescriptor&) = delete;
    FDescriptor& operator=(const FDescriptor&) = delete;
    ~FDescriptor() { Reset(-1); }
    void Reset(int Next)
    {
        // The held descriptor is closed before Next is taken over, so walking down a path keeps
        // only one folder open.
        if (Fd >= 0)
            close(Fd);
        Fd = Next;
    }
    int Release()
    {
        // Hands the descriptor to the caller; without setting Fd back to -1 the destructor would
        // close it too.
        const int Kept = Fd;
        Fd = -1;
        return Kept;
    }
};

int OpenRetrying(int Directory, const char* Path, int Flags, mode_t Mode = 0)
{
    // A signal can interrupt openat with EINTR, which is no real failure, so the call is repeated.
    // O_CLOEXEC keeps the descriptor from passing to programs the process starts.
    int Descriptor;
    do
        Descriptor = openat(Directory, Path, Flags | O_CLOEXEC, Mode);
    while (Descriptor < 0 && errno == EINTR);
    return Descriptor;
}

// What of Target lies below Base (both native, absolute, without a trailing "/"), or null when Target is not below.
const char* BelowBase(const char* Base, const char* Target)
{
    // With Base "/a/b", the target "/a/b/c" gives "c" and "/a/b" itself gives an empty string.
    // "/a/bc" gives null, because the character after the prefix is neither a slash nor the end.
    const size_t Length = std::strlen(Base);
    // The root is the one base that ends in a slash, so the test for a slash behind the prefix
    // would not work for it.
    if (Length == 1 && Base[0] == '/')
        return Target[0] == '/' ? Target + 1 : nullptr;
    if (std::strncmp(Base, Target, Length) != 0)
        return nullptr;
    if (Target[Length] == '\0')
        return Target + Length;
    return Target[Length] == '/' ? Target + Length + 1 : nullptr;
}

// Makes the folder at Native, and each missing one above it, 0700 whatever the umask: the game's cache directory is
// only the library's to make when it is missing, and then nobody else may enter it.
bool MakeTree(TArray<char>& Native, int& OutError)
{
    // The path is cut short in place at each slash and then restored: "/a/b" is tried as "/a" and
    // then as "/a/b". Starting at the second character skips the root.
    char* const Text = Native.GetData();
    for (char* Cursor = Text + 1;; ++Cursor)
    {
        const char Saved = *Cursor;
        if (Saved != '/' && Saved != '\0')
            continue;
        *Cursor = '\0';
        bool bMade = mkdir(Text, 0700) == 0;
        // Kept at once, since later calls may change errno.
        const int Error = errno;
        if (bMade)
        {
            FDescriptor Made;
            // The umask may have taken bits from mkdir's mode, so the mode is set again. Going
            // through a descriptor opened with O_NOFOLLOW keeps the change from landing behind a
            // link.
            Made.Fd = OpenRetrying(AT_FDCWD, Text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            bMade = Made.Fd >= 0 && fchmod(Made.Fd, 0700) == 0;
            if (!bMade)
                OutError = errno;
        }
        else if (Error != EEXIST)
        {
            OutError = Error;
        }
        *Cursor = Saved;
        // A folder that already exists leaves OutError at 0 and the walk goes on. This relies on
        // the caller having set OutError to 0.
        if (!bMade && OutError != 0)
            return false;
        if (Saved == '\0')
            return true;
    }
}

// Shown without its last Drop parts.
FWideString ShownAbove(const FWideString& Shown, int32 Drop)
{
    FWideString Text = Shown;
    // Trailing separators would otherwise stand in the way of dropping whole parts; the length
    // check keeps a lone root.
    while (Text.Len() > 1 && (Text[Text.Len() - 1] == u'/' || Text[Text.Len() - 1] == u'\\'))
        Text.RemoveAt(Text.Len() - 1);
    for (int32 Step = 0; Step < Drop; ++Step)
        Text = FPathTool::ParentPath(Text);
    return Text;
}

EStorageFolder Refuse(FLogChannel& Category, const FWideString& Shown, const FWideString& Reason, int Error,
                      int& OutError)
{
    // Logs, stores the error and returns Refused, so that a caller can end with a single return
    // statement.
    TAV_LOG(Category, Error, u"Refusing a cache folder that is not the library's own. Directory=[%s] Reason=[%s]",
            *Shown, *Reason);
    OutError = Error;
    return EStorageFolder::Refused;
}

#if TAV_TEST_SEAMS
std::atomic<void (*)(const char*)> GLockOpenedHook{nullptr};
#endif

// Removes whatever entry is at Native but a folder; a missing one is no failure.
bool RemoveEntry(const char* Native, int& OutError)
{
    // unlink removes a symbolic link itself and not what it points to, and it fails on a folder.
    if (unlink(Native) == 0 || errno == ENOENT)
        return true;
    OutError = errno;
    return false;
}
} // namespace

EStorageFolder CheckStorageFolder(FLogChannel& Category, const FWideString& CacheDirectory, const FWideString& Folder,
                                  const FWideString& Shown, bool bMake, int& OutError)
{
    OutError = 0;
    TArray<char> Base;
    TArray<char> Target;
    FPhysicalFileLayer::ToNativeDirectoryPath(CacheDirectory, Base);
    FPhysicalFileLayer::ToNativeDirectoryPath(Folder, Target);
    const char* Rest = BelowBase(Base.GetData(), Target.GetData());
    // A folder outside the cache directory is a failure before anything is opened or made.
    if (!Rest)
    {
        OutError = EINVAL;
        return EStorageFolder::Failed;
    }
    FDescriptor Current;
    // O_NOFOLLOW is absent here, so the cache directory itself may be reached through a link. The
    // stricter rules apply to the parts below it.
    Current.Fd = OpenRetrying(AT_FDCWD, Base.GetData(), O_RDONLY | O_DIRECTORY);
    if (Current.Fd < 0 && errno == ENOENT && bMake && MakeTree(Base, OutError))
        Current.Fd = OpenRetrying(AT_FDCWD, Base.GetData(), O_RDONLY | O_DIRECTORY);
    if (Current.Fd < 0)
    {
        // MakeTree may have stored its own error already, which must not be replaced by a later
        // errno.
        if (OutError == 0)
            OutError = errno;
        // Missing is an answer only for callers that did not ask for the folder to be made.
        return OutError == ENOENT && !bMake ? EStorageFolder::Missing : EStorageFolder::Failed;
    }
    int32 Parts = 0;
    // Counts the characters that begin a part: "a/b/c" gives 3. The number is needed only to
    // shorten the shown path in a refusal.
    for (const char* Cursor = Rest; *Cursor; ++Cursor)
        Parts += (Cursor == Rest || Cursor[-1] == '/') && *Cursor != '/' ? 1 : 0;
    const uid_t User = geteuid();
    // Counts the parts walked. With three parts, a refusal at the first one shows the folder
    // without its last two, so the log names the part that was turned down.
    int32 Index = 0;
    for (const char* Start = Rest; *Start;)
    {
        const char* End = std::strchr(Start, '/');
        const size_t Length = End ? size_t(End - Start) : std::strlen(Start);
        char Name[NAME_MAX + 1];
        // An empty part comes from a doubled slash. The upper limit keeps the copy and its end
        // mark within Name.
        if (Length == 0 || Length > NAME_MAX)
        {
            OutError = Length == 0 ? EINVAL : ENAMETOOLONG;
            return EStorageFolder::Failed;
        }
        std::memcpy(Name, Start, Length);
        Name[Length] = '\0';
        Start = End ? End + 1 : Start + Length;
        // Only a refusal names the folder.
        const auto ShownHere = [&, Here = Index++] { return ShownAbove(Shown, Parts - 1 - Here); };
        // Made inside the folder that was just checked and not by full path. EEXIST is accepted,
        // because the open and the checks below judge whatever is there.
        if (bMake && mkdirat(Current.Fd, Name, 0700) != 0 && errno != EEXIST)
        {
            OutError = errno;
            return EStorageFolder::Failed;
        }
        // Each part is opened relative to its parent's descriptor, so renaming or swapping a
        // folder further up cannot lead the walk elsewhere. A link or a file in this place makes
        // the open fail.
        const int Next = OpenRetrying(Current.Fd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (Next < 0)
        {
            const int Error = errno;
            struct stat Entry;
            // Looks at the entry only to explain the failed open. A real folder that could not be
            // opened, for lack of permission for example, is no refusal and goes on to the lines
            // below.
            if (fstatat(Current.Fd, Name, &Entry, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(Entry.st_mode))
                return S_ISLNK(Entry.st_mode) ? Refuse(Category, ShownHere(), u"it is a symbolic link", ELOOP, OutError)
                                              : Refuse(Category, ShownHere(), u"it is not a folder", ENOTDIR, OutError);
            OutError = Error;
            return Error == ENOENT && !bMake ? EStorageFolder::Missing : EStorageFolder::Failed;
        }
        Current.Reset(Next);
        struct stat Info;
        if (fstat(Current.Fd, &Info) != 0)
        {
            OutError = errno;
            return EStorageFolder::Failed;
        }
        // Another user's folder is theirs to empty, swap or read, whatever its mode says now.
        if (Info.st_uid != User)
            return Refuse(Category, ShownHere(), u"another user owns it", EPERM, OutError);
        // The mask takes in the set-id and sticky bits too, so 0755 and 01700 are both put back to
        // 0700. A folder that is already right is not touched.
        if ((Info.st_mode & 07777) != 0700 && fchmod(Current.Fd, 0700) != 0)
        {
            const int Error = errno;
            return Refuse(Category, ShownHere(),
                          FWideString(u"it could not be made owner-only: ") +
                              FPhysicalFileLayer::SystemErrorText(Error),
                          Error, OutError);
        }
    }
    return EStorageFolder::Own;
}

bool CanWalkStorageFolder(FLogChannel& Category, const FWideString& CacheDirectory, const FWideString& Folder,
                          const FWideString& Shown, bool& bOutRefused)
{
    int Error = 0;
    const EStorageFolder State = CheckStorageFolder(Category, CacheDirectory, Folder, Shown, false, Error);
    // The flag is set but never cleared here, so one variable can gather refusals over several
    // calls.
    if (State == EStorageFolder::Refused)
        bOutRefused = true;
    return State == EStorageFolder::Own;
}

bool MakeStorageFileFolder(const FStorageLocalFile& File, int& OutError)
{
    // Works on the parent of both paths, so the real and the shown one stay the same number of
    // parts deep.
    return CheckStorageFolder(*File.Category, File.CacheDirectory, FPathTool::ParentPath(File.Path),
                              FPathTool::ParentPath(File.Shown), true, OutError) == EStorageFolder::Own;
}

bool DeleteStorageFile(const FStorageLocalFile& File, int& OutError)
{
    OutError = 0;
    // No file to delete counts as success.
    if (File.IsEmpty())
        return true;
    // The folder is checked before the unlink, which goes by full path, so nothing is removed from
    // a folder that was refused.
    switch (CheckStorageFolder(*File.Category, File.CacheDirectory, FPathTool::ParentPath(File.Path),
                               FPathTool::ParentPath(File.Shown), false, OutError))
    {
    case EStorageFolder::Own:
        break;
    case EStorageFolder::Missing:
        // Without the folder the file cannot exist either, so the goal is met; OutError still
        // holds ENOENT.
        return true;
    case EStorageFolder::Failed:
    case EStorageFolder::Refused:
        return false;
    }
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(File.Path, Native);
    return RemoveEntry(Native.GetData(), OutError);
}

bool MakeNewStorageFile(const FWideString& Path, int& OutError)
{
    OutError = 0;
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    // The old entry must go first, as O_EXCL fails on anything already there. If something new
    // appears in between, the open fails with EEXIST and does not reuse it.
    if (!RemoveEntry(Native.GetData(), OutError))
        return false;
    const int Made = OpenRetrying(AT_FDCWD, Native.GetData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (Made < 0)
    {
        OutError = errno;
        return false;
    }
    // Only the empty file is wanted, so the descriptor is not kept.
    close(Made);
    return true;
}

EStorageFileLock LockStorageFile(const FWideString& Path, EStorageFileOpen How, bool bExclusive, int& OutDescriptor,
                                 int& OutError)
{
    OutDescriptor = -1;
    OutError = 0;
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    // Applies to all three ways of opening: a symbolic link at the path makes the open fail.
    int Flags = O_NOFOLLOW;
    switch (How)
    {
    case EStorageFileOpen::OpenOrCreate:
        Flags |= O_RDWR | O_CREAT;
        break;
    case EStorageFileOpen::CreateNew:
        if (!RemoveEntry(Native.GetData(), OutError))
            return EStorageFileLock::Failed;
        Flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case EStorageFileOpen::OpenExisting:
        // Never waits on what a FIFO's open would wait for.
        Flags |= O_RDONLY | O_NONBLOCK;
        break;
    }
    FDescriptor File;
    File.Fd = OpenRetrying(AT_FDCWD, Native.GetData(), Flags, 0600);
    struct stat Opened;
    // The second test runs only if the open worked, so errno below belongs to whichever call
    // failed.
    if (File.Fd < 0 || fstat(File.Fd, &Opened) != 0)
    {
        OutError = errno;
        return EStorageFileLock::Failed;
    }
    // Folders, devices and FIFOs are turned down here, before a lock is tried; a FIFO can get this
    // far because of O_NONBLOCK.
    if (!S_ISREG(Opened.st_mode))
    {
        OutError = EINVAL;
        return EStorageFileLock::Failed;
    }
#if TAV_TEST_SEAMS
    if (void (*Hook)(const char*) = GLockOpenedHook.load(std::memory_order_acquire))
        Hook(Native.GetData());
#endif
    // LOCK_NB makes a lock held elsewhere return at once as Busy. Other errors, such as a file
    // system without lock support, become Unlockable. On every early return File closes the
    // descriptor.
    if (flock(File.Fd, (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    {
        OutError = errno;
        return OutError == EWOULDBLOCK ? EStorageFileLock::Busy : EStorageFileLock::Unlockable;
    }
    // A file deleted (and perhaps made anew) between the open and the lock is not the one others open.
    struct stat AtPath;
    // Suppose this call opened inode 10, and another process deleted the file and made inode 11
    // before the lock was taken. The lock is then on 10 while others open 11, so the comparison
    // reports Moved. Device and inode are compared together, because inode numbers repeat across
    // file systems.
    if (lstat(Native.GetData(), &AtPath) != 0 || AtPath.st_dev != Opened.st_dev || AtPath.st_ino != Opened.st_ino)
    {
        OutError = ENOENT;
        return EStorageFileLock::Moved;
    }
    // From here the caller owns the descriptor; closing it gives up the lock.
    OutDescriptor = File.Release();
    return EStorageFileLock::Held;
}

#if TAV_TEST_SEAMS
void SetStorageLockOpenedHookForTesting(FStorageLockOpenedHook Hook)
{
    GLockOpenedHook.store(Hook, std::memory_order_release);
}
#endif
} // namespace Vell::Tarnwick
