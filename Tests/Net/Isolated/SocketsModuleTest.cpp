/// \file The "Sockets" module in a fresh process: registered before anything loads it, started by the first layer
/// lookup with its start-up line, and torn down and restarted through the module registry.
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <thread>

using SocketsModule = TavTest::FProcessLogTest;

TEST_F(SocketsModule, StartsOnFirstLookupAndRestartsAfterUnload)
{
    // A fresh process has nothing loaded yet. GetWinSockSocketLayer only reports the current
    // layer, so it gives null here and loads nothing, whereas FSocketLayer::Get starts the module.
    FModuleRegistry& Registry = FModuleRegistry::Get();
    EXPECT_FALSE(Registry.IsModuleLoaded(u"Sockets"));
    EXPECT_EQ(GetWinSockSocketLayer(), nullptr);

    FSocketLayer* Layer = FSocketLayer::Get();
    ASSERT_NE(Layer, nullptr);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"Sockets"));
    rlimit Files{};
    getrlimit(RLIMIT_NOFILE, &Files);
    // MaxSocks is the soft descriptor limit of this process: with a limit of 1024 the line reads
    // "MaxSocks=1024". It has to be read at run time because it differs between machines.
    const std::u16string Expected = std::u16string(
        *FWideString::Sprintf(u"WinSock: version 1.1 (1.1), MaxSocks=%d, MaxUdp=65507", int32(Files.rlim_cur)));
    bool bFound = false;
    // The line is searched for by text and category, so other lines logged during the start do not
    // matter.
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        if (Line.Text == Expected && Line.Category == "LogInit")
            bFound = true;
    }
    EXPECT_TRUE(bFound) << "the start-up line";

    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"Sockets"), false));
    EXPECT_EQ(GetWinSockSocketLayer(), nullptr);
    FSocketLayer* Again = FSocketLayer::Get();
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(Again, GetWinSockSocketLayer());
}

TEST_F(SocketsModule, OtherThreadsOnlyFindALoadedModule)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    // The test before this one leaves the module loaded when both run in one process.
    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"Sockets"), false));
    // Declares this thread the game thread. Both globals are written before a worker starts, so
    // the worker's lookup sees them.
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;
    // A marker that is never dereferenced: null afterwards proves that the worker stored its
    // result.
    FSocketLayer* FromWorker = reinterpret_cast<FSocketLayer*>(1);
    std::thread([&FromWorker] { FromWorker = FSocketLayer::Get(); }).join();
    EXPECT_EQ(FromWorker, nullptr);
    EXPECT_FALSE(Registry.IsModuleLoaded(u"Sockets"));
    FSocketLayer* OnGame = FSocketLayer::Get();
    ASSERT_NE(OnGame, nullptr);
    std::thread([&FromWorker] { FromWorker = FSocketLayer::Get(); }).join();
    EXPECT_EQ(FromWorker, OnGame);
}
