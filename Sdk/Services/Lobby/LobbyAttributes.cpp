/// \file The attribute map, its lobby JSON reader and writer, value comparison and the public attribute copies.
#include "Sdk/Services/Lobby/LobbyAttributes.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Vell::Tarnwick
{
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
// JsonType is const FJsonVariant, whose text is copied, or FJsonVariant, a value the caller gives up, whose text is
// taken.
template <typename JsonType> bool ReadWireValue(char16_t Letter, JsonType& Json, FAttributeValue& Out)
{
    const EJsonValueKind JsonKind = Json.GetKind();
    const bool bScalar = JsonKind == EJsonValueKind::Number || JsonKind == EJsonValueKind::Bool;
    switch (Letter)
    {
    case u'b':
    {
        bool Value = false;
        if (!bScalar || !Json.TryGetBool(Value))
            return false;
        Out = FAttributeValue::MakeBool(Value);
        return true;
    }
    case u'l':
    {
        int64 Value = 0;
        if (!bScalar || !Json.TryGetInt64(Value))
            return false;
        Out = FAttributeValue::MakeInt64(Value);
        return true;
    }
    case u'd':
    {
        double Value = 0.0;
        if (!bScalar || !Json.TryGetDouble(Value))
            return false;
        Out = FAttributeValue::MakeDouble(Value);
        return true;
    }
    case u's':
        if constexpr (std::is_const_v<JsonType>)
        {
            if (const FWideString* Text = Json.GetString())
            {
                Out = FAttributeValue::MakeString(*Text);
                return true;
            }
            return false;
        }
        else
        {
            FWideString Text;
            if (!Json.TakeString(Text))
                return false;
            Out = FAttributeValue::MakeString(std::move(Text));
            return true;
        }
    default:
        return false;
    }
}

// The entry a member gives, in Value with its key's length; false (logged when the name is malformed) for none.
template <typename JsonType>
bool ReadMemberValue(const FWideString& Name, JsonType& Json, int32 Visibility, FAttributeValue& Value)
{
    const int32 Length = Name.Len();
    if (Length <= 2 || Name[Length - 2] != u'_')
    {
        if (Visibility == 0)
            TAV_LOG(LogTAVLobby, Warning, u"Malformed lobby attribute key: %s, ignoring.", *Name);
        else
            TAV_LOG(LogTAVSessions, Warning, u"Malformed session attribute key: %s, ignoring.", *Name);
        return false;
    }
    return ReadWireValue(Name[Length - 1], Json, Value);
}

void ReadMember(const FWideString& Name, const FJsonVariant& Json, FAttributeMap& Map)
{
    FAttributeValue Value;
    if (ReadMemberValue(Name, Json, 0, Value))
        Map.AddOrReplace(FWideString(Name.Len() - 2, *Name), std::move(Value), 0);
}

// One step of the attribute key hash: four units, ASCII letters folded to upper case, mixed into State.
inline uint64 MixAttributeKeyWord(uint64 State, uint64 Word)
{
    constexpr uint64 Multiplier = 0x9E3779B97F4A7C15ull;
    const __m128i Wide = _mm_cvtsi64_si128(static_cast<long long>(Word));
    const __m128i IsLower =
        _mm_and_si128(_mm_cmpgt_epi16(Wide, _mm_set1_epi16(u'a' - 1)), _mm_cmplt_epi16(Wide, _mm_set1_epi16(u'z' + 1)));
    Word = static_cast<uint64>(_mm_cvtsi128_si64(_mm_sub_epi16(Wide, _mm_and_si128(IsLower, _mm_set1_epi16(0x20)))));
    return ((State << 23 | State >> 41) ^ Word) * Multiplier;
}
} // namespace

uint32 FAttributeKeyTraits::Hash(const FWideString& Key)
{
    constexpr uint64 Multiplier = 0x9E3779B97F4A7C15ull;
    const int32 Count = Key.Len();
    const char16_t* Units = *Key;
    uint64 State = uint64(Count) * Multiplier;
    // Four units a step, the last step's missing units zero (the count is mixed in, so padding cannot collide).
    int32 Index = 0;
    for (; Count - Index >= 4; Index += 4)
    {
        uint64 Word;
        std::memcpy(&Word, Units + Index, sizeof(Word));
        State = MixAttributeKeyWord(State, Word);
    }
    const int32 Left = Count - Index;
    if (Left > 0)
    {
        // The last units put together in a register without a loop: after a whole step, the four units that end
        // the key shifted down to the ones left; in a key shorter than four, its units read as they fit.
        uint64 Word;
        if (Index > 0)
        {
            std::memcpy(&Word, Units + Count - 4, sizeof(Word));
            Word >>= 16 * (4 - Left);
        }
        else if (Left >= 2)
        {
            uint32 Pair;
            std::memcpy(&Pair, Units, sizeof(Pair));
            Word = Pair | (Left == 3 ? uint64(Units[2]) << 32 : 0);
        }
        else
        {
            Word = Units[0];
        }
        State = MixAttributeKeyWord(State, Word);
    }
    State ^= State >> 31;
    State *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32>(State >> 32);
}

