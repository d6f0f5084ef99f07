/* tav_ecom.h: the commerce records the Ecom interface copies out to the game, and their release functions. */
#ifndef TAV_ECOM_H
#define TAV_ECOM_H

#include "tav_account_ids.h"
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
    /* "entitlementName". */
    const char* EntitlementName;
    /* Version 2. */
    const char* EntitlementId;
    /* "catalogItemId". */
    const char* CatalogItemId;
    /* The entitlement's place in the backend's list; -1 when unknown. */
    int32_t ServerIndex;
    /* 1 only when the backend sent "redeemed" and it was true; else 0. */
    int32_t bRedeemed;
    /* Unix seconds; -1 when the entitlement does not end. */
    int64_t EndTimestamp;
} TAV_Ecom_Entitlement;

/* A catalog offer; released with TAV_Ecom_CatalogOffer_Release. The block always has the version 5 size. */
typedef struct TAV_Ecom_CatalogOffer
{
    /* TAV_ECOM_CATALOGOFFER_API_LATEST, or 2 for callers of the first options version. */
    int32_t ApiVersion;
    /* As for entitlements, for the offers page. */
    int32_t ServerIndex;
    /* "namespace". */
    const char* CatalogNamespace;
    /* "id". */
    const char* Id;
    /* "title". */
    const char* Title;
    /* "description". */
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
    /* Version 2 only: "discountPrice" when present and in 0 to 2147483647, else 0. */
    int32_t DiscountPrice32;
    /* 0 to 100. */
    uint8_t DiscountPercentage;
    /* Unix seconds; -1 when the offer does not expire. */
    int64_t ExpiryDateTimestamp;
    /* Always 0. */
    int32_t PurchasedCount;
    /* -1 when there is no limit. */
    int32_t PurchaseLimit;
    /* "availableForPurchase"; 1 when absent. */
    int32_t bAvailableForPurchase;
    /* Version 3. */
    int64_t OriginalPrice;
    /* Versions 3 and later: "discountPrice", negative values as 0; 0 when absent. */
    int64_t DiscountPrice;
    /* Version 4: the decimal places of the prices. */
    uint32_t Decimals;
    /* Version 5: Unix seconds, -1 when not given. */
    int64_t ReleaseDateTimestamp;
    /* "effectiveDate", or -1. */
    int64_t EffectiveDateTimestamp;
} TAV_Ecom_CatalogOffer;

/* A catalog item; released with TAV_Ecom_CatalogItem_Release. */
typedef struct TAV_Ecom_CatalogItem
{
    /* TAV_ECOM_CATALOGITEM_API_LATEST */
    int32_t ApiVersion;
    /* "namespace". */
    const char* CatalogNamespace;
    /* "id". */
    const char* Id;
    /* "entitlementName". */
    const char* EntitlementName;
    /* "title". */
    const char* Title;
    /* "description". */
    const char* Description;
    /* Each null when the item has none. */
    const char* LongDescription;
    /* "technicalDetails". */
    const char* TechnicalDetails;
    /* "developer". */
    const char* Developer;
    /* 0 when "itemType" is "DURABLE", 1 when it is "CONSUMABLE", 2 for every other value ("SUBSCRIPTION", "WALLETCASH",
     * "DUMMY") and when absent. */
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
    /* "url". */
    const char* Url;
    /* 0 when unknown. */
    uint32_t Width;
    /* The height. */
    uint32_t Height;
} TAV_Ecom_KeyImageInfo;

/* One release of a catalog item; released with TAV_Ecom_CatalogRelease_Release. The arrays are never null. */
typedef struct TAV_Ecom_CatalogRelease
{
    /* TAV_ECOM_CATALOGRELEASE_API_LATEST */
    int32_t ApiVersion;
    /* Number of strings in "compatibleApps". */
    uint32_t CompatibleAppIdCount;
    /* "compatibleApps", in order; the array is its own allocator block of 8-byte pointers. */
    const char** CompatibleAppIds;
    /* Number of strings in "platform". */
    uint32_t PlatformCount;
    /* "platform", in order; its own block. */
    const char** Platforms;
    /* Null when the release has none. */
    const char* ReleaseNote;
} TAV_Ecom_CatalogRelease;

/* Each frees the record and every text it owns; a null record does nothing. */
TAV_API void TAV_Ecom_Entitlement_Release(TAV_Ecom_Entitlement* Entitlement);
/* Frees a TAV_Ecom_CatalogOffer that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Ecom_CatalogOffer_Release(TAV_Ecom_CatalogOffer* CatalogOffer);
/* Frees a TAV_Ecom_CatalogItem that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Ecom_CatalogItem_Release(TAV_Ecom_CatalogItem* CatalogItem);
/* Frees a TAV_Ecom_KeyImageInfo that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Ecom_KeyImageInfo_Release(TAV_Ecom_KeyImageInfo* KeyImageInfo);
/* Frees a TAV_Ecom_CatalogRelease that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Ecom_CatalogRelease_Release(TAV_Ecom_CatalogRelease* CatalogRelease);

/* ---- Ownership -------------------------------------------------------------------------------------------------- */

