/// \file The social overlay model records written to JSON: a table of records with the exact text the page gets,
/// each also checked against its schema; the account-id variant's texts; the change records and merges; the page
/// text readers. With TAV_OVERLAY_MODEL_DUMP set, the table's texts are written there for the Python check.
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"
#include "Sdk/Overlay/Model/OverlayGameModels.h"
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Tests/Sdk/Overlay/Model/OverlayModelSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

using namespace Vell::Tarnwick;

using namespace OverlayModelTesting;

namespace
{
// Made inside the tests: nothing may allocate before the test allocator is installed.
FVellAccountId ModelAccount(const char16_t* Text)
{
    return FVellAccountId::FromString(FWideString(Text));
}

// Being a function, it interns the name only when a running test calls it, which keeps to the rule
// stated above ModelAccount.
FInternedName ModelSteamName()
{
    return FInternedName::FromWideCString(u"STEAM");
}

// Kind 3 holding any number, valid or not.
FAccountIdVariant ModelPlatformVariant(uint64 Number)
{
    FIntegratedPlatformAccountId Platform;
    Platform.PlatformType = ModelSteamName();
    // TVariantIndex<1> picks the number alternative outright. The number does not pass through
    // FromString, so ids can be built that the parser would refuse.
    Platform.Value = FIntegratedPlatformAccountId::FValue(TVariantIndex<1>(), Number);
    FAccountIdVariant Variant;
    Variant.Value = Platform;
    return Variant;
}

// ModelClock is installed as a plain function pointer and can carry no state, so the time travels
// through this global. Set it before the clock is read.
FCalendarTime GModelClockNow;
FCalendarTime ModelClock()
{
    return GModelClockNow;
}

// One case of the table. The three texts are bare pointers and must be string literals or live as
// long as the row. Expected is compared byte for byte, so the order of the members counts, and
// Schema must be the name of a definition in the schema file.
struct FModelRow
{
    const char* Name;
    const char* Schema;
    // Deferred: the record is built and written when the test calls this, not while the table is
    // being filled.
    std::function<std::string()> Write;
    const char* Expected;
};

// The rows outlive this function, so their lambdas capture Me, User and Steam by value; a capture
// by reference would dangle once the table is returned.
std::vector<FModelRow> ModelTable()
{
    const FVellAccountId Me = ModelAccount(u"acct-1");
    const FProductUserId User = FProductUserId::FromString(FWideString(u"puid-1"));
    // The factory turns an invalid id into the empty variant, so the [STEAM] key expected below
    // also shows that this number was accepted.
    const FAccountIdVariant Steam = FAccountIdVariant::FromIntegratedPlatformAccountId(
        FIntegratedPlatformAccountId::FromString(ModelSteamName(), FWideString(u"76561197960287930")));
    std::vector<FModelRow> Rows;
    // Add may capture Rows by reference because it is called only while this function runs.
    auto Add = [&Rows](const char* Name, const char* Schema, std::function<std::string()> Write, const char* Expected) {
        Rows.push_back({Name, Schema, std::move(Write), Expected});
    };

    // Account information.
    Add(
        "account info by default", "accountInfo", [] { return JsonOf(FOverlayAccountInfo().WriteMembers()); },
        R"({"platform":"unknown"})");
    // The three identities show what an unset field leaves out. With an account both source and id
    // are written, with only a name neither is, and an empty identity still takes its place in the
    // list as {}.
    Add(
        "account info in full", "accountInfo",
        [=]
        {
            FOverlayAccountInfo Info;
            Info.Id = Me;
            Info.DisplayName = FWideString(u"Me");
            Info.AuthToken = FWideString(u"tok");
            Info.DisplayNameSource = FWideString(u"vell");
            Info.Platform = EOverlayPlatform::Windows;
            FOverlayIdentity Linked;
            Linked.Account = VariantOf(User);
            Linked.DisplayName = FWideString(u"P");
            FOverlayIdentity NameOnly;
            NameOnly.DisplayName = FWideString(u"D");
            Info.Identities = TArray<FOverlayIdentity>{Linked, NameOnly, FOverlayIdentity()};
            return JsonOf(Info.WriteMembers());
        },
        R"({"id":"acct-1","displayName":"Me","authToken":"tok","displayNameSource":"vell","platform":"windows",)"
        R"("identities":[{"source":"PUID","id":"puid-1","displayName":"P"},{"displayName":"D"},{}]})");
    // A set id whose handle is unknown is still written, as an empty text. Only an unset id leaves
    // the member out, as in the first row.
    Add(
        "account info of a released id", "accountInfo",
        []
        {
            FOverlayAccountInfo Info;
            Info.Id = ReleasedAccount();
            return JsonOf(Info.WriteMembers());
        },
        R"({"id":"","platform":"unknown"})");
    // A number past the last name keeps the member but gives it an empty text, so it differs both
    // from an unset platform and from "unknown".
    Add(
        "platform byte 7", "accountInfo",
        []
        {
            FOverlayAccountInfo Info;
            Info.Platform = EOverlayPlatform::Type(7);
            return JsonOf(Info.WriteMembers());
        },
        R"({"platform":""})");

    // Friends and presences.
    Add(
        "friend keyed by the empty variant", "friend",
        [] { return JsonOf(FOverlayFriendStatus().WriteMembers(FAccountIdVariant())); },
        R"({"key":"[UNKNOWN]","source":"UNKNOWN","id":""})");
    // The key is the kind in brackets followed by the id, here [PUID] and puid-1; source and id
    // repeat the two parts separately.
    Add(
        "friend keyed by a product user", "friend",
        [=] { return JsonOf(FOverlayFriendStatus().WriteMembers(VariantOf(User))); },
        R"({"key":"[PUID]puid-1","source":"PUID","id":"puid-1"})");
    Add(
        "friend on Steam with its platform account", "friend",
        [=]
        {
            FOverlayFriendStatus Friend;
            Friend.DisplayName = FWideString(u"Ann");
            Friend.Type = EOverlayFriendStatus::Accepted;
            // The account entry carries its key as a text, so the row makes it with ToKeyString
            // from the same account to keep the id and the key in step.
            Friend.Vell = FOverlayFriendAccount{Me, VariantOf(Me).ToKeyString()};
            return JsonOf(Friend.WriteMembers(Steam));
        },
        R"({"key":"[STEAM]76561197960287930","source":"STEAM","id":"76561197960287930","displayName":"Ann",)"
        R"("type":"accepted","vell":{"id":"acct-1","key":"[VELL]acct-1"}})");
    Add(
        "friendship byte 7", "friend",
        [=]
        {
            FOverlayFriendStatus Friend;
            Friend.Type = EOverlayFriendStatus::Type(7);
            return JsonOf(Friend.WriteMembers(VariantOf(Me)));
        },
        R"({"key":"[VELL]acct-1","source":"VELL","id":"acct-1","type":""})");
    // The kind survives a released handle: the key is [VELL] with nothing after it, whereas the
    // empty variant gives [UNKNOWN].
    Add(
        "presence of a released handle, status only", "presence",
        []
        {
            FOverlayPresence Presence;
            Presence.Status = EOverlayPresenceStatus::ExtendedAway;
            return JsonOf(Presence.WriteMembers(VariantOf(ReleasedAccount())));
        },
        R"({"key":"[VELL]","source":"VELL","id":"","status":"extendedAway"})");
    // Set values that look empty are still written: sameSession as false and detailedStatus as "".
    // The row also pins the escaped quotes in the name, the slash left as it is in the lobby id,
    // and a negative number.
    Add(
        "presence in full", "presence",
        [=]
        {
            FOverlayPresence Presence;
            Presence.Status = EOverlayPresenceStatus::Online;
            Presence.AppId = FWideString(u"app");
            Presence.AppName = FWideString(u"Game \"One\"");
            Presence.Joinable = true;
            Presence.SameSession = false;
            Presence.Platform = EOverlayPlatform::Nintendo;
            Presence.IntegratedPlatform = FWideString(u"STEAM");
            Presence.OnlinePlatformType = -3;
            Presence.DetailedStatus = FWideString();
            Presence.LobbyId = FWideString(u"lobby/1");
            return JsonOf(Presence.WriteMembers(VariantOf(Me)));
        },
        R"({"key":"[VELL]acct-1","source":"VELL","id":"acct-1","status":"online","appId":"app",)"
        R"("appName":"Game \"One\"","joinable":true,"sameSession":false,"platform":"nintendo",)"
        R"("integratedPlatform":"STEAM","onlinePlatformType":-3,"detailedStatus":"","lobbyId":"lobby/1"})");

