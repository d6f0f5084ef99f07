/// \file Tests of the type-keyed notification registry: per-type lists, removal by key and firing through a weak owner.
#include "Core/Containers/NotificationRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Tests a registry that keeps a separate handler list for each notification type and hands out
// keys made of a type id and a handle. Handlers are added by type, fired by type with a count of
// those called, and removed by key alone. The fixtures cover a plain event object, an event with
// its own callback signature, a type without handlers, and an owner reached through a weak
// pointer.
struct FUnlocked
{
    int Count = 0;
};

// A notification with two callback arguments.
struct FProgress
{
    using FSignature = void(int, int);
};

struct FNobodyListens
{
};

// Holds the registry for the weak-owner test. The accessor returns the shared pointer by value, so
// a caller keeps the registry alive while using it even if the platform goes away.
struct FPlatform
{
    TSharedPointer<FNotificationRegistry> Registry = MakeShared<FNotificationRegistry>();
    TSharedPointer<FNotificationRegistry> GetSharedLookupObject() const { return Registry; }
};
} // namespace

TEST(NotificationRegistry, ListsPerTypeAndRemovalByKey)
{
    FNotificationRegistry Registry;
    std::vector<int> Calls;
    FNameKey First = Registry.AddHandler<FUnlocked>([&](const FUnlocked& Event) { Calls.push_back(Event.Count); });
    FNameKey Second = Registry.AddHandler<FUnlocked>([&](const FUnlocked& Event) { Calls.push_back(-Event.Count); });
    // FProgress declares FSignature, so its handler receives two plain integers, whereas FUnlocked
    // handlers receive the event object itself.
    const FNameKey Other = Registry.AddHandler<FProgress>([&](int Done, int Total) { Calls.push_back(Done * Total); });
    EXPECT_EQ(First.TypeId, TStaticTypeId<FUnlocked>::Get());
    EXPECT_NE(First.TypeId, Other.TypeId);
    EXPECT_GT(Second.HandleId, First.HandleId);

    EXPECT_EQ(Registry.Broadcast<FUnlocked>(FUnlocked{3}), 2u);
    EXPECT_EQ(Registry.Broadcast<FProgress>(2, 5), 1u);
    // The minus sign tells the two FUnlocked handlers apart and shows that they run in the order
    // they were added; 10 is 2 times 5.
    EXPECT_EQ(Calls, (std::vector<int>{3, -3, 10}));
    EXPECT_EQ(Registry.Broadcast<FNobodyListens>(FNobodyListens{}), 0u);

    EXPECT_TRUE(Registry.Remove(First));
    EXPECT_TRUE(First.IsEmpty());
    EXPECT_FALSE(Registry.Remove(First)) << "the emptied key names nothing";
    FNameKey Unknown{TStaticTypeId<FNobodyListens>::Get(), 5};
    EXPECT_FALSE(Registry.Remove(Unknown));
    EXPECT_TRUE(Registry.Remove(Second));
    // Removing the last handler leaves the list in place but empty.
    EXPECT_TRUE(Registry.FindOrAdd<FUnlocked>()->IsEmpty());
    EXPECT_EQ(Registry.Broadcast<FUnlocked>(FUnlocked{1}), 0u) << "a list that exists but is empty";
}

TEST(NotificationRegistry, RemovalDuringBroadcastAnswersTrueAndAppliesAfterwards)
{
    FNotificationRegistry Registry;
    int Calls = 0;
    // Captured by reference and filled in below, because the handler that removes it has to be
    // registered first to run first.
    FNameKey Later;
    Registry.AddHandler<FUnlocked>(
        [&](const FUnlocked&)
        {
            ++Calls;
            EXPECT_TRUE(Registry.Remove(Later));
            EXPECT_TRUE(Later.IsEmpty());
        });
    // Adding 100 makes a wrong call obvious: the total would be 101 instead of 1.
    Later = Registry.AddHandler<FUnlocked>([&](const FUnlocked&) { Calls += 100; });
    EXPECT_EQ(Registry.Broadcast<FUnlocked>(FUnlocked{}), 1u);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Registry.FindOrAdd<FUnlocked>()->Num(), 1);
}

TEST(NotificationRegistry, BroadcastFromWeakOwnerCountsZeroOnceTheOwnerIsGone)
{
    TSharedPointer<FPlatform> Platform = MakeShared<FPlatform>();
    int Calls = 0;
    Platform->Registry->AddHandler<FUnlocked>([&](const FUnlocked&) { ++Calls; });
    const TWeakPointer<FPlatform> Weak(Platform);
    EXPECT_EQ(FNotificationRegistry::BroadcastFromWeakOwner<FUnlocked>(Weak, FUnlocked{}), 1u);
    // Drops the one strong reference to the platform, and the registry it holds goes with it.
    Platform.Reset();
    EXPECT_EQ(FNotificationRegistry::BroadcastFromWeakOwner<FUnlocked>(Weak, FUnlocked{}), 0u);
    EXPECT_EQ(Calls, 1);
}
