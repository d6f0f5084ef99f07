/// \file The headless overlay host: the host library's entry points without rendering, firing every callback from
/// its own thread, and a C test-control API. Built with TAV_HEADLESS_NO_CLOSE_BROWSER, TAV_HEADLESS_NO_EVALUATE_JS
/// or TAV_HEADLESS_NO_KEY_LISTENER it lacks those entry points.
#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "OverlayHosts/Shared/HostJsonValue.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define TAV_HEADLESS_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
int32_t CopyHeadlessText(const std::string& Text, char* Buffer, int32_t Capacity)
{
    if (Buffer != nullptr && Capacity > int32_t(Text.size()))
        std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
    return int32_t(Text.size());
}

// The origin of a URL as a browser reports it: scheme and host in lower case.
std::string HeadlessOriginOf(const std::string& Url)
{
    const size_t Scheme = Url.find("://");
    if (Scheme == std::string::npos)
        return std::string();
    const size_t End = Url.find_first_of("/?#", Scheme + 3);
    std::string Origin = Url.substr(0, End);
    for (char& Unit : Origin)
    {
        if (Unit >= 'A' && Unit <= 'Z')
            Unit = char(Unit - 'A' + 'a');
    }
    return Origin;
}

// What the host remembers of every browser it opened, also after it closed.
struct FHeadlessKnownBrowser
{
    const void* Instance = nullptr;
    std::string Url;
};

struct FHeadlessBrowser
{
    std::vector<std::string> Scripts;
    std::vector<std::string> Cookies;
};

struct FHeadlessBinding
{
    const void* Instance = nullptr;
    std::string Object;
    void* ClientData = nullptr;
    TAV_Overlay_OnJSCall Handler = nullptr;
};

struct FHeadlessObserver
{
    const void* Instance = nullptr;
    void* ClientData = nullptr;
    TAV_Overlay_OnBrowserStatus Notify = nullptr;
};

struct FHeadlessEvaluation
{
    std::string Script;
    void* ClientData = nullptr;
    TAV_Overlay_OnEvaluateJSComplete Complete = nullptr;
    bool bAnswered = false;
};

struct FHeadlessKeyListener
{
    void* ClientData = nullptr;
    TAV_Overlay_OnKeyEvent Notify = nullptr;
};

struct FHeadlessReply
{
    int32_t bSuccess = 0;
    std::string Json;
    int32_t Count = 0;
};

// The host's state and its callback thread.
class FHeadlessHost
{
public:
    FHeadlessHost() : Worker([this] { Run(); }) {}
    ~FHeadlessHost()
    {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            bStop = true;
        }
        Wake.notify_all();
        Worker.join();
    }

    void Post(std::function<void()> Task)
    {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Tasks.push_back(std::move(Task));
        }
        Wake.notify_all();
    }
    void WaitIdle()
    {
        std::unique_lock<std::mutex> Guard(Lock);
        Idle.wait(Guard, [this] { return Tasks.empty() && !bRunning; });
    }

    std::mutex Lock;
    int32_t InitializeCount = 0;
    int32_t LoadResult = 0;
    int32_t LoadDelayMs = 0;
    bool bHoldLoads = false;
    std::vector<std::function<void()>> HeldLoads;
    uint64_t NextBrowserId = 1;
    uint64_t LastBrowserId = 0;
    int64_t NextCallbackId = 1;
    int64_t NextListenerId = 1;
    int32_t DisplayVersion = 4;
    bool bFailGet = false;
    bool bFailSet = false;
    std::map<uint64_t, TAV_Overlay_DisplaySettings> Display;
    std::map<uint64_t, FHeadlessBrowser> Browsers;
    std::map<uint64_t, FHeadlessKnownBrowser> Known;
    std::vector<std::string> LoadedUrls;
    int32_t FailNextResult = 0;
    int32_t FailNextCount = 0;
    bool bRefuseKeyListeners = false;
    std::vector<FHeadlessBinding> Bindings;
    std::vector<FHeadlessObserver> Observers;
    std::vector<FHeadlessEvaluation> Evaluations;
    std::map<int64_t, FHeadlessKeyListener> KeyListeners;
    std::map<int64_t, FHeadlessReply> Replies;
    std::map<int64_t, std::string> Origins;
    uint8_t LogLevel = 0;
    TAV_Overlay_OnLogMessage LogHandler = nullptr;
    void* AnalyticsClientData = nullptr;
    TAV_Overlay_OnAnalyticsEvent AnalyticsHandler = nullptr;

