/// \file Tests of the named-session record on a real platform: presence joinability and the per-user notifications,
/// the backend bookkeeping's retry schedule, the player id conversion and the verbose dump.
#include "Sdk/Services/Sessions/ActiveSession.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// A clock the tests move by hand, so schedules of many seconds are checked without waiting. Clocks
// from Make() read Now through the address of this object: changing Now moves the time for all of
// them at once, and the object must stay in place and outlive them.
struct FClock
{
    double Now = 1000.0;
    FMonotonicClock Make()
    {
        return FMonotonicClock([this] { return Now; });
    }
};

// Tests build an id from the same text again to compare it, so equal texts must give equal ids.
FProductUserId User(const char16_t* Text)
{
    return FProductUserId::FromString(FWideString(Text));
}

// Player ids need the process's id registry, made once here.
class ActiveSessionTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    // Interval is the number of seconds between backend attempts. The session gets the hand-moved
    // clock and only a weak reference to the platform, so it does not keep the platform alive.
    TSharedPointer<FActiveSession> MakeSession(double Interval = 30.0)
    {
        return MakeShared<FActiveSession>(TWeakPointer<FVaveRazidPlatform>(Made.Platform), FWideString(u"Game"),
                                          Interval, Clock.Make());
    }
    TavTest::FTestPlatform Made;
    // The sessions are locals of the test bodies and are gone before this member, so their clocks
    // never read a dead object.
    FClock Clock;
};
} // namespace

TEST_F(ActiveSessionTest, PresenceJoinabilityAndOneMessagePerUser)
{
    const TSharedPointer<FNotificationRegistry> Registry = Made->GetSharedLookupObject();
    std::vector<FPresenceFeatureTypes::FUpdateSessionMessageType> Seen;
    FNameKey Key = Registry->AddHandler<FPresenceFeatureTypes::FUpdateSessionMessageType>(
        [&](const FPresenceFeatureTypes::FUpdateSessionMessageType& Message) { Seen.push_back(Message); });

    // Expected is 1 when the session can be joined, 3 for the public one without a free slot, and
    // 2 for the other cases. The two InProgress rows differ only in bJoinInProgress, which moves
    // the result from 2 to 1; the Ended row gives 1 although that flag is off.
    const struct
    {
        int32 Permission;
        bool bJoinInProgress;
        int32 State;
        uint32 Open;
        int32 Expected;
    } Cases[] = {
        {2, true, SessionState_Pending, 4, 2},   // invite only with free slots
        {0, true, SessionState_Pending, 0, 3},   // public and full
        {0, false, SessionState_Starting, 4, 2}, // started, no join in progress
        {0, false, SessionState_InProgress, 4, 2}, {0, true, SessionState_InProgress, 4, 1},
        {0, true, SessionState_NoSession, 4, 2},   {1, true, SessionState_Destroying, 4, 2},
        {1, false, SessionState_Ended, 1, 1},
    };
    for (const auto& Case : Cases)
    {
        // A new session for each case starts without presence users, which the first broadcast
        // below needs.
        const TSharedPointer<FActiveSession> Session = MakeSession();
        Session->SetSessionId(FWideString(u"sess-1"));
        Session->GetSettings().PermissionLevel = Case.Permission;
        Session->GetSettings().bAllowJoinInProgress = Case.bJoinInProgress;
        // The dump test shows true for settings nobody touched, so false here proves that the
        // message carries the session's own value.
        Session->GetSettings().bInvitesAllowed = false;
        Session->State = Case.State;
        Session->SetNumOpenPublicConnections(Case.Open);

        Seen.clear();
        Session->BroadcastPresenceSession(Made.Platform, false);
        EXPECT_TRUE(Seen.empty()) << "no presence users, no message";

        Session->PresenceUsers.Add(User(u"user-a").Handle);
        Session->PresenceUsers.Add(User(u"user-b").Handle);
        ASSERT_EQ(Session->PresenceUsers.Num(), 2);
        Session->BroadcastPresenceSession(Made.Platform, false);
        // The messages are there without a tick, so handlers run inside the broadcast. The order
        // of users is not assumed; only the two ids must differ.
        ASSERT_EQ(Seen.size(), 2u);
        EXPECT_TRUE(Seen[0].LocalUserId.IsValid());
        EXPECT_NE(Seen[0].LocalUserId, Seen[1].LocalUserId);
        for (const auto& Message : Seen)
        {
            EXPECT_EQ(Message.Joinability.GetValue(), Case.Expected) << Case.Permission << " " << Case.State;
            EXPECT_EQ(std::u16string(*Message.SessionId.GetValue()), u"sess-1");
            EXPECT_FALSE(Message.bInvitesAllowed.GetValue());
        }

        Seen.clear();
        // With true, each presence user still gets a message, but with no session id, joinability
        // or invite flag set.
        Session->BroadcastPresenceSession(Made.Platform, true);
        ASSERT_EQ(Seen.size(), 2u);
        EXPECT_FALSE(Seen[0].SessionId.IsSet() || Seen[0].Joinability.IsSet() || Seen[0].bInvitesAllowed.IsSet());
    }
    // The handler refers to the local Seen, while the registry belongs to a platform that outlives
    // this body, so the handler has to go first.
    Registry->Remove(Key);
}