    // Game models.
    Add(
        "game invite in full", "gameInvite",
        [=]
        {
            FOverlayGameInvite Invite;
            Invite.AppId = FWideString(u"app");
            Invite.AppName = FWideString(u"Game");
            // U+00C5 becomes the two UTF-8 bytes C3 85. The expected text is an ordinary literal
            // because a raw one would not process \x, and the s that follows is no hex digit, so
            // the escape ends after 85.
            Invite.DisplayName = FWideString(u"\u00c5sa");
            return JsonOf(Invite.WriteMembers(VariantOf(User)));
        },
        "{\"key\":\"[PUID]puid-1\",\"source\":\"PUID\",\"friendId\":\"puid-1\",\"appId\":\"app\",\"appName\":\"Game\","
        "\"displayName\":\"\xc3\x85sa\"}");
    // The number travels as text. 2^64 - 1 has more digits than a double can hold, and a JSON
    // number might arrive rounded.
    Add(
        "outgoing invite to the largest platform number", "outgoingGameInvite",
        [] { return JsonOf(FOverlayOutgoingGameInvite().WriteMembers(ModelPlatformVariant(UINT64_MAX))); },
        R"({"key":"[STEAM]18446744073709551615","source":"STEAM","friendId":"18446744073709551615"})");
    Add(
        "request to join on a leap day", "requestToJoin",
        [=]
        {
            FOverlayRequestToJoin Request;
            Request.AppName = FWideString(u"Game");
            Request.FriendId = ReleasedAccount();
            // The last argument is milliseconds and is padded to three digits, so 7 is written as
            // .007.
            Request.LastUpdatedTime = FCalendarTime(2024, 2, 29, 13, 5, 9, 7);
            return JsonOf(Request.WriteMembers(Me));
        },
        R"({"id":"acct-1","appName":"Game","friendId":"","lastUpdatedTime":"2024-02-29T13:05:09.007Z"})");
    // The account is an argument of WriteMembers, not an optional field, so id is present even
    // when its text is empty.
    Add(
        "request to join from a released id", "requestToJoin",
        [] { return JsonOf(FOverlayRequestToJoin().WriteMembers(ReleasedAccount())); }, R"({"id":""})");
    // The three flags that start as false are written. The unset appId, appName and isLobbyOwner
    // are left out.
    Add(
        "game info by default", "gameInfo", [] { return JsonOf(FOverlayGameInfo().WriteMembers()); },
        R"({"invitesAllowed":false,"active":false,"isLobby":false})");
    Add(
        "active lobby by default", "activeLobby", [] { return JsonOf(FOverlayActiveLobby().WriteMembers()); },
        R"({"id":"","capacity":0,"status":"joining"})");
    // Four is the first number past the names. As with the platform, the member stays and its text
    // is empty.
    Add(
        "active lobby status byte 4", "activeLobby",
        []
        {
            FOverlayActiveLobby Lobby;
            Lobby.Id = FWideString(u"L");
            Lobby.Capacity = 64;
            Lobby.Status = EOverlayLobbyStatus::Type(4);
            return JsonOf(Lobby.WriteMembers());
        },
        R"({"id":"L","capacity":64,"status":""})");
    // Here the platform is a bare number, not one of the texts that account information and
    // presences use.
    Add(
        "lobby member", "lobbyMember",
        [=]
        {
            FOverlayLobbyMember Member;
            Member.Platform = 5;
            return JsonOf(Member.WriteMembers(Me));
        },
        R"({"id":"acct-1","platform":5})");

