/// \file The media-service tests' fixture: the golden control messages, a control channel that records what it is
/// given, and the MediaService lines.
#pragma once

#include "LibRtc/Core/Conference.h"
#include "LibRtc/MediaService/ControlMessages.h"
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
    FWideString GetPeerAddressText() const override { return FWideString(); }
    FConnectedEvent& ConnectedEvent() override { return Connected; }
    FConnectionErrorEvent& ConnectionErrorEvent() override { return ConnectionError; }
    FClosedEvent& ClosedEvent() override { return Closed; }
    FTextReceivedEvent& TextReceivedEvent() override { return TextReceived; }
    FTextFrameEvent& TextFrameEvent() override { return TextFrame; }
    FRawDataEvent& RawDataEvent() override { return RawData; }
    FTextSentEvent& TextSentEvent() override { return TextSent; }

    std::vector<std::u16string> Sent;
    bool bOpen = true;

private:
    FConnectedEvent Connected;
    FConnectionErrorEvent ConnectionError;
    FClosedEvent Closed;
    FTextReceivedEvent TextReceived;
    FTextFrameEvent TextFrame;
    FRawDataEvent RawData;
    FTextSentEvent TextSent;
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
