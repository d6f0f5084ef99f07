/// \file The integrated-platform provider interface, its login-status handler and the options container's entries.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
class FIntegratedSteamFriends;
}

// Management flags of a container entry that the platform reads.
inline constexpr uint32 IntegratedPlatformFlagDisabled = 0x1;
inline constexpr uint32 IntegratedPlatformFlagPreferenceLow = 0x20;
inline constexpr uint32 IntegratedPlatformFlagPreferenceHigh = 0x40;
inline constexpr uint32 IntegratedPlatformFlagApplicationManagedIdentityLogin = 0x80;

// One entry of the game's integrated-platform options container.
struct FIntegratedPlatformOptionsEntry
{
    FInternedName PlatformType;
    uint32 OnlinePlatformType = 0;
    uint32 ManagementFlags = 0;
};

// What the game describes in TAV_HIntegratedPlatformOptionsContainer: the platforms it wants, in order. Held through
// TSharedPointer; the game's handle holds one reference. Game thread only.
class FIntegratedPlatformOptionsContainer
{
public:
    TArray<FIntegratedPlatformOptionsEntry> Entries;
};

// Hands users' login status on to the provider's platform. Game thread only.
class FIntegratedPlatformLoginStatusHandler
{
public:
    virtual ~FIntegratedPlatformLoginStatusHandler() = default;
    virtual TAV_EResult SetUserLoginStatus(const FIntegratedPlatformAccountId& User, int32 LoginStatus) = 0;
    virtual TAV_EResult FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& User,
                                                   int32 ExpectedLoginStatus) = 0;
};

// A bridge to another vendor's platform: a component the platform ticks and shuts down with the others.
class FIntegratedPlatformProvider : public virtual FSdkComponent
{
public:
    virtual FInternedName GetPlatformType() const = 0;
    virtual bool HasAnyManagementFlags(uint32 Flags) const = 0;
    virtual bool HasAllManagementFlags(uint32 Flags) const = 0;
    // TAV_Success, or why the provider cannot run with this entry.
    virtual TAV_EResult InitWithOptions(const FIntegratedPlatformOptionsEntry& Entry) = 0;
    // Empty when the provider lets the game report no login status.
    virtual TSharedPointer<FIntegratedPlatformLoginStatusHandler> GetLoginStatusHandler() const = 0;
    // Empty when the provider has no friends service.
    virtual TSharedPointer<Vell::Tarnwick::FIntegratedSteamFriends> GetFriendsService() const { return nullptr; }
    // Opens the platform's profile page of Target for the local user; whether it opened is not reported.
    virtual void ShowProfileUI(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target) const
    {
        (void)LocalUser;
        (void)Target;
    }
};
