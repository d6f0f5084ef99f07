/// \file The "SDKConfig" service: the platform and product configuration routes, their parameters records and the
/// configuration document they both read.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// The configuration document. Client: section name -> the section's members; Services: "<name>Service" -> the
// service's members, null when the document has none (an empty object is an empty, set map). Both maps are the
// parsed document's own objects (caseless names), checked to hold only objects and shared rather than copied.
struct FSDKConfigModel
{
    TAV_BITWISE_RELOCATABLE;
    FJsonObjectPointer Client;
    FJsonObjectPointer Services;
    int64 Watermark = 0;

    // An object with "client" an object of objects, "services" null, absent or an object of objects, and
    // "watermark" a number (or a bool) in the signed 64-bit range; false at the first member that is not.
    static bool ReadJson(const FJsonVariant& Value, FSDKConfigModel& Out);
};

struct FGetPlatformConfigRouteParams
{
    TOptionalValue<FWideString> PlatformId;
};

struct FGetProductConfigRouteParams
{
    FWideString ProductId;
    TOptionalValue<FWideString> PlatformId;
    TOptionalValue<FWideString> DeploymentId;
    // Sent unquoted, as the caller wrote it.
    TOptionalValue<FWideString> IfNoneMatch;
};

struct FGetPlatformConfigRouteOperation : FWebOperationDefaults
{
    using ParamsType = FGetPlatformConfigRouteParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"GetPlatformConfigRoute";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/default";
    static constexpr auto Query = std::make_tuple(Item(u"platformId", &ParamsType::PlatformId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSDKConfigModel> Response{&FSDKConfigModel::ReadJson};
};

struct FGetProductConfigRouteOperation : FWebOperationDefaults
{
    using ParamsType = FGetProductConfigRouteParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"GetProductConfigRoute";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/product/{productId}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"productId", &ParamsType::ProductId));
    static constexpr auto Query =
        std::make_tuple(Item(u"platformId", &ParamsType::PlatformId), Item(u"deploymentId", &ParamsType::DeploymentId));
    static constexpr auto Headers = std::make_tuple(Header(u"If-None-Match", &ParamsType::IfNoneMatch));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSDKConfigModel> Response{&FSDKConfigModel::ReadJson};
};

namespace SDKConfigWebApi
{
TAV_WEB_OPERATION(GetPlatformConfigRoute, FGetPlatformConfigRouteOperation);
TAV_WEB_OPERATION(GetProductConfigRoute, FGetProductConfigRouteOperation);
} // namespace SDKConfigWebApi
