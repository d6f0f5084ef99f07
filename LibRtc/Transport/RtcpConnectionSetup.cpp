/// \file A conference connection's configuration, audio options, track id, data channel and video formats.
#include "LibRtc/Transport/RtcpConnectionSetup.h"

#include "Core/Text/Guid.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"

namespace LibRtc
{
namespace
{
Vell::WebRtc::FRtcString ToRtcUtf8(const FWideString& Text)
{
    const std::string Utf8 = ToUtf8(Text);
    return Vell::WebRtc::FRtcString(Utf8.data(), Utf8.size());
}
} // namespace

Vell::WebRtc::FRtcConfiguration MakeRtcpPeerConnectionConfiguration(const FRtcpConnectionConfig& Config)
{
    Vell::WebRtc::FRtcConfiguration Configuration;
    Configuration.IceServers.reserve(static_cast<size_t>(Config.IceServers.Num()));
    for (const FRtcpIceServer& Server : Config.IceServers)
    {
        Vell::WebRtc::FRtcIceServer Entry;
        Entry.Urls.push_back(ToRtcUtf8(Server.Url));
        Entry.Username = ToRtcUtf8(Server.Username);
        Entry.Password = ToRtcUtf8(Server.Password);
        Configuration.IceServers.push_back(std::move(Entry));
        FLogger::LogVerbose(ELogCategory::RTCP, u"Adding STUN server to configuration : {0}", u"<Redacted>");
    }
    return Configuration;
}

FRtcpAudioOptions MakeRtcpAudioOptions(const FRtcpConnectionConfig& Config)
{
    FRtcpAudioOptions Options;
    Options.EchoCancellation = Config.EchoCancellation;
    Options.AutoGainControl = Config.AutoGainControl;
    Options.NoiseSuppression = Config.NoiseSuppression;
    if (Config.NoiseSuppression && Config.HighPassFilter)
        Options.HighpassFilter = true;
    return Options;
}

FWideString MakeRtcpAudioTrackId()
{
    return FGuidValue::NewGuid().ToWideString(EGuidTextFormat::PlainHex);
}

Vell::WebRtc::FDataChannelInit MakeRtcpDataChannelInit(bool bReliable)
{
    (void)bReliable;
    Vell::WebRtc::FDataChannelInit Init;
    Init.bNegotiated = true;
    Init.Id = 1;
    Init.bOrdered = true;
    Init.Protocol = RtcpDataChannelProtocol;
    return Init;
}

FRtcpTaskExecutor MakeRtcpPostToGameThread(TSharedPointer<FSessionTicker> Ticker)
{
    return [Ticker = std::move(Ticker)](TCallable<void()> Task)
    {
        if (!Ticker)
            return;
        Ticker->AddTickEvent(
            [Task = std::move(Task)]() mutable -> int32
            {
                if (Task)
                    Task();
                return 1;
            });
    };
}

FRtcpTaskExecutor MakeRtcpSignalingExecutor(TWeakPointer<FRtcpClient> Client)
{
    return [Client = std::move(Client)](TCallable<void()> Task)
    {
        const TSharedPointer<FRtcpClient> Pinned = Client.Pin();
        if (!Pinned)
            return;
        if (Pinned->IsCurrentThread(EThreadContext::Signaling))
            Task();
        else
            Pinned->InvokeOnThread(EThreadContext::Signaling, std::move(Task));
    };
}

TSharedPointer<FRtcpDataChannel<FOutgoingDirection>>
CreateRtcpConnectionDataChannel(const TWeakPointer<FRtcpClient>& Client, Vell::WebRtc::FPeerConnection& Connection,
                                bool bReliable, FRtcpDataChannelCallbacks Callbacks,
                                TSharedPointer<FSessionTicker> Ticker)
{
    const Vell::WebRtc::FDataChannelInit Init = MakeRtcpDataChannelInit(bReliable);
    auto Made = Connection.CreateDataChannelOrError(RtcpDataChannelLabel, &Init);
    TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel;
    if (!Made.IsOk())
        FLogger::LogError(ELogCategory::RTCP, u"Failed to create DataChannel. {0}",
                          FromUtf8(Made.GetError().GetMessage()));
    else
        Channel = FRtcpDataChannel<FOutgoingDirection>::Create(Made.MoveValue(), std::move(Callbacks),
                                                               MakeRtcpSignalingExecutor(Client),
                                                               MakeRtcpPostToGameThread(std::move(Ticker)));
    if (!Channel)
        FLogger::LogError(ELogCategory::RTCP, u"CreateRtcpDataChannel failed");
    return Channel;
}

FRtcpVideoFormat ToRtcpVideoFormat(const Vell::WebRtc::FSdpVideoFormat& Format)
{
    FRtcpVideoFormat Converted;
    Converted.Name = FromUtf8(Format.Name);
    for (const auto& [Key, Value] : Format.Parameters)
        Converted.Parameters.Add(FromUtf8(Key), FromUtf8(Value));
    if (Converted.Name.EqualsIgnoreCase(u"VP9"))
        if (const FWideString* Profile = Converted.Parameters.Find(FWideString(u"profile-id"));
            Profile && *Profile == FWideString(u"2"))
            Converted.Name = FWideString(u"VP9_PROFILE_2");
    return Converted;
}

TArray<FRtcpVideoFormat> ToRtcpVideoFormats(const Vell::WebRtc::TRtcVector<Vell::WebRtc::FSdpVideoFormat>& Formats)
{
    TArray<FRtcpVideoFormat> Converted;
    Converted.Reserve(static_cast<int32>(Formats.size()));
    for (const Vell::WebRtc::FSdpVideoFormat& Format : Formats)
        Converted.Add(ToRtcpVideoFormat(Format));
    return Converted;
}
} // namespace LibRtc
