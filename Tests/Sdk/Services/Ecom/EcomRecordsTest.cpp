/// \file The commerce records the game receives: each field from the backend's JSON (absent fields, prices at
/// their edges, both offer layouts), the staleness verdicts on a driven clock, and releases that free every block.
#include "Sdk/Services/Ecom/EcomRecords.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

#include "Core/Memory/SdkAllocator.h"
#include "Support/CountingAllocator.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{
using namespace Vell::Tarnwick;

// Uses EXPECT rather than ASSERT because ASSERT macros return without a value and so do not
// compile in a function that returns one. After a failed parse the test carries on with whatever
// the model holds, already marked as failed.
template <typename ModelType> ModelType ReadModel(const char16_t* Json)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Json), Value)) << TavTest::Narrow(FWideString(Json));
    ModelType Model;
    EXPECT_TRUE(ModelType::ReadJson(Value, Model)) << TavTest::Narrow(FWideString(Json));
    return Model;
}

// Extra is spliced in just before the closing brace, so it must be empty or start with a comma.
// The fixed part leaves out every optional field, and a test adds just the ones it is about.
FCachedOffer MakeOffer(const char16_t* Extra)
{
    FCachedOffer Offer;
    const FWideString Json = FWideString::Sprintf(
        u"{\"id\":\"offer-1\",\"namespace\":\"ns\",\"title\":\"Title\",\"description\":\"\",\"items\":[]%s}", Extra);
    Offer.Model = ReadModel<FCatalogOfferModel>(*Json);
    // The index is set on the cached entry, not read from the JSON. Seven is the value the record
    // must report later.
    Offer.ServerIndex = 7;
    return Offer;
}

FCachedItem MakeItem(const char16_t* Extra)
{
    FCachedItem Item;
    const FWideString Json = FWideString::Sprintf(u"{\"id\":\"item-1\",\"namespace\":\"ns\",\"title\":\"T\","
                                                  u"\"description\":\"D\",\"entitlementName\":\"E\"%s}",
                                                  Extra);
    Item.Model = ReadModel<FCatalogItemModel>(*Json);
    return Item;
}

// Building a std::string from a null pointer is undefined. The marker also keeps a null text
// distinct from an empty one, a difference these tests check.
std::string Text(const char* Value)
{
    return Value ? std::string(Value) : std::string("<null>");
}

// One row holds the expected values for both layouts. Version 2 reports prices in the 32-bit
// fields and version 5 in the 64-bit ones; the pair a version does not use is expected to be 0.
struct FPriceCase
{
    const char16_t* PriceInfo;
    int32 Version;
    TAV_EResult PriceResult;
    int32 Original32;
    int32 Discount32;
    int64 Original;
    int64 Discount;
    uint8 Percentage;
    uint32 Decimals;
};

TEST(EcomRecords, OfferPricesAtTheirEdgesInBothLayouts)
{
    // In version 2 a price above 2147483647 gives TAV_LimitExceeded and leaves that field at 0,
    // though an original price that fits is kept when just the discount is too big. Version 5
    // takes 3000000000 as it is. A percentage of 150 is cut to 100, and negative numbers become 0
    // while the result stays a success.
    const FPriceCase Cases[] = {
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":3000000000}", 2, TAV_LimitExceeded, 0, 0, 0, 0, 0, 0},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":3000000000}", 5, TAV_Success, 0, 0, 3000000000, 0, 0, 0},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":2147483647,\"discountPrice\":2147483648}", 2, TAV_LimitExceeded,
         INT32_MAX, 0, 0, 0, 0, 0},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":999,\"discountPrice\":499,\"discountPercentage\":150,"
         u"\"decimals\":2}",
         2, TAV_Success, 999, 499, 0, 0, 100, 0},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":999,\"discountPrice\":499,\"discountPercentage\":150,"
         u"\"decimals\":2}",
         5, TAV_Success, 0, 0, 999, 499, 100, 2},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":-5,\"discountPrice\":-1,\"discountPercentage\":-3,"
         u"\"decimals\":-2}",
         5, TAV_Success, 0, 0, 0, 0, 0, 0},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":-5,\"discountPercentage\":-3}", 2, TAV_Success, 0, 0, 0, 0, 0,
         0},
    };
    int32 Row = 0;
    for (const FPriceCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << Row++);
        // The cached offer is a temporary that is gone once this statement ends, yet the currency
        // text is read afterwards. The record must therefore hold its own copies of the texts.
        TAV_Ecom_CatalogOffer* Record =
            MakeOfferRecord(MakeOffer(*FWideString::Sprintf(u",\"priceInfo\":%s", Case.PriceInfo)), Case.Version);
        ASSERT_NE(Record, nullptr);
        EXPECT_EQ(Record->ApiVersion, Case.Version);
        EXPECT_EQ(Text(Record->CurrencyCode), "USD");
        EXPECT_EQ(Record->PriceResult, Case.PriceResult);
        EXPECT_EQ(Record->OriginalPrice32, Case.Original32);
        EXPECT_EQ(Record->DiscountPrice32, Case.Discount32);
        EXPECT_EQ(Record->OriginalPrice, Case.Original);
        EXPECT_EQ(Record->DiscountPrice, Case.Discount);
        EXPECT_EQ(Record->DiscountPercentage, Case.Percentage);
        EXPECT_EQ(Record->Decimals, Case.Decimals);
        TAV_Ecom_CatalogOffer_Release(Record);
    }
}

