/// \file The Connect component against the local test backend, in a process of its own (the account-id registry is
/// process-wide): the client's own token with its features and refresh, the back-off around the network state, and
/// product-user login (also by a logged-in account's token), creation and linking through the exported functions, id
/// tokens and their key set, with two SDK instances meeting at the backend; token upkeep driven by explicit ticks; and,
/// last, a login heard by no listener through a closed game-call gate.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Crypto/JsonWebToken.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Overlay/Features/LinkedAccounts.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_account_ids.h"
#include "tav_auth.h"
#include "tav_connect.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

// One login status notice, copied out of the callback so that a test can look at it after the
// call.
struct FStatusEvent
{
    TAV_ProductUserId User;
    int32 Previous;
    int32 Current;
};
// The C interface takes plain function pointers, which cannot capture the fixture, so the
// listeners write to globals that SetUp empties for each test.
std::vector<FStatusEvent> GStatusEvents;
std::vector<TAV_ProductUserId> GExpirations;

// Keeps the last final answer for one callback type. There is one slot per InfoType, so a test
// resets it before each call and runs one call of that type at a time. The copy is shallow:
// handles and codes can be read later, but texts behind pointers may be gone once the callback
// returns.
template <typename InfoType> struct TCapture
{
    static inline std::optional<InfoType> Last;
    static void Callback(const InfoType* Info)
    {
        // A retry notice is not the answer. If it were kept, Pump would stop waiting before the
        // call had finished.
        if (Info->ResultCode != TAV_OperationWillRetry)
            Last = *Info;
    }
};

class ConnectClientTest : public TavTest::FProcessLogTest
{
protected:
    // Runs once for the suite, because the registry belongs to the process. The process id in the
    // folder's name keeps the credential stores of parallel runs apart.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::Create());
        // The device-id credential lands in a store of this run.
        const std::string Data = std::filesystem::temp_directory_path() / ("connect-" + std::to_string(getpid()));
        std::filesystem::create_directories(Data);
        setenv("XDG_DATA_HOME", Data.c_str(), 1);
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is shared by the tests, and many of them expect exact request counts, so its
        // record starts empty each time.
        Backend().Clear();
        // The backend listens on the loopback address, which has to be allowed by name. 503 is the
        // one answer that is retried, once and after at most 0.05 s; the tests that inject 400 or
        // 403 rely on those failing at once.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        GStatusEvents.clear();
        GExpirations.clear();
    }
    void TearDown() override
    {
        // Each platform is shut down while its object still exists and then released. A test that
        // made one instance leaves the other slot null. The HTTP module goes last, after the
        // platforms that use it.
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    // Makes one complete SDK instance against the test backend. Being void, it can use ASSERT, but
    // a failure there leaves this helper and not the test that called it.
    void MakePlatform(int32 Index)
    {
        Platforms[Index] = MakeShared<FBackendPlatform>();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
        // Declares the product configuration loaded, so the components do not have to wait for a
        // configuration download.
        Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    FConnectClient& Connect(int32 Index = 0) { return *Platforms[Index]->GetComponent<FConnectClient>(); }
    // An exported function takes the component's interface pointer as an opaque handle, so the
    // tests cast it the same way.
    TAV_HConnect Handle(int32 Index = 0)
    {
        return reinterpret_cast<TAV_HConnect>(Platforms[Index]->GetInterface<FConnectClient>());
    }

    // Ticks one instance until Done holds or 20 seconds have passed. The other instance stands
    // still meanwhile, so a test must name the one that has work to do. Done is asked once more at
    // the end, so a condition met on the last tick counts.
    bool Pump(const std::function<bool()>& Done, int32 Index = 0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platforms[Index]->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    static std::vector<FJsonVariant> RequestsOf(const char16_t* Route) { return TavTest::BackendRequestsOf(Route); }

    // Logs in through the exported function and waits for the final answer. A timeout is reported
    // as a test failure and returned as TAV_UnexpectedError with null handles, so callers can read
    // the result without asking whether there was one.
    TAV_Connect_LoginCallbackInfo Login(int32 Index, int32 Type, const char* Token,
                                        const TAV_Connect_UserLoginInfo* Info = nullptr)
    {
        const TAV_Connect_Credentials Credentials{1, Token, Type};
        // Version 1 of the options goes without user info and version 2 with it, so both are
        // exercised depending on the call.
        const TAV_Connect_LoginOptions Options{Info ? 2 : 1, &Credentials, Info};
        using FCapture = TCapture<TAV_Connect_LoginCallbackInfo>;
        FCapture::Last.reset();
        TAV_Connect_Login(Handle(Index), &Options, nullptr, &FCapture::Callback);
        EXPECT_FALSE(FCapture::Last.has_value()) << "never inside the call";
        EXPECT_TRUE(Pump([] { return FCapture::Last.has_value(); }, Index));
        return FCapture::Last.value_or(TAV_Connect_LoginCallbackInfo{TAV_UnexpectedError, nullptr, nullptr, nullptr});
    }

    // A product user made on an instance for an OpenID account the backend has not seen; null when that fails.
    TAV_ProductUserId CreateOpenIdUser(const std::string& OpenId, int32 Index = 0)
    {
        const TAV_Connect_LoginCallbackInfo Unknown = Login(Index, TAV_ECT_OPENID_ACCESS_TOKEN, OpenId.c_str());
        EXPECT_EQ(Unknown.ResultCode, TAV_InvalidUser);
        return CreateUser(Unknown.ContinuanceToken, Index);
    }
    // The product user CreateUser makes on an instance from a continuance token; null when that fails.
    TAV_ProductUserId CreateUser(TAV_ContinuanceToken Continuance, int32 Index = 0)
    {
        using FCreate = TCapture<TAV_Connect_CreateUserCallbackInfo>;
        const TAV_Connect_CreateUserOptions Create{1, Continuance};
        FCreate::Last.reset();
        TAV_Connect_CreateUser(Handle(Index), &Create, nullptr, &FCreate::Callback);
        EXPECT_TRUE(Pump([] { return FCreate::Last.has_value(); }, Index));
        if (!FCreate::Last || FCreate::Last->ResultCode != TAV_Success)
            return nullptr;
        return FCreate::Last->LocalUserId;
    }

    // A new backend account logged in to Auth on an instance by password, with its access token; a null account
    // when that fails.
    std::pair<TAV_VellAccountId, std::string> AuthLogin(int32 Index, const std::string& Name)
    {
        Backend().Control("POST", "/control/accounts",
                          "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"Demo\"}");
        const TAV_HAuth Auth = AuthHandle(Index);
        const TAV_Auth_Credentials Password{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        const TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Password, 0x5, 0};
        using FAuthLogin = TCapture<TAV_Auth_LoginCallbackInfo>;
        FAuthLogin::Last.reset();
        TAV_Auth_Login(Auth, &Options, nullptr, &FAuthLogin::Callback);
        EXPECT_TRUE(Pump([] { return FAuthLogin::Last.has_value(); }, Index));
        if (!FAuthLogin::Last || FAuthLogin::Last->ResultCode != TAV_Success)
            return {nullptr, ""};
        const TAV_VellAccountId Account = FAuthLogin::Last->LocalUserId;
        TAV_Auth_Token* Token = nullptr;
        const TAV_Auth_CopyUserAuthTokenOptions CopyOptions{TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
        EXPECT_EQ(TAV_Auth_CopyUserAuthToken(Auth, &CopyOptions, Account, &Token), TAV_Success);
        // The text is copied before the release below, which frees the structure and the string it
        // points to.
        const std::string AccessToken = Token ? Token->AccessToken : "";
        TAV_Auth_Token_Release(Token);
        return {Account, AccessToken};
    }
    TAV_HAuth AuthHandle(int32 Index = 0)
    {
        return reinterpret_cast<TAV_HAuth>(Platforms[Index]->GetInterface<FAuthClient>());
    }

    // The id as text, for comparing product users by value where two instances or two logins
    // report them.
    static std::string IdText(TAV_ProductUserId User)
    {
        FWideString Text;
        FAccountIdRegistry::GetProductUserIdText(User, Text);
        return Narrow(Text);
    }

    TavTest::FTestConfigStore Config{u"ConnectClientTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
};

TEST_F(ConnectClientTest, ClientTokenComesFromTheBackendWithItsFeaturesAndIsRefreshedBelowTheThreshold)
{
    // Of the four names two count: "achievements", and "STATS" in another letter case. The
    // lifetime of 100 s puts the token just above the refresh threshold of 90 s.
    Backend().Control("POST", "/control/tavauth/client",
                      R"({"features":["achievements","STATS","Stat",""],"expires_in":100})");
    MakePlatform(0);
    ASSERT_TRUE(Pump([this] { return Connect().GetClientCredential().State == EConnectTokenState::Valid; }));
    const FWideString First = Connect().GetClientCredential().AccessToken;
    EXPECT_FALSE(First.IsEmpty());
    // Caseless names; a misspelt one and an empty one enable nothing.
    EXPECT_TRUE(Connect().IsClientFeatureEnabled(EConnectClientFeature::Achievements));
    EXPECT_TRUE(Connect().IsClientFeatureEnabled(EConnectClientFeature::Stats));
    EXPECT_FALSE(Connect().IsClientFeatureEnabled(EConnectClientFeature::Leaderboards));
    EXPECT_EQ(Connect().GetClientAuthToken()->Features.Num(), 2);

    // One grant so far, made with the client's Basic credentials and not on behalf of a user.
    std::vector<FJsonVariant> Grants = RequestsOf(u"tavauth-token");
    ASSERT_EQ(Grants.size(), 1u);
    EXPECT_EQ(TavTest::WebMember(Grants[0].GetMember(u"headers"), u"Authorization"),
              Narrow(Platforms[0]->GetBasicAuthorization()));
    EXPECT_NE(TavTest::WebMember(Grants[0], u"body").find("grant_type=client_credentials"), std::string::npos);

    // Above the 90-second threshold nothing happens; below it a refresh runs while the old token stays usable.
    Connect().TickTokens(5.0f);
    EXPECT_EQ(Connect().GetClientAuthToken()->State, EConnectTokenState::Valid);
    Connect().TickTokens(6.0f);
    EXPECT_EQ(Connect().GetClientAuthToken()->State, EConnectTokenState::Pending);
    // The token object is already Pending, while the credential used for requests still reports
    // the old token as Valid. Without this difference each refresh would briefly stop the requests
    // that need the client token.
    EXPECT_EQ(Connect().GetClientCredential().State, EConnectTokenState::Valid);
    ASSERT_TRUE(Pump([this] { return Connect().GetClientAuthToken()->State == EConnectTokenState::Valid; }));
    EXPECT_NE(Connect().GetClientCredential().AccessToken, First);
    EXPECT_EQ(RequestsOf(u"tavauth-token").size(), 2u);

    // A second request while one is pending is refused with a warning naming the client id redacted.
    TakeCategoryTexts("LogTAVConnect");
    Connect().ClientAuth();
    Connect().ClientAuth();
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVConnect");
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Narrow(Lines.back().c_str()),
              "Auth Client " + Narrow(MakeRedactedIdText(Platforms[0]->GetClientId())) + " already pending");
}

TEST_F(ConnectClientTest, ClientAuthBackoffStandsStillOfflineAndStartsAfreshOnline)
{
    // Three refusals in a row, and 400 is not a code the HTTP layer retries, so each one ends an
    // attempt and leaves the next to the component's own back-off.
    Backend().Inject("tavauth-token", 3, 400,
                     R"({"errorCode":"errors.com.vaverazid.common.oauth.invalid_client","errorMessage":"x"})");
    MakePlatform(0);
    ASSERT_TRUE(Pump([this] { return Connect().GetClientAuthToken()->State == EConnectTokenState::Invalid; }));
    EXPECT_EQ(Connect().GetClientCredential().State, EConnectTokenState::Invalid);

    Platforms[0]->SetNetworkStatus(TAV_NS_Offline);
    // An attempt may still have been under way when the network state changed. The counts are
    // taken after it has come to rest.
    EXPECT_TRUE(Pump([this] { return Connect().GetClientAuthToken()->State == EConnectTokenState::Invalid; }));
    const size_t Sent = RequestsOf(u"tavauth-token").size();
    const uint32 Attempts = Connect().GetClientAuthBackoff().AttemptCount;
    // Ten steps of 100 s are 1000 s, far beyond the longest back-off delay of 60 s. If the
    // countdown ran while offline, a request would go out here.
    for (int32 Step = 0; Step < 10; ++Step)
    {
        Connect().TickTokens(100.0f);
        Platforms[0]->Tick();
    }
    EXPECT_EQ(Connect().GetClientAuthBackoff().AttemptCount, Attempts);
    EXPECT_EQ(RequestsOf(u"tavauth-token").size(), Sent);

    Platforms[0]->SetNetworkStatus(TAV_NS_Online);
    // Going online clears the attempts at once, before any tick, so the first wait is a short one
    // again.
    EXPECT_EQ(Connect().GetClientAuthBackoff().AttemptCount, 0u);
    // Retries paced by the countdown until the injected failures are spent and the grant succeeds.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Connect().GetClientCredential().State != EConnectTokenState::Valid &&
           std::chrono::steady_clock::now() < Deadline)
    {
        // Jumps just past the current countdown instead of waiting for it, then lets the request
        // finish. Stepping on while it was pending would not start another attempt.
        Connect().TickTokens(Connect().GetClientAuthBackoff().Countdown + 0.01f);
        Pump([this] { return Connect().GetClientAuthToken()->State != EConnectTokenState::Pending; });
    }
    ASSERT_EQ(Connect().GetClientCredential().State, EConnectTokenState::Valid);
    EXPECT_EQ(Connect().GetClientAuthBackoff().AttemptCount, 0u);
    // The three injected refusals and the grant that succeeded.
    EXPECT_EQ(RequestsOf(u"tavauth-token").size(), 4u);
}

TEST(RetryBackoff, EachWaitIsTheLibraryGeneratorsDraw)
{
    // The first wait, 4 s scaled by 0.5 to 1, at both ends of the generator's range whatever the game seeded.
    const struct
    {
        FLibraryRandom::FSource Source;
        float Wait;
    } Cases[] = {{[]() -> uint32 { return 0; }, 2.0f}, {[]() -> uint32 { return 0xFFFFFFFFu; }, 4.0f}};
    for (const auto& Case : Cases)
    {
        // The source is replaced for the whole process. A draw of 0 gives the factor 0.5 and a
        // wait of 2 s; the largest draw gives the factor 1 and 4 s.
        FLibraryRandom::SetSourceForTesting(Case.Source);
        // Seeding the C library's generator must make no difference, since the waits are drawn
        // from the library's own one.
        std::srand(7);
        FRetryBackoff Backoff;
        EXPECT_EQ(Backoff.Step(), 1);
        EXPECT_FLOAT_EQ(Backoff.Countdown, Case.Wait);
    }
    // Takes the test source away again; otherwise later tests in this process would draw the last
    // fixed number.
    FLibraryRandom::SetSourceForTesting(nullptr);
}

TEST(RetryBackoff, KeepsRetryingAtTheMaximumDelayPastItsLimit)
{
    FRetryBackoff Backoff;
    Backoff.bRetryForeverAtMaxDelay = true;
    // Half of the full delays 4, 8, 16, 32 and 60: the delay doubles with each attempt, and the
    // fifth would be 64 but stops at 60.
    const float Lower[] = {2.0f, 4.0f, 8.0f, 16.0f, 30.0f};
    for (int32 Attempt = 0; Attempt < 5; ++Attempt)
    {
        EXPECT_EQ(Backoff.Step(), 1) << Attempt;
        EXPECT_GE(Backoff.Countdown, Lower[Attempt] - 0.01f) << Attempt;
        // Setting the countdown to zero stands for the wait having passed. The next Step can then
        // begin a new attempt.
        Backoff.Countdown = 0.0f;
    }
    // Past the limit each wait is drawn within the longest delay too, so that clients the same outage cut off do not
    // keep coming back in the same second.
    float Least = 60.0f, Most = 0.0f;
    // Forty draws between 30 and 60 s practically never lie within 5 s of each other, so the
    // spread checked after the loop shows that the delay is still drawn and not fixed at its
    // maximum.
    for (int32 Attempt = 0; Attempt < 40; ++Attempt)
    {
        EXPECT_EQ(Backoff.Step(), 1);
        EXPECT_GE(Backoff.Countdown, 30.0f);
        EXPECT_LE(Backoff.Countdown, 60.0f);
        Least = std::min(Least, Backoff.Countdown);
        Most = std::max(Most, Backoff.Countdown);
        // Step answers 1 when it begins a new wait and 2 while one is still running, in which case
        // the countdown is left to go on.
        EXPECT_EQ(Backoff.Step(), 2);
        Backoff.Countdown = 0.0f;
    }
    EXPECT_GT(Most - Least, 5.0f);
    // Without bRetryForeverAtMaxDelay, five attempts are the end: Step answers 0 and no further
    // wait begins.
    FRetryBackoff GivesUp;
    GivesUp.AttemptCount = 5;
    EXPECT_EQ(GivesUp.Step(), 0);
}

// Records each status change in order. The tests check the number of notices as well as their
// content, so repeated ones are kept.
void OnStatus(const TAV_Connect_LoginStatusChangedCallbackInfo* Info)
{
    GStatusEvents.push_back({Info->LocalUserId, Info->PreviousStatus, Info->CurrentStatus});
}
void OnExpiration(const TAV_Connect_AuthExpirationCallbackInfo* Info)
{
    GExpirations.push_back(Info->LocalUserId);
}

TEST_F(ConnectClientTest, LoginCreateAndLinkMeetAcrossTwoInstancesAndTokensAgeByTicks)
{
    MakePlatform(0);
    MakePlatform(1);
    const TAV_Connect_AddNotifyLoginStatusChangedOptions StatusOptions{1};
    const TAV_NotificationId StatusId =
        TAV_Connect_AddNotifyLoginStatusChanged(Handle(), &StatusOptions, nullptr, &OnStatus);
    ASSERT_NE(StatusId, TAV_INVALID_NOTIFICATIONID);
    // Version 2 of these options is newer than the supported one. Registration has no result code,
    // so the invalid id is how it reports the refusal.
    const TAV_Connect_AddNotifyLoginStatusChangedOptions Newer{2};
    EXPECT_EQ(TAV_Connect_AddNotifyLoginStatusChanged(Handle(), &Newer, nullptr, &OnStatus),
              TAV_INVALID_NOTIFICATIONID);
    const TAV_Connect_AddNotifyAuthExpirationOptions ExpirationOptions{1};
    TAV_Connect_AddNotifyAuthExpiration(Handle(), &ExpirationOptions, nullptr, &OnExpiration);

    const std::string OpenId = "openid-" + std::to_string(getpid());
    const TAV_Connect_LoginCallbackInfo Unknown = Login(0, TAV_ECT_OPENID_ACCESS_TOKEN, OpenId.c_str());
    ASSERT_EQ(Unknown.ResultCode, TAV_InvalidUser);
    ASSERT_NE(Unknown.ContinuanceToken, nullptr);
    EXPECT_FALSE(FProductUserId{Unknown.LocalUserId}.IsValid());
    const std::vector<FJsonVariant> Grants = RequestsOf(u"tavauth-token");
    ASSERT_FALSE(Grants.empty());
    std::string Body;
    // The client's own grant uses the same route, so the login is picked out by its grant type.
    for (const FJsonVariant& Grant : Grants)
    {
        if (TavTest::WebMember(Grant, u"body").find("grant_type=external_auth") != std::string::npos)
            Body = TavTest::WebMember(Grant, u"body");
    }
    EXPECT_NE(Body.find("external_auth_type=openid_access_token"), std::string::npos) << Body;
    // The login sends a nonce, and the backend's continuation has to come back with the same one,
    // as the test with a different nonce below shows.
    EXPECT_NE(Body.find("nonce="), std::string::npos) << Body;
    // The handle reads as text while it is live, and not once CreateUser has used it up.
    char Text[256];
    // Length goes both ways: the size of the buffer on the way in, the length of the text on the
    // way out. It has to be set again before each call, or the next one would see a buffer as
    // small as the last text.
    int32_t Length = sizeof(Text);
    ASSERT_EQ(TAV_ContinuanceToken_ToString(Unknown.ContinuanceToken, Text, &Length), TAV_Success);
    EXPECT_GT(Length, 1);

    using FCreate = TCapture<TAV_Connect_CreateUserCallbackInfo>;
    const TAV_Connect_CreateUserOptions Create{1, Unknown.ContinuanceToken};
    TAV_Connect_CreateUser(Handle(), &Create, nullptr, &FCreate::Callback);
    ASSERT_TRUE(Pump([] { return FCreate::Last.has_value(); }));
    ASSERT_EQ(FCreate::Last->ResultCode, TAV_Success);
    Length = sizeof(Text);
    // CreateUser has spent the token, so its handle no longer reads as text.
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Unknown.ContinuanceToken, Text, &Length), TAV_InvalidParameters);
    const TAV_ProductUserId User = FCreate::Last->LocalUserId;
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Handle(), User), TAV_LS_LoggedIn);
    EXPECT_EQ(TAV_Connect_GetLoggedInUsersCount(Handle()), 1);
    EXPECT_EQ(TAV_Connect_GetLoggedInUserByIndex(Handle(), 0), User);
    // An index past the last user gives null, not an error code.
    EXPECT_EQ(TAV_Connect_GetLoggedInUserByIndex(Handle(), 1), nullptr);
    ASSERT_EQ(GStatusEvents.size(), 1u);
    EXPECT_EQ(GStatusEvents[0].User, User);
    EXPECT_EQ(GStatusEvents[0].Previous, TAV_LS_NotLoggedIn);
    EXPECT_EQ(GStatusEvents[0].Current, TAV_LS_LoggedIn);

    // The handle is used up.
    FCreate::Last.reset();
    // The spent token is not refused inside the call: the callback still comes, on a later tick,
    // with TAV_NotFound.
    TAV_Connect_CreateUser(Handle(), &Create, nullptr, &FCreate::Callback);
    ASSERT_TRUE(Pump([] { return FCreate::Last.has_value(); }));
    EXPECT_EQ(FCreate::Last->ResultCode, TAV_NotFound);

    // A second credential linked to the user, then a second instance logs in with it as the same product user.
    const std::string Discord = "discord-" + std::to_string(getpid());
    // An unknown second credential also ends in TAV_InvalidUser, but this time the continuance
    // token goes to LinkAccount, which ties the credential to the existing user and makes no new
    // one.
    const TAV_Connect_LoginCallbackInfo Other = Login(0, TAV_ECT_DISCORD_ACCESS_TOKEN, Discord.c_str());
    ASSERT_EQ(Other.ResultCode, TAV_InvalidUser);
    using FLink = TCapture<TAV_Connect_LinkAccountCallbackInfo>;
    const TAV_Connect_LinkAccountOptions Link{1, User, Other.ContinuanceToken};
    TAV_Connect_LinkAccount(Handle(), &Link, nullptr, &FLink::Callback);
    ASSERT_TRUE(Pump([] { return FLink::Last.has_value(); }));
    EXPECT_EQ(FLink::Last->ResultCode, TAV_Success);
    EXPECT_EQ(FLink::Last->LocalUserId, User);

    const TAV_Connect_LoginCallbackInfo Elsewhere = Login(1, TAV_ECT_DISCORD_ACCESS_TOKEN, Discord.c_str());
    ASSERT_EQ(Elsewhere.ResultCode, TAV_Success);
    // The two logins used different credentials on different instances, so equal id texts show
    // that the link is held by the backend.
    EXPECT_EQ(IdText(Elsewhere.LocalUserId), IdText(User));
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Handle(1), Elsewhere.LocalUserId), TAV_LS_LoggedIn);

    // A repeated login of a logged-in user tells nothing new.
    ASSERT_EQ(Login(0, TAV_ECT_OPENID_ACCESS_TOKEN, OpenId.c_str()).ResultCode, TAV_Success);
    EXPECT_EQ(GStatusEvents.size(), 1u);

    // Ageing: the expiration notice once, on the first tick under 60 s, then the logout notice at zero; the user
    // stays counted.
    const double Lifetime = Connect().FindUserAuthToken(FProductUserId{User})->Lifetime;
    // Leaves at most 59 s, just under the limit of 60. One more second then brings no second
    // notice, and the final 60 s take the token past its end.
    Connect().TickTokens(float(Lifetime - 59.0));
    ASSERT_EQ(GExpirations.size(), 1u);
    EXPECT_EQ(GExpirations[0], User);
    Connect().TickTokens(1.0f);
    EXPECT_EQ(GExpirations.size(), 1u);
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Handle(), User), TAV_LS_LoggedIn);
    Connect().TickTokens(60.0f);
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Handle(), User), TAV_LS_NotLoggedIn);
    // Expiry changes the status but keeps the record, so the count alone does not tell whether a
    // user can act. CheckConnectUserLoggedIn looks at the status and refuses.
    EXPECT_EQ(TAV_Connect_GetLoggedInUsersCount(Handle()), 1);
    EXPECT_EQ(CheckConnectUserLoggedIn(Platforms[0], FProductUserId{User}), TAV_InvalidAuth);
    ASSERT_EQ(GStatusEvents.size(), 2u);
    EXPECT_EQ(GStatusEvents[1].Previous, TAV_LS_LoggedIn);
    EXPECT_EQ(GStatusEvents[1].Current, TAV_LS_NotLoggedIn);

    // A logged-out user cannot link, and its id is in the answer.
    FLink::Last.reset();
    TAV_Connect_LinkAccount(Handle(), &Link, nullptr, &FLink::Callback);
    ASSERT_TRUE(Pump([] { return FLink::Last.has_value(); }));
    EXPECT_EQ(FLink::Last->ResultCode, TAV_InvalidAuth);
    EXPECT_EQ(FLink::Last->LocalUserId, User);
    TAV_Connect_RemoveNotifyLoginStatusChanged(Handle(), StatusId);
    // The id is already gone after the first removal. The second call shows that an unknown id is
    // tolerated.
    TAV_Connect_RemoveNotifyLoginStatusChanged(Handle(), StatusId);

    // A token still unused when the component shuts down is no longer read through its handle.
    const std::string Spare = "openid-spare-" + std::to_string(getpid());
    // This token is left unspent on purpose, to see what becomes of it when its component goes
    // away.
    const TAV_Connect_LoginCallbackInfo Unused = Login(1, TAV_ECT_OPENID_ACCESS_TOKEN, Spare.c_str());
    ASSERT_EQ(Unused.ResultCode, TAV_InvalidUser);
    Length = sizeof(Text);
    ASSERT_EQ(TAV_ContinuanceToken_ToString(Unused.ContinuanceToken, Text, &Length), TAV_Success);
    Connect(1).Shutdown();
    Length = sizeof(Text);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Unused.ContinuanceToken, Text, &Length), TAV_InvalidParameters);
}

