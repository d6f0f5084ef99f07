/// \file The commerce settings every commerce client of the process shares, read from its configuration section,
/// and the cache time arithmetic built on them.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

#include <atomic>

namespace Vell::Tarnwick
{
// One copy per process: each client's configuration read overwrites it for every client. Game thread writes;
// relaxed atomics so a second platform's reads never race.
struct FEcomSettings
{
    std::atomic<float> CachedDataTTL{60.0f};
    std::atomic<int32> CachedDataMaxCount{200};
    std::atomic<int32> MaxCatalogIdsPerOwnershipQuery{50};
    std::atomic<int32> MaxNamesPerEntitlementsQuery{32};
    // 0: no limit.
    std::atomic<int32> MaxParallelRequestsInFlight{3};
};

FEcomSettings& GetEcomSettings();

// Reads the five keys of Section; an absent key leaves its value, text that is no number reads as 0 and integers
// below 1 are stored as 0.
void ReadEcomSettings(const FWideString& Section);
#if TAV_TEST_SEAMS
// Puts the defaults back (tests).
void ResetEcomSettingsForTesting();
#endif

// What the caches and batches use: a stored cap or batch size below 1 would divide by zero or evict without end,
// so each is at least 1.
int32 GetEcomCacheCap();
int32 GetEcomOwnershipBatchSize();
int32 GetEcomEntitlementNamesBatchSize();

// The TTL in 100 ns ticks: floor(float(TTL * 10^7 + 0.5)), computed in single precision. NaN gives 0; values
// beyond the int64 range saturate.
int64 EcomTtlToTicks(float TtlSeconds);
int64 GetEcomTtlTicks();

// Whether an entry stamped at StampTicks is still fresh at NowTicks: Now is before Stamp + TTL (saturating).
bool IsEcomEntryFresh(int64 StampTicks, int64 NowTicks, int64 TtlTicks);
} // namespace Vell::Tarnwick
