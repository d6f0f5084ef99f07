/// \file Fuzz target: the title storage cache registry file as the registry thread loads it. Whatever it reads back
/// is written out again and must read back as the same entries and clean-up time.
#include "Sdk/Services/TitleStorage/TitleStorageCacheRegistry.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    int64 LastCleanup = 0;
    FTitleStorageRegistryEntries Entries;
    if (ReadCacheRegistry(Data, int64(Size), LastCleanup, Entries) != ERegistryReadResult::Ok)
        return 0;

    TArray<uint8> Written;
    WriteCacheRegistry(LastCleanup, Entries, Written);
    int64 AgainCleanup = 0;
    FTitleStorageRegistryEntries Again;
    TavFuzz::Check(ReadCacheRegistry(Written.GetData(), Written.Num(), AgainCleanup, Again) == ERegistryReadResult::Ok);
    TavFuzz::Check(AgainCleanup == LastCleanup && Again.Num() == Entries.Num());
    for (const auto& Entry : Entries)
    {
        const int64* Found = Again.Find(Entry.Key);
        TavFuzz::Check(Found && *Found == Entry.Value);
    }
    return 0;
}
