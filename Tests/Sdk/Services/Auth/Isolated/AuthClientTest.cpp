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
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Ssl/SslLayer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Auth/AuthTasks.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/LoopbackServers.h"
#include "Support/LoopbackSocket.h"
#include "Support/MemoryRegistry.h"
#include "Support/Overlay/HeadlessOverlay.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPaths.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

// The UTC clock the platforms read, pushed ahead by the test to stand for time spent away.
std::atomic<int64> GClockOffset{0};
// Installed through FPlatformClockSeam in SetUp. Real time keeps running underneath and the offset
// is added on top, in ticks of 100 ns, so an hour is 3600 * 10000000. TearDown sets the offset
// back to zero.
FCalendarTime ShiftedUtcNow()
{
    FCalendarTime Now = FCalendarTime::UtcNow();
    Now.TickCount += GClockOffset.load();
    return Now;
}

// A flat copy of one callback's fields. The account is kept as the raw handle, which tests compare
// with the Handle of an FVellAccountId.
struct FLoginEvent
{
    TAV_VellAccountId Account;
    int32 Previous;
    int32 Current;
    void* ClientData;
};
std::vector<FLoginEvent> GLoginEvents;
// A plain function, as the exported interface takes no captures; the events therefore go to a
// global list and ClientData stays free to be checked itself. SetUp empties the list, and tests
// empty it again before a stretch they want to count.
void OnLoginStatus(const TAV_Auth_LoginStatusChangedCallbackInfo* Info)
{
    GLoginEvents.push_back({Info->LocalUserId, Info->PrevStatus, Info->CurrentStatus, Info->ClientData});
}

class AuthClientTest : public TavTest::FProcessLogTest
{
protected:
    // These platforms give the TAVAuth service no address, so its exchanges during a login fail with their own
    // Error; the lines of the service under test are the others. The transport's refusal shows no URL of a request
    // that names no host, so it can be told from the login's own only where the login's has a host.
    static bool IsUnaddressedServiceLine(const TavTest::FCapturedLogLine& Line, bool bLoginNamesNoHost = false)
    {
        // The first form needs both the service's name and the cause in one line. The second drops
        // the transport's refusal, which names no service; a caller whose own login has no host
        // passes true to keep that line, since it is then the very Warning the test counts.
        return (Line.Text.find(u"ServiceName=[TAVAuth]") != std::u16string::npos &&
                Line.Text.find(u"Cause=[no URL configured") != std::u16string::npos) ||
               (!bLoginNamesNoHost &&
                Line.Text.find(u"URL '<Redacted>' is not using a whitelisted domain") != std::u16string::npos);
    }
    // AccountPortalTest calls this as well, so it can run twice in one process. The function-local
    // static makes the registry on the first pass only and keeps that result for the second.
    static void SetUpTestSuite()
    {
        // Made once for the process, whichever suite runs first.
        static const bool bRegistryMade = FAccountIdRegistry::Create();
        ASSERT_TRUE(bRegistryMade);
        // The persistent login lands in a store of this run; the stand-in browser is the first "xdg-open".
        const std::string Data = std::filesystem::temp_directory_path() / ("auth-login-" + std::to_string(getpid()));
        // The process id in the name keeps runs at the same time out of each other's store. The
        // third argument of setenv replaces a value already present, so the user's own data
        // directory is not touched.
        std::filesystem::create_directories(Data);
        setenv("XDG_DATA_HOME", Data.c_str(), 1);
        // The test directory goes in front, so its "xdg-open" is found before the system's, while
        // the other programs stay reachable. An unset PATH is replaced by the two usual
        // directories instead of being read as null.
        const char* Path = getenv("PATH");
        setenv("PATH", (TavTest::SourceDir() + "/Tests/Support/Browser:" + (Path ? Path : "/usr/bin:/bin")).c_str(), 1);
    }
    // The clock, the settings and the log levels are in place before Init, because the platforms
    // may read them from then on. The events and log lines that starting up produced are dropped
    // last, so a test's counts begin at zero.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        FPlatformClockSeam::SetForTesting(nullptr, &ShiftedUtcNow);
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n"
                   u"[AuthClient]\nbFailLoginIfExternalAccountIdDoesNotMatchAuthToken=true\n"
                   // The account portal's pages are the only browsers these tests watch.
                   u"[UIClient]\nDisableSocialOverlay=true\n");
        LogTAVAuth.SetVerbosity(EVerbosity::Verbose);
        // Some tests raise these two categories to print whole requests; the earlier levels are
        // kept so TearDown can put them back.
        PreviousHttp = LogHttp.GetVerbosity();
        PreviousSerialization = LogHttpSerialization.GetVerbosity();
        // Index 0 is the client and index 1 the game server. Both talk to the same backend, so the
        // second can look at, verify or revoke tokens of the first without going through the first
        // one's session.
        for (int32 Index = 0; Index < 2; ++Index)
        {
            Platforms[Index] =
                MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}}, std::nullopt);
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            // The second instance is a game server.
            Options.IsServer = Index == 1;
            ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
            // Puts the configuration client straight into its loaded state, so that no test has to
            // wait for a configuration to be fetched.
            Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
        GLoginEvents.clear();
        TakeCategoryTexts("LogTAVAuth");
    }
    // The platforms go first, while the clock, the settings and the transport they use are still
    // there. Unloading HTTP at the end makes the next test start a new transport, which reads its
    // settings afresh; without that an HttpTimeout of 1 would carry over.
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            // An entry can be empty when an assertion ended SetUp before both platforms were made.
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        GClockOffset = 0;
        // The interval belongs to the process and not to a platform, and some tests raise it to
        // 1000 s to keep verification out of the way.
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
        // Measured on the steady clock, so pushing the UTC offset ahead does not end the wait
        // early.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Done is asked before the first tick and once more on return. If it already holds,
        // nothing is ticked; if it has side effects, it must bear being called again after it was
        // true.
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
        // No sleep between these ticks, so this does not wait for a network answer. It delivers
        // what is already queued, and it also gives a wrong extra action the chance to show before
        // a test says that nothing happened.
        for (int32 Step = 0; Step < 3; ++Step)
            Platforms[Index]->Tick();
    }

    static std::string MakeAccount(const std::string& Name, const std::string& External = "{}")
    {
        // Name and External are put into the JSON as they are, so neither may need escaping.
        // External is itself an object, such as {"steam":"SteamPia"}. Every account gets the
        // password "pw", which LogIn relies on.
        const std::string Made =
            Backend().Control("POST", "/control/accounts",
                              "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name +
                                  "\",\"external\":" + External + "}");
        FWideString Id;
        EXPECT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", Id)) << Made;
        return Narrow(Id);
    }
    // Both values are seconds. Tests set them before the login whose token they time, as the
    // expiry is fixed when the token is granted.
    static void SetLifetimes(int AccessSeconds, int RefreshSeconds)
    {
        Backend().Control("POST", "/control/oauth/lifetimes",
                          "{\"access\":" + std::to_string(AccessSeconds) +
                              ",\"refresh\":" + std::to_string(RefreshSeconds) + "}");
    }

    // A grant through the task manager, as the login flows make it: the final result.
    TWebResult<FTokenGrantValue> Grant(const FOAuthTokenRequest& Request, int32 Index = 0)
    {
        // Stays empty until an answer other than TAV_OperationWillRetry arrives; that code only
        // tells of an attempt to be repeated. After 20 s without a final answer a default result
        // is returned along with the recorded failure.
        std::optional<TWebResult<FTokenGrantValue>> Final;
        const auto Task = CreateTokenGrantRequestTask(TWeakPointer<FVaveRazidPlatform>(Platforms[Index]), Request, {},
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
        // Goes straight to the grant task, without TAV_Auth_Login, for tests that look at the raw
        // answer of a grant instead of at a logged-in account.
        FOAuthTokenRequest Request;
        Request.GrantType = OAuthWebApi::ETokenGrantType::Password;
        Request.Username = Wide(Name);
        Request.Password = FWideString(u"pw");
        Request.Scope = FWideString(u"basic_profile presence");
        return Grant(Request, Index);
    }
    // Logs the account in on platform Index through TAV_Auth_Login by password; the stored token.
    TSharedPointer<FUserAuthToken> LogIn(const std::string& Name, int32 Index = 0)
    {
        // Basic profile and presence.
        const FLoginRun Run = Login(Index, TAV_LCT_Password, Name.c_str(), "pw", {}, 0, 0, 0x5);
        // Scopes 0x5 are the bits 0x1 and 0x4. A failed login is recorded here and gives an empty
        // pointer, so callers assert the pointer before they use it.
        EXPECT_EQ(Run.Final.ResultCode, TAV_Success);
        if (Run.Final.ResultCode != TAV_Success)
            return {};
        // This is the live token and not a snapshot: refresh, verification and logout change its
        // State, texts and countdowns in place, and the tests watch them through this pointer.
        return Auth(Index).GetUserAuth(FVellAccountId{Run.Final.LocalUserId});
    }

    // What one TAV_Auth_Login reported: every call of its callback, in order, with the PIN record's texts copied.
    struct FLoginCall
    {
        // Starts as an error, so that a run which never got a final result cannot pass for a
        // success.
        TAV_EResult ResultCode = TAV_UnexpectedError;
        void* ClientData = nullptr;
        TAV_VellAccountId LocalUserId = nullptr;
        TAV_ContinuanceToken ContinuanceToken = nullptr;
        TAV_VellAccountId SelectedAccountId = nullptr;
        bool bPin = false;
        int32 PinVersion = 0;
        std::string UserCode;
        std::string VerificationUriComplete;
        int32 ExpiresIn = 0;
    };
    struct FLoginRun
    {
        // Holds interim calls as well as the final one. A device login gives two, first the code
        // to show and then the result, while most logins must give exactly one.
        std::vector<FLoginCall> Calls;
        FLoginCall Final;
        bool bCalledInside = false;
    };
    // Receives the address of the FLoginRun as ClientData, so the run has to outlive the login.
    // The texts of the PIN record are copied into strings because the record is only read during
    // the callback.
    static void OnLogin(const TAV_Auth_LoginCallbackInfo* Info)
    {
        FLoginCall Call;
        Call.ResultCode = Info->ResultCode;
        Call.ClientData = Info->ClientData;
        Call.LocalUserId = Info->LocalUserId;
        Call.ContinuanceToken = Info->ContinuanceToken;
        Call.SelectedAccountId = Info->SelectedAccountId;
        // Null except on a call that shows a device code; bPin records whether it was there.
        if (Info->PinGrantInfo)
        {
            Call.bPin = true;
            Call.PinVersion = Info->PinGrantInfo->ApiVersion;
            Call.UserCode = Info->PinGrantInfo->UserCode;
            Call.VerificationUriComplete = Info->PinGrantInfo->VerificationURIComplete;
            Call.ExpiresIn = Info->PinGrantInfo->ExpiresIn;
        }
        static_cast<FLoginRun*>(Info->ClientData)->Calls.push_back(Call);
    }
    // Looks through all calls and lets interim codes pass: after TAV_Auth_PinGrantCode alone the
    // login still counts as running.
    static bool IsFinal(const FLoginRun& Run)
    {
        for (const FLoginCall& Call : Run.Calls)
        {
            if (TAV_EResult_IsOperationComplete(Call.ResultCode))
                return true;
        }
        return false;
    }
    // Starts a login; Step runs after every tick (approving a code, say) until the final result or 20 s.
    FLoginRun Login(int32 Index, TAV_ELoginCredentialType Type, const char* Id, const char* Token,
                    const std::function<void(FLoginRun&)>& Step = {}, int32 ExternalType = 0, uint64 Flags = 0,
                    uint32 Scopes = 0)
    {
        FLoginRun Run;
        TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, Id, Token, Type, nullptr, ExternalType};
        // Device codes are accepted up to credentials version 3; with version 4 the login is
        // refused with TAV_InvalidParameters, as the table of bad logins checks.
        if (Type == TAV_LCT_DeviceCode)
            Credentials.ApiVersion = 3;
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, Scopes, Flags};
        TAV_Auth_Login(Handle(Index), &Options, &Run, &OnLogin);
        // Read before the first tick, so it tells whether the callback ran inside TAV_Auth_Login
        // itself.
        Run.bCalledInside = !Run.Calls.empty();
        EXPECT_TRUE(Pump(
            [&]
            {
                // Step runs before the check, first with no calls recorded and before any tick,
                // then on each pass, and again after the final result. A step that must act once
                // needs a guard of its own.
                if (Step)
                    Step(Run);
                return IsFinal(Run);
            },
            Index))
            << "the login did not end in 20 s";
        // Gives a second callback the chance to arrive, so that tests which expect Calls.size() to
        // be 1 really rule out a repeated answer.
        Settle(Index);
        // Picks the final result out of the list; should there be two, the later one is kept.
        for (const FLoginCall& Call : Run.Calls)
        {
            if (TAV_EResult_IsOperationComplete(Call.ResultCode))
                Run.Final = Call;
        }
        return Run;
    }
    // Takes the captured lines away as it counts. A second call sees only what was logged since,
    // so two different texts from the same stretch cannot be counted with two calls. A line counts
    // once however often it holds the text.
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
        // Asks through the game server's platform with its client credentials, so the session
        // under test neither sends the question nor sees the answer. A request that fails also
        // reads as not active.
        std::optional<int32> Code;
        bool bActive = false;
        const FHttpRequestPtr Request =
            OAuthWebApi::TokenInfov2(*Platforms[1], OAuthWebApi::FTokenRequestModel{AccessToken, {}},
                                     TWebOperationCompletion<OAuthWebApi::FTokenInfoModel>(
                                         [&](TWebResult<OAuthWebApi::FTokenInfoModel>& Result)
                                         {
                                             Code = Result.GetResultCode();
                                             bActive = Result.IsValue() && Result.GetValue().bActive;
                                         }));
        Request->SetHeader(u"Authorization", Platforms[1]->GetBasicAuthorization());
        Request->ProcessRequest();
        EXPECT_TRUE(Pump([&] { return Code.has_value(); }, 1)) << "the token information did not come in 20 s";
        return bActive;
    }
    // The number of token grants of one grant type the backend has seen.
    static int CountGrants(const std::string& GrantType)
    {
        // Counts over the whole request log, which SetUp cleared, so a test that wants the grants
        // of one step takes the count before it and compares the difference.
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
    // Shared pointers, because tasks take weak pointers to the platform and because one test
    // replaces the first platform to play a restart.
    TSharedPointer<FBackendPlatform> Platforms[2];
};

