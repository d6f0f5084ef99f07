/// \file The data and video channel managers: sending through the own links (both channels while a migration keeps
/// the previous one), the video buffer's release contract and frame types, the video mute and preferred quality.
#include "ConferenceScenario.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using FLines = std::vector<std::u16string>;

// Sends video and data through their managers and checks the returned code, the number of sends
// and the release of each buffer. This transport adds nothing to its base: the scripted channel
// service decides the answer with SendResult and SendTaken and counts the sends. Own channels are
// opened through the publishers and exist only after a tick, so a push before that is refused.
class FScriptedDataTransport final : public FRtcpDataChannelBase
{
};

class DataVideoChannelManagers : public TavTest::FRtcCoreLogTest
{
protected:
    // Connects with video and data switched on. The data transport factory is set first, so it is
    // in place when a test opens its data channel.
    TSharedPointer<FConference> WithVideoAndData()
    {
        FConnectOptions Options;
        Options.bVideoEnabled = 1;
        Options.bDataEnabled = 1;
        S.ConnectionService->MakeDataTransport = []
        { return TSharedPointer<FRtcpDataChannelBase>(MakeShared<FScriptedDataTransport>()); };
        return S.Connected({1, 1}, Options);
    }
    // A buffer whose release step counts its runs.
    VideoBuffer Buffer(int32 FrameType, uint16 Rotation = 0)
    {
        VideoBuffer Made;
        Made.FrameType = FrameType;
        Made.Rotation = Rotation;
        // An arbitrary value that the release step must get back unchanged.
        Made.ReleaseArgument = 77;
        // Counts on the fixture through this, so no buffer may outlive the test.
        Made.ReleaseCallable = [this](uint64 Argument)
        {
            EXPECT_EQ(Argument, 77u);
            ++Releases;
        };
        return Made;
    }
    static std::u16string Core(const std::u16string& Text) { return u"LibRTCCore: " + Text; }

    TavTest::FConferenceScenario S;
    // A running total over all buffers of a test. A value one too high means a double release, one
    // too low a leak.
    int32 Releases = 0;
};
} // namespace

// Frame types and kinds are numbered differently: type 3 is kind 1 and type 2 is kind 2, so
// neither number can stand in for the other.
TEST_F(DataVideoChannelManagers, FrameTypeTablesAndConversion)
{
    struct FCase
    {
        int32 FrameType;
        int32 Kind; // -1: refused
    };
    for (const FCase Case : {FCase{1, 0}, FCase{3, 1}, FCase{2, 2}, FCase{0, -1}, FCase{4, -1}})
    {
        const int32* Kind = GetOutgoingFrameTypeTable().Find(Case.FrameType);
        // The table answers null for a type it does not know, mapped here to -1.
        EXPECT_EQ(Kind ? *Kind : -1, Case.Kind) << Case.FrameType;
    }
    // The way back from kind to type. Kinds outside 0 to 2 give 0, a type that the table above
    // refuses.
    EXPECT_EQ((std::vector<int32>{FrameTypeOfKind(0), FrameTypeOfKind(1), FrameTypeOfKind(2), FrameTypeOfKind(3),
                                  FrameTypeOfKind(-1)}),
              (std::vector<int32>{1, 3, 2, 0, 0}));
    // Rotation is reduced to one turn: 450 becomes 90 and 360 becomes 0, while 359 stays.
    for (const auto& [Rotation, Expected] : {std::pair<uint16, int32>{450, 90}, {360, 0}, {359, 359}, {0, 0}})
    {
        VideoBuffer Source = Buffer(3, Rotation);
        Source.Width = 640;
        Source.Height = 360;
        // Too large for 32 bits, so a narrowed timestamp would fail the comparison.
        Source.Timestamp = 123456789012345;
        FVideoFrameRecord Record = ConvertVideoBuffer(Source);
        EXPECT_EQ(Record.Rotation, Expected);
        EXPECT_EQ(Record.FrameKind, 1);
        EXPECT_EQ((std::vector<int64>{Record.Width, Record.Height, Record.Timestamp}),
                  (std::vector<int64>{640, 360, 123456789012345}));
        // The buffer no longer releases; the record's step does, once.
        Source = VideoBuffer();
        // Overwriting the source would have run its release step if it still owned one. Zero shows
        // that the conversion moved the step into the record.
        EXPECT_EQ(Releases, 0);
        Record.Release();
        EXPECT_EQ(Releases, 1);
        // The next rotation starts counting from zero again.
        Releases = 0;
    }
}

