/// \file The cache-root check both storage interfaces run before they touch their local cache.
#include "Sdk/Services/Storage/StorageCacheDirectories.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

namespace Vell::Tarnwick
{
namespace
{
// Makes a missing root (State says what the check without making found); false once refused or not made.
bool MakeRoot(FLogChannel& Category, const FWideString& Directory, const FWideString& Root, EStorageFolder State,
              const char16_t* CreatedLine, const char16_t* FailedLine)
{
    if (State == EStorageFolder::Own)
        return true;
    int Error = 0;
    switch (CheckStorageFolder(Category, Directory, Root, Root, true, Error))
    {
    case EStorageFolder::Own:
        TAV_LOG(Category, VeryVerbose, CreatedLine, *Root);
        return true;
    case EStorageFolder::Refused:
        return false;
    case EStorageFolder::Missing:
    case EStorageFolder::Failed:
        break;
    }
    TAV_LOG(Category, Error, FailedLine, *Root);
    return false;
}
} // namespace

TAV_EResult EnsureStorageCacheRoots(FLogChannel& Category, const FWideString& Directory, const char16_t* EmptyLine,
                                    const char16_t* InvalidLine, FWideString (*CacheRootOf)(const FWideString&),
                                    FWideString (*ScratchRootOf)(const FWideString&))
{
    if (Directory.IsEmpty())
    {
        TAV_LOG(Category, Error, EmptyLine, *Directory);
        return TAV_CacheDirectoryMissing;
    }
    FWideString Reason;
    if (!CheckCacheDirectory(Directory, Reason))
    {
        TAV_LOG(Category, Error, InvalidLine, *Directory);
        return TAV_CacheDirectoryInvalid;
    }
    const FWideString CacheRoot = CacheRootOf(Directory);
    const FWideString ScratchRoot = ScratchRootOf(Directory);
    TAV_LOG(Category, VeryVerbose, u"Checking cache directories. Cache=[%s], Scratch=[%s]", *CacheRoot, *ScratchRoot);
    // The player's files are the player's alone: both roots are folders of this user, 0700, reached through no link,
    // so nothing below them (made there the same way) is open to other local users. A root of an older run is
    // narrowed in place; one that is a link or another user's is refused.
    int Error = 0;
    const EStorageFolder CacheState = CheckStorageFolder(Category, Directory, CacheRoot, CacheRoot, false, Error);
    if (CacheState == EStorageFolder::Refused)
        return TAV_CacheDirectoryInvalid;
    const EStorageFolder ScratchState =
        CacheState == EStorageFolder::Own
            ? CheckStorageFolder(Category, Directory, ScratchRoot, ScratchRoot, false, Error)
            : EStorageFolder::Missing;
    if (ScratchState == EStorageFolder::Refused)
        return TAV_CacheDirectoryInvalid;
    if (!MakeRoot(Category, Directory, CacheRoot, CacheState, u"Created cache directory. Directory=[%s]",
                  u"Unable to create cache directory. Directory=[%s]") ||
        !MakeRoot(Category, Directory, ScratchRoot, ScratchState, u"Created scratch file directory. Directory=[%s]",
                  u"Unable to create scratch file directory. Directory=[%s]"))
        return TAV_CacheDirectoryInvalid;
    return TAV_Success;
}
} // namespace Vell::Tarnwick
