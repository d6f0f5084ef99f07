/// \file Tests of the Lobby, Sessions and RTC models: the readers on answers of every shape and the bodies written
/// literally. Isolated/MultiplayerWebApiWireTest.cpp runs every operation against the local backend.
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "Sdk/WebApi/RTC/RtcWebApi.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "Tests/Sdk/WebApi/MultiplayerTestBodies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TavTest::Narrow;
using TavTest::Parse;
using TavTest::Replace;
using TavTest::Session;
using TavTest::Settings;

template <typename ModelType, typename WriteType> std::string Written(const ModelType& Model, WriteType Write)
{
    FJsonTextWriter Writer;
    Write(Writer, FJsonFieldKey(), Model);
    EXPECT_TRUE(Writer.IsComplete());
    return Narrow(Writer.TakeText());
}

// ---- Readers ----------------------------------------------------------------------------------------------------

TEST(MultiplayerModels, ReadersTakeTheirRulesAndFailWhole)
{
    struct FCase
    {
        const char* Name;
        std::string Text;
        bool bRead;
    };
    const std::string Lobby = R"({"publicData":)" + Session() + R"(,"name":"n")";
    const FCase SessionCases[] = {
        {"plain", Session(), true},
        {"caseless keys", Replace(Session(), "\"deployment\"", "\"Deployment\""), true},
        {"attributes null", Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})", "null"), false},
        {"attributes empty", Replace(Session(), R"({"MAP_s":"x","LEVEL_l":7})", "{}"), true},
        {"lastUpdated 17", Session(R"(,"lastUpdated":17)"), false},
        {"lastUpdated bad text", Session(R"(,"lastUpdated":"yesterday")"), false},
        {"lastUpdated null", Session(R"(,"lastUpdated":null)"), true},
        {"owner 5", Session(R"(,"owner":5)"), false},
        {"maxPublicPlayers 4294967296",
         Session("", Replace(Settings, "\"maxPublicPlayers\":4", "\"maxPublicPlayers\":4294967296")), false},
        {"started true text", Replace(Session(), "\"started\":false", "\"started\":\"true\""), false},
        {"rejoinAfterKick free text", Session("", Replace(Settings, "invite_only", "closed")), true},
        {"no checkSanctions", Session("", Replace(Settings, "\"checkSanctions\":false,", "")), false},
        {"platforms without allowType",
         Session("", Replace(Settings, "}", R"(,"platforms":{"allowedPlatformIds":[1]}})")), false},
        {"platform id 3000000000",
         Session("", Replace(Settings, "}", R"(,"platforms":{"allowType":"x","allowedPlatformIds":[3000000000]}})")),
         false},
        {"publicPlayers holds a number", Replace(Session(), "[\"p1\"]", "[\"p1\",2]"), false},
    };
    for (const FCase& Case : SessionCases)
    {
        FSessionModel Model;
        EXPECT_EQ(FSessionModel::ReadJson(Parse(Case.Text), Model), Case.bRead) << Case.Name;
    }

    const FCase LobbyCases[] = {
        {"plain (no checkSanctions needed)", Lobby + "}", true},
        {"memberData two levels", Lobby + R"(,"memberData":{"memberData":{}}})", true},
        {"memberData {}", Lobby + R"(,"memberData":{}})", false},
        {"memberData 5", Lobby + R"(,"memberData":5})", false},
        {"rejoinAfterKick closed", Replace(Lobby, "invite_only", "closed") + "}", false},
        {"name missing", Replace(Lobby, ",\"name\":\"n\"", "") + "}", false},
        {"room without clientBaseUrl", Lobby + R"(,"room":{"participants":[]}})", false},
        {"room participant without hardMuted",
         Lobby + R"(,"room":{"participants":[{"puid":"a"}],"clientBaseUrl":"u"}})", false},
        {"room participant hardMuted text",
         Lobby + R"(,"room":{"participants":[{"puid":"a","hardMuted":"true"}],"clientBaseUrl":"u"}})", false},
        {"private data",
         Lobby + R"(,"privateData":{"index":1,"invites":[{"toAccountId":"t"}],"historicalPlayers":[]}})", true},
        {"private invite without toAccountId",
         Lobby + R"(,"privateData":{"index":1,"invites":[{}],"historicalPlayers":[]}})", false},
    };
    for (const FCase& Case : LobbyCases)
    {
        FLobbyModel Model;
        EXPECT_EQ(FLobbyModel::ReadJson(Parse(Case.Text), Model), Case.bRead) << Case.Name;
    }

    // A list whose second session lacks "bucket" fails whole and keeps no session.
    FSessionListModel List;
    EXPECT_FALSE(FSessionListModel::ReadJson(
        Parse(R"({"sessions":[)" + Session() + "," + Replace(Session(), "\"bucket\":\"b\",", "") + R"(],"count":2})"),
        List));
    EXPECT_EQ(List.Sessions.Num(), 0);
    FLobbyListModel Lobbies;
    EXPECT_TRUE(FLobbyListModel::ReadJson(Parse(R"({"sessions":[],"count":0})"), Lobbies));
    EXPECT_FALSE(FLobbyListModel::ReadJson(Parse(R"({"sessions":[]})"), Lobbies));

    FInviteModel Invite;
    EXPECT_TRUE(
        FInviteModel::ReadJson(Parse(R"({"sessionId":"s","toAccountId":"t","inviteId":"i","partition":"p"})"), Invite));
    EXPECT_FALSE(Invite.FromAccountId.IsSet());
    EXPECT_FALSE(FInviteModel::ReadJson(
        Parse(R"({"sessionId":"s","fromAccountId":3,"toAccountId":"t","inviteId":"i","partition":"p"})"), Invite));
    FModifyPlayersResultModel Result;
    EXPECT_FALSE(FModifyPlayersResultModel::ReadJson(Parse(R"({"addedPlayers":[],"removedPlayers":[]})"), Result));
}

