/// \file The Auth component against the local test backend, in a process of its own (the account-id registry is
/// process-wide): real grants through the token-grant task, the logged-in accounts and their notifications through
/// the exported functions, the tracker's refresh, verification, expiry and logout driven by explicit ticks, a game
/// server verifying a client's token, and the grant task's answers that send the user elsewhere.
#include "Sdk/Services/Auth/AuthClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Json/JsonAccess.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Auth/AuthTasks.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;
using TavTest::FBackendPlatform;

// The UTC clock the platforms read, pushed ahead by the test to stand for time spent away.
std::atomic<int64> GClockOffset{0};
FCalendarTime ShiftedUtcNow()
{
    FCalendarTime Now = FCalendarTime::UtcNow();
    Now.TickCount += GClockOffset.load();
    return Now;
}

struct FLoginEvent
{
    TAV_VellAccountId Account;
    int32 Previous;
    int32 Current;
    void* ClientData;
};
std::vector<FLoginEvent> GLoginEvents;
void OnLoginStatus(const TAV_Auth_LoginStatusChangedCallbackInfo* Info)
{
    GLoginEvents.push_back({Info->LocalUserId, Info->PrevStatus, Info->CurrentStatus, Info->ClientData});
}

class AuthClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        FPlatformClockSeam::SetForTesting(nullptr, &ShiftedUtcNow);
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        LogTAVAuth.SetVerbosity(EVerbosity::Verbose);
        PreviousHttp = LogHttp.GetVerbosity();
        PreviousSerialization = LogHttpSerialization.GetVerbosity();
        for (int32 Index = 0; Index < 2; ++Index)
        {
            Platforms[Index] = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}},
                                                            std::nullopt);
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            // The second instance is a game server.
            Options.IsServer = Index == 1;
            ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
            Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
        GLoginEvents.clear();
        TakeCategoryTexts("LogTAVAuth");
    }
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        GClockOffset = 0;
        GetAuthProcessSettings().VerifyTokenInterval.store(60.0f);
        LogTAVAuth.SetVerbosity(EVerbosity::Log);
        LogHttp.SetVerbosity(PreviousHttp);
        LogHttpSerialization.SetVerbosity(PreviousSerialization);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    FAuthClient& Auth(int32 Index = 0) { return *Platforms[Index]->GetComponent<FAuthClient>(); }
    FAuthenticationTracker& Tracker(int32 Index = 0) { return *Auth(Index).GetTracker(); }
    TAV_HAuth Handle(int32 Index = 0)
    {
        return reinterpret_cast<TAV_HAuth>(Platforms[Index]->GetInterface<FAuthClient>());
    }

    // Ticks the platform (transport, tasks, callbacks) until Done or 20 s.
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
    // A few ticks, for what is posted to a later tick.
    void Settle(int32 Index = 0)
    {
        for (int32 Step = 0; Step < 3; ++Step)
            Platforms[Index]->Tick();
    }

    static std::string MakeAccount(const std::string& Name)
    {
        const std::string Made = Backend().Control(
            "POST", "/control/accounts",
            "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name + "\"}");
        FWideString Id;
        EXPECT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", Id)) << Made;
        return Narrow(Id);
    }
    static void SetLifetimes(int AccessSeconds, int RefreshSeconds)
    {
        Backend().Control("POST", "/control/oauth/lifetimes",
                          "{\"access\":" + std::to_string(AccessSeconds) + ",\"refresh\":" +
                              std::to_string(RefreshSeconds) + "}");
    }

    // A grant through the task manager, as the login flows make it: the final result.
    TWebResult<FTokenGrantValue> Grant(const FOAuthTokenRequest& Request, int32 Index = 0)
    {
        std::optional<TWebResult<FTokenGrantValue>> Final;
        const auto Task = CreateTokenGrantRequestTask(
            TWeakPointer<FVaveRazidPlatform>(Platforms[Index]), Request, {},
            [&Final](const TWebResult<FTokenGrantValue>* Result)
            {
                if (Result->GetResultCode() != TAV_OperationWillRetry)
                    Final.emplace(*Result);
            });
        EXPECT_TRUE(Task);
        EXPECT_TRUE(Pump([&Final] { return Final.has_value(); }, Index));
        return Final ? *Final : TWebResult<FTokenGrantValue>();
    }
    TWebResult<FTokenGrantValue> PasswordGrant(const std::string& Name, int32 Index = 0)
    {
        FOAuthTokenRequest Request;
        Request.GrantType = OAuthWebApi::ETokenGrantType::Password;
        Request.Username = Wide(Name);
        Request.Password = FWideString(u"pw");
        Request.Scope = FWideString(u"basic_profile presence");
        return Grant(Request, Index);
    }
    // Logs the account in on platform Index through a real password grant; the stored token.
    TSharedPointer<FUserAuthToken> LogIn(const std::string& Name, int32 Index = 0)
    {
        const TWebResult<FTokenGrantValue> Result = PasswordGrant(Name, Index);
        EXPECT_TRUE(Result.IsValue() && Result.GetValue().GetIndex() == 0) << Result.GetResultCode();
        if (!Result.IsValue() || Result.GetValue().GetIndex() != 0)
            return {};
        const FUserAuthToken& Token = Result.GetValue().Get<0>();
        EXPECT_EQ(Auth(Index).UserAuthGenerated(Token), TAV_Success);
        EXPECT_TRUE(Pump([&] { return bool(Auth(Index).GetLoggedInAccountRecord(Token.AccountId)); }, Index));
        return Auth(Index).GetUserAuth(Token.AccountId);
    }
    int CountAuthLines(const std::u16string& Part)
    {
        int Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVAuth"))
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }
    // Whether the backend holds the access token active.
    bool IsActive(const FWideString& AccessToken)
    {
        std::optional<int32> Code;
        bool bActive = false;
        const FHttpRequestPtr Request = OAuthWebApi::TokenInfov2(
            *Platforms[1], OAuthWebApi::FTokenRequestModel{AccessToken, {}},
            TWebOperationCompletion<OAuthWebApi::FTokenInfoModel>(
                [&](TWebResult<OAuthWebApi::FTokenInfoModel>& Result)
                {
                    Code = Result.GetResultCode();
                    bActive = Result.IsValue() && Result.GetValue().bActive;
                }));
        Request->SetHeader(u"Authorization", Platforms[1]->GetBasicAuthorization());
        Request->ProcessRequest();
        Pump([&] { return Code.has_value(); }, 1);
        return bActive;
    }
    // The number of token grants of one grant type the backend has seen.
    static int CountGrants(const std::string& GrantType)
    {
        const std::string Log = Backend().Requests();
        int Count = 0;
        for (size_t At = Log.find("grant_type=" + GrantType); At != std::string::npos;
             At = Log.find("grant_type=" + GrantType, At + 1))
            ++Count;
        return Count;
    }

    TavTest::FTestConfigStore Config{u"AuthClientTest.ini"};
    uint8 PreviousHttp = 0;
    uint8 PreviousSerialization = 0;
    TSharedPointer<FBackendPlatform> Platforms[2];
};

