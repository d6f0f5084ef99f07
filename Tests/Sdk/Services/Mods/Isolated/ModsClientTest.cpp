/// \file The Mods component through its exported functions: the checks of every call, the installed mods read from
/// launcher manifests, all available mods paged from the local test backend, and the install, uninstall and update
/// hand-offs to a stand-in launcher (a recording URL filter in front of a stand-in desktop opener) and a stand-in
/// ModSdk program (Tests/Support/fake_modsdk.py). Its own process: it changes PATH, the registry backend and the
/// account-id registry, all process-wide.
#include "Sdk/Services/Mods/ModsClient.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/Linux/LinuxRegistryBackend.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/BackendLogin.h"
#include "Support/LogCapture.h"
#include "Support/MemoryRegistry.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPaths.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_mods.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;
namespace fs = std::filesystem;

// SetValue writes every ModSdk setting below this key of the current user. The file registry keeps
// the key in lower case with the blank as %0020, which is the path
// SettingsOthersCouldWriteAreNotTaken opens.
constexpr const char16_t* ModsKey = u"SOFTWARE\\Vell Games\\TAV";

// Every answer of one call, with what the game may read only inside the callback.
struct FModsSeen
{
    std::vector<int32> Codes;
    // The pointers are stored as the callback gave them and tests compare them by address only,
    // since what they point to may be gone after the callback.
    std::vector<const TAV_Mod_Identifier*> Mods;
    std::vector<TAV_VellAccountId> Users;
    // A retry notice is an interim answer, so a call is finished only when its last code is
    // something else: {TAV_OperationWillRetry} is not final, {TAV_OperationWillRetry, TAV_Success}
    // is.
    bool Final() const { return !Codes.empty() && Codes.back() != TAV_OperationWillRetry; }
};
// One callback for every exported function: the info type is the only difference. ClientData must
// point to an FModsSeen that lives until the last answer.
template <typename InfoType> void OnModsAnswer(const InfoType* Info)
{
    auto* Seen = static_cast<FModsSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    Seen->Users.push_back(Info->LocalUserId);
    // Mods grows only for info types that have a Mod member; for the others it stays empty while
    // Codes and Users grow.
    if constexpr (requires { Info->Mod; })
        Seen->Mods.push_back(Info->Mod);
}

// Both globals serve the URL filter bound in SetUp, a lambda without captures. They outlive a
// test, so SetUp resets them.
std::vector<std::string> GLaunched;
bool GVetoLaunch = false;

class ModsClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        TavTest::FTestBackend::Get();
        // The desktop opener the launcher URL is handed to: a stand-in that only succeeds.
        char Template[] = "/tmp/tav_mods_bin_XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        ASSERT_NE(mkdtemp(Template), nullptr);
        BinDir() = Template;
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before its execute permission is set and before anything can run it.
        std::ofstream(BinDir() + "/xdg-open") << "#!/bin/sh\nexit 0\n";
        fs::permissions(BinDir() + "/xdg-open", fs::perms::owner_all);
        const char* Path = getenv("PATH");
        // The folder goes in front of the existing PATH so that this xdg-open is found before an
        // installed one, while the other programs stay reachable.
        setenv("PATH", (BinDir() + ":" + (Path ? Path : "/usr/bin:/bin")).c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(BinDir()); }
    // A function-local static spares a definition outside the class, and the reference lets
    // SetUpTestSuite assign the folder name.
    static std::string& BinDir()
    {
        static std::string Dir;
        return Dir;
    }

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is shared by all tests of the process; requests recorded for an earlier test
        // would spoil the counts of StartingPages.
        Backend().Clear();
        char Template[] = "/tmp/tav_mods_XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Root = Template;
        fs::create_directories(Root + "/registry");
        fs::create_directories(Root + "/manifests");
        Registry = std::make_unique<FFileRegistryBackend>(FNativeString((Root + "/registry").c_str()),
                                                          FNativeString("/etc/machine-id"));
        // The store gets a bare pointer while the fixture keeps ownership, so TearDown must take
        // the pointer back before it destroys Registry.
        FRegistryStore::SetBackendForTesting(Registry.get());
        // A 503 is retried once, after at most 0.05 seconds.
        // ARetriedPageIsReportedFirstAndASecondEnumerationWaits depends on both: with no retry
        // allowed its single injected 503 would end the enumeration.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        Platform = MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"Mods", "/mods"}});
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The state is set directly rather than waited for, before the log-in and any Mods call.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        static int32 Run = 0;
        // The static counter gives each test in the process an account name of its own: mods-1,
        // mods-2 and so on.
        Player = LogIn("mods-" + std::to_string(++Run) + "@example.com");
        GLaunched.clear();
        GVetoLaunch = false;
        // The filter sees each launcher URL before the desktop opener does. It records the URL
        // first and then answers, so a vetoed launch is in GLaunched too.
        FPlatformProcess::LaunchUrlFilter().BindLambda(
            [](const char16_t* Url)
            {
                GLaunched.push_back(Narrow(FWideString(Url)));
                return !GVetoLaunch;
            });
        // These settings can be written only now that the temporary registry is in place. Together
        // they form a working setup: an empty manifest folder and a program that exits with 0;
        // tests change single values from there.
        SetValue(u"ModSdkMetadataDir", Root + "/manifests");
        SetValue(u"ModSdkCommand", "/usr/bin/python3");
        Program(0);
        // Lines logged during set-up are thrown away, so that the exact comparisons with ModsLines
        // see only what the test itself caused.
        TakeCategoryTexts("LogTAVMods");
    }
    void TearDown() override
    {
        // Platform is still null when an assertion ended SetUp early, because TearDown runs in
        // that case as well.
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        // Modules are registered for the whole process and do not go with the platform, so HTTP is
        // unloaded by name, after the platform has been released.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FPlatformProcess::LaunchUrlFilter().Unbind();
        // The store must forget the backend before the next line destroys it, or it would keep a
        // dangling pointer. The files below Root go last, when no backend uses them any more.
        FRegistryStore::SetBackendForTesting(nullptr);
        Registry.reset();
        fs::remove_all(Root);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // The exported functions take an opaque handle, which is just the client's interface pointer
    // under another type.
    TAV_HMods Mods() { return reinterpret_cast<TAV_HMods>(Platform->GetInterface<FModsClient>()); }
    // The same component as a C++ object, for the queue count and for shutting down the client
    // alone while the platform keeps ticking.
    FModsClient& Client() { return *Platform->GetComponent<FModsClient>(); }

    // Answers arrive inside Tick, so waiting means ticking. Done is tested before the first tick,
    // so a condition that already holds costs none, and once more at the end, so one met by the
    // last tick before the deadline still counts.
    bool Pump(const std::function<bool()>& Done, int32 Seconds = 15)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // A timeout is recorded as a failure but does not stop the test, so Codes can still be empty
    // afterwards; tests that index into the answers compare the codes first or would read past the
    // end.
    void Wait(FModsSeen& Seen)
    {
        EXPECT_TRUE(Pump([&] { return Seen.Final(); }));
    }

    // Works only on an initialised platform, as the log-in itself is driven to its end by Pump.
    FVellAccountId LogIn(const std::string& Name)
    {
        return FVellAccountId{TavTest::LogInBackendAccount(
                                  *Platform, Name, [this](const std::function<bool()>& Done) { return Pump(Done); })
                                  .Account};
    }

    // ---- Settings and the stand-in program -------------------------------------------------------------------
    void SetValue(const char16_t* Name, const std::string& Value)
    {
        // String values are stored as UTF-16 bytes, the way the registry holds them, and the size
        // passed on counts bytes and not characters.
        const std::vector<uint8> Bytes = TavTest::Utf16Bytes(std::u16string(*Wide(Value)));
        // Zero is the success code. A failed assertion leaves only this helper, not the calling
        // test. An empty text is still written as a value, which is how tests make a setting count
        // as missing.
        ASSERT_EQ(Registry->WriteValue(ERegistryRoot::CurrentUser, FWideString(ModsKey), FWideString(Name),
                                       ERegistryType::String, Bytes.data(), int32(Bytes.size())),
                  0);
    }
    // The journal lies below Root, so each test starts without one, and an absent file means that
    // no program was started.
    std::string Journal() const { return Root + "/program.jsonl"; }
    // The program's argument text: the script, its journal (a path with a blank, quoted) and what it does.
    void Program(const std::string& Action)
    {
        // The text reads: quoted script, quoted journal, action. The client appends its own
        // arguments, so a recorded vector holds the journal at 0, the action at 1 and the client's
        // arguments from 2 on.
        SetValue(u"ModSdkArguments", "\"" + TavTest::SourceDir() + "/Tests/Support/fake_modsdk.py\" \"" + Root +
                                         "/program.jsonl\" " + Action);
    }
    // For Program(0) the exact match on an integer wins over turning the literal 0 into a string,
    // so this overload is chosen and passes the text "0".
    void Program(int32 Code) { Program(std::to_string(Code)); }
    // The program's journal: each start's argument vector, and "end" for each end, in order.
    std::vector<std::vector<std::string>> Runs() const
    {
        std::vector<std::vector<std::string>> Out;
        // A missing journal is no error: the stream fails to open, the loop never runs and the
        // result is empty.
        std::ifstream In(Journal());
        for (std::string Line; std::getline(In, Line);)
        {
            const FJsonVariant Entry = TavTest::ParseWebJson(Line);
            std::vector<std::string> Record;
            // A record with an argv array is a start and anything else is an end, so a program
            // that ran to its end leaves two records and one that was killed leaves one.
            if (const FJsonElementArray* Argv = Entry.GetMember(u"argv").GetArray())
            {
                for (const FJsonVariant& Argument : *Argv)
                {
                    TArray<char> Utf8;
                    Utf8FromWide(*Argument.GetString(), Utf8);
                    Record.push_back(Utf8.GetData());
                }
            }
            else
            {
                Record.push_back("end");
            }
            Out.push_back(Record);
        }
        return Out;
    }
    // The process id the program's first start recorded; 0 before it started.
    int64 FirstPid() const
    {
        std::ifstream In(Journal());
        std::string Line;
        int64 Pid = 0;
        // Pid keeps its 0 when the file, its first line or the member is missing, which lets a
        // test poll this function while the program is still starting.
        if (std::getline(In, Line))
            TavTest::ParseWebJson(Line).GetMember(u"pid").TryGetInt64(Pid);
        return Pid;
    }
    static std::string GamePath()
    {
        char Path[PATH_MAX];
        // readlink writes no terminating null and returns -1 on failure, so the text is built from
        // the returned length, and a failure gives an empty path instead of a huge size.
        const ssize_t Length = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
        return std::string(Path, Length > 0 ? size_t(Length) : 0);
    }

    // ---- Lists -----------------------------------------------------------------------------------------------
    TAV_EResult Enumerate(int32 Type, FModsSeen& Seen, bool bWait = true)
    {
        // Type is a plain integer up to here so that a test can pass a value outside the
        // enumeration, such as 2.
        const TAV_Mods_EnumerateModsOptions Options{1, Player.Handle, TAV_EModEnumerationType(Type)};
        TAV_Mods_EnumerateMods(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_EnumerateModsCallbackInfo>);
        // Checked straight after the call, before any tick: an answer given inside the call would
        // already be in Codes.
        EXPECT_TRUE(Seen.Codes.empty()) << "answered on a later tick";
        if (bWait)
            Wait(Seen);
        // Without waiting there is no code yet, and TAV_UnexpectedError only fills the gap; such
        // callers ignore it, keep Seen alive and wait themselves.
        return Seen.Codes.empty() ? TAV_UnexpectedError : Seen.Codes.back();
    }
    TAV_EResult Enumerate(int32 Type)
    {
        FModsSeen Seen;
        return Enumerate(Type, Seen);
    }
    // The copied list of a type as "namespace/item/artifact title version" texts; the code in Code.
    std::vector<std::string> Copy(int32 Type, TAV_EResult* Code = nullptr)
    {
        const TAV_Mods_CopyModInfoOptions Options{1, Player.Handle, TAV_EModEnumerationType(Type)};
        // The pointer starts as a value that is neither null nor valid, so the null expected after
        // a failure shows that the function really wrote to it.
        TAV_Mods_ModInfo* Info = reinterpret_cast<TAV_Mods_ModInfo*>(0x1);
        const TAV_EResult Result = TAV_Mods_CopyModInfo(Mods(), &Options, &Info);
        if (Code)
            *Code = Result;
        std::vector<std::string> Out;
        if (Result != TAV_Success)
        {
            EXPECT_EQ(Info, nullptr);
            return Out;
        }
        EXPECT_NE(Info->Mods, nullptr) << "never null, also when empty";
        EXPECT_EQ(Info->Type, Type);
        for (int32 Index = 0; Index < Info->ModsCount; ++Index)
        {
            const TAV_Mod_Identifier& Mod = Info->Mods[Index];
            EXPECT_EQ(Mod.ApiVersion, 1);
            // The texts belong to Info, so they are copied into strings before the release below.
            // The first offered mod, for instance, becomes "ns/i0/a0 Mod 0 v0".
            Out.push_back(std::string(Mod.NamespaceId) + "/" + Mod.ItemId + "/" + Mod.ArtifactId + " " + Mod.Title +
                          " " + Mod.Version);
        }
        TAV_Mods_ModInfo_Release(Info);
        return Out;
    }
    std::vector<int32> Install(const TAV_Mod_Identifier& Mod, TAV_Bool bRemoveAfterExit, FModsSeen& Seen)
    {
        // The options carry the address of the caller's Mod, which lets a test check that the
        // callback returns that same pointer. Mod therefore has to live until the wait is over.
        const TAV_Mods_InstallModOptions Options{1, Player.Handle, &Mod, bRemoveAfterExit};
        TAV_Mods_InstallMod(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_InstallModCallbackInfo>);
        Wait(Seen);
        return Seen.Codes;
    }
    void Manifest(const std::string& Name, const std::string& Bytes)
    {
        // Binary mode and a std::string keep every byte, including the byte-order marks and the
        // zero bytes of the UTF-16 manifest.
        std::ofstream(Root + "/manifests/" + Name, std::ios::binary) << Bytes;
    }
    static std::string ManifestJson(const std::string& Id, const std::string& Location,
                                    const std::string& Categories = "[\"mods\"]",
                                    const std::string& Incomplete = "false")
    {
        // Id "1" gives art-1, item-1, "Mod 1" and version 1.1, which Copy shows as
        // "ns/item-1/art-1 Mod 1 1.1". Location is escaped because it may hold backslashes;
        // Categories and Incomplete are inserted as raw JSON so that a test can pass other kinds
        // of value. Extra is a member the reader has to pass over.
        return "{\"AppName\":\"art-" + Id + "\",\"CatalogItemId\":\"item-" + Id +
               "\",\"CatalogNamespace\":\"ns\","
               "\"InstallLocation\":" +
               TavTest::JsonString(Location) + ",\"bIsIncompleteInstall\":" + Incomplete + ",\"DisplayName\":\"Mod " +
               Id + "\",\"AppVersionString\":\"1." + Id + "\",\"AppCategories\":" + Categories +
               ",\"Extra\":{\"ignored\":true}}";
    }
    // Count mods for the platform's sandbox ("sandbox-1"), and one for another sandbox.
    void OfferMods(int32 Count, const std::string& Fault = "")
    {
        std::string List = "[";
        for (int32 Index = 0; Index < Count; ++Index)
        {
            const std::string Id = std::to_string(Index);
            List += std::string(Index ? "," : "") + "{\"title\":\"Mod " + Id +
                    "\",\"namespace\":\"ns\",\"itemId\":\"i" + Id + "\",\"artifactId\":\"a" + Id +
                    "\",\"offerId\":\"offer-" + Id + "\",\"modVersion\":\"v" + Id + "\"}";
        }
        List += "]";
        // A second call replaces the list of the sandbox: after 2500 and then 3 offered mods, an
        // enumeration finds 3.
        Backend().Control("PUT", "/control/mods", "{\"sandboxId\":\"sandbox-1\",\"mods\":" + List + "}");
        // This mod must never appear in a list; the exact sizes checked by the tests would be one
        // too high if the sandbox were ignored.
        Backend().Control("PUT", "/control/mods",
                          "{\"sandboxId\":\"sandbox-2\",\"mods\":[{\"title\":\"Elsewhere\",\"namespace\":\"ns\","
                          "\"itemId\":\"x\",\"artifactId\":\"x\",\"offerId\":\"x\",\"modVersion\":\"x\"}]}");
        if (!Fault.empty())
            Backend().Control("PUT", "/control/mods/fault", "{\"fault\":\"" + Fault + "\"}");
    }
    std::vector<int64> StartingPages()
    {
        std::vector<int64> Pages;
        for (const FJsonVariant& Entry : TavTest::BackendRequestsOf(u"mods-graphql"))
        {
            // The recorded body is itself JSON inside a string, so it is parsed a second time.
            const FJsonVariant Body = TavTest::ParseWebJson(TavTest::WebMember(Entry, u"body"));
            // A request without a readable StartingPage shows up as -1, so it cannot be taken for
            // page 0.
            int64 Page = -1;
            Body.GetMember(u"variables").GetMember(u"StartingPage").TryGetInt64(Page);
            Pages.push_back(Page);
        }
        return Pages;
    }

    // The usage counts of one export by outcome (success, failure, invalid usage, throttled, retry).
    std::vector<uint32> Usage(const char16_t* Api)
    {
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Platform);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"ModsClient") && Pair.Key.Second.EqualsIgnoreCase(Api))
                return std::vector<uint32>(Pair.Value.Counts, Pair.Value.Counts + 5);
        }
        // An export that was never counted has no entry and is given as five zeros, the same as
        // one whose counts are all zero.
        return std::vector<uint32>(5, 0);
    }
    std::vector<std::string> ModsLines()
    {
        // Taking the lines also removes them from the capture, so each call returns only what was
        // logged since the one before.
        std::vector<std::string> Out;
        for (const std::u16string& Text : TakeCategoryTexts("LogTAVMods"))
            Out.push_back(Narrow(FWideString(Text.c_str())));
        return Out;
    }

    std::string Root;
    std::unique_ptr<FFileRegistryBackend> Registry;
    // Members are destroyed in reverse order, so Config, declared before Platform, outlives it
    // even when SetUp stopped early.
    TavTest::FTestConfigStore Config{u"ModsClientTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FVellAccountId Player;
};

