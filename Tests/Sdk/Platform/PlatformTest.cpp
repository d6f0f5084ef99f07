/// \file Tests of the platform object: options, creation, tick, shutdown, components, statuses and listeners.
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/ComponentRegistrations.h"
#include "Sdk/Platform/IdRules.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Rtc/Admin/RTCAdminClient.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Support/TestIntegratedPlatform.h"

#include "Support/ContainerPrinters.h"
#include "Support/LogCapture.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
using TavTest::DefaultPlatformOptions;
using TavTest::FTestPlatform;

// Not set back between tests, so tests work with differences such as GNow += 3.0 and never with an
// absolute value.
double GNow = 1000.0;
// The boot line test reads this starting moment back as text, so it has to run before the
// application status test, which moves the value and does not restore it.
int64 GUtcTicks = FCalendarTime(2024, 5, 1, 12, 0, 0).TickCount;
// A plain function reading a global, because the clock seam takes function pointers and a lambda
// with captures would not fit.
double FakeSeconds()
{
    return GNow;
}
FCalendarTime FakeUtcNow()
{
    return FCalendarTime::FromTicks(GUtcTicks);
}

// Widens byte by byte, which is right for ASCII only. The tests pass it result names and decimal
// numbers. Text must not be null.
std::u16string U16(const char* Text)
{
    return std::u16string(Text, Text + std::strlen(Text));
}

// Captured lines, a fresh configuration store, every LogTAV line enabled and a clock the test drives.
class PlatformTest : public TavTest::FProcessLogTest
{
protected:
    // The base class comes first because it sets up the log capture. If the Steam runtime cannot
    // be opened, the assertion skips the test body, while TearDown still runs and restores the
    // rest.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAV.GetVerbosity();
        LogTAV.SetVerbosity(EVerbosity::VeryVerbose);
        FPlatformClockSeam::SetForTesting(&FakeSeconds, &FakeUtcNow);
        ASSERT_TRUE(SteamRuntime.Open(TAV_TEST_STEAM_RUNTIME));
        SteamRuntime.SetLoggedOn(1, 76561197960287930ull);
    }
    // Undoes SetUp in reverse. The two null functions give the real clocks back to whatever runs
    // next in this process.
    void TearDown() override
    {
        SteamRuntime.Close();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        LogTAV.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    // Hands out the captured lines and empties the capture. A bare call is therefore used to throw
    // away earlier lines, so that the next check sees only what the following step logged.
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }
    // Compares whole lines and uses up everything captured so far, even lines after the match. Two
    // checks on the output of one step cannot both go through it; such tests take Lines() once and
    // search the result.
    bool Logged(const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines())
        {
            if (Line == Text)
                return true;
        }
        return false;
    }
    // The tests that use it call it before the platform is made, so that creation already finds
    // the value in the store.
    void SetConfig(const char16_t* Key, const char16_t* Value)
    {
        Config.Store.SetString(u"DEVERU", Key, Value, GDefaultConfigFile);
    }

    TavTest::FTestConfigStore Config{u"PlatformTest.ini"};
    uint8 PreviousVerbosity = 0;
    TavTest::FSteamRuntimeControl SteamRuntime;
};

const FComponentSlot* Slot(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* Name)
{
    return Platform->FindSlotByName(Name);
}

// False both for a name without a slot and for a slot that holds no component, so a misspelt name
// looks like an absent component.
bool Has(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* Name)
{
    const FComponentSlot* Found = Slot(Platform, Name);
    return Found && *Found;
}

// The number that SetFailingTypeIndexForTesting expects. The registration is used without a null
// check, so SlotName has to be a registered one.
int32 TypeIndexOf(const char16_t* SlotName)
{
    return FindComponentRegistration(SlotName)->TypeIndex();
}
} // namespace

// ---- Options ----------------------------------------------------------------------------------------------------

TEST_F(PlatformTest, OptionsAreCheckedInOrderWithTheExactLineAndCode)
{
    // One byte over the limit and exactly at it. Both strings have to outlive the loop, because
    // the options hold bare pointers into them.
    const std::string Long65(65, 'a');
    const std::string Long64(64, 'a');
    struct FCase
    {
        const char* Label;
        std::function<void(TAV_Platform_Options&)> Change;
        TAV_EResult Expected;
        std::u16string Line;
    };
    // Every case starts from valid options and changes what its label says; an empty Line marks a
    // record that is accepted. The lengths named in the two code messages still pass: four letters
    // of country and nine of locale are accepted, five and ten are refused.
    const std::vector<FCase> Cases = {
        {"version 0", [](auto& O) { O.ApiVersion = 0; }, TAV_IncompatibleVersion,
         u"Incompatible TAV_Platform_Create version specified (0), expected range (1 to 13)"},
        {"version 14", [](auto& O) { O.ApiVersion = 14; }, TAV_IncompatibleVersion,
         u"Incompatible TAV_Platform_Create version specified (14), expected range (1 to 13)"},
        {"null product", [](auto& O) { O.ProductId = nullptr; }, TAV_NotConfigured, u"ProductId cannot be null"},
        {"null sandbox", [](auto& O) { O.SandboxId = nullptr; }, TAV_NotConfigured, u"SandboxId cannot be null"},
        {"null client id", [](auto& O) { O.ClientCredentials.ClientId = nullptr; }, TAV_NotConfigured,
         u"ClientCredentials.ClientId cannot be null"},
        {"null secret", [](auto& O) { O.ClientCredentials.ClientSecret = nullptr; }, TAV_NotConfigured,
         u"ClientCredentials.ClientSecret cannot be null"},
        {"null deployment", [](auto& O) { O.DeploymentId = nullptr; }, TAV_NotConfigured,
         u"DeploymentId cannot be null"},
        {"empty product", [](auto& O) { O.ProductId = ""; }, TAV_NotConfigured,
         u"ProductId must be an ANSI string between 1 and 64 in length"},
        {"65 bytes", [&](auto& O) { O.SandboxId = Long65.c_str(); }, TAV_NotConfigured,
         u"SandboxId must be an ANSI string between 1 and 64 in length"},
        {"tab", [](auto& O) { O.ClientCredentials.ClientSecret = "a\tb"; }, TAV_NotConfigured,
         u"ClientCredentials.ClientSecret must be an ANSI string between 1 and 64 in length"},
        {"byte 0x80", [](auto& O) { O.DeploymentId = "d\x80"; }, TAV_NotConfigured,
         u"DeploymentId must be an ANSI string between 1 and 64 in length"},
        {"empty key", [](auto& O) { O.EncryptionKey = ""; }, TAV_NotConfigured, u"Encryption key cannot be empty"},
        {"non-hex key", [](auto& O) { O.EncryptionKey = "12g4"; }, TAV_InvalidParameters,
         u"Encryption key can only be hex digits"},
        {"empty country", [](auto& O) { O.OverrideCountryCode = ""; }, TAV_NotConfigured,
         u"CountryCode cannot be empty"},
        {"5-letter country", [](auto& O) { O.OverrideCountryCode = "ABCDE"; }, TAV_LimitExceeded,
         u"CountryCode must be less than (4) characters"},
        {"empty locale", [](auto& O) { O.OverrideLocaleCode = ""; }, TAV_NotConfigured, u"LocaleCode cannot be empty"},
        {"10-unit locale", [](auto& O) { O.OverrideLocaleCode = "abcdefghij"; }, TAV_LimitExceeded,
         u"LocaleCode must be less than (9) characters"},
        {"version 3 skips deployment",
         [](auto& O)
         {
             // The same null pointer is refused under the default version, so this shows that the
             // check depends on the version the caller states.
             O.ApiVersion = 3;
             O.DeploymentId = nullptr;
         },
         TAV_Success, u""},
        {"version 1 skips key and codes",
         [](auto& O)
         {
             // Both values would be refused in a newer record. They are set together to show that
             // neither is looked at for version 1.
             O.ApiVersion = 1;
             O.EncryptionKey = "";
             O.OverrideCountryCode = "";
         },
         TAV_Success, u""},
        {"64 bytes, 4 and 9 codes",
         [&](auto& O)
         {
             O.ClientCredentials.ClientId = Long64.c_str();
             O.OverrideCountryCode = "ABCD";
             O.OverrideLocaleCode = "abcdefghi";
         },
         TAV_Success, u""},
    };
    for (const FCase& Case : Cases)
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Case.Change(Options);
        // Drops the lines left by the creation attempt of the previous case, so that Got holds
        // those of the validator alone.
        Lines();
        EXPECT_EQ(ValidatePlatformOptions(&Options), Case.Expected) << Case.Label;
        const std::vector<std::u16string> Got = Lines();
        // Accepted options must be silent, so any line at all is a failure here.
        if (Case.Line.empty())
        {
            EXPECT_TRUE(Got.empty()) << Case.Label;
            continue;
        }
        // Exactly one line: the check stops at the first fault. It is an assertion that ends the
        // test, because Got[0] is read next.
        ASSERT_EQ(Got.size(), 1u) << Case.Label;
        EXPECT_EQ(Got[0], Case.Line) << Case.Label;
        // Creation refuses the same options and names the result.
        EXPECT_FALSE(CreatePlatform(u"Game", u"1", 0, &Options)) << Case.Label;
        EXPECT_TRUE(Logged(u"Invalid input platform options. TAV_EResult: " + U16(TAV_EResult_ToString(Case.Expected))))
            << Case.Label;
    }
}

// A second, stricter rule after the length check of the options. "a" passes that check, which
// allows one character, and is refused only here. Trimming comes first, so " ab " becomes a valid
// "ab" while " d " shrinks to one letter and fails.
TEST_F(PlatformTest, IdsAreTrimmedThenNeedTwoToSixtyFourLettersDigitsOrDashes)
{
    // Two characters and 62 digits make 64, the longest id allowed.
    const std::string Max = "d-" + std::string(62, '9');
    struct FCase
    {
        const char* ProductId;
        const char* SandboxId;
        const char* DeploymentId;
        const char16_t* Line;
    };
    const FCase Cases[] = {
        {" ab ", "s-1", "d-1", nullptr},
        {"ab", "s-1", "d-1", nullptr},
        {"a", "s-1", "d-1", u"Invalid product id passed into TAV_Platform_Create."},
        {"a_b", "s-1", "d-1", u"Invalid product id passed into TAV_Platform_Create."},
        {"a b", "s-1", "d-1", u"Invalid product id passed into TAV_Platform_Create."},
        {"ab", "s.1", "d-1", u"Invalid sandbox id passed into TAV_Platform_Create."},
        {"ab", "s-1", " d ", u"Invalid deployment id passed into TAV_Platform_Create."},
        {"ab", "s-1", "d_1", u"Invalid deployment id passed into TAV_Platform_Create."},
        {"ab", "s-1", "d 1", u"Invalid deployment id passed into TAV_Platform_Create."},
        {"ab", "s-1", Max.c_str(), nullptr},
    };
    for (const FCase& Case : Cases)
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.ProductId = Case.ProductId;
        Options.SandboxId = Case.SandboxId;
        Options.DeploymentId = Case.DeploymentId;
        Lines();
        FTestPlatform Made(Options);
        EXPECT_EQ(bool(Made.Platform), Case.Line == nullptr) << Case.ProductId;
        // Both kinds of accepted case, " ab " and "ab", must end up with the same stored id, which
        // shows that the trimmed text is what is kept.
        if (Case.Line)
        {
            EXPECT_TRUE(Logged(Case.Line)) << Case.ProductId;
        }
        else
        {
            EXPECT_EQ(Made->GetProductId(), FWideString(u"ab"));
        }
    }
}

