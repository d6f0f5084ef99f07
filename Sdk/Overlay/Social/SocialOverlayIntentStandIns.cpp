/// \file Until the page's intents and the state push exist, the host's intent and request-completion handlers answer
/// only what they can: an intent is not implemented, a finished request has nothing waiting on it.
#include "Sdk/Overlay/Model/OverlayIntentMessage.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/UiEventNotifications.h"

namespace
{
template <typename RecordType> FSocialOverlayIntent SocialStandInUnimplementedIntent()
{
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<RecordType>();
    Intent.Complete(TAV_NotImplemented);
    return Intent;
}
} // namespace

FSocialOverlayIntent FSocialOverlayJavascript::HandleDisplayUpdateIntent(FVellAccountId, const FOverlayDisplayUpdate&)
{
    return SocialStandInUnimplementedIntent<FDisplayUpdateIntent>();
}

FSocialOverlayIntent FSocialOverlayJavascript::HandleLogAnalyticIntent(FVellAccountId, const FOverlayAnalyticEvent&)
{
    return SocialStandInUnimplementedIntent<FLogAnalyticIntent>();
}

void FSocialOverlayJavascript::OnUiEventFinished(uint64, TAV_EResult) {}

void FSocialOverlayJavascript::OnSessionOperationFinished(const FWideString&, int32, TAV_EResult) {}

void FSocialOverlayJavascript::OnLobbyOperationFinished(const Vell::Tarnwick::FLobbyOperationFinishedNotification&) {}

void FSocialOverlayJavascript::OnCustomInviteFinished(const FWideString&, TAV_EResult) {}
