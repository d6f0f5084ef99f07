// Heartbeats, restore and recovery through the exports and the lobby connection: two players in the local
// backend's lobby service; the lobby clock in the test's hands; sockets cut, lobbies lost and answers scripted on
// the backend.
#include "Core/Logging/LogCategories.h"
#include "LobbyTestPlayers.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include <algorithm>

using namespace LobbyTest;

namespace
{
std::vector<uint32> Outcomes(const FPlayer& Player, const char16_t* Api)
{
    const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Player.Platform);
    for (const auto& Pair : Metrics->Counters)
    {
        if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
            return std::vector<uint32>(std::begin(Pair.Value.Counts), std::end(Pair.Value.Counts));
    }
    return std::vector<uint32>(5, 0);
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

class LobbyRestore : public FLobbyPlayersTest
{
protected:
    void SetUp() override
    {
        LogTAVLobby.SetVerbosity(EVerbosity::VeryVerbose);
        FLobbyPlayersTest::SetUp();
    }
    void TearDown() override
    {
        FLobbyPlayersTest::TearDown();
        LogTAVLobby.SetVerbosity(EVerbosity::Log);
    }
    // The seconds until the record's next heartbeat or attempt.
    static double SecondsUntilDue(const FLobbyDetails& Record)
    {
        return Record.HeartbeatTracker.ReferenceTime + Record.HeartbeatTracker.Interval - GLobbyClock;
    }
    // Waits until the player's record of the lobby is in the state (or gone, for -1).
    bool WaitForState(const FPlayer& Player, const char16_t* LobbyId, int32 State)
    {
        return Pump(
            [&]
            {
                const TSharedPointer<FLobbyDetails> Record = Player.Find(LobbyId);
                return State < 0 ? !Record : Record && Record->GetLobbyState() == State;
            });
    }
    // Drops the player's socket and waits for the record to wait Disconnected for the restore.
    void DropAndWaitDisconnected(const FPlayer& Player, const char16_t* LobbyId)
    {
        DropSocket(Player);
        ASSERT_TRUE(WaitForState(Player, LobbyId, FLobbyDetails::StateDisconnected));
    }
};
} // namespace

TEST_F(LobbyRestore, HeartbeatsFallDueOneIntervalAfterTheRecordAndWaitForOtherRequests)
{
    Create(A, "beat-1");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"beat-1");
    ASSERT_TRUE(Record);
    GLobbyClock = 1029.99;
    Settle();
    EXPECT_EQ(SentFrames("heartbeat").size(), 0u) << "not before one interval";
    GLobbyClock = 1030.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 1 && !Record->bHeartbeatInFlight; }));
    EXPECT_TRUE(Contains(SentFrames("heartbeat")[0], "\"lobbyId\":\"beat-1\"")) << SentFrames("heartbeat")[0];
    EXPECT_TRUE(Contains(SentFrames("heartbeat")[0], "\"lock\":\"lock-")) << "the owner sends the lock";
    EXPECT_DOUBLE_EQ(Record->HeartbeatTracker.LastSuccessTime, 1030.0);
    EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 30.0);

    // Overdue while an update is in flight: nothing until its answer, a refusal that leaves the schedule as it is.
    Script("{\"match\":\"lobbydata\",\"count\":1,\"delay\":1.0,\"action\":\"error\",\"statusCode\":400,"
           "\"errorCode\":\"errors.com.vaverazid.lobbies.bad_request\"}");
    StartUpdate(A, "beat-1", "Map", 7, false);
    GLobbyClock = 1100.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("lobbydata").size() == 1; }));
    Settle();
    EXPECT_EQ(SentFrames("heartbeat").size(), 1u) << "no heartbeat beside another request of the record";
    EXPECT_NE(Next().Result, TAV_Success);
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 2 && !Record->bHeartbeatInFlight; }))
        << "sent once the update ended, at the same lobby time";

    // A request that succeeds counts as word from the lobby: the next heartbeat is one interval after it.
    StartUpdate(A, "beat-1", "Map", 8, false);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 30.0);
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Heartbeat")[0], 2u);
}

