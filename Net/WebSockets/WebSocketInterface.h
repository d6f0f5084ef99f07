/// \file FWebSocketInterface, the library's one client WebSocket type, and the optional port it reports.
#pragma once

#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

#include "Net/Sockets/SocketTypes.h"

struct FOptionalPort
{
    uint16 Value = 0;
    bool bIsSet = false;
};

// Owners connect a socket on the game thread; Close, the sends and the queries may be called from any thread.
// Events fire on the game thread, except TextSentEvent (on the sending thread) and the "Invalid Domain" connection
// error (on the thread that called Connect).
class FWebSocketInterface
{
public:
    using FConnectedEvent = TMultiDelegate<void()>;
    using FConnectionErrorEvent = TMultiDelegate<void(const FWideString&)>;
    using FClosedEvent = TMultiDelegate<void(int32, const FWideString&, bool)>;
    using FTextReceivedEvent = TMultiDelegate<void(const FWideString&)>;
    using FTextFrameEvent = TMultiDelegate<void(const FWideString&, bool)>;
    using FRawDataEvent = TMultiDelegate<void(const void*, int32, int32)>;
    using FTextSentEvent = TMultiDelegate<void(const FWideString&)>;

    virtual ~FWebSocketInterface() = default;
    virtual void Connect() = 0;
    virtual void Close(int32 Code, const FWideString& Reason) = 0;
    virtual bool IsOpen() const = 0;
    virtual void SendBytes(const void* Data, int32 Size, bool bIsBinary) = 0;
    virtual void SendText(const FWideString& Text) = 0;
    virtual FWideString GetPeerAddressText() const = 0;
    virtual FOptionalPort GetPeerPort() const { return {}; }
    virtual FNetAddressPtr GetLocalAddress() const { return nullptr; }
    virtual FOptionalPort GetLocalPort() const { return {}; }
    virtual FConnectedEvent& ConnectedEvent() = 0;
    virtual FConnectionErrorEvent& ConnectionErrorEvent() = 0;
    virtual FClosedEvent& ClosedEvent() = 0;
    virtual FTextReceivedEvent& TextReceivedEvent() = 0;
    virtual FTextFrameEvent& TextFrameEvent() = 0;
    virtual FRawDataEvent& RawDataEvent() = 0;
    virtual FTextSentEvent& TextSentEvent() = 0;
};

using FWebSocketPtr = TSharedPointer<FWebSocketInterface, ESharedPointerMode::SingleThreaded>;
using FThreadSafeWebSocketPtr = TSharedPointer<FWebSocketInterface, ESharedPointerMode::Atomic>;
