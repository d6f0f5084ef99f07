/// \file The registration table rows and the factory's creating operations.
#include "Sdk/Platform/ComponentRegistrations.h"

#include <typeinfo>

#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/OverlayHost/OverlayComponent.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/DesktopCrossplay.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Rtc/Admin/RTCAdminClient.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/MetricsClient.h"
#include "Sdk/Services/Analytics/TelemetryClient.h"
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Sdk/Services/Moderation/Sanitizer.h"
#include "Sdk/Services/Mods/ModsClient.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Services/ProgressionSnapshot/ProgressionSnapshotClient.h"
#include "Sdk/Services/Reports/ReportsClient.h"
#include "Sdk/Services/Sanctions/SanctionsClient.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Sdk/Services/ZIM/ZIMClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

#include <atomic>
#include <type_traits>

namespace
{
using Vell::Tarnwick::EStubComponent;
using Vell::Tarnwick::FAchievementsClient;
using Vell::Tarnwick::FAnalyticsClient;
using Vell::Tarnwick::FAuthClient;
using Vell::Tarnwick::FConnectClient;
using Vell::Tarnwick::FCustomInvitesClient;
using Vell::Tarnwick::FEcomClient;
using Vell::Tarnwick::FFriendClient;
using Vell::Tarnwick::FLeaderboardsClient;
using Vell::Tarnwick::FLobbyClient;
using Vell::Tarnwick::FMetricsClient;
using Vell::Tarnwick::FModsClient;
using Vell::Tarnwick::FP2PClient;
using Vell::Tarnwick::FPlayerDataStorageClient;
using Vell::Tarnwick::FPresenceClient;
using Vell::Tarnwick::FProgressionSnapshotClient;
using Vell::Tarnwick::FSanitizerClient;
using Vell::Tarnwick::FSessionsClient;
using Vell::Tarnwick::FStatsClient;
using Vell::Tarnwick::FStompMessaging;
using Vell::Tarnwick::FTelemetryClient;
using Vell::Tarnwick::FTitleStorageClient;
using Vell::Tarnwick::FUserInfoClient;
using Vell::Tarnwick::FVellConnectMessagingClient;
using Vell::Tarnwick::TStubComponent;
template <EStubComponent Kind> using TStub = TStubComponent<Kind>;

std::atomic<int32> GFailingTypeIndex{-1};

// Whatever class the factory made for the slot (tests hand in their own), through its FSdkComponent part.
template <typename T> TSharedPointer<FHttpComponentInterface> HttpPartOf(const FComponentSlot& Slot)
{
    if constexpr (std::is_base_of_v<FHttpCompomentCommon, T>)
    {
        FHttpComponentInterface* Http = dynamic_cast<FHttpCompomentCommon*>(Slot.Component.Get());
        return Http ? TSharedPointer<FHttpComponentInterface>(Slot.Component, Http)
                    : TSharedPointer<FHttpComponentInterface>();
    }
    else
    {
        (void)Slot;
        return {};
    }
}

template <typename T> void TickExactly(void* Object, float DeltaSeconds)
{
    static_cast<T*>(Object)->T::Tick(DeltaSeconds);
}

// Only for exactly T: a class a test hands in may tick otherwise.
template <typename T> FDirectTick DirectTickOf(const FComponentSlot& Slot)
{
    FSdkComponent* Component = Slot.Component.Get();
    if (Component == nullptr || typeid(*Component) != typeid(T))
        return {};
    return {dynamic_cast<T*>(Component), &TickExactly<T>};
}

template <typename T>
constexpr FComponentRegistration Row(const char16_t* SlotName, bool (FComponentFactory::*Create)(FComponentSlot&),
                                     bool bRequired, EComponentCreation Creation = EComponentCreation::Always)
{
    return {SlotName, &TComponentTypeIndex<T>::Get, Create, &HttpPartOf<T>, &DirectTickOf<T>, bRequired, Creation};
}

using EC = EStubComponent;
using F = FComponentFactory;
const FComponentRegistration GRows[] = {
    Row<FAnalyticsClient>(u"AnalyticsClientPtr", &F::CreateAnalyticsClient, true),
    Row<FRateLimiter>(u"RateLimiterPtr", &F::CreateRateLimiter, true),
    Row<FMetricsClient>(u"MetricsClientPtr", &F::CreateMetricsClient, true),
    Row<FTelemetryClient>(u"TelemetryClientPtr", &F::CreateTelemetryClient, true,
                          EComponentCreation::WithoutVersion5Flag),
    Row<FSDKConfigClient>(u"SDKConfigClientPtr", &F::CreateSDKConfigClient, true),
    Row<Vell::Tarnwick::FOverlayComponent>(u"OverlayPtr", &F::CreateOverlayComponent, false),
    Row<FAuthClient>(u"AuthClientPtr", &F::CreateAuthClient, true),
    Row<FConnectClient>(u"ConnectClientPtr", &F::CreateConnectClient, true),
    Row<FEcomClient>(u"EcomClientPtr", &F::CreateEcomClient, true),
    Row<Vell::Tarnwick::FUIClient>(u"UIClientPtr", &F::CreateUIClient, true),
    Row<FVellConnectMessagingClient>(u"VellMessagingPtr", &F::CreateVellConnectMessagingClient, true),
    Row<FStompMessaging>(u"ConnectMessagingPtr", &F::CreateStompMessaging, true),
    Row<FPresenceClient>(u"PresenceClientPtr", &F::CreatePresenceClient, true),
    Row<FFriendClient>(u"FriendClientPtr", &F::CreateFriendClient, true),
    Row<FSessionsClient>(u"SessionsClientPtr", &F::CreateSessionsClient, true),
    Row<FUserInfoClient>(u"UserInfoClientPtr", &F::CreateUserInfoClient, true),
    Row<FPlayerDataStorageClient>(u"PlayerDataStorageClientPtr", &F::CreatePlayerDataStorageClient, true,
                                  EComponentCreation::Storage),
    Row<FTitleStorageClient>(u"TitleStorageClientPtr", &F::CreateTitleStorageClient, true, EComponentCreation::Storage),
    Row<FAchievementsClient>(u"AchievementsClientPtr", &F::CreateAchievementsClient, true),
    Row<FStatsClient>(u"StatsClientPtr", &F::CreateStatsClient, true),
    Row<FLeaderboardsClient>(u"LeaderboardsClientPtr", &F::CreateLeaderboardsClient, true),
    Row<FModsClient>(u"ModsClientPtr", &F::CreateModsClient, true),
    Row<Vell::Tarnwick::FReportsClient>(u"ReportsClientPtr", &F::CreateReportsClient, true),
    Row<Vell::Tarnwick::FAntiCheatClient>(u"AntiCheatClientPtr", &F::CreateAntiCheatClient, false),
    Row<Vell::Tarnwick::FAntiCheatServer>(u"AntiCheatServerPtr", &F::CreateAntiCheatServer, false),
    Row<Vell::Tarnwick::FSanctionsClient>(u"SanctionsClientPtr", &F::CreateSanctionsClient, true),
    Row<Vell::Tarnwick::FZIMClient>(u"ZIMClientPtr", &F::CreateZIMClient, true),
    Row<Vell::Tarnwick::FRTCClient>(u"RTCClientPtr", &F::CreateRTCClient, true, EComponentCreation::WithRTCOptions),
    Row<Vell::Tarnwick::FRTCAdminClient>(u"RTCAdminClientPtr", &F::CreateRTCAdminClient, true,
                                         EComponentCreation::WithRTCOptions),
    Row<FLobbyClient>(u"LobbyClientPtr", &F::CreateLobbyClient, true),
    Row<FProgressionSnapshotClient>(u"ProgressionSnapshotClientPtr", &F::CreateProgressionSnapshotClient, true),
    Row<FCustomInvitesClient>(u"CustomInvitesClientPtr", &F::CreateCustomInvitesClient, true),
    Row<FSanitizerClient>(u"SanitizerClientPtr", &F::CreateSanitizer, true),
    Row<FP2PClient>(u"P2PClientPtr.GetValue()", &F::CreateP2PClient, false, EComponentCreation::OnFirstUse),
};
constexpr int32 GRowCount = int32(sizeof(GRows) / sizeof(GRows[0]));

// Sanitizer first, analytics last, as the dangling report names them.
const int32 GReleaseOrder[] = {32, 31, 30, 29, 27, 28, 21, 26, 20, 25, 24, 23, 22, 19, 18, 17, 16,
                               33, 12, 15, 2,  3,  13, 14, 10, 11, 9,  8,  7,  6,  4,  1,  5,  0};
static_assert(sizeof(GReleaseOrder) / sizeof(GReleaseOrder[0]) == GRowCount);
} // namespace