// The same rule called directly. "a b" is refused for the blank, "9-" shows that a digit may begin
// and a dash may end an id, and the two bytes of an accented letter do not count as a letter.
TEST_F(PlatformTest, TheIdRuleTakesTwoToSixtyFourAsciiLettersDigitsOrDashes)
{
    // 2 + 62 = 64 characters pass; Over has 65 and does not.
    const std::string Max = "a-" + std::string(62, 'Z');
    const std::string Over = Max + "0";
    const struct
    {
        const char* Text;
        TAV_EResult Expected;
    } Cases[] = {{nullptr, TAV_InvalidParameters},     {"", TAV_InvalidParameters},
                 {"a", TAV_InvalidParameters},         {"ab", TAV_Success},
                 {Max.c_str(), TAV_Success},           {Over.c_str(), TAV_InvalidParameters},
                 {"a_b", TAV_InvalidParameters},       {"a b", TAV_InvalidParameters},
                 {"a\xc3\xa9", TAV_InvalidParameters}, {"9-", TAV_Success}};
    for (const auto& Case : Cases)
        EXPECT_EQ(ValidateDeploymentId(Case.Text), Case.Expected) << (Case.Text ? Case.Text : "(null)");
}

TEST_F(PlatformTest, FlagsAreMaskedPerVersionAndNamed)
{
    struct FCase
    {
        int32 Version;
        uint64 Given;
        uint64 Expected;
    };
    // From version 5 a mask is applied and then 0x08 is added. For {7, 0x40}: 0x40 & 0x8F is 0,
    // plus 0x08 gives 0x08. Version 9 widens the mask, so {13, 0x70} keeps its bits and becomes
    // 0x78. Version 4 yields 0 whatever was given, without the added bit.
    const FCase Cases[] = {{4, 0xFFFF, 0},    {5, 0xFFFF, 0x8F}, {7, 0x40, 0x08}, {8, 0xFFFF, 0x8F},
                           {9, 0xFFFF, 0xFF}, {13, 0, 0x08},     {13, 0x70, 0x78}};
    for (const FCase& Case : Cases)
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.ApiVersion = Case.Version;
        Options.Flags = Case.Given;
        FTestPlatform Made(Options);
        ASSERT_TRUE(Made.Platform);
        EXPECT_EQ(Made->GetFlags(), Case.Expected) << Case.Version;
    }
    EXPECT_EQ(PlatformFlagsToString(0), FWideString(u"None"));
    // 0x08 and 0x80 have no names, so alone they read as None, and in 0x8F only the three lowest
    // bits add a name.
    EXPECT_EQ(PlatformFlagsToString(0x88), FWideString(u"None"));
    EXPECT_EQ(PlatformFlagsToString(0x8F), FWideString(u"LoadingInEditor+DisableOverlay+DisableSocialOverlay"));
    EXPECT_EQ(PlatformFlagsToString(0x70), FWideString(u"EnableD3D9Overlay+EnableD3D10Overlay+EnableOpenGLOverlay"));
}

TEST_F(PlatformTest, BootLinesNameVersionLanguageAndProperties)
{
    TAV_Platform_Options Options = DefaultPlatformOptions();
    // Appears as Flags=DisableOverlay in the properties line, so the 0x08 that creation adds stays
    // unnamed there.
    Options.Flags = 0x2;
    FTestPlatform Made(Options);
    ASSERT_TRUE(Made.Platform);
    const std::vector<std::u16string> All = Lines();
    ASSERT_GE(All.size(), 2u);
    EXPECT_TRUE(std::find(All.begin(), All.end(),
                          u"[Boot] DEVERU Version 1.16.0-27024038 booting at 2024-05-01T12:00:00.000Z using C") !=
                All.end());
    // The line is matched by its start and by its tail, because the part between them describes
    // the machine the test runs on. The lines are taken once and searched twice, since a second
    // Lines() would return nothing.
    bool bProperties = false;
    for (const std::u16string& Line : All)
        bProperties |= Line.find(u"[Boot] DEVERU Platform Properties [OS=") == 0 &&
                       Line.find(u", ClientId=client, ProductId=product-1, SandboxId=sandbox-1, "
                                 u"DeploymentId=deployment-1, ProductName=Sample Game, ProductVersion=1.0, "
                                 u"IsServer=false, Flags=DisableOverlay]") != std::u16string::npos;
    EXPECT_TRUE(bProperties);
    EXPECT_EQ(Made->GetPlatformName(), FWideString(u"WIN"));
    EXPECT_EQ(Made->GetEnvironment(), FWideString(u"Prod"));
}

TEST_F(PlatformTest, PlatformNameOverrideIsUpperCasedAndUserAgentBlanksColons)
{
    // Given in lower case so that the upper-casing shows.
    SetConfig(u"PlatformNameOverride", u"lin64");
    FTestPlatform Made;
    ASSERT_TRUE(Made.Platform);
    EXPECT_EQ(Made->GetPlatformName(), FWideString(u"LIN64"));
    const std::u16string Agent = *Made->GetUserAgent();
    // rfind with position 0 only tries the very start of the text, so this is a test for a prefix.
    EXPECT_EQ(Agent.rfind(u"TAV-SDK/1.16.0-27024038 (", 0), 0u);
    EXPECT_NE(Agent.find(u") Sample Game/1.0"), std::u16string::npos);

    const TAV_Platform_Options Options = DefaultPlatformOptions();
    // Colons in both the product name and its version, so the agent must end in "A B/1 2". The
    // call goes straight to CreatePlatform because the name, version and language differ from what
    // the test helper uses.
    TSharedPointer<FVaveRazidPlatform> Other = CreatePlatform(u"A:B", u"1:2", 1, &Options);
    ASSERT_TRUE(Other);
    const std::u16string OtherAgent = *Other->GetUserAgent();
    EXPECT_NE(OtherAgent.find(u") A B/1 2"), std::u16string::npos);
    EXPECT_EQ(Other->GetCallingLanguage(), 1);
    // No helper owns this platform, so the test shuts it down itself.
    Other->Shutdown();
}

// An odd number of digits is accepted with a warning. 63 digits give (63 + 1) / 2 = 32 bytes, with
// the first digit standing alone as 0x0F; padding at the end instead would give 0xF0 and shift the
// rest.
TEST_F(PlatformTest, EncryptionKeyOfOddLengthWarnsAndDecodesFirstDigitAlone)
{
    TAV_Platform_Options Options = DefaultPlatformOptions();
    const std::string Key63 = "f" + std::string(62, '0');
    Options.EncryptionKey = Key63.c_str();
    FTestPlatform Made(Options);
    ASSERT_TRUE(Made.Platform);
    EXPECT_TRUE(Logged(u"Encryption key length is 63; encryption keys must be 64 in length to work with data storage"));
    const TArray<uint8>& Key = Made->GetEncryptionKey();
    ASSERT_EQ(Key.Num(), 32);
    EXPECT_EQ(Key[0], 0x0F);
    EXPECT_EQ(Key[1], 0x00);

    // Four digits pair up evenly into two bytes, and both letter cases are read.
    Options.EncryptionKey = "A1b2";
    FTestPlatform Even(Options);
    ASSERT_EQ(Even->GetEncryptionKey().Num(), 2);
    EXPECT_EQ(Even->GetEncryptionKey()[0], 0xA1);
    EXPECT_EQ(Even->GetEncryptionKey()[1], 0xB2);
}

TEST_F(PlatformTest, CacheDirectoryMustBeValidUtf8AndAbsolute)
{
    struct FCase
    {
        const char* Path;
        const char16_t* Line;
    };
    // The last path ends in the first byte of a two-byte UTF-8 character without its second. The
    // log shows a question mark in its place, so the line itself stays valid text.
    const FCase Cases[] = {
        {"/tmp/cache", nullptr},
        {"relative/dir", u"Invalid CacheDirectory supplied in platform options, Path: relative/dir, Error: Cache "
                         u"directory path is relative, it must be an absolute path"},
        {"/tmp/\xC3", u"Invalid CacheDirectory supplied in platform options, Path: /tmp/?, Error: Contained invalid "
                      u"UTF-8 code point"},
    };
    for (const FCase& Case : Cases)
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.CacheDirectory = Case.Path;
        Lines();
        FTestPlatform Made(Options);
        EXPECT_EQ(bool(Made.Platform), Case.Line == nullptr) << Case.Path;
        if (Case.Line)
            EXPECT_TRUE(Logged(Case.Line)) << Case.Path;
        else
            EXPECT_EQ(Made->GetCacheDirectory(), FWideString(u"/tmp/cache"));
    }
}

// An unknown version of the reserved record is ignored and not refused: the second platform is
// still made, with the default environment.
TEST_F(PlatformTest, ReservedEnvironmentIsReadOnlyFromVersionOne)
{
    TAV_Platform_ReservedOptions Reserved{1, "GameDev"};
    TAV_Platform_Options Options = DefaultPlatformOptions();
    Options.Reserved = &Reserved;
    FTestPlatform Dev(Options);
    EXPECT_EQ(Dev->GetEnvironment(), FWideString(u"GameDev"));
    // Options points to Reserved, so changing the record here is enough for the next creation to
    // see it.
    Reserved.ApiVersion = 2;
    FTestPlatform Other(Options);
    EXPECT_EQ(Other->GetEnvironment(), FWideString(u"Prod"));
    EXPECT_EQ(Other->GetDefaultEnvironment(), FWideString(u"Prod"));
}

TEST_F(PlatformTest, InitOnlyValueIsClearedAtTheEndOfInit)
{
    TAV_Platform_Options Options = DefaultPlatformOptions();
    // Any value but zero will do, since the test only asks that it is gone after Init.
    Options.InitOnlyValue = 77;
    FTestPlatform Made(Options);
    EXPECT_EQ(Made->GetInitOnlyValue(), 0u);
}

// ---- Components -------------------------------------------------------------------------------------------------

