/// \file The migration flow (trigger, refusals, modes, snapshot, join and leave, republishing, time-out, finish) and
/// its event side (suppression, frame filters, the new conference's handlers, re-subscription, finish notices).
#include "LibRtc/Core/MigrationManager.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Platform/PlatformProcess.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/SessionTicker.h"

#include <mutex>

namespace LibRtc
{
namespace
{
// Log category passed to every FLogger call in this file.
constexpr ELogCategory Category = ELogCategory::Core;
// Covers the whole migration rather than a single step: the tick event is added before the join or
// leave is requested and is removed in FinishMigration. What happens when it fires depends on the
// snapshot's state, see InterruptByTimeout.
constexpr float MigrationTimeoutSeconds = 10.0f;
// Tag stored next to a handler that Install puts into a callback entry; the drop handler of a
// frame filter carries it as well.
constexpr int32 LibraryTag = 2;
// Tag of the frame filters, which replace the caller's entry but go on invoking the caller's
// handler until the participant is switched.
constexpr int32 CallerTag = 1;

int32 Transferring()
{
    return static_cast<int32>(EResultCode::Transferring);
}
int32 ServerInteractionFailure()
{
    return static_cast<int32>(EResultCode::ServerInteractionFailure);
}

// Used for ids, URLs, tickets and hosts alike, so two spellings that differ only in letter case
// count as the same one throughout the migration.
bool SameIgnoringCase(const FWideString& A, const FWideString& B)
{
    return FWideString::EqualsIgnoreCase(*A, A.Len(), *B, B.Len());
}

// The host of "scheme://host[:port][/...]": empty when there is none or it carries user information.
FWideString HostOf(const FWideString& Url)
{
    const char16_t* Text = *Url;
    const int32 Length = Url.Len();
    int32 Start = -1;
    // The bound Index + 2 < Length keeps the three-character comparison inside the text; a string
    // shorter than three characters skips the loop and gives an empty host.
    for (int32 Index = 0; Index + 2 < Length; ++Index)
    {
        if (Text[Index] == u':' && Text[Index + 1] == u'/' && Text[Index + 2] == u'/')
        {
            Start = Index + 3;
            break;
        }
        // A path, query or fragment character before "://" means the URL has no scheme of its own.
        // Without this stop, a "://" buried in a query would be taken for the start of the host.
        if (Text[Index] == u'/' || Text[Index] == u'?' || Text[Index] == u'#')
            break;
    }
    if (Start < 0)
        return FWideString();
    int32 End = Start;
    while (End < Length && Text[End] != u'/' && Text[End] != u':' && Text[End] != u'?' && Text[End] != u'#')
    {
        if (Text[End] == u'@' || Text[End] == u'\\')
            return FWideString();
        ++End;
    }
    return FWideString(End - Start, Text + Start);
}

bool HasScheme(const FWideString& Url, const char16_t* Scheme, int32 SchemeLength)
{
    return Url.Len() >= SchemeLength && FWideString::EqualsIgnoreCase(*Url, SchemeLength, Scheme, SchemeLength);
}

// Every entry a handler of this file replaces gets it with the library's tag.
template <typename Signature, typename FunctorType>
void Install(TConferenceCallbackEntry<Signature>& Entry, FunctorType&& Functor)
{
    // Wrapping in TCallable<Signature> pins a generic lambda, such as the one from Suppressor or
    // Bound, to the argument list of this particular entry.
    Entry.Handler = TCallable<Signature>(std::forward<FunctorType>(Functor));
    Entry.Tag = LibraryTag;
}

// The returned lambda takes any arguments, so one suppressor fits entries of every signature. It
// keeps only the pointer Name, not the text, so Name has to outlive the handler; the callers pass
// string literals.
auto Suppressor(const char16_t* Name)
{
    return [Name](auto&&...) { FLogger::LogInfo(Category, u"[MIGRATION] Suppressed event: {0}", Name); };
}

using FAudioFrameEntry = TLockedCallbackEntry<void(FContextArg, FIdText, const FAudioFrame&)>;
using FVideoFrameEntry = TLockedCallbackEntry<void(FContextArg, FIdText, FParticipantVideoFrame&)>;
} // namespace

// What differs per content type: the snapshot's fields, the publication state and the services' operations.
#define LIBRTC_MIGRATION_CONTENT(Content, Kind, MakeIncomingChannel)                                                   \
    template <> struct FMigrationManager::TContentOps<Content>                                                         \
    {                                                                                                                  \
        static constexpr const char16_t* Name = u"" #Kind;                                                             \
        static constexpr auto ParticipantPresent = &FParticipantChannelsState::b##Kind##Present;                       \
        static constexpr auto OwnPresent = &FOwnChannelsState::b##Kind##Present;                                       \
        static constexpr auto Publication = &FParticipant::Kind##Publication;                                          \
        static constexpr auto Publish = &IConnectionService::Publish##Kind;                                            \
        static constexpr auto Subscribe = &IConnectionService::Subscribe##Kind;                                        \
        static constexpr auto OwnFailed = &FConnectionEventSink::OnOwn##Kind##Failed;                                  \
        static constexpr auto ParticipantFailed = &FConnectionEventSink::OnParticipant##Kind##Failed;                  \
        static constexpr auto SavedOpened = &FConferenceCallbacks::Participant##Kind##Opened;                          \
        static constexpr auto Links = &FChannelLinkServices::Kind##Links;                                              \
        static auto MakeIncoming() { return MakeIncomingChannel; }                                                     \
        static bool& Present(FParticipantChannelsState& State) { return State.*ParticipantPresent; }                   \
        static bool& Present(FOwnChannelsState& State) { return State.*OwnPresent; }                                   \
        static auto& Slot(FParticipantConnection& Record) { return ChannelManagerImpl::SlotOf<Content>(Record); }      \
    };
// The last argument is pasted into the body of MakeIncoming, so the factory runs anew on each call
// and every caller gets its own channel. Audio and video channels made this way start muted; data
// channels have no such flag.
LIBRTC_MIGRATION_CONTENT(AudioContentType, Audio, ChannelManagerImpl::CreateIncomingAudioChannel(true))
LIBRTC_MIGRATION_CONTENT(DataContentType, Data, ChannelManagerImpl::CreateIncomingDataChannel())
LIBRTC_MIGRATION_CONTENT(VideoContentType, Video, ChannelManagerImpl::CreateIncomingVideoChannel(true))
#undef LIBRTC_MIGRATION_CONTENT

// ===== The frame-switch table =====

uint32 FFrameSwitchTable::HashOf(const FConferenceContext& Context, const FWideString& ParticipantId)
{
    // Mixes in the conference id alone from the context. Different contexts can therefore land in
    // one bucket, and FindEntry compares the full context to tell them apart.
    return MixHash32(static_cast<uint32>(Context.ConferenceId), THashKeyTraits<FWideString>::Hash(ParticipantId));
}

// Takes no lock itself: each caller already holds Lock, shared for reading or exclusive for
// changes. The returned pointer refers into the bucket's array, so it may be used only while that
// lock is held.
const FFrameSwitchTable::FEntry* FFrameSwitchTable::FindEntry(const FConferenceContext& Context,
                                                              const FWideString& ParticipantId) const
{
    const TArray<FEntry>* Bucket = Buckets.Find(HashOf(Context, ParticipantId));
    if (!Bucket)
        return nullptr;
    // Several entries can share one hash, so the bucket is searched linearly and a match needs
    // both the same context and the same participant id.
    for (const FEntry& Entry : *Bucket)
    {
        if (Entry.Context == Context && SameIgnoringCase(Entry.ParticipantId, ParticipantId))
            return &Entry;
    }
    return nullptr;
}

// Adds a participant in the not yet switched state. Adding the same one twice changes nothing: an
// existing flag keeps its value, so a participant already switched to the new conference is not
// turned back, and Count does not grow.
void FFrameSwitchTable::Add(const FConferenceContext& Context, const FWideString& ParticipantId)
{
    std::unique_lock Guard(Lock);
    if (FindEntry(Context, ParticipantId))
        return;
    const uint32 Hash = HashOf(Context, ParticipantId);
    TArray<FEntry>* Bucket = Buckets.Find(Hash);
    if (!Bucket)
        Bucket = Buckets.Add(Hash, TArray<FEntry>());
    // The flag lives in its own shared atomic rather than in the entry, which lets Switch set it
    // through the const entry that FindEntry returns.
    Bucket->Add(FEntry{Context, ParticipantId, MakeShared<std::atomic<int32>>(0)});
    // Counts entries, not buckets: two participants whose hashes collide share one bucket but add
    // 2 here.
    ++Count;
}

// Marks the participant's frames from the old conference as no longer wanted. The change is one
// way, since no method of the table sets a flag back to 0. Returns false for a participant that
// was not added, such as one without a subscribed channel when the snapshot was made.
bool FFrameSwitchTable::Switch(const FConferenceContext& Context, const FWideString& ParticipantId)
{
    std::unique_lock Guard(Lock);
    const FEntry* Found = FindEntry(Context, ParticipantId);
    if (!Found)
        return false;
    Found->Flag->store(1);
    return true;
}

// Asked by the frame filters for each frame, hence the shared lock that lets several readers in
// together. An unknown participant answers false, so its frames keep going to the caller's
// handler.
bool FFrameSwitchTable::IsSwitched(const FConferenceContext& Context, const FWideString& ParticipantId) const
{
    std::shared_lock Guard(Lock);
    const FEntry* Found = FindEntry(Context, ParticipantId);
    return Found && Found->Flag->load() != 0;
}

int32 FFrameSwitchTable::Num() const
{
    std::shared_lock Guard(Lock);
    return Count;
}

// Linear search that gives null for an unknown id. The handlers of the new conference build on
// that: null means the caller did not know this participant before the migration, so the event is
// passed on instead of being held back.
TSharedPointer<FParticipantSnapshot> FMigrationSnapshot::FindParticipant(const FWideString& ParticipantId) const
{
    for (const TSharedPointer<FParticipantSnapshot>& Entry : Participants)
    {
        if (SameIgnoringCase(Entry->ParticipantId, ParticipantId))
            return Entry;
    }
    return nullptr;
}

bool IsTrustedTransferUrl(const FWideString& Url, const FWideString& CurrentUrl)
{
    bool bSchemeAllowed = HasScheme(Url, u"wss://", 6);
    if (!bSchemeAllowed && HasScheme(Url, u"ws://", 5))
    {
        // Starts as false and stays false when there is no configuration, so unencrypted servers
        // need an explicit setting.
        bool bAllowInsecure = false;
        if (GConfig != nullptr)
            GConfig->GetBool(u"LibRtc", u"AllowInsecureMediaServer", bAllowInsecure, GDefaultConfigFile);
        bSchemeAllowed = bAllowInsecure;
    }
    if (!bSchemeAllowed)
        return false;
    const FWideString Host = HostOf(Url);
    // Must come before the comparison below: HostOf gives an empty string for a URL it cannot
    // read, and two empty hosts would otherwise compare as equal.
    if (Host.IsEmpty())
        return false;
    if (SameIgnoringCase(Host, HostOf(CurrentUrl)))
        return true;
    return RecognizeMediaServerUrl(Url, GetMediaDomain()).IsSet();
}

// ===== The flow =====

FMigrationManager::FMigrationManager(TSharedPointer<IConnectionService> InConnectionService,
                                     TSharedPointer<FConferencePool> InPool, FChannelLinkServices InLinks,
                                     TSharedPointer<FConnectionEventSink> InConnectionEvents,
                                     TSharedPointer<IClientEventSink> InClientEvents,
                                     TSharedPointer<FTickService> InTicks,
                                     TSharedPointer<IChannelService> InChannelService,
                                     TSharedPointer<IConferenceService> InConferenceService)
    : ConnectionService(std::move(InConnectionService)), Pool(std::move(InPool)), Links(std::move(InLinks)),
      ConnectionEvents(std::move(InConnectionEvents)), ClientEvents(std::move(InClientEvents)),
      Ticks(std::move(InTicks)), ChannelService(std::move(InChannelService)),
      ConferenceService(std::move(InConferenceService))
{
}

FMigrationManager::~FMigrationManager()
{
    // Releases the services in the reverse of the constructor's order. Doing it in the body fixes
    // that order here, instead of leaving it to the order in which the class declares its members.
    ConferenceService.Reset();
    ChannelService.Reset();
    Ticks.Reset();
    ClientEvents.Reset();
    ConnectionEvents.Reset();
    Links = {};
    Pool.Reset();
    ConnectionService.Reset();
}

// Moves a running conference to another server or room. A snapshot records what the caller has, a
// second conference is created under the same context, the old one's events are silenced or
// filtered, and the new one is joined. From then on completions and events drive the flow: publish
// the own channels, re-subscribe to the participants, and finish once everything recorded is
// regained or the time-out fires.
void FMigrationManager::MigrateConference(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                          const FWideString& Ticket)
{
    const FRtcScope Scope("LibRtc::FMigrationManager::MigrateConference");
    if (!Conference)
        return;
    // The caller was told the migration started: each refusal ends it.
    const auto Refuse = [&](const char16_t* Line)
    {
        // Only the log and the finish notice happen here: a refused conference keeps its state and
        // goes on as before.
        FLogger::LogWarning(Category, Line, MakeRedactedText());
        ClientEvents->OnConferenceMigrationFinished(Conference, Transferring());
    };
    // Set on the old conference further down, once it has been replaced. A caller still holding
    // the old pointer cannot start a second migration from it.
    if (Conference->bMigrated)
        return Refuse(u"[MIGRATION] The conference is already migrated");
    // Migration is set on the new conference until FinishMigration or CancelMigration clears it,
    // so a migration cannot be chained onto one still in progress.
    if (Conference->Migration)
        return Refuse(u"[MIGRATION] The previous migration process is not completed, cancel event");
    // Both have to match for a refusal: another room on the same server, or the same room name on
    // another server, is a valid move.
    if (SameIgnoringCase(Url, Conference->Options.MediaServerUrl) &&
        SameIgnoringCase(Ticket, Conference->Options.RoomName))
        return Refuse(u"[MIGRATION] Cancel migration, cannot migrate to the same server and room");
    // The ticket goes where the server says: only to a server of this service.
    if (!IsTrustedTransferUrl(Url, Conference->Options.MediaServerUrl))
        return Refuse(u"[MIGRATION] Cancel migration, the new media server is not trusted: {0}");

    FLogger::LogInfo(Category, u"[MIGRATION] Start migration");
    FLogger::LogInfo(Category, u"[MIGRATION] New media server URL: {0}", MakeRedactedText());
    const int32 Mode = Conference->Options.MigrationMode;
    // Unlike the refusals above, a mode that does not support migration ends the conference too:
    // the caller gets the finish notice first and then the failure.
    if (Mode != static_cast<int32>(EMigrationMode::Smooth) && Mode != static_cast<int32>(EMigrationMode::Phased))
    {
        FLogger::LogWarning(Category, u"[MIGRATION] Migration has been canceled due to conference settings");
        ClientEvents->OnConferenceMigrationFinished(Conference, Transferring());
        ConnectionEvents->FailConference(Conference, Transferring(), FWideString());
        return;
    }

    // Must come first: it copies the caller's handlers and the channel state from the old
    // conference, which the steps below replace, swap or suppress.
    const TSharedPointer<FMigrationSnapshot> Snapshot = MakeSnapshot(Conference);
    const TSharedPointer<FConference> New = CreateNewConference(Conference, Url, Ticket);
    if (!New)
        return;
    // The handlers bound to the new conference ignore events while it has no snapshot, and
    // JoinNewConference returns at once without one, so this has to precede the join.
    New->SetMigration(Snapshot);
    Conference->bMigrated = true;
    SuppressOldConferenceEvents(Conference);
    FilterOldConferenceAudioFrames(Conference, *Snapshot);
    FilterOldConferenceVideoFrames(Conference, *Snapshot);

    FLogger::LogVerbose(Category, u"[MIGRATION] Add timeout ticker");
    // Without a tick service or a ticker for this session the migration runs with no time limit.
    if (const TSharedPointer<FSessionTicker> Ticker = Ticks ? Ticks->GetTicker(New->Context.SessionId) : nullptr)
    {
        // Weak references, so that a waiting tick event keeps neither the manager nor the
        // conference alive. If either is gone when the time is up, there is nothing left to
        // interrupt.
        const TWeakPointer<FMigrationManager> WeakSelf = PinSelf();
        const TWeakPointer<FConference> WeakNew = New;
        Snapshot->TimeoutHandle = Ticker->AddTickEvent(MigrationTimeoutSeconds,
                                                       [WeakSelf, WeakNew](float)
                                                       {
                                                           const TSharedPointer<FMigrationManager> Self =
                                                               WeakSelf.Pin();
                                                           const TSharedPointer<FConference> Target = WeakNew.Pin();
                                                           if (Self && Target)
                                                               Self->InterruptByTimeout(Target);
                                                           return false;
                                                       });
    }

    // Smooth mode joins the new conference while the old one is still joined, so media from the
    // old one can bridge the gap; the old one is left in CompleteMigration. Phased mode leaves the
    // old one first and joins from the continuation, so the two are never requested side by side.
    if (Mode == static_cast<int32>(EMigrationMode::Smooth))
    {
        JoinNewConference(New);
        return;
    }
    // The continuation holds the manager strongly but the conference weakly: if the new conference
    // is gone when the leave completes, no join is made.
    const TWeakPointer<FConference> WeakNew = New;
    LeaveOldConference(Conference,
                       [Self = PinSelf(), WeakNew]
                       {
                           if (const TSharedPointer<FConference> Target = WeakNew.Pin())
                               Self->JoinNewConference(Target);
                       });
}

namespace
{
// What a connection record holds, in the order audio, data, video; the mute reasons keep their default.
template <typename StateType> void FillTarget(StateType& Target, const FParticipantConnection& Record)
{
    // Shared by the own state and the participant state, which have these fields in common.
    // ChannelCount goes up once per channel found, so a record with audio and video but no data
    // gives 2; completion is later judged by comparing this count with the restored one.
    if (const TSharedPointer<FAudioChannel>& Audio = Record.AudioChannel)
    {
        Target.AudioLink = Audio->LinkToken;
        Target.bAudioMuted = Audio->bMuted.load() != 0;
        Target.bAudioRemoteMuted = Audio->bRemoteMuted.load() != 0;
        Target.bAudioPresent = true;
        ++Target.ChannelCount;
    }
    if (const TSharedPointer<FConferenceDataChannel>& Data = Record.DataChannel)
    {
        Target.DataLink = Data->LinkToken;
        Target.bDataPresent = true;
        ++Target.ChannelCount;
    }
    if (const TSharedPointer<FVideoChannel>& Video = Record.VideoChannel)
    {
        Target.VideoLink = Video->LinkToken;
        Target.bVideoMuted = Video->bMuted.load() != 0;
        Target.bVideoRemoteMuted = Video->bRemoteMuted.load() != 0;
        Target.bVideoPresent = true;
        ++Target.ChannelCount;
    }
}
} // namespace

// Builds the record the whole migration is measured against. Target holds what existed in the old
// conference; Restored starts without channels and is filled in as the new conference regains
// them. The old conference is kept alive through OldConference, because it must still be left and
// its callbacks changed later.
TSharedPointer<FMigrationSnapshot> FMigrationManager::MakeSnapshot(const TSharedPointer<FConference>& Old)
{
    FLogger::LogVerbose(Category, u"[MIGRATION] Make snapshot of current conference");
    const TSharedPointer<FMigrationSnapshot> Snapshot = MakeShared<FMigrationSnapshot>();
    Snapshot->StartSeconds = FPlatformClock::Seconds();
    Snapshot->State = static_cast<int32>(EMigrationState::Started);
    Snapshot->OldConference = Old;
    // A copy taken before any handler is replaced. The event handlers pass events to the caller
    // through it, and FinishMigration or CancelMigration puts it back.
    Snapshot->SavedEvents = MakeShared<FConferenceCallbacks>(Old->Callbacks);

    Snapshot->OwnChannels = MakeShared<FOwnChannelsSnapshot>();
    FOwnChannelsSnapshot& Own = *Snapshot->OwnChannels;
    Own.ParticipantId = Old->OwnParticipant->Id;
    // A null connection means nothing was published: the count stays 0 and PublishOwnChannels goes
    // straight on to restoring the participants.
    if (const TSharedPointer<FParticipantConnection> Record = Old->OwnParticipant->Connection)
    {
        FillTarget(Own.Target, *Record);
        // These two are not channels to restore but states to compare: the handlers for audio
        // started and stopped write the new values into Restored, and FinishMigration tells the
        // caller only about a difference.
        Own.Target.bAudioRecording = Record->AudioChannel && Record->AudioChannel->IsActive();
        Own.Target.bAudioPlaying = Old->bAudioPopping;
    }

    Snapshot->AudioFrameSwitches = MakeShared<FFrameSwitchTable>();
    Snapshot->VideoFrameSwitches = MakeShared<FFrameSwitchTable>();
    const FParticipantSet Participants = Old->Participants;
    for (const TSharedPointer<FParticipant>& Participant : Participants)
    {
        const TSharedPointer<FParticipantSnapshot> Entry = MakeShared<FParticipantSnapshot>();
        Entry->ParticipantId = Participant->Id;
        FParticipantChannelsState& Target = Entry->Target;
        const TSharedPointer<FParticipantConnection> Record = Participant->Connection;
        if (Record)
        {
            FillTarget(Target, *Record);
            // Only an incoming video channel carries a preferred quality. The cast gives null for
            // a missing or different channel, and then Target.PreferredQuality stays unset, which
            // IsMigrationComplete takes as nothing to regain.
            if (const auto* Incoming = dynamic_cast<const FIncomingVideoChannel*>(Record->VideoChannel.Get()))
                Target.PreferredQuality = Incoming->PreferredQuality;
        }
        // The new conference's mute reports change what differs; a participant not reported keeps its state.
        Entry->Restored.bAudioMuted = Target.bAudioMuted;
        Entry->Restored.bVideoMuted = Target.bVideoMuted;
        Entry->bBlocked = Participant->bBlocked;
        Entry->bBlockReapplied = false;
        Snapshot->Participants.Add(Entry);

        // Only participants whose frames were really arriving get a switch. The key is the old
        // context; OnChannelRestored looks it up by the new conference's context, which works
        // because CreateNewConference passes the old context on.
        if (Participant->bAudioSubscribed && Record && Record->AudioChannel)
            Snapshot->AudioFrameSwitches->Add(Old->Context, Participant->Id);
        if (Participant->bVideoSubscribed && Record && Record->VideoChannel)
            Snapshot->VideoFrameSwitches->Add(Old->Context, Participant->Id);
    }
    return Snapshot;
}

// Puts a second conference under the old one's context, with the same options except for the
// server URL and the room name, which receives the ticket. Its callbacks start as the caller's, so
// this has to run before the old conference's events are suppressed. Gives null when the pool
// returns no conference.
TSharedPointer<FConference> FMigrationManager::CreateNewConference(const TSharedPointer<FConference>& Old,
                                                                   const FWideString& Url, const FWideString& Ticket)
{
    FLogger::LogInfo(Category, u"[MIGRATION] Create new conference for migration");
    FConferenceOptions Options = Old->Options;
    Options.MediaServerUrl = Url;
    Options.RoomName = Ticket;
    const TSharedPointer<FConference> New =
        Pool->AddConference(Old->Context, Old->OwnParticipant->Id, Old->OnlinePlatformType, Options, Old->AudioSettings,
                            Old->Callbacks, Old->MessageIdSource);
    if (!New)
        return nullptr;
    const FParticipant& OldOwn = *Old->OwnParticipant;
    // A position the user has set but that was not yet sent is newer than the last one sent, so it
    // wins. It is parked in LastSentPosition until the join completes, when
    // OnJoinNewConferenceCompleted sends it.
    const float(&Position)[3] = OldOwn.bPositionPending ? OldOwn.PendingPosition : OldOwn.LastSentPosition;
    for (int32 Axis = 0; Axis < 3; ++Axis)
        New->OwnParticipant->LastSentPosition[Axis] = Position[Axis];
    New->OwnParticipant->Connection = CloneOwnConnection(*Old);
    BindNewConferenceEvents(New);
    // Hands the old conference's tasks over to the new one; the old one is left with whatever the
    // new one had.
    std::swap(Old->Tasks, New->Tasks);
    FLogger::LogInfo(Category, u"[MIGRATION] Conference has been successfully replaced in the ConferencePool");
    return New;
}

// Builds new outgoing channel objects with the old link tokens and mute states instead of sharing
// the old objects, because in smooth mode both conferences exist side by side until the finish.
// Channels that were absent stay absent, and null is returned when there was no own connection.
TSharedPointer<FParticipantConnection> FMigrationManager::CloneOwnConnection(const FConference& Old)
{
    FLogger::LogInfo(Category, u"[MIGRATION] Clone own connection");
    const TSharedPointer<FParticipantConnection> Record = Old.OwnParticipant->Connection;
    if (!Record)
        return nullptr;
    const TSharedPointer<FParticipantConnection> Clone = MakeShared<FParticipantConnection>();
    if (const TSharedPointer<FAudioChannel>& Audio = Record->AudioChannel)
    {
        Clone->AudioChannel = ChannelManagerImpl::CreateOutgoingAudioChannel(Audio->bMuted.load() != 0);
        Clone->AudioChannel->LinkToken = Audio->LinkToken;
        Clone->AudioChannel->bRemoteMuted = Audio->bRemoteMuted.load();
        Clone->AudioChannel->MuteReason = Audio->MuteReason;
    }
    if (const TSharedPointer<FConferenceDataChannel>& Data = Record->DataChannel)
    {
        Clone->DataChannel = ChannelManagerImpl::CreateOutgoingDataChannel();
        Clone->DataChannel->LinkToken = Data->LinkToken;
    }
    if (const TSharedPointer<FVideoChannel>& Video = Record->VideoChannel)
    {
        Clone->VideoChannel = ChannelManagerImpl::CreateOutgoingVideoChannel(Video->bMuted.load() != 0);
        Clone->VideoChannel->LinkToken = Video->LinkToken;
        Clone->VideoChannel->bRemoteMuted = Video->bRemoteMuted.load();
    }
    return Clone;
}

void FMigrationManager::JoinNewConference(const TSharedPointer<FConference>& New)
{
    // In phased mode this runs after the leave has completed. The time-out may have ended the
    // migration in the meantime, and then no join must be started.
    if (!New->Migration)
        return;
    FLogger::LogInfo(Category, u"[MIGRATION] Join to new conference");
    // Set before the request, so that a time-out during the join is treated as a failed migration.
    New->Migration->State = static_cast<int32>(EMigrationState::Joining);
    ConnectionService->JoinConference(
        New, [Self = PinSelf()](const TSharedPointer<FConference>& Joined, int32 Code, const FWideString& Message)
        { Self->OnJoinNewConferenceCompleted(Joined, Code, Message); });
}

// Handles the answer to the join: a failure ends the migration, a success sends the user's
// position again and goes on to the own channels. An answer that arrives after the conference was
// removed or the migration ended is ignored.
void FMigrationManager::OnJoinNewConferenceCompleted(const TSharedPointer<FConference>& New, int32 Code,
                                                     const FWideString& Message)
{
    if (!New || !Pool->HasConference(New->Context))
    {
        FLogger::LogInfo(Category, u"[MIGRATION] Migration canceled due removed old conference");
        return;
    }
    // The time-out may have failed this migration while the join was under way; that outcome was
    // already reported, so a late answer must not report another.
    if (!New->Migration)
        return;
    if (Code != 0)
    {
        FLogger::LogError(Category, u"[MIGRATION] An error occurred when join to new conference: {0}", Code);
        FailMigration(New, Code, Message);
        return;
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Join to new conference - SUCCESS");
    New->SetStatus(EConferenceStatus::Involved);
    FParticipant& Own = *New->OwnParticipant;
    float Position[3];
    for (int32 Axis = 0; Axis < 3; ++Axis)
    {
        // The position goes into a local array first, because this loop clears the stored value
        // and the line after it clears the pending flag. A move made during the join wins: with
        // (1, 2, 3) parked and (4, 5, 6) pending, (4, 5, 6) is sent.
        Position[Axis] = Own.bPositionPending ? Own.PendingPosition[Axis] : Own.LastSentPosition[Axis];
        Own.LastSentPosition[Axis] = 0.0f;
    }
    Own.bPositionPending = false;
    ChannelService->UpdateUserPosition(New, Position);
    const TSharedPointer<FSessionTicker> Ticker = Ticks ? Ticks->GetTicker(New->Context.SessionId) : nullptr;
    // With no participants waiting to be added there is nothing to wait for, and with no ticker
    // there is no way to wait, so the own channels are published at once.
    if (New->PendingParticipants.Num() == 0 || !Ticker)
    {
        PublishOwnChannels(New);
        return;
    }
    // The users the join answer named join the conference right after this completion: a check before would find
    // them lost and report them gone.
    Ticker->AddTickEvent(TCallable<int32()>(
        [WeakSelf = TWeakPointer<FMigrationManager>(PinSelf()), WeakNew = TWeakPointer<FConference>(New)]() -> int32
        {
            const TSharedPointer<FMigrationManager> Self = WeakSelf.Pin();
            const TSharedPointer<FConference> Target = WeakNew.Pin();
            // The migration can be cancelled or timed out before the tick comes, and
            // PublishOwnChannels uses the snapshot without checking it.
            if (Self && Target && Target->Migration)
                Self->PublishOwnChannels(Target);
            return 1;
        }));
}

// Ends the migration as failed. The caller's handlers are put back first, then the finish notice
// carries the error code, and then the new conference itself is failed. In phased mode the old
// conference was already asked to leave, so only smooth mode has to leave it here.
void FMigrationManager::FailMigration(const TSharedPointer<FConference>& New, int32 Code, const FWideString& Message)
{
    // The snapshot and the old conference are held locally because CancelMigration drops the new
    // conference's reference to the snapshot, and the old conference is still needed afterwards.
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    const TSharedPointer<FConference> Old = Snapshot ? Snapshot->OldConference : nullptr;
    CancelMigration(New);
    ClientEvents->OnConferenceMigrationFinished(New, Code);
    ConnectionEvents->FailConference(New, Code, Message);
    // Left joined, out of the pool, the old conference could never be left again.
    if (Old && Old->Options.MigrationMode == static_cast<int32>(EMigrationMode::Smooth))
        LeaveOldConference(Old, [] {});
}

// The continuation runs once the leave is answered, with or without an error, so whatever follows
// must not assume that the server accepted the leave. FailMigration passes an empty one because
// nothing follows there.
void FMigrationManager::LeaveOldConference(const TSharedPointer<FConference>& Old, TCallable<void()> Continuation)
{
    FLogger::LogInfo(Category, u"[MIGRATION] Leave from old conference");
    ConnectionService->LeaveConference(
        Old,
        [Then = std::move(Continuation)](const TSharedPointer<FConference>&, int32 Code, const FWideString&)
        {
            if (Code != 0)
                FLogger::LogWarning(Category, u"[MIGRATION] An error occurred when leave from old conference: {0}",
                                    Code);
            else
                FLogger::LogInfo(Category, u"[MIGRATION] Leave from old conference - SUCCESS");
            // A failed leave never stops a migration.
            if (Then.IsBound())
                Then();
        });
}

// Needs a live snapshot on the conference, which both paths in OnJoinNewConferenceCompleted check
// beforehand. It sends one publish request for each own channel recorded in the snapshot; the
// answers are gathered in OnOwnChannelRepublished.
void FMigrationManager::PublishOwnChannels(const TSharedPointer<FConference>& New)
{
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    const FOwnChannelsSnapshot& Own = *Snapshot->OwnChannels;
    // With audio and video recorded and nothing restored yet this is 2 > 0, and two publish
    // requests go out. With no own channels it is 0 > 0, and the step is skipped.
    if (static_cast<uint32>(Own.Target.ChannelCount) > static_cast<uint32>(Own.Restored.ChannelCount))
    {
        Snapshot->State = static_cast<int32>(EMigrationState::PublishingOwnChannels);
        const bool bAudio = Own.Target.bAudioPresent;
        const bool bData = Own.Target.bDataPresent;
        const bool bVideo = Own.Target.bVideoPresent;
        if (bAudio)
            RepublishOwnChannel<AudioContentType>(New);
        if (bData)
            RepublishOwnChannel<DataContentType>(New);
        if (bVideo)
            RepublishOwnChannel<VideoContentType>(New);
        return;
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Client have not published any channels at start migration point");
    // Moves the state past the publishing step by hand, since no publish answer will do it. This
    // matters to the time-out, which from this state on finishes the migration instead of failing
    // it. The check that follows can complete it at once when no participant has anything to
    // regain.
    Snapshot->State = static_cast<int32>(EMigrationState::RestoringChannels);
    CompleteIfRegained(New, *Snapshot);
}

// Points the own link at the cloned channel and then asks for the publish. If the clone has no
// such channel or no registry exists, the link stays as it is, but the request is still sent.
template <typename Content> void FMigrationManager::RepublishOwnChannel(const TSharedPointer<FConference>& New)
{
    using Ops = TContentOps<Content>;
    FLogger::LogInfo(Category, u"[MIGRATION] Publish {0} channel to new conference", Ops::Name);
    const TSharedPointer<FParticipantConnection> Record = New->OwnParticipant->Connection;
    if (Record && Ops::Slot(*Record))
    {
        if (auto* Registry = (Links.*Ops::Links).Get())
        {
            // The own channel is looked up with an empty participant id. Find hands out the link
            // value itself, so the changed references take effect only when Update writes them
            // back.
            if (TOptionalValue<typename TChannelLinkRegistry<Content>::FLinkValue> Value =
                    Registry->Find(0, New->Context, FWideString()))
            {
                // The old own channel stays reachable through the second reference until the finish.
                (*Value)[1] = (*Value)[0];
                (*Value)[0] = StaticCastSharedPointer<FChannel>(Ops::Slot(*Record));
                Registry->Update(0, New->Context, FWideString(), *Value);
            }
        }
    }
    ((*ConnectionService).*Ops::Publish)(
        New,
        [Self = PinSelf()](const TSharedPointer<FConference>& Target,
                           const TSharedPointer<FParticipantConnection>& Published, int32 Code)
        { Self->OnOwnChannelRepublished<Content>(Target, Published, Code); },
        false);
}

// Any answer counts as regained, a failed one too: otherwise one channel that cannot be published
// would hold up the migration until the time-out. The error is reported separately through the
// event sink.
template <typename Content>
void FMigrationManager::OnOwnChannelRepublished(const TSharedPointer<FConference>& New,
                                                const TSharedPointer<FParticipantConnection>& Record, int32 Code)
{
    using Ops = TContentOps<Content>;
    if (!New)
        return;
    if (const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration)
    {
        FOwnChannelsSnapshot& Own = *Snapshot->OwnChannels;
        // The count goes up once per content type however often an answer arrives, which keeps it
        // comparable with Target.ChannelCount.
        if (!Ops::Present(Own.Restored))
        {
            Ops::Present(Own.Restored) = true;
            ++Own.Restored.ChannelCount;
        }
        // With audio and video recorded, the first answer gives 1 of 2 and keeps the publishing
        // state; the second gives 2 of 2 and moves on. Completing must not be overwritten, because
        // CompleteMigration relies on it to run a single time.
        if (Own.Restored.ChannelCount == Own.Target.ChannelCount &&
            Snapshot->State != static_cast<int32>(EMigrationState::Completing))
            Snapshot->State = static_cast<int32>(EMigrationState::RestoringChannels);
        CompleteIfRegained(New, *Snapshot);
    }
    // Reached even when the migration has already ended, so a late failure is still reported,
    // provided there is a record to report it for.
    if (Code != 0)
    {
        FLogger::LogError(Category, u"[MIGRATION] Publish {0} channel to new conference - ERROR: {1}", Ops::Name, Code);
        if (Record)
            ((*ConnectionEvents).*Ops::OwnFailed)(New, Record, Code);
        return;
    }
    (*New->OwnParticipant).*Ops::Publication = 0;
    FLogger::LogInfo(Category, u"[MIGRATION] Publish {0} channel to new conference - SUCCESS", Ops::Name);
    // Only audio needs the restart: capture is resumed once the new server has accepted the
    // channel.
    if constexpr (std::is_same_v<Content, AudioContentType>)
        ChannelService->StartAudioPushIfNeeded(New, false);
}

// True when nothing recorded is still missing: the own channel counts match, and each participant
// has the same channel count, mute states and preferred quality as before. A participant that had
// no channels and no quality matches from the start, so its absence from the new conference does
// not hold up the finish.
bool FMigrationManager::IsMigrationComplete(const FMigrationSnapshot& Snapshot)
{
    if (Snapshot.OwnChannels->Target.ChannelCount != Snapshot.OwnChannels->Restored.ChannelCount)
        return false;
    for (const TSharedPointer<FParticipantSnapshot>& Entry : Snapshot.Participants)
    {
        const FParticipantChannelsState& Target = Entry->Target;
        const FParticipantChannelsState& Restored = Entry->Restored;
        if (Target.ChannelCount != Restored.ChannelCount || Target.bAudioMuted != Restored.bAudioMuted ||
            Target.bVideoMuted != Restored.bVideoMuted ||
            Target.PreferredQuality.IsSet() != Restored.PreferredQuality.IsSet())
            return false;
        // The check above has made sure that both qualities are set or both unset, so testing
        // Target alone is enough before reading Restored. A recorded 640 by 360 at 30 against a
        // restored 640 by 360 at 15 still counts as incomplete.
        if (Target.PreferredQuality && (Target.PreferredQuality->Width != Restored.PreferredQuality->Width ||
                                        Target.PreferredQuality->Height != Restored.PreferredQuality->Height ||
                                        Target.PreferredQuality->Framerate != Restored.PreferredQuality->Framerate))
            return false;
    }
    return true;
}

// Called after each step that may have regained the last missing piece. Comparing the snapshot's
// address keeps a late answer from an ended migration from completing a newer one.
void FMigrationManager::CompleteIfRegained(const TSharedPointer<FConference>& New, const FMigrationSnapshot& Snapshot)
{
    if (New && New->Migration.Get() == &Snapshot && IsMigrationComplete(Snapshot))
        CompleteMigration(New);
}

// In smooth mode the old conference is left first, and the finish follows when that is answered;
// in phased mode it was left at the start, so the finish comes directly.
void FMigrationManager::CompleteMigration(const TSharedPointer<FConference>& New)
{
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    // Further events can satisfy the completeness check again while the leave is under way. The
    // Completing state turns those calls away, so the old conference is left once.
    if (!Snapshot || Snapshot->State == static_cast<int32>(EMigrationState::Completing))
        return;
    Snapshot->State = static_cast<int32>(EMigrationState::Completing);
    if (Snapshot->OldConference->Options.MigrationMode == static_cast<int32>(EMigrationMode::Smooth))
    {
        const TWeakPointer<FConference> WeakNew = New;
        LeaveOldConference(Snapshot->OldConference,
                           [Self = PinSelf(), WeakNew]
                           {
                               if (const TSharedPointer<FConference> Target = WeakNew.Pin())
                                   Self->FinishMigration(Target);
                               else
                                   FLogger::LogInfo(Category, u"[MIGRATION] Migration canceled due removed conference");
                           });
        return;
    }
    FinishMigration(New);
}

// Until the own channels are published there is no usable new conference, so the migration fails.
// Later, the conference works and at most some participants or channels are missing, so it is
// finished and FinishMigration reports what was lost.
void FMigrationManager::InterruptByTimeout(const TSharedPointer<FConference>& New)
{
    FLogger::LogInfo(Category, u"[MIGRATION] Interrupt the migration by timeout");
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    // CancelMigration does not remove the tick event, so it can still fire after a migration has
    // ended; the missing snapshot makes it harmless.
    if (!Snapshot)
        return;
    switch (static_cast<EMigrationState>(Snapshot->State))
    {
    case EMigrationState::Started:
    case EMigrationState::Joining:
    case EMigrationState::PublishingOwnChannels:
        FailMigration(New, ServerInteractionFailure(), FWideString());
        break;
    default:
        FinishMigration(New);
        break;
    }
}

// Reports a channel the caller had before and did not get back as failed. It does nothing for a
// channel that was absent before or is present again, so FinishMigration can call it for all three
// kinds.
template <typename Content>
void FMigrationManager::ReportLostChannel(const TSharedPointer<FConference>& New, const FParticipantSnapshot& Entry)
{
    using Ops = TContentOps<Content>;
    // Copies, because Present gives a non-const reference and Entry is const.
    FParticipantChannelsState Target = Entry.Target;
    FParticipantChannelsState Restored = Entry.Restored;
    if (!Ops::Present(Target) || Ops::Present(Restored))
        return;
    // Participants who are gone altogether are reported by FinishMigration as disconnected, not
    // channel by channel.
    const TSharedPointer<FParticipant> Participant = New->GetParticipantById(Entry.ParticipantId);
    if (!Participant)
        return;
    // The failure notice needs a connection record and a channel to refer to. Neither exists when
    // the channel never opened in the new conference, so empty ones are made.
    if (!Participant->Connection)
        Participant->Connection = MakeShared<FParticipantConnection>();
    if (!Ops::Slot(*Participant->Connection))
        Ops::Slot(*Participant->Connection) = Ops::MakeIncoming();
    FLogger::LogError(Category, u"[MIGRATION] Lost {0} channel from participant '{1}'", Ops::Name,
                      AbbreviateForLog(Entry.ParticipantId));
    ((*ConnectionEvents).*Ops::ParticipantFailed)(New, Participant, Participant->Connection,
                                                  ServerInteractionFailure());
}

// Hands the new conference over to the caller and reports the differences between before and
// after: audio states, lost channels, mute states and lost participants. Reached from
// CompleteMigration or the time-out.
void FMigrationManager::FinishMigration(const TSharedPointer<FConference>& New)
{
    const FRtcScope Scope("LibRtc::FMigrationManager::FinishMigration");
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    // When the time-out finishes a migration whose leave is still under way, the leave's
    // continuation calls this again; the cleared snapshot ends that second call.
    if (!Snapshot)
        return;
    FLogger::LogVerbose(Category, u"[MIGRATION] Remove timeout ticker");
    if (const TSharedPointer<FSessionTicker> Ticker = Ticks ? Ticks->GetTicker(New->Context.SessionId) : nullptr)
        Ticker->RemoveTickEvent(Snapshot->TimeoutHandle);

    FLogger::LogInfo(Category, u"[MIGRATION] Restore original connection events");
    // Has to come before the notices: NotifyParticipantMuteState invokes New->Callbacks directly
    // and would otherwise reach the migration's own handlers, which only record the change.
    New->Callbacks.MoveSwap(*Snapshot->SavedEvents);

    const FOwnChannelsSnapshot& Own = *Snapshot->OwnChannels;
    // If audio was being recorded before and has not started again, Target is true and Restored
    // false, and the caller is told it stopped. If both are equal the caller hears nothing,
    // because for it nothing changed.
    if (Own.Restored.bAudioRecording != Own.Target.bAudioRecording)
    {
        FLogger::LogInfo(Category, u"[MIGRATION] Notify about changed audio recording state: {0}",
                         Own.Restored.bAudioRecording ? u"true" : u"false");
        if (Own.Restored.bAudioRecording)
            ClientEvents->PushAudioStarted(New);
        else
            ClientEvents->PushAudioStopped(New);
    }
    if (Own.Restored.bAudioPlaying != Own.Target.bAudioPlaying)
    {
        FLogger::LogInfo(Category, u"[MIGRATION] Notify about changed audio playing state: {0}",
                         Own.Restored.bAudioPlaying ? u"true" : u"false");
        if (Own.Restored.bAudioPlaying)
            ClientEvents->PopAudioStarted(New);
        else
            ClientEvents->PopAudioStopped(New);
    }

    // The old own channels are no longer reachable through the links.
    const auto ClearSecond = [&New](auto* Registry)
    {
        // Drops the second reference that RepublishOwnChannel stored. A content type without a
        // registry, or without an own link in this context, has nothing to clear.
        if (!Registry)
            return;
        if (auto Value = Registry->Find(0, New->Context, FWideString()))
        {
            (*Value)[1].Reset();
            Registry->Update(0, New->Context, FWideString(), *Value);
        }
    };
    ClearSecond(Links.AudioLinks.Get());
    ClearSecond(Links.DataLinks.Get());
    ClearSecond(Links.VideoLinks.Get());

    TArray<FWideString> Lost;
    for (const TSharedPointer<FParticipantSnapshot>& Entry : Snapshot->Participants)
    {
        // A participant missing from the new conference is gathered for one joint notice; channel
        // and mute notices would make no sense for it.
        if (!New->Participants.Contains(Entry->ParticipantId))
        {
            Lost.Add(Entry->ParticipantId);
            continue;
        }
        // A quick test whether anything is missing at all; ReportLostChannel then finds out which
        // kind. With 3 channels before and 1 now, all three calls are made and two of them report.
        if (static_cast<uint32>(Entry->Target.ChannelCount) > static_cast<uint32>(Entry->Restored.ChannelCount))
        {
            ReportLostChannel<AudioContentType>(New, *Entry);
            ReportLostChannel<DataContentType>(New, *Entry);
            ReportLostChannel<VideoContentType>(New, *Entry);
        }
        NotifyParticipantMuteState(New, *Entry, false);
        NotifyParticipantMuteState(New, *Entry, true);
    }
    if (!Lost.IsEmpty())
    {
        FWideString Listed;
        for (const FWideString& Id : Lost)
        {
            if (!Listed.IsEmpty())
                Listed += u", ";
            Listed += AbbreviateForLog(Id);
        }
        FLogger::LogInfo(Category, u"[MIGRATION] During migration were lost next participant(s): {0}", Listed);
        // This is where the caller first learns of these participants: their absence was not
        // announced while the migration ran.
        ClientEvents->ParticipantsDisconnected(New, Lost);
    }
    // Cleared before the finish notice, so that a caller who starts another migration from that
    // notice is not refused because of this one. The local Snapshot keeps the data alive for the
    // log line below.
    New->SetMigration(nullptr);
    FLogger::LogInfo(Category, u"[MIGRATION] Migration has been finished, elapsed seconds: {0}",
                     FPlatformClock::Seconds() - Snapshot->StartSeconds);
    ClientEvents->OnConferenceMigrationFinished(New, 0);
}

// Puts the caller's handlers back and clears the snapshot without any notice; FailMigration sends
// the notices after calling it.
void FMigrationManager::CancelMigration(const TSharedPointer<FConference>& New)
{
    const FRtcScope Scope("LibRtc::FMigrationManager::CancelMigration");
    if (!New)
    {
        FLogger::LogInfo(Category, u"[MIGRATION] Migration canceled due removed old conference");
        return;
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Cancel migration process");
    if (const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration)
    {
        if (Snapshot->SavedEvents)
            New->Callbacks.MoveSwap(*Snapshot->SavedEvents);
        New->SetMigration(nullptr);
    }
}

// ===== The event side =====

void FMigrationManager::SuppressOldConferenceEvents(const TSharedPointer<FConference>& Old)
{
    // Kept unchanged beside the copy being edited: the macro below overwrites the entries in Made,
    // and those that must stay are then taken back from Current.
    const FConferenceCallbacks Current(Old->Callbacks);
    FConferenceCallbacks Made(Current);
// Expanded once for each ordinary entry of the callback list: the entry gets a handler that only
// logs its group and name.
#define LIBRTC_SUPPRESS_ENTRY(Group, Name, Signature) Install(Made.Name, Suppressor(u"Events." #Group u"." #Name));
// Expands to nothing, so entries of the locked kind keep their handlers. The frame entries are of
// that kind, and InstallFrameFilter treats them separately.
#define LIBRTC_KEEP_LOCKED_ENTRY(Group, Name, Signature)
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_SUPPRESS_ENTRY, LIBRTC_KEEP_LOCKED_ENTRY)
#undef LIBRTC_SUPPRESS_ENTRY
#undef LIBRTC_KEEP_LOCKED_ENTRY
    // The migration notices and, until the first data channel is restored, the data keep reaching the caller.
#define LIBRTC_KEEP_ENTRY(Name)                                                                                        \
    Made.Name.Handler = Current.Name.Handler;                                                                          \
    Made.Name.Tag = Current.Name.Tag;
    LIBRTC_KEEP_ENTRY(OnConferenceMigrationStarted)
    LIBRTC_KEEP_ENTRY(OnConferenceMigrationFinished)
    LIBRTC_KEEP_ENTRY(ReadySendData)
    LIBRTC_KEEP_ENTRY(DataReady)
#undef LIBRTC_KEEP_ENTRY
    Old->Callbacks.MoveSwap(Made);
}

namespace
{
// Until the participant's channel is restored in the new conference its frames from the old one reach the caller.
template <typename EntryType, typename DropType, typename FrameType>
void InstallFrameFilter(EntryType FConferenceCallbacks::*Member, FConference& Old,
                        const TSharedPointer<FFrameSwitchTable>& Switches, DropType Drop)
{
    // The changes are made in a copy that is swapped in as a whole at the end, so the conference
    // does not see a half-built set.
    FConferenceCallbacks Copy(Old.Callbacks);
    // Has to be copied before Set replaces the entry below, otherwise the filter would hold itself
    // instead of the caller's handler.
    const TSharedPointer<EntryType> Kept = MakeShared<EntryType>(Copy.*Member);
    const TSharedPointer<EntryType> Dropped = MakeShared<EntryType>();
    Dropped->Set(std::move(Drop), LibraryTag);
    (Copy.*Member)
        .Set(
            [Kept, Dropped, Switches](FContextArg Context, FIdText Id, FrameType Frame)
            {
                // Decided for each frame, so the change takes effect with the first frame after
                // Switch and no handler has to be replaced again.
                if (Switches->IsSwitched(Context, Id))
                    Dropped->Invoke(Context, Id, Frame);
                else
                    Kept->Invoke(Context, Id, Frame);
            },
            CallerTag);
    Old.Callbacks.MoveSwap(Copy);
}
} // namespace

void FMigrationManager::FilterOldConferenceAudioFrames(const TSharedPointer<FConference>& Old,
                                                       const FMigrationSnapshot& Snapshot)
{
    // The drop handler is empty because an audio frame arrives as a const reference with nothing
    // to hand back, unlike a video frame with its completion.
    InstallFrameFilter<FAudioFrameEntry, TCallable<void(FContextArg, FIdText, const FAudioFrame&)>, const FAudioFrame&>(
        &FConferenceCallbacks::ParticipantAudioFrame, *Old, Snapshot.AudioFrameSwitches,
        [](FContextArg, FIdText, const FAudioFrame&) {});
}

void FMigrationManager::FilterOldConferenceVideoFrames(const TSharedPointer<FConference>& Old,
                                                       const FMigrationSnapshot& Snapshot)
{
    // A dropped video frame is still handed back.
    InstallFrameFilter<FVideoFrameEntry, TCallable<void(FContextArg, FIdText, FParticipantVideoFrame&)>,
                       FParticipantVideoFrame&>(
        &FConferenceCallbacks::ParticipantVideoFrame, *Old, Snapshot.VideoFrameSwitches,
        [](FContextArg, FIdText, FParticipantVideoFrame& Frame) { RunVideoFrameCompletion(Frame); });
}

// Replaces the new conference's handlers for participants, mute states, opened channels and audio
// streaming with ones that record progress in the snapshot. Entries not replaced here keep the
// caller's handler, so other events reach the caller directly during the migration.
void FMigrationManager::BindNewConferenceEvents(const TSharedPointer<FConference>& New)
{
    FConferenceCallbacks Copy(New->Callbacks);
    // The handlers are stored in the conference's own callbacks; a strong reference there would
    // make the conference keep itself alive.
    const TWeakPointer<FConference> WeakNew = New;
    const TWeakPointer<FMigrationManager> WeakSelf = PinSelf();
    // Each handler runs only while its conference is alive and still migrating.
    const auto Bound = [WeakNew, WeakSelf](auto Body)
    {
        // Both objects stay pinned while Body runs. Because the snapshot is checked here, the
        // handlers below can use Target->Migration without testing it. An event that comes when
        // one of the three is missing is dropped.
        return [WeakNew, WeakSelf, Body](auto&&... Args)
        {
            const TSharedPointer<FConference> Target = WeakNew.Pin();
            const TSharedPointer<FMigrationManager> Self = WeakSelf.Pin();
            if (Target && Self && Target->Migration)
                Body(*Self, Target, Args...);
        };
    };
    Install(Copy.ParticipantsConnected, Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target,
                                                 FContextArg Context, const TArray<FParticipantDescription>& Joined)
                                              { Self.OnNewConferenceParticipantsConnected(Target, Context, Joined); }));
    Install(Copy.ParticipantsDisconnected,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     const TArray<FWideString>& Left)
                  { Self.OnNewConferenceParticipantsDisconnected(Target, Context, Left); }));
    Install(Copy.ParticipantAudioMuteStateChanged,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     FIdText Id, bool bMuted, int32 Reason)
                  { Self.OnNewConferenceMuteStateChanged(Target, false, Context, Id, bMuted, Reason); }));
    Install(Copy.ParticipantVideoMuteStateChanged,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     FIdText Id, bool bMuted, int32 Reason)
                  { Self.OnNewConferenceMuteStateChanged(Target, true, Context, Id, bMuted, Reason); }));
    Install(Copy.ParticipantAudioOpened,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     FIdText Id) { Self.RestoreParticipantChannel<AudioContentType>(Target, Context, Id); }));
    Install(Copy.ParticipantDataOpened,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     FIdText Id) { Self.RestoreParticipantChannel<DataContentType>(Target, Context, Id); }));
    Install(Copy.ParticipantVideoOpened,
            Bound([](FMigrationManager& Self, const TSharedPointer<FConference>& Target, FContextArg Context,
                     FIdText Id) { Self.RestoreParticipantChannel<VideoContentType>(Target, Context, Id); }));
    // Makes a handler that writes a fixed value into one flag of the own restored state. The
    // caller is not told at that moment; FinishMigration compares the flag with the recorded one
    // and reports a difference.
    const auto Streaming = [Bound](bool FOwnChannelsState::*Flag, bool bValue)
    {
        return Bound([Flag, bValue](FMigrationManager&, const TSharedPointer<FConference>& Target, FContextArg)
                     { (Target->Migration->OwnChannels->Restored.*Flag) = bValue; });
    };
    Install(Copy.PushAudioStarted, Streaming(&FOwnChannelsState::bAudioRecording, true));
    Install(Copy.PushAudioStopped, Streaming(&FOwnChannelsState::bAudioRecording, false));
    Install(Copy.PopAudioStarted, Streaming(&FOwnChannelsState::bAudioPlaying, true));
    Install(Copy.PopAudioStopped, Streaming(&FOwnChannelsState::bAudioPlaying, false));
    New->Callbacks.MoveSwap(Copy);
}

