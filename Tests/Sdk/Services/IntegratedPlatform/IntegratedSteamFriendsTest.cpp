// The Steam friends service and its records against the test runtime: the rich presence it writes and clears, the
// records built from Steam's relationship and persona values, the queries answered on a later tick, and the
// relationship notifications of refreshes and Steam callbacks.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamFriends.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Sdk/Platform/ConnectString.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Support/SteamRuntimeTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// With universe 1, account type 1 and instance 1 already in its upper bits, this is the id of
// account number 0, so adding a small number gives a well-formed individual Steam id. A bare
// number such as 5 lacks those bits, which the query test uses for its invalid id.
constexpr uint64 GFriendsSteamBase = 76561197960265728ull;
constexpr uint64 GFriendsOwnSteamId = GFriendsSteamBase + 1000;

// Fixture that drives the friends service from both ends: a test sets users, personas and rich
// presence on Runtime, calls Start, and then reads answers, notifications or the runtime's call
// log. Start is left to the tests so that they can fill the runtime first. Two ticks matter:
// Provider->Tick delivers queued Steam callbacks, Platform->Tick runs queued queries and their
// answers, and a test has to call the one its step waits for.
class SteamFriendsService : public TavTest::FSteamRuntimeTest
{
protected:
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
        // TearDown can't assume that a provider exists.
        ASSERT_TRUE(OpenRuntimeLoggedOn(GFriendsOwnSteamId));
        Local = FVellAccountId::FromString(u"steam-friends-local");
        ASSERT_TRUE(Local.IsValid());
    }
    void TearDown() override
    {
        if (Provider)
            Provider->Shutdown();
        // The provider has to go before the base class takes down the platform and runtime it was
        // started on. Tests that shut down and reset it themselves leave it null, and the check
        // above then skips the second Shutdown.
        Provider.Reset();
        FSteamRuntimeTest::TearDown();
    }
    // SDK-managed, with the Steam user linked to Local and logged in to the account when bAccount.
    void Start(uint32 Flags = 0, bool bAccount = true)
    {
        // The provider belongs to the test: Steam callbacks reach the service when the test ticks
        // this object, while work put off to a later tick runs from Platform->Tick.
        Provider = StartSteamProvider(Flags);
        ASSERT_TRUE(Provider);
        // An unchecked downcast, needed for BuildFriendInfo's counterpart calls such as
        // FindRelationships that the tests make on the concrete class. It relies on the Steam
        // provider handing out its Steam friends service.
        Friends = StaticCastSharedPointer<FIntegratedSteamFriends>(Provider->GetFriendsService());
        User = Provider->GetIdentityService()->FindLocalUser(SteamUser(GFriendsOwnSteamId));
        ASSERT_TRUE(Friends && User);
        User->SetVellAccountId(Local);
        // 2 is the logged-in status and 0 the logged-out one, the same values the tests pass to
        // HandleLoginStatusChanged. With bAccount false the account is linked but logged out, so a
        // test can play the login itself.
        User->SetVellLoginStatus(bAccount ? 2 : 0);
    }
    static FIntegratedPlatformAccountId SteamUser(uint64 Number)
    {
        // The number goes through its decimal text, as an id from outside would. Ids that aren't
        // valid Steam ids are put together by hand instead.
        return FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), TavTest::Wide(std::to_string(Number)));
    }
    // Runs one friend-list query to its end. The result holds the list as alternative 0 or an
    // error code as alternative 1, and the same layout applies to the single-friend result below.
    IIntegratedFriends::FFriendsResult RunQueryFriends(FVellAccountId Account)
    {
        std::optional<IIntegratedFriends::FFriendsResult> Answer;
        // Answer is a local captured by reference, so the callback has to run in the Tick below,
        // while this frame still exists.
        Friends->QueryFriends(Account, [&Answer](const IIntegratedFriends::FFriendsResult& R) { Answer.emplace(R); });
        EXPECT_FALSE(Answer) << "never inside the call";
        Platform->Tick();
        EXPECT_TRUE(Answer) << "on the next tick";
        // If no answer came, the expectation above has already failed the test; the error result
        // just keeps the caller from reading an empty optional.
        return Answer ? *Answer : IIntegratedFriends::FFriendsResult(TAV_EResult(TAV_UnexpectedError));
    }
    // Same course as RunQueryFriends for one target, with Local as the asking account. A target
    // that isn't found comes back as a code in alternative 1, not as an empty record.
    IIntegratedFriends::FFriendResult RunQueryFriend(const FIntegratedPlatformAccountId& Target)
    {
        std::optional<IIntegratedFriends::FFriendResult> Answer;
        Friends->QueryFriend(Local, Target,
                             [&Answer](const IIntegratedFriends::FFriendResult& R) { Answer.emplace(R); });
        EXPECT_FALSE(Answer);
        Platform->Tick();
        EXPECT_TRUE(Answer);
        return Answer ? *Answer : IIntegratedFriends::FFriendResult(TAV_EResult(TAV_UnexpectedError));
    }
    // Keeps the flag and drops the result code. A missing answer reads as false, but the
    // expectation before the return reports it first.
    bool RunIsBlocked(const FIntegratedPlatformAccountId& Target)
    {
        std::optional<bool> Blocked;
        Friends->QueryPlayerIsBlocked(Local, Target, {}, [&Blocked](TAV_EResult, bool b) { Blocked = b; });
        EXPECT_FALSE(Blocked);
        Platform->Tick();
        EXPECT_TRUE(Blocked);
        return Blocked.value_or(false);
    }
    // Picks the rich presence writes out of the runtime's call log, oldest first. The logged line
    // "SetRichPresence status=null" comes back as "status=null"; a text value keeps its quotes, so
    // an empty text and a cleared key stay distinct.
    std::vector<std::string> RichPresenceWrites() const
    {
        std::vector<std::string> Out;
        const std::string Log = Runtime.Log();
        size_t Start = 0;
        // Start moves past the newline before the next search, because the increment runs left to
        // right. Text after the last newline is left out.
        for (size_t End = Log.find('\n'); End != std::string::npos; Start = End + 1, End = Log.find('\n', Start))
        {
            // The prefix is 16 characters long and has no newline, so a match means the line has
            // at least 16 characters and the length End - Start - 16 can't wrap below zero.
            if (Log.compare(Start, 16, "SetRichPresence ") == 0)
                Out.push_back(Log.substr(Start + 16, End - Start - 16));
        }
        return Out;
    }
    // Stores a presence that Local receives about itself. The account goes in twice, first as the
    // receiver and then as the user the record is about; the rich presence test changes the second
    // one to play another user.
    void StorePresence(const char16_t* RichText)
    {
        FPresenceRecord Record;
        Record.Status = TAV_PS_Online;
        Record.RichText = RichText;
        Platform->GetComponent<FPresenceClient>()->StoreReceivedPresence(Local, Local, std::move(Record));
    }
    // Builds the callback data by hand: the Steam id in bytes 0 to 7, the change flags in bytes 8
    // to 11, and the last four bytes left zero. The call just queues it, so nothing reaches the
    // service before Provider->Tick.
    void QueuePersonaChange(uint64 SteamId, int32 ChangeFlags)
    {
        uint8 Payload[16] = {};
        std::memcpy(Payload, &SteamId, 8);
        std::memcpy(Payload + 8, &ChangeFlags, 4);
        Runtime.QueueCallback(SteamAbi::CallbackPersonaStateChange, Payload, 16);
    }

    FVellAccountId Local;
    // Null until Start succeeds.
    TSharedPointer<FIntegratedSteam> Provider;
    TSharedPointer<FIntegratedSteamFriends> Friends;
    TSharedPointer<FLocalPlatformUser> User;
};

