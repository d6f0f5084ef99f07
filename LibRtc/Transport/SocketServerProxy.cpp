/// \file FSocketServerProxy: the inner server's replacement.
#include "LibRtc/Transport/SocketServerProxy.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"

namespace LibRtc
{
// Keeps a stable outer socket server and swaps the inner one behind it when networking is
// switched. CreateSocketServer picks the inner server for a mode; the constructor and
// ChangeNetworkMode install what it returns. SetMessageQueue remembers the thread, so an inner
// server made later is given it as well.
const char16_t* NetworkModeText(ENetworkMode Mode)
{
    switch (Mode)
    {
    case ENetworkMode::NetworkMode_Enabled:
        return u"NetworkMode_Enabled";
    case ENetworkMode::NetworkMode_Disabled:
        return u"NetworkMode_Disabled";
    }
    return u"NetworkMode_Unknown";
}

// Thread is still null here, so the first inner server starts with a null queue and gets the real
// one when SetMessageQueue is called.
FSocketServerProxy::FSocketServerProxy(FSocketServerFactory InFactory, ENetworkMode Mode)
    : Factory(std::move(InFactory)), NetworkMode(Mode)
{
    Inner = CreateSocketServer(Mode);
}

FSocketServerProxy::~FSocketServerProxy()
{
    // The inner server goes before the factory, so whatever the callable holds outlives the server
    // it made.
    Inner.reset();
    Factory = FSocketServerFactory();
}

bool FSocketServerProxy::AllowsNetworking() const
{
    return Inner && Inner->AllowsNetworking();
}

void FSocketServerProxy::SetMessageQueue(FRtcThread* InThread)
{
    Thread = InThread;
    if (Inner)
        Inner->SetMessageQueue(InThread);
}

std::unique_ptr<FRtcSocketServer> FSocketServerProxy::CreateSocketServer(ENetworkMode Mode)
{
    const FRtcScope Scope("LibRtc::FSocketServerProxy::CreateSocketServer");
    std::unique_ptr<FRtcSocketServer> Server;
    if (Mode == ENetworkMode::NetworkMode_Enabled && Factory)
        Server = Factory();
    // Covers a disabled mode, an empty factory and a factory that returned null, so the result is
    // never null.
    if (!Server)
        Server = std::make_unique<FNullSocketServer>();
    Server->SetMessageQueue(Thread);
    return Server;
}

bool FSocketServerProxy::HasPhysicalServer() const
{
    return dynamic_cast<const FPhysicalSocketServer*>(Inner.get()) != nullptr;
}

void FSocketServerProxy::ChangeNetworkMode(ENetworkMode Mode)
{
    const FRtcScope Scope("LibRtc::FSocketServerProxy::ChangeNetworkMode");
    constexpr const char16_t* Name = u"LibRtc::FSocketServerProxy::ChangeNetworkMode";
    const FWideString ThreadName = Thread ? FromUtf8(Thread->GetName()) : FWideString(u"UnknownRtcThread");
    FLogger::LogVeryVerbose(ELogCategory::RTCP, u"{0}. Thread name: '{1}'. Current '{2}', next '{3}'", Name, ThreadName,
                            NetworkModeText(NetworkMode.load()), NetworkModeText(Mode));
    if (NetworkMode.load() == Mode)
    {
        FLogger::LogVerbose(ELogCategory::RTCP, u"{0} has no effect. Thread name: '{1}'", Name, ThreadName);
        return;
    }
    NetworkMode.exchange(Mode);
    // The old server is kept until the new one is installed and is destroyed last.
    std::unique_ptr<FRtcSocketServer> Previous = std::move(Inner);
    Inner = CreateSocketServer(Mode);
    Previous.reset();
}
} // namespace LibRtc
