/// \file Stand-in for the Steam provider until the integrated-platforms subsystem lands.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/VariantValue.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"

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

// What Steam says of one of the local user's Steam contacts.
struct FIntegratedSteamFriendRecord
{
    TAV_BITWISE_RELOCATABLE;
    bool bFriend = false;
    bool IsFriend() const { return bFriend; }
};

// The friends service: answers from a table of Steam account numbers the tests fill, inside the call (an unknown
// number is TAV_NotFound). Game thread only.
class FIntegratedSteamFriends
{
public:
    using FResult = TVariantValue<FIntegratedSteamFriendRecord, TAV_EResult>;
    void QueryFriend(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                     TCallable<void(const FResult&)>&& Completion);

    THashMap<uint64, FIntegratedSteamFriendRecord> Records;
    int32 QueryCount = 0;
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
    TSharedPointer<FIntegratedSteamFriends> GetFriendsService() const override { return Friends; }

    TSharedPointer<FIntegratedSteamLoginStatusHandler> Handler;
    TSharedPointer<FIntegratedSteamFriends> Friends;

private:
    uint32 ManagementFlags = 0;
};
} // namespace Vell::Tarnwick
