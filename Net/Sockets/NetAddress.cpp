/// \file Internet addresses over the operating system's socket-address records.
#include "Net/Sockets/NetAddress.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Net/Sockets/SocketLayer.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace
{
// Holds an IPv4 or IPv6 endpoint in one sockaddr_storage record and converts it to and from text,
// raw bytes and integers. The family field in the record decides whether the AsIPv4 or the AsIPv6
// view applies, and GetProtocol derives the protocol name from it; a family of zero means no
// address. Text is split here, parsed by the layer, and stored through SetRawIp and then SetPort.
// Address and port stay in network order inside the record and cross the integer methods in host
// order. The any, broadcast and loopback setters clear the whole record, so a port must be set
// after them.
const FLazyName IPv4ProtocolName(u"IPv4");
const FLazyName IPv6ProtocolName(u"IPv6");

// True for the ::ffff:a.b.c.d form, which carries an IPv4 address in its last four bytes. Bytes
// must point to at least 12 readable bytes.
bool IsIPv4Mapped(const uint8* Bytes)
{
    static constexpr uint8 Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(Bytes, Prefix, 12) == 0;
}

// A Count of zero or less gives true.
bool IsAllZero(const uint8* Bytes, int32 Count)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Bytes[Index] != 0)
            return false;
    }
    return true;
}
} // namespace

FInternedName GetIPv4ProtocolName()
{
    return IPv4ProtocolName.Resolve();
}

FInternedName GetIPv6ProtocolName()
{
    return IPv6ProtocolName.Resolve();
}

// Fallback for implementations that are not both FBsdNetAddress. It compares raw bytes, so an IPv4
// address and its 16-byte mapped form are not equal here; IsSameEndpoint handles that case.
bool FNetAddressInterface::operator==(const FNetAddressInterface& Other) const
{
    return GetRawIp() == Other.GetRawIp() && GetPort() == Other.GetPort();
}

void FNetAddressInterface::DumpAddrData() const
{
    TAV_LOG(LogSockets, Log, u"Dumping Addr Data : Addr = %s Protocol = %s Port = %i PlatformPort = %i",
            *ToString(true), *GetProtocol().ToWideString(), GetPort(), GetPlatformPort());
}

// An unset protocol takes the layer's default. If the name is still neither IPv4 nor IPv6, the
// family stays zero and the address prints as empty text until a setter gives it a family.
FBsdNetAddress::FBsdNetAddress(FSocketLayer* InLayer, FInternedName Protocol) : Layer(InLayer)
{
    std::memset(&Storage, 0, sizeof(Storage));
    if (Protocol.IsNone() && Layer != nullptr)
        Protocol = Layer->GetDefaultProtocol();
    if (Protocol == GetIPv4ProtocolName())
        Storage.ss_family = AF_INET;
    else if (Protocol == GetIPv6ProtocolName())
        Storage.ss_family = AF_INET6;
}

// Read from the record on each call, so it follows any setter that switches the family.
FInternedName FBsdNetAddress::GetProtocol() const
{
    if (Storage.ss_family == AF_INET)
        return GetIPv4ProtocolName();
    if (Storage.ss_family == AF_INET6)
        return GetIPv6ProtocolName();
    return FInternedName();
}

// Splits off the port, strips brackets and lets the layer parse the rest. On failure the old
// address and port stay as they were; when the text has no port, the old port stays.
void FBsdNetAddress::SetIp(const char16_t* Text, bool& bOutValid)
{
    bOutValid = false;
    FWideString Address(Text);
    const int32 First = Address.FindChar(u':');
    const int32 Last = Address.FindLastChar(u':');
    const bool bHasPort = Address.Contains(u"]:") || (First != IndexNone && First == Last);
    FWideString PortText;
    if (bHasPort)
    {
        // For "[::1]:80" the length is 8 and Last is 5, so the port takes 8 - 5 - 1 = 2
        // characters, "80", and the address becomes "[::1]". PortText must be cut first, because
        // the next line shortens Address.
        PortText = FWideString(Address.Len() - Last - 1, *Address + Last + 1);
        Address = FWideString(Last, *Address);
    }
    if (Address.Len() > 0 && Address[0] == u'[')
        Address.RemoveAt(0);
    if (Address.Len() > 0 && Address[Address.Len() - 1] == u']')
        Address.RemoveAt(Address.Len() - 1);

    if (Layer == nullptr)
    {
        TAV_LOG(LogSockets, Verbose, u"SocketSubsystem pointer is null, cannot resolve the stringed address");
        return;
    }
    const FNetAddressPtr Parsed = Layer->ParseNumericAddress(Address);
    if (!Parsed)
        return;
    bOutValid = true;
    // The port follows the address, since SetRawIp clears the whole record when it gets a length
    // it cannot use.
    SetRawIp(Parsed->GetRawIp());
    if (!PortText.IsEmpty())
        SetPort(FWideCStr::Atoi(*PortText));
}

