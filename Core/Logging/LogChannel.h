/// \file Log verbosities and the log category object that every log statement tests before it formats.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Names/InternedName.h"

#include <atomic>

// One byte; the low four bits hold the verbosity, bit 7 a category's debug-break request. A larger value means
// more output: a statement of verbosity V is written when its category's current verbosity is at least V.
enum class EVerbosity : uint8
{
    NoLogging = 0,
    Fatal = 1,
    Error = 2,
    Warning = 3,
    Display = 4,
    Log = 5,
    Verbose = 6,
    VeryVerbose = 7,
};

inline constexpr uint8 VerbosityMask = 0x0F;
inline constexpr uint8 VerbosityBreakFlag = 0x80;

// The wide name of the low four bits: "NoLogging" .. "VeryVerbose", "UnknownVerbosity" for 8 to 15.
const char16_t* VerbosityToString(uint8 Value);

// A log category: a static object, normally one per name, owned by the module that declares it. The log call and
// the device side only keep its address; categories must therefore outlive every line logged to them.
// Current and DebugBreak are single bytes that any thread reads and the owner changes at run time without a lock;
// they are relaxed atomics, so the enabled test stays one plain byte compare and a racing reader sees either the
// old or the new value.
class FLogChannel
{
public:
    FLogChannel(const char16_t* InName, EVerbosity InDefault, EVerbosity InCompileTimeMax);
    // Registers with the log suppression registry; destruction unregisters while the registry exists.
    ~FLogChannel();
    FLogChannel(const FLogChannel&) = delete;
    FLogChannel& operator=(const FLogChannel&) = delete;

    // Current becomes min(Value & 0x0F, CompileTimeMax); DebugBreak becomes bit 7 of Value.
    void SetVerbosity(uint8 Value);
    void SetVerbosity(EVerbosity Value) { SetVerbosity(static_cast<uint8>(Value)); }

    bool IsEnabled(EVerbosity Verbosity) const
    {
        return Current.load(std::memory_order_relaxed) >= static_cast<uint8>(Verbosity);
    }
    uint8 GetVerbosity() const { return Current.load(std::memory_order_relaxed); }
    uint8 GetDebugBreak() const { return DebugBreak.load(std::memory_order_relaxed); }
    uint8 GetDefault() const { return Default; }
    uint8 GetCompileTimeMax() const { return CompileTimeMax; }
    // Boot configuration replaces the default (bit 7 included) before it applies it.
    void SetDefault(uint8 Value) { Default = Value; }

private:
    std::atomic<uint8> Current{0};
    std::atomic<uint8> DebugBreak{0};
    uint8 Default;
    uint8 CompileTimeMax;

public:
    // Log statements refer to the category by the address of its name; it is interned only when a device needs it.
    FLazyName Name;
};