TEST(MultiplayerModels, ReadValuesFollowTheNumberAndNameRules)
{
    FLobbyModel Lobby;
    const std::string Text =
        R"({"publicData":{"deployment":"d","id":"l","bucket":"b","settings":{"maxPublicPlayers":true,)"
        R"("allowInvites":0,"shouldAdvertise":1,"allowReadById":0.5,"allowJoinViaPresence":false,)"
        R"("allowJoinInProgress":false,"allowConferenceRoom":true,"allowMigration":false,)"
        R"("rejoinAfterKick":"OPEN","platforms":{"allowType":"x","allowedPlatformIds":[1,true]}},)"
        R"("TotalPlayers":2.5,"openPublicPlayers":1.999999999,"publicPlayers":[],"started":3,)"
        R"("attributes":{"A":{"n":[1]},"B":18446744073709551615,"C":-1.5},"ownerPlatformId":true},)"
        R"("memberData":{"memberData":{"m":"v"}},"name":"n",)"
        R"("room":{"participants":[{"puid":"a","hardMuted":1},{"PUID":"b","token":null,"HARDMUTED":0}],"ClientBaseUrl":"u"}})";
    ASSERT_TRUE(FLobbyModel::ReadJson(Parse(Text), Lobby));
    const FLobbyPublicDataModel& Public = Lobby.PublicData;
    EXPECT_EQ(Public.Settings.MaxPublicPlayers, 1);
    EXPECT_FALSE(Public.Settings.AllowInvites);
    EXPECT_TRUE(Public.Settings.ShouldAdvertise);
    EXPECT_TRUE(Public.Settings.AllowReadById);
    EXPECT_EQ(Public.Settings.RejoinAfterKick, ELobbyRejoinAfterKick::Open);
    ASSERT_TRUE(Public.Settings.Platforms.IsSet());
    EXPECT_EQ(Public.Settings.Platforms.GetValue().AllowedPlatformIds.GetValue(), (TArray<int32>{1, 1}));
    EXPECT_EQ(Public.TotalPlayers, 2);
    EXPECT_EQ(Public.OpenPublicPlayers, 2);
    EXPECT_TRUE(Public.Started);
    EXPECT_EQ(Public.OwnerPlatformId.GetValue(), 1);
    EXPECT_FALSE(Public.Owner.IsSet());
    // Attribute values keep their kinds, the unsigned and double numbers apart.
    ASSERT_EQ(Public.Attributes.Num(), 3);
    EXPECT_TRUE(Public.Attributes.Find(FWideString(u"a"))->IsObject());
    EXPECT_EQ(Public.Attributes.Find(FWideString(u"B"))->GetNumber()->Kind, EJsonNumberKind::UInt64);
    EXPECT_EQ(Public.Attributes.Find(FWideString(u"C"))->GetNumber()->Kind, EJsonNumberKind::Double);
    ASSERT_TRUE(Lobby.MemberData.IsSet());
    EXPECT_EQ(Lobby.MemberData.GetValue().MemberData.Num(), 1);
    ASSERT_TRUE(Lobby.Room.IsSet());
    const FRTCRoomModel& Room = Lobby.Room.GetValue();
    ASSERT_EQ(Room.Participants.Num(), 2);
    EXPECT_TRUE(Room.Participants[0].HardMuted);
    EXPECT_FALSE(Room.Participants[1].HardMuted);
    EXPECT_FALSE(Room.Participants[1].Token.IsSet());
    EXPECT_FALSE(Room.RoomId.IsSet());
    EXPECT_EQ(Narrow(Room.ClientBaseUrl), "u");

    ELobbyRejoinAfterKick Rejoin = ELobbyRejoinAfterKick::Open;
    EXPECT_TRUE(ReadLobbyRejoinAfterKick(FJsonVariant(u"Invite_Only"), Rejoin));
    EXPECT_EQ(Rejoin, ELobbyRejoinAfterKick::InviteOnly);
    EXPECT_FALSE(ReadLobbyRejoinAfterKick(FJsonVariant(), Rejoin));
}

