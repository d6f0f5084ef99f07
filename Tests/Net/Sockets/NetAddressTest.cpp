/// \file Internet addresses: text and raw forms, printing, comparison across families, hashing and numeric parsing.
#include "Net/Sockets/NetAddress.h"
#include "Core/Containers/ContainerHashes.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace
{
// Copies the text into a standard string so that the test macros compare the characters. Two
// char16_t pointers would be compared as addresses.
std::u16string Text(const FWideString& Value)
{
    return std::u16string(*Value);
}

FSocketLayer& Layer()
{
    FSocketLayer* Found = FSocketLayer::Get();
    // The ASSERT macros need a function that returns void, so this one can only record a failure
    // and carry on.
    EXPECT_NE(Found, nullptr);
    return *Found;
}

// Gives null when the text does not parse. The port is a separate argument because
// ParseNumericAddress refuses text with a port and leaves the port at 0.
FNetAddressPtr Parse(const char16_t* Address, int32 Port = 0)
{
    FNetAddressPtr Out = Layer().ParseNumericAddress(FWideString(Address));
    if (Out)
        Out->SetPort(Port);
    return Out;
}

using NetAddress = TavTest::FProcessLogTest;
} // namespace

TEST_F(NetAddress, SetIpFromTextTable)
{
    struct FCase
    {
        const char16_t* Input;
        bool bValid;
        const char16_t* Expected; // ToString(true) after setting, starting from 9.9.9.9:4242
    };
    // Without brackets the last group of "fe80::1:80" is part of the address, so the port stays
    // 4242. An empty port keeps the old one, a port that is not a number becomes 0, and 70000
    // wraps to 70000 - 65536 = 4464. Text that is refused leaves the address and port untouched.
    const FCase Cases[] = {
        {u"1.2.3.4:80", true, u"1.2.3.4:80"},
        {u"[::1]:80", true, u"[::1]:80"},
        {u"[::1]:8080", true, u"[::1]:8080"},
        {u"::1", true, u"[::1]:4242"},
        {u"[::1]", true, u"[::1]:4242"},
        {u"fe80::1:80", true, u"[fe80::1:80]:4242"},
        {u"10.0.0.1:0", true, u"10.0.0.1:0"},
        {u"10.0.0.1:abc", true, u"10.0.0.1:0"},
        {u"10.0.0.1:", true, u"10.0.0.1:4242"},
        {u"10.0.0.1:70000", true, u"10.0.0.1:4464"},
        {u"::ffff:1.2.3.4", true, u"[::ffff:1.2.3.4]:4242"},
        {u"host.example", false, u"9.9.9.9:4242"},
        {u"host.example:80", false, u"9.9.9.9:4242"},
        {u"fe80::1%eth0", false, u"9.9.9.9:4242"},
        {u"[fe80::1%2]:80", false, u"9.9.9.9:4242"},
        {u"1.2.3.4:80:90", false, u"9.9.9.9:4242"},
        {u"", false, u"9.9.9.9:4242"},
        {u"[]:80", false, u"9.9.9.9:4242"},
        {u"1.2.3", false, u"9.9.9.9:4242"},
        {u"\uFF11.2.3.4", false, u"9.9.9.9:4242"},
    };
    for (const FCase& Case : Cases)
    {
        FNetAddressPtr Address = Parse(u"9.9.9.9", 4242);
        // Preset to the wrong answer, so a call that never writes the flag fails the check.
        bool bValid = !Case.bValid;
        Address->SetIp(Case.Input, bValid);
        EXPECT_EQ(bValid, Case.bValid) << std::string(Case.Input,
                                                      Case.Input + std::char_traits<char16_t>::length(Case.Input));
        EXPECT_EQ(Text(Address->ToString(true)), Case.Expected);
    }
}

