/// \file The socket layer's error translation and host-name cache against absl::flat_hash_map lookups of the same
/// keys (the cache baseline under a mutex, as the layer's cache is locked, with exact rather than caseless keys).
#include <absl/container/flat_hash_map.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"

namespace
{
// A mix of errno values and Windows numbers, as callers hand them in.
const std::vector<int32>& Errors()
{
    static const std::vector<int32> Values = {EAGAIN,       ECONNRESET, 10035, EINPROGRESS, 10054, ETIMEDOUT,  6,
                                              ECONNREFUSED, EPIPE,      11001, EINTR,       10060, EADDRINUSE, 0};
    return Values;
}

// The code each error must translate to, on both sides: the layer's, checked to leave only 0 as no error.
const std::vector<ESocketErrorCode>& Translations()
{
    static const std::vector<ESocketErrorCode> Codes = []
    {
        std::vector<ESocketErrorCode> Out;
        for (const int32 Error : Errors())
            Out.push_back(GetWinSockSocketLayer()->TranslateErrorCode(Error));
        return Out;
    }();
    return Codes;
}

bool OnlyZeroIsNoError()
{
    bool bTranslated = true;
    for (size_t Index = 0; Index < Errors().size(); ++Index)
        bTranslated &= (Translations()[Index] == ESocketErrorCode::SE_NO_ERROR) == (Errors()[Index] == 0);
    return bTranslated;
}

void Tav_TranslateErrorCode(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    if (!TavBench::Require(State, OnlyZeroIsNoError(), "an error code was not translated"))
        return;
    const std::vector<ESocketErrorCode>& Want = Translations();
    size_t Index = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const ESocketErrorCode Code = Layer.TranslateErrorCode(Errors()[Index]);
        benchmark::DoNotOptimize(Code);
        Right += Code == Want[Index];
        Index = Index + 1 == Errors().size() ? 0 : Index + 1;
    }
    TavBench::RequireEvery(State, Right, 1, "an error code was translated otherwise");
}

void Ref_TranslateErrorCode(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    absl::flat_hash_map<int32, ESocketErrorCode> Map;
    for (const int32 Error : Errors())
        Map[Error] = Layer.TranslateErrorCode(Error);
    const std::vector<ESocketErrorCode>& Want = Translations();
    size_t Index = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const auto Found = Map.find(Errors()[Index]);
        const ESocketErrorCode Code = Found == Map.end() ? ESocketErrorCode::SE_EINVAL : Found->second;
        benchmark::DoNotOptimize(Code);
        Right += Found != Map.end() && Code == Want[Index];
        Index = Index + 1 == Errors().size() ? 0 : Index + 1;
    }
    TavBench::RequireEvery(State, Right, 1, "an error code was not found");
}

std::vector<std::u16string> HostNames()
{
    std::vector<std::u16string> Out;
    for (int32 Index = 0; Index < 64; ++Index)
        Out.push_back(u"service-" + std::u16string(1, char16_t(u'a' + Index % 26)) + u".example" +
                      std::u16string(size_t(Index / 26 + 1), u'x'));
    return Out;
}

// Each cached host's own address, so that a lookup shows it found its host's entry.
uint32 HostAddress(size_t Index)
{
    return 0x0A000001u + uint32(Index);
}

void Tav_HostCache(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    std::vector<FWideString> Keys;
    for (const std::u16string& Name : HostNames())
    {
        Keys.emplace_back(Name.c_str());
        Layer.CacheHost(Keys.back(), *Layer.CreateAddress(HostAddress(Keys.size() - 1), 0));
    }
    size_t Index = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        FNetAddressPtr Found = Layer.FindCachedHost(Keys[Index]);
        benchmark::DoNotOptimize(Found.Get());
        uint32 Address = 0;
        if (Found)
            Found->GetIp(Address);
        Hits += Address == HostAddress(Index);
        Index = (Index + 1) % Keys.size();
    }
    TavBench::RequireEvery(State, Hits, 1, "a cached host was not found with its own address");
}

void Ref_HostCache(benchmark::State& State)
{
    std::mutex Lock;
    absl::flat_hash_map<std::u16string, sockaddr_storage> Map;
    const std::vector<std::u16string> Keys = HostNames();
    for (size_t At = 0; At < Keys.size(); ++At)
    {
        sockaddr_storage Address{};
        reinterpret_cast<sockaddr_in&>(Address).sin_family = AF_INET;
        reinterpret_cast<sockaddr_in&>(Address).sin_addr.s_addr = htonl(HostAddress(At));
        Map[Keys[At]] = Address;
    }
    size_t Index = 0;
    int64_t Found = 0;
    // The baseline's lock stands for the layer's cache lock: counted each time it is held.
    int64_t Held = 0;
    for (auto _ : State)
    {
        sockaddr_storage Copy;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            Copy = Map.find(Keys[Index])->second;
        }
        benchmark::DoNotOptimize(Copy);
        Found += Copy.ss_family == AF_INET &&
                 ntohl(reinterpret_cast<const sockaddr_in&>(Copy).sin_addr.s_addr) == HostAddress(Index);
        Index = (Index + 1) % Keys.size();
    }
    TavBench::RequireEvery(State, Found, 1, "a cached host was not found with its own address");
    TavBench::RequireHeld(State, Held, 1, "a lookup did not hold the cache's lock");
}
} // namespace

BENCHMARK(Tav_TranslateErrorCode);
BENCHMARK(Ref_TranslateErrorCode);
BENCHMARK(Tav_HostCache);
BENCHMARK(Ref_HostCache);

int main(int Argc, char** Argv)
{
    FSocketLayer::Get();
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"TranslateErrorCode", 1.6}, {"HostCache", 2.9}});
}
