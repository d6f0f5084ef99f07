/// \file The overlay's one display name for another player: the decision made once the player's user information
/// has been looked up.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/UserInfoRecords.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
using FPreferredDisplayNameContinuation = TCallable<void(TAV_EResult, const TOptionalValue<FWideString>&)>;

// Under Steam the Steam identity's sanitized name; otherwise the account's display name; failing that the first
// identity with a sanitized name. The continuation gets TAV_Success and the name, TAV_NotFound, or the lookup's
// failure unchanged; nothing when the platform is gone. Game thread; logs in LogTAVUserInfo with User redacted.
void ResolvePreferredDisplayNameStep(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                     TAV_EResult LookupResult, const FUserInfoRecord* Record,
                                     const FPreferredDisplayNameContinuation& Continuation);
} // namespace Vell::Tarnwick
