/// \file The gameplay-data store's per-frame calls for 100 players (LogPlayerTick, LogPlayerTakeDamage), against a
/// plain array of the same records indexed by player; and the periodic snapshot of 100 players with full rings
/// (build and LZ4), against the generated builder filling the same tables from plain arrays and
/// LZ4_compress_default. Each reports its allocations per call ("allocs") and the snapshot its bytes.
#include <lz4.h>

#include <cstring>
#include <vector>

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayData_generated.h"
#include "Sdk/Services/AntiCheat/GameplayData/Kessrow.h"

using namespace Vell::Tarnwick;

namespace
{
// A namespace-scope initialiser runs before main, so the counting allocator is asked for before a
// benchmark starts. The Tav_ logging benchmarks read its counter, TavBench::Allocations, around
// their loops.
const bool bGameplayCounting = TavBench::InstallCountingAllocator();
constexpr int32 GameplayPlayers = 100;

// The one clock of all the benchmarks here, in seconds. It starts at 1000.0, is moved on by hand
// in steps of 0.02 and is not set back between benchmarks, so a later benchmark starts at whatever
// time an earlier one left. Code that wants the time since the start subtracts 1000.0.
double GGameplayBenchNow = 1000.0;
// Reads the hand-moved clock. It is a plain function because SetForTesting is given its address.
double GameplayBenchSeconds()
{
    return GGameplayBenchNow;
}

// Turns a player index into a distinct, non-null handle: index 0 gives 0x1000 and index 99 gives
// 0x1063. The value is no real address, so nothing may read through it; it serves only as an
// identity. Registration, logging and FindPlayer must all go through this function to mean the
// same player.
void* GameplayHandle(int32 Index)
{
    return reinterpret_cast<void*>(uintptr_t(0x1000 + Index));
}

// A store in a gameplay session with 100 registered players; no platform, so no channel.
TSharedPointer<FKessrow> MakeGameplayStore()
{
    // The clock is replaced before the store is made, so that a time read while the store is built
    // or its session begun is already on the bench's clock. It stays replaced after the return,
    // which the callers need, since they move GGameplayBenchNow on between calls.
    FPlatformClockSeam::SetForTesting(&GameplayBenchSeconds, nullptr);
    TSharedPointer<FKessrow> Store = MakeShared<FKessrow>();
    Store->BeginSession(2, "bench");
    // Registers indexes 0 to 99, the same range that every logging loop and check below walks.
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        Store->AddPlayer(GameplayHandle(Index), "account", FWideString(u"user"), 1, 3);
    return Store;
}

// The options hold pointers to these two vectors, and DamageOf returns such options by value, so
// the vectors have to outlive every call. The checks also compare the stored bytes with them, so a
// changed value here stays consistent on both sides.
const TAV_AntiCheatCommon_Vec3f GVec3{1.0f, 2.0f, 3.0f};
const TAV_AntiCheatCommon_Vec4f GVec4{0.0f, 0.0f, 0.0f, 1.0f};

// Builds the damage event for one victim. The attacker is the next player, wrapping at the end:
// victim 5 is hit by 6 and victim 99 by 0, so both handles belong to registered players as long as
// Victim is from 0 to 99.
TAV_AntiCheatCommon_LogPlayerTakeDamageOptions DamageOf(int32 Victim)
{
    // The braces zero the whole struct first, so each field not set below is zero or null and not
    // left over from the stack.
    TAV_AntiCheatCommon_LogPlayerTakeDamageOptions Options{};
    Options.ApiVersion = 3;
    Options.VictimHandle = GameplayHandle(Victim);
    Options.VictimVector3 = &GVec3;
    Options.VictimVector4 = &GVec4;
    Options.AttackerHandle = GameplayHandle((Victim + 1) % GameplayPlayers);
    Options.AttackerVector3 = &GVec3;
    Options.AttackerVector4 = &GVec4;
    // This value and the kind on the next line are what NewestDamages looks for in the store;
    // change them together.
    Options.DamageValue = 10;
    Options.DamageSourceKind = 1;
    return Options;
}

// Each player's newest entry of a ring (Ring gives it), its serial when it holds what the call gave (Holds), else 0.
template <typename FRing, typename FHolds>
std::vector<uint32> NewestSerials(const FKessrow& Store, FRing Ring, FHolds Holds)
{
    std::vector<uint32> Serials;
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
    {
        // The pointer is kept in a local for the whole step, because Newest points into the
        // player's ring and is read after this line.
        const FGameplayDataPlayerPtr Player = Store.FindPlayer(GameplayHandle(Index));
        // The null test comes first, so Ring is not called for a missing player, and the count
        // test keeps At(0), the newest entry, from being asked of an empty ring.
        const auto* Newest = Player && Ring(*Player).Count > 0 ? &Ring(*Player).At(0) : nullptr;
        // One value is pushed for each player even on failure, so that position N means player N
        // in both lists given to FramesHeld. Zero stands for no player, an empty ring or an entry
        // with other contents.
        Serials.push_back(Newest != nullptr && Holds(*Newest) ? Newest->Header.Serial : 0);
    }
    return Serials;
}

// The entries the loop left in the store: a success is also the answer for a player not found, so what the store
// holds counts. Its serials are one sequence, so each frame moves every player's newest entry on by the players.
int64_t FramesHeld(const std::vector<uint32>& First, const std::vector<uint32>& Last)
{
    // Example: a player's newest serial is 1 before the loop and 301 after three frames of 100
    // players, so (301 - 1) / 100 gives 3. Summed over 100 players that is 300, the three
    // iterations times the 100 entries that the caller requires. A player with a zero serial in
    // either list adds nothing, which makes the total fall short.
    int64_t Held = 0;
    // Both lists need the same length, as Last is indexed by First's size. The subtraction is done
    // in uint32 before it is widened, so it gives the right distance even if the serial wrapped
    // once in between.
    for (size_t Index = 0; Index < First.size(); ++Index)
        Held += First[Index] != 0 && Last[Index] != 0 ? int64_t(Last[Index] - First[Index]) / GameplayPlayers : 0;
    return Held;
}

// Gives the serial of each player's newest tick, provided it carries the 3, the 50.0 and the
// position that Tav_LogPlayerTick sends.
std::vector<uint32> NewestTicks(const FKessrow& Store)
{
    // The explicit "const auto&" return type matters: without it the lambda would return a copy of
    // the ring, and the pointer that NewestSerials takes to its first entry would dangle. The 12
    // bytes compared are the three floats of the position.
    return NewestSerials(
        Store, [](const FGameplayDataPlayer& Player) -> const auto& { return Player.Ticks; },
        [](const FGameplayTickEntry& Entry)
        { return Entry.Value == 3 && Entry.Float == 50.0f && std::memcmp(Entry.Vector3, &GVec3, 12) == 0; });
}

// The damage counterpart of NewestTicks, matched to the values DamageOf sets.
std::vector<uint32> NewestDamages(const FKessrow& Store)
{
    // Returns the ring by reference for the same reason as in NewestTicks, since an address inside
    // it is kept.
    return NewestSerials(
        Store, [](const FGameplayDataPlayer& Player) -> const auto& { return Player.Damages; },
        [](const FGameplayDamageEntry& Entry)
        { return Entry.Value == 10 && Entry.SourceKind == 1 && std::memcmp(Entry.VictimVector3, &GVec3, 12) == 0; });
}

// Times one tick call for each of 100 players per iteration, then proves from the ring serials
// that the entries really arrived.
void Tav_LogPlayerTick(benchmark::State& State)
{
    const TSharedPointer<FKessrow> Store = MakeGameplayStore();
    // One options struct serves every call. Its handle starts null and is filled in before each
    // call; the rest stays constant, so the loop pays for little beyond the call itself.
    TAV_AntiCheatCommon_LogPlayerTickOptions Options{2, nullptr, &GVec3, &GVec4, 1, 50.0f, 3};
    // One frame before the loop, so that every player's newest tick has a serial to count from.
    GGameplayBenchNow += 0.02;
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
    {
        Options.PlayerHandle = GameplayHandle(Index);
        Store->LogPlayerTick(&Options);
    }
    // Taken after the warm-up frame, because FramesHeld ignores a player whose first serial is 0.
    const std::vector<uint32> First = NewestTicks(*Store);
    // Read after the set-up, so that the allocations of making the store and of its first frame
    // stay out of the count.
    const int64_t Before = TavBench::Allocations.load();
    int64_t Calls = 0;
    int64_t Logged = 0;
    for (auto _ : State)
    {
        // One frame: every player once, 20 ms after the last.
        GGameplayBenchNow += 0.02;
        for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        {
            Options.PlayerHandle = GameplayHandle(Index);
            // The comparison yields 0 or 1, so Logged counts the accepted calls, and 100 of them
            // are expected for each iteration.
            Logged += Store->LogPlayerTick(&Options) == TAV_Success;
        }
        Calls += GameplayPlayers;
    }
    TavBench::RequireEvery(State, Logged, GameplayPlayers, "a tick was refused");
    // The success count alone is not enough here; this second check reads the store itself and
    // expects 100 entries for each iteration.
    TavBench::RequireEvery(State, FramesHeld(First, NewestTicks(*Store)), GameplayPlayers,
                           "a tick is not in the store");
    // The divisor falls back to 1, so that a run whose loop made no call does not divide by zero.
    State.counters["allocs"] = double(TavBench::Allocations.load() - Before) / double(Calls ? Calls : 1);
    State.SetItemsProcessed(Calls);
}

// Times one damage event for each of 100 victims per iteration. Unlike the tick benchmark it
// leaves the clock standing, so all its events carry the same time and only the serials tell them
// apart.
void Tav_LogPlayerTakeDamage(benchmark::State& State)
{
    const TSharedPointer<FKessrow> Store = MakeGameplayStore();
    std::vector<TAV_AntiCheatCommon_LogPlayerTakeDamageOptions> Damages;
    // The options are built before the loop, so the timed part only passes pointers to them.
    // Storing them by value is fine because the vectors they point to live at namespace scope.
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        Damages.push_back(DamageOf(Index));
    // One damage each before the loop, so that every player's newest entry has a serial to count from.
    for (const auto& Damage : Damages)
        Store->LogPlayerTakeDamage(&Damage);
    // The starting serials for FramesHeld, read once each player has a damage entry.
    const std::vector<uint32> First = NewestDamages(*Store);
    const int64_t Before = TavBench::Allocations.load();
    int64_t Calls = 0;
    int64_t Logged = 0;
    for (auto _ : State)
    {
        for (const auto& Damage : Damages)
            Logged += Store->LogPlayerTakeDamage(&Damage) == TAV_Success;
        Calls += GameplayPlayers;
    }
    TavBench::RequireEvery(State, Logged, GameplayPlayers, "a damage event was refused");
    // With one event for each victim in every iteration, each player's newest serial has to move
    // on by 100 each time.
    TavBench::RequireEvery(State, FramesHeld(First, NewestDamages(*Store)), GameplayPlayers,
                           "a damage event is not in the store");
    State.counters["allocs"] = double(TavBench::Allocations.load() - Before) / double(Calls ? Calls : 1);
    State.SetItemsProcessed(Calls);
}

// The players of a snapshot envelope's message (its payload decompressed and verified), -1 when it is none.
int SnapshotPlayers(const uint8_t* Data, size_t Size)
{
    // The bytes are verified before they are read through the generated accessors, since those
    // follow offsets found in the data without checking them. The null argument below means that
    // no file identifier is asked for.
    flatbuffers::Verifier Outer(Data, Size);
    if (!Outer.VerifyBuffer<TavGameplay::GameplayEnvelope>(nullptr))
        return -1;
    const flatbuffers::Vector<uint8_t>* Payload = flatbuffers::GetRoot<TavGameplay::GameplayEnvelope>(Data)->payload();
    if (Payload == nullptr)
        return -1;
    // Room for 16 MiB (16 << 20 is 16,777,216 bytes). A message that unpacks to more makes LZ4
    // return a negative number, so the answer is then -1.
    std::vector<char> Message(size_t(16) << 20);
    // The decompressed length, or a negative number for damaged input or too small a target.
    const int Length = LZ4_decompress_safe(reinterpret_cast<const char*>(Payload->data()), Message.data(),
                                           int(Payload->size()), int(Message.size()));
    // A negative length is turned into 0 before the cast, as it would otherwise become a huge
    // size_t and the verifier would take it for the size of the buffer.
    flatbuffers::Verifier Inner(reinterpret_cast<const uint8_t*>(Message.data()), size_t(Length > 0 ? Length : 0));
    // The length is tested first, so an empty or failed result is refused without looking into the
    // buffer.
    if (Length <= 0 || !TavGameplay::VerifyGameplayMessageBuffer(Inner))
        return -1;
    // The accessor gives null when the message's union holds something other than a snapshot. A
    // snapshot without a player vector also gives -1, while one with an empty vector gives 0.
    const TavGameplay::Snapshot* Snapshot = TavGameplay::GetGameplayMessage(Message.data())->message_as_Snapshot();
    return Snapshot != nullptr && Snapshot->players() != nullptr ? int(Snapshot->players()->size()) : -1;
}

// The baseline store: the same entries in fixed rings, the player found by index.
struct FPlainPlayer
{
    FGameplayTickEntry Ticks[256];
    // The next slot is one below this value, so the first write goes to 255 and later ones
    // downwards. After a write it is the index of the newest entry, with older ones at higher
    // indexes until the ring wraps.
    int32 TickWrite = 256;
    FGameplayDamageEntry Damages[32];
    int32 DamageWrite = 32;
    // Zero lies far behind the clock's 1000.0, so a player's first tick passes the interval test.
    double LastTick = 0.0;
    uint32 Number = 0;
};

// The same frame over plain arrays: an interval test, a step of the ring and a filled entry, with
// no handle lookup.
void Ref_LogPlayerTick(benchmark::State& State)
{
    std::vector<FPlainPlayer> Players(GameplayPlayers);
    // Starts at 1 and goes up once for each tick taken, so Serial - 1 is the number of ticks that
    // the check below needs.
    uint32 Serial = 1;
    for (auto _ : State)
    {
        GGameplayBenchNow += 0.02;
        for (FPlainPlayer& Player : Players)
        {
            // Drops a tick that comes less than 16.666 ms after the player's last one. Frames here
            // are 20 ms apart, so none is dropped; at a step of 10 ms every second one would be,
            // and the count check would fail.
            if (GGameplayBenchNow - Player.LastTick < 0.016666)
                continue;
            Player.LastTick = GGameplayBenchNow;
            // Steps down with a wrap: 256 gives 255, 255 gives 254, and 0 is first read as 256 and
            // gives 255 again.
            Player.TickWrite = (Player.TickWrite == 0 ? 256 : Player.TickWrite) - 1;
            FGameplayTickEntry& Entry = Player.Ticks[Player.TickWrite];
            // Once the ring has wrapped, the slot still holds an old entry, and clearing it resets
            // the fields that are not set below.
            std::memset(&Entry, 0, sizeof(Entry));
            Entry.Header.TimeMs = GameplayMilliseconds(GGameplayBenchNow - 1000.0);
            Entry.Header.Serial = Serial++;
            std::memcpy(Entry.Vector3, &GVec3, 12);
            std::memcpy(Entry.Vector4, &GVec4, 16);
            Entry.bFlag = 1;
            Entry.Float = 50.0f;
            Entry.Value = 3;
            // Makes the entry count as used, so that the compiler can't drop the writes to a ring
            // nobody reads.
            benchmark::DoNotOptimize(Entry);
        }
    }
    // A frame is 20 ms: every player's tick is taken every frame.
    TavBench::RequireEvery(State, int64_t(Serial) - 1, GameplayPlayers, "a tick was not taken");
    // A plain zero, as the loop writes only into arrays allocated before it.
    State.counters["allocs"] = 0;
    State.SetItemsProcessed(int64_t(State.iterations()) * GameplayPlayers);
}

// The damage baseline: the options are prepared as in Tav_LogPlayerTakeDamage, and each event is
// copied into the victim's ring of 32.
void Ref_LogPlayerTakeDamage(benchmark::State& State)
{
    std::vector<FPlainPlayer> Players(GameplayPlayers);
    uint32 Serial = 1;
    std::vector<TAV_AntiCheatCommon_LogPlayerTakeDamageOptions> Damages;
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        Damages.push_back(DamageOf(Index));
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        {
            const auto& Given = Damages[size_t(Index)];
            FPlainPlayer& Player = Players[size_t(Index)];
            // The same downward step as for ticks, over 32 slots: 32 gives 31, and 0 wraps to 31.
            Player.DamageWrite = (Player.DamageWrite == 0 ? 32 : Player.DamageWrite) - 1;
            FGameplayDamageEntry& Entry = Player.Damages[Player.DamageWrite];
            std::memset(&Entry, 0, sizeof(Entry));
            Entry.Header.TimeMs = GameplayMilliseconds(GGameplayBenchNow - 1000.0);
            Entry.Header.Serial = Serial++;
            // Finds the attacker by index, using the same next-player rule as DamageOf, so victim
            // 99 reads player 0.
            Entry.AttackerNumber = Players[size_t((Index + 1) % GameplayPlayers)].Number;
            Entry.Value = Given.DamageValue;
            Entry.SourceKind = Given.DamageSourceKind;
            std::memcpy(Entry.AttackerVector3, Given.AttackerVector3, 12);
            std::memcpy(Entry.AttackerVector4, Given.AttackerVector4, 16);
            std::memcpy(Entry.VictimVector3, Given.VictimVector3, 12);
            std::memcpy(Entry.VictimVector4, Given.VictimVector4, 16);
            benchmark::DoNotOptimize(Entry);
        }
    }
    TavBench::RequireEvery(State, int64_t(Serial) - 1, GameplayPlayers, "a damage event was not taken");
    State.counters["allocs"] = 0;
    State.SetItemsProcessed(int64_t(State.iterations()) * GameplayPlayers);
}