TEST_F(PlatformTest, ComponentsMadeDependOnVersionKeyAndRtcOptions)
{
    struct FCase
    {
        int32 Version;
        const char* Key;
        bool bTelemetry;
        bool bStorage;
    };
    // Telemetry exists up to version 4 only. The storage clients are made without a key up to
    // version 9; from version 10 they need one, and the short key "00" is enough.
    const FCase Cases[] = {{4, nullptr, true, true},
                           {5, nullptr, false, true},
                           {9, nullptr, false, true},
                           {10, nullptr, false, false},
                           {10, "00", false, true}};
    for (const FCase& Case : Cases)
    {
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.ApiVersion = Case.Version;
        Options.EncryptionKey = Case.Key;
        FTestPlatform Made(Options);
        ASSERT_TRUE(Made.Platform);
        EXPECT_EQ(Has(Made.Platform, u"TelemetryClientPtr"), Case.bTelemetry) << Case.Version;
        EXPECT_EQ(Has(Made.Platform, u"PlayerDataStorageClientPtr"), Case.bStorage) << Case.Version;
        EXPECT_EQ(Has(Made.Platform, u"TitleStorageClientPtr"), Case.bStorage) << Case.Version;
        EXPECT_FALSE(Has(Made.Platform, u"RTCClientPtr"));
        EXPECT_FALSE(Has(Made.Platform, u"RTCAdminClientPtr"));
        // No protection runtime here: no anti-cheat client.
        EXPECT_EQ(Made->GetTickList().Num(), 27 + int32(Case.bTelemetry) + 2 * int32(Case.bStorage));
    }
    // Without RTC options neither RTC slot was filled above; the same default options with them
    // fill both.
    TAV_Platform_Options Options = DefaultPlatformOptions();
    Options.RTCOptions = TavTest::ValidRTCOptions();
    FTestPlatform Rtc(Options);
    EXPECT_TRUE(Has(Rtc.Platform, u"RTCClientPtr"));
    EXPECT_TRUE(Has(Rtc.Platform, u"RTCAdminClientPtr"));
    // The RTC component's name is empty.
    EXPECT_EQ(Slot(Rtc.Platform, u"RTCClientPtr")->Component->GetName(), FWideString());
}

TEST_F(PlatformTest, TickListFollowsCreationOrderWithTheComponentsNames)
{
    // No protection runtime in this process: the anti-cheat client fails to start and is not in the list.
    FTestPlatform Made;
    // The order in which components are made and ticked. A new component has to be entered at its
    // own place, and the counts in the test above change with it.
    const char16_t* Names[] = {u"SDKAnalytics",
                               u"RateLimiter",
                               u"MetricsClient",
                               u"SDKConfigClient",
                               u"Overlay/Win64",
                               u"AuthClient",
                               u"ConnectClient",
                               u"EComClient",
                               u"UIClient",
                               u"Messaging.VellConnect",
                               u"Messaging.Stomp",
                               u"PresenceClient",
                               u"FriendClient",
                               u"SessionsClient",
                               u"UserInfoClient",
                               u"AchievementsClient",
                               u"StatsClient",
                               u"LeaderboardsClient",
                               u"ModsClient",
                               u"ReportsClient",
                               u"AntiCheatServer",
                               u"SanctionsClient",
                               u"ZIMClient",
                               u"LobbyClient",
                               u"ProgressionSnapshotClient",
                               u"CustomInvitesClient",
                               u"SanitizerClient"};
    const TArray<TSharedPointer<FSdkComponent>>& List = Made->GetTickList();
    // Ends the test on a different length, because the loop below indexes Names by the position in
    // the list.
    ASSERT_EQ(List.Num(), int32(std::size(Names)));
    for (int32 Index = 0; Index < List.Num(); ++Index)
        EXPECT_EQ(List[Index]->GetName(), FWideString(Names[Index])) << Index;
    // One table for every class: the analytics component is found by its class, the interfaces by theirs.
    EXPECT_TRUE(Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>());
    // The interface handle must lead to the very object in the slot, not merely to one of the same
    // class.
    EXPECT_EQ(FindLiveHandle<Vell::Tarnwick::FAuthClient>(Made->GetInterface<Vell::Tarnwick::FAuthClient>()),
              Slot(Made.Platform, u"AuthClientPtr")->Object);
}

// Makes one optional component fail at a time. The platform must still be made, with an empty slot
// and a tick list shorter by that one component.
TEST_F(PlatformTest, OptionalComponentFailureLeavesThePlatformRunning)
{
    FTestPlatform Full;
    const int32 FullCount = Full->GetTickList().Num();
    for (const char16_t* Name : {u"OverlayPtr", u"AntiCheatClientPtr", u"AntiCheatServerPtr"})
    {
        // The anti-cheat client is already absent from the full platform, as there is no
        // protection runtime here, so making it fail takes nothing off the count.
        const bool bInFull = Has(Full.Platform, Name);
        // The setting is static and would hit later platforms too, so it is switched on only
        // around this one creation; -1 switches it off.
        FComponentFactory::SetFailingTypeIndexForTesting(TypeIndexOf(Name));
        FTestPlatform Made;
        FComponentFactory::SetFailingTypeIndexForTesting(-1);
        ASSERT_TRUE(Made.Platform) << WideToPrintable(Name);
        EXPECT_FALSE(Has(Made.Platform, Name));
        EXPECT_EQ(Made->GetTickList().Num(), FullCount - (bInFull ? 1 : 0));
    }
}

namespace
{
// The scope hooks serve the whole process and other threads may open scopes as well. Only this
// thread's are recorded, which also keeps the two vectors free of concurrent access.
std::thread::id GScopesThread;
std::vector<std::string> GOpenScopes;
std::vector<std::string> GShutdownScopes;
// The shutdown scopes the test's thread opens right inside the platform's shutdown, in order: the components'.
void RecordShutdownScope(const char* Name)
{
    if (std::this_thread::get_id() != GScopesThread)
        return;
    if (!GOpenScopes.empty() && GOpenScopes.back() == "Vell::Tarnwick::FVaveRazidPlatform::Shutdown" &&
        std::string_view(Name).ends_with("::Shutdown"))
        GShutdownScopes.push_back(Name);
    GOpenScopes.push_back(Name);
}
// The stack can be empty when a scope was opened before the hooks were set and closes after, so
// that end is ignored.
void CloseScope(const char*)
{
    if (std::this_thread::get_id() == GScopesThread && !GOpenScopes.empty())
        GOpenScopes.pop_back();
}
} // namespace

TEST_F(PlatformTest, RequiredComponentFailureStopsAndShutsEarlierOnesDownInReverse)
{
    // Set before the hooks, which compare against it from their first call.
    GScopesThread = std::this_thread::get_id();
    GOpenScopes.clear();
    GShutdownScopes.clear();
    FScopeEventHooks::Get().BeginScope = TGameFunction(&RecordShutdownScope);
    FScopeEventHooks::Get().EndScope = TGameFunction(&CloseScope);
    // The store client is the eighth component in creation order, so seven exist when it fails.
    FComponentFactory::SetFailingTypeIndexForTesting(TypeIndexOf(u"EcomClientPtr"));
    Lines();
    {
        // The block ends the helper's life while the hooks are still in place.
        FTestPlatform Made;
        EXPECT_FALSE(Made.Platform);
    }
    // The failing index and both hooks are static state, so they are cleared before any
    // expectation is checked.
    FComponentFactory::SetFailingTypeIndexForTesting(-1);
    FScopeEventHooks::Get().BeginScope = nullptr;
    FScopeEventHooks::Get().EndScope = nullptr;
    EXPECT_TRUE(Logged(u"Component 'EcomClientPtr' failed to initialize"));
    // The components made before Ecom, last made first; none after it was made.
    const std::string V = "Vell::Tarnwick::";
    // Exactly the seven components ahead of the failed one in the tick list, from the connect
    // client back to analytics.
    EXPECT_EQ(GShutdownScopes,
              (std::vector<std::string>{V + "FConnectClient::Shutdown", V + "FAuthClient::Shutdown",
                                        V + "FOverlayComponent::Shutdown", V + "FSDKConfigClient::Shutdown",
                                        V + "FMetricsClient::Shutdown", V + "FRateLimiter::Shutdown",
                                        V + "FAnalyticsClient::Shutdown"}));
}

// Holds two components across the shutdown, which must name both in the log. Slot order is not
// creation order: the lobby client is reported first although the auth client is created long
// before it.
TEST_F(PlatformTest, ComponentsStillHeldAtShutdownAreReportedInSlotOrder)
{
    FTestPlatform Made;
    const TSharedPointer<FSdkComponent> Auth = Slot(Made.Platform, u"AuthClientPtr")->Component;
    const TSharedPointer<FSdkComponent> Lobby = Slot(Made.Platform, u"LobbyClientPtr")->Component;
    // Drops the lines of creation, so the second call to Lines() below holds the shutdown alone.
    Lines();
    Made->Shutdown();
    std::vector<std::u16string> Dangling;
    for (const std::u16string& Line : Lines())
    {
        if (Line.find(u"dangling") != std::u16string::npos)
            Dangling.push_back(Line);
    }
    EXPECT_EQ(Dangling, (std::vector<std::u16string>{u"Component 'LobbyClientPtr' was dangling at shutdown!",
                                                     u"Component 'AuthClientPtr' was dangling at shutdown!"}));
    // A second shutdown finds everything empty.
    Made->Shutdown();
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>());
}

// The peer-to-peer client is not among the components made at creation. The first request makes
// it, tells the listener once and appends it to the tick list; later requests return the same
// slot, and after a shutdown nothing new is made.
TEST_F(PlatformTest, PeerToPeerIsMadeOnceOnFirstRequest)
{
    FTestPlatform Made;
    int32 Created = 0;
    Made->AddP2PInterfaceCreatedListener([&] { ++Created; });
    EXPECT_FALSE(Made->GetComponent<Vell::Tarnwick::FP2PClient>());
    FComponentSlot* First = Made->GetP2PInterface();
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(Made->GetP2PInterface(), First);
    EXPECT_EQ(Created, 1);
    EXPECT_EQ(Made->GetTickList().Last()->GetName(), FWideString(u"P2PClient"));
    EXPECT_TRUE(Made->GetComponent<Vell::Tarnwick::FP2PClient>());
    Made->Shutdown();
    EXPECT_EQ(Made->GetP2PInterface(), nullptr);
}

// A failed attempt is remembered.
TEST_F(PlatformTest, FailedPeerToPeerCreationIsNotRetried)
{
    FTestPlatform Made;
    FComponentFactory::SetFailingTypeIndexForTesting(TypeIndexOf(u"P2PClientPtr.GetValue()"));
    EXPECT_EQ(Made->GetP2PInterface(), nullptr);
    // Creation could succeed from here on, so the null below comes from the remembered failure and
    // not from the test setting.
    FComponentFactory::SetFailingTypeIndexForTesting(-1);
    EXPECT_EQ(Made->GetP2PInterface(), nullptr);
}

// An unknown service is not an error for the caller: the address is a fixed placeholder text with
// a log line, and the request is still made, with the default retry settings.
TEST_F(PlatformTest, UnknownServiceHasNoBaseUrlButARequestWithTheDefaultPolicy)
{
    FTestPlatform Made;
    Lines();
    EXPECT_EQ(Made->GetBaseURL(u"nope", u"op"), FWideString(u"NOT YET IMPLEMENTED"));
    EXPECT_TRUE(Logged(u"VaveRazidPlatform::GetBaseURL(nope) service name not found."));
    const FHttpRequestPtr Request = Made->CreateRetryHttpRequest(u"nope", u"op");
    ASSERT_TRUE(Request);
    // Compared with freshly built settings instead of a number, so the test follows when the
    // default changes.
    const FHttpRetrySettings Defaults{};
    EXPECT_EQ(static_cast<FHttpRetryRequest*>(Request.Get())->RetryResponseCodes.Num(), 0);
    EXPECT_FLOAT_EQ(static_cast<FHttpRetryRequest*>(Request.Get())->BackoffMaxSeconds, Defaults.BackoffMaxSeconds);
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
}

