/// \file The operations behind the Ecom handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "tav_ecom.h"

namespace TavExports
{
// The Ecom handle is a live handle of the commerce component.
class FEcomInterface
{
public:
    explicit FEcomInterface(Vell::Tarnwick::FEcomClient& InClient) : Client(InClient) {}

    void QueryOwnership(const TAV_Ecom_QueryOwnershipOptions* Options, void* ClientData,
                        TAV_Ecom_OnQueryOwnershipCallback Callback)
    {
        Client.QueryOwnership(Options, ClientData, Callback);
    }
    void QueryOwnershipBySandboxIds(const TAV_Ecom_QueryOwnershipBySandboxIdsOptions* Options, void* ClientData,
                                    TAV_Ecom_OnQueryOwnershipBySandboxIdsCallback Callback)
    {
        Client.QueryOwnershipBySandboxIds(Options, ClientData, Callback);
    }
    void QueryOwnershipToken(const TAV_Ecom_QueryOwnershipTokenOptions* Options, void* ClientData,
                             TAV_Ecom_OnQueryOwnershipTokenCallback Callback)
    {
        Client.QueryOwnershipToken(Options, ClientData, Callback);
    }
    void QueryEntitlements(const TAV_Ecom_QueryEntitlementsOptions* Options, void* ClientData,
                           TAV_Ecom_OnQueryEntitlementsCallback Callback)
    {
        Client.QueryEntitlements(Options, ClientData, Callback);
    }
    void QueryEntitlementToken(const TAV_Ecom_QueryEntitlementTokenOptions* Options, void* ClientData,
                               TAV_Ecom_OnQueryEntitlementTokenCallback Callback)
    {
        Client.QueryEntitlementToken(Options, ClientData, Callback);
    }
    void RedeemEntitlements(const TAV_Ecom_RedeemEntitlementsOptions* Options, void* ClientData,
                            TAV_Ecom_OnRedeemEntitlementsCallback Callback)
    {
        Client.RedeemEntitlements(Options, ClientData, Callback);
    }
    void QueryOffers(const TAV_Ecom_QueryOffersOptions* Options, void* ClientData,
                     TAV_Ecom_OnQueryOffersCallback Callback)
    {
        Client.QueryOffers(Options, ClientData, Callback);
    }
    void Checkout(const TAV_Ecom_CheckoutOptions* Options, void* ClientData, TAV_Ecom_OnCheckoutCallback Callback)
    {
        Client.Checkout(Options, ClientData, Callback);
    }
    uint32_t GetLastRedeemedEntitlementsCount(const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions* Options)
    {
        return Client.GetLastRedeemedEntitlementsCount(Options);
    }
    TAV_EResult CopyLastRedeemedEntitlementByIndex(const TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions* Options,
                                                   char* OutId, int32_t* InOutLength)
    {
        return Client.CopyLastRedeemedEntitlementByIndex(Options, OutId, InOutLength);
    }
    uint32_t GetEntitlementsCount(const TAV_Ecom_GetEntitlementsCountOptions* Options)
    {
        return Client.GetEntitlementsCount(Options);
    }
    uint32_t GetEntitlementsByNameCount(const TAV_Ecom_GetEntitlementsByNameCountOptions* Options)
    {
        return Client.GetEntitlementsByNameCount(Options);
    }
    TAV_EResult CopyEntitlementByIndex(const TAV_Ecom_CopyEntitlementByIndexOptions* Options,
                                       TAV_Ecom_Entitlement** Out)
    {
        return Client.CopyEntitlementByIndex(Options, Out);
    }
    TAV_EResult CopyEntitlementByNameAndIndex(const TAV_Ecom_CopyEntitlementByNameAndIndexOptions* Options,
                                              TAV_Ecom_Entitlement** Out)
    {
        return Client.CopyEntitlementByNameAndIndex(Options, Out);
    }
    TAV_EResult CopyEntitlementById(const TAV_Ecom_CopyEntitlementByIdOptions* Options, TAV_Ecom_Entitlement** Out)
    {
        return Client.CopyEntitlementById(Options, Out);
    }

