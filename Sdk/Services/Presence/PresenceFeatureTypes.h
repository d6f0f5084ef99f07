/// \file The notification-registry message types around presence: what the session and lobby components send for
/// the presence of their users, what the presence client raises when a presence changed, and the UI event
/// acknowledgement that join-game-accepted listeners of the first version send.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
struct FPresenceFeatureTypes
{
    // Presence of the user: unset values clear the session from it. Joinability 1 joinable, 2 not, 3 full.
    struct FUpdateSessionMessageType
    {
        FProductUserId LocalUserId;
        TOptionalValue<FWideString> SessionId;
        TOptionalValue<int32> Joinability;
        TOptionalValue<bool> bInvitesAllowed;
    };
    // The user's presence lobby, from the lobby client: unset values clear it. Joinability as for sessions.
    struct FUpdateLobbyMessageType
    {
        FProductUserId LocalUserId;
        TOptionalValue<FWideString> LobbyId;
        TOptionalValue<int32> Joinability;
        TOptionalValue<bool> bInvitesAllowed;
    };
    // The presence of Target as Local sees it changed; raised on the presence client's tick.
    struct FPresenceChangedMessageType
    {
        FVellAccountId LocalUserId;
        FVellAccountId TargetUserId;
    };
};

} // namespace Vell::Tarnwick
