/// \file A fixture that sends one service's operations to the local test backend: a platform whose base URL for
/// every service is the backend's and whose requests are a real platform's retry requests, the transport driven
/// until the final result, and the backend's request log.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace TavTest
{
inline std::string NarrowText(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}

inline FWideString WideText(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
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

// The services these operations name are not registered by any component yet: the backend plays them all.
class FBackendPlatform final : public FVaveRazidPlatform
{
public:
    FBackendPlatform(FVaveRazidPlatform& InReal, const std::string& InBaseUrl) : Real(InReal), BaseUrl(WideText(InBaseUrl))
    {
    }
    TSharedPointer<FHttpRequestInterface> CreateRetryHttpRequest(const FWideString& Service,
                                                                 const FWideString& Operation) override
    {
        return Real.CreateRetryHttpRequest(Service, Operation);
    }
    FWideString GetBaseURL(const FWideString&, const FWideString&) override { return BaseUrl; }

private:
    FVaveRazidPlatform& Real;
    FWideString BaseUrl;
};

class FServiceWireTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=2\n");
        Made = std::make_unique<FTestPlatform>();
        ASSERT_TRUE(Made->Platform);
        Platform = std::make_unique<FBackendPlatform>(*Made->Platform, Backend().Url());
    }
    void TearDown() override
    {
        Platform.reset();
        Made.reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const FTestBackend& Backend() { return FTestBackend::Get(); }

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
        LastUrl = NarrowText(Request->GetURL());
        EXPECT_TRUE(Request->ProcessRequest());
        Request.Reset();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Final && std::chrono::steady_clock::now() < Deadline)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            (*Made)->GetHttpRetryManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(Final) << "no final result";
        return Final ? std::move(*Final) : TWebResult<ModelType>();
    }

    // The last logged request (control routes are not logged).
    FJsonVariant LastRequest() const
    {
        FJsonVariant Log;
        const std::string Text = Backend().Requests();
        EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Log));
        const FJsonElementArray* Entries = Log.GetArray();
        EXPECT_TRUE(Entries && Entries->Num() > 0) << Text;
        return Entries && Entries->Num() > 0 ? (*Entries)[Entries->Num() - 1] : FJsonVariant();
    }
    static std::string Member(const FJsonVariant& Value, const char16_t* Name)
    {
        FWideString Text;
        Value.GetMember(Name).TryGetString(Text);
        return NarrowText(Text);
    }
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

    FTestConfigStore Config{u"ServiceWireTest.ini"};
    std::unique_ptr<FTestPlatform> Made;
    std::unique_ptr<FBackendPlatform> Platform;
    std::string LastUrl;
};
} // namespace TavTest
