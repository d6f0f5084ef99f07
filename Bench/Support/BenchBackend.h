/// \file The local test backend for benchmarks: started once per process from the repository (TAV_SOURCE_DIR) the
/// way the tests start it, or, in a child process a benchmark started, its parent's (TAV_BENCH_BACKEND_URL, the
/// trust already in SSL_CERT_FILE); and a platform that reaches the named services there with a product user logged
/// in through Connect by OpenID. Game thread. Header-only.
#pragma once

#include "Bench/Support/BenchSupport.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Tests/Support/OpenIdLogin.h"
#include "Tests/Support/PlatformOptions.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestText.h"
#include "tav_auth.h"
#include "tav_connect.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace TavBench
{
// Counts the core ticker's ticks while it lives, by a delegate due every tick: every platform's tick (and a tick by
// hand) ticks the one core ticker once, so the count shows that each tick a benchmark made ran.
struct FCoreTicks
{
    FCoreTicks()
        : Handle(FDelegateTicker::GetCoreTicker()->AddTimedDelegate(FTickerDelegate::CreateLambda(
                                                                        [this](float)
                                                                        {
                                                                            ++Count;
                                                                            return true;
                                                                        }),
                                                                    0.0f))
    {
    }
    ~FCoreTicks() { FDelegateTicker::GetCoreTicker()->RemoveTimedDelegate(Handle); }
    FCoreTicks(const FCoreTicks&) = delete;
    FCoreTicks& operator=(const FCoreTicks&) = delete;

    // After a row's timed loop, whose iterations each made PerIteration platform ticks.
    void Require(benchmark::State& State, int64_t PerIteration) const
    {
        RequireEvery(State, Count, PerIteration, "a timed tick did not tick the core ticker");
    }

    int64_t Count = 0;
    uint64_t Handle;
};

// The backend's base URL; empty when it did not come up.
// This process's own backend, started on first use (its control routes for benchmarks that script it).
inline TavTest::FLocalBackend& OwnBackend()
{
    static TavTest::FLocalBackend Backend(TAV_SOURCE_DIR);
    return Backend;
}

inline std::string BackendUrl()
{
    if (const char* Given = std::getenv("TAV_BENCH_BACKEND_URL"); Given && *Given)
        return Given;
    TavTest::FLocalBackend& Backend = OwnBackend();
    if (!Backend.IsRunning())
        return std::string();
    setenv("TAV_BENCH_BACKEND_URL", Backend.Url().c_str(), 1);
    return Backend.Url();
}

// A platform whose services named in Prefixes (service name -> path prefix of its routes) are the backend's.
class FBenchPlatform final : public FVaveRazidPlatform
{
public:
    explicit FBenchPlatform(std::map<std::string, std::string> InPrefixes) : Prefixes(std::move(InPrefixes)) {}
    FWideString GetBaseURL(const FWideString& Service, const FWideString& Operation) override
    {
        const auto Found = Prefixes.find(TavTest::Narrow(Service));
        if (Found == Prefixes.end())
            return FVaveRazidPlatform::GetBaseURL(Service, Operation);
        return TavTest::Wide(BackendUrl() + Found->second);
    }

private:
    std::map<std::string, std::string> Prefixes;
};

// One player on the backend: the platform made from Options and Config (configuration text), its product user
// logged in through Connect for OpenId (made on the first login).
class FBenchPlayer
{
public:
    FBenchPlayer(std::map<std::string, std::string> Services, const TAV_Platform_Options& Options,
                 const std::string& Config)
        : ConfigStore(u"BenchEngine")
    {
        (void)(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        ConfigStore.Add(*TavTest::Wide("[HTTP]\nAllowedDomains=127.0.0.1\n" + Config));
        Services.emplace("OAuth", "");
        Services.emplace("TAVAuth", "");
        Platform = MakeShared<FBenchPlatform>(std::move(Services));
        if (!Platform->Init(u"Sample Game", u"1.0", 0, &Options))
        {
            Platform.Reset();
            return;
        }
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    }
    ~FBenchPlayer()
    {
        if (Platform)
            Platform->Shutdown();
    }
    FBenchPlayer(const FBenchPlayer&) = delete;
    FBenchPlayer& operator=(const FBenchPlayer&) = delete;

    bool IsReady() const { return Platform && User.IsValid(); }
    // Whether the product user is still logged in through Connect.
    bool IsLoggedIn() const
    {
        return IsReady() && TAV_Connect_GetLoginStatus(Handle<TAV_HConnect, Vell::Tarnwick::FConnectClient>(),
                                                       User.Handle) == TAV_LS_LoggedIn;
    }
    template <typename T> TSharedPointer<T> Component() const { return Platform->GetComponent<T>(); }
    template <typename HandleType, typename T> HandleType Handle() const
    {
        return reinterpret_cast<HandleType>(Platform->GetInterface<T>());
    }
    FVaveRazidPlatform& GetPlatform() const { return *Platform; }
    void Tick() { Platform->Tick(); }
    // Ticks (with a short sleep between) until Done or Seconds pass; Done's last answer.
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 60.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Done();
    }

    bool LogIn(const std::string& OpenId)
    {
        if (!Platform)
            return false;
        const TAV_ProductUserId Made =
            TavTest::LogInOpenIdProductUser(Handle<TAV_HConnect, Vell::Tarnwick::FConnectClient>(), OpenId,
                                            [this](const std::function<bool()>& Done) { return TickUntil(Done); });
        if (Made)
            User = FProductUserId{Made};
        return IsReady();
    }

    // Logs the backend account Name in by password "pw" with the "presence" scope (its push connection follows); the
    // account, or null when the login failed.
    TAV_VellAccountId LogInAccount(const std::string& Name)
    {
        struct FRun
        {
            bool bDone = false;
            TAV_VellAccountId Account = nullptr;
        } Run;
        const TAV_Auth_Credentials Credentials{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        const TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
        TAV_Auth_Login(Handle<TAV_HAuth, Vell::Tarnwick::FAuthClient>(), &Options, &Run,
                       [](const TAV_Auth_LoginCallbackInfo* Info)
                       {
                           auto* Out = static_cast<FRun*>(Info->ClientData);
                           if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                               return;
                           *Out = {true, Info->ResultCode == TAV_Success ? Info->LocalUserId : nullptr};
                       });
        TickUntil([&] { return Run.bDone; });
        return Run.Account;
    }

    FProductUserId User;

private:
    TavTest::FTestConfigStore ConfigStore;
    TSharedPointer<FBenchPlatform> Platform;
};
} // namespace TavBench
