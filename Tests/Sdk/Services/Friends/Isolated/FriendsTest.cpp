/// \file The Friends interface through its exported functions, with two players logged in on the local test
/// backend: live updates over both push connections, queries and their notifications, the block list, friend
/// invites through a test overlay handler, bad options and bad push payloads, logout and login again.
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Friends/FriendsStateUpdate.h"
#include "Sdk/Services/Friends/SocialOverlayRequests.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "Support/Overlay/UIClientFixture.h"
#include "Support/Overlay/UIUsageCount.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_achievements.h"
#include "tav_friends.h"
#include "tav_stats.h"
#include "tav_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

// The defaulted comparison compares the account handles themselves. The expectations can write
// Id(u"f1").Handle because the same id text yields the same handle the client delivers.
struct FUpdate
{
    TAV_VellAccountId Target;
    TAV_EFriendRelation Previous;
    TAV_EFriendRelation Current;
    bool operator==(const FUpdate&) const = default;
};

// One block notification: bBlocked is 1 when the target was put on the block list and 0 when it
// was taken off.
struct FBlockUpdate
{
    TAV_VellAccountId Target;
    int32_t bBlocked;
    bool operator==(const FBlockUpdate&) const = default;
};

// What one player's listeners and callbacks heard.
struct FHeard
{
    // In order of arrival. Tests index into it and wait for exact sizes, so a test must account
    // for every earlier notification before it checks a later one.
    std::vector<FUpdate> Updates;
    std::vector<FBlockUpdate> Blocks;
    std::vector<TAV_EResult> Codes;
};

// Fixture for the friends tests. Both players get one friends listener and one block listener
// before the test body runs, and those write into HeardOne and HeardTwo. The helpers fall into two
// groups: Graph and Push change things on the backend's side, while Query, Status, Count, At and
// BlockedCount go through the client's exported functions.
class FriendsTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        // The service path and the extra config are set before the base SetUp, which brings the
        // players up with them. Set afterwards, they would come too late for the platforms made
        // there.
        Services["Friend"] = "/friend";
        // 503 answers are retried at once.
        ExtraConfig = "[BaseService]\nHttpRetryResponseCodes=503\nHttpRetryBackoffMaxSeconds=0.05\n";
        FTwoPlayerTest::SetUp();
        // The category is raised so that CountLines can also see lines below the normal level. The
        // category object is global, so TearDown has to put the level back for the tests that
        // follow.
        LogTAVFriends.SetVerbosity(EVerbosity::Verbose);
        for (FPlayer* Player : {&One, &Two})
        {
            // The address of this fixture member travels as Clientdata through the C interface.
            // The callbacks are captureless lambdas, so this pointer is their only way back to the
            // fixture.
            FHeard& Heard = HeardBy(*Player);
            // The single field is the interface version of the options struct. Zero is the id for
            // a failed registration, hence the ASSERT_NE against 0.
            const TAV_Friends_AddNotifyFriendsUpdateOptions Options{1};
            ASSERT_NE(TAV_Friends_AddNotifyFriendsUpdate(
                          Friends(*Player), &Options, &Heard,
                          [](const TAV_Friends_OnFriendsUpdateInfo* Info)
                          {
                              static_cast<FHeard*>(Info->ClientData)
                                  ->Updates.push_back({Info->TargetUserId, Info->PreviousStatus, Info->CurrentStatus});
                          }),
                      0u);
            const TAV_Friends_AddNotifyBlockedUsersUpdateOptions BlockOptions{1};
            ASSERT_NE(
                TAV_Friends_AddNotifyBlockedUsersUpdate(
                    Friends(*Player), &BlockOptions, &Heard,
                    [](const TAV_Friends_OnBlockedUsersUpdateInfo* Info) {
                        static_cast<FHeard*>(Info->ClientData)->Blocks.push_back({Info->TargetUserId, Info->bBlocked});
                    }),
                0u);
        }
        // Throws away what login and the registrations logged, so that CountLines starts from the
        // test's own lines.
        TakeCategoryTexts("LogTAVFriends");
    }
    // Undoes what tests may have left behind, in an order that matters: the overlay hosts are
    // detached while the platforms still exist, and only then does the base class tear the
    // platforms down.
    void TearDown() override
    {
        for (FPlayer* Player : {&One, &Two})
        {
            // OverlayCompletionAfterShutdownDoesNothing resets player one's platform itself, so
            // the pointer can be null here and must not be dereferenced unchecked.
            if (Player->Platform)
                SetSocialOverlayHostForTesting(*Player->Platform, nullptr);
        }
        LogTAVFriends.SetVerbosity(EVerbosity::Log);
        FTwoPlayerTest::TearDown();
    }

    static TAV_HFriends Friends(const FPlayer& Player) { return Player.Handle<TAV_HFriends, FFriendClient>(); }
    // Decides by address and not by id, so it needs the fixture's own One or Two. A copy of One
    // would be given HeardTwo.
    FHeard& HeardBy(const FPlayer& Player) { return &Player == &One ? HeardOne : HeardTwo; }

    // A graph change on the backend; silent ones push nothing.
    void Graph(const std::string& Action, const std::string& A, const std::string& B, bool bSilent = false,
               const std::string& Extra = "")
    {
        // The text is joined without any escaping, so ids must not hold quotes or backslashes.
        // Extra is pasted in before the closing brace and must bring its own leading comma, as in
        // ,"nickname":"Buddy". For an invite, A is the sender and B the receiver.
        Control("/control/friends", "{\"action\":\"" + Action + "\",\"a\":\"" + A + "\",\"b\":\"" + B +
                                        "\",\"silent\":" + (bSilent ? "true" : "false") + Extra + "}");
    }
    // A raw push envelope of the type for the player, with the payload text as the envelope's payload value.
    void Push(const FPlayer& Player, const std::string& Type, const std::string& PayloadJson)
    {
        // PayloadJson is pasted in as raw JSON and not as a string. That lets a test send an
        // array, null or a bare string where the client expects an object.
        const std::string Envelope = "{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"friends.v1." + Type +
                                     "\",\"timestamp\":1,\"payload\":" + PayloadJson + "}";
        // The finished envelope goes into the request as a string member, so the JSON writer
        // escapes it and the backend hands on the text exactly as built here, odd payloads
        // included. The backend's friend graph is not touched, so a later query knows nothing of a
        // relation that was only pushed.
        FJsonVariant Wrapped = FJsonVariant::MakeObject();
        Wrapped.SetMember(u"accountId", Wide(Player.IdText()));
        Wrapped.SetMember(u"raw", Wide(Envelope));
        TavTest::FTestBackend::Get().Control("POST", "/control/push/send", Narrow(Wrapped.ToJsonText()));
    }
    // Runs the query and returns every code its callback heard (the final one last).
    std::vector<TAV_EResult> Query(const FPlayer& Player)
    {
        // A vector and not one code, because a retried query calls back more than once on the same
        // ClientData.
        std::vector<TAV_EResult> Codes;
        const TAV_Friends_QueryFriendsOptions Options{1, Player.Account.Handle};
        TAV_Friends_QueryFriends(
            Friends(Player), &Options, &Codes,
            [](const TAV_Friends_QueryFriendsCallbackInfo* Info)
            { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        // TAV_OperationWillRetry is an interim answer, so the wait goes on past it. For a query
        // that is retried once the vector ends as {TAV_OperationWillRetry, TAV_Success}.
        EXPECT_TRUE(TickUntil([&] { return !Codes.empty() && Codes.back() != TAV_OperationWillRetry; }));
        return Codes;
    }
    // Answers from what the client already holds and asks the backend nothing: a friend added
    // silently to the graph still reads TAV_FR_None until a query or a push brings it.
    static TAV_EFriendRelation Status(const FPlayer& Player, FVellAccountId Target)
    {
        const TAV_Friends_GetStatusOptions Options{1, Player.Account.Handle, Target.Handle};
        return TAV_Friends_GetStatus(Friends(Player), &Options);
    }
    // Counts friends and pending invites of both directions together, but not blocked users. Two
    // friends, one outgoing and one incoming invite give 4.
    static int32_t Count(const FPlayer& Player)
    {
        const TAV_Friends_GetFriendsCountOptions Options{1, Player.Account.Handle};
        return TAV_Friends_GetFriendsCount(Friends(Player), &Options);
    }
    // An index outside the list, or a local user the client doesn't know, gives a null handle.
    static TAV_VellAccountId At(const FPlayer& Player, int32_t Index)
    {
        const TAV_Friends_GetFriendAtIndexOptions Options{1, Player.Account.Handle, Index};
        return TAV_Friends_GetFriendAtIndex(Friends(Player), &Options);
    }
    static int32_t BlockedCount(const FPlayer& Player)
    {
        const TAV_Friends_GetBlockedUsersCountOptions Options{1, Player.Account.Handle};
        return TAV_Friends_GetBlockedUsersCount(Friends(Player), &Options);
    }
    // Makes an id from plain text without any login, which is how tests name graph entries such as
    // "f1" and users who are not logged in anywhere.
    static FVellAccountId Id(const char16_t* Text) { return FVellAccountId::FromString(Text); }
    // Reads how often the export named by Api ended with the given outcome. Tests compare running
    // totals, so each expected number includes the calls made earlier in the same test.
    static uint32 Usage(const FPlayer& Player, const char16_t* Api, EUsageOutcome Outcome)
    {
        return UsageCount(Player, u"FriendsClient", Api, int32(Outcome));
    }
    // How many "LogTAVFriends" lines so far contain Part.
    int CountLines(const std::u16string& Part)
    {
        // Taking the texts empties the capture, so the new lines are kept in Logged. Without that,
        // a second count, or a count polled from TickUntil, would miss lines that an earlier call
        // had already taken.
        for (std::u16string& Line : TakeCategoryTexts("LogTAVFriends"))
            Logged.push_back(std::move(Line));
        int Found = 0;
        // Adds one for each matching line, however often the line holds Part. An empty Part is
        // found in every line, which turns the call into a count of all lines so far.
        for (const std::u16string& Line : Logged)
            Found += Line.find(Part) != std::u16string::npos;
        return Found;
    }

    FHeard HeardOne;
    FHeard HeardTwo;
    std::vector<std::u16string> Logged;
};

// Covers the live path alone: no query is made, so every relation here can only have come in over
// the push connections.
TEST_F(FriendsTest, TwoPlayersMeetThroughTheirPushConnectionsBeforeAnyQuery)
{
    Graph("invite", One.IdText(), Two.IdText());
    // The two players have separate push connections and nothing orders one against the other, so
    // the wait covers both before either is checked.
    ASSERT_TRUE(TickUntil([&] { return !HeardOne.Updates.empty() && !HeardTwo.Updates.empty(); }));
    // One change is seen from two sides: the sender hears of an outgoing invite to Two, the
    // receiver of an incoming invite from One.
    EXPECT_EQ(HeardOne.Updates, (std::vector<FUpdate>{{Two.Account.Handle, TAV_FR_None, TAV_FR_OutgoingInvite}}));
    EXPECT_EQ(HeardTwo.Updates, (std::vector<FUpdate>{{One.Account.Handle, TAV_FR_None, TAV_FR_IncomingInvite}}));
    EXPECT_EQ(Status(Two, One.Account), TAV_FR_IncomingInvite);

    Graph("accept", One.IdText(), Two.IdText());
    // Exact sizes, so an extra notification on either side would make the wait fail and not slip
    // by unnoticed.
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 2 && HeardTwo.Updates.size() == 2; }));
    EXPECT_EQ(HeardOne.Updates[1], (FUpdate{Two.Account.Handle, TAV_FR_OutgoingInvite, TAV_FR_Friends}));
    EXPECT_EQ(HeardTwo.Updates[1], (FUpdate{One.Account.Handle, TAV_FR_IncomingInvite, TAV_FR_Friends}));
    EXPECT_EQ(Count(One), 1);
    EXPECT_EQ(At(One, 0), Two.Account.Handle);

    // Blocking a friend ends the friendship on both sides and reaches the blocker's block list.
    Graph("block", One.IdText(), Two.IdText());
    // The blocker is watched through the block list and the blocked player through the relation,
    // since each side hears of the block in its own way.
    ASSERT_TRUE(TickUntil([&] { return !HeardOne.Blocks.empty() && HeardTwo.Updates.size() == 3; }));
    EXPECT_EQ(HeardOne.Blocks, (std::vector<FBlockUpdate>{{Two.Account.Handle, 1}}));
    EXPECT_EQ(HeardTwo.Updates[2], (FUpdate{One.Account.Handle, TAV_FR_Friends, TAV_FR_None}));
    EXPECT_EQ(BlockedCount(One), 1);
    const TAV_Friends_GetBlockedUserAtIndexOptions AtOptions{1, One.Account.Handle, 0};
    EXPECT_EQ(TAV_Friends_GetBlockedUserAtIndex(Friends(One), &AtOptions), Two.Account.Handle);
    EXPECT_EQ(Status(One, Two.Account), TAV_FR_None);
    // The blocked player loses the friend but is told nothing about a block.
    EXPECT_TRUE(HeardTwo.Blocks.empty());
}

