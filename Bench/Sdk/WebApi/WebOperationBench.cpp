/// \file One "GetProductConfigRoute" operation end to end without the network: the builder's request set-up (a
/// retrying libcurl request with URL, verb, headers and bound handlers) and the response handler reading a 20 KB
/// configuration document, against hand-written code doing the same with a libcurl easy handle and a RapidJSON DOM.
/// Each run is 10,000 operations. The "Request" pair is the set-up alone, to tell the frame's own cost from the
/// JSON value tree's.
#include <curl/curl.h>
#include <rapidjson/document.h>

#include <cstring>
#include <string>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"

namespace
{
const int OperationCount = TavBench::Sized(10000, 10);

const std::string& DocumentText()
{
    static const std::string Text = []
    {
        std::string Out = "{\"client\":{";
        for (int Section = 0; Section < 40; ++Section)
        {
            Out += Section ? "," : "";
            Out += "\"Section" + std::to_string(Section) + "\":{";
            for (int Key = 0; Key < 8; ++Key)
            {
                Out += Key ? "," : "";
                Out += "\"Key" + std::to_string(Key) + "\":" +
                       (Key % 3 == 0   ? "\"value-" + std::to_string(Section * Key) + "\""
                        : Key % 3 == 1 ? std::to_string(Section * 1000 + Key)
                                       : std::string("true"));
            }
            Out += "}";
        }
        Out += "},\"services\":{";
        for (int Service = 0; Service < 30; ++Service)
        {
            Out += Service ? "," : "";
            Out += "\"Service" + std::to_string(Service) + "Service\":{\"BaseUrl\":\"https://api" +
                   std::to_string(Service) + ".example.com/v1\"}";
        }
        return Out + "},\"watermark\":1234567}";
    }();
    return Text;
}

class FDocumentResponse final : public FHttpResponseInterface
{
public:
    FDocumentResponse()
    {
        for (const char Unit : DocumentText())
            Content.Add(uint8(Unit));
    }
    FWideString GetURL() const override { return {}; }
    FWideString GetURLParameter(const FWideString&) const override { return {}; }
    FWideString GetHeader(const FWideString&) const override { return {}; }
    TArray<FWideString> GetAllHeaders() const override { return {}; }
    FWideString GetContentType() const override { return u"application/json"; }
    int32 GetContentLength() const override { return Content.Num(); }
    const TArray<uint8>& GetContent() const override { return Content; }
    int32 GetResponseCode() const override { return 200; }
    FWideString GetContentAsString() const override { return {}; }

    TArray<uint8> Content;
};

TAV_Platform_Options Options()
{
    TAV_Platform_Options Out{};
    Out.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Out.ProductId = "bench-product";
    Out.SandboxId = "bench-sandbox";
    Out.DeploymentId = "bench-deployment";
    Out.ClientCredentials.ClientId = "client";
    Out.ClientCredentials.ClientSecret = "secret";
    return Out;
}

FGetProductConfigRouteParams ProductParams()
{
    FGetProductConfigRouteParams Params;
    Params.ProductId = FWideString(u"bench-product");
    Params.PlatformId = FWideString(u"WIN");
    Params.DeploymentId = FWideString(u"bench-deployment");
    Params.IfNoneMatch = FWideString(u"42");
    return Params;
}

void Tav_ProductConfigRequest(benchmark::State& State)
{
    const TAV_Platform_Options PlatformOptions = Options();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &PlatformOptions);
    const auto Make = [&]
    {
        return SDKConfigWebApi::GetProductConfigRoute(
            *Platform, ProductParams(), TWebOperationCompletion<FSDKConfigModel>([](TWebResult<FSDKConfigModel>&) {}));
    };
    // The request the baseline makes by hand, read whole once: a GET of the product's route with its query and
    // headers. Each timed one must have its URL's length.
    FHttpRequestPtr Checked = Make();
    const std::u16string Url = Checked ? std::u16string(*Checked->GetURL()) : std::u16string();
    if (!TavBench::Require(State,
                           Checked && Checked->GetVerb() == FWideString(u"GET") &&
                               Url.find(u"/v1/product/bench-product?platformId=WIN&deploymentId=bench-deployment") !=
                                   std::u16string::npos &&
                               Checked->GetHeader(u"If-None-Match") == FWideString(u"42"),
                           "the request is not the product's route"))
        return;
    Checked.Reset();
    int64_t Made = 0;
    for (auto _ : State)
    {
        FHttpRequestPtr Request = Make();
        benchmark::DoNotOptimize(Request.Get());
        Made += Request && Request->GetURL().Len() == int32(Url.size());
    }
    TavBench::RequireEvery(State, Made, 1, "a request was not made for the product's route");
    Platform->Shutdown();
}

