/// \file The Lobby component's tick with 8 local users in 16 idle lobbies each (no connection, nothing due: no
/// heartbeat, recovery or credential refresh) against a plain loop testing the same due conditions over 128 records
/// in a std::vector. The tick should stay under 5 microseconds.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/LobbyClient.h"

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 GUsers = 8;
constexpr int32 GLobbiesPerUser = 16;
double GNow = 5000.0;
// Both sides read the time through this, once a tick, before they test what is due: the count shows each tick did.
int64_t GClockReads = 0;
double ReadClock()
{
    ++GClockReads;
    return GNow;
}

FWideString Numbered(const char* Prefix, int32 Number)
{
    std::u16string Text;
    for (const char* Each = Prefix; *Each; ++Each)
        Text.push_back(char16_t(*Each));
    for (const char Digit : std::to_string(Number))
        Text.push_back(char16_t(Digit));
    return FWideString(Text.c_str());
}

// A client without a platform; its records were made now, each with voice credentials due much later.
TSharedPointer<FLobbyClient> MakeClient()
{
    if (!FAccountIdRegistry::IsReady())
        FAccountIdRegistry::Create();
    TSharedPointer<FLobbyClient> Client = MakeShared<FLobbyClient>();
    Client->SetClockForTesting(FMonotonicClock([] { return ReadClock(); }));
    for (int32 User = 0; User < GUsers; ++User)
    {
        const FProductUserId Id = FProductUserId::FromString(Numbered("0002aaaaaaaaaaaaaaaaaaaaaaaaaaa", User));
        for (int32 Lobby = 0; Lobby < GLobbiesPerUser; ++Lobby)
        {
            const TSharedPointer<FLobbyDetails> Record = Client->AddLobby(Id, Numbered("lobby-", User * 100 + Lobby));
            if (Lobby % 2 == 0)
                Record->SetRTCRoomInfo(FLobbyRTCRoomInfo{u"room", u"token", u"https://rtc.invalid", GNow + 3000.0});
        }
    }
    return Client;
}

void Tav_IdleTick(benchmark::State& State)
{
    const TSharedPointer<FLobbyClient> Client = MakeClient();
    GClockReads = 0;
    for (auto _ : State)
        Client->Tick(0.016f);
    TavBench::RequireEvery(State, GClockReads, 1, "a tick did not look at the records");
    // Nothing came due: no record sent a heartbeat or took a request.
    bool bIdle = true;
    for (int32 User = 0; User < GUsers; ++User)
    {
        const FProductUserId Id = FProductUserId::FromString(Numbered("0002aaaaaaaaaaaaaaaaaaaaaaaaaaa", User));
        for (int32 Lobby = 0; Lobby < GLobbiesPerUser; ++Lobby)
        {
            const TSharedPointer<FLobbyDetails> Record = Client->FindLobby(Id, Numbered("lobby-", User * 100 + Lobby));
            bIdle &= Record && !Record->bHeartbeatInFlight && Record->PendingCompletions.IsEmpty();
        }
    }
    TavBench::Require(State, bIdle, "a record came due in an idle tick");
}

// The same records and tests over a std::vector.
struct FPlainRecord
{
    int32 PendingRequestCount = 0;
    int32 State = 1;
    bool bHeartbeatInFlight = false;
    double ReferenceTime = 0.0;
    double Interval = 30.0;
    bool bHasRoomInfo = false;
    double RefreshTime = 0.0;
};

void Ref_IdleTick(benchmark::State& State)
{
    std::vector<FPlainRecord> Records(GUsers * GLobbiesPerUser);
    for (size_t Index = 0; Index < Records.size(); ++Index)
    {
        Records[Index].ReferenceTime = GNow;
        Records[Index].bHasRoomInfo = Index % 2 == 0;
        Records[Index].RefreshTime = GNow + 3000.0;
    }
    GClockReads = 0;
    int64_t Idle = 0;
    for (auto _ : State)
    {
        const double Now = ReadClock();
        int32 Due = 0;
        for (const FPlainRecord& Record : Records)
        {
            if (Record.PendingRequestCount > 0)
                continue;
            if ((Record.State == 1 || Record.State == 4) && !Record.bHeartbeatInFlight &&
                Now - Record.ReferenceTime >= Record.Interval)
                ++Due;
            else if (Record.bHasRoomInfo && Now >= Record.RefreshTime)
                ++Due;
        }
        benchmark::DoNotOptimize(Due);
        Idle += Due == 0;
    }
    TavBench::RequireEvery(State, Idle, 1, "a record came due in an idle tick");
    TavBench::RequireEvery(State, GClockReads, 1, "a tick did not look at the records");
}
} // namespace

BENCHMARK(Tav_IdleTick);
BENCHMARK(Ref_IdleTick);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"IdleTick", 5.0}});
}