// Compares two queries of the same user. The first one fills the state without a word to the
// listeners; the second one is a merge that reports the differences and must leave the surviving
// entries in their order.
TEST_F(FriendsTest, FirstQueryIsSilentLaterQueriesNotifyEachChangeAndKeepTheOrder)
{
    const std::string Me = One.IdText();
    // All graph changes here are silent, so no push can reach the client and only Query can bring
    // them in.
    Graph("friend", Me, "f1", true);
    Graph("friend", Me, "f2", true);
    Graph("invite", Me, "o1", true);
    Graph("invite", "i1", Me, true);
    Graph("block", Me, "b1", true);
    // The friend is in the graph already, but nothing has been fetched yet.
    EXPECT_EQ(Status(One, Id(u"f1")), TAV_FR_None);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    EXPECT_TRUE(HeardOne.Updates.empty());
    EXPECT_EQ(Count(One), 4);
    // The first summary is laid out as friends, then outgoing invites, then incoming ones, each
    // group in the order it was added. The blocked user b1 is in none of the four places.
    const TAV_VellAccountId Order[] = {Id(u"f1").Handle, Id(u"f2").Handle, Id(u"o1").Handle, Id(u"i1").Handle};
    for (int32_t Index = 0; Index < 4; ++Index)
        EXPECT_EQ(At(One, Index), Order[Index]) << Index;
    EXPECT_EQ(Status(One, Id(u"o1")), TAV_FR_OutgoingInvite);
    EXPECT_EQ(Status(One, Id(u"i1")), TAV_FR_IncomingInvite);
    EXPECT_EQ(BlockedCount(One), 1);
    EXPECT_EQ(Usage(One, u"TAV_Friends_QueryFriends", EUsageOutcome::Success), 1u);

    // f1 goes, f3 comes, f2 gets a nickname: two notifications, the gap in the order closes.
    Graph("unfriend", Me, "f1", true);
    Graph("friend", Me, "f3", true);
    Graph("rename", Me, "f2", true, ",\"nickname\":\"Buddy\"");
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    // Additions are reported before removals, although f1 was removed from the graph before f3 was
    // added. The nickname change for f2 is applied but has no notification, because the relation
    // stays the same.
    const std::vector<FUpdate> Expected{{Id(u"f3").Handle, TAV_FR_None, TAV_FR_Friends},
                                        {Id(u"f1").Handle, TAV_FR_Friends, TAV_FR_None}};
    EXPECT_EQ(HeardOne.Updates, Expected);
    // From f1, f2, o1, i1 the first entry drops out, the other three move up one place without
    // changing their order, and f3 goes to the end.
    const TAV_VellAccountId After[] = {Id(u"f2").Handle, Id(u"o1").Handle, Id(u"i1").Handle, Id(u"f3").Handle};
    ASSERT_EQ(Count(One), 4);
    for (int32_t Index = 0; Index < 4; ++Index)
        EXPECT_EQ(At(One, Index), After[Index]) << Index;
    // FindNickname gives a pointer that is null when no nickname is stored, so it has to be
    // checked before it is read.
    const FWideString* Nickname = One.Component<FFriendClient>()->FindNickname(One.Account, Id(u"f2"));
    ASSERT_NE(Nickname, nullptr);
    EXPECT_EQ(*Nickname, FWideString(u"Buddy"));
    EXPECT_EQ(Status(One, Id(u"f2")), TAV_FR_Friends);
    // The block list was replaced silently.
    EXPECT_TRUE(HeardOne.Blocks.empty());
}

// The game's listener sends invites while a query notifies it, and the overlay completes them at once: the
// relations grow under the merge, which still applies the nickname and the rest of the summary.
TEST_F(FriendsTest, ListenerMayChangeRelationsWhileAQueryNotifiesIt)
{
    // The overlay counts as present only with a host that has the platform request feature on.
    // Without either one, SendInvite would end with TAV_NotConfigured and no relation would be
    // added.
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    Host->GetFeatures().ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    // Done is called inside the request, so the new relation is stored, and its notification sent,
    // before TAV_Friends_SendInvite returns to the listener.
    One.Platform->GetSharedLookupObject()->AddHandler<FPlatformRequest>(
        [](FVellAccountId, FVellAccountId, int32, const FPlatformRequestCompletion& Done) { Done(TAV_Success); });
    // The first query notifies nobody. It is spent here so that the second one calls the listener
    // in the middle of its merge.
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});

    // All the listener needs, passed as ClientData since the callback can't capture. bDone limits
    // the invites to the first friend that is reported.
    struct FInviter
    {
        TAV_HFriends Friends;
        TAV_VellAccountId Local;
        bool bDone = false;
    } Inviter{Friends(One), One.Account.Handle};
    const TAV_Friends_AddNotifyFriendsUpdateOptions Options{1};
    TAV_Friends_AddNotifyFriendsUpdate(
        Friends(One), &Options, &Inviter,
        [](const TAV_Friends_OnFriendsUpdateInfo* Info)
        {
            auto* Self = static_cast<FInviter*>(Info->ClientData);
            // Each invite sent below notifies this same listener again, one level deeper, with
            // TAV_FR_OutgoingInvite. The status check ends those nested calls, and bDone ends the
            // call for the second friend.
            if (Self->bDone || Info->CurrentStatus != TAV_FR_Friends)
                return;
            // Set before the loop, so that calls made from within it already see it.
            Self->bDone = true;
            // Enough new entries to make the relation storage grow while the query is still
            // walking through its changes. A reference kept across the notification would no
            // longer be valid.
            for (int32 Number = 0; Number < 64; ++Number)
            {
                const FVellAccountId Target = FVellAccountId::FromString(FWideString::Sprintf(u"t%d", Number));
                const TAV_Friends_SendInviteOptions Send{1, Self->Local, Target.Handle};
                TAV_Friends_SendInvite(Self->Friends, &Send, nullptr, [](const TAV_Friends_SendInviteCallbackInfo*) {});
            }
        });
    Graph("friend", One.IdText(), "g1", true);
    // Gives the merge something left to do for g1 beyond the relation itself.
    Graph("rename", One.IdText(), "g1", true, ",\"nickname\":\"Gee\"");
    Graph("friend", One.IdText(), "g2", true);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    EXPECT_TRUE(Inviter.bDone);
    // The friends g1 and g2 from the summary, and t0 to t63 from the listener.
    EXPECT_EQ(Count(One), 2 + 64);
    ASSERT_NE(One.Component<FFriendClient>()->FindNickname(One.Account, Id(u"g1")), nullptr);
    EXPECT_EQ(*One.Component<FFriendClient>()->FindNickname(One.Account, Id(u"g1")), FWideString(u"Gee"));
    // g2 shows that the merge went on after the listener had run, and t63 that the last of the
    // nested invites was kept.
    EXPECT_EQ(Status(One, Id(u"g2")), TAV_FR_Friends);
    EXPECT_EQ(Status(One, Id(u"t63")), TAV_FR_OutgoingInvite);
}

// Two ways for the service to fail: a 503, which SetUp's config lists as worth a retry, and a 400,
// which isn't and so ends the query.
TEST_F(FriendsTest, RetriedQueryCallsBackTwiceAndFailedQueryKeepsTheState)
{
    Graph("friend", One.IdText(), "f1", true);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    // One prepared 503 for the next summary request. With a retry delay of 0 the second attempt
    // follows at once and meets the real service.
    Backend().Inject("friend-summary", 1, 503, "\"\"", ",\"retry_after\":0");
    EXPECT_EQ(Query(One), (std::vector<TAV_EResult>{TAV_OperationWillRetry, TAV_Success}));
    // The interim callback is counted under its own outcome, apart from the success that follows
    // it.
    EXPECT_EQ(Usage(One, u"TAV_Friends_QueryFriends", EUsageOutcome::WillRetry), 1u);

    // The graph and the client now disagree on purpose: if the failed query applied anything, f1
    // would be gone below.
    Graph("unfriend", One.IdText(), "f1", true);
    Backend().Inject("friend-summary", 1, 400,
                     "\"{\\\"errorCode\\\":\\\"errors.com.vaverazid.friends.friendship_not_found\\\"}\"");
    const std::vector<TAV_EResult> Failed = Query(One);
    // A single callback: a 400 isn't announced as a retry.
    ASSERT_EQ(Failed.size(), 1u);
    EXPECT_NE(Failed[0], TAV_Success);
    // The client keeps the relation it knew before the failure, and the listeners hear nothing.
    EXPECT_EQ(Status(One, Id(u"f1")), TAV_FR_Friends);
    EXPECT_TRUE(HeardOne.Updates.empty());

    // The service serves only the bearer's own account.
    EXPECT_EQ(Backend().Control("GET", "/friend/v1/" + Two.IdText(), "").find("friends\""), std::string::npos);
}

