/// \file FRateLimiter::Check on an operation bucket and on a service fallback against an absl::flat_hash_map of
/// caseless (service, operation) keys doing the same refill arithmetic.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/HashSet.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/RateLimiter.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Limits no run can exhaust, so every check passes and takes a token, as a busy component's would. The interval is
// so long that no run refills a token: what the checks took is the capacity less the tokens left, read back after
// the loop.
constexpr int32 GMessages = 2000000000;
// A bucket gains 2e9 / 1e15 = 0.000002 tokens a second, so even a run of 1,000 seconds adds back
// at most 0.002 of a token, which the rounding in Taken drops.
constexpr double GInterval = 1e15;

// The tokens the row's checks took from the bucket.
int64_t Taken(const FTokenBucket* Bucket)
{
    // A missing bucket gives -1, which no count of taken tokens can equal, so the row's check on
    // the tokens cannot pass by accident.
    return Bucket ? int64_t(std::llround(Bucket->Capacity - Bucket->Tokens)) : -1;
}

TSharedPointer<FRateLimiter> MakeLimiter()
{
    TSharedPointer<FRateLimiter> Limiter = MakeShared<FRateLimiter>();
    Limiter->Init(TSharedPointer<FVaveRazidPlatform>());
    FRateLimitServiceSetup Setup;
    Setup.Limits = FRateLimitConfig{GMessages, GInterval};
    // Only these two operations get buckets of their own. QueryFriends is left out on purpose: a
    // check on it finds no operation bucket and has to be charged to the service's.
    Setup.Operations.Add(FWideString(u"SendFriendInvite"), FRateLimitConfig{GMessages, GInterval});
    Setup.Operations.Add(FWideString(u"AcceptFriendInvite"), FRateLimitConfig{GMessages, GInterval});
    Limiter->ConfigureService(u"FriendClient", Setup);
    // With FriendClient this makes five services of two operations each, the same entries
    // FBaseline holds, so both sides search tables of equal content.
    for (const char16_t* Service : {u"AchievementsClient", u"StatsClient", u"LobbyClient", u"SessionsClient"})
        Limiter->ConfigureService(Service, Setup);
    return Limiter;
}

void Tav_CheckOperation(benchmark::State& State)
{
    const TSharedPointer<FRateLimiter> Limiter = MakeLimiter();
    // The names are built once, ahead of the loop, so that the row times the check and not the
    // making of strings.
    const FWideString Service(u"FriendClient");
    const FWideString Operation(u"SendFriendInvite");
    float Seconds = 0.0f;
    // Each passing check adds 1 and each refusal 0, so the sum equals the iteration count only if
    // none was refused.
    int64_t Passed = 0;
    for (auto _ : State)
        Passed += Limiter->Check(Service, Operation, 1, true, Seconds);
    TavBench::RequireEvery(State, Passed, 1, "a check was refused under limits no run can reach");
    // A passed check does not tell which bucket paid for it; reading this one back shows that the
    // operation's own bucket was charged.
    TavBench::RequireEvery(State, Taken(Limiter->FindOperationBucket(Service, Operation)), 1,
                           "a check took no token from the operation's bucket");
}

void Tav_CheckServiceFallback(benchmark::State& State)
{
    const TSharedPointer<FRateLimiter> Limiter = MakeLimiter();
    const FWideString Service(u"FriendClient");
    const FWideString Operation(u"QueryFriends");
    float Seconds = 0.0f;
    int64_t Passed = 0;
    for (auto _ : State)
        Passed += Limiter->Check(Service, Operation, 1, true, Seconds);
    TavBench::RequireEvery(State, Passed, 1, "a check was refused under limits no run can reach");
    TavBench::RequireEvery(State, Taken(Limiter->FindServiceBucket(Service)), 1,
                           "a check took no token from the service's bucket");
}

// The baseline: the same buckets by value in flat maps with the library's caseless hash and equality.
struct FBucket
{
    double Rate = GMessages / GInterval;
    double Capacity = GMessages;
    double Tokens = GMessages;
    // The first call sees the whole clock reading as elapsed time. That does no harm, as the
    // bucket starts full and the refill is capped at Capacity.
    double LastRefillTime = 0.0;

