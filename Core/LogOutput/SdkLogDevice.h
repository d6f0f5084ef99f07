/// \file The log device that hands lines to the game's logging callback, and the logging side of start and shutdown.
#pragma once

#include "Core/Logging/LogDevice.h"

#include "tav_logging.h"

#include <atomic>

// Decides per line, from the channel levels the game sets, whether the game wants it, converts it to UTF-8 and
// calls the game's callback. Buffered: the redirector calls it on its master thread or from a drain.
// The callback and the levels are atomics: the game may change them on any thread while lines are delivered on
// another, and a line racing with a change sees either the old or the new value.
class FSdkLogDevice final : public FLogDevice
{
public:
    static constexpr int32 AllChannels = TAV_LC_ALL_CATEGORIES;
    static constexpr int32 DefaultLevel = 300;
    // UTF-8 texts up to this many bytes with their terminator are converted on the stack.
    static constexpr int32 StackTextBytes = 1024;
    // Longer texts are dropped.
    static constexpr int32 MaxTextBytes = 4096;

    FSdkLogDevice();

    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override;
    bool CanFlushFromAnyThread() const override { return true; }

    // No callback, every channel at the default level.
    void Reset();
    void SetCallback(TAV_LogCallback InCallback) { Callback.store(InCallback, std::memory_order_release); }
    // The level of one channel (or of all 32) and the verbosity of its category; channels outside 0..31 set the
    // verbosity of LogTAV. Levels are stored as given.
    void SetLevels(int32 Channel, int32 Level);
    int32 GetLevel(int32 Channel) const;

    // 0..31 for the categories of the channel table, AllChannels for any other name.
    static int32 CategoryNameToChannel(FInternedName Category);
    static int32 VerbosityToLevel(uint8 Verbosity);
    static uint8 LevelToVerbosity(int32 Level);

private:
    void Emit(TAV_LogCallback Target, const char16_t* Text, FInternedName Category, int32 Level);

    std::atomic<TAV_LogCallback> Callback{nullptr};
    std::atomic<int32> Levels[32];
};

// The logging side of library start and shutdown. Startup (from TAV_Initialize, on the game thread) installs the
// error device, registers the SDK log device and flushes the lines logged so far; from then on the two logging
// exports work. Shutdown (from TAV_Shutdown) removes and closes the device: the exports answer TAV_NotConfigured
// again and lines wait in the redirector's queue; nothing is printed on the game's standard output.
struct FSdkLogging
{
    static void Startup();
    static void Shutdown();
    static bool IsStarted();
    static FSdkLogDevice& GetDevice();
};
