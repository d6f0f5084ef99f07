/// \file Fatal errors in one fresh process, in order: before an error device exists, text blocks, then the first and
/// a later critical error (the critical state and the exit request are process-wide and never cleared).
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Support/LogCapture.h"

namespace
{
// Static initialisation asks for the redirector before any test runs, on the thread that starts
// the program. The comma operator drops the result of Get and leaves true, so the constant exists
// only for that call.
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

FLogChannel LogFatalTest(u"LogFatalTest", EVerbosity::Log, EVerbosity::VeryVerbose);

using TavTest::ErrorHistoryText;

// These tests depend on running in the order they are declared. The first needs a process without
// an error device, the fourth installs one and raises the critical state, and the last expects
// both to be in place. Shuffling them, or running the last one alone, breaks their expectations.
class FatalErrors : public TavTest::FProcessLogTest
{
protected:
    std::vector<std::u16string> TextsOf(const char* Category)
    {
        std::vector<std::u16string> Texts;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == Category)
                Texts.push_back(Line.Text);
        }
        return Texts;
    }
};

TEST_F(FatalErrors, BeforeAnErrorDeviceIsInstalledOnlyTheRecordIsMade)
{
    ASSERT_EQ(GetErrorDevice(), nullptr);
    TAV_LOG(LogFatalTest, Fatal, u"early %d", 1);
    // The line breaks on both sides require the message to stand on a line of its own in the
    // record, after at least one other line.
    EXPECT_NE(ErrorHistoryText().find(u"\nearly 1\n"), std::u16string::npos);
    EXPECT_FALSE(IsCriticalErrorRaised());
    EXPECT_FALSE(FPlatformMisc::IsExitRequested());
    EXPECT_TRUE(Device.TakeLines().empty());
}

TEST_F(FatalErrors, TextBlocksSplitCutAndMarkAddresses)
{
    // Lines are cut into pieces of at most 1023 units, so 2500 units give 1023 + 1023 + 454.
    const std::u16string Long(2500, u'L');
    const std::u16string Text = u"first\r\nsecond\rthird\n\n0x7ff\n0Xab\nx0no\n" + Long;
    // The percent sign in the title must come out as written, not be taken as a format. In the
    // text "\r\n" is one break, a lone "\r" is also a break, and "\n\n" yields an empty line. Only
    // lines starting with 0x or 0X get the callstack mark, so "x0no" stays plain.
    LogTextBlock(LogFatalTest, "Here.cpp", 1, u"=== 100% ===", Text.c_str(), EVerbosity::Error);
    const std::vector<std::u16string> Expected = {u"=== 100% ===",
                                                  u"",
                                                  u"first",
                                                  u"second",
                                                  u"third",
                                                  u"",
                                                  u"[Callstack] 0x7ff",
                                                  u"[Callstack] 0Xab",
                                                  u"x0no",
                                                  std::u16string(1023, u'L'),
                                                  std::u16string(1023, u'L'),
                                                  std::u16string(454, u'L')};
    std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), Expected.size());
    for (size_t Index = 0; Index < Lines.size(); ++Index)
    {
        EXPECT_EQ(Lines[Index].Text, Expected[Index]) << Index;
        EXPECT_EQ(Lines[Index].Verbosity, uint8(EVerbosity::Error));
        EXPECT_EQ(Lines[Index].Category, "LogFatalTest");
    }

    // The dump has the same layout as a text block: title, empty line, body. The expected body is
    // a single empty line, without any addresses.
    FDebug::DumpStackTrace(EVerbosity::Error);
    EXPECT_EQ(TextsOf("LogOutputDevice"),
              (std::vector<std::u16string>{u"=== FDebug::DumpStackTrace(): ===", u"", u""}));
}