TEST_F(ConnectClientTest, ContinuationWithAnotherNonceIsUnrecognized)
{
    MakePlatform(0);
    // The client's own grant first, so that the injected answer reaches the login.
    ASSERT_TRUE(Pump([this] { return Connect().GetClientCredential().State == EConnectTokenState::Valid; }));
    // The injected answer looks like the normal one for an unknown user, except that its nonce is
    // not the one this login sent.
    Backend().Inject("tavauth-token", 1, 400,
                     R"({"errorCode":"errors.com.vaverazid.tav.auth.user_not_found","errorMessage":"x",)"
                     R"("continuation_token":"cont","nonce":"AAAAAAAAAAAAAAAAAAAAAA"})");
    const TAV_Connect_LoginCallbackInfo Info = Login(0, TAV_ECT_STEAM_SESSION_TICKET, "ticket");
    // A continuation with a foreign nonce does not belong to this login. It is reported as an
    // unrecognized response, and no continuance token reaches the caller.
    EXPECT_EQ(Info.ResultCode, TAV_UnrecognizedResponse);
    EXPECT_EQ(Info.ContinuanceToken, nullptr);
}

TEST_F(ConnectClientTest, LoginOptionsOfEveryWrongFormGetTheirCodeAndLine)
{
    MakePlatform(0);
    // One name at the limit of 32 units and one just above it.
    const std::string Name32(32, 'n');
    const std::string Name33(33, 'n');
    // One call with its result. bInfo says whether user info is passed at all, as null info and
    // info with empty fields are different cases. Line is the full text of the message expected in
    // the log.
    struct FRow
    {
        const char* Label;
        int32 ApiVersion;
        int32 CredentialsVersion;
        int32 Type;
        const char* Token;
        bool bInfo;
        int32 InfoVersion;
        const char* DisplayName;
        const char* NsaIdToken;
        TAV_EResult Expected;
        const char* Line;
    };
    // Each row breaks one rule and keeps the rest valid, so its line can come from one check
    // alone. Type 10 is the device id, which takes its token from the local store and must not be
    // given one; types 11, 12 and 17 need a display name; 19 and -1 lie outside the table. The
    // last row is well formed and fails because no device id is stored.
    const FRow Rows[] = {
        {"options version", 3, 1, 9, "t", false, 0, nullptr, nullptr, TAV_IncompatibleVersion,
         "Incompatible TAV_Connect_Login version specified (3), expected range (1 to 2)"},
        {"credentials version", 1, 2, 9, "t", false, 0, nullptr, nullptr, TAV_IncompatibleVersion,
         "Incompatible TAV_Connect_Credentials version specified (2), expected range (1 to 1)"},
        {"type past the table", 1, 1, 19, "t", false, 0, nullptr, nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_Credentials.Type reason: invalid setting"},
        {"negative type", 1, 1, -1, "t", false, 0, nullptr, nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_Credentials.Type reason: invalid setting"},
        {"device id with a token", 1, 1, 10, "t", false, 0, nullptr, nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_Credentials.Token reason: property must be null when using the Device ID "
         "feature"},
        {"no token", 1, 1, 9, "", false, 0, nullptr, nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_Credentials.Token reason: property cannot be null"},
        {"display-name type without info", 2, 1, 11, "t", false, 0, nullptr, nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_LoginOptions.UserLoginInfo reason: must not be null"},
        {"info version", 2, 1, 11, "t", true, 3, "n", nullptr, TAV_IncompatibleVersion,
         "Incompatible TAV_Connect_UserLoginInfo version specified (3), expected range (1 to 2)"},
        {"display name missing", 2, 1, 12, "t", true, 1, "", nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must not be null"},
        {"display name of 33", 2, 1, 17, "t", true, 1, Name33.c_str(), nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must be 32 characters or less"},
        {"display name for another type", 2, 1, 9, "t", true, 1, "n", nullptr, TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must not be set for this credential type"},
        {"nsa token with type 7", 2, 1, 7, "t", true, 2, "n", "nsa", TAV_InvalidParameters,
         "Invalid parameter TAV_Connect_UserLoginInfo.NsaIdToken reason: must be null when "
         "TAV_ECT_NINTENDO_NSA_ID_TOKEN is used"},
        {"device id not stored", 2, 1, 10, nullptr, true, 1, "n", nullptr, TAV_NotFound,
         "DeviceId access credentials not found on the local device."},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        // Empties the capture, so a line found below was written for this row and not for an
        // earlier one.
        TakeCategoryTexts("LogTAVConnect");
        const TAV_Connect_UserLoginInfo Info{Row.InfoVersion, Row.DisplayName, Row.NsaIdToken};
        const TAV_Connect_Credentials Credentials{Row.CredentialsVersion, Row.Token, Row.Type};
        const TAV_Connect_LoginOptions Options{Row.ApiVersion, &Credentials, Row.bInfo ? &Info : nullptr};
        using FCapture = TCapture<TAV_Connect_LoginCallbackInfo>;
        FCapture::Last.reset();
        TAV_Connect_Login(Handle(), &Options, nullptr, &FCapture::Callback);
        // Even a call refused for its form is answered through the callback on a later tick, with
        // a null user.
        ASSERT_TRUE(Pump([] { return FCapture::Last.has_value(); }));
        EXPECT_EQ(FCapture::Last->ResultCode, Row.Expected);
        EXPECT_EQ(FCapture::Last->LocalUserId, nullptr);
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVConnect");
        bool bFound = false;
        // Looks for the line anywhere in the list, since ticking the platform may log others
        // around it.
        for (const std::u16string& Line : Lines)
            bFound = bFound || Narrow(Line.c_str()) == Row.Line;
        EXPECT_TRUE(bFound) << Row.Line;
    }

    // 32 units pass, also when they take 64 bytes of UTF-8: the limit counts UTF-16 units.
    const TAV_Connect_UserLoginInfo Fits{1, Name32.c_str(), nullptr};
    const std::string Apple = "apple-" + std::to_string(getpid());
    // TAV_InvalidUser counts as passing here: the options went through the local checks and the
    // backend answered that it does not know the account.
    EXPECT_EQ(Login(0, TAV_ECT_APPLE_ID_TOKEN, Apple.c_str(), &Fits).ResultCode, TAV_InvalidUser);
    // Each letter takes two bytes in UTF-8, so 32 of them are 64 bytes but 32 UTF-16 units. A
    // limit counted in bytes would refuse them.
    std::string Accents;
    for (int32 Index = 0; Index < 32; ++Index)
        Accents += "\xC3\xA9";
    const TAV_Connect_UserLoginInfo AccentInfo{1, Accents.c_str(), nullptr};
    EXPECT_EQ(Login(0, TAV_ECT_APPLE_ID_TOKEN, Apple.c_str(), &AccentInfo).ResultCode, TAV_InvalidUser);
    // The name must also reach the backend, so at least one of the recorded grants has to carry
    // it.
    bool bSentName = false;
    for (const FJsonVariant& Grant : RequestsOf(u"tavauth-token"))
        bSentName = bSentName || TavTest::WebMember(Grant, u"body").find("display_name=") != std::string::npos;
    EXPECT_TRUE(bSentName);
}
} // namespace

namespace
{
TEST(ConnectDeviceModel, QuotesThenBlanksThenLength)
{
    EXPECT_EQ(Narrow(NormalizeDeviceModel("\"Pixel\"")), "Pixel");
    // The quotes are taken off first, and just when they are the outermost characters. Here blanks
    // surround them, so the quotes stay and the blanks go in the second step.
    EXPECT_EQ(Narrow(NormalizeDeviceModel(" \"Pixel\" ")), "\"Pixel\"");
    EXPECT_EQ(Narrow(NormalizeDeviceModel("\"")), "");
    EXPECT_EQ(Narrow(NormalizeDeviceModel("   ")), "");
    // The cut comes last: 70 characters become 64.
    EXPECT_EQ(NormalizeDeviceModel(std::string(70, 'm').c_str()).Len(), 64);
    // Not the locale's white space: the core's table, the same on every machine.
    EXPECT_EQ(Narrow(NormalizeDeviceModel("\t Phone \r\n")), "Phone");
}

TEST_F(ConnectClientTest, DeviceIdCreatedStoredUsedTransferredAndDeleted)
{
    MakePlatform(0);
    // What an earlier run may have left.
    Connect().GetCredentialStore().Delete(DeviceIdCredentialSlot);

    using FCreate = TCapture<TAV_Connect_CreateDeviceIdCallbackInfo>;
    const TAV_Connect_CreateDeviceIdOptions Create{1, "\"Pixel\""};
    FCreate::Last.reset();
    TAV_Connect_CreateDeviceId(Handle(), &Create, nullptr, &FCreate::Callback);
    ASSERT_TRUE(Pump([] { return FCreate::Last.has_value(); }));
    ASSERT_EQ(FCreate::Last->ResultCode, TAV_Success);
    const std::vector<FJsonVariant> Made = RequestsOf(u"tavauth-deviceid");
    ASSERT_EQ(Made.size(), 1u);
    // The quotes around the model are gone, so the text was normalized before it was sent.
    EXPECT_EQ(TavTest::WebMember(Made[0], u"body"), "deviceModel=Pixel");

    // A second one is refused locally.
    FCreate::Last.reset();
    TAV_Connect_CreateDeviceId(Handle(), &Create, nullptr, &FCreate::Callback);
    ASSERT_TRUE(Pump([] { return FCreate::Last.has_value(); }));
    // The credential already in the local store is enough to refuse the call, and the request
    // count stays at 1.
    EXPECT_EQ(FCreate::Last->ResultCode, TAV_DuplicateNotAllowed);
    EXPECT_EQ(RequestsOf(u"tavauth-deviceid").size(), 1u);

    // The stored credential logs a new device user in after a creation.
    const TAV_Connect_UserLoginInfo Name{1, "Player", nullptr};
    // The token is null because the credential comes from the store; the display name is required
    // for this type. The credential exists but belongs to no product user yet, so the answer is
    // the usual TAV_InvalidUser with a continuance token.
    const TAV_Connect_LoginCallbackInfo DeviceLogin = Login(0, TAV_ECT_DEVICEID_ACCESS_TOKEN, nullptr, &Name);
    ASSERT_EQ(DeviceLogin.ResultCode, TAV_InvalidUser);
    using FCreateUser = TCapture<TAV_Connect_CreateUserCallbackInfo>;
    const TAV_Connect_CreateUserOptions CreateUser{1, DeviceLogin.ContinuanceToken};
    FCreateUser::Last.reset();
    TAV_Connect_CreateUser(Handle(), &CreateUser, nullptr, &FCreateUser::Callback);
    ASSERT_TRUE(Pump([] { return FCreateUser::Last.has_value(); }));
    ASSERT_EQ(FCreateUser::Last->ResultCode, TAV_Success);
    const TAV_ProductUserId DeviceUser = FCreateUser::Last->LocalUserId;

    const std::string Google = "google-" + std::to_string(getpid());
    const TAV_Connect_LoginCallbackInfo Real = Login(0, TAV_ECT_GOOGLE_ID_TOKEN, Google.c_str(), &Name);
    ASSERT_EQ(Real.ResultCode, TAV_InvalidUser);
    const TAV_Connect_CreateUserOptions CreateReal{1, Real.ContinuanceToken};
    FCreateUser::Last.reset();
    TAV_Connect_CreateUser(Handle(), &CreateReal, nullptr, &FCreateUser::Callback);
    ASSERT_TRUE(Pump([] { return FCreateUser::Last.has_value(); }));
    const TAV_ProductUserId Primary = FCreateUser::Last->LocalUserId;

    using FTransfer = TCapture<TAV_Connect_TransferDeviceIdAccountCallbackInfo>;
    // A valid id that is neither of the two users. The last member of the options names the user
    // to preserve, and it has to be the primary or the device user.
    TAV_ProductUserId Third = TAV_ProductUserId_FromString("third-user");
    const TAV_Connect_TransferDeviceIdAccountOptions Wrong{1, Primary, DeviceUser, Third};
    FTransfer::Last.reset();
    TAV_Connect_TransferDeviceIdAccount(Handle(), &Wrong, nullptr, &FTransfer::Callback);
    ASSERT_TRUE(Pump([] { return FTransfer::Last.has_value(); }));
    EXPECT_EQ(FTransfer::Last->ResultCode, TAV_InvalidParameters);

    const TAV_Connect_TransferDeviceIdAccountOptions Keep{1, Primary, DeviceUser, Primary};
    FTransfer::Last.reset();
    TAV_Connect_TransferDeviceIdAccount(Handle(), &Keep, nullptr, &FTransfer::Callback);
    ASSERT_TRUE(Pump([] { return FTransfer::Last.has_value(); }));
    ASSERT_EQ(FTransfer::Last->ResultCode, TAV_Success);
    EXPECT_EQ(FTransfer::Last->LocalUserId, Primary);
    // The device credential now logs in as the preserved user.
    ASSERT_EQ(IdText(Login(0, TAV_ECT_DEVICEID_ACCESS_TOKEN, nullptr, &Name).LocalUserId), IdText(Primary));

    // Unlinking the account the user logged in with (the device id) leaves the device credential unlinked again.
    using FUnlink = TCapture<TAV_Connect_UnlinkAccountCallbackInfo>;
    // Names the user and no credential: what is unlinked is the account of the last login. Without
    // the device login just before, that would have been the Google account.
    const TAV_Connect_UnlinkAccountOptions Unlink{1, Primary};
    TAV_Connect_UnlinkAccount(Handle(), &Unlink, nullptr, &FUnlink::Callback);
    ASSERT_TRUE(Pump([] { return FUnlink::Last.has_value(); }));
    EXPECT_EQ(FUnlink::Last->ResultCode, TAV_Success);
    // The credential is still in the local store, so the login reaches the backend, which no
    // longer knows a user for it. After the delete below the same login fails locally with
    // TAV_NotFound instead.
    EXPECT_EQ(Login(0, TAV_ECT_DEVICEID_ACCESS_TOKEN, nullptr, &Name).ResultCode, TAV_InvalidUser);

    using FDelete = TCapture<TAV_Connect_DeleteDeviceIdCallbackInfo>;
    const TAV_Connect_DeleteDeviceIdOptions Delete{1};
    TAV_Connect_DeleteDeviceId(Handle(), &Delete, nullptr, &FDelete::Callback);
    ASSERT_TRUE(Pump([] { return FDelete::Last.has_value(); }));
    EXPECT_EQ(FDelete::Last->ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"tavauth-deviceid-delete").size(), 1u);
    // With nothing left in the store the second delete is answered without a request, so the count
    // stays at 1.
    FDelete::Last.reset();
    TAV_Connect_DeleteDeviceId(Handle(), &Delete, nullptr, &FDelete::Callback);
    ASSERT_TRUE(Pump([] { return FDelete::Last.has_value(); }));
    EXPECT_EQ(FDelete::Last->ResultCode, TAV_NotFound);
    EXPECT_EQ(RequestsOf(u"tavauth-deviceid-delete").size(), 1u);
    EXPECT_EQ(Login(0, TAV_ECT_DEVICEID_ACCESS_TOKEN, nullptr, &Name).ResultCode, TAV_NotFound);
}
} // namespace

namespace
{
// The answer of a verification, with its texts copied. The starting values are ones a good answer
// does not have, so a field that was not filled in fails the comparison.
struct FVerified
{
    TAV_EResult ResultCode = TAV_UnexpectedError;
    TAV_ProductUserId User = nullptr;
    int32 bExternal = -1;
    int32 Type = -1;
    std::string AccountId;
    std::string ClientId;
    std::string ProductId;
    std::string DeploymentId;
};
std::optional<FVerified> GVerified;
// Copies the strings during the callback, since TCapture would keep just their pointers. A null
// text becomes "<null>", so a test can tell it from an empty one.
void OnVerified(const TAV_Connect_VerifyIdTokenCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    FVerified Made;
    Made.ResultCode = Info->ResultCode;
    Made.User = Info->ProductUserId;
    Made.bExternal = Info->bHasExternalAccountInfo;
    Made.Type = Info->ExternalAccountIdType;
    Made.AccountId = Info->ExternalAccountId ? Info->ExternalAccountId : "<null>";
    Made.ClientId = Info->ClientId ? Info->ClientId : "<null>";
    Made.ProductId = Info->ProductId ? Info->ProductId : "<null>";
    Made.DeploymentId = Info->DeploymentId ? Info->DeploymentId : "<null>";
    GVerified = Made;
}

TEST_F(ConnectClientTest, IdTokenCopiedByOnePlayerIsVerifiedByAnother)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string OpenId = "openid-id-" + std::to_string(getpid());
    const TAV_ProductUserId User = CreateOpenIdUser(OpenId);
    ASSERT_NE(User, nullptr);

    TAV_Connect_IdToken* Copied = nullptr;
    const TAV_Connect_CopyIdTokenOptions CopyOptions{1, User};
    ASSERT_EQ(TAV_Connect_CopyIdToken(Handle(), &CopyOptions, &Copied), TAV_Success);
    ASSERT_NE(Copied, nullptr);
    // Copied before the release, which frees the token's text with it.
    const std::string Jwt = Copied->JsonWebToken;
    // TAV_Connect_IdToken_Release is this function under a second name in the shared library.
    TAV_Auth_IdToken_Release(reinterpret_cast<TAV_Auth_IdToken*>(Copied));
    const TAV_Connect_CopyIdTokenOptions Nobody{1, nullptr};
    EXPECT_EQ(TAV_Connect_CopyIdToken(Handle(), &Nobody, &Copied), TAV_InvalidParameters);

    // The other player knows the product user only from the token's record.
    const auto Verify = [this](const std::string& Text, TAV_ProductUserId Id)
    {
        const TAV_Connect_IdToken Token{1, Id, Text.c_str()};
        const TAV_Connect_VerifyIdTokenOptions Options{1, &Token};
        GVerified.reset();
        TAV_Connect_VerifyIdToken(Handle(1), &Options, nullptr, &OnVerified);
        const bool bDone = Pump([] { return GVerified.has_value(); }, 1);
        EXPECT_TRUE(bDone);
        if (!bDone)
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVConnect"))
                ADD_FAILURE() << Narrow(Line.c_str());
        }
        return GVerified.value_or(FVerified{});
    };
    // Makes the id from its text, as a player would who received it from another machine.
    const TAV_ProductUserId Seen = TAV_ProductUserId_FromString(IdText(User).c_str());
    const FVerified Good = Verify(Jwt, Seen);
    ASSERT_EQ(Good.ResultCode, TAV_Success);
    EXPECT_EQ(Good.User, Seen);
    EXPECT_EQ(Good.bExternal, 1);
    // 8 is the external account type of the OpenID login that made the user, and the account id is
    // the text used as its credential.
    EXPECT_EQ(Good.Type, 8);
    EXPECT_EQ(Good.AccountId, OpenId);
    EXPECT_EQ(Good.ClientId, "client");
    EXPECT_EQ(Good.ProductId, "product-1");
    EXPECT_EQ(Good.DeploymentId, "deployment-1");
    // The first verification has to fetch the key set. The count is checked again after the second
    // one, which finds the key already known.
    EXPECT_EQ(RequestsOf(u"tavauth-jwks").size(), 1u);

    // A known kid needs no fetch; one changed signature character fails, and no claims come with the failure.
    EXPECT_EQ(Verify(Jwt, Seen).ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"tavauth-jwks").size(), 1u);
    std::string Tampered = Jwt;
    // The last character of a base64url text can hold bits that are dropped on decoding, so
    // changing it might leave the signature the same. All bits of the one before it count.
    char& Last = Tampered[Tampered.size() - 2];
    Last = Last == 'A' ? 'B' : 'A';
    const FVerified Forged = Verify(Tampered, Seen);
    EXPECT_EQ(Forged.ResultCode, TAV_Connect_InvalidToken);
    EXPECT_EQ(Forged.User, nullptr);
    EXPECT_EQ(Forged.ClientId, "<null>");

    // "exp" equal to the key set's clock passes; a second later fails.
    const FWideString Wide = TavTest::Wide(Jwt);
    const TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(*Wide, Wide.Len());
    ASSERT_TRUE(Parsed.IsSet());
    int64 Expires = 0;
    ASSERT_TRUE(Parsed.GetValue().GetPayload().GetMember(u"exp").TryGetInt64(Expires));
    const int64 Epoch = FCalendarTime::FromUnixSeconds(0).TickCount;
    // Ticks are 100 nanoseconds, so one second is 10000000. The clock is set to one second before
    // "exp"; the first tick brings it to exactly "exp", which still passes, and the second to
    // "exp" + 1, which does not.
    Connect(1).SetElapsedTime(Epoch + (Expires - 1) * 10000000);
    Connect(1).TickTokens(1.0f);
    EXPECT_EQ(Verify(Jwt, Seen).ResultCode, TAV_Success);
    Connect(1).TickTokens(1.0f);
    EXPECT_EQ(Verify(Jwt, Seen).ResultCode, TAV_Connect_InvalidToken);

    // Wrong forms: another product user, not a token, "alg" "none".
    EXPECT_EQ(Verify(Jwt, TAV_ProductUserId_FromString("someone-else")).ResultCode, TAV_Connect_InvalidToken);
    EXPECT_EQ(Verify("not-a-jwt", Seen).ResultCode, TAV_Connect_InvalidToken);
    const size_t Dot = Jwt.find('.');
    // {"alg":"NONE","kid":"x"}
    const std::string NoneHeader = "eyJhbGciOiJOT05FIiwia2lkIjoieCJ9";
    // Payload and signature stay those of the real token. Just the header is replaced, so the
    // refusal comes from the algorithm it names.
    EXPECT_EQ(Verify(NoneHeader + Jwt.substr(Dot), Seen).ResultCode, TAV_Connect_InvalidToken);
}

// Keys with a blank kid or a blank member are passed over with a warning each, and a key-set answer without a "Date"
// falls back to the local clock; the signing key among them still verifies.
TEST_F(ConnectClientTest, KeySetWithBlankMembersAndNoDateStillVerifies)
{
    MakePlatform(0);
    MakePlatform(1);
    const TAV_ProductUserId User = CreateOpenIdUser("openid-keys-" + std::to_string(getpid()));
    ASSERT_NE(User, nullptr);
    TAV_Connect_IdToken* Copied = nullptr;
    const TAV_Connect_CopyIdTokenOptions CopyOptions{1, User};
    ASSERT_EQ(TAV_Connect_CopyIdToken(Handle(), &CopyOptions, &Copied), TAV_Success);
    const std::string Jwt = Copied->JsonWebToken;
    // Read before the release, as the id is taken from the copied structure here.
    const std::string UserText = IdText(Copied->ProductUserId);
    TAV_Auth_IdToken_Release(reinterpret_cast<TAV_Auth_IdToken*>(Copied));

    // Both settings have to be in place before the verification, because instance 1 fetches the
    // key set for the first time then. The first extra key has no kid and the second no modulus.
    Backend().Control("POST", "/control/tavauth/jwks",
                      R"({"extra":[{"kty":"RSA","kid":"","n":"AQAB","e":"AQAB"},)"
                      R"({"kty":"RSA","kid":"blank-modulus","n":"","e":"AQAB"}]})");
    Backend().Control("POST", "/control/date", R"({"absent":true})");
    TakeCategoryTexts("LogTAVConnect");
    const TAV_Connect_IdToken Token{1, TAV_ProductUserId_FromString(UserText.c_str()), Jwt.c_str()};
    const TAV_Connect_VerifyIdTokenOptions Options{1, &Token};
    GVerified.reset();
    TAV_Connect_VerifyIdToken(Handle(1), &Options, nullptr, &OnVerified);
    ASSERT_TRUE(Pump([] { return GVerified.has_value(); }, 1));
    EXPECT_EQ(GVerified->ResultCode, TAV_Success);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVConnect");
    // Compares whole lines, including the kid that the warning names.
    const auto Logged = [&Lines](const std::u16string& Text)
    { return std::find(Lines.begin(), Lines.end(), Text) != Lines.end(); };
    EXPECT_TRUE(Logged(u"FConnectFetchJwkTask received a jwk with an empty kid"));
    EXPECT_TRUE(Logged(u"FConnectFetchJwkTask received a jwk with invalid data for kid: blank-modulus"));
    EXPECT_TRUE(Logged(u"JWKS endpoint did not return server date, using local system time"));
}

// A logged-in account's own access token logs its product user in: made on first sight, then found again, with the
// account linked to the product user for the other services.
TEST_F(ConnectClientTest, AccountTokenLogsItsProductUserInAndLinksTheAccount)
{
    MakePlatform(0);
    // The same instance first logs the account in to Auth. Its access token is then the credential
    // for Connect.
    const auto [Account, AccessToken] = AuthLogin(0, "connect-account-" + std::to_string(getpid()) + "@example.com");
    ASSERT_NE(Account, nullptr);

    const TAV_Connect_LoginCallbackInfo Unknown = Login(0, TAV_ECT_VAVERAZID, AccessToken.c_str());
    ASSERT_EQ(Unknown.ResultCode, TAV_InvalidUser);
    ASSERT_NE(Unknown.ContinuanceToken, nullptr);
    const FProductUserId User{CreateUser(Unknown.ContinuanceToken)};
    ASSERT_TRUE(User.IsValid());
    // The account is known as linked right after the creation, without a separate link or query.
    EXPECT_EQ(Connect().GetLinkedAccount(User), FVellAccountId{Account});
    EXPECT_TRUE(Connect().GetLoginState(User).IsSet());

    const TAV_Connect_LoginCallbackInfo Again = Login(0, TAV_ECT_VAVERAZID, AccessToken.c_str());
    ASSERT_EQ(Again.ResultCode, TAV_Success);
    // The second login finds the product user the first one made and returns the same handle.
    EXPECT_EQ(Again.LocalUserId, User.Handle);
    EXPECT_EQ(Connect().GetLinkedAccount(User), FVellAccountId{Account});
}
} // namespace

namespace
{
using FMappingsCapture = TCapture<TAV_Connect_QueryExternalAccountMappingsCallbackInfo>;

std::string UpperCase(std::string Text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can have.
    for (char& C : Text)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}
} // namespace

TEST_F(ConnectClientTest, ExternalAccountMappingsFoundBySearchAreReadCaselessByEveryInstanceUser)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string Alpha = "map-alpha-" + std::to_string(getpid());
    const TAV_ProductUserId AlphaUser = CreateOpenIdUser(Alpha);
    ASSERT_NE(AlphaUser, nullptr);
    // Instance 1's player logs in and asks about instance 0's player by the external account.
    const TAV_ProductUserId BetaUser = CreateOpenIdUser("map-beta-" + Alpha, 1);
    ASSERT_NE(BetaUser, nullptr);

    const std::string Nobody = "nobody-" + Alpha;
    // One account that exists and one that does not, so that a query shows how it treats a partly
    // successful search.
    const char* Ids[] = {Alpha.c_str(), Nobody.c_str()};
    const auto Query = [this, &Ids](TAV_ProductUserId User, int32_t Type, uint32_t Count)
    {
        const TAV_Connect_QueryExternalAccountMappingsOptions Options{1, User, Type, Ids, Count};
        FMappingsCapture::Last.reset();
        // The address of a local variable serves as client data. It stays valid because the lambda
        // waits for the callback before it returns.
        int Marker = 0;
        TAV_Connect_QueryExternalAccountMappings(Handle(1), &Options, &Marker, &FMappingsCapture::Callback);
        EXPECT_FALSE(FMappingsCapture::Last.has_value()) << "never inside the call";
        EXPECT_TRUE(Pump([] { return FMappingsCapture::Last.has_value(); }, 1));
        const auto Info = FMappingsCapture::Last.value_or(TAV_Connect_QueryExternalAccountMappingsCallbackInfo{});
        EXPECT_EQ(Info.ClientData, &Marker);
        return Info;
    };
    // Reads the cache and sends nothing. Since it returns a handle and no code, a refused call and
    // an unknown account both give null.
    const auto Mapping = [this](TAV_ProductUserId User, int32_t Type, const std::string& Id)
    {
        const TAV_Connect_GetExternalAccountMappingOptions Options{1, User, Type, Id.c_str()};
        return TAV_Connect_GetExternalAccountMapping(Handle(1), &Options);
    };

    EXPECT_EQ(Mapping(BetaUser, 8, Alpha), nullptr) << "nothing before a query";
    const auto Found = Query(BetaUser, 8, 2);
    // The query succeeds although one of the two accounts was not found; that one simply has no
    // mapping afterwards.
    EXPECT_EQ(Found.ResultCode, TAV_Success);
    EXPECT_EQ(Found.LocalUserId, BetaUser);
    // The account was searched in lower case and is read in upper case.
    EXPECT_EQ(IdText(Mapping(BetaUser, 8, UpperCase(Alpha))), IdText(AlphaUser)) << "ASCII case ignored";
    EXPECT_EQ(Mapping(nullptr, 8, Alpha), nullptr) << "a null local user is refused";
    EXPECT_EQ(Mapping(BetaUser, 8, Nobody), nullptr);
    EXPECT_EQ(Mapping(BetaUser, 1, Alpha), nullptr) << "another account type";
    EXPECT_EQ(Mapping(BetaUser, 14, Alpha), nullptr);
    const TAV_Connect_GetExternalAccountMappingOptions Newer{2, BetaUser, 8, Alpha.c_str()};
    EXPECT_EQ(TAV_Connect_GetExternalAccountMapping(Handle(1), &Newer), nullptr);
    const std::vector<FJsonVariant> Searches = RequestsOf(u"tavauth-search-accounts");
    // The failed reads above have not started searches of their own: one query, one request.
    ASSERT_EQ(Searches.size(), 1u);
    EXPECT_NE(TavTest::WebMember(Searches[0], u"body").find("\"openid\""), std::string::npos);

    // Answers for another provider, or for one without an account type, fail whole and cache nothing; an empty
    // product user id text maps nothing.
    for (const char* Provider : {"steam", "deviceid"})
    {
        // The control route makes the next answers name another provider than the one asked for.
        // The query must not file "x1" under the OpenID account.
        Backend().Control("POST", "/control/tavauth/search-accounts",
                          std::string(R"({"provider":")") + Provider + R"(","ids":{")" + Nobody + R"(":"x1"}})");
        EXPECT_EQ(Query(BetaUser, 8, 2).ResultCode, TAV_UnexpectedError) << Provider;
        EXPECT_EQ(Mapping(BetaUser, 8, Nobody), nullptr) << Provider;
    }
    Backend().Control("POST", "/control/tavauth/search-accounts", R"({"ids":{")" + Nobody + R"(":""}})");
    // An empty product user id is not a failure of the query, unlike a wrong provider, but it must
    // not become a mapping.
    EXPECT_EQ(Query(BetaUser, 8, 2).ResultCode, TAV_Success);
    EXPECT_EQ(Mapping(BetaUser, 8, Nobody), nullptr);
}

TEST_F(ConnectClientTest, ExternalAccountMappingsQueryOfEveryWrongFormGetsItsCode)
{
    MakePlatform(0);
    const TAV_ProductUserId User = CreateOpenIdUser("map-bad-" + std::to_string(getpid()));
    ASSERT_NE(User, nullptr);
    // 256 bytes is the longest id allowed, and 257 the first that is refused.
    const std::string Longest(256, 'a');
    const std::string TooLong(257, 'a');
    // 129 pointers to one text, one more than a call may name. Cases pass a smaller count to use
    // part of the list.
    std::vector<const char*> Many(129, Longest.c_str());
    const char* WithNull[] = {"one", nullptr};
    const char* WithEmpty[] = {"one", ""};
    const char* WithTooLong[] = {"one", TooLong.c_str()};
    struct FCase
    {
        const char* Name;
        TAV_Connect_QueryExternalAccountMappingsOptions Options;
        TAV_EResult Expected;
        // Whether the callback reports a null user instead of the caller's. The checks of version,
        // list, count, type and user answer before the local user is taken over; the checks of the
        // single ids come later and report it.
        bool bInvalidUserReported;
    };
    // The case of 129 ids has no local user either. TAV_LimitExceeded shows that the count is
    // checked first. The last case is the largest valid call, with the same id 128 times.
    const FCase Cases[] = {
        {"version 2", {2, User, 8, Many.data(), 1}, TAV_IncompatibleVersion, true},
        {"no ids", {1, User, 8, Many.data(), 0}, TAV_InvalidParameters, true},
        {"null list", {1, User, 8, nullptr, 1}, TAV_InvalidParameters, true},
        {"129 ids before the user check", {1, nullptr, 8, Many.data(), 129}, TAV_LimitExceeded, true},
        {"type 14", {1, User, 14, Many.data(), 1}, TAV_InvalidParameters, true},
        {"type -1", {1, User, -1, Many.data(), 1}, TAV_InvalidParameters, true},
        {"no local user", {1, nullptr, 8, Many.data(), 1}, TAV_InvalidUser, true},
        {"a null id", {1, User, 8, WithNull, 2}, TAV_InvalidParameters, false},
        {"an empty id", {1, User, 8, WithEmpty, 2}, TAV_InvalidParameters, false},
        {"257 bytes", {1, User, 8, WithTooLong, 2}, TAV_InvalidParameters, false},
        {"128 ids of 256 bytes", {1, User, 8, Many.data(), 128}, TAV_Success, false},
    };
    for (const FCase& Case : Cases)
    {
        FMappingsCapture::Last.reset();
        TAV_Connect_QueryExternalAccountMappings(Handle(), &Case.Options, nullptr, &FMappingsCapture::Callback);
        EXPECT_FALSE(FMappingsCapture::Last.has_value()) << Case.Name;
        ASSERT_TRUE(Pump([] { return FMappingsCapture::Last.has_value(); })) << Case.Name;
        EXPECT_EQ(FMappingsCapture::Last->ResultCode, Case.Expected) << Case.Name;
        EXPECT_EQ(FMappingsCapture::Last->LocalUserId, Case.bInvalidUserReported ? nullptr : User) << Case.Name;
    }
    TakeCategoryTexts("LogTAVConnect");
    // The log line is written inside the call, so it can be read without waiting for the callback.
    const TAV_Connect_QueryExternalAccountMappingsOptions Newer{3, User, 8, Many.data(), 1};
    TAV_Connect_QueryExternalAccountMappings(Handle(), &Newer, nullptr, &FMappingsCapture::Callback);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVConnect");
    EXPECT_NE(
        std::find(Lines.begin(), Lines.end(),
                  u"Incompatible TAV_Connect_QueryExternalAccountMappings version specified (3), expected range (1 "
                  u"to 1)"),
        Lines.end());
    // Refused calls send nothing, so the largest valid case accounts for the one request.
    EXPECT_EQ(RequestsOf(u"tavauth-search-accounts").size(), 1u) << "only the good call searched";
}

namespace
{
using FUserMappingsCapture = TCapture<TAV_Connect_QueryProductUserIdMappingsCallbackInfo>;
int GUserMappingCalls = 0;
void OnUserMappings(const TAV_Connect_QueryProductUserIdMappingsCallbackInfo* Info)
{
    // Counts each call of the callback, which the single slot of TCapture cannot show: a second
    // completion would just overwrite the first.
    ++GUserMappingCalls;
    FUserMappingsCapture::Callback(Info);
}

// Counts the places where Part occurs without overlap, continuing behind each match. Used to count
// the ids in a request body by their common prefix; Part must not be empty.
size_t CountOf(const std::string& Text, const std::string& Part)
{
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size()))
        ++Count;
    return Count;
}
} // namespace

