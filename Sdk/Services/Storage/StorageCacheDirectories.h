/// \file The check both storage interfaces run before they touch their local cache.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Logging/LogCategories.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// The platform's cache directory Directory must be set (else TAV_CacheDirectoryMissing with EmptyLine) and valid
// (else TAV_CacheDirectoryInvalid with InvalidLine); both lines take the directory as their one %s. The interface's
// cache root and scratch root below it are then made when missing (TAV_CacheDirectoryInvalid when that fails).
// Every line goes to Category. Game thread.
TAV_EResult EnsureStorageCacheRoots(FLogChannel& Category, const FWideString& Directory, const char16_t* EmptyLine,
                                    const char16_t* InvalidLine, FWideString (*CacheRootOf)(const FWideString&),
                                    FWideString (*ScratchRootOf)(const FWideString&));
} // namespace Vell::Tarnwick
