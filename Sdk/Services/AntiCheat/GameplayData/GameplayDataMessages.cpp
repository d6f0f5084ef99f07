/// \file Building and reading the gameplay-data channel's FlatBuffers messages.
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataMessages.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Services/AntiCheat/Common/FlatBufferMemory.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayData_generated.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
namespace Gp = TavGameplay;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// This is only the starting size of a builder's buffer; the builder grows through its allocator
// when a message needs more.
constexpr size_t GameplayBuilderCapacity = 1024;
constexpr size_t GameplayBuilderAlignment = 8;

// The message builders below end here. Message must come from the same Builder, with no table
// still open, because it is stored as an offset into that buffer. The finished bytes are copied
// into the envelope, so the Builder may go out of scope once this returns. An empty result means
// there is nothing to send.
FGameplayWireBytes FinishGameplayMessage(FlatBufferBuilder& Builder, Gp::GameplayMessageBody Type, Offset<void> Message,
                                         bool bCompress)
{
    Gp::GameplayMessageBuilder Root(Builder);
    Root.add_message(Message);
    Root.add_message_type(Type);
    Builder.Finish(Root.Finish());
    return GameplayDataMessages::WrapGameplayEnvelope(Builder.GetBufferPointer(), int32(Builder.GetSize()), bCompress);
}

// Utf8 must be NUL-terminated when it is not empty, since its length is measured up to the first
// NUL. An empty array is written as a present, zero-length string, not as a missing field.
Offset<flatbuffers::String> GameplayText(FlatBufferBuilder& Builder, const TArray<char>& Utf8)
{
    // The count is tested first because an empty array may have no buffer for strlen to read.
    const int32 Length = Utf8.Num() > 0 ? int32(std::strlen(Utf8.GetData())) : 0;
    return Builder.CreateString(Length > 0 ? Utf8.GetData() : "", size_t(Length));
}
// For text held in fixed-size fields: strnlen stops at MaxBytes, so a field filled to its last
// byte needs no terminator. Sharing stores equal strings once per builder, which pays off in
// snapshots where the same names recur in many records.
Offset<flatbuffers::String> GameplaySharedText(FlatBufferBuilder& Builder, const char* Utf8, size_t MaxBytes)
{
    return Builder.CreateSharedString(Utf8, strnlen(Utf8, MaxBytes));
}
// Here the array's count is the bound, so unlike GameplayText this does not depend on a
// terminator.
Offset<flatbuffers::String> GameplaySharedText(FlatBufferBuilder& Builder, const TArray<char>& Utf8)
{
    return Utf8.Num() > 0 ? GameplaySharedText(Builder, Utf8.GetData(), size_t(Utf8.Num()))
                          : Builder.CreateSharedString("");
}

// Writes the vector even when Items is empty, so the reader finds a present list of length 0. Use
// GameplayVectorIfAny where the field should be absent instead.
template <typename T>
Offset<flatbuffers::Vector<Offset<T>>> GameplayVector(FlatBufferBuilder& Builder, const TArray<Offset<T>>& Items)
{
    return Builder.CreateVector(Items.GetData(), size_t(Items.Num()));
}
// Omitted when empty.
template <typename T>
Offset<flatbuffers::Vector<Offset<T>>> GameplayVectorIfAny(FlatBufferBuilder& Builder, const TArray<Offset<T>>& Items)
{
    // A null offset makes the table builder skip the field, and a reader then gets a null vector
    // pointer, not an empty one.
    return Items.Num() > 0 ? GameplayVector(Builder, Items) : 0;
}

// Both bounds are inclusive and anything outside becomes 0: with bounds 1 and 8, the value 8 stays
// 8 and 9 becomes 0. Callers rely on this before narrowing to uint8 or int16, because the kept
// values always fit.
int32 GameplayKept(int32 Value, int32 Low, int32 High)
{
    return Value >= Low && Value <= High ? Value : 0;
}

Gp::Vector3 GameplayVec3(const float* V)
{
    return Gp::Vector3(V[0], V[1], V[2]);
}
Gp::Vector4 GameplayVec4(const float* V)
{
    return Gp::Vector4(V[0], V[1], V[2], V[3]);
}

