/// \file The real-browser overlay host against the local test backend, in a process of its own (the host's browser
/// and the account-id registry are process-wide): one chromium for the whole program, in which the portal login's
/// form, the checkout's purchase page and the social overlay's page run their own scripts through the bridge. Skipped
/// when chromium is absent.
#include "Core/Json/JsonAccess.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/OverlayHost/BrowserManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Tests/Support/BackendLogin.h"
#include "Tests/Support/CodeSigningPki.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/Overlay/HeadlessOverlay.h"
#include "Tests/Support/Overlay/RealBrowserSigning.h"
#include "Tests/Support/Overlay/UILogin.h"
#include "Tests/Support/PlatformOptions.h"
#include "Tests/Support/SelfProcess.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/SteamRuntimeTest.h"
#include "Tests/Support/TestBackend.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestText.h"
#include "Tests/Support/WebOperationTesting.h"
#include "tav_auth.h"
#include "tav_ecom.h"
#include "tav_friends.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace Vell::Tarnwick;

namespace
{
using TavTest::Narrow;
using TavTest::Wide;
using Vell::Tarnwick::FAuthClient;
using Vell::Tarnwick::FEcomClient;

using TavTest::FoundChromium;

struct FRealBrowserCheckout
{
    std::vector<int32> Codes;
    std::optional<std::string> TransactionId;
};

// An executable script Name holding Text, in a new folder under /tmp; its path, empty when it could not be made.
std::string ScriptInFolderOfItsOwn(const char* Name, const char* Text)
{
    char Template[] = "/tmp/tav-stand-in-XXXXXX";
    if (mkdtemp(Template) == nullptr)
        return std::string();
    const std::string Path = std::string(Template) + "/" + Name;
    FILE* Script = std::fopen(Path.c_str(), "w");
    if (Script == nullptr)
        return std::string();
    std::fputs(Text, Script);
    std::fclose(Script);
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
    return Path;
}

// One running process, as /proc shows it.
struct FProcessEntry
{
    pid_t Id = 0;
    pid_t Parent = 0;
    char State = 0;
    std::string CommandLine;
};

// A file of /proc whole; empty once its process is gone.
std::string ReadProcFile(const std::string& Path)
{
    std::string Text;
    if (FILE* File = std::fopen(Path.c_str(), "rb"))
    {
        char Chunk[4096];
        for (size_t Count = 0; (Count = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0;)
            Text.append(Chunk, Count);
        std::fclose(File);
    }
    return Text;
}

std::vector<FProcessEntry> RunningProcesses()
{
    std::vector<FProcessEntry> Out;
    std::error_code Error;
    for (std::filesystem::directory_iterator It("/proc", Error), End; !Error && It != End; It.increment(Error))
    {
        const std::string Name = It->path().filename();
        if (Name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string Stat = ReadProcFile(It->path() / "stat");
        std::string Command = ReadProcFile(It->path() / "cmdline");
        const size_t Close = Stat.rfind(')');
        FProcessEntry Process;
        if (Close == std::string::npos ||
            std::sscanf(Stat.c_str() + Close + 1, " %c %d", &Process.State, &Process.Parent) != 2)
            continue;
        std::replace(Command.begin(), Command.end(), '\0', ' ');
        Process.Id = pid_t(std::stol(Name));
        Process.CommandLine = std::move(Command);
        Out.push_back(std::move(Process));
    }
    return Out;
}

// Root and every process under it that has not ended (zombies count as ended).
std::vector<FProcessEntry> ProcessTree(pid_t Root)
{
    const std::vector<FProcessEntry> All = RunningProcesses();
    std::vector<FProcessEntry> Tree;
    for (const FProcessEntry& Process : All)
    {
        if (Process.Id == Root && Root != 0)
            Tree.push_back(Process);
    }
    for (size_t Index = 0; Index < Tree.size(); ++Index)
    {
        for (const FProcessEntry& Process : All)
        {
            if (Process.Parent == Tree[Index].Id)
                Tree.push_back(Process);
        }
    }
    std::erase_if(Tree, [](const FProcessEntry& Process) { return Process.State == 'Z'; });
    return Tree;
}

bool IsRunning(pid_t Process)
{
    const std::string Stat = ReadProcFile("/proc/" + std::to_string(Process) + "/stat");
    const size_t Close = Stat.rfind(')');
    return Close != std::string::npos && Close + 2 < Stat.size() && Stat[Close + 2] != 'Z';
}

// The chromium this process's host started (a child of this process), 0 when none runs.
pid_t OwnBrowser()
{
    for (const FProcessEntry& Process : RunningProcesses())
    {
        if (Process.Parent == getpid() && Process.State != 'Z' &&
            Process.CommandLine.find("--remote-debugging-pipe") != std::string::npos)
            return Process.Id;
    }
    return 0;
}

int32 RendererCount()
{
    int32 Count = 0;
    for (const FProcessEntry& Process : ProcessTree(OwnBrowser()))
        Count += Process.CommandLine.find("--type=renderer") != std::string::npos;
    return Count;
}

// The --user-data-dir of a chromium's command line.
std::string ProfileOf(const std::string& CommandLine)
{
    const std::string Flag = "--user-data-dir=";
    const size_t At = CommandLine.find(Flag);
    return At == std::string::npos ? std::string()
                                   : CommandLine.substr(At + Flag.size(), CommandLine.find(' ', At) - At - Flag.size());
}

class RealBrowserTest : public TavTest::FProcessLogTest
{
protected:
    static inline TavTest::FRealBrowserSigning Signing;
    static inline std::string Chromium;

    static void SetUpTestSuite()
    {
        Chromium = FoundChromium();
        if (Chromium.empty())
            return;
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        Signing.Prepare();
    }
    void SetUp() override
    {
        if (Chromium.empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the real-browser tests "
                            "are skipped";
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning());
        Backend().Clear();
        FRegistryStore::SetBackendForTesting(&Registry);
        const std::string Path = Signing.Dir + "/chromium";
        Registry.Put(ERegistryRoot::CurrentUser, u"SOFTWARE\\Vell Games\\TAV", u"OverlayPath", ERegistryType::String,
                     TavTest::Utf16Bytes(std::u16string(Path.begin(), Path.end())));
        Config.Add(*Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[EComClient]\nPurchaseVellIdUrl=\"" + Backend().Url() +
                         "/purchase\"\n"));
        StartPlatform();
        if (HasFatalFailure())
            return;
        Host = dlopen((Path + "/ZERUDI-Win64-Shipping.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(Host, nullptr);
    }
    void TearDown() override
    {
        if (Chromium.empty())
            return;
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        if (Host)
            dlclose(Host);
        FRegistryStore::SetBackendForTesting(nullptr);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    // A platform with the real-browser host loaded, which starts the host's browser.
    void StartPlatform()
    {
        Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        ASSERT_EQ(FBrowserManager::GetOverlay(Platform)->GetModuleState(), 1) << "the real-browser host loaded";
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    bool Pump(const std::function<bool()>& Done, int Seconds = 15)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            const auto TickStart = std::chrono::steady_clock::now();
            const double CpuStart = ThreadCpuSeconds();
            Platform->Tick();
            LongestPumpTick = std::max(LongestPumpTick, std::chrono::steady_clock::now() - TickStart);
            LongestPumpTickCpuSeconds = std::max(LongestPumpTickCpuSeconds, ThreadCpuSeconds() - CpuStart);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // The longest tick Pump ran, and the most processor time one took (a loaded machine stretches the first), for the
    // figures a test prints.
    std::chrono::steady_clock::duration LongestPumpTick{};
    double LongestPumpTickCpuSeconds = 0.0;
    static double ThreadCpuSeconds()
    {
        timespec Now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
        return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
    }
    template <typename FnType> FnType Control(const char* Name) const
    {
        return reinterpret_cast<FnType>(dlsym(Host, Name));
    }
    uint64 LastBrowser() const { return Control<uint64 (*)()>("TAVChromium_GetLastBrowserId")(); }
    // A checkout step that runs Action once, when the purchase flow holds a browser newer than the present one.
    std::function<void()> OnceThePageIsKnown(std::function<void()> Action)
    {
        return [this, Action, Before = LastBrowser(), bDone = false]() mutable
        {
            if (bDone || LastBrowser() == Before ||
                !Platform->GetComponent<FEcomClient>()->GetPurchaseFlow()->GetBrowserManager()->FindBrowser(
                    LastBrowser()))
                return;
            bDone = true;
            Action();
        };
    }
    // A friend invite through the export; its answer, counted.
    struct FInviteAnswer
    {
        int Calls = 0;
        TAV_EResult Code = TAV_UnexpectedError;
    };
    void SendInvite(TAV_VellAccountId From, TAV_VellAccountId To, FInviteAnswer& Answer)
    {
        const TAV_Friends_SendInviteOptions Options{1, From, To};
        TAV_Friends_SendInvite(reinterpret_cast<TAV_HFriends>(Platform->GetInterface<Vell::Tarnwick::FFriendClient>()),
                               &Options, &Answer,
                               [](const TAV_Friends_SendInviteCallbackInfo* Info)
                               {
                                   auto* Out = static_cast<FInviteAnswer*>(Info->ClientData);
                                   ++Out->Calls;
                                   Out->Code = Info->ResultCode;
                               });
        EXPECT_EQ(Answer.Calls, 0) << "answered on a later tick";
    }
    // The inviter, social@example.com, logged in.
    TavTest::FBackendLogin LogInSocialUser()
    {
        return TavTest::LogInBackendAccount(*Platform, "social@example.com",
                                            [this](const std::function<bool()>& Done) { return Pump(Done, 20); });
    }
    // A backend account named Name (display name "Invitee") to invite.
    TAV_VellAccountId MakeInvitee(const char* Name)
    {
        const std::string Made = Backend().Control("POST", "/control/accounts",
                                                   std::string(R"({"username":")") + Name +
                                                       R"(","password":"pw","display_name":"Invitee","external":{}})");
        FWideString Id;
        EXPECT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", Id)) << Made;
        return FVellAccountId::FromString(Id).Handle;
    }
    std::string OverlayLog()
    {
        std::string Out;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
            Out += "\n" + Narrow(FWideString(Line.c_str()));
        return Out;
    }
    // What the pages reported of themselves.
    FJsonVariant PageReports() const
    {
        FJsonVariant Reports;
        const std::string Text = Backend().Control("GET", "/control/overlay/pages", "");
        FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Reports);
        return Reports;
    }
    // Whether a page report of Path shows Call answered as bOk.
    bool PageSaw(const char16_t* Path, const char16_t* Call, bool bOk) const
    {
        const FJsonVariant Reports = PageReports();
        for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
        {
            const FJsonVariant& Report = (*Reports.GetArray())[Index];
            const FWideString* Page = Report.GetMember(u"page").GetString();
            const auto* Replies = Report.GetMember(u"replies").GetArray();
            if (!Page || *Page != FWideString(Path) || !Replies)
                continue;
            for (const FJsonVariant& Reply : *Replies)
            {
                const FWideString* Name = Reply.GetMember(u"call").GetString();
                bool bSeenOk = false;
                if (Name && *Name == FWideString(Call) && Reply.GetMember(u"ok").TryGetBool(bSeenOk) && bSeenOk == bOk)
                    return true;
            }
        }
        return false;
    }
    // Starts a checkout whose page plays Outcome; Extra adds members to the outcome's control ("stall", "flood").
    FRealBrowserCheckout& StartCheckout(TAV_VellAccountId Account, const char* Outcome, const std::string& Extra = "")
    {
        Backend().Control("POST", "/control/ecommerce/purchase-outcome",
                          std::string("{\"outcome\":\"") + Outcome + "\"" + Extra + "}");
        // Kept by the fixture: a checkout still open at shutdown completes then.
        Checkouts.push_back(std::make_unique<FRealBrowserCheckout>());
        FRealBrowserCheckout& Seen = *Checkouts.back();
        const TAV_Ecom_CheckoutEntry Entry{1, "offer-sword"};
        const TAV_Ecom_CheckoutOptions Options{1, Account, nullptr, 1, &Entry};
        TAV_Ecom_Checkout(reinterpret_cast<TAV_HEcom>(Platform->GetInterface<FEcomClient>()), &Options, &Seen,
                          [](const TAV_Ecom_CheckoutCallbackInfo* Info)
                          {
                              auto* Out = static_cast<FRealBrowserCheckout*>(Info->ClientData);
                              Out->Codes.push_back(Info->ResultCode);
                              if (Info->TransactionId)
                                  Out->TransactionId = Info->TransactionId;
                          });
        return Seen;
    }
    static bool IsFinal(const FRealBrowserCheckout& Seen)
    {
        return !Seen.Codes.empty() && Seen.Codes.back() != TAV_OperationWillRetry;
    }
    FRealBrowserCheckout Checkout(TAV_VellAccountId Account, const char* Outcome,
                                  const std::function<void()>& Step = {})
    {
        FRealBrowserCheckout& Seen = StartCheckout(Account, Outcome);
        EXPECT_TRUE(Pump(
            [&]
            {
                if (Step)
                    Step();
                return IsFinal(Seen);
            }))
            << Outcome << " " << Narrow(PageReports().ToJsonText()) << OverlayLog();
        return Seen;
    }
    // What a script in browser Browser gave, as JSON (or "error ..."); empty when no answer came.
    std::string Evaluate(uint64 Browser, const std::string& Script)
    {
        std::optional<std::string> Answer;
        FBrowserManager::GetOverlay(Platform)->EvaluateJS(Browser, Wide(Script),
                                                          [&Answer](const FOverlayEvaluateResult& Result)
                                                          {
                                                              Answer =
                                                                  Result.GetIndex() == 0
                                                                      ? Narrow(WriteJsBridgeJsonText(Result.Get<0>()))
                                                                      : "error " + Narrow(Result.Get<1>());
                                                          });
        Pump([&] { return Answer.has_value(); }, 20);
        return Answer.value_or("");
    }
    // The calls of browser Browser that the host holds or that wait for the SDK's reply.
    int32 OpenCalls(uint64 Browser) const
    {
        return Control<int32 (*)(uint64)>("TAVChromium_GetOpenCallCount")(Browser);
    }
    // The paths of the requests the backend holds for a stalled page, as a JSON list.
    std::string Stalled() const { return Backend().Control("GET", "/control/overlay/stalled", ""); }
    int32 StalledCount(const char* Path) const
    {
        const std::string Text = Stalled();
        const std::string Quoted = std::string("\"") + Path + "\"";
        int32 Count = 0;
        for (size_t At = Text.find(Quoted); At != std::string::npos; At = Text.find(Quoted, At + 1))
            ++Count;
        return Count;
    }
    bool IsStalled(const char* Path) const { return StalledCount(Path) > 0; }
    // The newest browser after Before whose page holds Global (the social overlay's retries open browsers too); 0
    // when none does.
    uint64 PageHolding(uint64 Before, const char* Global)
    {
        for (uint64 Id = LastBrowser(); Id > Before; --Id)
        {
            if (Evaluate(Id, std::string("window.") + Global + "?1:0") == "1")
                return Id;
        }
        return 0;
    }
    // How the promise of the page's Expression settled: "failed", or "ok " and its value as JSON; empty when it did
    // not within Seconds.
    std::string SettleInPage(uint64 Browser, const std::string& Expression, int Seconds = 30)
    {
        const std::string Started =
            Evaluate(Browser, "window.tavSettled='';Promise.resolve().then(function(){return " + Expression +
                                  ";}).then(function(v){window.tavSettled='ok '+JSON.stringify(v===undefined?null:v);},"
                                  "function(){window.tavSettled='failed';});1");
        if (Started != "1")
            return "not started: " + Started;
        FWideString Settled;
        Pump(
            [&]
            {
                const std::string Text = Evaluate(Browser, "window.tavSettled");
                FJsonVariant Value;
                Settled.Empty();
                return FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()),
                                                    Value) &&
                       Value.TryGetString(Settled) && !Settled.IsEmpty();
            },
            Seconds);
        return Narrow(Settled);
    }
    // A page of the backend's in a browser of the overlay component's own; 0 when it did not load.
    uint64 OpenPage()
    {
        std::optional<uint64> Page;
        FBrowserManager::GetOverlay(Platform)->LoadURL(
            Wide(Backend().Url() + "/purchase?purchaseToken=none"), {}, {}, {},
            [&Page](const FOverlayLoadResult& Result) { Page = Result.GetIndex() == 0 ? Result.Get<0>() : 0; });
        Pump([&] { return Page.has_value(); });
        return Page.value_or(0);
    }
    // The renderers of the browser at rest once it has shown a page (the shown page's renderer may still count).
    int32 IdleRenderers()
    {
        const uint64 Page = OpenPage();
        EXPECT_NE(Page, 0u);
        const int32 Showing = RendererCount();
        FBrowserManager::GetOverlay(Platform)->CloseBrowser(Page);
        Pump([&] { return RendererCount() < Showing; }, 10);
        return RendererCount();
    }
    // The purchase flow's newest page once its load was reported; 0 before.
    uint64 CheckoutPage()
    {
        const uint64 Last = LastBrowser();
        const auto Flow = Platform->GetComponent<FEcomClient>()->GetPurchaseFlow();
        return Flow && Flow->GetBrowserManager()->FindBrowser(Last) ? Last : 0;
    }

    // A portal login of a new backend account; Stall holds its verification page as the backend's activation
    // control names it.
    struct FPortalLogin
    {
        std::optional<int32> Code;
    };
    void StartPortalLogin(const char* Name, const char* Stall, FPortalLogin& Login)
    {
        const std::string Made =
            Backend().Control("POST", "/control/accounts",
                              std::string("{\"username\":\"") + Name +
                                  "\",\"password\":\"pw\",\"display_name\":\"Held\",\"external\":{}}");
        FWideString AccountText;
        ASSERT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", AccountText)) << Made;
        Backend().Control("POST", "/control/oauth/activation",
                          "{\"accountId\":\"" + Narrow(AccountText) + "\",\"stall\":\"" + Stall + "\"}");
        TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, nullptr, nullptr,
                                         TAV_LCT_AccountPortal,           nullptr, 0};
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
        TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Options, &Login,
                       [](const TAV_Auth_LoginCallbackInfo* Info)
                       {
                           if (TAV_EResult_IsOperationComplete(Info->ResultCode))
                               static_cast<FPortalLogin*>(Info->ClientData)->Code = Info->ResultCode;
                       });
    }

