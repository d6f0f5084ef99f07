/// \file The ZIM component through its exports, against the local test backend: a player registered, asked for a
/// permission and answered by the parent (the answer pushed over the user's messaging channel), the cache the getters
/// read, the option limits, the service's error codes and its bearer check, and pushed updates reaching listeners and
/// the cache.
#include "Sdk/Services/ZIM/ZIMClient.h"

#include "Support/BackendServiceTest.h"
#include "tav_zim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;

struct FZIMAnswer
{
    TAV_EResult Code = TAV_UnexpectedError;
    std::string ZIMUserId;
    std::string DateOfBirth;
    std::string ParentEmail;
    int32_t IsMinor = -1;
};
std::vector<FZIMAnswer> GZIMAnswers;
std::vector<FZIMAnswer> GZIMUpdates;

class ZIMClientTest : public TavTest::FBackendServiceTest
{
protected:
    ZIMClientTest() : FBackendServiceTest(u"ZIMClientTest.ini") {}
    void SetUp() override
    {
        GZIMAnswers.clear();
        GZIMUpdates.clear();
        // A fresh id per test: the backend keeps ZIM records for the whole run. Every other service is the
        // backend's too: the age gate runs with the client's own credentials.
        static int Serial = 0;
        UserText = "21a0" + std::to_string(++Serial) + std::to_string(::getpid());
        // The user's messaging channel opens only when a test relays its Connect login.
        Config.Add(*TavTest::Wide("[Messaging.Stomp]\nUrl=\"wss://127.0.0.1:" + std::to_string(Backend().GetPort()) +
                                  "/stomp/ws\"\n"));
        StartPlatform({{"ZIM", ""}}, std::string(), UserText);
    }
    TAV_HZIM Handle() { return reinterpret_cast<TAV_HZIM>(Made->GetInterface<FZIMClient>()); }
    // Ticks until the answer after Before is final.
    TAV_EResult Wait(size_t Before)
    {
        EXPECT_EQ(GZIMAnswers.size(), Before) << "never answered inside the call";
        EXPECT_TRUE(
            Pump([&] { return GZIMAnswers.size() > Before && GZIMAnswers.back().Code != TAV_OperationWillRetry; }))
            << "no final answer";
        return GZIMAnswers.size() > Before ? GZIMAnswers.back().Code : TAV_UnexpectedError;
    }
    static std::string Text(const char* Value) { return Value ? Value : "(null)"; }
    TAV_EResult Create(const char* Birth, const char* Email, int32_t Version = 1)
    {
        const TAV_ZIM_CreateUserOptions Options{Version, User.Handle, Birth, Email};
        const size_t Before = GZIMAnswers.size();
        TAV_ZIM_CreateUser(Handle(), &Options, this,
                           [](const TAV_ZIM_CreateUserCallbackInfo* Info) {
                               GZIMAnswers.push_back({Info->ResultCode, Text(Info->ZIMUserId), "", "", Info->IsMinor});
                           });
        return Wait(Before);
    }
    TAV_EResult Query()
    {
        const TAV_ZIM_QueryPermissionsOptions Options{1, User.Handle};
        const size_t Before = GZIMAnswers.size();
        TAV_ZIM_QueryPermissions(Handle(), &Options, this,
                                 [](const TAV_ZIM_QueryPermissionsCallbackInfo* Info)
                                 {
                                     GZIMAnswers.push_back({Info->ResultCode, Text(Info->ZIMUserId),
                                                            Text(Info->DateOfBirth), Text(Info->ParentEmail),
                                                            Info->IsMinor});
                                 });
        return Wait(Before);
    }
    TAV_EResult Request(std::vector<const char*> Keys, uint32_t Count, bool bNullKeys = false)
    {
        const TAV_ZIM_RequestPermissionsOptions Options{1, User.Handle, Count, bNullKeys ? nullptr : Keys.data()};
        const size_t Before = GZIMAnswers.size();
        TAV_ZIM_RequestPermissions(Handle(), &Options, this,
                                   [](const TAV_ZIM_RequestPermissionsCallbackInfo* Info) {
                                       GZIMAnswers.push_back({Info->ResultCode, "", "", "", -1});
                                   });
        return Wait(Before);
    }
    uint32_t Count()
    {
        const TAV_ZIM_GetPermissionsCountOptions Options{1, User.Handle};
        return TAV_ZIM_GetPermissionsCount(Handle(), &Options);
    }
    TAV_EResult ByKey(const char* Key, TAV_ZIM_EPermissionStatus& Out)
    {
        const TAV_ZIM_GetPermissionByKeyOptions Options{1, User.Handle, Key};
        Out = -1;
        return TAV_ZIM_GetPermissionByKey(Handle(), &Options, &Out);
    }
    bool Logged(const char16_t* Part) { return LoggedIn("LogTAVZIM", Part); }

