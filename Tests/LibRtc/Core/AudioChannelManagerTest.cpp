/// \file The audio channel manager: frame push and pop through the links with their codes, lines and buffers, the
/// mute task, the audio-processing and position refusals, and the custom codec.
#include "ConferenceScenario.h"
#include "Tests/Support/CountingAllocator.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using FLines = std::vector<std::u16string>;

// Drives the manager's calls from the game's side and checks three things after each: the result
// code, the log lines and what reached the scripted transports. Streaming builds the usual state,
// and the tests then change transports, links or conference state directly to force one outcome at
// a time. Mute, publish and subscribe requests are queued, so their results appear only after a
// Tick, while frame calls answer at once. RtcLines hands over the lines gathered since its last
// call, which is why some tests call it just to discard what the setup logged.
class AudioChannelManager : public TavTest::FRtcCoreLogTest
{
protected:
    // A connected conference with bob, the own audio published and bob's audio subscribed, both over scripted
    // transport channels.
    TSharedPointer<FConference> Streaming()
    {
        // The factory must be in place before the own channel is opened below, since opening and
        // subscribing are what create the transports. Keeping each one in Transports lets a test
        // script its answers later.
        S.ConnectionService->MakeAudioTransport = [this]
        {
            Transports.push_back(MakeShared<TavTest::FScriptedRtcpAudioChannel>());
            return TSharedPointer<FRtcpAudioChannelBase>(Transports.back());
        };
        const TSharedPointer<FConference> Conference = S.Connected();
        S.Joined(Conference, u"bob");
        std::vector<int32> Results;
        // The order of these two requests fixes the indexes the tests rely on: the own channel's
        // transport becomes Transports[0] and bob's becomes Transports[1].
        S.AudioPublisher->OpenOwnChannel(S.Keep(Results), Conference->Context, false);
        S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), Conference->Context, FWideString(u"bob"));
        S.Tick();
        // Two zeros mean that both requests finished within the one Tick. If either failed, the
        // indexes used by the tests would not hold.
        EXPECT_EQ(Results, (std::vector<int32>{0, 0}));
        return Conference;
    }
    // Puts the log category in front of the text, as RtcLines returns whole lines with their
    // category.
    static std::u16string Core(const std::u16string& Text) { return u"LibRTCCore: " + Text; }

    TavTest::FConferenceScenario S;
    // In order of creation. A later subscription appends a new transport instead of reusing bob's
    // old one.
    std::vector<TSharedPointer<TavTest::FScriptedRtcpAudioChannel>> Transports;
};
} // namespace

TEST_F(AudioChannelManager, PushFrameCodesAndLines)
{
    AdmitAllRtcLines();
    const int16 Samples[480] = {};
    const FAudioFrame Frame{Samples, 480, 48000, 1};
    // No conference exists yet, so the context {1, 1} leads to no link and the frame is refused
    // with a line.
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, Frame), EResultCode::UnknownConference);
    EXPECT_EQ(RtcLines(), FLines{Core(u"LibRtc::FAudioChannelManager::PushFrame. Unknown conference or no outgoing "
                                      u"audio channel")});
    const TSharedPointer<FConference> Conference = Streaming();
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, Frame), EResultCode::Success);
    EXPECT_EQ(Transports[0]->Pushes.load(), 1);
    // Muted through the task: 8003 and no line.
    std::vector<int32> Results;
    // The 4 is the mute reason. It has to arrive in the channel's MuteReason once the task has
    // run.
    S.Audio->ChangeAudioMuteState(S.Keep(Results), {1, 1}, true, 4);
    S.Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});
    EXPECT_EQ(Conference->OwnParticipant->Connection->AudioChannel->MuteReason, TOptionalValue<int32>(4));
    // Discards what the mute task logged, so that the empty list expected below speaks for the
    // muted push alone.
    RtcLines();
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, Frame), EResultCode::AudioMuted);
    EXPECT_EQ(RtcLines(), FLines{});
    // The game's frame with a null buffer and a count is refused before any channel sees it.
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, FAudioFrame{nullptr, 480, 48000, 1}), EResultCode::InvalidParameters);
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, FAudioFrame{Samples, -1, 48000, 1}), EResultCode::InvalidParameters);
    // Still the one push from before the mute: neither the muted frame nor the two invalid ones
    // reached the transport.
    EXPECT_EQ(Transports[0]->Pushes.load(), 1);
}

