/// \file What the conference tells a room: connected, left, error, migration and participants, and the block state
/// of its participants.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Sdk/Rtc/Rooms/RTCRoomConference.h"

#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Core/VideoBuffer.h"

namespace Vell::Tarnwick
{
namespace
{
// What the conference client holds of the connection; the defaults when its guards refuse or it holds nothing.
// Only the local address's family is reported, never the address itself.
FRTCConnectionReport ConnectionReportOf(int32 GuardCode, const LibRtc::FConferenceContext& Key)
{
    FRTCConnectionReport Report;
    const TOptionalValue<LibRtc::FConferenceSignalingInfo> Info =
        GuardCode == 0 ? GetRoomSignalingInfo(Key) : TOptionalValue<LibRtc::FConferenceSignalingInfo>();
    if (!Info)
        return Report;
    Report.bMediaServer = Info->bDirectServerHost;
    TOptionalValue<int32>* const Policies[] = {&Report.ResolvedDnsNamesPolicy, &Report.IPv4Policy, &Report.IPv6Policy};
    for (int32 Index = 0; Index < 3; ++Index)
    {
        if (Info->JoinValues[Index])
            *Policies[Index] = TOptionalValue<int32>(*Info->JoinValues[Index]);
    }
    const FWideString& Address = Info->JoinText;
    if (Address.Contains(u":"))
        Report.SignalingLocalAddressFamily = FWideString(u"IPv6");
    else if (Address.Contains(u"."))
        Report.SignalingLocalAddressFamily = FWideString(u"IPv4");
    else
        Report.SignalingLocalAddressFamily = Address;
    return Report;
}

// At most MaxBytes of UTF-8, never ending inside a character.
void CutUtf8(TArray<char>& Utf8, int32 MaxBytes)
{
    int32 Length = Utf8.Num() > 0 ? Utf8.Num() - 1 : 0;
    if (Length <= MaxBytes)
        return;
    Length = MaxBytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (Length > 0 && (static_cast<unsigned char>(Utf8[Length]) & 0xC0) == 0x80)
        --Length;
    Utf8.SetNum(Length + 1);
    Utf8[Length] = '\0';
}

TArray<char> RecordText(const FWideString& Text)
{
    TArray<char> Utf8;
    Utf8FromWide(Text, Utf8);
    if (Utf8.Num() == 0)
        Utf8.Add('\0');
    CutUtf8(Utf8, TAV_RTC_PARTICIPANTMETADATA_MAX_BYTES);
    return Utf8;
}

FWideString DetailsForRecord(const FWideString& Details)
{
    FWideString Out;
    for (int32 Index = 0; Index < Details.Len(); ++Index)
        Out.AppendChar((*Details)[Index] == u':' ? u'|' : (*Details)[Index]);
    return Out;
}

bool IsSecureMediaUrl(const FWideString& Url)
{
    return Url.Len() > 6 && FWideString::EqualsIgnoreCase(*Url, 6, u"wss://", 6);
}
} // namespace

LibRtc::FConferenceEvents FRTCRoom::BindConferenceEvents()
{
    using LibRtc::FContextArg;
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    LibRtc::FConferenceEvents Events;
    LibRtc::FConferenceGroupEvents& Conference = Events.ConferenceEvents;
    Conference.ConferenceConnected = [Weak](FContextArg, const LibRtc::FConferenceConnectedInfo&)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->ConferenceConnected();
    };
    Conference.ConferenceDisconnected = [Weak](FContextArg)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnConferenceLeft();
    };
    Conference.ConferenceError = [Weak](FContextArg, int32 Code, const FWideString& Details)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnConferenceError(Code, Details);
    };
    Conference.OnConferenceMigrationStarted = [Weak](FContextArg, const FWideString& Url, const FWideString& Token)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnMigrationStarted(Token, Url);
    };
    Conference.OnConferenceMigrationFinished = [Weak](FContextArg, int32 Code)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnMigrationFinished(Code);
    };
    Conference.OnConnectionState = [Weak](FContextArg, const LibRtc::FConnectionStateInfo& Info)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnConnectionStateChanged(Info.bFirstFlag, Info.bSecondFlag);
    };
    Conference.OnConferenceReconnectionStarted = [Weak](FContextArg, int32 Code)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
        {
            TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference reconnection has been started. Result=[%s] %s",
                    *FormatLibRtcError(Code), *Room->GetLogContext());
        }
    };
    Conference.OnConferenceReconnectionFinished = [Weak](FContextArg, int32 Code)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
        {
            TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference reconnection has been finished. Result=[%s] %s",
                    *FormatLibRtcError(Code), *Room->GetLogContext());
        }
    };
    Conference.OnConferenceSignalingConnectionEstablished =
        [Weak](FContextArg, const LibRtc::FConferenceSignalingInfo& Info)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
        {
            TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference signaling connection has been established. %s",
                    *Room->GetLogContext());
            if (const TSharedPointer<FRTCRoomAnalytics>& Analytics = Room->GetState()->Analytics)
                Analytics->SetRegionName(Info.Region ? TOptionalValue<FWideString>(*Info.Region)
                                                     : TOptionalValue<FWideString>());
        }
    };
    Events.ParticipantEvents.ParticipantsConnected =
        [Weak](FContextArg, const TArray<LibRtc::FParticipantDescription>& Participants)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnParticipantsConnected(Participants);
    };
    Events.ParticipantEvents.ParticipantsDisconnected = [Weak](FContextArg, const TArray<FWideString>& Ids)
    {
        if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
            Room->OnParticipantIdsDisconnected(Ids);
    };
    State->Audio->BindConferenceEvents(Events.AudioChannelEvents);
    const FRTCVideoEventHandlers Video = MakeVideoEventHandlers(State);
    LibRtc::FVideoChannelGroupEvents& VideoEvents = Events.VideoChannelEvents;
    VideoEvents.OwnVideoFailed = [H = Video.OwnChannelFailed](FContextArg, int32 Code) { H(Code); };
    VideoEvents.OwnVideoMuteStateRemotelyChanged = [H = Video.OwnMuteChangedRemotely](FContextArg, bool bMuted)
    { H(bMuted); };
    VideoEvents.ParticipantVideoFrame =
        [H = Video.VideoReceived](FContextArg, const FWideString& Id, LibRtc::FParticipantVideoFrame& Incoming)
    {
        LibRtc::VideoBuffer Buffer;
        if (Incoming.Frame)
        {
            const LibRtc::FVideoFrameRecord& Record = Incoming.Frame->Record;
            Buffer.FrameType = LibRtc::FrameTypeOfKind(Record.FrameKind);
            Buffer.Data = Record.Data;
            Buffer.Width = Record.Width;
            Buffer.Height = Record.Height;
            Buffer.Timestamp = Record.Timestamp;
            Buffer.Rotation = uint16(Record.Rotation);
            Buffer.ReleaseArgument = uint64(reinterpret_cast<uintptr_t>(Incoming.Frame.Get()));
        }
        // The frame goes back to the conference client through its completion, exactly once.
        Buffer.ReleaseCallable = [Frame = std::move(Incoming.Frame), Done = std::move(Incoming.Completion)](uint64)
        {
            if (Done.IsBound())
                Done();
        };
        Incoming.Completion = TCallable<void()>();
        H(Id, std::move(Buffer));
    };
    VideoEvents.ParticipantVideoFailed = [H = Video.ParticipantChannelFailed](FContextArg, const FWideString& Id,
                                                                              int32 Code) { H(Id, Code); };
    VideoEvents.ParticipantVideoOpened = [H = Video.ParticipantChannelOpened](FContextArg, const FWideString& Id)
    { H(Id); };
    VideoEvents.ParticipantVideoClosed = [H = Video.ParticipantChannelClosed](FContextArg, const FWideString& Id)
    { H(Id); };
    VideoEvents.ParticipantVideoMuteStateChanged =
        [H = Video.ParticipantMuteChanged](FContextArg, const FWideString& Id, bool bMuted, int32 Status)
    { H(Id, bMuted, Status); };
    VideoEvents.ParticipantVideoScreencastChanged =
        [H = Video.ParticipantScreencastChanged](FContextArg, const FWideString& Id, bool bScreencast)
    { H(Id, bScreencast); };
    Events.DataChannelEvents = State->Data->MakeDataChannelEvents();
    return Events;
}

