/// \file Fuzz target: the ISO 8601 parser on arbitrary zero-terminated UTF-16 text.
#include "Core/Time/CalendarTime.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text = FuzzBytesToUnits(Data, Size);
    Text.push_back(0);
    FCalendarTime Time = FCalendarTime::FromTicks(-1);
    if (FCalendarTime::ParseIso8601(Text.data(), Time))
    {
        // Valid fields shifted by at most a day of zone offset.
        const int64 Low = FCalendarTime(1, 1, 1).TickCount - FCalendarTime::TicksInDay;
        const int64 High = FCalendarTime(9999, 12, 31, 23, 59, 59, 999).TickCount + FCalendarTime::TicksInDay;
        TavFuzz::Check(Time.TickCount >= Low && Time.TickCount <= High);
    }
    else
    {
        TavFuzz::Check(Time.TickCount == -1);
    }
    return 0;
}
