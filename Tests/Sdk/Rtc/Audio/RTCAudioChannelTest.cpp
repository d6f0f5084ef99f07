/// \file The room audio channel against the real conference audio channel manager: the mute-reason machine and
/// UpdateSending as one table, error answers, publishing the own channel, and the conference's audio events.
#include "RTCAudioTesting.h"

#include "Sdk/Rtc/RoomState/RTCRoomResults.h"

#include <thread>

namespace
{
using namespace Vell::Tarnwick;

// Sets one audio channel up in a chosen state, drives it, and compares three records of the same
// mute state: the last reason the channel holds, the status shown on the local participant, and
// the mute flag and reason held by the conference. The reason is stored as soon as a request is
// made, while the shown status and the conference follow only after ticks. So the tests read the
// reason first, tick, then read the rest. The later tests reach the same state through publishing,
// conference events and device updates.
class RTCAudioChannel : public TavTest::FRTCAudioTest
{
protected:
    FRTCParticipant& Local() { return *Room->LocalParticipant; }
    // The own channel's last mute reason as the conference holds it.
    TOptionalValue<int32> ConferenceReason() const
    {
        return Conference->OwnParticipant->Connection->AudioChannel->MuteReason;
    }
    bool ConferenceMuted() const { return Conference->OwnParticipant->Connection->AudioChannel->bMuted.load() != 0; }
};

// A status that no case produces, since the shown values run from 0 to 4. Finding 99 after a case
// proves that nothing wrote the participant's status.
constexpr int32 Untouched = 99;

// Each row sets every input again before it runs, so rows do not depend on the one before and can
// be added or reordered freely.
TEST_F(RTCAudioChannel, MuteReasonMachineAndUpdateSending)
{
    enum class EOp
    {
        // The status is put in place directly and the reason is worked out from it, the open flag
        // and the ability to capture. There is no completion to check.
        Machine,
        // The status is handed to UpdateSending, which also takes a completion.
        Sending,
    };
    struct FCase
    {
        const char* Name;
        EOp Op;
        bool bOpen;
        // True selects the Manual recorder mode, false the Stub mode.
        bool bCanCapture;
        ERTCAudioStatus Status;
        // The reason held before the call; unset stands for unmuted.
        TOptionalValue<int32> Last;
        // Whether the request is expected to reach the conference. The two "repeat" rows have
        // equal inputs and differ here: the machine drops an unchanged state, UpdateSending sends
        // it again.
        bool bSent;
        TOptionalValue<int32> Reason;
        // The participant's status after the ticks, or Untouched where no change is shown.
        int32 Shown;
    };
    using S_ = ERTCAudioStatus;
    const TOptionalValue<int32> None{};
    // Taking "closed after unmuted": the last reason is unset and the channel is closed, so reason
    // 1 is wanted. The conference is prepared unmuted, must end muted with reason 1, and the
    // participant shows 2.
    const FCase Cases[] = {
        {"closed, reason 1 as at creation: nothing sent", EOp::Machine, false, true, S_::AudioEnabled, 1, false, 1,
         Untouched},
        {"closed after unmuted: reason 1", EOp::Machine, false, true, S_::AudioEnabled, None, true, 1, 2},
        {"open, enabled, capture: unmuted", EOp::Machine, true, true, S_::AudioEnabled, 1, true, None, 1},
        {"open, no capture: reason 0", EOp::Machine, true, false, S_::AudioEnabled, 1, true, 0, 0},
        {"not listening without capture: reason 2", EOp::Machine, true, false, S_::AudioNotListeningDisabled, 0, true,
         2, 4},
        {"admin via the machine: reason 1", EOp::Machine, true, true, S_::AudioAdminDisabled, None, true, 1, 2},
        {"repeat suppressed", EOp::Machine, true, true, S_::AudioEnabled, None, false, None, Untouched},
        {"sending not listening: reason 2", EOp::Sending, true, true, S_::AudioNotListeningDisabled, None, true, 2, 4},
        {"sending admin: reason 1, shows admin", EOp::Sending, true, true, S_::AudioAdminDisabled, None, true, 1, 3},
        {"sending repeats are sent", EOp::Sending, true, true, S_::AudioEnabled, None, true, None, 1},
        {"sending while closed: only stored", EOp::Sending, false, true, S_::AudioDisabled, None, false, None,
         Untouched},
        {"sending while reason 0: only stored", EOp::Sending, true, false, S_::AudioEnabled, 0, false, 0, Untouched},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Channel->SetRecorderMode(Case.bCanCapture ? ERTCAudioDeviceMode::Manual : ERTCAudioDeviceMode::Stub);
        Local().bAudioChannelOpen = Case.bOpen;
        Local().AudioStatus = Untouched;
        Channel->SetLastMuteReasonForTesting(Case.Last);
        // The conference starts in the opposite state, so that a request that is sent shows there.
        std::vector<int32> Prepared;
        // A row that expects a reason expects a mute, so the conference starts unmuted; a row that
        // expects none starts muted. The preparing reason 3 is not among the expected reasons 0, 1
        // and 2, so a leftover cannot pass for a new one.
        const bool bPrepareMuted = !Case.Reason.IsSet();
        S.Audio->ChangeAudioMuteState(S.Keep(Prepared), Conference->Context, bPrepareMuted,
                                      bPrepareMuted ? TOptionalValue<int32>(3) : TOptionalValue<int32>());
        S.Tick();
        ASSERT_EQ(Prepared, std::vector<int32>{0});
        // Read after the preparation has been answered, as rows that send nothing must leave
        // exactly this value.
        const bool bMutedBefore = ConferenceMuted();
        std::vector<TAV_EResult> Results;
        if (Case.Op == EOp::Machine)
        {
            Channel->SendingStatus.store(int32(Case.Status));
            Channel->UpdateMuteStateAndReason();
        }
        else
        {
            Channel->UpdateSending(Case.Status, [&](TAV_EResult R) { Results.push_back(R); });
            // The status is kept before UpdateSending returns, also in the rows where nothing is
            // sent.
            EXPECT_EQ(Channel->GetSendingStatus(), Case.Status);
        }
        // Checked before any tick: the new reason is held from the moment of the request, not from
        // the answer.
        EXPECT_EQ(Channel->GetLastMuteReason(), Case.Reason);
        S.Tick();
        Dispatcher->Tick();
        EXPECT_EQ(Local().AudioStatus, Case.Shown);
        if (Case.bSent)
        {
            EXPECT_EQ(ConferenceMuted(), Case.Reason.IsSet());
            if (Case.Reason.IsSet())
                EXPECT_EQ(ConferenceReason(), Case.Reason.GetValue());
        }
        else
        {
            EXPECT_EQ(ConferenceMuted(), bMutedBefore);
        }
        // The completion gets success exactly once, even when the status was only stored and the
        // conference was not asked.
        if (Case.Op == EOp::Sending)
            EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    }
}

TEST_F(RTCAudioChannel, AnErrorAnswerKeepsThePreviousReasonAndShownStatus)
{
    // A room whose key names no conference of the session: the real manager answers UnknownConference.
    const TSharedPointer<FRTCRoomState> Other = MakeShared<FRTCRoomState>();
    Other->ConferenceKey = {Conference->Context.SessionId, Conference->Context.ConferenceId + 1000};
    Other->LogContext = FWideString(u"LocalProductUserId=[me] RoomName=[other]");
    Other->LocalParticipant = MakeShared<FRTCParticipant>();
    Other->bConnected = true;
    TSharedPointer<FRTCAudio> Audio = MakeShared<FRTCAudio>(Platform, true);
    Audio->SetConferenceForTesting({S.Audio, S.AudioPublisher, S.AudioPublisher});
    Audio->SetRoomState(Other);
    Audio->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    // The channel has to be open for a request to be made: a closed one with last reason 1 sends
    // nothing, as the first row of the table shows.
    Other->LocalParticipant->bAudioChannelOpen = true;
    Other->LocalParticipant->AudioStatus = 1;

    // The machine: unmuted is wanted, the conference refuses; the reason stays 1 and the status stays.
    Audio->UpdateMuteStateAndReason();
    S.Tick();
    // The request had already replaced the reason with unset, so finding 1 here means the error
    // answer put the old value back.
    EXPECT_EQ(Audio->GetLastMuteReason(), TOptionalValue<int32>(1));
    EXPECT_EQ(Other->LocalParticipant->AudioStatus, 1);
    // UpdateSending: the mapped code reaches the caller, the reason and shown status are the previous ones.
    Audio->SetLastMuteReasonForTesting({});
    std::vector<TAV_EResult> Results;
    Audio->UpdateSending(ERTCAudioStatus::AudioDisabled, [&](TAV_EResult R) { Results.push_back(R); });
    S.Tick();
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0], ConvertLibRtcResult(int32(LibRtc::EResultCode::UnknownConference)));
    EXPECT_FALSE(Audio->GetLastMuteReason().IsSet());
    EXPECT_EQ(Other->LocalParticipant->AudioStatus, 1);
    // Two requests have failed by now, but the first asked for unmuted, so only the second matches
    // this text.
    EXPECT_EQ(CountLines(u"RTCAudio Own audio channel mute state has not been locally changed to muted. Result=["), 1u);
    // A completion whose channel is gone before the conference answers is called once, canceled, on this thread.
    {
        TSharedPointer<FRTCAudio> Gone = MakeShared<FRTCAudio>(Platform, true);
        Gone->SetConferenceForTesting({S.Audio, S.AudioPublisher, S.AudioPublisher});
        // This channel uses the fixture's own room, whose conference does exist, so the request
        // itself can succeed.
        Gone->SetRoomState(Room);
        Local().bAudioChannelOpen = true;
        Gone->SetLastMuteReasonForTesting({});
        Results.clear();
        std::vector<std::thread::id> Threads;
        Gone->UpdateSending(ERTCAudioStatus::AudioDisabled,
                            [&](TAV_EResult R)
                            {
                                Results.push_back(R);
                                Threads.push_back(std::this_thread::get_id());
                            });
        Gone.Reset();
        // Releasing the channel does not run the completion; that happens during the ticks below.
        EXPECT_TRUE(Results.empty());
        S.Tick();
        S.Tick();
        EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Canceled});
        EXPECT_EQ(Threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        // The caller was told Canceled, yet the mute took effect, because the request had left
        // before the channel was released.
        EXPECT_TRUE(ConferenceMuted());
    }
    // A guard's refusal is an answer too: with no session the request is refused before the conference.
    LibRtc::GetPlatform()->ShutdownSession(Conference->Context.SessionId);
    Results.clear();
    Audio->UpdateSending(ERTCAudioStatus::AudioEnabled, [&](TAV_EResult R) { Results.push_back(R); });
    // No tick comes before this check: the refusal reaches the completion inside the UpdateSending
    // call.
    EXPECT_EQ(Results, std::vector<TAV_EResult>{ConvertLibRtcResult(2000)});
    EXPECT_FALSE(Audio->GetLastMuteReason().IsSet());
    float Position[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(Audio->SetPosition(Position), ConvertLibRtcResult(2000));
    // Starts the session again under the same id, which the fixture's conference context still
    // names.
    ASSERT_EQ(LibRtc::GetPlatform()->InitSession(Conference->Context.SessionId, OnlineSession()), 0);
}