    bool TryConsume(uint32 Count, float& OutSeconds)
    {
        const double Now = FPlatformClockSeam::Seconds();
        const double Refilled = Tokens + (Now - LastRefillTime) * Rate;
        // The lower bound matters when the clock steps back or the tolerance below has left the
        // count slightly negative; the upper one keeps idle time from saving up more than a full
        // bucket.
        Tokens = Refilled < 0.0 ? 0.0 : std::min(Capacity, Refilled);
        LastRefillTime = Now;
        const double Wanted = Count;
        // The tolerance absorbs rounding in the refill: with 0.99995 tokens a request for 1 still
        // passes and leaves -0.00005.
        if (Wanted <= Tokens + double(0.0001f))
        {
            OutSeconds = 0.0f;
            Tokens -= Wanted;
            return true;
        }
        // The wait is the shortfall over the rate: 1 token wanted from an empty bucket gives 1 /
        // 0.000002 = 500,000 seconds. Capping the shortfall at Capacity limits the answer to one
        // full interval. A refusal takes no tokens.
        OutSeconds = float(std::min(Wanted - Tokens, Capacity) / Rate);
        return false;
    }
};
// Must ignore case just as FPairEqual does: keys that compare equal have to hash alike, or the map
// would miss them.
struct FPairHash
{
    size_t operator()(const std::pair<FWideString, FWideString>& Key) const
    {
        return HashCaselessStringPair(Key.first, Key.second);
    }
};
struct FPairEqual
{
    bool operator()(const std::pair<FWideString, FWideString>& A, const std::pair<FWideString, FWideString>& B) const
    {
        return THashKeyTraits<FWideString>::Equals(A.first, B.first) &&
               THashKeyTraits<FWideString>::Equals(A.second, B.second);
    }
};
struct FNameHash
{
    size_t operator()(const FWideString& Key) const { return THashKeyTraits<FWideString>::Hash(Key); }
};
struct FNameEqual
{
    bool operator()(const FWideString& A, const FWideString& B) const
    {
        return THashKeyTraits<FWideString>::Equals(A, B);
    }
};
using FOperationMap = absl::flat_hash_map<std::pair<FWideString, FWideString>, FBucket, FPairHash, FPairEqual>;
using FServiceMap = absl::flat_hash_map<FWideString, FBucket, FNameHash, FNameEqual>;

struct FBaseline
{
    FOperationMap Operations;
    FServiceMap Services;

    FBaseline()
    {
        for (const char16_t* Service :
             {u"FriendClient", u"AchievementsClient", u"StatsClient", u"LobbyClient", u"SessionsClient"})
        {
            Services[FWideString(Service)] = FBucket();
            Operations[{FWideString(Service), FWideString(u"SendFriendInvite")}] = FBucket();
            Operations[{FWideString(Service), FWideString(u"AcceptFriendInvite")}] = FBucket();
        }
    }
    // Tries the pair first and falls back to the service alone, so a miss costs a second hash and
    // probe. The service must be one the constructor added, because the second lookup's result is
    // used without a test for end().
    bool Check(const std::pair<FWideString, FWideString>& Key, float& Seconds)
    {
        auto Found = Operations.find(Key);
        if (Found != Operations.end())
            return Found->second.TryConsume(1, Seconds);
        return Services.find(Key.first)->second.TryConsume(1, Seconds);
    }
    static int64_t Taken(const FBucket& Bucket) { return int64_t(std::llround(Bucket.Capacity - Bucket.Tokens)); }
};

void Ref_CheckOperation(benchmark::State& State)
{
    FBaseline Baseline;
    // The pair is made before the loop, so the baseline's time holds no string copies either.
    const std::pair<FWideString, FWideString> Key(FWideString(u"FriendClient"), FWideString(u"SendFriendInvite"));
    float Seconds = 0.0f;
    int64_t Passed = 0;
    for (auto _ : State)
        Passed += Baseline.Check(Key, Seconds);
    TavBench::RequireEvery(State, Passed, 1, "a check was refused under limits no run can reach");
    TavBench::RequireEvery(State, Baseline.Taken(Baseline.Operations.at(Key)), 1,
                           "a check took no token from the operation's bucket");
}

void Ref_CheckServiceFallback(benchmark::State& State)
{
    FBaseline Baseline;
    // The constructor adds no such operation, so each check misses in Operations and takes its
    // token from the FriendClient entry in Services.
    const std::pair<FWideString, FWideString> Key(FWideString(u"FriendClient"), FWideString(u"QueryFriends"));
    float Seconds = 0.0f;
    int64_t Passed = 0;
    for (auto _ : State)
        Passed += Baseline.Check(Key, Seconds);
    TavBench::RequireEvery(State, Passed, 1, "a check was refused under limits no run can reach");
    TavBench::RequireEvery(State, Baseline.Taken(Baseline.Services.at(Key.first)), 1,
                           "a check took no token from the service's bucket");
}
} // namespace

// The ratio names in main are these names without their Tav_ and Ref_ prefixes, so a rename has to
// be made in both places.
BENCHMARK(Tav_CheckOperation);
BENCHMARK(Ref_CheckOperation);
BENCHMARK(Tav_CheckServiceFallback);
BENCHMARK(Ref_CheckServiceFallback);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"CheckOperation", 1.4}, {"CheckServiceFallback", 1.4}});
}