// Shared by the added and updated messages, so a field put in here changes both. Each pointer in
// Players must be set, as it is dereferenced without a test.
Offset<Gp::PlayerList> BuildGameplayPlayerList(FlatBufferBuilder& Builder,
                                               const TArray<FGameplayDataPlayerPtr>& Players)
{
    TArray<Offset<Gp::PlayerInfo>> Infos;
    Infos.Reserve(Players.Num());
    for (const FGameplayDataPlayerPtr& Player : Players)
    {
        // The strings are written before PlayerInfoBuilder is opened: FlatBuffers does not allow a
        // string or another table to be created while a table is under construction.
        const auto Account = GameplayText(Builder, Player->AccountId);
        const auto Session = GameplayText(Builder, Player->BackendSessionId);
        const auto User = GameplayText(Builder, Player->UserId);
        Gp::PlayerInfoBuilder Info(Builder);
        Info.add_player_number(Player->PlayerNumber);
        Info.add_account_id(Account);
        Info.add_backend_session_id(Session);
        Info.add_client_type(uint8(GameplayKept(Player->ClientType, 1, 2)));
        Info.add_client_input_kind(uint8(GameplayKept(Player->ClientInputKind, 1, 3)));
        Info.add_client_platform(int16(GameplayKept(Player->ClientPlatform, 1, 8)));
        // Just the exact value 1 is passed on as 1; a value such as 3 goes out as 0.
        Info.add_client_detail_flags(Player->ClientDetailFlags == 1 ? 1 : 0);
        Info.add_user_id(User);
        Infos.Add(Info.Finish());
    }
    const auto List = GameplayVectorIfAny(Builder, Infos);
    Gp::PlayerListBuilder Out(Builder);
    Out.add_players(List);
    return Out.Finish();
}

// Which records a walk takes, and what it saw.
struct FGameplaySnapshotWalk
{
    // The lowest serial taken. It is fixed before the walk starts and stays put while *LastSerial
    // moves.
    uint32 Threshold = 0;
    uint64 WindowStartMs = 0;
    // The caller's highest serial so far, raised in place; null when the caller does not track it.
    uint32* LastSerial = nullptr;
    // Until this is set, the four minimum and maximum fields below hold no meaningful range.
    bool bAnyPlayerRecord = false;
    uint64 MinTime = 0, MaxTime = 0, MinTick = 0, MaxTick = 0;

    // Both limits must hold. With Threshold 42 and WindowStartMs 5000, a record with serial 50 and
    // time 4900 is refused.
    bool Takes(const FGameplayEntryHeader& Header) const
    {
        return Header.Serial >= Threshold && Header.TimeMs >= WindowStartMs;
    }
    // Call this once for each record that is put in the message. Raising *LastSerial here does not
    // affect Takes, which compares with the separate Threshold; otherwise the newest record of the
    // first ring would shut out older serials in the rings walked after it.
    void Took(const FGameplayEntryHeader& Header, bool bPlayerRecord)
    {
        if (LastSerial && Header.Serial > *LastSerial)
            *LastSerial = Header.Serial;
        // Session records count towards the serial but not towards the time range, which describes
        // player records alone.
        if (!bPlayerRecord)
            return;
        // The first record sets all four values, because a minimum starting at 0 could never rise
        // to a real time or tick.
        if (!bAnyPlayerRecord)
        {
            MinTime = MaxTime = Header.TimeMs;
            MinTick = MaxTick = Header.TickCount;
            bAnyPlayerRecord = true;
            return;
        }
        MinTime = std::min(MinTime, Header.TimeMs);
        MaxTime = std::max(MaxTime, Header.TimeMs);
        MinTick = std::min(MinTick, Header.TickCount);
        MaxTick = std::max(MaxTick, Header.TickCount);
    }
};

// Newest first, up to the first record outside the walk (and at most Limit records).
template <typename RingType, typename MakeType>
auto WalkGameplayRing(FGameplaySnapshotWalk& Walk, const RingType& Ring, bool bPlayerRecord, MakeType&& Make,
                      uint64 Limit = ~0ull)
{
    using FOffset = decltype(Make(Ring.At(0)));
    TArray<FOffset> Out;
    // Age 0 is the newest entry. When Limit cuts the walk short, the older entries are left out
    // for good if the caller keeps the raised serial: with new serials 11 to 20 and a Limit of 4,
    // serials 20 to 17 are taken, and the next Threshold is at least 21.
    for (int32 Age = 0; Age < Ring.Count && uint64(Out.Num()) < Limit; ++Age)
    {
        const auto& Entry = Ring.At(Age);
        // Stopping instead of skipping relies on entries having been stored in rising serial and
        // time order, so that whatever lies behind a refused entry would be refused too.
        if (!Walk.Takes(Entry.Header))
            break;
        Walk.Took(Entry.Header, bPlayerRecord);
        Out.Add(Make(Entry));
    }
    return Out;
}

