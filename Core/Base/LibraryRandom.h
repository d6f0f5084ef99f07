/// \file The library's own random draws: back-off jitter, reconnect and rejoin waits, refresh intervals, server choice.
#pragma once

#include "Core/Base/CoreTypes.h"

// Never the C library's rand(): that sequence is the game's to seed and draw from, and a game that seeds it with a
// constant (a replay, a deterministic simulation) would put every client of a release on the same draws, back at the
// servers in step after an outage, while the library's draws would shift the game's own sequence. One generator per
// process, seeded from the system's random source (and seeded again in a forked child); any thread, lock-free.
struct FLibraryRandom
{
    // 32 uniform bits.
    static uint32 Next();
    // 0 to 0x7FFF: the 15 bits of rand() & 0x7FFF.
    static int32 Next15() { return int32(Next() >> 17); }
    // The back-offs' factor from 0.8 to 1.25, made of those 15 bits as the C library's rand() would give them.
    static float BackoffFactor() { return 0.8f + float(Next15()) * 1.3733329e-5f; }
    // A coefficient in [0, 1], both ends included.
    static double Unit() { return double(Next()) / 4294967295.0; }
    // Fills Out with Size bytes of the system's random source (the generator's seed, ids); false when the source
    // fails, with Out holding what it gave until then.
    static bool FillFromSystem(void* Out, size_t Size);

#if TAV_TEST_SEAMS
    // While set, Source answers every draw (exact waits for a test); null restores the generator.
    using FSource = uint32 (*)();
    static void SetSourceForTesting(FSource Source);
    // Restarts the generator from Seed, as the system's seed starts it: one seed gives one sequence.
    static void SeedForTesting(uint64 Seed);
#endif
};
