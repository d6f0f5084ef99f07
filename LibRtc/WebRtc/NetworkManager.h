/// \file FNetworkManager: the local interfaces a connection may gather host candidates on.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include <atomic>

namespace LibRtc
{
struct FRtcNetwork
{
    FRtcString InterfaceName;
    // Address text without port ("192.0.2.7", "2001:db8::1").
    FRtcString Address;
    bool bIpv6 = false;
    bool bLoopback = false;
};

// Interfaces that are up and running with a unicast IPv4 or IPv6 address, link-local ones left out. Loopback
// addresses only when the allow list names them; with a non-empty allow list, only its addresses. Thread-safe.
class FNetworkManager
{
public:
    explicit FNetworkManager(TRtcVector<FRtcString> InAllowedAddresses = TRtcVector<FRtcString>());

    void StartUpdating() { bStarted.store(true); }
    void StopUpdating() { bStarted.store(false); }
    bool IsStarted() const { return bStarted.load(); }

    // Read from the system at each call (getifaddrs).
    TRtcVector<FRtcNetwork> GetNetworks() const;
    const TRtcVector<FRtcString>& GetAllowedAddresses() const { return AllowedAddresses; }

private:
    TRtcVector<FRtcString> AllowedAddresses;
    std::atomic<bool> bStarted{false};
};
} // namespace LibRtc
