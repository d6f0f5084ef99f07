/// \file Fuzzes the Steam runtime's callbacks as the provider reads them: a Steam provider on the test runtime, with
/// its user logged in to the platform and to Connect (so that every handler reads its payload through), is handed
/// persona, rich-presence, overlay, server and join-request callbacks whose payloads are the input's bytes, each
/// the size the runtime gives. No crash or leak whatever the runtime reports.
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"
#include "Support/PlatformOptions.h"
#include "Support/TestIntegratedPlatform.h"

#include "FuzzInput.h"

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr uint64 OwnSteamId = 76561197960265728ull + 4000;
constexpr int32_t Callbacks[] = {SteamAbi::CallbackPersonaStateChange, SteamAbi::CallbackFriendRichPresenceUpdate,
                                 SteamAbi::CallbackOverlayActivated,   SteamAbi::CallbackJoinRequested,
                                 SteamAbi::CallbackServersConnected,   SteamAbi::CallbackServersDisconnected};

struct FSteamControl
{
    void (*Reset)() = nullptr;
    void (*SetLoggedOn)(int32_t, uint64_t) = nullptr;
    void (*SetFriend)(uint64_t, int32_t, int32_t, const char*) = nullptr;
    void (*QueueCallback)(int32_t, const void*, int32_t) = nullptr;
};

// The runtime, the platform and the provider, made once: starting them costs far more than one input.
struct FSteamWorld
{
    FSteamControl Control;
    TSharedPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FIntegratedSteam> Provider;
    bool bReady = false;

    FSteamWorld()
    {
        void* Runtime = dlopen(TAV_TEST_STEAM_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        if (!Runtime)
            return;
        Control.Reset = reinterpret_cast<void (*)()>(dlsym(Runtime, "TavTestSteam_Reset"));
        Control.SetLoggedOn = reinterpret_cast<void (*)(int32_t, uint64_t)>(dlsym(Runtime, "TavTestSteam_SetLoggedOn"));
        Control.SetFriend = reinterpret_cast<void (*)(uint64_t, int32_t, int32_t, const char*)>(
            dlsym(Runtime, "TavTestSteam_SetFriend"));
        Control.QueueCallback =
            reinterpret_cast<void (*)(int32_t, const void*, int32_t)>(dlsym(Runtime, "TavTestSteam_QueueCallback"));
        if (!Control.Reset || !Control.SetLoggedOn || !Control.SetFriend || !Control.QueueCallback)
            return;
        Control.Reset();
        Control.SetLoggedOn(1, OwnSteamId);
        Control.SetFriend(OwnSteamId, 0, 1, "Me");
        Control.SetFriend(OwnSteamId + 1, 3, 1, "Friend");
        if (!FAccountIdRegistry::IsReady() && !FAccountIdRegistry::Create())
            return;
        Platform = MakeShared<FVaveRazidPlatform>(new TavTest::FTestPlatformFactory(false));
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        if (!Platform->Init(u"Game", u"1", 0, &Options))
            return;
        const TAV_IntegratedPlatform_Steam_Options Steam{2, TAV_TEST_STEAM_RUNTIME, 1, 45};
        TAV_IntegratedPlatform_Options Integrated{};
        Integrated.ApiVersion = 1;
        Integrated.Type = "STEAM";
        Integrated.Flags = 0x4;
        Integrated.InitOptions = &Steam;
        Provider = MakeShared<FIntegratedSteam>();
        if (!Provider->Init(Platform) || Provider->Initialize(MakeSteamOptionsRecord(Integrated)) != TAV_Success)
            return;
        const FIntegratedPlatformAccountId Own =
            FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), FWideString(u"76561197960269728"));
        const TSharedPointer<FLocalPlatformUser> User = Provider->GetIdentityService()->FindLocalUser(Own);
        if (!User)
            return;
        const FProductUserId ProductUser = FProductUserId::FromString(u"0002dddddddddddddddddddddddddddd");
        User->SetVellAccountId(FVellAccountId::FromString(u"steam-fuzz-local"));
        User->SetVellLoginStatus(2);
        User->SetProductUserId(ProductUser);
        Platform->Tick();
        Provider->HandleConnectLoginStatusChanged(ProductUser, 0, 2);
        bReady = true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static FSteamWorld* World = new FSteamWorld; // kept for the process, as the game keeps its runtime
    if (!World->bReady)
        __builtin_trap();
    TavFuzz::FInput In{Data, Size};
    while (In.Size > 0)
    {
        const int32_t Id = Callbacks[In.Byte() % (sizeof(Callbacks) / sizeof(Callbacks[0]))];
        // The runtime always gives a payload of the callback's own size; the input fills it from the front.
        std::vector<uint8_t> Payload(size_t(SteamAbi::PayloadSize(Id)), 0);
        for (uint8_t& Byte : Payload)
        {
            if (In.Size == 0)
                break;
            Byte = In.Byte();
        }
        World->Control.QueueCallback(Id, Payload.data(), int32_t(Payload.size()));
    }
    World->Provider->Tick(0.0f);
    World->Platform->Tick();
    return 0;
}
