#include "Sdk/Services/Lobby/LobbyRTCRoomStandIn.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyClient.h"

#include <cmath>
#include <cstdlib>

namespace Vell::Tarnwick
{
namespace
{
FLobbyRTCRoomStandIn::FJitterSource GJitterSource = nullptr;

double DrawJitter()
{
    return GJitterSource ? GJitterSource() : double(std::rand()) / double(RAND_MAX);
}

bool IsRefusalOfUser(int32 Code)
{
    return Code == TAV_RTC_UserKicked || Code == TAV_RTC_UserBanned || Code == TAV_RTC_UserIsInBlocklist ||
           Code == TAV_RTC_ShutdownInvoked || (Code >= 18000 && Code <= 18999);
}
} // namespace

FLobbyRTCRoomStandIn::~FLobbyRTCRoomStandIn()
{
    CancelTimers();
}

void FLobbyRTCRoomStandIn::SetJitterSourceForTesting(FJitterSource Source)
{
    GJitterSource = Source;
}

void FLobbyRTCRoomStandIn::CancelTimers()
{
    if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
    {
        Ticker->RemoveTimedDelegate(JoinTimer);
        Ticker->RemoveTimedDelegate(RejoinTimer);
    }
    JoinTimer = 0;
    RejoinTimer = 0;
}

void FLobbyRTCRoomStandIn::Connect()
{
    LastFailureCode = 0;
    if (State != StateIdle)
        return;
    State = StateJoining;
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    if (!Ticker)
        return;
    JoinTimer = Ticker->AddTimedCallable(u"LobbyRTCRoomJoin", 0.0f,
                                         [Weak = GetWeakSelf()](float)
                                         {
                                             if (const auto Self = Weak.Pin())
                                             {
                                                 Self->JoinTimer = 0;
                                                 Self->FinishJoin();
                                             }
                                             return false;
                                         });
}

void FLobbyRTCRoomStandIn::FinishJoin()
{
    if (State != StateJoining)
        return;
    if (NextJoinFailure != 0)
    {
        LastFailureCode = NextJoinFailure;
        NextJoinFailure = 0;
        // A refusal of this user is final for the room: it rests idle and the lobby decides about new credentials.
        if (IsRefusalOfUser(LastFailureCode))
        {
            State = StateIdle;
            return;
        }
        State = StateWaitingToRejoin;
        ScheduleRejoin();
        return;
    }
    if (!CanJoin())
    {
        State = StateWaitingToRejoin;
        return;
    }
    State = StateConnected;
    RejoinAttempt = 0;
    bRejoinStarted = false;
    if (OnConnectionChanged)
        OnConnectionChanged(true, 0);
}

void FLobbyRTCRoomStandIn::Disconnect(int32 Reason)
{
    const bool bWasConnected = State == StateConnected;
    CancelTimers();
    State = StateIdle;
    LastFailureCode = Reason;
    bRejoinStarted = false;
    RejoinAttempt = 0;
    if (bWasConnected && OnConnectionChanged)
        OnConnectionChanged(false, Reason);
}

void FLobbyRTCRoomStandIn::SetCredentials(const FWideString& InClientBaseUrl, const FWideString& InToken)
{
    if (!Room.ClientBaseUrl.EqualsIgnoreCase(InClientBaseUrl))
        Room.ClientBaseUrl = InClientBaseUrl;
    if (!Room.Token.EqualsIgnoreCase(InToken))
        Room.Token = InToken;
}

bool FLobbyRTCRoomStandIn::CanJoin() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned && Pinned->GetRTCOptions().IsSet() && NetworkStatus == 2 && ApplicationStatus == TAV_AS_Foreground;
}

void FLobbyRTCRoomStandIn::ScheduleRejoin()
{
    if (Policy.MaxRetries.IsSet() && RejoinAttempt >= Policy.MaxRetries.GetValue())
        return;
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    if (!Ticker)
        return;
    bRejoinStarted = true;
    // The exponent is capped where the curve reaches MaxSeconds.
    const double MaxSeconds = Policy.MaxSeconds;
    const double Base = Policy.ExponentialBase;
    const double Cap = std::log(MaxSeconds) / std::log(Base);
    const double Exponent = std::fmin(double(RejoinAttempt) + Policy.ExponentialExponentBias, Cap);
    const double Jitter = Policy.JitterCoefficientMin +
                          (Policy.JitterCoefficientMax - Policy.JitterCoefficientMin) * DrawJitter();
    LastRejoinDelay = std::fmin(MaxSeconds, std::pow(Base, Exponent)) * Jitter;
    ++RejoinAttempt;
    Ticker->RemoveTimedDelegate(RejoinTimer);
    RejoinTimer = Ticker->AddTimedCallable(u"LobbyRTCRoomRejoin", float(LastRejoinDelay),
                                           [Weak = GetWeakSelf()](float)
                                           {
                                               if (const auto Self = Weak.Pin())
                                               {
                                                   Self->RejoinTimer = 0;
                                                   if (Self->State == StateWaitingToRejoin)
                                                   {
                                                       Self->State = StateIdle;
                                                       Self->Connect();
                                                   }
                                               }
                                               return false;
                                           });
}

void FLobbyRTCRoomStandIn::RequestCredentialRefreshForTesting()
{
    if (OnRefreshRequested)
        OnRefreshRequested();
}

TSharedPointer<FLobbyRTCRoomStandIn, ESharedPointerMode::SingleThreaded>
MakeLobbyRTCRoom(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                 const FLobbyRTCRoomParameters& Parameters, FLobbyRTCRoomStandIn::FConnectionChanged&& Changed,
                 FLobbyRTCRoomStandIn::FRefreshRequested&& Refresh, const FLobbyRTCJoinRetryConfig& Policy)
{
    auto Room = MakeShared<FLobbyRTCRoomStandIn, ESharedPointerMode::SingleThreaded>();
    Room->Platform = Platform;
    Room->LocalUser = LocalUser;
    Room->Room = Parameters;
    Room->OnConnectionChanged = std::move(Changed);
    Room->OnRefreshRequested = std::move(Refresh);
    Room->SetRetryPolicy(Policy);
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Room->ApplicationStatus = Pinned->GetApplicationStatus();
        Room->NetworkStatus = Pinned->GetNetworkStatus();
    }
    return Room;
}
} // namespace Vell::Tarnwick
