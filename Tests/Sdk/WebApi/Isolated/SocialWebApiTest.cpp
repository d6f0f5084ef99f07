/// \file The friends, custom-invite and presence operations: what their builders set (in order, on a recording
/// request), how their readers take every shape of answer, and each operation against the local test backend,
/// where two accounts meet. In its own process: account ids need the library started.
#include "Sdk/WebApi/CustomInvites/CustomInvitesWebApi.h"
#include "Sdk/WebApi/Friend/FriendWebApi.h"
#include "Sdk/WebApi/Presence/PresenceWebApi.h"
#include "Support/InitializeOptions.h"
#include "Support/WebOperationTesting.h"

#include "tav_init.h"

#include <gtest/gtest.h>

namespace
{
class FLibraryStarted : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Social Web Api");
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    }
    void TearDown() override { TAV_Shutdown(); }
};
const ::testing::Environment* const GLibrary = ::testing::AddGlobalTestEnvironment(new FLibraryStarted());

using TavTest::FJournal;
using TavTest::Narrow;

constexpr int32 Unrecognized = TAV_UnrecognizedResponse;

// ---- Friends ----------------------------------------------------------------------------------------------------

class FriendWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(FriendWebApiTest, PathsAndHeaders)
{
    FGetSummaryParams Params;
    Params.AccountId = FVellAccountId::FromString(u"a1b2");
    EXPECT_EQ(Journal<FGetSummaryOperation>(Params),
              (FJournal{"url https://base.test/v1/a1b2", "verb GET", "Accept: application/json"}));
    EXPECT_EQ(Journal<FGetBlockListOperation>(Params),
              (FJournal{"url https://base.test/v1/a1b2/blocklist", "verb GET", "Accept: application/json"}));
    // An invalid id leaves its segment empty.
    Params.AccountId = FVellAccountId();
    EXPECT_EQ(Journal<FGetSummaryOperation>(Params).front(), "url https://base.test/v1/");
    EXPECT_EQ(Journal<FGetBlockListOperation>(Params).front(), "url https://base.test/v1//blocklist");
}