TEST_F(LobbyRestore, FailedHeartbeatsBackOffAndTheSixthInARowDropsTheLobby)
{
    Create(A, "beat-2");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"beat-2");
    ASSERT_TRUE(Record);
    ScriptError("heartbeat", "bad_request", 6, 400);
    TakeCategoryTexts("LogTAVLobby");
    const double Expected[] = {5, 5, 12, 27, 30};
    for (int32 Failure = 0; Failure < 5; ++Failure)
    {
        GLobbyClock += SecondsUntilDue(*Record);
        ASSERT_TRUE(
            Pump([&] { return SentFrames("heartbeat").size() == size_t(Failure + 1) && !Record->bHeartbeatInFlight; }));
        EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), Expected[Failure]) << "after failure " << Failure + 1;
        EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, Failure + 1);
        if (Failure == 0)
            EXPECT_TRUE(LogHas(u"Time until next lobby heartbeat extended by -25.00 secs"));
    }
    ASSERT_TRUE(A.Find(u"beat-2")) << "five failures are allowed";
    GLobbyClock += SecondsUntilDue(*Record);
    ASSERT_TRUE(WaitForState(A, u"beat-2", -1));
    EXPECT_EQ(GStatuses, std::vector<std::string>{"beat-2 a self 2"});
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Heartbeat")[1], 6u);

    // A success resets the count; an invalid lock ends the lobby at once.
    Create(A, "beat-3");
    const TSharedPointer<FLobbyDetails> Third = A.Find(u"beat-3");
    ScriptError("heartbeat", "bad_request", 1, 400);
    GLobbyClock += SecondsUntilDue(*Third);
    ASSERT_TRUE(Pump([&] { return Third->HeartbeatTracker.ConsecutiveFailures == 1 && !Third->bHeartbeatInFlight; }));
    GLobbyClock += SecondsUntilDue(*Third);
    ASSERT_TRUE(Pump([&] { return Third->HeartbeatTracker.ConsecutiveFailures == 0 && !Third->bHeartbeatInFlight; }));
    EXPECT_EQ(Third->HeartbeatTracker.TotalFailures, 1);
    ScriptError("heartbeat", "invalid_lock", 1, 403);
    GLobbyClock += SecondsUntilDue(*Third);
    ASSERT_TRUE(WaitForState(A, u"beat-3", -1));
    EXPECT_EQ(GStatuses.back(), "beat-3 a self 2");
}

namespace
{
class LobbyHeartbeatThrottle : public LobbyRestore
{
protected:
    void SetUp() override
    {
        ExtraConfig = u"[RateLimiter.LobbyClient.Beats]\nOperation=HeartbeatLobby\nMessageCount=1\n"
                      u"TimeIntervalInSeconds=600\n";
        LobbyRestore::SetUp();
    }
};
} // namespace

TEST_F(LobbyHeartbeatThrottle, AThrottledHeartbeatWaitsAFullIntervalAndCountsNoFailure)
{
    Create(A, "beat-4");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"beat-4");
    ASSERT_TRUE(Record);
    GLobbyClock += 30.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 1 && !Record->bHeartbeatInFlight; }));
    GLobbyClock += 30.0;
    Settle();
    EXPECT_EQ(SentFrames("heartbeat").size(), 1u);
    EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 30.0) << "tried again one full interval later";
    EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, 0);
    EXPECT_EQ(Record->HeartbeatTracker.TotalFailures, 0);
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Heartbeat"), (std::vector<uint32>{1, 0, 0, 1, 0}));
}

