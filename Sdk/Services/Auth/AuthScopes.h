/// \file The OAuth scope request and its names, shared by every flow that builds or reads a token's scope.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
struct FAuthScopeRequest
{
    // 0x01 basic_profile, 0x02 friends_list, 0x04 presence, 0x08 friends_management, 0x10 email, 0x20 country.
    uint32 ScopeFlags = 0;
    bool bOfflineAccess = false;
    bool bOpenId = false;

    friend bool operator==(const FAuthScopeRequest&, const FAuthScopeRequest&) = default;
};

// The names in table order, one space apart; unset when nothing is requested, so the request has no "scope".
TOptionalValue<FWideString> ScopeRequestToString(const FAuthScopeRequest& Request);
// Names compared ignoring ASCII case; unknown names are ignored.
FAuthScopeRequest ParseScopeNames(const TArray<FWideString>& Names);
} // namespace Vell::Tarnwick