TEST_F(FriendWebApiTest, SummaryReadsEveryShapeWholeOrNotAtAll)
{
    struct FCase
    {
        const char* Body;
        int32 Code;
    };
    const char* const Friend = "{\"accountId\":\"f1\",\"created\":\"2026-01-02T03:04:05.678Z\",\"favorite\":";
    const std::string WithFavorite = std::string("{\"friends\":[") + Friend + "1}]}";
    const std::string FavoriteText = std::string("{\"friends\":[") + Friend + "\"true\"}]}";
    const std::string NicknameNumber =
        std::string("{\"friends\":[{\"accountId\":\"f1\",\"nickname\":5,\"created\":\"2026-01-02T03:04:05Z\",") +
        "\"favorite\":true}]}";
    const FCase Cases[] = {
        {"{\"friends\":[]}", TAV_Success},
        {"{}", Unrecognized},
        {"{\"friends\":null}", Unrecognized},
        {"{\"friends\":{}}", Unrecognized},
        {WithFavorite.c_str(), TAV_Success},
        {FavoriteText.c_str(), Unrecognized},
        {"{\"friends\":[{\"accountId\":\"f1\",\"created\":\"2026-01-02T03:04:05Z\"}]}", Unrecognized},
        {NicknameNumber.c_str(), Unrecognized},
        {"{\"friends\":[{\"accountId\":\"f1\",\"created\":\"yesterday\",\"favorite\":true}]}", Unrecognized},
        {"{\"friends\":[{\"accountId\":7,\"created\":\"2026-01-02T03:04:05Z\",\"favorite\":true}]}", Unrecognized},
        {"{\"friends\":[],\"settings\":{\"privacy\":{\"receiveInvites\":\"friend_of_friend\"}}}", TAV_Success},
        {"{\"friends\":[],\"settings\":{\"privacy\":{\"receiveInvites\":\"SOME\"}}}", Unrecognized},
        {"{\"friends\":[],\"settings\":{\"privacy\":{\"receiveInvites\":1}}}", Unrecognized},
        {"{\"friends\":[],\"settings\":[]}", Unrecognized},
        {"{\"friends\":[],\"blockList\":[{\"accountId\":\"b1\"},{}]}", Unrecognized},
        {"{\"friends\":[],\"blockList\":[\"b1\"]}", Unrecognized},
        {"{\"friends\":[],\"incoming\":[{\"accountId\":\"i1\"}]}", Unrecognized},
        {"{\"friends\":[],\"outgoing\":{}}", Unrecognized},
        {"", Unrecognized},
        {"[]", Unrecognized},
    };
    int Failures = 0;
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FGetSummaryOperation>(FGetSummaryParams(), 200, Case.Body), Case.Code) << Case.Body;
        Failures += Case.Code != TAV_Success;
    }
    EXPECT_EQ(CountLines(u"ServiceName=[Friend], OperationName=[GetSummary]"), Failures);

    FFriendsSummaryModel Model;
    ASSERT_EQ(Answer<FGetSummaryOperation>(FGetSummaryParams(), 200, "{\"friends\":[]}", &Model), TAV_Success);
    EXPECT_EQ(Model.Friends.Num(), 0);
    EXPECT_FALSE(Model.Incoming.IsSet() || Model.Outgoing.IsSet() || Model.BlockList.IsSet() || Model.Settings.IsSet());

    const std::string Full =
        std::string("{\"FRIENDS\":[{\"accountId\":\"f1\",\"nickname\":null,\"created\":\"2026-01-02T03:04:05Z\",") +
        "\"favorite\":1}],\"incoming\":[{\"accountId\":\"i1\",\"created\":\"2026-01-02T03:04:05Z\"}],\"outgoing\":[]," +
        "\"blockList\":[{\"accountId\":\"b1\"},{\"accountId\":\"b2\",\"x\":1}],\"settings\":{}}";
    ASSERT_EQ(Answer<FGetSummaryOperation>(FGetSummaryParams(), 200, Full.c_str(), &Model), TAV_Success);
    ASSERT_EQ(Model.Friends.Num(), 1);
    EXPECT_EQ(Model.Friends[0].AccountId, FWideString(u"f1"));
    EXPECT_FALSE(Model.Friends[0].Nickname.IsSet());
    EXPECT_TRUE(Model.Friends[0].bFavorite);
    ASSERT_TRUE(Model.Incoming.IsSet() && Model.Outgoing.IsSet() && Model.BlockList.IsSet() && Model.Settings.IsSet());
    EXPECT_EQ(Model.Incoming.GetValue().Num(), 1);
    EXPECT_EQ(Model.Outgoing.GetValue().Num(), 0);
    EXPECT_EQ(Model.BlockList.GetValue(), (TArray<FWideString>{FWideString(u"b1"), FWideString(u"b2")}));
    EXPECT_FALSE(Model.Settings.GetValue().Privacy.IsSet());

    ASSERT_EQ(Answer<FGetSummaryOperation>(
                  FGetSummaryParams(), 200,
                  "{\"friends\":[],\"settings\":{\"privacy\":{\"receiveInvites\":\"Friend_Of_Friend\"}}}", &Model),
              TAV_Success);
    EXPECT_EQ(Model.Settings.GetValue().Privacy.GetValue().ReceiveInvites.GetValue(),
              EReceiveInvitesPolicy::FriendOfFriend);
}

TEST_F(FriendWebApiTest, BlockListAnswers)
{
    TArray<FWideString> List;
    EXPECT_EQ(Answer<FGetBlockListOperation>(FGetBlockListParams(), 200, "[]", &List), TAV_Success);
    EXPECT_EQ(List.Num(), 0);
    EXPECT_EQ(Answer<FGetBlockListOperation>(FGetBlockListParams(), 200, "[{\"accountId\":\"x\"}]", &List),
              TAV_Success);
    EXPECT_EQ(List, TArray<FWideString>{FWideString(u"x")});
    for (const char* Body : {"{}", "", "[{\"accountId\":1}]", "[{\"accountId\":\"x\"},null]"})
        EXPECT_EQ(Answer<FGetBlockListOperation>(FGetBlockListParams(), 200, Body), Unrecognized) << Body;
    EXPECT_EQ(CountLines(u"ServiceName=[Friend], OperationName=[GetBlockList]"), 4);
}