    // Achievements and leaderboards.
    Add(
        "achievement in full", "achievement",
        []
        {
            FOverlayAchievement Achievement;
            Achievement.Name = FWideString(u"First");
            Achievement.Description = FWideString(u"Do it");
            Achievement.CompletionDescription = FWideString(u"Done");
            Achievement.IconUrl = FWideString(u"https://x/i.png");
            Achievement.Status = EOverlayAchievementStatus::Locked;
            Achievement.Progress = 0.5;
            // Tick 0 is the first moment of the year 1. It is a set value, so the date is written
            // and not mistaken for a missing one.
            Achievement.UnlockTime = FCalendarTime::FromTicks(0);
            // The second entry leaves its current value unset with {}, so only name and threshold
            // appear. Whole doubles are written without a fraction: 3.0 becomes 3 and 10.0 becomes
            // 10.
            Achievement.StatInfo = TArray<FOverlayStatInfo>{FOverlayStatInfo{FWideString(u"kills"), 3.0, 10.0},
                                                            FOverlayStatInfo{FWideString(u"wins"), {}, 0.25}};
            return JsonOf(Achievement.WriteMembers(FWideString(u"ach-1")));
        },
        R"({"id":"ach-1","name":"First","description":"Do it","completionDescription":"Done",)"
        R"("iconUrl":"https://x/i.png","status":"locked","progress":0.5,"unlockTime":"0001-01-01T00:00:00.000Z",)"
        R"("statInfo":[{"name":"kills","current":3,"threshold":10},{"name":"wins","threshold":0.25}]})");
    Add(
        "achievement status byte 4 with an empty stat list", "achievement",
        []
        {
            FOverlayAchievement Achievement;
            Achievement.Status = EOverlayAchievementStatus::Type(4);
            // A list that is set but empty writes "statInfo":[], while the unset completion text,
            // progress and unlock time disappear.
            Achievement.StatInfo = TArray<FOverlayStatInfo>();
            return JsonOf(Achievement.WriteMembers(FWideString(u"a")));
        },
        R"({"id":"a","name":"","description":"","iconUrl":"","status":"","statInfo":[]})");
    Add(
        "leaderboard definition", "leaderboardDefinition",
        [] {
            return JsonOf(FOverlayLeaderboardDefinition{FWideString(u"Kills"), 3}.WriteMembers(FWideString(u"lb1")));
        },
        R"({"id":"lb1","name":"Kills","sortIndex":3})");
    // All fields start unset, so nothing is written but the braces.
    Add(
        "leaderboard info by default", "leaderboardInfo",
        [] { return JsonOf(FOverlayLeaderboardInfo().WriteMembers()); }, "{}");
    Add(
        "leaderboard info in full", "leaderboardInfo",
        []
        {
            FOverlayLeaderboardInfo Info;
            Info.IsWorldLeaderboard = true;
            // Without time arguments the date means midnight, written in full as 00:00:00.000.
            Info.StartTime = FCalendarTime(2025, 1, 1);
            Info.EndTime = FCalendarTime(2025, 12, 31, 23, 59, 59, 999);
            Info.Id = FWideString(u"lb1");
            Info.Name = FWideString(u"KILLS");
            return JsonOf(Info.WriteMembers());
        },
        R"({"isWorldLeadboard":true,"startTime":"2025-01-01T00:00:00.000Z","endTime":"2025-12-31T23:59:59.999Z",)"
        R"("id":"lb1","name":"KILLS"})");
    // The rank is passed in by the caller and is not part of the record. The user is split into
    // userId and userIdType, with no bracketed key as friends have.
    Add(
        "leaderboard record of a product user", "leaderboardRecord",
        [=] {
            return JsonOf(FOverlayLeaderboardRecord{12.5, VariantOf(User), FWideString(u"Bo")}.WriteMembers(1));
        },
        R"({"rank":1,"score":12.5,"userId":"puid-1","userIdType":"PUID","displayName":"Bo"})");
    // The user is a plain variant, not an optional, so an empty one still writes both members,
    // with UNKNOWN as the type.
    Add(
        "leaderboard record without a user", "leaderboardRecord",
        [] { return JsonOf(FOverlayLeaderboardRecord().WriteMembers(2)); },
        R"({"rank":2,"score":0,"userId":"","userIdType":"UNKNOWN","displayName":""})");

