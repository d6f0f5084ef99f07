/// \file The Authorization header of the WebSocket openers.
#include "Net/WebSockets/UpgradeHeaders.h"

FWideString& AddAuthorizationHeader(FHttpHeaderMap& Headers, const FWideString& Value)
{
    return *Headers.Add(FWideString(u"Authorization"), Value);
}
