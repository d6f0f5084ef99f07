/// \file Every Lobby, Sessions and RTC operation against the local backend, where two SDK instances meet over a
/// session and a room; answers of every shape fail whole. Product user ids need the id registry, made once here.
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "Sdk/WebApi/RTC/RtcWebApi.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "Tests/Sdk/WebApi/MultiplayerTestBodies.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/PlatformOptions.h"
#include "Tests/Support/TestBackend.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using TavTest::Narrow;
using TavTest::Parse;
using TavTest::Session;
using TavTest::Wide;

// ---- Against the local backend ----------------------------------------------------------------------------------

// A platform whose every service lives on the local backend.
using TavTest::FBackendPlatform;

// Holds two platforms that share one backend and one server bearer. Call builds, sends and
// completes an operation on one of them, and Sent then renders what the backend received, so the
// usual pattern is a Call followed at once by a Sent check. Both depend on state that the next
// Call overwrites.
class MultiplayerWire : public TavTest::FProcessLogTest
{
protected:
    // The registry belongs to the process, not to a platform, so it is made once for the suite and
    // is there before the tests turn texts into ids.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // Tests expect exact counts, such as one session found or one invite received, so what an
        // earlier test stored has to go first.
        Backend().Clear();
        // Fetched once per test and kept; Call attaches it to each request while it is not empty.
        Bearer = Backend().ServerBearer();
        ASSERT_FALSE(Bearer.empty()) << "a client-credentials token";
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        // Index 0 and index 1 are the two SDK instances, selected by the Which argument of Call.
        // An ASSERT inside the loop leaves SetUp at once, so the second entry can stay null.
        for (TSharedPointer<FBackendPlatform>& Each : Platforms)
        {
            Each = MakeShared<FBackendPlatform>();
            const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            ASSERT_TRUE(Each->Init(u"Sample Game", u"1.0", 0, &Options));
            if (const auto Client = Each->GetComponent<FSDKConfigClient>())
                Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }
    // Runs even after an incomplete SetUp, hence the null check for each platform. The HTTP module
    // goes last, once neither platform exists any more.
    void TearDown() override
    {
        for (TSharedPointer<FBackendPlatform>& Each : Platforms)
        {
            if (Each)
                Each->Shutdown();
            Each.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Builds with Build(platform, completion), sends with a game server's bearer (the task manager's part, not the
    // builder's), and drives the transport until the final result; the result code, the value moved into Out when
    // there is one.
    template <typename ModelType, typename BuildType>
    int32 Call(int32 Which, BuildType&& Build, ModelType* Out = nullptr)
    {
        // The starting value doubles as the mark for "no final result yet": an interim report of a
        // retry writes the same value and so keeps the loop below running.
        int32 Code = TAV_OperationWillRetry;
        FHttpRequestPtr Request = Build(*Platforms[Which], TWebOperationCompletion<ModelType>(
                                                               [&Code, Out](TWebResult<ModelType>& Result)
                                                               {
                                                                   Code = Result.GetResultCode();
                                                                   // Out is written only when there is a value. After a
                                                                   // failed call it still holds what an earlier call
                                                                   // put there, so check the returned code before
                                                                   // reading it.
                                                                   if (Out && Result.IsValue())
                                                                       *Out = std::move(Result.GetValue());
                                                               }));
        EXPECT_TRUE(Request);
        // The headers are noted before the bearer is attached, so Sent shows the builder's own
        // headers and the expected texts need no token. Each is appended as " [Name: value]", in
        // the order the request lists them.
        Built.clear();
        if (Request)
        {
            for (const FWideString& Header : Request->GetAllHeaders())
                Built += " [" + Narrow(Header) + "]";
        }
        // With Bearer emptied the request goes out without an Authorization header, which is how a
        // test can act as an unauthenticated caller.
        if (Request && !Bearer.empty())
            Request->SetHeader(FWideString(u"Authorization"), Wide(Bearer));
        // -1 means that no request was built or that it could not be started. No check in these
        // tests expects it, so it always shows up as a mismatch.
        if (!Request || !Request->ProcessRequest())
            return -1;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Code == TAV_OperationWillRetry && std::chrono::steady_clock::now() < Deadline)
        {
            // Nothing runs in the background on behalf of this loop: the core ticker and the
            // platform's retry manager both have to be stepped here for the completion to arrive.
            // The ticker is told 10 ms per turn although the sleep is 2 ms, so its time can run
            // ahead of the wall clock.
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            Platforms[Which]->GetHttpRetryManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // After 20 seconds without a final result this is still TAV_OperationWillRetry, so a
        // timeout can be told from a real failure.
        return Code;
    }
    static FJsonVariant LastRequest() { return TavTest::LastBackendRequest(); }
    static std::string Member(const FJsonVariant& Value, const char16_t* Name)
    {
        return TavTest::WebMember(Value, Name);
    }
    // What the backend received (method, raw path with query, body) with the headers the builder set, in order, as
    // one line. The wire's own headers are not compared: libcurl adds "Accept: */*" and, to a DELETE, which the
    // transport sends as a custom POST, a form Content-Type.
    std::string Sent() const
    {
        // The parts are joined as method, path, headers, one space, body. The space is there even
        // when the body is empty, which is why many expected texts end in a blank: a DELETE
        // without headers reads "DELETE /path ".
        const FJsonVariant Last = LastRequest();
        std::string Line = Member(Last, u"method") + " " + Member(Last, u"raw_path");
        if (!Member(Last, u"raw_query").empty())
            Line += "?" + Member(Last, u"raw_query");
        return Line + Built + " " + Member(Last, u"body");
    }

    // Belongs to the latest Call. Sent combines it with the backend's last request, so a builder
    // used directly, without Call, leaves both describing the request before it.
    std::string Built;
    std::string Bearer;

    TavTest::FTestConfigStore Config{u"MultiplayerWebApiTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
};

// The session that the host creates. Its attributes are one text and one 64-bit integer, so the
// filter below has a number to compare and the read-back has a text to check.
FSessionModel NewSession()
{
    FSessionModel Body;
    Body.Bucket = FWideString(u"mode:ffa");
    Body.Settings.MaxPublicPlayers = 4;
    Body.Settings.AllowInvites = true;
    Body.Settings.ShouldAdvertise = true;
    Body.Settings.RejoinAfterKick = FWideString(u"invite_only");
    Body.Attributes.Add(FWideString(u"MAP_s"), FJsonVariant(u"harbour"));
    Body.Attributes.Add(FWideString(u"LEVEL_l"), FJsonVariant(int64(7)));
    return Body;
}

// One instance creates a session; the other finds it through the filter, is invited, joins and is registered.
TEST_F(MultiplayerWire, TwoInstancesMeetOverASession)
{
    const FProductUserId Host = FProductUserId::FromString(u"0002aaaa");
    const FProductUserId Guest = FProductUserId::FromString(u"0002bbbb");

    // The deployment "dep" goes into the path only. The body's own deployment and id are left
    // empty and are still written, as the expected text shows; the id is assigned by the service.
    FCreateSessionParams Create;
    Create.Deployment = FWideString(u"dep");
    Create.Body = NewSession();
    FSessionResponseModel Made;
    ASSERT_EQ(Call<FSessionResponseModel>(
                  0,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::CreateSession(Platform, Create, std::move(Done)); },
                  &Made),
              TAV_Success);
    // rfind with position 0 returning 0 is a starts-with test: the line is compared up to the
    // bucket, and the rest of the long body is left open.
    EXPECT_EQ(Sent().rfind("POST /v1/dep/sessions [Content-Type: application/json] [Accept: application/json] "
                           "{\"deployment\":\"\",\"id\":\"\",\"bucket\":\"mode:ffa\",",
                           0),
              0u)
        << Sent();
    const FWideString SessionId = Made.PublicData.Id;
    ASSERT_TRUE(Made.PrivateData.IsSet());
    // The creator receives the lock in the private data. It is kept because the invite, the
    // update, a read and the delete further down send it; a wrong one is refused.
    const TOptionalValue<FWideString> Lock = Made.PrivateData.GetValue().Lock;
    ASSERT_TRUE(Lock.IsSet());

    FFilterSessionsParams Filter;
    Filter.Deployment = FWideString(u"dep");
    FFilterCriterionModel Criterion;
    Criterion.Key = FWideString(u"LEVEL_l");
    Criterion.Op = EFilterComparison::GreaterThanOrEqual;
    // The session holds LEVEL_l = 7 and the criterion asks for at least 5, so it matches although
    // the values differ; an equality test would find nothing.
    Criterion.Value = FJsonVariant(int64(5));
    Filter.Body.Criteria.Add(Criterion);
    Filter.Body.MaxResults = 5;
    FSessionListModel Found;
    ASSERT_EQ(Call<FSessionListModel>(
                  1,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::FilterSessions(Platform, Filter, std::move(Done)); },
                  &Found),
              TAV_Success);
    EXPECT_EQ(Sent(),
              "POST /v1/dep/filter [Content-Type: application/json] [Accept: application/json] "
              "{\"criteria\":[{\"key\":\"LEVEL_l\",\"op\":\"GREATER_THAN_OR_EQUAL\",\"value\":5}],\"maxResults\":5}");
    ASSERT_EQ(Found.Sessions.Num(), 1);
    EXPECT_EQ(Found.Count, 1);
    EXPECT_EQ(Found.Sessions[0].Id, SessionId);
    // The attribute is rendered as JSON, so the text comes back with its quotes. Find is
    // dereferenced directly, which makes a lost attribute a crash here and not a failed check.
    EXPECT_EQ(Narrow(Found.Sessions[0].Attributes.Find(FWideString(u"MAP_s"))->ToJsonText()), "\"harbour\"");

    // An operator out of range is written as "" and refused by the service.
    Filter.Body.Criteria[0].Op = EFilterComparison(42);
    EXPECT_EQ(Call<FSessionListModel>(1, [&](auto& Platform, auto&& Done)
                                      { return SessionsWebApi::FilterSessions(Platform, Filter, std::move(Done)); }),
              TAV_InvalidRequest);
    EXPECT_NE(Sent().find("\"op\":\"\""), std::string::npos);

    FInvitePlayerParams Invite;
    Invite.Deployment = FWideString(u"dep");
    Invite.Puid = Guest;
    Invite.SessionId = SessionId;
    Invite.From = Host;
    Invite.Locks = Lock;
    ASSERT_EQ(Call<FWebNoModel>(0, [&](auto& Platform, auto&& Done)
                                { return SessionsWebApi::InvitePlayer(Platform, Invite, std::move(Done)); }),
              TAV_Success);
    // This POST has no body and reads no model: the builder sends a form content type, no Accept
    // header, and the line ends after the separating space. The sender travels in the query, the
    // invited player in the path.
    EXPECT_EQ(Sent(), "POST /v1/dep/sessions/" + Narrow(SessionId) + "/invites/0002bbbb?from=0002aaaa [x-vell-locks: " +
                          Narrow(Lock.GetValue()) + "] [Content-Type: application/x-www-form-urlencoded] ");

    FGetAllInvitesParams Invites;
    Invites.Deployment = FWideString(u"dep");
    Invites.Puid = Guest;
    TArray<FInviteModel> Received;
    ASSERT_EQ(Call<TArray<FInviteModel>>(
                  1,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::GetAllInvites(Platform, Invites, std::move(Done)); },
                  &Received),
              TAV_Success);
    EXPECT_EQ(Sent(), "GET /v1/dep/invites/0002bbbb [Accept: application/json] ");
    ASSERT_EQ(Received.Num(), 1);
    EXPECT_EQ(Narrow(Received[0].FromAccountId.GetValue()), "0002aaaa");