    // Application models.
    Add(
        "application info by default", "applicationInfo",
        [] { return JsonOf(FOverlayApplicationInfo().WriteMembers()); }, "{}");
    Add(
        "application info in full, launch byte 2", "applicationInfo",
        []
        {
            FOverlayApplicationInfo Info;
            Info.Locale = FWideString(u"de-DE");
            Info.Visible = true;
            Info.ExclusiveInput = false;
            Info.DisplayPreference = EOverlayNotificationPosition::BottomRight;
            // Two is the first launch platform without a name; the other fields are ordinary, so
            // the empty text comes from this byte alone.
            Info.LaunchPlatform = EOverlayLaunchPlatform::Type(2);
            return JsonOf(Info.WriteMembers());
        },
        R"({"locale":"de-DE","visible":true,"exclusiveInput":false,"displayPreference":"bottomRight",)"
        R"("launchPlatform":""})");
    // Pressed starts as false and is written; the key names start unset and are left out.
    Add(
        "hot key by default", "hotKeyInfo", [] { return JsonOf(FOverlayHotKeyInfo().WriteMembers()); },
        R"({"pressed":false})");
    Add(
        "hot key in full", "hotKeyInfo",
        []
        {
            FOverlayHotKeyInfo HotKey;
            HotKey.Name = TArray<FWideString>{FWideString(u"Shift"), FWideString(u"F3")};
            HotKey.Pressed = true;
            return JsonOf(HotKey.WriteMembers());
        },
        R"({"name":["Shift","F3"],"pressed":true})");
    // The correlation id comes from the argument of WriteMembers, so even a nearly empty status
    // carries one.
    Add(
        "intent status with only its status", "intentStatus",
        []
        {
            FIntentStatus Status;
            Status.Status = EIntentStatus::Complete;
            return JsonOf(Status.WriteMembers(FWideString(u"K")));
        },
        R"({"correlationId":"K","status":"complete"})");
    Add(
        "intent status in full", "intentStatus",
        []
        {
            FIntentStatus Status;
            Status.Id = FWideString(u"[VELL]acct-1");
            Status.IntentName = FWideString(u"join-game");
            Status.ErrorCode = FWideString(u"TAV_InvalidParameters");
            // This literal holds a real line break. The expected text is a raw literal, where \n
            // is a backslash and an n, which is the escaped form JSON needs.
            Status.ErrorMessage = FWideString(u"line\nbreak");
            Status.Status = EIntentStatus::Error;
            return JsonOf(Status.WriteMembers(FWideString(u"TAV-a-b")));
        },
        R"({"correlationId":"TAV-a-b","id":"[VELL]acct-1","intentName":"join-game",)"
        R"("errorCode":"TAV_InvalidParameters","errorMessage":"line\nbreak","status":"error"})");
    Add(
        "last error by default, dated by the platform clock", "lastError",
        []
        {
            // The order of these steps is the point of the row: set the time, install the clock,
            // construct the record, take the clock away, then write. The date still matches
            // although the clock is gone before WriteMembers, so the record must take its date on
            // construction.
            GModelClockNow = FCalendarTime(2025, 6, 1, 8, 30, 0, 250);
            FPlatformClockSeam::SetForTesting(nullptr, &ModelClock);
            const FOverlayLastError Error;
            FPlatformClockSeam::SetForTesting(nullptr, nullptr);
            return JsonOf(Error.WriteMembers());
        },
        R"({"errorCode":"","errorMessage":"","relatedIntentName":"undefined","lastUpdated":"2025-06-01T08:30:00.250Z"})");