TEST_F(NetAddress, TextThatDoesNotParseLogsTheSerializeWarning)
{
    // SetIp accepts the first two texts, as the table above shows. ParseNumericAddress takes a
    // bare address only: no port, no brackets and no names.
    EXPECT_FALSE(Layer().ParseNumericAddress(FWideString(u"1.2.3.4:80")));
    EXPECT_FALSE(Layer().ParseNumericAddress(FWideString(u"[::1]")));
    EXPECT_FALSE(Layer().ParseNumericAddress(FWideString(u"localhost")));
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].Text, u"Could not serialize 1.2.3.4:80, got error code SE_EINVAL [5]");
    EXPECT_EQ(Lines[1].Text, u"Could not serialize [::1], got error code SE_EINVAL [5]");
    EXPECT_EQ(Lines[2].Text, u"Could not serialize localhost, got error code SE_EINVAL [5]");
    for (const TavTest::FCapturedLogLine& Line : Lines)
    {
        EXPECT_EQ(Line.Category, "LogSockets");
        EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Warning));
    }

    FNetAddressPtr Four = Layer().ParseNumericAddress(FWideString(u"127.0.0.1"));
    ASSERT_TRUE(Four);
    EXPECT_EQ(Text(Four->ToString(false)), u"127.0.0.1");
    EXPECT_EQ(Four->GetPort(), 0);
    FNetAddressPtr Mapped = Layer().ParseNumericAddress(FWideString(u"::ffff:1.2.3.4"));
    ASSERT_TRUE(Mapped);
    // A mapped address stays IPv6; it is not turned into the IPv4 address it contains.
    EXPECT_EQ(Mapped->GetProtocol(), GetIPv6ProtocolName());
}

TEST_F(NetAddress, RawBytesOfEveryLength)
{
    for (int32 Count = 0; Count <= 20; ++Count)
    {
        FNetAddressPtr Address = Parse(u"10.1.2.3", 7777);
        TArray<uint8> Bytes;
        for (int32 Index = 0; Index < Count; ++Index)
            Bytes.Add(uint8(Index + 1));
        Address->SetRawIp(Bytes);
        if (Count == 4)
        {
            EXPECT_EQ(Text(Address->ToString(true)), u"1.2.3.4:7777");
            EXPECT_EQ(Address->GetRawIp(), Bytes);
        }
        else if (Count >= 16)
        {
            EXPECT_EQ(Address->GetProtocol(), GetIPv6ProtocolName()) << Count;
            EXPECT_EQ(Address->GetPort(), 7777) << "the port is kept";
            // Bytes after the sixteenth are ignored: with 20 given, 1 to 16 are kept.
            EXPECT_EQ(Address->GetRawIp(), TArray<uint8>(Bytes.GetData(), 16));
        }
        else
        {
            EXPECT_TRUE(Address->GetProtocol().IsNone()) << Count;
            EXPECT_EQ(Address->GetPort(), 0) << "the whole record is cleared";
            EXPECT_TRUE(Address->GetRawIp().IsEmpty());
            EXPECT_EQ(Text(Address->ToString(true)), u"") << "no family prints nothing, not even the port";
            // 28 is the size of sockaddr_in6, so an address without a family still reports the
            // IPv6 size.
            EXPECT_EQ(static_cast<FBsdNetAddress&>(*Address).GetStorageSize(), 28);
            EXPECT_FALSE(Address->IsValid());
        }
    }
}

TEST_F(NetAddress, HostOrderValueOnAnIPv6Address)
{
    FNetAddressPtr Address = Parse(u"::5", 99);
    Address->SetIp(uint32(0));
    EXPECT_EQ(Text(Address->ToString(true)), u"[::]:0");
    // Set again because the call above cleared it; otherwise the next check could not show that
    // the port is kept.
    Address->SetPort(99);
    Address->SetIp(uint32(0x7F000001));
    EXPECT_EQ(Text(Address->ToString(true)), u"[::ffff:127.0.0.1]:99");
    uint32 Back = 0;
    Address->GetIp(Back);
    EXPECT_EQ(Back, 0x7F000001u);
    Address->SetIp(0xFFFFFFFFu);
    EXPECT_EQ(Text(Address->ToString(true)), u"[ff02::1]:0");

    FNetAddressPtr Four = Layer().CreateAddress(0x0A000001u, 53);
    EXPECT_EQ(Text(Four->ToString(true)), u"10.0.0.1:53");
    Four->GetIp(Back);
    EXPECT_EQ(Back, 0x0A000001u);
}

