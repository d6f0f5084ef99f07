/// The string-table registry's lookup side, table references, and the LOCTABLE history and text data.
#include "Core/Internationalization/StringTable.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Hash/Crc.h"
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Serialization/Archive.h"
#include "Core/Text/QuotedString.h"

#include <cstring>

namespace
{
// A quoted argument, optionally wrapped as TEXT( ... ) with blanks inside the wrapper: the position after it, or
// null.
const char16_t* ReadTableArgument(const char16_t* Text, FWideString& Out)
{
    // The wrapper is optional, so "Id" and TEXT( "Id" ) both read as Id. Out is written only once
    // the whole argument has been accepted; on a null result it keeps its old value.
    const bool bWrapped = StartsWithMarker(Text, u"TEXT");
    const char16_t* At = Text;
    if (bWrapped)
    {
        // Four units step over TEXT itself; blanks may stand before the opening parenthesis as
        // well as inside the wrapper.
        At = SkipTextBlanks(At + 4);
        if (*At != u'(')
            return nullptr;
        At = SkipTextBlanks(At + 1);
    }
    FWideString Value;
    // Zero units consumed means that no quoted string could be read here, and the argument is
    // rejected.
    const int32 Consumed = ParseQuotedString(At, Value);
    if (Consumed == 0)
        return nullptr;
    At += Consumed;
    if (bWrapped)
    {
        At = SkipTextBlanks(At);
        if (*At != u')')
            return nullptr;
        ++At;
    }
    Out = std::move(Value);
    return At;
}
} // namespace

// Has to agree with Equals: keys with the same units must give the same hash, or a map lookup
// would miss an entry that is present.
uint32 FExactKeyTextTraits::Hash(const FWideString& Key)
{
    return WideStringCrc32(*Key);
}

bool FExactKeyTextTraits::Equals(const FWideString& A, const FWideString& B)
{
    // The lengths are compared first, so memcmp does not read past the end of the shorter string.
    return A.Len() == B.Len() && std::memcmp(*A, *B, size_t(A.Len()) * sizeof(char16_t)) == 0;
}

// FLocTableHistory::SourceText hands out the address of this string, so it has to stay alive for
// the whole run.
const FWideString& MissingStringTableEntry()
{
    static const TNeverDestroyed<FWideString> Marker(u"<MISSING STRING TABLE ENTRY>");
    return Marker.Get();
}

const FDisplayStringRef& SharedMissingStringTableEntry()
{
    static const TNeverDestroyed<FDisplayStringRef> Marker(MakeDisplayString(MissingStringTableEntry()));
    return Marker.Get();
}

bool StartsWithLocTableMarker(const char16_t* Text)
{
    // The null test comes first because the marker comparison reads through the pointer.
    return Text != nullptr && StartsWithMarker(Text, u"LOCTABLE");
}

// ---- Registry -----------------------------------------------------------------------------------------------------

FLocTableRegistry& FLocTableRegistry::Get()
{
    static TNeverDestroyed<FLocTableRegistry> Registry;
    return Registry.Get();
}

TSharedPointer<FLocTable> FLocTableRegistry::FindTable(FInternedName TableId)
{
    // The shared pointer is copied while the lock is held, so the caller keeps the table alive
    // after the lock is released.
    std::lock_guard<std::recursive_mutex> Guard(TablesLock);
    const TSharedPointer<FLocTable>* Found = Tables.Find(TableId);
    return Found != nullptr ? *Found : TSharedPointer<FLocTable>();
}

void FLocTableRegistry::Redirect(FInternedName& TableId, FWideString& Key)
{
    // The table is redirected first and the key is then looked up under the new id: if A redirects
    // to B, the key redirects filed under B apply, not those under A. Each map is consulted once,
    // so chains of redirects are not followed.
    if (const FInternedName* Target = TableRedirects.Find(TableId))
        TableId = *Target;
    if (const auto* Keys = KeyRedirects.Find(TableId))
    {
        if (const FWideString* Target = (*Keys)->Find(Key))
            Key = *Target;
    }
}

bool FLocTableRegistry::CanLoadTables()
{
    return FCultureRegistry::IsReady();
}

void FLocTableRegistry::ReportMissingEntry(FInternedName TableId, const FWideString& Key)
{
    {
        // This lock covers only the bookkeeping and is released before the log call. A pair
        // already in the set returns from inside the block.
        std::lock_guard<std::recursive_mutex> Guard(MissingLock);
        TSharedPointer<FExactKeySet>& Reported = ReportedMissing.FindOrInsert(TableId);
        if (!Reported.IsValid())
            Reported = MakeShared<FExactKeySet>();
        if (Reported->Contains(Key))
            return;
        Reported->Add(Key);
    }
    // Tested before the table name is converted, so a filtered warning does not pay for building
    // the string.
    if (LogStringTable.IsEnabled(EVerbosity::Warning))
    {
        const FWideString Name = FInternedName::ToWideString(TableId);
        TAV_LOG(LogStringTable, Warning,
                u"Failed to find string table entry for '%s' '%s'. Did you forget to add a string table redirector?",
                *Name, *Key);
    }
}

