/// \file FArchive state, strings, packed integers, arrays and custom versions; FForwardingArchive's chain.
#include "Core/Serialization/Archive.h"

#include <cstring>
#include <new>

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Version/BuildVersion.h"

namespace
{
inline void SwapBytes(void* Data, int32_t Size)
{
    auto* Bytes = static_cast<uint8_t*>(Data);
    for (int32_t Low = 0, High = Size - 1; Low < High; ++Low, --High)
    {
        const uint8_t Temp = Bytes[Low];
        Bytes[Low] = Bytes[High];
        Bytes[High] = Temp;
    }
}

template <typename T> T* NewOnSdkHeap()
{
    void* Memory = GetSdkAllocator().Allocate(sizeof(T), alignof(T));
    if (Memory == nullptr)
        SdkOutOfMemory(sizeof(T));
    return new (Memory) T();
}

template <typename T> void DeleteOnSdkHeap(T* Object)
{
    if (Object != nullptr)
    {
        Object->~T();
        GetSdkAllocator().Free(Object);
    }
}
} // namespace

FArchive::FArchive() : ReadWindow(&OwnWindow)
{
    SetBuildVersion(FBuildVersion::Current());
}

FArchive::FArchive(const FArchive& Other) : ReadWindow(&OwnWindow)
{
    CopyStateFrom(Other);
}

FArchive::~FArchive()
{
    DeleteOnSdkHeap(CustomVersions);
    DeleteOnSdkHeap(ContextStack);
}

void FArchive::CopyStateFrom(const FArchive& Other)
{
    VersionStamp1 = Other.VersionStamp1;
    VersionStamp2 = Other.VersionStamp2;
    BuildMajor = Other.BuildMajor;
    BuildMinor = Other.BuildMinor;
    BuildPatch = Other.BuildPatch;
    BuildChangelist = Other.BuildChangelist;
    VersionStamp3 = Other.VersionStamp3;
    VersionStamp4 = Other.VersionStamp4;
    std::memcpy(FurtherFlags, Other.FurtherFlags, sizeof(FurtherFlags));
    MaxStringSize = Other.MaxStringSize;
    FurtherReference1 = Other.FurtherReference1;
    FurtherReference2 = Other.FurtherReference2;
    for (int32_t Byte = 0; Byte < 3; ++Byte)
        Flags[Byte] = uint8_t((Flags[Byte] & 0x80) | (Other.Flags[Byte] & 0x7F));
    Flags[3] = uint8_t((Flags[3] & 0xE0) | (Other.Flags[3] & 0x1F));
    SetFourthFlagBit1(false);
    if (Other.CustomVersions != nullptr)
    {
        if (CustomVersions == nullptr)
            CustomVersions = NewOnSdkHeap<FCustomVersionSet>();
        *CustomVersions = *Other.CustomVersions;
    }
    bCustomVersionsNeedReset = Other.bCustomVersionsNeedReset;
    CurrentContext = Other.CurrentContext;
}

void FArchive::SetBuildVersion(const FBuildVersion& Version)
{
    BuildMajor = Version.Major;
    BuildMinor = Version.Minor;
    BuildPatch = Version.Patch;
    BuildChangelist = Version.Changelist;
}

bool FArchive::IsAtEnd()
{
    const int64_t Position = GetPosition();
    return Position != -1 && Position >= GetTotalSize();
}

void FArchive::RestoreDefaults()
{
    OwnWindow = FArchiveReadWindow();
    ReadWindow = &OwnWindow;
    VersionStamp1 = 522;
    VersionStamp2 = 0;
    SetBuildVersion(FBuildVersion::Current());
    VersionStamp3 = 17;
    VersionStamp4 = 0;
    Flags[0] = Flags[1] = Flags[2] = 0;
    Flags[3] = uint8_t(Flags[3] & 0xE0);
    std::memset(FurtherFlags, 0, sizeof(FurtherFlags));
    MaxStringSize = 0;
    FurtherReference1 = FurtherReference2 = nullptr;
    DeleteOnSdkHeap(ContextStack);
    ContextStack = nullptr;
    CurrentContext = nullptr;
    MarkCustomVersionsStale();
}

// ---- Errors ----------------------------------------------------------------

void FArchive::SetFlagsOnChain(uint8_t Bits)
{
    Flags[1] |= Bits;
    for (FArchive* Archive = GetInnermostArchive(); Archive != nullptr; Archive = Archive->NextWrapper)
        Archive->Flags[1] |= Bits;
}

