/// \file What every integrated-platform provider shares: the provider frame with its services and overlay listeners,
/// the base identity that mirrors platform, account and product-user logins onto local platform users, the base
/// permissions service and the base matchmaking service with connect strings.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/PlatformListeners.h"

// Platform account ids as map keys: equal ids hash equally, every invalid id to the same value.
template <> struct THashKeyTraits<FIntegratedPlatformAccountId>
{
    static uint32 Hash(const FIntegratedPlatformAccountId& Key);
    static bool Equals(const FIntegratedPlatformAccountId& A, const FIntegratedPlatformAccountId& B);
};

namespace Vell::Tarnwick
{
// The component slots of a service that needs none of them: Init keeps the platform, Initialize the provider.
template <typename InterfaceType> class TIntegratedServiceSlots : public InterfaceType
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override
    {
        Platform = InPlatform;
        return true;
    }
    void PreShutdown() override {}
    void Shutdown() override {}
    void Tick(float) override {}
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider) override
    {
        Provider = InProvider;
        return TAV_Success;
    }
    void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>&, int32, int32) override {}

protected:
    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<IIntegratedPlatform> Provider;
};

// A provider's frame: its flags and stored record, its services in creation order and their forwarding, the
// platform-overlay listeners. A provider supplies its type, its services and its binding. Game thread only.
class FIntegratedPlatformBase : public IIntegratedPlatform, public TSharedSelf<FIntegratedPlatformBase>
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    // Shuts every service down and releases them; safe after a failed Initialize.
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override;

    bool HasAnyFlag(uint32 Mask) const override { return (Flags & Mask) != 0; }
    bool HasAllFlags(uint32 Mask) const override { return (Flags & Mask) == Mask; }
    // Keeps the record, makes the services (CreateServices), then gives each Init and Initialize in order.
    TAV_EResult Initialize(const TSharedPointer<const FIntegratedPlatformOptionsRecord>& InOptions) override;
    TSharedPointer<IIntegratedIdentity> GetIdentityService() const override;
    TSharedPointer<IIntegratedFriends> GetFriendsService() const override;
    TSharedPointer<IIntegratedMatchmaking> GetMatchmakingService() const override;
    TSharedPointer<IIntegratedPermissions> GetPermissionsService() const override;
    void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                           int32 Current) override;
    uint64 AddPlatformOverlayListener(TCallable<void(bool bActive)>&& Listener) override;
    void RemovePlatformOverlayListener(uint64& Id) override;
    void ShowProfileUI(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target) override;

    bool AreServicesInitialized() const { return bServicesInitialized; }
    const TSharedPointer<const FIntegratedPlatformOptionsRecord>& GetOptions() const { return Options; }
    const TArray<TSharedPointer<IIntegratedService>>& GetAllServices() const { return AllServices; }

protected:
    // Fills AllServices: identity, friends, matchmaking (unless TAV_IPMF_NoMatchmakingService), permissions; any
    // may be missing. Another result fails Initialize with it.
    virtual TAV_EResult CreateServices() = 0;
    // Tells every listener that the platform's own overlay opened or closed (listeners may change the list).
    void BroadcastPlatformOverlay(bool bActive) const { OverlayListeners.Broadcast(bActive); }
    template <typename T> TSharedPointer<T> FindService(EIntegratedServiceType Type) const
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
        {
            if (Service->GetType() == Type)
                return StaticCastSharedPointer<T>(Service);
        }
        return {};
    }

    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<const FIntegratedPlatformOptionsRecord> Options;
    TArray<TSharedPointer<IIntegratedService>> AllServices;
    uint32 Flags = 0;
    bool bServicesInitialized = false;

private:
    TPlatformListenerList<void(bool)> OverlayListeners;
};

// The identity every provider derives its own from: the local platform users and their three login states. A
// provider supplies Init, PreShutdown (LogOutAllUsers), Initialize (call InitializeBase) and GetOrCreateLocalUser.
// Every deferred step holds the identity, the users and the platform weakly. Game thread only.
class FIntegratedBaseIdentity : public IIntegratedIdentity, public TSharedSelf<FIntegratedBaseIdentity>
{
public:
    void Shutdown() override;
    void Tick(float) override {}
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"IntegratedBaseIdentity"; }
    EIntegratedServiceType GetType() const override { return EIntegratedServiceType::Identity; }
    void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>&, int32, int32) override {}

    TAV_EResult SetUserLoginStatus(const FIntegratedPlatformAccountId& User, int32 Status) override;
    TAV_EResult SetUserPreLogoutCallback(FPreLogoutCallback&& Callback) override;
    void ClearUserPreLogoutCallback() override;
    TAV_EResult FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& User, int32 ExpectedStatus) override;
    TSharedPointer<FLocalPlatformUser> FindLocalUserByProductUserId(FProductUserId User) const override;
    TSharedPointer<FLocalPlatformUser> FindLocalUserByVellAccountId(FVellAccountId Account) const override;
    TSharedPointer<FLocalPlatformUser> FindLocalUser(const FIntegratedPlatformAccountId& User) const override;
    TSharedPointer<FLocalPlatformUser> FindFirstLocalUser(TOptionalValue<int32>& PlatformStatus,
                                                          TOptionalValue<int32>& VellStatus,
                                                          TOptionalValue<int32>& ConnectStatus) const override;
    void OnLocalUserLoggedIn(const TSharedPointer<FLocalPlatformUser>&) override {}
    void OnLocalUserLoggedOut(const TSharedPointer<FLocalPlatformUser>&) override {}

    // The user logged in on the platform: resolve its account and product user, then tell the provider and the game.
    void HandleLocalUserLoggedIn(const TSharedPointer<FLocalPlatformUser>& User);
    // The user logged out on the platform; with bAllowDefer the game's pre-logout callback may defer it.
    void HandleLocalUserLoggedOut(const TSharedPointer<FLocalPlatformUser>& User, bool bAllowDefer);
    // Before shutdown: every user out, silently.
    void LogOutAllUsers();
    // Resolves the user's account and product user, then calls Completion (optional) with the product-user step's
    // result; requests during a running resolution run it again and share its end.
    void ResolveAccounts(const TSharedPointer<FLocalPlatformUser>& User, TCallable<void(TAV_EResult)>&& Completion);
    void EnsureAccountsResolved(const TSharedPointer<FLocalPlatformUser>& User,
                                TCallable<void(TAV_EResult)>&& Completion);
    bool HasDeferredLogout(const FIntegratedPlatformAccountId& User) const { return DeferredLogouts.Contains(User); }