// Whoever pushes a buffer gives it up: refused, sent or muted, it is released exactly once, and
// the total grows by one with each push.
TEST_F(DataVideoChannelManagers, PushVideoReleasesTheBufferOnceOnEveryPath)
{
    AdmitAllRtcLines();
    const std::u16string Scope = u"LibRtc::FVideoChannelManager::PushVideo";
    for (const int32 Wrong : {0, 4})
    {
        // The type is checked before the conference. Nothing is connected yet, but the answer is
        // InvalidParameters and not UnknownConference.
        EXPECT_EQ(S.Video->PushVideo({1, 1}, Buffer(Wrong)), EResultCode::InvalidParameters);
        EXPECT_EQ(RtcLines(), FLines{Core(Scope + u". Required parameter 'VideoBuffer.FrameType' is wrong")});
    }
    EXPECT_EQ(Releases, 2);
    EXPECT_EQ(S.Frames->FramesMade, 0);
    // With a valid type the frame is built before the lookup, as the recorded kind 1 shows, so
    // this refusal has to release the finished frame.
    EXPECT_EQ(S.Video->PushVideo({1, 1}, Buffer(3)), EResultCode::UnknownConference);
    EXPECT_EQ(S.Frames->LastFrameKind, 1);
    EXPECT_EQ(Releases, 3);
    EXPECT_EQ(RtcLines(), FLines{Core(Scope + u". Unknown conference or no outgoing video channel")});

    const TSharedPointer<FConference> Conference = WithVideoAndData();
    std::vector<int32> Results;
    S.VideoPublisher->OpenOwnChannel(S.Keep(Results), {1, 1}, false);
    S.Tick();
    ASSERT_EQ(Results, std::vector<int32>{0});
    const TSharedPointer<FVideoChannel> Own = Conference->OwnParticipant->Connection->VideoChannel;
    // Gives the open channel a transport to send through.
    Own->RtcpChannel.Store(MakeShared<FRtcpVideoChannel>());
    EXPECT_EQ(S.Video->PushVideo({1, 1}, Buffer(1)), EResultCode::Success);
    EXPECT_EQ(S.ChannelService->VideoSends, 1);
    EXPECT_EQ(Releases, 4);
    // Muted through the task: 10000.
    S.Video->ChangeVideoMuteState(S.Keep(Results), {1, 1}, true);
    S.Tick();
    EXPECT_EQ(Results, (std::vector<int32>{0, 0}));
    EXPECT_EQ(S.Video->PushVideo({1, 1}, Buffer(2)), EResultCode::VideoMuted);
    EXPECT_EQ(Releases, 5);
}

