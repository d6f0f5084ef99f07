/// \file The library's generator: a sequence is its seed's, and a forked child does not go on with its parent's.
/// In a process of its own: the generator is process-wide and the child is forked.
#include "Core/Base/LibraryRandom.h"

#include "Tests/Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace
{
std::vector<uint32> Draws(int32 Count)
{
    std::vector<uint32> Out;
    for (int32 Draw = 0; Draw < Count; ++Draw)
        Out.push_back(FLibraryRandom::Next());
    return Out;
}
} // namespace

TEST(LibraryRandom, OneSeedOneSequenceTwoSeedsTwo)
{
    FLibraryRandom::SeedForTesting(1);
    const std::vector<uint32> First = Draws(8);
    FLibraryRandom::SeedForTesting(2);
    const std::vector<uint32> Second = Draws(8);
    FLibraryRandom::SeedForTesting(1);
    EXPECT_EQ(Draws(8), First);
    EXPECT_NE(First, Second);
}

TEST(LibraryRandom, AForkedChildDrawsApartFromItsParent)
{
    FLibraryRandom::SeedForTesting(7);
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const int Status = TavTest::RunInChildProcess(
        [&]
        {
            const std::vector<uint32> Child = Draws(4);
            const ssize_t Size = ssize_t(Child.size() * sizeof(uint32));
            return write(Pipe[1], Child.data(), size_t(Size)) == Size ? 0 : 1;
        });
    close(Pipe[1]);
    ASSERT_EQ(Status, 0);
    std::vector<uint32> Child(4);
    ASSERT_EQ(read(Pipe[0], Child.data(), Child.size() * sizeof(uint32)), ssize_t(Child.size() * sizeof(uint32)));
    close(Pipe[0]);
    EXPECT_NE(Child, Draws(4)) << "the child went on with its parent's sequence";
}
