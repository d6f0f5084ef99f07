/// \file TAtomicSharedPointer: a shared-pointer slot that one thread may replace while others copy it.
#pragma once

#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <thread>
#include <utility>

#if TAV_TEST_SEAMS
namespace AtomicSharedPointerInternal
{
// Called inside every Load, under the slot's lock, right before the copy: a test widens the window in which a
// replacement would meet an unguarded copy halfway. Null: nothing.
inline std::atomic<void (*)()> GLoadPauseForTesting{nullptr};
} // namespace AtomicSharedPointerInternal
#endif

// A TSharedPointer member written on one thread and copied on others (a frame path, a send from the game's own
// thread, a transport thread). A plain TSharedPointer is two words: a copy racing an assignment can take the old
// object with the new controller, or count a reference on an object whose last reference just went. Here Load and
// Store each run under the slot's own lock, which is held for the two words and one count only; the replaced
// reference is released after the lock, so an object's destruction never runs inside it.
// Any thread. Not copyable; the slot's owner outlives every thread that loads it.
template <typename T> class TAtomicSharedPointer
{
public:
    TAtomicSharedPointer() = default;
    explicit TAtomicSharedPointer(TSharedPointer<T> Initial) : Value(std::move(Initial)) {}
    TAtomicSharedPointer(const TAtomicSharedPointer&) = delete;
    TAtomicSharedPointer& operator=(const TAtomicSharedPointer&) = delete;

    // A counted copy of the object held now; empty when none.
    TSharedPointer<T> Load() const
    {
        const FGuard Guard(Busy);
#if TAV_TEST_SEAMS
        if (void (*Pause)() = AtomicSharedPointerInternal::GLoadPauseForTesting.load(std::memory_order_relaxed))
            Pause();
#endif
        return Value;
    }

    void Store(TSharedPointer<T> New)
    {
        Exchange(std::move(New));
    }

    // The object held until now, whose reference the caller takes over.
    TSharedPointer<T> Exchange(TSharedPointer<T> New)
    {
        const FGuard Guard(Busy);
        std::swap(Value, New);
        return New;
    }

    void Reset()
    {
        Store(TSharedPointer<T>());
    }

    // Whether an object is held at this moment; another thread may replace it right after.
    bool IsSet() const
    {
        return Load().IsValid();
    }

private:
    // The holders are a few instructions long: a waiter spins, then gives its core away.
    struct FGuard
    {
        explicit FGuard(std::atomic<uint8>& InBusy) : Busy(InBusy)
        {
            for (int32 Spins = 0; Busy.exchange(1, std::memory_order_acquire) != 0; ++Spins)
            {
                if (Spins >= 64)
                    std::this_thread::yield();
            }
        }
        ~FGuard() { Busy.store(0, std::memory_order_release); }
        FGuard(const FGuard&) = delete;
        FGuard& operator=(const FGuard&) = delete;
        std::atomic<uint8>& Busy;
    };

    mutable std::atomic<uint8> Busy{0};
    TSharedPointer<T> Value;
};
