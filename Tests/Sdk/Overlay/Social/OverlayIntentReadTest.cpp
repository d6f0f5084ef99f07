/// \file The page's intent objects read into records: version texts, the row table, the payload readers, the
/// refusals of unsafe ids and corners, and the bridge value conversions.
#include "Core/Names/InternedName.h"
#include "Sdk/Overlay/Model/OverlayValueConversion.h"
#include "Tests/Sdk/Overlay/Social/OverlayIntentSupport.h"
#include "Tests/Support/LogCapture.h"

#include <cmath>
#include <limits>

using namespace Vell::Tarnwick;

using namespace OverlayIntentTesting;

namespace
{
class OverlayIntentReadTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }

    // The object read with the version the host would have read from it.
    static bool Read(const char* Json, FOverlayIntentMessage& Message, FOverlayIntentVersion Version = {})
    {
        const FJsBridgeOwnedValue Object = IntentPageValue(Json);
        FWideString Feature, Name;
        ReadJsBridgeString(Object.GetMember("feature"), Feature);
        ReadJsBridgeString(Object.GetMember("name"), Name);
        return ReadIntentPayload(&Object, Feature, Name, Version, Message);
    }
    static bool Read(const char* Json)
    {
        FOverlayIntentMessage Message;
        return Read(Json, Message);
    }
    template <typename ReaderType, typename RecordType>
    static bool ReadPayload(ReaderType&& Reader, const char* Json, RecordType& Out)
    {
        const FJsBridgeOwnedValue Payload = IntentPageValue(Json);
        return Reader(&Payload, Out);
    }
};

// A value of the given type whose only element (for an array) is Element.
class FIntentFakeBridgeValue final : public FJsBridgeValue
{
public:
    FIntentFakeBridgeValue(EJsBridgeType InType, const FJsBridgeValue* InElement) : Type(InType), Element(InElement) {}
    void Reserved() const override {}
    EJsBridgeType GetType() const override { return Type; }
    uint32_t GetLength() const override { return 1; }
    bool CopyString(char*, uint32_t) const override { return false; }
    int32_t GetInt32() const override { return 0; }
    uint32_t GetUint32() const override { return 0; }
    double GetDouble() const override { return 0.0; }
    bool GetBool() const override { return false; }
    const FJsBridgeValue* GetElement(uint32_t Index) const override { return Index == 0 ? Element : nullptr; }
    const FJsBridgeValue* GetMember(const char*) const override { return nullptr; }
    bool HasMember(const char*) const override { return false; }
    uint32_t GetKeyLength(uint32_t) const override { return 0; }
    bool CopyKey(uint32_t, char*, uint32_t) const override { return false; }

private:
    EJsBridgeType Type;
    const FJsBridgeValue* Element;
};
} // namespace

TEST_F(OverlayIntentReadTest, VersionTexts)
{
    const struct
    {
        const char16_t* Text;
        bool bReads;
        int32 Major, Minor, Patch;
    } Cases[] = {
        {u"1.1.0", true, 1, 1, 0},
        {u"1.2.3.4", true, 1, 2, 3},
        {u"01.02.03", true, 1, 2, 3},
        {u"-1.0.0", true, -1, 0, 0},
        {u"+.-.3", true, 0, 0, 3},
        {u"2147483647.0.-2147483648", true, 2147483647, 0, -2147483648},
        {u"0000000000001.0.0", true, 1, 0, 0},
        {u"2.0", false, 0, 0, 0},
        {u"1.2.3.4.5", false, 0, 0, 0},
        {u"1..0", false, 0, 0, 0},
        {u" 1.0.0", false, 0, 0, 0},
        {u"1.0.", false, 0, 0, 0},
        {u"1.0.0 ", false, 0, 0, 0},
        {u"", false, 0, 0, 0},
        {u"99999999999.0.0", false, 0, 0, 0},
        {u"2147483648.0.0", false, 0, 0, 0},
        {u"1.0.-2147483649", false, 0, 0, 0},
        {u"1.x.0", false, 0, 0, 0},
    };
    for (const auto& Case : Cases)
    {
        FOverlayIntentVersion Version{7, 8, 9};
        EXPECT_EQ(ParseOverlayIntentVersion(FWideString(Case.Text), Version), Case.bReads) << IntentNarrow(Case.Text);
        if (Case.bReads)
        {
            EXPECT_EQ(Version.Major, Case.Major) << IntentNarrow(Case.Text);
            EXPECT_EQ(Version.Minor, Case.Minor) << IntentNarrow(Case.Text);
            EXPECT_EQ(Version.Patch, Case.Patch) << IntentNarrow(Case.Text);
        }
        else
        {
            EXPECT_EQ(Version.Major * 100 + Version.Minor * 10 + Version.Patch, 789) << IntentNarrow(Case.Text);
        }
    }
}

