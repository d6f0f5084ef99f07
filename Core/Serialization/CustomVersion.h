/// \file Custom versions: the per-archive version container and the process-wide registry that feeds it.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Names/InternedName.h"
#include "Core/Text/Guid.h"

// The key of the "Dev-Editor" data family; the text code reads its version while loading text.
inline constexpr FGuidValue GDevEditorCustomVersionKey{0xE4B068ED, 0xF49442E9, 0xA231DA0B, 0x2E46BB41};
// The reserved key: looking it up always yields version 0 named "Unused custom version"; storing it is ignored.
inline constexpr FGuidValue GUnusedCustomVersionKey{0, 0, 0, 0xF99D40C1};

// One data family's version as an archive or the registry holds it.
struct FCustomVersionEntry
{
    FGuidValue Key;
    int32_t Version = 0;
    int32_t ReferenceCount = 1;
    void* Auxiliary = nullptr;
    FInternedName FriendlyName;

    // The friendly name; an empty one is filled from the key's registered record when there is one.
    FInternedName ResolveDisplayName();
};

// At most one record per key, in insertion order. A plain value; not thread-safe.
class FCustomVersionSet
{
public:
    const FCustomVersionEntry* Lookup(const FGuidValue& Key) const;
    void Store(const FGuidValue& Key, int32_t Version, FInternedName FriendlyName);
    void Empty() { Entries.Empty(); }
    int32_t Num() const { return Entries.Num(); }

    TArray<FCustomVersionEntry>& GetEntries() { return Entries; }
    const TArray<FCustomVersionEntry>& GetEntries() const { return Entries; }

private:
    TArray<FCustomVersionEntry> Entries;
};

// The process-wide registry, made on first use. Registration while the library loads allocates nothing, so the
// game's allocator can still be installed afterwards: pending registrations wait in inline room (a few dozen
// fit) until the first loading archive needs them. All access goes through the one reader/writer lock.
class FCustomVersionRegistry
{
public:
    static FCustomVersionRegistry& Get();

    // FriendlyName must outlive the registration (registrants pass literals).
    void Register(const FGuidValue& Key, int32_t Version, const char16_t* FriendlyName, void* Auxiliary);
    void Unregister(const FGuidValue& Key);

    // Callers hold the shared lock (or the exclusive one).
    TOptionalValue<FCustomVersionEntry> Find(const FGuidValue& Key) const;
    // Callers hold the exclusive lock.
    void ProcessPending();
    bool HasPending() const { return Pending.Num() != 0; }

    // Every registered version, pending ones processed first; takes the lock itself.
    void Snapshot(FCustomVersionSet& Out);
    // Find under the shared lock.
    TOptionalValue<FCustomVersionEntry> FindLocked(const FGuidValue& Key) const;

    std::shared_mutex& GetLock() const { return Lock; }
    // Records only; tests look at reference counts here.
    const FCustomVersionSet& GetRegistered() const { return Registered; }
    int32_t NumPending() const { return Pending.Num(); }

private:
    struct FPendingVersion
    {
        FGuidValue Key;
        int32_t Version = 0;
        const char16_t* FriendlyName = nullptr;
        void* Auxiliary = nullptr;
    };

    FCustomVersionRegistry() = default;

    mutable std::shared_mutex Lock;
    FCustomVersionSet Registered;
    TInlineArray<FPendingVersion, 40> Pending;
};

// A static object per data family: registers while the library loads and unregisters while it unloads.
class FCustomVersionRegistrant
{
public:
    FCustomVersionRegistrant(const FGuidValue& InKey, int32_t Version, const char16_t* FriendlyName) : Key(InKey)
    {
        FCustomVersionRegistry::Get().Register(Key, Version, FriendlyName, nullptr);
    }
    ~FCustomVersionRegistrant() { FCustomVersionRegistry::Get().Unregister(Key); }
    FCustomVersionRegistrant(const FCustomVersionRegistrant&) = delete;
    FCustomVersionRegistrant& operator=(const FCustomVersionRegistrant&) = delete;

private:
    FGuidValue Key;
};