// Walks the refusals of the exported functions one after another: wrong versions, unknown local
// users, indexes outside the lists, and listener ids that aren't bound. The usage counts and the
// log lines add up over the test, so adding a call in the middle changes the numbers expected
// further down.
TEST_F(FriendsTest, OptionsAndIdsThatAreWrongChangeNothing)
{
    // Wrong versions: the Error line under the export's name, invalid usage for the asynchronous call.
    std::vector<TAV_EResult> Codes;
    const TAV_Friends_QueryFriendsOptions BadQuery{2, One.Account.Handle};
    TAV_Friends_QueryFriends(Friends(One), &BadQuery, &Codes,
                             [](const TAV_Friends_QueryFriendsCallbackInfo* Info) {
                                 static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode);
                             });
    // Checked without a tick in between, so the callback must have run before
    // TAV_Friends_QueryFriends returned.
    EXPECT_EQ(Codes, std::vector<TAV_EResult>{TAV_IncompatibleVersion}) << "answered inside the call";
    EXPECT_EQ(CountLines(u"Incompatible TAV_Friends_QueryFriends version specified (2), expected range (1 to 1)"), 1);
    EXPECT_EQ(Usage(One, u"TAV_Friends_QueryFriends", EUsageOutcome::InvalidUsage), 1u);

    // Version 0 lies below the range as version 2 lies above it. A function with no callback can
    // only show the refusal by its neutral answer, 0 here, and by the log line.
    const TAV_Friends_GetFriendsCountOptions BadCount{0, One.Account.Handle};
    EXPECT_EQ(TAV_Friends_GetFriendsCount(Friends(One), &BadCount), 0);
    const TAV_Friends_AddNotifyFriendsUpdateOptions BadNotify{3};
    EXPECT_EQ(TAV_Friends_AddNotifyFriendsUpdate(Friends(One), &BadNotify, nullptr,
                                                 [](const TAV_Friends_OnFriendsUpdateInfo*) {}),
              0u);
    EXPECT_EQ(CountLines(u"Incompatible TAV_Friends_GetFriendsCount version specified (0)"), 1);

    // Unknown local users: the query's Auth code, the getters' answers.
    const FVellAccountId Stranger = Id(u"stranger");
    // Emptied so that the comparison below sees only the stranger's answer.
    Codes.clear();
    const TAV_Friends_QueryFriendsOptions StrangerQuery{1, Stranger.Handle};
    TAV_Friends_QueryFriends(Friends(One), &StrangerQuery, &Codes,
                             [](const TAV_Friends_QueryFriendsCallbackInfo* Info) {
                                 static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode);
                             });
    EXPECT_EQ(Codes, std::vector<TAV_EResult>{TAV_InvalidUser}) << "answered inside the call";
    // The total of two is the version refusal from above plus this one. An unknown user counts as
    // invalid usage, not as a failure.
    EXPECT_EQ(Usage(One, u"TAV_Friends_QueryFriends", EUsageOutcome::InvalidUsage), 2u);

    const TAV_Friends_GetBlockedUsersCountOptions StrangerBlocks{1, Stranger.Handle};
    EXPECT_EQ(TAV_Friends_GetBlockedUsersCount(Friends(One), &StrangerBlocks), 0);
    EXPECT_EQ(CountLines(u"Invalid parameter TAV_Friends_GetBlockedUsersCountOptions.LocalUserId reason: is not a "
                         u"valid account ID, Result: TAV_InvalidUser"),
              1);
    EXPECT_EQ(Usage(One, u"TAV_Friends_GetBlockedUsersCount", EUsageOutcome::InvalidUsage), 1u);

    // The logged-in user's record exists from login: an empty block list without a warning.
    EXPECT_EQ(BlockedCount(One), 0);
    EXPECT_EQ(CountLines(u"Cannot get blocked users count"), 0);

    // Indexes outside the list, and unknown pairs.
    Graph("friend", One.IdText(), "f1", true);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    // With one friend in the list the only valid index is 0. The three values are one below the
    // range, the first one past its end, and one far beyond it.
    const int32_t Indexes[] = {-1, 1, 1 << 30};
    // An empty text matches each line, so this is the number of all lines logged so far. The same
    // count after the loop shows whether a bad index wrote anything.
    const int Before = CountLines(u"");
    for (int32_t Index : Indexes)
        EXPECT_EQ(At(One, Index), nullptr) << Index;
    EXPECT_EQ(CountLines(u""), Before) << "no log line for a bad friend index";
    const TAV_Friends_GetFriendAtIndexOptions StrangerAt{1, Stranger.Handle, 0};
    EXPECT_EQ(TAV_Friends_GetFriendAtIndex(Friends(One), &StrangerAt), nullptr);
    EXPECT_EQ(Status(One, Stranger), TAV_FR_None);
    // The block list is empty, so even index 0 is outside it. Unlike the friend getter, this one
    // does write a line about the bad index.
    const TAV_Friends_GetBlockedUserAtIndexOptions BlockedAt{1, One.Account.Handle, 0};
    EXPECT_EQ(TAV_Friends_GetBlockedUserAtIndex(Friends(One), &BlockedAt), nullptr);
    EXPECT_EQ(CountLines(u"Cannot get blocked user at index. Index is invalid."), 1);

    // Listener removal: once, twice, and id 0.
    const TAV_Friends_AddNotifyFriendsUpdateOptions NotifyOptions{1};
    // The three removals below take different paths: the first finds the listener, the second has
    // a valid id that is no longer bound, and 0 is not a usable id at all. Each path has its own
    // log line, and each line is expected once.
    const TAV_NotificationId Listener = TAV_Friends_AddNotifyFriendsUpdate(
        Friends(One), &NotifyOptions, nullptr, [](const TAV_Friends_OnFriendsUpdateInfo*) {});
    TAV_Friends_RemoveNotifyFriendsUpdate(Friends(One), Listener);
    TAV_Friends_RemoveNotifyFriendsUpdate(Friends(One), Listener);
    TAV_Friends_RemoveNotifyFriendsUpdate(Friends(One), 0);
    EXPECT_EQ(CountLines(u"Successfully closed a listener."), 1);
    // The line names the id, so it can be matched to this very listener.
    EXPECT_EQ(CountLines(u"Attempted to close a listener for friends updates that was not bound. NotificationId=[" +
                         std::u16string(*Wide(std::to_string(Listener))) + u"]"),
              1);
    EXPECT_EQ(CountLines(u"Attempted to remove a handler with an invalid notification id."), 1);
}

// Sends messages with payloads the client can't decode, and then a few it can. The log must name
// the kind of message without showing its content, and the friend state must stay as it was.
TEST_F(FriendsTest, PushPayloadsThatDoNotDecodeAreLoggedRedactedAndChangeNothing)
{
    // Type is the message type without its common prefix, which Push adds. Payload is raw JSON,
    // and Line is the name the log uses for that kind of message.
    struct FCase
    {
        const char* Type;
        const char* Payload;
        const char16_t* Line;
    };
    // Each payload breaks one thing: no created time, no favorite flag, a string in place of an
    // object, a number as the account id, an unknown direction, an invite with no created time, an
    // invite removal with no direction, an array, and null.
    const FCase Cases[] = {
        {"FRIEND_ENTRY_ADDED", "{\"accountId\":\"x1\",\"favorite\":false}", u"FriendAdded"},
        {"FRIEND_ENTRY_ADDED", "{\"accountId\":\"x1\",\"created\":\"2026-01-02T03:04:05Z\"}", u"FriendAdded"},
        {"FRIEND_ENTRY_UPDATED", "\"not an object\"", u"FriendUpdated"},
        {"FRIEND_ENTRY_REMOVED", "{\"accountId\":5}", u"FriendRemoved"},
        {"FRIEND_INVITE_ENTRY_ADDED",
         "{\"accountId\":\"x1\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"SIDEWAYS\"}", u"InviteAdded"},
        {"FRIEND_INVITE_ENTRY_ADDED", "{\"accountId\":\"x1\",\"direction\":\"INCOMING\"}", u"InviteAdded"},
        {"FRIEND_INVITE_ENTRY_REMOVED", "{\"accountId\":\"x1\"}", u"InviteRemoved"},
        {"BLOCK_LIST_ENTRY_ADDED", "[1]", u"BlockListEntryAdded"},
        {"BLOCK_LIST_ENTRY_REMOVED", "null", u"BlockListEntryRemoved"},
    };
    for (const FCase& Case : Cases)
        Push(One, Case.Type, Case.Payload);
    const std::u16string Tail = u" message. Message=[<Redacted>]";
    // The count is polled while ticking, which works because CountLines keeps the lines it has
    // seen. Nine cases must give nine lines, one for each message.
    ASSERT_TRUE(TickUntil([&] { return CountLines(u"Failed to deserialize") == int(std::size(Cases)); }));
    // At least one and not exactly one, because FriendAdded and InviteAdded each appear in two of
    // the cases.
    for (const FCase& Case : Cases)
        EXPECT_GE(CountLines(u"Failed to deserialize " + std::u16string(Case.Line)), 1) << Case.Type;
    // x1 is the account id inside the payloads and stands nowhere else in this test, so finding it
    // in a line would mean that payload text was logged.
    EXPECT_EQ(CountLines(u"x1"), 0) << "payloads never reach the log";
    EXPECT_EQ(CountLines(Tail), int(std::size(Cases)));

    // An empty id names nobody: no relation, no block entry, no notification.
    Push(One, "FRIEND_INVITE_ENTRY_ADDED",
         "{\"accountId\":\"\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"OUTGOING\"}");
    Push(One, "BLOCK_LIST_ENTRY_ADDED", "{\"accountId\":\"\"}");
    // A lower-case direction is still a direction; it also marks the end of the messages above.
    Push(One, "FRIEND_INVITE_ENTRY_ADDED",
         "{\"accountId\":\"x2\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"incoming\"}");
    // This message was sent last on the same connection, so its notification means that the two
    // with empty ids have been handled as well.
    ASSERT_TRUE(TickUntil([&] { return !HeardOne.Updates.empty(); }));
    EXPECT_EQ(HeardOne.Updates, (std::vector<FUpdate>{{Id(u"x2").Handle, TAV_FR_None, TAV_FR_IncomingInvite}}));
    EXPECT_TRUE(HeardOne.Blocks.empty());
    EXPECT_EQ(Count(One), 1);
    EXPECT_EQ(BlockedCount(One), 0);
}

