/// \file Log category construction, verbosity changes and verbosity names.
#include "Core/Logging/LogChannel.h"

#include "Core/LogOutput/LogSuppression.h"

// Builds log categories and keeps their runtime verbosity: the constructor and later changes go
// through SetVerbosity, while construction and destruction enter and leave the suppression
// registry when there is one.
const char16_t* VerbosityToString(uint8 Value)
{
    static const char16_t* const Names[8] = {u"NoLogging", u"Fatal", u"Error",   u"Warning",
                                             u"Display",   u"Log",   u"Verbose", u"VeryVerbose"};
    const uint8 Verbosity = Value & VerbosityMask;
    return Verbosity < 8 ? Names[Verbosity] : u"UnknownVerbosity";
}

FLogChannel::FLogChannel(const char16_t* InName, EVerbosity InDefault, EVerbosity InCompileTimeMax)
    : Default(static_cast<uint8>(InDefault)), CompileTimeMax(static_cast<uint8>(InCompileTimeMax)), Name(InName)
{
    // Set before registering, because Associate may replace this value with a boot setting or that
    // of a namesake.
    SetVerbosity(Default);
    if (FLogSuppressionRegistry* Registry = FLogSuppressionRegistry::Get())
        Registry->Associate(this);
}

FLogChannel::~FLogChannel()
{
    if (FLogSuppressionRegistry* Registry = FLogSuppressionRegistry::Peek())
        Registry->Disassociate(this);
}

void FLogChannel::SetVerbosity(uint8 Value)
{
    const uint8 Requested = Value & VerbosityMask;
    // Requests above the compile-time maximum are capped: with a maximum of 5, a request for 7
    // stores 5.
    Current.store(Requested < CompileTimeMax ? Requested : CompileTimeMax, std::memory_order_relaxed);
    DebugBreak.store((Value & VerbosityBreakFlag) != 0 ? 1 : 0, std::memory_order_relaxed);
}