TEST_F(OverlayIntentReadTest, RowsAndVersions)
{
    const char* JoinGame = R"({"feature":"game","name":"join-game","payload":{"friendId":"friend-1"}})";
    const char* LeaveLobby = R"({"feature":"game","name":"leave-lobby","payload":{"lobbyId":"L"}})";
    const char* GameInvite = R"({"feature":"game","name":"game-invite","payload":{"id":"friend-1"}})";
    const struct
    {
        const char* Json;
        FOverlayIntentVersion Version;
        bool bAccepted;
    } Cases[] = {
        {JoinGame, {1, 0, 0}, true},     {JoinGame, {1, 1, 9}, true},    {JoinGame, {0, 7, 0}, true},
        {JoinGame, {1, 2, 0}, false},    {JoinGame, {2, 0, 0}, false},   {JoinGame, {-1, 0, 0}, false},
        {LeaveLobby, {1, 1, 0}, false},  {LeaveLobby, {0, 99, 0}, true}, {GameInvite, {1, 1, 0}, true},
        {GameInvite, {1, -1, 0}, false},
    };
    for (const auto& Case : Cases)
    {
        FOverlayIntentMessage Message;
        EXPECT_EQ(Read(Case.Json, Message, Case.Version), Case.bAccepted)
            << Case.Json << " v" << Case.Version.Major << "." << Case.Version.Minor;
    }

    FOverlayIntentMessage Message;
    ASSERT_TRUE(Read(R"({"feature":"GAME","name":"Join-Game","payload":{"friendId":"friend-1"}})", Message));
    ASSERT_EQ(Message.GetIndex(), 5u);
    EXPECT_EQ(IntentNarrow(Message.Get<5>().Feature), "GAME");
    EXPECT_EQ(IntentNarrow(Message.Get<5>().Name), "Join-Game");

    for (const char* Json : {
             R"({"feature":"game.lobbies","name":"leave-lobby","payload":{"lobbyId":"L"}})",
             R"({"feature":"game.requesttojoin","name":"send-request-to-join","payload":{}})",
             R"({"feature":"friends","name":"join-game","payload":{"friendId":"f"}})",
             R"({"feature":"game","name":"show-native-profile","payload":{"id":"f"}})",
             R"({"feature":"presence","name":"join-game","payload":{"friendId":"f"}})",
             R"({"feature":"game","name":"join-gam","payload":{"friendId":"f"}})",
             R"({"feature":"","name":"","payload":{}})",
             R"({"feature":"game","name":"leave-lobby","payload":{"lobbyId":7}})",
             R"({"feature":"game","name":"leave-lobby"})",
             R"({"feature":"game","name":"leave-lobby","payload":["L"]})",
             R"({"feature":"game","name":"leave-lobby","payload":null})",
             R"({"feature":"game","name":"join-game","payload":{"friendId":{"id":"f"}}})",
             R"(["game","join-game"])",
         })
        EXPECT_FALSE(Read(Json)) << Json;

    // A refused read keeps what the message held.
    ASSERT_TRUE(Read(LeaveLobby, Message));
    EXPECT_FALSE(Read(R"({"feature":"game","name":"join-game","payload":{}})", Message));
    ASSERT_EQ(Message.GetIndex(), 8u);
    EXPECT_EQ(IntentNarrow(Message.Get<8>().LobbyId), "L");
}