protected:
    // Keeps the platform and the provider and reads the provider's identity-login flag.
    bool InitBase(const TSharedPointer<FVaveRazidPlatform>& InPlatform);
    TAV_EResult InitializeBase(const TSharedPointer<IIntegratedPlatform>& InProvider);
    // Inserts a new user for an id the provider vouched for.
    TSharedPointer<FLocalPlatformUser> AddLocalUser(const FIntegratedPlatformAccountId& Id);
    // A copy: handling one user may change the map.
    TArray<TSharedPointer<FLocalPlatformUser>> CopyLocalUsers() const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<IIntegratedPlatform> Provider;

private:
    struct FDeferredLogout
    {
        TAV_BITWISE_RELOCATABLE;
        TSharedPointer<FLocalPlatformUser> User;
        int32 TargetStatus = 0;
    };
    // Status 0 on the user, then (unless a resolution runs) the provider's platform hook and the game's
    // notification on a later tick, then the logged-out hook.
    void CompleteLogout(const TSharedPointer<FLocalPlatformUser>& User);
    void PostLoginStatusChange(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous, int32 Current);
    void ApplyVellLoginStatus(const TSharedPointer<FLocalPlatformUser>& User, FVellAccountId Account, int32 Status);
    void ApplyConnectLoginStatus(const TSharedPointer<FLocalPlatformUser>& User, FProductUserId ProductUser,
                                 int32 Status);
    // The account or product user logged in, its platform user not known yet: found by its platform account id.
    void MirrorResolvedLogin(const FIntegratedPlatformAccountId& Id, FVellAccountId Account, FProductUserId ProductUser,
                             int32 Status);
    // Finds the platform account of the account (or else the product user) that logged in, then mirrors it.
    void ResolveAndMirror(const TSharedPointer<FVaveRazidPlatform>& Pinned, FInternedName Type, FVellAccountId Account,
                          FProductUserId ProductUser, int32 Current);
    void ResolveProductUserStep(const TSharedPointer<FLocalPlatformUser>& User, TAV_EResult AccountResult);
    void FinishResolution(const TWeakPointer<FLocalPlatformUser>& WeakUser, TAV_EResult Result);

    THashMap<FIntegratedPlatformAccountId, TSharedPointer<FLocalPlatformUser>> LocalUsers;
    TOptionalValue<FPreLogoutCallback> PreLogoutCallback;
    THashMap<FIntegratedPlatformAccountId, FDeferredLogout> DeferredLogouts;
    bool bApplicationManagedIdentityLogin = false;
};

// The base permissions service: every known privilege and permission is granted, on a later tick.
class FIntegratedBasePermissions : public TIntegratedServiceSlots<IIntegratedPermissions>,
                                   public TSharedSelf<FIntegratedBasePermissions>
{
public:
    FWideString GetName() const override { return u"IntegratedBasePermissions"; }
    EIntegratedServiceType GetType() const override { return EIntegratedServiceType::Permissions; }

    // A value outside the enumeration gets TAV_InvalidParameters.
    void QueryLocalPrivilege(const FAccountIdVariant& LocalUser, EIntegratedPrivilege Privilege,
                             FPrivilegeCompletion&& Completion) override;
    void QueryRemoteUserPermission(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                                   EIntegratedPermission Permission, TOptionalValue<int32> Unused,
                                   FPermissionCompletion&& Completion) override;
};

// The base matchmaking service: connect strings become the Lobby, Sessions and CustomInvites join and invite events
// on a later tick. Providers supply IsInviteTypeSupported and SendInvite.
class FIntegratedBaseMatchmaking : public TIntegratedServiceSlots<IIntegratedMatchmaking>,
                                   public TSharedSelf<FIntegratedBaseMatchmaking>
{
public:
    void Shutdown() override;
    EIntegratedServiceType GetType() const override { return EIntegratedServiceType::Matchmaking; }

    // A custom invite names its sender: with a delivering account (Sender valid) it is taken only when Connect maps
    // that account to the named sender.
    void ProcessConnectString(const FWideString& Text, FProductUserId LocalUser,
                              const FIntegratedPlatformAccountId& Sender) override;

private:
    void ProcessCustomInvite(const TSharedPointer<FVaveRazidPlatform>& Live, const FWideString& GameId,
                             FProductUserId LocalUser, const FIntegratedPlatformAccountId& Sender);
};
} // namespace Vell::Tarnwick
