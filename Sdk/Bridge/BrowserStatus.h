/// \file What an overlay browser reports of itself, and what a page load ends with.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "tav_result.h"

// A browser's status report: the browser is up (0, 1), its page failed to load and the browser stays (2), or the
// browser is gone (3 closed by its user, 4 crashed).
enum class EBrowserStatus : int32
{
    BeginLoad = 0,
    EndLoad = 1,
    LoadError = 2,
    Closed = 3,
    Crashed = 4,
};

// The result a page load's completion hears: loaded, or why not. A host's own failure codes pass through as they are.
namespace EBrowserLoadResult
{
enum Type : int32
{
    Loaded = 0,
    // No overlay component or host library to load it in.
    NotReady = 1,
    // The host could not load the page.
    Failed = 2,
    // Not answered within its time: the host was told to end it.
    TimedOut = TAV_TimedOut,
};
} // namespace EBrowserLoadResult