#define TAV_ECOM_QUERYOWNERSHIP_API_LATEST 2
#define TAV_ECOM_QUERYOWNERSHIPBYSANDBOXIDSOPTIONS_API_LATEST 1
#define TAV_ECOM_QUERYOWNERSHIPTOKEN_API_LATEST 2
#define TAV_ECOM_ITEMOWNERSHIP_API_LATEST 1
#define TAV_ECOM_QUERYOWNERSHIP_MAX_CATALOG_IDS 400            /* The most catalog item ids of one ownership query. */
#define TAV_ECOM_QUERYOWNERSHIPBYSANDBOXIDS_MAX_SANDBOX_IDS 10 /* The most sandbox ids of one ownership query. */
#define TAV_ECOM_QUERYOWNERSHIPTOKEN_MAX_CATALOGITEM_IDS 32    /* The most catalog item ids of one ownership token. */

/* TAV_Ecom_ItemOwnership.OwnershipStatus. */
typedef int32_t TAV_EOwnershipStatus;
enum TAV_EOwnershipStatus_Values
{
    TAV_OS_NotOwned = 0,
    TAV_OS_Owned = 1
};

/* Input of TAV_Ecom_QueryOwnership; read during the call only. */
typedef struct TAV_Ecom_QueryOwnershipOptions
{
    /* TAV_ECOM_QUERYOWNERSHIP_API_LATEST */
    int32_t ApiVersion;
    /* TAV_VellAccountId handle. */
    TAV_VellAccountId LocalUserId;
    /* Array of UTF-8 texts. */
    const char** CatalogItemIds;
    /* The number of entries in CatalogItemIds. */
    uint32_t CatalogItemIdCount;
    /* Version 2; null for the platform's sandbox id. */
    const char* CatalogNamespace;
} TAV_Ecom_QueryOwnershipOptions;

/* Whether the account owns one catalog item, as TAV_Ecom_QueryOwnership reports it. */
typedef struct TAV_Ecom_ItemOwnership
{
    /* TAV_ECOM_ITEMOWNERSHIP_API_LATEST */
    int32_t ApiVersion;
    /* UTF-8 text: the backend's item id. */
    const char* Id;
    /* Int32: 0 not owned, 1 owned. */
    TAV_EOwnershipStatus OwnershipStatus;
} TAV_Ecom_ItemOwnership;

/* What the callback of TAV_Ecom_QueryOwnership receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryOwnershipCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* Null when the count is 0. */
    const TAV_Ecom_ItemOwnership* ItemOwnership;
    /* The number of entries in ItemOwnership. */
    uint32_t ItemOwnershipCount;
} TAV_Ecom_QueryOwnershipCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryOwnership completes; the record is valid
 * only during the call. */
typedef void (*TAV_Ecom_OnQueryOwnershipCallback)(const TAV_Ecom_QueryOwnershipCallbackInfo* Data);

/* Input of TAV_Ecom_QueryOwnershipBySandboxIds; read during the call only. */
typedef struct TAV_Ecom_QueryOwnershipBySandboxIdsOptions
{
    /* TAV_ECOM_QUERYOWNERSHIPBYSANDBOXIDSOPTIONS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* Array of UTF-8 texts. */
    const char** SandboxIds;
    /* The number of entries in SandboxIds. */
    uint32_t SandboxIdsCount;
} TAV_Ecom_QueryOwnershipBySandboxIdsOptions;

/* The catalog items the account owns in one sandbox, as TAV_Ecom_QueryOwnershipBySandboxIds reports them. */
typedef struct TAV_Ecom_SandboxIdItemOwnership
{
    /* The sandbox id (UTF-8 text). */
    const char* SandboxId;
    /* Null when none. */
    const char** OwnedCatalogItemIds;
    /* The number of entries in OwnedCatalogItemIds. */
    uint32_t OwnedCatalogItemIdsCount;
} TAV_Ecom_SandboxIdItemOwnership;

/* What the callback of TAV_Ecom_QueryOwnershipBySandboxIds receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* Null when the count is 0. */
    const TAV_Ecom_SandboxIdItemOwnership* SandboxIdItemOwnerships;
    /* The number of entries in SandboxIdItemOwnerships. */
    uint32_t SandboxIdItemOwnershipsCount;
} TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryOwnershipBySandboxIds completes; the record
 * is valid only during the call. */
typedef void (*TAV_Ecom_OnQueryOwnershipBySandboxIdsCallback)(
    const TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo* Data);

