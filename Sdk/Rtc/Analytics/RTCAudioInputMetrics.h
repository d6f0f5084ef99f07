/// \file FRTCAudioInputMetrics, the room audio's capture health that the room analytics context reports.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>

namespace Vell::Tarnwick
{
// Shared by the room audio (which counts) and the room analytics context (which reports and resets).
// FirstQueryDone and DeviceAvailable are read and reset atomically; the rest belongs to the game thread.
struct FRTCAudioInputMetrics
{
    std::atomic<int32> FirstQueryDone{0};
    // The recorder state last counted.
    int32 LastState = 0;
    // Non-zero while an input device is available.
    std::atomic<int32> DeviceAvailable{0};
    int32 Failures = 0;
    int32 Silences = 0;
    int32 Disconnections = 0;

    // A change of the recorder state into 4 counts a failure, into 2 a silence, into 3 a disconnection; the same
    // state again counts nothing.
    void CountRecorderState(int32 State)
    {
        if (State == LastState)
            return;
        Failures += State == 4;
        Silences += State == 2;
        Disconnections += State == 3;
        LastState = State;
    }
};
} // namespace Vell::Tarnwick
