/// \file The game's memory callbacks given to TAV_Initialize carry every block of the library: nothing was taken
/// before them, each request's alignment is honoured, a service's containers live in them, and only the game's own
/// blocks come back to it.
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"

#include "tav_account_ids.h"
#include "tav_anticheatserver.h"
#include "tav_init.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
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

int64_t LiveGameBlocks()
{
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    return int64_t(Heap().Blocks.size());
}

// Starts the library once for the whole process with the game's callbacks; the allocations made by then.
int64_t StartWithTheGamesHeap()
{
    static const int64_t AtStart = []
    {
        TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Game Allocator");
        Options.AllocateFunction = &Allocate;
        Options.ReallocateFunction = &Reallocate;
        Options.FreeFunction = &Release;
        return TAV_Initialize(&Options) == TAV_Success ? Allocations() : int64_t(-1);
    }();
    return AtStart;
}

void IgnoreServerPacket(const TAV_AntiCheatServer_MessageToClientCallbackInfo*) {}
void IgnoreServerAction(const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo*) {}
} // namespace

// The anti-cheat server's client table (a standard map on the library's adaptor) and each client's connection
// take their blocks from the game's heap and give them back to it when the session ends.
TEST(GameAllocator, AServicesClientTableLivesInTheGamesHeap)
{
    ASSERT_GT(StartWithTheGamesHeap(), 0);
    TAV_Platform_Options PlatformOptions = TavTest::DefaultPlatformOptions();
    PlatformOptions.IsServer = TAV_TRUE;
    const TAV_HPlatform Platform = TAV_Platform_Create(&PlatformOptions);
    ASSERT_NE(Platform, nullptr);
    const TAV_HAntiCheatServer Server = TAV_Platform_GetAntiCheatServerInterface(Platform);
    ASSERT_NE(Server, nullptr);
    const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
    ASSERT_NE(TAV_AntiCheatServer_AddNotifyMessageToClient(Server, &MessageOptions, nullptr, &IgnoreServerPacket), 0u);
    ASSERT_NE(TAV_AntiCheatServer_AddNotifyClientActionRequired(Server, &ActionOptions, nullptr, &IgnoreServerAction),
              0u);
    const TAV_AntiCheatServer_BeginSessionOptions Begin{TAV_ANTICHEATSERVER_BEGINSESSION_API_LATEST, 10, "match-1",
                                                        TAV_FALSE, nullptr};
    ASSERT_EQ(TAV_AntiCheatServer_BeginSession(Server, &Begin), TAV_Success);

    constexpr int ClientCount = 64;
    const int64_t BeforeClients = LiveGameBlocks();
    for (int Index = 0; Index < ClientCount; ++Index)
    {
        const std::string Account = "account-" + std::to_string(Index);
        const TAV_AntiCheatServer_RegisterClientOptions Register{1,
                                                                 reinterpret_cast<void*>(uintptr_t(0x1000 + Index)),
                                                                 TAV_ACCCT_UnprotectedClient,
                                                                 0,
                                                                 Account.c_str(),
                                                                 nullptr,
                                                                 nullptr};
        ASSERT_EQ(TAV_AntiCheatServer_RegisterClient(Server, &Register), TAV_Success) << Index;
    }
    const int64_t WithClients = LiveGameBlocks();
    // At least the table's node and the connection of every client.
    EXPECT_GE(WithClients - BeforeClients, 2 * ClientCount);

    const TAV_AntiCheatServer_EndSessionOptions End{1};
    ASSERT_EQ(TAV_AntiCheatServer_EndSession(Server, &End), TAV_Success);
    EXPECT_LE(LiveGameBlocks(), WithClients - 2 * ClientCount) << "the session's clients went back to the game";
    TAV_Platform_Release(Platform);
}

TEST(GameAllocator, CarriesEveryBlockOfTheLibrary)
{
    const int64_t AfterStart = StartWithTheGamesHeap();
    ASSERT_NE(AfterStart, -1);
    EXPECT_GT(AfterStart, 0) << "the library took nothing before the game's callbacks were installed";

    ASSERT_NE(TAV_ProductUserId_FromString("a-product-user-whose-id-is-rather-long"), nullptr);
    EXPECT_GT(Allocations(), AfterStart);

    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    std::lock_guard<std::mutex> Guard(Heap().Lock);
    EXPECT_GT(Heap().Frees, 0);
    EXPECT_EQ(Heap().Foreign, 0) << "only blocks of the game's heap were given back to it";
    EXPECT_EQ(Heap().BadAlignment, 0);
}
