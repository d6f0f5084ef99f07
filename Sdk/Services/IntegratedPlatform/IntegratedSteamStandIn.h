/// \file Stand-ins for the Steam friends and matchmaking services until they land: friends answer from a table,
/// matchmaking sends no Steam invite.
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

} // namespace Vell::Tarnwick
