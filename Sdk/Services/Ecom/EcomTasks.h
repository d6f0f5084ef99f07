/// \file The commerce component's backend tasks: ownership, the ownership and entitlement tokens, one page or batch
/// of entitlements and the redeem request, with the completion delivery and response handling they share.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Ecom/EcomUserData.h"
#include "Sdk/WebApi/Ecommerce/EcommerceWebApi.h"
#include "Sdk/WebApi/Payment/PaymentWebApi.h"

namespace Vell::Tarnwick
{
// A token and the moment its answer was handled.
struct FEcomTokenValue
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Token;
    int64 ReceivedAt = 0;
};

// The window of one entitlements request: unpaged {0, -1, -1} or a page {1, start, count}.
struct FEntitlementPaging
{
    int32 Mode = 0;
    int32 Start = -1;
    int32 Count = -1;
    bool IsPaged() const { return Mode == 1; }
};
inline constexpr FEntitlementPaging UnpagedEntitlements{0, -1, -1};
inline constexpr FEntitlementPaging DefaultEntitlementPage{1, 0, 100};

// One answer of the entitlements request, its entries in response order.
struct FEntitlementPage
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FCachedEntitlement> Entries;
    int32 Start = -1;
    int32 Received = -1;
    int32 ExpectedTotal = -1;
};

// One page of offers as the cache keeps it: every offer with its position in the backend's list and its item ids,
// the items of all offers in page order, and the paging the backend reported. One time of receipt stamps all.
struct FOfferPage
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FCachedOffer> Offers;
    TArray<FCachedItem> Items;
    FPagingModel Paging;
};

// The frame of every commerce task: filed under its account, the result starts as TAV_UnexpectedError, and a
// response first reaches the request-failure listeners, passes a retry notice on and otherwise ends the task.
template <typename ValueType> class TEcomWebTask : public TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<ValueType>, FVellAccountId>;
    using typename FBase::FCompletion;
    using typename FBase::FResult;
    TEcomWebTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser, FCompletion&& InCompletion)
        : FBase(InUser, std::move(InOwner), std::move(InCompletion))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }

protected:
    // True when the outcome was handled here (an error stored, or a retry notice passed on); the caller then
    // stores its value with EndWithValue.
    template <typename ModelType> bool HandleError(const TWebResult<ModelType>& Outcome)
    {
        const TAV_EResult Code = Outcome.GetResultCode();
        if (Code == TAV_Success)
            return false;
        const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin();
        if (!Pinned)
            return true;
        Pinned->BroadcastRequestFailure(this->TaskKey, Code);
        if (!PassOnWillRetry<FResult>(Code, this->Owner, this->Completion))
            this->StoreOutcome(FResult::FromResultCode(Code));
        return true;
    }
    void EndWithValue(ValueType&& Value) { this->StoreOutcome(FResult(std::move(Value))); }
    // No request could be made: the task fails with its initial result.
    TAV_EResult FailUnbuilt()
    {
        this->State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
};

// One batch of namespaced item ids, or sandbox ids.
class FEcomQueryOwnershipTask final : public TEcomWebTask<TArray<FItemOwnershipRecord>>
{
public:
    FEcomQueryOwnershipTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser, TArray<FWideString> InKeys,
                            TArray<FWideString> InSandboxIds, FCompletion&& InCompletion);
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryOwnershipTask"; }
    void OnRequestComplete(TWebResult<TArray<FOwnershipItemModel>>& Outcome);

private:
    TArray<FWideString> Keys;
    TArray<FWideString> SandboxIds;
};

// The three token requests. The ownership and entitlement tokens must begin with the marker, and every marker is
// taken out; the purchase token is kept as it came.
class FEcomTokenTask final : public TEcomWebTask<FEcomTokenValue>
{
public:
    enum class EKind : uint8
    {
        Ownership,
        Entitlement,
        Purchase,
    };
    // For a purchase token Names are the offer ids and InSandboxId their namespace; the account's active locale is
    // read when the request is made.
    FEcomTokenTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser, EKind InKind,
                   TArray<FWideString> InNames, FWideString InSandboxId, FCompletion&& InCompletion);
    TAV_EResult Execute() override;
    FWideString GetName() const override
    {
        return Kind == EKind::Ownership     ? u"QueryOwnershipTokenTask"
               : Kind == EKind::Entitlement ? u"QueryEntitlementTokenTask"
                                            : u"GetPurchaseTokenTask";
    }
    void OnRequestComplete(TWebResult<FWideString>& Outcome);
    void OnPurchaseTokenComplete(TWebResult<FPurchaseTokenModel>& Outcome);

private:
    EKind Kind;
    // Ownership keys, entitlement names or offer ids.
    TArray<FWideString> Names;
    FWideString SandboxId;
};

// One page of a namespace's offers, in the account's active locale.
class FEcomQueryOffersTask final : public TEcomWebTask<FOfferPage>
{
public:
    FEcomQueryOffersTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser, FWideString InNamespace,
                         int32 InStart, int32 InCount, FCompletion&& InCompletion);
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryOffersTask"; }
    void OnRequestComplete(TWebResult<FCatalogOfferPageModel>& Outcome);

private:
    FWideString Namespace;
    int32 Start = 0;
    int32 Count = 100;
};

// The token text without its markers; false when it does not begin with one (ASCII case ignored).
bool StripCommerceTokenMarker(const FWideString& Token, FWideString& Out);

class FEcomQueryEntitlementsTask final : public TEcomWebTask<FEntitlementPage>
{
public:
    FEcomQueryEntitlementsTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser,
                               TArray<FWideString> InNames, FWideString InSandboxId, bool bInIncludeRedeemed,
                               FEntitlementPaging InWindow, FCompletion&& InCompletion);
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryEntitlementsTask"; }
    void OnRequestComplete(TWebResult<TArray<FEntitlementModel>>& Outcome, FEntitlementPaging SentWindow);

private:
    TArray<FWideString> Names;
    FWideString SandboxId;
    bool bIncludeRedeemed = false;
    FEntitlementPaging Window;
};

class FEcomRedeemEntitlementsTask final : public TEcomWebTask<FRedeemEntitlementsResultModel>
{
public:
    FEcomRedeemEntitlementsTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InUser,
                                TArray<FWideString> InIds, FWideString InSandboxId, FCompletion&& InCompletion);
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"RedeemEntitlementsTask"; }
    void OnRequestComplete(TWebResult<FRedeemEntitlementsResultModel>& Outcome);

private:
    TArray<FWideString> Ids;
    FWideString SandboxId;
};
} // namespace Vell::Tarnwick
