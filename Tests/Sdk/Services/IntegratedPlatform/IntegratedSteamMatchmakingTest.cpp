// The Steam matchmaking service against the test runtime: join requests and the launch command line reaching the
// game's lobby join-accepted notification, the "connect" rich-presence key, and the invite checks and sends.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamMatchmaking.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Support/SteamRuntimeTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr uint64 GMatchSteamBase = 76561197960265728ull;
// Account number 3000 keeps the own user apart from the small numbers that the tests use for
// friends and invite targets.
constexpr uint64 GMatchOwnSteamId = GMatchSteamBase + 3000;

// Fixture for both directions of game invites. Incoming connect strings come from queued Steam
// join requests or the launch command line, wait until a product user is logged in, and show up as
// lobby joins in the captured log. Outgoing ones are seen as "connect" writes and invite calls in
// the runtime's log. Start links the account to the Steam user, and LogInProductUser is a separate
// step so that tests can look at the state in between.
class SteamMatchmakingService : public TavTest::FSteamRuntimeTest
{
protected:
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        ASSERT_TRUE(OpenRuntimeLoggedOn(GMatchOwnSteamId));
        Local = FVellAccountId::FromString(u"steam-matchmaking-local");
        ProductUser = FProductUserId::FromString(u"0002cccccccccccccccccccccccccccc");
    }
    void TearDown() override
    {
        // The test's reference is dropped first, so that it doesn't keep the service alive through
        // the provider's Shutdown.
        Matchmaking.Reset();
        if (Provider)
            Provider->Shutdown();
        Provider.Reset();
        FSteamRuntimeTest::TearDown();
    }
    // The default version 1.45 lies above the 1.43 needed for reading the launch command line. Set
    // that command line before calling this, as it is read during the start.
    void Start(uint32 Major = 1, uint32 Minor = 45)
    {
        Provider = StartSteamProvider(0, Major, Minor);
        ASSERT_TRUE(Provider);
        Matchmaking = StaticCastSharedPointer<FIntegratedSteamMatchmaking>(Provider->GetMatchmakingService());
        User = Provider->GetIdentityService()->FindLocalUser(SteamUser(GMatchOwnSteamId));
        ASSERT_TRUE(Matchmaking && User);
        User->SetVellAccountId(Local);
        User->SetVellLoginStatus(2);
        // The Steam user's own platform login arrives on this tick; the assertion below makes sure
        // that no test goes on without it.
        Platform->Tick();
        ASSERT_EQ(User->GetPlatformLoginStatus(), 2);
    }
    // The product user logs in to Connect: the Steam user becomes the current local user.
    void LogInProductUser()
    {
        // The id has to be on the user before the provider is told, because the call passes the
        // product user id and nothing else to find the user by.
        User->SetProductUserId(ProductUser);
        Provider->HandleConnectLoginStatusChanged(ProductUser, 0, 2);
    }
    static FIntegratedPlatformAccountId SteamUser(uint64 Number)
    {
        return FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), TavTest::Wide(std::to_string(Number)));
    }
    // A Steam account id of any number, unchecked.
    static FIntegratedPlatformAccountId RawSteamId(uint64 Number)
    {
        FIntegratedPlatformAccountId Id;
        Id.PlatformType = GetSteamPlatformType();
        Id.Value = Number;
        return Id;
    }
    // Queues a join request made of the friend's eight-byte id and a fixed-size text field. Longer
    // text is cut to leave the final zero byte in place. With bTerminated false, Text is ignored
    // and the field is filled to its end, so it has no terminator.
    void QueueJoinRequest(uint64 Friend, const std::string& Text, bool bTerminated = true)
    {
        uint8 Payload[8 + SteamAbi::JoinRequestedConnectBytes] = {};
        std::memcpy(Payload, &Friend, 8);
        if (bTerminated)
            std::memcpy(Payload + 8, Text.data(),
                        std::min<size_t>(Text.size(), SteamAbi::JoinRequestedConnectBytes - 1));
        else
            std::memset(Payload + 8, 'x', SteamAbi::JoinRequestedConnectBytes);
        Runtime.QueueCallback(SteamAbi::CallbackJoinRequested, Payload, int32(sizeof(Payload)));
    }
    // The provider is the test's own, not on the platform's tick list: it pumps Steam callbacks here.
    void Settle()
    {
        // Steam callbacks go first in each round, so that work they queue can run in the same
        // round's platform tick; the further rounds carry work that queues more work. The provider
        // may already be gone, and then just the platform ticks.
        for (int32 Tick = 0; Tick < 3; ++Tick)
        {
            if (Provider)
                Provider->Tick(0.0f);
            Platform->Tick();
        }
    }
    // Returns the values written to the "connect" key in order, for example "null" for a cleared
    // key and a quoted string for a set one.
    std::vector<std::string> ConnectWrites() const
    {
        std::vector<std::string> Out;
        const std::string Log = Runtime.Log();
        size_t Start = 0;
        for (size_t End = Log.find('\n'); End != std::string::npos; Start = End + 1, End = Log.find('\n', Start))
        {
            // The prefix, equals sign included, is 24 characters long, so what is left is the bare
            // value.
            if (Log.compare(Start, 24, "SetRichPresence connect=") == 0)
                Out.push_back(Log.substr(Start + 24, End - Start - 24));
        }
        return Out;
    }
    // The integrated-platform lines since the last call, and the lobby joins the Lobby client was handed: with no
    // game listening (the lobby's look-up needs the backend) each is turned down with its own line.
    struct FTaken
    {
        std::vector<std::string> Lines;
        int32 LobbyJoins = 0;
    };
    FTaken Take()
    {
        // Queued log lines have to be flushed first, or a join that was just turned down could be
        // missing from this count and turn up in the next.
        FLogRedirector::Get().FlushQueuedLines();
        FTaken Out;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            // Adds 1 for each matching line. Lines of other categories are dropped, and as the
            // device is emptied here, a second call starts from nothing.
            if (Line.Category == "LogTAVLobby")
                Out.LobbyJoins += Line.Text.find(u"Join accepted rejected. TAV_Lobby_AddNotifyJoinLobbyAccepted") !=
                                  std::u16string::npos;
            else if (Line.Category == "LogTAVIntegratedPlatform")
                Out.Lines.push_back(TavTest::Narrow(FWideString(Line.Text.c_str())));
        }
        return Out;
    }
    // Returns an empty optional if no answer came, which compares unequal to every code, so
    // callers needn't check for it. Code is captured by reference, and Settle has to deliver the
    // answer before this returns.
    std::optional<TAV_EResult> Invite(const FIntegratedPlatformAccountId& Target, const FWideString& ConnectString)
    {
        std::optional<TAV_EResult> Code;
        Matchmaking->SendSteamGameInvite(Target, ConnectString, [&Code](TAV_EResult R) { Code = R; });
        EXPECT_FALSE(Code) << "never inside the call";
        Settle();
        return Code;
    }

    FVellAccountId Local;
    FProductUserId ProductUser;
    TSharedPointer<FIntegratedSteam> Provider;
    TSharedPointer<FIntegratedSteamMatchmaking> Matchmaking;
    TSharedPointer<FLocalPlatformUser> User;
};
} // namespace

