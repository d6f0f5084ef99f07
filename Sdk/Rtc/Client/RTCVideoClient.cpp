/// \file The RTCVideo interface: checks, hand-over and the frame releases.
#include "Sdk/Rtc/Client/RTCVideoClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Time/CalendarTime.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/ServiceLocator.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Sdk/Rtc/Video/RTCVideo.h"

#include <mutex>
#include <string>
#include <thread>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* AddReceivedApi = u"TAV_RTCVideo_AddNotifyVideoReceived";
constexpr const char16_t* RemoveReceivedApi = u"TAV_RTCVideo_RemoveNotifyVideoReceived";
constexpr const char16_t* AddUpdatedApi = u"TAV_RTCVideo_AddNotifyParticipantUpdated";
constexpr const char16_t* RemoveUpdatedApi = u"TAV_RTCVideo_RemoveNotifyParticipantUpdated";
constexpr const char16_t* FrameFormatApi = u"TAV_RTCVideo_CreateOutgoingVideoFrameFormat";
constexpr const char16_t* AdaptApi = u"TAV_RTCVideo_SetAdaptVideoFrameCallback";
constexpr const char16_t* AllocationApi = u"TAV_RTCVideo_SetVideoAllocationCallback";
constexpr const char16_t* ReleaseApi = u"TAV_RTCVideo_SetVideoReleaseCallback";
constexpr const char16_t* SendApi = u"TAV_RTCVideo_SendVideo";
constexpr const char16_t* BufferApi = u"TAV_RTCVideo_VideoBuffer";
constexpr const char16_t* SendingApi = u"TAV_RTCVideo_UpdateSending";
constexpr const char16_t* ReceivingApi = u"TAV_RTCVideo_UpdateReceiving";

// The calendar counts 100 ns ticks from 0001-01-01 UTC.
constexpr int64 VideoTicksPerMicrosecond = 10;

bool VideoIsGameThread(const char16_t* Api)
{
    if (LibRtc::InGameThreadChecker() == 0)
        return true;
    TAV_LOG(LogTAVRTC, Warning, u"Attempted to call '%s' in a non-game thread context.", Api);
    return false;
}

// The frame sends' check: any thread, once per frame, so without the game-thread usage frame.
bool VideoIsVersion(const char16_t* Api, int32 Version, int32 Max = 1)
{
    return CheckApiVersion(Api, Version, 1, Max, LogTAVRTC) == TAV_Success;
}

// The version (1) as a step of Call, which counts nothing itself.
bool VideoIsVersion(const TUsageCall<>& Call, int32 Version)
{
    return Call.CheckVersion(Version, 1, 1, LogTAVRTC, EUsageOutcome::NotRecorded);
}

bool VideoIsLocalUser(TAV_ProductUserId Id)
{
    return Id && FAccountIdRegistry::IsReady() && FAccountIdRegistry::ContainsProductUserId(Id);
}

bool VideoIsNonEmpty(const char* Text)
{
    return Text && *Text;
}

bool VideoGuardsRefuse()
{
    return LibRtc::ShutdownInProgressChecker() != 0 || LibRtc::InitializeChecker() != 0 ||
           LibRtc::InGameThreadChecker() != 0;
}

// The completion of one UpdateSending or UpdateReceiving call: the game's values, its own copy of the room name,
// called exactly once.
template <typename InfoType, typename CallbackType> struct TVideoCompletionHolder
{
    InfoType Info{};
    std::string RoomName;
    bool bHasRoomName = false;
    CallbackType Callback = nullptr;

    void Complete(TAV_EResult Result)
    {
        Info.ResultCode = Result;
        Info.RoomName = bHasRoomName ? RoomName.c_str() : nullptr;
        Callback(&Info);
    }
};

template <typename InfoType, typename CallbackType>
TSharedPointer<TVideoCompletionHolder<InfoType, CallbackType>> MakeVideoHolder(void* ClientData, TAV_ProductUserId User,
                                                                               const char* Room, CallbackType Callback)
{
    auto Holder = MakeShared<TVideoCompletionHolder<InfoType, CallbackType>>();
    Holder->Info.ClientData = ClientData;
    Holder->Info.LocalUserId = User;
    Holder->bHasRoomName = Room != nullptr;
    Holder->RoomName = Room ? Room : "";
    Holder->Callback = Callback;
    return Holder;
}

