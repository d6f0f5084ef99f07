/// \file The operations behind the Presence and PresenceModification handles, as their wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Services/Presence/PresenceModification.h"
#include "tav_presence.h"

namespace TavExports
{
// The Presence handle is a live handle of the presence client.
class FPresenceInterface
{
public:
    explicit FPresenceInterface(Vell::Tarnwick::FPresenceClient& InClient) : Client(InClient) {}

    void QueryPresence(const TAV_Presence_QueryPresenceOptions* Options, void* ClientData,
                       TAV_Presence_OnQueryPresenceCompleteCallback Callback)
    {
        Client.QueryPresence(Options, ClientData, Callback);
    }
    TAV_Bool HasPresence(const TAV_Presence_HasPresenceOptions* Options)
    {
        return Client.HasPresence(Options) ? TAV_TRUE : TAV_FALSE;
    }
    TAV_EResult CopyPresence(const TAV_Presence_CopyPresenceOptions* Options, TAV_Presence_Info** Out)
    {
        return Client.CopyPresence(Options, Out);
    }
    TAV_EResult CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                           TAV_HPresenceModification* Out)
    {
        return Client.CreatePresenceModification(Options, Out);
    }
    void SetPresence(const TAV_Presence_SetPresenceOptions* Options, void* ClientData,
                     TAV_Presence_SetPresenceCompleteCallback Callback)
    {
        Client.SetPresence(Options, ClientData, Callback);
    }
    TAV_NotificationId AddNotifyOnPresenceChanged(const TAV_Presence_AddNotifyOnPresenceChangedOptions* Options,
                                                  void* ClientData, TAV_Presence_OnPresenceChangedCallback Notification)
    {
        return Client.AddNotifyOnPresenceChanged(Options, ClientData, Notification);
    }
    void RemoveNotifyOnPresenceChanged(TAV_NotificationId Id) { Client.RemoveNotifyOnPresenceChanged(Id); }
    TAV_NotificationId AddNotifyJoinGameAccepted(const TAV_Presence_AddNotifyJoinGameAcceptedOptions* Options,
                                                 void* ClientData, TAV_Presence_OnJoinGameAcceptedCallback Notification)
    {
        return Client.AddNotifyJoinGameAccepted(Options, ClientData, Notification);
    }
    void RemoveNotifyJoinGameAccepted(TAV_NotificationId Id) { Client.RemoveNotifyJoinGameAccepted(Id); }
    TAV_EResult GetJoinInfo(const TAV_Presence_GetJoinInfoOptions* Options, char* OutBuffer, int32_t* InOutLength)
    {
        return Client.GetJoinInfo(Options, OutBuffer, InOutLength);
    }

private:
    Vell::Tarnwick::FPresenceClient& Client;
};

using PresenceObject = Vell::Tarnwick::FPresenceClient;
inline FPresenceInterface PresenceInterface(PresenceObject& Object)
{
    return FPresenceInterface(Object);
}

// The PresenceModification handle is an object handle of a modification.
using PresenceModificationObject = Vell::Tarnwick::FPresenceModification;
inline Vell::Tarnwick::FPresenceModification& PresenceModificationInterface(PresenceModificationObject& Object)
{
    return Object;
}
} // namespace TavExports
