/// \file What the library knows of one Steam user as seen by a local user: the record built from Steam's friends
/// interface, and Steam's relationship and persona-state values mapped onto blocked state and presence status.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ConnectString.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"

namespace Vell::Tarnwick
{
// Blocked and ignored-friend state of one relationship.
struct FSteamRelationshipInfo
{
    TAV_BITWISE_RELOCATABLE;
    uint8 bIsBlocked = 0;
    uint8 bIsIgnoredFriend = 0;
};

// The "STEAM" account id of a Steam id; the invalid id when the number fails the Steam account test.
FIntegratedPlatformAccountId SteamAccountIdOf(uint64 SteamId);

// Steam's relationship value: 1, 5 and 6 blocked (6 also an ignored friend), 2 to 4 neither; no value for the rest.
TOptionalValue<FSteamRelationshipInfo> MapSteamRelationship(int32 Relationship);
// The Presence interface's status of a Steam persona state (busy is do-not-disturb, unknown values offline).
int32 MapSteamPersonaState(int32 PersonaState);

// One Steam user as one local user sees it. Immutable once built, except the account id text made on first read.
// Game thread only.
class FIntegratedSteamFriendInfo
{
public:
    virtual ~FIntegratedSteamFriendInfo() = default;

    // The decimal Steam id, made on first call.
    const FWideString& GetAccountIdString() const;
    const FIntegratedPlatformAccountId& GetAccountId() const { return AccountId; }
    const FWideString& GetDisplayName() const { return DisplayName; }
    int32 GetStatus() const { return Status; }
    const FWideString& GetStatusText() const { return StatusText; }
    const TOptionalValue<FWideString>& GetProductId() const { return ProductId; }
    const TOptionalValue<FWideString>& GetProductName() const { return ProductName; }
    const TOptionalValue<FWideString>& GetPlatform() const { return Platform; }
    const TOptionalValue<FWideString>& GetPlatformTypeName() const { return PlatformTypeName; }
    const bool& IsPlayingSameProduct() const { return bIsPlayingSameProduct; }
    uint8 IsBlocked() const { return bIsBlocked; }

    uint64 GetSteamId() const { return SteamId; }
    const TOptionalValue<FWideString>& GetConnect() const { return Connect; }
    const TOptionalValue<FConnectStringGameDesc>& GetParsedConnect() const { return ParsedConnect; }
    // The linked-account query's friendship test: a full record (Steam answered for a relationship that is not
    // blocked).
    bool IsFriend() const { return bIsBlocked == 0 && ProductId.IsSet(); }

private:
    friend TSharedPointer<FIntegratedSteamFriendInfo> BuildFriendInfo(SteamAbi::FInterface*, uint64, const FWideString&,
                                                                      bool);
    friend TSharedPointer<FIntegratedSteamFriendInfo> MakeMinimalFriendInfo(uint64, uint8);

    uint64 SteamId = 0;
    FIntegratedPlatformAccountId AccountId;
    mutable FWideString AccountIdText;
    FWideString DisplayName;
    int32 Status = 0;
    FWideString StatusText;
    TOptionalValue<FWideString> Connect;
    TOptionalValue<FWideString> ProductId;
    TOptionalValue<FWideString> ProductName;
    TOptionalValue<FWideString> Platform;
    TOptionalValue<FWideString> PlatformTypeName;
    bool bIsPlayingSameProduct = false;
    TOptionalValue<FConnectStringGameDesc> ParsedConnect;
    uint8 bIsBlocked = 0;
};

// GetFriendRelationship of the id, mapped.
TOptionalValue<FSteamRelationshipInfo> MapFriendRelationship(SteamAbi::FInterface* Friends, uint64 SteamId);
// The full record of a user with a relationship that is not blocked; the minimal one otherwise, for which Steam is
// asked nothing more. With bLocalUserOffline every status is 0 without asking Steam.
TSharedPointer<FIntegratedSteamFriendInfo> BuildFriendInfo(SteamAbi::FInterface* Friends, uint64 SteamId,
                                                           const FWideString& LocalProductId, bool bLocalUserOffline);
// Id, account id, "STEAM" and the blocked flag only.
TSharedPointer<FIntegratedSteamFriendInfo> MakeMinimalFriendInfo(uint64 SteamId, uint8 bIsBlocked);
} // namespace Vell::Tarnwick
