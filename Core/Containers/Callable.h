/// \file Type-erased function holder with 32 bytes of inline storage (TCallable).
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace CallableDetail
{
// Heap blocks of storage objects too large for the inline bytes.
void* AllocateBlock(size_t Size, size_t Alignment);
void FreeBlock(void* Block);
} // namespace CallableDetail

/// Storage object: the function object behind a vtable. Placement (inline or heap) is fixed per type.
class FCallableStorageBase
{
public:
    /// Copies the function object into another callable's storage; returns the new function object's
    /// address, or null when the function object cannot be copied (nothing is written then).
    virtual void* CloneInto(void* TargetInline, FCallableStorageBase*& TargetHeap) const = 0;
    virtual void* GetFunctor() = 0;
    /// Runs the destructor; a heap storage object also frees its block.
    virtual void Destroy() = 0;

protected:
    ~FCallableStorageBase() = default;
};

inline constexpr size_t CallableInlineBytes = 32;
inline constexpr size_t CallableInlineAlign = 16;

template <typename FunctorType> class TCallableStorage final : public FCallableStorageBase
{
public:
    template <typename ArgType>
    explicit TCallableStorage(ArgType&& InFunctor) : Functor(std::forward<ArgType>(InFunctor))
    {
    }

    static constexpr bool bInline = sizeof(FCallableStorageBase) + sizeof(FunctorType) <= CallableInlineBytes &&
                                    alignof(FunctorType) <= CallableInlineAlign;

    /// Constructs a storage object in a callable's storage by the size rule; returns it.
    template <typename ArgType>
    static TCallableStorage* Emplace(void* TargetInline, FCallableStorageBase*& TargetHeap, ArgType&& InFunctor)
    {
        if constexpr (bInline)
        {
            static_assert(sizeof(TCallableStorage) <= CallableInlineBytes);
            return ::new (TargetInline) TCallableStorage(std::forward<ArgType>(InFunctor));
        }
        else
        {
            void* Block = CallableDetail::AllocateBlock(sizeof(TCallableStorage), alignof(TCallableStorage));
            auto* Storage = ::new (Block) TCallableStorage(std::forward<ArgType>(InFunctor));
            TargetHeap = Storage;
            return Storage;
        }
    }

    void* CloneInto(void* TargetInline, FCallableStorageBase*& TargetHeap) const override
    {
        if constexpr (std::is_copy_constructible_v<FunctorType>)
        {
            return &Emplace(TargetInline, TargetHeap, Functor)->Functor;
        }
        else
        {
            (void)TargetInline;
            (void)TargetHeap;
            return nullptr;
        }
    }

    void* GetFunctor() override { return &Functor; }

    void Destroy() override
    {
        this->~TCallableStorage();
        if constexpr (!bInline)
            CallableDetail::FreeBlock(this);
    }

    FunctorType Functor;
};

template <typename Signature> class TCallable;

/// Holds any function object and calls it with fixed argument types.
/// Small function objects (storage object up to 32 bytes) live inline, larger ones in one heap block.
/// Contract: inline function objects are relocated by byte copy (moves, and arrays of callables), so no
/// captured member may point into the function object itself (capture engine strings, not std::string).
/// Not synchronized; calling an empty callable is a caller error (test IsBound first).
/// Copying a callable whose function object is move-only yields an empty callable.
template <typename ReturnType, typename... ArgTypes>
class alignas(CallableInlineAlign) TCallable<ReturnType(ArgTypes...)>
{
    using FInvoker = ReturnType (*)(const TCallable*, ArgTypes&&...);

public:
    // Inline function objects tolerate byte copies (see the contract above).
    TAV_BITWISE_RELOCATABLE;

    TCallable() = default;
    TCallable(std::nullptr_t) {}