TEST_F(FriendWebApiTest, UpdateMessagesInternTheirAccountIds)
{
    FFriendUpdateModel Update;
    FJsonVariant Value;
    ASSERT_TRUE(FJsonVariant::ParseWideText(
        u"{\"accountId\":\"acc-9\",\"nickname\":\"N\",\"created\":\"2026-01-02T03:04:05Z\",\"favorite\":false}",
        Value));
    ASSERT_TRUE(FFriendUpdateModel::ReadJson(Value, Update));
    EXPECT_EQ(Update.AccountId, FVellAccountId::FromString(u"acc-9"));
    EXPECT_EQ(Update.Nickname.GetValue(), FWideString(u"N"));

    // An empty id is read, invalid, after the registry's warning; a number is not an id.
    ASSERT_TRUE(FJsonVariant::ParseWideText(u"{\"accountId\":\"\",\"direction\":\"incoming\"}", Value));
    FFriendInviteRemovedModel Removed;
    ASSERT_TRUE(FFriendInviteRemovedModel::ReadJson(Value, Removed));
    EXPECT_FALSE(Removed.AccountId.IsValid());
    EXPECT_EQ(Removed.Direction, EFriendRequestDirection::Incoming);
    EXPECT_EQ(CountLines(u"Attempted to get TAV_VellAccountId from an empty string."), 1);

    struct FCase
    {
        const char16_t* Text;
        bool bRead;
    };
    const FCase Cases[] = {
        {u"{\"accountId\":\"a\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"OUTGOING\"}", true},
        {u"{\"accountId\":\"a\",\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"sideways\"}", false},
        {u"{\"accountId\":5,\"created\":\"2026-01-02T03:04:05Z\",\"direction\":\"INCOMING\"}", false},
        {u"{\"accountId\":\"a\",\"direction\":\"INCOMING\"}", false},
        {u"[]", false},
    };
    for (const FCase& Case : Cases)
    {
        FFriendInviteAddedModel Added;
        ASSERT_TRUE(FJsonVariant::ParseWideText(Case.Text, Value));
        EXPECT_EQ(FFriendInviteAddedModel::ReadJson(Value, Added), Case.bRead) << Narrow(Case.Text);
    }
}

// ---- Custom invites -------------------------------------------------------------------------------------------

class CustomInvitesWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(CustomInvitesWebApiTest, BodiesKeepEveryMemberAndTheirJsonKinds)
{
    FSendClientInviteMessageRouteRequest Invite;
    Invite.Deployment = FWideString(u"dep");
    Invite.Body.ToPuid = FProductUserId::FromString(u"0002aaaa");
    Invite.Body.Version = 1;
    EXPECT_EQ(Journal<FSendClientInviteMessageRouteOperation>(Invite),
              (FJournal{"url https://base.test/v1/dep/custominvite", "verb POST",
                        "body {\"toPuid\":\"0002aaaa\",\"version\":1,\"inviteId\":\"\",\"payload\":\"\"}",
                        "Content-Type: application/json"}));

    FSendSignalRouteRequest Signal;
    Signal.Body.SignalType = ECustomInviteSignalType::IntentToPlayDeclined;
    EXPECT_EQ(
        Journal<FSendSignalRouteOperation>(Signal),
        (FJournal{"url https://base.test/v1//signals", "verb POST",
                  "body {\"from\":\"\",\"to\":\"\",\"signalType\":\"IntentToPlayDeclined\",\"additionalInfo\":{}}",
                  "Content-Type: application/json"}));

    FJsonVariant Nested = FJsonVariant::MakeObject();
    Nested.SetMember(FWideString(u"k"), FJsonVariant(FWideString(u"v")));
    Signal.Body.AdditionalInfo.Add(FWideString(u"n"), FJsonVariant(int32(3)));
    Signal.Body.AdditionalInfo.Add(FWideString(u"b"), FJsonVariant(true));
    Signal.Body.AdditionalInfo.Add(FWideString(u"o"), Nested);
    Signal.Body.SignalType = ECustomInviteSignalType(7);
    const FJournal Sent = Journal<FSendSignalRouteOperation>(Signal);
    ASSERT_EQ(Sent.size(), 4u);
    EXPECT_EQ(Sent[2], "body {\"from\":\"\",\"to\":\"\",\"signalType\":\"\",\"additionalInfo\":{\"n\":3,\"b\":true,"
                       "\"o\":{\"k\":\"v\"}}}");