TEST_F(FriendsTest, FriendMessagesNotifyOnlyRelationChangesAndCarryTheNickname)
{
    // What the overlay is told about one target. bHasEntry is false when the update came without a
    // status, which means that there is no relation with the target.
    struct FEntryChange
    {
        TAV_VellAccountId Target;
        bool bHasEntry;
    };
    std::vector<FEntryChange> EntryChanges;
    // Listens in the place of the overlay, on the platform's shared registry and not through the
    // exported notification functions.
    One.Platform->GetSharedLookupObject()->AddHandler<FFriendsStateUpdateRequest>(
        [&](FVellAccountId, FVellAccountId Target, TOptionalValue<int32> Status, const FFriendsStateRecord*) {
            EntryChanges.push_back({Target.Handle, Status.IsSet()});
        });
    const FFriendClient& Client = *One.Component<FFriendClient>();
    const std::string Created = "\"created\":\"2026-01-02T03:04:05Z\"";
    Push(One, "FRIEND_INVITE_ENTRY_ADDED", "{\"accountId\":\"n1\"," + Created + ",\"direction\":\"OUTGOING\"}");
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"n1\",\"nickname\":\"Nick\"," + Created + ",\"favorite\":true}");
    Push(One, "FRIEND_ENTRY_UPDATED",
         "{\"accountId\":\"n1\",\"nickname\":\"Nicky\"," + Created + ",\"favorite\":true}");
    // A removal of someone the user has no relation with notifies nobody, but the overlay still hears of it.
    Push(One, "FRIEND_ENTRY_REMOVED", "{\"accountId\":\"nobody\"}");
    // The first entry change comes from the last of the four messages, so the other three have
    // been applied by then.
    ASSERT_TRUE(TickUntil([&] { return !EntryChanges.empty(); }));
    // Two notifications for the three messages about n1: none to outgoing invite, then invite to
    // friend. The third message only turned "Nick" into "Nicky", which isn't a change of relation.
    const std::vector<FUpdate> Expected{{Id(u"n1").Handle, TAV_FR_None, TAV_FR_OutgoingInvite},
                                        {Id(u"n1").Handle, TAV_FR_OutgoingInvite, TAV_FR_Friends}};
    EXPECT_EQ(HeardOne.Updates, Expected);
    ASSERT_NE(Client.FindNickname(One.Account, Id(u"n1")), nullptr);
    EXPECT_EQ(*Client.FindNickname(One.Account, Id(u"n1")), FWideString(u"Nicky"));
    // Only the removal reached this handler. The three messages about n1 did not.
    ASSERT_EQ(EntryChanges.size(), 1u);
    EXPECT_EQ(EntryChanges[0].Target, Id(u"nobody").Handle);
    EXPECT_FALSE(EntryChanges[0].bHasEntry);

    // An update without a nickname clears it; an invite overrides the friendship.
    Push(One, "FRIEND_ENTRY_UPDATED", "{\"accountId\":\"n1\"," + Created + ",\"favorite\":false}");
    Push(One, "FRIEND_INVITE_ENTRY_ADDED", "{\"accountId\":\"n1\"," + Created + ",\"direction\":\"INCOMING\"}");
    // One notification for two messages: clearing the nickname is silent, and turning the
    // friendship into an incoming invite is the third change of relation.
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 3; }));
    EXPECT_EQ(HeardOne.Updates[2], (FUpdate{Id(u"n1").Handle, TAV_FR_Friends, TAV_FR_IncomingInvite}));
    EXPECT_EQ(Client.FindNickname(One.Account, Id(u"n1")), nullptr);
}

// A listener that removes the other during a pass: that pass still reaches both, the next only the first.
TEST_F(FriendsTest, ListenerRemovedDuringAPassIsCalledInThatPassOnly)
{
    // Shared by both listeners through ClientData. The first one needs the id of the second to
    // remove it, and that id isn't known until the second has been added.
    struct FPair
    {
        TAV_HFriends Friends = nullptr;
        TAV_NotificationId Second = 0;
        int FirstCalls = 0;
        int SecondCalls = 0;
    } Pair;
    Pair.Friends = Friends(One);
    const TAV_Friends_AddNotifyFriendsUpdateOptions Options{1};
    TAV_Friends_AddNotifyFriendsUpdate(Friends(One), &Options, &Pair,
                                       [](const TAV_Friends_OnFriendsUpdateInfo* Info)
                                       {
                                           auto* Self = static_cast<FPair*>(Info->ClientData);
                                           ++Self->FirstCalls;
                                           // Runs in both passes. In the first it removes the
                                           // second listener while the pass is still going on; in
                                           // the second the id is no longer bound and the call has
                                           // nothing to remove.
                                           TAV_Friends_RemoveNotifyFriendsUpdate(Self->Friends, Self->Second);
                                       });
    // Added after the first listener, and its id is stored where the first one reads it at the
    // time of the call. No push has been sent yet, so the id is in place before the first pass.
    Pair.Second = TAV_Friends_AddNotifyFriendsUpdate(Friends(One), &Options, &Pair,
                                                     [](const TAV_Friends_OnFriendsUpdateInfo* Info)
                                                     { ++static_cast<FPair*>(Info->ClientData)->SecondCalls; });
    const std::string Created = "\"created\":\"2026-01-02T03:04:05Z\"";
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"l1\"," + Created + ",\"favorite\":false}");
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"l2\"," + Created + ",\"favorite\":false}");
    // Two messages about two different users give two passes, and the first listener is there for
    // both.
    ASSERT_TRUE(TickUntil([&] { return Pair.FirstCalls == 2; }));
    EXPECT_EQ(Pair.SecondCalls, 1);
}

// Block messages notify on every message, even when the list doesn't change. A removal fills the
// gap with the last entry, so the block list, unlike the friend list, doesn't keep its order.
TEST_F(FriendsTest, BlockMessagesNotifyEveryTimeAndRemovalMovesTheLastEntry)
{
    // What a real-time communication room hears.
    std::vector<FBlockUpdate> RoomHeard;
    One.Platform->GetSharedLookupObject()->AddHandler<FBlockedUserChanged>(
        [&](FVellAccountId, FVellAccountId Target, int32 bBlocked) {
            RoomHeard.push_back({Target.Handle, bBlocked});
        });
    // B comes twice: the second message notifies again but adds no second entry, so the list holds
    // A, B, C, D.
    for (const char* Target : {"A", "B", "C", "D", "B"})
        Push(One, "BLOCK_LIST_ENTRY_ADDED", std::string("{\"accountId\":\"") + Target + "\"}");
    Push(One, "BLOCK_LIST_ENTRY_REMOVED", "{\"accountId\":\"B\"}");
    Push(One, "BLOCK_LIST_ENTRY_REMOVED", "{\"accountId\":\"nobody\"}");
    // Five additions and two removals, one notification each.
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Blocks.size() == 7; }));
    EXPECT_EQ(HeardOne.Blocks[4], (FBlockUpdate{Id(u"B").Handle, 1}));
    // Taking off someone who was never on the list is still reported, with 0.
    EXPECT_EQ(HeardOne.Blocks[6], (FBlockUpdate{Id(u"nobody").Handle, 0}));
    // The internal handler hears the same changes in the same order as the game's listener.
    EXPECT_EQ(RoomHeard, HeardOne.Blocks);
    ASSERT_EQ(BlockedCount(One), 3);
    // From A, B, C, D the removal of B moves the last entry, D, into B's place and leaves A, D, C.
    const char16_t* Left[] = {u"A", u"D", u"C"};
    for (int32_t Index = 0; Index < 3; ++Index)
    {
        const TAV_Friends_GetBlockedUserAtIndexOptions Options{1, One.Account.Handle, Index};
        EXPECT_EQ(TAV_Friends_GetBlockedUserAtIndex(Friends(One), &Options), Id(Left[Index]).Handle) << Index;
    }
    // The answer has three states: blocked, not blocked, and unset when the local user isn't
    // known. Unset must not be read as "not blocked".
    EXPECT_EQ(One.Component<FFriendClient>()->IsBlockedPrivate(One.Account, Id(u"D")), TOptionalValue<bool>(true));
    EXPECT_EQ(One.Component<FFriendClient>()->IsBlockedPrivate(One.Account, Id(u"B")), TOptionalValue<bool>(false));
    EXPECT_FALSE(One.Component<FFriendClient>()->IsBlockedPrivate(Id(u"stranger"), Id(u"B")).IsSet());
}

