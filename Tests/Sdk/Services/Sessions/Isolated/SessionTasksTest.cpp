/// \file The Sessions backend tasks against the local backend's session store: each task's literal request (verb,
/// path, lock header, body), the session model made from a record, the backend's errors and other deployments,
/// will-retry reports, and how the launchers route tasks on a server and on a client.
#include "Sdk/Services/Sessions/SessionTasks.h"

#include "Sdk/Services/Connect/ConnectClient.h"

#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;

namespace
{
// Each id exists twice: the UTF-16 form builds the FProductUserId, the narrow form is compared
// with the request lines the backend recorded. Both forms of one id must hold the same text, or
// the path checks fail for requests that are right.
const char16_t* const LocalText = u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char16_t* const OtherText = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string Local8 = "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string Other8 = "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class SessionTasks : public TavTest::FServiceWireTest
{
protected:
    // Create may return false because an earlier suite in the same process already set the
    // registry up; IsReady accepts that case.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        // The base runs first, because the next line dereferences Platform, which this class does
        // not create itself.
        FServiceWireTest::SetUp();
        LogIn(*Platform);
    }
    // Puts a token for both users and a client credential straight into the platform's connect
    // component, so a test needs no login exchange. It takes the platform as a parameter because
    // the last test logs a second one in. Running it again gives Local and Other the same values,
    // since both come from the constant texts.
    void LogIn(FBackendPlatform& On)
    {
        Local = FProductUserId::FromString(FWideString(LocalText));
        Other = FProductUserId::FromString(FWideString(OtherText));
        const auto Connect = On.GetComponent<FConnectComponent>();
        Connect->SetLoginStateForTesting(Local, FConnectLoginState{u"local-user-token", 1e12});
        Connect->SetLoginStateForTesting(Other, FConnectLoginState{u"other-user-token", 1e12});
        Connect->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    }

    // Returns a new record for the user Local, with no session id or lock written to it here. A
    // test that needs those sets them afterwards. The record holds Platform weakly and is tied to
    // it even when the task is launched on Server.
    TSharedPointer<FActiveSession> MakeSession()
    {
        const TSharedPointer<FActiveSession> Session = MakeShared<FActiveSession>(
            TWeakPointer<FVaveRazidPlatform>(Platform), FWideString(u"Game"), 30.0, FMonotonicClock());
        Session->SetLocalUserId(Local);
        return Session;
    }

    // Ticks until each completion saw a final result; still waiting after 20 s fails the test.
    void TickUntil(const std::function<bool()>& bDone, const std::function<void()>& EachTick = {})
    {
        // The steady clock keeps the limit at 20 s even if the system time is changed during the
        // wait.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!bDone() && std::chrono::steady_clock::now() < Deadline)
        {
            // Completions arrive while a platform is ticked, so waiting without ticking would run
            // into the deadline. Server is null except in the last test.
            Platform->Tick();
            if (Server)
                Server->Tick();
            // Runs after the ticks, so a probe passed here sees the state this round has just
            // produced.
            if (EachTick)
                EachTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // EXPECT does not leave the caller, so a test goes on after a timeout. That is why the Run
        // helpers must cope with an empty Codes.
        EXPECT_TRUE(bDone()) << "not done in 20 s";
    }

    // The completion of a task of result type ResultType: every code it got, the last result in Out.
    template <typename TaskType>
    typename TaskType::FCompletion Keep(std::vector<int32>& Codes, typename TaskType::FResult* Out = nullptr)
    {
        // The completion refers to the caller's Codes and Out without owning them, so both must
        // outlive the last report. Out is overwritten by each report, will-retry ones included,
        // and holds the final result only once Final is true.
        return typename TaskType::FCompletion(
            [&Codes, Out](const typename TaskType::FResult* Result)
            {
                Codes.push_back(Result->GetResultCode());
                if (Out)
                    *Out = *Result;
            });
    }
    // Looks at the last code alone: an empty list or {TAV_OperationWillRetry} is not final,
    // {TAV_OperationWillRetry, TAV_Success} is. A vector used for a second task must be cleared
    // first, or the old final code ends the wait before the new task has answered.
    static bool Final(const std::vector<int32>& Codes)
    {
        return !Codes.empty() && Codes.back() != TAV_OperationWillRetry;
    }
    // Launches a session-changing task and waits for its final code.
    template <typename TaskType>
    int32 RunSession(const FActiveSession& Session, const TSharedPointer<TaskType>& Task, std::vector<int32>& Codes)
    {
        // Codes must be the vector that the task's Keep completion writes to; the wait watches
        // nothing else. If no report came in time the result is -1, which then fails the caller's
        // comparison.
        LaunchSessionTask(*Platform, Session, Task);
        TickUntil([&] { return Final(Codes); });
        return Codes.empty() ? -1 : Codes.back();
    }
    // The counterpart of RunSession for work launched for a user and not for a session record:
    // here the invite and find tasks. The same demands on Codes hold.
    template <typename TaskType>
    int32 RunUser(FProductUserId User, const TSharedPointer<TaskType>& Task, std::vector<int32>& Codes)
    {
        LaunchUserSessionTask(*Platform, User, Task);
        TickUntil([&] { return Final(Codes); });
        return Codes.empty() ? -1 : Codes.back();
    }
    // The backend saw "x-vell-locks" present with an empty value.
    static bool HasEmptyLockHeader(const FJsonVariant& Sent)
    {
        // Presence is tested apart from the value, because a request without the header and one
        // with an empty header are different cases in these tests.
        return HasHeader(Sent, u"x-vell-locks") && Header(Sent, u"x-vell-locks").empty();
    }
    // The recorded request keeps its body as text, so it is parsed a second time to reach the
    // members.
    FJsonVariant Body(const FJsonVariant& Sent) const { return TavTest::ParseWebJson(Member(Sent, u"body")); }
    template <typename TaskType> static bool InFlight(const TSharedPointer<TaskType>& Task)
    {
        // A task that was launched but has no HTTP request yet does not count, so two tasks in
        // flight means two requests under way and not just two tasks waiting.
        return Task->GetHttpRequest() && !Task->IsComplete();
    }

    FProductUserId Local;
    FProductUserId Other;
    // Set only by the last test. TickUntil ticks it whenever it is set, so it must be reset once
    // it has been shut down.
    TSharedPointer<FBackendPlatform> Server;
};
} // namespace

