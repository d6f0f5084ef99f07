/// \file The "Payment" operation and the purchase-token reader.
#include "Sdk/WebApi/Payment/PaymentWebApi.h"

bool FPurchaseTokenModel::ReadJson(const FJsonVariant& Value, FPurchaseTokenModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"purchaseToken").TryGetString(Out.PurchaseToken);
}

TAV_WEB_OPERATION_DEFINE(PaymentWebApi, GetPurchaseToken, FGetPurchaseTokenOperation)
