/// \file Tests of single-cast delegates: handles, storage classes, payloads and binding kinds.
#include "Core/Containers/Delegate.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>

namespace
{
// Checks what a single-cast delegate reports and does after each way of binding it: static
// function, lambda, raw object, callable and weak object. The tests bind, then read the handle,
// storage size and bound object, then invoke, copy or move and look again. Handles come from a
// rising counter in which zero is kept for the unbound state. Weak bindings are run in both
// reference-count modes, before and after their object dies, because a delegate may then still be
// bound yet refuse to run.
int Add(int A, int B)
{
    return A + B;
}

// Base makes results show which object was used: Offset(1, 10) on a fresh receiver gives 100 + 1 +
// 10 = 111.
struct FReceiver
{
    int Base = 100;
    int Offset(int Value, int Extra) { return Base + Value + Extra; }
};
} // namespace

TEST(IdCounter, StartsAtTwoAndSkipsZeroOnWrap)
{
    // The first value is 2, not 1, so a fresh counter advances before it returns.
    FIdCounter Fresh;
    EXPECT_EQ(Fresh.Next(), 2u);
    EXPECT_EQ(Fresh.Next(), 3u);

    // Starting one below the maximum, the first call returns the maximum; the next would wrap to
    // 0, which an unbound delegate reports as its handle, so it is passed over and 1 comes out.
    FIdCounter NearWrap(std::numeric_limits<uint64>::max() - 1);
    EXPECT_EQ(NearWrap.Next(), std::numeric_limits<uint64>::max());
    EXPECT_EQ(NearWrap.Next(), 1u);
    EXPECT_EQ(NearWrap.Next(), 2u);
}

TEST(SingleDelegateHandle, DrawnPerBindAndKeptByCopies)
{
    using FDelegate = TSingleDelegate<int(int)>;
    FDelegate Unbound;
    EXPECT_EQ(Unbound.GetHandle(), 0u);
    EXPECT_FALSE(Unbound.InvokeIfAlive(1));

    FDelegate First = FDelegate::CreateStatic(&Add, 1);
    FDelegate Second = FDelegate::CreateLambda([](int Value) { return Value; });
    ASSERT_NE(First.GetHandle(), 0u);
    // Handles can be ordered because both binds draw from one rising counter; this comparison
    // would only fail across a wrap.
    EXPECT_GT(Second.GetHandle(), First.GetHandle());

    // A copy keeps the handle, so code that stored it still recognises the binding in the copy,
    // and copy assignment replaces the target's own handle.
    FDelegate Copy(First);
    EXPECT_EQ(Copy.GetHandle(), First.GetHandle());
    Copy = Second;
    EXPECT_EQ(Copy.GetHandle(), Second.GetHandle());

    const uint64 Before = First.GetHandle();
    First.BindStatic(&Add, 2);
    EXPECT_GT(First.GetHandle(), Before) << "rebinding draws a new handle";
}

TEST(SingleDelegateStorage, InstanceSizeDecidesInlineOrHeapUnits)
{
    using FDelegate = TSingleDelegate<std::size_t()>;
    // Instance = vtable + handle + function object: 16 bytes of overhead.
    struct FRow
    {
        std::size_t CaptureBytes;
        bool bInline;
        int32 Units;
    };
    // With the 16 bytes of overhead and units of 16 bytes, 8 captured bytes make 24 and round up
    // to 2 units, 32 make 48 or 3 units, and 40 make 56 or 4 units, the first row that no longer
    // fits inline.
    const FRow Rows[] = {{8, true, 2}, {32, true, 3}, {40, false, 4}, {64, false, 5}};
    for (const FRow& Row : Rows)
    {
        FDelegate Delegate;
        // The capture size is part of each lambda's type, so a run-time row value has to select
        // among separately written lambdas.
        switch (Row.CaptureBytes)
        {
        case 8:
            Delegate.BindLambda([Bytes = std::array<char, 8>{}] { return Bytes.size(); });
            break;
        case 32:
            Delegate.BindLambda([Bytes = std::array<char, 32>{}] { return Bytes.size(); });
            break;
        case 40:
            Delegate.BindLambda([Bytes = std::array<char, 40>{}] { return Bytes.size(); });
            break;
        default:
            Delegate.BindLambda([Bytes = std::array<char, 64>{}] { return Bytes.size(); });
            break;
        }
        EXPECT_EQ(Delegate.IsStoredInline(), Row.bInline) << Row.CaptureBytes;
        EXPECT_EQ(Delegate.GetStorageUnits(), Row.Units) << Row.CaptureBytes;
        EXPECT_EQ(Delegate.Invoke(), Row.CaptureBytes);

        FDelegate Copy(Delegate);
        EXPECT_EQ(Copy.GetStorageUnits(), Row.Units);
        EXPECT_EQ(Copy.Invoke(), Row.CaptureBytes);

        // Rebinding within the same size class keeps the block.
        TavTest::FAllocationDelta Delta;
        Copy = Delegate;
        EXPECT_EQ(Delta.Calls(), 0);

        // Assigning an unbound delegate unbinds and gives the heap block back.
        Copy = FDelegate();
        // The delta was started before the copy above, which made no calls, so the one free
        // counted for a heap row belongs to the unbinding.
        EXPECT_EQ(Delta.Frees(), Row.bInline ? 0 : 1);
        EXPECT_FALSE(Copy.IsBound());
        EXPECT_TRUE(Copy.IsStoredInline());
    }
}

