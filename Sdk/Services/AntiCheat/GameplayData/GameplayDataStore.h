/// \file The gameplay-data store's records: event definitions, the fixed rings of the latest entries, the session
/// log and the player records, with the entry layouts the snapshots read.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"

#include <atomic>
#include <cstring>

namespace Vell::Tarnwick
{
// The 32-bit keys of the event maps: the bucket is the id masked by the bucket count.
struct FGameplayEventIdTraits
{
    static uint32 Hash(uint32 Key) { return Key; }
    static bool Equals(uint32 A, uint32 B) { return A == B; }
};

// Bytes a value of a parameter type occupies in an entry's parameter block (0 for types that carry none).
int32 GameplayParamSize(int32 ParamType);
// Text stores: at most MaxBytes of the UTF-8 text (cut before a split code point), then NUL, zero-filled to
// MaxBytes + 1.
void CopyGameplayText(char* Out, int32 MaxBytes, const char* Text);
// Milliseconds of a span in seconds: rounded to 100 ns, then truncated to milliseconds.
uint64 GameplayMilliseconds(double Seconds);

struct FGameplayDataParamDef
{
    TAV_BITWISE_RELOCATABLE;
    TArray<char> Name; // NUL-terminated
    int32 Type = 0;
};

struct FGameplayDataEventDefinition
{
    TAV_SDK_HEAP_OBJECT
    uint32 EventId = 0;
    TArray<char> Name; // NUL-terminated
    int32 EventType = 0;
    TArray<FGameplayDataParamDef> ParamDefs;
    int32 ParamBlockSize = 0;
};
using FGameplayDataEventDefinitionPtr = TSharedPointer<FGameplayDataEventDefinition>;

struct FGameplayEntryHeader
{
    uint64 TimeMs;
    uint64 TickCount;
    uint32 Serial;
    uint32 Padding;
};
static_assert(sizeof(FGameplayEntryHeader) == 24);

struct FGameplaySpawnEntry
{
    FGameplayEntryHeader Header;
    uint32 ValueA;
    uint32 ValueB;
};
struct FGameplayDespawnEntry
{
    FGameplayEntryHeader Header;
};
struct FGameplayReviveEntry
{
    FGameplayEntryHeader Header;
    uint32 ReviverNumber;
    uint32 Padding;
};
struct FGameplayTickEntry
{
    FGameplayEntryHeader Header;
    float Vector3[3];
    float Vector4[4];
    uint8 bFlag;
    uint8 Padding[3];
    float Float;
    int32 Value;
};
struct FGameplayWeaponEntry
{
    FGameplayEntryHeader Header;
    float Vector3[3];
    float Vector4[4];
    uint8 bFlagA;
    uint8 bFlagB;
    char Name[17];
    uint8 Padding;
};
struct FGameplayAbilityEntry
{
    FGameplayEntryHeader Header;
    uint32 ValueA;
    uint32 ValueB;
    uint32 ValueC;
    uint32 Padding;
};
struct FGameplayDamageEntry
{
    FGameplayEntryHeader Header;
    uint32 AttackerNumber;
    uint8 bFlagA;
    uint8 bFlagB;
    uint8 bFlagC;
    uint8 Padding0;
    uint32 Value;
    float FloatA;
    float FloatB;
    int32 SourceKind;
    int32 ValueB;
    int32 ResultKind;
    float AttackerVector3[3];
    float AttackerVector4[4];
    float VictimVector3[3];
    float VictimVector4[4];
    uint8 bHasExtraVector;
    uint8 Padding1[3];
    float ExtraVector3[3];
    uint8 bHasWeapon;
    uint8 Padding2[7];
    FGameplayWeaponEntry Weapon;
};
struct FGameplayRoundEndEntry
{
    FGameplayEntryHeader Header;
    uint32 Value;
    uint32 Padding;
};
static_assert(sizeof(FGameplaySpawnEntry) == 32 && sizeof(FGameplayDespawnEntry) == 24);
static_assert(sizeof(FGameplayReviveEntry) == 32 && sizeof(FGameplayTickEntry) == 64);
static_assert(sizeof(FGameplayWeaponEntry) == 72 && sizeof(FGameplayAbilityEntry) == 40);
static_assert(sizeof(FGameplayDamageEntry) == 208);

// The N latest entries of one kind. The newest is at WriteIndex, older ones follow upward (wrapping).
template <typename EntryType, int32 Capacity> struct TGameplayDataRing
{
    EntryType Entries[Capacity];
    int32 WriteIndex = Capacity;
    int32 Count = 0;

    TGameplayDataRing() { std::memset(static_cast<void*>(Entries), 0, sizeof(Entries)); }
    // The slot of a new entry, zeroed.
    EntryType& Write()
    {
        WriteIndex = (WriteIndex == 0 ? Capacity : WriteIndex) - 1;
        Count = Count + 1 < Capacity ? Count + 1 : Capacity;
        EntryType& Entry = Entries[WriteIndex];
        std::memset(static_cast<void*>(&Entry), 0, sizeof(EntryType));
        return Entry;
    }
    // Age 0 is the newest.
    const EntryType& At(int32 Age) const { return Entries[(WriteIndex + Age) % Capacity]; }
};

// A ring of logged events of one definition: header then the parameter block, capacity 4.
struct FGameplayDataEventRing
{
    TAV_SDK_HEAP_OBJECT
    static constexpr int32 Capacity = 4;
    FGameplayDataEventDefinitionPtr Definition;
    TArray<uint8> Storage; // Capacity strides, allocated once
    int32 Stride = 0;
    int32 WriteIndex = Capacity;
    int32 Count = 0;

