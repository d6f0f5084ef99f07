/// \file PlatformRequest, the notification-registry type by which components hand friend, block and report requests
/// to the social overlay, which carries them out and answers through the request's completion.
#pragma once

#include "Core/Containers/Callable.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Friends/OverlayFriendAction.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
using FPlatformRequestCompletion = TCallable<void(TAV_EResult)>;

// Arguments: local user, target user, the action (an EOverlayFriendAction), the completion the overlay calls once
// with the outcome.
struct FPlatformRequest
{
    using FSignature = void(FVellAccountId, FVellAccountId, int32, const FPlatformRequestCompletion&);
};
} // namespace Vell::Tarnwick
