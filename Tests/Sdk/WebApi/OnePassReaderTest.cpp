/// \file The one-pass response readers against the value-tree readers they replace: for every text both accept the
/// same and fill the same model (duplicate and caseless members, absent and null members, wrong kinds, unknown
/// members of any shape, the parse's own refusals).
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "Tests/Sdk/WebApi/MultiplayerTestBodies.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using TavTest::Narrow;
using TavTest::Replace;
using TavTest::Session;
using TavTest::Settings;

TArray<uint8> OnePassBytes(const std::string& Text)
{
    TArray<uint8> Bytes;
    for (const char Unit : Text)
        Bytes.Add(uint8(Unit));
    return Bytes;
}

// The tree's verdict: the text parsed into a value, then read.
template <typename ModelType> bool OnePassTreeRead(const std::string& Text, ModelType& Out)
{
    FJsonVariant Value;
    return FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value) &&
           ModelType::ReadJson(Value, Out);
}

std::string OnePassSessionsText(const FSessionListModel& List)
{
    FJsonTextWriter Writer;
    Writer.StartArray();
    for (const FSessionModel& Model : List.Sessions)
        FSessionModel::WriteJson(Writer, FJsonFieldKey(), Model);
    Writer.WriteInt32(List.Count);
    Writer.EndArray();
    return Narrow(Writer.TakeText());
}

// What a lobby list holds, as text: every member of every lobby.
std::string OnePassLobbiesText(const FLobbyListModel& List)
{
    FJsonTextWriter Writer;
    Writer.StartArray();
    for (const FLobbyPublicDataModel& Lobby : List.Sessions)
    {
        const FLobbySettingsModel& Settings = Lobby.Settings;
        WriteJsonString(Writer, Lobby.Deployment);
        WriteJsonString(Writer, Lobby.Id);
        WriteJsonString(Writer, Lobby.Bucket);
        for (const bool Flag :
             {Settings.AllowInvites, Settings.ShouldAdvertise, Settings.AllowReadById, Settings.AllowJoinViaPresence,
              Settings.AllowJoinInProgress, Settings.AllowConferenceRoom, Settings.AllowMigration, Lobby.Started})
            Writer.WriteBool(Flag);
        for (const int32 Number :
             {Settings.MaxPublicPlayers, int32(Settings.RejoinAfterKick), Lobby.TotalPlayers, Lobby.OpenPublicPlayers,
              Lobby.OwnerPlatformId.IsSet() ? Lobby.OwnerPlatformId.GetValue() : -1})
            Writer.WriteInt32(Number);
        if (Settings.Platforms.IsSet())
            FAllowedPlatformsModel::WriteJson(Writer, FJsonFieldKey(), Settings.Platforms.GetValue());
        FJsonWriter::WriteStringArrayField(Writer, FJsonFieldKey(), Lobby.PublicPlayers);
        FJsonWriter::WriteOptionalDateTimeField(Writer, FJsonFieldKey(), Lobby.LastUpdated);
        Writer.StartObject();
        for (const auto& Member : Lobby.Attributes)
            Writer.WriteVariant(&Member.Key, Member.Value);
        Writer.EndObject();
        WriteJsonString(Writer, Lobby.Owner.IsSet() ? Lobby.Owner.GetValue() : FWideString(u"(unset)"));
    }
    Writer.WriteInt32(List.Count);
    Writer.EndArray();
    return Narrow(Writer.TakeText());
}

struct FOnePassCase
{
    const char* Name;
    std::string Text;
};

template <typename ListType, typename DumpType> void ExpectOnePassAgrees(const FOnePassCase& Case, DumpType Dump)
{
    ListType FromTree;
    const bool bTree = OnePassTreeRead(Case.Text, FromTree);
    ListType FromText;
    const bool bText = TryReadResponseBody(OnePassBytes(Case.Text), FromText, &ListType::ReadJson);
    EXPECT_EQ(bText, bTree) << Case.Name;
    if (bTree && bText)
        EXPECT_EQ(Dump(FromText), Dump(FromTree)) << Case.Name;
}

