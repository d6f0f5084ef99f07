/// \file The WebRTC layer's process hooks, in a process of their own: the thread observer sees every layer thread
/// start and stop on that thread, log severities filter (the layer's, libnice's GLib domain, the debug output), the
/// field-trial text is kept by pointer, the fatal hook runs before a failed check ends the process, the tracer
/// brackets tasks, and SSL and thread wrapping answer.
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <sys/syscall.h>

#include <map>
#include <set>

using namespace RtcTest;

// GLib's logger, as libnice calls it (GLib is linked, its headers are the layer's only): levels 1 << 4 warning,
// 1 << 7 debug.
extern "C" void g_log(const char* Domain, int Level, const char* Format, ...);

namespace
{
constexpr int GlibWarning = 1 << 4;
constexpr int GlibDebug = 1 << 7;

// The kernel's thread id is a plain number, so ids recorded on different threads can be compared
// later from the test's own thread.
long CurrentThreadId()
{
    return syscall(SYS_gettid);
}

// One observer callback. Thread serves only as a key to pair a stop with its start and is never
// dereferenced, since the thread objects are gone by the time the events are examined.
struct FThreadEvent
{
    bool bMessageLoop;
    bool bStarted;
    const void* Thread;
    // Empty for stop events, whose callbacks carry no name; the test takes the name from the
    // matching start.
    std::string Name;
    long ThreadId;
};

// Funnels the four callbacks into one ordered list. Several layer threads may report at once, so
// the list is reached only under Lock.
class FRecordingObserver final : public FRtcThreadObserver
{
public:
    void OnPlatformThreadStarted(const void* Thread, const char* Name) override { Add(false, true, Thread, Name); }
    void OnMessageLoopThreadStarted(const void* Thread, const char* Name) override { Add(true, true, Thread, Name); }
    void OnPlatformThreadStopping(const void* Thread) override { Add(false, false, Thread, ""); }
    void OnMessageLoopThreadStopping(const void* Thread) override { Add(true, false, Thread, ""); }

    // Returns a copy and leaves the list in place, which lets the test call it again later and
    // compare sizes.
    std::vector<FThreadEvent> Take()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Events;
    }

private:
    // Runs inside the callback, so CurrentThreadId() gives the id of whichever thread is
    // reporting, not of the test.
    void Add(bool bMessageLoop, bool bStarted, const void* Thread, const char* Name)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Events.push_back(FThreadEvent{bMessageLoop, bStarted, Thread, Name, CurrentThreadId()});
    }
    std::mutex Lock;
    std::vector<FThreadEvent> Events;
};

class FRecordingSink final : public FRtcLogSink
{
public:
    void OnLogMessage(std::string_view Text, ERtcSeverity Severity) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // The view is copied into a string because the test searches the text after the call has
        // returned.
        Messages.emplace_back(std::string(Text), Severity);
    }
    // Matches a substring but an exact severity: "warning 3" logged as an error would not be found
    // under Warning.
    bool Saw(const std::string& Part, ERtcSeverity Severity)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        for (const auto& Message : Messages)
        {
            if (Message.second == Severity && Message.first.find(Part) != std::string::npos)
                return true;
        }
        return false;
    }
    // Counts all deliveries, so it catches an unexpected message that no Saw() call looks for.
    size_t Count()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Messages.size();
    }

private:
    std::mutex Lock;
    std::vector<std::pair<std::string, ERtcSeverity>> Messages;
};

std::mutex TraceLock;
std::vector<std::pair<char, std::string>> TraceEvents;
unsigned char TraceEnabled = 1;

// Hands out the address of TraceEnabled for "webrtc" and null for other names. Because the address
// is shared, the test can switch the category by writing the byte, without installing the tracer
// again.
const unsigned char* TraceCategory(const char* Name)
{
    return std::string(Name) == "webrtc" ? &TraceEnabled : nullptr;
}

// Keeps only the phase and the name; the unnamed parameters are there to fit the callback
// signature SetupEventTracer takes.
void TraceEvent(char Phase, const unsigned char*, const char* Name, unsigned long long, int, const char**,
                const unsigned char*, const unsigned long long*, unsigned char)
{
    std::lock_guard<std::mutex> Guard(TraceLock);
    TraceEvents.emplace_back(Phase, Name);
}

// Writes to stderr because that is the stream a gtest death test matches its pattern against.
void FatalMarker(const char* Message)
{
    fprintf(stderr, "fatal hook saw: %s\n", Message);
}
} // namespace