    std::vector<std::unique_ptr<FRealBrowserCheckout>> Checkouts;
    TavTest::FTestConfigStore Config{u"RealBrowserTest.ini"};
    TavTest::FMemoryBackend Registry;
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    void* Host = nullptr;
};
} // namespace

TEST_F(RealBrowserTest, PortalLoginAndCheckoutRunInTheirPages)
{
    // Scripts in a page: a value comes back as the bridge value of what the script returned, a throw as its text.
    const auto Overlay = FBrowserManager::GetOverlay(Platform);
    const uint64 Page = OpenPage();
    ASSERT_NE(Page, 0u);
    std::vector<std::string> Answers;
    auto Keep = [&Answers](const FOverlayEvaluateResult& Result)
    {
        Answers.push_back(Result.GetIndex() == 0 ? Narrow(WriteJsBridgeJsonText(Result.Get<0>()))
                                                 : "error " + Narrow(Result.Get<1>()).substr(0, 14));
    };
    Overlay->EvaluateJS(Page, FWideString(u"document.title + '|' + deveru.getHostProperties().productId"), Keep);
    Overlay->EvaluateJS(Page, FWideString(u"({a: [1, true, null], b: 'x\\n'})"), Keep);
    Overlay->EvaluateJS(Page, FWideString(u"no.such.thing"), Keep);
    ASSERT_TRUE(Pump([&] { return Answers.size() == 3; }));
    EXPECT_EQ(Answers, (std::vector<std::string>{"\"Checkout|product-1\"", "{\"a\":[1,true,null],\"b\":\"x\\n\"}",
                                                 "error ReferenceError"}));
    // A raw binding call that is no bridge call, and a call into an object from a page its manager did not open:
    // each is refused with one log line (the page's Promise fails).
    TakeCategoryTexts("LogTAVOverlay");
    Overlay->EvaluateJS(Page, FWideString(u"window.__tavBridge_purchaseflow('not a call'); 1"), Keep);
    Overlay->EvaluateJS(Page, FWideString(u"window.purchaseflow.receipt({}); 2"), Keep);
    ASSERT_TRUE(Pump([&] { return Answers.size() == 5; }));
    int32 NotACall = 0;
    int32 NotFound = 0;
    ASSERT_TRUE(Pump(
        [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
            {
                NotACall += Line.find(u"a page call that is not a bridge call was refused") != std::u16string::npos;
                NotFound += Line.find(u"Error(TAV_NotFound) processing javascript bridge call") != std::u16string::npos;
            }
            return NotACall + NotFound >= 2;
        },
        5));
    EXPECT_EQ(NotACall, 1);
    EXPECT_EQ(NotFound, 1);
    Overlay->CloseBrowser(Page);

    // The portal login: the verification page's form signs in and the page tells "auth" the login is done.
    const std::string Made = Backend().Control(
        "POST", "/control/accounts",
        "{\"username\":\"real@example.com\",\"password\":\"pw\",\"display_name\":\"Real\",\"external\":{}}");
    FWideString AccountText;
    ASSERT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", AccountText)) << Made;
    Backend().Control("POST", "/control/oauth/activation", "{\"accountId\":\"" + Narrow(AccountText) + "\"}");
    struct FLogin
    {
        std::optional<int32> Code;
        TAV_VellAccountId Account = nullptr;
    } Login;
    TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, nullptr, nullptr,
                                     TAV_LCT_AccountPortal,           nullptr, 0};
    TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
    TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Options, &Login,
                   [](const TAV_Auth_LoginCallbackInfo* Info)
                   {
                       auto* Out = static_cast<FLogin*>(Info->ClientData);
                       if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                           return;
                       Out->Code = Info->ResultCode;
                       Out->Account = Info->LocalUserId;
                   });
    ASSERT_TRUE(Pump([&] { return Login.Code.has_value(); }, 20));
    ASSERT_EQ(*Login.Code, TAV_Success);
    EXPECT_TRUE(PageSaw(u"/activate", u"completeLogin", true));
    // Every page had the bootstrap: its host properties name the product.
    const FJsonVariant Reports = PageReports();
    ASSERT_TRUE(Reports.IsArray() && Reports.GetArray()->Num() > 0);
    const FWideString* Product = (*Reports.GetArray())[0].GetMember(u"host").GetMember(u"productId").GetString();
    ASSERT_NE(Product, nullptr);
    EXPECT_EQ(Narrow(*Product), "product-1");

    // A checkout through the purchase page: the transaction and the entitlements the backend granted.
    const FRealBrowserCheckout Bought = Checkout(Login.Account, "purchased");
    ASSERT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});
    ASSERT_TRUE(Bought.TransactionId.has_value());
    EXPECT_EQ(Bought.TransactionId->rfind("tx-", 0), 0u);
    const TAV_Ecom_GetEntitlementsCountOptions Count{1, Login.Account};
    EXPECT_GT(TAV_Ecom_GetEntitlementsCount(reinterpret_cast<TAV_HEcom>(Platform->GetInterface<FEcomClient>()), &Count),
              0u);

    // A page that goes to another origin cannot send a receipt; the user then closes it: a close without a purchase.
    TakeCategoryTexts("LogTAVOverlay");
    bool bClosed = false;
    const FRealBrowserCheckout Elsewhere =
        Checkout(Login.Account, "elsewhere",
                 [&]
                 {
                     if (!bClosed && PageSaw(u"/elsewhere", u"receipt", false))
                     {
                         bClosed = true;
                         Control<void (*)(uint64)>("TAVChromium_ClosePage")(LastBrowser());
                     }
                 });
    EXPECT_EQ(Elsewhere.Codes, std::vector<int32>{TAV_Canceled});
    EXPECT_FALSE(Elsewhere.TransactionId.has_value());
    int32 Denied = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        Denied += Line.find(u"Error(TAV_AccessDenied) processing javascript bridge call") != std::u16string::npos;
    EXPECT_GE(Denied, 1);

    // A page the user closes before any receipt, as soon as the game knows it (while it may still be loading).
    const FRealBrowserCheckout Closed =
        Checkout(Login.Account, "open",
                 OnceThePageIsKnown([this] { Control<void (*)(uint64)>("TAVChromium_ClosePage")(LastBrowser()); }));
    EXPECT_EQ(Closed.Codes, std::vector<int32>{TAV_Canceled});

    // The browser process ends under an open page: a crash status ends the checkout, with one log line.
    TakeCategoryTexts("LogTAVOverlay");
    const FRealBrowserCheckout Crashed = Checkout(
        Login.Account, "open", OnceThePageIsKnown([this] { Control<void (*)()>("TAVChromium_KillBrowser")(); }));
    EXPECT_EQ(Crashed.Codes, std::vector<int32>{TAV_UnexpectedError});
    int32 Ended = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        Ended += Line.find(u"Chromium host: the browser process ended") != std::u16string::npos;
    EXPECT_EQ(Ended, 1);
}