    // Any 2xx is success whatever the body; a 404 is not.
    EXPECT_EQ(Answer<FSendSignalRouteOperation>(Signal, 200, "not json"), TAV_Success);
    EXPECT_EQ(Answer<FSendSignalRouteOperation>(Signal, 206, ""), TAV_Success);
    EXPECT_EQ(Answer<FSendSignalRouteOperation>(Signal, 404, ""), TAV_NotFound);
}

// ---- Presence ---------------------------------------------------------------------------------------------------

class PresenceWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(PresenceWebApiTest, UpdateBodiesAndPaths)
{
    FSetPresenceParams Params;
    Params.Ns = FWideString(u"game");
    Params.ConnectionId = FWideString(u"c1");
    Params.Update.Status = ENamespacePresenceStatus::Away;
    EXPECT_EQ(Journal<FSetPresenceOperation>(Params),
              (FJournal{"url https://base.test/v1/game//presence/c1", "verb PATCH",
                        "body {\"status\":\"away\",\"conn\":{\"props\":{}}}", "Content-Type: application/json",
                        "Accept: application/json"}));

    struct FCase
    {
        void (*Fill)(FPresenceUpdateModel&);
        const char* Body;
    };
    const FCase Cases[] = {
        {[](FPresenceUpdateModel&) {}, "{\"conn\":{\"props\":{}}}"},
        {[](FPresenceUpdateModel& Update) { Update.Status = ENamespacePresenceStatus(4); },
         "{\"status\":\"\",\"conn\":{\"props\":{}}}"},
        {[](FPresenceUpdateModel& Update)
         {
             Update.Status = ENamespacePresenceStatus::DoNotDisturb;
             Update.Activity = FPresenceActivityModel();
             Update.Props = FPresenceStringMap();
             Update.Props.GetValue().Add(FWideString(u"k"), FWideString(u"v \"q\""));
             Update.Conn.Props.Add(FWideString(u"platform"), FWideString(u"WIN"));
         },
         "{\"status\":\"dnd\",\"activity\":{},\"props\":{\"k\":\"v \\\"q\\\"\"},\"conn\":{\"props\":{\"platform\":"
         "\"WIN\"}}}"},
        {[](FPresenceUpdateModel& Update)
         {
             Update.Activity = FPresenceActivityModel();
             Update.Activity.GetValue().Value = FWideString(u"Fishing");
         },
         "{\"activity\":{\"value\":\"Fishing\"},\"conn\":{\"props\":{}}}"},
    };
    for (const FCase& Case : Cases)
    {
        FPresenceUpdateModel Update;
        Case.Fill(Update);
        FWideString Text;
        WriteRequestBodyJson([&Update](FJsonTextWriter& Writer) { Update.WriteJson(Writer); }, Text);
        EXPECT_EQ(Narrow(Text), Case.Body);
    }

    // The DELETE builds no request with an empty segment: it would not name one connection.
    FUnsetPresenceParams Unset;
    Unset.AccountId = FVellAccountId::FromString(u"acc");
    Unset.Ns = FWideString(u"game");
    Unset.ConnectionId = FWideString(u"c 1");
    EXPECT_EQ(Journal<FUnsetPresenceOperation>(Unset), (FJournal{"url https://base.test/v1/game/acc/presence/c%201",
                                                                 "verb DELETE", "Accept: application/json"}));
    Unset.ConnectionId = FWideString();
    EXPECT_TRUE(Journal<FUnsetPresenceOperation>(Unset).empty());
}

