/// The LocRes and LocMeta loaders and the merge of LocRes entries by priority.
#include "Core/Internationalization/LocResources.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileContents.h"
#include "Core/Platform/FileService.h"
#include "Core/Serialization/Archive.h"
#include "Core/Serialization/MemoryArchive.h"

#include <cstdint>

namespace
{
// Every read below leaves its target at the default given here once the reader has failed.
bool ReadSignature(FArchive& Reader, const uint32 (&Expected)[4])
{
    bool bMatches = true;
    // The loop does not stop at a mismatch: it asks for all four words, so a readable signature
    // always moves the reader by 16 bytes. A caller that wants to treat the data as unsigned must
    // rewind.
    for (uint32 Word : Expected)
    {
        uint32 Read = 0;
        Reader.SerializeUInt32(Read);
        bMatches = bMatches && !Reader.IsError() && Read == Word;
    }
    return bMatches;
}

// A failed read gives 0, which the callers would take for version 0. They rely on the reader's
// error state, which stays set, to stop or to report the failure.
uint8 ReadByte(FArchive& Reader)
{
    uint8 Value = 0;
    Reader.SerializeBytes(&Value, 1);
    return Reader.IsError() ? 0 : Value;
}

// Returning 0 on failure means that a count which could not be read starts no loop.
uint32 ReadUInt32(FArchive& Reader)
{
    uint32 Value = 0;
    Reader.SerializeUInt32(Value);
    return Reader.IsError() ? 0 : Value;
}

// The shape of a key on disk depends on the file version: text alone for 0 and 1, and one of two
// forms with a hash for 2 and 3. Choosing the wrong form would shift every later read. After an
// error the key is the default one, never a partly read one.
FInternedKeyText ReadKeyRecord(FArchive& Reader, uint8 Version)
{
    FInternedKeyText Key;
    if (Version >= 3)
        Key.SerializeWithHash(Reader);
    else if (Version == 2)
        Key.SerializeWithStaleHash(Reader);
    else
        Key.SerializeText(Reader);
    return Reader.IsError() ? FInternedKeyText() : Key;
}

// The string for one key from the shared array, by its reference count: the last reference moves it.
FWideString TakeArrayString(TArray<FWideStringCount>& Strings, int32 Index)
{
    // The caller must have checked Index against the array. With a Count of 3 the first two keys
    // get copies, taking it to 2 and then 1, and the third key receives the string itself without
    // another allocation.
    FWideStringCount& Slot = Strings[Index];
    if (Slot.Count == 1)
    {
        Slot.Count = 0;
        return std::move(Slot.Text);
    }
    FWideString Copy = Slot.Text;
    // The file's own count may be the lowest int32, which has nothing below it; it stays as it is.
    if (Slot.Count != -1 && Slot.Count != INT32_MIN)
        --Slot.Count;
    return Copy;
}
} // namespace

void MergeLocResEntry(FLocResTable& Table, const FTextIdentity& Identity, FWideString&& Localized,
                      FInternedKeyText Source, uint32 SourceHash, int32 Priority)
{
    FLocResEntry* Stored = Table.Find(Identity);
    if (Stored == nullptr)
    {
        FLocResEntry Entry;
        Entry.LocalizedString = std::move(Localized);
        Entry.SourceResource = Source;
        Entry.SourceStringHash = SourceHash;
        Entry.Priority = Priority;
        Table.Add(Identity, std::move(Entry));
        return;
    }
    // The comparison is strict: over a stored priority of 1, an incoming 0 replaces the entry and
    // another 1 does not. All four fields change together, so the source path and hash always
    // describe the string beside them. The hash itself is not compared.
    if (Priority < Stored->Priority)
    {
        Stored->LocalizedString = std::move(Localized);
        Stored->SourceResource = Source;
        Stored->SourceStringHash = SourceHash;
        Stored->Priority = Priority;
    }
}

