/// \file FWindowsOverlayExternalModule: finds, checks, loads and forwards to the overlay host library.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <mutex>

class FVaveRazidPlatform;

// The overlay's module state (also the platform's overlay load status).
enum class EOverlayModuleState : int32
{
    NotInitialized = 0,
    Loaded = 1,
    AlreadyInitialized = 2,
    NoExternalModule = 3,
    DisabledByGame = 4,
    DisabledBySdkConfig = 5,
    PathNotConfigured = 6,
    NotTrusted = 7,
    LoadFailed = 8,
};

// The host library's entry points, null while nothing is loaded (and for missing optional ones).
struct FOverlayHostEntries
{
    TAV_Overlay_LoadURL_Fn LoadURL = nullptr;
    TAV_Overlay_RegisterJSBindings_Fn RegisterJSBindings = nullptr;
    TAV_Overlay_InvokeJavascriptCallback_Fn InvokeJavascriptCallback = nullptr;
    TAV_Overlay_ObserveBrowserStatus_Fn ObserveBrowserStatus = nullptr;
    TAV_Overlay_EjectInstance_Fn EjectInstance = nullptr;
    TAV_Overlay_CloseBrowser_Fn CloseBrowser = nullptr;
    TAV_Overlay_SetLogMessageHandler_Fn SetLogMessageHandler = nullptr;
    TAV_Overlay_SetAnalyticsEventHandler_Fn SetAnalyticsEventHandler = nullptr;
    TAV_Overlay_EvaluateJS_Fn EvaluateJS = nullptr;
    TAV_Overlay_SetDisplaySettings_Fn SetDisplaySettings = nullptr;
    TAV_Overlay_GetDisplaySettings_Fn GetDisplaySettings = nullptr;
    TAV_Overlay_RegisterKeyListener_Fn RegisterKeyListener = nullptr;
    TAV_Overlay_UnregisterKeyListener_Fn UnregisterKeyListener = nullptr;
    TAV_Overlay_Initialize_Fn Initialize = nullptr;
    TAV_Overlay_ApplicationWillShutdown_Fn ApplicationWillShutdown = nullptr;
    TAV_Overlay_RegisterGamepadListener_Fn RegisterGamepadListener = nullptr;
    TAV_Overlay_UnregisterGamepadListener_Fn UnregisterGamepadListener = nullptr;
    TAV_Overlay_GetJSCallOrigin_Fn GetJSCallOrigin = nullptr;
    TAV_Overlay_CancelLoadURL_Fn CancelLoadURL = nullptr;
};

// One button-state report for the overlay's toggle button.
struct FOverlayButtonState
{
    int32 ControllerIndex = 0;
    uint32 ButtonFlags = 0;
};

namespace Vell::Tarnwick
{
// Owned by the overlay component, which is its only caller; game thread only. Without a loaded library every
// forwarder answers its default (1, -1, false or nothing). Handlers passed through it may be called by the host on
// any thread.
class FWindowsOverlayExternalModule
{
public:
    TAV_SDK_HEAP_OBJECT

    FWindowsOverlayExternalModule() = default;
    FWindowsOverlayExternalModule(const FWindowsOverlayExternalModule&) = delete;
    FWindowsOverlayExternalModule& operator=(const FWindowsOverlayExternalModule&) = delete;
    virtual ~FWindowsOverlayExternalModule();

    // Finds, checks and loads the library: Loaded, or the refusal with OutError set (see the .cpp for the order).
    virtual EOverlayModuleState Init(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString& OutError);
    // Unloads the library when the platform is still alive; otherwise leaves it loaded.
    virtual void Shutdown();
    // Deletes the disable marker when enabled, else creates it; nothing when there is no marker path.
    virtual void SetDisableMarker(const TSharedPointer<FVaveRazidPlatform>& Platform, bool bEnabled);
    virtual void SetConfigSection(const FWideString&) {}
    virtual void Tick(float DeltaSeconds);
    virtual void HandleLoginStatusChanged() {}
    // Not available on this platform: 16.
    virtual int32 ReportInputState(const void*) { return 16; }
    virtual int32 PrePresent(const void*) { return 16; }

