/// \file String tables as far as lookups go, and LOCTABLE texts: a text that names a table entry by (table id, key)
/// and shows that entry's display string. Nothing registers a table here, so every LOCTABLE text shows
/// "<MISSING STRING TABLE ENTRY>" and the first resolution of each pair logs one warning.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Names/InternedName.h"

#include <mutex>

class FLocTable;

// Keys compare unit for unit and hash with the four-byte-per-unit CRC.
struct FExactKeyTextTraits
{
    static uint32 Hash(const FWideString& Key);
    static bool Equals(const FWideString& A, const FWideString& B);
};
using FExactKeySet = THashSet<FWideString, TSetKeyFuncs<FWideString, FExactKeyTextTraits>>;

struct FLocTableEntry
{
    // Valid only while the owning table lives.
    TWeakPointer<FLocTable> Owner;
    FWideString Source;
    FDisplayStringRef Display;
};

class FLocTable
{
public:
    bool bLoaded = false;
    THashMap<FWideString, TSharedPointer<FLocTableEntry>, FExactKeyTextTraits> Entries;
    std::recursive_mutex Lock;
};

// The process-wide registry, made on first use. Its maps have their own locks; FindTable's is taken inside a
// reference's lock, ReportMissingEntry's never with one held.
class FLocTableRegistry
{
public:
    static FLocTableRegistry& Get();

    TSharedPointer<FLocTable> FindTable(FInternedName TableId);
    // Rewrites the pair through the redirect maps (which nothing fills here).
    void Redirect(FInternedName& TableId, FWideString& Key);
    // Whether the culture registry is initialised (it is made, not initialised, when missing).
    static bool CanLoadTables();
    // Logs the Warning the first time the pair is reported; the pair counts as reported even when it is filtered.
    void ReportMissingEntry(FInternedName TableId, const FWideString& Key);

private:
    std::recursive_mutex TablesLock;
    THashMap<FInternedName, TSharedPointer<FLocTable>> Tables;
    std::recursive_mutex MissingLock;
    THashMap<FInternedName, TSharedPointer<FExactKeySet>> ReportedMissing;
    THashMap<FInternedName, FInternedName> TableRedirects;
    THashMap<FInternedName, TSharedPointer<THashMap<FWideString, FWideString, FExactKeyTextTraits>>> KeyRedirects;
};

// Ties one LOCTABLE text to its entry. States: 0 not loaded, 1 loading, 2 loaded; a reference never goes back.
class FLocTableReference : public TSharedSelf<FLocTableReference>
{
public:
    // Sets the pair and the revision to reset, redirects, and asks for the table.
    void Initialize(FLocalizedTextHistory* InOwner, FInternedName InTableId, FWideString&& InKey);
    void RequestLoad();
    void OnTableLoaded(const FInternedName* NewTableId);
    // The entry, or null (a missing pair is reported).
    TSharedPointer<FLocTableEntry> ResolveEntry();
    FWideString SourceText();
    FDisplayStringRef GetSharedDisplayString();
    // The pair, copied under the lock.
    void CopyIdentity(FInternedName& OutTableId, FWideString& OutKey);
    // Both pairs equal; this reference's lock first, then Other's.
    bool SameIdentity(FLocTableReference& Other);

private:
    FLocalizedTextHistory* Owner = nullptr;
    FInternedName TableId;
    FWideString Key;
    uint8 LoadState = 0;
    TWeakPointer<FLocTableEntry> CachedEntry;
    std::recursive_mutex Lock;
};

// Kind 11: its display string always comes from the entry, so it never rebuilds.
class FLocTableHistory final : public FLocalizedTextHistory
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::StringTableReference; }
    // False when either history has no reference yet.
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override { return FWideString(); }
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;
    void ArchiveDisplayString(FArchive& Archive, FDisplayStringRef& Slot) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    bool NeedsRebuild() const override;
    const FWideString* SourceText() const override;
    bool SupportsRebuild() const override { return false; }

    TSharedPointer<FLocTableReference> Reference;
};

// The text data of LOCTABLE texts: the display string is the entry's, or the missing marker.
class FLocTableTextData final : public FLocalizedTextData
{
public:
    bool HasDisplayStringSlot() const override { return false; }
    FWideString CurrentDisplayString() const override;
    int32 CurrentDisplayLength() const override;
    FDisplayStringRef GetDisplayStringPointer() const override;
    // A static empty slot that no one writes.
    FDisplayStringRef* GetDisplayStringSlot() override;
    FLocalizedTextHistory& GetHistory() override { return History; }

private:
    FLocTableHistory History;
};

bool StartsWithLocTableMarker(const char16_t* Text);
// "<MISSING STRING TABLE ENTRY>", plain and shared (never registered).
const FWideString& MissingStringTableEntry();
const FDisplayStringRef& SharedMissingStringTableEntry();
