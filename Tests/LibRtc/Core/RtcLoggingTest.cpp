/// \file The conference client's logging: level filters on both sides, the categories' engine verbosities, the
/// registered logger and the text helpers.
#include "RtcCoreTesting.h"

#include "Core/Logging/LogMacros.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Transport/RtcpLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>

namespace LibRtc
{

namespace
{
// One line as the registered logger received it. The text is copied into an owned string, so it
// stays valid after the callback has returned.
struct FForwardedLine
{
    ELogCategory Category;
    ELogLevel Level;
    std::u16string Text;
};

// Adds a capturing logger to the log fixture. The logger's callback uses this object's members,
// and the base TearDown calls ResetLogger before those members are destroyed.
class RtcLogging : public TavTest::FRtcCoreLogTest
{
protected:
    // Registers a logger that keeps the lines whose text contains Marker.
    void RegisterKeepingLogger(const char16_t* InMarker)
    {
        // Set before the logger is registered because the callback reads Marker without taking
        // ForwardedLock. Changing it while other threads log would be a data race.
        Marker = InMarker;
        GetLogService()->RegisterLogger(
            [this](ELogCategory Category, ELogLevel Level, const FWideString& Text)
            {
                const std::u16string Line(*Text);
                // The callback can also receive lines that have nothing to do with the test.
                // Without this filter the exact counts below would depend on what else the process
                // writes.
                if (Line.find(Marker) == std::u16string::npos)
                    return;
                std::lock_guard Guard(ForwardedLock);
                Forwarded.push_back({Category, Level, Line});
            });
    }
    // Hands over the lines kept so far and leaves the list empty, both under the lock, so a later
    // call returns just what arrived in between.
    std::vector<FForwardedLine> TakeForwarded()
    {
        std::lock_guard Guard(ForwardedLock);
        return std::exchange(Forwarded, {});
    }

    std::u16string Marker;
    std::mutex ForwardedLock;
    std::vector<FForwardedLine> Forwarded;
};
} // namespace

TEST_F(RtcLogging, DefaultLevelsPassErrorsAndWarningsOnly)
{
    // SetUp has put the categories at 300, which admits errors (200) and warnings (300) and drops
    // info (400) and the two levels above it.
    FLogger::LogError(ELogCategory::Core, u"error {0} {1}", int32(-3), uint64(7));
    FLogger::LogWarning(ELogCategory::Audio, u"warning {0}", u"text");
    FLogger::LogInfo(ELogCategory::Core, u"info");
    FLogger::LogVerbose(ELogCategory::Core, u"verbose");
    FLogger::LogVeryVerbose(ELogCategory::Core, u"very verbose");
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCCore: error -3 7", u"LibRTCAudio: warning text"}));

    // Category 2 is Core. Raising it to 400 admits its info line, while Audio stays at 300 and
    // still drops its own.
    EXPECT_EQ(GetLogService()->SetLowestLevel(2, 400), 0);
    FLogger::LogInfo(ELogCategory::Core, u"Initializing LibRTC...");
    FLogger::LogInfo(ELogCategory::Audio, u"still off");
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCCore: Initializing LibRTC..."}));
}

TEST_F(RtcLogging, EveryCategoryHasItsPrefixAndOtherWritesNothing)
{
    AdmitAllRtcLines();
    RtcLines();
    const std::pair<ELogCategory, const char16_t*> Rows[] = {{ELogCategory::RTCP, u"LibRTCRTCP: x"},
                                                             {ELogCategory::MediaService, u"LibRTCMediaService: x"},
                                                             {ELogCategory::Core, u"LibRTCCore: x"},
                                                             {ELogCategory::Audio, u"LibRTCAudio: x"},
                                                             {ELogCategory::WebRTC, u"LibRTCWebRTC: x"},
                                                             {ELogCategory::Video, u"LibRTCVideo: x"},
                                                             {ELogCategory::VideoCodec, u"LibRTCVideoCodec: x"}};
    for (const auto& [Category, Expected] : Rows)
    {
        FLogger::LogError(Category, u"x");
        EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Expected});
    }
    // Other is a valid category but has no line of its own to write. The values 8 and -1 lie just
    // outside the valid range 0 to 7 and must be ignored rather than used as an index.
    FLogger::LogError(ELogCategory::Other, u"x");
    FLogger::LogError(static_cast<ELogCategory>(8), u"x");
    FLogger::LogError(static_cast<ELogCategory>(-1), u"x");
    EXPECT_TRUE(RtcLines().empty());
}

