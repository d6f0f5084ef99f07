/// \file The local test backend (Tests/Backend) for tests that talk to the SDK's backend routes: started once per
/// test process on first use (its own test PKI, port 0 and a port file, trusted through SSL_CERT_FILE) and stopped
/// by its pid when the process ends. The control routes are driven with curl. Header-only.
#pragma once

#include "Tests/Support/LoopbackServers.h"

#include <string>

namespace TavTest
{
// Set by the tests that link the library's internals: adds SSL_CERT_FILE's roots to a trust store already loaded.
inline void (*GReloadTrustedRoots)() = nullptr;

class FTestBackend : public FLocalBackend
{
public:
    // The process's backend, started on the first call; IsRunning tells whether it came up.
    static FTestBackend& Get()
    {
        static FTestBackend Backend;
        return Backend;
    }

    // Forgets the request log, pending injections and the Date skew.
    void Clear() const { Control("POST", "/control/clear"); }
    // The next Count requests of Route ("platform", "product") get this answer instead.
    void Inject(const std::string& Route, int Count, int Status, const std::string& BodyJsonString = "\"\"",
                const std::string& Extra = "") const
    {
        Control("POST", "/control/inject",
                "{\"route\":\"" + Route + "\",\"count\":" + std::to_string(Count) +
                    ",\"status\":" + std::to_string(Status) + ",\"body\":" + BodyJsonString + Extra + "}");
    }
    // The request log as JSON text: a list of {route, method, path, raw_path, body, query, raw_query, headers, time}
    // (time: the arrival, in seconds of the system's monotonic clock; a storage upload adds received, when its body
    // had all arrived).
    std::string Requests() const { return Control("GET", "/control/requests", ""); }

private:
    FTestBackend() : FLocalBackend(SourceDir())
    {
        if (GReloadTrustedRoots)
            GReloadTrustedRoots();
    }
};
} // namespace TavTest