    FGetSessionViaInviteParams ViaInvite;
    ViaInvite.Deployment = FWideString(u"dep");
    ViaInvite.Puid = Guest;
    // Taken from the list the guest just received, so the lookup depends on the invite above
    // having been delivered.
    ViaInvite.InviteId = Received[0].InviteId;
    FSessionModel Invited;
    ASSERT_EQ(Call<FSessionModel>(
                  1,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::GetSessionViaInvite(Platform, ViaInvite, std::move(Done)); },
                  &Invited),
              TAV_Success);
    EXPECT_EQ(Invited.Id, SessionId);

    FJoinSessionParams Join;
    Join.Deployment = FWideString(u"dep");
    Join.SessionId = SessionId;
    Join.Puid = Guest;
    // Set to an empty text, which is different from not set: the header is sent with an empty
    // value. Without a value the header would be missing, as in the start and stop steps below.
    Join.Locks = FWideString();
    ASSERT_EQ(Call<FWebNoModel>(1, [&](auto& Platform, auto&& Done)
                                { return SessionsWebApi::JoinSession(Platform, Join, std::move(Done)); }),
              TAV_Success);
    EXPECT_EQ(Sent(),
              "POST /v1/dep/sessions/" + Narrow(SessionId) +
                  "/publicplayers/0002bbbb [x-vell-locks: ] [Content-Type: application/x-www-form-urlencoded] ");

    // The host registers a third player on behalf of the session. This operation uses the v2 path,
    // while the other session calls here use v1, and it answers with the players that were
    // actually added.
    FModifyPlayersParams Register;
    Register.Deployment = FWideString(u"dep");
    Register.SessionId = SessionId;
    Register.Body.AddPlayers = true;
    Register.Body.Players.Add(FWideString(u"0002cccc"));
    FModifyPlayersResultModel Registered;
    ASSERT_EQ(Call<FModifyPlayersResultModel>(
                  0,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::ModifyPlayers(Platform, Register, std::move(Done)); },
                  &Registered),
              TAV_Success);
    EXPECT_EQ(Sent(), "POST /v2/dep/sessions/" + Narrow(SessionId) +
                          "/publicplayers [Content-Type: application/json] [Accept: application/json] "
                          "{\"addPlayers\":true,\"players\":[\"0002cccc\"]}");
    EXPECT_EQ(Registered.AddedPlayers, TArray<FWideString>{FWideString(u"0002cccc")});

    FFilterByPlayerParams ByPlayer;
    ByPlayer.Deployment = FWideString(u"dep");
    ByPlayer.Puid = Guest;
    ASSERT_EQ(Call<FSessionListModel>(
                  1,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::FilterByPlayer(Platform, ByPlayer, std::move(Done)); },
                  &Found),
              TAV_Success);
    EXPECT_EQ(Sent(), "GET /v1/dep/filter/players/0002bbbb [Accept: application/json] ");
    ASSERT_EQ(Found.Sessions.Num(), 1);
    // Two players: 0002bbbb, who joined, and 0002cccc, who was registered. Creating the session
    // did not count the host 0002aaaa as a player.
    EXPECT_EQ(Found.Sessions[0].TotalPlayers, 2);

    // Locks is left unset while the steps run, so none of their expected texts contains a lock
    // header. The step lambdas hold this object by reference, so setting the lock earlier would
    // change what they send.
    FSessionLocksParams Named;
    Named.Deployment = FWideString(u"dep");
    Named.SessionId = SessionId;
    struct FStep
    {
        std::function<int32()> Run;
        std::string Expected;
    };
    const std::string Path = "/v1/dep/sessions/" + Narrow(SessionId);
    // The order is part of the test: the stop follows the start, so that the read further down
    // finds the session not started, and the decline comes from the guest's instance because the
    // invite was addressed to the guest.
    const FStep Steps[] = {
        {[&]
         {
             return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                      { return SessionsWebApi::StartSession(P, Named, std::move(D)); });
         },
         "POST " + Path + "/started [Content-Type: application/x-www-form-urlencoded] "},
        {[&]
         {
             return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                      { return SessionsWebApi::HeartbeatSession(P, Named, std::move(D)); });
         },
         "POST " + Path + "/lastupdated [Content-Type: application/x-www-form-urlencoded] "},
        {[&]
         {
             return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                      { return SessionsWebApi::StopSession(P, Named, std::move(D)); });
         },
         "DELETE " + Path + "/started "},
        {[&]
         {
             return Call<FWebNoModel>(1,
                                      [&](auto& P, auto&& D)
                                      {
                                          FDeclineInviteParams Decline;
                                          Decline.Deployment = Named.Deployment;
                                          Decline.SessionId = Named.SessionId;
                                          Decline.Puid = Guest;
                                          return SessionsWebApi::DeclineInvite(P, Decline, std::move(D));
                                      });
         },
         "DELETE " + Path + "/invites/0002bbbb "},
    };
    for (const FStep& Step : Steps)
    {
        // EXPECT, not ASSERT, so a failing step still lets the later ones run; the expected line
        // names the step in the output.
        EXPECT_EQ(Step.Run(), TAV_Success) << Step.Expected;
        EXPECT_EQ(Sent(), Step.Expected);
    }

    FUpsertSessionParams Upsert;
    Upsert.Deployment = FWideString(u"dep");
    Upsert.SessionId = SessionId;
    // A well-formed but wrong lock. The refusal has its own result code, and the session stays as
    // it was for the real update that follows.
    Upsert.Locks = FWideString(u"not-the-lock");
    EXPECT_EQ(Call<FSessionResponseModel>(0, [&](auto& Platform, auto&& Done)
                                          { return SessionsWebApi::UpsertSession(Platform, Upsert, std::move(Done)); }),
              TAV_Sessions_InvalidLock);
    Upsert.Locks = Lock;
    // The update sends a complete session, so the body starts as a copy of the one last found, and
    // just the bucket is changed. Starting from a default body would send defaults for everything
    // else.
    Upsert.Body = Found.Sessions[0];
    Upsert.Body.Bucket = FWideString(u"mode:teams");
    ASSERT_EQ(Call<FSessionResponseModel>(
                  0,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::UpsertSession(Platform, Upsert, std::move(Done)); },
                  &Made),
              TAV_Success);
    EXPECT_EQ(Member(LastRequest(), u"method"), "PUT");
    Named.Locks = Lock;
    // Read from the other instance, which did not create the session. The lock goes along, and the
    // answer contains the private data whose invites are checked below; GetValue relies on it
    // being there.
    ASSERT_EQ(Call<FSessionResponseModel>(
                  1,
                  [&](auto& Platform, auto&& Done)
                  { return SessionsWebApi::GetSession(Platform, Named, std::move(Done)); },
                  &Made),
              TAV_Success);
    EXPECT_EQ(Sent(), "GET " + Path + " [x-vell-locks: " + Narrow(Lock.GetValue()) + "] [Accept: application/json] ");
    EXPECT_EQ(Narrow(Made.PublicData.Bucket), "mode:teams");
    EXPECT_FALSE(Made.PublicData.Started);
    EXPECT_TRUE(Made.PublicData.LastUpdated.IsSet());
    EXPECT_EQ(Made.PrivateData.GetValue().Invites.Num(), 0);

    // A lock text holding a line break (it comes from the backend) is refused by the transport, not sent.
    Named.Locks = FWideString(u"lock\r\nx-evil: 1");
    // The request itself still succeeds, because reading a session does not require a lock. What
    // is dropped is the whole header: neither x-vell-locks nor the x-evil text after the line
    // break reaches the backend.
    EXPECT_EQ(Call<FSessionResponseModel>(1, [&](auto& P, auto&& D)
                                          { return SessionsWebApi::GetSession(P, Named, std::move(D)); }),
              TAV_Success);
    EXPECT_EQ(LastRequest().GetMember(u"headers").FindMember(u"x-evil"), nullptr);
    EXPECT_EQ(LastRequest().GetMember(u"headers").FindMember(u"x-vell-locks"), nullptr);
    // The proper lock is put back before the delete, whose expected line shows that it is sent.
    Named.Locks = Lock;
    ASSERT_EQ(
        Call<FWebNoModel>(0, [&](auto& P, auto&& D) { return SessionsWebApi::DeleteSession(P, Named, std::move(D)); }),
        TAV_Success);
    EXPECT_EQ(Sent(), "DELETE " + Path + " [x-vell-locks: " + Narrow(Lock.GetValue()) + "] ");
    // Asked from the instance that did not delete it, so the session is gone from the backend and
    // not merely from one platform.
    EXPECT_EQ(Call<FSessionResponseModel>(1, [&](auto& P, auto&& D)
                                          { return SessionsWebApi::GetSession(P, Named, std::move(D)); }),
              TAV_NotFound);
    // A DELETE with an empty id segment is never made.
    Named.SessionId = FWideString();
    // The builder is used directly because Call treats a missing request as a test failure, and
    // here a missing request is the expected result.
    FHttpRequestPtr Refused =
        SessionsWebApi::DeleteSession(*Platforms[0], Named, TWebOperationCompletion<FWebNoModel>([](auto&) {}));
    EXPECT_FALSE(Refused);
}

