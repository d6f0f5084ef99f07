/// \file The central log call: long lines, verbosities, the fatal record and the per-thread context.
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"

#include <gtest/gtest.h>

#include <thread>

#include "Support/LogCapture.h"

namespace
{
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

FLogChannel LogCallTestCategory(u"LogCallTestCategory", EVerbosity::VeryVerbose, EVerbosity::VeryVerbose);
FLogChannel LogCallTestSilent(u"LogCallTestSilent", EVerbosity::NoLogging, EVerbosity::VeryVerbose);

using TavTest::ErrorHistoryText;
using LogCall = TavTest::FProcessLogTest;

TEST_F(LogCall, LinesOfAnyLengthArriveWhole)
{
    for (const size_t Units : {size_t(0), size_t(511), size_t(512), size_t(1023), size_t(1024), size_t(3000)})
    {
        const std::u16string Text(Units, u'q');
        TAV_LOG(LogCallTestCategory, Log, u"%s", Text.c_str());
        const std::vector<std::u16string> Texts = Device.TakeTexts();
        ASSERT_EQ(Texts.size(), 1u) << Units;
        EXPECT_EQ(Texts[0], Text) << Units;
    }
}

TEST_F(LogCall, EveryNonFatalVerbosityReachesTheSameDevicesUnchanged)
{
    TAV_LOG(LogCallTestCategory, Error, u"e %d", 1);
    TAV_LOG(LogCallTestCategory, Warning, u"w %s", u"two");
    TAV_LOG(LogCallTestCategory, Display, u"d %u", 3u);
    TAV_LOG(LogCallTestCategory, Log, u"l %lld", 4ll);
    TAV_LOG(LogCallTestCategory, Verbose, u"v");
    TAV_LOG(LogCallTestCategory, VeryVerbose, u"vv");
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    const std::pair<const char16_t*, EVerbosity> Expected[] = {
        {u"e 1", EVerbosity::Error}, {u"w two", EVerbosity::Warning}, {u"d 3", EVerbosity::Display},
        {u"l 4", EVerbosity::Log},   {u"v", EVerbosity::Verbose},     {u"vv", EVerbosity::VeryVerbose}};
    ASSERT_EQ(Lines.size(), 6u);
    for (size_t Index = 0; Index < Lines.size(); ++Index)
    {
        EXPECT_EQ(Lines[Index].Text, Expected[Index].first);
        EXPECT_EQ(Lines[Index].Verbosity, uint8(Expected[Index].second));
        EXPECT_EQ(Lines[Index].Category, "LogCallTestCategory");
        EXPECT_GE(Lines[Index].Time, 0.0);
    }
}

TEST_F(LogCall, RefusedFormatsAreDropped)
{
    FLogDispatch::Logf(nullptr, 0, &LogCallTestCategory.Name, uint8(EVerbosity::Log), u"bad %n");
    FLogDispatch::Logf(nullptr, 0, &LogCallTestCategory.Name, uint8(EVerbosity::Log), nullptr);
    EXPECT_TRUE(Device.TakeLines().empty());
}

TEST_F(LogCall, FatalIsRecordedEvenWhenTheCategoryIsSilentAndSkipsTheDevices)
{
    const int Line = __LINE__ + 1;
    TAV_LOG(LogCallTestSilent, Fatal, u"broken %s", u"abc");
    EXPECT_TRUE(Device.TakeLines().empty()) << "without an error device nothing is written";
    const std::u16string Expected = u"Fatal error: [File:Unknown] [Line: " +
                                    [&]
    {
        std::u16string Number;
        for (char C : std::to_string(Line))
            Number.push_back(char16_t(C));
        return Number;
    }() + u"] \nbroken abc\n\n\r\n\r\n";
    EXPECT_EQ(ErrorHistoryText(), Expected);
}

// An impossible path names its site in one Error line, however often it is taken, and lets the caller leave.
TEST_F(LogCall, AnImpossiblePathSaysSoOncePerSite)
{
    // The site's line, counted from above the lambda so that the layout of its body does not matter.
    const int Line = __LINE__ + 3;
    const auto Guarded = [](const void* Pinned)
    {
        if (!TAV_ENSURE(Pinned))
            return 1;
        return 0;
    };
    int Dummy = 0;
    EXPECT_EQ(Guarded(&Dummy), 0);
    EXPECT_TRUE(Device.TakeLines().empty());
    EXPECT_EQ(Guarded(nullptr), 1);
    EXPECT_EQ(Guarded(nullptr), 1);
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 1u);
    const std::string Site = "LogCallTest.cpp:" + std::to_string(Line) + " (operator()): Pinned";
    EXPECT_EQ(Lines[0].Text, u"Impossible path at " + std::u16string(Site.begin(), Site.end()));
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Error));
    EXPECT_EQ(Lines[0].Category, "LogTAV");
}

TEST(FatalRecord, KeepsKindFileLineAndMessage)
{
    RecordFatalError(u"Fatal error:", "x.cpp", 7, u"abc");
    EXPECT_EQ(ErrorHistoryText(), u"Fatal error: [File:x.cpp] [Line: 7] \nabc\n\n\r\n\r\n");
    LowLevelFatalError("y.cpp", 12, u"Pure virtual not implemented (%s)", u"FExec::Exec");
    EXPECT_EQ(ErrorHistoryText(),
              u"LowLevelFatalError [File:y.cpp] [Line: 12] \nPure virtual not implemented (FExec::Exec)\n\n"
              u"\r\n\r\n");
}

TEST(FatalRecord, LongMessagesAreCutAndMarked)
{
    // A 5000-unit fatal line reaches the record as 4094 units; with its framing that no longer fits 4096 units, so
    // the record takes the marked pattern cut to fit.
    const std::u16string Message(5000, u'm');
    TAV_LOG(LogCallTestSilent, Fatal, u"%s", Message.c_str());
    const std::u16string Recorded = ErrorHistoryText();
    const std::u16string Head = u"Fatal error: [File:Unknown] [Line: ";
    ASSERT_EQ(Recorded.compare(0, Head.size(), Head), 0);
    ASSERT_EQ(Recorded.size(), 4095u + 4u);
    EXPECT_EQ(Recorded.substr(4095), u"\r\n\r\n");
    const size_t Start = Recorded.find(u"] \n") + 3;
    EXPECT_EQ(Recorded.substr(Start, 4095 - Start), std::u16string(4095 - Start, u'm'));
}

TEST(LogThreadContext, EachThreadHasItsOwnWithVerbosityLogAndNoCategory)
{
    TavTest::FLogCaptureDevice Direct;
    const FLogThreadContext* Contexts[2] = {};
    std::thread Threads[2];
    for (int Index = 0; Index < 2; ++Index)
        Threads[Index] = std::thread(
            [&, Index]
            {
                Contexts[Index] = &FLogThreadContext::Get();
                Direct.Printf(u"thread %d", Index);
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_NE(Contexts[0], Contexts[1]);
    std::vector<TavTest::FCapturedLogLine> Lines = Direct.TakeLines();
    ASSERT_EQ(Lines.size(), 2u);
    for (const TavTest::FCapturedLogLine& Line : Lines)
    {
        EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Log));
        EXPECT_EQ(Line.Category, "None");
        EXPECT_EQ(Line.Time, -1.0) << "Printf writes the form without a time";
    }
}
} // namespace
