/*
 * Stores a room's notification callbacks by list and calls them with a record. Lists that are not
 * locked are used in place; locked ones are immutable snapshots that Add and Remove replace with
 * changed copies. Fire holds a list's firing lock shared while its callbacks run, and Remove then
 * takes that lock exclusively, so a removed callback is no longer running when Remove returns,
 * unless the removal came from inside a firing of that list.
 */
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"

#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
// The firing locks this thread holds shared: a removal inside a handler must not wait for its own firing.
struct FHeldFirings
{
    static constexpr int32 Capacity = 16;
    const void* Locks[Capacity] = {};
    int32 Count = 0;

    bool Holds(const void* Lock) const
    {
        for (int32 Index = 0; Index < Count && Index < Capacity; ++Index)
        {
            if (Locks[Index] == Lock)
                return true;
        }
        return false;
    }
};
thread_local FHeldFirings GHeldFirings;

struct FHeldFiringScope
{
    explicit FHeldFiringScope(const void* Lock)
    {
        if (GHeldFirings.Count < FHeldFirings::Capacity)
            GHeldFirings.Locks[GHeldFirings.Count] = Lock;
        ++GHeldFirings.Count;
    }
    // Scopes end in reverse order, so lowering the count drops the newest entry; the old pointer
    // left behind is not read, since Holds stops at Count.
    ~FHeldFiringScope() { --GHeldFirings.Count; }
    FHeldFiringScope(const FHeldFiringScope&) = delete;
    FHeldFiringScope& operator=(const FHeldFiringScope&) = delete;
};
} // namespace

uint64 FRTCRoomNotifications::Add(ERTCNotifyList List, FRTCNotifyCallable&& Callable)
{
    if (!IsLocked(List))
    {
        const uint64 Id = DrawNotificationId();
        Lists[int32(List)].Add(Id, std::move(Callable));
        return Id;
    }
    const std::unique_lock Lock(Locks[LockIndex(List)]);
    FSnapshot& Current = Snapshots[LockIndex(List)];
    // A copy, because a firing may still be walking the current list; the new callback is first
    // called by a firing that takes its snapshot later.
    const TSharedPointer<FRTCNotifyList> Next =
        Current ? MakeShared<FRTCNotifyList>(*Current) : MakeShared<FRTCNotifyList>();
    const uint64 Id = DrawNotificationId();
    Next->Add(Id, std::move(Callable));
    Current = FSnapshot(Next);
    return Id;
}

bool FRTCRoomNotifications::Remove(ERTCNotifyList List, uint64& Id)
{
    if (!IsLocked(List))
        return Lists[int32(List)].RemoveByHandle(Id);
    // The inner block frees the list lock before the wait below. Held any longer, it would block a
    // firing that already has the firing lock and still needs its snapshot, and each would wait
    // for the other.
    bool bRemoved = false;
    {
        const std::unique_lock Lock(Locks[LockIndex(List)]);
        FSnapshot& Current = Snapshots[LockIndex(List)];
        if (Current && Current->Contains(Id))
        {
            const TSharedPointer<FRTCNotifyList> Next = MakeShared<FRTCNotifyList>(*Current);
            bRemoved = Next->RemoveByHandle(Id);
            // An emptied list is stored as null, which Fire and IsEmpty treat as no callbacks.
            Current = Next->IsEmpty() ? FSnapshot() : FSnapshot(Next);
        }
    }
    // Waits out the firings that took the list before the removal, unless called from inside one.
    if (bRemoved && !GHeldFirings.Holds(&FiringLocks[LockIndex(List)]))
        const std::unique_lock Wait(FiringLocks[LockIndex(List)]);
    return bRemoved;
}

FRTCRoomNotifications::FSnapshot FRTCRoomNotifications::Snapshot(ERTCNotifyList List) const
{
    const std::shared_lock Lock(Locks[LockIndex(List)]);
    return Snapshots[LockIndex(List)];
}

void FRTCRoomNotifications::Fire(ERTCNotifyList List, void* Record) const
{
    if (!IsLocked(List))
    {
        Lists[int32(List)].BroadcastSnapshot(Record);
        return;
    }
    const std::shared_lock Firing(FiringLocks[LockIndex(List)]);
    const FHeldFiringScope Held(&FiringLocks[LockIndex(List)]);
    // Taken after the firing lock: the other way round, a removal could finish in between and its
    // callback would still be called.
    const FSnapshot Current = Snapshot(List);
    if (!Current)
        return;
    for (const auto& Entry : *Current)
    {
        if (Entry.Callable.IsBound())
            Entry.Callable(Record);
    }
}

bool FRTCRoomNotifications::IsEmpty(ERTCNotifyList List) const
{
    if (!IsLocked(List))
        return Lists[int32(List)].IsEmpty();
    const FSnapshot Current = Snapshot(List);
    return !Current || Current->IsEmpty();
}

bool FRTCRoomNotifications::HasAny() const
{
    for (int32 List = 0; List < int32(ERTCNotifyList::Count); ++List)
    {
        if (!IsEmpty(ERTCNotifyList(List)))
            return true;
    }
    return false;
}

FRTCRecordRoomName::FRTCRecordRoomName(const FWideString& Name)
{
    Utf8FromWide(Name, Utf8);
    // Empty text still yields one zero byte, so the buffer always has a first byte to point at.
    if (Utf8.Num() == 0)
        Utf8.Add('\0');
}

} // namespace Vell::Tarnwick
