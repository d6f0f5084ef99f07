/// \file The social overlay's features as the host starts and keeps them: the six feature objects in their fixed
/// order and the list that owns them. The features' own work (their handlers, documents and ticks) comes with them;
/// until then each is an empty object in the ready state.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

#include <mutex>

class FSocialOverlayFeature
{
public:
    // The state in which the feature list asks a feature to prepare a local user.
    static constexpr int32 ReadyState = 2;

    virtual ~FSocialOverlayFeature() = default;
    virtual const char16_t* GetFeatureName() const = 0;
    int32 GetFeatureState() const { return FeatureState; }

protected:
    int32 FeatureState = ReadyState;
};

class FPlatformRequestsFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"platform-requests"; }
};

class FFriendsFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"friends"; }
};

class FPresenceFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"presence"; }
};

class FGameFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"game"; }
};

class FAchievementsFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"achievements"; }
};

class FLeaderboardsFeature final : public FSocialOverlayFeature
{
public:
    const char16_t* GetFeatureName() const override { return u"leaderboards"; }

    // Guards the leaderboard views that answers from other threads reach.
    std::recursive_mutex Lock;
};

// The host's features, in creation order. Game thread only.
class FSocialOverlayFeatureCommon
{
public:
    // Only on an empty list: platform requests, friends, presence, game, achievements, leaderboards. False when
    // the list already held features (they stay) or an allocation failed (the list stays empty).
    bool CreateFeatures();
    // Every feature in ready state has prepared Account; none to ask yet, so Completion runs at once with success.
    void PrepareUser(FVellAccountId Account, TCallable<void(TAV_EResult)>&& Completion);
    // Empties the list, last feature first.
    void ShutdownFeatures();
    const TArray<TSharedPointer<FSocialOverlayFeature>>& GetFeatureList() const { return Features; }

private:
    TArray<TSharedPointer<FSocialOverlayFeature>> Features;
};

// The completion of a user's first page setup: one Log line with the result's name, only when Log lines are kept.
void OnInitialFriendsOverlaySetup(TAV_EResult Result);