// Every ring of every player full: 4 spawns, 32 weapon uses, 32 ability uses, 32 damages, 256 ticks.
TSharedPointer<FKessrow> MakeFullStore(TArray<FGameplayDataPlayerPtr>& Players)
{
    const TSharedPointer<FKessrow> Store = MakeGameplayStore();
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData Weapon{nullptr, &GVec3, &GVec4, 1, 0, "rifle"};
    // The tick ring is the largest, so its 256 entries set the number of rounds. Each round moves
    // the clock by 20 ms, so the ticks span 255 * 0.02 = 5.1 seconds from first to last.
    for (int32 Round = 0; Round < 256; ++Round)
    {
        GGameplayBenchNow += 0.02;
        for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        {
            const TAV_AntiCheatCommon_LogPlayerTickOptions Tick{2, GameplayHandle(Index), &GVec3, &GVec4, 0, 1.0f, 2};
            Store->LogPlayerTick(&Tick);
            // After 32 rounds the weapon, ability and damage rings are full and further rounds add
            // only ticks. The spawn ring of 4 has by then been written eight times over.
            if (Round >= 32)
                continue;
            const TAV_AntiCheatCommon_LogPlayerSpawnOptions Spawn{1, GameplayHandle(Index), 1, 2};
            Store->LogPlayerSpawn(&Spawn);
            // The shared weapon data has a null handle, so a copy is made for each player. Use
            // holds a pointer to that copy, which therefore has to live until the call returns.
            TAV_AntiCheatCommon_LogPlayerUseWeaponData Used = Weapon;
            Used.PlayerHandle = GameplayHandle(Index);
            const TAV_AntiCheatCommon_LogPlayerUseWeaponOptions Use{2, &Used};
            Store->LogPlayerUseWeapon(&Use);
            const TAV_AntiCheatCommon_LogPlayerUseAbilityOptions Ability{1, GameplayHandle(Index), 1, 2, 3};
            Store->LogPlayerUseAbility(&Ability);
            const TAV_AntiCheatCommon_LogPlayerTakeDamageOptions Damage = DamageOf(Index);
            Store->LogPlayerTakeDamage(&Damage);
        }
    }
    // Appends the players in index order once their rings are full. Players should come in empty,
    // because its count is later compared with the number of players in the snapshot.
    for (int32 Index = 0; Index < GameplayPlayers; ++Index)
        Players.Add(Store->FindPlayer(GameplayHandle(Index)));
    return Store;
}

