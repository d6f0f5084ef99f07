/// \file A player's login as a game makes it through the exported functions: Auth with the account's password
/// (basic profile and presence), then Connect with the account's access token, making the product user on its first
/// login. Header-only, for the programs that use the shipped library.
#pragma once

#include "tav_sdk.h"

#include <functional>

namespace TavTest
{
struct FGameLogin
{
    TAV_EResult Result = TAV_UnexpectedError;
    TAV_VellAccountId Account = nullptr;
    TAV_ProductUserId User = nullptr;
};

// Wait(Done) ticks the platform until Done holds or its bound has passed, and says whether Done held.
inline FGameLogin LogInAsGame(TAV_HPlatform Platform, const char* Name, const char* Password,
                              const std::function<bool(const std::function<bool()>&)>& Wait)
{
    struct FCall
    {
        bool bDone = false;
        FGameLogin Login;
        TAV_ContinuanceToken Continuance = nullptr;
    } Call;
    const auto Finish = [&]
    {
        Call.Login.Result = Wait([&] { return Call.bDone; }) ? Call.Login.Result : TAV_TimedOut;
        Call.bDone = false;
        return Call.Login.Result;
    };
    TAV_Auth_Credentials Credentials{};
    Credentials.ApiVersion = TAV_AUTH_CREDENTIALS_API_LATEST;
    Credentials.Id = Name;
    Credentials.Token = Password;
    Credentials.Type = TAV_LCT_Password;
    TAV_Auth_LoginOptions Login{};
    Login.ApiVersion = TAV_AUTH_LOGIN_API_LATEST;
    Login.Credentials = &Credentials;
    Login.ScopeFlags = 0x1 | 0x4;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Platform), &Login, &Call,
                   [](const TAV_Auth_LoginCallbackInfo* Info)
                   {
                       // Interim codes (a PIN to show, a retry) come before the final one.
                       if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                           return;
                       auto* Out = static_cast<FCall*>(Info->ClientData);
                       Out->Login.Result = Info->ResultCode;
                       Out->Login.Account = Info->LocalUserId;
                       Out->bDone = true;
                   });
    if (Finish() != TAV_Success)
        return Call.Login;
    const TAV_Auth_CopyUserAuthTokenOptions CopyOptions{TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    TAV_Auth_Token* Token = nullptr;
    Call.Login.Result =
        TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Platform), &CopyOptions, Call.Login.Account, &Token);
    if (Call.Login.Result != TAV_Success)
        return Call.Login;
    TAV_Connect_Credentials ConnectCredentials{};
    ConnectCredentials.ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST;
    ConnectCredentials.Token = Token->AccessToken;
    ConnectCredentials.Type = TAV_ECT_VAVERAZID;
    TAV_Connect_LoginOptions ConnectLogin{};
    ConnectLogin.ApiVersion = TAV_CONNECT_LOGIN_API_LATEST;
    ConnectLogin.Credentials = &ConnectCredentials;
    TAV_Connect_Login(TAV_Platform_GetConnectInterface(Platform), &ConnectLogin, &Call,
                      [](const TAV_Connect_LoginCallbackInfo* Info)
                      {
                          auto* Out = static_cast<FCall*>(Info->ClientData);
                          Out->Login.Result = Info->ResultCode;
                          Out->Login.User = Info->LocalUserId;
                          Out->Continuance = Info->ContinuanceToken;
                          Out->bDone = true;
                      });
    Finish();
    // The copy is the game's: released once Connect has read it.
    TAV_Auth_Token_Release(Token);
    if (Call.Login.Result == TAV_InvalidUser && Call.Continuance)
    {
        const TAV_Connect_CreateUserOptions Create{TAV_CONNECT_CREATEUSER_API_LATEST, Call.Continuance};
        TAV_Connect_CreateUser(TAV_Platform_GetConnectInterface(Platform), &Create, &Call,
                               [](const TAV_Connect_CreateUserCallbackInfo* Info)
                               {
                                   auto* Out = static_cast<FCall*>(Info->ClientData);
                                   Out->Login.Result = Info->ResultCode;
                                   Out->Login.User = Info->LocalUserId;
                                   Out->bDone = true;
                               });
        Finish();
    }
    return Call.Login;
}
} // namespace TavTest