// Reads in the order of the file: signature, version byte, string array offset (from version 1),
// entry count (from version 2), then the namespaces, each with its keys. Entries go into Table as
// they are read, so an error midway does not undo earlier ones.
bool LoadLocResFromArchive(FLocResTable& Table, FArchive& Reader, FInternedKeyText SourceResource, int32 Priority)
{
    uint8 Version = 0;
    // The size is tested first because a file shorter than the 16-byte signature may still be a
    // legacy one. Reading past its end would put the reader in error and stop the legacy parse
    // before it began.
    const bool bSigned = Reader.GetTotalSize() >= 16 && ReadSignature(Reader, LocResMagic);
    if (!bSigned)
    {
        // The signature test may have consumed the first 16 bytes, which in a legacy file are
        // already data. Version stays 0, so the rest is read as inline strings.
        Reader.SetPosition(0);
        TAV_LOG(LogTextLocalizationResource, Warning,
                u"LocRes '%s' failed the magic number check! Assuming this is a legacy resource (please re-generate "
                u"your localization resources!)",
                SourceResource.Text);
    }
    else
    {
        Version = ReadByte(Reader);
    }
    // Tested before any further read, so a file with an unknown layout leaves the table untouched.
    if (Version > LocResLatestVersion)
    {
        TAV_LOG(LogTextLocalizationResource, Error,
                u"LocRes '%s' is too new to be loaded (File Version: %d, Loader Version: %d)", SourceResource.Text,
                int32(Version), int32(LocResLatestVersion));
        return false;
    }

    TArray<FWideStringCount> Strings;
    if (Version >= 1)
    {
        // The preset is all ones, which is -1 as a signed value and means that there is no string
        // array. Strings then stays empty and every index below counts as invalid.
        uint64 OffsetBits = uint64(-1);
        Reader.SerializeUInt64(OffsetBits);
        const int64 Offset = Reader.IsError() ? -1 : int64(OffsetBits);
        if (Offset != -1)
        {
            // An array outside the file fails the load rather than reading from nowhere.
            const int64 Total = Reader.GetTotalSize();
            // In a file of 100 bytes, offset 99 passes and 100 does not. A negative total sets no
            // upper limit, so only the sign of the offset is tested then.
            if (Offset < 0 || (Total >= 0 && Offset >= Total))
            {
                // Control continues after the error is set, but both loops below test it, so
                // nothing is merged. LoadLocResFile learns of it when it closes the reader.
                Reader.SetError();
            }
            else
            {
                // The array lies elsewhere in the file, while the counts and keys follow directly
                // after the offset. The position has to be restored before they can be read.
                const int64 Resume = Reader.GetPosition();
                Reader.SetPosition(Offset);
                if (Version == 1)
                {
                    TArray<FWideString> Plain;
                    Reader.SerializeWideStringArray(Plain);
                    Strings.Reserve(Plain.Num());
                    for (FWideString& Text : Plain)
                    {
                        FWideStringCount Entry;
                        Entry.Text = std::move(Text);
                        // Version 1 stores no reference counts. With -1, TakeArrayString always
                        // copies and never moves, so several keys can share one index.
                        Entry.Count = -1;
                        Strings.Add(std::move(Entry));
                    }
                }
                else
                {
                    Reader.SerializeStringCountArray(Strings);
                }
                Reader.SetPosition(Resume);
            }
        }
    }
    if (Version >= 2)
    {
        int32 EntryCount = 0;
        Reader.SerializeInt32(EntryCount);
        // A hint only: reserve no more than the bytes left could hold (each key takes at least 16).
        const int64 Remaining = Reader.RemainingBytes();
        // With 1600 bytes left, a count of up to 100 is honoured and a larger one is ignored. The
        // loops run on their own counts, so skipping the reservation costs speed, not entries.
        if (!Reader.IsError() && EntryCount > 0 && (Remaining < 0 || int64(EntryCount) <= Remaining / 16))
            Table.Reserve(Table.Num() + EntryCount);
    }

    const uint32 NamespaceCount = ReadUInt32(Reader);
    // The error test in both loops ends them as soon as the data runs out, however large the
    // stored count is.
    for (uint32 NamespaceIndex = 0; NamespaceIndex < NamespaceCount && !Reader.IsError(); ++NamespaceIndex)
    {
        // Read once and copied into the identity of each key that follows it.
        const FInternedKeyText Namespace = ReadKeyRecord(Reader, Version);
        const uint32 KeyCount = ReadUInt32(Reader);
        for (uint32 KeyIndex = 0; KeyIndex < KeyCount && !Reader.IsError(); ++KeyIndex)
        {
            FTextIdentity Identity;
            Identity.Namespace = Namespace;
            Identity.Key = ReadKeyRecord(Reader, Version);
            const uint32 SourceHash = ReadUInt32(Reader);
            FWideString Localized;
            if (Version >= 1)
            {
                int32 Index = -1;
                Reader.SerializeInt32(Index);
                if (Reader.IsError())
                    Index = -1;
                // An index outside the array still produces an entry, with an empty string. It
                // takes the identity at this priority, so a weaker file cannot fill the gap later.
                if (Index >= 0 && Index < Strings.Num())
                    Localized = TakeArrayString(Strings, Index);
                else
                {
                    TAV_LOG(LogTextLocalizationResource, Warning,
                            u"LocRes '%s' has an invalid localized string index for namespace '%s' and key '%s'. "
                            u"This entry will have no translation.",
                            SourceResource.Text, Namespace.Text, Identity.Key.Text);
                }
            }
            else
            {
                // Version 0 has no shared array; each string stands directly after its key's
                // source hash.
                Reader.SerializeWideString(Localized);
                if (Reader.IsError())
                    Localized.Empty();
            }
            // A key cut short by the end of the data is not an entry.
            if (!Reader.IsError())
                MergeLocResEntry(Table, Identity, std::move(Localized), SourceResource, SourceHash, Priority);
        }
    }
    return true;
}

