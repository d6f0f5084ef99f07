/// \file Type-keyed notification registry: a handler list per notification type, raised by type.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationList.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/StaticTypeId.h"

#include <type_traits>

namespace NotificationRegistryDetail
{
// Registration numbers within a type, for every registry; the first of a process is 2.
extern FIdCounter GHandleIds;
} // namespace NotificationRegistryDetail

/// The callback signature of notification type T: T::FSignature when it declares one, else void(const T&).
template <typename T, typename = void> struct TNotificationSignature
{
    using Type = void(const T&);
};

template <typename T> struct TNotificationSignature<T, std::void_t<typename T::FSignature>>
{
    using Type = typename T::FSignature;
};

/// Maps each notification type's static id to its shared handler list. Owned by the platform; game thread only.
/// Broadcasting a type nobody registered returns 0 and creates nothing.
class FNotificationRegistry
{
public:
    template <typename T> using TListOf = TNotificationList<typename TNotificationSignature<T>::Type>;

    /// The list of type T, created empty on first use.
    template <typename T> TSharedPointer<TListOf<T>> FindOrAdd()
    {
        const uint64 TypeId = TStaticTypeId<T>::Get();
        if (TSharedPointer<FNotificationList>* Found = Lists.Find(TypeId))
        {
            // The type id names exactly one list type, so the downcast is exact.
            return TSharedPointer<TListOf<T>>(*Found, static_cast<TListOf<T>*>(Found->Get()));
        }
        TSharedPointer<TListOf<T>> List = MakeShared<TListOf<T>>();
        Lists.Add(TypeId, TSharedPointer<FNotificationList>(List));
        return List;
    }

    /// Registers a handler for T; returns its key, the handle to remove it with.
    template <typename T> FNameKey AddHandler(TCallable<typename TNotificationSignature<T>::Type>&& Callable)
    {
        const FNameKey Key{TStaticTypeId<T>::Get(), NotificationRegistryDetail::GHandleIds.Next()};
        FindOrAdd<T>()->Add(Key, std::move(Callable));
        return Key;
    }

    /// Removes a registration and clears the caller's key; false when no list of its type holds it.
    bool Remove(FNameKey& Key)
    {
        TSharedPointer<FNotificationList>* Found = Lists.Find(Key.TypeId);
        if (Found == nullptr || !Found->IsValid())
            return false;
        TSharedPointer<FNotificationList> List = *Found;
        return List->Remove(Key);
    }

    /// Calls every handler of T; returns how many were called.
    template <typename T, typename... ArgTypes> uint32 Broadcast(ArgTypes&&... Args)
    {
        if (Lists.Num() == 0)
            return 0;
        TSharedPointer<FNotificationList>* Found = Lists.Find(TStaticTypeId<T>::Get());
        if (Found == nullptr)
            return 0;
        // The reference keeps the list alive even if a handler drops the registry's entry.
        TSharedPointer<FNotificationList> List = *Found;
        if (!List.IsValid())
            return 0;
        return static_cast<uint32>(static_cast<TListOf<T>*>(List.Get())->Broadcast(std::forward<ArgTypes>(Args)...));
    }

    /// Broadcast of T through the registry of an owner held weakly (the platform); 0 when the owner is gone.
    template <typename T, typename OwnerType, ESharedPointerMode Mode, typename... ArgTypes>
    static uint32 BroadcastFromWeakOwner(const TWeakPointer<OwnerType, Mode>& Owner, ArgTypes&&... Args)
    {
        const TSharedPointer<OwnerType, Mode> Pinned = Owner.Pin();
        if (!Pinned.IsValid())
            return 0;
        const TSharedPointer<FNotificationRegistry> Registry = Pinned->GetSharedLookupObject();
        if (!Registry.IsValid())
            return 0;
        return Registry->Broadcast<T>(std::forward<ArgTypes>(Args)...);
    }

private:
    THashMap<uint64, TSharedPointer<FNotificationList>> Lists;
};