TEST_F(SteamMatchmakingService, JoinRequestsWaitForALocalUserAndOnlyTheNewestIsTaken)
{
    Start();
    // Start has logged lines of its own; they are dropped here so that the later checks see the
    // join requests alone.
    Lines();
    // Two requests before anyone is the current local user: the older one (unreadable) is replaced.
    QueueJoinRequest(GMatchSteamBase + 1, "-TAVInvite=02Lbad");
    // The invite key isn't at the beginning of this text, so the reader has to find it behind
    // other words.
    QueueJoinRequest(GMatchSteamBase + 2, "+connect -TAVInvite=01Lnew-lobby");
    Settle();
    EXPECT_EQ(Take().LobbyJoins, 0);
    EXPECT_TRUE(Matchmaking->HasPendingConnectStringForTesting());
    LogInProductUser();
    // The login takes the waiting string at once, but the join itself is handed on at a later
    // tick, as the next check shows.
    EXPECT_FALSE(Matchmaking->HasPendingConnectStringForTesting());
    EXPECT_EQ(Take().LobbyJoins, 0) << "on a later tick";
    Settle();
    const FTaken First = Take();
    EXPECT_EQ(First.LobbyJoins, 1);
    // The older request has version 02. Reading it would have logged this line, so its absence
    // shows that the newer request replaced it unread.
    EXPECT_FALSE(Has(First.Lines, "Invalid Version(2)"));

    // With a current user a request goes straight on; an unterminated or unreadable field is no join.
    QueueJoinRequest(GMatchSteamBase + 3, "-TAVInvite=01Lsecond");
    QueueJoinRequest(GMatchSteamBase + 3, "", false);
    QueueJoinRequest(GMatchSteamBase + 3, "-TAVInvite=01X");
    Settle();
    const FTaken Later = Take();
    EXPECT_EQ(Later.LobbyJoins, 1);
    EXPECT_TRUE(Has(Later.Lines, "GameDesc not set"));
    for (const std::string& Line : Later.Lines)
        EXPECT_EQ(Line.find("second"), std::string::npos) << "connect strings are not logged: " << Line;
}