// The room's video channel of the local user, found under the table's and the user's locks (shared). The room state
// is held with it: a frame sent from another thread may race the room's end on the game thread.
TSharedPointer<FRTCVideo> FindRoomVideo(const TWeakPointer<FRTCClient>& Owner, TAV_ProductUserId User, const char* Room,
                                        TSharedPointer<FRTCRoomState>& OutState)
{
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    const TSharedPointer<FRTCLocalUser> Local = Client ? Client->FindLocalUser(FProductUserId{User}) : nullptr;
    // The room itself is not pinned: a send from the game's own thread never ends it.
    OutState = Local ? Local->FindRoomState(WideFromUtf8(Room)) : nullptr;
    return OutState ? OutState->Video : nullptr;
}
} // namespace

FRTCVideoClient::FRTCVideoClient(TWeakPointer<FRTCClient> InOwner) : Owner(std::move(InOwner)) {}

FRTCVideoClient::~FRTCVideoClient() = default;

bool FRTCVideoClient::Init(const TSharedPointer<FRTCPlatform>& InPlatform)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCVideoClient::Init");
    Platform = InPlatform;
    return true;
}

void FRTCVideoClient::Tick(float)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCVideoClient::Tick");
}

void FRTCVideoClient::Shutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCVideoClient::Shutdown");
    {
        const FPlatformScope Wait("Vell::Tarnwick::FRTCVideoClient::WaitBuffersRelease");
        // Bounded: a frame the conference client never drops must not hang the game's shutdown.
        const double Deadline = FPlatformClock::Seconds() + ShutdownWaitSeconds;
        while (FramesInFlight.load() > 0 && FPlatformClock::Seconds() < Deadline)
            std::this_thread::yield();
        if (const int32 Left = FramesInFlight.load(); Left > 0)
        {
            TAV_LOG(LogTAVRTC, Error, u"RTCVideo Shutdown gave up waiting for sent frames to be released. Count=[%d]",
                    Left);
        }
    }
    const std::unique_lock Guard(ReleaseLock);
    ReleaseCallback.Reset();
}

template <typename InfoType, typename CallbackType>
static uint64 AddVideoNotify(const TWeakPointer<FRTCClient>& Owner, const TUsageCall<>& Call, int32 Version,
                             TAV_ProductUserId User, const char* Room, void* ClientData, CallbackType Callback)
{
    if (!VideoIsVersion(Call, Version) || !VideoIsGameThread(Call.GetApiName()) || !VideoIsLocalUser(User) ||
        !VideoIsNonEmpty(Room))
        return 0;
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    const TSharedPointer<FRTCLocalUser> Local = Client ? Client->GetOrCreateLocalUser(FProductUserId{User}) : nullptr;
    if (!Local)
        return 0;
    return FRTCNotificationRegistry::AddNotify<InfoType>(*Local, WideFromUtf8(Room), ClientData, Callback);
}

template <typename InfoType>
static void RemoveVideoNotify(const TWeakPointer<FRTCClient>& Owner, const char16_t* Api, uint64 NotificationId)
{
    if (!VideoIsGameThread(Api))
        return;
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->RemoveNotification(NotificationId, [](FRTCLocalUser& User, uint64& Id)
                                   { return FRTCNotificationRegistry::RemoveNotify<InfoType>(User, Id); });
}

uint64 FRTCVideoClient::AddNotifyVideoReceived(const TAV_RTCVideo_AddNotifyVideoReceivedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_RTCVideo_OnVideoReceivedCallback> Callback)
{
    return AddVideoNotify<TAV_RTCVideo_VideoReceivedCallbackInfo>(Owner, MakeRtcUsageCall(Platform, AddReceivedApi),
                                                                  Options->ApiVersion, Options->LocalUserId,
                                                                  Options->RoomName, ClientData, Callback);
}

void FRTCVideoClient::RemoveNotifyVideoReceived(uint64 NotificationId)
{
    RemoveVideoNotify<TAV_RTCVideo_VideoReceivedCallbackInfo>(Owner, RemoveReceivedApi, NotificationId);
}

uint64 FRTCVideoClient::AddNotifyParticipantUpdated(const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions* Options,
                                                    void* ClientData,
                                                    TGameFunction<TAV_RTCVideo_OnParticipantUpdatedCallback> Callback)
{
    return AddVideoNotify<TAV_RTCVideo_ParticipantUpdatedCallbackInfo>(Owner, MakeRtcUsageCall(Platform, AddUpdatedApi),
                                                                       Options->ApiVersion, Options->LocalUserId,
                                                                       Options->RoomName, ClientData, Callback);
}

