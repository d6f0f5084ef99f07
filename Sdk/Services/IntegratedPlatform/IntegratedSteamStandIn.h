/// \file The stand-in for the Steam matchmaking service until it lands: it sends no Steam invite.
#pragma once

#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"

namespace Vell::Tarnwick
{
// Sends no Steam invite; connect strings go through the base.
class FIntegratedSteamMatchmakingStandIn final : public FIntegratedBaseMatchmaking
{
public:
    FWideString GetName() const override { return u"IntegratedSteamMatchmaking"; }
    bool IsInviteTypeSupported(EIntegratedGameType) const override { return false; }
    void SendInvite(FProductUserId, const FIntegratedPlatformAccountId&, EIntegratedGameType,
                    TCallable<void(TAV_EResult)>&& Completion) override;
};

} // namespace Vell::Tarnwick