    uint32_t GetOfferCount(const TAV_Ecom_GetOfferCountOptions* Options) { return Client.GetOfferCount(Options); }
    TAV_EResult CopyOfferByIndex(const TAV_Ecom_CopyOfferByIndexOptions* Options, TAV_Ecom_CatalogOffer** Out)
    {
        return Client.CopyOfferByIndex(Options, Out);
    }
    TAV_EResult CopyOfferById(const TAV_Ecom_CopyOfferByIdOptions* Options, TAV_Ecom_CatalogOffer** Out)
    {
        return Client.CopyOfferById(Options, Out);
    }
    uint32_t GetOfferItemCount(const TAV_Ecom_GetOfferItemCountOptions* Options)
    {
        return Client.GetOfferItemCount(Options);
    }
    TAV_EResult CopyOfferItemByIndex(const TAV_Ecom_CopyOfferItemByIndexOptions* Options, TAV_Ecom_CatalogItem** Out)
    {
        return Client.CopyOfferItemByIndex(Options, Out);
    }
    TAV_EResult CopyItemById(const TAV_Ecom_CopyItemByIdOptions* Options, TAV_Ecom_CatalogItem** Out)
    {
        return Client.CopyItemById(Options, Out);
    }
    uint32_t GetOfferImageInfoCount(const TAV_Ecom_GetOfferImageInfoCountOptions* Options)
    {
        return Client.GetOfferImageInfoCount(Options);
    }
    TAV_EResult CopyOfferImageInfoByIndex(const TAV_Ecom_CopyOfferImageInfoByIndexOptions* Options,
                                          TAV_Ecom_KeyImageInfo** Out)
    {
        return Client.CopyOfferImageInfoByIndex(Options, Out);
    }
    uint32_t GetItemImageInfoCount(const TAV_Ecom_GetItemImageInfoCountOptions* Options)
    {
        return Client.GetItemImageInfoCount(Options);
    }
    TAV_EResult CopyItemImageInfoByIndex(const TAV_Ecom_CopyItemImageInfoByIndexOptions* Options,
                                         TAV_Ecom_KeyImageInfo** Out)
    {
        return Client.CopyItemImageInfoByIndex(Options, Out);
    }
    uint32_t GetItemReleaseCount(const TAV_Ecom_GetItemReleaseCountOptions* Options)
    {
        return Client.GetItemReleaseCount(Options);
    }
    TAV_EResult CopyItemReleaseByIndex(const TAV_Ecom_CopyItemReleaseByIndexOptions* Options,
                                       TAV_Ecom_CatalogRelease** Out)
    {
        return Client.CopyItemReleaseByIndex(Options, Out);
    }
    uint32_t GetTransactionCount(const TAV_Ecom_GetTransactionCountOptions* Options)
    {
        return Client.GetTransactionCount(Options);
    }
    TAV_EResult CopyTransactionByIndex(const TAV_Ecom_CopyTransactionByIndexOptions* Options,
                                       TAV_Ecom_HTransaction* Out)
    {
        return Client.CopyTransactionByIndex(Options, Out);
    }
    TAV_EResult CopyTransactionById(const TAV_Ecom_CopyTransactionByIdOptions* Options, TAV_Ecom_HTransaction* Out)
    {
        return Client.CopyTransactionById(Options, Out);
    }

private:
    Vell::Tarnwick::FEcomClient& Client;
};

using EcomObject = Vell::Tarnwick::FEcomClient;
inline FEcomInterface EcomInterface(EcomObject& Object)
{
    return FEcomInterface(Object);
}

// The transaction handle is an object handle of one transaction.
class FEcomTransactionInterface
{
public:
    explicit FEcomTransactionInterface(const Vell::Tarnwick::FEcomTransaction& InTransaction)
        : Transaction(InTransaction)
    {
    }
    TAV_EResult GetTransactionId(char* OutBuffer, int32_t* InOutLength)
    {
        return Transaction.CopyTransactionId(OutBuffer, InOutLength);
    }
    uint32_t GetEntitlementsCount(const TAV_Ecom_Transaction_GetEntitlementsCountOptions* Options)
    {
        return Transaction.GetEntitlementsCount(Options);
    }
    TAV_EResult CopyEntitlementByIndex(const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
                                       TAV_Ecom_Entitlement** Out)
    {
        return Transaction.CopyEntitlementByIndex(Options, Out);
    }

private:
    const Vell::Tarnwick::FEcomTransaction& Transaction;
};

using EcomTransactionObject = Vell::Tarnwick::FEcomTransaction;
inline FEcomTransactionInterface EcomTransactionInterface(EcomTransactionObject& Object)
{
    return FEcomTransactionInterface(Object);
}
} // namespace TavExports
