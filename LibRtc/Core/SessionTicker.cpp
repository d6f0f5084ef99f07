/// \file The session ticker and the tick service.
#include "LibRtc/Core/SessionTicker.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"

#include <cmath>

namespace LibRtc
{
FSessionTicker::~FSessionTicker() = default;

uint64 FSessionTicker::AddTickEvent(TCallable<int32()> Callable)
{
    FTickDelegate Delegate;
    Delegate.BindLambda([Callable = std::move(Callable)](float) { return Callable() == 0; });
    return AddTickEvent(std::move(Delegate), 0.0f);
}

uint64 FSessionTicker::AddTickEvent(float Period, TCallable<bool(float)> Callable)
{
    FTickDelegate Delegate;
    Delegate.BindCallable(std::move(Callable));
    return AddTickEvent(std::move(Delegate), Period);
}

uint64 FSessionTicker::AddTickEvent(FTickDelegate&& Delegate, float Period)
{
    const uint64 Handle = Delegate.GetHandle();
    bool bAdded = false;
    {
        std::lock_guard Guard(Lock);
        if (InScope.load() == 1)
        {
            FTickEvent& Event = Events[Events.Emplace()];
            Event.Due = Time.load(std::memory_order_relaxed) + Period;
            Event.Period = Period;
            Event.Delegate = std::move(Delegate);
            bAdded = true;
        }
    }
    if (bAdded)
    {
        FLogger::LogVeryVerbose(ELogCategory::Core, u"A new tick event has been added");
        return Handle;
    }
    FLogger::LogVeryVerbose(ELogCategory::Core, u"A new tick event has not been added due to out of the session scope");
    // The caller gets no handle for an event that was not stored.
    return 0;
}

void FSessionTicker::RemoveTickEvent(uint64 Handle)
{
    FEventArray Doomed;
    {
        std::lock_guard Guard(Lock);
        if (InScope.load() != 1)
            return;
        if (InTick.load() == 1)
        {
            RemovedHandles.Add(Handle);
            NumRemovedHandles.store(RemovedHandles.Num());
        }
        for (int32 Index = Events.Num() - 1; Index >= 0; --Index)
        {
            if (Events[Index].Delegate.GetHandle() == Handle)
            {
                Doomed.Emplace(std::move(Events[Index]));
                Events.SwapRemoveAt(Index);
            }
        }
    }
    // The delegates go outside the lock: their captures may call back into the ticker.
}

double FSessionTicker::GetTime() const
{
    return Time.load(std::memory_order_relaxed);
}

void FSessionTicker::MarkRemoved(FEventArray& Local, const TInlineArray<uint64, 8>& Handles)
{
    if (Handles.IsEmpty())
        return;
    for (FTickEvent& Event : Local)
    {
        const uint64 Handle = Event.Delegate.GetHandle();
        for (uint64 Removed : Handles)
        {
            if (Removed == Handle)
            {
                Event.Removed = true;
                break;
            }
        }
    }
}

void FSessionTicker::Tick(float Delta)
{
    FEventArray Local;
    double Now;
    {
        std::lock_guard Guard(Lock);
        Local = std::move(Events);
        // The count matches RemovedHandles under the lock.
        if (NumRemovedHandles.load() != 0)
        {
            RemovedHandles.Reset();
            NumRemovedHandles.store(0);
        }
        Now = Time.load(std::memory_order_relaxed) + Delta;
        Time.store(Now, std::memory_order_relaxed);
        if (Local.IsEmpty())
            return;
        InTick.exchange(1);
    }
    int32 NumApplied = 0;
    for (FTickEvent& Event : Local)
    {
        if (Event.Removed || Now < Event.Due)
            continue;
        bool bKeep = false;
        if (Event.Delegate.IsBound() && Event.Delegate.IsAlive())
            bKeep = Event.Delegate.Invoke(Delta);
        if (bKeep)
        {
            const double Period = Event.Period;
            if (Period >= 0.0001)
                Event.Due = Event.Due + Period * std::ceil((Now - Event.Due) / Period + 0.5);
            else
                Event.Due = Now + Period;
        }
        else
        {
            Event.Removed = true;
        }
        if (NumRemovedHandles.load() != NumApplied)
        {
            std::lock_guard Guard(Lock);
            MarkRemoved(Local, RemovedHandles);
            NumApplied = RemovedHandles.Num();
        }
    }
    {
        std::lock_guard Guard(Lock);
        MarkRemoved(Local, RemovedHandles);
        FEventArray Kept;
        for (FTickEvent& Event : Local)
        {
            if (!Event.Removed)
                Kept.Emplace(std::move(Event));
        }
        for (FTickEvent& Event : Events)
            Kept.Emplace(std::move(Event));
        Events = std::move(Kept);
        RemovedHandles.Reset();
        NumRemovedHandles.store(0);
        InTick.exchange(0);
    }
    // Local, with the delegates of the dropped events, goes here.
}

bool FSessionTicker::BeginSession()
{
    int32 Pending;
    {
        std::lock_guard Guard(Lock);
        Pending = Events.Num();
        if (Pending == 0)
        {
            InScope.store(1);
            return true;
        }
    }
    FLogger::LogWarning(ELogCategory::Core, u"The pending events: {0} have been hitched from a previous session",
                        Pending);
    return false;
}

bool FSessionTicker::EndSession()
{
    FEventArray Doomed;
    {
        std::lock_guard Guard(Lock);
        FLogger::LogVeryVerbose(ELogCategory::Core, u"The number of pending events: {0} which are being removed",
                                Events.Num());
        Doomed = std::move(Events);
        Time.store(0.0, std::memory_order_relaxed);
        InScope.store(0);
    }
    return true;
}

int32 FSessionTicker::NumEvents() const
{
    std::lock_guard Guard(Lock);
    return Events.Num();
}

FTickService::FTickService() : NullTicker(MakeShared<FNullSessionTicker>()) {}

int32 FTickService::InitSession(uint64 SessionHandle)
{
    std::unique_lock Guard(Lock);
    if (Tickers.Find(SessionHandle) != nullptr)
        return static_cast<int32>(EResultCode::AlreadyInitialized);
    TSharedPointer<FSessionTicker> Ticker = MakeShared<FSessionTicker>();
    if (!Ticker->BeginSession())
        return static_cast<int32>(EResultCode::UnexpectedError);
    Tickers.Add(SessionHandle, std::move(Ticker));
    return static_cast<int32>(EResultCode::Success);
}

int32 FTickService::ShutdownSession(uint64 SessionHandle)
{
    TSharedPointer<FSessionTicker> Ticker;
    {
        std::unique_lock Guard(Lock);
        TSharedPointer<FSessionTicker>* Found = Tickers.Find(SessionHandle);
        if (Found == nullptr)
            return static_cast<int32>(EResultCode::UnexpectedError);
        Ticker = *Found;
        Ticker->EndSession();
        Tickers.Remove(SessionHandle);
    }
    return static_cast<int32>(EResultCode::Success);
}

TSharedPointer<FSessionTicker> FTickService::GetTicker(uint64 SessionHandle) const
{
    std::shared_lock Guard(Lock);
    const TSharedPointer<FSessionTicker>* Found = Tickers.Find(SessionHandle);
    return Found != nullptr ? *Found : NullTicker;
}
} // namespace LibRtc
