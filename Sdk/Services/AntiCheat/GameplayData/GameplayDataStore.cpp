/// \file The gameplay-data records' helpers: parameter sizes, text and time stamps, and the event rings.
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataStore.h"

#include <cmath>

namespace Vell::Tarnwick
{
// FKessrow::RegisterEvent adds these sizes up into ParamBlockSize and LogEvent steps through the
// block by them, so both must see the same size for a type.
int32 GameplayParamSize(int32 ParamType)
{
    switch (ParamType)
    {
    case 1:
    case 5:
    case 6:
        return 8;
    case 2:
        return 40;
    case 3:
    case 4:
        return 4;
    case 7:
        return 12;
    case 8:
        return 16;
    default:
        return 0;
    }
}

void CopyGameplayText(char* Out, int32 MaxBytes, const char* Text)
{
    // Out needs room for MaxBytes + 1 bytes. Clearing them first supplies the NUL, so the copy
    // below doesn't add one.
    std::memset(Out, 0, size_t(MaxBytes) + 1);
    if (!Text)
        return;
    int32 Length = int32(strnlen(Text, size_t(MaxBytes) + 1));
    if (Length > MaxBytes)
    {
        // Never half a code point: back off over continuation bytes to the lead byte, which goes too.
        Length = MaxBytes;
        // Text[Length] is the first byte dropped. With MaxBytes 16 and a two-byte character at
        // bytes 15 and 16, Text[16] is a continuation byte, so Length becomes 15 and the lead byte
        // is cut as well.
        while (Length > 0 && (uint8(Text[Length]) & 0xC0) == 0x80)
            --Length;
    }
    std::memcpy(Out, Text, size_t(Length));
}

uint64 GameplayMilliseconds(double Seconds)
{
    // Written as a negated test so that NaN gives 0 too.
    if (!(Seconds > 0.0))
        return 0;
    // 1.9999 s becomes 19999000 units and then 1999 ms.
    const int64 HundredNanoseconds = int64(std::floor(Seconds * 10000000.0 + 0.5));
    return uint64(double(HundredNanoseconds) * 0.0001);
}

void AssignGameplayText(TArray<char>& Out, const char* Text)
{
    Out.Reset();
    if (Text)
        Out.Append(Text, int32(std::strlen(Text)));
    Out.Add('\0');
}

void FGameplayStampSource::Stamp(FGameplayEntryHeader& Header, double Now, uint64 Tick) const
{
    Header.TimeMs = GameplayMilliseconds(Now - SessionBegin);
    Header.TickCount = Tick;
    Header.Serial = Serials ? Serials->fetch_add(1) : 0;
    Header.Padding = 0;
}

FGameplayDataEventRing::FGameplayDataEventRing(const FGameplayDataEventDefinitionPtr& InDefinition)
    : Definition(InDefinition), Stride(int32(sizeof(FGameplayEntryHeader)) + InDefinition->ParamBlockSize)
{
    Storage.SetNumZeroed(Stride * Capacity);
}

uint8* FGameplayDataEventRing::Write()
{
    // The index starts at 4, so writes land on 3, 2, 1, 0 and then on 3 again, over the oldest
    // entry.
    WriteIndex = (WriteIndex == 0 ? Capacity : WriteIndex) - 1;
    Count = Count + 1 < Capacity ? Count + 1 : Capacity;
    uint8* Entry = Storage.GetData() + WriteIndex * Stride;
    std::memset(Entry, 0, size_t(Stride));
    return Entry;
}

FGameplayRoundStartEntry& FGameplayDataSessionLog::WriteRoundStart()
{
    // Unlike the other rings, the slot isn't cleared, so the caller must set every field.
    RoundStartWrite = (RoundStartWrite == 0 ? RoundCapacity : RoundStartWrite) - 1;
    RoundStartCount = RoundStartCount + 1 < RoundCapacity ? RoundStartCount + 1 : RoundCapacity;
    return RoundStarts[RoundStartWrite];
}
} // namespace Vell::Tarnwick
