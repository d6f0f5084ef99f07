/// \file In a fresh process every id counter hands out 2 first (component indexes start at 0).
#include "Core/Containers/Delegate.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/StaticTypeId.h"

#include <gtest/gtest.h>

namespace
{
struct FFirstType
{
};
struct FSecondType
{
};
} // namespace

TEST(CounterStart, DelegateHandles)
{
    TSingleDelegate<void()> First;
    First.BindLambda([] {});
    TSingleDelegate<void()> Second;
    Second.BindLambda([] {});
    // Module registrants keep plain function pointers while the library loads, so no load-time object has drawn
    // a handle yet.
    EXPECT_EQ(First.GetHandle(), 2u);
    EXPECT_EQ(Second.GetHandle(), 3u);
}

TEST(CounterStart, TypeIdsAndComponentIndexes)
{
    EXPECT_EQ(TStaticTypeId<FFirstType>::Get(), 2u);
    EXPECT_EQ(TStaticTypeId<FSecondType>::Get(), 3u);
    EXPECT_EQ(TStaticTypeId<FFirstType>::Get(), 2u);
    EXPECT_EQ(TComponentTypeIndex<FSecondType>::Get(), 0);
    EXPECT_EQ(TComponentTypeIndex<FFirstType>::Get(), 1);
    EXPECT_EQ(TComponentTypeIndex<FSecondType>::Get(), 0);
}

TEST(CounterStart, NotificationIds)
{
    EXPECT_EQ(DrawNotificationId(), 2u);
    EXPECT_EQ(DrawNotificationId(), 3u);
}

TEST(CounterStart, RegistryHandles)
{
    FNotificationRegistry Registry;
    const FNameKey First = Registry.AddHandler<FFirstType>([](const FFirstType&) {});
    const FNameKey Second = Registry.AddHandler<FSecondType>([](const FSecondType&) {});
    EXPECT_EQ(First.HandleId, 2u);
    EXPECT_EQ(Second.HandleId, 3u);
}
