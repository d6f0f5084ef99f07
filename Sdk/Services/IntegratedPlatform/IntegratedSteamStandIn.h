/// \file Stand-in for the Steam provider until its runtime binding lands: the provider frame with the base services,
/// an identity that vouches for every valid Steam id, and a friends service answering from a table.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"

namespace Vell::Tarnwick
{
// What Steam says of one of the local user's Steam contacts.
class FIntegratedSteamFriendInfo
{
public:
    explicit FIntegratedSteamFriendInfo(bool bInFriend) : bFriend(bInFriend) {}
    bool IsFriend() const { return bFriend; }

private:
    bool bFriend = false;
};

// Vouches for every valid Steam id; binds no runtime. Game thread only.
class FIntegratedSteamIdentityStandIn final : public FIntegratedBaseIdentity
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override { return InitBase(InPlatform); }
    void PreShutdown() override { LogOutAllUsers(); }
    TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider) override
    {
        return InitializeBase(InProvider);
    }
    TVariantValue<TSharedPointer<FLocalPlatformUser>, TAV_EResult>
    GetOrCreateLocalUser(const FIntegratedPlatformAccountId& User) override;
};

// Answers from a table of Steam account numbers the tests fill, on a later tick (an unknown number is
// TAV_NotFound). Game thread only.
class FIntegratedSteamFriends final : public TIntegratedServiceSlots<IIntegratedFriends>
{
public:
    FWideString GetName() const override { return u"IntegratedSteamFriends"; }
    EIntegratedServiceType GetType() const override { return EIntegratedServiceType::Friends; }

    void QueryFriends(FVellAccountId LocalUser, TCallable<void(const FFriendsResult&)>&& Completion) override;
    void QueryFriend(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                     TCallable<void(const FFriendResult&)>&& Completion) override;
    uint64 AddFriendInfoUpdatedListener(FFriendInfoListener&&) override { return 0; }
    void RemoveFriendInfoUpdatedListener(uint64&) override {}
    void QueryPlayerIsBlocked(FVellAccountId, const FIntegratedPlatformAccountId&, TOptionalValue<int32>,
                              TCallable<void(TAV_EResult, bool)>&& Completion) override;
    bool IsLocalUserOffline() const override { return false; }

    THashMap<uint64, bool> Records;
    int32 QueryCount = 0;

private:
    template <typename ResultType>
    void Answer(TCallable<void(const ResultType&)>&& Completion, ResultType Result) const;
};

// Sends no Steam invite; connect strings go through the base.
class FIntegratedSteamMatchmakingStandIn final : public FIntegratedBaseMatchmaking
{
public:
    FWideString GetName() const override { return u"IntegratedSteamMatchmaking"; }
    bool IsInviteTypeSupported(EIntegratedGameType) const override { return false; }
    void SendInvite(FProductUserId, const FIntegratedPlatformAccountId&, EIntegratedGameType,
                    TCallable<void(TAV_EResult)>&& Completion) override;
};

class FIntegratedSteamStandIn final : public FIntegratedPlatformBase
{
public:
    FWideString GetName() const override { return u"IntegratedSteam"; }
    FInternedName GetPlatformType() const override;
    TSharedPointer<FIntegratedSteamFriends> GetSteamFriends() const
    {
        return StaticCastSharedPointer<FIntegratedSteamFriends>(GetFriendsService());
    }

protected:
    TAV_EResult CreateServices() override;
};
} // namespace Vell::Tarnwick
