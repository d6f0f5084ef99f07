/// \file Stand-in for the process-wide library state until the library frame lands (same names).
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Base/CoreTypes.h"

struct FSdkGlobalState
{
    int32 InitState = 0;
    int32 CallingLanguage = 0;
    FWideString ProductName;
    FWideString ProductVersion;
    static FSdkGlobalState& Get()
    {
        static FSdkGlobalState State;
        return State;
    }
};
