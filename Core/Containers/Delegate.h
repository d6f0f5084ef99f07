/// \file Single-cast delegates (TSingleDelegate) and the instance kinds they bind.
#pragma once

#include "Core/Base/CoreTypes.h"

#include "Core/Containers/Callable.h"
#include "Core/Containers/IdCounter.h"
#include "Core/Containers/SharedPointer.h"

#include <tuple>

namespace DelegateDetail
{
// Library-wide delegate-handle counter; the first handle of a process is 2.
extern FIdCounter GDelegateHandles;

// Delegate blocks: a fresh block of Size bytes (16-byte aligned) replacing Block; Size 0 frees.
void* ReallocateBlock(void* Block, size_t Size);
} // namespace DelegateDetail

template <typename Signature> class TSingleDelegate;

template <typename Signature> class TDelegateInstance;

/// A bound target of a single-cast delegate. Lives in its delegate's storage; copied only through CopyInto.
template <typename ReturnType, typename... ArgTypes> class TDelegateInstance<ReturnType(ArgTypes...)>
{
public:
    using FDelegate = TSingleDelegate<ReturnType(ArgTypes...)>;

    explicit TDelegateInstance(uint64 InHandle) : Handle(InHandle) {}
    virtual ~TDelegateInstance() = default;

    /// Address of the bound object (null when expired, or for kinds without one).
    virtual const void* GetBoundObject() const { return nullptr; }
    /// Code address of the bound function or method; 0 for function objects and callables.
    virtual uintptr_t GetBoundCode() const { return 0; }
    virtual bool IsBoundTo(const void* Object) const
    {
        (void)Object;
        return false;
    }
    bool IsStale() const { return !IsAlive(); }
    virtual bool IsAlive() const { return true; }
    uint64 GetHandle() const { return Handle; }
    /// Binds the target delegate to a copy of this instance (same handle); leaves it unbound when the
    /// target cannot be copied.
    virtual void CopyInto(FDelegate& Target) const = 0;
    virtual ReturnType Invoke(ArgTypes... Args) const = 0;
    /// Calls when the target is alive; returns whether it called.
    virtual bool InvokeIfAlive(ArgTypes... Args) const = 0;

protected:
    TDelegateInstance(const TDelegateInstance&) = default;

    uint64 Handle;
};

namespace DelegateDetail
{
template <typename Signature, typename DerivedType> class TInstanceCommon;

// Copy and the always-alive call shared by every kind; DerivedType::Call does the call itself.
template <typename ReturnType, typename... ArgTypes, typename DerivedType>
class TInstanceCommon<ReturnType(ArgTypes...), DerivedType> : public TDelegateInstance<ReturnType(ArgTypes...)>
{
    using FBase = TDelegateInstance<ReturnType(ArgTypes...)>;

public:
    using FBase::FBase;

    void CopyInto(typename FBase::FDelegate& Target) const override
    {
        if constexpr (std::is_copy_constructible_v<DerivedType>)
        {
            void* Storage = Target.AllocateStorage(sizeof(DerivedType));
            ::new (Storage) DerivedType(static_cast<const DerivedType&>(*this));
        }
        else
        {
            Target.Unbind();
        }
    }

    ReturnType Invoke(ArgTypes... Args) const override
    {
        return static_cast<const DerivedType*>(this)->Call(std::forward<ArgTypes>(Args)...);
    }

    bool InvokeIfAlive(ArgTypes... Args) const override
    {
        static_cast<const DerivedType*>(this)->Call(std::forward<ArgTypes>(Args)...);
        return true;
    }
};

template <typename CodeType> uintptr_t CodeAddress(CodeType Code)
{
    // Member pointers keep their code word first (or a vtable offset for virtual methods).
    uintptr_t Address = 0;
    std::memcpy(&Address, &Code, sizeof(Address) < sizeof(Code) ? sizeof(Address) : sizeof(Code));
    return Address;
}
} // namespace DelegateDetail