/* Input of TAV_Ecom_QueryOwnershipToken; read during the call only. */
typedef struct TAV_Ecom_QueryOwnershipTokenOptions
{
    /* TAV_ECOM_QUERYOWNERSHIPTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The array of CatalogItemIdCount entries; null when there are none. */
    const char** CatalogItemIds;
    /* The number of entries in CatalogItemIds. */
    uint32_t CatalogItemIdCount;
    /* Version 2; null for the platform's sandbox id. */
    const char* CatalogNamespace;
} TAV_Ecom_QueryOwnershipTokenOptions;

/* What the callback of TAV_Ecom_QueryOwnershipToken receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryOwnershipTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* Null on failure. */
    const char* OwnershipToken;
} TAV_Ecom_QueryOwnershipTokenCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryOwnershipToken completes; the record is
 * valid only during the call. */
typedef void (*TAV_Ecom_OnQueryOwnershipTokenCallback)(const TAV_Ecom_QueryOwnershipTokenCallbackInfo* Data);

/* ---- Entitlements ----------------------------------------------------------------------------------------------- */

#define TAV_ECOM_QUERYENTITLEMENTS_API_LATEST 2
#define TAV_ECOM_QUERYENTITLEMENTS_MAX_ENTITLEMENT_IDS 256 /* The most entitlement names of one query. */
#define TAV_ECOM_QUERYENTITLEMENTTOKEN_API_LATEST 1
#define TAV_ECOM_QUERYENTITLEMENTTOKEN_MAX_ENTITLEMENT_IDS 32 /* The most entitlement names of one token. */
#define TAV_ECOM_REDEEMENTITLEMENTS_API_LATEST 2
#define TAV_ECOM_REDEEMENTITLEMENTS_MAX_IDS 32 /* The most entitlement ids of one redemption. */
#define TAV_ECOM_GETLASTREDEEMEDENTITLEMENTSCOUNT_API_LATEST 1
#define TAV_ECOM_COPYLASTREDEEMEDENTITLEMENTBYINDEX_API_LATEST 1
#define TAV_ECOM_ENTITLEMENTID_MAX_LENGTH 32 /* The longest entitlement id, in bytes. */
#define TAV_ECOM_GETENTITLEMENTSCOUNT_API_LATEST 1
#define TAV_ECOM_GETENTITLEMENTSBYNAMECOUNT_API_LATEST 1
#define TAV_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST 1
#define TAV_ECOM_COPYENTITLEMENTBYID_API_LATEST 2
#define TAV_ECOM_COPYENTITLEMENTBYNAMEANDINDEX_API_LATEST 1

/* Input of TAV_Ecom_QueryEntitlements; read during the call only. */
typedef struct TAV_Ecom_QueryEntitlementsOptions
{
    /* TAV_ECOM_QUERYENTITLEMENTS_API_LATEST */
    int32_t ApiVersion;
    /* TAV_VellAccountId handle of the local user. */
    TAV_VellAccountId LocalUserId;
    /* Not read while the count is 0: then every entitlement is asked for. */
    const char** EntitlementNames;
    /* The number of entries in EntitlementNames. */
    uint32_t EntitlementNameCount;
    /* Version 2. */
    TAV_Bool bIncludeRedeemed;
} TAV_Ecom_QueryEntitlementsOptions;

/* What the callback of TAV_Ecom_QueryEntitlements receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryEntitlementsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The options' user. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_QueryEntitlementsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryEntitlements completes; the record is valid
 * only during the call. */
typedef void (*TAV_Ecom_OnQueryEntitlementsCallback)(const TAV_Ecom_QueryEntitlementsCallbackInfo* Data);

/* Input of TAV_Ecom_QueryEntitlementToken; read during the call only. */
typedef struct TAV_Ecom_QueryEntitlementTokenOptions
{
    /* TAV_ECOM_QUERYENTITLEMENTTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* TAV_VellAccountId handle. */
    TAV_VellAccountId LocalUserId;
    /* Pointer to an array of UTF-8 C strings. */
    const char** EntitlementNames;
    /* Uint32, 0 to 32. */
    uint32_t EntitlementNameCount;
} TAV_Ecom_QueryEntitlementTokenOptions;

/* What the callback of TAV_Ecom_QueryEntitlementToken receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryEntitlementTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The options' user, also on failures. */
    TAV_VellAccountId LocalUserId;
    /* Null on failure. */
    const char* EntitlementToken;
} TAV_Ecom_QueryEntitlementTokenCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryEntitlementToken completes; the record is
 * valid only during the call. */
typedef void (*TAV_Ecom_OnQueryEntitlementTokenCallback)(const TAV_Ecom_QueryEntitlementTokenCallbackInfo* Data);

/* Input of TAV_Ecom_RedeemEntitlements; read during the call only. */
typedef struct TAV_Ecom_RedeemEntitlementsOptions
{
    /* TAV_ECOM_REDEEMENTITLEMENTS_API_LATEST */
    int32_t ApiVersion;
    /* TAV_VellAccountId handle. */
    TAV_VellAccountId LocalUserId;
    /* Uint32, 1 to 32. */
    uint32_t EntitlementIdCount;
    /* Pointer to an array of UTF-8 C strings, the entitlement ids. */
    const char** EntitlementIds;
} TAV_Ecom_RedeemEntitlementsOptions;