// Follows the invite calls from the first refusal to the overlay's answer. The steps build on each
// other: relations made early are needed later, and each usage count is the running total of all
// sends before it, so the steps can't be reordered without new numbers.
TEST_F(FriendsTest, InviteChecksRunInOrderAndTheOverlayCarriesTheRequest)
{
    // Code starts as an error no step here expects, so an answer that never came can't pass for a
    // success.
    struct FAnswer
    {
        TAV_EResult Code = TAV_UnexpectedError;
        int Calls = 0;
    };
    // Every answer of these calls comes inside the call: the checks' refusals, and the overlay stand-in below
    // answers at once as well.
    int Calls = 0;
    int AnsweredInside = 0;
    // Notes whether the callback had already run before it starts to tick, and adds that to the
    // totals compared at the end. The waiting only keeps a late answer from reading as a missing
    // one.
    const auto Settled = [&](const FAnswer& Answer)
    {
        ++Calls;
        AnsweredInside += Answer.Calls > 0 ? 1 : 0;
        EXPECT_TRUE(TickUntil([&] { return Answer.Calls > 0; })) << "no answer";
        return Answer.Code;
    };
    // Version and Local are there for the refusals: a wrong options version, and a local user
    // other than the player whose client is called.
    const auto Send =
        [&](const FPlayer& From, TAV_VellAccountId Target, int32_t Version = 1, TAV_VellAccountId Local = nullptr)
    {
        FAnswer Answer;
        const TAV_Friends_SendInviteOptions Options{Version, Local ? Local : From.Account.Handle, Target};
        TAV_Friends_SendInvite(Friends(From), &Options, &Answer,
                               [](const TAV_Friends_SendInviteCallbackInfo* Info)
                               {
                                   auto* Out = static_cast<FAnswer*>(Info->ClientData);
                                   Out->Code = Info->ResultCode;
                                   ++Out->Calls;
                               });
        // Settled waits for the callback, which writes through the address of the local Answer,
        // before that object goes out of scope.
        return Settled(Answer);
    };
    // Built like Send, but with the version fixed at 1 and the player as the local user.
    const auto Accept = [&](const FPlayer& From, TAV_VellAccountId Target)
    {
        FAnswer Answer;
        const TAV_Friends_AcceptInviteOptions Options{1, From.Account.Handle, Target};
        TAV_Friends_AcceptInvite(Friends(From), &Options, &Answer,
                                 [](const TAV_Friends_AcceptInviteCallbackInfo* Info)
                                 {
                                     auto* Out = static_cast<FAnswer*>(Info->ClientData);
                                     Out->Code = Info->ResultCode;
                                     ++Out->Calls;
                                 });
        return Settled(Answer);
    };
    const auto Reject = [&](const FPlayer& From, TAV_VellAccountId Target)
    {
        FAnswer Answer;
        const TAV_Friends_RejectInviteOptions Options{1, From.Account.Handle, Target};
        TAV_Friends_RejectInvite(Friends(From), &Options, &Answer,
                                 [](const TAV_Friends_RejectInviteCallbackInfo* Info)
                                 {
                                     auto* Out = static_cast<FAnswer*>(Info->ClientData);
                                     Out->Code = Info->ResultCode;
                                     ++Out->Calls;
                                 });
        return Settled(Answer);
    };
    const TAV_VellAccountId Target = Two.Account.Handle;

    // No social overlay: every call ends not configured and counts as a failure.
    EXPECT_EQ(Send(One, Target), TAV_NotConfigured);
    // A missing overlay isn't the caller's mistake, so it counts as a failure and not as invalid
    // usage.
    EXPECT_EQ(Usage(One, u"TAV_Friends_SendInvite", EUsageOutcome::Failure), 1u);
    EXPECT_EQ(Status(One, Two.Account), TAV_FR_None);

    // The overlay with its request feature, and a handler in its place that answers with the code it is given.
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    Host->GetFeatures().ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    // Feature on but nobody listening: the Error line, then not configured.
    EXPECT_EQ(Send(One, Target), TAV_NotConfigured);
    EXPECT_EQ(CountLines(u"Social Overlay friends feature in unexpected disabled state."), 1);

    // What the overlay was asked for: the kind of action and its target. Requests must stay empty
    // for each call that a check refuses.
    struct FRequest
    {
        int32 Kind = -1;
        TAV_VellAccountId Target = nullptr;
    };
    std::vector<FRequest> Requests;
    // The handler below captures this by reference, so a later assignment changes the answer to
    // all requests that follow.
    TAV_EResult OverlayAnswer = TAV_Success;
    One.Platform->GetSharedLookupObject()->AddHandler<FPlatformRequest>(
        [&](FVellAccountId, FVellAccountId To, int32 Kind, const FPlatformRequestCompletion& Done)
        {
            Requests.push_back({Kind, To.Handle});
            Done(OverlayAnswer);
        });

    // Checks in order: version, Auth, the target, the relation, then the overlay.
    EXPECT_EQ(Send(One, Target, 7), TAV_IncompatibleVersion);
    EXPECT_EQ(Send(One, Target, 1, Two.Account.Handle), TAV_InvalidUser) << "logged in on the other platform only";
    // The address of a local object stands in for a handle here. It isn't null, but no account id
    // was ever made for it, so it has to fail the target check.
    EXPECT_EQ(Send(One, reinterpret_cast<TAV_VellAccountId>(&Requests)), TAV_InvalidParameters);
    // Accept and reject need an incoming invite from the target. No relation exists at this point,
    // so both stop before the overlay.
    EXPECT_EQ(Accept(One, Target), TAV_Friends_NoInvitation);
    EXPECT_EQ(Reject(One, Target), TAV_Friends_NoInvitation);
    EXPECT_TRUE(Requests.empty());
    // Three sends were refused as misuse: the version, the local user and the target. The refused
    // accept and reject count under their own names.
    EXPECT_EQ(Usage(One, u"TAV_Friends_SendInvite", EUsageOutcome::InvalidUsage), 3u);

    // A user the client never heard of goes to the overlay; success makes the relation at once.
    EXPECT_EQ(Send(One, Target), TAV_Success);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Kind, int32(EOverlayFriendAction::SendInvite));
    // The relation is set from the overlay's success alone, with no push or query in between.
    EXPECT_EQ(HeardOne.Updates, (std::vector<FUpdate>{{Target, TAV_FR_None, TAV_FR_OutgoingInvite}}));
    EXPECT_EQ(Usage(One, u"TAV_Friends_SendInvite", EUsageOutcome::Success), 1u);
    // The outgoing invite just made now stops a second one.
    EXPECT_EQ(Send(One, Target), TAV_AlreadyPending);
    // Three failures: two sends without a working overlay, and the one already pending.
    EXPECT_EQ(Usage(One, u"TAV_Friends_SendInvite", EUsageOutcome::Failure), 3u);

    // Relations from pushes: an incoming invite and a friend.
    Push(One, "FRIEND_INVITE_ENTRY_ADDED",
         "{\"accountId\":\"in1\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"INCOMING\"}");
    Push(One, "FRIEND_INVITE_ENTRY_ADDED",
         "{\"accountId\":\"in2\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"INCOMING\"}");
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"fr1\",\"created\":\"2026-01-02T03:04:05Z\",\"favorite\":true}");
    // Four updates: the invite to Two, then in1, in2 and fr1.
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 4; }));
    EXPECT_EQ(Send(One, Id(u"in1").Handle), TAV_Friends_InviteAwaitingAcceptance);
    EXPECT_EQ(Send(One, Id(u"fr1").Handle), TAV_Friends_AlreadyFriends);
    // The three from above, plus the send to someone who has already invited the player and the
    // send to a friend. An invite already pending counts as a failure, these two as invalid usage.
    EXPECT_EQ(Usage(One, u"TAV_Friends_SendInvite", EUsageOutcome::InvalidUsage), 5u);

    // The overlay's failure passes through and changes nothing; accept and reject change the relation at once.
    OverlayAnswer = TAV_TooManyRequests;
    EXPECT_EQ(Accept(One, Id(u"in1").Handle), TAV_TooManyRequests);
    // TAV_TooManyRequests has an outcome of its own. It came from an accept, so the throttled
    // count of the send stays 0 in the event below.
    EXPECT_EQ(Usage(One, u"TAV_Friends_AcceptInvite", EUsageOutcome::Throttled), 1u);
    EXPECT_EQ(Status(One, Id(u"in1")), TAV_FR_IncomingInvite);
    OverlayAnswer = TAV_Success;
    EXPECT_EQ(Accept(One, Id(u"in1").Handle), TAV_Success);
    EXPECT_EQ(Reject(One, Id(u"in2").Handle), TAV_Success);
    // The throttled accept added no update. The accept and the reject that succeeded added one
    // each.
    ASSERT_EQ(HeardOne.Updates.size(), 6u);
    EXPECT_EQ(HeardOne.Updates[4], (FUpdate{Id(u"in1").Handle, TAV_FR_IncomingInvite, TAV_FR_Friends}));
    EXPECT_EQ(HeardOne.Updates[5], (FUpdate{Id(u"in2").Handle, TAV_FR_IncomingInvite, TAV_FR_None}));
    EXPECT_EQ(Requests.back().Kind, int32(EOverlayFriendAction::RejectInvite));
    EXPECT_EQ(Status(One, Id(u"in2")), TAV_FR_None);

    // The counts reach the analytics client as one "UsageMetric" event per API.
    const std::vector<std::u16string> Event = FlushUsageEvent(One, u"FriendsClient", u"TAV_Friends_SendInvite");
    ASSERT_GE(Event.size(), 6u);
    // The first two entries of the event are skipped and the next four are its counters, which is
    // why at least six are required first. They repeat the totals built up above: 1 success, 3
    // failures, 5 invalid uses, none throttled.
    EXPECT_EQ(std::vector<std::u16string>(Event.begin() + 2, Event.begin() + 6),
              (std::vector<std::u16string>{u"SuccessCount=1", u"FailureCount=3", u"InvalidUsageCount=5",
                                           u"ThrottledCount=0"}));
    // Both numbers are counted in Settled, so they are equal only if not one call had to wait for
    // its answer.
    EXPECT_EQ(AnsweredInside, Calls);
}

// Keeps the overlay's completion beyond the life of the platform and calls it then. The completion
// must notice that the client is gone and must not call the game back.
TEST_F(FriendsTest, OverlayCompletionAfterShutdownDoesNothing)
{
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    Host->GetFeatures().ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    // The handler stores the completion and doesn't call it, so the invite is still open when the
    // platform goes down.
    TOptionalValue<FPlatformRequestCompletion> Held;
    One.Platform->GetSharedLookupObject()->AddHandler<FPlatformRequest>(
        [&](FVellAccountId, FVellAccountId, int32, const FPlatformRequestCompletion& Done) { Held = Done; });
    int Calls = 0;
    const TAV_Friends_SendInviteOptions Options{1, One.Account.Handle, Two.Account.Handle};
    TAV_Friends_SendInvite(Friends(One), &Options, &Calls,
                           [](const TAV_Friends_SendInviteCallbackInfo* Info)
                           { ++*static_cast<int*>(Info->ClientData); });
    // Shows that the request did reach the overlay. Otherwise the zero at the end would prove
    // nothing.
    ASSERT_TRUE(Held.IsSet());
    // The host is detached while the platform still exists, since the helper needs a live platform
    // to work on. Shutdown and the release of the pointer come after it.
    SetSocialOverlayHostForTesting(*One.Platform, nullptr);
    One.Platform->Shutdown();
    One.Platform.Reset();
    Held.GetValue()(TAV_Success);
    // Zero covers both moments: shutting down didn't end the open call through its callback, and
    // the late success didn't either.
    EXPECT_EQ(Calls, 0);
}

// The removal of an invite the client has no record of is taken as a sign that its state is out of
// date, and the client then fetches the summary on its own.
TEST_F(FriendsTest, InviteRemovedForAFriendStartsAQuery)
{
    // After a first query, so that the synchronizing query notifies.
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"fr1\",\"created\":\"2026-01-02T03:04:05Z\",\"favorite\":false}");
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 1; }));
    // The first query has already asked for this path, so the check below is on one more request
    // and not on a total.
    const int32 Before = CountRequests("GET", "/friend/v1/" + One.IdText());
    // fr1 is stored as a friend, so there is no outgoing invite that this message could remove.
    Push(One, "FRIEND_INVITE_ENTRY_REMOVED", "{\"accountId\":\"fr1\",\"direction\":\"OUTGOING\"}");
    ASSERT_TRUE(TickUntil([&] { return CountRequests("GET", "/friend/v1/" + One.IdText()) == Before + 1; }));
    EXPECT_EQ(CountLines(u"Received friend invite removed message without having a record of the invite. Performing "
                         u"friends query to synchronize"),
              1);
    // The query found no friend: the pushed one goes.
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 2; }));
    // fr1 came by a push only and was never in the backend's graph, so the fresh summary doesn't
    // list it and the merge removes it.
    EXPECT_EQ(HeardOne.Updates[1], (FUpdate{Id(u"fr1").Handle, TAV_FR_Friends, TAV_FR_None}));
}

