/// \file The platform request's writer and the change records of its params and target.
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

template <typename MembersType> void FOverlayPlatformRequestTarget::AddMembersTo(MembersType& Members) const
{
    AddAccountId(Members, u"userId", UserId);
    AddText(Members, u"displayName", DisplayName);
}

FJsBridgeOwnedValue FOverlayPlatformRequestTarget::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(2);
    AddMembersTo(Members);
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

FOverlayPlatformRequestTarget FOverlayPlatformRequestTarget::MakeDelta(const FOverlayPlatformRequestTarget& Previous,
                                                                       const FOverlayPlatformRequestTarget& Current)
{
    FOverlayPlatformRequestTarget Delta;
    DeltaMember(Delta.UserId, Previous.UserId, Current.UserId, FVellAccountId::GetInvalid());
    DeltaMember(Delta.DisplayName, Previous.DisplayName, Current.DisplayName, FWideString());
    return Delta;
}

bool operator==(const FOverlayPlatformRequestTarget& A, const FOverlayPlatformRequestTarget& B)
{
    return MembersEqual(A.UserId, B.UserId) && MembersEqual(A.DisplayName, B.DisplayName);
}

template <typename MembersType> void FOverlayPlatformRequestParams::AddMembersTo(MembersType& Members) const
{
    if (Target.IsSet())
        AddObjectWith(Members, u"target", 2, [this](auto& Inner) { Target.GetValue().AddMembersTo(Inner); });
}

FJsBridgeOwnedValue FOverlayPlatformRequestParams::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(1);
    AddMembersTo(Members);
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

FOverlayPlatformRequestParams FOverlayPlatformRequestParams::MakeDelta(const FOverlayPlatformRequestParams& Previous,
                                                                       const FOverlayPlatformRequestParams& Current)
{
    FOverlayPlatformRequestParams Delta;
    if (Previous.Target.IsSet() || Current.Target.IsSet())
    {
        const FOverlayPlatformRequestTarget Nothing{};
        Delta.Target =
            FOverlayPlatformRequestTarget::MakeDelta(Previous.Target.IsSet() ? Previous.Target.GetValue() : Nothing,
                                                     Current.Target.IsSet() ? Current.Target.GetValue() : Nothing);
    }
    return Delta;
}

bool operator==(const FOverlayPlatformRequestParams& A, const FOverlayPlatformRequestParams& B)
{
    return MembersEqual(A.Target, B.Target);
}

template <typename MembersType>
void FOverlayPlatformRequest::AddMembersTo(MembersType& Members, const FWideString& Key) const
{
    AddText(Members, u"id", Key);
    AddText(Members, u"action", Vell::Tarnwick::EOverlayFriendAction::ToText(Action));
    AddObjectWith(Members, u"params", 1, [this](auto& Inner) { Params.AddMembersTo(Inner); });
}

FOverlayMemberMap FOverlayPlatformRequest::WriteMembers(const FWideString& Key) const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayPlatformRequest::WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const
{
    AddMembersTo(Members, Key);
}

bool operator==(const FOverlayPlatformRequest& A, const FOverlayPlatformRequest& B)
{
    return A.Action == B.Action && A.Params == B.Params;
}
} // namespace Vell::Tarnwick
