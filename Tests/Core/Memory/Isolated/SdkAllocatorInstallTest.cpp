/// \file The library allocator in a process that installs its own callbacks: nothing allocates before, the callbacks
/// serve every container afterwards, and the first installation stays.
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

TAV_TEST_WITHOUT_COUNTING_ALLOCATOR;

namespace
{
int GameAllocations = 0;
int GameReallocations = 0;
int GameReleases = 0;

void* GameAllocate(size_t Size, size_t Alignment)
{
    ++GameAllocations;
    return CrtAlignedAllocate(Size, Alignment);
}
void* GameReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    ++GameReallocations;
    return CrtAlignedReallocate(Ptr, Size, Alignment);
}
void GameRelease(void* Ptr)
{
    ++GameReleases;
    CrtAlignedRelease(Ptr);
}

TEST(SdkAllocatorInstall, NothingIsInstalledOrAllocatedBeforehand)
{
    EXPECT_FALSE(TavTest::IsCountingAllocatorInstalled());
    EXPECT_FALSE(IsSdkAllocatorInstalled()) << "a static constructor of the library took memory before installation";
}

TEST(SdkAllocatorInstall, OneOrTwoCallbacksAreRefused)
{
    EXPECT_FALSE(InstallSdkAllocator(&GameAllocate, nullptr, nullptr));
    EXPECT_FALSE(InstallSdkAllocator(nullptr, &GameReallocate, &GameRelease));
    EXPECT_FALSE(IsSdkAllocatorInstalled());
}

TEST(SdkAllocatorInstall, TheGamesCallbacksServeEveryContainer)
{
    ASSERT_TRUE(InstallSdkAllocator(&GameAllocate, &GameReallocate, &GameRelease));
    {
        TArray<int32> Numbers;
        Numbers.Add(1);
        FWideString Text(u"text");
        EXPECT_EQ(GameReallocations, 2) << "containers take storage through reallocate";
    }
    EXPECT_EQ(GameReleases, 2);
    void* Block = GetSdkAllocator().Allocate(10, 0);
    EXPECT_EQ(GameAllocations, 1);
    GetSdkAllocator().Free(Block);
}

TEST(SdkAllocatorInstall, TheFirstInstallationStaysForTheProcess)
{
    FSdkAllocator* Installed = &GetSdkAllocator();
    EXPECT_FALSE(InstallSdkAllocator(nullptr, nullptr, nullptr));
    EXPECT_EQ(&GetSdkAllocator(), Installed);
}
} // namespace
