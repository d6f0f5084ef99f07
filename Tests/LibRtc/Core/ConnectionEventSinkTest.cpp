/// \file The connection-event sink driven as the notification bridge will drive it: participants and publication
/// reports, the mute rules, failures, the force-reconnect protocol, transfers and their listeners.
#include "ConferenceScenario.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using FStrings = std::vector<std::string>;

// Calls the sink's handlers directly on a conference that the scenario has connected, then
// compares the recorded strings with the expected ones, order included. TakeEvents returns what
// the caller's callbacks heard and TakeCalls returns the journal of service calls and client
// notices. Both empty their record, so a test drains what its set-up produced before the step it
// measures. Handlers that work on channels need the channel to be made first, through
// ChannelManagerImpl or a publisher followed by a tick.
class ConnectionEventSink : public TavTest::FRtcCoreLogTest
{
protected:
    // GoogleTest builds a new fixture for each test, so the pool, the participants and the
    // transfer listeners start afresh.
    TavTest::FConferenceScenario S;
};
} // namespace

// One participant goes through the whole table, with audio and data checked side by side. For
// example, {7, true, 0, true} starts from an unlisted state, ends at 0 and raises the opened
// events, while {1, true, 1, false} keeps its 1 and stays silent.
TEST_F(ConnectionEventSink, OpenedAndClosedReportsActByPreviousState)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob", false);
    S.TakeEvents();
    struct FCase
    {
        // Written to the audio and the data publication alike, so one row checks both kinds of
        // channel.
        int32 Before;
        bool bOpen;
        int32 After;
        // Whether the report raises events. For a closed report it also tells whether the data
        // subscription is dropped.
        bool bRaised;
    };
    // Opened acts only from a state other than 0 and 1 (also one never set), closed only from 0 or 1.
    const FCase Cases[] = {{2, true, 0, true},  {7, true, 0, true},  {1, true, 1, false}, {0, true, 0, false},
                           {0, false, 2, true}, {1, false, 2, true}, {2, false, 2, false}};
    for (const FCase& Case : Cases)
    {
        // Both states are overwritten in each round, so a row does not depend on what the row
        // before it left behind.
        Bob->AudioPublication = Bob->DataPublication = Case.Before;
        if (Case.bOpen)
        {
            S.ConnectionEvents->OnParticipantAudioOpened(Conference, Bob);
            S.ConnectionEvents->OnParticipantDataOpened(Conference, Bob);
        }
        else
        {
            // Set again before each closed report; otherwise a flag cleared by an earlier row
            // would hide a handler that no longer clears it. The row {2, false, 2, false} must
            // leave it true.
            Bob->bDataSubscribed = true;
            S.ConnectionEvents->OnParticipantAudioClosed(Conference, Bob);
            S.ConnectionEvents->OnParticipantDataClosed(Conference, Bob);
            EXPECT_EQ(Bob->bDataSubscribed, !Case.bRaised);
        }
        EXPECT_EQ(Bob->AudioPublication, Case.After) << Case.Before;
        EXPECT_EQ(Bob->DataPublication, Case.After) << Case.Before;
        // An audio opening also reports the mute state the record holds, here muted with reason 2.
        // Data has no mute state, so its opening is a single event.
        const FStrings Expected = !Case.bRaised ? FStrings{}
                                  : Case.bOpen  ? FStrings{"ParticipantAudioOpened bob", "ParticipantAudioMute bob 1 2",
                                                          "ParticipantDataOpened bob"}
                                                : FStrings{"ParticipantAudioClosed bob", "ParticipantDataClosed bob"};
        EXPECT_EQ(S.TakeEvents(), Expected) << Case.Before << " " << Case.bOpen;
    }
}

