/// \file FLwsWebSocket, the WebSocket on libwebsockets: its states, send queue, received-data assembly and the split of
/// its work between the game thread and the WebSocket service thread.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/NodeQueue.h"
#include "Net/WebSockets/WebSocketInterface.h"

#include <atomic>
#include <mutex>
#include <sys/socket.h>

struct lws;
struct lws_context;

// Numbers as stored; LwsStateName gives the names the log lines print.
enum class ELwsSocketState : uint8
{
    None = 0,
    StartConnecting = 1,
    Connecting = 2,
    Connected = 3,
    ClosingByRequest = 4,
    Closed = 5,
    Error = 6,
};

const char16_t* LwsStateName(ELwsSocketState State);

// Room libwebsockets uses in front of the data it writes.
constexpr int32 LwsPrePadding = 16;

struct FOutgoingPacket
{
    TAV_BITWISE_RELOCATABLE;
    uint8 bIsBinary = 0;
    int32 BytesWritten = 0;
    TArray<uint8> Payload;
};

struct FReceivedText
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Text;
    bool bIsLastFrame = false;
};

struct FReceivedChunk
{
    TAV_BITWISE_RELOCATABLE;
    TArray<uint8> Bytes;
    int32 BytesRemaining = 0;
};

// Made by the manager (MakeSocket) in the not-thread-safe pointer mode: its references are taken and dropped on the
// game thread only; the service thread works with plain pointers that the manager's game-thread list keeps alive.
// Connect runs on the game thread; Close, the sends and the queries on any thread. The ...Internal, Lws... and
// GameThread... operations are the manager's.
class FLwsWebSocket final : public FWebSocketInterface,
                            public TSharedSelf<FLwsWebSocket, ESharedPointerMode::SingleThreaded>
{
public:
    FLwsWebSocket(const FWideString& InUrl, const TArray<FWideString>& InProtocols,
                  const FWideString& InUpgradeHeaderText);
    ~FLwsWebSocket() override;

    void Connect() override;
    void Close(int32 Code, const FWideString& Reason) override;
    bool IsOpen() const override;
    void SendBytes(const void* Data, int32 Size, bool bIsBinary) override;
    void SendText(const FWideString& Text) override;
    FWideString GetPeerAddressText() const override;
    FOptionalPort GetPeerPort() const override;
    FNetAddressPtr GetLocalAddress() const override;
    FOptionalPort GetLocalPort() const override;
    FConnectedEvent& ConnectedEvent() override { return OnConnected; }
    FConnectionErrorEvent& ConnectionErrorEvent() override { return OnConnectionError; }
    FClosedEvent& ClosedEvent() override { return OnClosed; }
    FTextReceivedEvent& TextReceivedEvent() override { return OnTextReceived; }
    FTextFrameEvent& TextFrameEvent() override { return OnTextFrame; }
    FRawDataEvent& RawDataEvent() override { return OnRawData; }
    FTextSentEvent& TextSentEvent() override { return OnTextSent; }

    // Service thread.
    int LwsCallback(lws* Wsi, int Reason, void* In, size_t Len);
    void LwsThreadTick();
    void ConnectInternal(lws_context* Context);
    // Packets wait and a writable callback is asked for: another service pass in this frame writes the next one.
    bool IsWaitingToWrite() const { return !bWritableIdle && LwsHandle != nullptr; }
    // Game thread.
    void GameThreadTick();
    void GameThreadFinalize();

    int32 GetSocketId() const { return SocketId; }
    ELwsSocketState GetState() const;
    ELwsSocketState GetGameThreadState() const { return GameThreadState.load(std::memory_order_acquire); }
    const FWideString& GetUrl() const { return Url; }
#if TAV_TEST_SEAMS
    // Runs on the service thread at the end of each connected frame's queue check; set before Connect.
    void SetQueueReadTapForTesting(TCallable<void()>&& Tap)
    {
        QueueReadTap = std::move(Tap);
    }
#endif

private:
    void SetState(ELwsSocketState NewState);
    void FailConnectInternal(const FWideString& Reason);
    void SendFromQueue();
    void RequestWritable();
    bool HasOutgoing();
    void AppendReceivedUtf8(const uint8* Data, int32 Count, bool bEndOfMessage);
    void RememberAddresses(lws* Wsi);

    mutable std::recursive_mutex Lock;
    ELwsSocketState State = ELwsSocketState::None;
    FWideString CloseReason;
    uint16 CloseStatus = 0;
    bool bClosedCleanly = false;
    std::atomic<ELwsSocketState> GameThreadState{ELwsSocketState::None};
    int32 RequestedCloseCode = 0;
    TArray<char> RequestedCloseReason;
    bool bWritableIdle = true;
    // Set only by SetQueueReadTapForTesting.
    TCallable<void()> QueueReadTap;

    FConnectedEvent OnConnected;
    FConnectionErrorEvent OnConnectionError;
    FClosedEvent OnClosed;
    FTextReceivedEvent OnTextReceived;
    FTextFrameEvent OnTextFrame;
    FRawDataEvent OnRawData;
    FTextSentEvent OnTextSent;

    lws* LwsHandle = nullptr;
    FWideString Url;
    TArray<FWideString> Protocols;
    FWideString UpgradeHeaderText;
    bool bWantsMessageEvents = false;
    bool bWantsRawMessageEvents = false;
    FWideString ReceiveBuffer;
    // The bytes of a UTF-8 sequence cut by the end of a received piece, completed by the next piece.
    uint8 Utf8Carry[4] = {};
    int32 Utf8CarryCount = 0;
    TNodeQueue<FReceivedChunk> IncomingRawData;
    TNodeQueue<FReceivedText> IncomingMessages;
    TNodeQueue<FOutgoingPacket> OutgoingPackets;
    // The head packet while it is being written (service thread).
    FOutgoingPacket CurrentPacket;
    bool bHasCurrentPacket = false;
    // Copied once the connection is up, so that other threads never touch the connection handle.
    sockaddr_storage PeerAddress{};
    sockaddr_storage LocalAddress{};
    bool bHasAddresses = false;
    int32 SocketId = 0;
};
