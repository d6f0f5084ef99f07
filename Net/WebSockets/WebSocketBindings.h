/// \file TWebSocketBindings, a socket wrapper's hold on its transport's connected, connection-error and closed events
/// and one message event.
#pragma once

#include <utility>

#include "Net/WebSockets/WebSocketInterface.h"

// The three lifecycle events call the wrapper's OnConnected, OnConnectionError and OnClosed delegates while the
// wrapper lives (a wrapper with private delegates befriends this class); the message event gets the wrapper's own
// handler. MessageEvent names the transport's event (&FWebSocketInterface::RawDataEvent). Game thread.
template <auto MessageEvent> class TWebSocketBindings
{
public:
    template <typename WeakOwnerType, typename MessageHandlerType>
    void Bind(FWebSocketInterface& Transport, const WeakOwnerType& Weak, MessageHandlerType&& OnMessage)
    {
        Handles[0] = Transport.ConnectedEvent().AddLambda(
            [Weak]()
            {
                if (const auto Self = Weak.Pin(); Self && Self->OnConnected)
                    Self->OnConnected();
            });
        Handles[1] = Transport.ConnectionErrorEvent().AddLambda(
            [Weak](const FWideString& Error)
            {
                if (const auto Self = Weak.Pin(); Self && Self->OnConnectionError)
                    Self->OnConnectionError(Error);
            });
        Handles[2] = Transport.ClosedEvent().AddLambda(
            [Weak](int32 Code, const FWideString& Reason, bool bClean)
            {
                if (const auto Self = Weak.Pin(); Self && Self->OnClosed)
                    Self->OnClosed(Code, Reason, bClean);
            });
        Handles[3] = (Transport.*MessageEvent)().AddLambda(std::forward<MessageHandlerType>(OnMessage));
    }

    void Unbind(FWebSocketInterface& Transport)
    {
        Transport.ConnectedEvent().Remove(Handles[0]);
        Transport.ConnectionErrorEvent().Remove(Handles[1]);
        Transport.ClosedEvent().Remove(Handles[2]);
        (Transport.*MessageEvent)().Remove(Handles[3]);
        for (uint64& Handle : Handles)
            Handle = 0;
    }

private:
    uint64 Handles[4] = {};
};
