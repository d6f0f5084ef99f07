/// \file The buffered file reader and writer archives and the dummy writer for refused writes.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Serialization/Archive.h"

#include <cstdint>
#include <memory>

class FPhysicalFileHandle;

// Reads a file through a buffer of up to 1,024 bytes; reads of at least that size, and the first read after a seek
// out of the buffer, go straight to the file. Owns its handle. Short reads, reads past the end and failed seeks
// set the archive's error and log in LogFileManager; nothing further is copied once in error. One thread at a time.
class FFileReaderArchive : public FArchive
{
public:
    FFileReaderArchive(std::unique_ptr<FPhysicalFileHandle> InHandle, const FWideString& InFileName, int64_t InSize);
    ~FFileReaderArchive() override;

    FWideString ArchiveDisplayName() const override { return FileName; }
    int64_t GetPosition() override { return Position; }
    int64_t GetTotalSize() override { return Size; }
    void SerializeBytes(void* Data, int64_t Length) override;
    void SetPosition(int64_t NewPosition) override;
    bool Close() override;

    // Fills the buffer at Offset; always true.
    bool Precache(int64_t Offset, int64_t PrecacheSize);
    void DropCaches();

    static constexpr int64_t MaxBufferSize = 1024;

protected:
    virtual bool SeekHandle(int64_t NewPosition);
    virtual bool ReleaseHandle();
    virtual bool ReadHandle(void* Destination, int64_t Count, int64_t& OutRead);

private:
    bool FillBuffer(int64_t Offset);
    bool InBuffer(int64_t At) const { return At >= BufferBase && At < BufferBase + Buffer.Num(); }

    FWideString FileName;
    int64_t Size;
    int64_t Position = 0;
    int64_t BufferBase = 0;
    std::unique_ptr<FPhysicalFileHandle> Handle;
    TArray<uint8_t> Buffer;
    int64_t BufferSize;
    bool bFirstReadAfterSeek = false;
};

// Writes a file through a 4,096-byte buffer; larger writes flush it and go straight to the file. Owns its handle;
// destruction flushes and closes. Errors set the archive's error and are logged once per failing call in
// LogFileManager unless the writer was made with the Silent write flag. One thread at a time.
class FFileWriterArchive : public FArchive
{
public:
    FFileWriterArchive(std::unique_ptr<FPhysicalFileHandle> InHandle, const FWideString& InFileName, int64_t InPosition,
                       uint32_t InWriteFlags);
    ~FFileWriterArchive() override;

    FWideString ArchiveDisplayName() const override { return FileName; }
    int64_t GetPosition() override { return Position; }
    int64_t GetTotalSize() override;
    void SerializeBytes(void* Data, int64_t Length) override;
    void SetPosition(int64_t NewPosition) override;
    void Flush() override;
    bool Close() override;

    static constexpr int64_t BufferSize = 4096;

protected:
    virtual bool SeekHandle(int64_t NewPosition);
    virtual bool ReleaseHandle();
    virtual bool WriteHandle(const void* Source, int64_t Count);

private:
    bool FlushBuffer();
    void LogWriteError(const char16_t* Message);

    FWideString FileName;
    uint32_t WriteFlags;
    int64_t Position;
    std::unique_ptr<FPhysicalFileHandle> Handle;
    TArray<uint8_t> Buffer;
    bool bLoggingError = false;
};

// Handed out instead of a writer when a write to signed content is refused: counts what is written, keeps nothing.
class FArchiveFileWriterDummy : public FArchive
{
public:
    FArchiveFileWriterDummy();
    FWideString ArchiveDisplayName() const override { return FWideString(u"FArchiveFileWriterDummy"); }
    int64_t GetPosition() override { return Counter; }
    void SerializeBytes(void*, int64_t Length) override { Counter += Length; }
    void SetPosition(int64_t NewPosition) override { Counter = NewPosition; }

private:
    int64_t Counter = 0;
};
