/// The process-wide pool of interned name texts: packed entry blocks found through 256 locked hash shards.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "Core/Names/InternedName.h"

class FWideString;
class FInternedNamePool;

// Per-lookup hash of a text; nothing of it is stored except the tag and header bits.
struct FInternedNameHash
{
    uint32_t ShardIndex = 0;
    uint32_t ProbeStart = 0;
    uint32_t TagBits = 0; // already in slot position (bits 29-31)
    uint16_t HeaderCompare = 0;

    static FInternedNameHash FromAnsi(const char* Text, int32_t Length);
    static FInternedNameHash FromWide(const char16_t* Text, int32_t Length);
    static FInternedNameHash FromView(const FNameStringView& View)
    {
        return View.Flag ? FromWide(View.Wide(), View.Length) : FromAnsi(View.Ansi(), View.Length);
    }
};

// One hash shard: an open-addressed array of slot values (entry id | tag; 0 = empty), grown at load 0.9.
class alignas(64) FInternedNameShard
{
public:
    // Shared lock; 0 when absent.
    uint32_t Find(const FNameStringView& View, const FInternedNameHash& Hash);
    // Exclusive lock; inserts when absent. 0 also when the pool is exhausted (after the fatal error).
    uint32_t FindOrAdd(const FNameStringView& View, const FInternedNameHash& Hash, bool ReplaceSpelling);

    uint32_t GetCapacity() const { return SlotMask + 1; }
    uint32_t GetUsedSlots() const { return UsedSlots; }

private:
    friend class FInternedNamePool;

    // Index of the matching slot, or of the empty slot that ends the probe.
    uint32_t Probe(const FNameStringView& View, const FInternedNameHash& Hash, bool& bFound) const;
    uint32_t Insert(const FNameStringView& View, const FInternedNameHash& Hash, uint32_t SlotIndex);
    void Grow(uint32_t NewCapacity);
    void Reinsert(uint32_t SlotValue);

    std::shared_mutex Lock;
    uint32_t UsedSlots = 0;
    uint32_t SlotMask = 0;
    uint32_t* Slots = nullptr;
    FInternedNamePool* Pool = nullptr;
    uint32_t EntriesCreated = 0;
    uint32_t WideEntriesCreated = 0;
};

// The pool. Entries are never removed or moved while it lives; reading an entry by id takes no lock.
// Any thread may use it. Built on first use (Get), torn down by Destroy at library shutdown and rebuilt by
// the next use; names made before the teardown must not be used afterwards.
class FInternedNamePool
{
public:
    static constexpr uint32_t BlockBytes = 131072;
    static constexpr uint32_t MaxBlocks = 8192;
    static constexpr uint32_t NumShards = 256;
    static constexpr uint32_t InitialShardCapacity = 256;
    static constexpr int32_t MaxNameLength = 1023;

    // The pool, building it when needed (safe against concurrent first use).
    static FInternedNamePool& Get();
    // Releases all storage; the next Get builds a fresh pool.
    static void Destroy();

    uint32_t FindOrAdd(const FNameStringView& View);
    uint32_t FindOrAddReplaceSpelling(const FNameStringView& View);
    uint32_t Find(const FNameStringView& View);

    // Address of the entry header; no lock.
    const uint8_t* GetEntry(uint32_t EntryId) const { return Blocks[EntryId >> 16] + 2u * (EntryId & 0xFFFFu); }
    static uint16_t EntryHeader(const uint8_t* Entry) { return uint16_t(Entry[0] | Entry[1] << 8); }
    static int32_t EntryLength(const uint8_t* Entry) { return EntryHeader(Entry) >> 6; }
    static bool EntryIsWide(const uint8_t* Entry) { return (EntryHeader(Entry) & 1) != 0; }
    static FWideString EntryToWideString(const uint8_t* Entry);
    static void AppendEntryText(const uint8_t* Entry, FWideString& Out);

#if TAV_TEST_SEAMS
    // Lowers the block limit so tests can reach exhaustion without a gigabyte of names.
    static void SetBlockLimitForTesting(uint32_t Limit);
#endif

    uint32_t GetFixedNameId(EFixedName Fixed) const
    {
        return FixedNameIdTable[uint32_t(Fixed)];
    }
    const FInternedNameShard& GetShard(uint32_t Index) const
    {
        return Shards[Index];
    }
    uint32_t GetCurrentBlock() const
    {
        return CurrentBlock;
    }
    uint32_t GetCurrentOffset() const
    {
        return CurrentOffset;
    }

    FInternedNamePool();
    ~FInternedNamePool();
    FInternedNamePool(const FInternedNamePool&) = delete;
    FInternedNamePool& operator=(const FInternedNamePool&) = delete;

private:
    friend class FInternedNameShard;

    // Reserves entry space under the allocator lock; false when the block table is full.
    bool ReserveEntry(uint32_t EntrySize, uint32_t& OutBlock, uint32_t& OutOffset);
    bool StartNewBlock();
    bool AllocateBlock(uint32_t Index);

    std::shared_mutex AllocatorLock;
    uint32_t CurrentBlock = 0;
    uint32_t CurrentOffset = 0;
    uint8_t* Blocks[MaxBlocks] = {};
    FInternedNameShard Shards[NumShards];
    uint32_t FixedNameIdTable[uint32_t(EFixedName::MaxIndex)] = {};
    uint32_t LargestFixedNameId = 0;
    // Entry id -> fixed-name index, sorted by id; only the duplicate check reads it.
    struct FReverseEntry
    {
        uint32_t EntryId;
        uint32_t FixedIndex;
    };
    FReverseEntry FixedNameReverseMap[512] = {};
    uint32_t FixedNameReverseCount = 0;
};
