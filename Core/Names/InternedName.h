/// Interned names: two-integer identifiers backed by the process-wide name pool, and lazy names.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Containers/ContainerHashes.h"
#include "Core/Names/FixedNames.inl"

class FWideString;

// How a name is looked up in the pool.
enum class EFindName : uint8_t
{
    Find = 0,               // look up only; never grows the pool (use for text from outside)
    Add = 1,                // look up, add when absent
    AddReplaceSpelling = 2, // as Add, and a found entry takes the new spelling
};

// The preloaded names, valued by their index in the pool's fixed-name table.
enum class EFixedName : uint32_t
{
#define TAV_FIXED_NAME_ENUM(Index, Text) Text = Index,
    TAV_FIXED_NAMES(TAV_FIXED_NAME_ENUM)
#undef TAV_FIXED_NAME_ENUM
        MaxIndex = 703,
};

// A counted view of name text. Made from 16-bit text the flag means "needs wide" (some unit above 127);
// at the pool's interface it tells the unit width (set = 16-bit units, clear = 8-bit units).
struct FNameStringView
{
    const void* Data = nullptr;
    int32_t Length = 0;
    uint8_t Flag = 0;

    FNameStringView() = default;
    FNameStringView(const char16_t* Text, int32_t InLength);
    static FNameStringView FromWideCString(const char16_t* Text);
    static FNameStringView FromAnsi(const char* Text, int32_t InLength)
    {
        FNameStringView View;
        View.Data = Text;
        View.Length = InLength;
        return View;
    }

    const char* Ansi() const { return static_cast<const char*>(Data); }
    const char16_t* Wide() const { return static_cast<const char16_t*>(Data); }
};

// An identifier: an entry of the name pool plus a number (0 = no suffix; N > 0 = "_" and N - 1 follow the
// text). Immutable 8-byte value; any thread may make, compare and read names. Text compares without regard
// to ASCII case. Names must not be used after the pool's teardown at library shutdown.
struct FInternedName
{
    uint32_t EntryId = 0;
    int32_t Number = 0;

    constexpr FInternedName() = default;
    constexpr FInternedName(uint32_t InEntryId, int32_t InNumber) : EntryId(InEntryId), Number(InNumber) {}

    bool IsNone() const { return EntryId == 0 && Number == 0; }
    uint64_t ToBits() const { return uint64_t(EntryId) | uint64_t(uint32_t(Number)) << 32; }
    friend bool operator==(FInternedName A, FInternedName B) { return A.ToBits() == B.ToBits(); }
    friend bool operator!=(FInternedName A, FInternedName B) { return !(A == B); }

    // Making names. Texts of 1024 units or more give "ERROR_NAME_SIZE_EXCEEDED" (None in Find mode).
    static FInternedName FromWideCString(const char16_t* Text, EFindName Mode = EFindName::Add);
    static FInternedName FromWideView(const FNameStringView& View, EFindName Mode = EFindName::Add);
    static FInternedName FromAnsiView(const char* Text, int32_t Length, EFindName Mode = EFindName::Add);
    static FInternedName FromAnsiCString(const char* Text);
    static FInternedName FromFixed(EFixedName Fixed);
    // Pool-level making: the view's flag gives its unit width; no number-suffix split.
    static FInternedName MakeFromView(const FNameStringView& View, EFindName Mode, int32_t Number);
    // 16-bit view with its needs-wide flag; pure-ASCII text is narrowed and stored 8-bit.
    static FInternedName Make(const FNameStringView& View, EFindName Mode, int32_t Number);

    // Text with the number suffix ("Player_3").
    static FWideString ToWideString(FInternedName Name);
    FWideString ToWideString() const;

    // Caseless comparison with a C string, number suffix included; null or empty equals only None.
    static bool EqualsAnsi(FInternedName Name, const char* Text);
    static bool EqualsWide(FInternedName Name, const char16_t* Text);
};

static_assert(sizeof(FInternedName) == 8, "names are two 32-bit integers");

// Hash of a name as the engine's hash containers key it.
inline uint32_t GetTypeHash(FInternedName Name)
{
    return HashNameKey64(Name.ToBits());
}

template <typename K> struct THashKeyTraits;

// Names as keys of the hash containers: hashed as above, equal when all 8 bytes are.
template <> struct THashKeyTraits<FInternedName>
{
    static uint32_t Hash(FInternedName Key) { return GetTypeHash(Key); }
    static bool Equals(FInternedName A, FInternedName B) { return A == B; }
};

// The same rules under a name of their own, for containers that name their key traits explicitly.
struct FInternedNameKeyTraits : THashKeyTraits<FInternedName>
{
};

// Splits a trailing "_<decimal>" off the text: returns the number (digits + 1, or 0 when there is no
// valid suffix) and shortens InOutLength when it splits.
int32_t ParseNameNumberSuffixAnsi(const char* Text, int32_t& InOutLength);
int32_t ParseNameNumberSuffixWide(const char16_t* Text, int32_t& InOutLength);

// A name held as a literal until first needed, so statics do not touch the pool while the library loads.
// Resolve may run on several threads at once without a lock: the value changes with one 64-bit store.
class FLazyName
{
public:
    constexpr FLazyName() : Value(0), Number(0), LiteralIsWide(0) {}
    // The literal must outlive the lazy name. A number suffix on it is kept as the stored number.
    explicit FLazyName(const char* Literal);
    explicit FLazyName(const char16_t* Literal);

    FLazyName(const FLazyName& Other)
        : Value(Other.Value.load(std::memory_order_acquire)), Number(Other.Number), LiteralIsWide(Other.LiteralIsWide)
    {
    }
    FLazyName& operator=(const FLazyName&) = delete;

    FInternedName Resolve() const;
    static FInternedName Resolve(const FLazyName& Lazy) { return Lazy.Resolve(); }
    bool IsResolved() const { return (Value.load(std::memory_order_acquire) & LiteralBit) == 0; }
    static bool Equals(FInternedName Name, const FLazyName& Lazy);

private:
    static constexpr uint64_t LiteralBit = uint64_t(1) << 63;
    mutable std::atomic<uint64_t> Value;
    int32_t Number;
    uint8_t LiteralIsWide;
};

// Other pieces call the lazy name by this name.
using FLazyInternedName = FLazyName;
