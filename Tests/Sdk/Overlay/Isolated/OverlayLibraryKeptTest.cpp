/// \file A module shut down after its platform is gone leaves the host library loaded for the rest of the process,
/// so this runs in a process of its own.
#include "Sdk/Overlay/Host/WindowsOverlayExternalModule.h"

#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/TestPlatform.h"

#include <gtest/gtest.h>

using Vell::Tarnwick::FWindowsOverlayExternalModule;

TEST(OverlayLibraryKept, ShutdownAfterThePlatformIsGoneKeepsTheLibrary)
{
    TavTest::FSignedHeadlessHosts Hosts;
    Hosts.Create();
    TavTest::FMemoryBackend Registry;
    FRegistryStore::SetBackend(&Registry);
    Hosts.PointAt(Registry, "good");
    {
        FWindowsOverlayExternalModule Module;
        {
            TavTest::FTestPlatform Platform;
            FWideString Error;
            ASSERT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
        }
        Module.Shutdown();
        EXPECT_TRUE(Module.IsLoaded());
    }
    FRegistryStore::SetBackend(nullptr);
    Hosts.Remove();
}
