/// \file The upgrade headers of the WebSocket openers: the header map and its Authorization entry.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"

// Connection headers by name; names compare ignoring ASCII case.
using FHttpHeaderMap = THashMap<FWideString, FWideString>;

// Stores ("Authorization", a copy of Value), replacing an Authorization entry of any letter case, so the map keeps
// one. Returns the stored value. The value is a credential: it is never logged (a line naming it logs
// "<Redacted>"). Logs nothing itself; one thread at a time, as the map.
FWideString& AddAuthorizationHeader(FHttpHeaderMap& Headers, const FWideString& Value);
