/// \file The ICE server URL reader: schemes, hosts (IPv6 in brackets), ports and the TURN transport parameter.
#include "LibRtc/WebRtc/IceServerUrl.h"

#include "LibRtc/WebRtc/SdpText.h"

#include "Core/Containers/StringConversion.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"

#include <arpa/inet.h>

namespace LibRtc
{
namespace
{
using SdpText::EqualsNoCase;

// Reads STUN and TURN server URLs, checks lists of servers and turns a host into address text.
// ParseIceServerUrl works from the outside in: scheme, then query, then host and port, with
// defaults set from the scheme and overwritten by what the URL spells out. ValidateIceServers runs
// that parser over every URL until one fails and adds the rules on credentials. ResolveHostAddress
// stands apart from both, so validating a list looks up no names.
bool Fail(FRtcString& OutError, const char* Why)
{
    OutError = Why;
    return false;
}

bool IsHostCharacter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
           C == '_';
}
} // namespace

// Fills OutUrl only on success and OutError only on failure. For
// "turns:example.org:443?transport=tcp" the scheme sets port 5349 and TLS, the query leaves TLS in
// place, and the port text then replaces 5349 with 443.
bool ParseIceServerUrl(std::string_view Url, FIceServerUrl& OutUrl, FRtcString& OutError)
{
    constexpr size_t MaxUrlBytes = 1024;
    if (Url.size() > MaxUrlBytes)
        return Fail(OutError, "The URL is too long.");
    // The first colon ends the scheme; later ones belong to the address or the port. A bare
    // "example.org:3478" is therefore refused for its scheme "example.org".
    const size_t Colon = Url.find(':');
    if (Colon == std::string_view::npos)
        return Fail(OutError, "The URL has no scheme.");
    const std::string_view Scheme = Url.substr(0, Colon);
    FIceServerUrl Result;
    if (EqualsNoCase(Scheme, "stun"))
        Result.Scheme = EIceServerScheme::Stun;
    else if (EqualsNoCase(Scheme, "stuns"))
        Result.Scheme = EIceServerScheme::Stuns;
    else if (EqualsNoCase(Scheme, "turn"))
        Result.Scheme = EIceServerScheme::Turn;
    else if (EqualsNoCase(Scheme, "turns"))
        Result.Scheme = EIceServerScheme::Turns;
    else
        return Fail(OutError, "The URL's scheme is not stun, stuns, turn or turns.");
    const bool bSecure = Result.Scheme == EIceServerScheme::Stuns || Result.Scheme == EIceServerScheme::Turns;
    const bool bTurn = Result.Scheme == EIceServerScheme::Turn || Result.Scheme == EIceServerScheme::Turns;
    Result.Port = bSecure ? 5349 : 3478;
    Result.Transport = bSecure ? EIceServerTransport::Tls : EIceServerTransport::Udp;
    std::string_view Rest = Url.substr(Colon + 1);
    // The query is cut off before host and port are read, otherwise "3478?transport=udp" would be
    // taken as the port text.
    const size_t Query = Rest.find('?');
    if (Query != std::string_view::npos)
    {
        const std::string_view Parameter = Rest.substr(Query + 1);
        Rest = Rest.substr(0, Query);
        // Even an empty query, as in "stun:example.org?", is refused here.
        if (!bTurn)
            return Fail(OutError, "Only TURN URLs take a transport.");
        constexpr std::string_view Key = "transport=";
        if (Parameter.size() < Key.size() || !EqualsNoCase(Parameter.substr(0, Key.size()), Key))
            return Fail(OutError, "The URL's query is not a transport.");
        // Everything after the key is the value, so a second parameter fails: "udp&x=1" is neither
        // udp nor tcp.
        const std::string_view Value = Parameter.substr(Key.size());
        if (EqualsNoCase(Value, "udp"))
        {
            if (bSecure)
                return Fail(OutError, "TURN over TLS cannot use UDP.");
        }
        else if (EqualsNoCase(Value, "tcp"))
        {
            // For turns, tcp names the transport beneath TLS, so the result stays Tls; only plain
            // turn changes to Tcp.
            Result.Transport = bSecure ? EIceServerTransport::Tls : EIceServerTransport::Tcp;
        }
        else
        {
            return Fail(OutError, "The transport is not udp or tcp.");
        }
    }
    if (Rest.rfind("//", 0) == 0 || Rest.find('@') != std::string_view::npos)
        return Fail(OutError, "The URL must be host and port only.");
    std::string_view Host;
    std::string_view PortText;
    // Brackets keep the address's own colons apart from the one before the port. In "[::1]:5000"
    // Close is 4, Host is the 3 characters "::1" and PortText is "5000".
    if (!Rest.empty() && Rest.front() == '[')
    {
        const size_t Close = Rest.find(']');
        if (Close == std::string_view::npos)
            return Fail(OutError, "The IPv6 address is not closed.");
        Host = Rest.substr(1, Close - 1);
        const std::string_view After = Rest.substr(Close + 1);
        if (!After.empty())
        {
            if (After.front() != ':')
                return Fail(OutError, "Text follows the IPv6 address.");
            PortText = After.substr(1);
            // An empty PortText later means that the default port stands, so a colon with nothing
            // after it has to be refused here.
            if (PortText.empty())
                return Fail(OutError, "The port is empty.");
        }
        for (char C : Host)
        {
            if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F') || C == ':' || C == '.'))
                return Fail(OutError, "The IPv6 address is malformed.");
        }
    }
    else
    {
        // Without a colon, PortColon is npos and Host takes all of Rest. An IPv6 address without
        // brackets does not get through: "::1" splits at its first colon and leaves an empty host.
        const size_t PortColon = Rest.find(':');
        Host = Rest.substr(0, PortColon);
        if (PortColon != std::string_view::npos)
        {
            PortText = Rest.substr(PortColon + 1);
            if (PortText.empty())
                return Fail(OutError, "The port is empty.");
        }
        for (char C : Host)
        {
            if (!IsHostCharacter(C))
                return Fail(OutError, "The host has a character a host name cannot have.");
        }
    }
    if (Host.empty())
        return Fail(OutError, "The URL has no host.");
    if (!PortText.empty())
    {
        uint32_t Port = 0;
        // Five digits reach at most 99999, so the sum below cannot overflow before the range
        // check. Leading zeros count: "00080" gives 80, "000080" is refused.
        if (PortText.size() > 5)
            return Fail(OutError, "The port is out of range.");
        for (char C : PortText)
        {
            if (C < '0' || C > '9')
                return Fail(OutError, "The port is not a number.");
            Port = Port * 10 + uint32_t(C - '0');
        }
        if (Port == 0 || Port > 65535)
            return Fail(OutError, "The port is out of range.");
        Result.Port = uint16_t(Port);
    }
    Result.Host = ToRtcString(Host);
    OutUrl = std::move(Result);
    return true;
}