void FRTCVideoClient::RemoveNotifyParticipantUpdated(uint64 NotificationId)
{
    RemoveVideoNotify<TAV_RTCVideo_ParticipantUpdatedCallbackInfo>(Owner, RemoveUpdatedApi, NotificationId);
}

// The three frame-service calls: the checks, then the conference client's answer (any non-zero refuses).
template <typename AskType> static TAV_EResult FrameServiceCall(const TUsageCall<>& Call, int32 Version, AskType&& Ask)
{
    if (!VideoIsVersion(Call, Version))
        return TAV_IncompatibleVersion;
    if (!VideoIsGameThread(Call.GetApiName()))
        return TAV_InvalidRequest;
    if (VideoGuardsRefuse())
        return TAV_InvalidParameters;
    const TSharedPointer<LibRtc::FVideoFrameService> Service = LibRtc::GetVideoFrameService();
    return Service && Ask(*Service) == 0 ? TAV_Success : TAV_InvalidParameters;
}

TAV_EResult
FRTCVideoClient::CreateOutgoingVideoFrameFormat(const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions* Options)
{
    return FrameServiceCall(MakeRtcUsageCall(Platform, FrameFormatApi), Options->ApiVersion,
                            [Options](LibRtc::FVideoFrameService& Service)
                            { return Service.CreateOutgoingVideoFrameFormat(Options, nullptr); });
}

TAV_EResult FRTCVideoClient::SetAdaptVideoFrameCallback(const TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions* Options)
{
    return FrameServiceCall(MakeRtcUsageCall(Platform, AdaptApi), Options->ApiVersion,
                            [Options](LibRtc::FVideoFrameService& Service)
                            {
                                return Service.SetAdaptVideoFrameCallback(
                                    const_cast<TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions*>(Options), nullptr);
                            });
}

TAV_EResult FRTCVideoClient::SetVideoAllocationCallback(const TAV_RTCVideo_SetVideoAllocationCallbackOptions* Options,
                                                        void* ClientData)
{
    return FrameServiceCall(MakeRtcUsageCall(Platform, AllocationApi), Options->ApiVersion,
                            [Options, ClientData](LibRtc::FVideoFrameService& S)
                            {
                                return S.SetVideoAllocationCallback(
                                    ClientData, const_cast<TAV_RTCVideo_SetVideoAllocationCallbackOptions*>(Options));
                            });
}

