/// \file Another user as the local user knows it, by all three ids: the linked-account record the game feature's
/// invites and joins read, and its resolution.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Accounts/AccountUtil.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// What the local user knows of another user, by all three ids.
struct FAccountResolveRequest
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId LocalUserId;
    FAccountIdVariant AccountId;
    TResolveResult<FIntegratedPlatformAccountId> IntegratedPlatformAccountId{TAV_EResult(TAV_UnexpectedError)};
    bool bIsIntegratedPlatformFriend = false;
    bool bIntegratedPlatformFriendQueried = false;
    // The platform's friend record shows the user online (a status other than 0).
    bool bIsIntegratedPlatformOnline = false;
    TResolveResult<FVellAccountId> VellAccountId{TAV_EResult(TAV_UnexpectedError)};
    bool bHasActivePresence = false;
    bool bIsFriend = false;
    TResolveResult<FProductUserId> ProductUserId{TAV_EResult(TAV_UnexpectedError)};
    bool bIntegratedPlatformFlag40 = false;
    bool bIntegratedPlatformFlag20 = false;
};

// The other user's three ids and what the local account knows of them: its friendship and presence, the integrated
// platform's friendship and status. The completion always gets the record; never when the platform goes away first.
void ResolveLinkedAccounts(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                           const FAccountIdVariant& Id, const FAccountUtil::FPlatformType& Type,
                           TCallable<void(const FAccountResolveRequest&)>&& Completion);
} // namespace Vell::Tarnwick
