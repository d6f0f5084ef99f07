/// \file The purchase flow: the purchase page opened with its token, the page's "purchaseflow" calls, the browser's
/// status reports, and the single finish that closes the page, records the event and completes the checkout.
#include "Sdk/Services/Ecom/PurchaseFlow.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "tav_platform.h"

namespace Vell::Tarnwick
{
namespace
{
// Purchase pages: browser kind 0 with all four switches on.
constexpr FOverlayDisplaySettings PurchaseDisplay{0, true, true, true, true, {}};

FWideString Encode(const FWideString& Value)
{
    return UrlEncodeString(FWebQueryBuilder(u"%20"), Value);
}

// Page text for a log line: control characters escaped.
FWideString ForLog(FWideString Text)
{
    Text.EscapeControlCharacters();
    return Text;
}

// The calling page's purchase while it is still open; null once finished or for a page without one.
FPendingPurchase* PurchaseOf(FBrowserInstance* Instance)
{
    auto* Purchase = static_cast<FPendingPurchase*>(GetBrowserContext(Instance));
    return Purchase && !Purchase->bFinished ? Purchase : nullptr;
}

FJsBridgeResult ReplySuccess()
{
    return FJsBridgeResult(TVariantIndex<1>());
}
FJsBridgeResult ReplyNotFound()
{
    return FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_NotFound));
}

// The complete receipt of the first argument; false when a member is missing, of another type or too long.
bool ReadReceipt(const FJsBridgeCall& Call, FPurchaseReceipt& Out)
{
    const FJsBridgeValue* First = Call.Args.Num() > 0 ? Call.Args[0] : nullptr;
    return First && First->GetType() == EJsBridgeType::Object &&
           ReadCheckoutReceiptText(First->GetMember("TransactionId"), Out.TransactionId) &&
           ReadCheckoutReceiptText(First->GetMember("TransactionState"), Out.TransactionState) &&
           ReadCheckoutReceiptOffers(First->GetMember("Offers"), Out.Offers);
}

// The purchase page's address comes with the product's configuration, the second stage: before it arrives an
// empty address says nothing yet, and warning then put a false Warning before every checkout that works.
bool IsRemoteConfigReceived(const TSharedPointer<FVaveRazidPlatform>& Pinned)
{
    const TSharedPointer<FSDKConfigClient> Config = Pinned ? Pinned->GetComponent<FSDKConfigClient>() : nullptr;
    return Config && Config->IsProductConfigLoaded();
}

void RecordPurchaseFlowComplete(const TSharedPointer<FVaveRazidPlatform>& Pinned, const FPurchaseFlowStats& Stats)
{
    const TSharedPointer<FAnalyticsClient> Client = Pinned ? Pinned->GetComponent<FAnalyticsClient>() : nullptr;
    const TSharedPointer<FPurchaseFlowCompleteEventDefinition> Event =
        Client ? GetOrCreateEventDefinition<FPurchaseFlowCompleteEventDefinition>(Pinned) : nullptr;
    if (!Event || !Client->IsEventEnabled(Event->GetEventName()))
        return;
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(4);
    Attributes.Add(FAnalyticsAttribute(FWideString(u"ReceiptCallCount"), int32(Stats.ReceiptCallCount)));
    Attributes.Add(FAnalyticsAttribute(FWideString(u"RequestCloseCallCount"), int32(Stats.RequestCloseCallCount)));
    Attributes.Add(FAnalyticsAttribute(FWideString(u"StatusEventCount"), int32(Stats.StatusEventCount)));
    Attributes.Add(Stats.LastStatusEvent.IsSet()
                       ? MakeBrowserStatusAttribute(FWideString(u"LastStatusEvent"), Stats.LastStatusEvent.GetValue())
                       : FAnalyticsAttribute(FWideString(u"LastStatusEvent"), FWideString(u"None")));
    Client->RecordEvent(Event->GetEventName(), std::move(Attributes), Event->GetRecordFlag(), 0);
}
} // namespace

TAV_EResult PurchaseStateToResult(const FWideString& State)
{
    if (State.EqualsIgnoreCase(FWideString(u"canceled")) || State.EqualsIgnoreCase(FWideString(u"usercanceled")))
        return TAV_Canceled;
    if (State.EqualsIgnoreCase(FWideString(u"wassuccessful")) || State.EqualsIgnoreCase(FWideString(u"purchased")))
        return TAV_Success;
    return TAV_UnrecognizedResponse;
}

FPurchaseFlow::FPurchaseFlow() : Browser(MakeShared<FBrowserManager>()) {}

