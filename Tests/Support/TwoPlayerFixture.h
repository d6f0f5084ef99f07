/// \file Two players in one process against the local test backend: two platforms, each with one account logged in
/// by password (with the "presence" scope) and its push connection subscribed, a bounded tick-until over both, the
/// backend's control routes and the account-id texts. For the social and progression tests; each test file using it
/// runs in its own process (the account-id registry is process-wide). With bWithProductUsers set before SetUp, each
/// player's product user also logs in through Connect with the account's token, its messaging channel subscribed.
/// Header-only.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"
#include "tav_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// One player: its platform and the account it logged in with.
struct FPlayer
{
    TSharedPointer<FBackendPlatform> Platform;
    FVellAccountId Account;
    std::string Name;
    // Set once its product user logged in through Connect.
    FProductUserId ProductUser;

    // The product user id as the backend knows it.
    std::string ProductUserText() const
    {
        FWideString Text;
        FAccountIdRegistry::GetProductUserIdText(ProductUser.Handle, Text);
        return Narrow(Text);
    }

    // The account id as the backend knows it.
    std::string IdText() const
    {
        FWideString Text;
        FAccountIdRegistry::GetVellAccountIdText(Account.Handle, Text);
        return Narrow(Text);
    }
    template <typename T> TSharedPointer<T> Component() const { return Platform->GetComponent<T>(); }
    // The game's handle of the component of class T.
    template <typename HandleType, typename T> HandleType Handle() const
    {
        return reinterpret_cast<HandleType>(Platform->GetInterface<T>());
    }
};

