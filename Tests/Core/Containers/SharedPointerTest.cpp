/// \file Tests of shared and weak pointers, their controllers, self-sharing objects and the shared-pointer list.
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/AtomicSharedPointer.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Counts its destructions into a counter the test owns.
struct FProbe
{
    explicit FProbe(int* InDestroyed, int InValue = 0) : Destroyed(InDestroyed), Value(InValue) {}
    ~FProbe() { ++*Destroyed; }
    // The destructor writes through this pointer, so the counter must outlive the probe. The tests
    // declare the counter ahead of the pointers that own probes.
    int* Destroyed;
    int Value;
};

struct FBase
{
    virtual ~FBase() = default;
    int64 BaseField = 1;
};
struct FOtherBase
{
    virtual ~FOtherBase() = default;
    int64 OtherField = 2;
};
// Both bases are polymorphic and carry a field, so the FOtherBase part lies at a non-zero offset
// inside the object. Converting to FOtherBase* therefore changes the address, which the tests
// below use to tell an adjusted pointer from a copied one.
struct FDerived : FBase, FOtherBase
{
    explicit FDerived(int* InDestroyed) : Destroyed(InDestroyed) {}
    ~FDerived() override { ++*Destroyed; }
    int* Destroyed;
};

// Wraps a mode value in a type, because typed tests are parameterised by types and not by enum
// values.
template <ESharedPointerMode M> struct TModeTag
{
    static constexpr ESharedPointerMode Mode = M;
};

template <typename Tag> class SharedPointerLifecycle : public ::testing::Test
{
};
using FModes = ::testing::Types<TModeTag<ESharedPointerMode::Atomic>, TModeTag<ESharedPointerMode::SingleThreaded>>;
// Instantiates each typed test below once per tag, so one body checks the atomic and the
// single-threaded counts against the same numbers.
TYPED_TEST_SUITE(SharedPointerLifecycle, FModes);

TYPED_TEST(SharedPointerLifecycle, LastSharedReleaseKeepsControllerUntilLastWeak)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    int Destroyed = 0;
    TSharedPointer<FProbe, Mode> Owner = MakeShared<FProbe, Mode>(&Destroyed, 7);
    // The raw controller pointer lets the test read the counts after Owner is reset. It owns
    // nothing: it may be read only while some reference still holds the block, so no count is read
    // after the last weak reset.
    FRefController* Controller = Owner.GetController();
    ASSERT_NE(Controller, nullptr);
    EXPECT_EQ(Controller->Shared, 1);
    // The shared owners together hold one weak reference, so Weak is 1 before any weak pointer
    // exists. Below, two weak pointers make it 1 + 2 = 3, and the last shared release drops the
    // owners' one, leaving 2.
    EXPECT_EQ(Controller->Weak, 1);

    TSharedPointer<FProbe, Mode> Copy = Owner;
    TWeakPointer<FProbe, Mode> Weak = Owner;
    TWeakPointer<FProbe, Mode> SecondWeak = Weak;
    EXPECT_EQ(Controller->Shared, 2);
    EXPECT_EQ(Controller->Weak, 3);
    // The pinned temporary lives until the end of this statement: Shared goes from 2 to 3 while
    // Value is read, then back to 2.
    EXPECT_EQ(Weak.Pin()->Value, 7);
    EXPECT_EQ(Controller->Shared, 2) << "the pinned temporary is released again";

    Copy.Reset();
    Owner.Reset();
    EXPECT_EQ(Destroyed, 1) << "the object goes with the last shared reference";
    EXPECT_EQ(Controller->Shared, 0);
    EXPECT_EQ(Controller->Weak, 2);
    EXPECT_EQ(Scope.LiveBlocks(), 1) << "the block stays while weak pointers exist";

    // Pinning after expiry gives a pointer with neither object nor controller, so it holds no
    // reference that would have to be released later.
    TSharedPointer<FProbe, Mode> Pinned = Weak.Pin();
    EXPECT_EQ(Pinned.Get(), nullptr);
    EXPECT_EQ(Pinned.GetController(), nullptr);
    EXPECT_FALSE(Weak.IsValid());
    EXPECT_EQ(Controller->Shared, 0) << "a failed pin never revives the count";

    // Weak falls from 2 to 1 here and the block stays; the next reset takes it to 0 and frees the
    // block. Destroyed remains 1, since freeing the block does not run the destructor again.
    SecondWeak.Reset();
    EXPECT_EQ(Scope.LiveBlocks(), 1);
    Weak.Reset();
    EXPECT_EQ(Scope.LiveBlocks(), 0);
    EXPECT_EQ(Destroyed, 1);
}

