/// \file What the web-operation tests share: a recording request and platform (every setter in order, never sent),
/// a canned response, and a platform that sends for real to the local test backend, each service under its path
/// prefix there, with a runner that drives a request to its final result and fixtures for both. Header-only.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/NullHttpRequest.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"
#include "Support/CannedResponse.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TavTest
{
using FJournal = std::vector<std::string>;

// Records every setter in order; never sent.
class FWebRecordingRequest final : public FNullHttpRequest
{
public:
    explicit FWebRecordingRequest(FJournal& InJournal) : Journal(InJournal) {}
    void SetURL(const FWideString& Url) override
    {
        Journal.push_back("url " + Narrow(Url));
        FNullHttpRequest::SetURL(Url);
    }
    void SetVerb(const FWideString& Verb) override
    {
        Journal.push_back("verb " + Narrow(Verb));
        FNullHttpRequest::SetVerb(Verb);
    }
    void SetHeader(const FWideString& Name, const FWideString& Value) override
    {
        Journal.push_back(Narrow(Name) + ": " + Narrow(Value));
        FNullHttpRequest::SetHeader(Name, Value);
    }
    void SetContentAsString(const FWideString& Content) override
    {
        Journal.push_back("body " + Narrow(Content));
        FNullHttpRequest::SetContentAsString(Content);
    }
    void SetContent(const TArray<uint8>& Content) override
    {
        Journal.push_back("bytes " + std::to_string(Content.Num()));
        FNullHttpRequest::SetContent(Content);
    }

    FJournal& Journal;
};

// A platform whose requests are recording requests (or none), and whose HTTP metrics go to a journal.
class FWebRecordingPlatform final : public FVaveRazidPlatform
{
public:
    FWebRecordingPlatform(FJournal& InRequests, FJournal& InMetrics) : Requests(InRequests), Metrics(InMetrics) {}
    TSharedPointer<FHttpRequestInterface> CreateRetryHttpRequest(const FWideString&, const FWideString&) override
    {
        if (bNoRequests)
            return {};
        return MakeShared<FWebRecordingRequest>(Requests);
    }
    FWideString GetBaseURL(const FWideString&, const FWideString&) override { return u"https://base.test"; }
    void RecordHttpRetryMetric(const FWideString& Service, const FWideString& Operation) override
    {
        Metrics.push_back("retry " + Narrow(Service) + " " + Narrow(Operation));
    }
    void RecordHttpCompleteMetric(const FWideString& Service, const FWideString& Operation, int32 Status,
                                  const FWideString& StatusText, const FWideString* RequestProperties,
                                  const FWideString* ResponseProperties) override
    {
        Metrics.push_back("complete " + Narrow(Service) + " " + Narrow(Operation) + " " + std::to_string(Status) + " " +
                          Narrow(StatusText) + (RequestProperties ? " " + Narrow(*RequestProperties) : "") +
                          (ResponseProperties ? " response" : ""));
    }

    bool bNoRequests = false;
    FJournal& Requests;
    FJournal& Metrics;
};

// Sends for real; a listed service's base URL is the local backend's URL and the service's prefix there, any other
// service's the backend's URL and Others (none: the platform's own). The services have no component of their own
// yet to hold a configured one.
class FBackendPlatform final : public FVaveRazidPlatform
{
public:
    explicit FBackendPlatform(std::map<std::string, std::string> InPrefixes = {},
                              std::optional<std::string> InOthers = std::string())
        : Prefixes(std::move(InPrefixes)), Others(std::move(InOthers))
    {
    }
    // Its analytics client keeps every event it records, for the tests to read.
    bool Init(const FWideString& ProductName, const FWideString& ProductVersion, int32 CallingLanguage,
              const TAV_Platform_Options* Options) override
    {
        const bool bMade = FVaveRazidPlatform::Init(ProductName, ProductVersion, CallingLanguage, Options);
        if (const auto Analytics = GetComponent<Vell::Tarnwick::FAnalyticsClient>())
            Analytics->SetKeepRecordedEventsForTesting(true);
        return bMade;
    }
    FWideString GetBaseURL(const FWideString& Service, const FWideString& Operation) override
    {
        const auto Found = Prefixes.find(Narrow(Service));
        if (ListedServicesUrl && Found != Prefixes.end())
            return Wide(*ListedServicesUrl);
        if (Found == Prefixes.end() && !Others)
            return FVaveRazidPlatform::GetBaseURL(Service, Operation);
        return Wide(FTestBackend::Get().Url() + (Found == Prefixes.end() ? *Others : Found->second));
    }

    std::map<std::string, std::string> Prefixes;
    std::optional<std::string> Others;
    // Set: the listed services' base URL instead (a broken environment's, or none when empty).
    std::optional<std::string> ListedServicesUrl;
};

// Sends the request and drives transport and retries until the final result (Codes holds what the completion saw).
inline bool RunWebRequest(FVaveRazidPlatform& Platform, const FHttpRequestPtr& Request, const std::vector<int32>& Codes)
{
    if (!Request || !Request->ProcessRequest())
        return false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((Codes.empty() || Codes.back() == TAV_OperationWillRetry) && std::chrono::steady_clock::now() < Deadline)
    {
        FDelegateTicker::GetCoreTicker()->Tick(0.01f);
        if (Platform.GetHttpRetryManager())
            Platform.GetHttpRetryManager()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !Codes.empty() && Codes.back() != TAV_OperationWillRetry;
}

// Parses a control answer (JSON text); Null when it does not parse.
inline FJsonVariant ParseWebJson(const std::string& Text)
{
    FJsonVariant Value;
    FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
    return Value;
}

// Parses JSON text, expecting it to parse.
inline FJsonVariant ParseJsonText(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value)) << Narrow(Text);
    return Value;
}

