/// \file The media-service client's requests: own mute and video state, subscriptions, quality, block, position,
/// the audio-processing reloads, the join message and the join update.
#include "Core/Text/Guid.h"
#include "Core/Version/LibraryVersion.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"

namespace LibRtc
{
namespace
{
// The reason values of the own video state.
constexpr uint32 VideoOffByUser = 5;
constexpr uint32 VideoOnReason = 0;
} // namespace

void FMediaServiceClient::SendMuteAudio(FConferenceRef Conference, int32 IsMuted, uint32 ReasonEnum)
{
    FMuteAudioMessage Message;
    Message.IsMuted = IsMuted;
    Message.UserToken = Conference->OwnParticipant->Id;
    Message.ReasonEnum = ReasonEnum;
    SendMessage(Conference, std::move(Message));
}

void FMediaServiceClient::SendAudioOnly(FConferenceRef Conference, int32 IsAudioOnly, uint32 ReasonEnum)
{
    FAudioOnlyMessage Message;
    Message.IsAudioOnly = IsAudioOnly;
    Message.UserToken = Conference->OwnParticipant->Id;
    Message.ReasonEnum = ReasonEnum;
    SendMessage(Conference, std::move(Message));
}

void FMediaServiceClient::MuteAudio(FConferenceRef Conference, TOptionalValue<int32> Reason)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Mute<Audio>");
    // Kept also when it cannot go out now: a reconnection's "join_res" sends it again.
    Conference->LastMuteAudio = 1;
    Conference->LastMuteReasonEnum = MapMuteReason(Reason);
    if (HasControlChannel(Conference) && IsMediaConnected(Conference))
        SendMuteAudio(Conference, 1, MapMuteReason(Reason));
}

void FMediaServiceClient::UnmuteAudio(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Unmute<Audio>");
    Conference->LastMuteAudio = 0;
    Conference->LastMuteReasonEnum = 0;
    if (HasControlChannel(Conference) && IsMediaConnected(Conference))
        SendMuteAudio(Conference, 0, 0);
}

void FMediaServiceClient::MuteVideo(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Mute<Video>");
    Conference->LastAudioOnly = 1;
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    if (!Wrapper.MediaOptions.bLocalVideoMuted)
    {
        Wrapper.MediaOptions.bLocalVideoMuted = true;
        Wrapper.StartNegotiation();
    }
    SendAudioOnly(Conference, 1, VideoOffByUser);
}

void FMediaServiceClient::UnmuteVideo(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Unmute<Video>");
    Conference->LastAudioOnly = 0;
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    if (Wrapper.MediaOptions.bLocalVideoMuted)
    {
        Wrapper.MediaOptions.bLocalVideoMuted = false;
        Wrapper.StartNegotiation();
    }
    SendAudioOnly(Conference, 0, VideoOnReason);
}

void FMediaServiceClient::ReloadConnection(FConferenceRef Conference)
{
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    const TWeakPointer<FMediaServiceClient> WeakClient = GetWeakSelf();
    Abort(Conference,
          [WeakClient](const TSharedPointer<FConference>& Target, int32, const FWideString&)
          {
              if (TSharedPointer<FMediaServiceClient> Client = WeakClient.Pin())
              {
                  FMediaServiceError Failure;
                  Failure.Code = EMediaServiceError::RtcpReloading;
                  Failure.Message = u"The connection was interrupted due to rtcp reloading";
                  Client->TryReconnect(Target, Failure);
              }
          });
}

void FMediaServiceClient::UpdateAEC(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::UpdateAEC");
    ReloadConnection(Conference);
}

void FMediaServiceClient::UpdateNS(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::UpdateNS");
    ReloadConnection(Conference);
}

void FMediaServiceClient::UpdateAGC(FConferenceRef Conference)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::UpdateAGC");
    ReloadConnection(Conference);
}

void FMediaServiceClient::ChangeSubscription(FConferenceRef Conference, const FWideString& ParticipantId, bool bVideo,
                                             bool bWanted)
{
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    const TSharedPointer<FParticipant> Participant = Conference->GetParticipantById(ParticipantId);
    if (!Participant)
        return;
    (bVideo ? Participant->bVideoWanted : Participant->bAudioWanted) = bWanted;
    SendMessage(Conference, FSubscribeMessage{ParticipantId, Participant->bAudioWanted, Participant->bVideoWanted, 0});
}

void FMediaServiceClient::SubscribeVideo(FConferenceRef Conference, const FWideString& ParticipantId)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Subscribe<Video>");
    ChangeSubscription(Conference, ParticipantId, true, true);
}