void FRTCRoom::ConferenceConnected()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCRoom::ConferenceConnected");
    State->bConnected = true;
    // The connection's first statistics; the periodic requests follow 5 seconds after.
    bStatisticsPending = true;
    LastStatisticsTime = FPlatformClock::Seconds();
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    // The connected event waits for the conference's statistics, which name the selected local candidate; it
    // belongs to this attempt only.
    const FWideString Session = bJoinPending && State->Analytics ? State->Analytics->GetSessionId() : FWideString();
    if (!Session.IsEmpty())
        State->Analytics->MarkConnected();
    int32 Code = CheckConference();
    if (Code == 0)
        Code = RequestRoomStatistics(
            State->ConferenceKey,
            [Weak, Session](const TSharedPointer<LibRtc::IRtcpStatsReport>& Report)
            {
                const TSharedPointer<FRTCRoom> Room = Weak.Pin();
                if (!Room)
                    return;
                Room->bStatisticsPending = false;
                const TSharedPointer<FRTCRoomAnalytics>& Analytics = Room->State->Analytics;
                if (!Session.IsEmpty() && Analytics && Analytics->GetSessionId() == Session)
                {
                    const FRTCSelectedCandidate Candidate =
                        Report ? FRTCSelectedCandidate::FromCandidateInfo(Report->GetLocalCandidateInfo())
                               : FRTCSelectedCandidate();
                    Analytics->OnConnected(Report ? &Candidate : nullptr,
                                           ConnectionReportOf(Room->CheckConference(), Room->State->ConferenceKey));
                }
            });
    if (Code != 0)
    {
        bStatisticsPending = false;
        if (!Session.IsEmpty())
            State->Analytics->OnConnected(nullptr, ConnectionReportOf(Code, State->ConferenceKey));
    }
    if (!bJoinPending)
        return;
    CompleteJoin(TAV_Success);
    State->Data->OnConferenceConnected();
    // The local participant is announced like any other.
    FireParticipantStatus(State->LocalParticipant->Id, TAV_RTCPS_Joined, nullptr, false);
    State->Audio->ParticipantJoined(FWideString());
    State->Audio->PublishOwnAudio({});
    State->Video->NotifyParticipantUpdated(*State->LocalParticipant);
    FRTCVideo& Video = *State->Video;
    if (Video.Available.load() && Video.GetSendingState() == TAV_RTCVS_VideoEnabled && !Video.PublishActive.load())
        Video.Publish([](TAV_EResult) {});
}

