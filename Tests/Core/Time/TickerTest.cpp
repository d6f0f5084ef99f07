/// Ticker clock and firing rules, changes made from inside a tick, ticking objects, the secondary ticker.
#include "Core/Time/Ticker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Forwarding keeps the functor's value category, so a temporary lambda can be moved into the
// delegate instead of being copied.
FTickerDelegate Lambda(auto&& Functor)
{
    return FTickerDelegate::CreateLambda(std::forward<decltype(Functor)>(Functor));
}

// A tick with nothing registered leaves the clock at 0, so the 1.0 delay added afterwards is due
// at exactly 1.0. The tick to 0.5 is too early and the tick to 1.0 fires, which shows that an
// entry is due when its time equals the clock, not only once it has passed.
TEST(Ticker, EmptyTickerDoesNotAdvance)
{
    FDelegateTicker Ticker;
    Ticker.Tick(5.0f);
    EXPECT_EQ(Ticker.GetCurrentTime(), 0.0);
    int Fired = 0;
    Ticker.AddTimedDelegate(Lambda([&](float) { return ++Fired, true; }), 1.0f);
    // One registration lives in the ticker itself.
    EXPECT_FALSE(Ticker.UsesHeapStorage());
    Ticker.Tick(0.5f);
    EXPECT_EQ(Fired, 0);
    Ticker.Tick(0.5f);
    EXPECT_EQ(Fired, 1);
}

TEST(Ticker, DueEntryFiresOnceWithTheTickDeltaAndIsRequeuedFromNow)
{
    FDelegateTicker Ticker;
    std::vector<double> FiredAt;
    std::vector<float> Deltas;
    Ticker.AddTimedDelegate(Lambda(
                                [&](float Delta)
                                {
                                    FiredAt.push_back(Ticker.GetCurrentTime());
                                    Deltas.push_back(Delta);
                                    return true;
                                }),
                            2.0f);
    // The clock reads 1.5, 3.0, 4.5 and 6.0. The entry is due at 2.0, so it fires at 3.0 and is
    // requeued for 3.0 + 2.0 = 5.0, which the tick to 6.0 reaches. Requeuing from the due time
    // would give 4.0 and a wrong firing at 4.5.
    for (int Tick = 0; Tick < 4; ++Tick)
        Ticker.Tick(1.5f);
    EXPECT_EQ(FiredAt, (std::vector<double>{3.0, 6.0}));
    // The delegate receives the delta of the tick that fires it, not the 3.0 that passed since its
    // previous firing.
    EXPECT_EQ(Deltas, (std::vector<float>{1.5f, 1.5f}));

    // A long tick fires an overdue entry once, not once per missed period.
    int Fired = 0;
    FDelegateTicker Late;
    Late.AddTimedDelegate(Lambda([&](float) { return ++Fired, true; }), 1.0f);
    Late.Tick(10.0f);
    EXPECT_EQ(Fired, 1);
}

TEST(Ticker, FalseOrUnboundEndsTheRegistration)
{
    FDelegateTicker Ticker;
    int Fired = 0;
    Ticker.AddTimedDelegate(Lambda([&](float) { return ++Fired, false; }), 0.0f);
    // Adding an unbound delegate yields handle 0, which real registrations do not use, and the
    // count of 0 at the end shows that it leaves nothing behind.
    EXPECT_EQ(Ticker.AddTimedDelegate(FTickerDelegate(), 0.0f), 0u);
    Ticker.Tick(1.0f);
    Ticker.Tick(1.0f);
    EXPECT_EQ(Fired, 1);
    EXPECT_EQ(Ticker.GetNumRegistrations(), 0);
}