TEST_F(LobbyRestore, TheOwnerRecoversALobbyTheServiceLost)
{
    Create(A, "lost-1");
    StartUpdate(A, "lost-1", "Map", 7, false);
    EXPECT_EQ(Next().Result, TAV_Success);
    StartUpdate(A, "lost-1", "Skill", 3, true);
    EXPECT_EQ(Next().Result, TAV_Success);
    ASSERT_EQ(JoinById(B, "lost-1").Result, TAV_Success);
    StartUpdate(B, "lost-1", "Rank", 5, true);
    EXPECT_EQ(Next().Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"lost-1");
    ASSERT_TRUE(Pump([&] { return Record->GetMember(B.User) && Record->GetMember(B.User)->GetAttributeCount() > 0; }));

    Control("POST", "/control/lobby-socket/forget", "{\"lobbyId\":\"lost-1\"}");
    ASSERT_EQ(HeldLobby("lost-1"), "");
    GLobbyClock += 30.0;
    ASSERT_TRUE(WaitForState(A, u"lost-1", FLobbyDetails::StateNeedsRecovery));
    ASSERT_TRUE(Pump([&] { return !Record->bHeartbeatInFlight; }));
    EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 1.0) << "recovery after RecoveryWaitTimeSecs";
    EXPECT_TRUE(Record->HeartbeatTracker.bRetryPending);
    Settle();
    EXPECT_EQ(SentFrames("recover").size(), 0u);
    GLobbyClock += 1.0;
    ASSERT_TRUE(WaitForState(A, u"lost-1", FLobbyDetails::StateConnected));
    const std::string Recover = SentFrames("recover").at(0);
    EXPECT_TRUE(Contains(Recover, "\"lobbyData\":{\"MAP_l\":7}")) << Recover;
    EXPECT_TRUE(Contains(Recover, "\"RANK_l\":5")) << "every member with its attributes: " << Recover;
    const std::string Held = HeldLobby("lost-1");
    EXPECT_TRUE(Contains(Held, "\"MAP_l\": 7")) << Held;
    EXPECT_TRUE(Contains(Held, "\"SKILL_l\": 3")) << Held;
    EXPECT_TRUE(Contains(Held, "\"RANK_l\": 5")) << Held;
    EXPECT_TRUE(Contains(Held, "\"owner\": \"" + A.Puid + "\"")) << Held;
    EXPECT_FALSE(Record->HeartbeatTracker.bRetryPending);
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Recover")[0], 1u);

    // A lobby that exists after all counts as recovered, without a document.
    B.Platform->Shutdown();
    B.Platform.Reset();
    ScriptError("heartbeat", "session_not_found", 1, 404);
    GLobbyClock += 30.0;
    ASSERT_TRUE(WaitForState(A, u"lost-1", FLobbyDetails::StateNeedsRecovery));
    GLobbyClock += 1.0;
    ASSERT_TRUE(Pump(
        [&] { return SentFrames("recover").size() == 2 && Record->GetLobbyState() == FLobbyDetails::StateConnected; }));
    EXPECT_TRUE(LogHas(u"Lobby already exists during recovery."));
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Recover")[0], 2u);
    for (const std::string& Status : GStatuses)
        EXPECT_NE(Status, "lost-1 a self 2") << "the owner was never removed";
}

