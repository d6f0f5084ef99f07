/// \file The connection manager over the scripted connection service: connect, leave and their queued tasks, the
/// outcomes through the caller's callbacks, and what the conference keeps of the options and callbacks.
#include "ConferenceScenario.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using FStrings = std::vector<std::string>;

// Follows a conference from Connect to its end. Connect puts it into the pool with a queued join,
// Leave queues behind that, and a tick of the session runs the queue against the scripted service.
// The code the service answers decides which event the caller hears and whether the pool keeps the
// conference. A test that inspects a conference after its end has to take the pointer beforehand.
class ConnectionManager : public TavTest::FRtcCoreLogTest
{
protected:
    // Lists the queued tasks in queue order. The context must be in the pool, as the conference is
    // used without a null check.
    std::vector<std::u16string> TaskNames(const FConferenceContext& Context)
    {
        std::vector<std::u16string> Names;
        // The pointer returned here is a temporary, so while the loop runs it is the pool's own
        // reference that keeps the task list alive.
        for (const FConferenceTask& Task : S.Pool->GetConference(Context)->Tasks)
            Names.emplace_back(Task.Name);
        return Names;
    }
    TavTest::FConferenceScenario S;
};
} // namespace

// A context is the pair of session and conference id, and a second Connect for the same pair is
// refused before anything is queued.
TEST_F(ConnectionManager, ConnectTwiceIsRefusedAndQueuesOneJoin)
{
    AdmitAllRtcLines();
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), {}), EResultCode::Success);
    // Drops the lines of the first Connect, so that the refusal's line can be compared on its own.
    RtcLines();
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), {}), EResultCode::AlreadyConnected);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: LibRtc::FConnectionManager::Connect. Connection "
                                                      u"to the conference is already established."});
    EXPECT_EQ(TaskNames({1, 1}), std::vector<std::u16string>{u"JoinConference"});
    // The same session with another conference id is another conference.
    EXPECT_EQ(S.Connection->Connect({1, 2}, S.Entrant(), {}), EResultCode::Success);
    EXPECT_EQ(S.Pool->GetConferences().Num(), 2);
    // Both conferences belong to session 1, so a single tick runs both joins.
    S.Tick();
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ConferenceConnected", "ConferenceConnected"}));
    EXPECT_EQ(S.TakeCalls(), (FStrings{"JoinConference", "JoinConference"}));
}

// Leave does not wait for the join to be answered. It is accepted at once and keeps its place
// behind the join.
TEST_F(ConnectionManager, LeaveRightAfterConnectRunsBothInOrder)
{
    EXPECT_EQ(S.Connection->Leave({1, 1}), EResultCode::UnknownConference);
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), {}), EResultCode::Success);
    EXPECT_EQ(S.Connection->Leave({1, 1}), EResultCode::Success);
    EXPECT_EQ(TaskNames({1, 1}), (std::vector<std::u16string>{u"JoinConference", u"LeaveConference"}));
    // Another session's tick leaves them queued.
    S.Tick(2);
    EXPECT_EQ(TaskNames({1, 1}).size(), 2u);
    // Taken before the tick, because the pool lets go of the conference during it and the gate is
    // checked afterwards.
    const TSharedPointer<FConference> Conference = S.Pool->GetConference({1, 1});
    // The service answers immediately here, so the join completes and the leave follows within the
    // same tick.
    S.Tick();
    EXPECT_EQ(S.TakeCalls(), (FStrings{"JoinConference", "LeaveConference"}));
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ConferenceConnected", "ConferenceDisconnected"}));
    EXPECT_FALSE(S.Pool->HasConference({1, 1}));
    EXPECT_TRUE(Conference->Gate->IsClosed());
}

TEST_F(ConnectionManager, FailedJoinOrLeaveEndsWithOneErrorAndFreesTheContext)
{
    // The scripted service looks up the answer by task name; a name without an entry succeeds.
    S.ConnectionService->Results.Add(FWideString(u"JoinConference"), 4010);
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), {}), EResultCode::Success);
    S.Tick();
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 4010"});
    EXPECT_FALSE(S.Pool->HasConference({1, 1}));
    // Without this the join of the second half would fail with 4010 as well. That the same context
    // connects again also shows that the failed one was fully released.
    S.ConnectionService->Results.Empty();
    S.ConnectionService->Results.Add(FWideString(u"LeaveConference"), 4007);
    const TSharedPointer<FConference> Conference = S.Connected();
    EXPECT_EQ(S.Connection->Leave({1, 1}), EResultCode::Success);
    S.Tick();
    // A failed leave raises the error in place of the disconnected event, and the conference
    // leaves the pool all the same.
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 4007"});
    EXPECT_FALSE(S.Pool->HasConference({1, 1}));
}

TEST_F(ConnectionManager, HeldJoinKeepsTheConferenceAwaited)
{
    // The service keeps its answers until RunHeld, which makes the time between the request and
    // the answer observable.
    S.ConnectionService->bHoldCompletions = true;
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), {}), EResultCode::Success);
    S.Tick();
    const TSharedPointer<FConference> Conference = S.Pool->GetConference({1, 1});
    EXPECT_EQ(Conference->Status, EConferenceStatus::Awaited);
    EXPECT_TRUE(S.TakeEvents().empty());
    // Nothing publishes before the join answered.
    std::vector<int32> Results;
    S.AudioPublisher->OpenOwnChannel(S.Keep(Results), {1, 1}, false);
    // The refusal arrives in the call itself: no tick was needed, so nothing was queued.
    EXPECT_EQ(Results, std::vector<int32>{4007});
    Conference->ProximityDistance = 12.5f;
    S.ConnectionService->RunHeld();
    EXPECT_EQ(Conference->Status, EConferenceStatus::Involved);
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceConnected"});
}