// Gives one address as text. The lookup's result is used at once, so the caller waits for it.
bool ResolveHostAddress(const FRtcString& Host, FRtcString& OutAddress)
{
    unsigned char Bytes[16];
    // Only the return values matter; Bytes is scratch space, large enough for an IPv6 address. A
    // numeric host is passed on as written, without needing the socket layer.
    if (inet_pton(AF_INET, Host.c_str(), Bytes) == 1 || inet_pton(AF_INET6, Host.c_str(), Bytes) == 1)
    {
        OutAddress = Host;
        return true;
    }
    FSocketLayer* Layer = FSocketLayer::Get();
    if (Layer == nullptr)
        return false;
    const TUtf8ToWideBuffer Wide(Host.c_str());
    const FAddressQueryResult Result = Layer->GetAddressInfo(Wide.GetData(), nullptr, EAddressQueryFlags::None,
                                                             FInternedName(), ESocketKind::Datagram);
    if (Result.ReturnCode != ESocketErrorCode::SE_NO_ERROR)
        return false;
    // The first pass takes only IPv4 entries, the second the rest, so IPv4 wins wherever it stands
    // in the list: IPv6 A, IPv4 B, IPv4 C yields B.
    for (int Pass = 0; Pass < 2; ++Pass)
    {
        for (const FAddressQueryEntry& Entry : Result.Entries)
        {
            const bool bIpv4 = Entry.Family == ENetProtocolFamily::IPv4;
            if (!Entry.Address || bIpv4 != (Pass == 0))
                continue;
            const FWideString Text = Entry.Address->ToString(false);
            const TWideToUtf8Buffer Narrow(*Text, Text.Len(), 1);
            OutAddress = FRtcString(Narrow.GetData(), size_t(Narrow.GetLength()));
            // IPv6 text may come bracketed.
            if (OutAddress.size() > 2 && OutAddress.front() == '[' && OutAddress.back() == ']')
                OutAddress = OutAddress.substr(1, OutAddress.size() - 2);
            // The first entry that fits decides the outcome, and no later one is tried if its text
            // is empty.
            return !OutAddress.empty();
        }
    }
    return false;
}

// Stops at the first problem and returns it; an empty list is fine.
FRtcError ValidateIceServers(const TRtcVector<FRtcIceServer>& Servers)
{
    for (const FRtcIceServer& Server : Servers)
    {
        // Without this check the inner loop would have nothing to do and the server would pass.
        if (Server.Urls.empty())
            return FRtcError(ERtcErrorType::InvalidParameter, "An ICE server has no URL.");
        for (const FRtcString& Text : Server.Urls)
        {
            FIceServerUrl Url;
            FRtcString Why;
            if (!ParseIceServerUrl(Text, Url, Why))
                return FRtcError(ERtcErrorType::InvalidParameter, Why);
            // The parsed URL is needed only for its scheme: STUN servers may come without
            // credentials, while the length limit below holds for both kinds.
            const bool bTurn = Url.Scheme == EIceServerScheme::Turn || Url.Scheme == EIceServerScheme::Turns;
            if (bTurn && (Server.Username.empty() || Server.Password.empty()))
                return FRtcError(ERtcErrorType::InvalidParameter, "A TURN server needs a user name and a password.");
            // The credentials go into STUN attributes of 16-bit lengths; keep them far below that.
            if (Server.Username.size() > 512 || Server.Password.size() > 512)
                return FRtcError(ERtcErrorType::InvalidParameter, "The TURN credentials are too long.");
        }
    }
    return FRtcError::Ok();
}
} // namespace LibRtc
