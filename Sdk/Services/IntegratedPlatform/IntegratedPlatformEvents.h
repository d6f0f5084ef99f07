/// \file The integrated platforms' notifications on the platform's registry.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
class IIntegratedPlatform;
class FIntegratedSteamFriendInfo;

// A platform user's linked account logged in: its provider's friends can be followed for that account now.
struct FIntegratedPlatformUserResolvedEvent
{
    using FSignature = void(FVellAccountId Account, const TSharedPointer<IIntegratedPlatform>& Provider);
};

// A platform user's relationship is known after a refresh: its record as the local account sees it.
struct FIntegratedFriendInfoUpdated
{
    using FSignature = void(FVellAccountId Local, FInternedName PlatformType,
                            const TSharedPointer<const FIntegratedSteamFriendInfo>& Record);
};

// A platform user the local account had a relationship with has none any more.
struct FIntegratedFriendRemoved
{
    using FSignature = void(FVellAccountId Local, const FIntegratedPlatformAccountId& Target);
};

// A platform user's blocked-or-ignored state changed for the local account.
struct FIntegratedBlockedStatusChanged
{
    using FSignature = void(FVellAccountId Local, const FIntegratedPlatformAccountId& Target, bool bIsBlocked);
};
} // namespace Vell::Tarnwick
