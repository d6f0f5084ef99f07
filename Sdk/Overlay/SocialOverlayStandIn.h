/// \file The UI component's social overlay host until that component exists: FSocialOverlayJavascript with its
/// enabled-feature set. This build runs no social overlay, so the platform has no host; tests give a platform one.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"

class FVaveRazidPlatform;

// The social overlay's page host: which overlay features the page turned on (one bit each).
class FSocialOverlayJavascript
{
public:
    // Bit 8: the overlay carries out platform requests (friend invites).
    static constexpr int32 PlatformRequestFeatureBit = 8;

    bool IsFeatureEnabled(int32 Bit) const { return Bit >= 0 && Bit < 32 && (EnabledFeatures >> Bit) & 1u; }

    uint32 EnabledFeatures = 0;
};

// The platform's social overlay host; empty while none runs (always, until tests install one). Game thread.
TSharedPointer<FSocialOverlayJavascript> GetSocialOverlayHost(const FVaveRazidPlatform& Platform);
// Tests: the platform's host from now on (empty: none).
void SetSocialOverlayHostForTesting(const FVaveRazidPlatform& Platform, TSharedPointer<FSocialOverlayJavascript> Host);
