/// \file The media-service tests' fixture: the golden control messages, a control channel that records what it is
/// given, and the MediaService lines.
#pragma once

#include "LibRtc/Core/Conference.h"
#include "LibRtc/MediaService/ControlMessages.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "Net/WebSockets/WebSocketInterface.h"
#include "Tests/LibRtc/Core/RtcCoreTesting.h"
#include "Tests/Support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TavTest
{
// The golden message of one type: the control-message fuzz target's seed
// Tests/Fuzz/Corpus/MediaControlMessage/<name>.json.
inline FWideString MediaCorpusText(const char* Name)
{
    std::ifstream File(SourceDir() + "/Tests/Fuzz/Corpus/MediaControlMessage/" + Name + ".json", std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    const std::string Text = Bytes.str();
    EXPECT_FALSE(Text.empty()) << Name;
    return LibRtc::FromUtf8(Text);
}

inline const char* const MediaCorpusNames[] = {
    "join_res",  "user_joined",       "user_left",     "mute_audio",           "remote_mute_audio",
    "kick_user", "transfer",          "audio_only",    "screencast",           "network_status",
    "speaking",  "control_secondary", "subscribe_res", "audio_streams_mapping"};

// A conference of the local user "me" with the given options.
inline TSharedPointer<LibRtc::FConference> MakeMediaConference(const LibRtc::FConferenceOptions& Options = {},
                                                               uint64 SessionId = 1)
{
    using namespace LibRtc;
    return MakeShared<FConference>(FConferenceContext{SessionId, 1}, FWideString(u"me"), 0, Options, FAudioSettings(),
                                   FConferenceCallbacks(), MakeShared<FMessageIdSource>());
}

// The control channel until the test backend's media server brings a real one: it keeps the texts it is given.
class FRecordingControlChannel final : public FWebSocketInterface
{
public:
    void Connect() override {}
    void Close(int32, const FWideString&) override {}
    bool IsOpen() const override { return bOpen; }
    void SendBytes(const void*, int32, bool) override {}
    void SendText(const FWideString& Text) override { Sent.push_back(std::u16string(*Text, Text.Len())); }
    FWideString GetPeerAddressText() const override { return PeerAddress; }
    FConnectedEvent& ConnectedEvent() override { return Connected; }
    FConnectionErrorEvent& ConnectionErrorEvent() override { return ConnectionError; }
    FClosedEvent& ClosedEvent() override { return Closed; }
    FTextReceivedEvent& TextReceivedEvent() override { return TextReceived; }
    FTextFrameEvent& TextFrameEvent() override { return TextFrame; }
    FRawDataEvent& RawDataEvent() override { return RawData; }
    FTextSentEvent& TextSentEvent() override { return TextSent; }

    std::vector<std::u16string> Sent;
    bool bOpen = true;
    FWideString PeerAddress;

private:
    FConnectedEvent Connected;
    FConnectionErrorEvent ConnectionError;
    FClosedEvent Closed;
    FTextReceivedEvent TextReceived;
    FTextFrameEvent TextFrame;
    FRawDataEvent RawData;
    FTextSentEvent TextSent;
};

// An RTC client that runs every task at once and plays the connection's part through the callbacks it is given:
// the connections it makes are bare (no layer below), so only the test's calls below reach the wrapper. For the
// outcomes a real peer connection cannot be made to give on demand (ICE reported twice, failures after success).
class FScriptedRtcpClient final : public LibRtc::FRtcpClient
{
public:
    bool InvokeOnThread(LibRtc::EThreadContext, TCallable<void()> Callable) override
    {
        if (!bThreads)
            return false;
        Callable();
        return true;
    }
    TSharedPointer<LibRtc::FRtcpConnection> CreatePeerConnection(TSharedPointer<LibRtc::FSessionTicker>,
                                                                 const LibRtc::FRtcpConnectionConfig& Config,
                                                                 LibRtc::FRtcpConnectionCallbacks&& InCallbacks,
                                                                 LibRtc::FRtcpDataChannelCallbacks&&) override
    {
        ++Created;
        LastConfig = Config;
        if (!bCreates)
            return {};
        Callbacks = std::move(InCallbacks);
        return MakeShared<LibRtc::FRtcpConnection>();
    }

    // The connection's answer with a fingerprint line unless told otherwise, then its description set.
    void AnswerAndApply(bool bFingerprint = true)
    {
        const char16_t* Answer = bFingerprint ? u"v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 100\r\n"
                                                u"a=fingerprint:sha-256 0A:0B\r\na=ssrc:1 cname:x\r\n"
                                              : u"v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 100\r\na=ssrc:1 cname:x\r\n";
        if (Callbacks.OnLocalAnswerCreated)
            Callbacks.OnLocalAnswerCreated(FWideString(Answer));
        if (Callbacks.OnLocalDescriptionSet)
            Callbacks.OnLocalDescriptionSet();
    }
    void IceConnected()
    {
        if (Callbacks.OnIceConnected)
            Callbacks.OnIceConnected();
    }

    bool bThreads = true;
    bool bCreates = true;
    int32 Created = 0;
    LibRtc::FRtcpConnectionConfig LastConfig;
    LibRtc::FRtcpConnectionCallbacks Callbacks;
};

class FMediaServiceLogTest : public FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        FRtcCoreLogTest::SetUp();
        AdmitAllRtcLines();
    }
    static std::u16string Line(const std::u16string& Body) { return u"LibRTCMediaService: " + Body; }
};
} // namespace TavTest