// A linear search that returns the first match, or null when there is no registry or no such id.
// The registry keeps ownership, so the pointer must not outlive the registry's entry.
const FGameplayDataEventDefinition* FindGameplayDefinition(const TArray<FGameplayDataEventDefinitionPtr>* Registry,
                                                           uint32 EventId)
{
    if (!Registry)
        return nullptr;
    for (const FGameplayDataEventDefinitionPtr& Definition : *Registry)
    {
        if (Definition->EventId == EventId)
            return Definition.Get();
    }
    return nullptr;
}

// Block holds the parameter values back to back in the order of Definition.ParamDefs, with no tags
// of their own. The definition alone decides how the bytes are read, so it must describe the
// layout the block was written with.
Offset<Gp::LoggedEvent> BuildLoggedEvent(FlatBufferBuilder& Builder, const FGameplayDataEventDefinition& Definition,
                                         const FGameplayEntryHeader& Header, const uint8* Block)
{
    TArray<Offset<Gp::EventParamValue>> Values;
    for (const FGameplayDataParamDef& Param : Definition.ParamDefs)
    {
        // Stays null for a type outside 1 to 8. Such a parameter still gets an entry, tagged NONE,
        // so the positions of the other values keep matching the definition.
        Offset<void> Value = 0;
        switch (Param.Type)
        {
        case 1:
        case 5:
        case 6:
        {
            int64 Number;
            // Copied with memcpy because a value's position depends on the parameters before it
            // and need not be aligned for its type.
            std::memcpy(&Number, Block, 8);
            Value = Gp::CreateInt64Value(Builder, Number).Union();
            break;
        }
        case 2:
        {
            // At most 39 bytes are read, whether or not a terminator is among them.
            const auto String = GameplaySharedText(Builder, reinterpret_cast<const char*>(Block), 39);
            Value = Gp::CreateStringValue(Builder, String).Union();
            break;
        }
        case 3:
        case 4:
        {
            int32 Number;
            std::memcpy(&Number, Block, 4);
            Value = Gp::CreateInt32Value(Builder, Number).Union();
            break;
        }
        case 7:
        {
            float V[3];
            std::memcpy(V, Block, 12);
            Value = Gp::CreateVector3Value(Builder, V[0], V[1], V[2]).Union();
            break;
        }
        case 8:
        {
            float V[4];
            std::memcpy(V, Block, 16);
            Value = Gp::CreateVector4Value(Builder, V[0], V[1], V[2], V[3]).Union();
            break;
        }
        default:
            break;
        }
        // The step must equal the space the writer gave this type; a difference would shift each
        // later parameter of the event.
        Block += GameplayParamSize(Param.Type);
        // The tag keeps the parameter's own type number, so types 1, 5 and 6 stay distinguishable
        // although all three are stored as an Int64Value.
        const auto Type = Param.Type >= 1 && Param.Type <= 8 ? Gp::EventParam(Param.Type) : Gp::EventParam_NONE;
        Values.Add(Gp::CreateEventParamValue(Builder, Type, Value));
    }
    const auto Params = GameplayVectorIfAny(Builder, Values);
    return Gp::CreateLoggedEvent(Builder, Header.TimeMs, Definition.EventId, Params, Header.TickCount);
}

// Walks one ring per event id, in the sequence given by Order. It needs its own loop because these
// entries are raw bytes, a header followed by the parameter block, and not typed structures as in
// WalkGameplayRing.
TArray<Offset<Gp::LoggedEvent>> WalkGameplayEvents(FlatBufferBuilder& Builder, FGameplaySnapshotWalk& Walk,
                                                   const FGameplayEventRingMap& Rings, const TArray<uint32>& Order,
                                                   const TArray<FGameplayDataEventDefinitionPtr>* Registry,
                                                   bool bPlayer)
{
    TArray<Offset<Gp::LoggedEvent>> Out;
    for (const uint32 EventId : Order)
    {
        const FGameplayDataEventRingPtr* Ring = Rings.Find(EventId);
        const FGameplayDataEventDefinition* Definition = FindGameplayDefinition(Registry, EventId);
        // Ids without a ring or a registered definition are passed over. The ring has a definition
        // of its own; if its parameter count differs from the registry's, the ring is skipped too,
        // because the registry's list steers the reading of the block.
        if (!Ring || !Definition || Definition->ParamDefs.Num() != (*Ring)->Definition->ParamDefs.Num())
            continue;
        for (int32 Age = 0; Age < (*Ring)->Count; ++Age)
        {
            const uint8* Entry = (*Ring)->At(Age);
            FGameplayEntryHeader Header;
            std::memcpy(&Header, Entry, sizeof(Header));
            // Ends this ring only; the outer loop goes on with the next event id.
            if (!Walk.Takes(Header))
                break;
            Walk.Took(Header, bPlayer);
            Out.Add(BuildLoggedEvent(Builder, *Definition, Header, Entry + sizeof(Header)));
        }
    }
    return Out;
}