TYPED_TEST(SharedPointerLifecycle, MakeSharedIsOneBlockFreedByTheLastRelease)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    int Destroyed = 0;
    {
        TSharedPointer<FProbe, Mode> Owner = MakeShared<FProbe, Mode>(&Destroyed);
        EXPECT_EQ(Scope.Allocations(), 1);
        // The casts to char* make the 16 a distance in bytes.
        EXPECT_EQ(reinterpret_cast<char*>(Owner.Get()), reinterpret_cast<char*>(Owner.GetController()) + 16)
            << "the object lies right after the 16-byte header";
    }
    EXPECT_EQ(Destroyed, 1);
    EXPECT_EQ(Scope.LiveBlocks(), 0) << "no weak pointer: object and block go in the same call";
}

TYPED_TEST(SharedPointerLifecycle, WrappingNullStillMakesAController)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    TSharedPointer<FProbe, Mode> Owner(static_cast<FProbe*>(nullptr));
    // A controller does not imply an object: here the controller is present and counts one owner
    // while Get() is null. Code that needs the object has to test the object pointer.
    ASSERT_NE(Owner.GetController(), nullptr);
    EXPECT_EQ(Owner.Get(), nullptr);
    EXPECT_EQ(Owner.GetController()->Shared, 1);
    EXPECT_EQ(Owner.GetController()->Weak, 1);

    // A weak pointer with a live controller and a null object: the checked pin yields nothing and leaves the count.
    TWeakPointer<FProbe, Mode> Weak = Owner;
    // The function consumes a temporary, so Weak is copied first. Weak references go from 2 (one
    // for the shared owners, one for Weak) to 3 for the copy, and return to 2 when it is released.
    TSharedPointer<FProbe, Mode> Checked =
        TWeakPointer<FProbe, Mode>::PinTemporaryChecked(TWeakPointer<FProbe, Mode>(Weak));
    EXPECT_EQ(Checked.GetController(), nullptr);
    EXPECT_EQ(Owner.GetController()->Shared, 1);
    EXPECT_EQ(Owner.GetController()->Weak, 2) << "the temporary's weak reference is released";
    // The same call without the check on the object takes a shared reference although Get() would
    // be null. That raises Shared from 1 to 2, so Unchecked has to be reset as well before the
    // block can go.
    TSharedPointer<FProbe, Mode> Unchecked = TWeakPointer<FProbe, Mode>::PinTemporary(TWeakPointer<FProbe, Mode>(Weak));
    EXPECT_EQ(Unchecked.GetController(), Owner.GetController()) << "the plain pin keeps a null-object reference";
    EXPECT_EQ(Owner.GetController()->Shared, 2);

    Unchecked.Reset();
    Weak.Reset();
    Owner.Reset();
    EXPECT_EQ(Scope.LiveBlocks(), 0);
}

TYPED_TEST(SharedPointerLifecycle, WrappedObjectDiesThroughItsVirtualDestructor)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    int Destroyed = 0;
    {
        // Wrapped through a base whose address differs from the object's: the block must still be found.
        FOtherBase* Raw = SdkNewObject<FDerived>(&Destroyed);
        TSharedPointer<FOtherBase, Mode> AsOther(Raw);
        EXPECT_EQ(Scope.Allocations(), 2) << "the object's block and one small controller";
        EXPECT_EQ(AsOther->OtherField, 2);
    }
    // The counter is raised in the destructor of FDerived, so 1 shows that the derived destructor
    // ran although the pointer was typed FOtherBase.
    EXPECT_EQ(Destroyed, 1);
    EXPECT_EQ(Scope.LiveBlocks(), 0) << "the object's block is freed at its most-derived address";
}

