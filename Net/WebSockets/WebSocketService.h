/// \file The modules "WebSockets" (FWebSocketService) and "ThreadedTickWebSocket" (FThreadedTickService), and the
/// socket wrapper whose owner callback is ticked every 500 ms on "ThreadedTickWebSocketThread".
#pragma once

#include "Core/Containers/Delegate.h"
#include "Core/Containers/HashMap.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/WebSockets/WebSocketInterface.h"

#include <mutex>
#include <thread>

class FLwsWebSocketsManager;
class FThreadedTickRunner;

// The module "WebSockets": owns the one manager. Start-up, shut-down and MakeWebSocket run on the game thread.
class FWebSocketService : public FModuleInterface
{
public:
    void Startup() override;
    void Shutdown() override;

    FWebSocketPtr MakeWebSocket(const FWideString& Url, const FWideString& Protocol,
                                const THashMap<FWideString, FWideString>& UpgradeHeaders);
    FWebSocketPtr MakeWebSocket(const FWideString& Url, const TArray<FWideString>& Protocols,
                                const THashMap<FWideString, FWideString>& UpgradeHeaders);

    // The started module, or null; never loads it.
    static FWebSocketService* GetRunning();
    // Loads the module when needed (game thread); null when it cannot be loaded.
    static FWebSocketService* Load();
    FLwsWebSocketsManager* GetManager() const { return Manager; }

    // The service thread's CPU mask, handed over by initialisation before the module is loaded (all CPUs until
    // then). Any thread.
    static void SetServiceThreadAffinity(uint64 Mask);
    static uint64 GetServiceThreadAffinity();

    // Broadcast after each socket is made: (socket, protocols as given, URL).
    TMultiDelegate<void(const FWebSocketPtr&, const TArray<FWideString>&, const FWideString&)> SocketCreatedEvent;

private:
    FLwsWebSocketsManager* Manager = nullptr;
};

using FWebSocketTickCallback = TSingleDelegate<void(const FWebSocketPtr&)>;

// Held through a thread-safe pointer, as the runner pins it on its own thread. Every operation forwards to the inner
// socket made by "WebSockets". The inner socket's references are not atomic: when the wrapper dies on another
// thread than its creator's, the inner reference is handed to the game thread to drop.
class FThreadedTickWebSocket final : public FWebSocketInterface,
                                     public TSharedSelf<FThreadedTickWebSocket, ESharedPointerMode::Atomic>
{
public:
    FThreadedTickWebSocket(FWebSocketPtr&& InInner, const FWebSocketTickCallback& InTickCallback);
    ~FThreadedTickWebSocket() override;

    void Connect() override { Inner->Connect(); }
    void Close(int32 Code, const FWideString& Reason) override { Inner->Close(Code, Reason); }
    bool IsOpen() const override { return Inner->IsOpen(); }
    void SendBytes(const void* Data, int32 Size, bool bIsBinary) override { Inner->SendBytes(Data, Size, bIsBinary); }
    void SendText(const FWideString& Text) override { Inner->SendText(Text); }
    FWideString GetPeerAddressText() const override { return Inner->GetPeerAddressText(); }
    FOptionalPort GetPeerPort() const override { return Inner->GetPeerPort(); }
    FNetAddressPtr GetLocalAddress() const override { return Inner->GetLocalAddress(); }
    FOptionalPort GetLocalPort() const override { return Inner->GetLocalPort(); }
    FConnectedEvent& ConnectedEvent() override { return Inner->ConnectedEvent(); }
    FConnectionErrorEvent& ConnectionErrorEvent() override { return Inner->ConnectionErrorEvent(); }
    FClosedEvent& ClosedEvent() override { return Inner->ClosedEvent(); }
    FTextReceivedEvent& TextReceivedEvent() override { return Inner->TextReceivedEvent(); }
    FTextFrameEvent& TextFrameEvent() override { return Inner->TextFrameEvent(); }
    FRawDataEvent& RawDataEvent() override { return Inner->RawDataEvent(); }
    FTextSentEvent& TextSentEvent() override { return Inner->TextSentEvent(); }

    // The runner's thread.
    void CallTick();
    FWebSocketInterface* GetInner() const { return Inner.Get(); }

private:
    FWebSocketPtr Inner;
    FWebSocketTickCallback TickCallback;
    std::thread::id OwnerThread;
};

// The module "ThreadedTickWebSocket". MakeThreadedWebSocket runs on the game thread and loads "WebSockets" when it
// is not running yet.
class FThreadedTickService : public FModuleInterface
{
public:
    void Shutdown() override;

    FThreadSafeWebSocketPtr MakeThreadedWebSocket(const FWebSocketTickCallback& TickCallback, const FWideString& Url,
                                                  const FWideString& Protocol,
                                                  const THashMap<FWideString, FWideString>& UpgradeHeaders);
    FThreadSafeWebSocketPtr MakeThreadedWebSocket(const FWebSocketTickCallback& TickCallback, const FWideString& Url,
                                                  const TArray<FWideString>& Protocols,
                                                  const THashMap<FWideString, FWideString>& UpgradeHeaders);

    // Loads the module when needed (game thread); null when it cannot be loaded.
    static FThreadedTickService* Load();

private:
    std::recursive_mutex Lock;
    FThreadedTickRunner* TickRunner = nullptr;
};
