/// \file Console-variable stubs: text parsing per kind, kind queries, and the value other threads read.
#include "Core/Platform/ConsoleVariableStubs.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
constinit FIntConsoleVariableStub IntVariable(1);
constinit FFloatConsoleVariableStub FloatVariable(1.0f);
constinit FBoolConsoleVariableStub BoolVariable(true);

// Makes the calling thread the known game thread for one test, then restores what was there.
struct FGameThreadScope
{
    FGameThreadScope() : OldId(GameThreadId.load()), bOldSet(GameThreadIdSet.load())
    {
        GameThreadId = FPlatformThreading::GetCurrentThreadId();
        GameThreadIdSet = true;
    }
    ~FGameThreadScope()
    {
        GameThreadId = OldId;
        GameThreadIdSet = bOldSet;
    }
    uint32_t OldId;
    bool bOldSet;
};
} // namespace

TEST(ConsoleVariableStubs, SetFromTextParsesEachKindAndOtherKindsReadZero)
{
    FIntConsoleVariableStub Int(1);
    FFloatConsoleVariableStub Float(1.0f);
    FStringConsoleVariableStub String(u"start");
    FBoolConsoleVariableStub Bool(true);

    struct FIntCase
    {
        const char16_t* Text;
        int32 Expected;
    };
    for (const FIntCase& Case : {FIntCase{u"12abc", 12}, FIntCase{u"  -7", -7}, FIntCase{u"abc", 0}})
    {
        Int.SetFromText(Case.Text);
        EXPECT_EQ(Int.GetInt(), Case.Expected);
    }
    struct FFloatCase
    {
        const char16_t* Text;
        float Expected;
    };
    for (const FFloatCase& Case : {FFloatCase{u"2.5", 2.5f}, FFloatCase{u" -1.5e2x", -150.0f},
                                   FFloatCase{u".25", 0.25f}, FFloatCase{u"x1", 0.0f}})
    {
        Float.SetFromText(Case.Text);
        EXPECT_FLOAT_EQ(Float.GetFloat(), Case.Expected);
    }
    EXPECT_EQ(Float.GetInt(), 0);
    EXPECT_FLOAT_EQ(Int.GetFloat(), 0.0f);
    EXPECT_FALSE(Int.GetBool());

    String.SetFromText(u"next");
    EXPECT_EQ(std::u16string(*String.GetString()), u"next");
    String.SetFromText(**String.StringValueRef());
    EXPECT_EQ(std::u16string(*String.GetString()), u"next") << "its own buffer is left as it is";
    EXPECT_EQ(Int.GetString().Len(), 0);

    Bool.SetFromText(u"off");
    EXPECT_FALSE(Bool.GetBool());
    Bool.SetFromText(u"Yes");
    EXPECT_TRUE(Bool.GetBool());
}

TEST(ConsoleVariableStubs, KindQueriesAndValueReferencesFollowTheKind)
{
    EXPECT_TRUE(IntVariable.IsIntVariable());
    EXPECT_FALSE(FloatVariable.IsFloatVariable()) << "the float stub answers false as the interface defines";
    EXPECT_FALSE(BoolVariable.IsBoolVariable());
    EXPECT_NE(IntVariable.IntValueRef(), nullptr);
    EXPECT_EQ(IntVariable.FloatValueRef(), nullptr);
    EXPECT_NE(FloatVariable.FloatValueRef(), nullptr);
    EXPECT_EQ(BoolVariable.BoolValueRef(), nullptr);
    EXPECT_EQ(IntVariable.AsVariable(), &IntVariable);
    EXPECT_EQ(std::u16string(BoolVariable.HelpText()), u"NO_CVARS, no help");
    IntVariable.SetFlags(0x40);
    EXPECT_EQ(IntVariable.Flags(), 0x40);
    EXPECT_EQ(&IntVariable.OnChangedSource(), &FIntConsoleVariableStub(3).OnChangedSource());
}

TEST(ConsoleVariableStubs, WorkerThreadsKeepReadingTheDefaultOnceTheGameThreadIsKnown)
{
    FIntConsoleVariableStub Int(1);
    FStringConsoleVariableStub String(u"default");
    Int.SetFromText(u"5");
    int32 BeforeKnown = 0;
    std::thread([&] { BeforeKnown = Int.GetInt(); }).join();
    EXPECT_EQ(BeforeKnown, 5) << "before the game thread is known every thread reads the value";

    FGameThreadScope Scope;
    Int.SetFromText(u"9");
    String.SetFromText(u"changed");
    int32 Worker = 0;
    std::u16string WorkerText;
    std::thread(
        [&]
        {
            Worker = Int.GetInt();
            WorkerText = *String.GetString();
        })
        .join();
    EXPECT_EQ(Worker, 1);
    EXPECT_EQ(WorkerText, u"default");
    EXPECT_EQ(Int.GetInt(), 9);
    EXPECT_EQ(std::u16string(*String.GetString()), u"changed");
}
