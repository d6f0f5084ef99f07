/// \file The social overlay's conversions of the page's values: a bridge value into a JSON value, a bridge object into
/// a JSON member map, and a JSON object into analytics attributes. Pure functions; any thread.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Bridge/OverlayHostApi.h"
#include "Sdk/Platform/AnalyticsAttribute.h"

namespace Vell::Tarnwick
{
// Undefined and null give null, texts strings, Int32, Uint32 and Double numbers of their own kind, arrays and objects
// element by element. False (Out not to be used) when any part has a type outside the nine.
bool BridgeValueToJson(const FJsBridgeValue* Value, FJsonVariant& Out);

// An Object whose every member converts: Out := its members. False otherwise (Out not to be used).
bool ReadObjectAsJsonMap(const FJsBridgeValue* Value, THashMap<FWideString, FJsonVariant>& Out);

// One attribute per member in member order: strings as text attributes, numbers, bools, objects and arrays as their
// JSON text of kind number; null members give none.
void JsonObjectToAnalyticsAttributes(const FJsonVariant& Object, TArray<FAnalyticsAttribute>& Out);
} // namespace Vell::Tarnwick
