/// \file The SDK configuration client end to end through the platform tick, against the local test backend: the
/// platform and product requests, documents applied to the configuration file, service URLs and retry settings,
/// no-change answers, failures that end waiting tasks, the server clock offset and the GameDev sections.
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "Tests/Sdk/Platform/Tasks/FakeTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{
using TavTest::Wide;

// The backend, a configuration store naming it, and a platform made on demand.
class SdkConfigClientEndToEnd : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAV.GetVerbosity();
        LogTAV.SetVerbosity(EVerbosity::Log);
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
    }
    void TearDown() override
    {
        Made.reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        LogTAV.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    void Configure(const std::string& Extra = "", const std::string& Section = "SDKConfig")
    {
        Config.Add(*Wide("[" + Section + "]\nBaseUrl=\"" + Backend().Url() + "\"\n[HTTP]\nAllowedDomains=127.0.0.1\n" +
                         Extra));
    }
    void MakePlatform(const char* Environment = nullptr)
    {
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        TAV_Platform_ReservedOptions Reserved{};
        if (Environment)
        {
            Reserved.ApiVersion = 1;
            Reserved.Environment = Environment;
            Options.Reserved = &Reserved;
        }
        Made = std::make_unique<TavTest::FTestPlatform>(Options, true);
        ASSERT_TRUE(Made->Platform);
        Client = Made->Platform->GetComponent<FSDKConfigClient>();
        ASSERT_TRUE(Client);
    }
    // Ticks the platform until Done holds (false after Seconds).
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            (*Made)->Tick();
            if (Done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // What the library said meanwhile, to see why.
        FLogRedirector::Get().FlushQueuedLines();
        for (const std::u16string& Line : Device.TakeTexts())
            History.push_back(Line);
        for (const std::u16string& Line : History)
            ADD_FAILURE() << std::string(Line.begin(), Line.end());
        return false;
    }
    // The configuration service's requests (the Connect client's token grants left out).
    FJsonVariant Requests() const
    {
        FJsonVariant Log;
        const std::string Text = Backend().Requests();
        EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Log));
        // Only the configuration requests: the metrics component reports the game's start once configured, and the
        // Connect component fetches its client token.
        FJsonVariant Kept = FJsonVariant::MakeArray();
        if (const FJsonElementArray* All = Log.GetArray())
        {
            for (const FJsonVariant& Entry : *All)
            {
                const FWideString Route = Member(Entry, u"route");
                if (!Route.EqualsIgnoreCase(u"metrics-events") && Route.IndexOf(u"tavauth") != 0)
                    Kept.GetArray()->Add(Entry);
            }
        }
        return Kept;
    }
    static FWideString Member(const FJsonVariant& Value, const char16_t* A, const char16_t* B = nullptr)
    {
        const FJsonVariant& Inner = B ? Value.GetMember(A).GetMember(B) : Value.GetMember(A);
        FWideString Text;
        Inner.TryGetString(Text);
        return Text;
    }
    FWideString Value(const char16_t* Section, const char16_t* Key)
    {
        FWideString Out;
        GConfig->GetString(Section, Key, Out, GDefaultConfigFile);
        return Out;
    }
    bool Logged(const std::u16string& Part)
    {
        FLogRedirector::Get().FlushQueuedLines();
        bool bFound = false;
        for (const std::u16string& Line : Device.TakeTexts())
        {
            History.push_back(Line);
            bFound |= Line.find(Part) != std::u16string::npos;
        }
        return bFound;
    }

    TavTest::FTestConfigStore Config{u"SdkConfigClientTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    std::vector<std::u16string> History;
    TSharedPointer<FSDKConfigClient> Client;
    uint8 PreviousVerbosity = 0;
};