TEST_F(NetAddress, ToStringDropsTheZone)
{
    // The record is filled by hand because SetIp refuses text with a zone, such as "fe80::1%eth0".
    sockaddr_in6 Record{};
    Record.sin6_family = AF_INET6;
    Record.sin6_port = htons(80);
    Record.sin6_scope_id = 1;
    inet_pton(AF_INET6, "fe80::1", &Record.sin6_addr);
    FNetAddressPtr Address = Layer().CreateAddress();
    static_cast<FBsdNetAddress&>(*Address).SetIp(reinterpret_cast<const sockaddr*>(&Record), sizeof(Record));
    EXPECT_EQ(Text(Address->ToString(true)), u"[fe80::1]:80");
    EXPECT_EQ(Text(Address->ToString(false)), u"fe80::1");
    // The scope id crosses the interface byte-swapped.
    EXPECT_EQ(static_cast<FBsdNetAddress&>(*Address).GetScopeId(), 0x01000000u);

    FNetAddressPtr Four = Parse(u"192.168.1.5", 7777);
    EXPECT_EQ(Text(Four->ToString(true)), u"192.168.1.5:7777");
    EXPECT_EQ(Text(Four->ToString(false)), u"192.168.1.5");
}

TEST_F(NetAddress, SameEndpointAcrossFamilies)
{
    struct FCase
    {
        const char16_t* A;
        int32 PortA;
        const char16_t* B;
        int32 PortB;
        bool bSame;
    };
    const FCase Cases[] = {
        {u"127.0.0.1", 80, u"::1", 80, true},
        {u"127.0.0.1", 80, u"::1", 81, false},
        {u"10.1.2.3", 5, u"::ffff:10.1.2.3", 5, true},
        {u"10.1.2.4", 5, u"::ffff:10.1.2.3", 5, false},
        {u"0.0.0.0", 5, u"::", 5, true},
        {u"224.0.0.1", 5, u"ff02::1", 5, true},
        {u"239.255.255.255", 5, u"ff12::9", 5, true},
        {u"240.0.0.1", 5, u"ff02::1", 5, false},
        {u"224.0.0.1", 5, u"ff05::1", 5, false},
        {u"10.0.0.1", 5, u"::1", 5, false},
        {u"::1", 5, u"::1", 5, true},
        {u"1.2.3.4", 5, u"1.2.3.4", 5, true},
    };
    for (const FCase& Case : Cases)
    {
        FNetAddressPtr A = Parse(Case.A, Case.PortA);
        FNetAddressPtr B = Parse(Case.B, Case.PortB);
        EXPECT_EQ(A->IsSameEndpoint(*B), Case.bSame) << int(&Case - Cases);
        // Asked both ways round, since the two families may take different paths and the answer
        // must not depend on the order.
        EXPECT_EQ(B->IsSameEndpoint(*A), Case.bSame) << int(&Case - Cases);
    }
    // Equality is exact: the forms of one endpoint in two families are not equal.
    EXPECT_FALSE(*Parse(u"127.0.0.1", 80) == *Parse(u"::1", 80));
    EXPECT_TRUE(*Parse(u"127.0.0.1", 80) == *Parse(u"127.0.0.1", 80));
    FNetAddressPtr NoneA = Layer().CreateAddress();
    NoneA->SetRawIp(TArray<uint8>());
    EXPECT_FALSE(*NoneA == *NoneA->Clone()) << "addresses of no protocol are never equal";
}