TEST_F(ActiveSessionTest, OverlayNotificationsReachEachPresenceUser)
{
    const TSharedPointer<FNotificationRegistry> Registry = Made->GetSharedLookupObject();
    std::vector<FSessionChangedMessageType> Changed;
    std::vector<FSessionRemovedMessageType> Removed;
    std::vector<FSessionPlayersChangedMessageType> Players;
    // The keys are kept because the handlers refer to the three local vectors and must be removed
    // before those die.
    FNameKey Keys[] = {
        Registry->AddHandler<FSessionChangedMessageType>([&](const FSessionChangedMessageType& Message)
                                                         { Changed.push_back(Message); }),
        Registry->AddHandler<FSessionRemovedMessageType>([&](const FSessionRemovedMessageType& Message)
                                                         { Removed.push_back(Message); }),
        Registry->AddHandler<FSessionPlayersChangedMessageType>([&](const FSessionPlayersChangedMessageType& Message)
                                                                { Players.push_back(Message); }),
    };

    const TSharedPointer<FActiveSession> Session = MakeSession();
    THashSet<FWideString> Joined;
    Joined.Add(FWideString(u"player-1"));
    Joined.Add(FWideString(u"player-2"));
    // Without presence users none of the three broadcasts sends anything, even though two players
    // are passed in.
    Session->BroadcastSessionChanged(1);
    Session->BroadcastSessionRemoved();
    Session->BroadcastPlayersChanged(Joined, true);
    EXPECT_TRUE(Changed.empty() && Removed.empty() && Players.empty());

    Session->SetSessionId(FWideString(u"sess-2"));
    Session->GetSettings().NumPublicConnections = 8;
    Session->PresenceUsers.Add(User(u"user-a").Handle);
    Session->BroadcastSessionChanged(3);
    Session->BroadcastSessionRemoved();
    Session->BroadcastPlayersChanged(Joined, true);
    Session->BroadcastPlayersChanged(Joined, false);
    ASSERT_EQ(Changed.size(), 1u);
    // The number passed to BroadcastSessionChanged arrives unchanged as Kind, next to the current
    // connection count from the settings.
    EXPECT_EQ(Changed[0].Kind, 3);
    EXPECT_EQ(Changed[0].NumPublicConnections, 8u);
    EXPECT_EQ(std::u16string(*Changed[0].SessionId), u"sess-2");
    EXPECT_EQ(Changed[0].LocalUserId, User(u"user-a"));
    ASSERT_EQ(Removed.size(), 1u);
    // One message goes out per presence user and player: one user and two players give two for the
    // joining call and two for the leaving call.
    ASSERT_EQ(Players.size(), 4u);
    // The first two messages come from the call with true and carry a status; the last two come
    // from the call with false and leave it unset.
    EXPECT_TRUE(Players[0].Status.IsSet() && Players[1].Status.IsSet());
    EXPECT_EQ(Players[0].Status.GetValue(), 0);
    EXPECT_FALSE(Players[2].Status.IsSet() || Players[3].Status.IsSet());
    // Joined is a hash set, so which player comes first is left open.
    EXPECT_TRUE(Players[0].PlayerId == User(u"player-1") || Players[0].PlayerId == User(u"player-2"));

    for (FNameKey& Key : Keys)
        Registry->Remove(Key);

    // The session-request answer reaches every handler once; a gone platform reaches none.
    EXPECT_EQ(BroadcastSessionsNotificationA(Made.Platform, FWideString(u"s"), 1, TAV_Success), 0);
    std::vector<std::u16string> Answers;
    FNameKey AnswerKey = Registry->AddHandler<FSessionRequestResponseMessageType>(
        [&](const FWideString& Id, int32 Kind, TAV_EResult Result)
        { Answers.push_back(std::u16string(*Id) + u"/" + char16_t(u'0' + Kind) + u"/" + char16_t(u'0' + Result)); });
    // The return value is the number of handlers reached: 0 before one was added, 1 now.
    EXPECT_EQ(BroadcastSessionsNotificationA(Made.Platform, FWideString(u"sess-2"), 1, TAV_NotFound), 1);
    // Both sides form the last character as '0' plus the code, so the comparison also holds for a
    // code that gives no digit.
    EXPECT_EQ(Answers, std::vector<std::u16string>{std::u16string(u"sess-2/1/") + char16_t(u'0' + TAV_NotFound)});
    Registry->Remove(AnswerKey);
    EXPECT_EQ(BroadcastSessionsNotificationA(TWeakPointer<FVaveRazidPlatform>(), FWideString(u"s"), 0, TAV_Success), 0);
}

