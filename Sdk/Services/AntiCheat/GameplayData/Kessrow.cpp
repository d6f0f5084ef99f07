/// \file The gameplay-data store: event registration, the Log calls' checks and ring writes, and the session and
/// player hooks the anti-cheat server calls.
#include "Sdk/Services/AntiCheat/GameplayData/Kessrow.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// The values index both GGameplayOperationNames and GGameplayLoggedOnce, so a new operation goes
// before OpCount and its name goes at the same position in the table.
enum EGameplayLogOperation : int32
{
    OpLogEvent,
    OpLogGameRoundStart,
    OpLogGameRoundEnd,
    OpLogPlayerSpawn,
    OpLogPlayerDespawn,
    OpLogPlayerRevive,
    OpLogPlayerTick,
    OpLogPlayerUseWeapon,
    OpLogPlayerUseAbility,
    OpLogPlayerTakeDamage,
    OpCount
};
constexpr const char16_t* GGameplayOperationNames[OpCount] = {
    u"LogEvent",        u"LogGameRoundStart", u"LogGameRoundEnd",    u"LogPlayerSpawn",      u"LogPlayerDespawn",
    u"LogPlayerRevive", u"LogPlayerTick",     u"LogPlayerUseWeapon", u"LogPlayerUseAbility", u"LogPlayerTakeDamage"};
// Once per operation for the life of the process.
std::atomic<bool> GGameplayLoggedOnce[OpCount];
// Player numbers start at 1 and are never reused in the process.
std::atomic<uint32> GGameplayNextPlayerNumber{1};

bool IsGameplayNameCharacter(char Character)
{
    return (Character >= '0' && Character <= '9') || (Character >= 'A' && Character <= 'Z') ||
           (Character >= 'a' && Character <= 'z') || Character == '_' || Character == '-';
}
// An empty name passes, which is why RegisterEvent tests for null and empty names before it calls
// this.
bool IsGameplayName(const char* Name)
{
    for (; *Name; ++Name)
    {
        if (!IsGameplayNameCharacter(*Name))
            return false;
    }
    return true;
}

// A null source leaves Out as it was. Callers pass fields of a freshly zeroed ring slot, so a
// missing vector reads as zeros.
void CopyGameplayFloats(float* Out, const void* Source, int32 Count)
{
    if (Source)
        std::memcpy(Out, Source, sizeof(float) * size_t(Count));
}

// Serves both the weapon ring and the weapon copy inside a damage entry. The header is left to the
// caller because the two stamp it differently.
void FillGameplayWeapon(FGameplayWeaponEntry& Out, const TAV_AntiCheatCommon_LogPlayerUseWeaponData& Data)
{
    CopyGameplayFloats(Out.Vector3, Data.PlayerVector3, 3);
    CopyGameplayFloats(Out.Vector4, Data.PlayerVector4, 4);
    Out.bFlagA = Data.bWeaponFlagA ? 1 : 0;
    Out.bFlagB = Data.bWeaponFlagB ? 1 : 0;
    // Name has 17 bytes: at most 16 of text and the NUL.
    CopyGameplayText(Out.Name, 16, Data.WeaponName);
}
} // namespace

#if TAV_TEST_SEAMS
void FKessrow::ResetLogOnceForTesting()
{
    for (std::atomic<bool>& Flag : GGameplayLoggedOnce)
        Flag.store(false);
}
#endif

double FKessrow::Now() const
{
    return FPlatformClockSeam::Seconds();
}

uint64 FKessrow::Tick64()
{
    return FVaveRazidPlatform::GetPlatformTickCounter();
}

// State 2 lets a call through, 0 means no session has begun, and anything else means the session
// runs with gameplay data turned off. The flag is per operation and not per state, so a call
// logged once as having no session stays silent if it is later refused because the data is off.
TAV_EResult FKessrow::Gate(int32 Operation) const
{
    const int32 Current = State.load();
    if (Current == 2)
        return TAV_Success;
    bool bLogged = false;
    // The exchange succeeds for one caller only, so threads that arrive together still log a
    // single line.
    if (GGameplayLoggedOnce[Operation].compare_exchange_strong(bLogged, true))
    {
        if (Current == 0)
            TAV_LOG(LogTAVAntiCheat, Error, u"[GameplayData] %s called while no session is active",
                    GGameplayOperationNames[Operation]);
        else
            TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] %s called with bEnableGameplayData false",
                    GGameplayOperationNames[Operation]);
    }
    return TAV_NotConfigured;
}