// Serves both weapon uses and the weapon inside a damage record. The time comes from Entry's own
// header, but Tick is a separate argument because a damage record passes its own tick count.
Offset<Gp::WeaponUseRecord> BuildWeaponRecord(FlatBufferBuilder& Builder, const FGameplayWeaponEntry& Entry,
                                              uint64 Tick)
{
    const auto Name = GameplaySharedText(Builder, Entry.Name, 16);
    // The vectors are FlatBuffers structs, copied into the record during the create call, so
    // passing the addresses of locals is enough.
    const Gp::Vector3 V3 = GameplayVec3(Entry.Vector3);
    const Gp::Vector4 V4 = GameplayVec4(Entry.Vector4);
    return Gp::CreateWeaponUseRecord(Builder, Entry.Header.TimeMs, &V3, &V4, Entry.bFlagA != 0, Entry.bFlagB != 0, Name,
                                     Tick);
}

// Works from the inside out: records first, then the vectors of their offsets, then the table that
// refers to the vectors. Walk is shared by all players of a message, so its serial and time range
// build up across them. A player without new records still yields a table with its number.
Offset<Gp::PlayerSnapshot> BuildPlayerSnapshot(FlatBufferBuilder& Builder, FGameplaySnapshotWalk& Walk,
                                               const FGameplayDataPlayer& Player,
                                               const FGameplaySnapshotRequest& Request)
{
    auto& B = Builder;
    const auto Spawns =
        WalkGameplayRing(Walk, Player.Spawns, true,
                         [&B](const FGameplaySpawnEntry& E)
                         { return Gp::CreateSpawnRecord(B, E.Header.TimeMs, E.ValueA, E.ValueB, E.Header.TickCount); });
    const auto Despawns = WalkGameplayRing(Walk, Player.Despawns, true,
                                           [&B](const FGameplayDespawnEntry& E)
                                           { return Gp::CreateDespawnRecord(B, E.Header.TimeMs, E.Header.TickCount); });
    const auto Revives =
        WalkGameplayRing(Walk, Player.Revives, true,
                         [&B](const FGameplayReviveEntry& E)
                         { return Gp::CreateReviveRecord(B, E.Header.TimeMs, E.ReviverNumber, E.Header.TickCount); });
    // Ticks are the one kind of record here with a cap, taken from Request.TickLimit; the other
    // rings are bounded by the walk alone.
    const auto Ticks = WalkGameplayRing(
        Walk, Player.Ticks, true,
        [&B](const FGameplayTickEntry& E)
        {
            const Gp::Vector3 V3 = GameplayVec3(E.Vector3);
            const Gp::Vector4 V4 = GameplayVec4(E.Vector4);
            return Gp::CreateTickRecord(B, E.Header.TimeMs, &V3, &V4, E.bFlag != 0, E.Float,
                                        GameplayKept(E.Value, 1, 7), E.Header.TickCount);
        },
        Request.TickLimit);
    const auto Weapons =
        WalkGameplayRing(Walk, Player.WeaponUses, true,
                         [&B](const FGameplayWeaponEntry& E) { return BuildWeaponRecord(B, E, E.Header.TickCount); });
    const auto Abilities = WalkGameplayRing(
        Walk, Player.AbilityUses, true,
        [&B](const FGameplayAbilityEntry& E)
        { return Gp::CreateAbilityUseRecord(B, E.Header.TimeMs, E.ValueA, E.ValueB, E.ValueC, E.Header.TickCount); });
    const auto Damages =
        WalkGameplayRing(Walk, Player.Damages, true,
                         [&B](const FGameplayDamageEntry& E)
                         {
                             // The nested weapon must be finished before the damage record is
                             // started. A zero offset leaves the field out.
                             const auto Weapon = E.bHasWeapon ? BuildWeaponRecord(B, E.Weapon, E.Header.TickCount) : 0;
                             const Gp::Vector3 A3 = GameplayVec3(E.AttackerVector3);
                             const Gp::Vector4 A4 = GameplayVec4(E.AttackerVector4);
                             const Gp::Vector3 V3 = GameplayVec3(E.VictimVector3);
                             const Gp::Vector4 V4 = GameplayVec4(E.VictimVector4);
                             // Built in any case, but handed over only when bHasExtraVector is
                             // set; a null pointer leaves the field out, so a reader can tell a
                             // missing vector from one of zeros.
                             const Gp::Vector3 X3 = GameplayVec3(E.ExtraVector3);
                             return Gp::CreateDamageRecord(
                                 B, E.Header.TimeMs, E.AttackerNumber, E.bFlagA != 0, E.bFlagB != 0, E.bFlagC != 0,
                                 E.Value, E.FloatA, E.FloatB, uint8(GameplayKept(E.SourceKind, 1, 3)),
                                 uint8(GameplayKept(E.ValueB, 1, 3)), uint8(GameplayKept(E.ResultKind, 1, 2)), Weapon,
                                 &A3, &A4, &V3, &V4, E.bHasExtraVector ? &X3 : nullptr, E.Header.TickCount);
                         });
    const auto Events = WalkGameplayEvents(Builder, Walk, Player.Events, Player.EventOrder, Request.Registry, true);

    const auto SpawnList = GameplayVectorIfAny(Builder, Spawns);
    const auto DespawnList = GameplayVectorIfAny(Builder, Despawns);
    const auto ReviveList = GameplayVectorIfAny(Builder, Revives);
    const auto TickList = GameplayVectorIfAny(Builder, Ticks);
    const auto WeaponList = GameplayVectorIfAny(Builder, Weapons);
    const auto AbilityList = GameplayVectorIfAny(Builder, Abilities);
    const auto DamageList = GameplayVectorIfAny(Builder, Damages);
    const auto EventList = GameplayVectorIfAny(Builder, Events);
    return Gp::CreatePlayerSnapshot(Builder, Player.PlayerNumber, SpawnList, DespawnList, ReviveList, TickList,
                                    WeaponList, AbilityList, DamageList, EventList);
}