TEST(SingleDelegateKinds, CallWithArgumentsThenPayload)
{
    using FDelegate = TSingleDelegate<int(int)>;
    FReceiver Receiver;

    FDelegate Static = FDelegate::CreateStatic(&Add, 5);
    // The call argument comes first and the payload after it: Add(1, 5) is 6.
    EXPECT_EQ(Static.Invoke(1), 6);
    EXPECT_EQ(Static.GetBoundObject(), nullptr);
    EXPECT_NE(Static.GetInstance()->GetBoundCode(), 0u);

    FDelegate Raw = FDelegate::CreateRaw(&Receiver, &FReceiver::Offset, 10);
    EXPECT_EQ(Raw.Invoke(1), 111);
    EXPECT_TRUE(Raw.IsBoundTo(&Receiver));
    EXPECT_FALSE(Raw.IsBoundTo(nullptr));
    EXPECT_EQ(Raw.GetBoundObject(), &Receiver);
    EXPECT_TRUE(Raw.IsAlive());

    // Payload strings are stored by value and survive the caller's copy.
    TSingleDelegate<std::size_t(const std::string&)> Lambda;
    {
        std::string Suffix = "payload";
        Lambda.BindLambda([](const std::string& Head, const std::string& Tail) { return Head.size() + Tail.size(); },
                          Suffix);
    }
    EXPECT_EQ(Lambda.Invoke("ab"), 9u);
    // A lambda has no object, yet asking for nullptr answers false; only a weak binding whose
    // object has died answers true, as CheckWeakBinding shows.
    EXPECT_FALSE(Lambda.IsBoundTo(nullptr));
    EXPECT_EQ(Lambda.GetInstance()->GetBoundCode(), 0u);

    FDelegate FromCallable = FDelegate::CreateCallable(TCallable<int(int)>([](int Value) { return -Value; }));
    EXPECT_EQ(FromCallable.Invoke(4), -4);
    EXPECT_TRUE(FromCallable.InvokeIfAlive(4));
    // Wrapping an empty callable gives an unbound delegate rather than a bound one that cannot be
    // called.
    EXPECT_FALSE(FDelegate::CreateCallable(TCallable<int(int)>()).IsBound());
}

TEST(SingleDelegateKinds, MoveOnlyTargetsCopyAsUnbound)
{
    using FDelegate = TSingleDelegate<int()>;
    // A captured unique_ptr makes the closure impossible to copy, while the delegate type itself
    // stays copyable; the copy therefore comes out unbound at run time.
    FDelegate Lambda = FDelegate::CreateLambda([Value = std::make_unique<int>(3)] { return *Value; });
    FDelegate FromCallable =
        FDelegate::CreateCallable(TCallable<int()>([Value = std::make_unique<int>(4)] { return *Value; }));
    for (FDelegate* Source : {&Lambda, &FromCallable})
    {
        ASSERT_TRUE(Source->IsBound());
        FDelegate Copy(*Source);
        EXPECT_FALSE(Copy.IsBound());
        FDelegate Target = FDelegate::CreateLambda([] { return 0; });
        // Target held a working lambda before this, so the assignment must also drop the old
        // binding instead of leaving it in place.
        Target = *Source;
        EXPECT_FALSE(Target.IsBound());
    }
    // The failed copies leave the source untouched, and a move still transfers such a target.
    EXPECT_EQ(Lambda.Invoke(), 3);
    FDelegate Moved(std::move(FromCallable));
    EXPECT_FALSE(FromCallable.IsBound());
    EXPECT_EQ(Moved.Invoke(), 4);
}

