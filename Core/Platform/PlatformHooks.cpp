/// \file The platform layer's hooks into configuration and log output.
#include "Core/Platform/PlatformHooks.h"

#include <atomic>

namespace
{
constinit std::atomic<FConfigArrayReader> GConfigReader{nullptr};
constinit std::atomic<void (*)(const char16_t*)> GAppendErrorHistory{nullptr};
constinit std::atomic<bool (*)()> GIsCriticalErrorRaised{nullptr};
constinit std::atomic<void (*)()> GFlushLog{nullptr};
} // namespace

void SetConfigArrayReader(FConfigArrayReader Reader)
{
    GConfigReader.store(Reader, std::memory_order_release);
}

bool ReadConfigArray(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out)
{
    const FConfigArrayReader Reader = GConfigReader.load(std::memory_order_acquire);
    return Reader != nullptr && Reader(Section, Key, Out);
}

void SetErrorLogHooks(const FErrorLogHooks& Hooks)
{
    GAppendErrorHistory.store(Hooks.AppendErrorHistory, std::memory_order_release);
    GIsCriticalErrorRaised.store(Hooks.IsCriticalErrorRaised, std::memory_order_release);
    GFlushLog.store(Hooks.FlushLog, std::memory_order_release);
}

void AppendErrorHistoryThroughHook(const char16_t* Text)
{
    if (auto* Hook = GAppendErrorHistory.load(std::memory_order_acquire))
        Hook(Text);
}

bool IsCriticalErrorRaisedThroughHook()
{
    auto* Hook = GIsCriticalErrorRaised.load(std::memory_order_acquire);
    return Hook != nullptr && Hook();
}

void FlushLogThroughHook()
{
    if (auto* Hook = GFlushLog.load(std::memory_order_acquire))
        Hook();
}
