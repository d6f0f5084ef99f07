/// \file The commerce models' reading rules, and the checkout's receipt readers and browser status attribute.
#include "Sdk/WebApi/Ecommerce/CheckoutReceipt.h"
#include "Sdk/WebApi/Ecommerce/EcommerceWebApi.h"
#include "Support/Overlay/JsonBridgeValues.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using TavTest::Narrow;

FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value)) << Narrow(FWideString(Text));
    return Value;
}

// ---- Models ---------------------------------------------------------------------------------------------------

TEST(CommerceModels, EnumerationTextsAndThePlatformSegment)
{
    ECatalogItemType Item = ECatalogItemType::Dummy;
    EXPECT_TRUE(ParseCatalogItemType(FWideString(u"durable"), Item));
    EXPECT_EQ(Item, ECatalogItemType::Durable);
    EXPECT_TRUE(ParseCatalogItemType(FWideString(u"WalletCash"), Item));
    EXPECT_EQ(Item, ECatalogItemType::WalletCash);
    for (const char16_t* Refused : {u"", u"DURABLE ", u"DURABL", u"DURABLEX", u"D\u00dcRABLE"})
        EXPECT_FALSE(ParseCatalogItemType(FWideString(Refused), Item)) << Narrow(FWideString(Refused));
    EEntitlementType Entitlement = EEntitlementType::Audience;
    EXPECT_TRUE(ParseEntitlementType(FWideString(u"ingameitem"), Entitlement));
    EXPECT_EQ(Entitlement, EEntitlementType::InGameItem);
    EXPECT_FALSE(ParseEntitlementType(FWideString(u"DURABLE"), Entitlement));

    EXPECT_EQ(CommercePlatformToString(ECommercePlatform(0)), FWideString(u"VELL"));
    EXPECT_EQ(CommercePlatformToString(ECommercePlatform(6)), FWideString(u"GOOGLEPLAY"));
    EXPECT_EQ(CommercePlatformToString(ECommercePlatform(7)), FWideString());
    EXPECT_EQ(CommercePlatformToString(ECommercePlatform(255)), FWideString());
}

TEST(CommerceModels, OptionalInt64Conversions)
{
    struct FCase
    {
        const char16_t* Json;
        bool bRead;
        bool bSet;
        int64 Value;
    };
    const FCase Cases[] = {
        {u"null", true, false, 0},
        {u"true", true, true, 1},
        {u"false", true, true, 0},
        {u"-5", true, true, -5},
        {u"9223372036854775807", true, true, INT64_MAX},
        {u"9223372036854775808", false, false, 0},
        {u"18446744073709551615", false, false, 0},
        {u"1.000000001", true, true, 1},
        {u"2.9", true, true, 2},
        {u"-2.9", true, true, -2},
        {u"1e19", false, false, 0},
        {u"\"5\"", false, false, 0},
        {u"[5]", false, false, 0},
    };
    for (const FCase& Case : Cases)
    {
        TOptionalValue<int64> Out = int64(77);
        EXPECT_EQ(TryReadJsonOptionalInt64(Parse(Case.Json), Out), Case.bRead) << Narrow(FWideString(Case.Json));
        EXPECT_EQ(Out.IsSet(), Case.bSet) << Narrow(FWideString(Case.Json));
        if (Out.IsSet())
            EXPECT_EQ(Out.GetValue(), Case.Value) << Narrow(FWideString(Case.Json));
    }
}