TEST(AuthClock, TicksInSinglePrecision)
{
    EXPECT_EQ(AuthClockTicks(0.016f), 160000);
    EXPECT_EQ(AuthClockTicks(1.0f / 60.0f), 166667);
    EXPECT_EQ(AuthClockTicks(30.0f), 300000000);
    EXPECT_EQ(AuthClockTicks(0.0f), 0);
}

TEST_F(AuthClientTest, LoggedInAccountsThroughTheExports)
{
    const std::string Alice = MakeAccount("alice@example.com");
    const std::string Bob = MakeAccount("bob@example.com");
    TAV_Auth_AddNotifyLoginStatusChangedOptions Options{TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST};
    int ClientData = 0;
    const TAV_NotificationId Id = TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Options, &ClientData, &OnLoginStatus);
    EXPECT_NE(Id, TAV_INVALID_NOTIFICATIONID);
    // A version outside 1 .. 1 registers nothing.
    TAV_Auth_AddNotifyLoginStatusChangedOptions Wrong{2};
    EXPECT_EQ(TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Wrong, nullptr, &OnLoginStatus),
              TAV_INVALID_NOTIFICATIONID);
    EXPECT_EQ(CountAuthLines(u"Incompatible TAV_Auth_AddNotifyLoginStatusChanged version specified (2), expected "
                             u"range (1 to 1)"),
              1);

    EXPECT_EQ(TAV_Auth_GetLoggedInAccountsCount(Handle()), 0);
    const TSharedPointer<FUserAuthToken> AliceToken = LogIn("alice@example.com");
    ASSERT_TRUE(AliceToken);
    const TSharedPointer<FUserAuthToken> BobToken = LogIn("bob@example.com");
    ASSERT_TRUE(BobToken);
    const FVellAccountId AliceId = FVellAccountId::FromString(Wide(Alice));
    const FVellAccountId BobId = FVellAccountId::FromString(Wide(Bob));
    EXPECT_EQ(AliceToken->AccountId, AliceId);

    // Each login reached the listener on a later tick, with the game's client data.
    ASSERT_EQ(GLoginEvents.size(), 2u);
    EXPECT_EQ(GLoginEvents[0].Account, AliceId.Handle);
    EXPECT_EQ(GLoginEvents[0].Previous, TAV_LS_NotLoggedIn);
    EXPECT_EQ(GLoginEvents[0].Current, TAV_LS_LoggedIn);
    EXPECT_EQ(GLoginEvents[0].ClientData, &ClientData);
    EXPECT_EQ(GLoginEvents[1].Account, BobId.Handle);

    ASSERT_EQ(TAV_Auth_GetLoggedInAccountsCount(Handle()), 2);
    const TAV_VellAccountId First = TAV_Auth_GetLoggedInAccountByIndex(Handle(), 0);
    const TAV_VellAccountId Second = TAV_Auth_GetLoggedInAccountByIndex(Handle(), 1);
    EXPECT_TRUE((First == AliceId.Handle && Second == BobId.Handle) ||
                (First == BobId.Handle && Second == AliceId.Handle));
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountByIndex(Handle(), -1), nullptr);
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountByIndex(Handle(), 2), nullptr);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), AliceId.Handle), TAV_LS_LoggedIn);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), FVellAccountId::FromString(u"someone-else").Handle),
              TAV_LS_NotLoggedIn);
    // A password login names no selected account and no merged ones.
    TAV_VellAccountId Selected = AliceId.Handle;
    EXPECT_EQ(TAV_Auth_GetSelectedAccountId(Handle(), AliceId.Handle, &Selected), TAV_Success);
    EXPECT_EQ(Selected, nullptr);
    EXPECT_EQ(TAV_Auth_GetSelectedAccountId(Handle(), FVellAccountId::FromString(u"nobody").Handle, &Selected),
              TAV_InvalidUser);
    EXPECT_EQ(TAV_Auth_GetMergedAccountsCount(Handle(), AliceId.Handle), 0u);
    EXPECT_EQ(TAV_Auth_GetMergedAccountByIndex(Handle(), AliceId.Handle, 0), nullptr);

    // The check other components make, and the scope the grant carried.
    const TSharedPointer<FVaveRazidPlatform> A(Platforms[0]);
    EXPECT_EQ(CheckLocalUserAuth(A, AliceId), TAV_Success);
    EXPECT_EQ(CheckLocalUserAuth(A, FVellAccountId::GetInvalid()), TAV_InvalidUser);
    EXPECT_EQ(CheckLocalUserAuth(A, FVellAccountId::FromString(u"never-logged-in")), TAV_InvalidUser);
    EXPECT_TRUE(Platforms[0]->HasAccountPermission(AliceId, 4));
    EXPECT_FALSE(Platforms[0]->HasAccountPermission(AliceId, 0x10));
    // Exact token lookup: another letter case is another token.
    EXPECT_EQ(Auth().FindLoggedInAccountByAccessToken(AliceToken->Response.AccessToken), AliceId);
    EXPECT_FALSE(
        Auth().FindLoggedInAccountByAccessToken(FWideString(AliceToken->Response.AccessToken).ToUpperAscii()).IsValid());

    // A task filed under the account goes out with its bearer token.
    EXPECT_EQ(Auth().GetLoggedInAccountRecord(AliceId)->Token.Get(), AliceToken.Get());

    TAV_Auth_RemoveNotifyLoginStatusChanged(Handle(), Id);
    TAV_Auth_RemoveNotifyLoginStatusChanged(Handle(), 987654321);
}

