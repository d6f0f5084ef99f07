#include "Sdk/Services/Storage/StorageFileHasher.h"

#include "Core/Serialization/Archive.h"

#include <algorithm>

namespace Vell::Tarnwick
{
void FStorageFileHasher::Start(std::unique_ptr<FArchive> InReader, bool bInEmptyIsValid)
{
    Reader = std::move(InReader);
    bEmptyIsValid = bInEmptyIsValid;
    BytesHashed = 0;
    Digest.Reset();
    Hash.Reset();
}

FStorageFileHasher::EStep FStorageFileHasher::Step()
{
    if (!Reader || Reader->IsError())
        return EStep::Failed;
    const int64 Total = Reader->GetTotalSize();
    // An empty file is at its end before the first read; any other file at its end here was cut under the hasher.
    if (Reader->IsAtEnd() && !(bEmptyIsValid && Total == 0 && BytesHashed == 0))
        return EStep::Failed;
    if (BytesHashed < Total)
    {
        const int32 Count = int32(std::min<int64>(65536, Total - BytesHashed));
        Buffer.SetNumUnconstructed(Count, false);
        Reader->SerializeBytes(Buffer.GetData(), Count);
        if (Reader->IsError())
            return EStep::Failed;
        Digest.Update(Buffer.GetData(), uint64(Count));
        BytesHashed += Count;
    }
    if (BytesHashed < Total)
        return EStep::More;
    uint8 Bytes[FMd5Digest::DigestSize];
    Digest.Final(Bytes);
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    Hash.Reset();
    Hash.Reserve(2 * FMd5Digest::DigestSize);
    for (const uint8 Byte : Bytes)
    {
        Hash.AppendChar(Hex[Byte >> 4]);
        Hash.AppendChar(Hex[Byte & 15]);
    }
    return EStep::Done;
}
} // namespace Vell::Tarnwick