TEST(AuthClock, TicksInSinglePrecision)
{
    // 0.016f is slightly below 0.016, so times 10000000 it is about 159999.996 and cutting off the
    // fraction would give 159999. One sixtieth gives about 166666.67. Both expected values
    // therefore need rounding to the nearest tick.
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
    // Only its address matters: the events must carry the same pointer back.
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
    // Events come in login order, Alice before Bob, while the index order of the accounts is left
    // open further down.
    EXPECT_EQ(GLoginEvents[0].Account, AliceId.Handle);
    EXPECT_EQ(GLoginEvents[0].Previous, TAV_LS_NotLoggedIn);
    EXPECT_EQ(GLoginEvents[0].Current, TAV_LS_LoggedIn);
    EXPECT_EQ(GLoginEvents[0].ClientData, &ClientData);
    EXPECT_EQ(GLoginEvents[1].Account, BobId.Handle);

    ASSERT_EQ(TAV_Auth_GetLoggedInAccountsCount(Handle()), 2);
    const TAV_VellAccountId First = TAV_Auth_GetLoggedInAccountByIndex(Handle(), 0);
    const TAV_VellAccountId Second = TAV_Auth_GetLoggedInAccountByIndex(Handle(), 1);
    // Accepts either order, as the accounts are not promised in login order; a caller may rely
    // only on each account appearing under one index.
    EXPECT_TRUE((First == AliceId.Handle && Second == BobId.Handle) ||
                (First == BobId.Handle && Second == AliceId.Handle));
    // With two accounts the valid indexes are 0 and 1, so these are the nearest ones outside on
    // both sides.
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountByIndex(Handle(), -1), nullptr);
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountByIndex(Handle(), 2), nullptr);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), AliceId.Handle), TAV_LS_LoggedIn);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), FVellAccountId::FromString(u"someone-else").Handle),
              TAV_LS_NotLoggedIn);
    // A login for the deployment names the selected account, and no merged ones.
    TAV_VellAccountId Selected = nullptr;
    EXPECT_EQ(TAV_Auth_GetSelectedAccountId(Handle(), AliceId.Handle, &Selected), TAV_Success);
    EXPECT_EQ(Selected, AliceId.Handle);
    EXPECT_EQ(TAV_Auth_GetSelectedAccountId(Handle(), FVellAccountId::FromString(u"nobody").Handle, &Selected),
              TAV_InvalidUser);
    EXPECT_EQ(TAV_Auth_GetMergedAccountsCount(Handle(), AliceId.Handle), 0u);
    EXPECT_EQ(TAV_Auth_GetMergedAccountByIndex(Handle(), AliceId.Handle, 0), nullptr);

    // The check other components make, and the scope the grant carried.
    const TSharedPointer<FVaveRazidPlatform> A(Platforms[0]);
    // TAV_InvalidUser stands for an id that is invalid or has no login here. An account whose
    // record is still there but whose token has failed gives TAV_InvalidAuth instead, which the
    // refresh failure test checks.
    EXPECT_EQ(CheckLocalUserAuth(A, AliceId), TAV_Success);
    EXPECT_EQ(CheckLocalUserAuth(A, FVellAccountId::GetInvalid()), TAV_InvalidUser);
    EXPECT_EQ(CheckLocalUserAuth(A, FVellAccountId::FromString(u"never-logged-in")), TAV_InvalidUser);
    // The login asked for 0x5, so bit 4 is held and bit 0x10 is not.
    EXPECT_TRUE(Platforms[0]->HasAccountPermission(AliceId, 4));
    EXPECT_FALSE(Platforms[0]->HasAccountPermission(AliceId, 0x10));
    // Exact token lookup: another letter case is another token.
    EXPECT_EQ(Auth().FindLoggedInAccountByAccessToken(AliceToken->Response.AccessToken), AliceId);
    EXPECT_FALSE(Auth()
                     .FindLoggedInAccountByAccessToken(FWideString(AliceToken->Response.AccessToken).ToUpperAscii())
                     .IsValid());

    // A task filed under the account goes out with its bearer token.
    EXPECT_EQ(Auth().GetLoggedInAccountRecord(AliceId)->Token.Get(), AliceToken.Get());

    TAV_Auth_RemoveNotifyLoginStatusChanged(Handle(), Id);
    // An id that was never handed out; removing it has to be harmless.
    TAV_Auth_RemoveNotifyLoginStatusChanged(Handle(), 987654321);
}

TEST_F(AuthClientTest, RefreshStartsBelowTheThresholdAndRotatesTheRefreshToken)
{
    MakeAccount("carol@example.com");
    // 250 s leaves room on both sides of the 100 s threshold, and the refresh token lasts far
    // longer than the test's ticks.
    SetLifetimes(250, 28800);
    // No verification in between: its answer would re-base the countdowns on the server's clock.
    GetAuthProcessSettings().VerifyTokenInterval.store(1000.0f);
    // At this level the transport writes the most it can, which is what the search for token texts
    // at the end needs in order to mean something.
    LogHttp.SetVerbosity(EVerbosity::VeryVerbose);
    LogHttpSerialization.SetVerbosity(EVerbosity::VeryVerbose);
    const TSharedPointer<FUserAuthToken> Token = LogIn("carol@example.com");
    ASSERT_TRUE(Token);
    int Refreshed = 0;
    Auth().AddNotifyAuthRefreshed([&Refreshed](FVellAccountId) { ++Refreshed; });
    // Copies, because the refresh writes the new texts into the same token object.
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
    // The state changes inside the tracker's tick, before the platform has ticked; the answer is
    // what needs pumping.
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
    Settle();
    EXPECT_EQ(CountGrants("refresh_token"), GrantsBefore + 1);
    EXPECT_EQ(Refreshed, 1);
    EXPECT_NE(Token->Response.AccessToken, OldAccess);
    EXPECT_NE(Token->Response.RefreshToken.GetValue(), OldRefresh);
    // Close to a full 250 s again, which shows that the countdown was taken from the new token and
    // does not continue from 99.9.
    EXPECT_GT(Token->AccessExpires, 240.0);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Token->AccountId.Handle), TAV_LS_LoggedIn);

    // No token text reached any log line, the transport's own included.
    FLogRedirector::Get().FlushQueuedLines();
    const FWideString Secrets[] = {OldAccess, OldRefresh, Token->Response.AccessToken,
                                   Token->Response.RefreshToken.GetValue()};
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    // Guards the loop below, which would pass on an empty capture without having looked at
    // anything.
    EXPECT_GT(Lines.size(), 5u);
    for (const std::u16string& Line : Lines)
    {
        for (const FWideString& Secret : Secrets)
            EXPECT_EQ(Line.find(std::u16string(*Secret, Secret.Len())), std::u16string::npos)
                << Narrow(FWideString(Line.c_str()));
    }

    // The spent refresh token is refused as such by the backend.
    FOAuthTokenRequest Reuse;
    Reuse.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
    Reuse.RefreshToken = OldRefresh;
    // The refresh replaced this token, so presenting it again has to fail with the specific code
    // and not with a general one.
    EXPECT_EQ(Grant(Reuse).GetResultCode(), TAV_Auth_InvalidRefreshToken);
}

TEST_F(AuthClientTest, TokenIssuedBelowTheThresholdIsRefreshedOnceAndTheLoginCompletes)
{
    // The backend gives tokens shorter-lived than the 100 s threshold: each refresh answers one that is again below.
    GetAuthProcessSettings().VerifyTokenInterval.store(1000.0f);
    // Both lie under the 100 s threshold, 99 just barely, so the token is due for refresh from the
    // moment it is issued and stays so after each refresh.
    for (const int Lifetime : {60, 99})
    {
        SCOPED_TRACE(Lifetime);
        const std::string Name = "sven" + std::to_string(Lifetime) + "@example.com";
        MakeAccount(Name);
        SetLifetimes(Lifetime, 28800);
        const int GrantsBefore = CountGrants("refresh_token");
        const FLoginRun Run = Login(0, TAV_LCT_Password, Name.c_str(), "pw", {}, 0, 0, 0x5);
        ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
        const TSharedPointer<FUserAuthToken> Token = Auth().GetUserAuth(FVellAccountId{Run.Final.LocalUserId});
        ASSERT_TRUE(Token);

        // One minute of tick time in tenths of a second: a handful of refreshes, not one per tick.
        for (int32 Step = 0; Step < 600; ++Step)
        {
            Tracker().Tick(0.1f);
            Platforms[0]->Tick();
            if (Token->State == EAuthTokenState::Refresh_InProgress)
            {
                // Waits for the answer in real time, so that the simulated minute is not used up
                // while a request is under way.
                ASSERT_TRUE(Pump([&] { return Token->State != EAuthTokenState::Refresh_InProgress; }));
            }
        }
        Settle();
        const int Refreshes = CountGrants("refresh_token") - GrantsBefore;
        EXPECT_GE(Refreshes, 1);
        EXPECT_LE(Refreshes, 3);
        EXPECT_EQ(Token->State, EAuthTokenState::Valid);
        EXPECT_GT(Token->AccessExpires, 0.0);
        EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Token->AccountId.Handle), TAV_LS_LoggedIn);
    }
}

// Each broken environment the game cannot see into (nothing listening, a host the allow list refuses, no address, a
// server that never answers, an untrusted certificate) ends the login with TAV_NoConnection and one Error naming
// the cause (a certificate or URL failure at once, unretried); only the silent server waits, for its time-out,
// here set short through its setting. Before it, one Warning of the transport tells the first attempt's failure;
// a retry that fails the same way repeats no line.
TEST_F(AuthClientTest, EachBrokenEnvironmentEndsTheLoginWithOneErrorNamingItsCause)
{
    MakeAccount("env@example.com");
    // Holds a port of its own on which no request is ever answered, so the login there can end
    // only by its time-out.
    const TavTest::FLoopbackSocket Silent(SOCK_STREAM);
    ASSERT_NE(Silent.Port, 0);
    const std::string SilentUrl = "https://127.0.0.1:" + std::to_string(Silent.Port);
    // Read when the transport starts, or now when it runs.
    Config.Add(u"[HTTP]\nHttpTimeout=1\n");
    if (FHttpService* Http = FHttpService::GetIfRunning())
        Http->ReloadSettings();

    struct FCase
    {
        const char* Name;
        // No value keeps the backend's normal address, an empty text is an address without a host,
        // and any other text replaces the address for this case.
        std::optional<std::string> Url;
        bool bUntrusted;
        const char16_t* Cause;
        // The upper limit for the whole login. Cases that must fail without a retry get 3 s, the
        // ones that retry or wait for the time-out get 10 s.
        double MostSeconds;
        // The transport's Warning that tells the attempt's failure.
        const char16_t* Attempt;
    };
    // Keeps the colon, so it can be put directly behind a host name. "localhost" on the backend's
    // real port would connect, which leaves the allow list as the only thing that can refuse it.
    const std::string Port = Backend().Url().substr(Backend().Url().rfind(':'));
    // The certificate first: the trust store is read when the transport first connects.
    const FCase Cases[] = {
        {"untrusted certificate", std::nullopt, true,
         u"Cause=[the server's certificate was refused (SSL certificate problem: unable to get local issuer "
         u"certificate). Host: 127.0.0.1; the trust store (SSL_CERT_FILE, else the system's) does not vouch for it]",
         3.0, u": the server's certificate was refused ("},
        {"nothing listens", std::string("https://127.0.0.1:1"), false,
         u"Cause=[connection refused by 127.0.0.1: nothing listens at the service's address]", 10.0,
         u"request failed, libcurl error: 7 ("},
        {"allow list", "https://localhost" + Port, false,
         u"Cause=[URL refused by the allow list: the host localhost is not in [HTTP] AllowedDomains]", 3.0,
         u"is not using a whitelisted domain"},
        {"no URL", std::string(), false, u"Cause=[no URL configured: the service's address names no host]", 3.0,
         u"is not using a whitelisted domain"},
        {"silent server", SilentUrl, false,
         u"Cause=[no answer within the time-out (1 s of silence, [HTTP] HttpTimeout) from 127.0.0.1]", 10.0,
         u"HTTP request timed out after"},
    };
    FSslLayer* Ssl = FSslLayer::GetIfRunning();
    ASSERT_NE(Ssl, nullptr);
    FBackendPlatform& Platform = *Platforms[0];
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Platform.ListedServicesUrl = Case.Url;
        // With the roots released, the backend's certificate has nobody to vouch for it. They are
        // loaded again right after the login, since the later cases need to get past the
        // certificate.
        if (Case.bUntrusted)
            Ssl->GetTrustStore()->ReleaseRoots();
        // Empties the capture of the earlier case and of the preparation, so that what follows
        // counts the lines of this login alone.
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
        const auto Start = std::chrono::steady_clock::now();
        const FLoginRun Run = Login(0, TAV_LCT_Password, "env@example.com", "pw");
        const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Case.bUntrusted)
            Ssl->GetTrustStore()->LoadPlatformRoots();
        EXPECT_EQ(Run.Final.ResultCode, TAV_NoConnection);
        EXPECT_LT(Seconds, Case.MostSeconds);
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Errors;
        int32 Attempts = 0;
        std::map<std::u16string, int32> Repeats;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            // Lower numbers are more severe, so this skips what is milder than a Warning. The
            // second argument is true only for the case without a URL, where the transport's
            // refusal belongs to the login itself.
            if (Line.Verbosity > uint8(EVerbosity::Warning) ||
                IsUnaddressedServiceLine(Line, Case.Url && Case.Url->empty()))
                continue;
            // Errors are collected for the one final report. The Warnings are searched for the
            // text that tells of the failed attempt, and only those that match are counted.
            if (Line.Verbosity <= uint8(EVerbosity::Error))
                Errors.push_back(Line.Text);
            else if (Line.Text.find(Case.Attempt) != std::u16string::npos)
                ++Attempts;
            // Addresses and counts aside, a line said twice is a repetition.
            std::u16string Shape;
            // Replaces each run that starts with a decimal digit by "#", taking hexadecimal digits
            // and "x" along: "0x7f3a" and "12" both become "#". Two lines that differ only in an
            // address or a count then get the same shape, and the count below fails on the second.
            for (size_t At = 0; At < Line.Text.size();)
            {
                if (!std::iswdigit(Line.Text[At]))
                {
                    Shape += Line.Text[At++];
                    continue;
                }
                Shape += u'#';
                while (At < Line.Text.size() && (std::iswxdigit(Line.Text[At]) || Line.Text[At] == u'x'))
                    ++At;
            }
            EXPECT_EQ(++Repeats[Shape], 1) << Narrow(FWideString(Line.Text.c_str()));
        }
        // The login may try again, but the retry's failure must stay silent.
        EXPECT_EQ(Attempts, 1);
        ASSERT_EQ(Errors.size(), 1u) << Narrow(FWideString(Errors.empty() ? u"" : Errors[0].c_str()));
        EXPECT_NE(Errors[0].find(Case.Cause), std::u16string::npos) << Narrow(FWideString(Errors[0].c_str()));
        EXPECT_NE(Errors[0].find(u"Result=[TAV_NoConnection]"), std::u16string::npos);
    }
    Platform.ListedServicesUrl.reset();
}

