/// \file FSocialOverlayOwner: what the social overlay host asks of the UI client that owns it (the pause, the
/// notification location, the UI event registry, the host in place), an interface of its own so that the host names
/// no UI class. The composition root's FindSocialOverlayOwner is the platform's UI client.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Overlay/Model/OverlayUiEvents.h"
#include "tav_ui.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FSocialOverlayJavascript;
// Game thread only.
class FSocialOverlayOwner
{
public:
    virtual ~FSocialOverlayOwner() = default;
    virtual bool IsSocialOverlayPausedFlag() const = 0;
    virtual TAV_UI_ENotificationLocation GetNotificationLocationPreference() const = 0;
    virtual TSharedPointer<FSocialOverlayJavascript> GetSocialOverlay() const = 0;
    virtual TOptionalValue<FWideString> GetUiEventPayload(uint64 Id) const = 0;
    virtual void RemoveUiEvent(uint64 Id) = 0;
    virtual TOptionalValue<Vell::Tarnwick::FUiEventFound> FindSessionPresenceUiEvent(const FWideString& KeyText,
                                                                                     int32 Type) const = 0;
    virtual TOptionalValue<Vell::Tarnwick::FUiEventFound> FindLobbyPresenceUiEvent(const FWideString& KeyText,
                                                                                   int32 Type) const = 0;
    virtual TOptionalValue<Vell::Tarnwick::FUiEventFound> FindCustomUiEvent(const FWideString& KeyText) const = 0;
};

// The platform's UI client as the host's owner; empty without one. The composition root defines it.
TSharedPointer<FSocialOverlayOwner> FindSocialOverlayOwner(const FVaveRazidPlatform& Platform);
} // namespace Vell::Tarnwick
