/// \file An exception leaving a runnable is logged, recorded and requests an exit (fresh process: the exit request
/// and the error history are process-wide).
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Platform/Linux/LinuxPlatformThread.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Unbuffered, so the crashing thread's line arrives at once.
TavTest::FLogCaptureDevice Capture(true);

// Lets an exception escape from Run and from Init on a real thread and checks that the thread ends
// with exit code 1 instead of taking the process down. The first test also follows the traces of
// the crash: the error history, the log line, the exit request and the registry entry. It has to
// run first, since it requires that no exit has been requested yet and adds the capture device
// that the second test removes.
struct FThrowingRunnable : FThreadRunnable
{
    bool bThrowInInit = false;
    bool bExitCalled = false;
    bool Init() override
    {
        if (bThrowInInit)
            throw std::runtime_error("init");
        return true;
    }
    uint32_t Run() override { throw std::runtime_error("run"); }
    void Exit() override { bExitCalled = true; }
};

// Waits first, since the code is final only once the thread has ended. The downcast is unchecked,
// so pass only threads whose class really is FWindowsPlatformThread.
uint32_t ExitCodeAfterWait(FPlatformThread* Thread)
{
    Thread->WaitForExit();
    uint32_t Code = 0;
    EXPECT_TRUE(static_cast<FWindowsPlatformThread*>(Thread)->GetExitCode(Code));
    return Code;
}
} // namespace

TEST(RunnableCrash, ExceptionInRunIsLoggedRecordedAndRequestsExit)
{
    FLogRedirector::Get().AddDevice(&Capture);
    ASSERT_FALSE(FPlatformMisc::IsExitRequested());
    FThrowingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Crasher"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(ExitCodeAfterWait(Thread.get()), 1u);
    // A runnable that throws gets no Exit call, so cleanup placed there does not happen after a
    // crash.
    EXPECT_FALSE(Runnable.bExitCalled);
    EXPECT_TRUE(FPlatformMisc::IsExitRequested());
    const std::u16string History = TavTest::ErrorHistoryText();
    EXPECT_NE(History.find(u"\r\nCrash in runnable thread Crasher"), std::u16string::npos);
    std::vector<std::u16string> Captured;
    for (const TavTest::FCapturedLogLine& Line : Capture.TakeLines())
    {
        if (Line.Category == "LogThreadingWindows" && Line.Verbosity == uint8(EVerbosity::Error))
            Captured.push_back(Line.Text);
    }
    ASSERT_EQ(Captured.size(), 1u);
    EXPECT_EQ(Captured[0], u"Runnable thread Crasher crashed.");

    // Even with an exit requested, a destroyed thread leaves the registry: readers would touch freed memory.
    const uint32_t Id = Thread->GetThreadId();
    EXPECT_EQ(std::u16string(*FThreadRegistry::Get()->GetThreadName(Id)), u"Crasher");
    // The id was copied out beforehand because the thread object is gone after this; an empty name
    // then shows that the entry was removed.
    Thread.reset();
    EXPECT_EQ(std::u16string(*FThreadRegistry::Get()->GetThreadName(Id)), u"");
}

TEST(RunnableCrash, ExceptionInInitDoesNotLeaveTheCreatorWaiting)
{
    FThrowingRunnable Runnable;
    Runnable.bThrowInInit = true;
    // Returning from this call is itself part of the check: a creator waiting for Init would hang
    // here if the exception skipped its wake-up. The thread object is still handed back although
    // Init threw.
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"InitCrasher"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(ExitCodeAfterWait(Thread.get()), 1u);
    FLogRedirector::Get().RemoveDevice(&Capture);
}
