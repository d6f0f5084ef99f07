/// \file The room video channel: the game's wishes, the gated conference requests and the video events.
#include "Sdk/Rtc/Video/RTCVideo.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"
#include "Sdk/Rtc/Video/RTCVideoConference.h"

#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 VideoStatusEnabled = TAV_RTCVS_VideoEnabled;

const char16_t* VideoOnOff(bool bOn)
{
    return bOn ? u"Enabled" : u"Disabled";
}

FWideString VideoLogId(FProductUserId Id)
{
    return Id.ToRedactedString();
}

// The full id text the conference client is given.
FWideString VideoIdText(FProductUserId Id)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(Id.Handle, Text);
    return Text;
}

FWideString VideoResultText(int32 Code)
{
    return FWideString(LibRtc::GetResultInfo(Code).Description);
}
} // namespace

const char16_t* RTCVideoStatusName(int32 Status)
{
    switch (Status)
    {
    case TAV_RTCVS_VideoUnsupported:
        return u"VideoUnsupported";
    case TAV_RTCVS_VideoEnabled:
        return u"VideoEnabled";
    case TAV_RTCVS_VideoDisabled:
        return u"VideoDisabled";
    case TAV_RTCVS_VideoNetworkDisabled:
        return u"VideoNetworkDisabled";
    case TAV_RTCVS_VideoBackgroundDisabled:
        return u"VideoBackgroundDisabled";
    default:
        return u"Unknown";
    }
}

// Shared by every step of one UpdateSending or UpdateReceiving call; the game's completion runs when the last step
// lets go. A channel gone by then cancels the call instead of leaving the game waiting for ever.
struct FRTCVideo::FCompletionState
{
    TCallable<void(TAV_EResult)> Completion;
    TWeakPointer<FRTCVideo> Channel;
    TAV_EResult Result = TAV_Success;

    ~FCompletionState()
    {
        if (Completion.IsBound())
            Completion(Channel.Pin() ? Result : TAV_Canceled);
    }
};

void FRTCVideo::SetRoomState(const TSharedPointer<FRTCRoomState>& State)
{
    RoomState = State.Get();
}

const FWideString& FRTCVideo::Context() const
{
    return RoomState->LogContext;
}

FRTCVideo::FCompletionRef FRTCVideo::MakeCompletionState(TCallable<void(TAV_EResult)>&& Completion)
{
    FCompletionRef Call = MakeShared<FCompletionState>();
    Call->Completion = std::move(Completion);
    Call->Channel = GetWeakSelf();
    return Call;
}

int32 FRTCVideo::CheckConference(bool bGameThread) const
{
    int32 Code = LibRtc::ShutdownInProgressChecker();
    if (Code == 0)
        Code = LibRtc::InitializeChecker();
    if (Code == 0 && bGameThread)
        Code = LibRtc::InGameThreadChecker();
    if (Code == 0)
    {
        Code = LibRtc::GetPlatform()->ValidateSession(RoomState->ConferenceKey.SessionId);
        LibRtc::SessionChecker(Code);
    }
    return Code;
}

TSharedPointer<FRTCParticipant> FRTCVideo::FindParticipant(FProductUserId Id) const
{
    const TSharedPointer<FRTCParticipant>* Found = RoomState->Participants.Find(Id.Handle);
    return Found ? *Found : TSharedPointer<FRTCParticipant>();
}

void FRTCVideo::Publish(TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Publish request to own video channel has been created. %s", *Context());
    PublishActive.store(true);
    TWeakPointer<FRTCVideo> Weak = GetWeakSelf();
    FRTCVideoCompletion Opened = [Weak, Done = std::move(Completion)](int32 Code) mutable
    {
        const TSharedPointer<FRTCVideo> Self = Weak.Pin();
        if (!Self)
        {
            Done(TAV_Canceled);
            return;
        }
        if (Code != 0)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Failed to open own video channel. Result=[%s] %s",
                    *VideoResultText(Code), *Self->Context());
            Self->PublishActive.store(false);
            Self->RoomState->LocalParticipant->bVideoChannelOpen = false;
            Done(ConvertLibRtcResult(Code));
            return;
        }
        TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Own video channel has been opened for publishing. %s", *Self->Context());
        Self->ApplyInitialMuteState(std::move(Done));
    };
    if (const int32 Code = CheckConference(true); Code != 0)
    {
        Opened(Code);
        return;
    }
    GetRTCVideoConference()->OpenOwnChannel(std::move(Opened), RoomState->ConferenceKey, false);
}

