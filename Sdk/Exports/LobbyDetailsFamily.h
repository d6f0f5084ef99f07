/// \file The operations behind the LobbyDetails handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "tav_lobby.h"

namespace TavExports
{
// The handle is an object handle of a lobby record.
class FLobbyDetailsInterface
{
public:
    explicit FLobbyDetailsInterface(Vell::Tarnwick::FLobbyDetails& InRecord) : Record(InRecord) {}

    TAV_ProductUserId GetLobbyOwner(const TAV_LobbyDetails_GetLobbyOwnerOptions* Options)
    {
        return Record.GetLobbyOwner(Options).Handle;
    }
    TAV_EResult CopyInfo(const TAV_LobbyDetails_CopyInfoOptions* Options, TAV_LobbyDetails_Info** Out)
    {
        return Record.CopyInfo(Options, Out);
    }
    TAV_EResult CopyMemberInfo(const TAV_LobbyDetails_CopyMemberInfoOptions* Options, TAV_LobbyDetails_MemberInfo** Out)
    {
        return Record.CopyMemberInfo(Options, Out);
    }
    uint32_t GetAttributeCount(const TAV_LobbyDetails_GetAttributeCountOptions* Options)
    {
        return Record.GetAttributeCount(Options);
    }
    TAV_EResult CopyAttributeByIndex(const TAV_LobbyDetails_CopyAttributeByIndexOptions* Options,
                                     TAV_Lobby_Attribute** Out)
    {
        return Record.CopyAttributeByIndex(Options, Out);
    }
    TAV_EResult CopyAttributeByKey(const TAV_LobbyDetails_CopyAttributeByKeyOptions* Options, TAV_Lobby_Attribute** Out)
    {
        return Record.CopyAttributeByKey(Options, Out);
    }
    uint32_t GetMemberCount(const TAV_LobbyDetails_GetMemberCountOptions* Options)
    {
        return Record.GetMemberCount(Options);
    }
    TAV_ProductUserId GetMemberByIndex(const TAV_LobbyDetails_GetMemberByIndexOptions* Options)
    {
        return Record.GetMemberByIndex(Options).Handle;
    }
    uint32_t GetMemberAttributeCount(const TAV_LobbyDetails_GetMemberAttributeCountOptions* Options)
    {
        return Record.GetMemberAttributeCount(Options);
    }
    TAV_EResult CopyMemberAttributeByIndex(const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions* Options,
                                           TAV_Lobby_Attribute** Out)
    {
        return Record.CopyMemberAttributeByIndex(Options, Out);
    }
    TAV_EResult CopyMemberAttributeByKey(const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions* Options,
                                         TAV_Lobby_Attribute** Out)
    {
        return Record.CopyMemberAttributeByKey(Options, Out);
    }

private:
    Vell::Tarnwick::FLobbyDetails& Record;
};

using LobbyDetailsObject = Vell::Tarnwick::FLobbyDetails;
inline FLobbyDetailsInterface LobbyDetailsInterface(LobbyDetailsObject& Object)
{
    return FLobbyDetailsInterface(Object);
}
} // namespace TavExports