TEST_F(LobbyRestore, ADroppedSocketRestoresBothPlayersWithTheirState)
{
    Create(A, "keep-1");
    StartUpdate(A, "keep-1", "Map", 7, false);
    EXPECT_EQ(Next().Result, TAV_Success);
    StartUpdate(A, "keep-1", "Skill", 3, true);
    EXPECT_EQ(Next().Result, TAV_Success);
    ASSERT_EQ(JoinById(B, "keep-1").Result, TAV_Success);
    StartUpdate(B, "keep-1", "Rank", 5, true);
    EXPECT_EQ(Next().Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> OfA = A.Find(u"keep-1");
    const TSharedPointer<FLobbyDetails> OfB = B.Find(u"keep-1");
    ASSERT_TRUE(OfA && OfB);

    // The owner: rejoin with the lock, then the lobby's whole state; an update made meanwhile waits for it.
    const size_t SentBefore = RequestNames(A).size();
    const size_t DoneBefore = GCompletions.size();
    DropAndWaitDisconnected(A, u"keep-1");
    StartUpdate(A, "keep-1", "Mode", 9, false);
    ASSERT_TRUE(WaitForState(A, u"keep-1", FLobbyDetails::StateConnected));
    ASSERT_TRUE(Pump([&] { return GCompletions.size() > DoneBefore; }));
    EXPECT_EQ(GCompletions[DoneBefore].Result, TAV_Success);
    EXPECT_EQ(RequestNames(A, SentBefore), (std::vector<std::string>{"join", "lobbydata", "settings"}));
    EXPECT_TRUE(Contains(SentFrames("join", &A).back(), "\"lock\":\"lock-")) << SentFrames("join", &A).back();
    std::string Held = HeldLobby("keep-1");
    EXPECT_TRUE(Contains(Held, "\"MAP_l\": 7") && Contains(Held, "\"MODE_l\": 9")) << Held;
    EXPECT_TRUE(Contains(Held, "\"SKILL_l\": 3") && Contains(Held, "\"RANK_l\": 5")) << Held;
    EXPECT_TRUE(Contains(Held, "\"maxPublicPlayers\": 4")) << Held;
    EXPECT_EQ(OfA->GetOwnerUserId(), A.User);
    EXPECT_TRUE(OfA->HasLock());
    ASSERT_TRUE(OfA->GetMember(B.User));
    EXPECT_TRUE(OfA->GetMember(B.User)->GetAttributes().Find(FWideString(u"Rank"))) << "from the document";
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Restore")[0], 1u);

    // A member: rejoin without a lock, then its own attributes; its record rebuilt from the document.
    const size_t SentByB = RequestNames(B).size();
    DropAndWaitDisconnected(B, u"keep-1");
    ASSERT_TRUE(WaitForState(B, u"keep-1", FLobbyDetails::StateConnected));
    EXPECT_EQ(RequestNames(B, SentByB), (std::vector<std::string>{"join", "memberdata"}));
    EXPECT_FALSE(Contains(SentFrames("join", &B).back(), "\"lock\""));
    EXPECT_EQ(OfB->GetOwnerUserId(), A.User);
    EXPECT_FALSE(OfB->HasLock());
    EXPECT_EQ(OfB->GetSettings().Attributes.Num(), 2);
    ASSERT_TRUE(OfB->GetMember(A.User));
    EXPECT_TRUE(OfB->GetMember(A.User)->GetAttributes().Find(FWideString(u"Skill")));
    Held = HeldLobby("keep-1");
    EXPECT_TRUE(Contains(Held, "\"RANK_l\": 5")) << Held;
    for (const std::string& Status : GStatuses)
        EXPECT_NE(Status.substr(Status.size() - 2), " 2") << "nobody was removed: " << Status;

    // Heartbeats go on as before.
    GLobbyClock += 30.0;
    ASSERT_TRUE(
        Pump([&] { return SentFrames("heartbeat", &A).size() == 1 && SentFrames("heartbeat", &B).size() == 1; }));
}

TEST_F(LobbyRestore, AMemberWhoseRejoinFindsNoLobbyIsTriedAgainUntilTheAllowanceEndsIt)
{
    Create(A, "gone-1");
    ASSERT_EQ(JoinById(B, "gone-1").Result, TAV_Success);
    ScriptError("join", "session_not_found", 6, 404);
    DropAndWaitDisconnected(B, u"gone-1");
    const size_t DoneBefore = GCompletions.size();
    StartUpdate(B, "gone-1", "Rank", 5, true);
    const TSharedPointer<FLobbyDetails> Record = B.Find(u"gone-1");
    // The first rejoin follows the reconnection; each later one RecoveryWaitTimeSecs after the last failure, while
    // the connection is up, without any new reconnection.
    for (int32 Failure = 1; Failure <= 5; ++Failure)
    {
        ASSERT_TRUE(Pump([&] { return Record->ConsecutiveFailureCount == Failure; })) << "failure " << Failure;
        EXPECT_EQ(Record->GetLobbyState(), FLobbyDetails::StateDisconnected);
        EXPECT_TRUE(B.Find(u"gone-1")) << "kept after failure " << Failure;
        EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 1.0);
        Settle(5);
        EXPECT_EQ(SentFrames("join", &B).size(), size_t(1 + Failure)) << "nothing before the wait";
        GLobbyClock += 1.0;
    }
    ASSERT_TRUE(WaitForState(B, u"gone-1", -1));
    EXPECT_EQ(SentFrames("join", &B).size(), 7u);
    // The update's completion is queued with the removal and reaches the game on a later tick.
    ASSERT_TRUE(Pump([&] { return GCompletions.size() > DoneBefore; }));
    EXPECT_EQ(GCompletions[DoneBefore].Result, TAV_NotFound) << "the waiting update completes with the removal";
    EXPECT_EQ(GStatuses.back(), "gone-1 b self 2");
    EXPECT_EQ(Outcomes(B, u"TAV_Lobby_Restore")[1], 6u);
}