void FRTCVideo::ApplyInitialMuteState(TCallable<void(TAV_EResult)>&& Completion)
{
    FRTCParticipant& Local = *RoomState->LocalParticipant;
    Local.bVideoChannelOpen = true;
    if (SendingState == VideoStatusEnabled)
    {
        if (Local.VideoStatus != VideoStatusEnabled)
        {
            Local.VideoStatus = VideoStatusEnabled;
            NotifyParticipantUpdated(Local);
        }
        Completion(TAV_Success);
        return;
    }
    TWeakPointer<FRTCVideo> Weak = GetWeakSelf();
    FRTCVideoCompletion Muted = [Weak, Done = std::move(Completion)](int32 Code) mutable
    {
        const TSharedPointer<FRTCVideo> Self = Weak.Pin();
        if (Code != 0)
        {
            if (Self)
            {
                TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Failed to set initial muted video state. %s", *Self->Context());
            }
            Done(ConvertLibRtcResult(Code));
            return;
        }
        if (Self && Self->RoomState->LocalParticipant->VideoStatus != VideoStatusEnabled)
        {
            Self->RoomState->LocalParticipant->VideoStatus = VideoStatusEnabled;
            Self->NotifyParticipantUpdated(*Self->RoomState->LocalParticipant);
        }
        Done(TAV_Success);
    };
    if (const int32 Code = CheckConference(true); Code != 0)
    {
        Muted(Code);
        return;
    }
    GetRTCVideoConference()->ChangeVideoMuteState(std::move(Muted), RoomState->ConferenceKey, true);
}

void FRTCVideo::UpdateSending(int32 State, TCallable<void(TAV_EResult)>&& Completion)
{
    TAV_LOG(LogTAVRTC, Log, u"RTCVideo UpdateSending. State=[%s] %s", RTCVideoStatusName(State), *Context());
    SendingState = State;
    FCompletionRef Call = MakeCompletionState(std::move(Completion));
    FRTCParticipant& Local = *RoomState->LocalParticipant;
    const TWeakPointer<FRTCVideo> Weak = GetWeakSelf();
    if (Local.bVideoChannelOpen)
    {
        const bool bUnmute = State == VideoStatusEnabled;
        FRTCVideoCompletion Changed = [Weak, Call, State, bUnmute](int32 Code)
        {
            const TSharedPointer<FRTCVideo> Self = Weak.Pin();
            if (!Self)
                return;
            if (Code != 0)
            {
                TAV_LOG(LogTAVRTC, Verbose,
                        bUnmute ? u"RTCVideo Own video channel mute state has not been locally changed to unmuted. "
                                  u"Result=[%s] %s"
                                : u"RTCVideo Own video channel mute state has not been locally changed to muted. "
                                  u"Result=[%s] %s",
                        *FormatLibRtcError(Code), *Self->Context());
                Call->Result = ConvertLibRtcResult(Code);
                return;
            }
            FRTCParticipant& Own = *Self->RoomState->LocalParticipant;
            if (Own.VideoStatus != State)
            {
                Own.VideoStatus = State;
                Self->NotifyParticipantUpdated(Own);
            }
            TAV_LOG(LogTAVRTC, Verbose,
                    bUnmute ? u"RTCVideo Own video channel mute state has been locally changed to unmuted. %s"
                            : u"RTCVideo Own video channel mute state has been locally changed to muted. %s",
                    *Self->Context());
        };
        if (const int32 Code = CheckConference(true); Code != 0)
            Changed(Code);
        else
            GetRTCVideoConference()->ChangeVideoMuteState(std::move(Changed), RoomState->ConferenceKey, !bUnmute);
    }
    else if (Available.load() && State == VideoStatusEnabled && !PublishActive.load() && RoomState->bConnected)
    {
        Publish(
            [Weak, Call](TAV_EResult Result)
            {
                if (Result != TAV_Success)
                    Call->Result = Result;
                if (const TSharedPointer<FRTCVideo> Self = Weak.Pin())
                {
                    FRTCParticipant& Own = *Self->RoomState->LocalParticipant;
                    if (Own.VideoStatus != VideoStatusEnabled)
                    {
                        Own.VideoStatus = VideoStatusEnabled;
                        Self->NotifyParticipantUpdated(Own);
                    }
                }
            });
    }
}

