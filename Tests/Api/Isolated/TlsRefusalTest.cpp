/// \file A password login through the shared library whose SDK configuration sits behind a server the library must
/// refuse, one game process per server: an untrusted chain, trusted leaves behind TLS 1.0 only (an RSA key with RSA
/// key exchange, the EC key with ECDHE), and trusted RSA leaves behind TLS 1.2 with one suite without forward secrecy
/// each (RSA key exchange with CBC and SHA-1, with GCM; ECDHE with CBC and SHA-1). Each ends the login as the untrusted
/// chain does: the same code, no more connections, and nothing served.
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"
#include "Support/SelfProcess.h"
#include "Support/ServerProcesses.h"

#include "tav_auth.h"
#include "tav_init.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const TestName = "TlsRefusal.ALoginBehindARefusedTlsServerEndsAsBehindAnUntrustedChain";

// The child: logs in with the SDK configuration at the port given, writes "code seconds" to the file given.
void LogInOnce(const char* Port, const char* OutPath)
{
    ASSERT_EQ(TavTest::InitializeWithConfigAt("TLS Refusal Test", std::string("https://127.0.0.1:") + Port),
              TAV_Success);
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    ASSERT_NE(Platform, nullptr);
    struct FRun
    {
        bool bDone = false;
        TAV_EResult Code = TAV_UnexpectedError;
    } Run;
    TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, "player", "pw", TAV_LCT_Password, nullptr, 0};
    TAV_Auth_LoginOptions Login{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
    const auto Start = std::chrono::steady_clock::now();
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Platform), &Login, &Run,
                   [](const TAV_Auth_LoginCallbackInfo* Info)
                   {
                       auto* Out = static_cast<FRun*>(Info->ClientData);
                       if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                           return;
                       Out->bDone = true;
                       Out->Code = Info->ResultCode;
                   });
    // Far past a refusal's end; a login still pending then is reported as such.
    const auto Deadline = Start + std::chrono::seconds(120);
    while (!Run.bDone && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::ofstream(OutPath) << (Run.bDone ? int32_t(Run.Code) : -1) << " " << Seconds;
    TAV_Platform_Release(Platform);
    EXPECT_EQ(TAV_Shutdown(), TAV_Success);
}

int AcceptsOf(const std::string& Accepts, int Port)
{
    const std::string Key = "\"" + std::to_string(Port) + "\": ";
    const size_t At = Accepts.find(Key);
    return At == std::string::npos ? 0 : std::atoi(Accepts.c_str() + At + Key.size());
}
} // namespace

TEST(TlsRefusal, ALoginBehindARefusedTlsServerEndsAsBehindAnUntrustedChain)
{
    const char* Port = std::getenv("TAV_TLS_LOGIN_PORT");
    const char* OutPath = std::getenv("TAV_TLS_LOGIN_OUT");
    if (Port && OutPath)
        return LogInOnce(Port, OutPath);

    TavTest::FTestPki Pki;
    ASSERT_TRUE(Pki.Make());
    // The games read their roots from it when their SSL layer starts.
    setenv("SSL_CERT_FILE", Pki.File("trust.pem").c_str(), 1);
    const struct
    {
        const char* Name;
        const char* Leaf;
        const char* Options;
    } Servers[] = {{"served", "server", ""},
                   {"rogue", "rogue", ""},
                   {"tls1-rsa", "rsa-server", ",tls1"},
                   {"tls1-ec", "server", ",tls1"},
                   {"rsa-cbc", "rsa-server", ",suite=AES128-SHA"},
                   {"rsa-gcm", "rsa-server", ",suite=AES128-GCM-SHA256"},
                   {"ecdhe-cbc", "rsa-server", ",suite=ECDHE-RSA-AES128-SHA"}};
    std::vector<std::string> Command = {"/usr/bin/python3", TavTest::SourceDir() + "/Tests/Servers/https_server.py"};
    for (const auto& Server : Servers)
    {
        Command.push_back("--listen");
        Command.push_back(Pki.File(Server.Leaf) + std::string(".pem,") + Pki.File(Server.Leaf) + ".key," +
                          Pki.File(Server.Name) + ".port" + Server.Options);
    }
    TavTest::FServerProcess Https;
    ASSERT_TRUE(Https.Start(Command));
    int Ports[std::size(Servers)] = {};
    for (size_t Index = 0; Index < std::size(Servers); ++Index)
    {
        Ports[Index] = TavTest::ReadPortFile(Pki.File(Servers[Index].Name) + ".port");
        ASSERT_GT(Ports[Index], 0) << Servers[Index].Name;
    }
    std::vector<int> Games;
    for (size_t Index = 1; Index < std::size(Servers); ++Index)
        Games.push_back(TavTest::StartSelf({std::string("--gtest_filter=") + TestName},
                                           {"TAV_TLS_LOGIN_PORT=" + std::to_string(Ports[Index]),
                                            "TAV_TLS_LOGIN_OUT=" + Pki.File(Servers[Index].Name) + ".out"}));
    for (const int Game : Games)
        EXPECT_EQ(TavTest::WaitForExit(Game), 0);
    const std::string Fetch =
        "curl -s --cacert " + Pki.File("ca.pem") + " https://127.0.0.1:" + std::to_string(Ports[0]);
    const std::string Accepts = TavTest::CommandOutput(Fetch + "/accepts");
    const std::string Log = TavTest::CommandOutput(Fetch + "/log");

    int RogueCode = 0;
    double RogueSeconds = 0;
    std::ifstream(Pki.File("rogue") + ".out") >> RogueCode >> RogueSeconds;
    EXPECT_EQ(RogueCode, TAV_NoConnection);
    const int RogueAccepts = AcceptsOf(Accepts, Ports[1]);
    EXPECT_GT(RogueAccepts, 0);
    for (size_t Index = 2; Index < std::size(Servers); ++Index)
    {
        SCOPED_TRACE(Servers[Index].Name);
        int Code = 0;
        double Seconds = 0;
        std::ifstream(Pki.File(Servers[Index].Name) + ".out") >> Code >> Seconds;
        EXPECT_EQ(Code, RogueCode) << Seconds << " s; the untrusted chain: " << RogueSeconds << " s";
        EXPECT_LE(AcceptsOf(Accepts, Ports[Index]), RogueAccepts) << Accepts;
        EXPECT_EQ(Log.find("\"port\": " + std::to_string(Ports[Index])), std::string::npos) << Log;
        std::printf("%s: code %d after %.1f s, %d connections (the untrusted chain: %d after %.1f s, %d)\n",
                    Servers[Index].Name, Code, Seconds, AcceptsOf(Accepts, Ports[Index]), RogueCode, RogueSeconds,
                    RogueAccepts);
    }
    Https.Stop();
    Pki.Remove();
}