// ---- Checks -------------------------------------------------------------------------------------------------------

TEST_F(ModsClientTest, EveryCallChecksVersionUserIdentifierAndTypeAndAnswersOnALaterTick)
{
    const TAV_Mod_Identifier Good{1, "ns", "item", "artifact", nullptr, nullptr};
    const TAV_Mod_Identifier Version2{2, "ns", "item", "artifact", nullptr, nullptr};
    const TAV_Mod_Identifier NoItem{1, "ns", "", "artifact", nullptr, nullptr};
    const TAV_Mod_Identifier NullNamespace{1, nullptr, "item", "artifact", nullptr, nullptr};
    struct FCase
    {
        int32 Version;
        bool bUser;
        const TAV_Mod_Identifier* Mod;
        TAV_EResult Expected;
        const char* Line;
    };
    // Each case is wrong in just one respect, so its code can come from no other check. A null
    // Line means that the refusal has to be silent.
    const FCase Cases[] = {
        {2, true, &Good, TAV_IncompatibleVersion,
         "Incompatible TAV_Mods_UninstallMod version specified (2), expected range (1 to 1)"},
        {1, false, &Good, TAV_InvalidUser, nullptr},
        {1, true, nullptr, TAV_InvalidParameters, nullptr},
        {1, true, &Version2, TAV_IncompatibleVersion,
         "Incompatible TAV_Mod_Identifier version specified (2), expected range (1 to 1)"},
        {1, true, &NoItem, TAV_InvalidParameters, nullptr},
        {1, true, &NullNamespace, TAV_InvalidParameters, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        FModsSeen Seen;
        const TAV_Mods_UninstallModOptions Options{Case.Version, Case.bUser ? Player.Handle : nullptr, Case.Mod};
        TAV_Mods_UninstallMod(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_UninstallModCallbackInfo>);
        EXPECT_TRUE(Seen.Codes.empty());
        Wait(Seen);
        ASSERT_EQ(Seen.Codes, std::vector<int32>{Case.Expected});
        // This holds for the null identifier as well: a refused call still hands back what it was
        // given.
        EXPECT_EQ(Seen.Mods[0], Case.Mod) << "the options' own pointer";
        const std::vector<std::string> Lines = ModsLines();
        EXPECT_EQ(Lines, Case.Line ? std::vector<std::string>{Case.Line} : std::vector<std::string>{});
    }
    EXPECT_TRUE(GLaunched.empty()) << "nothing refused is handed on";

    // A type other than 0 and 1: silent in EnumerateMods, logged in CopyModInfo.
    FModsSeen Seen;
    EXPECT_EQ(Enumerate(2, Seen), TAV_InvalidParameters);
    EXPECT_TRUE(ModsLines().empty());
    TAV_EResult Code = TAV_Success;
    Copy(2, &Code);
    EXPECT_EQ(Code, TAV_InvalidParameters);
    EXPECT_EQ(ModsLines(),
              std::vector<std::string>{"Invalid parameter TAV_Mods_CopyModInfoOptions.Type reason: unknown "
                                       "type."});
    const TAV_Mods_CopyModInfoOptions Old{2, Player.Handle, TAV_ModEnum_Installed};
    TAV_Mods_ModInfo* Info = nullptr;
    EXPECT_EQ(TAV_Mods_CopyModInfo(Mods(), &Old, &Info), TAV_IncompatibleVersion);
    EXPECT_EQ(Info, nullptr);
    // Releasing null has to be accepted; the check is simply that the call returns.
    TAV_Mods_ModInfo_Release(nullptr);

    // Only the refusals are counted, each as invalid usage; an enumeration that succeeds counts nothing.
    EXPECT_EQ(Usage(u"TAV_Mods_UninstallMod"), (std::vector<uint32>{0, 0, 6, 0, 0}));
    // The two refusals are the unknown type asked for through Copy and the options with version 2.
    EXPECT_EQ(Usage(u"TAV_Mods_CopyModInfo"), (std::vector<uint32>{0, 0, 2, 0, 0}));
    EXPECT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Success);
    // The one invalid usage is the call with type 2 further up; the successful enumeration on the
    // line before leaves the counts as they were.
    EXPECT_EQ(Usage(u"TAV_Mods_EnumerateMods"), (std::vector<uint32>{0, 0, 1, 0, 0}));
}