void FRTCVideo::UpdateReceiving(FProductUserId Participant, bool bReceive, int32 Width, int32 Height, int32 FrameRate,
                                TCallable<void(TAV_EResult)>&& Completion)
{
    const bool bOne = Participant.IsValid();
    TAV_LOG(LogTAVRTC, Log, u"RTCVideo UpdateReceiving Target=[%s] State=[%s] %s",
            bOne ? *VideoLogId(Participant) : u"Global", bReceive ? u"Enabled" : u"Disabled", *Context());
    FCompletionRef Call = MakeCompletionState(std::move(Completion));
    if (bOne)
    {
        if (const TSharedPointer<FRTCParticipant> Found = FindParticipant(Participant))
        {
            UpdateParticipantSubscription(*Found, bReceive, Call);
        }
        else
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Updated Participant not found. ParticipantId=[%s] %s",
                    *VideoLogId(Participant), *Context());
            Call->Result = TAV_NotFound;
        }
    }
    else
    {
        bReceiveAll = bReceive;
        // A snapshot: a subscription completion may change the table.
        TArray<TSharedPointer<FRTCParticipant>> All;
        for (const auto& Entry : RoomState->Participants)
            All.Add(Entry.Value);
        for (const TSharedPointer<FRTCParticipant>& Each : All)
            UpdateParticipantSubscription(*Each, bReceive, Call);
    }
    if (bOne && Available.load() && ((Width != 0 && Height != 0) || FrameRate != 0))
    {
        const TSharedPointer<FRTCParticipant> Found = FindParticipant(Participant);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Updated Participant not found. ParticipantId=[%s] %s",
                    *VideoLogId(Participant), *Context());
            Call->Result = TAV_NotFound;
        }
        else if (Found->bVideoReceive)
        {
            const TWeakPointer<FRTCVideo> Weak = GetWeakSelf();
            FRTCVideoCompletion Set = [Weak, Call](int32 Code)
            {
                if (Code == 0)
                    return;
                if (const TSharedPointer<FRTCVideo> Self = Weak.Pin())
                {
                    TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Failed to set preferred resolution. %s", *Self->Context());
                }
                Call->Result = ConvertLibRtcResult(Code);
            };
            if (const int32 Code = CheckConference(true); Code != 0)
                Set(Code);
            else
                GetRTCVideoConference()->UpdatePreferredQuality(std::move(Set), RoomState->ConferenceKey,
                                                                VideoIdText(Found->Id), Width, Height, FrameRate);
        }
    }
}

void FRTCVideo::UpdateParticipantSubscription(FRTCParticipant& Participant, bool bSubscribe, const FCompletionRef& Call)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo UpdateParticipantSubscription. ParticipantId=[%s] Subscribe=[%s] %s",
            *VideoLogId(Participant.Id), VideoOnOff(bSubscribe), *Context());
    const bool bUnchanged = bSubscribe == Participant.bVideoReceive && bSubscribe == Participant.bVideoSubscribed;
    Participant.bVideoReceive = bSubscribe;
    if (!Available.load() || !Participant.bVideoChannelOpen || bUnchanged)
        return;
    const TWeakPointer<FRTCVideo> Weak = GetWeakSelf();
    const FProductUserId Id = Participant.Id;
    FRTCVideoCompletion Done = [Weak, Call, Id, bSubscribe](int32 Code)
    {
        const TSharedPointer<FRTCVideo> Self = Weak.Pin();
        if (!Self)
            return;
        if (Code != 0)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    bSubscribe ? u"RTCVideo Failed to subscribe video. ParticipantId=[%s] Result=[%s] %s"
                               : u"RTCVideo Failed to unsubscribe video. ParticipantId=[%s] Result=[%s] %s",
                    *VideoLogId(Id), *FormatLibRtcError(Code), *Self->Context());
            if (Call)
                Call->Result = ConvertLibRtcResult(Code);
            return;
        }
        if (const TSharedPointer<FRTCParticipant> Found = Self->FindParticipant(Id))
        {
            Found->bVideoSubscribed = bSubscribe;
            TAV_LOG(LogTAVRTC, Verbose,
                    bSubscribe ? u"RTCVideo Participant video channel has been subscribed. ParticipantId=[%s] %s"
                               : u"RTCVideo Participant video channel has been unsubscribed. ParticipantId=[%s] %s",
                    *VideoLogId(Id), *Self->Context());
            return;
        }
        TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Participant not found for video subscribed. ParticipantId=[%s] %s",
                *VideoLogId(Id), *Self->Context());
        if (Call)
            Call->Result = TAV_NotFound;
    };
    if (const int32 Code = CheckConference(true); Code != 0)
    {
        Done(Code);
        return;
    }
    if (bSubscribe)
        GetRTCVideoConference()->Subscribe(std::move(Done), RoomState->ConferenceKey, VideoIdText(Id));
    else
        GetRTCVideoConference()->Unsubscribe(std::move(Done), RoomState->ConferenceKey, VideoIdText(Id));
}