// However a browser ends, the host keeps no record of it: closed by the game, by its user, or a page that failed to
// load.
TEST_F(RealBrowserTest, BrowsersThatEndedLeaveNoRecordInTheHost)
{
    const auto Records = Control<int32 (*)()>("TAVChromium_GetBrowserRecordCount");
    ASSERT_NE(Records, nullptr);
    const auto Overlay = FBrowserManager::GetOverlay(Platform);
    constexpr int32 Rounds = 10;
    for (int32 Round = 0; Round < Rounds; ++Round)
    {
        const uint64 ByGame = OpenPage();
        ASSERT_NE(ByGame, 0u);
        Overlay->CloseBrowser(ByGame);
        const uint64 ByUser = OpenPage();
        ASSERT_NE(ByUser, 0u);
        Control<void (*)(uint64)>("TAVChromium_ClosePage")(ByUser);
        std::optional<int32> Failed;
        Overlay->LoadURL(FWideString(u"http://127.0.0.1:1/"), {}, {}, {},
                         [&Failed](const FOverlayLoadResult& Result)
                         { Failed = Result.GetIndex() == 1 ? Result.Get<1>() : 0; });
        ASSERT_TRUE(Pump([&] { return Failed.has_value(); }));
        EXPECT_NE(*Failed, 0);
    }
    const int32 Ended = Records();
    const bool bGone = Pump([&] { return Records() == 0; });
    std::printf("host records of %d ended browsers: %d as the last ended, %d after\n", Rounds * 3, Ended, Records());
    EXPECT_TRUE(bGone) << Records();
}

// A chromium that cannot be started: the host still loads, and every page fails to load with one log line each.
class RealBrowserMissingTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        setenv("TAV_OVERLAY_CHROMIUM", "/nonexistent/chromium", 1);
        RealBrowserTest::SetUp();
    }
    void TearDown() override
    {
        RealBrowserTest::TearDown();
        unsetenv("TAV_OVERLAY_CHROMIUM");
    }
};

TEST_F(RealBrowserMissingTest, PagesFailToLoadWithALogLine)
{
    const auto Overlay = FBrowserManager::GetOverlay(Platform);
    TakeCategoryTexts("LogTAVOverlay");
    std::optional<int32> Code;
    Overlay->LoadURL(Wide(Backend().Url() + "/purchase"), {}, {}, {},
                     [&Code](const FOverlayLoadResult& Result)
                     { Code = Result.GetIndex() == 1 ? Result.Get<1>() : 0; });
    ASSERT_TRUE(Pump([&] { return Code.has_value(); }, 5));
    EXPECT_EQ(*Code, 2);
    int32 Lines = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        Lines += Line.find(u"'/nonexistent/chromium' could not be started") != std::u16string::npos;
    EXPECT_GE(Lines, 1);
}

// A friend invite while the social page cannot be shown (no browser to start): the game hears
// TAV_UI_SocialOverlayLoadError on a later tick, with one line that says why; an invite made while the page loads
// ends the same way once that load fails.
class RealBrowserMissingSocialTest : public RealBrowserMissingTest
{
protected:
    void SetUp() override
    {
        Config.Add(*Wide("[UIClient]\nFriendsURL=\"" + Backend().Url() + "/social\"\n"));
        RealBrowserMissingTest::SetUp();
    }
};

TEST_F(RealBrowserMissingSocialTest, AFriendInviteEndsWithTheLoadErrorAndOneLine)
{
    const TAV_VellAccountId First = MakeInvitee("first@example.com");
    const TAV_VellAccountId Second = MakeInvitee("second@example.com");
    const TavTest::FBackendLogin Login = LogInSocialUser();
    ASSERT_NE(Login.Account, nullptr);
    const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
    ASSERT_TRUE(Social);
    const FVellAccountId Account{Login.Account};

    // Sent while the user's first page load runs (or before it starts): it waits for that load, which fails.
    FInviteAnswer During;
    SendInvite(Login.Account, First, During);
    ASSERT_TRUE(Pump([&] { return During.Calls > 0; }, 20)) << OverlayLog();
    EXPECT_EQ(During.Code, TAV_UI_SocialOverlayLoadError);
    ASSERT_TRUE(Pump(
        [&]
        {
            const FSocialOverlayUserState* User = Social->FindUserContext(Account);
            return User && !User->bLoading && !User->BrowserId.IsSet() && User->RetryDelay.IsSet();
        }));

    // Sent after the load failed, while the retry waits: answered at once, with exactly one line at Warning or
    // worse, which names what failed and what to do.
    FLogRedirector::Get().FlushQueuedLines();
    Device.TakeLines();
    FInviteAnswer After;
    SendInvite(Login.Account, Second, After);
    ASSERT_TRUE(Pump([&] { return After.Calls > 0; }, 10)) << OverlayLog();
    EXPECT_EQ(After.Calls, 1);
    EXPECT_EQ(After.Code, TAV_UI_SocialOverlayLoadError);
    FLogRedirector::Get().FlushQueuedLines();
    std::vector<std::u16string> Explained;
    // The rate limiter's notice of an operation without its own limits comes with every call, healthy or not.
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        if (Line.Verbosity <= uint8(EVerbosity::Warning) && Line.Category != "LogTAVRateLimiter")
            Explained.push_back(Line.Text);
    }
    std::string Seen;
    for (const std::u16string& Line : Explained)
        Seen += "\n" + Narrow(FWideString(Line.c_str()));
    ASSERT_EQ(Explained.size(), 1u) << Seen;
    EXPECT_NE(Explained[0].find(u"the social overlay page could not be loaded"), std::u16string::npos);
    // Nothing is left for a later page to show, and the relation is unchanged.
    const FSocialOverlayUserContext* Documents = Social->FindUserDocuments(Account);
    ASSERT_NE(Documents, nullptr);
    EXPECT_EQ(Documents->Documents.PlatformRequests.Num(), 0);
    const TAV_Friends_GetStatusOptions Status{1, Login.Account, Second};
    EXPECT_EQ(TAV_Friends_GetStatus(
                  reinterpret_cast<TAV_HFriends>(Platform->GetInterface<Vell::Tarnwick::FFriendClient>()), &Status),
              TAV_FR_None);
}

// The social overlay host showing the backend's protocol page: the page registers for state, takes its
// initialization push and has an intent answered, all through the real browser's bridge.
class RealBrowserSocialProtocolTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        Config.Add(*Wide("[UIClient]\nFriendsURL=\"" + Backend().Url() + "/overlay-test/social-protocol\"\n"));
        RealBrowserTest::SetUp();
    }
    // The newest report of the protocol page, or null.
    static FJsonVariant LatestProtocolReport(const FJsonVariant& Reports)
    {
        FJsonVariant Latest;
        for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
        {
            const FJsonVariant& Report = (*Reports.GetArray())[Index];
            const FWideString* Page = Report.GetMember(u"page").GetString();
            if (Page && *Page == FWideString(u"/overlay-test/social-protocol"))
                Latest = Report;
        }
        return Latest;
    }
};

TEST_F(RealBrowserSocialProtocolTest, ThePageTakesItsInitializationPushAndHasAnIntentAnswered)
{
    const auto Host = Platform->GetComponent<Vell::Tarnwick::FUIClient>()->GetSocialOverlay();
    ASSERT_TRUE(Host) << "the UI client made the social overlay host";
    const FVellAccountId User = FVellAccountId::FromString(u"real-social-user");
    TavTest::LogInAccountForUITests(*Platform, User);
    Host->AddLocalUser(User);
    FJsonVariant Report;
    const bool bAnswered = Pump(
        [&]
        {
            Report = LatestProtocolReport(PageReports());
            const TArray<FJsonVariant>* Errors = Report.GetMember(u"errors").GetArray();
            return !Report.GetMember(u"intent").IsNull() || (Errors && Errors->Num() > 0);
        },
        30);
    ASSERT_TRUE(bAnswered) << Narrow(PageReports().ToJsonText()) << OverlayLog();
    EXPECT_EQ(Narrow(Report.GetMember(u"errors").ToJsonText()), "[]");
    EXPECT_EQ(Narrow(*Report.GetMember(u"version").GetMember(u"version").GetString()), "1.16.0");
    bool bRegistered = false;
    EXPECT_TRUE(Report.GetMember(u"registered").TryGetBool(bRegistered) && bRegistered);
    // The features the page asked for, within the defaults; its first push initialized them.
    EXPECT_EQ(Narrow(Report.GetMember(u"features").ToJsonText()),
              "[\"account\",\"application\",\"friends\",\"presence\"]");
    const FJsonVariant& AppInfo = Report.GetMember(u"documents").GetMember(u"app-info");
    ASSERT_TRUE(AppInfo.GetMember(u"reason").GetString()) << Narrow(Report.ToJsonText());
    EXPECT_EQ(Narrow(*AppInfo.GetMember(u"reason").GetString()), "[initialization]");
    EXPECT_TRUE(Report.GetMember(u"documents").GetMember(u"game-info").IsNull()) << "no game feature asked for";
    const FWideString* Status = Report.GetMember(u"intent").GetMember(u"status").GetString();
    ASSERT_NE(Status, nullptr) << Narrow(Report.ToJsonText());
    EXPECT_EQ(Narrow(*Status), "complete");
    EXPECT_EQ(Narrow(*Report.GetMember(u"intent").GetMember(u"intentName").GetString()), "display-update");
    Host->RemoveLocalUser(User);
}

