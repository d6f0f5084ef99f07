/// \file FLobbyRTCRoom, the voice room one local member of a lobby with voice keeps joined: its join and leave
/// through the RTC client, its disconnected notification, its retries with exponential back-off and jitter, and the
/// credentials a migration hands it.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The voice-room retry policy, as the lobby client read it from "RTCJoinRetryConfig".
struct FLobbyRTCJoinRetryConfig
{
    float MaxSeconds = 30.0f;
    TOptionalValue<int32> MaxRetries = TOptionalValue<int32>(5);
    float ExponentialBase = 2.0f;
    float ExponentialExponentBias = 1.0f;
    float JitterCoefficientMin = 0.5f;
    float JitterCoefficientMax = 1.0f;
};

// ln(MaxSeconds) / ln(ExponentialBase) when the base is above 1 and the bias not negative, else 0.
float LobbyRoomMaxExponent(const FLobbyRTCJoinRetryConfig& Config);

// What the room joins with, as the lobby was told by the game.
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

// Made and destroyed by the lobby record that owns it, which disconnects it first; game thread only. Its timer, its
// completions and its notification hold it weakly and do nothing once it is gone, except a join that succeeds after
// it is gone: that room is left again. The room's name is kept from the game's own RTC calls for the room's lifetime.
class FLobbyRTCRoom final : public TSharedSelf<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded>
{
public:
    using FStateChanged = TCallable<void(bool bConnected, TAV_EResult Reason)>;
    using FCredentialsChanged = TCallable<void(const FWideString& Token, const FWideString& ClientBaseUrl)>;

    static constexpr uint8 StateIdle = 0;
    static constexpr uint8 StateJoining = 1;
    static constexpr uint8 StateConnected = 2;
    static constexpr uint8 StateWaitingToRetry = 3;
    static constexpr uint8 StateLeaving = 4;

    FLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                  const FLobbyRTCRoomParameters& Parameters, FStateChanged&& StateChanged,
                  FCredentialsChanged&& CredentialsChanged, const FLobbyRTCJoinRetryConfig& Config);
    ~FLobbyRTCRoom();
    FLobbyRTCRoom(const FLobbyRTCRoom&) = delete;
    FLobbyRTCRoom& operator=(const FLobbyRTCRoom&) = delete;

    // False when the platform is gone.
    bool Connect();
    bool Disconnect(TAV_EResult Code);
    // Each text replaces the stored one when it differs other than in letter case.
    void UpdateCredentials(const FWideString& Token, const FWideString& ClientBaseUrl);
    // The conference session is valid, the network online and the application in front (or rooms kept alive in the
    // background).
    bool CanConnect() const;

    // The join's and the leave's outcomes and the room's disconnected notification.
    void OnJoinCompleted(TAV_EResult Code);
    void OnLeaveCompleted();
    void OnDisconnected(TAV_EResult Code);

    // Kept by the lobby client: a room waiting to retry starts its timer when it may connect again.
    void SetNetworkStatus(int32 Status) { NetworkStatus = Status; }
    void SetApplicationStatus(int32 Status) { ApplicationStatus = Status; }
    void SetRetryConfig(const FLobbyRTCJoinRetryConfig& Config) { RetryConfig = Config; }
    void StartRetryTimer();

    uint8 GetState() const { return State; }
    bool IsIdle() const { return State == StateIdle; }
    bool IsConnected() const { return State == StateConnected; }
    bool IsWaitingToRetry() const { return State == StateWaitingToRetry; }
    bool IsRetryTimerSet() const { return RetryTimer != 0; }
    float GetCurrentDelay() const { return CurrentDelay; }
    uint32 GetAttemptCount() const { return AttemptCount; }
    uint32 GetFlags() const { return Flags; }
    TAV_EResult GetLastDisconnectCode() const { return LastDisconnectCode; }
    const FWideString& GetRoomName() const { return RoomName; }
    const FWideString& GetToken() const { return Token; }
    const FWideString& GetClientBaseUrl() const { return ClientBaseUrl; }

private:
    enum class EPending : uint8
    {
        None,
        Connect,
        Disconnect
    };

    void NextDelay();
    void ResetRetry();
    void StopRetry();
    bool ShouldEndAfterRetries() const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId LocalUser;
    FWideString RoomName;
    FWideString Token;
    FWideString ClientBaseUrl;
    uint32 Flags = 0;
    bool bManualAudioInput = false;
    bool bManualAudioOutput = false;
    bool bLocalAudioInputStartsMuted = false;
    FStateChanged StateChanged;
    FCredentialsChanged CredentialsChanged;
    uint8 State = StateIdle;
    EPending Pending = EPending::None;
    TAV_EResult PendingCode = TAV_Success;
    TWeakPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> InFlight;
    TCallable<void(TAV_EResult)> DisconnectedCallable;
    uint64 DisconnectedNotification = 0;
    TOptionalValue<int32> MaxRetries;
    float MaxDelay = 0.0f;
    float Base = 0.0f;
    float Bias = 0.0f;
    float JitterMin = 0.0f;
    float JitterMax = 0.0f;
    uint32 AttemptCount = 0;
    float CurrentDelay = 0.0f;
    float MaxExponent = 0.0f;
    uint64 RetryTimer = 0;
    bool bRetryActive = false;
    // The failed joins since the room last connected were told to the game once: the Parts give no notification
    // for a room that never connects.
    bool bJoinFailureTold = false;
    TAV_EResult LastDisconnectCode = TAV_Success;
    int32 NetworkStatus = 2;
    int32 ApplicationStatus = TAV_AS_Foreground;
    FLobbyRTCJoinRetryConfig RetryConfig;
};

TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded>
MakeLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                 const FLobbyRTCRoomParameters& Parameters, FLobbyRTCRoom::FStateChanged&& StateChanged,
                 FLobbyRTCRoom::FCredentialsChanged&& CredentialsChanged, const FLobbyRTCJoinRetryConfig& Config);
} // namespace Vell::Tarnwick
