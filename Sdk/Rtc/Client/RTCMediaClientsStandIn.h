/// \file The least stand-ins for two media interfaces of the RTC client: the RTCAudio and RTCVideo clients as the
/// RTC client makes, initialises, ticks and shuts them down. Their issues replace them behind the same names.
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

class FRTCVideoClient : public FRTCMediaClientStandIn
{
};
} // namespace Vell::Tarnwick
