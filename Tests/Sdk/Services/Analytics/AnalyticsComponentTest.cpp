/// \file Tests of the per-platform component lookup, the attribute holder, the attribute constructors and the
/// usage outcome of result codes.
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"

#include "Support/ContainerPrinters.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// One counter serves every instantiation of the template below and keeps its value from test to
// test. Tests therefore read it first and compare with that reading plus an offset, which keeps
// them independent of the order they run in.
int32 GCreated = 0;

// A component that counts its constructions and looks up its attribute holder when its owner is set.
template <int N> class TCountingComponent final : public FDefaultAnalyticsComponent
{
public:
    TCountingComponent() { ++GCreated; }
    // Runs inside the GetComponent call that creates the component, so the holder lookup here is
    // nested in the component's own lookup and both must end up registered on the same platform.
    void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) override
    {
        // The base call comes first so that Owner is in place before the nested lookup starts; the
        // test below pins Owner to find the platform again.
        FDefaultAnalyticsComponent::SetOwner(Platform);
        Holder = GetComponent<TAnalyticsAttributeHolder<TCountingComponent>>(Platform);
    }
    TSharedPointer<TAnalyticsAttributeHolder<TCountingComponent>> Holder;
};

} // namespace

TEST(ComponentLookup, SameObjectPerPlatformAndClassCreatedOnce)
{
    using FFirst = TCountingComponent<1>;
    using FSecond = TCountingComponent<2>;
    const TavTest::FTestPlatform Made;
    const TSharedPointer<FVaveRazidPlatform>& Platform = Made.Platform;
    const int32 Before = GCreated;

    const TSharedPointer<FFirst> First = GetComponent<FFirst>(Platform);
    ASSERT_TRUE(First);
    EXPECT_EQ(GCreated, Before + 1);
    // Compares addresses, so an equal but newly built object would fail here; the counter check
    // after it rules out a temporary that was built and dropped.
    EXPECT_EQ(GetComponent<FFirst>(Platform).Get(), First.Get());
    EXPECT_EQ(GCreated, Before + 1);

    // The owner is the platform, held weakly; the holder was registered under its own index.
    EXPECT_EQ(First->Owner.Pin().Get(), Platform.Get());
    ASSERT_TRUE(First->Holder);
    EXPECT_EQ(First->Holder.Get(), GetComponent<TAnalyticsAttributeHolder<FFirst>>(Platform).Get());
    EXPECT_EQ(First->Holder->Owner.Pin().Get(), Platform.Get());

    const TSharedPointer<FSecond> Second = GetComponent<FSecond>(Platform);
    ASSERT_TRUE(Second);
    // The two classes are separate template instantiations whose pointers can't be compared
    // directly, hence the casts to void*.
    EXPECT_NE(static_cast<void*>(Second.Get()), static_cast<void*>(First.Get()));
    // The offset counts components and not their holders: creating First also registered a holder,
    // yet the counter rose by one.
    EXPECT_EQ(GCreated, Before + 2);

    // A second platform has a table of its own under the same indexes.
    const TavTest::FTestPlatform MadeOther;
    const TSharedPointer<FVaveRazidPlatform>& Other = MadeOther.Platform;
    const TSharedPointer<FFirst> OtherFirst = GetComponent<FFirst>(Other);
    ASSERT_TRUE(OtherFirst);
    EXPECT_NE(OtherFirst.Get(), First.Get());
    EXPECT_EQ(OtherFirst->Owner.Pin().Get(), Other.Get());
    EXPECT_EQ(GCreated, Before + 3);
}

TEST(ComponentLookup, TableGrowsWithEmptyEntriesForSkippedIndexes)
{
    using FLate = TCountingComponent<3>;
    using FSkipped = TCountingComponent<4>;
    // Asking for an index creates no component. FSkipped gets an index here but is never looked up
    // on the platform, so its entry has to read as empty further down.
    const int32 SkippedIndex = TComponentTypeIndex<FSkipped>::Get();
    const int32 LateIndex = TComponentTypeIndex<FLate>::Get();
    const TavTest::FTestPlatform Made;
    const TSharedPointer<FVaveRazidPlatform>& Platform = Made.Platform;
    const TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Client =
        Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>();

    const TSharedPointer<FLate> Late = GetComponent<FLate>(Platform);
    ASSERT_TRUE(Late);
    // Index 7 would need a table of at least 8 entries. The bound isn't exact because looking up
    // FLate also registers its holder, which has an index of its own and may lengthen the table
    // further.
    EXPECT_GE(Client->GetComponentTableSize(), LateIndex + 1);
    // The upcast turns the pointer into the base type that FindComponent hands out, so both sides
    // are compared as the same type.
    EXPECT_EQ(Client->FindComponent(LateIndex).Get(), static_cast<FAnalyticsComponent*>(Late.Get()));
    EXPECT_FALSE(Client->FindComponent(SkippedIndex));
    // The two calls probe just outside both ends of the table: -1 lies before the first entry, and
    // the table size is one past the last.
    EXPECT_FALSE(Client->FindComponent(-1));
    EXPECT_FALSE(Client->FindComponent(Client->GetComponentTableSize()));
}