TEST(EcomRecords, AnOfferWithEveryOptionalFieldAbsent)
{
    // The JSON carries a purchase count of 7 so that the 0 expected below proves it is ignored,
    // not merely absent.
    FCachedOffer Offer = MakeOffer(u",\"purchasedCount\":7");
    Offer.ExpiryDateTimestamp = -1;
    for (const int32 Version : {2, 5})
    {
        TAV_Ecom_CatalogOffer* Record = MakeOfferRecord(Offer, Version);
        EXPECT_EQ(Record->ServerIndex, 7);
        EXPECT_EQ(Text(Record->CatalogNamespace), "ns");
        EXPECT_EQ(Text(Record->Id), "offer-1");
        EXPECT_EQ(Text(Record->Description), "") << "present but empty is an empty text, never null";
        EXPECT_EQ(Record->LongDescription, nullptr);
        EXPECT_EQ(Record->ReservedText, nullptr);
        EXPECT_EQ(Record->CurrencyCode, nullptr);
        // With no price block at all the result is an invalid price and the currency is null,
        // unlike a negative price, which is accepted as 0.
        EXPECT_EQ(Record->PriceResult, TAV_Ecom_CatalogOfferPriceInvalid);
        EXPECT_EQ(Record->DiscountPercentage, 0);
        EXPECT_EQ(Record->ExpiryDateTimestamp, -1);
        EXPECT_EQ(Record->PurchasedCount, 0) << "the backend's count never reaches the game";
        EXPECT_EQ(Record->PurchaseLimit, -1);
        EXPECT_EQ(Record->bAvailableForPurchase, 1);
        // Version 5 reports a missing date as -1. In version 2 both date fields stay 0, so a
        // reader of that layout cannot use them to tell whether a date was given.
        EXPECT_EQ(Record->ReleaseDateTimestamp, Version == 5 ? -1 : 0);
        EXPECT_EQ(Record->EffectiveDateTimestamp, Version == 5 ? -1 : 0);
        TAV_Ecom_CatalogOffer_Release(Record);
    }
    const FCachedOffer Dated = MakeOffer(u",\"releaseDate\":\"2024-05-01T12:00:00.000Z\",\"purchaseLimit\":3,"
                                         u"\"availableForPurchase\":false,\"longDescription\":\"Long\"");
    TAV_Ecom_CatalogOffer* Record = MakeOfferRecord(Dated, 5);
    // The ISO text becomes whole seconds since the Unix epoch, in UTC.
    EXPECT_EQ(Record->ReleaseDateTimestamp, 1714564800);
    EXPECT_EQ(Record->PurchaseLimit, 3);
    EXPECT_EQ(Record->bAvailableForPurchase, 0);
    EXPECT_EQ(Text(Record->LongDescription), "Long");
    TAV_Ecom_CatalogOffer_Release(Record);
}

