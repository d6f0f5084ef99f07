/// \file A provider for tests of any platform type: the base identity, vouching for the ids a test names, a
/// matchmaking service that records the invites it is asked to send, and the base permissions.
#pragma once

#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"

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
            if (User.IsValid() && User.Value.GetIf<1>() && *User.Value.GetIf<1>() == Number)
                return AddLocalUser(User);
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

class FTestPlatformProvider final : public Vell::Tarnwick::FIntegratedPlatformBase
{
public:
    explicit FTestPlatformProvider(FInternedName InType, bool bInServices = true) : Type(InType), bServices(bInServices)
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
        AllServices.Add(MakeShared<Vell::Tarnwick::FIntegratedBasePermissions>());
        return TAV_Success;
    }

private:
    FInternedName Type;
    bool bServices = true;
};

// Makes a test provider for every type but "NONE" (and the real Steam stand-in for "STEAM" when asked).
class FTestPlatformFactory final : public FComponentFactory
{
public:
    explicit FTestPlatformFactory(bool bInRealSteam = false) : bRealSteam(bInRealSteam) {}
    bool CreateIntegratedPlatform(FInternedName Type, TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Out) override
    {
        if (Type == FInternedName::FromWideCString(u"NONE"))
            return false;
        if (bRealSteam && Type == FInternedName::FromWideCString(u"STEAM"))
            return FComponentFactory::CreateIntegratedPlatform(Type, Out);
        Out = MakeShared<FTestPlatformProvider>(Type);
        return true;
    }

private:
    bool bRealSteam = false;
};
} // namespace TavTest