class FTwoPlayerTest : public FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }

    // Services the players reach on the backend, by the path prefix of their routes; a test adds its own before
    // SetUp.
    std::map<std::string, std::string> Services{{"OAuth", ""}};
    // Configuration lines a test adds before SetUp.
    std::string ExtraConfig;
    // Set before SetUp: both product users log in through Connect and their messaging channels come up.
    bool bWithProductUsers = false;
    // A test's own platform options of player 0 or 1 (texts must outlive SetUp).
    virtual void AdjustOptions(int32 Index, TAV_Platform_Options& Options) { (void)Index, (void)Options; }

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        const std::string Port = std::to_string(Backend().GetPort());
        // The own presence's refresh period starts at a random point of itself once the push connection is up: a
        // test that counts presence requests would meet one now and then. Tests of the refresh set their period.
        if (ExtraConfig.find("PresenceAutoUpdateInSeconds") == std::string::npos)
            ExtraConfig += "[PresenceClient]\nPresenceAutoUpdateInSeconds=3600\n";
        if (bWithProductUsers)
        {
            Services.emplace("TAVAuth", "");
            ExtraConfig += "[Messaging.Stomp]\nUrl=\"wss://127.0.0.1:" + Port + "/stomp/ws\"\n";
        }
        Config.Add(*Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[Messaging.VellConnect]\nUrl=\"wss://127.0.0.1:" + Port +
                         "/push/ws\"\n" + ExtraConfig));
        for (FPlayer* Player : {&One, &Two})
        {
            Player->Platform = MakeShared<FBackendPlatform>(Services, std::nullopt);
            TAV_Platform_Options Options = DefaultPlatformOptions();
            AdjustOptions(Player == &One ? 0 : 1, Options);
            ASSERT_TRUE(Player->Platform->Init(u"Sample Game", u"1.0", 0, &Options));
            Player->Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
        LogIn(One, "player1@example.com");
        LogIn(Two, "player2@example.com");
        ASSERT_TRUE(TickUntil([&] { return IsPushConnected(One) && IsPushConnected(Two); })) << "both push connections";
        if (bWithProductUsers)
        {
            LogInProductUser(One);
            LogInProductUser(Two);
            ASSERT_TRUE(TickUntil([&] { return IsChannelSubscribed(One) && IsChannelSubscribed(Two); }))
                << "both messaging channels";
        }
    }
    void TearDown() override
    {
        for (FPlayer* Player : {&One, &Two})
        {
            if (Player->Platform)
                Player->Platform->Shutdown();
            Player->Platform.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const FTestBackend& Backend() { return FTestBackend::Get(); }

    // Ticks both platforms until Done or Seconds pass; Done's last answer.
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            TickBoth();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // A few ticks of both, for what must not happen.
    void Settle(int32 Ticks = 30)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            TickBoth();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void TickBoth()
    {
        for (FPlayer* Player : {&One, &Two})
        {
            if (Player->Platform)
                Player->Platform->Tick();
        }
    }

    static bool IsPushConnected(const FPlayer& Player)
    {
        const auto Push = Player.Component<Vell::Tarnwick::FVellConnectMessagingClient>();
        const Vell::Tarnwick::FVellConnectConnection* Connection =
            Push ? Push->FindConnection(Player.Account) : nullptr;
        return Connection && Connection->bIsConnectionComplete;
    }

    static bool IsChannelSubscribed(const FPlayer& Player)
    {
        const auto Channel = Player.Component<Vell::Tarnwick::FStompMessaging>();
        const auto Subscription = Channel ? Channel->FindSubscription(Player.ProductUser) : nullptr;
        return Subscription && Subscription->GetStatus() == Vell::Tarnwick::EStompSubscriptionStatus::Subscribed;
    }

    // The account's access token logs its product user in through Connect (made on the first login).
    void LogInProductUser(FPlayer& Player)
    {
        struct FRun
        {
            bool bDone = false;
            TAV_EResult Result = TAV_UnexpectedError;
            TAV_ProductUserId User = nullptr;
            TAV_ContinuanceToken Continuance = nullptr;
        } Run;
        const TAV_Auth_CopyUserAuthTokenOptions CopyOptions{TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
        TAV_Auth_Token* Token = nullptr;
        ASSERT_EQ(TAV_Auth_CopyUserAuthToken(Player.Handle<TAV_HAuth, Vell::Tarnwick::FAuthClient>(), &CopyOptions,
                                             Player.Account.Handle, &Token),
                  TAV_Success);
        const TAV_HConnect Connect = Player.Handle<TAV_HConnect, Vell::Tarnwick::FConnectClient>();
        const TAV_Connect_Credentials Credentials{TAV_CONNECT_CREDENTIALS_API_LATEST, Token->AccessToken,
                                                  TAV_ECT_VAVERAZID};
        const TAV_Connect_LoginOptions Options{TAV_CONNECT_LOGIN_API_LATEST, &Credentials, nullptr};
        TAV_Connect_Login(Connect, &Options, &Run,
                          [](const TAV_Connect_LoginCallbackInfo* Info)
                          {
                              auto* Out = static_cast<FRun*>(Info->ClientData);
                              if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                                  return;
                              *Out = {true, Info->ResultCode, Info->LocalUserId, Info->ContinuanceToken};
                          });
        const bool bAnswered = TickUntil([&] { return Run.bDone; });
        TAV_Auth_Token_Release(Token);
        ASSERT_TRUE(bAnswered) << Player.Name << " Connect login";
        if (Run.Result == TAV_InvalidUser && Run.Continuance)
        {
            const TAV_Connect_CreateUserOptions Create{TAV_CONNECT_CREATEUSER_API_LATEST, Run.Continuance};
            Run.bDone = false;
            TAV_Connect_CreateUser(Connect, &Create, &Run,
                                   [](const TAV_Connect_CreateUserCallbackInfo* Info)
                                   {
                                       auto* Out = static_cast<FRun*>(Info->ClientData);
                                       if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                                           return;
                                       *Out = {true, Info->ResultCode, Info->LocalUserId, nullptr};
                                   });
            ASSERT_TRUE(TickUntil([&] { return Run.bDone; })) << Player.Name << " product user made";
        }
        ASSERT_EQ(Run.Result, TAV_Success) << Player.Name;
        Player.ProductUser = FProductUserId{Run.User};
    }

    // Makes the backend account (unless it logs in again) and logs it in by password with the presence scope.
    void LogIn(FPlayer& Player, const std::string& Name, bool bMakeAccount = true)
    {
        Player.Name = Name;
        if (bMakeAccount)
            Backend().Control("POST", "/control/accounts",
                              "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name +
                                  "\",\"external\":{}}");
        struct FRun
        {
            bool bDone = false;
            TAV_EResult Result = TAV_UnexpectedError;
            TAV_VellAccountId Account = nullptr;
        } Run;
        TAV_Auth_Credentials Credentials{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
        TAV_Auth_Login(Player.Handle<TAV_HAuth, Vell::Tarnwick::FAuthClient>(), &Options, &Run,
                       [](const TAV_Auth_LoginCallbackInfo* Info)
                       {
                           auto* Out = static_cast<FRun*>(Info->ClientData);
                           if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                               return;
                           Out->bDone = true;
                           Out->Result = Info->ResultCode;
                           Out->Account = Info->LocalUserId;
                       });
        ASSERT_TRUE(TickUntil([&] { return Run.bDone; })) << Name;
        ASSERT_EQ(Run.Result, TAV_Success) << Name;
        Player.Account = FVellAccountId{Run.Account};
    }
    // Logs the player's account out; true when Auth answered success.
    bool LogOut(FPlayer& Player)
    {
        struct FRun
        {
            bool bDone = false;
            TAV_EResult Result = TAV_UnexpectedError;
        } Run;
        const TAV_Auth_LogoutOptions Options{TAV_AUTH_LOGOUT_API_LATEST, Player.Account.Handle};
        TAV_Auth_Logout(Player.Handle<TAV_HAuth, Vell::Tarnwick::FAuthClient>(), &Options, &Run,
                        [](const TAV_Auth_LogoutCallbackInfo* Info)
                        {
                            auto* Out = static_cast<FRun*>(Info->ClientData);
                            Out->bDone = true;
                            Out->Result = Info->ResultCode;
                        });
        return TickUntil([&] { return Run.bDone; }) && Run.Result == TAV_Success;
    }

    // One control request of the backend with a JSON body; the parsed answer.
    static FJsonVariant Control(const std::string& Path, const std::string& Body)
    {
        return ParseWebJson(Backend().Control("POST", Path, Body));
    }
    // The backend's request log entries whose path begins with Prefix.
    static int32 CountRequests(const std::string& Method, const std::string& Prefix)
    {
        const FJsonVariant Log = ParseWebJson(Backend().Requests());
        int32 Count = 0;
        if (!Log.GetArray())
            return 0;
        for (const FJsonVariant& Entry : *Log.GetArray())
        {
            const FWideString* Verb = Entry.GetMember(u"method").GetString();
            const FWideString* Path = Entry.GetMember(u"path").GetString();
            Count += Verb && Path && Narrow(*Verb) == Method && Narrow(*Path).rfind(Prefix, 0) == 0;
        }
        return Count;
    }

    // Calls of ApiName under the usage component with Outcome (0 success .. 4 will retry) on the player's platform.
    static uint32 UsageCount(const FPlayer& Player, const char16_t* Component, const char16_t* ApiName, int32 Outcome)
    {
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Player.Platform);
        if (!Metrics)
            return 0;
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(Component) && Pair.Key.Second.EqualsIgnoreCase(ApiName))
                return Pair.Value.Counts[Outcome];
        }
        return 0;
    }

    // Hands the player's usage counts to its analytics client now and returns the attributes ("Name=Value") of the
    // "UsageMetric" event of the component and API; empty when there is none.
    static std::vector<std::u16string> FlushUsageEvent(const FPlayer& Player, const char16_t* Component,
                                                       const char16_t* ApiName)
    {
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Player.Platform);
        const auto Analytics = Player.Component<Vell::Tarnwick::FAnalyticsClient>();
        if (!Metrics || !Analytics)
            return {};
        Metrics->FlushNow();
        const std::u16string WantedComponent = u"ComponentName=" + std::u16string(Component);
        const std::u16string WantedApi = u"ApiName=" + std::u16string(ApiName);
        const auto& Events = Analytics->GetRecordedEvents();
        for (int32 Index = Events.Num() - 1; Index >= 0; --Index)
        {
            if (Events[Index].Name != u"UsageMetric")
                continue;
            std::vector<std::u16string> Texts;
            for (const FAnalyticsAttribute& Attribute : Events[Index].Attributes)
                Texts.push_back(std::u16string(*Attribute.Name) + u"=" + *Attribute.Value);
            if (Texts.size() > 1 && Texts[0] == WantedComponent && Texts[1] == WantedApi)
                return Texts;
        }
        return {};
    }

    FTestConfigStore Config{u"TwoPlayerFixture.ini"};
    FPlayer One;
    FPlayer Two;
};
} // namespace TavTest
