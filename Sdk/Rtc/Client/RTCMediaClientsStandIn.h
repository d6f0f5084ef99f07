/// \file The least stand-in for the RTCAudio client as the RTC client makes, initialises, ticks and shuts it down.
/// Its issue replaces it behind the same name.
#pragma once

#include "Core/Containers/SharedPointer.h"

namespace Vell::Tarnwick
{
class FRTCClient;
class FRTCPlatform;

// Game thread only.
class FRTCMediaClientStandIn
{
public:
    bool Init(const TSharedPointer<FRTCPlatform>& InPlatform)
    {
        Platform = InPlatform;
        bInitialized = true;
        return true;
    }
    void Tick(float) { ++Ticks; }
    void Shutdown()
    {
        Platform.Reset();
        bInitialized = false;
        bShutDown = true;
    }

    bool IsInitializedForTesting() const { return bInitialized; }
    bool IsShutDownForTesting() const { return bShutDown; }
    int32 GetTicksForTesting() const { return Ticks; }

private:
    TWeakPointer<FRTCPlatform> Platform;
    int32 Ticks = 0;
    bool bInitialized = false;
    bool bShutDown = false;
};

class FRTCAudioClient : public FRTCMediaClientStandIn
{
public:
    explicit FRTCAudioClient(TWeakPointer<FRTCClient> InOwner) : Owner(std::move(InOwner)) {}

private:
    TWeakPointer<FRTCClient> Owner;
};

// The RTCVideo and RTCData clients: Sdk/Rtc/Video/RTCVideoClient.h, Sdk/Rtc/Data/RTCDataClient.h.
class FRTCVideoClient;
class FRTCDataClient;
} // namespace Vell::Tarnwick
