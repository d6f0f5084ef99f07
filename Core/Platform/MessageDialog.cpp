/// \file The message dialog and the debugger output of the platform layer.
#include "Core/Platform/MessageDialog.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"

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
    static const FWideString Title(u"Message");
    return Title;
}

bool StatusTextShowsTracer(const char* StatusText)
{
    if (StatusText == nullptr)
        return false;
    const char* Field = std::strstr(StatusText, "TracerPid:");
    if (Field == nullptr || (Field != StatusText && Field[-1] != '\n'))
        return false;
    Field += std::strlen("TracerPid:");
    while (*Field == ' ' || *Field == '\t')
        ++Field;
    return *Field >= '1' && *Field <= '9';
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
