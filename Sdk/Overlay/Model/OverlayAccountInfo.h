/// \file FOverlayAccountInfo, the local player as the overlay page sees it ("account-info"), and its identities.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
// One linked identity: the account (written as "source" and "id") and its display name.
struct FOverlayIdentity
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FAccountIdVariant> Account;
    TOptionalValue<FWideString> DisplayName;

    FJsBridgeOwnedValue ToBridgeValue() const;
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // Accounts as variants, display names as optional texts (ASCII case ignored).
    friend bool operator==(const FOverlayIdentity& A, const FOverlayIdentity& B);
};

// "authToken" is a secret of the page's: it is written into the record and nowhere else, never into a log line.
struct FOverlayAccountInfo
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FVellAccountId> Id;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> AuthToken;
    TOptionalValue<FWideString> DisplayNameSource;
    TOptionalValue<EOverlayPlatform::Type> Platform = EOverlayPlatform::Unknown;
    TOptionalValue<TArray<FOverlayIdentity>> Identities;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // A changed identity list is carried whole; a lost one as an empty list, a lost platform as Unknown.
    static FOverlayAccountInfo MakeDelta(const FOverlayAccountInfo& Previous, const FOverlayAccountInfo& Current);
    void MergeFrom(const FOverlayAccountInfo& Partial);
    friend bool operator==(const FOverlayAccountInfo& A, const FOverlayAccountInfo& B);
};
} // namespace Vell::Tarnwick