// Taken reports how many bytes were accepted and is written on failure too, so a caller cannot
// mistake an old value for progress.
TEST_F(DataVideoChannelManagers, PushDataCodesAndMigration)
{
    AdmitAllRtcLines();
    const uint8 Bytes[16] = {};
    // Starts at 99, so the zero expected below must have been written by the call.
    uint64 Taken = 99;
    EXPECT_EQ(S.Data->PushData({1, 1}, FDataChunkView{Bytes, 16}, false, Taken), EResultCode::UnknownConference);
    EXPECT_EQ(Taken, 0u);
    EXPECT_EQ(RtcLines(), FLines{Core(u"LibRtc::FDataChannelManager::PushData. Unknown conference or no outgoing data "
                                      u"channel")});
    const TSharedPointer<FConference> Conference = WithVideoAndData();
    std::vector<int32> Results;
    S.DataPublisher->OpenOwnChannel(S.Keep(Results), {1, 1});
    S.Tick();
    ASSERT_EQ(Results, std::vector<int32>{0});
    EXPECT_EQ(S.Data->PushData({1, 1}, FDataChunkView{Bytes, 16}, false, Taken), EResultCode::Success);
    EXPECT_EQ(Taken, 16u);
    // The game's bad chunks: 4 before any send.
    for (const FDataChunkView Bad : {FDataChunkView{Bytes, -1}, FDataChunkView{nullptr, 8}})
    {
        // A negative size or a null pointer with a size is turned away even though the channel is
        // open; the send count stays at 1, from the good chunk before.
        EXPECT_EQ(S.Data->PushData({1, 1}, Bad, true, Taken), EResultCode::InvalidParameters);
        EXPECT_EQ(Taken, 0u);
    }
    EXPECT_EQ(S.ChannelService->DataSends, 1);
    RtcLines();
    // The service now refuses each send with this code, which the caller gets as MessageIsTooBig
    // together with a Taken of 0.
    S.ChannelService->SendResult = 9002;
    EXPECT_EQ(S.Data->PushData({1, 1}, FDataChunkView{Bytes, 16}, false, Taken), EResultCode::MessageIsTooBig);
    EXPECT_EQ(Taken, 0u);
    EXPECT_EQ(RtcLines(), FLines{u"LibRTCCore: LibRtc::ChannelManagerImpl::PushDataChunk. Pushing the data chunk "
                                 u"failed. Reason: {9002 : \"The message is too big to be sent\"}"});
    // A migration keeps the previous channel: both sends happen, the caller learns the own channel's answer.
    const TSharedPointer<FConferenceDataChannel> Previous = MakeShared<FConferenceDataChannel>();
    Previous->RtcpChannel.Store(MakeShared<FScriptedDataTransport>());
    // A copy of the stored link: slot 1 takes the previous channel, and the registry sees the
    // change only through Update.
    TChannelLinkRegistry<DataContentType>::FLinkValue Value = *S.DataLinks->Find(0, {1, 1}, FWideString());
    // The link holds the channel weakly, so the local variable Previous is what keeps it alive for
    // the pushes below.
    Value[1] = TWeakPointer<FChannel>(Previous);
    ASSERT_TRUE(S.DataLinks->Update(0, {1, 1}, FWideString(), Value));
    S.ChannelService->DataSends = 0;
    EXPECT_EQ(S.Data->PushData({1, 1}, FDataChunkView{Bytes, 16}, false, Taken), EResultCode::MessageIsTooBig);
    // A failed send on one channel does not stop the send on the other.
    EXPECT_EQ(S.ChannelService->DataSends, 2);
    S.ChannelService->SendResult = 0;
    S.ChannelService->SendTaken = 10;
    EXPECT_EQ(S.Data->PushData({1, 1}, FDataChunkView{Bytes, 16}, true, Taken), EResultCode::Success);
    // Both channels took 10 bytes, yet the answer is 10 and not 20: the amounts are not added up.
    EXPECT_EQ(Taken, 10u);
}

// Without a conference both requests are answered at once with 4008. With one they are queued, and
// the remaining checks are made when the task runs.
TEST_F(DataVideoChannelManagers, VideoMuteAndPreferredQualityTasks)
{
    std::vector<int32> Results;
    S.Video->UpdatePreferredQuality(S.Keep(Results), {1, 1}, FWideString(u"bob"), 640, 360, 30);
    S.Video->ChangeVideoMuteState(S.Keep(Results), {1, 1}, true);
    EXPECT_EQ(Results, (std::vector<int32>{4008, 4008}));
    const TSharedPointer<FConference> Conference = WithVideoAndData();
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob", true, true);
    Results.clear();
    S.Video->ChangeVideoMuteState(S.Keep(Results), {1, 1}, true);
    S.Video->UpdatePreferredQuality(S.Keep(Results), {1, 1}, FWideString(u"carol"), 640, 360, 30);
    S.Video->UpdatePreferredQuality(S.Keep(Results), {1, 1}, FWideString(u"bob"), 640, 360, 30);
    EXPECT_TRUE(Results.empty());
    S.Tick();
    // In the order of the requests: no own video channel to mute, carol unknown, and bob known but
    // without a subscribed channel.
    EXPECT_EQ(Results, (std::vector<int32>{7001, 5001, 7001}));
    Results.clear();
    // Creates the incoming channel that the quality request needs. It is ticked first, so the next
    // task finds it.
    S.VideoPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    S.Tick();
    // The id is matched caselessly, so BOB reaches bob's channel.
    S.Video->UpdatePreferredQuality(S.Keep(Results), {1, 1}, FWideString(u"BOB"), 640, 360, 30);
    S.Tick();
    EXPECT_EQ(Results, (std::vector<int32>{0, 0}));
    const TSharedPointer<FIncomingVideoChannel> Incoming =
        StaticCastSharedPointer<FIncomingVideoChannel>(Bob->Connection->VideoChannel);
    ASSERT_TRUE(Incoming->PreferredQuality);
    EXPECT_EQ(Incoming->PreferredQuality->Framerate, 30);
}
} // namespace LibRtc
