/// \file FBackendServiceTest: a platform whose named services are the local test backend's, with one product user
/// logged in through Connect with a token the backend issued, for the tests of one backend component through its
/// exports. Header-only.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace TavTest
{
class FBackendServiceTest : public FProcessLogTest
{
protected:
    explicit FBackendServiceTest(const char16_t* ConfigName) : Config(ConfigName) {}

    static void SetUpTestSuite()
    {
        FTestBackend::Get();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    // Services in Prefixes go to the backend under their prefix, every other one to Others (none: the default).
    void StartPlatform(std::map<std::string, std::string> Prefixes, std::optional<std::string> Others,
                       const std::string& UserText)
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        // One quick retry of a 503, so that a retried request is seen within a test.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        Made = MakeShared<FBackendPlatform>(std::move(Prefixes), std::move(Others));
        TAV_Platform_Options Options = DefaultPlatformOptions();
        AdjustOptions(Options);
        ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
        Made->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        User = FProductUserId::FromString(Wide(UserText));
        // A token the backend issued for the user, as a Connect login would hold it.
        const FJsonVariant Issued =
            ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"" + UserText + "\"}"));
        const FWideString* Token = Issued.GetMember(u"token").GetString();
        ASSERT_TRUE(Token) << "a product-user token from the backend";
        SeedProductUser(*Made, User, Narrow(*Token));
    }
    // A suite's own platform options (RTC options, say) before the platform is made.
    virtual void AdjustOptions(TAV_Platform_Options& Options) { (void)Options; }
    void TearDown() override
    {
        if (Made)
        {
            Made->Shutdown();
            Made.Reset();
        }
        FProcessLogTest::TearDown();
    }
    static const FTestBackend& Backend() { return FTestBackend::Get(); }
    // Ticks until Done, for at most 20 seconds.
    bool Pump(const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Made->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // Whether a captured line of Category contains Part (the lines are taken).
    bool LoggedIn(const char* Category, const char16_t* Part)
    {
        bool bFound = false;
        for (const std::u16string& Line : TakeCategoryTexts(Category))
            bFound |= Line.find(Part) != std::u16string::npos;
        return bFound;
    }

    FTestConfigStore Config;
    TSharedPointer<FBackendPlatform> Made;
    FProductUserId User;
};
} // namespace TavTest