TEST_F(FatalErrors, TextBlocksAreFramedOnlyWithBothSwitches)
{
    struct FCase
    {
        const char16_t* CommandLine;
        bool bFramed;
    };
    // Either "-" or "/" introduces a switch and case is ignored. The name must match whole, so a
    // trailing X spoils it, as does a letter directly before the dash or quotes around the switch.
    const FCase Cases[] = {
        {u"game -CrashForOrvane -stdout", true},
        {u"game /crashfororvane /STDOUT", true},
        {u"game -CrashForOrvane", false},
        {u"game -stdout", false},
        {u"game x-CrashForOrvane -stdout", false},
        {u"game -CrashForOrvaneX -stdout", false},
        {u"game \"-CrashForOrvane\" -stdout", false},
    };
    for (const FCase& Case : Cases)
    {
        FProcessCommandLine::Set(Case.CommandLine);
        LogTextBlock(LogFatalTest, "Here.cpp", 1, u"H", u"t", EVerbosity::Error);
        std::vector<std::u16string> Expected = {u"H", u"", u"t"};
        if (Case.bFramed)
        {
            Expected.insert(Expected.begin(), u"begin: stack for Orvane");
            Expected.push_back(u"end: stack for Orvane");
        }
        std::vector<std::u16string> Texts = Device.TakeTexts();
        EXPECT_EQ(Texts, Expected) << "case " << (&Case - Cases);
    }
    // The command line is process-wide, so the switches are removed before the later tests log
    // their own blocks.
    FProcessCommandLine::Set(u"game");
}

TEST_F(FatalErrors, FirstCriticalErrorDumpsTheHistoryAndRequestsAnExit)
{
    InstallErrorDevice();
    ASSERT_NE(GetErrorDevice(), nullptr);
    // The device's first write logs the pending system error. Clearing errno makes that line
    // predictable: code 0, logged at Log instead of Error.
    errno = 0;
    TAV_LOG(LogFatalTest, Fatal, u"abc");
    const std::u16string Record = ErrorHistoryText();
    EXPECT_TRUE(IsCriticalErrorRaised());
    EXPECT_TRUE(FPlatformMisc::IsExitRequested());

    std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_GE(Lines.size(), 4u);
    EXPECT_EQ(Lines[0].Text, u"Windows GetLastError: Success (0)");
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Log)) << "a zero error code is logged at Log";
    EXPECT_EQ(Lines[0].Category, "LogWindows");
    EXPECT_EQ(Lines[1].Text, u"=== Critical error: ===");
    EXPECT_EQ(Lines[1].Verbosity, uint8(EVerbosity::Error));
    EXPECT_EQ(Lines[2].Text, u"");
    // The dump is the record split at its line breaks.
    const std::u16string Head = Record.substr(0, Record.find(u'\n'));
    EXPECT_EQ(Lines[3].Text, Head);
    EXPECT_EQ(Lines[4].Text, u"abc");
    // The exit request follows: forced, with status 3 after a critical error.
    ASSERT_GE(Lines.size(), 7u);
    const size_t Request = Lines.size() - 3;
    EXPECT_EQ(Lines[Request].Text, u"FPlatformMisc::RequestExit(1)");
    EXPECT_EQ(Lines[Request].Verbosity, uint8(EVerbosity::Log));
    EXPECT_EQ(Lines[Request + 1].Text, u"FPlatformMisc::RequestExitWithStatus(1, 3)");
    EXPECT_EQ(Lines[Request + 2].Text, u"Engine exit requested (reason: Win RequestExit)");
    EXPECT_EQ(Lines[Request + 2].Category, "LogCore");
    for (size_t Index = 0; Index < Request + 2; ++Index)
        EXPECT_EQ(Lines[Index].Category, "LogWindows");
}

// The critical state is already raised, so the record is not dumped line by line again. It arrives
// whole inside one "Error reentered" line, followed by the re-entry notice and the three lines of
// the exit request.
TEST_F(FatalErrors, LaterErrorsOnlyReportReentryAndRequestTheExitAgain)
{
    TAV_LOG(LogFatalTest, Fatal, u"second");
    std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines[0].Text, u"Error reentered: " + ErrorHistoryText());
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Error));
    EXPECT_EQ(Lines[1].Text, u"HandleError re-entered.");
    EXPECT_EQ(Lines[1].Verbosity, uint8(EVerbosity::Error));
    EXPECT_EQ(Lines[2].Text, u"FPlatformMisc::RequestExit(1)");
    EXPECT_EQ(Lines[4].Text, u"Engine exit requested (reason: Win RequestExit; note: exit was already requested)");
    // The record is still updated on re-entry, so the history holds the second message too.
    EXPECT_NE(ErrorHistoryText().find(u"\nsecond\n"), std::u16string::npos);
}
} // namespace
