/// \file FOverlayComponent: the platform component that owns the overlay host library's module and offers the
/// library one overlay interface (pages, script bindings, replies, scripts, display settings, input state).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Bridge/JsBridgeValue.h"
#include "Sdk/OverlayHost/OverlayDisplay.h"
#include "Sdk/OverlayHost/WindowsOverlayExternalModule.h"
#include "Sdk/Platform/OverlayModuleStatus.h"
#include "Sdk/Platform/SdkComponent.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Vell::Tarnwick
{
struct FOverlayCookie
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    FWideString Value;
    FCalendarTime Expires;
};

// One page call waiting for the game thread. Args belong to the host and are released after the handler ran;
// Origin is the calling page's origin, empty when the host does not say.
struct FOverlayJsCall
{
    FWideString ObjectName;
    FWideString FunctionName;
    uint64 BrowserId = 0;
    int64 CallbackId = 0;
    TArray<FJsBridgeValue*> Args;
    FWideString Origin;
};

// Index 0: the new browser's id; index 1: an error code.
using FOverlayLoadResult = TVariantValue<uint64, int32>;
// Index 0: the result value (valid during the completion); index 1: the error text.
using FOverlayEvaluateResult = TVariantValue<const FJsBridgeValue*, FWideString>;
using FOverlayCallHandler = TCallable<void(const TSharedPointer<FVaveRazidPlatform>&, const FOverlayJsCall&)>;
using FOverlayLoadCompletion = TCallable<void(const FOverlayLoadResult&)>;
using FOverlayEvaluateCompletion = TCallable<void(const FOverlayEvaluateResult&)>;
using FOverlayBrowserStatusListener = TCallable<void(const uint64*, const int32*)>;
using FOverlayDisplayListener = TCallable<void(const FOverlayVisibility*)>;
using FOverlayButtonListener = TCallable<void(const FOverlayButtonState*)>;
using FOverlayKeyListener = TCallable<void(const int32*, const bool*)>;

// The values of the bootstrap script's placeholders.
struct FOverlayBootstrapValues
{
    FWideString OsVersion;
    FWideString ProductId;
    FWideString ProductName;
    FWideString ProductVersion;
    FWideString PreferredIntegratedPlatform;
    TArray<FWideString> IntegratedPlatforms;
};
// The script injected into every page: the host properties as JavaScript string literals.
FWideString BuildOverlayBootstrapScript(const FOverlayBootstrapValues& Values);
// Text as the contents of a single-quoted JavaScript string (quotes, backslashes, control characters, U+2028/9 and
// "</" escaped).
FWideString EscapeOverlayScriptString(const FWideString& Text);

struct FOverlayHostInbox;
struct FOverlayHostEvent;

