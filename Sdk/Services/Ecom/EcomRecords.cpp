/// \file Building the commerce records from cached entries, their staleness verdicts and the five release exports.
#include "Sdk/Services/Ecom/EcomRecords.h"

#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

// The game compiles these layouts from the public header; any drift from the natural x86-64 layout breaks it.
static_assert(offsetof(TAV_Ecom_Entitlement, ApiVersion) == 0);
static_assert(offsetof(TAV_Ecom_Entitlement, EntitlementName) == 8);
static_assert(offsetof(TAV_Ecom_Entitlement, EntitlementId) == 16);
static_assert(offsetof(TAV_Ecom_Entitlement, CatalogItemId) == 24);
static_assert(offsetof(TAV_Ecom_Entitlement, ServerIndex) == 32);
static_assert(offsetof(TAV_Ecom_Entitlement, bRedeemed) == 36);
static_assert(offsetof(TAV_Ecom_Entitlement, EndTimestamp) == 40);
static_assert(sizeof(TAV_Ecom_Entitlement) == 48);

static_assert(offsetof(TAV_Ecom_CatalogOffer, ApiVersion) == 0);
static_assert(offsetof(TAV_Ecom_CatalogOffer, ServerIndex) == 4);
static_assert(offsetof(TAV_Ecom_CatalogOffer, CatalogNamespace) == 8);
static_assert(offsetof(TAV_Ecom_CatalogOffer, Id) == 16);
static_assert(offsetof(TAV_Ecom_CatalogOffer, Title) == 24);
static_assert(offsetof(TAV_Ecom_CatalogOffer, Description) == 32);
static_assert(offsetof(TAV_Ecom_CatalogOffer, LongDescription) == 40);
static_assert(offsetof(TAV_Ecom_CatalogOffer, ReservedText) == 48);
static_assert(offsetof(TAV_Ecom_CatalogOffer, CurrencyCode) == 56);
static_assert(offsetof(TAV_Ecom_CatalogOffer, PriceResult) == 64);
static_assert(offsetof(TAV_Ecom_CatalogOffer, OriginalPrice32) == 68);
static_assert(offsetof(TAV_Ecom_CatalogOffer, DiscountPrice32) == 72);
static_assert(offsetof(TAV_Ecom_CatalogOffer, DiscountPercentage) == 76);
static_assert(offsetof(TAV_Ecom_CatalogOffer, ExpiryDateTimestamp) == 80);
static_assert(offsetof(TAV_Ecom_CatalogOffer, PurchasedCount) == 88);
static_assert(offsetof(TAV_Ecom_CatalogOffer, PurchaseLimit) == 92);
static_assert(offsetof(TAV_Ecom_CatalogOffer, bAvailableForPurchase) == 96);
static_assert(offsetof(TAV_Ecom_CatalogOffer, OriginalPrice) == 104);
static_assert(offsetof(TAV_Ecom_CatalogOffer, DiscountPrice) == 112);
static_assert(offsetof(TAV_Ecom_CatalogOffer, Decimals) == 120);
static_assert(offsetof(TAV_Ecom_CatalogOffer, ReleaseDateTimestamp) == 128);
static_assert(offsetof(TAV_Ecom_CatalogOffer, EffectiveDateTimestamp) == 136);
static_assert(sizeof(TAV_Ecom_CatalogOffer) == 144);

static_assert(offsetof(TAV_Ecom_CatalogItem, ApiVersion) == 0);
static_assert(offsetof(TAV_Ecom_CatalogItem, CatalogNamespace) == 8);
static_assert(offsetof(TAV_Ecom_CatalogItem, Id) == 16);
static_assert(offsetof(TAV_Ecom_CatalogItem, EntitlementName) == 24);
static_assert(offsetof(TAV_Ecom_CatalogItem, Title) == 32);
static_assert(offsetof(TAV_Ecom_CatalogItem, Description) == 40);
static_assert(offsetof(TAV_Ecom_CatalogItem, LongDescription) == 48);
static_assert(offsetof(TAV_Ecom_CatalogItem, TechnicalDetails) == 56);
static_assert(offsetof(TAV_Ecom_CatalogItem, Developer) == 64);
static_assert(offsetof(TAV_Ecom_CatalogItem, ItemType) == 72);
static_assert(offsetof(TAV_Ecom_CatalogItem, EntitlementEndDateTimestamp) == 80);
static_assert(sizeof(TAV_Ecom_CatalogItem) == 88);

static_assert(offsetof(TAV_Ecom_KeyImageInfo, ApiVersion) == 0);
static_assert(offsetof(TAV_Ecom_KeyImageInfo, Type) == 8);
static_assert(offsetof(TAV_Ecom_KeyImageInfo, Url) == 16);
static_assert(offsetof(TAV_Ecom_KeyImageInfo, Width) == 24);
static_assert(offsetof(TAV_Ecom_KeyImageInfo, Height) == 28);
static_assert(sizeof(TAV_Ecom_KeyImageInfo) == 32);

