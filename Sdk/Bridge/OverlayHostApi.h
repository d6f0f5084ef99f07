/// \file The overlay host library's interface: its entry points, the records they take, and the bridge value
/// interface both sides implement. Shared by the library and by host builds, so it includes only the C++ standard
/// headers. Record layouts are fixed (LP64); the static_asserts keep them so.
#pragma once

#include <cstddef>
#include <cstdint>

// Type codes of a bridge value (GetType).
enum class EJsBridgeType : int32_t
{
    Undefined = 0,
    Null = 1,
    String = 2,
    Int32 = 3,
    Uint32 = 4,
    Double = 5,
    Bool = 6,
    Array = 7,
    Object = 8,
};

// The deepest a page's value may nest arrays and objects: the library reads a value recursively, as deep as it parses
// a document; a host refuses a deeper call in its page.
constexpr int32_t JsBridgeMaxValueDepth = 512;

// A value crossing the script bridge. Texts cross as UTF-8 bytes without a terminator; keys passed in are
// NUL-terminated and compared without regard to ASCII case. Returned elements and members belong to the value
// that returned them. A value is released through its virtual destructor, so the side that made it frees it.
// Reading may fill caches: a value is used by one thread at a time.
class FJsBridgeValue
{
public:
    virtual ~FJsBridgeValue() = default;
    virtual void Reserved() const = 0;
    virtual EJsBridgeType GetType() const = 0;
    // String: UTF-8 bytes; array: elements; object: members; 1 otherwise.
    virtual uint32_t GetLength() const = 0;
    // A string whose length is at most Capacity: copies exactly its bytes, true. Else false, nothing written.
    virtual bool CopyString(char* Destination, uint32_t Capacity) const = 0;
    virtual int32_t GetInt32() const = 0;
    virtual uint32_t GetUint32() const = 0;
    virtual double GetDouble() const = 0;
    virtual bool GetBool() const = 0;
    virtual const FJsBridgeValue* GetElement(uint32_t Index) const = 0;
    virtual const FJsBridgeValue* GetMember(const char* Key) const = 0;
    virtual bool HasMember(const char* Key) const = 0;
    // 0 when not an object or Index is not below the member count.
    virtual uint32_t GetKeyLength(uint32_t Index) const = 0;
    virtual bool CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const = 0;
};

