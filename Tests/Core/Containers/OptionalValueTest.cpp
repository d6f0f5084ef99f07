/// \file Tests of optional values: assignment rules, moved-from state and caseless string equality.
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

namespace
{
using FOptionalString = TOptionalValue<FWideString>;

// Checks an optional wrapper through the state of what it holds: buffer addresses, reference
// counts and allocation counts reveal whether a value was kept, moved, copied or destroyed.
// Strings cover self-assignment, moved-from sources and comparison without regard to ASCII case.
// Byte arrays, a record that watches its owner, and small scalars cover copying, resetting,
// rebuilding in place and access. Being set is tested separately from the value throughout, since
// an empty string, zero or false can be a held value.
FWideString TerminatorOnly()
{
    FWideString Text(u"x");
    // Removes the one character and leaves the terminator, giving an empty string whose array
    // counts 1, while a default-constructed string counts 0.
    Text.RemoveAt(0, 1, false);
    return Text;
}

TEST(OptionalString, AssigningItsOwnValueKeepsTheBuffer)
{
    FOptionalString Optional = FWideString(u"abc");
    const char16_t* Buffer = Optional.GetValue().GetCharArray().GetData();

    // In each of these four calls the source is the target's own value or the optional itself. An
    // assignment that released the old value first would lose the text, and one that reallocated
    // would change the address.
    Optional.AssignValue(Optional.GetValue());
    Optional.MoveAssignValue(std::move(Optional.GetValue()));
    Optional.CopyAssign(Optional);
    Optional.MoveAssign(std::move(Optional));

    ASSERT_TRUE(Optional.IsSet());
    EXPECT_EQ(Optional.GetValue().GetCharArray().GetData(), Buffer);
    EXPECT_EQ(Optional.GetValue(), FWideString(u"abc"));
}

TEST(OptionalString, MoveAssignFromUnsetLeavesTargetUnsetAndFreesItsBuffer)
{
    FOptionalString Target = FWideString(u"held text");
    FOptionalString Unset;
    // Opened once both optionals exist, so a balance of -1 can come from nothing but the release
    // of Target's buffer.
    TavTest::FAllocationDelta Scope;
    Target.MoveAssign(std::move(Unset));
    EXPECT_FALSE(Target.IsSet());
    EXPECT_FALSE(Unset.IsSet());
    EXPECT_EQ(Scope.LiveBlocks(), -1) << "the old buffer is freed";
}

TEST(OptionalString, MovedFromSourceStaysSetAndEmpty)
{
    FOptionalString Source = FWideString(u"abc");
    FOptionalString Target = FWideString(u"old");
    Target.MoveAssign(std::move(Source));
    EXPECT_EQ(Target.GetValue(), FWideString(u"abc"));
    // Moving takes the string's buffer but not the flag: the source still holds a value, now a
    // string with no storage.
    ASSERT_TRUE(Source.IsSet());
    EXPECT_EQ(Source.GetValue().GetCharArray().Num(), 0);
    EXPECT_EQ(Source.GetValue().GetCharArray().Max(), 0);
    EXPECT_EQ(Source.GetValue().GetCharArray().GetData(), nullptr);

    FOptionalString Constructed(std::move(Target));
    EXPECT_EQ(Constructed.GetValue(), FWideString(u"abc"));
    ASSERT_TRUE(Target.IsSet());
    EXPECT_EQ(Target.GetValue().GetCharArray().GetData(), nullptr);

    FWideString Plain(u"plain");
    Constructed.MoveAssignValue(std::move(Plain));
    EXPECT_EQ(Constructed.GetValue(), FWideString(u"plain"));
    EXPECT_EQ(Plain.GetCharArray().GetData(), nullptr);
}

TEST(OptionalString, EqualityIgnoresAsciiCaseOnly)
{
    struct FCase
    {
        FOptionalString A;
        FOptionalString B;
        bool bEqual;
        const char* What;
    };
    // The pairs "@[" and "`{", like the two accented letters, differ by 0x20 just as ASCII
    // capitals and small letters do. A comparison that ignored that bit for every character would
    // wrongly call them equal.
    const FCase Cases[] = {
        {FOptionalString(), FOptionalString(), true, "two unset"},
        {FWideString(u"a"), FOptionalString(), false, "set and unset"},
        {FWideString(), FOptionalString(), false, "set empty and unset"},
        {FWideString(u"ABC"), FWideString(u"abc"), true, "ASCII capitals"},
        {FWideString(), TerminatorOnly(), true, "count 0 and count 1"},
        {TerminatorOnly(), FWideString(), true, "count 1 and count 0"},
        {FWideString(u"\u00C9"), FWideString(u"\u00E9"), false, "E acute is not folded"},
        {FWideString(u"abc"), FWideString(u"abd"), false, "different letter"},
        {FWideString(u"ab"), FWideString(u"abc"), false, "prefix"},
        {FWideString(u"@["), FWideString(u"`{"), false, "only letters fold"},
        {FWideString(u"Z9z"), FWideString(u"z9Z"), true, "mixed"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Case.A.Equals(Case.B), Case.bEqual) << Case.What;
        // The operands are swapped here, so both directions and both forms of comparison must
        // agree.
        EXPECT_EQ(Case.B == Case.A, Case.bEqual) << Case.What;
    }
}

TEST(OptionalValue, ByteArrayCopyIsExactSize)
{
    TOptionalValue<TArray<uint8>> Bytes = TArray<uint8>();
    for (uint8 Byte = 0; Byte < 5; ++Byte)
        Bytes.GetValue().Add(Byte);
    // The source must have spare capacity, or a copy with exactly 5 slots would show nothing about
    // trimming.
    ASSERT_GT(Bytes.GetValue().Max(), 5);
    TOptionalValue<TArray<uint8>> Copy = Bytes;
    EXPECT_EQ(Copy.GetValue().Max(), 5);
    EXPECT_EQ(Copy, Bytes);
    EXPECT_NE(Copy.GetValue().GetData(), Bytes.GetValue().GetData());
}

// Destroying the value tells what its optional's flag was at that moment.
struct FFlagWatcher
{
    // While this is null the destructor reports nothing, which keeps temporaries silent. Set it
    // together with OwnerWasSet, because the destructor writes through that pointer unchecked.
    const TOptionalValue<FFlagWatcher>* Owner = nullptr;
    bool* OwnerWasSet = nullptr;
    TSharedPointer<int> Held;
    ~FFlagWatcher()
    {
        if (Owner)
            *OwnerWasSet = Owner->IsSet();
    }
};

TEST(OptionalValue, ResetClearsTheFlagBeforeDestroyingAndUnsetValuesAreNotDestroyed)
{
    // Starts as true so that the false seen later must have been written by the destructor.
    bool OwnerWasSet = true;
    TSharedPointer<int> Shared = MakeShared<int>(5);
    TOptionalValue<FFlagWatcher> Optional;
    // The back pointers are filled in after the assignment, so destroying the temporary does not
    // report. Shared and the held copy then make a count of 2.
    Optional.AssignValue(FFlagWatcher{nullptr, nullptr, Shared});
    Optional.GetValue().Owner = &Optional;
    Optional.GetValue().OwnerWasSet = &OwnerWasSet;
    EXPECT_EQ(Shared.GetSharedCount(), 2);

    // The destructor runs during this call and already sees the optional as unset.
    Optional.Reset();
    EXPECT_FALSE(OwnerWasSet);
    EXPECT_EQ(Shared.GetSharedCount(), 1) << "the record's members are destroyed";
    Optional.Reset();
    EXPECT_EQ(Shared.GetSharedCount(), 1) << "an unset value is never destroyed again";

    TOptionalValue<int64> Number;
    EXPECT_FALSE(Number.IsSet());
    // Needs more than 32 bits, so a copy that dropped the upper half would give 0.
    Number = int64(1) << 40;
    TOptionalValue<int64> Other = Number;
    EXPECT_EQ(Other.GetValue(), int64(1) << 40);
    EXPECT_TRUE(Other == Number);
}

TEST(OptionalValue, EmplaceReplacesTheHeldValueAndGetValueOrFallsBackOnlyWhenUnset)
{
    TSharedPointer<int> Shared = MakeShared<int>(5);
    TOptionalValue<TArray<TSharedPointer<int>>> Optional;
    // Emplace returns the new value by reference, so the element lands in the held array and
    // raises the count to 2.
    Optional.Emplace().Add(Shared);
    EXPECT_EQ(Shared.GetSharedCount(), 2);
    // Building a second array destroys the first along with its pointer, and the returned
    // reference names the value now held.
    TArray<TSharedPointer<int>>& Rebuilt = Optional.Emplace();
    EXPECT_EQ(Shared.GetSharedCount(), 1) << "the old value is destroyed";
    EXPECT_EQ(&Rebuilt, &Optional.GetValue());
    EXPECT_EQ(Rebuilt.Num(), 0);

    TOptionalValue<FWideString> Text;
    // The arguments go to the string's constructor, which takes the first 2 characters of "abcd".
    EXPECT_EQ(Text.Emplace(2, u"abcd"), FWideString(u"ab"));
    EXPECT_EQ(Text.GetValueOr(u"none"), FWideString(u"ab"));
    Text.Reset();
    EXPECT_EQ(Text.GetValueOr(u"none"), FWideString(u"none"));
    EXPECT_EQ(TOptionalValue<int32>().GetValueOr(-1), -1);
    // A held zero is returned as it is; the fallback depends on the flag, not on the value.
    EXPECT_EQ(TOptionalValue<int32>(0).GetValueOr(-1), 0);
}
} // namespace

TEST(OptionalValue, BoolTestsTheFlagAndTheAccessorsReachTheHeldValue)
{
    TOptionalValue<bool> Flag(false);
    EXPECT_TRUE(static_cast<bool>(Flag)) << "set, though its value is false";
    EXPECT_FALSE(*Flag);
    Flag.Reset();
    EXPECT_FALSE(static_cast<bool>(Flag));

    TOptionalValue<FWideString> Text(FWideString(u"abc"));
    Text->AppendChar(u'd');
    // Reading through a const reference selects the const accessors; the address check below shows
    // that they reach the held string and not a copy.
    const TOptionalValue<FWideString>& Read = Text;
    EXPECT_EQ(*Read, FWideString(u"abcd"));
    EXPECT_EQ(Read->Len(), 4);
    EXPECT_EQ(&*Read, &Text.GetValue());
}
