/// \file The HTTP module: start-up and shut-down, settings, proxy selection, the allow list, request creation, the
/// URL-launch filter and the console command.
#include "Net/Http/HttpService.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Text/WideCStr.h"
#include "Net/Http/CurlHttpManager.h"
#include "Net/Http/CurlHttpRequest.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Http/HttpWorker.h"
#include "Net/Http/NullHttpRequest.h"
#include "Net/Http/UrlCodec.h"

#include <curl/curl.h>

#include <cstdlib>

namespace
{
std::atomic<FHttpService*> GInstance{nullptr};
std::atomic<uint64_t> GHttpThreadAffinity{FPlatformThread::AllProcessors};
// The request-id maker the library start gives the module; a plain function, so nothing is held across the start.
std::atomic<FHttpService::FRequestIdFunction> GRequestIdFunction{nullptr};
FHttpSettings GSettings;

bool IsWordUnit(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'0' && Unit <= u'9');
}

void SkipBlanks(const char16_t*& Cursor)
{
    while (*Cursor == u' ' || *Cursor == u'\t')
        ++Cursor;
}

// The word (ASCII case ignored) not followed by a letter or digit; advances past it.
bool TakeWord(const char16_t*& Cursor, const char16_t* Word)
{
    const int32 Length = WideTextLength(Word);
    for (int32 Index = 0; Index < Length; ++Index)
    {
        if (ToLowerAscii(Cursor[Index]) != ToLowerAscii(Word[Index]))
            return false;
    }
    if (IsWordUnit(Cursor[Length]))
        return false;
    Cursor += Length;
    return true;
}

bool IsDecimal(const FWideString& Text)
{
    if (Text.IsEmpty())
        return false;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if (Text[Index] < u'0' || Text[Index] > u'9')
            return false;
    }
    return true;
}

// Decimal text of at most 5 digits below Limit.
bool IsDecimalBelow(const FWideString& Text, int32 Limit)
{
    if (!IsDecimal(Text) || Text.Len() > 5)
        return false;
    int32 Value = 0;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Value = Value * 10 + (Text[Index] - u'0');
    return Value < Limit;
}

bool FilterLaunchUrlThunk(const char16_t* Url)
{
    FHttpService* Service = FHttpService::GetIfRunning();
    return !Service || Service->FilterLaunchUrl(FWideString(Url));
}

// The host as libcurl's URL parser sees it, and whether the URL carries user information.
struct FParsedHost
{
    bool bParsed = false;
    bool bHasUserInfo = false;
    FWideString Host;
};

