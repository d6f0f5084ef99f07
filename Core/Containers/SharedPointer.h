/// \file Shared and weak pointers over a separate reference controller, one-block creation, self-sharing objects and
/// the counted list of shared pointers.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// How a pointer type changes its counts. A controller is used in one mode only, fixed by the pointer that made it.
//   Atomic          locked operations; copies, releases and pins may run on any thread without a lock.
//   SingleThreaded  plain increments and decrements; the pointer, its copies and its controller stay on one thread.
enum class ESharedPointerMode : uint8
{
    Atomic,
    SingleThreaded,
};

namespace SharedPointerInternal
{
// Controller blocks, wrapped objects and list nodes come from FSdkAllocator; alignment 0 is its default.
void* AllocateBlock(size_t Size, uint32 Alignment);
void FreeBlock(void* Block);

// Ends the life of an object made with SdkNewObject (or any block of FSdkAllocator holding one object): runs its
// (virtual) destructor and frees the block at the address of its most-derived part.
template <typename T> void DeleteObject(T* Object)
{
    void* Block;
    if constexpr (std::is_polymorphic_v<T>)
        Block = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(Object));
    else
        Block = const_cast<std::remove_cv_t<T>*>(Object);
    Object->~T();
    FreeBlock(Block);
}
} // namespace SharedPointerInternal

// Makes one object in a block of its own from FSdkAllocator, for wrapping in a TSharedPointer. Null when the
// allocator fails.
template <typename T, typename... ArgTypes> T* SdkNewObject(ArgTypes&&... Arguments)
{
    constexpr uint32 Alignment = alignof(T) > 16 ? alignof(T) : 0;
    void* Block = SharedPointerInternal::AllocateBlock(sizeof(T), Alignment);
    return Block ? ::new (Block) T(std::forward<ArgTypes>(Arguments)...) : nullptr;
}

// The reference controller: the counts of one shared object.
//   Shared  shared references alive; the object lives while it is above 0 and it never rises again from 0.
//   Weak    weak references alive, plus 1 while Shared is above 0; the controller lives while it is above 0.
// Operations table in slot order: DestroyTarget, DeleteSelf. The counts are plain int32 fields changed through
// atomic_ref in the Atomic mode, so both modes share one layout.
class FRefController
{
public:
    // Ends the object's life; the memory of an object kept inline stays until DeleteSelf.
    virtual void DestroyTarget() = 0;
    // Frees the controller's memory (for an inline controller, the whole block). Shared by every kind.
    virtual void DeleteSelf();

    int32 Shared = 1;
    int32 Weak = 1;

    // One pinning loop on the controller alone: the controller with one more shared reference, or null when the
    // object is gone (or Controller is null).
    static FRefController* TryAddShared(FRefController* Controller);

    template <ESharedPointerMode Mode> void AddShared()
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
            std::atomic_ref<int32>(Shared).fetch_add(1, std::memory_order_relaxed);
        else
            ++Shared;
    }

    template <ESharedPointerMode Mode> void AddWeak()
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
            std::atomic_ref<int32>(Weak).fetch_add(1, std::memory_order_relaxed);
        else
            ++Weak;
    }

    // Drops one shared reference. The object is destroyed before the implicit weak reference goes, so a pin racing
    // with the last release sees Shared 0 and fails.
    template <ESharedPointerMode Mode> void ReleaseShared()
    {
        if (DecrementShared<Mode>() != 1)
            return;
        DestroyTarget();
        ReleaseWeak<Mode>();
    }

    template <ESharedPointerMode Mode> void ReleaseWeak()
    {
        int32 Previous;
        if constexpr (Mode == ESharedPointerMode::Atomic)
            Previous = std::atomic_ref<int32>(Weak).fetch_sub(1, std::memory_order_acq_rel);
        else
            Previous = Weak--;
        if (Previous == 1)
            DeleteSelf();
    }

    // Adds a shared reference unless Shared is already 0; never waits.
    template <ESharedPointerMode Mode> bool TryAddSharedReference()
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
        {
            std::atomic_ref<int32> Count(Shared);
            int32 Seen = Count.load(std::memory_order_relaxed);
            while (Seen != 0)
            {
                if (Count.compare_exchange_weak(Seen, Seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
                    return true;
            }
            return false;
        }
        else
        {
            if (Shared == 0)
                return false;
            ++Shared;
            return true;
        }
    }

    template <ESharedPointerMode Mode> int32 ReadShared() const
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
            return std::atomic_ref<const int32>(Shared).load(std::memory_order_acquire);
        else
            return Shared;
    }

    template <ESharedPointerMode Mode> int32 ReadWeak() const
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
            return std::atomic_ref<const int32>(Weak).load(std::memory_order_acquire);
        else
            return Weak;
    }

