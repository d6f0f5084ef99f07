/// \file The commerce models' readers, the enumeration texts and the redeem body.
#include "Sdk/WebApi/Ecommerce/EcommerceModels.h"

#include "Core/Json/JsonAccess.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

namespace
{
// Turns commerce JSON into models, and the redeem request back into JSON text. Every ReadJson is
// one && chain over the Required, Optional and OptionalEnum helpers, which reach nested models by
// passing on those models' own ReadJson: a page reads offers, offers read items, items read images
// and releases. The chain writes straight into Out, so a failure leaves the earlier fields filled
// and the caller must drop the object. The row tables tie texts to enumerators by position, for
// parsing in ParseTable and for printing in CommercePlatformToString.
template <typename EnumType, int32 Count>
bool ParseTable(const FWideString& Text, const char16_t* const (&Rows)[Count], EnumType& Out)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // Caseless for ASCII letters only; every other character must be equal.
        if (Text.EqualsIgnoreCase(Rows[Index]))
        {
            // The row number is the enumerator's value: "consumable" matches row 2 of
            // CatalogItemTypeRows and gives ECatalogItemType::Consumable, which is 2.
            Out = EnumType(Index);
            return true;
        }
    }
    // Out is untouched here, so the caller still holds whatever it had before.
    return false;
}

// Row order must follow ECatalogItemType, whose values run from 0 without gaps. A row inserted in
// the middle shifts the meaning of those after it, and no compile-time check ties the two
// together.
constexpr const char16_t* CatalogItemTypeRows[] = {u"SUBSCRIPTION", u"DURABLE", u"CONSUMABLE", u"WALLETCASH", u"DUMMY"};
// ParseEntitlementType and the "entitlementType" field share this table, so a new text is accepted
// by both at once.
constexpr const char16_t* EntitlementTypeRows[] = {u"EXECUTABLE", u"ENTITLEMENT", u"FRIENDINVITE", u"INGAMEITEM",
                                                   u"AUDIENCE"};
// Read by index only, to write the platform's text. An enumerator added without a row gets the
// empty text, and so does its path segment.
constexpr const char16_t* CommercePlatformRows[] = {u"VELL",     u"PSN",    u"XBL",       u"ITUNES",
                                                    u"NINTENDO", u"WEGAME", u"GOOGLEPLAY"};

// Field reads: each answers whether the member (caseless; absent is null) is acceptable for the field.
bool Required(const FJsonVariant& Object, const char16_t* Key, FWideString& Out)
{
    // An absent key comes back as a null value and does not stop the call, so the chained
    // conversion decides on absence and on a wrong type alike.
    return Object.GetMember(Key).TryGetString(Out);
}
// The destination's type picks the overload, so changing a field's type in the header changes
// which JSON values its reader accepts, with no edit to the reader.
bool Required(const FJsonVariant& Object, const char16_t* Key, int32& Out)
{
    return TryReadJsonInt32(Object.GetMember(Key), Out);
}
bool Required(const FJsonVariant& Object, const char16_t* Key, int64& Out)
{
    return Object.GetMember(Key).TryGetInt64(Out);
}
bool Required(const FJsonVariant& Object, const char16_t* Key, bool& Out)
{
    return Object.GetMember(Key).TryGetBool(Out);
}
// A non-template overload wins over the template below, so string arrays come here and the
// template is left for element types with a static ReadJson.
bool Required(const FJsonVariant& Object, const char16_t* Key, TArray<FWideString>& Out)
{
    return TryReadJsonStringArray(Object.GetMember(Key), Out);
}
template <typename ModelType> bool Required(const FJsonVariant& Object, const char16_t* Key, TArray<ModelType>& Out)
{
    return TryReadJsonArray(Object.GetMember(Key), Out, &ModelType::ReadJson);
}
// True means only that the member did not make the read fail; whether a value was given has to be
// asked of Out.
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<FWideString>& Out)
{
    return TryReadJsonOptionalString(Object.GetMember(Key), Out);
}
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<int32>& Out)
{
    return TryReadJsonOptionalInt32(Object.GetMember(Key), Out);
}
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<int64>& Out)
{
    return TryReadJsonOptionalInt64(Object.GetMember(Key), Out);
}
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<bool>& Out)
{
    return TryReadJsonOptionalBool(Object.GetMember(Key), Out);
}
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<FCalendarTime>& Out)
{
    return TryReadJsonOptionalDateTime(Object.GetMember(Key), Out);
}
// Serves the one optional nested object among these models. Another such model needs an overload
// of its own, since the template below takes only optional arrays.
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<FPriceInfoModel>& Out)
{
    return TryReadJsonOptionalModel(Object.GetMember(Key), Out, &FPriceInfoModel::ReadJson);
}
template <typename ModelType>
bool Optional(const FJsonVariant& Object, const char16_t* Key, TOptionalValue<TArray<ModelType>>& Out)
{
    return TryReadJsonOptionalArray(Object.GetMember(Key), Out, &ModelType::ReadJson);
}
// Count is deduced from the table, so the loop bound in ParseTable follows its length. The table
// must be passed as an array and not as a pointer.
template <typename EnumType, int32 Count>
bool OptionalEnum(const FJsonVariant& Object, const char16_t* Key, const char16_t* const (&Rows)[Count],
                  TOptionalValue<EnumType>& Out)
{
    // The lambda has the same shape as a model's ReadJson, which lets the optional-model helper
    // read a plain enumeration. Rows is held by reference, and the static tables outlive it.
    return TryReadJsonOptionalModel(Object.GetMember(Key), Out,
                                    [&Rows](const FJsonVariant& Value, EnumType& Parsed)
                                    {
                                        const FWideString* Text = Value.GetString();
                                        // An unknown text is reported as a failed read, just like
                                        // a value that is not a string, and not as an unset field:
                                        // "BUNDLE" matches no row of CatalogItemTypeRows and gives
                                        // false.
                                        return Text != nullptr && ParseTable(*Text, Rows, Parsed);
                                    });
}
} // namespace