TEST_F(PresenceWebApiTest, DocumentsReadWholeOrNotAtAll)
{
    struct FCase
    {
        const char* PerNs; // the perNs member's text, or a whole body when it starts with '!'
        int32 Code;
    };
    const FCase Cases[] = {
        {"[]", TAV_Success},
        {"[{\"ns\":\"g\",\"status\":\"AWAY\"}]", TAV_Success},
        {"[{\"ns\":\"g\",\"status\":\"offline\"}]", Unrecognized},
        {"[{\"status\":\"online\"}]", Unrecognized},
        {"[{\"ns\":5,\"status\":\"online\"}]", Unrecognized},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"activity\":null}]", TAV_Success},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"activity\":\"x\"}]", Unrecognized},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"props\":{\"a\":\"1\",\"b\":2}}]", Unrecognized},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"props\":{}}]", TAV_Success},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"conns\":[{\"id\":\"c\",\"props\":{\"p\":1}}]}]", Unrecognized},
        {"[{\"ns\":\"g\",\"status\":\"online\",\"conns\":[{\"id\":\"c\"},5]}]", Unrecognized},
        {"{}", Unrecognized},
        {"!{\"own\":{\"accountId\":\"a\",\"status\":\"offline\"}}", Unrecognized},
        {"!{\"own\":{\"accountId\":\"a\",\"status\":\"Offline\",\"PerNS\":[]}}", TAV_Success},
        {"!{\"accountId\":\"a\",\"status\":\"online\",\"perNs\":[]}", Unrecognized},
        {"!", Unrecognized},
        {"![]", Unrecognized},
    };
    for (const FCase& Case : Cases)
    {
        const std::string Body =
            Case.PerNs[0] == '!'
                ? std::string(Case.PerNs + 1)
                : "{\"own\":{\"accountId\":\"a\",\"status\":\"online\",\"perNs\":" + std::string(Case.PerNs) + "}}";
        EXPECT_EQ(Answer<FSetPresenceOperation>(FSetPresenceParams(), 200, Body.c_str()), Case.Code) << Body;
    }

    FPresenceModel Model;
    ASSERT_EQ(Answer<FSetPresenceOperation>(
                  FSetPresenceParams(), 200,
                  "{\"own\":{\"accountId\":\"a\",\"status\":\"xa\",\"perNs\":[{\"ns\":\"g\",\"productId\":\"p\","
                  "\"status\":\"dnd\",\"activity\":{},\"props\":{\"k\":\"v\"},\"conns\":[{\"id\":\"c1\"}]}]}}",
                  &Model),
              TAV_Success);
    EXPECT_EQ(Model.Status, EPresenceStatus::ExtendedAway);
    ASSERT_EQ(Model.PerNs.Num(), 1);
    const FNamespacePresenceModel& Ns = Model.PerNs[0];
    EXPECT_EQ(Ns.ProductId.GetValue(), FWideString(u"p"));
    EXPECT_FALSE(Ns.AppId.IsSet());
    EXPECT_EQ(Ns.Status, ENamespacePresenceStatus::DoNotDisturb);
    EXPECT_TRUE(Ns.Activity.IsSet() && !Ns.Activity.GetValue().Value.IsSet());
    EXPECT_EQ(*Ns.Props.GetValue().Find(FWideString(u"K")), FWideString(u"v"));
    ASSERT_EQ(Ns.Conns.GetValue().Num(), 1);
    EXPECT_FALSE(Ns.Conns.GetValue()[0].Props.IsSet());
}

// ---- Against the local backend --------------------------------------------------------------------------------

class SocialWebApiWire : public TavTest::FWebBackendTest
{
};