protected:
    FRefController() = default;
    ~FRefController() = default;
    FRefController(const FRefController&) = delete;
    FRefController& operator=(const FRefController&) = delete;

private:
    template <ESharedPointerMode Mode> int32 DecrementShared()
    {
        if constexpr (Mode == ESharedPointerMode::Atomic)
            return std::atomic_ref<int32>(Shared).fetch_sub(1, std::memory_order_acq_rel);
        else
            return Shared--;
    }
};

// Controller made by MakeShared: the object lies in the same block right after the header.
template <typename T> class TInlineRefController final : public FRefController
{
public:
    T* GetObject() { return reinterpret_cast<T*>(Storage); }
    void DestroyTarget() override { GetObject()->~T(); }

private:
    alignas(T) unsigned char Storage[sizeof(T)];
};

// Controller of an object allocated on its own (see SdkNewObject); the object pointer may be null.
template <typename T> class TPointerRefController final : public FRefController
{
public:
    explicit TPointerRefController(T* InObject) : Object(InObject) {}
    void DestroyTarget() override
    {
        if (Object)
            SharedPointerInternal::DeleteObject(Object);
    }

private:
    T* Object;
};

template <typename T, ESharedPointerMode Mode> class TSharedPointer;
template <typename T, ESharedPointerMode Mode> class TWeakPointer;
template <typename T, ESharedPointerMode Mode> class TSharedSelf;

namespace SharedPointerInternal
{
// Adopts a reference that the caller already counted.
struct FAdoptReference
{
};

// The shared-self step: types derived from TSharedSelf bind their WeakSelf to a new owner.
// The owner may see the object through a base that is not shared-self; Object is the object as it was made.
template <typename V, typename U, ESharedPointerMode Mode, typename SelfType, ESharedPointerMode SelfMode>
void BindWeakSelf(const TSharedPointer<V, Mode>& Owner, U* Object, const TSharedSelf<SelfType, SelfMode>*)
{
    static_assert(Mode == SelfMode, "a shared-self object must be owned in the mode of its TSharedSelf base");
    if (Object)
        const_cast<std::remove_cv_t<U>*>(Object)->InitWeakSelf(Owner, Object);
}

// The shared-self step of every other type: nothing.
template <typename V, typename U, ESharedPointerMode Mode> void InitSharedSelfNone(const TSharedPointer<V, Mode>&, U*)
{
}

template <typename V, typename U, ESharedPointerMode Mode>
void RunSharedSelfStep(const TSharedPointer<V, Mode>& Owner, U* Object)
{
    if constexpr (requires { BindWeakSelf(Owner, Object, Object); })
        BindWeakSelf(Owner, Object, Object);
    else
        InitSharedSelfNone(Owner, Object);
}
} // namespace SharedPointerInternal