TEST(Ticker, OrderOfDueEntriesAlternatesBetweenTicks)
{
    FDelegateTicker Ticker;
    std::string Order;
    // Name is captured by value because the loop variable is gone by the time the entries fire,
    // while Order outlives the ticks and is shared by reference.
    for (char Name : std::string("ABC"))
        Ticker.AddTimedDelegate(Lambda([&Order, Name](float) { return Order += Name, true; }), 0.0f);
    Ticker.Tick(1.0f);
    Order += '|';
    Ticker.Tick(1.0f);
    // Due entries are taken from the end, so C fires first. Each is requeued as it fires, which
    // leaves the list as C, B, A, and the next tick, again from the end, runs A, B, C.
    EXPECT_EQ(Order, "CBA|ABC");
}

TEST(Ticker, ChangesFromInsideATick)
{
    FDelegateTicker Ticker;
    std::string Log;
    // The handles are captured by reference because their values are known only after the add
    // calls return, which is later than the lambdas are built.
    uint64_t SelfHandle = 0;
    uint64_t VictimHandle = 0;
    // Removes itself and asks to stay: it must not fire again.
    SelfHandle = Ticker.AddTimedDelegate(Lambda(
                                             [&](float)
                                             {
                                                 Log += 'S';
                                                 Ticker.RemoveTimedDelegate(SelfHandle);
                                                 return true;
                                             }),
                                         0.0f);
    // Removes another entry, wherever it sits, and adds a new one that fires in this same tick.
    VictimHandle = Ticker.AddTimedDelegate(Lambda([&](float) { return Log += 'V', true; }), 0.0f);
    Ticker.AddTimedDelegate(Lambda(
                                [&](float)
                                {
                                    Log += 'R';
                                    Ticker.RemoveTimedDelegate(VictimHandle);
                                    Ticker.AddTimedDelegate(Lambda([&](float) { return Log += 'N', false; }), 0.0f);
                                    return false;
                                }),
                            0.0f);
    Ticker.Tick(1.0f);
    // R runs first (last added), removes V before it runs, and N fires in the same tick.
    EXPECT_EQ(Log, "RNS");
    Log.clear();
    // S returned true after removing itself, so an empty log here proves that removal wins over
    // the request to stay.
    Ticker.Tick(1.0f);
    EXPECT_EQ(Log, "");
    EXPECT_EQ(Ticker.GetNumRegistrations(), 0);
    // Handle 0 and a handle that matches no entry are both accepted and change nothing.
    Ticker.RemoveTimedDelegate(0);
    Ticker.RemoveTimedDelegate(12345);
}

