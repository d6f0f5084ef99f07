/// \file The commerce tasks: what each sends and what it keeps of the answer.
#include "Sdk/Services/Ecom/EcomTasks.h"

#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* TokenMarker = u"vgoc1~";

int64 NowTicks()
{
    return FPlatformClockSeam::UtcNow().TickCount;
}
} // namespace

bool StripCommerceTokenMarker(const FWideString& Token, FWideString& Out)
{
    if (Token.IndexOf(TokenMarker, ESearchCase::IgnoreCase) != 0)
        return false;
    // A real token never holds the marker's "~", so every occurrence is the marker's.
    Out = Token.ReplaceAll(TokenMarker, u"", ESearchCase::IgnoreCase);
    return true;
}

// ---- Ownership -----------------------------------------------------------------------------------------------------

FEcomQueryOwnershipTask::FEcomQueryOwnershipTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser,
                                                 TArray<FWideString> InKeys, TArray<FWideString> InSandboxIds,
                                                 FCompletion&& InCompletion)
    : TEcomWebTask(std::move(InOwner), InUser, std::move(InCompletion)), Keys(std::move(InKeys)),
      SandboxIds(std::move(InSandboxIds))
{
}

TAV_EResult FEcomQueryOwnershipTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned || (Keys.IsEmpty() && SandboxIds.IsEmpty()))
        return FailUnbuilt();
    FCheckOwnershipParams Params;
    Params.IdentityId = TaskKey;
    if (!Keys.IsEmpty())
        Params.NsCatalogItemId = std::move(Keys);
    if (!SandboxIds.IsEmpty())
        Params.SandboxId = std::move(SandboxIds);
    Request = EcommerceWebApi::CheckOwnership(
        *Pinned, Params, ToTask<FEcomQueryOwnershipTask, TArray<FOwnershipItemModel>>(GetWeakSelf()));
    return Request ? TAV_Success : FailUnbuilt();
}

void FEcomQueryOwnershipTask::OnRequestComplete(TWebResult<TArray<FOwnershipItemModel>>& Outcome)
{
    if (HandleError(Outcome))
        return;
    const int64 Now = NowTicks();
    TArray<FItemOwnershipRecord> Records;
    Records.Reserve(Outcome.GetValue().Num());
    for (const FOwnershipItemModel& Item : Outcome.GetValue())
        Records.Add(FItemOwnershipRecord{Item.ItemId, Item.Namespace, Item.bOwned, Now});
    EndWithValue(std::move(Records));
}

// ---- Tokens --------------------------------------------------------------------------------------------------------

FEcomTokenTask::FEcomTokenTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser, EKind InKind,
                               TArray<FWideString> InNames, FWideString InSandboxId, FCompletion&& InCompletion)
    : TEcomWebTask(std::move(InOwner), InUser, std::move(InCompletion)), Kind(InKind), Names(std::move(InNames)),
      SandboxId(std::move(InSandboxId))
{
}

TAV_EResult FEcomTokenTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
        return FailUnbuilt();
    if (Kind == EKind::Ownership)
    {
        if (Names.IsEmpty())
            return FailUnbuilt();
        FCheckOwnershipTokenParams Params;
        Params.IdentityId = TaskKey;
        Params.NsCatalogItemId = std::move(Names);
        Request =
            EcommerceWebApi::CheckOwnershipToken(*Pinned, Params, ToTask<FEcomTokenTask, FWideString>(GetWeakSelf()));
    }
    else if (Kind == EKind::Purchase)
    {
        if (Names.IsEmpty())
            return FailUnbuilt();
        FGetPurchaseTokenParams Params;
        Params.Namespace = SandboxId;
        Params.Offers = Names;
        const FWideString Locale = Pinned->GetActiveLocaleCodeText(TaskKey);
        if (!Locale.IsEmpty())
            Params.Locale = Locale;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request =
            PaymentWebApi::GetPurchaseToken(*Pinned, Params,
                                            TWebOperationCompletion<FPurchaseTokenModel>(
                                                [Weak](TWebResult<FPurchaseTokenModel>& Outcome)
                                                {
                                                    if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                                                        TaskOf<FEcomTokenTask>(Task)->OnPurchaseTokenComplete(Outcome);
                                                }));
    }
    else
    {
        FCheckEntitlementTokenParams Params;
        Params.IdentityId = TaskKey;
        Params.SandboxId = SandboxId;
        if (!Names.IsEmpty())
            Params.EntitlementName = std::move(Names);
        Request =
            EcommerceWebApi::CheckEntitlementToken(*Pinned, Params, ToTask<FEcomTokenTask, FWideString>(GetWeakSelf()));
    }
    return Request ? TAV_Success : FailUnbuilt();
}

