/// \file Tests of the generic model readers and body writers with small records, and of the completion binding
/// end to end: a request retried twice by the retry manager against the local test backend.
#include "Core/Containers/IdCounter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value));
    return Value;
}

TArray<uint8> Bytes(const char* Text)
{
    TArray<uint8> Out;
    for (const char* At = Text; *At; ++At)
        Out.Add(uint8(*At));
    return Out;
}

// A small record: a name and an optional platform filter.
struct FInvite
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    TOptionalValue<TArray<int32>> Platforms;
};

bool ReadInvite(const FJsonVariant& Value, FInvite& Out)
{
    return Value.IsObject() && Value.GetMember(u"id").TryGetString(Out.Id) &&
           TryReadJsonOptionalArray(Value.GetMember(u"allowedPlatformIds"), Out.Platforms, &TryReadJsonInt32);
}

TEST(WebOperationReaders, ArraysReadWholeOrNotAtAll)
{
    TArray<FInvite> Invites;
    EXPECT_TRUE(TryReadJsonArray(Parse(u"[]"), Invites, &ReadInvite));
    EXPECT_EQ(Invites.Num(), 0);
    ASSERT_TRUE(TryReadJsonArray(Parse(u"[{\"id\":\"a\"},{\"id\":\"b\",\"allowedPlatformIds\":[1,true,2]}]"), Invites,
                                 &ReadInvite));
    ASSERT_EQ(Invites.Num(), 2);
    ASSERT_TRUE(Invites[1].Platforms.IsSet());
    EXPECT_EQ(std::vector<int32>(Invites[1].Platforms.GetValue().begin(), Invites[1].Platforms.GetValue().end()),
              (std::vector<int32>{1, 1, 2}));
    EXPECT_FALSE(Invites[0].Platforms.IsSet());
    // Not an array: the earlier result stays.
    EXPECT_FALSE(TryReadJsonArray(Parse(u"{}"), Invites, &ReadInvite));
    EXPECT_EQ(Invites.Num(), 2);
    // A bad third element (here a platform list with a string) empties it.
    EXPECT_FALSE(
        TryReadJsonArray(Parse(u"[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":\"c\",\"allowedPlatformIds\":[1,\"x\"]}]"),
                         Invites, &ReadInvite));
    EXPECT_EQ(Invites.Num(), 0);

    // Response bodies: no bytes, not JSON, a member found without regard to case, a member of the wrong kind.
    TArray<FInvite> FromBody;
    const auto ReadInvites = [](const FJsonVariant& Value, TArray<FInvite>& Out)
    { return TryReadJsonArray(Value, Out, &ReadInvite); };
    EXPECT_FALSE(TryReadResponseMember(TArray<uint8>(), u"invites", FromBody, ReadInvites));
    EXPECT_FALSE(TryReadResponseMember(Bytes("{invites"), u"invites", FromBody, ReadInvites));
    EXPECT_FALSE(TryReadResponseMember(Bytes("[]"), u"invites", FromBody, ReadInvites));
    ASSERT_TRUE(
        TryReadResponseMember(Bytes("\xEF\xBB\xBF{\"Invites\":[{\"id\":\"z\"}]}"), u"invites", FromBody, ReadInvites));
    EXPECT_EQ(FromBody[0].Id, FWideString(u"z"));
    FJsonMemberMap Data;
    EXPECT_FALSE(TryReadResponseMember(Bytes("{\"data\":[]}"), u"data", Data, &TryReadJsonObject));
    EXPECT_TRUE(TryReadResponseMember(Bytes("{\"data\":{\"a\":1}}"), u"data", Data, &TryReadJsonObject));
    EXPECT_EQ(Data.Num(), 1);
}

