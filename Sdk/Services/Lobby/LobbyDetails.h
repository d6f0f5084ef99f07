/// \file FLobbyDetails, the lobby record one local user keeps per lobby and that LobbyDetails handles share, with
/// its member records, its reads (the LobbyDetails exports), member and free-slot bookkeeping, the voice-room
/// credentials and request-failure bookkeeping.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/HeartbeatSchedule.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/Services/Lobby/LobbyRTCRoom.h"
#include "Sdk/Services/Lobby/LobbyStateMessages.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "tav_lobby.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One lobby member: its attributes, platform and whether it accepts cross-platform play. Shared between the
// record's member map and whoever asked for it; game thread only.
class FLobbyMember
{
public:
    FLobbyMember(FProductUserId InUserId, int32 InPlatform) : UserId(InUserId), Platform(InPlatform) {}

    FProductUserId GetUserId() const { return UserId; }
    int32 GetAttributeCount() const { return Attributes.Num(); }
    FAttributeMap& GetAttributes() { return Attributes; }
    const FAttributeMap& GetAttributes() const { return Attributes; }
    void MoveAttributes(FAttributeMap& Source) { Attributes.MoveAssign(Source); }
    void CopyAttributes(const FAttributeMap& Source) { Attributes.CopyAssign(Source); }
    bool RemoveAttribute(const FWideString& Key) { return Attributes.Remove(Key); }
    void SetPlatform(int32 Value) { Platform = Value; }
    int32 GetPlatform() const { return Platform; }
    void SetAllowsCrossplay(bool bValue) { bAllowsCrossplay = bValue ? 1 : 0; }
    int32 GetAllowsCrossplay() const { return bAllowsCrossplay; }

private:
    FProductUserId UserId;
    FAttributeMap Attributes;
    int32 Platform = 0;
    int32 bAllowsCrossplay = 1;
};

// The lobby's settings as the service last described them (or as the owner keeps them).
struct FLobbySettings
{
    FWideString BucketId;
    bool bAllowJoinInProgress = false;
    uint32 MaxMembers = 0;
    int32 PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    bool bAllowInvites = false;
    bool bAllowMigration = false;
    bool bRTCRoomEnabled = false;
    bool bInviteOnlyAllowJoinViaPresence = false;
    bool bRejoinAfterKickRequiresInvite = false;
    TArray<uint32> AllowedPlatformIds;
    FAttributeMap Attributes;
};

// The local user's credentials of the lobby's voice room. RefreshTime is monotonic seconds; 0 asks for a refresh
// at once.
struct FLobbyRTCRoomInfo
{
    FWideString RoomName;
    FWideString Token;
    FWideString ClientBaseUrl;
    double RefreshTime = 0.0;
};

// The four per-lobby settings a record copies when it is made.
struct FLobbyRecordSettings
{
    int32 NumConsecutiveFailuresAllowed = 5;
    double RecoveryWaitTimeSecs = 1.0;
    double HeartbeatIntervalSecs = 30.0;
    int32 MinLobbyMemberCountToJoinRTCRoom = 1;
};

// The lobby record. Shared (atomic counts) by the Lobby component's table, LobbyDetails handles and operations in
// flight; a handle keeps a dropped record readable with its last values. No snapshot: every read sees the record
// as it is now. Game thread only; no lock.
class FLobbyDetails : public TSharedSelf<FLobbyDetails>
{
public:
    using FPendingCompletion = TCallable<void(FLobbyDetails&, TAV_EResult)>;
    enum ELobbyState : int32
    {
        StateDisconnected = 0,
        StateConnected = 1,
        StateLeaving = 2,
        StateDestroying = 3,
        StateNeedsRecovery = 4,
    };

    FLobbyDetails(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InLocalUserId,
                  const FLobbyRecordSettings& InSettings, FMonotonicClock InClock);

    // A shared record; Clock empty takes the default monotonic clock.
    static TSharedPointer<FLobbyDetails> Make(TWeakPointer<FVaveRazidPlatform> Platform, FProductUserId LocalUserId,
                                              const FLobbyRecordSettings& Settings = FLobbyRecordSettings(),
                                              FMonotonicClock Clock = FMonotonicClock());

