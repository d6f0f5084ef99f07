/// \file The Connect client as the platform frame reads a product user's login (FProductUserLoginState).
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
bool FConnectClient::GetClientAccessToken(FWideString& OutAccessToken) const
{
    const FConnectClientCredential Credential = GetClientCredential();
    if (Credential.State != EConnectTokenState::Valid)
        return false;
    OutAccessToken = Credential.AccessToken;
    return true;
}

bool FConnectClient::GetProductUserAccessToken(FProductUserId User, FWideString& OutAccessToken) const
{
    const TOptionalValue<FConnectLoginState> Login = GetLoginState(User);
    if (!Login.IsSet() || Login.GetValue().AccessToken.IsEmpty() || !(Login.GetValue().Expiry > 0.0))
        return false;
    OutAccessToken = Login.GetValue().AccessToken;
    return true;
}

FVellAccountId FConnectClient::GetProductUserLinkedAccount(FProductUserId User) const
{
    return GetLinkedAccount(User);
}

void FConnectClient::CopyLoggedInProductUsers(TArray<FProductUserId>& OutUsers) const
{
    for (int32 Index = 0; Index < GetLoggedInUsersCount(); ++Index)
        OutUsers.Add(GetLoggedInUserByIndex(Index));
}

int32 FConnectClient::GetProductUserLoginStatus(FProductUserId User) const
{
    return GetLoginStatus(User);
}

void FConnectClient::OnProductUserAuthRefused(FProductUserId User)
{
    OnUserAuthRefused(User);
}
} // namespace Vell::Tarnwick