const FComponentRegistration* GetComponentRegistrations(int32& OutCount)
{
    OutCount = GRowCount;
    return GRows;
}

const int32* GetComponentReleaseOrder(int32& OutCount)
{
    OutCount = GRowCount;
    return GReleaseOrder;
}

const FComponentRegistration* FindComponentRegistration(const char16_t* SlotName)
{
    for (const FComponentRegistration& Entry : GRows)
    {
        if (FWideString(Entry.SlotName) == SlotName)
            return &Entry;
    }
    return nullptr;
}

// ---- FComponentFactory ------------------------------------------------------------------------------------------

#if TAV_TEST_SEAMS
void FComponentFactory::SetFailingTypeIndexForTesting(int32 TypeIndex)
{
    GFailingTypeIndex.store(TypeIndex, std::memory_order_relaxed);
}
#endif

bool FComponentFactory::IsFailing(int32 TypeIndex)
{
    return GFailingTypeIndex.load(std::memory_order_relaxed) == TypeIndex;
}

bool FComponentFactory::CreateRTCAdminClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FRTCAdminClient>(Slot);
}

bool FComponentFactory::CreateRTCClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FRTCClient>(Slot);
}

bool FComponentFactory::CreateUIClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FUIClient>(Slot);
}

bool FComponentFactory::CreateAchievementsClient(FComponentSlot& Slot)
{
    return MakeComponent<FAchievementsClient>(Slot);
}