TEST_F(AuthClientTest, RefreshStartsBelowTheThresholdAndRotatesTheRefreshToken)
{
    MakeAccount("carol@example.com");
    SetLifetimes(250, 28800);
    // No verification in between: its answer would re-base the countdowns on the server's clock.
    GetAuthProcessSettings().VerifyTokenInterval.store(1000.0f);
    LogHttp.SetVerbosity(EVerbosity::VeryVerbose);
    LogHttpSerialization.SetVerbosity(EVerbosity::VeryVerbose);
    const TSharedPointer<FUserAuthToken> Token = LogIn("carol@example.com");
    ASSERT_TRUE(Token);
    int Refreshed = 0;
    Auth().AddNotifyAuthRefreshed([&Refreshed](FVellAccountId) { ++Refreshed; });
    const FWideString OldAccess = Token->Response.AccessToken;
    const FWideString OldRefresh = Token->Response.RefreshToken.GetValue();
    const int GrantsBefore = CountGrants("refresh_token");

    // 150 s left: above the 100 s threshold, nothing starts.
    Tracker().Tick(float(Token->AccessExpires - 150.0));
    Settle();
    EXPECT_EQ(Token->State, EAuthTokenState::Valid);
    EXPECT_EQ(CountGrants("refresh_token"), GrantsBefore);
    // 99.9 s left: the next online tick refreshes.
    Tracker().Tick(float(Token->AccessExpires - 99.9));
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
    Settle();
    EXPECT_EQ(CountGrants("refresh_token"), GrantsBefore + 1);
    EXPECT_EQ(Refreshed, 1);
    EXPECT_NE(Token->Response.AccessToken, OldAccess);
    EXPECT_NE(Token->Response.RefreshToken.GetValue(), OldRefresh);
    EXPECT_GT(Token->AccessExpires, 240.0);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Token->AccountId.Handle), TAV_LS_LoggedIn);

    // No token text reached any log line, the transport's own included.
    FLogRedirector::Get().FlushQueuedLines();
    const FWideString Secrets[] = {OldAccess, OldRefresh, Token->Response.AccessToken,
                                   Token->Response.RefreshToken.GetValue()};
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    EXPECT_GT(Lines.size(), 5u);
    for (const std::u16string& Line : Lines)
        for (const FWideString& Secret : Secrets)
            EXPECT_EQ(Line.find(std::u16string(*Secret, Secret.Len())), std::u16string::npos) << Narrow(FWideString(Line.c_str()));

    // The spent refresh token is refused as such by the backend.
    FOAuthTokenRequest Reuse;
    Reuse.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
    Reuse.RefreshToken = OldRefresh;
    EXPECT_EQ(Grant(Reuse).GetResultCode(), TAV_Auth_InvalidRefreshToken);
}