// The two events after the opening repeat what the record already holds, so the caller learns the
// mute and screencast state without a separate report from the server.
TEST_F(ConnectionEventSink, VideoOpenedRaisesThreeEventsInOrder)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob", false);
    S.TakeEvents();
    // Set on the record before the opening, because the third event takes its value from there.
    Bob->bScreencast = true;
    S.ConnectionEvents->OnParticipantVideoOpened(Conference, Bob);
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantVideoOpened bob", "ParticipantVideoMute bob 1 2",
                                        "ParticipantVideoScreencast bob 1"}));
    // Changes the stored state to unmuted with reason 1. Closing the video does not reset it, so
    // the second opening reports 0 1 where the first one reported 1 2.
    S.ConnectionEvents->OnParticipantVideoUnmuted(Conference, Bob);
    S.ConnectionEvents->OnParticipantVideoClosed(Conference, Bob);
    S.ConnectionEvents->OnParticipantVideoOpened(Conference, Bob);
    EXPECT_EQ(S.TakeEvents(),
              (FStrings{"ParticipantVideoMute bob 0 1", "ParticipantVideoClosed bob", "ParticipantVideoOpened bob",
                        "ParticipantVideoMute bob 0 1", "ParticipantVideoScreencast bob 1"}));
}

// Audio and video differ here: a new reason alone is enough for another audio event, while video
// needs the flag itself to change.
TEST_F(ConnectionEventSink, MuteReasonRules)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    // A fresh record: muted with reason 2, audio not published.
    const TSharedPointer<FParticipant> Quiet = S.Joined(Conference, u"quiet", false);
    // The record is updated even though this participant has no published audio. The events of
    // this step are drained further down, so only the stored flag and reason are checked.
    S.ConnectionEvents->OnParticipantAudioUnmuted(Conference, Quiet);
    EXPECT_FALSE(Quiet->bAudioMuted);
    EXPECT_EQ(Quiet->State, 1);
    // Without the third argument the audio is published, which the incoming channel requested
    // below relies on.
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob");
    S.TakeEvents();
    // Bob's incoming channel follows his mute; the second unmute and the repeated reason change nothing.
    ASSERT_TRUE(std::holds_alternative<TSharedPointer<FParticipantConnection>>(
        ChannelManagerImpl::EnsureIncomingConnection<AudioContentType>(*Bob)));
    S.ConnectionEvents->OnParticipantAudioUnmuted(Conference, Bob);
    S.ConnectionEvents->OnParticipantAudioUnmuted(Conference, Bob);
    // The flag on the channel must follow the record, since the channel carries its own copy of
    // the mute state.
    EXPECT_EQ(Bob->Connection->AudioChannel->bMuted.load(), 0);
    // The flag goes from 0 to 1, so this raises 1 5. The identical call after it changes neither
    // flag nor reason and is swallowed.
    S.ConnectionEvents->OnParticipantAudioMuted(Conference, Bob, 5);
    S.ConnectionEvents->OnParticipantAudioMuted(Conference, Bob, 5);
    EXPECT_EQ(Bob->Connection->AudioChannel->bMuted.load(), 1);
    // Bob is already muted, but the reason moves from 5 to 3, and that is reported as 1 3.
    S.ConnectionEvents->OnParticipantAudioMuted(Conference, Bob, 3);
    EXPECT_EQ(Bob->State, 3);
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantAudioMute bob 0 1", "ParticipantAudioMute bob 1 5",
                                        "ParticipantAudioMute bob 1 3"}));
    // Video: only a change of the stored flag counts.
    S.ConnectionEvents->OnParticipantVideoMuted(Conference, Bob, 4);
    // Bob's record already says no screencast, and his video is already muted, so neither this
    // call nor the video mute with the new reason 4 raises anything.
    S.ConnectionEvents->OnParticipantScreencastChanged(Conference, Bob, false);
    EXPECT_EQ(S.TakeEvents(), FStrings{});
}