TEST_F(ConnectClientTest, ProductUserMappingsGiveAnotherInstancesPlayersExternalAccountsAndStayFresh)
{
    // Freshness is UTC: a zone west of it must not make a fetch look hours old.
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    MakePlatform(0);
    MakePlatform(1);
    const std::string Alpha = "pum-alpha-" + std::to_string(getpid());
    const TAV_ProductUserId AlphaUser = CreateOpenIdUser(Alpha);
    ASSERT_NE(AlphaUser, nullptr);
    // Set before the first search, because the name is cached with the account and decides below
    // whether the player counts as fresh.
    Backend().Control("POST", "/control/tavauth/display-name",
                      R"({"provider":"openid","id":")" + Alpha + R"(","name":"Alpha Player"})");
    const TAV_ProductUserId BetaUser = CreateOpenIdUser("pum-beta-" + Alpha, 1);
    ASSERT_NE(BetaUser, nullptr);

    // Uses version 2 of the options, while the batch test passes version 1; both are accepted.
    const auto Query = [this, BetaUser](const TAV_ProductUserId* Ids, uint32_t Count)
    {
        const TAV_Connect_QueryProductUserIdMappingsOptions Options{2, BetaUser, 0, Ids, Count};
        FUserMappingsCapture::Last.reset();
        GUserMappingCalls = 0;
        TAV_Connect_QueryProductUserIdMappings(Handle(1), &Options, nullptr, &OnUserMappings);
        EXPECT_FALSE(FUserMappingsCapture::Last.has_value()) << "never inside the call";
        EXPECT_TRUE(Pump([] { return FUserMappingsCapture::Last.has_value(); }, 1));
        return FUserMappingsCapture::Last.value_or(TAV_Connect_QueryProductUserIdMappingsCallbackInfo{});
    };
    const auto Mapping = [this, BetaUser](int32_t Type, TAV_ProductUserId Target, int32_t& Length, char* Buffer)
    {
        const TAV_Connect_GetProductUserIdMappingOptions Options{1, BetaUser, Type, Target};
        return TAV_Connect_GetProductUserIdMapping(Handle(1), &Options, Buffer, &Length);
    };
    char Buffer[300];
    int32_t Length = sizeof(Buffer);
    // Reading does not search. Before a query the account is simply not found.
    EXPECT_EQ(Mapping(8, AlphaUser, Length, Buffer), TAV_NotFound) << "nothing before a query";
    const std::string Upper = UpperCase(Alpha);

    const TAV_Connect_QueryProductUserIdMappingsCallbackInfo Found = Query(&AlphaUser, 1);
    EXPECT_EQ(Found.ResultCode, TAV_Success);
    EXPECT_EQ(Found.LocalUserId, BetaUser);
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 1u);
    // The buffer size includes the closing NUL, so the length of the text plus one is the smallest
    // that works. With one less the call fails and writes the size it needs into Length.
    Length = static_cast<int32_t>(Alpha.size()) + 1;
    ASSERT_EQ(Mapping(8, AlphaUser, Length, Buffer), TAV_Success) << "exactly the length and the NUL";
    EXPECT_EQ(std::string(Buffer), Alpha);
    Length = static_cast<int32_t>(Alpha.size());
    EXPECT_EQ(Mapping(8, AlphaUser, Length, Buffer), TAV_LimitExceeded);
    EXPECT_EQ(Length, static_cast<int32_t>(Alpha.size()) + 1);
    EXPECT_EQ(Mapping(1, AlphaUser, Length, Buffer), TAV_NotFound) << "no steam account";
    EXPECT_EQ(Mapping(14, AlphaUser, Length, Buffer), TAV_InvalidParameters);
    int NotAnId = 0;
    // The address of a local int is not a handle of the registry. It has to be recognized as
    // foreign and refused.
    EXPECT_EQ(Mapping(8, reinterpret_cast<TAV_ProductUserId>(&NotAnId), Length, Buffer), TAV_InvalidParameters);
    // The search filled the other direction too.
    const TAV_Connect_GetExternalAccountMappingOptions Back{1, BetaUser, 8, Alpha.c_str()};
    EXPECT_EQ(TAV_Connect_GetExternalAccountMapping(Handle(1), &Back), AlphaUser);

    // The copies of the cache, each freed by its release.
    const TAV_Connect_GetProductUserExternalAccountCountOptions CountOptions{1, AlphaUser};
    EXPECT_EQ(TAV_Connect_GetProductUserExternalAccountCount(Handle(1), &CountOptions), 1u);
    TAV_Connect_ExternalAccountInfo* Copy = nullptr;
    const TAV_Connect_CopyProductUserExternalAccountByIndexOptions First{1, AlphaUser, 0};
    ASSERT_EQ(TAV_Connect_CopyProductUserExternalAccountByIndex(Handle(1), &First, &Copy), TAV_Success);
    EXPECT_EQ(Copy->ProductUserId, AlphaUser);
    EXPECT_EQ(std::string(Copy->AccountId), Alpha);
    EXPECT_EQ(std::string(Copy->DisplayName), "Alpha Player");
    EXPECT_EQ(Copy->AccountIdType, 8);
    EXPECT_GT(Copy->LastLogin, 1700000000);
    TAV_Connect_ExternalAccountInfo_Release(Copy);
    // Releasing null must do nothing, as the helpers in other tests release without checking
    // whether they got a copy.
    TAV_Connect_ExternalAccountInfo_Release(nullptr);
    // One copy function with its arguments bound, so that the four functions can share one set of
    // checks.
    struct FCopyCase
    {
        const char* Name;
        std::function<TAV_EResult(TAV_Connect_ExternalAccountInfo**)> Call;
        TAV_EResult Expected;
    };
    const TAV_HConnect H = Handle(1);
    const TAV_ProductUserId NotRegistered = reinterpret_cast<TAV_ProductUserId>(&NotAnId);
    // The index 0xFFFFFFFF is -1 when read as signed and must be past the end, not in front of the
    // list. The same external account is then reached by index, by type, by id in another letter
    // case and as the most recent one.
    const FCopyCase CopyCases[] = {
        {"index 1",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByIndexOptions O{1, AlphaUser, 1};
             return TAV_Connect_CopyProductUserExternalAccountByIndex(H, &O, Out);
         },
         TAV_NotFound},
        {"index -1",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByIndexOptions O{1, AlphaUser, 0xFFFFFFFFu};
             return TAV_Connect_CopyProductUserExternalAccountByIndex(H, &O, Out);
         },
         TAV_NotFound},
        {"index version 2",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByIndexOptions O{2, AlphaUser, 0};
             return TAV_Connect_CopyProductUserExternalAccountByIndex(H, &O, Out);
         },
         TAV_IncompatibleVersion},
        {"type 8",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions O{1, AlphaUser, 8};
             return TAV_Connect_CopyProductUserExternalAccountByAccountType(H, &O, Out);
         },
         TAV_Success},
        {"type 1",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions O{1, AlphaUser, 1};
             return TAV_Connect_CopyProductUserExternalAccountByAccountType(H, &O, Out);
         },
         TAV_NotFound},
        {"type 14",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions O{1, AlphaUser, 14};
             return TAV_Connect_CopyProductUserExternalAccountByAccountType(H, &O, Out);
         },
         TAV_InvalidParameters},
        {"id upper case",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions O{1, AlphaUser, Upper.c_str()};
             return TAV_Connect_CopyProductUserExternalAccountByAccountId(H, &O, Out);
         },
         TAV_Success},
        {"id empty",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions O{1, AlphaUser, ""};
             return TAV_Connect_CopyProductUserExternalAccountByAccountId(H, &O, Out);
         },
         TAV_InvalidParameters},
        {"most recent",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserInfoOptions O{1, AlphaUser};
             return TAV_Connect_CopyProductUserInfo(H, &O, Out);
         },
         TAV_Success},
        {"unregistered target",
         [&](auto Out)
         {
             const TAV_Connect_CopyProductUserInfoOptions O{1, NotRegistered};
             return TAV_Connect_CopyProductUserInfo(H, &O, Out);
         },
         TAV_InvalidParameters},
    };
    for (const FCopyCase& Case : CopyCases)
    {
        // Starts with a pointer that is not null, so that a failing call has to clear it. A
        // version mismatch is left out of that check below.
        Copy = reinterpret_cast<TAV_Connect_ExternalAccountInfo*>(&NotAnId);
        EXPECT_EQ(Case.Call(&Copy), Case.Expected) << Case.Name;
        if (Case.Expected == TAV_Success)
            EXPECT_EQ(std::string(Copy->AccountId), Alpha) << Case.Name;
        else if (Case.Expected != TAV_IncompatibleVersion)
            EXPECT_EQ(Copy, nullptr) << Case.Name;
        if (Case.Expected == TAV_Success)
            TAV_Connect_ExternalAccountInfo_Release(Copy);
    }

    // A named player fetched moments ago is not asked for again; the call still completes, once, later.
    EXPECT_EQ(Query(&AlphaUser, 1).ResultCode, TAV_Success);
    // Answered from the cache, but still through one callback on a later tick; Query has checked
    // that it did not come inside the call.
    EXPECT_EQ(GUserMappingCalls, 1);
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 1u);
    // A player without a display name is asked for again.
    EXPECT_EQ(Query(&BetaUser, 1).ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 2u);
    // The zone belongs to the process, and tzset makes the C library notice the change, so both
    // steps are repeated on the way out for the tests that follow.
    unsetenv("TZ");
    tzset();
}