TEST_F(PlatformTest, LoginRelaysSkipUnchangedStatuses)
{
    // The Auth and Connect components count the logins they hear of for the heartbeat.
    FTestPlatform Made;
    const TSharedPointer<FSdkComponent> Auth = Slot(Made.Platform, u"AuthClientPtr")->Component;
    const TSharedPointer<FSdkComponent> Connect = Slot(Made.Platform, u"ConnectClientPtr")->Component;
    // Reads both counters through the heartbeat data, the same way the heartbeat itself collects
    // them.
    const auto Logins = [&]
    {
        FSDKHeartbeatEventData Data;
        Auth->AppendHeartbeatData(Data);
        Connect->AppendHeartbeatData(Data);
        return std::pair(Data.Auth.NumLogins, Data.Connect.NumLogins);
    };
    Logins();
    // Previous and current are equal, so the relay must not reach the components and both counts
    // stay at 0. The calls from 0 to 2 further down count one login in each.
    Made->RelayLoginStatusChanged(FVellAccountId{}, 2, 2);
    Made->RelayConnectLoginStatusChanged(FProductUserId{}, 2, 2);
    EXPECT_EQ(Logins(), std::pair(0, 0));
    Made->RelayLoginStatusChanged(FVellAccountId{}, 0, 2);
    Made->RelayConnectLoginStatusChanged(FProductUserId{}, 0, 2);
    EXPECT_EQ(Logins(), std::pair(1, 1));
}

// ---- Tick -------------------------------------------------------------------------------------------------------

namespace
{
// Begins and ends of scopes in one list, marked B and E, so that a comparison checks the nesting
// as well as the order.
std::vector<std::string> GScopes;
void RecordBegin(const char* Name)
{
    GScopes.push_back(std::string("B ") + Name);
}
void RecordEnd(const char* Name)
{
    GScopes.push_back(std::string("E ") + Name);
}
} // namespace

TEST_F(PlatformTest, TickRunsItsStepsInOrderInsideItsOwnScope)
{
    FTestPlatform Made;
    // Cleared after creation and before the hooks are set, so that the list starts with the tick
    // itself.
    GScopes.clear();
    FScopeEventHooks::Get().BeginScope = TGameFunction(&RecordBegin);
    FScopeEventHooks::Get().EndScope = TGameFunction(&RecordEnd);
    Made->Tick();
    // The hooks are taken off before the comparison, because they are shared by the process and
    // would otherwise go on recording for later tests.
    FScopeEventHooks::Get().BeginScope = nullptr;
    FScopeEventHooks::Get().EndScope = nullptr;
    // The task manager's own step scopes nest inside its Tick scope; its tests check them.
    std::erase_if(
        GScopes, [](const std::string& Scope)
        { return Scope.find("FTaskManager::") != std::string::npos && !Scope.ends_with("FTaskManager::Tick"); });
    const std::string P = "Vell::Tarnwick::FVaveRazidPlatform::";
    // The steps of one tick in order: task manager, components, core ticker, HTTP retry manager,
    // log flush. The components follow the tick list; SanitizerClient, the last one there, opens
    // no scope of its own. The end of Tick comes last, so no step runs outside it.
    const std::vector<std::string> Expected = {
        "B " + P + "Tick",
        "B Vell::Tarnwick::FTaskManager::Tick",
        "E Vell::Tarnwick::FTaskManager::Tick",
        "B " + P + "TickComponents",
        "B Vell::Tarnwick::FAnalyticsClient::Tick",
        "B Vell::Tarnwick::FAnalyticsClient::FinalizeInit",
        "E Vell::Tarnwick::FAnalyticsClient::FinalizeInit",
        "E Vell::Tarnwick::FAnalyticsClient::Tick",
        "B Vell::Tarnwick::FRateLimiter::Tick",
        "E Vell::Tarnwick::FRateLimiter::Tick",
        "B Vell::Tarnwick::FMetricsClient::Tick",
        "E Vell::Tarnwick::FMetricsClient::Tick",
        "B Vell::Tarnwick::FSDKConfigClient::Tick",
        "E Vell::Tarnwick::FSDKConfigClient::Tick",
        "B Vell::Tarnwick::FOverlayComponent::Tick",
        "E Vell::Tarnwick::FOverlayComponent::Tick",
        "B Vell::Tarnwick::FAuthClient::Tick",
        "B Vell::Tarnwick::FAuthenticationTracker::Tick",
        "B Vell::Tarnwick::FAuthenticationTracker::TickUserTokens",
        "E Vell::Tarnwick::FAuthenticationTracker::TickUserTokens",
        "B Vell::Tarnwick::FAuthenticationTracker::TickIdTokens",
        "E Vell::Tarnwick::FAuthenticationTracker::TickIdTokens",
        "E Vell::Tarnwick::FAuthenticationTracker::Tick",
        "E Vell::Tarnwick::FAuthClient::Tick",
        "B Vell::Tarnwick::FConnectClient::Tick",
        "E Vell::Tarnwick::FConnectClient::Tick",
        "B Vell::Tarnwick::FEcomClient::Tick",
        "E Vell::Tarnwick::FEcomClient::Tick",
        "B Vell::Tarnwick::FUIClient::Tick",
        "E Vell::Tarnwick::FUIClient::Tick",
        "B Vell::Tarnwick::FVellConnectMessagingClient::Tick",
        "E Vell::Tarnwick::FVellConnectMessagingClient::Tick",
        "B Vell::Tarnwick::FStompMessaging::Tick",
        "E Vell::Tarnwick::FStompMessaging::Tick",
        "B Vell::Tarnwick::FPresenceClient::Tick",
        "E Vell::Tarnwick::FPresenceClient::Tick",
        "B Vell::Tarnwick::FFriendClient::Tick",
        "E Vell::Tarnwick::FFriendClient::Tick",
        "B Vell::Tarnwick::FSessionsClient::Tick",
        "E Vell::Tarnwick::FSessionsClient::Tick",
        "B Vell::Tarnwick::FUserInfoClient::Tick",
        "E Vell::Tarnwick::FUserInfoClient::Tick",
        "B Vell::Tarnwick::FAchievementsClient::Tick",
        "E Vell::Tarnwick::FAchievementsClient::Tick",
        "B Vell::Tarnwick::FStatsClient::Tick",
        "E Vell::Tarnwick::FStatsClient::Tick",
        "B Vell::Tarnwick::FLeaderboardsClient::Tick",
        "E Vell::Tarnwick::FLeaderboardsClient::Tick",
        "B Vell::Tarnwick::FModsClient::Tick",
        "E Vell::Tarnwick::FModsClient::Tick",
        "B Vell::Tarnwick::FReportsClient::Tick",
        "E Vell::Tarnwick::FReportsClient::Tick",
        "B Vell::Tarnwick::FAntiCheatServer::Tick",
        "B Vell::Tarnwick::FKessrow::Tick",
        "E Vell::Tarnwick::FKessrow::Tick",
        "E Vell::Tarnwick::FAntiCheatServer::Tick",
        "B Vell::Tarnwick::FSanctionsClient::Tick",
        "E Vell::Tarnwick::FSanctionsClient::Tick",
        "B Vell::Tarnwick::FZIMClient::Tick",
        "E Vell::Tarnwick::FZIMClient::Tick",
        "B Vell::Tarnwick::FLobbyClient::Tick",
        "E Vell::Tarnwick::FLobbyClient::Tick",
        "B Vell::Tarnwick::FProgressionSnapshotClient::Tick",
        "E Vell::Tarnwick::FProgressionSnapshotClient::Tick",
        "B Vell::Tarnwick::FCustomInvitesClient::Tick",
        "E Vell::Tarnwick::FCustomInvitesClient::Tick",
        "E " + P + "TickComponents",
        "B " + P + "TickCoreTicker",
        "E " + P + "TickCoreTicker",
        "B " + P + "TickUpdateHttpRetryManager",
        "E " + P + "TickUpdateHttpRetryManager",
        "B " + P + "TickFlushThreadedLogs",
        "E " + P + "TickFlushThreadedLogs",
        "E " + P + "Tick",
    };
    EXPECT_EQ(GScopes, Expected);
}

TEST_F(PlatformTest, InitScopeClosesOnEveryReturn)
{
    GScopes.clear();
    FScopeEventHooks::Get().BeginScope = TGameFunction(&RecordBegin);
    FScopeEventHooks::Get().EndScope = TGameFunction(&RecordEnd);
    TAV_Platform_Options Options = DefaultPlatformOptions();
    // One letter passes the length check of the options but not the id rule, so Init returns early
    // from the middle of its work.
    Options.ProductId = "x";
    EXPECT_FALSE(CreatePlatform(u"Game", u"1", 0, &Options));
    FScopeEventHooks::Get().BeginScope = nullptr;
    FScopeEventHooks::Get().EndScope = nullptr;
    const std::string Init = "Vell::Tarnwick::FVaveRazidPlatform::Init";
    const std::string Shutdown = "Vell::Tarnwick::FVaveRazidPlatform::Shutdown";
    // Init's scope is closed before Shutdown's opens, and Shutdown runs even though Init failed.
    EXPECT_EQ(GScopes, (std::vector<std::string>{"B " + Init, "E " + Init, "B " + Shutdown, "E " + Shutdown}));
}

TEST_F(PlatformTest, LargeTickTimeIsLoggedAboveThreeSeconds)
{
    FTestPlatform Made;
    // The first tick only gives the next one a moment to measure from.
    Made->Tick();
    Lines();
    // Exactly three seconds is still within the limit; only the step of 3.5 is logged.
    GNow += 3.0;
    Made->Tick();
    EXPECT_FALSE(Logged(u"Large tick time detected 3.0000"));
    GNow += 3.5;
    Made->Tick();
    EXPECT_TRUE(Logged(u"Large tick time detected 3.5000"));
}

namespace
{
// Each retry-manager update reads its clock once.
int32 GRetryClockReads = 0;
// Stands still at zero. The test that uses it looks only at how often the clock is read, not at
// the time.
double CountingRetryClock()
{
    ++GRetryClockReads;
    return 0.0;
}
} // namespace

namespace
{
int32 GSecondsReads = 0;
// Like FakeSeconds, but counts its calls, which serves as a measure of the work done in one tick.
double CountingSeconds()
{
    ++GSecondsReads;
    return GNow;
}
} // namespace