// One image, one release and one price read alone: what each accepts and refuses.
TEST(CommerceModels, FieldKindsAndPresence)
{
    struct FCase
    {
        const char16_t* Json;
        bool bRead;
    };
    const FCase Images[] = {
        {u"{\"height\":1,\"url\":\"u\",\"width\":2}", true},
        {u"{\"HEIGHT\":true,\"URL\":\"\",\"Width\":2,\"extra\":[1]}", true},
        {u"{\"height\":\"5\",\"url\":\"u\",\"width\":2}", false},
        {u"{\"height\":1,\"url\":\"u\",\"width\":2,\"uploadedDate\":\"yesterday\"}", false},
        {u"{\"height\":1,\"url\":\"u\",\"width\":2,\"uploadedDate\":null,\"size\":null}", true},
        {u"{\"height\":1,\"url\":null,\"width\":2}", false},
        {u"{\"height\":1,\"url\":\"u\",\"width\":2,\"md5\":5}", false},
        {u"[]", false},
    };
    for (const FCase& Case : Images)
    {
        FKeyImageModel Image;
        EXPECT_EQ(FKeyImageModel::ReadJson(Parse(Case.Json), Image), Case.bRead) << Narrow(FWideString(Case.Json));
    }
    FKeyImageModel Image;
    ASSERT_TRUE(FKeyImageModel::ReadJson(
        Parse(u"{\"height\":true,\"url\":\"u\",\"width\":2,\"uploadedDate\":\"2024-02-03T04:05:06.007Z\"}"), Image));
    EXPECT_EQ(Image.Height, 1);
    EXPECT_TRUE(Image.UploadedDate.IsSet());
    EXPECT_FALSE(Image.Size.IsSet());

    const FCase Releases[] = {
        {u"{\"compatibleApps\":[],\"platform\":[]}", true},
        {u"{\"compatibleApps\":[]}", false},
        {u"{\"compatibleApps\":[],\"platform\":[\"Windows\",3]}", false},
        {u"{\"compatibleApps\":null,\"platform\":[]}", false},
    };
    for (const FCase& Case : Releases)
    {
        FReleaseInfoModel Release;
        EXPECT_EQ(FReleaseInfoModel::ReadJson(Parse(Case.Json), Release), Case.bRead) << Narrow(FWideString(Case.Json));
    }

    const FCase Prices[] = {
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":999,\"discountPrice\":null}", true},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":null}", false},
        {u"{\"currencyCode\":\"USD\",\"originalPrice\":9223372036854775808}", false},
    };
    for (const FCase& Case : Prices)
    {
        FPriceInfoModel Price;
        EXPECT_EQ(FPriceInfoModel::ReadJson(Parse(Case.Json), Price), Case.bRead) << Narrow(FWideString(Case.Json));
    }

    FOwnershipItemModel Owned;
    EXPECT_TRUE(FOwnershipItemModel::ReadJson(Parse(u"{\"itemId\":\"X\",\"namespace\":\"N\",\"owned\":1}"), Owned));
    EXPECT_TRUE(Owned.bOwned);
    EXPECT_FALSE(FOwnershipItemModel::ReadJson(Parse(u"{\"itemId\":\"X\",\"namespace\":\"N\"}"), Owned));

    FEntitlementModel Entitlement;
    EXPECT_TRUE(FEntitlementModel::ReadJson(
        Parse(u"{\"catalogItemId\":\"C\",\"entitlementName\":\"E\",\"id\":\"I\",\"namespace\":\"N\"}"), Entitlement));
    EXPECT_FALSE(Entitlement.EntitlementType.IsSet());
}

TEST(CommerceModels, RedeemBodyText)
{
    FRedeemEntitlementsRequestModel Model;
    EXPECT_EQ(FRedeemEntitlementsRequestModel::ToJsonText(Model),
              FWideString(u"{\"entitlementIds\":[],\"sandboxId\":\"\"}"));
    Model.EntitlementIds = TArray<FWideString>{FWideString(u"I\"1"), FWideString(u"I2")};
    Model.SandboxId = FWideString(u"S");
    EXPECT_EQ(FRedeemEntitlementsRequestModel::ToJsonText(Model),
              FWideString(u"{\"entitlementIds\":[\"I\\\"1\",\"I2\"],\"sandboxId\":\"S\"}"));
}

// ---- Checkout receipts ------------------------------------------------------------------------------------------

TEST(CheckoutReceipt, OffersWithTheirItemsInReceiptOrder)
{
    const FJsBridgeOwnedValue Offers = MakeBridgeValueFromJson(
        Parse(u"[{\"OfferNamespace\":\"N1\",\"OfferId\":\"O1\",\"Items\":["
              u"{\"ItemId\":\"A\",\"EntitlementId\":\"EA\",\"EntitlementName\":\"NA\",\"More\":1},"
              u"{\"ItemId\":\"B\",\"EntitlementId\":\"EB\",\"EntitlementName\":\"\"}]},"
              u"{\"OfferNamespace\":\"N2\",\"OfferId\":\"O2\",\"Items\":[{\"ItemId\":\"C\",\"EntitlementId\":\"EC\","
              u"\"EntitlementName\":\"NC\"}]}]"));
    TArray<FCheckoutReceiptOffer> Read;
    ASSERT_TRUE(ReadCheckoutReceiptOffers(&Offers, Read));
    ASSERT_EQ(Read.Num(), 2);
    EXPECT_EQ(Read[0].OfferNamespace, FWideString(u"N1"));
    EXPECT_EQ(Read[0].OfferId, FWideString(u"O1"));
    ASSERT_EQ(Read[0].Items.Num(), 2);
    EXPECT_EQ(Read[0].Items[1].ItemId, FWideString(u"B"));
    EXPECT_EQ(Read[0].Items[1].EntitlementId, FWideString(u"EB"));
    EXPECT_TRUE(Read[0].Items[1].EntitlementName.IsEmpty());
    ASSERT_EQ(Read[1].Items.Num(), 1);
    EXPECT_EQ(Read[1].Items[0].EntitlementName, FWideString(u"NC"));

    const FJsBridgeOwnedValue Empty = MakeBridgeValueFromJson(Parse(u"[]"));
    Read.Add(FCheckoutReceiptOffer());
    EXPECT_TRUE(ReadCheckoutReceiptOffers(&Empty, Read));
    EXPECT_EQ(Read.Num(), 0);
    const FJsBridgeOwnedValue NoItems =
        MakeBridgeValueFromJson(Parse(u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[]}]"));
    ASSERT_TRUE(ReadCheckoutReceiptOffers(&NoItems, Read));
    EXPECT_EQ(Read[0].Items.Num(), 0);
}