// One long life of a session. The steps build on each other: the id and lock come from the create,
// the invite must exist before it is read or rejected, and the destroy has to stay last.
TEST_F(SessionTasks, EachTaskSendsItsRequestFromASnapshot)
{
    const TSharedPointer<FActiveSession> Session = MakeSession();
    // A reference into the record, so the later writes to Settings change the session itself.
    FSessionSettings& Settings = Session->GetSettings();
    Settings.BucketId = FWideString(u"mode:eu");
    Settings.NumPublicConnections = 4;
    Settings.PermissionLevel = 1;
    Settings.Attributes.AddOrReplace(FWideString(u"level"), FAttributeValue::MakeInt64(7), 1);
    Settings.Attributes.AddOrReplace(FWideString(u"mode"), FAttributeValue::MakeString(FWideString(u"ffa")), 0);
    Settings.Attributes.AddOrReplace(FWideString(u"Address"), FAttributeValue::MakeString(FWideString(u"old")), 0);
    Session->SetHostAddress(FWideString(u"10.1.2.3:7777"));
    Session->RegisteredPlayers.Add(FWideString(LocalText));
    // Four public places less the one registered player leave three open.
    Session->SetNumOpenPublicConnections(3);
    // The state decides "started" in the body: pending gives false here, in progress gives true in
    // the update below.
    Session->State = SessionState_Pending;

    // Create: the body is taken now; later changes to the record do not reach it.
    std::vector<int32> Codes;
    FCreateSessionTask::FResult Created;
    const TSharedPointer<FCreateSessionTask> Create = MakeCreateSessionTask(
        Platform, *Session, TOptionalValue<FWideString>(), Keep<FCreateSessionTask>(Codes, &Created));
    EXPECT_EQ(std::u16string(*Create->GetName()), u"CreateSessionTask");
    EXPECT_EQ(Create->GetResultCode(), TAV_UnexpectedError) << "no answer yet";
    Settings.BucketId = FWideString(u"changed");
    ASSERT_EQ(RunSession(*Session, Create, Codes), TAV_Success) << Backend().Requests();
    FJsonVariant Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/deployment-1/sessions");
    EXPECT_FALSE(HasHeader(Sent, u"x-vell-locks"));
    FJsonVariant Json = Body(Sent);
    EXPECT_EQ(Member(Json, u"deployment"), "deployment-1");
    EXPECT_EQ(Member(Json, u"bucket"), "mode:eu");
    // Starts with the opposite of the expected value, so a read that reports success without
    // writing the variable still fails the check.
    bool bStarted = true;
    EXPECT_TRUE(Json.GetMember(u"started").TryGetBool(bStarted) && !bStarted);
    const FJsonVariant& Attributes = Json.GetMember(u"attributes");
    ASSERT_TRUE(Attributes.GetObject());
    // Three attributes were set and two are sent. "level" was added with 1 as its last argument
    // and goes out; "mode" was added with 0 and stays behind. "Address" also has 0, but the host
    // address takes its place in the body.
    EXPECT_EQ(Attributes.GetObject()->Num(), 2) << Member(Sent, u"body");
    // Keys travel in upper case with a suffix for the value type: the string "Address" becomes
    // ADDRESS_s and the 64-bit integer "level" becomes LEVEL_l.
    EXPECT_EQ(Member(Attributes, u"ADDRESS_s"), "10.1.2.3:7777");
    EXPECT_FALSE(Attributes.GetMember(u"LEVEL_l").IsNull());
    const FJsonVariant& SettingsJson = Json.GetMember(u"settings");
    // With no allowed platform ids the member is null. The update below adds two ids and gets an
    // object with "restricted" and both of them.
    EXPECT_TRUE(SettingsJson.GetMember(u"platforms").IsNull());
    // The member has to be there as a string, even though its text is empty; the next check alone
    // would not show that.
    EXPECT_TRUE(SettingsJson.GetMember(u"rejoinAfterKick").GetString() != nullptr);
    EXPECT_EQ(Member(SettingsJson, u"rejoinAfterKick"), "");
    bool bFlag = true;
    // PermissionLevel 1 turns into three flags: not advertised, but readable by id and joinable
    // through presence.
    EXPECT_TRUE(SettingsJson.GetMember(u"shouldAdvertise").TryGetBool(bFlag) && !bFlag);
    EXPECT_TRUE(SettingsJson.GetMember(u"allowReadById").TryGetBool(bFlag) && bFlag);
    EXPECT_TRUE(SettingsJson.GetMember(u"allowJoinViaPresence").TryGetBool(bFlag) && bFlag);
    // The lookup uses "address" for an entry added as "Address", so names match without regard to
    // case. Its value is still "old": the host address went into the request's copy only.
    const FAttributeEntry* Address = Settings.Attributes.Find(FWideString(u"address"));
    ASSERT_TRUE(Address);
    EXPECT_EQ(Address->Value.StringValue, FWideString(u"old")) << "the record's own attributes stay";
    ASSERT_TRUE(Created.IsValue());
    ASSERT_TRUE(Created.GetValue().PrivateData.IsSet());
    // Both values are chosen by the backend, so every later request and expected line has to be
    // built from them. The ASSERTs above guard the reads of the optional parts.
    const FWideString Lock = Created.GetValue().PrivateData.GetValue().Lock.GetValue();
    const FWideString Id = Created.GetValue().PublicData.Id;
    const std::string Id8 = Narrow(Id);
    // The update gets no id or lock as arguments and reads them from the record. The id is written
    // here, while SessionLock stays unset until after the update, which is what makes its lock
    // header empty.
    Session->SetSessionId(Id);

    // Update with an empty lock: the header goes with an empty value, which is not the session's lock.
    Session->State = SessionState_InProgress;
    Settings.AllowedPlatformIds.Add(100);
    Settings.AllowedPlatformIds.Add(200);
    Codes.clear();
    const TSharedPointer<FUpdateSessionTask> Update =
        MakeUpdateSessionTask(Platform, *Session, Keep<FUpdateSessionTask>(Codes));
    EXPECT_EQ(RunSession(*Session, Update, Codes), TAV_Sessions_InvalidLock);
    Sent = LastRequest();
    EXPECT_TRUE(HasEmptyLockHeader(Sent)) << Backend().Requests();
    EXPECT_EQ(LastLine(), "PUT /v1/deployment-1/sessions/" + Id8);
    Json = Body(Sent);
    EXPECT_TRUE(Json.GetMember(u"started").TryGetBool(bStarted) && bStarted);
    const FJsonVariant& Platforms = Json.GetMember(u"settings").GetMember(u"platforms");
    EXPECT_EQ(Member(Platforms, u"allowType"), "restricted");
    ASSERT_TRUE(Platforms.GetMember(u"allowedPlatformIds").GetArray());
    EXPECT_EQ(Platforms.GetMember(u"allowedPlatformIds").GetArray()->Num(), 2);

    // The lock-carrying tasks with the session's lock; the empty-bodied ones send the form content type.
    Session->SessionLock = Lock;
    // All three tasks are built up front and share Codes, so they must run one after the other.
    // The row order matters too: the session is started before it is ended.
    const struct
    {
        TSharedPointer<FSdkTask> Task;
        const char16_t* Name;
        std::string Line;
        bool bForm;
    } Locked[] = {
        {MakeSessionHeartbeatTask(Platform, Id, Lock, Keep<FSessionHeartbeatTask>(Codes)), u"SessionHeartbeatTask",
         "POST /v1/deployment-1/sessions/" + Id8 + "/lastupdated", true},
        {MakeStartSessionTask(Platform, Id, Lock, Keep<FStartSessionTask>(Codes)), u"StartSessionTask",
         "POST /v1/deployment-1/sessions/" + Id8 + "/started", true},
        {MakeEndSessionTask(Platform, Id, Lock, Keep<FEndSessionTask>(Codes)), u"EndSessionTask",
         "DELETE /v1/deployment-1/sessions/" + Id8 + "/started", false},
    };
    for (const auto& Case : Locked)
    {
        // Without this the code left by the row before would already count as final, and
        // RunSession would return before this task was answered.
        Codes.clear();
        EXPECT_EQ(std::u16string(*Case.Task->GetName()), Case.Name);
        EXPECT_EQ(RunSession(*Session, Case.Task, Codes), TAV_Success) << Case.Line;
        Sent = LastRequest();
        EXPECT_EQ(LastLine(), Case.Line);
        EXPECT_EQ(Header(Sent, u"x-vell-locks"), Narrow(Lock));
        // Only the start of the content type is compared, so parameters after it are allowed. For
        // the DELETE row nothing is said about the content type.
        if (Case.bForm)
            EXPECT_EQ(Header(Sent, u"Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u)
                << Header(Sent, u"Content-Type");
    }
    Codes.clear();
    const TSharedPointer<FSessionHeartbeatTask> Unlocked =
        MakeSessionHeartbeatTask(Platform, Id, FWideString(), Keep<FSessionHeartbeatTask>(Codes));
    EXPECT_EQ(RunSession(*Session, Unlocked, Codes), TAV_Sessions_InvalidLock);
    EXPECT_TRUE(HasEmptyLockHeader(LastRequest()));
    // A lock the backend does not hold.
    Codes.clear();
    EXPECT_EQ(
        RunSession(*Session,
                   MakeSessionHeartbeatTask(Platform, Id, FWideString(u"lock-x"), Keep<FSessionHeartbeatTask>(Codes)),
                   Codes),
        TAV_Sessions_InvalidLock);

    // Players: the v2 route, its body and the answered lists.
    THashSet<FWideString> Players;
    Players.Add(FWideString(OtherText));
    Codes.clear();
    FSessionPlayersTask::FResult Changed;
    // The flag picks the direction: true adds the players and names the task RegisterPlayersTask,
    // false removes them and names it UnregisterPlayersTask.
    const TSharedPointer<FSessionPlayersTask> Register =
        MakeSessionPlayersTask(Platform, Id, Lock, Players, true, Keep<FSessionPlayersTask>(Codes, &Changed));
    EXPECT_EQ(std::u16string(*Register->GetName()), u"RegisterPlayersTask");
    // Built just to read its name; it is not launched, so it needs no completion.
    EXPECT_EQ(std::u16string(*MakeSessionPlayersTask(Platform, Id, Lock, Players, false, {})->GetName()),
              u"UnregisterPlayersTask");
    EXPECT_EQ(RunSession(*Session, Register, Codes), TAV_Success);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v2/deployment-1/sessions/" + Id8 + "/publicplayers");
    Json = Body(Sent);
    EXPECT_TRUE(Json.GetMember(u"addPlayers").TryGetBool(bFlag) && bFlag);
    ASSERT_TRUE(Changed.IsValue());
    ASSERT_EQ(Changed.GetValue().AddedPlayers.Num(), 1);
    // The answer's account id text arrives as a typed user id, so it can be compared with Other
    // directly.
    EXPECT_EQ(Changed.GetValue().AddedPlayers[0], Other);

    // Join, invite and reject send no lock; "from" travels as a query item.
    Codes.clear();
    EXPECT_EQ(RunSession(*Session, MakeJoinSessionTask(Platform, Id, Local, Keep<FJoinSessionTask>(Codes)), Codes),
              TAV_Success);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/deployment-1/sessions/" + Id8 + "/publicplayers/" + Local8);
    EXPECT_FALSE(HasHeader(Sent, u"x-vell-locks"));
    EXPECT_EQ(Header(Sent, u"Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);

    Codes.clear();
    // The lock is optional for an invite. One is passed here, so the request does carry
    // x-vell-locks. The recipient is part of the path and the sender is the "from" item.
    EXPECT_EQ(RunUser(Local,
                      MakeSessionSendInviteTask(Platform, Id, TOptionalValue<FWideString>(Lock), Local, Other,
                                                Keep<FSessionSendInviteTask>(Codes)),
                      Codes),
              TAV_Success);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/deployment-1/sessions/" + Id8 + "/invites/" + Other8 + "?from=" + Local8);
    EXPECT_EQ(Header(Sent, u"x-vell-locks"), Narrow(Lock));

    Codes.clear();
    FSessionRetrieveAllInvitesTask::FResult Invites;
    // Launched for Other, since the list belongs to the recipient. It returns the invite sent just
    // above, whose backend-made id the next request needs.
    EXPECT_EQ(RunUser(Other,
                      MakeSessionRetrieveAllInvitesTask(Platform, Other,
                                                        Keep<FSessionRetrieveAllInvitesTask>(Codes, &Invites)),
                      Codes),
              TAV_Success);
    EXPECT_EQ(LastLine(), "GET /v1/deployment-1/invites/" + Other8);
    ASSERT_TRUE(Invites.IsValue());
    ASSERT_EQ(Invites.GetValue().Num(), 1);
    EXPECT_EQ(Invites.GetValue()[0].SenderId, Local);
    EXPECT_EQ(Invites.GetValue()[0].RecipientId, Other);

    Codes.clear();
    FSessionRetrieveInviteTask::FResult Invited;
    EXPECT_EQ(RunUser(Other,
                      MakeSessionRetrieveInviteTask(Platform, Other, Invites.GetValue()[0].InviteId,
                                                    Keep<FSessionRetrieveInviteTask>(Codes, &Invited)),
                      Codes),
              TAV_Success);
    EXPECT_EQ(LastLine(), "GET /v1/deployment-1/invites/" + Other8 + "/" + Narrow(Invites.GetValue()[0].InviteId));
    ASSERT_TRUE(Invited.IsValue());
    // Reading a single invite yields the session it leads to, not the invite, so the id compared
    // is the session's.
    EXPECT_EQ(Invited.GetValue().Id, Id);

    Codes.clear();
    // A reject names the session and the recipient, not the invite id. It comes after both reads
    // because they need the invite to be still there.
    EXPECT_EQ(
        RunUser(Other, MakeSessionRejectInviteTask(Platform, Other, Id, Keep<FSessionRejectInviteTask>(Codes)), Codes),
        TAV_Success);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "DELETE /v1/deployment-1/sessions/" + Id8 + "/invites/" + Other8);
    EXPECT_FALSE(HasHeader(Sent, u"x-vell-locks"));

    Codes.clear();
    EXPECT_EQ(RunSession(*Session, MakeDestroySessionTask(Platform, Id, Lock, Keep<FDestroySessionTask>(Codes)), Codes),
              TAV_Success);
    EXPECT_EQ(LastLine(), "DELETE /v1/deployment-1/sessions/" + Id8);
    Codes.clear();
    // Looking the session up again shows that the destroy took effect in the store and was not
    // merely answered with success.
    EXPECT_EQ(RunUser(Local, MakeFindSessionByIdTask(Platform, Id, Keep<FFindSessionByIdTask>(Codes)), Codes),
              TAV_NotFound);
    EXPECT_EQ(LastLine(), "GET /v1/deployment-1/sessions/" + Id8);
}

TEST_F(SessionTasks, BackendErrorsOtherDeploymentsAndUnsafeValues)
{
    // The error code in the body decides the result, not the HTTP status: 409 leads to both
    // TAV_Sessions_InvalidLock and TAV_LimitExceeded, and 400 to both TAV_InvalidRequest and
    // TAV_InvalidUser.
    const struct
    {
        const char* ErrorCode;
        int32 Status;
        int32 Expected;
    } Rows[] = {
        {"errors.com.vaverazid.sessiontracker.session_ask_timeout", 408, TAV_TimedOut},
        {"errors.com.vaverazid.sessiontracker.invalid_lock", 409, TAV_Sessions_InvalidLock},
        {"errors.com.vaverazid.sessiontracker.session_not_found", 404, TAV_NotFound},
        {"errors.com.vaverazid.sessiontracker.bad_request", 400, TAV_InvalidRequest},
        {"errors.com.vaverazid.sessiontracker.player_id_invalid", 400, TAV_InvalidUser},
        {"errors.com.vaverazid.sessiontracker.too_many_sessions", 409, TAV_LimitExceeded},
        {"errors.com.vaverazid.sessiontracker.players_sanctioned", 403, TAV_Sessions_PlayerSanctioned},
        {"errors.com.vaverazid.sessiontracker.deployment_at_capacity", 503, TAV_Sessions_DeploymentAtCapacity},
    };
    for (const auto& Row : Rows)
    {
        // The fixture's services retry a 503 twice, so every try of that row meets it.
        Backend().Inject("sessions-heartbeat", Row.Status == 503 ? 3 : 1, Row.Status,
                         TavTest::JsonString(std::string("{\"errorCode\":\"") + Row.ErrorCode + "\"}"));
        std::vector<int32> Codes;
        const TSharedPointer<FActiveSession> Session = MakeSession();
        // No session "s-1" has to exist, as the injected error answers in place of the store. For
        // the 503 row the returned value is the last code, so will-retry reports ahead of it do
        // not disturb the comparison.
        EXPECT_EQ(RunSession(*Session,
                             MakeSessionHeartbeatTask(Platform, FWideString(u"s-1"), FWideString(u"l"),
                                                      Keep<FSessionHeartbeatTask>(Codes)),
                             Codes),
                  Row.Expected)
            << Row.ErrorCode;
    }

    // A create answered for another deployment, for this one in other letter case, and with a body that does not
    // parse.
    const auto Document = [](const std::string& Deployment)
    {
        // A complete create answer in which only the deployment varies, so a refusal can be put
        // down to that one member.
        return "{\"publicData\":{\"deployment\":\"" + Deployment +
               "\",\"id\":\"s-9\",\"bucket\":\"b\",\"settings\":{\"maxPublicPlayers\":4,\"allowInvites\":true,"
               "\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":true,"
               "\"allowJoinInProgress\":false,\"allowConferenceRoom\":false,\"checkSanctions\":false,"
               "\"allowMigration\":false,\"rejoinAfterKick\":\"\"},\"totalPlayers\":0,\"openPublicPlayers\":4,"
               "\"publicPlayers\":[],\"started\":false,\"attributes\":{}},\"privateData\":{\"index\":1,\"lock\":"
               "\"lock-1\",\"invites\":[],\"historicalPlayers\":[]}}";
    };
    // Letter case is ignored, so "DEPLOYMENT-1" is accepted. The third answer differs from
    // "deployment-1" in its last character alone, an é in UTF-8, and is refused. The last one is
    // cut off in the middle of the JSON.
    const struct
    {
        std::string Body;
        int32 Expected;
    } Answers[] = {
        {Document("elsewhere"), TAV_Invalid_Deployment},
        {Document("DEPLOYMENT-1"), TAV_Success},
        {Document("deployment-\xc3\xa9"), TAV_Invalid_Deployment},
        {"{\"publicData\":", TAV_UnrecognizedResponse},
    };
    for (const auto& Answer : Answers)
    {
        // Each answer has status 200, so the failures come from the client's own check of the
        // body.
        Backend().Inject("sessions-create", 1, 200, TavTest::JsonString(Answer.Body));
        std::vector<int32> Codes;
        const TSharedPointer<FActiveSession> Session = MakeSession();
        EXPECT_EQ(RunSession(*Session,
                             MakeCreateSessionTask(Platform, *Session, TOptionalValue<FWideString>(),
                                                   Keep<FCreateSessionTask>(Codes)),
                             Codes),
                  Answer.Expected)
            << Answer.Body;
    }

    // Invite entries without a sender are left out.
    Backend().Inject("sessions-invites", 1, 200,
                     TavTest::JsonString("{\"invites\":[{\"sessionId\":\"s\",\"toAccountId\":\"" + Local8 +
                                         "\",\"inviteId\":\"i-1\",\"partition\":\"deployment-1\"},{\"sessionId\":"
                                         "\"s\",\"fromAccountId\":\"" +
                                         Other8 + "\",\"toAccountId\":\"" + Local8 +
                                         "\",\"inviteId\":\"i-2\",\"partition\":\"deployment-1\"}]}"));
    std::vector<int32> Codes;
    FSessionRetrieveAllInvitesTask::FResult Invites;
    EXPECT_EQ(RunUser(Local,
                      MakeSessionRetrieveAllInvitesTask(Platform, Local,
                                                        Keep<FSessionRetrieveAllInvitesTask>(Codes, &Invites)),
                      Codes),
              TAV_Success);
    ASSERT_TRUE(Invites.IsValue());
    // Two entries were answered and one is left: "i-1" has no fromAccountId and is dropped without
    // failing the whole list, "i-2" has both accounts.
    ASSERT_EQ(Invites.GetValue().Num(), 1);
    EXPECT_EQ(Invites.GetValue()[0].InviteId, FWideString(u"i-2"));

    // Ids from outside stay one path segment; a lock holding a line break never becomes a second header.
    Codes.clear();
    EXPECT_EQ(RunUser(Local,
                      MakeFindSessionByIdTask(Platform, FWideString(u"a/b?c#d"), Keep<FFindSessionByIdTask>(Codes)),
                      Codes),
              TAV_NotFound);
    // The slash, question mark and hash become %2F, %3F and %23. Unescaped they would add a path
    // segment, begin a query and begin a fragment, and a different resource would be asked for.
    EXPECT_EQ(LastLine(), "GET /v1/deployment-1/sessions/a%2Fb%3Fc%23d");
    Codes.clear();
    const TSharedPointer<FActiveSession> Session = MakeSession();
    // The returned code is not compared; the checks below ask only that the task ends and that the
    // text after the line break reaches no request.
    RunSession(*Session,
               MakeSessionHeartbeatTask(Platform, FWideString(u"s-1"), FWideString(u"l\r\nx-injected: 1"),
                                        Keep<FSessionHeartbeatTask>(Codes)),
               Codes);
    EXPECT_TRUE(Final(Codes));
    // The whole log is searched instead of the last request, so the check holds whether or not
    // this heartbeat was sent at all.
    const std::string Log = Backend().Requests();
    EXPECT_EQ(Log.find("x-injected"), std::string::npos) << Log;
}

TEST_F(SessionTasks, AHeartbeatWhoseConnectionDropsAfterItWasSentReachesTheBackendOnce)
{
    std::vector<int32> Codes;
    const TSharedPointer<FActiveSession> Session = MakeSession();
    // A first heartbeat leaves a kept-alive connection that the second one reuses.
    RunSession(
        *Session,
        MakeSessionHeartbeatTask(Platform, FWideString(u"s-1"), FWideString(u"l"), Keep<FSessionHeartbeatTask>(Codes)),
        Codes);
    // Counted after the first heartbeat, so that only the requests of the second one show up in
    // the difference.
    const size_t Before = TavTest::BackendRequestsOf(u"sessions-heartbeat").size();
    // The backend reads the whole request, then drops the connection without an answer.
    Backend().Inject("sessions-heartbeat", 5, 500, "\"\"", ",\"drop\":true");
    Codes.clear();
    // Five drops are armed although one should be used. If the client did resend, the new tries
    // would be dropped as well and would raise the count below instead of being answered normally.
    EXPECT_EQ(RunSession(*Session,
                         MakeSessionHeartbeatTask(Platform, FWideString(u"s-1"), FWideString(u"l"),
                                                  Keep<FSessionHeartbeatTask>(Codes)),
                         Codes),
              TAV_NoConnection);
    // A request the backend has read in full may already have taken effect, so a lost answer has
    // to surface as TAV_NoConnection and not as a silent second send.
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-heartbeat").size(), Before + 1);
}

TEST_F(SessionTasks, WillRetryReportsComeBeforeTheFinalResult)
{
    // The transport's retry reports as the web runtime hands them over: two, then the answer.
    std::vector<int32> Codes;
    // This task is not launched. The test calls OnRequestComplete and FireCompletion itself, which
    // fixes the order of the reports without any network timing.
    const TSharedPointer<FFindSessionByIdTask> Task =
        MakeFindSessionByIdTask(Platform, FWideString(u"s-r"), Keep<FFindSessionByIdTask>(Codes));
    for (int32 Report = 0; Report < 2; ++Report)
    {
        TWebResult<FSessionResponseModel> Retry =
            TWebResult<FSessionResponseModel>::FromResultCode(TAV_OperationWillRetry);
        // A will-retry result is passed on to the completion but does not settle the task: it
        // stays incomplete and keeps the code it had before any answer.
        Task->OnRequestComplete(Retry);
        EXPECT_FALSE(Task->IsComplete());
        EXPECT_EQ(Task->GetResultCode(), TAV_UnexpectedError);
    }
    // Waits for a number of reports, because Final stays false as long as the last code is a
    // will-retry.
    TickUntil([&] { return Codes.size() >= 2; });
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_OperationWillRetry}));
    FSessionResponseModel Answer;
    // Set to the platform's own deployment, so that the answer is not taken for one from
    // elsewhere.
    Answer.PublicData.Deployment = FWideString(u"deployment-1");
    // From here on this local hides the fixture's Final function, so the wait below counts codes
    // too.
    TWebResult<FSessionResponseModel> Final(Answer);
    Task->OnRequestComplete(Final);
    EXPECT_EQ(Task->GetState(), ESdkTaskState::Succeeded);
    Task->FireCompletion();
    TickUntil([&] { return Codes.size() >= 3; });
    // Comparing the whole list checks the order as well and rejects a repeated or missing report.
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_OperationWillRetry, TAV_Success}));

    // Canceled before its answer: the completion gets TAV_Canceled whatever was stored.
    std::vector<int32> Canceled;
    const TSharedPointer<FSessionHeartbeatTask> Heartbeat =
        MakeSessionHeartbeatTask(Platform, FWideString(u"s-r"), FWideString(), Keep<FSessionHeartbeatTask>(Canceled));
    Heartbeat->Cancel();
    Heartbeat->FireCompletion();
    TickUntil([&] { return !Canceled.empty(); });
    EXPECT_EQ(Canceled, std::vector<int32>{TAV_Canceled});
}