TEST(ComponentLookup, NoPlatformOrNoClientGivesEmptyAndRegistersNothing)
{
    using FComponent = TCountingComponent<5>;
    const int32 Before = GCreated;
    // Two different failures are covered: an empty platform pointer, and a real platform object
    // that has no analytics client to hold the table.
    EXPECT_FALSE(GetComponent<FComponent>(TSharedPointer<FVaveRazidPlatform>()));
    EXPECT_FALSE(GetComponent<FComponent>(MakeShared<FVaveRazidPlatform>()));
    // An unchanged counter shows that the lookup gives up before constructing anything, not that
    // it builds a component and discards it.
    EXPECT_EQ(GCreated, Before);
}

TEST(DefaultAnalyticsComponent, AppendsCopiesOfItsAttributes)
{
    FDefaultAnalyticsComponent Holder;
    EXPECT_TRUE(Holder.GetEventName().IsEmpty());
    EXPECT_FALSE(Holder.WantsTick());
    EXPECT_FALSE(Holder.WantsConfigure());
    EXPECT_TRUE(Holder.GetRecordFlag());
    EXPECT_FALSE(Holder.SendsToAllRoutes());
    Holder.Attributes.Add(FAnalyticsAttribute(FWideString(u"Platform"), FWideString(u"Linux")));

    TArray<FAnalyticsAttribute> Event;
    // The event starts with an attribute of its own, so the checks can tell appending from
    // replacing: "Own" stays at index 0 and "Platform" arrives at index 1.
    Event.Add(FAnalyticsAttribute(FWideString(u"Own"), 1));
    Holder.AppendCommonAttributes(Event);
    ASSERT_EQ(Event.Num(), 2);
    EXPECT_EQ(Holder.GetAttributeCount(), 1);
    EXPECT_EQ(Event[1].Name, FWideString(u"Platform"));
    EXPECT_EQ(Event[1].Value, FWideString(u"Linux"));
    // Dereferencing a string gives its character buffer. Equal text at different addresses proves
    // that the event owns a copy and doesn't depend on the holder's storage.
    EXPECT_NE(*Event[1].Value, *Holder.Attributes[0].Value);
}

TEST(AnalyticsAttribute, ConstructorsWriteTextAndKind)
{
    struct FCase
    {
        FAnalyticsAttribute Attribute;
        const char16_t* Value;
        int32 Kind;
    };
    // Numbers carry kind 4 and strings kind 0, so FromBool's "true" counts as text. The smallest
    // int32 is written as -2147483647 - 1 because 2147483648 doesn't fit an int. 2.0 keeps its
    // ".0", and NaN, which JSON can't express, becomes null.
    const FCase Cases[] = {
        {FAnalyticsAttribute(FWideString(u"a"), uint32(4294967295u)), u"4294967295", 4},
        {FAnalyticsAttribute(FWideString(u"a"), int32(-2147483647 - 1)), u"-2147483648", 4},
        {FAnalyticsAttribute(FWideString(u"a"), 2.0), u"2.0", 4},
        {FAnalyticsAttribute(FWideString(u"a"), 1e16), u"1.000000000e+16", 4},
        {FAnalyticsAttribute(FWideString(u"a"), std::numeric_limits<double>::quiet_NaN()), u"null", 4},
        {FAnalyticsAttribute(FWideString(u"a"), FWideString(u"text")), u"text", 0},
        {FAnalyticsAttribute(FWideString(u"a"), FWideString::FromBool(true)), u"true", 0},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Case.Attribute.Name, FWideString(u"a"));
        EXPECT_EQ(Case.Attribute.Value, FWideString(Case.Value));
        EXPECT_EQ(Case.Attribute.Kind, Case.Kind) << WideToPrintable(Case.Value);
        // The integer fields stay 0 even for the integer constructors; the number travels in Value
        // as text.
        EXPECT_EQ(Case.Attribute.Int64Value, 0);
        EXPECT_EQ(Case.Attribute.Int32Value, 0);
    }

    // The name is passed as an rvalue and the value as a const lvalue, so the constructor should
    // empty the first and leave the second intact. The second half of the block repeats this with
    // a moved value.
    FWideString Name(u"KickId");
    const FWideString Value(u"kick-7");
    const FAnalyticsAttribute Copied(std::move(Name), Value);
    EXPECT_TRUE(Name.IsEmpty());
    EXPECT_EQ(Value, FWideString(u"kick-7"));
    FWideString Moved(u"moved");
    const FAnalyticsAttribute Taken(FWideString(u"n"), std::move(Moved));
    EXPECT_TRUE(Moved.IsEmpty());
    EXPECT_EQ(Taken.Value, FWideString(u"moved"));
}