void FRTCRoom::OnConferenceLeft()
{
    OnConferenceEnd(bJoinPending ? TAV_RTC_RoomWasLeft : TAV_Success, FWideString(u"Successful Disconnect"), 0,
                    FWideString());
}

void FRTCRoom::OnConferenceError(int32 Code, const FWideString& Details)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCRoom Conference error. Result=[%s] %s", *FormatLibRtcError(Code),
            *State->LogContext);
    OnConferenceEnd(ConvertLibRtcResult(Code), FWideString(LibRtc::GetResultInfo(Code).Description), Code,
                    DetailsForRecord(Details));
}

void FRTCRoom::OnConferenceEnd(TAV_EResult Result, const FWideString& Description, int32 Code, const FWideString&)
{
    // The handlers of the game may drop the last reference to the room.
    const TSharedPointer<FRTCRoom> Keep = PinSelf();
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference End. ResultCode=[%s] Details=[%s] %s", *ResultCodeToWideString(Result),
            *Description, *State->LogContext);
    // Once per attempt: a second end finds the context reset.
    if (State->Analytics && !State->Analytics->GetSessionId().IsEmpty())
        State->Analytics->OnConnectionEnded(!bJoinPending, Result, Description, Code,
                                            ConnectionReportOf(CheckConference(), State->ConferenceKey));
    State->bConnected = false;
    State->Audio->Close();
    State->Data->PublishActive.store(false);
    State->Video->PublishActive.store(false);
    Close();
    if (bJoinPending)
    {
        CompleteJoin(Result);
    }
    else
    {
        TAV_RTC_DisconnectedCallbackInfo Info{};
        Info.ResultCode = Result;
        State->Notifications.Fire(ERTCNotifyList::Disconnected, &Info);
    }
    if (bLeavePending)
    {
        bLeavePending = false;
        FRTCJoinCompletion Completion = std::move(PendingLeave);
        if (Completion.IsBound())
            Completion(TAV_Success);
    }
    if (ConferenceEnded.IsBound())
        ConferenceEnded();
}

