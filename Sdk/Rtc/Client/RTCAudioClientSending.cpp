/// \file The RTCAudio client's sending and volume calls: their checks in order, each refusal completing inside the
/// call, and the hand-over to the local user or the room's audio channel.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "LibRtc/ApiGuards.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCCompletion.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SendAudioApi = u"TAV_RTCAudio_SendAudio";
constexpr const char16_t* AudioBufferName = u"TAV_RTCAudio_AudioBuffer";
constexpr const char16_t* UpdateSendingApi = u"TAV_RTCAudio_UpdateSending";
constexpr const char16_t* SendingVolumeApi = u"TAV_RTCAudio_UpdateSendingVolume";
constexpr const char16_t* ReceivingVolumeApi = u"TAV_RTCAudio_UpdateReceivingVolume";
constexpr const char16_t* SetPositionApi = u"TAV_RTCAudio_SetPosition";
constexpr const char16_t* UpdateReceivingApi = u"TAV_RTCAudio_UpdateReceiving";
constexpr const char16_t* ParticipantVolumeApi = u"TAV_RTCAudio_UpdateParticipantVolume";

bool IsNonEmpty(const char* Text)
{
    return Text && *Text;
}

bool IsVolume(float Volume)
{
    return Volume >= 0.0f && Volume <= 100.0f;
}

// Null addresses every participant.
bool IsParticipantOrNull(TAV_ProductUserId Id)
{
    return !Id || RTCAudioClientPrivate::IsLocalUser(Id);
}

// One asynchronous call's completion, shared by the paths that may complete it; called exactly once.
template <typename InfoType, typename CallbackType>
TSharedPointer<TRTCCompletion<InfoType>> MakeCompletion(void* ClientData, TAV_ProductUserId User, const char* Room,
                                                        CallbackType Callback)
{
    return MakeShared<TRTCCompletion<InfoType>>(Callback, ClientData, User, Room);
}

// The room's audio channel of a local user, without making either; the room itself is not pinned, so that a send
// from the game's own thread never ends it.
TSharedPointer<FRTCAudio> FindRoomAudio(const TSharedPointer<FRTCClient>& Client, FProductUserId User,
                                        const FWideString& Room)
{
    const TSharedPointer<FRTCLocalUser> Local = Client ? Client->FindLocalUser(User) : nullptr;
    return Local ? Local->FindRoomAudio(Room) : nullptr;
}
} // namespace

void FRTCAudioClient::RecordInvalidUse(const char16_t* Api) const
{
    MakeRtcUsageCall(Platform, Api).Record(EUsageOutcome::InvalidUsage);
}

TAV_EResult FRTCAudioClient::CheckCall(const char16_t* Api, int32 Version, bool bArgumentsValid) const
{
    const TUsageCall<> Call = MakeRtcUsageCall(Platform, Api);
    TAV_EResult Refusal = TAV_Success;
    if (!Call.CheckVersion(Version, 1, 1, LogTAVRTC, EUsageOutcome::NotRecorded))
        Refusal = TAV_IncompatibleVersion;
    else if (!RTCAudioClientPrivate::IsGameThread(Api))
        Refusal = TAV_InvalidRequest;
    else if (!bArgumentsValid)
        Refusal = TAV_InvalidParameters;
    Call.Check(Refusal);
    return Refusal;
}