TEST_F(SocialWebApiWire, TwoAccountsSeeEachOthersFriendsAndBlocks)
{
    // These requests carry no token; the backend's friends routes otherwise serve only the bearer's own account.
    Backend().Control("POST", "/control/friends", "{\"action\":\"anonymous\"}");
    Backend().Control("POST", "/control/friends", "{\"action\":\"friend\",\"a\":\"alice\",\"b\":\"bob\"}");
    Backend().Control("POST", "/control/friends", "{\"action\":\"invite\",\"a\":\"carol\",\"b\":\"bob\"}");
    Backend().Control("POST", "/control/friends", "{\"action\":\"block\",\"a\":\"bob\",\"b\":\"dave\"}");
    Backend().Control("POST", "/control/friends",
                      "{\"action\":\"settings\",\"a\":\"bob\",\"receiveInvites\":\"FRIEND_OF_FRIEND\"}");

    FGetSummaryParams Params;
    Params.AccountId = FVellAccountId::FromString(u"bob");
    FFriendsSummaryModel Bob;
    ASSERT_EQ(Send<FFriendsSummaryModel>(
                  [&](auto&& Done) { return FriendWebApi::GetSummary(*Platform, Params, std::move(Done)); }, &Bob),
              TAV_Success);
    ASSERT_EQ(Bob.Friends.Num(), 1);
    EXPECT_EQ(Bob.Friends[0].AccountId, FWideString(u"alice"));
    EXPECT_EQ(Bob.Incoming.GetValue().Num(), 1);
    EXPECT_EQ(Bob.BlockList.GetValue(), TArray<FWideString>{FWideString(u"dave")});
    EXPECT_EQ(Bob.Settings.GetValue().Privacy.GetValue().ReceiveInvites.GetValue(),
              EReceiveInvitesPolicy::FriendOfFriend);
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"raw_path"), "/friend/v1/bob");
    EXPECT_EQ(TavTest::WebMember(Sent.GetMember(u"headers"), u"Accept"), "application/json");

    Params.AccountId = FVellAccountId::FromString(u"alice");
    FFriendsSummaryModel Alice;
    ASSERT_EQ(Send<FFriendsSummaryModel>(
                  [&](auto&& Done) { return FriendWebApi::GetSummary(*Platform, Params, std::move(Done)); }, &Alice),
              TAV_Success);
    ASSERT_EQ(Alice.Friends.Num(), 1);
    EXPECT_EQ(Alice.Friends[0].AccountId, FWideString(u"bob"));

    // Bob blocks Alice: the friendship ends and she is on his block list.
    Backend().Control("POST", "/control/friends", "{\"action\":\"block\",\"a\":\"bob\",\"b\":\"alice\"}");
    Params.AccountId = FVellAccountId::FromString(u"bob");
    TArray<FWideString> Blocked;
    ASSERT_EQ(Send<TArray<FWideString>>([&](auto&& Done)
                                        { return FriendWebApi::GetBlockList(*Platform, Params, std::move(Done)); },
                                        &Blocked),
              TAV_Success);
    EXPECT_EQ(Blocked, (TArray<FWideString>{FWideString(u"dave"), FWideString(u"alice")}));
    EXPECT_EQ(TavTest::WebMember(TavTest::LastBackendRequest(), u"raw_path"), "/friend/v1/bob/blocklist");

    // A malformed answer fails whole.
    Backend().Inject("friend-summary", 1, 200, "\"{\\\"friends\\\":[{\\\"accountId\\\":\\\"x\\\"}]}\"");
    EXPECT_EQ(Send<FFriendsSummaryModel>([&](auto&& Done)
                                         { return FriendWebApi::GetSummary(*Platform, Params, std::move(Done)); }),
              Unrecognized);
}

TEST_F(SocialWebApiWire, InvitesAndSignalsAreRecordedForRelay)
{
    // The service acts for the product user of the token and knows the target by its token.
    const auto TokenOf = [](const char* Puid)
    {
        const FJsonVariant Answer = TavTest::ParseWebJson(
            Backend().Control("POST", "/control/stomp/token", std::string("{\"puid\":\"") + Puid + "\"}"));
        const FWideString* Text = Answer.GetMember(u"token").GetString();
        return Text ? FWideString(u"Bearer ") + *Text : FWideString();
    };
    const FWideString Sender = TokenOf("0002aaaa");
    TokenOf("0002bbbb");
    const auto Authorized = [&Sender](FHttpRequestPtr Request)
    {
        if (Request)
            Request->SetHeader(u"Authorization", Sender);
        return Request;
    };
    FSendClientInviteMessageRouteRequest Invite;
    Invite.Deployment = FWideString(u"dep/1?x");
    Invite.Body.ToPuid = FProductUserId::FromString(u"0002bbbb");
    Invite.Body.Version = 1;
    Invite.Body.InviteId = FWideString(u"inv-1");
    Invite.Body.Payload = FWideString(u"{\"join\":\"me\"}");
    EXPECT_EQ(Send<FWebNoModel>(
                  [&](auto&& Done) {
                      return Authorized(
                          CustomInvitesWebApi::SendClientInviteMessageRoute(*Platform, Invite, std::move(Done)));
                  }),
              TAV_Success);
    EXPECT_EQ(TavTest::WebMember(TavTest::LastBackendRequest(), u"raw_path"),
              "/custominvites/v1/dep%2F1%3Fx/custominvite");

    FSendSignalRouteRequest Signal;
    Signal.Deployment = FWideString(u"dep");
    Signal.Body.From = FProductUserId::FromString(u"0002aaaa");
    Signal.Body.To = FProductUserId::FromString(u"0002bbbb");
    Signal.Body.SignalType = ECustomInviteSignalType::IntentToPlay;
    Signal.Body.AdditionalInfo.Add(FWideString(u"TAV_RTJ_Platform"), FJsonVariant(FWideString(u"100")));
    EXPECT_EQ(Send<FWebNoModel>(
                  [&](auto&& Done)
                  { return Authorized(CustomInvitesWebApi::SendSignalRoute(*Platform, Signal, std::move(Done))); }),
              TAV_Success);

    const FJsonVariant Recorded = TavTest::ParseWebJson(Backend().Control("GET", "/control/custominvites", ""));
    const FJsonVariant& Invites = Recorded.GetMember(u"invites");
    ASSERT_TRUE(Invites.GetArray() && Invites.GetArray()->Num() == 1);
    EXPECT_EQ(TavTest::WebMember((*Invites.GetArray())[0], u"deployment"), "dep/1?x");
    EXPECT_EQ(TavTest::WebMember((*Invites.GetArray())[0].GetMember(u"body"), u"payload"), "{\"join\":\"me\"}");
    const FJsonVariant& Signals = Recorded.GetMember(u"signals");
    ASSERT_TRUE(Signals.GetArray() && Signals.GetArray()->Num() == 1);
    const FJsonVariant& Body = (*Signals.GetArray())[0].GetMember(u"body");
    EXPECT_EQ(TavTest::WebMember(Body, u"to"), "0002bbbb");
    EXPECT_EQ(TavTest::WebMember(Body, u"signalType"), "IntentToPlay");
    EXPECT_EQ(TavTest::WebMember(Body.GetMember(u"additionalInfo"), u"TAV_RTJ_Platform"), "100");
}