// Hands out a shared pointer rather than a reference into the map, so the record outlives a
// RemovePlayer that runs once the lock is released. An unknown handle gives null.
FGameplayDataPlayerPtr FKessrow::FindPlayer(void* ClientHandle) const
{
    std::lock_guard Guard(Lock);
    const FGameplayDataPlayerPtr* Found = Players.Find(ClientHandle);
    return Found ? *Found : FGameplayDataPlayerPtr();
}

// The common opening of most player Log calls. Out may be null even on success: an unknown handle
// isn't an error here, and the callers then return TAV_Success without writing. Callers work out
// both flags before the gate runs, so those expressions must be valid in any state.
TAV_EResult FKessrow::OpenPlayerLog(int32 Operation, bool bVersionOk, bool bPointersOk, void* Handle,
                                    FGameplayDataPlayerPtr& Out) const
{
    if (const TAV_EResult Gated = Gate(Operation); Gated != TAV_Success)
        return Gated;
    if (!bVersionOk)
        return TAV_IncompatibleVersion;
    if (!bPointersOk)
        return TAV_InvalidParameters;
    // The lookup comes last, so a refused call never takes the lock.
    Out = FindPlayer(Handle);
    return TAV_Success;
}

// The counterpart of OpenPlayerLog for the session's own entries. Out stays null when there is no
// session log, and callers must test for that as well as for the result.
TAV_EResult FKessrow::OpenSessionLog(int32 Operation, bool bVersionOk, FGameplayDataSessionLogPtr& Out) const
{
    if (const TAV_EResult Gated = Gate(Operation); Gated != TAV_Success)
        return Gated;
    if (!bVersionOk)
        return TAV_IncompatibleVersion;
    std::lock_guard Guard(Lock);
    Out = SessionLog;
    return TAV_Success;
}

// ---- Registration -----------------------------------------------------------------------------------------------