private:
    void Run()
    {
        std::unique_lock<std::mutex> Guard(Lock);
        for (;;)
        {
            Wake.wait(Guard, [this] { return bStop || !Tasks.empty(); });
            if (Tasks.empty())
                return;
            std::function<void()> Task = std::move(Tasks.front());
            Tasks.pop_front();
            bRunning = true;
            Guard.unlock();
            Task();
            Guard.lock();
            bRunning = false;
            if (Tasks.empty())
                Idle.notify_all();
        }
    }

    std::condition_variable Wake;
    std::condition_variable Idle;
    std::deque<std::function<void()>> Tasks;
    bool bRunning = false;
    bool bStop = false;
    std::thread Worker;
};

FHeadlessHost& GetHeadlessHost()
{
    static FHeadlessHost Host;
    return Host;
}
} // namespace

// ---- Entry points ---------------------------------------------------------------------------------------------

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_LoadURL(const TAV_Overlay_LoadURLOptions* Options, void* ClientData,
                                                TAV_Overlay_OnLoadURLComplete Complete)
{
    FHeadlessHost& Host = GetHeadlessHost();
    if (Options == nullptr || Complete == nullptr)
        return 1;
    int32_t Result = 0;
    int32_t Delay = 0;
    uint64_t Id = 0;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Result = Host.LoadResult;
        Delay = Host.LoadDelayMs;
        Host.LoadedUrls.emplace_back(Options->Url ? Options->Url : "");
        if (Host.FailNextCount > 0)
        {
            --Host.FailNextCount;
            Result = Host.FailNextResult;
        }
        if (Result == 0)
        {
            Id = Host.NextBrowserId++;
            Host.LastBrowserId = Id;
            FHeadlessBrowser& Browser = Host.Browsers[Id];
            Host.Known[Id] = {Options->Instance, Options->Url ? Options->Url : ""};
            for (int32_t Index = 0; Index < Options->ScriptCount; ++Index)
                Browser.Scripts.emplace_back(Options->Scripts[Index] ? Options->Scripts[Index] : "");
            for (int32_t Index = 0; Index < Options->CookieCount; ++Index)
            {
                const TAV_Overlay_Cookie& Cookie = Options->Cookies[Index];
                Browser.Cookies.push_back(std::string(Cookie.Name ? Cookie.Name : "") + "=" +
                                          (Cookie.Value ? Cookie.Value : "") + ";" + std::to_string(Cookie.Expires));
            }
            TAV_Overlay_DisplaySettings Settings{};
            if (Options->DisplaySettings)
                Settings = *Options->DisplaySettings;
            Settings.HitBox = nullptr;
            Host.Display[Id] = Settings;
        }
    }
    std::function<void()> Done = [ClientData, Complete, Result, Delay, Id]
    {
        if (Delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
        const TAV_Overlay_LoadURLResult Loaded{Result, ClientData, Id};
        Complete(&Loaded);
    };
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        if (Host.bHoldLoads)
        {
            Host.HeldLoads.push_back(std::move(Done));
            return 0;
        }
    }
    Host.Post(std::move(Done));
    return 0;
}

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_RegisterJSBindings(const TAV_Overlay_RegisterJSBindingsOptions* Options)
{
    if (Options == nullptr || Options->ObjectName == nullptr || Options->CallHandler == nullptr)
        return 1;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Bindings.push_back({Options->Instance, Options->ObjectName, Options->ClientData, Options->CallHandler});
    return 0;
}

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_InvokeJavascriptCallback(
    const TAV_Overlay_InvokeJavascriptCallbackOptions* Options, void*, TAV_Overlay_OnInvokeComplete)
{
    if (Options == nullptr)
        return 1;
    std::string Json = "[";
    for (int32_t Index = 0; Index < Options->ValueCount; ++Index)
    {
        if (Index)
            Json += ',';
        AppendHostJson(Json, Options->Values[Index]);
    }
    Json += ']';
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    FHeadlessReply& Reply = Host.Replies[Options->CallbackId];
    Reply.bSuccess = Options->bSuccess;
    Reply.Json = Json;
    ++Reply.Count;
    Host.Origins.erase(Options->CallbackId);
    return 0;
}

