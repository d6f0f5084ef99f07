/// \file FComponentFactory: the platform's maker of components, its module loader and integrated-platform providers.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/StaticTypeId.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/SdkComponent.h"

class FWindowsModuleLoader;
namespace Vell::Tarnwick
{
class IIntegratedPlatform;
class FWindowsOverlayExternalModule;
} // namespace Vell::Tarnwick

// Owned by one platform for its whole life; holds no state and is used on the game thread only. Every
// component-creating operation fills the caller's slot with a new component (weak self set) and returns true;
// false (slot untouched) only when memory runs out or a test made the kind fail.
class FComponentFactory
{
public:
    virtual ~FComponentFactory() = default;

    virtual bool CreateProgressionSnapshotClient(FComponentSlot& Slot);
    // Owning pointer; destroys the object held before. Always true.
    virtual bool CreateOverlayExternalModule(Vell::Tarnwick::FWindowsOverlayExternalModule*& Module);
    // Owning pointer to the module loader; destroys the loader held before. True unless memory runs out.
    virtual bool CreateExternalModuleSupport(FWindowsModuleLoader*& Loader);
    virtual bool CreateSanitizer(FComponentSlot& Slot);
    virtual bool CreateCustomInvitesClient(FComponentSlot& Slot);
    virtual bool CreateZIMClient(FComponentSlot& Slot);
    virtual bool CreateModsClient(FComponentSlot& Slot);
    virtual bool CreateUserInfoClient(FComponentSlot& Slot);
    virtual bool CreateUIClient(FComponentSlot& Slot);
    virtual bool CreateStatsClient(FComponentSlot& Slot);
    virtual bool CreateSessionsClient(FComponentSlot& Slot);
    virtual bool CreateSanctionsClient(FComponentSlot& Slot);
    virtual bool CreateSDKConfigClient(FComponentSlot& Slot);
    virtual bool CreateReportsClient(FComponentSlot& Slot);
    virtual bool CreateRateLimiter(FComponentSlot& Slot);
    virtual bool CreatePresenceClient(FComponentSlot& Slot);
    virtual bool CreateTitleStorageClient(FComponentSlot& Slot);
    virtual bool CreatePlayerDataStorageClient(FComponentSlot& Slot);
    virtual bool CreateRTCAdminClient(FComponentSlot& Slot);
    virtual bool CreateRTCClient(FComponentSlot& Slot);
    virtual bool CreateP2PClient(FComponentSlot& Slot);
    virtual bool CreateOverlayComponent(FComponentSlot& Slot);
    virtual bool CreateTelemetryClient(FComponentSlot& Slot);
    virtual bool CreateMetricsClient(FComponentSlot& Slot);
    virtual bool CreateVellConnectMessagingClient(FComponentSlot& Slot);
    virtual bool CreateStompMessaging(FComponentSlot& Slot);
    virtual bool CreateLobbyClient(FComponentSlot& Slot);
    virtual bool CreateLeaderboardsClient(FComponentSlot& Slot);
    virtual bool CreateFriendClient(FComponentSlot& Slot);
    virtual bool CreateEcomClient(FComponentSlot& Slot);
    virtual bool CreateConnectClient(FComponentSlot& Slot);
    virtual bool CreateAuthClient(FComponentSlot& Slot);
    virtual bool CreateAntiCheatServer(FComponentSlot& Slot);
    virtual bool CreateAntiCheatClient(FComponentSlot& Slot);
    virtual bool CreateAnalyticsClient(FComponentSlot& Slot);
    virtual bool CreateAchievementsClient(FComponentSlot& Slot);
    // A new provider for "STEAM" (caseless, as names compare); false, Out untouched, for any other type.
    virtual bool CreateIntegratedPlatform(FInternedName PlatformType,
                                          TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Out);

#if TAV_TEST_SEAMS
    // Tests: while set, a component whose class has this component index is not made (its creating operation
    // returns false). Any thread may read it; set it only while no platform is being made.
    static void SetFailingTypeIndexForTesting(int32 TypeIndex);
#endif

    template <typename T> static bool MakeComponent(FComponentSlot& Slot)
    {
        if (IsFailing(TComponentTypeIndex<T>::Get()))
            return false;
        TSharedPointer<T> Made = MakeShared<T>();
        if (!Made)
            return false;
        Slot.Set(Made);
        return true;
    }

private:
    // Whether a test has made this component index fail; never outside tests.
    static bool IsFailing(int32 TypeIndex);
};
