/// \file The WebRTC log bridge.
#include "LibRtc/Transport/RtcpLogger.h"

#include "Core/Platform/PlatformText.h"
#include "LibRtc/Core/ProcessSingleton.h"

namespace LibRtc
{

void FWebRtcLogSink::OnLogMessage(std::string_view Text, ERtcSeverity Severity)
{
    ELogLevel Level;
    switch (Severity)
    {
    case ERtcSeverity::Error:
        Level = ELogLevel::Error;
        break;
    case ERtcSeverity::Warning:
        Level = ELogLevel::Warning;
        break;
    case ERtcSeverity::Info:
        Level = ELogLevel::Info;
        break;
    case ERtcSeverity::Verbose:
        Level = ELogLevel::Verbose;
        break;
    default:
        return;
    }
    if (!FLogger::IsEnabled(ELogCategory::WebRTC, Level))
        return;
    FLogger::LogAtLevel(ELogCategory::WebRTC, Level, u"{0}: {1}", u"(Web-rtc internal)",
                        WideFromUtf8(Text.data(), static_cast<int32>(Text.size())));
}

FRtcpLogger::FRtcpLogger()
{
    // Messages reach the log through the sink only, never as a second copy on standard error.
    LibRtc::SetDebugOutputSeverity(ERtcSeverity::None);
    SetWebRtcBridgeHook(&FRtcpLogger::SetLogLevel);
}

namespace
{
TProcessSingleton<FRtcpLogger>& RtcpLoggerSlot()
{
    static TProcessSingleton<FRtcpLogger> Slot;
    return Slot;
}
} // namespace

FRtcpLogger& FRtcpLogger::Get()
{
    return RtcpLoggerSlot().Get([](void* Block) { return ::new (Block) FRtcpLogger(); });
}

bool FRtcpLogger::TearDown()
{
    return RtcpLoggerSlot().Destroy();
}

FRtcpLogger::~FRtcpLogger()
{
    // WebRTC must not keep a sink or a level hook into freed storage.
    if (IsSinkInstalled())
        RemoveWebRtcLogSink();
    SetWebRtcBridgeHook(nullptr);
}

void FRtcpLogger::SetLogLevel(ELogLevel InLevel)
{
    FLogger::LogVeryVerbose(ELogCategory::RTCP, u"{0}: New webrtc log level: {1}", u"LibRtc::FRtcpLogger::SetLogLevel",
                            static_cast<int32>(InLevel));
    // The log service stored the level before calling here.
    FRtcpLogger& Logger = Get();
    if (Logger.IsSinkInstalled())
        Logger.UpdateWebRtcLogSink();
}

ELogLevel FRtcpLogger::GetLogLevel()
{
    return GetWebRtcBridgeLevel();
}

ERtcSeverity FRtcpLogger::SeverityForLevel(int32 InLevel)
{
    switch (InLevel)
    {
    case 100:
    case 200:
        return ERtcSeverity::Error;
    case 300:
        return ERtcSeverity::Warning;
    case 400:
        return ERtcSeverity::Info;
    case 500:
    case 600:
        return ERtcSeverity::Verbose;
    default:
        return ERtcSeverity::None;
    }
}

void FRtcpLogger::UpdateWebRtcLogSink()
{
    if (IsSinkInstalled())
        LibRtc::RemoveLogSink(&Sink);
    const ERtcSeverity Severity = SeverityForLevel(static_cast<int32>(GetWebRtcBridgeLevel()));
    // None adds nothing: the layer would call the sink for no message anyway.
    if (Severity != ERtcSeverity::None)
        LibRtc::AddLogSink(&Sink, Severity);
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0}: log sink has been set", u"LibRtc::FRtcpLogger::UpdateWebRtcLogSink");
}

void FRtcpLogger::RemoveWebRtcLogSink()
{
    LibRtc::RemoveLogSink(&Sink);
    SetSinkInstalled(false);
}
} // namespace LibRtc
