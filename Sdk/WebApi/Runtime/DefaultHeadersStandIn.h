/// \file Stand-in for the web-API runtime's default request headers until they land: sets nothing.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Net/Http/HttpRequestInterface.h"

class FVaveRazidPlatform;

struct FWebApiRuntime
{
    // Sets every default header the request does not carry yet; game thread.
    static void ApplyDefaultHeaders(const TSharedPointer<FVaveRazidPlatform>& Owner, const FHttpRequestPtr& Request)
    {
        (void)Owner;
        (void)Request;
    }
};