// Result codes fall into groups: a retry notice only lowers the pending count, a plain failure is
// counted but leaves the schedule alone, a connection failure also moves the next attempt, and
// success clears the rows of failures. TAV_NotFound mixes the last two.
TEST_F(ActiveSessionTest, BackendResultsRescheduleConnectionFailures)
{
    // Delay from now until the next attempt after each result, per interval.
    const struct
    {
        double Interval;
        std::vector<double> Delays;
    } Schedules[] = {
        {30.0, {5.0, 12.0, 27.0, 30.0, 30.0}},
        {4.0, {5.0, 4.0, 4.0}},
    };
    for (const auto& Schedule : Schedules)
    {
        const TSharedPointer<FActiveSession> Session = MakeSession(Schedule.Interval);
        for (size_t Index = 0; Index < Schedule.Delays.size(); ++Index)
        {
            // Time moves on before each failure, so the delay is shown to count from the failure
            // and not from the making of the session.
            Clock.Now += 1.0;
            // Stands in for sending a request; each result takes one off again, so the count
            // returns to 0.
            ++Session->Backend.PendingRequestCount;
            Session->OnBackendResult(TAV_NoConnection);
            const FHeartbeatSchedule& Backend = Session->Backend;
            // The next attempt is due at ReferenceTime plus the interval, so a delay is set by
            // shifting ReferenceTime. With 30 seconds and a first failure at 1001, ReferenceTime
            // becomes 976, and 976 + 30 - 1001 is 5. If the interval is shorter than the delay,
            // ReferenceTime lies in the future.
            EXPECT_DOUBLE_EQ(Backend.ReferenceTime + Schedule.Interval - Clock.Now, Schedule.Delays[Index])
                << Schedule.Interval << " failure " << Index + 1;
            EXPECT_EQ(Backend.NumConsecutiveConnectionFailures, int32(Index + 1));
            EXPECT_EQ(Backend.ConsecutiveFailures, int32(Index + 1));
            EXPECT_EQ(Backend.PendingRequestCount, 0);
        }
    }

    const TSharedPointer<FActiveSession> Session = MakeSession(30.0);
    const double Start = Session->Backend.ReferenceTime;
    Clock.Now += 2.0;
    // Six results follow, one for each pending request, so the count ends at 0.
    Session->Backend.PendingRequestCount = 6;
    Session->OnBackendResult(TAV_OperationWillRetry);
    // The retry notice takes one off the pending count but is not counted as a failure.
    EXPECT_EQ(Session->Backend.PendingRequestCount, 5);
    EXPECT_EQ(Session->Backend.TotalFailures, 0);

    Session->OnBackendResult(TAV_InvalidParameters);
    EXPECT_EQ(Session->Backend.ConsecutiveFailures, 1);
    EXPECT_EQ(Session->Backend.TotalFailures, 1);
    EXPECT_EQ(Session->Backend.NumConsecutiveConnectionFailures, 0);
    EXPECT_DOUBLE_EQ(Session->Backend.ReferenceTime, Start) << "not a connection failure: no reschedule";

    // Too many requests counts as a connection failure, the first in a row, since the invalid
    // parameters before it did not count as one.
    Session->OnBackendResult(TAV_TooManyRequests);
    Clock.Now += 3.0;
    Session->OnBackendResult(TAV_NotFound);
    // This is a reference, so the checks further down see the effect of later results too.
    const FHeartbeatSchedule& Backend = Session->Backend;
    // NotFound is first counted and scheduled as a failure, then treated as an answer from a
    // working backend: both rows of failures are cleared and LastSuccessTime moves. The totals
    // stay: three failures in all, of which too many requests and not found are the two connection
    // failures.
    EXPECT_EQ(Backend.ConsecutiveFailures, 0);
    EXPECT_EQ(Backend.NumConsecutiveConnectionFailures, 0);
    EXPECT_EQ(Backend.TotalFailures, 3);
    EXPECT_EQ(Backend.NumTotalConnectionFailures, 2);
    EXPECT_DOUBLE_EQ(Backend.LastSuccessTime, Clock.Now);
    EXPECT_DOUBLE_EQ(Backend.ReferenceTime + 30.0 - Clock.Now, 12.0) << "the second connection failure in a row";

    Clock.Now += 1.0;
    Session->OnBackendResult(TAV_UnexpectedError);
    EXPECT_DOUBLE_EQ(Backend.ReferenceTime + 30.0 - Clock.Now, 5.0) << "counting restarted after not found";
    Clock.Now += 1.0;
    Session->OnBackendResult(TAV_Success);
    EXPECT_EQ(Backend.ConsecutiveFailures, 0);
    EXPECT_EQ(Backend.NumConsecutiveConnectionFailures, 0);
    // Success puts ReferenceTime at the current time, so the next attempt is a full interval away.
    EXPECT_DOUBLE_EQ(Backend.ReferenceTime, Clock.Now);
    EXPECT_DOUBLE_EQ(Backend.LastSuccessTime, Clock.Now);
    EXPECT_EQ(Backend.PendingRequestCount, 0);
}

