/// \file The Steam provider's permissions service: the base answers, limited to local users logged into Steam and
/// refused for targets the local Steam user has blocked or ignored.
#pragma once

#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"

namespace Vell::Tarnwick
{
// Every answer arrives on a later tick, on the game thread; a query whose service goes while the target is being
// resolved is answered TAV_Canceled. The Steam friends interface is fetched once, on first use.
class FIntegratedSteamPermissions final : public FIntegratedBasePermissions
{
public:
    FWideString GetName() const override { return u"IntegratedSteamPermissions"; }

    void QueryLocalPrivilege(const FAccountIdVariant& LocalUser, EIntegratedPrivilege Privilege,
                             FPrivilegeCompletion&& Completion) override;
    void QueryRemoteUserPermission(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                                   EIntegratedPermission Permission, TOptionalValue<int32> Option,
                                   FPermissionCompletion&& Completion) override;

private:
    // The account of LocalUser (the invalid one when it maps to none) and whether its Steam login status is 2.
    bool IsLoggedIntoSteam(const FAccountIdVariant& LocalUser, FVellAccountId& OutAccount) const;
    void AnswerResolved(const FAccountIdVariant& LocalUser, const FAccountIdVariant& Target,
                        EIntegratedPermission Permission, TOptionalValue<int32> Option,
                        const FIntegratedPlatformAccountId& SteamTarget, FPermissionCompletion& Completion);

    SteamAbi::FInterface* SteamFriends = nullptr;
};
} // namespace Vell::Tarnwick
