/// \file The console-variable stubs' out-of-line answers: text parsing, the thread's value and the change sources.
#include "Core/Platform/ConsoleVariableStubs.h"

#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/WideCStr.h"

#include <charconv>

bool ConsoleVariablePrivate::ReadsOtherThreadValue()
{
    return GameThreadIdSet.load(std::memory_order_acquire) &&
           FPlatformThreading::GetCurrentThreadId() != GameThreadId.load(std::memory_order_relaxed);
}

float ConsoleVariablePrivate::ParseFloatPrefix(const char16_t* Text)
{
    if (Text == nullptr)
        return 0.0f;
    while (FWideCStr::IsSpace(*Text))
        ++Text;
    // Only ASCII can belong to a number: copy the candidate prefix narrow and let from_chars (locale-free) read it.
    char Narrow[128];
    int32 Count = 0;
    bool bNegative = false;
    if (*Text == u'+' || *Text == u'-')
        bNegative = *Text++ == u'-';
    while (Count < int32(sizeof(Narrow)) - 1 && *Text != 0 && *Text < 128 &&
           (FWideCStr::IsDigit(*Text) || *Text == u'.' || *Text == u'e' || *Text == u'E' ||
            ((*Text == u'+' || *Text == u'-') && Count > 0 && (Narrow[Count - 1] == 'e' || Narrow[Count - 1] == 'E'))))
        Narrow[Count++] = char(*Text++);
    double Parsed = 0.0;
    std::from_chars(Narrow, Narrow + Count, Parsed, std::chars_format::general);
    return float(bNegative ? -Parsed : Parsed);
}

template <> void TConsoleVariableStub<int32>::SetFromText(const char16_t* Text)
{
    Value = Text != nullptr ? FWideCStr::Atoi(Text) : 0;
}

template <> void TConsoleVariableStub<float>::SetFromText(const char16_t* Text)
{
    Value = ConsoleVariablePrivate::ParseFloatPrefix(Text);
}

template <> void TConsoleVariableStub<FWideString>::SetFromText(const char16_t* Text)
{
    if (Text == *Value)
        return;
    Value = FWideString(Text != nullptr ? Text : u"");
}

template <> void TConsoleVariableStub<bool>::SetFromText(const char16_t* Text)
{
    Value = WideStringToBoolean(Text);
}
