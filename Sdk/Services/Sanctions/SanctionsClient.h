/// \file Vell::Tarnwick::FSanctionsClient, the platform's Sanctions component: the active sanctions of the last player
/// whose query succeeded, read by count and index.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/Sanctions/SanctionsWebApi.h"
#include "tav_sanctions.h"

namespace Vell::Tarnwick
{
/// Game thread only. One cache per component: each successful query replaces it whole.
class FSanctionsClient final : public FHttpCompomentCommon, public TSharedSelf<FSanctionsClient>
{
public:
    FSanctionsClient();
    ~FSanctionsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"SanctionsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryActivePlayerSanctions(const TAV_Sanctions_QueryActivePlayerSanctionsOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Sanctions_OnQueryActivePlayerSanctionsCallback> Callback);
    uint32 GetPlayerSanctionCount(const TAV_Sanctions_GetPlayerSanctionCountOptions* Options);
    TAV_EResult CopyPlayerSanctionByIndex(const TAV_Sanctions_CopyPlayerSanctionByIndexOptions* Options,
                                          TAV_Sanctions_PlayerSanction** OutSanction);

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId CachedTargetUserId;
    TOptionalValue<TArray<FCompactSanctionModel>> CachedSanctions;
};
} // namespace Vell::Tarnwick
