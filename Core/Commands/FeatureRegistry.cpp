/// Feature registry: multimap walks over the name's bucket chain, events, and the process-wide instance.
#include "Core/Commands/FeatureRegistry.h"

#include "Core/Memory/TeardownSingleton.h"

namespace
{
constinit TTeardownSingleton<FFeatureRegistry> GRegistry;
} // namespace

// Visits the features of one name until Visitor returns false. The next link is read after Visitor
// returns, so a visitor must not add or remove elements.
template <typename VisitorType>
void FFeatureRegistry::FFeatureMap::ForEachOfType(FInternedName Type, VisitorType&& Visitor) const
{
    if (Num() == 0)
        return;
    // The mask picks a bucket only while BucketCount is a power of two: with 8 buckets, hash 13
    // gives 13 & 7 = 5. Different names can share a bucket, so the walk still compares Type.
    const uint32 Bucket = GetTypeHash(Type) & uint32(BucketCount - 1);
    for (int32 Index = BucketHeads()[Bucket]; Index != -1; Index = Elements[Index].ChainNext)
    {
        const FFeature& Feature = Elements[Index].Element;
        if (Feature.Type == Type && !Visitor(Feature))
            return;
    }
}

bool FFeatureRegistry::FFeatureMap::RemoveFirst(FInternedName Type, void* Implementation)
{
    if (Num() == 0)
        return false;
    // Link points at the index that leads to the current slot, either the bucket head or the
    // previous slot's ChainNext, so one write unlinks a first or a later element alike.
    int32* Link = &BucketHeads()[GetTypeHash(Type) & uint32(BucketCount - 1)];
    while (*Link != -1)
    {
        const int32 Index = *Link;
        FSlot& Slot = Elements[Index];
        if (Slot.Element.Type == Type && Slot.Element.Implementation == Implementation)
        {
            *Link = Slot.ChainNext;
            Elements.FreeSlot(Index);
            return true;
        }
        Link = &Slot.ChainNext;
    }
    return false;
}

FFeatureRegistry* FFeatureRegistry::Get()
{
    return GRegistry.Get();
}

void FFeatureRegistry::Teardown()
{
    GRegistry.Teardown();
}

FFeatureRegistry::~FFeatureRegistry() = default;

int32 FFeatureRegistry::GetCount(FInternedName Type) const
{
    int32 Count = 0;
    Features.ForEachOfType(Type, [&Count](const FFeature&) { return ++Count, true; });
    return Count;
}

void* FFeatureRegistry::GetImplementation(FInternedName Type, int32 Index) const
{
    void* Found = nullptr;
    int32 Remaining = Index;
    // A negative index would count away from zero and never match, so it is answered before the
    // walk.
    if (Remaining < 0)
        return nullptr;
    Features.ForEachOfType(Type,
                           [&](const FFeature& Feature)
                           {
                               // For index 1, the first match takes Remaining from 1 to 0 and goes
                               // on; the second finds 0 and ends the walk.
                               if (Remaining-- == 0)
                               {
                                   Found = Feature.Implementation;
                                   return false;
                               }
                               return true;
                           });
    return Found;
}

void FFeatureRegistry::Register(FInternedName Type, void* Implementation)
{
    // The pair goes in before the broadcast, so a listener that looks the name up already finds
    // it.
    Features.Add(FFeature{Type, Implementation});
    Registered.Broadcast(Type, Implementation);
}

void FFeatureRegistry::Unregister(FInternedName Type, void* Implementation)
{
    // Removal comes first, so listeners no longer find this registration; a duplicate of the same
    // pair stays until it is unregistered too.
    Features.RemoveFirst(Type, Implementation);
    Unregistered.Broadcast(Type, Implementation);
}