// The social overlay's page on the backend, with an exchange code and the user's id in its address.
class RealBrowserSocialTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        if (!FoundChromium().empty())
            Config.Add(*Wide("[UIClient]\nFriendsURL=\"" + Backend().Url() +
                             "/social\"\n[UIClient.SocialURLQueryParamNames]\nExchangeCode=code\nUserId=accountId\n"
                             "ProductId=pid\n"));
        RealBrowserTest::SetUp();
    }
    // The user's "account-info" once its identities arrived; null before.
    const FOverlayAccountInfo* AccountInfoOf(FVellAccountId Account) const
    {
        const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
        const FSocialOverlayUserContext* User = Social ? Social->FindUserDocuments(Account) : nullptr;
        return User && User->Documents.AccountInfo.IsSet() && User->Documents.AccountInfo.GetValue().Identities.IsSet()
                   ? &User->Documents.AccountInfo.GetValue()
                   : nullptr;
    }
    // The social page's user logged in (Login), and its page's browser once that is up; 0 when it did not come up.
    uint64 LogInToTheSocialPage(TavTest::FBackendLogin& Login)
    {
        Login = LogInSocialUser();
        const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
        if (!Login.Account || !Social)
            return 0;
        const FVellAccountId Account{Login.Account};
        const FSocialOverlayUserState* User = nullptr;
        Pump(
            [&]
            {
                User = Social->FindUserContext(Account);
                return User && User->BrowserId.IsSet();
            },
            30);
        return User && User->BrowserId.IsSet() ? User->BrowserId.GetValue() : 0;
    }
    // The first report of the social page, or null.
    std::optional<FJsonVariant> SocialReport() const
    {
        const FJsonVariant Reports = PageReports();
        for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
        {
            const FJsonVariant& Report = (*Reports.GetArray())[Index];
            const FWideString* Page = Report.GetMember(u"page").GetString();
            if (Page && *Page == FWideString(u"/social"))
                return Report;
        }
        return std::nullopt;
    }
};

TEST_F(RealBrowserSocialTest, SocialPageLoadsWithTheExchangeCodeTheBackendIssued)
{
    // The first exchange is refused: that attempt fails, and its retry asks for a fresh code.
    Backend().Control("POST", "/control/oauth/exchange", "{\"next\":\"fail\"}");
    TakeCategoryTexts("LogTAVUI");
    const TavTest::FBackendLogin Login = TavTest::LogInBackendAccount(
        *Platform, "social@example.com", [this](const std::function<bool()>& Done) { return Pump(Done, 20); });
    ASSERT_NE(Login.Account, nullptr);
    const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
    ASSERT_TRUE(Social);
    bool bFailed = false;
    ASSERT_TRUE(Pump(
        [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
                bFailed =
                    bFailed || Line.find(u"GenerateSocialUrlInfo: Failed to get exchange code") != std::u16string::npos;
            return bFailed;
        }));
    Social->Tick(20.0f);
    std::optional<FJsonVariant> Report;
    ASSERT_TRUE(Pump([&] { return (Report = SocialReport()).has_value(); }, 20)) << OverlayLog();

    // One code was issued, for this account, under an S256 challenge; the page's address carries exactly it.
    FJsonVariant Issued;
    const std::string IssuedText = Backend().Control("GET", "/control/oauth/exchange", "");
    ASSERT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(IssuedText.data()),
                                             int64(IssuedText.size()), Issued));
    ASSERT_TRUE(Issued.IsArray());
    ASSERT_EQ(Issued.GetArray()->Num(), 1) << IssuedText;
    const FJsonVariant& Code = (*Issued.GetArray())[0];
    EXPECT_EQ(Narrow(*Code.GetMember(u"accountId").GetString()), Login.AccountText);
    EXPECT_EQ(Narrow(*Code.GetMember(u"codeChallengeMethod").GetString()), "S256");
    const FJsonVariant& Query = Report->GetMember(u"query");
    ASSERT_NE(Query.GetMember(u"code").GetString(), nullptr) << Narrow(Report->ToJsonText());
    EXPECT_EQ(*Query.GetMember(u"code").GetString(), *Code.GetMember(u"code").GetString());
    EXPECT_EQ(Narrow(*Query.GetMember(u"accountId").GetString()), Login.AccountText);
    EXPECT_EQ(Narrow(*Query.GetMember(u"pid").GetString()), "product-1");
    bool bTav = false;
    EXPECT_TRUE(Report->GetMember(u"tav").TryGetBool(bTav) && bTav) << "the start-up script ran before the page";
    const FWideString* Product = Report->GetMember(u"host").GetMember(u"productId").GetString();
    ASSERT_NE(Product, nullptr);
    EXPECT_EQ(Narrow(*Product), "product-1");

    // The challenge the backend got is the S256 of the verifier the page will ask for.
    ASSERT_TRUE(Pump([&] { return Social->FindUserContext(FVellAccountId{Login.Account})->UrlInfo.IsSet(); }));
    const FSocialUrlInfo& Info = Social->FindUserContext(FVellAccountId{Login.Account})->UrlInfo.GetValue();
    ASSERT_TRUE(Info.CodeVerifier.IsSet());
    const std::string Verifier = Narrow(Info.CodeVerifier.GetValue());
    EXPECT_EQ(Verifier.size(), 43u);
    std::string Challenge = TavTest::CommandOutput(
        "printf '%s' '" + Verifier + "' | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\\n'");
    EXPECT_EQ(Challenge, Narrow(*Code.GetMember(u"codeChallenge").GetString()));
    EXPECT_EQ(Narrow(Info.Url).find(Narrow(*Code.GetMember(u"code").GetString())) != std::string::npos, true);

    // The page has loaded: a show answers at once, whichever of the host's load completion and page-ready status
    // came first.
    std::optional<TAV_EResult> Shown;
    Social->ShowOverlay(FVellAccountId{Login.Account}, [&Shown](TAV_EResult Code) { Shown = Code; });
    ASSERT_TRUE(Pump([&] { return Shown.has_value(); }, 10));
    EXPECT_EQ(*Shown, TAV_Success);

    // The user's display name from the user-information service; no linked account, so the identities end with
    // (and hold only) the user's own entry.
    ASSERT_TRUE(Pump([&] { return AccountInfoOf(FVellAccountId{Login.Account}) != nullptr; }));
    const FOverlayAccountInfo& AccountInfo = *AccountInfoOf(FVellAccountId{Login.Account});
    ASSERT_TRUE(AccountInfo.DisplayName.IsSet());
    EXPECT_EQ(Narrow(AccountInfo.DisplayName.GetValue()), "social@example.com");
    EXPECT_FALSE(AccountInfo.DisplayNameSource.IsSet());
    const TArray<FOverlayIdentity>& Identities = AccountInfo.Identities.GetValue();
    ASSERT_EQ(Identities.Num(), 1);
    FAccountIdVariant Own;
    Own.Value = FVellAccountId{Login.Account};
    EXPECT_TRUE(Identities[0].Account.IsSet() && Identities[0].Account.GetValue() == Own);
    ASSERT_TRUE(Identities[0].DisplayName.IsSet());
    EXPECT_EQ(Narrow(Identities[0].DisplayName.GetValue()), "social@example.com");
}

TEST_F(RealBrowserSocialTest, AFriendInviteGoesThroughTheSocialPage)
{
    const TAV_VellAccountId Invitee = MakeInvitee("invitee@example.com");
    const TavTest::FBackendLogin Login = LogInSocialUser();
    ASSERT_NE(Login.Account, nullptr);
    const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
    ASSERT_TRUE(Social);
    // The page asked for platform requests: the game's invite reaches it.
    ASSERT_TRUE(Pump([&] { return Social->IsFeatureEnabled(int32(EOverlayFeature::PlatformRequests)); }, 20))
        << OverlayLog();

    FInviteAnswer Answer;
    SendInvite(Login.Account, Invitee, Answer);
    ASSERT_TRUE(Pump([&] { return Answer.Calls > 0; }, 20)) << OverlayLog();
    EXPECT_EQ(Answer.Code, TAV_Success);
    // The page saw the invitee by name and carried the invite out on the backend's graph.
    bool bCarried = false;
    const FJsonVariant Reports = PageReports();
    for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
    {
        const FWideString* Line = (*Reports.GetArray())[Index].GetMember(u"log").GetString();
        bCarried = bCarried || (Line && *Line == FWideString(u"social overlay: sendInvite Invitee done"));
    }
    EXPECT_TRUE(bCarried) << Narrow(Reports.ToJsonText());
    const TAV_Friends_GetStatusOptions Status{1, Login.Account, Invitee};
    EXPECT_EQ(TAV_Friends_GetStatus(
                  reinterpret_cast<TAV_HFriends>(Platform->GetInterface<Vell::Tarnwick::FFriendClient>()), &Status),
              TAV_FR_OutgoingInvite);
}

TEST_F(RealBrowserSocialTest, UnderSteamAccountInfoShowsTheSteamNameOrFallsBack)
{
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platform, 0));
    // One player with a Steam account and its name, one without: the second falls back to its own name.
    struct FPlayer
    {
        const char* Name;
        const char* Linked;
        TAV_VellAccountId Account = nullptr;
    } Players[] = {{"steamy@example.com", "[{\"identityProviderId\":\"steam\",\"accountId\":\"76561197960287930\","
                                          "\"displayName\":\"Steamy\"}]"},
                   {"plain@example.com", "[]"}};
    for (FPlayer& Player : Players)
    {
        const std::string Made =
            Backend().Control("POST", "/control/accounts",
                              std::string("{\"username\":\"") + Player.Name +
                                  "\",\"password\":\"pw\",\"display_name\":\"" + Player.Name + "\",\"external\":{}}");
        FWideString Id;
        ASSERT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", Id)) << Made;
        Backend().Control("POST", "/control/accounts/info",
                          "{\"accountId\":\"" + Narrow(Id) + "\",\"linkedAccounts\":" + Player.Linked + "}");
        TAV_Auth_Credentials Credentials{
            TAV_AUTH_CREDENTIALS_API_LATEST, Player.Name, "pw", TAV_LCT_Password, nullptr, 0};
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
        TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Options, &Player,
                       [](const TAV_Auth_LoginCallbackInfo* Info)
                       {
                           if (TAV_EResult_IsOperationComplete(Info->ResultCode) && Info->ResultCode == TAV_Success)
                               static_cast<FPlayer*>(Info->ClientData)->Account = Info->LocalUserId;
                       });
        ASSERT_TRUE(
            Pump([&] { return Player.Account != nullptr && AccountInfoOf(FVellAccountId{Player.Account}); }, 20))
            << Player.Name;
    }
    const FOverlayAccountInfo& Steamy = *AccountInfoOf(FVellAccountId{Players[0].Account});
    ASSERT_TRUE(Steamy.DisplayName.IsSet() && Steamy.DisplayNameSource.IsSet());
    EXPECT_EQ(Narrow(Steamy.DisplayName.GetValue()), "Steamy");
    EXPECT_EQ(Narrow(Steamy.DisplayNameSource.GetValue()), "STEAM");
    // Its Steam identity with the Steam name, then its own entry with its own name.
    const TArray<FOverlayIdentity>& Identities = Steamy.Identities.GetValue();
    ASSERT_EQ(Identities.Num(), 2);
    ASSERT_TRUE(Identities[0].Account.IsSet() && Identities[0].DisplayName.IsSet());
    EXPECT_EQ(Narrow(Identities[0].Account.GetValue().GetKindText()), "STEAM");
    EXPECT_EQ(Narrow(Identities[0].DisplayName.GetValue()), "Steamy");
    ASSERT_TRUE(Identities[1].DisplayName.IsSet());
    EXPECT_EQ(Narrow(Identities[1].DisplayName.GetValue()), "steamy@example.com");

    const FOverlayAccountInfo& Plain = *AccountInfoOf(FVellAccountId{Players[1].Account});
    ASSERT_TRUE(Plain.DisplayName.IsSet());
    EXPECT_EQ(Narrow(Plain.DisplayName.GetValue()), "plain@example.com");
    EXPECT_FALSE(Plain.DisplayNameSource.IsSet());
    EXPECT_EQ(Plain.Identities.GetValue().Num(), 1);
}