// The ticker leaves entries in place and skips those it knows are not due; it must fire exactly what, and in exactly
// the order, taking each entry from the end and requeuing it would: a straight model of that against a mix of
// delays, entries that end after some firings and entries added from inside a tick, over ticks of differing deltas.
TEST(Ticker, FiresAsTakingFromTheEndAndRequeuingWould)
{
    struct FModelEntry
    {
        double FireTime;
        float Delay;
        int Id;
    };
    constexpr float Delays[] = {0.0f, 0.5f, 1.0f, 2.0f, 0.0f, 3.5f};
    // Large steps (timed entries due in most ticks), and small ones (most ticks with only every-tick entries due).
    constexpr float DeltaTables[2][6] = {{0.25f, 1.0f, 0.5f, 2.0f, 0.1f, 0.75f},
                                         {0.05f, 0.1f, 0.02f, 0.05f, 0.1f, 0.01f}};
    std::vector<int> Fired;
    std::vector<int> FireCounts;
    // What an entry does when it fires: maybe adds one, and says whether it stays.
    const auto Act = [&](int Id, std::vector<std::pair<int, float>>& Adds)
    {
        Fired.push_back(Id);
        const int Count = ++FireCounts[size_t(Id)];
        if ((Id * 7 + Count) % 5 == 0 && FireCounts.size() < 60)
        {
            // The new id is the index of the counter pushed next, so ids and FireCounts must grow
            // together.
            const int New = int(FireCounts.size());
            FireCounts.push_back(0);
            Adds.push_back({New, Delays[size_t(New) % 6]});
        }
        return Count < 2 + Id % 4;
    };

    for (const auto& Deltas : DeltaTables)
    {
        Fired.clear();
        // The model.
        std::vector<FModelEntry> Pending;
        std::vector<int> ModelLog;
        FireCounts.clear();
        for (int Id = 0; Id < 12; ++Id)
        {
            FireCounts.push_back(0);
            Pending.push_back({Delays[size_t(Id) % 6], Delays[size_t(Id) % 6], Id});
        }
        double Now = 0.0;
        for (int Round = 0; Round < 80; ++Round)
        {
            // The delta is widened to double before it is added. Entries whose due time falls
            // right at the clock would fire in different rounds if the model and the ticker
            // rounded differently.
            Now += double(Deltas[size_t(Round) % 6]);
            std::vector<FModelEntry> Ticked;
            // Entries added by a firing go back onto Pending, so one with delay 0 is taken next in
            // this same round. Kept entries go to Ticked instead, so none of them fires twice in a
            // round.
            while (!Pending.empty())
            {
                FModelEntry Entry = Pending.back();
                Pending.pop_back();
                if (Entry.FireTime > Now)
                {
                    // An entry that is not due is moved as well, so its place in the order flips
                    // every round just like that of a fired one.
                    Ticked.push_back(Entry);
                    continue;
                }
                std::vector<std::pair<int, float>> Adds;
                const bool bKeep = Act(Entry.Id, Adds);
                for (const auto& [Id, Delay] : Adds)
                    Pending.push_back({Now + double(Delay), Delay, Id});
                if (bKeep)
                {
                    Entry.FireTime = Now + double(Entry.Delay);
                    Ticked.push_back(Entry);
                }
            }
            Pending.swap(Ticked);
            // The -1 marks the end of a round, so an entry that fires in the right order but in
            // the wrong tick still makes the logs differ.
            Fired.push_back(-1);
        }
        // The swap also leaves Fired empty for the ticker's run.
        ModelLog.swap(Fired);

        // The ticker.
        FDelegateTicker Ticker;
        FireCounts.clear();
        // A std::function can be named inside its own body, which lets a firing entry register
        // further ones. Id is captured by value because the parameter ends with the call; the rest
        // is captured by reference and outlives the ticks below.
        std::function<void(int, float)> Add = [&](int Id, float Delay)
        {
            Ticker.AddTimedDelegate(Lambda(
                                        [&, Id](float)
                                        {
                                            std::vector<std::pair<int, float>> Adds;
                                            const bool bKeep = Act(Id, Adds);
                                            for (const auto& [New, NewDelay] : Adds)
                                                Add(New, NewDelay);
                                            return bKeep;
                                        }),
                                    Delay);
        };
        for (int Id = 0; Id < 12; ++Id)
        {
            FireCounts.push_back(0);
            Add(Id, Delays[size_t(Id) % 6]);
        }
        for (int Round = 0; Round < 80; ++Round)
        {
            Ticker.Tick(Deltas[size_t(Round) % 6]);
            Fired.push_back(-1);
        }
        EXPECT_EQ(Fired, ModelLog);
        // Without additions the comparison would pass while leaving the hardest case untried.
        EXPECT_GT(FireCounts.size(), 12u) << "no entry was added from inside a tick";
        // Entries can remain at the end: with the small steps the clock only reaches about 4.44,
        // so entry 5, with delay 3.5, has fired once out of three times.
        EXPECT_EQ(Ticker.GetNumRegistrations(), int32(Pending.size()));
    }
}

TEST(Ticker, CallableRegistrationHasAFreshHandleAndCanBeRemoved)
{
    FDelegateTicker Ticker;
    int Fired = 0;
    const uint64_t First = Ticker.AddTimedCallable(u"First", 0.0f, [&](float) { return ++Fired, true; });
    const uint64_t Second = Ticker.AddTimedCallable(u"Second", 0.0f, [&](float) { return ++Fired, true; });
    EXPECT_NE(First, 0u);
    EXPECT_NE(First, Second);
    Ticker.Tick(1.0f);
    Ticker.RemoveTimedDelegate(First);
    Ticker.Tick(1.0f);
    // Both fire in the first tick and only the second entry in the next, hence three.
    EXPECT_EQ(Fired, 3);
}

