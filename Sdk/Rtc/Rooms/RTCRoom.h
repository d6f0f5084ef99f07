/// \file A joined (or joining, or only registered-for) room of one local user: its participants, its shared state
/// with the channels, and the join into the conference client.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Data/RTCData.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"
#include "Sdk/Rtc/Rooms/RTCSettings.h"
#include "Sdk/Rtc/Video/RTCVideo.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "tav_rtc.h"

#include <shared_mutex>

namespace Vell::Tarnwick
{
class FRTCPlatform;
class FRTCRoom;

using FRTCJoinCompletion = TCallable<void(TAV_EResult)>;

class FRTCRoom : public TSharedSelf<FRTCRoom>
{
public:
    FRTCRoom(TSharedPointer<FRTCRoomState> InState, TWeakPointer<FRTCPlatform> InOwner, FRTCSettings InSettings);
    ~FRTCRoom();
    FRTCRoom(const FRTCRoom&) = delete;
    FRTCRoom& operator=(const FRTCRoom&) = delete;

    // The completion is called exactly once: at once for a refusal, else when the conference connects or ends.
    void Join(const FWideString& ClientBaseUrl, const FWideString& ParticipantToken, FProductUserId ParticipantId,
              uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinCompletion&& Completion);
    void Leave(FRTCJoinCompletion&& Completion);
    void BlockParticipant(FProductUserId ParticipantId, bool bBlocked, FRTCJoinCompletion&& Completion);

    // Bound while joined or joining, or while any list holds a handler.
    bool HasNotificationListeners() const;

    // The conference's events, each holding only this room's weak reference.
    LibRtc::FConferenceEvents BindConferenceEvents();
    void ConferenceConnected();
    void OnConferenceLeft();
    void OnConferenceError(int32 Code, const FWideString& Details);
    void OnConferenceEnd(TAV_EResult Result, const FWideString& Description, int32 Code, const FWideString& Details);
    void OnMigrationStarted(const FWideString& NewToken, const FWideString& NewUrl);
    void OnMigrationFinished(int32 Code);
    void OnConnectionStateChanged(bool bState, bool bAudioSending);
    void OnParticipantsConnected(const TArray<LibRtc::FParticipantDescription>& Participants);
    void OnParticipantIdsDisconnected(const TArray<FWideString>& Ids);
    // Forgets the participants and drops the account-event subscriptions.
    void Close();
    // The block list's answer for the participant is stored and the effective block state sent.
    void QueryParticipantBlockStatusAndApply(const TSharedPointer<FRTCParticipant>& Participant);
    // Queues the sending of the block list's or the game's block, whichever blocks.
    void ApplyParticipantBlockState(const TSharedPointer<FRTCParticipant>& Participant);
    // An account named by an event for EventAccount: when that is this room's local account, the account's product
    // user, if a participant, is asked of the block list again. Completions after the room went do nothing.
    void ResolveVellAccountAndApply(FVellAccountId EventAccount, FVellAccountId Target);
    void ResolveIntegratedPlatformAccountAndApply(FVellAccountId EventAccount,
                                                  const FIntegratedPlatformAccountId& Target);
    bool HasAccountEventSubscriptions() const { return !BlockListHandle.IsEmpty(); }
    // The local user's tick: a statistics request every 5 seconds while connected and none is in flight.
    void PeriodicMetricsUpdate(double Now);
    // A report feeds the analytics context's data figures and streams, then the game's notifications get its text.
    void OnRoomStatisticsUpdated(const TSharedPointer<LibRtc::IRtcpStatsReport>& Report);

