// The RTC platform binding: the process-wide conference client, game-thread binding and log sink it shares.
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcGameThreadId.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Platform.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using LibRtc::ELogCategory;

// Without RTC options: the platform makes no RTC client of its own, so the objects under test hold the only
// references to the process-wide state.
TAV_Platform_Options RTCPlatformOptions()
{
    return TavTest::DefaultPlatformOptions();
}

class RTCPlatformTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
    }
    void TearDown() override
    {
        LogTAVRTC.SetVerbosity(EVerbosity::Log);
        EXPECT_FALSE(IsAnyLibRtcProcessReferenceAlive());
        EXPECT_FALSE(LibRtc::GetPlatform()->IsInitialized());
        EXPECT_EQ(LibRtc::GRTCGameThreadId.load(), 0u);
        FProcessLogTest::TearDown();
    }

    static void Release(const TSharedPointer<FRTCPlatform>& Platform)
    {
        Platform->PreShutdown();
        Platform->Shutdown();
    }

    // The index of the first line holding Part, or -1.
    static int32 IndexOf(const std::vector<std::u16string>& Lines, const std::u16string& Part)
    {
        for (size_t Index = 0; Index < Lines.size(); ++Index)
        {
            if (Lines[Index].find(Part) != std::u16string::npos)
                return int32(Index);
        }
        return -1;
    }
};

