/// \file The fixture of the conference-client core tests: captures the conference client's lines and puts every
/// category back to its default level afterwards.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "Tests/Support/LogCapture.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// Count threads that run Step over and over until Stop (or destruction) joins them.
class FBusyThreads
{
public:
    FBusyThreads(int32 Count, std::function<void()> Step)
    {
        for (int32 Index = 0; Index < Count; ++Index)
            Threads.emplace_back(
                [this, Step]
                {
                    while (!bStop.load())
                        Step();
                });
    }
    ~FBusyThreads() { Stop(); }
    FBusyThreads(const FBusyThreads&) = delete;
    FBusyThreads& operator=(const FBusyThreads&) = delete;

    void Stop()
    {
        bStop = true;
        for (std::thread& Thread : Threads)
            Thread.join();
        Threads.clear();
    }

private:
    std::atomic<bool> bStop{false};
    std::vector<std::thread> Threads;
};

// The channel managers' view of a transport audio channel, answering from a script: the core's frame paths are
// tested apart from the transport's channels, which have their own tests.
class FScriptedRtcpAudioChannel final : public LibRtc::FRtcpAudioChannelBase
{
public:
    bool PushFrame(const LibRtc::FAudioFrame&) override
    {
        Pushes.fetch_add(1, std::memory_order_relaxed);
        return bPushAnswer.load(std::memory_order_relaxed);
    }
    TOptionalValue<int32> PopFrame(LibRtc::FSampleView, LibRtc::FAudioFormat) override
    {
        Pops.fetch_add(1, std::memory_order_relaxed);
        return PopAnswer;
    }
    void ChangeMuteState(bool bMuted) override
    {
        MuteChanges.fetch_add(1);
        bLastMuted = bMuted;
    }

    std::atomic<bool> bPushAnswer{true};
    TOptionalValue<int32> PopAnswer = 0;
    std::atomic<int32> Pushes{0};
    std::atomic<int32> Pops{0};
    std::atomic<int32> MuteChanges{0};
    std::atomic<bool> bLastMuted{false};
};

class FRtcCoreLogTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        ResetRtcLevels();
        FProcessLogTest::SetUp();
    }
    void TearDown() override
    {
        FProcessLogTest::TearDown();
        LibRtc::GetLogService()->ResetLogger();
        ResetRtcLevels();
    }
    static void ResetRtcLevels()
    {
        LibRtc::GetLogService()->SetLowestLevel(LibRtc::AllLogCategories, 300);
        LogTAVRTC.SetVerbosity(EVerbosity::Log);
    }
    // Every category (and the line category) admits everything; the lines so far are dropped.
    void AdmitAllRtcLines()
    {
        LibRtc::GetLogService()->SetLowestLevel(LibRtc::AllLogCategories, 600);
        LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
        RtcLines();
    }
    std::vector<std::u16string> RtcLines() { return TakeCategoryTexts("LogTAVRTC"); }
};
} // namespace TavTest
