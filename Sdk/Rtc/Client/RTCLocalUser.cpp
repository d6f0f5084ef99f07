#include "Sdk/Rtc/Client/RTCLocalUser.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"

#include <mutex>

namespace Vell::Tarnwick
{
FRTCLocalUser::FRTCLocalUser(const TSharedPointer<FRTCPlatform>& InPlatform, FProductUserId InUser,
                             uintptr_t InSessionKey, const FRTCSettings& ClientSettings)
    : Platform(InPlatform), User(InUser), SessionKey(InSessionKey), Settings(ClientSettings.MakeRoomCopy())
{
}

FRTCLocalUser::~FRTCLocalUser()
{
    const std::shared_lock Guard(RoomsLock);
    for (auto& Entry : Rooms)
        Entry.Value->Room->ClearConferenceEnded();
}

TSharedPointer<FRTCRoomParts> FRTCLocalUser::GetOrCreateRoom(const FWideString& RoomName)
{
    {
        const std::shared_lock Guard(RoomsLock);
        if (const TSharedPointer<FRTCRoomParts>* Found = Rooms.Find(RoomName))
            return *Found;
    }
    const std::unique_lock Guard(RoomsLock);
    if (const TSharedPointer<FRTCRoomParts>* Found = Rooms.Find(RoomName))
        return *Found;
    if (Rooms.Num() > 0)
    {
        TAV_LOG(LogTAVRTC, Log,
                u"RTCLocalUser Creating more than one simultaneous room per account. LocalUser=[%s] RoomName=[%s]",
                *User.ToRedactedString(), *RoomName);
    }
    TSharedPointer<FRTCRoomParts> Made = MakeRTCRoom(User, RoomName, SessionKey, Platform, Settings);
    Rooms.Add(RoomName, Made);
    return Made;
}

template <typename PartType>
TSharedPointer<PartType> FRTCLocalUser::FindRoomPart(const FWideString& RoomName,
                                                     TSharedPointer<PartType> FRTCRoomParts::*Part) const
{
    const std::shared_lock Guard(RoomsLock);
    const TSharedPointer<FRTCRoomParts>* Found = Rooms.Find(RoomName);
    return Found ? (*Found).Get()->*Part : TSharedPointer<PartType>();
}

TSharedPointer<FRTCRoom> FRTCLocalUser::FindRoom(const FWideString& RoomName) const
{
    return FindRoomPart(RoomName, &FRTCRoomParts::Room);
}

TSharedPointer<FRTCData> FRTCLocalUser::FindRoomData(const FWideString& RoomName) const
{
    return FindRoomPart(RoomName, &FRTCRoomParts::Data);
}

TSharedPointer<FRTCAudio> FRTCLocalUser::FindRoomAudio(const FWideString& RoomName) const
{
    return FindRoomPart(RoomName, &FRTCRoomParts::Audio);
}

TSharedPointer<FRTCRoomState> FRTCLocalUser::FindRoomState(const FWideString& RoomName) const
{
    return FindRoomPart(RoomName, &FRTCRoomParts::State);
}

TSharedPointer<FRTCData> FRTCLocalUser::FindRoomData(const char16_t* RoomName, int32 Length) const
{
    // As the string key's hash and equality: counts include the terminator, and an empty name is no storage.
    const int32 Count = Length > 0 ? Length + 1 : 0;
    const uint32 Hash = Length > 0 ? CaselessWideCrc32(Length, RoomName) : 0u;
    const std::shared_lock Guard(RoomsLock);
    const int32 Index =
        Rooms.FindIndexByHashIf(Hash,
                                [Count, RoomName](const FWideString& Key)
                                {
                                    const TArray<char16_t>& Units = Key.GetCharArray();
                                    return CaselessWideEquals(Units.Num(), Units.GetData(), Count, RoomName);
                                });
    return Index < 0 ? TSharedPointer<FRTCData>() : Rooms[Index].Value->Data;
}

TSharedPointer<FRTCParticipant> FRTCLocalUser::FindParticipant(FProductUserId Participant) const
{
    const std::shared_lock Guard(RoomsLock);
    for (const auto& Entry : Rooms)
    {
        if (TSharedPointer<FRTCParticipant> Found = Entry.Value->Room->FindParticipant(Participant))
            return Found;
    }
    return TSharedPointer<FRTCParticipant>();
}

FRTCLocalUser::FRoomSnapshot FRTCLocalUser::SnapshotRooms() const
{
    FRoomSnapshot Snapshot;
    const std::shared_lock Guard(RoomsLock);
    for (const auto& Entry : Rooms)
        Snapshot.Add(Entry.Value);
    return Snapshot;
}

void FRTCLocalUser::DropRoomIfUnused(const TSharedPointer<FRTCRoomParts>& Parts)
{
    if (Parts->Room->HasNotificationListeners())
        return;
    TSharedPointer<FRTCRoomParts> Dropped;
    {
        const std::unique_lock Guard(RoomsLock);
        TSharedPointer<FRTCRoomParts>* Found = Rooms.Find(Parts->State->RoomName);
        // Only this very room: the name may have been joined afresh meanwhile.
        if (Found && Found->Get() == Parts.Get())
        {
            Dropped = std::move(*Found);
            Rooms.Remove(Parts->State->RoomName);
        }
    }
    // Released outside the lock: the room's end may call back into this user.
}

void FRTCLocalUser::JoinRoom(const FWideString& RoomName, const FWideString& ClientBaseUrl,
                             const FWideString& ParticipantToken, FProductUserId ParticipantId, uint32 Flags,
                             bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinRoomCompletion&& Completion)
{
    const TSharedPointer<FRTCPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FVaveRazidPlatform> SdkPlatform = Pinned ? Pinned->GetPlatformPinned() : nullptr;
    TWeakPointer<FRTCLocalUser> Weak = GetWeakSelf();
    TCallable<void(TAV_EResult)> Checked = [Weak, RoomName, ClientBaseUrl, ParticipantToken, ParticipantId, Flags,
                                            bManualAudioInput, bManualAudioOutput,
                                            Record = std::move(Completion)](TAV_EResult Result) mutable
    {
        const TSharedPointer<FRTCLocalUser> Self = Weak.Pin();
        if (!Self)
        {
            TAV_LOG(LogTAVRTC, Log, u"Ignoring call to JoinRoom because local user object is not longer valid");
            return;
        }
        if (Result != TAV_Success)
        {
            TAV_LOG(LogTAVRTC, Warning, u"Call to JoinRoom failed because user privileges check failed (%s)",
                    *ResultCodeToWideString(Result));
            Record.Complete(Result);
            return;
        }
        Self->ContinueJoin(RoomName, ClientBaseUrl, ParticipantToken, ParticipantId, Flags, bManualAudioInput,
                           bManualAudioOutput, std::move(Record));
    };
    FTrustAndSafetyUtil::CreateInstance().QueryLocalPrivilegeHelper(
        SdkPlatform, User, EIntegratedPrivilege::CanCommunicateVoiceOnline, std::move(Checked));
}

void FRTCLocalUser::ContinueJoin(const FWideString& RoomName, const FWideString& ClientBaseUrl,
                                 const FWideString& ParticipantToken, FProductUserId ParticipantId, uint32 Flags,
                                 bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinRoomCompletion&& Completion)
{
    const TSharedPointer<FRTCRoomParts> Parts = GetOrCreateRoom(RoomName);
    FRTCAudio& Audio = *Parts->Audio;
    Audio.UpdateInput(InputDeviceId, bPlatformAec, {});
    Audio.UpdateInputVolume(InputVolume.load());
    Audio.UpdateOutput(OutputDeviceId, {});
    Audio.UpdateOutputVolume(OutputVolume.load());

    // Run once when the room's conference ends: the room leaves the map on the next ticker pass unless it is still
    // in use.
    TWeakPointer<FRTCLocalUser> Weak = GetWeakSelf();
    TWeakPointer<FRTCRoomParts> WeakParts = Parts;
    Parts->Room->SetConferenceEnded(
        [Weak, WeakParts]()
        {
            FDelegateTicker* Ticker = GetCoreTicker();
            if (!Weak.Pin() || !Ticker)
                return;
            Ticker->AddTimedCallable(u"RTCRoomEnded", 0.0f,
                                     [Weak, WeakParts](float)
                                     {
                                         const TSharedPointer<FRTCLocalUser> Self = Weak.Pin();
                                         const TSharedPointer<FRTCRoomParts> Ended = WeakParts.Pin();
                                         if (Self && Ended)
                                         {
                                             Ended->Room->ClearConferenceEnded();
                                             Self->DropRoomIfUnused(Ended);
                                         }
                                         return false;
                                     });
        });
    Parts->Room->Join(ClientBaseUrl, ParticipantToken, ParticipantId, Flags, bManualAudioInput, bManualAudioOutput,
                      std::move(Completion).ToCallable());
}

void FRTCLocalUser::UpdateSendingVolume(const TOptionalValue<FWideString>& RoomName, float Volume,
                                        TCallable<void(TAV_EResult)>&& Completion)
{
    UpdateVolume(RoomName, Volume, true, std::move(Completion));
}

void FRTCLocalUser::UpdateReceivingVolume(const TOptionalValue<FWideString>& RoomName, float Volume,
                                          TCallable<void(TAV_EResult)>&& Completion)
{
    UpdateVolume(RoomName, Volume, false, std::move(Completion));
}

void FRTCLocalUser::UpdateVolume(const TOptionalValue<FWideString>& RoomName, float Volume, bool bInput,
                                 TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_EResult Result = TAV_Success;
    if (RoomName.IsSet())
    {
        TSharedPointer<FRTCAudio> Audio;
        {
            const std::shared_lock Guard(RoomsLock);
            if (const TSharedPointer<FRTCRoomParts>* Found = Rooms.Find(RoomName.GetValue()))
                Audio = (*Found)->Audio;
        }
        if (Audio && bInput)
            Audio->UpdateInputVolume(Volume);
        else if (Audio)
            Audio->UpdateOutputVolume(Volume);
        else
            Result = TAV_NotFound;
    }
    else
    {
        (bInput ? InputVolume : OutputVolume).exchange(Volume);
        for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
        {
            if (bInput)
                Parts->Audio->UpdateInputVolume(Volume);
            else
                Parts->Audio->UpdateOutputVolume(Volume);
        }
    }
    if (Completion.IsBound())
        Completion(Result);
}

namespace
{
// One device setting's answer over every room: the completion runs when the last room's report lets go of it, with
// the last failure of any room, or TAV_Success.
class FRTCCompletionGroup
{
public:
    explicit FRTCCompletionGroup(TCallable<void(TAV_EResult)>&& InCompletion) : Completion(std::move(InCompletion)) {}
    FRTCCompletionGroup(const FRTCCompletionGroup&) = delete;
    FRTCCompletionGroup& operator=(const FRTCCompletionGroup&) = delete;
    ~FRTCCompletionGroup()
    {
        if (Completion.IsBound())
            Completion(TAV_EResult(Result.load()));
    }
    void Report(TAV_EResult Code)
    {
        if (Code != TAV_Success)
            Result.store(int32(Code));
    }

private:
    TCallable<void(TAV_EResult)> Completion;
    std::atomic<int32> Result{int32(TAV_Success)};
};
} // namespace

void FRTCLocalUser::SetInputDeviceSettings(const FWideString& DeviceId, bool bAec,
                                           TCallable<void(TAV_EResult)>&& Completion)
{
    InputDeviceId = DeviceId;
    bPlatformAec = bAec;
    TSharedPointer<FRTCCompletionGroup> Group = MakeShared<FRTCCompletionGroup>(std::move(Completion));
    for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
        Parts->Audio->UpdateInput(DeviceId, bAec, [Group](TAV_EResult Code) { Group->Report(Code); });
}

void FRTCLocalUser::SetOutputDeviceSettings(const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Completion)
{
    OutputDeviceId = DeviceId;
    TSharedPointer<FRTCCompletionGroup> Group = MakeShared<FRTCCompletionGroup>(std::move(Completion));
    for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
        Parts->Audio->UpdateOutput(DeviceId, [Group](TAV_EResult Code) { Group->Report(Code); });
}

TAV_EResult FRTCLocalUser::SetAudioInputSettings(const FWideString& DeviceId, const TOptionalValue<float>& Volume,
                                                 bool bAec)
{
    InputDeviceId = DeviceId;
    if (Volume.IsSet())
        InputVolume.store(Volume.GetValue());
    bPlatformAec = bAec;
    for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
    {
        Parts->Audio->UpdateInput(DeviceId, bAec, [](TAV_EResult) {});
        if (Volume.IsSet())
            Parts->Audio->UpdateInputVolume(Volume.GetValue());
    }
    return TAV_Success;
}

TAV_EResult FRTCLocalUser::SetAudioOutputSettings(const FWideString& DeviceId, const TOptionalValue<float>& Volume)
{
    OutputDeviceId = DeviceId;
    if (Volume.IsSet())
        OutputVolume.store(Volume.GetValue());
    for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
    {
        Parts->Audio->UpdateOutput(DeviceId, [](TAV_EResult) {});
        if (Volume.IsSet())
            Parts->Audio->UpdateOutputVolume(Volume.GetValue());
    }
    return TAV_Success;
}

TAV_EResult FRTCLocalUser::SetRoomSetting(const FWideString& RoomName, const char* Name, const char* Value)
{
    const TSharedPointer<FRTCRoom> Room = FindRoom(RoomName);
    if (!Room)
        return TAV_NotFound;
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom SetRoomSetting. Name=[%s] Value=[%s] %s", *WideFromUtf8(Name),
            *WideFromUtf8(Value), *Room->GetLogContext());
    return Room->GetSettings().SetWithLog(Name, Value);
}

