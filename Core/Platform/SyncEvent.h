/// \file Waitable events in two reset modes, the flag-only event used without threads, and the event pools.
#pragma once

#include "Core/Memory/SdkHeapObject.h"

#include <cstdint>

// A waitable event. Auto reset: a successful Wait consumes the signal; manual reset: the signal stays until Reset.
// Real events may be triggered, reset and waited on from any thread at once. Without threads ("-nothreading" and no
// PostForkThreading) Create gives a flag-only event that never blocks and is not thread-safe.
// FSyncEvent::Create gives an event the caller owns and deletes; null when it cannot be made.
class FSyncEvent
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr uint32_t WaitForever = 0xFFFFFFFFu;

    static FSyncEvent* Create(bool bManualReset);

    // Prepares the event in the given mode; false means that it cannot be used.
    virtual bool Prepare(bool bManualReset) = 0;
    virtual bool IsManualReset() = 0;
    virtual void Trigger() = 0;
    virtual void Reset() = 0;
    // True when the event was signalled within WaitMs (WaitForever waits without a limit). bCallerFlag is passed
    // through by callers and not used by these events.
    virtual bool Wait(uint32_t WaitMs = WaitForever, bool bCallerFlag = false) = 0;
    virtual ~FSyncEvent() = default;
};

// The operating system's event, not prepared yet; the platform's folder defines it. Null when it cannot be made.
FSyncEvent* MakeOsSyncEvent();

// Stands in for a real event when the process runs on one thread: Wait returns true at once and leaves the event
// triggered only in manual-reset mode.
class FSingleThreadEvent final : public FSyncEvent
{
public:
    bool Prepare(bool bManualReset) override;
    bool IsManualReset() override { return ManualReset; }
    void Trigger() override { Triggered = true; }
    void Reset() override { Triggered = false; }
    bool Wait(uint32_t WaitMs = WaitForever, bool bCallerFlag = false) override;

    bool IsTriggered() const { return Triggered; }

private:
    bool Triggered = false;
    bool ManualReset = false;
};

// The handle the pools give out: forwards to the event it wraps. Destroying it does not destroy that event;
// FSyncEventPool::ReturnEvent does.
class FPooledSyncEvent final : public FSyncEvent
{
public:
    explicit FPooledSyncEvent(FSyncEvent* InInner) : Inner(InInner) {}
    ~FPooledSyncEvent() override { Inner = nullptr; }

    bool Prepare(bool bManualReset) override { return Inner->Prepare(bManualReset); }
    bool IsManualReset() override { return Inner->IsManualReset(); }
    void Trigger() override { Inner->Trigger(); }
    void Reset() override { Inner->Reset(); }
    bool Wait(uint32_t WaitMs = WaitForever, bool bCallerFlag = false) override
    {
        return Inner->Wait(WaitMs, bCallerFlag);
    }

    FSyncEvent* GetInner() const { return Inner; }

private:
    friend class FSyncEventPool;
    FSyncEvent* Inner;
};

// Short-lived events for handshakes and completions. The pools keep nothing: GetEvent makes a new unsignalled event
// of the mode (null when that fails) and ReturnEvent resets and destroys it. Safe on any thread.
class FSyncEventPool
{
public:
    static FPooledSyncEvent* GetEvent(bool bManualReset);
    // Null is allowed and does nothing.
    static void ReturnEvent(FPooledSyncEvent* Event);

    static FSyncEventPool& GetAutoResetPool();
    static FSyncEventPool& GetManualResetPool();

private:
    FSyncEventPool() = default;
};
