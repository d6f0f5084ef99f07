/// \file FRTCClient, the platform component behind the RTC interface handle: it owns the platform's RTC platform
/// object and the client-wide room settings, and forwards the platform's status changes to the conference client.
#pragma once

#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Sdk/Rtc/Client/RTCLocalUserStandIn.h"
#include "Sdk/Rtc/Client/RTCMediaClientsStandIn.h"
#include "Sdk/Rtc/Client/RTCSettings.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include <cstdint>
#include <shared_mutex>

namespace LibRtc
{
struct FProcessTearDown;
} // namespace LibRtc

namespace Vell::Tarnwick
{
// The process-wide delegate that the asynchronous RTCAudio calls broadcast; it exists while at least one RTC client
// is initialised. Null otherwise.
using FAsyncAudioApiDelegate = TMultiDelegate<void()>;
FAsyncAudioApiDelegate* GetAsyncAudioApiDelegate();
// Broadcasts the delegate, then removes every subscription, so each subscriber hears at most one broadcast.
void MarkAsyncAudioApiUsed();
class FAsyncAudioApiDelegateToken;

// Made by the component factory only when the game gave RTC options. Game thread only; the status listeners may be
// called on any thread and hand their work to the game thread.
class FRTCClient : public virtual FSdkComponent, public TSharedSelf<FRTCClient>
{
public:
    FRTCClient();
    explicit FRTCClient(TSharedPointer<FRTCPlatform> InRtcPlatform);
    ~FRTCClient() override;

    // False, with "RTCClient Unable to do rtc platform initialization", when the RTC platform object refuses.
    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void Tick(float DeltaSeconds) override;
    void PreShutdown() override;
    void Shutdown() override;

    // The process clean-up the library shutdown runs: the conference client's process objects are destroyed only
    // when no platform holds any of its three process-wide references. Returns what was destroyed.
    static LibRtc::FProcessTearDown TearDown();
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    // The RTC component has no configuration section of its own.
    FWideString GetName() const override { return FWideString(); }

    // The local-user registry. Lookups may run on any thread; iterations work on a snapshot, so no callable runs
    // under the lock.
    TSharedPointer<FRTCLocalUser> GetOrCreateLocalUser(FProductUserId User);
    TSharedPointer<FRTCLocalUser> FindLocalUser(FProductUserId User) const;
    void ForEachLocalUser(const TCallable<void(const TSharedPointer<FRTCLocalUser>&)>& Visit) const;
    // Asks each local user in turn until one removes the id (the callable returns true and sets it to 0); a Warning
    // for id 0 (nobody asked) and for an id nobody held.
    void RemoveNotification(uint64& NotificationId, const TCallable<bool(FRTCLocalUser&, uint64&)>& Remove) const;

    FRTCSettings& GetSettings() { return Settings; }
    uintptr_t GetSessionKey() const { return SessionKey; }
    const TSharedPointer<FRTCPlatform>& GetRtcPlatform() const { return RtcPlatform; }
    // Made by Init; kept until the client is destroyed.
    const TSharedPointer<FRTCAudioClient>& GetAudioClient() const { return AudioClient; }
    const TSharedPointer<FRTCVideoClient>& GetVideoClient() const { return VideoClient; }
    const TSharedPointer<FRTCDataClient>& GetDataClient() const { return DataClient; }

private:
    using FLocalUsers = THashMap<uint64, TSharedPointer<FRTCLocalUser>>;
    FLocalUsers SnapshotLocalUsers() const;
    void HandleNetworkStatusChanged(int32 Previous, int32 Current);
    void HandleApplicationStatusChanged(int32 Previous, int32 Current, double Seconds);

    TSharedPointer<FRTCPlatform> RtcPlatform;
    TWeakPointer<FRTCPlatform> RtcPlatformWeak;
    // Keyed by the product user's handle.
    FLocalUsers LocalUsers;
    mutable std::shared_mutex LocalUsersLock;
    TSharedPointer<FAsyncAudioApiDelegateToken> AsyncAudioApiDelegateRef;
    TSharedPointer<FRTCAudioClient> AudioClient;
    TSharedPointer<FRTCVideoClient> VideoClient;
    TSharedPointer<FRTCDataClient> DataClient;
    uintptr_t SessionKey = 0;
    FRTCSettings Settings;
    uint64 ApplicationStatusListener = 0;
    uint64 NetworkStatusListener = 0;
};
} // namespace Vell::Tarnwick