    // Platform requests.
    Add(
        "platform request without a target", "platformRequest",
        []
        {
            FOverlayPlatformRequest Request;
            Request.Action = Vell::Tarnwick::EOverlayFriendAction::BlockUser;
            // With no target set, params is still written, as an empty object.
            return JsonOf(Request.WriteMembers(FWideString(u"r1")));
        },
        R"({"id":"r1","action":"blockUser","params":{}})");
    // Action is left alone here, so the row also pins its default, sendInvite.
    Add(
        "platform request naming its target by display name", "platformRequest",
        []
        {
            FOverlayPlatformRequest Request;
            FOverlayPlatformRequestTarget Target;
            Target.DisplayName = FWideString(u"Cy");
            Request.Params.Target = Target;
            return JsonOf(Request.WriteMembers(FWideString(u"r2")));
        },
        R"({"id":"r2","action":"sendInvite","params":{"target":{"displayName":"Cy"}}})");
    // Six is past the last action name, so the action is an empty text while the target is written
    // as usual.
    Add(
        "platform request action byte 6", "platformRequest",
        [=]
        {
            FOverlayPlatformRequest Request;
            Request.Action = Vell::Tarnwick::EOverlayFriendAction::Type(6);
            FOverlayPlatformRequestTarget Target;
            Target.UserId = Me;
            Request.Params.Target = Target;
            return JsonOf(Request.WriteMembers(FWideString(u"r3")));
        },
        R"({"id":"r3","action":"","params":{"target":{"userId":"acct-1"}}})");
    return Rows;
}

class OverlayModelTest : public ::testing::Test
{
protected:
    // The registry is shared by the whole process, so another suite may have made it already.
    // Either outcome will do: it is created here, or it is ready.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
};
} // namespace

TEST_F(OverlayModelTest, RecordsWriteThePagesTextAndMatchTheirSchemas)
{
    const FSchemas& Schemas = FSchemas::Get();
    // A fatal check, because without schemas every row would fail with the same unhelpful message.
    ASSERT_TRUE(Schemas.IsLoaded()) << Schemas.LoadError();
    const char* DumpPath = std::getenv("TAV_OVERLAY_MODEL_DUMP");
    std::ofstream Dump;
    if (DumpPath != nullptr)
        Dump.open(DumpPath);
    for (const FModelRow& Row : ModelTable())
    {
        // Written once per row, so the comparison, the schema check and the dump all see the same
        // text.
        const std::string Written = Row.Write();
        // Non-fatal checks let the loop go on, so one run lists every row that differs, each by
        // its name.
        EXPECT_EQ(Written, Row.Expected) << Row.Name;
        EXPECT_EQ(Schemas.Check(Row.Schema, Written), "") << Row.Name << ": " << Written;
        // One record a line: schema name, a tab, then the JSON. This holds together because the
        // writer escapes line breaks inside texts, as the row "intent status in full" shows.
        if (Dump.is_open())
            Dump << Row.Schema << '\t' << Written << '\n';
    }
    // A path that cannot be opened sets the stream's fail bit and the loop skips the writes, so
    // this check is what turns a missing dump into a failure.
    if (DumpPath != nullptr)
        EXPECT_TRUE(Dump.good()) << DumpPath;
}

