/// \file Archives over memory blocks and the whole-file functions: load bytes or text, save text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Serialization/Archive.h"

#include <cstdint>

class FFileService;

// Reads a block of memory. With FreeOnClose the reader owns the block (library allocator) and releases it on Close
// or destruction. A read past the end fails like any short read: the archive's error is set, the destination is
// zeroed and the position stays. One thread at a time.
class FBufferReaderBase : public FArchive
{
public:
    FBufferReaderBase(void* InData, int64_t InSize, bool bInFreeOnClose);
    ~FBufferReaderBase() override;

    FWideString ArchiveDisplayName() const override { return FWideString(u"FBufferReaderBase"); }
    int64_t GetPosition() override { return Position; }
    int64_t GetTotalSize() override { return Size; }
    bool IsAtEnd() override { return Position >= Size; }
    void SerializeBytes(void* Destination, int64_t Length) override;
    void SetPosition(int64_t NewPosition) override { Position = NewPosition; }
    bool Close() override;

protected:
    void ReleaseData();
    uint8_t* Data;
    int64_t Position = 0;
    int64_t Size;
    bool FreeOnClose;
};

// A buffer reader whose bytes are handed to SHA-1 verification when it closes; the verification job takes over
// the block (and frees it when the reader owned it).
class FBufferReaderWithSHA : public FBufferReaderBase
{
public:
    FBufferReaderWithSHA(void* InData, int64_t InSize, bool bInFreeOnClose, const FWideString& InSourcePath,
                         bool bInUnfoundHashIsError);
    ~FBufferReaderWithSHA() override;
    FWideString ArchiveDisplayName() const override { return FWideString(u"FBufferReaderWithSHA"); }
    bool Close() override;

private:
    void StartVerification();
    FWideString SourcePath;
    bool UnfoundHashIsError;
};

// Whole-file loading and saving through the file service. Each call builds its own archive; any thread.
class FFileContents
{
public:
    // Read flag that only LoadFileToBytes honours: no warning for a missing file.
    static constexpr uint32_t SilentMissing = 0x02;
    // Verify flags of LoadArchiveToString.
    static constexpr uint32_t VerifyBit = 0x01;
    static constexpr uint32_t VerifyEvenUnknownBit = 0x02;
    // Encodings of SaveStringToFile; every other value writes 8-bit text.
    static constexpr int32_t EncodingAutomatic = 0;
    static constexpr int32_t EncodingUtf8NoBom = 4;

    static bool LoadFileToBytes(TArray<uint8_t>& Out, const FWideString& Path, uint32_t ReadFlags = 0);
    // UTF-16 by its byte-order mark (either order), else UTF-8 (a leading mark skipped).
    static void BytesToString(FWideString& Out, const uint8_t* Bytes, int64_t Count);
    static bool LoadArchiveToString(FWideString& Out, FArchive& Reader, uint32_t VerifyFlags = 0);
    static bool LoadFileToString(FWideString& Out, const FWideString& Path);
    static bool SaveStringToFile(const FWideString& Text, const FWideString& Path, int32_t Encoding,
                                 FFileService& Service);
};
