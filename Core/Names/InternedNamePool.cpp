/// The interned name pool: hashing, shard probing and insertion, block reservation, preload and teardown.
#include "Core/Names/InternedNamePool.h"

#include "Core/Text/LocalizedTextHook.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "Core/Base/FatalHook.h"
#include "Core/Hash/CityHash.h"
#include "Core/Memory/SdkAllocator.h"

namespace
{
constexpr uint32_t SlotIdMask = 0x1FFFFFFFu;
constexpr uint32_t SlotTagMask = 0xE0000000u;

std::atomic<FInternedNamePool*> GPool{nullptr};
std::mutex GPoolBuildLock;
std::atomic<uint32_t> GBlockLimit{FInternedNamePool::MaxBlocks};

inline uint32_t FoldAscii(uint32_t Unit)
{
    return (Unit - 'A' < 26u) ? Unit + 32u : Unit;
}

// Folds "A"-"Z" to "a"-"z" in eight bytes at once; bytes of 128 and above are left alone.
inline uint64_t FoldAsciiWord(uint64_t Word)
{
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t High = 0x8080808080808080ull;
    const uint64_t Low7 = Word & ~High;
    const uint64_t AtLeastA = Low7 + (0x80 - 'A') * Ones;
    const uint64_t AboveZ = Low7 + (0x80 - 'Z' - 1) * Ones;
    const uint64_t Upper = AtLeastA & ~AboveZ & ~Word & High;
    return Word | (Upper >> 2);
}

inline bool IsNoneIgnoringCase(const char* Text)
{
    return (Text[0] & ~0x20) == 'N' && (Text[1] & ~0x20) == 'O' && (Text[2] & ~0x20) == 'N' && (Text[3] & ~0x20) == 'E';
}

FInternedNameHash MakeHash(uint64_t H, int32_t Length, bool bWide)
{
    FInternedNameHash Hash;
    Hash.ShardIndex = uint32_t(H >> 32) & 0xFFu;
    Hash.ProbeStart = uint32_t(H);
    Hash.TagBits = uint32_t(H >> 61) << 29;
    Hash.HeaderCompare = uint16_t((uint32_t(H >> 40) & 0x1Fu) << 1 | uint32_t(Length) << 6 | (bWide ? 1u : 0u));
    return Hash;
}

inline const char16_t* EntryWideText(const uint8_t* Entry)
{
    return reinterpret_cast<const char16_t*>(Entry + 2);
}

inline const char* EntryAnsiText(const uint8_t* Entry)
{
    return reinterpret_cast<const char*>(Entry + 2);
}

// Caseless equality of same-width texts of one length: ASCII letters fold, every other unit must be equal.
template <typename CharType> bool EqualsCaseless(const CharType* A, const CharType* B, int32_t Length)
{
    // Most lookups repeat the stored spelling.
    if (std::memcmp(A, B, size_t(Length) * sizeof(CharType)) == 0)
        return true;
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        const uint32_t UnitA = uint32_t(std::make_unsigned_t<CharType>(A[Index]));
        const uint32_t UnitB = uint32_t(std::make_unsigned_t<CharType>(B[Index]));
        if (UnitA != UnitB && FoldAscii(UnitA) != FoldAscii(UnitB))
            return false;
    }
    return true;
}

FInternedNameHash HashOfEntry(const uint8_t* Entry)
{
    const int32_t Length = FInternedNamePool::EntryLength(Entry);
    if (FInternedNamePool::EntryIsWide(Entry))
    {
        char16_t Units[1024];
        std::memcpy(Units, Entry + 2, size_t(Length) * 2);
        return FInternedNameHash::FromWide(Units, Length);
    }
    return FInternedNameHash::FromAnsi(EntryAnsiText(Entry), Length);
}
} // namespace