// Answers of every shape fail whole with 12; the operations without a model succeed whatever the body.
TEST_F(MultiplayerWire, BadAnswersFailWhole)
{
    // One row: the backend route whose answer is replaced, the body to answer with, the operation
    // that triggers the route, and the result expected from reading that body. The route and the
    // operation must belong together, or the injected answer is never met.
    struct FCase
    {
        const char* Route;
        std::string Body;
        std::function<int32()> Run;
        int32 Code;
    };
    FGetSessionViaInviteParams ViaInvite;
    ViaInvite.Deployment = FWideString(u"d");
    ViaInvite.Puid = FProductUserId::FromString(u"0002aaaa");
    ViaInvite.InviteId = FWideString(u"i");
    FGetLobbyViaInviteParams LobbyViaInvite;
    LobbyViaInvite.Deployment = FWideString(u"d");
    LobbyViaInvite.Puid = FProductUserId::FromString(u"0002aaaa");
    LobbyViaInvite.InviteId = FWideString(u"i");
    FFilterByPlayerParams ByPlayer;
    ByPlayer.Deployment = FWideString(u"d");
    ByPlayer.Puid = FProductUserId::FromString(u"0002aaaa");
    FSessionLocksParams Named;
    Named.Deployment = FWideString(u"d");
    Named.SessionId = FWideString(u"s");
    FJoinRoomParams Room;
    Room.DeploymentId = FWideString(u"d");
    Room.ConferenceId = FWideString(u"r");
    FGetAllLobbyInvitesParams LobbyInvites;
    LobbyInvites.Deployment = FWideString(u"d");
    LobbyInvites.Puid = FProductUserId::FromString(u"0002aaaa");
    // This and the lambdas after it each wrap one operation on instance 0, so rows of the table
    // can share them. They hold the parameters by reference, so the parameters must stay in scope
    // until the last row has run.
    auto SessionViaInvite = [&]
    {
        return Call<FSessionModel>(0, [&](auto& P, auto&& D)
                                   { return SessionsWebApi::GetSessionViaInvite(P, ViaInvite, std::move(D)); });
    };
    auto List = [&]
    {
        return Call<FSessionListModel>(0, [&](auto& P, auto&& D)
                                       { return SessionsWebApi::FilterByPlayer(P, ByPlayer, std::move(D)); });
    };
    auto JoinRoom = [&]
    { return Call<FRTCRoomModel>(0, [&](auto& P, auto&& D) { return RtcWebApi::JoinRoom(P, Room, std::move(D)); }); };
    auto Lobby = [&]
    {
        return Call<FLobbyPublicDataModel>(0, [&](auto& P, auto&& D)
                                           { return LobbyWebApi::GetLobbyViaInvite(P, LobbyViaInvite, std::move(D)); });
    };
    auto Heartbeat = [&]
    {
        return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                 { return SessionsWebApi::HeartbeatSession(P, Named, std::move(D)); });
    };
    auto LobbyInviteList = [&]
    {
        return Call<TArray<FInviteModel>>(0, [&](auto& P, auto&& D)
                                          { return LobbyWebApi::GetAllLobbyInvites(P, LobbyInvites, std::move(D)); });
    };
    // The player list stays empty: the answer is injected, so the content of the request has no
    // bearing on the result.
    FModifyPlayersParams Players;
    Players.Deployment = FWideString(u"d");
    Players.SessionId = FWideString(u"s");
    FGetLobbyParams GetLobby;
    GetLobby.Deployment = FWideString(u"d");
    GetLobby.LobbyId = FWideString(u"l");
    FModifyParticipantParams Mute;
    Mute.DeploymentId = FWideString(u"d");
    Mute.ConferenceId = FWideString(u"r");
    Mute.Puid = FProductUserId::FromString(u"0002aaaa");
    auto Modify = [&]
    {
        return Call<FModifyPlayersResultModel>(0, [&](auto& P, auto&& D)
                                               { return SessionsWebApi::ModifyPlayers(P, Players, std::move(D)); });
    };
    auto Delete = [&]
    {
        return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                 { return SessionsWebApi::DeleteSession(P, Named, std::move(D)); });
    };
    auto Get = [&]
    {
        return Call<FSessionResponseModel>(0, [&](auto& P, auto&& D)
                                           { return SessionsWebApi::GetSession(P, Named, std::move(D)); });
    };
    auto FullLobby = [&] {
        return Call<FLobbyModel>(0,
                                 [&](auto& P, auto&& D) { return LobbyWebApi::GetLobby(P, GetLobby, std::move(D)); });
    };
    auto MuteCall = [&]
    {
        return Call<FWebNoModel>(0, [&](auto& P, auto&& D)
                                 { return RtcWebApi::ModifyParticipant(P, Mute, std::move(D)); });
    };
    // A valid full lobby, from which rows of the table derive bad ones by replacing a single piece
    // of text. That way each failure can be put down to the one change.
    const std::string LobbyText = R"({"publicData":)" + Session() + R"(,"name":"n"})";
    // Rows come in good and bad variants. A null privateData passes, but one that is present and
    // incomplete fails; the same holds for memberData. A required member that is missing (count,
    // fromAccountId), of the wrong type (1 for a text, "true" for a flag) or with an unknown name
    // ("closed") fails the answer. 4294967296 is 2^32, one more than 32 bits can hold, and is
    // refused instead of being cut to 0. The via-invite calls want the bare session, so one
    // wrapped in publicData fails.
    const FCase Cases[] = {
        {"sessions-modify-players", "", Modify, TAV_UnrecognizedResponse},
        {"sessions-modify-players", R"({"addedPlayers":[],"removedPlayers":[],"sanctionedPlayers":[]})", Modify,
         TAV_Success},
        {"sessions-modify-players", R"({"addedPlayers":[1],"removedPlayers":[],"sanctionedPlayers":[]})", Modify,
         TAV_UnrecognizedResponse},
        {"sessions-delete", "not json", Delete, TAV_Success},
        {"sessions-get", "", Get, TAV_UnrecognizedResponse},
        {"sessions-get", R"({"publicData":)" + Session() + R"(,"privateData":null})", Get, TAV_Success},
        {"sessions-get", R"({"publicData":)" + Session() + R"(,"privateData":{"index":1}})", Get,
         TAV_UnrecognizedResponse},
        {"lobby-get", LobbyText, FullLobby, TAV_Success},
        {"lobby-get", TavTest::Replace(LobbyText, "invite_only", "closed"), FullLobby, TAV_UnrecognizedResponse},
        {"lobby-get", TavTest::Replace(LobbyText, "\"name\":\"n\"", "\"memberData\":{},\"name\":\"n\""), FullLobby,
         TAV_UnrecognizedResponse},
        {"rtc-modify", "<html>", MuteCall, TAV_Success},
        {"sessions-via-invite", Session(), SessionViaInvite, TAV_Success},
        {"sessions-via-invite", R"({"publicData":)" + Session() + "}", SessionViaInvite, TAV_UnrecognizedResponse},
        {"sessions-via-invite", "", SessionViaInvite, TAV_UnrecognizedResponse},
        {"sessions-filter-player", R"({"sessions":[],"count":0})", List, TAV_Success},
        {"sessions-filter-player", R"({"sessions":[],"count":4294967296})", List, TAV_UnrecognizedResponse},
        {"sessions-filter-player", R"({"sessions":[)" + Session() + "," + Session() + "]}", List,
         TAV_UnrecognizedResponse},
        {"rtc-join", R"({"participants":[],"clientBaseUrl":"u"})", JoinRoom, TAV_Success},
        {"rtc-join", R"({"participants":[{"puid":"a","hardMuted":"true"}],"clientBaseUrl":"u"})", JoinRoom,
         TAV_UnrecognizedResponse},
        {"rtc-join", R"({"participants":[],"clientBaseUrl":null})", JoinRoom, TAV_UnrecognizedResponse},
        {"rtc-join", "", JoinRoom, TAV_UnrecognizedResponse},
        {"lobby-via-invite", R"({"publicData":)" + Session() + "}", Lobby, TAV_UnrecognizedResponse},
        {"lobby-invites", R"({"invites":[]})", LobbyInviteList, TAV_Success},
        {"lobby-invites", R"({"invites":[{"sessionId":"s","toAccountId":"t","inviteId":"i"}]})", LobbyInviteList,
         TAV_UnrecognizedResponse},
        {"lobby-invites", R"({"other":[]})", LobbyInviteList, TAV_UnrecognizedResponse},
        {"sessions-heartbeat", "not json", Heartbeat, TAV_Success},
    };
    for (const FCase& Case : Cases)
    {
        // Each row starts from a cleared backend, so the outcome depends on its own injected
        // answer and not on what the row before it left.
        Backend().Clear();
        FJsonTextWriter Quoted;
        // Inject takes its last argument as JSON text, so the body is first turned into a JSON
        // string: not json becomes "not json" with the quotes, and quotes inside a body are
        // escaped. This is how broken or empty bodies can be handed over at all. The temporary
        // wide text lives until the end of the statement, so the pointer into it is valid for the
        // call.
        Quoted.WriteString(*Wide(Case.Body), Wide(Case.Body).Len());
        Backend().Inject(Case.Route, 1, 200, Narrow(Quoted.TakeText()));
        EXPECT_EQ(Case.Run(), Case.Code) << Case.Route << " " << Case.Body;
    }
    // The invalid id leaves the segment empty: two slashes in a row.
    EXPECT_EQ(Member(LastRequest(), u"raw_path"), "/v1/d/sessions/s/lastupdated");
    // From here the backend answers by itself, with no injected body. An invalid product user id
    // is written as an empty segment and the GET is sent all the same; the service then reports
    // that nothing was found.
    Backend().Clear();
    ViaInvite.Puid = FProductUserId();
    EXPECT_EQ(SessionViaInvite(), TAV_NotFound);
    EXPECT_EQ(Member(LastRequest(), u"raw_path"), "/v1/d/invites//i");
}