TEST_F(LobbyRestore, RejoinAnswersDecideTheRecordsFate)
{
    // The owner told its lock is stale rejoins at once without one, and sends only its own attributes.
    Create(A, "fate-lock");
    ScriptError("join", "invalid_lock", 1, 403);
    const size_t SentBefore = RequestNames(A).size();
    DropAndWaitDisconnected(A, u"fate-lock");
    ASSERT_TRUE(WaitForState(A, u"fate-lock", FLobbyDetails::StateConnected));
    EXPECT_EQ(RequestNames(A, SentBefore), (std::vector<std::string>{"join", "join", "memberdata"}));
    const std::vector<std::string> Joins = SentFrames("join", &A);
    EXPECT_TRUE(Contains(Joins[Joins.size() - 2], "\"lock\""));
    EXPECT_FALSE(Contains(Joins.back(), "\"lock\""));
    const TSharedPointer<FLobbyDetails> Owned = A.Find(u"fate-lock");
    EXPECT_EQ(Owned->GetOwnerUserId(), A.User);
    EXPECT_FALSE(Owned->HasLock());

    struct FCase
    {
        const char* Code;
        int32 Status;
        int32 Completion;
    };
    const FCase Cases[] = {
        {"too_many_players", 409, TAV_Lobby_TooManyPlayers},
        {"not_allowed_to_modify_players", 403, TAV_Lobby_NoPermission},
        {"bad_request", 400, TAV_UnexpectedError},
    };
    int32 Index = 0;
    for (const FCase& Case : Cases)
    {
        const std::string Id = "fate-" + std::to_string(Index++);
        const FWideString WideId = TavTest::Wide(Id);
        Create(A, Id.c_str());
        ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
        ScriptError("join", Case.Code, 1, Case.Status);
        DropAndWaitDisconnected(B, *WideId);
        const size_t DoneBefore = GCompletions.size();
        StartUpdate(B, Id.c_str(), "Rank", 5, true);
        ASSERT_TRUE(WaitForState(B, *WideId, -1)) << Case.Code;
        ASSERT_TRUE(Pump([&] { return GCompletions.size() > DoneBefore; }));
        EXPECT_EQ(GCompletions[DoneBefore].Result, Case.Completion) << Case.Code;
        EXPECT_EQ(GStatuses.back(), Id + " b self 2") << Case.Code;
        // The last lobby gone, the connection goes too; the next join opens a new one.
        ASSERT_TRUE(Pump([&] { return !B.Client()->HasLobbyConnection(B.User); }));
    }
}

TEST_F(LobbyRestore, AConnectionThatCannotComeBackRemovesEveryLobby)
{
    Create(A, "end-1");
    Create(A, "end-2");
    const FLobbyConnectionPtr Connection = A.Client()->GetLobbyConnectionForTesting(A.User);
    ASSERT_TRUE(Connection);
    Connection->MaxConnectionRetries = 0;
    Control("POST", "/control/lobby-socket/drop", "{\"puid\":\"" + A.Puid + "\"}");
    ASSERT_TRUE(Pump([&] { return A.Client()->GetLobbyCount(A.User) == 0; }));
    std::vector<std::string> Sorted = GStatuses;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(Sorted, (std::vector<std::string>{"end-1 a self 2", "end-2 a self 2"}));
    EXPECT_FALSE(A.Client()->HasLobbyConnection(A.User));
}

TEST_F(LobbyRestore, OfflineAndBackOnlineTheLobbyIsRestored)
{
    Create(A, "net-1");
    const FLobbyConnectionPtr Connection = A.Client()->GetLobbyConnectionForTesting(A.User);
    ASSERT_TRUE(Connection);
    Connection->OfflineRetryDelaySeconds = 1;
    A.Platform->SetNetworkStatus(TAV_NS_Offline);
    DropAndWaitDisconnected(A, u"net-1");
    A.Platform->SetNetworkStatus(TAV_NS_Online);
    ASSERT_TRUE(WaitForState(A, u"net-1", FLobbyDetails::StateConnected));
    EXPECT_EQ(SentFrames("join", &A).size(), 1u);
    EXPECT_TRUE(GStatuses.empty());
}