    explicit FGameplayDataEventRing(const FGameplayDataEventDefinitionPtr& InDefinition);
    uint8* Write();
    const uint8* At(int32 Age) const { return Storage.GetData() + ((WriteIndex + Age) % Capacity) * Stride; }
};
using FGameplayDataEventRingPtr = TSharedPointer<FGameplayDataEventRing>;
using FGameplayEventRingMap = THashMap<uint32, FGameplayDataEventRingPtr, FGameplayEventIdTraits>;

struct FGameplayRoundStartEntry
{
    TAV_BITWISE_RELOCATABLE;
    FGameplayEntryHeader Header;
    TArray<char> TextA; // NUL-terminated, as every text here
    TArray<char> TextB;
    TArray<char> TextC;
    uint32 Value = 0;
};

// What the entries of one session or player stamp themselves with.
struct FGameplayStampSource
{
    std::atomic<uint32>* Serials = nullptr;
    double SessionBegin = 0.0;
    // The header of an entry logged now.
    void Stamp(FGameplayEntryHeader& Header, double Now, uint64 Tick) const;
};

struct FGameplayDataSessionLog
{
    TAV_SDK_HEAP_OBJECT
    static constexpr int32 RoundCapacity = 4;
    FGameplayStampSource Stamps;
    FGameplayRoundStartEntry RoundStarts[RoundCapacity];
    int32 RoundStartWrite = RoundCapacity;
    int32 RoundStartCount = 0;
    TGameplayDataRing<FGameplayRoundEndEntry, RoundCapacity> RoundEnds;
    FGameplayEventRingMap Events;
    TArray<uint32> EventOrder; // the ring map's ids in registration order

    FGameplayRoundStartEntry& WriteRoundStart();
    const FGameplayRoundStartEntry& RoundStartAt(int32 Age) const
    {
        return RoundStarts[(RoundStartWrite + Age) % RoundCapacity];
    }
};
using FGameplayDataSessionLogPtr = TSharedPointer<FGameplayDataSessionLog>;

struct FGameplayDataPlayer
{
    TAV_SDK_HEAP_OBJECT
    uint32 PlayerNumber = 0;
    TArray<char> AccountId; // NUL-terminated UTF-8, as the other texts
    TArray<char> UserId;
    TArray<char> BackendSessionId;
    int32 ClientType = 0;
    int32 ClientPlatform = 0;
    int32 ClientDetailFlags = 0;
    int32 ClientInputKind = 0;
    FGameplayStampSource Stamps;
    double LastTickTime = 0.0;
    double MinTickInterval = 0.016666;

    TGameplayDataRing<FGameplaySpawnEntry, 4> Spawns;
    TGameplayDataRing<FGameplayDespawnEntry, 4> Despawns;
    TGameplayDataRing<FGameplayReviveEntry, 4> Revives;
    TGameplayDataRing<FGameplayTickEntry, 256> Ticks;
    TGameplayDataRing<FGameplayWeaponEntry, 32> WeaponUses;
    TGameplayDataRing<FGameplayAbilityEntry, 32> AbilityUses;
    TGameplayDataRing<FGameplayDamageEntry, 32> Damages;
    FGameplayEventRingMap Events;
    TArray<uint32> EventOrder;
};
using FGameplayDataPlayerPtr = TSharedPointer<FGameplayDataPlayer>;

// Sets Out to the NUL-terminated copy of Text (null: the empty text).
void AssignGameplayText(TArray<char>& Out, const char* Text);
} // namespace Vell::Tarnwick
