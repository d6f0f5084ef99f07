/// \file The library allocator in a process where memory is asked for before any installation: the C-runtime
/// defaults are installed on first use and stay.
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

TAV_TEST_WITHOUT_COUNTING_ALLOCATOR;

namespace
{
void* UnusedAllocate(size_t, size_t)
{
    return nullptr;
}
void* UnusedReallocate(void*, size_t, size_t)
{
    return nullptr;
}
void UnusedRelease(void*) {}

TEST(SdkAllocatorDefault, FirstUseInstallsTheCrtDefaultsForGood)
{
    ASSERT_FALSE(IsSdkAllocatorInstalled());
    const FWideString Text(u"made before installation");
    EXPECT_TRUE(IsSdkAllocatorInstalled());
    EXPECT_EQ(Text, u"made before installation");
    EXPECT_FALSE(InstallSdkAllocator(&UnusedAllocate, &UnusedReallocate, &UnusedRelease));
    const FWideString Copy(Text);
    EXPECT_EQ(Copy, Text) << "the defaults still serve";
}
} // namespace