TEST_F(LobbyRestore, ALobbyBeingLeftIsEndedByItsLeaveWhenTheConnectionIsLost)
{
    Create(A, "left-1");
    Create(A, "kept-1");
    Script("{\"match\":\"leave\",\"count\":1,\"action\":\"drop\"}");
    const TAV_Lobby_LeaveLobbyOptions Options{TAV_LOBBY_LEAVELOBBY_API_LATEST, A.User.Handle, "left-1"};
    TAV_Lobby_LeaveLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    ASSERT_TRUE(Pump([&] { return SentFrames("leave").size() == 1; }));
    A.Client()->GetLobbyConnectionForTesting(A.User)->MaxConnectionRetries = 0;
    Control("POST", "/control/lobby-socket/drop", "{\"puid\":\"" + A.Puid + "\"}");
    const FCompletion Left = Next();
    EXPECT_EQ(Left.LobbyId, "left-1");
    ASSERT_TRUE(Pump([&] { return A.Client()->GetLobbyCount(A.User) == 0; }));
    EXPECT_EQ(GStatuses, std::vector<std::string>{"kept-1 a self 2"}) << "only the lobby not being left is lost";
}

TEST_F(LobbyRestore, ADropDuringTheRestoreWaitsForTheNextReconnection)
{
    Create(A, "twice-1");
    Script("{\"match\":\"join\",\"count\":1,\"action\":\"drop\"}");
    DropAndWaitDisconnected(A, u"twice-1");
    ASSERT_TRUE(Pump([&] { return SentFrames("join", &A).size() == 1; }));
    DropSocket(A);
    ASSERT_TRUE(WaitForState(A, u"twice-1", FLobbyDetails::StateConnected));
    EXPECT_EQ(SentFrames("join", &A).size(), 2u);
    EXPECT_TRUE(GStatuses.empty()) << "the cancelled rejoin removes nothing";
}

TEST_F(LobbyRestore, RecoverAnswersDecideTheOwnersRecord)
{
    // A stale lock: the owner drops it and, holding none, rejoins instead.
    Create(A, "heal-1");
    Control("POST", "/control/lobby-socket/forget", "{\"lobbyId\":\"heal-1\"}");
    ScriptError("recover", "invalid_lock", 1, 403);
    GLobbyClock += 30.0;
    ASSERT_TRUE(WaitForState(A, u"heal-1", FLobbyDetails::StateNeedsRecovery));
    GLobbyClock += 1.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("recover").size() == 1 && SentFrames("join", &A).size() == 1; }));
    EXPECT_FALSE(A.Find(u"heal-1")->HasLock());

    // Any other refusal ends the lobby.
    Create(A, "heal-2");
    Control("POST", "/control/lobby-socket/forget", "{\"lobbyId\":\"heal-2\"}");
    ScriptError("recover", "bad_request", 1, 400);
    GLobbyClock += 30.0;
    ASSERT_TRUE(WaitForState(A, u"heal-2", FLobbyDetails::StateNeedsRecovery));
    GLobbyClock += 1.0;
    ASSERT_TRUE(WaitForState(A, u"heal-2", -1));
    EXPECT_EQ(GStatuses.back(), "heal-2 a self 2");
}

namespace
{
class LobbyHeartbeatTimeout : public LobbyRestore
{
protected:
    void SetUp() override
    {
        ExtraConfig = u"[LobbyClient]\nSentMessageTimeout=1\n";
        LobbyRestore::SetUp();
    }
};
} // namespace

TEST_F(LobbyHeartbeatTimeout, AHeartbeatLostInTheStreamTimesOutLocallyAndIsRetriedSooner)
{
    Create(A, "quiet-1");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"quiet-1");
    ASSERT_TRUE(Record);
    Script("{\"match\":\"heartbeat\",\"count\":1,\"action\":\"drop\"}");
    GLobbyClock += 30.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 1; }));
    ASSERT_TRUE(Pump([&] { return Record->HeartbeatTracker.ConsecutiveFailures == 1 && !Record->bHeartbeatInFlight; }));
    EXPECT_DOUBLE_EQ(SecondsUntilDue(*Record), 5.0);
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_Heartbeat")[1], 1u);
    GLobbyClock += 5.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 2 && !Record->bHeartbeatInFlight; }));
    EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, 0);
    EXPECT_EQ(Record->HeartbeatTracker.TotalFailures, 1);
}