// ---- Installed mods -----------------------------------------------------------------------------------------------

TEST_F(ModsClientTest, InstalledModsComeFromTheManifestsThatHoldTheGame)
{
    TAV_EResult Code = TAV_Success;
    EXPECT_TRUE(Copy(TAV_ModEnum_Installed, &Code).empty());
    EXPECT_EQ(Code, TAV_NotFound) << "before any enumeration";
    // The manifest folder is still empty. The enumeration succeeds all the same, and from then on
    // copying gives an empty list instead of TAV_NotFound.
    ASSERT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Success);
    EXPECT_TRUE(Copy(TAV_ModEnum_Installed, &Code).empty());
    EXPECT_EQ(Code, TAV_Success) << "an empty list is a list";

    const std::string Game = GamePath();
    const std::string Folder = Game.substr(0, Game.rfind('/'));
    std::string Backslashed = Folder;
    for (char& Unit : Backslashed)
    {
        if (Unit == '/')
            Unit = '\\';
    }
    std::string Upper = Folder;
    for (char& Unit : Upper)
        Unit = char(toupper(static_cast<unsigned char>(Unit)));
    Manifest("a.item", ManifestJson("1", Folder));
    // Several variations at once: an extension in capitals, backslashes as separators, one more at
    // the end, and the wanted category in other letter case and in second place.
    Manifest("B.ITEM", ManifestJson("2", Backslashed + "\\", "[\"Tools\",\"Mods\"]"));
    // The same folder in capitals behind a UTF-8 byte-order mark: the mark has to be skipped and
    // the paths compared without regard to case.
    Manifest("c.item", "\xEF\xBB\xBF" + ManifestJson("3", Upper));
    {
        // UTF-16 little-endian with its byte-order mark.
        const std::string Text = ManifestJson("4", Game);
        std::string Bytes = "\xFF\xFE";
        // A zero byte after each character makes UTF-16 of ASCII text only, so 'A' becomes 41 00.
        // The location here is the executable itself and not its folder, which must match too.
        for (char Unit : Text)
            Bytes += std::string{Unit, '\0'};
        Manifest("d.item", Bytes);
    }
    // Cutting three characters off the executable's path leaves a text that is its prefix but no
    // folder above it. A plain prefix comparison would wrongly list this mod.
    Manifest("prefix.item", ManifestJson("5", Game.substr(0, Game.size() - 3)));
    Manifest("other.item", ManifestJson("6", "/elsewhere"));
    // The flag is the number 1 instead of a boolean; the mod must not be listed.
    Manifest("incomplete.item", ManifestJson("7", Folder, "[\"mods\"]", "1"));
    Manifest("tools.item", ManifestJson("8", Folder, "[\"tools\"]"));
    // The location "/" holds every executable, so only the missing AppCategories can keep this
    // manifest out. The next one does the same with a number as AppName.
    Manifest("nocategories.item", "{\"AppName\":\"a\",\"CatalogItemId\":\"i\",\"CatalogNamespace\":\"n\","
                                  "\"InstallLocation\":\"/\",\"bIsIncompleteInstall\":false,\"DisplayName\":\"d\","
                                  "\"AppVersionString\":\"v\"}");
    Manifest("numbers.item", "{\"AppName\":9,\"CatalogItemId\":\"i\",\"CatalogNamespace\":\"n\","
                             "\"InstallLocation\":\"/\",\"bIsIncompleteInstall\":false,\"DisplayName\":\"d\","
                             "\"AppVersionString\":\"v\",\"AppCategories\":[\"mods\"]}");
    Manifest("broken.item", "{not json");
    Manifest("array.item", "[]");
    Manifest("empty.item", "");
    // The name only contains ".item" and does not end with it. The folder after it does end that
    // way, and the manifest inside shows that subfolders are not searched.
    Manifest("a.item.bak", ManifestJson("9", Folder));
    fs::create_directories(Root + "/manifests/dir.item");
    std::ofstream(Root + "/manifests/dir.item/e.item") << ManifestJson("10", Folder);

    ASSERT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Success);
    std::vector<std::string> Listed = Copy(TAV_ModEnum_Installed);
    // A directory is read in no fixed order, so the list is sorted before it is compared.
    std::sort(Listed.begin(), Listed.end());
    EXPECT_EQ(Listed, (std::vector<std::string>{"ns/item-1/art-1 Mod 1 1.1", "ns/item-2/art-2 Mod 2 1.2",
                                                "ns/item-3/art-3 Mod 3 1.3", "ns/item-4/art-4 Mod 4 1.4"}));
    EXPECT_TRUE(ModsLines().empty()) << "skipped manifests are not logged";

    // A failed read leaves the earlier list; without a manifest folder there is nothing to read.
    SetValue(u"ModSdkMetadataDir", "");
    EXPECT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Mods_CannotGetManifestLocation);
    EXPECT_EQ(ModsLines(), std::vector<std::string>{"Can't get Manifest metadata location."});
    EXPECT_EQ(Copy(TAV_ModEnum_Installed).size(), 4u);
}