// Logout must drop everything kept for the user, including the mark that a first query was made.
// That mark decides whether the next query notifies or stays silent.
TEST_F(FriendsTest, LogoutDropsTheUserAndLoginStartsAgainSilently)
{
    Graph("friend", One.IdText(), "f1", true);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    ASSERT_TRUE(LogOut(One));
    EXPECT_EQ(Count(One), 0);
    // The whole record is gone and not merely emptied, which is also why the count above reads 0.
    EXPECT_EQ(One.Component<FFriendClient>()->FindUserData(One.Account), nullptr);
    EXPECT_FALSE(One.Component<FFriendClient>()->HasQueriedFriends(One.Account));

    const std::string Me = One.IdText();
    LogIn(One, One.Name, false);
    // The same account must come back, because the graph still holds f1 under that id and the
    // pushes below are addressed to it.
    ASSERT_EQ(One.IdText(), Me);
    // A loaded machine may need the connection's retry after its first attempt: room for one back-off.
    ASSERT_TRUE(TickUntil([&] { return IsPushConnected(One); }, 60.0));
    // One handler set per type after the new login: a push is applied once.
    Push(One, "FRIEND_ENTRY_ADDED", "{\"accountId\":\"p1\",\"created\":\"2026-01-02T03:04:05Z\",\"favorite\":false}");
    ASSERT_TRUE(TickUntil([&] { return HeardOne.Updates.size() == 1; }));
    // Gives a second notification time to arrive. Handlers left over from the first login would
    // apply the push twice, and the wait above would already have ended at the first.
    Settle();
    EXPECT_EQ(HeardOne.Updates.size(), 1u);

    // The first query after the login is silent again, though it removes p1 and adds f1.
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(HeardOne.Updates.size(), 1u);
    EXPECT_EQ(Status(One, Id(u"f1")), TAV_FR_Friends);
    // p1 was only pushed and isn't in the graph, so the query drops it, while f1 has been in the
    // graph all along.
    EXPECT_EQ(Status(One, Id(u"p1")), TAV_FR_None);
}
} // namespace

namespace
{
// What the UI's callback reported. The target is kept as well, since each answer must name the
// player that was asked for.
struct FFriendsUIAnswer
{
    int Calls = 0;
    TAV_EResult Code = TAV_UnexpectedError;
    TAV_VellAccountId Target = nullptr;
};
// One callback for the block and the report calls. It fits any info struct that has ClientData,
// ResultCode and TargetUserId.
template <typename InfoType> void OnFriendsUIAnswer(const InfoType* Info)
{
    auto& Out = *static_cast<FFriendsUIAnswer*>(Info->ClientData);
    ++Out.Calls;
    Out.Code = Info->ResultCode;
    Out.Target = Info->TargetUserId;
}
} // namespace

// A friend the backend's graph holds, brought by a query, is a target the UI's block and report requests carry to
// the overlay; a handle no query or login made is refused, by each with its own code.
TEST_F(FriendsTest, BlockAndReportFromTheUITargetAQueriedFriend)
{
    Graph("friend", One.IdText(), "ui-friend-1", true);
    EXPECT_EQ(Query(One), std::vector<TAV_EResult>{TAV_Success});
    ASSERT_EQ(Count(One), 1);
    // The handle is taken from the client's own list and not made from text, so it is one that the
    // query brought.
    const TAV_VellAccountId Friend = At(One, 0);
    ASSERT_NE(Friend, nullptr);

    // A UI client whose host's page turned platform requests on, and a handler for them.
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    Host->GetFeatures().ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    // The factory is static and shared by all UI clients. It is set before the client is made and
    // cleared right after Init, so that no later client picks up this host.
    FUIClient::SetSocialOverlayFactoryForTesting([Host]() { return Host; });
    const auto UI = MakeShared<FUIClient>();
    UI->Init(One.Platform);
    FUIClient::SetSocialOverlayFactoryForTesting({});
    std::vector<std::pair<TAV_VellAccountId, int32>> Requests;
    // The key is kept because the handler refers to the local Requests. It is removed before the
    // test ends, while the platform lives on until TearDown.
    FNameKey Key = One.Platform->GetSharedLookupObject()->AddHandler<FPlatformRequest>(
        [&Requests](FVellAccountId, FVellAccountId Target, int32 Action, const FPlatformRequestCompletion& Done)
        {
            Requests.emplace_back(Target.Handle, Action);
            Done(TAV_Success);
        });

    // An arbitrary value that isn't null and belongs to no account. It is only compared, never
    // read through.
    const TAV_VellAccountId Unknown = reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x5150));
    // The same unknown handle is refused with different codes: TAV_InvalidParameters for a block
    // and TAV_InvalidUser for a report.
    const struct
    {
        TAV_VellAccountId Target;
        bool bReport;
        TAV_EResult Code;
    } Cases[] = {
        {Friend, false, TAV_Success},
        {Friend, true, TAV_Success},
        {Unknown, false, TAV_InvalidParameters},
        {Unknown, true, TAV_InvalidUser},
    };
    for (const auto& Case : Cases)
    {
        FFriendsUIAnswer Answer;
        if (Case.bReport)
        {
            const TAV_UI_ShowReportPlayerOptions Options{1, One.Account.Handle, Case.Target};
            UI->ShowReportPlayer(&Options, &Answer,
                                 TGameFunction(&OnFriendsUIAnswer<TAV_UI_ShowReportPlayerCallbackInfo>));
        }
        else
        {
            const TAV_UI_ShowBlockPlayerOptions Options{1, One.Account.Handle, Case.Target};
            UI->ShowBlockPlayer(&Options, &Answer,
                                TGameFunction(&OnFriendsUIAnswer<TAV_UI_ShowBlockPlayerCallbackInfo>));
        }
        // Unlike the refusals of the friends calls, these answers come on a later tick, even when
        // the request is refused or the overlay answers at once.
        EXPECT_EQ(Answer.Calls, 0) << "never inside the call";
        EXPECT_TRUE(TickUntil([&Answer] { return Answer.Calls > 0; }));
        EXPECT_EQ(Answer.Calls, 1);
        EXPECT_EQ(Answer.Code, Case.Code) << Case.bReport;
        // The target is handed back unchanged, also when it was refused.
        EXPECT_EQ(Answer.Target, Case.Target);
    }
    // Only the two requests for the friend reached the overlay, first the block as action 4 and
    // then the report as action 5. The unknown handle was stopped before it.
    const std::vector<std::pair<TAV_VellAccountId, int32>> Expected{{Friend, 4}, {Friend, 5}};
    EXPECT_EQ(Requests, Expected);
    EXPECT_EQ(TavTest::UIUsageCount(One.Platform, u"TAV_UI_ShowReportPlayer", 2), 1u);
    One.Platform->GetSharedLookupObject()->Remove(Key);
    UI->Shutdown();
}

