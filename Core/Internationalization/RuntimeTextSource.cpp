/// The runtime text source's culture names and its native and localized passes over the entries held in memory.
#include "Core/Internationalization/RuntimeTextSource.h"

#include "Core/Hash/Crc.h"
#include "Core/Internationalization/KeyText.h"

namespace
{
// Serves culture names and texts from two in-memory maps, one by category and one by text
// identity. The bulk merge walks all entries and the single merge looks one up, and both pass what
// they find to MergeEntry. That method fills the native and the localized table by separate rules,
// using the load flags and the caller's ordered culture list.
FInternedKeyText InternCopy(const FWideString& Text)
{
    FKeyTextPool* Pool = FKeyTextPool::Get();
    return Text.IsEmpty() || Pool == nullptr ? FInternedKeyText() : Pool->FindOrAddCopy(Text);
}

// Either game flag selects category 0. An unknown category is never selected, so such an entry can
// reach only the native table.
bool IsCategorySelected(uint8 Category, int32 LoadFlags)
{
    switch (Category)
    {
    case 0:
        return (LoadFlags & (LocResLoadGame | LocResLoadGameOnly)) != 0;
    case 1:
        return (LoadFlags & LocResLoadEngine) != 0;
    case 2:
        return (LoadFlags & LocResLoadEditor) != 0;
    default:
        return false;
    }
}
} // namespace

bool FRuntimeTextSource::NativeCultureOfCategory(int32 Category, FWideString& Out)
{
    const FRuntimeCultureSets* Sets = CategoryCultures.Find(Category);
    if (Sets == nullptr || Sets->NativeCultures.Num() == 0)
        return false;
    // With several native cultures, the set's iteration order decides which is returned. Out is
    // untouched when the result is false.
    Out = *Sets->NativeCultures.begin();
    return true;
}

void FRuntimeTextSource::CollectCultureNames(int32 LoadFlags, THashSet<FWideString>& Out)
{
    static constexpr struct
    {
        int32 Flag;
        int32 Category;
    } Order[] = {{LocResLoadEditor, 2}, {LocResLoadGame, 0}, {LocResLoadEngine, 1}};
    for (const auto& Each : Order)
    {
        if ((LoadFlags & Each.Flag) == 0)
            continue;
        if (const FRuntimeCultureSets* Sets = CategoryCultures.Find(Each.Category))
        {
            // Out is a set, so a name shared by several categories, or by both lists, ends up
            // there once.
            for (const FWideString& Name : Sets->NativeCultures)
                Out.Add(Name);
            for (const FWideString& Name : Sets->LocalizedCultures)
                Out.Add(Name);
        }
    }
}

void FRuntimeTextSource::MergeResources(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures,
                                        FLocResTable& Native, FLocResTable& Localized)
{
    for (const auto& Pair : Entries)
        MergeEntry(LoadFlags, PrioritizedCultures, Pair.Value, Native, Localized);
}

// Returns 1 when the identity is unknown and 0 when it is found, even if the flags then let
// nothing be merged.
uint8 FRuntimeTextSource::MergeSingleEntry(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures,
                                           const FTextIdentity& Identity, FLocResTable& Native, FLocResTable& Localized)
{
    const FRuntimeTextEntry* Entry = Entries.Find(Identity);
    if (Entry == nullptr)
        return 1;
    MergeEntry(LoadFlags, PrioritizedCultures, *Entry, Native, Localized);
    return 0;
}

void FRuntimeTextSource::MergeEntry(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures,
                                    const FRuntimeTextEntry& Entry, FLocResTable& Native, FLocResTable& Localized) const
{
    // Negated, so a higher source priority gives a lower number: 1000 becomes -1000.
    const int32 Base = -GetPriority();
    FWideString NativeCulture = Entry.NativeCulture;
    if (NativeCulture.IsEmpty())
        NativeCulture = GetCategoryNativeCulture(Entry.Category);
    if (NativeCulture.IsEmpty())
        NativeCulture = u"en";
    // The identity comes from the entry's own namespace and key, not from its key in Entries, so
    // the two must agree.
    FTextIdentity Identity;
    Identity.Namespace = InternCopy(Entry.Namespace);
    Identity.Key = InternCopy(Entry.Key);
    // The hash is taken from the native string even when a translation is merged.
    const uint32 SourceHash = WideStringCrc32(*Entry.NativeString);

    // A native culture that is also prioritized is left to the localized pass below. Otherwise a
    // translation stored under the native culture's name takes precedence over NativeString.
    if ((LoadFlags & LocResLoadNative) != 0 && !PrioritizedCultures.ContainsIgnoreCase(NativeCulture))
    {
        if (const FWideString* Translated = Entry.Translations.Find(NativeCulture))
            MergeLocResEntry(Native, Identity, FWideString(*Translated), FInternedKeyText(), SourceHash, Base);
        else if (Entry.bNoNativeFallback == 0)
            MergeLocResEntry(Native, Identity, FWideString(Entry.NativeString), FInternedKeyText(), SourceHash, Base);
    }

    if (!IsCategorySelected(Entry.Category, LoadFlags))
        return;
    // The first culture with a translation ends the search. For "fr-CA", "fr" and a translation
    // only in "fr", the text is merged at -1000 + 1 = -999.
    for (int32 Index = 0; Index < PrioritizedCultures.Num(); ++Index)
    {
        if (const FWideString* Translated = Entry.Translations.Find(PrioritizedCultures[Index]))
        {
            MergeLocResEntry(Localized, Identity, FWideString(*Translated), FInternedKeyText(), SourceHash,
                             Base + Index);
            return;
        }
    }
    // The native fallback uses plain Base, the same number as a hit on the first culture.
    if (Entry.bNoNativeFallback == 0)
        MergeLocResEntry(Localized, Identity, FWideString(Entry.NativeString), FInternedKeyText(), SourceHash, Base);
}