TEST_F(SocialWebApiWire, PresenceIsStoredAnsweredAndWithdrawn)
{
    Backend().Control("POST", "/control/presence", "{\"action\":\"anonymous\"}");
    FSetPresenceParams Params;
    Params.AccountId = FVellAccountId::FromString(u"alice");
    Params.Ns = FWideString(u"game");
    Params.ConnectionId = FWideString(u"conn-1");
    Params.Update.Status = ENamespacePresenceStatus::Away;
    Params.Update.Activity = FPresenceActivityModel();
    Params.Update.Activity.GetValue().Value = FWideString(u"In a match");
    Params.Update.Conn.Props.Add(FWideString(u"platform"), FWideString(u"WIN"));
    FPresenceModel Own;
    ASSERT_EQ(Send<FPresenceModel>(
                  [&](auto&& Done) { return PresenceWebApi::SetPresence(*Platform, Params, std::move(Done)); }, &Own),
              TAV_Success);
    EXPECT_EQ(Own.AccountId, FWideString(u"alice"));
    EXPECT_EQ(Own.Status, EPresenceStatus::Away);
    ASSERT_EQ(Own.PerNs.Num(), 1);
    EXPECT_EQ(Own.PerNs[0].Activity.GetValue().Value.GetValue(), FWideString(u"In a match"));
    EXPECT_EQ(*Own.PerNs[0].Conns.GetValue()[0].Props.GetValue().Find(FWideString(u"platform")), FWideString(u"WIN"));
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"method"), "PATCH");
    EXPECT_EQ(TavTest::WebMember(Sent, u"raw_path"), "/presence/v1/game/alice/presence/conn-1");
    EXPECT_EQ(
        TavTest::WebMember(Sent, u"body"),
        "{\"status\":\"away\",\"activity\":{\"value\":\"In a match\"},\"conn\":{\"props\":{\"platform\":\"WIN\"}}}");

    // Another instance reads the pushed document without the "own" wrapper.
    const FJsonVariant Pushed = TavTest::ParseWebJson(Backend().Control("GET", "/control/presence/alice", ""));
    FPresenceModel Seen;
    ASSERT_TRUE(FPresenceModel::ReadJson(Pushed, Seen));
    EXPECT_EQ(Seen.PerNs[0].Status, ENamespacePresenceStatus::Away);

    FUnsetPresenceParams Unset;
    Unset.AccountId = Params.AccountId;
    Unset.Ns = Params.Ns;
    Unset.ConnectionId = Params.ConnectionId;
    ASSERT_EQ(Send<FPresenceModel>(
                  [&](auto&& Done) { return PresenceWebApi::UnsetPresence(*Platform, Unset, std::move(Done)); }, &Own),
              TAV_Success);
    EXPECT_EQ(Own.Status, EPresenceStatus::Offline);
    EXPECT_EQ(Own.PerNs.Num(), 0);
}
} // namespace
