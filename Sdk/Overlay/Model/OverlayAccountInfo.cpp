/// \file The account information record's writer, change record and merge.
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

template <typename MembersType> void FOverlayIdentity::AddMembersTo(MembersType& Members) const
{
    if (Account.IsSet())
    {
        AddText(Members, u"source", Account.GetValue().GetKindText());
        AddText(Members, u"id", Account.GetValue().GetIdText());
    }
    AddText(Members, u"displayName", DisplayName);
}

FJsBridgeOwnedValue FOverlayIdentity::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddMembersTo(Members);
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

bool operator==(const FOverlayIdentity& A, const FOverlayIdentity& B)
{
    return MembersEqual(A.Account, B.Account) && MembersEqual(A.DisplayName, B.DisplayName);
}

template <typename MembersType> void FOverlayAccountInfo::AddMembersTo(MembersType& Members) const
{
    AddAccountId(Members, u"id", Id);
    AddText(Members, u"displayName", DisplayName);
    AddText(Members, u"authToken", AuthToken);
    AddText(Members, u"displayNameSource", DisplayNameSource);
    AddEnum(Members, u"platform", Platform, &EOverlayPlatform::ToText);
    if (Identities.IsSet())
        AddObjectArray(Members, u"identities", Identities.GetValue(), 3,
                       [](auto& Inner, const FOverlayIdentity& Identity) { Identity.AddMembersTo(Inner); });
}

FOverlayMemberMap FOverlayAccountInfo::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(6);
    AddMembersTo(Members);
    return Members;
}

void FOverlayAccountInfo::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

FOverlayAccountInfo FOverlayAccountInfo::MakeDelta(const FOverlayAccountInfo& Previous,
                                                   const FOverlayAccountInfo& Current)
{
    FOverlayAccountInfo Delta;
    Delta.Platform.Reset();
    DeltaMember(Delta.Id, Previous.Id, Current.Id, FVellAccountId::GetInvalid());
    DeltaMember(Delta.DisplayName, Previous.DisplayName, Current.DisplayName, FWideString());
    DeltaMember(Delta.AuthToken, Previous.AuthToken, Current.AuthToken, FWideString());
    DeltaMember(Delta.DisplayNameSource, Previous.DisplayNameSource, Current.DisplayNameSource, FWideString());
    DeltaMember(Delta.Platform, Previous.Platform, Current.Platform, EOverlayPlatform::Unknown);
    DeltaMember(Delta.Identities, Previous.Identities, Current.Identities, TArray<FOverlayIdentity>());
    return Delta;
}

void FOverlayAccountInfo::MergeFrom(const FOverlayAccountInfo& Partial)
{
    MergeMember(Id, Partial.Id);
    MergeMember(DisplayName, Partial.DisplayName);
    MergeMember(AuthToken, Partial.AuthToken);
    MergeMember(DisplayNameSource, Partial.DisplayNameSource);
    MergeMember(Platform, Partial.Platform);
    MergeMember(Identities, Partial.Identities);
}

bool operator==(const FOverlayAccountInfo& A, const FOverlayAccountInfo& B)
{
    return MembersEqual(A.Id, B.Id) && MembersEqual(A.DisplayName, B.DisplayName) &&
           MembersEqual(A.AuthToken, B.AuthToken) && MembersEqual(A.DisplayNameSource, B.DisplayNameSource) &&
           MembersEqual(A.Platform, B.Platform) && MembersEqual(A.Identities, B.Identities);
}
} // namespace Vell::Tarnwick