TEST_F(SdkConfigClientEndToEnd, PlatformThenProductDocumentThenNoChange)
{
    Backend().Control("PUT", "/control/product-document",
                      R"({"client":{"BaseService":{"HttpRetryLimit":3,"HttpRetryResponseCodes":[429,500,0]},)"
                      R"("SDKConfigClient":{"HttpRetryResponseCodes":503,"Source":"product"}}})");
    Configure();
    MakePlatform();
    const FWideString Basic = Made->Platform->GetBasicAuthorization();

    ASSERT_TRUE(TickUntil([&] { return Client->GetState() == ESDKConfigState::PlatformLoaded; }));
    EXPECT_EQ(Value(u"SDKConfigClient", u"Source"), FWideString(u"platform"));
    EXPECT_EQ(Value(u"SDKConfigClient", u"PlatformOnly"), FWideString(u"yes"));
    ASSERT_TRUE(TickUntil([&] { return Client->IsProductConfigLoaded(); }));

    const FJsonVariant Log = Requests();
    ASSERT_EQ(Log.GetArray()->Num(), 2);
    const FJsonVariant& Platform = (*Log.GetArray())[0];
    EXPECT_EQ(Member(Platform, u"path"), FWideString(u"/v1/default"));
    EXPECT_EQ(Member(Platform, u"query", u"platformId"), FWideString(u"WIN"));
    EXPECT_EQ(Member(Platform, u"headers", u"Authorization"), Basic);
    EXPECT_EQ(Member(Platform, u"headers", u"X-TAV-Version"), FWideString(u"1.16.0-27024038"));
    const FJsonVariant& Product = (*Log.GetArray())[1];
    EXPECT_EQ(Member(Product, u"path"), FWideString(u"/v1/product/product-1"));
    EXPECT_EQ(Member(Product, u"query", u"deploymentId"), FWideString(u"deployment-1"));
    EXPECT_EQ(Member(Product, u"headers", u"If-None-Match"), FWideString(u"0"));
    // The product document is fetched with the client token Connect obtained from the TAVAuth service.
    const FWideString ClientToken =
        Made->Platform->GetComponent<FConnectComponent>()->GetClientCredential().AccessToken;
    EXPECT_FALSE(ClientToken.IsEmpty());
    EXPECT_EQ(Member(Product, u"headers", u"Authorization"), FWideString(u"Bearer ") + ClientToken);

    // The product document replaced the platform document's values; the service URL came from the document.
    EXPECT_EQ(Client->GetWatermark(), 2);
    EXPECT_EQ(Value(u"SDKConfigClient", u"Source"), FWideString(u"product"));
    EXPECT_TRUE(Value(u"SDKConfigClient", u"PlatformOnly").IsEmpty());
    EXPECT_EQ(Made->Platform->GetBaseURL(u"SDKConfig", u"GetProductConfigRoute"), Wide(Backend().Url()));
    // The lobby socket's URL arrives with its deployment placeholder.
    EXPECT_EQ(Value(u"LobbyClient", u"LobbySocketURL"),
              Wide("wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/lobby/ws/`deploymentId"));
    const FHttpRetrySettings& Settings = Client->GetHttpSettings(u"GetProductConfigRoute");
    ASSERT_TRUE(Settings.RetryLimit.IsSet());
    EXPECT_EQ(Settings.RetryLimit.GetValue(), 3u);
    EXPECT_EQ(Settings.RetryResponseCodes.Num(), 3);
    EXPECT_TRUE(Settings.RetryResponseCodes.Contains(503));
    EXPECT_TRUE(Logged(u"SDK Config Data - Watermark: 2"));
    ASSERT_EQ(Client->GetTimerState(), EUpdateTimerState::Scheduled);
    EXPECT_GE(Client->GetCountdown(), 300.0f);
    EXPECT_LE(Client->GetCountdown(), 360.0f);

    // The periodic check: unchanged, so 304, the watermark stays and the next check is scheduled.
    Client->Tick(400.0f);
    ASSERT_TRUE(TickUntil(
        [&] { return Requests().GetArray()->Num() == 3 && Client->GetTimerState() == EUpdateTimerState::Scheduled; }));
    EXPECT_EQ(Member((*Requests().GetArray())[2], u"headers", u"If-None-Match"), FWideString(u"2"));
    EXPECT_EQ(Client->GetWatermark(), 2);
    EXPECT_TRUE(Logged(u"SDK Config Product Update Request Completed - No Change"));
    EXPECT_GE(Client->GetCountdown(), 300.0f);
}

