/// \file The log categories of the engine core: names, default verbosities and compile-time maxima.
#pragma once

#include <cstdint>

#include "Core/Logging/LogStandIn.h"

// One category as the logging subsystem builds it. Code logs to a category by its name through TAV_LOG.
struct FCoreLogCategory
{
    const char* Name;
    ELogVerbosity DefaultVerbosity;
    ELogVerbosity CompileTimeMaxVerbosity;
};

// The core's categories in load order. A constant table, so it is present however the library is linked and
// needs nothing built at load. Most are logged to by nothing in the library; they exist so that configuration and
// console commands can name them.
const FCoreLogCategory* GetCoreLogCategories(int32_t& OutCount);
// The category of that name (exact spelling), or null.
const FCoreLogCategory* FindCoreLogCategory(const char* Name);