TEST_F(ActiveSessionTest, RegisteredPlayersAndPlayerResults)
{
    const TSharedPointer<FActiveSession> Session = MakeSession();
    Session->RegisteredPlayers.Add(FWideString(u"Player-X"));
    Session->RegisteredPlayers.Add(FWideString(u"player-x")); // caseless: the same player
    Session->RegisteredPlayers.Add(FWideString(u"player-y"));
    // Three adds give two players, because the first two texts differ only in case. The indexes
    // follow the order in which the players were added.
    ASSERT_EQ(Session->GetRegisteredPlayerCount(), 2u);
    ASSERT_TRUE(Session->GetRegisteredPlayerByIndex(0).IsValid());
    EXPECT_EQ(Session->GetRegisteredPlayerByIndex(0), User(u"Player-X"));
    EXPECT_EQ(Session->GetRegisteredPlayerByIndex(1), User(u"player-y"));
    EXPECT_FALSE(Session->GetRegisteredPlayerByIndex(2).IsValid());
    // An index at or beyond the count gives an invalid id. The largest uint32 is tried as well
    // because it would turn into -1 if it were narrowed to a signed index.
    EXPECT_FALSE(Session->GetRegisteredPlayerByIndex(0xFFFFFFFFu).IsValid());
    EXPECT_FALSE(Session->GetLocalUserId().IsValid());

    TArray<FWideString> Added;
    Added.Add(FWideString(u"player-y"));
    // The empty text is kept as an invalid id and not dropped, so the results line up with the
    // input by index.
    Added.Add(FWideString());
    // Throws away lines logged so far, so that Lines holds only what the conversion below writes.
    TakeCategoryTexts("LogTAV");
    const FSessionPlayersResult Result(Added, TArray<FWideString>(), TArray<FWideString>());
    ASSERT_EQ(Result.AddedPlayers.Num(), 2);
    EXPECT_EQ(Result.AddedPlayers[0], User(u"player-y"));
    EXPECT_FALSE(Result.AddedPlayers[1].IsValid());
    EXPECT_EQ(Result.RemovedPlayers.Num(), 0);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAV");
    ASSERT_EQ(Lines.size(), 1u) << "the registry's warning for the empty string";
    EXPECT_NE(Lines[0].find(u"from an empty string."), std::u16string::npos);

    // States 0 to 7 have names; 8 and -1 test the values just outside both ends, where the
    // function must not read past its names.
    const struct
    {
        int32 State;
        const char16_t* Name;
    } Names[] = {{0, u"TAV_OSS_NoSession"},
                 {4, u"TAV_OSS_InProgress"},
                 {7, u"TAV_OSS_Destroying"},
                 {8, u"Unknown"},
                 {-1, u"Unknown"}};
    for (const auto& Name : Names)
        EXPECT_EQ(std::u16string(*SessionStateToString(Name.State)), Name.Name);
    EXPECT_EQ(std::u16string(*SessionPermissionLevelToString(3)), u"Unknown");
    EXPECT_EQ(std::u16string(*SessionAdvertisementTypeToString(1)), u"TAV_SAAT_Advertise");
}