bool FPurchaseFlow::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform, const FWideString& Section)
{
    Platform = InPlatform;
    if (!InPlatform || !Browser)
        return false;
    if (InPlatform->HasAnyFlag(TAV_PF_LOADING_IN_EDITOR | TAV_PF_DISABLE_OVERLAY))
    {
        TAV_LOG(LogTAVEcom, Verbose, u"Purchase flow is disabled due to flags passed to TAV_Platform_Create");
        return false;
    }
    const bool bWarn = IsRemoteConfigReceived(InPlatform);
    PurchaseUrl.Empty();
    LoadTimeoutSeconds = DefaultLoadTimeoutSeconds;
    if (GConfig)
    {
        GConfig->GetString(*Section, u"PurchaseVellIdUrl", PurchaseUrl, GDefaultConfigFile);
        GConfig->GetFloat(*Section, u"LoadTimeoutSeconds", LoadTimeoutSeconds);
    }
    if (PurchaseUrl.IsEmpty())
    {
        if (bWarn)
        {
            TAV_LOG(LogTAVEcom, Warning, u"Purchase flow is disabled due to invalid purchase flow config.");
        }
        return false;
    }
    TAV_EResult Outcome = TAV_NotConfigured;
    if (FBrowserManager::HasOverlay(InPlatform))
    {
        if (!BindingOutcome.IsSet())
        {
            const TWeakPointer<FPurchaseFlow> Weak = GetWeakSelf();
            auto Bind =
                [Weak](void (FPurchaseFlow::*Handler)(FJsBridgeResult&, FBrowserInstance*, const FJsBridgeCall&))
            {
                return FJsBridgeFunction(
                    [Weak, Handler](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&,
                                    FBrowserInstance* Instance, const FJsBridgeCall& Call)
                    {
                        if (const TSharedPointer<FPurchaseFlow> Self = Weak.Pin())
                            ((*Self).*Handler)(Out, Instance, Call);
                        else
                            Out = ReplyNotFound();
                    });
            };
            FJsBridgeObject Object;
            Object.Add(u"receipt", Bind(&FPurchaseFlow::Receipt));
            Object.Add(u"requestclose", Bind(&FPurchaseFlow::RequestClose));
            Object.Add(u"beginpurchase", Bind(&FPurchaseFlow::BeginPurchase));
            Object.Add(u"purchasefailed", Bind(&FPurchaseFlow::PurchaseFailed));
            TAV_EResult Bound = Browser->BindObject(FWideString(u"purchaseflow"), std::move(Object));
            if (Bound == TAV_Success)
                Bound = Browser->RegisterBindings(InPlatform, FBrowserManager::GetOverlay(InPlatform));
            BindingOutcome = Bound;
        }
        Outcome = BindingOutcome.GetValue();
    }
    if (Outcome != TAV_Success && bWarn)
    {
        TAV_LOG(LogTAVEcom, Warning, u"Purchase flow is disabled due to overlay setup failure (%s).",
                *ResultCodeToWideString(Outcome));
    }
    return Outcome == TAV_Success;
}

void FPurchaseFlow::StartPurchase(FVellAccountId LocalUser, const FWideString& PurchaseToken,
                                  FCheckoutCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FBrowserManager::HasOverlay(Pinned))
    {
        Completion(FPurchaseResult(TVariantIndex<1>(), TAV_EResult(TAV_NotConfigured)));
        return;
    }
    // The token travels in the page's address and the page gets the purchase bridge.
    if (!IsSecureOrLoopbackPage(PurchaseUrl))
    {
        TAV_LOG(LogTAVEcom, Error,
                u"The purchase page's address (PurchaseVellIdUrl) is neither https nor http to this machine: the "
                u"checkout is refused");
        Completion(FPurchaseResult(TVariantIndex<1>(), TAV_EResult(TAV_Ecom_CheckoutLoadError)));
        return;
    }
    const FWideString Url = PurchaseUrl + u"?purchaseToken=" + Encode(PurchaseToken) + u"&lang=" +
                            Encode(Pinned->GetActiveLocaleCodeText(LocalUser));
    TAV_LOG(LogTAVEcom, Verbose, u"Sending purchase request: %s", u"<Redacted>");
    const TWeakPointer<FPurchaseFlow> Weak = GetWeakSelf();
    // Made before the load, so that a page that never loads still ends its checkout (its bound, or shutdown).
    const TSharedPointer<FPendingPurchase> Purchase = MakeShared<FPendingPurchase>(std::move(Completion));
    const TWeakPointer<FPendingPurchase> Own = Purchase;
    Browser->LoadURL(
        Url, {}, {}, PurchaseDisplay,
        // The observer hears only of this load's page, whichever browser a report names.
        [Weak, Own](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Instance, int32 Status)
        {
            const TSharedPointer<FPurchaseFlow> Self = Weak.Pin();
            const TSharedPointer<FPendingPurchase> Pinned = Own.Pin();
            if (Self && Pinned && GetBrowserContext(Instance) == Pinned.Get())
                Self->OnPageStatus(Instance, Status);
        },
        [Weak, Own](const TSharedPointer<FVaveRazidPlatform>& Loaded, FBrowserInstance* Instance, int32* LoadResult)
        {
            const int32 Load = LoadResult ? *LoadResult : int32(EBrowserLoadResult::NotReady);
            const TSharedPointer<FPendingPurchase> Pinned = Own.Pin();
            if (!Pinned)
                return;
            if (const TSharedPointer<FPurchaseFlow> Self = Weak.Pin())
            {
                Self->OnPageLoaded(Loaded, Instance, Load, *Pinned);
            }
            else if (FCheckoutCompletion Left = std::move(Pinned->Completion))
            {
                Pinned->bFinished = true;
                Left(FPurchaseResult(TVariantIndex<1>(), TAV_EResult(TAV_UnexpectedError)));
            }
        },
        LoadTimeoutSeconds, Purchase);
}