TAV_EResult FKessrow::RegisterEvent(const TAV_AntiCheatCommon_RegisterEventOptions* Options)
{
    constexpr const char16_t* Record = u"TAV_AntiCheatCommon_RegisterEventOptions";
    // All checks on the caller's data come before the lock and before anything is stored, so a
    // refused registration leaves the registry as it was.
    if (Options->ApiVersion != 1)
        return TAV_IncompatibleVersion;
    if (Options->EventId < TAV_ANTICHEATCOMMON_REGISTEREVENT_CUSTOMEVENTBASE)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter %s.EventId reason: must be >= TAV_ANTICHEATCOMMON_REGISTEREVENT_CUSTOMEVENTBASE",
                Record);
        return TAV_InvalidParameters;
    }
    if (!Options->EventName || !*Options->EventName)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.EventName reason: must not be empty or null", Record);
        return TAV_InvalidParameters;
    }
    if (!IsGameplayName(Options->EventName))
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter %s.EventName reason: must contain only characters 0-9, A-Z, a-z, '_', '-'", Record);
        return TAV_InvalidParameters;
    }
    if (Options->ParamDefsCount > TAV_ANTICHEATCOMMON_REGISTEREVENT_MAX_PARAMDEFSCOUNT)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter range %s.ParamDefsCount (%d), expected (%d) to (%d) ",
                Record, int32(Options->ParamDefsCount), 0, TAV_ANTICHEATCOMMON_REGISTEREVENT_MAX_PARAMDEFSCOUNT);
        return TAV_InvalidParameters;
    }
    // A null array is fine as long as the count is 0.
    if (Options->ParamDefsCount > 0 && !Options->ParamDefs)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"Invalid parameter %s.ParamDefs reason: must not be null", Record);
        return TAV_InvalidParameters;
    }
    // Every parameter is checked before the definition is created, so one bad parameter rejects
    // the whole event.
    for (uint32 Index = 0; Index < Options->ParamDefsCount; ++Index)
    {
        const TAV_AntiCheatCommon_RegisterEventParamDef& Param = Options->ParamDefs[Index];
        if (!Param.ParamName || !*Param.ParamName)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter %s.ParamDefs[i].ParamName reason: must not be empty or null", Record);
            return TAV_InvalidParameters;
        }
        if (!IsGameplayName(Param.ParamName))
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter %s.ParamDefs[i].ParamName reason: must contain only characters 0-9, A-Z, "
                    u"a-z, '_', '-'",
                    Record);
            return TAV_InvalidParameters;
        }
        if (Param.ParamType == TAV_ACCEPT_Invalid)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter %s.ParamDefs[i].ParamType reason: must not be TAV_ACCEPT_Invalid", Record);
            return TAV_InvalidParameters;
        }
    }
    // The session's rings are built once, in BeginSession, from the events known by then. An event
    // added later would have no ring to write to.
    if (bRegistrationLocked.load())
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"RegisterEvent cannot be called after BeginSession");
        return TAV_InvalidState;
    }
    std::lock_guard Guard(Lock);
    // Ids are unique across player and game events alike, and a second registration doesn't
    // replace the first.
    if (Registry.Find(Options->EventId))
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"EventId %u already exists", Options->EventId);
        return TAV_InvalidParameters;
    }
    const FGameplayDataEventDefinitionPtr Definition = MakeShared<FGameplayDataEventDefinition>();
    if (!Definition)
        return TAV_UnexpectedError;
    // The names are copied, so the caller's strings need not outlive the call.
    Definition->EventId = Options->EventId;
    AssignGameplayText(Definition->Name, Options->EventName);
    Definition->EventType = Options->EventType;
    for (uint32 Index = 0; Index < Options->ParamDefsCount; ++Index)
    {
        FGameplayDataParamDef& Param = Definition->ParamDefs[Definition->ParamDefs.AddDefaulted()];
        AssignGameplayText(Param.Name, Options->ParamDefs[Index].ParamName);
        Param.Type = Options->ParamDefs[Index].ParamType;
        // Parameters are packed without gaps in registration order: types 1, 3 and 8 give 8 + 4 +
        // 16 = 28 bytes, which with the 24-byte header makes a ring stride of 52.
        Definition->ParamBlockSize += GameplayParamSize(Param.Type);
    }
    // The map serves lookups by id, while the array keeps registration order for RegistryCopy and
    // for the game event rings.
    Registry.Add(Options->EventId, Definition);
    RegistryOrder.Add(Definition);
    // Player events get a list of their own so that AddPlayer doesn't walk the game events for
    // each new player.
    if (Definition->EventType == TAV_ACCET_PlayerEvent)
        PlayerEvents.Add(Definition);
    return TAV_Success;
}

// Copies the pointers under the lock, so the caller can walk the list without holding it.
void FKessrow::RegistryCopy(TArray<FGameplayDataEventDefinitionPtr>& Out) const
{
    std::lock_guard Guard(Lock);
    Out = RegistryOrder;
}

// The caller must hold Lock, as BeginSession and AddPlayer do, because this reads the registry
// lists without taking it.
FGameplayEventRingMap FKessrow::MakeEventRings(int32 EventType, TArray<uint32>& Order) const
{
    FGameplayEventRingMap Rings;
    const TArray<FGameplayDataEventDefinitionPtr>& Source =
        EventType == TAV_ACCET_PlayerEvent ? PlayerEvents : RegistryOrder;
    for (const FGameplayDataEventDefinitionPtr& Definition : Source)
    {
        // RegistryOrder mixes both types, so the game rings depend on this test.
        if (Definition->EventType != EventType)
            continue;
        // An event whose ring can't be allocated is left out of both the map and Order, which
        // keeps the two in step. LogEvent then answers TAV_InvalidParameters for it.
        if (FGameplayDataEventRingPtr Ring = MakeShared<FGameplayDataEventRing>(Definition))
        {
            Rings.Add(Definition->EventId, std::move(Ring));
            Order.Add(Definition->EventId);
        }
    }
    return Rings;
}

// ---- Log calls --------------------------------------------------------------------------------------------------