TAV_HEADLESS_EXPORT int64_t TAV_Overlay_ObserveBrowserStatus(const TAV_Overlay_ObserveBrowserStatusOptions* Options,
                                                             void* ClientData, TAV_Overlay_OnBrowserStatus Notify)
{
    if (Options == nullptr || Notify == nullptr)
        return 0;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Observers.push_back({Options->Instance, ClientData, Notify});
    return int64_t(Host.Observers.size());
}

TAV_HEADLESS_EXPORT void TAV_Overlay_EjectInstance(const TAV_Overlay_EjectInstanceOptions* Options)
{
    if (Options == nullptr)
        return;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    std::erase_if(Host.Bindings, [Options](const FHeadlessBinding& B) { return B.Instance == Options->Instance; });
    std::erase_if(Host.Observers, [Options](const FHeadlessObserver& O) { return O.Instance == Options->Instance; });
}

#ifndef TAV_HEADLESS_NO_CLOSE_BROWSER
TAV_HEADLESS_EXPORT void TAV_Overlay_CloseBrowser(const TAV_Overlay_CloseBrowserOptions* Options)
{
    if (Options == nullptr)
        return;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Browsers.erase(Options->BrowserId);
    Host.Display.erase(Options->BrowserId);
}
#endif

TAV_HEADLESS_EXPORT void TAV_Overlay_SetLogMessageHandler(uint8_t Level, TAV_Overlay_OnLogMessage Handler)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.LogLevel = Level;
    Host.LogHandler = Handler;
}

TAV_HEADLESS_EXPORT void TAV_Overlay_SetAnalyticsEventHandler(void* ClientData, TAV_Overlay_OnAnalyticsEvent Handler)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.AnalyticsClientData = ClientData;
    Host.AnalyticsHandler = Handler;
}

#ifndef TAV_HEADLESS_NO_EVALUATE_JS
TAV_HEADLESS_EXPORT void TAV_Overlay_EvaluateJS(const TAV_Overlay_EvaluateJSOptions* Options, void* ClientData,
                                                TAV_Overlay_OnEvaluateJSComplete Complete)
{
    if (Options == nullptr || Complete == nullptr)
        return;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Evaluations.push_back({Options->Script ? Options->Script : "", ClientData, Complete, false});
}
#endif

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_SetDisplaySettings(const TAV_Overlay_DisplaySettingsOptions* Options)
{
    if (Options == nullptr || Options->Settings == nullptr)
        return 1;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    if (Host.bFailSet)
        return 1;
    TAV_Overlay_DisplaySettings Settings = *Options->Settings;
    Settings.HitBox = nullptr;
    Host.Display[Options->BrowserId] = Settings;
    return 0;
}

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_GetDisplaySettings(const TAV_Overlay_DisplaySettingsOptions* Options)
{
    if (Options == nullptr || Options->Settings == nullptr)
        return 1;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Display.find(Options->BrowserId);
    if (Host.bFailGet || Found == Host.Display.end())
        return 1;
    TAV_Overlay_DisplaySettings& Out = *Options->Settings;
    Out.ApiVersion = Host.DisplayVersion;
    Out.HostValue = Found->second.HostValue;
    // A lower version leaves the later bits and the hit box alone, as an older host would.
    uint64_t Mask = 3;
    if (Host.DisplayVersion >= 3)
        Mask |= 4;
    if (Host.DisplayVersion >= 4)
        Mask |= 8;
    Out.Flags = (Out.Flags & ~Mask) | (Found->second.Flags & Mask);
    if (Host.DisplayVersion >= 3 && Out.HitBox != nullptr)
        Out.HitBox->Values[0] = Out.HitBox->Values[1] = Out.HitBox->Values[2] = Out.HitBox->Values[3] = 0;
    return 0;
}