TEST_F(ModsClientTest, SettingsOthersCouldWriteAreNotTaken)
{
    // With "/" as its location the manifest would be listed at once, so only the permissions of
    // the settings file can make the first enumeration fail.
    Manifest("a.item", ManifestJson("1", "/"));
    const std::string Values = Root + "/registry/software/vell%0020games/tav/.values";
    ASSERT_TRUE(fs::exists(Values)) << Values;
    // Mode 0666 lets the group and others write the file that holds the settings, and the client
    // then refuses to take the folder from it.
    ASSERT_EQ(chmod(Values.c_str(), 0666), 0);
    EXPECT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Mods_CannotGetManifestLocation);
    const std::vector<std::string> Lines = ModsLines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], "The ModSdk settings are not the user's own or others may write them; ModSdkMetadataDir is "
                        "ignored until that is mended.");
    // Only the mode changes back. The values were never rewritten, so the success that follows
    // shows they were ignored and not lost.
    ASSERT_EQ(chmod(Values.c_str(), 0600), 0);
    EXPECT_EQ(Enumerate(TAV_ModEnum_Installed), TAV_Success);
    EXPECT_EQ(Copy(TAV_ModEnum_Installed).size(), 1u);
}

// ---- All available mods -------------------------------------------------------------------------------------------