TAV_EResult FRTCAudioClient::SendAudio(const TAV_RTCAudio_SendAudioOptions* Options)
{
    if (!RTCAudioClientPrivate::IsVersion(SendAudioApi, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    const TAV_RTCAudio_AudioBuffer* Buffer = Options->Buffer;
    if (!RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId) || !IsNonEmpty(Options->RoomName) || !Buffer ||
        !Buffer->Frames)
        return TAV_InvalidParameters;
    if (!RTCAudioClientPrivate::IsVersion(AudioBufferName, Buffer->ApiVersion))
        return TAV_IncompatibleVersion;
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    if (!Client || !Client->FindLocalUser(FProductUserId{Options->LocalUserId}))
        return TAV_NotFound;
    const TSharedPointer<FRTCAudio> Audio =
        FindRoomAudio(Client, FProductUserId{Options->LocalUserId}, WideFromUtf8(Options->RoomName));
    const TSharedPointer<IAudioRecorder> Recorder = Audio ? Audio->GetRecorder() : nullptr;
    if (!Recorder)
        return TAV_NotFound;
    return Recorder->SendAudio(
        FRTCAudioBuffer{1, Buffer->Frames, Buffer->FramesCount, Buffer->SampleRate, Buffer->Channels});
}

void FRTCAudioClient::UpdateSending(const TAV_RTCAudio_UpdateSendingOptions* Options, void* ClientData,
                                    TGameFunction<TAV_RTCAudio_OnUpdateSendingCallback> Callback)
{
    auto Completion = MakeCompletion<TAV_RTCAudio_UpdateSendingCallbackInfo>(ClientData, Options->LocalUserId,
                                                                             Options->RoomName, Callback);
    Completion->GetInfo().AudioStatus = Options->AudioStatus;
    const TAV_EResult Refusal =
        CheckCall(UpdateSendingApi, Options->ApiVersion,
                  RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId) && IsNonEmpty(Options->RoomName));
    if (Refusal != TAV_Success)
    {
        Completion->Complete(Refusal);
        return;
    }
    UpdateSendingRoute(FProductUserId{Options->LocalUserId}, WideFromUtf8(Options->RoomName),
                       ERTCAudioStatus(Options->AudioStatus),
                       [Completion](TAV_EResult Result) { Completion->Complete(Result); });
}

void FRTCAudioClient::UpdateSendingRoute(FProductUserId User, const FWideString& RoomName, ERTCAudioStatus Status,
                                         TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<FRTCAudio> Audio = FindRoomAudio(Owner.Pin(), User, RoomName);
    if (!Audio)
    {
        Completion(TAV_NotFound);
        return;
    }
    Audio->UpdateSending(Status, std::move(Completion));
}

void FRTCAudioClient::UpdateReceiving(const TAV_RTCAudio_UpdateReceivingOptions* Options, void* ClientData,
                                      TGameFunction<TAV_RTCAudio_OnUpdateReceivingCallback> Callback)
{
    auto Completion = MakeCompletion<TAV_RTCAudio_UpdateReceivingCallbackInfo>(ClientData, Options->LocalUserId,
                                                                               Options->RoomName, Callback);
    Completion->GetInfo().ParticipantId = Options->ParticipantId;
    Completion->GetInfo().bAudioEnabled = Options->bAudioEnabled;
    const TAV_EResult Refusal =
        CheckCall(UpdateReceivingApi, Options->ApiVersion,
                  RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId) &&
                      IsParticipantOrNull(Options->ParticipantId) && IsNonEmpty(Options->RoomName));
    if (Refusal != TAV_Success)
    {
        Completion->Complete(Refusal);
        return;
    }
    const TSharedPointer<FRTCAudio> Audio =
        FindRoomAudio(Owner.Pin(), FProductUserId{Options->LocalUserId}, WideFromUtf8(Options->RoomName));
    if (!Audio)
    {
        Completion->Complete(TAV_NotFound);
        return;
    }
    Audio->UpdateReceiving(FProductUserId{Options->ParticipantId}, Options->bAudioEnabled != 0,
                           [Completion](TAV_EResult Result) { Completion->Complete(Result); });
}

