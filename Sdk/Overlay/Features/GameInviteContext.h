/// \file One game invite sent from the social overlay page (its "game-invite", or an accepted request to join): the
/// target as the account utility resolved it, the routes taken and what they reported.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Sdk/Overlay/Features/LinkedAccounts.h"
#include "Sdk/Overlay/Model/OverlayIntents.h"

#include <atomic>

namespace Vell::Tarnwick
{
// Shared by every step of one invite. Game thread only; FinishedParts is atomic as the routes report separately.
struct FSendGameInviteContext
{
    struct FRoutes
    {
        bool bService = false;
        bool bNative = false;
        friend bool operator==(const FRoutes& A, const FRoutes& B)
        {
            return A.bService == B.bService && A.bNative == B.bNative;
        }
    };

    FVellAccountId LocalUser;
    FProductUserId LocalProductUserId;
    // Only the target's id is filled until the resolution answers.
    Vell::Tarnwick::FAccountResolveRequest Target;
    FSocialOverlayIntent Intent;
    uint32 ExpectedParts = 0;
    std::atomic<int32> FinishedParts{0};
    TOptionalValue<TAV_EResult> Result;
    // Runs once the intent ended, with its final result.
    TCallable<void(TAV_EResult)> OnFinished;

    // The service route needs a product user who is a friend, the native one a platform friend record; with both
    // and one platform preference set only one is taken, else every possible one.
    FRoutes SelectRoutes() const;
};
} // namespace Vell::Tarnwick
