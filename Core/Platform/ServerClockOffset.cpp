/// \file Server clock offset measurement and the statically linked, state-free module "PosixShim".
#include "Core/Platform/ServerClockOffset.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/CalendarTime.h"

#include <ctime>

int64 FServerClockOffset::Measure(int64 BackendUnixSeconds, int64 LocalUnixSeconds)
{
    const int64 NewOffset = BackendUnixSeconds - LocalUnixSeconds;
    Offset.exchange(NewOffset, std::memory_order_acq_rel);
    return NewOffset;
}

int64 FServerClockOffset::Measure(int64 BackendUnixSeconds)
{
    return Measure(BackendUnixSeconds, int64(std::time(nullptr)));
}

bool FServerClockOffset::MeasureFromHttpDate(const FWideString& DateHeader, int64 LocalUnixSeconds)
{
    FCalendarTime BackendTime;
    if (!FCalendarTime::ParseHttpDate(DateHeader, BackendTime))
        return false;
    Measure(BackendTime.ToUnixSeconds(), LocalUnixSeconds);
    return true;
}

bool FServerClockOffset::MeasureFromHttpDate(const FWideString& DateHeader)
{
    return MeasureFromHttpDate(DateHeader, int64(std::time(nullptr)));
}

namespace
{
FModuleInterface* MakePosixShimModule()
{
    return new FModuleInterface();
}

const FStaticLinkedModuleRegistrant PosixShimRegistrant(u"PosixShim", &MakePosixShimModule);
} // namespace