void FRTCAudioClient::UpdateParticipantVolume(const TAV_RTCAudio_UpdateParticipantVolumeOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_RTCAudio_OnUpdateParticipantVolumeCallback> Callback)
{
    auto Completion = MakeCompletion<TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo>(ClientData, Options->LocalUserId,
                                                                                       Options->RoomName, Callback);
    Completion->GetInfo().ParticipantId = Options->ParticipantId;
    Completion->GetInfo().Volume = Options->Volume;
    const TAV_EResult Refusal = CheckCall(ParticipantVolumeApi, Options->ApiVersion,
                                          RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId) &&
                                              IsParticipantOrNull(Options->ParticipantId) &&
                                              IsNonEmpty(Options->RoomName) && IsVolume(Options->Volume));
    if (Refusal != TAV_Success)
    {
        Completion->Complete(Refusal);
        return;
    }
    const TSharedPointer<FRTCAudio> Audio =
        FindRoomAudio(Owner.Pin(), FProductUserId{Options->LocalUserId}, WideFromUtf8(Options->RoomName));
    Completion->Complete(Audio ? Audio->UpdateParticipantVolume(FProductUserId{Options->ParticipantId}, Options->Volume)
                               : TAV_NotFound);
}

template <typename InfoType, typename OptionsType, typename CallbackType>
void FRTCAudioClient::UpdateVolume(const char16_t* Api, const OptionsType* Options, void* ClientData,
                                   CallbackType Callback, bool bSending)
{
    auto Completion = MakeCompletion<InfoType>(ClientData, Options->LocalUserId, Options->RoomName, Callback);
    Completion->GetInfo().Volume = Options->Volume;
    const bool bRoomValid = !Options->RoomName || *Options->RoomName;
    const TAV_EResult Refusal =
        CheckCall(Api, Options->ApiVersion,
                  RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId) && bRoomValid && IsVolume(Options->Volume));
    if (Refusal != TAV_Success)
    {
        Completion->Complete(Refusal);
        return;
    }
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    const TSharedPointer<FRTCLocalUser> Local =
        Client ? Client->FindLocalUser(FProductUserId{Options->LocalUserId}) : nullptr;
    if (!Local)
    {
        Completion->Complete(TAV_NotFound);
        return;
    }
    TOptionalValue<FWideString> RoomName;
    if (Options->RoomName)
        RoomName = WideFromUtf8(Options->RoomName);
    auto Done = [Completion](TAV_EResult Result) { Completion->Complete(Result); };
    if (bSending)
        Local->UpdateSendingVolume(RoomName, Options->Volume, std::move(Done));
    else
        Local->UpdateReceivingVolume(RoomName, Options->Volume, std::move(Done));
}

void FRTCAudioClient::UpdateSendingVolume(const TAV_RTCAudio_UpdateSendingVolumeOptions* Options, void* ClientData,
                                          TGameFunction<TAV_RTCAudio_OnUpdateSendingVolumeCallback> Callback)
{
    UpdateVolume<TAV_RTCAudio_UpdateSendingVolumeCallbackInfo>(SendingVolumeApi, Options, ClientData, Callback, true);
}

void FRTCAudioClient::UpdateReceivingVolume(const TAV_RTCAudio_UpdateReceivingVolumeOptions* Options, void* ClientData,
                                            TGameFunction<TAV_RTCAudio_OnUpdateReceivingVolumeCallback> Callback)
{
    UpdateVolume<TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo>(ReceivingVolumeApi, Options, ClientData, Callback,
                                                                 false);
}

TAV_EResult FRTCAudioClient::SetPosition(int32 ApiVersion, TAV_ProductUserId LocalUserId, const char* RoomName,
                                         const float (&Position)[3])
{
    const TAV_EResult Refusal =
        CheckCall(SetPositionApi, ApiVersion, RTCAudioClientPrivate::IsLocalUser(LocalUserId) && IsNonEmpty(RoomName));
    if (Refusal != TAV_Success)
        return Refusal;
    const TSharedPointer<FRTCAudio> Audio =
        FindRoomAudio(Owner.Pin(), FProductUserId{LocalUserId}, WideFromUtf8(RoomName));
    return Audio ? Audio->SetPosition(Position) : TAV_NotFound;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
// Positional audio is not offered: the slot above is reached by no export.
TAV_EResult TAV_RTCAudio_SetPosition(TAV_HRTCAudio, const TAV_RTCAudio_SetPositionOptions*)
{
    return TAV_InvalidParameters;
}
} // namespace TavHandWritten