void FArchive::SetError()
{
    SetFlagsOnChain(1);
}

void FArchive::MarkCriticalFailure()
{
    SetFlagsOnChain(3);
}

// ---- Fixed-size transfers --------------------------------------------------

bool FArchive::TakeFromWindow(void* Out, int32_t Size)
{
    FArchiveReadWindow& Window = *ReadWindow;
    if (Window.Current == nullptr || Window.End - Window.Current < Size)
        return false;
    std::memcpy(Out, Window.Current, size_t(Size));
    Window.Current += Size;
    return true;
}

FArchive& FArchive::SerializeFixed(void* Value, int32_t Size)
{
    if (IsLoading())
    {
        if (!TakeFromWindow(Value, Size))
        {
            // A failed read leaves the caller's value as it was.
            uint8_t Bytes[8];
            std::memcpy(Bytes, Value, size_t(Size));
            SerializeBytes(Bytes, Size);
            if (IsError())
                return *this;
            std::memcpy(Value, Bytes, size_t(Size));
        }
        if (IsByteSwapping())
            SwapBytes(Value, Size);
        return *this;
    }
    if (IsByteSwapping())
    {
        uint8_t Swapped[8];
        std::memcpy(Swapped, Value, size_t(Size));
        SwapBytes(Swapped, Size);
        SerializeBytes(Swapped, Size);
        return *this;
    }
    SerializeBytes(Value, Size);
    return *this;
}

void FArchive::SerializeWord32(uint32_t& Value, int32_t /*Unused*/)
{
    SerializeFixed(&Value, 4);
}

FArchive& FArchive::SerializeUInt16(uint16_t& Value)
{
    return SerializeFixed(&Value, 2);
}

FArchive& FArchive::SerializeUInt64(uint64_t& Value)
{
    return SerializeFixed(&Value, 8);
}

int32_t FArchive::SerializeVarUInt32(uint32_t& Value)
{
    if (IsLoading())
    {
        uint32_t Result = 0;
        // Five bytes carry all 32 bits; a longer run is corrupt and would shift past the word.
        for (int32_t Index = 0; Index < 5; ++Index)
        {
            uint8_t Byte = 0;
            SerializeBytes(&Byte, 1);
            if (IsError())
                return Index;
            Result |= uint32_t(Byte >> 1) << (7 * Index);
            if ((Byte & 1) == 0)
            {
                Value = Result;
                return Index;
            }
        }
        SetError();
        return 4;
    }
    uint32_t Remaining = Value;
    int32_t Written = 0;
    while (Remaining >= 128)
    {
        uint8_t Byte = uint8_t(((Remaining & 0x7F) << 1) | 1);
        SerializeBytes(&Byte, 1);
        Remaining >>= 7;
        ++Written;
    }
    uint8_t Last = uint8_t(Remaining << 1);
    SerializeBytes(&Last, 1);
    return Written;
}

void FArchive::SerializeBitRun(void* Data, int64_t BitCount)
{
    if (BitCount <= 0)
        return;
    const int64_t ByteCount = (BitCount + 7) / 8;
    SerializeBytes(Data, ByteCount);
    if (IsLoading() && (BitCount & 7) != 0)
        static_cast<uint8_t*>(Data)[ByteCount - 1] &= uint8_t((1u << (BitCount & 7)) - 1);
}

// ---- Bounds on counts read from outside data -------------------------------

int64_t FArchive::RemainingBytes()
{
    const int64_t Total = GetTotalSize();
    const int64_t Position = GetPosition();
    if (Total < 0 || Position < 0)
        return -1;
    const int64_t InWindow = ReadWindow->Current != nullptr ? ReadWindow->End - ReadWindow->Current : 0;
    return Total > Position ? Total - Position + InWindow : InWindow;
}

bool FArchive::CheckCountFits(int64_t Count, int64_t MinBytesEach)
{
    const int64_t Remaining = RemainingBytes();
    if (Remaining >= 0 && Count > Remaining / MinBytesEach)
    {
        SetError();
        return false;
    }
    return true;
}

bool FArchive::ReadElementCount(int32_t& Count, int32_t MaxCount, int64_t MinBytesEach)
{
    SerializeInt32(Count);
    if (IsError() || Count < 0 || Count > MaxCount || !CheckCountFits(Count, MinBytesEach))
    {
        SetError();
        return false;
    }
    return true;
}

