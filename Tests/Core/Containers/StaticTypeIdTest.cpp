/// \file Tests of type numbering: ids stay fixed per type and stay distinct across threads.
#include "Core/Containers/StaticTypeId.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace
{
template <int N> struct TTag
{
};

template <int... Ns> std::vector<uint64> IdsOf(std::integer_sequence<int, Ns...>)
{
    return {TStaticTypeId<TTag<Ns>>::Get()...};
}

template <int... Ns> std::vector<int32> IndexesOf(std::integer_sequence<int, Ns...>)
{
    return {TComponentTypeIndex<TTag<Ns>>::Get()...};
}
} // namespace

TEST(StaticTypeId, FirstUseOnManyThreadsGivesDistinctStableNumbers)
{
    constexpr int Threads = 8;
    using FTags = std::make_integer_sequence<int, 32>;
    std::vector<std::vector<uint64>> Ids(Threads);
    std::vector<std::vector<int32>> Indexes(Threads);
    std::vector<std::thread> Workers;
    for (int Index = 0; Index < Threads; ++Index)
        Workers.emplace_back(
            [&, Index]
            {
                Ids[Index] = IdsOf(FTags{});
                Indexes[Index] = IndexesOf(FTags{});
            });
    for (std::thread& Worker : Workers)
        Worker.join();
    for (int Index = 1; Index < Threads; ++Index)
    {
        EXPECT_EQ(Ids[Index], Ids[0]);
        EXPECT_EQ(Indexes[Index], Indexes[0]);
    }
    const std::set<uint64> DistinctIds(Ids[0].begin(), Ids[0].end());
    const std::set<int32> DistinctIndexes(Indexes[0].begin(), Indexes[0].end());
    EXPECT_EQ(DistinctIds.size(), 32u);
    EXPECT_EQ(DistinctIndexes.size(), 32u);
    EXPECT_EQ(DistinctIds.count(0), 0u);
    EXPECT_GE(*DistinctIndexes.begin(), 0);
}
