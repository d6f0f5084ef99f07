/// \file The room audio channel's receiving side over the real conference audio channel manager: participants'
/// subscriptions (waiting for the channel to open, unchanged requests, the global switch, error answers, a
/// participant or the channel gone before the answer) and the participant volume on unmixed frames.
#include "RTCAudioTesting.h"

#include "LibRtc/Core/ResultCodes.h"
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"

#include <thread>

namespace
{
using namespace Vell::Tarnwick;

class RTCAudioReceiving : public TavTest::FRTCAudioTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        FRTCAudioTest::SetUp();
        Channel->BindConferenceEvents(Events);
    }
    // A room participant as the room adds one (with its volume entry), known to the conference client too, its
    // audio presented.
    TSharedPointer<FRTCParticipant> Add(const char16_t* Id, bool bKnownToConference = true)
    {
        if (bKnownToConference)
            S.Joined(Conference, Id);
        TSharedPointer<FRTCParticipant> Participant = MakeShared<FRTCParticipant>();
        Participant->Id = FProductUserId::FromString(FWideString(Id));
        Participant->bAudioSubscriptionRequested = Channel->IsReceivingEnabled();
        Room->Participants.Add(Participant->Id.Handle, Participant);
        Room->ParticipantVolumes.Volumes.Add(Participant->Id.Handle, Room->ParticipantVolumes.Default);
        return Participant;
    }
    // The completion's results so far, and the number of subscription requests logged.
    std::vector<TAV_EResult> Receive(FProductUserId Id, bool bEnabled, const TSharedPointer<FRTCAudio>& On = nullptr)
    {
        Results.clear();
        (On ? On : Channel)->UpdateReceiving(Id, bEnabled, [this](TAV_EResult R) { Results.push_back(R); });
        return Results;
    }
    size_t Sent(const char16_t* Line) { return CountLines(Line); }

    LibRtc::FAudioChannelGroupEvents Events;
    std::vector<TAV_EResult> Results;
};

TEST_F(RTCAudioReceiving, ASubscriptionWaitsForTheChannelAndFollowsTheAnswers)
{
    const TSharedPointer<FRTCParticipant> Carol = Add(u"carol");
    // Asked before her channel opens: done at once, nothing sent.
    EXPECT_EQ(Receive(Carol->Id, true), std::vector<TAV_EResult>{TAV_Success});
    S.Tick();
    EXPECT_FALSE(Carol->bAudioSubscribed);
    // Her channel opens: the waiting request goes out and the answer confirms it.
    Events.ParticipantAudioOpened(Conference->Context, FWideString(u"carol"));
    EXPECT_TRUE(Carol->bAudioChannelOpen);
    S.Tick();
    EXPECT_TRUE(Carol->bAudioSubscribed);
    EXPECT_EQ(Sent(u"RTCAudio Participant audio channel has been subscribed."), 1u);
    // The state already requested and confirmed: nothing is sent.
    EXPECT_EQ(Receive(Carol->Id, true), std::vector<TAV_EResult>{TAV_Success});
    S.Tick();
    EXPECT_EQ(Sent(u"RTCAudio Participant audio channel has been subscribed."), 1u);

    // Everyone off: answered once the conference has; a later participant starts off and is not subscribed.
    EXPECT_TRUE(Receive(FProductUserId(), false).empty());
    S.Tick();
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_FALSE(Carol->bAudioSubscribed);
    EXPECT_FALSE(Channel->IsReceivingEnabled());
    EXPECT_EQ(CountLines(u"RTCAudio UpdateReceiving. Target=[Global] State=[Disabled]"), 1u);
    const TSharedPointer<FRTCParticipant> Dave = Add(u"dave");
    EXPECT_FALSE(Dave->bAudioSubscriptionRequested);
    Events.ParticipantAudioOpened(Conference->Context, FWideString(u"dave"));
    S.Tick();
    EXPECT_FALSE(Dave->bAudioSubscribed);
    EXPECT_EQ(Sent(u"RTCAudio Participant audio channel has been subscribed."), 1u);
}