// ---- References ---------------------------------------------------------------------------------------------------

void FLocTableReference::Initialize(FLocalizedTextHistory* InOwner, FInternedName InTableId, FWideString&& InKey)
{
    {
        // The block ends before RequestLoad, because that call can run on to ReportMissingEntry,
        // which must not be reached with this lock held. The pair is stored after redirection, so
        // CopyIdentity, and with it saving and exporting, yields the redirected names.
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        Owner = InOwner;
        TableId = InTableId;
        Key = std::move(InKey);
        FLocTableRegistry::Get().Redirect(TableId, Key);
        LoadState = 0;
    }
    RequestLoad();
}

void FLocTableReference::RequestLoad()
{
    // Until cultures are ready the state stays 0, so a later ResolveEntry tries again.
    if (!FLocTableRegistry::CanLoadTables())
        return;
    {
        // The test and the change to 1 happen under one lock, so of several threads arriving
        // together just one goes on to complete the load.
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (LoadState != 0)
            return;
        LoadState = 1;
    }
    // Loading completes at once: no table is ever loaded from anywhere.
    if (TSharedPointer<FLocTableReference> Self = PinSelf())
        Self->OnTableLoaded(nullptr);
}

void FLocTableReference::OnTableLoaded(const FInternedName* NewTableId)
{
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (NewTableId != nullptr)
            TableId = *NewTableId;
        // Must be 2 before ResolveEntry is called below: ResolveEntry calls RequestLoad again, and
        // the non-zero state is what ends that recursion.
        LoadState = 2;
        if (Owner != nullptr)
            Owner->SetRevision(0);
    }
    // Outside the lock: a missing entry is reported with no lock of the reference held.
    ResolveEntry();
}

// Tries the cached entry, then asks for the load, then looks the pair up in the registry. Locks
// are taken in the order reference, registry, table. A null result is reported only when the
// lookup really took place, not when it was too early to try.
TSharedPointer<FLocTableEntry> FLocTableReference::ResolveEntry()
{
    if (TSharedPointer<FLocTableEntry> Cached = CachedEntry.Pin())
    {
        // An entry can be kept alive by another holder after its table has gone, so the cache
        // counts only while the owner can still be pinned.
        if (Cached->Owner.Pin().IsValid())
            return Cached;
    }
    RequestLoad();
    FInternedName ReportedId;
    FWideString ReportedKey;
    TSharedPointer<FLocTableEntry> Entry;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        CachedEntry.Reset();
        // Nothing could be loaded yet, so this returns null without reporting the pair as missing.
        if (LoadState == 0)
            return Entry;
        TSharedPointer<FLocTable> Table = FLocTableRegistry::Get().FindTable(TableId);
        if (Table.IsValid())
        {
            std::lock_guard<std::recursive_mutex> TableGuard(Table->Lock);
            // A table that is present but not yet filled also gives null without a report, since
            // the key may still turn up.
            if (!Table->bLoaded)
                return Entry;
            if (const TSharedPointer<FLocTableEntry>* Found = Table->Entries.Find(Key))
                Entry = *Found;
        }
        // A miss stores null here, so the next call searches the registry again.
        CachedEntry = Entry;
        if (!Entry.IsValid())
        {
            // Copied under the lock so that the report below can be made after it is released.
            ReportedId = TableId;
            ReportedKey = Key;
        }
    }
    if (!Entry.IsValid())
        FLocTableRegistry::Get().ReportMissingEntry(ReportedId, ReportedKey);
    return Entry;
}

FWideString FLocTableReference::SourceText()
{
    const TSharedPointer<FLocTableEntry> Entry = ResolveEntry();
    return Entry.IsValid() ? Entry->Source : MissingStringTableEntry();
}

FDisplayStringRef FLocTableReference::GetSharedDisplayString()
{
    const TSharedPointer<FLocTableEntry> Entry = ResolveEntry();
    // An entry without a display string also shows the marker, even though SourceText would return
    // that entry's source.
    return Entry.IsValid() && Entry->Display.IsValid() ? Entry->Display : SharedMissingStringTableEntry();
}

void FLocTableReference::CopyIdentity(FInternedName& OutTableId, FWideString& OutKey)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    OutTableId = TableId;
    OutKey = Key;
}

bool FLocTableReference::SameIdentity(FLocTableReference& Other)
{
    std::lock_guard<std::recursive_mutex> Mine(Lock);
    std::lock_guard<std::recursive_mutex> Theirs(Other.Lock);
    return TableId == Other.TableId && FExactKeyTextTraits::Equals(Key, Other.Key);
}

// ---- History ------------------------------------------------------------------------------------------------------