// Covers a duplicate arrival, the order of the steps when somebody leaves, and a departure of an
// id that was never there.
TEST_F(ConnectionEventSink, JoinedAndLeftParticipants)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    // Client notices now go to the same journal as the service calls. Without this the order of
    // the notice and the two stop calls could not be compared.
    S.ClientEvents->Journal = S.Journal;
    EXPECT_TRUE(std::holds_alternative<TSharedPointer<FParticipantConnection>>(
        ChannelManagerImpl::EnsureOutgoingConnection<AudioContentType>(*Conference, false)));
    const TSharedPointer<FParticipant> First = MakeShared<FParticipant>(FWideString(u"Bob"));
    S.ConnectionEvents->OnParticipantConnected(Conference, First);
    // A second record for the same id (caselessly): raised again, the first record stays.
    S.ConnectionEvents->OnParticipantConnected(Conference, MakeShared<FParticipant>(FWideString(u"BOB")));
    // Compares addresses: the ids match caselessly, so comparing ids would not show which of the
    // two records was kept.
    EXPECT_EQ(Conference->GetParticipantById(FWideString(u"bob")).Get(), First.Get());
    EXPECT_EQ(Conference->Participants.Num(), 1);
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantsConnected Bob", "ParticipantsConnected BOB"}));
    // Drops the calls made during the arrivals, so that the next check sees the departure alone.
    S.TakeCalls();
    // Raise, stop the pop, remove, stop the push; an unknown id is raised all the same.
    S.ConnectionEvents->OnParticipantDisconnected(Conference, FWideString(u"bob"));
    // The notice comes first, while the participant's record is still in place.
    EXPECT_EQ(S.TakeCalls(), (FStrings{"ParticipantsDisconnected", "StopAudioPopIfNeeded", "StopAudioPushIfNeeded"}));
    EXPECT_EQ(Conference->Participants.Num(), 0);
    S.ConnectionEvents->OnParticipantDisconnected(Conference, FWideString(u"nobody"));
    // The event carries the id as the report spelled it: the record was made as Bob, yet the
    // caller hears bob.
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantsDisconnected bob", "ParticipantsDisconnected nobody"}));
}

// At the cap a newcomer is neither stored nor announced. The limit applies to new records, not to
// reports about participants already held.
TEST_F(ConnectionEventSink, ParticipantsStayCapped)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    // Fills the list directly instead of through the sink, so no events pile up and the empty
    // check below needs no drain. The last part of the test looks for p7, so the cap has to be at
    // least eight.
    for (int32 Index = 0; Index < MaxConferenceParticipants; ++Index)
        Conference->Participants.Add(MakeShared<FParticipant>(FWideString::Sprintf(u"p%d", Index)));
    S.ConnectionEvents->OnParticipantConnected(Conference, MakeShared<FParticipant>(FWideString(u"late")));
    EXPECT_EQ(Conference->Participants.Num(), MaxConferenceParticipants);
    EXPECT_TRUE(S.TakeEvents().empty());
    // One already kept is still reported again.
    S.ConnectionEvents->OnParticipantConnected(Conference, MakeShared<FParticipant>(FWideString(u"p7")));
    EXPECT_EQ(S.TakeEvents(), FStrings{"ParticipantsConnected p7"});
}

// A remote mute acts on the own channel's bRemoteMuted flag, and PushFrame answers AudioMuted
// until the flag is cleared. The channel stays in place, so frames are accepted again without
// reopening it.
TEST_F(ConnectionEventSink, OwnAudioRemoteMuteRefusesFrames)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    S.Joined(Conference, u"bob");
    // Must be set before the channel is opened, so that the opening gets this scripted transport.
    S.ConnectionService->MakeAudioTransport = []
    { return TSharedPointer<FRtcpAudioChannelBase>(MakeShared<TavTest::FScriptedRtcpAudioChannel>()); };
    std::vector<int32> Results;
    S.AudioPublisher->OpenOwnChannel(S.Keep(Results), Conference->Context, false);
    // Opening is a queued task, so its outcome code reaches Results during the tick and not
    // before.
    S.Tick();
    ASSERT_EQ(Results, std::vector<int32>{0});
    const TSharedPointer<FAudioChannel> Own = Conference->OwnParticipant->Connection->AudioChannel;
    EXPECT_TRUE(Own->IsActive());
    S.TakeEvents();
    const int16 Samples[480] = {};
    // 480 samples at 48000 per second on one channel make a frame of 10 milliseconds.
    const FAudioFrame Frame{Samples, 480, 48000, 1};
    EXPECT_EQ(S.Audio->PushFrame(Conference->Context, Frame), EResultCode::Success);
    S.ConnectionEvents->OnOwnAudioRemotelyMuted(Conference, 0);
    EXPECT_EQ(Own->bRemoteMuted.load(), 1);
    EXPECT_EQ(S.Audio->PushFrame(Conference->Context, Frame), EResultCode::AudioMuted);
    S.ConnectionEvents->OnOwnAudioRemotelyUnmuted(Conference, 0);
    EXPECT_EQ(Own->bRemoteMuted.load(), 0);
    EXPECT_EQ(S.Audio->PushFrame(Conference->Context, Frame), EResultCode::Success);
    EXPECT_EQ(S.TakeEvents(), (FStrings{"OwnAudioRemotelyMuted 1", "OwnAudioRemotelyMuted 0"}));
}

