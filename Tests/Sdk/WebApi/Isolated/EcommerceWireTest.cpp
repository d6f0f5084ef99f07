/// \file The commerce operations against the local test backend: offers, entitlements, ownership, tokens, redeem.
/// Its own process: the account ids need the process's id registry.
#include "Sdk/WebApi/Ecommerce/EcommerceWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
using TavTest::Narrow;

// ---- On the wire ------------------------------------------------------------------------------------------------

class EcommerceWire : public TavTest::FServiceWireTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FServiceWireTest::SetUp();
        // These requests carry no login: the backend serves them without a bearer.
        Backend().Control("POST", "/control/ecommerce/settings", "{\"anonymous\":true}");
        Account = FVellAccountId::FromString(FWideString(u"A"));
    }
    // An account of its own per test: the backend keeps purchases for the whole run.
    FVellAccountId Fresh(const char16_t* Name) { return FVellAccountId::FromString(FWideString(Name)); }
    void Grant(const std::string& Account, const std::string& EntitlementsJson)
    {
        Backend().Control("POST", "/control/ecommerce/entitlements/" + Account, EntitlementsJson);
    }
    static std::string Entitlement(const std::string& Id, const std::string& Name, const std::string& Sandbox,
                                   const std::string& Item, bool bRedeemed = false)
    {
        return "{\"id\":\"" + Id + "\",\"entitlementName\":\"" + Name + "\",\"namespace\":\"" + Sandbox +
               "\",\"catalogItemId\":\"" + Item +
               "\",\"entitlementType\":\"ENTITLEMENT\",\"redeemed\":" + (bRedeemed ? "true" : "false") +
               ",\"grantDate\":\"2024-01-02T03:04:05.000Z\"}";
    }

    TWebResult<FCatalogOfferPageModel> Offers(const FGetOffersForVellAccountParams& Params)
    {
        return Send<FCatalogOfferPageModel>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            { return EcommerceWebApi::GetOffersForVellAccount(P, Params, std::move(Done)); });
    }
    TWebResult<TArray<FEntitlementModel>> Entitlements(const FGetV2EntitlementsParams& Params)
    {
        return Send<TArray<FEntitlementModel>>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            { return EcommerceWebApi::GetV2Entitlements(P, Params, std::move(Done)); });
    }
    TWebResult<TArray<FOwnershipItemModel>> Ownership(const FCheckOwnershipParams& Params)
    {
        return Send<TArray<FOwnershipItemModel>>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            { return EcommerceWebApi::CheckOwnership(P, Params, std::move(Done)); });
    }
    TWebResult<FWideString> OwnershipToken(const FCheckOwnershipTokenParams& Params)
    {
        return Send<FWideString>([&](FVaveRazidPlatform& P, auto&& Done)
                                 { return EcommerceWebApi::CheckOwnershipToken(P, Params, std::move(Done)); });
    }
    TWebResult<FWideString> EntitlementToken(const FCheckEntitlementTokenParams& Params)
    {
        return Send<FWideString>([&](FVaveRazidPlatform& P, auto&& Done)
                                 { return EcommerceWebApi::CheckEntitlementToken(P, Params, std::move(Done)); });
    }
    TWebResult<FRedeemEntitlementsResultModel> Redeem(const FRedeemEntitlementsParams& Params)
    {
        return Send<FRedeemEntitlementsResultModel>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            { return EcommerceWebApi::RedeemEntitlements(P, Params, std::move(Done)); });
    }

    FVellAccountId Account;
};

