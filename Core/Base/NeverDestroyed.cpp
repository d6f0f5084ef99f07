/// \file The list of the library's never-destroyed objects, destroyed at its unload.
#include "Core/Base/NeverDestroyed.h"

namespace
{
constinit std::atomic<FNeverDestroyedObjects::FLink*> GNewest{nullptr};
} // namespace

void FNeverDestroyedObjects::Add(FLink& Link)
{
    FLink* Newest = GNewest.load(std::memory_order_relaxed);
    do
        Link.Next = Newest;
    while (!GNewest.compare_exchange_weak(Newest, &Link, std::memory_order_release, std::memory_order_relaxed));
}

void FNeverDestroyedObjects::DestroyAtUnload()
{
    for (FLink* Link = GNewest.exchange(nullptr, std::memory_order_acq_rel); Link != nullptr;)
    {
        FLink* const Next = Link->Next;
        Link->Destroy(Link);
        Link = Next;
    }
}
