/// \file LocRes and LocMeta localization resources: the two file formats, their loaders and the table LocRes files
/// merge into. The library only reads these files; it writes none. Loaders run on the caller's thread and keep no
/// state between calls; the caller gives each table to one load at a time.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Internationalization/TextRegistry.h"

class FArchive;

struct FLocResEntry
{
    TAV_BITWISE_RELOCATABLE;
    // Empty when the file's string index was invalid.
    FWideString LocalizedString;
    // The path of the LocRes file that supplied the entry.
    FInternedKeyText SourceResource;
    uint32 SourceStringHash = 0;
    // A smaller value is stronger; ties keep the earlier entry.
    int32 Priority = 0;
};

struct FLocMetaInfo
{
    FWideString NativeCulture;
    FWideString NativeLocRes;
    // Empty for version 0 files.
    TArray<FWideString> CompiledCultures;
};

// Adds the entry when the table has none for the identity, replaces one whose priority is larger, else keeps it.
void MergeLocResEntry(FLocResTable& Table, const FTextIdentity& Identity, FWideString&& Localized,
                      FInternedKeyText Source, uint32 SourceHash, int32 Priority);

inline constexpr uint32 LocResMagic[4] = {0x7574140Eu, 0xFC034A67u, 0x9D90154Au, 0x1B7F37C3u};
inline constexpr uint32 LocMetaMagic[4] = {0xA14CEE4Fu, 0x83554868u, 0xBD464C6Cu, 0x7C50DA70u};
inline constexpr uint8 LocResLatestVersion = 3;
inline constexpr uint8 LocMetaLatestVersion = 1;

// True only when the file was read whole, its signature matched, its version was 0 or 1 and nothing failed. Fields
// read before a failure stay in Info.
bool LoadLocMetaFile(FLocMetaInfo& Info, const FWideString& Path);
// The parse of LoadLocMetaFile over a reader at the file's start; Path names it in the log lines.
bool LoadLocMetaFromArchive(FLocMetaInfo& Info, FArchive& Reader, const FWideString& Path);
// Merges one LocRes file, streamed through a buffered reader. True only when it opened, was not too new and the
// reader reported no error at closing; entries merged before a failure stay.
bool LoadLocResFile(FLocResTable& Table, const FWideString& Path, int32 Priority);
// Parses a LocRes stream from the reader's position and merges it; false only for a too-new version (the reader's
// own error state tells the rest).
bool LoadLocResFromArchive(FLocResTable& Table, FArchive& Reader, FInternedKeyText SourceResource, int32 Priority);