TEST_F(NetAddress, TypeHash)
{
    // The IPv4 hash is the host-order address plus 23 times the port: 0x7F000001 is 2130706433,
    // and 80 * 23 = 1840 brings it to 2130708273.
    EXPECT_EQ(Parse(u"127.0.0.1", 80)->GetTypeHash(), 2130708273u);
    // An IPv6 address is hashed through its printed form, port included, so a change to the
    // printing changes the hash as well.
    const FWideString Six(u"[::1]:80");
    EXPECT_EQ(Parse(u"::1", 80)->GetTypeHash(), CaselessWideCrc32(Six.Len(), *Six));
    FNetAddressPtr None = Layer().CreateAddress();
    None->SetRawIp(TArray<uint8>());
    EXPECT_EQ(None->GetTypeHash(), 0u);
}

TEST_F(NetAddress, SpecialAddressesNeedALayer)
{
    // Built without a layer, so the setters have nothing to ask for a default protocol. Each of
    // the three logs its own message and returns with the record unchanged.
    FBsdNetAddress Orphan(nullptr, GetIPv4ProtocolName());
    Orphan.SetPort(5);
    Orphan.SetAnyAddress();
    Orphan.SetBroadcastAddress();
    Orphan.SetLoopbackAddress();
    bool bValid = true;
    // The text is valid, but parsing needs the layer too. This call adds no line to the log, so
    // just three are expected.
    Orphan.SetIp(u"1.2.3.4", bValid);
    EXPECT_EQ(Text(Orphan.ToString(true)), u"0.0.0.0:5") << "nothing changed";
    const std::vector<std::u16string> Expected = {
        u"Could not determine the default protocol to use in SetAnyAddress!",
        u"Could not determine the default protocol to use in SetBroadcastAddress!",
        u"Could not determine the default protocol to use in SetLoopbackAddress!"};
    EXPECT_EQ(Device.TakeTexts(), Expected);

    FNetAddressPtr Six = Layer().CreateAddress(GetIPv6ProtocolName());
    Six->SetPort(5);
    Six->SetLoopbackAddress();
    EXPECT_EQ(Text(Six->ToString(true)), u"[::1]:0") << "the setters zero the record, port included";
    Six->SetBroadcastAddress();
    EXPECT_EQ(Text(Six->ToString(false)), u"ff02::1");
    FNetAddressPtr Four = Layer().CreateAddress();
    Four->SetBroadcastAddress();
    EXPECT_EQ(Text(Four->ToString(false)), u"255.255.255.255");
    Four->SetLoopbackAddress();
    // The loopback address counts as valid and the any address does not, so IsValid tells whether
    // an address was set, not whether it has a family.
    EXPECT_TRUE(Four->IsValid());
    Four->SetAnyAddress();
    EXPECT_FALSE(Four->IsValid());
}

TEST_F(NetAddress, CloneCopiesTheWholeRecord)
{
    FNetAddressPtr Address = Parse(u"fe80::1", 80);
    // ToString leaves the scope out, so comparing printed text would miss a clone that lost it.
    static_cast<FBsdNetAddress&>(*Address).SetScopeId(0x01000000u);
    FNetAddressPtr Copy = Address->Clone();
    // Compares the entire storage, including the bytes an IPv6 address does not use, and not just
    // the fields with a meaning.
    EXPECT_EQ(std::memcmp(&static_cast<FBsdNetAddress&>(*Copy).GetStorage(),
                          &static_cast<FBsdNetAddress&>(*Address).GetStorage(), sizeof(sockaddr_storage)),
              0);
    Address->DumpAddrData();
    EXPECT_EQ(Device.TakeTexts(),
              std::vector<std::u16string>{
                  u"Dumping Addr Data : Addr = [fe80::1]:80 Protocol = IPv6 Port = 80 PlatformPort = 80"});
}
