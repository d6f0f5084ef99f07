/// \file FPresenceModification, the changes a game records on a presence-modification handle before it sets its
/// presence: status, rich text, data records to set or delete, join information.
#pragma once

#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Presence/PresenceRecord.h"
#include "tav_presence.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
inline constexpr const char16_t* PresenceJoinInfoKey = u"TAV_JoinInfo";
inline constexpr const char16_t* PlatformPresenceKey = u"TAV_PlatformPresence";

/// Game thread only. Every setter applies completely or changes nothing; a key is never both set and deleted.
class FPresenceModification : public TSharedSelf<FPresenceModification>
{
public:
    FPresenceModification(TWeakPointer<FVaveRazidPlatform> InPlatform, FVellAccountId InLocalUserId)
        : Platform(std::move(InPlatform)), LocalUserId(InLocalUserId)
    {
    }
    virtual ~FPresenceModification() = default;

    virtual TAV_EResult SetStatus(const TAV_PresenceModification_SetStatusOptions* Options);
    virtual TAV_EResult SetRawRichText(const TAV_PresenceModification_SetRawRichTextOptions* Options);
    virtual TAV_EResult SetData(const TAV_PresenceModification_SetDataOptions* Options);
    virtual TAV_EResult DeleteData(const TAV_PresenceModification_DeleteDataOptions* Options);
    virtual TAV_EResult SetJoinInfo(const TAV_PresenceModification_SetJoinInfoOptions* Options);
    // Merges the changes into Record, all or nothing: TAV_Presence_DataLengthInvalid when more than 32 records
    // would be set or held. A set key takes the modification's letter case. The changes stay recorded.
    virtual TAV_EResult ApplyTo(FPresenceRecord& Record) const;
    virtual bool HasChanges() const;
    // No length or prefix checks; an empty key is TAV_InvalidParameters.
    virtual TAV_EResult SetDataPrivate(const FWideString& Key, const FWideString& Value);
    virtual TAV_EResult DeleteDataPrivate(const FWideString& Key);

    FVellAccountId GetLocalUserId() const { return LocalUserId; }

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
    FVellAccountId LocalUserId;
    TOptionalValue<TAV_Presence_EStatus> NewStatus;
    TOptionalValue<FWideString> NewRichText;
    THashSet<FWideString> KeysToDelete;
    FPresenceDataRecords DataToSet;
};
} // namespace Vell::Tarnwick
