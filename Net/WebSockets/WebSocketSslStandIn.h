/// \file The WebSockets' seam to the SSL module: its client context, its roots and its pin check. Until that module
/// is wired in, the seam gives no context and accepts no chain, so wss connections are refused with a clear reason.
#pragma once

#include "Core/Containers/WideString.h"

struct ssl_ctx_st;

struct FWebSocketSslStandIn
{
    // The client context for libwebsockets, or null when TLS is not available.
    static ssl_ctx_st* AcquireClientContext();
    static void ReleaseClientContext(ssl_ctx_st* Context);
    // The trusted roots added to a context libwebsockets made itself.
    static void AddRootsToContext(ssl_ctx_st* Context);
    // The trust store's chain and pin check for Host; StoreContext is OpenSSL's verification context.
    static bool VerifyPeerChain(void* StoreContext, const FWideString& Host);
};
