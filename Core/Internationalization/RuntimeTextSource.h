/// \file The runtime text source: texts held in memory, each with a native string and translations by culture,
/// merged into the caller's tables at priority 1000 (so they win over LocRes entries of the same identity). The
/// registry makes it with itself and never asks it for anything; nothing in the library fills it, so its maps
/// stay empty outside tests. It takes no lock: every operation runs on the caller's thread.
#pragma once

#include "Core/Internationalization/LocResTextSource.h"

struct FRuntimeTextEntry
{
    TAV_BITWISE_RELOCATABLE;
    // 0 game, 1 engine, 2 editor.
    uint8 Category = 0;
    // May be empty: the category's LocRes native culture, else "en", stands in.
    FWideString NativeCulture;
    FWideString Namespace;
    FWideString Key;
    FWideString NativeString;
    // Translated strings by culture name (ASCII case ignored).
    THashMap<FWideString, FWideString> Translations;
    // When set, the native string never stands in for a missing translation.
    uint8 bNoNativeFallback = 0;
};

struct FRuntimeCultureSets
{
    TAV_BITWISE_RELOCATABLE;
    THashSet<FWideString> NativeCultures;
    THashSet<FWideString> LocalizedCultures;
};

class FRuntimeTextSource final : public FLocalizedTextSource
{
public:
    int32 GetPriority() const override { return 1000; }
    bool NativeCultureOfCategory(int32 Category, FWideString& Out) override;
    void CollectCultureNames(int32 LoadFlags, THashSet<FWideString>& Out) override;
    void MergeResources(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures, FLocResTable& Native,
                        FLocResTable& Localized) override;
    uint8 MergeSingleEntry(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures,
                           const FTextIdentity& Identity, FLocResTable& Native, FLocResTable& Localized) override;

    // Filled directly: the library registers nothing here.
    // By category (the values of FRuntimeTextEntry::Category).
    THashMap<int32, FRuntimeCultureSets> CategoryCultures;
    THashMap<FTextIdentity, FRuntimeTextEntry> Entries;

private:
    void MergeEntry(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures, const FRuntimeTextEntry& Entry,
                    FLocResTable& Native, FLocResTable& Localized) const;
};
