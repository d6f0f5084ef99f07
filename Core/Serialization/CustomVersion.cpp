/// \file The custom-version container of archives and the process-wide custom-version registry.
#include "Core/Serialization/CustomVersion.h"

#include <mutex>

namespace
{
const FCustomVersionEntry& UnusedEntry()
{
    static const FCustomVersionEntry Entry{GUnusedCustomVersionKey, 0, 1, nullptr,
                                           FInternedName::FromWideCString(u"Unused custom version")};
    return Entry;
}
} // namespace

FInternedName FCustomVersionEntry::ResolveDisplayName()
{
    if (FriendlyName.IsNone())
    {
        FCustomVersionRegistry& Registry = FCustomVersionRegistry::Get();
        TOptionalValue<FCustomVersionEntry> Registered = Registry.FindLocked(Key);
        if (Registered.IsSet())
            FriendlyName = Registered.GetValue().FriendlyName;
    }
    return FriendlyName;
}

const FCustomVersionEntry* FCustomVersionSet::Lookup(const FGuidValue& Key) const
{
    if (Key == GUnusedCustomVersionKey)
        return &UnusedEntry();
    for (const FCustomVersionEntry& Entry : Entries)
    {
        if (Entry.Key == Key)
            return &Entry;
    }
    return nullptr;
}

void FCustomVersionSet::Store(const FGuidValue& Key, int32_t Version, FInternedName FriendlyName)
{
    if (Key == GUnusedCustomVersionKey)
        return;
    for (FCustomVersionEntry& Entry : Entries)
    {
        if (Entry.Key == Key)
        {
            Entry.Version = Version;
            Entry.FriendlyName = FriendlyName;
            return;
        }
    }
    Entries.Add(FCustomVersionEntry{Key, Version, 1, nullptr, FriendlyName});
}

FCustomVersionRegistry& FCustomVersionRegistry::Get()
{
    // Construct on first use: registrants in any object file may run before this file's statics.
    static FCustomVersionRegistry Registry;
    return Registry;
}

void FCustomVersionRegistry::Register(const FGuidValue& Key, int32_t Version, const char16_t* FriendlyName,
                                      void* Auxiliary)
{
    std::unique_lock Guard(Lock);
    for (FPendingVersion& Entry : Pending)
    {
        if (Entry.Key == Key)
        {
            Entry = FPendingVersion{Key, Version, FriendlyName, Auxiliary};
            return;
        }
    }
    Pending.Add(FPendingVersion{Key, Version, FriendlyName, Auxiliary});
}

void FCustomVersionRegistry::Unregister(const FGuidValue& Key)
{
    std::unique_lock Guard(Lock);
    for (int32_t Index = 0; Index < Pending.Num(); ++Index)
    {
        if (Pending[Index].Key == Key)
        {
            Pending.RemoveAt(Index, 1, false);
            return;
        }
    }
    TArray<FCustomVersionEntry>& Entries = Registered.GetEntries();
    for (int32_t Index = 0; Index < Entries.Num(); ++Index)
    {
        if (Entries[Index].Key == Key)
        {
            if (--Entries[Index].ReferenceCount == 0)
                Entries.RemoveAtSwap(Index, 1, true);
            return;
        }
    }
}

TOptionalValue<FCustomVersionEntry> FCustomVersionRegistry::Find(const FGuidValue& Key) const
{
    if (const FCustomVersionEntry* Entry = Registered.Lookup(Key))
        return *Entry;
    for (const FPendingVersion& Entry : Pending)
    {
        if (Entry.Key == Key)
            return FCustomVersionEntry{Key, Entry.Version, 1, Entry.Auxiliary,
                                       FInternedName::FromWideCString(Entry.FriendlyName)};
    }
    return {};
}

TOptionalValue<FCustomVersionEntry> FCustomVersionRegistry::FindLocked(const FGuidValue& Key) const
{
    std::shared_lock Guard(Lock);
    return Find(Key);
}

void FCustomVersionRegistry::ProcessPending()
{
    TArray<FCustomVersionEntry>& Entries = Registered.GetEntries();
    for (const FPendingVersion& Entry : Pending)
    {
        FCustomVersionEntry* Existing = nullptr;
        for (FCustomVersionEntry& Record : Entries)
        {
            if (Record.Key == Entry.Key)
                Existing = &Record;
        }
        if (Existing != nullptr)
            ++Existing->ReferenceCount;
        else
            Entries.Add(FCustomVersionEntry{Entry.Key, Entry.Version, 1, Entry.Auxiliary,
                                            FInternedName::FromWideCString(Entry.FriendlyName)});
    }
    Pending.Reset();
}

void FCustomVersionRegistry::Snapshot(FCustomVersionSet& Out)
{
    {
        std::shared_lock Guard(Lock);
        if (Pending.Num() == 0)
        {
            Out = Registered;
            return;
        }
    }
    std::unique_lock Guard(Lock);
    ProcessPending();
    Out = Registered;
}
