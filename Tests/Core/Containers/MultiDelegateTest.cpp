/// \file Tests of multicast delegates: call order, changes made by handlers while firing, compaction, locking.
#include "Core/Containers/MultiDelegate.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
using FEvent = TMultiDelegate<void(int)>;

// Checks a multicast delegate by letting handlers append tags to a shared vector, so that the
// recorded sequence shows who ran and in what order. Slots fire from the highest down, and a
// removal fills the hole with the last slot. Handlers also add, remove and unsubscribe themselves
// in the middle of a firing, which leaves unbound slots for a later compaction. Object listeners
// cover weak, raw and expired targets, and a last test fires a locking variant from several
// threads.
struct FListener : TSharedSelf<FListener>
{
    std::vector<int>* Calls = nullptr;
    int Tag = 0;
    // Calls is used without a check, so it must be set before a firing can reach this listener.
    void OnEvent(int) { Calls->push_back(Tag); }
};

// The lambda holds Calls by reference, so the vector must outlive every firing of the event. The
// returned handle is what Remove takes.
uint64 AddRecorder(FEvent& Event, std::vector<int>& Calls, int Tag)
{
    return Event.AddLambda([&Calls, Tag](int) { Calls.push_back(Tag); });
}
} // namespace

TEST(MultiDelegateOrder, LastSubscribedFirstAndSwapRemoval)
{
    FEvent Event;
    TavTest::FAllocationDelta Delta;
    Event.Broadcast(0);
    EXPECT_EQ(Delta.Calls(), 0) << "an empty delegate fires without touching storage";

    std::vector<int> Calls;
    std::vector<uint64> Handles;
    for (int Tag = 0; Tag < 4; ++Tag)
    {
        Handles.push_back(AddRecorder(Event, Calls, Tag));
        EXPECT_NE(Handles.back(), 0u);
    }
    EXPECT_EQ(Event.Max(), 18) << "the second listener moves the list into a block of 18 slots";
    Event.Broadcast(0);
    EXPECT_EQ(Calls, (std::vector<int>{3, 2, 1, 0}));

    // Slots 0, 1, 2, 3 become 0, 3, 2, and firing from the top then gives 2, 3, 0.
    EXPECT_TRUE(Event.Remove(Handles[1]));
    EXPECT_FALSE(Event.Remove(Handles[1]));
    // Zero is what an add that stored nothing returns, so it matches no listener.
    EXPECT_FALSE(Event.Remove(0));
    Calls.clear();
    Event.Broadcast(0);
    EXPECT_EQ(Calls, (std::vector<int>{2, 3, 0})) << "the last slot took the removed slot's place";

    Event.Clear();
    EXPECT_EQ(Event.Num(), 0);
    EXPECT_EQ(Event.Max(), 0) << "the heap block is released";
    EXPECT_EQ(Event.AddCallable(TCallable<void(int)>()), 0u) << "an unbound target adds nothing";
    EXPECT_EQ(Event.Num(), 0);
}

TEST(MultiDelegateFiring, RemovalsDuringFiringAndTheirCompaction)
{
    FEvent Event;
    std::vector<int> Calls;
    const uint64 Lowest = AddRecorder(Event, Calls, 0);
    AddRecorder(Event, Calls, 1);
    // Declared ahead of its listener because the remover must sit in slot 2, below it. The lambda
    // captures it by reference and sees the handle assigned later.
    uint64 Highest = 0;
    // Called before slot 1 and slot 0 (the firing runs from the top), after the highest slot.
    Event.AddLambda(
        [&](int)
        {
            Calls.push_back(2);
            Event.Remove(Lowest);  // not reached yet: skipped
            Event.Remove(Highest); // already called: left unbound until a compaction
        });
    Highest = AddRecorder(Event, Calls, 3);

    Event.Broadcast(0);
    EXPECT_EQ(Calls, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Event.Num(), 2) << "the skipped slot made the firing compact, dropping both unbound slots";
}

TEST(MultiDelegateFiring, AddsWaitForTheNextFiringAndGrowthKeepsRunningHandlersIntact)
{
    // One pointer to this struct replaces several reference captures, which keeps the handler's
    // captures small enough for the slot.
    struct FContext
    {
        FEvent Event;
        std::vector<int> Calls;
        bool bAdded = false;
    } Context;
    FEvent& Event = Context.Event;
    std::vector<int>& Calls = Context.Calls;
    AddRecorder(Event, Calls, 0); // puts the next handler in the heap block
    // Small enough to live in the slot itself, so moving the list moves the running handler's bytes.
    Event.AddLambda(
        [Ctx = &Context, Capture = std::make_shared<int>(41)](int)
        {
            if (!Ctx->bAdded)
            {
                // Set before adding, so the 30 recorders are added once even though the handler
                // runs again in the second firing.
                Ctx->bAdded = true;
                // Enough adds to move the list twice while this handler runs from it.
                for (int Tag = 10; Tag < 40; ++Tag)
                    AddRecorder(Ctx->Event, Ctx->Calls, Tag);
            }
            // Reads a capture after the list has outgrown its 18 slots. A handler whose bytes were
            // moved or released under it would not reliably produce 41 + 1 = 42.
            Ctx->Calls.push_back(*Capture + 1);
        });
    // If the captures lived in a block of their own, moving the list would leave them in place and
    // the test would prove nothing.
    ASSERT_TRUE(Event.GetSlot(1).IsStoredInline());
    Event.Broadcast(0);
    EXPECT_EQ(Calls, (std::vector<int>{42, 0}));
    Calls.clear();
    Event.Broadcast(0);
    // The 2 original handlers plus the 30 added ones; tag 39 was added last, so it comes first.
    EXPECT_EQ(Calls.size(), 32u);
    EXPECT_EQ(Calls.front(), 39);
}