// Keeps an IPv6 address in IPv6 form; an IPv4 address or one without a family becomes IPv4.
void FBsdNetAddress::SetIp(uint32 HostOrderAddress)
{
    if (GetProtocol() != GetIPv6ProtocolName())
    {
        AsIPv4().sin_addr.s_addr = htonl(HostOrderAddress);
        Storage.ss_family = AF_INET;
        return;
    }
    // Zero and all ones have IPv6 counterparts of their own, :: and ff02::1, so they are not
    // mapped. Both setters clear the port, while the mapped branch keeps it.
    if (HostOrderAddress == 0)
    {
        SetAnyIPv6Address();
    }
    else if (HostOrderAddress == 0xFFFFFFFFu)
    {
        SetIPv6BroadcastAddress();
    }
    else
    {
        // 0x7F000001 becomes ::ffff:127.0.0.1.
        in6_addr Mapped{};
        Mapped.s6_addr[10] = 0xFF;
        Mapped.s6_addr[11] = 0xFF;
        const uint32 NetworkOrder = htonl(HostOrderAddress);
        std::memcpy(&Mapped.s6_addr[12], &NetworkOrder, 4);
        SetIp(Mapped);
    }
}

// An IPv6 address yields a value only in its IPv4-mapped form; any other, ::1 included, gives 0.
void FBsdNetAddress::GetIp(uint32& OutHostOrderAddress) const
{
    if (Storage.ss_family == AF_INET6)
    {
        const uint8* Bytes = AsIPv6().sin6_addr.s6_addr;
        uint32 NetworkOrder = 0;
        if (IsIPv4Mapped(Bytes))
            std::memcpy(&NetworkOrder, Bytes + 12, 4);
        OutHostOrderAddress = ntohl(NetworkOrder);
        return;
    }
    OutHostOrderAddress = ntohl(AsIPv4().sin_addr.s_addr);
}

// Only the low 16 bits are kept: 65616 is stored as 80.
void FBsdNetAddress::SetPort(int32 Port)
{
    // The port sits at the same offset in both records.
    AsIPv4().sin_port = htons(uint16(Port));
}

int32 FBsdNetAddress::GetPort() const
{
    return ntohs(AsIPv4().sin_port);
}

// The byte count picks the family: 4 is IPv4, 16 or more is IPv6 from the first 16, and any other
// count clears the record, port included. Bytes are in network order. The first two cases leave
// the port field alone.
void FBsdNetAddress::SetRawIp(const TArray<uint8>& Bytes)
{
    if (Bytes.Num() == 4)
    {
        Storage.ss_family = AF_INET;
        std::memcpy(&AsIPv4().sin_addr, Bytes.GetData(), 4);
    }
    else if (Bytes.Num() >= 16)
    {
        Storage.ss_family = AF_INET6;
        std::memcpy(&AsIPv6().sin6_addr, Bytes.GetData(), 16);
    }
    else
    {
        std::memset(&Storage, 0, sizeof(Storage));
    }
}

// Gives 4 or 16 bytes in network order, or an empty array when there is no family.
TArray<uint8> FBsdNetAddress::GetRawIp() const
{
    if (Storage.ss_family == AF_INET)
        return TArray<uint8>(reinterpret_cast<const uint8*>(&AsIPv4().sin_addr), 4);
    if (Storage.ss_family == AF_INET6)
        return TArray<uint8>(AsIPv6().sin6_addr.s6_addr, 16);
    return TArray<uint8>();
}

void FBsdNetAddress::SetAnyAddress()
{
    if (Layer == nullptr)
    {
        TAV_LOG(LogSockets, Warning, u"Could not determine the default protocol to use in SetAnyAddress!");
        return;
    }
    // An address without a family takes the IPv4 branch.
    GetProtocol() == GetIPv6ProtocolName() ? SetAnyIPv6Address() : SetAnyIPv4Address();
}