TEST_F(SteamMatchmakingService, TheLaunchCommandLineIsReadFromVersion143)
{
    struct FCase
    {
        uint32 Major;
        uint32 Minor;
        bool bRead;
    };
    // 1.42 is just below the limit and 1.43 just on it. 2.0 guards the order of comparison: its
    // minor number is below 43, yet the higher major number decides.
    for (const FCase Case : {FCase{1, 42, false}, FCase{1, 43, true}, FCase{2, 0, true}})
    {
        SCOPED_TRACE(std::to_string(Case.Major) + "." + std::to_string(Case.Minor));
        Runtime.SetLaunchCommandLine("-windowed -TAVInvite=01Lfrom-launch");
        Lines();
        Start(Case.Major, Case.Minor);
        const std::vector<std::string> Logged = Lines();
        EXPECT_EQ(Has(Logged, "Specified steam version (1.42) is lower than SDK's minimum required version (1.43)"),
                  !Case.bRead);
        // Nobody is the current local user yet, so a command line that was read has to be waiting
        // at this point.
        EXPECT_EQ(Matchmaking->HasPendingConnectStringForTesting(), Case.bRead);
        for (const std::string& Line : Logged)
            EXPECT_EQ(Line.find("from-launch"), std::string::npos) << "the command line is not logged: " << Line;
        LogInProductUser();
        Settle();
        EXPECT_EQ(Take().LobbyJoins, Case.bRead ? 1 : 0);
        // Same order as TearDown, so that the next version starts with a fresh provider and
        // nothing left pending.
        Matchmaking.Reset();
        Provider->Shutdown();
        Provider.Reset();
    }
}

TEST_F(SteamMatchmakingService, ALaunchCommandLineWithoutOrWithSeveralKeysGivesAtMostOneJoin)
{
    struct FCase
    {
        const char* CommandLine;
        int32 Joins;
        const char* Line;
    };
    // Without a key there is nothing to join, two keys still give one join, and a key with no text
    // after it is a parse failure. A null Line means that no particular log line is expected.
    const FCase Cases[] = {
        {"-windowed -fullscreen", 0, "ProcessConnectString - GameDesc not set"},
        {"-TAVInvite=01Lfirst -TAVInvite=01Lsecond", 1, nullptr},
        {"-TAVInvite=", 0, "ParseConnectString: Bad Parse"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.CommandLine);
        Runtime.SetLaunchCommandLine(Case.CommandLine);
        Start();
        LogInProductUser();
        Settle();
        // No lines are dropped after Start in this test, so this also covers what was logged while
        // the command line was read.
        const FTaken Taken = Take();
        EXPECT_EQ(Taken.LobbyJoins, Case.Joins);
        if (Case.Line)
            EXPECT_TRUE(Has(Taken.Lines, Case.Line));
        Matchmaking.Reset();
        Provider->Shutdown();
        Provider.Reset();
    }
}

