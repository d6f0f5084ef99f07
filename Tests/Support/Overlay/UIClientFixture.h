/// \file The UI component's test platform: a recording social overlay host behind the host's operations, the
/// completion recorder, and a fixture making a platform whose UI client is given the host, with one account logged in.
#pragma once

#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Support/LogCapture.h"
#include "Support/Overlay/UILogin.h"
#include "Support/Overlay/UIUsageCount.h"
#include "Support/TestPlatform.h"
#include "tav_ui.h"

#include <memory>
#include <string>
#include <vector>

namespace TavTest
{
// Every call the UI client makes of its host, by name, with the answers a test sets.
class FRecordingOverlayHost final : public Vell::Tarnwick::FSocialOverlayJavascript
{
public:
    std::vector<std::string> Calls;
    TAV_EResult ShowAnswer = TAV_Success;
    TAV_EResult BindAnswer = TAV_Success;
    bool bConfigures = true;
    // Keeps the show's completion for the test to call.
    bool bHoldShow = false;
    FResultCompletion HeldShow;

    void Init(const TSharedPointer<FVaveRazidPlatform>&) override { Calls.push_back("Init"); }
    bool UpdateConfiguration(const FWideString&) override
    {
        Calls.push_back("UpdateConfiguration");
        return bConfigures;
    }
    void Shutdown() override { Calls.push_back("Shutdown"); }
    void ShowOverlay(FVellAccountId, FResultCompletion&& Completion) override
    {
        Calls.push_back("Show");
        if (bHoldShow)
            HeldShow = std::move(Completion);
        else
            Completion(ShowAnswer);
    }
    void HideOverlay(FVellAccountId, FResultCompletion&& Completion) override
    {
        Calls.push_back("Hide");
        Completion(TAV_Success);
    }
    void HideOverlayForAllUsers() override { Calls.push_back("HideAll"); }
    void ResumeAfterSuspension() override { Calls.push_back("Resume"); }
    void AddLocalUser(FVellAccountId) override { Calls.push_back("AddUser"); }
    void RemoveLocalUser(FVellAccountId) override { Calls.push_back("RemoveUser"); }
    TAV_EResult BindToggleKey(uint32 Key) override
    {
        Calls.push_back("BindKey");
        if (BindAnswer == TAV_Success)
            Bound = Key;
        return BindAnswer;
    }
    uint32 GetBoundToggleKey() const override { return Bound; }
    void SetPaused(bool bPaused) override { Calls.push_back(bPaused ? "Pause" : "Resume paused"); }
    void OnDisplayPreferenceChanged() override { Calls.push_back("DisplayPreference"); }
    Vell::Tarnwick::FSocialOverlayUserContexts* GetUserContexts() override { return &Contexts; }
    // Set: every UI event's completion is refused, as for an id that already waits.
    bool bRefusePendingRequests = false;
    bool RegisterPendingPlatformRequest(uint64 RequestId, FResultCompletion&& Completion) override
    {
        return !bRefusePendingRequests && Vell::Tarnwick::FSocialOverlayJavascript::RegisterPendingPlatformRequest(
                                              RequestId, std::move(Completion));
    }

    uint32 Bound = 0;
    // The local users' overlay contexts, as the real host keeps them.
    Vell::Tarnwick::FSocialOverlayUserContexts Contexts;
};

struct FUIResult
{
    int Calls = 0;
    TAV_EResult Code = TAV_Success;
    void* ClientData = nullptr;
};
template <typename InfoType> void RecordUIResult(const InfoType* Info)
{
    FUIResult& Out = *static_cast<FUIResult*>(Info->ClientData);
    ++Out.Calls;
    Out.Code = Info->ResultCode;
    Out.ClientData = Info->ClientData;
}

// A platform whose UI client is given Host (or none), with one account logged in.
class FUIClientFixture : public TavTest::FProcessLogTest
{
protected:
    void MakePlatform(TSharedPointer<FRecordingOverlayHost> InHost,
                      const TAV_Platform_Options& Options = TavTest::DefaultPlatformOptions())
    {
        Host = InHost;
        Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting(
            [InHost]() { return TSharedPointer<Vell::Tarnwick::FSocialOverlayJavascript>(InHost); });
        Made = std::make_unique<TavTest::FTestPlatform>(Options);
        Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting({});
        ASSERT_TRUE(Made->Platform);
        Client = Made->Platform->GetComponent<Vell::Tarnwick::FUIClient>();
        ASSERT_TRUE(Client);
        Handle = reinterpret_cast<TAV_HUI>(Made->Platform->GetInterface<Vell::Tarnwick::FUIClient>());
        // Without the account-id registry (the shared test program) no id is valid, so nobody is logged in.
        User = FAccountIdRegistry::IsReady() ? FVellAccountId::FromString(u"ui-user-1")
                                             : FVellAccountId{reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x7010))};
        TavTest::LogInAccountForUITests(*Made->Platform, User);
    }
    void TearDown() override
    {
        Client.Reset();
        Made.reset();
        TavTest::FProcessLogTest::TearDown();
    }
    uint32 UsageCount(const char16_t* Api, int32 Outcome) const { return UIUsageCount(Made->Platform, Api, Outcome); }
    bool LogHas(const std::u16string& Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<Vell::Tarnwick::FUIClient> Client;
    TSharedPointer<FRecordingOverlayHost> Host;
    TAV_HUI Handle = nullptr;
    FVellAccountId User;
};
} // namespace TavTest
