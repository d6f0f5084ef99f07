/// \file The lobby voice room until the conference client lands: the room's states, its join on the next core tick
/// when the platform may join (else waiting to rejoin), its leave and its jittered rejoin schedule; it contacts
/// nothing.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// What the room joins with.
struct FLobbyRTCRoomParameters
{
    FWideString RoomName;
    FWideString ClientBaseUrl;
    FWideString Token;
    uint32 Flags = 0;
    bool bManualAudioInput = false;
    bool bManualAudioOutput = false;
    bool bLocalAudioDeviceInputStartsMuted = false;
};

// Game thread only; its timers hold the room weakly.
class FLobbyRTCRoomStandIn final : public FLobbyRTCRoom,
                                   public TSharedSelf<FLobbyRTCRoomStandIn, ESharedPointerMode::SingleThreaded>
{
public:
    using FConnectionChanged = TCallable<void(bool bConnected, int32 Reason)>;
    using FRefreshRequested = TCallable<void()>;
    using FTokenReceived = TCallable<void(const FWideString& Token)>;
    // A coefficient in [0, 1] between the jitter bounds; tests put their own in (null: rand()).
    using FJitterSource = double (*)();

    static constexpr uint8 StateIdle = 0;
    static constexpr uint8 StateJoining = 1;
    static constexpr uint8 StateConnected = 2;
    static constexpr uint8 StateWaitingToRejoin = 3;

    ~FLobbyRTCRoomStandIn() override;

    bool IsIdle() const override { return State == StateIdle; }
    uint32 GetFlags() const override { return Room.Flags; }
    void Connect() override;
    void Disconnect(int32 Reason) override;

    void SetCredentials(const FWideString& InClientBaseUrl, const FWideString& InToken) override;
    bool CanJoin() const;
    void ScheduleRejoin();
    void SetRetryPolicy(const FLobbyRTCJoinRetryConfig& InPolicy) { Policy = InPolicy; }

    bool IsConnected() const override { return State == StateConnected; }
    int32 GetLastFailureCode() const override { return LastFailureCode; }

    uint8 GetState() const { return State; }
    bool IsRejoinScheduled() const { return RejoinTimer != 0; }
    double GetLastRejoinDelay() const { return LastRejoinDelay; }

    // Seams: the next join fails with Code; the room asks for fresh credentials.
    void FailNextJoinForTesting(int32 Code) { NextJoinFailure = Code; }
    void RequestCredentialRefreshForTesting();
    // The room got a new participant token of its own.
    void ReceiveTokenForTesting(const FWideString& Token)
    {
        if (OnTokenReceived)
            OnTokenReceived(Token);
    }
    static void SetJitterSourceForTesting(FJitterSource Source);

    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId LocalUser;
    FLobbyRTCRoomParameters Room;
    FConnectionChanged OnConnectionChanged;
    FRefreshRequested OnRefreshRequested;
    FTokenReceived OnTokenReceived;
    int32 ApplicationStatus = TAV_AS_Foreground;
    int32 NetworkStatus = 2;
    FLobbyRTCJoinRetryConfig Policy;

private:
    void FinishJoin();
    void CancelTimers();

    uint8 State = StateIdle;
    int32 LastFailureCode = 0;
    int32 NextJoinFailure = 0;
    int32 RejoinAttempt = 0;
    bool bRejoinStarted = false;
    uint64 JoinTimer = 0;
    uint64 RejoinTimer = 0;
    double LastRejoinDelay = 0.0;
};

TSharedPointer<FLobbyRTCRoomStandIn, ESharedPointerMode::SingleThreaded>
MakeLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                 const FLobbyRTCRoomParameters& Parameters, FLobbyRTCRoomStandIn::FConnectionChanged&& Changed,
                 FLobbyRTCRoomStandIn::FRefreshRequested&& Refresh, const FLobbyRTCJoinRetryConfig& Policy);
} // namespace Vell::Tarnwick
