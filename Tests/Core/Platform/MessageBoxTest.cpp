/// \file The native message box through a scripted backend: system-box tables, the custom dialog's keys and
/// buttons, button placement with missing controls, and the dialog result names.
#include "Core/Platform/MessageBox.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Stands in for the user by replacing the dialog backend. ShowMessageBox takes kinds 0 to 4 to
// ShowSystemBox, which records the style and gives a preset answer, and kinds 5 to 7 to
// RunCustomDialog, which feeds the dialog procedure an init message, the scripted messages and a
// destroy message. The procedure acts on a fake window that records texts, bounds, hot keys and
// the end code for the tests to inspect. The fixture installs the backend for its own tests; the
// two plain tests at the end run without it.
struct FMessage
{
    uint32 Message;
    uint64 WParam;
};

struct FBounds
{
    int32 X, Y, Width, Height;
};

// A dialog of 300 x 200 client units whose font is 6 units per character and 10 high.
class FScriptedWindow final : public FDialogWindow
{
public:
    explicit FScriptedWindow(std::set<int32> InControls) : Controls(std::move(InControls)) {}

    bool HasControl(int32 Id) override { return Controls.count(Id) != 0; }
    void GetBottomRight(int32& OutX, int32& OutY) override
    {
        OutX = 300;
        OutY = 200;
    }
    void MeasureText(const char16_t* Label, int32& OutWidth, int32& OutHeight) override
    {
        OutWidth = int32(std::u16string(Label).size()) * 6;
        OutHeight = 10;
    }
    void SetControlBounds(int32 Id, int32 X, int32 Y, int32 Width, int32 Height) override
    {
        Bounds[Id] = FBounds{X, Y, Width, Height};
    }
    void SetControlText(int32 Id, const char16_t* Text) override { Texts[Id] = Text; }
    void SetTitle(const char16_t* Text) override { Title = Text; }
    // Registration adds the id and unregistration removes it, so an empty set after a run proves
    // that every hot key was released.
    void RegisterHotKey(int32 Id, uint32 /*VirtualKey*/) override { HotKeys.insert(Id); }
    void UnregisterHotKey(int32 Id) override { HotKeys.erase(Id); }
    void EndDialog(int32 Code) override
    {
        // The first code wins: a further EndDialog cannot replace an answer already given.
        if (EndCode < 0)
            EndCode = Code;
    }

    std::set<int32> Controls;
    std::map<int32, FBounds> Bounds;
    std::map<int32, std::u16string> Texts;
    std::u16string Title;
    std::set<int32> HotKeys;
    // Negative means that the dialog is still open. Zero could not serve, because it is the result
    // code for No.
    int32 EndCode = -1;
};

// The full set of controls. The test with missing controls leaves out 1001 and 1009, the Cancel
// and No to All buttons.
const std::set<int32> AllControls = {1000, 1001, 1002, 1003, 1004, 1009};

class FScriptedBackend final : public FDialogBackend
{
public:
    int32 ShowSystemBox(uint32 Style, const char16_t* /*Text*/, const char16_t* /*Caption*/) override
    {
        Styles.push_back(Style);
        return SystemAnswer;
    }
    int32 RunCustomDialog(int32 TemplateId, FDialogProcedure Procedure) override
    {
        Templates.push_back(TemplateId);
        // A new window for each run keeps texts, bounds and end code of one case out of the next.
        // It stays in the backend afterwards so that the tests can look at it.
        Window = FScriptedWindow(Controls);
        // Sent ahead of the script, as a real dialog is initialised before it receives input.
        Procedure(Window, DialogMessageInit, 0, 0);
        for (const FMessage& Message : Script)
        {
            Procedure(Window, Message.Message, Message.WParam, 0);
            // Once the dialog has ended, the rest of the script is not delivered.
            if (Window.EndCode >= 0)
                break;
        }
        // Sent even if the script ran out without an answer, so the procedure can release its hot
        // keys in either case.
        Procedure(Window, DialogMessageDestroy, 0, 0);
        return Window.EndCode >= 0 ? Window.EndCode : NoAnswer;
    }

