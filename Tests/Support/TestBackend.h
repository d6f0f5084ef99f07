/// \file The local test backend (Tests/Backend) for tests that talk to the SDK's backend routes: started once per
/// test process on first use (its own test PKI, port 0 and a port file, trusted through SSL_CERT_FILE) and stopped
/// by its pid when the process ends. The control routes are driven with curl. Header-only.
#pragma once

#include "Tests/Support/LoopbackServers.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace TavTest
{
// What a shell command writes to its standard output.
inline std::string CommandOutput(const std::string& Command)
{
    std::string Output;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Buffer[4096];
        size_t Read = 0;
        while ((Read = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
            Output.append(Buffer, Read);
        pclose(Pipe);
    }
    return Output;
}

// Set by the tests that link the library's internals: adds SSL_CERT_FILE's roots to a trust store already loaded.
inline void (*GReloadTrustedRoots)() = nullptr;

class FTestBackend
{
public:
    // The client credentials the platform route accepts.
    static constexpr const char* ClientId = "client";
    static constexpr const char* ClientSecret = "secret";

    // The process's backend, started on the first call; IsRunning tells whether it came up.
    static FTestBackend& Get()
    {
        static FTestBackend Backend;
        return Backend;
    }
    ~FTestBackend()
    {
        Server.Stop();
        Pki.Remove();
    }

    bool IsRunning() const { return Port > 0; }
    int GetPort() const { return Port; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port); }
    std::string CaFile() const { return Pki.File("ca.pem"); }

    // One control request; the answer's body, empty on failure.
    std::string Control(const char* Method, const std::string& Path, const std::string& Body = "{}") const
    {
        const std::string BodyFile = Pki.File("control-body.json");
        {
            std::ofstream Out(BodyFile, std::ios::binary);
            Out << Body;
        }
        const std::string Command = "curl -s --cacert " + CaFile() + " -X " + Method +
                                    " -H 'Content-Type: application/json' --data-binary @" + BodyFile + " " + Url() +
                                    Path;
        return CommandOutput(Command);
    }
    // Forgets the request log, pending injections and the Date skew.
    void Clear() const { Control("POST", "/control/clear"); }
    // The next Count requests of Route ("platform", "product") get this answer instead.
    void Inject(const std::string& Route, int Count, int Status, const std::string& BodyJsonString = "\"\"",
                const std::string& Extra = "") const
    {
        Control("POST", "/control/inject",
                "{\"route\":\"" + Route + "\",\"count\":" + std::to_string(Count) + ",\"status\":" +
                    std::to_string(Status) + ",\"body\":" + BodyJsonString + Extra + "}");
    }
    // The request log as JSON text: a list of {route, method, path, raw_path, body, query, raw_query, headers}.
    std::string Requests() const { return Control("GET", "/control/requests", ""); }

private:
    FTestBackend()
    {
        if (!Pki.Make())
            return;
        setenv("SSL_CERT_FILE", Pki.File("ca.pem").c_str(), 1);
        if (GReloadTrustedRoots)
            GReloadTrustedRoots();
        const std::string PortFile = Pki.File("backend.port");
        if (!Server.Start({"/usr/bin/python3", SourceDir() + "/Tests/Backend/backend.py", "--cert", Pki.File("server.pem"),
                           "--key", Pki.File("server.key"), "--port-file", PortFile, "--client-id", ClientId,
                           "--client-secret", ClientSecret}))
            return;
        Port = ReadPortFile(PortFile);
    }

    FTestPki Pki;
    FServerProcess Server;
    int Port = 0;
};
} // namespace TavTest
