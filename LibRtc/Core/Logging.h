/// \file The conference client's logging: categories and levels, the logger singleton with its engine output
/// device, the log service that forwards engine lines to the RTC layer's logger, and the text helpers of log lines.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogDevice.h"
#include "Core/Text/PatternFormat.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace LibRtc
{
template <typename T> class TProcessSingleton;
enum class ELogCategory : int32
{
    RTCP = 0,
    MediaService = 1,
    Core = 2,
    Audio = 3,
    Other = 4,
    WebRTC = 5,
    Video = 6,
    VideoCodec = 7,
};
inline constexpr int32 NumLogCategories = 8;
inline constexpr int32 AllLogCategories = 0x7FFFFFFF;

enum class ELogLevel : int32
{
    Off = 0,
    Fatal = 100,
    Error = 200,
    Warning = 300,
    Info = 400,
    Verbose = 500,
    VeryVerbose = 600,
};

// The two conversions are not inverse: Display and Log both become Info, and Info becomes Log.
ELogLevel VerbosityToLogLevel(uint8 Verbosity);
uint8 LogLevelToVerbosity(int32 Level);

using FLoggerCallable = TCallable<void(ELogCategory, ELogLevel, const FWideString&)>;

// Holds the RTC layer's logger callable. Any thread may Dispatch while the game thread registers or resets; the
// callable is called outside the lock, so it may log itself.
class FLogService
{
public:
    FLogService();
    virtual ~FLogService() = default;

    virtual int32 RegisterLogger(const FLoggerCallable& Logger);
    // Category 0..7, or AllLogCategories; the level is stored unchecked. InvalidParameters for another category.
    virtual int32 SetLowestLevel(int32 Category, int32 Level);
    virtual void Dispatch(ELogCategory Category, ELogLevel Level, const FWideString& Text);
    virtual void ResetLogger();

private:
    using FSharedLogger = TSharedPointer<FLoggerCallable>;
    FSharedLogger TakeLogger() const;
    void SwapLogger(FSharedLogger Logger);

    mutable std::mutex Lock;
    FSharedLogger Logger;
};

// The process-wide log service, one of the service locator's; made on first use, empty after DestroyServices.
TSharedPointer<FLogService> GetLogService();

// The level of the WebRTC category as the transport's WebRTC log bridge follows it: the log service stores it when
// that category (or every category) is set, then calls the bridge's hook, if one is installed.
using FWebRtcLevelHook = void (*)(ELogLevel Level);
void SetWebRtcBridgeLevel(ELogLevel Level);
ELogLevel GetWebRtcBridgeLevel();
void SetWebRtcBridgeHook(FWebRtcLevelHook Hook);

// Forwards every engine line to the log service; the redirector may call it on any thread. A line the logger
// writes while a line is being forwarded on the same thread is not forwarded again.
class FLoggerOutputDevice final : public FLogDevice
{
public:
    explicit FLoggerOutputDevice(TSharedPointer<FLogService> InService) : Service(std::move(InService)) {}

    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override;
    bool CanWriteFromAnyThread() const override { return true; }

private:
    TSharedPointer<FLogService> Service;
};

namespace LogDetail
{
// Each category's lowest level, filled from the engine categories when the logger is made. Until then every entry
// admits everything, so the first call takes the slow path and makes the logger.
extern std::atomic<int32> Levels[NumLogCategories];

inline FFormatArgValue ToArg(const FWideString& Value)
{
    return FFormatArgValue::FromString(Value);
}
inline FFormatArgValue ToArg(const char16_t* Value)
{
    return FFormatArgValue::FromText(Value ? Value : u"");
}
inline FFormatArgValue ToArg(double Value)
{
    return FFormatArgValue::FromDouble(Value);
}
inline FFormatArgValue ToArg(float Value)
{
    return FFormatArgValue::FromDouble(Value);
}
template <typename T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) FFormatArgValue ToArg(T Value)
{
    if constexpr (std::is_enum_v<T>)
        return FFormatArgValue::FromInt(static_cast<int64_t>(Value));
    else if constexpr (std::is_same_v<T, bool>)
        return FFormatArgValue::FromInt(Value ? 1 : 0);
    else if constexpr (std::is_signed_v<T>)
        return FFormatArgValue::FromInt(static_cast<int64_t>(Value));
    else
        return FFormatArgValue::FromUInt(static_cast<uint64_t>(Value));
}
} // namespace LogDetail