    const TSharedPointer<FRTCRoomState>& GetState() const { return State; }
    FRTCSettings& GetSettings() { return Settings; }
    const FWideString& GetLogContext() const { return State->LogContext; }
    void SetConferenceEnded(TCallable<void()>&& Callable) { ConferenceEnded = std::move(Callable); }
    void ClearConferenceEnded() { ConferenceEnded = TCallable<void()>(); }
    void SetMigrationStarted(TCallable<void(const FWideString&, const FWideString&)>&& Callable)
    {
        MigrationStarted = std::move(Callable);
    }
    bool IsJoinPending() const { return bJoinPending; }
    bool IsStatisticsPending() const { return bStatisticsPending; }
    double GetLastStatisticsTime() const { return LastStatisticsTime; }
    TSharedPointer<FRTCParticipant> FindParticipant(FProductUserId Id) const;
#if TAV_TEST_SEAMS
    // What the last join that reached the conference client's guards asked of it.
    const LibRtc::FConnectOptions& GetLastJoinOptionsForTesting() const
    {
        return LastJoinOptions;
    }
#endif

private:
    void CompleteJoin(TAV_EResult Result);
    // The conference client's guards, then the session of the conference key; 0 when all pass.
    int32 CheckConference() const;
    void ProcessPendingBlockRequests(const TSharedPointer<FRTCParticipant>& Participant,
                                     TCallable<void()>&& NewRequest);
    void BlockParticipantPrivate(const TSharedPointer<FRTCParticipant>& Participant, bool bBlocked,
                                 FRTCJoinCompletion&& Completion);
    void FireParticipantStatus(FProductUserId Id, int32 Status, const FRTCParticipantMetadata* Metadata,
                               bool bInBlockList);
    // Only for a valid local account; each handler holds the room weakly.
    void SubscribeAccountEvents();
    void UnsubscribeAccountEvents();
    void OnAccountResolved(const TResolveResult<FProductUserId>& Result, const FWideString& TargetLogText);
    void ResolveAndApply(FVellAccountId EventAccount, const FAccountIdVariant& Target,
                         const FWideString& TargetLogText);

    TSharedPointer<FRTCRoomState> State;
    TCallable<void()> ConferenceEnded;
    double LastStatisticsTime = 0.0;
    TWeakPointer<FRTCPlatform> Owner;
    FVellAccountId LocalAccount;
    FRTCJoinCompletion PendingJoin;
    bool bJoinPending = false;
    FRTCJoinCompletion PendingLeave;
    bool bLeavePending = false;
    bool bStatisticsPending = false;
    FRTCSettings Settings;
    TCallable<void(const FWideString&, const FWideString&)> MigrationStarted;
    LibRtc::FConnectOptions LastJoinOptions;
    TWeakPointer<FNotificationRegistry> AccountEvents;
    FNameKey BlockListHandle;
    FNameKey IntegratedAccountHandle;
};

// What making a room gives its local user. Its release closes the audio channel and ends the data and video
// channels' publishing before the references go.
struct FRTCRoomParts
{
    TSharedPointer<FRTCRoomState> State;
    TSharedPointer<FRTCRoom> Room;
    TSharedPointer<FRTCAudio> Audio;
    TSharedPointer<FRTCData> Data;
    TSharedPointer<FRTCVideo> Video;

    FRTCRoomParts() = default;
    FRTCRoomParts(const FRTCRoomParts&) = delete;
    FRTCRoomParts& operator=(const FRTCRoomParts&) = delete;
    ~FRTCRoomParts();
};

TSharedPointer<FRTCRoomParts> MakeRTCRoom(FProductUserId LocalUser, const FWideString& RoomName, uintptr_t SessionKey,
                                          const TWeakPointer<FRTCPlatform>& Owner, const FRTCSettings& Settings);

// A media-server address as log lines show it: scheme, host, port and path, without credentials or query.
FWideString MakeLoggableRoomUrl(const FWideString& Url);

// Participant metadata to an online platform type: "online_platform_type" must be a number, "platform" one of the
// platform names ("xsx", "xboxone", "ps5", "ps4", "switch", any case). False, after a Warning, otherwise.
bool ConvertParticipantMetadataOnlinePlatformType(const FWideString& Text, TOptionalValue<int32>& Out);
bool ConvertParticipantMetadataPlatform(const FWideString& Text, TOptionalValue<int32>& Out);
// Both keys in turn; unset when neither gives a type.
TOptionalValue<int32> GetParticipantPlatformType(const FRTCParticipantMetadata& Metadata);
} // namespace Vell::Tarnwick