    template <typename FunctorType, typename DecayedType = std::decay_t<FunctorType>,
              typename = std::enable_if_t<!std::is_same_v<DecayedType, TCallable> &&
                                          std::is_invocable_r_v<ReturnType, DecayedType&, ArgTypes...>>>
    TCallable(FunctorType&& Functor)
    {
        if constexpr (std::is_pointer_v<DecayedType> || std::is_member_pointer_v<DecayedType>)
        {
            // A null function pointer would look bound but call nothing.
            if (Functor == nullptr)
                return;
        }
        TCallableStorage<DecayedType>::Emplace(InlineStorage, HeapStorage, std::forward<FunctorType>(Functor));
        Invoker = &Thunk<DecayedType>;
    }

    TCallable(const TCallable& Other) : Invoker(Other.Invoker)
    {
        if (Invoker != nullptr && Other.ActiveStorage()->CloneInto(InlineStorage, HeapStorage) == nullptr)
            Invoker = nullptr;
    }

    TCallable(TCallable&& Other) noexcept : Invoker(Other.Invoker), HeapStorage(Other.HeapStorage)
    {
        std::memcpy(InlineStorage, Other.InlineStorage, sizeof(InlineStorage));
        Other.HeapStorage = nullptr;
        Other.Invoker = nullptr;
    }

    TCallable& operator=(const TCallable& Other)
    {
        if (this != &Other)
        {
            TCallable Temporary(Other);
            SwapBits(Temporary);
        }
        return *this;
    }

    TCallable& operator=(TCallable&& Other) noexcept
    {
        if (this != &Other)
        {
            Reset();
            Invoker = Other.Invoker;
            HeapStorage = Other.HeapStorage;
            std::memcpy(InlineStorage, Other.InlineStorage, sizeof(InlineStorage));
            Other.HeapStorage = nullptr;
            Other.Invoker = nullptr;
        }
        return *this;
    }

    ~TCallable() { Reset(); }

    void Reset()
    {
        if (Invoker != nullptr)
        {
            Invoker = nullptr;
            ActiveStorage()->Destroy();
            HeapStorage = nullptr;
        }
    }

    bool IsBound() const { return Invoker != nullptr; }
    explicit operator bool() const { return Invoker != nullptr; }

    /// True when the function object lives in the callable's own bytes (or there is none).
    bool IsStoredInline() const { return HeapStorage == nullptr; }

    ReturnType operator()(ArgTypes... Args) const { return Invoker(this, std::forward<ArgTypes>(Args)...); }

private:
    template <typename FunctorType> static ReturnType Thunk(const TCallable* Self, ArgTypes&&... Args)
    {
        using FStorage = TCallableStorage<FunctorType>;
        FStorage* Storage;
        if constexpr (FStorage::bInline)
            Storage = std::launder(reinterpret_cast<FStorage*>(const_cast<unsigned char*>(Self->InlineStorage)));
        else
            Storage = static_cast<FStorage*>(Self->HeapStorage);
        if constexpr (std::is_void_v<ReturnType>)
            std::invoke(Storage->Functor, std::forward<ArgTypes>(Args)...);
        else
            return std::invoke(Storage->Functor, std::forward<ArgTypes>(Args)...);
    }

    FCallableStorageBase* ActiveStorage() const
    {
        if (HeapStorage != nullptr)
            return HeapStorage;
        return std::launder(reinterpret_cast<FCallableStorageBase*>(const_cast<unsigned char*>(InlineStorage)));
    }

    void SwapBits(TCallable& Other)
    {
        alignas(CallableInlineAlign) unsigned char Bytes[sizeof(TCallable)];
        std::memcpy(Bytes, static_cast<void*>(this), sizeof(TCallable));
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&Other), sizeof(TCallable));
        std::memcpy(static_cast<void*>(&Other), Bytes, sizeof(TCallable));
    }

    FInvoker Invoker = nullptr;
    FCallableStorageBase* HeapStorage = nullptr;
    // Zeroed, so that moving an empty or heap-held callable copies defined bytes.
    alignas(CallableInlineAlign) unsigned char InlineStorage[CallableInlineBytes] = {};
};