    std::string UserText;
};

TEST_F(ZIMClientTest, ARegisteredPlayerAsksAndTheParentsAnswerReachesTheCache)
{
    TAV_ZIM_EPermissionStatus Status = -1;
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(Logged(u"TAV_ZIM_GetPermissionsCount mapping not found for local user id"));
    EXPECT_EQ(ByKey("chat", Status), TAV_NotFound);
    EXPECT_EQ(Status, TAV_ZIM_PERMISSION_PENDING);

    ASSERT_EQ(Create("2010-05-04", "parent@example.com"), TAV_Success);
    EXPECT_FALSE(GZIMAnswers.back().ZIMUserId.empty());
    const std::string Log = Backend().Requests();
    EXPECT_NE(Log.find("2010-05-04T00:00:00.000Z"), std::string::npos) << "the date goes as a UTC time";

    ASSERT_EQ(Request({"chat"}, 1), TAV_Success);
    Backend().Control("PUT", "/control/zim/users/" + UserText + "/permissions", "{\"Chat\":\"GRANTED\"}");
    ASSERT_EQ(Query(), TAV_Success);
    EXPECT_EQ(GZIMAnswers.back().DateOfBirth, "2010-05-04");
    EXPECT_EQ(GZIMAnswers.back().ParentEmail, "parent@example.com");
    EXPECT_EQ(Count(), 1u) << "names equal but for case are one permission";
    EXPECT_EQ(ByKey("CHAT", Status), TAV_Success);
    EXPECT_EQ(Status, TAV_ZIM_PERMISSION_GRANTED);
    TAV_ZIM_PermissionStatus* Copied = nullptr;
    const TAV_ZIM_CopyPermissionByIndexOptions First{1, User.Handle, 0};
    ASSERT_EQ(TAV_ZIM_CopyPermissionByIndex(Handle(), &First, &Copied), TAV_Success);
    EXPECT_EQ(Copied->ApiVersion, 1);
    EXPECT_EQ(Copied->Status, TAV_ZIM_PERMISSION_GRANTED);
    TAV_ZIM_PermissionStatus_Release(Copied);
    for (const int32_t Index : {-1, 1})
    {
        Copied = reinterpret_cast<TAV_ZIM_PermissionStatus*>(this);
        const TAV_ZIM_CopyPermissionByIndexOptions Outside{1, User.Handle, Index};
        EXPECT_EQ(TAV_ZIM_CopyPermissionByIndex(Handle(), &Outside, &Copied), TAV_NotFound) << Index;
        EXPECT_EQ(Copied, nullptr);
    }

    // The age gate needs no user; the log-out empties the user's record.
    const TAV_ZIM_QueryAgeGateOptions Gate{1};
    const size_t Before = GZIMAnswers.size();
    TAV_ZIM_QueryAgeGate(
        Handle(), &Gate, this,
        [](const TAV_ZIM_QueryAgeGateCallbackInfo* Info) {
            GZIMAnswers.push_back({Info->ResultCode, Text(Info->Country), "", "", Info->ConsentAgeForCountry});
        });
    ASSERT_EQ(Wait(Before), TAV_Success);
    EXPECT_EQ(GZIMAnswers.back().ZIMUserId, "US");
    EXPECT_EQ(GZIMAnswers.back().IsMinor, 13);
    Made->RelayConnectLoginStatusChanged(User, 2, 0);
    EXPECT_EQ(ByKey("chat", Status), TAV_NotFound) << "the record went with the log-out";
    EXPECT_EQ(Count(), 0u);
}

TEST_F(ZIMClientTest, OptionLimitsAnswerWithTheirCodesAndNoRequest)
{
    EXPECT_EQ(Create("04/05/2010", "p@example.com"), TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"Input DateOfBirth not in ISO8601 format"));
    EXPECT_EQ(Create("", ""), TAV_InvalidParameters);
    FLogRedirector::Get().FlushQueuedLines();
    EXPECT_EQ(Create("2010-05-04", "p@example.com", 2), TAV_IncompatibleVersion);
    EXPECT_TRUE(Logged(u"expected range (1 to 1)"));

    const std::string Max(32, 'k');
    const std::string Over(33, 'k');
    std::vector<const char*> Sixteen(16, Max.c_str());
    std::vector<const char*> Seventeen(17, "k");
    EXPECT_EQ(Request(Seventeen, 17), TAV_LimitExceeded);
    EXPECT_EQ(Request({"a", "b", Over.c_str()}, 3), TAV_LimitExceeded);
    EXPECT_TRUE(Logged(u"exceeds permission length at index 2"));
    EXPECT_EQ(Request({"a", "b", ""}, 3), TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"null or empty permission at index 2"));
    EXPECT_EQ(Request({}, 0, true), TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"PermissionKeys reason"));
    EXPECT_EQ(Backend().Requests().find("zim-"), std::string::npos);

    // Within the limits the request goes; the backend has no record of this user yet.
    EXPECT_EQ(Request(Sixteen, 16), TAV_InvalidUser) << "the service's user_not_found";
}