TEST_F(SdkConfigClientEndToEnd, ThreePlatformFailuresEndTheWaitingTasks)
{
    Backend().Inject("platform", 3, 503,
                     R"("{\"errorCode\":\"errors.com.vaverazid.common.throttled\",\"numericErrorCode\":1000}")");
    Configure();
    MakePlatform();
    TavTest::FJournal Journal;
    TavTest::FFakeBehaviour Waits;
    Waits.bWaitsForSdkConfig = true;
    FTaskManager& Manager = *Made->Platform->GetTaskManager();
    const TWeakPointer<FVaveRazidPlatform> Weak(Made->Platform);
    Manager.AddTask(MakeShared<TavTest::FFakeTask>(Journal, "pending", Waits, Weak));
    TavTest::FFakeBehaviour Quick;
    Quick.SucceedAfterTicks = 1;
    Manager.AddTask(MakeShared<TavTest::FFakeTask>(Journal, "free", Quick, Weak));
    Manager.AddClientAuthTask(MakeShared<TavTest::FFakeTask>(Journal, "client", Waits, Weak));

    for (int Attempt = 1; Attempt <= 3; ++Attempt)
    {
        ASSERT_TRUE(TickUntil([&] { return Logged(u"SDK Config Platform Update Request Failed"); })) << Attempt;
        Client->Tick(61.0f);
    }
    ASSERT_TRUE(TickUntil(
        [&]
        {
            return std::find(Journal.begin(), Journal.end(),
                             "client done " + std::to_string(int(TAV_TooManyRequests))) != Journal.end();
        }));
    EXPECT_NE(std::find(Journal.begin(), Journal.end(), "pending fire " + std::to_string(int(TAV_Canceled))),
              Journal.end());
    EXPECT_NE(std::find(Journal.begin(), Journal.end(), "free exec"), Journal.end());
    EXPECT_EQ(Client->GetState(), ESDKConfigState::None);
    // Retrying goes on: the next attempt succeeds.
    Client->Tick(61.0f);
    ASSERT_TRUE(TickUntil([&] { return Client->IsProductConfigLoaded(); }));
}

TEST_F(SdkConfigClientEndToEnd, DateHeaderSetsTheServerClockOffset)
{
    Backend().Control("POST", "/control/date", R"({"skew":90})");
    Configure();
    MakePlatform();
    FSDKConfigClient::SetServerClockOffsetSeconds(0);
    ASSERT_TRUE(TickUntil([&] { return Client->IsProductConfigLoaded(); }));
    EXPECT_NEAR(double(FSDKConfigClient::GetServerClockOffsetSeconds()), 90.0, 1.0);

    // A Date that does not parse leaves it as it was.
    Backend().Control("POST", "/control/date", R"({"text":"not a date"})");
    Backend().Control("PUT", "/control/product-document", R"({"client":{}})");
    Client->Tick(400.0f);
    ASSERT_TRUE(TickUntil([&] { return Client->GetWatermark() == 2; }));
    EXPECT_NEAR(double(FSDKConfigClient::GetServerClockOffsetSeconds()), 90.0, 1.0);
}

TEST_F(SdkConfigClientEndToEnd, GameDevSectionsComeFirst)
{
    Configure("[SDKConfig]\nBaseUrl=\"https://127.0.0.1:1\"\n", "SDKConfig GameDev");
    MakePlatform("gamedev");
    ASSERT_TRUE(TickUntil([&] { return Client->GetState() == ESDKConfigState::PlatformLoaded; }));
}

TEST_F(SdkConfigClientEndToEnd, UnreadableDocumentsFailTheUpdate)
{
    const char* Bodies[] = {R"("")", R"("not json")", R"("{\"watermark\":1}")",
                            R"("{\"client\":{\"A\":1},\"watermark\":1}")"};
    for (const char* Body : Bodies)
        Backend().Inject("platform", 1, 200, Body);
    Configure();
    MakePlatform();
    for (size_t Index = 0; Index < sizeof(Bodies) / sizeof(Bodies[0]); ++Index)
    {
        ASSERT_TRUE(TickUntil([&] { return Logged(u"Result Code: TAV_UnrecognizedResponse"); })) << Index;
        EXPECT_EQ(Client->GetState(), ESDKConfigState::None);
        Client->Tick(61.0f);
    }
    ASSERT_TRUE(TickUntil([&] { return Client->GetState() == ESDKConfigState::PlatformLoaded; }));
}
} // namespace