// A browser that takes its pipe and never answers a command: the social page's load fails once its time-out (set
// short here) runs out, through the failure path with its one Warning and its retry, and the release does not wait
// on the browser beyond the platform's shutdown time.
class RealBrowserHungTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        if (FoundChromium().empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the real-browser tests "
                            "are skipped";
        // Holds the command and answer pipes open, reads nothing, writes nothing.
        StandIn = ScriptInFolderOfItsOwn("browser", "#!/bin/sh\nexec sleep 600\n");
        ASSERT_FALSE(StandIn.empty());
        Config.Add(*Wide("[UIClient]\nFriendsURL=\"" + Backend().Url() +
                         "/overlay-test/social-protocol\"\nLoadTimeoutSeconds=1\n"));
        setenv("TAV_OVERLAY_CHROMIUM", StandIn.c_str(), 1);
        RealBrowserTest::SetUp();
    }
    void TearDown() override
    {
        RealBrowserTest::TearDown();
        unsetenv("TAV_OVERLAY_CHROMIUM");
        if (!StandIn.empty())
            std::filesystem::remove_all(std::filesystem::path(StandIn).parent_path());
    }
    std::string StandIn;
};

TEST_F(RealBrowserHungTest, ALoadNeverAnsweredFailsAfterItsTimeOutAndReleaseDoesNotWaitOnTheBrowser)
{
    const auto Host = Platform->GetComponent<Vell::Tarnwick::FUIClient>()->GetSocialOverlay();
    ASSERT_TRUE(Host) << "the UI client made the social overlay host";
    EXPECT_EQ(Host->GetLoadTimeoutSeconds(), 1.0f);
    const FVellAccountId User = FVellAccountId::FromString(u"hung-social-user");
    TavTest::LogInAccountForUITests(*Platform, User);
    Host->AddLocalUser(User);
    ASSERT_TRUE(Pump([&] { return Host->FindUserContext(User) && Host->FindUserContext(User)->bLoading; }, 10));
    // The login here is the test's own, whose token the backend refuses: the user's name and identities are asked
    // for and refused (with a Warning of their own) beside the load, and a loaded machine answers them late.
    ASSERT_TRUE(Pump(
        [&]
        {
            const FSocialOverlayUserContext* Documents = Host->FindUserDocuments(User);
            return Documents && Documents->Documents.AccountInfo.IsSet() &&
                   Documents->Documents.AccountInfo.GetValue().DisplayName.IsSet() &&
                   Documents->Documents.AccountInfo.GetValue().Identities.IsSet();
        },
        10));
    FLogRedirector::Get().FlushQueuedLines();
    Device.TakeLines();
    ASSERT_TRUE(Pump([&] { return !Host->FindUserContext(User)->bLoading; }, 10)) << "the load timed out";
    const FSocialOverlayUserState& Context = *Host->FindUserContext(User);
    ASSERT_TRUE(Context.RetryDelay.IsSet()) << "a retry is scheduled";
    EXPECT_NEAR(Context.RetryDelay.GetValue(), 20.0f, 1.0f);
    EXPECT_FALSE(Context.BrowserId.IsSet());
    FLogRedirector::Get().FlushQueuedLines();
    std::vector<std::u16string> Warnings;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        if (Line.Category == "LogTAVUI" && Line.Verbosity <= 3)
            Warnings.push_back(Line.Text);
    }
    std::string Said;
    for (const std::u16string& Warning : Warnings)
        Said += Narrow(FWideString(Warning.c_str())) + "\n";
    ASSERT_EQ(Warnings.size(), 1u) << Said;
    EXPECT_NE(Warnings[0].find(u"Social Overlay: Load failed (27). will retry in 20.000000s."), std::u16string::npos)
        << Narrow(FWideString(Warnings[0].c_str()));

    // The retry loads again into the same silence and fails the same way.
    Host->Tick(20.0f);
    ASSERT_TRUE(Pump([&] { return Host->FindUserContext(User)->bLoading; }, 5));
    ASSERT_TRUE(Pump([&] { return !Host->FindUserContext(User)->bLoading; }, 10));
    EXPECT_EQ(Host->FindUserContext(User)->RetryCount, 1u);
    EXPECT_TRUE(Host->FindUserContext(User)->RetryDelay.IsSet());

    const auto Start = std::chrono::steady_clock::now();
    Platform->Shutdown();
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Platform.Reset();
    // The default shutdown time, with room for a loaded machine; it was 3 s on the browser alone.
    EXPECT_LT(Seconds, 2.5);
}

namespace
{
// Makes the page's next call of window.<Object> go out as Rewrite, a script expression of the text its bridge wrote
// (text): its raw binding sends that, then is itself again.
std::string RewriteNextCall(const std::string& Object, const std::string& Rewrite)
{
    return "(function(){var name='__tavBridge_" + Object +
           "',raw=window[name];window[name]=function(text){window[name]=raw;raw(" + Rewrite + ");};return 1;})()";
}

// The page's next call of window.<Object> nested 200,000 deep: that call's id with arguments of '['.repeat(200000) +
// ']'.repeat(200000).
std::string NestNextCall(const std::string& Object)
{
    return RewriteNextCall(Object, "(function(call){return '{\"id\":'+call.id+',\"f\":\"'+call.f+'\",\"args\":'+"
                                   "'['.repeat(200000)+']'.repeat(200000)+'}';})(JSON.parse(text))");
}

// The page's next call of window.<Object> with its lone surrogates as bare units: the text JSON.stringify gave with
// each surrogate's escape turned back into the unit (which the browser escapes again in the message that carries it).
std::string UnescapeNextCall(const std::string& Object)
{
    return RewriteNextCall(Object, "text.replace(/\\\\u(d[89a-f][0-9a-f]{2})/g,"
                                   "function(m,h){return String.fromCharCode(parseInt(h,16));})");
}
} // namespace

// The nesting that ran the host's reader out of stack, from the social page, the checkout page and a foreign page:
// each such call fails in its page, and the game and its pages run on.
TEST_F(RealBrowserSocialTest, ACallNestedTooDeepFailsInItsPageAndThePagesWorkOn)
{
    TavTest::FBackendLogin Login;
    const uint64 SocialPage = LogInToTheSocialPage(Login);
    ASSERT_NE(SocialPage, 0u) << OverlayLog();
    const TSharedPointer<FSocialOverlayJavascript> Social = GetSocialOverlayHost(*Platform);
    const FVellAccountId Account{Login.Account};
    TakeCategoryTexts("LogTAVOverlay");
    auto SettleNested = [this](uint64 Browser, const std::string& Object, const std::string& Call)
    {
        EXPECT_EQ(Evaluate(Browser, NestNextCall(Object)), "1");
        return SettleInPage(Browser, "window." + Object + "." + Call);
    };

    // The social page right after login: the nested call fails, the next is answered, and a show still works.
    EXPECT_EQ(SettleNested(SocialPage, "social", "getVersion()"), "failed");
    const std::string Version = SettleInPage(SocialPage, "window.social.getVersion()");
    EXPECT_EQ(Version.rfind("ok {\"version\":", 0), 0u) << Version;
    std::optional<TAV_EResult> Shown;
    Social->ShowOverlay(Account, [&Shown](TAV_EResult Code) { Shown = Code; });
    ASSERT_TRUE(Pump([&] { return Shown.has_value(); }, 10));
    EXPECT_EQ(*Shown, TAV_Success);

    // The checkout page: the nested call fails, and the purchase then completes through the same page.
    const FRealBrowserCheckout& Bought = StartCheckout(Login.Account, "open");
    ASSERT_TRUE(Pump([&] { return CheckoutPage() != 0; })) << OverlayLog();
    const uint64 Store = CheckoutPage();
    EXPECT_EQ(SettleNested(Store, "purchaseflow", "beginpurchase()"), "failed") << OverlayLog();
    // Its page closes as it completes: the game's callback tells.
    EXPECT_EQ(Evaluate(Store, "window.purchaseflow.requestclose('WasSuccessful');1"), "1");
    ASSERT_TRUE(Pump([&] { return IsFinal(Bought); }));
    EXPECT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});

    // A foreign page the store page went to: its nested call fails like its others, and the user closes it.
    const FRealBrowserCheckout& Away = StartCheckout(Login.Account, "elsewhere");
    ASSERT_TRUE(Pump([&] { return CheckoutPage() != 0 && PageSaw(u"/elsewhere", u"receipt", false); }, 20));
    const uint64 Foreign = CheckoutPage();
    EXPECT_EQ(SettleNested(Foreign, "purchaseflow", "receipt({})"), "failed");
    Control<void (*)(uint64)>("TAVChromium_ClosePage")(Foreign);
    ASSERT_TRUE(Pump([&] { return IsFinal(Away); }));
    EXPECT_EQ(Away.Codes, std::vector<int32>{TAV_Canceled});

    int32 Refused = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        Refused += Line.find(u"a page call nested deeper than 512 was refused") != std::u16string::npos;
    EXPECT_EQ(Refused, 3) << "one line for each page";
}

namespace
{
// Resident memory of this process in MiB, for the figures a run prints.
double ResidentMiB()
{
    long Pages = 0;
    long Resident = 0;
    if (FILE* Statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(Statm, "%ld %ld", &Pages, &Resident) != 2)
            Resident = 0;
        std::fclose(Statm);
    }
    return double(Resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

// Texts with a lone surrogate (a text cut in the middle of an emoji) in calls of the social page, the checkout page and
// a foreign page, as JSON.stringify escapes them and as bare units: every call is answered, and the library reads each
// lone unit as '?'.
TEST_F(RealBrowserSocialTest, CallsWithALoneSurrogateAreAnsweredAndReadItAsAQuestionMark)
{
    TavTest::FBackendLogin Login;
    const uint64 SocialPage = LogInToTheSocialPage(Login);
    ASSERT_NE(SocialPage, 0u) << OverlayLog();
    const FRealBrowserCheckout& Away = StartCheckout(Login.Account, "elsewhere");
    ASSERT_TRUE(Pump([&] { return CheckoutPage() != 0 && PageSaw(u"/elsewhere", u"receipt", false); }, 20));
    const uint64 Foreign = CheckoutPage();

    const char* Texts[] = {"'\\ud800'", "'\\udc00'", "'\\ud83d\\udc8e Sword'.slice(0,1)"};
    struct FForm
    {
        const char* Cut;
        bool bBare;
    };
    std::vector<FForm> Forms;
    for (const char* Cut : Texts)
    {
        Forms.push_back({Cut, false});
        Forms.push_back({Cut, true});
    }
    auto Settle = [this](const FForm& Form, uint64 Page, const char* Object, const std::string& Expression)
    {
        if (Form.bBare)
            EXPECT_EQ(Evaluate(Page, UnescapeNextCall(Object)), "1");
        return SettleInPage(Page, Expression);
    };
    for (const FForm& Form : Forms)
    {
        SCOPED_TRACE(std::string(Form.Cut) + (Form.bBare ? " as a bare unit" : " escaped"));
        const std::string Cut = Form.Cut;
        const std::string Version = Settle(Form, SocialPage, "social", "window.social.getVersion(" + Cut + ")");
        EXPECT_EQ(Version.rfind("ok {\"version\":", 0), 0u) << Version;
        EXPECT_EQ(Settle(Form, SocialPage, "social", "window.social.sanitizeStrings(['a'+" + Cut + "+'b'])"),
                  "ok [\"a?b\"]");
        // A foreign page's call fails, as its others do.
        EXPECT_EQ(Settle(Form, Foreign, "purchaseflow", "window.purchaseflow.receipt({TransactionId:" + Cut + "})"),
                  "failed");
    }
    Control<void (*)(uint64)>("TAVChromium_ClosePage")(Foreign);
    ASSERT_TRUE(Pump([&] { return IsFinal(Away); }));
    EXPECT_EQ(Away.Codes, std::vector<int32>{TAV_Canceled});

    // The store page's receipt: the transaction's id is read with '?' in place of the lone unit.
    int32 Purchase = 0;
    uint64 Store = Foreign;
    for (const FForm& Form : Forms)
    {
        SCOPED_TRACE(std::string(Form.Cut) + (Form.bBare ? " as a bare unit" : " escaped"));
        const FRealBrowserCheckout& Bought = StartCheckout(Login.Account, "open");
        ASSERT_TRUE(Pump([&] { return CheckoutPage() > Store; })) << OverlayLog();
        Store = CheckoutPage();
        const std::string Id = "tx-" + std::to_string(++Purchase) + "-";
        EXPECT_EQ(Settle(Form, Store, "purchaseflow",
                         "window.purchaseflow.receipt({TransactionId:'" + Id + "'+" + Form.Cut +
                             "+'-a',TransactionState:'PURCHASED',Offers:[]})"),
                  "ok null");
        EXPECT_EQ(Evaluate(Store, "window.purchaseflow.requestclose('WasSuccessful');1"), "1");
        ASSERT_TRUE(Pump([&] { return IsFinal(Bought); }));
        EXPECT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});
        EXPECT_EQ(Bought.TransactionId.value_or("none"), Id + "?-a");
    }
}

