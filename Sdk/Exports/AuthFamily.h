/// \file The operations behind the Auth handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "tav_auth.h"

namespace TavExports
{
// The Auth handle is a live handle of the Auth component.
class FAuthInterface
{
public:
    explicit FAuthInterface(Vell::Tarnwick::FAuthClient& InClient) : Client(InClient) {}

    int32_t GetLoggedInAccountsCount() { return Client.GetLoggedInAccountsCount(); }
    TAV_VellAccountId GetLoggedInAccountByIndex(int32_t Index)
    {
        return Client.GetLoggedInAccountByIndex(Index).Handle;
    }
    TAV_ELoginStatus GetLoginStatus(TAV_VellAccountId LocalUserId)
    {
        return Client.GetLoginStatus(FVellAccountId{LocalUserId});
    }
    TAV_EResult GetSelectedAccountId(TAV_VellAccountId LocalUserId, TAV_VellAccountId* OutSelected)
    {
        return Client.GetSelectedAccountId(FVellAccountId{LocalUserId}, OutSelected);
    }
    uint32_t GetMergedAccountsCount(TAV_VellAccountId LocalUserId)
    {
        return Client.GetMergedAccountsCount(FVellAccountId{LocalUserId});
    }
    TAV_VellAccountId GetMergedAccountByIndex(TAV_VellAccountId LocalUserId, uint32_t Index)
    {
        return Client.GetMergedAccountByIndex(FVellAccountId{LocalUserId}, Index).Handle;
    }
    TAV_NotificationId AddNotifyLoginStatusChanged(const TAV_Auth_AddNotifyLoginStatusChangedOptions* Options,
                                                   void* ClientData, TAV_Auth_OnLoginStatusChangedCallback Notification)
    {
        return Client.AddNotifyLoginStatusChanged(Options, ClientData, Notification);
    }
    void RemoveNotifyLoginStatusChanged(TAV_NotificationId Id) { Client.RemoveNotifyLoginStatusChanged(Id); }
    void Login(const TAV_Auth_LoginOptions* Options, void* ClientData, TAV_Auth_OnLoginCallback Callback)
    {
        Client.Login(Options, ClientData, Callback);
    }
    void Logout(const TAV_Auth_LogoutOptions* Options, void* ClientData, TAV_Auth_OnLogoutCallback Callback)
    {
        Client.Logout(Options, ClientData, Callback);
    }
    void LinkAccount(const TAV_Auth_LinkAccountOptions* Options, void* ClientData,
                     TAV_Auth_OnLinkAccountCallback Callback)
    {
        Client.LinkAccount(Options, ClientData, Callback);
    }
    void DeletePersistentAuth(const TAV_Auth_DeletePersistentAuthOptions* Options, void* ClientData,
                              TAV_Auth_OnDeletePersistentAuthCallback Callback)
    {
        Client.DeletePersistentAuth(Options, ClientData, Callback);
    }
    void VerifyUserAuth(const TAV_Auth_VerifyUserAuthOptions* Options, void* ClientData,
                        TAV_Auth_OnVerifyUserAuthCallback Callback)
    {
        Client.VerifyUserAuth(Options, ClientData, Callback);
    }
    TAV_EResult CopyUserAuthToken(const TAV_Auth_CopyUserAuthTokenOptions* Options, TAV_VellAccountId LocalUserId,
                                  TAV_Auth_Token** OutToken)
    {
        return Client.CopyUserAuthToken(Options, FVellAccountId{LocalUserId}, OutToken);
    }

    TAV_EResult CopyIdToken(const TAV_Auth_CopyIdTokenOptions* Options, TAV_Auth_IdToken** OutIdToken)
    {
        return Client.CopyIdToken(Options, OutIdToken);
    }
    void QueryIdToken(const TAV_Auth_QueryIdTokenOptions* Options, void* ClientData,
                      TAV_Auth_OnQueryIdTokenCallback Callback)
    {
        Client.QueryIdToken(Options, ClientData, Callback);
    }
    void VerifyIdToken(const TAV_Auth_VerifyIdTokenOptions* Options, void* ClientData,
                       TAV_Auth_OnVerifyIdTokenCallback Callback)
    {
        Client.VerifyIdToken(Options, ClientData, Callback);
    }

private:
    Vell::Tarnwick::FAuthClient& Client;
};

using AuthObject = Vell::Tarnwick::FAuthClient;
inline FAuthInterface AuthInterface(AuthObject& Object)
{
    return FAuthInterface(Object);
}
} // namespace TavExports