// Splits the list: participants known from the old conference are held back, since the caller
// never saw them leave, and the rest go to the caller in one call. With a and b in the snapshot
// and b and c joining, the caller hears only of c.
void FMigrationManager::OnNewConferenceParticipantsConnected(const TSharedPointer<FConference>& New,
                                                             const FConferenceContext& Context,
                                                             const TArray<FParticipantDescription>& Participants)
{
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    TArray<FParticipantDescription> Fresh;
    for (const FParticipantDescription& Description : Participants)
    {
        const TSharedPointer<FParticipantSnapshot> Entry = Snapshot->FindParticipant(Description.ParticipantId);
        if (!Entry)
        {
            Fresh.Add(Description);
            continue;
        }
        // The block was made in the old conference, so it is requested again for the new one.
        if (Entry->bBlocked && ConferenceService)
        {
            ConferenceService->ChangeParticipantBlockState(New, Description.ParticipantId, true);
            Entry->bBlockReapplied = true;
        }
        FLogger::LogInfo(Category, u"[MIGRATION] Suppressed event: participant '{0}' connected to new conference.",
                         AbbreviateForLog(Description.ParticipantId));
    }
    if (!Fresh.IsEmpty())
        Snapshot->SavedEvents->ParticipantsConnected.Invoke(Context, Fresh);
}

