/// \file The social overlay host's test platform: a platform over a signed headless host found through an in-memory
/// registry, with the process's account-id registry, the host's control API and one account logged in (not added).
#pragma once

#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/Overlay/UILogin.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <initializer_list>
#include <memory>

namespace TavTest
{
class FSocialOverlayHostFixture : public FProcessLogTest
{
protected:
    static inline FSignedHeadlessHosts SignedHosts;
    static void SetUpTestSuite()
    {
        SignedHosts.Create();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    static void TearDownTestSuite() { SignedHosts.Remove(); }

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FRegistryStore::SetBackendForTesting(&Registry);
    }
    void TearDown() override
    {
        Unmake();
        FRegistryStore::SetBackendForTesting(nullptr);
        FProcessLogTest::TearDown();
    }
    // Drops what MakeOver made, so a test may make another platform.
    void Unmake()
    {
        Host.Reset();
        Client.Reset();
        Made.reset();
        Config.reset();
        if (Library)
            dlclose(Library);
        Library = nullptr;
    }
    // A platform over the headless host in folder Which, configured by Texts in the file IniName; UserId logged in.
    void MakeOver(const char16_t* IniName, std::initializer_list<const char16_t*> Texts, const char* Which,
                  const TAV_Platform_Options& Options, const char16_t* UserId)
    {
        SignedHosts.PointAt(Registry, Which);
        Config = std::make_unique<FTestConfigStore>(IniName);
        for (const char16_t* Text : Texts)
            Config->Add(Text);
        Library = dlopen(SignedHosts.LibraryIn(Which).c_str(), RTLD_NOW);
        ASSERT_NE(Library, nullptr);
        Control<TAVHeadless_Reset_Fn>("TAVHeadless_Reset")();
        Made = std::make_unique<FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
        Client = Made->Platform->GetComponent<Vell::Tarnwick::FUIClient>();
        ASSERT_TRUE(Client);
        Host = Client->GetSocialOverlay();
        // A client token that grants achievements, so that feature becomes ready as in a product that has it.
        const auto Connect = Made->Platform->GetComponent<Vell::Tarnwick::FConnectClient>();
        Connect->SetClientCredentialForTesting(
            FConnectClientCredential{Vell::Tarnwick::EConnectTokenState::Valid, u"ui-client-token"});
        Connect->GetClientAuthToken()->Features.Add(uint8(Vell::Tarnwick::EConnectClientFeature::Achievements));
        User = FVellAccountId::FromString(UserId);
        LogInAccountForUITests(*Made->Platform, User);
    }
    template <typename FnType> FnType Control(const char* Name) const
    {
        return reinterpret_cast<FnType>(dlsym(Library, Name));
    }

    FMemoryBackend Registry;
    std::unique_ptr<FTestConfigStore> Config;
    void* Library = nullptr;
    std::unique_ptr<FTestPlatform> Made;
    TSharedPointer<Vell::Tarnwick::FUIClient> Client;
    TSharedPointer<Vell::Tarnwick::FSocialOverlayJavascript> Host;
    FVellAccountId User;
};
} // namespace TavTest
