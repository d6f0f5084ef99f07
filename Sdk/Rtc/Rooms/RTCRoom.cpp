#include "Sdk/Rtc/Rooms/RTCRoom.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/PatternFormat.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"
#include "Sdk/Rtc/Platform/RTCMigrationMode.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/Rooms/RTCRoomConference.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
const char16_t* RoomEnabledText(bool bDisabled)
{
    return bDisabled ? u"Disabled" : u"Enabled";
}

TArray<FWideString> RoomSplitCodecs(const FWideString& Text)
{
    TArray<FWideString> Codecs;
    FWideString Part;
    for (int32 Index = 0; Index <= Text.Len(); ++Index)
    {
        if (Index == Text.Len() || (*Text)[Index] == u',')
        {
            if (!Part.IsEmpty())
                Codecs.Add(std::move(Part));
            Part = FWideString();
            continue;
        }
        Part.AppendChar((*Text)[Index]);
    }
    return Codecs;
}

TOptionalValue<int32> RoomNonZero(int32 Value)
{
    return Value != 0 ? TOptionalValue<int32>(Value) : TOptionalValue<int32>();
}
} // namespace

// Only scheme, host, port and path: a media-server address may carry credentials or a query.
FWideString MakeLoggableRoomUrl(const FWideString& Url)
{
    const char16_t* Text = *Url;
    const int32 Length = Url.Len();
    int32 Start = 0;
    FWideString Out;
    for (int32 Index = 0; Index + 2 < Length; ++Index)
    {
        if (Text[Index] == u':' && Text[Index + 1] == u'/' && Text[Index + 2] == u'/')
        {
            Start = Index + 3;
            break;
        }
        if (Text[Index] == u'/' || Text[Index] == u'?')
            break;
    }
    Out.AppendRange(Text, Start);
    int32 Host = Start;
    // User information ends at the last "@" before the path.
    for (int32 Index = Start; Index < Length && Text[Index] != u'/' && Text[Index] != u'?' && Text[Index] != u'#';
         ++Index)
    {
        if (Text[Index] == u'@')
            Host = Index + 1;
    }
    for (int32 Index = Host; Index < Length && Text[Index] != u'?' && Text[Index] != u'#'; ++Index)
        Out.AppendChar(Text[Index]);
    return Out;
}

FRTCRoom::FRTCRoom(TSharedPointer<FRTCRoomState> InState, TWeakPointer<FRTCPlatform> InOwner, FRTCSettings InSettings)
    : State(std::move(InState)), Owner(std::move(InOwner)), Settings(std::move(InSettings))
{
    if (const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin())
    {
        if (const TSharedPointer<FVaveRazidPlatform> Platform = Pinned->GetPlatformPinned())
            LocalAccount = GetVellAccountIdForProductUserId(Platform, State->LocalUserId);
    }
}

FRTCRoom::~FRTCRoom()
{
    Close();
    // A completion still held never stays unanswered.
    if (bJoinPending)
    {
        bJoinPending = false;
        FRTCJoinCompletion Completion = std::move(PendingJoin);
        if (Completion.IsBound())
            Completion(TAV_Canceled);
    }
    if (bLeavePending)
    {
        bLeavePending = false;
        FRTCJoinCompletion Completion = std::move(PendingLeave);
        if (Completion.IsBound())
            Completion(TAV_Canceled);
    }
    if (State && State->Room == this)
        State->Room = nullptr;
}

void FRTCRoom::CompleteJoin(TAV_EResult Result)
{
    bJoinPending = false;
    FRTCJoinCompletion Completion = std::move(PendingJoin);
    if (Completion.IsBound())
        Completion(Result);
}