// The counterpart for leaving participants. A known one is only logged: it may come back before
// the finish, and if it does not, FinishMigration lists it among the lost.
void FMigrationManager::OnNewConferenceParticipantsDisconnected(const TSharedPointer<FConference>& New,
                                                                const FConferenceContext& Context,
                                                                const TArray<FWideString>& Ids)
{
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    TArray<FWideString> Unknown;
    for (const FWideString& Id : Ids)
    {
        if (!Snapshot->FindParticipant(Id))
        {
            Unknown.Add(Id);
            continue;
        }
        FLogger::LogInfo(Category, u"[MIGRATION] Suppressed event: participant '{0}' disconected from new conference.",
                         AbbreviateForLog(Id));
    }
    if (!Unknown.IsEmpty())
        Snapshot->SavedEvents->ParticipantsDisconnected.Invoke(Context, Unknown);
}

// For a known participant the new state is only recorded, and the caller hears of it at the finish
// if it still differs from before. If a participant was muted and is reported unmuted, Restored
// turns false, completion is held back, and either a later mute report makes the two equal again
// or the time-out finishes and the change is reported.
void FMigrationManager::OnNewConferenceMuteStateChanged(const TSharedPointer<FConference>& New, bool bVideo,
                                                        const FConferenceContext& Context,
                                                        const FWideString& ParticipantId, bool bMuted, int32 Reason)
{
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    const TSharedPointer<FParticipantSnapshot> Entry = Snapshot->FindParticipant(ParticipantId);
    if (!Entry)
    {
        if (bVideo)
            Snapshot->SavedEvents->ParticipantVideoMuteStateChanged.Invoke(Context, ParticipantId, bMuted, Reason);
        else
            Snapshot->SavedEvents->ParticipantAudioMuteStateChanged.Invoke(Context, ParticipantId, bMuted, Reason);
        // The caller already knows this participant only through the new conference, so the event
        // has been passed on unchanged and nothing is recorded.
        return;
    }
    if (bVideo)
    {
        Entry->Restored.bVideoMuted = bMuted;
        // The given reason is kept only while muted; an unmute stores 1 whatever reason came with
        // it.
        Entry->Restored.VideoMuteReason = bMuted ? Reason : 1;
        FLogger::LogInfo(Category, u"[MIGRATION] Suppressed event: participant '{0}' video mute state change {1}.",
                         AbbreviateForLog(ParticipantId), bMuted ? 1 : 0);
    }
    else
    {
        Entry->Restored.bAudioMuted = bMuted;
        FLogger::LogInfo(Category, u"[MIGRATION] Suppressed event: participant '{0}' audio mute state change {1}.",
                         AbbreviateForLog(ParticipantId), bMuted ? 1 : 0);
    }
    // This report can be the last difference to disappear, so the check for completion has to
    // follow it.
    CompleteIfRegained(New, *Snapshot);
}

