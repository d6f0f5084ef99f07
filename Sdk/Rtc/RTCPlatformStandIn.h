/// \file The least stand-in for the RTC platform object, as the RTC async runtime calls it: it makes its async
/// dispatcher with itself and hands it out. The platform binding replaces it behind the same names.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Rtc/Async/RTCAsyncDispatcher.h"

namespace Vell::Tarnwick
{
class FRTCPlatform
{
public:
    FRTCPlatform() : AsyncDispatcher(MakeShared<FRTCAsyncDispatcher>()) {}
    virtual ~FRTCPlatform() = default;
    FRTCPlatform(const FRTCPlatform&) = delete;
    FRTCPlatform& operator=(const FRTCPlatform&) = delete;

    const TSharedPointer<FRTCAsyncDispatcher>& GetAsyncDispatcher() const { return AsyncDispatcher; }

private:
    TSharedPointer<FRTCAsyncDispatcher> AsyncDispatcher;
};
} // namespace Vell::Tarnwick
