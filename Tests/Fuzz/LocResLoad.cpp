/// \file Fuzzes the LocRes stream parser and the LocMeta parser over memory readers: any bytes merge entries or
/// fail the reader, never crash, hang or reserve memory by a stored count.
#include <cstdint>

#include "Core/Internationalization/LocResources.h"
#include "Core/Serialization/MemoryArchive.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TArray<uint8_t> Bytes;
    Bytes.Append(Data, int32(Size));
    FLocResTable Table;
    FMemoryReader Reader(Bytes);
    LoadLocResFromArchive(Table, Reader, InternKeyText(u"fuzz.locres"), 0);
    for (const auto& Pair : Table)
        TavFuzz::Check(Pair.Value.Priority == 0);
    FMemoryReader MetaReader(Bytes);
    FLocMetaInfo Info;
    LoadLocMetaFromArchive(Info, MetaReader, FWideString(u"fuzz.locmeta"));
    return 0;
}