void FPurchaseFlow::OnPageLoaded(const TSharedPointer<FVaveRazidPlatform>& Pinned, FBrowserInstance* Instance,
                                 int32 Load, FPendingPurchase& Purchase)
{
    if (Purchase.bFinished)
    {
        // Finished while it loaded (shutdown): the page it brought only goes.
        if (Instance && Load == EBrowserLoadResult::Loaded)
            Instance->Close(Pinned, false);
        return;
    }
    if (Instance)
        Purchase.BrowserId = Instance->BrowserId;
    if (Load == EBrowserLoadResult::Loaded)
        return;
    const bool bNotLoaded = Load == EBrowserLoadResult::NotReady || Load == EBrowserLoadResult::Failed ||
                            Load == EBrowserLoadResult::TimedOut;
    Purchase.Result =
        FPurchaseResult(TVariantIndex<1>(), TAV_EResult(bNotLoaded ? TAV_Ecom_CheckoutLoadError : TAV_UnexpectedError));
    FinishPurchase(Purchase, false);
}

void FPurchaseFlow::OnPageStatus(FBrowserInstance* Instance, int32 Status)
{
    FPendingPurchase* Purchase = PurchaseOf(Instance);
    if (!Purchase)
        return;
    ++Purchase->Stats.StatusEventCount;
    Purchase->Stats.LastStatusEvent = EBrowserStatus(Status);
    TAV_EResult Result = TAV_UnexpectedError;
    switch (EBrowserStatus(Status))
    {
    case EBrowserStatus::BeginLoad:
    case EBrowserStatus::EndLoad:
        return;
    case EBrowserStatus::LoadError:
        Result = TAV_Ecom_CheckoutLoadError;
        break;
    case EBrowserStatus::Closed:
        Result = Purchase->bPurchaseBegan ? TAV_Ecom_PurchaseProcessing : TAV_Canceled;
        break;
    case EBrowserStatus::Crashed:
        Result = Purchase->bPurchaseBegan ? TAV_Ecom_PurchaseProcessing : TAV_UnexpectedError;
        break;
    }
    Purchase->Result = FPurchaseResult(TVariantIndex<1>(), Result);
    FinishPurchase(*Purchase, false);
}

void FPurchaseFlow::Receipt(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call)
{
    FPendingPurchase* Purchase = PurchaseOf(Instance);
    if (!Purchase)
    {
        Out = ReplyNotFound();
        return;
    }
    ++Purchase->Stats.ReceiptCallCount;
    Out = ReplySuccess();
    FPurchaseReceipt Read;
    if (!ReadReceipt(Call, Read))
    {
        TAV_LOG(LogTAVEcom, Warning, u"Purchase failed: Unrecognized receipt received from checkout page.");
        Purchase->Result = FPurchaseResult(TVariantIndex<1>(), TAV_EResult(TAV_UnrecognizedResponse));
        FinishPurchase(*Purchase, false);
        return;
    }
    TAV_LOG(LogTAVEcom, Log, u"Purchase update: Receipt received (Offers: %d).", Read.Offers.Num());
    Purchase->Result = FPurchaseResult(TVariantIndex<0>(), std::move(Read));
}

