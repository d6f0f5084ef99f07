/// \file Random ids and counter starts of the anti-cheat wire formats, from OpenSSL's generator.
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"

#include <openssl/rand.h>

#include <atomic>

namespace Vell::Tarnwick::AntiCheatWire
{
namespace
{
// SplitMix64 over the clock and a counter: only when OpenSSL's generator fails, so ids still differ.
uint64 FallbackRandom()
{
    static std::atomic<uint64> Counter{0};
    uint64 Value = uint64(FAntiCheatClock::Monotonic().NowNanoseconds()) + Counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9ull;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBull;
    return Value ^ (Value >> 31);
}

template <typename T> T DrawBytes()
{
    T Value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&Value), int(sizeof Value)) != 1)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheat] The random generator failed; using a fallback value");
        Value = T(FallbackRandom());
    }
    return Value;
}
} // namespace

uint64 DrawNonZeroId()
{
    uint64 Value = 0;
    while (Value == 0)
        Value = DrawBytes<uint64>();
    return Value;
}

uint32 DrawRandom32()
{
    return DrawBytes<uint32>();
}
} // namespace Vell::Tarnwick::AntiCheatWire