// Counted shared ownership of one object. Two words: Object (as seen through T; may address a base part, so two
// pointers with one controller may hold different values) and Controller (null for an empty pointer). Each
// non-empty pointer holds one Shared count. The record itself is not atomic: threads exchange pointers by copying.
template <typename T, ESharedPointerMode Mode = ESharedPointerMode::Atomic> class TSharedPointer
{
public:
    TAV_BITWISE_RELOCATABLE;
    using ElementType = T;
    static constexpr ESharedPointerMode PointerMode = Mode;

    TSharedPointer() = default;
    TSharedPointer(std::nullptr_t) {}

    // Takes ownership of an object made with SdkNewObject: one controller is allocated even for a null object.
    // When the controller cannot be allocated the object is deleted and the pointer stays empty.
    template <typename U>
    requires std::is_convertible_v<U*, T*>
    explicit TSharedPointer(U* InObject)
    {
        void* Block = SharedPointerInternal::AllocateBlock(sizeof(TPointerRefController<U>), 0);
        if (!Block)
        {
            if (InObject)
                SharedPointerInternal::DeleteObject(InObject);
            return;
        }
        Controller = ::new (Block) TPointerRefController<U>(InObject);
        Object = InObject;
        SharedPointerInternal::RunSharedSelfStep(*this, InObject);
    }

    TSharedPointer(T* InObject, FRefController* InController, SharedPointerInternal::FAdoptReference)
        : Object(InObject), Controller(InController)
    {
    }

    TSharedPointer(const TSharedPointer& Other) : TSharedPointer(Other.Object, Other.Controller) {}

    template <typename U>
    requires std::is_convertible_v<U*, T*> TSharedPointer(const TSharedPointer<U, Mode>& Other)
        : TSharedPointer(Other.Object, Other.Controller)
    {
    }

    TSharedPointer(TSharedPointer&& Other) noexcept : Object(Other.Object), Controller(Other.Controller)
    {
        Other.Object = nullptr;
        Other.Controller = nullptr;
    }

    template <typename U>
    requires std::is_convertible_v<U*, T*> TSharedPointer(TSharedPointer<U, Mode>&& Other)
    noexcept : Object(Other.Object), Controller(Other.Controller)
    {
        Other.Object = nullptr;
        Other.Controller = nullptr;
    }

    // Shares Other's controller but addresses InObject (a part of, or a cast of, Other's object).
    template <typename U>
    TSharedPointer(const TSharedPointer<U, Mode>& Other, T* InObject) : TSharedPointer(InObject, Other.Controller)
    {
    }

    ~TSharedPointer()
    {
        if (Controller)
            Controller->ReleaseShared<Mode>();
    }

    // The new reference is taken before the old one goes, so assigning a pointer to itself is safe.
    TSharedPointer& operator=(const TSharedPointer& Other)
    {
        Assign(Other.Object, Other.Controller);
        return *this;
    }

    template <typename U>
    requires std::is_convertible_v<U*, T*> TSharedPointer& operator=(const TSharedPointer<U, Mode>& Other)
    {
        Assign(Other.Object, Other.Controller);
        return *this;
    }

    // Moves Object, then the controllers by MoveAssign: a source with the same controller keeps its controller and
    // its reference, and no count changes.
    TSharedPointer& operator=(TSharedPointer&& Other) noexcept
    {
        if (this != &Other)
        {
            Object = Other.Object;
            Other.Object = nullptr;
        }
        MoveAssign(Other.Controller);
        return *this;
    }

    template <typename U>
    requires std::is_convertible_v<U*, T*> TSharedPointer& operator=(TSharedPointer<U, Mode>&& Other) noexcept
    {
        Object = Other.Object;
        Other.Object = nullptr;
        MoveAssign(Other.Controller);
        return *this;
    }

    TSharedPointer& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Drops this pointer's reference and leaves it empty.
    void Reset() { Assign(nullptr, nullptr); }

    T* Get() const { return Object; }
    T* operator->() const { return Object; }
    T& operator*() const { return *Object; }
    bool IsValid() const { return Object != nullptr; }
    explicit operator bool() const { return Object != nullptr; }
    FRefController* GetController() const { return Controller; }
    // Shared references of the object (0 for an empty pointer); a snapshot in the Atomic mode.
    int32 GetSharedCount() const { return Controller ? Controller->ReadShared<Mode>() : 0; }

    template <typename U> bool operator==(const TSharedPointer<U, Mode>& Other) const { return Object == Other.Object; }
    bool operator==(std::nullptr_t) const { return Object == nullptr; }

private:
    template <typename, ESharedPointerMode> friend class TSharedPointer;
    template <typename, ESharedPointerMode> friend class TWeakPointer;

    // Takes one more reference to InController's object.
    TSharedPointer(T* InObject, FRefController* InController) : Object(InObject), Controller(InController)
    {
        if (Controller)
            Controller->AddShared<Mode>();
    }

    void Assign(T* NewObject, FRefController* NewController)
    {
        if (NewController)
            NewController->AddShared<Mode>();
        FRefController* Old = Controller;
        Object = NewObject;
        Controller = NewController;
        if (Old)
            Old->ReleaseShared<Mode>();
    }

    void MoveAssign(FRefController*& SourceController)
    {
        if (SourceController == Controller)
            return;
        FRefController* Old = Controller;
        Controller = SourceController;
        SourceController = nullptr;
        if (Old)
            Old->ReleaseShared<Mode>();
    }

    T* Object = nullptr;
    FRefController* Controller = nullptr;
};

