/// \file FJsBridgeValue: a value that the overlay's script bridge hands to the library, reduced to what the
/// checkout's receipt readers use (type, element count, element at an index, member by name, the string read).
/// A stand-in over a parsed JSON value until the overlay's own bridge value replaces it.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"

enum class EJsBridgeValueType : uint8
{
    Null,
    Bool,
    Number,
    String,
    Array,
    Object,
};

class FJsBridgeValue
{
public:
    TAV_BITWISE_RELOCATABLE;
    FJsBridgeValue() = default;
    explicit FJsBridgeValue(FJsonVariant InValue) : Value(std::move(InValue)) {}

    EJsBridgeValueType GetType() const;
    // 0 unless an array.
    int32 GetElementCount() const;
    // Null when not an array or out of range.
    const FJsBridgeValue* GetElement(int32 Index) const;
    // Null when not an object or the member is absent (names exact).
    const FJsBridgeValue* GetMember(const char16_t* Name) const;
    const FJsonVariant& GetJson() const { return Value; }

private:
    FJsonVariant Value;
    mutable TArray<FJsBridgeValue> Children;
    mutable bool bChildrenMade = false;
    mutable TArray<FWideString> ChildNames;
    void MakeChildren() const;
};

// Only a value of string type; null and every other type are false.
bool ReadJsBridgeString(const FJsBridgeValue* Value, FWideString& Out);

// An integer of a bridge value: any number within the signed 32-bit range, truncated toward zero; false for
// every other value.
bool ReadJsBridgeInt32(const FJsBridgeValue* Value, int32& Out);