TEST_F(ZIMClientTest, TheServicesErrorCodesMapToTheirResults)
{
    const struct
    {
        const char* Code;
        TAV_EResult Expected;
    } Cases[] = {
        {"error.com.vaverazid.identity.zim.integration.user_not_found", TAV_InvalidUser},
        {"errors.com.vaverazid.zim.integration.invalid_permissions_requested", TAV_InvalidParameters},
        {"errors.com.vaverazid.zim.integration.permissions_request_forbidden", TAV_AccessDenied},
        {"errors.com.vaverazid.zim.integration.email_update_forbidden", TAV_AccessDenied},
        {"errors.com.vaverazid.zim.integration.invalid_parameters", TAV_InvalidParameters},
        {"errors.com.vaverazid.zim.integration.parent_email_missing", TAV_ZIM_ParentEmailMissing},
        {"errors.com.vaverazid.zim.integration.parent_email_update_conflict", TAV_ZIM_UserGraduated},
    };
    for (const auto& Case : Cases)
    {
        Backend().Inject("zim-permissions", 1, 400, std::string("{\"errorCode\":\"") + Case.Code + "\"}");
        EXPECT_EQ(Query(), Case.Expected) << Case.Code;
        EXPECT_EQ(GZIMAnswers.back().ZIMUserId, "(null)") << "a failure carries no data";
    }
    Backend().Inject("zim-permissions", 1, 503);
    const size_t Before = GZIMAnswers.size();
    EXPECT_EQ(Query(), TAV_InvalidUser) << "retried, then the backend has no record";
    EXPECT_EQ(GZIMAnswers[Before].Code, TAV_OperationWillRetry);
}

TEST_F(ZIMClientTest, APushedUpdateReachesListenersAndTheCacheUnlessMalformed)
{
    const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions Add{1};
    const TAV_NotificationId Id = TAV_ZIM_AddNotifyPermissionsUpdateReceived(
        Handle(), &Add, this,
        [](const TAV_ZIM_PermissionsUpdateReceivedInfo* Info)
        {
            GZIMUpdates.push_back(
                {TAV_Success, Text(Info->ZIMUserId), Text(Info->DateOfBirth), Text(Info->ParentEmail), Info->IsMinor});
        });
    ASSERT_NE(Id, 0u);
    const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions Wrong{2};
    EXPECT_EQ(TAV_ZIM_AddNotifyPermissionsUpdateReceived(Handle(), &Wrong, this,
                                                         [](const TAV_ZIM_PermissionsUpdateReceivedInfo*) {}),
              0u);
    FZIMClient& Client = *Made->GetComponent<FZIMClient>();
    Client.HandlePermissionsUpdateMessage(User, u"{\"zimUserId\":\"z-1\",\"dateOfBirth\":\"2012-01-02T00:00:00.000Z\","
                                                u"\"isMinor\":true,\"permissions\":{\"Chat\":\"granted\","
                                                u"\"Voice\":\"PENDING\"}}");
    ASSERT_EQ(GZIMUpdates.size(), 1u);
    EXPECT_EQ(GZIMUpdates[0].ZIMUserId, "z-1");
    EXPECT_EQ(GZIMUpdates[0].DateOfBirth, "2012-01-02");
    EXPECT_EQ(GZIMUpdates[0].ParentEmail, "");
    EXPECT_EQ(GZIMUpdates[0].IsMinor, 1);
    TAV_ZIM_EPermissionStatus Status = -1;
    EXPECT_EQ(ByKey("chat", Status), TAV_Success);
    EXPECT_EQ(Status, TAV_ZIM_PERMISSION_GRANTED);
    EXPECT_EQ(Count(), 2u);

    // One unknown status, a missing member or no JSON: the whole message is dropped, its text never logged.
    for (const char16_t* Bad : {u"{\"zimUserId\":\"z-1\",\"dateOfBirth\":\"2012-01-02\",\"isMinor\":true,"
                                u"\"permissions\":{\"Chat\":\"MAYBE\"}}",
                                u"{\"zimUserId\":\"z-1\",\"isMinor\":true,\"permissions\":{}}", u"not json"})
    {
        Client.HandlePermissionsUpdateMessage(User, Bad);
        EXPECT_TRUE(Logged(u"Failed to deserialize notification message. Message=[<Redacted>]"));
    }
    EXPECT_EQ(GZIMUpdates.size(), 1u);
    EXPECT_EQ(Count(), 2u);
    TAV_ZIM_RemoveNotifyPermissionsUpdateReceived(Handle(), Id);
    Client.HandlePermissionsUpdateMessage(User, u"{\"zimUserId\":\"z-2\",\"dateOfBirth\":\"2012-01-02\","
                                                u"\"isMinor\":false,\"permissions\":{}}");
    EXPECT_EQ(GZIMUpdates.size(), 1u);
    EXPECT_EQ(Count(), 0u) << "the record is replaced whole";
}