TEST_F(EcommerceWire, OffersPageByPageWithTheirModels)
{
    Backend().Control(
        "PUT", "/control/ecommerce/offers/N",
        "[{\"id\":\"O1\",\"namespace\":\"N\",\"title\":\"Sword\",\"description\":\"d\",\"availableForPurchase\":true,"
        "\"keyImages\":[],\"priceInfo\":{\"currencyCode\":\"USD\",\"originalPrice\":1999,\"discountPrice\":null,"
        "\"decimals\":2},\"releaseDate\":\"2024-05-06T07:08:09.010Z\",\"items\":[{\"id\":\"X\",\"namespace\":\"N\","
        "\"title\":\"Sword\",\"description\":\"d\",\"entitlementName\":\"sword\",\"itemType\":\"durable\","
        "\"releaseInfo\":[{\"compatibleApps\":[],\"platform\":[\"Windows\"]}]}]},"
        "{\"id\":\"O2\",\"namespace\":\"N\",\"title\":\"Gold\",\"description\":\"\",\"items\":[]}]");
    FGetOffersForVellAccountParams Params;
    Params.IdentityId = Account;
    Params.Namespace = FWideString(u"N");
    Params.Start = 0;
    Params.Count = 100;
    Params.Locale = FWideString(u"en");
    TWebResult<FCatalogOfferPageModel> Page = Offers(Params);
    EXPECT_EQ(LastLine(), "GET /v2/identities/A/namespaces/N/offers?start=0&count=100&locale=en");
    EXPECT_EQ(Header(LastRequest(), u"Accept"), "application/json");
    ASSERT_EQ(Page.GetResultCode(), TAV_Success);
    const FCatalogOfferPageModel& Model = Page.GetValue();
    ASSERT_EQ(Model.Elements.Num(), 2);
    EXPECT_EQ(Model.Paging.Total, 2);
    const FCatalogOfferModel& First = Model.Elements[0];
    EXPECT_TRUE(First.KeyImages.IsSet());
    EXPECT_EQ(First.KeyImages.GetValue().Num(), 0);
    ASSERT_TRUE(First.PriceInfo.IsSet());
    EXPECT_EQ(First.PriceInfo.GetValue().OriginalPrice, 1999);
    EXPECT_FALSE(First.PriceInfo.GetValue().DiscountPrice.IsSet());
    ASSERT_EQ(First.Items.Num(), 1);
    ASSERT_TRUE(First.Items[0].ItemType.IsSet());
    EXPECT_EQ(First.Items[0].ItemType.GetValue(), ECatalogItemType::Durable);
    EXPECT_FALSE(Model.Elements[1].KeyImages.IsSet());

    Params.Start = 1;
    Params.Count = 1;
    Page = Offers(Params);
    ASSERT_EQ(Page.GetResultCode(), TAV_Success);
    ASSERT_EQ(Page.GetValue().Elements.Num(), 1);
    EXPECT_EQ(Page.GetValue().Elements[0].Id, FWideString(u"O2"));
    EXPECT_EQ(Page.GetValue().Paging.Start, 1);
    EXPECT_EQ(Page.GetValue().Paging.Total, 2);

    FGetOffersForVellAccountParams Bare;
    Bare.IdentityId = Account;
    Bare.Namespace = FWideString(u"N");
    EXPECT_EQ(Offers(Bare).GetResultCode(), TAV_Success);
    EXPECT_EQ(LastLine(), "GET /v2/identities/A/namespaces/N/offers");
    EXPECT_EQ(LastUrl.find('?'), std::string::npos) << LastUrl;
}

TEST_F(EcommerceWire, EntitlementsFilteredByNameSandboxAndRedemption)
{
    Grant("ents", "[" + Entitlement("E1", "X", "S", "CX") + "," + Entitlement("E2", "Y", "S", "CY") + "," +
                      Entitlement("E3", "Z", "S", "CZ") + "," + Entitlement("E4", "X", "T", "CX") + "," +
                      Entitlement("E5", "Y", "S", "CY", true) + "]");
    FGetV2EntitlementsParams Params;
    Params.IdentityId = Fresh(u"ents");
    Params.SandboxId = FWideString(u"S");
    Params.EntitlementName = TArray<FWideString>{FWideString(u"X"), FWideString(u"Y")};
    Params.Start = 0;
    Params.Count = 100;
    Params.IncludeRedeemed = false;
    TWebResult<TArray<FEntitlementModel>> Result = Entitlements(Params);
    EXPECT_EQ(LastLine(), "GET /v1/identities/ents/entitlements?sandboxId=S&entitlementName=X&entitlementName=Y&"
                          "start=0&count=100&includeRedeemed=false");
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    ASSERT_EQ(Result.GetValue().Num(), 2);
    EXPECT_EQ(Result.GetValue()[0].Id, FWideString(u"E1"));
    EXPECT_EQ(Result.GetValue()[1].Id, FWideString(u"E2"));
    ASSERT_TRUE(Result.GetValue()[0].EntitlementType.IsSet());
    EXPECT_EQ(Result.GetValue()[0].EntitlementType.GetValue(), EEntitlementType::Entitlement);
    EXPECT_TRUE(Result.GetValue()[0].GrantDate.IsSet());

    Params.IncludeRedeemed = true;
    Params.EntitlementName = TArray<FWideString>();
    Result = Entitlements(Params);
    EXPECT_EQ(Result.GetValue().Num(), 4);
    EXPECT_EQ(LastLine(), "GET /v1/identities/ents/entitlements?sandboxId=S&start=0&count=100&includeRedeemed=true");

    FGetV2EntitlementsParams Nobody;
    Nobody.IdentityId = Fresh(u"nobody");
    Result = Entitlements(Nobody);
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    EXPECT_EQ(Result.GetValue().Num(), 0);
}

