/// \file The friend and presence entries' writers, change records and merge.
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

namespace
{
constexpr const char16_t* GFriendStatusTexts[] = {u"incoming", u"outgoing", u"accepted", u"blocked", u"none"};
constexpr const char16_t* GPresenceStatusTexts[] = {u"online", u"offline", u"away", u"extendedAway", u"unknown"};
} // namespace

namespace EOverlayFriendStatus
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GFriendStatusTexts, Value);
}
} // namespace EOverlayFriendStatus

namespace EOverlayPresenceStatus
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GPresenceStatusTexts, Value);
}

FJsBridgeOwnedValue ToBridgeValue(uint8 Value)
{
    return FJsBridgeOwnedValue(ToText(Value));
}
} // namespace EOverlayPresenceStatus

template <typename MembersType> void FOverlayFriendAccount::AddMembersTo(MembersType& Members) const
{
    AddAccountId(Members, u"id", Id);
    AddText(Members, u"key", Key);
}

FJsBridgeOwnedValue FOverlayFriendAccount::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(2);
    AddMembersTo(Members);
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

bool operator==(const FOverlayFriendAccount& A, const FOverlayFriendAccount& B)
{
    return A.Id == B.Id && A.Key.EqualsIgnoreCase(B.Key);
}

template <typename MembersType>
void FOverlayFriendStatus::AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const
{
    AddVariantKey(Members, Key, u"id");
    AddText(Members, u"displayName", DisplayName);
    AddEnum(Members, u"type", Type, &EOverlayFriendStatus::ToText);
    if (Vell.IsSet())
        AddObjectWith(Members, u"vell", 2, [this](auto& Inner) { Vell.GetValue().AddMembersTo(Inner); });
}

FOverlayMemberMap FOverlayFriendStatus::WriteMembers(const FAccountIdVariant& Key) const
{
    FOverlayMemberMap Members = MakeMembers(6);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayFriendStatus::WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayFriendStatus FOverlayFriendStatus::MakeDelta(const FOverlayFriendStatus& Previous,
                                                     const FOverlayFriendStatus& Current)
{
    FOverlayFriendStatus Delta;
    DeltaMember(Delta.DisplayName, Previous.DisplayName, Current.DisplayName, FWideString());
    DeltaMember(Delta.Type, Previous.Type, Current.Type, EOverlayFriendStatus::Incoming);
    if (Current.Vell.IsSet())
        Delta.Vell = Current.Vell.GetValue();
    else if (Previous.Vell.IsSet())
        Delta.Vell = FOverlayFriendAccount();
    return Delta;
}

bool operator==(const FOverlayFriendStatus& A, const FOverlayFriendStatus& B)
{
    return MembersEqual(A.DisplayName, B.DisplayName) && MembersEqual(A.Type, B.Type) && MembersEqual(A.Vell, B.Vell);
}

template <typename MembersType>
void FOverlayPresence::AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const
{
    AddVariantKey(Members, Key, u"id");
    AddEnum(Members, u"status", Status, &EOverlayPresenceStatus::ToText);
    AddText(Members, u"appId", AppId);
    AddText(Members, u"appName", AppName);
    AddBool(Members, u"joinable", Joinable);
    AddBool(Members, u"sameSession", SameSession);
    AddEnum(Members, u"platform", Platform, &EOverlayPlatform::ToText);
    AddText(Members, u"integratedPlatform", IntegratedPlatform);
    if (OnlinePlatformType.IsSet())
        AddInt32(Members, u"onlinePlatformType", OnlinePlatformType.GetValue());
    AddText(Members, u"detailedStatus", DetailedStatus);
    AddText(Members, u"lobbyId", LobbyId);
}

FOverlayMemberMap FOverlayPresence::WriteMembers(const FAccountIdVariant& Key) const
{
    FOverlayMemberMap Members = MakeMembers(13);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayPresence::WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayPresence FOverlayPresence::MakeDelta(const FOverlayPresence& Previous, const FOverlayPresence& Current)
{
    FOverlayPresence Delta;
    DeltaMember(Delta.Status, Previous.Status, Current.Status, EOverlayPresenceStatus::Unknown);
    DeltaMember(Delta.AppId, Previous.AppId, Current.AppId, FWideString());
    DeltaMember(Delta.AppName, Previous.AppName, Current.AppName, FWideString());
    DeltaMember(Delta.Joinable, Previous.Joinable, Current.Joinable, false);
    DeltaMember(Delta.SameSession, Previous.SameSession, Current.SameSession, false);
    DeltaMember(Delta.Platform, Previous.Platform, Current.Platform, EOverlayPlatform::Unknown);
    DeltaMember(Delta.IntegratedPlatform, Previous.IntegratedPlatform, Current.IntegratedPlatform, FWideString());
    DeltaMember(Delta.OnlinePlatformType, Previous.OnlinePlatformType, Current.OnlinePlatformType, 0);
    DeltaMember(Delta.DetailedStatus, Previous.DetailedStatus, Current.DetailedStatus, FWideString());
    DeltaMember(Delta.LobbyId, Previous.LobbyId, Current.LobbyId, FWideString());
    return Delta;
}

void FOverlayPresence::MergeFrom(const FOverlayPresence& Partial)
{
    MergeMember(Status, Partial.Status);
    MergeMember(AppId, Partial.AppId);
    MergeMember(AppName, Partial.AppName);
    MergeMember(Joinable, Partial.Joinable);
    MergeMember(SameSession, Partial.SameSession);
    MergeMember(Platform, Partial.Platform);
    MergeMember(IntegratedPlatform, Partial.IntegratedPlatform);
    MergeMember(OnlinePlatformType, Partial.OnlinePlatformType);
    MergeMember(DetailedStatus, Partial.DetailedStatus);
    MergeMember(LobbyId, Partial.LobbyId);
}

bool operator==(const FOverlayPresence& A, const FOverlayPresence& B)
{
    return MembersEqual(A.Status, B.Status) && MembersEqual(A.AppId, B.AppId) && MembersEqual(A.AppName, B.AppName) &&
           MembersEqual(A.Joinable, B.Joinable) && MembersEqual(A.SameSession, B.SameSession) &&
           MembersEqual(A.Platform, B.Platform) && MembersEqual(A.IntegratedPlatform, B.IntegratedPlatform) &&
           MembersEqual(A.OnlinePlatformType, B.OnlinePlatformType) &&
           MembersEqual(A.DetailedStatus, B.DetailedStatus) && MembersEqual(A.LobbyId, B.LobbyId);
}
} // namespace Vell::Tarnwick