void FRTCVideo::NotifyParticipantUpdated(const FRTCParticipant& Participant)
{
    TAV_RTCVideo_ParticipantUpdatedCallbackInfo Info{};
    Info.ParticipantId = Participant.Id.Handle;
    Info.VideoStatus = Participant.VideoStatus;
    Info.VideoScreencast = Participant.VideoScreencast;
    RoomState->Notifications.Fire(ERTCNotifyList::VideoParticipantUpdated, &Info);
}

TAV_EResult FRTCVideo::SendVideo(LibRtc::VideoBuffer&& Buffer)
{
    const int32 Code = CheckConference(false);
    if (Code != 0)
    {
        Buffer.Release();
        return ConvertLibRtcResult(Code);
    }
    return ConvertLibRtcResult(GetRTCVideoConference()->PushVideo(RoomState->ConferenceKey, std::move(Buffer)));
}

void FRTCVideo::OnOwnChannelFailed(int32 Code)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Own video channel has been failed. Result=[%s] %s", *FormatLibRtcError(Code),
            *Context());
    PublishActive.store(false);
    RoomState->LocalParticipant->bVideoChannelOpen = false;
}

void FRTCVideo::OnOwnMuteChangedRemotely(bool bMuted)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Own video channel mute state has been remotely changed. State=[%s] %s",
            bMuted ? u"muted" : u"unmuted", *Context());
}

void FRTCVideo::OnVideoReceived(const FWideString& ParticipantId, LibRtc::VideoBuffer&& Frame)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCVideo::OnVideoReceived");
    const TAV_ProductUserId Sender = FProductUserId::FromString(ParticipantId).Handle;
    bool bKnown = false;
    if (Sender != nullptr && RoomState->Room != nullptr)
    {
        const std::shared_lock Guard(RoomState->ParticipantIdsLock);
        bKnown = RoomState->ParticipantIds.Contains(Sender);
    }
    if (bKnown)
    {
        TAV_RTCVideo_VideoBuffer Buffer{};
        Buffer.ApiVersion = 2;
        Buffer.FrameType = Frame.FrameType;
        Buffer.FrameData = Frame.Data;
        Buffer.Width = uint32(Frame.Width);
        Buffer.Height = uint32(Frame.Height);
        Buffer.TimestampUs = Frame.Timestamp;
        Buffer.AuxValue = Frame.Rotation;
        Buffer.FrameHandle = reinterpret_cast<void*>(uintptr_t(Frame.ReleaseArgument));
        TAV_RTCVideo_VideoReceivedCallbackInfo Info{};
        Info.ParticipantId = Sender;
        Info.FrameBuffer = &Buffer;
        RoomState->Notifications.Fire(ERTCNotifyList::VideoReceived, &Info);
    }
    Frame.Release();
}

void FRTCVideo::OnParticipantChannelFailed(const FWideString& ParticipantId, int32 Code)
{
    const FProductUserId Id = FProductUserId::FromString(ParticipantId);
    if (FindParticipant(Id))
    {
        TAV_LOG(LogTAVRTC, Verbose,
                u"RTCVideo Participant video channel has been failed for subscribing. ParticipantId=[%s] Result=[%s] "
                u"%s",
                *VideoLogId(Id), *FormatLibRtcError(Code), *Context());
    }
}

void FRTCVideo::OnParticipantChannelOpened(const FWideString& ParticipantId)
{
    const FProductUserId Id = FProductUserId::FromString(ParticipantId);
    TAV_LOG(LogTAVRTC, Verbose,
            u"RTCVideo Participant video channel has been opened for subscribing. ParticipantId=[%s] %s",
            *VideoLogId(Id), *Context());
    const TSharedPointer<FRTCParticipant> Found = FindParticipant(Id);
    if (!Found)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCVideo Participant not found for video opened. ParticipantId=[%s] %s",
                *VideoLogId(Id), *Context());
        return;
    }
    Found->bVideoChannelOpen = true;
    if (Found->bVideoReceive)
        UpdateParticipantSubscription(*Found, true, FCompletionRef());
}

void FRTCVideo::OnParticipantChannelClosed(const FWideString& ParticipantId)
{
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Participant video channel has been closed remotely. ParticipantId=[%s] %s",
            *VideoLogId(FProductUserId::FromString(ParticipantId)), *Context());
}