TEST(CheckoutReceipt, MalformedReceiptsFailWhole)
{
    const char16_t* Refused[] = {
        u"null",
        u"{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[]}",
        u"[\"offer\"]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\"}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":{}}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":7,\"Items\":[]}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[\"item\"]}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[{\"ItemId\":\"A\",\"EntitlementId\":\"E\"}]}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[{\"ItemId\":\"A\",\"EntitlementId\":5,"
        u"\"EntitlementName\":\"X\"}]}]",
        u"[{\"OfferNamespace\":\"N\",\"OfferId\":\"O\",\"Items\":[{\"ItemId\":null,\"EntitlementId\":\"E\","
        u"\"EntitlementName\":\"X\"}]}]",
    };
    for (const char16_t* Text : Refused)
    {
        const FJsBridgeOwnedValue Value = MakeBridgeValueFromJson(Parse(Text));
        TArray<FCheckoutReceiptOffer> Read;
        EXPECT_FALSE(ReadCheckoutReceiptOffers(&Value, Read)) << Narrow(FWideString(Text));
    }
    TArray<FCheckoutReceiptOffer> Read;
    EXPECT_FALSE(ReadCheckoutReceiptOffers(nullptr, Read));
    const FJsBridgeOwnedValue Receipt = MakeBridgeValueFromJson(Parse(u"{\"TransactionId\":\"T\"}"));
    EXPECT_FALSE(ReadCheckoutReceiptOffers(Receipt.GetMember("Offers"), Read));
}

// Each text may be MaxCheckoutReceiptTextBytes UTF-8 bytes long (here two bytes a character); one byte more fails the
// receipt whole.
TEST(CheckoutReceipt, TextsLongerThanTheirBoundFailWhole)
{
    const std::u16string AtBound(MaxCheckoutReceiptTextBytes / 2, u'\u00e9');
    const char16_t* Members[] = {u"OfferNamespace", u"OfferId", u"ItemId", u"EntitlementId", u"EntitlementName"};
    for (const char16_t* Member : Members)
    {
        for (const bool bOver : {false, true})
        {
            SCOPED_TRACE(Narrow(FWideString(Member)) + (bOver ? " over" : " at") + " the bound");
            auto Text = [&](const char16_t* Name)
            { return std::u16string(u"\"") + (Name == Member ? AtBound + (bOver ? u"x" : u"") : u"x") + u"\""; };
            const std::u16string Json = u"[{\"OfferNamespace\":" + Text(u"OfferNamespace") + u",\"OfferId\":" +
                                        Text(u"OfferId") + u",\"Items\":[{\"ItemId\":" + Text(u"ItemId") +
                                        u",\"EntitlementId\":" + Text(u"EntitlementId") + u",\"EntitlementName\":" +
                                        Text(u"EntitlementName") + u"}]}]";
            const FJsBridgeOwnedValue Value = MakeBridgeValueFromJson(Parse(Json.c_str()));
            TArray<FCheckoutReceiptOffer> Read;
            EXPECT_EQ(ReadCheckoutReceiptOffers(&Value, Read), !bOver);
        }
    }
    // The receipt's own texts (its id and state) are read the same way.
    const FJsBridgeOwnedValue Longest{FWideString(AtBound.c_str())};
    const FJsBridgeOwnedValue Longer{FWideString((AtBound + u"x").c_str())};
    const FJsBridgeOwnedValue Number{7};
    FWideString Read;
    EXPECT_TRUE(ReadCheckoutReceiptText(&Longest, Read));
    EXPECT_EQ(Read.Len(), int32(AtBound.size()));
    EXPECT_FALSE(ReadCheckoutReceiptText(&Longer, Read));
    EXPECT_FALSE(ReadCheckoutReceiptText(&Number, Read));
}

TEST(CheckoutReceipt, BrowserStatusAttribute)
{
    struct FCase
    {
        int32 Status;
        const char16_t* Text;
    };
    const FCase Cases[] = {{0, u"BeginLoad"}, {1, u"EndLoad"}, {2, u"LoadError"}, {3, u"Closed"},
                           {4, u"Crashed"},   {5, u""},        {-1, u""}};
    for (const FCase& Case : Cases)
    {
        FWideString Name(u"LastStatusEvent");
        const FEventAttribute Attribute = MakeBrowserStatusAttribute(std::move(Name), EBrowserStatus(Case.Status));
        EXPECT_TRUE(Name.IsEmpty());
        EXPECT_EQ(Attribute.Name, FWideString(u"LastStatusEvent"));
        EXPECT_EQ(Attribute.Value, FWideString(Case.Text)) << Case.Status;
        EXPECT_EQ(Attribute.Kind, 0);
        EXPECT_EQ(Attribute.Int64Value, 0);
        EXPECT_EQ(Attribute.Int32Value, 0);
    }
}

} // namespace