FParsedHost ParseHost(const FWideString& Url)
{
    FParsedHost Result;
    Result.bHasUserInfo = FUrlCodec::GetAuthority(Url).FindChar(u'@') >= 0;
    const TWideToUtf8Buffer Utf8(*Url, Url.Len(), 1);
    CURLU* Handle = curl_url();
    if (!Handle)
        return Result;
    if (curl_url_set(Handle, CURLUPART_URL, Utf8.GetData(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
    {
        char* Part = nullptr;
        if (curl_url_get(Handle, CURLUPART_HOST, &Part, 0) == CURLUE_OK && Part)
        {
            Result.bParsed = true;
            Result.Host = WideFromUtf8(Part);
        }
        curl_free(Part);
        Part = nullptr;
        if (curl_url_get(Handle, CURLUPART_USER, &Part, 0) == CURLUE_OK && Part)
            Result.bHasUserInfo = true;
        curl_free(Part);
        Part = nullptr;
        if (curl_url_get(Handle, CURLUPART_PASSWORD, &Part, 0) == CURLUE_OK && Part)
            Result.bHasUserInfo = true;
        curl_free(Part);
    }
    curl_url_cleanup(Handle);
    return Result;
}

bool HostMatches(const FWideString& Host, const FWideString& Entry)
{
    if (Entry.IsEmpty() || Entry.Len() > Host.Len())
        return false;
    const int32 Offset = Host.Len() - Entry.Len();
    if (!FWideString::EqualsIgnoreCase(*Host + Offset, Entry.Len(), *Entry, Entry.Len()))
        return false;
    return Offset == 0 || Entry[0] == u'.' || Host[Offset - 1] == u'.';
}

// The console command's test: one GET per iteration, each completion counting down.
class FHttpConsoleTest
{
public:
    TAV_SDK_HEAP_OBJECT

    FHttpConsoleTest(FWideString InUrl, int32 InIterations) : Url(std::move(InUrl)), Iterations(InIterations) {}

    void Run(FHttpService& Service)
    {
        TAV_LOG(LogHttp, Log, u"Starting test [%s] Url=[%s]", *Verb, *Url);
        const int32 Count = Iterations;
        if (Count <= 0)
        {
            delete this;
            return;
        }
        for (int32 Index = 0; Index < Count; ++Index)
        {
            FHttpRequestPtr Request = Service.CreateRequest();
            if (!Request)
                continue;
            Request->OnProcessRequestComplete().BindRaw(this, &FHttpConsoleTest::OnComplete);
            Request->SetURL(Url);
            Request->SetVerb(Verb);
            Request->ProcessRequest();
        }
    }

private:
    void OnComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool)
    {
        if (Response)
            TAV_LOG(LogHttp, Log, u"Completed test [%s] Url=[%s] Response=[%d] [%s]", *Verb, *Url,
                    Response->GetResponseCode(), *Response->GetContentAsString());
        else
            TAV_LOG(LogHttp, Log, u"Test failed. NULL response");
        if (--Iterations <= 0)
        {
            if (Request)
                Request->OnProcessRequestComplete().Unbind();
            delete this;
        }
    }

    FWideString Verb{u"GET"};
    FWideString Url;
    int32 Iterations;
};
} // namespace

void FHttpSettings::Reset()
{
    HttpTimeout = 300.0f;
    HttpConnectionTimeout = -1.0f;
    HttpDelayTime = 0.0f;
    HttpThreadActiveFrameTimeInSeconds = 0.005f;
    HttpThreadActiveMinimumSleepTimeInSeconds = 0.0f;
    HttpThreadIdleFrameTimeInSeconds = 1.0f / 30.0f;
    HttpThreadIdleMinimumSleepTimeInSeconds = 0.0f;
    HttpMaxConnectionsPerServer = 16;
    MaxResponseBodyBytes = 8 << 20;
    MaxStreamedResponseBodyBytes = 256 << 20;
    bEnableHttp = true;
    bUseNullHttp = false;
}

FHttpService::~FHttpService()
{
    FHttpService* Self = this;
    GInstance.compare_exchange_strong(Self, nullptr);
}

FHttpService* FHttpService::Get()
{
    if (FHttpService* Running = GInstance.load(std::memory_order_acquire))
        return Running;
    FModuleRegistry::Get().LoadModule(u"HTTP");
    return GInstance.load(std::memory_order_acquire);
}

FHttpService* FHttpService::GetIfRunning()
{
    return GInstance.load(std::memory_order_acquire);
}

FHttpTransportManager* FHttpService::GetManager()
{
    FHttpService* Running = GInstance.load(std::memory_order_acquire);
    return Running ? Running->Manager : nullptr;
}

FHttpSettings& FHttpService::GetSettings()
{
    return GSettings;
}

bool FHttpService::SetHttpThreadAffinity(uint64_t Mask)
{
    if (FModuleRegistry::Get().IsModuleLoaded(u"HTTP"))
        return false;
    GHttpThreadAffinity = Mask == 0 ? FPlatformThread::AllProcessors : Mask;
    return true;
}

void FHttpService::SetRequestIdFunction(FRequestIdFunction MakeId)
{
    GRequestIdFunction.store(MakeId, std::memory_order_release);
    if (FHttpService* Running = GetIfRunning())
    {
        if (Running->Manager)
            Running->Manager->SetRequestIdFactory(MakeId ? TCallable<FWideString()>(FRequestIdFunction(MakeId))
                                                         : TCallable<FWideString()>());
    }
}

uint64_t FHttpService::GetHttpThreadAffinity()
{
    return GHttpThreadAffinity.load(std::memory_order_relaxed);
}

void FHttpService::Startup()
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    if (IsOnGameThread())
        Registry.LoadModule(u"Sockets");
    else
        Registry.GetLoadedModule(u"Sockets");

    GInstance.store(this, std::memory_order_release);
    GSettings.Reset();
    {
        std::unique_lock Guard(Lock);
        HttpProxyAddress.Empty();
        AllowedDomains.Empty();
    }
    ReloadSettings();

    FWideString Proxy;
    bool bHaveProxy = false;
    const char16_t* CommandLine = FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
    if (FTokenParse::ReadValue(CommandLine, u"httpproxy=", Proxy))
        bHaveProxy = true;
    else if (GConfig && GConfig->GetString(u"HTTP", u"HttpProxyAddress", Proxy, GDefaultConfigFile))
        bHaveProxy = true;
    if (!bHaveProxy)
        Proxy = ReadPlatformProxy();
    {
        std::unique_lock Guard(Lock);
        HttpProxyAddress = Proxy;
    }

    FWideString HttpValue;
    if (FTokenParse::ReadValue(CommandLine, u"HTTP=", HttpValue) && HttpValue.EqualsIgnoreCase(u"WinInet"))
        TAV_LOG(LogHttp, Warning, u"-HTTP=WinInet is no longer valid");
    BuildDefaultUserAgent();
    FCurlHttpManager::InitCurl();

    Manager = new FCurlHttpManager();
    FHttpWorker* Worker = Manager->CreateWorker();
    Manager->SetWorker(Worker);
    if (const FRequestIdFunction MakeId = GRequestIdFunction.load(std::memory_order_acquire))
        Manager->SetRequestIdFactory(TCallable<FWideString()>(FRequestIdFunction(MakeId)));
    if (Worker)
        Worker->Start(GHttpThreadAffinity.load(std::memory_order_relaxed));

    FPlatformProcess::LaunchUrlFilter().BindStatic(&FilterLaunchUrlThunk);
}