#ifndef TAV_HEADLESS_NO_KEY_LISTENER
TAV_HEADLESS_EXPORT int64_t TAV_Overlay_RegisterKeyListener(const TAV_Overlay_KeyListenerOptions* Options,
                                                            void* ClientData, TAV_Overlay_OnKeyEvent Notify)
{
    if (Options == nullptr || Notify == nullptr || Options->KeyCombination == 0)
        return 0;
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    if (Host.bRefuseKeyListeners)
        return 0;
    const int64_t Id = Host.NextListenerId++;
    Host.KeyListeners[Id] = {ClientData, Notify};
    return Id;
}

TAV_HEADLESS_EXPORT void TAV_Overlay_UnregisterKeyListener(int64_t Id)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.KeyListeners.erase(Id);
}
#endif

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_Initialize(const TAV_Overlay_InitializeOptions*)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    ++Host.InitializeCount;
    return 0;
}

TAV_HEADLESS_EXPORT void TAV_Overlay_ApplicationWillShutdown(void) {}

TAV_HEADLESS_EXPORT int64_t TAV_Overlay_RegisterGamepadListener(void)
{
    return 0;
}

TAV_HEADLESS_EXPORT void TAV_Overlay_UnregisterGamepadListener(int64_t) {}

TAV_HEADLESS_EXPORT int32_t TAV_Overlay_GetJSCallOrigin(int64_t CallbackId, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Origins.find(CallbackId);
    if (Found == Host.Origins.end() || Buffer == nullptr || Capacity <= int32_t(Found->second.size()))
        return -1;
    return CopyHeadlessText(Found->second, Buffer, Capacity);
}

// ---- Test control ---------------------------------------------------------------------------------------------

TAV_HEADLESS_EXPORT void TAVHeadless_WaitIdle(void)
{
    GetHeadlessHost().WaitIdle();
}

TAV_HEADLESS_EXPORT void TAVHeadless_Reset(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    Host.WaitIdle();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.LoadResult = 0;
    Host.LoadDelayMs = 0;
    Host.bHoldLoads = false;
    Host.HeldLoads.clear();
    Host.DisplayVersion = 4;
    Host.bFailGet = Host.bFailSet = false;
    Host.Display.clear();
    Host.Browsers.clear();
    Host.Known.clear();
    Host.LoadedUrls.clear();
    Host.FailNextCount = 0;
    Host.bRefuseKeyListeners = false;
    Host.Evaluations.clear();
    Host.Replies.clear();
    Host.Origins.clear();
}

TAV_HEADLESS_EXPORT void TAVHeadless_SetLoadResult(int32_t Result, int32_t DelayMs)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.LoadResult = Result;
    Host.LoadDelayMs = DelayMs;
}

TAV_HEADLESS_EXPORT void TAVHeadless_RefuseKeyListeners(int32_t bRefuse)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.bRefuseKeyListeners = bRefuse != 0;
}

TAV_HEADLESS_EXPORT void TAVHeadless_HoldLoads(int32_t bHold)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::vector<std::function<void()>> Released;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Host.bHoldLoads = bHold != 0;
        if (!Host.bHoldLoads)
            Released.swap(Host.HeldLoads);
    }
    for (std::function<void()>& Done : Released)
        Host.Post(std::move(Done));
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetUrl(uint64_t BrowserId, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Known.find(BrowserId);
    return Found == Host.Known.end() ? -1 : CopyHeadlessText(Found->second.Url, Buffer, Capacity);
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetLoadedUrl(int32_t Index, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    if (Index < 0 || size_t(Index) >= Host.LoadedUrls.size())
        return -1;
    return CopyHeadlessText(Host.LoadedUrls[size_t(Index)], Buffer, Capacity);
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_IsOpen(uint64_t BrowserId)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.Browsers.count(BrowserId) ? 1 : 0;
}

TAV_HEADLESS_EXPORT void TAVHeadless_FailNextLoads(int32_t Result, int32_t Count)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.FailNextResult = Result;
    Host.FailNextCount = Count;
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetInitializeCount(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.InitializeCount;
}

TAV_HEADLESS_EXPORT uint64_t TAVHeadless_GetLastBrowserId(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.LastBrowserId;
}

TAV_HEADLESS_EXPORT void TAVHeadless_EmitStatus(uint64_t BrowserId, int32_t Status)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::vector<FHeadlessObserver> Observers;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Observers = Host.Observers;
    }
    Host.Post(
        [Observers, BrowserId, Status]
        {
            for (const FHeadlessObserver& Observer : Observers)
            {
                const TAV_Overlay_BrowserStatusInfo Info{Observer.ClientData, BrowserId, Status};
                Observer.Notify(&Info);
            }
        });
}

