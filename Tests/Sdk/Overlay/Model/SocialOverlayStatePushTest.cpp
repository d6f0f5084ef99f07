/// \file The state push against the page's view: the catalogue, the entry budget, the message forms, the single
/// documents, the change tests, the leaderboard setters and the retirement of final statuses. Each push text is also
/// checked against the document schemas; with TAV_STATE_PUSH_DUMP set, a randomized run's pushes and delivered copies
/// are written there for the Python and page-model checks.
#include "Sdk/Overlay/Model/SocialOverlayStatePush.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Tests/Sdk/Overlay/Model/OverlayModelSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace Vell::Tarnwick;

using namespace OverlayModelTesting;

namespace
{
// Ten feature bits, 0 to 9. The tests pass single bits to narrow a push: 2 lets out the
// application documents, 3 friends, 4 the game documents, 7 the leaderboard records, 8 the
// platform requests and 9 the presences.
constexpr uint32 GAllPushFeatures = 0x3FFu;
constexpr uint32 GGameFeatureBit = 1u << 4;

// A global, because the clock seam takes a plain function pointer that cannot capture the fixture.
// A test moves time by assigning to it before the next push.
FCalendarTime GPushClockNow;
FCalendarTime PushClock()
{
    return GPushClockNow;
}

// Equal indexes give equal keys, so a test can name the same friend again without keeping the key.
// In the page's text the key reads "[VELL]friend-7" for index 7.
FAccountIdVariant PushFriend(int Index)
{
    return VariantOf(FVellAccountId::FromString(FWideString::Sprintf(u"friend-%d", Index)));
}

// A test edits Context.Documents, marks the key or flag in Context.Changes and calls Push. The
// push compares the marked entries with Delivered, sends the differences and brings Delivered and
// the marks up to date, so the order of pushes within a test matters.
class StatePushTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        GPushClockNow = FCalendarTime(2026, 12, 19, 10, 30, 0, 250);
        FPlatformClockSeam::SetForTesting(nullptr, &PushClock);
    }
    void TearDown() override { FPlatformClockSeam::SetForTesting(nullptr, nullptr); }

    // One push; its text as UTF-8 (empty: nothing sent), checked against the document schemas.
    std::string Push(bool bInitialization, uint32 Features = GAllPushFeatures, const char16_t* Notes = u"")
    {
        FStatePushRequest Request;
        Request.bInitialization = bInitialization;
        Request.CollectedReason = FWideString(Notes);
        Request.EnabledFeatures = Features;
        // Context and Delivered are both changed by the build: sent entries are copied to
        // Delivered and their marks go. Calling Push twice is therefore not the same as calling it
        // once.
        const FStatePushResult Result = BuildStatePush(Context, Delivered, Request);
        bIncomplete = Result.bIncomplete;
        const std::string Text = Utf8(Result.JsonText);
        if (!Text.empty())
            CheckMessages(Text);
        return Text;
    }

    // Kept apart from Push because the ASSERT macros return without a value and so need a void
    // function. After a fatal failure in here Push still returns its text.
    void CheckMessages(const std::string& Text)
    {
        rapidjson::Document Parsed;
        Parsed.Parse<GParseFlags>(Text.c_str());
        ASSERT_FALSE(Parsed.HasParseError()) << Text;
        ASSERT_TRUE(Parsed.IsArray());
        for (rapidjson::SizeType Index = 0; Index < Parsed.Size(); ++Index)
        {
            // The schemas work on text, so each message is written out again by itself and checked
            // against the schema named after its document, for example "doc.friends". An empty
            // answer means no complaint.
            rapidjson::StringBuffer One;
            rapidjson::Writer<rapidjson::StringBuffer> Writer(One);
            Parsed[Index].Accept(Writer);
            const std::string Name = Parsed[Index]["name"].GetString();
            EXPECT_EQ(FSchemas::Get().Check("doc." + Name, One.GetString()), "") << One.GetString();
        }
    }

    FSocialOverlayUserContext Context;
    FSocialOverlayUserDocuments Delivered;
    bool bIncomplete = false;
};

// Adds the entry and its mark together, as an update push looks at marked keys. The range is First
// up to but not including First + Count.
void AddFriends(FSocialOverlayUserContext& Context, int First, int Count)
{
    for (int Index = First; Index < First + Count; ++Index)
    {
        const FAccountIdVariant Key = PushFriend(Index);
        Context.Changes.Friends.Add(Key);
        FOverlayFriendStatus& Entry = Context.Documents.Friends.FindOrInsert(Key);
        Entry.DisplayName = FWideString::Sprintf(u"Friend %d", Index);
    }
}

int CountOf(const std::string& Text, const std::string& Part)
{
    int Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++Count;
    return Count;
}
} // namespace

