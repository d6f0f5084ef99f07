/// \file The UI client's component steps (configuration, host, status listeners, logins) and its UI event registry.
#include "Sdk/Overlay/UI/UIClient.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/MiscUtilities.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/UiEventNotifications.h"

#include <atomic>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 SessionPresenceKey = 1;
constexpr int32 LobbyPresenceKey = 2;
constexpr int32 CustomKey = 3;
// Platform flags 1 "LoadingInEditor", 2 "DisableOverlay", 4 "DisableSocialOverlay".
constexpr uint64 SocialOverlayDisablingFlags = 7;

// Process-wide: ids are never reused while the process lives, and 0 is never one.
std::atomic<uint64> GUiEventIdCounter{0};

uint64 DrawUiEventId()
{
    uint64 Id = GUiEventIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    while (Id == 0)
        Id = GUiEventIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return Id;
}

FUIClient::FSocialOverlayFactory& SocialOverlayFactory()
{
    static TNeverDestroyed<FUIClient::FSocialOverlayFactory> Factory;
    return Factory.Get();
}
} // namespace

// ---- Component ----------------------------------------------------------------------------------------------------

bool FUIClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FUIClient::Init");
    Platform = InPlatform;
    UpdateConfiguration();
    if (InPlatform)
    {
        ApplicationStatusListenerId = InPlatform->AddApplicationStatusListener(
            [Weak = GetWeakSelf()](int32 Previous, int32 Current, double)
            {
                if (const TSharedPointer<FUIClient> Self = Weak.Pin())
                    Self->OnApplicationStatusChanged(Previous, Current);
            });
        NetworkStatusListenerId = InPlatform->AddNetworkStatusListener(
            [Weak = GetWeakSelf()](int32, int32 Current)
            {
                if (const TSharedPointer<FUIClient> Self = Weak.Pin())
                    Self->OnNetworkStatusChanged(Current);
            });
        ApplicationStatus = InPlatform->GetApplicationStatus();
        NetworkStatus = InPlatform->GetNetworkStatus();
    }
    return true;
}

void FUIClient::UpdateConfiguration()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (Pinned->HasAnyFlag(SocialOverlayDisablingFlags))
    {
        TAV_LOG(LogTAVUI, Verbose,
                u"UpdateConfiguration: Social overlay is disabled due to flags passed to TAV_Platform_Create");
        return;
    }
    FWideString Text;
    const bool bDisabled = GConfig &&
                           GConfig->GetString(ComponentName, u"DisableSocialOverlay", Text, GDefaultConfigFile) &&
                           WideStringToBoolean(*Text);
    if (bDisabled)
    {
        if (SocialOverlay)
        {
            TAV_LOG(LogTAVUI, Warning, u"[Social Overlay] Disabled by config.");
            SocialOverlay->Shutdown();
            SocialOverlay.Reset();
        }
        return;
    }
    if (!SocialOverlay)
    {
        SocialOverlay = CreateSocialOverlay();
        if (!SocialOverlay)
            return;
        SocialOverlay->Init(Pinned);
    }
    if (!SocialOverlay->UpdateConfiguration(FWideString(ComponentName)))
    {
        SocialOverlay->Shutdown();
        SocialOverlay.Reset();
    }
}

TSharedPointer<FSocialOverlayJavascript> FUIClient::CreateSocialOverlay()
{
    FSocialOverlayFactory& Factory = SocialOverlayFactory();
    return Factory.IsBound() ? Factory() : MakeShared<FSocialOverlayJavascript>();
}

#if TAV_TEST_SEAMS
void FUIClient::SetSocialOverlayFactoryForTesting(FSocialOverlayFactory&& Factory)
{
    SocialOverlayFactory() = std::move(Factory);
}
#endif

void FUIClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FUIClient::Tick");
    if (SocialOverlay)
        SocialOverlay->Tick(DeltaSeconds);
}

void FUIClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FUIClient::Shutdown");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (SocialOverlay)
    {
        SocialOverlay->Shutdown();
        SocialOverlay.Reset();
    }
    if (Pinned && ApplicationStatusListenerId != 0)
        Pinned->RemoveApplicationStatusListener(ApplicationStatusListenerId);
    if (Pinned && NetworkStatusListenerId != 0)
        Pinned->RemoveNetworkStatusListener(NetworkStatusListenerId);
}

void FUIClient::OnApplicationStatusChanged(int32 Previous, int32 Current)
{
    ApplicationStatus = Current;
    if (!SocialOverlay)
        return;
    if (Previous == TAV_AS_BackgroundSuspended && Current == TAV_AS_Foreground)
        SocialOverlay->ResumeAfterSuspension();
    else
        SocialOverlay->HideOverlayForAllUsers();
}

void FUIClient::OnNetworkStatusChanged(int32 Current)
{
    NetworkStatus = Current;
    if (Current != TAV_NS_Online && SocialOverlay)
        SocialOverlay->HideOverlayForAllUsers();
}

void FUIClient::HandleLoginStatusChanged(FVellAccountId User, int32, int32 Current)
{
    if (!SocialOverlay)
        return;
    if (Current == 0)
    {
        SocialOverlay->RemoveLocalUser(User);
    }
    else if (Current == 2)
    {
        SocialOverlay->AddLocalUser(User);
        // The login-time query of the user, whose answer may change the overlay's features.
        QueryAccountDisplayName(
            Platform.Pin(), User, 0,
            [Weak = TWeakPointer<FSocialOverlayJavascript>(SocialOverlay), User](TAV_EResult Code, const FWideString&)
            {
                if (const TSharedPointer<FSocialOverlayJavascript> Host = Weak.Pin())
                    Host->RecheckEnabledFeatures(User, Code);
            });
    }
}