TAV_HEADLESS_EXPORT int64_t TAVHeadless_InjectCall(uint64_t BrowserId, const char* Object, const char* Function,
                                                   const char* ArgsJson, const char* Origin)
{
    FHeadlessHost& Host = GetHeadlessHost();
    FHeadlessBinding Binding;
    int64_t CallbackId = -1;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        // The binding of the instance that opened the browser; any of that name for a browser the host never had.
        const auto Browser = Host.Known.find(BrowserId);
        for (const FHeadlessBinding& Candidate : Host.Bindings)
        {
            if (Object && Candidate.Object == Object &&
                (Browser == Host.Known.end() || Candidate.Instance == Browser->second.Instance))
                Binding = Candidate;
        }
        if (Binding.Handler == nullptr)
            return -1;
        CallbackId = Host.NextCallbackId++;
        if (Origin && *Origin)
            Host.Origins[CallbackId] = Origin;
        else if (Origin == nullptr && Browser != Host.Known.end())
            Host.Origins[CallbackId] = HeadlessOriginOf(Browser->second.Url);
    }
    const std::string Args = ArgsJson ? ArgsJson : "[]";
    const std::string ObjectName = Object;
    const std::string FunctionName = Function ? Function : "";
    Host.Post(
        [Binding, Args, ObjectName, FunctionName, BrowserId, CallbackId]
        {
            // Each argument is a value of its own, released by the library once it handled the call.
            std::vector<FJsBridgeValue*> Values;
            rapidjson::Document Document;
            Document.Parse(Args.c_str());
            if (!Document.HasParseError() && Document.IsArray())
            {
                for (const rapidjson::Value& Element : Document.GetArray())
                    Values.push_back(new FHostJsonValue(Element));
            }
            const TAV_Overlay_JSCallInfo Info{Binding.ClientData, ObjectName.c_str(), FunctionName.c_str(),  BrowserId,
                                              CallbackId,         Values.data(),      int32_t(Values.size())};
            Binding.Handler(&Info);
        });
    return CallbackId;
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetReply(int64_t CallbackId, int32_t* OutSuccess, char* Buffer,
                                                 int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Replies.find(CallbackId);
    if (Found == Host.Replies.end())
        return -1;
    if (OutSuccess)
        *OutSuccess = Found->second.bSuccess;
    return CopyHeadlessText(Found->second.Json, Buffer, Capacity);
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetReplyCount(int64_t CallbackId)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Replies.find(CallbackId);
    return Found == Host.Replies.end() ? 0 : Found->second.Count;
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetEvaluationCount(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return int32_t(Host.Evaluations.size());
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetEvaluatedScript(int32_t Index, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    if (Index < 0 || size_t(Index) >= Host.Evaluations.size())
        return -1;
    return CopyHeadlessText(Host.Evaluations[size_t(Index)].Script, Buffer, Capacity);
}

TAV_HEADLESS_EXPORT void TAVHeadless_AnswerEvaluation(int32_t Index, int32_t bSuccess, const char* JsonOrError)
{
    FHeadlessHost& Host = GetHeadlessHost();
    FHeadlessEvaluation Evaluation;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        if (Index < 0 || size_t(Index) >= Host.Evaluations.size() || Host.Evaluations[size_t(Index)].bAnswered)
            return;
        Host.Evaluations[size_t(Index)].bAnswered = true;
        Evaluation = Host.Evaluations[size_t(Index)];
    }
    const std::string Text = JsonOrError ? JsonOrError : "";
    Host.Post(
        [Evaluation, bSuccess, Text]
        {
            TAV_Overlay_EvaluateJSResult Result{Evaluation.ClientData, 0, uint8_t(bSuccess ? 1 : 0), nullptr};
            if (bSuccess)
                Result.ValueOrError = ParseHostJsonValue(Text.c_str()).release();
            else
                Result.ValueOrError = Text.c_str();
            Evaluation.Complete(&Result);
        });
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetScriptCount(uint64_t BrowserId)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(BrowserId);
    return Found == Host.Browsers.end() ? -1 : int32_t(Found->second.Scripts.size());
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetScript(uint64_t BrowserId, int32_t Index, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(BrowserId);
    if (Found == Host.Browsers.end() || Index < 0 || size_t(Index) >= Found->second.Scripts.size())
        return -1;
    return CopyHeadlessText(Found->second.Scripts[size_t(Index)], Buffer, Capacity);
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetCookieCount(uint64_t BrowserId)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(BrowserId);
    return Found == Host.Browsers.end() ? -1 : int32_t(Found->second.Cookies.size());
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetCookie(uint64_t BrowserId, int32_t Index, char* Buffer, int32_t Capacity)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(BrowserId);
    if (Found == Host.Browsers.end() || Index < 0 || size_t(Index) >= Found->second.Cookies.size())
        return -1;
    return CopyHeadlessText(Found->second.Cookies[size_t(Index)], Buffer, Capacity);
}

TAV_HEADLESS_EXPORT void TAVHeadless_SetDisplayVersion(int32_t Version)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.DisplayVersion = Version;
}

TAV_HEADLESS_EXPORT void TAVHeadless_FailDisplaySettings(int32_t bFailGet, int32_t bFailSet)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.bFailGet = bFailGet != 0;
    Host.bFailSet = bFailSet != 0;
}