void FHttpService::Shutdown()
{
    if (FPlatformProcess::LaunchUrlFilter().IsBound())
        FPlatformProcess::LaunchUrlFilter().Unbind();
    if (Manager)
    {
        Manager->Flush(true);
        delete Manager;
    }
    Manager = nullptr;
    FCurlHttpManager::ShutdownCurl();
    FreeDefaultUserAgent();
    FHttpService* Self = this;
    GInstance.compare_exchange_strong(Self, nullptr);
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"Sockets"), false);
}

FHttpRequestPtr FHttpService::CreateRequest()
{
    if (GSettings.bUseNullHttp.load(std::memory_order_relaxed))
        return FHttpRequestPtr(SdkNewObject<FNullHttpRequest>());
    return FHttpRequestPtr(SdkNewObject<FCurlHttpRequest>());
}

void FHttpService::ReloadSettings()
{
    if (GConfig)
    {
        const auto ReadFloat = [](const char16_t* Key, std::atomic<float>& Field)
        {
            float Value = Field.load(std::memory_order_relaxed);
            if (GConfig->GetFloat(u"HTTP", Key, Value))
                Field.store(Value, std::memory_order_relaxed);
        };
        const auto ReadBool = [](const char16_t* Key, std::atomic<bool>& Field)
        {
            bool Value = Field.load(std::memory_order_relaxed);
            if (GConfig->GetBool(u"HTTP", Key, Value, GDefaultConfigFile))
                Field.store(Value, std::memory_order_relaxed);
        };
        ReadFloat(u"HttpTimeout", GSettings.HttpTimeout);
        ReadFloat(u"HttpConnectionTimeout", GSettings.HttpConnectionTimeout);
        ReadFloat(u"HttpDelayTime", GSettings.HttpDelayTime);
        ReadFloat(u"HttpThreadActiveFrameTimeInSeconds", GSettings.HttpThreadActiveFrameTimeInSeconds);
        ReadFloat(u"HttpThreadActiveMinimumSleepTimeInSeconds", GSettings.HttpThreadActiveMinimumSleepTimeInSeconds);
        ReadFloat(u"HttpThreadIdleFrameTimeInSeconds", GSettings.HttpThreadIdleFrameTimeInSeconds);
        ReadFloat(u"HttpThreadIdleMinimumSleepTimeInSeconds", GSettings.HttpThreadIdleMinimumSleepTimeInSeconds);
        const auto ReadInt = [](const char16_t* Key, std::atomic<int32>& Field)
        {
            int32 Value = Field.load(std::memory_order_relaxed);
            if (GConfig->GetInt(u"HTTP", Key, Value))
                Field.store(Value, std::memory_order_relaxed);
        };
        ReadInt(u"HttpMaxConnectionsPerServer", GSettings.HttpMaxConnectionsPerServer);
        ReadInt(u"MaxResponseBodyBytes", GSettings.MaxResponseBodyBytes);
        ReadInt(u"MaxStreamedResponseBodyBytes", GSettings.MaxStreamedResponseBodyBytes);
        ReadBool(u"bEnableHttp", GSettings.bEnableHttp);
        ReadBool(u"bUseNullHttp", GSettings.bUseNullHttp);
        TArray<FWideString> Domains;
        GConfig->GetArray(u"HTTP", u"AllowedDomains", Domains, GDefaultConfigFile);
        std::unique_lock Guard(Lock);
        AllowedDomains = std::move(Domains);
    }
    if (Manager)
        Manager->ReloadSettings();
}

