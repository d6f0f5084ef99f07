/// \file The native message box's tables, the custom dialog procedure, button placement and the stderr backend.
#include "Core/Platform/MessageBox.h"

#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/LocalizedTextHook.h"

#include <atomic>
#include <cstdio>

const char16_t* DialogResultName(int32 Result)
{
    static constexpr const char16_t* Names[] = {u"No",     u"Yes", u"YesAll", u"NoAll",
                                                u"Cancel", u"Ok",  u"Retry",  u"Continue"};
    return Result >= 0 && Result < 8 ? Names[Result] : u"Unknown";
}

uint32 SystemBoxStyle(int32 Kind)
{
    static constexpr uint32 Styles[] = {0x1000, 0x1004, 0x1001, 0x1023, 0x1126};
    return Kind >= 0 && Kind < 5 ? Styles[Kind] : 0;
}

int32 SystemBoxResult(int32 Kind, int32 ButtonId)
{
    switch (Kind)
    {
    case 0:
        return DialogOk;
    case 1:
        return ButtonId == SystemBoxYes ? DialogYes : DialogNo;
    case 2:
        return ButtonId == SystemBoxOk ? DialogOk : DialogCancel;
    case 3:
        return ButtonId == SystemBoxYes ? DialogYes : ButtonId == SystemBoxNo ? DialogNo : DialogCancel;
    case 4:
        return ButtonId == SystemBoxCancel     ? DialogCancel
               : ButtonId == SystemBoxTryAgain ? DialogRetry
                                               : DialogContinue;
    default:
        return DialogCancel;
    }
}

int32 CustomDialogTemplate(int32 Kind)
{
    return Kind >= 5 && Kind <= 7 ? 101 + (Kind - 5) : 0;
}

namespace
{
// Without windows the message still has to reach someone: stderr, and no answer.
class FStandardErrorDialogBackend final : public FDialogBackend
{
public:
    int32 ShowSystemBox(uint32 /*Style*/, const char16_t* Text, const char16_t* Caption) override
    {
        Write(Text, Caption);
        return NoAnswer;
    }
    int32 RunCustomDialog(int32 /*TemplateId*/, FDialogProcedure /*Procedure*/) override
    {
        const FPendingMessageBox& Pending = GetPendingMessageBox();
        Write(Pending.Text, Pending.Caption);
        return NoAnswer;
    }

private:
    static void Write(const char16_t* Text, const char16_t* Caption)
    {
        TArray<char> CaptionUtf8;
        TArray<char> TextUtf8;
        Utf8FromWide(FWideString(Caption != nullptr ? Caption : u""), CaptionUtf8);
        Utf8FromWide(FWideString(Text != nullptr ? Text : u""), TextUtf8);
        std::fprintf(stderr, "%s: %s\n", CaptionUtf8.GetData(), TextUtf8.GetData());
    }
};

constinit FStandardErrorDialogBackend StandardErrorBackend;
constinit std::atomic<FDialogBackend*> InstalledBackend{nullptr};
} // namespace

#if TAV_TEST_SEAMS
void SetDialogBackendForTesting(FDialogBackend* Backend)
{
    InstalledBackend.store(Backend, std::memory_order_release);
}
#endif

FDialogBackend& GetDialogBackend()
{
    FDialogBackend* Backend = InstalledBackend.load(std::memory_order_acquire);
    return Backend != nullptr ? *Backend : StandardErrorBackend;
}

FPendingMessageBox& GetPendingMessageBox()
{
    static constinit FPendingMessageBox Pending;
    return Pending;
}

bool PlaceDialogButton(FDialogWindow& Window, const char16_t* Label, int32 ControlId, int32& RightX, int32 BottomY)
{
    int32 TextWidth = 0;
    int32 TextHeight = 0;
    Window.MeasureText(Label, TextWidth, TextHeight);
    const int32 Width = TextWidth + 14;
    const int32 Height = TextHeight + 8;
    if (!Window.HasControl(ControlId))
        return false;
    RightX = RightX - Width - 5;
    Window.SetControlBounds(ControlId, RightX, BottomY - Height, Width, Height);
    Window.SetControlText(ControlId, Label);
    return true;
}