namespace
{
template <ESharedPointerMode Mode> struct TWeakReceiver : TSharedSelf<TWeakReceiver<Mode>, Mode>
{
    int Value = 5;
    // Points at the shared pointer that owns this object; it must be set before DropOwnerThenRead
    // runs, which dereferences it.
    TSharedPointer<TWeakReceiver, Mode>* Owner = nullptr;

    int Read(int Extra) { return Value + Extra; }
    // Drops the last outside reference while running: the call's pin must keep the object alive.
    int DropOwnerThenRead(int Extra)
    {
        Owner->Reset();
        return Value + Extra;
    }
};

template <ESharedPointerMode Mode> void CheckWeakBinding()
{
    using FReceiver = TWeakReceiver<Mode>;
    using FDelegate = TSingleDelegate<int(int)>;
    TSharedPointer<FReceiver, Mode> Object = MakeShared<FReceiver, Mode>();
    FReceiver* Raw = Object.Get();

    FDelegate Shared = FDelegate::CreateWeak(Object, &FReceiver::Read);
    // Only a raw pointer is passed here; the weak reference comes from the object's TSharedSelf
    // base, which works because a shared pointer already owns it.
    FDelegate Self = FDelegate::CreateWeakObject(Raw, &FReceiver::Read);
    FDelegate Copy(Self);
    EXPECT_EQ(Copy.GetHandle(), Self.GetHandle());
    for (FDelegate* Delegate : {&Shared, &Self, &Copy})
    {
        EXPECT_TRUE(Delegate->IsAlive());
        EXPECT_EQ(Delegate->Invoke(1), 6);
        EXPECT_EQ(Delegate->GetBoundObject(), Raw);
        EXPECT_TRUE(Delegate->IsBoundTo(Raw));
        EXPECT_FALSE(Delegate->IsBoundTo(nullptr));
    }

    // This was the only strong reference, as the three delegates hold weak ones, so the object
    // dies here while the bindings remain.
    Object.Reset();
    for (FDelegate* Delegate : {&Shared, &Self, &Copy})
    {
        EXPECT_TRUE(Delegate->IsBound());
        EXPECT_FALSE(Delegate->IsAlive());
        EXPECT_TRUE(Delegate->IsStale());
        EXPECT_FALSE(Delegate->InvokeIfAlive(1));
        EXPECT_EQ(Delegate->GetBoundObject(), nullptr);
        EXPECT_TRUE(Delegate->IsBoundTo(nullptr));
    }

    TSharedPointer<FReceiver, Mode> Pinned = MakeShared<FReceiver, Mode>();
    // Lets the method reset the local Pinned from inside its own call; afterwards Pinned is empty
    // and, once the call's pin is gone, the binding has expired.
    Pinned->Owner = &Pinned;
    FDelegate Dropping = FDelegate::CreateWeak(Pinned, &FReceiver::DropOwnerThenRead);
    EXPECT_TRUE(Dropping.InvokeIfAlive(2));
    EXPECT_FALSE(Pinned.IsValid());
    EXPECT_FALSE(Dropping.IsAlive());

    // An object nobody owns gives a binding that exists but never runs.
    FReceiver Unowned;
    FDelegate Orphan = FDelegate::CreateWeakObject(&Unowned, &FReceiver::Read);
    EXPECT_TRUE(Orphan.IsBound());
    EXPECT_NE(Orphan.GetHandle(), 0u);
    EXPECT_FALSE(Orphan.InvokeIfAlive(1));
}
} // namespace

TEST(SingleDelegateWeak, ExpiresWithItsObjectAndPinsDuringCalls)
{
    CheckWeakBinding<ESharedPointerMode::Atomic>();
    CheckWeakBinding<ESharedPointerMode::SingleThreaded>();
}
