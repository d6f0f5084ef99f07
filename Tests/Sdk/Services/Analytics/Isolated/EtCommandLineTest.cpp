/// \file The ET provider's command-line keys, read from the process's one command line: "-ANALYTICSDISABLECACHING"
/// sends every event at once as a payload of its own, "ANALYTICSUSERID=" overrides the game's user id and
/// "ANALYTICSAPPVERSION=" the configured version.
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Vell::Tarnwick;

namespace
{
// Loads the backend's analytics log into Log and returns its number of entries. A reply that does
// not parse, or is not an array, counts as 0, so a polling caller simply asks again. Log keeps the
// last reply for the caller to walk through.
int32 CountUploads(const TavTest::FTestBackend& Backend, FJsonVariant& Log)
{
    const std::string Text = Backend.Control("GET", "/control/analytics", "");
    if (!FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Log) ||
        !Log.GetArray())
        return 0;
    return Log.GetArray()->Num();
}
} // namespace

TEST(EtCommandLine, CachingOffSendsEachEventAloneUnderTheCommandLineValues)
{
    // Set before the platform and the provider are made, so both see these keys. The switch is
    // written with a slash and in mixed case on purpose: it has to match like
    // "-ANALYTICSDISABLECACHING".
    FProcessCommandLine::Set(
        u"game /AnalyticsDisableCaching ANALYTICSUSERID=cmd-user-42 ANALYTICSAPPVERSION=9.%VERSION%");
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    TavTest::FTestConfigStore Config(u"EtCommandLine.ini");
    Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
    TavTest::FLogCaptureDevice Device;
    FLogRedirector::Get().AddDevice(&Device);
    {
        const TavTest::FTestPlatform Made;
        FEtAnalyticsModule* Module = FEtAnalyticsModule::Get();
        ASSERT_TRUE(Module);
        FEtAnalyticsConfig Record;
        Record.APIKey = u"Cmd";
        Record.APIServer = TavTest::WidenBytes(Backend.Url() + "/");
        Record.AppVersion = u"ignored";
        const TSharedPointer<FEtAnalyticsProvider> Provider =
            StaticCastSharedPointer<FEtAnalyticsProvider>(Module->CreateAnalyticsProvider(Record));
        ASSERT_TRUE(Provider);
        EXPECT_FALSE(Provider->IsCachingEnabled());
        EXPECT_EQ(LogAnalytics.GetVerbosity(), uint8(EVerbosity::VeryVerbose));
        // The command line wins over the "ignored" in Record, and %VERSION% inside it is expanded:
        // "9.%VERSION%" becomes "9." followed by the build's version text.
        EXPECT_EQ(Provider->GetConfig().AppVersion, FWideString(u"9.++DEVERU+Release-1.16-CL-27024038"));

        Provider->SetUserId(u"game-user");
        // The game's id is accepted without an error but does not take effect; the getter goes on
        // returning the command line's id.
        EXPECT_EQ(Provider->GetUserId(), FWideString(u"cmd-user-42"));
        Provider->RecordEvent(FWideString(u"First"), {});
        EXPECT_FALSE(Provider->GetEventCache().HasPendingEvents()) << "sent at once";
        Provider->RecordEvent(FWideString(u"Second"), {});

        FJsonVariant Log;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each round ticks ten times with 5 ms pauses, so the backend's log is fetched about every
        // 50 ms and not on every tick. The deadline only bounds a failing run.
        while (CountUploads(Backend, Log) < 2 && std::chrono::steady_clock::now() < Deadline)
        {
            for (int32 Step = 0; Step < 10; ++Step)
            {
                Made->Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Fetches once more so that Log holds the entries checked below. Exactly two means the
        // events were neither merged into one payload nor sent twice.
        ASSERT_EQ(CountUploads(Backend, Log), 2);
        for (const FJsonVariant& Upload : *Log.GetArray())
        {
            const FJsonElementArray* Events = Upload.GetMember(u"document").GetMember(u"Events").GetArray();
            ASSERT_TRUE(Events);
            EXPECT_EQ(Events->Num(), 1);
            FWideString Query;
            Upload.GetMember(u"raw_query").TryGetString(Query);
            EXPECT_TRUE(Query.Contains(u"&UserID=cmd-user-42&"));
            // The plus signs of the version have to be escaped as %2B, since a bare plus in a
            // query can be read as a space. The "&" on both sides makes this a check of the whole
            // value and not of a prefix.
            EXPECT_TRUE(Query.Contains(u"&AppVersion=9.%2B%2BDEVERU%2BRelease-1.16-CL-27024038&"));
        }
    }
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
    // Lines may still wait in the redirector's queue; without this flush TakeLines could miss the
    // override message.
    FLogRedirector::Get().FlushQueuedLines();
    bool bOverride = false;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        if (Line.Category != "LogAnalytics")
            continue;
        // Redacted ids keep their first and last three characters: "game-user" shows as
        // "gam...ser" and "cmd-user-42" as "cmd...-42".
        bOverride |= Line.Text.find(u"[Cmd] Overriding SetUserId gam...ser with cmdline UserId of cmd...-42.") !=
                     std::u16string::npos;
        EXPECT_EQ(Line.Text.find(u"cmd-user-42"), std::u16string::npos) << "user ids only redacted";
    }
    EXPECT_TRUE(bOverride);
    FLogRedirector::Get().RemoveDevice(&Device);
}