// Guards against a tick whose cost grows with the number of platforms, by counting how often one
// tick reads the clock beside four others and alone.
TEST_F(PlatformTest, APlatformsTickReadsTheClockAsOftenBesideOthersAsAlone)
{
    // Each platform's analytics provider ticks on the core ticker, which every platform's tick runs.
    Config.Add(u"[SDKAnalytics]\nBaseUrl=\"https://127.0.0.1:9/a/\"\n");
    FPlatformClockSeam::SetForTesting(&CountingSeconds, &FakeUtcNow);
    std::vector<std::unique_ptr<TavTest::FTestPlatform>> Platforms;
    // Runs three frames uncounted first, so that work done only in a platform's first ticks is
    // over, then counts a single tick of the first platform.
    const auto ReadsOfOneTick = [&]
    {
        for (int32 Frame = 0; Frame < 3; ++Frame)
        {
            for (const auto& Each : Platforms)
                (*Each)->Tick();
        }
        // Reset directly before the counted tick, since the frames above have read the same clock.
        GSecondsReads = 0;
        (*Platforms.front())->Tick();
        return GSecondsReads;
    };
    Platforms.push_back(std::make_unique<TavTest::FTestPlatform>());
    // Taken with one platform in place, as the base for the check that the others register too.
    const int32 Registrations = FDelegateTicker::GetCoreTicker()->GetNumRegistrations();
    const int32 Alone = ReadsOfOneTick();
    for (int32 Index = 0; Index < 4; ++Index)
        Platforms.push_back(std::make_unique<TavTest::FTestPlatform>());
    // Makes sure that each added platform really put something on the shared ticker. Without that,
    // equal counts would prove nothing.
    ASSERT_GE(FDelegateTicker::GetCoreTicker()->GetNumRegistrations(), Registrations + 4);
    EXPECT_EQ(ReadsOfOneTick(), Alone);
    // Takes the platforms down one at a time, the last made first, which destroying the vector
    // would not guarantee.
    while (!Platforms.empty())
        Platforms.pop_back();
}

