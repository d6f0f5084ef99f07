/// \file The lobby voice room: join, leave, the disconnected notification, the retry timer and the completion
/// adaptors that turn the RTC client's C callbacks into the room's callables.
#include "Sdk/Services/Lobby/LobbyRTCRoom.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyVoiceRoomService.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
// The join and leave adaptors are the library's own completions: called also while the process exits (each frees
// its holder). The disconnected one goes through the game-call gate as the game's notifications do: the room's
// teardown needs none of it.

// Called once with the first complete result, then freed; results that say the operation goes on are ignored.
struct FOneShotCompletion
{
    TCallable<void(TAV_EResult)> Call;
};

template <typename InfoType> void CompleteOnce(const InfoType& Info)
{
    if (!TAV_EResult_IsOperationComplete(Info.ResultCode))
        return;
    auto* Holder = static_cast<FOneShotCompletion*>(Info.ClientData);
    if (Holder->Call.IsBound())
        Holder->Call(Info.ResultCode);
    delete Holder;
}

// Called with every complete result; the room owns the callable.
void CompleteEach(const TAV_RTC_DisconnectedCallbackInfo* Info)
{
    if (!Info || !TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    auto* Call = static_cast<TCallable<void(TAV_EResult)>*>(Info->ClientData);
    if (Call->IsBound())
        (*Call)(Info->ResultCode);
}

// The RTC component of the platform, held for the call; null without one.
struct FServiceRef
{
    TSharedPointer<FSdkComponent> Component;
    FLobbyVoiceRoomService* Service = nullptr;
};

FServiceRef FindService(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    FServiceRef Found;
    const FComponentSlot* Slot = Platform ? Platform->FindSlotByName(u"RTCClientPtr") : nullptr;
    if (Slot && Slot->Component)
    {
        Found.Component = Slot->Component;
        Found.Service = dynamic_cast<FLobbyVoiceRoomService*>(Found.Component.Get());
    }
    return Found;
}

bool IsPermissionResult(TAV_EResult Code)
{
    return int32(Code) >= 18000 && int32(Code) <= 18999;
}

// The codes after which the room is not tried again.
bool EndsTheRoom(TAV_EResult Code)
{
    switch (Code)
    {
    case TAV_RTC_UserKicked:
    case TAV_RTC_UserBanned:
    case TAV_RTC_ShutdownInvoked:
    case TAV_InvalidAuth:
    case TAV_ServiceFailure:
    case TAV_RTC_TooManyParticipants:
    case TAV_RTC_ReconnectionTimegateExpired:
        return true;
    default:
        return IsPermissionResult(Code);
    }
}

// Suspended or offline: the lobby client starts the timer when the statuses allow.
bool WaitsForStatus(TAV_EResult Code)
{
    return Code == TAV_ApplicationSuspended || Code == TAV_NetworkDisconnected;
}
} // namespace

float LobbyRoomMaxExponent(const FLobbyRTCJoinRetryConfig& Config)
{
    if (Config.ExponentialBase > 1.0f && Config.ExponentialExponentBias >= 0.0f)
        return std::log(Config.MaxSeconds) / std::log(Config.ExponentialBase);
    return 0.0f;
}

FLobbyRTCRoom::FLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& InPlatform, FProductUserId InLocalUser,
                             const FLobbyRTCRoomParameters& Parameters, FStateChanged&& InStateChanged,
                             FCredentialsChanged&& InCredentialsChanged, const FLobbyRTCJoinRetryConfig& Config)
    : Platform(InPlatform), LocalUser(InLocalUser), RoomName(Parameters.RoomName), Token(Parameters.Token),
      ClientBaseUrl(Parameters.ClientBaseUrl), Flags(Parameters.Flags), bManualAudioInput(Parameters.bManualAudioInput),
      bManualAudioOutput(Parameters.bManualAudioOutput),
      bLocalAudioInputStartsMuted(Parameters.bLocalAudioDeviceInputStartsMuted),
      StateChanged(std::move(InStateChanged)), CredentialsChanged(std::move(InCredentialsChanged)), RetryConfig(Config)
{
    // The notification's client data is this callable, which lives as long as the room; the destructor removes a
    // notification still registered.
    DisconnectedCallable = [this](TAV_EResult Code) { OnDisconnected(Code); };
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        NetworkStatus = Pinned->GetNetworkStatus();
        ApplicationStatus = Pinned->GetApplicationStatus();
        if (FServiceRef Rtc = FindService(Pinned); Rtc.Service)
            Rtc.Service->AddInternallyManagedRoom(RoomName);
    }
}