struct FCountingObject : FTickingObject
{
    explicit FCountingObject(FDelegateTicker* Ticker, int InStopAfter) : FTickingObject(Ticker), StopAfter(InStopAfter)
    {
    }
    // Returns false on call number StopAfter, so with StopAfter 1 the first tick is also the last.
    bool Tick(float) override { return ++Ticks < StopAfter; }
    int Ticks = 0;
    int StopAfter;
};

TEST(TickingObject, TicksFromConstructionToDestruction)
{
    FDelegateTicker Ticker;
    {
        FCountingObject Object(&Ticker, 100);
        Ticker.Tick(0.1f);
        Ticker.Tick(0.1f);
        EXPECT_EQ(Object.Ticks, 2);
    }
    EXPECT_EQ(Ticker.GetNumRegistrations(), 0);

    FCountingObject Stops(&Ticker, 1);
    Ticker.Tick(0.1f);
    Ticker.Tick(0.1f);
    EXPECT_EQ(Stops.Ticks, 1);
}

TEST(Ticker, EntriesTakeTheClockReadingTheTickWasGiven)
{
    FDelegateTicker Ticker;
    std::vector<double> Seen;
    Ticker.AddTimedDelegate(Lambda([&](float) { return Seen.push_back(Ticker.GetTickClock()), true; }), 0.0f);
    Ticker.Tick(0.1f, 1000.5);
    // A tick given no reading shows -1.0 to its entries; the reading of the tick before is not
    // carried over.
    Ticker.Tick(0.1f);
    Ticker.Tick(0.1f, 1000.7);
    EXPECT_EQ(Seen, (std::vector<double>{1000.5, -1.0, 1000.7}));

    // The secondary ticker's entries see the core tick's reading.
    FSecondaryTicker* Secondary = FSecondaryTicker::Get();
    ASSERT_NE(Secondary, nullptr);
    double Inner = 0.0;
    const uint64_t Handle =
        Secondary->AddTimedDelegate(Lambda([&](float) { return Inner = Secondary->GetTickClock(), true; }), 0.0f);
    FDelegateTicker::GetCoreTicker()->Tick(0.1f, 2000.25);
    EXPECT_EQ(Inner, 2000.25);
    // The secondary ticker is shared by the tests and the lambda refers to locals of this one, so
    // a later core tick would write to dead variables if the entry stayed.
    Secondary->RemoveTimedDelegate(Handle);
}

TEST(SecondaryTicker, BackgroundTickClampsTheNextCoreDelta)
{
    FSecondaryTicker* Secondary = FSecondaryTicker::Get();
    FDelegateTicker* Core = FDelegateTicker::GetCoreTicker();
    ASSERT_NE(Secondary, nullptr);
    ASSERT_EQ(Core, FDelegateTicker::GetCoreTicker());
    std::vector<float> Deltas;
    const uint64_t Handle =
        Secondary->AddTimedDelegate(Lambda([&](float Delta) { return Deltas.push_back(Delta), true; }), 0.0f);
    Core->Tick(0.5f);
    GetBackgroundTickNotification().Broadcast(0.25f);
    Core->Tick(0.5f);
    Core->Tick(0.5f);
    // The core tick passes 0.5 on, and the background notification then ticks the entry with its
    // own 0.25. The next core tick is cut from 0.5 to 1/60, and the one after is back to 0.5, so
    // the clamp lasts for a single tick.
    EXPECT_EQ(Deltas, (std::vector<float>{0.5f, 0.25f, 0.016666668f, 0.5f}));
    Secondary->RemoveTimedDelegate(Handle);
}
} // namespace
