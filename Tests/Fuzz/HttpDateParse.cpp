/// \file Fuzz target: the HTTP-date parser on arbitrary UTF-16 text.
#include "Core/Time/CalendarTime.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text = FuzzBytesToUnits(Data, Size);
    FCalendarTime Time = FCalendarTime::FromTicks(-1);
    if (FCalendarTime::ParseHttpDate(Text.data(), int32(Text.size()), 2026, Time))
    {
        // Success always yields a real calendar value with whole seconds.
        const int32 Year = Time.ExtractYear();
        TavFuzz::Check(Year >= 1 && Year <= 9999 && Time.ExtractMillisecond() == 0);
    }
    else
    {
        TavFuzz::Check(Time.TickCount == -1);
    }
    return 0;
}
