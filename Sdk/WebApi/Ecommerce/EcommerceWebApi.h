/// \file The "Ecommerce" service: the offers and entitlements queries, the ownership check, the ownership and
/// entitlement token requests and the redeem request.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Ecommerce/EcommerceModels.h"

// Describes six web operations as compile-time data, each a parameter struct paired with a
// descriptor struct. The caller fills the parameters; the descriptor's Path and Query tuples name,
// by member pointer, the field behind each placeholder and query item. Body, where there is one,
// says what else is sent, and Response names the reader that turns the answer into a model or a
// token text. The TAV_WEB_OPERATION lines at the end tie each descriptor to a name in the
// EcommerceWebApi namespace.
struct FGetOffersForVellAccountParams
{
    FVellAccountId IdentityId;
    FWideString Namespace;
    TOptionalValue<int32> Start;
    TOptionalValue<int32> Count;
    TOptionalValue<FWideString> Locale;
};

struct FGetV2EntitlementsParams
{
    FVellAccountId IdentityId;
    // A single sandbox, where FCheckOwnershipParams takes a list.
    TOptionalValue<FWideString> SandboxId;
    // Unset and an empty list are two different states of this field.
    TOptionalValue<TArray<FWideString>> EntitlementName;
    TOptionalValue<int32> Start;
    TOptionalValue<int32> Count;
    TOptionalValue<bool> IncludeRedeemed;
};

// A namespaced catalog item id is "<namespace>:<item id>", sent as it is (the colon encoded).
struct FCheckOwnershipParams
{
    // Starts as VELL, so a caller asking about another platform must set it; a forgotten
    // assignment gives a valid path for the wrong platform and no error.
    ECommercePlatform Platform = ECommercePlatform::VELL;
    FVellAccountId IdentityId;
    // Each element must already carry its namespace, as in "ns:item1"; nothing here adds the
    // prefix.
    TOptionalValue<TArray<FWideString>> NsCatalogItemId;
    TOptionalValue<TArray<FWideString>> SandboxId;
};

// Asks by catalog item as the ownership check does, but has no sandbox list, and the answer is one
// token text in place of an entry per item.
struct FCheckOwnershipTokenParams
{
    ECommercePlatform Platform = ECommercePlatform::VELL;
    FVellAccountId IdentityId;
    TOptionalValue<TArray<FWideString>> NsCatalogItemId;
};

// Selects entitlements by name and sandbox, where the ownership token goes by namespaced catalog
// items.
struct FCheckEntitlementTokenParams
{
    ECommercePlatform Platform = ECommercePlatform::VELL;
    FVellAccountId IdentityId;
    TOptionalValue<FWideString> SandboxId;
    TOptionalValue<TArray<FWideString>> EntitlementName;
};

// The fields part three ways: IdentityId goes into the path, bReturnRedeemResult into the query
// and Body into the JSON.
struct FRedeemEntitlementsParams
{
    FVellAccountId IdentityId;
    // A plain bool, so unlike IncludeRedeemed it has no unset state.
    bool bReturnRedeemResult = false;
    // Carries its own SandboxId, which therefore travels in the JSON and not in the query as it
    // does for GetV2Entitlements.
    FRedeemEntitlementsRequestModel Body;
};

// A JSON object whose "token" (caseless) is a string, the empty one included; the text exactly as held.
bool ParseCommerceTokenResponse(const TArray<uint8>& Body, FWideString& OutToken);
// Takes the whole parameter struct and not just its Body, because TWebJsonBody is instantiated on
// ParamsType.
void WriteRedeemEntitlementsBody(FJsonTextWriter& Writer, const FRedeemEntitlementsParams& Params);

struct FGetOffersForVellAccountOperation : FWebOperationDefaults
{
    using ParamsType = FGetOffersForVellAccountParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"GetOffersForVellAccount";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    // Each name in braces needs an entry of the same name in Path, here identityId and namespace;
    // renaming a placeholder means changing both.
    static constexpr const char16_t* PathTemplate = u"/v2/identities/{identityId}/namespaces/{namespace}/offers";
    static constexpr auto Path = std::make_tuple(PathSegment(u"identityId", &ParamsType::IdentityId),
                                                 PathSegment(u"namespace", &ParamsType::Namespace));
    // The text is the query name and the member pointer its source, so a field can be renamed in
    // the struct without changing the request.
    static constexpr auto Query = std::make_tuple(
        Item(u"start", &ParamsType::Start), Item(u"count", &ParamsType::Count), Item(u"locale", &ParamsType::Locale));
    static constexpr const char16_t* Accept = u"application/json";
    // The root is one object with elements and paging, unlike the bare arrays of the next two
    // operations.
    static constexpr TWebReadRoot<FCatalogOfferPageModel> Response{&FCatalogOfferPageModel::ReadJson};
};

struct FGetV2EntitlementsOperation : FWebOperationDefaults
{
    using ParamsType = FGetV2EntitlementsParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"GetV2Entitlements";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    // The path is under "/v1" although the operation's name says V2; the name is no guide to the
    // path.
    static constexpr const char16_t* PathTemplate = u"/v1/identities/{identityId}/entitlements";
    static constexpr auto Path = std::make_tuple(PathSegment(u"identityId", &ParamsType::IdentityId));
    static constexpr auto Query =
        std::make_tuple(Item(u"sandboxId", &ParamsType::SandboxId),
                        Item(u"entitlementName", &ParamsType::EntitlementName), Item(u"start", &ParamsType::Start),
                        Item(u"count", &ParamsType::Count), Item(u"includeRedeemed", &ParamsType::IncludeRedeemed));
    static constexpr const char16_t* Accept = u"application/json";
    // A bare array holds no total, so a caller stepping with Start and Count cannot read from the
    // answer how many entitlements there are.
    static constexpr TWebReadRootArray<FEntitlementModel> Response{&FEntitlementModel::ReadJson};
};

