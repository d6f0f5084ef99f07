/// \file FRtcpLogger: WebRTC's own log messages into the conference client's WebRTC category, at the severity that
/// category's level asks for.
#pragma once

#include "LibRtc/Core/Logging.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <atomic>

namespace LibRtc
{
// Writes each WebRTC message as "(Web-rtc internal): <text>" in the WebRTC category. Stateless; any thread.
class FWebRtcLogSink final : public FRtcLogSink
{
public:
    void OnLogMessage(std::string_view Text, ERtcSeverity Severity) override;
};

// One per process, made on first use. The level is set on the game thread; the sink is installed by the client's
// Initialize and removed by its Uninitialize.
class FRtcpLogger
{
public:
    static FRtcpLogger& Get();
    // Destroys the process's bridge when it was made, removing its sink from WebRTC first.
    static bool TearDown();
    ~FRtcpLogger();

    // The log service reaches SetLogLevel through its bridge hook, installed when the logger is made, whenever the
    // WebRTC category's level (or every category's) changes.
    static void SetLogLevel(ELogLevel Level);
    static ELogLevel GetLogLevel();
    // The WebRTC minimum severity a LibRtc level maps to (None for 0 and unknown levels).
    static ERtcSeverity SeverityForLevel(int32 Level);

    // (Re)adds the sink at the severity of the current level. The removal and the addition are two steps: a message
    // logged between them is not delivered.
    void UpdateWebRtcLogSink();
    void RemoveWebRtcLogSink();
    bool IsSinkInstalled() const { return bSinkInstalled.load(std::memory_order_acquire); }
    void SetSinkInstalled(bool bInstalled) { bSinkInstalled.store(bInstalled, std::memory_order_release); }

private:
    FRtcpLogger();

    std::atomic<bool> bSinkInstalled{false};
    FWebRtcLogSink Sink;
};
} // namespace LibRtc