TAV_EResult FRTCVideoClient::SetVideoReleaseCallback(const TAV_RTCVideo_SetVideoReleaseCallbackOptions* Options,
                                                     void* ClientData)
{
    if (!VideoIsVersion(MakeRtcUsageCall(Platform, ReleaseApi), Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (!VideoIsGameThread(ReleaseApi))
        return TAV_InvalidRequest;
    TSharedPointer<const FRelease> Made;
    if (Options->ReleaseCallback != nullptr)
        Made = MakeShared<FRelease>(FRelease{ClientData, TGameFunction(Options->ReleaseCallback)});
    TSharedPointer<const FRelease> Previous;
    {
        const std::unique_lock Guard(ReleaseLock);
        Previous = std::move(ReleaseCallback);
        ReleaseCallback = std::move(Made);
    }
    return TAV_Success;
}

void FRTCVideoClient::ReleaseFrame(void* FrameHandle)
{
    TSharedPointer<const FRelease> Release;
    {
        const std::shared_lock Guard(ReleaseLock);
        Release = ReleaseCallback;
    }
    if (Release)
    {
        const TAV_RTCVideo_VideoReleaseInfo Info{Release->ClientData, FrameHandle};
        Release->Callback(&Info);
    }
    FramesInFlight.fetch_sub(1);
}

TAV_EResult FRTCVideoClient::SendVideo(const TAV_RTCVideo_SendVideoOptions* Options)
{
    const TAV_RTCVideo_VideoBuffer* Given = Options->Buffer;
    if (!Given)
        return TAV_InvalidParameters;
    LibRtc::VideoBuffer Frame;
    Frame.Leading = Given->ApiVersion;
    Frame.FrameType = Given->FrameType >= 1 && Given->FrameType <= 3 ? Given->FrameType : 0;
    Frame.Data = static_cast<const uint8*>(Given->FrameData);
    Frame.Width = int32(Given->Width);
    Frame.Height = int32(Given->Height);
    Frame.Timestamp =
        Given->TimestampUs != 0 ? Given->TimestampUs : FCalendarTime::UtcNow().TickCount / VideoTicksPerMicrosecond;
    Frame.Rotation = Given->AuxValue;
    Frame.ReleaseArgument = uint64(reinterpret_cast<uintptr_t>(Given->FrameHandle));
    // The frame keeps the client alive until its release has run, whichever thread drops it.
    Frame.ReleaseCallable = [Self = PinSelf()](uint64 Handle)
    { Self->ReleaseFrame(reinterpret_cast<void*>(uintptr_t(Handle))); };
    FramesInFlight.fetch_add(1);
    // Every refusal below releases the frame as it goes out of scope, before the call returns.
    if (!VideoIsVersion(SendApi, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (!VideoIsLocalUser(Options->LocalUserId) || !VideoIsNonEmpty(Options->RoomName) || !Given->FrameData)
        return TAV_InvalidParameters;
    if (!VideoIsVersion(BufferApi, Given->ApiVersion, 2))
        return TAV_IncompatibleVersion;
    TSharedPointer<FRTCRoomState> State;
    const TSharedPointer<FRTCVideo> Video = FindRoomVideo(Owner, Options->LocalUserId, Options->RoomName, State);
    if (!Video)
        return TAV_NotFound;
    return Video->SendVideo(std::move(Frame));
}

// The update calls' checks in order, each refusal completing the holder (and all but a missing room counted as
// invalid use); the room's video channel when they pass.
template <typename HolderType>
TSharedPointer<FRTCVideo> FRTCVideoClient::CheckUpdate(const char16_t* Api, int32 Version, TAV_ProductUserId LocalUser,
                                                       const char* RoomName, HolderType& Holder)
{
    const TUsageCall<> Call = MakeRtcUsageCall(Platform, Api);
    TAV_EResult Refusal = TAV_Success;
    if (!VideoIsVersion(Call, Version))
        Refusal = TAV_IncompatibleVersion;
    else if (!VideoIsGameThread(Api))
        Refusal = TAV_InvalidRequest;
    else if (!VideoIsLocalUser(LocalUser) || !VideoIsNonEmpty(RoomName))
        Refusal = TAV_InvalidParameters;
    if (!Call.Check(Refusal))
    {
        Holder.Complete(Refusal);
        return nullptr;
    }
    TSharedPointer<FRTCRoomState> State;
    TSharedPointer<FRTCVideo> Video = FindRoomVideo(Owner, LocalUser, RoomName, State);
    if (!Video)
        Holder.Complete(TAV_NotFound);
    return Video;
}

void FRTCVideoClient::UpdateSending(const TAV_RTCVideo_UpdateSendingOptions* Options, void* ClientData,
                                    TGameFunction<TAV_RTCVideo_OnUpdateSendingCallback> Callback)
{
    auto Holder = MakeVideoHolder<TAV_RTCVideo_UpdateSendingCallbackInfo>(ClientData, Options->LocalUserId,
                                                                          Options->RoomName, Callback);
    Holder->Info.VideoStatus = Options->VideoStatus;
    const TSharedPointer<FRTCVideo> Video =
        CheckUpdate(SendingApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, *Holder);
    if (!Video)
        return;
    Video->UpdateSending(Options->VideoStatus, [Holder](TAV_EResult Result) { Holder->Complete(Result); });
}

void FRTCVideoClient::UpdateReceiving(const TAV_RTCVideo_UpdateReceivingOptions* Options, void* ClientData,
                                      TGameFunction<TAV_RTCVideo_OnUpdateReceivingCallback> Callback)
{
    auto Holder = MakeVideoHolder<TAV_RTCVideo_UpdateReceivingCallbackInfo>(ClientData, Options->LocalUserId,
                                                                            Options->RoomName, Callback);
    Holder->Info.ParticipantId = Options->ParticipantId;
    Holder->Info.Receive = Options->Receive;
    const TSharedPointer<FRTCVideo> Video =
        CheckUpdate(ReceivingApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, *Holder);
    if (!Video)
        return;
    const FProductUserId Participant = VideoIsLocalUser(Options->ParticipantId) ? FProductUserId{Options->ParticipantId}
                                                                                : FProductUserId::GetInvalid();
    Video->UpdateReceiving(Participant, Options->Receive != 0, Options->PreferredWidth, Options->PreferredHeight,
                           Options->PreferredFrameRate, [Holder](TAV_EResult Result) { Holder->Complete(Result); });
}
} // namespace Vell::Tarnwick