FInternedNameHash FInternedNameHash::FromAnsi(const char* Text, int32_t Length)
{
    char Folded[1024];
    int32_t Index = 0;
    for (; Index + 8 <= Length; Index += 8)
    {
        uint64_t Word;
        std::memcpy(&Word, Text + Index, 8);
        Word = FoldAsciiWord(Word);
        std::memcpy(Folded + Index, &Word, 8);
    }
    if (Index < Length && Length >= 8)
    {
        // The tail as one more word, overlapping bytes already folded (folding them again changes nothing).
        uint64_t Word;
        std::memcpy(&Word, Text + Length - 8, 8);
        Word = FoldAsciiWord(Word);
        std::memcpy(Folded + Length - 8, &Word, 8);
        Index = Length;
    }
    for (; Index < Length; ++Index)
        Folded[Index] = char(FoldAscii(uint8_t(Text[Index])));
    FInternedNameHash Hash = MakeHash(CityHash64(Folded, size_t(Length)), Length, false);
    if (Length == 4 && IsNoneIgnoringCase(Text))
    {
        // Keeps the slot of entry id 0 from reading as empty.
        Hash.TagBits |= 1u << 29;
    }
    return Hash;
}

FInternedNameHash FInternedNameHash::FromWide(const char16_t* Text, int32_t Length)
{
    char16_t Folded[1024];
    for (int32_t Index = 0; Index < Length; ++Index)
        Folded[Index] = char16_t(FoldAscii(Text[Index]));
    // Units are hashed as their little-endian bytes, which is memory order here.
    return MakeHash(CityHash64(reinterpret_cast<const char*>(Folded), size_t(Length) * 2), Length, true);
}

// ---- Shard ---------------------------------------------------------------------------------------------

uint32_t FInternedNameShard::Probe(const FNameStringView& View, const FInternedNameHash& Hash, bool& bFound) const
{
    uint32_t Index = Hash.ProbeStart & SlotMask;
    bFound = false;
    while (const uint32_t Slot = Slots[Index])
    {
        if ((Slot & SlotTagMask) == Hash.TagBits)
        {
            const uint8_t* Entry = Pool->GetEntry(Slot & SlotIdMask);
            if (FInternedNamePool::EntryHeader(Entry) == Hash.HeaderCompare)
            {
                const bool bEqual = View.Flag ? EqualsCaseless(EntryWideText(Entry), View.Wide(), View.Length)
                                              : EqualsCaseless(EntryAnsiText(Entry), View.Ansi(), View.Length);
                if (bEqual)
                {
                    bFound = true;
                    return Index;
                }
            }
        }
        Index = (Index + 1) & SlotMask;
    }
    return Index;
}

uint32_t FInternedNameShard::Find(const FNameStringView& View, const FInternedNameHash& Hash)
{
    std::shared_lock Guard(Lock);
    bool bFound = false;
    const uint32_t Index = Probe(View, Hash, bFound);
    return bFound ? Slots[Index] & SlotIdMask : 0;
}

uint32_t FInternedNameShard::FindOrAdd(const FNameStringView& View, const FInternedNameHash& Hash, bool ReplaceSpelling)
{
    if (!ReplaceSpelling)
    {
        // Most calls find a name made long ago: readers share the lock, and only a miss takes it alone (and looks
        // again, since another thread may have added the name in between).
        std::shared_lock Shared(Lock);
        bool bFound = false;
        const uint32_t Index = Probe(View, Hash, bFound);
        if (bFound)
            return Slots[Index] & SlotIdMask;
    }
    std::unique_lock Guard(Lock);
    bool bFound = false;
    const uint32_t Index = Probe(View, Hash, bFound);
    if (!bFound)
        return Insert(View, Hash, Index);
    const uint32_t EntryId = Slots[Index] & SlotIdMask;
    if (ReplaceSpelling)
    {
        // Same width and length, since the header matched.
        uint8_t* Entry = const_cast<uint8_t*>(Pool->GetEntry(EntryId));
        std::memcpy(Entry + 2, View.Data, size_t(View.Length) * (View.Flag ? 2 : 1));
    }
    return EntryId;
}

uint32_t FInternedNameShard::Insert(const FNameStringView& View, const FInternedNameHash& Hash, uint32_t SlotIndex)
{
    const uint32_t UnitSize = View.Flag ? 2u : 1u;
    const uint32_t TextBytes = UnitSize * uint32_t(View.Length);
    const uint32_t EntrySize = (TextBytes + 3u) & ~1u;

    if (UsedSlots + 1 > SlotMask)
    {
        // Only a failed growth leaves a shard this full; one empty slot must stay to end every probe.
        CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, u"Name pool shard is full");
        return 0;
    }
    uint32_t Block = 0;
    uint32_t Offset = 0;
    if (!Pool->ReserveEntry(EntrySize, Block, Offset))
        return 0;

    uint8_t* Entry = Pool->Blocks[Block] + Offset;
    Entry[0] = uint8_t(Hash.HeaderCompare);
    Entry[1] = uint8_t(Hash.HeaderCompare >> 8);
    std::memcpy(Entry + 2, View.Data, TextBytes);

    const uint32_t EntryId = Block << 16 | Offset / 2;
    Slots[SlotIndex] = EntryId | Hash.TagBits;

    ++UsedSlots;
    if (uint64_t(UsedSlots) * 10 > uint64_t(SlotMask + 1) * 9)
        Grow((SlotMask + 1) * 2);
    ++EntriesCreated;
    if (View.Flag)
        ++WideEntriesCreated;
    return EntryId;
}

