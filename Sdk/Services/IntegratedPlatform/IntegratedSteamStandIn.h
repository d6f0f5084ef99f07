/// \file Stand-in for the Steam provider until the integrated-platforms subsystem lands.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformProvider.h"

namespace Vell::Tarnwick
{
// Records the login-status calls it is given; bridges nothing. Game thread only.
class FIntegratedSteamLoginStatusHandler final : public FIntegratedPlatformLoginStatusHandler
{
public:
    struct FCall
    {
        TAV_BITWISE_RELOCATABLE;
        bool bFinalize = false;
        FIntegratedPlatformAccountId User;
        int32 Status = 0;
    };
    TAV_EResult SetUserLoginStatus(const FIntegratedPlatformAccountId& User, int32 LoginStatus) override;
    TAV_EResult FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& User,
                                           int32 ExpectedLoginStatus) override;
    TArray<FCall> Calls;
};

class FIntegratedSteam final : public FIntegratedPlatformProvider
{
public:
    FIntegratedSteam();

    bool Init(TSharedPointer<FVaveRazidPlatform>) override { return true; }
    void PreShutdown() override {}
    void Shutdown() override {}
    void Tick(float) override {}
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"IntegratedSteam"; }

    FInternedName GetPlatformType() const override;
    bool HasAnyManagementFlags(uint32 Flags) const override { return (ManagementFlags & Flags) != 0; }
    bool HasAllManagementFlags(uint32 Flags) const override { return (ManagementFlags & Flags) == Flags; }
    TAV_EResult InitWithOptions(const FIntegratedPlatformOptionsEntry& Entry) override;
    TSharedPointer<FIntegratedPlatformLoginStatusHandler> GetLoginStatusHandler() const override;

    TSharedPointer<FIntegratedSteamLoginStatusHandler> Handler;

private:
    uint32 ManagementFlags = 0;
};
} // namespace Vell::Tarnwick
