/// \file The "Payment" service: a purchase token for a set of offers in a namespace.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/WebOperation.h"

struct FPurchaseTokenModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString PurchaseToken;

    static bool ReadJson(const FJsonVariant& Value, FPurchaseTokenModel& Out);
};

// "namespace" is always sent, one "offers" item per offer, "locale" only when set.
struct FGetPurchaseTokenParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Namespace;
    TArray<FWideString> Offers;
    TOptionalValue<FWideString> Locale;
};

struct FGetPurchaseTokenOperation : FWebOperationDefaults
{
    using ParamsType = FGetPurchaseTokenParams;
    static constexpr const char16_t* ServiceName = u"Payment";
    static constexpr const char16_t* OperationName = u"GetPurchaseToken";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/purchaseToken";
    static constexpr auto Query =
        std::make_tuple(Item(u"namespace", &ParamsType::Namespace), Item(u"offers", &ParamsType::Offers),
                        Item(u"locale", &ParamsType::Locale));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FPurchaseTokenModel> Response{&FPurchaseTokenModel::ReadJson};
};

namespace PaymentWebApi
{
TAV_WEB_OPERATION(GetPurchaseToken, FGetPurchaseTokenOperation);
} // namespace PaymentWebApi
