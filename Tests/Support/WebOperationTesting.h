/// \file What the web-operation tests share: a recording request and platform (every setter in order, never sent),
/// a canned response, and a platform that sends for real to the local test backend, each service under its path
/// prefix there, with a runner that drives a request to its final result. Header-only.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/NullHttpRequest.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// Units above ASCII become "?": enough for comparing wire texts.
inline std::string NarrowWeb(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}

inline FWideString WideWeb(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}

using FJournal = std::vector<std::string>;

// Records every setter in order; never sent.
class FWebRecordingRequest final : public FNullHttpRequest
{
public:
    explicit FWebRecordingRequest(FJournal& InJournal) : Journal(InJournal) {}
    void SetURL(const FWideString& Url) override
    {
        Journal.push_back("url " + NarrowWeb(Url));
        FNullHttpRequest::SetURL(Url);
    }
    void SetVerb(const FWideString& Verb) override
    {
        Journal.push_back("verb " + NarrowWeb(Verb));
        FNullHttpRequest::SetVerb(Verb);
    }
    void SetHeader(const FWideString& Name, const FWideString& Value) override
    {
        Journal.push_back(NarrowWeb(Name) + ": " + NarrowWeb(Value));
        FNullHttpRequest::SetHeader(Name, Value);
    }
    void SetContentAsString(const FWideString& Content) override
    {
        Journal.push_back("body " + NarrowWeb(Content));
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
        Metrics.push_back("retry " + NarrowWeb(Service) + " " + NarrowWeb(Operation));
    }
    void RecordHttpCompleteMetric(const FWideString& Service, const FWideString& Operation, int32 Status,
                                  const FWideString& StatusText, const FWideString* RequestProperties,
                                  const FWideString* ResponseProperties) override
    {
        Metrics.push_back("complete " + NarrowWeb(Service) + " " + NarrowWeb(Operation) + " " + std::to_string(Status) +
                          " " + NarrowWeb(StatusText) + (RequestProperties ? " " + NarrowWeb(*RequestProperties) : "") +
                          (ResponseProperties ? " response" : ""));
    }

    bool bNoRequests = false;
    FJournal& Requests;
    FJournal& Metrics;
};

// A response with a status and a body.
class FWebCannedResponse final : public FHttpResponseInterface
{
public:
    FWebCannedResponse(int32 InStatus, const char* Body) : Status(InStatus)
    {
        for (const char* At = Body; *At; ++At)
            Content.Add(uint8(*At));
    }
    FWideString GetURL() const override { return u"https://base.test"; }
    FWideString GetURLParameter(const FWideString&) const override { return {}; }
    FWideString GetHeader(const FWideString&) const override { return {}; }
    TArray<FWideString> GetAllHeaders() const override { return {}; }
    FWideString GetContentType() const override { return u"application/json"; }
    int32 GetContentLength() const override { return Content.Num(); }
    const TArray<uint8>& GetContent() const override { return Content; }
    int32 GetResponseCode() const override { return Status; }
    FWideString GetContentAsString() const override { return {}; }

    int32 Status;
    TArray<uint8> Content;
};

// Sends for real; each service's base URL is the local backend's URL and the service's prefix there (the services
// have no component of their own yet to hold a configured one).
class FBackendPlatform final : public FVaveRazidPlatform
{
public:
    explicit FBackendPlatform(std::map<std::string, std::string> InPrefixes) : Prefixes(std::move(InPrefixes)) {}
    FWideString GetBaseURL(const FWideString& Service, const FWideString&) override
    {
        const auto Found = Prefixes.find(NarrowWeb(Service));
        return WideWeb(FTestBackend::Get().Url() + (Found == Prefixes.end() ? "/unknown" : Found->second));
    }

    std::map<std::string, std::string> Prefixes;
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

// A string member's text ("" when it is not a string).
inline std::string WebMember(const FJsonVariant& Value, const char16_t* Name)
{
    FWideString Text;
    Value.GetMember(Name).TryGetString(Text);
    return NarrowWeb(Text);
}

// The last entry of the backend's request log.
inline FJsonVariant LastBackendRequest()
{
    const FJsonVariant Log = ParseWebJson(FTestBackend::Get().Requests());
    const FJsonElementArray* Entries = Log.GetArray();
    return Entries && Entries->Num() > 0 ? (*Entries)[Entries->Num() - 1] : FJsonVariant();
}

// A recording platform made for each test; Build runs an operation's builder with a completion that keeps the
// result codes (and the last result).
class FWebRecordingTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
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
        Platform = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"Friend", "/friend"},
                                                                                   {"CustomInvites", "/custominvites"},
                                                                                   {"Presence", "/presence"},
                                                                                   {"DataStorage", "/datastorage"},
                                                                                   {"TitleStorage", "/titlestorage"},
                                                                                   {"Metrics", "/metrics"},
                                                                                   {"Mods", "/mods"},
                                                                                   {"Payment", "/payment"},
                                                                                   {"StatsIngest", "/stats"},
                                                                                   {"Telemetry", "/telemetry"}});
        const TAV_Platform_Options Options = DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
    }
    void TearDown() override
    {
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const FTestBackend& Backend() { return FTestBackend::Get(); }

    // Builds with Build(Completion) and runs the request to its final result; that result's code (-1: none).
    template <typename ModelType, typename BuildType> int32 Send(BuildType&& Build, ModelType* Out = nullptr)
    {
        std::vector<int32> Codes;
        const FHttpRequestPtr Request = Build(TWebOperationCompletion<ModelType>(
            [&Codes, Out](TWebResult<ModelType>& Result)
            {
                Codes.push_back(Result.GetResultCode());
                if (Out && Result.IsValue())
                    *Out = Result.GetValue();
            }));
        if (!RunWebRequest(*Platform, Request, Codes))
            return -1;
        return Codes.back();
    }

    FTestConfigStore Config{u"WebApiCatalogueTest.ini"};
    TSharedPointer<FBackendPlatform> Platform;
};
} // namespace TavTest