void FRTCRoom::PeriodicMetricsUpdate(double Now)
{
    if (!State->bConnected || bStatisticsPending || Now - LastStatisticsTime <= 5.0)
        return;
    const FPlatformScope Scope("Vell::Tarnwick::FRTCRoom::PeriodicMetricsUpdate");
    bStatisticsPending = true;
    LastStatisticsTime = Now;
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    int32 Code = CheckConference();
    if (Code == 0)
        Code = RequestRoomStatistics(State->ConferenceKey,
                                     [Weak](const TSharedPointer<LibRtc::IRtcpStatsReport>& Report)
                                     {
                                         if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
                                             Room->OnRoomStatisticsUpdated(Report);
                                     });
    // A refused request has no answer to wait for: the next tick may ask again.
    if (Code != 0)
        bStatisticsPending = false;
}

void FRTCRoom::OnRoomStatisticsUpdated(const TSharedPointer<LibRtc::IRtcpStatsReport>& Report)
{
    bStatisticsPending = false;
    // No report came (no peer connection yet, or the collection timed out): nothing to sample or tell.
    if (!Report)
        return;
    // A report that comes after the conference ended belongs to no attempt: the context was reset.
    if (State->Analytics && State->bConnected)
        State->Analytics->OnStatistics(*Report);
    if (State->Notifications.IsEmpty(ERTCNotifyList::RoomStatisticsUpdated))
        return;
    const FWideString Statistics = Report->ToJson();
    if (Statistics.IsEmpty())
        return;
    TArray<char> Utf8;
    Utf8FromWide(Statistics, Utf8);
    if (Utf8.Num() == 0)
        Utf8.Add('\0');
    TAV_RTC_RoomStatisticsUpdatedInfo Info{};
    Info.Statistic = Utf8.GetData();
    State->Notifications.Fire(ERTCNotifyList::RoomStatisticsUpdated, &Info);
}

void FRTCRoom::OnMigrationStarted(const FWideString& NewToken, const FWideString& NewUrl)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference migration has been started. NewUrl=[%s] %s",
            *MakeLoggableRoomUrl(NewUrl), *State->LogContext);
    if (State->Analytics)
        State->Analytics->OnTransferStarted();
    // Credentials go only to a media server reached over TLS.
    if (!IsSecureMediaUrl(NewUrl))
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCRoom Refused a migration to a media server not reached over wss. %s",
                *State->LogContext);
        Leave([](TAV_EResult) {});
        return;
    }
    if (MigrationStarted.IsBound())
        MigrationStarted(NewToken, NewUrl);
}