TAV_EResult FKessrow::LogEvent(const TAV_AntiCheatCommon_LogEventOptions* Options)
{
    // A client handle selects that player's rings and a null handle selects the session's. Both
    // paths end with a ring and a stamp source, and the rest of the call is shared.
    if (const TAV_EResult Gated = Gate(OpLogEvent); Gated != TAV_Success)
        return Gated;
    if (Options->ApiVersion != 1)
        return TAV_IncompatibleVersion;
    FGameplayDataEventDefinitionPtr Definition;
    {
        // The lock covers the lookup alone, since FindPlayer below takes it again. The copied
        // pointer keeps the definition alive afterwards.
        std::lock_guard Guard(Lock);
        const FGameplayDataEventDefinitionPtr* Found = Registry.Find(Options->EventId);
        if (!Found)
            return TAV_NotConfigured;
        Definition = *Found;
    }
    // A bare pointer is enough because Player or Log, declared in the same scope, keeps the ring's
    // owner alive until the call returns.
    FGameplayDataEventRing* Ring = nullptr;
    FGameplayStampSource Stamps;
    FGameplayDataPlayerPtr Player;
    FGameplayDataSessionLogPtr Log;
    if (Options->ClientHandle)
    {
        // The handle and the event's type must agree: a player event needs a handle and a game
        // event must come without one.
        if (Definition->EventType != TAV_ACCET_PlayerEvent)
            return TAV_InvalidParameters;
        // Unlike the other player calls, an unknown handle is reported here as TAV_NotFound.
        Player = FindPlayer(Options->ClientHandle);
        if (!Player)
            return TAV_NotFound;
        const FGameplayDataEventRingPtr* Found = Player->Events.Find(Options->EventId);
        if (!Found)
            return TAV_InvalidParameters;
        Ring = Found->Get();
        Stamps = Player->Stamps;
    }
    else
    {
        if (Definition->EventType != TAV_ACCET_GameEvent)
            return TAV_InvalidParameters;
        {
            std::lock_guard Guard(Lock);
            Log = SessionLog;
        }
        // A missing session log and a missing ring end in the same error.
        const FGameplayDataEventRingPtr* Found = Log ? Log->Events.Find(Options->EventId) : nullptr;
        if (!Found)
            return TAV_InvalidParameters;
        Ring = Found->Get();
        Stamps = Log->Stamps;
    }
    // Count and types are settled before Write, because Write clears the oldest slot of a full
    // ring. A refused call must not cost an entry.
    const int32 Count = Definition->ParamDefs.Num();
    if (int32(Options->ParamsCount) != Count || (Count > 0 && !Options->Params))
        return TAV_InvalidParameters;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // Values are matched to the definition by position. The block stores no types, so a reader
        // depends on the definition to know what each byte range holds.
        if (Options->Params[Index].ParamValueType != Definition->ParamDefs[Index].Type)
            return TAV_InvalidParameters;
    }

    uint8* Entry = Ring->Write();
    // The header is filled in a local and copied over because a slot may be misaligned for it: one
    // 4-byte parameter gives a stride of 28, so the second slot starts at byte 28, which isn't a
    // multiple of 8.
    FGameplayEntryHeader Header;
    Stamps.Stamp(Header, Now(), Tick64());
    std::memcpy(Entry, &Header, sizeof(Header));
    uint8* Block = Entry + sizeof(Header);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const TAV_AntiCheatCommon_LogEventParamValue& Value = Options->Params[Index];
        const int32 Type = Definition->ParamDefs[Index].Type;
        const int32 Size = GameplayParamSize(Type);
        // 39 bytes of text and the NUL. The copy also zero-fills the rest, so nothing past the
        // text is left over.
        if (Type == TAV_ACCEPT_String)
            CopyGameplayText(reinterpret_cast<char*>(Block), 39, Value.ParamValue.String);
        else if (Size > 0)
            std::memcpy(Block, &Value.ParamValue, size_t(Size));
        // Steps by the same sizes that RegisterEvent added up, so the last value ends exactly at
        // the end of the block. A type of size 0 writes nothing and doesn't move the position.
        Block += Size;
    }
    return TAV_Success;
}

