/// \file Logging a text at a verbosity known only at run time (device reports and the capture library's errors).
#pragma once

#include "Core/Logging/LogMacros.h"

// Levels 2 (Error) to 7 (VeryVerbose) as they are; any other at Error. Nothing when the category is quieter.
inline void LogAtVerbosity(FLogChannel& Category, uint8 Verbosity, const char16_t* Text)
{
    const uint8 Level = Verbosity >= uint8(EVerbosity::Error) && Verbosity <= uint8(EVerbosity::VeryVerbose)
                            ? Verbosity
                            : uint8(EVerbosity::Error);
    if (Category.IsEnabled(EVerbosity(Level)))
        FLogDispatch::Logf(nullptr, 0, &Category.Name, Level, u"%s", Text);
}
