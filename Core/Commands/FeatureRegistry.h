/// The process-wide registry of feature implementations published under interned type names.
#pragma once

#include "Core/Containers/HashSet.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Names/InternedName.h"

// The empty base every registered implementation derives from: the registry keeps the address of this sub-object,
// and a caller turns it back into its implementation with a plain base-to-derived conversion.
class IModularFeature
{
};

// Several implementations may be registered under one name, the same one more than once. Among the
// implementations of a name the most recently registered comes first until the table is rebuilt.
// No lock: register, unregister and look up on one thread (the one that builds the audio engine's parts).
class FFeatureRegistry
{
public:
    using FFeatureEvent = TMultiDelegate<void(FInternedName, void*)>;

    // Built on first use; null after Teardown (library shutdown).
    static FFeatureRegistry* Get();
    static void Teardown();

    virtual ~FFeatureRegistry();
    virtual int32 GetCount(FInternedName Type) const;
    // The Index-th implementation of the name, or null when there are not that many.
    virtual void* GetImplementation(FInternedName Type, int32 Index) const;
    // Adds the pair, then raises OnFeatureRegistered.
    virtual void Register(FInternedName Type, void* Implementation);
    // Removes the first matching pair, if any, then raises OnFeatureUnregistered either way.
    virtual void Unregister(FInternedName Type, void* Implementation);
    virtual FFeatureEvent& OnFeatureRegistered() { return Registered; }
    virtual FFeatureEvent& OnFeatureUnregistered() { return Unregistered; }

    FFeatureRegistry() = default;

private:
    struct FFeature
    {
        FInternedName Type;
        void* Implementation;
    };
    // Hashes by name; no two elements are ever equal, so every add is kept.
    struct FFeatureKeyFuncs
    {
        using KeyType = FFeature;
        static const FFeature& GetKey(const FFeature& Element) { return Element; }
        static uint32 Hash(const FFeature& Key) { return GetTypeHash(Key.Type); }
        static bool Equals(const FFeature&, const FFeature&) { return false; }
    };
    // The multimap: walks one name's bucket chain.
    class FFeatureMap : public THashSet<FFeature, FFeatureKeyFuncs>
    {
    public:
        template <typename VisitorType> void ForEachOfType(FInternedName Type, VisitorType&& Visitor) const;
        bool RemoveFirst(FInternedName Type, void* Implementation);
    };

    FFeatureMap Features;
    FFeatureEvent Registered;
    FFeatureEvent Unregistered;
};

// Other pieces call the registry by this name.
using FModularFeatureRegistry = FFeatureRegistry;
