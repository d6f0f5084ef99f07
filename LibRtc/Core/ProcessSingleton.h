/// \file TProcessSingleton: a process-wide object of the conference client, made on first use in static storage and
/// destroyed only by the library's teardown, never at exit (no exit-time destructor joins threads after main).
#pragma once

#include <atomic>
#include <mutex>
#include <new>

namespace LibRtc
{
template <typename T> class TProcessSingleton
{
public:
    // Make builds the object in the block it is given and returns it; it runs once per life, under the slot's lock.
    template <typename MakeType> T& Get(MakeType&& Make)
    {
        if (T* Object = Pointer.load(std::memory_order_acquire))
            return *Object;
        std::lock_guard<std::mutex> Guard(Lock);
        T* Object = Pointer.load(std::memory_order_relaxed);
        if (Object == nullptr)
        {
            Object = Make(static_cast<void*>(Storage));
            Pointer.store(Object, std::memory_order_release);
        }
        return *Object;
    }
    // Ends the object's life when it was made and clears the slot; a later Get makes it anew. False when none.
    bool Destroy()
    {
        T* Object;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Object = Pointer.exchange(nullptr, std::memory_order_acq_rel);
        }
        if (Object == nullptr)
            return false;
        Object->~T();
        return true;
    }
    bool IsMade() const { return Pointer.load(std::memory_order_acquire) != nullptr; }

private:
    alignas(T) unsigned char Storage[sizeof(T)];
    std::atomic<T*> Pointer{nullptr};
    std::mutex Lock;
};
} // namespace LibRtc
