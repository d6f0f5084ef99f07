/// \file Fuzz target: the ISO 8601 parser on arbitrary zero-terminated UTF-16 text.
#include "Core/Misc/CalendarTime.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text = FuzzBytesToUnits(Data, Size);
    Text.push_back(0);
    FCalendarTime Time = FCalendarTime::FromTicks(-1);
    if (FCalendarTime::ParseIso8601(Text.data(), Time))
    {
        // Valid fields shifted by at most a day of zone offset.
        const int64_t Low = FCalendarTime(1, 1, 1).TickCount - FCalendarTime::TicksInDay;
        const int64_t High = FCalendarTime(9999, 12, 31, 23, 59, 59, 999).TickCount + FCalendarTime::TicksInDay;
        if (Time.TickCount < Low || Time.TickCount > High)
        {
            std::abort();
        }
    }
    else if (Time.TickCount != -1)
    {
        std::abort();
    }
    return 0;
}
