/// \file The "SDKConfig" routes and the document reader.
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"

bool ReadJsonObjectOfObjects(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    Out.Reset();
    const FJsonObjectPointer* Members = Value.GetObjectPointer();
    if (Members == nullptr ||
        !Value.ForEachMember([](const FWideString&, const FJsonVariant& Member) { return Member.IsObject(); }))
    {
        return false;
    }
    Out = *Members;
    return true;
}

bool ReadJsonOptionalObjectOfObjects(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    Out.Reset();
    return Value.IsNull() || ReadJsonObjectOfObjects(Value, Out);
}

bool FSDKConfigModel::ReadJson(const FJsonVariant& Value, FSDKConfigModel& Out)
{
    return ReadJsonFields(Value, Out);
}

TAV_WEB_OPERATION_DEFINE(SDKConfigWebApi, GetPlatformConfigRoute, FGetPlatformConfigRouteOperation)
TAV_WEB_OPERATION_DEFINE(SDKConfigWebApi, GetProductConfigRoute, FGetProductConfigRouteOperation)