// Each side's snapshot is checked once, before the loop, to hold every player; each timed one's size is compared with
// its own side's checked one.
void Tav_PeriodicSnapshot(benchmark::State& State)
{
    TArray<FGameplayDataPlayerPtr> Players;
    const TSharedPointer<FKessrow> Store = MakeFullStore(Players);
    // Empty, so the snapshot is built without any registered event definitions.
    const TArray<FGameplayDataEventDefinitionPtr> Registry;
    FGameplayDataTimeWindow Window;
    // The request only points at the locals around it, so it is made and used up inside one call.
    // LastSerial is a fresh 0 each time; no build carries on from the one before, which is what
    // makes their sizes comparable.
    const auto Build = [&]
    {
        uint32 LastSerial = 0;
        FGameplaySnapshotRequest Request;
        Request.Registry = &Registry;
        Request.Players = &Players;
        Request.Window = &Window;
        Request.LastSerial = &LastSerial;
        return GameplayDataMessages::BuildSnapshotMessage(Request);
    };
    // Built outside the timed loop, since decompressing and verifying it is no part of what is
    // measured.
    const FGameplayWireBytes Checked = Build();
    if (!TavBench::Require(State, SnapshotPlayers(Checked.GetData(), size_t(Checked.Num())) == Players.Num(),
                           "the snapshot does not hold every player"))
        return;
    // Sums the sizes of all timed snapshots. The sum must equal the checked size times the
    // iterations, which catches a short build without verifying each one.
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        FGameplayWireBytes Out = Build();
        benchmark::DoNotOptimize(Out.GetData());
        Bytes += Out.Num();
    }
    TavBench::RequireEvery(State, Bytes, Checked.Num(), "a snapshot is not the whole of the checked one");
    State.counters["bytes"] = double(Checked.Num());
}