TEST_F(AuthClientTest, PassingRefreshFailuresKeepTheSessionAndFatalOnesEndIt)
{
    MakeAccount("dave@example.com");
    SetLifetimes(250, 28800);
    const TSharedPointer<FUserAuthToken> Token = LogIn("dave@example.com");
    ASSERT_TRUE(Token);
    const FVellAccountId Dave = Token->AccountId;
    int Lost = 0;
    Tracker().AddNotifyAuthLost([&Lost](FVellAccountId) { ++Lost; });

    // Throttled: the session stays, the code is the real one, and the next attempt waits an interval.
    Backend().Inject("oauth-token", 1, 429,
                     TavTest::JsonString("{\"errorCode\":\"errors.com.vaverazid.common.throttled\"}"));
    Tracker().Tick(float(Token->AccessExpires - 90.0));
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State != EAuthTokenState::Refresh_InProgress; }));
    EXPECT_EQ(Token->State, EAuthTokenState::Valid);
    EXPECT_EQ(CountAuthLines(u"refresh failed and will be tried again. Error: TAV_TooManyRequests"), 1);
    EXPECT_EQ(Lost, 0);
    const int Grants = CountGrants("refresh_token");
    Tracker().Tick(30.0f);
    Settle();
    EXPECT_EQ(CountGrants("refresh_token"), Grants);
    Tracker().Tick(30.5f);
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));

    // A refresh token the backend no longer takes ends the session, and the account leaves on a later tick.
    GLoginEvents.clear();
    TAV_Auth_AddNotifyLoginStatusChangedOptions Options{1};
    TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Options, nullptr, &OnLoginStatus);
    Backend().Inject("oauth-token", 1, 400,
                     TavTest::JsonString(
                         "{\"errorCode\":\"errors.com.vaverazid.account.auth_token.invalid_refresh_token\"}"));
    Tracker().Tick(float(Token->AccessExpires - 50.0));
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Failed; }));
    EXPECT_EQ(Lost, 1);
    EXPECT_EQ(CountAuthLines(u"Authentication session lost due to failing refresh. Error: "
                             u"TAV_Auth_InvalidRefreshToken"),
              1);
    // Before the deferred log-out the record is there with a failed token.
    const TSharedPointer<FVaveRazidPlatform> A(Platforms[0]);
    if (Auth().GetLoggedInAccountRecord(Dave))
        EXPECT_EQ(CheckLocalUserAuth(A, Dave), TAV_InvalidAuth);
    ASSERT_TRUE(Pump([&] { return !GLoginEvents.empty(); }));
    EXPECT_EQ(GLoginEvents[0].Previous, TAV_LS_LoggedIn);
    EXPECT_EQ(GLoginEvents[0].Current, TAV_LS_NotLoggedIn);
    EXPECT_EQ(CheckLocalUserAuth(A, Dave), TAV_InvalidUser);
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountsCount(Handle()), 0);
}

