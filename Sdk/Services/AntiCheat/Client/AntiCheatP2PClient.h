/// \file FAntiCheatP2PClient: the anti-cheat client's peer-to-peer side: the registered peers with their two
/// message channels, the local peer token sent to them, the checks of theirs, and the kick queue.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"
#include "Sdk/Services/AntiCheat/Common/PeerToken.h"
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"
#include "tav_anticheatclient.h"

#include <atomic>
#include <deque>
#include <map>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One registered peer. Game thread.
struct FAntiCheatPeer
{
    TAV_SDK_HEAP_OBJECT

    enum EState : int32
    {
        Registered = 0,
        Authenticated = 1,
        Removed = 2,
    };
    enum EEvent : int32
    {
        EventAuthenticated = 1,
        EventTimedOut = 2,
        EventUntrusted = 3,
    };

    FAntiCheatPeer(uint64 InHandle, const FWideString& InUserId, bool bInProtected, double Now, double Timeout,
                   const FAntiCheatClock& Clock);

    // The token checks; false (with a logged kick number and event 3 when the token was at fault) on failure.
    bool ValidateToken(const TArray<uint8>& Message, const FPeerTokenClaims& Local, double Now);

    const uint64 Handle;
    const FWideString UserId;
    const bool bProtected;
    FWideString TokenHash;
    int32 State = Registered;
    const double RegistrationTime;
    const double AuthenticationTimeout;
    double AuthenticationTime = 0.0;
    double LastSendTime = 0.0;
    int32 BytesSent = 0;
    std::deque<int32, TSdkStlAllocator<int32>> Events;
    FReliableMessageChannel Initiator;
    FReliableMessageChannel Responder;
    int32 ChannelToggle = 0;
    uint32 LastTokenSequence = 0;
    double AuthenticationDeadline;
    // Tokens already accepted from this peer (their signatures), so that a repeat is refused even with "mn" 0.
    TArray<TArray<uint8>> SeenSignatures;

private:
    bool Kick(int32 Number);
    bool CheckTokenHash(const FWideString& Hash);
};

// Owned by the anti-cheat client component; game thread only (the kicks switch is atomic for the relay).
class FAntiCheatP2PClient
{
public:
    static constexpr uint64 SelfHandle = ~uint64(0);
    static constexpr double StepSeconds = 1.0;
    static constexpr double RenewSeconds = 120.0;
    static constexpr double TokenAgeLimitSeconds = 600.0;
    static constexpr int32 PacketLimit = 256;
    static constexpr int32 SendWindowBytes = 255;

    explicit FAntiCheatP2PClient(const FAntiCheatClock& InClock);

    void SetPlatform(const TWeakPointer<FVaveRazidPlatform>& InPlatform, const FWideString& InProductId,
                     const FWideString& InDeploymentId);

    // Session start and end (the component's BeginSession and EndSession in peer-to-peer mode).
    void Start(const FWideString& LocalUserId);
    void Stop();
    bool IsActive() const { return bActive; }
    void Tick(float DeltaSeconds) { Ticker.Tick(DeltaSeconds); }

    // The component has checked version, session, the self handle, the time-out range and the address.
    TAV_EResult RegisterPeer(const TAV_AntiCheatClient_RegisterPeerOptions& Options, int32 OptionsVersion,
                             uint32 Timeout);
    // 12008 when unknown; the handle is neither 0 nor the self handle.
    TAV_EResult UnregisterPeer(uint64 Handle);
    TAV_EResult ReceiveMessageFromPeer(const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions& Options);

    void SetLocalToken(const uint8* Bytes, int32 Length);
    void SetKicksEnabled(bool bEnabled);
    bool AreKicksEnabled() const { return bKicksEnabled.load() != 0; }
    void QueueKickEvent(uint64 Handle, int32 Reason, const FWideString& Details);

    // The two steps, every second while a session runs.
    void TickPeerAuthentication();
    void PumpMessagesToPeers();

    TPlatformListenerList<void(const void*)> MessageToPeerHandlers;
    TPlatformListenerList<void(const void*)> PeerActionRequiredHandlers;
    TPlatformListenerList<void(const void*)> PeerAuthStatusChangedHandlers;

private:
    struct FKickEvent
    {
        uint64 Handle;
        int32 Action;
        int32 Reason;
        FWideString Details;
    };
    double Now() const;
    void FireAction(uint64 Handle, int32 Action, int32 Reason, const FWideString& Details) const;
    void FireAuthStatus(uint64 Handle, int32 Status) const;
    void RecordKickMetric(uint64 Handle, int32 Reason) const;
    TSharedPointer<FAntiCheatPeer> FindPeer(uint64 Handle) const;

    const FAntiCheatClock& Clock;
    bool bActive = false;
    std::map<uint64, TSharedPointer<FAntiCheatPeer>, std::less<uint64>,
             TSdkStlAllocator<std::pair<const uint64, TSharedPointer<FAntiCheatPeer>>>>
        Peers;
    bool bHasLocalToken = false;
    FPeerTokenClaims LocalToken;
    FWideString LocalUserId;
    std::atomic<uint8> bKicksEnabled{0};
    std::deque<FKickEvent, TSdkStlAllocator<FKickEvent>> KickQueue;
    FDelegateTicker Ticker;
    uint64 AuthenticationTask = 0;
    uint64 PumpTask = 0;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FWideString ProductId;
    FWideString DeploymentId;
};
} // namespace Vell::Tarnwick
