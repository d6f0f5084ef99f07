/// \file FRTCLocalUser: the RTC state of one local product user: its rooms by name, its audio choices for them and
/// its copy of the client's room settings.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Client/RTCCompletion.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Sdk/Rtc/Rooms/RTCSettings.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <type_traits>

namespace Vell::Tarnwick
{
class FRTCPlatform;

// Made by the RTC client on the user's first RTC call. Game thread, except the room lookups.
class FRTCLocalUser : public TSharedSelf<FRTCLocalUser>
{
public:
    using FRoomSnapshot = TArray<TSharedPointer<FRTCRoomParts>>;

    FRTCLocalUser(const TSharedPointer<FRTCPlatform>& InPlatform, FProductUserId InUser, uintptr_t InSessionKey,
                  const FRTCSettings& ClientSettings);
    ~FRTCLocalUser();

    // Room names compare without regard to ASCII case.
    TSharedPointer<FRTCRoomParts> GetOrCreateRoom(const FWideString& RoomName);
    TSharedPointer<FRTCRoom> FindRoom(const FWideString& RoomName) const;
    // Any thread: the room's data channel only, so a caller off the game thread never holds the last reference
    // of a room.
    TSharedPointer<FRTCData> FindRoomData(const FWideString& RoomName) const;
    // As above, for a name of Length units held elsewhere, terminated after them: no string is made.
    TSharedPointer<FRTCData> FindRoomData(const char16_t* RoomName, int32 Length) const;
    // Any thread: the room's audio channel, or its shared state, only, for the same reason.
    TSharedPointer<FRTCAudio> FindRoomAudio(const FWideString& RoomName) const;
    TSharedPointer<FRTCRoomState> FindRoomState(const FWideString& RoomName) const;
    TSharedPointer<FRTCParticipant> FindParticipant(FProductUserId Participant) const;
    FRoomSnapshot SnapshotRooms() const;
    // Drops the room from the map when neither a join nor a registration keeps it.
    void DropRoomIfUnused(const TSharedPointer<FRTCRoomParts>& Parts);

    // The privileges check first; the completion is called once, later or at once.
    void JoinRoom(const FWideString& RoomName, const FWideString& ClientBaseUrl, const FWideString& ParticipantToken,
                  FProductUserId ParticipantId, uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput,
                  FRTCJoinRoomCompletion&& Completion);
    // With a room name only that room's channel, else the stored volume and every room's; the completion once.
    void UpdateSendingVolume(const TOptionalValue<FWideString>& RoomName, float Volume,
                             TCallable<void(TAV_EResult)>&& Completion);
    void UpdateReceivingVolume(const TOptionalValue<FWideString>& RoomName, float Volume,
                               TCallable<void(TAV_EResult)>&& Completion);
    // Kept for rooms joined later and given to every current room's channel; the completion once, after the last
    // room has answered, with the last failure of any.
    void SetInputDeviceSettings(const FWideString& DeviceId, bool bAec, TCallable<void(TAV_EResult)>&& Completion);
    void SetOutputDeviceSettings(const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Completion);
    // The older synchronous form: the rooms' answers are not awaited. TAV_Success.
    TAV_EResult SetAudioInputSettings(const FWideString& DeviceId, const TOptionalValue<float>& Volume, bool bAec);
    TAV_EResult SetAudioOutputSettings(const FWideString& DeviceId, const TOptionalValue<float>& Volume);
    TAV_EResult SetRoomSetting(const FWideString& RoomName, const char* Name, const char* Value);
    void Tick();

    FProductUserId GetUserId() const { return User; }
    uintptr_t GetSessionKey() const { return SessionKey; }
    FRTCSettings& GetSettings() { return Settings; }
#if TAV_TEST_SEAMS
    int32 GetTicksForTesting() const
    {
        return Ticks;
    }
#endif

private:
    // One part of the named room, found under the rooms' lock (shared); empty when there is no such room.
    template <typename PartType>
    TSharedPointer<PartType> FindRoomPart(const FWideString& RoomName,
                                          TSharedPointer<PartType> FRTCRoomParts::*Part) const;
    // Input: the sending volume; otherwise the receiving one.
    void UpdateVolume(const TOptionalValue<FWideString>& RoomName, float Volume, bool bInput,
                      TCallable<void(TAV_EResult)>&& Completion);
    void ContinueJoin(const FWideString& RoomName, const FWideString& ClientBaseUrl,
                      const FWideString& ParticipantToken, FProductUserId ParticipantId, uint32 Flags,
                      bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinRoomCompletion&& Completion);

    TWeakPointer<FRTCPlatform> Platform;
    FProductUserId User;
    bool bPlatformAec = true;
    FWideString InputDeviceId;
    std::atomic<float> InputVolume{50.0f};
    FWideString OutputDeviceId;
    std::atomic<float> OutputVolume{50.0f};
    THashMap<FWideString, TSharedPointer<FRTCRoomParts>> Rooms;
    mutable std::shared_mutex RoomsLock;
    uintptr_t SessionKey;
    FRTCSettings Settings;
    int32 Ticks = 0;
};

// Game thread, after the entry point's checks.
class FRTCNotificationRegistry
{
public:
    // The room is made when the user has none of that name; never fails.
    template <typename InfoType>
    static uint64 AddNotify(FRTCLocalUser& User, const FWideString& RoomName, void* ClientData,
                            TGameFunction<void (*)(const InfoType*)> Callback);
    // Searches the kind's list of every room of the user; a room left unused is dropped.
    template <typename InfoType> static bool RemoveNotify(FRTCLocalUser& User, uint64& Id)
    {
        return Remove(User, TRTCNotifyKind<InfoType>::List, TRTCNotifyKind<InfoType>::Name, Id);
    }

    static uint64 Add(FRTCLocalUser& User, const FWideString& RoomName, ERTCNotifyList List, const char16_t* Name,
                      FRTCNotifyCallable&& Callable);
    static bool Remove(FRTCLocalUser& User, ERTCNotifyList List, const char16_t* Name, uint64& Id);
};

template <typename InfoType>
uint64 FRTCNotificationRegistry::AddNotify(FRTCLocalUser& User, const FWideString& RoomName, void* ClientData,
                                           TGameFunction<void (*)(const InfoType*)> Callback)
{
    const TRTCRoomNotifyBinding<InfoType> Binding{User.GetUserId(), RoomName, ClientData, Callback};
    FRTCNotifyCallable Callable = [Binding](void* Record) { Binding.Invoke(static_cast<InfoType*>(Record)); };
    return Add(User, RoomName, TRTCNotifyKind<InfoType>::List, TRTCNotifyKind<InfoType>::Name, std::move(Callable));
}
} // namespace Vell::Tarnwick
