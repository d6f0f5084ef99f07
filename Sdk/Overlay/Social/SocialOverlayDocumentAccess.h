/// \file How the overlay features reach a local user's state documents: a direct lookup, the access with a callable,
/// and the active-lobby update. Game thread only.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The callable gets 0 and the user's records, or a failure code and a throw-away empty record.
using FSocialOverlayDocumentsAccess = TCallable<void(TAV_EResult, FSocialOverlayUserContext&)>;

// The user's current documents (the change marks follow them in the context), or null: owner gone, product user not
// logged in, no host, no context. Never creates a context. Use the pointer at once: the next context added or
// removed invalidates it; prefer AccessUserDocuments.
FSocialOverlayUserDocuments* FindUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                               FProductUserId LocalUser);

// Runs the callable with the user's context, created on demand: TAV_InvalidAuth without a logged-in account for the
// product user, TAV_NotConfigured without a host (or owner).
void AccessUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                         FSocialOverlayDocumentsAccess&& Access);
void AccessUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                         FSocialOverlayDocumentsAccess&& Access);

// Sets the user's active lobby (created when missing) and marks it; the continuation learns the outcome.
void PostActiveLobbyUpdate(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                           const FOverlayActiveLobbyUpdate& Update, TCallable<void(TAV_EResult)>&& Continuation);
} // namespace Vell::Tarnwick
