/// \file The object handles the game holds (lobby and session details, modifications, searches, file transfer
/// requests, the platform itself): a live handle of the object's class table owning one shared reference, and its
/// one release.
#pragma once

#include "Core/Containers/HandleTable.h"
#include "Core/Containers/SharedPointer.h"

#include <type_traits>

// A new handle with one more shared reference to the object, or null for an empty pointer. T is the class the
// handle's readers ask for (ObjectHandleTarget<T>). Any thread may release a handle, once.
template <typename T> void* MakeObjectHandle(const TSharedPointer<T>& Object)
{
    using FObject = std::remove_cv_t<T>;
    if (!Object)
        return nullptr;
    FRefController* Controller = Object.GetController();
    Controller->template AddShared<ESharedPointerMode::Atomic>();
    GHandleTableOf<FObject>.MarkReleasedByGame();
    const uint64 Handle = GHandleTableOf<FObject>.Add(const_cast<FObject*>(Object.Get()), Controller);
    if (Handle == 0)
    {
        Controller->template ReleaseShared<ESharedPointerMode::Atomic>();
        return nullptr;
    }
    return HandleFromValue<void*>(Handle);
}

// The object behind a live handle of class T, else null (null, released, foreign or another family's handle).
template <typename T, typename HandleType> T* ObjectHandleTarget(HandleType Handle)
{
    return FindLiveHandle<T>(Handle);
}

// A new shared reference to the object behind a live handle of class T, else empty.
template <typename T, typename HandleType> TSharedPointer<T> ObjectHandleShared(HandleType Handle)
{
    FRefController* Controller = nullptr;
    T* Object = static_cast<T*>(GHandleTableOf<T>.FindAndReference(HandleValue(Handle), &Controller));
    if (Object == nullptr || Controller == nullptr)
        return TSharedPointer<T>();
    return TSharedPointer<T>(Object, Controller, SharedPointerInternal::FAdoptReference{});
}

// Drops a live object handle of any family and its reference; anything else does nothing.
void ReleaseObjectHandle(void* Handle);
