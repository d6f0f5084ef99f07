/// \file The real-browser overlay host, loaded on its own, loads its pages with the library's TLS floor: a page
/// behind a trusted server offering only a TLS 1.2 suite without forward secrecy (RSA key exchange with CBC and
/// SHA-1, with GCM) or only ECDHE with CBC and SHA-1 fails to load; behind the same server speaking TLS 1.3, it loads.
/// Skipped when chromium is absent.
#include "Sdk/Bridge/OverlayHostApi.h"
#include "Tests/Support/ServerProcesses.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
void OnLoaded(const TAV_Overlay_LoadURLResult* Result)
{
    static_cast<std::atomic<int32_t>*>(Result->ClientData)->store(Result->Result);
}
} // namespace

TEST(ChromiumTlsFloor, APageBehindASuiteWithoutForwardSecrecyFailsToLoad)
{
    std::string Chromium = TavTest::CommandOutput("command -v \"${TAV_OVERLAY_CHROMIUM:-chromium}\"");
    Chromium = Chromium.substr(0, Chromium.find('\n'));
    if (Chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    TavTest::FTestPki Pki;
    ASSERT_TRUE(Pki.Make());
    const std::string Leaf = Pki.File("rsa-server");
    const std::string Pin = TavTest::CommandOutput("openssl pkey -in " + Leaf +
                                                   ".key -pubout -outform der 2>/dev/null"
                                                   " | openssl dgst -sha256 -binary | openssl enc -base64");
    ASSERT_FALSE(Pin.empty());
    const struct
    {
        const char* Name;
        const char* Options;
        int32_t Expected;
    } Servers[] = {{"tls13", "", 0},
                   {"rsa-cbc", ",suite=AES128-SHA", 2},
                   {"rsa-gcm", ",suite=AES128-GCM-SHA256", 2},
                   {"ecdhe-cbc", ",suite=ECDHE-RSA-AES128-SHA", 2}};
    std::vector<std::string> Command = {"/usr/bin/python3", TavTest::SourceDir() + "/Tests/Servers/https_server.py"};
    for (const auto& Server : Servers)
    {
        Command.push_back("--listen");
        Command.push_back(Leaf + ".pem," + Leaf + ".key," + Pki.File(Server.Name) + ".port" + Server.Options);
    }
    TavTest::FServerProcess Https;
    ASSERT_TRUE(Https.Start(Command));
    // The browser trusts the server's key, as it trusts the backend's.
    setenv("TAV_OVERLAY_CERT_PINS", Pin.substr(0, Pin.find('\n')).c_str(), 1);
    setenv("TAV_OVERLAY_CHROMIUM", Chromium.c_str(), 1);
    void* Host = dlopen(TAV_CHROMIUM_HOST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Host, nullptr) << dlerror();
    const auto Initialize = reinterpret_cast<TAV_Overlay_Initialize_Fn>(dlsym(Host, "TAV_Overlay_Initialize"));
    const auto LoadUrl = reinterpret_cast<TAV_Overlay_LoadURL_Fn>(dlsym(Host, "TAV_Overlay_LoadURL"));
    const auto Shutdown = reinterpret_cast<void (*)()>(dlsym(Host, "TAV_Overlay_ApplicationWillShutdown"));
    ASSERT_TRUE(Initialize && LoadUrl && Shutdown);
    ASSERT_EQ(Initialize(nullptr), 0);
    const int Instance = 0;
    for (const auto& Server : Servers)
    {
        SCOPED_TRACE(Server.Name);
        const int Port = TavTest::ReadPortFile(Pki.File(Server.Name) + ".port");
        ASSERT_GT(Port, 0);
        const std::string Url = "https://127.0.0.1:" + std::to_string(Port) + "/respond?type=text/html&body=page";
        std::atomic<int32_t> Result{-1};
        const TAV_Overlay_LoadURLOptions Options{2, &Instance, Url.c_str(), nullptr, 0, 24, nullptr, 0, 0, nullptr};
        const auto Start = std::chrono::steady_clock::now();
        ASSERT_EQ(LoadUrl(&Options, &Result, &OnLoaded), 0);
        // A guard against a hang, not a pause: the host ends every load it is given.
        for (int Wait = 0; Wait < 6000 && Result.load() < 0; ++Wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("%s: load result %d after %.2f s\n", Server.Name, Result.load(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        EXPECT_EQ(Result.load(), Server.Expected);
    }
    Shutdown();
    dlclose(Host);
    Https.Stop();
    Pki.Remove();
}
