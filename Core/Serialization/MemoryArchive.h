/// \file Archives over a byte array in memory: FMemoryReader reads a caller's array, FMemoryWriter appends to one.
#pragma once

#include <cstdint>

#include "Core/Serialization/Archive.h"

// Adds the position; names travel as their text.
class FMemoryArchive : public FArchive
{
public:
    FWideString ArchiveDisplayName() const override { return FWideString(u"FMemoryArchive"); }
    int64_t GetPosition() override { return Position; }
    void SetPosition(int64_t InPosition) override { Position = InPosition; }
    // Saving writes ToWideString's text; loading splits a trailing "_N" off as the number.
    FArchive& SerializeName(FInternedName& Name) override;

protected:
    FMemoryArchive() = default;

    int64_t Position = 0;
};

// Reads out of a caller-owned array that outlives the reader. A read past the readable size (the smaller of the
// array's size and the read limit) fails the archive and copies nothing; later reads then do nothing.
class FMemoryReader : public FMemoryArchive
{
public:
    explicit FMemoryReader(const TArray<uint8_t>& InBytes);

    FWideString ArchiveDisplayName() const override { return FWideString(u"FMemoryReader"); }
    int64_t GetTotalSize() override;
    void SerializeBytes(void* Data, int64_t Length) override;

    void SetReadLimit(int64_t Limit) { ReadLimit = Limit; }

private:
    const TArray<uint8_t>& Bytes;
    int64_t ReadLimit;
};

// Writes into a caller-owned array that outlives the writer, from its position, growing the array as needed;
// the array never shrinks. Data of 2 GB or more is a fatal programming error: it is reported, the write is dropped
// and the archive fails.
class FMemoryWriter : public FMemoryArchive
{
public:
    explicit FMemoryWriter(TArray<uint8_t>& InBytes, FInternedName InArchiveName = FInternedName());

    FWideString ArchiveDisplayName() const override { return FWideString(u"FMemoryWriter"); }
    int64_t GetTotalSize() override { return Bytes.Num(); }
    void SerializeBytes(void* Data, int64_t Length) override;

private:
    [[gnu::cold]] bool GrowTo(int64_t End);

    TArray<uint8_t>& Bytes;
    FInternedName ArchiveName;
};