// Game thread only, except the host callbacks, which only queue request ids and values for the next Tick.
class FOverlayComponent : public FOverlayModuleStatus,
                          public virtual FSdkComponent,
                          public TSharedSelf<FOverlayComponent>
{
public:
    FOverlayComponent();
    ~FOverlayComponent() override;

    // FSdkComponent
    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override;
    FWideString GetName() const override { return u"Overlay/Win64"; }

    int32 GetModuleState() const override { return ModuleState; }

    // The load's request id, for CancelLoad; 0 when it completed at once (no module).
    uint64 LoadURL(const FWideString& Url, const TArray<FOverlayCookie>& Cookies, const TArray<FWideString>& Scripts,
                   const FOverlayDisplaySettings& Display, FOverlayLoadCompletion&& Completion);
    // Has the host end a load whose completion has not come: what it opened for the load goes, and the completion
    // comes with a failure. Nothing for a load that completed, or with a host that cannot end a load.
    void CancelLoad(uint64 RequestId);
    // 0 registered; 1 no module; 2 an empty object name, no function names, an empty name or no handler.
    int32 RegisterJSBindings(const FWideString& ObjectName, const TArray<FWideString>& FunctionNames,
                             FOverlayCallHandler&& Handler);
    void InvokeJavascriptCallback(int64 CallbackId, bool bSuccess, const TArray<FJsBridgeOwnedValue>& Values);
    // 0 without a module.
    uint64 AddNotifyBrowserStatus(FOverlayBrowserStatusListener&& Listener);
    void RemoveNotifyBrowserStatus(uint64* Id);
    void CloseBrowser(uint64 BrowserId);
    void EvaluateJS(uint64 BrowserId, const FWideString& Script, FOverlayEvaluateCompletion&& Completion);

    bool SetDisplaySettings(uint64 BrowserId, const FOverlayDisplaySettings& Settings);
    bool GetDisplaySettings(uint64 BrowserId, FOverlayDisplaySettings& OutSettings);
    // The host's listener id; 0 on failure.
    int64 RegisterKeyListener(int32 KeyCombination, FOverlayKeyListener&& Listener);
    void UnregisterKeyListener(int64 Id);
    uint64 AddNotifyButtonState(FOverlayButtonListener&& Listener);
    void RemoveNotifyButtonState(uint64* Id);
    uint64 AddNotifyDisplaySettingsUpdated(FOverlayDisplayListener&& Listener);
    void RemoveNotifyDisplaySettingsUpdated(uint64* Id);
    // Options: int32 ApiVersion (1 or 2), then the input fields of that version.
    int32 ReportInputState(const void* Options);
    int32 PrePresent(const void* Options);
    void AddNotifyMemoryMonitor(void** OutHandle);
    void RemoveNotifyMemoryMonitor(void* Handle);

    const FOverlayVisibility& GetVisibility() const { return Visibility; }
    // Page calls the host handed over that wait for the game thread.
    int32 GetWaitingPageCallCount() const;
    const FWideString& GetBootstrapScript() const { return BootstrapScript; }

private:
    struct FBrowserPair
    {
        bool bVisible = false;
        bool bExclusive = false;
    };

    bool CreateExternalModule(std::unique_ptr<FWindowsOverlayExternalModule>& Out);
    void BuildBootstrap();
    void RecordBrowserPair(uint64 BrowserId, bool bVisible, bool bExclusive);
    void RemoveBrowser(uint64 BrowserId);
    void NotifyIfChanged(const FOverlayVisibility& Before);
    // Runs the host's events in arrival order within a tick's budget, after answering refused page calls.
    void DrainInbox();
    void HandleHostEvent(const TSharedPointer<FVaveRazidPlatform>& Pinned, FOverlayHostEvent& Event);
    void NoteRefusals(uint64 Refused, uint64 Dropped);
    void FlushAnalytics();
    void* ClientDataFor(uint64 RequestId) const;

    std::unique_ptr<FWindowsOverlayExternalModule> Module;
    FVaveRazidPlatform* PlatformPointer = nullptr;
    TWeakPointer<FVaveRazidPlatform> Platform;
    int32 ModuleState = 0;
    // Shared with the host threads through a process-wide table, under its own locks.
    FOverlayHostInbox* Inbox = nullptr;
    uint32 InboxSerial = 0;
    uint64 RefusalsUnlogged = 0;
    uint64 DroppedUnlogged = 0;
    double LastRefusalLog = 0.0;

    uint64 NextRequestId = 0;
    THashMap<uint64, FOverlayCallHandler> Bindings;
    THashMap<uint64, FOverlayLoadCompletion> Loads;
    THashMap<uint64, FOverlayEvaluateCompletion> Evaluations;
    // Key listeners by request id (the client data), and the request id of each host listener id.
    THashMap<uint64, FOverlayKeyListener> KeyListeners;
    THashMap<int64, uint64> KeyRequests;
    TSortedMap<uint64, FOverlayBrowserStatusListener> StatusListeners;
    TSortedMap<uint64, FOverlayDisplayListener> DisplayListeners;
    TSortedMap<uint64, FOverlayButtonListener> ButtonListeners;
    TArray<uint64> PendingButtonNotifications;

    THashMap<uint64, FBrowserPair> Browsers;
    FOverlayVisibility Visibility;
    uint8 LastInput[64] = {};
    bool bReported = false;
    bool bReportingFlag = false;

    FWideString BootstrapScript;
};
} // namespace Vell::Tarnwick
