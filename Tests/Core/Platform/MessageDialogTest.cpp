/// \file The message dialog with someone to answer, its default title, and the debugger-attached test.
#include "Core/Platform/MessageDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class FAnsweringBackend final : public FDialogBackend
{
public:
    int32 ShowSystemBox(uint32, const char16_t*, const char16_t* InCaption) override
    {
        Caption = InCaption;
        return SystemBoxNo;
    }
    int32 RunCustomDialog(int32, FDialogProcedure) override { return DialogYesAll; }
    std::u16string Caption;
};
} // namespace

TEST(MessageDialog, AnAttendedRunShowsTheBoxWithTheDefaultTitleWhenNoneIsGiven)
{
    FAnsweringBackend Backend;
    SetDialogBackend(&Backend);
    EXPECT_EQ(FMessageDialog::Open(3, DialogCancel, FWideString(u"Save?")), DialogNo);
    EXPECT_EQ(Backend.Caption, u"Message");
    const FWideString Title(u"Config");
    EXPECT_EQ(FMessageDialog::Open(3, DialogCancel, FWideString(u"Save?"), &Title), DialogNo);
    EXPECT_EQ(Backend.Caption, u"Config");
    EXPECT_EQ(FMessageDialog::Open(7, DialogNo, FWideString(u"Save all?")), DialogYesAll);
    SetDialogBackend(nullptr);
}

TEST(MessageDialog, TracerPidDecidesWhetherADebuggerIsAttached)
{
    struct FCase
    {
        const char* Status;
        bool Expected;
    };
    const FCase Cases[] = {
        {"Name:\tgame\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tgame\nTracerPid:\t4242\n", true},
        {"TracerPid:\t17\n", true},
        {"Name:\tgame\nNotTracerPid:\t5\n", false},
        {"Name:\tgame\n", false},
        {"NotTracerPid:\t0\nTracerPid:\t9\n", true},
        {"", false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(StatusTextShowsTracer(Case.Status), Case.Expected) << Case.Status;
    EXPECT_FALSE(StatusTextShowsTracer(nullptr));
}
