/// Storage for a process-wide object that is built on first use and ended by an explicit teardown.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

// Holds one T in static storage. Get builds it once (safe against concurrent first use); Teardown destroys it,
// and from then on Get yields null: it is never built again. Declare instances at namespace scope: they are
// constant-initialised and have no destructor, so static destruction order never matters.
template <typename T> class TTeardownSingleton
{
public:
    constexpr TTeardownSingleton() = default;

    template <typename FactoryType> T* Get(FactoryType&& Build)
    {
        std::call_once(Once, [&] { Instance.store(Build(static_cast<void*>(Storage)), std::memory_order_release); });
        return Instance.load(std::memory_order_acquire);
    }
    T* Get()
    {
        return Get([](void* Memory) { return new (Memory) T(); });
    }
    // The instance if built and not torn down, without building it.
    T* Peek() const { return Instance.load(std::memory_order_acquire); }
    // Whether Object is this holder's instance and has been torn down.
    bool HasEnded(const void* Object) const { return Object == static_cast<const void*>(Storage) && Peek() == nullptr; }

    template <typename BeforeDestroyType> void Teardown(BeforeDestroyType&& BeforeDestroy)
    {
        std::call_once(Once, [] {});
        if (T* Object = Instance.exchange(nullptr, std::memory_order_acq_rel))
        {
            BeforeDestroy(*Object);
            Object->~T();
        }
    }
    void Teardown()
    {
        Teardown([](T&) {});
    }

private:
    std::once_flag Once;
    std::atomic<T*> Instance{nullptr};
    alignas(T) unsigned char Storage[sizeof(T)] = {};
};