bool FLocTableHistory::IsEquivalent(const FLocalizedTextHistory& Other, uint32) const
{
    // The cast is unchecked: the caller must already know that both histories are of this kind.
    const FLocTableHistory& That = static_cast<const FLocTableHistory&>(Other);
    // A history not yet imported or loaded names no entry, so it equals nothing.
    if (!Reference.IsValid() || !That.Reference.IsValid())
        return false;
    return Reference->SameIdentity(*That.Reference);
}

// The result is never null: without a reference or an entry it points at the shared marker, which
// is why MakeSourceString can dereference it directly.
const FWideString* FLocTableHistory::SourceText() const
{
    if (Reference.IsValid())
    {
        // Entries live as long as their table, and tables are never removed.
        const TSharedPointer<FLocTableEntry> Entry = Reference->ResolveEntry();
        if (Entry.IsValid())
            return &Entry->Source;
    }
    return &MissingStringTableEntry();
}

FWideString FLocTableHistory::MakeSourceString() const
{
    return *SourceText();
}

void FLocTableHistory::Serialize(FArchive& Archive)
{
    if (Archive.IsSaving())
    {
        // The kind byte is written here but not read back in the loading branch, so the code that
        // picks the history class has to consume it before calling Serialize.
        uint8 Kind = uint8(ELocalizedTextHistoryKind::StringTableReference);
        Archive.SerializeBytes(&Kind, 1);
        FInternedName TableId;
        FWideString Key;
        // Without a reference a default id and an empty key are still written, which keeps the
        // saved layout the same.
        if (Reference.IsValid())
            Reference->CopyIdentity(TableId, Key);
        Archive.SerializeName(TableId);
        Archive.SerializeWideString(Key);
        return;
    }
    SetRevision(0);
    FInternedName TableId;
    FWideString Key;
    Archive.SerializeName(TableId);
    Archive.SerializeWideString(Key);
    // Loading makes a fresh reference instead of changing the old one, so other holders of the old
    // reference keep their pair.
    Reference = MakeShared<FLocTableReference>();
    Reference->Initialize(this, TableId, std::move(Key));
}

void FLocTableHistory::ArchiveDisplayString(FArchive& Archive, FDisplayStringRef&)
{
    if (Archive.IsLoading())
        SetRevision(0);
}

bool FLocTableHistory::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithLocTableMarker(Text);
}

// Reads the form LOCTABLE("Menu", "Quit") and returns the position just after the closing
// parenthesis. Reference is replaced only after the whole form has parsed, so a malformed text
// leaves the history as it was.
const char16_t* FLocTableHistory::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef&)
{
    if (!StartsWithLocTableMarker(Text))
        return nullptr;
    const char16_t* At = SkipTextBlanks(Text + 8);
    if (*At != u'(')
        return nullptr;
    FWideString TableName;
    FWideString Key;
    At = ReadTableArgument(SkipTextBlanks(At + 1), TableName);
    if (At == nullptr)
        return nullptr;
    At = SkipTextBlanks(At);
    if (*At != u',')
        return nullptr;
    At = ReadTableArgument(SkipTextBlanks(At + 1), Key);
    if (At == nullptr)
        return nullptr;
    At = SkipTextBlanks(At);
    if (*At != u')')
        return nullptr;
    TSharedPointer<FLocTableReference> Made = MakeShared<FLocTableReference>();
    Made->Initialize(this, FInternedName::FromWideCString(*TableName), std::move(Key));
    Reference = std::move(Made);
    SetRevision(0);
    return At + 1;
}

// Produces the form that ReadTextForm accepts, such as LOCTABLE("Menu", "Quit"). Without a
// reference it returns false and leaves Out alone.
bool FLocTableHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool) const
{
    if (!Reference.IsValid())
        return false;
    FInternedName TableId;
    FWideString Key;
    Reference->CopyIdentity(TableId, Key);
    Out += u"LOCTABLE(\"";
    Out += FInternedName::ToWideString(TableId);
    Out += u"\", \"";
    // Key is a local copy, so escaping it does not touch the key stored in the reference.
    Key.EscapeControlCharacters();
    Out += Key;
    Out += u"\")";
    return true;
}

bool FLocTableHistory::NeedsRebuild() const
{
    return GetRevision() != FDisplayStringRegistry::GetGlobalRevision();
}

// ---- Text data ----------------------------------------------------------------------------------------------------

FDisplayStringRef FLocTableTextData::GetDisplayStringPointer() const
{
    // Both branches give a usable display string, and the two functions below dereference the
    // result without a test.
    const TSharedPointer<FLocTableReference>& Reference = History.Reference;
    return Reference.IsValid() ? Reference->GetSharedDisplayString() : SharedMissingStringTableEntry();
}

FWideString FLocTableTextData::CurrentDisplayString() const
{
    return GetDisplayStringPointer()->Read();
}

int32 FLocTableTextData::CurrentDisplayLength() const
{
    return GetDisplayStringPointer()->Current()->Len();
}

FDisplayStringRef* FLocTableTextData::GetDisplayStringSlot()
{
    static TNeverDestroyed<FDisplayStringRef> Empty;
    return &Empty.Get();
}
