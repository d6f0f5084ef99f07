/// \file The operations behind the Platform and IntegratedPlatform handles, as their wrappers call them: one
/// member per export, in export order, taking the export's own parameters after the handle.
#pragma once

#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Admin/RTCAdminClient.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Analytics/MetricsClient.h"
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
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
#include "tav_sdk.h"

namespace TavExports
{
// A view of the platform behind a platform handle (a live platform handle).
class FPlatformInterface
{
public:
    explicit FPlatformInterface(FVaveRazidPlatform& InPlatform) : Platform(InPlatform) {}

    void Tick() { Platform.Tick(); }

    // The interface getters: the component's live handle, or null.
    TAV_HMetrics GetMetricsInterface() { return ComponentSlot<TAV_HMetrics, Vell::Tarnwick::FMetricsClient>(); }
    TAV_HAuth GetAuthInterface() { return ComponentSlot<TAV_HAuth, Vell::Tarnwick::FAuthClient>(); }
    TAV_HConnect GetConnectInterface() { return ComponentSlot<TAV_HConnect, Vell::Tarnwick::FConnectClient>(); }
    TAV_HEcom GetEcomInterface() { return ComponentSlot<TAV_HEcom, Vell::Tarnwick::FEcomClient>(); }
    TAV_HUI GetUIInterface() { return ComponentSlot<TAV_HUI, Vell::Tarnwick::FUIClient>(); }
    TAV_HFriends GetFriendsInterface() { return ComponentSlot<TAV_HFriends, Vell::Tarnwick::FFriendClient>(); }
    TAV_HPresence GetPresenceInterface() { return ComponentSlot<TAV_HPresence, Vell::Tarnwick::FPresenceClient>(); }
    TAV_HSessions GetSessionsInterface() { return ComponentSlot<TAV_HSessions, Vell::Tarnwick::FSessionsClient>(); }
    TAV_HLobby GetLobbyInterface() { return ComponentSlot<TAV_HLobby, Vell::Tarnwick::FLobbyClient>(); }
    TAV_HUserInfo GetUserInfoInterface() { return ComponentSlot<TAV_HUserInfo, Vell::Tarnwick::FUserInfoClient>(); }
    TAV_HP2P GetP2PInterface()
    {
        FComponentSlot* Slot = Platform.GetP2PInterface();
        return reinterpret_cast<TAV_HP2P>(Slot ? Slot->GetGameHandle<Vell::Tarnwick::FP2PClient>() : nullptr);
    }
    TAV_HRTC GetRTCInterface() { return ComponentSlot<TAV_HRTC, Vell::Tarnwick::FRTCClient>(); }
    TAV_HRTCAdmin GetRTCAdminInterface() { return ComponentSlot<TAV_HRTCAdmin, Vell::Tarnwick::FRTCAdminClient>(); }
    TAV_HPlayerDataStorage GetPlayerDataStorageInterface()
    {
        return ComponentSlot<TAV_HPlayerDataStorage, Vell::Tarnwick::FPlayerDataStorageClient>();
    }
    TAV_HTitleStorage GetTitleStorageInterface()
    {
        return ComponentSlot<TAV_HTitleStorage, Vell::Tarnwick::FTitleStorageClient>();
    }
    TAV_HAchievements GetAchievementsInterface()
    {
        return ComponentSlot<TAV_HAchievements, Vell::Tarnwick::FAchievementsClient>();
    }
    TAV_HStats GetStatsInterface() { return ComponentSlot<TAV_HStats, Vell::Tarnwick::FStatsClient>(); }
    TAV_HLeaderboards GetLeaderboardsInterface()
    {
        return ComponentSlot<TAV_HLeaderboards, Vell::Tarnwick::FLeaderboardsClient>();
    }
    TAV_HMods GetModsInterface() { return ComponentSlot<TAV_HMods, Vell::Tarnwick::FModsClient>(); }
    TAV_HAntiCheatClient GetAntiCheatClientInterface()
    {
        return ComponentSlot<TAV_HAntiCheatClient, Vell::Tarnwick::FAntiCheatClient>();
    }
    TAV_HAntiCheatServer GetAntiCheatServerInterface()
    {
        return ComponentSlot<TAV_HAntiCheatServer, Vell::Tarnwick::FAntiCheatServer>();
    }
    TAV_HProgressionSnapshot GetProgressionSnapshotInterface()
    {
        return ComponentSlot<TAV_HProgressionSnapshot, Vell::Tarnwick::FProgressionSnapshotClient>();
    }
    TAV_HReports GetReportsInterface() { return ComponentSlot<TAV_HReports, Vell::Tarnwick::FReportsClient>(); }
    TAV_HSanctions GetSanctionsInterface() { return ComponentSlot<TAV_HSanctions, Vell::Tarnwick::FSanctionsClient>(); }
    TAV_HZIM GetZIMInterface() { return ComponentSlot<TAV_HZIM, Vell::Tarnwick::FZIMClient>(); }
    TAV_HCustomInvites GetCustomInvitesInterface()
    {
        return ComponentSlot<TAV_HCustomInvites, Vell::Tarnwick::FCustomInvitesClient>();
    }
    TAV_HIntegratedPlatform GetIntegratedPlatformInterface()
    {
        return reinterpret_cast<TAV_HIntegratedPlatform>(Platform.GetIntegratedPlatformHandle());
    }

