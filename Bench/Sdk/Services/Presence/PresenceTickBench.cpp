/// \file An idle presence tick (nothing pending, nothing changed) for a user with 1,000 cached friend records
/// against the same tick for a user whose cache is empty: the tick must not walk the cache.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "tav_integrated_platform.h"

#include <string>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 GFriends = 1000;

FWideString IdText(const char* Prefix, int32 Number)
{
    std::u16string Text;
    for (const char* Each = Prefix; *Each; ++Each)
        Text.push_back(char16_t(*Each));
    for (const char Digit : std::to_string(Number))
        Text.push_back(char16_t(Digit));
    return FWideString(Text.c_str());
}

// A client (no platform, so no request can go out) with one local user whose cache holds Friends records.
TSharedPointer<FPresenceClient> MakeClient(int32 Friends)
{
    if (!FAccountIdRegistry::IsReady())
        FAccountIdRegistry::Create();
    TSharedPointer<FPresenceClient> Client = MakeShared<FPresenceClient>();
    const FVellAccountId Local = FVellAccountId::FromString(u"local-user");
    for (int32 Number = 0; Number < Friends; ++Number)
    {
        FPresenceRecord Record;
        Record.Status = TAV_PS_Online;
        Record.RichText = IdText("playing level ", Number);
        Record.Records.Emplace(FWideString(u"TAV_JoinInfo"), IdText("room-", Number));
        Client->StoreReceivedPresence(Local, FVellAccountId::FromString(IdText("friend-", Number)), std::move(Record));
    }
    if (Friends == 0)
    {
        // The user's state exists, with nothing in its cache.
        Client->StoreReceivedPresence(Local, FVellAccountId::FromString(u"friend-x"), FPresenceRecord());
        Client->HandleLoginStatusChanged(Local, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
    }
    // The stored pairs are delivered once; later ticks are idle.
    Client->Tick(0.016f);
    return Client;
}

// An idle tick leaves nothing of its own: the scope each tick opens, closed through the game's scope hooks (here the
// bench's), shows that it ran. Both sides tick the same client, so both pay the hooks alike.
int64_t GScopesClosed = 0;
void OnScopeBegun(const char*) {}
void OnScopeClosed(const char*)
{
    ++GScopesClosed;
}

void IdleTick(benchmark::State& State, int32 Friends)
{
    const TSharedPointer<FPresenceClient> Client = MakeClient(Friends);
    FScopeEventHooks::InstallScopeHooks(TGameFunction(&OnScopeBegun), TGameFunction(&OnScopeClosed));
    GScopesClosed = 0;
    for (auto _ : State)
        Client->Tick(0.016f);
    FScopeEventHooks::Remove();
    TavBench::RequireEvery(State, GScopesClosed, 1, "a tick did not run its scope");
    // The ticks kept the cache as it was: the last friend's record is still there (the empty cache stays empty).
    const FVellAccountId Local = FVellAccountId::FromString(u"local-user");
    const FPresenceRecord* Last = Client->GetCachedPresencePrivate(
        Local, FVellAccountId::FromString(Friends == 0 ? FWideString(u"friend-x") : IdText("friend-", Friends - 1)));
    TavBench::Require(State,
                      Friends == 0 ? Last == nullptr
                                   : Last != nullptr && Last->RichText == IdText("playing level ", Friends - 1),
                      "the idle ticks changed the cache");
}

void Tav_IdleTick(benchmark::State& State)
{
    IdleTick(State, GFriends);
}
void Ref_IdleTick(benchmark::State& State)
{
    IdleTick(State, 0);
}
} // namespace

BENCHMARK(Tav_IdleTick);
BENCHMARK(Ref_IdleTick);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"IdleTick", 1.5}});
}