FLobbyRTCRoom::~FLobbyRTCRoom()
{
    StopRetry();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FServiceRef Rtc = FindService(Pinned);
    if (!Rtc.Service)
        return;
    if (DisconnectedNotification != 0)
        Rtc.Service->RemoveNotifyDisconnected(DisconnectedNotification);
    DisconnectedNotification = 0;
    Rtc.Service->RemoveInternallyManagedRoom(RoomName);
}

bool FLobbyRTCRoom::CanConnect() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FServiceRef Rtc = FindService(Pinned);
    if (!Rtc.Service || !Rtc.Service->IsSessionValid() || NetworkStatus != 2)
        return false;
    if (ApplicationStatus == TAV_AS_Foreground)
        return true;
    const bool bKeptAlive = Pinned->GetRTCOptions().IsSet() && Pinned->GetRTCOptions().GetValue().BackgroundMode == 1;
    return ApplicationStatus >= 0 && ApplicationStatus <= 2 && bKeptAlive;
}

bool FLobbyRTCRoom::Connect()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return false;
    LastDisconnectCode = TAV_Success;
    switch (State)
    {
    case StateIdle:
        break;
    case StateJoining:
        if (Pending == EPending::Disconnect)
            Pending = EPending::None;
        return true;
    case StateLeaving:
        Pending = EPending::Connect;
        return true;
    case StateConnected:
    case StateWaitingToRetry:
        if (Pending == EPending::Connect)
            Pending = EPending::None;
        return true;
    default:
        return false;
    }
    if (Pending == EPending::Connect)
        Pending = EPending::None;
    InFlight = GetWeakSelf();
    State = StateJoining;
    const FServiceRef Rtc = FindService(Pinned);
    if (Rtc.Service && DisconnectedNotification == 0)
        DisconnectedNotification = Rtc.Service->AddNotifyDisconnectedInternal(
            LocalUser, RoomName, &DisconnectedCallable, TGameFunction(&CompleteEach));
    if (!CanConnect())
    {
        OnJoinCompleted(TAV_Canceled);
        return true;
    }
    Rtc.Service->UpdateLobbyRoomSending(LocalUser, RoomName, bLocalAudioInputStartsMuted ? 2 : 1, [](TAV_EResult) {});
    Rtc.Service->SetRoomMigrationCallback(
        LocalUser, RoomName,
        [Weak = GetWeakSelf()](const FWideString& NewToken, const FWideString& NewUrl)
        {
            const TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> Self = Weak.Pin();
            if (!Self)
                return;
            Self->UpdateCredentials(NewToken, NewUrl);
            if (Self->CredentialsChanged.IsBound())
                Self->CredentialsChanged(NewToken, NewUrl);
        });
    // A join that succeeds after the room is gone is left again: nobody else would.
    auto* Completion = new FOneShotCompletion{
        [Weak = GetWeakSelf(), WeakPlatform = Platform, User = LocalUser, Name = RoomName](TAV_EResult Code)
        {
            if (const TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> Self = Weak.Pin())
                return Self->OnJoinCompleted(Code);
            if (Code != TAV_Success)
                return;
            if (const FServiceRef Late = FindService(WeakPlatform.Pin()); Late.Service)
                Late.Service->LeaveLobbyRoom(User, Name, new FOneShotCompletion{},
                                             &CompleteOnce<TAV_RTC_LeaveRoomCallbackInfo>);
        }};
    Rtc.Service->JoinLobbyRoom(LocalUser, RoomName, ClientBaseUrl, Token, Flags, bManualAudioInput, bManualAudioOutput,
                               Completion, &CompleteOnce<TAV_RTC_JoinRoomCallbackInfo>);
    return true;
}