TEST_F(AudioChannelManager, PushDuringMigrationAnswersForTheOwnChannel)
{
    const TSharedPointer<FConference> Conference = Streaming();
    // The previous own channel as a migration keeps it: frames go there first.
    const TSharedPointer<FAudioChannel> Previous = MakeShared<FAudioChannel>(false);
    const TSharedPointer<TavTest::FScriptedRtcpAudioChannel> PreviousTransport =
        MakeShared<TavTest::FScriptedRtcpAudioChannel>();
    // A transport of its own lets the test tell which of the two channels received the frame.
    Previous->RtcpChannel.Store(PreviousTransport);
    // The link is copied, changed and written back with Update. Slot 0 keeps the own channel and
    // slot 1 takes the previous one. The link holds weak pointers, so Previous has to stay alive
    // in this test for the migration to count as running.
    TChannelLinkRegistry<AudioContentType>::FLinkValue Value = *S.AudioLinks->Find(0, {1, 1}, FWideString());
    Value[1] = TWeakPointer<FChannel>(Previous);
    ASSERT_TRUE(S.AudioLinks->Update(0, {1, 1}, FWideString(), Value));
    AdmitAllRtcLines();
    const int16 Samples[480] = {};
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, FAudioFrame{Samples, 480, 48000, 1}), EResultCode::Success);
    EXPECT_EQ(PreviousTransport->Pushes.load(), 1);
    // Both refuse: the caller hears the own channel's failure, not success.
    PreviousTransport->bPushAnswer = false;
    Transports[0]->bPushAnswer = false;
    EXPECT_EQ(S.Audio->PushFrame({1, 1}, FAudioFrame{Samples, 480, 48000, 1}), EResultCode::BrokenStreaming);
    EXPECT_EQ(RtcLines(), FLines{}) << "no push failure is logged while the previous channel lives";
    // Popping while the migration runs: success, even after the channel's error.
    Transports[1]->PopAnswer.Reset();
    int16 Out[480];
    // The sevens make silence visible: a zero found later must have been written by the pop.
    std::fill_n(Out, 480, int16(7));
    int32 Count = -1;
    EXPECT_EQ(S.Audio->PopFrame({1, 1}, FAudioFrame{Out, 480, 48000, 1}, Count), EResultCode::Success);
    EXPECT_EQ(Count, 480);
    // The last of the 480 samples is checked, so the silence reaches the end of the buffer.
    EXPECT_EQ(Out[479], 0);
}

TEST_F(AudioChannelManager, PopFrameFillsSilenceOnErrors)
{
    AdmitAllRtcLines();
    int16 Out[480];
    std::fill_n(Out, 480, int16(7));
    int32 Count = -1;
    const FAudioFrame Frame{Out, 480, 48000, 1};
    EXPECT_EQ(S.Audio->PopFrame({1, 1}, Frame, Count), EResultCode::UnknownConference);
    // With no conference the count is set to 0 and the buffer is left alone, so its first sample
    // is still 7. Silence is written only once there is a channel to pop from.
    EXPECT_EQ(Count, 0);
    EXPECT_EQ(Out[0], 7);
    EXPECT_EQ(RtcLines(), FLines{Core(u"LibRtc::FAudioChannelManager::PopFrame. Unknown conference or no incoming "
                                      u"audio channel")});
    // A subscription whose transport channel is not attached yet.
    const TSharedPointer<FConference> Conference = Streaming();
    TSharedPointer<FAudioChannel> Incoming =
        Conference->GetParticipantById(FWideString(u"bob"))->Connection->AudioChannel;
    // Holds on to the transport while the channel is without it, so that it can be put back for
    // the successful pop further down.
    const TSharedPointer<FRtcpAudioChannelBase> Attached = Incoming->RtcpChannel.Load();
    Incoming->RtcpChannel.Reset();
    RtcLines();
    EXPECT_EQ(S.Audio->PopFrame({1, 1}, Frame, Count), EResultCode::BrokenStreaming);
    // The call fails, yet the caller gets a full frame of 480 zeros that can be played as it is.
    EXPECT_EQ(Count, 480);
    EXPECT_TRUE(std::all_of(Out, Out + 480, [](int16 Sample) { return Sample == 0; }));
    const FLines Lines = RtcLines();
    // Guards the call to back(), which is undefined on an empty vector. Only the last line is
    // compared, so lines from deeper in the pop may precede it.
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), Core(u"LibRtc::FAudioChannelManager::PopFrame. Return silent buffer due an error when get "
                                 u"audio frame"));
    Incoming->RtcpChannel.Store(Attached);
    Transports[1]->PopAnswer = 480;
    EXPECT_EQ(S.Audio->PopFrame({1, 1}, Frame, Count), EResultCode::Success);
    EXPECT_EQ(Count, 480);
    EXPECT_EQ(S.Audio->PopFrame({1, 1}, FAudioFrame{nullptr, 480, 48000, 1}, Count), EResultCode::InvalidParameters);
    // The count drops from the 480 of the previous pop to 0, so a refused call leaves no stale
    // length behind.
    EXPECT_EQ(Count, 0);
}