// One allocation for controller and object; arguments given as temporaries are moved in. Empty when the allocator
// fails (it is expected not to).
template <typename T, ESharedPointerMode Mode = ESharedPointerMode::Atomic, typename... ArgTypes>
TSharedPointer<T, Mode> MakeShared(ArgTypes&&... Arguments)
{
    using FController = TInlineRefController<T>;
    constexpr uint32 Alignment = alignof(FController) > 16 ? alignof(FController) : 0;
    void* Block = SharedPointerInternal::AllocateBlock(sizeof(FController), Alignment);
    if (!Block)
        return {};
    FController* Controller = ::new (Block) FController();
    T* Object = ::new (static_cast<void*>(Controller->GetObject())) T(std::forward<ArgTypes>(Arguments)...);
    TSharedPointer<T, Mode> Result(Object, Controller, SharedPointerInternal::FAdoptReference{});
    SharedPointerInternal::RunSharedSelfStep(Result, Object);
    return Result;
}

// A pointer of another type to the same object, sharing the controller.
template <typename To, typename From, ESharedPointerMode Mode>
TSharedPointer<To, Mode> StaticCastSharedPointer(const TSharedPointer<From, Mode>& Source)
{
    return TSharedPointer<To, Mode>(Source, static_cast<To*>(Source.Get()));
}

