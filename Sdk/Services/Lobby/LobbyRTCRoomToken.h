/// \file The local user's voice-room credentials from a lobby document, the token's time claims and when the token
/// is due for refresh. The token's signature is not checked here: its claims only schedule the refresh, they never
/// decide access.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Crypto/JsonWebToken.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

namespace Vell::Tarnwick
{
// The refresh delay of a token: 0.9 of its lifetime ("exp" - "iat"), at least 300 seconds; bValid false, with the
// claims as read (NaN for one that did not read), when a claim is missing or "exp" is not after "iat".
struct FRTCTokenRefreshDelay
{
    bool bValid = false;
    double DelaySeconds = 0.0;
    double IssueTime = 0.0;
    double ExpirationTime = 0.0;
};
FRTCTokenRefreshDelay ComputeRTCTokenRefreshDelay(const FJsonWebToken& Token);

// Stores the local participant's credentials of the room in the record; false, with a warning and nothing
// changed, when there is no usable local token. Game thread.
bool ApplyLobbyRTCRoomInfo(const FRTCRoomModel& Room, FLobbyDetails& Record);
// Replaces the stored token and base URL, keeping the room name; false without stored credentials (silently) or
// for a token that does not parse or whose claims are unusable.
bool UpdateLobbyRTCRoomToken(const FWideString& Token, const FWideString& BaseUrl, FLobbyDetails& Record);
} // namespace Vell::Tarnwick