// Text as a JSON string literal (quotes and backslashes escaped), for the backend's fault control.
inline std::string JsonString(const std::string& Text)
{
    std::string Out = "\"";
    for (const char Unit : Text)
    {
        if (Unit == '"' || Unit == '\\')
            Out.push_back('\\');
        Out.push_back(Unit);
    }
    return Out + "\"";
}

// A string member's text ("" when it is not a string).
inline std::string WebMember(const FJsonVariant& Value, const char16_t* Name)
{
    FWideString Text;
    Value.GetMember(Name).TryGetString(Text);
    return Narrow(Text);
}

// The last entry of the backend's request log.
inline FJsonVariant LastBackendRequest()
{
    const FJsonVariant Log = ParseWebJson(FTestBackend::Get().Requests());
    const FJsonElementArray* Entries = Log.GetArray();
    return Entries && Entries->Num() > 0 ? (*Entries)[Entries->Num() - 1] : FJsonVariant();
}

// The entries of the backend's request log for one route name, oldest first.
inline std::vector<FJsonVariant> BackendRequestsOf(const char16_t* Route)
{
    std::vector<FJsonVariant> Out;
    const FJsonVariant Log = ParseWebJson(FTestBackend::Get().Requests());
    if (const FJsonElementArray* Entries = Log.GetArray())
    {
        for (const FJsonVariant& Entry : *Entries)
        {
            FWideString Name;
            if (Entry.GetMember(u"route").TryGetString(Name) && Name == Route)
                Out.push_back(Entry);
        }
    }
    return Out;
}

// A recording platform made for each test; Build runs an operation's builder with a completion that keeps the
// result codes (and the last result).
class FWebRecordingTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Wire tests may share this process: the backend's CA must be in place before the first platform loads the
        // TLS module's trust store.
        FTestBackend::Get();
        Platform = MakeShared<FWebRecordingPlatform>(Requests, Metrics);
        const TAV_Platform_Options Options = DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        Requests.clear();
    }
    void TearDown() override
    {
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    // Builds the operation and hands the canned answer to its response handler: the final code (-1: no request),
    // the model in Out when it succeeded.
    template <typename OperationType>
    int32 Answer(const typename OperationType::ParamsType& Params, int32 Status, const char* Body,
                 TWebModelOf<OperationType>* Out = nullptr)
    {
        using FModel = TWebModelOf<OperationType>;
        int32 Code = -1;
        const FHttpRequestPtr Request = BuildWebOperation<OperationType>(*Platform, Params,
                                                                         TWebOperationCompletion<FModel>(
                                                                             [&Code, Out](TWebResult<FModel>& Result)
                                                                             {
                                                                                 Code = Result.GetResultCode();
                                                                                 if (Out && Result.IsValue())
                                                                                     *Out = Result.GetValue();
                                                                             }),
                                                                         FWebOperationProgress());
        if (Request)
            Request->OnProcessRequestComplete().Invoke(Request, MakeShared<FWebCannedResponse>(Status, Body), true);
        return Code;
    }
    // Builds the operation on the recording request: the journal of its setters (empty: no request).
    template <typename OperationType> FJournal Journal(const typename OperationType::ParamsType& Params)
    {
        Requests.clear();
        const FHttpRequestPtr Request = BuildWebOperation<OperationType>(
            *Platform, Params, TWebOperationCompletion<TWebModelOf<OperationType>>(), FWebOperationProgress());
        FJournal Out = Requests;
        Requests.clear();
        return Request ? Out : FJournal();
    }
    // The number of captured log lines holding Part.
    int CountLines(const std::u16string& Part)
    {
        FLogRedirector::Get().FlushQueuedLines();
        int Count = 0;
        for (const std::u16string& Line : Device.TakeTexts())
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }

    FJournal Requests;
    FJournal Metrics;
    TSharedPointer<FWebRecordingPlatform> Platform;
};

