/// \file Bridge values into JSON values, and JSON objects into analytics attributes.
#include "Sdk/Overlay/Model/OverlayValueConversion.h"

#include "Core/Containers/StringConversion.h"
#include "Sdk/Bridge/JsBridgeValue.h"

#include <algorithm>
#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
// The page's nesting is bounded like a parsed document's, so a deep value cannot exhaust the stack.
constexpr int32 GMaxBridgeDepth = FJsonVariant::MaxParseDepth;
// The two limits are declared in different headers, so changing one without the other stops the
// build here.
static_assert(GMaxBridgeDepth == JsBridgeMaxValueDepth, "a host refuses the page values nested deeper than this reads");

// Declared ahead because the conversion is mutually recursive: a value that is an object converts
// its members, and each member is again a value.
bool ConvertBridgeValue(const FJsBridgeValue* Value, FJsonVariant& Out, int32 Depth);

// Member Index of Object: its key (UTF-8 in a 64-byte stack buffer, a heap one when longer) and converted value.
bool ConvertBridgeMember(const FJsBridgeValue& Object, uint32_t Index, FWideString& Key, FJsonVariant& Out, int32 Depth)
{
    const uint32_t Length = Object.GetKeyLength(Index);
    char Stack[64];
    TArray<char> Heap;
    char* Buffer = Stack;
    // The terminator needs a byte too, so a key of 63 bytes still fits the stack buffer and one of
    // 64 goes to the heap.
    if (Length >= sizeof(Stack))
    {
        // Length + 1 has to fit an int32 for the array size; a longer key fails the whole
        // conversion.
        if (Length >= uint32_t(INT32_MAX))
            return false;
        Heap.SetNumUnconstructed(int32(Length + 1));
        Buffer = Heap.GetData();
    }
    if (!Object.CopyKey(Index, Buffer, Length))
        return false;
    // The key is copied by length, while the wide conversion and the member lookup below take the
    // buffer without one, so it must be terminated first.
    Buffer[Length] = 0;
    const TUtf8ToWideBuffer Wide(Buffer);
    Key = Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
    // The member is fetched by its key, not by Index. If the lookup gives null, ConvertBridgeValue
    // returns false and the enclosing object fails with it.
    return ConvertBridgeValue(Object.GetMember(Buffer), Out, Depth);
}

// Stops at the first member that fails, leaving the members converted before it in the map. Depth
// is the level of the members, one more than that of the object itself.
bool ConvertBridgeObject(const FJsBridgeValue& Object, FJsonMemberMap& Members, int32 Depth)
{
    const uint32_t Count = Object.GetLength();
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        FWideString Key;
        FJsonVariant Member;
        if (!ConvertBridgeMember(Object, Index, Key, Member, Depth))
            return false;
        Members.Add(std::move(Key), std::move(Member));
    }
    return true;
}

// Containers are built in a local and moved into Out only once complete, so a failure deep inside
// an array or object leaves Out as it was. A null pointer is a failure, unlike a Null value, which
// converts to JSON null.
bool ConvertBridgeValue(const FJsBridgeValue* Value, FJsonVariant& Out, int32 Depth)
{
    if (Value == nullptr)
        return false;
    switch (Value->GetType())
    {
    case EJsBridgeType::Undefined:
    case EJsBridgeType::Null:
        Out = FJsonVariant();
        return true;
    case EJsBridgeType::String:
    {
        FWideString Text;
        if (!ReadJsBridgeString(Value, Text))
            return false;
        Out = FJsonVariant(std::move(Text));
        return true;
    }
    case EJsBridgeType::Int32:
        Out = FJsonVariant(FJsonNumber::FromInt64(Value->GetInt32()));
        return true;
    case EJsBridgeType::Uint32:
        Out = FJsonVariant(FJsonNumber::FromUInt64(Value->GetUint32()));
        return true;
    case EJsBridgeType::Double:
        Out = FJsonVariant(FJsonNumber::FromDouble(Value->GetDouble()));
        return true;
    case EJsBridgeType::Bool:
        Out = FJsonVariant(Value->GetBool());
        return true;
    case EJsBridgeType::Array:
    {
        // Only containers are checked, since scalars do not recurse. The outermost value has depth
        // 0, so containers may sit at depths 0 to GMaxBridgeDepth - 1, and a scalar may still sit
        // one level below the last of them.
        if (Depth >= GMaxBridgeDepth)
            return false;
        const uint32_t Count = Value->GetLength();
        FJsonVariant Array = FJsonVariant::MakeArray();
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            FJsonVariant Element;
            if (!ConvertBridgeValue(Value->GetElement(Index), Element, Depth + 1))
                return false;
            Array.AddElement(std::move(Element));
        }
        Out = std::move(Array);
        return true;
    }
    case EJsBridgeType::Object:
    {
        if (Depth >= GMaxBridgeDepth)
            return false;
        FJsonVariant Object = FJsonVariant::MakeObject();
        if (!ConvertBridgeObject(*Value, *Object.GetObject(), Depth + 1))
            return false;
        Out = std::move(Object);
        return true;
    }
    }
    // Reached by a type without a case above; one such value anywhere makes the whole conversion
    // fail.
    return false;
}

