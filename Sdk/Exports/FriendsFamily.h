/// \file The operations behind the Friends handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "tav_friends.h"

namespace TavExports
{
// The Friends handle is a live handle of the Friends client.
class FFriendsInterface
{
public:
    explicit FFriendsInterface(Vell::Tarnwick::FFriendClient& InClient) : Client(InClient) {}

    void QueryFriends(const TAV_Friends_QueryFriendsOptions* Options, void* ClientData,
                      TAV_Friends_OnQueryFriendsCallback Callback)
    {
        Client.QueryFriends(Options, ClientData, Callback);
    }
    void SendInvite(const TAV_Friends_SendInviteOptions* Options, void* ClientData,
                    TAV_Friends_OnSendInviteCallback Callback)
    {
        Client.SendInvite(Options, ClientData, Callback);
    }
    void AcceptInvite(const TAV_Friends_AcceptInviteOptions* Options, void* ClientData,
                      TAV_Friends_OnAcceptInviteCallback Callback)
    {
        Client.AcceptInvite(Options, ClientData, Callback);
    }
    void RejectInvite(const TAV_Friends_RejectInviteOptions* Options, void* ClientData,
                      TAV_Friends_OnRejectInviteCallback Callback)
    {
        Client.RejectInvite(Options, ClientData, Callback);
    }
    int32_t GetFriendsCount(const TAV_Friends_GetFriendsCountOptions* Options)
    {
        return Client.GetFriendsCount(Options);
    }
    TAV_VellAccountId GetFriendAtIndex(const TAV_Friends_GetFriendAtIndexOptions* Options)
    {
        return Client.GetFriendAtIndex(Options).Handle;
    }
    TAV_EFriendRelation GetStatus(const TAV_Friends_GetStatusOptions* Options) { return Client.GetStatus(Options); }
    TAV_NotificationId AddNotifyFriendsUpdate(const TAV_Friends_AddNotifyFriendsUpdateOptions* Options,
                                              void* ClientData, TAV_Friends_OnFriendsUpdateCallback Notification)
    {
        return Client.AddNotifyFriendsUpdate(Options, ClientData, Notification);
    }
    void RemoveNotifyFriendsUpdate(TAV_NotificationId Id) { Client.RemoveNotifyFriendsUpdate(Id); }
    int32_t GetBlockedUsersCount(const TAV_Friends_GetBlockedUsersCountOptions* Options)
    {
        return Client.GetBlockedUsersCount(Options);
    }
    TAV_VellAccountId GetBlockedUserAtIndex(const TAV_Friends_GetBlockedUserAtIndexOptions* Options)
    {
        return Client.GetBlockedUserAtIndex(Options).Handle;
    }
    TAV_NotificationId AddNotifyBlockedUsersUpdate(const TAV_Friends_AddNotifyBlockedUsersUpdateOptions* Options,
                                                   void* ClientData,
                                                   TAV_Friends_OnBlockedUsersUpdateCallback Notification)
    {
        return Client.AddNotifyBlockedUsersUpdate(Options, ClientData, Notification);
    }
    void RemoveNotifyBlockedUsersUpdate(TAV_NotificationId Id) { Client.RemoveNotifyBlockedUsersUpdate(Id); }

private:
    Vell::Tarnwick::FFriendClient& Client;
};

using FriendsObject = Vell::Tarnwick::FFriendClient;
inline FFriendsInterface FriendsInterface(FriendsObject& Object)
{
    return FFriendsInterface(Object);
}
} // namespace TavExports