TEST(WebOperationReaders, OptionalFieldsMapsAndTheRejoinEnumeration)
{
    TOptionalValue<FJsonMemberMap> Object;
    EXPECT_TRUE(TryReadJsonOptionalObject(FJsonVariant(), Object));
    EXPECT_FALSE(Object.IsSet());
    EXPECT_FALSE(TryReadJsonOptionalObject(Parse(u"[1]"), Object));
    EXPECT_FALSE(Object.IsSet());
    EXPECT_TRUE(TryReadJsonOptionalObject(Parse(u"{\"k\":1}"), Object));
    EXPECT_TRUE(Object.IsSet());

    THashMap<FWideString, int32> Thresholds;
    EXPECT_TRUE(TryReadJsonObjectMap(Parse(u"{\"a\":1,\"b\":2}"), Thresholds, &TryReadJsonInt32));
    EXPECT_EQ(Thresholds.Num(), 2);
    EXPECT_FALSE(TryReadJsonObjectMap(Parse(u"{\"a\":1,\"b\":\"x\",\"c\":3}"), Thresholds, &TryReadJsonInt32));
    EXPECT_EQ(Thresholds.Num(), 0);
    EXPECT_FALSE(TryReadJsonObjectMap(Parse(u"[]"), Thresholds, &TryReadJsonInt32));

    struct FCase
    {
        const char16_t* Json;
        bool bReads;
        uint8 Value;
    };
    const FCase Cases[] = {{u"\"OPEN\"", true, 1},
                           {u"\"Invite_Only\"", true, 0},
                           {u"\"closed\"", false, 0},
                           {u"1", false, 0},
                           {u"null", false, 0}};
    for (const FCase& Case : Cases)
    {
        uint8 Value = 9;
        EXPECT_EQ(TryReadRejoinAfterKick(Parse(Case.Json), Value), Case.bReads);
        if (Case.bReads)
        {
            EXPECT_EQ(Value, Case.Value);
        }
    }
}

TEST(WebOperationWriters, BodiesOfTheRecurringShapes)
{
    const auto Text = [](auto&& Write)
    {
        FWideString Out;
        WriteRequestBodyJson(Write, Out);
        return Out;
    };
    const auto WriteString = [](FJsonTextWriter& Writer, const FWideString& Value) { WriteJsonString(Writer, Value); };
    TArray<FWideString> Names;
    Names.Add(u"first");
    Names.Add(u"second");
    EXPECT_EQ(Text(
                  [](FJsonTextWriter& W)
                  {
                      W.StartObject();
                      WriteJsonKey(W, u"hardMuted");
                      W.WriteBool(false);
                      W.EndObject();
                  }),
              FWideString(u"{\"hardMuted\":false}"));
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { WriteJsonArray(W, Names, WriteString); }),
              FWideString(u"[\"first\",\"second\"]"));
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { WriteJsonArray(W, TArray<FWideString>(), WriteString); }),
              FWideString(u"[]"));
    EXPECT_EQ(
        Text([&](FJsonTextWriter& W)
             { WriteJsonObjectWithOptionalArray(W, u"tags", TOptionalValue<TArray<FWideString>>(), WriteString); }),
        FWideString(u"{}"));
    EXPECT_EQ(Text(
                  [&](FJsonTextWriter& W)
                  {
                      WriteJsonObjectWithOptionalArray(
                          W, u"tags", TOptionalValue<TArray<FWideString>>(TArray<FWideString>()), WriteString);
                  }),
              FWideString(u"{\"tags\":[]}"));
    TArray<FWideString> Paths;
    Paths.Add(u"a\"b.sav");
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { WriteJsonObjectWithArray(W, u"files", Paths, WriteString); }),
              FWideString(u"{\"files\":[\"a\\\"b.sav\"]}"));
    EXPECT_EQ(
        Text([&](FJsonTextWriter& W) { WriteJsonObjectWithArray(W, u"Events", TArray<FWideString>(), WriteString); }),
        FWideString(u"{\"Events\":[]}"));
    // A writer left inside an object gives nothing; one that wrote nothing gives an empty body.
    FWideString Kept(u"kept");
    WriteRequestBodyJson([](FJsonTextWriter& W) { W.StartObject(); }, Kept);
    EXPECT_EQ(Kept, FWideString(u"kept"));
    EXPECT_TRUE(Text([](FJsonTextWriter&) {}).IsEmpty());
}

