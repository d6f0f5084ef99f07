/// \file The attribute map, its lobby JSON reader and writer, value comparison and the public attribute copies.
#include "Sdk/Services/Lobby/LobbyAttributes.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"

#include <cmath>
#include <cstring>

namespace
{
// The single-precision value of 1e-8, as the service's own comparisons use it.
constexpr double DoubleMatchTolerance = 9.99999993922529e-9;

const char16_t* WireSuffix(EAttributeKind Kind)
{
    switch (Kind)
    {
    case EAttributeKind::Bool:
        return u"_b";
    case EAttributeKind::Int64:
        return u"_l";
    case EAttributeKind::Double:
        return u"_d";
    case EAttributeKind::String:
        return u"_s";
    }
    return nullptr;
}

// The value of one member for its kind letter; false for an unknown letter or a value of another JSON kind.
bool ReadWireValue(char16_t Letter, const FJsonVariant& Json, FAttributeValue& Out)
{
    const EJsonValueKind JsonKind = Json.GetKind();
    const bool bScalar = JsonKind == EJsonValueKind::Number || JsonKind == EJsonValueKind::Bool;
    switch (Letter)
    {
    case u'b':
    {
        bool Value = false;
        if (!bScalar || !Json.TryGetBool(Value))
        {
            return false;
        }
        Out = FAttributeValue::MakeBool(Value);
        return true;
    }
    case u'l':
    {
        int64 Value = 0;
        if (!bScalar || !Json.TryGetInt64(Value))
        {
            return false;
        }
        Out = FAttributeValue::MakeInt64(Value);
        return true;
    }
    case u'd':
    {
        double Value = 0.0;
        if (!bScalar || !Json.TryGetDouble(Value))
        {
            return false;
        }
        Out = FAttributeValue::MakeDouble(Value);
        return true;
    }
    case u's':
        if (const FWideString* Text = Json.GetString())
        {
            Out = FAttributeValue::MakeString(*Text);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void ReadMember(const FWideString& Name, const FJsonVariant& Json, FAttributeMap& Map, int32 Visibility = 0)
{
    const int32 Length = Name.Len();
    if (Length <= 2 || Name[Length - 2] != u'_')
    {
        if (Visibility == 0)
            TAV_LOG(LogTAVLobby, Warning, u"Malformed lobby attribute key: %s, ignoring.", *Name);
        else
            TAV_LOG(LogTAVSessions, Warning, u"Malformed session attribute key: %s, ignoring.", *Name);
        return;
    }
    FAttributeValue Value;
    if (!ReadWireValue(Name[Length - 1], Json, Value))
    {
        return;
    }
    Map.AddOrReplace(FWideString(Length - 2, *Name), std::move(Value), Visibility);
}

} // namespace

FAttributeValue FAttributeValue::MakeBool(bool Value)
{
    FAttributeValue Result;
    Result.BoolValue = Value;
    Result.Kind = static_cast<int64>(EAttributeKind::Bool);
    return Result;
}

FAttributeValue FAttributeValue::MakeInt64(int64 Value)
{
    FAttributeValue Result;
    Result.Int64Value = Value;
    Result.Kind = static_cast<int64>(EAttributeKind::Int64);
    return Result;
}

FAttributeValue FAttributeValue::MakeDouble(double Value)
{
    FAttributeValue Result;
    Result.DoubleValue = Value;
    Result.Kind = static_cast<int64>(EAttributeKind::Double);
    return Result;
}

FAttributeValue FAttributeValue::MakeString(FWideString Value)
{
    FAttributeValue Result;
    Result.StringValue = std::move(Value);
    Result.Kind = static_cast<int64>(EAttributeKind::String);
    return Result;
}

TAV_EResult FAttributeValue::FromApiAttributeData(const TAV_Lobby_AttributeData& Data, FAttributeValue& Out)
{
    // The game may pass any number here, so it is read as the int32 it is, never as the enumeration.
    int32 ValueType = 0;
    std::memcpy(&ValueType, &Data.ValueType, sizeof(ValueType));
    switch (ValueType)
    {
    case TAV_AT_BOOLEAN:
        Out = MakeBool(Data.Value.AsBool != 0);
        return TAV_Success;
    case TAV_AT_INT64:
        Out = MakeInt64(Data.Value.AsInt64);
        return TAV_Success;
    case TAV_AT_DOUBLE:
        Out = MakeDouble(Data.Value.AsDouble);
        return TAV_Success;
    case TAV_AT_STRING:
    {
        const TUtf8ToWideBuffer Wide(Data.Value.AsUtf8);
        Out = MakeString(Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString());
        return TAV_Success;
    }
    }
    return TAV_InvalidParameters;
}

FAttributeValue& FAttributeMap::AddOrReplace(FWideString&& Key, FAttributeValue&& Value, int32 Visibility)
{
    // One lookup: a present key keeps its entry (and stored letter case), a new one is added and appended.
    const int32 Before = Entries.Num();
    FAttributeEntry& Entry = Entries.FindOrInsert(static_cast<const FWideString&>(Key));
    if (Entries.Num() != Before)
    {
        KeyOrder.Add(std::move(Key));
    }
    Entry.Value = std::move(Value);
    Entry.Visibility = Visibility;
    return Entry.Value;
}

bool FAttributeMap::Remove(const FWideString& Key)
{
    Entries.Remove(Key);
    for (int32 Index = 0; Index < KeyOrder.Num(); ++Index)
    {
        if (KeyOrder[Index].EqualsIgnoreCase(Key))
        {
            KeyOrder.RemoveAt(Index);
            return true;
        }
    }
    return false;
}

void FAttributeMap::CopyAssign(const FAttributeMap& Other)
{
    if (&Other == this)
    {
        return;
    }
    Entries = Other.Entries;
    KeyOrder = Other.KeyOrder;
}

void FAttributeMap::MoveAssign(FAttributeMap& Other)
{
    if (&Other == this)
    {
        return;
    }
    Entries = std::move(Other.Entries);
    KeyOrder = std::move(Other.KeyOrder);
    Other.Entries.Empty();
    Other.KeyOrder.Empty();
}

void FAttributeMap::Empty()
{
    Entries.Reset();
    KeyOrder.Reset();
}

const TKeyValue<FWideString, FAttributeEntry>* FAttributeMap::FindByIndex(int32 Index) const
{
    if (Index < 0 || Index >= KeyOrder.Num())
    {
        return nullptr;
    }
    // Until an entry is removed the slots follow the key order: the slot of the same number, holding the same key,
    // is the entry without hashing the key.
    if (Entries.IsValidIndex(Index) && Entries[Index].Key == KeyOrder[Index])
    {
        return &Entries[Index];
    }
    const int32 Slot = Entries.FindIndex(KeyOrder[Index]);
    return Slot < 0 ? nullptr : &Entries[Slot];
}

void WriteAttributesJson(FJsonTextWriter& Writer, const FWideString* Key, const FAttributeMap& Map)
{
    if (Key != nullptr)
    {
        Writer.WriteKey(**Key, Key->Len());
    }
    Writer.StartObject();
    FWideString WireKey;
    for (const TKeyValue<FWideString, FAttributeEntry>& Pair : Map.Entries)
    {
        const FAttributeEntry& Entry = Pair.Value;
        const char16_t* Suffix = WireSuffix(Entry.Value.GetKind());
        if (Entry.Visibility != 0 || Suffix == nullptr)
        {
            continue;
        }
        WireKey = Pair.Key.ToUpperAscii();
        WireKey += Suffix;
        Writer.WriteKey(*WireKey, WireKey.Len());
        switch (Entry.Value.GetKind())
        {
        case EAttributeKind::Bool:
            Writer.WriteBool(Entry.Value.BoolValue);
            break;
        case EAttributeKind::Int64:
            Writer.WriteInt64(Entry.Value.Int64Value);
            break;
        case EAttributeKind::Double:
            Writer.WriteDouble(Entry.Value.DoubleValue);
            break;
        case EAttributeKind::String:
            Writer.WriteString(*Entry.Value.StringValue, Entry.Value.StringValue.Len());
            break;
        }
    }
    Writer.EndObject();
}

void ReadAttributesJson(const FJsonMemberMap& Members, FAttributeMap& Map)
{
    for (const TKeyValue<FWideString, FJsonVariant>& Member : Members)
    {
        ReadMember(Member.Key, Member.Value, Map);
    }
}

void ReadSessionAttributesJson(const FJsonMemberMap& Members, FAttributeMap& Map)
{
    for (const TKeyValue<FWideString, FJsonVariant>& Member : Members)
    {
        ReadMember(Member.Key, Member.Value, Map, 1);
    }
}

void ReadAttributesJson(const FJsonVariant& Object, FAttributeMap& Map)
{
    if (const FJsonMemberMap* Members = Object.GetObject())
    {
        ReadAttributesJson(*Members, Map);
    }
}

bool AttributeValuesMatch(const FAttributeValue& A, const FAttributeValue& B)
{
    if (A.Kind != B.Kind)
    {
        return false;
    }
    switch (A.GetKind())
    {
    case EAttributeKind::Bool:
        return A.BoolValue == B.BoolValue;
    case EAttributeKind::Int64:
        return A.Int64Value == B.Int64Value;
    case EAttributeKind::Double:
        return !(std::fabs(A.DoubleValue - B.DoubleValue) > DoubleMatchTolerance);
    case EAttributeKind::String:
        return A.StringValue.EqualsIgnoreCase(B.StringValue);
    }
    return false;
}

bool MakePublicAttribute(const FWideString& Key, const FAttributeEntry& Entry, TAV_Lobby_Attribute** Out)
{
    TAV_EAttributeType Type = TAV_AT_BOOLEAN;
    switch (Entry.Value.Kind)
    {
    case static_cast<int64>(EAttributeKind::Bool):
        Type = TAV_AT_BOOLEAN;
        break;
    case static_cast<int64>(EAttributeKind::Int64):
        Type = TAV_AT_INT64;
        break;
    case static_cast<int64>(EAttributeKind::Double):
        Type = TAV_AT_DOUBLE;
        break;
    case static_cast<int64>(EAttributeKind::String):
        Type = TAV_AT_STRING;
        break;
    default:
        *Out = nullptr;
        return false;
    }
    // One block: the record, its data record, then the key and a string value, each NUL-terminated. A game copies
    // many attributes out of a search; one allocation each keeps that cheap.
    const TWideToUtf8Buffer KeyText(*Key, Key.Len(), 0);
    const FWideString& Value = Type == TAV_AT_STRING ? Entry.Value.StringValue : Key;
    const TWideToUtf8Buffer ValueText(*Value, Type == TAV_AT_STRING ? Value.Len() : 0, 0);
    const size_t KeyBytes = KeyText.GetData() != nullptr ? size_t(KeyText.GetLength()) : 0;
    const size_t ValueBytes = ValueText.GetData() != nullptr ? size_t(ValueText.GetLength()) : 0;
    const size_t Bytes = sizeof(TAV_Lobby_Attribute) + sizeof(TAV_Lobby_AttributeData) + KeyBytes + 1 +
                         (Type == TAV_AT_STRING ? ValueBytes + 1 : 0);
    static_assert(sizeof(TAV_Lobby_Attribute) % alignof(TAV_Lobby_AttributeData) == 0);
    uint8* Block = static_cast<uint8*>(GetSdkAllocator().Allocate(Bytes, 0));
    if (Block == nullptr)
    {
        SdkOutOfMemory(Bytes);
    }
    auto* Record = reinterpret_cast<TAV_Lobby_Attribute*>(Block);
    auto* Data = reinterpret_cast<TAV_Lobby_AttributeData*>(Block + sizeof(TAV_Lobby_Attribute));
    char* Text = reinterpret_cast<char*>(Block + sizeof(TAV_Lobby_Attribute) + sizeof(TAV_Lobby_AttributeData));
    std::memset(Record, 0, sizeof(*Record));
    std::memset(Data, 0, sizeof(*Data));
    Record->ApiVersion = TAV_LOBBY_ATTRIBUTE_API_LATEST;
    Record->Visibility = static_cast<TAV_ELobbyAttributeVisibility>(Entry.Visibility);
    Data->ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
    Data->ValueType = Type;
    if (KeyBytes > 0)
    {
        std::memcpy(Text, KeyText.GetData(), KeyBytes);
    }
    Text[KeyBytes] = 0;
    Data->Key = Text;
    switch (Type)
    {
    case TAV_AT_BOOLEAN:
        Data->Value.AsBool = Entry.Value.BoolValue ? 1 : 0;
        break;
    case TAV_AT_INT64:
        Data->Value.AsInt64 = Entry.Value.Int64Value;
        break;
    case TAV_AT_DOUBLE:
        Data->Value.AsDouble = Entry.Value.DoubleValue;
        break;
    case TAV_AT_STRING:
    {
        char* ValueCopy = Text + KeyBytes + 1;
        if (ValueBytes > 0)
        {
            std::memcpy(ValueCopy, ValueText.GetData(), ValueBytes);
        }
        ValueCopy[ValueBytes] = 0;
        Data->Value.AsUtf8 = ValueCopy;
        break;
    }
    }
    Record->Data = Data;
    *Out = Record;
    return true;
}

void ReleasePublicAttribute(TAV_Lobby_Attribute* Attribute)
{
    // The record, its data and texts are one block.
    if (Attribute != nullptr)
    {
        GetSdkAllocator().Free(Attribute);
    }
}

TAV_API void TAV_SessionDetails_Attribute_Release(TAV_SessionDetails_Attribute* SessionAttribute)
{
    // The session record has the lobby record's layout.
    ReleasePublicAttribute(reinterpret_cast<TAV_Lobby_Attribute*>(SessionAttribute));
}