FAttributeValue FAttributeValue::MakeBool(bool Value)
{
    FAttributeValue Result;
    // Written as the whole word, whose low byte is the bool: a byte store read back as the word by the move that
    // follows would stall the load.
    Result.Int64Value = Value ? 1 : 0;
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
    // One hash for the lookup and the insertion; a new key moves into the map.
    const int32 Before = Entries.Num();
    const uint32 Hash = FAttributeKeyTraits::Hash(Key);
    const int32 Slot = Entries.FindOrInsertIndexByHash(std::move(Key), Hash);
    if (Entries.Num() != Before)
        SlotOrder.Add(Slot);
    FAttributeEntry& Entry = Entries[Slot].Value;
    Entry.Value = std::move(Value);
    Entry.Visibility = Visibility;
    return Entry.Value;
}

bool FAttributeMap::Remove(const FWideString& Key)
{
    const int32 Slot = Entries.FindIndex(Key);
    if (Slot < 0)
        return false;
    Entries.Remove(Key);
    for (int32 Index = 0; Index < SlotOrder.Num(); ++Index)
    {
        if (SlotOrder[Index] == Slot)
        {
            SlotOrder.RemoveAt(Index);
            break;
        }
    }
    return true;
}

void FAttributeMap::CopyAssign(const FAttributeMap& Other)
{
    if (&Other == this)
        return;
    Entries = Other.Entries;
    SlotOrder = Other.SlotOrder;
}

void FAttributeMap::MoveAssign(FAttributeMap& Other)
{
    if (&Other == this)
        return;
    Entries = std::move(Other.Entries);
    SlotOrder = std::move(Other.SlotOrder);
    Other.Entries.Empty();
    Other.SlotOrder.Empty();
}

void FAttributeMap::MergeFrom(FAttributeMap& Source)
{
    if (&Source == this)
        return;
    for (FPair& Pair : Source.Entries)
    {
        // The source's key may move: the source is emptied right after.
        AddOrReplace(std::move(Pair.Key), std::move(Pair.Value.Value), Pair.Value.Visibility);
    }
    Source.Empty();
}

void FAttributeMap::Empty()
{
    Entries.Reset();
    SlotOrder.Reset();
}

const FAttributeMap::FPair* FAttributeMap::FindByIndex(int32 Index) const
{
    if (Index < 0 || Index >= SlotOrder.Num())
        return nullptr;
    return &Entries[SlotOrder[Index]];
}

