/// \file The game's view of the log through the logging C interface, from start to shutdown of the logging side,
/// in one fresh process (the error device, the exit request and the command line are process-wide).
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/LogOutput/SdkLogDevice.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/CountingAllocator.h"
#include "tav_logging.h"

namespace
{
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

struct FRecord
{
    std::string Category;
    std::string Text;
    int32_t Level;
};

std::mutex RecordsLock;
std::vector<FRecord> Records;

void Collect(const TAV_LogRecord* Record)
{
    std::lock_guard Guard(RecordsLock);
    Records.push_back({Record->CategoryName, Record->MessageText, Record->Level});
}

std::vector<FRecord> TakeRecords()
{
    std::lock_guard Guard(RecordsLock);
    std::vector<FRecord> Out;
    Out.swap(Records);
    return Out;
}

TEST(SdkLoggingLifecycle, ExportsRefuseBeforeStartup)
{
    EXPECT_EQ(TAV_Logging_SetCallback(&Collect), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 600), TAV_NotConfigured);
    EXPECT_EQ(LogTAV.GetVerbosity(), uint8(EVerbosity::Log)) << "nothing stored";
}

TEST(SdkLoggingLifecycle, StartupDeliversWhatWasLoggedBefore)
{
    TAV_LOG(LogHttp, Warning, u"before startup");
    FSdkLogging::Startup();
    // The callback can only be set after startup, so the flush at startup reaches no game yet; lines queued on
    // other threads wait for the next drain instead.
    ASSERT_EQ(TAV_Logging_SetCallback(&Collect), TAV_Success);
    std::thread([] { TAV_LOG(LogHttp, Warning, u"from a worker"); }).join();
    EXPECT_TRUE(TakeRecords().empty());
    FLogRedirector::Get().FlushQueuedLines();
    const std::vector<FRecord> Got = TakeRecords();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Text, "from a worker");
    FSdkLogging::Shutdown();
}

class SdkLogging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSdkLogging::Startup();
        ASSERT_EQ(TAV_Logging_SetCallback(&Collect), TAV_Success);
        TakeRecords();
    }
    void TearDown() override
    {
        FSdkLogging::Shutdown();
        for (int32 Channel = 0; Channel < NumChannelLogCategories; ++Channel)
            GetChannelLogCategory(Channel).SetVerbosity(EVerbosity::Log);
        TakeRecords();
    }
};

TEST_F(SdkLogging, ByDefaultErrorsAndWarningsOfEveryCategoryArrive)
{
    TAV_LOG(LogHttp, Warning, u"slow %d", 3);
    TAV_LOG(LogTAVAuth, Display, u"not wanted");
    TAV_LOG(LogTAVAuth, Log, u"not wanted");
    TAV_LOG(LogTAVAuth, Error, u"auth failed");
    const std::vector<FRecord> Got = TakeRecords();
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[0].Category, "LogHttp");
    EXPECT_EQ(Got[0].Text, "slow 3");
    EXPECT_EQ(Got[0].Level, 300);
    EXPECT_EQ(Got[1].Category, "LogTAVAuth");
    EXPECT_EQ(Got[1].Level, 200);
}