// A platform sending to the local test backend, made for each test with the backend's log cleared.
class FWebBackendTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(FTestBackend::Get().IsRunning()) << "local test backend";
        FTestBackend::Get().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=2\n");
        Platform = MakeShared<FBackendPlatform>(Prefixes, Others);
        const TAV_Platform_Options Options = DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
    }
    void TearDown() override
    {
        if (HasFailure())
        {
            // What the platform logged shows why a request failed.
            FLogRedirector::Get().FlushQueuedLines();
            for (const FCapturedLogLine& Line : Device.TakeLines())
                std::fprintf(stderr, "log: %s: %s\n", Line.Category.c_str(),
                             Narrow(FWideString(Line.Text.c_str())).c_str());
        }
        for (TSharedPointer<FBackendPlatform>* Each : {&Second, &Platform})
        {
            if (*Each)
                (*Each)->Shutdown();
            Each->Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const FTestBackend& Backend() { return FTestBackend::Get(); }

    // Builds with Build(Completion) and runs the request to its final result; that result's code (-1: none).
    template <typename ModelType, typename BuildType> int32 Send(BuildType&& Build, ModelType* Out = nullptr)
    {
        return SendOn(*Platform, std::forward<BuildType>(Build), Out);
    }
    // As Send, for a request built on On (the platform whose retry manager is driven).
    template <typename ModelType, typename BuildType>
    int32 SendOn(FVaveRazidPlatform& On, BuildType&& Build, ModelType* Out = nullptr)
    {
        std::vector<int32> Codes;
        const FHttpRequestPtr Request = Build(TWebOperationCompletion<ModelType>(
            [&Codes, Out](TWebResult<ModelType>& Result)
            {
                Codes.push_back(Result.GetResultCode());
                if (Out && Result.IsValue())
                    *Out = Result.GetValue();
            }));
        if (!RunWebRequest(On, Request, Codes))
            return -1;
        return Codes.back();
    }
    // A second SDK instance with the same services, made on first use (two instances meeting at the backend).
    FBackendPlatform& SecondPlatform()
    {
        if (!Second)
        {
            Second = MakeShared<FBackendPlatform>(Prefixes, Others);
            const TAV_Platform_Options Options = DefaultPlatformOptions();
            EXPECT_TRUE(Second->Init(u"Sample Game", u"1.0", 0, &Options));
        }
        return *Second;
    }

    // Where the platform's services live on the backend.
    std::map<std::string, std::string> Prefixes{{"Friend", "/friend"},
                                                {"CustomInvites", "/custominvites"},
                                                {"Presence", "/presence"},
                                                {"DataStorage", "/datastorage"},
                                                {"TitleStorage", "/titlestorage"},
                                                {"Metrics", "/metrics"},
                                                {"Mods", "/mods"},
                                                {"Payment", "/payment"},
                                                {"StatsIngest", "/stats"},
                                                {"Telemetry", "/telemetry"}};
    std::optional<std::string> Others = std::string("/unknown");
    FTestConfigStore Config{u"WebApiCatalogueTest.ini"};
    TSharedPointer<FBackendPlatform> Platform;
    TSharedPointer<FBackendPlatform> Second;
};

// One service's operations sent to the local test backend, every service at the backend's root, the SDK
// configuration taken as loaded: Send returns the final result, LastLine and the header readers tell what the backend
// saw.
class FServiceWireTest : public FWebBackendTest
{
protected:
    FServiceWireTest()
    {
        Prefixes.clear();
        Others = std::string();
    }
    void SetUp() override
    {
        FWebBackendTest::SetUp();
        if (Platform)
        {
            if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
                Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }

    // Builds with Build(platform, completion), sends, and drives the transport until the final result.
    template <typename ModelType, typename BuildType> TWebResult<ModelType> Send(BuildType&& Build)
    {
        std::optional<TWebResult<ModelType>> Final;
        FHttpRequestPtr Request = Build(*Platform, TWebOperationCompletion<ModelType>(
                                                       [&Final](TWebResult<ModelType>& Result)
                                                       {
                                                           if (Result.GetResultCode() != TAV_OperationWillRetry)
                                                               Final.emplace(std::move(Result));
                                                       }));
        EXPECT_TRUE(Request);
        if (!Request)
            return TWebResult<ModelType>();
        LastUrl = Narrow(Request->GetURL());
        EXPECT_TRUE(Request->ProcessRequest());
        Request.Reset();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Final && std::chrono::steady_clock::now() < Deadline)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            Platform->GetHttpRetryManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(Final) << "no final result";
        return Final ? std::move(*Final) : TWebResult<ModelType>();
    }

    // The last logged request (control routes are not logged).
    FJsonVariant LastRequest() const
    {
        const FJsonVariant Sent = LastBackendRequest();
        EXPECT_FALSE(Sent.IsNull()) << Backend().Requests();
        return Sent;
    }
    static std::string Member(const FJsonVariant& Value, const char16_t* Name) { return WebMember(Value, Name); }
    // "METHOD raw_path?raw_query" of the last request ("?" only with a query).
    std::string LastLine() const
    {
        const FJsonVariant Sent = LastRequest();
        const std::string Query = Member(Sent, u"raw_query");
        return Member(Sent, u"method") + " " + Member(Sent, u"raw_path") + (Query.empty() ? "" : "?" + Query);
    }
    static std::string Header(const FJsonVariant& Sent, const char16_t* Name)
    {
        return Member(Sent.GetMember(u"headers"), Name);
    }
    static bool HasHeader(const FJsonVariant& Sent, const char16_t* Name)
    {
        return !Sent.GetMember(u"headers").GetMember(Name).IsNull();
    }

    std::string LastUrl;
};
} // namespace TavTest