bool FComponentFactory::CreateModsClient(FComponentSlot& Slot)
{
    return MakeComponent<FModsClient>(Slot);
}

bool FComponentFactory::CreateStatsClient(FComponentSlot& Slot)
{
    return MakeComponent<FStatsClient>(Slot);
}

bool FComponentFactory::CreateCustomInvitesClient(FComponentSlot& Slot)
{
    return MakeComponent<FCustomInvitesClient>(Slot);
}

bool FComponentFactory::CreateLeaderboardsClient(FComponentSlot& Slot)
{
    return MakeComponent<FLeaderboardsClient>(Slot);
}

bool FComponentFactory::CreateProgressionSnapshotClient(FComponentSlot& Slot)
{
    return MakeComponent<FProgressionSnapshotClient>(Slot);
}

bool FComponentFactory::CreateSessionsClient(FComponentSlot& Slot)
{
    return MakeComponent<FSessionsClient>(Slot);
}

bool FComponentFactory::CreateLobbyClient(FComponentSlot& Slot)
{
    return MakeComponent<FLobbyClient>(Slot);
}

bool FComponentFactory::CreateZIMClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FZIMClient>(Slot);
}

bool FComponentFactory::CreateSanctionsClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FSanctionsClient>(Slot);
}

bool FComponentFactory::CreateReportsClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FReportsClient>(Slot);
}