TEST_F(MultiplayerWire, LobbyReadsAndRoomOperations)
{
    // The raw strings are joined by the compiler into a single JSON text. Member data and room are
    // filled in so that the optional parts of the full lobby model have something to read.
    const std::string Lobby =
        R"({"publicData":{"deployment":"d","id":"l1","bucket":"b","settings":{"maxPublicPlayers":4,)"
        R"("allowInvites":true,"shouldAdvertise":true,"allowReadById":true,"allowJoinViaPresence":true,)"
        R"("allowJoinInProgress":true,"allowConferenceRoom":true,"allowMigration":true,"rejoinAfterKick":"open"},)"
        R"("totalPlayers":1,"openPublicPlayers":3,"publicPlayers":["0002aaaa"],"started":false,)"
        R"("attributes":{"MODE_s":"ctf"}},"memberData":{"memberData":{"0002aaaa":{"READY_b":true}}},)"
        R"("room":{"roomId":"l1","participants":[{"puid":"0002aaaa","hardMuted":false}],"clientBaseUrl":"u"},"name":"n"})";
    // The lobby and the invite are planted through the backend's control routes, since this test
    // exercises only the operations that read lobbies. Both use deployment d, which the requests
    // below have to match.
    Backend().Control("POST", "/control/lobbies", Lobby);
    Backend().Control(
        "POST", "/control/lobby-invites",
        R"({"sessionId":"l1","fromAccountId":"0002aaaa","toAccountId":"0002bbbb","inviteId":"li1","partition":"d"})");

    FGetLobbyParams Get;
    Get.Deployment = FWideString(u"d");
    Get.LobbyId = FWideString(u"l1");
    FLobbyModel Read;
    ASSERT_EQ(Call<FLobbyModel>(
                  0, [&](auto& P, auto&& D) { return LobbyWebApi::GetLobby(P, Get, std::move(D)); }, &Read),
              TAV_Success);
    EXPECT_EQ(Sent(), "GET /v1/d/lobbies/l1 [Accept: application/json] ");
    // The text "open" in the planted settings has to arrive as the enum value, not as a string.
    EXPECT_EQ(Read.PublicData.Settings.RejoinAfterKick, ELobbyRejoinAfterKick::Open);
    // GetValue on the two optionals relies on the planted lobby containing memberData and room.
    EXPECT_EQ(Read.MemberData.GetValue().MemberData.Num(), 1);
    EXPECT_EQ(Read.Room.GetValue().Participants.Num(), 1);

    FFilterLobbiesParams Filter;
    Filter.Deployment = FWideString(u"d");
    FFilterCriterionModel Criterion;
    Criterion.Key = FWideString(u"MODE_s");
    // Op and MaxResults keep their defaults, which the expected body shows being written: "EQUAL"
    // and 0. With a limit of 0 the lobby is still returned.
    Criterion.Value = FJsonVariant(u"ctf");
    Filter.Body.Criteria.Add(Criterion);
    FLobbyListModel Found;
    ASSERT_EQ(Call<FLobbyListModel>(
                  1, [&](auto& P, auto&& D) { return LobbyWebApi::FilterLobbies(P, Filter, std::move(D)); }, &Found),
              TAV_Success);
    EXPECT_EQ(Sent(), "POST /v1/d/lobbies/filter [Content-Type: application/json] [Accept: application/json] "
                      "{\"criteria\":[{\"key\":\"MODE_s\",\"op\":\"EQUAL\",\"value\":\"ctf\"}],\"maxResults\":0}");
    ASSERT_EQ(Found.Sessions.Num(), 1);

    // Looks the same lobby up by member: 0002aaaa is its one public player, so the count is 1.
    // Found is used again and takes the new answer.
    FFindPlayerLobbiesParams Find;
    Find.Deployment = FWideString(u"d");
    Find.Puid = FProductUserId::FromString(u"0002aaaa");
    ASSERT_EQ(Call<FLobbyListModel>(
                  1, [&](auto& P, auto&& D) { return LobbyWebApi::FindPlayerLobbies(P, Find, std::move(D)); }, &Found),
              TAV_Success);
    EXPECT_EQ(Found.Count, 1);

    FGetAllLobbyInvitesParams Invites;
    Invites.Deployment = FWideString(u"d");
    Invites.Puid = FProductUserId::FromString(u"0002bbbb");
    TArray<FInviteModel> Received;
    ASSERT_EQ(
        Call<TArray<FInviteModel>>(
            1, [&](auto& P, auto&& D) { return LobbyWebApi::GetAllLobbyInvites(P, Invites, std::move(D)); }, &Received),
        TAV_Success);
    ASSERT_EQ(Received.Num(), 1);
    FGetLobbyViaInviteParams ViaInvite;
    ViaInvite.Deployment = FWideString(u"d");
    ViaInvite.Puid = Invites.Puid;
    // Comes from the received list and not from a constant, and the expected path below then shows
    // li1, the id planted with the invite.
    ViaInvite.InviteId = Received[0].InviteId;
    // Through an invite just the public part is returned, so this reads into the smaller model and
    // not into the full lobby used above.
    FLobbyPublicDataModel Public;
    ASSERT_EQ(
        Call<FLobbyPublicDataModel>(
            1, [&](auto& P, auto&& D) { return LobbyWebApi::GetLobbyViaInvite(P, ViaInvite, std::move(D)); }, &Public),
        TAV_Success);
    EXPECT_EQ(Sent(), "GET /v1/d/lobbies/invites/0002bbbb/li1 [Accept: application/json] ");
    EXPECT_EQ(Narrow(Public.Id), "l1");

    // Locks are sent only when set.
    Get.Locks = FWideString(u"lk");
    ASSERT_EQ(Call<FLobbyModel>(0, [&](auto& P, auto&& D) { return LobbyWebApi::GetLobby(P, Get, std::move(D)); }),
              TAV_Success);
    EXPECT_EQ(Sent(), "GET /v1/d/lobbies/l1 [x-vell-locks: lk] [Accept: application/json] ");

    // Each instance joins the room and gets its own token; the room's client endpoint is on the backend.
    FRTCRoomModel Rooms[2];
    for (int32 Which = 0; Which < 2; ++Which)
    {
        FJoinRoomParams Join;
        Join.DeploymentId = FWideString(u"d");
        Join.ConferenceId = FWideString(u"l1");
        FRTCParticipantModel Participant;
        Participant.Puid = FWideString(Which == 0 ? u"0002aaaa" : u"0002bbbb");
        // Only the second participant gets an address, so the request checked after the loop shows
        // clientIp being written when set. That check sees the second join, since Sent describes
        // the last call.
        if (Which == 1)
            Participant.ClientIp = FWideString(u"127.0.0.1");
        Join.Body.Participants.Add(Participant);
        ASSERT_EQ(
            Call<FRTCRoomModel>(
                Which, [&](auto& P, auto&& D) { return RtcWebApi::JoinRoom(P, Join, std::move(D)); }, &Rooms[Which]),
            TAV_Success);
        // One entry although the room already had a participant and the first instance has joined:
        // the answer lists the participant that was asked for, not everyone in the room.
        ASSERT_EQ(Rooms[Which].Participants.Num(), 1);
        EXPECT_TRUE(Rooms[Which].Participants[0].Token.IsSet());
        EXPECT_EQ(Narrow(Rooms[Which].RoomId.GetValue()), "l1");
        // The backend's media server for the deployment.
        EXPECT_EQ(Narrow(Rooms[Which].ClientBaseUrl),
                  "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/d/media/a");
    }
    EXPECT_EQ(Sent(), "POST /v1/d/room/l1 [Content-Type: application/json] [Accept: application/json] "
                      "{\"participants\":[{\"puid\":\"0002bbbb\",\"clientIp\":\"127.0.0.1\",\"hardMuted\":false}]}");
    // A token belongs to one participant, so two joins of the same room must not yield the same
    // one.
    EXPECT_NE(Rooms[0].Participants[0].Token.GetValue(), Rooms[1].Participants[0].Token.GetValue());
    {
        // The room routes are not open: without a bearer nothing is minted.
        const std::string Kept = std::exchange(Bearer, std::string());
        FJoinRoomParams Join;
        Join.DeploymentId = FWideString(u"d");
        Join.ConferenceId = FWideString(u"l1");
        FRTCParticipantModel Participant;
        Participant.Puid = FWideString(u"0002cccc");
        Join.Body.Participants.Add(Participant);
        EXPECT_EQ(Call<FRTCRoomModel>(0, [&](auto& P, auto&& D) { return RtcWebApi::JoinRoom(P, Join, std::move(D)); }),
                  TAV_InvalidAuth);
        // Besides the refusal, the backend's own record of rooms must not mention the player, so
        // the refused join left no trace.
        EXPECT_EQ(Backend().Control("GET", "/control/rtc-rooms", "").find("0002cccc"), std::string::npos);
        // The calls below need the bearer again. The checks in this block are EXPECTs, so this
        // line is reached even if one of them fails.
        Bearer = Kept;
    }

    FModifyParticipantParams Mute;
    Mute.DeploymentId = FWideString(u"d");
    Mute.ConferenceId = FWideString(u"l1");
    Mute.Puid = FProductUserId::FromString(u"0002bbbb");
    Mute.Body.HardMuted = true;
    ASSERT_EQ(
        Call<FWebNoModel>(0, [&](auto& P, auto&& D) { return RtcWebApi::ModifyParticipant(P, Mute, std::move(D)); }),
        TAV_Success);
    EXPECT_EQ(Sent(), "POST /v1/d/room/l1/participants/0002bbbb [Content-Type: application/json] {\"hardMuted\":true}");
    // The blank after the colon is the backend's way of printing JSON; the request line checked
    // above has none. This looks at the stored room, so the mute was applied and not merely
    // accepted.
    EXPECT_NE(Backend().Control("GET", "/control/rtc-rooms", "").find("\"hardMuted\": true"), std::string::npos);

    FRemoveParticipantParams Remove;
    Remove.DeploymentId = FWideString(u"d");
    Remove.ConferenceId = FWideString(u"l1");
    // The same participant that was just muted, 0002bbbb, who joined through the second instance.
    Remove.Puid = Mute.Puid;
    ASSERT_EQ(
        Call<FWebNoModel>(0, [&](auto& P, auto&& D) { return RtcWebApi::RemoveParticipant(P, Remove, std::move(D)); }),
        TAV_Success);
    EXPECT_EQ(Sent(), "DELETE /v1/d/room/l1/participants/0002bbbb ");
    // The same removal again: the participant is already gone, so the service reports an invalid
    // user, which also proves that the first removal took effect.
    EXPECT_EQ(
        Call<FWebNoModel>(0, [&](auto& P, auto&& D) { return RtcWebApi::RemoveParticipant(P, Remove, std::move(D)); }),
        TAV_InvalidUser);
    // An invalid id would leave the DELETE's last segment empty: no request is made.
    Remove.Puid = FProductUserId();
    // Built directly and not through Call, which would count the missing request as a failure. The
    // completion does nothing, since no request exists to finish.
    EXPECT_FALSE(
        RtcWebApi::RemoveParticipant(*Platforms[0], Remove, TWebOperationCompletion<FWebNoModel>([](auto&) {})));
}
} // namespace