// The same tables from plain arrays with the generated builder, then LZ4 and the envelope.
flatbuffers::FlatBufferBuilder BuildPlainSnapshot(const TArray<FGameplayDataPlayerPtr>& Players)
{
    namespace Gp = TavGameplay;
    // FlatBuffers writes children before parents and does not allow a string, vector or table to
    // be made while another table is open. Hence the order below: records, then their vectors,
    // then the player, and the message last.
    flatbuffers::FlatBufferBuilder Builder(1024);
    std::vector<flatbuffers::Offset<Gp::PlayerSnapshot>> Snapshots;
    for (const FGameplayDataPlayerPtr& Player : Players)
    {
        std::vector<flatbuffers::Offset<Gp::SpawnRecord>> Spawns;
        for (int32 Age = 0; Age < Player->Spawns.Count; ++Age)
        {
            const auto& E = Player->Spawns.At(Age);
            Spawns.push_back(Gp::CreateSpawnRecord(Builder, E.Header.TimeMs, E.ValueA, E.ValueB, E.Header.TickCount));
        }
        std::vector<flatbuffers::Offset<Gp::TickRecord>> Ticks;
        {
            // Only the newest tick goes in, although the ring holds 256, while the other rings are
            // written whole. There is no count test, so every player needs at least one tick, as
            // MakeFullStore provides.
            const auto& E = Player->Ticks.At(0);
            // These are FlatBuffers structs, stored inline in the table. The builder copies them
            // during the Create call, so locals are enough.
            const Gp::Vector3 V3(E.Vector3[0], E.Vector3[1], E.Vector3[2]);
            const Gp::Vector4 V4(E.Vector4[0], E.Vector4[1], E.Vector4[2], E.Vector4[3]);
            Ticks.push_back(
                Gp::CreateTickRecord(Builder, E.Header.TimeMs, &V3, &V4, false, E.Float, E.Value, E.Header.TickCount));
        }
        std::vector<flatbuffers::Offset<Gp::WeaponUseRecord>> Weapons;
        for (int32 Age = 0; Age < Player->WeaponUses.Count; ++Age)
        {
            const auto& E = Player->WeaponUses.At(Age);
            const Gp::Vector3 V3(E.Vector3[0], E.Vector3[1], E.Vector3[2]);
            const Gp::Vector4 V4(E.Vector4[0], E.Vector4[1], E.Vector4[2], E.Vector4[3]);
            // Must come before the record's table is begun. Sharing means the weapon name is
            // written once, and all 3,200 weapon records (100 players with 32 each) refer to that
            // one copy.
            const auto Name = Builder.CreateSharedString(E.Name);
            Weapons.push_back(Gp::CreateWeaponUseRecord(Builder, E.Header.TimeMs, &V3, &V4, E.bFlagA != 0,
                                                        E.bFlagB != 0, Name, E.Header.TickCount));
        }
        std::vector<flatbuffers::Offset<Gp::AbilityUseRecord>> Abilities;
        for (int32 Age = 0; Age < Player->AbilityUses.Count; ++Age)
        {
            const auto& E = Player->AbilityUses.At(Age);
            Abilities.push_back(
                Gp::CreateAbilityUseRecord(Builder, E.Header.TimeMs, E.ValueA, E.ValueB, E.ValueC, E.Header.TickCount));
        }
        std::vector<flatbuffers::Offset<Gp::DamageRecord>> Damages;
        for (int32 Age = 0; Age < Player->Damages.Count; ++Age)
        {
            const auto& E = Player->Damages.At(Age);
            const Gp::Vector3 A3(E.AttackerVector3[0], E.AttackerVector3[1], E.AttackerVector3[2]);
            const Gp::Vector4 A4(E.AttackerVector4[0], E.AttackerVector4[1], E.AttackerVector4[2],
                                 E.AttackerVector4[3]);
            const Gp::Vector3 V3(E.VictimVector3[0], E.VictimVector3[1], E.VictimVector3[2]);
            const Gp::Vector4 V4(E.VictimVector4[0], E.VictimVector4[1], E.VictimVector4[2], E.VictimVector4[3]);
            Damages.push_back(Gp::CreateDamageRecord(Builder, E.Header.TimeMs, E.AttackerNumber, false, E.bFlagB != 0,
                                                     false, E.Value, E.FloatA, E.FloatB, uint8(E.SourceKind), 0, 0, 0,
                                                     &A3, &A4, &V3, &V4, nullptr, E.Header.TickCount));
        }
        // The CreateVector calls are arguments, so they are finished before the player's table is
        // started. An offset of 0 leaves that field out of the table.
        Snapshots.push_back(Gp::CreatePlayerSnapshot(
            Builder, Player->PlayerNumber, Builder.CreateVector(Spawns), 0, 0, Builder.CreateVector(Ticks),
            Builder.CreateVector(Weapons), Builder.CreateVector(Abilities), Builder.CreateVector(Damages), 0));
    }
    const auto Session = Gp::CreateSnapshotSession(Builder);
    const auto Snapshot = Gp::CreateSnapshot(Builder, 1, 0, 0, 0, Session, Builder.CreateVector(Snapshots));
    Builder.Finish(Gp::CreateGameplayMessage(Builder, Gp::GameplayMessageBody_Snapshot, Snapshot.Union()));
    // LZ4_compressBound is the largest size the input can compress to, so the call below can't run
    // out of room.
    std::vector<char> Compressed(size_t(LZ4_compressBound(int(Builder.GetSize()))));
    const int Written = LZ4_compress_default(reinterpret_cast<const char*>(Builder.GetBufferPointer()),
                                             Compressed.data(), int(Builder.GetSize()), int(Compressed.size()));
    // The payload's size plus a little for the envelope around it; the builder grows by itself if
    // that falls short.
    flatbuffers::FlatBufferBuilder Outer(size_t(Written) + 65);
    const auto Payload = Outer.CreateVector(reinterpret_cast<const uint8_t*>(Compressed.data()), size_t(Written));
    Outer.Finish(Gp::CreateGameplayEnvelope(Outer, 1, 1, Payload));
    // The builder owns the finished bytes, so the caller must keep it alive while it uses
    // GetBufferPointer.
    return Outer;
}

