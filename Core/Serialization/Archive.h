/// \file FArchive, the bidirectional serialization stream, and FForwardingArchive, an archive wrapping another.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"
#include "Core/Serialization/CustomVersion.h"

struct FBuildVersion;

// Bytes an archive may read straight from a buffer it keeps, bypassing SerializeBytes.
struct FArchiveReadWindow
{
    const uint8_t* Current = nullptr;
    const uint8_t* End = nullptr;
};

// Opaque context entries of derived archives; nothing in the core pushes any.
class FContextStack
{
public:
    TInlineArray<void*, 8> Entries;
    // Bumped on every push and pop; passes from 0xFFFFFFFF straight to 1.
    uint32_t UpdateCounter = 0;

    void BumpCounter() { UpdateCounter = UpdateCounter == 0xFFFFFFFFu ? 1u : UpdateCounter + 1u; }
};

// A string and a count, the element of SerializeStringCountArray.
struct FWideStringCount
{
    FWideString Text;
    int32_t Count = 0;
    TAV_BITWISE_RELOCATABLE;
};

// The same code path reads while the archive is loading and writes while it is saving. Concrete archives supply the
// byte transport (SerializeBytes, positions); the base holds the shared state and the transport-independent
// encodings. Data errors (corrupt counts, short reads) set the sticky error flags and leave the target unchanged;
// callers test IsError once at the end. One archive is used by one thread at a time.
//
// Reads from outside data are bounded: every count read is checked against the bytes that remain (when the
// archive knows its size) before anything is allocated, and element counts are capped.
class FArchive
{
public:
    // Caps on element counts read from an archive. The string-array cap applies while bit 3 of the fourth flag
    // byte is set; the others always hold. Every count is also checked against the bytes left.
    static constexpr int32_t MaxStringArrayCount = 1048576;
    static constexpr int32_t MaxStringCountPairs = 699050;
    static constexpr int32_t MaxByteArrayCount = 16777216;

    FArchive();
    // Copies the state as a wrapping archive needs it (see CopyStateFrom).
    FArchive(const FArchive& Other);
    FArchive& operator=(const FArchive&) = delete;
    virtual ~FArchive();

    virtual FArchive* GetInnermostArchive() { return this; }
    virtual void ReportMemoryUse(int64_t /*Used*/, int64_t /*Reserved*/) {}
    virtual FWideString ArchiveDisplayName() const { return FWideString(u"FArchive"); }
    virtual int64_t GetPosition() { return -1; }
    virtual int64_t GetTotalSize() { return -1; }
    virtual bool IsAtEnd();

    virtual const FCustomVersionSet& AccessCustomVersions();
    virtual void ReplaceCustomVersions(const FCustomVersionSet& Versions);
    virtual void MarkCustomVersionsStale() { bCustomVersionsNeedReset = true; }

    virtual void SetCurrentContext(void* Entry) { CurrentContext = Entry; }
    virtual void SetContextStack(const FContextStack* Stack, void* Entry);
    virtual void RestoreDefaults();

    virtual void SetIsLoading(bool bValue) { SetFlagBit(0, 0, bValue); }
    virtual void SetIsSaving(bool bValue) { SetFlagBit(0, 1, bValue); }
    virtual void SetModeBit2(bool bValue) { SetFlagBit(0, 2, bValue); }
    virtual void SetModeBit3(bool bValue) { SetFlagBit(0, 3, bValue); }
    virtual void SetModeBit4(bool bValue) { SetFlagBit(0, 4, bValue); }
    virtual void SetModeBit5(bool bValue) { SetFlagBit(0, 5, bValue); }
    virtual void SetForceUtf16(bool bValue) { SetFlagBit(0, 6, bValue); }
    virtual void SetModeBit7(bool bValue) { SetFlagBit(0, 7, bValue); }

    virtual void SetVersionStamp1(int32_t Value) { VersionStamp1 = Value; }
    virtual void SetVersionStamp2(int32_t Value) { VersionStamp2 = Value; }
    virtual void SetBuildVersion(const FBuildVersion& Version);
    virtual void SetVersionStamp3(uint32_t Value) { VersionStamp3 = Value; }
    virtual void SetVersionStamp4(uint32_t Value) { VersionStamp4 = Value; }