void FRTCVideo::OnParticipantMuteChanged(const FWideString& ParticipantId, bool bMuted, int32 Status)
{
    const FProductUserId Id = FProductUserId::FromString(ParticipantId);
    const char16_t* MuteText = bMuted ? u"muted" : u"unmuted";
    TAV_LOG(LogTAVRTC, Verbose,
            u"RTCVideo Participant video mute state changed. ParticipantId=[%s] Status=[%s] VideoStatus=[%s] %s",
            *VideoLogId(Id), MuteText, RTCVideoStatusName(Status), *Context());
    const int32 NewStatus = bMuted ? Status : VideoStatusEnabled;
    const TSharedPointer<FRTCParticipant> Found = FindParticipant(Id);
    if (!Found)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCVideo Participant not found for video mute change. ParticipantId=[%s] Status=[%s] "
                u"VideoStatus=[%s] %s",
                *VideoLogId(Id), MuteText, RTCVideoStatusName(Status), *Context());
        return;
    }
    if (Found->VideoStatus != NewStatus)
    {
        Found->VideoStatus = NewStatus;
        NotifyParticipantUpdated(*Found);
    }
}

void FRTCVideo::OnParticipantScreencastChanged(const FWideString& ParticipantId, bool bScreencast)
{
    const FProductUserId Id = FProductUserId::FromString(ParticipantId);
    const char16_t* StateText = bScreencast ? u"screencast" : u"default";
    TAV_LOG(LogTAVRTC, Verbose, u"RTCVideo Participant video screencast changed. ParticipantId=[%s] State=[%s] %s",
            *VideoLogId(Id), StateText, *Context());
    const TSharedPointer<FRTCParticipant> Found = FindParticipant(Id);
    if (!Found)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCVideo Participant not found for video screencast changed to %s. ParticipantId=[%s] %s", StateText,
                *VideoLogId(Id), *Context());
        return;
    }
    const int32 Flag = bScreencast ? 1 : 0;
    if (Found->VideoScreencast != Flag)
    {
        Found->VideoScreencast = Flag;
        NotifyParticipantUpdated(*Found);
    }
}

FRTCVideoEventHandlers MakeVideoEventHandlers(const TSharedPointer<FRTCRoomState>& State)
{
    const TWeakPointer<FRTCRoomState> Weak = State;
    auto With = [Weak](auto&& Step)
    {
        if (const TSharedPointer<FRTCRoomState> Pinned = Weak.Pin(); Pinned && Pinned->Video)
            Step(*Pinned->Video);
    };
    FRTCVideoEventHandlers Handlers;
    Handlers.OwnChannelFailed = [With](int32 Code) { With([&](FRTCVideo& V) { V.OnOwnChannelFailed(Code); }); };
    Handlers.OwnMuteChangedRemotely = [With](bool bMuted)
    { With([&](FRTCVideo& V) { V.OnOwnMuteChangedRemotely(bMuted); }); };
    Handlers.VideoReceived = [Weak](const FWideString& Id, LibRtc::VideoBuffer&& Frame)
    {
        const TSharedPointer<FRTCRoomState> Pinned = Weak.Pin();
        if (Pinned && Pinned->Video)
            Pinned->Video->OnVideoReceived(Id, std::move(Frame));
        // Otherwise the frame goes back to the conference client as the record dies.
    };
    Handlers.ParticipantChannelFailed = [With](const FWideString& Id, int32 Code)
    { With([&](FRTCVideo& V) { V.OnParticipantChannelFailed(Id, Code); }); };
    Handlers.ParticipantChannelOpened = [With](const FWideString& Id)
    { With([&](FRTCVideo& V) { V.OnParticipantChannelOpened(Id); }); };
    Handlers.ParticipantChannelClosed = [With](const FWideString& Id)
    { With([&](FRTCVideo& V) { V.OnParticipantChannelClosed(Id); }); };
    Handlers.ParticipantMuteChanged = [With](const FWideString& Id, bool bMuted, int32 Status)
    { With([&](FRTCVideo& V) { V.OnParticipantMuteChanged(Id, bMuted, Status); }); };
    Handlers.ParticipantScreencastChanged = [With](const FWideString& Id, bool bScreencast)
    { With([&](FRTCVideo& V) { V.OnParticipantScreencastChanged(Id, bScreencast); }); };
    return Handlers;
}
} // namespace Vell::Tarnwick