// What the three relationship notifications told, one line each.
struct FRelationshipNotes
{
    std::vector<std::string> Lines;
    // One key for each handler added, kept so that the destructor can take them all off again.
    std::vector<FNameKey> Keys;
    // Shared ownership keeps the registry alive until the destructor has removed the handlers.
    TSharedPointer<FNotificationRegistry> Registry;

    // The handlers capture this, so an instance has to stay where it was built. Create it before
    // the step to be observed, as it hears nothing that was told earlier.
    explicit FRelationshipNotes(const TSharedPointer<FNotificationRegistry>& InRegistry) : Registry(InRegistry)
    {
        Keys.push_back(Registry->AddHandler<FIntegratedFriendInfoUpdated>(
            [this](FVellAccountId, FInternedName, const TSharedPointer<const FIntegratedSteamFriendInfo>& Record)
            {
                // A blocked record has no display name, so its line ends in a space: "updated <id>
                // blocked ". The expected lines in the tests carry that trailing space too.
                Lines.push_back("updated " + TavTest::Narrow(Record->GetAccountIdString()) +
                                (Record->IsBlocked() ? " blocked" : "") + " " +
                                TavTest::Narrow(Record->GetDisplayName()));
            }));
        // Alternative 1 of the id's Value is the 64-bit Steam number. It is read without a check,
        // so these notes suit Steam ids that hold a number, not ids kept in another form.
        Keys.push_back(Registry->AddHandler<FIntegratedFriendRemoved>(
            [this](FVellAccountId, const FIntegratedPlatformAccountId& Target)
            { Lines.push_back("removed " + std::to_string(*Target.Value.GetIf<1>())); }));
        Keys.push_back(Registry->AddHandler<FIntegratedBlockedStatusChanged>(
            [this](FVellAccountId, const FIntegratedPlatformAccountId& Target, bool bBlocked)
            { Lines.push_back("blocked " + std::to_string(*Target.Value.GetIf<1>()) + (bBlocked ? " 1" : " 0")); }));
    }
    // Without this the registry would go on calling handlers whose captured this is gone.
    ~FRelationshipNotes()
    {
        for (FNameKey& Key : Keys)
            Registry->Remove(Key);
    }
    // Hands over the lines and leaves the list empty, so each check covers what was told since the
    // last Take.
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};
} // namespace