TYPED_TEST(SharedPointerLifecycle, BasePointersShareTheControllerAndDestroyTheWholeObject)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    int Destroyed = 0;
    TSharedPointer<FDerived, Mode> Derived = MakeShared<FDerived, Mode>(&Destroyed);
    // The conversion shares the controller and shifts just the object pointer to the FOtherBase
    // part, so the three pointers here count on one controller while holding different addresses.
    TSharedPointer<FOtherBase, Mode> Other = Derived;
    TWeakPointer<FBase, Mode> WeakBase = Derived;
    EXPECT_EQ(Other.GetController(), Derived.GetController());
    EXPECT_EQ(Other.Get(), static_cast<FOtherBase*>(Derived.Get()));
    EXPECT_NE(static_cast<void*>(Other.Get()), static_cast<void*>(Derived.Get()));
    // The static cast shifts the address back by the same offset. Its result is a temporary with
    // its own reference, which is gone after this statement.
    EXPECT_EQ(StaticCastSharedPointer<FDerived>(Other).Get(), Derived.Get());

    Derived.Reset();
    EXPECT_EQ(Destroyed, 0);
    // Other is now the one shared owner left, and that is enough for a weak pointer of a third
    // type, FBase, to pin the object.
    EXPECT_EQ(WeakBase.Pin()->BaseField, 1);
    Other.Reset();
    EXPECT_EQ(Destroyed, 1) << "the inline controller destroys the object it made, not the base part";
    EXPECT_FALSE(WeakBase.IsValid());
    WeakBase.Reset();
    EXPECT_EQ(Scope.LiveBlocks(), 0);
}

// Move assignment has three cases, taken in turn: the same pointer, a different pointer with the
// same controller, and a different controller. What the source keeps afterwards differs between
// them.
TYPED_TEST(SharedPointerLifecycle, MoveAssignment)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    using FPointer = TSharedPointer<FDerived, Mode>;
    int Destroyed = 0;

    // Onto itself: nothing changes.
    FPointer Self = MakeShared<FDerived, Mode>(&Destroyed);
    FDerived* SelfObject = Self.Get();
    // Moving through a reference keeps compilers from diagnosing the self-move that is wanted
    // here.
    FPointer& SelfAlias = Self;
    Self = std::move(SelfAlias);
    EXPECT_EQ(Self.Get(), SelfObject);
    EXPECT_EQ(Self.GetSharedCount(), 1);

    // From a pointer with the same controller: Object moves, the source keeps its controller and reference.
    FPointer Source = Self;
    // Both pointers already hold a reference to this controller, so the count stays at 2. A null
    // Get() on the source therefore does not mean that it has let go of its reference.
    Self = std::move(Source);
    EXPECT_EQ(Self.Get(), SelfObject);
    EXPECT_EQ(Source.Get(), nullptr);
    EXPECT_EQ(Source.GetController(), Self.GetController());
    EXPECT_EQ(Self.GetSharedCount(), 2);
    // Assigning an empty pointer makes the source drop the reference it kept, taking the count
    // from 2 to 1.
    Source = FPointer();
    EXPECT_EQ(Self.GetSharedCount(), 1) << "the source releases its reference when it lets go";

    // From another controller: the target's old object goes, the source is empty.
    FPointer Fresh = MakeShared<FDerived, Mode>(&Destroyed);
    FRefController* FreshController = Fresh.GetController();
    // Self held the last reference to the first object, so that object dies here. The reference of
    // Fresh is handed over rather than added, which is why the count is 1 and not 2.
    Self = std::move(Fresh);
    EXPECT_EQ(Destroyed, 1);
    EXPECT_EQ(Self.GetController(), FreshController);
    EXPECT_EQ(Self.GetSharedCount(), 1);
    EXPECT_EQ(Fresh.Get(), nullptr);
    EXPECT_EQ(Fresh.GetController(), nullptr);

    // Copy onto itself keeps the object alive.
    Self = static_cast<const FPointer&>(SelfAlias);
    EXPECT_EQ(Self.GetSharedCount(), 1);
    EXPECT_EQ(Destroyed, 1);
}