// Runs when a participant's channel opens in the new conference. If the caller had that kind of
// channel before, it is subscribed to again without the caller noticing; otherwise the event goes
// on to the caller.
template <typename Content>
void FMigrationManager::RestoreParticipantChannel(const TSharedPointer<FConference>& New,
                                                  const FConferenceContext& Context, const FWideString& ParticipantId)
{
    using Ops = TContentOps<Content>;
    const TSharedPointer<FMigrationSnapshot> Snapshot = New->Migration;
    const TSharedPointer<FParticipantSnapshot> Entry = Snapshot->FindParticipant(ParticipantId);
    const TSharedPointer<FParticipant> Participant =
        Entry && Ops::Present(Entry->Target) ? New->GetParticipantById(ParticipantId) : nullptr;
    // A channel the caller did not have, or a participant the new conference does not hold: the caller decides.
    if (!Participant)
    {
        FLogger::LogInfo(Category, u"[MIGRATION] New {0} channel has opened in new conference, pass event to client",
                         Ops::Name);
        ((*Snapshot->SavedEvents).*Ops::SavedOpened).Invoke(Context, ParticipantId);
        return;
    }
    // The record gets every channel the participant had, not just the one that opened. If audio
    // opens first for a participant who also had video, both are created here with their old link
    // tokens and mute states, and the later video event finds the record in place.
    if (!Participant->Connection)
    {
        const FParticipantChannelsState& Target = Entry->Target;
        const TSharedPointer<FParticipantConnection> Record = MakeShared<FParticipantConnection>();
        if (Target.bAudioPresent)
        {
            Record->AudioChannel = ChannelManagerImpl::CreateIncomingAudioChannel(Target.bAudioMuted);
            Record->AudioChannel->LinkToken = Target.AudioLink;
            Record->AudioChannel->bRemoteMuted = Target.bAudioRemoteMuted ? 1 : 0;
        }
        if (Target.bDataPresent)
        {
            Record->DataChannel = ChannelManagerImpl::CreateIncomingDataChannel();
            Record->DataChannel->LinkToken = Target.DataLink;
        }
        if (Target.bVideoPresent)
        {
            Record->VideoChannel = ChannelManagerImpl::CreateIncomingVideoChannel(Target.bVideoMuted);
            Record->VideoChannel->LinkToken = Target.VideoLink;
            Record->VideoChannel->bRemoteMuted = Target.bVideoRemoteMuted ? 1 : 0;
        }
        Participant->Connection = Record;
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Subscribe to {0} channel for participant '{1}'", Ops::Name,
                     AbbreviateForLog(ParticipantId));
    ((*ConnectionService).*Ops::Subscribe)(
        New, Participant->Id,
        [Self = PinSelf(), Snapshot, Entry](const TSharedPointer<FConference>& Target,
                                            const TSharedPointer<FParticipant>& Who,
                                            const TSharedPointer<FParticipantConnection>& Record, int32 Code)
        { Self->OnChannelRestored<Content>(Snapshot, Entry, Target, Who, Record, Code); },
        false);
}