bool ParseCatalogItemType(const FWideString& Text, ECatalogItemType& Out)
{
    return ParseTable(Text, CatalogItemTypeRows, Out);
}

bool ParseEntitlementType(const FWideString& Text, EEntitlementType& Out)
{
    return ParseTable(Text, EntitlementTypeRows, Out);
}

FWideString CommercePlatformToString(ECommercePlatform Platform)
{
    // The index is unsigned, so the single bound below covers any value cast into the enumeration:
    // 6 gives GOOGLEPLAY, 7 gives the empty text.
    const uint8 Index = uint8(Platform);
    return Index < std::size(CommercePlatformRows) ? FWideString(CommercePlatformRows[Index]) : FWideString();
}

bool FKeyImageModel::ReadJson(const FJsonVariant& Value, FKeyImageModel& Out)
{
    // The && stops at the first false, so IsObject guards the lookups and nothing is read after a
    // failure. If "url" fails in a fresh object, Height is already stored while Width is still 0.
    return Value.IsObject() && Required(Value, u"height", Out.Height) && Optional(Value, u"md5", Out.Md5) &&
           Optional(Value, u"size", Out.Size) && Optional(Value, u"type", Out.Type) &&
           Optional(Value, u"uploadedDate", Out.UploadedDate) && Required(Value, u"url", Out.Url) &&
           Required(Value, u"width", Out.Width);
}

bool FReleaseInfoModel::ReadJson(const FJsonVariant& Value, FReleaseInfoModel& Out)
{
    // "platform" is an array of strings in spite of its singular name, and its texts are not
    // checked against CommercePlatformRows.
    return Value.IsObject() && Optional(Value, u"appId", Out.AppId) &&
           Required(Value, u"compatibleApps", Out.CompatibleApps) && Optional(Value, u"dateAdded", Out.DateAdded) &&
           Optional(Value, u"id", Out.Id) && Required(Value, u"platform", Out.Platform) &&
           Optional(Value, u"projectFileLink", Out.ProjectFileLink) &&
           Optional(Value, u"releaseNote", Out.ReleaseNote) && Optional(Value, u"versionTitle", Out.VersionTitle);
}

bool FPriceInfoModel::ReadJson(const FJsonVariant& Value, FPriceInfoModel& Out)
{
    // The fields are read one by one and not compared, so a caller that needs the discount price
    // to agree with the percentage has to check that itself. An unset discount price is not the
    // same as a price of 0.
    return Value.IsObject() && Required(Value, u"currencyCode", Out.CurrencyCode) &&
           Optional(Value, u"discountPercentage", Out.DiscountPercentage) &&
           Optional(Value, u"discountPrice", Out.DiscountPrice) &&
           Required(Value, u"originalPrice", Out.OriginalPrice) && Optional(Value, u"decimals", Out.Decimals);
}

bool FCatalogItemModel::ReadJson(const FJsonVariant& Value, FCatalogItemModel& Out)
{
    // A failure in a nested list travels upward: a key image whose "height" cannot be read rejects
    // this item, then the offer holding it, then the whole page.
    return Value.IsObject() && Required(Value, u"description", Out.Description) &&
           Optional(Value, u"developer", Out.Developer) &&
           Optional(Value, u"entitlementEndDate", Out.EntitlementEndDate) &&
           Required(Value, u"entitlementName", Out.EntitlementName) && Required(Value, u"id", Out.Id) &&
           OptionalEnum(Value, u"itemType", CatalogItemTypeRows, Out.ItemType) &&
           Optional(Value, u"keyImages", Out.KeyImages) && Optional(Value, u"longDescription", Out.LongDescription) &&
           Required(Value, u"namespace", Out.Namespace) && Optional(Value, u"releaseInfo", Out.ReleaseInfo) &&
           Optional(Value, u"technicalDetails", Out.TechnicalDetails) && Required(Value, u"title", Out.Title);
}

