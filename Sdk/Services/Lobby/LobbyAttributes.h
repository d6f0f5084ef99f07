/// \file The attribute model of lobbies, lobby members and sessions: typed values, the caseless attribute map with
/// its first-added key order, the lobby service's JSON form (upper-case key plus a kind suffix) and the public
/// copies handed to the game.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "tav_lobby.h"

namespace Vell::Tarnwick
{
// Kind numbers: stored with the value and equal to the public value type.
enum class EAttributeKind : int64
{
    Bool = 0,
    Int64 = 1,
    Double = 2,
    String = 3,
};

// One typed value. Only the member of its kind is meaningful; copying a string copies its characters, moving takes
// the buffer and leaves the source an empty string of the same kind. A plain value: one thread at a time.
struct FAttributeValue
{
    TAV_BITWISE_RELOCATABLE;

    union
    {
        bool BoolValue;
        int64 Int64Value;
        double DoubleValue;
    };
    FWideString StringValue;
    int64 Kind = static_cast<int64>(EAttributeKind::Bool);

    FAttributeValue() : Int64Value(0) {}
    static FAttributeValue MakeBool(bool Value);
    static FAttributeValue MakeInt64(int64 Value);
    static FAttributeValue MakeDouble(double Value);
    static FAttributeValue MakeString(FWideString Value);

    EAttributeKind GetKind() const { return static_cast<EAttributeKind>(Kind); }

    // The game's attribute data: ValueType 0 a bool (non-zero is true), 1 an int64, 2 a double, 3 the UTF-8 text
    // widened (null or empty gives ""). TAV_InvalidParameters for any other type, Out unchanged.
    static TAV_EResult FromApiAttributeData(const TAV_Lobby_AttributeData& Data, FAttributeValue& Out);
};

// One attribute: its value and the visibility word (lobby and member attributes: the visibility the game gave, 0
// for every attribute from the service; session attributes: the advertisement type). Its key is the map's key.
struct FAttributeEntry
{
    TAV_BITWISE_RELOCATABLE;
    FAttributeValue Value;
    int32 Visibility = 0;
};

// Attribute keys: equal as the library's strings are (ASCII letters folded, every other unit by value), hashed by a
// multiply-mix of the folded units eight bytes at a time. Keys are short and met once per attribute read; the
// table CRC the general string traits use costs several times as much there.
struct FAttributeKeyTraits
{
    static uint32 Hash(const FWideString& Key);
    static bool Equals(const FWideString& A, const FWideString& B) { return THashKeyTraits<FWideString>::Equals(A, B); }
};

// The attributes of one lobby, member or session. Entries are keyed caselessly (ASCII letters only); SlotOrder
// holds the slot of every live entry once, in the order keys were first added (the stored key keeps its first
// letter case). Index i is the entry in slot SlotOrder[i]; JSON is written in the slot order of Entries (freed
// slots are reused). Slot numbers rather than key copies: no string is stored twice and lookups by index hash
// nothing. Game thread only.
struct FAttributeMap
{
    TAV_BITWISE_RELOCATABLE;
    using FPair = TKeyValue<FWideString, FAttributeEntry>;
    THashMap<FWideString, FAttributeEntry, FAttributeKeyTraits> Entries;
    TArray<int32> SlotOrder;

    int32 Num() const { return Entries.Num(); }
    // A present key keeps its stored letter case and place and takes the value and visibility; a new key is
    // appended to the order. Returns the stored value.
    FAttributeValue& AddOrReplace(FWideString&& Key, FAttributeValue&& Value, int32 Visibility);
    // Removes the entry and its place in the order; true when a key was removed.
    bool Remove(const FWideString& Key);
    // Same entries, slot layout and key order as Other.
    void CopyAssign(const FAttributeMap& Other);
    // Takes Other's entries and order; Other is left empty.
    void MoveAssign(FAttributeMap& Other);
    // Every entry of Source, in Source's slot order, onto this map as AddOrReplace does (values and keys moved):
    // entries Source lacks stay as they are. Source is left empty with its storage.
    void MergeFrom(FAttributeMap& Source);
    // Destroys every entry and key, keeping storage.
    void Empty();

    const FAttributeEntry* Find(const FWideString& Key) const { return Entries.Find(Key); }
    // The entry at position Index of the order with its stored key; null outside 0 .. Num() - 1.
    const FPair* FindByIndex(int32 Index) const;
    // Calls Visit(const FPair&) for every entry in key order.
    template <typename VisitorType> void ForEachInOrder(VisitorType&& Visit) const
    {
        for (const int32 Slot : SlotOrder)
            Visit(Entries[Slot]);
    }
};

// The map as one JSON object after the optional key: Visibility-0 entries only, in slot order, each under its
// key in upper case plus "_b", "_l", "_d" or "_s".
void WriteAttributesJson(FJsonTextWriter& Writer, const FWideString* Key, const FAttributeMap& Map);
// Adds or replaces an entry (Visibility 0) per member "<key>_<kind letter>" of a JSON object, in member order.
// Names of two units or fewer, or without "_" before their last unit, are logged and skipped; unknown letters and
// values of another JSON kind are skipped silently.
void ReadAttributesJson(const FJsonVariant& Object, FAttributeMap& Map);
void ReadAttributesJson(const FJsonMemberMap& Members, FAttributeMap& Map);
// The same for a session document's attributes: every entry read is advertised (Visibility 1), and malformed names
// are logged in LogTAVSessions. Entries keyed "address" (ASCII case ignored) stay off the map: the last of them is
// Address, and the answer says whether there was one.
bool ReadSessionAttributesJson(const FJsonMemberMap& Members, FAttributeMap& Map, FAttributeValue& Address);
// The same, moving keys and texts out of Members instead of copying them; Members is left empty.
bool ReadSessionAttributesJson(FJsonMemberMap&& Members, FAttributeMap& Map, FAttributeValue& Address);

// Same kind and value: doubles within 9.99999993922529e-9, strings equal with ASCII letters folded.
bool AttributeValuesMatch(const FAttributeValue& A, const FAttributeValue& B);

// A new public copy of the entry under Key: one block from the SDK allocator holding the record, its data, the key
// and a string value, freed with ReleasePublicAttribute. False, *Out null and nothing allocated, when the value's
// kind is none of the four.
bool MakePublicAttribute(const FWideString& Key, const FAttributeEntry& Entry, TAV_Lobby_Attribute** Out);
// Null does nothing; otherwise frees the block (the fields are not read, so a game that changed them frees safely).
void ReleasePublicAttribute(TAV_Lobby_Attribute* Attribute);
} // namespace Vell::Tarnwick