TEST_F(AuthClientTest, VerificationKeepsALiveTokenAndEndsARevokedOne)
{
    MakeAccount("erin@example.com");
    const TSharedPointer<FUserAuthToken> Token = LogIn("erin@example.com");
    ASSERT_TRUE(Token);
    int Lost = 0;
    Tracker().AddNotifyAuthLost([&Lost](FVellAccountId) { ++Lost; });

    Tracker().Tick(60.5f);
    EXPECT_EQ(Token->State, EAuthTokenState::Verify_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
    EXPECT_GT(Token->VerifyCountdown, 59.0);
    EXPECT_EQ(CountAuthLines(u"Authentication session successfully verified to remain valid."), 1);

    // A time-out keeps the token; it is verified again one interval later.
    Backend().Inject("oauth-token-info", 1, 0, "\"\"", ",\"drop\":true");
    Tracker().Tick(60.5f);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
    EXPECT_EQ(CountAuthLines(u"Ignoring failed attempt to verify active authentication session"), 1);
    EXPECT_EQ(Lost, 0);

    // Revoked from elsewhere: the backend answers "active" false, and the session ends.
    std::optional<int32> Revoked;
    const FHttpRequestPtr Revoke = OAuthWebApi::TokenRevokev2(
        *Platforms[1], OAuthWebApi::FTokenRequestModel{Token->Response.AccessToken, {}},
        TWebOperationCompletion<bool>([&Revoked](TWebResult<bool>& Result) { Revoked = Result.GetResultCode(); }));
    Revoke->SetHeader(u"Authorization", Platforms[1]->GetBasicAuthorization());
    Revoke->ProcessRequest();
    ASSERT_TRUE(Pump([&] { return Revoked.has_value(); }, 1));
    EXPECT_EQ(*Revoked, TAV_Success);
    Tracker().Tick(60.5f);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Failed; })) << Backend().Requests();
    EXPECT_EQ(Lost, 1);
    EXPECT_EQ(CountAuthLines(u"Authentication session lost due to failing verification. Error: "
                             u"TAV_Auth_InvalidToken"),
              1);
    EXPECT_TRUE(Token->IsAccessTokenEmpty());
}