void FRTCLocalUser::Tick()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCLocalUser::Tick");
    ++Ticks;
    const double Now = FPlatformClock::Seconds();
    for (const TSharedPointer<FRTCRoomParts>& Parts : SnapshotRooms())
    {
        const FPlatformScope RoomScope("Vell::Tarnwick::FRTCRoom::Tick");
        Parts->Room->PeriodicMetricsUpdate(Now);
    }
}

uint64 FRTCNotificationRegistry::Add(FRTCLocalUser& User, const FWideString& RoomName, ERTCNotifyList List,
                                     const char16_t* Name, FRTCNotifyCallable&& Callable)
{
    const TSharedPointer<FRTCRoomParts> Parts = User.GetOrCreateRoom(RoomName);
    const uint64 Id = Parts->State->Notifications.Add(List, std::move(Callable));
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Notification '%s' is added. NotificationId=[%llu] %s", Name,
            static_cast<unsigned long long>(Id), *Parts->State->LogContext);
    return Id;
}

bool FRTCNotificationRegistry::Remove(FRTCLocalUser& User, ERTCNotifyList List, const char16_t* Name, uint64& Id)
{
    const FRTCLocalUser::FRoomSnapshot Rooms = User.SnapshotRooms();
    for (const TSharedPointer<FRTCRoomParts>& Parts : Rooms)
    {
        const uint64 Removed = Id;
        if (!Parts->State->Notifications.Remove(List, Id))
            continue;
        TAV_LOG(LogTAVRTC, Log, u"RTCRoom Notification '%s' is removed. NotificationId=[%llu] %s", Name,
                static_cast<unsigned long long>(Removed), *Parts->State->LogContext);
        User.DropRoomIfUnused(Parts);
        return true;
    }
    return false;
}
} // namespace Vell::Tarnwick
