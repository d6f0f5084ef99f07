/// \file The operations behind the Connect handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "tav_connect.h"

namespace TavExports
{
// The Connect handle is a live handle of the Connect component.
class FConnectInterface
{
public:
    explicit FConnectInterface(Vell::Tarnwick::FConnectClient& InClient) : Client(InClient) {}

    void Login(const TAV_Connect_LoginOptions* Options, void* ClientData, TAV_Connect_OnLoginCallback Callback)
    {
        Client.Login(Options, ClientData, Callback);
    }
    void CreateUser(const TAV_Connect_CreateUserOptions* Options, void* ClientData,
                    TAV_Connect_OnCreateUserCallback Callback)
    {
        Client.CreateUser(Options, ClientData, Callback);
    }
    void LinkAccount(const TAV_Connect_LinkAccountOptions* Options, void* ClientData,
                     TAV_Connect_OnLinkAccountCallback Callback)
    {
        Client.LinkAccount(Options, ClientData, Callback);
    }
    void UnlinkAccount(const TAV_Connect_UnlinkAccountOptions* Options, void* ClientData,
                       TAV_Connect_OnUnlinkAccountCallback Callback)
    {
        Client.UnlinkAccount(Options, ClientData, Callback);
    }
    void CreateDeviceId(const TAV_Connect_CreateDeviceIdOptions* Options, void* ClientData,
                        TAV_Connect_OnCreateDeviceIdCallback Callback)
    {
        Client.CreateDeviceId(Options, ClientData, Callback);
    }
    void DeleteDeviceId(const TAV_Connect_DeleteDeviceIdOptions* Options, void* ClientData,
                        TAV_Connect_OnDeleteDeviceIdCallback Callback)
    {
        Client.DeleteDeviceId(Options, ClientData, Callback);
    }
    void TransferDeviceIdAccount(const TAV_Connect_TransferDeviceIdAccountOptions* Options, void* ClientData,
                                 TAV_Connect_OnTransferDeviceIdAccountCallback Callback)
    {
        Client.TransferDeviceIdAccount(Options, ClientData, Callback);
    }
    void QueryExternalAccountMappings(const TAV_Connect_QueryExternalAccountMappingsOptions* Options, void* ClientData,
                                      TAV_Connect_OnQueryExternalAccountMappingsCallback Callback)
    {
        Client.QueryExternalAccountMappings(Options, ClientData, Callback);
    }
    TAV_ProductUserId GetExternalAccountMapping(const TAV_Connect_GetExternalAccountMappingOptions* Options)
    {
        return Client.GetExternalAccountMapping(Options).Handle;
    }
    void QueryProductUserIdMappings(const TAV_Connect_QueryProductUserIdMappingsOptions* Options, void* ClientData,
                                    TAV_Connect_OnQueryProductUserIdMappingsCallback Callback)
    {
        Client.QueryProductUserIdMappings(Options, ClientData, Callback);
    }
    TAV_EResult GetProductUserIdMapping(const TAV_Connect_GetProductUserIdMappingOptions* Options, char* OutBuffer,
                                        int32_t* InOutBufferLength)
    {
        return Client.GetProductUserIdMapping(Options, OutBuffer, InOutBufferLength);
    }
    uint32_t GetProductUserExternalAccountCount(const TAV_Connect_GetProductUserExternalAccountCountOptions* Options)
    {
        return Client.GetProductUserExternalAccountCount(Options);
    }
    TAV_EResult
    CopyProductUserExternalAccountByIndex(const TAV_Connect_CopyProductUserExternalAccountByIndexOptions* Options,
                                          TAV_Connect_ExternalAccountInfo** Out)
    {
        return Client.CopyProductUserExternalAccountByIndex(Options, Out);
    }
    TAV_EResult CopyProductUserExternalAccountByAccountType(
        const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions* Options,
        TAV_Connect_ExternalAccountInfo** Out)
    {
        return Client.CopyProductUserExternalAccountByAccountType(Options, Out);
    }
    TAV_EResult CopyProductUserExternalAccountByAccountId(
        const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions* Options,
        TAV_Connect_ExternalAccountInfo** Out)
    {
        return Client.CopyProductUserExternalAccountByAccountId(Options, Out);
    }
    TAV_EResult CopyProductUserInfo(const TAV_Connect_CopyProductUserInfoOptions* Options,
                                    TAV_Connect_ExternalAccountInfo** Out)
    {
        return Client.CopyProductUserInfo(Options, Out);
    }
    int32_t GetLoggedInUsersCount() { return Client.GetLoggedInUsersCount(); }
    TAV_ProductUserId GetLoggedInUserByIndex(int32_t Index) { return Client.GetLoggedInUserByIndex(Index).Handle; }
    TAV_ELoginStatus GetLoginStatus(TAV_ProductUserId LocalUserId)
    {
        return Client.GetLoginStatus(FProductUserId{LocalUserId});
    }
    TAV_NotificationId AddNotifyAuthExpiration(const TAV_Connect_AddNotifyAuthExpirationOptions* Options,
                                               void* ClientData, TAV_Connect_OnAuthExpirationCallback Notification)
    {
        return Client.AddNotifyAuthExpiration(Options, ClientData, Notification);
    }
    void RemoveNotifyAuthExpiration(TAV_NotificationId Id) { Client.RemoveNotifyAuthExpiration(Id); }
    TAV_NotificationId AddNotifyLoginStatusChanged(const TAV_Connect_AddNotifyLoginStatusChangedOptions* Options,
                                                   void* ClientData,
                                                   TAV_Connect_OnLoginStatusChangedCallback Notification)
    {
        return Client.AddNotifyLoginStatusChanged(Options, ClientData, Notification);
    }
    void RemoveNotifyLoginStatusChanged(TAV_NotificationId Id) { Client.RemoveNotifyLoginStatusChanged(Id); }
    TAV_EResult CopyIdToken(const TAV_Connect_CopyIdTokenOptions* Options, TAV_Connect_IdToken** OutIdToken)
    {
        return Client.CopyIdToken(Options, OutIdToken);
    }
    void VerifyIdToken(const TAV_Connect_VerifyIdTokenOptions* Options, void* ClientData,
                       TAV_Connect_OnVerifyIdTokenCallback Callback)
    {
        Client.VerifyIdToken(Options, ClientData, Callback);
    }

private:
    Vell::Tarnwick::FConnectClient& Client;
};

using ConnectObject = Vell::Tarnwick::FConnectClient;
inline FConnectInterface ConnectInterface(ConnectObject& Object)
{
    return FConnectInterface(Object);
}
} // namespace TavExports
