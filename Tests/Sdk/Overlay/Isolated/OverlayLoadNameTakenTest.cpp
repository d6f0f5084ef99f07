/// \file Another library that the process already holds under the name a verified load opens is refused as
/// untrusted, never taken for the checked file. In a process of its own: the name depends on how many verified
/// loads the process has made.
#include "Sdk/OverlayHost/WindowsOverlayExternalModule.h"

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using Vell::Tarnwick::FWindowsOverlayExternalModule;

namespace
{
class OverlayLoadNameTaken : public TavTest::FProcessLogTest
{
};
} // namespace

TEST_F(OverlayLoadNameTaken, AnotherLibraryUnderTheLoadNameIsRefused)
{
    TavTest::FSignedHeadlessHosts Hosts;
    Hosts.Create();
    TavTest::FMemoryBackend Registry;
    FRegistryStore::SetBackendForTesting(&Registry);
    // Made before OverlayPath is set, so that its own overlay component loads nothing.
    TavTest::FTestPlatform Platform;
    ASSERT_TRUE(Platform.Platform);
    Hosts.PointAt(Registry, "good");
    TakeCategoryTexts("LogTAVOverlay");

    // The first verified load of a process opens "/./proc/self/fd/N". An unchecked library takes that name for
    // each descriptor number the check may be given.
    std::vector<int> Descriptors;
    std::vector<void*> Intruder;
    for (int Count = 0; Count < 8; ++Count)
    {
        const int Descriptor = open(TAV_HEADLESS_HOST_NO_EVALUATE_JS, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(Descriptor, 0);
        Descriptors.push_back(Descriptor);
        const std::string Name = "/./proc/self/fd/" + std::to_string(Descriptor);
        Intruder.push_back(dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(Intruder.back(), nullptr) << dlerror();
    }
    for (int Descriptor : Descriptors)
        close(Descriptor);

    FWideString Error;
    {
        FWindowsOverlayExternalModule Module;
        EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::NotTrusted);
        EXPECT_EQ(Error, FWideString(u"TRUST_FAILED_WINERREQ_80096010"));
        EXPECT_FALSE(Module.IsLoaded());
    }
    EXPECT_EQ(TakeCategoryTexts("LogTAVOverlay"),
              (std::vector<std::u16string>{u"OverlayPath registry key found in HKCU",
                                           u"Overlay will not load, because it is not trusted: "
                                           u"TRUST_FAILED_WINERREQ_80096010"}));
    // The refusal gave back the reference it was handed: ours are the last.
    for (void* Handle : Intruder)
        EXPECT_EQ(dlclose(Handle), 0);
    EXPECT_EQ(dlopen(TAV_HEADLESS_HOST_NO_EVALUATE_JS, RTLD_NOW | RTLD_NOLOAD), nullptr);

    // The next load opens a name of its own and gets the checked file.
    {
        FWindowsOverlayExternalModule Module;
        ASSERT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
        void* Checked = dlopen(Hosts.LibraryIn("good").c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(Checked, nullptr);
        if (Checked)
            dlclose(Checked);
        Module.Shutdown();
    }
    FRegistryStore::SetBackendForTesting(nullptr);
    Hosts.Remove();
}
