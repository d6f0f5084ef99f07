/// \file The integrated-platform provider interface, its four service interfaces, the local platform user, and the
/// options container with its stored records.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "tav_integrated_platform.h"
#include "tav_result.h"

// Management flags of a container record (TAV_IPMF_*).
inline constexpr uint32 IntegratedPlatformFlagDisabled = 0x1;
inline constexpr uint32 IntegratedPlatformFlagLibraryAttachedByApplication = 0x2;
inline constexpr uint32 IntegratedPlatformFlagLibraryManagedBySDK = 0x4;
inline constexpr uint32 IntegratedPlatformFlagNoPresenceMirror = 0x8;
inline constexpr uint32 IntegratedPlatformFlagNoMatchmakingService = 0x10;
inline constexpr uint32 IntegratedPlatformFlagPreferenceLow = 0x20;
inline constexpr uint32 IntegratedPlatformFlagPreferenceHigh = 0x40;
inline constexpr uint32 IntegratedPlatformFlagApplicationManagedIdentityLogin = 0x80;

namespace Vell::Tarnwick
{
class IIntegratedPlatform;
class FIntegratedSteamFriendInfo;

enum class EIntegratedServiceType : uint8
{
    Friends = 1,
    Matchmaking = 2,
    Permissions = 3,
    Identity = 4,
};

// What an invite or connect string refers to.
enum class EIntegratedGameType : uint8
{
    Lobby = 0,
    Session = 1,
    CustomInvite = 2,
};

enum class EIntegratedPrivilege : uint8
{
    CanPlay = 0,
    CanPlayOnline = 1,
    CanCommunicateVoiceOnline = 2,
    CanCommunicateTextOnline = 3,
    CanCommunicateCrossPlay = 4,
    CanUseUserGeneratedContent = 5,
    CanPlayCrossPlay = 6,
};

enum class EIntegratedPermission : uint8
{
    CanCommunicateVoiceOnline = 0,
    CanCommunicateTextOnline = 1,
    CanUseUserGeneratedContent = 2,
};

// The names of log lines; "Unknown" for a value outside the enumeration.
FWideString PrivilegeToString(EIntegratedPrivilege Privilege);
FWideString PermissionToString(EIntegratedPermission Permission);
bool IsKnownPrivilege(EIntegratedPrivilege Privilege);
bool IsKnownPermission(EIntegratedPermission Permission);

// One local user of the outside platform, keyed by its platform account id. The setters store and do nothing else;
// the resolution fields belong to the identity service that made the user. Game thread only.
class FLocalPlatformUser : public TSharedSelf<FLocalPlatformUser>
{
public:
    explicit FLocalPlatformUser(const FIntegratedPlatformAccountId& Id) : PlatformAccountId(Id) {}
    virtual ~FLocalPlatformUser() = default;

    virtual bool IsValid() const { return PlatformAccountId.IsValid(); }
    virtual void SetPlatformLoginStatus(int32 Status) { PlatformLoginStatus = Status; }
    virtual void SetVellLoginStatus(int32 Status) { VellLoginStatus = Status; }
    virtual void SetConnectLoginStatus(int32 Status) { ConnectLoginStatus = Status; }
    virtual int32 GetPlatformLoginStatus() const { return PlatformLoginStatus; }
    virtual int32 GetVellLoginStatus() const { return VellLoginStatus; }
    virtual int32 GetConnectLoginStatus() const { return ConnectLoginStatus; }
    virtual void SetVellAccountId(FVellAccountId Id) { VellAccountId = Id; }
    virtual void SetProductUserId(FProductUserId Id) { ProductUserId = Id; }
    virtual const FIntegratedPlatformAccountId& GetPlatformAccountId() const { return PlatformAccountId; }
    virtual FVellAccountId GetVellAccountId() const { return VellAccountId; }
    virtual FProductUserId GetProductUserId() const { return ProductUserId; }

    bool bResolving = false;
    bool bResolveAgain = false;
    TArray<TCallable<void(TAV_EResult)>> PendingCompletions;

private:
    FIntegratedPlatformAccountId PlatformAccountId;
    FVellAccountId VellAccountId;
    FProductUserId ProductUserId;
    int32 PlatformLoginStatus = 0;
    int32 VellLoginStatus = 0;
    int32 ConnectLoginStatus = 0;
};

// What every service shares: the component hooks, its type, its start with the provider, and the platform
// login hook the provider forwards.
class IIntegratedService : public virtual FSdkComponent
{
public:
    virtual EIntegratedServiceType GetType() const = 0;
    virtual TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& Provider) = 0;
    virtual void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                                   int32 Current) = 0;
};

