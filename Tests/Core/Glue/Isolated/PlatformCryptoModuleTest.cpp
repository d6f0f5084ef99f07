/// \file The platform crypto module is loaded on demand on the game thread only (fresh process: it sets the game
/// thread and loads a module for good).
#include "Core/Glue/PlatformCryptoModule.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
int Initialized = 0;

FModuleInterface* MakeCountingModule()
{
    ++Initialized;
    return new FModuleInterface;
}
} // namespace

TEST(PlatformCryptoModule, LoadsOnTheGameThreadOnlyAndOnce)
{
    // Registered after the library's own default registration, so this one wins.
    FStaticLinkedModuleRegistrant CryptoRegistrant(u"PlatformCrypto", &MakeCountingModule);
    FModuleRegistry& Registry = FModuleRegistry::Get();
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;

    std::thread Worker([] { EnsurePlatformCryptoModuleLoaded(); });
    Worker.join();
    EXPECT_EQ(Initialized, 0) << "another thread only looks the module up";
    EXPECT_FALSE(Registry.IsModuleLoaded(u"PlatformCrypto"));

    EnsurePlatformCryptoModuleLoaded();
    EXPECT_EQ(Initialized, 1);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"PlatformCrypto"));

    EnsurePlatformCryptoModuleLoaded();
    std::thread Again([] { EnsurePlatformCryptoModuleLoaded(); });
    Again.join();
    EXPECT_EQ(Initialized, 1);
}