/// Plain function with optional payload.
template <typename Signature, typename FunctionType, typename... PayloadTypes> class TFunctionDelegateInstance;

template <typename ReturnType, typename... ArgTypes, typename FunctionType, typename... PayloadTypes>
class TFunctionDelegateInstance<ReturnType(ArgTypes...), FunctionType, PayloadTypes...> final
    : public DelegateDetail::TInstanceCommon<
          ReturnType(ArgTypes...), TFunctionDelegateInstance<ReturnType(ArgTypes...), FunctionType, PayloadTypes...>>
{
    using FCommon = DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...), TFunctionDelegateInstance>;

public:
    template <typename... InPayloadTypes>
    TFunctionDelegateInstance(uint64 InHandle, FunctionType InFunction, InPayloadTypes&&... InPayload)
        : FCommon(InHandle), Payload(std::forward<InPayloadTypes>(InPayload)...), Function(InFunction)
    {
    }

    uintptr_t GetBoundCode() const override { return DelegateDetail::CodeAddress(Function); }

    ReturnType Call(ArgTypes&&... Args) const
    {
        return std::apply(
            [&](auto&... Bound) -> ReturnType { return Function(std::forward<ArgTypes>(Args)..., Bound...); }, Payload);
    }

private:
    [[no_unique_address]] mutable std::tuple<PayloadTypes...> Payload;
    FunctionType Function;
};

/// Function object (a lambda with its captures) with optional payload.
template <typename Signature, typename FunctorType, typename... PayloadTypes> class TFunctorDelegateInstance;

template <typename ReturnType, typename... ArgTypes, typename FunctorType, typename... PayloadTypes>
class TFunctorDelegateInstance<ReturnType(ArgTypes...), FunctorType, PayloadTypes...> final
    : public DelegateDetail::TInstanceCommon<
          ReturnType(ArgTypes...), TFunctorDelegateInstance<ReturnType(ArgTypes...), FunctorType, PayloadTypes...>>
{
    using FCommon = DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...), TFunctorDelegateInstance>;

public:
    template <typename InFunctorType, typename... InPayloadTypes>
    TFunctorDelegateInstance(uint64 InHandle, InFunctorType&& InFunctor, InPayloadTypes&&... InPayload)
        : FCommon(InHandle), Payload(std::forward<InPayloadTypes>(InPayload)...),
          Functor(std::forward<InFunctorType>(InFunctor))
    {
    }

    ReturnType Call(ArgTypes&&... Args) const
    {
        return std::apply([&](auto&... Bound) -> ReturnType
                          { return std::invoke(Functor, std::forward<ArgTypes>(Args)..., Bound...); },
                          Payload);
    }

private:
    [[no_unique_address]] mutable std::tuple<PayloadTypes...> Payload;
    mutable FunctorType Functor;
};

/// A TCallable moved in.
template <typename Signature> class TCallableDelegateInstance;

template <typename ReturnType, typename... ArgTypes>
class TCallableDelegateInstance<ReturnType(ArgTypes...)> final
    : public DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...),
                                             TCallableDelegateInstance<ReturnType(ArgTypes...)>>
{
    using FCommon = DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...), TCallableDelegateInstance>;

public:
    TCallableDelegateInstance(uint64 InHandle, TCallable<ReturnType(ArgTypes...)>&& InCallable)
        : FCommon(InHandle), Callable(std::move(InCallable))
    {
    }

    void CopyInto(typename FCommon::FDelegate& Target) const override
    {
        // A callable whose function object cannot be copied copies as empty: leave the target unbound.
        if (!Callable.IsBound())
        {
            Target.Unbind();
            return;
        }
        TCallable<ReturnType(ArgTypes...)> Copy(Callable);
        if (!Copy.IsBound())
        {
            Target.Unbind();
            return;
        }
        void* Storage = Target.AllocateStorage(sizeof(TCallableDelegateInstance));
        ::new (Storage) TCallableDelegateInstance(this->Handle, std::move(Copy));
    }

    ReturnType Call(ArgTypes&&... Args) const { return Callable(std::forward<ArgTypes>(Args)...); }