// ---- Strings ----------------------------------------------------------------

FArchive& FArchive::SerializeWideString(FWideString& Value)
{
    if (IsLoading())
        ReadWideString(Value);
    else
        WriteWideString(Value);
    return *this;
}

void FArchive::WriteWideString(const FWideString& Value)
{
    const TArray<char16_t>& Units = Value.GetCharArray();
    ReportMemoryUse(int64_t(Units.Num()) * 2, int64_t(Units.Max()) * 2);
    const int32_t Length = Value.Len();
    const char16_t* Text = *Value;

    bool bWide = IsForcingUtf16();
    char Narrow[256];
    if (!bWide && Length < int32_t(sizeof(Narrow)) - 4)
    {
        // Short text, the common case: narrowed and checked in one pass, then the count and the text written with
        // one call (the count in the archive's byte order).
        char16_t High = 0;
        for (int32_t Index = 0; Index < Length; ++Index)
        {
            High |= Text[Index] & 0xFF80;
            Narrow[4 + Index] = char(Text[Index]);
        }
        if (High == 0)
        {
            int32_t Count = Length > 0 ? Length + 1 : 0;
            std::memcpy(Narrow, &Count, 4);
            if (IsByteSwapping())
                SwapBytes(Narrow, 4);
            Narrow[4 + Length] = '\0';
            SerializeBytes(Narrow, 4 + Count);
            return;
        }
        bWide = true;
    }
    for (int32_t Index = 0; !bWide && Index < Length; ++Index)
        bWide = Text[Index] > 127;

    if (!bWide)
    {
        int32_t Count = Length > 0 ? Length + 1 : 0;
        SerializeInt32(Count);
        if (Count == 0)
            return;
        for (int32_t Start = 0; Start < Count; Start += int32_t(sizeof(Narrow)))
        {
            const int32_t Chunk = Count - Start < int32_t(sizeof(Narrow)) ? Count - Start : int32_t(sizeof(Narrow));
            for (int32_t Index = 0; Index < Chunk; ++Index)
                Narrow[Index] = Start + Index < Length ? char(Text[Start + Index]) : '\0';
            SerializeBytes(Narrow, Chunk);
        }
        return;
    }

    int32_t Count = -(Length + 1);
    SerializeInt32(Count);
    if (!IsByteSwapping())
    {
        static const char16_t Terminator = 0;
        if (Length > 0)
            SerializeBytes(const_cast<char16_t*>(Text), int64_t(Length) * 2);
        SerializeBytes(const_cast<char16_t*>(&Terminator), 2);
        return;
    }
    for (int32_t Index = 0; Index <= Length; ++Index)
    {
        uint16_t Unit = Index < Length ? uint16_t(Text[Index]) : 0;
        SerializeUInt16(Unit);
    }
}