void FInternedNameShard::Reinsert(uint32_t SlotValue)
{
    const FInternedNameHash Hash = HashOfEntry(Pool->GetEntry(SlotValue & SlotIdMask));
    uint32_t Index = Hash.ProbeStart & SlotMask;
    while (Slots[Index] != 0)
        Index = (Index + 1) & SlotMask;
    Slots[Index] = SlotValue;
    ++UsedSlots;
}

void FInternedNameShard::Grow(uint32_t NewCapacity)
{
    auto* NewSlots = static_cast<uint32_t*>(GetSdkAllocator().Allocate(size_t(NewCapacity) * sizeof(uint32_t), 4));
    if (NewSlots == nullptr)
    {
        return; // keep probing the fuller array; the allocator has reported the failure
    }
    uint32_t* OldSlots = Slots;
    const uint32_t OldCapacity = SlotMask + 1;
    Slots = NewSlots;
    std::memset(Slots, 0, size_t(NewCapacity) * sizeof(uint32_t));
    SlotMask = NewCapacity - 1;
    UsedSlots = 0;
    for (uint32_t Index = 0; Index < OldCapacity; ++Index)
    {
        if (OldSlots[Index] != 0)
            Reinsert(OldSlots[Index]);
    }
    GetSdkAllocator().Free(OldSlots);
}

// ---- Pool ----------------------------------------------------------------------------------------------

FInternedNamePool& FInternedNamePool::Get()
{
    FInternedNamePool* Pool = GPool.load(std::memory_order_acquire);
    if (Pool != nullptr)
        return *Pool;
    std::lock_guard Guard(GPoolBuildLock);
    Pool = GPool.load(std::memory_order_relaxed);
    if (Pool == nullptr)
    {
        void* Memory = GetSdkAllocator().Allocate(sizeof(FInternedNamePool), alignof(FInternedNamePool));
        Pool = new (Memory) FInternedNamePool();
        GPool.store(Pool, std::memory_order_release);
    }
    return *Pool;
}

void FInternedNamePool::Destroy()
{
    std::lock_guard Guard(GPoolBuildLock);
    FInternedNamePool* Pool = GPool.exchange(nullptr, std::memory_order_acq_rel);
    if (Pool != nullptr)
    {
        Pool->~FInternedNamePool();
        GetSdkAllocator().Free(Pool);
    }
}

