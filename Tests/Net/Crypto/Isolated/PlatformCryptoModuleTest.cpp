/// \file The platform crypto module is loaded on demand on the game thread only (fresh process: it sets the game
/// thread and loads a module for good).
#include "Net/Crypto/PlatformCryptoModule.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatformCryptoModule, LoadsOnTheGameThreadOnlyAndOnce)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;

    std::thread Worker([] { EnsurePlatformCryptoModuleLoaded(); });
    Worker.join();
    EXPECT_FALSE(Registry.IsModuleLoaded(u"PlatformCrypto")) << "another thread only looks the module up";

    EnsurePlatformCryptoModuleLoaded();
    FModuleInterface* Loaded = Registry.GetLoadedModule(u"PlatformCrypto");
    EXPECT_NE(Loaded, nullptr);

    EnsurePlatformCryptoModuleLoaded();
    std::thread Again([] { EnsurePlatformCryptoModuleLoaded(); });
    Again.join();
    EXPECT_EQ(Registry.GetLoadedModule(u"PlatformCrypto"), Loaded) << "loaded once";
    // The two modules beside it load by name too, and do nothing.
    EXPECT_NE(Registry.LoadModule(u"PlatformCryptoTypes"), nullptr);
    EXPECT_NE(Registry.LoadModule(u"PlatformCryptoOpenSSL"), nullptr);
}