// While offline, the tick skips the update of the retry manager but still runs components and
// posted callbacks. Going online again resumes the updates with the next tick.
TEST_F(PlatformTest, OfflineNetworkHoldsOnlyTheRetryManager)
{
    // With RTC options; the RTCAdmin component's Tick scope shows that the components still tick.
    TAV_Platform_Options Options = DefaultPlatformOptions();
    Options.RTCOptions = TavTest::ValidRTCOptions();
    FTestPlatform Made(Options);
    Made->GetHttpRetryManager()->SetClockForTesting(&CountingRetryClock);
    ASSERT_TRUE(Made->GetComponent<Vell::Tarnwick::FRTCAdminClient>());
    // The counter is global and never reset, so the test compares with the value found here.
    const int32 UpdatesBefore = GRetryClockReads;
    int32 Posted = 0;
    Made->EnqueueCallback([&] { ++Posted; });
    EXPECT_EQ(Made->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    GScopes.clear();
    FScopeEventHooks::Get().BeginScope = TGameFunction(&RecordBegin);
    FScopeEventHooks::Get().EndScope = TGameFunction(&RecordEnd);
    Made->Tick();
    FScopeEventHooks::Get().BeginScope = nullptr;
    FScopeEventHooks::Get().EndScope = nullptr;
    EXPECT_EQ(GRetryClockReads, UpdatesBefore);
    EXPECT_EQ(std::count(GScopes.begin(), GScopes.end(), "B Vell::Tarnwick::FRTCAdminClient::Tick"), 1);
    // The callback posted before going offline still ran in the offline tick.
    EXPECT_EQ(Posted, 1);
    // The task manager keeps its own copy of the status, which has to follow the platform's.
    EXPECT_EQ(Made->GetTaskManager()->NetworkStatus, TAV_NS_Offline);
    Made->SetNetworkStatus(TAV_NS_Online);
    Made->Tick();
    // One more read means one update, made by the tick after the network came back.
    EXPECT_EQ(GRetryClockReads, UpdatesBefore + 1);
}

namespace
{
// Work that is never done: it posts itself again every time it runs.
void PostForever(FVaveRazidPlatform* Platform, int32* Runs)
{
    // Keeps the queue filled for good, so a drain can end only by its timeout. The callback holds
    // bare pointers, so the platform and the counter must live as long as it can still run.
    Platform->EnqueueCallback(
        [Platform, Runs]
        {
            ++*Runs;
            PostForever(Platform, Runs);
        });
}
} // namespace

// With a timeout of zero the shutdown does not drain at all: the waiting callback is not run even
// once.
TEST_F(PlatformTest, ShutdownTimeoutOfZeroTicksNothing)
{
    SetConfig(u"ShutdownTimeoutSec", u"0");
    FTestPlatform Made;
    int32 Runs = 0;
    PostForever(Made.Platform.Get(), &Runs);
    Made->Shutdown();
    EXPECT_EQ(Runs, 0);
}

TEST_F(PlatformTest, ShutdownDrainStopsAtTheTimeout)
{
    // Back to the real clock: the test's own clock stands still during Shutdown, so a drain of
    // endless work would never reach its timeout.
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    FTestPlatform Made;
    int32 Runs = 0;
    PostForever(Made.Platform.Get(), &Runs);
    const auto Start = std::chrono::steady_clock::now();
    Made->Shutdown();
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // No timeout is configured here, so this measures the default, about two seconds. The lower
    // bound leaves room for rounding and the upper one for a slow machine.
    EXPECT_GE(Seconds, 1.9);
    EXPECT_LT(Seconds, 3.0);
    EXPECT_GT(Runs, 0);
}

// The counterpart of the test above: the test's clock does not move during Shutdown, so the drain
// has to end because the queue is empty and not because 30 seconds went by.
TEST_F(PlatformTest, ShutdownDrainEndsOnceWorkIsDone)
{
    SetConfig(u"ShutdownTimeoutSec", u"30");
    FTestPlatform Made;
    int32 Runs = 0;
    Made->EnqueueCallback([&] { ++Runs; });
    Made->Shutdown();
    EXPECT_EQ(Runs, 1);
}

// ---- Heartbeat --------------------------------------------------------------------------------------------------

TEST_F(PlatformTest, HeartbeatIsRecordedAsJsonAfterSixtySecondsOfTicks)
{
    FTestPlatform Made;
    const TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Analytics =
        Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
    // 59 ticks of one second leave the heartbeat one second short; the tick after the loop
    // completes the 60.
    for (int32 Tick = 0; Tick < 59; ++Tick)
    {
        GNow += 1.0;
        Made->Tick();
    }
    EXPECT_EQ(Analytics->GetRecordedEvents().Num(), 0);
    GNow += 1.0;
    Made->Tick();
    ASSERT_EQ(Analytics->GetRecordedEvents().Num(), 1);
    const Vell::Tarnwick::FRecordedAnalyticsEvent& Event = Analytics->GetRecordedEvents()[0];
    EXPECT_EQ(Event.Name, FWideString(u"DEVERU.Heartbeat"));
    ASSERT_EQ(Event.Attributes.Num(), 1);
    EXPECT_EQ(Event.Attributes[0].Name, FWideString(u"Components"));
    // The rate follows from the other fields: 60 ticks in 60 seconds make a TickHz of 1. Nobody
    // has logged in, so the counters are zero, but they are still written out.
    EXPECT_EQ(Event.Attributes[0].Value,
              FWideString(u"{\"Auth\":{\"CurrentLoggedInUsers\":0,\"NumLogins\":0,\"NumLogouts\":0},"
                          u"\"Connect\":{\"CurrentLoggedInUsers\":0,\"NumLogins\":0,\"NumLogouts\":0},"
                          u"\"Platform\":{\"PlatformAgeInSeconds\":60,\"SecondsSinceLastHeartbeat\":60,"
                          u"\"TickHz\":1,\"NumTicks\":60}}"));
}

TEST_F(PlatformTest, TwoPlatformsAdvanceTheCoreTickerByTheTimeThatPassed)
{
    // Both tick the process's one core ticker every frame: its timers (a 10 s one, each platform's heartbeat) keep
    // the clock's pace, not twice it.
    FTestPlatform First;
    FTestPlatform Second;
    // One frame moves the clock by 0.1 s once and ticks both platforms, so the shared ticker runs
    // twice for the same stretch of time.
    const auto Frame = [&]
    {
        GNow += 0.1;
        First->Tick();
        Second->Tick();
    };
    // A frame before the measurement, so that both platforms have ticked once before Start is
    // taken.
    Frame();
    const double Start = GNow;
    double FiredAfter = -1.0;
    FDelegateTicker::GetCoreTicker()->AddTimedCallable(u"TenSeconds", 10.0f,
                                                       [&](float)
                                                       {
                                                           FiredAfter = GNow - Start;
                                                           return false;
                                                       });
    // The limit of 30 seconds ends the loop if the timer never fires; FiredAfter is then still -1
    // and the check below fails.
    while (FiredAfter < 0.0 && GNow - Start < 30.0)
        Frame();
    // The tolerance is one and a half frames. If each platform's tick added the full frame time,
    // the timer would fire after about five seconds.
    EXPECT_NEAR(FiredAfter, 10.0, 0.15);
    const auto Heartbeats = [](FTestPlatform& Made)
    { return Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>()->GetRecordedEvents().Num(); };
    // The heartbeats are checked on both sides of the minute: none at 59 seconds, exactly one each
    // at 60.5. Counting time twice would show one already in the first check.
    while (GNow - Start < 59.0)
        Frame();
    EXPECT_EQ(Heartbeats(First), 0);
    EXPECT_EQ(Heartbeats(Second), 0);
    while (GNow - Start < 60.5)
        Frame();
    EXPECT_EQ(Heartbeats(First), 1);
    EXPECT_EQ(Heartbeats(Second), 1);
}

TEST_F(PlatformTest, HeartbeatTickRateIsZeroWithinATenthOfASecond)
{
    FTestPlatform Made;
    Made->Tick();
    FSDKHeartbeatEventData First;
    // 0.05 s is below the tenth of a second from which a rate is worked out. One tick would
    // otherwise give 20 per second, a number that says little over so short a time.
    GNow += 0.05;
    Made->AppendPlatformHeartbeatData(First);
    EXPECT_EQ(First.Platform.TickHz, 0.0);
    EXPECT_EQ(First.Platform.NumTicks, 1);
    FSDKHeartbeatEventData Second;
    GNow += 0.5;
    Made->Tick();
    Made->AppendPlatformHeartbeatData(Second);
    // The count starts afresh with each call: since the first one there was one tick in 0.5 s, and
    // 1 / 0.5 = 2. NumTicks is again 1 and not 2 for the same reason.
    EXPECT_DOUBLE_EQ(Second.Platform.TickHz, 2.0);
    EXPECT_EQ(Second.Platform.NumTicks, 1);
}

TEST_F(PlatformTest, HttpMetricsGoToAnalytics)
{
    FTestPlatform Made;
    const FWideString Request = u"req";
    Made->RecordHttpRetryMetric(u"svc", u"op");
    // Only the request text is given. The response pointer is null and adds no attribute, so the
    // event ends with RequestProperties as its fifth.
    Made->RecordHttpCompleteMetric(u"svc", u"op", 404, u"Not Found", &Request, nullptr);
    const auto& Events = Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>()->GetRecordedEvents();
    ASSERT_EQ(Events.Num(), 2);
    EXPECT_EQ(Events[0].Name, FWideString(u"DEVERU.HTTP.Retry"));
    EXPECT_EQ(Events[0].Attributes.Num(), 2);
    EXPECT_EQ(Events[1].Name, FWideString(u"DEVERU.HTTP.Complete"));
    ASSERT_EQ(Events[1].Attributes.Num(), 5);
    EXPECT_EQ(Events[1].Attributes[2].Value, FWideString(u"404"));
    EXPECT_EQ(Events[1].Attributes[4].Name, FWideString(u"RequestProperties"));
}

// ---- Statuses ---------------------------------------------------------------------------------------------------

TEST_F(PlatformTest, ApplicationStatusRulesAndBackgroundSeconds)
{
    FTestPlatform Made;
    // Previous status, current status and the seconds spent in the background, in the order of the
    // listener's arguments.
    std::vector<std::tuple<int32, int32, double>> Heard;
    Made->AddApplicationStatusListener([&](int32 Previous, int32 Current, double Seconds)
                                       { Heard.emplace_back(Previous, Current, Seconds); });
    // The first two statuses are known but not offered here, so they get a different result from
    // the values out of range. None of the four calls may change the status.
    EXPECT_EQ(Made->SetApplicationStatus(TAV_AS_BackgroundUnconstrained), TAV_NotImplemented);
    EXPECT_EQ(Made->SetApplicationStatus(TAV_AS_BackgroundConstrained), TAV_NotImplemented);
    EXPECT_EQ(Made->SetApplicationStatus(4), TAV_InvalidParameters);
    EXPECT_EQ(Made->SetApplicationStatus(-1), TAV_InvalidParameters);
    EXPECT_EQ(Made->GetApplicationStatus(), TAV_AS_Foreground);

    Made->Tick();
    EXPECT_EQ(Made->SetApplicationStatus(TAV_AS_BackgroundSuspended), TAV_Success);
    // Moves the calendar clock and leaves GNow alone, so the time in the background is shown to
    // come from the calendar clock.
    GUtcTicks += 5 * FDuration::TicksPerSecond;
    Lines();
    EXPECT_EQ(Made->SetApplicationStatus(TAV_AS_Foreground), TAV_Success);
    EXPECT_TRUE(Logged(u"SetApplicationStatus - Entered foreground. Elapsed Time: +00:00:05.000, Elapsed Secs: 5"));
    // Going to the background reports 0.0 seconds; the time away comes with the return to the
    // foreground.
    EXPECT_EQ(Heard, (std::vector<std::tuple<int32, int32, double>>{{3, 2, 0.0}, {2, 3, 5.0}}));

    // A clock that went back counts as no time.
    Made->SetApplicationStatus(TAV_AS_BackgroundSuspended);
    Made->Tick();
    GUtcTicks -= FDuration::TicksPerSecond;
    Made->SetApplicationStatus(TAV_AS_Foreground);
    EXPECT_EQ(std::get<2>(Heard.back()), 0.0);
}

// Valid statuses run from 0 to 2. Setting the current one again succeeds and is logged, but the
// listener hears only of real changes.
TEST_F(PlatformTest, NetworkStatusRules)
{
    FTestPlatform Made;
    std::vector<std::pair<int32, int32>> Heard;
    Made->AddNetworkStatusListener([&](int32 Previous, int32 Current) { Heard.emplace_back(Previous, Current); });
    EXPECT_EQ(Made->SetNetworkStatus(3), TAV_InvalidParameters);
    EXPECT_EQ(Made->SetNetworkStatus(-1), TAV_InvalidParameters);
    Lines();
    EXPECT_EQ(Made->SetNetworkStatus(TAV_NS_Online), TAV_Success);
    EXPECT_TRUE(Logged(u"SetNetworkStatus - OldStatus: TAV_NS_Online, NewStatus: TAV_NS_Online"));
    EXPECT_TRUE(Heard.empty());
    EXPECT_EQ(Made->SetNetworkStatus(TAV_NS_Disabled), TAV_Success);
    EXPECT_EQ(Heard, (std::vector<std::pair<int32, int32>>{{2, 0}}));
    EXPECT_EQ(Made->GetNetworkStatus(), TAV_NS_Disabled);
}

// The listener lists draw their ids from one counter, so an id given out later is larger even in
// another list. A broadcast goes over a copy, so a listener removed halfway is still called that
// time.
TEST_F(PlatformTest, ListenerListsShareOneGrowingIdCounterAndBroadcastOverACopy)
{
    FTestPlatform Made;
    std::vector<int32> Calls;
    // Declared before the first listener is added, because that listener takes it by reference;
    // the value is filled in only once the second listener exists.
    uint64 Second = 0;
    const uint64 First = Made->AddRequestFailureListener(
        [&](FVellAccountId, TAV_EResult Result)
        {
            Calls.push_back(1);
            // Removing a later listener during the broadcast does not stop it being called.
            Made->RemoveRequestFailureListener(Second);
            EXPECT_EQ(Result, TAV_Auth_InvalidToken);
        });
    Second = Made->AddRequestFailureListener([&](FVellAccountId, TAV_EResult) { Calls.push_back(2); });
    EXPECT_NE(First, 0u);
    EXPECT_GT(Second, First);
    // The removal sets the caller's variable to 0, so the number is kept here for the attempt with
    // a stale id further down.
    const uint64 Removed = Second;
    Made->BroadcastRequestFailure(FVellAccountId{}, TAV_Auth_InvalidToken);
    // Listener 2 was removed by listener 1 before its turn and is called all the same. In the next
    // broadcast it is gone.
    EXPECT_EQ(Calls, (std::vector<int32>{1, 2}));
    EXPECT_EQ(Second, 0u);
    Made->BroadcastRequestFailure(FVellAccountId{}, TAV_Auth_InvalidToken);
    EXPECT_EQ(Calls, (std::vector<int32>{1, 2, 1}));

    // This id was valid once. Removing it again finds nothing and leaves the variable alone, while
    // a successful removal zeroes it.
    uint64 Unknown = Removed;
    Made->RemoveRequestFailureListener(Unknown);
    EXPECT_EQ(Unknown, Removed);

    uint64 ProductUser = Made->AddProductUserRequestFailureListener([](FProductUserId, TAV_EResult) {});
    EXPECT_GT(ProductUser, First);
    Made->RemoveProductUserRequestFailureListener(ProductUser);
    EXPECT_EQ(ProductUser, 0u);

    uint64 P2P = Made->AddP2PInterfaceCreatedListener([] {});
    // A copy of the id, because the removal zeroes the variable passed to it. The copy then fails
    // as an unknown id, and the zeroed original fails too.
    uint64 Again = P2P;
    EXPECT_TRUE(Made->RemoveP2PInterfaceCreatedListener(P2P));
    EXPECT_EQ(P2P, 0u);
    EXPECT_FALSE(Made->RemoveP2PInterfaceCreatedListener(Again));
    EXPECT_FALSE(Made->RemoveP2PInterfaceCreatedListener(P2P));
}

TEST_F(PlatformTest, OverrideCountryCode)
{
    FTestPlatform Made;
    char Buffer[16];
    // In and out: the size of the buffer on the way in and the size needed, with the closing zero,
    // on the way out. "ABCD" comes back as 5.
    int32 Length = sizeof(Buffer);
    EXPECT_EQ(Made->GetActiveCountryCode(FVellAccountId{}, Buffer, &Length), TAV_NotFound);
    EXPECT_EQ(Made->SetOverrideCountryCode(nullptr), TAV_NotConfigured);
    EXPECT_EQ(Made->SetOverrideCountryCode(""), TAV_NotConfigured);
    Lines();
    // Refused with a log line, and a failed call leaves nothing stored.
    EXPECT_EQ(Made->SetOverrideCountryCode("ABCDE"), TAV_LimitExceeded);
    EXPECT_TRUE(Logged(u"CountryCode must be less than (4) characters"));
    EXPECT_EQ(Made->SetOverrideCountryCode("ABCD"), TAV_Success);
    EXPECT_EQ(Made->GetActiveCountryCode(FVellAccountId{}, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "ABCD");
    EXPECT_EQ(Length, 5);
    // Too small for five bytes: the call fails but still reports the size to ask with the next
    // time.
    int32 Small = 3;
    EXPECT_EQ(Made->GetOverrideCountryCode(Buffer, &Small), TAV_LimitExceeded);
    EXPECT_EQ(Small, 5);
    EXPECT_EQ(Made->GetOverrideCountryCode(Buffer, nullptr), TAV_InvalidParameters);
}

// Null and empty mean different things here: null clears the override, while an empty string is
// refused. Codes that differ only in letter case count as the same.
TEST_F(PlatformTest, OverrideLocaleCodePublishesOnlyChanges)
{
    FTestPlatform Made;
    char Buffer[16];
    int32 Length = sizeof(Buffer);
    // Reading the override while none is set succeeds with an empty string of size 1. The active
    // code, asked at the end after the override was cleared, reports not found instead.
    EXPECT_EQ(Made->GetOverrideLocaleCode(Buffer, &Length), TAV_Success);
    EXPECT_EQ(Length, 1);
    EXPECT_STREQ(Buffer, "");
    std::vector<std::u16string> Published;
    Made->GetSharedLookupObject()->AddHandler<FLocaleChangedEvent>([&](const FWideString& Code)
                                                                   { Published.push_back(*Code); });
    EXPECT_EQ(Made->SetOverrideLocaleCode("en-US"), TAV_Success);
    // Accepted but neither stored nor published: the text read back below is still "en-US".
    EXPECT_EQ(Made->SetOverrideLocaleCode("EN-us"), TAV_Success);
    EXPECT_EQ(Made->SetOverrideLocaleCode(""), TAV_NotConfigured);
    EXPECT_EQ(Made->SetOverrideLocaleCode("abcdefghij"), TAV_LimitExceeded);
    // The earlier call set Length to 1, the size of the empty string, so the full buffer size has
    // to be given again.
    Length = sizeof(Buffer);
    EXPECT_EQ(Made->GetActiveLocaleCode(FVellAccountId{}, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "en-US");
    EXPECT_EQ(Made->SetOverrideLocaleCode(nullptr), TAV_Success);
    // Two entries from five calls: the first code and the clearing. The same code in other letters
    // and the two refused ones published nothing.
    EXPECT_EQ(Published, (std::vector<std::u16string>{u"en-US", u""}));
    EXPECT_EQ(Made->GetActiveLocaleCode(FVellAccountId{}, Buffer, &Length), TAV_NotFound);
}

TEST_F(PlatformTest, DesktopCrossplayStatus)
{
    FTestPlatform Made;
    TAV_Platform_GetDesktopCrossplayStatusOptions Options{2};
    // -1 is a marker that shows whether the call wrote to the record. A refused version must leave
    // it as it is.
    TAV_Platform_DesktopCrossplayStatusInfo Info{-1, -1};
    Lines();
    EXPECT_EQ(Made->GetDesktopCrossplayStatus(&Options, &Info), TAV_IncompatibleVersion);
    EXPECT_TRUE(Logged(u"Incompatible TAV_Platform_GetDesktopCrossplayStatus version specified (2), expected range "
                       u"(1 to 1)"));
    EXPECT_EQ(Info.Status, -1);
    Options.ApiVersion = 1;
    EXPECT_EQ(Made->GetDesktopCrossplayStatus(&Options, &Info), TAV_Success);
    EXPECT_EQ(Info.Status, TAV_DCS_ApplicationNotBootstrapped);
    EXPECT_TRUE(Logged(u"GetDesktopCrossplayStatus: Application not bootstrapped."));

    // Pairs of overlay load result and crossplay status. 3, 4 and 5 share status 5, and the values
    // without a status of their own, here 0, 2 and 9, fall back to 8.
    const std::pair<int32, int32> Overlay[] = {{1, 0}, {3, 5}, {4, 5}, {5, 5}, {6, 6}, {7, 7}, {0, 8}, {2, 8}, {9, 8}};
    for (const auto& [Load, Status] : Overlay)
        EXPECT_EQ(DesktopCrossplayStatusFromOverlay(Load), Status) << Load;
}

TEST_F(PlatformTest, BasicAuthorizationAndStorageKey)
{
    TAV_Platform_Options Options = DefaultPlatformOptions();
    Options.ClientCredentials.ClientId = "id";
    Options.ClientCredentials.ClientSecret = "";
    EXPECT_FALSE(FTestPlatform(Options).Platform) << "an empty secret is refused by the options check";
    Options.ClientCredentials.ClientSecret = "pw";
    FTestPlatform Made(Options);
    // The text after Basic is the Base64 form of "id:pw", the client id and secret joined by a
    // colon.
    EXPECT_EQ(Made->GetBasicAuthorization(), FWideString(u"Basic aWQ6cHc="));
    // No key exists for an empty account id, which shows as an empty array.
    EXPECT_EQ(Made->GetUserStorageKey(FVellAccountId{}).Num(), 0);
}

TEST_F(PlatformTest, PlatformAgeAndInterfaceHandleLiveFromInitToShutdown)
{
    FTestPlatform Made;
    GNow += 2.5;
    EXPECT_DOUBLE_EQ(Made->GetPlatformAgeInSeconds(), 2.5);
    ASSERT_NE(Made->GetIntegratedPlatformInterface(), nullptr);
    // The cast matters: the interface is a base class of the platform, and its address may differ
    // from that of the whole object.
    EXPECT_EQ(Made->GetIntegratedPlatformInterface()->Get(),
              static_cast<FIntegratedPlatformInterface*>(Made.Platform.Get()));
    Made->Shutdown();
    // After the shutdown the age is 0 and not a growing number, and the interface handle is gone.
    EXPECT_EQ(Made->GetPlatformAgeInSeconds(), 0.0);
    EXPECT_EQ(Made->GetIntegratedPlatformInterface(), nullptr);
}

// ---- Integrated platforms ---------------------------------------------------------------------------------------

namespace
{
FInternedName Name(const char16_t* Text)
{
    return FInternedName::FromWideCString(Text);
}

using TavTest::FTestPlatformFactory;

// Builds one entry of the options container. Steam needs its own record type; any other name gets
// the plain one. The flag added for Steam says that the library is already loaded, so the tests
// need not pass it.
TSharedPointer<const Vell::Tarnwick::FIntegratedPlatformOptionsRecord> Entry(const char16_t* Type, uint32 Flags,
                                                                             int32 Online = 7)
{
    if (Name(Type) != Name(u"STEAM"))
        return Vell::Tarnwick::MakeIntegratedPlatformRecord(Name(Type), Online, Flags);
    // Steam attaches to the test runtime the fixture loaded, as to the game's own.
    TSharedPointer<Vell::Tarnwick::FIntegratedSteamOptionsRecord> Steam =
        MakeShared<Vell::Tarnwick::FIntegratedSteamOptionsRecord>();
    Steam->Type = Name(Type);
    Steam->OnlinePlatformType = Online;
    Steam->Flags = Flags | IntegratedPlatformFlagLibraryAttachedByApplication;
    return Steam;
}

// Appends in the order given. That order matters, because platforms with the same preference are
// placed in the order of the container.
void Fill(Vell::Tarnwick::FIntegratedPlatformOptionsContainer& Container,
          std::initializer_list<TSharedPointer<const Vell::Tarnwick::FIntegratedPlatformOptionsRecord>> Records)
{
    for (const auto& Record : Records)
        Container.AppendForTesting(Record);
}

std::vector<std::u16string> Texts(const TArray<FWideString>& In)
{
    std::vector<std::u16string> Out;
    for (const FWideString& Text : In)
        Out.push_back(*Text);
    return Out;
}
} // namespace

TEST_F(PlatformTest, IntegratedPlatformsArePlacedInThreePasses)
{
    // Made by hand and not through the helper, because the platform names used here exist only in
    // the test factory.
    TSharedPointer<FVaveRazidPlatform> Platform = MakeShared<FVaveRazidPlatform>(new FTestPlatformFactory());
    const TAV_Platform_Options Options = DefaultPlatformOptions();
    ASSERT_TRUE(Platform->Init(u"Game", u"1", 0, &Options));
    Vell::Tarnwick::FIntegratedPlatformOptionsContainer Container;
    // Flag 0x40 asks for a place at the front, 0x20 for one at the end, and 0x1 disables the
    // entry. The entry with both 0x20 and 0x40 is treated as if it had neither. The entries are
    // mixed on purpose, so that the final order cannot be that of the container.
    Fill(Container, {Entry(u"PLOW", 0x20, 1), Entry(u"PPLAIN", 0, 2), Entry(u"PHIGH", 0x40, 3),
                     Entry(u"PBOTH", 0x60, 4), Entry(u"POFF", 0x1, 5)});
    Lines();
    EXPECT_TRUE(Platform->ApplyIntegratedPlatformOptions(Container));
    std::vector<std::u16string> Placement;
    for (const std::u16string& Line : Lines())
    {
        if (Line.rfind(u"IntegratedPlatform (", 0) == 0)
            Placement.push_back(Line);
    }
    // The first pass enables the entries and already places the one for the front at 0. The second
    // places those without a clear preference at 1 and 2, and the third puts the one for the end
    // at 3. The disabled one gets no place.
    EXPECT_EQ(Placement, (std::vector<std::u16string>{
                             u"IntegratedPlatform (PLOW) enabled.",
                             u"IntegratedPlatform (PPLAIN) enabled.",
                             u"IntegratedPlatform (PHIGH) enabled.",
                             u"IntegratedPlatform (PHIGH) added at preference location 0.",
                             u"IntegratedPlatform (PBOTH) enabled.",
                             u"IntegratedPlatform (POFF) disabled.",
                             u"IntegratedPlatform (PPLAIN) added at preference location 1.",
                             u"IntegratedPlatform (PBOTH) added at preference location 2.",
                             u"IntegratedPlatform (PLOW) added at non-preference location 3.",
                         }));
    EXPECT_EQ(Texts(Platform->GetPreferredPlatformTypeTexts()),
              (std::vector<std::u16string>{u"PHIGH", u"PPLAIN", u"PBOTH", u"PLOW"}));
    EXPECT_EQ(Platform->GetPrimaryPlatformTypeText(), FWideString(u"PHIGH"));
    EXPECT_EQ(Platform->GetOnlinePlatformType(Name(u"PLOW")), 1u);
    // This name is not in the container and still maps to a number, so it is known without a
    // provider. The disabled one below maps to 0 and is logged.
    EXPECT_EQ(Platform->GetOnlinePlatformType(Name(u"VSP")), 100u);
    Lines();
    EXPECT_EQ(Platform->GetOnlinePlatformType(Name(u"POFF")), 0u);
    EXPECT_TRUE(Logged(u"FVaveRazidPlatform::GetOnlinePlatformType - unable to map POFF to TAV_OnlinePlatformType"));
    // The four enabled ones; the disabled entry is not kept.
    EXPECT_EQ(Platform->GetIntegratedPlatforms().Num(), 4);

    // A provider still held elsewhere is reported at shutdown.
    const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Held = Platform->GetIntegratedPlatform(Name(u"PPLAIN"));
    Lines();
    Platform->Shutdown();
    // The pointer held by the test is what keeps this provider alive past the shutdown.
    EXPECT_TRUE(Logged(u"IntegratedPlatform[Type: PPLAIN] was dangling at shutdown!"));
}

TEST_F(PlatformTest, IntegratedPlatformEdgeCases)
{
    {
        FTestPlatform Made;
        Vell::Tarnwick::FIntegratedPlatformOptionsContainer Disabled;
        // A container whose only entry is disabled is valid: applying it succeeds and leaves no
        // primary platform, which reads as UNKNOWN.
        Fill(Disabled, {Entry(u"STEAM", 0x1)});
        EXPECT_TRUE(Made->ApplyIntegratedPlatformOptions(Disabled));
        EXPECT_EQ(Made->GetPrimaryPlatformTypeText(), FWideString(u"UNKNOWN"));
        EXPECT_FALSE(Made->GetPreferredPlatformType().IsSet());
    }
    {
        FTestPlatform Made;
        Vell::Tarnwick::FIntegratedPlatformOptionsContainer LowOnly;
        // Asking for the end of the list does not keep a lone platform from being first, so it
        // also becomes the primary one.
        Fill(LowOnly, {Entry(u"STEAM", 0x20)});
        Lines();
        EXPECT_TRUE(Made->ApplyIntegratedPlatformOptions(LowOnly));
        EXPECT_TRUE(Logged(u"IntegratedPlatform (STEAM) added at non-preference location 0."));
        EXPECT_EQ(Made->GetPrimaryPlatformTypeName(), Name(u"STEAM"));
        // A provider joins the tick list behind the components made at creation.
        EXPECT_EQ(Made->GetTickList().Last()->GetName(), FWideString(u"IntegratedSteam"));
    }
    {
        FTestPlatform Made;
        Vell::Tarnwick::FIntegratedPlatformOptionsContainer Unsupported;
        // The second entry is not supported here, so applying the container fails. The first had
        // been taken before that and stays in place; the failure does not undo it.
        Fill(Unsupported, {Entry(u"STEAM", 0x40), Entry(u"OTHER", 0), Entry(u"LATER", 0)});
        Lines();
        EXPECT_FALSE(Made->ApplyIntegratedPlatformOptions(Unsupported));
        EXPECT_TRUE(Logged(u"Unsupported IntegratedPlatform (OTHER) on platform (WIN)"));
        EXPECT_TRUE(Made->GetIntegratedPlatform(Name(u"STEAM")));
        EXPECT_EQ(Made->GetIntegratedPlatforms().Num(), 1);
    }
}

// Goes through the checks of SetUserLoginStatus in order: version, platform name, user id, and at
// last whether the platform was set up for logins managed by the application. One field is put
// right at a time, so each result belongs to one check.
TEST_F(PlatformTest, UserLoginStatusReachesTheProviderOnlyWhenEverythingFits)
{
    FTestPlatform Made;
    Vell::Tarnwick::FIntegratedPlatformOptionsContainer Container;
    // 0x80 is the flag that lets the application manage logins; the second platform below is set
    // up without it.
    Fill(Container, {Entry(u"STEAM", 0x40 | 0x80)});
    ASSERT_TRUE(Made->ApplyIntegratedPlatformOptions(Container));
    const TSharedPointer<Vell::Tarnwick::IIntegratedIdentity> Identity =
        Made->GetIntegratedPlatform(Name(u"STEAM"))->GetIdentityService();
    ASSERT_TRUE(Identity);
    const FIntegratedPlatformAccountId SteamUser =
        FIntegratedPlatformAccountId::FromString(Name(u"STEAM"), u"76561197960287930");

    TAV_IntegratedPlatform_SetUserLoginStatusOptions Options{2, "STEAM", "76561197960287930", TAV_LS_LoggedIn};
    Lines();
    EXPECT_EQ(Made->SetUserLoginStatus(&Options), TAV_IncompatibleVersion);
    EXPECT_TRUE(Logged(u"Incompatible TAV_IntegratedPlatform_SetUserLoginStatus version specified (2), expected "
                       u"range (1 to 1)"));
    Options.ApiVersion = 1;
    Options.PlatformType = "EPIC";
    EXPECT_EQ(Made->SetUserLoginStatus(&Options), TAV_NotConfigured);
    EXPECT_TRUE(Logged(u"Unable to find Integrated Platform by name 'EPIC'."));
    // Lower case on purpose: the platform is found regardless of letter case, and the log repeats
    // the caller's spelling.
    Options.PlatformType = "steam";
    Options.LocalPlatformUserId = "not-a-number-123";
    EXPECT_EQ(Made->SetUserLoginStatus(&Options), TAV_InvalidUser);
    // The log shortens the id to its first and last three characters, so a full user id does not
    // appear in it.
    EXPECT_TRUE(Logged(u"Invalid user 'not...123' for Integrated Platform 'steam'."));
    Options.LocalPlatformUserId = "76561197960287930";
    EXPECT_EQ(Made->SetUserLoginStatus(&Options), TAV_Success);
    ASSERT_TRUE(Identity->FindLocalUser(SteamUser));
    // The new status is read back from the provider's identity service, to show that it arrived
    // there and was not just accepted.
    EXPECT_EQ(Identity->FindLocalUser(SteamUser)->GetPlatformLoginStatus(), TAV_LS_LoggedIn);

    // Nothing was deferred.
    TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions Finalize{1, "STEAM", "76561197960287930",
                                                                      TAV_LS_NotLoggedIn};
    EXPECT_EQ(Made->FinalizeDeferredUserLogout(&Finalize), TAV_NotFound);

    // Without the managed-login flag the status is refused; finalizing does not ask for it.
    FTestPlatform Unmanaged;
    Vell::Tarnwick::FIntegratedPlatformOptionsContainer Plain;
    Fill(Plain, {Entry(u"STEAM", 0x40)});
    ASSERT_TRUE(Unmanaged->ApplyIntegratedPlatformOptions(Plain));
    Lines();
    // The same options that succeeded on the first platform, so the refusal comes from the flag
    // that this platform lacks.
    EXPECT_EQ(Unmanaged->SetUserLoginStatus(&Options), TAV_InvalidState);
    EXPECT_TRUE(Logged(u"Invalid call to SetIntegratedPlatformUserLoginStatus for Integrated platform 'steam'; it was "
                       u"not initialized with TAV_IPMF_ApplicationManagedIdentityLogin flag."));
    EXPECT_EQ(Unmanaged->FinalizeDeferredUserLogout(&Finalize), TAV_NotFound);
}

namespace
{
std::vector<std::string> GNotified;
// Condenses a notification into one text, such as "STEAM 76561197960287930 0>2", with the previous
// status left of the arrow. The strings are copied, because the record belongs to the caller.
void OnLoginStatusChanged(const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo* Info)
{
    GNotified.push_back(std::string(Info->PlatformType) + " " + Info->LocalPlatformUserId + " " +
                        std::to_string(Info->PreviousLoginStatus) + ">" + std::to_string(Info->CurrentLoginStatus));
}
// The answer depends on ClientData alone, which lets the test tell which of two registrations was
// called.
TAV_EIntegratedPlatformPreLogoutAction OnPreLogout(const TAV_IntegratedPlatform_UserPreLogoutCallbackInfo* Info)
{
    return Info->ClientData ? 1 : 0;
}
} // namespace

TEST_F(PlatformTest, LoginStatusNotificationsAndThePreLogoutHandler)
{
    FTestPlatform Made;
    TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{2};
    // A wrong version gives id 0, which therefore can never stand for a valid registration.
    EXPECT_EQ(Made->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&OnLoginStatusChanged)), 0u);
    AddOptions.ApiVersion = 1;
    const uint64 Id = Made->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&OnLoginStatusChanged));
    EXPECT_NE(Id, 0u);
    GNotified.clear();
    const FIntegratedPlatformAccountId User =
        FIntegratedPlatformAccountId::FromString(Name(u"STEAM"), u"76561197960287930");
    Made->BroadcastIntegratedLoginStatusChanged(User, FVellAccountId{}, FProductUserId{}, 0, 2);
    EXPECT_EQ(GNotified, (std::vector<std::string>{"STEAM 76561197960287930 0>2"}));
    Lines();
    Made->RemoveNotifyUserLoginStatusChanged(Id);
    // The second removal of the same id must fail with a log line; the first has already logged
    // one, so the failure is the second of two lines.
    Made->RemoveNotifyUserLoginStatusChanged(Id);
    const std::vector<std::u16string> Removed = Lines();
    ASSERT_EQ(Removed.size(), 2u);
    EXPECT_EQ(Removed[1], u"Failed to remove IntegratedPlatformUserLoginStatusChanged notification id " +
                              U16(std::to_string(Id).c_str()) + u", no notification by that ID currently bound.");

    TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions Clear{1};
    // Clearing when no handler is bound does nothing and logs nothing.
    Made->ClearUserPreLogoutCallback(&Clear);
    EXPECT_TRUE(Lines().empty());
    TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions Set{1};
    int Marker = 0;
    EXPECT_EQ(Made->SetUserPreLogoutCallback(&Set, &Marker, TGameFunction(&OnPreLogout)), TAV_Success);
    // Only one handler can be bound. The refused call passes null as client data, so the answer 1
    // below shows that the first handler, with &Marker, is still the one in use.
    EXPECT_EQ(Made->SetUserPreLogoutCallback(&Set, nullptr, TGameFunction(&OnPreLogout)), TAV_AlreadyConfigured);
    EXPECT_EQ(Made->CallPreLogoutHandler(User, FVellAccountId{}, FProductUserId{}).GetValue(), 1);
    Made->ClearUserPreLogoutCallback(&Clear);
    EXPECT_TRUE(Logged(u"Successfully unbound IntegratedPlatformUserPreLogout handler."));
    // Without a handler the result is unset and not some default action, so the caller can tell
    // the two apart.
    EXPECT_FALSE(Made->CallPreLogoutHandler(User, FVellAccountId{}, FProductUserId{}).IsSet());
}

