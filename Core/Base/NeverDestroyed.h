/// \file TNeverDestroyed: one declared object in static storage that the C++ runtime never destroys.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

// Every TNeverDestroyed object of the library, newest first: destroyed only when the library is unloaded, after its
// shutdown, so that a game that unloads the library gets back what they hold. Never at process exit.
class FNeverDestroyedObjects
{
public:
    struct FLink
    {
        FLink* Next = nullptr;
        void (*Destroy)(FLink* Link) = nullptr;
    };

    // Safe on any thread.
    static void Add(FLink& Link);
    // At the library's unload, once its threads are stopped: each object, newest first.
    static void DestroyAtUnload();
};

// The object of one function-local static: made when the declaration is first reached (thread-safe, as a static is),
// with the given arguments, and never destroyed at process exit. The exit destroys a static when every static
// registered after it is gone, while the library's threads and its exit-time shutdown may still use it; this one
// stays. Declared as the static itself:
//   static TNeverDestroyed<FServiceWake> Wake;
//   return Wake.Get();
template <typename ObjectType> class TNeverDestroyed
{
public:
    template <typename... ArgTypes> explicit TNeverDestroyed(ArgTypes&&... Args)
    {
        if constexpr (std::is_aggregate_v<ObjectType>)
            ::new (static_cast<void*>(Storage)) ObjectType{std::forward<ArgTypes>(Args)...};
        else
            ::new (static_cast<void*>(Storage)) ObjectType(std::forward<ArgTypes>(Args)...);
        Link.Destroy = &DestroyObject;
        FNeverDestroyedObjects::Add(Link);
    }
    TNeverDestroyed(const TNeverDestroyed&) = delete;
    TNeverDestroyed& operator=(const TNeverDestroyed&) = delete;

    ObjectType& Get() { return *std::launder(reinterpret_cast<ObjectType*>(Storage)); }
    const ObjectType& Get() const { return *std::launder(reinterpret_cast<const ObjectType*>(Storage)); }
    ObjectType* operator->() { return &Get(); }
    const ObjectType* operator->() const { return &Get(); }

private:
    static void DestroyObject(FNeverDestroyedObjects::FLink* Destroyed)
    {
        reinterpret_cast<TNeverDestroyed*>(Destroyed)->Get().~ObjectType();
    }

    // First: a link is its object's address.
    FNeverDestroyedObjects::FLink Link;
    alignas(ObjectType) unsigned char Storage[sizeof(ObjectType)];
};