void FUIClient::HandleConnectLoginStatusChanged(FProductUserId User, int32, int32 Current)
{
    if (Current == 2 && SocialOverlay)
        SocialOverlay->HandleProductUserLogin(User);
}

// ---- UI event registry --------------------------------------------------------------------------------------------

uint64 FUIClient::AddUiEvent(const FWideString& Payload, TOptionalValue<FUiEventKey>&& SecondaryKey)
{
    const uint64 Id = DrawUiEventId();
    FUiEventRecord Record{Payload, std::move(SecondaryKey)};
    UiEventsByKey.Add(FUiEventKey{0, Payload}, Id);
    if (Record.SecondaryKey.IsSet())
        UiEventsByKey.Add(Record.SecondaryKey.GetValue(), Id);
    UiEvents.Add(Id, std::move(Record));
    return Id;
}

uint64 FUIClient::CreateUiEvent(const FWideString& Payload)
{
    return AddUiEvent(Payload, {});
}

uint64 FUIClient::CreateSessionPresenceUiEvent(const FWideString& Payload, const FWideString& KeyText, int32 Type)
{
    return AddUiEvent(Payload, FUiEventKey{SessionPresenceKey, MakePresenceUiEventKeyText(KeyText, Type)});
}

uint64 FUIClient::CreateLobbyPresenceUiEvent(const FWideString& Payload, const FWideString& KeyText, int32 Type)
{
    return AddUiEvent(Payload, FUiEventKey{LobbyPresenceKey, MakePresenceUiEventKeyText(KeyText, Type)});
}

uint64 FUIClient::CreateCustomUiEvent(const FWideString& Payload, const FWideString& KeyText)
{
    return AddUiEvent(Payload, FUiEventKey{CustomKey, KeyText});
}

TOptionalValue<FUiEventFound> FUIClient::FindUiEvent(const FUiEventKey& Key) const
{
    const uint64* Id = UiEventsByKey.Find(Key);
    if (Id == nullptr)
        return {};
    TOptionalValue<FWideString> Payload = GetUiEventPayload(*Id);
    if (!Payload.IsSet())
        return {};
    return FUiEventFound{std::move(Payload.GetValue()), *Id};
}

TOptionalValue<FUiEventFound> FUIClient::FindSessionPresenceUiEvent(const FWideString& KeyText, int32 Type) const
{
    return FindUiEvent(FUiEventKey{SessionPresenceKey, MakePresenceUiEventKeyText(KeyText, Type)});
}

TOptionalValue<FUiEventFound> FUIClient::FindLobbyPresenceUiEvent(const FWideString& KeyText, int32 Type) const
{
    return FindUiEvent(FUiEventKey{LobbyPresenceKey, MakePresenceUiEventKeyText(KeyText, Type)});
}

TOptionalValue<FUiEventFound> FUIClient::FindCustomUiEvent(const FWideString& KeyText) const
{
    return FindUiEvent(FUiEventKey{CustomKey, KeyText});
}

TOptionalValue<FWideString> FUIClient::GetUiEventPayload(uint64 Id) const
{
    const FUiEventRecord* Record = UiEvents.Find(Id);
    return Record ? TOptionalValue<FWideString>(Record->Payload) : TOptionalValue<FWideString>();
}

void FUIClient::RemoveUiEvent(uint64 Id)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const FUiEventRecord* Record = UiEvents.Find(Id))
    {
        // A key whose entry a newer event took keeps it: only entries still naming this id go.
        const auto RemoveKeyOfThis = [this, Id](const FUiEventKey& Key)
        {
            const uint64* Current = UiEventsByKey.Find(Key);
            if (Current != nullptr && *Current == Id)
                UiEventsByKey.Remove(Key);
        };
        if (Record->SecondaryKey.IsSet())
        {
            const FUiEventKey& Key = Record->SecondaryKey.GetValue();
            if (Pinned && Key.Kind == LobbyPresenceKey)
                ForgetLobbyUiEvent(*Pinned, Id);
            else if (Pinned && Key.Kind == SessionPresenceKey)
                ForgetSessionsUiEvent(*Pinned, Id);
            RemoveKeyOfThis(Key);
        }
        RemoveKeyOfThis(FUiEventKey{0, Record->Payload});
    }
    UiEvents.Remove(Id);
}

TAV_EResult FUIClient::AcknowledgeEventId(const TAV_UI_AcknowledgeEventIdOptions* Options)
{
    if (!TUsageCall<FUIUsageMetrics>(Platform, u"UI", u"TAV_UI_AcknowledgeEventId")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUI, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (Options->UiEventId == 0)
        return TAV_InvalidParameters;
    if (!GetUiEventPayload(Options->UiEventId).IsSet())
        return TAV_NotFound;
    FNotificationRegistry::BroadcastFromWeakOwner<FUiEventAcknowledgedInternal>(Platform, Options->UiEventId,
                                                                                Options->Result);
    return TAV_Success;
}
} // namespace Vell::Tarnwick

#if TAV_TEST_SEAMS
void SetSocialOverlayHostForTesting(const FVaveRazidPlatform& Platform,
                                    TSharedPointer<Vell::Tarnwick::FSocialOverlayJavascript> Host)
{
    if (const TSharedPointer<Vell::Tarnwick::FUIClient> Client = Platform.GetComponent<Vell::Tarnwick::FUIClient>())
        Client->SetSocialOverlayForTesting(std::move(Host));
}
#endif