TEST_F(AudioChannelManager, AJoinedConferenceReceivingNobodyPopsSilenceAndLogsOnlyTheChanges)
{
    const TSharedPointer<FConference> Conference = Streaming();
    Transports[1]->PopAnswer = 480;
    std::vector<int32> Results;
    // This removes the only incoming channel while the conference stays joined, which is a
    // different case from an unknown conference.
    S.AudioPublisher->UnsubscribeFromParticipantChannel(S.Keep(Results), Conference->Context, FWideString(u"bob"));
    S.Tick();
    ASSERT_EQ(Results, std::vector<int32>{0});
    AdmitAllRtcLines();
    int16 Out[480];
    int32 Count = -1;
    // Receiving nobody is no error: every pop is a full frame of silence, and only its start is logged.
    for (int32 Round = 0; Round < 150; ++Round)
    {
        // Refilled in each round, so that zeros left by the round before cannot pass for fresh
        // silence.
        std::fill_n(Out, 480, int16(7));
        ASSERT_EQ(S.Audio->PopFrame({1, 1}, FAudioFrame{Out, 480, 48000, 1}, Count), EResultCode::Success);
        ASSERT_EQ(Count, 480);
        ASSERT_TRUE(std::all_of(Out, Out + 480, [](int16 Sample) { return Sample == 0; }));
    }
    // One line for 150 pops. At 480 samples and 48000 Hz a frame lasts 10 ms, so logging each pop
    // would give 100 lines a second.
    EXPECT_EQ(RtcLines(), FLines{Core(u"LibRtc::FAudioChannelManager::PopFrame. No participant's audio is received: "
                                      u"playing silence")});
    // Subscribed again: the channel's audio, and the change logged once.
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), Conference->Context, FWideString(u"bob"));
    S.Tick();
    ASSERT_EQ(Results, (std::vector<int32>{0, 0}));
    // The new subscription made a new transport, so the answer is set on the last entry and not on
    // Transports[1].
    Transports.back()->PopAnswer = 480;
    RtcLines();
    for (int32 Round = 0; Round < 3; ++Round)
        EXPECT_EQ(S.Audio->PopFrame({1, 1}, FAudioFrame{Out, 480, 48000, 1}, Count), EResultCode::Success);
    EXPECT_EQ(RtcLines(), FLines{Core(u"LibRtc::FAudioChannelManager::PopFrame. Participant audio is received again")});
}

TEST_F(AudioChannelManager, PushAndPopAllocateNothing)
{
    Streaming();
    Transports[1]->PopAnswer = 480;
    const int16 Samples[480] = {};
    int16 Out[480];
    int32 Count = 0;
    // Created after the conference, the transports and the buffers, so that only the loop is
    // measured. The first round counts too, which rules out memory allocated lazily on first use.
    const TavTest::FAllocationDelta Allocations;
    for (int32 Round = 0; Round < 100; ++Round)
    {
        S.Audio->PushFrame({1, 1}, FAudioFrame{Samples, 480, 48000, 1});
        S.Audio->PopFrame({1, 1}, FAudioFrame{Out, 480, 48000, 1}, Count);
    }
    EXPECT_EQ(Allocations.Requests(), 0);
}

