/// \file The call frame's login check over the account-login interface.
#include "Sdk/Platform/ServiceSeams.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

TAV_EResult CheckPlatformAccountLogin(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account)
{
    if (!Account.IsValid())
        return TAV_InvalidUser;
    const TSharedPointer<FAccountLoginState> Login = Platform ? FindAccountLoginState(*Platform) : nullptr;
    return Login ? Login->CheckAccountLoggedIn(Account) : TAV_InvalidUser;
}