// The platform users of one provider and the three login states mirrored onto them.
class IIntegratedIdentity : public IIntegratedService
{
public:
    // Called with the user about to log out; 1 defers the logout.
    using FPreLogoutCallback = TCallable<int32(const TSharedPointer<FLocalPlatformUser>&)>;

    virtual TAV_EResult SetUserLoginStatus(const FIntegratedPlatformAccountId& User, int32 Status) = 0;
    virtual TAV_EResult SetUserPreLogoutCallback(FPreLogoutCallback&& Callback) = 0;
    virtual void ClearUserPreLogoutCallback() = 0;
    virtual TAV_EResult FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& User, int32 ExpectedStatus) = 0;
    virtual TSharedPointer<FLocalPlatformUser> FindLocalUserByProductUserId(FProductUserId User) const = 0;
    virtual TSharedPointer<FLocalPlatformUser> FindLocalUserByVellAccountId(FVellAccountId Account) const = 0;
    virtual TSharedPointer<FLocalPlatformUser> FindLocalUser(const FIntegratedPlatformAccountId& User) const = 0;
    // Each given filter must hold; the filters are left unset.
    virtual TSharedPointer<FLocalPlatformUser> FindFirstLocalUser(TOptionalValue<int32>& PlatformStatus,
                                                                  TOptionalValue<int32>& VellStatus,
                                                                  TOptionalValue<int32>& ConnectStatus) const = 0;
    virtual void OnLocalUserLoggedIn(const TSharedPointer<FLocalPlatformUser>& User) = 0;
    virtual void OnLocalUserLoggedOut(const TSharedPointer<FLocalPlatformUser>& User) = 0;
    // The existing user, a new one, or why the platform cannot vouch for that id.
    virtual TVariantValue<TSharedPointer<FLocalPlatformUser>, TAV_EResult>
    GetOrCreateLocalUser(const FIntegratedPlatformAccountId& User) = 0;
};

// The local user's contacts on the outside platform.
class IIntegratedFriends : public IIntegratedService
{
public:
    using FFriendInfo = TSharedPointer<const FIntegratedSteamFriendInfo>;
    using FFriendResult = TVariantValue<FFriendInfo, TAV_EResult>;
    using FFriendsResult = TVariantValue<TArray<FFriendInfo>, TAV_EResult>;
    using FFriendInfoListener = TCallable<void(FVellAccountId, const FFriendInfo&)>;

    virtual void QueryFriends(FVellAccountId LocalUser, TCallable<void(const FFriendsResult&)>&& Completion) = 0;
    virtual void QueryFriend(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                             TCallable<void(const FFriendResult&)>&& Completion) = 0;
    virtual uint64 AddFriendInfoUpdatedListener(FFriendInfoListener&& Listener) = 0;
    virtual void RemoveFriendInfoUpdatedListener(uint64& Id) = 0;
    virtual void QueryPlayerIsBlocked(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                                      TOptionalValue<int32> Unused,
                                      TCallable<void(TAV_EResult, bool bBlocked)>&& Completion) = 0;
    virtual bool IsLocalUserOffline() const = 0;
};

// Invites and connect strings through the outside platform.
class IIntegratedMatchmaking : public IIntegratedService
{
public:
    virtual bool IsInviteTypeSupported(EIntegratedGameType GameType) const = 0;
    virtual void SendInvite(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target,
                            EIntegratedGameType GameType, TCallable<void(TAV_EResult)>&& Completion) = 0;
    // Sender: the platform account that delivered the text, when the platform names one (a join request's friend).
    virtual void ProcessConnectString(const FWideString& Text, FProductUserId LocalUser,
                                      const FIntegratedPlatformAccountId& Sender) = 0;
};

// Checks on local users' privileges and what they may do with remote users.
class IIntegratedPermissions : public IIntegratedService
{
public:
    using FPrivilegeCompletion = TCallable<void(const FAccountIdVariant& LocalUser, TAV_EResult Result)>;
    using FPermissionCompletion =
        TCallable<void(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target, TAV_EResult Result)>;