void FBsdNetAddress::SetBroadcastAddress()
{
    if (Layer == nullptr)
    {
        TAV_LOG(LogSockets, Warning, u"Could not determine the default protocol to use in SetBroadcastAddress!");
        return;
    }
    GetProtocol() == GetIPv6ProtocolName() ? SetIPv6BroadcastAddress() : SetIPv4BroadcastAddress();
}

void FBsdNetAddress::SetLoopbackAddress()
{
    if (Layer == nullptr)
    {
        TAV_LOG(LogSockets, Warning, u"Could not determine the default protocol to use in SetLoopbackAddress!");
        return;
    }
    GetProtocol() == GetIPv6ProtocolName() ? SetIPv6LoopbackAddress() : SetIPv4LoopbackAddress();
}

FWideString FBsdNetAddress::ToString(bool bAppendPort) const
{
    char Host[1025];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&Storage), socklen_t(GetStorageSize()), Host, sizeof(Host),
                    nullptr, 0, NI_NUMERICHOST) != 0)
        return FWideString();
    const bool bIPv6 = Storage.ss_family == AF_INET6;
    if (bIPv6)
    {
        // Drops the interface suffix, so "fe80::1%eth0" prints as "fe80::1".
        if (char* Zone = std::strrchr(Host, '%'))
            *Zone = 0;
    }
    // Numeric host text is ASCII.
    char16_t Wide[1032];
    int32 Length = 0;
    if (bIPv6 && bAppendPort)
        Wide[Length++] = u'[';
    for (const char* At = Host; *At != 0; ++At)
        Wide[Length++] = char16_t(uint8(*At));
    if (bIPv6 && bAppendPort)
        Wide[Length++] = u']';
    FWideString Out(Length, Wide);
    if (bAppendPort)
    {
        Out.AppendChar(u':');
        Out.AppendDecimal(GetPort());
    }
    return Out;
}

// Strict equality: same family, port and address bytes. The IPv6 scope id is not compared, and
// records without a family equal nothing.
bool FBsdNetAddress::operator==(const FNetAddressInterface& Other) const
{
    const FBsdNetAddress* Bsd = dynamic_cast<const FBsdNetAddress*>(&Other);
    if (Bsd == nullptr)
        return FNetAddressInterface::operator==(Other);
    if (Storage.ss_family != Bsd->Storage.ss_family || GetPort() != Bsd->GetPort())
        return false;
    if (Storage.ss_family == AF_INET6)
        return std::memcmp(&AsIPv6().sin6_addr, &Bsd->AsIPv6().sin6_addr, 16) == 0;
    if (Storage.ss_family == AF_INET)
        return AsIPv4().sin_addr.s_addr == Bsd->AsIPv4().sin_addr.s_addr;
    return false;
}

// Looser than operator==: with equal ports, it also matches an IPv4 address against its IPv6
// counterpart.
bool FBsdNetAddress::IsSameEndpoint(const FNetAddressInterface& Other) const
{
    const FBsdNetAddress* Bsd = dynamic_cast<const FBsdNetAddress*>(&Other);
    if (Bsd == nullptr)
        return *this == Other;
    if (GetPort() != Bsd->GetPort())
        return false;
    if (Storage.ss_family == Bsd->Storage.ss_family)
        return *this == Other;
    const FBsdNetAddress* V4;
    const FBsdNetAddress* V6;
    if (Storage.ss_family == AF_INET)
    {
        V4 = this;
        V6 = Bsd;
    }
    else if (Bsd->Storage.ss_family == AF_INET)
    {
        V4 = Bsd;
        V6 = this;
    }
    else
    {
        return false;
    }
    const uint8* Six = V6->AsIPv6().sin6_addr.s6_addr;
    const uint32 Four = ntohl(V4->AsIPv4().sin_addr.s_addr);
    if (Six[0] == 0xFF && (Six[1] & 0x0F) == 2 && (Four >> 28) == 0xE)
        return true;
    if (IsAllZero(Six, 16) && Four == 0)
        return true;
    static constexpr uint8 Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(Six, Loopback, 16) == 0 && Four == 0x7F000001u)
        return true;
    return IsIPv4Mapped(Six) && std::memcmp(Six + 12, &V4->AsIPv4().sin_addr, 4) == 0;
}

