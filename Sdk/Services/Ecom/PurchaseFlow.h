/// \file Vell::Tarnwick::FPurchaseFlow: the checkout's purchase page in the overlay's browser, the page's
/// "purchaseflow" calls and the browser's status reports, ending each purchase exactly once.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/OverlayHost/BrowserManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Ecom/EcomTransaction.h"
#include "Sdk/WebApi/Ecommerce/CheckoutReceipt.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// What a purchase page ended with: its receipt or a result code.
using FPurchaseResult = TVariantValue<FPurchaseReceipt, TAV_EResult>;
using FCheckoutCompletion = TCallable<void(FPurchaseResult&&)>;

// The counters of the "PurchaseFlowComplete" event.
struct FPurchaseFlowStats
{
    uint32 ReceiptCallCount = 0;
    uint32 RequestCloseCallCount = 0;
    uint32 StatusEventCount = 0;
    TOptionalValue<EBrowserStatus> LastStatusEvent;
};

// One purchase page, from its load on; its browser's record holds it once the page has loaded.
class FPendingPurchase final : public FBrowserContext, public TSharedSelf<FPendingPurchase>
{
public:
    explicit FPendingPurchase(FCheckoutCompletion&& InCompletion) : Completion(std::move(InCompletion)) {}

    FCheckoutCompletion Completion;
    FPurchaseResult Result{TVariantIndex<1>(), TAV_EResult(TAV_UnexpectedError)};
    bool bPurchaseBegan = false;
    // Set by the finish: the page's later calls and reports find no purchase.
    bool bFinished = false;
    TOptionalValue<uint64> BrowserId;
    FPurchaseFlowStats Stats;
};

/// Game thread only. Held shared by the commerce component from a successful Init to its shutdown.
class FPurchaseFlow : public TSharedSelf<FPurchaseFlow>
{
public:
    FPurchaseFlow();
    virtual ~FPurchaseFlow() = default;

    // True when purchases are possible: flags allow the overlay, the page address is set and the object is bound.
    bool Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform, const FWideString& Section);
    void StartPurchase(FVellAccountId LocalUser, const FWideString& PurchaseToken, FCheckoutCompletion&& Completion);
    // Counts down the time a purchase page may take to load.
    void Tick(float DeltaSeconds);
    // Finishes every purchase whose page is still open or loading, closing the open pages at once.
    void Shutdown();

    // A purchase page not loaded within this time ends its checkout with the load error (0 or less: no bound).
    static constexpr float DefaultLoadTimeoutSeconds = 30.0f;

    const TSharedPointer<FBrowserManager>& GetBrowserManager() const { return Browser; }

private:
    // Records the loaded page's browser on its purchase, or ends the purchase with the load error.
    void OnPageLoaded(const TSharedPointer<FVaveRazidPlatform>& Pinned, FBrowserInstance* Instance, int32 Load,
                      FPendingPurchase& Purchase);
    void OnPageStatus(FBrowserInstance* Instance, int32 Status);
    void Receipt(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void RequestClose(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void BeginPurchase(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void PurchaseFailed(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call);
    void FinishPurchase(FPendingPurchase& Purchase, bool bImmediate);

    TSharedPointer<FBrowserManager> Browser;
    TWeakPointer<FVaveRazidPlatform> Platform;
    TOptionalValue<TAV_EResult> BindingOutcome;
    FWideString PurchaseUrl;
    float LoadTimeoutSeconds = DefaultLoadTimeoutSeconds;
};

// The code of a close reason or a receipt's state (ASCII case ignored).
TAV_EResult PurchaseStateToResult(const FWideString& State);
} // namespace Vell::Tarnwick
