/// \file FLobbyModification, the object behind a LobbyModification handle: the pending changes of one local user to
/// one lobby, the setters with their checks, and the validation that writes the changes into the lobby record.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "tav_lobby.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The kinds of change a modification holds.
enum ELobbyChangeMask : uint32
{
    LobbyChange_Settings = 2,
    LobbyChange_Attributes = 4,
    LobbyChange_MemberAttributes = 8,
};

// Setters only record; the last call on a key decides (keys caseless). Every refusal but a bad permission level
// records one invalid-usage outcome under "LobbyClient". The lobby record is held weakly: once the client drops it,
// the setters that test lobby access and ApplyToLobby give TAV_NotFound. Game thread only; no lock.
class FLobbyModification : public TSharedSelf<FLobbyModification>
{
public:
    FLobbyModification(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InLocalUserId, FWideString InLobbyId,
                       TWeakPointer<FLobbyDetails> InRecord);
    virtual ~FLobbyModification() = default;

    virtual TAV_EResult SetBucketId(const FWideString& Value);
    virtual TAV_EResult SetBucketId(const TAV_LobbyModification_SetBucketIdOptions* Options);
    virtual TAV_EResult SetPermissionLevel(int32 Value);
    virtual TAV_EResult SetPermissionLevel(const TAV_LobbyModification_SetPermissionLevelOptions* Options);
    virtual TAV_EResult SetMaxMembers(uint32 Value);
    virtual TAV_EResult SetMaxMembers(const TAV_LobbyModification_SetMaxMembersOptions* Options);
    virtual TAV_EResult SetInvitesAllowed(uint8 bValue);
    virtual TAV_EResult SetInvitesAllowed(const TAV_LobbyModification_SetInvitesAllowedOptions* Options);
    virtual TAV_EResult AddAttribute(const FWideString& Key, const FAttributeEntry& Entry);
    virtual TAV_EResult AddAttribute(const TAV_LobbyModification_AddAttributeOptions* Options);
    virtual TAV_EResult RemoveAttribute(const FWideString& Key);
    virtual TAV_EResult RemoveAttribute(const TAV_LobbyModification_RemoveAttributeOptions* Options);
    virtual TAV_EResult AddMemberAttribute(const FWideString& Key, const FAttributeEntry& Entry);
    virtual TAV_EResult AddMemberAttribute(const TAV_LobbyModification_AddMemberAttributeOptions* Options);
    virtual TAV_EResult RemoveMemberAttribute(const FWideString& Key);
    virtual TAV_EResult RemoveMemberAttribute(const TAV_LobbyModification_RemoveMemberAttributeOptions* Options);
    virtual TAV_EResult SetAllowedPlatformIds(TArray<uint32>&& Ids);
    virtual TAV_EResult SetAllowedPlatformIds(const TAV_LobbyModification_SetAllowedPlatformIdsOptions* Options);
    virtual const FWideString* GetLobbyId() const { return &LobbyId; }
    virtual const FProductUserId* GetLocalUserId() const { return &LocalUserId; }
    // Checks the pending changes against Record and writes them into it; on any refusal Record is untouched. The
    // pending changes stay, so the same handle applies again.
    virtual TAV_EResult ApplyToLobby(FLobbyDetails& Record) const;
    // ELobbyChangeMask bits.
    virtual uint32 GetChangeMask() const;

private:
    // The usage of one of the handle's exports, counted under the lobby component.
    TUsageCall<FLobbyUsageMetrics> UsageCall(const char16_t* ApiName) const;
    void RecordInvalid(const char16_t* ApiName) const;
    // TAV_NotFound without the record, TAV_Lobby_NotOwner when the owner is required and the user is not it.
    TAV_EResult CheckLobbyAccess(bool bOwnerRequired, TSharedPointer<FLobbyDetails>* OutRecord = nullptr) const;
    TAV_EResult AddTo(const char16_t* Api, bool bOwnerRequired, const FWideString& Key, const FAttributeEntry& Entry,
                      THashSet<FWideString>& Removed, FAttributeMap& Changes);
    TAV_EResult RemoveFrom(const char16_t* Api, bool bOwnerRequired, const FWideString& Key,
                           THashSet<FWideString>& Removed, FAttributeMap& Changes);
    TAV_EResult ConvertAttribute(const char16_t* Api, const char16_t* OptionsName, int32 OptionsVersion,
                                 const TAV_Lobby_AttributeData* Data, int32 Visibility, FWideString& OutKey,
                                 FAttributeEntry& OutEntry) const;

    TWeakPointer<FVaveRazidPlatform> OwningPlatform;
    FWideString LobbyId;
    TWeakPointer<FLobbyDetails> LobbyRecord;
    FProductUserId LocalUserId;
    TOptionalValue<FWideString> PendingBucketId;
    TOptionalValue<uint8> PendingAllowInvites;
    TOptionalValue<int32> PendingPermissionLevel;
    TOptionalValue<TArray<uint32>> PendingAllowedPlatformIds;
    TOptionalValue<uint32> PendingMaxMembers;
    THashSet<FWideString> RemovedAttributeKeys;
    FAttributeMap AttributeChanges;
    THashSet<FWideString> RemovedMemberAttributeKeys;
    FAttributeMap MemberAttributeChanges;
};

TSharedPointer<FLobbyModification> MakeSharedLobbyModification(TWeakPointer<FVaveRazidPlatform> Platform,
                                                               FProductUserId LocalUserId, FWideString LobbyId,
                                                               TWeakPointer<FLobbyDetails> Record);
} // namespace Vell::Tarnwick
