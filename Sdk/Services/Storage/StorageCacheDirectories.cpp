#include "Sdk/Services/Storage/StorageCacheDirectories.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Platform/WindowsPlatformServices.h"

namespace Vell::Tarnwick
{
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
    // The player's files are the player's alone: both roots are 0700, so nothing below them (made there with no
    // more rights than its folder) is open to other local users. A root of an older run is narrowed in place.
    FFileService& Files = FFileService::Get();
    if (Files.DirectoryExists(CacheRoot))
    {
        Files.MakeOwnerOnly(CacheRoot);
    }
    else
    {
        if (!Files.MakeDirectory(CacheRoot, true, true))
        {
            TAV_LOG(Category, Error, u"Unable to create cache directory. Directory=[%s]", *CacheRoot);
            return TAV_CacheDirectoryInvalid;
        }
        TAV_LOG(Category, VeryVerbose, u"Created cache directory. Directory=[%s]", *CacheRoot);
    }
    if (Files.DirectoryExists(ScratchRoot))
    {
        Files.MakeOwnerOnly(ScratchRoot);
    }
    else
    {
        if (!Files.MakeDirectory(ScratchRoot, true, true))
        {
            TAV_LOG(Category, Error, u"Unable to create scratch file directory. Directory=[%s]", *ScratchRoot);
            return TAV_CacheDirectoryInvalid;
        }
        TAV_LOG(Category, VeryVerbose, u"Created scratch file directory. Directory=[%s]", *ScratchRoot);
    }
    return TAV_Success;
}
} // namespace Vell::Tarnwick
