/// Ticker passes, registration by handle, the two process-wide tickers and ticking objects.
#include "Core/Time/Ticker.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "Core/Memory/TeardownSingleton.h"

namespace
{
// Ended only by TeardownTickers, never by static destructors.
constinit TTeardownSingleton<FDelegateTicker> GCoreTicker;
constinit TTeardownSingleton<FSecondaryTicker> GSecondaryTicker;

constexpr float MaxDeltaAfterBackgroundTick = 0.016666668f;

// Keeps the others' order.
int32 RemoveByHandle(FTimedDelegateArray& Entries, uint64_t Handle)
{
    int32 Removed = 0;
    for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
    {
        if (Entries[Index].Delegate.GetHandle() == Handle)
        {
            Entries.RemoveAt(Index, 1, false);
            ++Removed;
        }
    }
    if (Removed != 0)
        Entries.ShrinkSlack();
    return Removed;
}

void InsertAt(FTimedDelegateArray& Entries, int32 Index, FTimedDelegateEntry&& Entry)
{
    const int32 Old = Entries.AddUnconstructed(1);
    FTimedDelegateEntry* Data = Entries.GetData();
    // Entries relocate by byte copy.
    std::memmove(static_cast<void*>(Data + Index + 1), static_cast<void*>(Data + Index),
                 sizeof(FTimedDelegateEntry) * size_t(Old - Index));
    new (Data + Index) FTimedDelegateEntry(std::move(Entry));
}
} // namespace

FDelegateTicker::~FDelegateTicker() = default;

uint64_t FDelegateTicker::AddTimedDelegate(const FTickerDelegate& Delegate, float Delay)
{
    FTimedDelegateEntry Entry;
    Entry.FireTime = CurrentTime + double(Delay);
    Entry.Delay = Delay;
    Entry.Delegate = Delegate;
    const uint64_t Handle = Entry.Delegate.GetHandle();
    if (InTick)
    {
        Ticked.Add(std::move(Entry));
    }
    else if (bReversed)
    {
        // The end of the due order is the front of the array.
        InsertAt(Pending, 0, std::move(Entry));
        bShortcutValid = false;
    }
    else
    {
        Pending.Add(std::move(Entry));
        bShortcutValid = false;
    }
    return Handle;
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
        return;
    if (InTick)
    {
        // The walk holds indexes into Pending: its entries are marked, and go when the tick ends.
        for (FTimedDelegateEntry& Entry : Pending)
        {
            if (!Entry.bRemoved && Entry.Delegate.GetHandle() == Handle)
            {
                Entry.bRemoved = true;
                Entry.Delegate.Unbind();
                ++RemovedInTick;
            }
        }
    }
    else if (RemoveByHandle(Pending, Handle) != 0)
    {
        bShortcutValid = false;
    }
    RemoveByHandle(Ticked, Handle);
    if (InTick && CurrentEntryHandle == Handle)
        CurrentEntryRemoved = true;
}

void FDelegateTicker::Visit(int32 Index, float DeltaTime)
{
    FTimedDelegateEntry& Entry = Pending[Index];
    if (Entry.bRemoved || Entry.FireTime > CurrentTime)
        return;
    // Executed from a local copy: the entry stays in place, and its own removal finds nothing to mark.
    FTickerDelegate Delegate = std::move(Entry.Delegate);
    CurrentEntryHandle = Delegate.GetHandle();
    CurrentEntryRemoved = false;
    bool bKeep = false;
    if (Delegate.IsBound() && Delegate.IsAlive())
        bKeep = Delegate.Invoke(DeltaTime);
    // Adds during the call went to Ticked, so Pending has not moved.
    FTimedDelegateEntry& After = Pending[Index];
    if (bKeep && !CurrentEntryRemoved)
    {
        After.FireTime = CurrentTime + double(After.Delay);
        After.Delegate = std::move(Delegate);
    }
    else
    {
        After.bRemoved = true;
        ++RemovedInTick;
    }
}

void FDelegateTicker::Tick(float DeltaTime, double ClockSeconds)
{
    TickClock = ClockSeconds;
    if (Pending.IsEmpty())
        return;
    if (InTick)
    {
        CurrentTime += double(DeltaTime);
        return;
    }
    const uint64_t OuterHandle = CurrentEntryHandle;
    const bool bOuterRemoved = CurrentEntryRemoved;
    InTick = true;
    CurrentTime += double(DeltaTime);

    // From the end of the due order: the array's end, or its front while reversed. While no timed entry is due,
    // only the every-tick entries are visited (the others would be passed by); an entry added inside the tick
    // moves the rest, so the walk then steps through every entry from there.
    const bool bDown = !bReversed;
    bool bShortcut = bShortcutValid && DeltaTime >= 0.0f && NextTimedFire > CurrentTime;
    const bool bStartedShort = bShortcut;
    int32 Slot = bDown ? EveryTick.Num() - 1 : 0;
    int32 Next = bDown ? Pending.Num() - 1 : 0;
    for (;;)
    {
        int32 Index = 0;
        if (bShortcut)
        {
            if (bDown ? Slot < 0 : Slot >= EveryTick.Num())
                break;
            Index = EveryTick[Slot];
            Slot += bDown ? -1 : 1;
        }
        else
        {
            if (bDown ? Next < 0 : Next >= Pending.Num())
                break;
            Index = Next;
        }
        Next = Index + (bDown ? -1 : 1);
        Visit(Index, DeltaTime);
        if (!Ticked.IsEmpty())
            bShortcut = false;
        // Entries added meanwhile are examined now, the last added first, and take their place in the walk order
        // right after the entry that added them.
        while (!Ticked.IsEmpty())
        {
            FTimedDelegateEntry Added = std::move(Ticked.Last());
            Ticked.RemoveAt(Ticked.Num() - 1, 1, false);
            const int32 At = bDown ? Next + 1 : Next;
            InsertAt(Pending, At, std::move(Added));
            if (!bDown)
                ++Next;
            Visit(At, DeltaTime);
        }
    }
    bReversed = !bReversed;
    if (RemovedInTick != 0)
    {
        for (int32 Index = Pending.Num() - 1; Index >= 0; --Index)
        {
            if (Pending[Index].bRemoved)
                Pending.RemoveAt(Index, 1, false);
        }
        RemovedInTick = 0;
        Pending.ShrinkSlack();
        bShortcut = false;
    }
    Ticked.ShrinkSlack();
    if (!bStartedShort || !bShortcut)
    {
        // Entries moved, or timed ones fired: where the every-tick entries are, and when the next timed one is due.
        EveryTick.Reset();
        NextTimedFire = std::numeric_limits<double>::infinity();
        for (int32 Index = 0; Index < Pending.Num(); ++Index)
        {
            const FTimedDelegateEntry& Entry = Pending[Index];
            if (Entry.Delay <= 0.0f)
                EveryTick.Add(Index);
            else if (Entry.FireTime < NextTimedFire)
                NextTimedFire = Entry.FireTime;
        }
        bShortcutValid = true;
    }

    CurrentEntryHandle = OuterHandle;
    CurrentEntryRemoved = bOuterRemoved;
    InTick = false;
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
    return GSecondaryTicker.Get(
        [](void* Memory) -> FSecondaryTicker*
        { return FDelegateTicker::GetCoreTicker() != nullptr ? new (Memory) FSecondaryTicker() : nullptr; });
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
        Core->RemoveTimedDelegate(CoreTickerHandle);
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
            DeltaTime = 0.0f;
        else if (DeltaTime > MaxDeltaAfterBackgroundTick)
            DeltaTime = MaxDeltaAfterBackgroundTick;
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