// Only the durable and consumable types have values of their own here. Other type names, and a
// missing type, all map to TAV_EIT_Other, so an unfamiliar type from the backend does not fail the
// record.
TEST(EcomRecords, ItemTypesAndOptionalTexts)
{
    const struct
    {
        const char16_t* Extra;
        TAV_EEcomItemType Type;
    } Cases[] = {{u",\"itemType\":\"DURABLE\"", TAV_EIT_Durable},
                 {u",\"itemType\":\"CONSUMABLE\"", TAV_EIT_Consumable},
                 {u",\"itemType\":\"SUBSCRIPTION\"", TAV_EIT_Other},
                 {u",\"itemType\":\"WALLETCASH\"", TAV_EIT_Other},
                 {u"", TAV_EIT_Other}};
    for (const auto& Case : Cases)
    {
        FCachedItem Item = MakeItem(Case.Extra);
        Item.EntitlementEndDateTimestamp = -1;
        TAV_Ecom_CatalogItem* Record = MakeItemRecord(Item);
        EXPECT_EQ(Record->ItemType, Case.Type) << TavTest::Narrow(FWideString(Case.Extra));
        EXPECT_EQ(Text(Record->EntitlementName), "E");
        EXPECT_EQ(Record->LongDescription, nullptr);
        EXPECT_EQ(Record->TechnicalDetails, nullptr);
        EXPECT_EQ(Record->Developer, nullptr);
        EXPECT_EQ(Record->EntitlementEndDateTimestamp, -1);
        TAV_Ecom_CatalogItem_Release(Record);
    }
}

TEST(EcomRecords, KeyImageWidthsAndReleaseLists)
{
    // The model's sizes are signed and the record's are unsigned. A plain cast would turn -4 into
    // 4294967292, so negative sizes must become 0.
    for (const auto& [Width, Expected] : {std::pair{0, 0u}, std::pair{-4, 0u}, std::pair{640, 640u}})
    {
        const FKeyImageModel Image = ReadModel<FKeyImageModel>(
            *FWideString::Sprintf(u"{\"url\":\"https://x/a.png\",\"width\":%d,\"height\":%d}", Width, Width));
        TAV_Ecom_KeyImageInfo* Record = MakeKeyImageRecord(Image);
        EXPECT_EQ(Record->Width, Expected);
        EXPECT_EQ(Record->Height, Expected);
        EXPECT_EQ(Record->Type, nullptr);
        EXPECT_EQ(Text(Record->Url), "https://x/a.png");
        TAV_Ecom_KeyImageInfo_Release(Record);
    }

    // The two releases mirror each other: the first has platforms but no apps or note, the second
    // has an app and a note but no platforms. A mix-up of the lists or of the release index would
    // show.
    const FCachedItem Item = MakeItem(u",\"releaseInfo\":[{\"compatibleApps\":[],\"platform\":[\"Windows\",\"Mac\"]},"
                                      u"{\"compatibleApps\":[\"app\"],\"platform\":[],\"releaseNote\":\"n\"}]");
    TAV_Ecom_CatalogRelease* First = MakeReleaseRecord(Item, 0);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->CompatibleAppIdCount, 0u);
    EXPECT_NE(First->CompatibleAppIds, nullptr) << "an empty list still gets its array";
    // Asserted, not just expected, because the next lines index the array and would read past its
    // end if the count were smaller.
    ASSERT_EQ(First->PlatformCount, 2u);
    EXPECT_EQ(Text(First->Platforms[0]), "Windows");
    EXPECT_EQ(Text(First->Platforms[1]), "Mac");
    EXPECT_EQ(First->ReleaseNote, nullptr);
    TAV_Ecom_CatalogRelease* Second = MakeReleaseRecord(Item, 1);
    EXPECT_EQ(Text(Second->CompatibleAppIds[0]), "app");
    EXPECT_EQ(Text(Second->ReleaseNote), "n");
    TAV_Ecom_CatalogRelease_Release(First);
    TAV_Ecom_CatalogRelease_Release(Second);
    // An index past the end, a negative index and an item with no release list all return null and
    // leave nothing to release.
    EXPECT_EQ(MakeReleaseRecord(Item, 2), nullptr);
    EXPECT_EQ(MakeReleaseRecord(Item, -1), nullptr);
    EXPECT_EQ(MakeReleaseRecord(MakeItem(u""), 0), nullptr);
}

