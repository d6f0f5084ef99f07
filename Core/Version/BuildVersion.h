/// \file FBuildVersion: the version stamp of this build of the engine core, and its text.
#pragma once

#include <cstdint>

#include "Core/Containers/WideString.h"

// A plain value; Current is made once on first use (thread-safe) and lives for the process.
struct FBuildVersion
{
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Patch = 0;
    // Bits 0 to 30 the changelist number; bit 31 a flag that ToString leaves out.
    uint32_t Changelist = 0;
    FWideString Branch;

    static const FBuildVersion& Current();

    // Components: 0 "4", 1 "4.28", 2 "4.28.0", 3 "4.28.0-27024038", 4 or more adds "+" and the branch when set.
    FWideString ToString(int32_t Components = 4) const;
};