TEST_F(AudioChannelManager, QueuedOperationsRefuseInTheCallOrTheTask)
{
    AdmitAllRtcLines();
    std::vector<int32> Results;
    S.Audio->ChangeAudioMuteState(S.Keep(Results), {1, 1}, true, {});
    // Without a conference there is no task queue to wait for, so the callback has its code before
    // any Tick.
    EXPECT_EQ(Results, std::vector<int32>{4008});
    EXPECT_EQ(S.Audio->UpdateAEC({1, 1}, true), EResultCode::UnknownConference);
    // Connected and not Streaming: the conference exists, but no own audio was published.
    const TSharedPointer<FConference> Conference = S.Connected();
    // No own audio: the task answers 7001 with its line.
    Results.clear();
    RtcLines();
    S.Audio->ChangeAudioMuteState(S.Keep(Results), {1, 1}, false, {});
    // Still empty because the request was accepted and queued. The missing own audio is noticed
    // when the task runs.
    EXPECT_TRUE(Results.empty());
    S.Tick();
    EXPECT_EQ(Results, std::vector<int32>{7001});
    const FLines Lines = RtcLines();
    // Searched for instead of compared as a whole, so other lines from the same Tick do not
    // matter.
    EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                        Core(u"LibRtc::FAudioChannelManager::ChangeMuteState::<lambda_1>::operator (). The outgoing "
                             u"connection does not exist.")),
              Lines.end());
    // Proximity not announced: 8 and nothing queued.
    const float Where[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(S.Audio->UpdateUserPosition({1, 1}, Where), EResultCode::Unsupported);
    EXPECT_TRUE(Conference->Tasks.IsEmpty());
    // Setting a distance is enough to turn the refusal above into Success for the same position.
    Conference->ProximityDistance = 30.0f;
    EXPECT_EQ(S.Audio->UpdateUserPosition({1, 1}, Where), EResultCode::Success);
    EXPECT_EQ(S.Audio->UpdateNS({1, 1}, true), EResultCode::Success);
    S.Tick();
    // The task leaves the position pending on the own participant. The third coordinate, 3.0,
    // shows that the array was carried over to its end.
    EXPECT_TRUE(Conference->OwnParticipant->bPositionPending);
    EXPECT_EQ(Conference->OwnParticipant->PendingPosition[2], 3.0f);
    EXPECT_EQ(Conference->AudioSettings.NoiseSuppression, 1);
    // The status is checked in the call itself, so nothing is queued for a conference that is not
    // connected.
    Conference->Status = EConferenceStatus::Awaited;
    EXPECT_EQ(S.Audio->UpdateAGC({1, 1}, true), EResultCode::NotConnected);
    EXPECT_TRUE(Conference->Tasks.IsEmpty());
}

TEST_F(AudioChannelManager, CustomCodecKeepsTheLastOne)
{
    // Both registrations succeed, and the second replaces the first: 48000 is what remains.
    for (const int32 Rate : {16000, 48000})
    {
        FCustomAudioCodec Codec;
        Codec.SampleRate = Rate;
        Codec.Channels = 2;
        Codec.Encode = [](const FCustomAudioEncodeInput&, FCustomAudioEncodeOutput&) {};
        EXPECT_EQ(S.Audio->CustomAudioCodec(Codec), EResultCode::Success);
    }
    const TSharedPointer<const FCustomAudioCodecSettings> Stored = FGlobalSettings::Get().GetCustomAudioCodec();
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Stored->SampleRate, 48000);
    EXPECT_TRUE(Stored->Encode.IsBound());
    // Decode was never assigned, and a codec with only one direction bound is still accepted.
    EXPECT_FALSE(Stored->Decode.IsBound());
    // The settings are shared by the whole process, so a codec left here would carry over into
    // later tests.
    FGlobalSettings::Get().ResetCustomAudioCodec();
}
} // namespace LibRtc
