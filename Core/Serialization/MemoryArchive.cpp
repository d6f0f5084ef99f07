/// \file Memory reader and writer transports, and names as text in memory archives.
#include "Core/Serialization/MemoryArchive.h"

#include <cstring>

#include "Core/Logging/LogMacros.h"

FArchive& FMemoryArchive::SerializeName(FInternedName& Name)
{
    if (IsLoading())
    {
        FWideString Text;
        SerializeWideString(Text);
        if (IsError())
            return *this;
        Name = Text.IsEmpty() ? FInternedName() : FInternedName::FromWideCString(*Text);
        return *this;
    }
    FWideString Text = Name.ToWideString();
    SerializeWideString(Text);
    return *this;
}

FMemoryReader::FMemoryReader(const TArray<uint8_t>& InBytes) : Bytes(InBytes), ReadLimit(INT64_MAX)
{
    SetIsLoading(true);
    SetModeBit7(false);
}

int64_t FMemoryReader::GetTotalSize()
{
    return Bytes.Num() < ReadLimit ? int64_t(Bytes.Num()) : ReadLimit;
}

void FMemoryReader::SerializeBytes(void* Data, int64_t Length)
{
    if (Length == 0 || IsError())
        return;
    const int64_t Readable = GetTotalSize();
    if (Length < 0 || Position < 0 || Position > Readable || Length > Readable - Position)
    {
        SetError();
        return;
    }
    std::memcpy(Data, Bytes.GetData() + Position, size_t(Length));
    Position += Length;
}

FMemoryWriter::FMemoryWriter(TArray<uint8_t>& InBytes, FInternedName InArchiveName)
    : Bytes(InBytes), ArchiveName(InArchiveName)
{
    SetIsSaving(true);
    SetModeBit7(false);
}

bool FMemoryWriter::GrowTo(int64_t End)
{
    if (End >= 2147483647)
    {
        TAV_LOG(LogSerialization, Fatal, u"FMemoryWriter does not support data larger than 2GB. Archive name: %s.",
                *ArchiveName.ToWideString());
        // The fatal path requests an exit but returns: the write is dropped and the archive fails.
        SetError();
        return false;
    }
    // Added bytes are left as the array's growth makes them; a position past the end leaves a gap.
    Bytes.AddUnconstructed(int32_t(End - Bytes.Num()));
    return true;
}

void FMemoryWriter::SerializeBytes(void* Data, int64_t Length)
{
    if (Length <= 0)
        return;
    if (Position < 0)
    {
        SetError();
        return;
    }
    const int64_t End = Position + Length;
    if (End > Bytes.Num())
    {
        // Appends within the array's capacity only raise its count; growth and the size limit are out of line.
        if (End <= Bytes.Max() && End < 2147483647)
            Bytes.AddUnconstructed(int32_t(End - Bytes.Num()));
        else if (!GrowTo(End)) [[unlikely]]
            return;
    }
    std::memcpy(Bytes.GetData() + Position, Data, size_t(Length));
    Position = End;
}