static_assert(offsetof(TAV_Ecom_CatalogRelease, ApiVersion) == 0);
static_assert(offsetof(TAV_Ecom_CatalogRelease, CompatibleAppIdCount) == 4);
static_assert(offsetof(TAV_Ecom_CatalogRelease, CompatibleAppIds) == 8);
static_assert(offsetof(TAV_Ecom_CatalogRelease, PlatformCount) == 16);
static_assert(offsetof(TAV_Ecom_CatalogRelease, Platforms) == 24);
static_assert(offsetof(TAV_Ecom_CatalogRelease, ReleaseNote) == 32);
static_assert(sizeof(TAV_Ecom_CatalogRelease) == 40);

namespace Vell::Tarnwick
{
namespace
{
// A zero-filled block of the library allocator; running out is fatal, as for every container.
template <typename T> T* NewZeroedBlock(size_t Size = sizeof(T))
{
    void* Block = GetSdkAllocator().Allocate(Size, 0);
    if (!Block)
        SdkOutOfMemory(Size);
    std::memset(Block, 0, Size);
    return static_cast<T*>(Block);
}

const char* NewText(const FWideString& Text)
{
    return WideStringToNewUtf8(Text);
}

const char* NewOptionalText(const TOptionalValue<FWideString>& Text)
{
    return Text.IsSet() ? WideStringToNewUtf8(Text.GetValue()) : nullptr;
}

int64 UnixSecondsOr(const TOptionalValue<FCalendarTime>& Time)
{
    return Time.IsSet() ? Time.GetValue().ToUnixSeconds() : -1;
}

// The texts in their own block of pointers; an empty list still gets a (one-byte) block.
const char** NewTextArray(const TArray<FWideString>& Texts)
{
    const size_t Size = Texts.Num() > 0 ? size_t(Texts.Num()) * sizeof(const char*) : 1;
    const char** Array = NewZeroedBlock<const char*>(Size);
    for (int32 Index = 0; Index < Texts.Num(); ++Index)
        Array[Index] = NewText(Texts[Index]);
    return Array;
}

template <typename T> void FreeText(T*& Text)
{
    if (Text)
    {
        GetSdkAllocator().Free(const_cast<char*>(Text));
        Text = nullptr;
    }
}

void FreeTextArray(const char**& Array, uint32 Count)
{
    if (!Array)
        return;
    for (uint32 Index = 0; Index < Count; ++Index)
        FreeText(Array[Index]);
    GetSdkAllocator().Free(static_cast<void*>(Array));
    Array = nullptr;
}

bool FitsInt32(int64 Value)
{
    return Value >= 0 && Value <= INT32_MAX;
}

// The verdict's two readings: stale by the first asks the clock for a new one and decides with that.
bool IsStale(int64 FetchedAt, FEcomClock& Clock)
{
    const int64 Ttl = GetEcomTtlTicks();
    const int64 First = Clock.Now();
    if (IsEcomEntryFresh(FetchedAt, First, Ttl))
        return false;
    return !IsEcomEntryFresh(FetchedAt, Clock.Resample(First), Ttl);
}
} // namespace

int64 FEcomClock::Now() const
{
    return FPlatformClockSeam::UtcNow().TickCount;
}

int64 FEcomClock::Resample(int64 Previous)
{
    if (ResampledTick == Tick)
        return Previous;
    ResampledTick = Tick;
    return Now();
}

TAV_Ecom_Entitlement* MakeEntitlementRecord(const FCachedEntitlement& Entry)
{
    TAV_Ecom_Entitlement* Record = NewZeroedBlock<TAV_Ecom_Entitlement>();
    const FEntitlementModel& Model = Entry.Model;
    Record->ApiVersion = 2;
    Record->EntitlementName = NewText(Model.EntitlementName);
    Record->EntitlementId = NewText(Model.Id);
    Record->CatalogItemId = NewText(Model.CatalogItemId);
    Record->ServerIndex = Entry.ServerIndex;
    Record->bRedeemed = Model.Redeemed.IsSet() && Model.Redeemed.GetValue() ? 1 : 0;
    Record->EndTimestamp = Entry.EndTimestamp;
    return Record;
}

TAV_Ecom_CatalogOffer* MakeOfferRecord(const FCachedOffer& Entry, int32 Version)
{
    const int32 LayoutVersion = Version <= 2 ? 2 : 5;
    TAV_Ecom_CatalogOffer* Record = NewZeroedBlock<TAV_Ecom_CatalogOffer>();
    const FCatalogOfferModel& Model = Entry.Model;
    Record->ApiVersion = LayoutVersion;
    Record->ServerIndex = Entry.ServerIndex;
    Record->CatalogNamespace = NewText(Model.Namespace);
    Record->Id = NewText(Model.Id);
    Record->Title = NewText(Model.Title);
    Record->Description = NewText(Model.Description);
    Record->LongDescription = NewOptionalText(Model.LongDescription);
    if (!Model.PriceInfo.IsSet())
    {
        Record->PriceResult = TAV_Ecom_CatalogOfferPriceInvalid;
    }
    else
    {
        const FPriceInfoModel& Price = Model.PriceInfo.GetValue();
        Record->CurrencyCode = NewText(Price.CurrencyCode);
        Record->DiscountPercentage =
            Price.DiscountPercentage.IsSet() ? uint8(std::clamp(Price.DiscountPercentage.GetValue(), 0, 100)) : 0;
        const bool bHasDiscount = Price.DiscountPrice.IsSet();
        const int64 Discount = bHasDiscount ? Price.DiscountPrice.GetValue() : 0;
        if (LayoutVersion == 2)
        {
            const bool bTooLarge = Price.OriginalPrice > INT32_MAX || (bHasDiscount && Discount > INT32_MAX);
            Record->PriceResult = bTooLarge ? TAV_LimitExceeded : TAV_Success;
            Record->OriginalPrice32 = FitsInt32(Price.OriginalPrice) ? int32(Price.OriginalPrice) : 0;
            Record->DiscountPrice32 = bHasDiscount && FitsInt32(Discount) ? int32(Discount) : 0;
        }
        else
        {
            Record->PriceResult = TAV_Success;
            Record->OriginalPrice = std::max<int64>(Price.OriginalPrice, 0);
            Record->DiscountPrice = std::max<int64>(Discount, 0);
            Record->Decimals = Price.Decimals.IsSet() ? uint32(std::max(Price.Decimals.GetValue(), 0)) : 0;
        }
    }
    Record->ExpiryDateTimestamp = Entry.ExpiryDateTimestamp;
    Record->PurchasedCount = 0;
    Record->PurchaseLimit = Model.PurchaseLimit.IsSet() ? Model.PurchaseLimit.GetValue() : -1;
    Record->bAvailableForPurchase =
        !Model.AvailableForPurchase.IsSet() || Model.AvailableForPurchase.GetValue() ? 1 : 0;
    if (LayoutVersion >= 5)
    {
        Record->ReleaseDateTimestamp = UnixSecondsOr(Model.ReleaseDate);
        Record->EffectiveDateTimestamp = UnixSecondsOr(Model.EffectiveDate);
    }
    return Record;
}

TAV_Ecom_CatalogItem* MakeItemRecord(const FCachedItem& Entry)
{
    TAV_Ecom_CatalogItem* Record = NewZeroedBlock<TAV_Ecom_CatalogItem>();
    const FCatalogItemModel& Model = Entry.Model;
    Record->ApiVersion = 1;
    Record->CatalogNamespace = NewText(Model.Namespace);
    Record->Id = NewText(Model.Id);
    Record->EntitlementName = NewText(Model.EntitlementName);
    Record->Title = NewText(Model.Title);
    Record->Description = NewText(Model.Description);
    Record->LongDescription = NewOptionalText(Model.LongDescription);
    Record->TechnicalDetails = NewOptionalText(Model.TechnicalDetails);
    Record->Developer = NewOptionalText(Model.Developer);
    Record->ItemType = TAV_EIT_Other;
    if (Model.ItemType.IsSet())
    {
        if (Model.ItemType.GetValue() == ECatalogItemType::Durable)
            Record->ItemType = TAV_EIT_Durable;
        else if (Model.ItemType.GetValue() == ECatalogItemType::Consumable)
            Record->ItemType = TAV_EIT_Consumable;
    }
    Record->EntitlementEndDateTimestamp = Entry.EntitlementEndDateTimestamp;
    return Record;
}

TAV_Ecom_KeyImageInfo* MakeKeyImageRecord(const FKeyImageModel& Image)
{
    TAV_Ecom_KeyImageInfo* Record = NewZeroedBlock<TAV_Ecom_KeyImageInfo>();
    Record->ApiVersion = 1;
    Record->Type = NewOptionalText(Image.Type);
    Record->Url = NewText(Image.Url);
    Record->Width = Image.Width < 1 ? 0u : uint32(Image.Width);
    Record->Height = Image.Height < 1 ? 0u : uint32(Image.Height);
    return Record;
}

TAV_Ecom_CatalogRelease* MakeReleaseRecord(const FCachedItem& Entry, int32 Index)
{
    const TOptionalValue<TArray<FReleaseInfoModel>>& Releases = Entry.Model.ReleaseInfo;
    if (!Releases.IsSet() || Index < 0 || Index >= Releases.GetValue().Num())
        return nullptr;
    const FReleaseInfoModel& Release = Releases.GetValue()[Index];
    TAV_Ecom_CatalogRelease* Record = NewZeroedBlock<TAV_Ecom_CatalogRelease>();
    Record->ApiVersion = 1;
    Record->CompatibleAppIdCount = uint32(Release.CompatibleApps.Num());
    Record->CompatibleAppIds = NewTextArray(Release.CompatibleApps);
    Record->PlatformCount = uint32(Release.Platform.Num());
    Record->Platforms = NewTextArray(Release.Platform);
    Record->ReleaseNote = NewOptionalText(Release.ReleaseNote);
    return Record;
}

TAV_EResult GetEntitlementStaleness(const FCachedEntitlement& Entry, FEcomClock& Clock)
{
    return IsStale(Entry.FetchedAt, Clock) ? TAV_Ecom_EntitlementStale : TAV_Success;
}

TAV_EResult GetItemStaleness(const FCachedItem& Entry, FEcomClock& Clock)
{
    return IsStale(Entry.FetchedAt, Clock) ? TAV_Ecom_CatalogItemStale : TAV_Success;
}

TAV_EResult GetOfferStaleness(const FCachedOffer& Entry, FEcomClock& Clock)
{
    if (IsStale(Entry.FetchedAt, Clock))
        return TAV_Ecom_CatalogOfferStale;
    return Entry.Model.PriceInfo.IsSet() ? TAV_Success : TAV_Ecom_CatalogOfferPriceInvalid;
}

void ReleaseEntitlementRecord(TAV_Ecom_Entitlement* Record)
{
    if (!Record)
        return;
    FreeText(Record->EntitlementName);
    // A version 1 record owns only its first text.
    if (Record->ApiVersion > 1)
    {
        FreeText(Record->CatalogItemId);
        FreeText(Record->EntitlementId);
    }
    GetSdkAllocator().Free(Record);
}

void ReleaseOfferRecord(TAV_Ecom_CatalogOffer* Record)
{
    if (!Record)
        return;
    FreeText(Record->CatalogNamespace);
    FreeText(Record->Id);
    FreeText(Record->Title);
    FreeText(Record->Description);
    FreeText(Record->LongDescription);
    FreeText(Record->ReservedText);
    FreeText(Record->CurrencyCode);
    GetSdkAllocator().Free(Record);
}

void ReleaseItemRecord(TAV_Ecom_CatalogItem* Record)
{
    if (!Record)
        return;
    FreeText(Record->CatalogNamespace);
    FreeText(Record->Id);
    FreeText(Record->EntitlementName);
    FreeText(Record->Title);
    FreeText(Record->Description);
    FreeText(Record->LongDescription);
    FreeText(Record->TechnicalDetails);
    FreeText(Record->Developer);
    GetSdkAllocator().Free(Record);
}

void ReleaseKeyImageRecord(TAV_Ecom_KeyImageInfo* Record)
{
    if (!Record)
        return;
    FreeText(Record->Type);
    FreeText(Record->Url);
    GetSdkAllocator().Free(Record);
}

void ReleaseReleaseRecord(TAV_Ecom_CatalogRelease* Record)
{
    if (!Record)
        return;
    FreeText(Record->ReleaseNote);
    FreeTextArray(Record->CompatibleAppIds, Record->CompatibleAppIdCount);
    FreeTextArray(Record->Platforms, Record->PlatformCount);
    GetSdkAllocator().Free(Record);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Ecom_Entitlement_Release(TAV_Ecom_Entitlement* Entitlement)
{
    Vell::Tarnwick::ReleaseEntitlementRecord(Entitlement);
}

void TAV_Ecom_CatalogOffer_Release(TAV_Ecom_CatalogOffer* CatalogOffer)
{
    Vell::Tarnwick::ReleaseOfferRecord(CatalogOffer);
}

void TAV_Ecom_CatalogItem_Release(TAV_Ecom_CatalogItem* CatalogItem)
{
    Vell::Tarnwick::ReleaseItemRecord(CatalogItem);
}

void TAV_Ecom_KeyImageInfo_Release(TAV_Ecom_KeyImageInfo* KeyImageInfo)
{
    Vell::Tarnwick::ReleaseKeyImageRecord(KeyImageInfo);
}

void TAV_Ecom_CatalogRelease_Release(TAV_Ecom_CatalogRelease* CatalogRelease)
{
    Vell::Tarnwick::ReleaseReleaseRecord(CatalogRelease);
}
} // namespace TavHandWritten