TEST(EcomRecords, EntitlementFields)
{
    FCachedEntitlement Entry;
    Entry.Model = ReadModel<FEntitlementModel>(
        u"{\"id\":\"ent-1\",\"entitlementName\":\"Sword\",\"catalogItemId\":\"item-1\",\"namespace\":\"ns\"}");
    Entry.ServerIndex = 12;
    TAV_Ecom_Entitlement* Record = MakeEntitlementRecord(Entry);
    EXPECT_EQ(Record->ApiVersion, 2);
    EXPECT_EQ(Text(Record->EntitlementName), "Sword");
    EXPECT_EQ(Text(Record->EntitlementId), "ent-1");
    EXPECT_EQ(Text(Record->CatalogItemId), "item-1");
    EXPECT_EQ(Record->ServerIndex, 12);
    // A missing redeemed flag reads as not redeemed and a missing end time as -1. Setting the
    // optional value to true below shows that a present flag does come through.
    EXPECT_EQ(Record->bRedeemed, 0) << "absent";
    EXPECT_EQ(Record->EndTimestamp, -1);
    TAV_Ecom_Entitlement_Release(Record);

    Entry.Model.Redeemed = TOptionalValue<bool>(true);
    Record = MakeEntitlementRecord(Entry);
    EXPECT_EQ(Record->bRedeemed, 1);
    TAV_Ecom_Entitlement_Release(Record);
}

// Every model here fills the optional texts and lists, so each block a record can own is likely to
// exist and a release that skips one leaves it live.
TEST(EcomRecords, EachReleaseFreesEveryBlockItOwns)
{
    ASSERT_TRUE(TavTest::IsCountingAllocatorInstalled());
    FCachedEntitlement Entitlement;
    Entitlement.Model = ReadModel<FEntitlementModel>(
        u"{\"id\":\"e\",\"entitlementName\":\"n\",\"catalogItemId\":\"c\",\"namespace\":\"ns\"}");
    const FCachedOffer Offer = MakeOffer(u",\"longDescription\":\"L\",\"priceInfo\":{\"currencyCode\":\"EUR\","
                                         u"\"originalPrice\":1}");
    const FCachedItem Item = MakeItem(u",\"developer\":\"d\",\"technicalDetails\":\"t\",\"longDescription\":\"l\","
                                      u"\"releaseInfo\":[{\"compatibleApps\":[\"a\",\"b\"],\"platform\":[]}]");
    const FKeyImageModel Image =
        ReadModel<FKeyImageModel>(u"{\"type\":\"Thumbnail\",\"url\":\"u\",\"width\":1,\"height\":1}");

    // Counting starts here, after the models are built, so their own allocations do not blur the
    // totals.
    TavTest::FAllocationDelta Delta;
    TAV_Ecom_Entitlement_Release(MakeEntitlementRecord(Entitlement));
    // One block for the record and one for each of its three texts. The figure is exact, so an
    // extra temporary block from the counted allocator would fail the test too.
    EXPECT_EQ(Delta.Allocations(), 4);
    // The same offer goes through both layouts, since the release has to tell from the record's
    // version which fields it owns.
    TAV_Ecom_CatalogOffer_Release(MakeOfferRecord(Offer, 2));
    TAV_Ecom_CatalogOffer_Release(MakeOfferRecord(Offer, 5));
    TAV_Ecom_CatalogItem_Release(MakeItemRecord(Item));
    TAV_Ecom_KeyImageInfo_Release(MakeKeyImageRecord(Image));
    TAV_Ecom_CatalogRelease_Release(MakeReleaseRecord(Item, 0));
    EXPECT_EQ(Delta.LiveBlocks(), 0);
    EXPECT_EQ(Delta.Frees(), Delta.Allocations());

    // Null records are ignored.
    TAV_Ecom_Entitlement_Release(nullptr);
    TAV_Ecom_CatalogOffer_Release(nullptr);
    TAV_Ecom_CatalogItem_Release(nullptr);
    TAV_Ecom_KeyImageInfo_Release(nullptr);
    TAV_Ecom_CatalogRelease_Release(nullptr);
    // Each block accounts for one allocating and one freeing call. Equality after the null
    // releases shows that they made no allocator call at all.
    EXPECT_EQ(Delta.Calls(), 2 * Delta.Allocations());
}