TEST_F(SteamFriendsService, WritesItsRichPresenceKeysAndMirrorsTheStatusUnlessTold)
{
    // Flag 0x8 turns off the mirroring of the presence text into "status"; the three product and
    // platform keys are written and cleared either way.
    for (const uint32 Flags : {0u, 0x8u})
    {
        SCOPED_TRACE(Flags);
        const bool bMirror = Flags == 0;
        // Cleared before Start, as the three keys are written while the provider starts and the
        // next check expects exactly those.
        Runtime.ClearLog();
        Start(Flags);
        const std::vector<std::string> Started = RichPresenceWrites();
        EXPECT_EQ(Started, (std::vector<std::string>{
                               "TAV_SDK_PRODUCT_ID=\"product-1\"",
                               "TAV_SDK_PRODUCT_NAME=\"" + TavTest::Narrow(Platform->GetProductName()) + "\"",
                               "TAV_SDK_PLATFORM=\"" + TavTest::Narrow(Platform->GetPlatformName()) + "\""}));

        // The own presence changes, then the account logs in with it cached: its rich text becomes "status" both
        // times. A change of the own presence to empty text writes "", one about another user nothing. (The tick
        // first delivers the Steam user's own platform login, which writes "status" too.)
        Platform->Tick();
        Runtime.ClearLog();
        // The steps from here to PreShutdown give five "status" writes when mirroring: the text
        // from the change, the text again for the login, "" for the empty record, then null twice
        // over the logout and PreShutdown.
        StorePresence(u"Exploring caves");
        Platform->Tick();
        Provider->HandleLoginStatusChanged(Local, 0, 2);
        StorePresence(u"");
        Platform->GetComponent<FPresenceClient>()->StoreReceivedPresence(
            Local, FVellAccountId::FromString(u"steam-friends-other"), FPresenceRecord{});
        Platform->Tick();
        Provider->HandleLoginStatusChanged(Local, 2, 0);
        Provider->PreShutdown();
        std::vector<std::string> Expected;
        if (bMirror)
            Expected = {"status=\"Exploring caves\"", "status=\"Exploring caves\"", "status=\"\"", "status=null",
                        "status=null"};
        // The product and platform keys are cleared after "status", and the comparison below is on
        // the exact order.
        Expected.insert(Expected.end(),
                        {"TAV_SDK_PRODUCT_ID=null", "TAV_SDK_PRODUCT_NAME=null", "TAV_SDK_PLATFORM=null"});
        EXPECT_EQ(RichPresenceWrites(), Expected);
        // Checked between PreShutdown and Shutdown: the Steam callbacks have to be off after the
        // first of the two.
        EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackPersonaStateChange), 0);
        EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackFriendRichPresenceUpdate), 0);
        Provider->Shutdown();
        Provider.Reset();
        Runtime.Reset();
        // The reset runtime needs a logged-on user with an online persona again, or the second
        // pass would start from another state than the first.
        Runtime.SetLoggedOn(1, GFriendsOwnSteamId);
        Runtime.SetFriend(GFriendsOwnSteamId, 0, 1, "Me");
    }
}

