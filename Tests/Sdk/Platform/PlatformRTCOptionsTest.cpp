/*
 * Checks how the RTC options record of a platform is read, refused and stored, first through
 * ReadPlatformRTCOptions alone and then through a whole platform. The table test judges a record
 * by two things together: whether a value came back and which lines were logged. A refusal is an
 * unset value with exactly one error line. Log lines are queued, so they have to be flushed before
 * they are taken from the capture device, and each case takes its own lines before the next one
 * runs.
 */
#include "Sdk/Platform/PlatformRTCOptions.h"

#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TavTest::FProcessLogTest;

// Raises LogTAVRTC so that the lines about the background mode, which the table test looks for,
// are let through to the capture device.
class PlatformRTCOptionsTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
    }
    // The verbosity belongs to the process and not to the fixture, so it is put back before the
    // base class ends the capture.
    void TearDown() override
    {
        LogTAVRTC.SetVerbosity(EVerbosity::Log);
        FProcessLogTest::TearDown();
    }
};

// Looks for Part anywhere in a line, so text before or after it does not matter.
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}

// The cases walk through the checks in turn: version of the outer record, null inner record,
// version of the inner record, then the path. A record that passes has its mode and path compared.
TEST_F(PlatformRTCOptionsTest, RecordsAreCheckedInOrderAndThePathStoredWithForwardSlashes)
{
    struct FCase
    {
        int32 Version;
        int32 Mode;
        bool bWindows;
        int32 WindowsVersion;
        const char* Path;
        // Empty when the record gives options.
        const char16_t* Error;
        int32 ExpectedMode;
        const char16_t* ExpectedPath;
    };
    // Version 1 turns mode 1 into 0, while version 2 keeps it, and even the unnamed mode 7 is
    // stored as given. A path counts as absolute when it starts with a slash, a double backslash
    // or a drive letter: "C:\XA\xaudio2_9.dll" becomes "C:/XA/xaudio2_9.dll", but "1:/x.dll" is
    // refused because a digit is no drive, and "C" because the colon is missing.
    const FCase Cases[] = {
        {3, 1, true, 1, "/x.dll",
         u"Incompatible TAV_Platform_RTCOptions version specified (3), expected range (1 to 2)", 0, nullptr},
        {0, 1, true, 1, "/x.dll",
         u"Incompatible TAV_Platform_RTCOptions version specified (0), expected range (1 to 2)", 0, nullptr},
        {1, 1, true, 1, "/x.dll", nullptr, 0, u"/x.dll"},
        {2, 1, true, 1, "/x.dll", nullptr, 1, u"/x.dll"},
        {2, 7, true, 1, "/x.dll", nullptr, 7, u"/x.dll"},
        {2, 0, false, 1, nullptr,
         u"Invalid parameter TAV_Platform_RTCOptions.PlatformSpecificOptions reason: cannot be null", 0, nullptr},
        {2, 0, true, 2, "/x.dll", u"Incompatible TAV_Windows_RTCOptions version specified (2), expected range (1 to 1)",
         0, nullptr},
        {2, 0, true, 1, "C:\\XA\\xaudio2_9.dll", nullptr, 0, u"C:/XA/xaudio2_9.dll"},
        {2, 0, true, 1, "\\\\server\\share\\xaudio2_9.dll", nullptr, 0, u"//server/share/xaudio2_9.dll"},
        {2, 0, true, 1, "xaudio2_9.dll",
         u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: must be an absolute path", 0, nullptr},
        {2, 0, true, 1, "C",
         u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: must be an absolute path", 0, nullptr},
        {2, 0, true, 1, "1:/x.dll",
         u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: must be an absolute path", 0, nullptr},
        {2, 0, true, 1, "", u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: cannot be null or empty",
         0, nullptr},
        {2, 0, true, 1, nullptr,
         u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: cannot be null or empty", 0, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        // Options only points to this record, so it has to stay alive until the read is done.
        const TAV_Windows_RTCOptions Windows{Case.WindowsVersion, Case.Path};
        const TAV_Platform_RTCOptions Options{Case.Version, Case.bWindows ? &Windows : nullptr, Case.Mode};
        const TOptionalValue<FPlatformRTCOptions> Read = ReadPlatformRTCOptions(&Options);
        // Without the flush, lines still in the queue would be missed here and turn up in the next
        // case.
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Errors;
        std::vector<std::u16string> All;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            // Error lines are also kept apart, because accepted records log ordinary lines too and
            // only errors must be absent for them.
            if (Line.Verbosity == uint8(EVerbosity::Error))
                Errors.push_back(Line.Text);
            All.push_back(std::move(Line.Text));
        }
        const std::string Where =
            "version " + std::to_string(Case.Version) + " path " + (Case.Path ? Case.Path : "null");
        if (Case.Error)
        {
            // One error line, not several, shows that reading stops at the first fault.
            EXPECT_FALSE(Read.IsSet()) << Where;
            ASSERT_EQ(Errors.size(), 1u) << Where;
            EXPECT_NE(Errors[0].find(Case.Error), std::u16string::npos) << Where;
            continue;
        }
        ASSERT_TRUE(Read.IsSet()) << Where;
        EXPECT_TRUE(Errors.empty()) << Where;
        EXPECT_EQ(Read.GetValue().BackgroundMode, Case.ExpectedMode) << Where;
        EXPECT_EQ(std::u16string(*Read.GetValue().XAudio29DllPath), Case.ExpectedPath) << Where;
        // Version 1 says it forces the default mode whatever the record holds.
        EXPECT_EQ(HasLine(All, u"Each component will force to use a default background mode for that api version. "
                               u"ApiVersion=[1] BackgroundMode=[LeaveRooms]"),
                  Case.Version == 1)
            << Where;
        // A mode without a name is accepted and logged as Unknown, as the case with mode 7 shows.
        const char16_t* Name = Case.ExpectedMode == 0   ? u"LeaveRooms"
                               : Case.ExpectedMode == 1 ? u"KeepRoomsAlive"
                                                        : u"Unknown";
        EXPECT_TRUE(
            HasLine(All, std::u16string(u"A background mode has been assigned. BackgroundMode=[") + Name + u"]"))
            << Where;
    }
}

// Shows that the fault found by the reader reaches the caller: a relative path inside an otherwise
// valid record means no platform at all, not a platform without RTC.
TEST_F(PlatformRTCOptionsTest, AnInvalidRecordRefusesThePlatformAndAValidOneMakesTheRTCComponents)
{
    const TAV_Windows_RTCOptions Relative{1, "xaudio2_9.dll"};
    const TAV_Platform_RTCOptions Bad{2, &Relative, TAV_RTCBM_LeaveRooms};
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.RTCOptions = &Bad;
    EXPECT_FALSE(TavTest::FTestPlatform(Options).Platform);

    // The same options with only the RTC record exchanged now work, so the refusal above came from
    // that record.
    Options.RTCOptions = TavTest::ValidRTCOptions();
    TavTest::FTestPlatform Made(Options);
    ASSERT_TRUE(Made.Platform);
    ASSERT_TRUE(Made->GetRTCOptions().IsSet());
    EXPECT_EQ(Made->GetRTCOptions().GetValue().BackgroundMode, TAV_RTCBM_KeepRoomsAlive);
}
} // namespace
