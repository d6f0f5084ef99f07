/// The key-text pool, the key hash and the key strings' archive forms.
#include "Core/Internationalization/KeyText.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Hash/CityHash.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Memory/TeardownSingleton.h"
#include "Core/Serialization/Archive.h"

#include <cstring>

namespace
{
// Keeps one pooled copy of each key under its hash, and moves keys to and from archives. Loading
// runs through ReadKeyString into a temporary buffer, and the text is then looked up or added
// under the pool's lock. Saving writes the pooled text directly. An archived string is a signed
// count including the terminator, followed by its units: positive for one byte per unit, negative
// for two, zero for the empty string.
TTeardownSingleton<FKeyTextPool> GKeyTextPool;

// Bytes of the units in little-endian order (the machine's order here).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "key hashes are over little-endian units");
} // namespace

// Length counts units, not bytes. The fold wraps at 32 bits; halves of 2 and 5 give 2 * 23 + 5 =
// 51. SerializeWithHash stores the result in archives and uses it again on loading, so changing
// the formula breaks agreement with saved data.
uint32 HashKeyText(const char16_t* Text, int32 Length)
{
    const uint64 Hash = CityHash64(Text, size_t(Length) * sizeof(char16_t));
    return uint32((Hash >> 32) * 23u + (Hash & 0xFFFFFFFFu));
}

FKeyStringBuffer::~FKeyStringBuffer()
{
    if (Heap != nullptr)
        GetSdkAllocator().Free(Heap);
}

char16_t* FKeyStringBuffer::Prepare(int32 Units)
{
    Count = Units;
    // A heap block is only ever made for more than the inline capacity, so it also fits any small
    // request. It must be returned once it exists, because Storage prefers it over the inline
    // array.
    if (Units <= KeyTextInlineCapacity)
        return Heap != nullptr ? Heap : Inline;
    if (Heap != nullptr)
        GetSdkAllocator().Free(Heap);
    // Leaves slack beyond the request: 200 units give 200 + 75 + 16 = 291.
    const int32 Capacity = Units + 3 * Units / 8 + 16;
    Heap = static_cast<char16_t*>(GetSdkAllocator().Allocate(size_t(Capacity) * sizeof(char16_t), 0));
    return Heap;
}

bool WriteKeyString(FArchive& Archive, const char16_t* Text)
{
    const int32 Length = WideTextLength(Text);
    bool bWide = Archive.IsForcingUtf16();
    for (int32 Index = 0; Index < Length && !bWide; ++Index)
        bWide = Text[Index] > 127;
    if (Length == 0)
    {
        int32 Zero = 0;
        Archive.SerializeInt32(Zero);
        return true;
    }
    if (bWide)
    {
        // The complement equals -(Length + 1), so three units are stored as -4 and the terminator
        // is counted, as in the narrow form.
        int32 Count = ~Length;
        Archive.SerializeInt32(Count);
        if (Archive.IsByteSwapping())
        {
            for (int32 Index = 0; Index <= Length; ++Index)
            {
                uint16 Unit = __builtin_bswap16(uint16(Text[Index]));
                Archive.SerializeBytes(&Unit, 2);
            }
        }
        else
        {
            Archive.SerializeBytes(const_cast<char16_t*>(Text), int64_t(Length + 1) * 2);
        }
        return true;
    }
    int32 Count = Length + 1;
    Archive.SerializeInt32(Count);
    char Small[128];
    char* Narrow = Count <= 128 ? Small : static_cast<char*>(GetSdkAllocator().Allocate(size_t(Count), 0));
    // Units here are at most 127, so narrowing loses nothing. The loop includes Length itself to
    // copy the terminator.
    for (int32 Index = 0; Index <= Length; ++Index)
        Narrow[Index] = char(Text[Index]);
    Archive.SerializeBytes(Narrow, Count);
    if (Narrow != Small)
        GetSdkAllocator().Free(Narrow);
    return true;
}

