/*
 * Closes the engine socket with the normal closure code 1000 when its adapter is destroyed, and
 * makes new sockets through the WebSocket service; a missing socket or service comes back as null,
 * not as an error.
 */
#include "LibRtc/MediaService/ControlWebSocket.h"

#include "Net/WebSockets/WebSocketService.h"

namespace LibRtc
{
FControlWebSocket::~FControlWebSocket()
{
    Socket->Close(1000, FWideString());
}

TSharedPointer<FWebSocketInterface> MakeControlWebSocket(FWebSocketPtr Socket)
{
    if (!Socket)
        return nullptr;
    return MakeShared<FControlWebSocket>(std::move(Socket));
}

FWebSocketPtr FWebSocketFactory::CreateWebSocket(const FWideString& Url, const FWideString& Protocol)
{
    FWebSocketService* Service = FWebSocketService::Load();
    if (Service == nullptr)
        return nullptr;
    return Service->MakeWebSocket(Url, Protocol, THashMap<FWideString, FWideString>());
}
} // namespace LibRtc
