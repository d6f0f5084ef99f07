/// \file FSocketServerProxy: a WebRTC thread's socket server that can drop and restore networking without the
/// thread being made again: it forwards to an inner server, a physical one while enabled, a null one while not.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <atomic>
#include <memory>

namespace LibRtc
{
enum class ENetworkMode : int32
{
    NetworkMode_Enabled = 0,
    NetworkMode_Disabled = 1,
};
const char16_t* NetworkModeText(ENetworkMode Mode);

using FSocketServerFactory = TCallable<std::unique_ptr<FRtcSocketServer>()>;

// Owned by its thread. The mode is atomic and may be read from any thread; the inner server is replaced only on
// the proxy's own thread.
class FSocketServerProxy final : public FRtcSocketServer
{
public:
    FSocketServerProxy(FSocketServerFactory InFactory, ENetworkMode Mode);
    ~FSocketServerProxy() override;

    bool AllowsNetworking() const override;
    void SetMessageQueue(FRtcThread* InThread) override;

    // A null server for every mode but enabled, else the factory's.
    std::unique_ptr<FRtcSocketServer> CreateSocketServer(ENetworkMode Mode);
    // On the proxy's thread.
    void ChangeNetworkMode(ENetworkMode Mode);
    ENetworkMode GetNetworkMode() const { return NetworkMode.load(std::memory_order_acquire); }
    // Whether the inner server is a physical one; on the proxy's thread.
    bool HasPhysicalServer() const;

private:
    FRtcThread* Thread = nullptr;
    FSocketServerFactory Factory;
    std::atomic<ENetworkMode> NetworkMode;
    std::unique_ptr<FRtcSocketServer> Inner;
};
} // namespace LibRtc