extern "C"
{
    struct TAV_Overlay_InitializeExtra
    {
        int32_t ApiVersion; // 1
        uint64_t Reserved;
    };

    struct TAV_Overlay_InitializeOptions
    {
        int32_t ApiVersion; // 2
        uint64_t RenderingApiFlags;
        const TAV_Overlay_InitializeExtra* Extra;
    };

    struct TAV_Overlay_HitBox
    {
        int32_t Values[4];
    };

    // Flags: bit 0 host flag 0, bit 1 host flag 1, bit 2 Visible (version 3), bit 3 ExclusiveInput (version 4).
    struct TAV_Overlay_DisplaySettings
    {
        int32_t ApiVersion;
        int32_t HostValue;
        uint64_t Flags;
        TAV_Overlay_HitBox* HitBox;
    };

    struct TAV_Overlay_Cookie
    {
        const char* Name;
        const char* Value;
        int64_t Expires; // seconds since 1970-01-01 UTC
    };

    struct TAV_Overlay_LoadURLOptions
    {
        int32_t ApiVersion; // 2
        const void* Instance;
        const char* Url;
        const TAV_Overlay_Cookie* Cookies;
        int32_t CookieCount;
        int32_t CookieSize; // 24
        const char* const* Scripts;
        int32_t ScriptCount;
        int32_t Reserved;
        const TAV_Overlay_DisplaySettings* DisplaySettings;
    };

    struct TAV_Overlay_LoadURLResult
    {
        int32_t Result;
        void* ClientData;
        uint64_t BrowserId;
    };

    struct TAV_Overlay_JSCallInfo
    {
        void* ClientData;
        const char* ObjectName;
        const char* FunctionName;
        uint64_t BrowserId;
        int64_t CallbackId;
        FJsBridgeValue* const* Args;
        int32_t ArgCount;
    };

    typedef void (*TAV_Overlay_OnLoadURLComplete)(const TAV_Overlay_LoadURLResult* Result);
    typedef void (*TAV_Overlay_OnJSCall)(const TAV_Overlay_JSCallInfo* Info);

    struct TAV_Overlay_RegisterJSBindingsOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
        const char* ObjectName;
        const char* const* FunctionNames;
        int32_t FunctionNameCount;
        void* ClientData;
        TAV_Overlay_OnJSCall CallHandler;
    };

    struct TAV_Overlay_InvokeJavascriptCallbackOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
        int64_t CallbackId;
        int32_t bSuccess;
        const FJsBridgeValue* const* Values;
        int32_t ValueCount;
    };

    typedef void (*TAV_Overlay_OnInvokeComplete)(const void* Result);

    struct TAV_Overlay_ObserveBrowserStatusOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
    };

    struct TAV_Overlay_EjectInstanceOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
    };

    struct TAV_Overlay_BrowserStatusInfo
    {
        void* ClientData;
        uint64_t BrowserId;
        int32_t Status;
    };

    typedef void (*TAV_Overlay_OnBrowserStatus)(const TAV_Overlay_BrowserStatusInfo* Info);

    struct TAV_Overlay_CloseBrowserOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
        uint64_t BrowserId;
    };

    struct TAV_Overlay_LogMessage
    {
        uint8_t Level;
        const char* Message;
    };

    typedef void (*TAV_Overlay_OnLogMessage)(const TAV_Overlay_LogMessage* Message);

    struct TAV_Overlay_AnalyticsEvent
    {
        uint64_t Unused;
        const char* EventName;
        const FJsBridgeValue* Attributes;
    };

    typedef void (*TAV_Overlay_OnAnalyticsEvent)(void* ClientData, const TAV_Overlay_AnalyticsEvent* Event);

    struct TAV_Overlay_EvaluateJSOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
        uint64_t BrowserId;
        const char* Script;
    };

    struct TAV_Overlay_EvaluateJSResult
    {
        void* ClientData;
        uint64_t Unused;
        uint8_t bSuccess;
        // On success a FJsBridgeValue* (the receiver releases it), else a const char* error text.
        const void* ValueOrError;
    };

    typedef void (*TAV_Overlay_OnEvaluateJSComplete)(const TAV_Overlay_EvaluateJSResult* Result);

    struct TAV_Overlay_DisplaySettingsOptions
    {
        int32_t ApiVersion; // 1
        const void* Instance;
        uint64_t BrowserId;
        TAV_Overlay_DisplaySettings* Settings;
    };

    struct TAV_Overlay_KeyListenerOptions
    {
        int32_t ApiVersion; // 1
        int32_t KeyCombination;
    };

    struct TAV_Overlay_KeyEventInfo
    {
        void* ClientData;
        int32_t bPressed;
        int32_t KeyCombination;
    };

    typedef void (*TAV_Overlay_OnKeyEvent)(const TAV_Overlay_KeyEventInfo* Info);

    // The entry points, in the order they are resolved.
    typedef int32_t (*TAV_Overlay_LoadURL_Fn)(const TAV_Overlay_LoadURLOptions*, void*, TAV_Overlay_OnLoadURLComplete);
    typedef int32_t (*TAV_Overlay_RegisterJSBindings_Fn)(const TAV_Overlay_RegisterJSBindingsOptions*);
    typedef int32_t (*TAV_Overlay_InvokeJavascriptCallback_Fn)(const TAV_Overlay_InvokeJavascriptCallbackOptions*,
                                                               void*, TAV_Overlay_OnInvokeComplete);
    typedef int64_t (*TAV_Overlay_ObserveBrowserStatus_Fn)(const TAV_Overlay_ObserveBrowserStatusOptions*, void*,
                                                           TAV_Overlay_OnBrowserStatus);
    typedef void (*TAV_Overlay_EjectInstance_Fn)(const TAV_Overlay_EjectInstanceOptions*);
    typedef void (*TAV_Overlay_CloseBrowser_Fn)(const TAV_Overlay_CloseBrowserOptions*);
    typedef void (*TAV_Overlay_SetLogMessageHandler_Fn)(uint8_t, TAV_Overlay_OnLogMessage);
    typedef void (*TAV_Overlay_SetAnalyticsEventHandler_Fn)(void*, TAV_Overlay_OnAnalyticsEvent);
    typedef void (*TAV_Overlay_EvaluateJS_Fn)(const TAV_Overlay_EvaluateJSOptions*, void*,
                                              TAV_Overlay_OnEvaluateJSComplete);
    typedef int32_t (*TAV_Overlay_SetDisplaySettings_Fn)(const TAV_Overlay_DisplaySettingsOptions*);
    typedef int32_t (*TAV_Overlay_GetDisplaySettings_Fn)(const TAV_Overlay_DisplaySettingsOptions*);
    typedef int64_t (*TAV_Overlay_RegisterKeyListener_Fn)(const TAV_Overlay_KeyListenerOptions*, void*,
                                                          TAV_Overlay_OnKeyEvent);
    typedef void (*TAV_Overlay_UnregisterKeyListener_Fn)(int64_t);
    typedef int32_t (*TAV_Overlay_Initialize_Fn)(const TAV_Overlay_InitializeOptions*);
    typedef void (*TAV_Overlay_ApplicationWillShutdown_Fn)(void);
    typedef int64_t (*TAV_Overlay_RegisterGamepadListener_Fn)(void);
    typedef void (*TAV_Overlay_UnregisterGamepadListener_Fn)(int64_t);
    // Optional: the origin ("scheme://host[:port]", lower case) of the top-level page that made a pending call;
    // its length, or -1 for an unknown callback id or a buffer too small (Capacity counts the terminator).
    typedef int32_t (*TAV_Overlay_GetJSCallOrigin_Fn)(int64_t CallbackId, char* Buffer, int32_t Capacity);
    // Optional: ends the load LoadURL was given ClientData with, when it has not completed yet: the host closes what it
    // opened for it (so nothing of it stays loading) and completes it with a failure. A completed load is left alone.
    typedef void (*TAV_Overlay_CancelLoadURL_Fn)(const void* Instance, void* ClientData);
}

