/// \file The Steam provider's matchmaking service: the "connect" rich-presence key of the joinable presence game,
/// connect strings from the launch command line and from friends' join requests, and Steam game invites.
#pragma once

#include "Core/Containers/NotificationRegistry.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamClient.h"

namespace Vell::Tarnwick
{
// Connect strings go to the base's ProcessConnectString for the current local user (the product user logged in on
// Steam and on the account), or wait for one: a newer one replaces an older one. Every SendInvite completion is
// called once, on a later tick. Neither connect strings nor the launch command line are logged. Game thread only.
class FIntegratedSteamMatchmaking final : public FIntegratedBaseMatchmaking
{
public:
    FWideString GetName() const override { return u"IntegratedSteamMatchmaking"; }

    TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider) override;
    // Removes the "connect" key and every registration.
    void PreShutdown() override;
    // The registrations go here too: a failed provider start skips PreShutdown.
    void Shutdown() override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                           int32 Current) override;
    // Lobby and Session only.
    bool IsInviteTypeSupported(EIntegratedGameType GameType) const override;
    void SendInvite(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target, EIntegratedGameType GameType,
                    TCallable<void(TAV_EResult)>&& Completion) override;

    // Checks (Steam offline first, then the target and the connect string) and sends the invite on the next tick.
    void SendSteamGameInvite(const FIntegratedPlatformAccountId& Target, const FWideString& ConnectString,
                             TCallable<void(TAV_EResult)>&& Completion);

#if TAV_TEST_SEAMS
    FProductUserId GetCurrentLocalUserForTesting() const
    {
        return CurrentLocalUser;
    }
    bool HasPendingConnectStringForTesting() const
    {
        return !PendingConnectString.IsEmpty();
    }
#endif

private:
    static void OnJoinRequested(void* Owner, const void* Payload);
    void HandleJoinRequest(const void* Payload);
    // Step 2 on of the three login hooks: the user becomes the current local user when bLoggedIn, else nobody.
    void SetCurrentLocalUser(const TSharedPointer<FLocalPlatformUser>& User, bool bLoggedIn);
    void HandlePresenceGame(FProductUserId User, EIntegratedGameType Type, const TOptionalValue<FWideString>& Id,
                            const TOptionalValue<int32>& Joinability);
    void CompleteLater(TCallable<void(TAV_EResult)>&& Completion, TAV_EResult Code) const;
    TSharedPointer<IIntegratedIdentity> Identity() const;
    SteamAbi::FInterface* SteamFriends();
    void DropRegistrations();

    FSteamCallback JoinRequested;
    FNameKey SessionHandle;
    FNameKey LobbyHandle;
    SteamAbi::FInterface* CachedFriends = nullptr;
    SteamAbi::FInterface* CachedApps = nullptr;
    FProductUserId CurrentLocalUser;
    FWideString PendingConnectString;
    // The friend whose join request left the pending string; invalid for the launch command line.
    FIntegratedPlatformAccountId PendingSender;
};

} // namespace Vell::Tarnwick