void FRTCRoom::Join(const FWideString& ClientBaseUrl, const FWideString& ParticipantToken, FProductUserId ParticipantId,
                    uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinCompletion&& Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCRoom::Join");
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom JoinRoom. MsUrl=[%s] %s Aec=[%s] Ns=[%s] Agc=[%s] Dtx=[%s]",
            *MakeLoggableRoomUrl(ClientBaseUrl), *State->LogContext,
            RoomEnabledText(Settings.DisableEchoCancelation.Get()),
            RoomEnabledText(Settings.DisableNoiseSupression.Get()),
            RoomEnabledText(Settings.DisableAutoGainControl.Get()), RoomEnabledText(Settings.DisableDtx.Get()));
    if (bJoinPending)
    {
        Completion(TAV_AlreadyPending);
        return;
    }
    if (State->bConnected)
    {
        Completion(TAV_InvalidRequest);
        return;
    }
    PendingJoin = std::move(Completion);
    bJoinPending = true;
    SubscribeAccountEvents();

    State->LocalParticipant->Id = ParticipantId.IsValid() ? ParticipantId : State->LocalUserId;
    int32 PlatformType = 0;
    if (const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin())
    {
        if (const TSharedPointer<FVaveRazidPlatform> Platform = Pinned->GetPlatformPinned())
            PlatformType = static_cast<int32>(Platform->GetOnlinePlatformType(Platform->GetPrimaryPlatformTypeName()));
    }
    LibRtc::FConnectEntrant Entrant;
    FAccountIdRegistry::GetProductUserIdText(State->LocalParticipant->Id.Handle, Entrant.LocalParticipantId);
    Entrant.OnlinePlatformType = PlatformType;
    Entrant.Events = BindConferenceEvents();

    State->Audio->SetKinds(int32(bManualAudioInput) + 1, int32(bManualAudioOutput) + 1);

    LibRtc::FConnectOptions Options;
    // The conference client's record names the token its room.
    Options.ConferenceName = State->RoomName;
    Options.MediaServerUrl = ClientBaseUrl;
    Options.RoomName = ParticipantToken;
    const bool bAgc = !Settings.DisableAutoGainControl.Get();
    const bool bNs = !Settings.DisableNoiseSupression.Get();
    Options.AudioSwitches[0] = State->Audio->IsEchoCancellationEnabled();
    Options.AudioSwitches[1] = bAgc;
    Options.AudioSwitches[2] = bNs;
    Options.AudioSwitches[3] = bNs && Settings.EnableExperimentalNoiseSuppression.Get();
    Options.AudioSwitches[4] = bAgc && Settings.EnableExperimentalAGC.Get();
    Options.AudioSwitches[5] = Settings.EnableHighpassFilter.Get();
    Options.AudioSwitches[6] = Settings.EnableTypingSuppression.Get();
    Options.bEcho = (Flags & 1u) != 0;
    Options.bDtx = !Settings.DisableDtx.Get();
    // Data is an addition of the join flags; without the flag the room's data path stays closed.
    const bool bData = (Flags & TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL) != 0;
    Options.bDataEnabled = bData ? 1 : 0;
    Options.bDataReliable = Settings.ReliableDataChannel.Get();
    Options.bVideoEnabled = 0;
    Options.VideoWidth = Settings.VideoWidth.Get();
    Options.VideoHeight = Settings.VideoHeight.Get();
    Options.VideoThirdValue = State->LocalParticipant->VideoScreencast;
    if (const TOptionalValue<int32> Start = RoomNonZero(Settings.VideoStartBitrateKbps.Get()); Start.IsSet())
        Options.VideoStartBitrateKbps = Start.GetValue();
    if (const TOptionalValue<int32> Min = RoomNonZero(Settings.VideoMinBitrateKbps.Get()); Min.IsSet())
        Options.VideoMinBitrateKbps = Min.GetValue();
    if (const TOptionalValue<int32> Max = RoomNonZero(Settings.VideoMaxBitrateKbps.Get()); Max.IsSet())
        Options.VideoMaxBitrateKbps = Max.GetValue();
    Options.VideoCodecs = RoomSplitCodecs(Settings.VideoCodecsEnabled.Get());
    Options.bSimulcast = !Settings.DisableSimulcast.Get();
    Options.bRtx = Settings.EnableRtx.Get();
    Options.MigrationMode = static_cast<int32>(ParseMigrationMode(Settings.MigrationMode.Get()));
    Options.bReservedAudioStreams = !Settings.DisableReservedAudioStreams.Get();
    if (Settings.ReservedAudioStreamsMaxPoolSize.Get().IsSet())
        Options.ReservedAudioStreamsPoolSize = Settings.ReservedAudioStreamsMaxPoolSize.Get().GetValue();
    if (bAgc && std::fabs(double(State->Audio->GetInputVolume()) - 50.0) > 1e-8)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Applying of volume has no effect when AGC is enabled. %s",
                *State->LogContext);
    }
    State->Audio->SetAutoGainControl(bAgc);
    State->Data->Available.store(bData);
    State->Video->Available.store(false);
    LastJoinOptions = Options;

    if (Settings.EnableVp9Svc.Get())
        LibRtc::FWebRTCFieldTrials::Get().Set(FWideString(u"WebRTC-SupportVP9SVC"),
                                              FWideString(u"EnabledByFlag_3SL3TL"));
    else
        LibRtc::FWebRTCFieldTrials::Get().Remove(FWideString(u"WebRTC-SupportVP9SVC"));

    int32 Code = CheckConference();
    if (Code == 0)
        Code = ConnectRoomConference(State->ConferenceKey, Entrant, Options);
    if (Code == 0 && State->Analytics)
    {
        // The conference knows its media server's region from the URL already; the signalling connection may
        // tell it again.
        const TOptionalValue<LibRtc::FConferenceSignalingInfo> Info = GetRoomSignalingInfo(State->ConferenceKey);
        State->Analytics->SetRegionName(Info && Info->Region ? TOptionalValue<FWideString>(*Info->Region)
                                                             : TOptionalValue<FWideString>());
        State->Analytics->OnJoinStarted(ClientBaseUrl, State->RoomName, Options.bReservedAudioStreams != 0,
                                        Settings.ReservedAudioStreamsMaxPoolSize.Get());
    }
    if (Code != 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCRoom Failed to join room. Result=[%s] %s", *FormatLibRtcError(Code),
                *State->LogContext);
        UnsubscribeAccountEvents();
        CompleteJoin(ConvertLibRtcResult(Code));
        // Neither joined nor joining: the owner may let the room go.
        if (ConferenceEnded.IsBound())
            ConferenceEnded();
    }
}

