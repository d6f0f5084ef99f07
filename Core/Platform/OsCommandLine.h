/// \file The command line of the process as the operating system gives it (not the library's stored one).
#pragma once

#include "Core/Containers/WideString.h"

// The arguments of the running process joined with blanks, as UTF-16, quoted so that the Windows C runtime's rules
// read the same arguments back: an argument that is empty or holds white space or a double quote is wrapped in
// double quotes (in a key=value argument only the value: -basedir="/a b"), a quote inside it is written "" and the
// backslashes before a quote are doubled. The quotes of the line always balance, so the switch parsers find the
// keys of later arguments. Read once on first use and kept for the life of the process; safe on any thread. Empty
// when the operating system gives nothing.
class FOsCommandLine
{
public:
    static const char16_t* Get();
    // The joining rule on its own: Arguments are Count bytes of NUL-separated UTF-8 (the /proc/self/cmdline form).
    static FWideString JoinArguments(const char* Arguments, int32 Count);
};
