/// \file The command line of the process as the operating system gives it (not the library's stored one).
#pragma once

#include "Core/Containers/WideString.h"

// The arguments of the running process joined with blanks, each argument that holds white space (or is empty)
// wrapped in double quotes, as UTF-16; in a key=value argument only the value is quoted (-basedir="/a b"). Read once on first use and kept for the life of the process; safe on any
// thread. Empty when the operating system gives nothing.
class FOsCommandLine
{
public:
    static const char16_t* Get();
    // The joining rule on its own: Arguments are Count bytes of NUL-separated UTF-8 (the /proc/self/cmdline form).
    static FWideString JoinArguments(const char* Arguments, int32 Count);
};