// Connects two conferences with the same input, checks what the first one stored, and then looks
// at how a caller without handlers is completed.
TEST_F(ConnectionManager, TheConferenceKeepsOptionsAndCallbacks)
{
    FConnectOptions Options;
    Options.ConferenceName = FWideString(u"Lobby");
    Options.MediaServerUrl = FWideString(u"wss://media.example/x");
    // Gives 1, 0, 1, 0, 1, 0, 1, so two neighbouring switches that were exchanged would show up in
    // the settings below.
    for (int32 Index = 0; Index < 7; ++Index)
        Options.AudioSwitches[Index] = static_cast<uint8>(Index % 2 == 0 ? 1 : 0);
    // Neither 0 nor 1 on purpose: the value must be stored as given and not reduced to a flag.
    Options.bEcho = 3;
    Options.bDataEnabled = 1;
    Options.VideoCodecs.Add(FWideString(u"VP8"));
    Options.VideoCodecs.Add(FWideString(u"H264"));
    Options.ReservedAudioStreamsPoolSize = 6;
    Options.MigrationMode = 2;
    FConnectEntrant Entrant = S.Entrant(u"Alice");
    Entrant.OnlinePlatformType = 100;
    EXPECT_EQ(S.Connection->Connect({3, 4}, Entrant, Options), EResultCode::Success);
    EXPECT_EQ(S.Connection->Connect({3, 5}, Entrant, Options), EResultCode::Success);
    const TSharedPointer<FConference> Conference = S.Pool->GetConference({3, 4});
    EXPECT_TRUE(Conference->Options.bAudioEnabled);
    EXPECT_EQ(Conference->Options.bEcho, 3);
    EXPECT_TRUE(Conference->Options.bDataEnabled);
    // Never set above, so this checks the default, as does the audio flag.
    EXPECT_FALSE(Conference->Options.bVideoEnabled);
    EXPECT_EQ(Conference->Options.VideoCodecs.Num(), 2);
    EXPECT_EQ(Conference->Options.ReservedAudioStreamsPoolSize, TOptionalValue<int32>(6));
    EXPECT_EQ(Conference->Options.MigrationMode, 2);
    const FAudioSettings& Audio = Conference->AudioSettings;
    EXPECT_EQ((std::vector<int32>{Audio.EchoCancellation, Audio.AutomaticGainControl, Audio.NoiseSuppression,
                                  Audio.ExperimentalNoiseSuppression, Audio.ExperimentalGainControl,
                                  Audio.HighPassFilter, Audio.TypingSuppression}),
              (std::vector<int32>{1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(TavTest::Narrow(Conference->OwnParticipant->Id), "Alice");
    EXPECT_EQ(Conference->OnlinePlatformType, 100);
    // Two conferences of one session must not share the source of message ids.
    EXPECT_NE(Conference->MessageIdSource.Get(), S.Pool->GetConference({3, 5})->MessageIdSource.Get());
    // Tag 1 stands for the caller's handler. A migration later replaces entries under another tag,
    // so a fresh conference has to start with 1 throughout.
    for (int32 Index = 0; Index < FConferenceCallbacks::NumEntries; ++Index)
        EXPECT_EQ(Conference->Callbacks.GetEntryTag(Index), 1) << Index;
    // Empty members became no-ops: the force-reconnect request of a silent caller is refused, never a crash.
    FConnectEntrant Silent;
    const FConferenceCallbacks Stored = ConvertConferenceEvents(Silent.Events);
    EXPECT_TRUE(Stored.ConferenceError.Handler.IsBound());
    EXPECT_TRUE(Stored.ParticipantAudioFrame.IsBound());
    // The no-op does not touch this argument, so the initial false is what becomes the refusal.
    bool bAccept = false;
    Stored.OnConferenceForceReconnectRequested.Invoke(FConferenceContext{}, bAccept);
    EXPECT_FALSE(bAccept);
    // A video frame nobody takes is still handed back.
    bool bHandedBack = false;
    FParticipantVideoFrame Frame;
    Frame.Completion = [&bHandedBack] { bHandedBack = true; };
    Stored.ParticipantVideoFrame.Invoke(FConferenceContext{}, FWideString(u"bob"), Frame);
    EXPECT_TRUE(bHandedBack);
}

TEST_F(ConnectionManager, SignalingInfoOfKnownConferencesOnly)
{
    FConnectOptions Options;
    Options.MediaServerUrl = FWideString(u"wss://media.example/x");
    EXPECT_EQ(S.Connection->Connect({1, 1}, S.Entrant(), Options), EResultCode::Success);
    // The conference is known as soon as Connect returns; its join has not run yet.
    const FSignalingInfoOrCode Info = S.Connection->GetConferenceSignalingInfo({1, 1});
    ASSERT_TRUE(std::holds_alternative<FConferenceSignalingInfo>(Info));
    EXPECT_EQ(std::get<FConferenceSignalingInfo>(Info).bDirectServerHost,
              S.Pool->GetConference({1, 1})->SignalingInfo.bDirectServerHost);
    // std::get throws if the variant holds the other alternative, so this also checks that a code
    // came back and not an info.
    EXPECT_EQ(std::get<EResultCode>(S.Connection->GetConferenceSignalingInfo({1, 2})), EResultCode::UnknownConference);
}
} // namespace LibRtc