void FArchive::ReadWideString(FWideString& Value)
{
    int32_t Count = 0;
    SerializeInt32(Count);
    if (IsError())
        return;
    if (Count == INT32_MIN)
    {
        MarkCriticalFailure();
        TAV_LOG(LogCore, Error, u"Archive is corrupted");
        return;
    }
    const bool bWide = Count < 0;
    const int32_t Units = bWide ? -Count : Count;
    if (MaxStringSize > 0 && MaxStringSize < Units)
    {
        MarkCriticalFailure();
        TAV_LOG(LogCore, Error, u"String is too large (Size: %i, Max: %i)", Units, int32_t(MaxStringSize));
        return;
    }
    if (Units == 0)
    {
        Value.Empty();
        return;
    }
    // The count comes from outside data: it must fit in what remains before anything is allocated.
    if (!CheckCountFits(Units, bWide ? 2 : 1))
    {
        MarkCriticalFailure();
        TAV_LOG(LogCore, Error, u"Archive is corrupted");
        return;
    }

    // Read into a fresh string and take it only when the read completed, so a short read leaves no
    // uninitialised units behind and the caller's string as it was.
    FWideString Read;
    TArray<char16_t>& Chars = Read.GetCharArray();
    // An archive that cannot tell what remains gets the storage in steps as the bytes arrive, so a corrupt count
    // costs no more memory than the data actually read.
    const int32_t Step = RemainingBytes() < 0 ? 65536 : Units;
    char Local[128];
    TArray<char> Heap;
    for (int32_t Done = 0; Done < Units;)
    {
        const int32_t Chunk = Units - Done < Step ? Units - Done : Step;
        Chars.SetNumUnconstructed(Done + Chunk, false);
        if (bWide)
        {
            SerializeBytes(Chars.GetData() + Done, int64_t(Chunk) * 2);
        }
        else
        {
            char* Narrow = Local;
            if (Chunk > int32_t(sizeof(Local)))
            {
                Heap.SetNumUnconstructed(Chunk, false);
                Narrow = Heap.GetData();
            }
            SerializeBytes(Narrow, Chunk);
            if (!IsError())
                FCharConv::AnsiToWide(Chars.GetData() + Done, Chunk, Narrow, Chunk);
        }
        if (IsError())
            return;
        Done += Chunk;
    }
    char16_t* Dest = Chars.GetData();
    Dest[Units - 1] = 0;
    if (bWide)
    {
        if (IsByteSwapping())
        {
            for (int32_t Index = 0; Index < Units - 1; ++Index)
                Dest[Index] = char16_t(uint16_t(Dest[Index] >> 8 | Dest[Index] << 8));
        }
        for (int32_t Index = 0; Index < Units - 1; ++Index)
        {
            if (Dest[Index] == 0xFFFF)
            {
                // Cut at the first terminator, which may lie before this unit.
                Dest[Index] = 0;
                const int32_t Length = WideTextLength(Dest);
                if (Length == 0)
                {
                    Value.Empty();
                    return;
                }
                Chars.SetNum(Length + 1, false);
                break;
            }
        }
    }
    if (Units == 1)
    {
        Value.Empty();
        return;
    }
    Value = static_cast<FWideString&&>(Read);
}

FArchive& FArchive::SerializeWideStringArray(TArray<FWideString>& Values)
{
    ReportMemoryUse(int64_t(Values.Num()) * int64_t(sizeof(FWideString)),
                    int64_t(Values.Max()) * int64_t(sizeof(FWideString)));
    if (!IsLoading())
    {
        int32_t Count = Values.Num();
        SerializeInt32(Count);
        for (FWideString& Value : Values)
            SerializeWideString(Value);
        return *this;
    }
    int32_t Count = 0;
    if (!ReadElementCount(Count, GetFourthFlagBit3() ? MaxStringArrayCount : INT32_MAX, 4))
        return *this;
    if (RemainingBytes() >= 0)
    {
        Values.Empty(Count);
        Values.AddDefaulted(Count);
        for (int32_t Index = 0; Index < Count && !IsError(); ++Index)
            SerializeWideString(Values[Index]);
        return *this;
    }
    // An archive that cannot tell its size gets no room ahead of the strings that actually arrive, so a hostile
    // count cannot make it allocate.
    Values.Empty();
    for (int32_t Index = 0; Index < Count && !IsError(); ++Index)
        SerializeWideString(Values[Values.AddDefaulted()]);
    return *this;
}

FArchive& FArchive::SerializeStringCountArray(TArray<FWideStringCount>& Values)
{
    if (!IsLoading())
    {
        int32_t Count = Values.Num();
        SerializeInt32(Count);
        for (FWideStringCount& Value : Values)
        {
            SerializeWideString(Value.Text);
            SerializeInt32(Value.Count);
        }
        return *this;
    }
    int32_t Count = 0;
    if (!ReadElementCount(Count, MaxStringCountPairs, 8))
        return *this;
    Values.Empty(Count);
    Values.AddDefaulted(Count);
    for (int32_t Index = 0; Index < Count && !IsError(); ++Index)
    {
        SerializeWideString(Values[Index].Text);
        SerializeInt32(Values[Index].Count);
    }
    return *this;
}

FArchive& FArchive::SerializeByteArray(TArray<uint8_t>& Bytes)
{
    if (!IsLoading())
    {
        int32_t Count = Bytes.Num();
        SerializeInt32(Count);
        if (Count > 0)
            SerializeBytes(Bytes.GetData(), Count);
        return *this;
    }
    int32_t Count = 0;
    if (!ReadElementCount(Count, MaxByteArrayCount, 1))
        return *this;
    if (Count == 0)
    {
        Bytes.Empty();
        return *this;
    }
    TArray<uint8_t> Read;
    Read.SetNumUnconstructed(Count);
    SerializeBytes(Read.GetData(), Count);
    if (!IsError())
        Bytes = static_cast<TArray<uint8_t>&&>(Read);
    return *this;
}

