/// \file The object handles the game holds (lobby and session details, modifications, searches, file transfer
/// requests): a two-word holder {object, shared controller} owning one shared reference, and its one release.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkAllocator.h"

#include <new>

// The holder behind every object handle; allocated from the SDK allocator. Any thread may release a holder, one
// release per holder.
struct FObjectHandleHolder
{
    void* Object = nullptr;
    FRefController* Controller = nullptr;
};

// A new holder with one more shared reference to the object, or null for an empty pointer.
template <typename T> FObjectHandleHolder* MakeObjectHandle(const TSharedPointer<T>& Object)
{
    if (!Object)
    {
        return nullptr;
    }
    void* Block = GetSdkAllocator().Allocate(sizeof(FObjectHandleHolder), 0);
    if (Block == nullptr)
    {
        SdkOutOfMemory(sizeof(FObjectHandleHolder));
    }
    auto* Holder = ::new (Block) FObjectHandleHolder;
    Object.GetController()->template AddShared<ESharedPointerMode::Atomic>();
    Holder->Object = const_cast<std::remove_cv_t<T>*>(Object.Get());
    Holder->Controller = Object.GetController();
    return Holder;
}

// The object behind a handle, as the type it was made from.
template <typename T, typename HandleType> T* ObjectHandleTarget(HandleType Handle)
{
    return static_cast<T*>(reinterpret_cast<FObjectHandleHolder*>(Handle)->Object);
}

// Null, or a holder without object, does nothing; otherwise drops the reference and frees the holder.
void ReleaseObjectHandle(void* Handle);
