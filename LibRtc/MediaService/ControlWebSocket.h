/// \file The control channel's socket: the adapter around the engine WebSocket that closes it when the last owner
/// lets go, and the conference client's factory of engine WebSockets.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Net/WebSockets/WebSocketInterface.h"

namespace LibRtc
{
// Held by atomic shared references; the engine socket inside keeps its own single-threaded ones and is touched on
// the game thread only.
class FControlWebSocket final : public FWebSocketInterface
{
public:
    explicit FControlWebSocket(FWebSocketPtr InSocket) : Socket(std::move(InSocket)) {}
    ~FControlWebSocket() override;

    void Connect() override { Socket->Connect(); }
    void Close(int32 Code, const FWideString& Reason) override { Socket->Close(Code, Reason); }
    bool IsOpen() const override { return Socket->IsOpen(); }
    void SendBytes(const void* Data, int32 Size, bool bIsBinary) override { Socket->SendBytes(Data, Size, bIsBinary); }
    void SendText(const FWideString& Text) override { Socket->SendText(Text); }
    FWideString GetPeerAddressText() const override { return Socket->GetPeerAddressText(); }
    FOptionalPort GetPeerPort() const override { return Socket->GetPeerPort(); }
    FNetAddressPtr GetLocalAddress() const override { return Socket->GetLocalAddress(); }
    FOptionalPort GetLocalPort() const override { return Socket->GetLocalPort(); }
    FConnectedEvent& ConnectedEvent() override { return Socket->ConnectedEvent(); }
    FConnectionErrorEvent& ConnectionErrorEvent() override { return Socket->ConnectionErrorEvent(); }
    FClosedEvent& ClosedEvent() override { return Socket->ClosedEvent(); }
    FTextReceivedEvent& TextReceivedEvent() override { return Socket->TextReceivedEvent(); }
    FTextFrameEvent& TextFrameEvent() override { return Socket->TextFrameEvent(); }
    FRawDataEvent& RawDataEvent() override { return Socket->RawDataEvent(); }
    FTextSentEvent& TextSentEvent() override { return Socket->TextSentEvent(); }

private:
    FWebSocketPtr Socket;
};

// Null for an empty socket.
TSharedPointer<FWebSocketInterface> MakeControlWebSocket(FWebSocketPtr Socket);

// Makes the engine WebSockets of the conference client, not yet connected.
class FWebSocketFactory
{
public:
    virtual ~FWebSocketFactory() = default;
    // Through the "WebSockets" module, with no extra upgrade headers; null when the module cannot be loaded.
    virtual FWebSocketPtr CreateWebSocket(const FWideString& Url, const FWideString& Protocol);
};
} // namespace LibRtc
