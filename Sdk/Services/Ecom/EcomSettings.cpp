/// \file The process-wide commerce settings and the cache time arithmetic.
#include "Sdk/Services/Ecom/EcomSettings.h"

#include "Core/Config/ConfigCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vell::Tarnwick
{
namespace
{
void ReadCount(const FWideString& Section, const char16_t* Key, std::atomic<int32>& Out)
{
    int32 Value = 0;
    if (GConfig->GetInt(*Section, Key, Value))
        Out.store(Value < 1 ? 0 : Value, std::memory_order_relaxed);
}
} // namespace

FEcomSettings& GetEcomSettings()
{
    static FEcomSettings Settings;
    return Settings;
}

void ReadEcomSettings(const FWideString& Section)
{
    if (!GConfig)
        return;
    FEcomSettings& Settings = GetEcomSettings();
    float Ttl = 0.0f;
    if (GConfig->GetFloat(*Section, u"EcomCachedDataTTL", Ttl))
        Settings.CachedDataTTL.store(Ttl, std::memory_order_relaxed);
    ReadCount(Section, u"EcomCachedDataMaxCount", Settings.CachedDataMaxCount);
    ReadCount(Section, u"EcomMaxCatalogIdsPerOwnershipQuery", Settings.MaxCatalogIdsPerOwnershipQuery);
    ReadCount(Section, u"EcomMaxNamesPerEntitlementsQuery", Settings.MaxNamesPerEntitlementsQuery);
    ReadCount(Section, u"EcomMaxParallelRequestsInFlight", Settings.MaxParallelRequestsInFlight);
}

#if TAV_TEST_SEAMS
void ResetEcomSettingsForTesting()
{
    FEcomSettings& Settings = GetEcomSettings();
    Settings.CachedDataTTL.store(60.0f);
    Settings.CachedDataMaxCount.store(200);
    Settings.MaxCatalogIdsPerOwnershipQuery.store(50);
    Settings.MaxNamesPerEntitlementsQuery.store(32);
    Settings.MaxParallelRequestsInFlight.store(3);
}
#endif

int32 GetEcomCacheCap()
{
    return std::max(1, GetEcomSettings().CachedDataMaxCount.load(std::memory_order_relaxed));
}

int32 GetEcomOwnershipBatchSize()
{
    return std::max(1, GetEcomSettings().MaxCatalogIdsPerOwnershipQuery.load(std::memory_order_relaxed));
}

int32 GetEcomEntitlementNamesBatchSize()
{
    return std::max(1, GetEcomSettings().MaxNamesPerEntitlementsQuery.load(std::memory_order_relaxed));
}

int64 EcomTtlToTicks(float TtlSeconds)
{
    const float Ticks = std::floor(TtlSeconds * 10000000.0f + 0.5f);
    if (std::isnan(Ticks))
        return 0;
    // 2^63 is exactly representable as a float; anything at or beyond it (infinity included) saturates.
    constexpr float Limit = 9223372036854775808.0f;
    if (Ticks >= Limit)
        return std::numeric_limits<int64>::max();
    if (Ticks <= -Limit)
        return std::numeric_limits<int64>::min();
    return int64(Ticks);
}

int64 GetEcomTtlTicks()
{
    return EcomTtlToTicks(GetEcomSettings().CachedDataTTL.load(std::memory_order_relaxed));
}

bool IsEcomEntryFresh(int64 StampTicks, int64 NowTicks, int64 TtlTicks)
{
    int64 Expiry = 0;
    if (__builtin_add_overflow(StampTicks, TtlTicks, &Expiry))
        return TtlTicks > 0;
    return NowTicks < Expiry;
}
} // namespace Vell::Tarnwick