TYPED_TEST(SharedPointerLifecycle, WeakAssignmentFromShared)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    int Destroyed = 0;
    TSharedPointer<FDerived, Mode> Owner = MakeShared<FDerived, Mode>(&Destroyed);
    FRefController* Controller = Owner.GetController();
    // The temporary lifts Shared to 2 for the length of this statement. Afterwards Weak is 2: one
    // for the shared owners and one for the new weak pointer.
    TWeakPointer<FOtherBase, Mode> Weak = TSharedPointer<FOtherBase, Mode>(Owner);
    EXPECT_EQ(Controller->Shared, 1) << "FromShared releases the temporary";
    EXPECT_EQ(Controller->Weak, 2);

    // Same controller: only Object is taken, the counts stay, and the temporary is released.
    Weak = TSharedPointer<FOtherBase, Mode>(Owner);
    EXPECT_EQ(Controller->Shared, 1);
    EXPECT_EQ(Controller->Weak, 2);

    // Another controller: the old one loses its weak reference.
    TSharedPointer<FDerived, Mode> Other = MakeShared<FDerived, Mode>(&Destroyed);
    // The weak reference moves between controllers: the old one drops from 2 to 1 and the new one
    // rises from 1 to 2. The pointer type is converted as well, so a later pin yields the shifted
    // FOtherBase address.
    Weak = Other;
    EXPECT_EQ(Controller->Weak, 1);
    EXPECT_EQ(Other.GetController()->Weak, 2);
    EXPECT_EQ(Weak.Pin().Get(), static_cast<FOtherBase*>(Other.Get()));
}

// Derives from TSharedSelf, so every owner runs the shared-self step.
template <ESharedPointerMode Mode> struct TSelfObject : TSharedSelf<TSelfObject<Mode>, Mode>
{
    int Value = 0;
};

struct FPlainBase
{
    virtual ~FPlainBase() = default;
};
// FPlainBase knows nothing of shared-self, so an owner typed by it can find the TSharedSelf part
// only from the type of the raw pointer it was given.
template <ESharedPointerMode Mode> struct TSelfWithBase : FPlainBase, TSharedSelf<TSelfWithBase<Mode>, Mode>
{
};

TYPED_TEST(SharedPointerLifecycle, SharedSelfPinsItsFirstOwner)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    using FSelf = TSelfObject<Mode>;
    using FSelfWithBase = TSelfWithBase<Mode>;
    TavTest::FAllocationDelta Scope;

    TSharedPointer<FSelf, Mode> Made = MakeShared<FSelf, Mode>();
    EXPECT_EQ(Made->PinSelf().GetController(), Made.GetController());
    EXPECT_EQ(Made.GetController()->Weak, 2) << "WeakSelf holds one weak reference";

    TSharedPointer<FSelf, Mode> Wrapped(SdkNewObject<FSelf>());
    EXPECT_EQ(Wrapped->PinSelf().Get(), Wrapped.Get());

    // Owned through a base that is not shared-self, the object still binds.
    FSelfWithBase* Raw = SdkNewObject<FSelfWithBase>();
    TSharedPointer<FPlainBase, Mode> ThroughBase(Raw);
    EXPECT_EQ(Raw->PinSelf().GetController(), ThroughBase.GetController());

    // This object lives on the stack and no shared pointer manages its lifetime. The owners passed
    // to InitWeakSelf below lend it a controller and nothing more.
    FSelf Unshared;
    EXPECT_EQ(Unshared.PinSelf().GetController(), nullptr) << "never owned: empty";

    // A copy of a shared object is a new object without an owner.
    FSelf Copy = *Made;
    EXPECT_EQ(Copy.PinSelf().GetController(), nullptr);

    // An object whose WeakSelf is live keeps its first owner; once that owner is gone the next one binds.
    TSharedPointer<FSelf, Mode> FirstOwner = MakeShared<FSelf, Mode>();
    TSharedPointer<FSelf, Mode> SecondOwner = MakeShared<FSelf, Mode>();
    // The first call binds WeakSelf to FirstOwner's controller. The second call changes nothing,
    // because that controller still has a shared owner.
    Unshared.InitWeakSelf(FirstOwner, &Unshared);
    Unshared.InitWeakSelf(SecondOwner, &Unshared);
    EXPECT_EQ(Unshared.GetWeakSelf().GetController(), FirstOwner.GetController());
    FRefController* FirstController = FirstOwner.GetController();
    FirstOwner.Reset();
    // Before the reset the controller had three weak references: the shared owners' one, the
    // WeakSelf of its own object, and the WeakSelf of Unshared. Destroying the object and dropping
    // the owners' one removes two, leaving 1.
    EXPECT_EQ(FirstController->Weak, 1) << "the object's WeakSelf keeps the expired controller";
    // The bound controller has expired, so rebinding is allowed. It releases the last weak
    // reference to the old controller, so FirstController must not be read from here on.
    Unshared.InitWeakSelf(SecondOwner, &Unshared);
    EXPECT_EQ(Unshared.GetWeakSelf().GetController(), SecondOwner.GetController());
    // The pin pairs SecondOwner's controller with the address of the stack object. Releasing it
    // does not destroy Unshared, because an inline controller destroys the object it made itself.
    EXPECT_EQ(Unshared.PinSelf().Get(), &Unshared);

    Unshared.InitWeakSelf(Made, static_cast<FSelf*>(nullptr));
    EXPECT_EQ(Unshared.GetWeakSelf().GetController(), SecondOwner.GetController()) << "a null object binds nothing";
}