TEST_F(AuthClientTest, AGameServerVerifiesAClientsTokenWithTheBackend)
{
    MakeAccount("frank@example.com");
    const TSharedPointer<FUserAuthToken> ClientToken = LogIn("frank@example.com");
    ASSERT_TRUE(ClientToken);
    const auto Verify = [this](const FUserAuthToken& Presented)
    {
        std::optional<FAuthenticationTracker::FTokenResult> Final;
        Tracker(1).VerifyAuth(MakeShared<FUserAuthToken>(Presented),
                              [&Final](const FAuthenticationTracker::FTokenResult& Result)
                              {
                                  if (Result.GetResultCode() != TAV_OperationWillRetry)
                                      Final.emplace(Result);
                              });
        Pump([&Final] { return Final.has_value(); }, 1);
        return Final ? *Final : FAuthenticationTracker::FTokenResult();
    };
    // The token as the client presents it to the server.
    const FUserAuthToken Presented = *ClientToken;
    const FAuthenticationTracker::FTokenResult Good = Verify(Presented);
    ASSERT_TRUE(Good.IsValue()) << Good.GetResultCode();
    const TSharedPointer<FUserAuthToken> Stored = Tracker(1).GetVerifiedUserAuth(ClientToken->AccountId);
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Stored->State, EAuthTokenState::Valid);
    EXPECT_NEAR(Stored->AccessExpires, 7200.0, 5.0);
    // A client never sees another account's verified token.
    EXPECT_FALSE(Tracker(0).GetVerifiedUserAuth(ClientToken->AccountId));

    // A token that claims another account than the backend's is refused.
    FUserAuthToken Claiming = Presented;
    Claiming.Response.AccountId = FWideString(u"someone-else");
    EXPECT_EQ(Verify(Claiming).GetResultCode(), TAV_InvalidAuth);
    EXPECT_FALSE(Tracker(1).GetVerifiedUserAuth(FVellAccountId::FromString(u"someone-else")));

    // The client logs out: the revocation ends the entry, and the server's next check refuses the token.
    std::optional<TAV_EResult> LoggedOut;
    Tracker(0).Logout(ClientToken->AccountId, [&LoggedOut](TAV_EResult Code) { LoggedOut = Code; });
    EXPECT_EQ(ClientToken->State, EAuthTokenState::Failed);
    ASSERT_TRUE(Pump([&] { return LoggedOut.has_value(); }));
    EXPECT_EQ(*LoggedOut, TAV_Success);
    EXPECT_FALSE(Tracker(0).GetUserAuths().Find(ClientToken->AccountId));
    EXPECT_FALSE(IsActive(Presented.Response.AccessToken));
    EXPECT_EQ(Verify(Presented).GetResultCode(), TAV_InvalidAuth);
}

TEST_F(AuthClientTest, AccountTasksLinkExchangeAndRevoke)
{
    MakeAccount("lena@example.com");
    const TSharedPointer<FUserAuthToken> Lena = LogIn("lena@example.com");
    ASSERT_TRUE(Lena);
    FTaskManager& Manager = *Platforms[0]->GetTaskManager();
    const TWeakPointer<FVaveRazidPlatform> Owner(Platforms[0]);

    // An unlinked external account answers with the continuation that links it to the signed-in account.
    FOAuthTokenRequest External;
    External.GrantType = OAuthWebApi::ETokenGrantType::ExternalAuth;
    External.ExternalAuthType = OAuthWebApi::EExternalAuthType::SteamSessionTicket;
    External.ExternalAuthToken = FWideString(u"ticket-lena");
    const TWebResult<FTokenGrantValue> NotLinked = Grant(External);
    ASSERT_TRUE(NotLinked.IsValue()) << NotLinked.GetResultCode();
    ASSERT_EQ(NotLinked.GetValue().GetIndex(), 2u);
    std::optional<int32> Linked;
    Manager.AddUserAuthTask(MakeShared<FExternalAuthLinkingTask>(
        Owner, Lena->AccountId, NotLinked.GetValue().Get<2>().ContinuationToken,
        [&Linked](const TWebResult<bool>* Result) { Linked = Result->GetResultCode(); }));
    ASSERT_TRUE(Pump([&] { return Linked.has_value(); }));
    EXPECT_EQ(*Linked, TAV_Success);
    const TWebResult<FTokenGrantValue> ViaSteam = Grant(External);
    ASSERT_TRUE(ViaSteam.IsValue() && ViaSteam.GetValue().GetIndex() == 0u) << ViaSteam.GetResultCode();
    EXPECT_EQ(ViaSteam.GetValue().Get<0>().AccountId, Lena->AccountId);

    // An exchange code made for the account here logs the same account in on the other instance.
    std::optional<TWebResult<FWideString>> Code;
    Manager.AddUserAuthTask(MakeShared<FGetExchangeCodeTask>(
        Owner, Lena->AccountId, FWideString(u"other-client"), TOptionalValue<FWideString>(),
        TOptionalValue<FWideString>(), [&Code](const TWebResult<FWideString>* Result) { Code.emplace(*Result); }));
    ASSERT_TRUE(Pump([&] { return Code.has_value(); }));
    ASSERT_TRUE(Code->IsValue()) << Code->GetResultCode();
    EXPECT_NE(Backend().Requests().find("consumingClientId=other-client"), std::string::npos);
    FOAuthTokenRequest Exchange;
    Exchange.GrantType = OAuthWebApi::ETokenGrantType::ExchangeCode;
    Exchange.ExchangeCode = Code->GetValue();
    const TWebResult<FTokenGrantValue> OnServer = Grant(Exchange, 1);
    ASSERT_TRUE(OnServer.IsValue()) << OnServer.GetResultCode();
    EXPECT_EQ(OnServer.GetValue().Get<0>().AccountId, Lena->AccountId);

    // The persistent login's refresh token, revoked without credentials, no longer refreshes.
    std::optional<int32> Deleted;
    Manager.AddBasicAuthTask(MakeShared<FDeletePersistentAuthTask>(
        Owner, Platforms[0]->GetBasicAuthorization(), Lena->Response.RefreshToken.GetValue(),
        [&Deleted](const TWebResult<bool>* Result) { Deleted = Result->GetResultCode(); }));
    ASSERT_TRUE(Pump([&] { return Deleted.has_value(); }));
    EXPECT_EQ(*Deleted, TAV_Success);
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"body"),
              "token=" + Narrow(Lena->Response.RefreshToken.GetValue()) + "&token_type_hint=refresh_token");
    EXPECT_TRUE(Sent.GetMember(u"headers").GetMember(u"Authorization").IsNull());
    FOAuthTokenRequest Refresh;
    Refresh.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
    Refresh.RefreshToken = Lena->Response.RefreshToken;
    EXPECT_EQ(Grant(Refresh).GetResultCode(), TAV_Auth_InvalidRefreshToken);
}

