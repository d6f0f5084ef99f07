/// \file The Steam permissions service.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamPermissions.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"

namespace Vell::Tarnwick
{
namespace
{
// Blocked, ignored and ignored-friend.
constexpr int32 GSteamRefusingFriendFlags = 0x601;

FVellAccountId AccountOfLocalUser(const TSharedPointer<FVaveRazidPlatform>& Pinned, const FAccountIdVariant& User)
{
    switch (User.Value.GetIndex())
    {
    case 1:
        return User.Value.Get<1>();
    case 2:
        return Pinned ? FAccountUtil(Pinned).GetAsVellAccountId(User.Value.Get<2>()) : FVellAccountId::GetInvalid();
    case 3:
        return Pinned ? FAccountUtil(Pinned).GetAsVellAccountId(User.Value.Get<3>()) : FVellAccountId::GetInvalid();
    default:
        return FVellAccountId::GetInvalid();
    }
}
} // namespace

bool FIntegratedSteamPermissions::IsLoggedIntoSteam(const FAccountIdVariant& LocalUser,
                                                    FVellAccountId& OutAccount) const
{
    OutAccount = AccountOfLocalUser(Platform.Pin(), LocalUser);
    const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
    const TSharedPointer<IIntegratedIdentity> Identity = Owner ? Owner->GetIdentityService() : nullptr;
    const TSharedPointer<FLocalPlatformUser> User =
        Identity ? Identity->FindLocalUserByVellAccountId(OutAccount) : nullptr;
    return User && User->GetPlatformLoginStatus() == 2;
}

void FIntegratedSteamPermissions::QueryLocalPrivilege(const FAccountIdVariant& LocalUser,
                                                      EIntegratedPrivilege Privilege, FPrivilegeCompletion&& Completion)
{
    FVellAccountId Account;
    if (IsLoggedIntoSteam(LocalUser, Account))
    {
        FIntegratedBasePermissions::QueryLocalPrivilege(LocalUser, Privilege, std::move(Completion));
        return;
    }
    TAV_LOG(LogTAVIntegratedPlatform, Error,
            u"FIntegratedSteamPermissions::QueryLocalPrivilege() Specified local user (%s) is not logged into Steam.",
            *Account.ToRedactedString());
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->EnqueueCallback([LocalUser, Completion = std::move(Completion)]() mutable
                                { Completion(LocalUser, TAV_InvalidAuth); });
}

void FIntegratedSteamPermissions::QueryRemoteUserPermission(const FAccountIdVariant& LocalUser,
                                                            const FAccountIdVariant& Target,
                                                            EIntegratedPermission Permission,
                                                            TOptionalValue<int32> Option,
                                                            FPermissionCompletion&& Completion)
{
    TAV_LOG(LogTAVIntegratedPlatform, Log,
            u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Querying for local user %s, permission '%s', "
            u"target user %s",
            *LocalUser.ToLogString(), *PermissionToString(Permission), *Target.ToLogString());
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FVellAccountId Account;
    if (!IsLoggedIntoSteam(LocalUser, Account))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Specified local user (%s) is not logged "
                u"into Steam.",
                *Account.ToRedactedString());
        Pinned->EnqueueCallback([LocalUser, Target, Completion = std::move(Completion)]() mutable
                                { Completion(LocalUser, Target, TAV_InvalidAuth); });
        return;
    }
    const TWeakPointer<FIntegratedBasePermissions> Weak = GetWeakSelf();
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform = Platform;
    // The resolution may answer inside the call; the answer is taken on a later tick either way, and a service gone
    // by then answers TAV_Canceled.
    auto Continuation = [Weak, WeakPlatform, LocalUser, Target, Permission, Option, Completion = std::move(Completion)](
                            const TResolveResult<FIntegratedPlatformAccountId>& Resolved) mutable
    {
        auto Step =
            [Weak, LocalUser, Target, Permission, Option, Resolved, Completion = std::move(Completion)]() mutable
        {
            const TSharedPointer<FIntegratedBasePermissions> Self = Weak.Pin();
            if (!Self)
            {
                TAV_LOG(LogTAVIntegratedPlatform, Warning,
                        u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Unable to locate integrated steam "
                        u"permissions.");
                Completion(LocalUser, Target, TAV_Canceled);
                return;
            }
            auto& Steam = static_cast<FIntegratedSteamPermissions&>(*Self);
            if (const FIntegratedPlatformAccountId* Id = Resolved.GetIf<0>())
            {
                Steam.AnswerResolved(LocalUser, Target, Permission, Option, *Id, Completion);
                return;
            }
            const TAV_EResult Code = *Resolved.GetIf<1>();
            if (Code == TAV_NotFound)
            {
                TAV_LOG(LogTAVIntegratedPlatform, Log,
                        u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Target user %s doesn't have an "
                        u"associated steam account. Using default permission logic.",
                        *Target.ToLogString());
                Steam.FIntegratedBasePermissions::QueryRemoteUserPermission(LocalUser, Target, Permission, Option,
                                                                            std::move(Completion));
                return;
            }
            TAV_LOG(LogTAVIntegratedPlatform, Error,
                    u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Unexpected error (%s) when trying to "
                    u"resolve to integrated platform account id.",
                    *ResultCodeToWideString(Code));
            Completion(LocalUser, Target, Code);
        };
        if (const TSharedPointer<FVaveRazidPlatform> Live = WeakPlatform.Pin())
            Live->EnqueueCallback(std::move(Step));
    };
    FAccountUtil(Pinned).ResolveToIntegratedPlatformAccountId(
        Target, FAccountUtil::FPlatformType(GetSteamPlatformType()), std::move(Continuation));
}

void FIntegratedSteamPermissions::AnswerResolved(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                                                 EIntegratedPermission, TOptionalValue<int32>,
                                                 const FIntegratedPlatformAccountId& SteamTarget,
                                                 FPermissionCompletion& Completion)
{
    TAV_LOG(LogTAVIntegratedPlatform, Log,
            u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Target user's integrated platform account id: "
            u"'%s'",
            *FWideString::Sprintf(u"[%s]%s", *FInternedName::ToWideString(SteamTarget.PlatformType),
                                  *SteamTarget.ToRedactedString()));
    if (!SteamFriends)
    {
        const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
        auto* Steam = dynamic_cast<FIntegratedSteam*>(Owner.Get());
        SteamFriends = Steam ? Steam->GetSteamFriends() : nullptr;
    }
    if (!SteamFriends)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Invalid steam friends pointer.");
        Completion(LocalUser, Target, TAV_UnexpectedError);
        return;
    }
    const uint64* Number = SteamTarget.Value.GetIf<1>();
    const uint64 SteamId = Number ? *Number : 0;
    const bool bRefused = SteamAbi::Slot<SteamAbi::FFriendsHasFriend>(SteamFriends, SteamAbi::FriendsSlotHasFriend)(
        SteamFriends, SteamId, GSteamRefusingFriendFlags);
    const TAV_EResult Result = bRefused ? TAV_Permission_ChatRestriction : TAV_Success;
    if (bRefused)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Result=%s",
                *ResultCodeToWideString(Result));
    }
    else
    {
        TAV_LOG(LogTAVIntegratedPlatform, Verbose,
                u"FIntegratedSteamPermissions::QueryRemoteUserPermission() Result=%s", *ResultCodeToWideString(Result));
    }
    Completion(LocalUser, Target, Result);
}
} // namespace Vell::Tarnwick