TEST(EcomRecords, AVersionOneEntitlementOwnsOnlyItsFirstText)
{
    // A version 1 record from an older library: its other texts are not the library's to free.
    TAV_Ecom_Entitlement* Record =
        static_cast<TAV_Ecom_Entitlement*>(GetSdkAllocator().Allocate(sizeof(TAV_Ecom_Entitlement), 0));
    // Zeroing first leaves every pointer null, so the release meets just the fields set below.
    std::memset(Record, 0, sizeof(*Record));
    Record->ApiVersion = 1;
    // The name comes from the same allocator as the record, because the release hands both back to
    // it. The other two texts are string literals, and freeing those would be invalid.
    char* Name = static_cast<char*>(GetSdkAllocator().Allocate(2, 0));
    Name[0] = 'n';
    Name[1] = 0;
    Record->EntitlementName = Name;
    Record->EntitlementId = "not the library's";
    Record->CatalogItemId = "not the library's";
    TavTest::FAllocationDelta Delta;
    TAV_Ecom_Entitlement_Release(Record);
    // Two frees, the name and the record itself. Counting began after both were allocated, so the
    // setup adds nothing.
    EXPECT_EQ(Delta.Frees(), 2);
}

FCalendarTime GClockReadings[2];
int32 GClockCalls = 0;
// The first call after a reset gets the first reading and every later call the second. The call
// count thus tells how often a verdict looked at the clock. The seam takes plain functions, so the
// script lives in globals.
FCalendarTime ScriptedUtcNow()
{
    return GClockReadings[GClockCalls++ == 0 ? 0 : 1];
}
// A constant seconds reading adds no elapsed time, which leaves the scripted UTC readings to drive
// the verdicts.
double ZeroSeconds()
{
    return 0.0;
}

TEST(EcomRecords, StalenessVerdictsTakeASecondReadingOncePerTick)
{
    ResetEcomSettingsForTesting();
    // Must equal the TTL the settings hold after the reset above, since the fetch times below are
    // placed one tick inside it or exactly on it.
    const int64 Ttl = EcomTtlToTicks(60.0f);
    const FCalendarTime Now(2024, 5, 1, 12, 0, 0);
    FPlatformClockSeam::SetForTesting(&ZeroSeconds, &ScriptedUtcNow);
    FEcomClock Clock;
    FCachedEntitlement Entitlement;
    FCachedOffer Priceless = MakeOffer(u"");
    FCachedItem Item = MakeItem(u"");

    auto Reset = [&](FCalendarTime First, FCalendarTime Second)
    {
        GClockReadings[0] = First;
        GClockReadings[1] = Second;
        GClockCalls = 0;
    };
    // One tick of life is left, so the first reading already proves the entries fresh and no
    // second one is taken. Two verdicts therefore make two calls.
    Entitlement.FetchedAt = Item.FetchedAt = Priceless.FetchedAt = Now.TickCount - Ttl + 1;
    Reset(Now, Now);
    EXPECT_EQ(GetEntitlementStaleness(Entitlement, Clock), TAV_Success);
    EXPECT_EQ(GetOfferStaleness(Priceless, Clock), TAV_Ecom_CatalogOfferPriceInvalid) << "fresh but priceless";
    EXPECT_EQ(GClockCalls, 2) << "a fresh verdict reads once";

    Entitlement.FetchedAt = Item.FetchedAt = Priceless.FetchedAt = Now.TickCount - Ttl;
    Reset(Now, Now);
    // The first reading says stale, so a new one is taken to confirm it, which makes two calls for
    // a single verdict.
    EXPECT_EQ(GetItemStaleness(Item, Clock), TAV_Ecom_CatalogItemStale) << "received exactly one TTL ago";
    EXPECT_EQ(GClockCalls, 2);
    Reset(Now, Now);
    // Staleness outranks the missing price: the same offer gave the price error while it was
    // fresh. The re-reading for this tick is already spent, so this verdict makes just one call.
    EXPECT_EQ(GetOfferStaleness(Priceless, Clock), TAV_Ecom_CatalogOfferStale);
    EXPECT_EQ(GClockCalls, 1) << "one new reading per tick";

    // A second reading that finds the system time set back decides.
    Clock.AdvanceTick();
    // Advancing the tick allows another confirming reading. The entry expires exactly at Now, and
    // the second reading is ten ticks before that, so the entry counts as fresh again.
    Reset(Now, FCalendarTime::FromTicks(Now.TickCount - 10));
    EXPECT_EQ(GetEntitlementStaleness(Entitlement, Clock), TAV_Success);
    EXPECT_EQ(GClockCalls, 2);
    // Restores the real clock. The seam is process-wide, so later tests would otherwise keep
    // getting scripted times.
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
}
} // namespace