TEST_F(ZIMClientTest, TheParentsAnswerArrivesByPushAtListenersAndTheCache)
{
    const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions Add{1};
    ASSERT_NE(TAV_ZIM_AddNotifyPermissionsUpdateReceived(
                  Handle(), &Add, this,
                  [](const TAV_ZIM_PermissionsUpdateReceivedInfo* Info)
                  {
                      GZIMUpdates.push_back({TAV_Success, Text(Info->ZIMUserId), Text(Info->DateOfBirth),
                                             Text(Info->ParentEmail), Info->IsMinor});
                  }),
              0u);
    Made->RelayConnectLoginStatusChanged(User, 0, 2);
    const auto Channel = Made->GetComponent<FStompMessaging>();
    ASSERT_TRUE(Channel);
    ASSERT_TRUE(Pump(
        [&]
        {
            const auto Subscription = Channel->FindSubscription(User);
            return Subscription && Subscription->GetStatus() == EStompSubscriptionStatus::Subscribed;
        }));
    ASSERT_EQ(Create("2010-05-04", "parent@example.com"), TAV_Success);
    const std::string ZIMUserId = GZIMAnswers.back().ZIMUserId;
    ASSERT_EQ(Request({"chat", "voice"}, 2), TAV_Success);
    TAV_ZIM_EPermissionStatus Status = -1;
    EXPECT_EQ(ByKey("chat", Status), TAV_NotFound) << "a request leaves the cache as it was";

    const std::string Answer = Backend().Control("PUT", "/control/zim/users/" + UserText + "/permissions",
                                                 "{\"Chat\":\"GRANTED\",\"voice\":\"REJECTED\"}");
    EXPECT_NE(Answer.find("\"pushed\": 1"), std::string::npos) << Answer;
    ASSERT_TRUE(Pump([] { return !GZIMUpdates.empty(); }));
    EXPECT_EQ(GZIMUpdates[0].ZIMUserId, ZIMUserId);
    EXPECT_EQ(GZIMUpdates[0].DateOfBirth, "2010-05-04");
    EXPECT_EQ(GZIMUpdates[0].ParentEmail, "parent@example.com");
    EXPECT_EQ(GZIMUpdates[0].IsMinor, 0) << "16 in the backend's country of consent age 13";
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(ByKey("chat", Status), TAV_Success);
    EXPECT_EQ(Status, TAV_ZIM_PERMISSION_GRANTED);
    EXPECT_EQ(ByKey("VOICE", Status), TAV_Success);
    EXPECT_EQ(Status, TAV_ZIM_PERMISSION_REJECTED);
    Made->RelayConnectLoginStatusChanged(User, 2, 0);
}

TEST_F(ZIMClientTest, TheServiceServesOnlyTheBearersOwnRecord)
{
    // Another product user whose Connect login holds this user's token: the service refuses it, nothing is made.
    const FProductUserId Other = FProductUserId::FromString(TavTest::Wide(UserText + "b"));
    const FJsonVariant Issued =
        TavTest::ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"" + UserText + "\"}"));
    ASSERT_TRUE(Issued.GetMember(u"token").GetString());
    TavTest::SeedProductUser(*Made, Other, Narrow(*Issued.GetMember(u"token").GetString()));
    const TAV_ZIM_CreateUserOptions Options{1, Other.Handle, "2010-05-04", "parent@example.com"};
    const size_t Before = GZIMAnswers.size();
    TAV_ZIM_CreateUser(Handle(), &Options, this,
                       [](const TAV_ZIM_CreateUserCallbackInfo* Info) {
                           GZIMAnswers.push_back({Info->ResultCode, Text(Info->ZIMUserId), "", "", Info->IsMinor});
                       });
    const TAV_EResult Result = Wait(Before);
    EXPECT_NE(Result, TAV_Success);
    EXPECT_EQ(GZIMAnswers.back().ZIMUserId, "(null)");
    // The user's own token is accepted.
    EXPECT_EQ(Create("2010-05-04", "parent@example.com"), TAV_Success);
}
} // namespace