// The number as the JSON writer writes it, with the analytics bounds of the fixed form.
FWideString AttributeNumberText(double Number)
{
    constexpr double FixedFormLimit = 999999986991104.0;
    // JSON has no literal for NaN or the infinities, so they become the text null.
    if (!std::isfinite(Number))
        return FWideString(u"null");
    // Beyond the limit on either side the text switches to an exponent with nine decimals: 1e15
    // gives 1.000000000e+15, while 1500 takes the JSON writer's form below.
    if (Number > FixedFormLimit || Number < -FixedFormLimit)
        return FWideString::Sprintf(u"%.9e", Number);
    return FJsonVariant(Number).ToJsonText();
}
} // namespace

bool BridgeValueToJson(const FJsBridgeValue* Value, FJsonVariant& Out)
{
    return ConvertBridgeValue(Value, Out, 0);
}

bool ReadObjectAsJsonMap(const FJsBridgeValue* Value, THashMap<FWideString, FJsonVariant>& Out)
{
    if (Value == nullptr || Value->GetType() != EJsBridgeType::Object)
        return false;
    Out.Reset();
    // Reserving is only a head start and is capped at 1024, so a huge length reported by the page
    // cannot force a huge allocation before any member has been read. Larger objects let the map
    // grow as members arrive.
    Out.Reserve(int32(std::min<uint32_t>(Value->GetLength(), 1024)));
    // Out is filled in place, so a failure leaves it partly filled. The members start at depth 1,
    // as they would if the object had come through BridgeValueToJson at depth 0, so both entry
    // points accept the same nesting.
    return ConvertBridgeObject(*Value, Out, 1);
}

// Appends to Out without clearing it, so attributes the caller has already added stay in front.
void JsonObjectToAnalyticsAttributes(const FJsonVariant& Object, TArray<FAnalyticsAttribute>& Out)
{
    Object.ForEachMember(
        [&Out](const FWideString& Name, const FJsonVariant& Member)
        {
            FAnalyticsAttribute Attribute;
            Attribute.Name = Name;
            Attribute.Kind = FAnalyticsAttribute::KindNumber;
            switch (Member.GetKind())
            {
            case EJsonValueKind::Null:
                // Returning before the Add below skips the null member, and true lets the walk go
                // on to the next one.
                return true;
            case EJsonValueKind::String:
                Attribute.Value = *Member.GetString();
                Attribute.Kind = FAnalyticsAttribute::KindText;
                break;
            case EJsonValueKind::Number:
            {
                double Number = 0.0;
                Member.TryGetDouble(Number);
                Attribute.Value = AttributeNumberText(Number);
                break;
            }
            case EJsonValueKind::Bool:
            {
                bool Flag = false;
                Member.TryGetBool(Flag);
                Attribute.Value = FWideString::FromBool(Flag);
                break;
            }
            default:
                // Arrays and objects end here: their JSON text is sent under the number kind set
                // above, because only strings switch to the text kind.
                Attribute.Value = Member.ToJsonText();
                break;
            }
            Out.Add(std::move(Attribute));
            return true;
        });
}
} // namespace Vell::Tarnwick
