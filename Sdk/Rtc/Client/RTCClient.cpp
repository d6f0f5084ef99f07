#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCVideoClient.h"

#include "Core/Logging/LogMacros.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <mutex>
#include <new>

namespace Vell::Tarnwick
{
namespace
{
// Run at once when the change is reported on the game thread, else queued for it.
constexpr FInvokeAsyncMode StatusChangeMode{EInvokeAsyncModes::GameThread,
                                            EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly};

// The library shutdown reaches the conference client's clean-up through the hook installed at load.
[[maybe_unused]] const bool GTearDownHookInstalled =
    (LibRtc::FWebRtcFacade::SetConferenceTearDownHook([] { FRTCClient::TearDown(); }), true);

bool ConferenceGuardsPass()
{
    return LibRtc::ShutdownInProgressChecker() == 0 && LibRtc::InitializeChecker() == 0 &&
           LibRtc::InGameThreadChecker() == 0;
}
} // namespace

FRTCClient::FRTCClient() : FRTCClient(MakeShared<FRTCPlatform>()) {}

FRTCClient::FRTCClient(TSharedPointer<FRTCPlatform> InRtcPlatform)
    : RtcPlatform(std::move(InRtcPlatform)), SessionKey(RtcPlatform->GetSessionKey())
{
}

FRTCClient::~FRTCClient()
{
    ReleaseVideoHandle();
    ReleaseAudioHandle();
}

bool FRTCClient::Init(TSharedPointer<FVaveRazidPlatform> Platform)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCClient::Init");
    const TWeakPointer<FVaveRazidPlatform> Owner = Platform;
    AsyncAudioApiDelegateRef = HoldAsyncAudioApiDelegate();
    if (!RtcPlatform->Init(std::move(Platform)))
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCClient Unable to do rtc platform initialization");
        return false;
    }
    RtcPlatformWeak = RtcPlatform;
    AudioClient = MakeShared<FRTCAudioClient>(GetWeakSelf());
    VideoClient = MakeShared<FRTCVideoClient>(GetWeakSelf());
    DataClient = MakeShared<FRTCDataClient>(GetWeakSelf());
    // The clients already made stay until Shutdown when one refuses.
    if (!AudioClient->Init(RtcPlatform) || !VideoClient->Init(RtcPlatform) || !DataClient->Init(RtcPlatform))
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCClient Unable to do initial load of dependent rtc modules");
        return false;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (!Pinned)
        return true;
    const TWeakPointer<FRTCClient> Self = GetWeakSelf();
    const TWeakPointer<FRTCPlatform> WeakPlatform = RtcPlatform;
    NetworkStatusListener = Pinned->AddNetworkStatusListener(
        [Self, WeakPlatform](int32 Previous, int32 Current)
        {
            const TSharedPointer<FRTCPlatform> Rtc = WeakPlatform.Pin();
            if (!Rtc)
                return;
            Rtc->GetAsyncDispatcher()->Invoke(u"NotifyNetworkStatusChanged", StatusChangeMode,
                                              [Self, Previous, Current]
                                              {
                                                  const FPlatformScope Work("NotifyNetworkStatusChanged");
                                                  if (const TSharedPointer<FRTCClient> Client = Self.Pin())
                                                      Client->HandleNetworkStatusChanged(Previous, Current);
                                              });
        });
    ApplicationStatusListener = Pinned->AddApplicationStatusListener(
        [Self, WeakPlatform](int32 Previous, int32 Current, double Seconds)
        {
            const TSharedPointer<FRTCPlatform> Rtc = WeakPlatform.Pin();
            if (!Rtc)
                return;
            Rtc->GetAsyncDispatcher()->Invoke(u"NotifyApplicationStatusChanged", StatusChangeMode,
                                              [Self, Previous, Current, Seconds]
                                              {
                                                  const FPlatformScope Work("NotifyApplicationStatusChanged");
                                                  if (const TSharedPointer<FRTCClient> Client = Self.Pin())
                                                      Client->HandleApplicationStatusChanged(Previous, Current,
                                                                                             Seconds);
                                              });
        });
    return true;
}

namespace
{
uint64 LocalUserKey(FProductUserId User)
{
    return uint64(reinterpret_cast<uintptr_t>(User.Handle));
}
} // namespace

TSharedPointer<FRTCLocalUser> FRTCClient::GetOrCreateLocalUser(FProductUserId User)
{
    std::unique_lock Guard(LocalUsersLock);
    if (const TSharedPointer<FRTCLocalUser>* Found = LocalUsers.Find(LocalUserKey(User)))
        return *Found;
    TSharedPointer<FRTCLocalUser> Made = MakeShared<FRTCLocalUser>(RtcPlatformWeak.Pin(), User, SessionKey, Settings);
    LocalUsers.Add(LocalUserKey(User), Made);
    return Made;
}