TEST_F(EcommerceWire, OwnershipByNamespacedIdsOrSandboxes)
{
    Grant("owner", "[" + Entitlement("O1", "X", "N", "X") + "," + Entitlement("O2", "W", "S1", "W") + "]");
    FCheckOwnershipParams Params;
    Params.IdentityId = Fresh(u"owner");
    Params.NsCatalogItemId = TArray<FWideString>{FWideString(u"N:X"), FWideString(u"N:Y")};
    Params.SandboxId = TArray<FWideString>();
    TWebResult<TArray<FOwnershipItemModel>> Result = Ownership(Params);
    EXPECT_EQ(LastLine(),
              "GET /v1/platforms/VELL/identities/owner/ownership?nsCatalogItemId=N%3AX&nsCatalogItemId=N%3AY");
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    ASSERT_EQ(Result.GetValue().Num(), 2);
    EXPECT_EQ(Result.GetValue()[0].ItemId, FWideString(u"X"));
    EXPECT_TRUE(Result.GetValue()[0].bOwned);
    EXPECT_FALSE(Result.GetValue()[1].bOwned);

    Params.NsCatalogItemId = TArray<FWideString>();
    Params.SandboxId = TArray<FWideString>{FWideString(u"S1"), FWideString(u"S2")};
    Result = Ownership(Params);
    EXPECT_EQ(LastLine(), "GET /v1/platforms/VELL/identities/owner/ownership?sandboxId=S1&sandboxId=S2");
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    ASSERT_EQ(Result.GetValue().Num(), 1);
    EXPECT_EQ(Result.GetValue()[0].ItemId, FWideString(u"W"));

    Params.SandboxId = TArray<FWideString>();
    EXPECT_EQ(Ownership(Params).GetResultCode(), TAV_Success);
    EXPECT_EQ(LastLine(), "GET /v1/platforms/VELL/identities/owner/ownership");
    Params.SandboxId.Reset();
    Params.NsCatalogItemId.Reset();
    Ownership(Params);
    EXPECT_EQ(LastLine(), "GET /v1/platforms/VELL/identities/owner/ownership");

    // A platform outside the table and an invalid account leave their segments empty.
    Params.Platform = ECommercePlatform(7);
    Params.IdentityId = Account;
    EXPECT_NE(Ownership(Params).GetResultCode(), TAV_Success);
    EXPECT_EQ(LastLine(), "GET /v1/platforms//identities/A/ownership");
    Params.Platform = ECommercePlatform::PSN;
    Params.IdentityId = FVellAccountId::GetInvalid();
    Ownership(Params);
    EXPECT_EQ(LastLine(), "GET /v1/platforms/PSN/identities//ownership");
}

TEST_F(EcommerceWire, TokensGoOutAsFormPostsWithoutBody)
{
    Grant("tokens", "[" + Entitlement("T1", "E1", "S", "X") + "]");
    FCheckOwnershipTokenParams Ownership;
    Ownership.IdentityId = Fresh(u"tokens");
    Ownership.NsCatalogItemId = TArray<FWideString>{FWideString(u"N:X")};
    TWebResult<FWideString> Token = OwnershipToken(Ownership);
    FJsonVariant Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/platforms/VELL/identities/tokens/ownershipToken?nsCatalogItemId=N%3AX");
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Header(Sent, u"Accept"), "application/json");
    EXPECT_EQ(Member(Sent, u"body"), "");
    ASSERT_EQ(Token.GetResultCode(), TAV_Success);
    EXPECT_EQ(Narrow(Token.GetValue()).rfind("vgoc1~", 0), 0u) << Narrow(Token.GetValue());

    FCheckEntitlementTokenParams Entitlement;
    Entitlement.IdentityId = Fresh(u"tokens");
    Entitlement.SandboxId = FWideString(u"S");
    Entitlement.EntitlementName = TArray<FWideString>{FWideString(u"E1"), FWideString(u"E2")};
    Token = EntitlementToken(Entitlement);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/platforms/VELL/identities/tokens/entitlementToken?sandboxId=S&entitlementName=E1&"
                          "entitlementName=E2");
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/x-www-form-urlencoded");
    ASSERT_EQ(Token.GetResultCode(), TAV_Success);
    // A compact signed token behind the marker (its claims are checked by the commerce component's tests).
    const std::string Text = Narrow(Token.GetValue());
    EXPECT_EQ(Text.rfind("vgoc1~", 0), 0u) << Text;
    EXPECT_EQ(std::count(Text.begin(), Text.end(), '.'), 2) << Text;
    Entitlement.EntitlementName.Reset();
    EXPECT_EQ(EntitlementToken(Entitlement).GetResultCode(), TAV_Success);
    EXPECT_EQ(LastLine(), "POST /v1/platforms/VELL/identities/tokens/entitlementToken?sandboxId=S");
}