private:
    TCallable<ReturnType(ArgTypes...)> Callable;
};

/// Method of an object held by a plain pointer (not reference counted), with optional payload.
template <typename Signature, typename ObjectType, typename MethodType, typename... PayloadTypes>
class TRawMethodDelegateInstance;

template <typename ReturnType, typename... ArgTypes, typename ObjectType, typename MethodType, typename... PayloadTypes>
class TRawMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, MethodType, PayloadTypes...> final
    : public DelegateDetail::TInstanceCommon<
          ReturnType(ArgTypes...),
          TRawMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, MethodType, PayloadTypes...>>
{
    using FCommon = DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...), TRawMethodDelegateInstance>;

public:
    template <typename... InPayloadTypes>
    TRawMethodDelegateInstance(uint64 InHandle, ObjectType* InObject, MethodType InMethod,
                               InPayloadTypes&&... InPayload)
        : FCommon(InHandle), Payload(std::forward<InPayloadTypes>(InPayload)...), Object(InObject), Method(InMethod)
    {
    }

    const void* GetBoundObject() const override { return Object; }
    uintptr_t GetBoundCode() const override { return DelegateDetail::CodeAddress(Method); }
    bool IsBoundTo(const void* InObject) const override { return InObject == Object; }

    ReturnType Call(ArgTypes&&... Args) const
    {
        return std::apply([&](auto&... Bound) -> ReturnType
                          { return (Object->*Method)(std::forward<ArgTypes>(Args)..., Bound...); },
                          Payload);
    }

private:
    [[no_unique_address]] mutable std::tuple<PayloadTypes...> Payload;
    ObjectType* Object;
    MethodType Method;
};

/// Method of an object held through a weak reference, with optional payload. Not called once the object is gone;
/// each call pins the object for its length. Mode is the mode of the object's shared pointers (single-threaded
/// counts are pinned with plain operations).
template <typename Signature, typename ObjectType, ESharedPointerMode Mode, typename MethodType,
          typename... PayloadTypes>
class TWeakMethodDelegateInstance;

template <typename ReturnType, typename... ArgTypes, typename ObjectType, ESharedPointerMode Mode, typename MethodType,
          typename... PayloadTypes>
class TWeakMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, Mode, MethodType, PayloadTypes...> final
    : public DelegateDetail::TInstanceCommon<
          ReturnType(ArgTypes...),
          TWeakMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, Mode, MethodType, PayloadTypes...>>
{
    using FCommon = DelegateDetail::TInstanceCommon<ReturnType(ArgTypes...), TWeakMethodDelegateInstance>;

public:
    template <typename... InPayloadTypes>
    TWeakMethodDelegateInstance(uint64 InHandle, const TWeakPointer<ObjectType, Mode>& InObject, MethodType InMethod,
                                InPayloadTypes&&... InPayload)
        : FCommon(InHandle), Payload(std::forward<InPayloadTypes>(InPayload)...), Object(InObject), Method(InMethod)
    {
    }

    const void* GetBoundObject() const override { return Object.Pin().Get(); }
    uintptr_t GetBoundCode() const override { return DelegateDetail::CodeAddress(Method); }
    /// An expired binding matches only null.
    bool IsBoundTo(const void* InObject) const override { return Object.Pin().Get() == InObject; }
    bool IsAlive() const override { return Object.IsValid() && Object.GetObjectUnchecked() != nullptr; }

    ReturnType Call(ArgTypes&&... Args) const
    {
        const TSharedPointer<ObjectType, Mode> Pinned = Object.Pin();
        return CallOn(Pinned.Get(), std::forward<ArgTypes>(Args)...);
    }

    bool InvokeIfAlive(ArgTypes... Args) const override
    {
        if (Object.GetController() == nullptr)
            return false;
        const TSharedPointer<ObjectType, Mode> Pinned = Object.Pin();
        if (Pinned.Get() == nullptr)
            return false;
        CallOn(Pinned.Get(), std::forward<ArgTypes>(Args)...);
        return true;
    }

private:
    ReturnType CallOn(ObjectType* Target, ArgTypes&&... Args) const
    {
        return std::apply([&](auto&... Bound) -> ReturnType
                          { return (Target->*Method)(std::forward<ArgTypes>(Args)..., Bound...); },
                          Payload);
    }

    [[no_unique_address]] mutable std::tuple<PayloadTypes...> Payload;
    TWeakPointer<ObjectType, Mode> Object;
    MethodType Method;
};

