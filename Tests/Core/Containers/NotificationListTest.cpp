/// \file Tests of the per-type notification list: key order, and adds and removals parked while it fires.
#include "Core/Containers/NotificationList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using FList = TNotificationList<void(int)>;
// Exercises a list of handlers that fires in key order and puts off changes made while it is
// firing. A fixture subscribes recording handlers and lets a test inject work into a running call,
// which is how adds, removals and nested firings happen mid-broadcast. Parked changes become
// visible when the outermost firing ends, so the tests check the list both inside and after it.
constexpr uint64 TypeId = 77;

// All keys share one type id, so the handle alone decides their order.
FNameKey Key(uint64 Handle)
{
    return FNameKey{TypeId, Handle};
}

// The handlers capture the fixture's address, so it must not be copied or moved once something is
// subscribed.
struct FFixture
{
    FList List;
    std::vector<int> Calls;
    // Extra work a handler does when called, by handle.
    std::function<void(int)> OnCall = [](int) {};

    // Work done inside the next handler call only.
    std::function<void()> FirstCall;
    void OnFirstCall(std::function<void()> Work) { FirstCall = std::move(Work); }

    // Each call records its handle first and runs the injected work afterwards, so a nested firing
    // appends its entries after the outer one's.
    void Subscribe(uint64 Handle)
    {
        List.Add(Key(Handle),
                 [this, Handle](int)
                 {
                     Calls.push_back(static_cast<int>(Handle));
                     OnCall(static_cast<int>(Handle));
                     if (FirstCall)
                     {
                         // The work is taken out and the member cleared before it runs. It may
                         // broadcast again and re-enter this handler, which would otherwise start
                         // the same work over and over.
                         std::function<void()> Work = std::move(FirstCall);
                         FirstCall = nullptr;
                         Work();
                     }
                 });
    }
};
} // namespace

TEST(NotificationList, FiresInKeyOrderAndCounts)
{
    FFixture Fixture;
    for (uint64 Handle : {5u, 2u, 9u})
        Fixture.Subscribe(Handle);
    EXPECT_EQ(Fixture.List.Broadcast(0), 3);
    EXPECT_EQ(Fixture.Calls, (std::vector<int>{2, 5, 9}));
    EXPECT_TRUE(Fixture.List.IsBound(Key(5)));
    EXPECT_FALSE(Fixture.List.IsBound(Key(6)));

    // Remove empties the key it is given when it succeeds, so the tests pass a named variable. On
    // failure, as with 42, the key is left as it was.
    FNameKey Removed = Key(5);
    EXPECT_TRUE(Fixture.List.Remove(Removed));
    EXPECT_TRUE(Removed.IsEmpty());
    EXPECT_FALSE(Fixture.List.Remove(Removed)) << "the cleared key names nothing";
    FNameKey Unknown = Key(42);
    EXPECT_FALSE(Fixture.List.Remove(Unknown));
    EXPECT_EQ(Unknown, Key(42));
    EXPECT_EQ(Fixture.List.Num(), 2);
}

TEST(NotificationList, RemovalDuringFiringSkipsLaterEntriesAndAppliesAtTheEnd)
{
    FFixture Fixture;
    Fixture.Subscribe(1);
    Fixture.Subscribe(2);
    Fixture.Subscribe(3);
    Fixture.OnCall = [&](int Handle)
    {
        if (Handle == 1)
        {
            FNameKey Later = Key(3);
            EXPECT_TRUE(Fixture.List.Remove(Later));
            EXPECT_TRUE(Later.IsEmpty());
            EXPECT_TRUE(Fixture.List.IsBound(Key(3))) << "the entry stays until the firing ends";
        }
    };
    // The return value counts handlers that ran, so the entry removed before its turn is left out.
    EXPECT_EQ(Fixture.List.Broadcast(0), 2);
    EXPECT_EQ(Fixture.Calls, (std::vector<int>{1, 2}));
    EXPECT_FALSE(Fixture.List.IsBound(Key(3)));
    EXPECT_EQ(Fixture.List.Num(), 2);
}

TEST(NotificationList, AddsDuringFiringWaitForTheOutermostEnd)
{
    FFixture Fixture;
    Fixture.Subscribe(1);
    Fixture.OnFirstCall(
        [&]
        {
            Fixture.Subscribe(0); // sorts first, yet not called by this firing
            EXPECT_EQ(Fixture.List.Broadcast(0), 1) << "a nested firing applies no parked change";
            // The inner firing has ended but the outer one has not, so handle 0 is still parked.
            EXPECT_FALSE(Fixture.List.IsBound(Key(0)));
        });
    EXPECT_EQ(Fixture.List.Broadcast(0), 1);
    EXPECT_EQ(Fixture.Calls, (std::vector<int>{1, 1}));
    EXPECT_TRUE(Fixture.List.IsBound(Key(0)));
    Fixture.Calls.clear();
    EXPECT_EQ(Fixture.List.Broadcast(0), 2);
    EXPECT_EQ(Fixture.Calls, (std::vector<int>{0, 1}));
}

TEST(NotificationList, RemovingAHandlerAddedInTheSameFiringUnsubscribesIt)
{
    FFixture Fixture;
    Fixture.Subscribe(1);
    Fixture.OnFirstCall(
        [&]
        {
            Fixture.Subscribe(8);
            FNameKey Added = Key(8);
            // Handle 8 is merely parked at this point, yet Remove accepts it and the subscription
            // does not appear when the firing ends.
            EXPECT_TRUE(Fixture.List.Remove(Added));
            EXPECT_TRUE(Added.IsEmpty());
        });
    Fixture.List.Broadcast(0);
    EXPECT_FALSE(Fixture.List.IsBound(Key(8)));
    Fixture.Calls.clear();
    EXPECT_EQ(Fixture.List.Broadcast(0), 1);
    EXPECT_EQ(Fixture.Calls, std::vector<int>{1});
}