bool ReadKeyString(FArchive& Archive, FKeyStringBuffer& Buffer)
{
    int32 Count = 0;
    Archive.SerializeInt32(Count);
    if (Archive.IsError())
        return false;
    if (Count == 0)
    {
        Buffer.Prepare(0);
        return true;
    }
    const bool bWide = Count < 0;
    if (bWide)
    {
        // The lowest int32 has no positive counterpart, so it has to be refused before the
        // negation.
        if (Count == INT32_MIN)
        {
            Archive.SetError();
            return false;
        }
        Count = -Count;
    }
    if (Archive.GetMaxStringSize() > 0 && Count > Archive.GetMaxStringSize())
    {
        Archive.SetError();
        return false;
    }
    // A count the archive cannot hold fails it before anything is allocated.
    const int64_t Remaining = Archive.RemainingBytes();
    // The product is formed in 64 bits so that a large count cannot overflow it. A negative
    // Remaining skips the check.
    if (Remaining >= 0 && int64_t(Count) * (bWide ? 2 : 1) > Remaining)
    {
        Archive.SetError();
        return false;
    }
    char16_t* Units = Buffer.Prepare(Count);
    if (Units == nullptr)
    {
        Archive.SetError();
        return false;
    }
    if (bWide)
    {
        Archive.SerializeBytes(Units, int64_t(Count) * 2);
        if (Archive.IsByteSwapping())
        {
            for (int32 Index = 0; Index < Count; ++Index)
                Units[Index] = char16_t(__builtin_bswap16(uint16(Units[Index])));
        }
    }
    else
    {
        char Small[128];
        char* Narrow = Count <= 128 ? Small : static_cast<char*>(GetSdkAllocator().Allocate(size_t(Count), 0));
        // Zeroing first means a read that stops short leaves zeros for the conversion, not
        // indeterminate bytes.
        std::memset(Narrow, 0, size_t(Count));
        Archive.SerializeBytes(Narrow, Count);
        Narrow[Count - 1] = 0;
        FCharConv::AnsiToWide(Units, Count, Narrow, Count);
        if (Narrow != Small)
            GetSdkAllocator().Free(Narrow);
    }
    // The terminator is set here whatever the archive held, so the text ends within the buffer.
    Units[Count - 1] = 0;
    if (Archive.IsError())
    {
        // Resets the count, so that the buffer reads as empty after a failure and not as partly
        // filled.
        Buffer.Prepare(0);
        return false;
    }
    if (Count > KeyTextInlineCapacity && LogTextKey.IsEnabled(EVerbosity::VeryVerbose))
        TAV_LOG(LogTextKey, VeryVerbose,
                u"Key string '%s' was larger (%d) than the inline size (%d) and caused an allocation!", Units, Count,
                KeyTextInlineCapacity);
    return true;
}

namespace
{
// Reads one key string and pools it, under Hash when given; the empty key text for an empty or failed read.
FInternedKeyText ReadPooledKey(FArchive& Archive, const uint32* Hash)
{
    FKeyStringBuffer Buffer;
    FKeyTextPool* Pool = FKeyTextPool::Get();
    // The read comes first in the condition so that the archive moves past the string even when
    // there is no pool. A count of one is the terminator alone and gives the empty key.
    if (!ReadKeyString(Archive, Buffer) || Buffer.Num() <= 1 || Pool == nullptr)
        return FInternedKeyText();
    return Hash != nullptr ? Pool->FindOrAddWithHash(Buffer.GetText(), Buffer.Num() - 1, *Hash)
                           : Pool->FindOrAdd(Buffer.GetText(), Buffer.Num() - 1);
}
} // namespace

void FInternedKeyText::SerializeText(FArchive& Archive)
{
    if (!Archive.IsLoading())
    {
        WriteKeyString(Archive, Text);
        return;
    }
    *this = ReadPooledKey(Archive, nullptr);
}

void FInternedKeyText::SerializeWithHash(FArchive& Archive)
{
    // A local copy serves both directions: saving writes the current hash, and loading fills the
    // copy without touching this key before its text is known.
    uint32 StoredHash = Hash;
    Archive.SerializeUInt32(StoredHash);
    if (!Archive.IsLoading())
    {
        WriteKeyString(Archive, Text);
        return;
    }
    *this = ReadPooledKey(Archive, &StoredHash);
}

