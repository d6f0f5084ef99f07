/// \file Vell::Tarnwick::FPresenceClient, the component behind the Presence and PresenceModification interfaces.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_presence.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
/// Game thread only.
class FPresenceClient final : public FHttpCompomentCommon, public TSharedSelf<FPresenceClient>
{
public:
    FPresenceClient();
    ~FPresenceClient() override = default;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override {}
    void Tick(float) override {}
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"PresenceClient"; }

    // ---- Exported operations -------------------------------------------------------------------------------------
    // Every call makes a new, empty modification for the logged-in user.
    TAV_EResult CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                           TAV_HPresenceModification* OutHandle);

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
};
} // namespace Vell::Tarnwick