namespace DelegateDetail
{
template <typename PointerType> struct TPointerMode;

template <typename T, ESharedPointerMode Mode> struct TPointerMode<TWeakPointer<T, Mode>>
{
    static constexpr ESharedPointerMode Value = Mode;
};

// A weak pointer of the object's own class from an object that hands out shared pointers to itself; empty when
// the object is not (or no longer) owned. The shared reference is held while the weak one is taken.
template <typename ObjectType> auto WeakFromSelf(ObjectType* Object)
{
    using FPinned = decltype(Object->PinSelf());
    using FWeak = decltype(Object->GetWeakSelf());
    constexpr ESharedPointerMode Mode = TPointerMode<std::remove_cvref_t<FWeak>>::Value;
    const FPinned Pinned = Object->PinSelf();
    if (!Pinned.IsValid())
        return TWeakPointer<ObjectType, Mode>();
    return TWeakPointer<ObjectType, Mode>(TSharedPointer<ObjectType, Mode>(Pinned, Object));
}
} // namespace DelegateDetail

/// Holds one bound target with a handle (never 0) drawn when it was bound; copies keep the handle.
/// Instances of up to 48 bytes live inline, larger ones in a heap block of 16-byte units.
/// Contract: relocated by byte copy like TCallable. Not synchronized; Invoke only a bound, alive delegate.
template <typename ReturnType, typename... ArgTypes> class alignas(16) TSingleDelegate<ReturnType(ArgTypes...)>
{
public:
    using FInstance = TDelegateInstance<ReturnType(ArgTypes...)>;
    static constexpr int32 InlineUnits = 3;
    // Instances tolerate byte copies, like TCallable.
    TAV_BITWISE_RELOCATABLE;

    TSingleDelegate() = default;

    TSingleDelegate(const TSingleDelegate& Other)
    {
        if (const FInstance* Source = Other.GetInstance())
            Source->CopyInto(*this);
    }

    TSingleDelegate(TSingleDelegate&& Other) noexcept : HeapStorage(Other.HeapStorage), StorageUnits(Other.StorageUnits)
    {
        std::memcpy(InlineStorage, Other.InlineStorage, sizeof(InlineStorage));
        Other.HeapStorage = nullptr;
        Other.StorageUnits = 0;
    }

    TSingleDelegate& operator=(const TSingleDelegate& Other)
    {
        if (this != &Other)
        {
            if (const FInstance* Source = Other.GetInstance())
                Source->CopyInto(*this);
            else
                Unbind();
        }
        return *this;
    }

    TSingleDelegate& operator=(TSingleDelegate&& Other) noexcept
    {
        if (this != &Other)
        {
            Unbind();
            std::memcpy(InlineStorage, Other.InlineStorage, sizeof(InlineStorage));
            HeapStorage = Other.HeapStorage;
            StorageUnits = Other.StorageUnits;
            Other.HeapStorage = nullptr;
            Other.StorageUnits = 0;
        }
        return *this;
    }

    ~TSingleDelegate() { Unbind(); }

    template <typename FunctionType, typename... PayloadTypes>
    void BindStatic(FunctionType Function, PayloadTypes&&... Payload)
    {
        if (Function == nullptr)
        {
            Unbind();
            return;
        }
        Emplace<TFunctionDelegateInstance<ReturnType(ArgTypes...), FunctionType, std::decay_t<PayloadTypes>...>>(
            Function, std::forward<PayloadTypes>(Payload)...);
    }

    template <typename FunctorType, typename... PayloadTypes>
    void BindLambda(FunctorType&& Functor, PayloadTypes&&... Payload)
    {
        Emplace<TFunctorDelegateInstance<ReturnType(ArgTypes...), std::decay_t<FunctorType>,
                                         std::decay_t<PayloadTypes>...>>(std::forward<FunctorType>(Functor),
                                                                         std::forward<PayloadTypes>(Payload)...);
    }

    /// Moves the callable in; an empty callable leaves the delegate unbound.
    void BindCallable(TCallable<ReturnType(ArgTypes...)>&& Callable)
    {
        if (!Callable.IsBound())
        {
            Unbind();
            return;
        }
        Emplace<TCallableDelegateInstance<ReturnType(ArgTypes...)>>(std::move(Callable));
    }

    template <typename ObjectType, typename MethodType, typename... PayloadTypes>
    void BindRaw(ObjectType* Object, MethodType Method, PayloadTypes&&... Payload)
    {
        Emplace<
            TRawMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, MethodType, std::decay_t<PayloadTypes>...>>(
            Object, Method, std::forward<PayloadTypes>(Payload)...);
    }

    /// Binds a method of a shared object, held weakly.
    template <typename ObjectType, ESharedPointerMode Mode, typename MethodType, typename... PayloadTypes>
    void BindWeak(const TSharedPointer<ObjectType, Mode>& Object, MethodType Method, PayloadTypes&&... Payload)
    {
        Emplace<TWeakMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, Mode, MethodType,
                                            std::decay_t<PayloadTypes>...>>(
            TWeakPointer<ObjectType, Mode>(Object), Method, std::forward<PayloadTypes>(Payload)...);
    }

    /// Binds a method of an object that hands out shared pointers to itself (TSharedSelf), held weakly. An object
    /// no longer owned gives a binding that is bound but never alive.
    template <typename ObjectType, typename MethodType, typename... PayloadTypes>
    void BindWeakObject(ObjectType* Object, MethodType Method, PayloadTypes&&... Payload)
    {
        auto Weak = DelegateDetail::WeakFromSelf(Object);
        constexpr ESharedPointerMode Mode = DelegateDetail::TPointerMode<decltype(Weak)>::Value;
        Emplace<TWeakMethodDelegateInstance<ReturnType(ArgTypes...), ObjectType, Mode, MethodType,
                                            std::decay_t<PayloadTypes>...>>(Weak, Method,
                                                                            std::forward<PayloadTypes>(Payload)...);
    }

    template <typename... BindArgs> static TSingleDelegate CreateStatic(BindArgs&&... Args)
    {
        TSingleDelegate Delegate;
        Delegate.BindStatic(std::forward<BindArgs>(Args)...);
        return Delegate;
    }

    template <typename... BindArgs> static TSingleDelegate CreateLambda(BindArgs&&... Args)
    {
        TSingleDelegate Delegate;
        Delegate.BindLambda(std::forward<BindArgs>(Args)...);
        return Delegate;
    }

    static TSingleDelegate CreateCallable(TCallable<ReturnType(ArgTypes...)>&& Callable)
    {
        TSingleDelegate Delegate;
        Delegate.BindCallable(std::move(Callable));
        return Delegate;
    }

    template <typename... BindArgs> static TSingleDelegate CreateRaw(BindArgs&&... Args)
    {
        TSingleDelegate Delegate;
        Delegate.BindRaw(std::forward<BindArgs>(Args)...);
        return Delegate;
    }

    template <typename... BindArgs> static TSingleDelegate CreateWeak(BindArgs&&... Args)
    {
        TSingleDelegate Delegate;
        Delegate.BindWeak(std::forward<BindArgs>(Args)...);
        return Delegate;
    }

    template <typename... BindArgs> static TSingleDelegate CreateWeakObject(BindArgs&&... Args)
    {
        TSingleDelegate Delegate;
        Delegate.BindWeakObject(std::forward<BindArgs>(Args)...);
        return Delegate;
    }

    /// Builds an instance of type InstanceType in place with a freshly drawn handle.
    template <typename InstanceType, typename... CtorArgs> void Emplace(CtorArgs&&... Args)
    {
        static_assert(alignof(InstanceType) <= 16);
        void* Storage = AllocateStorage(sizeof(InstanceType));
        ::new (Storage) InstanceType(DelegateDetail::GDelegateHandles.Next(), std::forward<CtorArgs>(Args)...);
    }

    /// Destroys the bound instance in place and returns storage for one of Size bytes.
    void* AllocateStorage(size_t Size)
    {
        if (FInstance* Instance = GetInstance())
            Instance->~FInstance();
        const int32 Units = static_cast<int32>((Size + 15) / 16);
        if (Units != StorageUnits || (Units > InlineUnits && HeapStorage == nullptr))
        {
            if (Units > InlineUnits)
            {
                HeapStorage = DelegateDetail::ReallocateBlock(HeapStorage, static_cast<size_t>(Units) * 16);
            }
            else if (HeapStorage != nullptr)
            {
                DelegateDetail::ReallocateBlock(HeapStorage, 0);
                HeapStorage = nullptr;
            }
        }
        StorageUnits = Units;
        return HeapStorage != nullptr ? HeapStorage : static_cast<void*>(InlineStorage);
    }

    void Unbind()
    {
        if (FInstance* Instance = GetInstance())
            Instance->~FInstance();
        if (HeapStorage != nullptr)
        {
            DelegateDetail::ReallocateBlock(HeapStorage, 0);
            HeapStorage = nullptr;
        }
        StorageUnits = 0;
    }

    bool IsBound() const { return StorageUnits != 0; }
    /// 0 when unbound.
    uint64 GetHandle() const
    {
        const FInstance* Instance = GetInstance();
        return Instance != nullptr ? Instance->GetHandle() : 0;
    }
    bool IsAlive() const
    {
        const FInstance* Instance = GetInstance();
        return Instance != nullptr && Instance->IsAlive();
    }
    bool IsStale() const { return !IsAlive(); }
    bool IsBoundTo(const void* Object) const
    {
        const FInstance* Instance = GetInstance();
        return Instance != nullptr && Instance->IsBoundTo(Object);
    }
    const void* GetBoundObject() const
    {
        const FInstance* Instance = GetInstance();
        return Instance != nullptr ? Instance->GetBoundObject() : nullptr;
    }

    ReturnType Invoke(ArgTypes... Args) const { return GetInstance()->Invoke(std::forward<ArgTypes>(Args)...); }

    /// Calls when bound and alive; returns whether it called.
    bool InvokeIfAlive(ArgTypes... Args) const
    {
        const FInstance* Instance = GetInstance();
        return Instance != nullptr && Instance->InvokeIfAlive(std::forward<ArgTypes>(Args)...);
    }

    const FInstance* GetInstance() const
    {
        if (StorageUnits == 0)
            return nullptr;
        const void* Storage = HeapStorage != nullptr ? HeapStorage : static_cast<const void*>(InlineStorage);
        return std::launder(static_cast<const FInstance*>(Storage));
    }
    FInstance* GetInstance()
    {
        return const_cast<FInstance*>(static_cast<const TSingleDelegate*>(this)->GetInstance());
    }

    bool IsStoredInline() const { return HeapStorage == nullptr; }
    int32 GetStorageUnits() const { return StorageUnits; }

private:
    alignas(16) unsigned char InlineStorage[16 * InlineUnits];
    void* HeapStorage = nullptr;
    int32 StorageUnits = 0;
};