TEST_F(AuthClientTest, OfflineDelaysWorkWithOneWarningButDeadTokensStillGo)
{
    MakeAccount("gina@example.com");
    MakeAccount("hank@example.com");
    SetLifetimes(300, 400);
    const TSharedPointer<FUserAuthToken> Gina = LogIn("gina@example.com");
    const TSharedPointer<FUserAuthToken> Hank = LogIn("hank@example.com");
    ASSERT_TRUE(Gina && Hank);
    int Lost = 0;
    Tracker().AddNotifyAuthLost([&Lost](FVellAccountId) { ++Lost; });

    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    for (int Step = 0; Step < 5; ++Step)
        Tracker().Tick(70.0f);
    EXPECT_EQ(CountAuthLines(u"Delaying to refresh and verify active authentication session due to the network in "
                             u"TAV_NS_Offline state."),
              1);
    EXPECT_EQ(CountGrants("refresh_token"), 0);
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Online), TAV_Success);
    Tracker().Tick(0.0f);
    EXPECT_EQ(CountAuthLines(u"Continuing to verify authentication session validity as networking has been "
                             u"restored."),
              1);
    ASSERT_TRUE(Pump([&] { return Gina->State == EAuthTokenState::Valid && Hank->State == EAuthTokenState::Valid; }));

    // Offline again, past both expiries: the sessions are lost all the same.
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    Tracker().Tick(500.0f);
    EXPECT_EQ(Gina->State, EAuthTokenState::Failed);
    EXPECT_EQ(Hank->State, EAuthTokenState::Failed);
    EXPECT_EQ(Lost, 2);
    EXPECT_EQ(CountAuthLines(u"Authentication session lost due to expired access and refresh tokens."), 2);
}

TEST_F(AuthClientTest, ReturningToTheForegroundTicksByTheTimeAway)
{
    MakeAccount("ivy@example.com");
    SetLifetimes(3000, 28800);
    const TSharedPointer<FUserAuthToken> Token = LogIn("ivy@example.com");
    ASSERT_TRUE(Token);
    const int64 ClockBefore = Auth().GetAuthClock().TickCount;
    Platforms[0]->Tick();
    ASSERT_EQ(Platforms[0]->SetApplicationStatus(TAV_AS_BackgroundSuspended), TAV_Success);
    GClockOffset = int64(3600) * 10000000;
    ASSERT_EQ(Platforms[0]->SetApplicationStatus(TAV_AS_Foreground), TAV_Success);
    // An hour away: the access token ran out, so the refresh starts at once.
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    EXPECT_EQ(CountAuthLines(u"Application has entered foreground. Ticking tokens with 3600"), 1);
    EXPECT_NEAR(double(Auth().GetAuthClock().TickCount - ClockBefore), 3600e7, 1e7);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
}