void FRTCRoom::OnMigrationFinished(int32 Code)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Conference migration has been finished. Result=[%s] %s", *FormatLibRtcError(Code),
            *State->LogContext);
    if (State->Analytics)
        State->Analytics->OnTransferEnded(Code);
}

void FRTCRoom::OnConnectionStateChanged(bool bState, bool bAudioSending)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Connection State changed to. State=[%s] AudioSending=[%s] %s",
            bState ? u"enabled" : u"disabled", bAudioSending ? u"Enabled" : u"Disabled", *State->LogContext);
    FRTCConnectionStateCallbackInfo Info{};
    Info.State = bState ? 1 : 0;
    Info.AudioSending = bAudioSending ? 1 : 0;
    State->Notifications.Fire(ERTCNotifyList::ConnectionState, &Info);
}

void FRTCRoom::Close()
{
    if (!State)
        return;
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Close. %s", *State->LogContext);
    UnsubscribeAccountEvents();
    State->LocalParticipant->bDataOpened = false;
    // A block request still queued for a participant that goes is answered, never lost.
    THashMap<TAV_ProductUserId, TSharedPointer<FRTCParticipant>> Gone = std::move(State->Participants);
    State->Participants = {};
    {
        const std::unique_lock Guard(State->ParticipantIdsLock);
        State->ParticipantIds = {};
    }
    {
        const std::unique_lock Guard(State->ParticipantVolumes.Lock);
        State->ParticipantVolumes.Volumes = {};
    }
    for (auto& Entry : Gone)
    {
        TArray<TCallable<void()>> Queued = std::move(Entry.Value->PendingBlockRequests);
        Entry.Value->PendingBlockRequests = {};
        for (TCallable<void()>& Request : Queued)
            Request();
    }
}

void FRTCRoom::FireParticipantStatus(FProductUserId Id, int32 Status, const FRTCParticipantMetadata* Metadata,
                                     bool bInBlockList)
{
    if (State->Notifications.IsEmpty(ERTCNotifyList::ParticipantStatusChanged))
        return;
    TArray<TArray<char>> Texts;
    TArray<TAV_RTC_ParticipantMetadata> Entries;
    if (Metadata)
    {
        Texts.Reserve(Metadata->Num() * 2);
        for (const auto& Entry : *Metadata)
        {
            Texts.Add(RecordText(Entry.Key));
            Texts.Add(RecordText(Entry.Value));
        }
        for (int32 Index = 0; Index + 1 < Texts.Num(); Index += 2)
            Entries.Add(TAV_RTC_ParticipantMetadata{TAV_RTC_PARTICIPANTMETADATA_API_LATEST, Texts[Index].GetData(),
                                                    Texts[Index + 1].GetData()});
    }
    TAV_RTC_ParticipantStatusChangedCallbackInfo Info{};
    Info.ParticipantId = Id.Handle;
    Info.ParticipantStatus = Status;
    Info.ParticipantMetadataCount = static_cast<uint32_t>(Entries.Num());
    Info.ParticipantMetadata = Entries.Num() > 0 ? Entries.GetData() : nullptr;
    Info.bParticipantInBlocklist = bInBlockList ? 1 : 0;
    State->Notifications.Fire(ERTCNotifyList::ParticipantStatusChanged, &Info);
}