TEST_F(SdkLogging, ChannelLevelsFilterLinesAndSetTheCategoryVerbosity)
{
    struct FCase
    {
        int32_t Level;
        EVerbosity CategoryVerbosity;
        std::vector<int32_t> Delivered; // levels of the Error, Warning, Display, Log, Verbose, VeryVerbose lines
    };
    const FCase Cases[] = {
        {500, EVerbosity::Verbose, {200, 300, 400, 400, 500}},
        {400, EVerbosity::Log, {200, 300, 400, 400}},
        {250, EVerbosity::VeryVerbose, {200}},
        {600, EVerbosity::VeryVerbose, {200, 300, 400, 400, 500, 600}},
        {200, EVerbosity::Error, {200}},
        {0, EVerbosity::NoLogging, {}},
    };
    for (const FCase& Case : Cases)
    {
        ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_LogTAVAuth, Case.Level), TAV_Success);
        EXPECT_EQ(LogTAVAuth.GetVerbosity(), uint8(Case.CategoryVerbosity)) << Case.Level;
        // Written straight to the device so the category's own verbosity does not hide what the level decides.
        FSdkLogDevice& Device = FSdkLogging::GetDevice();
        const FInternedName Auth = LogTAVAuth.Name.Resolve();
        for (EVerbosity Verbosity : {EVerbosity::Error, EVerbosity::Warning, EVerbosity::Display, EVerbosity::Log,
                                     EVerbosity::Verbose, EVerbosity::VeryVerbose})
            Device.Write(u"line", uint8(Verbosity), Auth);
        std::vector<int32_t> Levels;
        for (const FRecord& Record : TakeRecords())
            Levels.push_back(Record.Level);
        EXPECT_EQ(Levels, Case.Delivered) << Case.Level;
    }
    TAV_LOG(LogTAVAuth, Verbose, u"verbose");
    EXPECT_TRUE(TakeRecords().empty()) << "a category at NoLogging formats nothing";
}

TEST_F(SdkLogging, VerbosityBytesAboveSixAreVeryVerbose)
{
    TAV_Logging_SetLogLevel(TAV_LC_LogTAV, 600);
    const FInternedName Tav = LogTAV.Name.Resolve();
    FSdkLogging::GetDevice().Write(u"break", 0x85, Tav);
    FSdkLogging::GetDevice().Write(u"eight", 8, Tav);
    const std::vector<FRecord> Got = TakeRecords();
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[0].Level, 600);
    EXPECT_EQ(Got[1].Level, 600);
}

TEST_F(SdkLogging, AllChannelsOffLeavesTheOtherCategoriesAtTheirDefault)
{
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 0), TAV_Success);
    for (int32 Channel = 0; Channel < NumChannelLogCategories; ++Channel)
        EXPECT_EQ(GetChannelLogCategory(Channel).GetVerbosity(), 0) << Channel;
    TAV_LOG(LogTAV, Error, u"hidden");
    TAV_LOG(LogTAVCustomInvites, Error, u"hidden");
    FSdkLogging::GetDevice().Write(u"hidden too", uint8(EVerbosity::Error), LogTAVLobby.Name.Resolve());
    TAV_LOG(LogHttp, Error, u"http");
    TAV_LOG(LogSsl, Warning, u"ssl");
    TAV_LOG(LogWindows, Error, u"windows");
    TAV_LOG(LogHttp, Display, u"display is above 300");
    std::vector<std::string> Texts;
    for (const FRecord& Record : TakeRecords())
        Texts.push_back(Record.Category + ":" + Record.Text);
    EXPECT_EQ(Texts, (std::vector<std::string>{"LogHttp:http", "LogSsl:ssl", "LogWindows:windows"}));
}

TEST_F(SdkLogging, UnknownChannelsChangeOnlyTheVerbosityOfLogTAV)
{
    ASSERT_EQ(TAV_Logging_SetLogLevel(99, 500), TAV_Success);
    EXPECT_EQ(LogTAV.GetVerbosity(), uint8(EVerbosity::Verbose));
    EXPECT_EQ(FSdkLogging::GetDevice().GetLevel(TAV_LC_LogTAV), 300);
    TAV_LOG(LogTAV, Verbose, u"formatted, then dropped by the level");
    TAV_LOG(LogTAV, Warning, u"kept");
    const std::vector<FRecord> Got = TakeRecords();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Text, "kept");
}