// Passes false for the player-record flag throughout, so these records move the serial but not the
// snapshot's time range. Without a session log the result is still a valid table, just with no
// lists.
Offset<Gp::SnapshotSession> BuildSessionRecords(FlatBufferBuilder& Builder, FGameplaySnapshotWalk& Walk,
                                                const FGameplaySnapshotRequest& Request)
{
    TArray<Offset<Gp::GameRoundStart>> Starts;
    TArray<Offset<Gp::GameRoundEnd>> Ends;
    TArray<Offset<Gp::LoggedEvent>> Events;
    if (const FGameplayDataSessionLog* Log = Request.SessionLog.Get())
    {
        // Round starts are reached through RoundStartAt and a separate count, so the loop repeats
        // the rules of WalkGameplayRing: newest first, stopping at the first refused entry.
        for (int32 Age = 0; Age < Log->RoundStartCount; ++Age)
        {
            const FGameplayRoundStartEntry& Entry = Log->RoundStartAt(Age);
            if (!Walk.Takes(Entry.Header))
                break;
            Walk.Took(Entry.Header, false);
            const auto A = GameplaySharedText(Builder, Entry.TextA);
            const auto B = GameplaySharedText(Builder, Entry.TextB);
            const auto C = GameplaySharedText(Builder, Entry.TextC);
            Starts.Add(
                Gp::CreateGameRoundStart(Builder, Entry.Header.TimeMs, A, B, C, Entry.Value, Entry.Header.TickCount));
        }
        auto& B = Builder;
        Ends = WalkGameplayRing(Walk, Log->RoundEnds, false,
                                [&B](const FGameplayRoundEndEntry& E)
                                { return Gp::CreateGameRoundEnd(B, E.Header.TimeMs, E.Value, E.Header.TickCount); });
        Events = WalkGameplayEvents(Builder, Walk, Log->Events, Log->EventOrder, Request.Registry, false);
    }
    const auto StartList = GameplayVectorIfAny(Builder, Starts);
    const auto EndList = GameplayVectorIfAny(Builder, Ends);
    const auto EventList = GameplayVectorIfAny(Builder, Events);
    return Gp::CreateSnapshotSession(Builder, StartList, EndList, EventList);
}

