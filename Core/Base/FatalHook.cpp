/// \file The bottom layer's report handler and its stderr default.
#include "Core/Base/FatalHook.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Kind is the only thing looked at here; the source position goes unused, so a fatal line on
// stderr carries its text alone.
void DefaultHandler(ECoreReport Kind, const char* /*File*/, int32 /*Line*/, const char16_t* Text)
{
    if (Kind == ECoreReport::Fatal)
        WriteCoreReportToStderr(Text);
}

// constinit sets the pointer before any dynamic initialiser runs, and SetCoreReportHandler
// replaces null with the default, so CoreReport can call the loaded value without a null check.
constinit std::atomic<FCoreReportHandler> GHandler{&DefaultHandler};
} // namespace

void SetCoreReportHandler(FCoreReportHandler Handler)
{
    GHandler.store(Handler ? Handler : &DefaultHandler, std::memory_order_release);
}

FCoreReportHandler GetCoreReportHandler()
{
    return GHandler.load(std::memory_order_acquire);
}

void CoreReport(ECoreReport Kind, const char* File, int32 Line, const char16_t* Text)
{
    GHandler.load(std::memory_order_acquire)(Kind, File, Line, Text ? Text : u"");
}

void CoreAbort(const char* File, int32 Line, const char16_t* Text)
{
    CoreReport(ECoreReport::Fatal, File, Line, Text);
    // The installed handler records the line; stderr always gets it too, since nothing else runs after this.
    if (GHandler.load(std::memory_order_acquire) != &DefaultHandler)
        WriteCoreReportToStderr(Text);
    std::abort();
}

void WriteCoreReportToStderr(const char16_t* Text)
{
    char Buffer[512];
    int32 Used = 0;
    for (const char16_t* P = Text ? Text : u""; *P; ++P)
    {
        // Flushing at 511 units rather than 512 keeps one byte free for the line end added after
        // the loop.
        if (Used == int32(sizeof(Buffer)) - 1)
        {
            (void)!::write(2, Buffer, size_t(Used));
            Used = 0;
        }
        Buffer[Used++] = *P < 0x80 ? char(*P) : '?';
    }
    Buffer[Used++] = '\n';
    (void)!::write(2, Buffer, size_t(Used));
}

void AppendCoreReportText(char16_t* Out, int32 Capacity, int32& Used, const char16_t* Text)
{
    // Stops with one slot left for the terminator, so text that does not fit is cut. Used carries
    // over between calls, which lets a caller chain text and numbers into one line.
    for (const char16_t* P = Text; P && *P && Used < Capacity - 1; ++P)
        Out[Used++] = *P;
    Out[Used < Capacity ? Used : Capacity - 1] = 0;
}

void AppendCoreReportNumber(char16_t* Out, int32 Capacity, int32& Used, int64 Value)
{
    char16_t Digits[24];
    int32 Count = 0;
    // Negating in unsigned arithmetic also covers the lowest int64, whose magnitude of 2 to the
    // power 63 has no signed form.
    uint64 Magnitude = Value < 0 ? uint64(0) - uint64(Value) : uint64(Value);
    // Digits come out lowest first: -120 is stored as 0, 2, 1, minus, and then copied from the
    // back. Testing at the end gives the value 0 its one digit.
    do
    {
        Digits[Count++] = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (Value < 0)
        Digits[Count++] = u'-';
    while (Count > 0 && Used < Capacity - 1)
        Out[Used++] = Digits[--Count];
    Out[Used < Capacity ? Used : Capacity - 1] = 0;
}