bool FLobbyRTCRoom::Disconnect(TAV_EResult Code)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return false;
    if (bRetryActive)
    {
        StopRetry();
        bRetryActive = false;
        MaxRetries.Reset();
    }
    LastDisconnectCode = Code;
    switch (State)
    {
    case StateJoining:
        if (Pending != EPending::Disconnect)
        {
            Pending = EPending::Disconnect;
            PendingCode = Code;
        }
        return true;
    case StateConnected:
    case StateWaitingToRetry:
        break;
    case StateIdle:
    case StateLeaving:
        if (Pending == EPending::Connect)
            Pending = EPending::None;
        return true;
    default:
        return false;
    }
    const bool bWasConnected = State == StateConnected;
    const FServiceRef Rtc = FindService(Pinned);
    if (Rtc.Service && DisconnectedNotification != 0)
        Rtc.Service->RemoveNotifyDisconnected(DisconnectedNotification);
    DisconnectedNotification = 0;
    if (Pending == EPending::Disconnect)
        Pending = EPending::None;
    InFlight = GetWeakSelf();
    State = StateLeaving;
    if ((bWasConnected || IsPermissionResult(Code)) && StateChanged.IsBound())
        StateChanged(false, Code);
    if (!Rtc.Service)
    {
        OnLeaveCompleted();
        return true;
    }
    Rtc.Service->SetRoomMigrationCallback(LocalUser, RoomName, FLobbyVoiceRoomService::FMigrationCallable());
    auto* Completion = new FOneShotCompletion{[Weak = GetWeakSelf()](TAV_EResult)
                                              {
                                                  if (const auto Self = Weak.Pin())
                                                      Self->OnLeaveCompleted();
                                              }};
    Rtc.Service->LeaveLobbyRoom(LocalUser, RoomName, Completion, &CompleteOnce<TAV_RTC_LeaveRoomCallbackInfo>);
    return true;
}

void FLobbyRTCRoom::UpdateCredentials(const FWideString& NewToken, const FWideString& NewUrl)
{
    if (!Token.EqualsIgnoreCase(NewToken))
        Token = NewToken;
    if (!ClientBaseUrl.EqualsIgnoreCase(NewUrl))
        ClientBaseUrl = NewUrl;
}

bool FLobbyRTCRoom::ShouldEndAfterRetries() const
{
    return bRetryActive && MaxRetries.IsSet() && MaxRetries.GetValue() < int64(AttemptCount);
}

void FLobbyRTCRoom::OnJoinCompleted(TAV_EResult Code)
{
    InFlight.Reset();
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVLobby, Log, u"Lobby RTC Room join failed. RoomName=[%s] Result=[%s]", *RoomName,
                *ResultCodeToWideString(Code));
        if (!bJoinFailureTold)
        {
            bJoinFailureTold = true;
            TAV_LOG(LogTAVLobby, Warning,
                    u"Lobby RTC Room could not be joined and is tried again while the lobby lasts; until it joins, "
                    u"TAV_Lobby_IsRTCRoomConnected reports false and no connection change is notified. Check the "
                    u"media server's address and UDP reachability. RoomName=[%s] Result=[%s]",
                    *RoomName, *ResultCodeToWideString(Code));
        }
        if (State != StateWaitingToRetry)
        {
            const bool bWasConnected = State == StateConnected;
            State = StateWaitingToRetry;
            if (bWasConnected && StateChanged.IsBound())
                StateChanged(false, Code);
        }
        if (bRetryActive)
            NextDelay();
        if (EndsTheRoom(Code) || ShouldEndAfterRetries())
        {
            Disconnect(Code);
            return;
        }
    }
    else
    {
        const bool bWasJoining = State == StateJoining;
        State = StateConnected;
        bJoinFailureTold = false;
        if (bWasJoining && StateChanged.IsBound())
            StateChanged(true, TAV_Success);
        bRetryActive = false;
        MaxRetries.Reset();
    }
    if (Pending == EPending::Disconnect)
    {
        Pending = EPending::None;
        Disconnect(PendingCode);
        return;
    }
    if (State == StateWaitingToRetry && !WaitsForStatus(Code) && CanConnect() && RetryTimer == 0)
        StartRetryTimer();
}

