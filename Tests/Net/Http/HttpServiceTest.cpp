/// \file The HTTP module: defaults and settings, the allow list with user information, the launch filter, proxy
/// selection and the console command.
#include "Net/Http/HttpService.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformProcess.h"
#include "Net/Http/HttpWorker.h"
#include "Net/Http/NullHttpRequest.h"
#include "Tests/Net/Http/HttpTestSupport.h"

#include <cstdlib>

using namespace TavTest;

namespace
{
class HttpServiceDefaults : public FHttpModuleTest
{
};

class HttpServiceAllowList : public FHttpModuleTest
{
protected:
    const char16_t* ConfigText() const override
    {
        return u"[HTTP]\nAllowedDomains=example.com\nAllowedDomains=.trusted.org\nHttpTimeout=abc\n"
               u"HttpProxyAddress=10.0.0.1:3128\nbUseNullHttp=yes\n";
    }
};
} // namespace

TEST_F(HttpServiceDefaults, NoConfigurationGivesTheStartUpValues)
{
    const FHttpSettings& Settings = FHttpService::GetSettings();
    EXPECT_EQ(Settings.HttpTimeout.load(), 300.0f);
    EXPECT_EQ(Settings.HttpConnectionTimeout.load(), -1.0f);
    EXPECT_EQ(Settings.HttpMaxConnectionsPerServer.load(), 16);
    EXPECT_TRUE(Settings.bEnableHttp.load());
    FHttpWorker* Worker = FHttpService::GetManager()->GetWorker();
    ASSERT_NE(Worker, nullptr);
    EXPECT_TRUE(Worker->IsRunning());
    EXPECT_DOUBLE_EQ(Worker->GetActiveFrameSeconds(), double(0.005f));
    EXPECT_DOUBLE_EQ(Worker->GetIdleFrameSeconds(), double(1.0f / 30.0f));
    EXPECT_TRUE(Service->GetProxyAddress().IsEmpty() || FHttpService::IsIPv4WithPort(Service->GetProxyAddress()));
    EXPECT_TRUE(Service->IsDomainAllowed(u"https://anything.example/"));
    EXPECT_TRUE(FPlatformProcess::LaunchUrlFilter().IsBound());
    EXPECT_FALSE(FHttpService::SetHttpThreadAffinity(1));
    const FWideString Id = FHttpService::GetManager()->NewRequestId();
    ASSERT_EQ(Id.Len(), 32);
    for (int32 Index = 0; Index < Id.Len(); ++Index)
        EXPECT_TRUE((Id[Index] >= u'0' && Id[Index] <= u'9') || (Id[Index] >= u'A' && Id[Index] <= u'F'));
}

TEST_F(HttpServiceDefaults, UserInformationFailsEvenWithAnEmptyList)
{
    EXPECT_FALSE(Service->IsDomainAllowed(u"https://trusted.com:x@evil.com/"));
    EXPECT_FALSE(Service->IsDomainAllowed(u"https://user@example.com/"));
    EXPECT_TRUE(Contains(Lines(), u"URL refused: it carries user information before its host"));
    EXPECT_FALSE(Service->FilterLaunchUrl(u"https://a@b.com/"));
}

