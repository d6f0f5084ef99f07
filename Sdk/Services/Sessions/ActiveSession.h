/// \file FActiveSession, the record the Sessions component keeps per named session (and ActiveSession handles
/// share), with its details and settings, the notifications it sends to presence and the social overlay, the
/// bookkeeping of its backend requests and its verbose dump.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Services/Lobby/HeartbeatSchedule.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "tav_result.h"
#include "tav_sessions.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// Session states; the name function shows "TAV_OSS_<name>", "Unknown" for any other value.
enum ESessionState : int32
{
    SessionState_NoSession = 0,
    SessionState_Creating = 1,
    SessionState_Pending = 2,
    SessionState_Starting = 3,
    SessionState_InProgress = 4,
    SessionState_Ending = 5,
    SessionState_Ended = 6,
    SessionState_Destroying = 7,
};

FWideString SessionStateToString(int32 State);
// 0 "TAV_OSPF_PublicAdvertised", 1 "TAV_OSPF_JoinViaPresence", 2 "TAV_OSPF_InviteOnly", else "Unknown".
FWideString SessionPermissionLevelToString(int32 Level);
// 0 "TAV_SAAT_DontAdvertise", 1 "TAV_SAAT_Advertise", else "Unknown".
FWideString SessionAdvertisementTypeToString(int32 Type);

// The session's settings as the game set them or the backend described them. Attribute entries keep their
// advertisement type in the entry's visibility word.
struct FSessionSettings
{
    FWideString BucketId;
    uint32 NumPublicConnections = 0;
    bool bAllowJoinInProgress = false;
    bool bInvitesAllowed = true;
    bool bOwnedByClient = false;
    int32 PermissionLevel = 0;
    bool bSanctionsEnabled = false;
    TArray<uint32> AllowedPlatformIds;
    FAttributeMap Attributes;

    FSessionSettings() = default;
    FSessionSettings(const FSessionSettings& Other) { *this = Other; }
    FSessionSettings& operator=(const FSessionSettings& Other);
    virtual ~FSessionSettings() = default;
};

// What the backend and the game know of one session. Copying copies every field (attributes as map and order).
class FSessionDetails
{
public:
    FSessionDetails() = default;
    FSessionDetails(const FSessionDetails& Other) = default;
    FSessionDetails& operator=(const FSessionDetails& Other) = default;
    virtual ~FSessionDetails() = default;

    // The reads of a SessionDetails handle (none records usage).
    virtual TAV_EResult CopyInfo(const TAV_SessionDetails_CopyInfoOptions* Options,
                                 TAV_SessionDetails_Info** OutSessionInfo) const;
    virtual uint32 GetSessionAttributeCount(const TAV_SessionDetails_GetSessionAttributeCountOptions* Options) const;
    virtual TAV_EResult
    CopySessionAttributeByIndex(const TAV_SessionDetails_CopySessionAttributeByIndexOptions* Options,
                                TAV_SessionDetails_Attribute** OutSessionAttribute) const;
    virtual TAV_EResult CopySessionAttributeByKey(const TAV_SessionDetails_CopySessionAttributeByKeyOptions* Options,
                                                  TAV_SessionDetails_Attribute** OutSessionAttribute) const;
    virtual void SetSessionId(const FWideString& Value) { SessionId = Value; }
    virtual const FWideString& GetSessionId() const { return SessionId; }
    virtual FSessionSettings& GetSettings() { return Settings; }

    // "dumping Session: " and the fields, then the settings, at Verbose in LogTAVSessions.
    void Dump() const;

    FWideString SessionId;
    FWideString HostAddress;
    FCalendarTime LastUpdated;
    FSessionSettings Settings;
    uint32 NumOpenPublicConnections = 0;
    TOptionalValue<FProductUserId> OwnerUserId;
    TOptionalValue<FWideString> OwnerServerClientId;
    TOptionalValue<int32> OwnerPlatform;
};

// Kind 0 a join started, 1 a create, update or join succeeded, 2 a destroy started, 3 the session was dropped.
struct FSessionChangedMessageType
{
    FProductUserId LocalUserId;
    FWideString SessionId;
    int32 Kind = 0;
    uint32 NumPublicConnections = 0;
};
struct FSessionRemovedMessageType
{
    FProductUserId LocalUserId;
};
// Status 0 for a player added, unset for one removed.
struct FSessionPlayersChangedMessageType
{
    FProductUserId LocalUserId;
    FProductUserId PlayerId;
    TOptionalValue<int32> Status;
};