TEST_F(EcommerceWire, RedeemSendsItsBodyAndReadsTheRedeemedIds)
{
    Grant("redeemer", "[" + Entitlement("I1", "X", "S", "X") + "," + Entitlement("I2", "Y", "S", "Y") + "]");
    FRedeemEntitlementsParams Params;
    Params.IdentityId = Fresh(u"redeemer");
    Params.bReturnRedeemResult = true;
    Params.Body.EntitlementIds = TArray<FWideString>{FWideString(u"I1"), FWideString(u"I2")};
    Params.Body.SandboxId = FWideString(u"S");
    TWebResult<FRedeemEntitlementsResultModel> Result = Redeem(Params);
    const FJsonVariant Sent = LastRequest();
    EXPECT_EQ(LastLine(), "PUT /v1/identities/redeemer/entitlements/redeem?returnRedeemResult=true");
    EXPECT_EQ(Member(Sent, u"body"), "{\"entitlementIds\":[\"I1\",\"I2\"],\"sandboxId\":\"S\"}");
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/json");
    EXPECT_EQ(Header(Sent, u"Accept"), "application/json");
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    EXPECT_EQ(Result.GetValue().SandboxId, FWideString(u"S"));
    ASSERT_EQ(Result.GetValue().RedeemedEntitlementIds.Num(), 2);
    EXPECT_EQ(Result.GetValue().RedeemedEntitlementIds[1], FWideString(u"I2"));

    // Redeemed entitlements leave the default entitlements query.
    FGetV2EntitlementsParams Query;
    Query.IdentityId = Fresh(u"redeemer");
    Query.IncludeRedeemed = false;
    EXPECT_EQ(Entitlements(Query).GetValue().Num(), 0);

    // Answered 204 without a body: the caller needs the ids, so this is the deserialisation failure.
    Params.bReturnRedeemResult = false;
    Params.Body.EntitlementIds = TArray<FWideString>();
    EXPECT_EQ(Redeem(Params).GetResultCode(), TAV_UnrecognizedResponse);
    EXPECT_EQ(Member(LastRequest(), u"body"), "{\"entitlementIds\":[],\"sandboxId\":\"S\"}");
    Params.IdentityId = FVellAccountId::GetInvalid();
    Redeem(Params);
    EXPECT_EQ(LastLine(), "PUT /v1/identities//entitlements/redeem?returnRedeemResult=false");
}

