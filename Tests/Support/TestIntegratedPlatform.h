/// \file A provider for tests of any platform type: the base identity, vouching for the ids a test names, a
/// matchmaking service that records the invites it is asked to send, and the base permissions (or, when asked,
/// friends and permissions that answer as the test sets).
#pragma once

#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"

#include <algorithm>
#include <vector>

namespace TavTest
{
class FTestPlatformIdentity final : public Vell::Tarnwick::FIntegratedBaseIdentity
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override { return InitBase(InPlatform); }
    void PreShutdown() override { LogOutAllUsers(); }
    TAV_EResult Initialize(const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& InProvider) override
    {
        return InitializeBase(InProvider);
    }
    TVariantValue<TSharedPointer<Vell::Tarnwick::FLocalPlatformUser>, TAV_EResult>
    GetOrCreateLocalUser(const FIntegratedPlatformAccountId& User) override
    {
        if (TSharedPointer<Vell::Tarnwick::FLocalPlatformUser> Found = FindLocalUser(User))
            return Found;
        for (const uint64 Number : Vouched)
        {
            if (User.IsValid() && User.Value.GetIf<1>() && *User.Value.GetIf<1>() == Number)
                return AddLocalUser(User);
        }
        return TAV_EResult(TAV_InvalidUser);
    }
    using FIntegratedBaseIdentity::AddLocalUser;

    std::vector<uint64> Vouched;
    std::vector<std::pair<uint64, int32>> LoggedIn; // (number, 1 in / 0 out) as the hooks saw them
    void OnLocalUserLoggedIn(const TSharedPointer<Vell::Tarnwick::FLocalPlatformUser>& User) override
    {
        LoggedIn.emplace_back(*User->GetPlatformAccountId().Value.GetIf<1>(), 1);
    }
    void OnLocalUserLoggedOut(const TSharedPointer<Vell::Tarnwick::FLocalPlatformUser>& User) override
    {
        LoggedIn.emplace_back(*User->GetPlatformAccountId().Value.GetIf<1>(), 0);
    }
};

class FTestPlatformMatchmaking final : public Vell::Tarnwick::FIntegratedBaseMatchmaking
{
public:
    FWideString GetName() const override { return u"TestPlatformMatchmaking"; }
    bool IsInviteTypeSupported(Vell::Tarnwick::EIntegratedGameType) const override { return true; }
    void SendInvite(FProductUserId, const FIntegratedPlatformAccountId& Target, Vell::Tarnwick::EIntegratedGameType,
                    TCallable<void(TAV_EResult)>&& Completion) override
    {
        SentTo.push_back(Target);
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->EnqueueCallback([Completion = std::move(Completion)]() mutable { Completion(TAV_Success); });
    }
    std::vector<FIntegratedPlatformAccountId> SentTo;
};

// Permissions that answer what the test sets, on a later tick, and count the questions.
class FTestPlatformPermissions final
    : public Vell::Tarnwick::TIntegratedServiceSlots<Vell::Tarnwick::IIntegratedPermissions>
{
public:
    FWideString GetName() const override { return u"TestPlatformPermissions"; }
    Vell::Tarnwick::EIntegratedServiceType GetType() const override
    {
        return Vell::Tarnwick::EIntegratedServiceType::Permissions;
    }
    void QueryLocalPrivilege(const FAccountIdVariant& LocalUser, Vell::Tarnwick::EIntegratedPrivilege Privilege,
                             FPrivilegeCompletion&& Completion) override
    {
        Privileges.push_back(Privilege);
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->EnqueueCallback([Completion = std::move(Completion), LocalUser, Result = PrivilegeAnswer]() mutable
                                    { Completion(LocalUser, Result); });
    }
    void QueryRemoteUserPermission(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                                   Vell::Tarnwick::EIntegratedPermission Permission, TOptionalValue<int32>,
                                   FPermissionCompletion&& Completion) override
    {
        Permissions.push_back(Permission);
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->EnqueueCallback([Completion = std::move(Completion), LocalUser, Target,
                                     Result = PermissionAnswer]() mutable { Completion(LocalUser, Target, Result); });
    }

    TAV_EResult PrivilegeAnswer = TAV_Success;
    TAV_EResult PermissionAnswer = TAV_Success;
    std::vector<Vell::Tarnwick::EIntegratedPrivilege> Privileges;
    std::vector<Vell::Tarnwick::EIntegratedPermission> Permissions;
};

