/// Timed-delegate tickers (the core and secondary tickers) and the ticking-object base.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/MultiDelegate.h"

// Called with the tick's delta; returning false ends the registration.
using FTickerDelegate = TSingleDelegate<bool(float)>;

struct FTimedDelegateEntry
{
    double FireTime = 0.0;
    float Delay = 0.0f;
    // Removed during a tick: skipped, and gone when the tick ends.
    bool bRemoved = false;
    FTickerDelegate Delegate;

    // Delegates relocate by byte copy (their contract), so entries may live in a TArray.
    TAV_BITWISE_RELOCATABLE;
};

// Room for one entry inside the ticker: a single registration needs no heap block.
using FTimedDelegateArray = TInlineArray<FTimedDelegateEntry, 1>;

// Runs delegates when their time has come on its own clock, which advances only by the deltas it is ticked
// with. No lock: every add, remove and tick happens on the thread that ticks it (the game thread for the
// library's tickers). Delegates may add and remove registrations, their own included, while they run.
// Every platform's tick runs the core ticker over every platform's entries, so a tick leaves entries where they
// are: it walks them from the end of the due order and reads only the time of those not due; the due order of the
// next tick is this tick's walk order (it alternates, as entries taken from the end and requeued would). While no
// timed entry is due it visits only the entries due every tick. A tick started from inside one of its own delegates
// only advances the clock.
class FDelegateTicker
{
public:
    FDelegateTicker() = default;
    ~FDelegateTicker();
    FDelegateTicker(const FDelegateTicker&) = delete;
    FDelegateTicker& operator=(const FDelegateTicker&) = delete;

    // Due at the current time + Delay, then every Delay seconds (0: every tick). Returns the delegate's
    // handle, 0 when it is unbound (such an entry is dropped when it falls due).
    uint64_t AddTimedDelegate(const FTickerDelegate& Delegate, float Delay);
    // Wraps the callable in a delegate with a fresh handle; the name is accepted for callers' clarity only.
    uint64_t AddTimedCallable(const char16_t* Name, float Delay, TCallable<bool(float)>&& Callable);
    // Removes every registration with the handle; unknown handles (and 0) do nothing.
    void RemoveTimedDelegate(uint64_t Handle);
    // Fires each due entry at most once, with this tick's delta. An empty ticker does not advance. ClockSeconds is
    // the caller's one reading of the monotonic clock for this tick, which entries take from GetTickClock instead of
    // reading the clock each (negative: none given).
    void Tick(float DeltaTime, double ClockSeconds = -1.0);
    // The clock reading handed to the running (or last) tick; negative when none was given.
    double GetTickClock() const { return TickClock; }
    // The delta that advances the ticker to ClockSeconds: the time since the last tick's clock reading, so that
    // several callers that tick it from one clock move it by the time that passed, once. Fallback when the last
    // tick gave no reading or the clock reads earlier than it.
    float DeltaSinceLastTick(double ClockSeconds, float Fallback) const
    {
        return TickClock >= 0.0 && ClockSeconds >= TickClock ? float(ClockSeconds - TickClock) : Fallback;
    }

    double GetCurrentTime() const { return CurrentTime; }
    int32 GetNumRegistrations() const { return Pending.Num() + Ticked.Num() - RemovedInTick; }
    bool UsesHeapStorage() const { return !Pending.IsInline() || !Ticked.IsInline(); }

    // The process-wide core ticker, built on first use; null after TeardownTickers.
    static FDelegateTicker* GetCoreTicker();
    // Library shutdown: removes and destroys the secondary ticker, then the core ticker. Neither is built
    // again afterwards.
    static void TeardownTickers();
    // True for the core or secondary ticker after their teardown (ticking objects then remove nothing).
    static bool HasEnded(const FDelegateTicker* Ticker);

private:
    // Examines the entry at Index during a tick: fires it when due, marks it removed when it ends.
    void Visit(int32 Index, float DeltaTime);

    double CurrentTime = 0.0;
    double TickClock = -1.0;
    // Every registration; in due order, or reversed while bReversed.
    FTimedDelegateArray Pending;
    // During a tick, the entries its delegates added, examined next (the last added first); else empty.
    FTimedDelegateArray Ticked;
    int32 RemovedInTick = 0;
    bool bReversed = false;
    // Where the entries due every tick (delay 0 or less) sit in Pending, and the earliest time of the others: while
    // that lies ahead, a tick visits only these. Valid from the end of a tick until entries move.
    TInlineArray<int32, 4> EveryTick;
    double NextTimedFire = 0.0;
    bool bShortcutValid = false;
    // The entry being executed: its handle identifies it for removal during its own call.
    uint64_t CurrentEntryHandle = 0;
    bool InTick = false;
    bool CurrentEntryRemoved = false;
};

// Other pieces reach the core ticker by this name.
inline FDelegateTicker* GetCoreTicker()
{
    return FDelegateTicker::GetCoreTicker();
}

// Raised by hosts that tick in the background; the library itself never raises it.
TMultiDelegate<void(float)>& GetBackgroundTickNotification();

// A ticker driven from the core ticker that serves the HTTP and WebSocket managers. A background tick
// (from hosts that tick in the background) makes the next core tick pass at most one sixtieth of a second.
class FSecondaryTicker : public FDelegateTicker
{
public:
    // Built on first use (which builds the core ticker); null after FDelegateTicker::TeardownTickers.
    static FSecondaryTicker* Get();

    bool OnCoreTick(float DeltaTime);
    void OnBackgroundTick(float DeltaTime);

private:
    friend class FDelegateTicker;
    FSecondaryTicker();
    void Unregister();

    uint64_t CoreTickerHandle = 0;
    uint64_t BackgroundTickHandle = 0;
    bool WasBackgroundTicked = false;
};

// Base of objects that want a call on every tick of a ticker: registered from construction (delay 0) to
// destruction. Tick returning false ends the registration while the object lives on. An object that outlives
// the library's tickers (a static destroyed at exit) is destroyed safely.
class FTickingObject
{
public:
    explicit FTickingObject(FDelegateTicker* InTicker = FDelegateTicker::GetCoreTicker());
    virtual ~FTickingObject();
    virtual bool Tick(float DeltaTime) = 0;

    FTickingObject(const FTickingObject&) = delete;
    FTickingObject& operator=(const FTickingObject&) = delete;

private:
    bool CallTick(float DeltaTime) { return Tick(DeltaTime); }

    FDelegateTicker* Ticker = nullptr;
    uint64_t TickHandle = 0;
};
