/// \file The platform requests the library asks the overlay page to carry out ("pending-platform-requests"):
/// the request, its params and its target.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"
#include "Sdk/Services/Friends/OverlayFriendAction.h"

namespace Vell::Tarnwick
{
// The user an operation concerns.
struct FOverlayPlatformRequestTarget
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FVellAccountId> UserId;
    TOptionalValue<FWideString> DisplayName;

    FJsBridgeOwnedValue ToBridgeValue() const;
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    static FOverlayPlatformRequestTarget MakeDelta(const FOverlayPlatformRequestTarget& Previous,
                                                   const FOverlayPlatformRequestTarget& Current);
    friend bool operator==(const FOverlayPlatformRequestTarget& A, const FOverlayPlatformRequestTarget& B);
};

struct FOverlayPlatformRequestParams
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FOverlayPlatformRequestTarget> Target;

    // "target" when set; an empty object otherwise.
    FJsBridgeOwnedValue ToBridgeValue() const;
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // The target's change record whenever either side has a target (an absent one read as a target with nothing set).
    static FOverlayPlatformRequestParams MakeDelta(const FOverlayPlatformRequestParams& Previous,
                                                   const FOverlayPlatformRequestParams& Current);
    friend bool operator==(const FOverlayPlatformRequestParams& A, const FOverlayPlatformRequestParams& B);
};

// Entry of "pending-platform-requests", keyed by the request id (written as "id").
struct FOverlayPlatformRequest
{
    TAV_BITWISE_RELOCATABLE;

    Vell::Tarnwick::EOverlayFriendAction::Type Action = Vell::Tarnwick::EOverlayFriendAction::SendInvite;
    FOverlayPlatformRequestParams Params;

    FOverlayMemberMap WriteMembers(const FWideString& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FWideString& Key) const;
    friend bool operator==(const FOverlayPlatformRequest& A, const FOverlayPlatformRequest& B);
};
} // namespace Vell::Tarnwick
