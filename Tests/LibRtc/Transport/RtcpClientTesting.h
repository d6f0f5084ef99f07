/// \file A shared, initialised RTC client with the production network rule (loopback left out), for tests run with
/// a media address of their own (Tests/Support/MediaAddress.h).
#pragma once

#include "LibRtc/Transport/RtcpClient.h"
#include "Tests/Support/MediaAddress.h"

namespace TavTest
{
// Empty when the client would not start.
inline TSharedPointer<LibRtc::FRtcpClient> StartRtcpClient()
{
    const TSharedPointer<LibRtc::FRtcpClient> Client = MakeShared<LibRtc::FRtcpClient>();
    Client->WeakSelf = Client;
    if (!Client->Initialize(LibRtc::FRtcpClientConfig()))
        return {};
    return Client;
}
} // namespace TavTest
