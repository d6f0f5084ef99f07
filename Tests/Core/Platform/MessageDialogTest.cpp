/// \file The message dialog with someone to answer, its default title, and the debugger-attached test.
#include "Core/Platform/MessageDialog.h"

#include "Core/Logging/LogChannel.h"
#include "Core/Logging/LogDevice.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
class FAnsweringBackend final : public FDialogBackend
{
public:
    int32 ShowSystemBox(uint32, const char16_t*, const char16_t* InCaption) override
    {
        Caption = InCaption;
        return SystemBoxNo;
    }
    // Differs from the answer of the system box, so the result shows which of the two routes a
    // kind took.
    int32 RunCustomDialog(int32, FDialogProcedure) override { return DialogYesAll; }
    std::u16string Caption;
};
} // namespace

TEST(MessageDialog, AnAttendedRunShowsTheBoxWithTheDefaultTitleWhenNoneIsGiven)
{
    FAnsweringBackend Backend;
    SetDialogBackendForTesting(&Backend);
    // The default passed in is Cancel, so getting No proves that the answer came from the box.
    EXPECT_EQ(FMessageDialog::Open(3, DialogCancel, FWideString(u"Save?")), DialogNo);
    EXPECT_EQ(Backend.Caption, u"Message");
    const FWideString Title(u"Config");
    EXPECT_EQ(FMessageDialog::Open(3, DialogCancel, FWideString(u"Save?"), &Title), DialogNo);
    EXPECT_EQ(Backend.Caption, u"Config");
    EXPECT_EQ(FMessageDialog::Open(7, DialogNo, FWideString(u"Save all?")), DialogYesAll);
    // The backend is a local object, so it has to be uninstalled before the test returns.
    SetDialogBackendForTesting(nullptr);
}

TEST(MessageDialog, TracerPidDecidesWhetherADebuggerIsAttached)
{
    struct FCase
    {
        const char* Status;
        bool Expected;
    };
    // The field name counts only at the start of a line, and its value must not be 0. NotTracerPid
    // is passed over without ending the search, so the row that has both names still finds the 9.
    const FCase Cases[] = {
        {"Name:\tgame\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tgame\nTracerPid:\t4242\n", true},
        {"TracerPid:\t17\n", true},
        {"Name:\tgame\nNotTracerPid:\t5\n", false},
        {"Name:\tgame\n", false},
        {"NotTracerPid:\t0\nTracerPid:\t9\n", true},
        {"", false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(StatusTextShowsTracer(Case.Status), Case.Expected) << Case.Status;
    // A null text, as when there is no status to read, counts as no tracer.
    EXPECT_FALSE(StatusTextShowsTracer(nullptr));
}

namespace
{
class FOneLineDevice final : public FLogDevice
{
public:
    using FLogDevice::Write;
    void Write(const char16_t* InText, uint8 InVerbosity, FInternedName) override
    {
        Text = InText;
        Verbosity = InVerbosity;
        // Counting the calls shows whether a text arrived in one piece, which the stored text
        // alone could not.
        ++Writes;
    }
    std::u16string Text;
    uint8 Verbosity = 0;
    int32 Writes = 0;
};
} // namespace

TEST(FormattedDeviceOutput, LongTextReachesTheDeviceWholeWithTheThreadsVerbosity)
{
    FOneLineDevice Device;
    // With the brackets the text is 602 characters long, and it must arrive uncut in a single
    // write.
    const std::u16string Long(600, u'x');
    Device.Printf(u"[%s]", Long.c_str());
    EXPECT_EQ(Device.Writes, 1);
    EXPECT_EQ(Device.Text, u"[" + Long + u"]");
    EXPECT_EQ(Device.Verbosity, uint8(EVerbosity::Log));
    // The %n conversion stores through its argument, here a null pointer, so the format has to be
    // refused before it is carried out.
    Device.Printf(u"%n", nullptr);
    EXPECT_EQ(Device.Writes, 1) << "a refused format writes nothing";
}

TEST(FormattedDeviceOutput, DebugOutputIsDroppedWithoutADebugger)
{
    if (IsDebuggerAttached())
        GTEST_SKIP() << "running under a tracer";
    // Sends out what is already buffered, which would otherwise land in the capture file and spoil
    // the check.
    std::fflush(stderr);
    const int Saved = dup(2);
    std::FILE* Capture = std::tmpfile();
    ASSERT_NE(Capture, nullptr);
    dup2(fileno(Capture), 2);
    FPlatformMisc::DebugOutputf(u"debug %d\n", 7);
    // Must precede the restore: text still buffered would go to the real stderr and escape the
    // check.
    std::fflush(stderr);
    dup2(Saved, 2);
    close(Saved);
    // The duplicated descriptor shares its file offset with Capture, so anything written to stderr
    // would have moved this position away from 0.
    EXPECT_EQ(std::ftell(Capture), 0L);
    std::fclose(Capture);
}
