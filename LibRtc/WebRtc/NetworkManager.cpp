/// \file FNetworkManager: getifaddrs filtered by flags, address kind and the allow list.
#include "LibRtc/WebRtc/NetworkManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace LibRtc
{
// Lists the machine's usable unicast addresses, one record for each address rather than for each
// interface, so an interface with an IPv4 and an IPv6 address shows up twice. The constructor
// fixes the allow list, which the listing then only reads. Nothing is cached between calls, so a
// call sees the interfaces as they are at that moment, and the started flag plays no part in the
// listing.
FNetworkManager::FNetworkManager(TRtcVector<FRtcString> InAllowedAddresses)
    : AllowedAddresses(std::move(InAllowedAddresses))
{
}

TRtcVector<FRtcNetwork> FNetworkManager::GetNetworks() const
{
    TRtcVector<FRtcNetwork> Networks;
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0)
        return Networks;
    for (ifaddrs* Entry = List; Entry != nullptr; Entry = Entry->ifa_next)
    {
        if (Entry->ifa_addr == nullptr || (Entry->ifa_flags & IFF_UP) == 0 || (Entry->ifa_flags & IFF_RUNNING) == 0)
            continue;
        FRtcNetwork Network;
        char Text[INET6_ADDRSTRLEN] = {};
        if (Entry->ifa_addr->sa_family == AF_INET)
        {
            const in_addr& Address = reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr)->sin_addr;
            const uint32_t Host = ntohl(Address.s_addr);
            // Link-local, any, multicast and broadcast are no place for a candidate.
            if ((Host >> 16) == 0xa9fe || Host == 0 || (Host >> 28) == 0xe || Host == 0xffffffffu)
                continue;
            inet_ntop(AF_INET, &Address, Text, sizeof(Text));
            Network.bLoopback = (Host >> 24) == 127;
        }
        else if (Entry->ifa_addr->sa_family == AF_INET6)
        {
            const in6_addr& Address = reinterpret_cast<const sockaddr_in6*>(Entry->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&Address) || IN6_IS_ADDR_MULTICAST(&Address) ||
                IN6_IS_ADDR_UNSPECIFIED(&Address) || IN6_IS_ADDR_V4MAPPED(&Address))
                continue;
            inet_ntop(AF_INET6, &Address, Text, sizeof(Text));
            Network.bIpv6 = true;
            Network.bLoopback = IN6_IS_ADDR_LOOPBACK(&Address);
        }
        else
        {
            continue;
        }
        Network.Address = Text;
        Network.InterfaceName = Entry->ifa_name != nullptr ? Entry->ifa_name : "";
        const bool bListed =
            std::find(AllowedAddresses.begin(), AllowedAddresses.end(), Network.Address) != AllowedAddresses.end();
        if (AllowedAddresses.empty() ? Network.bLoopback : !bListed)
            continue;
        Networks.push_back(std::move(Network));
    }
    freeifaddrs(List);
    return Networks;
}
} // namespace LibRtc
