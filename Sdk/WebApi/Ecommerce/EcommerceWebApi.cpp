/// \file The "Ecommerce" operations and the token response reader.
#include "Sdk/WebApi/Ecommerce/EcommerceWebApi.h"

// Supplies the two functions that the header's descriptors point to, the token reader shared by
// both token operations and the redeem body writer, and defines the six operations.
bool ParseCommerceTokenResponse(const TArray<uint8>& Body, FWideString& OutToken)
{
    return TryReadResponseMember(Body, u"token", OutToken, &TryReadJsonString);
}

void WriteRedeemEntitlementsBody(FJsonTextWriter& Writer, const FRedeemEntitlementsParams& Params)
{
    // The unset key makes the model the root object of the body, with no member name in front.
    FRedeemEntitlementsRequestModel::WriteJson(Writer, FJsonFieldKey(), Params.Body);
}

TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, GetOffersForVellAccount, FGetOffersForVellAccountOperation)
TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, GetV2Entitlements, FGetV2EntitlementsOperation)
TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, CheckOwnership, FCheckOwnershipOperation)
TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, CheckOwnershipToken, FCheckOwnershipTokenOperation)
TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, CheckEntitlementToken, FCheckEntitlementTokenOperation)
TAV_WEB_OPERATION_DEFINE(EcommerceWebApi, RedeemEntitlements, FRedeemEntitlementsOperation)