void FEcomTokenTask::OnRequestComplete(TWebResult<FWideString>& Outcome)
{
    if (HandleError(Outcome))
        return;
    FEcomTokenValue Value;
    if (!StripCommerceTokenMarker(Outcome.GetValue(), Value.Token))
    {
        StoreOutcome(FResult::FromResultCode(TAV_UnrecognizedResponse));
        return;
    }
    Value.ReceivedAt = NowTicks();
    EndWithValue(std::move(Value));
}

void FEcomTokenTask::OnPurchaseTokenComplete(TWebResult<FPurchaseTokenModel>& Outcome)
{
    if (HandleError(Outcome))
        return;
    FEcomTokenValue Value;
    Value.Token = std::move(Outcome.GetValue().PurchaseToken);
    Value.ReceivedAt = NowTicks();
    EndWithValue(std::move(Value));
}

// ---- Offers --------------------------------------------------------------------------------------------------------

FEcomQueryOffersTask::FEcomQueryOffersTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser,
                                           FWideString InNamespace, int32 InStart, int32 InCount,
                                           FCompletion&& InCompletion)
    : TEcomWebTask(std::move(InOwner), InUser, std::move(InCompletion)), Namespace(std::move(InNamespace)),
      Start(InStart), Count(InCount)
{
}

TAV_EResult FEcomQueryOffersTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
        return FailUnbuilt();
    FGetOffersForVellAccountParams Params;
    Params.IdentityId = TaskKey;
    Params.Namespace = Namespace;
    Params.Start = Start;
    Params.Count = Count;
    Params.Locale = Pinned->GetActiveLocaleCodeText(TaskKey);
    Request = EcommerceWebApi::GetOffersForVellAccount(
        *Pinned, Params, ToTask<FEcomQueryOffersTask, FCatalogOfferPageModel>(GetWeakSelf()));
    return Request ? TAV_Success : FailUnbuilt();
}

void FEcomQueryOffersTask::OnRequestComplete(TWebResult<FCatalogOfferPageModel>& Outcome)
{
    if (HandleError(Outcome))
        return;
    const int64 Now = NowTicks();
    FCatalogOfferPageModel& Model = Outcome.GetValue();
    FOfferPage Page;
    Page.Paging = Model.Paging;
    Page.Offers.Reserve(Model.Elements.Num());
    for (int32 Index = 0; Index < Model.Elements.Num(); ++Index)
    {
        FCatalogOfferModel& Offer = Model.Elements[Index];
        FCachedOffer Cached;
        Cached.ServerIndex = Start + Index;
        Cached.ExpiryDateTimestamp = Offer.ExpiryDate.IsSet() ? Offer.ExpiryDate.GetValue().ToUnixSeconds() : -1;
        Cached.FetchedAt = Now;
        Cached.ItemIds.Reserve(Offer.Items.Num());
        for (FCatalogItemModel& Item : Offer.Items)
        {
            Cached.ItemIds.Add(Item.Id);
            FCachedItem Entry;
            Entry.EntitlementEndDateTimestamp =
                Item.EntitlementEndDate.IsSet() ? Item.EntitlementEndDate.GetValue().ToUnixSeconds() : -1;
            Entry.FetchedAt = Now;
            Entry.Model = std::move(Item);
            Page.Items.Add(std::move(Entry));
        }
        Offer.Items.Empty();
        Cached.Model = std::move(Offer);
        Page.Offers.Add(std::move(Cached));
    }
    EndWithValue(std::move(Page));
}

// ---- Entitlements --------------------------------------------------------------------------------------------------

