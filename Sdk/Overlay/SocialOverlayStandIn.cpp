/// \file The hosts tests installed, by platform.
#include "Sdk/Overlay/SocialOverlayStandIn.h"

#include "Core/Containers/HashMap.h"

namespace
{
THashMap<const FVaveRazidPlatform*, TSharedPointer<FSocialOverlayJavascript>>& Hosts()
{
    static THashMap<const FVaveRazidPlatform*, TSharedPointer<FSocialOverlayJavascript>> Map;
    return Map;
}
} // namespace

TSharedPointer<FSocialOverlayJavascript> GetSocialOverlayHost(const FVaveRazidPlatform& Platform)
{
    const TSharedPointer<FSocialOverlayJavascript>* Found = Hosts().Find(&Platform);
    return Found ? *Found : TSharedPointer<FSocialOverlayJavascript>();
}

void SetSocialOverlayHostForTesting(const FVaveRazidPlatform& Platform, TSharedPointer<FSocialOverlayJavascript> Host)
{
    if (Host)
    {
        Hosts().Add(&Platform, std::move(Host));
    }
    else
    {
        Hosts().Remove(&Platform);
    }
}
