/// \file The process's generator: SplitMix64 on one atomic counter, seeded from getrandom.
#include "Core/Base/LibraryRandom.h"

#include <atomic>
#include <cerrno>
#include <chrono>

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
// The step is odd, so the 64-bit counter passes through every value before it repeats.
constexpr uint64 Golden = 0x9E3779B97F4A7C15ull;

uint64 SystemSeed()
{
    uint64 Seed = 0;
    if (FLibraryRandom::FillFromSystem(&Seed, sizeof Seed))
        return Seed;
    // No system source: still apart from other processes started at another moment or with another id.
    const uint64 Clock = uint64(std::chrono::steady_clock::now().time_since_epoch().count());
    // The process id goes into the upper half, away from the clock's fast-changing low bits; the
    // stack address adds what variation the address layout gives.
    return Clock ^ (uint64(getpid()) << 32) ^ uint64(reinterpret_cast<uintptr_t>(&Seed));
}

struct FGenerator
{
    std::atomic<uint64> State;
    FGenerator() : State(SystemSeed()) { pthread_atfork(nullptr, nullptr, &ReseedChild); }
    // A forked child would otherwise go on with its parent's sequence.
    static void ReseedChild();
};

// The first use builds the generator, which seeds it and registers the fork handler once for the
// process.
FGenerator& Generator()
{
    static FGenerator Instance;
    return Instance;
}

void FGenerator::ReseedChild()
{
    Generator().State.store(SystemSeed(), std::memory_order_relaxed);
}

using FSourceFunction = uint32 (*)();
std::atomic<FSourceFunction> GSource{nullptr};
} // namespace

bool FLibraryRandom::FillFromSystem(void* Out, size_t Size)
{
    auto* Bytes = static_cast<unsigned char*>(Out);
    size_t Filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from Filled and gives up only on another error.
    while (Filled < Size)
    {
        const ssize_t Got = getrandom(Bytes + Filled, Size - Filled, 0);
        if (Got > 0)
            Filled += size_t(Got);
        else if (Got < 0 && errno != EINTR)
            return false;
    }
    return true;
}

uint32 FLibraryRandom::Next()
{
    if (const FSourceFunction Source = GSource.load(std::memory_order_acquire))
        return Source();
    // fetch_add gives each concurrent caller its own counter value, so no lock is needed. It
    // returns the old value, hence the second addition: after a seed of 0, the first draw mixes
    // Golden itself.
    uint64 Mixed = Generator().State.fetch_add(Golden, std::memory_order_relaxed) + Golden;
    Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
    // Only the upper half of the mixed 64 bits is returned.
    return uint32((Mixed ^ (Mixed >> 31)) >> 32);
}

#if TAV_TEST_SEAMS
void FLibraryRandom::SetSourceForTesting(FSource Source)
{
    GSource.store(Source, std::memory_order_release);
}

void FLibraryRandom::SeedForTesting(uint64 Seed)
{
    Generator().State.store(Seed, std::memory_order_relaxed);
}
#endif