TEST_F(RTCPlatformTest, TwoPlatformsOnOneThreadShareTheConferenceClientWithASessionEach)
{
    TavTest::FTestPlatform SdkA(RTCPlatformOptions());
    TavTest::FTestPlatform SdkB(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> A = MakeShared<FRTCPlatform>();
    const TSharedPointer<FRTCPlatform> B = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(A->Init(SdkA.Platform));
    ASSERT_TRUE(B->Init(SdkB.Platform));
    EXPECT_NE(A->GetSessionKey(), B->GetSessionKey());
    EXPECT_EQ(A->GetSessionKey(), reinterpret_cast<uintptr_t>(A.Get()));
    EXPECT_EQ(A->GetPlatformPinned().Get(), SdkA.Platform.Get());

    const LibRtc::FSessionState* Record = LibRtc::GetPlatform()->FindSessionForTesting(A->GetSessionKey());
    ASSERT_TRUE(Record);
    EXPECT_EQ(Record->BackgroundMode, uint32(TAV_RTCBM_LeaveRooms));
    EXPECT_EQ(Record->ApplicationStatus, uint32(SdkA->GetApplicationStatus()));
    EXPECT_EQ(Record->NetworkStatus, uint32(SdkA->GetNetworkStatus()));
    ASSERT_TRUE(LibRtc::GetPlatform()->FindSessionForTesting(B->GetSessionKey()));
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_GE(IndexOf(Lines, u"RTCPlatform PlatformLibRtcInstance Using already constructed SharedLibRtcInstance"), 0);
    // The binding's levels: categories 4 and 5 off, the others at Info.
    EXPECT_EQ(LibRtc::FLogger::GetLevel(ELogCategory::Core), 400);
    EXPECT_EQ(LibRtc::FLogger::GetLevel(ELogCategory::WebRTC), 0);

    int32 TicksOfB = 0;
    LibRtc::GetPlatform()
        ->GetTickService()
        ->GetTicker(B->GetSessionKey())
        ->AddTickEvent(
            [&]
            {
                ++TicksOfB;
                return 0;
            });
    A->Tick();
    B->Tick();
    EXPECT_EQ(TicksOfB, 1);

    Release(A);
    EXPECT_FALSE(LibRtc::GetPlatform()->HasSession(A->GetSessionKey()));
    EXPECT_TRUE(LibRtc::GetPlatform()->IsInitialized());
    EXPECT_TRUE(LibRtc::IsRTCGameThread());
    B->Tick();
    EXPECT_EQ(IndexOf(TakeCategoryTexts("LogTAVRTC"), u"Failed to tick"), -1);
    Release(B);
    const std::vector<std::u16string> End = TakeCategoryTexts("LogTAVRTC");
    EXPECT_GE(IndexOf(End, u"RTCPlatform SharedLibRtcInstance has been destroyed"), 0);
    EXPECT_GE(IndexOf(End, u"RTCPlatform SharedLibRtcInstance Cleanup"), 0);
    EXPECT_EQ(LibRtc::FLogger::GetLevel(ELogCategory::Core), 0);

    // A later platform makes the binding again and sets the levels anew.
    const TSharedPointer<FRTCPlatform> C = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(C->Init(SdkA.Platform));
    EXPECT_EQ(LibRtc::FLogger::GetLevel(ELogCategory::Video), 400);
    Release(C);
}

TEST_F(RTCPlatformTest, AnotherThreadIsRefusedWhileOneIsBound)
{
    TavTest::FTestPlatform Sdk(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> First = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(First->Init(Sdk.Platform));
    const uint32 Bound = LibRtc::GRTCGameThreadId.load();
    const TSharedPointer<FRTCPlatform> Second = MakeShared<FRTCPlatform>();
    bool bSecond = true;
    std::thread([&] { bSecond = Second->Init(Sdk.Platform); }).join();
    EXPECT_FALSE(bSecond);
    EXPECT_FALSE(Second->HasSessionForTesting());
    EXPECT_GE(IndexOf(TakeCategoryTexts("LogTAVRTC"),
                      u"RTCPlatform Trying to use another thread as a game thread which is unacceptable"),
              0);
    // The first platform is unaffected.
    EXPECT_EQ(LibRtc::GRTCGameThreadId.load(), Bound);
    EXPECT_TRUE(First->HasSessionForTesting());
    First->Tick();
    EXPECT_EQ(IndexOf(TakeCategoryTexts("LogTAVRTC"), u"Failed to tick"), -1);
    Release(First);
}

TEST_F(RTCPlatformTest, ARefusedConferenceClientInitUnwindsInReverse)
{
    // Initialised by someone else: the platform's own initialisation is refused.
    ASSERT_EQ(LibRtc::GetPlatform()->Init(), 0);
    TakeCategoryTexts("LogTAVRTC");
    TavTest::FTestPlatform Sdk(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> Platform = MakeShared<FRTCPlatform>();
    EXPECT_FALSE(Platform->Init(Sdk.Platform));
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    const int32 Skipping =
        IndexOf(Lines, u"RTCPlatform PlatformLibRtcInstance Skipping SharedLibRtcInstance usage as unconstructed");
    const int32 Unable = IndexOf(Lines, u"RTCPlatform Unable to do LibRTC initialization");
    ASSERT_GE(Skipping, 0);
    EXPECT_GT(Unable, Skipping);
    EXPECT_FALSE(IsAnyLibRtcProcessReferenceAlive());
    EXPECT_EQ(LibRtc::GRTCGameThreadId.load(), 0u);
    // The logger binding went: every category is off again.
    EXPECT_EQ(LibRtc::FLogger::GetLevel(ELogCategory::Core), 0);
    EXPECT_EQ(LibRtc::GetPlatform()->Shutdown(), 0);
}

TEST_F(RTCPlatformTest, TheLogSinkNamesTheCategoryAndFollowsTheVerbosity)
{
    TavTest::FTestPlatform Sdk(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> Platform = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(Platform->Init(Sdk.Platform));
    TakeCategoryTexts("LogTAVRTC");
    const TSharedPointer<LibRtc::FLogService> Service = LibRtc::GetLogService();
    Service->Dispatch(ELogCategory::Core, LibRtc::ELogLevel::Verbose, FWideString(u"first"));
    Service->Dispatch(ELogCategory::WebRTC, LibRtc::ELogLevel::Warning, FWideString(u"second"));
    Service->Dispatch(ELogCategory::Core, LibRtc::ELogLevel(450), FWideString(u"dropped"));
    LogTAVRTC.SetVerbosity(EVerbosity::Log);
    Service->Dispatch(ELogCategory::Core, LibRtc::ELogLevel::Verbose, FWideString(u"hidden"));
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_GE(IndexOf(Lines, u"LibRTCCore: first"), 0);
    EXPECT_GE(IndexOf(Lines, u"LibRTCCommon: second"), 0);
    EXPECT_EQ(IndexOf(Lines, u"dropped"), -1);
    EXPECT_EQ(IndexOf(Lines, u"hidden"), -1);

    // Fatal goes to the fatal-error record, whatever the verbosity, and the process goes on.
    LogTAVRTC.SetVerbosity(EVerbosity::NoLogging);
    Service->Dispatch(ELogCategory::Audio, LibRtc::ELogLevel::Fatal, FWideString(u"fatal text"));
    EXPECT_NE(TavTest::ErrorHistoryText().find(u"LibRTCAudio: fatal text"), std::u16string::npos);
    LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);

    const char16_t* Names[] = {u"LibRTCRTCP",  u"LibRTCMediaService", u"LibRTCCore",
                               u"LibRTCAudio", u"LibRTCCommon",       u"LibRTCCommon",
                               u"LibRTCVideo", u"LibRTCVideoCodec",   u"LibRTCCommon"};
    for (int32 Category = 0; Category < 9; ++Category)
        EXPECT_EQ(std::u16string(GetLibRtcCategoryName(Category)), Names[Category]) << Category;
    Release(Platform);
}

TEST_F(RTCPlatformTest, EveryConferenceClientCategoryRaisedToItsMostVerboseLevelWritesEachLineOnce)
{
    TavTest::FTestPlatform Sdk(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> Platform = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(Platform->Init(Sdk.Platform));
    // Other too: the sink's own lines come back to the forwarding device as Other.
    ASSERT_EQ(LibRtc::GetLogService()->SetLowestLevel(LibRtc::AllLogCategories, 600), 0);
    TakeCategoryTexts("LogTAVRTC");
    LibRtc::FLogger::LogVeryVerbose(ELogCategory::Core, u"raised-marker");
    std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    // The client's line and the sink's copy of it, forwarded back as Other, and no further copy.
    Lines.erase(std::remove_if(Lines.begin(), Lines.end(),
                               [](const std::u16string& Line) { return Line.find(u"raised-marker") == Line.npos; }),
                Lines.end());
    std::sort(Lines.begin(), Lines.end());
    EXPECT_EQ(Lines,
              (std::vector<std::u16string>{u"LibRTCCommon: LibRTCCore: raised-marker", u"LibRTCCore: raised-marker"}));
    Release(Platform);
}

TEST_F(RTCPlatformTest, ATickReachedFromInsideTheConferenceTickIsRefusedAndLogged)
{
    TavTest::FTestPlatform Sdk(RTCPlatformOptions());
    const TSharedPointer<FRTCPlatform> Platform = MakeShared<FRTCPlatform>();
    ASSERT_TRUE(Platform->Init(Sdk.Platform));
    int32 DispatcherRuns = 0;
    int32 Nested = -1;
    LibRtc::GetPlatform()
        ->GetTickService()
        ->GetTicker(Platform->GetSessionKey())
        ->AddTickEvent(
            [&]
            {
                Platform->GetAsyncDispatcher()->Invoke(
                    u"Counted", FInvokeAsyncMode{EInvokeAsyncModes::GameThread, EInvokeAsyncFlags::Defer},
                    [&] { ++DispatcherRuns; });
                Nested = LibRtc::GetPlatform()->Tick(Platform->GetSessionKey());
                Platform->Tick();
                return 1;
            });
    TakeCategoryTexts("LogTAVRTC");
    Platform->Tick();
    EXPECT_EQ(Nested, 1);
    EXPECT_GE(IndexOf(TakeCategoryTexts("LogTAVRTC"), u"RTCPlatform Failed to tick LibRTC. ResultCode=[WrongUsage]"),
              0);
    Platform->Tick();
    EXPECT_EQ(DispatcherRuns, 1);
    Release(Platform);
}

TEST_F(RTCPlatformTest, MigrationModeNamesReadCaselesslyAndWholly)
{
    const std::pair<const char16_t*, EMigrationMode> Cases[] = {
        {u"smooth", EMigrationMode::Smooth},     {u"PHASED", EMigrationMode::Phased},
        {u"Disabled", EMigrationMode::Disabled}, {u"smoothly", EMigrationMode::Disabled},
        {u"", EMigrationMode::Disabled},         {u"Sm\u00f6oth", EMigrationMode::Disabled}};
    for (size_t Index = 0; Index < std::size(Cases); ++Index)
        EXPECT_EQ(ParseMigrationMode(FWideString(Cases[Index].first)), Cases[Index].second) << Index;
}
} // namespace
