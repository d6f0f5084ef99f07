/// \file The default user agent, user-agent components, URL encoding of query values and URL host and authority.
#pragma once

#include "Core/Containers/WideString.h"

// Text helpers of the HTTP transport. Every function is safe on any thread except BuildDefaultUserAgent and
// FreeDefaultUserAgent, which the HTTP module calls at start-up and shut-down.
class FUrlCodec
{
public:
    // UTF-8 bytes of the unreserved set (A-Z a-z 0-9 - _ . ~) stay, a zero byte is dropped, every other byte
    // becomes "%XX" in upper-case hexadecimal.
    static FWideString Encode(const FWideString& Text);
    // After the first "://" (or from the start) up to the first '#', '/' or '?'; user information stays.
    static FWideString GetAuthority(const FWideString& Url);
    // The authority up to its first ':' as well, so a port is dropped.
    static FWideString GetHost(const FWideString& Url);
};

// Removes every blank and turns every '/' into '+' when the text holds either; other text is returned unchanged.
FWideString SanitizeUserAgentComponent(const FWideString& Component);

// Builds the process's default user agent "project/version platform/os-version" (freeing an earlier one).
void BuildDefaultUserAgent();
void FreeDefaultUserAgent();
// The default user agent; empty before BuildDefaultUserAgent and after FreeDefaultUserAgent.
FWideString GetDefaultUserAgent();
