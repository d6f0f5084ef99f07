/// \file The host's feature list and the report of a user's first page setup.
#include "Sdk/Overlay/Social/SocialOverlayFeatures.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"

namespace
{
template <typename FeatureType> bool AddSocialOverlayFeature(TArray<TSharedPointer<FSocialOverlayFeature>>& Made)
{
    TSharedPointer<FSocialOverlayFeature> Feature = MakeShared<FeatureType>();
    if (!Feature)
    {
        return false;
    }
    Made.Add(std::move(Feature));
    return true;
}
} // namespace

bool FSocialOverlayFeatureCommon::CreateFeatures()
{
    if (Features.Num() > 0)
    {
        return false;
    }
    TArray<TSharedPointer<FSocialOverlayFeature>> Made;
    const bool bMade =
        AddSocialOverlayFeature<FPlatformRequestsFeature>(Made) && AddSocialOverlayFeature<FFriendsFeature>(Made) &&
        AddSocialOverlayFeature<FPresenceFeature>(Made) && AddSocialOverlayFeature<FGameFeature>(Made) &&
        AddSocialOverlayFeature<FAchievementsFeature>(Made) && AddSocialOverlayFeature<FLeaderboardsFeature>(Made);
    if (bMade)
    {
        Features = std::move(Made);
    }
    return bMade;
}

void FSocialOverlayFeatureCommon::PrepareUser(FVellAccountId Account, TCallable<void(TAV_EResult)>&& Completion)
{
    (void)Account;
    Completion(TAV_Success);
}

void FSocialOverlayFeatureCommon::ShutdownFeatures()
{
    while (Features.Num() > 0)
    {
        Features.RemoveAt(Features.Num() - 1);
    }
}

void OnInitialFriendsOverlaySetup(TAV_EResult Result)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: Initial setup of friends overlay: %s", *ResultCodeToWideString(Result));
}
