/// Ticker passes, registration by handle, the two process-wide tickers and ticking objects.
#include "Core/Time/Ticker.h"

#include <cmath>
#include <utility>

#include "Core/Memory/TeardownSingleton.h"

namespace
{
// Ended only by TeardownTickers, never by static destructors.
constinit TTeardownSingleton<FDelegateTicker> GCoreTicker;
constinit TTeardownSingleton<FSecondaryTicker> GSecondaryTicker;

constexpr float MaxDeltaAfterBackgroundTick = 0.016666668f;

int32 RemoveByHandle(FTimedDelegateArray& Entries, uint64_t Handle)
{
    int32 Removed = 0;
    for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
    {
        if (Entries[Index].Delegate.GetHandle() == Handle)
        {
            Entries.SwapRemoveAt(Index, 1, false);
            ++Removed;
        }
    }
    if (Removed != 0)
    {
        Entries.ShrinkSlack();
    }
    return Removed;
}
} // namespace

FDelegateTicker::~FDelegateTicker() = default;

uint64_t FDelegateTicker::AddTimedDelegate(const FTickerDelegate& Delegate, float Delay)
{
    FTimedDelegateEntry& Entry = Pending[Pending.Emplace()];
    Entry.FireTime = CurrentTime + double(Delay);
    Entry.Delay = Delay;
    Entry.Delegate = Delegate;
    return Entry.Delegate.GetHandle();
}

uint64_t FDelegateTicker::AddTimedCallable(const char16_t* Name, float Delay, TCallable<bool(float)>&& Callable)
{
    (void)Name;
    FTickerDelegate Delegate;
    Delegate.BindCallable(std::move(Callable));
    return AddTimedDelegate(Delegate, Delay);
}

void FDelegateTicker::RemoveTimedDelegate(uint64_t Handle)
{
    if (Handle == 0)
    {
        return;
    }
    RemoveByHandle(Pending, Handle);
    RemoveByHandle(Ticked, Handle);
    if (InTick && CurrentEntryHandle == Handle)
    {
        CurrentEntryRemoved = true;
    }
}

void FDelegateTicker::Tick(float DeltaTime, double ClockSeconds)
{
    TickClock = ClockSeconds;
    if (Pending.IsEmpty())
    {
        return;
    }
    const bool bWasInTick = InTick;
    const uint64_t OuterHandle = CurrentEntryHandle;
    const bool bOuterRemoved = CurrentEntryRemoved;
    InTick = true;
    CurrentTime += double(DeltaTime);

    while (!Pending.IsEmpty())
    {
        // An entry not yet due moves straight across: every platform's tick passes every platform's entries.
        if (Pending.Last().FireTime > CurrentTime)
        {
            Ticked.Add(std::move(Pending.Last()));
            Pending.RemoveAt(Pending.Num() - 1, 1, false);
            continue;
        }
        FTimedDelegateEntry Entry = std::move(Pending.Last());
        Pending.RemoveAt(Pending.Num() - 1, 1, false);
        // Executed from this local copy: a delegate may add entries (moving Pending) or tick again.
        CurrentEntryHandle = Entry.Delegate.GetHandle();
        CurrentEntryRemoved = false;
        bool bKeep = false;
        if (Entry.Delegate.IsBound() && Entry.Delegate.IsAlive())
        {
            bKeep = Entry.Delegate.Invoke(DeltaTime);
        }
        if (bKeep && !CurrentEntryRemoved)
        {
            Entry.FireTime = CurrentTime + double(Entry.Delay);
            Ticked.Add(std::move(Entry));
        }
    }
    // The emptied pending array becomes the spare one; due order thus alternates between ticks.
    std::swap(Pending, Ticked);

    CurrentEntryHandle = OuterHandle;
    CurrentEntryRemoved = bOuterRemoved;
    InTick = bWasInTick;
}

FDelegateTicker* FDelegateTicker::GetCoreTicker()
{
    return GCoreTicker.Get();
}

bool FDelegateTicker::HasEnded(const FDelegateTicker* Ticker)
{
    return GCoreTicker.HasEnded(Ticker) || GSecondaryTicker.HasEnded(Ticker);
}

void FDelegateTicker::TeardownTickers()
{
    GSecondaryTicker.Teardown([](FSecondaryTicker& Secondary) { Secondary.Unregister(); });
    GCoreTicker.Teardown();
}

// ---- Secondary ticker ----------------------------------------------------------------------------------

FSecondaryTicker* FSecondaryTicker::Get()
{
    return GSecondaryTicker.Get([](void* Memory) -> FSecondaryTicker* {
        return FDelegateTicker::GetCoreTicker() != nullptr ? new (Memory) FSecondaryTicker() : nullptr;
    });
}

FSecondaryTicker::FSecondaryTicker()
{
    CoreTickerHandle = GetCoreTicker()->AddTimedCallable(u"SecondaryTicker", 0.0f,
                                                         [this](float DeltaTime) { return OnCoreTick(DeltaTime); });
    BackgroundTickHandle =
        GetBackgroundTickNotification().AddCallable([this](float DeltaTime) { OnBackgroundTick(DeltaTime); });
}

void FSecondaryTicker::Unregister()
{
    if (FDelegateTicker* Core = GCoreTicker.Peek())
    {
        Core->RemoveTimedDelegate(CoreTickerHandle);
    }
    GetBackgroundTickNotification().Remove(BackgroundTickHandle);
    CoreTickerHandle = 0;
    BackgroundTickHandle = 0;
}

bool FSecondaryTicker::OnCoreTick(float DeltaTime)
{
    if (WasBackgroundTicked)
    {
        WasBackgroundTicked = false;
        if (std::isnan(DeltaTime) || DeltaTime < 0.0f)
        {
            DeltaTime = 0.0f;
        }
        else if (DeltaTime > MaxDeltaAfterBackgroundTick)
        {
            DeltaTime = MaxDeltaAfterBackgroundTick;
        }
    }
    // The core tick's clock reading serves this tick's entries too.
    const FDelegateTicker* Core = GCoreTicker.Peek();
    Tick(DeltaTime, Core ? Core->GetTickClock() : -1.0);
    return true;
}

void FSecondaryTicker::OnBackgroundTick(float DeltaTime)
{
    WasBackgroundTicked = true;
    Tick(DeltaTime);
}

TMultiDelegate<void(float)>& GetBackgroundTickNotification()
{
    // Never destroyed: the secondary ticker's teardown may run after static destructors began.
    alignas(TMultiDelegate<void(float)>) static unsigned char Storage[sizeof(TMultiDelegate<void(float)>)];
    static TMultiDelegate<void(float)>* Notification = new (Storage) TMultiDelegate<void(float)>();
    return *Notification;
}

// ---- Ticking objects -----------------------------------------------------------------------------------

FTickingObject::FTickingObject(FDelegateTicker* InTicker) : Ticker(InTicker)
{
    if (Ticker != nullptr)
    {
        FTickerDelegate Delegate;
        Delegate.BindRaw(this, &FTickingObject::CallTick);
        TickHandle = Ticker->AddTimedDelegate(Delegate, 0.0f);
    }
}

FTickingObject::~FTickingObject()
{
    if (TickHandle != 0 && Ticker != nullptr && !FDelegateTicker::HasEnded(Ticker))
    {
        Ticker->RemoveTimedDelegate(TickHandle);
        TickHandle = 0;
    }
}