TEST_F(OverlayModelTest, SchemasRefuseWhatThePartsRuleOut)
{
    // The oracle itself: a missing required member, an extra one, a wrong enumeration text, a date without its
    // milliseconds.
    const FSchemas& Schemas = FSchemas::Get();
    ASSERT_TRUE(Schemas.IsLoaded()) << Schemas.LoadError();
    EXPECT_NE(Schemas.Check("friend", R"({"key":"[VELL]a","source":"VELL"})"), "");
    EXPECT_NE(Schemas.Check("gameInfo", R"({"appId":"a","extra":1})"), "");
    // The text has the same members as the accepted row "presence of a released handle, status
    // only", so the word busy is what gets it refused.
    EXPECT_NE(Schemas.Check("presence", R"({"key":"[VELL]a","source":"VELL","id":"a","status":"busy"})"), "");
    EXPECT_NE(Schemas.Check("requestToJoin", R"({"id":"a","lastUpdatedTime":"2024-02-29T13:05:09Z"})"), "");
    // The opposite case: NaN passes as a score because Check parses with GParseFlags, and an empty
    // userIdType is accepted as well.
    EXPECT_EQ(
        Schemas.Check("leaderboardRecord", R"({"rank":1,"score":NaN,"userId":"","userIdType":"","displayName":""})"),
        "");
}

TEST_F(OverlayModelTest, AccountIdVariantTexts)
{
    const FVellAccountId Me = ModelAccount(u"acct-1");
    // Each case lists the three texts of one variant: the kind, the id, and the key made of both.
    // The released product user borrows the handle of a live account: the cast gives it the right
    // type, but it names no product user, so its id is empty.
    const struct
    {
        const char* Name;
        FAccountIdVariant Variant;
        const char16_t* Kind;
        const char16_t* Id;
        const char16_t* Key;
    } Cases[] = {
        {"empty", FAccountIdVariant(), u"UNKNOWN", u"", u"[UNKNOWN]"},
        {"account", VariantOf(Me), u"VELL", u"acct-1", u"[VELL]acct-1"},
        {"released account", VariantOf(ReleasedAccount()), u"VELL", u"", u"[VELL]"},
        {"product user", VariantOf(FProductUserId::FromString(FWideString(u"puid-1"))), u"PUID", u"puid-1",
         u"[PUID]puid-1"},
        {"released product user", VariantOf(FProductUserId{reinterpret_cast<TAV_ProductUserId>(Me.Handle)}), u"PUID",
         u"", u"[PUID]"},
        {"platform number 2^64 - 1", ModelPlatformVariant(UINT64_MAX), u"STEAM", u"18446744073709551615",
         u"[STEAM]18446744073709551615"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Case.Variant.GetKindText(), FWideString(Case.Kind)) << Case.Name;
        EXPECT_EQ(Case.Variant.GetIdText(), FWideString(Case.Id)) << Case.Name;
        EXPECT_EQ(Case.Variant.ToKeyString(), FWideString(Case.Key)) << Case.Name;
    }
    // A platform id without a number still has a kind, taken from its platform name; only its id
    // text is empty.
    FAccountIdVariant EmptyPlatform;
    FIntegratedPlatformAccountId NoNumber;
    NoNumber.PlatformType = ModelSteamName();
    EmptyPlatform.Value = NoNumber;
    EXPECT_EQ(EmptyPlatform.GetKindText(), FWideString(u"STEAM"));
    EXPECT_EQ(EmptyPlatform.GetIdText(), FWideString());

    // The log form never holds the id text itself.
    const FAccountIdVariant LongId = VariantOf(ModelAccount(u"0123456789abcdef"));
    // Of the 16 characters the first three and the last three remain, so 0123456789abcdef becomes
    // 012...def.
    EXPECT_EQ(LongId.ToLogString(), FWideString(u"[VELL]012...def"));
    EXPECT_EQ(FAccountIdVariant().ToLogString(), FWideString(u"[UNKNOWN]"));
}