TEST(MultiDelegateFiring, HandlerRemovingItselfKeepsItsCapturesForTheRestOfTheCall)
{
    FEvent Event;
    auto Capture = std::make_shared<int>(7);
    std::weak_ptr<int> Watch = Capture;
    int Seen = 0;
    uint64 Self = 0;
    // The pointer is moved into the handler, which leaves Watch as the sole outside view of it and
    // lets its expiry show when the captures die.
    Self = Event.AddLambda(
        [&, Capture = std::move(Capture)](int)
        {
            Event.Remove(Self);
            Seen = *Capture;
        });
    Event.Broadcast(0);
    EXPECT_EQ(Seen, 7);
    EXPECT_TRUE(Watch.expired()) << "the removed handler is destroyed once the firing ends";
    EXPECT_EQ(Event.Num(), 1) << "an already called slot stays, unbound, until the next compaction";
    EXPECT_FALSE(Event.IsBound());
}

TEST(MultiDelegateObjects, RemoveAllAndExpiredObjects)
{
    FEvent Event;
    std::vector<int> Calls;
    auto Kept = MakeShared<FListener>();
    Kept->Calls = &Calls;
    Kept->Tag = 1;
    FListener Plain;
    Plain.Calls = &Calls;
    Plain.Tag = 2;

    // The weak form finds its owner through the object itself, while the raw form below keeps a
    // plain address, so Plain must outlive its slots.
    Event.AddWeakObject(Kept.Get(), &FListener::OnEvent);
    Event.AddRaw(&Plain, &FListener::OnEvent);
    Event.AddRaw(&Plain, &FListener::OnEvent);
    {
        auto Gone = MakeShared<FListener>();
        Gone->Calls = &Calls;
        Event.AddWeak(Gone, &FListener::OnEvent);
    }
    // An object already expired still gets a handle, but its slot never runs.
    FListener Unowned;
    EXPECT_NE(Event.AddWeakObject(&Unowned, &FListener::OnEvent), 0u);
    // One slot for Kept, two for Plain, one for Gone and one for Unowned: expired targets still
    // count until something compacts.
    EXPECT_EQ(Event.Num(), 5);

    // During a firing only the object's own slots are taken.
    int TakenInside = -1;
    // Being the newest slot, this handler runs first and takes both Plain slots before the firing
    // reaches them, so Kept alone records a tag.
    Event.AddLambda([&](int) { TakenInside = Event.RemoveAll(&Plain); });
    EXPECT_EQ(Event.Num(), 4) << "this add compacted: both expired slots went";
    Event.Broadcast(0);
    EXPECT_EQ(TakenInside, 2);
    EXPECT_EQ(Calls, std::vector<int>{1});

    // Outside a firing expired slots go too and are counted.
    Calls.clear();
    EXPECT_EQ(Event.Num(), 2) << "the firing compacted the unbound slots";
    {
        // Calls stays null here, which is fine because the object expires before the next firing.
        auto Gone = MakeShared<FListener>();
        Event.AddWeak(Gone, &FListener::OnEvent);
    }
    // Counts Kept's slot and the expired one; the lambda remains.
    EXPECT_EQ(Event.RemoveAll(Kept.Get()), 2);
    Event.Broadcast(0);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Event.Num(), 1);
}

TEST(MultiDelegateLocked, FiresFromManyThreadsWhileListenersChange)
{
    TMultiDelegateLocked<void(int)> Event;
    std::atomic<int> Calls{0};
    Event.AddLambda([&](int Value) { Calls.fetch_add(Value); });
    std::vector<std::thread> Firers;
    for (int Thread = 0; Thread < 4; ++Thread)
        Firers.emplace_back(
            [&]
            {
                for (int Round = 0; Round < 500; ++Round)
                    Event.Broadcast(1);
            });
    // The added listener does nothing, so whether a firing catches it cannot alter the total.
    for (int Round = 0; Round < 200; ++Round)
        Event.Remove(Event.AddLambda([](int) {}));
    // Joining comes before the checks and before Event and Calls go out of scope, since the
    // threads use both by reference. The sum is 4 threads times 500 rounds of 1.
    for (std::thread& Firer : Firers)
        Firer.join();
    EXPECT_EQ(Calls.load(), 2000);
    EXPECT_EQ(Event.Num(), 1);
}