TEST_F(SdkLogging, TextIsUtf8OnTheStackUpTo1023BytesOnTheHeapUpTo4095AndDroppedBeyond)
{
    struct FCase
    {
        int32_t Bytes;
        bool bDelivered;
        int64_t Allocations;
    };
    const FCase Cases[] = {{1023, true, 0}, {1024, true, 1}, {4095, true, 1}, {4096, false, 0}};
    for (const FCase& Case : Cases)
    {
        // Two-byte characters make odd sizes reachable with one trailing ASCII letter.
        std::u16string Text(size_t(Case.Bytes / 2), u'\u00e9');
        if (Case.Bytes % 2)
            Text.push_back(u'a');
        TavTest::FAllocationDelta Delta;
        FSdkLogging::GetDevice().Write(Text.c_str(), uint8(EVerbosity::Error), LogTAV.Name.Resolve());
        EXPECT_EQ(Delta.Allocations(), Case.Allocations) << Case.Bytes;
        if (Case.Allocations == 1)
        {
            // The library allocator rounds to its 16-byte alignment.
            EXPECT_EQ(TavTest::CurrentAllocationCounts().LastSize, (size_t(Case.Bytes) + 1 + 15) / 16 * 16);
        }
        const std::vector<FRecord> Got = TakeRecords();
        ASSERT_EQ(Got.size(), Case.bDelivered ? 1u : 0u) << Case.Bytes;
        if (Case.bDelivered)
        {
            EXPECT_EQ(Got[0].Text.size(), size_t(Case.Bytes));
            EXPECT_EQ(Got[0].Text.substr(0, 2), "\xc3\xa9");
        }
    }
    const char16_t Broken[] = {u'a', 0xD800, u'b', 0};
    FSdkLogging::GetDevice().Write(Broken, uint8(EVerbosity::Error), LogTAV.Name.Resolve());
    const std::vector<FRecord> Got = TakeRecords();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Text, "a?b");
}

TEST_F(SdkLogging, ANullCallbackStopsDelivery)
{
    EXPECT_EQ(TAV_Logging_SetCallback(nullptr), TAV_Success);
    TAV_LOG(LogTAV, Error, u"nobody listens");
    EXPECT_TRUE(TakeRecords().empty());
    EXPECT_EQ(TAV_Logging_SetCallback(&Collect), TAV_Success);
    TAV_LOG(LogTAV, Error, u"back");
    EXPECT_EQ(TakeRecords().size(), 1u);
}

TEST_F(SdkLogging, TheGameMayChangeCallbackAndLevelsWhileAnotherThreadDrains)
{
    std::atomic<bool> Stop{false};
    std::atomic<int> Drains{0};
    std::thread Drainer(
        [&]
        {
            while (!Stop.load())
            {
                ++Drains;
                TAV_LOG(LogTAVLobby, Warning, u"lobby %d", 1);
                TAV_LOG(LogHttp, Error, u"http");
                FLogRedirector::Get().FlushQueuedLines();
            }
        });
    for (int Round = 0; Round < 300 || Drains.load() < 300; ++Round)
    {
        TAV_Logging_SetCallback(Round % 2 ? nullptr : &Collect);
        TAV_Logging_SetLogLevel(Round % 3 ? TAV_LC_LogTAVLobby : TAV_LC_ALL_CATEGORIES, Round % 2 ? 0 : 600);
    }
    Stop.store(true);
    Drainer.join();
    for (const FRecord& Record : TakeRecords())
        EXPECT_TRUE(Record.Category == "LogTAVLobby" || Record.Category == "LogHttp") << Record.Category;
}

TEST(SdkLoggingShutdown, ExportsRefuseAfterShutdown)
{
    FSdkLogging::Startup();
    FSdkLogging::Shutdown();
    EXPECT_EQ(TAV_Logging_SetCallback(&Collect), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_LogTAV, 600), TAV_NotConfigured);
}

// Last: the exit request cannot be taken back.
TEST(SdkLoggingShutdown, AfterShutdownNothingIsPrintedOnStandardOutputUnlessAsked)
{
    FSdkLogging::Startup();
    FPlatformMisc::RequestExitWithStatus(true, IsCriticalErrorRaised() ? 3 : 0);
    FSdkLogging::Shutdown();
    FProcessCommandLine::Set(u"game");
    testing::internal::CaptureStdout();
    TAV_LOG(LogTAV, Error, u"not for the game's output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    FProcessCommandLine::Set(u"game -stdout");
    testing::internal::CaptureStdout();
    TAV_LOG(LogTAV, Error, u"asked for: %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "asked for: 7\n");
}
} // namespace