// The login's request is sent through the fault proxy, which stops relaying the connection while the backend
// still holds its answer back (and drops the answer when it comes): the callback arrives once the connection has
// been silent for [HTTP] HttpTimeout, with TAV_NoConnection, the POST not sent again.
TEST_F(AuthClientTest, ALoginOnAConnectionHeldSilentMidRequestEndsAfterTheTimeOut)
{
    MakeAccount("held@example.com");
    // The proxy gets a directory of its own, named by the process id, which is removed again once
    // the proxy has stopped.
    const std::string Directory = std::filesystem::temp_directory_path() / ("auth-fault-" + std::to_string(getpid()));
    std::filesystem::create_directories(Directory);
    TavTest::FFaultProxy Proxy;
    ASSERT_TRUE(Proxy.Start(Backend().GetPort(), Directory));
    ASSERT_TRUE(Proxy.SetMode("idle=0.3 action=stall"));
    // The backend keeps the real answer back for 3 s. The proxy stalls after 0.3 s of idleness and
    // the client gives up after 1 s of silence, so the order is stall, time-out, and then an
    // answer nobody receives.
    Backend().Inject("oauth-token", 1, 0, "\"\"", ",\"delay\":3,\"passthrough\":true");
    Config.Add(u"[HTTP]\nHttpTimeout=1\n");
    if (FHttpService* Http = FHttpService::GetIfRunning())
        Http->ReloadSettings();
    // Only the client's platform is sent through the proxy; the game server's platform keeps the
    // direct address.
    Platforms[0]->ListedServicesUrl = "https://127.0.0.1:" + std::to_string(Proxy.Port);
    FLogRedirector::Get().FlushQueuedLines();
    Device.TakeLines();

    const auto Start = std::chrono::steady_clock::now();
    const FLoginRun Run = Login(0, TAV_LCT_Password, "held@example.com", "pw");
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Platforms[0]->ListedServicesUrl.reset();
    Proxy.Stop();
    std::error_code Ignored;
    std::filesystem::remove_all(Directory, Ignored);

    ASSERT_TRUE(IsFinal(Run));
    EXPECT_EQ(Run.Final.ResultCode, TAV_NoConnection);
    // A second of silence after the request went out, not the backend's three seconds, nor a second attempt's.
    EXPECT_GE(Seconds, 1.0);
    EXPECT_LT(Seconds, 2.8);
    // Makes sure that the login failed after its request had reached the backend; a connection
    // that never came about would give the same result code.
    EXPECT_NE(Backend().Requests().find("\"route\": \"oauth-token\""), std::string::npos) << "the request was sent";
    FLogRedirector::Get().FlushQueuedLines();
    int32 Errors = 0;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        if (Line.Verbosity <= uint8(EVerbosity::Error) && !IsUnaddressedServiceLine(Line))
        {
            ++Errors;
            EXPECT_NE(Line.Text.find(u"Cause=[no answer within the time-out (1 s of silence, [HTTP] HttpTimeout) "
                                     u"from 127.0.0.1]"),
                      std::u16string::npos)
                << Narrow(FWideString(Line.Text.c_str()));
        }
    }
    EXPECT_EQ(Errors, 1);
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
    // Leaves 90 s, which is under the 100 s threshold, so this tick sends the refresh that meets
    // the prepared 429.
    Tracker().Tick(float(Token->AccessExpires - 90.0));
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State != EAuthTokenState::Refresh_InProgress; }));
    EXPECT_EQ(Token->State, EAuthTokenState::Valid);
    EXPECT_EQ(CountAuthLines(u"refresh failed and will be tried again. Error: TAV_TooManyRequests"), 1);
    EXPECT_EQ(Lost, 0);
    const int Grants = CountGrants("refresh_token");
    // The token is still under the threshold with about 60 s left, yet no request may go out: the
    // failed attempt has set a wait.
    Tracker().Tick(30.0f);
    Settle();
    EXPECT_EQ(CountGrants("refresh_token"), Grants);
    // 30 + 30.5 s make 60.5 s since the failure, past the wait, with about 29.5 s of the access
    // token left. The retry comes in time to save the session.
    Tracker().Tick(30.5f);
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));

    // A refresh token the backend no longer takes ends the session, and the account leaves on a later tick.
    GLoginEvents.clear();
    TAV_Auth_AddNotifyLoginStatusChangedOptions Options{1};
    TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Options, nullptr, &OnLoginStatus);
    Backend().Inject(
        "oauth-token", 1, 400,
        TavTest::JsonString("{\"errorCode\":\"errors.com.vaverazid.account.auth_token.invalid_refresh_token\"}"));
    // The retry gave a full lifetime again, so this passes about 200 s and leaves 50, once more
    // under the threshold.
    Tracker().Tick(float(Token->AccessExpires - 50.0));
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Failed; }));
    // Exactly one: neither the throttled attempt nor its retry was reported as a loss, and the
    // fatal failure was reported once.
    EXPECT_EQ(Lost, 1);
    EXPECT_EQ(CountAuthLines(u"Authentication session lost due to failing refresh. Error: "
                             u"TAV_Auth_InvalidRefreshToken"),
              1);
    // Before the deferred log-out the record is there with a failed token.
    const TSharedPointer<FVaveRazidPlatform> A(Platforms[0]);
    // The log-out is posted to a later tick and may already have run while the state was pumped,
    // so the record is looked at only if it is still there.
    if (Auth().GetLoggedInAccountRecord(Dave))
    {
        EXPECT_EQ(CheckLocalUserAuth(A, Dave), TAV_InvalidAuth);
    }
    // The listener hears when the account leaves the list, which comes after the token has failed;
    // the checks for TAV_InvalidUser and a count of 0 hold only from here on.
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

    // Just past the 60 s interval that TearDown restores. The token lives far longer than the few
    // such ticks in this test, so what becomes due is a verification and not a refresh.
    Tracker().Tick(60.5f);
    EXPECT_EQ(Token->State, EAuthTokenState::Verify_InProgress);
    ASSERT_TRUE(Pump([&] { return Token->State == EAuthTokenState::Valid; }));
    // Shows that the answer has started the interval again; otherwise the next tick would verify
    // at once.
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
    // Sent by the other platform on purpose: the client's tracker is not told, and can learn of
    // the revocation only from its next verification.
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
    // A lost session also clears the access token, so code that still holds the token object
    // cannot go on sending it.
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
        // Hands over a new copy each time, so a verification that changes its token leaves the
        // presented one as it was for the next call.
        Tracker(1).VerifyAuth(MakeShared<FUserAuthToken>(Presented),
                              [&Final](const FAuthenticationTracker::FTokenResult& Result)
                              {
                                  if (Result.GetResultCode() != TAV_OperationWillRetry)
                                      Final.emplace(Result);
                              });
        EXPECT_TRUE(Pump([&Final] { return Final.has_value(); }, 1)) << "the verification did not end in 20 s";
        return Final ? *Final : FAuthenticationTracker::FTokenResult();
    };
    // The token as the client presents it to the server.
    const FUserAuthToken Presented = *ClientToken;
    const FAuthenticationTracker::FTokenResult Good = Verify(Presented);
    ASSERT_TRUE(Good.IsValue()) << Good.GetResultCode();
    const TSharedPointer<FUserAuthToken> Stored = Tracker(1).GetVerifiedUserAuth(ClientToken->AccountId);
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Stored->State, EAuthTokenState::Valid);
    // 7200 s is the backend's usual access lifetime; the 5 s cover the time between the client's
    // login and this check.
    EXPECT_NEAR(Stored->AccessExpires, 7200.0, 5.0);
    // A client never sees another account's verified token.
    EXPECT_FALSE(Tracker(0).GetVerifiedUserAuth(ClientToken->AccountId));

    // A token that claims another account than the backend's is refused.
    FUserAuthToken Claiming = Presented;
    // The access token stays genuine and only the claimed account differs. The refusal therefore
    // has to come from comparing the claim with the account the backend names.
    Claiming.Response.AccountId = FWideString(u"someone-else");
    EXPECT_EQ(Verify(Claiming).GetResultCode(), TAV_InvalidAuth);
    EXPECT_FALSE(Tracker(1).GetVerifiedUserAuth(FVellAccountId::FromString(u"someone-else")));

    // The client logs out: the revocation ends the entry, and the server's next check refuses the token.
    std::optional<TAV_EResult> LoggedOut;
    Tracker(0).Logout(ClientToken->AccountId, [&LoggedOut](TAV_EResult Code) { LoggedOut = Code; });
    // The token fails inside the Logout call, before any tick, so nothing can use it while the
    // revocation is still under way. The callback comes later, with the answer.
    EXPECT_EQ(ClientToken->State, EAuthTokenState::Failed);
    ASSERT_TRUE(Pump([&] { return LoggedOut.has_value(); }));
    EXPECT_EQ(*LoggedOut, TAV_Success);
    EXPECT_FALSE(Tracker(0).GetUserAuths().Find(ClientToken->AccountId));
    // Uses the copy made before the logout, as a server would that still holds what the client
    // once sent it.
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
    // The value has three forms: 0 is a user token, 1 a page the user must visit, and 2 an
    // external account that is not linked, with the continuation token used for linking below.
    ASSERT_EQ(NotLinked.GetValue().GetIndex(), 2u);
    std::optional<int32> Linked;
    // The task is filed under Lena's account, so the link is made with her credentials, and the
    // continuation token names the external account to add.
    Manager.AddUserAuthTask(MakeShared<FExternalAuthLinkingTask>(
        Owner, Lena->AccountId, NotLinked.GetValue().Get<2>().ContinuationToken,
        [&Linked](const TWebResult<bool>* Result) { Linked = Result->GetResultCode(); }));
    ASSERT_TRUE(Pump([&] { return Linked.has_value(); }));
    EXPECT_EQ(*Linked, TAV_Success);
    // The very same request as before now finds the link and answers with form 0, a token of
    // Lena's account.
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
    // The client id given to the task has to reach the backend, as it says who may use the code.
    EXPECT_NE(Backend().Requests().find("consumingClientId=other-client"), std::string::npos);
    FOAuthTokenRequest Exchange;
    Exchange.GrantType = OAuthWebApi::ETokenGrantType::ExchangeCode;
    Exchange.ExchangeCode = Code->GetValue();
    // Redeemed on the second platform, where this account has never logged in.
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
    // Reads the newest request the backend saw, so it must stay directly behind the deletion; a
    // further request in between would be read instead.
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"body"),
              "token=" + Narrow(Lena->Response.RefreshToken.GetValue()) + "&token_type_hint=refresh_token");
    // The task is handed client credentials, yet this request goes out without them: the refresh
    // token in the body is all it sends.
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
    // The two lifetimes are chosen to lie 100 s apart, so the first stretch can pass the access
    // expiry while the refresh token lives on.
    SetLifetimes(300, 400);
    const TSharedPointer<FUserAuthToken> Gina = LogIn("gina@example.com");
    const TSharedPointer<FUserAuthToken> Hank = LogIn("hank@example.com");
    ASSERT_TRUE(Gina && Hank);
    int Lost = 0;
    Tracker().AddNotifyAuthLost([&Lost](FVellAccountId) { ++Lost; });

    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    // 5 * 70 = 350 s: past the 300 s of the access tokens but within the 400 s of the refresh
    // tokens. Both sessions can still be saved and must not be lost yet.
    for (int Step = 0; Step < 5; ++Step)
        Tracker().Tick(70.0f);
    // One line for five ticks and two accounts, so a long time offline does not fill the log.
    EXPECT_EQ(CountAuthLines(u"Delaying to refresh and verify active authentication session due to the network in "
                             u"TAV_NS_Offline state."),
              1);
    EXPECT_EQ(CountGrants("refresh_token"), 0);
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Online), TAV_Success);
    // No time needs to pass: the work was due all along, and coming online is enough to start it.
    Tracker().Tick(0.0f);
    EXPECT_EQ(CountAuthLines(u"Continuing to verify authentication session validity as networking has been "
                             u"restored."),
              1);
    ASSERT_TRUE(Pump([&] { return Gina->State == EAuthTokenState::Valid && Hank->State == EAuthTokenState::Valid; }));

    // Offline again, past both expiries: the sessions are lost all the same.
    ASSERT_EQ(Platforms[0]->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    // The refreshed tokens have at most 300 and 400 s, so 500 s end both. No request is needed to
    // know that, which is why being offline does not hold it back.
    Tracker().Tick(500.0f);
    EXPECT_EQ(Gina->State, EAuthTokenState::Failed);
    EXPECT_EQ(Hank->State, EAuthTokenState::Failed);
    // Counts from the start of the test, so it also shows that nobody was lost during the first
    // stretch offline.
    EXPECT_EQ(Lost, 2);
    EXPECT_EQ(CountAuthLines(u"Authentication session lost due to expired access and refresh tokens."), 2);
}