// A block list of platform account numbers, answered on a later tick; no friends.
class FTestPlatformFriends final : public Vell::Tarnwick::TIntegratedServiceSlots<Vell::Tarnwick::IIntegratedFriends>
{
public:
    FWideString GetName() const override { return u"TestPlatformFriends"; }
    Vell::Tarnwick::EIntegratedServiceType GetType() const override
    {
        return Vell::Tarnwick::EIntegratedServiceType::Friends;
    }
    void QueryFriends(FVellAccountId, TCallable<void(const FFriendsResult&)>&& Completion) override
    {
        Later([Completion = std::move(Completion)]() mutable
              { Completion(FFriendsResult(TAV_EResult(TAV_NotFound))); });
    }
    void QueryFriend(FVellAccountId, const FIntegratedPlatformAccountId&,
                     TCallable<void(const FFriendResult&)>&& Completion) override
    {
        Later([Completion = std::move(Completion)]() mutable { Completion(FFriendResult(TAV_EResult(TAV_NotFound))); });
    }
    uint64 AddFriendInfoUpdatedListener(FFriendInfoListener&&) override { return 0; }
    void RemoveFriendInfoUpdatedListener(uint64&) override {}
    void QueryPlayerIsBlocked(FVellAccountId, const FIntegratedPlatformAccountId& Target, TOptionalValue<int32>,
                              TCallable<void(TAV_EResult, bool)>&& Completion) override
    {
        const uint64* Number = Target.Value.GetIf<1>();
        const bool bBlocked = Number && std::find(Blocked.begin(), Blocked.end(), *Number) != Blocked.end();
        Asked.push_back(Number ? *Number : 0);
        Later([Completion = std::move(Completion), bBlocked]() mutable { Completion(TAV_Success, bBlocked); });
    }
    bool IsLocalUserOffline() const override { return false; }

    std::vector<uint64> Blocked;
    std::vector<uint64> Asked;

private:
    void Later(TCallable<void()>&& Work)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->EnqueueCallback(std::move(Work));
    }
};

class FTestPlatformProvider final : public Vell::Tarnwick::FIntegratedPlatformBase
{
public:
    explicit FTestPlatformProvider(FInternedName InType, bool bInServices = true, bool bInScripted = false)
        : Type(InType), bServices(bInServices), bScripted(bInScripted)
    {
    }
    FWideString GetName() const override { return u"TestPlatform"; }
    FInternedName GetPlatformType() const override { return Type; }
    TSharedPointer<FTestPlatformIdentity> Identity() const
    {
        return StaticCastSharedPointer<FTestPlatformIdentity>(GetIdentityService());
    }
    TSharedPointer<FTestPlatformMatchmaking> Matchmaking() const
    {
        return StaticCastSharedPointer<FTestPlatformMatchmaking>(GetMatchmakingService());
    }
    // Tests: the next CreateServices fails with this.
    TAV_EResult FailCreate = TAV_Success;

protected:
    TAV_EResult CreateServices() override
    {
        if (FailCreate != TAV_Success)
            return FailCreate;
        if (!bServices)
            return TAV_Success;
        AllServices.Add(MakeShared<FTestPlatformIdentity>());
        if (!HasAllFlags(IntegratedPlatformFlagNoMatchmakingService))
            AllServices.Add(MakeShared<FTestPlatformMatchmaking>());
        if (bScripted)
        {
            AllServices.Add(MakeShared<FTestPlatformFriends>());
            AllServices.Add(MakeShared<FTestPlatformPermissions>());
        }
        else
        {
            AllServices.Add(MakeShared<Vell::Tarnwick::FIntegratedBasePermissions>());
        }
        return TAV_Success;
    }

private:
    FInternedName Type;
    bool bServices = true;
    bool bScripted = false;
};

// Makes a test provider for every type but "NONE" (and the real Steam stand-in for "STEAM" when asked).
class FTestPlatformFactory final : public FComponentFactory
{
public:
    // bInScripted: the providers' friends and permissions answer as the test sets them.
    explicit FTestPlatformFactory(bool bInRealSteam = false, bool bInScripted = false)
        : bRealSteam(bInRealSteam), bScripted(bInScripted)
    {
    }
    bool CreateIntegratedPlatform(FInternedName Type, TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Out) override
    {
        if (Type == FInternedName::FromWideCString(u"NONE"))
            return false;
        if (bRealSteam && Type == FInternedName::FromWideCString(u"STEAM"))
            return FComponentFactory::CreateIntegratedPlatform(Type, Out);
        Out = MakeShared<FTestPlatformProvider>(Type, true, bScripted);
        return true;
    }

private:
    bool bRealSteam = false;
    bool bScripted = false;
};
} // namespace TavTest
