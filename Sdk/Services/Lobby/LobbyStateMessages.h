/// \file What the lobby client (and the sessions client for its sessions) tells the social overlay on the
/// platform's notification registry: the local user's lobby state, a member's state, the member list emptied, and
/// the end of a lobby operation.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
struct FActiveLobbyStateNotification
{
    // The local user's part in the lobby; the values are the overlay's lobby statuses.
    enum EState : int32
    {
        StateJoining = 0,
        StateActive = 1,
        StateLeaving = 2,
        StateRemoved = 3,
    };

    FProductUserId LocalUserId;
    FWideString LobbyId;
    EState State = StateJoining;
    // The lobby's maximum member count.
    int32 Capacity = 0;
};
// The member's platform; unset when the member was removed.
struct FLobbyMemberStateNotification
{
    FProductUserId LocalUserId;
    FProductUserId MemberId;
    TOptionalValue<int32> State;
};
struct FLobbyMembersRemovedNotification
{
    FProductUserId LocalUserId;
};
} // namespace Vell::Tarnwick