// The overlay's request feature over a recording host: the game's invites become page entries named from the
// backend's user information, and the page's answers end the game's calls.
TEST_F(FriendsTest, RequestFeatureShowsInvitesToThePageAndEndsThemByItsAnswers)
{
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    FSocialOverlayFeatureList& List = Host->GetFeatures();
    List.ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    // The real request feature takes the place of the handler that the other tests register, so
    // requests turn into page entries here and stay open until the page answers.
    const auto Feature = MakeShared<FPlatformRequestsFeature>();
    List.AddFeature(Feature);
    List.InitFeatures(One.Platform, &FPlatformClock::Seconds);
    ASSERT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Ready);

    struct FHeldAnswer
    {
        TAV_EResult Code = TAV_UnexpectedError;
        int Calls = 0;
    };
    // Each answer is allocated on its own because its address is given out as ClientData. With the
    // answers stored directly in the vector, the next push_back could move them away from under an
    // open call.
    std::vector<std::unique_ptr<FHeldAnswer>> Answers;
    const auto Send = [&](FVellAccountId Target) -> FHeldAnswer&
    {
        Answers.push_back(std::make_unique<FHeldAnswer>());
        const TAV_Friends_SendInviteOptions Options{1, One.Account.Handle, Target.Handle};
        TAV_Friends_SendInvite(Friends(One), &Options, Answers.back().get(),
                               [](const TAV_Friends_SendInviteCallbackInfo* Info)
                               {
                                   auto* Out = static_cast<FHeldAnswer*>(Info->ClientData);
                                   Out->Code = Info->ResultCode;
                                   ++Out->Calls;
                               });
        return *Answers.back();
    };
    const auto Docs = [&]() -> FSocialOverlayUserContext& { return Host->GetUserContexts()->FindOrAdd(One.Account); };
    // The page's answer through the registry as the page's dispatch sends it; the intent's error code or "".
    const auto Answer = [&](const FWideString& RequestId, EOverlayFriendAction::Type Action, bool bSuccess,
                            const char16_t* ErrorCode = nullptr)
    {
        FRequestResultIntent Record;
        Record.RequestId = RequestId;
        Record.Action = Action;
        Record.bSuccess = bSuccess;
        if (ErrorCode)
            Record.ErrorCode = FWideString(ErrorCode);
        FSocialOverlayIntent Result;
        EXPECT_EQ(BroadcastIntent(*One.Platform->GetSharedLookupObject(), Result, One.Account, Record), 1u);
        return Result.Status.ErrorCode.IsSet() ? Narrow(Result.Status.ErrorCode.GetValue()) : std::string();
    };
    // Meant for the moments when exactly one entry exists. With several it gives the last one
    // visited, with none an empty id.
    const auto OnlyRequestId = [&]()
    {
        FWideString Id;
        for (const auto& Pair : Docs().Documents.PlatformRequests)
            Id = Pair.Key;
        return Id;
    };

    // The invite reaches the page with the target's display name; the call waits for the answer.
    FHeldAnswer& First = Send(Two.Account);
    // The entry isn't there at once, because the target's display name has to be fetched first.
    ASSERT_TRUE(TickUntil([&] { return Docs().Documents.PlatformRequests.Num() == 1; }));
    const FWideString RequestId = OnlyRequestId();
    const FOverlayPlatformRequest& Entry = *Docs().Documents.PlatformRequests.Find(RequestId);
    EXPECT_EQ(Entry.Action, EOverlayFriendAction::SendInvite);
    ASSERT_TRUE(Entry.Params.Target.IsSet());
    EXPECT_EQ(Entry.Params.Target.GetValue().UserId.GetValue(), Two.Account);
    EXPECT_EQ(Narrow(Entry.Params.Target.GetValue().DisplayName.GetValue()), Two.Name);
    // Documents holds the state and Changes the keys the page still has to be told about. An entry
    // missing from Changes would never be sent.
    EXPECT_TRUE(Docs().Changes.PlatformRequests.Contains(RequestId));
    EXPECT_EQ(First.Calls, 0);

    // The same target again is refused at once, whatever the action.
    TakeCategoryTexts("LogTAVUI");
    FHeldAnswer& Again = Send(Two.Account);
    // Read right after the call with no tick, so this refusal comes inside it, while the first
    // call stays open.
    EXPECT_EQ(Again.Calls, 1);
    EXPECT_EQ(Again.Code, TAV_AlreadyPending);
    int32 InProgress = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        InProgress += Line.find(u"Social Overlay platform request for target (") != std::u16string::npos &&
                      Line.find(u") is in progress.") != std::u16string::npos;
    EXPECT_EQ(InProgress, 1);

    // An answer naming another action is refused and the request stays; an unknown id is not found.
    EXPECT_EQ(Answer(RequestId, EOverlayFriendAction::BlockUser, true), "TAV_InvalidParameters");
    EXPECT_EQ(Feature->NumPendingRequests(One.Account), 1);
    EXPECT_EQ(Answer(u"no-such-request", EOverlayFriendAction::SendInvite, true), "TAV_NotFound");
    // A failure without an error code: the entry goes and the call ends unexpected, on a later tick.
    Docs().Changes.PlatformRequests.Empty();
    EXPECT_EQ(Answer(RequestId, EOverlayFriendAction::SendInvite, false), "");
    EXPECT_EQ(Docs().Documents.PlatformRequests.Num(), 0);
    EXPECT_TRUE(Docs().Changes.PlatformRequests.Contains(RequestId));
    EXPECT_EQ(First.Calls, 0) << "never inside the answer";
    ASSERT_TRUE(TickUntil([&] { return First.Calls > 0; }));
    EXPECT_EQ(First.Code, TAV_UnexpectedError);
    // The invite failed, so no relation was stored and the same target can be used again in the
    // loop below.
    EXPECT_EQ(Status(One, Two.Account), TAV_FR_None);

    // A pending request of a removed user, and one pending at shutdown, end canceled on the next tick.
    for (bool bShutdown : {false, true})
    {
        FHeldAnswer& Call = Send(Two.Account);
        ASSERT_TRUE(TickUntil([&] { return Feature->NumPendingRequests(One.Account) == 1; }));
        if (bShutdown)
            Feature->Shutdown();
        else
            Feature->OnLocalUserRemoved(One.Account);
        // Neither way of ending a request calls the game back from inside; the cancellation waits
        // for a tick.
        EXPECT_EQ(Call.Calls, 0);
        ASSERT_TRUE(TickUntil([&] { return Call.Calls > 0; }));
        EXPECT_EQ(Call.Code, TAV_Canceled) << bShutdown;
    }
    EXPECT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Disabled);
    EXPECT_FALSE(Host->IsFeatureEnabled(FSocialOverlayJavascript::PlatformRequestFeatureBit));
    // The code is read without ticking, so this answer comes inside the call too.
    EXPECT_EQ(Send(Two.Account).Code, TAV_NotConfigured) << "no feature takes the request";

    // Started again: mapped error codes, unknown ones unexpected, and success makes the relation.
    List.ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    List.InitFeatures(One.Platform, &FPlatformClock::Seconds);
    // The success comes last on purpose. It leaves an outgoing invite behind, and any further send
    // to the same target would end as already pending.
    const struct
    {
        bool bSuccess;
        const char16_t* ErrorCode;
        TAV_EResult Expected;
    } Cases[] = {
        {false, u"errors.com.vaverazid.common.throttled", TAV_TooManyRequests},
        {false, u"errors.com.vaverazid.no.such.code", TAV_UnexpectedError},
        {true, nullptr, TAV_Success},
    };
    for (const auto& Case : Cases)
    {
        Docs().Documents.PlatformRequests.Empty();
        FHeldAnswer& Call = Send(Two.Account);
        ASSERT_TRUE(TickUntil([&] { return Docs().Documents.PlatformRequests.Num() == 1; }));
        // The page's answer is accepted in all three rounds, even when it carries a failure. The
        // failure shows only in the code of the game's call.
        EXPECT_EQ(Answer(OnlyRequestId(), EOverlayFriendAction::SendInvite, Case.bSuccess, Case.ErrorCode), "");
        ASSERT_TRUE(TickUntil([&] { return Call.Calls > 0; }));
        EXPECT_EQ(Call.Code, Case.Expected);
    }
    EXPECT_EQ(Status(One, Two.Account), TAV_FR_OutgoingInvite);
    List.ShutdownFeatures();
}

// A feature list holding "leaderboards" alone, which no real list ever does.
struct FLeaderboardsOnlyFeatureList : FSocialOverlayFeatureList
{
    FLeaderboardsOnlyFeatureList() { EnabledFeatures = 1u << EOverlayFeature::Leaderboards; }
    void ResetToDefaults() override {}
};

// The overlay's achievements and leaderboards features for player one, whose client token grants them.
class FriendsOverlayAchievementsTest : public FriendsTest
{
protected:
    void SetUp() override
    {
        // All of this must stand before FriendsTest::SetUp, which passes on to the base class that
        // creates the players. Two of the services share one path.
        Services["StatsAchievements"] = "/stats";
        Services["StatsIngest"] = "/stats";
        Services["Leaderboards"] = "/leaderboards";
        bWithProductUsers = true;
        FriendsTest::SetUp();
    }
    // Index counts the players from 0, so the granted features are set once, along with player
    // one's options.
    void AdjustOptions(int32 Index, TAV_Platform_Options&) override
    {
        if (Index == 0)
            Control("/control/tavauth/client", R"({"features":["Connect","achievements","leaderboards","stats"]})");
    }
};

TEST_F(FriendsOverlayAchievementsTest, AchievementsFeatureWritesTheFetchedAchievementsAndKeepsThemCurrent)
{
    // Two definitions with no stat thresholds, so neither can unlock by itself. "secret" is hidden
    // and "plain" isn't, which gives two different states while both are still locked.
    TavTest::FTestBackend::Get().Control("PUT", "/control/achievements/deployment-1", R"({"definitions":[
      {"name":"secret","hidden":true,"unlockedDisplayName":{"default":"Found it"},
       "unlockedDescription":{"default":"You found it"},"lockedDisplayName":{"default":"Hidden"},
       "lockedDescription":{"default":"Keep looking"},"unlockedIconId":{"default":""},"lockedIconId":{"default":""},
       "flavorText":{"default":""},"statThresholds":{}},
      {"name":"plain","hidden":false,"unlockedDisplayName":{"default":"Plain"},"unlockedDescription":{"default":"p"},
       "lockedDisplayName":{"default":"Plain?"},"lockedDescription":{"default":"p?"},"unlockedIconId":{"default":""},
       "lockedIconId":{"default":""},"flavorText":{"default":""},"statThresholds":{}}],"icons":{}})");
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    FSocialOverlayFeatureList& List = Host->GetFeatures();
    List.ApplyFeatureList(0, 1u << EOverlayFeature::Achievements);
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    const auto Feature = MakeShared<FAchievementsFeature>();
    List.AddFeature(Feature);
    List.InitFeatures(One.Platform, &FPlatformClock::Seconds);
    // Pending and not yet ready: the feature must first learn whether the client's token grants
    // it.
    EXPECT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Pending);
    // The test drives the feature's own Tick by hand, since ticking the platforms alone doesn't
    // carry the first refresh to its end here.
    const auto TickFeature = [&] { Feature->Tick(0.02); };

    // Readiness: the client token grants the feature, then the user's first refresh writes every achievement.
    int Ready = 0;
    // The callback counts its calls, so the wait for exactly 1 would also notice a second one.
    List.WhenFeaturesReady(One.Platform, One.Account, [&Ready](FVellAccountId) { ++Ready; });
    ASSERT_TRUE(TickUntil([&] { return Ready == 1; }));
    EXPECT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Ready);
    FSocialOverlayUserContext& Docs = Host->GetUserContexts()->FindOrAdd(One.Account);
    ASSERT_TRUE(TickUntil(
        [&]
        {
            TickFeature();
            return Feature->GetRefreshState(One.Account) == FAchievementsFeature::ERefreshState::Complete &&
                   Docs.Documents.Achievements.Num() == 2;
        }));
    // The definition is named "secret" and is found as "SECRET", so the keys of this document
    // don't depend on case.
    const FOverlayAchievement& Secret = *Docs.Documents.Achievements.Find(FWideString(u"SECRET"));
    EXPECT_EQ(Secret.Status, EOverlayAchievementStatus::Hidden);
    // A hidden achievement that isn't unlocked shows its locked name and description; the unlocked
    // texts must not reach the page before it is earned.
    EXPECT_EQ(Narrow(Secret.Name), "Hidden");
    EXPECT_EQ(Narrow(Secret.Description), "Keep looking");
    EXPECT_EQ(Secret.Progress.GetValue(), 0.0);
    EXPECT_FALSE(Secret.UnlockTime.IsSet());
    EXPECT_EQ(Docs.Documents.Achievements.Find(FWideString(u"plain"))->Status, EOverlayAchievementStatus::Locked);
    EXPECT_GE(Feature->GetExpirationSeconds(), 590.0f);

    // An unlock writes the earned entry with its unlocked texts and time.
    const char* Ids[] = {"plain"};
    const TAV_Achievements_UnlockAchievementsOptions Unlock{1, One.ProductUser.Handle, Ids, 1};
    TAV_Achievements_UnlockAchievements(One.Handle<TAV_HAchievements, FAchievementsClient>(), &Unlock, nullptr,
                                        [](const TAV_Achievements_UnlockAchievementsCallbackInfo*) {});
    // No TickFeature in this wait: the unlock reaches the document without the feature's Tick.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            const FOverlayAchievement* Plain = Docs.Documents.Achievements.Find(FWideString(u"plain"));
            return Plain && Plain->Status == EOverlayAchievementStatus::Earned;
        }));
    EXPECT_EQ(Narrow(Docs.Documents.Achievements.Find(FWideString(u"plain"))->Name), "Plain");
    EXPECT_TRUE(Docs.Documents.Achievements.Find(FWideString(u"plain"))->UnlockTime.IsSet());

    // One definitions query for the whole feature: a refresh meeting it is already pending, the first one completes.
    TavTest::FTestBackend::Get().Control("POST", "/control/inject",
                                         R"({"route":"achievements-definitions","passthrough":true,"delay":1.0})");
    FNotificationRegistry& Hub = *One.Platform->GetSharedLookupObject();
    // Sends a refresh as the page would and returns its correlation id, under which the outcome
    // later shows up in IntentStatuses.
    const auto Refresh = [&]()
    {
        FRefreshAchievementsIntent Ask;
        Ask.IncludeDefinitions = true;
        FSocialOverlayIntent Result;
        EXPECT_EQ(BroadcastIntent(Hub, Result, One.Account, Ask), 1u);
        return Result.CorrelationId;
    };
    // Gives "" as long as there is no status or it is still being worked on, so that the waits can
    // poll it. After that it gives the error code, or "success" when there is none.
    const auto StatusOf = [&](const FWideString& Id) -> std::string
    {
        const FIntentStatus* Status = Docs.Documents.IntentStatuses.Find(Id);
        if (!Status || !Status->Status.IsSet() || Status->Status.GetValue() == EIntentStatus::Processing)
            return "";
        return Status->ErrorCode.IsSet() ? Narrow(Status->ErrorCode.GetValue()) : "success";
    };
    const FWideString First = Refresh();
    // The second refresh must not start before the query is really on its way, or there would be
    // nothing for it to collide with.
    ASSERT_TRUE(TickUntil([&] { return Feature->IsDefinitionsQueryInFlight(); }));
    const FWideString Second = Refresh();
    ASSERT_TRUE(TickUntil([&] { return StatusOf(Second) != ""; }));
    EXPECT_EQ(StatusOf(Second), "TAV_AlreadyPending");
    // The refused refresh must not take the running query down with it.
    EXPECT_TRUE(Feature->IsDefinitionsQueryInFlight());
    ASSERT_TRUE(TickUntil([&] { return StatusOf(First) != ""; }));
    EXPECT_EQ(StatusOf(First), "success");
    EXPECT_EQ(Docs.Documents.Achievements.Find(FWideString(u"plain"))->Status, EOverlayAchievementStatus::Earned)
        << "the refresh keeps the unlock";

    // The pieces of an entry: unlock seconds to calendar ticks, and an upsert that never clears a stored field.
    Vell::Tarnwick::FPlayerAchievement Record;
    // One second after the start of 1970. Ticks are 100 nanoseconds counted from the year 1, so
    // this is 621355968000000000 for 1970 plus 10000000 for the one second.
    Record.UnlockTime = 1;
    FOverlayAchievement Entry;
    FAchievementsFeature::ApplyPlayerAchievement(Entry, Record);
    EXPECT_EQ(Entry.UnlockTime.GetValue().TickCount, 621355968010000000);
    // Only the name is set. The upsert must take that over and leave the stored unlock time and
    // progress alone, and not overwrite them with unset values.
    FOverlayAchievement Bare;
    Bare.Name = u"renamed";
    FAchievementsFeature::UpsertAchievement(Docs, FWideString(u"plain"), Bare);
    EXPECT_EQ(Narrow(Docs.Documents.Achievements.Find(FWideString(u"plain"))->Name), "renamed");
    EXPECT_TRUE(Docs.Documents.Achievements.Find(FWideString(u"plain"))->UnlockTime.IsSet());
    EXPECT_TRUE(Docs.Documents.Achievements.Find(FWideString(u"plain"))->Progress.IsSet());
    List.ShutdownFeatures();
}