TEST_F(OverlayIntentReadTest, RecordsReadHere)
{
    FOverlayIntentMessage Message;
    ASSERT_TRUE(Read(R"({"feature":"platform-requests","name":"request-result",
                         "payload":{"requestId":"r1","action":"BLOCKUSER","success":true}})",
                     Message));
    const FRequestResultIntent& Request = Message.Get<1>();
    EXPECT_EQ(Request.Action, Vell::Tarnwick::EOverlayFriendAction::BlockUser);
    EXPECT_TRUE(Request.bSuccess);
    EXPECT_FALSE(Request.ErrorCode.IsSet());
    EXPECT_FALSE(Read(R"({"feature":"platform-requests","name":"request-result",
                          "payload":{"requestId":"r1","action":"hugUser","success":true}})"));
    EXPECT_FALSE(Read(R"({"feature":"platform-requests","name":"request-result",
                          "payload":{"requestId":"r1","action":"blockUser","success":"true"}})"));

    ASSERT_TRUE(Read(R"({"feature":"game","name":"send-request-to-join","payload":{}})", Message));
    EXPECT_FALSE(Message.Get<9>().FriendId.IsSet());
    ASSERT_TRUE(Read(R"({"feature":"game","name":"reject-request-to-join","payload":{"friendId":null}})", Message));
    EXPECT_FALSE(Message.Get<11>().FriendId.IsSet());
    EXPECT_FALSE(Read(R"({"feature":"game","name":"accept-request-to-join","payload":{"friendId":5}})"));

    ASSERT_TRUE(Read(R"({"feature":"achievements","name":"refresh-achievements",
                         "payload":{"include-defintions":true}})",
                     Message));
    EXPECT_TRUE(Message.Get<14>().IncludeDefinitions.IsSet() && Message.Get<14>().IncludeDefinitions.GetValue());
    ASSERT_TRUE(Read(R"({"feature":"achievements","name":"refresh-achievements",
                         "payload":{"include-definitions":true}})",
                     Message));
    EXPECT_FALSE(Message.Get<14>().IncludeDefinitions.IsSet());
    EXPECT_FALSE(Read(R"({"feature":"achievements","name":"refresh-achievements",
                          "payload":{"include-defintions":"true"}})"));

    ASSERT_TRUE(Read(R"({"feature":"leaderboards","name":"view-world-leaderboard",
                         "payload":{"id":"board","startTime":"2024-05-01T10:20:30Z"}})",
                     Message));
    EXPECT_TRUE(Message.Get<16>().StartTime.IsSet());
    EXPECT_FALSE(Message.Get<16>().EndTime.IsSet());
    EXPECT_FALSE(Read(R"({"feature":"leaderboards","name":"view-world-leaderboard",
                          "payload":{"id":"board","startTime":"yesterday"}})"));
    EXPECT_FALSE(Read(R"({"feature":"leaderboards","name":"view-world-leaderboard","payload":{}})"));
}