static_assert(sizeof(void*) == 8, "the host interface is LP64");
static_assert(sizeof(TAV_Overlay_InitializeOptions) == 24 &&
              offsetof(TAV_Overlay_InitializeOptions, RenderingApiFlags) == 8 &&
              offsetof(TAV_Overlay_InitializeOptions, Extra) == 16);
static_assert(sizeof(TAV_Overlay_InitializeExtra) == 16 && offsetof(TAV_Overlay_InitializeExtra, Reserved) == 8);
static_assert(sizeof(TAV_Overlay_LoadURLOptions) == 64 && offsetof(TAV_Overlay_LoadURLOptions, Instance) == 8 &&
              offsetof(TAV_Overlay_LoadURLOptions, Url) == 16 && offsetof(TAV_Overlay_LoadURLOptions, Cookies) == 24 &&
              offsetof(TAV_Overlay_LoadURLOptions, CookieCount) == 32 &&
              offsetof(TAV_Overlay_LoadURLOptions, CookieSize) == 36 &&
              offsetof(TAV_Overlay_LoadURLOptions, Scripts) == 40 &&
              offsetof(TAV_Overlay_LoadURLOptions, ScriptCount) == 48 &&
              offsetof(TAV_Overlay_LoadURLOptions, Reserved) == 52 &&
              offsetof(TAV_Overlay_LoadURLOptions, DisplaySettings) == 56);
static_assert(sizeof(TAV_Overlay_Cookie) == 24 && offsetof(TAV_Overlay_Cookie, Value) == 8 &&
              offsetof(TAV_Overlay_Cookie, Expires) == 16);