void FRTCRoom::OnParticipantsConnected(const TArray<LibRtc::FParticipantDescription>& Participants)
{
    for (const LibRtc::FParticipantDescription& Description : Participants)
    {
        const FProductUserId Id = FProductUserId::FromString(Description.ParticipantId);
        TAV_LOG(LogTAVRTC, Log, u"RTCRoom Participant connected to room. ParticipantId=[%s] %s", *Id.ToRedactedString(),
                *State->LogContext);
        if (State->Participants.Find(Id.Handle))
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCRoom Connected Participant already existed. ParticipantId=[%s] %s",
                    *Id.ToRedactedString(), *State->LogContext);
            continue;
        }
        TSharedPointer<FRTCParticipant> Participant = MakeShared<FRTCParticipant>();
        Participant->Id = Id;
        Participant->bAudioSubscriptionRequested = State->Audio->IsReceivingEnabled();
        Participant->bVideoReceive = State->Video->ReceiveByDefault();
        Participant->bDataReceive = State->Data->ReceiveByDefault();
        Participant->Metadata = Description.Metadata;
        // Without a platform account there is no block list to ask.
        if (!LocalAccount.IsValid())
            Participant->bInBlockList = false;
        State->Participants.Add(Id.Handle, Participant);
        {
            const std::unique_lock Guard(State->ParticipantIdsLock);
            State->ParticipantIds.Add(Id.Handle);
        }
        {
            const std::unique_lock Guard(State->ParticipantVolumes.Lock);
            State->ParticipantVolumes.Volumes.Add(Id.Handle, State->ParticipantVolumes.Default);
        }
        if (LocalAccount.IsValid())
        {
            ApplyParticipantBlockState(Participant);
            QueryParticipantBlockStatusAndApply(Participant);
        }
        const bool bInBlockList = Participant->bInBlockList.IsSet() && Participant->bInBlockList.GetValue();
        FireParticipantStatus(Id, TAV_RTCPS_Joined, &Participant->Metadata, bInBlockList);
        State->Audio->ParticipantJoined(Description.ParticipantId);
        State->Video->NotifyParticipantUpdated(*Participant);
    }
}

void FRTCRoom::OnParticipantIdsDisconnected(const TArray<FWideString>& Ids)
{
    for (const FWideString& Text : Ids)
    {
        // Found by its text among this room's participants only: the media server cannot add ids.
        TSharedPointer<FRTCParticipant> Found;
        for (const auto& Entry : State->Participants)
        {
            FWideString Known;
            if (FAccountIdRegistry::GetProductUserIdText(Entry.Key, Known) && Known.EqualsIgnoreCase(Text))
            {
                Found = Entry.Value;
                break;
            }
        }
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCRoom Disconnected Participant not found. ParticipantId=[%s] %s",
                    *MakeRedactedIdText(Text), *State->LogContext);
            continue;
        }
        TAV_LOG(LogTAVRTC, Log, u"RTCRoom Participant disconnected from room. ParticipantId=[%s] %s",
                *Found->Id.ToRedactedString(), *State->LogContext);
        FireParticipantStatus(Found->Id, TAV_RTCPS_Left, nullptr, false);
        {
            const std::unique_lock Guard(State->ParticipantIdsLock);
            State->ParticipantIds.Remove(Found->Id.Handle);
        }
        {
            const std::unique_lock Guard(State->ParticipantVolumes.Lock);
            State->ParticipantVolumes.Volumes.Remove(Found->Id.Handle);
        }
        State->Participants.Remove(Found->Id.Handle);
        // Its queued block requests are answered as the room no longer holds it.
        TArray<TCallable<void()>> Queued = std::move(Found->PendingBlockRequests);
        Found->PendingBlockRequests = {};
        for (TCallable<void()>& Request : Queued)
            Request();
    }
}