FEcomQueryEntitlementsTask::FEcomQueryEntitlementsTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser,
                                                       TArray<FWideString> InNames, FWideString InSandboxId,
                                                       bool bInIncludeRedeemed, FEntitlementPaging InWindow,
                                                       FCompletion&& InCompletion)
    : TEcomWebTask(std::move(InOwner), InUser, std::move(InCompletion)), Names(std::move(InNames)),
      SandboxId(std::move(InSandboxId)), bIncludeRedeemed(bInIncludeRedeemed), Window(InWindow)
{
}

TAV_EResult FEcomQueryEntitlementsTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
        return FailUnbuilt();
    if (!Window.IsPaged())
        Window = DefaultEntitlementPage;
    FGetV2EntitlementsParams Params;
    Params.IdentityId = TaskKey;
    Params.SandboxId = SandboxId;
    if (!Names.IsEmpty())
        Params.EntitlementName = Names;
    Params.Start = Window.Start;
    Params.Count = Window.Count;
    Params.IncludeRedeemed = bIncludeRedeemed;
    // A batch by names asks for its first 100 and is never continued.
    if (!Names.IsEmpty())
        Window = UnpagedEntitlements;
    const FEntitlementPaging Sent = Window;
    const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
    Request = EcommerceWebApi::GetV2Entitlements(
        *Pinned, Params,
        TWebOperationCompletion<TArray<FEntitlementModel>>(
            [Weak, Sent](TWebResult<TArray<FEntitlementModel>>& Outcome)
            {
                if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                    TaskOf<FEcomQueryEntitlementsTask>(Task)->OnRequestComplete(Outcome, Sent);
            }));
    return Request ? TAV_Success : FailUnbuilt();
}

void FEcomQueryEntitlementsTask::OnRequestComplete(TWebResult<TArray<FEntitlementModel>>& Outcome,
                                                   FEntitlementPaging SentWindow)
{
    if (HandleError(Outcome))
        return;
    const int64 Now = NowTicks();
    FEntitlementPage Page;
    TArray<FEntitlementModel>& Models = Outcome.GetValue();
    Page.Entries.Reserve(Models.Num());
    for (int32 Index = 0; Index < Models.Num(); ++Index)
    {
        FCachedEntitlement Entry;
        Entry.ServerIndex = SentWindow.IsPaged() ? SentWindow.Start + Index : -1;
        Entry.EndTimestamp = Models[Index].EndDate.IsSet() ? Models[Index].EndDate.GetValue().ToUnixSeconds() : -1;
        Entry.Model = std::move(Models[Index]);
        Entry.FetchedAt = Now;
        Page.Entries.Add(std::move(Entry));
    }
    if (SentWindow.IsPaged())
    {
        Page.Start = SentWindow.Start;
        Page.Received = Page.Entries.Num();
        Page.ExpectedTotal = Page.Start + Page.Received + (Page.Received == SentWindow.Count ? SentWindow.Count : 0);
    }
    EndWithValue(std::move(Page));
}

// ---- Redeem --------------------------------------------------------------------------------------------------------

FEcomRedeemEntitlementsTask::FEcomRedeemEntitlementsTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                         FVellAccountId InUser, TArray<FWideString> InIds,
                                                         FWideString InSandboxId, FCompletion&& InCompletion)
    : TEcomWebTask(std::move(InOwner), InUser, std::move(InCompletion)), Ids(std::move(InIds)),
      SandboxId(std::move(InSandboxId))
{
}

TAV_EResult FEcomRedeemEntitlementsTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned || Ids.IsEmpty())
        return FailUnbuilt();
    FRedeemEntitlementsParams Params;
    Params.IdentityId = TaskKey;
    Params.bReturnRedeemResult = true;
    Params.Body.EntitlementIds = Ids;
    Params.Body.SandboxId = SandboxId;
    Request = EcommerceWebApi::RedeemEntitlements(
        *Pinned, Params, ToTask<FEcomRedeemEntitlementsTask, FRedeemEntitlementsResultModel>(GetWeakSelf()));
    return Request ? TAV_Success : FailUnbuilt();
}

void FEcomRedeemEntitlementsTask::OnRequestComplete(TWebResult<FRedeemEntitlementsResultModel>& Outcome)
{
    if (HandleError(Outcome))
        return;
    EndWithValue(std::move(Outcome.GetValue()));
}
} // namespace Vell::Tarnwick