// FSessionRequestResponseMessageType: Sdk/Platform/UiEventNotifications.h.
// Through the platform's registry; the number of handlers called (0 once the platform is gone).
int32 BroadcastSessionsNotificationA(const TWeakPointer<FVaveRazidPlatform>& Platform, const FWideString& SessionId,
                                     int32 RequestKind, TAV_EResult Result);

// The player lists one register or unregister request reports.
struct FSessionPlayersResult
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FProductUserId> AddedPlayers;
    TArray<FProductUserId> RemovedPlayers;
    TArray<FProductUserId> SanctionedPlayers;

    FSessionPlayersResult() = default;
    FSessionPlayersResult(const TArray<FWideString>& Added, const TArray<FWideString>& Removed,
                          const TArray<FWideString>& Sanctioned);
    FSessionPlayersResult(const THashSet<FWideString>& Added, const THashSet<FWideString>& Removed,
                          const THashSet<FWideString>& Sanctioned);
};

// The dump lines of the backend bookkeeping, at Verbose in LogTAV.
void DumpBackendSchedule(const FHeartbeatSchedule& Backend);

// The named-session record. Shared (atomic counts) by the Sessions component's table, ActiveSession handles and
// requests in flight. Game thread only; no lock of its own.
class FActiveSession : public TSharedSelf<FActiveSession>
{
public:
    FActiveSession(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName, double InInterval,
                   FMonotonicClock InClock);
    FActiveSession(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName,
                   const FSessionDetails& InDetails, double InInterval, FMonotonicClock InClock);
    virtual ~FActiveSession() = default;

    virtual uint32 GetRegisteredPlayerCount() const { return static_cast<uint32>(RegisteredPlayers.Num()); }
    // The player at Index in set order; the invalid id when Index is not below the count.
    virtual FProductUserId GetRegisteredPlayerByIndex(uint32 Index) const;
    virtual void SetLocalUserId(FProductUserId Value) { LocalUserId = Value; }
    virtual FProductUserId GetLocalUserId() const;
    virtual void SetSessionId(const FWideString& Value) { Details.SetSessionId(Value); }
    virtual const FWideString& GetSessionId() const { return Details.GetSessionId(); }
    virtual const FWideString& GetSessionLock() const { return SessionLock; }
    virtual bool HasSessionLock() const { return !SessionLock.IsEmpty(); }
    virtual FSessionSettings& GetSettings() { return Details.GetSettings(); }
    virtual void SetHostAddress(const FWideString& Value) { Details.HostAddress = Value; }
    virtual void SetNumOpenPublicConnections(uint32 Value) { Details.NumOpenPublicConnections = Value; }
    virtual uint32 GetNumOpenPublicConnections() const { return Details.NumOpenPublicConnections; }
    virtual bool IsStartingOrInProgress() const
    {
        return State == SessionState_Starting || State == SessionState_InProgress;
    }

    // Presence of every presence user through Platform's registry; bClear unsets the session.
    void BroadcastPresenceSession(const TSharedPointer<FVaveRazidPlatform>& Caller, bool bClear) const;
    void BroadcastSessionChanged(int32 Kind) const;
    void BroadcastSessionRemoved() const;
    void BroadcastPlayersChanged(const THashSet<FWideString>& Players, bool bAdded) const;
    // The presence joinability now: 2 not joinable, 3 full, 1 joinable.
    int32 ComputeJoinability() const;

    // One backend request of this session finished with Result: the in-flight count falls, a success resets the
    // failure counts, a connection-class failure reschedules the next attempt.
    void OnBackendResult(TAV_EResult Result);

    // The verbose dump, printed whatever LogTAVSessions is set to.
    void DumpNamedSession() const;

    // The reads of an ActiveSession handle; refusals record one invalid-usage event.
    virtual TAV_EResult CopyInfo(const TAV_ActiveSession_CopyInfoOptions* Options,
                                 TAV_ActiveSession_Info** OutActiveSessionInfo) const;
    virtual uint32 CheckedRegisteredPlayerCount(const TAV_ActiveSession_GetRegisteredPlayerCountOptions* Options) const;
    virtual FProductUserId
    CheckedRegisteredPlayerByIndex(const TAV_ActiveSession_GetRegisteredPlayerByIndexOptions* Options) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    FWideString SessionName;
    TOptionalValue<FProductUserId> LocalUserId;
    FWideString SessionLock;
    THashSet<FWideString> RegisteredPlayers;
    int32 State = SessionState_NoSession;
    FSessionDetails Details;
    THashSet<TAV_ProductUserId> PresenceUsers;
    double BackendInterval = 0.0;
    FMonotonicClock Clock;
    FHeartbeatSchedule Backend;
};
} // namespace Vell::Tarnwick