    virtual void QueryLocalPrivilege(const FAccountIdVariant& LocalUser, EIntegratedPrivilege Privilege,
                                     FPrivilegeCompletion&& Completion) = 0;
    virtual void QueryRemoteUserPermission(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                                           EIntegratedPermission Permission, TOptionalValue<int32> Unused,
                                           FPermissionCompletion&& Completion) = 0;
};

// The stored copy of one TAV_IntegratedPlatform_Options; immutable once stored. Type-specific records derive.
class FIntegratedPlatformOptionsRecord
{
public:
    virtual ~FIntegratedPlatformOptionsRecord() = default;

    FInternedName Type;
    int32 OnlinePlatformType = 0;
    uint32 Flags = 0;
};

// A bridge to another vendor's platform: a component the platform ticks and shuts down with the others, owning the
// services through which the rest of the library reaches that platform. Game thread only.
class IIntegratedPlatform : public virtual FSdkComponent
{
public:
    virtual FInternedName GetPlatformType() const = 0;
    virtual bool HasAnyFlag(uint32 Mask) const = 0;
    virtual bool HasAllFlags(uint32 Mask) const = 0;
    virtual TAV_EResult Initialize(const TSharedPointer<const FIntegratedPlatformOptionsRecord>& Options) = 0;
    virtual TSharedPointer<IIntegratedIdentity> GetIdentityService() const = 0;
    virtual TSharedPointer<IIntegratedFriends> GetFriendsService() const = 0;
    virtual TSharedPointer<IIntegratedMatchmaking> GetMatchmakingService() const = 0;
    virtual TSharedPointer<IIntegratedPermissions> GetPermissionsService() const = 0;
    virtual void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                                   int32 Current) = 0;
    // Ids are never 0.
    virtual uint64 AddPlatformOverlayListener(TCallable<void(bool bActive)>&& Listener) = 0;
    // Found: removed and Id set to 0; an unknown id changes nothing.
    virtual void RemovePlatformOverlayListener(uint64& Id) = 0;
    virtual void ShowProfileUI(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target) = 0;
};

// One integrated-platform type a build supports: its record's checks and copy.
struct FIntegratedPlatformTypeSupport
{
    TAV_BITWISE_RELOCATABLE;
    const char16_t* TypeName = nullptr;
    // TAV_Success, or the first fault (its line logged).
    TAV_EResult (*Validate)(const TAV_IntegratedPlatform_Options& Options) = nullptr;
    // Empty when the record cannot be made.
    TSharedPointer<FIntegratedPlatformOptionsRecord> (*Copy)(const TAV_IntegratedPlatform_Options& Options) = nullptr;
};

// The platforms the game asks for, one checked copy of each record in the order added. Shared between the game's
// handle and the platform that was created with it; no lock: the game fills it before platform creation.
class FIntegratedPlatformOptionsContainer
{
public:
    using FEntries = TArray<TSharedPointer<const FIntegratedPlatformOptionsRecord>>;

    explicit FIntegratedPlatformOptionsContainer(TArray<FIntegratedPlatformTypeSupport> InSupportedTypes = {})
        : SupportedTypes(std::move(InSupportedTypes))
    {
    }
    virtual ~FIntegratedPlatformOptionsContainer() = default;

    // The checks in their fixed order; a rejected record leaves the container unchanged.
    virtual TAV_EResult Add(const TAV_IntegratedPlatformOptionsContainer_AddOptions* Options);
    virtual const FEntries& GetEntries() const { return Entries; }

#if TAV_TEST_SEAMS
    // Tests: stores a record without the checks.
    void AppendForTesting(TSharedPointer<const FIntegratedPlatformOptionsRecord> Record)
    {
        Entries.Add(std::move(Record));
    }
#endif

private:
    TArray<FIntegratedPlatformTypeSupport> SupportedTypes;
    FEntries Entries;
};

// Tests: a bare record of Type with the online-platform type and flags given.
TSharedPointer<const FIntegratedPlatformOptionsRecord>
MakeIntegratedPlatformRecord(FInternedName Type, int32 OnlinePlatformType, uint32 Flags);
} // namespace Vell::Tarnwick