intptr_t MessageBoxDialogProc(FDialogWindow& Window, uint32 Message, uint64 WParam, int64 /*LParam*/)
{
    const FPendingMessageBox& Pending = GetPendingMessageBox();
    switch (Message)
    {
    case DialogMessageInit:
    {
        int32 RightX = 0;
        int32 BottomY = 0;
        Window.GetBottomRight(RightX, BottomY);
        RightX -= 8;
        BottomY -= 10;
        // The labels are localized texts; without translations each shows its source.
        PlaceDialogButton(Window, *MakeCoreText(u"Cancel", u"AmbralEd", u"Cancel"), DialogControlCancel, RightX,
                          BottomY);
        PlaceDialogButton(Window, *MakeCoreText(u"No to All", u"AmbralEd", u"NoToAll"), DialogControlNoToAll, RightX,
                          BottomY);
        PlaceDialogButton(Window, *MakeCoreText(u"No", u"AmbralEd", u"No"), DialogControlNo, RightX, BottomY);
        PlaceDialogButton(Window, *MakeCoreText(u"Yes to All", u"AmbralEd", u"YesToAll"), DialogControlYesToAll, RightX,
                          BottomY);
        PlaceDialogButton(Window, *MakeCoreText(u"Yes", u"AmbralEd", u"Yes"), DialogControlYes, RightX, BottomY);
        Window.SetControlText(DialogControlText, Pending.Text != nullptr ? Pending.Text : u"");
        Window.SetTitle(Pending.Caption != nullptr ? Pending.Caption : u"");
        Window.BringToFront();
        Window.RegisterHotKey(DialogHotKeyYes, 89);
        Window.RegisterHotKey(DialogHotKeyNo, 78);
        if (Pending.bAllowCancel)
            Window.RegisterHotKey(DialogHotKeyEscape, 0x1B);
        Window.ReleaseFront();
        return 1;
    }
    case DialogMessageCommand:
        switch (int32(WParam & 0xFFFF))
        {
        case DialogControlYesToAll:
            Window.EndDialog(DialogYesAll);
            break;
        case DialogControlNoToAll:
            Window.EndDialog(DialogNoAll);
            break;
        case DialogControlYes:
            Window.EndDialog(DialogYes);
            break;
        case DialogControlNo:
            Window.EndDialog(DialogNo);
            break;
        case DialogControlCancel:
            if (Pending.bAllowCancel)
                Window.EndDialog(DialogCancel);
            break;
        default:
            break;
        }
        return 1;
    case DialogMessageHotKey:
        if (WParam == DialogHotKeyYes)
            Window.EndDialog(DialogYes);
        else if (WParam == DialogHotKeyNo)
            Window.EndDialog(DialogNo);
        else if (WParam == DialogHotKeyEscape && Pending.bAllowCancel)
            Window.EndDialog(DialogCancel);
        return 1;
    case DialogMessageDestroy:
        Window.UnregisterHotKey(DialogHotKeyYes);
        Window.UnregisterHotKey(DialogHotKeyNo);
        if (Pending.bAllowCancel)
            Window.UnregisterHotKey(DialogHotKeyEscape);
        return 1;
    default:
        return 0;
    }
}

int32 FWindowsPlatformMisc::ShowMessageBox(int32 Kind, const char16_t* Text, const char16_t* Caption,
                                           int32 NoAnswerResult)
{
    FDialogBackend& Backend = GetDialogBackend();
    if (Kind >= 0 && Kind <= 4)
    {
        const int32 Button = Backend.ShowSystemBox(SystemBoxStyle(Kind), Text, Caption);
        return Button == FDialogBackend::NoAnswer ? NoAnswerResult : SystemBoxResult(Kind, Button);
    }
    const int32 Template = CustomDialogTemplate(Kind);
    if (Template == 0)
        return DialogCancel;
    FPendingMessageBox& Pending = GetPendingMessageBox();
    Pending.Text = Text;
    Pending.Caption = Caption;
    Pending.bAllowCancel = Kind == 6;
    const int32 Code = Backend.RunCustomDialog(Template, &MessageBoxDialogProc);
    return Code == FDialogBackend::NoAnswer ? NoAnswerResult : Code;
}
