/// \file The message dialog and the debugger output of the platform layer.
#include "Core/Platform/MessageDialog.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/LocalizedTextHook.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int32 FMessageDialog::Open(int32 Kind, int32 DefaultResult, const FWideString& Message, const FWideString* Title)
{
    // The title is held by reference for the call; both texts outlive it.
    const FWideString& ShownTitle = Title != nullptr ? *Title : DefaultTitle();
    if (IsUnattendedRun())
        return DefaultResult;
    // No warning output device exists in this library, so the closing line is never written.
    return FWindowsPlatformMisc::ShowMessageBox(Kind, *Message, *ShownTitle, DefaultResult);
}

const FWideString& FMessageDialog::DefaultTitle()
{
    static const TNeverDestroyed<FWideString> Title(MakeCoreText(u"Message", u"MessageDialog", u"DefaultMessageTitle"));
    return Title.Get();
}

bool StatusTextShowsTracer(const char* StatusText)
{
    if (StatusText == nullptr)
        return false;
    constexpr size_t FieldLength = sizeof("TracerPid:") - 1;
    for (const char* Line = StatusText; *Line != 0;)
    {
        if (std::strncmp(Line, "TracerPid:", FieldLength) == 0)
        {
            const char* Value = Line + FieldLength;
            while (*Value == ' ' || *Value == '\t')
                ++Value;
            return *Value >= '1' && *Value <= '9';
        }
        const char* Next = std::strchr(Line, '\n');
        if (Next == nullptr)
            break;
        Line = Next + 1;
    }
    return false;
}

bool IsDebuggerAttached()
{
    // A debugger can attach at any time, so the answer is read fresh; this runs on rare diagnostic paths only.
    std::FILE* Status = std::fopen("/proc/self/status", "re");
    if (Status == nullptr)
        return false;
    char Text[4096];
    const size_t Read = std::fread(Text, 1, sizeof(Text) - 1, Status);
    std::fclose(Status);
    Text[Read] = 0;
    return StatusTextShowsTracer(Text);
}

void FPlatformMisc::DebugOutputf(const char16_t* Format, ...)
{
    if (!IsDebuggerAttached())
        return;
    va_list Args;
    va_start(Args, Format);
    FLogDispatch::FormatLineV(
        Format, Args,
        [](void*, const char16_t* Text)
        {
            TArray<char> Utf8;
            Utf8FromWide(FWideString(Text), Utf8);
            std::fputs(Utf8.GetData(), stderr);
        },
        nullptr);
    va_end(Args);
}