// Books the answer to a subscription, then moves the frames and links over to the new channel. As
// with the own channels, a failed subscription counts as regained, so it cannot hold up the
// migration by itself; its error is reported through the event sink.
template <typename Content>
void FMigrationManager::OnChannelRestored(const TSharedPointer<FMigrationSnapshot>& Snapshot,
                                          const TSharedPointer<FParticipantSnapshot>& Entry,
                                          const TSharedPointer<FConference>& New,
                                          const TSharedPointer<FParticipant>& Participant,
                                          const TSharedPointer<FParticipantConnection>& Connection, int32 Code)
{
    using Ops = TContentOps<Content>;
    if (!Ops::Present(Entry->Restored))
    {
        Ops::Present(Entry->Restored) = true;
        ++Entry->Restored.ChannelCount;
    }
    // False for an answer that comes after this migration has ended. The parts that touch the old
    // conference or the frame switches are then left out.
    const bool bMigrating = New && New->Migration.Get() == Snapshot.Get();
    if constexpr (std::is_same_v<Content, DataContentType>)
    {
        // From the first data completion on the old conference's data no longer reaches the caller.
        if (bMigrating)
        {
            const TSharedPointer<FConference>& Old = Snapshot->OldConference;
            FConferenceCallbacks Copy(Old->Callbacks);
            Install(Copy.ReadySendData, Suppressor(u"Events.DataChannelEvents.ReadySendData"));
            Install(Copy.DataReady, Suppressor(u"Events.DataChannelEvents.DataReady"));
            Old->Callbacks.MoveSwap(Copy);
        }
    }
    if (!Participant || !Connection)
        return;
    if constexpr (std::is_same_v<Content, AudioContentType>)
    {
        // From here on the filter drops this participant's audio from the old conference. It
        // happens before the result code is looked at, so a failed subscription also ends the old
        // frames.
        if (bMigrating)
            Snapshot->AudioFrameSwitches->Switch(New->Context, Participant->Id);
    }
    else if constexpr (std::is_same_v<Content, VideoContentType>)
    {
        if (bMigrating)
            Snapshot->VideoFrameSwitches->Switch(New->Context, Participant->Id);
    }
    if (Code != 0)
    {
        FLogger::LogError(Category, u"[MIGRATION] Subscribe to {0} channel for participant '{1}' - ERROR: {2}",
                          Ops::Name, AbbreviateForLog(Participant->Id), Code);
        ((*ConnectionEvents).*Ops::ParticipantFailed)(New, Participant, Connection, Code);
        return;
    }
    if constexpr (std::is_same_v<Content, AudioContentType>)
    {
        // The participant's own incoming link now names the new channel.
        if (Links.AudioLinks)
        {
            if (auto Value = Links.AudioLinks->Find(1, New->Context, Participant->Id))
            {
                (*Value)[2] = StaticCastSharedPointer<FChannel>(Connection->AudioChannel);
                Links.AudioLinks->Update(1, New->Context, Participant->Id, *Value);
            }
        }
        ChannelService->StartAudioPopIfNeeded(New, false);
    }
    else if constexpr (std::is_same_v<Content, VideoContentType>)
    {
        // The type is checked before the static cast, which does not check anything itself; a
        // channel of another type gives null and skips the quality request.
        const TSharedPointer<FIncomingVideoChannel> Incoming =
            dynamic_cast<FIncomingVideoChannel*>(Connection->VideoChannel.Get())
                ? StaticCastSharedPointer<FIncomingVideoChannel>(Connection->VideoChannel)
                : nullptr;
        // A new subscription does not carry the quality the caller once chose, so it is requested
        // again. Until OnPreferredQualityRestored books the result, the completeness check fails
        // for this participant even though its channels are back.
        if (Entry->Target.PreferredQuality && Incoming)
        {
            const FVideoQuality Quality = *Entry->Target.PreferredQuality;
            FLogger::LogInfo(Category, u"[MIGRATION] Updated preferred quality for {0} channel of '{1}'", Ops::Name,
                             AbbreviateForLog(Participant->Id));
            // The conference is held weakly here, so a pending quality request does not keep it
            // alive; the completion then gets null and only updates the entry.
            ChannelService->UpdatePreferredQuality(
                New, Participant, Incoming, Quality.Width, Quality.Height, Quality.Framerate,
                [Self = PinSelf(), Snapshot, Entry, WeakNew = TWeakPointer<FConference>(New)](EResultCode Result)
                { Self->OnPreferredQualityRestored(Snapshot, Entry, WeakNew.Pin(), static_cast<int32>(Result)); });
        }
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Subscribe to {0} channel for participant '{1}' - SUCCESS", Ops::Name,
                     AbbreviateForLog(Participant->Id));
    // Comes last, because it can finish the migration and so must follow the link update and the
    // audio restart.
    if (New)
        CompleteIfRegained(New, *Snapshot);
}