std::once_flag GGameplayInstanceIdOnce;
FWideString* GGameplayInstanceId = nullptr;

// Runs once, under GGameplayInstanceIdOnce. Sixteen random bytes become four words and then 32
// upper-case hex digits; zero padding keeps the length fixed, so the word 0x1F prints as 0000001F.
// The words are read in the machine's byte order: on a little-endian machine the bytes 01 02 03 04
// print as 04030201.
void MakeGameplayInstanceId()
{
    uint8 Bytes[16] = {};
    FLibraryRandom::FillFromSystem(Bytes, sizeof(Bytes));
    uint32 Words[4];
    std::memcpy(Words, Bytes, sizeof(Words));
    static TNeverDestroyed<FWideString> Id;
    Id.Get() = FWideString::Sprintf(u"%08X%08X%08X%08X", Words[0], Words[1], Words[2], Words[3]);
    // The pointer refers to static storage, so it stays usable after this function returns.
    GGameplayInstanceId = &Id.Get();
}
} // namespace

namespace GameplayDataMessages
{
// Simultaneous first callers wait in call_once until the id is complete. Later calls return the
// same string for the rest of the process.
const FWideString& GetProcessInstanceId()
{
    std::call_once(GGameplayInstanceIdOnce, &MakeGameplayInstanceId);
    return *GGameplayInstanceId;
}

// Returns its own copy of the bytes, so Payload is needed only during the call. A null or empty
// payload and a failed compression all give an empty result, which callers must take as nothing to
// send.
FGameplayWireBytes WrapGameplayEnvelope(const uint8* Payload, int32 Length, bool bCompress)
{
    FGameplayWireBytes Out;
    if (!Payload || Length <= 0)
        return Out;
    // Declared outside the compression branch because Stored may point into it until CreateVector
    // has copied the bytes.
    TArray<uint8> Compressed;
    const uint8* Stored = Payload;
    int32 StoredLength = Length;
    if (bCompress)
    {
        // LZ4 returns 0 here for an input larger than it supports.
        const int32 Bound = LZ4_compressBound(Length);
        if (Bound <= 0)
            return Out;
        // With room for the worst case, even data that does not shrink fits. The bytes are left
        // uninitialised because LZ4 overwrites the part that is used.
        Compressed.SetNumUnconstructed(Bound);
        const int32 Written = LZ4_compress_default(reinterpret_cast<const char*>(Payload),
                                                   reinterpret_cast<char*>(Compressed.GetData()), Length, Bound);
        // Nothing is sent rather than an envelope whose payload cannot be read.
        if (Written <= 0)
        {
            TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] Compressing a message of %i bytes failed; not sent",
                    Length);
            return Out;
        }
        Stored = Compressed.GetData();
        StoredLength = Written;
    }
    // The starting capacity follows the stored payload instead of the fixed default. The false
    // argument says that the builder does not own the shared allocator and must not delete it.
    FlatBufferBuilder Builder(size_t(StoredLength) + 65, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    const auto PayloadVector = Builder.CreateVector(Stored, size_t(StoredLength));
    Gp::GameplayEnvelopeBuilder Envelope(Builder);
    Envelope.add_payload(PayloadVector);
    // 1 marks an LZ4 payload and 0 one stored as it is. DecodeGameplayMessage accepts only 0, so
    // it cannot read back the compressed messages built here.
    Envelope.add_compression(bCompress ? 1 : 0);
    Builder.Finish(Envelope.Finish());
    Out.Append(Builder.GetBufferPointer(), int32(Builder.GetSize()));
    return Out;
}