TAV_EResult FKessrow::LogGameRoundStart(const TAV_AntiCheatCommon_LogGameRoundStartOptions* Options)
{
    FGameplayDataSessionLogPtr Log;
    // With no session log, Opened is TAV_Success, so the call succeeds and records nothing.
    if (const TAV_EResult Opened = OpenSessionLog(OpLogGameRoundStart, Options->ApiVersion == 1, Log);
        Opened != TAV_Success || !Log)
        return Opened;
    FGameplayRoundStartEntry& Entry = Log->WriteRoundStart();
    Log->Stamps.Stamp(Entry.Header, Now(), Tick64());
    // The slot may still hold an older round, so each text is replaced. A null text becomes the
    // empty one.
    AssignGameplayText(Entry.TextA, Options->RoundStartTextA);
    AssignGameplayText(Entry.TextB, Options->RoundStartTextB);
    AssignGameplayText(Entry.TextC, Options->RoundStartTextC);
    Entry.Value = Options->RoundStartValue;
    return TAV_Success;
}

TAV_EResult FKessrow::LogGameRoundEnd(const TAV_AntiCheatCommon_LogGameRoundEndOptions* Options)
{
    FGameplayDataSessionLogPtr Log;
    if (const TAV_EResult Opened = OpenSessionLog(OpLogGameRoundEnd, Options->ApiVersion == 1, Log);
        Opened != TAV_Success || !Log)
        return Opened;
    // This ring clears its slot on Write, so only the fields with a value need setting.
    FGameplayRoundEndEntry& Entry = Log->RoundEnds.Write();
    Log->Stamps.Stamp(Entry.Header, Now(), Tick64());
    Entry.Value = Options->RoundEndValue;
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerSpawn(const TAV_AntiCheatCommon_LogPlayerSpawnOptions* Options)
{
    FGameplayDataPlayerPtr Player;
    if (const TAV_EResult Opened =
            OpenPlayerLog(OpLogPlayerSpawn, Options->ApiVersion == 1, true, Options->PlayerHandle, Player);
        Opened != TAV_Success || !Player)
        return Opened;
    // Write moves the ring on at once, so it is called only after every check has passed.
    FGameplaySpawnEntry& Entry = Player->Spawns.Write();
    Player->Stamps.Stamp(Entry.Header, Now(), Tick64());
    Entry.ValueA = Options->SpawnValueA;
    Entry.ValueB = Options->SpawnValueB;
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerDespawn(const TAV_AntiCheatCommon_LogPlayerDespawnOptions* Options)
{
    FGameplayDataPlayerPtr Player;
    if (const TAV_EResult Opened =
            OpenPlayerLog(OpLogPlayerDespawn, Options->ApiVersion == 1, true, Options->PlayerHandle, Player);
        Opened != TAV_Success || !Player)
        return Opened;
    FGameplayDespawnEntry& Entry = Player->Despawns.Write();
    Player->Stamps.Stamp(Entry.Header, Now(), Tick64());
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerRevive(const TAV_AntiCheatCommon_LogPlayerReviveOptions* Options)
{
    FGameplayDataPlayerPtr Player;
    if (const TAV_EResult Opened =
            OpenPlayerLog(OpLogPlayerRevive, Options->ApiVersion == 1, true, Options->RevivedPlayerHandle, Player);
        Opened != TAV_Success || !Player)
        return Opened;
    // The reviver is looked up separately and may be unknown. The entry belongs to the revived
    // player either way.
    const FGameplayDataPlayerPtr Reviver = FindPlayer(Options->ReviverPlayerHandle);
    FGameplayReviveEntry& Entry = Player->Revives.Write();
    Player->Stamps.Stamp(Entry.Header, Now(), Tick64());
    // Player numbers start at 1, so 0 can stand for an unknown reviver.
    Entry.ReviverNumber = Reviver ? Reviver->PlayerNumber : 0;
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerTick(const TAV_AntiCheatCommon_LogPlayerTickOptions* Options)
{
    FGameplayDataPlayerPtr Player;
    // Both vectors are required here, so the copies below always have a source.
    if (const TAV_EResult Opened =
            OpenPlayerLog(OpLogPlayerTick, Options->ApiVersion == 2, Options->PlayerVector3 && Options->PlayerVector4,
                          Options->PlayerHandle, Player);
        Opened != TAV_Success || !Player)
        return Opened;
    const double Time = Now();
    // Ticks that come too fast are dropped, yet the caller still gets success. With the default
    // interval of 0.016666 s and a tick kept at 10.000, one at 10.010 is dropped and one at 10.020
    // is kept.
    if (Time - Player->LastTickTime < Player->MinTickInterval)
        return TAV_Success;
    // Moves only for a kept tick. If dropped ticks moved it too, a caller that ticks every 10 ms
    // would never get another entry in.
    Player->LastTickTime = Time;
    FGameplayTickEntry& Entry = Player->Ticks.Write();
    // Uses the time already read, so the stamp agrees with the interval check.
    Player->Stamps.Stamp(Entry.Header, Time, Tick64());
    CopyGameplayFloats(Entry.Vector3, Options->PlayerVector3, 3);
    CopyGameplayFloats(Entry.Vector4, Options->PlayerVector4, 4);
    Entry.bFlag = Options->bPlayerFlag ? 1 : 0;
    Entry.Float = Options->PlayerFloat;
    Entry.Value = Options->PlayerValue;
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerUseWeapon(const TAV_AntiCheatCommon_LogPlayerUseWeaponOptions* Options)
{
    // OpenPlayerLog doesn't fit here: the handle lies inside WeaponUseData, which has to be tested
    // for null before it can be read.
    if (const TAV_EResult Gated = Gate(OpLogPlayerUseWeapon); Gated != TAV_Success)
        return Gated;
    if (Options->ApiVersion != 2)
        return TAV_IncompatibleVersion;
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* Data = Options->WeaponUseData;
    if (!Data || !Data->PlayerVector3 || !Data->PlayerVector4)
        return TAV_InvalidParameters;
    const FGameplayDataPlayerPtr Player = FindPlayer(Data->PlayerHandle);
    if (!Player)
        return TAV_Success;
    FGameplayWeaponEntry& Entry = Player->WeaponUses.Write();
    Player->Stamps.Stamp(Entry.Header, Now(), Tick64());
    FillGameplayWeapon(Entry, *Data);
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerUseAbility(const TAV_AntiCheatCommon_LogPlayerUseAbilityOptions* Options)
{
    FGameplayDataPlayerPtr Player;
    if (const TAV_EResult Opened =
            OpenPlayerLog(OpLogPlayerUseAbility, Options->ApiVersion == 1, true, Options->PlayerHandle, Player);
        Opened != TAV_Success || !Player)
        return Opened;
    FGameplayAbilityEntry& Entry = Player->AbilityUses.Write();
    Player->Stamps.Stamp(Entry.Header, Now(), Tick64());
    Entry.ValueA = Options->AbilityValueA;
    Entry.ValueB = Options->AbilityValueB;
    Entry.ValueC = Options->AbilityValueC;
    return TAV_Success;
}

TAV_EResult FKessrow::LogPlayerTakeDamage(const TAV_AntiCheatCommon_LogPlayerTakeDamageOptions* Options)
{
    // The entry goes into the victim's ring only, and the attacker appears in it by number. As in
    // LogPlayerUseWeapon, the checks are spelled out so that the version is settled before the
    // other fields are read.
    if (const TAV_EResult Gated = Gate(OpLogPlayerTakeDamage); Gated != TAV_Success)
        return Gated;
    if (Options->ApiVersion < 2 || Options->ApiVersion > 3)
        return TAV_IncompatibleVersion;
    if (!Options->VictimHandle || !Options->VictimVector3 || !Options->VictimVector4)
        return TAV_InvalidParameters;
    // Only source kind 1 demands an attacker with both vectors. For other kinds they may be null,
    // and the entry then keeps number 0 and zeroed vectors.
    if (Options->DamageSourceKind == 1 &&
        (!Options->AttackerHandle || !Options->AttackerVector3 || !Options->AttackerVector4))
        return TAV_InvalidParameters;
    const FGameplayDataPlayerPtr Victim = FindPlayer(Options->VictimHandle);
    if (!Victim)
        return TAV_Success;
    // An attacker handle that isn't registered doesn't fail the call; the damage is still
    // recorded, with attacker number 0.
    const FGameplayDataPlayerPtr Attacker =
        Options->AttackerHandle ? FindPlayer(Options->AttackerHandle) : FGameplayDataPlayerPtr();
    FGameplayDamageEntry& Entry = Victim->Damages.Write();
    Victim->Stamps.Stamp(Entry.Header, Now(), Tick64());
    Entry.AttackerNumber = Attacker ? Attacker->PlayerNumber : 0;
    Entry.bFlagA = Options->bDamageFlagA ? 1 : 0;
    Entry.bFlagB = Options->bDamageFlagB ? 1 : 0;
    Entry.bFlagC = Options->bDamageFlagC ? 1 : 0;
    Entry.Value = Options->DamageValue;
    Entry.FloatA = Options->DamageFloatA;
    Entry.FloatB = Options->DamageFloatB;
    Entry.SourceKind = Options->DamageSourceKind;
    Entry.ValueB = Options->DamageValueB;
    Entry.ResultKind = Options->DamageResultKind;
    CopyGameplayFloats(Entry.AttackerVector3, Options->AttackerVector3, 3);
    CopyGameplayFloats(Entry.AttackerVector4, Options->AttackerVector4, 4);
    CopyGameplayFloats(Entry.VictimVector3, Options->VictimVector3, 3);
    CopyGameplayFloats(Entry.VictimVector4, Options->VictimVector4, 4);
    // The version is tested first, so ExtraVector3 isn't read from a version 2 structure. The flag
    // tells a vector that wasn't given from one that is all zeros.
    if (Options->ApiVersion >= 3 && Options->ExtraVector3)
    {
        Entry.bHasExtraVector = 1;
        CopyGameplayFloats(Entry.ExtraVector3, Options->ExtraVector3, 3);
    }
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* Weapon = Options->WeaponUseData;
    // Incomplete weapon data is left out rather than refused, and bHasWeapon stays 0.
    if (Weapon && Weapon->PlayerVector3 && Weapon->PlayerVector4)
    {
        Entry.bHasWeapon = 1;
        // The shot may precede the damage, so its time is the damage time less the offset, held at
        // 0 because the values are unsigned: 5000 less 1200 gives 3800, while 1000 less 1200 gives
        // 0. The weapon's serial and tick count stay 0, as it takes no stamp of its own.
        Entry.Weapon.Header.TimeMs =
            Entry.Header.TimeMs > Options->WeaponTimeOffsetMs ? Entry.Header.TimeMs - Options->WeaponTimeOffsetMs : 0;
        FillGameplayWeapon(Entry.Weapon, *Weapon);
    }
    // Result kinds 1 and 2 ask for snapshot types 2 and 3, and other kinds ask for none. The
    // request comes last, when the damage entry is complete.
    if (Options->DamageResultKind == 1 || Options->DamageResultKind == 2)
    {
        TArray<void*> Handles;
        Handles.Add(Options->VictimHandle);
        // Goes by the handle and not by the lookup above, so an unregistered attacker's handle is
        // passed on too.
        if (Options->AttackerHandle)
            Handles.Add(Options->AttackerHandle);
        RequestImmediateSnapshot(Options->DamageResultKind == 1 ? 2 : 3, Handles);
    }
    return TAV_Success;
}

// ---- Session and players ------------------------------------------------------------------------------------------

void FKessrow::BeginSession(int32 Mode, const char* InServerName)
{
    // 0 is the value State has before a session, so it can't be used to start one.
    if (Mode == 0)
        return;
    int32 Expected = 0;
    // Only the first call to move State from 0 goes on, and later calls change nothing. Mode 1 is
    // recorded, so that Gate can tell it from no session, but sets up no log and opens no
    // connection.
    if (!State.compare_exchange_strong(Expected, Mode) || Mode == 1)
        return;
    // Read once, so the session start, the session log's stamps and the first snapshot interval
    // share one origin.
    const double Time = Now();
    {
        std::lock_guard Guard(Lock);
        ServerName = WideFromUtf8(InServerName);
        SessionBegin = Time;
        LastType1Time = Time;
        LastType1Tick = Tick64();
        bRegistrationLocked.store(true);
        SessionLog = MakeShared<FGameplayDataSessionLog>();
        if (SessionLog)
        {
            // The session and all players draw from one counter, so serials put entries of
            // different rings in a single order. The pointer is bare, so the counter must outlive
            // every record that stamps with it.
            SessionLog->Stamps.Serials = &Serials;
            SessionLog->Stamps.SessionBegin = Time;
            SessionLog->Events = MakeEventRings(TAV_ACCET_GameEvent, SessionLog->EventOrder);
        }
    }
    // Called after the lock is released. The callback holds a weak pointer, so a pending
    // connection doesn't keep the store alive, and a result that arrives after the store is gone
    // is ignored.
    OpenWebSocketConnection(
        [Weak = GetWeakSelf()](TAV_EResult Result)
        {
            if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                Self->OnConnectCompleted(Result);
        });
}

bool FKessrow::AddPlayer(void* ClientHandle, const char* AccountId, const FWideString& UserId, int32 ClientType,
                         int32 ClientPlatform)
{
    {
        std::lock_guard Guard(Lock);
        // A handle already present keeps its record. Both early returns come before the number is
        // drawn, so a failed add uses none up.
        if (Players.Find(ClientHandle))
            return false;
        const FGameplayDataPlayerPtr Player = MakeShared<FGameplayDataPlayer>();
        if (!Player)
            return false;
        Player->PlayerNumber = GGameplayNextPlayerNumber.fetch_add(1);
        AssignGameplayText(Player->AccountId, AccountId);
        Utf8FromWide(UserId, Player->UserId);
        // Null gives the empty text, so the field is NUL-terminated even before
        // SetPlayerBackendSessionId supplies an id.
        AssignGameplayText(Player->BackendSessionId, nullptr);
        Player->ClientType = ClientType;
        Player->ClientPlatform = ClientPlatform;
        Player->Stamps.Serials = &Serials;
        // The same origin as the session log's, so times in player and session entries can be
        // compared directly.
        Player->Stamps.SessionBegin = SessionBegin;
        // Each player has rings of its own, which lets LogEvent find the right one by event id
        // alone.
        Player->Events = MakeEventRings(TAV_ACCET_PlayerEvent, Player->EventOrder);
        Players.Add(ClientHandle, Player);
        // A weak pointer, so the queue doesn't keep a player alive; the map holds the owning one.
        Added.Add(TWeakPointer<FGameplayDataPlayer>(Player));
    }
    // Posted outside the lock, once the player is in both the map and the queue.
    PostPlayersJob(JobAdded);
    return true;
}

bool FKessrow::RemovePlayer(void* ClientHandle)
{
    {
        std::lock_guard Guard(Lock);
        const FGameplayDataPlayerPtr* Found = Players.Find(ClientHandle);
        if (!Found)
            return false;
        // Must come before the map removal: Found points into the map, and the queue's pointer
        // keeps the record alive after the map lets go of it.
        Removed.Add(*Found);
        Players.Remove(ClientHandle);
    }
    PostPlayersJob(JobRemoved);
    return true;
}

bool FKessrow::SetPlayerDetails(void* ClientHandle, int32 ClientDetailFlags, int32 ClientInputKind)
{
    // Returns false for an unknown handle, in which case nothing is queued.
    const FGameplayDataPlayerPtr Player = FindPlayer(ClientHandle);
    if (!Player)
        return false;
    Player->ClientDetailFlags = ClientDetailFlags;
    Player->ClientInputKind = ClientInputKind;
    // Queued after both fields are set, so the update covers them together.
    QueuePlayerChanged(Player);
    return true;
}

void FKessrow::SetPlayerBackendSessionId(void* ClientHandle, const FWideString& SessionId)
{
    // An id for a player who has already been removed is dropped silently.
    const FGameplayDataPlayerPtr Player = FindPlayer(ClientHandle);
    if (!Player)
        return;
    Utf8FromWide(SessionId, Player->BackendSessionId);
    QueuePlayerChanged(Player);
}

void FKessrow::QueuePlayerChanged(const FGameplayDataPlayerPtr& Player)
{
    {
        std::lock_guard Guard(Lock);
        // A player waits in the queue at most once. If the details and the backend session id both
        // change before the queue is emptied, there is one entry, although a job is posted for
        // each change.
        if (!Changed.Contains(Player))
            Changed.Add(Player);
    }
    PostPlayersJob(JobUpdated);
}
} // namespace Vell::Tarnwick
