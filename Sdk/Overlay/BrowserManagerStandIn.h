/// \file FBrowserManager: what an owner of overlay pages uses to open browsers and bind JavaScript objects that the
/// pages call. This build has no overlay host, so the manager made by Create reports no overlay: it binds objects
/// but refuses to register them and fails every load at once. Tests put a scripted manager behind the same
/// interface through SetFactoryForTesting.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Overlay/Host/OverlayDisplay.h"
#include "Sdk/Bridge/JsBridgeValue.h"
#include "tav_result.h"

class FVaveRazidPlatform;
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
};

// One call of a page into a bound object. Args are valid only during the call. PageOrigin is the origin
// ("scheme://host:port") of the page that made the call, as the host reports it.
struct FJsBridgeCall
{
    FWideString ObjectName;
    FWideString FunctionName;
    uint64 BrowserId = 0;
    int64 CallbackId = 0;
    TArray<const FJsBridgeValue*> Args;
    FWideString PageOrigin;
};

struct FJsBridgeAsync
{
    TAV_BITWISE_RELOCATABLE;
};
// The context a browser's instance holds, for the browser that made a call; null when none.
inline FBrowserContext* GetBrowserContext(FBrowserInstance* Browser)
{
    return Browser ? Browser->Context.Get() : nullptr;
}
// A function's answer: an error code, values for the page, or a reply that comes later.
using FJsBridgeResult = TVariantValue<TAV_EResult, TArray<FJsBridgeOwnedValue>, FJsBridgeAsync>;

using FJsBridgeFunction = TCallable<void(FJsBridgeResult&, const TSharedPointer<FVaveRazidPlatform>&,
                                         FBrowserInstance*, const FJsBridgeCall&)>;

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

/// Game thread only. Owners hold it shared and hand out weak references in every closure.
class FBrowserManager : public TSharedSelf<FBrowserManager>
{
public:
    using FStatusFunction = TCallable<void(const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32)>;
    using FLoadCompletion = TCallable<void(const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32*)>;
    using FFactory = TCallable<TSharedPointer<FBrowserManager>()>;

    // The scripted manager of the tests while one is set, else the manager of this build.
    static TSharedPointer<FBrowserManager> Create();
    static void SetFactoryForTesting(FFactory Factory);

    virtual ~FBrowserManager() = default;

    // Whether the platform has an overlay to show browsers in.
    virtual bool HasOverlay(const TSharedPointer<FVaveRazidPlatform>& Platform) const;
    // TAV_AlreadyConfigured for a name already bound (caseless); registers at once when an overlay exists.
    virtual TAV_EResult BindObject(const FWideString& Name, FJsBridgeObject&& Object);
    // TAV_NotConfigured when the overlay refuses (or there is none).
    virtual TAV_EResult RegisterBindings(const TSharedPointer<FVaveRazidPlatform>& Platform);
    // Opens a browser at Url. The completion runs once: result 0 with the kept instance, or a failure code with a
    // temporary one. Without an overlay it runs at once with result 1.
    virtual void LoadURL(const FWideString& Url, const TArray<FWideString>& Cookies,
                         const TArray<FWideString>& Scripts, const FOverlayDisplaySettings& Display,
                         FStatusFunction&& Status, FLoadCompletion&& Completion);
    // Sends a later reply for a call that was answered Async; false when it cannot be sent.
    virtual bool InvokeJavascriptCallback(int64 CallbackId, FJsBridgeResult&& Result);
    virtual FBrowserInstance* FindBrowser(uint64 BrowserId);
    // Closes the browser: it leaves the table at once; unless bNow, the host hears on the next tick.
    virtual void CloseBrowser(FBrowserInstance& Instance, const TSharedPointer<FVaveRazidPlatform>& Platform,
                              bool bNow);
    // The contexts of the open browsers, copied, so that closing them while walking the copy is safe.
    virtual TArray<TWeakPointer<FBrowserContext>> CopyBrowserContexts() const;

protected:
    TWeakPointer<FVaveRazidPlatform> Platform;
    TArray<FWideString> BoundNames;
    TArray<FJsBridgeObject> BoundObjects;
    FJsBridgeObject* FindObject(const FWideString& Name);
};