    virtual int32 LoadURL(const TAV_Overlay_LoadURLOptions& Options, void* ClientData,
                          TAV_Overlay_OnLoadURLComplete Complete);
    virtual int32 RegisterJSBindings(const TAV_Overlay_RegisterJSBindingsOptions& Options);
    virtual int32 InvokeJavascriptCallback(const TAV_Overlay_InvokeJavascriptCallbackOptions& Options);
    virtual int64 ObserveBrowserStatus(const TAV_Overlay_ObserveBrowserStatusOptions& Options, void* ClientData,
                                       TAV_Overlay_OnBrowserStatus Notify);
    virtual void EjectInstance(const void* Instance);
    virtual void CloseBrowser(const void* Instance, uint64 BrowserId);
    virtual void SetLogMessageHandler(uint8 Level, TAV_Overlay_OnLogMessage Handler);
    virtual void SetAnalyticsEventHandler(void* ClientData, TAV_Overlay_OnAnalyticsEvent Handler);
    // Nothing happens (the completion never runs) when the library lacks the entry point.
    virtual void EvaluateJS(const TAV_Overlay_EvaluateJSOptions& Options, void* ClientData,
                            TAV_Overlay_OnEvaluateJSComplete Complete);
    virtual bool SetDisplaySettings(const void* Instance, uint64 BrowserId, TAV_Overlay_DisplaySettings& Settings);
    virtual bool GetDisplaySettings(const void* Instance, uint64 BrowserId, TAV_Overlay_DisplaySettings& Settings);
    // The host's listener id (0 on failure); -1 without the entry point.
    virtual int64 RegisterKeyListener(int32 KeyCombination, void* ClientData, TAV_Overlay_OnKeyEvent Notify);
    virtual void UnregisterKeyListener(int64 Id);
    virtual void AddNotifyMemoryMonitor(void** OutHandle)
    {
        if (OutHandle)
            *OutHandle = nullptr;
    }
    virtual void RemoveNotifyMemoryMonitor(void*) {}
    // Calls every listener with each pending gamepad state (none is ever filled in this version).
    template <typename FListener> void DispatchGamepadStates(FListener&& Notify);
    // The OverlayPath registry value joined with the library's name; false (logged) when missing.
    virtual bool GetLibraryPath(FWideString& OutPath);
    // The page origin of a pending call; empty when the host does not say.
    FWideString GetJSCallOrigin(int64 CallbackId) const;
    // Ends a load not completed yet (the host then completes it with a failure); nothing without the entry point.
    void CancelLoadURL(const void* Instance, void* ClientData);

    bool IsLoaded() const { return Library != nullptr; }
    // Loaded, and the process is not exiting (the host is finalised then).
    bool IsHostCallable() const { return Library != nullptr && !FPlatformProcess::IsExiting(); }

    // The library's file name.
    static constexpr const char16_t* LibraryName = u"ZERUDI-Win64-Shipping.dll";
    // The signer the library must carry.
    static constexpr const char16_t* ExpectedSigner = u"Vell Games";
    // Empty (with a Warning) when the local data folder is missing or the product id could name another file.
    static FWideString GetDisableMarkerPath(FVaveRazidPlatform& Platform);

private:
    struct FGamepadState
    {
        int32 ControllerIndex = 0;
        uint64 Buttons = 0;
        float Analogue[2] = {0.f, 0.f};
        bool bPending = false;
    };

    FVaveRazidPlatform* Platform = nullptr;
    TWeakPointer<FVaveRazidPlatform> WeakPlatform;
    void* Library = nullptr;
    FOverlayHostEntries Entries;
    TArray<FGamepadState> GamepadStates;
    std::recursive_mutex GamepadLock;
    int64 GamepadListenerId = -1;

    static uint32 MapGamepadButtons(uint64 Raw, const float (&Analogue)[2]);
};

template <typename FListener> void FWindowsOverlayExternalModule::DispatchGamepadStates(FListener&& Notify)
{
    std::lock_guard<std::recursive_mutex> Guard(GamepadLock);
    for (FGamepadState& State : GamepadStates)
    {
        if (State.bPending)
        {
            State.bPending = false;
            Notify(FOverlayButtonState{State.ControllerIndex, MapGamepadButtons(State.Buttons, State.Analogue)});
        }
    }
}
} // namespace Vell::Tarnwick
