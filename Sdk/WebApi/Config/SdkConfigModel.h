/// \file The SDK configuration document: its record and reader.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"

// The body of both configuration routes. Client: section name -> object of its configuration keys; Services:
// services key ("<configuration name>Service") -> object of the service's URLs, null when the document has none.
// The maps are the parsed document's own (every member value checked to be an object), shared rather than copied.
struct FSDKConfigModel
{
    TAV_BITWISE_RELOCATABLE;
    FJsonObjectPointer Client;
    FJsonObjectPointer Services;
    int64 Watermark = 0;
};
using FSDKConfigResponse = FSDKConfigModel;

// An object whose "client" is an object of objects, whose "services" is null, absent or an object of objects and
// whose "watermark" is a number; anything else fails and Out is not to be used.
bool TryReadSDKConfigModel(const FJsonVariant& Value, FSDKConfigModel& Out);
