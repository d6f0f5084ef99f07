/// \file FIntegratedPlatformInterface: the integrated-platform operations the game reaches through its handle.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Platform/GameCalls.h"
#include "tav_integrated_platform.h"

// The platform object's second base. Game thread only; the wrappers check the handle and pointers first.
class FIntegratedPlatformInterface
{
public:
    virtual ~FIntegratedPlatformInterface() = default;
    virtual TAV_EResult SetUserLoginStatus(const TAV_IntegratedPlatform_SetUserLoginStatusOptions* Options) = 0;
    // The notification id, 0 on failure.
    virtual uint64 AddNotifyUserLoginStatusChanged(
        const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions* Options, void* ClientData,
        TGameFunction<TAV_IntegratedPlatform_OnUserLoginStatusChangedCallback> Callback) = 0;
    virtual void RemoveNotifyUserLoginStatusChanged(uint64 NotificationId) = 0;
    virtual TAV_EResult
    SetUserPreLogoutCallback(const TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions* Options, void* ClientData,
                             TGameFunction<TAV_IntegratedPlatform_OnUserPreLogoutCallback> Callback) = 0;
    virtual void
    ClearUserPreLogoutCallback(const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions* Options) = 0;
    virtual TAV_EResult
    FinalizeDeferredUserLogout(const TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions* Options) = 0;
};
