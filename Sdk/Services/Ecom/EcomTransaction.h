/// \file Vell::Tarnwick::FEcomTransaction: one successful checkout's receipt and buyer, read by the game through a
/// transaction handle.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Ecommerce/CheckoutReceipt.h"
#include "tav_ecom.h"

namespace Vell::Tarnwick
{
class FEcomClient;

// What the purchase page's receipt said. Its entitlements are the page's claims, not the backend's.
struct FPurchaseReceipt
{
    TAV_BITWISE_RELOCATABLE;
    FWideString TransactionId;
    FWideString TransactionState;
    TArray<FCheckoutReceiptOffer> Offers;
};

// Game thread only; never changes once stored.
class FEcomTransaction : public TSharedSelf<FEcomTransaction>
{
public:
    virtual ~FEcomTransaction() = default;
    virtual const FWideString& GetTransactionId() const { return Receipt.TransactionId; }
    virtual TAV_EResult CopyTransactionId(char* OutBuffer, int32* InOutLength) const;
    virtual uint32 GetEntitlementsCount(const TAV_Ecom_Transaction_GetEntitlementsCountOptions* Options) const;
    virtual TAV_EResult CopyEntitlementByIndex(const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
                                               TAV_Ecom_Entitlement** Out) const;
    virtual void Attach(TWeakPointer<FEcomClient> InComponent, FVellAccountId InLocalUser);
    // Takes the receipt; an id the component cannot use is replaced by a local one.
    virtual void SetReceipt(FPurchaseReceipt&& InReceipt);
    virtual TSharedPointer<FEcomClient> GetComponent() const { return Component.Pin(); }
    virtual const FVellAccountId& GetLocalUserId() const { return LocalUserId; }

    const FPurchaseReceipt& GetReceipt() const { return Receipt; }

private:
    TWeakPointer<FEcomClient> Component;
    FVellAccountId LocalUserId;
    FPurchaseReceipt Receipt;
};
} // namespace Vell::Tarnwick