TEST_F(FriendsOverlayAchievementsTest, LeaderboardsFeatureListsTheLeaderboardsAndShowsTheFriendsView)
{
    // The two stats behind the three leaderboards below. "weekly" and "again" both rank by the
    // first one but write it as "Score" and "SCORE", so they fall together when names are compared
    // without case; "fastest" ranks by the other.
    TavTest::FTestBackend::Get().Control(
        "PUT", "/control/stats/deployment-1",
        R"([{"name":"Score","aggregation":"SUM"},{"name":"best","aggregation":"MAX"}])");
    TavTest::FTestBackend::Get().Control(
        "PUT", "/control/leaderboards/deployment-1",
        R"([{"name":"weekly","rankBy":{"stat":"Score","aggregation":"SUM"},"start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"},)"
        R"({"name":"again","rankBy":{"stat":"SCORE","aggregation":"SUM"},"start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"},)"
        R"({"name":"fastest","rankBy":{"stat":"best","aggregation":"MAX"},"start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"}])");
    for (FPlayer* Player : {&One, &Two})
    {
        bool bIngested = false;
        // Different scores, 40 for player one and 30 for player two, so each row can be told apart
        // later.
        const TAV_Stats_IngestData Data{1, "best", Player == &One ? 40 : 30};
        const TAV_Stats_IngestStatOptions Options{3, Player->ProductUser.Handle, &Data, 1, Player->ProductUser.Handle};
        TAV_Stats_IngestStat(Player->Handle<TAV_HStats, FStatsClient>(), &Options, &bIngested,
                             [](const TAV_Stats_IngestStatCompleteCallbackInfo* Info)
                             {
                                 // Leaves out interim codes such as a retry, so the wait ends with
                                 // the final answer only.
                                 if (TAV_EResult_IsOperationComplete(Info->ResultCode))
                                     *static_cast<bool*>(Info->ClientData) = true;
                             });
        ASSERT_TRUE(TickUntil([&] { return bIngested; }));
    }

    // Only a list holding the leaderboards bit runs the feature; the default set never does.
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    // Asks for the ten lowest feature bits. The leaderboards bit is still off afterwards, which is
    // why the feature has to run from a list of its own.
    Host->GetFeatures().ApplyFeatureList(0, 0x3FF);
    EXPECT_FALSE(Host->GetFeatures().IsFeatureEnabled(EOverlayFeature::Leaderboards));
    SetSocialOverlayHostForTesting(*One.Platform, Host);
    // Separate from the host's list: the feature runs in this one, while its documents are still
    // those of the host's user contexts.
    const auto List = MakeShared<FLeaderboardsOnlyFeatureList>();
    const auto Feature = MakeShared<FLeaderboardsFeature>();
    List->AddFeature(Feature);
    List->InitFeatures(One.Platform, &FPlatformClock::Seconds);
    ASSERT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Pending);
    FSocialOverlayUserContext& Docs = Host->GetUserContexts()->FindOrAdd(One.Account);

    // Ready with the token's leaderboards and stats; the first refresh lists the leaderboards by folded stat name,
    // one entry per name.
    int Ready = 0;
    List->WhenFeaturesReady(One.Platform, One.Account, [&Ready](FVellAccountId) { ++Ready; });
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Feature->Tick(0.02);
            // Two entries from three definitions, because the two that share a stat name end up as
            // one.
            return Ready == 1 && Docs.Documents.Leaderboards.Num() == 2;
        }));
    EXPECT_EQ(Feature->GetState(), ESocialOverlayFeatureState::Ready);
    const FOverlayLeaderboardDefinition* Fastest = Docs.Documents.Leaderboards.Find(FWideString(u"fastest"));
    ASSERT_NE(Fastest, nullptr);
    // Sorted by the stat's name and not the leaderboard's: "best" comes before "score", so
    // "fastest" has index 0 and the other entry index 1.
    EXPECT_EQ(Fastest->SortIndex, 0);
    EXPECT_EQ(Narrow(Fastest->Name), "best");
    const FOverlayLeaderboardDefinition* Weekly = Docs.Documents.Leaderboards.Find(FWideString(u"weekly"));
    const FOverlayLeaderboardDefinition* Again = Docs.Documents.Leaderboards.Find(FWideString(u"again"));
    // Exactly one of the two must be there. Which one survives is left open.
    ASSERT_TRUE((Weekly != nullptr) != (Again != nullptr)) << "one of the two definitions of the same name";
    EXPECT_EQ((Weekly ? Weekly : Again)->SortIndex, 1);

    // The friends view: rows keyed 0..n-1 in the client's order, then the players' names patched in.
    FNotificationRegistry& Hub = *One.Platform->GetSharedLookupObject();
    FViewFriendsLeaderboardIntent Ask;
    for (const FPlayer* Player : {&One, &Two})
    {
        FAccountIdVariant User;
        // The users are given by their product user ids, the same ones the stats were ingested
        // under.
        User.Value = Player->ProductUser;
        Ask.Payload.Users.Add(User);
    }
    Ask.Payload.Id = u"fastest";
    FSocialOverlayIntent Asked;
    ASSERT_EQ(BroadcastIntent(Hub, Asked, One.Account, Ask), 1u);
    EXPECT_EQ(Asked.Status.Status.GetValue(), EIntentStatus::Processing);
    // Rows appear before their names do, so the wait is on the name in the last row, key 1, and
    // not just on the number of rows.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Feature->Tick(0.02);
            const FOverlayLeaderboardRecord* Last = Docs.Documents.CurrentLeaderboardRecords.Find(1);
            return Docs.Documents.CurrentLeaderboardRecords.Num() == 2 && Last && !Last->DisplayName.IsEmpty();
        }));
    const FOverlayLeaderboardInfo& Info = Docs.Documents.CurrentLeaderboard.GetValue();
    EXPECT_FALSE(Info.IsWorldLeaderboard.GetValue());
    EXPECT_EQ(Narrow(Info.Name.GetValue()), "best");
    std::vector<std::pair<double, std::string>> Rows;
    for (int32 Rank : {0, 1})
    {
        const FOverlayLeaderboardRecord& Row = *Docs.Documents.CurrentLeaderboardRecords.Find(Rank);
        Rows.emplace_back(Row.Score, Narrow(Row.DisplayName));
    }
    // Sorted by score here, so the check covers which name belongs to which score and doesn't
    // depend on the order of the rows.
    std::sort(Rows.begin(), Rows.end());
    EXPECT_EQ(Rows, (std::vector<std::pair<double, std::string>>{{30.0, Two.Name}, {40.0, One.Name}}));
    const FIntentStatus* Done = Docs.Documents.IntentStatuses.Find(Asked.CorrelationId);
    ASSERT_TRUE(Done && Done->Status.IsSet());
    EXPECT_EQ(Done->Status.GetValue(), EIntentStatus::Complete);

    // Refused views, and the records setter marking the keys that went and the ones that came.
    FViewWorldLeaderboardIntent World;
    World.Id = u"no-such-board";
    FSocialOverlayIntent Refused;
    BroadcastIntent(Hub, Refused, One.Account, World);
    EXPECT_EQ(Narrow(Refused.Status.ErrorCode.GetValue()), "TAV_NotFound");
    // Emptied so that only the marks made by the setter below are seen.
    Docs.Changes.CurrentLeaderboardRecords.Empty();
    THashMap<int32, FOverlayLeaderboardRecord> Fresh;
    // The new set shares no key with the old one. The rows 0 and 1 go and 7 comes, and all three
    // must be marked, because the page has to hear of removed rows as well.
    Fresh.Add(7, FOverlayLeaderboardRecord());
    FLeaderboardsFeature::SetRecordsDocument(Docs, Fresh);
    EXPECT_EQ(Docs.Documents.CurrentLeaderboardRecords.Num(), 1);
    for (int32 Rank : {0, 1, 7})
        EXPECT_TRUE(Docs.Changes.CurrentLeaderboardRecords.Contains(Rank)) << Rank;
    List->ShutdownFeatures();
}