TEST_F(OverlayModelTest, AccountIdVariantEqualityHashAndParse)
{
    // The text 0 is refused as a platform id, and the factory then returns the empty variant,
    // index 0, instead of a platform variant holding a bad id.
    const FIntegratedPlatformAccountId Invalid = FIntegratedPlatformAccountId::FromString(ModelSteamName(), u"0");
    EXPECT_FALSE(Invalid.IsValid());
    EXPECT_EQ(FAccountIdVariant::FromIntegratedPlatformAccountId(Invalid).Value.GetIndex(), 0u);
    EXPECT_TRUE(FAccountIdVariant::FromIntegratedPlatformAccountId(Invalid) == FAccountIdVariant());

    // Two invalid platform ids are equal and hash alike, whatever they hold.
    FIntegratedPlatformAccountId Other;
    Other.PlatformType = FInternedName::FromWideCString(u"XBOX");
    Other.Value = FIntegratedPlatformAccountId::FValue(TVariantIndex<1>(), uint64(5));
    FAccountIdVariant A;
    // Direct assignment keeps the invalid id as a platform variant. Going through the factory
    // would make it the empty variant, and the comparison of two invalid ids would never run.
    A.Value = Other;
    FAccountIdVariant B;
    B.Value = FIntegratedPlatformAccountId();
    EXPECT_TRUE(A == B);
    // Equal keys must hash alike, or a hash map could hold both or miss one of them.
    EXPECT_EQ(A.Hash(), B.Hash());

    // The source name is matched without regard to case, so steam and STEAM give equal variants.
    // Index 3 is the platform kind.
    const FAccountIdVariant Steam = FAccountIdVariant::FromSourceAndId(u"steam", u"76561197960287930");
    ASSERT_EQ(Steam.Value.GetIndex(), 3u);
    EXPECT_FALSE(Steam == A);
    EXPECT_TRUE(Steam == FAccountIdVariant::FromSourceAndId(u"STEAM", u"76561197960287930"));
    const FAccountIdVariant Upper = FAccountIdVariant::FromSourceAndId(u"PUID", u"p-9");
    const FAccountIdVariant Lower = FAccountIdVariant::FromSourceAndId(u"puid", u"p-9");
    EXPECT_TRUE(Upper == Lower);
    EXPECT_EQ(Upper.Hash(), Lower.Hash());
    // The id texts are the same, so only the kind tells the two apart.
    EXPECT_FALSE(Upper == FAccountIdVariant::FromSourceAndId(u"VELL", u"p-9")) << "kinds differ";
    // An empty id, or a platform id that is not a number, yields the empty variant and not a known
    // kind with a useless id.
    EXPECT_EQ(FAccountIdVariant::FromSourceAndId(u"VELL", u"").Value.GetIndex(), 0u);
    EXPECT_EQ(FAccountIdVariant::FromSourceAndId(u"STEAM", u"abc").Value.GetIndex(), 0u);

    // Uses the variant as a map key. Finding the entry of Upper through Lower needs both the
    // equality and the hash shown above, and the empty variant is a key like any other.
    THashMap<FAccountIdVariant, int32> ByAccount;
    ByAccount.Add(Upper, 1);
    ByAccount.Add(Steam, 2);
    ByAccount.Add(FAccountIdVariant(), 3);
    EXPECT_EQ(ByAccount.Num(), 3);
    // Fatal, because the next line dereferences what Find returns.
    ASSERT_NE(ByAccount.Find(Lower), nullptr);
    EXPECT_EQ(*ByAccount.Find(Lower), 1);
}