TEST_F(SteamMatchmakingService, ConnectFollowsTheJoinablePresenceGameThenFriendsRefresh)
{
    Start();
    LogInProductUser();
    Runtime.ClearLog();
    FNotificationRegistry& Registry = *Platform->GetSharedLookupObject();
    using FLobby = FPresenceFeatureTypes::FUpdateLobbyMessageType;
    using FSession = FPresenceFeatureTypes::FUpdateSessionMessageType;
    // The five messages about ProductUser give one write each: lobby-7 with value 1 sets the key
    // and with 2 clears it, session-3 does the same with 1 and 3, and lobby-8 with both values
    // unset writes null again although the key is already clear.
    Registry.Broadcast<FLobby>(FLobby{ProductUser, FWideString(u"lobby-7"), int32(1), true});
    Registry.Broadcast<FLobby>(FLobby{ProductUser, FWideString(u"lobby-7"), int32(2), true});
    Registry.Broadcast<FSession>(FSession{ProductUser, FWideString(u"session-3"), int32(1), true});
    Registry.Broadcast<FSession>(FSession{ProductUser, FWideString(u"session-3"), int32(3), true});
    Registry.Broadcast<FLobby>(FLobby{ProductUser, FWideString(u"lobby-8"), {}, {}});
    // Another product user's game changes nothing.
    Registry.Broadcast<FLobby>(
        FLobby{FProductUserId::FromString(u"0002dddddddddddddddddddddddddddd"), FWideString(u"other"), int32(1), true});
    // No tick has run since the broadcasts, so the writes happen inside them; the friends refresh
    // is what waits.
    EXPECT_EQ(ConnectWrites(), (std::vector<std::string>{"\"-TAVInvite=01Llobby-7\"", "null",
                                                         "\"-TAVInvite=01Ssession-3\"", "null", "null"}));
    EXPECT_EQ(Runtime.Log().find("GetFriendCount 4"), std::string::npos) << "the refresh comes a tick later";
    Settle();
    EXPECT_NE(Runtime.Log().find("GetFriendCount 4"), std::string::npos);

    Runtime.ClearLog();
    Provider->PreShutdown();
    EXPECT_EQ(ConnectWrites(), (std::vector<std::string>{"null"}));
    EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackJoinRequested), 0);
}