// Observes a shared object without keeping it alive; the controller outlives the object while weak pointers exist.
// Same two fields as TSharedPointer; each non-empty weak pointer holds one Weak count. Pin to use the object.
template <typename T, ESharedPointerMode Mode = ESharedPointerMode::Atomic> class TWeakPointer
{
public:
    TAV_BITWISE_RELOCATABLE;
    using ElementType = T;

    TWeakPointer() = default;
    TWeakPointer(std::nullptr_t) {}

    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakPointer(const TSharedPointer<U, Mode>& Shared)
        : TWeakPointer(Shared.Object, Shared.Controller)
    {
    }

    // FromShared: the weak reference is taken before the temporary's shared reference goes.
    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakPointer(TSharedPointer<U, Mode>&& Shared)
        : TWeakPointer(Shared.Object, Shared.Controller)
    {
        Shared.Reset();
    }

    TWeakPointer(const TWeakPointer& Other) : TWeakPointer(Other.Object, Other.Controller) {}

    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakPointer(const TWeakPointer<U, Mode>& Other)
        : TWeakPointer(Other.Object, Other.Controller)
    {
    }

    TWeakPointer(TWeakPointer&& Other) noexcept : Object(Other.Object), Controller(Other.Controller)
    {
        Other.Object = nullptr;
        Other.Controller = nullptr;
    }

    ~TWeakPointer()
    {
        if (Controller)
            Controller->ReleaseWeak<Mode>();
    }

    TWeakPointer& operator=(const TWeakPointer& Other)
    {
        Assign(Other.Object, Other.Controller);
        return *this;
    }

    TWeakPointer& operator=(TWeakPointer&& Other) noexcept
    {
        if (this != &Other)
        {
            FRefController* Old = Controller;
            Object = Other.Object;
            Controller = Other.Controller;
            Other.Object = nullptr;
            Other.Controller = nullptr;
            if (Old)
                Old->ReleaseWeak<Mode>();
        }
        return *this;
    }

    // AssignFromShared without a temporary to release.
    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakPointer& operator=(const TSharedPointer<U, Mode>& Shared)
    {
        Assign(Shared.Object, Shared.Controller);
        return *this;
    }

    // AssignFromShared: Object first, the weak counts only when the controllers differ, then the temporary's
    // shared reference is released.
    template <typename U>
    requires std::is_convertible_v<U*, T*> TWeakPointer& operator=(TSharedPointer<U, Mode>&& Shared)
    {
        Assign(Shared.Object, Shared.Controller);
        Shared.Reset();
        return *this;
    }

    TWeakPointer& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset() { Assign(nullptr, nullptr); }

    // A shared pointer to the object, or an empty one when it is gone. One compare-and-swap when uncontended.
    TSharedPointer<T, Mode> Pin() const
    {
        if (Controller && Controller->TryAddSharedReference<Mode>())
            return TSharedPointer<T, Mode>(Object, Controller, SharedPointerInternal::FAdoptReference{});
        return {};
    }

    // Pin into an existing pointer; its old reference goes after the new one is taken.
    void PinInto(TSharedPointer<T, Mode>& Out) const { Out = Pin(); }

    // Pins, then releases the temporary's weak reference.
    static TSharedPointer<T, Mode> PinTemporary(TWeakPointer&& Temporary)
    {
        TSharedPointer<T, Mode> Result = Temporary.Pin();
        Temporary.Reset();
        return Result;
    }

    // As PinTemporary, but a live controller with a null Object also yields an empty pointer (the reference just
    // taken is released again).
    static TSharedPointer<T, Mode> PinTemporaryChecked(TWeakPointer&& Temporary)
    {
        TSharedPointer<T, Mode> Result = PinTemporary(std::move(Temporary));
        if (!Result.Get())
            Result.Reset();
        return Result;
    }

    // Whether the object is still alive at this moment; another thread may end it right after.
    bool IsValid() const { return Controller && Controller->ReadShared<Mode>() > 0; }
    FRefController* GetController() const { return Controller; }
    // The address as last seen; not to be dereferenced without a pin.
    T* GetObjectUnchecked() const { return Object; }

private:
    template <typename, ESharedPointerMode> friend class TWeakPointer;
    template <typename, ESharedPointerMode> friend class TSharedSelf;

    // Takes one more weak reference to InController.
    TWeakPointer(T* InObject, FRefController* InController) : Object(InObject), Controller(InController)
    {
        if (Controller)
            Controller->AddWeak<Mode>();
    }

    void Assign(T* NewObject, FRefController* NewController)
    {
        Object = NewObject;
        if (NewController == Controller)
            return;
        if (NewController)
            NewController->AddWeak<Mode>();
        FRefController* Old = Controller;
        Controller = NewController;
        if (Old)
            Old->ReleaseWeak<Mode>();
    }

    T* Object = nullptr;
    FRefController* Controller = nullptr;
};

// Base of objects that hand out shared pointers to themselves. T is the deriving class; Mode must be the mode of
// the pointers that own it. WeakSelf stays empty until the object is first owned by a shared pointer; a copy of the
// object starts without an owner of its own.
template <typename T, ESharedPointerMode Mode = ESharedPointerMode::Atomic> class TSharedSelf
{
public:
    // A new shared reference to this object; empty when it is not (or no longer) owned by a shared pointer.
    TSharedPointer<T, Mode> PinSelf() { return WeakSelf.Pin(); }
    TSharedPointer<const T, Mode> PinSelf() const { return WeakSelf.Pin(); }
    const TWeakPointer<T, Mode>& GetWeakSelf() const { return WeakSelf; }

    // The shared-self step for a new owner: an object that is already shared keeps its first owner.
    template <typename V, typename U> void InitWeakSelf(const TSharedPointer<V, Mode>& NewOwner, U* Object)
    {
        if (!Object)
            return;
        FRefController* Current = WeakSelf.GetController();
        if (WeakSelf.GetObjectUnchecked() && Current && Current->ReadShared<Mode>() > 0)
            return;
        WeakSelf.Assign(static_cast<T*>(const_cast<std::remove_cv_t<U>*>(Object)), NewOwner.GetController());
    }

protected:
    TSharedSelf() = default;
    TSharedSelf(const TSharedSelf&) {}
    TSharedSelf& operator=(const TSharedSelf&) { return *this; }
    ~TSharedSelf() = default;

private:
    TWeakPointer<T, Mode> WeakSelf;
};