// ---- Custom versions ---------------------------------------------------------

const FCustomVersionSet& FArchive::AccessCustomVersions()
{
    if (CustomVersions == nullptr)
        CustomVersions = NewOnSdkHeap<FCustomVersionSet>();
    if (bCustomVersionsNeedReset)
    {
        bCustomVersionsNeedReset = false;
        if (IsLoading())
            FCustomVersionRegistry::Get().Snapshot(*CustomVersions);
        else
            CustomVersions->Empty();
    }
    return *CustomVersions;
}

void FArchive::ReplaceCustomVersions(const FCustomVersionSet& Versions)
{
    if (CustomVersions == nullptr)
        CustomVersions = NewOnSdkHeap<FCustomVersionSet>();
    if (CustomVersions != &Versions)
        *CustomVersions = Versions;
    bCustomVersionsNeedReset = false;
}

void FArchive::RecordCustomVersionUse(const FGuidValue& Key)
{
    if (IsLoading())
        return;
    TOptionalValue<FCustomVersionEntry> Registered = FCustomVersionRegistry::Get().FindLocked(Key);
    // A key without a registration has no version to record.
    if (!Registered.IsSet())
        return;
    FInternedName Name = Registered.GetValue().FriendlyName;
    if (Name.IsNone())
        Name = Registered.GetValue().ResolveDisplayName();
    AccessCustomVersions();
    CustomVersions->Store(Key, Registered.GetValue().Version, Name);
}

int32_t FArchive::GetCustomVersion(const FGuidValue& Key)
{
    const FCustomVersionEntry* Entry = AccessCustomVersions().Lookup(Key);
    return Entry != nullptr ? Entry->Version : -1;
}

// ---- Context stack -------------------------------------------------------------

void FArchive::SetContextStack(const FContextStack* Stack, void* Entry)
{
    if (Stack != nullptr && Stack->Entries.Num() != 0)
    {
        if (ContextStack == nullptr)
            ContextStack = NewOnSdkHeap<FContextStack>();
        ContextStack->Entries.Reset();
        ContextStack->Entries.Append(Stack->Entries.GetData(), Stack->Entries.Num());
        ContextStack->UpdateCounter = Stack->UpdateCounter;
    }
    else
    {
        DeleteOnSdkHeap(ContextStack);
        ContextStack = nullptr;
    }
    if (Entry != nullptr)
        CurrentContext = Entry;
    else
        CurrentContext =
            ContextStack != nullptr && ContextStack->Entries.Num() != 0 ? ContextStack->Entries.Last() : nullptr;
}

void FArchive::PushContext(void* Entry, int32_t /*Unused*/)
{
    if (Entry == nullptr)
        return;
    if (ContextStack == nullptr)
        ContextStack = NewOnSdkHeap<FContextStack>();
    ContextStack->Entries.Add(Entry);
    ContextStack->BumpCounter();
    CurrentContext = Entry;
}

void FArchive::PopContext(void* Entry)
{
    if (Entry == nullptr || ContextStack == nullptr || ContextStack->Entries.Num() == 0)
        return;
    ContextStack->Entries.RemoveAt(ContextStack->Entries.Num() - 1, 1, false);
    ContextStack->BumpCounter();
    CurrentContext = ContextStack->Entries.Num() != 0 ? ContextStack->Entries.Last() : nullptr;
}

// ---- Forwarding archive ------------------------------------------------------

FForwardingArchive::FForwardingArchive(FArchive& InInner) : FArchive(InInner), Inner(InInner)
{
    FArchive* Last = &Inner;
    while (Last->NextWrapper != nullptr)
        Last = Last->NextWrapper;
    Last->NextWrapper = this;
}

FForwardingArchive::~FForwardingArchive()
{
    for (FArchive* Archive = &Inner; Archive != nullptr; Archive = Archive->NextWrapper)
    {
        if (Archive->NextWrapper == this)
        {
            Archive->NextWrapper = NextWrapper;
            break;
        }
    }
}

FArchive& FGuidValue::Serialize(FArchive& Archive, FGuidValue& Guid)
{
    Archive.SerializeWord32(Guid.A);
    Archive.SerializeWord32(Guid.B);
    Archive.SerializeWord32(Guid.C);
    Archive.SerializeWord32(Guid.D);
    return Archive;
}