void WriteAttributesJson(FJsonTextWriter& Writer, const FWideString* Key, const FAttributeMap& Map)
{
    if (Key != nullptr)
        Writer.WriteKey(**Key, Key->Len());
    Writer.StartObject();
    FWideString WireKey;
    for (const TKeyValue<FWideString, FAttributeEntry>& Pair : Map.Entries)
    {
        const FAttributeEntry& Entry = Pair.Value;
        const char16_t* Suffix = WireSuffix(Entry.Value.GetKind());
        if (Entry.Visibility != 0 || Suffix == nullptr)
            continue;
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
    Map.Entries.Reserve(Map.Num() + Members.Num());
    Map.SlotOrder.Reserve(Map.SlotOrder.Num() + Members.Num());
    for (const TKeyValue<FWideString, FJsonVariant>& Member : Members)
        ReadMember(Member.Key, Member.Value, Map);
}

namespace
{
// Both session readers. Taking, each read member's key (cut to the attribute's name) and text move out of Members,
// which the caller gives up; otherwise they are copied.
template <bool bTake, typename MembersType>
bool ReadSessionAttributes(MembersType& Members, FAttributeMap& Map, FAttributeValue& Address)
{
    static constexpr char16_t AddressKey[] = u"address";
    constexpr int32 AddressLength = int32(sizeof(AddressKey) / sizeof(char16_t)) - 1;
    // Room is made only in a map without freed slots: reserved ones would be taken first, and the map's JSON
    // follows slot order.
    if (Map.Entries.GetSlots().GetFreeCount() == 0)
    {
        Map.Entries.Reserve(Map.Num() + Members.Num());
        Map.SlotOrder.Reserve(Map.SlotOrder.Num() + Members.Num());
    }
    bool bAddress = false;
    for (auto& Member : Members)
    {
        FAttributeValue Value;
        if (!ReadMemberValue(Member.Key, Member.Value, 1, Value))
            continue;
        const int32 KeyLength = Member.Key.Len() - 2;
        // The key compares as the map compares keys: ASCII letters folded, every other unit by value. Only 'a' and
        // 'A' become 'a' with bit 0x20 set, so that test on the first unit turns most such keys away before the call.
        if (KeyLength == AddressLength && (Member.Key[0] | 0x20) == u'a' &&
            CaselessWideEqualUnits(AddressLength, *Member.Key, AddressKey))
        {
            Address = std::move(Value);
            bAddress = true;
            continue;
        }
        if constexpr (bTake)
        {
            FWideString Key = std::move(Member.Key);
            Key.RemoveAt(KeyLength, 2, false);
            Map.AddOrReplace(std::move(Key), std::move(Value), 1);
        }
        else
        {
            Map.AddOrReplace(FWideString(KeyLength, *Member.Key), std::move(Value), 1);
        }
    }
    return bAddress;
}
} // namespace

bool ReadSessionAttributesJson(const FJsonMemberMap& Members, FAttributeMap& Map, FAttributeValue& Address)
{
    return ReadSessionAttributes<false>(Members, Map, Address);
}

bool ReadSessionAttributesJson(FJsonMemberMap&& Members, FAttributeMap& Map, FAttributeValue& Address)
{
    const bool bAddress = ReadSessionAttributes<true>(Members, Map, Address);
    // Taken keys no longer match their hashes: nothing may look them up, so the members go.
    Members.Reset();
    return bAddress;
}

void ReadAttributesJson(const FJsonVariant& Object, FAttributeMap& Map)
{
    if (const FJsonMemberMap* Members = Object.GetObject())
        ReadAttributesJson(*Members, Map);
}

bool AttributeValuesMatch(const FAttributeValue& A, const FAttributeValue& B)
{
    if (A.Kind != B.Kind)
        return false;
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

namespace
{
// Writes the text's units as bytes and a terminator at Out, eight units a step; false when a unit is not ASCII (the
// bytes written are then meaningless). One pass instead of a check and a copy. The last step overlaps the one
// before it, and four to seven units take two overlapping halves, so that short keys need no loop over units.
bool NarrowAscii(char* Out, const FWideString& Text)
{
    const char16_t* Units = *Text;
    const int32 Count = Text.Len();
    __m128i Any = _mm_setzero_si128();
    char16_t Tail = 0;
    if (Count >= 8)
    {
        for (int32 Index = 0;; Index += 8)
        {
            // Past the last whole step, the eight units that end the text.
            const int32 At = Index + 8 <= Count ? Index : Count - 8;
            const __m128i Eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + At));
            Any = _mm_or_si128(Any, Eight);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + At), _mm_packus_epi16(Eight, Eight));
            if (At + 8 >= Count)
                break;
        }
    }
    else if (Count >= 4)
    {
        const __m128i Head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Units));
        const __m128i End = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Units + Count - 4));
        Any = _mm_or_si128(Head, End);
        const __m128i Packed = _mm_packus_epi16(Head, End);
        const int32 HeadBytes = _mm_cvtsi128_si32(Packed);
        const int32 EndBytes = _mm_cvtsi128_si32(_mm_srli_si128(Packed, 8));
        std::memcpy(Out, &HeadBytes, 4);
        std::memcpy(Out + Count - 4, &EndBytes, 4);
    }
    else
    {
        for (int32 Index = 0; Index < Count; ++Index)
        {
            Tail |= Units[Index];
            Out[Index] = static_cast<char>(Units[Index]);
        }
    }
    Out[Count] = '\0';
    const __m128i High = _mm_and_si128(Any, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return Tail < 0x80 && _mm_movemask_epi8(_mm_cmpeq_epi16(High, _mm_setzero_si128())) == 0xFFFF;
}

// Keys and most values are ASCII, whose UTF-8 is one byte a unit: those skip the converter's walks.
bool IsAscii(const FWideString& Text)
{
    const char16_t* Units = *Text;
    char16_t Any = 0;
    for (int32 Index = 0, Count = Text.Len(); Index < Count; ++Index)
        Any |= Units[Index];
    return Any < 0x80;
}

// The UTF-8 size of a text, without terminator, and whether it is ASCII.
int32 Utf8Size(const FWideString& Text, bool& bAscii)
{
    bAscii = IsAscii(Text);
    if (bAscii)
        return Text.Len();
    int32 Bytes = 0;
    Utf16ToUtf8Size(&Bytes, 0x7FFFFFFF, *Text, Text.Len());
    return Bytes;
}

// Writes the text's UTF-8 (Bytes long, from Utf8Size) and a terminator at Cursor; the address written, Cursor
// moved past it.
const char* PlaceUtf8(char*& Cursor, const FWideString& Text, int32 Bytes, bool bAscii)
{
    char* Start = Cursor;
    if (bAscii)
    {
        const char16_t* Units = *Text;
        for (int32 Index = 0; Index < Bytes; ++Index)
            Start[Index] = static_cast<char>(Units[Index]);
        Cursor = Start + Bytes;
        *Cursor++ = '\0';
        return Start;
    }
    FUtf8Conv::FromWide(&Cursor, Bytes, *Text, Text.Len());
    Cursor = Start + Bytes;
    *Cursor++ = '\0';
    return Start;
}
} // namespace