    int32 SystemAnswer = NoAnswer;
    // Copied into the window when a dialog starts, so a test has to change it before it calls
    // ShowMessageBox.
    std::set<int32> Controls = AllControls;
    std::vector<FMessage> Script;
    std::vector<uint32> Styles;
    std::vector<int32> Templates;
    FScriptedWindow Window{{}};
};

class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { SetDialogBackendForTesting(&Backend); }
    // The installed pointer refers to a member of the fixture, so it is withdrawn before the
    // fixture is destroyed.
    void TearDown() override { SetDialogBackendForTesting(nullptr); }
    FScriptedBackend Backend;
};
} // namespace

TEST_F(MessageBoxTest, SystemKindsMapTheirButtonsToDialogResults)
{
    struct FCase
    {
        int32 Kind;
        int32 Button;
        int32 Expected;
        // Follows from the kind alone: both rows of kind 1 expect 0x1004 whichever button is
        // pressed.
        uint32 Style;
    };
    // SystemBoxCancel means something different from kind to kind: Ok for 0, No for 1, and Cancel
    // for 2, 3 and 4.
    const FCase Cases[] = {
        {0, SystemBoxCancel, DialogOk, 0x1000}, // closing the box still counts as Ok
        {1, SystemBoxYes, DialogYes, 0x1004},        {1, SystemBoxCancel, DialogNo, 0x1004},
        {2, SystemBoxOk, DialogOk, 0x1001},          {2, SystemBoxCancel, DialogCancel, 0x1001},
        {3, SystemBoxYes, DialogYes, 0x1023},        {3, SystemBoxNo, DialogNo, 0x1023},
        {3, SystemBoxCancel, DialogCancel, 0x1023},  {4, SystemBoxCancel, DialogCancel, 0x1126},
        {4, SystemBoxTryAgain, DialogRetry, 0x1126}, {4, SystemBoxContinue, DialogContinue, 0x1126},
    };
    for (const FCase& Case : Cases)
    {
        Backend.SystemAnswer = Case.Button;
        // Emptied for each case, so the size check below proves that exactly one box was shown.
        Backend.Styles.clear();
        EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(Case.Kind, u"text", u"caption"), Case.Expected)
            << "kind " << Case.Kind << " button " << Case.Button;
        ASSERT_EQ(Backend.Styles.size(), 1u);
        EXPECT_EQ(Backend.Styles[0], Case.Style);
    }
}

TEST_F(MessageBoxTest, KindsOutsideTheTableReturnCancelWithoutShowingAnything)
{
    // The values just outside the range on both sides, -1 and 8, and one further out.
    for (int32 Kind : {9, -1, 8})
        EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(Kind, u"text", u"caption"), DialogCancel);
    EXPECT_TRUE(Backend.Styles.empty());
    EXPECT_TRUE(Backend.Templates.empty());
}

TEST_F(MessageBoxTest, CustomDialogAnswersKeysAndButtonsAsItsKindAllows)
{
    struct FCase
    {
        int32 Kind;
        std::vector<FMessage> Script;
        int32 Expected;
    };
    // A hot key message carries the key's id and a command message the control's id. Input that
    // the kind does not allow leaves the dialog open for the next message: kind 5 ignores Cancel
    // where kind 6 answers with it, and 777 belongs to no button.
    const std::vector<FCase> Cases = {
        {5, {{DialogMessageHotKey, DialogHotKeyYes}}, DialogYes},
        {5, {{DialogMessageHotKey, DialogHotKeyNo}}, DialogNo},
        // Escape does nothing on kind 5; the next key decides.
        {5, {{DialogMessageHotKey, DialogHotKeyEscape}, {DialogMessageHotKey, DialogHotKeyNo}}, DialogNo},
        {5, {{DialogMessageCommand, DialogControlCancel}, {DialogMessageCommand, DialogControlYesToAll}}, DialogYesAll},
        {6, {{DialogMessageHotKey, DialogHotKeyEscape}}, DialogCancel},
        {6, {{DialogMessageCommand, DialogControlCancel}}, DialogCancel},
        {6, {{DialogMessageCommand, 777}, {DialogMessageCommand, DialogControlNoToAll}}, DialogNoAll},
        {7, {{DialogMessageCommand, DialogControlYes}}, DialogYes},
        {7, {{DialogMessageCommand, DialogControlNo}}, DialogNo},
    };
    for (const FCase& Case : Cases)
    {
        Backend.Script = Case.Script;
        EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(Case.Kind, u"Overwrite?", u"Files"), Case.Expected)
            << "kind " << Case.Kind;
        // Template ids run in step with the custom kinds: 5 gives 101, 6 gives 102 and 7 gives
        // 103.
        EXPECT_EQ(Backend.Templates.back(), 101 + Case.Kind - 5);
        EXPECT_EQ(Backend.Window.Texts[DialogControlText], u"Overwrite?");
        EXPECT_EQ(Backend.Window.Title, u"Files");
        EXPECT_TRUE(Backend.Window.HotKeys.empty()) << "destroying the dialog unregisters every hot key";
    }
}

