/// \file The operations behind the UserInfo handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "tav_userinfo.h"

namespace TavExports
{
// The UserInfo handle is a live handle of the UserInfo component.
class FUserInfoInterface
{
public:
    explicit FUserInfoInterface(Vell::Tarnwick::FUserInfoClient& InClient) : Client(InClient) {}

    void QueryUserInfo(const TAV_UserInfo_QueryUserInfoOptions* Options, void* ClientData,
                       TAV_UserInfo_OnQueryUserInfoCallback Callback)
    {
        Client.QueryUserInfo(Options, ClientData, Callback);
    }
    void QueryUserInfoByDisplayName(const TAV_UserInfo_QueryUserInfoByDisplayNameOptions* Options, void* ClientData,
                                    TAV_UserInfo_OnQueryUserInfoByDisplayNameCallback Callback)
    {
        Client.QueryUserInfoByDisplayName(Options, ClientData, Callback);
    }
    void QueryUserInfoByExternalAccount(const TAV_UserInfo_QueryUserInfoByExternalAccountOptions* Options,
                                        void* ClientData,
                                        TAV_UserInfo_OnQueryUserInfoByExternalAccountCallback Callback)
    {
        Client.QueryUserInfoByExternalAccount(Options, ClientData, Callback);
    }
    TAV_EResult CopyUserInfo(const TAV_UserInfo_CopyUserInfoOptions* Options, TAV_UserInfo** Out)
    {
        return Client.CopyUserInfo(Options, Out);
    }
    uint32_t GetExternalUserInfoCount(const TAV_UserInfo_GetExternalUserInfoCountOptions* Options)
    {
        return Client.GetExternalUserInfoCount(Options);
    }
    TAV_EResult CopyExternalUserInfoByIndex(const TAV_UserInfo_CopyExternalUserInfoByIndexOptions* Options,
                                            TAV_UserInfo_ExternalUserInfo** Out)
    {
        return Client.CopyExternalUserInfoByIndex(Options, Out);
    }
    TAV_EResult CopyExternalUserInfoByAccountType(const TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions* Options,
                                                  TAV_UserInfo_ExternalUserInfo** Out)
    {
        return Client.CopyExternalUserInfoByAccountType(Options, Out);
    }
    TAV_EResult CopyExternalUserInfoByAccountId(const TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions* Options,
                                                TAV_UserInfo_ExternalUserInfo** Out)
    {
        return Client.CopyExternalUserInfoByAccountId(Options, Out);
    }
    TAV_EResult CopyBestDisplayName(const TAV_UserInfo_CopyBestDisplayNameOptions* Options,
                                    TAV_UserInfo_BestDisplayName** Out)
    {
        return Client.CopyBestDisplayName(Options, Out);
    }
    TAV_EResult CopyBestDisplayNameWithPlatform(const TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions* Options,
                                                TAV_UserInfo_BestDisplayName** Out)
    {
        return Client.CopyBestDisplayNameWithPlatform(Options, Out);
    }
    TAV_OnlinePlatformType GetLocalPlatformType(const TAV_UserInfo_GetLocalPlatformTypeOptions* Options)
    {
        return Client.GetLocalPlatformType(Options);
    }

private:
    Vell::Tarnwick::FUserInfoClient& Client;
};

using UserInfoObject = Vell::Tarnwick::FUserInfoClient;
inline FUserInfoInterface UserInfoInterface(UserInfoObject& Object)
{
    return FUserInfoInterface(Object);
}
} // namespace TavExports