TEST_F(ConnectClientTest, ProductUserMappingsGoOutInBatchesAndReportTheFirstRealFailure)
{
    MakePlatform(0);
    const TAV_ProductUserId User = CreateOpenIdUser("pum-batch-" + std::to_string(getpid()));
    ASSERT_NE(User, nullptr);
    std::vector<TAV_ProductUserId> Ids;
    for (int Index = 0; Index < 300; ++Index)
    {
        char Text[33];
        // "feed", 8 hex digits and 20 decimal digits make 32 characters, and the NUL makes 33. The
        // process id keeps runs apart, and the prefix lets CountOf find these ids in a request
        // body.
        std::snprintf(Text, sizeof(Text), "feed%08x%020d", static_cast<unsigned>(getpid()), Index);
        Ids.push_back(FAccountIdRegistry::FindOrInsertProductUserId(Wide(Text)));
    }
    const auto Query = [this, User, &Ids]()
    {
        const TAV_Connect_QueryProductUserIdMappingsOptions Options{1, User, 0, Ids.data(),
                                                                    static_cast<uint32_t>(Ids.size())};
        FUserMappingsCapture::Last.reset();
        GUserMappingCalls = 0;
        TAV_Connect_QueryProductUserIdMappings(Handle(), &Options, nullptr, &OnUserMappings);
        EXPECT_TRUE(Pump([] { return FUserMappingsCapture::Last.has_value(); }));
        // A few ticks more after the answer, so that a second completion would be counted.
        for (int Tick = 0; Tick < 5; ++Tick)
            Platforms[0]->Tick();
        EXPECT_EQ(GUserMappingCalls, 1) << "one completion";
        return FUserMappingsCapture::Last.value_or(TAV_Connect_QueryProductUserIdMappingsCallbackInfo{});
    };
    EXPECT_EQ(Query().ResultCode, TAV_Success);
    // 300 ids go out as 128, 128 and 44. The sizes are sorted because the order in which the
    // requests arrive is not fixed.
    std::vector<size_t> Sizes;
    for (const FJsonVariant& Request : RequestsOf(u"tavauth-search-users"))
        Sizes.push_back(CountOf(TavTest::WebMember(Request, u"body"), "\"feed"));
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<size_t>{44, 128, 128}));

    // Groups of two batches, one running at a time: the first fails, the second of its group is canceled, and the
    // call reports the failure, not the cancel.
    FConnectClientConfig Narrow = Connect().GetConfig();
    // Three batches form a group of two and a group of one. With one task in flight the second
    // batch has not started when the first one fails.
    Narrow.MaxParalellSubTasks = 2;
    Narrow.MaxParallelTasksInFlight = 1;
    Connect().SetConfigForTesting(Narrow);
    const size_t Before = RequestsOf(u"tavauth-search-users").size();
    // 403 is not retried, so the first batch fails for good. The second is canceled unsent and the
    // third still goes out, which gives the two requests checked below.
    Backend().Inject("tavauth-search-users", 1, 403, R"({"errorCode":"errors.com.vaverazid.common.forbidden"})");
    const TAV_EResult Failed = Query().ResultCode;
    // The canceled batch finishes with a code of its own, and reporting that would hide the cause.
    EXPECT_NE(Failed, TAV_Success);
    EXPECT_NE(Failed, TAV_Canceled);
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size() - Before, 2u)
        << "the failed batch and the third, in its own group";
}