bool FCatalogOfferModel::ReadJson(const FJsonVariant& Value, FCatalogOfferModel& Out)
{
    // Availability is not worked out here: the flag, the purchased count and the limit are stored
    // as they came. An unset limit must be kept apart from a limit of 0.
    return Value.IsObject() && Optional(Value, u"availableForPurchase", Out.AvailableForPurchase) &&
           Required(Value, u"description", Out.Description) && Optional(Value, u"expiryDate", Out.ExpiryDate) &&
           Required(Value, u"id", Out.Id) && Required(Value, u"items", Out.Items) &&
           Optional(Value, u"keyImages", Out.KeyImages) && Optional(Value, u"longDescription", Out.LongDescription) &&
           Required(Value, u"namespace", Out.Namespace) && Optional(Value, u"priceInfo", Out.PriceInfo) &&
           Optional(Value, u"purchasedCount", Out.PurchasedCount) &&
           Optional(Value, u"purchaseLimit", Out.PurchaseLimit) && Required(Value, u"title", Out.Title) &&
           Optional(Value, u"releaseDate", Out.ReleaseDate) && Optional(Value, u"effectiveDate", Out.EffectiveDate);
}

bool FPagingModel::ReadJson(const FJsonVariant& Value, FPagingModel& Out)
{
    // The three numbers are not compared with each other or with the length of the page's element
    // list.
    return Value.IsObject() && Required(Value, u"count", Out.Count) && Required(Value, u"start", Out.Start) &&
           Required(Value, u"total", Out.Total);
}

bool FCatalogOfferPageModel::ReadJson(const FJsonVariant& Value, FCatalogOfferPageModel& Out)
{
    // "paging" goes straight to its reader because no Required overload takes a single model. When
    // it is absent, the null value fails IsObject there and the page is refused, although its
    // elements were already read.
    return Value.IsObject() && Required(Value, u"elements", Out.Elements) &&
           FPagingModel::ReadJson(Value.GetMember(u"paging"), Out.Paging);
}

bool FEntitlementModel::ReadJson(const FJsonVariant& Value, FEntitlementModel& Out)
{
    // "status" stays free text, so a new status is kept as it came, while "entitlementType" must
    // match a row of its table.
    return Value.IsObject() && Required(Value, u"catalogItemId", Out.CatalogItemId) &&
           Optional(Value, u"consumable", Out.Consumable) && Optional(Value, u"endDate", Out.EndDate) &&
           Required(Value, u"entitlementName", Out.EntitlementName) &&
           Optional(Value, u"entitlementSource", Out.EntitlementSource) &&
           OptionalEnum(Value, u"entitlementType", EntitlementTypeRows, Out.EntitlementType) &&
           Optional(Value, u"grantDate", Out.GrantDate) && Required(Value, u"id", Out.Id) &&
           Required(Value, u"namespace", Out.Namespace) && Optional(Value, u"redeemed", Out.Redeemed) &&
           Optional(Value, u"redeemedAt", Out.RedeemedAt) && Optional(Value, u"startDate", Out.StartDate) &&
           Optional(Value, u"status", Out.Status) && Optional(Value, u"useCount", Out.UseCount);
}

bool FOwnershipItemModel::ReadJson(const FJsonVariant& Value, FOwnershipItemModel& Out)
{
    // bOwned starts as false, but an answer without "owned" fails the read, so missing data is not
    // mistaken for "not owned".
    return Value.IsObject() && Required(Value, u"itemId", Out.ItemId) && Required(Value, u"namespace", Out.Namespace) &&
           Required(Value, u"owned", Out.bOwned);
}

bool FRedeemEntitlementsResultModel::ReadJson(const FJsonVariant& Value, FRedeemEntitlementsResultModel& Out)
{
    // The ids are not compared with those of the request; a caller that sent three must look each
    // one up in this list.
    return Value.IsObject() && Required(Value, u"sandboxId", Out.SandboxId) &&
           Required(Value, u"redeemedEntitlementIds", Out.RedeemedEntitlementIds);
}

void FRedeemEntitlementsRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                                const FRedeemEntitlementsRequestModel& Model)
{
    // With a key, the object becomes a member of an enclosing object, so the name has to be
    // written before the brace. Without one it is a document of its own.
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    // This helper writes the key together with the array, while the string after it needs its key
    // and value written as two calls in that order.
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"entitlementIds"), Model.EntitlementIds);
    WriteJsonKey(Writer, u"sandboxId");
    WriteJsonString(Writer, Model.SandboxId);
    Writer.EndObject();
}

FWideString FRedeemEntitlementsRequestModel::ToJsonText(const FRedeemEntitlementsRequestModel& Model)
{
    FWideString Text;
    // The default key is unset, so the text starts at the opening brace. Text is filled before the
    // call returns, so holding Model by reference is enough.
    WriteRequestBodyJson([&Model](FJsonTextWriter& Writer) { WriteJson(Writer, FJsonFieldKey(), Model); }, Text);
    return Text;
}

bool ReadJsonEntitlementArray(const FJsonVariant& Value, TArray<FEntitlementModel>& Out)
{
    // The array is the root, with no paging beside it as in FCatalogOfferPageModel.
    return TryReadJsonArray(Value, Out, &FEntitlementModel::ReadJson);
}

bool ReadJsonOwnershipItemArray(const FJsonVariant& Value, TArray<FOwnershipItemModel>& Out)
{
    return TryReadJsonArray(Value, Out, &FOwnershipItemModel::ReadJson);
}
