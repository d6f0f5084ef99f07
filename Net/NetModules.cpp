/// \file The network modules' registrations, made while the library loads; the HTTP request lock is made here too.
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Ssl/SslLayer.h"
#include "Net/Stomp/StompModule.h"
#include "Net/WebSockets/WebSocketService.h"

namespace
{
// Modules with nothing of their own, and those whose module objects are not built yet: each later module object
// takes over its name here.
FModuleInterface* MakeDefaultModule()
{
    return new FModuleInterface();
}

FModuleInterface* MakeHttpModule()
{
    return new FHttpService();
}

FModuleInterface* MakeWebSocketsModule()
{
    return new FWebSocketService();
}

FModuleInterface* MakeThreadedTickWebSocketModule()
{
    return new FThreadedTickService();
}

FModuleInterface* MakeStompModule()
{
    return new FStompModule();
}

const FStaticLinkedModuleRegistrant GSslRegistrant(u"SSL", &MakeSslModule);
const FStaticLinkedModuleRegistrant GNetCommonRegistrant(u"NetCommon", &MakeDefaultModule);
// Made before the first request can exist, so no request ever races its construction.
std::recursive_mutex& GHttpRequestLock = GetHttpRequestLock();
const FStaticLinkedModuleRegistrant GHttpRegistrant(u"HTTP", &MakeHttpModule);
const FStaticLinkedModuleRegistrant GWebSocketsRegistrant(u"WebSockets", &MakeWebSocketsModule);
const FStaticLinkedModuleRegistrant GThreadedTickWebSocketRegistrant(u"ThreadedTickWebSocket",
                                                                     &MakeThreadedTickWebSocketModule);
const FStaticLinkedModuleRegistrant GStompRegistrant(u"Stomp", &MakeStompModule);
const FStaticLinkedModuleRegistrant GPlatformCryptoTypesRegistrant(u"PlatformCryptoTypes", &MakeDefaultModule);
const FStaticLinkedModuleRegistrant GPlatformCryptoOpenSslRegistrant(u"PlatformCryptoOpenSSL", &MakeDefaultModule);
const FStaticLinkedModuleRegistrant GPlatformCryptoRegistrant(u"PlatformCrypto", &MakeDefaultModule);
} // namespace