void FLobbyRTCRoom::OnLeaveCompleted()
{
    InFlight.Reset();
    State = StateIdle;
    if (Pending == EPending::Connect)
    {
        Pending = EPending::None;
        Connect();
    }
}

void FLobbyRTCRoom::OnDisconnected(TAV_EResult Code)
{
    if (State != StateConnected)
        return;
    if (Code == TAV_Success || EndsTheRoom(Code) || ShouldEndAfterRetries())
    {
        Disconnect(Code);
        return;
    }
    State = StateWaitingToRetry;
    if (StateChanged.IsBound())
        StateChanged(false, Code);
    if (!WaitsForStatus(Code) && CanConnect() && RetryTimer == 0)
        StartRetryTimer();
}

void FLobbyRTCRoom::ResetRetry()
{
    MaxRetries = RetryConfig.MaxRetries;
    MaxDelay = RetryConfig.MaxSeconds;
    Base = RetryConfig.ExponentialBase;
    Bias = RetryConfig.ExponentialExponentBias;
    JitterMin = RetryConfig.JitterCoefficientMin;
    JitterMax = RetryConfig.JitterCoefficientMax;
    AttemptCount = 0;
    MaxExponent = LobbyRoomMaxExponent(RetryConfig);
    RetryTimer = 0;
    bRetryActive = true;
}

void FLobbyRTCRoom::NextDelay()
{
    ++AttemptCount;
    const float Exponent = std::fmin(float(AttemptCount) + Bias, MaxExponent);
    // The HTTP retries' jitter: bounds that do not make sense leave the delay as it is.
    CurrentDelay = FHttpRetrySettings::ApplyJitter(JitterMin, JitterMax, std::fmin(std::pow(Base, Exponent), MaxDelay));
}

void FLobbyRTCRoom::StartRetryTimer()
{
    if (!bRetryActive)
    {
        ResetRetry();
        NextDelay();
    }
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    if (!Ticker)
        return;
    RetryTimer = Ticker->AddTimedCallable(u"LobbyRTCRoomRetry", CurrentDelay,
                                          [Weak = GetWeakSelf()](float)
                                          {
                                              const auto Self = Weak.Pin();
                                              if (!Self)
                                                  return false;
                                              if (Self->bRetryActive)
                                                  Self->RetryTimer = 0;
                                              if (Self->State == StateWaitingToRetry)
                                              {
                                                  Self->State = StateIdle;
                                                  Self->Connect();
                                              }
                                              return false;
                                          });
}

void FLobbyRTCRoom::StopRetry()
{
    if (RetryTimer != 0)
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->RemoveTimedDelegate(RetryTimer);
    }
    RetryTimer = 0;
}

TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded>
MakeLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                 const FLobbyRTCRoomParameters& Parameters, FLobbyRTCRoom::FStateChanged&& StateChanged,
                 FLobbyRTCRoom::FCredentialsChanged&& CredentialsChanged, const FLobbyRTCJoinRetryConfig& Config)
{
    return MakeShared<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded>(
        Platform, LocalUser, Parameters, std::move(StateChanged), std::move(CredentialsChanged), Config);
}
} // namespace Vell::Tarnwick
