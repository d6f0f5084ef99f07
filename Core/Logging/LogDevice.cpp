/// \file The output-device interface's shared behaviour: the time-dropping form and formatted printing.
#include "Core/Logging/LogDevice.h"

#include "Core/Logging/LogMacros.h"

// Reduces timed writes and formatted printing to the pure virtual three-argument Write, so a
// device that implements only that form serves both. Printf passes the device as the context
// pointer, because its callback captures nothing.
FLogDevice::~FLogDevice() = default;

void FLogDevice::Write(const char16_t* Text, uint8 Verbosity, FInternedName Category, double /*Time*/)
{
    Write(Text, Verbosity, Category);
}

void FLogDevice::Printf(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FLogDispatch::FormatLineV(
        Format, Args,
        [](void* Context, const char16_t* Text)
        {
            const FLogThreadContext& ThreadContext = FLogThreadContext::Get();
            static_cast<FLogDevice*>(Context)->Write(Text, ThreadContext.Verbosity, ThreadContext.Category);
        },
        this);
    va_end(Args);
}
