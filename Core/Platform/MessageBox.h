/// \file The native message box: dialog kinds and result codes, the system-box tables, the custom Yes/No-to-All
/// dialog procedure with its button placement, and the backend that shows them.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstdint>

// Result codes of the message box and the message dialog.
enum EDialogResult : int32
{
    DialogNo = 0,
    DialogYes = 1,
    DialogYesAll = 2,
    DialogNoAll = 3,
    DialogCancel = 4,
    DialogOk = 5,
    DialogRetry = 6,
    DialogContinue = 7,
};

// The name written to the log: "No" .. "Continue", "Unknown" for any other value.
const char16_t* DialogResultName(int32 Result);

// Button ids a system message box answers with.
enum ESystemBoxButton : int32
{
    SystemBoxOk = 1,
    SystemBoxCancel = 2,
    SystemBoxYes = 6,
    SystemBoxNo = 7,
    SystemBoxTryAgain = 10,
    SystemBoxContinue = 11,
};

// The messages the custom dialog procedure answers.
enum EDialogMessage : uint32
{
    DialogMessageDestroy = 0x0002,
    DialogMessageInit = 0x0110,
    DialogMessageCommand = 0x0111,
    DialogMessageHotKey = 0x0312,
};

// Control and hot-key ids of the custom dialog templates 101 (kind 5), 102 (kind 6) and 103 (kind 7).
enum EDialogControl : int32
{
    DialogControlYesToAll = 1000,
    DialogControlNoToAll = 1001,
    DialogControlYes = 1002,
    DialogControlNo = 1003,
    DialogControlText = 1004,
    DialogControlCancel = 1009,
};
enum EDialogHotKey : int32
{
    DialogHotKeyYes = 100,    // Y, virtual key 89
    DialogHotKeyNo = 101,     // N, virtual key 78
    DialogHotKeyEscape = 102, // only when Cancel is allowed
};

// The system-box style of kinds 0..4 (every one system modal); 0 for other kinds.
uint32 SystemBoxStyle(int32 Kind);
// The result of a system box of kinds 0..4 for the button id it answered.
int32 SystemBoxResult(int32 Kind, int32 ButtonId);
// The template id of the custom kinds 5..7; 0 for other kinds.
int32 CustomDialogTemplate(int32 Kind);

// One open custom dialog as its backend presents it to the dialog procedure. Coordinates are client units.
class FDialogWindow
{
public:
    virtual ~FDialogWindow() = default;
    virtual bool HasControl(int32 Id) = 0;
    virtual void GetBottomRight(int32& OutX, int32& OutY) = 0;
    // Text extent of Label in the dialog's font.
    virtual void MeasureText(const char16_t* Label, int32& OutWidth, int32& OutHeight) = 0;
    virtual void SetControlBounds(int32 Id, int32 X, int32 Y, int32 Width, int32 Height) = 0;
    virtual void SetControlText(int32 Id, const char16_t* Text) = 0;
    virtual void SetTitle(const char16_t* Text) = 0;
    // Raise the dialog above other windows while it opens, and let it drop back (no effect headless).
    virtual void BringToFront() {}
    virtual void ReleaseFront() {}
    virtual void RegisterHotKey(int32 Id, uint32 VirtualKey) = 0;
    virtual void UnregisterHotKey(int32 Id) = 0;
    virtual void EndDialog(int32 Code) = 0;
};

using FDialogProcedure = intptr_t (*)(FDialogWindow& Window, uint32 Message, uint64 WParam, int64 LParam);

// What puts boxes in front of the user. A headless library has no windows: the default backend writes the caption
// and message to stderr and gives no answer, so the caller's default result stands. Tests install scripted ones.
class FDialogBackend
{
public:
    static constexpr int32 NoAnswer = -2;

    virtual ~FDialogBackend() = default;
    // A system box with the style of its kind: the button id chosen, or NoAnswer.
    virtual int32 ShowSystemBox(uint32 Style, const char16_t* Text, const char16_t* Caption) = 0;
    // Opens the template and drives Procedure with its messages until it ends the dialog: the code passed to
    // EndDialog, -1 when the dialog cannot be made, or NoAnswer.
    virtual int32 RunCustomDialog(int32 TemplateId, FDialogProcedure Procedure) = 0;
};

#if TAV_TEST_SEAMS
// Null restores the stderr backend. The backend is not owned and must outlive its use. Set it before dialogs open.
void SetDialogBackendForTesting(FDialogBackend* Backend);
#endif
FDialogBackend& GetDialogBackend();

// Moves the right edge RightX left by the label's button width + 5 and places the control there, with its bottom at
// BottomY and its text set; a missing control returns false and leaves the edge unchanged.
bool PlaceDialogButton(FDialogWindow& Window, const char16_t* Label, int32 ControlId, int32& RightX, int32 BottomY);

// The custom dialog's procedure: 1 for handled messages, 0 for others. Reads the pending dialog state.
intptr_t MessageBoxDialogProc(FDialogWindow& Window, uint32 Message, uint64 WParam, int64 LParam);

// The pending state of the custom dialog, written just before it is shown. One custom dialog at a time.
struct FPendingMessageBox
{
    const char16_t* Text = nullptr;
    const char16_t* Caption = nullptr;
    bool bAllowCancel = false;
};
FPendingMessageBox& GetPendingMessageBox();
