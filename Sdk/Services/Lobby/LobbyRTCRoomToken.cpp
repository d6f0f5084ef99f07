/// \file The lobby voice-room credentials: token time claims, refresh time and the log line of every outcome.
#include "Sdk/Services/Lobby/LobbyRTCRoomToken.h"

#include "Core/Logging/LogMacros.h"

#include <cmath>
#include <limits>

namespace Vell::Tarnwick
{
namespace
{
// Turns a room document or a bare token into stored credentials with a refresh time.
// ApplyLobbyRTCRoomInfo picks the token out of the room's participants, UpdateLobbyRTCRoomToken
// gets it from its caller, and both end in StoreCheckedToken. That helper parses the token, asks
// ComputeRTCTokenRefreshDelay for the delay and writes the record as its last step, so a refused
// token leaves the earlier credentials in place. The constant is the floor of that delay.
constexpr double MinimumRefreshDelaySeconds = 300.0;

// The kind is tested first, so a claim sent as text, such as "3600", fails and Out keeps the
// caller's value.
bool GetNumberClaim(const FJsonWebToken& Token, const char16_t* Name, double& Out)
{
    const FJsonVariant& Claim = Token.GetPayload().GetMember(Name);
    return Claim.GetKind() == EJsonValueKind::Number && Claim.TryGetDouble(Out);
}

// Parses the token, derives its refresh time and stores the credentials; every refusal logs and stores nothing.
bool StoreCheckedToken(FLobbyDetails& Record, const FWideString& LocalUser, const FWideString& RoomName,
                       const FWideString& Token, const FWideString& BaseUrl, const char16_t* Outcome)
{
    const TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(*Token, Token.Len());
    if (!Parsed.IsSet())
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Lobby RTC Room info Token did not validate correctly. LobbyId=[%s] LocalUserId=[%s] RoomName[%s]",
                *Record.GetLobbyId(), *LocalUser, *RoomName);
        return false;
    }
    const FRTCTokenRefreshDelay Delay = ComputeRTCTokenRefreshDelay(Parsed.GetValue());
    if (!Delay.bValid)
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Lobby RTC Room info expiration information invalid. LobbyId=[%s] LocalUserId=[%s] RoomName[%s] "
                u"IssueTime=[%f] ExpirationTime=[%f]",
                *Record.GetLobbyId(), *LocalUser, *RoomName, Delay.IssueTime, Delay.ExpirationTime);
        return false;
    }
    TAV_LOG(LogTAVLobby, Verbose,
            u"Lobby RTC Room info successfully %s. LobbyId=[%s] LocalUserId=[%s] RoomName=[%s] "
            u"TokenLifetimeSeconds=[%llu]",
            Outcome, *Record.GetLobbyId(), *LocalUser, *RoomName, static_cast<unsigned long long>(Delay.DelaySeconds));
    FLobbyRTCRoomInfo Info;
    Info.RoomName = RoomName;
    Info.Token = Token;
    Info.ClientBaseUrl = BaseUrl;
    // An absolute time on the record's clock. Only the difference of the two claims enters it, so
    // a service clock that runs ahead or behind does not shift the refresh: at Now 50 with a
    // lifetime of 3600 it is 50 + 3240 = 3290.
    Info.RefreshTime = Record.Now() + Delay.DelaySeconds;
    Record.SetRTCRoomInfo(std::move(Info));
    return true;
}
} // namespace

FRTCTokenRefreshDelay ComputeRTCTokenRefreshDelay(const FJsonWebToken& Token)
{
    // NaN replaces the struct's 0, so the warning in StoreCheckedToken tells an unread claim from
    // one that is 0.
    FRTCTokenRefreshDelay Result;
    Result.IssueTime = std::numeric_limits<double>::quiet_NaN();
    Result.ExpirationTime = std::numeric_limits<double>::quiet_NaN();
    // "exp" is read only after "iat" did, so a NaN expiration in the log does not prove that "exp"
    // was missing.
    if (GetNumberClaim(Token, u"iat", Result.IssueTime))
        GetNumberClaim(Token, u"exp", Result.ExpirationTime);
    // NaN compares false, so a claim that did not read refuses the token.
    if (Result.ExpirationTime > Result.IssueTime)
    {
        Result.bValid = true;
        // A lifetime of 3600 gives 3240; one of 200 gives 180, which the floor raises to 300.
        Result.DelaySeconds = std::fmax(0.9 * (Result.ExpirationTime - Result.IssueTime), MinimumRefreshDelaySeconds);
    }
    return Result;
}

bool ApplyLobbyRTCRoomInfo(const FRTCRoomModel& Room, FLobbyDetails& Record)
{
    const FWideString LocalUser = Record.GetLocalUserId().ToRedactedString();
    const FRTCParticipantModel* Local = nullptr;
    for (const FRTCParticipantModel& Participant : Room.Participants)
    {
        // An entry with the right id but no token does not end the search; the first one having
        // both wins.
        if (FProductUserId::FromString(Participant.Puid) == Record.GetLocalUserId() && Participant.Token.IsSet())
        {
            Local = &Participant;
            break;
        }
    }
    if (Local == nullptr)
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Lobby RTC Room info missing Token for local player. LobbyId=[%s] LocalUserId=[%s]",
                *Record.GetLobbyId(), *LocalUser);
        return false;
    }
    // An absent room id becomes an empty name, so the check below refuses both cases alike.
    const FWideString RoomName = Room.RoomId.IsSet() ? Room.RoomId.GetValue() : FWideString();
    const FWideString& Token = Local->Token.GetValue();
    const bool bNameOk = !RoomName.IsEmpty();
    const bool bTokenOk = !Token.IsEmpty();
    const bool bUrlOk = !Room.ClientBaseUrl.IsEmpty();
    if (!bNameOk || !bTokenOk || !bUrlOk)
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Lobby RTC Room info missing key information. LobbyId=[%s] LocalUserId=[%s] RoomName=[%d] Token=[%d] "
                u"BaseUrl=[%d]",
                *Record.GetLobbyId(), *LocalUser, bNameOk ? 1 : 0, bTokenOk ? 1 : 0, bUrlOk ? 1 : 0);
        return false;
    }
    return StoreCheckedToken(Record, LocalUser, RoomName, Token, Room.ClientBaseUrl, u"set");
}

bool UpdateLobbyRTCRoomToken(const FWideString& Token, const FWideString& BaseUrl, FLobbyDetails& Record)
{
    if (!Record.GetRTCRoomInfo().IsSet())
        return false;
    const FWideString LocalUser = Record.GetLocalUserId().ToRedactedString();
    // A copy, because the call below replaces the room info this name is read from.
    const FWideString RoomName = Record.GetRTCRoomInfo().GetValue().RoomName;
    return StoreCheckedToken(Record, LocalUser, RoomName, Token, BaseUrl, u"updated");
}
} // namespace Vell::Tarnwick