    virtual FArchive& SerializeName(FInternedName& /*Name*/) { return *this; }
    // Raw transfer of Length bytes: read into Data when loading, written from it when saving.
    virtual void SerializeBytes(void* /*Data*/, int64_t /*Length*/) {}
    // (BitCount + 7) / 8 bytes; a load clears the unused high bits of the last byte.
    virtual void SerializeBitRun(void* Data, int64_t BitCount);
    virtual void SerializeWord32(uint32_t& Value, int32_t Unused = 0);
    // 1 to 5 bytes, 7 value bits each in bits 1..7, bit 0 set when another byte follows. Returns the bytes moved
    // minus one. A load reads at most five bytes.
    virtual int32_t SerializeVarUInt32(uint32_t& Value);
    virtual void SetPosition(int64_t /*Position*/) {}
    virtual void Flush() {}
    // True unless the archive has failed.
    virtual bool Close() { return !IsError(); }
    virtual bool IsSameArchive(const FArchive* Other) const { return Other == this; }

    virtual void RecordCustomVersionUse(const FGuidValue& Key);
    virtual void PushContext(void* Entry, int32_t Unused = 0);
    virtual void PopContext(void* Entry);

    // Direction and mode.
    bool IsLoading() const { return (Flags[0] & 1) != 0; }
    bool IsSaving() const { return (Flags[0] & 2) != 0; }
    bool IsForcingUtf16() const { return (Flags[0] & 0x40) != 0; }
    bool GetModeBit7() const { return (Flags[0] & 0x80) != 0; }
    bool IsByteSwapping() const { return (Flags[1] & 0x20) != 0; }
    void SetByteSwapping(bool bValue) { SetFlagBit(1, 5, bValue); }
    // Bit 1 of the fourth flag byte.
    void SetFourthFlagBit1(bool bValue) { SetFlagBit(3, 1, bValue); }
    // Bit 3 of the fourth flag byte: caps string-array counts at MaxStringArrayCount.
    void SetFourthFlagBit3(bool bValue) { SetFlagBit(3, 3, bValue); }
    bool GetFourthFlagBit3() const { return (Flags[3] & 0x08) != 0; }

    // Errors: sticky until RestoreDefaults; set on the innermost archive and every archive wrapping it.
    bool IsError() const { return (Flags[1] & 1) != 0; }
    bool IsCriticalError() const { return (Flags[1] & 2) != 0; }
    bool IsErrorFree() const { return !IsError(); }
    void SetError();
    void MarkCriticalFailure();

    int64_t GetMaxStringSize() const { return MaxStringSize; }
    void SetMaxStringSize(int64_t Value) { MaxStringSize = Value; }
    int32_t GetVersionStamp1() const { return VersionStamp1; }
    int32_t GetVersionStamp2() const { return VersionStamp2; }
    uint32_t GetVersionStamp3() const { return VersionStamp3; }
    uint32_t GetVersionStamp4() const { return VersionStamp4; }
    uint16_t GetBuildMajor() const { return BuildMajor; }
    uint16_t GetBuildMinor() const { return BuildMinor; }
    uint16_t GetBuildPatch() const { return BuildPatch; }
    uint32_t GetBuildChangelist() const { return BuildChangelist; }

    void SetReadWindow(FArchiveReadWindow* Window) { ReadWindow = Window != nullptr ? Window : &OwnWindow; }
    void* GetCurrentContext() const { return CurrentContext; }
    const FContextStack* GetContextStack() const { return ContextStack; }

    // Encodings shared by every archive.
    FArchive& SerializeWideString(FWideString& Value);
    FArchive& SerializeWideStringArray(TArray<FWideString>& Values);
    FArchive& SerializeStringCountArray(TArray<FWideStringCount>& Values);
    // int32 count in the archive's byte order, then the bytes.
    FArchive& SerializeByteArray(TArray<uint8_t>& Bytes);
    // Fixed-size values, from the read window when it holds enough bytes; byte-swapped when the flag is set
    // (a save writes a swapped copy and leaves the caller's value alone).
    FArchive& SerializeUInt16(uint16_t& Value);
    FArchive& SerializeUInt32(uint32_t& Value) { return SerializeFixed(&Value, 4); }
    FArchive& SerializeInt32(int32_t& Value) { return SerializeFixed(&Value, 4); }
    FArchive& SerializeUInt64(uint64_t& Value);

    // The version the container holds for the key, or -1 when it holds none.
    int32_t GetCustomVersion(const FGuidValue& Key);
    int32_t GetEditorCustomVersion() { return GetCustomVersion(GDevEditorCustomVersionKey); }
    // Records that the caller's data uses the key's registered version (saving archives only).
    void UsingCustomVersion(const FGuidValue& Key) { RecordCustomVersionUse(Key); }