TEST_F(AuthClientTest, ReturningToTheForegroundTicksByTheTimeAway)
{
    MakeAccount("ivy@example.com");
    // The hour away exceeds the 3000 s of the access token and stays well within the refresh
    // token's 28800 s, so a refresh can still bring the session back.
    SetLifetimes(3000, 28800);
    const TSharedPointer<FUserAuthToken> Token = LogIn("ivy@example.com");
    ASSERT_TRUE(Token);
    const int64 ClockBefore = Auth().GetAuthClock().TickCount;
    Platforms[0]->Tick();
    ASSERT_EQ(Platforms[0]->SetApplicationStatus(TAV_AS_BackgroundSuspended), TAV_Success);
    // Moves the UTC clock by 3600 s while the platform is suspended. No tick happens in between,
    // so the time away can only be taken from the clock.
    GClockOffset = int64(3600) * 10000000;
    ASSERT_EQ(Platforms[0]->SetApplicationStatus(TAV_AS_Foreground), TAV_Success);
    // An hour away: the access token ran out, so the refresh starts at once.
    EXPECT_EQ(Token->State, EAuthTokenState::Refresh_InProgress);
    EXPECT_EQ(CountAuthLines(u"Application has entered foreground. Ticking tokens with 3600"), 1);
    // The component's own clock moves by the same hour, 3600e7 ticks of 100 ns, within 1e7 ticks
    // or one second for the real time the calls take.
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
        // Seconds added to both expected countdowns. With a server date an hour early, the same
        // expiry lies 7200 + 3600 = 10800 s ahead of it, and the refresh expiry 28800 + 3600 =
        // 32400 s.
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
        // Changes the date the backend puts on its answers; the grant itself is the same in each
        // row.
        Backend().Control("POST", "/control/date", Row.Control);
        const TWebResult<FTokenGrantValue> Result = PasswordGrant("jack@example.com");
        ASSERT_TRUE(Result.IsValue());
        const FUserAuthToken& Token = Result.GetValue().Get<0>();
        EXPECT_EQ(Token.State, EAuthTokenState::Valid);
        EXPECT_NEAR(Token.AccessExpires, 7200.0 + Row.Extra, 3.0);
        EXPECT_NEAR(Token.RefreshExpires, 28800.0 + Row.Extra, 3.0);
        // A missing or empty date falls back to the local calculation without a word; only a text
        // that cannot be read as a time is worth a Warning.
        EXPECT_EQ(CountAuthLines(u"Failed to parse response UTC time, using local calculation"), Row.Warnings);
    }
    // The backend is shared by the whole process, so its normal date is put back for what runs
    // next.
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
        // The form of the value expected on success: 1 for a page to visit, 2 for an account that
        // is not linked. It is not looked at when Code is a failure.
        uint64 Index;
        const char16_t* Warning;
    };
    const std::string Corrective = "\"errorCode\":\"errors.com.vaverazid.oauth.corrective_action_required\"";
    const std::string NotLinked = "\"errorCode\":\"errors.com.vaverazid.account.oauth_external_auth_not_found\"";
    // The URL is required for a corrective action and the token is optional, but a token of the
    // wrong type spoils the whole answer instead of counting as absent. An account that is not
    // linked needs its token, since nothing could be continued without it.
    const FRow Rows[] = {
        {"url only", "{" + Corrective + ",\"continuationUrl\":\"https://portal/fix\"}", TAV_Success, 1, nullptr},
        {"url and token", "{" + Corrective + ",\"continuationUrl\":\"https://portal/fix\",\"continuation\":\"c-1\"}",
         TAV_Success, 1, nullptr},
        {"token only", "{" + Corrective + ",\"continuation\":\"c-1\"}", TAV_UnrecognizedResponse, 0,
         u"corrective action error result without the required fields"},
        {"numeric token", "{" + Corrective + ",\"continuationUrl\":\"u\",\"continuation\":5}", TAV_UnrecognizedResponse,
         0, u"corrective action error result without the required fields"},
        {"not linked", "{" + NotLinked + ",\"continuation\":\"c-2\"}", TAV_Success, 2, nullptr},
        {"not linked without token", "{" + NotLinked + "}", TAV_UnrecognizedResponse, 0,
         u"external auth not found error without the required fields"},
        {"other error", "{\"errorCode\":\"errors.com.vaverazid.common.throttled\"}", TAV_TooManyRequests, 0, nullptr},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        // All rows arrive with status 400, so the form of the result is decided by the body alone.
        // The answer is set for one request, which keeps the rows apart.
        Backend().Inject("oauth-token", 1, 400, TavTest::JsonString(Row.Body));
        const TWebResult<FTokenGrantValue> Result = PasswordGrant("kate@example.com");
        EXPECT_EQ(Result.GetResultCode(), Row.Code);
        if (Row.Code == TAV_Success)
        {
            ASSERT_EQ(Result.GetValue().GetIndex(), Row.Index);
            if (Row.Index == 1)
            {
                // The expected values are read from the row's own body: "portal" occurs in the
                // rows with the full URL, and "c-1" in the one that also carries a token.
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
        // A row without a text expects no match by definition; the others must log their Warning
        // exactly once.
        EXPECT_EQ(Warnings, Row.Warning ? 1 : 0);
    }
}
// ---- Login ---------------------------------------------------------------------------------------------------------

TEST_F(AuthClientTest, BadLoginsAnswerOnALaterTickWithThePartsTexts)
{
    struct FRow
    {
        const char* Label;
        int32 OptionsVersion;
        // Replaces the credentials by a null pointer; the row's own Credentials are then not used.
        bool bNoCredentials;
        TAV_Auth_Credentials Credentials;
        uint64 Flags;
        TAV_EResult Code;
        // The complete line expected in the log. With a null entry, a row that ends in
        // TAV_InvalidParameters must log nothing at all, and for other codes the log is not
        // checked.
        const char16_t* Line;
    };
    const FRow Rows[] = {
        {"options version 0",
         0,
         false,
         {4, "a", "b", TAV_LCT_Password, nullptr, 0},
         0,
         TAV_IncompatibleVersion,
         u"Incompatible TAV_Auth_Login version specified (0), expected range (1 to 3)"},
        {"options version 4",
         4,
         false,
         {4, "a", "b", TAV_LCT_Password, nullptr, 0},
         0,
         TAV_IncompatibleVersion,
         u"Incompatible TAV_Auth_Login version specified (4), expected range (1 to 3)"},
        {"no credentials",
         3,
         true,
         {},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: property cannot be null"},
        {"credentials version 5",
         3,
         false,
         {5, "a", "b", TAV_LCT_Password, nullptr, 0},
         0,
         TAV_IncompatibleVersion,
         u"Incompatible TAV_Auth_Credentials version specified (5), expected range (1 to 4)"},
        {"password without id",
         3,
         false,
         {4, nullptr, "b", TAV_LCT_Password, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_Credentials.Id reason: must not be null or empty"},
        {"password with empty token",
         3,
         false,
         {4, "a", "", TAV_LCT_Password, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_Credentials.Token reason: must not be null or empty"},
        {"exchange code without token",
         3,
         false,
         {4, nullptr, nullptr, TAV_LCT_ExchangeCode, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_Credentials.Token reason: must not be null or empty"},
        {"persistent auth with empty id",
         3,
         false,
         {4, "", nullptr, TAV_LCT_PersistentAuth, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: Id must be null when using "
         u"TAV_ELoginCredentialType::TAV_LCT_PersistentAuth"},
        {"persistent auth with token",
         3,
         false,
         {4, nullptr, "t", TAV_LCT_PersistentAuth, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: Token must be null when using "
         u"TAV_ELoginCredentialType::TAV_LCT_PersistentAuth"},
        {"external type 4",
         3,
         false,
         {4, nullptr, "t", TAV_LCT_ExternalAuth, nullptr, 4},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_Credentials.ExternalType reason: invalid type"},
        {"device code with credentials 4",
         3,
         false,
         {4, nullptr, nullptr, TAV_LCT_DeviceCode, nullptr, 0},
         0,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_Credentials.Type reason: TAV_LCT_DeviceCode is no longer supported since "
         u"TAV_Auth_Credentials version 4"},
        {"refresh token with credentials 1",
         3,
         false,
         {1, nullptr, "t", TAV_LCT_RefreshToken, nullptr, 0},
         0,
         TAV_InvalidParameters,
         nullptr},
        {"unknown type", 3, false, {4, "a", "b", 99, nullptr, 0}, 0, TAV_InvalidParameters, nullptr},
        {"device code without user interface",
         3,
         false,
         {3, nullptr, nullptr, TAV_LCT_DeviceCode, nullptr, 0},
         TAV_LF_NO_USER_INTERFACE,
         TAV_Auth_UserInterfaceRequired,
         u"Invalid parameter TAV_Auth_LoginOptions.LoginFlags reason: user interface is required by the "
         u"TAV_LCT_DeviceCode login method"},
        {"account portal without user interface",
         3,
         false,
         {4, nullptr, nullptr, TAV_LCT_AccountPortal, nullptr, 0},
         TAV_LF_NO_USER_INTERFACE,
         TAV_Auth_UserInterfaceRequired,
         u"Invalid parameter TAV_Auth_LoginOptions.LoginFlags reason: user interface is required by the "
         u"TAV_LCT_AccountPortal login method"},
        {"persistent auth with nothing stored",
         3,
         false,
         {4, nullptr, nullptr, TAV_LCT_PersistentAuth, nullptr, 0},
         0,
         TAV_InvalidAuth,
         nullptr},
    };
    // The last row expects an empty store, and a persistent login left by an earlier test would
    // make it succeed or go to the backend.
    DeletePersistentAuth(Auth().GetPersistentCredentialStore());
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.Label);
        TakeCategoryTexts("LogTAVAuth");
        FLoginRun Run;
        TAV_Auth_LoginOptions Options{Row.OptionsVersion, Row.bNoCredentials ? nullptr : &Row.Credentials, 0,
                                      Row.Flags};
        TAV_Auth_Login(Handle(), &Options, &Run, &OnLogin);
        EXPECT_TRUE(Run.Calls.empty()) << "never inside the call";
        // A few ticks without waiting are enough, because these answers need no exchange with the
        // backend.
        Settle();
        ASSERT_EQ(Run.Calls.size(), 1u);
        EXPECT_EQ(Run.Calls[0].ResultCode, Row.Code);
        EXPECT_EQ(Run.Calls[0].ClientData, &Run);
        EXPECT_EQ(Run.Calls[0].LocalUserId, nullptr);
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVAuth");
        int Matches = 0;
        // Compares the whole line, unlike CountAuthLines, which accepts the text anywhere in it.
        for (const std::u16string& Line : Lines)
            Matches += Row.Line && Line == Row.Line;
        if (Row.Line)
        {
            EXPECT_EQ(Matches, 1) << Narrow(FWideString(Row.Line));
        }
        else if (Row.Code == TAV_InvalidParameters)
        {
            EXPECT_TRUE(Lines.empty());
        }
    }
    // Shows that the rows with a password were refused before anything was sent.
    EXPECT_EQ(CountGrants("password"), 0);
}

TEST_F(AuthClientTest, PasswordLoginFetchesTheAccountBeforeTheGameHears)
{
    MakeAccount("mia@example.com");
    TAV_Auth_AddNotifyLoginStatusChangedOptions Notify{1};
    TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Notify, nullptr, &OnLoginStatus);

    // Asks for every bit of the low 16, to show below that only the known scopes reach the
    // request.
    const FLoginRun Run = Login(0, TAV_LCT_Password, "mia@example.com", "pw", {}, 0, 0, 0xFFFF);
    ASSERT_FALSE(Run.bCalledInside);
    ASSERT_EQ(Run.Calls.size(), 1u);
    ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
    const FVellAccountId Mia{Run.Final.LocalUserId};
    EXPECT_EQ(Run.Final.SelectedAccountId, Mia.Handle);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Mia.Handle), TAV_LS_LoggedIn);
    // Six scopes and openid, never more: the flags' other bits are not read.
    const std::string Log = Backend().Requests();
    EXPECT_NE(Log.find("scope=basic_profile+friends_list+presence+friends_management+email+country+openid"),
              std::string::npos);
    EXPECT_NE(Log.find("\"oauth-accounts\""), std::string::npos);
    EXPECT_NE(Log.find("{\"accountId\": \"" + Narrow(Auth().GetUserAuth(Mia)->Response.AccountId.GetValue()) + "\"}"),
              std::string::npos);
    const TSharedPointer<FLoggedInUser> Record = Auth().GetLoggedInAccountRecord(Mia);
    // Name and country come from the account lookup, not from the grant. The login waits for it,
    // which is why the failing lookup at the end of this test ends the login.
    ASSERT_TRUE(Record && Record->DisplayName.IsSet());
    EXPECT_EQ(Narrow(Record->DisplayName.GetValue()), "mia@example.com");
    EXPECT_EQ(Narrow(Record->Country.GetValue()), "FI");
    ASSERT_EQ(GLoginEvents.size(), 1u);
    EXPECT_EQ(GLoginEvents[0].Previous, TAV_LS_NotLoggedIn);

    // A second login of the live account changes nothing the listeners hear.
    EXPECT_EQ(Login(0, TAV_LCT_Password, "mia@example.com", "pw").Final.ResultCode, TAV_Success);
    EXPECT_EQ(GLoginEvents.size(), 1u);

    // The live refresh token answers at once, without a request; a wrong password goes to the backend.
    const int Refreshes = CountGrants("refresh_token");
    const std::string Refresh = Narrow(Auth().GetUserAuth(Mia)->Response.RefreshToken.GetValue());
    // The token belongs to an account that is already logged in here, so the login is answered
    // from the live session and the count of refresh grants stays the same.
    const FLoginRun Again = Login(0, TAV_LCT_RefreshToken, nullptr, Refresh.c_str());
    EXPECT_EQ(Again.Final.ResultCode, TAV_Success);
    EXPECT_EQ(Again.Final.LocalUserId, Mia.Handle);
    EXPECT_EQ(CountGrants("refresh_token"), Refreshes);
    EXPECT_EQ(Login(0, TAV_LCT_Password, "mia@example.com", "wrong").Final.ResultCode, TAV_InvalidCredentials);

    // A failing account lookup ends the login with its code, and the account is not logged in.
    MakeAccount("noor@example.com");
    Backend().Inject("oauth-accounts", 1, 403,
                     TavTest::JsonString("{\"errorCode\":\"errors.com.vaverazid.common.missing_permission\"}"));
    const FLoginRun Refused = Login(0, TAV_LCT_Password, "noor@example.com", "pw");
    EXPECT_NE(Refused.Final.ResultCode, TAV_Success);
    // The account is named even though the login failed, so the game can tell whom the failure
    // concerns; it must still not count as logged in.
    ASSERT_NE(Refused.Final.LocalUserId, nullptr);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Refused.Final.LocalUserId), TAV_LS_NotLoggedIn);
    EXPECT_FALSE(Auth().GetLoggedInAccountRecord(FVellAccountId{Refused.Final.LocalUserId}));
}

TEST_F(AuthClientTest, DeviceCodeLoginShowsThePinThenPersistsAndPersistentAuthReturns)
{
    const std::string Olga = MakeAccount("olga@example.com");
    DeletePersistentAuth(Auth().GetPersistentCredentialStore());
    const FLoginRun Run = Login(0, TAV_LCT_DeviceCode, nullptr, nullptr,
                                [&](FLoginRun& Now)
                                {
                                    static size_t Approved = 0;
                                    // The first call brings the code to be confirmed. The step
                                    // runs on each pass of the pump, so the guard sends the
                                    // confirmation once for this run.
                                    if (Now.Calls.size() == 1 && Approved != reinterpret_cast<size_t>(&Now))
                                    {
                                        Approved = reinterpret_cast<size_t>(&Now);
                                        Backend().Control("POST", "/control/oauth/device",
                                                          "{\"user_code\":\"" + Now.Calls[0].UserCode +
                                                              "\",\"accountId\":\"" + Olga + "\"}");
                                    }
                                });
    // One call with the code and one with the result; polling in between is not reported to the
    // game.
    ASSERT_EQ(Run.Calls.size(), 2u);
    EXPECT_EQ(Run.Calls[0].ResultCode, TAV_Auth_PinGrantCode);
    EXPECT_TRUE(Run.Calls[0].bPin);
    EXPECT_EQ(Run.Calls[0].PinVersion, 2);
    EXPECT_EQ(Run.Calls[0].ExpiresIn, 600);
    EXPECT_NE(Run.Calls[0].VerificationUriComplete.find("userCode=" + Run.Calls[0].UserCode), std::string::npos);
    ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
    // The device login asks for offline access, so its refresh token is kept for the next start.
    EXPECT_NE(Backend().Requests().find("scope=offline_access+openid"), std::string::npos);
    FWideString Stored;
    ASSERT_EQ(Auth().GetPersistentCredentialStore().Read(PersistentAuthSlot, Stored), TAV_Success);
    // The code lets whoever reads it confirm the login, so it must not stand in any log line of
    // the component.
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVAuth"))
        EXPECT_EQ(Line.find(Wide(Run.Calls[0].UserCode).GetCharArray().GetData()), std::u16string::npos) << "redacted";

    // The next start: the persistent login uses the stored refresh token, as scope "offline_access openid".
    Platforms[0]->Shutdown();
    Platforms[0] = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}}, std::nullopt);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Platforms[0]->Init(u"Sample Game", u"1.0", 0, &Options));
    Platforms[0]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    const FLoginRun Persistent = Login(0, TAV_LCT_PersistentAuth, nullptr, nullptr);
    ASSERT_EQ(Persistent.Final.ResultCode, TAV_Success);
    EXPECT_EQ(Narrow(Auth().GetUserAuth(FVellAccountId{Persistent.Final.LocalUserId})->Response.AccountId.GetValue()),
              Olga);

    // A refused refresh token is forgotten; a login without connection would have kept it.
    ASSERT_EQ(Auth().GetPersistentCredentialStore().Write(PersistentAuthSlot, FWideString(u"spent")), TAV_Success);
    EXPECT_EQ(Login(0, TAV_LCT_PersistentAuth, nullptr, nullptr).Final.ResultCode, TAV_Auth_InvalidRefreshToken);
    EXPECT_EQ(Auth().GetPersistentCredentialStore().Read(PersistentAuthSlot, Stored), TAV_NotFound);
}