bool MakePublicAttribute(const FWideString& Key, const FAttributeEntry& Entry, TAV_Lobby_Attribute** Out)
{
    const int64 Kind = Entry.Value.Kind;
    if (Kind < static_cast<int64>(EAttributeKind::Bool) || Kind > static_cast<int64>(EAttributeKind::String))
    {
        *Out = nullptr;
        return false;
    }
    // One block: the record, its data, the key and a string value. The release frees the block alone, whatever the
    // game did to the fields.
    const bool bString = Kind == static_cast<int64>(EAttributeKind::String);
    constexpr size_t HeadSize = sizeof(TAV_Lobby_Attribute) + sizeof(TAV_Lobby_AttributeData);
    static_assert(sizeof(TAV_Lobby_Attribute) % alignof(TAV_Lobby_AttributeData) == 0);
    FSdkAllocator& Allocator = GetSdkAllocator();
    // First sized for ASCII, one byte a unit, and filled in the pass that checks it; other text is sized exactly.
    const int32 KeyUnits = Key.Len();
    const int32 ValueUnits = bString ? Entry.Value.StringValue.Len() : 0;
    size_t Size = HeadSize + size_t(KeyUnits) + 1 + (bString ? size_t(ValueUnits) + 1 : 0);
    void* Block = Allocator.Allocate(Size, 0);
    if (Block == nullptr)
        SdkOutOfMemory(Size);
    char* Text = static_cast<char*>(Block) + HeadSize;
    const char* KeyText = Text;
    const char* ValueText = Text + KeyUnits + 1;
    if (!NarrowAscii(Text, Key) || (bString && !NarrowAscii(Text + KeyUnits + 1, Entry.Value.StringValue)))
    {
        Allocator.Free(Block);
        bool bKeyAscii = true;
        bool bValueAscii = true;
        const int32 KeyBytes = Utf8Size(Key, bKeyAscii);
        const int32 ValueBytes = bString ? Utf8Size(Entry.Value.StringValue, bValueAscii) : 0;
        Size = HeadSize + size_t(KeyBytes) + 1 + (bString ? size_t(ValueBytes) + 1 : 0);
        Block = Allocator.Allocate(Size, 0);
        if (Block == nullptr)
            SdkOutOfMemory(Size);
        char* Cursor = static_cast<char*>(Block) + HeadSize;
        KeyText = PlaceUtf8(Cursor, Key, KeyBytes, bKeyAscii);
        ValueText = bString ? PlaceUtf8(Cursor, Entry.Value.StringValue, ValueBytes, bValueAscii) : nullptr;
    }
    auto* Record = static_cast<TAV_Lobby_Attribute*>(Block);
    auto* Data = reinterpret_cast<TAV_Lobby_AttributeData*>(Record + 1);
    std::memset(Record, 0, sizeof(*Record));
    std::memset(Data, 0, sizeof(*Data));
    Record->ApiVersion = TAV_LOBBY_ATTRIBUTE_API_LATEST;
    Record->Visibility = static_cast<TAV_ELobbyAttributeVisibility>(Entry.Visibility);
    Data->ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
    Data->Key = KeyText;
    switch (Kind)
    {
    case static_cast<int64>(EAttributeKind::Bool):
        Data->Value.AsBool = Entry.Value.BoolValue ? 1 : 0;
        Data->ValueType = TAV_AT_BOOLEAN;
        break;
    case static_cast<int64>(EAttributeKind::Int64):
        Data->Value.AsInt64 = Entry.Value.Int64Value;
        Data->ValueType = TAV_AT_INT64;
        break;
    case static_cast<int64>(EAttributeKind::Double):
        Data->Value.AsDouble = Entry.Value.DoubleValue;
        Data->ValueType = TAV_AT_DOUBLE;
        break;
    default:
        Data->Value.AsUtf8 = ValueText;
        Data->ValueType = TAV_AT_STRING;
        break;
    }
    Record->Data = Data;
    *Out = Record;
    return true;
}

void ReleasePublicAttribute(TAV_Lobby_Attribute* Attribute)
{
    if (Attribute != nullptr)
        GetSdkAllocator().Free(Attribute);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_SessionDetails_Attribute_Release(TAV_SessionDetails_Attribute* SessionAttribute)
{
    // The session record has the lobby record's layout.
    Vell::Tarnwick::ReleasePublicAttribute(reinterpret_cast<TAV_Lobby_Attribute*>(SessionAttribute));
}
} // namespace TavHandWritten
