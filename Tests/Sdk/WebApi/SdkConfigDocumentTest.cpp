/// \file Tests of the SDK configuration client's data side without a backend: the document reader, the config
/// text of document values, the merge into the SDK configuration file, service records and retry settings.
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Platform/SdkConfigUrlSwitch.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value)) << std::u16string(Text).size();
    return Value;
}

FSDKConfigModel Document(const char16_t* Text)
{
    FSDKConfigModel Model;
    EXPECT_TRUE(FSDKConfigModel::ReadJson(Parse(Text), Model));
    return Model;
}

// A component with the HTTP part for one service, named like the lobby component.
class FTestHttpComponent final : public Vell::Tarnwick::FStubComponent, public FHttpCompomentCommon
{
public:
    explicit FTestHttpComponent(const char16_t* Service)
        : FStubComponent(Vell::Tarnwick::EStubComponent::Lobby), FHttpCompomentCommon(Service)
    {
    }
};

// A fresh configuration store (with the HTTP module on it, for the allow list) and a client initialised on it.
class SdkConfigDocument : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // An HTTP module an earlier test loaded keeps that test's allow list: load it afresh over this store.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        Config.Add(u"[HTTP]\nAllowedDomains=example.com\n[SDKConfigClient]\nKeep=local\n[Lobby]\nBaseUrl=\"https://"
                   u"local.example.com\"\n");
        ASSERT_NE(FHttpService::Get(), nullptr);
    }
    void TearDown() override
    {
        Client.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    void MakeClient()
    {
        Client = MakeShared<FSDKConfigClient>();
        ASSERT_TRUE(Client->Init(nullptr));
    }
    FWideString Value(const char16_t* Section, const char16_t* Key)
    {
        FWideString Out;
        GConfig->GetString(Section, Key, Out, GDefaultConfigFile);
        return Out;
    }
    std::vector<FWideString> Values(const char16_t* Section, const char16_t* Key)
    {
        TArray<FWideString> Out;
        GConfig->GetArray(Section, Key, Out, GDefaultConfigFile);
        return std::vector<FWideString>(Out.begin(), Out.end());
    }
    int CountLines(const std::u16string& Part)
    {
        FLogRedirector::Get().FlushQueuedLines();
        int Count = 0;
        for (const std::u16string& Line : Device.TakeTexts())
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }

    TavTest::FTestConfigStore Config{u"SdkConfigDocumentTest.ini"};
    TSharedPointer<FSDKConfigClient> Client;
};

TEST(SdkConfigModel, ReaderAcceptsOnlyTheDocumentShape)
{
    struct FCase
    {
        const char16_t* Text;
        bool bReads;
    };
    const FCase Cases[] = {
        {u"{\"client\":{},\"watermark\":3}", true},
        {u"{\"CLIENT\":{\"A\":{\"k\":1}},\"services\":null,\"Watermark\":-4}", true},
        {u"{\"client\":{},\"services\":{\"LobbyService\":{}},\"watermark\":0}", true},
        {u"{\"watermark\":3}", false},
        {u"{\"client\":null,\"watermark\":3}", false},
        {u"{\"client\":[],\"watermark\":3}", false},
        {u"{\"client\":{\"A\":1},\"watermark\":3}", false},
        {u"{\"client\":{\"A\":[]},\"watermark\":3}", false},
        {u"{\"client\":{},\"services\":[],\"watermark\":3}", false},
        {u"{\"client\":{},\"services\":{\"X\":\"y\"},\"watermark\":3}", false},
        {u"{\"client\":{}}", false},
        {u"{\"client\":{},\"watermark\":\"3\"}", false},
        {u"{\"client\":{},\"watermark\":true}", true},
        {u"[]", false},
    };
    for (const FCase& Case : Cases)
    {
        FSDKConfigModel Model;
        EXPECT_EQ(FSDKConfigModel::ReadJson(Parse(Case.Text), Model), Case.bReads) << std::u16string(Case.Text).size();
    }
    FSDKConfigModel Model;
    ASSERT_TRUE(FSDKConfigModel::ReadJson(Parse(u"{\"client\":{},\"watermark\":9007199254740993}"), Model));
    EXPECT_EQ(Model.Watermark, 9007199254740993LL);
    EXPECT_FALSE(Model.Services);

    // The watermark's number rules, and what a read gives.
    struct FWatermarkCase
    {
        const char16_t* Json;
        bool bReads;
        int64 Watermark;
    };
    const FWatermarkCase Watermarks[] = {
        {u"7.5", true, 7},
        {u"-7.5", true, -7},
        {u"6.9999999999", true, 7},
        {u"true", true, 1},
        {u"false", true, 0},
        {u"18446744073709551615", false, 0},
        {u"9223372036854775807", true, INT64_MAX},
        {u"null", false, 0},
    };
    for (const FWatermarkCase& Case : Watermarks)
    {
        FSDKConfigModel Read;
        const std::u16string Text = std::u16string(u"{\"client\":{},\"watermark\":") + Case.Json + u"}";
        ASSERT_EQ(FSDKConfigModel::ReadJson(Parse(Text.c_str()), Read), Case.bReads) << Text.size();
        if (Case.bReads)
        {
            EXPECT_EQ(Read.Watermark, Case.Watermark);
        }
    }
    ASSERT_TRUE(
        FSDKConfigModel::ReadJson(Parse(u"{\"Client\":{\"lobby\":{\"a\":1}},\"SERVICES\":{},\"WaterMark\":3}"), Model));
    ASSERT_TRUE(Model.Services);
    EXPECT_EQ(Model.Services->Num(), 0);
    ASSERT_TRUE(Model.Client->Find(FWideString(u"Lobby")));
    // A second read clears what the first one set.
    ASSERT_TRUE(FSDKConfigModel::ReadJson(Parse(u"{\"client\":{},\"services\":null,\"watermark\":1}"), Model));
    EXPECT_FALSE(Model.Services);
}