static_assert(offsetof(TAV_Overlay_LoadURLResult, ClientData) == 8 &&
              offsetof(TAV_Overlay_LoadURLResult, BrowserId) == 16);
static_assert(sizeof(TAV_Overlay_RegisterJSBindingsOptions) == 56 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, Instance) == 8 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, ObjectName) == 16 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, FunctionNames) == 24 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, FunctionNameCount) == 32 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, ClientData) == 40 &&
              offsetof(TAV_Overlay_RegisterJSBindingsOptions, CallHandler) == 48);
static_assert(offsetof(TAV_Overlay_JSCallInfo, ObjectName) == 8 &&
              offsetof(TAV_Overlay_JSCallInfo, FunctionName) == 16 &&
              offsetof(TAV_Overlay_JSCallInfo, BrowserId) == 24 && offsetof(TAV_Overlay_JSCallInfo, CallbackId) == 32 &&
              offsetof(TAV_Overlay_JSCallInfo, Args) == 40 && offsetof(TAV_Overlay_JSCallInfo, ArgCount) == 48);
static_assert(sizeof(TAV_Overlay_InvokeJavascriptCallbackOptions) == 48 &&
              offsetof(TAV_Overlay_InvokeJavascriptCallbackOptions, Instance) == 8 &&
              offsetof(TAV_Overlay_InvokeJavascriptCallbackOptions, CallbackId) == 16 &&
              offsetof(TAV_Overlay_InvokeJavascriptCallbackOptions, bSuccess) == 24 &&
              offsetof(TAV_Overlay_InvokeJavascriptCallbackOptions, Values) == 32 &&
              offsetof(TAV_Overlay_InvokeJavascriptCallbackOptions, ValueCount) == 40);
static_assert(sizeof(TAV_Overlay_ObserveBrowserStatusOptions) == 16 && sizeof(TAV_Overlay_EjectInstanceOptions) == 16);
static_assert(offsetof(TAV_Overlay_BrowserStatusInfo, BrowserId) == 8 &&
              offsetof(TAV_Overlay_BrowserStatusInfo, Status) == 16);
static_assert(sizeof(TAV_Overlay_CloseBrowserOptions) == 24 &&
              offsetof(TAV_Overlay_CloseBrowserOptions, BrowserId) == 16);
static_assert(offsetof(TAV_Overlay_LogMessage, Message) == 8);
static_assert(offsetof(TAV_Overlay_AnalyticsEvent, EventName) == 8 &&
              offsetof(TAV_Overlay_AnalyticsEvent, Attributes) == 16);
static_assert(sizeof(TAV_Overlay_EvaluateJSOptions) == 32 && offsetof(TAV_Overlay_EvaluateJSOptions, BrowserId) == 16 &&
              offsetof(TAV_Overlay_EvaluateJSOptions, Script) == 24);
static_assert(offsetof(TAV_Overlay_EvaluateJSResult, bSuccess) == 16 &&
              offsetof(TAV_Overlay_EvaluateJSResult, ValueOrError) == 24);
static_assert(sizeof(TAV_Overlay_DisplaySettingsOptions) == 32 &&
              offsetof(TAV_Overlay_DisplaySettingsOptions, BrowserId) == 16 &&
              offsetof(TAV_Overlay_DisplaySettingsOptions, Settings) == 24);
static_assert(sizeof(TAV_Overlay_DisplaySettings) == 24 && offsetof(TAV_Overlay_DisplaySettings, HostValue) == 4 &&
              offsetof(TAV_Overlay_DisplaySettings, Flags) == 8 && offsetof(TAV_Overlay_DisplaySettings, HitBox) == 16);
static_assert(sizeof(TAV_Overlay_HitBox) == 16);
static_assert(sizeof(TAV_Overlay_KeyListenerOptions) == 8 &&
              offsetof(TAV_Overlay_KeyListenerOptions, KeyCombination) == 4);
static_assert(offsetof(TAV_Overlay_KeyEventInfo, bPressed) == 8 &&
              offsetof(TAV_Overlay_KeyEventInfo, KeyCombination) == 12);