TEST_F(RtcLogging, LineCategoryFiltersASecondTime)
{
    // Core's own level now admits both lines below, so whatever is missing from the result was
    // dropped by LogTAVRTC, which SetUp left at Log.
    EXPECT_EQ(GetLogService()->SetLowestLevel(2, 600), 0);
    EXPECT_EQ(LogLibRTCCore.GetVerbosity(), 7);
    RtcLines();
    FLogger::LogVerbose(ELogCategory::Core, u"verbose");
    FLogger::LogInfo(ELogCategory::Core, u"info");
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: info"});
    // With the second filter at Verbose the verbose line gets through. The very verbose one passes
    // Core's 600 and is stopped here.
    LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
    FLogger::LogVerbose(ELogCategory::Core, u"verbose");
    FLogger::LogVeryVerbose(ELogCategory::Core, u"very verbose");
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: verbose"});
}

TEST_F(RtcLogging, SetLowestLevelRefusesBadCategories)
{
    // Covers the nearest invalid value on both sides of the range and values close to the integer
    // limits.
    for (int32 Category : {8, -1, 0x7FFFFFFE, INT32_MIN})
    {
        EXPECT_EQ(GetLogService()->SetLowestLevel(Category, 400), static_cast<int32>(EResultCode::InvalidParameters));
        const std::u16string Expected = u"LibRTCCore: The log category '" +
                                        std::u16string(*FWideString::Sprintf(u"%d", Category)) + u"' is invalid";
        // A refused call reports itself through Core, and the line shows at the default level of
        // 300.
        EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Expected});
    }
    // The refused calls asked for 400, so a remaining 300 shows that they changed nothing for
    // Core.
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::Core), 300);
}

TEST_F(RtcLogging, SetLowestLevelForAllAndForWebRtcReachTheBridge)
{
    // Category 5 is WebRTC, the one the bridge's level follows. The later change to Core (2) must
    // leave the bridge at Verbose.
    EXPECT_EQ(GetLogService()->SetLowestLevel(5, 500), 0);
    EXPECT_EQ(FRtcpLogger::GetLogLevel(), ELogLevel::Verbose);
    EXPECT_EQ(LogLibRTCWebRTC.GetVerbosity(), 6);
    EXPECT_EQ(GetLogService()->SetLowestLevel(2, 200), 0);
    EXPECT_EQ(FRtcpLogger::GetLogLevel(), ELogLevel::Verbose);
    // The number is stored unchecked; its verbosity follows the table.
    EXPECT_EQ(GetLogService()->SetLowestLevel(3, 450), 0);
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::Audio), 450);
    // 450 has no entry of its own, so it falls through to 7. That is more verbose than both
    // neighbours: 400 gives 5 and 500 gives 6.
    EXPECT_EQ(LogLibRTCAudio.GetVerbosity(), 7);

    // Registered before the levels drop to 0, so that an empty result below comes from the levels
    // and not from a missing logger.
    RegisterKeepingLogger(u"silenced-marker");
    EXPECT_EQ(GetLogService()->SetLowestLevel(AllLogCategories, 0), 0);
    EXPECT_EQ(FRtcpLogger::GetLogLevel(), ELogLevel::Off);
    for (int32 Index = 0; Index < NumLogCategories; ++Index)
        EXPECT_EQ(FLogger::GetLevel(static_cast<ELogCategory>(Index)), 0);
    EXPECT_EQ(LogLibRTCCore.GetVerbosity(), 0);
    FLogger::LogError(ELogCategory::Core, u"silenced-marker");
    TAV_LOG(LogTemp, Error, u"silenced-marker other");
    EXPECT_TRUE(RtcLines().empty());
    EXPECT_TRUE(TakeForwarded().empty());
}