// Calls of 60 and 200 MB from the checkout page and the social page. The 60 MB ones reach the library: a receipt whose
// id is that long is one it cannot read (the checkout ends so at once; the page hears success, as for any receipt),
// and the social call is answered. The 200 MB ones are over the host's bound for a page's open calls, which holds for
// one call too: each fails in its page, and the purchase then completes through the same page. The longest tick and
// resident memory are printed (under the sanitizers they mean little; the bench judges them).
TEST_F(RealBrowserSocialTest, AHugeCallFailsInItsPageOrIsAReceiptTheLibraryCannotRead)
{
    TavTest::FBackendLogin Login;
    const uint64 SocialPage = LogInToTheSocialPage(Login);
    ASSERT_NE(SocialPage, 0u) << OverlayLog();
    TakeCategoryTexts("LogTAVOverlay");
    uint64 Store = 0;
    for (const int32 Megabytes : {60, 200})
    {
        SCOPED_TRACE(std::to_string(Megabytes) + " MB");
        const bool bOverTheBound = Megabytes > 64;
        const std::string Huge = "'t'.repeat(" + std::to_string(Megabytes) + "*1048576)";
        const double Before = ResidentMiB();
        LongestPumpTick = {};
        LongestPumpTickCpuSeconds = 0.0;
        const FRealBrowserCheckout& Bought = StartCheckout(Login.Account, "open");
        ASSERT_TRUE(Pump([&] { return CheckoutPage() > Store; })) << OverlayLog();
        Store = CheckoutPage();
        const std::string Receipt =
            "window.purchaseflow.receipt({TransactionId:" + Huge + ",TransactionState:'PURCHASED',Offers:[]})";
        if (bOverTheBound)
        {
            EXPECT_EQ(SettleInPage(Store, Receipt, 120), "failed");
            // Past a refused call the purchase goes on: an ordinary receipt, then the page's close.
            EXPECT_EQ(SettleInPage(Store, "window.purchaseflow.receipt({TransactionId:'tx-after-200',"
                                          "TransactionState:'PURCHASED',Offers:[]})"),
                      "ok null");
            EXPECT_EQ(Evaluate(Store, "window.purchaseflow.requestclose('WasSuccessful');1"), "1");
        }
        else
        {
            // Its page closes as the checkout ends, at once; a receipt the library took would wait for the close.
            EXPECT_EQ(Evaluate(Store, Receipt + ";1"), "1");
            if (!Pump([&] { return IsFinal(Bought); }, 120))
                EXPECT_EQ(Evaluate(Store, "window.purchaseflow.requestclose('WasSuccessful');1"), "1");
        }
        ASSERT_TRUE(Pump([&] { return IsFinal(Bought); }));
        if (bOverTheBound)
        {
            EXPECT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});
            EXPECT_EQ(Bought.TransactionId.value_or("none"), "tx-after-200");
        }
        else
        {
            EXPECT_EQ(Bought.Codes, std::vector<int32>{TAV_UnrecognizedResponse});
            EXPECT_FALSE(Bought.TransactionId.has_value());
        }
        const auto Sent = std::chrono::steady_clock::now();
        const std::string Version = SettleInPage(SocialPage, "window.social.getVersion(" + Huge + ")", 120);
        const auto Answered = std::chrono::steady_clock::now() - Sent;
        if (bOverTheBound)
            EXPECT_EQ(Version, "failed");
        else
            EXPECT_EQ(Version.rfind("ok {\"version\":", 0), 0u) << Version.substr(0, 80);
        std::printf("%d MB: the social call answered after %.2f s, longest tick %.1f ms (processor %.1f ms), resident "
                    "%.0f MiB before, %.0f MiB after\n",
                    Megabytes, std::chrono::duration<double>(Answered).count(),
                    std::chrono::duration<double, std::milli>(LongestPumpTick).count(),
                    LongestPumpTickCpuSeconds * 1000.0, Before, ResidentMiB());
    }
    int32 Refused = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        Refused += Line.find(u"a page call over 64 MB was refused") != std::u16string::npos;
    EXPECT_EQ(Refused, 2) << "one line for each page";
}

// A checkout whose purchase page is a plain http page of its own, served on every address: on one other than loopback
// (the tests' private network namespace gives the process one; outside it these skip themselves) and on loopback.
class RealBrowserPlainHttpCheckoutTest : public RealBrowserTest
{
protected:
    static inline TavTest::FServerProcess PlainServer;
    static inline std::string Folder;
    static inline int Port = 0;

    static void SetUpTestSuite()
    {
        RealBrowserTest::SetUpTestSuite();
        if (Chromium.empty() || TavTest::MediaAddress().empty())
            return;
        char Template[] = "/tmp/tav-plain-checkout-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Folder = Template;
        // The page sends a receipt and asks to close; the server writes the path of each request it answers.
        std::ofstream(Folder + "/purchase.html")
            << "<!doctype html><title>Plain checkout</title><script>window.purchaseflow.receipt({TransactionId:"
               "'tx-plain',TransactionState:'PURCHASED',Offers:[]}).then(function(){return "
               "window.purchaseflow.requestclose('WasSuccessful');});</script>";
        const char* Server = "import functools,http.server,sys\n"
                             "class Handler(http.server.SimpleHTTPRequestHandler):\n"
                             "    def log_message(self,*args):\n"
                             "        open(sys.argv[1]+'/requests','a').write(self.path+'\\n')\n"
                             "Server=http.server.ThreadingHTTPServer(('0.0.0.0',0),"
                             "functools.partial(Handler,directory=sys.argv[1]))\n"
                             "open(sys.argv[1]+'/port','w').write(str(Server.server_address[1]))\n"
                             "Server.serve_forever()\n";
        ASSERT_TRUE(PlainServer.Start({"/usr/bin/python3", "-c", Server, Folder}));
        Port = TavTest::ReadPortFile(Folder + "/port");
        ASSERT_GT(Port, 0);
    }
    static void TearDownTestSuite()
    {
        PlainServer.Stop();
        if (!Folder.empty())
            std::filesystem::remove_all(Folder);
    }
    void SetUp() override
    {
        if (!Chromium.empty())
            TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        RealBrowserTest::SetUp();
    }
    void TearDown() override
    {
        if (!TavTest::MediaAddress().empty())
            RealBrowserTest::TearDown();
    }
    // The purchase flow takes the plain page on Host as its page from now on.
    void UsePlainPageOn(const std::string& Host)
    {
        Config.DefaultFile().SetString(FWideString(u"EComClient"), FWideString(u"PurchaseVellIdUrl"),
                                       Wide("http://" + Host + ":" + std::to_string(Port) + "/purchase.html"));
        ASSERT_TRUE(
            Platform->GetComponent<FEcomClient>()->GetPurchaseFlow()->Init(Platform, FWideString(u"EComClient")));
    }
    // How often the plain page was asked for.
    static int32 PlainPageRequests()
    {
        std::ifstream Log(Folder + "/requests");
        int32 Count = 0;
        for (std::string Line; std::getline(Log, Line);)
            Count += Line.rfind("/purchase.html", 0) == 0;
        return Count;
    }
};

// The purchase token would travel in the clear and the page would get the purchase bridge: the checkout is refused at
// once, with the load error and a line that says why, and the page is never asked for.
TEST_F(RealBrowserPlainHttpCheckoutTest, APageOnAnotherAddressIsRefusedBeforeItIsShown)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    UsePlainPageOn(TavTest::MediaAddress());
    TakeCategoryTexts("LogTAVEcom");
    const FRealBrowserCheckout Seen = Checkout(Player.Account, "open");
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_Ecom_CheckoutLoadError});
    EXPECT_FALSE(Seen.TransactionId.has_value());
    EXPECT_EQ(PlainPageRequests(), 0);
    int32 Said = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVEcom"))
        Said += Line.find(u"is neither https nor http to this machine") != std::u16string::npos;
    EXPECT_EQ(Said, 1);
}

// The local backend's way: plain http to this machine still buys.
TEST_F(RealBrowserPlainHttpCheckoutTest, APageOnLoopbackCompletesItsPurchase)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    UsePlainPageOn("127.0.0.1");
    const int32 Before = PlainPageRequests();
    const FRealBrowserCheckout Seen = Checkout(Player.Account, "open");
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Seen.TransactionId.value_or("none"), "tx-plain");
    EXPECT_GT(PlainPageRequests(), Before);
}

// Pages that never finish loading, against a bound of 2 s on the checkout's page and the portal login's, with the
// test's stand-in as the player's own browser (the portal login falls back to it).
class RealBrowserStuckTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        if (FoundChromium().empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the real-browser tests "
                            "are skipped";
        Config.Add(u"[EComClient]\nLoadTimeoutSeconds=2\n[AuthClient]\nLoadTimeoutSeconds=2\n");
        const char* Path = getenv("PATH");
        SavedPath = Path ? Path : "/usr/bin:/bin";
        setenv("PATH", (TavTest::SourceDir() + "/Tests/Support/Browser:" + SavedPath).c_str(), 1);
        RealBrowserTest::SetUp();
    }
    void TearDown() override
    {
        RealBrowserTest::TearDown();
        if (!SavedPath.empty())
            setenv("PATH", SavedPath.c_str(), 1);
    }
    std::string SavedPath;
};

