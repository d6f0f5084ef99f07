/// \file Requests that libcurl refuses to build here, through the exported functions against the local test backend:
/// a 1 MB text outgrows libcurl's request buffer, and the call fails at once as an invalid request, unretried. The
/// retry manager's clock stands still, so a call that waited for a retry would never complete. Its own process: the
/// account-id registry is process-wide.
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/BackendLogin.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/WebOperationTesting.h"
#include "tav_ecom.h"
#include "tav_userinfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{
using namespace Vell::Tarnwick;

// What matters is that successive calls return the same value: a delay measured against it never
// elapses, so a request queued for another attempt shows up as Pump running into its deadline
// instead of as a late success.
double FrozenRetryClock()
{
    return 1000.0;
}

// The first final result code a call reported; -1 while none came.
struct FOutcome
{
    int32 Code = -1;
    // Keeps the first final result and ignores both interim results, such as one announcing a
    // retry, and later ones. A negative Code means empty, so this relies on final result codes
    // being zero or above.
    void Take(TAV_EResult Result)
    {
        if (Code < 0 && TAV_EResult_IsOperationComplete(Result))
            Code = int32(Result);
    }
};

// Brings up one platform against the local backend with an account logged in, and stops the retry
// clock once that is done. Tests start operations through the exported functions and drive them
// with Pump; nothing completes unless the platform is ticked.
class LocallyRefusedRequest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(TavTest::FTestBackend::Get().IsRunning()) << "local test backend";
        // Added before the platform is initialised, so the setting is already there when the HTTP
        // code reads it. The backend is reached at this loopback address.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The state is set by hand, so the test does not depend on a product configuration being
        // fetched first.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Account = TavTest::LogInBackendAccount(*Platform, "refused@example.com",
                                               [this](const std::function<bool()>& Done) { return Pump(Done); })
                      .Account;
        ASSERT_NE(Account, nullptr);
        // Installed only after the login has finished: a wait inside the login would otherwise
        // never end and SetUp would time out.
        Platform->GetHttpRetryManager()->SetClockForTesting(&FrozenRetryClock);
    }
    // GoogleTest calls this even when an ASSERT ended SetUp early, so Platform may still be null.
    // The HTTP module is unloaded after the platform has been shut down and released, never while
    // the platform still exists.
    void TearDown() override
    {
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    // Ticks the platform until Done holds or 20 seconds of real time pass. The deadline uses the
    // steady clock, not the frozen one, so a stuck call still ends. Done is asked once more at the
    // end, so a result from the last tick counts.
    bool Pump(const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    TavTest::FTestConfigStore Config{u"LocallyRefusedRequest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TAV_VellAccountId Account = nullptr;
};
} // namespace

TEST_F(LocallyRefusedRequest, AOneMegabyteTextFailsAtOnceAsAnInvalidRequest)
{
    // 1024 * 1024 = 1,048,576 characters. The same text is the display name in the first case and
    // the single list element, through Texts, in the other two.
    const std::string Huge(1024 * 1024, 'x');
    const char* Texts[] = {Huge.c_str()};
    const auto UserInfo = reinterpret_cast<TAV_HUserInfo>(Platform->GetInterface<FUserInfoClient>());
    const auto Ecom = reinterpret_cast<TAV_HEcom>(Platform->GetInterface<FEcomClient>());
    struct FCase
    {
        const char* Name;
        // Starts the operation with the outcome as client data. The completion lambdas capture
        // nothing, because they must convert to plain C function pointers, so ClientData is their
        // one way back to the outcome.
        std::function<void(FOutcome&)> Call;
    };
    const FCase Cases[] = {
        {"TAV_UserInfo_QueryUserInfoByDisplayName",
         [&](FOutcome& Out)
         {
             const TAV_UserInfo_QueryUserInfoByDisplayNameOptions Options{
                 TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST, Account, Huge.c_str()};
             TAV_UserInfo_QueryUserInfoByDisplayName(
                 UserInfo, &Options, &Out,
                 [](const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Info)
                 { static_cast<FOutcome*>(Info->ClientData)->Take(Info->ResultCode); });
         }},
        {"TAV_Ecom_QueryOwnership",
         [&](FOutcome& Out)
         {
             const TAV_Ecom_QueryOwnershipOptions Options{TAV_ECOM_QUERYOWNERSHIP_API_LATEST, Account, Texts, 1,
                                                          nullptr};
             TAV_Ecom_QueryOwnership(Ecom, &Options, &Out,
                                     [](const TAV_Ecom_QueryOwnershipCallbackInfo* Info)
                                     { static_cast<FOutcome*>(Info->ClientData)->Take(Info->ResultCode); });
         }},
        {"TAV_Ecom_QueryEntitlements",
         [&](FOutcome& Out)
         {
             const TAV_Ecom_QueryEntitlementsOptions Options{TAV_ECOM_QUERYENTITLEMENTS_API_LATEST, Account, Texts, 1,
                                                             0};
             TAV_Ecom_QueryEntitlements(Ecom, &Options, &Out,
                                        [](const TAV_Ecom_QueryEntitlementsCallbackInfo* Info)
                                        { static_cast<FOutcome*>(Info->ClientData)->Take(Info->ResultCode); });
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FOutcome Outcome;
        Case.Call(Outcome);
        ASSERT_TRUE(Pump([&] { return Outcome.Code >= 0; })) << "still waiting for a retry";
        EXPECT_EQ(Outcome.Code, TAV_InvalidRequest);
    }
    // One look at the lines of both categories: taking one category's drops the other's.
    FLogRedirector::Get().FlushQueuedLines();
    bool bNamed = false;
    int32 ToldNoRetry = 0;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        const std::u16string& Text = Line.Text;
        // Both phrases must stand in the same line. The result is OR-ed in, so one matching line
        // from one of the calls is enough, unlike the exact count kept for the retry manager's
        // lines.
        if (Line.Category == "LogTAV")
            bNamed |= Text.find(u"Request refused before it was sent.") != std::u16string::npos &&
                      Text.find(u"Result=[TAV_InvalidRequest]") != std::u16string::npos;
        if (Line.Category != "LogHttp")
            continue;
        // Never retried, and the retry manager says why instead of that its retries ran out.
        EXPECT_EQ(Text.find(u"Lockout of"), std::u16string::npos) << std::string(Text.begin(), Text.end());
        EXPECT_EQ(Text.find(u"Retry exhausted"), std::u16string::npos) << std::string(Text.begin(), Text.end());
        ToldNoRetry +=
            Text.starts_with(u"Not retrying ") && Text.ends_with(u": another attempt would fail the same way");
    }
    EXPECT_TRUE(bNamed);
    // One line per entry in Cases, each adding 1 through the bool. A new case has to raise this
    // number too.
    EXPECT_EQ(ToldNoRetry, 3);
}
