/// \file The options record of a plain library start, and a start whose SDK configuration comes from a test backend.
#pragma once

#include "tav_init.h"

#include <string>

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

// Starts the library with the command line "-game SDKConfigUrl=<BackendUrl>/" (a test aid): its SDK configuration
// then comes from that backend.
inline TAV_EResult InitializeWithConfigAt(const char* ProductName, const std::string& BackendUrl)
{
    const std::string CommandLine = "-game SDKConfigUrl=" + BackendUrl + "/";
    TAV_ReservedInitOptions Reserved{};
    Reserved.ApiVersion = 3;
    Reserved.CommandLine = CommandLine.c_str();
    TAV_InitializeOptions Init = MakeInitializeOptions(ProductName);
    Init.ReservedOptions = &Reserved;
    return TAV_Initialize(&Init);
}
} // namespace TavTest