/* What the callback of TAV_Ecom_RedeemEntitlements receives; valid only during the callback. */
typedef struct TAV_Ecom_RedeemEntitlementsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* Uint32: the number of ids the backend reported as redeemed; 0 on every failure. */
    uint32_t RedeemedEntitlementCount;
} TAV_Ecom_RedeemEntitlementsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_RedeemEntitlements completes; the record is valid
 * only during the call. */
typedef void (*TAV_Ecom_OnRedeemEntitlementsCallback)(const TAV_Ecom_RedeemEntitlementsCallbackInfo* Data);

/* Input of TAV_Ecom_GetLastRedeemedEntitlementsCount; read during the call only. */
typedef struct TAV_Ecom_GetLastRedeemedEntitlementsCountOptions
{
    /* TAV_ECOM_GETLASTREDEEMEDENTITLEMENTSCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_GetLastRedeemedEntitlementsCountOptions;

/* Input of TAV_Ecom_CopyLastRedeemedEntitlementByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions
{
    /* TAV_ECOM_COPYLASTREDEEMEDENTITLEMENTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* Uint32, compared as a signed int32. */
    uint32_t RedeemedEntitlementIndex;
} TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions;

/* Input of TAV_Ecom_GetEntitlementsCount; read during the call only. */
typedef struct TAV_Ecom_GetEntitlementsCountOptions
{
    /* TAV_ECOM_GETENTITLEMENTSCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_GetEntitlementsCountOptions;

/* Input of TAV_Ecom_GetEntitlementsByNameCount; read during the call only. */
typedef struct TAV_Ecom_GetEntitlementsByNameCountOptions
{
    /* TAV_ECOM_GETENTITLEMENTSBYNAMECOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* UTF-8 C string. */
    const char* EntitlementName;
} TAV_Ecom_GetEntitlementsByNameCountOptions;

/* Input of TAV_Ecom_CopyEntitlementByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyEntitlementByIndexOptions
{
    /* TAV_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The entitlement index. */
    int32_t EntitlementIndex;
} TAV_Ecom_CopyEntitlementByIndexOptions;

/* Input of TAV_Ecom_CopyEntitlementByNameAndIndex; read during the call only. */
typedef struct TAV_Ecom_CopyEntitlementByNameAndIndexOptions
{
    /* TAV_ECOM_COPYENTITLEMENTBYNAMEANDINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* UTF-8 C string. */
    const char* EntitlementName;
    /* The index. */
    int32_t Index;
} TAV_Ecom_CopyEntitlementByNameAndIndexOptions;

/* Input of TAV_Ecom_CopyEntitlementById; read during the call only. */
typedef struct TAV_Ecom_CopyEntitlementByIdOptions
{
    /* TAV_ECOM_COPYENTITLEMENTBYID_API_LATEST; version 1 takes an entitlement name here. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* UTF-8 C string; for ApiVersion 1 it holds an entitlement name. */
    const char* EntitlementId;
} TAV_Ecom_CopyEntitlementByIdOptions;

/* Asks the backend whether the account owns the given catalog items; the callback fires on a later tick with one
 * answer per item. */
TAV_API void TAV_Ecom_QueryOwnership(TAV_HEcom Handle, const TAV_Ecom_QueryOwnershipOptions* Options, void* ClientData,
                                     TAV_Ecom_OnQueryOwnershipCallback CompletionDelegate);
/* Asks the backend which catalog items the account owns in each of the given sandboxes; the callback fires on a
 * later tick. */
TAV_API void TAV_Ecom_QueryOwnershipBySandboxIds(TAV_HEcom Handle,
                                                 const TAV_Ecom_QueryOwnershipBySandboxIdsOptions* Options,
                                                 void* ClientData,
                                                 TAV_Ecom_OnQueryOwnershipBySandboxIdsCallback CompletionDelegate);
/* Asks the backend for a signed token of the account's ownership of the given items, for the game's own server to
 * check; the callback fires on a later tick. */
TAV_API void TAV_Ecom_QueryOwnershipToken(TAV_HEcom Handle, const TAV_Ecom_QueryOwnershipTokenOptions* Options,
                                          void* ClientData, TAV_Ecom_OnQueryOwnershipTokenCallback CompletionDelegate);
/* Asks the backend for the account's entitlements (all, or those of the given names) and caches them; the callback
 * fires on a later tick. */
TAV_API void TAV_Ecom_QueryEntitlements(TAV_HEcom Handle, const TAV_Ecom_QueryEntitlementsOptions* Options,
                                        void* ClientData, TAV_Ecom_OnQueryEntitlementsCallback CompletionDelegate);
/* Asks the backend for a signed token of the account's entitlements, for the game's own server to check; the
 * callback fires on a later tick. */
