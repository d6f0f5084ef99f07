/// \file The loopback HTTPS fixture of the libcurl tests: one PKI and one scripted server per test process (trusted
/// through SSL_CERT_FILE, set before the SSL module starts), and a fixture that runs the HTTP module on a fresh
/// configuration and drives requests to completion.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/CurlHttpRequest.h"
#include "Net/Ssl/SslLayer.h"
#include "Tests/Net/Http/HttpTestSupport.h"
#include "Tests/Support/LoopbackServers.h"
#include "Tests/Support/TestText.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
class FLoopbackHttps : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(Pki.Make()) << "test PKI";
        setenv("SSL_CERT_FILE", Pki.File("trust.pem").c_str(), 1);
        std::vector<std::string> Command = {"/usr/bin/python3", SourceDir() + "/Tests/Servers/https_server.py"};
        const struct
        {
            const char* Leaf;
            const char* Listener; // names its port file
            const char* Options;
            int* Port;
        } Listeners[] = {
            {"server", "server", "", &Port},
            {"rogue", "rogue", "", &Rogue},
            {"wrongname", "wrongname", "", &WrongName},
            {"expired-leaf", "expired-leaf", "", &ExpiredLeaf},
            {"rsa-server", "tls1-rsa", ",tls1", &Tls1Rsa},
            {"server", "tls1-ec", ",tls1", &Tls1Ec},
            {"rsa-server", "suite-rsa-cbc", ",suite=AES128-SHA", &SuiteRsaCbc},
            {"rsa-server", "suite-rsa-gcm", ",suite=AES128-GCM-SHA256", &SuiteRsaGcm},
            {"rsa-server", "suite-ecdhe-cbc", ",suite=ECDHE-RSA-AES128-SHA", &SuiteEcdheCbc},
        };
        for (const auto& Listener : Listeners)
        {
            const std::string Stem = Pki.File(Listener.Leaf);
            Command.push_back("--listen");
            Command.push_back(Stem + ".pem," + Stem + ".key," + Pki.File(Listener.Listener) + ".port" +
                              Listener.Options);
        }
        ASSERT_TRUE(Server.Start(Command));
        for (const auto& Listener : Listeners)
        {
            *Listener.Port = ReadPortFile(Pki.File(Listener.Listener) + ".port");
            ASSERT_GT(*Listener.Port, 0) << Listener.Listener;
        }
    }
    void TearDown() override
    {
        Server.Stop();
        Pki.Remove();
    }

    static inline FTestPki Pki;
    static inline int Port = 0;
    // The untrusted chain, a trusted leaf for another name only, a trusted leaf past its dates.
    static inline int Rogue = 0;
    static inline int WrongName = 0;
    static inline int ExpiredLeaf = 0;
    // Trusted leaves behind TLS 1.0 only: RSA key exchange with an RSA key, ECDHE with the EC key.
    static inline int Tls1Rsa = 0;
    static inline int Tls1Ec = 0;
    // Trusted RSA leaves behind TLS 1.2 with one suite without forward secrecy or AEAD each: RSA key exchange with
    // CBC and SHA-1, RSA key exchange with GCM, ECDHE with CBC and SHA-1.
    static inline int SuiteRsaCbc = 0;
    static inline int SuiteRsaGcm = 0;
    static inline int SuiteEcdheCbc = 0;

private:
    FServerProcess Server;
};

// "https://HOST:PORT" + Path on the scripted server.
inline FWideString ServerUrl(const std::string& Path, const char* Host = "127.0.0.1", int Port = FLoopbackHttps::Port)
{
    return Wide("https://" + std::string(Host) + ":" + std::to_string(Port) + Path);
}

struct FOutcome
{
    bool bCompleted = false;
    bool bConnected = false;
    EHttpRequestStatus Status = EHttpRequestStatus::NotStarted;
    FHttpResponsePtr Response;
    std::vector<std::pair<std::u16string, std::u16string>> HeaderLines;
    double Seconds = 0.0;
};

class FCurlModuleTest : public FHttpModuleTest
{
protected:
    const char16_t* ConfigText() const override { return u"[HTTP]\nHttpTimeout=20\n"; }

    FHttpRequestPtr Make(const FWideString& Url, const char16_t* Verb = u"GET")
    {
        FHttpRequestPtr Request = Service->CreateRequest();
        Request->SetURL(Url);
        Request->SetVerb(Verb);
        return Request;
    }

    // Ticks the manager until the request completes; still running after Limit seconds fails the test.
    FOutcome Run(const FHttpRequestPtr& Request, double Limit = 15.0, const std::function<void()>& AfterStart = {})
    {
        FOutcome Outcome;
        Request->OnProcessRequestComplete().BindLambda(
            [&Outcome](FHttpRequestPtr Done, FHttpResponsePtr Response, bool bConnected)
            {
                Outcome.bCompleted = true;
                Outcome.bConnected = bConnected;
                Outcome.Status = Done->GetStatus();
                Outcome.Response = Response;
            });
        Request->OnHeaderReceived().BindLambda(
            [&Outcome](FHttpRequestPtr, const FWideString& Name, const FWideString& Value)
            { Outcome.HeaderLines.emplace_back(Text(Name), Text(Value)); });
        const auto Start = std::chrono::steady_clock::now();
        Request->ProcessRequest();
        if (AfterStart)
            AfterStart();
        EXPECT_TRUE(TickUntil([&] { return Outcome.bCompleted; }, Limit)) << "not completed in " << Limit << " s";
        Outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        Request->OnProcessRequestComplete().Unbind();
        Request->OnHeaderReceived().Unbind();
        return Outcome;
    }

    // Whether Done held before Limit seconds passed.
    template <typename Predicate> bool TickUntil(Predicate&& Done, double Limit)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Limit);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            if (FHttpTransportManager* Manager = FHttpService::GetManager())
                Manager->Tick(0.002f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    static std::u16string Body(const FHttpResponsePtr& Response)
    {
        return Response ? Text(Response->GetContentAsString()) : std::u16string();
    }
};
} // namespace TavTest
