/// \file The distance between the backend's wall clock and the local one, in whole seconds.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

#include <atomic>

// One process-wide value, 0 until the first measurement; every measurement replaces it. Any thread.
class FServerClockOffset
{
public:
    static int64 Get() { return Offset.load(std::memory_order_acquire); }
    // Records backend time minus local time (both Unix seconds) and returns the new offset.
    static int64 Measure(int64 BackendUnixSeconds, int64 LocalUnixSeconds);
    // The same against the local clock now (time()).
    static int64 Measure(int64 BackendUnixSeconds);
    // From a response's "Date" header (HTTP date); false, keeping the offset, when the text is no such date.
    static bool MeasureFromHttpDate(const FWideString& DateHeader, int64 LocalUnixSeconds);
    static bool MeasureFromHttpDate(const FWideString& DateHeader);

private:
    static inline constinit std::atomic<int64> Offset{0};
};