// The failing channel is taken out of its slot. As the record then holds no other channel, the own
// participant lets go of the record too.
TEST_F(ConnectionEventSink, FailureEmptiesTheSlotAndDropsAnEmptyRecord)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    EXPECT_TRUE(std::holds_alternative<TSharedPointer<FParticipantConnection>>(
        ChannelManagerImpl::EnsureOutgoingConnection<AudioContentType>(*Conference, false)));
    // Keeps the record alive after the participant has dropped it, so its emptied slot can be
    // inspected and the same record reported a second time.
    const TSharedPointer<FParticipantConnection> Record = Conference->OwnParticipant->Connection;
    S.ConnectionEvents->OnOwnAudioFailed(Conference, Record, 42);
    EXPECT_FALSE(Record->AudioChannel);
    EXPECT_FALSE(Conference->OwnParticipant->Connection);
    // An empty slot raises nothing.
    S.ConnectionEvents->OnOwnAudioFailed(Conference, Record, 43);
    // A null record is accepted as well and is treated like an empty slot: no event 44 appears.
    S.ConnectionEvents->OnOwnVideoFailed(Conference, nullptr, 44);
    EXPECT_EQ(S.TakeEvents(), FStrings{"OwnAudioFailed 42"});
}

// A request must first be accepted by the caller's handler. That acceptance is good for one
// ForceReconnect call; without it the call answers Transferring.
TEST_F(ConnectionEventSink, ForceReconnectProtocol)
{
    AdmitAllRtcLines();
    // Refused (here: no handler at all) → ServerTermination, and the conference leaves the pool: the gate is closed
    // before the error is raised, and the conference goes after it.
    {
        FConnectEntrant Silent;
        // The one handler this caller sets. It runs inside the error notice, which is the moment
        // to observe that the gate is closed and the pool still holds the conference.
        Silent.Events.ConferenceEvents.ConferenceError = [this](FContextArg Context, int32, const FWideString&)
        {
            EXPECT_TRUE(S.Pool->GetConference(Context)->Gate->IsClosed());
            S.Events.push_back("error while in the pool");
        };
        ASSERT_EQ(S.Connection->Connect({1, 9}, Silent, {}), EResultCode::Success);
        S.Tick();
        const TSharedPointer<FConference> Conference = S.Pool->GetConference({1, 9});
        ASSERT_TRUE(Conference);
        S.ClientEvents->Journal = S.Journal;
        S.TakeCalls();
        S.ConnectionEvents->OnForceReconnectRequested(Conference, 0, 0);
        // The refusal is turned into an error only after the request was offered to the caller,
        // hence this order.
        EXPECT_EQ(S.TakeCalls(), (FStrings{"OnConferenceForceReconnectRequested", "ConferenceError:4016"}));
        EXPECT_FALSE(S.Pool->HasConference({1, 9}));
        EXPECT_EQ(S.TakeEvents(), FStrings{"error while in the pool"});
        S.ClientEvents->Journal.Reset();
    }
    // Accepted: a second request only warns; ForceReconnect then hands over once.
    const TSharedPointer<FConference> Conference = S.Connected();
    // No request has been accepted yet, so the call is turned away and hands nothing over.
    EXPECT_EQ(S.Connection->ForceReconnect({1, 1}, {FWideString(u"wss://b"), FWideString(u"r")}),
              EResultCode::Transferring);
    // The scenario's own handler answers the request with this value, which makes the conference
    // wait for ForceReconnect.
    S.bAcceptForceReconnect = true;
    S.ConnectionEvents->OnForceReconnectRequested(Conference, 0, 0);
    // Empties the captured log, so the comparison below sees the second request's line alone.
    RtcLines();
    S.ConnectionEvents->OnForceReconnectRequested(Conference, 0, 0);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{
                              u"LibRTCCore: The previous force_reconnect process is not completed, cancel event"});
    EXPECT_EQ(S.TakeEvents(), FStrings{"ForceReconnectRequested"});
    // Success means only that the new address was handed over. The move itself ends with 3000, as
    // the event below shows. This call also uses up the acceptance, so the same call right after
    // it gets Transferring.
    EXPECT_EQ(S.Connection->ForceReconnect({1, 1}, {FWideString(u"wss://b"), FWideString(u"r")}), EResultCode::Success);
    EXPECT_EQ(S.Connection->ForceReconnect({1, 1}, {FWideString(u"wss://b"), FWideString(u"r")}),
              EResultCode::Transferring);
    EXPECT_EQ(S.Connection->ForceReconnect({1, 2}, {}), EResultCode::UnknownConference);
    // The one hand-over reached the migration manager, which refuses a server of another host.
    EXPECT_EQ(S.TakeEvents(), FStrings{"MigrationFinished 3000"});
    // A refused move leaves the conference connected and in the pool.
    EXPECT_TRUE(S.Pool->HasConference({1, 1}));
}