TEST_F(MessageBoxTest, MissingControlsAreSkippedAndTheRestCloseUpToTheRight)
{
    Backend.Controls = {1000, 1002, 1003, 1004}; // kind 7's template without Cancel and No to All
    Backend.Script = {{DialogMessageHotKey, DialogHotKeyYes}};
    EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(7, u"text", u"caption"), DialogYes);

    const std::map<int32, FBounds>& Bounds = Backend.Window.Bounds;
    // Absent controls must not be placed at all, so there is no entry for them rather than one
    // with a size of zero.
    EXPECT_EQ(Bounds.count(DialogControlCancel), 0u);
    EXPECT_EQ(Bounds.count(DialogControlNoToAll), 0u);
    // Right edge 300 - 8; bottom 200 - 10; button = label width + 14 by 10 + 8, 5 units apart.
    const FBounds No = Bounds.at(DialogControlNo);
    EXPECT_EQ(No.Width, 2 * 6 + 14);
    // Buttons are laid out from the right, with the gap of 5 kept beside the last one too: 292 -
    // 26 - 5 = 261.
    EXPECT_EQ(No.X, 292 - No.Width - 5);
    EXPECT_EQ(No.Y, 190 - 18);
    EXPECT_EQ(No.Height, 18);
    const FBounds YesToAll = Bounds.at(DialogControlYesToAll);
    // Ten characters make the button 74 wide, so it starts at 261 - 74 - 5 = 182, as if No to All
    // had never been between them.
    EXPECT_EQ(YesToAll.X, No.X - (10 * 6 + 14) - 5);
    const FBounds Yes = Bounds.at(DialogControlYes);
    // The same step once more: 32 wide, starting at 182 - 32 - 5 = 145.
    EXPECT_EQ(Yes.X, YesToAll.X - (3 * 6 + 14) - 5);
    EXPECT_EQ(Backend.Window.Texts.at(DialogControlYesToAll), u"Yes to All");
}

TEST(MessageBox, WithoutAnyoneToAskTheCallersResultStands)
{
    // The default backend writes to stderr and answers nothing.
    EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(1, u"headless question", u"caption", DialogYes), DialogYes);
    // Kind 1 above covers the system box and kind 6 the custom dialog; on both routes an
    // unanswered question returns the fourth argument.
    EXPECT_EQ(FWindowsPlatformMisc::ShowMessageBox(6, u"headless question", u"caption", DialogNoAll), DialogNoAll);
}

TEST(MessageBox, ResultNamesCoverTheCodesAndNameOthersUnknown)
{
    // The position in the array is the result code, so reordering the codes breaks this test.
    const char16_t* Expected[] = {u"No", u"Yes", u"YesAll", u"NoAll", u"Cancel", u"Ok", u"Retry", u"Continue"};
    for (int32 Code = 0; Code < 8; ++Code)
        EXPECT_EQ(std::u16string(DialogResultName(Code)), Expected[Code]);
    // The first code past the table and the one below zero, so both ends of the range are checked.
    EXPECT_EQ(std::u16string(DialogResultName(8)), u"Unknown");
    EXPECT_EQ(std::u16string(DialogResultName(-1)), u"Unknown");
}
