/// \file The "SDKConfig" routes and the document reader.
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"

namespace
{
// An object whose every member value is an object; its map is shared into Out, which is left empty otherwise.
bool ReadJsonObjectOfObjects(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    Out.Reset();
    const FJsonObjectPointer* Members = Value.GetObjectPointer();
    if (Members == nullptr ||
        !Value.ForEachMember([](const FWideString&, const FJsonVariant& Member) { return Member.IsObject(); }))
        return false;
    Out = *Members;
    return true;
}
} // namespace

bool FSDKConfigModel::ReadJson(const FJsonVariant& Value, FSDKConfigModel& Out)
{
    if (!Value.IsObject() || !ReadJsonObjectOfObjects(Value.GetMember(u"client"), Out.Client))
        return false;
    Out.Services.Reset();
    const FJsonVariant& Services = Value.GetMember(u"services");
    if (!Services.IsNull() && !ReadJsonObjectOfObjects(Services, Out.Services))
        return false;
    return Value.GetMember(u"watermark").TryGetInt64(Out.Watermark);
}

TAV_WEB_OPERATION_DEFINE(SDKConfigWebApi, GetPlatformConfigRoute, FGetPlatformConfigRouteOperation)
TAV_WEB_OPERATION_DEFINE(SDKConfigWebApi, GetProductConfigRoute, FGetProductConfigRouteOperation)
