/// \file Library bridge values made from JSON values, for tests that play a page's calls without a host.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Sdk/Bridge/JsBridgeValue.h"

#include <cmath>

// Integral numbers in the int32 range become Int32 values, other numbers Double, as a host's parser gives them.
inline FJsBridgeOwnedValue MakeBridgeValueFromJson(const FJsonVariant& Value)
{
    switch (Value.GetKind())
    {
    case EJsonValueKind::Bool:
    {
        bool Flag = false;
        Value.TryGetBool(Flag);
        return FJsBridgeOwnedValue(Flag);
    }
    case EJsonValueKind::Number:
    {
        double Number = 0.0;
        Value.TryGetDouble(Number);
        if (Number == std::trunc(Number) && Number >= -2147483648.0 && Number <= 2147483647.0)
            return FJsBridgeOwnedValue(int32(Number));
        return FJsBridgeOwnedValue(Number);
    }
    case EJsonValueKind::String:
        return FJsBridgeOwnedValue(*Value.GetString());
    case EJsonValueKind::Array:
    {
        TArray<FJsBridgeOwnedValue> Elements;
        for (const FJsonVariant& Element : *Value.GetArray())
            Elements.Add(MakeBridgeValueFromJson(Element));
        return FJsBridgeOwnedValue::FromArray(Elements);
    }
    case EJsonValueKind::Object:
    {
        FJsBridgeOwnedValue::FMemberMap Members;
        Value.ForEachMember(
            [&Members](const FWideString& Name, const FJsonVariant& Member)
            {
                Members.Add(Name, MakeBridgeValueFromJson(Member));
                return true;
            });
        return FJsBridgeOwnedValue::FromObject(Members);
    }
    default:
        return FJsBridgeOwnedValue::MakeNull();
    }
}