    // ---- The reads behind the LobbyDetails exports (each checks its options version, 1) ----
    FProductUserId GetLobbyOwner(const TAV_LobbyDetails_GetLobbyOwnerOptions* Options);
    TAV_EResult CopyInfo(const TAV_LobbyDetails_CopyInfoOptions* Options, TAV_LobbyDetails_Info** OutInfo);
    TAV_EResult CopyMemberInfo(const TAV_LobbyDetails_CopyMemberInfoOptions* Options,
                               TAV_LobbyDetails_MemberInfo** OutInfo);
    uint32 GetAttributeCount(const TAV_LobbyDetails_GetAttributeCountOptions* Options);
    TAV_EResult CopyAttributeByIndex(const TAV_LobbyDetails_CopyAttributeByIndexOptions* Options,
                                     TAV_Lobby_Attribute** OutAttribute);
    TAV_EResult CopyAttributeByKey(const TAV_LobbyDetails_CopyAttributeByKeyOptions* Options,
                                   TAV_Lobby_Attribute** OutAttribute);
    uint32 GetMemberCount(const TAV_LobbyDetails_GetMemberCountOptions* Options);
    FProductUserId GetMemberByIndex(const TAV_LobbyDetails_GetMemberByIndexOptions* Options);
    uint32 GetMemberAttributeCount(const TAV_LobbyDetails_GetMemberAttributeCountOptions* Options);
    TAV_EResult CopyMemberAttributeByIndex(const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions* Options,
                                           TAV_Lobby_Attribute** OutAttribute);
    TAV_EResult CopyMemberAttributeByKey(const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions* Options,
                                         TAV_Lobby_Attribute** OutAttribute);

    // ---- Record operations of the Lobby component and the record reader ----
    // MaxMembers minus AvailableSlots.
    uint32 CountMembers() const { return Settings.MaxMembers - AvailableSlots; }
    const FWideString& GetLobbyId() const { return LobbyId; }
    FProductUserId GetOwnerUserId() const { return OwnerUserId; }
    FProductUserId GetLocalUserId() const { return LocalUserId; }
    void SetLocalUserId(FProductUserId Value) { LocalUserId = Value; }
    ELobbyState GetLobbyState() const { return LobbyState; }
    void SetLobbyState(ELobbyState Value) { LobbyState = Value; }
    FLobbySettings& GetSettings() { return Settings; }
    const FLobbySettings& GetSettings() const { return Settings; }
    uint32 GetAvailableSlots() const { return AvailableSlots; }
    void SetAvailableSlots(uint32 Value) { AvailableSlots = Value; }
    bool HasLock() const { return Lock.IsSet(); }
    // The owner with its platform as a member (0 when not one); the lock is dropped, then taken when non-empty.
    void SetOwner(FProductUserId Owner, const TOptionalValue<FWideString>& NewLock);

    // A new member record (the given platform, cross-platform play allowed, no attributes) for the user, replacing
    // any earlier one in its place; recomputes the free slots.
    TSharedPointer<FLobbyMember> AddMember(FProductUserId UserId, int32 Platform);
    void RemoveMember(FProductUserId UserId);
    // Leaves only the local user (its record kept, or a new one with platform 0); free slots are left as they are.
    void ResetMembersToLocalUser();
    bool IsMember(FProductUserId UserId) const { return MemberSet.Contains(UserId.Handle); }
    void CollectMemberIds(THashSet<TAV_ProductUserId>& Out) const;
    TSharedPointer<FLobbyMember> GetMember(FProductUserId UserId) const;
    TOptionalValue<int32> GetMemberPlatform(FProductUserId UserId) const;
    bool IsPresenceEnabled() const { return bPresenceEnabled; }
    bool IsFull() const { return CountMembers() >= Settings.MaxMembers; }
    bool CanInvite() const { return Settings.bAllowInvites && !IsFull(); }
    bool IsWithinFailureAllowance() const { return ConsecutiveFailureCount <= NumConsecutiveFailuresAllowed; }