TAV_API void TAV_Ecom_QueryEntitlementToken(TAV_HEcom Handle, const TAV_Ecom_QueryEntitlementTokenOptions* Options,
                                            void* ClientData,
                                            TAV_Ecom_OnQueryEntitlementTokenCallback CompletionDelegate);
/* Marks the given entitlements as used on the backend; the callback fires on a later tick. */
TAV_API void TAV_Ecom_RedeemEntitlements(TAV_HEcom Handle, const TAV_Ecom_RedeemEntitlementsOptions* Options,
                                         void* ClientData, TAV_Ecom_OnRedeemEntitlementsCallback CompletionDelegate);
/* The number of entitlements the account's last TAV_Ecom_RedeemEntitlements redeemed. */
TAV_API uint32_t TAV_Ecom_GetLastRedeemedEntitlementsCount(
    TAV_HEcom Handle, const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions* Options);
/* Copies the id of one of the last redeemed entitlements into the game's buffer (UTF-8 with its terminator);
 * TAV_LimitExceeded when it is too small. */
TAV_API TAV_EResult TAV_Ecom_CopyLastRedeemedEntitlementByIndex(
    TAV_HEcom Handle, const TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions* Options, char* OutRedeemedEntitlementId,
    int32_t* InOutRedeemedEntitlementIdLength);
/* The number of entitlements cached for the account. */
TAV_API uint32_t TAV_Ecom_GetEntitlementsCount(TAV_HEcom Handle, const TAV_Ecom_GetEntitlementsCountOptions* Options);
/* The number of cached entitlements of the account with that name. */
TAV_API uint32_t TAV_Ecom_GetEntitlementsByNameCount(TAV_HEcom Handle,
                                                     const TAV_Ecom_GetEntitlementsByNameCountOptions* Options);
/* Copies one cached entitlement; the game releases it with TAV_Ecom_Entitlement_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyEntitlementByIndex(TAV_HEcom Handle,
                                                    const TAV_Ecom_CopyEntitlementByIndexOptions* Options,
                                                    TAV_Ecom_Entitlement** OutEntitlement);
/* Copies one cached entitlement of that name; the game releases it with TAV_Ecom_Entitlement_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyEntitlementByNameAndIndex(TAV_HEcom Handle,
                                                           const TAV_Ecom_CopyEntitlementByNameAndIndexOptions* Options,
                                                           TAV_Ecom_Entitlement** OutEntitlement);
/* Copies the cached entitlement of that id; the game releases it with TAV_Ecom_Entitlement_Release. TAV_NotFound
 * when none is cached. */
TAV_API TAV_EResult TAV_Ecom_CopyEntitlementById(TAV_HEcom Handle, const TAV_Ecom_CopyEntitlementByIdOptions* Options,
                                                 TAV_Ecom_Entitlement** OutEntitlement);

/* ---- Offers ---------------------------------------------------------------------------------------------------- */

#define TAV_ECOM_QUERYOFFERS_API_LATEST 1

/* Input of TAV_Ecom_QueryOffers; read during the call only. */
typedef struct TAV_Ecom_QueryOffersOptions
{
    /* TAV_ECOM_QUERYOFFERS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* Null: the platform's sandbox id; never empty. */
    const char* OverrideCatalogNamespace;
} TAV_Ecom_QueryOffersOptions;

/* What the callback of TAV_Ecom_QueryOffers receives; valid only during the callback. */
typedef struct TAV_Ecom_QueryOffersCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_QueryOffersCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_QueryOffers completes; the record is valid only
 * during the call. */
typedef void (*TAV_Ecom_OnQueryOffersCallback)(const TAV_Ecom_QueryOffersCallbackInfo* Data);

/* Asks the backend for the offers the account can buy, with their items, and caches them; the callback fires on a
 * later tick. */
TAV_API void TAV_Ecom_QueryOffers(TAV_HEcom Handle, const TAV_Ecom_QueryOffersOptions* Options, void* ClientData,
                                  TAV_Ecom_OnQueryOffersCallback CompletionDelegate);

/* ---- Checkout: the purchase runs in a page of the overlay's browser. ---------------------------------------- */

#define TAV_ECOM_CHECKOUTENTRY_API_LATEST 1
#define TAV_ECOM_CHECKOUT_API_LATEST 1
#define TAV_ECOM_CHECKOUT_MAX_ENTRIES 10 /* The most offers of one checkout. */

/* One offer of a checkout. */
typedef struct TAV_Ecom_CheckoutEntry
{
    /* TAV_ECOM_CHECKOUTENTRY_API_LATEST */
    int32_t ApiVersion;
    /* Never null or empty. */
    const char* OfferId;
} TAV_Ecom_CheckoutEntry;

