/// \file The check both storage interfaces run before they touch their local cache.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Logging/LogCategories.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// The platform's cache directory Directory must be set (else TAV_CacheDirectoryMissing with EmptyLine) and valid
// (else TAV_CacheDirectoryInvalid with InvalidLine); both lines take the directory as their one %s. The interface's
// cache root and scratch root below it are then made when missing, and must be folders of this process's user,
// 0700 (narrowed in place), reached through no link (TAV_CacheDirectoryInvalid when one is refused or cannot be
// made). A missing cache directory is made 0700, whatever the umask. Every line goes to Category. Game thread.
TAV_EResult EnsureStorageCacheRoots(FLogChannel& Category, const FWideString& Directory, const char16_t* EmptyLine,
                                    const char16_t* InvalidLine, FWideString (*CacheRootOf)(const FWideString&),
                                    FWideString (*ScratchRootOf)(const FWideString&));
} // namespace Vell::Tarnwick
