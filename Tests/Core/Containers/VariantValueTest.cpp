/// \file Tests of the tagged union and the web-operation result built on it.
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

namespace
{
// The attribute value of lobbies and sessions.
using FAttribute = TVariantValue<bool, int64, double, FWideString>;

struct FDescribe
{
    FWideString operator()(bool Value) const { return Value ? u"bool:true" : u"bool:false"; }
    FWideString operator()(int64 Value) const { return Value == -7 ? u"int:-7" : u"int:?"; }
    FWideString operator()(double Value) const { return Value == 2.5 ? u"double:2.5" : u"double:?"; }
    FWideString operator()(const FWideString& Value) const { return FWideString(u"text:") + Value; }
};

TEST(VariantValue, EveryAlternativeCopiesMovesAndVisitsByIndex)
{
    struct FCase
    {
        FAttribute Value;
        uint64 Index;
        const char16_t* Described;
    };
    const FCase Cases[] = {
        {FAttribute(true), 0, u"bool:true"},
        {FAttribute(int64(-7)), 1, u"int:-7"},
        {FAttribute(2.5), 2, u"double:2.5"},
        {FAttribute(FWideString(u"name")), 3, u"text:name"},
    };
    for (const FCase& Case : Cases)
    {
        FAttribute Copy(Case.Value);
        EXPECT_EQ(Copy.GetIndex(), Case.Index);
        EXPECT_EQ(Copy.Visit(FDescribe{}), FWideString(Case.Described));

        FAttribute Moved(std::move(Copy));
        EXPECT_EQ(Moved.GetIndex(), Case.Index);
        EXPECT_EQ(Copy.GetIndex(), Case.Index) << "a moved-from variant keeps its alternative";
        EXPECT_EQ(Moved.Visit(FDescribe{}), FWideString(Case.Described));

        // Assignment across every pair of alternatives.
        for (const FCase& Other : Cases)
        {
            FAttribute Target(Other.Value);
            Target = Case.Value;
            EXPECT_EQ(Target.GetIndex(), Case.Index);
            EXPECT_EQ(Target.Visit(FDescribe{}), FWideString(Case.Described));
            FAttribute Source(Other.Value);
            Target = std::move(Source);
            EXPECT_EQ(Target.GetIndex(), Other.Index);
            EXPECT_EQ(Target.Visit(FDescribe{}), FWideString(Other.Described));
        }
    }

    FAttribute Text(FWideString(u"buffer"));
    FAttribute Copy = Text;
    EXPECT_NE(Copy.Get<3>().GetCharArray().GetData(), Text.Get<3>().GetCharArray().GetData());
    FAttribute Moved = std::move(Text);
    EXPECT_EQ(Text.Get<3>().GetCharArray().GetData(), nullptr) << "the moved-from string is empty";
    EXPECT_EQ(Moved.GetIf<0>(), nullptr);
    ASSERT_NE(Moved.GetIf<3>(), nullptr);
    EXPECT_EQ(*Moved.GetIf<3>(), FWideString(u"buffer"));
}

// Destroying the alternative records the index its old owner reports at that moment.
struct FIndexWatcher
{
    TAV_BITWISE_RELOCATABLE;
    const TVariantValue<FIndexWatcher, int32>* Owner = nullptr;
    uint64* SeenIndex = nullptr;
    ~FIndexWatcher()
    {
        if (Owner)
            *SeenIndex = Owner->GetIndex();
    }
};

TEST(VariantValue, AssignmentBuildsTheNewValueBeforeDestroyingTheOld)
{
    uint64 SeenIndex = 99;
    TVariantValue<FIndexWatcher, int32> Target(TVariantIndex<0>{});
    Target.Get<0>().Owner = &Target;
    Target.Get<0>().SeenIndex = &SeenIndex;
    Target = TVariantValue<FIndexWatcher, int32>(int32(17));
    EXPECT_EQ(SeenIndex, 1u) << "the code was in place when the old alternative died";
    EXPECT_EQ(Target.GetIndex(), 1u);
    EXPECT_EQ(Target.Get<1>(), 17);

    // The string form: its buffer goes with the assignment and nothing else is kept.
    TavTest::FAllocationDelta Scope;
    {
        TVariantValue<FWideString, int32> Value(FWideString(u"to be freed"));
        Value = TVariantValue<FWideString, int32>(int32(3));
        EXPECT_EQ(Scope.LiveBlocks(), 0);
        EXPECT_EQ(Value.GetIndex(), 1u);

        const auto& Same = Value;
        Value = Same;
        EXPECT_EQ(Value.Get<1>(), 3) << "self-assignment changes nothing";
    }
}

TEST(VariantValue, SharedPointerAlternativeCountsItsReferences)
{
    TSharedPointer<int> Shared = MakeShared<int>(1);
    using FHolder = TVariantValue<int32, TSharedPointer<int>>;
    FHolder Holder(Shared);
    FHolder Copy = Holder;
    EXPECT_EQ(Shared.GetSharedCount(), 3);
    Copy = FHolder(int32(0));
    EXPECT_EQ(Shared.GetSharedCount(), 2);
    FHolder Moved = std::move(Holder);
    EXPECT_EQ(Shared.GetSharedCount(), 2) << "moving passes the reference on";
    EXPECT_EQ(Holder.Get<1>().GetController(), nullptr);
}

TEST(WebResult, ResultCodeFollowsTheHeldAlternative)
{
    TWebResult<bool> Unset;
    EXPECT_FALSE(Unset.IsValue());
    EXPECT_EQ(Unset.GetResultCode(), TAV_UnexpectedError) << "a task that never stored a result reports it";

    TWebResult<bool> Success(true);
    EXPECT_TRUE(Success.IsValue());
    EXPECT_EQ(Success.GetResultCode(), TAV_Success);
    EXPECT_TRUE(Success.GetValue());

    TWebResult<bool> Failed = TWebResult<bool>::FromResultCode(TAV_Canceled);
    EXPECT_FALSE(Failed.IsValue());
    EXPECT_EQ(Failed.GetResultCode(), TAV_Canceled);

    Unset = Success;
    EXPECT_EQ(Unset.GetResultCode(), 0);
    Unset.SetResultCode(TAV_NetworkDisconnected);
    EXPECT_EQ(Unset.GetResultCode(), TAV_NetworkDisconnected);
    Unset.SetValue(false);
    EXPECT_TRUE(Unset.IsValue());
    EXPECT_FALSE(Unset.GetValue());
}

TEST(WebResult, StringAndSingleThreadedPointerValues)
{
    TWebResult<FWideString> Text(FWideString(u"token"));
    TWebResult<FWideString> Taken;
    Taken = std::move(Text);
    EXPECT_EQ(Taken.GetValue(), FWideString(u"token"));
    EXPECT_TRUE(Text.IsValue()) << "the moved-from result keeps its alternative";
    EXPECT_EQ(Text.GetValue().GetCharArray().GetData(), nullptr);

    using FLocalPointer = TSharedPointer<int, ESharedPointerMode::SingleThreaded>;
    FLocalPointer Local = MakeShared<int, ESharedPointerMode::SingleThreaded>(9);
    TWebResult<FLocalPointer> Result(Local);
    TWebResult<FLocalPointer> Copy = Result;
    EXPECT_EQ(Local.GetSharedCount(), 3);
    Copy = TWebResult<FLocalPointer>::FromResultCode(TAV_NotFound);
    EXPECT_EQ(Local.GetSharedCount(), 2);
    EXPECT_EQ(Copy.GetResultCode(), TAV_NotFound);
}
} // namespace