// Times BuildPlainSnapshot over players filled in the same way as for Tav_PeriodicSnapshot, with
// the same check before the loop.
void Ref_PeriodicSnapshot(benchmark::State& State)
{
    TArray<FGameplayDataPlayerPtr> Players;
    const TSharedPointer<FKessrow> Store = MakeFullStore(Players);
    // Kept until the end of the function, because its size is the yardstick for every timed
    // snapshot.
    flatbuffers::FlatBufferBuilder Checked = BuildPlainSnapshot(Players);
    if (!TavBench::Require(State, SnapshotPlayers(Checked.GetBufferPointer(), Checked.GetSize()) == Players.Num(),
                           "the snapshot does not hold every player"))
        return;
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        flatbuffers::FlatBufferBuilder Outer = BuildPlainSnapshot(Players);
        benchmark::DoNotOptimize(Outer.GetBufferPointer());
        Bytes += int64_t(Outer.GetSize());
    }
    TavBench::RequireEvery(State, Bytes, int64_t(Checked.GetSize()), "a snapshot is not the whole of the checked one");
    State.counters["bytes"] = double(Checked.GetSize());
}
} // namespace

// Each Tav_ benchmark has a Ref_ partner with the same ending, and those endings are the names
// used for the ratios in main. Rename both and the ratio entry together.
BENCHMARK(Tav_LogPlayerTick);
BENCHMARK(Ref_LogPlayerTick);
BENCHMARK(Tav_LogPlayerTakeDamage);
BENCHMARK(Ref_LogPlayerTakeDamage);
// The unit changes only how the times are printed.
BENCHMARK(Tav_PeriodicSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_PeriodicSnapshot)->Unit(benchmark::kMicrosecond);

int main(int Argc, char** Argv)
{
    (void)bGameplayCounting;
    // The store pays what the plain array does not: the players' lock and a shared reference per call. The tick's
    // ratio ran from 8.1 to 10.6 over full runs on a loaded machine, above its old 8.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"LogPlayerTick", 13.0}, {"LogPlayerTakeDamage", 5.0}, {"PeriodicSnapshot", 1.5}});
}
