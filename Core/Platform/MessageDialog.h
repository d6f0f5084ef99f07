/// \file FMessageDialog: a question or notice put in front of the user, and the debugger-attached test.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Platform/MessageBox.h"

// Any thread (the box is modal to the calling thread). Unattended runs never show anything.
class FMessageDialog
{
public:
    // Kind 0..7 as the native message box takes it; a null Title uses DefaultTitle. Returns the answer, or
    // DefaultResult when the run is unattended or nobody can answer.
    static int32 Open(int32 Kind, int32 DefaultResult, const FWideString& Message, const FWideString* Title = nullptr);
    // "Message"; made on first use and kept for the process.
    static const FWideString& DefaultTitle();
};

// Whether a tracer (debugger) is attached to this process now: TracerPid in /proc/self/status.
bool IsDebuggerAttached();
// The tracer test on the text of a status file.
bool StatusTextShowsTracer(const char* StatusText);