namespace
{
// The seconds the platform reads while FakeSeconds is installed. They move only when the test adds
// to them, so 300 s of waiting take far less real time.
double GFakeSeconds = 0.0;
double FakeSeconds()
{
    return GFakeSeconds;
}
} // namespace

TEST_F(AuthClientTest, UnconfirmedDeviceCodeExpiresJustAfterItsLifetimeInTicks)
{
    // The code lives 300 s and may be polled every 5 s; both are counted in the test's own
    // seconds.
    Backend().Control("POST", "/control/oauth/lifetimes", "{\"device\":300,\"interval\":5}");
    // Starts a little ahead of the real clock, so that time does not run backwards for anything
    // that has already read it.
    GFakeSeconds = FPlatformClockSeam::Seconds() + 1.0;
    FPlatformClockSeam::SetForTesting(&FakeSeconds, &ShiftedUtcNow);
    FLoginRun Run;
    TAV_Auth_Credentials Credentials{3, nullptr, nullptr, TAV_LCT_DeviceCode, nullptr, 0};
    TAV_Auth_LoginOptions Options{2, &Credentials, 0, TAV_LF_NO_USER_INTERFACE};
    // Version 2 options carry no login flags: the flag is not read.
    TAV_Auth_Login(Handle(), &Options, &Run, &OnLogin);
    double Elapsed = 0.0;
    // A limit in real time, in case the login never ends; the simulated seconds play no part in
    // it.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsFinal(Run) && std::chrono::steady_clock::now() < Deadline)
    {
        Platforms[0]->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // One second per tick once the code is shown (a request in flight is waited for in real time); before it,
        // the transport's own timers need time to move.
        if (!Run.Calls.empty())
        {
            // Elapsed starts with the call that shows the code, so it measures the code's lifetime
            // without the time the first request took.
            GFakeSeconds += 1.0;
            Elapsed += 1.0;
        }
        else
        {
            GFakeSeconds += 0.002;
        }
    }
    Settle();
    ASSERT_TRUE(IsFinal(Run)) << Run.Calls.size() << " calls, " << Elapsed << " s";
    EXPECT_EQ(Run.Calls.front().ResultCode, TAV_Auth_PinGrantCode);
    EXPECT_EQ(Run.Calls.back().ResultCode, TAV_Auth_PinGrantExpired);
    // Never before the lifetime; after it only by the ticks the final answer takes to arrive.
    EXPECT_GT(Elapsed, 300.0);
    EXPECT_LT(Elapsed, 340.0);
    // At most one poll per interval; ticks spent on a request in flight count towards the lifetime too.
    const int Polls = CountGrants("device_code");
    EXPECT_GE(Polls, 3);
    EXPECT_LE(Polls, 61);
    // An expired code must leave nothing behind; the address of its page is dropped together with
    // it.
    EXPECT_TRUE(Tracker().GetPendingDeviceVerificationUris().IsEmpty());
}

TEST_F(AuthClientTest, ExternalLoginsCheckTheTokensAccountAndLinkThroughTheContinuanceToken)
{
    MakeAccount("pia@example.com", "{\"steam\":\"SteamPia\"}");
    // The expected id may differ in letter case only.
    const FLoginRun Pia = Login(0, TAV_LCT_ExternalAuth, "steampia", "SteamPia", {}, 18);
    // Type 18 is a Steam session ticket. The id given with it is the account the game expects, and
    // it is compared with the account the token turns out to name.
    ASSERT_EQ(Pia.Final.ResultCode, TAV_Success);
    EXPECT_NE(Backend().Requests().find("external_auth_type=steam_session_ticket"), std::string::npos);
    const FVellAccountId PiaId{Pia.Final.LocalUserId};
    const FWideString Live = Auth().GetUserAuth(PiaId)->Response.AccessToken;

    // A token for another external account is revoked; Pia's own session goes on.
    const FLoginRun Wrong = Login(0, TAV_LCT_ExternalAuth, "SteamSomeoneElse", "SteamPia", {}, 18);
    // The ticket is valid and belongs to Pia, but the game asked for another account, so the login
    // must not hand out hers.
    EXPECT_EQ(Wrong.Final.ResultCode, TAV_Auth_WrongAccount);
    EXPECT_EQ(Wrong.Calls.size(), 1u);
    // The ids appear shortened, "SteamPia" as "S...a" and "SteamSomeoneElse" as "Ste...lse", so
    // the log helps to tell them apart without showing them whole.
    EXPECT_EQ(CountAuthLines(u"Received User Auth for a different external account ID than expected. "
                             u"Actual=[S...a] Expected=[Ste...lse]"),
              1);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), PiaId.Handle), TAV_LS_LoggedIn);
    // The mistaken login was granted a token of the same account. Revoking that one must not
    // replace or end the token Pia already had.
    EXPECT_TRUE(Auth().GetUserAuth(PiaId)->Response.AccessToken == Live);
    EXPECT_TRUE(IsActive(Live));

    // An unlinked external account: the game gets a continuance token and links it to the logged-in Pia.
    const FLoginRun Unlinked = Login(0, TAV_LCT_ExternalAuth, nullptr, "psn-pia", {}, 2);
    // No account is logged in, and the code alone looks like a plain failure; the continuance
    // token is what tells the game that linking is possible.
    EXPECT_EQ(Unlinked.Final.ResultCode, TAV_InvalidUser);
    EXPECT_EQ(Unlinked.Final.LocalUserId, nullptr);
    ASSERT_NE(Unlinked.Final.ContinuanceToken, nullptr);
    char Text[64];
    // Goes in as the size of the buffer. It is used again further down, after the token is spent,
    // when the call has to fail.
    int32_t Length = sizeof(Text);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Unlinked.Final.ContinuanceToken, Text, &Length), TAV_Success);

    struct FLinkCall
    {
        std::optional<TAV_Auth_LinkAccountCallbackInfo> Info;
    } Link, Again;
    // Captures nothing, so it can be passed as a plain function pointer; the record to fill comes
    // through ClientData, and the whole struct is copied out of the callback.
    const auto OnLink = [](const TAV_Auth_LinkAccountCallbackInfo* Info)
    { static_cast<FLinkCall*>(Info->ClientData)->Info = *Info; };
    TAV_Auth_LinkAccountOptions Options{1, TAV_LA_LinkToLocalUser, Unlinked.Final.ContinuanceToken, PiaId.Handle};
    TAV_Auth_LinkAccount(Handle(), &Options, &Link, OnLink);
    ASSERT_TRUE(Pump([&] { return Link.Info.has_value(); }));
    EXPECT_EQ(Link.Info->ResultCode, TAV_Success);
    EXPECT_EQ(Link.Info->LocalUserId, PiaId.Handle);
    EXPECT_EQ(Link.Info->SelectedAccountId, PiaId.Handle);
    // Used up: refused without reading the released record, by LinkAccount and by the string export.
    TAV_Auth_LinkAccount(Handle(), &Options, &Again, OnLink);
    // Even a refusal known at once is delivered on a later tick, so the game never gets the
    // callback before LinkAccount has returned.
    EXPECT_FALSE(Again.Info.has_value());
    Settle();
    ASSERT_TRUE(Again.Info.has_value());
    EXPECT_EQ(Again.Info->ResultCode, TAV_NotFound);
    EXPECT_EQ(CountAuthLines(u"Invalid parameter TAV_Auth_LinkAccountOptions.ContinuanceToken reason: is invalid"), 1);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Unlinked.Final.ContinuanceToken, Text, &Length), TAV_InvalidParameters);
    // Linked now: the PSN login is Pia's.
    EXPECT_EQ(Login(0, TAV_LCT_ExternalAuth, nullptr, "psn-pia", {}, 2).Final.LocalUserId, PiaId.Handle);
}

TEST_F(AuthClientTest, CorrectiveActionContinuesInTheBrowserOrNeedsTheUserInterface)
{
    const std::string Rosa = MakeAccount("rosa@example.com");
    // From now on a login of this account is answered with a page to visit, whatever its password.
    Backend().Control("POST", "/control/oauth/corrective", "{\"accountId\":\"" + Rosa + "\"}");
    // With the flag set there is no way to show the page, so the login ends with a code of its own
    // instead of waiting for a user.
    EXPECT_EQ(Login(0, TAV_LCT_Password, "rosa@example.com", "pw", {}, 0, TAV_LF_NO_USER_INTERFACE).Final.ResultCode,
              TAV_Auth_UserInterfaceRequired);
    EXPECT_EQ(CountAuthLines(u"Login would require prompting user for interaction. Skipping because "
                             u"TAV_LF_NO_USER_INTERFACE was set"),
              1);
    // Without an overlay the continuation becomes a device login; the stand-in browser confirms it.
    const FLoginRun Run = Login(0, TAV_LCT_Password, "rosa@example.com", "pw");
    ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
    // The login goes on as a device login internally, but no call with a code reaches the game: it
    // asked for a password login and gets one result.
    EXPECT_EQ(Run.Calls.size(), 1u);
    EXPECT_NE(Backend().Requests().find("continuation_token="), std::string::npos);
    EXPECT_EQ(CountAuthLines(u"UserAuthGenerated: Account Portal overlay failed to load for corrective action; "
                             u"falling back to browser based flow"),
              1);
}