TEST_F(HttpServiceAllowList, HostMustBeAnEntryOrItsSubdomain)
{
    struct FCase
    {
        const char16_t* Url;
        bool bAllowed;
    };
    const FCase Cases[] = {
        {u"https://example.com/x", true},
        {u"https://API.Example.COM:8443/x", true},
        {u"http://deep.api.example.com", true},
        {u"https://badexample.com/", false},
        {u"https://example.com.evil.net/", false},
        {u"https://www.trusted.org/", true},
        {u"https://trusted.org/", false},
        {u"example.com/path", true},
        {u"https://other.net/?u=example.com", false},
        {u"https://trusted.com:x@example.com/", false},
        {u"https://example.com@evil.net/", false},
        {u"wss://example.com/socket", true},
        {u"", false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Service->IsDomainAllowed(Case.Url), Case.bAllowed) << Text(Case.Url).size();
    EXPECT_TRUE(Service->FilterLaunchUrl(u"myapp://anything"));
    EXPECT_TRUE(Service->FilterLaunchUrl(u"no scheme at all"));
    EXPECT_FALSE(Service->FilterLaunchUrl(u"https://other.net/"));
    EXPECT_TRUE(Service->FilterLaunchUrl(u"HTTPS://example.com/"));
}

TEST_F(HttpServiceAllowList, SettingsProxyAndNullRequests)
{
    EXPECT_EQ(FHttpService::GetSettings().HttpTimeout.load(), 0.0f);
    EXPECT_EQ(Text(Service->GetProxyAddress()), u"10.0.0.1:3128");
    FHttpRequestPtr Request = Service->CreateRequest();
    ASSERT_TRUE(Request);
    EXPECT_NE(dynamic_cast<FNullHttpRequest*>(Request.Get()), nullptr);
    EXPECT_EQ(Request.Get(), StaticCastSharedPointer<FNullHttpRequest>(Request)->PinSelf().Get());
}

TEST(HttpServiceProxy, Ipv4WithPortAndThePlatformVariables)
{
    struct FCase
    {
        const char16_t* Text;
        bool bValid;
    };
    const FCase Cases[] = {{u"127.0.0.1:8080", true},   {u"255.255.255.255:65535", true},
                           {u"256.0.0.1:80", false},    {u"1.2.3.4:65536", false},
                           {u"1.2.3:80", false},        {u"1.2.3.4", false},
                           {u"proxy.corp:8080", false}, {u"1.2.3.4:", false},
                           {u"1.2.3.4:8a", false},      {u"", false}};
    for (const FCase& Case : Cases)
        EXPECT_EQ(FHttpService::IsIPv4WithPort(Case.Text), Case.bValid) << Text(Case.Text).size();

    setenv("https_proxy", "proxy.corp:8080", 1);
    setenv("HTTPS_PROXY", "http://10.1.2.3:3128/", 1);
    EXPECT_EQ(Text(FHttpService::ReadPlatformProxy()), u"10.1.2.3:3128");
    setenv("https_proxy", "http://192.168.0.1:80", 1);
    EXPECT_EQ(Text(FHttpService::ReadPlatformProxy()), u"192.168.0.1:80");
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    EXPECT_TRUE(FHttpService::ReadPlatformProxy().IsEmpty());
}

TEST_F(HttpServiceAllowList, ConsoleCommand)
{
    // The command writes to the log, never to the device.
    alignas(16) static char DeviceStorage[64];
    FOutputDevice* Output = reinterpret_cast<FOutputDevice*>(DeviceStorage);
    const uint8 PreviousVerbosity = LogHttp.GetVerbosity();
    LogHttp.SetVerbosity(EVerbosity::Log);
    EXPECT_FALSE(Service->Exec(u"HTTPX TEST", *Output));
    EXPECT_FALSE(Service->Exec(u"OTHER", *Output));
    EXPECT_TRUE(Service->Exec(u"  http   unknown", *Output));
    EXPECT_TRUE(Service->Exec(u"HTTP TEST", *Output));
    EXPECT_EQ(FHttpService::GetManager()->NumTrackedRequests(), 1);
    EXPECT_TRUE(Service->Exec(u"HTTP TEST 3 \"http://127.0.0.1:1/x\"", *Output));
    EXPECT_EQ(FHttpService::GetManager()->NumTrackedRequests(), 4);
    EXPECT_TRUE(Service->Exec(u"HTTP TEST many", *Output));
    EXPECT_EQ(FHttpService::GetManager()->NumTrackedRequests(), 4);
    EXPECT_TRUE(Service->Exec(u"HTTP DUMPREQ", *Output));
    std::vector<std::u16string> Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"Starting test [GET] Url=[http://127.0.0.1/]"));
    EXPECT_TRUE(Contains(Logged, u"------- (4) Http Requests"));
    EXPECT_TRUE(Contains(Logged, u"\tverb=[GET] url=[http://127.0.0.1:1/x] status=Processing"));
    // A zero time-out means no time-out; FLUSH with cancel-on-flush ends them and the test objects with them.
    Default->ParseTextPlain(u"[HTTP]\nbAlwaysCancelRequestsOnFlush=true\n");
    EXPECT_TRUE(Service->Exec(u"HTTP FLUSH", *Output));
    EXPECT_EQ(FHttpService::GetManager()->NumTrackedRequests(), 0);
    Logged = Lines();
    EXPECT_TRUE(Contains(Logged, u"Immediately cancelling active HTTP requests"));
    EXPECT_TRUE(Contains(Logged, u"Test failed. NULL response"));
    LogHttp.SetVerbosity(PreviousVerbosity);
}
