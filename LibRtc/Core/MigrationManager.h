/// \file The migration manager: moves a live conference to the media server a "transfer" names. A second
/// conference takes the old one's place in the pool, joins the new server, republishes the local user's channels and
/// re-subscribes the participants' ones, while both conferences' callbacks are rewired so that the caller sees one
/// continuous conference.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ConferenceServiceInterfaces.h"
#include "LibRtc/Core/MediaFrames.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <shared_mutex>

namespace LibRtc
{
class FConferencePool;
class FConnectionEventSink;
class FTickService;

enum class EMigrationMode : int32
{
    Disabled = 0,
    Smooth = 1,
    Phased = 2,
};

enum class EMigrationState : int32
{
    Started = 0,
    Joining = 1,
    PublishingOwnChannels = 2,
    RestoringChannels = 3,
    Completing = 4,
};

// One remote participant's channels.
struct FParticipantChannelsState
{
    bool bVideoPresent = false;
    TSharedPointer<FChannelLinkToken> VideoLink;
    bool bVideoMuted = true;
    bool bVideoRemoteMuted = false;
    int32 VideoMuteReason = 2;
    TOptionalValue<FVideoQuality> PreferredQuality;
    bool bDataPresent = false;
    TSharedPointer<FChannelLinkToken> DataLink;
    bool bAudioPresent = false;
    TSharedPointer<FChannelLinkToken> AudioLink;
    bool bAudioMuted = true;
    bool bAudioRemoteMuted = false;
    int32 AudioMuteReason = 2;
    int32 ChannelCount = 0;
};

struct FParticipantSnapshot
{
    FWideString ParticipantId;
    // What the participant had in the old conference, and what the new one has regained.
    FParticipantChannelsState Target;
    FParticipantChannelsState Restored;
    bool bBlocked = false;
    bool bBlockReapplied = false;
};

// The local user's channels.
struct FOwnChannelsState
{
    bool bVideoPresent = false;
    TSharedPointer<FChannelLinkToken> VideoLink;
    bool bVideoMuted = true;
    bool bVideoRemoteMuted = false;
    bool bDataPresent = false;
    TSharedPointer<FChannelLinkToken> DataLink;
    bool bAudioPresent = false;
    TSharedPointer<FChannelLinkToken> AudioLink;
    bool bAudioMuted = true;
    int32 AudioMuteReason = 2;
    bool bAudioRemoteMuted = false;
    bool bAudioRecording = false;
    bool bAudioPlaying = false;
    int32 ChannelCount = 0;
};

struct FOwnChannelsSnapshot
{
    FWideString ParticipantId;
    FOwnChannelsState Target;
    FOwnChannelsState Restored;
};

// Per {conference, participant} (ids without regard to ASCII case): 0 while the old conference's frames still go to
// the caller, 1 once the new conference's channel has taken over. Frame threads look up under the shared lock.
class FFrameSwitchTable
{
public:
    void Add(const FConferenceContext& Context, const FWideString& ParticipantId);
    // Sets the flag of an existing entry; false when there is none.
    bool Switch(const FConferenceContext& Context, const FWideString& ParticipantId);
    // True when the entry exists and its flag is not 0.
    bool IsSwitched(const FConferenceContext& Context, const FWideString& ParticipantId) const;
    int32 Num() const;

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        FConferenceContext Context;
        FWideString ParticipantId;
        TSharedPointer<std::atomic<int32>> Flag;
    };
    // Buckets by hash, so that a frame's lookup copies no id.
    static uint32 HashOf(const FConferenceContext& Context, const FWideString& ParticipantId);
    const FEntry* FindEntry(const FConferenceContext& Context, const FWideString& ParticipantId) const;

    THashMap<uint64, TArray<FEntry>> Buckets;
    int32 Count = 0;
    mutable std::shared_mutex Lock;
};

class FMigrationSnapshot
{
public:
    double StartSeconds = 0.0;
    TSharedPointer<FConference> OldConference;
    int32 State = 0;
    TSharedPointer<FConferenceCallbacks> SavedEvents;
    TSharedPointer<FOwnChannelsSnapshot> OwnChannels;
    // Shared so that a completion arriving after the migration still finds its entry.
    TArray<TSharedPointer<FParticipantSnapshot>> Participants;
    uint64 TimeoutHandle = 0;
    TSharedPointer<FFrameSwitchTable> AudioFrameSwitches;
    TSharedPointer<FFrameSwitchTable> VideoFrameSwitches;

    // Ids compared without regard to ASCII case.
    TSharedPointer<FParticipantSnapshot> FindParticipant(const FWideString& ParticipantId) const;
};

class FMigrationManager : public TSharedSelf<FMigrationManager>
{
public:
    FMigrationManager(TSharedPointer<IConnectionService> InConnectionService, TSharedPointer<FConferencePool> InPool,
                      FChannelLinkServices InLinks, TSharedPointer<FConnectionEventSink> InConnectionEvents,
                      TSharedPointer<IClientEventSink> InClientEvents, TSharedPointer<FTickService> InTicks,
                      TSharedPointer<IChannelService> InChannelService,
                      TSharedPointer<IConferenceService> InConferenceService);
    virtual ~FMigrationManager();
    FMigrationManager(const FMigrationManager&) = delete;
    FMigrationManager& operator=(const FMigrationManager&) = delete;