// Goes through Steam's relationship and persona numbers one row at a time. Relationships 2, 3 and
// 4 give a full record; 0, 1, 5, 6 and 7 give a minimal one, blocked for 1, 5 and 6.
TEST_F(SteamFriendsService, RecordsFollowSteamsRelationshipPersonaAndConnectValues)
{
    Start();
    SteamAbi::FInterface* Steam = Provider->GetSteamFriends();
    const FWideString Lobby = MakeConnectString({EIntegratedGameType::Lobby, u"lobby-7"});
    // The table below stores pointers into this string, so it has to outlive Cases and must not
    // change.
    const std::string Connect = TavTest::Narrow(Lobby);
    struct FCase
    {
        const char* Name;
        int32 Relationship;
        int32 Persona;
        const char* ProductId;
        const char* ConnectText;
        bool bOffline;
        bool bFull;
        uint8 bBlocked;
        int32 Status;
        bool bSameProduct;
    };
    // The columns run in the order of FCase. Persona 1, 5 and 6 give status 1, 2 gives 4, 3 gives
    // 2, 4 gives 3 and 7 gives 0. The last two rows show that an offline status doesn't stop the
    // record from counting as the same product, and "01X" fails to parse because X is no known
    // game type letter.
    const std::vector<FCase> Cases = {
        {"ignored friend: minimal, blocked", 6, 1, "product-1", Connect.c_str(), false, false, 1, 0, false},
        {"blocked", 1, 1, "product-1", Connect.c_str(), false, false, 1, 0, false},
        {"ignored", 5, 1, "product-1", Connect.c_str(), false, false, 1, 0, false},
        {"no relationship: minimal", 0, 1, "product-1", Connect.c_str(), false, false, 0, 0, false},
        {"relationship 7 is none", 7, 1, "product-1", Connect.c_str(), false, false, 0, 0, false},
        {"same product, other case", 3, 1, "PRODUCT-1", Connect.c_str(), false, true, 0, 1, true},
        {"request recipient, busy", 2, 2, "other", Connect.c_str(), false, true, 0, 4, false},
        {"request initiator, away", 4, 3, "", "", false, true, 0, 2, false},
        {"snooze", 3, 4, "product-1", "", false, true, 0, 3, false},
        {"looking to trade", 3, 5, "product-1", "not a connect string", false, true, 0, 1, false},
        {"looking to play", 3, 6, "product-1", "-TAVInvite=01X", false, true, 0, 1, false},
        {"state 7 offline", 3, 7, "product-1", Connect.c_str(), false, true, 0, 0, true},
        {"local user offline", 3, 1, "product-1", Connect.c_str(), true, true, 0, 0, true},
    };
    uint64 Id = GFriendsSteamBase + 10;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A fresh id for each row, the first being base + 11, keeps one row's persona and rich
        // presence out of the next.
        ++Id;
        Runtime.SetFriend(Id, Case.Relationship, Case.Persona, "Named");
        Runtime.SetFriendRichPresence(Id, "TAV_SDK_PRODUCT_ID", Case.ProductId);
        Runtime.SetFriendRichPresence(Id, "connect", Case.ConnectText);
        Runtime.SetFriendRichPresence(Id, "status", "Busy building");
        Runtime.SetFriendRichPresence(Id, "TAV_SDK_PLATFORM", "WIN");
        // Taken after the runtime is filled, so the difference below counts just the calls
        // BuildFriendInfo makes.
        const int32 CallsBefore = Runtime.Count("friends");
        const TSharedPointer<FIntegratedSteamFriendInfo> Record =
            BuildFriendInfo(Steam, Id, u"product-1", Case.bOffline);
        EXPECT_EQ(Record->GetSteamId(), Id);
        EXPECT_EQ(TavTest::Narrow(Record->GetAccountIdString()), std::to_string(Id));
        EXPECT_EQ(*Record->GetAccountId().Value.GetIf<1>(), Id);
        EXPECT_EQ(TavTest::Narrow(Record->GetPlatformTypeName().GetValue()), "STEAM");
        EXPECT_EQ(Record->IsBlocked(), Case.bBlocked);
        EXPECT_EQ(Record->GetStatus(), Case.Status);
        EXPECT_EQ(Record->IsPlayingSameProduct(), Case.bSameProduct);
        EXPECT_EQ(Record->GetProductId().IsSet(), Case.bFull);
        EXPECT_EQ(Record->GetPlatform().IsSet(), Case.bFull);
        EXPECT_EQ(Record->IsFriend(), Case.bFull);
        if (!Case.bFull)
        {
            // The runtime does hold a name, a status and a product id for this user. The fields
            // are empty because a minimal record stops after the relationship, not because the
            // data was missing.
            EXPECT_EQ(Runtime.Count("friends") - CallsBefore, 1) << "only the relationship is asked";
            EXPECT_TRUE(Record->GetDisplayName().IsEmpty());
            EXPECT_TRUE(Record->GetStatusText().IsEmpty());
            EXPECT_FALSE(Record->GetProductName().IsSet());
            continue;
        }
        // An offline local user saves one Steam call, and the record's status is 0 although the
        // persona is 1.
        EXPECT_EQ(Runtime.Count("friends") - CallsBefore, Case.bOffline ? 7 : 8);
        EXPECT_EQ(TavTest::Narrow(Record->GetDisplayName()), "Named");
        EXPECT_EQ(TavTest::Narrow(Record->GetStatusText()), "Busy building");
        EXPECT_EQ(TavTest::Narrow(Record->GetPlatform().GetValue()), "WIN");
        // The product name key isn't set for these users, so a full record holds a present but
        // empty text, where a minimal record holds no value at all.
        EXPECT_TRUE(Record->GetProductName().IsSet() && Record->GetProductName().GetValue().IsEmpty());
        EXPECT_EQ(TavTest::Narrow(Record->GetProductId().GetValue()), Case.ProductId);
        // Compares addresses, not text: it is true for the rows that took their pointer from
        // Connect, which are the ones with a readable connect string. A row with an equal literal
        // would count as unreadable here.
        EXPECT_EQ(Record->GetParsedConnect().IsSet(), Case.ConnectText == Connect.c_str());
        if (Record->GetParsedConnect().IsSet())
            EXPECT_EQ(TavTest::Narrow(Record->GetParsedConnect().GetValue().GameId), "lobby-7");
    }
}

