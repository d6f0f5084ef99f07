/// \file Key texts: namespaces and keys of localized texts, pooled once per process and compared by pointer.
#pragma once

#include "Core/Containers/HashSet.h"
#include "Core/Containers/WideString.h"

#include <mutex>

class FArchive;

// A pooled text and its 32-bit hash. Equal texts share one pointer; the empty key text is the static "" with
// hash 0 and is never pooled. Immutable; read from any thread.
struct FInternedKeyText
{
    const char16_t* Text = u"";
    uint32 Hash = 0;

    bool IsEmpty() const { return *Text == 0; }
    bool operator==(const FInternedKeyText& Other) const { return Text == Other.Text; }

    // The string only, in the engine's string form.
    void SerializeText(FArchive& Archive);
    // The hash, then the string; loading trusts the stored hash.
    void SerializeWithHash(FArchive& Archive);
    // The hash, then the string; loading drops the stored hash and computes the current one.
    void SerializeWithStaleHash(FArchive& Archive);
};

// CityHash64 over the units' little-endian bytes, folded as high * 23 + low.
uint32 HashKeyText(const char16_t* Text, int32 Length);

// Units a key read from an archive holds without a heap allocation.
inline constexpr int32 KeyTextInlineCapacity = 128;

// The buffer ReadKeyString reads into: inline up to KeyTextInlineCapacity units, the heap beyond.
class FKeyStringBuffer
{
public:
    FKeyStringBuffer() = default;
    FKeyStringBuffer(const FKeyStringBuffer&) = delete;
    FKeyStringBuffer& operator=(const FKeyStringBuffer&) = delete;
    ~FKeyStringBuffer();

    // Units including the terminator; 0 when nothing was read.
    int32 Num() const { return Count; }
    const char16_t* GetText() const { return Count > 0 ? Storage() : u""; }
    bool IsOnHeap() const { return Heap != nullptr; }

    // Room for Units units; the contents are undefined afterwards.
    char16_t* Prepare(int32 Units);

private:
    const char16_t* Storage() const { return Heap != nullptr ? Heap : Inline; }
    char16_t Inline[KeyTextInlineCapacity];
    char16_t* Heap = nullptr;
    int32 Count = 0;
};

// Writes Text in the engine's string form: UTF-16 when the archive demands it or a unit is above 127.
bool WriteKeyString(FArchive& Archive, const char16_t* Text);
// Reads one string form into Buffer; false when the archive failed (a corrupt or oversized count fails it).
bool ReadKeyString(FArchive& Archive, FKeyStringBuffer& Buffer);

// The process-wide pool of key texts. Every operation holds the pool lock for its whole duration.
class FKeyTextPool
{
public:
    // The pool, built on first use; null after the library's shutdown.
    static FKeyTextPool* Get();
    // Frees every pooled text (or marks the pool done when it was never built); nothing is pooled afterwards.
    static void Teardown();

    FInternedKeyText FindOrAdd(const char16_t* Text, int32 Length);
    FInternedKeyText FindOrAddWithHash(const char16_t* Text, int32 Length, uint32 Hash);
    FInternedKeyText FindOrAddCopy(const FWideString& Text);
    FInternedKeyText FindOrAddMove(FWideString&& Text);

    // Pooled texts (tests and diagnostics).
    int32 Num();

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        const char16_t* Text = nullptr;
        int32 Length = 0;
        uint32 Hash = 0;
        FWideString Owner;
    };
    struct FEntryFuncs
    {
        using KeyType = FEntry;
        static const FEntry& GetKey(const FEntry& Entry) { return Entry; }
        static uint32 Hash(const FEntry& Entry) { return Entry.Hash; }
        static bool Equals(const FEntry& A, const FEntry& B);
    };

    FInternedKeyText FindOrAddImpl(const char16_t* Text, int32 Length, uint32 Hash, FWideString* Take);

    std::recursive_mutex Lock;
    THashSet<FEntry, FEntryFuncs> Entries;
};

// Key texts of a literal, pooled (the empty text stays the empty key text).
FInternedKeyText InternKeyText(const char16_t* Text);