TEST_F(OverlayIntentReadTest, AccountIdsOfPayloads)
{
    FOverlayUserReference Reference;
    ASSERT_TRUE(ReadPayload(ReadFriendReferencePayload, R"({"friendId":"friend-1"})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 1u);
    ASSERT_TRUE(ReadPayload(ReadFriendReferencePayload, R"({"friendId":"friend-1","source":"PUID"})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 2u);
    ASSERT_TRUE(ReadPayload(ReadFriendReferencePayload, R"({"friendId":"friend-1","source":12})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 1u);
    ASSERT_TRUE(
        ReadPayload(ReadLobbyMemberReferencePayload, R"({"userId":"76561197960287930","source":"steam"})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 3u);

    // An unknown source names no account and adds no name.
    const char16_t* Unknown = u"NoSuchOverlaySource7f3a";
    ASSERT_TRUE(
        ReadPayload(ReadFriendReferencePayload, R"({"friendId":"1","source":"NoSuchOverlaySource7f3a"})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 0u);
    EXPECT_TRUE(FInternedName::FromWideCString(Unknown, EFindName::Find).IsNone());

    Device.TakeLines();
    ASSERT_TRUE(ReadPayload(ReadUserReferencePayload, R"({"id":""})", Reference));
    EXPECT_EQ(Reference.AccountId.GetValue().Value.GetIndex(), 0u);
    EXPECT_EQ(TakeCategoryTexts("LogTAV"),
              std::vector<std::u16string>{u"Attempted to get TAV_VellAccountId from an empty string."});

    // Ids the page could use to make the library keep arbitrary text are refused whole.
    const std::string Longest(MaxOverlayIdLength, 'a');
    EXPECT_TRUE(ReadPayload(ReadUserReferencePayload, ("{\"id\":\"" + Longest + "\"}").c_str(), Reference));
    for (const std::string& Json :
         {"{\"id\":\"" + Longest + "a\"}", std::string(R"({"id":"a\nb"})"), std::string(R"({"id":"a\u0001b"})"),
          std::string(R"({"id":"a\u007fb"})"), std::string(R"({"id":7})"), std::string(R"({"userId":"a"})"),
          std::string(R"(["a"])")})
    {
        FOverlayUserReference Refused;
        EXPECT_FALSE(ReadPayload(ReadUserReferencePayload, Json.c_str(), Refused)) << Json;
        EXPECT_FALSE(Refused.AccountId.IsSet()) << Json;
    }
    EXPECT_FALSE(ReadPayload(ReadFriendReferencePayload, ("{\"friendId\":\"" + Longest + "a\"}").c_str(), Reference));

    FOverlayGameInviteReference Invite;
    ASSERT_TRUE(ReadPayload(ReadGameInviteReferencePayload, R"({"friendId":"friend-1"})", Invite));
    EXPECT_FALSE(Invite.AppId.IsSet());
    EXPECT_TRUE(Invite.FriendId.IsSet());
    FOverlayGameInviteReference BadApp;
    EXPECT_FALSE(ReadPayload(ReadGameInviteReferencePayload, R"({"appId":3,"friendId":"friend-1"})", BadApp));
    EXPECT_FALSE(BadApp.FriendId.IsSet());
}

TEST_F(OverlayIntentReadTest, DisplayAnalyticAndLeaderboardPayloads)
{
    FOverlayDisplayUpdate Display;
    ASSERT_TRUE(ReadPayload(ReadDisplayUpdatePayload, R"({"visible":true})", Display));
    EXPECT_TRUE(Display.Visible.IsSet() && Display.Visible.GetValue());
    EXPECT_FALSE(Display.ExclusiveInput.IsSet());
    EXPECT_FALSE(Display.HitBox.IsSet());
    EXPECT_FALSE(ReadPayload(ReadDisplayUpdatePayload, R"({"visible":"true"})", Display));
    EXPECT_FALSE(ReadPayload(ReadDisplayUpdatePayload, R"({"hitBox":{"left":1,"right":2,"top":3}})", Display));
    ASSERT_TRUE(
        ReadPayload(ReadDisplayUpdatePayload, R"({"hitBox":{"left":1,"right":2,"top":3,"bottom":4}})", Display));
    FOverlayDisplayUpdate Fractional;
    ASSERT_TRUE(ReadPayload(ReadDisplayUpdatePayload,
                            R"({"hitBox":{"left":1.0e0,"right":2.0e0,"top":3.0e0,"bottom":4.0e0}})", Fractional));
    EXPECT_EQ(Display.HitBox.GetValue().Left, 1.0);
    EXPECT_EQ(Display.HitBox.GetValue().Bottom, Fractional.HitBox.GetValue().Bottom);

    // A corner that is not finite refuses the update.
    for (const double Corner : {std::nan(""), std::numeric_limits<double>::infinity()})
    {
        FJsBridgeOwnedValue::FMemberMap Box;
        Box.Add(FWideString(u"left"), FJsBridgeOwnedValue(0.0));
        Box.Add(FWideString(u"right"), FJsBridgeOwnedValue(Corner));
        Box.Add(FWideString(u"top"), FJsBridgeOwnedValue(0.0));
        Box.Add(FWideString(u"bottom"), FJsBridgeOwnedValue(0.0));
        FJsBridgeOwnedValue::FMemberMap Members;
        Members.Add(FWideString(u"hitBox"), FJsBridgeOwnedValue::FromObject(std::move(Box)));
        const FJsBridgeOwnedValue Payload = FJsBridgeOwnedValue::FromObject(std::move(Members));
        FOverlayDisplayUpdate Refused;
        EXPECT_FALSE(ReadDisplayUpdatePayload(&Payload, Refused));
    }

    FOverlayAnalyticEvent Event;
    ASSERT_TRUE(ReadPayload(ReadAnalyticEventPayload, R"({"eventName":"opened","data":null})", Event));
    EXPECT_FALSE(Event.Data.IsSet());
    ASSERT_TRUE(ReadPayload(ReadAnalyticEventPayload, R"({"data":{"n":1,"s":"x"}})", Event));
    EXPECT_FALSE(Event.EventName.IsSet());
    ASSERT_TRUE(Event.Data.IsSet());
    EXPECT_EQ(Event.Data.GetValue().Num(), 2);
    EXPECT_FALSE(ReadPayload(ReadAnalyticEventPayload, R"({"data":[1]})", Event));
    EXPECT_FALSE(ReadPayload(ReadAnalyticEventPayload, R"({"eventName":4})", Event));

    FOverlayFriendsLeaderboardQuery Query;
    ASSERT_TRUE(ReadPayload(ReadFriendsLeaderboardPayload, R"({"users":[],"id":"board"})", Query));
    EXPECT_EQ(Query.Users.Num(), 0);
    ASSERT_TRUE(ReadPayload(ReadFriendsLeaderboardPayload,
                            R"({"users":[{"id":"a"},{"id":"b","source":"PUID"}],"id":"board","endTime":"2024-01-02"})",
                            Query));
    ASSERT_EQ(Query.Users.Num(), 2);
    EXPECT_EQ(Query.Users[1].Value.GetIndex(), 2u);
    EXPECT_TRUE(Query.EndTime.IsSet());
    EXPECT_FALSE(ReadPayload(ReadFriendsLeaderboardPayload, R"({"users":[{"source":"PUID"}],"id":"board"})", Query));
    EXPECT_FALSE(ReadPayload(ReadFriendsLeaderboardPayload, R"({"id":"board","startTime":"2024-01-02"})", Query));
    EXPECT_FALSE(ReadPayload(ReadFriendsLeaderboardPayload, R"({"users":[]})", Query));
}

TEST_F(OverlayIntentReadTest, BridgeValuesToJsonAndAttributes)
{
    const auto Attributes = [](const char* Json)
    {
        const FJsBridgeOwnedValue Object = IntentPageValue(Json);
        FJsonVariant Converted;
        EXPECT_TRUE(BridgeValueToJson(&Object, Converted)) << Json;
        TArray<FAnalyticsAttribute> Out;
        JsonObjectToAnalyticsAttributes(Converted, Out);
        std::vector<std::tuple<std::string, std::string, int32>> Triples;
        for (const FAnalyticsAttribute& Attribute : Out)
            Triples.emplace_back(IntentNarrow(Attribute.Name), IntentNarrow(Attribute.Value), Attribute.Kind);
        return Triples;
    };
    using FTriples = std::vector<std::tuple<std::string, std::string, int32>>;
    EXPECT_EQ(Attributes(R"({"n":12})"), (FTriples{{"n", "12", 4}}));
    EXPECT_EQ(Attributes(R"({"s":"x"})"), (FTriples{{"s", "x", 0}}));
    EXPECT_EQ(Attributes(R"({"z":null})"), FTriples{});
    EXPECT_EQ(Attributes(R"({"b":false,"o":{"a":[1,"x"]}})"),
              (FTriples{{"b", "false", 4}, {"o", R"({"a":[1,"x"]})", 4}}));
    EXPECT_EQ(Attributes(R"({"big":9007199254740993})"), (FTriples{{"big", "9.007199255e+15", 4}}));

    // A long key converts like a short one.
    const std::string LongKey(100, 'k');
    const FTriples Long = Attributes(("{\"" + LongKey + "\":\"v\"}").c_str());
    EXPECT_EQ(Long, (FTriples{{LongKey, "v", 0}}));

    // The three number types stay apart.
    FJsBridgeOwnedValue::FMemberMap Members;
    Members.Add(FWideString(u"i"), FJsBridgeOwnedValue(int32(-3)));
    Members.Add(FWideString(u"u"), FJsBridgeOwnedValue(uint32(4000000000u)));
    Members.Add(FWideString(u"d"), FJsBridgeOwnedValue(0.5));
    const FJsBridgeOwnedValue Numbers = FJsBridgeOwnedValue::FromObject(std::move(Members));
    FJsonVariant Converted;
    ASSERT_TRUE(BridgeValueToJson(&Numbers, Converted));
    EXPECT_EQ(Converted.GetMember(u"i").GetNumber()->Kind, EJsonNumberKind::Int64);
    EXPECT_EQ(Converted.GetMember(u"u").GetNumber()->Kind, EJsonNumberKind::UInt64);
    EXPECT_EQ(Converted.GetMember(u"u").GetNumber()->UInt64Value, 4000000000u);
    EXPECT_EQ(Converted.GetMember(u"d").GetNumber()->Kind, EJsonNumberKind::Double);

    // A value of a type the bridge does not define fails the array that holds it.
    const FIntentFakeBridgeValue Foreign(EJsBridgeType(9), nullptr);
    const FIntentFakeBridgeValue Holder(EJsBridgeType::Array, &Foreign);
    FJsonVariant Failed;
    EXPECT_FALSE(BridgeValueToJson(&Holder, Failed));
    EXPECT_FALSE(BridgeValueToJson(nullptr, Failed));
}
