/// \file Log categories: verbosity changes, verbosity names and the enabled test of a log statement.
#include "Core/Logging/LogChannel.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

namespace
{
// The redirector's master thread is the first to ask for it: make that the main thread.
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

FLogChannel LogChannelTestCategory(u"LogChannelTestCategory", EVerbosity::Log, EVerbosity::VeryVerbose);

TEST(LogChannelVerbosity, SetVerbosityClampsToTheMaximumAndTakesTheBreakBit)
{
    struct FCase
    {
        EVerbosity Max;
        uint8 Requested;
        uint8 Current;
        uint8 DebugBreak;
    };
    const FCase Cases[] = {
        {EVerbosity::VeryVerbose, 0x86, 6, 1}, {EVerbosity::VeryVerbose, 9, 7, 0}, {EVerbosity::VeryVerbose, 0, 0, 0},
        {EVerbosity::Warning, 7, 3, 0},        {EVerbosity::Warning, 0x82, 2, 1},
    };
    for (const FCase& Case : Cases)
    {
        FLogChannel Channel(u"LogCase", EVerbosity::Log, Case.Max);
        Channel.SetVerbosity(Case.Requested);
        EXPECT_EQ(Channel.GetVerbosity(), Case.Current) << int(Case.Requested);
        EXPECT_EQ(Channel.GetDebugBreak(), Case.DebugBreak) << int(Case.Requested);
    }
    FLogChannel Limited(u"LogLimited", EVerbosity::VeryVerbose, EVerbosity::Warning);
    EXPECT_EQ(Limited.GetVerbosity(), 3) << "the default is clamped too";
    EXPECT_EQ(Limited.GetDefault(), 7);
}

TEST(LogChannelVerbosity, NamesComeFromTheLowFourBits)
{
    EXPECT_EQ(std::u16string(VerbosityToString(0x85)), u"Log");
    EXPECT_EQ(std::u16string(VerbosityToString(8)), u"UnknownVerbosity");
    EXPECT_EQ(std::u16string(VerbosityToString(15)), u"UnknownVerbosity");
    EXPECT_EQ(std::u16string(VerbosityToString(0x80)), u"NoLogging");
    EXPECT_EQ(std::u16string(VerbosityToString(7)), u"VeryVerbose");
}

TEST(LogStatement, WritesAtOrBelowTheCategoryVerbosityAndSkipsArgumentsOtherwise)
{
    TavTest::FLogCaptureDevice Device;
    FLogRedirector& Redirector = FLogRedirector::Get();
    Redirector.AddDevice(&Device);
    Redirector.FlushQueuedLines();
    Device.TakeLines();

    int Evaluated = 0;
    LogChannelTestCategory.SetVerbosity(EVerbosity::Warning);
    TAV_LOG(LogChannelTestCategory, Warning, u"written %d", ++Evaluated);
    LogChannelTestCategory.SetVerbosity(EVerbosity::Error);
    TAV_LOG(LogChannelTestCategory, Warning, u"skipped %d", ++Evaluated);
    TAV_LOG(LogChannelTestCategory, Error, u"error %d", ++Evaluated);
    LogChannelTestCategory.SetVerbosity(EVerbosity::Log);

    Redirector.RemoveDevice(&Device);
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    EXPECT_EQ(Evaluated, 2) << "a disabled statement evaluates no argument";
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Text, u"written 1");
    EXPECT_EQ(Lines[0].Category, "LogChannelTestCategory");
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Warning));
    EXPECT_EQ(Lines[1].Text, u"error 2");
}
} // namespace
