/// \file The WebRTC process hooks of the library: the shared log sink with its severity mapping and the debug
/// output it saves and restores, the field-trial strings, and the thread-affinity task read back from the thread.
#include "LibRtc/WebRtcFacade.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"
#include "LibRtc/WebRtc/RtcThread.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <string>
#include <vector>

using LibRtc::ERtcSeverity;

namespace
{
// Exercises hooks whose state belongs to the whole process: the debug output severity, the
// LogWebRTC verbosity and the field-trial string. Tests that change these put them back or clear
// them before they end, since a later test would otherwise start from altered values. Log checks
// go through WebRtcLines, which drains the captured output, while the affinity test reads its
// result on the thread it changed.
class WebRtcHooksTest : public TavTest::FProcessLogTest
{
protected:
    std::vector<std::pair<uint8, std::string>> WebRtcLines()
    {
        // Lines may still wait in the redirector's queue, so they are flushed before the device is
        // read. Taking them empties the device, so a call returns only what was logged since the
        // previous one; other categories are dropped.
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::pair<uint8, std::string>> Out;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogWebRTC")
                Out.emplace_back(Line.Verbosity, TavTest::Narrow(FWideString(Line.Text.c_str())));
        }
        return Out;
    }
};
} // namespace

TEST_F(WebRtcHooksTest, HoldersShareOneSinkWhichRestoresTheDebugOutputWhenTheLastLetsGo)
{
    // A starting severity other than None makes the save and the later restore visible.
    LibRtc::SetDebugOutputSeverity(ERtcSeverity::Warning);
    LibRtc::FWebRTCLogSinkHolder P2P;
    LibRtc::FWebRTCLogSinkHolder Rooms;
    P2P.Acquire();
    ASSERT_TRUE(P2P.bHeld);
    EXPECT_EQ(LibRtc::GetDebugOutputSeverity(), ERtcSeverity::None) << "the sink silences the debug output";
    EXPECT_EQ(P2P.Sink->SavedDebugSeverity, ERtcSeverity::Warning);
    Rooms.Acquire();
    // Sharing matters for the restore: a second sink would save the None set by the first, and the
    // debug output could stay silent after both were gone.
    EXPECT_EQ(Rooms.Sink.Get(), P2P.Sink.Get());

    P2P.Release();
    EXPECT_FALSE(P2P.bHeld);
    // A repeated release by the same holder must not count against the other one, which still
    // needs the sink.
    P2P.Release();
    EXPECT_EQ(LibRtc::FWebRTCLogSinkHolder::GetLiveSinkForTesting().Get(), Rooms.Sink.Get())
        << "the other holder keeps it";
    EXPECT_EQ(LibRtc::GetDebugOutputSeverity(), ERtcSeverity::None);

    // A holder that acquires again while it is the only one destroys the sink and makes a new one.
    const LibRtc::FWebRTCLogSink* Old = Rooms.Sink.Get();
    Rooms.Acquire();
    EXPECT_TRUE(Rooms.bHeld);
    // Order matters inside Acquire: the old sink has to go first and put Warning back, otherwise
    // the new one would save None.
    EXPECT_EQ(Rooms.Sink->SavedDebugSeverity, ERtcSeverity::Warning) << "the old sink restored it first";
    (void)Old;
    Rooms.Release();
    EXPECT_FALSE(LibRtc::FWebRTCLogSinkHolder::GetLiveSinkForTesting());
    EXPECT_EQ(LibRtc::GetDebugOutputSeverity(), ERtcSeverity::Warning);
    LibRtc::SetDebugOutputSeverity(ERtcSeverity::None);
}

TEST_F(WebRtcHooksTest, SinkMapsSeveritiesToVerbositiesAndLogsNothingAtTheDefaultVerbosity)
{
    LibRtc::FWebRTCLogSinkHolder Holder;
    Holder.Acquire();
    // Registered with severity none, the layer hands it nothing.
    WebRtcLines();
    // This goes through the logging layer, whereas the OnLogMessage calls below reach the sink
    // directly and so test its own mapping.
    LibRtc::RtcLogText(ERtcSeverity::Error, "dropped");
    EXPECT_TRUE(WebRtcLines().empty());

    // Whatever reaches it is logged only as far as LogWebRTC allows: Fatal by default.
    Holder.Sink->OnLogMessage("an error\r\n", ERtcSeverity::Error);
    EXPECT_TRUE(WebRtcLines().empty());

    // The category is shared by the process, so its verbosity is kept and put back at the end.
    const uint8 Previous = LogWebRTC.GetVerbosity();
    // With the category fully open, a missing line can only come from the sink's mapping, not from
    // the filter.
    LogWebRTC.SetVerbosity(EVerbosity::VeryVerbose);
    Holder.Sink->OnLogMessage("v", ERtcSeverity::Verbose);
    Holder.Sink->OnLogMessage("i\n", ERtcSeverity::Info);
    Holder.Sink->OnLogMessage("w\r\n\r\n", ERtcSeverity::Warning);
    Holder.Sink->OnLogMessage("e", ERtcSeverity::Error);
    Holder.Sink->OnLogMessage("n", ERtcSeverity::None);
    // Five messages give four lines, since severity None logs nothing. Info becomes Verbose and
    // Verbose becomes VeryVerbose, one step quieter than the names suggest. All trailing line
    // breaks are removed, even the two pairs after "w".
    const std::vector<std::pair<uint8, std::string>> Expected = {
        {uint8(EVerbosity::VeryVerbose), "v"},
        {uint8(EVerbosity::Verbose), "i"},
        {uint8(EVerbosity::Warning), "w"},
        {uint8(EVerbosity::Error), "e"},
    };
    EXPECT_EQ(WebRtcLines(), Expected);
    LogWebRTC.SetVerbosity(Previous);
    Holder.Release();
}

