/// \file The game's memory callbacks given to TAV_Initialize carry every block of the library: nothing was taken
/// before them, each request's alignment is honoured, and only the game's own blocks come back to it.
#include "Support/InitializeOptions.h"

#include "tav_account_ids.h"
#include "tav_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace
{
struct FGameHeap
{
    std::mutex Lock;
    std::unordered_map<void*, std::pair<void*, uint64_t>> Blocks; // block -> (raw, size)
    int64_t Allocations = 0;
    int64_t Frees = 0;
    int64_t Foreign = 0;
    int64_t BadAlignment = 0;
};

FGameHeap& Heap()
{
    static FGameHeap* Instance = new FGameHeap;
    return *Instance;
}

void* Allocate(uint64_t Size, uint64_t Alignment)
{
    if (Alignment == 0 || (Alignment & (Alignment - 1)) != 0)
    {
        std::lock_guard<std::mutex> Guard(Heap().Lock);
        ++Heap().BadAlignment;
        return nullptr;
    }
    void* Raw = std::malloc(size_t(Size + Alignment));
    if (Raw == nullptr)
        return nullptr;
    void* Block =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(Raw) + Alignment - 1) & ~uintptr_t(Alignment - 1));
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    Heap().Blocks[Block] = {Raw, Size};
    ++Heap().Allocations;
    return Block;
}

// False for a block this heap never handed out.
bool Forget(void* Block, std::pair<void*, uint64_t>& Out)
{
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    const auto Found = Heap().Blocks.find(Block);
    if (Found == Heap().Blocks.end())
    {
        ++Heap().Foreign;
        return false;
    }
    Out = Found->second;
    Heap().Blocks.erase(Found);
    ++Heap().Frees;
    return true;
}

void Release(void* Block)
{
    std::pair<void*, uint64_t> Entry;
    if (Block != nullptr && Forget(Block, Entry))
        std::free(Entry.first);
}

void* Reallocate(void* Block, uint64_t Size, uint64_t Alignment)
{
    if (Block == nullptr)
        return Allocate(Size, Alignment);
    void* Fresh = Allocate(Size, Alignment);
    std::pair<void*, uint64_t> Entry;
    if (Fresh == nullptr || !Forget(Block, Entry))
        return Fresh;
    std::memcpy(Fresh, Block, size_t(Entry.second < Size ? Entry.second : Size));
    std::free(Entry.first);
    return Fresh;
}

int64_t Allocations()
{
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    return Heap().Allocations;
}
} // namespace

TEST(GameAllocator, CarriesEveryBlockOfTheLibrary)
{
    TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Game Allocator");
    Options.AllocateFunction = &Allocate;
    Options.ReallocateFunction = &Reallocate;
    Options.FreeFunction = &Release;
    ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    const int64_t AfterStart = Allocations();
    EXPECT_GT(AfterStart, 0) << "the library took nothing before the game's callbacks were installed";

    ASSERT_NE(TAV_ProductUserId_FromString("a-product-user-whose-id-is-rather-long"), nullptr);
    EXPECT_GT(Allocations(), AfterStart);

    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    EXPECT_GT(Heap().Frees, 0);
    EXPECT_EQ(Heap().Foreign, 0) << "only blocks of the game's heap were given back to it";
    EXPECT_EQ(Heap().BadAlignment, 0);
}