void FInternedKeyText::SerializeWithStaleHash(FArchive& Archive)
{
    if (!Archive.IsLoading())
    {
        SerializeWithHash(Archive);
        return;
    }
    // The old hash is still read, because the string starts only after it.
    uint32 Dropped = 0;
    Archive.SerializeUInt32(Dropped);
    SerializeText(Archive);
}

bool FKeyTextPool::FEntryFuncs::Equals(const FEntry& A, const FEntry& B)
{
    return A.Length == B.Length && std::memcmp(A.Text, B.Text, size_t(A.Length) * sizeof(char16_t)) == 0;
}

FKeyTextPool* FKeyTextPool::Get()
{
    return GKeyTextPool.Get();
}

void FKeyTextPool::Teardown()
{
    GKeyTextPool.Teardown();
}

int32 FKeyTextPool::Num()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return Entries.Num();
}

// Take, when given, is the string that owns Text. It is moved from only when a new entry is made.
// The lookup uses the hash passed in, so equal texts need equal hashes to share a pointer.
FInternedKeyText FKeyTextPool::FindOrAddImpl(const char16_t* Text, int32 Length, uint32 Hash, FWideString* Take)
{
    // Text that begins with NUL makes an empty string, which could not hold Length units: it is the empty key.
    if (Text == nullptr || Length < 1 || Text[0] == 0)
        return FInternedKeyText();
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const int32 Found = Entries.FindIndexByHashIf(
        Hash, [&](const FEntry& Entry)
        { return Entry.Length == Length && std::memcmp(Entry.Text, Text, size_t(Length) * sizeof(char16_t)) == 0; });
    if (Found >= 0)
    {
        const FEntry& Entry = Entries[Found];
        return FInternedKeyText{Entry.Text, Hash};
    }
    FEntry Entry;
    Entry.Owner = Take != nullptr ? std::move(*Take) : FWideString(Length, Text);
    // Text is taken only after Owner holds the characters. Keys handed out keep this pointer, so
    // the pool relies on the character block staying in place when the entry is moved into the
    // set.
    Entry.Text = *Entry.Owner;
    Entry.Length = Length;
    Entry.Hash = Hash;
    const FInternedKeyText Result{Entry.Text, Hash};
    Entries.Add(std::move(Entry));
    return Result;
}

FInternedKeyText FKeyTextPool::FindOrAdd(const char16_t* Text, int32 Length)
{
    return FindOrAddImpl(Text, Length, HashKeyText(Text, Length), nullptr);
}

FInternedKeyText FKeyTextPool::FindOrAddWithHash(const char16_t* Text, int32 Length, uint32 Hash)
{
    return FindOrAddImpl(Text, Length, Hash, nullptr);
}

FInternedKeyText FKeyTextPool::FindOrAddCopy(const FWideString& Text)
{
    if (Text.IsEmpty())
        return FInternedKeyText();
    return FindOrAddImpl(*Text, Text.Len(), HashKeyText(*Text, Text.Len()), nullptr);
}

FInternedKeyText FKeyTextPool::FindOrAddMove(FWideString&& Text)
{
    if (Text.IsEmpty())
        return FInternedKeyText();
    // Length and hash are computed before the move empties the source. The caller's string is
    // given up even if the text is already pooled; Taken then frees it.
    const int32 Length = Text.Len();
    const uint32 Hash = HashKeyText(*Text, Length);
    FWideString Taken = std::move(Text);
    return FindOrAddImpl(*Taken, Length, Hash, &Taken);
}

FInternedKeyText InternKeyText(const char16_t* Text)
{
    const int32 Length = WideTextLength(Text);
    // Empty text is answered without asking for the pool, so it does not cause the pool to be
    // built.
    FKeyTextPool* Pool = Length > 0 ? FKeyTextPool::Get() : nullptr;
    return Pool != nullptr ? Pool->FindOrAdd(Text, Length) : FInternedKeyText();
}