// Books the result of the quality request. After a failure Restored.PreferredQuality stays unset,
// so the migration cannot complete early and ends through its time-out, which in this state
// finishes it rather than failing it.
void FMigrationManager::OnPreferredQualityRestored(const TSharedPointer<FMigrationSnapshot>& Snapshot,
                                                   const TSharedPointer<FParticipantSnapshot>& Entry,
                                                   const TSharedPointer<FConference>& New, int32 Code)
{
    if (Code != 0)
    {
        FLogger::LogWarning(Category,
                            u"[MIGRATION] Failed to update preferred quality for {0} channel of '{1}' with "
                            u"error:{2}",
                            u"Video", AbbreviateForLog(Entry->ParticipantId), GetResultInfo(Code).Description);
        return;
    }
    FLogger::LogInfo(Category, u"[MIGRATION] Updated preferred quality for {0} channel of '{1}' - SUCCESS", u"Video",
                     AbbreviateForLog(Entry->ParticipantId));
    Entry->Restored.PreferredQuality = Entry->Target.PreferredQuality;
    // When the quality was the last thing missing, nothing else would finish the migration before its time-out.
    if (New)
        CompleteIfRegained(New, *Snapshot);
}

// Tells the caller about a mute state that changed during the migration, with bVideo choosing the
// kind. Needs the caller's handlers to be back in New->Callbacks. A participant whose state was
// not reported has equal values, seeded in MakeSnapshot, and causes no notice.
void FMigrationManager::NotifyParticipantMuteState(const TSharedPointer<FConference>& New,
                                                   const FParticipantSnapshot& Entry, bool bVideo)
{
    const TSharedPointer<FParticipant> Participant = New->GetParticipantById(Entry.ParticipantId);
    if (!Participant)
        return;
    if (bVideo)
    {
        if (Entry.Restored.bVideoMuted != Entry.Target.bVideoMuted)
            New->Callbacks.ParticipantVideoMuteStateChanged.Invoke(
                New->Context, Participant->Id, Entry.Restored.bVideoMuted, Entry.Restored.VideoMuteReason);
        return;
    }
    if (Entry.Restored.bAudioMuted != Entry.Target.bAudioMuted)
        New->Callbacks.ParticipantAudioMuteStateChanged.Invoke(
            New->Context, Participant->Id, Entry.Restored.bAudioMuted, Entry.Restored.AudioMuteReason);
}
} // namespace LibRtc
