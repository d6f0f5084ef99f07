/// \file The headless overlay host's test-control API, reached through dlsym. Every callback into the library
/// fires from the host's own thread; TAVHeadless_WaitIdle returns once everything posted so far has run.
#pragma once

#include <dlfcn.h>

#include <cstdint>

extern "C"
{
    // Forgets every browser, binding, reply, script and setting (the handlers set by the library stay).
    typedef void (*TAVHeadless_Reset_Fn)(void);
    // Loads complete with Result (0 = success) after DelayMs on the host thread. Default: 0 after 0 ms.
    typedef void (*TAVHeadless_SetLoadResult_Fn)(int32_t Result, int32_t DelayMs);
    // While held, load completions wait; releasing posts them in order.
    typedef void (*TAVHeadless_HoldLoads_Fn)(int32_t bHold);
    typedef void (*TAVHeadless_WaitIdle_Fn)(void);
    // The URL a browser was loaded with, also once closed: its length, or -1 for a browser the host never had.
    typedef int32_t (*TAVHeadless_GetUrl_Fn)(uint64_t BrowserId, char* Buffer, int32_t Capacity);
    // The URL of load Index since the last reset (failed loads too): its length, or -1 past the last.
    typedef int32_t (*TAVHeadless_GetLoadedUrl_Fn)(int32_t Index, char* Buffer, int32_t Capacity);
    // 1 while the host has the browser open.
    typedef int32_t (*TAVHeadless_IsOpen_Fn)(uint64_t BrowserId);
    // The next Count loads fail with Result, whatever SetLoadResult says.
    typedef void (*TAVHeadless_FailNextLoads_Fn)(int32_t Result, int32_t Count);
    typedef int32_t (*TAVHeadless_GetInitializeCount_Fn)(void);
    typedef uint64_t (*TAVHeadless_GetLastBrowserId_Fn)(void);
    typedef void (*TAVHeadless_EmitStatus_Fn)(uint64_t BrowserId, int32_t Status);
    // A page call with a JSON array of arguments into the binding of the instance that opened the browser; the
    // call's callback id, or -1 when there is no such binding. A null Origin is the origin of the browser's URL, an
    // empty one no origin.
    typedef int64_t (*TAVHeadless_InjectCall_Fn)(uint64_t BrowserId, const char* Object, const char* Function,
                                                 const char* ArgsJson, const char* Origin);
    // The reply to a call as a JSON array of its values: its length (Buffer filled when Capacity allows, with a
    // terminator), or -1 when no reply came yet.
    typedef int32_t (*TAVHeadless_GetReply_Fn)(int64_t CallbackId, int32_t* OutSuccess, char* Buffer, int32_t Capacity);
    // How many replies a call got.
    typedef int32_t (*TAVHeadless_GetReplyCount_Fn)(int64_t CallbackId);
    typedef int32_t (*TAVHeadless_GetEvaluationCount_Fn)(void);
    typedef int32_t (*TAVHeadless_GetEvaluatedScript_Fn)(int32_t Index, char* Buffer, int32_t Capacity);
    // Answers evaluation Index with a JSON value (success) or an error text.
    typedef void (*TAVHeadless_AnswerEvaluation_Fn)(int32_t Index, int32_t bSuccess, const char* JsonOrError);
    typedef int32_t (*TAVHeadless_GetScriptCount_Fn)(uint64_t BrowserId);
    typedef int32_t (*TAVHeadless_GetScript_Fn)(uint64_t BrowserId, int32_t Index, char* Buffer, int32_t Capacity);
    typedef int32_t (*TAVHeadless_GetCookieCount_Fn)(uint64_t BrowserId);
    // "name=value;expires" of cookie Index.
    typedef int32_t (*TAVHeadless_GetCookie_Fn)(uint64_t BrowserId, int32_t Index, char* Buffer, int32_t Capacity);
    // The display-settings version Get reports (2, 3 or 4) and whether Get and Set fail.
    typedef void (*TAVHeadless_SetDisplayVersion_Fn)(int32_t Version);
    typedef void (*TAVHeadless_FailDisplaySettings_Fn)(int32_t bFailGet, int32_t bFailSet);
    // While set, key listeners are refused: their registration answers id 0.
    typedef void (*TAVHeadless_RefuseKeyListeners_Fn)(int32_t bRefuse);
    // Fires the key event of a registered listener.
    typedef void (*TAVHeadless_FireKey_Fn)(int64_t ListenerId, int32_t bPressed, int32_t KeyCombination);
    typedef void (*TAVHeadless_FireLog_Fn)(uint8_t Level, const char* Message);
    // Fires an analytics event whose attributes are a JSON object.
    typedef void (*TAVHeadless_FireAnalytics_Fn)(const char* EventName, const char* AttributesJson);
    typedef int32_t (*TAVHeadless_GetLogLevel_Fn)(void);
    typedef int32_t (*TAVHeadless_HasHandlers_Fn)(void);
    // The host's own bridge value of a JSON text (null when it does not parse), as the page's calls carry it;
    // released by the host.
    typedef class FJsBridgeValue* (*TAVHeadless_ParseValue_Fn)(const char* Json);
    typedef void (*TAVHeadless_ReleaseValue_Fn)(class FJsBridgeValue* Value);
}

// The control API of a host a library loaded, found by the path it was loaded from.
class FHeadlessHostHandle
{
public:
    // False when no host of that path is loaded.
    bool Attach(const char* LibraryPath)
    {
        if (!Handle)
            Handle = dlopen(LibraryPath, RTLD_NOW | RTLD_NOLOAD);
        return Handle != nullptr;
    }
    void Detach()
    {
        if (Handle)
            dlclose(Handle);
        Handle = nullptr;
    }
    template <typename FnType> FnType Get(const char* Name) const
    {
        return reinterpret_cast<FnType>(dlsym(Handle, Name));
    }

private:
    void* Handle = nullptr;
};