TEST_F(RTCAudioReceiving, ErrorsReachTheCompletionAndAGoneChannelCancelsIt)
{
    // The fixture's conference already holds bob's subscription: the manager refuses a second one.
    const TSharedPointer<FRTCParticipant> Bob = Add(u"bob", false);
    Bob->bAudioChannelOpen = true;
    Receive(Bob->Id, true);
    S.Tick();
    EXPECT_EQ(Results,
              std::vector<TAV_EResult>{ConvertLibRtcResult(int32(LibRtc::EResultCode::ChannelAlreadyApplied))});
    EXPECT_EQ(CountLines(u"RTCAudio Failed to subscribe audio. ParticipantId=["), 1u);
    EXPECT_FALSE(Bob->bAudioSubscribed);
    // One the room does not hold.
    EXPECT_EQ(Receive(FProductUserId::FromString(u"zed"), true), std::vector<TAV_EResult>{TAV_NotFound});
    EXPECT_EQ(CountLines(u"RTCAudio Updated Participant not found. ParticipantId=["), 1u);

    // Gone from the room before the answer.
    const TSharedPointer<FRTCParticipant> Carol = Add(u"carol");
    Carol->bAudioChannelOpen = true;
    Carol->bAudioSubscriptionRequested = false;
    EXPECT_TRUE(Receive(Carol->Id, true).empty());
    Room->Participants.Remove(Carol->Id.Handle);
    S.Tick();
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_NotFound});
    EXPECT_EQ(CountLines(u"RTCAudio Participant not found for audio subscribed. ParticipantId=["), 1u);

    // The channel gone before the answer: the caller still hears once, canceled.
    const TSharedPointer<FRTCParticipant> Dave = Add(u"dave");
    Dave->bAudioChannelOpen = true;
    Dave->bAudioSubscriptionRequested = false;
    TSharedPointer<FRTCAudio> Gone = MakeShared<FRTCAudio>(Platform, true);
    Gone->SetConferenceForTesting({S.Audio, S.AudioPublisher, S.AudioPublisher});
    Gone->SetRoomState(Room);
    EXPECT_TRUE(Receive(Dave->Id, true, Gone).empty());
    Gone.Reset();
    S.Tick();
    S.Tick();
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Canceled});
}

TEST_F(RTCAudioReceiving, TheParticipantVolumeScalesACopyOfEveryUnmixedSample)
{
    const TSharedPointer<FRTCParticipant> Bob = Add(u"bob", false);
    {
        const std::unique_lock Guard(Room->ParticipantIdsLock);
        Room->ParticipantIds.Add(Bob->Id.Handle);
    }
    std::vector<int16> Seen;
    Room->Notifications.Add(ERTCNotifyList::UnmixedAudioBeforeRender,
                            [&Seen](void* Record)
                            {
                                const auto* Info = static_cast<TAV_RTCAudio_AudioBeforeRenderCallbackInfo*>(Record);
                                const TAV_RTCAudio_AudioBuffer& Buffer = *Info->Buffer;
                                Seen.assign(Buffer.Frames, Buffer.Frames + Buffer.FramesCount * Buffer.Channels);
                                Buffer.Frames[0] = 1234;
                            });
    // Stereo: both channels of every frame are scaled.
    const int16 Samples[] = {20000, -3, 3, -20000, 7, 8};
    struct FCase
    {
        float Volume;
        std::vector<int16> Expected;
    };
    const FCase Cases[] = {{50.0f, {20000, -3, 3, -20000, 7, 8}},
                           {100.0f, {32767, -6, 6, -32768, 14, 16}},
                           {25.0f, {10000, -1, 1, -10000, 3, 4}},
                           {0.0f, {0, 0, 0, 0, 0, 0}}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Volume);
        ASSERT_EQ(Channel->UpdateParticipantVolume(Bob->Id, Case.Volume), TAV_Success);
        const LibRtc::FAudioFrame Frame{Samples, 6, 48000, 2};
        std::thread([&] { Events.ParticipantAudioFrame(Conference->Context, FWideString(u"bob"), Frame); }).join();
        EXPECT_EQ(Seen, Case.Expected);
        // The conference client's own samples, which it mixes next, are untouched, whatever the listener did.
        EXPECT_EQ(Samples[0], 20000);
    }
    // Every participant and the room's default; a participant the table does not hold is not found.
    EXPECT_EQ(Channel->UpdateParticipantVolume(FProductUserId(), 25.0f), TAV_Success);
    EXPECT_EQ(Room->ParticipantVolumes.Default, 25.0f);
    EXPECT_EQ(Channel->UpdateParticipantVolume(FProductUserId::FromString(u"zed"), 25.0f), TAV_NotFound);
}
} // namespace