int32 FRTCRoom::CheckConference() const
{
    return CheckRoomConference(State->ConferenceKey.SessionId);
}

void FRTCRoom::Leave(FRTCJoinCompletion&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom LeaveRoom. %s", *State->LogContext);
    if (bLeavePending)
    {
        Completion(TAV_AlreadyPending);
        return;
    }
    if (!bJoinPending && !State->bConnected)
    {
        Completion(TAV_InvalidRequest);
        return;
    }
    int32 Code = CheckConference();
    if (Code == 0)
        Code = LeaveRoomConference(State->ConferenceKey);
    if (Code != 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCRoom failed to leave the room. Result=[%s] %s", *FormatLibRtcError(Code),
                *State->LogContext);
        Completion(ConvertLibRtcResult(Code));
        return;
    }
    PendingLeave = std::move(Completion);
    bLeavePending = true;
}

TSharedPointer<FRTCParticipant> FRTCRoom::FindParticipant(FProductUserId Id) const
{
    const TSharedPointer<FRTCParticipant>* Found = State->Participants.Find(Id.Handle);
    return Found ? *Found : TSharedPointer<FRTCParticipant>();
}

bool FRTCRoom::HasNotificationListeners() const
{
    return ConferenceEnded.IsBound() || State->Notifications.HasAny();
}

FRTCRoomParts::~FRTCRoomParts()
{
    if (Audio)
        Audio->Close();
    if (Data)
        Data->PublishActive.store(false);
    if (Video)
        Video->PublishActive.store(false);
}

TSharedPointer<FRTCRoomParts> MakeRTCRoom(FProductUserId LocalUser, const FWideString& RoomName, uintptr_t SessionKey,
                                          const TWeakPointer<FRTCPlatform>& Owner, const FRTCSettings& Settings)
{
    TSharedPointer<FRTCRoomParts> Parts = MakeShared<FRTCRoomParts>();
    Parts->State = MakeShared<FRTCRoomState>();
    FRTCRoomState& State = *Parts->State;
    State.LocalUserId = LocalUser;
    State.RoomName = RoomName;
    State.ConferenceKey = {static_cast<uint64>(SessionKey), reinterpret_cast<uint64>(Parts->State.Get())};
    State.LocalParticipant = MakeShared<FRTCParticipant>();
    State.LocalParticipant->VideoScreencast = 1;
    TArray<FFormatArgValue> Args;
    Args.Add(FFormatArgValue::FromString(LocalUser.ToRedactedString()));
    Args.Add(FFormatArgValue::FromString(RoomName));
    static constexpr const char16_t* Pattern = u"LocalProductUserId=[{0}] RoomName=[{1}]";
    const FStringFormatter* Formatter = FStringFormatter::Get();
    State.LogContext = Formatter ? Formatter->FormatOrderedOrPattern(Pattern, Args) : FWideString(Pattern);

    FRTCSettings RoomSettings = Settings.MakeRoomCopy();
    Parts->Audio = MakeShared<FRTCAudio>(Owner, !RoomSettings.DisableEchoCancelation.Get());
    Parts->Data = MakeShared<FRTCData>();
    Parts->Video = MakeShared<FRTCVideo>();
    if (const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin())
        State.Analytics = MakeShared<FRTCRoomAnalytics>(Pinned);
    Parts->Room = MakeShared<FRTCRoom>(Parts->State, Owner, std::move(RoomSettings));
    State.Room = Parts->Room.Get();
    State.Audio = Parts->Audio;
    State.Data = Parts->Data;
    State.Video = Parts->Video;
    Parts->Audio->SetRoomState(Parts->State);
    BindRTCAudioFrameNotifications(*Parts->Audio, Parts->State);
    Parts->Data->SetRoomState(Parts->State);
    Parts->Video->SetRoomState(Parts->State);
    return Parts;
}
} // namespace Vell::Tarnwick