TEST_F(ModsClientTest, AvailableModsArePagedUntilTheTotalAndPageZeroStartsAfresh)
{
    // With 1000 mods to a page, 2500 need three requests: pages 0 and 1 are full and page 2 brings
    // the last 500.
    OfferMods(2500);
    FModsSeen Seen;
    ASSERT_EQ(Enumerate(TAV_ModEnum_AllAvailable, Seen), TAV_Success);
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_Success}) << "one completion";
    EXPECT_EQ(StartingPages(), (std::vector<int64>{0, 1, 2}));
    const std::vector<std::string> Listed = Copy(TAV_ModEnum_AllAvailable);
    ASSERT_EQ(Listed.size(), 2500u);
    EXPECT_EQ(Listed[0], "ns/i0/a0 Mod 0 v0");
    EXPECT_EQ(Listed[2499], "ns/i2499/a2499 Mod 2499 v2499") << "only this sandbox's mods, in order";

    // The request: the query's variables, written by the JSON writer, and no credentials of its own.
    const std::vector<FJsonVariant> Asked = TavTest::BackendRequestsOf(u"mods-graphql");
    const FJsonVariant Body = TavTest::ParseWebJson(TavTest::WebMember(Asked[0], u"body"));
    EXPECT_EQ(TavTest::WebMember(Body.GetMember(u"variables"), u"sandboxId"), "sandbox-1");
    // The query names Windows although this test runs on Linux.
    EXPECT_EQ(TavTest::WebMember(Body.GetMember(u"variables"), u"PlatformName"), "Windows");
    int32 Max = 0;
    EXPECT_TRUE(Body.GetMember(u"variables").GetMember(u"MaxAvailableMods").TryGetInt32(Max));
    EXPECT_EQ(Max, 1000);
    EXPECT_NE(TavTest::WebMember(Body, u"query").find("elements{title namespace itemId artifactId offerId modVersion}"),
              std::string::npos);

    OfferMods(3);
    ASSERT_EQ(Enumerate(TAV_ModEnum_AllAvailable), TAV_Success);
    EXPECT_EQ(Copy(TAV_ModEnum_AllAvailable).size(), 3u) << "page 0 empties the list";
    // No offers at all is still a successful enumeration, and the copy gives an empty list with
    // TAV_Success rather than TAV_NotFound.
    OfferMods(0);
    ASSERT_EQ(Enumerate(TAV_ModEnum_AllAvailable), TAV_Success);
    TAV_EResult Code = TAV_UnexpectedError;
    EXPECT_TRUE(Copy(TAV_ModEnum_AllAvailable, &Code).empty());
    EXPECT_EQ(Code, TAV_Success);
}

TEST_F(ModsClientTest, MalformedOrEndlessAnswersEndTheEnumeration)
{
    struct FCase
    {
        const char* Fault;
        int32 Offered;
        TAV_EResult Expected;
        size_t Kept;
        size_t Requests;
    };
    // The first three faults spoil page 0 itself, so nothing is kept and no second page is asked
    // for. The other two offer 1500 mods, of which page 0 holds 1000.
    const FCase Cases[] = {
        {"no-offer", 5, TAV_UnrecognizedResponse, 0, 1},
        {"wrong-kinds", 5, TAV_UnrecognizedResponse, 0, 1},
        {"not-json", 5, TAV_UnrecognizedResponse, 0, 1},
        // Total 1500, but page 1 adds nothing: the records of page 0 stay.
        {"empty-pages", 1500, TAV_UnrecognizedResponse, 1000, 2},
        // Every answer is page 0 again: no more than the total's two pages are asked for.
        {"stuck", 1500, TAV_UnrecognizedResponse, 1000, 2},
    };
    for (const FCase& Case : Cases)
    {
        // Clearing for each case makes the request count start at zero again.
        Backend().Clear();
        OfferMods(Case.Offered, Case.Fault);
        EXPECT_EQ(Enumerate(TAV_ModEnum_AllAvailable), Case.Expected) << Case.Fault;
        // Copy returns an empty vector for an empty list as well as for a failed copy, so a Kept
        // of 0 does not tell the two apart.
        EXPECT_EQ(Copy(TAV_ModEnum_AllAvailable).size(), Case.Kept) << Case.Fault;
        EXPECT_EQ(StartingPages().size(), Case.Requests) << Case.Fault;
    }
}