void FPurchaseFlow::RequestClose(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall& Call)
{
    FPendingPurchase* Purchase = PurchaseOf(Instance);
    if (!Purchase)
    {
        Out = ReplyNotFound();
        return;
    }
    ++Purchase->Stats.RequestCloseCallCount;
    FWideString Reason;
    if (Call.Args.Num() == 0 || !ReadJsBridgeString(Call.Args[0], Reason))
        Reason = u"unknown";
    const TAV_EResult* Code = Purchase->Result.GetIf<1>();
    if (Code && *Code == TAV_UnexpectedError)
        Purchase->Result = FPurchaseResult(TVariantIndex<1>(), PurchaseStateToResult(Reason));
    if (Purchase->Result.GetIndex() == 1)
    {
        TAV_LOG(LogTAVEcom, Warning, u"Purchase failed: reason(%s)", *ForLog(Reason));
    }
    else
    {
        TAV_LOG(LogTAVEcom, Log, u"Purchase complete: reason(%s)", *ForLog(Reason));
    }
    Out = ReplySuccess();
    FinishPurchase(*Purchase, false);
}

void FPurchaseFlow::BeginPurchase(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall&)
{
    if (FPendingPurchase* Purchase = PurchaseOf(Instance))
    {
        Purchase->bPurchaseBegan = true;
        TAV_LOG(LogTAVEcom, Log, u"Purchase update: Purchase began");
    }
    Out = ReplySuccess();
}

void FPurchaseFlow::PurchaseFailed(FJsBridgeResult& Out, FBrowserInstance* Instance, const FJsBridgeCall&)
{
    if (FPendingPurchase* Purchase = PurchaseOf(Instance))
    {
        Purchase->bPurchaseBegan = false;
        TAV_LOG(LogTAVEcom, Log,
                u"Purchase update: Notified that purchase was not accepted, removing Purchase Processing state.");
    }
    Out = ReplySuccess();
}

void FPurchaseFlow::FinishPurchase(FPendingPurchase& Purchase, bool bImmediate)
{
    // Closing drops the browser's record, which may hold the only other reference.
    const TSharedPointer<FPendingPurchase> Keep = Purchase.GetWeakSelf().Pin();
    Purchase.bFinished = true;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Purchase.BrowserId.IsSet())
    {
        const uint64 Id = Purchase.BrowserId.GetValue();
        if (bImmediate || !Pinned)
        {
            if (FBrowserInstance* Instance = Browser->FindBrowser(Id))
                Instance->Close(Pinned, true);
        }
        else
        {
            Pinned->EnqueueCallback(
                [WeakBrowser = TWeakPointer<FBrowserManager>(Browser), WeakPlatform = Platform, Id]()
                {
                    const TSharedPointer<FBrowserManager> Manager = WeakBrowser.Pin();
                    FBrowserInstance* Instance = Manager ? Manager->FindBrowser(Id) : nullptr;
                    if (Instance)
                        Instance->Close(WeakPlatform.Pin(), false);
                });
        }
    }
    if (const FPurchaseReceipt* Receipt = Purchase.Result.GetIf<0>())
    {
        const TAV_EResult Mapped = PurchaseStateToResult(Receipt->TransactionState);
        if (Mapped != TAV_Success)
            Purchase.Result = FPurchaseResult(TVariantIndex<1>(), Mapped);
    }
    RecordPurchaseFlowComplete(Pinned, Purchase.Stats);
    FCheckoutCompletion Completion = std::move(Purchase.Completion);
    if (Completion)
        Completion(std::move(Purchase.Result));
}

void FPurchaseFlow::Tick(float DeltaSeconds)
{
    Browser->TickLoads(DeltaSeconds);
}

void FPurchaseFlow::Shutdown()
{
    // At process exit an open purchase is dropped unfinished: nobody hears its end (the game-call gate is closed), no
    // Error is logged for it, and its page goes with the process.
    if (FPlatformProcess::IsExiting())
        return;
    TArray<TWeakPointer<FBrowserContext>> Contexts = Browser->CopyBrowserContexts();
    Contexts.Append(Browser->CopyLoadingContexts());
    for (const TWeakPointer<FBrowserContext>& Context : Contexts)
    {
        const TSharedPointer<FBrowserContext> Held = Context.Pin();
        auto* Purchase = static_cast<FPendingPurchase*>(Held.Get());
        if (Purchase && !Purchase->bFinished)
            FinishPurchase(*Purchase, true);
    }
}
} // namespace Vell::Tarnwick