// Sends the whole registry, in its own order, with the name and parameters of each event. Logged
// events in snapshots carry only an id and typed values, so this message is what gives them names.
FGameplayWireBytes BuildSessionStartMessage(int32 SessionState, const FWideString& ServerName,
                                            const TArray<FGameplayDataEventDefinitionPtr>& Registry)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    TArray<Offset<Gp::EventDefinition>> Events;
    for (const FGameplayDataEventDefinitionPtr& Definition : Registry)
    {
        TArray<Offset<Gp::ParamDefinition>> Params;
        for (const FGameplayDataParamDef& Param : Definition->ParamDefs)
        {
            const auto Name = GameplayText(Builder, Param.Name);
            Params.Add(Gp::CreateParamDefinition(Builder, GameplayKept(Param.Type, 1, 8), Name));
        }
        const auto Name = GameplayText(Builder, Definition->Name);
        // Written even when empty, so an event without parameters has a list of length 0 here,
        // whereas a logged event without values omits its list.
        const auto ParamList = GameplayVector(Builder, Params);
        Events.Add(Gp::CreateEventDefinition(Builder, Definition->EventId, Name, ParamList));
    }
    TArray<char> Utf8;
    Utf8FromWide(ServerName, Utf8);
    const auto Server = GameplayText(Builder, Utf8);
    // Reusing the buffer is fine because GameplayText has already copied the server name into the
    // builder.
    Utf8FromWide(GetProcessInstanceId(), Utf8);
    const auto Instance = GameplayText(Builder, Utf8);
    const auto EventList = GameplayVector(Builder, Events);
    // Of the session states, 2 is sent as 1 and any other as 0.
    const auto Start =
        Gp::CreateSessionStart(Builder, 2, 1, int16(SessionState == 2 ? 1 : 0), Server, EventList, Instance);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_SessionStart, Start.Union(), true);
}

// Sent uncompressed, unlike the other messages built here, which also keeps it within what
// DecodeGameplayMessage can read.
FGameplayWireBytes BuildPongMessage(uint64 Identifier)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    const auto Pong = Gp::CreatePingPong(Builder, true, Identifier);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_PingPong, Pong.Union(), false);
}

FGameplayWireBytes BuildPlayersAddedMessage(const TArray<FGameplayDataPlayerPtr>& Players)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    const auto List = BuildGameplayPlayerList(Builder, Players);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_PlayersAdded, List.Union(), true);
}

// Carries the full player list, exactly as for added players; only the message type tells the two
// apart.
FGameplayWireBytes BuildPlayersUpdatedMessage(const TArray<FGameplayDataPlayerPtr>& Players)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    const auto List = BuildGameplayPlayerList(Builder, Players);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_PlayersUpdated, List.Union(), true);
}

// Carries player numbers alone, so the receiver must already know them from an earlier list.
FGameplayWireBytes BuildPlayersRemovedMessage(const TArray<FGameplayDataPlayerPtr>& Players)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    TArray<uint32> Numbers;
    for (const FGameplayDataPlayerPtr& Player : Players)
        Numbers.Add(Player->PlayerNumber);
    const auto NumberList = Builder.CreateVector(Numbers.GetData(), size_t(Numbers.Num()));
    const auto Removed = Gp::CreatePlayersRemoved(Builder, NumberList);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_PlayersRemoved, Removed.Union(), true);
}

// The records are walked before the window is worked out, since the walk gathers the time range.
// *Request.LastSerial is advanced during the build itself, so a caller that passes the same
// counter again gets only newer records.
FGameplayWireBytes BuildSnapshotMessage(const FGameplaySnapshotRequest& Request)
{
    FlatBufferBuilder Builder(GameplayBuilderCapacity, &GSdkFlatBufferAllocator, false, GameplayBuilderAlignment);
    FGameplaySnapshotWalk Walk;
    const uint32 Last = Request.LastSerial ? *Request.LastSerial : 0;
    // A last serial of 41 gives a threshold of 42. With 0, or without a counter, the threshold
    // stays 0 and no record is refused for its serial.
    Walk.Threshold = Last == 0 ? 0 : Last + 1;
    Walk.WindowStartMs = Request.WindowStartMs;
    Walk.LastSerial = Request.LastSerial;
    TArray<Offset<Gp::PlayerSnapshot>> Players;
    if (Request.Players)
    {
        for (const FGameplayDataPlayerPtr& Player : *Request.Players)
            Players.Add(BuildPlayerSnapshot(Builder, Walk, *Player, Request));
    }
    const auto Session = BuildSessionRecords(Builder, Walk, Request);
    const auto PlayerList = GameplayVector(Builder, Players);

    // Keeps its default values when the caller gives no window and no player record was taken.
    FGameplayDataTimeWindow Window;
    if (Request.Window)
    {
        // A given window is only reported; which records are taken depends on WindowStartMs and
        // the serial.
        Window = *Request.Window;
    }
    else if (Walk.bAnyPlayerRecord)
    {
        Window.StartMs = Walk.MinTime;
        // The maximum is never below the minimum, so the subtraction cannot wrap: times from 1000
        // to 6500 give start 1000 and length 5500. A span too long for 32 bits is held at the
        // largest value instead of being cut to its low bits.
        Window.LengthMs = uint32(std::min<uint64>(Walk.MaxTime - Walk.MinTime, 0xFFFFFFFFull));
        Window.StartTick = Walk.MinTick;
        Window.Ticks = uint32(std::min<uint64>(Walk.MaxTick - Walk.MinTick, 0xFFFFFFFFull));
    }
    const int16 Type = int16(GameplayKept(Request.SnapshotType, 1, 3));
    const auto Snapshot = Gp::CreateSnapshot(Builder, Type, Request.Sequence, Window.LengthMs, Window.StartMs, Session,
                                             PlayerList, Window.Ticks, Window.StartTick);
    return FinishGameplayMessage(Builder, Gp::GameplayMessageBody_Snapshot, Snapshot.Union(), true);
}