TEST_F(ConnectClientTest, ResolvesMadeBeforeATickShareOneSearch)
{
    // A host hearing from many peers at once: every miss asked before the next tick goes out in one search, a
    // target asked twice once, and each caller hears the answer for its own target.
    MakePlatform(0);
    const std::string Tag = "pum-join-" + std::to_string(getpid());
    const TAV_ProductUserId User = CreateOpenIdUser(Tag);
    const TAV_ProductUserId First = CreateOpenIdUser("first-" + Tag);
    const TAV_ProductUserId Second = CreateOpenIdUser("second-" + Tag);
    ASSERT_TRUE(User && First && Second);
    // Creating the players may have used the route too, so the search is counted from here.
    const size_t Before = RequestsOf(u"tavauth-search-users").size();
    // Starts with a text that no answer gives, so the wait below can see which callers have been
    // answered.
    std::vector<std::pair<TAV_EResult, std::string>> Answers(3, {TAV_UnexpectedError, "unanswered"});
    const TAV_ProductUserId Targets[] = {First, Second, First};
    for (size_t Index = 0; Index < 3; ++Index)
        Connect().ResolveProductUserIdMappingPrivate(FProductUserId{User}, 8, FProductUserId{Targets[Index]},
                                                     [&Answers, Index](TAV_EResult Code, FWideString Id) {
                                                         Answers[Index] = {Code, Narrow(Id)};
                                                     });
    ASSERT_TRUE(Pump(
        [&Answers]
        {
            return Answers[0].second != "unanswered" && Answers[1].second != "unanswered" &&
                   Answers[2].second != "unanswered";
        }));
    const std::vector<FJsonVariant> Searches = RequestsOf(u"tavauth-search-users");
    ASSERT_EQ(Searches.size() - Before, 1u) << "one search for all three";
    const std::string Body = TavTest::WebMember(Searches.back(), u"body");
    FWideString FirstText, SecondText;
    FAccountIdRegistry::GetProductUserIdText(First, FirstText);
    FAccountIdRegistry::GetProductUserIdText(Second, SecondText);
    for (const FWideString* Id : {&FirstText, &SecondText})
    {
        // The second find starts behind the first hit, so it fails if the id asked twice was also
        // sent twice.
        const size_t At = Body.find(Narrow(*Id));
        ASSERT_NE(At, std::string::npos) << Body;
        EXPECT_EQ(Body.find(Narrow(*Id), At + 1), std::string::npos) << "each id once: " << Body;
    }
    EXPECT_EQ(Answers[0], (std::pair<TAV_EResult, std::string>{TAV_Success, "first-" + Tag}));
    EXPECT_EQ(Answers[1], (std::pair<TAV_EResult, std::string>{TAV_Success, "second-" + Tag}));
    EXPECT_EQ(Answers[2], Answers[0]);
}

TEST_F(ConnectClientTest, ProductUserAccountsResolveThroughTheCacheAndKeepTheirFirstCachedOrder)
{
    MakePlatform(0);
    const std::string Gamma = "pum-gamma-" + std::to_string(getpid());
    const TAV_ProductUserId User = CreateOpenIdUser(Gamma);
    const TAV_ProductUserId Target = CreateOpenIdUser("pum-delta-" + Gamma);
    ASSERT_NE(User, nullptr);
    ASSERT_NE(Target, nullptr);
    std::optional<std::pair<TAV_EResult, std::string>> Resolved;
    // The callback writes to Resolved, which is emptied first. The caller can then see whether the
    // answer came inside the call or needs ticks.
    const auto Resolve = [this, User, Target, &Resolved](int32 Type)
    {
        Resolved.reset();
        Connect().ResolveProductUserIdMappingPrivate(FProductUserId{User}, Type, FProductUserId{Target},
                                                     [&Resolved](TAV_EResult Code, FWideString Id)
                                                     { Resolved.emplace(Code, Narrow(Id)); });
    };
    Resolve(8);
    EXPECT_FALSE(Resolved.has_value()) << "a miss waits for the query";
    ASSERT_TRUE(Pump([&Resolved] { return Resolved.has_value(); }));
    EXPECT_EQ(Resolved->first, TAV_Success);
    EXPECT_EQ(Resolved->second, "pum-delta-" + Gamma);
    Resolve(8);
    ASSERT_TRUE(Resolved.has_value()) << "a hit answers inside the call";
    EXPECT_EQ(Resolved->second, "pum-delta-" + Gamma);
    // The player is cached, but without an account of this type. That is a miss and not an answer,
    // so a second search goes out before TAV_NotFound is reported.
    Resolve(1);
    ASSERT_TRUE(Pump([&Resolved] { return Resolved.has_value(); }));
    EXPECT_EQ(Resolved->first, TAV_NotFound) << "the search found no steam account";
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 2u);

    // Steam cached before the platform's own account at the same time: index order and the tie keep steam first; a
    // later login of the second moves only the latest.
    const TAV_ProductUserId Seeded = FAccountIdRegistry::FindOrInsertProductUserId(u"5eed0000000000000000000000000001");
    const FProductUserId Id{Seeded};
    TArray<FConnectClient::FExternalAccountInfo> Records;
    // The fields are the account id, the product user, the display name, the last login and the
    // account type. Both records have the login time 100.
    Records.Add(FConnectClient::FExternalAccountInfo{u"steam-1", Id, u"S", 100, 1});
    Records.Add(FConnectClient::FExternalAccountInfo{u"own-1", Id, u"O", 100, 0});
    Connect().CacheExternalAccountInfo(std::move(Records));
    // Goes through the exported copy function and keeps the text before releasing the copy. On
    // failure the text is empty and the release gets null.
    const auto AtIndex = [this, Seeded](uint32_t Index, std::string& OutId)
    {
        TAV_Connect_ExternalAccountInfo* Copy = nullptr;
        const TAV_Connect_CopyProductUserExternalAccountByIndexOptions Options{1, Seeded, Index};
        const TAV_EResult Code = TAV_Connect_CopyProductUserExternalAccountByIndex(Handle(), &Options, &Copy);
        OutId = Copy ? Copy->AccountId : "";
        TAV_Connect_ExternalAccountInfo_Release(Copy);
        return Code;
    };
    const auto Latest = [this, Seeded]
    {
        TAV_Connect_ExternalAccountInfo* Copy = nullptr;
        const TAV_Connect_CopyProductUserInfoOptions Options{1, Seeded};
        EXPECT_EQ(TAV_Connect_CopyProductUserInfo(Handle(), &Options, &Copy), TAV_Success);
        const std::string Text = Copy ? Copy->AccountId : "";
        TAV_Connect_ExternalAccountInfo_Release(Copy);
        return Text;
    };
    std::string Text;
    EXPECT_EQ(AtIndex(0, Text), TAV_Success);
    EXPECT_EQ(Text, "steam-1");
    EXPECT_EQ(AtIndex(1, Text), TAV_Success);
    EXPECT_EQ(Text, "own-1");
    EXPECT_EQ(AtIndex(2, Text), TAV_NotFound);
    EXPECT_EQ(AtIndex(0xFFFFFFFFu, Text), TAV_NotFound);
    // Equal login times: the record cached first wins, which makes the answer stable.
    EXPECT_EQ(Latest(), "steam-1");
    TArray<FConnectClient::FExternalAccountInfo> Later;
    // The same account with a later login, 200 instead of 100. It replaces the old record in its
    // place, so the most recent account changes while the index order does not.
    Later.Add(FConnectClient::FExternalAccountInfo{u"own-1", Id, u"O", 200, 0});
    Connect().CacheExternalAccountInfo(std::move(Later));
    EXPECT_EQ(Latest(), "own-1");
    EXPECT_EQ(AtIndex(0, Text), TAV_Success);
    EXPECT_EQ(Text, "steam-1") << "a replaced record keeps its place";

    // 13 is the last type with a name. 14 and -1 lie just outside the table on either side and
    // give a fallback text.
    EXPECT_EQ(Narrow(ExternalAccountTypeToString(13)), "amazon");
    EXPECT_EQ(Narrow(ExternalAccountTypeToString(14)), "UNKNOWN");
    EXPECT_EQ(Narrow(ExternalAccountTypeToString(-1)), "UNKNOWN");
}

