/// \file FLwsWebSocketsManager: libwebsockets for every socket of the process on the service thread
/// "LibwebsocketsThread", and the game-thread pump of the sockets' events.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Platform/PlatformThread.h"
#include "Net/WebSockets/LwsWebSocket.h"

#include <atomic>

struct ssl_ctx_st;

using FLwsWebSocketPtr = TSharedPointer<FLwsWebSocket, ESharedPointerMode::SingleThreaded>;

// StartService, StopService, MakeSocket, Connect's hand-over and the pump run on the game thread; the runnable on
// the service thread. The connect and finalize queues are the only hand-over between the two.
class FLwsWebSocketsManager : public FThreadRunnable, public FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    FLwsWebSocketsManager();
    ~FLwsWebSocketsManager() override;

    void StartService(const TArray<FWideString>& ProtocolNames);
    void StopService();
    FLwsWebSocketPtr MakeSocket(const FWideString& Url, const TArray<FWideString>& Protocols,
                                const THashMap<FWideString, FWideString>& UpgradeHeaders);

    // False when the libwebsockets context or the service thread could not be made: sockets then fail at Connect.
    bool IsServiceRunning() const { return LwsContext != nullptr && ServiceThread != nullptr; }
    bool HasSslContext() const { return SslContext != nullptr; }
    // Connect's hand-over (game thread).
    void AddConnecting(FLwsWebSocket* Socket);
    // Drops a socket reference on the game thread at the next pump; any thread.
    void PostRelease(FWebSocketPtr&& Socket);

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override;
    void Exit() override;
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }
    void Tick() override { ServiceTick(); }

    // The libwebsockets callback of every protocol entry (service thread).
    static int LwsCallback(lws* Wsi, int Reason, void* User, void* In, size_t Len);

    // Any thread: a packet waits to be sent; the service thread, asleep between frames, starts its next one now.
    static void WakeServiceThread();

    double GetTargetFrameSeconds() const { return TargetFrameSeconds; }
    double GetMinimumSleepSeconds() const { return MinimumSleepSeconds; }
    int32 NumGameThreadSockets() const { return GameThreadSockets.Num(); }

private:
    void ServiceTick();
    // The rest of a frame, cut short by WakeServiceThread or a stop.
    void SleepUntilWoken(double Seconds);
    // A socket in service has packets queued and a writable callback asked for (service thread).
    bool HasWaitingWrites() const;
    bool Pump(float DeltaSeconds);

    ssl_ctx_st* SslContext = nullptr;
    bool bSslAcquired = false;
    lws_context* LwsContext = nullptr;
    struct FProtocolTable;
    FProtocolTable* ProtocolTable = nullptr;
    TArray<FLwsWebSocketPtr> GameThreadSockets;
    TArray<FLwsWebSocket*> ServiceSockets;
    TNodeQueue<FLwsWebSocket*> ConnectQueue;
    TNodeQueue<FLwsWebSocket*> FinalizeQueue;
    TArray<FLwsWebSocket*> DestroyedSockets;
    TNodeQueue<FWebSocketPtr*> ReleaseQueue;
    uint64_t PumpHandle = 0;
    FPlatformThread* ServiceThread = nullptr;
    std::atomic<int32> bStopRequested{0};
    double TargetFrameSeconds = 1.0 / 30.0;
    double MinimumSleepSeconds = 0.0;
    // Passes after a frame's service pass while writes or already received data wait; bounded, so that a frame
    // stays short whatever the burst.
    static constexpr int32 MaxExtraServicePasses = 64;
};
