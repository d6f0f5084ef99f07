/// \file Tests of the stand-in thread object for threads the engine did not start.
#include "Core/Platform/ForeignThread.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ForeignThread, RegistersTheConstructingThreadUnderItsNameAndLeavesOnDestruction)
{
    uint32_t Id = 0;
    std::u16string NameSeen;
    bool bStartRefused = false;
    std::thread Outside(
        [&]
        {
            FForeignThread Stand(FWideString(u"WebRTC worker"));
            Id = FPlatformThreading::GetCurrentThreadId();
            EXPECT_EQ(Stand.GetThreadId(), Id);
            EXPECT_EQ(Stand.GetAffinityMask(), FPlatformThread::AllProcessors);
            const FWideString& Registered = FThreadRegistry::Get()->GetThreadName(Id);
            // The text is copied while Stand is alive, because its registry entry is gone once the
            // lambda ends.
            NameSeen.assign(*Registered, size_t(Registered.Len()));
            bStartRefused =
                !Stand.Start(nullptr, u"x", 0, EThreadPriority::Standard, 0, false) && !Stand.Terminate(true);
        });
    Outside.join();
    EXPECT_EQ(NameSeen, u"WebRTC worker");
    EXPECT_TRUE(bStartRefused);
    EXPECT_TRUE(FThreadRegistry::Get()->GetThreadName(Id).IsEmpty());
}