TAV_HEADLESS_EXPORT void TAVHeadless_FireKey(int64_t ListenerId, int32_t bPressed, int32_t KeyCombination)
{
    FHeadlessHost& Host = GetHeadlessHost();
    FHeadlessKeyListener Listener;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        const auto Found = Host.KeyListeners.find(ListenerId);
        if (Found == Host.KeyListeners.end())
            return;
        Listener = Found->second;
    }
    Host.Post(
        [Listener, bPressed, KeyCombination]
        {
            const TAV_Overlay_KeyEventInfo Info{Listener.ClientData, bPressed, KeyCombination};
            Listener.Notify(&Info);
        });
}

TAV_HEADLESS_EXPORT void TAVHeadless_FireLog(uint8_t Level, const char* Message)
{
    FHeadlessHost& Host = GetHeadlessHost();
    TAV_Overlay_OnLogMessage Handler = nullptr;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Handler = Host.LogHandler;
    }
    if (Handler == nullptr)
        return;
    const std::string Text = Message ? Message : "";
    Host.Post(
        [Handler, Level, Text]
        {
            const TAV_Overlay_LogMessage Log{Level, Text.c_str()};
            Handler(&Log);
        });
}

TAV_HEADLESS_EXPORT void TAVHeadless_FireAnalytics(const char* EventName, const char* AttributesJson)
{
    FHeadlessHost& Host = GetHeadlessHost();
    TAV_Overlay_OnAnalyticsEvent Handler = nullptr;
    void* ClientData = nullptr;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Handler = Host.AnalyticsHandler;
        ClientData = Host.AnalyticsClientData;
    }
    if (Handler == nullptr)
        return;
    const std::string Name = EventName ? EventName : "";
    std::shared_ptr<FHostJsonValue> Attributes(ParseHostJsonValue(AttributesJson ? AttributesJson : "{}"));
    Host.Post(
        [Handler, ClientData, Name, Attributes]
        {
            const TAV_Overlay_AnalyticsEvent Event{0, Name.c_str(), Attributes.get()};
            Handler(ClientData, &Event);
        });
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_GetLogLevel(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.LogHandler ? int32_t(Host.LogLevel) : -1;
}

TAV_HEADLESS_EXPORT int32_t TAVHeadless_HasHandlers(void)
{
    FHeadlessHost& Host = GetHeadlessHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return int32_t(Host.Bindings.size() + Host.Observers.size()) + (Host.LogHandler ? 1 : 0) +
           (Host.AnalyticsHandler ? 1 : 0);
}

TAV_HEADLESS_EXPORT FJsBridgeValue* TAVHeadless_ParseValue(const char* Json)
{
    return ParseHostJsonValue(Json).release();
}

TAV_HEADLESS_EXPORT void TAVHeadless_ReleaseValue(FJsBridgeValue* Value)
{
    delete Value;
}