TEST_F(AuthClientTest, AccountOperationsAnswerWhenThePartsSay)
{
    MakeAccount("sara@example.com");
    const TSharedPointer<FUserAuthToken> Sara = LogIn("sara@example.com");
    ASSERT_TRUE(Sara);
    struct FCalls
    {
        // Filled by the logout callback alone, which notes whether the status listeners had
        // already been called when it ran.
        std::vector<std::string> Order;
        std::optional<TAV_EResult> Code;
    } Calls;

    // Logout: a stranger is refused inside the call; Sara's listeners hear before her callback, on a later tick.
    GLoginEvents.clear();
    TAV_Auth_AddNotifyLoginStatusChangedOptions Notify{1};
    TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Notify, &Calls, &OnLoginStatus);
    TAV_Auth_LogoutOptions Stranger{1, FVellAccountId::FromString(u"nobody").Handle};
    TAV_Auth_Logout(Handle(), &Stranger, &Calls,
                    [](const TAV_Auth_LogoutCallbackInfo* Info)
                    { static_cast<FCalls*>(Info->ClientData)->Code = Info->ResultCode; });
    // No tick lies between the call and this check, so the refusal was delivered inside
    // TAV_Auth_Logout. The real logout below has to wait for a later tick.
    EXPECT_EQ(Calls.Code, TAV_InvalidUser);

    // CopyUserAuthToken: every field, then a game server verifies the copy with the backend.
    TAV_Auth_CopyUserAuthTokenOptions CopyOptions{1};
    TAV_Auth_Token* Copy = nullptr;
    // Each successful copy belongs to the caller and is given back with TAV_Auth_Token_Release.
    ASSERT_EQ(TAV_Auth_CopyUserAuthToken(Handle(), &CopyOptions, Sara->AccountId.Handle, &Copy), TAV_Success);
    EXPECT_EQ(Copy->ApiVersion, 2);
    EXPECT_STREQ(Copy->App, "");
    EXPECT_EQ(Copy->AccountId, Sara->AccountId.Handle);
    EXPECT_EQ(Copy->AccessToken, Narrow(Sara->Response.AccessToken));
    EXPECT_EQ(Copy->AuthType, TAV_ATT_User);
    EXPECT_NEAR(Copy->ExpiresIn, 7200.0, 5.0);
    EXPECT_EQ(std::string(Copy->ExpiresAt).size(), 24u);
    EXPECT_EQ(Copy->RefreshToken, Narrow(Sara->Response.RefreshToken.GetValue()));
    TAV_Auth_Token_Release(Copy);
    EXPECT_EQ(TAV_Auth_CopyUserAuthToken(Handle(), &CopyOptions, FVellAccountId::FromString(u"x").Handle, &Copy),
              TAV_NotFound);
    // Copy still held the address of the token released above, so null here proves that a failed
    // copy overwrites the caller's pointer.
    EXPECT_EQ(Copy, nullptr);
    ASSERT_EQ(TAV_Auth_CopyUserAuthToken(Handle(), &CopyOptions, Sara->AccountId.Handle, &Copy), TAV_Success);

    // Without bWait the result is read straight after the call, so a value then means that the
    // answer came inside it. With bWait the platform at Index is ticked until the backend has
    // answered.
    const auto Verify = [this](int32 Index, const TAV_Auth_Token* Token, bool bWait)
    {
        std::optional<TAV_EResult> Code;
        TAV_Auth_VerifyUserAuthOptions Options{1, Token};
        TAV_Auth_VerifyUserAuth(Handle(Index), &Options, &Code,
                                [](const TAV_Auth_VerifyUserAuthCallbackInfo* Info)
                                { *static_cast<std::optional<TAV_EResult>*>(Info->ClientData) = Info->ResultCode; });
        if (bWait)
            Pump([&] { return Code.has_value(); }, Index);
        return Code;
    };
    EXPECT_EQ(Verify(0, Copy, false), TAV_NotImplemented) << "a client, inside the call";
    // Copies the struct but not the texts it points to. It may be used only while Copy lives, and
    // only Copy is released.
    TAV_Auth_Token Bad = *Copy;
    Bad.AuthType = TAV_ATT_Client;
    EXPECT_EQ(Verify(1, &Bad, false), TAV_InvalidAuth);
    EXPECT_EQ(Verify(1, Copy, true), TAV_Success);
    EXPECT_TRUE(Tracker(1).GetVerifiedUserAuth(Sara->AccountId));
    TAV_Auth_Token_Release(Copy);
    // A null token is accepted and ignored.
    TAV_Auth_Token_Release(nullptr);

    // The logout itself.
    Calls.Code.reset();
    TAV_Auth_LogoutOptions Options{1, Sara->AccountId.Handle};
    TAV_Auth_Logout(Handle(), &Options, &Calls,
                    [](const TAV_Auth_LogoutCallbackInfo* Info)
                    {
                        auto* Seen = static_cast<FCalls*>(Info->ClientData);
                        Seen->Code = Info->ResultCode;
                        // The listener writes to GLoginEvents, so an empty list at this moment
                        // means the callback ran first. The list has been empty since before the
                        // refused logout.
                        Seen->Order.push_back(GLoginEvents.empty() ? "callback first" : "listeners first");
                    });
    EXPECT_FALSE(Calls.Code.has_value());
    ASSERT_TRUE(Pump([&] { return Calls.Code.has_value(); }));
    EXPECT_EQ(*Calls.Code, TAV_Success);
    EXPECT_EQ(Calls.Order, std::vector<std::string>{"listeners first"});
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Sara->AccountId.Handle), TAV_LS_NotLoggedIn);

    // DeletePersistentAuth: nothing stored answers on a later tick; a stored login is forgotten and revoked.
    DeletePersistentAuth(Auth().GetPersistentCredentialStore());
    std::optional<TAV_EResult> Deleted;
    const auto OnDeleted = [](const TAV_Auth_DeletePersistentAuthCallbackInfo* Info)
    { *static_cast<std::optional<TAV_EResult>*>(Info->ClientData) = Info->ResultCode; };
    TAV_Auth_DeletePersistentAuthOptions Delete{2, nullptr};
    TAV_Auth_DeletePersistentAuth(Handle(), &Delete, &Deleted, OnDeleted);
    EXPECT_FALSE(Deleted.has_value());
    Settle();
    EXPECT_EQ(Deleted, TAV_NotFound);
    const TSharedPointer<FUserAuthToken> Again = LogIn("sara@example.com");
    ASSERT_TRUE(Again);
    const FWideString Refresh = Again->Response.RefreshToken.GetValue();
    // Puts the refresh token into the slot directly, so the deletion has something both to forget
    // and to revoke.
    ASSERT_EQ(Auth().GetPersistentCredentialStore().Write(PersistentAuthSlot, Refresh), TAV_Success);
    Deleted.reset();
    TAV_Auth_DeletePersistentAuth(Handle(), &Delete, &Deleted, OnDeleted);
    ASSERT_TRUE(Pump([&] { return Deleted.has_value(); }));
    EXPECT_EQ(*Deleted, TAV_Success);
    FWideString Left;
    // The slot is already empty when the callback has reported success; the request checked next
    // shows that the token was ended at the backend as well.
    EXPECT_EQ(Auth().GetPersistentCredentialStore().Read(PersistentAuthSlot, Left), TAV_NotFound);
    EXPECT_NE(Backend().Requests().find("token_type_hint=refresh_token"), std::string::npos);
}
// A game that logs out and straight back in: the logout's revocation, answered only after the new login has its
// token, revokes the old token and leaves the new login logged in with its token, scopes and refreshes.
TEST_F(AuthClientTest, LoginAfterALogoutKeepsItsTokenWhenTheRevocationAnswersLate)
{
    MakeAccount("nina@example.com");
    const TSharedPointer<FUserAuthToken> First = LogIn("nina@example.com");
    ASSERT_TRUE(First);
    const FVellAccountId Account = First->AccountId;
    const FWideString FirstAccess = First->Response.AccessToken;

    // The backend holds this answer until the test releases it, and the request still takes its
    // real effect. That puts the revocation's answer behind the second login on purpose instead of
    // by luck.
    Backend().Inject("oauth-revoke", 1, 200, "\"\"", ",\"hold\":true,\"passthrough\":true");
    std::optional<TAV_EResult> LoggedOut;
    const TAV_Auth_LogoutOptions Options{1, Account.Handle};
    TAV_Auth_Logout(Handle(), &Options, &LoggedOut,
                    [](const TAV_Auth_LogoutCallbackInfo* Info)
                    { *static_cast<std::optional<TAV_EResult>*>(Info->ClientData) = Info->ResultCode; });
    // The callback arrives while the revocation's answer is still held, so a logout does not wait
    // for the backend.
    ASSERT_TRUE(Pump([&] { return LoggedOut.has_value(); }));
    EXPECT_EQ(*LoggedOut, TAV_Success);
    ASSERT_TRUE(Pump([] { return Backend().Requests().find("/revoke\"") != std::string::npos; }))
        << "the revocation reached the backend";

    GLoginEvents.clear();
    const TAV_Auth_AddNotifyLoginStatusChangedOptions Notify{1};
    const TAV_NotificationId Listening =
        TAV_Auth_AddNotifyLoginStatusChanged(Handle(), &Notify, nullptr, &OnLoginStatus);
    const TSharedPointer<FUserAuthToken> Second = LogIn("nina@example.com");
    ASSERT_TRUE(Second);
    const FWideString SecondAccess = Second->Response.AccessToken;
    // If both logins had the same token, the checks below could not tell a revocation of the old
    // one from one of the new.
    ASSERT_NE(SecondAccess, FirstAccess);
    ASSERT_EQ(GLoginEvents.size(), 1u);
    EXPECT_EQ(GLoginEvents[0].Current, TAV_LS_LoggedIn);

    // The revocation's answer, and every answer and callback it brings, arrive.
    Backend().Control("POST", "/control/release", "{\"route\":\"oauth-revoke\"}");
    FHttpTransportManager* const Transport = FHttpService::GetManager();
    ASSERT_NE(Transport, nullptr);
    // Waits until no request is tracked and no task is pending, so that everything the late answer
    // sets off has happened before the session is judged.
    ASSERT_TRUE(Pump(
        [&] { return Transport->NumTrackedRequests() == 0 && !Platforms[0]->GetTaskManager()->HasPendingWork(); }));
    EXPECT_FALSE(IsActive(FirstAccess));

    EXPECT_EQ(TAV_Auth_GetLoginStatus(Handle(), Account.Handle), TAV_LS_LoggedIn);
    // A cleanup that looked up the session by account alone would empty the new login here; the
    // scopes, the copied token and the backend's answer are each checked for that.
    EXPECT_TRUE(Auth().HasAccountScopes(Account, 0x5));
    const TAV_Auth_CopyUserAuthTokenOptions CopyOptions{1};
    TAV_Auth_Token* Copy = nullptr;
    ASSERT_EQ(TAV_Auth_CopyUserAuthToken(Handle(), &CopyOptions, Account.Handle, &Copy), TAV_Success);
    EXPECT_EQ(Copy->AccessToken, Narrow(SecondAccess));
    TAV_Auth_Token_Release(Copy);
    EXPECT_TRUE(IsActive(SecondAccess));
    // The one event is the second login's own; a late log-out would have added another.
    EXPECT_EQ(GLoginEvents.size(), 1u) << "no status change after the login's";
    TAV_Auth_RemoveNotifyLoginStatusChanged(Handle(), Listening);
}

TEST_F(AuthClientTest, EveryOtherCredentialTypeLogsInAgainstTheBackend)
{
    const std::string Tove = MakeAccount("tove@example.com");
    const TSharedPointer<FUserAuthToken> Here = LogIn("tove@example.com");
    ASSERT_TRUE(Here);

    // A refresh token of this instance logs the same account in on the other one, through a real grant.
    const std::string Refresh = Narrow(Here->Response.RefreshToken.GetValue());
    // The second platform does not know the account yet, so the token cannot be answered from a
    // live session and has to be granted by the backend.
    const FLoginRun ByRefresh = Login(1, TAV_LCT_RefreshToken, nullptr, Refresh.c_str());
    ASSERT_EQ(ByRefresh.Final.ResultCode, TAV_Success);
    EXPECT_EQ(ByRefresh.Final.LocalUserId, Here->AccountId.Handle);

    // An exchange code made here does the same.
    std::optional<TWebResult<FWideString>> Code;
    Platforms[0]->GetTaskManager()->AddUserAuthTask(MakeShared<FGetExchangeCodeTask>(
        TWeakPointer<FVaveRazidPlatform>(Platforms[0]), Here->AccountId, TOptionalValue<FWideString>(),
        TOptionalValue<FWideString>(), TOptionalValue<FWideString>(),
        [&Code](const TWebResult<FWideString>* Result) { Code.emplace(*Result); }));
    ASSERT_TRUE(Pump([&] { return Code.has_value(); }));
    ASSERT_TRUE(Code->IsValue());
    const std::string Exchange = Narrow(Code->GetValue());
    EXPECT_EQ(Login(1, TAV_LCT_ExchangeCode, nullptr, Exchange.c_str()).Final.ResultCode, TAV_Success);
    // The same text a second time: a code is good for one login, and the check accepts any
    // failure.
    EXPECT_NE(Login(1, TAV_LCT_ExchangeCode, nullptr, Exchange.c_str()).Final.ResultCode, TAV_Success) << "spent";

    // The developer tool on its plain loopback listener: one GET, the client's credentials, the name one segment.
    const std::string Answer =
        Backend().Control("POST", "/control/devtool", "{\"name\":\"tove dev/1\",\"accountId\":\"" + Tove + "\"}");
    const size_t At = Answer.find("\"port\":");
    ASSERT_NE(At, std::string::npos) << Answer;
    // The searched text with its quotes and colon is 7 characters long, so the number starts right
    // behind it; stoi passes over a blank and stops at the first character that is not a digit.
    const std::string Address = "127.0.0.1:" + std::to_string(std::stoi(Answer.substr(At + 7)));
    const FLoginRun ByTool = Login(1, TAV_LCT_Developer, Address.c_str(), "tove dev/1");
    ASSERT_EQ(ByTool.Final.ResultCode, TAV_Success);
    EXPECT_EQ(ByTool.Final.LocalUserId, Here->AccountId.Handle);
    const std::string Log = Backend().Requests();
    // The name holds a space and a slash. Unescaped, the slash would split it into two path
    // segments, so both are sent as %20 and %2F.
    EXPECT_NE(Log.find("\"raw_path\": \"/tove%20dev%2F1/exchange_code\""), std::string::npos);
    EXPECT_EQ(Login(1, TAV_LCT_Developer, Address.c_str(), "nobody").Final.ResultCode, TAV_NotFound);
    // A number instead of a text, no field, a list instead of an object, and no JSON at all: each
    // comes with status 200, so only reading the body can tell that it is unusable.
    for (const char* Body : {"{\"exchange_code\":42}", "{}", "[\"exchange_code\"]", "not json"})
    {
        SCOPED_TRACE(Body);
        Backend().Inject("devtool-exchange-code", 1, 200, TavTest::JsonString(Body));
        EXPECT_EQ(Login(1, TAV_LCT_Developer, Address.c_str(), "tove dev/1").Final.ResultCode,
                  TAV_UnrecognizedResponse);
    }
    // Counted after the loop, so it needs one line from each of the four bodies.
    EXPECT_EQ(CountAuthLines(u"Failed to get an exchange code from the dev auth tool due to missing exchange_code "
                             u"field"),
              4);
    // A path, user information, a query and a blank: each would change where the request goes or
    // what it asks for, so the address is refused unless it is a plain host and port.
    for (const char* Bad : {"127.0.0.1:1/x", "evil.example@127.0.0.1:1", "127.0.0.1:1?a", "127.0.0.1 :1"})
    {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(Login(1, TAV_LCT_Developer, Bad, "tove").Final.ResultCode, TAV_InvalidParameters);
    }

    // The account portal without an overlay: the platform browser opens the page and the device code is polled.
    Backend().Control("POST", "/control/oauth/activation", "{\"accountId\":\"" + Tove + "\"}");
    // No overlay is loaded for this suite's platforms, so the login goes through the browser and
    // needs nothing from a step function.
    const FLoginRun ByPortal = Login(1, TAV_LCT_AccountPortal, nullptr, nullptr);
    ASSERT_EQ(ByPortal.Final.ResultCode, TAV_Success);
    EXPECT_EQ(ByPortal.Final.LocalUserId, Here->AccountId.Handle);
    EXPECT_EQ(CountAuthLines(u"LaunchAccountPortalWithPlatformBrowser: Successfully launched with platform browser"),
              1);
}
} // namespace