TEST_F(SessionTasks, ServerRunsSessionTasksOneAtATimeClientUsersTogether)
{
    // Each heartbeat answer waits, so two running at once would overlap.
    Backend().Control("POST", "/v1/deployment-1/sessions", "{\"id\":\"s-1\",\"settings\":{\"maxPublicPlayers\":2}}");
    Backend().Control("POST", "/v1/deployment-1/sessions", "{\"id\":\"s-2\",\"settings\":{\"maxPublicPlayers\":2}}");

    // Launches one heartbeat for Local and one for SecondUser on the given platform, waits for
    // both and reports whether their requests were ever under way together. It can be called
    // repeatedly, since records, tasks and code lists are new each time.
    const auto RunPair = [&](const TSharedPointer<FBackendPlatform>& On, FProductUserId SecondUser, bool& bOverlapped)
    {
        std::vector<int32> First, Second;
        const TSharedPointer<FActiveSession> A = MakeSession();
        const TSharedPointer<FActiveSession> B = MakeSession();
        B->SetLocalUserId(SecondUser);
        // Exactly one slow answer for each of the two heartbeats. The delay leaves many 2 ms
        // rounds in which an overlap can be seen. As the answers are injected, the empty locks
        // below do no harm.
        Backend().Inject("sessions-heartbeat", 2, 204, "\"\"", ",\"delay\":0.3");
        const TSharedPointer<FSessionHeartbeatTask> TaskA =
            MakeSessionHeartbeatTask(On, FWideString(u"s-1"), FWideString(), Keep<FSessionHeartbeatTask>(First));
        const TSharedPointer<FSessionHeartbeatTask> TaskB =
            MakeSessionHeartbeatTask(On, FWideString(u"s-2"), FWideString(), Keep<FSessionHeartbeatTask>(Second));
        // Both are launched before the first tick of the wait, so neither gets a head start that
        // would hide an overlap.
        LaunchSessionTask(*On, *A, TaskA);
        LaunchSessionTask(*On, *B, TaskB);
        bOverlapped = false;
        TickUntil([&] { return Final(First) && Final(Second); },
                  [&]
                  {
                      On->Tick();
                      // Once seen, an overlap is remembered; later rounds, in which one task has
                      // finished, must not clear it.
                      bOverlapped = bOverlapped || (InFlight(TaskA) && InFlight(TaskB));
                  });
        EXPECT_EQ(First, std::vector<int32>{TAV_Success});
        EXPECT_EQ(Second, std::vector<int32>{TAV_Success});
    };

    bool bOverlapped = true;
    RunPair(Platform, Other, bOverlapped);
    EXPECT_TRUE(bOverlapped) << "two local users of a client run at once";
    // Only the second user differs from the run before, so the change from overlapping to taking
    // turns is due to both tasks having the same user.
    RunPair(Platform, Local, bOverlapped);
    EXPECT_FALSE(bOverlapped) << "one user's session tasks run in turn";

    Server = MakeShared<FBackendPlatform>(Prefixes, Others);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    // The options are read by Init, so the flag has to be set before that call.
    Options.IsServer = TAV_TRUE;
    ASSERT_TRUE(Server->Init(u"Sample Game", u"1.0", 0, &Options));
    ASSERT_TRUE(Server->IsServer());
    if (const auto Client = Server->GetComponent<FSDKConfigClient>())
        Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
    // The new platform has its own connect component, so the logins made on Platform in SetUp do
    // not count here.
    LogIn(*Server);
    // The same two users whose tasks overlapped on the client. On a server the turn is shared by
    // all users, not kept for each one.
    RunPair(Server, Other, bOverlapped);
    EXPECT_FALSE(bOverlapped) << "a server runs session-changing tasks strictly in turn";
    Server->Shutdown();
    Server.Reset();
}