void FMediaServiceClient::SubscribeAudio(FConferenceRef Conference, const FWideString& ParticipantId)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Subscribe<Audio>");
    ChangeSubscription(Conference, ParticipantId, false, true);
}

void FMediaServiceClient::UnsubscribeVideo(FConferenceRef Conference, const FWideString& ParticipantId)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Unsubscribe<Video>");
    ChangeSubscription(Conference, ParticipantId, true, false);
}

void FMediaServiceClient::UnsubscribeAudio(FConferenceRef Conference, const FWideString& ParticipantId)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::Unsubscribe<Audio>");
    ChangeSubscription(Conference, ParticipantId, false, false);
}

void FMediaServiceClient::ChangeParticipantBlockState(FConferenceRef Conference, const FWideString& ParticipantId,
                                                      bool bBlock)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::ChangeParticipantBlockState");
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    if (Conference->GetParticipantById(ParticipantId))
        SendMessage(Conference, FBlockMessage{ParticipantId, bBlock});
}

void FMediaServiceClient::UpdatePreferredQuality(FConferenceRef Conference, const FWideString& ParticipantId,
                                                 int32 Width, int32 Height, int32 Framerate)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::UpdatePreferredQuality");
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    FVideoResolutionMessage Message;
    Message.UserToken = Conference->OwnParticipant->Id;
    Message.SenderToken = ParticipantId;
    Message.Width = static_cast<uint32>(Width);
    Message.Height = static_cast<uint32>(Height);
    Message.Framerate = static_cast<uint32>(Framerate);
    SendMessage(Conference, std::move(Message));
}

void FMediaServiceClient::UpdateUserPosition(FConferenceRef Conference, float X, float Y, float Z)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::UpdateUserPosition");
    if (!HasControlChannel(Conference) || !IsMediaConnected(Conference))
        return;
    FPositionMessage Message;
    Message.Position.Add(X);
    Message.Position.Add(Y);
    Message.Position.Add(Z);
    SendMessage(Conference, std::move(Message));
}

void FMediaServiceClient::SendJoinUpdateMessage(FConferenceRef Conference, const FWideString& Fingerprint)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::SendJoinUpdateMessage");
    if (HasControlChannel(Conference) && IsMediaConnected(Conference))
        SendMessage(Conference, FJoinUpdateMessage{Fingerprint});
}

TSharedPointer<FJoinMessage> FMediaServiceClient::CreateJoinMessage(FConferenceRef Conference) const
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::CreateJoinMessage");
    const FConferenceOptions& Options = Conference->Options;
    TSharedPointer<FJoinMessage> Message = MakeShared<FJoinMessage>();
    // The room name is the join's ticket.
    Message->Ticket = Conference->Options.RoomName;
    Message->UserToken = Conference->OwnParticipant->Id;
    TArray<FWideString>& Features = Message->Options;
    Features.Add(u"subscribe");
    if (Options.bDtx)
        Features.Add(u"dtx");
    Features.Add(u"rtcp_rsize");
    Features.Add(u"new_audio_only_reasons");
    Features.Add(u"v2");
    Features.Add(u"unified_plan");
    if (Options.bSimulcast)
        Features.Add(u"simulcast");
    if (Options.bRtx)
        Features.Add(u"rtx");
    if (Options.bDataEnabled)
        Features.Add(u"sctp");
    Features.Add(u"speaking");
    if (Options.bEcho != 0)
        Features.Add(u"echo");
    if (Options.bReservedAudioStreams)
        Features.Add(u"reserved_audio_streams");
    if (Options.bTestForceProximityRoom)
        Features.Add(u"test_force_proximity_room");
    Message->Version = TAV_VERSION_WIDE_TEXT;
    // The server may rely on the operating system's name.
    Message->Device.Os = DeviceInfo.Os;
    Message->Device.Model = DeviceInfo.Model;
    Message->Device.Manufacturer = DeviceInfo.Manufacturer;
    Message->Device.OnlinePlatformType = FWideString::Sprintf(u"%d", Conference->OnlinePlatformType);
    Message->Status = FUserStatus{1, 1, 1, 6, 0};
    Message->ConnectionId = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::PlainHex);
    if (Options.bDataEnabled)
        Message->Data = FDataChannelOptions{Options.bDataReliable, true};
    if (Options.bReservedAudioStreams && Options.ReservedAudioStreamsPoolSize.IsSet())
        Message->ReservedAudioStreamsMaxPoolSize = *Options.ReservedAudioStreamsPoolSize;
    if (Options.bTestForceProximityRoom)
        Message->Test = FJoinTestOptions{Options.ForceProximityDistance};
    return Message;
}
} // namespace LibRtc