TEST_F(AuthClientTest, GrantExpiriesFollowTheServersDate)
{
    MakeAccount("jack@example.com");
    struct FRow
    {
        const char* Label;
        std::string Control;
        double Extra;
        int Warnings;
    };
    const FRow Rows[] = {
        {"normal", "{}", 0.0, 0},
        {"an hour behind", "{\"skew\":-3600}", 3600.0, 0},
        {"absent", "{\"absent\":true}", 0.0, 0},
        {"empty", "{\"text\":\"\"}", 0.0, 0},
        {"malformed", "{\"text\":\"yesterday-ish\"}", 0.0, 1},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        Backend().Control("POST", "/control/date", Row.Control);
        const TWebResult<FTokenGrantValue> Result = PasswordGrant("jack@example.com");
        ASSERT_TRUE(Result.IsValue());
        const FUserAuthToken& Token = Result.GetValue().Get<0>();
        EXPECT_EQ(Token.State, EAuthTokenState::Valid);
        EXPECT_NEAR(Token.AccessExpires, 7200.0 + Row.Extra, 3.0);
        EXPECT_NEAR(Token.RefreshExpires, 28800.0 + Row.Extra, 3.0);
        EXPECT_EQ(CountAuthLines(u"Failed to parse response UTC time, using local calculation"), Row.Warnings);
    }
    Backend().Control("POST", "/control/date", "{}");
}

TEST_F(AuthClientTest, AnswersThatSendTheUserElsewhere)
{
    MakeAccount("kate@example.com");
    struct FRow
    {
        const char* Label;
        std::string Body;
        int32 Code;
        uint64 Index;
        const char16_t* Warning;
    };
    const std::string Corrective = "\"errorCode\":\"errors.com.vaverazid.oauth.corrective_action_required\"";
    const std::string NotLinked = "\"errorCode\":\"errors.com.vaverazid.account.oauth_external_auth_not_found\"";
    const FRow Rows[] = {
        {"url only", "{" + Corrective + ",\"continuationUrl\":\"https://portal/fix\"}", TAV_Success, 1, nullptr},
        {"url and token", "{" + Corrective + ",\"continuationUrl\":\"https://portal/fix\",\"continuation\":\"c-1\"}",
         TAV_Success, 1, nullptr},
        {"token only", "{" + Corrective + ",\"continuation\":\"c-1\"}", TAV_UnrecognizedResponse, 0,
         u"corrective action error result without the required fields"},
        {"numeric token", "{" + Corrective + ",\"continuationUrl\":\"u\",\"continuation\":5}",
         TAV_UnrecognizedResponse, 0, u"corrective action error result without the required fields"},
        {"not linked", "{" + NotLinked + ",\"continuation\":\"c-2\"}", TAV_Success, 2, nullptr},
        {"not linked without token", "{" + NotLinked + "}", TAV_UnrecognizedResponse, 0,
         u"external auth not found error without the required fields"},
        {"other error", "{\"errorCode\":\"errors.com.vaverazid.common.throttled\"}", TAV_TooManyRequests, 0, nullptr},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        Backend().Inject("oauth-token", 1, 400, TavTest::JsonString(Row.Body));
        const TWebResult<FTokenGrantValue> Result = PasswordGrant("kate@example.com");
        EXPECT_EQ(Result.GetResultCode(), Row.Code);
        if (Row.Code == TAV_Success)
        {
            ASSERT_EQ(Result.GetValue().GetIndex(), Row.Index);
            if (Row.Index == 1)
            {
                EXPECT_EQ(Narrow(Result.GetValue().Get<1>().ContinuationUrl),
                          Row.Body.find("portal") != std::string::npos ? "https://portal/fix" : "u");
                EXPECT_EQ(Result.GetValue().Get<1>().ContinuationToken.IsSet(),
                          Row.Body.find("c-1") != std::string::npos);
            }
            else
            {
                EXPECT_EQ(Narrow(Result.GetValue().Get<2>().ContinuationToken), "c-2");
            }
        }
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVAuth");
        int Warnings = 0;
        for (const std::u16string& Line : Lines)
            Warnings += Row.Warning && Line.find(Row.Warning) != std::u16string::npos;
        EXPECT_EQ(Warnings, Row.Warning ? 1 : 0);
    }
}
} // namespace