TEST_F(PlatformTest, OptionsContainerIsAppliedOnTheFirstTickAndWarnsWhenStillHeld)
{
    // One round releases the game's handle before the first tick, as intended, and the other keeps
    // it. The container is applied in both; only the second logs the warning.
    for (const bool bReleaseFirst : {true, false})
    {
        // The game's handle holds the only reference.
        void* const Holder = MakeObjectHandle(MakeShared<Vell::Tarnwick::FIntegratedPlatformOptionsContainer>());
        ObjectHandleTarget<Vell::Tarnwick::FIntegratedPlatformOptionsContainer>(Holder)->AppendForTesting(
            Entry(u"STEAM", 0x40));
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.IntegratedPlatformOptionsContainerHandle =
            reinterpret_cast<TAV_HIntegratedPlatformOptionsContainer>(Holder);
        FTestPlatform Made(Options);
        // Creation only remembers the container, so the provider does not exist before the first
        // tick.
        EXPECT_FALSE(Made->GetIntegratedPlatform(Name(u"STEAM")));
        // This was the caller's reference, so the platform must hold one of its own for the tick
        // to still find the entries.
        if (bReleaseFirst)
            ReleaseObjectHandle(Holder);
        Lines();
        Made->Tick();
        EXPECT_TRUE(Made->GetIntegratedPlatform(Name(u"STEAM")));
        EXPECT_EQ(Logged(u"TAV_HIntegratedPlatformOptionsContainer passed to TAV_Platform_Create was not freed with "
                         u"TAV_IntegratedPlatformOptionsContainer_Release before first tick."),
                  !bReleaseFirst);
        // The round that kept the handle gives it back here, so that nothing stays allocated after
        // the test.
        if (!bReleaseFirst)
            ReleaseObjectHandle(Holder);
    }
}