// Counted doubly-linked list of shared pointers, for the task manager's task lists. Operations table: destructor
// (runs Reset), SetCount; Count is written only through SetCount so owners can observe changes. No lock: one thread.
template <typename T, ESharedPointerMode Mode = ESharedPointerMode::Atomic> class TSharedPointerQueue
{
public:
    // Nodes never point back at the list, so the list may live in a container that moves it bytewise.
    TAV_BITWISE_RELOCATABLE;

    struct FNode
    {
        TSharedPointer<T, Mode> Pointer;
        FNode* Next = nullptr;
        FNode* Prev = nullptr;
    };

    TSharedPointerQueue() = default;
    TSharedPointerQueue(const TSharedPointerQueue&) = delete;
    TSharedPointerQueue& operator=(const TSharedPointerQueue&) = delete;

    // Takes the other list's nodes; the other list is left empty without a SetCount call.
    TSharedPointerQueue(TSharedPointerQueue&& Other) noexcept : Head(Other.Head), Tail(Other.Tail), Count(Other.Count)
    {
        Other.Head = nullptr;
        Other.Tail = nullptr;
        Other.Count = 0;
    }

    virtual ~TSharedPointerQueue() { Reset(); }

    virtual void SetCount(int32 NewCount) { Count = NewCount; }

    // Appends a node holding one more reference and returns a further copy of the pointer. When the node cannot be
    // allocated nothing is linked and SetCount is not called; the copy is still returned.
    TSharedPointer<T, Mode> AddTail(const TSharedPointer<T, Mode>& Pointer)
    {
        TryAddTail(Pointer);
        return Pointer;
    }

    // As AddTail without the copy; false only when the node could not be allocated.
    bool TryAddTail(const TSharedPointer<T, Mode>& Pointer)
    {
        void* Block = SharedPointerInternal::AllocateBlock(sizeof(FNode), 0);
        if (!Block)
            return false;
        FNode* Node = ::new (Block) FNode{Pointer, nullptr, nullptr};
        if (Tail)
        {
            Tail->Next = Node;
            Node->Prev = Tail;
        }
        else
        {
            Head = Node;
        }
        Tail = Node;
        SetCount(Count + 1);
        return true;
    }

    // Releases and frees every node from Head on, then reports a count of 0 (also when the list was empty).
    void Reset()
    {
        while (Head)
        {
            FNode* Next = Head->Next;
            FreeNode(Head);
            Head = Next;
        }
        Tail = nullptr;
        Head = nullptr;
        SetCount(0);
    }

    // Unlinks a node of this list, frees it and reports the new count; removing the only node resets the list.
    void RemoveNode(FNode* Node)
    {
        if (Head == Node && Tail == Node)
        {
            Reset();
            return;
        }
        (Node->Prev ? Node->Prev->Next : Head) = Node->Next;
        (Node->Next ? Node->Next->Prev : Tail) = Node->Prev;
        FreeNode(Node);
        SetCount(Count - 1);
    }

    // Releases the node's reference, then frees the node.
    static void FreeNode(FNode* Node)
    {
        Node->~FNode();
        SharedPointerInternal::FreeBlock(Node);
    }

    FNode* GetHead() const { return Head; }
    FNode* GetTail() const { return Tail; }
    int32 GetCount() const { return Count; }
    bool IsEmpty() const { return Head == nullptr; }

private:
    FNode* Head = nullptr;
    FNode* Tail = nullptr;
    int32 Count = 0;
};

static_assert(sizeof(TSharedPointer<int>) == 2 * sizeof(void*));
static_assert(sizeof(TWeakPointer<int>) == 2 * sizeof(void*));