// Records every count the list reports.
template <ESharedPointerMode Mode> class TRecordingList : public TSharedPointerQueue<FProbe, Mode>
{
public:
    void SetCount(int32 NewCount) override
    {
        Reported.push_back(NewCount);
        // Passing the number on leaves the base class's own handling in place, so the override
        // merely adds a record.
        TSharedPointerQueue<FProbe, Mode>::SetCount(NewCount);
    }
    std::vector<int32> Reported;
};

TYPED_TEST(SharedPointerLifecycle, SharedPointerQueueLinksCountsAndReleases)
{
    constexpr ESharedPointerMode Mode = TypeParam::Mode;
    TavTest::FAllocationDelta Scope;
    int Destroyed = 0;
    TSharedPointer<FProbe, Mode> First = MakeShared<FProbe, Mode>(&Destroyed, 1);
    {
        // The inner scope ends the list and Returned before the closing checks, so those see what
        // destruction released.
        TRecordingList<Mode> List;
        List.Reset();
        EXPECT_EQ(List.Reported, std::vector<int32>{0}) << "an empty list still reports 0";

        TSharedPointer<FProbe, Mode> Returned = List.AddTail(First);
        EXPECT_EQ(Returned.Get(), First.Get());
        EXPECT_EQ(First.GetSharedCount(), 3) << "the caller's, the node's and the returned copy";
        ASSERT_NE(List.GetHead(), nullptr);
        EXPECT_EQ(List.GetHead(), List.GetTail());
        EXPECT_EQ(List.GetCount(), 1);

        // TryAddTail reports success and returns no copy, so the node is the sole owner of this
        // new probe. Unlinking the node later destroys the probe at once.
        EXPECT_TRUE(List.TryAddTail(MakeShared<FProbe, Mode>(&Destroyed, 2)));
        EXPECT_TRUE(List.TryAddTail(MakeShared<FProbe, Mode>(&Destroyed, 3)));
        EXPECT_EQ(List.GetTail()->Prev->Pointer->Value, 2);
        EXPECT_EQ(List.GetHead()->Next->Next, List.GetTail());

        // Unlinking the middle node frees it and joins its neighbours.
        List.RemoveNode(List.GetHead()->Next);
        EXPECT_EQ(Destroyed, 1);
        EXPECT_EQ(List.GetHead()->Next, List.GetTail());
        EXPECT_EQ(List.GetTail()->Prev, List.GetHead());
        // Probe 1 survives the removal of its node because First and Returned still own it, so
        // Destroyed stays at 1. The node left over holds probe 3, and removing that one raises
        // Destroyed to 2.
        List.RemoveNode(List.GetHead());
        EXPECT_EQ(List.GetHead(), List.GetTail());
        EXPECT_EQ(List.GetHead()->Prev, nullptr);
        EXPECT_EQ(List.GetCount(), 1);
        List.RemoveNode(List.GetHead());
        EXPECT_TRUE(List.IsEmpty());
        EXPECT_EQ(List.GetTail(), nullptr);
        // The 0 comes from Reset, then 1, 2, 3 from the three appends and 2, 1, 0 from the three
        // removals: one report for each change.
        EXPECT_EQ(List.Reported, (std::vector<int32>{0, 1, 2, 3, 2, 1, 0}));
        EXPECT_EQ(Destroyed, 2);
        EXPECT_EQ(First.GetSharedCount(), 2);

        List.AddTail(First);
        List.AddTail(First);
        EXPECT_EQ(First.GetSharedCount(), 4) << "First, Returned and two nodes; the returned copies are gone";
    }
    // Of the four references, the two nodes and Returned went with the scope.
    EXPECT_EQ(First.GetSharedCount(), 1);
    EXPECT_EQ(Scope.LiveBlocks(), 1) << "destroying the list released its nodes; First remains";
}

