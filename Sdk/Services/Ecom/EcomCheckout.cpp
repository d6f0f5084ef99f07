/// \file The checkout: its checks inside the call, the purchase token, and the completion that turns the purchase
/// page's result into the game's callback, storing a receipt as a transaction.
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Services/Ecom/EcomCall.h"
#include "Sdk/Services/Ecom/EcomClient.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* CheckoutApi = u"TAV_Ecom_Checkout";

void LogPurchaseResult(const FPurchaseResult& Result)
{
    const FPurchaseReceipt* Receipt = Result.GetIf<0>();
    const TAV_EResult Code = Receipt ? TAV_Success : Result.Get<1>();
    if (Code == TAV_Success)
    {
        TAV_LOG(LogTAVEcom, Log, u"Overlay Closed: Checkout: Success(Offers: %d)", Receipt ? Receipt->Offers.Num() : 0);
    }
    else if (Code == TAV_Canceled)
    {
        TAV_LOG(LogTAVEcom, Warning, u"Overlay Closed: Checkout: Canceled");
    }
    else if (Code == TAV_Ecom_PurchaseProcessing)
    {
        TAV_LOG(LogTAVEcom, Log, u"Overlay Closed: Checkout: Purchase Processing");
    }
    else
    {
        TAV_LOG(LogTAVEcom, Error, u"Overlay Closed: Checkout: Failed(%s)", *ResultCodeToWideString(Code));
    }
}
} // namespace

void FEcomClient::Checkout(const TAV_Ecom_CheckoutOptions* Options, void* ClientData,
                           TGameFunction<TAV_Ecom_OnCheckoutCallback> Callback)
{
    const TEcomCall<TAV_Ecom_CheckoutCallbackInfo> Call(*this, CheckoutApi, Options->LocalUserId, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return;
    if (Options->OverrideCatalogNamespace && !*Options->OverrideCatalogNamespace)
        return Call.RejectParameter(u"TAV_Ecom_CheckoutOptions.OverrideCatalogNamespace", u"cannot be null or empty");
    if (!Options->Entries || Options->EntryCount == 0)
        return Call.RejectParameter(u"TAV_Ecom_CheckoutOptions.Entries", u"cannot be null or empty");
    if (Options->EntryCount > TAV_ECOM_CHECKOUT_MAX_ENTRIES)
        return Call.RejectRange(u"TAV_Ecom_CheckoutOptions.EntryCount", Options->EntryCount, 1,
                                TAV_ECOM_CHECKOUT_MAX_ENTRIES);
    TArray<FWideString> OfferIds;
    OfferIds.Reserve(int32(Options->EntryCount));
    for (uint32 Index = 0; Index < Options->EntryCount; ++Index)
    {
        const TAV_Ecom_CheckoutEntry& Entry = Options->Entries[Index];
        if (!Call.CheckVersion(u"TAV_Ecom_CheckoutEntry", Entry.ApiVersion, 1, 1))
            return;
        if (IsEmptyEcomText(Entry.OfferId))
            return Call.RejectParameter(u"TAV_Ecom_CheckoutOptions.Entries",
                                        u"OfferId in Entries cannot be null or empty");
        OfferIds.Add(WideFromUtf8(Entry.OfferId));
    }
    if (!PurchaseFlow)
        return Call.Finish(EUsageOutcome::Failure, TAV_NotConfigured);
    if (bCheckoutInProgress)
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    if (!Call.Admit(u"Checkout", 0))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckUser(Pinned, u"TAV_Ecom_CheckoutOptions"))
        return;
    const FCheckoutCall Checkout{FVellAccountId{Options->LocalUserId}, ClientData, Callback};
    const FWideString Namespace =
        Options->OverrideCatalogNamespace ? WideFromUtf8(Options->OverrideCatalogNamespace) : Pinned->GetSandboxId();
    FTaskManager* Manager = Pinned->GetTaskManager();
    const TSharedPointer<FEcomTokenTask> Task = MakeShared<FEcomTokenTask>(
        Platform, Checkout.User, FEcomTokenTask::EKind::Purchase, std::move(OfferIds), Namespace,
        [Self = GetWeakSelf(), Checkout](const FEcomTokenTask::FResult* Result)
        {
            const TSharedPointer<FEcomClient> Client = Self.Pin();
            if (!Client)
                return;
            if (!Result->IsValue())
            {
                if (Result->GetResultCode() == TAV_OperationWillRetry)
                {
                    // A notice only: the checkout stays in progress, so a second one cannot overlap it.
                    TAV_Ecom_CheckoutCallbackInfo Info{TAV_OperationWillRetry, Checkout.ClientData,
                                                       Checkout.User.Handle, nullptr};
                    if (Checkout.Callback)
                        Checkout.Callback(&Info);
                    return;
                }
                MakeCheckoutCompletion(Self, Checkout)(
                    FPurchaseResult(TVariantIndex<1>(), TAV_EResult(Result->GetResultCode())));
                return;
            }
            if (!Client->PurchaseFlow)
            {
                MakeCheckoutCompletion(Self,
                                       Checkout)(FPurchaseResult(TVariantIndex<1>(), TAV_EResult(TAV_NotConfigured)));
                return;
            }
            const TSharedPointer<FPurchaseFlow> Flow = Client->PurchaseFlow;
            Flow->StartPurchase(Checkout.User, Result->GetValue().Token, MakeCheckoutCompletion(Self, Checkout));
        });
    if (!Task || !Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    bCheckoutInProgress = true;
    Manager->AddUserAuthTask(Task);
}

FCheckoutCompletion FEcomClient::MakeCheckoutCompletion(TWeakPointer<FEcomClient> Self, const FCheckoutCall& Call)
{
    return FCheckoutCompletion(
        [Self = std::move(Self), Call](FPurchaseResult&& Result)
        {
            LogPurchaseResult(Result);
            if (const TSharedPointer<FEcomClient> Client = Self.Pin())
                Client->CompleteCheckout(Call, std::move(Result));
        });
}

void FEcomClient::CompleteCheckout(const FCheckoutCall& Call, FPurchaseResult&& Result)
{
    bCheckoutInProgress = false;
    TAV_Ecom_CheckoutCallbackInfo Info{TAV_Success, Call.ClientData, Call.User.Handle, nullptr};
    FPurchaseReceipt* Receipt = Result.GetIf<0>();
    if (!Receipt)
    {
        Info.ResultCode = Result.Get<1>();
        RecordApiUsageResult(Platform, CheckoutApi, Info.ResultCode);
        if (Call.Callback)
            Call.Callback(&Info);
        return;
    }
    const TSharedPointer<FEcomTransaction> Transaction = StoreCheckoutReceipt(Call.User, std::move(*Receipt));
    RecordApiUsage(Platform, CheckoutApi, EUsageOutcome::Success);
    char* Id = WideStringToNewUtf8(Transaction->GetTransactionId());
    Info.TransactionId = Id;
    if (Call.Callback)
        Call.Callback(&Info);
    GetSdkAllocator().Free(Id);
}
} // namespace Vell::Tarnwick