TEST_F(ActiveSessionTest, DumpPrintsAtAnyVerbosityAndRestoresIt)
{
    // Log levels belong to the process, so the old level of LogTAV is kept and put back at the end
    // for the tests that follow.
    const uint8 GeneralBefore = LogTAV.GetVerbosity();
    LogTAV.SetVerbosity(EVerbosity::Verbose);
    // Warning would hold back the dump's session lines. They must appear all the same, and the
    // level must be Warning again afterwards.
    LogTAVSessions.SetVerbosity(EVerbosity::Warning);

    FSessionDetails Details;
    Details.SessionId = FWideString(u"sess-3");
    Details.HostAddress = FWideString(u"10.0.0.1:7777");
    Details.NumOpenPublicConnections = 3;
    Details.OwnerPlatform = 100;
    Details.Settings.BucketId = FWideString(u"mode:eu");
    Details.Settings.NumPublicConnections = 4;
    Details.Settings.PermissionLevel = 1;
    // The last argument is the advertisement type: 1 and 0 have names, while 5 has none and is
    // printed as Unknown. The values show the formatting as well: 1.256 is rounded to 1.26 and
    // true is printed as 1.
    Details.Settings.Attributes.AddOrReplace(FWideString(u"Level"), FAttributeValue::MakeInt64(-7), 1);
    Details.Settings.Attributes.AddOrReplace(FWideString(u"Rate"), FAttributeValue::MakeDouble(1.256), 0);
    Details.Settings.Attributes.AddOrReplace(FWideString(u"Map"), FAttributeValue::MakeString(FWideString(u"Dune")), 5);
    Details.Settings.Attributes.AddOrReplace(FWideString(u"Ranked"), FAttributeValue::MakeBool(true), 1);
    const TSharedPointer<FActiveSession> Session = MakeShared<FActiveSession>(
        TWeakPointer<FVaveRazidPlatform>(Made.Platform), FWideString(u"Game"), Details, 30.0, Clock.Make());
    // At eight characters one is shown at each end, so this prints as 1...8.
    Session->SessionLock = FWideString(u"12345678");
    Session->State = SessionState_Pending;
    // The session was made 4 seconds ago by its clock, so the dump says that the last success was
    // 4.00 seconds ago and the next attempt is 30 - 4 = 26.00 seconds away.
    Clock.Now += 4.0;
    // One pending request is enough for the dump to report an update in progress, with the count
    // in brackets.
    Session->Backend.PendingRequestCount = 1;

    // Drops earlier lines, because the comparison below is exact in content, number and order.
    TakeCategoryTexts("LogTAVSessions");
    Session->DumpNamedSession();
    // Lines may still wait in the redirector's queue, so they are pushed out before the device is
    // read.
    FLogRedirector::Get().FlushQueuedLines();
    std::vector<std::u16string> Sessions, General;
    // Lines of a third category also go into Sessions, so an unexpected line makes the comparison
    // fail instead of passing unseen.
    for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        (Line.Category == "LogTAVSessions" ? Sessions
         : Line.Category == "LogTAV"       ? General
                                           : Sessions)
            .push_back(Line.Text);
    const std::vector<std::u16string> ExpectedSessions = {
        u"dumping NamedSessionDetails: ",
        u"\tSessionName: Game",
        u"\tSessionLock: 1...8",
        u"\tSessionState: TAV_OSS_Pending",
        u"\tRegisteredPlayers: ",
        u"\t    0 registered players",
        u"dumping Session: ",
        u"\tSessionId: sess-3",
        u"\tHostAddr: 10.0.0.1:7777",
        u"\tLastUpdated: 0001.01.01-00.00.00",
        u"\tNumOpenPublicConnections: 3",
        u"\tOwnerPlatform: 100",
        u"dumping SessionSettings: ",
        u"\tBucketId: mode:eu",
        u"\tNumPublicConnections: 4",
        u"\tbAllowJoinInProgress: false",
        u"\tbInvitesAllowed: true",
        u"\tbSanctionsEnabled: false",
        u"\tPermissionLevel: TAV_OSPF_JoinViaPresence",
        u"\tAttributes:",
        u"\t\tLevel=-7 TAV_SAAT_Advertise",
        u"\t\tRate=1.26 TAV_SAAT_DontAdvertise",
        u"\t\tMap=Dune Unknown",
        u"\t\tRanked=1 TAV_SAAT_Advertise",
    };
    // The session's own data goes to LogTAVSessions and the backend bookkeeping to LogTAV, so the
    // two lists are compared apart. The order between the categories is not checked.
    EXPECT_EQ(Sessions, ExpectedSessions);
    const std::vector<std::u16string> ExpectedGeneral = {
        u"Backend: ",
        u"\tbUpdateInProgress: true (1)",
        u"\tbFullUpdateRequired: false",
        u"\tLastBackendSuccess: 4.00s ago",
        u"\tNextBackendAttempt: 26.00s from now",
        u"\tNumConsecutiveFailures: 0",
        u"\tNumTotalFailures: 0",
        u"\tNumConsecutiveConnectionFailures: 0",
        u"\tNumTotalConnectionFailures: 0",
        u"\tNumPendingAddRegistrants: 0",
        u"\tNumPendingRemoveRegistrants: 0",
    };
    EXPECT_EQ(General, ExpectedGeneral);
    EXPECT_EQ(LogTAVSessions.GetVerbosity(), uint8(EVerbosity::Warning));

    // Nine characters keep three at each end; players are redacted the same way.
    Session->SessionLock = FWideString(u"123456789");
    Session->RegisteredPlayers.Add(FWideString(u"abcdefghijkl"));
    Session->DumpNamedSession();
    const std::vector<std::u16string> Second = TakeCategoryTexts("LogTAVSessions");
    // Index 5 is read below. In the first dump that line said that there were no registered
    // players; now it holds the first player.
    ASSERT_GE(Second.size(), 6u);
    EXPECT_EQ(Second[2], u"\tSessionLock: 123...789");
    EXPECT_EQ(Second[5], u"\t    abc...jkl");

    LogTAVSessions.SetVerbosity(EVerbosity::Log);
    LogTAV.SetVerbosity(GeneralBefore);
}