TEST(RtcHooks, ObserverSeesEveryLayerThreadStartAndStopOnThatThread)
{
    FRecordingObserver Observer;
    // Installed before either factory starts, otherwise the first threads would be missing from
    // the record.
    SetThreadObserver(&Observer);
    EXPECT_EQ(GetThreadObserver(), &Observer);
    {
        // A pair of our connections: the factory's three threads each side and usrsctp's timer thread.
        FPeerConnectionFactory FactoryA(LoopbackOptions());
        FPeerConnectionFactory FactoryB(LoopbackOptions());
        ASSERT_TRUE(FactoryA.Start() && FactoryB.Start());
        FOurPeer A(FactoryA), B(FactoryB);
        ASSERT_TRUE(A.Create() && B.Create());
        A.AddChannel("RO", Negotiated(1));
        B.AddChannel("RO", Negotiated(1));
        ASSERT_TRUE(ConnectOurs(A, B));
        // An open data channel needs a working SCTP association, so usrsctp is in use before the
        // peers are torn down.
        ASSERT_TRUE(A.Probe("RO")->WaitForState(EDataState::Open, 15000));
    }
    // Detached only after the block above has destroyed peers and factories, so the stops made
    // during teardown are recorded too.
    SetThreadObserver(nullptr);
    const std::vector<FThreadEvent> Events = Observer.Take();
    // Holds the threads running at this point of the replay. A stop erases its entry, so a later
    // thread object at a reused address does not count as a duplicate.
    std::map<const void*, FThreadEvent> Started;
    std::multiset<std::string> Names;
    std::set<long> StartingThreadIds;
    for (const FThreadEvent& Event : Events)
    {
        if (Event.bStarted)
        {
            EXPECT_EQ(Started.count(Event.Thread), 0u) << Event.Name;
            Started[Event.Thread] = Event;
            Names.insert(Event.Name);
            // Reported from the new thread itself: a start heard on its creator would share the creator's id.
            EXPECT_TRUE(StartingThreadIds.insert(Event.ThreadId).second) << Event.Name;
            EXPECT_NE(Event.ThreadId, CurrentThreadId()) << Event.Name;
            continue;
        }
        auto Found = Started.find(Event.Thread);
        // An assertion rather than an expectation, since the lines below dereference Found.
        ASSERT_NE(Found, Started.end());
        EXPECT_EQ(Found->second.bMessageLoop, Event.bMessageLoop);
        EXPECT_EQ(Found->second.ThreadId, Event.ThreadId) << Found->second.Name;
        Started.erase(Found);
    }
    EXPECT_TRUE(Started.empty()) << "a thread started without stopping";
    EXPECT_EQ(Names.count("TAVRtcNetwork"), 2u);
    EXPECT_EQ(Names.count("TAVRtcWorker"), 2u);
    EXPECT_EQ(Names.count("TAVRtcSignaling"), 2u);
    // The three names above appear once per factory, hence 2; the timer thread belongs to usrsctp
    // rather than to a factory, so one is enough.
    EXPECT_GE(Names.count("TAVRtcSctpTimer"), 1u);
    for (const FThreadEvent& Event : Events)
    {
        if (Event.Name == "TAVRtcSctpTimer")
        {
            EXPECT_FALSE(Event.bMessageLoop);
        }
    }

    // With no observer, threads come and go unseen.
    FRtcThread Unseen("TAVRtcUnseen");
    ASSERT_TRUE(Unseen.Start());
    Unseen.Stop();
    EXPECT_EQ(Observer.Take().size(), Events.size());
}

TEST(RtcHooks, SinksAndDebugOutputFilterBySeverity)
{
    // The starting state is checked first: with no sink and the output at None, not even an error
    // is wanted.
    EXPECT_EQ(GetDebugOutputSeverity(), ERtcSeverity::None);
    EXPECT_FALSE(IsRtcLogWanted(ERtcSeverity::Error));
    FRecordingSink Warnings, Everything;
    AddLogSink(&Warnings, ERtcSeverity::Warning);
    AddLogSink(&Everything, ERtcSeverity::Verbose);
    RtcLogf(ERtcSeverity::Verbose, "verbose %d", 1);
    RtcLogf(ERtcSeverity::Info, "info %d", 2);
    RtcLogf(ERtcSeverity::Warning, "warning %d", 3);
    // The line ending is there to be trimmed: below, "error 4" must be found while "error 4\r"
    // must not.
    RtcLogf(ERtcSeverity::Error, "error %d\r\n", 4);
    RtcLogText(ERtcSeverity::None, "never");
    // libnice's GLib domain reaches the sinks too.
    g_log("libnice", GlibWarning, "nice says %s", "hello");
    g_log("libnice", GlibDebug, "nice debug");
    EXPECT_TRUE(Warnings.Saw("warning 3", ERtcSeverity::Warning));
    EXPECT_TRUE(Warnings.Saw("error 4", ERtcSeverity::Error));
    EXPECT_FALSE(Warnings.Saw("error 4\r", ERtcSeverity::Error));
    EXPECT_TRUE(Warnings.Saw("nice says hello", ERtcSeverity::Warning));
    EXPECT_FALSE(Warnings.Saw("info 2", ERtcSeverity::Info));
    EXPECT_FALSE(Warnings.Saw("nice debug", ERtcSeverity::Verbose));
    // The three are "warning 3", "error 4" and "nice says hello"; the verbose, info, None and GLib
    // debug messages stay out.
    EXPECT_EQ(Warnings.Count(), 3u);
    EXPECT_TRUE(Everything.Saw("verbose 1", ERtcSeverity::Verbose));
    EXPECT_TRUE(Everything.Saw("info 2", ERtcSeverity::Info));
    EXPECT_TRUE(Everything.Saw("nice debug", ERtcSeverity::Verbose));
    EXPECT_FALSE(Everything.Saw("never", ERtcSeverity::None));
    // Adding again changes the severity; removed sinks hear nothing more.
    AddLogSink(&Everything, ERtcSeverity::Error);
    RtcLogf(ERtcSeverity::Warning, "second warning");
    EXPECT_FALSE(Everything.Saw("second warning", ERtcSeverity::Warning));
    // Both sinks are locals registered by address, so they must be removed before the test
    // returns.
    RemoveLogSink(&Warnings);
    RemoveLogSink(&Everything);
    RtcLogf(ERtcSeverity::Error, "after removal");
    EXPECT_FALSE(Warnings.Saw("after removal", ERtcSeverity::Error));

    // The debug output copies to stderr from its severity up.
    SetDebugOutputSeverity(ERtcSeverity::Warning);
    testing::internal::CaptureStderr();
    RtcLogf(ERtcSeverity::Info, "quiet info");
    RtcLogf(ERtcSeverity::Error, "loud error");
    const std::string Printed = testing::internal::GetCapturedStderr();
    // Restored before the checks, so the process-wide setting does not carry over into other
    // tests.
    SetDebugOutputSeverity(ERtcSeverity::None);
    EXPECT_EQ(Printed.find("quiet info"), std::string::npos);
    EXPECT_NE(Printed.find("loud error"), std::string::npos);
    EXPECT_FALSE(IsRtcLogWanted(ERtcSeverity::Error));
}