bool LoadLocResFile(FLocResTable& Table, const FWideString& Path, int32 Priority)
{
    std::unique_ptr<FArchive> Reader = FFileService::Get().CreateFileReader(Path);
    if (!Reader)
    {
        TAV_LOG(LogTextLocalizationResource, Log, u"LocRes '%s' could not be opened for reading!", *Path);
        return false;
    }
    // Without a pool the load still goes ahead; its entries then carry a default source name.
    FKeyTextPool* Pool = FKeyTextPool::Get();
    const FInternedKeyText Source = Pool != nullptr ? Pool->FindOrAddCopy(Path) : FInternedKeyText();
    const bool bParsed = LoadLocResFromArchive(Table, *Reader, Source, Priority);
    // Close stands first so that it runs for a failed parse too; with the operands swapped, the
    // short circuit would skip it.
    return Reader->Close() && bParsed;
}

bool LoadLocMetaFromArchive(FLocMetaInfo& Info, FArchive& Reader, const FWideString& Path)
{
    // Unlike LocRes there is no legacy form to fall back to: a wrong signature ends the load
    // before Info is touched.
    if (!ReadSignature(Reader, LocMetaMagic))
    {
        TAV_LOG(LogTextLocalizationResource, Warning, u"LocMeta '%s' failed the magic number check!", *Path);
        return false;
    }
    const uint8 Version = ReadByte(Reader);
    if (Version > LocMetaLatestVersion)
    {
        TAV_LOG(LogTextLocalizationResource, Error,
                u"LocMeta '%s' is too new to be loaded (File Version: %d, Loader Version: %d)", *Path, int32(Version),
                int32(LocMetaLatestVersion));
        return false;
    }
    Reader.SerializeWideString(Info.NativeCulture);
    Reader.SerializeWideString(Info.NativeLocRes);
    // Version 0 ends after the two strings. The list is emptied so that an Info used before does
    // not keep the cultures of another file.
    if (Version >= 1)
        Reader.SerializeWideStringArray(Info.CompiledCultures);
    else
        Info.CompiledCultures.Empty();
    return Reader.Close();
}

bool LoadLocMetaFile(FLocMetaInfo& Info, const FWideString& Path)
{
    // The file is read whole before parsing starts, so one that cannot be read leaves Info as it
    // was.
    TArray<uint8_t> Bytes;
    if (!FFileContents::LoadFileToBytes(Bytes, Path))
    {
        TAV_LOG(LogTextLocalizationResource, Log, u"LocMeta '%s' could not be opened for reading!", *Path);
        return false;
    }
    FMemoryReader Reader(Bytes);
    return LoadLocMetaFromArchive(Info, Reader, Path);
}
