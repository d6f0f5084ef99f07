/// \file The Steam matchmaking stand-in.
#include "Sdk/Services/IntegratedPlatform/IntegratedSteamStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
// Answers an invite request with TAV_NotImplemented through the platform's callback queue, so the
// completion does not run inside the caller's own call. The invite's arguments are ignored, and
// nothing is queued once the platform is gone.
void FIntegratedSteamMatchmakingStandIn::SendInvite(FProductUserId, const FIntegratedPlatformAccountId&,
                                                    EIntegratedGameType, TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion)]() mutable { Completion(TAV_NotImplemented); });
    }
}

} // namespace Vell::Tarnwick
