/// \file The Sessions utilities the social overlay uses, as units: account-id pairs parsed into variants and
/// hashed, the pending-list tick, the embedded status and the member state names.
#include "Sdk/Services/Sessions/SessionsOverlayUtilities.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;

namespace
{
class SessionsOverlayUtilities : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    static FAccountIdVariant Parse(const char16_t* Kind, const char16_t* Id)
    {
        FAccountIdVariant Out;
        ParseAccountIdVariant(Out, FWideString(Kind), FWideString(Id));
        return Out;
    }
};

struct FPending
{
    int32 Ticks = 0;
    int32 DoneAfter = 1;
    void Tick(float) { ++Ticks; }
    bool IsDone() const { return Ticks >= DoneAfter; }
};

struct FLookup
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<int32> Earlier;
    TOptionalValue<int32> Later;
};
} // namespace

TEST_F(SessionsOverlayUtilities, KindsParseCaselesslyAndOnlyValidIdsStay)
{
    const FAccountIdVariant Vell = Parse(u"vell", u"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Vell.Value.GetIndex(), 1u);
    const FAccountIdVariant User = Parse(u"Puid", u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ASSERT_EQ(User.Value.GetIndex(), 2u);
    const FAccountIdVariant Same = Parse(u"PUID", u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(HashVariantValue(User), HashVariantValue(Same));
    EXPECT_NE(HashVariantValue(User), HashVariantValue(Vell));
    EXPECT_EQ(Parse(u"PUID", u"").Value.GetIndex(), 0u) << "an empty id is the invalid id";

    const FAccountIdVariant Steam = Parse(u"STEAM", u"76561197960287930");
    ASSERT_EQ(Steam.Value.GetIndex(), 3u);
    EXPECT_EQ(HashVariantValue(Steam), HashVariantValue(Parse(u"STEAM", u"76561197960287930")));
    EXPECT_NE(HashVariantValue(Steam), HashVariantValue(Parse(u"STEAM", u"76561197960287931")));
    for (const char16_t* Id : {u"not-a-number", u"0", u""})
        EXPECT_EQ(Parse(u"STEAM", Id).Value.GetIndex(), 0u) << std::u16string(Id).size();
    EXPECT_EQ(Parse(u"OTHER", u"76561197960287930").Value.GetIndex(), 0u);
    EXPECT_EQ(HashVariantValue(FAccountIdVariant()), HashVariantValue(Parse(u"OTHER", u"1")));
}

TEST_F(SessionsOverlayUtilities, PendingListsTickEachElementOnceAndDropTheDone)
{
    TArray<TSharedPointer<FPending>> List;
    for (int32 Index = 0; Index < 5; ++Index)
        List.Add(MakeShared<FPending>());
    List[1]->DoneAfter = 2;
    List[4]->DoneAfter = 3;
    TArray<TSharedPointer<FPending>> All = List;
    TickPendingList(0.1f, List);
    ASSERT_EQ(List.Num(), 2);
    for (const TSharedPointer<FPending>& Each : All)
        EXPECT_EQ(Each->Ticks, 1) << "the moved last element is ticked in its new place, once";
    TickPendingList(0.1f, List);
    ASSERT_EQ(List.Num(), 1);
    EXPECT_EQ(List[0].Get(), All[4].Get());

    TArray<TSharedPointer<FPending>> Quick;
    for (int32 Index = 0; Index < 3; ++Index)
        Quick.Add(MakeShared<FPending>());
    TickPendingList(0.0f, Quick);
    EXPECT_EQ(Quick.Num(), 0);
}

TEST_F(SessionsOverlayUtilities, AnEmbeddedStatusBecomesTheError)
{
    FLookup Both;
    Both.Earlier = 5008;
    Both.Later = 5004;
    TWebResult<FLookup> Outcome(Both);
    ApplyEmbeddedStatus(Outcome, &FLookup::Later);
    ApplyEmbeddedStatus(Outcome, &FLookup::Earlier);
    EXPECT_EQ(Outcome.GetResultCode(), 5004) << "the later field, examined first, remains";
    TWebResult<FLookup> Plain{FLookup()};
    ApplyEmbeddedStatus(Plain, &FLookup::Later);
    EXPECT_TRUE(Plain.IsValue());
    TWebResult<FLookup> Failed = TWebResult<FLookup>::FromResultCode(TAV_NoConnection);
    ApplyEmbeddedStatus(Failed, &FLookup::Earlier);
    EXPECT_EQ(Failed.GetResultCode(), TAV_NoConnection);
}

TEST_F(SessionsOverlayUtilities, MemberStateNames)
{
    const char16_t* Names[] = {u"Joining", u"Joined", u"Leaving", u"Left", u"Unknown", u"Unknown"};
    const int32 States[] = {0, 1, 2, 3, 4, -1};
    for (int32 Index = 0; Index < 6; ++Index)
        EXPECT_EQ(std::u16string(*MemberStateName(States[Index])), Names[Index]) << States[Index];
}