TEST(SharedPointerAllocationFailure, MakeSharedAndWrappingYieldEmptyPointersWithoutLeaks)
{
    int Destroyed = 0;
    TavTest::FAllocationDelta Scope;
    // Arm the failure directly before the call under test: MakeShared takes a single block, so one
    // failure is enough to stop it.
    TavTest::FailNextAllocations(1);
    TSharedPointer<FProbe> Made = MakeShared<FProbe>(&Destroyed);
    EXPECT_EQ(Made.GetController(), nullptr);
    EXPECT_EQ(Destroyed, 0) << "nothing was constructed";

    FProbe* Raw = SdkNewObject<FProbe>(&Destroyed);
    ASSERT_NE(Raw, nullptr);
    // This has to come after the probe is created, since that needs an allocation too and would
    // otherwise be the one to fail.
    TavTest::FailNextAllocations(1);
    TSharedPointer<FProbe> Wrapped(Raw);
    EXPECT_EQ(Wrapped.GetController(), nullptr);
    // Wrapping takes ownership even when it fails, so Raw must not be used or deleted by the
    // caller afterwards.
    EXPECT_EQ(Destroyed, 1) << "the object handed over is deleted when no controller can be had";
    EXPECT_EQ(Scope.LiveBlocks(), 0);
}

TEST(SharedPointerAllocationFailure, FailedNodeAllocationLinksNothing)
{
    int Destroyed = 0;
    TRecordingList<ESharedPointerMode::Atomic> List;
    // Made before the failures are armed, so both of them fall on node allocations.
    TSharedPointer<FProbe> Pointer = MakeShared<FProbe>(&Destroyed);
    {
        TavTest::FAllocationDelta Scope;
        // One failure for each of the two appends below.
        TavTest::FailNextAllocations(2);
        EXPECT_FALSE(List.TryAddTail(Pointer));
        TSharedPointer<FProbe> Copy = List.AddTail(Pointer);
        EXPECT_EQ(Copy.Get(), Pointer.Get()) << "the copy is returned even without a node";
    }
    EXPECT_TRUE(List.IsEmpty());
    EXPECT_TRUE(List.Reported.empty()) << "SetCount is not called for a failed append";
    // Copy has gone with the inner scope and the failed appends kept no reference, so the count is
    // back to the caller's one.
    EXPECT_EQ(Pointer.GetSharedCount(), 1);
}

TEST(SharedPointerArray, SwapRemoveAtMovesTheLastElementIntoTheHole)
{
    int Destroyed = 0;
    TArray<TSharedPointer<FProbe>> Array;
    for (int Value = 0; Value < 3; ++Value)
        Array.Add(MakeShared<FProbe>(&Destroyed, Value));
    // A weak pointer follows the third object without adding to its shared count, so the check for
    // a count of 1 below still holds.
    TWeakPointer<FProbe> Third = Array[2];

    // The values 0, 1, 2 become 2, 1: object 0 is released and the last element fills index 0.
    // Order is not kept.
    Array.SwapRemoveAt(0);
    EXPECT_EQ(Destroyed, 1);
    ASSERT_EQ(Array.Num(), 2);
    EXPECT_EQ(Array[0]->Value, 2);
    EXPECT_EQ(Array[0].GetSharedCount(), 1) << "the reference moves with the element, no count traffic";
    EXPECT_EQ(Array[1]->Value, 1);

    // Index 1 is now the last element, so there is nothing to move into the hole; the element is
    // released and the array shrinks.
    Array.SwapRemoveAt(1);
    EXPECT_EQ(Destroyed, 2);
    ASSERT_EQ(Array.Num(), 1);
    EXPECT_EQ(Array[0]->Value, 2);

    Array.Empty();
    EXPECT_EQ(Destroyed, 3);
    EXPECT_EQ(Array.Num(), 0);
    // Third has referred to the object with value 2 throughout, whatever index its owner had, so
    // it expires when the array is emptied.
    EXPECT_FALSE(Third.IsValid());
}