// Agrees with operator==: the IPv6 text leaves out the scope id, which equality ignores too. It
// does not agree with IsSameEndpoint, as the IPv4 and IPv6 forms of one address are hashed in
// different ways.
uint32 FBsdNetAddress::GetTypeHash() const
{
    if (Storage.ss_family == AF_INET)
        return ntohl(AsIPv4().sin_addr.s_addr) + 23u * uint32(GetPort());
    if (Storage.ss_family == AF_INET6)
    {
        const FWideString Text = ToString(true);
        return CaselessWideCrc32(Text.Len(), *Text);
    }
    return 0;
}

bool FBsdNetAddress::IsValid() const
{
    if (Storage.ss_family == AF_INET)
        return AsIPv4().sin_addr.s_addr != 0;
    if (Storage.ss_family == AF_INET6)
        return !IsAllZero(AsIPv6().sin6_addr.s6_addr, 16);
    return false;
}

FNetAddressPtr FBsdNetAddress::Clone() const
{
    TSharedPointer<FBsdNetAddress, ESharedPointerMode::SingleThreaded> Copy =
        MakeShared<FBsdNetAddress, ESharedPointerMode::SingleThreaded>(Layer, GetProtocol());
    // Copying the whole record carries port and scope id over, and also replaces the default
    // family the constructor picks when this address has none.
    if (Copy)
        Copy->Storage = Storage;
    return Copy;
}

// Sets address and family only; the port stays.
void FBsdNetAddress::SetIp(const in6_addr& Address)
{
    AsIPv6().sin6_addr = Address;
    Storage.ss_family = AF_INET6;
}

void FBsdNetAddress::SetIp(const in_addr& Address)
{
    AsIPv4().sin_addr = Address;
    Storage.ss_family = AF_INET;
}

// A null record or a length of zero or less leaves a cleared address without a family.
void FBsdNetAddress::SetIp(const sockaddr* Record, int32 Length)
{
    std::memset(&Storage, 0, sizeof(Storage));
    if (Record == nullptr || Length <= 0)
        return;
    std::memcpy(&Storage, Record, size_t(Length < int32(sizeof(Storage)) ? Length : int32(sizeof(Storage))));
}

void FBsdNetAddress::SetIp(const sockaddr_storage& Record)
{
    Storage = Record;
}

void FBsdNetAddress::SetAnyIPv4Address()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET;
}

void FBsdNetAddress::SetAnyIPv6Address()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET6;
}

void FBsdNetAddress::SetIPv4BroadcastAddress()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET;
    AsIPv4().sin_addr.s_addr = htonl(INADDR_BROADCAST);
}

// IPv6 has no broadcast, so ff02::1, the link-local group of all nodes, stands in for it.
void FBsdNetAddress::SetIPv6BroadcastAddress()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET6;
    AsIPv6().sin6_addr.s6_addr[0] = 0xFF;
    AsIPv6().sin6_addr.s6_addr[1] = 0x02;
    AsIPv6().sin6_addr.s6_addr[15] = 0x01;
}

void FBsdNetAddress::SetIPv4LoopbackAddress()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET;
    AsIPv4().sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

void FBsdNetAddress::SetIPv6LoopbackAddress()
{
    std::memset(&Storage, 0, sizeof(Storage));
    Storage.ss_family = AF_INET6;
    AsIPv6().sin6_addr = in6addr_loopback;
}

// An address without a family also gets the IPv6 size.
int32 FBsdNetAddress::GetStorageSize() const
{
    return GetProtocol() == GetIPv4ProtocolName() ? int32(sizeof(sockaddr_in)) : int32(sizeof(sockaddr_in6));
}

void FBsdNetAddress::SetScopeId(uint32 ScopeId)
{
    // Swapped here and swapped back in GetScopeId, so the pair round-trips. A record filled by the
    // kernel holds the plain index, which GetScopeId then returns swapped.
    if (Storage.ss_family == AF_INET6)
        AsIPv6().sin6_scope_id = htonl(ScopeId);
}

uint32 FBsdNetAddress::GetScopeId() const
{
    return Storage.ss_family == AF_INET6 ? ntohl(AsIPv6().sin6_scope_id) : 0;
}
