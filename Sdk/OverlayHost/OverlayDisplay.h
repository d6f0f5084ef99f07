/// \file A browser's display settings and the overlay-wide visibility, as the overlay component keeps them.
#pragma once

#include "Core/Base/CoreTypes.h"

namespace Vell::Tarnwick
{
// The host record's hit box: four values, copied in order from and to the host.
struct FOverlayHostHitBox
{
    int32 Values[4] = {0, 0, 0, 0};
    bool bPresent = false;
};

// One browser's display settings. The host values travel back unchanged.
struct FOverlayDisplaySettings
{
    int32 HostValue = 0;
    bool bHostFlag0 = false;
    bool bHostFlag1 = false;
    bool Visible = false;
    bool ExclusiveInput = false;
    FOverlayHostHitBox HitBox;
};

// Whether any browser is visible, and whether any visible one takes exclusive input.
struct FOverlayVisibility
{
    bool bAnyVisible = false;
    bool bAnyExclusiveInput = false;
    bool operator==(const FOverlayVisibility&) const = default;
};
} // namespace Vell::Tarnwick
