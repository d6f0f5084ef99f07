/// \file A fixture for the RTC async runtime on the conference client's real threads: the game thread bound, the
/// conference platform initialised, an RTC platform with its dispatcher initialised, LogTAVRTC at Verbose.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformThreading.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Rtc/RtcGameThread.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace TavTest
{
class FRTCAsyncTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAVRTC.GetVerbosity();
        LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
        GameThread = MakeShared<Vell::Tarnwick::FLibRtcGameThreadContext>();
        ASSERT_TRUE(LibRtc::IsRTCGameThread());
        ASSERT_EQ(LibRtc::GetPlatform()->Init(), 0);
        Platform = MakeShared<Vell::Tarnwick::FRTCPlatform>();
        Dispatcher = Platform->GetAsyncDispatcher();
        ASSERT_TRUE(Dispatcher->Init(Platform));
        TakeCategoryTexts("LogTAVRTC");
    }
    void TearDown() override
    {
        if (Dispatcher)
            Dispatcher->Shutdown();
        LibRtc::GetPlatform()->Shutdown();
        Dispatcher.Reset();
        Platform.Reset();
        GameThread.Reset();
        LogTAVRTC.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }

    // Runs Work on a conference thread and waits for it (at most 10 s).
    template <typename WorkType> static void RunOn(LibRtc::EThreadContext Context, WorkType&& Work)
    {
        std::promise<void> Done;
        TCallable<void()> Task = [&]
        {
            Work();
            Done.set_value();
        };
        ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(Context, Task), 0);
        ASSERT_EQ(Done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    // Waits until every task queued on the context's thread before now has run.
    static void Drain(LibRtc::EThreadContext Context)
    {
        RunOn(Context, [] {});
    }
    static bool OnThread(LibRtc::EThreadContext Context)
    {
        return LibRtc::GetPlatform()->GetRtcpClient()->IsCurrentThread(Context);
    }

    // The captured RTC lines that contain Part.
    std::vector<std::u16string> LinesWith(const std::u16string& Part)
    {
        std::vector<std::u16string> Found;
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
        {
            if (Line.find(Part) != std::u16string::npos)
                Found.push_back(std::move(Line));
        }
        return Found;
    }

    TSharedPointer<Vell::Tarnwick::FLibRtcGameThreadContext> GameThread;
    TSharedPointer<Vell::Tarnwick::FRTCPlatform> Platform;
    TSharedPointer<Vell::Tarnwick::FRTCAsyncDispatcher> Dispatcher;
    uint8 PreviousVerbosity = 0;
};
} // namespace TavTest

namespace TavTest
{
// Holds work on a conference thread until the test opens it (at most 60 s, so a failing test cannot hang; a test may
// hold it through several of the library's own five-second waits).
class FRTCGate
{
public:
    void Open()
    {
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            bOpen = true;
        }
        Opened.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> Guard(Lock);
        EXPECT_TRUE(Opened.wait_for(Guard, std::chrono::seconds(60), [this] { return bOpen; }))
            << "the gate was not opened in 60 s";
    }

private:
    std::mutex Lock;
    std::condition_variable Opened;
    bool bOpen = false;
};
} // namespace TavTest