// A listener's return value decides whether it stays: false removes it, but not before the
// broadcast is over, so adding and returning false are both possible while the list is being
// walked.
TEST_F(ConnectionEventSink, TransferListenersNewestFirstAndPrunedAfterwards)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    // No listener: the start is raised all the same.
    S.ConnectionEvents->OnConferenceTransfer(Conference, FWideString(u"wss://new"), FWideString(u"room"));
    EXPECT_EQ(S.TakeEvents(), FStrings{"MigrationStarted wss://new room"});
    FTransferListeners& Listeners = S.ConnectionEvents->GetTransferListeners();
    std::vector<int32> Order;
    std::vector<int32> Sizes;
    // Lets listener 2 add the extra one in its first run only; otherwise each broadcast would
    // lengthen the list.
    bool bAdded = false;
    for (int32 Index = 0; Index < 3; ++Index)
        Listeners.Add(
            [&, Index](const TSharedPointer<FConference>&, const FWideString&, const FWideString&)
            {
                Order.push_back(Index);
                // Added during the broadcast: waits for the next one.
                if (Index == 2 && !std::exchange(bAdded, true))
                    Listeners.Add([&Order](const TSharedPointer<FConference>&, const FWideString&, const FWideString&)
                                  { return Order.push_back(9), true; });
                // Listener 2 runs first and adds before measuring, so all three see 4 entries,
                // even listener 0, which runs after listener 1 has asked to go.
                Sizes.push_back(Listeners.Num());
                // Listener 1 is the one that asks to be removed: 3 entries plus 1 added minus 1
                // pruned leaves 3.
                return Index != 1;
            });
    S.ConnectionEvents->OnConferenceTransfer(Conference, FWideString(u"u"), FWideString(u"r"));
    EXPECT_EQ(Order, (std::vector<int32>{2, 1, 0}));
    EXPECT_EQ(Sizes, (std::vector<int32>{4, 4, 4})) << "nothing is removed while the broadcast runs";
    EXPECT_EQ(Listeners.Num(), 3);
    Order.clear();
    S.ConnectionEvents->OnConferenceTransfer(Conference, FWideString(u"u"), FWideString(u"r"));
    // The listener added last time is now the newest and leads, and 1 is gone.
    EXPECT_EQ(Order, (std::vector<int32>{9, 2, 0}));
    // The listeners hold references to local variables, while the sink lives in the fixture and
    // outlasts the test body. Clearing the list keeps it from holding references to variables that
    // no longer exist.
    Listeners.Clear();
}
} // namespace LibRtc