TEST_F(RealBrowserStuckTest, AStuckPageEndsItsCheckoutOrLoginWithinItsBound)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    struct FStuckCheckout
    {
        const char* What;
        const char* Outcome;
        const char* Extra;
        int32 Code;
    };
    const FStuckCheckout Rows[] = {
        // Nothing ever comes: the load error.
        {"server never answers", "open", ",\"stall\":\"headers\"", TAV_Ecom_CheckoutLoadError},
        // The page runs once parsed: its purchase completes, and the game hears of what the backend granted.
        {"an image never finishes", "purchased", ",\"stall\":\"image\"", TAV_Success},
        // Never parsed, and calling all along: the load error; the host holds a bounded number of the calls (and
        // fails the rest at once) until the page goes at its bound.
        {"never parsed, calling", "open", ",\"stall\":\"body\",\"flood\":20000", TAV_Ecom_CheckoutLoadError},
    };
    for (const FStuckCheckout& Row : Rows)
    {
        SCOPED_TRACE(Row.What);
        const uint64 Before = LastBrowser();
        const auto Start = std::chrono::steady_clock::now();
        const FRealBrowserCheckout& Seen = StartCheckout(Player.Account, Row.Outcome, Row.Extra);
        int32 MostOpen = 0;
        ASSERT_TRUE(Pump(
            [&]
            {
                for (uint64 Id = LastBrowser(); Id > Before; --Id)
                    MostOpen = std::max(MostOpen, OpenCalls(Id));
                return IsFinal(Seen);
            },
            30))
            << Stalled() << OverlayLog();
        std::printf("%s: checkout answered after %.2f s\n", Row.What,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        EXPECT_EQ(Seen.Codes, std::vector<int32>{Row.Code});
        EXPECT_EQ(Seen.TransactionId.has_value(), Row.Code == TAV_Success);
        EXPECT_LE(MostOpen, 1024);
        if (std::string(Row.Extra).find("flood") == std::string::npos)
            continue;
        // The page went with its bound, and with it every call the host held of it.
        EXPECT_TRUE(Pump(
            [&]
            {
                int32 Held = 0;
                for (uint64 Id = LastBrowser(); Id > Before; --Id)
                    Held += std::max(0, OpenCalls(Id));
                return Held == 0;
            },
            10));
        EXPECT_GT(MostOpen, 0);
    }

    // The portal login's page held by the server: its overlay page ends with the load error and the login goes on
    // in the player's own browser.
    TakeCategoryTexts("LogTAVAuth");
    const auto Start = std::chrono::steady_clock::now();
    FPortalLogin Login;
    StartPortalLogin("held@example.com", "headers", Login);
    ASSERT_TRUE(Pump([&] { return Login.Code.has_value(); }, 30)) << Stalled();
    std::printf("portal login held: login answered after %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    EXPECT_EQ(*Login.Code, TAV_Success);
    int32 FellBack = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVAuth"))
        FellBack += Line.find(u"LaunchAccountPortalWithOverlay: Failed to utilize the overlay") != std::u16string::npos;
    EXPECT_EQ(FellBack, 1);

    // The buyer logs out while the checkout's server keeps silent: its bound still ends it. A browser held back by a
    // busy machine may not ask for the page within the bound at all (beside a second test command, one never asked
    // within 15 s); that checkout ends untouched by the logout, and another one is started.
    const FRealBrowserCheckout* Held = nullptr;
    for (int32 Attempt = 0; Attempt < 5 && Held == nullptr; ++Attempt)
    {
        const int32 HeldBefore = StalledCount("/purchase");
        const FRealBrowserCheckout& Started = StartCheckout(Player.Account, "open", ",\"stall\":\"headers\"");
        ASSERT_TRUE(Pump([&] { return StalledCount("/purchase") > HeldBefore || IsFinal(Started); }, 30)) << Stalled();
        if (!IsFinal(Started))
            Held = &Started;
    }
    ASSERT_NE(Held, nullptr) << "no checkout's page was asked for within its bound: " << Stalled();
    const FRealBrowserCheckout& Orphan = *Held;
    std::optional<TAV_EResult> LoggedOut;
    const TAV_Auth_LogoutOptions Logout{TAV_AUTH_LOGOUT_API_LATEST, Player.Account};
    TAV_Auth_Logout(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Logout, &LoggedOut,
                    [](const TAV_Auth_LogoutCallbackInfo* Info)
                    { *static_cast<std::optional<TAV_EResult>*>(Info->ClientData) = Info->ResultCode; });
    ASSERT_TRUE(Pump([&] { return LoggedOut.has_value() && IsFinal(Orphan); }, 30)) << Stalled();
    EXPECT_EQ(*LoggedOut, TAV_Success);
    EXPECT_EQ(Orphan.Codes, std::vector<int32>{TAV_Ecom_CheckoutLoadError});
}

// Checkouts whose server holds its answers, each ended by its bound: nothing of them stays in the browser, so once the
// server answers again (it still holds what it was sent before) the next checkout goes through, and the renderers are
// back to their number before.
TEST_F(RealBrowserStuckTest, StalledCheckoutsLeaveNothingInTheBrowser)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    const int32 Before = IdleRenderers();
    int32 MostRenderers = Before;
    for (int32 Round = 0; Round < 8; ++Round)
    {
        const FRealBrowserCheckout& Held = StartCheckout(Player.Account, "open", ",\"stall\":\"headers\"");
        ASSERT_TRUE(Pump([&] { return IsFinal(Held); }, 30)) << Round << Stalled();
        EXPECT_EQ(Held.Codes, std::vector<int32>{TAV_Ecom_CheckoutLoadError}) << Round;
        MostRenderers = std::max(MostRenderers, RendererCount());
    }
    const int32 AfterStalls = RendererCount();
    const auto Start = std::chrono::steady_clock::now();
    const FRealBrowserCheckout Bought = Checkout(Player.Account, "purchased");
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});
    EXPECT_TRUE(Bought.TransactionId.has_value());
    const bool bBack = Pump([&] { return RendererCount() <= Before; }, 15);
    std::printf("renderers: %d before, %d at most, %d after 8 stalled checkouts, %d after the next checkout (%s in "
                "%.2f s; the server holds %d requests)\n",
                Before, MostRenderers, AfterStalls, RendererCount(),
                Bought.Codes == std::vector<int32>{TAV_Success} ? "bought" : "failed", Seconds,
                StalledCount("/purchase"));
    EXPECT_TRUE(bBack) << RendererCount() << " renderers, " << Before << " before";
}

// The same stuck pages left open at release (their bound is the default 30 s): each ends with a code then.
class RealBrowserStuckReleaseTest : public RealBrowserTest
{
};

TEST_F(RealBrowserStuckReleaseTest, StuckPagesEndAtRelease)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    // A checkout whose server never answers and a portal login whose page is held, both open at once.
    const FRealBrowserCheckout& Silent = StartCheckout(Player.Account, "open", ",\"stall\":\"headers\"");
    FPortalLogin Login;
    StartPortalLogin("held-release@example.com", "headers", Login);
    ASSERT_TRUE(Pump([&] { return IsStalled("/purchase") && IsStalled("/activate"); }, 20)) << Stalled();
    ASSERT_TRUE(Silent.Codes.empty());
    ASSERT_FALSE(Login.Code.has_value());
    Platform->Shutdown();
    EXPECT_EQ(Silent.Codes, std::vector<int32>{TAV_UnexpectedError});
    ASSERT_TRUE(Login.Code.has_value());
    EXPECT_EQ(*Login.Code, TAV_Canceled);
}

TEST_F(RealBrowserStuckReleaseTest, APageWhoseImageNeverFinishesEndsAtRelease)
{
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    const FRealBrowserCheckout& Open = StartCheckout(Player.Account, "open", ",\"stall\":\"image\"");
    ASSERT_TRUE(Pump([&] { return IsStalled("/overlay-test/never.png") && CheckoutPage() != 0; }, 20)) << Stalled();
    ASSERT_TRUE(Open.Codes.empty());
    Platform->Shutdown();
    EXPECT_EQ(Open.Codes, std::vector<int32>{TAV_UnexpectedError});
}

// A page that makes a million calls at once, while it is parsed: its load is not bounded here, since a loaded machine
// takes long over so many.
class RealBrowserFloodTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        Config.Add(u"[EComClient]\nLoadTimeoutSeconds=0\n");
        RealBrowserTest::SetUp();
    }
};

// No tick runs more than its budget of the calls, the host and the library hold a bounded number, every call is
// answered, and the page's later calls complete the purchase.
TEST_F(RealBrowserFloodTest, AMillionCallsAreAnsweredAFewHundredATick)
{
    constexpr int32 Calls = 1000000;
    const TavTest::FBackendLogin Player = LogInSocialUser();
    ASSERT_NE(Player.Account, nullptr);
    const auto Overlay = FBrowserManager::GetOverlay(Platform);
    const double Before = ResidentMiB();
    const FRealBrowserCheckout& Seen =
        StartCheckout(Player.Account, "purchased", ",\"flood\":" + std::to_string(Calls));
    int32 MostInATick = 0;
    int32 MostOpen = 0;
    int32 MostWaiting = 0;
    double LongestTick = 0.0;
    double MostResident = Before;
    int64 Ticks = 0;
    const auto Start = std::chrono::steady_clock::now();
    const auto Deadline = Start + std::chrono::seconds(600);
    TakeCategoryTexts("LogTAVEcom");
    while (!IsFinal(Seen) && std::chrono::steady_clock::now() < Deadline)
    {
        const auto TickStart = std::chrono::steady_clock::now();
        Platform->Tick();
        LongestTick =
            std::max(LongestTick, std::chrono::duration<double>(std::chrono::steady_clock::now() - TickStart).count());
        int32 Began = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVEcom"))
            Began += Line.find(u"Purchase update: Purchase began") != std::u16string::npos;
        MostInATick = std::max(MostInATick, Began);
        MostOpen = std::max(MostOpen, OpenCalls(LastBrowser()));
        MostWaiting = std::max(MostWaiting, Overlay->GetWaitingPageCallCount());
        if (++Ticks % 256 == 0)
            MostResident = std::max(MostResident, ResidentMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf(
        "%d calls: %.1f s, %lld ticks, longest tick %.1f ms, most calls in a tick %d, most open in the host %d, "
        "most waiting in the library %d, resident %.0f MiB before, %.0f MiB at most\n",
        Calls, Seconds, static_cast<long long>(Ticks), LongestTick * 1000.0, MostInATick, MostOpen, MostWaiting, Before,
        MostResident);
    ASSERT_TRUE(IsFinal(Seen)) << Narrow(PageReports().ToJsonText()).substr(0, 2000) << OverlayLog();
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_Success});
    EXPECT_TRUE(Seen.TransactionId.has_value());
    EXPECT_LE(MostInATick, 256);
    EXPECT_LE(MostOpen, 1024);
    EXPECT_LE(MostWaiting, 512);
    // Every call settled, most of them failed at once.
    int32 Settled = -1;
    const FJsonVariant Reports = PageReports();
    for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
    {
        const FJsonVariant& Flood = (*Reports.GetArray())[Index].GetMember(u"flood");
        double Ok = 0.0;
        double Failed = 0.0;
        if (Flood.GetMember(u"ok").TryGetDouble(Ok) && Flood.GetMember(u"failed").TryGetDouble(Failed))
            Settled = std::max(Settled, int32(Ok + Failed));
    }
    EXPECT_EQ(Settled, Calls);
}

// The social page's address held by the server, against a bound of 1 s: each timed-out load, the first and its
// retries, leaves nothing in the browser.
class RealBrowserStalledSocialTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        Config.Add(
            *Wide("[UIClient]\nFriendsURL=\"" + Backend().Url() + "/overlay-test/never.png\"\nLoadTimeoutSeconds=1\n"));
        RealBrowserTest::SetUp();
    }
};