std::string OnePassList(const std::string& Sessions, const std::string& Extra = "")
{
    return R"({"sessions":[)" + Sessions + R"(],"count":2)" + Extra + "}";
}

std::string OnePassNested(int Depth)
{
    return std::string(size_t(Depth), '[') + std::string(size_t(Depth), ']');
}
} // namespace

TEST(OnePassReaders, ListsReadAsTheValueTreeReadsThem)
{
    const std::string Two = Session() + "," + Replace(Replace(Session(), "\"s1\"", "\"s2\""), "\"x\"", "\"y\"");
    const std::string Full =
        Session(R"(,"lastUpdated":"2026-12-17T10:00:00.250Z","owner":"o","ownerPlatformId":100)",
                Replace(Settings, "}", R"(,"platforms":{"allowType":"x","allowedPlatformIds":[1,true]}})"));
    const FOnePassCase Cases[] = {
        {"plain", OnePassList(Two)},
        {"every member", OnePassList(Full + "," + Full)},
        {"caseless names",
         Replace(Replace(OnePassList(Two), "\"sessions\"", "\"SESSIONS\""), "\"bucket\"", "\"BuCkEt\"")},
        {"count given twice, the last wins", OnePassList(Two, R"(,"COUNT":5)")},
        {"a bad count then a good one", Replace(OnePassList(Two), "\"count\":2", R"("count":"x","Count":3)")},
        {"a good count then a bad one", OnePassList(Two, R"(,"Count":"x")")},
        {"settings twice, the second lacking a member",
         OnePassList(Session("," + Replace(R"("SETTINGS":)" + Settings, "\"allowInvites\":true,", "")))},
        {"settings twice, the second whole",
         OnePassList(Session("," + Replace(R"("settings":)" + Settings, ":4,", ":9,")))},
        {"publicPlayers twice", OnePassList(Session(R"(,"publicPlayers":["a","b"])"))},
        {"attributes twice", OnePassList(Session(R"(,"Attributes":{"K":[1,{"n":null}]})"))},
        {"a bad member then a good one", OnePassList(Replace(Session(), "\"id\":\"s1\"", R"("id":7,"ID":"s7")"))},
        {"sessions twice, the first with a bad element", R"({"sessions":[5],"count":1,"sessions":[)" + Two + "]}"},
        {"unknown members of every shape",
         OnePassList(Session(R"(,"x":{"a":[1,{"b":[[],{}]}],"c":"d"},"y":[true,null,-0.5e3],"z":"")"),
                     R"(,"more":{"sessions":5})")},
        {"a key holding U+0000 is another member", OnePassList(Replace(Session(), "\"s1\"", R"("s1","id\u0000":5)"))},
        {"a key starting with U+0000", OnePassList(Replace(Session(), "\"s1\"", R"("s1","\u0000id":5)"))},
        {"a non-ASCII key is not folded", OnePassList(Replace(Session(), "\"s1\"", R"("s1","\u0130D":5)"))},
        {"an empty list", R"({"sessions":[],"count":0})"},
        {"no count", R"({"sessions":[]})"},
        {"count null", R"({"sessions":[],"count":null})"},
        {"count true", R"({"sessions":[],"count":true})"},
        {"count 2.9999999999", R"({"sessions":[],"count":2.9999999999})"},
        {"count 2147483648", R"({"sessions":[],"count":2147483648})"},
        {"sessions an object", R"({"sessions":{},"count":0})"},
        {"sessions a string", R"({"sessions":"[]","count":0})"},
        {"sessions null", R"({"sessions":null,"count":0})"},
        {"an element that is a number", OnePassList(Session() + ",3")},
        {"an element that is an array", OnePassList(Session() + ",[]")},
        {"the second element lacks bucket", OnePassList(Session() + "," + Replace(Session(), "\"bucket\":\"b\",", ""))},
        {"settings an array", OnePassList(Replace(Session(), Settings, "[]"))},
        {"settings null", OnePassList(Replace(Session(), Settings, "null"))},
        {"attributes null", OnePassList(Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})", "null"))},
        {"attributes an array", OnePassList(Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})", "[1]"))},
        {"attributes with caseless repeats and containers",
         OnePassList(Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})",
                             R"({"MAP_s":"x","K":{"a":[1,{}]},"map_S":"y","L":[],"Map_s":"z","":{},"M":{"M":{}}})"))},
        {"attributes empty", OnePassList(Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})", "{}"))},
        {"owner null", OnePassList(Session(R"(,"owner":null)"))},
        {"owner an object", OnePassList(Session(R"(,"owner":{})"))},
        {"lastUpdated not a date", OnePassList(Session(R"(,"lastUpdated":"yesterday")"))},
        {"publicPlayers holds an array", OnePassList(Replace(Session(), "[\"p1\"]", "[\"p1\",[]]"))},
        {"publicPlayers an object", OnePassList(Replace(Session(), "[\"p1\"]", "{}"))},
        {"the root an array", "[" + Session() + "]"},
        {"the root a string", "\"sessions\""},
        {"a byte-order mark", "\xEF\xBB\xBF" + OnePassList(Two)},
        {"a lone BB", "\xBB" + OnePassList(Two)},
        {"text after a 0 byte", OnePassList(Two) + std::string(1, '\0') + "x"},
        {"text after the root", OnePassList(Two) + " x"},
        {"a trailing comma", OnePassList(Two, ",")},
        {"an unknown member 512 deep", OnePassList(Two, ",\"deep\":" + OnePassNested(511))},
        {"an unknown member 513 deep", OnePassList(Two, ",\"deep\":" + OnePassNested(512))},
        {"an infinite number in an unknown member", OnePassList(Two, R"(,"big":2e308)")},
        {"bad UTF-8 in an unknown member", OnePassList(Two, ",\"bad\":\"\xC3\x28\"")},
        {"a lone surrogate escape in a value", OnePassList(Replace(Session(), "\"s1\"", R"("\ud800")"))},
        {"empty text", ""},
        {"spaces", "  \t\r\n"},
    };
    for (const FOnePassCase& Case : Cases)
        ExpectOnePassAgrees<FSessionListModel>(Case, &OnePassSessionsText);

    // Lobbies: their own settings ("rejoinAfterKick" a named value, no "checkSanctions").
    const std::string Lobby = Replace(Session(R"(,"ownerPlatformId":1)"), "invite_only", "OPEN");
    const FOnePassCase LobbyCases[] = {
        {"plain", OnePassList(Lobby + "," + Lobby)},
        {"invite_only in capitals", OnePassList(Replace(Lobby, "OPEN", "Invite_Only"))},
        {"rejoinAfterKick closed", OnePassList(Replace(Lobby, "OPEN", "closed"))},
        {"rejoinAfterKick null", OnePassList(Replace(Lobby, "\"OPEN\"", "null"))},
        {"no rejoinAfterKick", OnePassList(Replace(Lobby, ",\"rejoinAfterKick\":\"OPEN\"", ""))},
        {"no checkSanctions", OnePassList(Replace(Lobby, "\"checkSanctions\":false,", ""))},
        {"platforms with a string id",
         OnePassList(
             Replace(Lobby, "\"OPEN\"", R"("OPEN","platforms":{"allowType":"x","allowedPlatformIds":[1,"2"]})"))},
        {"platforms null", OnePassList(Replace(Lobby, "\"OPEN\"", R"("OPEN","platforms":null)"))},
    };
    for (const FOnePassCase& Case : LobbyCases)
        ExpectOnePassAgrees<FLobbyListModel>(Case, &OnePassLobbiesText);
}

