/// \file Worker threads and their runnables: real threads, simulated threads for "-nothreading", post-fork threads
/// and per-thread objects.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"

#include <atomic>
#include <cstdint>

class FPooledSyncEvent;

enum class EThreadKind : uint32_t
{
    Real = 0,
    Simulated = 1,
    PostFork = 2,
};

// Values 0..6; what each means to the operating system is fixed by TranslateThreadPriority.
enum class EThreadPriority : uint32_t
{
    Standard = 0,
    High = 1,
    Background = 2,
    Elevated = 3,
    Lowest = 4,
    Normal = 5,
    Critical = 6,
};

// The Windows priority level for each EThreadPriority; any other value is a Fatal programming error.
int32_t TranslateThreadPriority(EThreadPriority Priority);

// Names the calling thread for the operating system. Linux keeps 15 bytes of UTF-8, cut at a code-point boundary;
// the thread registry keeps the full name.
void SetCurrentThreadName(const char16_t* Name);

// Steps a runnable's work on the caller's thread when the process runs without threads.
class FSingleThreadTicker
{
public:
    virtual void Tick() = 0;
    virtual ~FSingleThreadTicker() = default;
};

// The work of one thread, implemented and owned by the creator; it must outlive its thread.
// Init runs on the new thread and the creator waits for it; Stop is called from other threads and must be safe
// against a running Run.
class FThreadRunnable
{
public:
    virtual bool Init() { return true; }
    virtual uint32_t Run() = 0;
    virtual void Stop() {}
    virtual void Exit() {}
    // Null means that the runnable cannot work without a real thread.
    virtual FSingleThreadTicker* GetSingleThreadTicker() { return nullptr; }
    virtual ~FThreadRunnable() = default;
};

// An object kept per thread; deleted on its thread when a platform thread's Run ends.
class FThreadLocalObject
{
public:
    virtual ~FThreadLocalObject() = default;
};

// A thread made by Create or CreateForkable, owned and deleted by the creator. Deleting a real thread that still
// runs stops it and waits for it. Every thread object is in the thread registry from its start until it is
// destroyed (simulated threads also leave it on Terminate and WaitForExit). Control operations are meant for the
// owner's thread; Terminate and WaitForExit may be called several times.
class FPlatformThread
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr uint64_t AllProcessors = 0xFFFFFFFFFFFFFFFFull;

    // A real thread, or a simulated one when threading is off (null when the runnable has no single-thread ticker).
    // Null when the thread cannot be made; a runnable whose Init fails still gives a thread object.
    static FPlatformThread* Create(FThreadRunnable* Runnable, const char16_t* Name, uint32_t StackSize = 0,
                                   EThreadPriority Priority = EThreadPriority::Standard,
                                   uint64_t AffinityMask = AllProcessors);
    // As Create, but with threading off and PostForkThreading given a post-fork thread; always a 128 KiB stack and
    // priority Standard, whatever is passed.
    static FPlatformThread* CreateForkable(FThreadRunnable* Runnable, const char16_t* Name, uint32_t StackSize = 0,
                                           EThreadPriority Priority = EThreadPriority::Standard,
                                           uint64_t AffinityMask = AllProcessors);
    // Hands Object to the calling platform thread for deletion when its Run ends; does nothing on other threads.
    static void AddThreadLocalObject(FThreadLocalObject* Object);
    // The platform thread whose Run or Exit the caller is in, else null.
    static FPlatformThread* GetCurrent();

    virtual void SetPriority(EThreadPriority NewPriority) = 0;
    virtual void SetSuspended(bool bSuspend) = 0;
    virtual bool Terminate(bool bWait = false) = 0;
    virtual void WaitForExit() = 0;
    virtual ~FPlatformThread();
    // bReserved is always false and unused.
    virtual bool Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize,
                       EThreadPriority InPriority, uint64_t InAffinityMask, bool bReserved) = 0;
    virtual void Tick() {}
    virtual EThreadKind GetKind() const { return EThreadKind::Real; }
    virtual void StartAfterFork() {}

    const FWideString& GetName() const { return Name; }
    uint32_t GetThreadId() const { return ThreadId; }
    FThreadRunnable* GetRunnable() const { return Runnable; }
    EThreadPriority GetPriority() const { return Priority; }
    uint64_t GetAffinityMask() const { return AffinityMask; }

protected:
    FPlatformThread() = default;
    FPlatformThread(const FPlatformThread&) = delete;
    FPlatformThread& operator=(const FPlatformThread&) = delete;

    void DeleteThreadLocalObjects();

    FWideString Name;
    FThreadRunnable* Runnable = nullptr;
    FPooledSyncEvent* StartEvent = nullptr;
    uint64_t AffinityMask = AllProcessors;
    TArray<FThreadLocalObject*> ThreadLocalObjects;
    EThreadPriority Priority = EThreadPriority::Standard;
    uint32_t ThreadId = 0;
};

// The operating system's thread, not started yet; the platform's folder defines it. Null when it cannot be made.
FPlatformThread* MakeOsThread();

// Runs a runnable step by step through its single-thread ticker on the owner's thread. Init runs during Start on
// the caller's thread; nothing calls Exit. Registered under a synthetic id (bit 31 set) from construction.
class FSimulatedThread : public FPlatformThread
{
public:
    FSimulatedThread();
    ~FSimulatedThread() override;

    bool Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize, EThreadPriority InPriority,
               uint64_t InAffinityMask, bool bReserved) override;
    void SetPriority(EThreadPriority) override {}
    void SetSuspended(bool bSuspend) override { Suspended = bSuspend; }
    bool Terminate(bool bWait = false) override;
    void WaitForExit() override;
    void Tick() override;
    EThreadKind GetKind() const override { return EThreadKind::Simulated; }

    bool IsSuspended() const { return Suspended; }

protected:
    bool Suspended = false;
    FSingleThreadTicker* SingleThreadTicker = nullptr;
};

// A simulated thread that StartAfterFork can turn into a real one, which it then owns and forwards to.
class FPostForkThread final : public FSimulatedThread
{
public:
    ~FPostForkThread() override;

    bool Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize, EThreadPriority InPriority,
               uint64_t InAffinityMask, bool bReserved) override;
    void SetPriority(EThreadPriority NewPriority) override;
    void SetSuspended(bool bSuspend) override;
    bool Terminate(bool bWait = false) override;
    void WaitForExit() override;
    void Tick() override;
    EThreadKind GetKind() const override { return EThreadKind::PostFork; }
    void StartAfterFork() override;

    FPlatformThread* GetRealThread() const { return RealThread; }

private:
    FPlatformThread* RealThread = nullptr;
    int32_t SavedPriority = 0;
    uint32_t SavedStackSize = 0;
};

// A per-thread object made on first use by Creator. Objects made on a platform thread are deleted when its Run
// ends; on other threads they live until the process ends. Slots are static objects; safe on any thread.
struct FThreadLocalSlot
{
    using FCreator = FThreadLocalObject* (*)();

    explicit constexpr FThreadLocalSlot(FCreator InCreator) : Creator(InCreator) {}

    FThreadLocalObject* GetOrCreate();

    std::atomic<int64_t> Index{-1};
    FCreator Creator;
};