// The same request set-up by hand on an easy handle.
CURL* MakeEasy(curl_slist*& Headers)
{
    CURL* Easy = curl_easy_init();
    char* Product = curl_easy_escape(Easy, "bench-product", 0);
    const std::string Url =
        std::string("https://127.0.0.1:1/v1/product/") + Product + "?platformId=WIN&deploymentId=bench-deployment";
    curl_free(Product);
    curl_easy_setopt(Easy, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    Headers = curl_slist_append(nullptr, "If-None-Match: 42");
    Headers = curl_slist_append(Headers, "Accept: application/json");
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
    return Easy;
}

void Ref_ProductConfigRequest(benchmark::State& State)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A handle's URL as it reads back ("" when none).
    const auto UrlOf = [](CURL* Easy)
    {
        char* Effective = nullptr;
        curl_easy_getinfo(Easy, CURLINFO_EFFECTIVE_URL, &Effective);
        return Effective ? Effective : "";
    };
    // A handle made the same way, read back once; each timed one must have its URL's length.
    curl_slist* CheckedHeaders = nullptr;
    CURL* Checked = MakeEasy(CheckedHeaders);
    const std::string Url = UrlOf(Checked);
    curl_slist_free_all(CheckedHeaders);
    curl_easy_cleanup(Checked);
    if (!TavBench::Require(State,
                           Url.find("/v1/product/bench-product?platformId=WIN&deploymentId=bench-deployment") !=
                               std::string::npos,
                           "the handle was not set to the product's route"))
        return;
    int64_t Made = 0;
    for (auto _ : State)
    {
        curl_slist* Headers = nullptr;
        CURL* Easy = MakeEasy(Headers);
        benchmark::DoNotOptimize(Easy);
        Made += Easy != nullptr && Headers != nullptr && std::strlen(UrlOf(Easy)) == Url.size();
        curl_slist_free_all(Headers);
        curl_easy_cleanup(Easy);
    }
    curl_global_cleanup();
    TavBench::RequireEvery(State, Made, 1, "a handle was not set to the product's route");
}

void Tav_ProductConfigRoute(benchmark::State& State)
{
    const TAV_Platform_Options PlatformOptions = Options();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &PlatformOptions);
    const FHttpResponsePtr Response = MakeShared<FDocumentResponse>();
    int64 Watermarks = 0;
    for (auto _ : State)
    {
        const FHttpRequestPtr Request = SDKConfigWebApi::GetProductConfigRoute(
            *Platform, ProductParams(),
            TWebOperationCompletion<FSDKConfigModel>(
                [&Watermarks](TWebResult<FSDKConfigModel>& Result)
                { Watermarks += Result.IsValue() ? Result.GetValue().Watermark : 0; }));
        Request->OnProcessRequestComplete().Invoke(Request, Response, true);
    }
    TavBench::RequireEvery(State, Watermarks, 1234567, "a document was not read");
    Platform->Shutdown();
}

bool IsObjectOfObjects(const rapidjson::Value& Value)
{
    if (!Value.IsObject())
        return false;
    for (auto Member = Value.MemberBegin(); Member != Value.MemberEnd(); ++Member)
    {
        if (!Member->value.IsObject())
            return false;
    }
    return true;
}

void Ref_ProductConfigRoute(benchmark::State& State)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string& Text = DocumentText();
    int64_t Watermarks = 0;
    for (auto _ : State)
    {
        curl_slist* Headers = nullptr;
        CURL* Easy = MakeEasy(Headers);

        rapidjson::Document Document;
        Document.Parse(Text.data(), Text.size());
        if (!Document.HasParseError() && Document.IsObject())
        {
            const auto Client = Document.FindMember("client");
            const auto Services = Document.FindMember("services");
            const auto Watermark = Document.FindMember("watermark");
            if (Client != Document.MemberEnd() && IsObjectOfObjects(Client->value) &&
                (Services == Document.MemberEnd() || Services->value.IsNull() || IsObjectOfObjects(Services->value)) &&
                Watermark != Document.MemberEnd() && Watermark->value.IsInt64())
                Watermarks += Watermark->value.GetInt64();
        }
        curl_slist_free_all(Headers);
        curl_easy_cleanup(Easy);
    }
    TavBench::RequireEvery(State, Watermarks, 1234567, "a document was not read");
    curl_global_cleanup();
}

BENCHMARK(Tav_ProductConfigRequest)->Iterations(OperationCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_ProductConfigRequest)->Iterations(OperationCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tav_ProductConfigRoute)->Iterations(OperationCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_ProductConfigRoute)->Iterations(OperationCount)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"ProductConfigRoute", 2.0}, {"ProductConfigRequest", 1.6}});
}