    // The conference whose media-service connection got the transfer; Ticket becomes the new room. Refusals are
    // logged and end the migration the caller was told of with Transferring.
    virtual void MigrateConference(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                   const FWideString& Ticket);

    static bool IsMigrationComplete(const FMigrationSnapshot& Snapshot);

private:
    template <typename Content> struct TContentOps;

    TSharedPointer<FMigrationSnapshot> MakeSnapshot(const TSharedPointer<FConference>& Old);
    TSharedPointer<FConference> CreateNewConference(const TSharedPointer<FConference>& Old, const FWideString& Url,
                                                    const FWideString& Ticket);
    TSharedPointer<FParticipantConnection> CloneOwnConnection(const FConference& Old);
    void JoinNewConference(const TSharedPointer<FConference>& New);
    void OnJoinNewConferenceCompleted(const TSharedPointer<FConference>& New, int32 Code, const FWideString& Message);
    void LeaveOldConference(const TSharedPointer<FConference>& Old, TCallable<void()> Continuation);
    void PublishOwnChannels(const TSharedPointer<FConference>& New);
    template <typename Content> void RepublishOwnChannel(const TSharedPointer<FConference>& New);
    template <typename Content>
    void OnOwnChannelRepublished(const TSharedPointer<FConference>& New,
                                 const TSharedPointer<FParticipantConnection>& Record, int32 Code);
    void CompleteMigration(const TSharedPointer<FConference>& New);
    void InterruptByTimeout(const TSharedPointer<FConference>& New);
    // The early ends: the new conference fails with Code; in mode Smooth the old one, still joined, is left too.
    void FailMigration(const TSharedPointer<FConference>& New, int32 Code, const FWideString& Message);
    template <typename Content>
    void ReportLostChannel(const TSharedPointer<FConference>& New, const FParticipantSnapshot& Participant);
    void FinishMigration(const TSharedPointer<FConference>& New);
    void CancelMigration(const TSharedPointer<FConference>& New);

    // The rewiring of both conferences' callbacks.
    void SuppressOldConferenceEvents(const TSharedPointer<FConference>& Old);
    void FilterOldConferenceAudioFrames(const TSharedPointer<FConference>& Old, const FMigrationSnapshot& Snapshot);
    void FilterOldConferenceVideoFrames(const TSharedPointer<FConference>& Old, const FMigrationSnapshot& Snapshot);
    void BindNewConferenceEvents(const TSharedPointer<FConference>& New);
    void OnNewConferenceParticipantsConnected(const TSharedPointer<FConference>& New, const FConferenceContext& Context,
                                              const TArray<FParticipantDescription>& Participants);
    void OnNewConferenceParticipantsDisconnected(const TSharedPointer<FConference>& New,
                                                 const FConferenceContext& Context, const TArray<FWideString>& Ids);
    void OnNewConferenceMuteStateChanged(const TSharedPointer<FConference>& New, bool bVideo,
                                         const FConferenceContext& Context, const FWideString& ParticipantId,
                                         bool bMuted, int32 Reason);
    template <typename Content>
    void RestoreParticipantChannel(const TSharedPointer<FConference>& New, const FConferenceContext& Context,
                                   const FWideString& ParticipantId);
    template <typename Content>
    void OnChannelRestored(const TSharedPointer<FMigrationSnapshot>& Snapshot,
                           const TSharedPointer<FParticipantSnapshot>& Entry, const TSharedPointer<FConference>& New,
                           const TSharedPointer<FParticipant>& Participant,
                           const TSharedPointer<FParticipantConnection>& Connection, int32 Code);
    void OnPreferredQualityRestored(const TSharedPointer<FMigrationSnapshot>& Snapshot,
                                    const TSharedPointer<FParticipantSnapshot>& Entry,
                                    const TSharedPointer<FConference>& New, int32 Code);
    void NotifyParticipantMuteState(const TSharedPointer<FConference>& New, const FParticipantSnapshot& Entry,
                                    bool bVideo);
    // Runs CompleteMigration when the new conference still migrates and has regained everything.
    void CompleteIfRegained(const TSharedPointer<FConference>& New, const FMigrationSnapshot& Snapshot);

    TSharedPointer<IConnectionService> ConnectionService;
    TSharedPointer<FConferencePool> Pool;
    FChannelLinkServices Links;
    TSharedPointer<FConnectionEventSink> ConnectionEvents;
    TSharedPointer<IClientEventSink> ClientEvents;
    TSharedPointer<FTickService> Ticks;
    TSharedPointer<IChannelService> ChannelService;
    TSharedPointer<IConferenceService> ConferenceService;
};

// The accepted target of a transfer: wss:// (ws:// only under [LibRtc] AllowInsecureMediaServer), and a host that
// is the current server's or is recognised under the media domain.
bool IsTrustedTransferUrl(const FWideString& Url, const FWideString& CurrentUrl);
} // namespace LibRtc
