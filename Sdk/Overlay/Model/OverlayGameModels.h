/// \file The game-related models: invites received and sent, requests to join, the current game, the active lobby
/// and its members.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
// The player's state in the active lobby.
namespace EOverlayLobbyStatus
{
enum Type : uint8
{
    Joining = 0,
    Joined = 1,
    Leaving = 2,
    Left = 3,
};

FWideString ToText(uint8 Value);
} // namespace EOverlayLobbyStatus

// Entry of "pending-game-invites", keyed by the inviting friend (whose id is written as "friendId").
struct FOverlayGameInvite
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> AppId;
    TOptionalValue<FWideString> AppName;
    TOptionalValue<FWideString> DisplayName;

    FOverlayMemberMap WriteMembers(const FAccountIdVariant& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const;
    static FOverlayGameInvite MakeDelta(const FOverlayGameInvite& Previous, const FOverlayGameInvite& Current);
    friend bool operator==(const FOverlayGameInvite& A, const FOverlayGameInvite& B);
};

// Entry of "outgoing-game-invite", keyed by the invited friend.
struct FOverlayOutgoingGameInvite
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> AppId;

    FOverlayMemberMap WriteMembers(const FAccountIdVariant& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const;
    static FOverlayOutgoingGameInvite MakeDelta(const FOverlayOutgoingGameInvite& Previous,
                                                const FOverlayOutgoingGameInvite& Current);
    friend bool operator==(const FOverlayOutgoingGameInvite& A, const FOverlayOutgoingGameInvite& B);
};

// Entry of "pending-request-to-join", keyed by the requesting player's account (written as "id").
struct FOverlayRequestToJoin
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> AppId;
    TOptionalValue<FWideString> AppName;
    TOptionalValue<FVellAccountId> FriendId;
    TOptionalValue<FCalendarTime> LastUpdatedTime;

    FOverlayMemberMap WriteMembers(FVellAccountId Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, FVellAccountId Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, FVellAccountId Key) const;
    static FOverlayRequestToJoin MakeDelta(const FOverlayRequestToJoin& Previous, const FOverlayRequestToJoin& Current);
    friend bool operator==(const FOverlayRequestToJoin& A, const FOverlayRequestToJoin& B);
};

// The "game-info" record; a default one says no invites, not active, no lobby.
struct FOverlayGameInfo
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> AppId;
    TOptionalValue<FWideString> AppName;
    TOptionalValue<bool> InvitesAllowed = false;
    TOptionalValue<bool> Active = false;
    TOptionalValue<bool> IsLobby = false;
    TOptionalValue<bool> IsLobbyOwner;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    static FOverlayGameInfo MakeDelta(const FOverlayGameInfo& Previous, const FOverlayGameInfo& Current);
    void MergeFrom(const FOverlayGameInfo& Partial);
    friend bool operator==(const FOverlayGameInfo& A, const FOverlayGameInfo& B);
};

// The "active-lobby" record. The capacity reaches the page as a double (2^53 + 1 arrives as 2^53).
struct FOverlayActiveLobby
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Id;
    int64 Capacity = 0;
    EOverlayLobbyStatus::Type Status = EOverlayLobbyStatus::Joining;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    friend bool operator==(const FOverlayActiveLobby& A, const FOverlayActiveLobby& B);
};

// Entry of "lobby-members", keyed by the member's account (written as "id"); the platform as its number.
struct FOverlayLobbyMember
{
    TAV_BITWISE_RELOCATABLE;

    int32 Platform = 0;

    FOverlayMemberMap WriteMembers(FVellAccountId Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, FVellAccountId Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, FVellAccountId Key) const;
    friend bool operator==(const FOverlayLobbyMember& A, const FOverlayLobbyMember& B)
    {
        return A.Platform == B.Platform;
    }
};
} // namespace Vell::Tarnwick
