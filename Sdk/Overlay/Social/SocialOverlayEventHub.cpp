/// \file The social overlay host's registrations on the platform's event hub: made by Init, removed by Shutdown,
/// last first. Every handler holds the host weakly and does nothing once it is gone.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
void FSocialOverlayJavascript::RegisterEventHubHandlers()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    if (!Hub)
        return;
    RemoveEventHubHandlers();
    using FSelf = FSocialOverlayJavascript;
    const auto Weak = GetWeakSelf();
    EventHubRegistrations[0] = AddIntentHandler<FDisplayUpdateIntent>(
        *Hub, MakeWeakHostIntentHandler<FDisplayUpdateIntent, FSelf, ESharedPointerMode::Atomic,
                                        &FSelf::HandleDisplayUpdateIntent>(Weak));
    EventHubRegistrations[1] = AddIntentHandler<FLogAnalyticIntent>(
        *Hub, MakeWeakHostIntentHandler<FLogAnalyticIntent, FSelf, ESharedPointerMode::Atomic,
                                        &FSelf::HandleLogAnalyticIntent>(Weak));
    EventHubRegistrations[2] = Hub->AddHandler<FLocaleChangedEvent>(
        [Weak](const FWideString& LocaleCode)
        {
            if (const TSharedPointer<FSelf> Self = Weak.Pin())
                Self->OnLocaleChanged(LocaleCode);
        });
    EventHubRegistrations[3] = Hub->AddHandler<FUiEventAcknowledgedInternal>(
        [Weak](TAV_UI_EventId EventId, TAV_EResult Result)
        {
            if (const TSharedPointer<FSelf> Self = Weak.Pin())
                Self->OnUiEventFinished(EventId, Result);
        });
    EventHubRegistrations[4] = Hub->AddHandler<FSessionRequestResponseMessageType>(
        [Weak](const FWideString& SessionId, int32 RequestKind, TAV_EResult Result)
        {
            if (const TSharedPointer<FSelf> Self = Weak.Pin())
                Self->OnSessionOperationFinished(SessionId, RequestKind, Result);
        });
    EventHubRegistrations[5] = Hub->AddHandler<FLobbyOperationFinishedNotification>(
        [Weak](const FLobbyOperationFinishedNotification& Finished)
        {
            if (const TSharedPointer<FSelf> Self = Weak.Pin())
                Self->OnLobbyOperationFinished(Finished);
        });
    EventHubRegistrations[6] = Hub->AddHandler<FCustomInviteFinishedNotification>(
        [Weak](const FWideString& Key, TAV_EResult Result)
        {
            if (const TSharedPointer<FSelf> Self = Weak.Pin())
                Self->OnCustomInviteFinished(Key, Result);
        });
}

void FSocialOverlayJavascript::RemoveEventHubHandlers()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    for (int32 Index = EventHubRegistrationCount - 1; Index >= 0; --Index)
    {
        if (Hub && !EventHubRegistrations[Index].IsEmpty())
            Hub->Remove(EventHubRegistrations[Index]);
        EventHubRegistrations[Index] = FNameKey();
    }
}
} // namespace Vell::Tarnwick
