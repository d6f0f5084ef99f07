/// \file The WebSockets' local debug switches. They are set only by the library's own code (tests, debug tools), never
/// from configuration that remote settings can reach: each one weakens a check on URLs that may come from remote data.
#pragma once

#include <atomic>

struct FWebSocketSwitches
{
    // Connect skips the allowed-domain check.
    static inline std::atomic<bool> bDisableDomainWhitelist{false};
    // Any server certificate chain is accepted.
    static inline std::atomic<bool> bDisableCertValidation{false};
    // The scheme "wss+insecure" (TLS accepting self-signed certificates) is honoured instead of refused.
    static inline std::atomic<bool> bAllowInsecureScheme{false};
};