struct FCheckOwnershipOperation : FWebOperationDefaults
{
    using ParamsType = FCheckOwnershipParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"CheckOwnership";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/platforms/{platform}/identities/{identityId}/ownership";
    // The platform's text comes from the enumeration through WebValueText: PSN gives
    // "/v1/platforms/PSN/identities/" and so on.
    static constexpr auto Path = std::make_tuple(PathSegment(u"platform", &ParamsType::Platform),
                                                 PathSegment(u"identityId", &ParamsType::IdentityId));
    static constexpr auto Query = std::make_tuple(Item(u"nsCatalogItemId", &ParamsType::NsCatalogItemId),
                                                  Item(u"sandboxId", &ParamsType::SandboxId));
    static constexpr const char16_t* Accept = u"application/json";
    // Each element names its item and namespace, so answers can be matched by those and need not
    // be matched by position.
    static constexpr TWebReadRootArray<FOwnershipItemModel> Response{&FOwnershipItemModel::ReadJson};
};

struct FCheckOwnershipTokenOperation : FWebOperationDefaults
{
    using ParamsType = FCheckOwnershipTokenParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"CheckOwnershipToken";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/platforms/{platform}/identities/{identityId}/ownershipToken";
    static constexpr auto Path = std::make_tuple(PathSegment(u"platform", &ParamsType::Platform),
                                                 PathSegment(u"identityId", &ParamsType::IdentityId));
    static constexpr auto Query = std::make_tuple(Item(u"nsCatalogItemId", &ParamsType::NsCatalogItemId));
    // Path and Query use up all the parameters, so no field is left for the body of this POST.
    static constexpr FWebFormTypeOnly Body{};
    static constexpr const char16_t* Accept = u"application/json";
    // The reader gets the raw response bytes, which lets the result be the bare token text without
    // a model around it.
    static constexpr TWebReadBody<FWideString> Response{&ParseCommerceTokenResponse};
};

struct FCheckEntitlementTokenOperation : FWebOperationDefaults
{
    using ParamsType = FCheckEntitlementTokenParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"CheckEntitlementToken";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate =
        u"/v1/platforms/{platform}/identities/{identityId}/entitlementToken";
    static constexpr auto Path = std::make_tuple(PathSegment(u"platform", &ParamsType::Platform),
                                                 PathSegment(u"identityId", &ParamsType::IdentityId));
    static constexpr auto Query = std::make_tuple(Item(u"sandboxId", &ParamsType::SandboxId),
                                                  Item(u"entitlementName", &ParamsType::EntitlementName));
    static constexpr FWebFormTypeOnly Body{};
    static constexpr const char16_t* Accept = u"application/json";
    // Both token operations return plain text through the same reader, so nothing in the result
    // tells an entitlement token from an ownership token; the caller has to keep them apart.
    static constexpr TWebReadBody<FWideString> Response{&ParseCommerceTokenResponse};
};

struct FRedeemEntitlementsOperation : FWebOperationDefaults
{
    using ParamsType = FRedeemEntitlementsParams;
    static constexpr const char16_t* ServiceName = u"Ecommerce";
    static constexpr const char16_t* OperationName = u"RedeemEntitlements";
    static constexpr EWebVerb Verb = EWebVerb::Put;
    static constexpr const char16_t* PathTemplate = u"/v1/identities/{identityId}/entitlements/redeem";
    static constexpr auto Path = std::make_tuple(PathSegment(u"identityId", &ParamsType::IdentityId));
    static constexpr auto Query = std::make_tuple(Item(u"returnRedeemResult", &ParamsType::bReturnRedeemResult));
    static constexpr TWebJsonBody<ParamsType> Body{&WriteRedeemEntitlementsBody};
    static constexpr const char16_t* Accept = u"application/json";
    // Expected whatever returnRedeemResult was: a 204 gives the deserialisation failure.
    static constexpr TWebReadRoot<FRedeemEntitlementsResultModel> Response{&FRedeemEntitlementsResultModel::ReadJson};
};

namespace EcommerceWebApi
{
// Each declaration here is paired with a TAV_WEB_OPERATION_DEFINE in the source file that uses the
// same name and descriptor; a new operation needs both.
TAV_WEB_OPERATION(GetOffersForVellAccount, FGetOffersForVellAccountOperation);
TAV_WEB_OPERATION(GetV2Entitlements, FGetV2EntitlementsOperation);
TAV_WEB_OPERATION(CheckOwnership, FCheckOwnershipOperation);
TAV_WEB_OPERATION(CheckOwnershipToken, FCheckOwnershipTokenOperation);
TAV_WEB_OPERATION(CheckEntitlementToken, FCheckEntitlementTokenOperation);
TAV_WEB_OPERATION(RedeemEntitlements, FRedeemEntitlementsOperation);
} // namespace EcommerceWebApi
