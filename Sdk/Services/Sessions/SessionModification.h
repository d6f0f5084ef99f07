/// \file FSessionModification, the object behind a SessionModification handle: the pending settings of a session to
/// create (mode 1) or of a named session to update (mode 2), their setters with their checks, and ApplyTo.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "tav_sessions.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
enum ESessionModificationMode : int32
{
    SessionModification_Create = 1,
    SessionModification_Update = 2,
};

// Every setter only records a pending change; refusals record one invalid-usage event under "SessionsClient". Game
// thread only.
class FSessionModification : public TSharedSelf<FSessionModification>
{
public:
    FSessionModification(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName, int32 InMode,
                         TWeakPointer<FActiveSession> InTarget);
    virtual ~FSessionModification() = default;

    virtual TAV_EResult SetBucketId(const FWideString& Value);
    virtual TAV_EResult SetBucketId(const TAV_SessionModification_SetBucketIdOptions* Options);
    virtual TAV_EResult SetHostAddress(const TAV_SessionModification_SetHostAddressOptions* Options);
    virtual TAV_EResult SetPermissionLevel(const TAV_SessionModification_SetPermissionLevelOptions* Options);
    virtual TAV_EResult
    SetJoinInProgressAllowed(const TAV_SessionModification_SetJoinInProgressAllowedOptions* Options);
    virtual TAV_EResult SetMaxPlayers(uint32 Value);
    virtual TAV_EResult SetMaxPlayers(const TAV_SessionModification_SetMaxPlayersOptions* Options);
    virtual TAV_EResult SetInvitesAllowed(const TAV_SessionModification_SetInvitesAllowedOptions* Options);
    virtual TAV_EResult SetAllowedPlatformIds(const TArray<uint32>& Ids);
    virtual TAV_EResult SetAllowedPlatformIds(const TAV_SessionModification_SetAllowedPlatformIdsOptions* Options);
    virtual TAV_EResult AddAttribute(const FWideString& Key, const FAttributeEntry& Entry);
    virtual TAV_EResult AddAttribute(const TAV_SessionModification_AddAttributeOptions* Options);
    virtual TAV_EResult RemoveAttribute(const FWideString& Key);
    virtual TAV_EResult RemoveAttribute(const TAV_SessionModification_RemoveAttributeOptions* Options);
    virtual TAV_EResult SetSessionIdOverride(const FWideString& Value);
    virtual const TOptionalValue<FWideString>& GetSessionIdOverride() const { return SessionIdOverride; }
    virtual const FWideString& GetSessionName() const { return SessionName; }
    virtual int32 GetMode() const { return Mode; }
    virtual bool IsPresenceEnabled() const { return bPresenceEnabled; }
    // The target's local user in update mode; else the one set, or the invalid id.
    virtual FProductUserId GetLocalUserId() const;
    virtual TAV_EResult SetLocalUserId(FProductUserId Value);
    virtual TAV_EResult SetPresenceEnabled(bool bValue);
    virtual TAV_EResult SetSanctionsEnabled(bool bValue);
    // Writes the pending changes into Session; nothing is written unless the result is TAV_Success.
    virtual TAV_EResult ApplyTo(FActiveSession& Session) const;
    virtual bool HasChanges() const;

    const THashSet<FWideString>& GetRemovedAttributeKeys() const { return RemovedAttributeKeys; }
    const FAttributeMap& GetAttributesToSet() const { return AttributesToSet; }
    const TOptionalValue<TArray<uint32>>& GetAllowedPlatformIds() const { return AllowedPlatformIds; }

private:
    bool IsCreation() const { return (Mode & 1) != 0 && (Mode & 2) == 0; }
    void RecordInvalid(const char16_t* ApiName) const;
    // Update mode: the target, or null (after a usage event under ApiName) when it is gone. Creation: Found true.
    bool PinTarget(const char16_t* ApiName, TSharedPointer<FActiveSession>& Out) const;
    bool CheckVersion(const char16_t* ApiName, int32 Version, int32 MaxVersion) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    TOptionalValue<FWideString> SessionIdOverride;
    FWideString SessionName;
    int32 Mode = SessionModification_Create;
    TOptionalValue<FProductUserId> LocalUserId;
    TOptionalValue<FWideString> BucketId;
    TOptionalValue<FWideString> HostAddress;
    bool bPresenceEnabled = false;
    TOptionalValue<bool> bAllowJoinInProgress;
    TOptionalValue<bool> bInvitesAllowed;
    TOptionalValue<bool> bSanctionsEnabled;
    TOptionalValue<TArray<uint32>> AllowedPlatformIds;
    TOptionalValue<int32> PermissionLevel;
    TOptionalValue<uint32> MaxPlayers;
    THashSet<FWideString> RemovedAttributeKeys;
    FAttributeMap AttributesToSet;
    TWeakPointer<FActiveSession> Target;
};

// A new modification owned by a shared pointer with its weak self bound.
TSharedPointer<FSessionModification> MakeSharedSessionModification(TWeakPointer<FVaveRazidPlatform> Platform,
                                                                   FWideString SessionName, int32 Mode,
                                                                   TWeakPointer<FActiveSession> Target);
} // namespace Vell::Tarnwick