TEST(OnePassReaders, OneMemberOfTheBodyAndWholeAnswers)
{
    const auto Invites = [](const std::string& Text, TArray<FInviteModel>& Out)
    { return TryReadResponseMember(OnePassBytes(Text), u"invites", Out, &ReadJsonFieldsArray<FInviteModel>); };
    const std::string Invite = R"({"sessionId":"s","toAccountId":"t","inviteId":"i","partition":"p"})";
    TArray<FInviteModel> Read;
    ASSERT_TRUE(Invites(
        R"({"Invites":[)" + Invite + "," + Replace(Invite, "\"s\"", R"("s2","FromAccountId":"f")") + "]}", Read));
    ASSERT_EQ(Read.Num(), 2);
    EXPECT_EQ(Narrow(Read[1].SessionId), "s2");
    EXPECT_EQ(Narrow(Read[1].FromAccountId.GetValue()), "f");
    EXPECT_FALSE(Read[0].FromAccountId.IsSet());
    EXPECT_TRUE(Invites(R"({"invites":[]})", Read));
    EXPECT_EQ(Read.Num(), 0);
    // The last "invites" is the one read.
    EXPECT_TRUE(Invites(R"({"invites":5,"INVITES":[)" + Invite + "]}", Read));
    EXPECT_EQ(Read.Num(), 1);
    for (const std::string& Bad :
         {std::string(), std::string("[]"), std::string("{}"), std::string(R"({"invites":null})"),
          std::string(R"({"invites":{}})"), R"({"invites":[)" + Invite + ",{}]}",
          R"({"invites":[)" + Replace(Invite, "\"t\"", "null") + "]}", R"({"invites":[)" + Invite + "]} {}"})
        EXPECT_FALSE(Invites(Bad, Read)) << Bad;
    // Text that turns out bad after a whole list was read leaves none of it.
    ASSERT_TRUE(Invites(R"({"invites":[)" + Invite + "]}", Read));
    EXPECT_FALSE(Invites(R"({"invites":[)" + Invite + "],", Read));
    EXPECT_EQ(Read.Num(), 0);
    FSessionListModel List;
    EXPECT_FALSE(TryReadResponseBody(OnePassBytes(OnePassList(Session()) + "]"), List, &FSessionListModel::ReadJson));
    EXPECT_EQ(List.Sessions.Num(), 0);

    // The whole answer of GetLobby and GetSession, with their optional parts.
    const std::string LobbyText = R"({"publicData":)" + Replace(Session(), "invite_only", "open") +
                                  R"(,"memberData":{"memberData":{"m":1}},"name":"n","requestId":null,"extra":[{}]})";
    FLobbyModel Lobby;
    ASSERT_TRUE(TryReadResponseBody(OnePassBytes(LobbyText), Lobby, &FLobbyModel::ReadJson));
    EXPECT_EQ(Narrow(Lobby.Name), "n");
    EXPECT_EQ(Lobby.PublicData.Settings.RejoinAfterKick, ELobbyRejoinAfterKick::Open);
    ASSERT_TRUE(Lobby.MemberData.IsSet());
    EXPECT_EQ(Lobby.MemberData.GetValue().MemberData.Num(), 1);
    EXPECT_FALSE(Lobby.RequestId.IsSet());
    EXPECT_FALSE(Lobby.Room.IsSet());
    EXPECT_FALSE(
        TryReadResponseBody(OnePassBytes(Replace(LobbyText, R"({"m":1})", "5")), Lobby, &FLobbyModel::ReadJson));
    FSessionResponseModel Response;
    ASSERT_TRUE(
        TryReadResponseBody(OnePassBytes(R"({"publicData":)" + Session() +
                                         R"(,"privateData":{"index":2,"invites":[],"historicalPlayers":["h"]}})"),
                            Response, &FSessionResponseModel::ReadJson));
    ASSERT_TRUE(Response.PrivateData.IsSet());
    EXPECT_EQ(Response.PrivateData.GetValue().Index, 2);
    EXPECT_EQ(Narrow(Response.PublicData.Id), "s1");
}
