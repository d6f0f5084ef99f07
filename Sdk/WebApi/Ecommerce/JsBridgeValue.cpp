/// \file The bridge value stand-in over a parsed JSON value.
#include "Sdk/WebApi/Ecommerce/JsBridgeValue.h"

// Presents a parsed JSON value as a tree of bridge values built on demand. GetElement and
// GetMember check the kind first, then have MakeChildren wrap the direct children once and keep
// them. The pointers they return lead into that cache, so they must not outlive the parent. Const
// calls fill the cache without a lock, so threads must not share a value while it is being walked.
EJsBridgeValueType FJsBridgeValue::GetType() const
{
    switch (Value.GetKind())
    {
    case EJsonValueKind::Bool:
        return EJsBridgeValueType::Bool;
    case EJsonValueKind::Number:
        return EJsBridgeValueType::Number;
    case EJsonValueKind::String:
        return EJsBridgeValueType::String;
    case EJsonValueKind::Array:
        return EJsBridgeValueType::Array;
    case EJsonValueKind::Object:
        return EJsBridgeValueType::Object;
    // A kind not named above reads as Null and not as an error.
    default:
        return EJsBridgeValueType::Null;
    }
}

void FJsBridgeValue::MakeChildren() const
{
    if (bChildrenMade)
    {
        return;
    }
    // Set for scalars too, which simply keep an empty list.
    bChildrenMade = true;
    if (const FJsonElementArray* Elements = Value.GetArray())
    {
        Children.Empty(Elements->Num());
        for (const FJsonVariant& Element : *Elements)
        {
            Children.Add(FJsBridgeValue(Element));
        }
    }
    else if (Value.IsObject())
    {
        Value.ForEachMember(
            [this](const FWideString& Name, const FJsonVariant& Member)
            {
                // Names and children are added in step, so one index serves both arrays in
                // GetMember.
                ChildNames.Add(Name);
                Children.Add(FJsBridgeValue(Member));
                return true;
            });
    }
}

int32 FJsBridgeValue::GetElementCount() const
{
    const FJsonElementArray* Elements = Value.GetArray();
    return Elements != nullptr ? Elements->Num() : 0;
}

const FJsBridgeValue* FJsBridgeValue::GetElement(int32 Index) const
{
    // Tested before any child is built: for three elements, -1 and 3 both give null.
    if (Value.GetArray() == nullptr || Index < 0 || Index >= GetElementCount())
    {
        return nullptr;
    }
    MakeChildren();
    return &Children[Index];
}

const FJsBridgeValue* FJsBridgeValue::GetMember(const char16_t* Name) const
{
    if (!Value.IsObject())
    {
        return nullptr;
    }
    MakeChildren();
    for (int32 Index = 0; Index < ChildNames.Num(); ++Index)
    {
        // Exact, unlike the models' caseless lookup: "offerid" does not find "OfferId".
        if (ChildNames[Index] == FWideString(Name))
        {
            return &Children[Index];
        }
    }
    return nullptr;
}

bool ReadJsBridgeString(const FJsBridgeValue* Value, FWideString& Out)
{
    const FWideString* Text = Value != nullptr ? Value->GetJson().GetString() : nullptr;
    if (Text == nullptr)
    {
        return false;
    }
    Out = *Text;
    return true;
}

bool ReadJsBridgeInt32(const FJsBridgeValue* Value, int32& Out)
{
    double Number = 0.0;
    // The range test is negated so that a NaN, which fails both comparisons, is refused as well.
    // The cast below then always fits: -2.9 gives -2, while 2147483647.5 is refused.
    if (Value == nullptr || Value->GetType() != EJsBridgeValueType::Number || !Value->GetJson().TryGetDouble(Number) ||
        !(Number >= -2147483648.0 && Number <= 2147483647.0))
    {
        return false;
    }
    Out = static_cast<int32>(Number);
    return true;
}