TEST(WebOperationBinding, BindingReplacesTheHandlerWithANewHandle)
{
    FIdCounter Counter(~uint64(0) - 1);
    EXPECT_EQ(Counter.Next(), ~uint64(0));
    EXPECT_EQ(Counter.Next(), 1u);

    FHttpRequestWillRetryDelegate Delegate;
    int First = 0;
    int Second = 0;
    BindWebOperationWillRetry(Delegate,
                              TWebOperationWillRetryHandler<FGetPlatformConfigRouteOperation>{
                                  [&First](TWebResult<FSDKConfigModel>&) { ++First; }, {}});
    const uint64 FirstHandle = Delegate.GetHandle();
    BindWebOperationWillRetry(Delegate,
                              TWebOperationWillRetryHandler<FGetPlatformConfigRouteOperation>{
                                  [&Second](TWebResult<FSDKConfigModel>&) { ++Second; }, {}});
    EXPECT_NE(FirstHandle, 0u);
    EXPECT_NE(Delegate.GetHandle(), FirstHandle);
    Delegate.Invoke(FHttpRequestPtr(), FHttpResponsePtr(), 1.0f);
    EXPECT_EQ(First, 0);
    EXPECT_EQ(Second, 1);
}

// Two 503 answers the policy retries (after their Retry-After of 40 ms, within the 50 ms cap), then the document; a
// 503 whose Retry-After asks for longer than the cap is not retried before that time but answered at once.
TEST(WebOperationBinding, TwoRetriesThenTheValueWithTheirAnalytics)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    Backend.Clear();
    Backend.Inject("platform", 2, 503, "\"\"", ",\"retry_after\":0.04");
    TavTest::FTestConfigStore Config(u"WebOperationRuntimeTest.ini");
    const std::string Text = "[SDKConfig]\nBaseUrl=\"" + Backend.Url() +
                             "\"\n[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                             "HttpRetryBackoffMaxSeconds=0.05\n";
    Config.Add(*FWideString(std::u16string(Text.begin(), Text.end()).c_str()));
    {
        TavTest::FTestPlatform Made;
        ASSERT_TRUE(Made.Platform);
        std::vector<int32> Codes;
        // One operation through the transport alone (no platform tick, so the configuration client stays idle).
        const auto Run = [&]
        {
            FGetPlatformConfigRouteParams Params;
            Params.PlatformId = FWideString(u"WIN");
            FHttpRequestPtr Request = SDKConfigWebApi::GetPlatformConfigRoute(
                *Made.Platform, Params,
                TWebOperationCompletion<FSDKConfigModel>([&Codes](TWebResult<FSDKConfigModel>& Result)
                                                         { Codes.push_back(Result.GetResultCode()); }),
                FWebOperationProgress());
            ASSERT_TRUE(Request);
            Request->SetHeader(u"Authorization", Made->GetBasicAuthorization());
            ASSERT_TRUE(Request->ProcessRequest());
            Request.Reset();
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((Codes.empty() || Codes.back() == TAV_OperationWillRetry) &&
                   std::chrono::steady_clock::now() < Deadline)
            {
                FDelegateTicker::GetCoreTicker()->Tick(0.01f);
                Made->GetHttpRetryManager()->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        Run();
        EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_OperationWillRetry, TAV_Success}))
            << Backend.Requests();

        const auto Analytics = Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
        ASSERT_TRUE(Analytics);
        int Retries = 0;
        int Completes = 0;
        for (const Vell::Tarnwick::FRecordedAnalyticsEvent& Event : Analytics->GetRecordedEvents())
        {
            Retries += Event.Name == FWideString(u"DEVERU.HTTP.Retry");
            if (Event.Name == FWideString(u"DEVERU.HTTP.Complete"))
            {
                ++Completes;
                bool bSuccess = false;
                for (const FAnalyticsAttribute& Attribute : Event.Attributes)
                    bSuccess |=
                        Attribute.Name == FWideString(u"StatusText") && Attribute.Value == FWideString(u"success");
                EXPECT_TRUE(bSuccess);
            }
        }
        EXPECT_EQ(Retries, 2);
        EXPECT_EQ(Completes, 1);

        Backend.Inject("platform", 1, 503, R"("{\"errorCode\":\"errors.com.vaverazid.common.throttled\"}")",
                       ",\"retry_after\":1");
        Codes.clear();
        Run();
        ASSERT_EQ(Codes.size(), 1u) << "no retry before the server's second";
        EXPECT_EQ(Codes[0], int32(TAV_TooManyRequests));
    }
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
}
} // namespace