TEST_F(RTCAudioChannel, PublishOpensTheOwnChannelAndSettlesTheMuteState)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    std::vector<TAV_EResult> Results;
    Channel->PublishOwnAudio([&](TAV_EResult R) { Results.push_back(R); });
    ASSERT_TRUE(TickUntil(
        [&]
        {
            // The conference is ticked inside the predicate, so that its answer can arrive while
            // waiting.
            S.Tick();
            return !Results.empty();
        }));
    // The scenario's own channel is already published: the conference's answer decides, either way the flag follows.
    if (Results[0] == TAV_Success)
    {
        EXPECT_TRUE(Local().bAudioChannelOpen);
        // Open, enabled and able to capture gives unmuted, as in the table. The reason is already
        // unset here, while the shown status and the conference are read after one more tick.
        EXPECT_FALSE(Channel->GetLastMuteReason().IsSet());
        S.Tick();
        EXPECT_EQ(Local().AudioStatus, 1);
        EXPECT_FALSE(ConferenceMuted());
    }
    else
    {
        EXPECT_FALSE(Local().bAudioChannelOpen);
        EXPECT_EQ(CountLines(u"RTCAudio Failing to open own audio. Result=["), 1u);
    }
}

TEST_F(RTCAudioChannel, ConferenceEventsUpdateTheLocalParticipantAndTransfers)
{
    LibRtc::FAudioChannelGroupEvents Events;
    // The handlers are bound to a local event set, so the test can raise each event itself and see
    // its effect at once.
    Channel->BindConferenceEvents(Events);
    Local().bAudioChannelOpen = true;
    Local().AudioStatus = 1;
    const int32 Before = Channel->GetLocalUpdateCount();
    Events.OwnAudioMuteStateRemotelyChanged(Conference->Context, true);
    // The same state a second time is no change: the update count below rises by one, not two.
    Events.OwnAudioMuteStateRemotelyChanged(Conference->Context, true);
    EXPECT_TRUE(Local().bAudioRemotelyMuted);
    EXPECT_EQ(Channel->GetLocalUpdateCount(), Before + 1);
    // While remotely muted, local status changes are stored and not announced.
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    Channel->SetLastMuteReasonForTesting({});
    Channel->UpdateSending(ERTCAudioStatus::AudioDisabled, {});
    S.Tick();
    // The status moves from 1 to 2 while the count stays at Before + 1, so the change is stored
    // without an update.
    EXPECT_EQ(Local().AudioStatus, 2);
    EXPECT_EQ(Channel->GetLocalUpdateCount(), Before + 1);
    Events.UserSpeaking(Conference->Context, true);
    EXPECT_TRUE(Local().bSpeaking);
    Events.OwnAudioFailed(Conference->Context, 7004);
    EXPECT_FALSE(Local().bAudioChannelOpen);
    EXPECT_EQ(CountLines(u"RTCAudio Own audio channel has been failed. Result=["), 1u);
    // Push and pop starts reach the recorder and renderer; Close stops them again.
    Events.PushAudioStarted(Conference->Context);
    Events.PopAudioStarted(Conference->Context);
    EXPECT_EQ(CountLines(u"RTCAudio Pushing audio has started. LocalProductUserId=[me] RoomName=[room]"), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio Popping audio has started. LocalProductUserId=[me] RoomName=[room]"), 1u);
    Channel->Close();
    EXPECT_EQ(Channel->GetInputKind(), 0);
    EXPECT_EQ(Channel->GetOutputKind(), 0);
    // Closing brings the reason back to 1, the value a channel has at creation.
    EXPECT_EQ(Channel->GetLastMuteReason(), TOptionalValue<int32>(1));
}

TEST_F(RTCAudioChannel, DeviceUpdatesLogTheDefaultDeviceAndComplete)
{
    std::vector<TAV_EResult> Results;
    // The default-constructed id is logged as {default_device}, while the output's id is logged as
    // given.
    Channel->UpdateInput(FWideString(), false, [&](TAV_EResult R) { Results.push_back(R); });
    Channel->UpdateOutput(FWideString(u"Speakers"), [&](TAV_EResult R) { Results.push_back(R); });
    ASSERT_TRUE(TickUntil([&] { return Results.size() == 2; }));
    EXPECT_EQ(Results, (std::vector<TAV_EResult>{TAV_Success, TAV_Success}));
    EXPECT_EQ(CountLines(u"RTCAudio UpdateInput. DeviceId=[{default_device}] PlatformAec=[Disabled] "
                         u"LocalProductUserId=[me] RoomName=[room]"),
              1u);
    EXPECT_EQ(CountLines(u"RTCAudio UpdateInput Completion. Result=[TAV_Success] DeviceId=[{default_device}]"), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio UpdateOutput Completion. Result=[TAV_Success] DeviceId=[Speakers]"), 1u);
}
} // namespace