/* Input of TAV_Ecom_Checkout; read during the call only. */
typedef struct TAV_Ecom_CheckoutOptions
{
    /* TAV_ECOM_CHECKOUT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* Null: the platform's sandbox id; never empty. */
    const char* OverrideCatalogNamespace;
    /* 1 to TAV_ECOM_CHECKOUT_MAX_ENTRIES. */
    uint32_t EntryCount;
    /* The entries. */
    const TAV_Ecom_CheckoutEntry* Entries;
} TAV_Ecom_CheckoutOptions;

/* What the callback of TAV_Ecom_Checkout receives; valid only during the callback. */
typedef struct TAV_Ecom_CheckoutCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* Set only when the checkout made a transaction; valid only during the callback. */
    const char* TransactionId;
} TAV_Ecom_CheckoutCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Ecom_Checkout completes; the record is valid only
 * during the call. */
typedef void (*TAV_Ecom_OnCheckoutCallback)(const TAV_Ecom_CheckoutCallbackInfo* Data);

/* The callback fires once with the final result, and once more with TAV_OperationWillRetry for each retry of the
   purchase-token request. A transaction's entitlements are the purchase page's claims: check a purchase on your own
   server with an entitlement or ownership token before granting anything of value. */
TAV_API void TAV_Ecom_Checkout(TAV_HEcom Handle, const TAV_Ecom_CheckoutOptions* Options, void* ClientData,
                               TAV_Ecom_OnCheckoutCallback CompletionDelegate);

/* ---- Offer accessors: they read what TAV_Ecom_QueryOffers cached and send nothing. ---------------------- */

#define TAV_ECOM_GETOFFERCOUNT_API_LATEST 1
#define TAV_ECOM_COPYOFFERBYINDEX_API_LATEST 3
#define TAV_ECOM_COPYOFFERBYID_API_LATEST 3
#define TAV_ECOM_GETOFFERITEMCOUNT_API_LATEST 1
#define TAV_ECOM_COPYOFFERITEMBYINDEX_API_LATEST 1
#define TAV_ECOM_COPYITEMBYID_API_LATEST 1
#define TAV_ECOM_GETOFFERIMAGEINFOCOUNT_API_LATEST 1
#define TAV_ECOM_COPYOFFERIMAGEINFOBYINDEX_API_LATEST 1
#define TAV_ECOM_GETITEMIMAGEINFOCOUNT_API_LATEST 1
#define TAV_ECOM_COPYITEMIMAGEINFOBYINDEX_API_LATEST 1
#define TAV_ECOM_GETITEMRELEASECOUNT_API_LATEST 1
#define TAV_ECOM_COPYITEMRELEASEBYINDEX_API_LATEST 1

/* Input of TAV_Ecom_GetOfferCount; read during the call only. */
typedef struct TAV_Ecom_GetOfferCountOptions
{
    /* TAV_ECOM_GETOFFERCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_GetOfferCountOptions;

/* Input of TAV_Ecom_CopyOfferByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyOfferByIndexOptions
{
    /* TAV_ECOM_COPYOFFERBYINDEX_API_LATEST; version 1 gives a version 2 record, 2 and 3 a version 5 one. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The offer index. */
    uint32_t OfferIndex;
} TAV_Ecom_CopyOfferByIndexOptions;

/* Input of TAV_Ecom_CopyOfferById; read during the call only. */
typedef struct TAV_Ecom_CopyOfferByIdOptions
{
    /* TAV_ECOM_COPYOFFERBYID_API_LATEST; version 1 gives a version 2 record, 2 and 3 a version 5 one. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* OfferId;
} TAV_Ecom_CopyOfferByIdOptions;

/* Input of TAV_Ecom_GetOfferItemCount; read during the call only. */
typedef struct TAV_Ecom_GetOfferItemCountOptions
{
    /* TAV_ECOM_GETOFFERITEMCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The offer id (UTF-8 text). */
    const char* OfferId;
} TAV_Ecom_GetOfferItemCountOptions;

/* Input of TAV_Ecom_CopyOfferItemByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyOfferItemByIndexOptions
{
    /* TAV_ECOM_COPYOFFERITEMBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The offer id (UTF-8 text). */
    const char* OfferId;
    /* The item index. */
    uint32_t ItemIndex;
} TAV_Ecom_CopyOfferItemByIndexOptions;

/* Input of TAV_Ecom_CopyItemById; read during the call only. */
typedef struct TAV_Ecom_CopyItemByIdOptions
{
    /* TAV_ECOM_COPYITEMBYID_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* ItemId;
} TAV_Ecom_CopyItemByIdOptions;

/* Input of TAV_Ecom_GetOfferImageInfoCount; read during the call only. */
typedef struct TAV_Ecom_GetOfferImageInfoCountOptions
{
    /* TAV_ECOM_GETOFFERIMAGEINFOCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The offer id (UTF-8 text). */
    const char* OfferId;
} TAV_Ecom_GetOfferImageInfoCountOptions;

/* Input of TAV_Ecom_CopyOfferImageInfoByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyOfferImageInfoByIndexOptions
{
    /* TAV_ECOM_COPYOFFERIMAGEINFOBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The offer id (UTF-8 text). */
    const char* OfferId;
    /* The image info index. */
    uint32_t ImageInfoIndex;
} TAV_Ecom_CopyOfferImageInfoByIndexOptions;

