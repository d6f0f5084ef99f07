/// \file The entries of the "friends" and "presences" collections, both keyed by an account-id variant, with their
/// enumerations.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
// The state of a friendship.
namespace EOverlayFriendStatus
{
enum Type : uint8
{
    Incoming = 0,
    Outgoing = 1,
    Accepted = 2,
    Blocked = 3,
    None = 4,
};

FWideString ToText(uint8 Value);
} // namespace EOverlayFriendStatus

// A friend's online state.
namespace EOverlayPresenceStatus
{
enum Type : uint8
{
    Online = 0,
    Offline = 1,
    Away = 2,
    ExtendedAway = 3,
    Unknown = 4,
};

FWideString ToText(uint8 Value);
FJsBridgeOwnedValue ToBridgeValue(uint8 Value);
} // namespace EOverlayPresenceStatus

// The platform account behind a friend keyed by another kind of account; Key is that account's key text.
struct FOverlayFriendAccount
{
    TAV_BITWISE_RELOCATABLE;

    FVellAccountId Id;
    FWideString Key;

    FJsBridgeOwnedValue ToBridgeValue() const;
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // By handle and key text (ASCII case ignored).
    friend bool operator==(const FOverlayFriendAccount& A, const FOverlayFriendAccount& B);
};

struct FOverlayFriendStatus
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<EOverlayFriendStatus::Type> Type;
    TOptionalValue<FOverlayFriendAccount> Vell;

    // "key", "source" and "id" from the key, always; then the set members.
    FOverlayMemberMap WriteMembers(const FAccountIdVariant& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const;
    // "vell" has no change test: it is carried whenever either entry has it (the current one's, or an empty one).
    static FOverlayFriendStatus MakeDelta(const FOverlayFriendStatus& Previous, const FOverlayFriendStatus& Current);
    friend bool operator==(const FOverlayFriendStatus& A, const FOverlayFriendStatus& B);
};

struct FOverlayPresence
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<EOverlayPresenceStatus::Type> Status;
    TOptionalValue<FWideString> AppId;
    TOptionalValue<FWideString> AppName;
    TOptionalValue<bool> Joinable;
    TOptionalValue<bool> SameSession;
    TOptionalValue<EOverlayPlatform::Type> Platform;
    TOptionalValue<FWideString> IntegratedPlatform;
    TOptionalValue<int32> OnlinePlatformType;
    TOptionalValue<FWideString> DetailedStatus;
    TOptionalValue<FWideString> LobbyId;

    FOverlayMemberMap WriteMembers(const FAccountIdVariant& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FAccountIdVariant& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FAccountIdVariant& Key) const;
    // A lost status is carried as Unknown, a lost platform as Unknown.
    static FOverlayPresence MakeDelta(const FOverlayPresence& Previous, const FOverlayPresence& Current);
    void MergeFrom(const FOverlayPresence& Partial);
    friend bool operator==(const FOverlayPresence& A, const FOverlayPresence& B);
};
} // namespace Vell::Tarnwick