TEST_F(StatePushTest, CatalogueNamesFeaturesVersionsAndKeys)
{
    const FSocialOverlayDocumentInfo& Presences = GetSocialOverlayDocumentInfo(ESocialOverlayDocument::Presences);
    EXPECT_EQ(Utf8(FormatSocialOverlayDocumentVersion(Presences)), "1.3.220823");
    // The context is still empty, yet an initialization names each document: empty collections go
    // as "state":[] and unset single documents as an empty or default state.
    const std::string Text = Push(true);
    // Every document once, in catalogue order, with its header in the fixed order.
    EXPECT_EQ(CountOf(Text, "\"feature\":"), 18);
    EXPECT_NE(Text.find("{\"feature\":\"presence\",\"name\":\"presences\",\"reason\":\"[initialization]\","
                        "\"version\":\"1.3.220823\",\"collection\":true,\"keyName\":\"key\",\"state\":[]}"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("\"name\":\"current-leaderboard-records\",\"reason\":\"[initialization]\",\"version\":"
                        "\"1.0.220811\",\"collection\":true,\"keyName\":\"rank\""),
              std::string::npos);
    EXPECT_NE(Text.find("{\"feature\":\"application\",\"name\":\"app-info\",\"reason\":\"[initialization]\","
                        "\"version\":\"1.1.220811\",\"collection\":false,\"state\":{}}"),
              std::string::npos);
    // Initialization with no lobby sends the default lobby.
    EXPECT_NE(Text.find("\"name\":\"active-lobby\",\"reason\":\"[initialization]\",\"version\":\"1.0.230526\","
                        "\"collection\":false,\"state\":{\"id\":\"\",\"capacity\":0,\"status\":\"joining\"}}"),
              std::string::npos)
        << Text;
    size_t Last = 0;
    for (int Index = 0; Index < ESocialOverlayDocument::Count; ++Index)
    {
        const auto& Info = GetSocialOverlayDocumentInfo(ESocialOverlayDocument::Type(Index));
        // The closing quote belongs to the search text. Without it "current-leaderboard" could
        // also match the start of "current-leaderboard-records".
        const size_t At = Text.find("\"name\":\"" + Utf8(FWideString(Info.Name)) + "\"");
        // npos is the largest size_t and would pass the order check below, so a missing document
        // has to stop the test here.
        ASSERT_NE(At, std::string::npos) << Index;
        EXPECT_GE(At, Last) << Index;
        Last = At;
    }
    EXPECT_EQ(Push(false), "") << "a push where nothing changed sends nothing";
}

TEST_F(StatePushTest, GameFeatureGatesDocumentsFiveToTenAndKeepsTheirMarks)
{
    const FVellAccountId Member = FVellAccountId::FromString(u"member-1");
    Context.Changes.LobbyMembers.Add(Member);
    Context.Documents.LobbyMembers.Emplace(Member, FOverlayLobbyMember{3});
    // 0x3FF without bit 4 is 0x3EF. Six of the 18 documents belong to the game feature, which
    // leaves the 12 headers counted below.
    const std::string Initial = Push(true, GAllPushFeatures & ~GGameFeatureBit);
    for (const char* Name : {"pending-game-invites", "outgoing-game-invite", "game-info", "active-lobby",
                             "lobby-members", "pending-request-to-join"})
        EXPECT_EQ(Initial.find(std::string("\"name\":\"") + Name + "\""), std::string::npos) << Name;
    EXPECT_EQ(CountOf(Initial, "\"feature\":"), 12);
    // A closed feature must leave the mark in place; if it were dropped, the member would not
    // reach the page once the feature is turned on.
    EXPECT_TRUE(Context.Changes.LobbyMembers.Contains(Member));
    // Turned on, an update push takes the mark.
    EXPECT_NE(Push(false).find("\"name\":\"lobby-members\",\"reason\":\"[update]\",\"version\":\"1.0.230526\","
                               "\"collection\":true,\"keyName\":\"id\",\"add\":[{\"id\":\"member-1\",\"platform\":3}]"),
              std::string::npos);
    EXPECT_EQ(Context.Changes.LobbyMembers.Num(), 0);
}

TEST_F(StatePushTest, BudgetOfThreeHundredEntries)
{
    // 299 at counter 0 all go; the next collection gets one.
    AddFriends(Context, 0, 299);
    for (int Index = 0; Index < 3; ++Index)
    {
        const FAccountIdVariant Key = PushFriend(1000 + Index);
        Context.Changes.Presences.Add(Key);
        Context.Documents.Presences.FindOrInsert(Key).AppName = FWideString(u"Game");
    }
    // One budget runs across the collections: 299 friends and 1 presence make 300, so 2 presences
    // keep their marks. The next push sends those 2 and nothing for friends, hence the single
    // "add".
    std::string Text = Push(true, 1u << 3 | 1u << 9);
    EXPECT_TRUE(bIncomplete);
    EXPECT_EQ(Delivered.Friends.Num(), 299);
    EXPECT_EQ(Delivered.Presences.Num(), 1);
    EXPECT_EQ(Context.Changes.Presences.Num(), 2);
    Text = Push(false, 1u << 3 | 1u << 9);
    EXPECT_FALSE(bIncomplete);
    EXPECT_EQ(CountOf(Text, "\"add\":[{"), 1);
    EXPECT_EQ(Delivered.Presences.Num(), 3);

    // Exactly 300 take the partial path: all delivered, nothing left, yet incomplete.
    StatePushTest::Context = FSocialOverlayUserContext();
    Delivered = FSocialOverlayUserDocuments();
    AddFriends(Context, 0, 300);
    Text = Push(true, 1u << 3);
    // bIncomplete therefore does not prove that something is left: here a follow-up push would
    // find no friend to send.
    EXPECT_TRUE(bIncomplete);
    EXPECT_EQ(Delivered.Friends.Num(), 300);
    EXPECT_EQ(Context.Changes.Friends.Num(), 0);

    // 500: 300 now, 200 later as "add"; a collection reached with the budget spent gets "state":[] and is marked.
    StatePushTest::Context = FSocialOverlayUserContext();
    Delivered = FSocialOverlayUserDocuments();
    AddFriends(Context, 0, 500);
    // friend-7 is present but not marked, and friend-8 sits only in the delivered copy. The
    // initialization must clear the stale copy, since "state":[] empties the page's collection,
    // and must mark friend-7 itself so that a later push brings it.
    Context.Documents.Presences.FindOrInsert(PushFriend(7)).AppName = FWideString(u"Game");
    Delivered.Presences.FindOrInsert(PushFriend(8));
    Text = Push(true, 1u << 3 | 1u << 9);
    EXPECT_TRUE(bIncomplete);
    EXPECT_EQ(Delivered.Friends.Num(), 300);
    EXPECT_EQ(Context.Changes.Friends.Num(), 200);
    EXPECT_NE(Text.find("\"name\":\"presences\",\"reason\":\"[initialization]\",\"version\":\"1.3.220823\","
                        "\"collection\":true,\"keyName\":\"key\",\"state\":[]}"),
              std::string::npos);
    EXPECT_EQ(Delivered.Presences.Num(), 0);
    EXPECT_EQ(Context.Changes.Presences.Num(), 1);
    for (const auto& Pair : Delivered.Friends)
        EXPECT_NE(Text.find(Utf8(Pair.Key.ToKeyString())), std::string::npos);
    Text = Push(false, 1u << 3 | 1u << 9);
    EXPECT_FALSE(bIncomplete);
    EXPECT_EQ(CountOf(Text, "{\"key\":\"[VELL]friend-"), 201);
    EXPECT_EQ(Delivered.Friends.Num(), 500);
}

TEST_F(StatePushTest, UpdateFormsReasonAndRemovals)
{
    AddFriends(Context, 0, 3);
    Push(true, 1u << 3);
    // Only removals: "remove" alone; the notes follow the prefix.
    Context.Documents.Friends.Remove(PushFriend(1));
    // The record is already gone, so the mark is what tells the push to look at friend-1; the
    // delivered copy still holds it and so yields a "remove".
    Context.Changes.Friends.Add(PushFriend(1));
    // Added and removed before a push: nothing, but the mark goes.
    Context.Changes.Friends.Add(PushFriend(50));
    // Comparing the whole text also shows that no empty "add" or "update" list is written and that
    // friend-50, held by neither side, leaves no trace.
    EXPECT_EQ(Push(false, 1u << 3, u"a;b"),
              "[{\"feature\":\"friends\",\"name\":\"friends\",\"reason\":\"[update]a;b\",\"version\":\"1.2.220811\","
              "\"collection\":true,\"keyName\":\"key\",\"remove\":[\"[VELL]friend-1\"]}]");
    EXPECT_EQ(Context.Changes.Friends.Num(), 0);
    // A letter-case-only change of a display name delivers nothing.
    Context.Documents.Friends.Find(PushFriend(0))->DisplayName = FWideString(u"FRIEND 0");
    Context.Changes.Friends.Add(PushFriend(0));
    EXPECT_EQ(Push(false, 1u << 3), "");
    EXPECT_EQ(Context.Changes.Friends.Num(), 0);
    // A real change carries the change record under "update".
    Context.Documents.Friends.Find(PushFriend(2))->Type = EOverlayFriendStatus::Accepted;
    Context.Changes.Friends.Add(PushFriend(2));
    // An update names the entry by key, source and id and then carries the changed type; the
    // unchanged display name is left out.
    EXPECT_NE(Push(false, 1u << 3)
                  .find("\"update\":[{\"key\":\"[VELL]friend-2\",\"source\":\"VELL\",\"id\":"
                        "\"friend-2\",\"type\":\"accepted\"}]"),
              std::string::npos);
}

TEST_F(StatePushTest, SingleDocumentsLastErrorGameInfoAndEqualValues)
{
    constexpr uint32 Features = 1u << 2 | GGameFeatureBit;
    FOverlayGameInfo Game;
    Game.Active = true;
    Context.Documents.GameInfo = Game;
    // The initialization brings the game info into the delivered copy without a mark. The update
    // below can then be a single member instead of a whole record.
    Push(true, Features);
    // Turning inactive sends only the change, under "state".
    Context.Documents.GameInfo.GetValue().Active = false;
    Context.Changes.GameInfo = true;
    EXPECT_EQ(Push(false, Features),
              "[{\"feature\":\"game\",\"name\":\"game-info\",\"reason\":\"[update]\",\"version\":\"1.0.230526\","
              "\"collection\":false,\"state\":{\"active\":false}}]");
    // Marked but equal: nothing sent, the flag stays set.
    Context.Changes.GameInfo = true;
    EXPECT_EQ(Push(false, Features), "");
    // Single documents differ from collections here: an equal collection entry loses its mark,
    // while this flag remains and the comparison can run again in later pushes.
    EXPECT_TRUE(Context.Changes.GameInfo);

    // The last error: push N the error, N+1 the default dated by that push, N+2 nothing.
    FOverlayLastError Error;
    Error.ErrorCode = FWideString(u"TAV_NotFound");
    Error.ErrorMessage = FWideString(u"50% \"done\" </script>");
    Error.RelatedIntentName = FWideString(u"send-invite");
    Context.Documents.LastError = Error;
    Context.Changes.LastError = true;
    std::string Text = Push(false, Features);
    EXPECT_NE(Text.find("\"state\":{\"errorCode\":\"TAV_NotFound\",\"errorMessage\":\"50% \\\"done\\\" </script>\","
                        "\"relatedIntentName\":\"send-invite\""),
              std::string::npos)
        << Text;
    EXPECT_FALSE(Context.Documents.LastError.IsSet());
    // The clock moves before the second push so that the date in the default error shows which
    // push wrote it: 10:31:05.007 and not 10:30:00.250.
    GPushClockNow = FCalendarTime(2026, 12, 19, 10, 31, 5, 7);
    // Nothing is marked by the test here. Having sent the error, the state push follows up by
    // itself with the default, which clears the error on the page.
    Text = Push(false, Features);
    EXPECT_NE(Text.find("\"state\":{\"errorCode\":\"\",\"errorMessage\":\"\",\"relatedIntentName\":\"undefined\","
                        "\"lastUpdated\":\"2026-12-19T10:31:05.007Z\"}"),
              std::string::npos)
        << Text;
    EXPECT_EQ(Push(false, Features), "");

    // An error while "application" is off waits for it, and reaches the page once it is on.
    Context.Documents.LastError = Error;
    Context.Changes.LastError = true;
    // Only the game feature is on, and the game info equals its delivered copy, so nothing goes
    // out; the error must stay in the documents meanwhile.
    EXPECT_EQ(Push(false, GGameFeatureBit), "");
    EXPECT_TRUE(Context.Documents.LastError.IsSet());
    EXPECT_NE(Push(false, Features).find("TAV_NotFound"), std::string::npos);
}

TEST_F(StatePushTest, ChangeRecordsAndWholeEntries)
{
    constexpr uint32 Features = GGameFeatureBit | 1u << 8;
    const FVellAccountId Member = FVellAccountId::FromString(u"member-2");
    Context.Documents.LobbyMembers.Emplace(Member, FOverlayLobbyMember{1});
    FOverlayPlatformRequest Request;
    FOverlayPlatformRequestTarget Target;
    Target.UserId = FVellAccountId::FromString(u"target-1");
    Target.DisplayName = FWideString(u"Old");
    Request.Params.Target = Target;
    Context.Documents.PlatformRequests.Emplace(FWideString(u"req-1"), Request);
    // Puts the member and the request into the delivered copy, so that the edits below are sent as
    // updates and not as additions.
    Push(true, Features);

    // Set and cleared again before the push: the change from nothing to the default.
    Context.Documents.GameInfo = FOverlayGameInfo();
    Context.Documents.GameInfo.Reset();
    // The value ends where it began, unset, but the flag is set. The push must still send a state,
    // and it holds the three default members checked below.
    Context.Changes.GameInfo = true;
    // A member's platform: the whole entry; a target's display name: the action and that member only.
    Context.Documents.LobbyMembers.Find(Member)->Platform = 2;
    Context.Changes.LobbyMembers.Add(Member);
    // The new name sits two levels down, in the target inside the params. The push repeats that
    // nesting and leaves out the target's unchanged user id, while "action" goes along though it
    // did not change.
    Context.Documents.PlatformRequests.Find(FWideString(u"req-1"))->Params.Target.GetValue().DisplayName =
        FWideString(u"New");
    Context.Changes.PlatformRequests.Add(FWideString(u"req-1"));
    const std::string Text = Push(false, Features);
    EXPECT_NE(Text.find("\"update\":[{\"id\":\"req-1\",\"action\":\"sendInvite\",\"params\":{\"target\":"
                        "{\"displayName\":\"New\"}}}]"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("\"state\":{\"invitesAllowed\":false,\"active\":false,\"isLobby\":false}"), std::string::npos);
    EXPECT_NE(Text.find("\"update\":[{\"id\":\"member-2\",\"platform\":2}]"), std::string::npos);
}

TEST_F(StatePushTest, FinalIntentStatusesReachThePageOnceThenRemove)
{
    // Creates or rewrites the status under Id and marks it. Reusing an id moves the same record
    // on, as c-1 goes from processing to complete below.
    auto SetStatus = [&](const char16_t* Id, EIntentStatus::Type Status)
    {
        FIntentStatus& Entry = Context.Documents.IntentStatuses.FindOrInsert(FWideString(Id));
        Entry.IntentName = FWideString(u"send-invite");
        Entry.Status = Status;
        Context.Changes.IntentStatuses.Add(FWideString(Id));
    };
    constexpr uint32 Application = 1u << 2;
    Push(true, Application);
    SetStatus(u"c-1", EIntentStatus::Processing);
    EXPECT_NE(Push(false, Application).find("\"add\":[{\"correlationId\":\"c-1\""), std::string::npos);
    // An extra push with nothing marked gives a wrong retirement the chance to show: a status
    // still processing must outlive it.
    Push(false, Application);
    EXPECT_TRUE(Context.Documents.IntentStatuses.Find(FWideString(u"c-1")));
    SetStatus(u"c-1", EIntentStatus::Complete);
    EXPECT_NE(Push(false, Application).find("\"update\":[{\"correlationId\":\"c-1\",\"status\":\"complete\"}]"),
              std::string::npos);
    // The test neither removes nor marks c-1 here. Delivering the final status is what sets off
    // its removal, one push later, so the page sees the result before the entry goes.
    EXPECT_NE(Push(false, Application).find("\"remove\":[\"c-1\"]"), std::string::npos);

    // Held back by the budget: stays until delivered (the mended rule), then goes the same way.
    AddFriends(Context, 0, 300);
    SetStatus(u"c-2", EIntentStatus::Error);
    std::string Text = Push(false, Application | 1u << 3);
    EXPECT_EQ(Text.find("c-2"), std::string::npos);
    EXPECT_TRUE(Context.Documents.IntentStatuses.Find(FWideString(u"c-2")));
    Text = Push(false, Application | 1u << 3);
    EXPECT_NE(Text.find("\"add\":[{\"correlationId\":\"c-2\""), std::string::npos) << Text;
    EXPECT_NE(Push(false, Application).find("\"remove\":[\"c-2\"]"), std::string::npos);

    // With "application" off, a final status is kept for the page.
    SetStatus(u"c-3", EIntentStatus::Complete);
    // With no feature on, no document may go out, and a final status that was not sent may not be
    // retired.
    Push(false, 0);
    EXPECT_TRUE(Context.Documents.IntentStatuses.Find(FWideString(u"c-3")));
}

TEST_F(StatePushTest, FriendAndPresenceChangeTests)
{
    const FVellAccountId Account = FVellAccountId::FromString(u"vell-1");
    struct FFriendCase
    {
        const char* Name;
        // Make fills two default records, so a case states only what sets them apart; members it
        // leaves alone are unset on both sides.
        std::function<void(FOverlayFriendStatus&, FOverlayFriendStatus&)> Make;
        bool bDiffers;
    };
    const FFriendCase FriendCases[] = {
        {"nothing set", [](auto&, auto&) {}, false},
        {"case of the name",
         [](auto& A, auto& B)
         {
             A.DisplayName = FWideString(u"Ann");
             B.DisplayName = FWideString(u"ANN");
         },
         false},
        {"unset to empty name", [](auto&, auto& B) { B.DisplayName = FWideString(); }, true},
        {"empty to empty",
         [](auto& A, auto& B)
         {
             A.DisplayName = FWideString();
             B.DisplayName = FWideString(u"");
         },
         false},
        {"non-ASCII case",
         [](auto& A, auto& B)
         {
             // U+00E9 and U+00C9 are the small and capital form of one letter. They count as
             // different, so letter case is ignored for ASCII only.
             A.DisplayName = FWideString(u"\u00e9");
             B.DisplayName = FWideString(u"\u00c9");
         },
         true},
        {"gains vell",
         [&](auto&, auto& B) {
             B.Vell = FOverlayFriendAccount{Account, FWideString(u"k")};
         },
         true},
        {"vell key case",
         [&](auto& A, auto& B)
         {
             A.Vell = FOverlayFriendAccount{Account, FWideString(u"key")};
             B.Vell = FOverlayFriendAccount{Account, FWideString(u"KEY")};
         },
         false},
        {"type",
         [](auto& A, auto& B)
         {
             A.Type = EOverlayFriendStatus::Incoming;
             B.Type = EOverlayFriendStatus::Accepted;
         },
         true},
    };
    for (const FFriendCase& Case : FriendCases)
    {
        FOverlayFriendStatus A, B;
        Case.Make(A, B);
        EXPECT_EQ(EntryDiffers(A, B), Case.bDiffers) << Case.Name;
    }
    FOverlayPresence A, B;
    A.LobbyId = FWideString(u"lobby-x");
    B.LobbyId = FWideString(u"LOBBY-X");
    EXPECT_FALSE(EntryDiffers(A, B));
    // Zero is a set value and differs from unset. A then gets the same zero, which leaves Joinable
    // as the only difference for the last check.
    B.OnlinePlatformType = 0;
    EXPECT_TRUE(EntryDiffers(A, B));
    A.OnlinePlatformType = 0;
    A.Joinable = true;
    B.Joinable = false;
    EXPECT_TRUE(EntryDiffers(A, B));
}

TEST_F(StatePushTest, LeaderboardSettersMarkOnEveryCallAndMerge)
{
    FOverlayLeaderboardInfo Info;
    SetCurrentLeaderboard(Context.Documents, Context.Changes, Info);
    EXPECT_TRUE(Context.Documents.CurrentLeaderboard.IsSet());
    EXPECT_TRUE(Context.Changes.CurrentLeaderboard);
    Info.Id = FWideString(u"board");
    Info.IsWorldLeaderboard = true;
    SetCurrentLeaderboard(Context.Documents, Context.Changes, Info);
    FOverlayLeaderboardInfo NameOnly;
    NameOnly.Name = FWideString(u"Weekly");
    // Only Name is set here. The returned record still has the id and the world flag from the call
    // before, so unset members leave stored values alone.
    const FOverlayLeaderboardInfo& Stored = SetCurrentLeaderboard(Context.Documents, Context.Changes, NameOnly);
    EXPECT_EQ(Utf8(Stored.Id.GetValue()), "board");
    EXPECT_TRUE(Stored.IsWorldLeaderboard.GetValue());

    FOverlayLeaderboardRecord Record;
    Record.Score = 12.5;
    Record.User = PushFriend(3);
    Record.DisplayName = FWideString(u"Three");
    // The setter files the row under its rank, 1, and marks that rank; the record itself is given
    // no rank, and "rank" in the text comes from the key.
    SetCurrentLeaderboardRecord(Context.Documents, Context.Changes, 1, Record);
    std::string Text = Push(false, 1u << 7);
    EXPECT_NE(Text.find("\"add\":[{\"rank\":1,\"score\":12.5,\"userId\":\"friend-3\",\"userIdType\":\"VELL\","
                        "\"displayName\":\"Three\"}]"),
              std::string::npos)
        << Text;
    // The same row again is marked, and sends nothing.
    SetCurrentLeaderboardRecord(Context.Documents, Context.Changes, 1, Record);
    EXPECT_TRUE(Context.Changes.CurrentLeaderboardRecords.Contains(1));
    EXPECT_EQ(Push(false, 1u << 7), "");
    // A new score sends the whole row.
    Record.Score = 13;
    // Unlike a friend, a changed row is sent with its user and name too. The whole number 13 is
    // written without a fraction.
    SetCurrentLeaderboardRecord(Context.Documents, Context.Changes, 1, Record);
    EXPECT_NE(Push(false, 1u << 7).find("\"update\":[{\"rank\":1,\"score\":13,\"userId\":\"friend-3\""),
              std::string::npos);
}

TEST_F(StatePushTest, UserContextsAndTheDocumentAccessWithoutAHost)
{
    FSocialOverlayUserContexts Contexts;
    EXPECT_EQ(Contexts.GetPrimaryOverlayUser(), FVellAccountId());
    const FVellAccountId A = FVellAccountId::FromString(u"local-a");
    const FVellAccountId B = FVellAccountId::FromString(u"local-b");
    EXPECT_EQ(Contexts.Find(A), nullptr);
    Contexts.FindOrAdd(A);
    Contexts.FindOrAdd(B);
    EXPECT_EQ(Contexts.GetPrimaryOverlayUser(), A);
    // Asked twice, because reading the primary user must not change it. It moves to B only once A
    // is removed.
    EXPECT_EQ(Contexts.GetPrimaryOverlayUser(), A);
    EXPECT_TRUE(Contexts.Remove(A));
    EXPECT_EQ(Contexts.GetPrimaryOverlayUser(), B);

    // The active-lobby update: created when missing and marked, again with the same values; then nothing to send.
    FOverlayActiveLobbyUpdate Update{FWideString(u"lobby-1"), 8, EOverlayLobbyStatus::Joined};
    ApplyActiveLobbyUpdate(Context, Update);
    EXPECT_TRUE(Context.Changes.ActiveLobby);
    EXPECT_NE(Push(false, GGameFeatureBit).find("\"state\":{\"id\":\"lobby-1\",\"capacity\":8,\"status\":\"joined\"}"),
              std::string::npos);
    ApplyActiveLobbyUpdate(Context, Update);
    EXPECT_EQ(Push(false, GGameFeatureBit), "");

    // No platform: the callable gets TAV_NotConfigured and a throw-away record; nothing is found.
    TAV_EResult Seen = TAV_Success;
    PostActiveLobbyUpdate(TWeakPointer<FVaveRazidPlatform>(), FProductUserId(), Update,
                          [&](TAV_EResult Result) { Seen = Result; });
    EXPECT_EQ(Seen, TAV_NotConfigured);
    EXPECT_EQ(FindUserDocuments(TWeakPointer<FVaveRazidPlatform>(), FProductUserId()), nullptr);
}

TEST_F(StatePushTest, HostileTextsStayValidJson)
{
    // The closing zero ends the string, since it is passed as a bare pointer. 0xD800 is followed
    // by 'b' and so stays unpaired; the parser has to accept what the push writes for it.
    const char16_t Lone[] = {u'a', char16_t(0xD800), u'b', char16_t(0x2028), char16_t(0x01), 0};
    const FAccountIdVariant Key = PushFriend(9);
    Context.Changes.Friends.Add(Key);
    Context.Documents.Friends.FindOrInsert(Key).DisplayName = FWideString(Lone);
    FOverlayPresence& Presence = Context.Documents.Presences.FindOrInsert(Key);
    Presence.DetailedStatus = FWideString(u"\"quoted\" \\ %s %n </script><script>");
    const std::string Text = Push(true);
    rapidjson::Document Parsed;
    Parsed.Parse<GParseFlags>(Text.c_str());
    ASSERT_FALSE(Parsed.HasParseError()) << Text;
    // U+2028 stays raw; the control character is escaped.
    EXPECT_NE(Text.find("\xE2\x80\xA8\\u0001"), std::string::npos) << Text;
    // Percent signs come through as they are, which they would not if the text were used as a
    // format string.
    EXPECT_NE(Text.find("\\\"quoted\\\" \\\\ %s %n </script><script>"), std::string::npos);
}

namespace
{
// The delivered copy written whole, document by document, as the page should now hold it: an unset single-record
// document as its default value.
template <typename KeyType, typename EntryType>
void AddWholeCollection(FOverlayMemberMap& View, const char16_t* Name, const THashMap<KeyType, EntryType>& Entries)
{
    TArray<FJsBridgeOwnedValue> Elements;
    for (const auto& Pair : Entries)
        Elements.Add(FJsBridgeOwnedValue::FromObject(Pair.Value.WriteMembers(Pair.Key)));
    OverlayModel::AddValue(View, Name, FJsBridgeOwnedValue::FromArray(std::move(Elements)));
}
// ValueType's own defaults stand in for an unset document, so the type, and not the caller, fixes
// what the page holds then.
template <typename ValueType>
void AddWholeSingle(FOverlayMemberMap& View, const char16_t* Name, const TOptionalValue<ValueType>& Value)
{
    OverlayModel::AddObject(View, Name, Value.IsSet() ? Value.GetValue().WriteMembers() : ValueType().WriteMembers());
}

// DefaultErrorTime: when the page was last sent the default last error, which it holds while the copy holds none.
std::string WholeView(const FSocialOverlayUserDocuments& D, FCalendarTime DefaultErrorTime)
{
    FOverlayMemberMap View;
    AddWholeCollection(View, u"friends", D.Friends);
    AddWholeCollection(View, u"pending-platform-requests", D.PlatformRequests);
    AddWholeCollection(View, u"presences", D.Presences);
    AddWholeSingle(View, u"account-info", D.AccountInfo);
    AddWholeCollection(View, u"pending-game-invites", D.PendingGameInvites);
    AddWholeCollection(View, u"outgoing-game-invite", D.OutgoingGameInvites);
    AddWholeSingle(View, u"game-info", D.GameInfo);
    AddWholeSingle(View, u"active-lobby", D.ActiveLobby);
    AddWholeCollection(View, u"lobby-members", D.LobbyMembers);
    AddWholeCollection(View, u"pending-request-to-join", D.RequestsToJoin);
    AddWholeSingle(View, u"app-info", D.ApplicationInfo);
    AddWholeSingle(View, u"hotkey-info", D.HotKeyInfo);
    AddWholeCollection(View, u"intent-status", D.IntentStatuses);
    FOverlayLastError DefaultError;
    DefaultError.LastUpdated = DefaultErrorTime;
    // Passing the dated default keeps the general rule from applying: a plain default record would
    // lack the time at which the page was sent it.
    AddWholeSingle(View, u"last-error",
                   D.LastError.IsSet() ? D.LastError : TOptionalValue<FOverlayLastError>(DefaultError));
    AddWholeCollection(View, u"achievements", D.Achievements);
    AddWholeCollection(View, u"leaderboards", D.Leaderboards);
    AddWholeSingle(View, u"current-leaderboard", D.CurrentLeaderboard);
    AddWholeCollection(View, u"current-leaderboard-records", D.CurrentLeaderboardRecords);
    return JsonOf(std::move(View));
}

// Names from other players: quotes, backslashes, controls, "%", "</script>", a lone surrogate, U+2028, letter case.
FWideString HostileName(std::mt19937& Random, int Index)
{
    static const char16_t* const Parts[] = {u"Ann",       u"ANN",    u"\"q\"",  u"back\\slash", u"50%d%s",
                                            u"</script>", u"\u2028", u"\u00e9", u"\x01\x1f"};
    // The number in front stays the same for one index, so a later draw can turn "3 Ann" into "3
    // ANN", a change of letter case alone.
    FWideString Name = FWideString::Sprintf(u"%d ", Index);
    Name += Parts[Random() % (sizeof(Parts) / sizeof(Parts[0]))];
    if (Random() % 10 == 0)
        Name.AppendChar(char16_t(0xDC00));
    return Name;
}

// One random change to the user's records, each marked as a writer would.
void RandomChange(std::mt19937& Random, FSocialOverlayUserContext& Context)
{
    FSocialOverlayUserDocuments& D = Context.Documents;
    FSocialOverlayDocumentChanges& C = Context.Changes;
    // Indexes 0 to 39 keep the key space small, so later changes often hit entries that exist
    // already. The twelve draws map to cases 0 to 10 and the default; cases 1 and 2 share a body,
    // which makes single friend edits twice as likely.
    const int Index = int(Random() % 40);
    switch (Random() % 12)
    {
    case 0: // past the budget
        for (int Burst = 0; Burst < 320; ++Burst)
        {
            // Keys run from friend-100 to friend-499, apart from the single edits below, and can
            // repeat within a burst, so one friend may be renamed several times before a push.
            const FAccountIdVariant Key = PushFriend(100 + int(Random() % 400));
            C.Friends.Add(Key);
            D.Friends.FindOrInsert(Key).DisplayName = HostileName(Random, Burst);
        }
        break;
    case 1:
    case 2:
    {
        const FAccountIdVariant Key = PushFriend(Index);
        C.Friends.Add(Key);
        FOverlayFriendStatus& Entry = D.Friends.FindOrInsert(Key);
        if (Random() % 2)
            Entry.DisplayName = HostileName(Random, Index);
        else
            Entry.Type = EOverlayFriendStatus::Type(Random() % 5);
        if (Random() % 4 == 0)
            Entry.Vell = FOverlayFriendAccount{FVellAccountId::FromString(u"vell-x"), FWideString(u"Key")};
        break;
    }
    case 3:
    { // removal, sometimes of an entry added since the last push
        // The key may name no record at all. It is marked anyway, which gives the push marks for
        // entries that neither side holds.
        const FAccountIdVariant Key = PushFriend(Random() % 2 ? Index : 100 + int(Random() % 400));
        C.Friends.Add(Key);
        D.Friends.Remove(Key);
        break;
    }
    case 4:
    { // letter case only
        for (auto& Pair : D.Friends)
        {
            if (Pair.Value.DisplayName.IsSet() && Random() % 3 == 0)
            {
                C.Friends.Add(Pair.Key);
                Pair.Value.DisplayName = Pair.Value.DisplayName.GetValue().ToUpperAscii();
            }
        }
        break;
    }
    case 5:
    {
        const FAccountIdVariant Key = PushFriend(Index);
        C.Presences.Add(Key);
        FOverlayPresence& Entry = D.Presences.FindOrInsert(Key);
        Entry.Status = EOverlayPresenceStatus::Type(Random() % 5);
        Entry.LobbyId = HostileName(Random, Index);
        // The member can go back to unset, not only switch between true and false, so the push
        // also has to deal with a value that disappears.
        if (Random() % 3 == 0)
            Entry.Joinable.Reset();
        else
            Entry.Joinable = Random() % 2 == 0;
        break;
    }
    case 6:
    {
        // Eight ids for all draws, so a status that was final and retired can come back under the
        // same id.
        const FWideString Key = FWideString::Sprintf(u"corr-%d", Index % 8);
        C.IntentStatuses.Add(Key);
        FIntentStatus& Entry = D.IntentStatuses.FindOrInsert(Key);
        Entry.IntentName = FWideString(u"send-invite");
        Entry.Status = EIntentStatus::Type(Random() % 3);
        if (Entry.Status.GetValue() == EIntentStatus::Error)
            Entry.ErrorCode = FWideString(u"TAV_NotFound");
        break;
    }
    case 7:
    {
        FOverlayLastError Error;
        Error.ErrorCode = FWideString(u"TAV_TimedOut");
        Error.ErrorMessage = HostileName(Random, Index);
        Error.RelatedIntentName = FWideString(u"join-game");
        C.LastError = true;
        D.LastError = Error;
        break;
    }
    case 8:
    {
        C.GameInfo = true;
        if (Random() % 4 == 0)
        {
            D.GameInfo.Reset();
            break;
        }
        if (!D.GameInfo.IsSet())
            D.GameInfo = FOverlayGameInfo();
        D.GameInfo.GetValue().Active = Random() % 2 == 0;
        D.GameInfo.GetValue().AppName = HostileName(Random, Index);
        break;
    }
    case 9:
        // Draws inside braces run from left to right, so one seed gives the same lobby with any
        // compiler. The call marks the document itself, which is why no flag is set here.
        ApplyActiveLobbyUpdate(Context, FOverlayActiveLobbyUpdate{HostileName(Random, Index), int64(Random() % 64),
                                                                  EOverlayLobbyStatus::Type(Random() % 4)});
        break;
    case 10:
    {
        FOverlayLeaderboardRecord Record;
        Record.Score = double(Random() % 1000) / 4;
        Record.User = PushFriend(Index);
        Record.DisplayName = HostileName(Random, Index);
        SetCurrentLeaderboardRecord(D, C, int32(Index % 12), Record);
        break;
    }
    default:
    {
        const FWideString Key = FWideString::Sprintf(u"request-%d", Index % 6);
        C.PlatformRequests.Add(Key);
        if (Random() % 4 == 0)
        {
            D.PlatformRequests.Remove(Key);
            break;
        }
        FOverlayPlatformRequest& Entry = D.PlatformRequests.FindOrInsert(Key);
        FOverlayPlatformRequestTarget Target;
        Target.DisplayName = HostileName(Random, Index);
        if (Random() % 2)
            Target.UserId = FVellAccountId::FromString(u"target-user");
        Entry.Params.Target = Target;
        break;
    }
    }
}
} // namespace

TEST_F(StatePushTest, RandomizedRunsStayValidAndDumpForThePageModel)
{
    const char* DumpPath = std::getenv("TAV_STATE_PUSH_DUMP");
    std::ofstream Dump;
    if (DumpPath != nullptr)
        Dump.open(DumpPath);
    for (uint32 Seed = 1; Seed <= 6; ++Seed)
    {
        std::mt19937 Random(Seed);
        StatePushTest::Context = FSocialOverlayUserContext();
        Delivered = FSocialOverlayUserDocuments();
        FCalendarTime DefaultErrorTime;
        for (int Step = 0; Step < 60; ++Step)
        {
            // Step 0 has to initialize, as the page starts with nothing; later about one push in
            // 25 does.
            const bool bInitialization = Step == 0 || Random() % 25 == 0;
            for (uint32 Changes = Random() % 5; Changes > 0; --Changes)
                RandomChange(Random, Context);
            // Features switched off and on between the initializations, which enable everything.
            const uint32 Features =
                bInitialization || Random() % 3 ? GAllPushFeatures : uint32(Random()) & GAllPushFeatures;
            // Step gives the second and Seed the millisecond: seed 3 at step 42 is 11:00:42.003.
            // No two pushes share a time, so a default error can be traced to its push.
            GPushClockNow = FCalendarTime(2026, 12, 19, 11, 0, Step % 60, int(Seed));
            const std::string Text = Push(bInitialization, Features, Step % 7 == 0 ? u"HotKey Pressed;x" : u"");
            // A last-error message while the copy holds no error means that this push sent the
            // default, dated now. The time is kept until the next such push, for WholeView to
            // show.
            if (!Delivered.LastError.IsSet() && Text.find("\"name\":\"last-error\"") != std::string::npos)
                DefaultErrorTime = GPushClockNow;
            // Two lines a step, the push and then the view that should result. Control characters
            // are escaped in JSON, so no tab or line feed from a name can break the line format.
            if (Dump.is_open())
                Dump << "push\t" << Seed << '\t' << Text << "\nview\t" << Seed << '\t'
                     << WholeView(Delivered, DefaultErrorTime) << '\n';
            if (HasFailure())
                return;
        }
    }
    // A file that could not be opened fails here too, since open then leaves the stream in a
    // failed state; is_open alone would skip the dump in silence.
    if (DumpPath != nullptr)
        EXPECT_TRUE(Dump.good()) << DumpPath;
}

namespace
{
// Every document filled and marked, so that both writers meet every record kind.
void FillEveryDocumentForWriterCheck(std::mt19937& Random, FSocialOverlayUserContext& Context)
{
    FSocialOverlayUserDocuments& D = Context.Documents;
    FSocialOverlayDocumentChanges& C = Context.Changes;
    // Draws come only from Random and their number does not depend on what Context holds, so two
    // equal generators stay in step after this call.
    const int Index = int(Random() % 40);
    FOverlayAccountInfo Account;
    Account.Id = FVellAccountId::FromString(u"me");
    Account.DisplayName = HostileName(Random, Index);
    Account.AuthToken = FWideString(u"token");
    FOverlayIdentity Identity;
    Identity.Account = PushFriend(Index);
    Identity.DisplayName = HostileName(Random, Index);
    Account.Identities = TArray<FOverlayIdentity>{Identity, FOverlayIdentity()};
    D.AccountInfo = Account;
    C.AccountInfo = true;
    FOverlayGameInvite Invite;
    Invite.AppName = HostileName(Random, Index);
    D.PendingGameInvites.FindOrInsert(PushFriend(Index)) = Invite;
    C.PendingGameInvites.Add(PushFriend(Index));
    FOverlayOutgoingGameInvite Outgoing;
    Outgoing.AppId = HostileName(Random, Index);
    D.OutgoingGameInvites.FindOrInsert(PushFriend(Index)) = Outgoing;
    C.OutgoingGameInvites.Add(PushFriend(Index));
    const FVellAccountId Member = FVellAccountId::FromString(FWideString::Sprintf(u"member-%d", Index % 5));
    D.LobbyMembers.FindOrInsert(Member).Platform = int32(Random() % 7);
    C.LobbyMembers.Add(Member);
    FOverlayRequestToJoin Request;
    Request.AppName = HostileName(Random, Index);
    Request.FriendId = Member;
    Request.LastUpdatedTime = FCalendarTime(2026, 12, 19, 9, 0, Index, 7);
    D.RequestsToJoin.FindOrInsert(Member) = Request;
    C.RequestsToJoin.Add(Member);
    FOverlayApplicationInfo Application;
    Application.Locale = HostileName(Random, Index);
    Application.Visible = Random() % 2 == 0;
    D.ApplicationInfo = Application;
    C.ApplicationInfo = true;
    FOverlayHotKeyInfo HotKey;
    HotKey.Name = TArray<FWideString>{FWideString(u"Shift"), HostileName(Random, Index)};
    HotKey.Pressed = Random() % 2 == 0;
    D.HotKeyInfo = HotKey;
    C.HotKeyInfo = true;
    const FWideString AchievementKey = FWideString::Sprintf(u"ach-%d", Index % 9);
    FOverlayAchievement& Achievement = D.Achievements.FindOrInsert(AchievementKey);
    Achievement.Name = HostileName(Random, Index);
    Achievement.Progress = double(Random() % 9) / 8;
    Achievement.StatInfo = TArray<FOverlayStatInfo>{FOverlayStatInfo{HostileName(Random, Index), 0.5, 3.0}};
    C.Achievements.Add(AchievementKey);
    const FWideString BoardKey = FWideString::Sprintf(u"board-%d", Index % 4);
    FOverlayLeaderboardDefinition& Board = D.Leaderboards.FindOrInsert(BoardKey);
    Board.Name = HostileName(Random, Index);
    Board.SortIndex = Index;
    C.Leaderboards.Add(BoardKey);
    FOverlayLeaderboardInfo Info;
    Info.Id = BoardKey;
    Info.StartTime = FCalendarTime(2026, 12, 1, 0, 0, 0, 0);
    SetCurrentLeaderboard(D, C, Info);
}
} // namespace

TEST_F(StatePushTest, DirectWritingMatchesTheBridgeValuesOverRandomizedRuns)
{
    for (uint32 Seed = 11; Seed <= 14; ++Seed)
    {
        // The same changes on both sides: one generator each from one seed, and one for the requests.
        std::mt19937 RandomDirect(Seed);
        // A shared generator would give the two sides different changes, because each draw moves
        // it on.
        std::mt19937 RandomBuilt(Seed);
        std::mt19937 RandomRequest(Seed * 7);
        FSocialOverlayUserContext Direct;
        FSocialOverlayUserContext Built;
        FSocialOverlayUserDocuments DeliveredDirect;
        FSocialOverlayUserDocuments DeliveredBuilt;
        for (int Step = 0; Step < 50 && !HasFailure(); ++Step)
        {
            FStatePushRequest Request;
            Request.bInitialization = Step == 0 || RandomRequest() % 20 == 0;
            // Three pushes in four enable everything. In contrast to the dumped run, an
            // initialization may come with features off here.
            Request.EnabledFeatures = RandomRequest() % 4 ? GAllPushFeatures : RandomRequest() & GAllPushFeatures;
            Request.CollectedReason = Step % 5 == 0 ? FWideString(u";50% </script>") : FWideString();
            if (Step % 6 == 0)
            {
                FillEveryDocumentForWriterCheck(RandomDirect, Direct);
                FillEveryDocumentForWriterCheck(RandomBuilt, Built);
            }
            for (uint32 Changes = RandomDirect() % 5; Changes > 0; --Changes)
                RandomChange(RandomDirect, Direct);
            // RandomChange can draw once per friend in the map, so the generators stay in step
            // only while both contexts hold the same records. A writer that left its context
            // different could show up in later steps as well.
            for (uint32 Changes = RandomBuilt() % 5; Changes > 0; --Changes)
                RandomChange(RandomBuilt, Built);
            // Both builds must read one frozen time, or the dates in the default last error could
            // differ.
            GPushClockNow = FCalendarTime(2026, 12, 19, 12, 0, Step, int(Seed));
            // Each build uses up marks and fills its own delivered copy, so the two must not share
            // a context.
            const FStatePushResult A = BuildStatePush(Direct, DeliveredDirect, Request);
            const FStatePushResult B = BuildStatePushThroughBridgeValues(Built, DeliveredBuilt, Request);
            EXPECT_TRUE(A.JsonText == B.JsonText) << "seed " << Seed << " step " << Step << "\n"
                                                  << Utf8(A.JsonText) << "\n  built: " << Utf8(B.JsonText);
            // Equal text alone would not show that both writers judged the budget in the same way.
            EXPECT_EQ(A.bIncomplete, B.bIncomplete);
        }
    }
}