TEST_F(RtcLogging, EngineLinesReachTheRegisteredLogger)
{
    RegisterKeepingLogger(u"forward-marker");
    // LogTemp has no matching conference category and counts as Other, whose level is 300. The
    // warning passes, the Log line (400) is dropped, and the audio warning keeps its own category,
    // which makes two lines.
    TAV_LOG(LogTemp, Warning, u"forward-marker warning");
    TAV_LOG(LogTemp, Log, u"forward-marker log");
    TAV_LOG(LogLibRTCAudio, Warning, u"forward-marker audio");
    std::vector<FForwardedLine> Lines = TakeForwarded();
    // An assertion that ends the test, because the checks below index into the list.
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Category, ELogCategory::Other);
    EXPECT_EQ(Lines[0].Level, ELogLevel::Warning);
    EXPECT_EQ(Lines[0].Text, u"forward-marker warning");
    EXPECT_EQ(Lines[1].Category, ELogCategory::Audio);

    // The conference client's own lines come back as Other (their category is the SDK's).
    FLogger::LogError(ELogCategory::Core, u"forward-marker own");
    Lines = TakeForwarded();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Category, ELogCategory::Other);
    EXPECT_EQ(Lines[0].Text, u"LibRTCCore: forward-marker own");

    // Category 4 is Other. At 200 it forwards errors and drops warnings.
    EXPECT_EQ(GetLogService()->SetLowestLevel(4, 200), 0);
    TAV_LOG(LogTemp, Warning, u"forward-marker dropped");
    TAV_LOG(LogTemp, Error, u"forward-marker error");
    Lines = TakeForwarded();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Text, u"forward-marker error");

    GetLogService()->ResetLogger();
    TAV_LOG(LogTemp, Error, u"forward-marker after reset");
    EXPECT_TRUE(TakeForwarded().empty());
}

TEST_F(RtcLogging, TheLoggerMayReplaceItselfAndLog)
{
    // Dispatch calls the logger outside its lock: a logger that registers another and logs must not wait.
    int32 Calls = 0;
    GetLogService()->RegisterLogger(
        [&Calls](ELogCategory, ELogLevel, const FWideString& Text)
        {
            // The line logged from inside the logger lacks this text, so it could not raise Calls
            // even if it came back here.
            if (std::u16string(*Text).find(u"self-replace") == std::u16string::npos)
                return;
            ++Calls;
            GetLogService()->RegisterLogger([](ELogCategory, ELogLevel, const FWideString&) {});
            TAV_LOG(LogTemp, Error, u"logged from the logger");
        });
    TAV_LOG(LogTemp, Error, u"self-replace");
    TAV_LOG(LogTemp, Error, u"self-replace again");
    // The second line also contains the text searched for, so a count of 1 proves that the first
    // logger was replaced during its own call.
    EXPECT_EQ(Calls, 1);
}

TEST_F(RtcLogging, ALoggerWritingToTheEngineAtEveryLevelIsNotFedItsOwnLines)
{
    // The RTC layer's sink writes each line to its own category, which comes back here as Other: with every
    // category at its most verbose level that used to forward without end.
    int32 Calls = 0;
    GetLogService()->RegisterLogger(
        [&Calls](ELogCategory, ELogLevel, const FWideString& Text)
        {
            if (std::u16string(*Text).find(u"echo-marker") == std::u16string::npos)
                return;
            // The echoed text still contains the marker, so an echo that was fed back would be
            // counted here and echoed again.
            ++Calls;
            TAV_LOG(LogTAVRTC, VeryVerbose, u"LibRTCCommon: %s", *Text);
        });
    AdmitAllRtcLines();
    FLogger::LogVeryVerbose(ELogCategory::Core, u"echo-marker own");
    TAV_LOG(LogLibRTCAudio, VeryVerbose, u"echo-marker engine");
    EXPECT_EQ(Calls, 2);
    // Each forwarded line is written once more by the logger, and no further.
    EXPECT_EQ(RtcLines().size(), 3u);

    // The guard is per line: the next line is forwarded again.
    TAV_LOG(LogTemp, Error, u"echo-marker after");
    EXPECT_EQ(Calls, 3);
}

TEST_F(RtcLogging, LinesFromOtherThreadsWhileTheLoggerChanges)
{
    std::atomic<int32> Delivered{0};
    // Declared after Delivered, so if the test leaves early the threads are joined before the
    // counter they reach through the logger is destroyed.
    TavTest::FBusyThreads Writers(4, [] { TAV_LOG(LogTemp, Error, u"threaded-marker"); });
    for (int32 Round = 0; Round < 300; ++Round)
    {
        GetLogService()->RegisterLogger(
            [&Delivered](ELogCategory, ELogLevel, const FWideString& Text)
            {
                if (std::u16string(*Text) == u"threaded-marker")
                    Delivered.fetch_add(1);
            });
        GetLogService()->ResetLogger();
    }
    // The writers are joined first, so no new line can arrive while the logger is reset and the
    // captured LogTemp lines are dropped.
    Writers.Stop();
    GetLogService()->ResetLogger();
    TakeCategoryTexts("LogTemp");
    // How many lines arrive depends on timing, so no number is checked. The test passes by
    // finishing without a crash or a deadlock.
    SUCCEED() << Delivered.load();
}

