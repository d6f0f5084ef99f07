/// \file The SSL seam of the WebSockets while the SSL module is not wired in: no context, no roots, no chain accepted.
#include "Net/WebSockets/WebSocketSslStandIn.h"

ssl_ctx_st* FWebSocketSslStandIn::AcquireClientContext()
{
    return nullptr;
}

void FWebSocketSslStandIn::ReleaseClientContext(ssl_ctx_st*)
{
}

void FWebSocketSslStandIn::AddRootsToContext(ssl_ctx_st*)
{
}

bool FWebSocketSslStandIn::VerifyPeerChain(void*, const FWideString&)
{
    return false;
}
