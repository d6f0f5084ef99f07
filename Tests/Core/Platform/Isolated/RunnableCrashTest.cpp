/// \file An exception leaving a runnable is logged, recorded and requests an exit (fresh process: the exit request
/// and the error history are process-wide).
#include "Core/Logging/LogStandIn.h"
#include "Core/Platform/ExitRequestStandIn.h"
#include "Core/Platform/Linux/LinuxPlatformThread.h"
#include "Core/Platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
std::mutex CapturedLock;
std::vector<std::u16string> Captured;

void Capture(const char* Category, ELogVerbosity Verbosity, const char16_t* Text)
{
    if (std::string(Category) == "LogThreadingWindows" && Verbosity == ELogVerbosity::Error)
    {
        std::lock_guard<std::mutex> Guard(CapturedLock);
        Captured.emplace_back(Text);
    }
}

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

uint32_t ExitCodeAfterWait(FPlatformThread* Thread)
{
    Thread->WaitForExit();
    uint32_t Code = 0;
    EXPECT_TRUE(static_cast<FWindowsPlatformThread*>(Thread)->GetExitCode(Code));
    return Code;
}
}

TEST(RunnableCrash, ExceptionInRunIsLoggedRecordedAndRequestsExit)
{
    TavLogStandIn::SetCaptureHook(&Capture);
    ASSERT_FALSE(TavExitStandIn::IsExitRequested());
    FThrowingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Crasher"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(ExitCodeAfterWait(Thread.get()), 1u);
    EXPECT_FALSE(Runnable.bExitCalled);
    EXPECT_TRUE(TavExitStandIn::IsExitRequested());
    EXPECT_NE(std::u16string(TavLogStandIn::GetErrorHistory()).find(u"\r\nCrash in runnable thread Crasher"),
              std::u16string::npos);
    std::lock_guard<std::mutex> Guard(CapturedLock);
    ASSERT_EQ(Captured.size(), 1u);
    EXPECT_EQ(Captured[0], u"Runnable thread Crasher crashed.");
}

TEST(RunnableCrash, ExceptionInInitDoesNotLeaveTheCreatorWaiting)
{
    FThrowingRunnable Runnable;
    Runnable.bThrowInInit = true;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"InitCrasher"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(ExitCodeAfterWait(Thread.get()), 1u);
    TavLogStandIn::SetCaptureHook(nullptr);
}
