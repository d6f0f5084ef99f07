/// \file The output-device interface: everything that receives finished log lines.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"

// A device receives each line as its bare text (no category, verbosity or time prefix), its verbosity byte, its
// interned category and, in one form, the time in seconds since the library was loaded (-1.0 = no time).
// A device implements the form without a time (the form with a time drops the time and calls it), or both.
// Devices answering true to CanWriteFromAnyThread are written on whatever thread logs and must be safe for that;
// the others are buffered: written on the redirector's master thread or by a drain of its queue.
// The text pointer is valid only during the call. Devices are not owned by the redirector.
class FLogDevice
{
public:
    TAV_SDK_HEAP_OBJECT

    FLogDevice() = default;
    FLogDevice(const FLogDevice&) = delete;
    FLogDevice& operator=(const FLogDevice&) = delete;
    virtual ~FLogDevice();

    virtual void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category, double Time);
    virtual void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) = 0;
    virtual void Flush() {}
    virtual void Close() {}
    // True when lines that waited in the redirector's queue may be written by any draining thread, and when the
    // device may be flushed in an emergency.
    virtual bool CanFlushFromAnyThread() const { return false; }
    // True for an unbuffered device, written directly on the logging thread. Read once, at registration.
    virtual bool CanWriteFromAnyThread() const { return false; }

    // Formats like the log call and writes the text without a time, with the calling thread's log context.
    void Printf(const char16_t* Format, ...);
};