TEST_F(ModsClientTest, ARetriedPageIsReportedFirstAndASecondEnumerationWaits)
{
    OfferMods(2);
    // Only the next request fails; the retry allowed by the configuration then gets the real
    // answer.
    Backend().Inject("mods-graphql", 1, 503);
    FModsSeen First;
    FModsSeen Second;
    // Both calls are made before any tick, so the second meets the first while it is still
    // pending.
    Enumerate(TAV_ModEnum_AllAvailable, First, false);
    Enumerate(TAV_ModEnum_AllAvailable, Second, false);
    Wait(First);
    Wait(Second);
    EXPECT_EQ(First.Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    // The second call gets a refusal of its own and does not share the first one's result.
    EXPECT_EQ(Second.Codes, std::vector<int32>{TAV_AlreadyPending});
    EXPECT_EQ(First.Users[0], Player.Handle);
    EXPECT_EQ(Copy(TAV_ModEnum_AllAvailable).size(), 2u);
}

// ---- Hand-offs ----------------------------------------------------------------------------------------------------

TEST_F(ModsClientTest, InstallEnumeratesOnceThenHandsTheModToTheLauncherAndTheProgram)
{
    OfferMods(3);
    // The namespace in capitals still finds the offer.
    const TAV_Mod_Identifier Mod{1, "NS", "i1", "a1", nullptr, nullptr};
    FModsSeen Seen;
    ASSERT_EQ(Install(Mod, 0, Seen), std::vector<int32>{TAV_Success});
    EXPECT_EQ(Seen.Mods[0], &Mod);
    EXPECT_EQ(Seen.Users[0], Player.Handle);
    EXPECT_EQ(StartingPages().size(), 1u) << "the list was not cached yet";

    std::string EncodedGame;
    for (const char Unit : GamePath())
    {
        char Escaped[4];
        snprintf(Escaped, sizeof(Escaped), "%%%02X", static_cast<unsigned char>(Unit));
        // Letters, digits and - _ . ~ stay as they are and every other byte becomes a percent sign
        // with two capital hex digits, so "/tmp" turns into "%2Ftmp".
        EncodedGame += isalnum(static_cast<unsigned char>(Unit)) || strchr("-_.~", Unit) ? std::string(1, Unit)
                                                                                         : std::string(Escaped);
    }
    ASSERT_EQ(GLaunched.size(), 1u);
    // The namespace is passed on as the game wrote it, NS, although the offer was found under ns;
    // the offer id comes from the list. The URL writes False with a capital and the program's
    // argument below writes it in lower case.
    EXPECT_EQ(GLaunched[0], "com.vaverazid.launcher://apps/" + EncodedGame +
                                "?ModNamespace=NS&ModItemId=i1&ModArtifactId=a1&action=install&silent=true"
                                "&ModOfferId=offer-1&RemoveAfterExit=False");
    const std::vector<std::vector<std::string>> Ran = Runs();
    ASSERT_EQ(Ran.size(), 2u);
    EXPECT_EQ(Ran[0], (std::vector<std::string>{Journal(), "0", "-GameExecutablePath=" + GamePath(), "-ModNamespace=NS",
                                                "-ModItemId=i1", "-ModArtifactId=a1", "-ModOfferId=offer-1",
                                                "-RemoveAfterExit=false", "-Action=install"}));

    // Cached now: no further request. Ids with a quote, a blank and non-ASCII text reach the program unchanged.
    Backend().Control("PUT", "/control/mods",
                      "{\"sandboxId\":\"sandbox-1\",\"mods\":[{\"title\":\"Q\",\"namespace\":\"n\\\" -Action=x\","
                      "\"itemId\":\"\\u00e9 \",\"artifactId\":\"a\",\"offerId\":\"o\\\"\",\"modVersion\":\"1\"}]}");
    ASSERT_EQ(Enumerate(TAV_ModEnum_AllAvailable), TAV_Success);
    // This drops the requests recorded so far, so an empty StartingPages after the install shows
    // that the cached list was used.
    Backend().Clear();
    // The namespace tries to look like a closing quote and a further argument. It has to arrive as
    // one argument, and the UTF-8 bytes C3 A9 have to arrive unchanged.
    const TAV_Mod_Identifier Quoted{1, "n\" -Action=x", "\xC3\xA9 ", "a", nullptr, nullptr};
    FModsSeen Again;
    EXPECT_EQ(Install(Quoted, 1, Again), std::vector<int32>{TAV_Success});
    EXPECT_TRUE(StartingPages().empty());
    ASSERT_EQ(GLaunched.size(), 2u);
    EXPECT_NE(GLaunched[1].find("?ModNamespace=n%22%20-Action%3Dx&ModItemId=%C3%A9%20&"), std::string::npos)
        << GLaunched[1];
    EXPECT_NE(GLaunched[1].find("&ModOfferId=o%22&RemoveAfterExit=True"), std::string::npos);
    const std::vector<std::vector<std::string>> Later = Runs();
    ASSERT_EQ(Later.size(), 4u);
    // Record 2 is the start of the second run, after the start and end of the first. Skipping
    // three entries leaves out the journal, the action and the game path.
    EXPECT_EQ(std::vector<std::string>(Later[2].begin() + 3, Later[2].end()),
              (std::vector<std::string>{"-ModNamespace=n\" -Action=x", "-ModItemId=\xC3\xA9 ", "-ModArtifactId=a",
                                        "-ModOfferId=o\"", "-RemoveAfterExit=true", "-Action=install"}));

    // A mod the backend does not offer.
    const TAV_Mod_Identifier Unknown{1, "n", "nothing", "a", nullptr, nullptr};
    FModsSeen Missing;
    EXPECT_EQ(Install(Unknown, 0, Missing), std::vector<int32>{TAV_NotFound});
    // The count is still 2: a mod without an offer is refused before the launcher is opened.
    EXPECT_EQ(GLaunched.size(), 2u);
}

TEST_F(ModsClientTest, OperationsRunOneAtATimeAndTheExitCodeIsTheResult)
{
    const TAV_Mod_Identifier Mod{1, "ns", "item", "artifact", nullptr, nullptr};
    struct FCase
    {
        std::string Action;
        TAV_EResult Expected;
    };
    // The number is the program's exit code and Expected is how the client reports it; 17 and 255
    // both end as TAV_UnexpectedError. The killed program must stay last, because it writes no end
    // record and would shift the pairs checked below.
    const std::vector<FCase> Cases = {
        {"0/0.2", TAV_Success},        {"6", TAV_InvalidParameters},   {"15", TAV_InvalidParameters},
        {"14", TAV_InvalidAuth},       {"16", TAV_Mods_UnsupportedOS}, {"17", TAV_UnexpectedError},
        {"1", TAV_Mods_CriticalError}, {"255", TAV_UnexpectedError},   {"kill", TAV_UnexpectedError},
    };
    // The vector gets its full size first, because the calls keep the addresses of its elements
    // and growing it would move them.
    std::vector<FModsSeen> Seen(Cases.size());
    for (size_t Index = 0; Index < Cases.size(); ++Index)
    {
        // The settings are read when the call is made.
        Program(Cases[Index].Action);
        // Even cases update and odd ones uninstall, so both kinds go through the same queue. The
        // options end with their block, before the first tick, so the call must have taken what it
        // needs from them.
        if (Index % 2 == 0)
        {
            const TAV_Mods_UpdateModOptions Options{1, Player.Handle, &Mod};
            TAV_Mods_UpdateMod(Mods(), &Options, &Seen[Index], &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
        }
        else
        {
            const TAV_Mods_UninstallModOptions Options{1, Player.Handle, &Mod};
            TAV_Mods_UninstallMod(Mods(), &Options, &Seen[Index], &OnModsAnswer<TAV_Mods_UninstallModCallbackInfo>);
        }
    }
    EXPECT_TRUE(GLaunched.empty()) << "started on the tick after the call";
    Platform->Tick();
    EXPECT_EQ(GLaunched.size(), 1u);
    // The operation already started still counts as queued, so all nine are there after the first
    // tick.
    EXPECT_EQ(Client().GetQueuedOperationCount(), int32(Cases.size()));
    // Operations finish in the order of the calls, so a final answer to the last one means that
    // all have been answered.
    ASSERT_TRUE(Pump([&] { return Seen.back().Final(); }));
    for (size_t Index = 0; Index < Cases.size(); ++Index)
        EXPECT_EQ(Seen[Index].Codes, std::vector<int32>{Cases[Index].Expected}) << Cases[Index].Action;

    // One at a time: each run ended (or was killed) before the next started.
    const std::vector<std::vector<std::string>> Ran = Runs();
    // Nine runs give 9 starts but only 8 ends, 17 records in all, since the killed program writes
    // none. The loop stops before that last unpaired start.
    ASSERT_EQ(Ran.size(), 2 * Cases.size() - 1);
    for (size_t Index = 0; Index + 1 < Ran.size(); Index += 2)
    {
        EXPECT_EQ(Ran[Index][1], Cases[Index / 2].Action);
        EXPECT_EQ(Ran[Index + 1], std::vector<std::string>{"end"}) << Index;
    }
    EXPECT_EQ(Ran[0].back(), "-Action=update");
    EXPECT_EQ(Ran[2].back(), "-Action=remove");
    ASSERT_EQ(GLaunched.size(), Cases.size());
    EXPECT_NE(GLaunched[1].find("&action=remove&silent=true"), std::string::npos);
    // The second URL belongs to an uninstall, and the offer id and the removal flag are sent for
    // installs only.
    EXPECT_EQ(GLaunched[1].find("ModOfferId"), std::string::npos);
    EXPECT_EQ(GLaunched[1].find("RemoveAfterExit"), std::string::npos);
    EXPECT_EQ(Client().GetQueuedOperationCount(), 0);
}

TEST_F(ModsClientTest, MissingSettingsAndFailedLaunchesAreReported)
{
    const TAV_Mod_Identifier Mod{1, "ns", "item", "artifact", nullptr, nullptr};
    const auto Update = [&](FModsSeen& Seen)
    {
        const TAV_Mods_UpdateModOptions Options{1, Player.Handle, &Mod};
        TAV_Mods_UpdateMod(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
        Wait(Seen);
        return Seen.Codes;
    };
    SetValue(u"ModSdkArguments", "");
    FModsSeen Empty;
    EXPECT_EQ(Update(Empty), std::vector<int32>{TAV_Mods_ModSdkCommandIsEmpty});
    EXPECT_EQ(ModsLines(), std::vector<std::string>{"Can't get ModSdk setup, command and/or arguments."});
    EXPECT_TRUE(GLaunched.empty()) << "refused before anything opens";

    // The arguments work again, so the veto is the only thing left that can fail.
    Program(0);
    GVetoLaunch = true;
    FModsSeen Vetoed;
    EXPECT_EQ(Update(Vetoed), std::vector<int32>{TAV_Mods_ModSdkProcessCreationFailed});
    // The launcher is tried first: its URL was recorded and then refused, and the program was not
    // started after that.
    EXPECT_EQ(GLaunched.size(), 1u);
    EXPECT_TRUE(Runs().empty()) << "no program without the launcher";

    GVetoLaunch = false;
    // Now the launcher opens and the program is what cannot be started; the game sees the same
    // code for both.
    SetValue(u"ModSdkCommand", Root + "/no-such-program");
    FModsSeen Missing;
    EXPECT_EQ(Update(Missing), std::vector<int32>{TAV_Mods_ModSdkProcessCreationFailed});
}

TEST_F(ModsClientTest, AnApplicationToWaitForHoldsTheOperationUntilItsProgramEnds)
{
    const TAV_Mod_Identifier Mod{1, "ns", "item", "artifact", nullptr, nullptr};
    // This test program runs, so the poll starts the ModSdk program at once, waits for it and reports it.
    const std::string Game = GamePath();
    // The setting takes the bare file name of the application, so the folder is cut off.
    SetValue(u"ModSdkAppToCheck", Game.substr(Game.rfind('/') + 1));
    Program("16/0.1");
    FModsSeen Seen;
    const TAV_Mods_UpdateModOptions Options{1, Player.Handle, &Mod};
    TAV_Mods_UpdateMod(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
    Wait(Seen);
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_Mods_UnsupportedOS});
    EXPECT_EQ(Runs().size(), 2u);

    // An application that never runs: the operation waits, and ends canceled when the client shuts down; the
    // next one never starts.
    SetValue(u"ModSdkAppToCheck", "no-such-application-xyz");
    FModsSeen Waiting;
    FModsSeen Queued;
    TAV_Mods_UpdateMod(Mods(), &Options, &Waiting, &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
    TAV_Mods_UpdateMod(Mods(), &Options, &Queued, &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
    for (int32 Tick = 0; Tick < 20; ++Tick)
        Platform->Tick();
    EXPECT_TRUE(Waiting.Codes.empty());
    // One URL is from the finished operation and one from the waiting one, so the launcher is
    // opened before the wait for the application begins. The queued operation has opened nothing.
    EXPECT_EQ(GLaunched.size(), 2u);
    Client().Shutdown();
    for (int32 Tick = 0; Tick < 5; ++Tick)
        Platform->Tick();
    EXPECT_EQ(Waiting.Codes, std::vector<int32>{TAV_Canceled});
    EXPECT_TRUE(Queued.Codes.empty()) << "a queued operation is dropped unreported";
    // Still the start and end of the first operation: neither the canceled nor the dropped one
    // started a program.
    EXPECT_EQ(Runs().size(), 2u);
}
TEST_F(ModsClientTest, AProgramStillRunningAtShutdownIsNotReportedButStillReaped)
{
    const TAV_Mod_Identifier Mod{1, "ns", "item", "artifact", nullptr, nullptr};
    Program("0/0.5");
    FModsSeen Seen;
    const TAV_Mods_UpdateModOptions Options{1, Player.Handle, &Mod};
    TAV_Mods_UpdateMod(Mods(), &Options, &Seen, &OnModsAnswer<TAV_Mods_UpdateModCallbackInfo>);
    // A recorded process id proves that the program is really running before the client is shut
    // down.
    ASSERT_TRUE(Pump([&] { return FirstPid() != 0; }));
    // A process that has ended keeps its /proc entry until its parent collects it, so the entry
    // disappears only once that has happened.
    const std::string Entry = "/proc/" + std::to_string(FirstPid());
    Client().Shutdown();
    // Gone from the process table once it ended: no zombie is left behind.
    EXPECT_TRUE(Pump([&] { return !fs::exists(Entry); }, 10));
    // The end record shows that the program was left to finish and was not killed by the shutdown.
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_TRUE(Seen.Codes.empty());
}
} // namespace