TEST_F(AuthClientTest, AnExternalAccountLeavingItsPlatformEndsTheLoginThatExpectsIt)
{
    // The grant answers late; by then the Steam account has logged out of its platform.
    Backend().Inject("oauth-token", 1, 400,
                     "{\"errorCode\":\"errors.com.vaverazid.account.invalid_account_credentials\","
                     "\"numericErrorCode\":18031,\"errorMessage\":\"late\"}",
                     ",\"delay\":1.5");
    // The same id as in the login's credentials, under the kind that belongs to credential type
    // 18. Both have to match for the status change to concern this login.
    const FIntegratedPlatformAccountId Steam = FIntegratedPlatformAccountId::FromString(
        FInternedName::FromWideCString(u"STEAM"), FWideString(u"76561197960287930"));
    ASSERT_TRUE(Steam.IsValid());
    bool bLoggedOut = false;
    const FLoginRun Run = Login(
        0, TAV_LCT_ExternalAuth, "76561197960287930", "SteamTicket",
        [&](FLoginRun&)
        {
            // The step runs on each pass; the status change must be sent once, while the grant is
            // still unanswered.
            if (bLoggedOut)
                return;
            bLoggedOut = true;
            Platforms[0]->BroadcastIntegratedLoginStatusChanged(Steam, FVellAccountId::GetInvalid(),
                                                                FProductUserId::GetInvalid(), 2, 0);
        },
        18);
    // The login ends with the reason known here, not with the invalid credentials the backend is
    // about to send.
    EXPECT_EQ(Run.Final.ResultCode, TAV_Auth_ExternalAuthRevoked);
    EXPECT_EQ(Run.Calls.size(), 1u);
    // The late answer reaches nobody.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Ticks on for 2 s, longer than the 1.5 s the answer is held back, so it does arrive and could
    // log somebody in or call back if it were still listened to.
    Pump([&] { return std::chrono::steady_clock::now() > Until; });
    EXPECT_EQ(TAV_Auth_GetLoggedInAccountsCount(Handle()), 0);
}

TEST(ExternalAccountKinds, EachExternalCredentialTypeNamesItsAccountKind)
{
    // Several types share a kind, such as 6 and 7 or 14 and 15, since they are different proofs
    // for the same sort of account. 10, 19 and -1 name none.
    const std::pair<int32, const char16_t*> Cases[] = {
        {0, u"vell"},    {16, u"vell"},   {1, u"steam"},    {18, u"steam"},   {2, u"psn"},     {3, u"xbl"},
        {4, u"discord"}, {5, u"gog"},     {6, u"nintendo"}, {7, u"nintendo"}, {8, u"uplay"},   {9, u"openid"},
        {11, u"apple"},  {12, u"google"}, {13, u"oculus"},  {14, u"itchio"},  {15, u"itchio"}, {17, u"amazon"},
        {10, u""},       {19, u""},       {-1, u""}};
    for (const auto& [Type, Kind] : Cases)
        EXPECT_EQ(ExternalAccountKindOfCredential(Type), FWideString(Kind)) << Type;
}

// The Auth components of these platforms load the headless overlay host; the test plays what the pages and the
// user do through its control API, and fetches the pages from the backend as the browser would.
class AccountPortalTest : public AuthClientTest
{
protected:
    static inline TavTest::FHeadlessOverlay Overlay;
    static void SetUpTestSuite()
    {
        AuthClientTest::SetUpTestSuite();
        TavTest::FTestBackend::Get();
        Overlay.Create();
    }
    static void TearDownTestSuite() { Overlay.Remove(); }
    // The registry has to be in place and point at the overlay host before the base class makes
    // the platforms, because their Auth components look for the host during Init. Attach comes
    // last, as it needs the host they loaded.
    void SetUp() override
    {
        FRegistryStore::SetBackendForTesting(&Registry);
        Overlay.PointAt(Registry);
        AuthClientTest::SetUp();
        ASSERT_TRUE(Overlay.Attach()) << "the headless host loaded";
    }
    // The platforms end first, while the host and the registry they use still exist. The
    // environment variables and the service's file go too, otherwise the next test would find a
    // desktop service.
    void TearDown() override
    {
        AuthClientTest::TearDown();
        Overlay.Detach();
        FRegistryStore::SetBackendForTesting(nullptr);
        unsetenv("TAV_SESSION_STARTUPINFO");
        unsetenv("TAV_SESSION_GUID");
        std::filesystem::remove(ServiceFile());
    }

    std::function<void()> Ticker(int32 Index = 0)
    {
        // Overlay calls are answered only while the platform ticks; this is handed to them so that
        // they can drive it until the reply is there.
        return [this, Index] { Platforms[Index]->Tick(); };
    }
    TavTest::FHeadlessOverlay::FReply Call(uint64 Id, const char* Function, const char* Args = "[]",
                                           const char* Origin = nullptr)
    {
        return Overlay.Call(Id, "auth", Function, Ticker(), Args, Origin);
    }
    // Whether the newest browser opened after the load numbered Before and is still open.
    bool OpenedSince(size_t Before) const
    {
        // Before is the number of loads noted ahead of a login, so more loads than that means a
        // page of this login has come. Loads are never taken off the list by a closing browser,
        // hence the second condition.
        return Overlay.Loads().size() > Before && Overlay.IsOpen(Overlay.LastBrowser());
    }
    // The same, once per browser: for the steps that play a page.
    bool NewPageSince(size_t Before)
    {
        // Remembers the browser it last returned true for. A step that runs on each pass thus
        // plays a page once, and a new browser, with another id, is played again.
        if (!OpenedSince(Before) || Overlay.LastBrowser() == Played)
            return false;
        Played = Overlay.LastBrowser();
        return true;
    }
    uint64 Played = 0;
    // The verification page as the browser shows it: its form submitted, then its steps played.
    void PlayVerificationPage(uint64 Id)
    {
        const std::string Body = TavTest::FHeadlessOverlay::Fetch(Overlay.Url(Id), true);
        // Expects exactly one played step; none would mean that the form was not accepted or that
        // the page did not report back.
        EXPECT_EQ(Overlay.PlayPage(Id, "auth", Body, Ticker()).size(), 1u) << Overlay.Url(Id) << "\n" << Body;
    }
    int32 BridgeRefusals(const char16_t* Code)
    {
        // Takes the overlay's lines away as it counts, so each check sees the refusals since the
        // one before.
        return TavTest::FHeadlessOverlay::CountRefusals(TakeCategoryTexts("LogTAVOverlay"), Code);
    }
    static std::string ServiceFile()
    {
        return (std::filesystem::temp_directory_path() / ("desktop-service-" + std::to_string(getpid()))).string();
    }
    // The desktop service installed, started by the bootstrapper and listening on the backend's port, logging
    // Account in.
    void StartDesktopService(const std::string& Account, bool bRunning = true)
    {
        // The file only has to exist, as the registry entry below points at it; its content does
        // not matter.
        std::ofstream(ServiceFile()) << "x";
        setenv("TAV_SESSION_STARTUPINFO", "1,SUCCESS,0", 1);
        setenv("TAV_SESSION_GUID", "session-guid-1", 1);
        const std::string Answer = Backend().Control("POST", "/control/desktop", "{\"accountId\":\"" + Account + "\"}");
        // Reads the number behind the first colon of the answer; stoul stops at the first
        // character that is not a digit.
        const uint32 Port = uint32(std::stoul(Answer.substr(Answer.find(':') + 1)));
        const char16_t* Key = u"SOFTWARE\\Vell Games\\TAV\\MainService";
        Registry.Put(ERegistryRoot::CurrentUser, Key, u"Path", ERegistryType::String,
                     TavTest::Utf16Bytes(std::u16string(*Wide(ServiceFile()))));
        // Without this value the service is installed but not running. The port is stored as four
        // bytes, lowest first: 443 is 0x01BB and becomes BB 01 00 00.
        if (bRunning)
            Registry.Put(ERegistryRoot::CurrentUser, Key, u"Port", ERegistryType::Dword,
                         {uint8(Port), uint8(Port >> 8), uint8(Port >> 16), uint8(Port >> 24)});
    }
    // The exchange code the service's page handed out (its JSON body).
    static std::string ExchangeCodeOf(const std::string& Body)
    {
        const size_t At = Body.find("\"exchangeCode\": \"");
        if (At == std::string::npos)
            return std::string();
        // The searched text is 17 characters long, from its first quote to the one that opens the
        // value, so the code starts here and runs to the next quote. A body without the field
        // gives an empty text.
        const size_t Start = At + 17;
        return Body.substr(Start, Body.find('"', Start) - Start);
    }
    // Keys, if given, receives the names in the order of the URL, which the map does not keep.
    // "?a=1&b" gives a = "1", b = "" and the keys a, b. Escapes are left as they are.
    static std::map<std::string, std::string> QueryOf(const std::string& Url, std::vector<std::string>* Keys = nullptr)
    {
        std::map<std::string, std::string> Items;
        const size_t Question = Url.find('?');
        std::stringstream Stream(Question == std::string::npos ? std::string() : Url.substr(Question + 1));
        std::string Item;
        while (std::getline(Stream, Item, '&'))
        {
            const size_t Equals = Item.find('=');
            Items[Item.substr(0, Equals)] = Equals == std::string::npos ? "" : Item.substr(Equals + 1);
            if (Keys)
                Keys->push_back(Item.substr(0, Equals));
        }
        return Items;
    }

    TavTest::FMemoryBackend Registry;
};

TEST_F(AccountPortalTest, InitNeedsAnOverlayThatTakesTheBindings)
{
    ASSERT_TRUE(Auth().GetAccountPortalBrowserManager());
    // The same object bound twice by one manager, and a platform whose overlay has no host.
    const TSharedPointer<FAccountPortalBrowserManager> Again = MakeShared<FAccountPortalBrowserManager>();
    EXPECT_EQ(Again->Init(Platforms[0]), TAV_Success);
    // The bindings of the first Init are still there, so the second is refused by the overlay; the
    // log names that cause while the caller gets TAV_NotConfigured.
    EXPECT_EQ(Again->Init(Platforms[0]), TAV_NotConfigured);
    EXPECT_EQ(
        CountAuthLines(u"FAccountPortalBrowserManager::Init: Failed to add javascript class: TAV_AlreadyConfigured"),
        1);
    // Removes the entry that leads to the overlay host. Platforms made from here on find none,
    // while the ones from SetUp keep theirs.
    Registry.Values.clear();
    const TSharedPointer<FBackendPlatform> Hostless =
        MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}}, std::nullopt);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Hostless->Init(u"Sample Game", u"1.0", 0, &Options));
    // The platform itself starts all the same; a missing host only leaves it without the portal's
    // browser manager, and callers have to check for that.
    EXPECT_FALSE(Hostless->GetComponent<FAuthClient>()->GetAccountPortalBrowserManager());
    EXPECT_EQ(CountAuthLines(u"FAccountPortalBrowserManager::Init: Failed to register overlay: TAV_NotConfigured"), 1);
    Hostless->Shutdown();
    // Without an overlay the portal answers at once, inside the call.
    const TSharedPointer<FBackendPlatform> Plain =
        MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}}, std::nullopt);
    Options.Flags = TAV_PF_DISABLE_OVERLAY;
    ASSERT_TRUE(Plain->Init(u"Sample Game", u"1.0", 0, &Options));
    EXPECT_FALSE(Plain->GetComponent<FAuthClient>()->GetAccountPortalBrowserManager());
    std::optional<TAV_EResult> Answer;
    Plain->GetComponent<FAuthClient>()->LaunchAccountPortalWithOverlay(
        MakeShared<FPendingLogin>(), FWideString(u"https://127.0.0.1/portal"),
        [&Answer](TAV_EResult Code, const TOptionalValue<FWideString>&) { Answer = Code; });
    // Nothing was ticked since the call, so the answer came inside it and a caller can fall back
    // to another way at once.
    EXPECT_EQ(Answer, std::optional<TAV_EResult>(TAV_Auth_AccountPortalLoadError));
    Plain->Shutdown();
}

