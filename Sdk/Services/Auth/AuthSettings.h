/// \file The Auth settings shared by every platform of the process: the configuration of the last platform that
/// read them wins. Any thread.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FAuthProcessSettings
{
    // Seconds before the access token expires from which a refresh starts.
    std::atomic<float> RefreshTokenThreshold{100.0f};
    // Seconds of tick time between verifications.
    std::atomic<float> VerifyTokenInterval{60.0f};
    // 0: a cached id token is never reused.
    std::atomic<double> IdTokenCacheMinExpirySeconds{0.0};
    std::atomic<double> PollExpiresIn{300.0};
    std::atomic<double> PollInterval{5.0};
};

FAuthProcessSettings& GetAuthProcessSettings();

inline float GetVerifyTokenInterval()
{
    return GetAuthProcessSettings().VerifyTokenInterval.load(std::memory_order_relaxed);
}
inline float GetRefreshTokenThreshold()
{
    return GetAuthProcessSettings().RefreshTokenThreshold.load(std::memory_order_relaxed);
}
} // namespace Vell::Tarnwick