namespace
{
// Releases its platform from inside its own tick, as a game callback may.
class FShutdownOnTick final : public virtual FSdkComponent
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override
    {
        Platform = InPlatform;
        return true;
    }
    void PreShutdown() override {}
    void Shutdown() override {}
    // The shutdown empties the platform's own references to this component while its Tick is still
    // running. The write to Seen afterwards touches the object, so a memory checker would report
    // it if nothing else had kept the component alive.
    void Tick(float) override
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            Pinned->Shutdown();
        Seen = 42;
    }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"ShutdownOnTick"; }

    // Weak, because the platform owns its components; a strong pointer back would keep both alive
    // for good.
    TWeakPointer<FVaveRazidPlatform> Platform;
    int32 Seen = 0;
};

class FShutdownOnTickFactory final : public FComponentFactory
{
public:
    // Takes the place of the lobby client, which is not the last in the tick list, so the loop
    // over the components still has entries ahead when the platform shuts down.
    bool CreateLobbyClient(FComponentSlot& Slot) override { return MakeComponent<FShutdownOnTick>(Slot); }
};
} // namespace

TEST_F(PlatformTest, ShutdownFromInsideAComponentTickKeepsTheComponentAliveUntilItsTickEnds)
{
    // No drain, so the shutdown inside the tick does not start ticking the platform again.
    SetConfig(u"ShutdownTimeoutSec", u"0");
    TSharedPointer<FVaveRazidPlatform> Platform = MakeShared<FVaveRazidPlatform>(new FShutdownOnTickFactory());
    const TAV_Platform_Options Options = DefaultPlatformOptions();
    ASSERT_TRUE(Platform->Init(u"Game", u"1", 0, &Options));
    Platform->Tick();
    EXPECT_FALSE(Platform->IsInitialized());
    // The list was emptied while the tick was going through it. The test gets this far only if
    // that loop copes with it.
    EXPECT_EQ(Platform->GetTickList().Num(), 0);
    // The platform is already shut down, and a second call must find nothing left to do.
    Platform->Shutdown();
}