TEST_F(SteamFriendsService, QueriesAnswerOnTheNextTickWithTheirCodes)
{
    Start();
    const uint64 Friend = GFriendsSteamBase + 1, Pending = GFriendsSteamBase + 2, Initiator = GFriendsSteamBase + 3,
                 Blocked = GFriendsSteamBase + 4, Ignored = GFriendsSteamBase + 5;
    Runtime.SetFriend(Friend, 3, 1, "Friend");
    // Steam would list this one as a friend, but 5 has no universe or account type, so the service
    // has to leave it out.
    Runtime.SetFriend(5, 3, 1, "Invalid id");
    Runtime.SetFriend(Pending, 2, 1, "Pending");
    Runtime.SetFriend(Initiator, 4, 1, "Initiator");
    Runtime.SetFriend(Blocked, 1, 1, "Blocked");
    Runtime.SetFriend(Ignored, 6, 1, "Ignored friend");
    // A friend without a persona name: the list still includes it, while QueryFriend answers
    // TAV_NotFound for it.
    Runtime.SetFriend(GFriendsSteamBase + 6, 3, 1, "");
    // The nine-digit account number is long enough to show the redaction: it is to appear as
    // 123...789.
    Runtime.SetFriend(GFriendsSteamBase + 123456789, 3, 1, "Long number");

    // The friend list: the invalid id skipped, Steam's index order kept; the count line logged.
    Platform->Tick();
    // Throws away what the start and first tick logged, so that the checks below see this query's
    // lines alone.
    Lines();
    Runtime.ClearLog();
    const IIntegratedFriends::FFriendsResult Listed = RunQueryFriends(Local);
    ASSERT_TRUE(Listed.GetIf<0>());
    std::vector<uint64> Ids;
    for (const IIntegratedFriends::FFriendInfo& Record : *Listed.GetIf<0>())
        Ids.push_back(Record->GetSteamId());
    EXPECT_EQ(Ids, (std::vector<uint64>{Friend, GFriendsSteamBase + 6, GFriendsSteamBase + 123456789}));
    // The 4 in this call is the argument that selects the friend list, not a count. The login in
    // the next test asks with 1537 for the block list instead.
    EXPECT_NE(Runtime.Log().find("GetFriendCount 4\n"), std::string::npos);
    const std::vector<std::string> Logged = Lines();
    // This 4 is a count, taken before the invalid id is dropped: base + 1, 5, base + 6 and base +
    // 123456789. The answer holds three of them.
    EXPECT_TRUE(Has(Logged, "FIntegratedSteamFriends::QueryFriends() got 4 friends for user: "));
    // Steam account numbers are logged redacted.
    EXPECT_TRUE(Has(Logged, "QueryFriends() adding friend: [123...789] for user: "));
    EXPECT_FALSE(Has(Logged, "123456789"));

    // Not logged in to Steam: TAV_InvalidUser without a Steam call.
    const int32 Calls = Runtime.Count("friends");
    const IIntegratedFriends::FFriendsResult Stranger = RunQueryFriends(FVellAccountId::FromString(u"not-on-steam"));
    ASSERT_TRUE(Stranger.GetIf<1>());
    EXPECT_EQ(*Stranger.GetIf<1>(), TAV_InvalidUser);
    EXPECT_EQ(Runtime.Count("friends"), Calls);
    EXPECT_TRUE(Has(Lines(), "QueryFriends() Specified local user ("));

    struct FOne
    {
        const char* Name;
        FIntegratedPlatformAccountId Target;
        TAV_EResult Expected;
        bool bBlocked;
    };
    // Carries the same number as a real Steam friend, so a check on the number alone would wrongly
    // find it.
    FIntegratedPlatformAccountId Other;
    Other.PlatformType = FInternedName::FromWideCString(u"NINTENDO");
    Other.Value = FIntegratedPlatformAccountId::FValue(Friend);
    FIntegratedPlatformAccountId InvalidSteam;
    InvalidSteam.PlatformType = GetSteamPlatformType();
    InvalidSteam.Value = FIntegratedPlatformAccountId::FValue(uint64{5});
    // The two answers are independent: a user can be not found and yet not blocked. A target from
    // another platform reads as blocked, whereas an invalid Steam id doesn't. Pending requests in
    // either direction are found like friends.
    const std::vector<FOne> Ones = {
        {"friend", SteamUser(Friend), TAV_Success, false},
        {"request recipient", SteamUser(Pending), TAV_Success, false},
        {"request initiator", SteamUser(Initiator), TAV_Success, false},
        {"blocked", SteamUser(Blocked), TAV_NotFound, true},
        {"ignored friend", SteamUser(Ignored), TAV_NotFound, true},
        {"no persona name", SteamUser(GFriendsSteamBase + 6), TAV_NotFound, false},
        {"no relationship", SteamUser(GFriendsSteamBase + 99), TAV_NotFound, false},
        {"invalid Steam id", InvalidSteam, TAV_NotFound, false},
        {"another platform", Other, TAV_NotFound, true},
    };
    for (const FOne& One : Ones)
    {
        SCOPED_TRACE(One.Name);
        const IIntegratedFriends::FFriendResult Answer = RunQueryFriend(One.Target);
        if (One.Expected == TAV_Success)
        {
            ASSERT_TRUE(Answer.GetIf<0>());
            EXPECT_FALSE((*Answer.GetIf<0>())->GetDisplayName().IsEmpty());
        }
        else
        {
            ASSERT_TRUE(Answer.GetIf<1>());
            EXPECT_EQ(*Answer.GetIf<1>(), One.Expected);
        }
        EXPECT_EQ(RunIsBlocked(One.Target), One.bBlocked);
    }
    // Read once after the loop, since Lines() returns what all the rows logged.
    EXPECT_TRUE(Has(Lines(), "QueryFriend() Invalid Target user's Steam ID ("));

    // The service gone before its queued query ran.
    std::optional<IIntegratedFriends::FFriendsResult> Late;
    // Both optionals are declared before the queries are queued and outlive the Tick that answers
    // them.
    std::optional<bool> LateBlocked;
    Friends->QueryFriends(Local, [&Late](const IIntegratedFriends::FFriendsResult& R) { Late.emplace(R); });
    Friends->QueryPlayerIsBlocked(Local, SteamUser(Friend), {},
                                  [&LateBlocked](TAV_EResult, bool b) { LateBlocked = b; });
    Provider->Shutdown();
    // The test's own reference would keep the service alive past Shutdown, and the queued work
    // would then still find it.
    Friends.Reset();
    Platform->Tick();
    ASSERT_TRUE(Late && Late->GetIf<1>());
    EXPECT_EQ(*Late->GetIf<1>(), TAV_UnexpectedError);
    // With the service gone the block query answers true, so a caller that looks at the flag alone
    // treats the player as blocked.
    EXPECT_EQ(LateBlocked, std::optional<bool>(true));
}

