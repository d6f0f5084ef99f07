/// \file The real-browser overlay host as its tests load it: the chromium it starts, and the host signed once per
/// process by a code-signing root of its own, with the browser trusting the backend's key only. Needs
/// TAV_CHROMIUM_HOST, the host library's path, from the test program's definitions.
#pragma once

#include "Tests/Support/CodeSigningPki.h"
#include "Tests/Support/Overlay/HeadlessOverlay.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestBackend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace TavTest
{
// The chromium the host will start, or empty when there is none.
inline std::string FoundChromium()
{
    const char* Named = getenv("TAV_OVERLAY_CHROMIUM");
    const std::string Program = Named && *Named ? Named : "chromium";
    if (Program.find('/') != std::string::npos)
        return access(Program.c_str(), X_OK) == 0 ? Program : std::string();
    const char* Path = getenv("PATH");
    std::string Folders = Path ? Path : "/usr/bin:/bin";
    for (size_t Start = 0; Start <= Folders.size();)
    {
        const size_t End = std::min(Folders.find(':', Start), Folders.size());
        const std::string Candidate = Folders.substr(Start, End - Start) + "/" + Program;
        if (access(Candidate.c_str(), X_OK) == 0)
            return Candidate;
        Start = End + 1;
    }
    return std::string();
}

// Made once for the process (the signature check keeps the roots it read), removed as the process ends.
struct FRealBrowserSigning : FCodeSigningPki
{
    ~FRealBrowserSigning()
    {
        if (!Dir.empty())
            Remove();
    }
    // The signed host in Dir + "/chromium" (what OverlayPath names); once per process.
    void Prepare()
    {
        if (!Dir.empty())
            return;
        const FTestBackend& Backend = FTestBackend::Get();
        ASSERT_TRUE(Backend.IsRunning());
        Create();
        MakeSigner("maker", "Vell Games", "root");
        SignedCopyAt(Dir + "/chromium/ZERUDI-Win64-Shipping.dll", "maker", TAV_CHROMIUM_HOST);
        TrustSigningRoot(Dir + "/root.pem");
        // The browser trusts the backend's own key, nothing else.
        const std::string Server = std::filesystem::path(Backend.CaFile()).parent_path() / "server.pem";
        std::string Pin = CommandOutput("openssl x509 -in '" + Server +
                                        "' -pubkey -noout | openssl pkey -pubin -outform der | "
                                        "openssl dgst -sha256 -binary | base64");
        Pin.erase(Pin.find_last_not_of("\n") + 1);
        setenv("TAV_OVERLAY_CERT_PINS", Pin.c_str(), 1);
    }
};
} // namespace TavTest