    // Bytes that remain to be read, or -1 when the archive does not know its size.
    int64_t RemainingBytes();

protected:
    // The state a wrapping archive takes over from the archive it wraps.
    void CopyStateFrom(const FArchive& Other);
    FArchive& SerializeFixed(void* Value, int32_t Size);
    // False (and the archive failed) when Count elements of at least MinBytesEach cannot be in what remains.
    bool CheckCountFits(int64_t Count, int64_t MinBytesEach);
    // Reads an element count; false (and the archive failed) when it is negative, above MaxCount or cannot fit.
    bool ReadElementCount(int32_t& Count, int32_t MaxCount, int64_t MinBytesEach);

private:
    friend class FForwardingArchive;

    void SetFlagBit(int32_t Byte, int32_t Bit, bool bValue)
    {
        Flags[Byte] = uint8_t(bValue ? (Flags[Byte] | (1u << Bit)) : (Flags[Byte] & ~(1u << Bit)));
    }
    bool TakeFromWindow(void* Out, int32_t Size);
    void SetFlagsOnChain(uint8_t Bits);
    void ReadWideString(FWideString& Value);
    void WriteWideString(const FWideString& Value);

    FArchiveReadWindow* ReadWindow;
    FArchiveReadWindow OwnWindow;
    // [0] direction and modes, [1] errors and byte swap, [2] and [3] further bits.
    uint8_t Flags[4] = {0, 0, 0, 0};
    uint8_t FurtherFlags[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t MaxStringSize = 0;
    int32_t VersionStamp1 = 522;
    int32_t VersionStamp2 = 0;
    uint16_t BuildMajor = 0;
    uint16_t BuildMinor = 0;
    uint16_t BuildPatch = 0;
    uint32_t BuildChangelist = 0;
    uint32_t VersionStamp3 = 17;
    uint32_t VersionStamp4 = 0;
    FCustomVersionSet* CustomVersions = nullptr;
    void* FurtherReference1 = nullptr;
    void* FurtherReference2 = nullptr;
    void* CurrentContext = nullptr;
    FContextStack* ContextStack = nullptr;
    bool bCustomVersionsNeedReset = true;
    // The next archive in the chain of archives wrapping this one.
    FArchive* NextWrapper = nullptr;
};

// Forwards every operation to an inner archive that outlives it, and is linked into the inner archive's chain
// while it exists, so an error on either reaches both.
class FForwardingArchive : public FArchive
{
public:
    explicit FForwardingArchive(FArchive& InInner);
    ~FForwardingArchive() override;

    FArchive* GetInnermostArchive() override { return Inner.GetInnermostArchive(); }
    void ReportMemoryUse(int64_t Used, int64_t Reserved) override { Inner.ReportMemoryUse(Used, Reserved); }
    FWideString ArchiveDisplayName() const override { return Inner.ArchiveDisplayName(); }
    int64_t GetPosition() override { return Inner.GetPosition(); }
    int64_t GetTotalSize() override { return Inner.GetTotalSize(); }
    bool IsAtEnd() override { return Inner.IsAtEnd(); }
    const FCustomVersionSet& AccessCustomVersions() override { return Inner.AccessCustomVersions(); }
    void ReplaceCustomVersions(const FCustomVersionSet& Versions) override { Inner.ReplaceCustomVersions(Versions); }
    void MarkCustomVersionsStale() override { Inner.MarkCustomVersionsStale(); }
    FArchive& SerializeName(FInternedName& Name) override
    {
        Inner.SerializeName(Name);
        return *this;
    }
    void SerializeBytes(void* Data, int64_t Length) override { Inner.SerializeBytes(Data, Length); }
    void SerializeBitRun(void* Data, int64_t BitCount) override { Inner.SerializeBitRun(Data, BitCount); }
    void SerializeWord32(uint32_t& Value, int32_t Unused) override { Inner.SerializeWord32(Value, Unused); }
    int32_t SerializeVarUInt32(uint32_t& Value) override { return Inner.SerializeVarUInt32(Value); }
    void SetPosition(int64_t Position) override { Inner.SetPosition(Position); }
    void Flush() override { Inner.Flush(); }
    bool Close() override { return Inner.Close(); }
    bool IsSameArchive(const FArchive* Other) const override { return Other == this || Inner.IsSameArchive(Other); }
    void RecordCustomVersionUse(const FGuidValue& Key) override { Inner.RecordCustomVersionUse(Key); }
    void PushContext(void* Entry, int32_t Unused) override { Inner.PushContext(Entry, Unused); }
    void PopContext(void* Entry) override { Inner.PopContext(Entry); }

    FArchive& GetInner() { return Inner; }

private:
    FArchive& Inner;
};
