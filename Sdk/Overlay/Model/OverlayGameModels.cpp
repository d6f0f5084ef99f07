/// \file The game-related models' writers, change records and merge.
#include "Sdk/Overlay/Model/OverlayGameModels.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

namespace
{
constexpr const char16_t* GLobbyStatusTexts[] = {u"joining", u"joined", u"leaving", u"left"};
} // namespace

namespace EOverlayLobbyStatus
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GLobbyStatusTexts, Value);
}
} // namespace EOverlayLobbyStatus

template <typename MembersType>
void FOverlayGameInvite::AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const
{
    AddVariantKey(Members, Key, u"friendId");
    AddText(Members, u"appId", AppId);
    AddText(Members, u"appName", AppName);
    AddText(Members, u"displayName", DisplayName);
}

FOverlayMemberMap FOverlayGameInvite::WriteMembers(const FAccountIdVariant& Key) const
{
    FOverlayMemberMap Members = MakeMembers(6);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayGameInvite::WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayGameInvite FOverlayGameInvite::MakeDelta(const FOverlayGameInvite& Previous, const FOverlayGameInvite& Current)
{
    FOverlayGameInvite Delta;
    DeltaMember(Delta.AppId, Previous.AppId, Current.AppId, FWideString());
    DeltaMember(Delta.AppName, Previous.AppName, Current.AppName, FWideString());
    DeltaMember(Delta.DisplayName, Previous.DisplayName, Current.DisplayName, FWideString());
    return Delta;
}

bool operator==(const FOverlayGameInvite& A, const FOverlayGameInvite& B)
{
    return MembersEqual(A.AppId, B.AppId) && MembersEqual(A.AppName, B.AppName) &&
           MembersEqual(A.DisplayName, B.DisplayName);
}

template <typename MembersType>
void FOverlayOutgoingGameInvite::AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const
{
    AddVariantKey(Members, Key, u"friendId");
    AddText(Members, u"appId", AppId);
}

FOverlayMemberMap FOverlayOutgoingGameInvite::WriteMembers(const FAccountIdVariant& Key) const
{
    FOverlayMemberMap Members = MakeMembers(4);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayOutgoingGameInvite::WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayOutgoingGameInvite FOverlayOutgoingGameInvite::MakeDelta(const FOverlayOutgoingGameInvite& Previous,
                                                                 const FOverlayOutgoingGameInvite& Current)
{
    FOverlayOutgoingGameInvite Delta;
    DeltaMember(Delta.AppId, Previous.AppId, Current.AppId, FWideString());
    return Delta;
}

bool operator==(const FOverlayOutgoingGameInvite& A, const FOverlayOutgoingGameInvite& B)
{
    return MembersEqual(A.AppId, B.AppId);
}

template <typename MembersType> void FOverlayRequestToJoin::AddMembersTo(MembersType& Members, FVellAccountId Key) const
{
    AddAccountId(Members, u"id", Key);
    AddText(Members, u"appId", AppId);
    AddText(Members, u"appName", AppName);
    AddAccountId(Members, u"friendId", FriendId);
    AddDate(Members, u"lastUpdatedTime", LastUpdatedTime);
}

FOverlayMemberMap FOverlayRequestToJoin::WriteMembers(FVellAccountId Key) const
{
    FOverlayMemberMap Members = MakeMembers(5);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayRequestToJoin::WriteMembers(FJsBridgeTextWriter& Members, FVellAccountId Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayRequestToJoin FOverlayRequestToJoin::MakeDelta(const FOverlayRequestToJoin& Previous,
                                                       const FOverlayRequestToJoin& Current)
{
    FOverlayRequestToJoin Delta;
    DeltaMember(Delta.AppId, Previous.AppId, Current.AppId, FWideString());
    DeltaMember(Delta.AppName, Previous.AppName, Current.AppName, FWideString());
    DeltaMember(Delta.FriendId, Previous.FriendId, Current.FriendId, FVellAccountId::GetInvalid());
    DeltaMember(Delta.LastUpdatedTime, Previous.LastUpdatedTime, Current.LastUpdatedTime, FCalendarTime());
    return Delta;
}

bool operator==(const FOverlayRequestToJoin& A, const FOverlayRequestToJoin& B)
{
    return MembersEqual(A.AppId, B.AppId) && MembersEqual(A.AppName, B.AppName) &&
           MembersEqual(A.FriendId, B.FriendId) && MembersEqual(A.LastUpdatedTime, B.LastUpdatedTime);
}

template <typename MembersType> void FOverlayGameInfo::AddMembersTo(MembersType& Members) const
{
    AddText(Members, u"appId", AppId);
    AddText(Members, u"appName", AppName);
    AddBool(Members, u"invitesAllowed", InvitesAllowed);
    AddBool(Members, u"active", Active);
    AddBool(Members, u"isLobby", IsLobby);
    AddBool(Members, u"isLobbyOwner", IsLobbyOwner);
}

FOverlayMemberMap FOverlayGameInfo::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(6);
    AddMembersTo(Members);
    return Members;
}

void FOverlayGameInfo::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

FOverlayGameInfo FOverlayGameInfo::MakeDelta(const FOverlayGameInfo& Previous, const FOverlayGameInfo& Current)
{
    FOverlayGameInfo Delta;
    Delta.InvitesAllowed.Reset();
    Delta.Active.Reset();
    Delta.IsLobby.Reset();
    DeltaMember(Delta.AppId, Previous.AppId, Current.AppId, FWideString());
    DeltaMember(Delta.AppName, Previous.AppName, Current.AppName, FWideString());
    DeltaMember(Delta.InvitesAllowed, Previous.InvitesAllowed, Current.InvitesAllowed, false);
    DeltaMember(Delta.Active, Previous.Active, Current.Active, false);
    DeltaMember(Delta.IsLobby, Previous.IsLobby, Current.IsLobby, false);
    DeltaMember(Delta.IsLobbyOwner, Previous.IsLobbyOwner, Current.IsLobbyOwner, false);
    return Delta;
}

void FOverlayGameInfo::MergeFrom(const FOverlayGameInfo& Partial)
{
    MergeMember(AppId, Partial.AppId);
    MergeMember(AppName, Partial.AppName);
    MergeMember(InvitesAllowed, Partial.InvitesAllowed);
    MergeMember(Active, Partial.Active);
    MergeMember(IsLobby, Partial.IsLobby);
    MergeMember(IsLobbyOwner, Partial.IsLobbyOwner);
}

bool operator==(const FOverlayGameInfo& A, const FOverlayGameInfo& B)
{
    return MembersEqual(A.AppId, B.AppId) && MembersEqual(A.AppName, B.AppName) &&
           MembersEqual(A.InvitesAllowed, B.InvitesAllowed) && MembersEqual(A.Active, B.Active) &&
           MembersEqual(A.IsLobby, B.IsLobby) && MembersEqual(A.IsLobbyOwner, B.IsLobbyOwner);
}

template <typename MembersType> void FOverlayActiveLobby::AddMembersTo(MembersType& Members) const
{
    AddText(Members, u"id", Id);
    AddDouble(Members, u"capacity", double(Capacity));
    AddText(Members, u"status", EOverlayLobbyStatus::ToText(Status));
}

FOverlayMemberMap FOverlayActiveLobby::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddMembersTo(Members);
    return Members;
}

void FOverlayActiveLobby::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

bool operator==(const FOverlayActiveLobby& A, const FOverlayActiveLobby& B)
{
    return A.Id.EqualsIgnoreCase(B.Id) && A.Capacity == B.Capacity && A.Status == B.Status;
}

template <typename MembersType> void FOverlayLobbyMember::AddMembersTo(MembersType& Members, FVellAccountId Key) const
{
    AddAccountId(Members, u"id", Key);
    AddInt32(Members, u"platform", Platform);
}

FOverlayMemberMap FOverlayLobbyMember::WriteMembers(FVellAccountId Key) const
{
    FOverlayMemberMap Members = MakeMembers(2);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayLobbyMember::WriteMembers(FJsBridgeTextWriter& Members, FVellAccountId Key) const
{
    AddMembersTo(Members, Key);
}
} // namespace Vell::Tarnwick