TEST_F(AccountPortalTest, PortalPagesEndByTheirCallsAndTheBrowsersStatus)
{
    const FWideString Page = Wide(Backend().Url() + "/activate?user_code=none");
    struct FCase
    {
        const char* Name;
        std::function<TavTest::FHeadlessOverlay::FReply(uint64)> Act;
        uint64 ExpectedIndex; // 0 success, 1 success with the code, 2 failure
        TAV_EResult ExpectedCode;
        const char* ExpectedAuthCode;
        bool bReplySuccess;
    };
    using FReply = TavTest::FHeadlessOverlay::FReply;
    // Builds an action that calls the page function from a given browser. The arguments are
    // captured by copy, as the action runs later, inside the loop.
    auto Calls = [this](const char* Function, const char* Args)
    { return [=, this](uint64 Id) { return Call(Id, Function, Args); }; };
    auto Status = [this](int32 Value)
    {
        return [=, this](uint64 Id)
        {
            // A status is not a call and has no reply. The default FReply keeps bSent false, so
            // the loop skips the reply check for these cases.
            Overlay.Status(Id, Value, Ticker());
            return FReply{};
        };
    };
    // An error needs all three fields, with a number that fits 32 bits. Anything less is read as a
    // plain success: 5.0 is accepted as a number, while 3000000000 exceeds 2147483647 and turns
    // the same object into a success.
    const FCase Cases[] = {
        {"no arguments", Calls("completeLogin", "[]"), 0, TAV_Success, nullptr, true},
        {"not an object", Calls("completeLogin", "[\"x\"]"), 0, TAV_Success, nullptr, true},
        {"error form without its number", Calls("completeLogin", R"([{"errorCode":"a","errorMessage":"b"}])"), 0,
         TAV_Success, nullptr, true},
        {"error form",
         Calls(
             "completeLogin",
             R"([{"errorCode":"errors.com.vaverazid.account.invalid_account_credentials","errorMessage":"m","numericErrorCode":5.0}])"),
         2, TAV_InvalidCredentials, nullptr, true},
        {"number beyond 32 bits",
         Calls(
             "completeLogin",
             R"([{"errorCode":"errors.com.vaverazid.account.invalid_account_credentials","errorMessage":"m","numericErrorCode":3000000000.0}])"),
         0, TAV_Success, nullptr, true},
        {"error code outside the table",
         Calls("completeLogin", R"([{"errorCode":"no.such","errorMessage":"m","numericErrorCode":1}])"), 2,
         TAV_UnexpectedError, nullptr, true},
        {"auth code", Calls("completeLogin", R"([{"authCode":"abc"}])"), 1, TAV_Success, "abc", true},
        {"auth-code login", Calls("completeAuthCodeLogin", R"([{"authCode":"def"}])"), 1, TAV_Success, "def", true},
        {"scope consent", Calls("completeScopeConsentLogin", "[]"), 0, TAV_Success, nullptr, true},
        {"user closed it", Status(3), 2, TAV_Canceled, nullptr, false},
        {"page failed", Status(2), 2, TAV_Auth_AccountPortalLoadError, nullptr, false},
        {"browser failed", Status(4), 2, TAV_UnexpectedError, nullptr, false},
        {"unknown status", Status(9), 2, TAV_UnexpectedError, nullptr, false},
    };
    const TSharedPointer<FAccountPortalBrowserManager> Portal = Auth().GetAccountPortalBrowserManager();
    for (const FCase& Case : Cases)
    {
        std::optional<FLoginResult> Result;
        const size_t Before = Overlay.Loads().size();
        Portal->Login(Page, [&Result](const FLoginResult& Value) { Result = Value; });
        ASSERT_TRUE(Pump([&] { return OpenedSince(Before); })) << Case.Name;
        const uint64 Id = Overlay.LastBrowser();
        EXPECT_EQ(Overlay.Url(Id), Narrow(Page)) << Case.Name;
        TAV_Overlay_DisplaySettings Settings{4, 0, 0, nullptr};
        const TAV_Overlay_DisplaySettingsOptions Get{1, nullptr, Id, &Settings};
        ASSERT_EQ(Overlay.Get<TAV_Overlay_GetDisplaySettings_Fn>("TAV_Overlay_GetDisplaySettings")(&Get), 0);
        EXPECT_EQ(Settings.HostValue, 2);
        // 15 is 8 + 4 + 2 + 1, so all four bits are set.
        EXPECT_EQ(Settings.Flags, 15u) << "both host flags, visible, exclusive input";
        // Statuses 0 and 1 change nothing.
        Overlay.Status(Id, 1, Ticker());
        EXPECT_FALSE(Result.has_value()) << Case.Name;
        const FReply Reply = Case.Act(Id);
        ASSERT_TRUE(Result.has_value()) << Case.Name;
        EXPECT_EQ(Result->GetIndex(), Case.ExpectedIndex) << Case.Name;
        if (Case.ExpectedIndex == 2)
        {
            EXPECT_EQ(Result->Get<2>(), Case.ExpectedCode) << Case.Name;
        }
        if (Case.ExpectedAuthCode)
        {
            EXPECT_EQ(Narrow(Result->Get<1>()), Case.ExpectedAuthCode) << Case.Name;
        }
        if (Reply.bSent)
        {
            EXPECT_EQ(Reply.bSuccess, Case.bReplySuccess) << Case.Name;
        }
        // The result is given first and the browser closes on a later tick, so the page still
        // receives the reply to its own call.
        EXPECT_TRUE(Pump([&] { return !Overlay.IsOpen(Id); })) << Case.Name;
        // The browser is gone: a later call finds nothing.
        const FReply Late = Call(Id, "completeLogin");
        // The call is still answered, but as a failure, so a page that reports twice cannot finish
        // a login twice.
        EXPECT_TRUE(Late.bSent && !Late.bSuccess) << Case.Name;
    }

    // Calls that leave the browser open: no auth code, and a page of another origin.
    std::optional<FLoginResult> Result;
    const size_t Before = Overlay.Loads().size();
    Portal->Login(Page, [&Result](const FLoginResult& Value) { Result = Value; });
    ASSERT_TRUE(Pump([&] { return OpenedSince(Before); }));
    const uint64 Id = Overlay.LastBrowser();
    TakeCategoryTexts("LogTAVOverlay");
    FReply Reply = Call(Id, "completeAuthCodeLogin", "[{\"code\":\"x\"}]");
    EXPECT_TRUE(Reply.bSent && !Reply.bSuccess);
    EXPECT_EQ(BridgeRefusals(u"TAV_InvalidParameters"), 1);
    // The argument alone would complete the login, as the "auth code" case shows; only the origin
    // differs from the page that was opened.
    Reply = Call(Id, "completeLogin", "[{\"authCode\":\"stolen\"}]", "https://elsewhere.example");
    EXPECT_TRUE(Reply.bSent && !Reply.bSuccess);
    EXPECT_EQ(BridgeRefusals(u"TAV_AccessDenied"), 1);
    EXPECT_FALSE(Result.has_value());
    Settle();
    // After both refusals the login goes on: a bad call costs the page nothing, and a good one may
    // still follow.
    EXPECT_TRUE(Overlay.IsOpen(Id));
    // The network going away finishes it.
    Platforms[0]->SetNetworkStatus(TAV_NS_Offline);
    // The result is there without a tick, so it was delivered inside SetNetworkStatus.
    ASSERT_TRUE(Result.has_value());
    EXPECT_EQ(Result->Get<2>(), TAV_NetworkDisconnected);
    Platforms[0]->SetNetworkStatus(TAV_NS_Online);

    // A page that does not load.
    Result.reset();
    Overlay.FailNextLoad(7);
    Portal->Login(Page, [&Result](const FLoginResult& Value) { Result = Value; });
    ASSERT_TRUE(Pump([&] { return Result.has_value(); }));
    EXPECT_EQ(Result->Get<2>(), TAV_Auth_AccountPortalLoadError);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVAuth");
    // The page's address can hold a user code, so no line of the component may show it.
    for (const std::u16string& Line : Lines)
        EXPECT_EQ(Line.find(u"activate"), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
}

TEST_F(AccountPortalTest, AccountPortalLoginShowsTheVerificationPageInTheOverlay)
{
    const std::string Vera = MakeAccount("vera@example.com");
    // Names the account in whose name the page's form will confirm the code.
    Backend().Control("POST", "/control/oauth/activation", "{\"accountId\":\"" + Vera + "\"}");
    const size_t Before = Overlay.Loads().size();
    const FLoginRun Run = Login(0, TAV_LCT_AccountPortal, nullptr, nullptr,
                                [&](FLoginRun&)
                                {
                                    // The page's form confirms the code and the page reports the login done.
                                    if (NewPageSince(Before))
                                        PlayVerificationPage(Overlay.LastBrowser());
                                });
    ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
    EXPECT_EQ(FVellAccountId{Run.Final.LocalUserId}, FVellAccountId::FromString(Wide(Vera)));
    ASSERT_GT(Overlay.Loads().size(), Before);
    // Before is the number of loads ahead of the login, and so also the index of the first page it
    // opened.
    EXPECT_NE(Overlay.Loads()[Before].find("/activate"), std::string::npos);
    EXPECT_EQ(CountAuthLines(u"LaunchAccountPortalWithOverlay: Overlay returned success"), 1);
}

TEST_F(AccountPortalTest, DesktopCrossplayLoginTakesTheExchangeCodeOfItsOwnAttempt)
{
    const std::string Dana = MakeAccount("dana@example.com");
    StartDesktopService(Dana);
    const size_t Before = Overlay.Loads().size();
    const FLoginRun Run =
        Login(0, TAV_LCT_AccountPortal, nullptr, nullptr,
              [&](FLoginRun&)
              {
                  if (!NewPageSince(Before))
                      return;
                  const uint64 Id = Overlay.LastBrowser();
                  // A login-page call on this page is refused and leaves it open.
                  TakeCategoryTexts("LogTAVOverlay");
                  // This page may finish only with an exchange code. The refusal leaves it open,
                  // and the same browser completes the login a few lines below.
                  EXPECT_FALSE(Call(Id, "completeScopeConsentLogin").bSuccess);
                  EXPECT_EQ(BridgeRefusals(u"TAV_UnexpectedError"), 1);
                  Settle();
                  EXPECT_TRUE(Overlay.IsOpen(Id));
                  const std::string Body = TavTest::FHeadlessOverlay::Fetch(Overlay.Url(Id));
                  Call(Id, "completeLogin", ("[{\"exchangeCode\":\"" + ExchangeCodeOf(Body) + "\"}]").c_str());
              });
    ASSERT_EQ(Run.Final.ResultCode, TAV_Success);
    EXPECT_EQ(Run.Calls.size(), 1u);
    // One load shows that the desktop service's page was enough and that the standard portal was
    // not opened as well.
    ASSERT_EQ(Overlay.Loads().size(), Before + 1);
    const std::string Url = Overlay.Loads()[Before];
    std::vector<std::string> Keys;
    std::map<std::string, std::string> Query = QueryOf(Url, &Keys);
    // A search backwards from position 0 can match only there, so 0 means that the URL starts with
    // this text.
    EXPECT_EQ(Url.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_NE(Url.find("/api/auth/login?"), std::string::npos);
    // The names and their order are checked together. No "lang" is among them, because no locale
    // has been set yet.
    EXPECT_EQ(Keys, (std::vector<std::string>{"guid", "client_id", "deployment_id", "correlation_id", "code_challenge",
                                              "code_challenge_method", "attempt_id"}));
    EXPECT_EQ(Query["guid"], "session-guid-1");
    EXPECT_EQ(Query["code_challenge_method"], "S256");
    // Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12.
    const std::string Attempt = Query["attempt_id"];
    // 32 digits and 4 hyphens make 36 characters; groups of 8, 4, 4, 4 and 12 put the hyphens at
    // 8, 13, 18 and 23. The size is tested first and the loop stops at the first wrong character.
    bool bAttemptForm = Attempt.size() == 36;
    for (size_t At = 0; bAttemptForm && At < Attempt.size(); ++At)
        bAttemptForm = (At == 8 || At == 13 || At == 18 || At == 23)
                           ? Attempt[At] == '-'
                           : std::isxdigit(Attempt[At]) && !std::isupper(Attempt[At]);
    EXPECT_TRUE(bAttemptForm) << Attempt;
    // The grant carries the exchange code, the verifier of this attempt (the backend checks it) and offline access;
    // the device-code page was never asked for.
    const std::string Log = Backend().Requests();
    EXPECT_EQ(CountGrants("exchange_code"), 1);
    EXPECT_NE(Log.find("code_verifier="), std::string::npos);
    EXPECT_NE(Log.find("offline_access"), std::string::npos);
    EXPECT_EQ(Log.find("deviceAuthorization"), std::string::npos);

    // The user closes the page: the login is canceled and the service hears of the same attempt. With a locale
    // the page is asked for it last.
    ASSERT_EQ(Platforms[0]->SetOverrideLocaleCode("de"), TAV_Success);
    const size_t Next = Overlay.Loads().size();
    const FLoginRun Closed = Login(0, TAV_LCT_AccountPortal, nullptr, nullptr,
                                   [&](FLoginRun&)
                                   {
                                       // Status 3 is the user closing the page, as in the table of
                                       // portal cases. A new attempt gets a browser of its own, so
                                       // NewPageSince holds once more.
                                       if (NewPageSince(Next))
                                           Overlay.Status(Overlay.LastBrowser(), 3, Ticker());
                                   });
    EXPECT_EQ(Closed.Final.ResultCode, TAV_Canceled);
    ASSERT_EQ(Overlay.Loads().size(), Next + 1);
    Keys.clear();
    const std::map<std::string, std::string> Closing = QueryOf(Overlay.Loads()[Next], &Keys);
    EXPECT_EQ(Keys.back(), "lang");
    EXPECT_EQ(Closing.at("lang"), "de");
    std::string Listing;
    std::string Cancels;
    Pump(
        [&]
        {
            // The cancel is sent after the login has ended, so the service is asked until it has
            // seen it. The result of Pump is not used, since the checks below fail with the whole
            // listing if nothing came.
            Listing = Backend().Control("GET", "/control/desktop", "");
            const size_t At = Listing.find("\"cancels\"");
            // Looks only behind "cancels", so that the same attempt id elsewhere in the listing
            // does not count as a cancel.
            Cancels = At == std::string::npos ? std::string() : Listing.substr(At);
            return Cancels.find("attempt_id") != std::string::npos;
        });
    EXPECT_NE(Cancels.find(Closing.at("attempt_id")), std::string::npos) << Listing;
    EXPECT_NE(Cancels.find("session-guid-1"), std::string::npos) << Listing;
    // The cancel's answer is only logged.
    int Succeeded = 0;
    // CountAuthLines takes the lines away, so the counts are added up over the passes. Pump asks
    // once more at the end, which adds 0 unless the line was logged twice.
    Pump([&] { return (Succeeded += CountAuthLines(u"[RequestDesktopCrossplayExchangeCode] Cancel succeeded")) > 0; });
    EXPECT_EQ(Succeeded, 1);
}

TEST_F(AccountPortalTest, DesktopCrossplayFallsBackToTheStandardLoginWhenItCannotBeUsed)
{
    const std::string Ines = MakeAccount("ines@example.com");
    Backend().Control("POST", "/control/oauth/activation", "{\"accountId\":\"" + Ines + "\"}");
    // The service is installed but not running: the standard login, in the same call.
    StartDesktopService(Ines, false);
    // The step below holds this by reference, so giving it a new value later is enough to use the
    // same step for the second login.
    size_t Before = Overlay.Loads().size();
    auto PlayPortal = [&](FLoginRun&)
    {
        if (NewPageSince(Before))
            PlayVerificationPage(Overlay.LastBrowser());
    };
    FLoginRun Run = Login(0, TAV_LCT_AccountPortal, nullptr, nullptr, PlayPortal);
    EXPECT_EQ(Run.Final.ResultCode, TAV_Success);
    EXPECT_EQ(CountAuthLines(u"BeginDesktopCrossplayLogin: Desktop crossplay is not ready: "
                             u"TAV_DesktopCrossplay_ServiceNotRunning"),
              1);
    ASSERT_GT(Overlay.Loads().size(), Before);
    EXPECT_NE(Overlay.Loads()[Before].find("/activate"), std::string::npos);

    // Running, but its page does not load: the standard login again, and the game hears once.
    StartDesktopService(Ines);
    Before = Overlay.Loads().size();
    // Hits the first page of the next login, the service's own; the portal page opened after it
    // loads normally.
    Overlay.FailNextLoad(1);
    Run = Login(0, TAV_LCT_AccountPortal, nullptr, nullptr, PlayPortal);
    EXPECT_EQ(Run.Final.ResultCode, TAV_Success);
    EXPECT_EQ(Run.Calls.size(), 1u);
    // Two pages for one login, the failed one and the standard one, while the game still hears a
    // single result.
    ASSERT_EQ(Overlay.Loads().size(), Before + 2);
    EXPECT_NE(Overlay.Loads()[Before].find("/api/auth/login?"), std::string::npos);
    EXPECT_NE(Overlay.Loads()[Before + 1].find("/activate"), std::string::npos);
    EXPECT_EQ(CountAuthLines(u"Falling back to standard login"), 1);

    // Only the portal login can use the service.
    EXPECT_EQ(Login(0, TAV_LCT_Password, "ines@example.com", "pw").Final.ResultCode, TAV_Success);
    EXPECT_EQ(CountAuthLines(u"Desktop crossplay can be used"), 0);
}
