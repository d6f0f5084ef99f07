/// \file The process-wide display-string registry and the literal-text registry.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Internationalization/LocalizedText.h"

#include <mutex>

// A (namespace, key) pair of key texts; equal when both pointers are.
struct FTextIdentity
{
    TAV_BITWISE_RELOCATABLE;
    FInternedKeyText Namespace;
    FInternedKeyText Key;

    bool IsEmpty() const { return Namespace.IsEmpty() && Key.IsEmpty(); }
    bool operator==(const FTextIdentity& Other) const { return Namespace == Other.Namespace && Key == Other.Key; }
};

template <> struct THashKeyTraits<FTextIdentity>
{
    static uint32 Hash(const FTextIdentity& Identity) { return MixHash32(Identity.Namespace.Hash, Identity.Key.Hash); }
    static bool Equals(const FTextIdentity& A, const FTextIdentity& B) { return A == B; }
};

struct FLocResEntry;
// Localized entries by (namespace, key), filled by the text sources; loads only add and replace.
using FLocResTable = THashMap<FTextIdentity, FLocResEntry>;

// A source of localized texts owned by the display-string registry; ordered by priority, highest first. The
// registry never asks its sources for anything; the operations hold whenever they are called.
class FLocalizedTextSource
{
public:
    virtual ~FLocalizedTextSource() = default;
    virtual int32 GetPriority() const = 0;
    // The native culture of a category (0 game, 1 engine, 2 editor); false (Out untouched) when there is none.
    virtual bool NativeCultureOfCategory(int32 /*Category*/, FWideString& /*Out*/) { return false; }
    // Adds the cultures the load flags select.
    virtual void CollectCultureNames(int32 /*LoadFlags*/, THashSet<FWideString>& /*Out*/) {}
    // Merges everything the load flags select, for the cultures in priority order.
    virtual void MergeResources(int32 /*LoadFlags*/, const TArray<FWideString>& /*PrioritizedCultures*/,
                                FLocResTable& /*Native*/, FLocResTable& /*Localized*/)
    {
    }
    // 0 loaded, 1 not found, 2 this source does not load single entries.
    virtual uint8 MergeSingleEntry(int32 /*LoadFlags*/, const TArray<FWideString>& /*PrioritizedCultures*/,
                                   const FTextIdentity& /*Identity*/, FLocResTable& /*Native*/,
                                   FLocResTable& /*Localized*/)
    {
        return 2;
    }
};

class FDisplayStringRegistry
{
public:
    // The registry, built on first use; null after the library's shutdown.
    static FDisplayStringRegistry* Get();
    // The global revision (0 when the registry is gone); it never changes in this library.
    static uint16 GetGlobalRevision();

    // The shared display string of Identity, made or replaced from Source (null: no source). An empty identity
    // gives a fresh unregistered string each time.
    FDisplayStringRef ResolveDisplayString(const FTextIdentity& Identity, const FWideString* Source);
    // The namespace and key of a registered display string.
    bool ReverseLookupIdentity(const FDisplayStringRef& DisplayString, FWideString& OutNamespace, FWideString& OutKey);
    // The same as key texts (empty when the string is not registered).
    bool ReverseLookupKeyTexts(const FDisplayStringRef& DisplayString, FTextIdentity& Out);
    uint16 LocalRevisionOf(const FDisplayStringRef& DisplayString);
    void BumpLocalRevision(const FDisplayStringRef& DisplayString);
    // The sources' priorities in list order (tests).
    TArray<int32> SourcePriorities();
    // Orders sources by priority, highest first, keeping the order of equal ones.
    static void SortSources(TArray<TSharedPointer<FLocalizedTextSource>>& Sources);

    FDisplayStringRegistry();
    ~FDisplayStringRegistry();

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        FDisplayStringRef DisplayString;
        uint32 SourceHash = 0;
        bool bLocalized = false;
    };
    // Display strings as keys: by the cell's address.
    struct FCellKeyTraits
    {
        static uint32 Hash(const FDisplayStringRef& Key) { return HashPointerAddress(Key.Get()); }
        static bool Equals(const FDisplayStringRef& A, const FDisplayStringRef& B) { return A.Get() == B.Get(); }
    };
    void BumpLocked(const FDisplayStringRef& DisplayString);

    bool bResourcesLoaded = false;
    std::recursive_mutex Lock;
    THashMap<FTextIdentity, FEntry> Entries;
    THashMap<FDisplayStringRef, FTextIdentity, FCellKeyTraits> Reverse;
    THashMap<FDisplayStringRef, uint16, FCellKeyTraits> LocalRevisions;
    uint16 GlobalRevision = 0;
    TArray<TSharedPointer<FLocalizedTextSource>> Sources;
};

// The cache of texts made from literals (source, namespace, key).
class FLocalizedTextRegistry
{
public:
    // The registry, built on first use; null after the library's shutdown.
    static FLocalizedTextRegistry* Get();
    // Releases every cached text, or marks the registry done when it was never built.
    static void Teardown();

    void FindOrAddDisplayString(FLocalizedText& Out, const char16_t* Source, const char16_t* Namespace,
                                const char16_t* Key);

private:
    std::recursive_mutex Lock;
    THashMap<FTextIdentity, FLocalizedText> Cache;
};

// The text of a literal; the empty text when the registries are gone.
FLocalizedText MakeLocalizedText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key);

// Tears the display-string registry (with its sources) and then the key-text pool down; a registry never built
// is marked done so that none is built afterwards.
void ShutdownTextRegistries();