namespace
{
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Line)
{
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}
} // namespace

TEST_F(ConnectClientTest, SingleExternalIdLookupsShareOneSearchPerLocalUserWithOneSearchOfATypeInFlight)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string Alpha = "queue-alpha-" + std::to_string(getpid());
    const TAV_ProductUserId AlphaUser = CreateOpenIdUser(Alpha);
    // Two players of instance 1 look instance 0's player up by the external account.
    const TAV_ProductUserId Beta = CreateOpenIdUser("queue-beta-" + Alpha, 1);
    const TAV_ProductUserId Gamma = CreateOpenIdUser("queue-gamma-" + Alpha, 1);
    ASSERT_NE(AlphaUser, nullptr);
    ASSERT_NE(Beta, nullptr);
    ASSERT_NE(Gamma, nullptr);
    // Slow searches: two of one type at once would overlap.
    Backend().Control("POST", "/control/tavauth/search-accounts", R"({"delay":0.3})");

    // The answer to one lookup. Calls is there because each lookup must be answered exactly once,
    // also when it shares its search with another.
    struct FOutcome
    {
        int Calls = 0;
        TAV_EResult Code = TAV_UnexpectedError;
        TAV_ProductUserId Found = nullptr;
    };
    const auto Resolve = [this](TAV_ProductUserId User, int32 Type, const std::string& Id, FOutcome& Out)
    {
        Out = FOutcome{};
        // The callback keeps a reference to Out, so the outcome must stay in place until the
        // answer has come.
        Connect(1).ResolveExternalAccountMappingPrivate(FProductUserId{User}, Type, Wide(Id),
                                                        [&Out](TAV_EResult Code, FProductUserId Found)
                                                        {
                                                            ++Out.Calls;
                                                            Out.Code = Code;
                                                            Out.Found = Found.Handle;
                                                        });
    };
    // A registered id that has not logged in on this instance.
    const TAV_ProductUserId Stranger =
        FAccountIdRegistry::FindOrInsertProductUserId(u"5eed00000000000000000000000000aa");
    FOutcome Outcomes[4];
    // Two local users ask for the same account, one in upper case; Beta asks for a second account
    // as well, and the last lookup belongs to a user without a login. That covers sharing a
    // search, needing one's own and being refused.
    Resolve(Beta, 8, Alpha, Outcomes[0]);
    Resolve(Gamma, 8, UpperCase(Alpha), Outcomes[1]);
    Resolve(Beta, 8, "nobody-" + Alpha, Outcomes[2]);
    Resolve(Stranger, 3, "anyone", Outcomes[3]);
    for (const FOutcome& Outcome : Outcomes)
        EXPECT_EQ(Outcome.Calls, 0) << "misses wait for the queue's tick";
    ASSERT_TRUE(Pump(
        [&Outcomes] {
            return std::all_of(std::begin(Outcomes), std::end(Outcomes), [](const FOutcome& O) { return O.Calls > 0; });
        },
        1));
    EXPECT_EQ(Outcomes[0].Code, TAV_Success);
    EXPECT_EQ(Outcomes[0].Found, AlphaUser);
    EXPECT_EQ(Outcomes[1].Code, TAV_Success) << "the second local user's own search";
    EXPECT_EQ(Outcomes[1].Found, AlphaUser);
    // A single lookup treats an account that was not found as a failure, while the query of many
    // accounts above succeeds and leaves it out.
    EXPECT_EQ(Outcomes[2].Code, TAV_UnexpectedError) << "searched, nothing found";
    EXPECT_EQ(Outcomes[2].Found, nullptr);
    EXPECT_EQ(Outcomes[3].Code, TAV_InvalidUser) << "a local user without a login is never searched for";
    for (const FOutcome& Outcome : Outcomes)
        EXPECT_EQ(Outcome.Calls, 1);

    // Beta's two ids in one search, then Gamma's, never both at once.
    const std::vector<FJsonVariant> Searches = RequestsOf(u"tavauth-search-accounts");
    // Grouping goes by local user and not by account: Beta's two ids travel together, and Gamma's
    // search repeats the account in the letter case Gamma used.
    ASSERT_EQ(Searches.size(), 2u);
    const std::string First = TavTest::WebMember(Searches[0], u"body");
    const std::string Second = TavTest::WebMember(Searches[1], u"body");
    EXPECT_NE(First.find("\"" + Alpha + "\""), std::string::npos);
    EXPECT_NE(First.find("\"nobody-" + Alpha + "\""), std::string::npos);
    EXPECT_NE(Second.find("\"" + UpperCase(Alpha) + "\""), std::string::npos);
    EXPECT_EQ(Second.find("nobody-"), std::string::npos);
    // The headers differ because each search is sent with its own user's token, which is why
    // lookups of two users cannot share one.
    EXPECT_NE(TavTest::WebMember(Searches[0].GetMember(u"headers"), u"Authorization"),
              TavTest::WebMember(Searches[1].GetMember(u"headers"), u"Authorization"));
    // "most" is the largest number of searches the backend had open at the same time.
    EXPECT_NE(Backend().Control("GET", "/control/tavauth/search-accounts", "").find("\"most\": 1"), std::string::npos);

    // Now cached: answered inside the call, by either local user, in any ASCII case.
    Resolve(Gamma, 8, Alpha, Outcomes[0]);
    EXPECT_EQ(Outcomes[0].Calls, 1);
    EXPECT_EQ(Outcomes[0].Found, AlphaUser);
    EXPECT_EQ(RequestsOf(u"tavauth-search-accounts").size(), 2u);
}

TEST_F(ConnectClientTest, ProductUserMappingsWaitForTheRateLimiterAndCompleteOnceAfterTheLastBatch)
{
    MakePlatform(0);
    const TAV_ProductUserId User = CreateOpenIdUser("pum-limit-" + std::to_string(getpid()));
    ASSERT_NE(User, nullptr);
    std::vector<TAV_ProductUserId> Ids;
    for (int Index = 0; Index < 300; ++Index)
    {
        char Text[33];
        std::snprintf(Text, sizeof(Text), "babe%08x%020d", static_cast<unsigned>(getpid()), Index);
        Ids.push_back(FAccountIdRegistry::FindOrInsertProductUserId(Wide(Text)));
    }
    const TAV_Connect_QueryProductUserIdMappingsOptions Options{1, User, 0, Ids.data(),
                                                                static_cast<uint32_t>(Ids.size())};
    GUserMappingCalls = 0;
    FUserMappingsCapture::Last.reset();

    // A batch size of 0 sends nothing and says why.
    FConnectClientConfig Broken = Connect().GetConfig();
    // A batch that holds no ids would never get through the list, so the request has to be stopped
    // before batches are made.
    Broken.MaxProductUserIdMappingsQueryUserIds = 0;
    Connect().SetConfigForTesting(Broken);
    TAV_Connect_QueryProductUserIdMappings(Handle(), &Options, nullptr, &OnUserMappings);
    TakeCategoryTexts("LogTAVConnect");
    for (int Tick = 0; Tick < 20; ++Tick)
        Platforms[0]->Tick();
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVConnect"),
                        u"Invalid configuration: MaxProductUserIdsAllowedPerBatch set to 0."));
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 0u);
    // The call is neither completed nor failed: it stays queued and goes on once the configuration
    // is usable again.
    EXPECT_EQ(GUserMappingCalls, 0);

    // One token for the whole hour: the three batches are refused, one is allowed, the other two refused again.
    FRateLimitServiceSetup Tight;
    // One request per 3600 s. The three batches of 128, 128 and 44 ids have to share that single
    // token.
    Tight.Operations.Add(FWideString(u"QueryProductUserIdMappings"), FRateLimitConfig{1, 3600.0});
    Platforms[0]->GetComponent<FRateLimiter>()->ConfigureService(u"ConnectClient", Tight);
    Connect().SetConfigForTesting(FConnectClientConfig{});
    Platforms[0]->Tick();
    // The component takes over the limiter's waiting time and pauses for that long instead of
    // asking at each tick.
    EXPECT_GT(Connect().GetProductUserIdMappingWaitSeconds(), 1000.0f) << "the limiter's wait";
    ASSERT_TRUE(Pump([] { return RequestsOf(u"tavauth-search-users").size() == 1u; }));
    for (int Tick = 0; Tick < 50; ++Tick)
        Platforms[0]->Tick();
    EXPECT_EQ(RequestsOf(u"tavauth-search-users").size(), 1u) << "the others wait";
    EXPECT_EQ(GUserMappingCalls, 0) << "no completion before the last batch";

    // Tokens again, and the wait over: the rest goes out and the call completes once.
    Tight.Operations.Add(FWideString(u"QueryProductUserIdMappings"), FRateLimitConfig{100, 1.0});
    Platforms[0]->GetComponent<FRateLimiter>()->ConfigureService(u"ConnectClient", Tight);
    // The component still has its own wait of up to an hour, which the new setting does not
    // shorten. A step of 4000 s takes it past the end.
    Connect().TickProductUserIdMappingRequests(4000.0f);
    ASSERT_TRUE(Pump([] { return FUserMappingsCapture::Last.has_value(); }));
    for (int Tick = 0; Tick < 5; ++Tick)
        Platforms[0]->Tick();
    EXPECT_EQ(GUserMappingCalls, 1);
    EXPECT_EQ(FUserMappingsCapture::Last->ResultCode, TAV_Success);
    std::vector<size_t> Sizes;
    for (const FJsonVariant& Request : RequestsOf(u"tavauth-search-users"))
        Sizes.push_back(CountOf(TavTest::WebMember(Request, u"body"), "\"babe"));
    EXPECT_EQ(Sizes.size(), 3u);
    // Checked before sorting: the batches go out in order, so the one let through first is full.
    EXPECT_EQ(Sizes.front(), 128u) << "the allowed batch is the first";
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<size_t>{44, 128, 128}));
}

TEST_F(ConnectClientTest, ServerQueriesProductUserMappingsForAnyLocalUserWithTheClientToken)
{
    MakePlatform(0);
    const std::string Alpha = "pum-server-" + std::to_string(getpid());
    const TAV_ProductUserId AlphaUser = CreateOpenIdUser(Alpha);
    ASSERT_NE(AlphaUser, nullptr);
    // Set up by hand because MakePlatform has no way to ask for a server. The other steps are the
    // same as there.
    Platforms[1] = MakeShared<FBackendPlatform>();
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.IsServer = TAV_TRUE;
    ASSERT_TRUE(Platforms[1]->Init(u"Sample Server", u"1.0", 0, &Options));
    Platforms[1]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    // A server searches with its client token, so that has to be there before the query.
    ASSERT_TRUE(Pump([this] { return Connect(1).GetClientCredential().State == EConnectTokenState::Valid; }, 1));

    // Null, and a user who has not logged in on this instance. A client would refuse both; the
    // server accepts them and gives the same handle back in the answer.
    for (TAV_ProductUserId Local : {static_cast<TAV_ProductUserId>(nullptr), AlphaUser})
    {
        const TAV_Connect_QueryProductUserIdMappingsOptions Query{1, Local, 0, &AlphaUser, 1};
        FUserMappingsCapture::Last.reset();
        TAV_Connect_QueryProductUserIdMappings(Handle(1), &Query, nullptr, &OnUserMappings);
        ASSERT_TRUE(Pump([] { return FUserMappingsCapture::Last.has_value(); }, 1));
        EXPECT_EQ(FUserMappingsCapture::Last->ResultCode, TAV_Success);
        EXPECT_EQ(FUserMappingsCapture::Last->LocalUserId, Local);
    }
    const std::vector<FJsonVariant> Searches = RequestsOf(u"tavauth-search-users");
    ASSERT_FALSE(Searches.empty());
    // The request carries the client token and not a user's, which is what allows the query
    // without a local user.
    EXPECT_EQ(TavTest::WebMember(Searches[0].GetMember(u"headers"), u"Authorization"),
              "Bearer " + Narrow(Connect(1).GetClientCredential().AccessToken));
    char Buffer[128];
    int32_t Length = sizeof(Buffer);
    const TAV_Connect_GetProductUserIdMappingOptions Read{1, AlphaUser, 8, AlphaUser};
    ASSERT_EQ(TAV_Connect_GetProductUserIdMapping(Handle(1), &Read, Buffer, &Length), TAV_Success);
    EXPECT_EQ(std::string(Buffer), Alpha);
}

TEST_F(ConnectClientTest, ProductUserSearchAnswersDropDeviceAccountsAndMembersOfNoProductUser)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string Alpha = "pum-shape-" + std::to_string(getpid());
    const TAV_ProductUserId AlphaUser = CreateOpenIdUser(Alpha);
    const TAV_ProductUserId BetaUser = CreateOpenIdUser("pum-shape-beta-" + Alpha, 1);
    ASSERT_NE(AlphaUser, nullptr);
    ASSERT_NE(BetaUser, nullptr);
    // Every answer also carries a device account, and a member under an empty key claims Alpha's account.
    Backend().Control("POST", "/control/tavauth/search-users",
                      R"({"accounts":[{"identityProviderId":"deviceid","accountId":"device-)" + Alpha +
                          R"("}],"users":{"":{"accounts":[{"identityProviderId":"openid","accountId":")" + Alpha +
                          R"("}]}}})");
    const TAV_Connect_QueryProductUserIdMappingsOptions Query{1, BetaUser, 0, &AlphaUser, 1};
    FUserMappingsCapture::Last.reset();
    // The expected line is written under "LogTAV" and not under the Connect category that the
    // other tests read.
    TakeCategoryTexts("LogTAV");
    TAV_Connect_QueryProductUserIdMappings(Handle(1), &Query, nullptr, &OnUserMappings);
    ASSERT_TRUE(Pump([] { return FUserMappingsCapture::Last.has_value(); }, 1));
    EXPECT_EQ(FUserMappingsCapture::Last->ResultCode, TAV_Success);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAV"), u"Attempted to get TAV_ProductUserId from an empty string."));
    const TAV_Connect_GetProductUserExternalAccountCountOptions Count{1, AlphaUser};
    // The answer held two accounts for Alpha, and the one of the device is not counted.
    EXPECT_EQ(TAV_Connect_GetProductUserExternalAccountCount(Handle(1), &Count), 1u) << "the device account dropped";
    const TAV_Connect_GetExternalAccountMappingOptions Back{1, BetaUser, 8, Alpha.c_str()};
    // The member under the empty key named the same account. If it had been taken over, the
    // account would now lead to no user instead of Alpha.
    EXPECT_EQ(TAV_Connect_GetExternalAccountMapping(Handle(1), &Back), AlphaUser) << "not taken by nobody";
}

