/// \file The Steam provider on the runtime binding, and its identity service that mirrors the Steam user's login.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamClient.h"

namespace Vell::Tarnwick
{
class FIntegratedSteam;

// The base identity plus the Steam user of this machine: it becomes the one local platform user, logged in when
// Steam connects and out (deferral allowed) when Steam loses its servers. Game thread only.
class FIntegratedSteamIdentity final : public FIntegratedBaseIdentity
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override { return InitBase(InPlatform); }
    void PreShutdown() override;
    void Shutdown() override;
    TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider) override;
    // Only the logged-on Steam user may become a local user.
    TVariantValue<TSharedPointer<FLocalPlatformUser>, TAV_EResult>
    GetOrCreateLocalUser(const FIntegratedPlatformAccountId& User) override;

private:
    void SyncSteamLocalUser();
    void OnSteamServersDisconnected();
    void DropCallbacks();

    TWeakPointer<FIntegratedSteam> SteamProvider;
    TOptionalValue<FSteamCallback> ServersConnected;
    TOptionalValue<FSteamCallback> ServersDisconnected;
};

// The provider for "STEAM": binds the runtime, then makes and forwards to the services. Game thread only.
class FIntegratedSteam final : public FIntegratedPlatformBase, public FSteamClient
{
public:
    FWideString GetName() const override { return u"IntegratedSteam"; }
    FInternedName GetPlatformType() const override;
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    TAV_EResult Initialize(const TSharedPointer<const FIntegratedPlatformOptionsRecord>& InOptions) override;
    void ShowProfileUI(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target) override;

    TAV_EResult InitializeServices();

protected:
    TAV_EResult CreateServices() override;

private:
    static void OnOverlayActivated(void* Owner, const void* Payload);

    FSteamCallback OverlayActivated;
};

// The component factory's provider slot: false for any type other than "STEAM".
bool CreateIntegratedSteam(FInternedName PlatformType, TSharedPointer<IIntegratedPlatform>& Out);
} // namespace Vell::Tarnwick