FInternedNamePool::FInternedNamePool()
{
    AllocateBlock(0);
    for (FInternedNameShard& Shard : Shards)
    {
        Shard.Slots = static_cast<uint32_t*>(GetSdkAllocator().Allocate(InitialShardCapacity * sizeof(uint32_t), 4));
        std::memset(Shard.Slots, 0, InitialShardCapacity * sizeof(uint32_t));
        Shard.SlotMask = InitialShardCapacity - 1;
        Shard.Pool = this;
    }

    struct FFixedEntry
    {
        uint32_t Index;
        const char* Text;
    };
    static constexpr FFixedEntry FixedNames[] = {
#define TAV_FIXED_NAME_ENTRY(Index, Text) {Index, #Text},
        TAV_FIXED_NAMES(TAV_FIXED_NAME_ENTRY)
#undef TAV_FIXED_NAME_ENTRY
    };
    for (const FFixedEntry& Fixed : FixedNames)
        FixedNameIdTable[Fixed.Index] =
            FindOrAdd(FNameStringView::FromAnsi(Fixed.Text, int32_t(std::strlen(Fixed.Text))));

    // Reverse map: one element per distinct id (an id seen again takes the latest index).
    for (const FFixedEntry& Fixed : FixedNames)
    {
        const uint32_t Id = FixedNameIdTable[Fixed.Index];
        if (Id == 0 && Fixed.Index != 0)
            continue;
        uint32_t Position = 0;
        while (Position < FixedNameReverseCount && FixedNameReverseMap[Position].EntryId < Id)
            ++Position;
        if (Position < FixedNameReverseCount && FixedNameReverseMap[Position].EntryId == Id)
        {
            FixedNameReverseMap[Position].FixedIndex = Fixed.Index;
        }
        else
        {
            std::memmove(&FixedNameReverseMap[Position + 1], &FixedNameReverseMap[Position],
                         (FixedNameReverseCount - Position) * sizeof(FReverseEntry));
            FixedNameReverseMap[Position] = {Id, Fixed.Index};
            ++FixedNameReverseCount;
        }
        if (Id > LargestFixedNameId)
            LargestFixedNameId = Id;
    }

    uint32_t NarrowEntries = 0;
    for (const FInternedNameShard& Shard : Shards)
        NarrowEntries += Shard.EntriesCreated - Shard.WideEntriesCreated;
    if (NarrowEntries != FixedNameReverseCount)
    {
        // No message dialog at this layer: report the localized text and ask to exit.
        const FWideString Message = MakeCoreText(u"Duplicate hardcoded name", u"AmbralEd", u"DuplicatedHardcodedName");
        CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, *Message);
    }
}

FInternedNamePool::~FInternedNamePool()
{
    FixedNameReverseCount = 0;
    for (FInternedNameShard& Shard : Shards)
    {
        GetSdkAllocator().Free(Shard.Slots);
        Shard.Slots = nullptr;
        Shard.Pool = nullptr;
    }
    for (uint32_t Index = 0; Index <= CurrentBlock && Index < MaxBlocks; ++Index)
    {
        GetSdkAllocator().Free(Blocks[Index]);
        Blocks[Index] = nullptr;
    }
}

bool FInternedNamePool::AllocateBlock(uint32_t Index)
{
    Blocks[Index] = static_cast<uint8_t*>(GetSdkAllocator().Allocate(BlockBytes, 2));
    return Blocks[Index] != nullptr;
}

#if TAV_TEST_SEAMS
void FInternedNamePool::SetBlockLimitForTesting(uint32_t Limit)
{
    GBlockLimit.store(Limit < 1 ? 1 : (Limit > MaxBlocks ? MaxBlocks : Limit), std::memory_order_relaxed);
}
#endif

bool FInternedNamePool::StartNewBlock()
{
    const uint32_t Next = CurrentBlock + 1;
    if (Next >= GBlockLimit.load(std::memory_order_relaxed))
        return false;
    if (Blocks[Next] == nullptr && !AllocateBlock(Next))
        return false;
    if (BlockBytes - CurrentOffset >= 2)
    {
        // A length-0 header marks the end of the block's entries.
        Blocks[CurrentBlock][CurrentOffset] = 0;
        Blocks[CurrentBlock][CurrentOffset + 1] = 0;
    }
    CurrentBlock = Next;
    CurrentOffset = 0;
    return true;
}

bool FInternedNamePool::ReserveEntry(uint32_t EntrySize, uint32_t& OutBlock, uint32_t& OutOffset)
{
    std::unique_lock Guard(AllocatorLock);
    if (BlockBytes - CurrentOffset < EntrySize && !StartNewBlock())
    {
        Guard.unlock();
        CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, u"Name pool exhausted: no room for another block of names");
        return false;
    }
    OutBlock = CurrentBlock;
    OutOffset = CurrentOffset;
    CurrentOffset += EntrySize;
    return true;
}

uint32_t FInternedNamePool::FindOrAdd(const FNameStringView& View)
{
    const FInternedNameHash Hash = FInternedNameHash::FromView(View);
    return Shards[Hash.ShardIndex].FindOrAdd(View, Hash, false);
}

uint32_t FInternedNamePool::FindOrAddReplaceSpelling(const FNameStringView& View)
{
    const FInternedNameHash Hash = FInternedNameHash::FromView(View);
    return Shards[Hash.ShardIndex].FindOrAdd(View, Hash, true);
}

uint32_t FInternedNamePool::Find(const FNameStringView& View)
{
    const FInternedNameHash Hash = FInternedNameHash::FromView(View);
    return Shards[Hash.ShardIndex].Find(View, Hash);
}