TEST_F(WebRtcHooksTest, FieldTrialsBuildSortedStringsAndReuseEarlierOnes)
{
    LibRtc::FWebRTCFieldTrials& Trials = LibRtc::FWebRTCFieldTrials::Get();
    // B is set before A to show that the string follows name order, not call order. Each trial is
    // written as name/group/.
    Trials.Set(u"WebRTC-B", u"y");
    Trials.Set(u"WebRTC-A", u"x");
    ASSERT_NE(Trials.GetCurrent(), nullptr);
    EXPECT_EQ(std::string(Trials.GetCurrent()), "WebRTC-A/x/WebRTC-B/y/");
    // This compares pointers, not text: the library uses the very buffer the trials object owns,
    // so that buffer must stay alive while it is current.
    EXPECT_EQ(LibRtc::GetFieldTrialsString(), Trials.GetCurrent());
    const char* First = Trials.GetCurrent();
    const int32 Strings = Trials.GetStringCount();

    Trials.Set(u"WebRTC-A", u"x");
    EXPECT_EQ(Trials.GetStringCount(), Strings) << "the same group hands nothing new";
    Trials.Set(u"WebRTC-A", u"z");
    EXPECT_EQ(std::string(Trials.GetCurrent()), "WebRTC-A/z/WebRTC-B/y/");
    Trials.Set(u"WebRTC-A", u"x");
    // Replaced strings are kept, so returning to an earlier combination finds the same address.
    EXPECT_EQ(Trials.GetCurrent(), First) << "the earlier string object is used again";

    // A name equal but for case replaces the trial; removal is exact.
    Trials.Set(u"webrtc-a", u"q");
    // The new spelling replaces the stored name too. It still stands before WebRTC-B, although
    // plain byte order would put a lower-case w after an upper-case W.
    EXPECT_EQ(std::string(Trials.GetCurrent()), "webrtc-a/q/WebRTC-B/y/");
    Trials.Remove(u"WebRTC-A");
    EXPECT_EQ(std::string(Trials.GetCurrent()), "webrtc-a/q/WebRTC-B/y/");
    // An empty group removes the trial rather than writing an empty one.
    Trials.Set(u"webrtc-a", u"");
    EXPECT_EQ(std::string(Trials.GetCurrent()), "WebRTC-B/y/");
    Trials.Remove(u"WebRTC-B");
    // With no trials left the result is null, not an empty string.
    EXPECT_EQ(Trials.GetCurrent(), nullptr);
    EXPECT_EQ(LibRtc::GetFieldTrialsString(), nullptr);

    Trials.Set(u"WebRTC-C", u"1");
    // Clears the library's pointer and destroys the singleton, so the Trials reference must not be
    // used afterwards; the next check calls Get again.
    LibRtc::FWebRtcFacade::ReleaseFieldTrials();
    EXPECT_EQ(LibRtc::GetFieldTrialsString(), nullptr);
    EXPECT_EQ(LibRtc::FWebRTCFieldTrials::Get().GetStringCount(), 0) << "a new singleton";
}

TEST_F(WebRtcHooksTest, AffinityTaskSetsTheRunningThreadsMaskAndAllOnesLeavesIt)
{
    auto MaskOf = [](LibRtc::FRtcThread& Thread)
    {
        cpu_set_t Set;
        CPU_ZERO(&Set);
        // Pid 0 means the calling thread, so the query has to run on the thread under test. It
        // also runs after tasks posted earlier, so it sees their effect. The mask covers CPUs 0 to
        // 63.
        Thread.BlockingCall([&] { sched_getaffinity(0, sizeof(Set), &Set); });
        uint64 Mask = 0;
        for (int Cpu = 0; Cpu < 64; ++Cpu)
            Mask |= CPU_ISSET(Cpu, &Set) ? (uint64(1) << Cpu) : 0;
        return Mask;
    };
    LibRtc::FRtcThread Thread("TAVAffinity");
    ASSERT_TRUE(Thread.Start());
    const uint64 Before = MaskOf(Thread);
    ASSERT_NE(Before, 0u);
    ASSERT_TRUE(Thread.PostTask(LibRtc::MakeThreadAffinityTask(~uint64(0))));
    EXPECT_EQ(MaskOf(Thread), Before);
    // Keeps only the lowest set bit, for example 1100 & 0100 = 0100. Taking it from the current
    // mask ensures a CPU the thread may already use.
    const uint64 Lowest = Before & (~Before + 1);
    ASSERT_TRUE(Thread.PostTask(LibRtc::MakeThreadAffinityTask(Lowest)));
    EXPECT_EQ(MaskOf(Thread), Lowest);
    Thread.Stop();
}