TEST(SharedPointerArray, DestructionReleasesElementsInIndexOrder)
{
    std::vector<int> Order;
    // An aggregate with a destructor: it can be built with braces, but each temporary also records
    // its value when it dies.
    struct FOrdered
    {
        std::vector<int>* Order;
        int Value;
        ~FOrdered() { Order->push_back(Value); }
    };
    // Declared outside the inner scope so that it outlives the shared pointers and keeps their
    // controllers readable for the checks at the end.
    TArray<TWeakPointer<FOrdered>> Weaks;
    {
        TArray<TSharedPointer<FOrdered>> Shared;
        for (int Value = 0; Value < 40; ++Value)
        {
            Shared.Add(MakeShared<FOrdered>(FOrdered{&Order, Value}));
            Weaks.Add(Shared.Last());
        }
        // Without this the 40 entries of the temporaries would come first and the final size would
        // be 80.
        Order.clear(); // the temporaries moved into the objects
    }
    ASSERT_EQ(Order.size(), 40u);
    for (int Value = 0; Value < 40; ++Value)
    {
        EXPECT_EQ(Order[Value], Value);
        // The remaining reference is the one held by Weaks, so the shared owners' own weak
        // reference was dropped exactly once.
        EXPECT_EQ(Weaks[Value].GetController()->Weak, 1);
    }
}

