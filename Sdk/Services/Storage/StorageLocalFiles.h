/// \file The rules both storages keep for their local files below the game's cache directory: every folder there is
/// the library's own, made and checked from the cache directory down without following a link; a file is made new
/// and deleted as an entry, never through a link; and the one way an advisory lock on a cache file is taken.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Logging/LogCategories.h"

namespace Vell::Tarnwick
{
enum class EStorageFolder
{
    // Every folder down to it is a real folder of this process's user that only it may enter.
    Own,
    // One of them is missing (only when not asked to make them).
    Missing,
    // The system refused to make or open one; no line was written.
    Failed,
    // One of them is a link, not a folder, another user's, or could not be made owner-only; one Error line said
    // which and why.
    Refused,
};

// Checks (with bMake: makes when missing) every folder from CacheDirectory down to Folder, which lies below it, one
// at a time from the top and never through a link: each must be a folder, owned by this process's user, and 0700 (an
// older one is narrowed in place; one made here is 0700 whatever the umask). The cache directory itself is the
// game's and is followed as given; with bMake a missing one is made 0700 with its missing parents. A refusal writes
// one Error line in Category naming the folder in its log form (Shown is Folder's log form, whose parts below the
// cache directory match Folder's) and the reason; OutError then holds the nearest system reason (ELOOP, ENOTDIR,
// EPERM or the chmod's), for Failed the failing call's. Any thread.
EStorageFolder CheckStorageFolder(FLogChannel& Category, const FWideString& CacheDirectory, const FWideString& Folder,
                                  const FWideString& Shown, bool bMake, int& OutError);

// Before a cleaner walks Folder: true when it is Own (CheckStorageFolder without making); a refused one also sets
// bOutRefused.
bool CanWalkStorageFolder(FLogChannel& Category, const FWideString& CacheDirectory, const FWideString& Folder,
                          const FWideString& Shown, bool& bOutRefused);

// One local file of a storage: the game's cache directory it lies below, its path, the log form of that path and
// the category of its lines. A plain value; the category is one of the library's.
struct FStorageLocalFile
{
    FLogChannel* Category = nullptr;
    FWideString CacheDirectory;
    FWideString Path;
    FWideString Shown;

    bool IsEmpty() const { return Path.IsEmpty(); }
};

// CheckStorageFolder with bMake for the folder that holds File; true when it is Own.
bool MakeStorageFileFolder(const FStorageLocalFile& File, int& OutError);
// Deletes the entry at File (a link itself, never what it names) once the folders down to it passed
// CheckStorageFolder without making; true when it is gone or never was. A refused folder deletes nothing.
bool DeleteStorageFile(const FStorageLocalFile& File, int& OutError);

// Makes a new empty file at Path, 0600, in a folder that exists: whatever entry was there (a link included, never
// followed) is removed first, and the file is made with O_EXCL and O_NOFOLLOW, so nothing is ever written through a
// link there. False with OutError. Any thread.
bool MakeNewStorageFile(const FWideString& Path, int& OutError);

enum class EStorageFileOpen
{
    // The file there, made 0600 when missing.
    OpenOrCreate,
    // A new file, made as MakeNewStorageFile makes it.
    CreateNew,
    // The regular file there; anything else is Failed.
    OpenExisting,
};

enum class EStorageFileLock
{
    Held,
    // Another descriptor holds a lock that excludes this one.
    Busy,
    // The file opened was deleted or replaced before it was locked: it is not the one others open.
    Moved,
    // The file is open (and made, for CreateNew) but the system refused the lock.
    Unlockable,
    // It could not be opened or made.
    Failed,
};

// Opens the file at Path as How says, never through a link, and locks it without waiting, shared or exclusive; Held
// only while the locked file is still the one at Path. Held: OutDescriptor is the caller's, and the lock lives until
// it is closed (a killed process holds nothing). Otherwise OutDescriptor is -1 and OutError the reason (EWOULDBLOCK
// for Busy). Any thread.
EStorageFileLock LockStorageFile(const FWideString& Path, EStorageFileOpen How, bool bExclusive, int& OutDescriptor,
                                 int& OutError);

#if TAV_TEST_SEAMS
// Called by LockStorageFile between its open and its lock, with the native path (null: none).
using FStorageLockOpenedHook = void (*)(const char* NativePath);
void SetStorageLockOpenedHookForTesting(FStorageLockOpenedHook Hook);
#endif
} // namespace Vell::Tarnwick
