/// \file The socket layer's error translation and host-name cache against absl::flat_hash_map lookups of the same
/// keys (the cache baseline under a mutex, as the layer's cache is locked, with exact rather than caseless keys).
#include <absl/container/flat_hash_map.h>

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

void Tav_TranslateErrorCode(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    size_t Index = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Layer.TranslateErrorCode(Errors()[Index]));
        Index = Index + 1 == Errors().size() ? 0 : Index + 1;
    }
    // Only 0 means no error.
    bool bTranslated = true;
    for (const int32 Error : Errors())
        bTranslated &= (Layer.TranslateErrorCode(Error) == ESocketErrorCode::SE_NO_ERROR) == (Error == 0);
    TavBench::Require(State, bTranslated, "an error code was not translated");
}

void Ref_TranslateErrorCode(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    absl::flat_hash_map<int32, ESocketErrorCode> Map;
    for (const int32 Error : Errors())
        Map[Error] = Layer.TranslateErrorCode(Error);
    size_t Index = 0;
    int64_t NoError = 0;
    for (auto _ : State)
    {
        const ESocketErrorCode Code = Map.find(Errors()[Index])->second;
        benchmark::DoNotOptimize(Code);
        NoError += Code == ESocketErrorCode::SE_NO_ERROR;
        Index = Index + 1 == Errors().size() ? 0 : Index + 1;
    }
    // One value in the list means no error.
    const int64_t Rounds = int64_t(State.iterations()) / int64_t(Errors().size());
    TavBench::Require(State, NoError >= Rounds && NoError <= Rounds + 1, "an error code was not found");
}

std::vector<std::u16string> HostNames()
{
    std::vector<std::u16string> Out;
    for (int32 Index = 0; Index < 64; ++Index)
        Out.push_back(u"service-" + std::u16string(1, char16_t(u'a' + Index % 26)) + u".example" +
                      std::u16string(size_t(Index / 26 + 1), u'x'));
    return Out;
}

void Tav_HostCache(benchmark::State& State)
{
    FWinSockSocketLayer& Layer = *GetWinSockSocketLayer();
    std::vector<FWideString> Keys;
    for (const std::u16string& Name : HostNames())
    {
        Keys.emplace_back(Name.c_str());
        Layer.CacheHost(Keys.back(), *Layer.CreateAddress(0x0A000001u, 0));
    }
    size_t Index = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        FNetAddressPtr Found = Layer.FindCachedHost(Keys[Index]);
        benchmark::DoNotOptimize(Found.Get());
        Hits += Found.Get() != nullptr;
        Index = (Index + 1) % Keys.size();
    }
    TavBench::Require(State, Hits == int64_t(State.iterations()), "a cached host was not found");
}

void Ref_HostCache(benchmark::State& State)
{
    std::mutex Lock;
    absl::flat_hash_map<std::u16string, sockaddr_storage> Map;
    const std::vector<std::u16string> Keys = HostNames();
    for (const std::u16string& Key : Keys)
    {
        sockaddr_storage Address{};
        Address.ss_family = AF_INET;
        Map[Key] = Address;
    }
    size_t Index = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        sockaddr_storage Copy;
        {
            std::lock_guard Guard(Lock);
            Copy = Map.find(Keys[Index])->second;
        }
        benchmark::DoNotOptimize(Copy);
        Found += Copy.ss_family == AF_INET;
        Index = (Index + 1) % Keys.size();
    }
    TavBench::Require(State, Found == int64_t(State.iterations()), "a cached host was not found");
}
} // namespace

BENCHMARK(Tav_TranslateErrorCode);
BENCHMARK(Ref_TranslateErrorCode);
BENCHMARK(Tav_HostCache);
BENCHMARK(Ref_HostCache);

int main(int Argc, char** Argv)
{
    FSocketLayer::Get();
    return TavBench::RunWithRatios(Argc, Argv, {{"TranslateErrorCode", 0}, {"HostCache", 0}});
}
