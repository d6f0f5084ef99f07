/// \file A shared, initialised RTC client whose connections gather on loopback.
#pragma once

#include "LibRtc/Transport/RtcpClient.h"

namespace TavTest
{
// Empty when the client would not start.
inline TSharedPointer<LibRtc::FRtcpClient> StartLoopbackRtcpClient()
{
    const TSharedPointer<LibRtc::FRtcpClient> Client = MakeShared<LibRtc::FRtcpClient>();
    Client->WeakSelf = Client;
    if (!Client->Initialize(LibRtc::FRtcpClientConfig()))
        return {};
    Vell::WebRtc::TRtcVector<Vell::WebRtc::FRtcString> Loopback;
    Loopback.push_back("127.0.0.1");
    Client->SetAllowedAddressesForTesting(Loopback);
    return Client;
}
} // namespace TavTest