void FRTCRoom::BlockParticipant(FProductUserId ParticipantId, bool bBlocked, FRTCJoinCompletion&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom BlockParticipant. ParticipantId=[%s] State=[%s] %s",
            *ParticipantId.ToRedactedString(), bBlocked ? u"Blocked" : u"Unblocked", *State->LogContext);
    const TSharedPointer<FRTCParticipant> Participant = FindParticipant(ParticipantId);
    if (!Participant)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCRoom Failed to find participant to set block status. ParticipantId=[%s] %s",
                *ParticipantId.ToRedactedString(), *State->LogContext);
        Completion(TAV_NotFound);
        return;
    }
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    const TWeakPointer<FRTCParticipant> WeakParticipant = Participant;
    // Run when the participant's turn comes, or at once (canceled) when the room or the participant goes first.
    TCallable<void()> Request = [Weak, WeakParticipant, bBlocked, Done = std::move(Completion)]() mutable
    {
        const TSharedPointer<FRTCRoom> Room = Weak.Pin();
        const TSharedPointer<FRTCParticipant> Target = WeakParticipant.Pin();
        if (!Room || !Target || !Room->FindParticipant(Target->Id))
        {
            Done(TAV_Canceled);
            return;
        }
        Room->BlockParticipantPrivate(Target, bBlocked,
                                      [WeakParticipant, bBlocked, Done = std::move(Done)](TAV_EResult Result) mutable
                                      {
                                          const TSharedPointer<FRTCParticipant> Still = WeakParticipant.Pin();
                                          if (Result == TAV_Success && Still)
                                              Still->bExplicitBlock = bBlocked;
                                          Done(Result);
                                      });
    };
    ProcessPendingBlockRequests(Participant, std::move(Request));
}

void FRTCRoom::ProcessPendingBlockRequests(const TSharedPointer<FRTCParticipant>& Participant,
                                           TCallable<void()>&& NewRequest)
{
    if (NewRequest.IsBound())
        Participant->PendingBlockRequests.Add(std::move(NewRequest));
    if (Participant->bBlockRequestRunning || Participant->PendingBlockRequests.Num() == 0)
        return;
    Participant->bBlockRequestRunning = true;
    TCallable<void()> Front = std::move(Participant->PendingBlockRequests[0]);
    Participant->PendingBlockRequests.RemoveAt(0);
    Front();
}

void FRTCRoom::BlockParticipantPrivate(const TSharedPointer<FRTCParticipant>& Participant, bool bBlocked,
                                       FRTCJoinCompletion&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom BlockParticipantPrivate. ParticipantId=[%s] State=[%s] %s",
            *Participant->Id.ToRedactedString(), bBlocked ? u"Blocked" : u"Unblocked", *State->LogContext);
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    const TWeakPointer<FRTCParticipant> WeakParticipant = Participant;
    // Every answer comes once; the participant's next request follows it.
    TCallable<void(TAV_EResult)> Answer =
        [Weak, WeakParticipant, Done = std::move(Completion)](TAV_EResult Result) mutable
    {
        const TSharedPointer<FRTCParticipant> Target = WeakParticipant.Pin();
        Done(Target ? Result : TAV_Canceled);
        if (Target)
        {
            Target->bBlockRequestRunning = false;
            if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
                Room->ProcessPendingBlockRequests(Target, {});
        }
    };
    if (!bBlocked && Participant->bInBlockList.IsSet() && Participant->bInBlockList.GetValue())
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCRoom failed to unblock participant because participant is in user's block list. "
                u"ParticipantId=[%s] %s",
                *Participant->Id.ToRedactedString(), *State->LogContext);
        Answer(TAV_RTC_UserIsInBlocklist);
        return;
    }
    FWideString IdText;
    FAccountIdRegistry::GetProductUserIdText(Participant->Id.Handle, IdText);
    int32 Code = CheckConference();
    if (Code == 0)
    {
        const TSharedPointer<TCallable<void(TAV_EResult)>> Shared =
            MakeShared<TCallable<void(TAV_EResult)>>(std::move(Answer));
        Code = ChangeRoomParticipantBlockState(State->ConferenceKey, IdText, bBlocked,
                                               [Shared](int32 Later)
                                               {
                                                   TCallable<void(TAV_EResult)> Once = std::move(*Shared);
                                                   if (Once.IsBound())
                                                       Once(ConvertLibRtcResult(Later));
                                               });
        if (Code == 0)
            return;
        Answer = std::move(*Shared);
    }
    if (Answer.IsBound())
        Answer(ConvertLibRtcResult(Code));
}
} // namespace Vell::Tarnwick
