/// \file The commerce service's models: offers with their items, images, releases and prices, paging,
/// entitlements, ownership answers, the redeem request and result, the two read enumerations and the platform
/// text of the ownership and token paths. Pure conversions; every reader is all or nothing for its caller.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"

enum class ECatalogItemType : uint8
{
    Subscription = 0,
    Durable = 1,
    Consumable = 2,
    WalletCash = 3,
    Dummy = 4,
};

enum class EEntitlementType : uint8
{
    Executable = 0,
    Entitlement = 1,
    FriendInvite = 2,
    InGameItem = 3,
    Audience = 4,
};

enum class ECommercePlatform : uint8
{
    VELL = 0,
    PSN = 1,
    XBL = 2,
    ITUNES = 3,
    NINTENDO = 4,
    WEGAME = 5,
    GOOGLEPLAY = 6,
};

// The whole text, ASCII letters in any case; no match (the empty text included) is false.
bool ParseCatalogItemType(const FWideString& Text, ECatalogItemType& Out);
bool ParseEntitlementType(const FWideString& Text, EEntitlementType& Out);
// Empty for a value outside the table.
FWideString CommercePlatformToString(ECommercePlatform Platform);
// The "{platform}" segment of the ownership and token paths.
inline FWideString WebValueText(ECommercePlatform Platform)
{
    return CommercePlatformToString(Platform);
}

// Each reader: the value must be an object; keys in record order (caseless); the first failing field ends it.
struct FKeyImageModel
{
    TAV_BITWISE_RELOCATABLE;
    int32 Height = 0;
    TOptionalValue<FWideString> Md5;
    TOptionalValue<int64> Size;
    TOptionalValue<FWideString> Type;
    TOptionalValue<FCalendarTime> UploadedDate;
    FWideString Url;
    int32 Width = 0;

    static bool ReadJson(const FJsonVariant& Value, FKeyImageModel& Out);
};

struct FReleaseInfoModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> AppId;
    TArray<FWideString> CompatibleApps;
    TOptionalValue<FCalendarTime> DateAdded;
    TOptionalValue<FWideString> Id;
    TArray<FWideString> Platform;
    TOptionalValue<FWideString> ProjectFileLink;
    TOptionalValue<FWideString> ReleaseNote;
    TOptionalValue<FWideString> VersionTitle;

    static bool ReadJson(const FJsonVariant& Value, FReleaseInfoModel& Out);
};

// Prices are the backend's integers; "decimals" travels beside them unapplied.
struct FPriceInfoModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString CurrencyCode;
    TOptionalValue<int32> DiscountPercentage;
    TOptionalValue<int64> DiscountPrice;
    int64 OriginalPrice = 0;
    TOptionalValue<int32> Decimals;

    static bool ReadJson(const FJsonVariant& Value, FPriceInfoModel& Out);
};

struct FCatalogItemModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Description;
    TOptionalValue<FWideString> Developer;
    TOptionalValue<FCalendarTime> EntitlementEndDate;
    FWideString EntitlementName;
    FWideString Id;
    TOptionalValue<ECatalogItemType> ItemType;
    TOptionalValue<TArray<FKeyImageModel>> KeyImages;
    TOptionalValue<FWideString> LongDescription;
    FWideString Namespace;
    TOptionalValue<TArray<FReleaseInfoModel>> ReleaseInfo;
    TOptionalValue<FWideString> TechnicalDetails;
    FWideString Title;

    static bool ReadJson(const FJsonVariant& Value, FCatalogItemModel& Out);
};

struct FCatalogOfferModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<bool> AvailableForPurchase;
    FWideString Description;
    TOptionalValue<FCalendarTime> ExpiryDate;
    FWideString Id;
    TArray<FCatalogItemModel> Items;
    TOptionalValue<TArray<FKeyImageModel>> KeyImages;
    TOptionalValue<FWideString> LongDescription;
    FWideString Namespace;
    TOptionalValue<FPriceInfoModel> PriceInfo;
    TOptionalValue<int32> PurchasedCount;
    TOptionalValue<int32> PurchaseLimit;
    FWideString Title;
    TOptionalValue<FCalendarTime> ReleaseDate;
    TOptionalValue<FCalendarTime> EffectiveDate;

    static bool ReadJson(const FJsonVariant& Value, FCatalogOfferModel& Out);
};

struct FPagingModel
{
    TAV_BITWISE_RELOCATABLE;
    int32 Count = 0;
    int32 Start = 0;
    int32 Total = 0;

    static bool ReadJson(const FJsonVariant& Value, FPagingModel& Out);
};

struct FCatalogOfferPageModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FCatalogOfferModel> Elements;
    FPagingModel Paging;

    static bool ReadJson(const FJsonVariant& Value, FCatalogOfferPageModel& Out);
};

struct FEntitlementModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString CatalogItemId;
    TOptionalValue<bool> Consumable;
    TOptionalValue<FCalendarTime> EndDate;
    FWideString EntitlementName;
    TOptionalValue<FWideString> EntitlementSource;
    TOptionalValue<EEntitlementType> EntitlementType;
    TOptionalValue<FCalendarTime> GrantDate;
    FWideString Id;
    FWideString Namespace;
    TOptionalValue<bool> Redeemed;
    TOptionalValue<FCalendarTime> RedeemedAt;
    TOptionalValue<FCalendarTime> StartDate;
    TOptionalValue<FWideString> Status;
    TOptionalValue<int32> UseCount;

    static bool ReadJson(const FJsonVariant& Value, FEntitlementModel& Out);
};

struct FOwnershipItemModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ItemId;
    FWideString Namespace;
    bool bOwned = false;

    static bool ReadJson(const FJsonVariant& Value, FOwnershipItemModel& Out);
};

struct FRedeemEntitlementsResultModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString SandboxId;
    TArray<FWideString> RedeemedEntitlementIds;

    static bool ReadJson(const FJsonVariant& Value, FRedeemEntitlementsResultModel& Out);
};

// Written, never read.
struct FRedeemEntitlementsRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FWideString> EntitlementIds;
    FWideString SandboxId;

    // {"entitlementIds":[...],"sandboxId":"..."}, under Key when set.
    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                          const FRedeemEntitlementsRequestModel& Model);
    // The document alone; empty when the writer did not end complete.
    static FWideString ToJsonText(const FRedeemEntitlementsRequestModel& Model);
};

// Top-level arrays: a value that is not an array fails; a failing element leaves the list empty.
bool ReadJsonEntitlementArray(const FJsonVariant& Value, TArray<FEntitlementModel>& Out);
bool ReadJsonOwnershipItemArray(const FJsonVariant& Value, TArray<FOwnershipItemModel>& Out);
