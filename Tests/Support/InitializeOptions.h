/// \file The options record of a plain library start, for tests that start the library.
#pragma once

#include "tav_init.h"

namespace TavTest
{
// The latest options version, the given product name, version "1.0" and nothing else.
inline TAV_InitializeOptions MakeInitializeOptions(const char* ProductName)
{
    TAV_InitializeOptions Options{};
    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Options.ProductName = ProductName;
    Options.ProductVersion = "1.0";
    return Options;
}
} // namespace TavTest
