/// \file The message dialog in an unattended run (decided once per process): nothing is shown.
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/MessageDialog.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for the real dialogs and counts how often one would be shown. Its answers are Yes,
// unlike the No and NoAll defaults the test passes, so a dialog that did open would show in the
// result as well as in the count.
class FCountingBackend final : public FDialogBackend
{
public:
    int32 ShowSystemBox(uint32, const char16_t*, const char16_t*) override
    {
        ++Shown;
        return SystemBoxYes;
    }
    int32 RunCustomDialog(int32, FDialogProcedure) override
    {
        ++Shown;
        return DialogYes;
    }
    int32 Shown = 0;
};
} // namespace

TEST(MessageDialogUnattended, ReturnsTheDefaultResultWithoutShowingAnything)
{
    // Must come before the first dialog. The upper-case switch is recognised as well.
    FProcessCommandLine::Set(u"game -UNATTENDED");
    FCountingBackend Backend;
    SetDialogBackendForTesting(&Backend);
    EXPECT_EQ(FMessageDialog::Open(1, DialogNo, FWideString(u"Continue?")), DialogNo);
    const FWideString Title(u"Title");
    EXPECT_EQ(FMessageDialog::Open(5, DialogNoAll, FWideString(u"Continue?"), &Title), DialogNoAll);
    EXPECT_EQ(Backend.Shown, 0);
    SetDialogBackendForTesting(nullptr);
}