// Unpacks in two stages, envelope then message, and verifies each before reading it. Only PingPong
// and BackendError produce a result; damaged input and other message types both give an empty
// pointer, so the caller cannot tell them apart. The result holds copies and does not refer to
// Bytes.
FGameplayIncomingMessagePtr DecodeGameplayMessage(const uint8* Bytes, int32 Length)
{
    if (!Bytes || Length <= 0)
        return {};
    // Nesting is limited to 64 levels and the number of tables to 1,000,000, which bounds the work
    // a single buffer can cause; the last argument turns on alignment checks.
    flatbuffers::Verifier EnvelopeCheck(Bytes, size_t(Length), 64, 1000000, true);
    if (!EnvelopeCheck.VerifyBuffer<Gp::GameplayEnvelope>(nullptr))
        return {};
    // Must follow the verification, because FlatBuffers accessors follow offsets without checking
    // bounds.
    const Gp::GameplayEnvelope* Envelope = flatbuffers::GetRoot<Gp::GameplayEnvelope>(Bytes);
    // The base table view is needed to ask whether the field is present at all; compression()
    // would return the default for a missing field.
    const auto* Table = reinterpret_cast<const flatbuffers::Table*>(Envelope);
    // A compressed or default-compression envelope is not read.
    if (!Table->GetOptionalFieldOffset(Gp::GameplayEnvelope::VT_COMPRESSION) || Envelope->compression() != 0)
        return {};
    const flatbuffers::Vector<uint8_t>* Payload = Envelope->payload();
    // The payload is an optional field and can be null even in a verified envelope. Fewer than 4
    // bytes could not hold the root offset read below.
    if (!Payload || Payload->size() < 4)
        return {};
    // An aligned copy: the inner buffer's own offsets are read in place.
    TArray<uint8> Inner;
    Inner.Append(Payload->data(), int32(Payload->size()));
    uint32 RootOffset;
    std::memcpy(&RootOffset, Inner.GetData(), 4);
    // An offset of 0 would make the root table start on the offset itself.
    if (RootOffset == 0)
        return {};
    // The first check saw the payload only as a run of bytes, so the message inside needs a
    // verification of its own.
    flatbuffers::Verifier MessageCheck(Inner.GetData(), size_t(Inner.Num()), 64, 1000000, true);
    if (!MessageCheck.VerifyBuffer<Gp::GameplayMessage>(nullptr))
        return {};
    const Gp::GameplayMessage* Message = flatbuffers::GetRoot<Gp::GameplayMessage>(Inner.GetData());
    // The accessor returns null unless the union holds this type, so at most one of the two
    // branches applies.
    if (const Gp::PingPong* Ping = Message->message_as_PingPong())
    {
        const TSharedPointer<FGameplayPingPongMessage> Out = MakeShared<FGameplayPingPongMessage>();
        if (!Out)
            return {};
        Out->bIsPong = Ping->is_pong();
        Out->Identifier = Ping->identifier();
        return Out;
    }
    if (const Gp::BackendError* Error = Message->message_as_BackendError())
    {
        const TSharedPointer<FGameplayBackendErrorMessage> Out = MakeShared<FGameplayBackendErrorMessage>();
        if (!Out)
            return {};
        // A missing or empty text leaves Out->Text as constructed, and the message is still
        // returned.
        if (const flatbuffers::String* Text = Error->message(); Text && Text->size() > 0)
            Out->Text = WideFromUtf8(Text->c_str(), int32(Text->size()));
        return Out;
    }
    return {};
}
} // namespace GameplayDataMessages
} // namespace Vell::Tarnwick