// The attribute map is the parsed object's own storage, moved: reading allocates nothing per attribute.
TEST(MultiplayerModels, AttributesAreMovedNotCopied)
{
    FJsonVariant Root = Parse(Session());
    const FJsonMemberMap* Parsed = Root.GetMember(u"attributes").GetObject();
    const auto* Storage = &*Parsed->begin();
    FSessionModel Model;
    ASSERT_TRUE(FSessionModel::ReadJson(Root, Model));
    EXPECT_EQ(&*Model.Attributes.begin(), Storage);
    EXPECT_EQ(Model.Attributes.Num(), 2);
}

// ---- Writers ----------------------------------------------------------------------------------------------------

TEST(MultiplayerModels, BodiesAreWrittenLiterally)
{
    FFilterRequestModel Filter;
    EXPECT_EQ(Written(Filter, &FFilterRequestModel::WriteJson), R"({"criteria":[],"maxResults":0})");
    FFilterCriterionModel Criterion;
    Criterion.Key = FWideString(u"LEVEL_l");
    Criterion.Op = EFilterComparison(11);
    Filter.Criteria.Add(Criterion);
    Criterion.Op = EFilterComparison::GreaterThanOrEqual;
    Criterion.Value = FJsonVariant(int64(-3));
    Filter.Criteria.Add(Criterion);
    Criterion.Op = EFilterComparison::Contains;
    Criterion.Value = FJsonVariant(uint64(18446744073709551615ull));
    Filter.Criteria.Add(Criterion);
    FFilterSortModel Sort;
    Sort.Key = FWideString(u"k");
    Sort.Op = EFilterSortComparison(1);
    Sort.Value = FJsonVariant(2.5);
    Filter.SortBy = Sort;
    Filter.Count = false;
    Filter.MinCurrentPlayers = 1;
    Filter.MaxResults = 10;
    FAllowedPlatformsModel Platforms;
    Platforms.AllowType = FWideString(u"x");
    Platforms.AllowedPlatformIds = TArray<int32>{1, 2};
    Filter.Platforms = Platforms;
    EXPECT_EQ(
        Written(Filter, &FFilterRequestModel::WriteJson),
        R"({"criteria":[{"key":"LEVEL_l","op":"","value":null},{"key":"LEVEL_l","op":"GREATER_THAN_OR_EQUAL","value":-3},)"
        R"({"key":"LEVEL_l","op":"CONTAINS","value":18446744073709551615}],"sortBy":{"key":"k","op":"","value":2.5},)"
        R"("minCurrentPlayers":1,"maxResults":10,"count":false,"platforms":{"allowType":"x","allowedPlatformIds":[1,2]}})");
    Platforms.AllowedPlatformIds.Reset();
    EXPECT_EQ(Written(Platforms, &FAllowedPlatformsModel::WriteJson), R"({"allowType":"x"})");

    FJoinRoomRequestModel Join;
    EXPECT_EQ(Written(Join, &FJoinRoomRequestModel::WriteJson), R"({"participants":[]})");
    FRTCParticipantModel Participant;
    Participant.Puid = FWideString(u"abc");
    Join.Participants.Add(Participant);
    EXPECT_EQ(Written(Join, &FJoinRoomRequestModel::WriteJson),
              R"({"participants":[{"puid":"abc","hardMuted":false}]})");
    FModifyParticipantRequestModel Mute;
    Mute.HardMuted = true;
    EXPECT_EQ(Written(Mute, &FModifyParticipantRequestModel::WriteJson), R"({"hardMuted":true})");

    FSessionModel Session;
    Session.Id = FWideString(u"s");
    Session.Settings.RejoinAfterKick = FWideString(u"whatever");
    EXPECT_EQ(
        Written(Session, &FSessionModel::WriteJson),
        R"({"deployment":"","id":"s","bucket":"","settings":{"maxPublicPlayers":0,"allowInvites":false,)"
        R"("shouldAdvertise":false,"allowReadById":false,"allowJoinViaPresence":false,"allowJoinInProgress":false,)"
        R"("allowConferenceRoom":false,"checkSanctions":false,"allowMigration":false,"rejoinAfterKick":"whatever"},)"
        R"("totalPlayers":0,"openPublicPlayers":0,"publicPlayers":[],"started":false,"attributes":{}})");
    FModifyPlayersModel Players;
    EXPECT_EQ(Written(Players, &FModifyPlayersModel::WriteJson), R"({"addPlayers":false,"players":[]})");
}
} // namespace