TEST(UsageOutcome, ResultCodes)
{
    struct FCase
    {
        TAV_EResult Result;
        EApiUsageOutcome Outcome;
    };
    // The table pairs named codes with their groups and adds bare numbers, a negative one among
    // them, to show that codes outside the special groups end as Failure.
    const FCase Cases[] = {
        {TAV_Success, EApiUsageOutcome::Success},
        {TAV_TooManyRequests, EApiUsageOutcome::Throttled},
        {TAV_InvalidParameters, EApiUsageOutcome::InvalidUsage},
        {TAV_IncompatibleVersion, EApiUsageOutcome::InvalidUsage},
        {TAV_Invalid_ProductUserID, EApiUsageOutcome::InvalidUsage},
        {TAV_OperationWillRetry, EApiUsageOutcome::WillRetry},
        {TAV_Auth_PinGrantCode, EApiUsageOutcome::NotRecorded},
        {TAV_Auth_MFARequired, EApiUsageOutcome::NotRecorded},
        {1, EApiUsageOutcome::Failure},
        {9, EApiUsageOutcome::Failure},
        {35, EApiUsageOutcome::Failure},
        {1021, EApiUsageOutcome::Failure},
        {TAV_UnexpectedError, EApiUsageOutcome::Failure},
        {-1, EApiUsageOutcome::Failure},
    };
    for (const FCase& Case : Cases)
    {
        // The code is streamed so that a failing row can be identified, since all rows share this
        // one assertion.
        EXPECT_EQ(ResultCodeToUsageOutcome(Case.Result), Case.Outcome) << Case.Result;
    }
}

namespace
{
class FConnectionClosedSource final : public FPlainAnalyticsEventSource
{
public:
    // The second constructor argument is left out; the test below expects its default to mean that
    // events don't go to all routes.
    FConnectionClosedSource() : FPlainAnalyticsEventSource(u"VellConnectConnectionClosed") {}
};
class FBothRoutesSource final : public FPlainAnalyticsEventSource
{
public:
    FBothRoutesSource() : FPlainAnalyticsEventSource(u"BothRoutes", true) {}
};
} // namespace

TEST(PlainEventSource, ExpirableStandardRouteAndNoAttributesOfItsOwn)
{
    const TavTest::FTestPlatform Made;
    const TSharedPointer<FConnectionClosedSource> Source = GetComponent<FConnectionClosedSource>(Made.Platform);
    ASSERT_TRUE(Source);
    // The checks go through the base class reference, which is how code that knows nothing of the
    // concrete source would see it.
    const FAnalyticsEventSource& Base = *Source;
    EXPECT_EQ(Base.GetEventName(), FWideString(u"VellConnectConnectionClosed"));
    EXPECT_TRUE(Base.GetRecordFlag()) << "its events may expire in the client's cache";
    EXPECT_FALSE(Base.SendsToAllRoutes());
    EXPECT_FALSE(Base.WantsTick());
    EXPECT_FALSE(Base.WantsConfigure());
    EXPECT_EQ(Base.GetAttributeCount(), 0);
    TArray<FEventAttribute> Attributes;
    // The array starts empty, so a length of 0 afterwards means that the source contributed
    // nothing.
    Base.AppendCommonAttributes(Attributes);
    EXPECT_EQ(Attributes.Num(), 0);

    const TSharedPointer<FBothRoutesSource> Both = GetComponent<FBothRoutesSource>(Made.Platform);
    ASSERT_TRUE(Both);
    EXPECT_TRUE(Both->SendsToAllRoutes());
    EXPECT_NE(static_cast<void*>(Both.Get()), static_cast<void*>(Source.Get())) << "one registry entry per class";
}