    const TOptionalValue<FLobbyRTCRoomInfo>& GetRTCRoomInfo() const { return RTCRoomInfo; }
    void SetRTCRoomInfo(FLobbyRTCRoomInfo&& Info);
    // Disconnects a room in use before replacing it.
    void SetRTCRoom(TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> Room);
    // Connects or disconnects the room to match the member count (or its keep-in-use flag).
    void UpdateRTCRoomConnection();

    // Presence publication through Owner's notification registry; nothing while presence is not enabled here or
    // Owner is gone.
    void PublishPresence(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User) const;
    void PublishMemberState(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User, FProductUserId MemberId,
                            bool bRemoved) const;
    void PublishAllMemberStates(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User) const;

    // One request of the record ended: TAV_NotFound enters recovery; failures count, a success resets.
    void RecordRequestResult(TAV_EResult Result);
    void EnterRecovery();
    // Calls every waiting completion once, in order, with this record and Result; the list is empty afterwards.
    void FirePendingCompletions(TAV_EResult Result);

    double Now() const { return Clock ? Clock() : 0.0; }

    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId LocalUserId;
    FProductUserId OwnerUserId;
    int32 OwnerPlatformId = 0;
    bool bPresenceEnabled = false;
    TOptionalValue<FWideString> Lock;
    FWideString LobbyId;
    ELobbyState LobbyState = StateDisconnected;
    FLobbySettings Settings;
    FCalendarTime LastUpdated;
    THashSet<TAV_ProductUserId> MemberSet;
    THashMap<TAV_ProductUserId, TSharedPointer<FLobbyMember>> MemberMap;
    TArray<FProductUserId> MemberOrder;
    uint32 AvailableSlots = 0;
    TArray<FPendingCompletion> PendingCompletions;
    int32 NumConsecutiveFailuresAllowed = 5;
    double RecoveryWaitTimeSecs = 1.0;
    double HeartbeatIntervalSecs = 30.0;
    int32 MinLobbyMemberCountToJoinRTCRoom = 1;
    FMonotonicClock Clock;
    FHeartbeatSchedule HeartbeatTracker;
    bool bHeartbeatInFlight = false;
    // Restores that failed in a row.
    int32 ConsecutiveFailureCount = 0;
    // Restore updates and recoveries in a row that a drop cut off; a rejoin's success does not end the run.
    int32 StateSendDrops = 0;
    TOptionalValue<FLobbyRTCRoomInfo> RTCRoomInfo;
    TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> RTCRoom;
    int64 CreatedUnixSeconds = 0;

private:
    void RecomputeAvailableSlots();
    void RecordInvalidUsage(const char16_t* ApiName) const;
    // Version 1 only; otherwise the incompatible-version line and one invalid-usage record.
    bool IsReadVersionSupported(const char16_t* ApiName, int32 Version) const;
    TAV_EResult CopyAttributeAt(const FAttributeMap& Map, uint32 Index, TAV_Lobby_Attribute** OutAttribute) const;
    TAV_EResult CopyAttributeNamed(const FAttributeMap& Map, const char* Key, TAV_Lobby_Attribute** OutAttribute) const;
};

// Free places for a member count: none when the members fill or exceed the maximum (never a wrapped-round count
// that would read as an empty, joinable lobby).
uint32 LobbyFreeSlots(uint32 MaxMembers, int64 Members);

// The permission level's name: "TAV_LPL_PUBLICADVERTISED", "TAV_LPL_JOINVIAPRESENCE", "TAV_LPL_INVITEONLY", else
// "Unknown".
const char16_t* LobbyPermissionLevelToString(int32 Level);

// A new LobbyDetails handle holding one more shared reference to the record; null for an empty pointer. Every
// way a game gets a LobbyDetails handle (its lobbies, search results, invites, UI events) comes through here.
TAV_HLobbyDetails MakeLobbyDetailsHandle(const TSharedPointer<FLobbyDetails>& Record);

void ReleaseLobbyDetailsInfo(TAV_LobbyDetails_Info* Info);
void ReleaseLobbyDetailsMemberInfo(TAV_LobbyDetails_MemberInfo* Info);
} // namespace Vell::Tarnwick