namespace
{
// What a resolution handed its completion, and how often.
template <typename T> struct TResolved
{
    int Calls = 0;
    std::optional<TResolveResult<T>> Result;
    // The function it returns holds the address of this object, which must therefore stay where it
    // is until the answer has come or the request is gone.
    FAccountUtil::TCompletion<T> Sink()
    {
        return [this](const TResolveResult<T>& Got)
        {
            ++Calls;
            Result.emplace(Got);
        };
    }
    // TAV_Success also means that nothing has arrived yet, so tests look at Calls before they
    // trust the code.
    TAV_EResult Code() const { return Result && !IsResolvedValue(*Result) ? Result->template Get<1>() : TAV_Success; }
};

// One overload for each kind of id, so a test can pass any of them to the resolver without
// building the variant itself.
FAccountIdVariant VariantOf(FVellAccountId Id)
{
    FAccountIdVariant Variant;
    Variant.Value = Id;
    return Variant;
}
FAccountIdVariant VariantOf(FProductUserId Id)
{
    FAccountIdVariant Variant;
    Variant.Value = Id;
    return Variant;
}
FAccountIdVariant VariantOf(const FIntegratedPlatformAccountId& Id)
{
    FAccountIdVariant Variant;
    Variant.Value = Id;
    return Variant;
}

// Used both as a Steam id and as the text of the test's Steam credential, so that the login and
// the lookups mean the same player.
constexpr const char* SteamNumber = "76561198000000042";
} // namespace

TEST_F(ConnectClientTest, AccountIdResolutionsAnswerAtOnceOrFailByTheirRuleWithoutLoggedInUsers)
{
    MakePlatform(0);
    FAccountUtil Util(Platforms[0]);
    const FVellAccountId Account = FVellAccountId::FromString(u"resolve-account-" + Wide(std::to_string(getpid())));
    const FProductUserId User{FAccountIdRegistry::FindOrInsertProductUserId(u"5eed00000000000000000000000000bb")};
    const FIntegratedPlatformAccountId Steam =
        FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), Wide(SteamNumber));
    ASSERT_TRUE(Steam.IsValid());
    // An id that is well formed but belongs to a platform other than Steam, so there is no
    // external account type to search for.
    FIntegratedPlatformAccountId Other;
    Other.PlatformType = FInternedName::FromWideCString(u"PSN");
    Other.Value = FIntegratedPlatformAccountId::FValue(TVariantIndex<1>(), uint64{42});
    const FAccountUtil::FPlatformType AskSteam{GetSteamPlatformType()};

    // The direction of a resolution. The last two differ in whether the caller names Steam or
    // leaves the platform type open.
    enum class EKind
    {
        ToVell,
        ToProductUser,
        ToIntegrated,
        ToIntegratedAskingSteam
    };
    // One resolution that needs no request. Line is null where no message is checked.
    struct FCase
    {
        const char* Name;
        FAccountIdVariant Id;
        EKind Kind;
        TAV_EResult Expected;
        const char16_t* Line;
    };
    // Three groups: an empty id is an invalid user; an id of the wanted kind is returned as it is,
    // without any login; the others need a logged-in user to search with and fail for lack of one.
    const FCase Cases[] = {
        {"empty to account", FAccountIdVariant{}, EKind::ToVell, TAV_InvalidUser, nullptr},
        {"empty to product user", FAccountIdVariant{}, EKind::ToProductUser, TAV_InvalidUser, nullptr},
        {"empty to steam", FAccountIdVariant{}, EKind::ToIntegrated, TAV_InvalidUser, nullptr},
        {"account to itself", VariantOf(Account), EKind::ToVell, TAV_Success, nullptr},
        {"product user to itself", VariantOf(User), EKind::ToProductUser, TAV_Success, nullptr},
        {"steam to itself", VariantOf(Steam), EKind::ToIntegrated, TAV_Success, nullptr},
        {"steam to itself asking steam", VariantOf(Steam), EKind::ToIntegratedAskingSteam, TAV_Success, nullptr},
        {"product user without a Connect user", VariantOf(User), EKind::ToVell, TAV_InvalidAuth,
         u"Unable to resolve product user id to Vell account id - No logged in user found"},
        {"account without a Connect user", VariantOf(Account), EKind::ToProductUser, TAV_InvalidAuth,
         u"Unable to resolve Vell account id to product user id - No logged in user found"},
        {"another platform's id", VariantOf(Other), EKind::ToVell, TAV_InvalidUser,
         u"Unable to resolve integrated platform account id to Vell account id - Account type unset"},
        {"steam without an Auth account", VariantOf(Steam), EKind::ToVell, TAV_InvalidAuth,
         u"Unable to resolve integrated platform account id to Vell account id - No logged in account found"},
        {"steam without any user: the first route's error", VariantOf(Steam), EKind::ToProductUser, TAV_InvalidAuth,
         nullptr},
        {"account to steam with no platform type", VariantOf(Account), EKind::ToIntegrated, TAV_InvalidUser, nullptr},
        {"account to steam without an Auth account", VariantOf(Account), EKind::ToIntegratedAskingSteam,
         TAV_InvalidAuth,
         u"Unable to resolve Vell account id to integrated platform account id - No logged in user found"},
        {"product user to steam without a Connect user", VariantOf(User), EKind::ToIntegrated, TAV_InvalidAuth,
         nullptr},
    };
    for (const FCase& Case : Cases)
    {
        TakeCategoryTexts("LogTAVAuth");
        int Calls = 0;
        TAV_EResult Code = TAV_UnexpectedError;
        bool bSame = false;
        // Takes any of the three result types: alternative 0 is the value and alternative 1 the
        // error code. Integrated platform ids are compared by the number they hold, the others
        // with their own comparison.
        const auto Note = [&](const auto& Result, const auto& Same)
        {
            ++Calls;
            Code = IsResolvedValue(Result) ? TAV_Success : Result.template Get<1>();
            if constexpr (std::is_same_v<std::decay_t<decltype(Same)>, FIntegratedPlatformAccountId>)
                bSame = IsResolvedValue(Result) && Result.template Get<0>().Value.template GetIf<1>() &&
                        *Result.template Get<0>().Value.template GetIf<1>() == *Same.Value.template GetIf<1>();
            else
                bSame = IsResolvedValue(Result) && Result.template Get<0>() == Same;
        };
        switch (Case.Kind)
        {
        case EKind::ToVell:
            Util.ResolveToVellAccount(Case.Id, [&](const TResolveResult<FVellAccountId>& R) { Note(R, Account); });
            break;
        case EKind::ToProductUser:
            Util.ResolveToProductUserId(Case.Id, [&](const TResolveResult<FProductUserId>& R) { Note(R, User); });
            break;
        case EKind::ToIntegrated:
        case EKind::ToIntegratedAskingSteam:
            Util.ResolveToIntegratedPlatformAccountId(
                Case.Id, Case.Kind == EKind::ToIntegrated ? FAccountUtil::FPlatformType{} : AskSteam,
                [&](const TResolveResult<FIntegratedPlatformAccountId>& R) { Note(R, Steam); });
            break;
        }
        // No tick is made in this loop, so the answer must have come inside the call.
        EXPECT_EQ(Calls, 1) << Case.Name << ": at once, once";
        EXPECT_EQ(Code, Case.Expected) << Case.Name;
        EXPECT_TRUE(Case.Expected != TAV_Success || bSame) << Case.Name << ": the same id";
        EXPECT_TRUE(!Case.Line || HasLine(TakeCategoryTexts("LogTAVAuth"), Case.Line)) << Case.Name;
    }

    // The lookups give invalid ids; the product-user lookup says nothing.
    TakeCategoryTexts("LogTAVAuth");
    EXPECT_FALSE(Util.GetAsProductUserId(Account).IsValid());
    EXPECT_TRUE(TakeCategoryTexts("LogTAVAuth").empty());
    EXPECT_FALSE(Util.GetAsVellAccountId(User).IsValid());
    EXPECT_FALSE(Util.GetAsVellAccountId(Steam).IsValid());
    EXPECT_FALSE(Util.GetAsIntegratedPlatformAccountId(Account, AskSteam).IsValid());

    // A platform without Steam meets the unset type at every look-up: one Warning until a look-up names Steam.
    const std::u16string Unset =
        u"Unable to get integrated platform id from Vell account id - external account type unset";
    TakeCategoryTexts("LogTAVAuth");
    std::vector<std::u16string> Lines;
    // Three look-ups in each round give one Warning together. Naming Steam at the end of a round
    // arms the Warning again, so two rounds give two lines.
    for (int Round = 0; Round < 2; ++Round)
    {
        for (int Call = 0; Call < 3; ++Call)
            EXPECT_FALSE(Util.GetAsIntegratedPlatformAccountId(Account).IsValid());
        for (std::u16string& Line : TakeCategoryTexts("LogTAVAuth"))
            Lines.push_back(std::move(Line));
        Util.GetAsIntegratedPlatformAccountId(Account, AskSteam);
    }
    EXPECT_EQ(Lines, (std::vector<std::u16string>{Unset, Unset}));
}

TEST_F(ConnectClientTest, TwoInstancesResolveEachOthersIdsThroughConnectAndTheSteamFallback)
{
    MakePlatform(0);
    MakePlatform(1);
    // Instance 0: a platform account logged in to Auth and then to Connect with its token.
    const std::string Name = "resolve-" + std::to_string(getpid()) + "@example.com";
    const auto [AccountHandle, AccessToken] = AuthLogin(0, Name);
    ASSERT_NE(AccountHandle, nullptr);
    const FVellAccountId Account{AccountHandle};

    // A waiter started before the Connect login sees it on its next cache check: every second tick of 0.5 s.
    TResolved<FProductUserId> Waited;
    TSharedPointer<FProductUserIdWaiter> Waiter =
        FAccountUtil::WaitForProductUserId(Platforms[0], Account, Waited.Sink());
    ASSERT_TRUE(Waiter);
    // This tick starts the waiter's clock before the login. The next ones bring it to half a
    // second, where it does not check, and to a full second, where it finds the user.
    Waiter->Tick(0.5f);
    const TAV_Connect_LoginCallbackInfo Unknown = Login(0, TAV_ECT_VAVERAZID, AccessToken.c_str());
    ASSERT_EQ(Unknown.ResultCode, TAV_InvalidUser);
    const FProductUserId Owner{CreateUser(Unknown.ContinuanceToken)};
    ASSERT_TRUE(Owner.IsValid());
    Waiter->Tick(0.5f);
    EXPECT_EQ(Waited.Calls, 0) << "half a second: no check yet";
    Waiter->Tick(0.5f);
    ASSERT_EQ(Waited.Calls, 1);
    EXPECT_TRUE(IsResolvedValue(*Waited.Result));
    EXPECT_EQ(Waited.Result->Get<0>(), Owner);
    EXPECT_TRUE(Waiter->IsDone());
    Waiter.Reset();
    EXPECT_EQ(Waited.Calls, 1) << "a finished waiter reports nothing when dropped";
    TResolved<FProductUserId> AtOnce;
    // The product user is cached by now. The answer comes inside the call, and the returned
    // pointer is null because there is nothing to wait for.
    EXPECT_FALSE(FAccountUtil::WaitForProductUserId(Platforms[0], Account, AtOnce.Sink()));
    EXPECT_EQ(AtOnce.Calls, 1);
    EXPECT_EQ(AtOnce.Result->Get<0>(), Owner);

    // Instance 1: a Steam player and an OpenID one, neither logged in to Auth; Steam is configured there.
    const TAV_ProductUserId Viewer = CreateOpenIdUser("resolve-viewer-" + Name, 1);
    ASSERT_NE(Viewer, nullptr);
    // The test backend takes the credential's text as the account, so this player's Steam account
    // is the number itself.
    const TAV_Connect_LoginCallbackInfo SteamUnknown = Login(1, TAV_ECT_STEAM_SESSION_TICKET, SteamNumber);
    ASSERT_EQ(SteamUnknown.ResultCode, TAV_InvalidUser);
    const FProductUserId SteamUser{CreateUser(SteamUnknown.ContinuanceToken, 1)};
    ASSERT_TRUE(SteamUser.IsValid());
    // 0x60 is 0x40 and 0x20 together; the linked-account record checked further down depends on
    // these two flags.
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platforms[1], 0x60));
    FAccountUtil Util(Platforms[1]);
    // Instance 0 knows this mapping, but caches are not shared, so the searches below are really
    // made.
    ASSERT_EQ(Util.GetAsProductUserId(Account), FProductUserId::GetInvalid()) << "nothing cached on instance 1";

    // Instance 0's product user to its platform account and back, through the two searches.
    TResolved<FVellAccountId> ToAccount;
    // Instance 1 has no account logged in to Auth. The way from product user to account goes
    // through its Connect users alone.
    Util.ResolveToVellAccount(VariantOf(Owner), ToAccount.Sink());
    ASSERT_TRUE(Pump([&ToAccount] { return ToAccount.Calls > 0; }, 1));
    ASSERT_EQ(ToAccount.Code(), TAV_Success);
    EXPECT_EQ(ToAccount.Result->Get<0>(), Account);
    EXPECT_EQ(Util.GetAsVellAccountId(Owner), Account) << "cached now";
    TResolved<FProductUserId> ToUser;
    Util.ResolveToProductUserId(VariantOf(Account), ToUser.Sink());
    EXPECT_EQ(ToUser.Calls, 1) << "the product-user search cached the account mapping too";
    EXPECT_EQ(ToUser.Result->Get<0>(), Owner);
    // The product-user search has filled both directions, so the way back needed no account
    // search.
    EXPECT_EQ(RequestsOf(u"tavauth-search-accounts").size(), 0u);

    // A Steam id with no Auth account for the UserInfo route falls back to Connect's steam mapping.
    const FIntegratedPlatformAccountId Steam =
        FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), Wide(SteamNumber));
    // The search is retried once: the intermediate result never reaches the completion, the final one does.
    Backend().Inject("tavauth-search-accounts", 1, 503);
    TResolved<FProductUserId> FromSteam;
    Util.ResolveToProductUserId(VariantOf(Steam), FromSteam.Sink());
    ASSERT_TRUE(Pump([&FromSteam] { return FromSteam.Calls > 0; }, 1));
    for (int Tick = 0; Tick < 5; ++Tick)
        Platforms[1]->Tick();
    EXPECT_EQ(FromSteam.Calls, 1);
    ASSERT_EQ(FromSteam.Code(), TAV_Success);
    EXPECT_EQ(FromSteam.Result->Get<0>(), SteamUser);
    const std::vector<FJsonVariant> Searches = RequestsOf(u"tavauth-search-accounts");
    ASSERT_EQ(Searches.size(), 2u);
    EXPECT_NE(TavTest::WebMember(Searches[1], u"body").find("\"steam\""), std::string::npos);

    // Only the most recently used external account gives an account's Steam id from the Connect cache.
    const FVellAccountId Seeded = FVellAccountId::FromString(u"seeded-account-" + Wide(Name));
    const FProductUserId SeededUser{FAccountIdRegistry::FindOrInsertProductUserId(u"5eed00000000000000000000000000cc")};
    TArray<FConnectClient::FExternalAccountInfo> Records;
    // The Steam record has the login time 100 and the platform account 200. The account leads to
    // the product user, but its Steam id is hidden by the later record.
    Records.Add(FConnectClient::FExternalAccountInfo{u"76561198000000099", SeededUser, u"S", 100, 1});
    Records.Add(FConnectClient::FExternalAccountInfo{u"seeded-account-" + Wide(Name), SeededUser, u"V", 200, 0});
    Connect(1).CacheExternalAccountInfo(std::move(Records));
    ASSERT_EQ(Util.GetAsProductUserId(Seeded), SeededUser);
    EXPECT_FALSE(Util.GetAsIntegratedPlatformAccountId(Seeded).IsValid()) << "a Steam record, but not the latest";
    TArray<FConnectClient::FExternalAccountInfo> Later;
    // With the login time 300 the Steam record becomes the latest one, and the same look-up now
    // gives its number.
    Later.Add(FConnectClient::FExternalAccountInfo{u"76561198000000099", SeededUser, u"S", 300, 1});
    Connect(1).CacheExternalAccountInfo(std::move(Later));
    EXPECT_EQ(*Util.GetAsIntegratedPlatformAccountId(Seeded).Value.GetIf<1>(), 76561198000000099ull);

    // The linked-account record of the Steam player: a Steam friend, flags 0x40 and 0x20 both set so both clear.
    const TSharedPointer<IIntegratedPlatform> Provider = Platforms[1]->GetIntegratedPlatform(GetSteamPlatformType());
    ASSERT_TRUE(Provider);
    // The record is copied in the callback and read after the wait.
    std::optional<FAccountResolveRequest> Linked;
    const FVellAccountId Local = FVellAccountId::FromString(u"resolve-local-" + Wide(Name));
    // The local account is the Steam user of this machine, and the Steam player its Steam friend.
    TavTest::FSteamRuntimeControl& SteamRuntime = TavTest::ProcessSteamRuntime();
    constexpr uint64 LocalSteamNumber = 76561198000000077ull;
    // The test runtime is told who is logged on before the identity service makes its local user,
    // and the friend is entered for the same number that SteamUser logged in with.
    SteamRuntime.SetLoggedOn(1, LocalSteamNumber);
    SteamRuntime.SetFriend(76561198000000042ull, 3, 1, "Steam Player");
    const auto LocalSteamUser = Provider->GetIdentityService()->GetOrCreateLocalUser(
        FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), u"76561198000000077"));
    // The service returns either a user or an error. The local Vell account is then set on that
    // user, which ties it to the Steam user whose friends are asked.
    ASSERT_TRUE(LocalSteamUser.GetIf<0>());
    (*LocalSteamUser.GetIf<0>())->SetVellAccountId(Local);
    (*LocalSteamUser.GetIf<0>())->SetPlatformLoginStatus(2);
    ResolveLinkedAccounts(Platforms[1], Local, VariantOf(Steam), {},
                          [&Linked](const FAccountResolveRequest& Record) { Linked.emplace(Record); });
    ASSERT_TRUE(Pump([&Linked] { return Linked.has_value(); }, 1));
    EXPECT_EQ(Linked->LocalUserId, Local);
    ASSERT_TRUE(IsResolvedValue(Linked->ProductUserId));
    EXPECT_EQ(Linked->ProductUserId.Get<0>(), SteamUser);
    // One part of the record may fail while the others succeed: each id has a result of its own,
    // so the Steam id and the product user are still there.
    EXPECT_FALSE(IsResolvedValue(Linked->VellAccountId)) << "the Steam player has no platform account";
    ASSERT_TRUE(IsResolvedValue(Linked->IntegratedPlatformAccountId));
    EXPECT_EQ(*Linked->IntegratedPlatformAccountId.Get<0>().Value.GetIf<1>(), 76561198000000042ull);
    EXPECT_FALSE(Linked->bIsFriend);
    EXPECT_FALSE(Linked->bHasActivePresence);
    EXPECT_TRUE(Linked->bIntegratedPlatformFriendQueried);
    EXPECT_TRUE(Linked->bIsIntegratedPlatformFriend);
    EXPECT_FALSE(Linked->bIntegratedPlatformFlag40);
    EXPECT_FALSE(Linked->bIntegratedPlatformFlag20);

    // Instance 0's product user as the input: its account is found, and the account's Steam id is not.
    Linked.reset();
    ResolveLinkedAccounts(Platforms[1], Local, VariantOf(Owner), {},
                          [&Linked](const FAccountResolveRequest& Record) { Linked.emplace(Record); });
    ASSERT_TRUE(Pump([&Linked] { return Linked.has_value(); }, 1));
    ASSERT_TRUE(IsResolvedValue(Linked->ProductUserId));
    EXPECT_EQ(Linked->ProductUserId.Get<0>(), Owner);
    ASSERT_TRUE(IsResolvedValue(Linked->VellAccountId));
    EXPECT_EQ(Linked->VellAccountId.Get<0>(), Account);
    EXPECT_FALSE(IsResolvedValue(Linked->IntegratedPlatformAccountId));
    // Without a Steam id there is nobody to look up in the friends list, so the query is not made,
    // and the flag tells that apart from "not a friend".
    EXPECT_FALSE(Linked->bIntegratedPlatformFriendQueried);

    // An account nobody's product user has: the account step still runs on the input id.
    Linked.reset();
    // An id that no login or search has seen. The step to the product user fails, and the record
    // still keeps the account that was passed in.
    const FVellAccountId Stranger = FVellAccountId::FromString(u"resolve-unknown-" + Wide(Name));
    ResolveLinkedAccounts(Platforms[1], Local, VariantOf(Stranger), {},
                          [&Linked](const FAccountResolveRequest& Record) { Linked.emplace(Record); });
    ASSERT_TRUE(Pump([&Linked] { return Linked.has_value(); }, 1));
    EXPECT_FALSE(IsResolvedValue(Linked->ProductUserId));
    ASSERT_TRUE(IsResolvedValue(Linked->VellAccountId));
    EXPECT_EQ(Linked->VellAccountId.Get<0>(), Stranger);
}