    TAV_EResult GetActiveCountryCode(TAV_VellAccountId LocalUserId, char* OutBuffer, int32_t* InOutBufferLength)
    {
        return Platform.GetActiveCountryCode(FVellAccountId{LocalUserId}, OutBuffer, InOutBufferLength);
    }
    TAV_EResult GetActiveLocaleCode(TAV_VellAccountId LocalUserId, char* OutBuffer, int32_t* InOutBufferLength)
    {
        return Platform.GetActiveLocaleCode(FVellAccountId{LocalUserId}, OutBuffer, InOutBufferLength);
    }
    TAV_EResult GetOverrideCountryCode(char* OutBuffer, int32_t* InOutBufferLength)
    {
        return Platform.GetOverrideCountryCode(OutBuffer, InOutBufferLength);
    }
    TAV_EResult GetOverrideLocaleCode(char* OutBuffer, int32_t* InOutBufferLength)
    {
        return Platform.GetOverrideLocaleCode(OutBuffer, InOutBufferLength);
    }
    TAV_EResult SetOverrideCountryCode(const char* NewCountryCode)
    {
        return Platform.SetOverrideCountryCode(NewCountryCode);
    }
    TAV_EResult SetOverrideLocaleCode(const char* NewLocaleCode)
    {
        return Platform.SetOverrideLocaleCode(NewLocaleCode);
    }
    TAV_EResult GetDesktopCrossplayStatus(const TAV_Platform_GetDesktopCrossplayStatusOptions* Options,
                                          TAV_Platform_DesktopCrossplayStatusInfo* OutDesktopCrossplayStatusInfo)
    {
        return Platform.GetDesktopCrossplayStatus(Options, OutDesktopCrossplayStatusInfo);
    }
    TAV_EResult SetApplicationStatus(TAV_EApplicationStatus NewStatus)
    {
        return Platform.SetApplicationStatus(NewStatus);
    }
    TAV_EApplicationStatus GetApplicationStatus() { return Platform.GetApplicationStatus(); }
    TAV_EResult SetNetworkStatus(TAV_ENetworkStatus NewStatus) { return Platform.SetNetworkStatus(NewStatus); }
    TAV_ENetworkStatus GetNetworkStatus() { return Platform.GetNetworkStatus(); }

private:
    template <typename HandleType, typename ComponentType> HandleType ComponentSlot()
    {
        return reinterpret_cast<HandleType>(Platform.GetInterface<ComponentType>());
    }
    template <typename HandleType, EStubComponent Kind> HandleType Slot()
    {
        return reinterpret_cast<HandleType>(Platform.GetInterface<TStubComponent<Kind>>());
    }

    FVaveRazidPlatform& Platform;
};

using PlatformObject = FVaveRazidPlatform;
inline FPlatformInterface PlatformInterface(PlatformObject& Object)
{
    return FPlatformInterface(Object);
}

// The integrated-platform handle is a live handle of the platform's own integrated-platform interface.
using IntegratedPlatformObject = FIntegratedPlatformInterface;
inline FIntegratedPlatformInterface& IntegratedPlatformInterface(IntegratedPlatformObject& Object)
{
    return Object;
}
} // namespace TavExports
