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
    FProductUserId LocalUserId;
    FWideString LobbyId;
    // 0 joining, 1 active, 2 leaving, 3 removed.
    int32 State = 0;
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
