/// \file How the features write a local user's documents: through the host's context for the user (created on
/// demand), or straight into an existing one. Game thread only.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// A presence status number (0 offline, 1 online, 2 away, 3 extended away, 4 do not disturb) as the page's status.
EOverlayPresenceStatus::Type OverlayStatusOfPresenceNumber(int32 Status);
// The account as a maker-account key; the empty key for an invalid account.
FAccountIdVariant MakeVellAccountKey(FVellAccountId Account);
// The host's existing context for a registered account, or null. Never creates one; use the pointer at once.
FSocialOverlayUserContext* FindSocialOverlayUserContext(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                        FVellAccountId LocalUser);
// Drops the friend's status and presence, both marked changed.
void RemoveFriendEntries(FSocialOverlayUserContext& Context, const FAccountIdVariant& Key);
// Upsert: the fields the update carries replace the stored ones, the rest stay.
void SetFriendStatusEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                          const FAccountIdVariant& Key, const FOverlayFriendStatus& Update);
// The whole entry is replaced: fields the update lacks are gone.
void ReplaceFriendStatusEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                              const FAccountIdVariant& Key, const FOverlayFriendStatus& Status);
// Upsert onto a stored entry, or onto one of unknown status, not joinable, not in the session, unknown platform.
void SetFriendPresenceEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                            const FAccountIdVariant& Key, const FOverlayPresence& Update);
// The whole entry under the target's key is replaced.
void SharePresence(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser, FVellAccountId Target,
                   const FOverlayPresence& Presence);
// Merges Status into the user's "intent-status" entry of CorrelationId (made when missing) and marks it; Completion
// hears the outcome of reaching the user's documents.
void SetIntentStatus(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                     const FWideString& CorrelationId, const FIntentStatus& Status,
                     TCallable<void(TAV_EResult)>&& Completion = {});
} // namespace Vell::Tarnwick