TEST(SdkConfigModel, ValuesBecomeConfigText)
{
    struct FCase
    {
        const char16_t* Json;
        const char16_t* Text;
    };
    const FCase Cases[] = {
        {u"-12", u"-12"},
        {u"18446744073709551615", u"18446744073709551615"},
        {u"2.5", u"2.5"},
        {u"true", u"true"},
        {u"false", u"false"},
        {u"\"a\\\"b\"", u"a\\\"b"},
        {u"\"back\\\\slash\\nline\\r\\t'q\"", u"back\\\\slash\\nline\\r\\t\\'q"},
        {u"null", u""},
        {u"{}", u""},
        {u"[1]", u""},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(JsonValueToConfigText(Parse(Case.Json)), FWideString(Case.Text)) << std::u16string(Case.Json).size();
}

TEST(SdkConfigUrlSwitch, OnlyHttpsWithoutUserInformation)
{
    struct FCase
    {
        const char16_t* Url;
        const char16_t* Host;
    };
    const FCase Cases[] = {
        {u"https://127.0.0.1:8443", u"127.0.0.1"},
        {u"HTTPS://backend.example.com/base/", u"backend.example.com"},
        {u"http://127.0.0.1:8443", nullptr},
        {u"https://user:pw@127.0.0.1/", nullptr},
        {u"https://", nullptr},
        {u"127.0.0.1:8443", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Host;
        EXPECT_EQ(ParseSdkConfigUrl(Case.Url, Host), Case.Host != nullptr) << std::u16string(Case.Url).size();
        if (Case.Host)
        {
            EXPECT_EQ(Host, FWideString(Case.Host));
        }
    }
}

TEST_F(SdkConfigDocument, ClientSectionsMergeAndProductDocumentsStartFromTheBaseline)
{
    Config.Add(u"[SDKConfigClient]\nClientRemoteDataDisabled=Locked\n");
    MakeClient();
    Client->SetStateForTesting(ESDKConfigState::PlatformLoaded);
    ASSERT_TRUE(Client->ApplyClientData(
        Document(u"{\"client\":{\"Game\":{\"Int\":5,\"Flag\":false,\"Text\":\"a\\\"b\",\"List\":[1,null,\"x\",{}],"
                 u"\"Nothing\":null,"
                 u"\"Nested\":{\"a\":1}},\"Locked\":{\"k\":\"remote\"},\"PlatformOnly\":{\"k\":\"p\"},"
                 u"\"HTTP\":{\"AllowedDomains\":\"evil.example\",\"bUseNullHttp\":true,\"HttpTimeout\":7,"
                 u"\"bEnableHttp\":false,\"HttpProxyAddress\":\"proxy.example:8080\"},"
                 u"\"SSL\":{\"PinnedPublicKeys\":\"x\"},\"/Script/Engine.NetworkSettings\":{\"n\":1},"
                 u"\"LwsWebSocket\":{\"w\":1},\"SDKConfigClient\":{\"ServiceRemoteDataDisabled\":\"Lobby\","
                 u"\"ClientRemoteDataDisabled\":\"Game\"}},"
                 u"\"watermark\":0}")));
    EXPECT_EQ(Value(u"Game", u"Int"), FWideString(u"5"));
    EXPECT_EQ(Value(u"Game", u"Flag"), FWideString(u"false"));
    EXPECT_EQ(Value(u"Game", u"Text"), FWideString(u"a\\\"b"));
    EXPECT_EQ(Values(u"Game", u"List"), (std::vector<FWideString>{u"1", u"x"}));
    EXPECT_TRUE(Value(u"Game", u"Nothing").IsEmpty());
    EXPECT_TRUE(Value(u"Game", u"Nested").IsEmpty());
    EXPECT_TRUE(Value(u"Locked", u"k").IsEmpty());
    EXPECT_EQ(Value(u"HTTP", u"HttpTimeout"), FWideString(u"7"));
    // Local-only settings keep their local values, one Warning each.
    EXPECT_EQ(Values(u"HTTP", u"AllowedDomains"), (std::vector<FWideString>{u"example.com"}));
    EXPECT_TRUE(Value(u"HTTP", u"bUseNullHttp").IsEmpty());
    EXPECT_TRUE(Value(u"SSL", u"PinnedPublicKeys").IsEmpty());
    EXPECT_TRUE(Values(u"SDKConfigClient", u"ServiceRemoteDataDisabled").empty());
    EXPECT_TRUE(Value(u"HTTP", u"bEnableHttp").IsEmpty());
    EXPECT_TRUE(Value(u"HTTP", u"HttpProxyAddress").IsEmpty());
    EXPECT_TRUE(Value(u"/Script/Engine.NetworkSettings", u"n").IsEmpty());
    EXPECT_TRUE(Value(u"LwsWebSocket", u"w").IsEmpty());
    EXPECT_EQ(Values(u"SDKConfigClient", u"ClientRemoteDataDisabled"), (std::vector<FWideString>{u"Locked"}));
    EXPECT_EQ(CountLines(u"is local only"), 9);

    // A product document: the file goes back to the built-in values before its sections are merged.
    Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
    ASSERT_TRUE(Client->ApplyClientData(Document(u"{\"client\":{\"Game\":{\"Int\":6}},\"watermark\":2}")));
    EXPECT_EQ(Value(u"Game", u"Int"), FWideString(u"6"));
    EXPECT_TRUE(Value(u"Game", u"Flag").IsEmpty());
    EXPECT_TRUE(Value(u"PlatformOnly", u"k").IsEmpty());
    EXPECT_EQ(Value(u"SDKConfigClient", u"Keep"), FWideString(u"local"));

    // After shutdown the client has no files left to merge with.
    Client->Shutdown();
    EXPECT_FALSE(Client->ApplyClientData(Document(u"{\"client\":{},\"watermark\":2}")));
    EXPECT_EQ(CountLines(u"SDK Config Data - Current Config is Invalid!"), 1);
}

TEST_F(SdkConfigDocument, ALobbySocketUrlIsTakenOnlyAsWssOnAnAllowedHost)
{
    MakeClient();
    Client->SetStateForTesting(ESDKConfigState::PlatformLoaded);
    const std::pair<const char16_t*, bool> Cases[] = {
        {u"\"ws://lobby.example.com/ws\"", false},
        {u"\"https://lobby.example.com/ws\"", false},
        {u"\"wss://lobby.elsewhere.test/ws\"", false},
        {u"5", false},
        {u"\"WSS://lobby.example.com/ws/`deploymentId\"", true},
    };
    for (const auto& [Url, bTaken] : Cases)
    {
        FWideString Text(u"{\"client\":{\"LobbyClient\":{\"LobbySocketURL\":");
        Text += Url;
        Text += u",\"MaxSendRetries\":2}},\"watermark\":0}";
        ASSERT_TRUE(Client->ApplyClientData(Document(*Text)));
        EXPECT_EQ(Value(u"LobbyClient", u"LobbySocketURL").IsEmpty(), !bTaken) << TavTest::Narrow(Text);
        EXPECT_EQ(Value(u"LobbyClient", u"MaxSendRetries"), FWideString(u"2"));
    }
    EXPECT_EQ(CountLines(u"is not a wss URL of an allowed host"), 4);
}

TEST_F(SdkConfigDocument, ServiceRecordsTakeLocalThenDocumentUrls)
{
    Config.Add(u"[SDKConfigClient]\nServiceRemoteDataDisabled=Stats\n[Stats]\nBaseUrl=\"https://stats.example.com\"\n");
    MakeClient();
    const TSharedPointer<FTestHttpComponent> Lobby = MakeShared<FTestHttpComponent>(u"Lobby");
    const TSharedPointer<FTestHttpComponent> Second = MakeShared<FTestHttpComponent>(u"lobby");
    const TSharedPointer<FTestHttpComponent> Stats = MakeShared<FTestHttpComponent>(u"Stats");

    // An entry that arrives before any component asked waits, then applies when the record is made.
    Client->ApplyServicesData(*Document(u"{\"client\":{},\"services\":{\"LobbyService\":{\"BaseUrl\":"
                                        u"\"https://api.example.com/lobby\"},\"StatsService\":{\"BaseUrl\":"
                                        u"\"https://api.example.com/stats\"}},\"watermark\":0}")
                                   .Services);
    EXPECT_EQ(Client->GetPendingServices().Num(), 2);
    ASSERT_TRUE(Client->GetServiceConfig(u"Lobby", Lobby));
    EXPECT_EQ(Lobby->GetBaseURL(u"Lobby", u"op"), FWideString(u"https://api.example.com/lobby"));
    EXPECT_TRUE(Client->GetServiceConfig(u"Lobby", Second));
    EXPECT_EQ(Client->FindServiceRecord(u"Lobby")->Owner.Get(), static_cast<FHttpComponentInterface*>(Lobby.Get()));
    EXPECT_EQ(Second->GetBaseURL(u"lobby", u"op"), FWideString(u"https://api.example.com/lobby"));
    // A disabled service keeps its local URL.
    ASSERT_TRUE(Client->GetServiceConfig(u"Stats", Stats));
    EXPECT_EQ(Stats->GetBaseURL(u"Stats", u"op"), FWideString(u"https://stats.example.com"));

    // Later documents: non-strings, plain http, other hosts and user information are ignored; the disabled
    // service is tested by its configuration name on every document.
    struct FCase
    {
        const char16_t* Url;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {u"5", u"https://api.example.com/lobby"},
        {u"\"http://api.example.com/plain\"", u"https://api.example.com/lobby"},
        {u"\"https://evil.test/\"", u"https://api.example.com/lobby"},
        {u"\"https://a@api.example.com/\"", u"https://api.example.com/lobby"},
        {u"\"https://eu.example.com/lobby\"", u"https://eu.example.com/lobby"},
    };
    for (const FCase& Case : Cases)
    {
        const std::u16string Text = std::u16string(u"{\"client\":{},\"services\":{\"LobbyService\":{\"BaseUrl\":") +
                                    Case.Url +
                                    u"},\"StatsService\":{\"BaseUrl\":\"https://api.example.com/s2\"}},"
                                    u"\"watermark\":1}";
        Client->ApplyServicesData(*Document(Text.c_str()).Services);
        EXPECT_EQ(Lobby->GetBaseURL(u"Lobby", u"op"), FWideString(Case.Expected)) << Text.size();
        EXPECT_EQ(Stats->GetBaseURL(u"Stats", u"op"), FWideString(u"https://stats.example.com"));
    }
    EXPECT_EQ(CountLines(u"BaseUrl of service [Lobby] ignored"), 3);
    // A document without the key leaves nothing pending; a record dropped by shutdown is gone for the component.
    Client->ApplyServicesData(
        *Document(u"{\"client\":{},\"services\":{\"OtherService\":{}},\"watermark\":1}").Services);
    EXPECT_EQ(Client->GetPendingServices().Num(), 1);
    Client->Shutdown();
    EXPECT_TRUE(Lobby->GetBaseURL(u"Lobby", u"op").IsEmpty());
    EXPECT_EQ(CountLines(u"FHttpCompomentCommon::GetBaseURL(Lobby) service name not found."), 1);
}

TEST_F(SdkConfigDocument, RetrySettingsReadBaseServiceThenTheComponentSection)
{
    Config.Add(u"[BaseService]\nHttpRetryLimit=3\nHttpRetryResponseCodes=429\nHttpRetryResponseCodes=500\n"
               u"HttpRetryResponseCodes=0\nHttpRetryVerbs=GET\nAltDomains=a.example.com\nAltDomains=A.example.com\n"
               u"HttpRetryBackoffJitterCoefficientMin=0.9\nHttpRetryBackoffJitterCoefficientMax=0.4\n"
               u"HttpRetryBackoffExponentialBase=1.0\nHttpRetryBackoffExponentialExponentBias=3\n"
               u"HttpRetryTimeout=abc\nHttpRetryBackoffMaxSeconds=-5\n"
               u"[LobbyClient]\nHttpRetryResponseCodes=503\nHttpRetryLimit=x\nHttpRetryVerbs=POST\n");
    MakeClient();
    const TSharedPointer<FTestHttpComponent> Lobby = MakeShared<FTestHttpComponent>(u"Lobby");
    const FHttpRetrySettings Defaults{};
    EXPECT_FALSE(Lobby->GetHttpSettings(u"op").RetryLimit.IsSet());
    ASSERT_TRUE(Client->GetServiceConfig(u"Lobby", Lobby));
    const FHttpRetrySettings& Settings = Lobby->GetHttpSettings(u"op");
    ASSERT_TRUE(Settings.RetryLimit.IsSet());
    EXPECT_EQ(Settings.RetryLimit.GetValue(), 0u);
    EXPECT_FALSE(Settings.RetryTimeoutSeconds.IsSet());
    EXPECT_EQ(Settings.RetryResponseCodes.Num(), 3);
    for (const int32 Code : {429, 500, 503})
        EXPECT_TRUE(Settings.RetryResponseCodes.Contains(Code)) << Code;
    EXPECT_EQ(Settings.RetryVerbs.Num(), 2);
    ASSERT_TRUE(Settings.AltDomains);
    EXPECT_EQ(Settings.AltDomains->Domains.Num(), 1);
    EXPECT_FLOAT_EQ(Settings.JitterCoefficientMin, 0.5f);
    EXPECT_FLOAT_EQ(Settings.JitterCoefficientMax, 1.0f);
    EXPECT_FLOAT_EQ(Settings.BackoffExponentialBase, 2.0f);
    EXPECT_FLOAT_EQ(Settings.BackoffExponentBias, 1.0f);
    EXPECT_FLOAT_EQ(Settings.BackoffMaxSeconds, Defaults.BackoffMaxSeconds);
}

TEST_F(SdkConfigDocument, ServiceLookupFailures)
{
    MakeClient();
    const TSharedPointer<FTestHttpComponent> Lobby = MakeShared<FTestHttpComponent>(u"Lobby");
    EXPECT_FALSE(Client->GetServiceConfig(u"", Lobby));
    EXPECT_FALSE(Client->GetServiceConfig(u"Unknown", Lobby));
    EXPECT_EQ(CountLines(u"Service Name is Empty!"), 1);
    EXPECT_TRUE(Lobby->GetBaseURL(u"Lobby", u"op").IsEmpty());
    EXPECT_EQ(Lobby->GetServiceConfigName(u"LOBBY"), FWideString(u"Lobby"));
    Lobby->AddService(u"Lobby", u"LobbyAgain");
    EXPECT_EQ(Lobby->GetServiceNames().Num(), 2);
    EXPECT_EQ(Lobby->GetServiceConfigName(u"Lobby"), FWideString(u"LobbyAgain"));
    // A service the component does not know: empty answers, one warning each.
    CountLines(u"");
    EXPECT_TRUE(Lobby->GetServiceConfigName(u"Sessions").IsEmpty());
    EXPECT_EQ(CountLines(u"FHttpCompomentCommon::GetServiceConfigName(Sessions) service name not found."), 1);
    EXPECT_TRUE(Lobby->GetBaseURL(u"Sessions", u"op").IsEmpty());
    EXPECT_EQ(CountLines(u"FHttpCompomentCommon::GetBaseURL(Sessions) service name not found."), 1);
}
} // namespace