TEST_F(ConnectClientTest, ProductUserWaiterTimesOutIntoTheServiceStepAndCancelsOrFailsOnce)
{
    MakePlatform(0);
    const std::string Name = "waiter-" + std::to_string(getpid()) + "@example.com";
    const FVellAccountId Account{AuthLogin(0, Name).first};
    ASSERT_TRUE(Account.IsValid());
    // A Connect player of another account: the account's own product user never logs in.
    ASSERT_NE(CreateOpenIdUser("waiter-other-" + Name), nullptr);

    TResolved<FProductUserId> Waited;
    TSharedPointer<FProductUserIdWaiter> Waiter =
        FAccountUtil::WaitForProductUserId(Platforms[0], Account, Waited.Sink());
    ASSERT_TRUE(Waiter);
    Waiter->Tick(0.5f);
    // 120 s of checks without a hit; the check at 121 s moves on, the next tick asks the account search.
    for (int Tick = 0; Tick < 240; ++Tick)
        Waiter->Tick(0.5f);
    EXPECT_EQ(Waiter->GetState(), FProductUserIdWaiter::EState::Waiting);
    Waiter->Tick(0.5f);
    EXPECT_EQ(Waiter->GetState(), FProductUserIdWaiter::EState::Waiting) << "no check at 120.5 s";
    Waiter->Tick(0.5f);
    EXPECT_EQ(Waiter->GetState(), FProductUserIdWaiter::EState::ResolveRequested);
    // Giving up on the cache and sending the search are two steps in two ticks, so nothing has
    // been sent yet.
    EXPECT_EQ(RequestsOf(u"tavauth-search-accounts").size(), 0u);
    Waiter->Tick(0.5f);
    EXPECT_EQ(Waiter->GetState(), FProductUserIdWaiter::EState::Resolving);
    ASSERT_TRUE(Pump([&Waited] { return Waited.Calls > 0; }));
    EXPECT_EQ(Waited.Code(), TAV_UnexpectedError) << "searched; no product user has the account";
    EXPECT_EQ(RequestsOf(u"tavauth-search-accounts").size(), 1u);
    EXPECT_NE(TavTest::WebMember(RequestsOf(u"tavauth-search-accounts")[0], u"body").find("\"vaverazid\""),
              std::string::npos);

    // Dropped early: canceled, exactly once.
    TResolved<FProductUserId> Dropped;
    Waiter = FAccountUtil::WaitForProductUserId(Platforms[0], Account, Dropped.Sink());
    ASSERT_TRUE(Waiter);
    Waiter->Tick(0.5f);
    // Releasing the last reference destroys the waiter, which reports TAV_Canceled on its way out.
    // Someone who waits is therefore always told how it ended.
    Waiter.Reset();
    EXPECT_EQ(Dropped.Calls, 1);
    EXPECT_EQ(Dropped.Code(), TAV_Canceled);

    // The account logs out of Auth: the next tick fails the waiter.
    TResolved<FProductUserId> LoggedOut;
    Waiter = FAccountUtil::WaitForProductUserId(Platforms[0], Account, LoggedOut.Sink());
    ASSERT_TRUE(Waiter);
    Waiter->Tick(0.5f);
    Waiter->Tick(0.5f);
    EXPECT_EQ(LoggedOut.Calls, 0);
    using FLogout = TCapture<TAV_Auth_LogoutCallbackInfo>;
    FLogout::Last.reset();
    const TAV_Auth_LogoutOptions Logout{TAV_AUTH_LOGOUT_API_LATEST, Account.Handle};
    TAV_Auth_Logout(AuthHandle(), &Logout, nullptr, &FLogout::Callback);
    ASSERT_TRUE(Pump([] { return FLogout::Last.has_value(); }));
    // The logout itself does not call the waiter. It looks at the account's login at each tick and
    // fails at the first one after it.
    Waiter->Tick(0.5f);
    EXPECT_EQ(LoggedOut.Calls, 1);
    EXPECT_EQ(LoggedOut.Code(), TAV_InvalidAuth);
    Waiter.Reset();
    EXPECT_EQ(LoggedOut.Calls, 1) << "done: nothing more when dropped";
}

TEST_F(ConnectClientTest, AnAccountsSteamIdIsFoundThroughConnectWhenUserInfoKnowsNone)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string Base = "steam-route-" + std::to_string(getpid());
    // Instance 0: the local account and its product user. Instance 1: two other players, each with a platform
    // account and a linked Steam credential, one a Steam number and one text that is none.
    const auto [Local, LocalToken] = AuthLogin(0, Base + "-local@example.com");
    ASSERT_NE(Local, nullptr);
    // The local account needs a Connect login too, because the searches for the other players are
    // sent by a Connect user.
    const TAV_Connect_LoginCallbackInfo LocalUnknown = Login(0, TAV_ECT_VAVERAZID, LocalToken.c_str());
    ASSERT_NE(CreateUser(LocalUnknown.ContinuanceToken), nullptr);
    // One player of instance 1: the Steam credential, the platform account and the product user
    // that both are linked to.
    struct FTarget
    {
        const char* Steam;
        FVellAccountId Account;
        TAV_ProductUserId User = nullptr;
    };
    FTarget Targets[] = {{"76561198000000077", {}}, {"not-a-number", {}}};
    for (FTarget& Target : Targets)
    {
        const auto [Account, Token] = AuthLogin(1, Base + "-" + Target.Steam + "@example.com");
        ASSERT_NE(Account, nullptr);
        Target.Account = FVellAccountId{Account};
        // The login fails with TAV_InvalidUser as usual, and its continuance token goes straight
        // into the creation.
        Target.User = CreateUser(Login(1, TAV_ECT_VAVERAZID, Token.c_str()).ContinuanceToken, 1);
        ASSERT_NE(Target.User, nullptr);
        const TAV_Connect_LoginCallbackInfo Steam = Login(1, TAV_ECT_STEAM_SESSION_TICKET, Target.Steam);
        ASSERT_EQ(Steam.ResultCode, TAV_InvalidUser);
        using FLink = TCapture<TAV_Connect_LinkAccountCallbackInfo>;
        FLink::Last.reset();
        // The Steam credential is linked to the user just made. The product user then has two
        // external accounts and can lead from one to the other.
        const TAV_Connect_LinkAccountOptions Link{1, Target.User, Steam.ContinuanceToken};
        TAV_Connect_LinkAccount(Handle(1), &Link, nullptr, &FLink::Callback);
        ASSERT_TRUE(Pump([] { return FLink::Last.has_value(); }, 1));
        ASSERT_EQ(FLink::Last->ResultCode, TAV_Success);
    }
    // Steam is configured on the instance that asks. The players it asks about live on the other
    // one.
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platforms[0], 0));
    FAccountUtil Util(Platforms[0]);

    TResolved<FIntegratedPlatformAccountId> Found;
    // The platform type is left empty. With Steam configured that means Steam; without it the same
    // kind of call ends in TAV_InvalidUser, as the table of resolutions above shows.
    Util.ResolveToIntegratedPlatformAccountId(VariantOf(Targets[0].Account), {}, Found.Sink());
    ASSERT_TRUE(Pump([&Found] { return Found.Calls > 0; }));
    ASSERT_EQ(Found.Code(), TAV_Success);
    EXPECT_EQ(*Found.Result->Get<0>().Value.GetIf<1>(), 76561198000000077ull);
    EXPECT_EQ(Found.Result->Get<0>().PlatformType, GetSteamPlatformType());
    // A Steam account text that is no number is not found, rather than found as an invalid id.
    TResolved<FIntegratedPlatformAccountId> Unparsed;
    Util.ResolveToIntegratedPlatformAccountId(VariantOf(Targets[1].Account), {}, Unparsed.Sink());
    ASSERT_TRUE(Pump([&Unparsed] { return Unparsed.Calls > 0; }));
    // The linked account is there, but its text cannot become a Steam id. The failure is reported
    // as TAV_NotFound, so no caller receives an id that is invalid.
    EXPECT_EQ(Unparsed.Code(), TAV_NotFound);
    EXPECT_EQ(Found.Calls + Unparsed.Calls, 2);

    // Instance 1 resolves instance 0's player the other way: its product user, then that user's platform account.
    TResolved<FProductUserId> Back;
    // The util is a temporary and is gone before the answer comes, so a resolution under way must
    // not depend on the object that started it.
    FAccountUtil(Platforms[1]).ResolveToProductUserId(VariantOf(FVellAccountId{Local}), Back.Sink());
    ASSERT_TRUE(Pump([&Back] { return Back.Calls > 0; }, 1));
    ASSERT_EQ(Back.Code(), TAV_Success);
    EXPECT_EQ(Back.Result->Get<0>(), Connect(0).GetFirstLoggedInUser());
}

// Last, as the process's exit would: once the game-call gate is closed, a product user's login changes its status
// without calling the game's listener.
class ConnectClientClosedGateTest : public ConnectClientTest
{
protected:
    // The registry and the store stay from the suite before.
    static void SetUpTestSuite() {}
};

TEST_F(ConnectClientClosedGateTest, ALoginChangesItsStatusWithoutCallingTheGame)
{
    MakePlatform(0);
    MakePlatform(1);
    const std::string OpenId = "openid-gate-" + std::to_string(getpid());
    // Instance 0 makes the product user while the gate is still open, since that helper waits for
    // callbacks. Instance 1 can then log in to it without needing a creation.
    ASSERT_NE(CreateOpenIdUser(OpenId), nullptr);
    const TAV_Connect_AddNotifyLoginStatusChangedOptions StatusOptions{1};
    ASSERT_NE(TAV_Connect_AddNotifyLoginStatusChanged(Handle(1), &StatusOptions, nullptr, &OnStatus),
              TAV_INVALID_NOTIFICATIONID);
    GStatusEvents.clear();
    // The gate belongs to the process and is not opened again here, so any test after this one
    // would wait in vain for its callbacks.
    FGameCallGate::Close();
    const TAV_Connect_Credentials Credentials{1, OpenId.c_str(), TAV_ECT_OPENID_ACCESS_TOKEN};
    const TAV_Connect_LoginOptions Options{1, &Credentials, nullptr};
    TAV_Connect_Login(Handle(1), &Options, nullptr, &TCapture<TAV_Connect_LoginCallbackInfo>::Callback);
    // The login's own callback may not come through the closed gate either, so the test watches
    // the number of logged-in users instead of the captured answer.
    ASSERT_TRUE(Pump([this] { return TAV_Connect_GetLoggedInUsersCount(Handle(1)) == 1; }, 1));
    EXPECT_TRUE(GStatusEvents.empty());
}