// Follows one account's relationship cache from login to logout. The steps build on each other:
// every expected list depends on the friends and the cache left by the step before, so a new step
// in the middle changes the ones after it.
TEST_F(SteamFriendsService, RefreshesAndSteamCallbacksTellRelationshipChanges)
{
    const uint64 Ana = GFriendsSteamBase + 1, Ben = GFriendsSteamBase + 2, Cy = GFriendsSteamBase + 3,
                 Dee = GFriendsSteamBase + 4;
    Runtime.SetFriend(Ana, 3, 1, "Ana");
    Runtime.SetFriend(Ben, 3, 1, "Ben");
    Runtime.SetFriend(Cy, 3, 1, "Cy");
    Runtime.SetFriend(Dee, 5, 1, "Dee");
    // Started with the account logged out, so that the login below is the first thing to fill the
    // cache.
    Start(0, false);
    FRelationshipNotes Notes(Platform->GetSharedLookupObject());

    // The account logs in: the block list fills the cache, blocked users told as blocked.
    Runtime.ClearLog();
    // The user's own status is set before the provider is told, so that the handler and the query
    // it queues meet a user who is already logged in.
    User->SetVellLoginStatus(2);
    Provider->HandleLoginStatusChanged(Local, 0, 2);
    Platform->Tick();
    EXPECT_NE(Runtime.Log().find("GetFriendCount 1537\n"), std::string::npos);
    // Ana, Ben and Cy aren't told yet: login asks for the block list, and friends come with the
    // first friend query.
    EXPECT_EQ(Notes.Take(), (std::vector<std::string>{"updated " + std::to_string(Dee) + " blocked ",
                                                      "blocked " + std::to_string(Dee) + " 1"}));
    ASSERT_TRUE(Friends->FindRelationships(Local));

    // A refresh: every friend updated (the block-listed user is asked again and stays as it was).
    RunQueryFriends(Local);
    // Dee gets an update but no "blocked" line, as that one is told on a change of the blocked
    // state.
    EXPECT_EQ(Notes.Take(), (std::vector<std::string>{"updated " + std::to_string(Ana) + " Ana",
                                                      "updated " + std::to_string(Ben) + " Ben",
                                                      "updated " + std::to_string(Cy) + " Cy",
                                                      "updated " + std::to_string(Dee) + " blocked "}));

    // Ben unfriended, Cy blocked, Dee unblocked and gone: the next refresh tells each.
    Runtime.RemoveFriend(Ben);
    Runtime.SetFriend(Cy, 1, 1, "Cy");
    Runtime.RemoveFriend(Dee);
    RunQueryFriends(Local);
    std::vector<std::string> Told = Notes.Take();
    // Sorted on both sides, so the test doesn't fix the order in which one refresh tells its
    // changes.
    std::sort(Told.begin(), Told.end());
    // Cy went from friend to blocked, which is an update plus "blocked 1" and no removal. Dee left
    // the block list without becoming a friend, which is a removal plus "blocked 0".
    std::vector<std::string> Expected = {"updated " + std::to_string(Ana) + " Ana",
                                         "removed " + std::to_string(Ben),
                                         "updated " + std::to_string(Cy) + " blocked ",
                                         "blocked " + std::to_string(Cy) + " 1",
                                         "removed " + std::to_string(Dee),
                                         "blocked " + std::to_string(Dee) + " 0"};
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Told, Expected);
    EXPECT_FALSE(Friends->FindRelationships(Local)->Find(Ben));

    // A friend's persona change updates only that friend; the own change to online asks for the whole list.
    Runtime.SetFriend(Ana, 3, 3, "Ana Away");
    QueuePersonaChange(Ana, 0x1);
    // Delivers the callback and, for a single friend, the notification with it; no platform tick
    // is needed.
    Provider->Tick(0.f);
    EXPECT_EQ(Notes.Take(), (std::vector<std::string>{"updated " + std::to_string(Ana) + " Ana Away"}));
    Runtime.ClearLog();
    QueuePersonaChange(GFriendsOwnSteamId, 0x4);
    Provider->Tick(0.f);
    EXPECT_EQ(Runtime.Log().find("GetFriendCount"), std::string::npos) << "queued";
    Platform->Tick();
    EXPECT_NE(Runtime.Log().find("GetFriendCount 4\n"), std::string::npos);
    // Drops what the refresh told, so that the later check for no notifications starts from an
    // empty list.
    Notes.Take();

    // A friend's rich presence change reaches the friend-info listeners only; a listener removing another inside
    // the delivery does not stop it.
    std::vector<std::string> Heard;
    // Declared before the first listener because that one captures it by reference and needs the
    // id that is assigned further down.
    uint64 Second = 0;
    uint64 First = Friends->AddFriendInfoUpdatedListener(
        [&](FVellAccountId Account, const IIntegratedFriends::FFriendInfo& Record)
        {
            EXPECT_EQ(Account.Handle, Local.Handle);
            Heard.push_back("first " + TavTest::Narrow(Record->GetStatusText()));
            Friends->RemoveFriendInfoUpdatedListener(Second);
        });
    Second = Friends->AddFriendInfoUpdatedListener([&](FVellAccountId, const IIntegratedFriends::FFriendInfo&)
                                                   { Heard.push_back("second"); });
    EXPECT_NE(First, 0u);
    EXPECT_GT(Second, First);
    Runtime.SetFriendRichPresence(Ana, "status", "Fishing");
    // The first eight bytes carry the friend's Steam id and the other four stay zero.
    uint8 Payload[12] = {};
    std::memcpy(Payload, &Ana, 8);
    Runtime.QueueCallback(SteamAbi::CallbackFriendRichPresenceUpdate, Payload, 12);
    Provider->Tick(0.f);
    // "second" is still heard although the first listener removed it: the round under way reaches
    // it once more.
    EXPECT_EQ(Heard, (std::vector<std::string>{"first Fishing", "second"}));
    // Removing a listener also sets the caller's id to 0.
    EXPECT_EQ(Second, 0u);
    EXPECT_TRUE(Notes.Take().empty());

    Friends->RemoveFriendInfoUpdatedListener(First);

    // A handler that logs the account out while a refresh tells of it (dropping the account's cache) leaves the
    // refresh to finish on what it already wrote.
    int32 Deliveries = 0;
    // The handler captures locals by reference and has to be removed before the test ends.
    FNameKey LogOut = Platform->GetSharedLookupObject()->AddHandler<FIntegratedFriendInfoUpdated>(
        [&](FVellAccountId Account, FInternedName, const TSharedPointer<const FIntegratedSteamFriendInfo>&)
        {
            ++Deliveries;
            Provider->HandleLoginStatusChanged(Account, 2, 0);
        });
    RunQueryFriends(Local);
    // Ana as a friend and Cy as a blocked user are left, so two updates are due. The first one
    // already logs the account out, and the second still has to arrive.
    EXPECT_EQ(Deliveries, 2);
    EXPECT_FALSE(Friends->FindRelationships(Local)) << "the logout dropped the cache";
    Platform->GetSharedLookupObject()->Remove(LogOut);
}
