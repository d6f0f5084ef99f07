/// \file TPlatformListenerList: the platform's sorted listener lists.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SortedMap.h"

// Entries {id, callable} in id order. Ids come from the library's one notification-id counter, so they are never 0
// and only grow: id order is registration order. A broadcast walks a copy, so a listener may add or remove
// listeners while it runs (a listener removed during a broadcast is still called by it). Game thread only.
template <typename Signature> class TPlatformListenerList
{
public:
    uint64 Add(TCallable<Signature>&& Listener)
    {
        const uint64 Id = DrawNotificationId();
        Entries.Add(Id, std::move(Listener));
        return Id;
    }
    // Found: removed, the caller's id set to 0, true. Otherwise nothing changes.
    bool Remove(uint64& Id) { return Entries.RemoveByHandle(Id); }
    template <typename... ArgTypes> void Broadcast(ArgTypes&&... Args) const { Entries.BroadcastSnapshot(Args...); }
    int32 Num() const { return Entries.Num(); }
    void Empty() { Entries.Empty(); }

private:
    TSortedMap<uint64, TCallable<Signature>> Entries;
};