bool FComponentFactory::CreateAntiCheatClient(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FAntiCheatClient>(Slot);
}

bool FComponentFactory::CreateAntiCheatServer(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FAntiCheatServer>(Slot);
}

bool FComponentFactory::CreateP2PClient(FComponentSlot& Slot)
{
    return MakeComponent<FP2PClient>(Slot);
}

bool FComponentFactory::CreateUserInfoClient(FComponentSlot& Slot)
{
    return MakeComponent<FUserInfoClient>(Slot);
}

bool FComponentFactory::CreateSanitizer(FComponentSlot& Slot)
{
    return MakeComponent<FSanitizerClient>(Slot);
}

bool FComponentFactory::CreateAuthClient(FComponentSlot& Slot)
{
    return MakeComponent<FAuthClient>(Slot);
}

bool FComponentFactory::CreateConnectClient(FComponentSlot& Slot)
{
    return MakeComponent<FConnectClient>(Slot);
}

bool FComponentFactory::CreateEcomClient(FComponentSlot& Slot)
{
    return MakeComponent<FEcomClient>(Slot);
}

bool FComponentFactory::CreatePlayerDataStorageClient(FComponentSlot& Slot)
{
    return MakeComponent<FPlayerDataStorageClient>(Slot);
}

bool FComponentFactory::CreateTitleStorageClient(FComponentSlot& Slot)
{
    return MakeComponent<FTitleStorageClient>(Slot);
}

bool FComponentFactory::CreatePresenceClient(FComponentSlot& Slot)
{
    return MakeComponent<FPresenceClient>(Slot);
}

bool FComponentFactory::CreateFriendClient(FComponentSlot& Slot)
{
    return MakeComponent<FFriendClient>(Slot);
}

bool FComponentFactory::CreateVellConnectMessagingClient(FComponentSlot& Slot)
{
    return MakeComponent<FVellConnectMessagingClient>(Slot);
}

bool FComponentFactory::CreateStompMessaging(FComponentSlot& Slot)
{
    return MakeComponent<FStompMessaging>(Slot);
}

bool FComponentFactory::CreateAnalyticsClient(FComponentSlot& Slot)
{
    return MakeComponent<FAnalyticsClient>(Slot);
}

bool FComponentFactory::CreateMetricsClient(FComponentSlot& Slot)
{
    return MakeComponent<FMetricsClient>(Slot);
}

bool FComponentFactory::CreateTelemetryClient(FComponentSlot& Slot)
{
    return MakeComponent<FTelemetryClient>(Slot);
}

bool FComponentFactory::CreateRateLimiter(FComponentSlot& Slot)
{
    return MakeComponent<FRateLimiter>(Slot);
}

bool FComponentFactory::CreateSDKConfigClient(FComponentSlot& Slot)
{
    return MakeComponent<FSDKConfigClient>(Slot);
}

bool FComponentFactory::CreateOverlayComponent(FComponentSlot& Slot)
{
    return MakeComponent<Vell::Tarnwick::FOverlayComponent>(Slot);
}

bool FComponentFactory::CreateOverlayExternalModule(Vell::Tarnwick::FWindowsOverlayExternalModule*& Module)
{
    auto* Made = new (std::nothrow) Vell::Tarnwick::FWindowsOverlayExternalModule();
    if (!Made)
        return false;
    delete Module;
    Module = Made;
    return true;
}

bool FComponentFactory::CreateExternalModuleSupport(FWindowsModuleLoader*& Loader)
{
    FWindowsModuleLoader* Made = new (std::nothrow) FWindowsModuleLoader();
    if (!Made)
        return false;
    delete Loader;
    Loader = Made;
    return true;
}

bool FComponentFactory::CreateIntegratedPlatform(FInternedName PlatformType,
                                                 TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Out)
{
    return Vell::Tarnwick::CreateIntegratedSteam(PlatformType, Out);
}
