/// \file The Friends client's report of one friend to the overlay, on the platform's notification registry.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
// What the overlay needs of the friend's user information: the display name once it has been sanitized.
struct FFriendsStateRecord
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> SanitizedDisplayName;
};

// A relation ended (no status, no record) or a relation's user information is at hand. Status is the Friends
// client's relation: 1 invite sent, 2 invite received, 3 friends.
struct FFriendsStateUpdateRequest
{
    using FSignature = void(FVellAccountId LocalUser, FVellAccountId Friend, TOptionalValue<int32> Status,
                            const FFriendsStateRecord* Record);
};
} // namespace Vell::Tarnwick
