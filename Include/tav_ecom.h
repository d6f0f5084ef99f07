/* tav_ecom.h: the commerce records the Ecom interface copies out to the game, and their release functions. */
#ifndef TAV_ECOM_H
#define TAV_ECOM_H

#include "tav_common.h"
#include "tav_result.h"

#define TAV_ECOM_ENTITLEMENT_API_LATEST 2
#define TAV_ECOM_CATALOGOFFER_API_LATEST 5
#define TAV_ECOM_CATALOGITEM_API_LATEST 1
#define TAV_ECOM_KEYIMAGEINFO_API_LATEST 1
#define TAV_ECOM_CATALOGRELEASE_API_LATEST 1

/* TAV_Ecom_CatalogItem.ItemType. */
typedef int32_t TAV_EEcomItemType;
enum TAV_EEcomItemType_Values
{
    TAV_EIT_Durable = 0,
    TAV_EIT_Consumable = 1,
    TAV_EIT_Other = 2
};

/* An entitlement the user holds; released with TAV_Ecom_Entitlement_Release. */
typedef struct TAV_Ecom_Entitlement
{
    /* TAV_ECOM_ENTITLEMENT_API_LATEST */
    int32_t ApiVersion;
    const char* EntitlementName;
    /* Version 2. */
    const char* EntitlementId;
    const char* CatalogItemId;
    /* The entitlement's place in the backend's list; -1 when unknown. */
    int32_t ServerIndex;
    int32_t bRedeemed;
    /* Unix seconds; -1 when the entitlement does not end. */
    int64_t EndTimestamp;
} TAV_Ecom_Entitlement;

/* A catalog offer; released with TAV_Ecom_CatalogOffer_Release. The block always has the version 5 size. */
typedef struct TAV_Ecom_CatalogOffer
{
    /* TAV_ECOM_CATALOGOFFER_API_LATEST, or 2 for callers of the first options version. */
    int32_t ApiVersion;
    int32_t ServerIndex;
    const char* CatalogNamespace;
    const char* Id;
    const char* Title;
    const char* Description;
    /* Null when the offer has none. */
    const char* LongDescription;
    /* Always null. */
    const char* ReservedText;
    /* Null when the offer has no price. */
    const char* CurrencyCode;
    /* TAV_Success, TAV_LimitExceeded (version 2: a price beyond 32 bits) or TAV_Ecom_CatalogOfferPriceInvalid. */
    TAV_EResult PriceResult;
    /* Version 2 only. */
    int32_t OriginalPrice32;
    int32_t DiscountPrice32;
    /* 0 to 100. */
    uint8_t DiscountPercentage;
    /* Unix seconds; -1 when the offer does not expire. */
    int64_t ExpiryDateTimestamp;
    /* Always 0. */
    int32_t PurchasedCount;
    /* -1 when there is no limit. */
    int32_t PurchaseLimit;
    int32_t bAvailableForPurchase;
    /* Version 3. */
    int64_t OriginalPrice;
    int64_t DiscountPrice;
    /* Version 4: the decimal places of the prices. */
    uint32_t Decimals;
    /* Version 5: Unix seconds, -1 when not given. */
    int64_t ReleaseDateTimestamp;
    int64_t EffectiveDateTimestamp;
} TAV_Ecom_CatalogOffer;

/* A catalog item; released with TAV_Ecom_CatalogItem_Release. */
typedef struct TAV_Ecom_CatalogItem
{
    /* TAV_ECOM_CATALOGITEM_API_LATEST */
    int32_t ApiVersion;
    const char* CatalogNamespace;
    const char* Id;
    const char* EntitlementName;
    const char* Title;
    const char* Description;
    /* Each null when the item has none. */
    const char* LongDescription;
    const char* TechnicalDetails;
    const char* Developer;
    TAV_EEcomItemType ItemType;
    /* Unix seconds; -1 when not given. */
    int64_t EntitlementEndDateTimestamp;
} TAV_Ecom_CatalogItem;

/* One key image of an offer or item; released with TAV_Ecom_KeyImageInfo_Release. */
typedef struct TAV_Ecom_KeyImageInfo
{
    /* TAV_ECOM_KEYIMAGEINFO_API_LATEST */
    int32_t ApiVersion;
    /* Null when the image has no type. */
    const char* Type;
    const char* Url;
    /* 0 when unknown. */
    uint32_t Width;
    uint32_t Height;
} TAV_Ecom_KeyImageInfo;

/* One release of a catalog item; released with TAV_Ecom_CatalogRelease_Release. The arrays are never null. */
typedef struct TAV_Ecom_CatalogRelease
{
    /* TAV_ECOM_CATALOGRELEASE_API_LATEST */
    int32_t ApiVersion;
    uint32_t CompatibleAppIdCount;
    const char** CompatibleAppIds;
    uint32_t PlatformCount;
    const char** Platforms;
    /* Null when the release has none. */
    const char* ReleaseNote;
} TAV_Ecom_CatalogRelease;

/* Each frees the record and every text it owns; a null record does nothing. */
TAV_API void TAV_Ecom_Entitlement_Release(TAV_Ecom_Entitlement* Entitlement);
TAV_API void TAV_Ecom_CatalogOffer_Release(TAV_Ecom_CatalogOffer* CatalogOffer);
TAV_API void TAV_Ecom_CatalogItem_Release(TAV_Ecom_CatalogItem* CatalogItem);
TAV_API void TAV_Ecom_KeyImageInfo_Release(TAV_Ecom_KeyImageInfo* KeyImageInfo);
TAV_API void TAV_Ecom_CatalogRelease_Release(TAV_Ecom_CatalogRelease* CatalogRelease);

#endif /* TAV_ECOM_H */