// Four threads run 5000 rounds each, and a round takes and drops two shared references and one
// weak one. A single lost update would leave the final counts off.
TEST(SharedPointerThreads, CopiesReleasesAndPinsFromManyThreadsBalance)
{
    int Destroyed = 0;
    TSharedPointer<FProbe> Owner = MakeShared<FProbe>(&Destroyed);
    TWeakPointer<FProbe> Weak = Owner;
    std::vector<std::thread> Threads;
    for (int Index = 0; Index < 4; ++Index)
        Threads.emplace_back(
            [Owner, Weak]
            {
                for (int Round = 0; Round < 5000; ++Round)
                {
                    TSharedPointer<FProbe> Copy = Owner;
                    TWeakPointer<FProbe> WeakCopy = Weak;
                    // The pin cannot fail here, because the thread's captured Owner keeps the
                    // object alive for the whole loop.
                    TSharedPointer<FProbe> Pinned = WeakCopy.Pin();
                    // Inside a lambda, ASSERT_NE returns from the lambda, so a failure ends this
                    // thread's loop and not the test.
                    ASSERT_NE(Pinned.Get(), nullptr);
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    // The captured copies ended with their threads, so Owner is the one shared reference left.
    // Weak is 2: the shared owners' one and the local weak pointer.
    EXPECT_EQ(Owner.GetSharedCount(), 1);
    EXPECT_EQ(Owner.GetController()->Weak, 2);
    EXPECT_EQ(Destroyed, 0);
}

TEST(SharedPointerThreads, PinRacingTheLastReleaseNeverSeesADeadObject)
{
    // The payload is 42 while the object lives and is overwritten on destruction. The counter is
    // atomic because the last reference may be dropped by the main thread or by a pinner.
    struct FGuarded
    {
        std::atomic<int>* Destroyed;
        int Payload = 42;
        ~FGuarded()
        {
            Payload = 0;
            Destroyed->fetch_add(1);
        }
    };
    for (int Round = 0; Round < 100; ++Round)
    {
        std::atomic<int> Destroyed = 0;
        std::atomic<bool> Go = false;
        TSharedPointer<FGuarded> Owner = MakeShared<FGuarded>(FGuarded{&Destroyed});
        // Destroying the temporary passed to MakeShared has already raised the counter, so it is
        // set back to count the shared object alone.
        Destroyed = 0;
        TWeakPointer<FGuarded> Weak = Owner;
        std::atomic<int> BadPins = 0;
        std::vector<std::thread> Pinners;
        for (int Index = 0; Index < 3; ++Index)
            Pinners.emplace_back(
                [&, Weak]
                {
                    // Pinners wait here so that their attempts overlap with the release and do not
                    // start after it is over.
                    while (!Go.load())
                    {
                    }
                    for (int Attempt = 0; Attempt < 2000; ++Attempt)
                    {
                        TSharedPointer<FGuarded> Pinned = Weak.Pin();
                        if (!Pinned)
                        {
                            // Once the count has reached 0 it cannot rise again, so a second
                            // attempt must fail too. The captured Weak keeps the controller's
                            // block allocated, which makes it readable although the object is
                            // gone.
                            EXPECT_EQ(FRefController::TryAddShared(Weak.GetController()), nullptr);
                            return;
                        }
                        if (Pinned->Payload != 42)
                            BadPins.fetch_add(1);
                    }
                });
        // Pinners are let go before the reset; in the other order they would find the object gone
        // already.
        Go = true;
        Owner.Reset();
        for (std::thread& Thread : Pinners)
            Thread.join();
        // This can be checked only after the joins: if a pinner held a reference during the reset,
        // the object died on that thread, later than Owner.Reset().
        EXPECT_EQ(Destroyed.load(), 1);
        EXPECT_EQ(BadPins.load(), 0);
        EXPECT_FALSE(Weak.IsValid());
    }
}
// A slot replaced on one thread while others copy it: every copy is a whole reference to a live object, and every
// replaced object goes exactly once. The seam yields inside each copy, where a copy made a word at a time would be
// overtaken by the replacement and the release of the object it was reading.
TEST(AtomicSharedPointer, LoadsRacingStoresGetWholeLiveObjects)
{
    // The constructor lets MakeShared build the object in place. No temporary is destroyed, so the
    // counter needs no correction here.
    struct FStamped
    {
        explicit FStamped(std::atomic<int>* InDestroyed) : Destroyed(InDestroyed) {}
        std::atomic<int>* Destroyed;
        int Payload = 42;
        ~FStamped()
        {
            Payload = 0;
            Destroyed->fetch_add(1);
        }
    };
    std::atomic<int> Destroyed = 0;
    constexpr int Stores = 20000;
    TAtomicSharedPointer<FStamped> Slot(MakeShared<FStamped>(&Destroyed));
    // The hook is set before the loaders start and cleared after they have joined, so it does not
    // change while they run and does not stay set for later tests.
    AtomicSharedPointerInternal::GLoadPauseForTesting = [] { std::this_thread::yield(); };
    std::atomic<bool> bStoring = true;
    std::atomic<int> Bad = 0;
    std::vector<std::thread> Loaders;
    for (int Index = 0; Index < 3; ++Index)
        Loaders.emplace_back(
            [&]
            {
                while (bStoring.load())
                {
                    const TSharedPointer<FStamped> Copy = Slot.Load();
                    // The slot is filled before the loaders start and each store replaces one
                    // object with another, so an empty copy is as wrong as a dead one.
                    if (!Copy || Copy->Payload != 42)
                        Bad.fetch_add(1);
                }
            });
    for (int Round = 0; Round < Stores; ++Round)
        Slot.Store(MakeShared<FStamped>(&Destroyed));
    // The loaders loop until this flag drops, so it has to be cleared before the joins.
    bStoring = false;
    for (std::thread& Loader : Loaders)
        Loader.join();
    AtomicSharedPointerInternal::GLoadPauseForTesting = nullptr;
    EXPECT_EQ(Bad.load(), 0);
    // There were 20001 objects: the initial one and 20000 stored. With the loaders' copies gone,
    // the one still in the slot is the only one alive, and Reset destroys it.
    EXPECT_EQ(Destroyed.load(), Stores);
    Slot.Reset();
    EXPECT_EQ(Destroyed.load(), Stores + 1);
}

} // namespace