bool FHttpService::IsDomainAllowed(const FWideString& Url) const
{
    const FParsedHost Parsed = ParseHost(Url);
    if (Parsed.bHasUserInfo)
    {
        TAV_LOG(LogHttp, Warning, u"URL refused: it carries user information before its host");
        return false;
    }
    std::shared_lock Guard(Lock);
    if (AllowedDomains.IsEmpty())
        return true;
    if (!Parsed.bParsed)
        return false;
    for (const FWideString& Entry : AllowedDomains)
    {
        if (HostMatches(Parsed.Host, Entry))
            return true;
    }
    return false;
}

bool FHttpService::FilterLaunchUrl(const FWideString& Url) const
{
    FWideString Scheme;
    if (!FTokenParse::ReadSchemeName(*Url, Scheme))
        return true;
    if (!Scheme.EqualsIgnoreCase(u"http") && !Scheme.EqualsIgnoreCase(u"https"))
        return true;
    return IsDomainAllowed(Url);
}

FWideString FHttpService::GetProxyAddress() const
{
    std::shared_lock Guard(Lock);
    return HttpProxyAddress;
}

TArray<FWideString> FHttpService::GetAllowedDomains() const
{
    std::shared_lock Guard(Lock);
    return AllowedDomains;
}

FWideString FHttpService::ReadPlatformProxy()
{
    for (const char16_t* Name : {u"https_proxy", u"HTTPS_PROXY"})
    {
        FWideString Value = FWindowsPlatformMisc::GetEnvironmentValue(Name);
        if (Value.Len() >= 7 && FWideString::EqualsIgnoreCase(*Value, 7, u"http://", 7))
            Value = FWideString(Value.Len() - 7, *Value + 7);
        if (!Value.IsEmpty() && Value[Value.Len() - 1] == u'/')
            Value = FWideString(Value.Len() - 1, *Value);
        if (IsIPv4WithPort(Value))
            return Value;
    }
    return FWideString();
}

bool FHttpService::IsIPv4WithPort(const FWideString& Text)
{
    FWideString Rest = Text;
    for (int32 Part = 0; Part < 3; ++Part)
    {
        FWideString Left;
        if (!Rest.SplitAt(u".", &Left, &Rest) || !IsDecimalBelow(Left, 256))
            return false;
    }
    FWideString Fourth;
    if (!Rest.SplitAt(u":", &Fourth, &Rest))
        return false;
    return IsDecimalBelow(Fourth, 256) && IsDecimalBelow(Rest, 65536);
}

bool FHttpService::Exec(const char16_t* Command, FOutputDevice&)
{
    if (!Command)
        return false;
    const char16_t* Cursor = Command;
    SkipBlanks(Cursor);
    if (!TakeWord(Cursor, u"HTTP"))
        return false;
    SkipBlanks(Cursor);
    if (TakeWord(Cursor, u"TEST"))
    {
        int32 Iterations = 1;
        FWideString Url(DefaultTestUrl);
        FWideString Token;
        if (FTokenParse::ReadToken(Cursor, Token, false))
        {
            Iterations = FWideCStr::Atoi(*Token);
            if (FTokenParse::ReadToken(Cursor, Token, false))
                Url = Token;
        }
        (new FHttpConsoleTest(Url, Iterations))->Run(*this);
    }
    else if (TakeWord(Cursor, u"DUMPREQ"))
    {
        if (Manager)
            Manager->DumpRequests();
    }
    else if (TakeWord(Cursor, u"FLUSH"))
    {
        if (Manager)
            Manager->Flush(false);
    }
    return true;
}
