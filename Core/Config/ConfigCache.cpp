/// \file Configuration sections, files and the store: lookups, typed getters, setters and memory accounting.
#include "Core/Config/ConfigCache.h"

#include "Core/Logging/LogDevice.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/WideCStr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

// Holds configuration in memory as files, each a map from section name to a heap-allocated section
// of key and value pairs, and answers typed lookups from it. A getter takes the store's lock
// shared, finds the file, then reaches the section and key through small per-thread caches, and
// copies or converts the value before the lock is released. Setters take the lock exclusively,
// because they may create the file, section or pair. Freeing sections raises a process-wide count
// that makes the cached section pointers stop matching, so every path that deletes sections must
// raise it. The Locked helpers take no lock themselves and rely on their caller's.
FConfigStore* GConfig = nullptr;
namespace
{
// Never destroyed: the library's unload handler may empty it after static destructors have run.
alignas(FWideString) unsigned char GDefaultConfigFileStorage[sizeof(FWideString)];
} // namespace
FWideString& GDefaultConfigFile = *::new (static_cast<void*>(GDefaultConfigFileStorage)) FWideString();

namespace
{
// Keys are interned with find-or-add: a lookup adds its key text to the name table, as every key use does.
// The find runs first because it takes the name shard's lock shared: readers on several threads do not queue.
FInternedName MakeKey(const char16_t* Key)
{
    const char16_t* Text = Key ? Key : u"";
    const FInternedName Found = FInternedName::FromWideCString(Text, EFindName::Find);
    return Found.IsNone() ? FInternedName::FromWideCString(Text, EFindName::Add) : Found;
}

FInternedName MakeKey(const FWideString& Key)
{
    return MakeKey(*Key);
}

// An empty or null prefix matches nothing. Without the length test it would match every key, and
// WalkPrefixPairs would start a new group at each pair.
bool StartsWithCaseless(const FWideString& Text, const char16_t* Prefix, int32 PrefixLength)
{
    return PrefixLength > 0 && Text.Len() >= PrefixLength &&
           FWideString::EqualsIgnoreCase(*Text, PrefixLength, Prefix, PrefixLength);
}

// Per thread, the results of the lookups it made last, by lookup text: key names (so a repeated lookup skips the
// name pool's hashing and shard lock) and sections (skipping the caseless hash and compare). An entry is matched
// by an exact copy of the text, never by address alone, and by a tag saying what it is valid for.
struct FLookupTag
{
    // Store serials start at 1, so an entry that was never filled, with serial 0, cannot match a
    // real lookup.
    uint64 StoreSerial = 0;
    // The file a cached section belongs to; null for key names, which depend on the store alone.
    const void* Owner = nullptr;
    // The section removal count at the time of the lookup; key names leave it at 0.
    uint64 Version = 0;
    bool operator==(const FLookupTag&) const = default;
};

template <typename ValueType> struct TLookupCache
{
    static constexpr int32 Entries = 16;
    static constexpr int32 MaxUnits = 63;
    struct FEntry
    {
        FLookupTag Tag;
        ValueType Value{};
        int32 Length = 0;
        char16_t Text[MaxUnits + 1];
    };
    FEntry Slots[Entries];

    // Picks the slot from the text's address, which is cheap and steady for literals. Address
    // 0x1000 gives slot 0 and 0x1002 gives slot 1, while 0x1020 gives slot 0 again. Such a clash
    // only evicts the older entry, since Find compares the text itself.
    FEntry& SlotFor(const char16_t* Text)
    {
        const uintptr_t Address = reinterpret_cast<uintptr_t>(Text);
        return Slots[((Address >> 1) ^ (Address >> 7)) % Entries];
    }
    // Returns a pointer into the slot, valid until the next Store on this thread reuses it. The
    // comparison is case-sensitive, so another spelling of a cached name is a miss and takes the
    // full lookup.
    const ValueType* Find(const char16_t* Text, const FLookupTag& Tag)
    {
        FEntry& Entry = SlotFor(Text);
        if (!(Entry.Tag == Tag))
            return nullptr;
        int32 Index = 0;
        // The terminator is compared as well. With "Map" stored, Length is 3 and a match ends with
        // Index at 4, while "Maps" stops at 3 and "Ma" at 2. A shorter text differs at its own
        // terminator, so the loop never reads beyond it.
        while (Index <= Entry.Length && Entry.Text[Index] == Text[Index])
            ++Index;
        // Matched through the terminator.
        return Index > Entry.Length ? &Entry.Value : nullptr;
    }
    void Store(const char16_t* Text, const FLookupTag& Tag, const ValueType& Value)
    {
        // Text over 63 units is not cached and takes the full lookup each time; 63 units and the
        // terminator exactly fill Text.
        const int32 Length = WideTextLength(Text);
        if (Length > MaxUnits)
            return;
        FEntry& Entry = SlotFor(Text);
        std::memcpy(Entry.Text, Text, size_t(Length + 1) * sizeof(char16_t));
        Entry.Length = Length;
        Entry.Value = Value;
        Entry.Tag = Tag;
    }
};

// Key names stay in the pool while their store lives, so they are valid for the store they were made under.
thread_local TLookupCache<FInternedName> GKeyNames;
// A section stays at its address until some file frees sections: valid for its file and the removal count.
thread_local TLookupCache<const FConfigSection*> GSections;
// Bumped (under the store's exclusive lock) whenever any file frees sections.
std::atomic<uint64> GSectionRemovals{0};

// Null and empty keys are the same key. The tag holds only the store's serial, so one cached name
// serves all files and sections of that store.
FInternedName MakeKeyCached(const char16_t* Key, uint64 StoreSerial)
{
    const char16_t* Text = Key ? Key : u"";
    const FLookupTag Tag{StoreSerial, nullptr, 0};
    if (const FInternedName* Cached = GKeyNames.Find(Text, Tag))
        return *Cached;
    const FInternedName Name = MakeKey(Text);
    GKeyNames.Store(Text, Tag, Name);
    return Name;
}

const FConfigSection* FindSectionCached(const FConfigFileData& File, const char16_t* Section, uint64 StoreSerial)
{
    const char16_t* Text = Section ? Section : u"";
    // The count is read before the lookup, so an entry can never carry a newer count than the
    // sections it was found among.
    const FLookupTag Tag{StoreSerial, &File, GSectionRemovals.load(std::memory_order_relaxed)};
    if (const FConfigSection* const* Cached = GSections.Find(Text, Tag))
        return *Cached;
    const FConfigSection* Found = File.FindSection(Text);
    // A miss is not cached: adding a section does not raise the removal count, so a remembered
    // miss would go on hiding a section created later. A cached hit survives additions, because
    // the map holds pointers and the section itself does not move.
    if (Found)
        GSections.Store(Text, Tag, Found);
    return Found;
}

// Serials are never handed out twice, so a store built at a destroyed store's address does not
// match entries left in some thread's cache.
std::atomic<uint64> GNextStoreSerial{1};

// The array count includes the terminator: a text of 5 units uses 12 bytes, an empty one with no
// storage 0.
size_t StringBytesUsed(const FWideString& Text)
{
    return size_t(Text.GetCharArray().Num()) * sizeof(char16_t);
}

size_t StringBytesReserved(const FWideString& Text)
{
    return size_t(Text.GetCharArray().Max()) * sizeof(char16_t);
}

// Adds to both totals instead of setting them, so callers can sum several tables. Used counts live
// elements and Reserved the slot capacity; the bucket array is charged in full to both.
template <typename SetType> void CountTableBytes(const SetType& Set, size_t& Used, size_t& Reserved)
{
    using FSlot = typename SetType::FSlot;
    // A table with a single bucket is charged no bucket array; 16 buckets cost 64 bytes.
    const size_t Buckets = Set.GetBucketCount() > 1 ? size_t(Set.GetBucketCount()) * sizeof(int32) : 0;
    Used += size_t(Set.Num()) * sizeof(FSlot) + Buckets;
    Reserved += size_t(Set.GetSlots().GetSlotCapacity()) * sizeof(FSlot) + Buckets;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Sections and files

int32 FConfigSection::GetValues(FInternedName Key, TArray<FWideString>& Out) const
{
    // Out is emptied first, so a key without values leaves it empty and gives 0.
    Out.Reset();
    ForEachValueInAddOrder(Key, [&Out](const FWideString& Value) { Out.Add(Value); });
    return Out.Num();
}

FConfigFileData::FConfigFileData(const FConfigFileData& Other)
{
    CopyFrom(Other);
}

FConfigFileData& FConfigFileData::operator=(const FConfigFileData& Other)
{
    // Self-assignment must be caught here, since EmptySections would delete the very sections
    // CopyFrom is about to read.
    if (this != &Other)
    {
        EmptySections();
        CopyFrom(Other);
    }
    return *this;
}

FConfigFileData::~FConfigFileData()
{
    EmptySections();
}

// Expects Sections to be empty, as it is in a new object or after EmptySections. Each section is
// duplicated because every file deletes its own; shared pointers would be deleted twice.
void FConfigFileData::CopyFrom(const FConfigFileData& Other)
{
    Sections.Reserve(Other.Sections.Num());
    for (const auto& Pair : Other.Sections)
        Sections.Add(Pair.Key, new FConfigSection(*Pair.Value));
    StructKeyRegistry = Other.StructKeyRegistry;
}

void FConfigFileData::EmptySections()
{
    // Raised even when there are no sections, which costs other threads no more than a few cache
    // misses.
    GSectionRemovals.fetch_add(1, std::memory_order_relaxed);
    for (auto& Pair : Sections)
        delete Pair.Value;
    Sections.Empty();
}

FConfigSection* FConfigFileData::FindSection(const FWideString& Name)
{
    FConfigSection** Found = Sections.Find(Name);
    return Found ? *Found : nullptr;
}

const FConfigSection* FConfigFileData::FindSection(const FWideString& Name) const
{
    FConfigSection* const* Found = Sections.Find(Name);
    return Found ? *Found : nullptr;
}

// Finds a section without building a string, which would allocate on each lookup. The hash and the
// comparison must therefore agree with those the map uses for its string keys, or existing
// sections would not be found.
const FConfigSection* FConfigFileData::FindSection(const char16_t* Name) const
{
    const int32 Length = Name ? WideTextLength(Name) : 0;
    // As the string's hash and equality: counts include the terminator, and an empty text is no storage.
    const int32 Count = Length > 0 ? Length + 1 : 0;
    // The hash covers the text without its terminator, while Count includes it to match the key's
    // array: "Map" is hashed over 3 units and compared over 4. Empty text hashes to 0 and compares
    // as 0 units.
    const uint32 Hash = Length > 0 ? CaselessWideCrc32(Length, Name) : 0u;
    const int32 Index =
        Sections.FindIndexByHashIf(Hash,
                                   [Count, Name](const FWideString& Key)
                                   {
                                       const TArray<char16_t>& Units = Key.GetCharArray();
                                       return CaselessWideEquals(Units.Num(), Units.GetData(), Count, Name);
                                   });
    return Index < 0 ? nullptr : Sections[Index].Value;
}

FConfigSection* FConfigFileData::FindOrAddSection(const FWideString& Name)
{
    // Slot refers into the map's storage, so nothing may be inserted into Sections between here
    // and the return.
    FConfigSection*& Slot = Sections.FindOrInsert(Name);
    if (!Slot)
        Slot = new FConfigSection();
    return Slot;
}

bool FConfigFileData::RemoveSection(const FWideString& Name)
{
    FConfigSection* Section = FindSection(Name);
    if (!Section)
        return false;
    // The count goes up and the map entry goes away before the delete, so neither the caches nor
    // the map lead to the freed section.
    GSectionRemovals.fetch_add(1, std::memory_order_relaxed);
    Sections.Remove(Name);
    delete Section;
    return true;
}

int32 FConfigFileData::GetArray(const FWideString& Section, const FWideString& Key, TArray<FWideString>& Out) const
{
    Out.Reset();
    const FConfigSection* Found = FindSection(Section);
    // The key is interned only once the section is found, so a request for a missing section adds
    // nothing to the name table.
    return Found ? Found->GetValues(MakeKey(Key), Out) : 0;
}

// Changes only the newest value of a key that has several; the older ones stay and GetArray still
// returns them. A missing section or key is created.
void FConfigFileData::SetString(const FWideString& Section, const FWideString& Key, const FWideString& Value)
{
    FConfigSection* Target = FindOrAddSection(Section);
    const FInternedName Name = MakeKey(Key);
    if (FWideString* Newest = Target->FindNewest(Name))
    {
        if (!Newest->Equals(Value))
            *Newest = Value;
        return;
    }
    Target->AddPair(Name, Value);
}

// Counts the file object, its section table, each section with its name, tables and value strings,
// and the struct key registrations. The file's own name belongs to the store's map and is added by
// the caller.
void FConfigFileData::CountBytes(size_t& OutUsed, size_t& OutReserved) const
{
    size_t Used = sizeof(FConfigFileData);
    size_t Reserved = sizeof(FConfigFileData);
    CountTableBytes(Sections, Used, Reserved);
    for (const auto& Pair : Sections)
    {
        Used += sizeof(FConfigSection) + StringBytesUsed(Pair.Key);
        Reserved += sizeof(FConfigSection) + StringBytesReserved(Pair.Key);
        CountTableBytes(*Pair.Value, Used, Reserved);
        CountTableBytes(Pair.Value->StructKeyMembers, Used, Reserved);
        for (const auto& Entry : *Pair.Value)
        {
            Used += StringBytesUsed(Entry.Value);
            Reserved += StringBytesReserved(Entry.Value);
        }
    }
    Used += size_t(StructKeyRegistry.Num()) * sizeof(FStructKeyRegistration);
    Reserved += size_t(StructKeyRegistry.Max()) * sizeof(FStructKeyRegistration);
    OutUsed = Used;
    OutReserved = Reserved;
}

// ---------------------------------------------------------------------------------------------------------------
// The store

FConfigStore::FConfigStore() : Serial(GNextStoreSerial.fetch_add(1, std::memory_order_relaxed)) {}

// The store owns its files, and deleting one frees its sections. No lock is taken, so no other
// thread may still be using the store.
FConfigStore::~FConfigStore()
{
    for (auto& Pair : Files)
        delete Pair.Value;
}

void FConfigStore::DisableFileOperations()
{
    std::unique_lock Lock(Mutex);
    bFileOperationsDisabled = true;
}

void FConfigStore::EnableFileOperations()
{
    std::unique_lock Lock(Mutex);
    bFileOperationsDisabled = false;
}

bool FConfigStore::AreFileOperationsDisabled() const
{
    std::shared_lock Lock(Mutex);
    return bFileOperationsDisabled;
}

// The caller must hold Mutex, exclusively when bCreate is true, because creating changes Files and
// the last-added pair. With bCreate false nothing is written, so a shared lock is enough.
FConfigFileData* FConfigStore::FindLocked(const FWideString& FileName, bool bCreate)
{
    if (FileName.IsEmpty())
        return nullptr;
    // Repeated use of the newest file skips the map's hashing. The comparison is case-sensitive,
    // so any other spelling goes on to the map lookup.
    if (LastAddedFile &&
        FWideString::EqualsCaseSensitive(*FileName, FileName.Len(), *LastAddedName, LastAddedName.Len()))
        return LastAddedFile;
    if (FConfigFileData** Found = Files.Find(FileName))
        return *Found;
    // No file is ever on disk for this library: a file not in the store exists only when asked to create it.
    if (bFileOperationsDisabled || !bCreate)
        return nullptr;
    FConfigFileData* File = new FConfigFileData();
    Files.Add(FileName, File);
    LastAddedName = FileName;
    LastAddedFile = File;
    TAV_LOG(LogConfig, Verbose, u"GConfig::Find has loaded file:  %s", *FileName);
    return File;
}

// The returned pointer outlives the lock, so what the caller does through it is not protected by
// Mutex.
FConfigFileData* FConfigStore::Find(const FWideString& FileName, bool bCreate)
{
    if (!bCreate)
    {
        std::shared_lock Lock(Mutex);
        return FindLocked(FileName, false);
    }
    std::unique_lock Lock(Mutex);
    return FindLocked(FileName, true);
}

// The caller must hold Mutex and finish with the result before releasing it, because the pointer
// leads into the section's own storage. Null stands for a missing file, section or key alike.
const FWideString* FConfigStore::FindValueLocked(const char16_t* Section, const char16_t* Key,
                                                 const FWideString& FileName)
{
    const FConfigFileData* File = FindLocked(FileName, false);
    if (!File)
        return nullptr;
    const FConfigSection* Found = FindSectionCached(*File, Section, Serial);
    return Found ? Found->FindValue(MakeKeyCached(Key, Serial)) : nullptr;
}

bool FConfigStore::GetString(const char16_t* Section, const char16_t* Key, FWideString& Out,
                             const FWideString& FileName)
{
    std::shared_lock Lock(Mutex);
    const FWideString* Value = FindValueLocked(Section, Key, FileName);
    if (!Value)
        return false;
    // Copied while the lock is held. Out is written only on success, so a default the caller put
    // there survives a missing key.
    Out = *Value;
    return true;
}

bool FConfigStore::GetInt(const char16_t* Section, const char16_t* Key, int32& Out)
{
    std::shared_lock Lock(Mutex);
    const FWideString* Value = FindValueLocked(Section, Key, GDefaultConfigFile);
    if (!Value)
        return false;
    // True means that the key exists, not that its text was a number; the result of the conversion
    // is not checked. GetFloat and GetDouble behave the same way.
    Out = FWideCStr::Atoi(**Value);
    return true;
}

bool FConfigStore::GetFloat(const char16_t* Section, const char16_t* Key, float& Out)
{
    std::shared_lock Lock(Mutex);
    const FWideString* Value = FindValueLocked(Section, Key, GDefaultConfigFile);
    if (!Value)
        return false;
    Out = static_cast<float>(FWideCStr::Atof(**Value));
    return true;
}

bool FConfigStore::GetDouble(const char16_t* Section, const char16_t* Key, double& Out)
{
    std::shared_lock Lock(Mutex);
    const FWideString* Value = FindValueLocked(Section, Key, GDefaultConfigFile);
    if (!Value)
        return false;
    // No end pointer is asked for, so where the parsing stopped goes unnoticed.
    Out = FWideCStr::Strtod(**Value, nullptr);
    return true;
}

bool FConfigStore::GetBool(const char16_t* Section, const char16_t* Key, bool& Out, const FWideString& FileName)
{
    std::shared_lock Lock(Mutex);
    const FWideString* Value = FindValueLocked(Section, Key, FileName);
    if (!Value)
        return false;
    Out = WideStringToBoolean(**Value);
    return true;
}

int32 FConfigStore::GetArray(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out,
                             const FWideString& FileName)
{
    // Unlike the single-value getters, this clears Out even when the file, section or key is
    // missing; the result is then 0.
    Out.Reset();
    std::shared_lock Lock(Mutex);
    if (const FConfigFileData* File = FindLocked(FileName, false))
        File->GetArray(FWideString(Section ? Section : u""), FWideString(Key ? Key : u""), Out);
    return Out.Num();
}

// Looks only in the default file. The section is handed out beyond the lock, so the pointer holds
// only until that section is removed or its file is emptied.
FConfigSection* FConfigStore::GetSection(const char16_t* Section)
{
    std::shared_lock Lock(Mutex);
    FConfigFileData* File = FindLocked(GDefaultConfigFile, false);
    return File ? File->FindSection(FWideString(Section ? Section : u"")) : nullptr;
}

bool FConfigStore::GetSectionNames(TArray<FWideString>& Out)
{
    std::shared_lock Lock(Mutex);
    const FConfigFileData* File = FindLocked(GDefaultConfigFile, false);
    if (!File)
        return false;
    // Cleared only once the file is found, so a false result leaves Out as it was.
    Out.Reset();
    File->ForEachSection([&Out](const FWideString& Name, const FConfigSection&) { Out.Add(Name); });
    return true;
}

void FConfigStore::SetString(const char16_t* Section, const char16_t* Key, const char16_t* Value,
                             const FWideString& FileName)
{
    // Exclusive from the start, since the file may have to be created. If the name is empty, or
    // the file is unknown while file operations are disabled, the value is dropped silently.
    std::unique_lock Lock(Mutex);
    if (FConfigFileData* File = FindLocked(FileName, true))
        File->SetString(FWideString(Section ? Section : u""), FWideString(Key ? Key : u""),
                        FWideString(Value ? Value : u""));
}

void FConfigStore::Flush(bool, const FWideString&)
{
    if (bReadOnly)
        return;
}

bool FConfigStore::ForEachEntry(const FConfigEntryVisitor& Visitor, const char16_t* Section,
                                const FWideString& FileName)
{
    std::shared_lock Lock(Mutex);
    const FConfigFileData* File = FindLocked(FileName, false);
    const FConfigSection* Found = File ? File->FindSection(FWideString(Section ? Section : u"")) : nullptr;
    if (!Found)
        return false;
    // Visitor runs with the shared lock held, so it must not call back into the store, least of
    // all a setter, which would wait for this very lock. A section that exists but has no pairs
    // still gives true.
    for (const auto& Pair : *Found)
        Visitor(FInternedName::ToWideString(Pair.Key), Pair.Value);
    return true;
}

namespace
{
// The prefix-map walk shared by the text-keyed and name-keyed forms; MakeItem turns a value into a map item.
template <typename MapType, typename MakeItemType>
void WalkPrefixPairs(const FConfigSection& Section, const char16_t* PrefixA, const char16_t* PrefixB, MapType& Out,
                     MakeItemType&& MakeItem)
{
    const int32 LengthA = PrefixA ? WideTextLength(PrefixA) : 0;
    const int32 LengthB = PrefixB ? WideTextLength(PrefixB) : 0;
    // Names the pointer type for either map; the expression inside decltype is never run, so
    // nothing is inserted.
    decltype(&Out.FindOrInsert(MakeItem(FWideString()))) Current = nullptr;
    for (const auto& Pair : Section)
    {
        const FWideString KeyText = FInternedName::ToWideString(Pair.Key);
        // PrefixA is tested first, so a key that fits both prefixes opens a group.
        if (StartsWithCaseless(KeyText, PrefixA, LengthA))
        {
            // A value seen before reopens its existing group, so later items join the earlier
            // ones. Current stays usable because only this line inserts into Out, and it replaces
            // Current as it does so.
            Current = &Out.FindOrInsert(MakeItem(Pair.Value));
        }
        else if (StartsWithCaseless(KeyText, PrefixB, LengthB))
        {
            if (Current)
                Current->Add(MakeItem(Pair.Value));
        }
        else
        {
            Current = nullptr;
        }
    }
}
} // namespace

void FConfigStore::GetSectionPrefixMap(const char16_t* Section, const char16_t* PrefixA, const char16_t* PrefixB,
                                       THashMap<FWideString, TArray<FWideString>>& Out, const FWideString& FileName)
{
    // Out is not cleared here, so groups are merged into what it already holds, and a missing file
    // or section leaves it unchanged.
    std::shared_lock Lock(Mutex);
    const FConfigFileData* File = FindLocked(FileName, false);
    const FConfigSection* Found = File ? File->FindSection(FWideString(Section ? Section : u"")) : nullptr;
    if (Found)
        WalkPrefixPairs(*Found, PrefixA, PrefixB, Out, [](const FWideString& Value) { return Value; });
}

void FConfigStore::GetSectionPrefixNameMap(const char16_t* Section, const char16_t* PrefixA, const char16_t* PrefixB,
                                           THashMap<FInternedName, TArray<FInternedName>, FInternedNameKeyTraits>& Out,
                                           const FWideString& FileName)
{
    std::shared_lock Lock(Mutex);
    const FConfigFileData* File = FindLocked(FileName, false);
    const FConfigSection* Found = File ? File->FindSection(FWideString(Section ? Section : u"")) : nullptr;
    // Both group names and items are interned as names, which adds unseen values to the name
    // table.
    if (Found)
        WalkPrefixPairs(*Found, PrefixA, PrefixB, Out, [](const FWideString& Value) { return MakeKey(Value); });
}

namespace
{
struct FFileUsage
{
    // Points at the key inside Files, so it is valid only while the store's lock is held.
    const FWideString* Name;
    size_t Used;
    size_t Reserved;
};

// Counts decimal digits: 1234 is divided three times and gives 4, while 0 gives 1.
int32 DecimalWidth(size_t Value)
{
    int32 Width = 1;
    for (; Value >= 10; Value /= 10)
        ++Width;
    return Width;
}
} // namespace

void FConfigStore::DumpMemoryUsage(FLogDevice& Output)
{
    // Held until the last line is printed, since the rows refer to names inside Files. Output must
    // not call back into the store.
    std::shared_lock Lock(Mutex);
    TArray<FFileUsage> Usage;
    size_t TotalUsed = 0;
    size_t TotalReserved = 0;
    // The table of files and the file names count only towards the totals, so the Total row is
    // larger than the sum of the rows above it.
    CountTableBytes(Files, TotalUsed, TotalReserved);
    int32 NameWidth = WideTextLength(u"FileName");
    for (const auto& Pair : Files)
    {
        FFileUsage Entry{&Pair.Key, 0, 0};
        Pair.Value->CountBytes(Entry.Used, Entry.Reserved);
        TotalUsed += Entry.Used + StringBytesUsed(Pair.Key);
        TotalReserved += Entry.Reserved + StringBytesReserved(Pair.Key);
        NameWidth = std::max(NameWidth, Pair.Key.Len());
        Usage.Add(Entry);
    }
    // Largest use first; files with equal use are ordered by reserved size.
    std::sort(Usage.GetData(), Usage.GetData() + Usage.Num(),
              [](const FFileUsage& A, const FFileUsage& B)
              { return A.Used != B.Used ? A.Used > B.Used : A.Reserved > B.Reserved; });
    // Each number column is as wide as its largest value (the totals) plus 10.
    const int32 UsedWidth = DecimalWidth(TotalUsed) + 10;
    const int32 ReservedWidth = DecimalWidth(TotalReserved) + 10;
    Output.Printf(u"Config cache memory usage:");
    Output.Printf(u"%*s %*s %*s", NameWidth, u"FileName", UsedWidth, u"NumBytes", ReservedWidth, u"MaxBytes");
    for (int32 Index = 0; Index < Usage.Num(); ++Index)
    {
        const FFileUsage& Entry = Usage[Index];
        Output.Printf(u"%*s %*u %*u", NameWidth, **Entry.Name, UsedWidth, uint32(Entry.Used), ReservedWidth,
                      uint32(Entry.Reserved));
    }
    Output.Printf(u"%*s %*u %*u", NameWidth, u"Total", UsedWidth, uint32(TotalUsed), ReservedWidth,
                  uint32(TotalReserved));
}

// Gives the same figure as the reserved total of DumpMemoryUsage. The used sizes are computed only
// because the helpers produce both.
size_t FConfigStore::GetMemoryUsage()
{
    std::shared_lock Lock(Mutex);
    size_t TotalUsed = 0;
    size_t TotalReserved = 0;
    CountTableBytes(Files, TotalUsed, TotalReserved);
    for (const auto& Pair : Files)
    {
        size_t Used = 0;
        size_t Reserved = 0;
        Pair.Value->CountBytes(Used, Reserved);
        TotalReserved += Reserved + StringBytesReserved(Pair.Key);
    }
    return TotalReserved;
}

namespace
{
bool ReadDefaultConfigArray(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out)
{
    // One read of the global serves both the test and the call. False means that no store is ready
    // and Out is untouched; true with an empty Out means that the key has no values.
    FConfigStore* Config = GConfig;
    if (Config == nullptr || !Config->IsReadyForUse())
        return false;
    Config->GetArray(Section, Key, Out, GDefaultConfigFile);
    return true;
}

// The platform layer reads configuration through this hook; a plain pointer, so load order does not matter.
[[maybe_unused]] const bool GConfigReaderInstalled = (SetConfigArrayReader(&ReadDefaultConfigArray), true);
} // namespace
