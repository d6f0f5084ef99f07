/// \file FBrowserManager: what an owner of overlay pages uses to open browsers of the overlay host and to bind
/// JavaScript objects whose functions the pages call. It reaches the host only through the platform's overlay
/// component, found again at each operation.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Bridge/BrowserStatus.h"
#include "Sdk/Bridge/JsBridgeValue.h"
#include "Sdk/OverlayHost/OverlayComponent.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FBrowserManager;
// What an owner keeps with one of its browsers; the browser's instance holds the only strong reference.
class FBrowserContext
{
public:
    virtual ~FBrowserContext() = default;
};

// One browser a manager opened. The ids leave the instance when it is closed.
struct FBrowserInstance
{
    TOptionalValue<uint64> BrowserId;
    uint64 ListenerId = 0;
    TWeakPointer<FBrowserManager> Manager;
    TSharedPointer<FBrowserContext> Context;
    // The origin of the URL the browser was loaded with: the only pages its bridge serves.
    FWideString Origin;
    bool bWarnedUncheckedOrigin = false;

    // Removes the status listener and closes the browser: at once when bNow, else on the next tick. The instance
    // leaves its manager's map at once (it may be destroyed by this call; the caller's pointer is then stale).
    void Close(const TSharedPointer<FVaveRazidPlatform>& Platform, bool bNow);
};

using FJsBridgeCall = FOverlayJsCall;

struct FJsBridgeAsync
{
    TAV_BITWISE_RELOCATABLE;
};
// A function's answer: an error code, values for the page, or a reply that comes later.
using FJsBridgeResult = TVariantValue<TAV_EResult, TArray<FJsBridgeOwnedValue>, FJsBridgeAsync>;

using FJsBridgeFunction = TCallable<void(FJsBridgeResult&, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*,
                                         const FJsBridgeCall&)>;

// The context a browser's instance holds, for the browser that made a call; null when none.
inline FBrowserContext* GetBrowserContext(FBrowserInstance* Browser)
{
    return Browser ? Browser->Context.Get() : nullptr;
}

// Function names of one object (compared without regard to ASCII case) and what each runs.
struct FJsBridgeObject
{
    TAV_BITWISE_RELOCATABLE;
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString Name;
        FJsBridgeFunction Function;
    };
    TArray<FEntry> Functions;

    void Add(const char16_t* Name, FJsBridgeFunction&& Function);
    FJsBridgeFunction* Find(const FWideString& Name);
};

// "scheme://host[:port]" of a URL in lower case, without user information or the scheme's default port; empty when
// the URL has none.
FWideString OverlayOriginOf(const FWideString& Url);
// Whether what travels in Url's address or through its page's bridge (a token, an exchange code) is safe there: https,
// or plain http to this machine (localhost, 127.0.0.1, [::1]).
bool IsSecureOrLoopbackPage(const FWideString& Url);

/// Game thread only. Owners hold it shared and hand out weak references in every closure.
class FBrowserManager : public TSharedSelf<FBrowserManager>
{
public:
    using FStatusFunction = TCallable<void(const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32)>;
    using FLoadCompletion = TCallable<void(const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32*)>;

    // The platform's overlay component; null when it has none.
    static TSharedPointer<Vell::Tarnwick::FOverlayComponent>
    GetOverlay(const TSharedPointer<FVaveRazidPlatform>& Platform);
    static bool HasOverlay(const TSharedPointer<FVaveRazidPlatform>& Platform) { return bool(GetOverlay(Platform)); }

    // TAV_AlreadyConfigured for a name already bound (caseless); registers at once when the overlay is known.
    TAV_EResult BindObject(const FWideString& Name, FJsBridgeObject&& Object);
    // Registers every bound object not registered yet; TAV_NotConfigured when the component refuses one.
    TAV_EResult RegisterBindings(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                 const TSharedPointer<Vell::Tarnwick::FOverlayComponent>& Overlay);
    // Opens a browser at Url. The completion runs once (EBrowserLoadResult): Loaded with the kept instance, or a
    // failure with a temporary one. Without an overlay it runs at once with NotReady. Status hears every status of
    // every browser of this manager. A load not answered within a bound above 0 (counted by TickLoads) completes with
    // TimedOut and is ended in the browser: nothing of it stays, and a page a late answer still brings is closed.
    // Context goes to the load's instance.
    void LoadURL(const FWideString& Url, const TArray<FOverlayCookie>& Cookies, const TArray<FWideString>& Scripts,
                 const FOverlayDisplaySettings& Display, FStatusFunction&& Status, FLoadCompletion&& Completion,
                 float LoadTimeoutSeconds = 0.0f, TSharedPointer<FBrowserContext> Context = {});
    // Counts down the bounds of the loads not answered yet, ending those out of time.
    void TickLoads(float DeltaSeconds) { EndTimedOutLoads(CountDownLoads(DeltaSeconds)); }
    // TickLoads in two steps, for an owner that starts loads between them: the loads whose bound ran out (a load
    // started after the count is not among them), then their end.
    TArray<uint64> CountDownLoads(float DeltaSeconds);
    void EndTimedOutLoads(const TArray<uint64>& Expired);
    // The contexts given to the loads not answered yet.
    TArray<TWeakPointer<FBrowserContext>> CopyLoadingContexts() const;
    // Sends the later reply of a call answered Async; false when it cannot be sent.
    bool InvokeJavascriptCallback(int64 CallbackId, FJsBridgeResult&& Result);
    FBrowserInstance* FindBrowser(uint64 BrowserId);
    // The contexts of the open browsers, copied, so that closing them while walking the copy is safe.
    TArray<TWeakPointer<FBrowserContext>> CopyBrowserContexts() const;

private:
    friend struct FBrowserInstance;

    // A load not answered yet: its owner's completion and context, its status listener, its request on the overlay
    // component and the time it may take.
    struct FLoadingPage
    {
        TAV_BITWISE_RELOCATABLE;
        FLoadCompletion Completion;
        TSharedPointer<FBrowserContext> Context;
        uint64 ListenerId = 0;
        uint64 RequestId = 0;
        TOptionalValue<float> TimeLeft;
    };
    void OnLoadAnswered(uint64 Number, const FWideString& Origin, const FOverlayLoadResult& Loaded);

    void DispatchCall(const FWideString& ObjectName, const TSharedPointer<FVaveRazidPlatform>& Platform,
                      const FJsBridgeCall& Call);
    FJsBridgeObject* FindObject(const FWideString& Name);

    TWeakPointer<FVaveRazidPlatform> Platform;
    // Shared so that an instance outlives its removal while one of its functions or status reports runs.
    THashMap<uint64, TSharedPointer<FBrowserInstance>> Browsers;
    TArray<FWideString> BoundNames;
    TArray<FJsBridgeObject> BoundObjects;
    TArray<FWideString> RegisteredNames;
    THashMap<uint64, FLoadingPage> LoadingPages;
    uint64 NextLoadNumber = 0;
};
} // namespace Vell::Tarnwick