/* Input of TAV_Ecom_GetItemImageInfoCount; read during the call only. */
typedef struct TAV_Ecom_GetItemImageInfoCountOptions
{
    /* TAV_ECOM_GETITEMIMAGEINFOCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The item id (UTF-8 text). */
    const char* ItemId;
} TAV_Ecom_GetItemImageInfoCountOptions;

/* Input of TAV_Ecom_CopyItemImageInfoByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyItemImageInfoByIndexOptions
{
    /* TAV_ECOM_COPYITEMIMAGEINFOBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The item id (UTF-8 text). */
    const char* ItemId;
    /* The image info index. */
    uint32_t ImageInfoIndex;
} TAV_Ecom_CopyItemImageInfoByIndexOptions;

/* Input of TAV_Ecom_GetItemReleaseCount; read during the call only. */
typedef struct TAV_Ecom_GetItemReleaseCountOptions
{
    /* TAV_ECOM_GETITEMRELEASECOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The item id (UTF-8 text). */
    const char* ItemId;
} TAV_Ecom_GetItemReleaseCountOptions;

/* Input of TAV_Ecom_CopyItemReleaseByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyItemReleaseByIndexOptions
{
    /* TAV_ECOM_COPYITEMRELEASEBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The item id (UTF-8 text). */
    const char* ItemId;
    /* The release index. */
    uint32_t ReleaseIndex;
} TAV_Ecom_CopyItemReleaseByIndexOptions;

/* The number of offers cached for the account. */
TAV_API uint32_t TAV_Ecom_GetOfferCount(TAV_HEcom Handle, const TAV_Ecom_GetOfferCountOptions* Options);
/* Copies one cached offer; the game releases it with TAV_Ecom_CatalogOffer_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyOfferByIndex(TAV_HEcom Handle, const TAV_Ecom_CopyOfferByIndexOptions* Options,
                                              TAV_Ecom_CatalogOffer** OutOffer);
/* Copies the cached offer of that id; the game releases it with TAV_Ecom_CatalogOffer_Release. TAV_NotFound when
 * none is cached. */
TAV_API TAV_EResult TAV_Ecom_CopyOfferById(TAV_HEcom Handle, const TAV_Ecom_CopyOfferByIdOptions* Options,
                                           TAV_Ecom_CatalogOffer** OutOffer);
/* The number of items the cached offer contains. */
TAV_API uint32_t TAV_Ecom_GetOfferItemCount(TAV_HEcom Handle, const TAV_Ecom_GetOfferItemCountOptions* Options);
/* Copies one item of a cached offer; the game releases it with TAV_Ecom_CatalogItem_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyOfferItemByIndex(TAV_HEcom Handle, const TAV_Ecom_CopyOfferItemByIndexOptions* Options,
                                                  TAV_Ecom_CatalogItem** OutItem);
/* Copies the cached item of that id; the game releases it with TAV_Ecom_CatalogItem_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyItemById(TAV_HEcom Handle, const TAV_Ecom_CopyItemByIdOptions* Options,
                                          TAV_Ecom_CatalogItem** OutItem);
/* The number of key images of the cached offer. */
TAV_API uint32_t TAV_Ecom_GetOfferImageInfoCount(TAV_HEcom Handle,
                                                 const TAV_Ecom_GetOfferImageInfoCountOptions* Options);
/* Copies one key image of a cached offer; the game releases it with TAV_Ecom_KeyImageInfo_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyOfferImageInfoByIndex(TAV_HEcom Handle,
                                                       const TAV_Ecom_CopyOfferImageInfoByIndexOptions* Options,
                                                       TAV_Ecom_KeyImageInfo** OutImageInfo);
/* The number of key images of the cached item. */
TAV_API uint32_t TAV_Ecom_GetItemImageInfoCount(TAV_HEcom Handle, const TAV_Ecom_GetItemImageInfoCountOptions* Options);
/* Copies one key image of a cached item; the game releases it with TAV_Ecom_KeyImageInfo_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyItemImageInfoByIndex(TAV_HEcom Handle,
                                                      const TAV_Ecom_CopyItemImageInfoByIndexOptions* Options,
                                                      TAV_Ecom_KeyImageInfo** OutImageInfo);
/* The number of releases of the cached item. */
TAV_API uint32_t TAV_Ecom_GetItemReleaseCount(TAV_HEcom Handle, const TAV_Ecom_GetItemReleaseCountOptions* Options);
/* Copies one release of a cached item; the game releases it with TAV_Ecom_CatalogRelease_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyItemReleaseByIndex(TAV_HEcom Handle,
                                                    const TAV_Ecom_CopyItemReleaseByIndexOptions* Options,
                                                    TAV_Ecom_CatalogRelease** OutRelease);

/* ---- Transactions: one per successful checkout, kept in memory only. ------------------------------------------ */

