/// \file The platform request's writer and the change records of its params and target.
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"

using namespace OverlayModel;

FJsBridgeOwnedValue FOverlayPlatformRequestTarget::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(2);
    AddAccountId(Members, u"userId", UserId);
    AddText(Members, u"displayName", DisplayName);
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

FJsBridgeOwnedValue FOverlayPlatformRequestParams::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(1);
    if (Target.IsSet())
    {
        AddValue(Members, u"target", Target.GetValue().ToBridgeValue());
    }
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

FOverlayPlatformRequestParams FOverlayPlatformRequestParams::MakeDelta(const FOverlayPlatformRequestParams& Previous,
                                                                       const FOverlayPlatformRequestParams& Current)
{
    FOverlayPlatformRequestParams Delta;
    if (Previous.Target.IsSet() || Current.Target.IsSet())
    {
        const FOverlayPlatformRequestTarget Nothing{};
        Delta.Target = FOverlayPlatformRequestTarget::MakeDelta(
            Previous.Target.IsSet() ? Previous.Target.GetValue() : Nothing,
            Current.Target.IsSet() ? Current.Target.GetValue() : Nothing);
    }
    return Delta;
}

bool operator==(const FOverlayPlatformRequestParams& A, const FOverlayPlatformRequestParams& B)
{
    return MembersEqual(A.Target, B.Target);
}

FOverlayMemberMap FOverlayPlatformRequest::WriteMembers(const FWideString& Key) const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddText(Members, u"id", Key);
    AddText(Members, u"action", EOverlayFriendAction::ToText(Action));
    AddValue(Members, u"params", Params.ToBridgeValue());
    return Members;
}

bool operator==(const FOverlayPlatformRequest& A, const FOverlayPlatformRequest& B)
{
    return A.Action == B.Action && A.Params == B.Params;
}