TEST(RtcHooks, FieldTrialsAreKeptByPointer)
{
    EXPECT_EQ(GetFieldTrialsString(), nullptr);
    static const char Trials[] = "WebRTC-Trial/Enabled/";
    InitFieldTrialsFromString(Trials);
    // Compares addresses, not text: an equal copy of the string would fail here.
    EXPECT_EQ(GetFieldTrialsString(), Trials);
    InitFieldTrialsFromString(nullptr);
    EXPECT_EQ(GetFieldTrialsString(), nullptr);
}

TEST(RtcHooks, TracerBracketsEachTaskWhileItsCategoryIsOn)
{
    SetupEventTracer(TraceCategory, TraceEvent);
    {
        FRtcThread Thread("TAVRtcTraced");
        ASSERT_TRUE(Thread.Start());
        Thread.BlockingCall([] {});
        TraceEnabled = 0;
        // Runs with the category's byte at 0, so it adds no event.
        Thread.BlockingCall([] {});
        // Switched on again before the tracer is removed, so the silence of the last call comes
        // from the removal and not from the category.
        TraceEnabled = 1;
        SetupEventTracer(nullptr, nullptr);
        Thread.BlockingCall([] {});
    }
    std::lock_guard<std::mutex> Guard(TraceLock);
    // Of the three calls only the first is traced, giving one 'B' and one 'E', both named after
    // the thread.
    ASSERT_EQ(TraceEvents.size(), 2u);
    EXPECT_EQ(TraceEvents[0], std::make_pair('B', std::string("TAVRtcTraced")));
    EXPECT_EQ(TraceEvents[1], std::make_pair('E', std::string("TAVRtcTraced")));
}

TEST(RtcHooks, SslAndThreadWrapping)
{
    EXPECT_TRUE(InitializeSsl());
    EXPECT_FALSE(IsCurrentThreadWrapped());
    EXPECT_TRUE(WrapCurrentThread());
    // Wrapping twice succeeds and is not counted: the single unwrap below is enough to undo both.
    EXPECT_TRUE(WrapCurrentThread());
    EXPECT_TRUE(IsCurrentThreadWrapped());
    // Starts as true so that the false expected below can only come from the other thread's
    // answer; join() completes that write before it is read.
    bool bOtherWrapped = true;
    std::thread([&] { bOtherWrapped = IsCurrentThreadWrapped(); }).join();
    EXPECT_FALSE(bOtherWrapped);
    UnwrapCurrentThread();
    EXPECT_FALSE(IsCurrentThreadWrapped());
    EXPECT_TRUE(CleanupSsl());
}

TEST(RtcHooksDeathTest, FatalHookRunsBeforeAFailedCheckEndsTheProcess)
{
    // The threadsafe style runs the statement in a freshly executed child process, which suits a
    // statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement, so it exists only in the child. BlockingCall runs the
    // delete on the thread itself, the check fails, and FatalMarker prints its prefix and the
    // message before the process dies. The parentheses are escaped because the expected text is a
    // regular expression.
    EXPECT_DEATH(
        {
            SetFatalHook(FatalMarker);
            // A layer thread destroyed from inside itself is one of the layer's own checks.
            auto* Thread = new FRtcThread("TAVRtcDoomed");
            Thread->Start();
            Thread->BlockingCall([Thread] { delete Thread; });
        },
        "fatal hook saw: Check failed: !IsCurrent\\(\\)");
}