TEST_F(RealBrowserStalledSocialTest, TimedOutLoadsLeaveNothingInTheBrowser)
{
    const auto Host = Platform->GetComponent<Vell::Tarnwick::FUIClient>()->GetSocialOverlay();
    ASSERT_TRUE(Host);
    const FVellAccountId User = FVellAccountId::FromString(u"stalled-social-user");
    TavTest::LogInAccountForUITests(*Platform, User);
    const int32 Before = IdleRenderers();
    Host->AddLocalUser(User);
    for (uint32 Load = 0; Load < 3; ++Load)
    {
        SCOPED_TRACE(Load);
        ASSERT_TRUE(Pump([&] { return Host->FindUserContext(User) && Host->FindUserContext(User)->bLoading; }, 10));
        ASSERT_TRUE(Pump([&] { return !Host->FindUserContext(User)->bLoading; }, 10)) << "the load timed out";
        EXPECT_EQ(Host->FindUserContext(User)->RetryCount, Load);
        const int32 TimedOut = RendererCount();
        const bool bBack = Pump([&] { return RendererCount() <= Before; }, 15);
        std::printf("social load %u: renderers %d before, %d as it timed out, %d after (the server holds %d)\n", Load,
                    Before, TimedOut, RendererCount(), StalledCount("/overlay-test/never.png"));
        EXPECT_TRUE(bBack) << RendererCount() << " renderers, " << Before << " before";
        // The retry's delay.
        Host->Tick(20.0f);
    }
}

// The portal login's page held by the server, and a player's own browser that opens and then stays silent: after the
// overlay's bound the login goes on there, and Release still ends it with TAV_Canceled. Its overlay page left nothing
// in the browser.
class RealBrowserPortalFallbackTest : public RealBrowserTest
{
protected:
    void SetUp() override
    {
        if (FoundChromium().empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the real-browser tests "
                            "are skipped";
        Folder = std::filesystem::path(ScriptInFolderOfItsOwn("xdg-open", "#!/bin/sh\nexit 0\n")).parent_path();
        ASSERT_FALSE(Folder.empty());
        const char* Path = getenv("PATH");
        SavedPath = Path ? Path : "/usr/bin:/bin";
        setenv("PATH", (Folder + ":" + SavedPath).c_str(), 1);
        Config.Add(u"[AuthClient]\nLoadTimeoutSeconds=2\n");
        RealBrowserTest::SetUp();
    }
    void TearDown() override
    {
        RealBrowserTest::TearDown();
        if (!SavedPath.empty())
            setenv("PATH", SavedPath.c_str(), 1);
        if (!Folder.empty())
            std::filesystem::remove_all(Folder);
    }
    std::string SavedPath;
    std::string Folder;
};

TEST_F(RealBrowserPortalFallbackTest, ReleaseEndsALoginThatWentOnInThePlayersBrowser)
{
    const int32 Before = IdleRenderers();
    TakeCategoryTexts("LogTAVAuth");
    FPortalLogin Login;
    StartPortalLogin("fallback@example.com", "headers", Login);
    bool bFellBack = false;
    ASSERT_TRUE(Pump(
        [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVAuth"))
                bFellBack |= Line.find(u"LaunchAccountPortalWithPlatformBrowser: Successfully launched with platform "
                                       u"browser") != std::u16string::npos;
            return bFellBack;
        },
        30))
        << Stalled();
    EXPECT_FALSE(Login.Code.has_value());
    EXPECT_TRUE(Pump([&] { return RendererCount() <= Before; }, 15))
        << RendererCount() << " renderers, " << Before << " before";
    Platform->Shutdown();
    ASSERT_TRUE(Login.Code.has_value()) << "the login was never answered";
    EXPECT_EQ(*Login.Code, TAV_Canceled);
}

// The browser's processes and its profile, around the ends of the game that started it.
class RealBrowserProcessTest : public RealBrowserTest
{
protected:
    void Restart()
    {
        Platform->Shutdown();
        Platform.Reset();
        StartPlatform();
    }
};

// The browser's processes end with the host's stop, those that no longer answer too.
TEST_F(RealBrowserProcessTest, AStopWithFrozenRenderersLeavesNoBrowserProcess)
{
    ASSERT_NE(OpenPage(), 0u);
    const std::vector<FProcessEntry> Tree = ProcessTree(OwnBrowser());
    int32 Frozen = 0;
    for (const FProcessEntry& Process : Tree)
    {
        if (Process.CommandLine.find("--type=renderer") != std::string::npos && kill(Process.Id, SIGSTOP) == 0)
            ++Frozen;
    }
    ASSERT_GT(Frozen, 0);
    const auto Start = std::chrono::steady_clock::now();
    Platform->Shutdown();
    Platform.Reset();
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::vector<FProcessEntry> Left;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do
    {
        Left.clear();
        for (const FProcessEntry& Process : Tree)
        {
            if (IsRunning(Process.Id))
                Left.push_back(Process);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!Left.empty() && std::chrono::steady_clock::now() < Deadline);
    std::printf("%zu browser processes, %d renderers frozen: the stop took %.2f s, %zu processes left\n", Tree.size(),
                Frozen, Seconds, Left.size());
    std::string Named;
    for (const FProcessEntry& Process : Left)
    {
        Named += "\n" + Process.CommandLine.substr(0, 120);
        kill(Process.Id, SIGKILL);
    }
    EXPECT_TRUE(Left.empty()) << Named;
}

// What the games of the test below run: the host library as the SDK drives it, with one page open (unless
// TAV_GAME_NO_PAGE is set); each writes its browser's process id and profile to TAV_GAME_READY and waits to be killed.
TEST(RealBrowserGame, DISABLED_HoldsTheHostsBrowserUntilKilled)
{
    const char* Ready = getenv("TAV_GAME_READY");
    ASSERT_NE(Ready, nullptr);
    void* Library = dlopen(TAV_CHROMIUM_HOST, RTLD_NOW);
    ASSERT_NE(Library, nullptr) << dlerror();
    const auto Initialize = reinterpret_cast<TAV_Overlay_Initialize_Fn>(dlsym(Library, "TAV_Overlay_Initialize"));
    const auto Load = reinterpret_cast<TAV_Overlay_LoadURL_Fn>(dlsym(Library, "TAV_Overlay_LoadURL"));
    ASSERT_TRUE(Initialize && Load);
    Initialize(nullptr);
    if (getenv("TAV_GAME_NO_PAGE") == nullptr)
    {
        static std::atomic<int32> Loaded{-1};
        TAV_Overlay_LoadURLOptions Options{};
        Options.ApiVersion = 2;
        Options.Url = "data:text/html,<title>held</title>";
        Load(&Options, nullptr, [](const TAV_Overlay_LoadURLResult* Result) { Loaded = Result->Result; });
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Loaded < 0 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Loaded, 0);
    }
    // Without a page the browser may still be between its fork and its exec: it is waited for (a hang guard).
    pid_t Browser = OwnBrowser();
    for (const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         Browser == 0 && std::chrono::steady_clock::now() < Deadline; Browser = OwnBrowser())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(Browser, 0);
    std::string Profile;
    for (const FProcessEntry& Process : RunningProcesses())
    {
        if (Process.Id == Browser)
            Profile = ProfileOf(Process.CommandLine);
    }
    {
        std::ofstream Out(std::string(Ready) + ".part");
        Out << Browser << " " << Profile << "\n";
    }
    std::filesystem::rename(std::string(Ready) + ".part", Ready);
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

namespace
{
// A game of the test below, as RealBrowserGame runs it in a process of its own.
struct FHostGame
{
    int Process = -1;
    pid_t Browser = 0;
    std::string Profile;

    // A test that stops early leaves neither the game nor a browser of its running.
    ~FHostGame()
    {
        Kill();
        for (const FProcessEntry& Process : RunningProcesses())
        {
            if (Process.Id == Browser && !Profile.empty() && ProfileOf(Process.CommandLine) == Profile)
                kill(Browser, SIGKILL);
        }
    }
    void Start(const std::string& Folder, const char* Name, std::vector<std::string> Environment = {})
    {
        const std::string Ready = Folder + "/" + Name;
        Environment.push_back("TAV_GAME_READY=" + Ready);
        Process = TavTest::StartSelf({"--gtest_filter=RealBrowserGame.DISABLED_HoldsTheHostsBrowserUntilKilled",
                                      "--gtest_also_run_disabled_tests"},
                                     Environment);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Process > 0 && !std::filesystem::exists(Ready) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(Ready) >> Browser >> Profile;
    }
    void Kill()
    {
        if (Process > 0)
        {
            kill(Process, SIGKILL);
            TavTest::WaitForExit(Process);
        }
        Process = -1;
    }
};

// Waits for each process to end; false when one still runs after 10 s.
bool AllEnded(const std::vector<pid_t>& Processes)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto Running = [&Processes] { return std::any_of(Processes.begin(), Processes.end(), IsRunning); };
    while (Running() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !Running();
}
} // namespace

// Games killed with the host's browser running leave its profile, which holds the pages' addresses in its history:
// the host's next start removes it once the game and its browser are both gone, never while either lives (another
// game's, a browser that outlives its game).
TEST_F(RealBrowserProcessTest, AKilledGamesProfileIsRemovedByTheNextStart)
{
    char Template[] = "/tmp/tav-host-games-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string Folder = Template;
    // A browser that takes its pipe, answers nothing and does not end with its game.
    const std::string StandIn =
        ScriptInFolderOfItsOwn("browser", "#!/bin/sh\nexec python3 -c 'import time; time.sleep(600)' \"$@\"\n");
    ASSERT_FALSE(StandIn.empty());
    FHostGame Killed;
    FHostGame Alive;
    FHostGame Outlived;
    Killed.Start(Folder, "killed");
    Alive.Start(Folder, "alive");
    Outlived.Start(Folder, "outlived", {"TAV_OVERLAY_CHROMIUM=" + StandIn, "TAV_GAME_NO_PAGE=1"});
    std::filesystem::remove_all(Folder);
    for (const FHostGame* Game : {&Killed, &Alive, &Outlived})
    {
        ASSERT_NE(Game->Browser, 0) << "a game did not start its browser";
        ASSERT_TRUE(std::filesystem::exists(Game->Profile)) << Game->Profile;
    }
    Killed.Kill();
    Outlived.Kill();
    ASSERT_TRUE(AllEnded({Killed.Browser}));
    ASSERT_TRUE(IsRunning(Outlived.Browser));
    Restart();
    const bool bKilledLeft = std::filesystem::exists(Killed.Profile);
    EXPECT_FALSE(bKilledLeft) << Killed.Profile;
    EXPECT_TRUE(std::filesystem::exists(Alive.Profile)) << "a running game's profile stays";
    EXPECT_TRUE(std::filesystem::exists(Outlived.Profile)) << "the profile of a browser still alive stays";
    Alive.Kill();
    kill(Outlived.Browser, SIGKILL);
    ASSERT_TRUE(AllEnded({Alive.Browser, Outlived.Browser}));
    Restart();
    std::string Own;
    for (const FProcessEntry& Process : RunningProcesses())
    {
        if (Process.Id == OwnBrowser())
            Own = ProfileOf(Process.CommandLine);
    }
    std::printf("a killed game's profile %s by the next start; once gone too, the other game's %s and the outliving "
                "browser's %s; the running browser's %s\n",
                bKilledLeft ? "was left" : "was removed",
                std::filesystem::exists(Alive.Profile) ? "was left" : "was removed",
                std::filesystem::exists(Outlived.Profile) ? "was left" : "was removed",
                std::filesystem::exists(Own) ? "stays" : "is gone");
    EXPECT_FALSE(std::filesystem::exists(Alive.Profile)) << Alive.Profile;
    EXPECT_FALSE(std::filesystem::exists(Outlived.Profile)) << Outlived.Profile;
    EXPECT_TRUE(std::filesystem::exists(Own)) << Own;
    for (const FHostGame* Game : {&Killed, &Alive, &Outlived})
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Game->Profile, Ignored);
    }
    std::filesystem::remove_all(std::filesystem::path(StandIn).parent_path());
}