namespace
{
// A state over the lobby service's message limit (the backend's 4 MiB): the service closes the socket on it.
class LobbyOversizedState : public LobbyRestore
{
protected:
    void SetUp() override
    {
        // Reconnections at once, and the third drop in a row that cuts a lobby's state off ends the lobby.
        ExtraConfig = u"[LobbyClient]\nInitialRetryDelaySeconds=0\nNumConsecutiveFailuresAllowed=2\n";
        LobbyRestore::SetUp();
    }
    void StartText(const FPlayer& Player, const std::string& LobbyId, const std::string& Value, bool bMember)
    {
        TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "Blob", {}, TAV_AT_STRING};
        Data.Value.AsUtf8 = Value.c_str();
        StartUpdate(Player, LobbyId.c_str(), Data, bMember);
    }
    // Socket upgrades the backend saw, of every player.
    static int32 Upgrades()
    {
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Control("GET", "/control/lobby-socket/frames")), Document);
        const FJsonVariant* List = Document.FindMember(u"upgrades");
        return List && List->GetArray() ? List->GetArray()->Num() : 0;
    }
    // The results the game got for that lobby from the Skip-th completion on.
    static std::vector<int32> ResultsFor(const std::string& LobbyId, size_t Skip)
    {
        std::vector<int32> Out;
        for (size_t Index = Skip; Index < GCompletions.size(); ++Index)
        {
            if (GCompletions[Index].LobbyId == LobbyId)
                Out.push_back(GCompletions[Index].Result);
        }
        return Out;
    }

    const std::string Huge = std::string(8u << 20, 'x');
};
} // namespace

// An 8 MB attribute: its first send and each restore after a reconnection are cut off; the third restore cut off
// ends the lobby, answering its waiting updates, and nothing is sent again. The owner's other lobby on the same
// connection is restored between the cuts and keeps working.
TEST_F(LobbyOversizedState, AnUpdateTheServiceClosesTheSocketOnEndsItsLobbyAfterTheAllowance)
{
    struct FCase
    {
        const char* Name;
        bool bMember;
        int32 Reconnections;
    };
    // The owner's connection comes back once more for the lobby it keeps; the member's ends with its last lobby.
    const FCase Cases[] = {{"lobby attribute", false, 4}, {"member attribute", true, 3}};
    int32 Index = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Id = "huge-" + std::to_string(Index);
        const std::string Kept = "kept-" + std::to_string(Index++);
        const FWideString WideId = TavTest::Wide(Id);
        const FWideString WideKept = TavTest::Wide(Kept);
        Create(A, Id.c_str());
        Create(A, Kept.c_str());
        const FPlayer& Who = Case.bMember ? B : A;
        if (Case.bMember)
            ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
        const int32 Before = Upgrades();
        const size_t DoneBefore = GCompletions.size();
        const size_t Statuses = GStatuses.size();
        StartText(Who, Id, Huge, Case.bMember);
        StartUpdate(Who, Id.c_str(), "Rank", 5, Case.bMember);
        StartUpdate(A, Kept.c_str(), "Map", 3, false);
        ASSERT_TRUE(Pump([&] { return !Who.Find(*WideId) && GCompletions.size() == DoneBefore + 3; }, 120.0))
            << "reconnections so far: " << Upgrades() - Before;
        EXPECT_EQ(ResultsFor(Id, DoneBefore),
                  (std::vector<int32>{TAV_Lobby_UpsertNotAllowed, TAV_Lobby_UpsertNotAllowed}));
        EXPECT_EQ(ResultsFor(Kept, DoneBefore), std::vector<int32>{TAV_Success});
        const TSharedPointer<FLobbyDetails> KeptRecord = A.Find(*WideKept);
        ASSERT_TRUE(KeptRecord) << "a drop counts only against the lobby whose state it cut off";
        ASSERT_TRUE(Pump([&] { return KeptRecord->GetLobbyState() == FLobbyDetails::StateConnected; }));
        EXPECT_EQ(std::vector<std::string>(GStatuses.begin() + Statuses, GStatuses.end()),
                  std::vector<std::string>{Id + (Case.bMember ? " b" : " a") + " self 2"});
        EXPECT_TRUE(LogHas(u"was cut off by 3 connection drops in a row; the lobby is removed"));

        // Nothing is sent again: the owner's kept lobby takes updates over the same connection.
        EXPECT_EQ(Upgrades() - Before, Case.Reconnections);
        StartUpdate(A, Kept.c_str(), "Map", 4, false);
        EXPECT_EQ(Next().Result, TAV_Success);
        Settle();
        EXPECT_EQ(Upgrades() - Before, Case.Reconnections);
        EXPECT_TRUE(Contains(HeldLobby(Kept), "\"MAP_l\": 4")) << HeldLobby(Kept);
        if (Case.bMember)
            EXPECT_FALSE(B.Client()->HasLobbyConnection(B.User));
    }
}