TSharedPointer<FRTCLocalUser> FRTCClient::FindLocalUser(FProductUserId User) const
{
    std::shared_lock Guard(LocalUsersLock);
    const TSharedPointer<FRTCLocalUser>* Found = LocalUsers.Find(LocalUserKey(User));
    return Found ? *Found : TSharedPointer<FRTCLocalUser>();
}

TSharedPointer<FRTCData> FRTCClient::FindRoomData(FProductUserId User, const char16_t* RoomName, int32 Length,
                                                  bool& bLocalUser) const
{
    std::shared_lock Guard(LocalUsersLock);
    const TSharedPointer<FRTCLocalUser>* Found = LocalUsers.Find(LocalUserKey(User));
    bLocalUser = Found != nullptr;
    return Found ? (*Found)->FindRoomData(RoomName, Length) : TSharedPointer<FRTCData>();
}

FRTCClient::FLocalUsers FRTCClient::SnapshotLocalUsers() const
{
    std::shared_lock Guard(LocalUsersLock);
    return LocalUsers;
}

void FRTCClient::ForEachLocalUser(const TCallable<void(const TSharedPointer<FRTCLocalUser>&)>& Visit) const
{
    const FLocalUsers Snapshot = SnapshotLocalUsers();
    for (const auto& Entry : Snapshot)
        Visit(Entry.Value);
}

void FRTCClient::RemoveNotification(uint64& NotificationId,
                                    const TCallable<bool(FRTCLocalUser&, uint64&)>& Remove) const
{
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCClient Attempted to remove a handler with an invalid notification id.");
        return;
    }
    const uint64 Asked = NotificationId;
    const FLocalUsers Snapshot = SnapshotLocalUsers();
    for (const auto& Entry : Snapshot)
    {
        if (Remove(*Entry.Value, NotificationId))
            return;
    }
    TAV_LOG(LogTAVRTC, Warning, u"RTCClient Failed to remove notification. NotificationId=[%llu]",
            static_cast<unsigned long long>(Asked));
}

void FRTCClient::HandleNetworkStatusChanged(int32 Previous, int32 Current)
{
    const FPlatformScope Scope("HandleNetworkStatusChanged");
    if (ConferenceGuardsPass())
        LibRtc::GetPlatform()->NetworkStatusChanged(SessionKey, uint32(Previous), uint32(Current));
}

void FRTCClient::HandleApplicationStatusChanged(int32 Previous, int32 Current, double Seconds)
{
    const FPlatformScope Scope("HandleApplicationStatusChanged");
    if (ConferenceGuardsPass())
        LibRtc::GetPlatform()->ApplicationStatusChanged(SessionKey, uint32(Previous), uint32(Current), Seconds, false);
}

void FRTCClient::Tick(float DeltaSeconds)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCClient::Tick");
    RtcPlatform->Tick();
    {
        const FPlatformScope ClientsScope("TickRtcClients");
        if (AudioClient)
            AudioClient->Tick(DeltaSeconds);
        if (VideoClient)
            VideoClient->Tick(DeltaSeconds);
        if (DataClient)
            DataClient->Tick(DeltaSeconds);
    }
    const FPlatformScope UsersScope("TickLocalUsers");
    for (auto& Entry : LocalUsers)
        Entry.Value->Tick();
}

void FRTCClient::PreShutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCClient::PreShutdown");
    RtcPlatform->PreShutdown();
}

void FRTCClient::Shutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCClient::Shutdown");
    if (ApplicationStatusListener != 0 || NetworkStatusListener != 0)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = RtcPlatform->GetPlatformPinned())
        {
            if (ApplicationStatusListener != 0)
                Pinned->RemoveApplicationStatusListener(ApplicationStatusListener);
            if (NetworkStatusListener != 0)
                Pinned->RemoveNetworkStatusListener(NetworkStatusListener);
        }
        ApplicationStatusListener = 0;
        NetworkStatusListener = 0;
    }
    {
        std::unique_lock Guard(LocalUsersLock);
        LocalUsers.Empty();
    }
    if (AudioClient)
    {
        ReleaseAudioHandle();
        AudioClient->Shutdown();
    }
    if (VideoClient)
    {
        ReleaseVideoHandle();
        VideoClient->Shutdown();
    }
    if (DataClient)
        DataClient->Shutdown();
    RtcPlatformWeak.Reset();
    RtcPlatform->Shutdown();
    ReleaseAsyncAudioApiDelegate(AsyncAudioApiDelegateRef);
}

LibRtc::FProcessTearDown FRTCClient::TearDown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCClient::TearDown");
    // A platform still holding the conference client may use any of its process objects.
    if (IsAnyLibRtcProcessReferenceAlive())
        return {};
    return LibRtc::TearDownProcessObjects();
}
} // namespace Vell::Tarnwick
