/// \file What the platform frame reads of the overlay component: its module state, without naming the overlay.
#pragma once

#include "Core/Base/CoreTypes.h"

// Implemented by the component in the platform's overlay slot. Game thread.
class FOverlayModuleStatus
{
public:
    virtual ~FOverlayModuleStatus() = default;
    // 0 not initialised, 1 loaded, 2 to 8 the reason the overlay is off (3 no module, 4 disabled by the game,
    // 5 disabled by configuration, 6 not installed, 7 not trusted, 8 load failed).
    virtual int32 GetModuleState() const = 0;
};