TEST_F(OverlayModelTest, DatesAndDoubles)
{
    EXPECT_EQ(OverlayModel::FormatDate(FCalendarTime(2024, 2, 29, 13, 5, 9, 7)),
              FWideString(u"2024-02-29T13:05:09.007Z"));
    // A default time is the same moment as tick 0.
    EXPECT_EQ(OverlayModel::FormatDate(FCalendarTime()), FWideString(u"0001-01-01T00:00:00.000Z"));
    EXPECT_EQ(OverlayModel::FormatDate(FCalendarTime(9999, 12, 31, 23, 59, 59, 999)),
              FWideString(u"9999-12-31T23:59:59.999Z"));

    // Every double writes a number, so a member always has a value: never "a":, and never an empty array slot.
    const double Values[] = {0.0,
                             -0.0,
                             0.1,
                             123456789.125,
                             1e9,
                             1e-9,
                             1.5e20,
                             1e10,
                             -1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double Value : Values)
    {
        FOverlayMemberMap Members;
        OverlayModel::AddDouble(Members, u"a", Value);
        const std::string Written = JsonOf(std::move(Members));
        rapidjson::Document Parsed;
        Parsed.Parse<GParseFlags>(Written.c_str());
        // Fatal, because looking up a member in a document that failed to parse is not allowed.
        ASSERT_FALSE(Parsed.HasParseError()) << Written;
        ASSERT_TRUE(Parsed["a"].IsNumber()) << Written;
        // NaN is not equal to itself, so it needs its own check. For the other values the
        // comparison is exact, so the writer must give enough digits to read back the same double.
        if (std::isnan(Value))
            EXPECT_TRUE(std::isnan(Parsed["a"].GetDouble()));
        else
            EXPECT_EQ(Parsed["a"].GetDouble(), Value) << Written << " reads back as the same number";
    }

    // The lobby capacity is an int64 written as the nearest double: 2^53 + 1 arrives as 2^53, not a neighbour.
    FOverlayActiveLobby Lobby;
    // The cast comes first, so the shift is done in 64 bits; an int would overflow.
    Lobby.Capacity = (int64(1) << 53) + 1;
    const std::string Written = JsonOf(Lobby.WriteMembers());
    // 2^53 + 1 is 9007199254740993, halfway between the doubles ending in 992 and 994. The tie
    // goes to the even one, 9007199254740992, which is written in exponent form.
    EXPECT_EQ(Written, R"({"id":"","capacity":9.007199254740992e15,"status":"joining"})");
    rapidjson::Document Parsed;
    Parsed.Parse<GParseFlags>(Written.c_str());
    ASSERT_FALSE(Parsed.HasParseError()) << Written;
    EXPECT_EQ(Parsed["capacity"].GetDouble(), 9007199254740992.0) << Written;
    // The exponent form is still a number to the schema, so a large capacity passes.
    EXPECT_EQ(FSchemas::Get().Check("activeLobby", Written), "");
    // A score of a billion stays a billion.
    EXPECT_EQ(JsonOf(FOverlayLeaderboardRecord{1e9, FAccountIdVariant(), FWideString()}.WriteMembers(1)),
              R"({"rank":1,"score":1e9,"userId":"","userIdType":"UNKNOWN","displayName":""})");
}

TEST_F(OverlayModelTest, PageTextReaders)
{
    // Letter case is ignored but the whole text must match: an inner space, a trailing space, an
    // empty text and a letter outside ASCII in place of the e are all refused.
    const struct
    {
        const char16_t* Text;
        bool bReads;
        Vell::Tarnwick::EOverlayFriendAction::Type Value;
    } Actions[] = {
        {u"BLOCKUSER", true, Vell::Tarnwick::EOverlayFriendAction::BlockUser},
        {u"blockuser", true, Vell::Tarnwick::EOverlayFriendAction::BlockUser},
        {u"sendInvite", true, Vell::Tarnwick::EOverlayFriendAction::SendInvite},
        {u"reportUser", true, Vell::Tarnwick::EOverlayFriendAction::ReportUser},
        {u"block User", false, {}},
        {u"", false, {}},
        {u"blockUser ", false, {}},
        {u"blockUs\u0130r", false, {}},
    };
    for (const auto& Case : Actions)
    {
        // Out starts as an action that none of the readable cases yields, so a write on failure,
        // or a missing write on success, would show.
        Vell::Tarnwick::EOverlayFriendAction::Type Out = Vell::Tarnwick::EOverlayFriendAction::DeleteFriend;
        EXPECT_EQ(Vell::Tarnwick::EOverlayFriendAction::FromText(FWideString(Case.Text), Out), Case.bReads)
            << Utf8(Case.Text);
        EXPECT_EQ(Out, Case.bReads ? Case.Value : Vell::Tarnwick::EOverlayFriendAction::DeleteFriend)
            << "untouched on failure";
    }
    // ToText takes any number: 3 has a name, while 6 is past the last one and gives an empty text,
    // as in the row "platform request action byte 6".
    EXPECT_EQ(Vell::Tarnwick::EOverlayFriendAction::ToText(3), FWideString(u"deleteFriend"));
    EXPECT_EQ(Vell::Tarnwick::EOverlayFriendAction::ToText(6), FWideString());

    // The short names going in are not the texts coming out: win gives windows, but WINDOWS is no
    // short name and gives unknown. Case is ignored, mac and ios share one platform, and an empty
    // or unlisted name falls back to unknown.
    const struct
    {
        const char16_t* Name;
        const char16_t* Text;
    } Platforms[] = {{u"win", u"windows"},  {u"Win", u"windows"},     {u"MAC", u"ios"},      {u"ios", u"ios"},
                     {u"SWT", u"nintendo"}, {u"xbl", u"xbl"},         {u"psn", u"psn"},      {u"AND", u"android"},
                     {u"", u"unknown"},     {u"WINDOWS", u"unknown"}, {u"STEAM", u"unknown"}};
    for (const auto& Case : Platforms)
        EXPECT_EQ(EOverlayPlatform::ToText(ParsePlatformShortName(FWideString(Case.Name))), FWideString(Case.Text))
            << Utf8(Case.Name);
}