// The logger singleton and the log family every part of the conference client calls. A suppressed call costs one
// relaxed load and builds no value.
class FLogger
{
public:
    static FLogger& Get();
    // Destroys the process's logger (its output device leaves the redirector) when it was made.
    static bool TearDown();

    static bool IsEnabled(ELogCategory Category, ELogLevel Level)
    {
        const uint32 Index = static_cast<uint32>(Category);
        return Index < NumLogCategories &&
               LogDetail::Levels[Index].load(std::memory_order_relaxed) >= static_cast<int32>(Level);
    }
    static int32 GetLevel(ELogCategory Category);
    void SetLevel(int32 Category, int32 Level);

    template <typename... ArgTypes>
    static void LogAtLevel(ELogCategory Category, ELogLevel Level, const char16_t* Pattern, const ArgTypes&... Args)
    {
        if (IsEnabled(Category, Level)) [[unlikely]]
        {
            TArray<FFormatArgValue> Values;
            Values.Reserve(static_cast<int32>(sizeof...(Args)));
            (Values.Add(LogDetail::ToArg(Args)), ...);
            Write(Category, Level, Pattern, Values);
        }
    }
    template <typename... ArgTypes>
    static void LogError(ELogCategory Category, const char16_t* Pattern, const ArgTypes&... Args)
    {
        LogAtLevel(Category, ELogLevel::Error, Pattern, Args...);
    }
    template <typename... ArgTypes>
    static void LogWarning(ELogCategory Category, const char16_t* Pattern, const ArgTypes&... Args)
    {
        LogAtLevel(Category, ELogLevel::Warning, Pattern, Args...);
    }
    template <typename... ArgTypes>
    static void LogInfo(ELogCategory Category, const char16_t* Pattern, const ArgTypes&... Args)
    {
        LogAtLevel(Category, ELogLevel::Info, Pattern, Args...);
    }
    template <typename... ArgTypes>
    static void LogVerbose(ELogCategory Category, const char16_t* Pattern, const ArgTypes&... Args)
    {
        LogAtLevel(Category, ELogLevel::Verbose, Pattern, Args...);
    }
    template <typename... ArgTypes>
    static void LogVeryVerbose(ELogCategory Category, const char16_t* Pattern, const ArgTypes&... Args)
    {
        LogAtLevel(Category, ELogLevel::VeryVerbose, Pattern, Args...);
    }

    // Formats and writes one line after the level test passed (makes the logger on first use).
    [[gnu::cold]] static void Write(ELogCategory Category, ELogLevel Level, const char16_t* Pattern,
                                    const TArray<FFormatArgValue>& Values);

    FLogger(const FLogger&) = delete;
    FLogger& operator=(const FLogger&) = delete;

private:
    template <typename> friend class TProcessSingleton;
    FLogger();
    ~FLogger();

    FLoggerOutputDevice OutputDevice;
};

// First character, "...", last character below 9 characters; three on each side from 9 on; "..." for "".
FWideString AbbreviateForLog(const FWideString& Text);
FWideString MakeRedactedText();
// Conversions at the WebRTC boundary; malformed UTF-8 becomes U+FFFD, a lone surrogate encodes as U+FFFD.
std::string ToUtf8(const FWideString& Text);
FWideString FromUtf8(std::string_view Text);
FWideString FromUtf8(const char* Bytes, int32 Count);
} // namespace LibRtc