// The owner's other lobby, updated after the 8 MB state first cut the socket off, is restored between the cuts
// whichever of the two lobbies was made first: a lobby whose state cut a socket off goes behind the others.
TEST_F(LobbyOversizedState, ALobbyWhoseStateCutTheSocketOffGoesBehindTheOwnersOtherLobbies)
{
    for (const bool bHugeFirst : {true, false})
    {
        SCOPED_TRACE(bHugeFirst ? "oversized lobby made first" : "other lobby made first");
        const std::string Id = std::string("behind-huge-") + (bHugeFirst ? "1" : "2");
        const std::string Kept = std::string("behind-kept-") + (bHugeFirst ? "1" : "2");
        const FWideString WideId = TavTest::Wide(Id);
        Create(A, (bHugeFirst ? Id : Kept).c_str());
        Create(A, (bHugeFirst ? Kept : Id).c_str());
        const int32 Before = Upgrades();
        const size_t DoneBefore = GCompletions.size();
        StartText(A, Id, Huge, false);
        ASSERT_TRUE(Pump([&] { return Upgrades() - Before >= 1; }, 60.0)) << "the state never cut the socket off";
        StartUpdate(A, Kept.c_str(), "Map", 7, false);
        ASSERT_TRUE(Pump([&] { return !ResultsFor(Kept, DoneBefore).empty() || !A.Find(*WideId); }, 120.0));
        EXPECT_EQ(ResultsFor(Kept, DoneBefore), std::vector<int32>{TAV_Success});
        EXPECT_TRUE(A.Find(*WideId)) << "the other lobby waited for the oversized one's removal";
        ASSERT_TRUE(Pump([&] { return !A.Find(*WideId) && !ResultsFor(Id, DoneBefore).empty(); }, 120.0));
        EXPECT_EQ(ResultsFor(Id, DoneBefore), std::vector<int32>{TAV_Lobby_UpsertNotAllowed});
        Settle();
        EXPECT_TRUE(Contains(HeldLobby(Kept), "\"MAP_l\": 7")) << HeldLobby(Kept);
    }
}

// The owner's lobby the service lost, recreated with an 8 MB attribute: each recovery is cut off in turn, and the
// third ends the lobby.
TEST_F(LobbyOversizedState, ARecoveryTheServiceClosesTheSocketOnEndsTheLobbyAfterTheAllowance)
{
    Create(B, "lost-1");
    Control("POST", "/control/lobby-socket/forget", "{\"lobbyId\":\"lost-1\"}");
    const int32 Before = Upgrades();
    const size_t DoneBefore = GCompletions.size();
    StartText(B, "lost-1", Huge, false);
    // The lobby clock moves for the recovery that follows each rejoin.
    ASSERT_TRUE(Pump(
        [&]
        {
            GLobbyClock += 0.25;
            return !B.Find(u"lost-1") && GCompletions.size() == DoneBefore + 1;
        },
        120.0))
        << "reconnections so far: " << Upgrades() - Before;
    EXPECT_EQ(GCompletions[DoneBefore].Result, TAV_NotFound);
    EXPECT_EQ(SentFrames("recover", &B).size(), 0u) << "no recovery reached the service";
    EXPECT_EQ(GStatuses.back(), "lost-1 b self 2");
    EXPECT_EQ(Upgrades() - Before, 3);
    EXPECT_FALSE(B.Client()->HasLobbyConnection(B.User));
}