TEST_F(SteamMatchmakingService, InvitesAreCheckedInOrderAndSentOnTheNextTick)
{
    Start();
    LogInProductUser();
    EXPECT_TRUE(Matchmaking->IsInviteTypeSupported(EIntegratedGameType::Lobby));
    EXPECT_TRUE(Matchmaking->IsInviteTypeSupported(EIntegratedGameType::Session));
    EXPECT_FALSE(Matchmaking->IsInviteTypeSupported(EIntegratedGameType::CustomInvite));

    // SendInvite without a game to point at, for an unsupported type, and for a local user not on Steam.
    const FIntegratedPlatformAccountId Friend = SteamUser(GMatchSteamBase + 7);
    struct FSendCase
    {
        FProductUserId Local;
        EIntegratedGameType Type;
        TAV_EResult Code;
    };
    // No lobby or session has been announced here, so each type answers with its own code. The
    // last row names an unknown local user for a lobby and gets TAV_InvalidUser, which puts the
    // user check ahead of the search for a game.
    const FSendCase SendCases[] = {
        {ProductUser, EIntegratedGameType::Lobby, TAV_Lobby_InvalidSession},
        {ProductUser, EIntegratedGameType::Session, TAV_Sessions_InvalidSession},
        {ProductUser, EIntegratedGameType::CustomInvite, TAV_UnexpectedError},
        {FProductUserId::FromString(u"0002eeeeeeeeeeeeeeeeeeeeeeeeeeee"), EIntegratedGameType::Lobby, TAV_InvalidUser},
    };
    Lines();
    for (const FSendCase& Case : SendCases)
    {
        std::optional<TAV_EResult> Code;
        Matchmaking->SendInvite(Case.Local, Friend, Case.Type, [&Code](TAV_EResult R) { Code = R; });
        EXPECT_FALSE(Code);
        Settle();
        EXPECT_EQ(Code, Case.Code) << int32(Case.Type);
    }
    const std::vector<std::string> Logged = Lines();
    EXPECT_TRUE(Has(Logged, "Unable to generate locate associated game. ErrorCode : TAV_UnexpectedError"));
    EXPECT_TRUE(Has(Logged, "is not logged-in to Steam"));

    // The target and connect-string checks, each with its line.
    const uint64 Individual = GMatchSteamBase + 9;
    struct FCase
    {
        FIntegratedPlatformAccountId Target;
        const char16_t* Connect;
        const char* Line;
    };
    FIntegratedPlatformAccountId Psn = RawSteamId(Individual);
    Psn.PlatformType = FInternedName::FromWideCString(u"PSN");
    // Each row breaks one rule and is fine otherwise. The id rows change single parts: the account
    // number fills bits 0 to 31, the instance 32 to 51, the type 52 to 55 and the universe 56 to
    // 63. Masking out the instance turns 0x0110000100000009 into 0x0110000000000009, which is no
    // longer a valid individual.
    const FCase Cases[] = {
        {FIntegratedPlatformAccountId(), u"-TAVInvite=01Lx", "Invalid AccountId, cannot be empty."},
        {Psn, u"-TAVInvite=01Lx", "Invalid AccountId, must be a steam account."},
        {SteamUser(Individual), u"", "Invalid ConnectString, cannot be empty."},
        // Individual with instance 0, clan with instance 1, universe 0, account type 11.
        {RawSteamId(Individual & ~(uint64(0xFFFFF) << 32)), u"-TAVInvite=01Lx",
         "Invalid AccountId, cannot parse SteamId."},
        {RawSteamId((uint64(1) << 56) | (uint64(7) << 52) | (uint64(1) << 32) | 5), u"-TAVInvite=01Lx",
         "Invalid AccountId, cannot parse SteamId."},
        {RawSteamId(Individual & ~(uint64(0xFF) << 56)), u"-TAVInvite=01Lx",
         "Invalid AccountId, cannot parse SteamId."},
        {RawSteamId((uint64(1) << 56) | (uint64(11) << 52) | 5), u"-TAVInvite=01Lx",
         "Invalid AccountId, cannot parse SteamId."},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Invite(Case.Target, Case.Connect), TAV_InvalidParameters) << Case.Line;
        EXPECT_TRUE(Has(Lines(), std::string("SendSteamGameInvite: ") + Case.Line)) << Case.Line;
    }
    // The runtime's log hasn't been cleared in this test, so this covers the SendInvite rows as
    // well as the rejected targets.
    EXPECT_EQ(Runtime.Log().find("InviteUserToGame"), std::string::npos);

    // Sent on the next tick; Steam's refusal; and offline, which comes before every other check.
    EXPECT_EQ(Invite(SteamUser(Individual), u"-TAVInvite=01Llobby-7"), TAV_Success);
    EXPECT_NE(Runtime.Log().find("InviteUserToGame " + std::to_string(Individual) + " -TAVInvite=01Llobby-7"),
              std::string::npos);
    // Steam's refusal is answered with the same code as a failed check; the difference is that the
    // call did reach Steam.
    Runtime.SetInviteResult(0);
    EXPECT_EQ(Invite(SteamUser(Individual), u"-TAVInvite=01Llobby-7"), TAV_InvalidParameters);
    // Persona 0 takes the own user offline. The empty target and text below would give
    // TAV_InvalidParameters on their own, so TAV_InvalidState shows which check comes first.
    Runtime.SetFriend(GMatchOwnSteamId, 0, 0, "Me");
    EXPECT_EQ(Invite(FIntegratedPlatformAccountId(), u""), TAV_InvalidState);
    EXPECT_TRUE(Has(Lines(), "Not sending invite because Friends And Chat is offline."));
}

TEST_F(SteamMatchmakingService, AnInviteWhoseServiceIsGoneIsAnsweredCanceled)
{
    Start();
    std::optional<TAV_EResult> Code;
    // No tick runs between this call and the shutdown, so the invite is still queued when its
    // service goes away.
    Matchmaking->SendSteamGameInvite(SteamUser(GMatchSteamBase + 9), u"-TAVInvite=01Llobby-7",
                                     [&Code](TAV_EResult R) { Code = R; });
    Matchmaking.Reset();
    Provider->Shutdown();
    Provider.Reset();
    // The provider is null by now, so this ticks the platform alone, which still has to answer the
    // queued invite.
    Settle();
    EXPECT_EQ(Code, TAV_Canceled);
    EXPECT_EQ(Runtime.Log().find("InviteUserToGame"), std::string::npos);
}