TEST(RtcLogLevels, ConversionsAreAsWritten)
{
    // Indexed by verbosity. 4 and 5 share 400, and 7 and 8 share 600, so the conversion does not
    // round-trip: 4 becomes 400, which converts back to 5.
    const int32 Levels[] = {0, 100, 200, 300, 400, 400, 500, 600, 600};
    for (uint8 Verbosity = 0; Verbosity < 9; ++Verbosity)
        EXPECT_EQ(static_cast<int32>(VerbosityToLogLevel(Verbosity)), Levels[Verbosity]) << int(Verbosity);
    // The last two rows, 450 and -1, match no known level and give 7, the most verbose result.
    const std::pair<int32, uint8> Rows[] = {{0, 0},   {100, 1}, {200, 2}, {300, 3}, {400, 5},
                                            {500, 6}, {600, 7}, {450, 7}, {-1, 7}};
    for (const auto& [Level, Verbosity] : Rows)
        EXPECT_EQ(LogLevelToVerbosity(Level), Verbosity) << Level;
}

TEST(RtcLogText, AbbreviateForLog)
{
    // Up to eight characters keep one at each end, and nine or more keep three, so the rows with
    // eight and nine characters pin the boundary. A single character appears on both sides, and
    // empty text leaves just the dots.
    const std::pair<const char16_t*, const char16_t*> Rows[] = {{u"", u"..."},
                                                                {u"a", u"a...a"},
                                                                {u"ab", u"a...b"},
                                                                {u"abcdefgh", u"a...h"},
                                                                {u"abcdefghi", u"abc...ghi"},
                                                                {u"participant-0042", u"par...042"}};
    for (const auto& [Text, Expected] : Rows)
        EXPECT_EQ(std::u16string(*AbbreviateForLog(FWideString(Text))), Expected) << std::u16string(Text).size();
    EXPECT_EQ(std::u16string(*MakeRedactedText()), u"<Redacted>");
}

TEST(RtcLogText, Utf8Conversions)
{
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8. The last one is a surrogate pair on
    // the wide side, so both directions must treat two units as one character.
    const FWideString Mixed(u"a\u00e9\u20ac\U0001F600");
    const std::string Utf8 = ToUtf8(Mixed);
    EXPECT_EQ(Utf8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(std::u16string(*FromUtf8(Utf8)), std::u16string(*Mixed));
    EXPECT_TRUE(ToUtf8(FWideString()).empty());
    EXPECT_TRUE(FromUtf8(std::string()).IsEmpty());
    // A lone surrogate encodes as U+FFFD.
    const char16_t Lone[] = {u'x', 0xD800, 0};
    EXPECT_EQ(ToUtf8(FWideString(Lone)), "x\xef\xbf\xbd");

    // A bad sequence yields one U+FFFD per byte, not one per sequence: the three bytes of the
    // encoded surrogate give three. Decoding then resumes, so the z after a stray continuation
    // byte survives.
    const std::pair<std::string, std::u16string> Bad[] = {
        {"\xff", u"\ufffd"},
        {"a\xc3", u"a\ufffd"},                   // truncated at the end
        {"\xe2\x82", u"\ufffd\ufffd"},           // truncated three-byte sequence
        {"\xc0\xaf", u"\ufffd\ufffd"},           // overlong
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // encoded surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"\x80z", u"\ufffdz"}};
    for (const auto& [Bytes, Expected] : Bad)
    {
        // An exact-size heap copy, so reading past the end would be caught.
        std::unique_ptr<char[]> Copy(new char[Bytes.size()]);
        std::memcpy(Copy.get(), Bytes.data(), Bytes.size());
        // The copy has no terminating zero, so the decoder has to stop by the length it is given.
        EXPECT_EQ(std::u16string(*FromUtf8(Copy.get(), static_cast<int32>(Bytes.size()))), Expected);
    }
}
} // namespace LibRtc
