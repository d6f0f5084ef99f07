/// \file The SDK configuration document's reader.
#include "Sdk/WebApi/Config/SdkConfigModel.h"

namespace
{
// An object whose every member value is an object; its map is shared into Out.
bool TryReadObjectOfObjects(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    const FJsonObjectPointer* Members = Value.GetObjectPointer();
    if (Members == nullptr)
    {
        return false;
    }
    if (!Value.ForEachMember([](const FWideString&, const FJsonVariant& Member) { return Member.IsObject(); }))
    {
        return false;
    }
    Out = *Members;
    return true;
}
} // namespace

bool TryReadSDKConfigModel(const FJsonVariant& Value, FSDKConfigModel& Out)
{
    if (!Value.IsObject() || !TryReadObjectOfObjects(Value.GetMember(u"client"), Out.Client))
    {
        return false;
    }
    const FJsonVariant& Services = Value.GetMember(u"services");
    if (!Services.IsNull() && !TryReadObjectOfObjects(Services, Out.Services))
    {
        return false;
    }
    const FJsonVariant& Watermark = Value.GetMember(u"watermark");
    return Watermark.GetNumber() != nullptr && Watermark.TryGetInt64(Out.Watermark);
}