/* A transaction of the account; each copy gives a new handle, released with TAV_Ecom_Transaction_Release. */
typedef struct TAV_Ecom_TransactionHandle* TAV_Ecom_HTransaction;

#define TAV_ECOM_GETTRANSACTIONCOUNT_API_LATEST 1
#define TAV_ECOM_COPYTRANSACTIONBYINDEX_API_LATEST 1
#define TAV_ECOM_COPYTRANSACTIONBYID_API_LATEST 1
#define TAV_ECOM_TRANSACTIONID_MAXIMUM_LENGTH 64 /* The longest transaction id, in bytes without the terminator. */
#define TAV_ECOM_TRANSACTION_GETENTITLEMENTSCOUNT_API_LATEST 1
#define TAV_ECOM_TRANSACTION_COPYENTITLEMENTBYINDEX_API_LATEST 1

/* Input of TAV_Ecom_GetTransactionCount; read during the call only. */
typedef struct TAV_Ecom_GetTransactionCountOptions
{
    /* TAV_ECOM_GETTRANSACTIONCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Ecom_GetTransactionCountOptions;

/* Input of TAV_Ecom_CopyTransactionByIndex; read during the call only. */
typedef struct TAV_Ecom_CopyTransactionByIndexOptions
{
    /* TAV_ECOM_COPYTRANSACTIONBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* 0 is the oldest transaction kept. */
    uint32_t TransactionIndex;
} TAV_Ecom_CopyTransactionByIndexOptions;

/* Input of TAV_Ecom_CopyTransactionById; read during the call only. */
typedef struct TAV_Ecom_CopyTransactionByIdOptions
{
    /* TAV_ECOM_COPYTRANSACTIONBYID_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* TransactionId;
} TAV_Ecom_CopyTransactionByIdOptions;

/* Input of TAV_Ecom_Transaction_GetEntitlementsCount; read during the call only. */
typedef struct TAV_Ecom_Transaction_GetEntitlementsCountOptions
{
    /* TAV_ECOM_TRANSACTION_GETENTITLEMENTSCOUNT_API_LATEST */
    int32_t ApiVersion;
} TAV_Ecom_Transaction_GetEntitlementsCountOptions;

/* Input of TAV_Ecom_Transaction_CopyEntitlementByIndex; read during the call only. */
typedef struct TAV_Ecom_Transaction_CopyEntitlementByIndexOptions
{
    /* TAV_ECOM_TRANSACTION_COPYENTITLEMENTBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The entitlement index. */
    uint32_t EntitlementIndex;
} TAV_Ecom_Transaction_CopyEntitlementByIndexOptions;

/* The number of transactions (successful checkouts) of the account kept in memory. */
TAV_API uint32_t TAV_Ecom_GetTransactionCount(TAV_HEcom Handle, const TAV_Ecom_GetTransactionCountOptions* Options);
/* A new handle of one transaction of the account; the game releases it with TAV_Ecom_Transaction_Release. */
TAV_API TAV_EResult TAV_Ecom_CopyTransactionByIndex(TAV_HEcom Handle,
                                                    const TAV_Ecom_CopyTransactionByIndexOptions* Options,
                                                    TAV_Ecom_HTransaction* OutTransaction);
/* A new handle of the transaction of that id; the game releases it with TAV_Ecom_Transaction_Release. TAV_NotFound
 * when there is none. */
TAV_API TAV_EResult TAV_Ecom_CopyTransactionById(TAV_HEcom Handle, const TAV_Ecom_CopyTransactionByIdOptions* Options,
                                                 TAV_Ecom_HTransaction* OutTransaction);
/* The id as UTF-8 with its terminator; TAV_LimitExceeded when the buffer is too small. The length always receives
   the id's byte length plus 1. */
TAV_API TAV_EResult TAV_Ecom_Transaction_GetTransactionId(TAV_Ecom_HTransaction Handle, char* OutBuffer,
                                                          int32_t* InOutBufferLength);
/* The entitlements the receipt named, over all its offers. These are the purchase page's claims: check a purchase
   on your own server with an entitlement or ownership token before granting anything of value. */
TAV_API uint32_t TAV_Ecom_Transaction_GetEntitlementsCount(
    TAV_Ecom_HTransaction Handle, const TAV_Ecom_Transaction_GetEntitlementsCountOptions* Options);
/* Copies one entitlement the transaction granted; the game releases it with TAV_Ecom_Entitlement_Release. */
TAV_API TAV_EResult TAV_Ecom_Transaction_CopyEntitlementByIndex(
    TAV_Ecom_HTransaction Handle, const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
    TAV_Ecom_Entitlement** OutEntitlement);
/* A null handle does nothing. */
TAV_API void TAV_Ecom_Transaction_Release(TAV_Ecom_HTransaction Transaction);

#endif /* TAV_ECOM_H */