// Answers of every shape on a success status: each read fails whole with 12 or succeeds as the rules say.
TEST_F(EcommerceWire, AnswerShapes)
{
    const std::string Item = "{\"id\":\"X\",\"namespace\":\"N\",\"title\":\"t\",\"description\":\"d\","
                             "\"entitlementName\":\"e\"";
    const std::string Offer = "{\"id\":\"O\",\"namespace\":\"N\",\"title\":\"t\",\"description\":\"d\"";
    const std::string Paging = "\"paging\":{\"count\":1,\"start\":0,\"total\":1}";
    const std::string Entitlement =
        "{\"catalogItemId\":\"C\",\"entitlementName\":\"E\",\"id\":\"I\",\"namespace\":\"N\"";
    struct FCase
    {
        const char* Route;
        std::string Body;
        bool bRead;
    };
    const std::vector<FCase> Cases = {
        {"ecom-offers",
         "{\"elements\":[" + Offer + ",\"items\":[" + Item + ",\"itemType\":\"BOGUS\"}]}]," + Paging + "}", false},
        {"ecom-offers", "{\"elements\":[" + Offer + ",\"items\":[" + Item + ",\"itemType\":1}]}]," + Paging + "}",
         false},
        {"ecom-offers", "{\"elements\":[" + Offer + ",\"items\":[" + Item + ",\"itemType\":null}]}]," + Paging + "}",
         true},
        {"ecom-offers",
         "{\"elements\":[" + Offer +
             ",\"items\":[],\"priceInfo\":{\"currencyCode\":\"USD\","
             "\"originalPrice\":null}}]," +
             Paging + "}",
         false},
        {"ecom-offers", "{\"elements\":[" + Offer + ",\"items\":[],\"keyImages\":{}}]," + Paging + "}", false},
        {"ecom-offers", "{\"elements\":[" + Offer + ",\"items\":[],\"description\":null}]," + Paging + "}", false},
        {"ecom-offers", "{\"elements\":[" + Offer + ",\"items\":{}}]," + Paging + "}", false},
        {"ecom-offers", "{\"elements\":[],\"paging\":{\"count\":0,\"start\":0}}", false},
        {"ecom-offers", "{\"ELEMENTS\":[],\"Paging\":{\"count\":0,\"start\":0,\"total\":0}}", true},
        {"ecom-offers", "", false},
        {"ecom-offers", "not json", false},
        {"ecom-entitlements", "{\"elements\":[" + Entitlement + "}]}", false},
        {"ecom-entitlements", "[" + Entitlement + ",\"entitlementType\":\"bogus\"}]", false},
        {"ecom-entitlements", "[" + Entitlement + ",\"entitlementType\":\"ingameitem\"}]", true},
        {"ecom-entitlements", "[]", true},
        {"ecom-ownership", "{\"items\":[]}", false},
        {"ecom-ownership", "[{\"itemId\":\"X\",\"namespace\":\"N\"}]", false},
        {"ecom-ownership",
         "[{\"itemId\":\"X\",\"namespace\":\"N\",\"owned\":1},{\"itemId\":\"Y\",\"namespace\":\"N\","
         "\"owned\":\"yes\"}]",
         false},
        {"ecom-ownership", "[]", true},
        {"ecom-ownership-token", "{\"Token\":\"vgoc1~t\",\"expires\":1}", true},
        {"ecom-ownership-token", "{\"token\":\"\"}", true},
        {"ecom-ownership-token", "{\"token\":null}", false},
        {"ecom-ownership-token", "{\"token\":5}", false},
        {"ecom-ownership-token", "{}", false},
        {"ecom-ownership-token", "\"vgoc1~t\"", false},
        {"ecom-redeem", "{\"sandboxId\":\"S\"}", false},
        {"ecom-redeem", "{\"sandboxId\":\"S\",\"redeemedEntitlementIds\":[\"I\",5]}", false},
        {"ecom-redeem", "{\"sandboxId\":\"S\",\"redeemedEntitlementIds\":[]}", true},
    };
    FGetOffersForVellAccountParams OffersParams;
    OffersParams.IdentityId = Account;
    OffersParams.Namespace = FWideString(u"N");
    FGetV2EntitlementsParams EntitlementsParams;
    EntitlementsParams.IdentityId = Account;
    FCheckOwnershipParams OwnershipParams;
    OwnershipParams.IdentityId = Account;
    FCheckOwnershipTokenParams TokenParams;
    TokenParams.IdentityId = Account;
    FRedeemEntitlementsParams RedeemParams;
    RedeemParams.IdentityId = Account;
    RedeemParams.bReturnRedeemResult = true;
    for (const FCase& Case : Cases)
    {
        Backend().Inject(Case.Route, 1, 200, TavTest::JsonString(Case.Body));
        const std::string Route = Case.Route;
        int32 Code = TAV_UnexpectedError;
        if (Route == "ecom-offers")
            Code = Offers(OffersParams).GetResultCode();
        else if (Route == "ecom-entitlements")
            Code = Entitlements(EntitlementsParams).GetResultCode();
        else if (Route == "ecom-ownership")
            Code = Ownership(OwnershipParams).GetResultCode();
        else if (Route == "ecom-ownership-token")
            Code = OwnershipToken(TokenParams).GetResultCode();
        else
            Code = Redeem(RedeemParams).GetResultCode();
        EXPECT_EQ(Code, Case.bRead ? TAV_Success : TAV_UnrecognizedResponse) << Case.Route << " " << Case.Body;
    }
}
} // namespace
