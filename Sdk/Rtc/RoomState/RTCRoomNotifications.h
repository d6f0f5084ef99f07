/// \file The thirteen notification lists of a room, the bindings of the game's callbacks they hold and the kinds of
/// their records.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_rtc.h"

#include <shared_mutex>
#include <type_traits>

namespace Vell::Tarnwick
{
// The first nine fire on the game thread, the last four on media threads.
enum class ERTCNotifyList : int32
{
    Disconnected,
    ConnectionState,
    ParticipantStatusChanged,
    AudioParticipantUpdated,
    AudioInputState,
    AudioOutputState,
    VideoParticipantUpdated,
    RoomStatisticsUpdated,
    DataReceived,
    AudioBeforeSend,
    AudioBeforeRender,
    VideoReceived,
    UnmixedAudioBeforeRender,
    Count,
};

// Called with the kind's callback-info record.
using FRTCNotifyCallable = TCallable<void(void* Record)>;
using FRTCNotifyList = TSortedMap<uint64, FRTCNotifyCallable>;

// A room's lists. The game-thread lists have no lock. Each media-thread list is an immutable snapshot that Add and
// Remove replace under its lock, so a firing takes a reference and allocates nothing; a firing holds that list's
// firing lock shared while its callbacks run, so a removal returns only after the firings that may still call the
// removed handler.
class FRTCRoomNotifications
{
public:
    static constexpr bool IsLocked(ERTCNotifyList List) { return List >= ERTCNotifyList::AudioBeforeSend; }

    // Draws the id (under the list's lock for a locked list) and inserts the callable.
    uint64 Add(ERTCNotifyList List, FRTCNotifyCallable&& Callable);
    // True, and Id cleared, when the list held it.
    bool Remove(ERTCNotifyList List, uint64& Id);
    // Every handler of the list as it stood when the firing began, lowest id first, outside the list's lock.
    void Fire(ERTCNotifyList List, void* Record) const;
    bool IsEmpty(ERTCNotifyList List) const;
    // Any list holds a handler (the locked ones read under their locks).
    bool HasAny() const;

private:
    static constexpr int32 LockedCount = 4;
    static int32 LockIndex(ERTCNotifyList List) { return int32(List) - int32(ERTCNotifyList::AudioBeforeSend); }

    using FSnapshot = TSharedPointer<const FRTCNotifyList>;

    FSnapshot Snapshot(ERTCNotifyList List) const;

    // Only the game-thread lists are used; the media-thread ones live in Snapshots.
    FRTCNotifyList Lists[int32(ERTCNotifyList::Count)];
    // Null while empty.
    FSnapshot Snapshots[LockedCount];
    mutable std::shared_mutex Locks[LockedCount];
    mutable std::shared_mutex FiringLocks[LockedCount];
};

// What each stored callable holds: the registering user, the room name and the game's client data and callback.
template <typename InfoType> struct TRTCRoomNotifyBinding
{
    FProductUserId LocalUserId;
    FWideString RoomName;
    void* ClientData = nullptr;
    TGameFunction<void (*)(const InfoType*)> Callback;

    // The record's leading ClientData, LocalUserId and RoomName written, then the game's callback.
    void Invoke(InfoType* Record) const;
};

// The ConnectionState notification's record; the interface that registers it is not exported.
struct FRTCConnectionStateCallbackInfo
{
    void* ClientData;
    TAV_ProductUserId LocalUserId;
    const char* RoomName;
    // 1: the connection is up.
    int32 State;
    // 1: the room's own audio is being sent.
    int32 AudioSending;
};
using FRTCOnConnectionStateCallback = TGameFunction<void (*)(const FRTCConnectionStateCallbackInfo*)>;

// The kind of a callback-info record: its list and the type name its log lines show.
template <typename InfoType> struct TRTCNotifyKind;
template <> struct TRTCNotifyKind<TAV_RTC_DisconnectedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::Disconnected;
    static constexpr const char16_t* Name = u"TAV_RTC_DisconnectedCallbackInfo";
};
template <> struct TRTCNotifyKind<FRTCConnectionStateCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::ConnectionState;
    static constexpr const char16_t* Name = u"TAV_RTC_ConnectionStateCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTC_ParticipantStatusChangedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::ParticipantStatusChanged;
    static constexpr const char16_t* Name = u"TAV_RTC_ParticipantStatusChangedCallbackInfo";
};
template <> struct TRTCNotifyKind<TAV_RTC_RoomStatisticsUpdatedInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::RoomStatisticsUpdated;
    static constexpr const char16_t* Name = u"TAV_RTC_RoomStatisticsUpdatedInfo";
};

// The room name as the records carry it: an empty name gives "", never null.
struct FRTCRecordRoomName
{
    explicit FRTCRecordRoomName(const FWideString& Name);
    const char* Get() const { return Utf8.GetData(); }

private:
    TArray<char> Utf8;
};

template <typename InfoType> void TRTCRoomNotifyBinding<InfoType>::Invoke(InfoType* Record) const
{
    const FRTCRecordRoomName Name(RoomName);
    Record->ClientData = ClientData;
    Record->LocalUserId = LocalUserId.Handle;
    Record->RoomName = Name.Get();
    Callback(Record);
}

} // namespace Vell::Tarnwick
