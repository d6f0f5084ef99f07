/// \file Real TCP and UDP sockets on 127.0.0.1 and ::1: connecting in progress, would-block reads, peer close,
/// datagram destinations through packet information, and the protocol checks.
#include "Net/Sockets/Socket.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace
{
FSocketLayer& Layer()
{
    return *FSocketLayer::Get();
}

FInternedName Stream()
{
    return FInternedName::FromFixed(EFixedName::Stream);
}

FInternedName DGram()
{
    return FInternedName::FromFixed(EFixedName::DGram);
}

// Port 0 suits binding, where the system then picks a free port; a destination needs the real
// port, read back with GetPortNo.
FNetAddressPtr Loopback(FInternedName Protocol, int32 Port = 0)
{
    FNetAddressPtr Address = Layer().CreateAddress(Protocol);
    Address->SetLoopbackAddress();
    Address->SetPort(Port);
    return Address;
}

// Sockets go back to the layer that made them instead of through delete. unique_ptr skips the
// deleter for null, so a failed creation needs no special case.
struct FSocketDeleter
{
    void operator()(FSocketInterface* Socket) const { Layer().DestroySocket(Socket); }
};
using FSocketPtr = std::unique_ptr<FSocketInterface, FSocketDeleter>;

FSocketPtr Make(FInternedName Kind, FInternedName Protocol)
{
    return FSocketPtr(Layer().CreateSocket(Kind, FWideString(u"test"), Protocol));
}

// A listener on loopback with an accepted peer and a non-blocking client.
struct FTcpPair
{
    FSocketPtr Listener;
    FSocketPtr Client;
    FSocketPtr Server;

    // The checks are EXPECT ones because fatal ASSERT macros cannot be used in a constructor. A
    // failed step is therefore reported, but the later steps still run.
    explicit FTcpPair(FInternedName Protocol)
    {
        Listener = Make(Stream(), Protocol);
        EXPECT_TRUE(Listener->Bind(*Loopback(Protocol)));
        EXPECT_TRUE(Listener->Listen(4));
        // The listener was bound to port 0, so the port the system chose has to be read back
        // before the client can connect.
        const int32 Port = Listener->GetPortNo();
        EXPECT_GT(Port, 0);
        Client = Make(Stream(), Protocol);
        // Must come before Connect: a non-blocking connect returns at once while the handshake is
        // still running, which lets a single thread play both ends.
        EXPECT_TRUE(Client->SetNonBlocking(true));
        EXPECT_TRUE(Client->Connect(*Loopback(Protocol, Port))) << "a connect in progress counts as success";
        bool bPending = false;
        // Waits up to two seconds for the connection to reach the listener, so that the Accept
        // below has something to take.
        EXPECT_TRUE(Listener->HasPendingConnection(bPending, 2 * SocketTicksPerSecond));
        EXPECT_TRUE(bPending);
        FNetAddressPtr Peer = Layer().CreateAddress(Protocol);
        Server.reset(Listener->Accept(*Peer, FWideString(u"accepted")));
        EXPECT_TRUE(Server);
        // Becoming writable is how the client learns that its connect has finished. Without this
        // wait, a test could use the socket too early.
        EXPECT_TRUE(Client->Wait(ESocketWaitFor::WaitForWrite, 2 * SocketTicksPerSecond));
        EXPECT_EQ(Peer->GetProtocol(), Protocol);
        // The client's port is chosen by the system, so the expected address borrows the port from
        // Peer itself; only the address part is really checked.
        EXPECT_TRUE(Peer->IsSameEndpoint(*Loopback(Protocol, Peer->GetPort())));
    }
};

using Sockets = TavTest::FProcessLogTest;
} // namespace

TEST_F(Sockets, StreamReadsWouldBlockThenDataThenPeerClose)
{
    for (const FInternedName Protocol : {GetIPv4ProtocolName(), GetIPv6ProtocolName()})
    {
        FTcpPair Pair(Protocol);
        uint8 Buffer[64];
        // -7 is a value Recv would not produce, so reading 0 afterwards proves that the call wrote
        // the count.
        int32 Read = -7;
        EXPECT_TRUE(Pair.Client->Recv(Buffer, sizeof(Buffer), Read)) << "would block: true with nothing read";
        EXPECT_EQ(Read, 0);

        int32 Sent = 0;
        EXPECT_TRUE(Pair.Server->Send(reinterpret_cast<const uint8*>("hello"), 5, Sent));
        EXPECT_EQ(Sent, 5);
        ASSERT_TRUE(Pair.Client->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
        uint32 Pending = 0;
        EXPECT_TRUE(Pair.Client->HasPendingData(Pending));
        EXPECT_EQ(Pending, 5u);
        // Peek copies two bytes but leaves them queued, which is why the next Recv still returns
        // all five bytes of "hello".
        EXPECT_TRUE(Pair.Client->Recv(Buffer, 2, Read, ESocketRecvFlags::Peek));
        EXPECT_EQ(Read, 2);
        EXPECT_TRUE(Pair.Client->Recv(Buffer, sizeof(Buffer), Read));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer), size_t(Read)), "hello");
        EXPECT_EQ(Pair.Client->GetLinkState(), ESocketLinkState::Connected);

        EXPECT_TRUE(Pair.Server->Close());
        EXPECT_FALSE(Pair.Server->Close()) << "a second close has no handle";
        // The peer's close also makes the socket readable, so this wait ends without any data
        // arriving.
        ASSERT_TRUE(Pair.Client->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
        Read = -7;
        // Both "nothing yet" and "peer closed" give a count of 0. Only the return value separates
        // them: true for would-block, false for a closed peer.
        EXPECT_FALSE(Pair.Client->Recv(Buffer, sizeof(Buffer), Read)) << "a 0-byte read after peer close";
        EXPECT_EQ(Read, 0);

        // Here the sending side's own handle is gone. A failed send reports -1 in the count, not
        // 0.
        EXPECT_FALSE(Pair.Server->Send(reinterpret_cast<const uint8*>("x"), 1, Sent));
        EXPECT_EQ(Sent, -1);
        EXPECT_EQ(Pair.Server->Probe(ESocketProbe::Readable, -1), EProbeResult::EncounteredError)
            << "a closed socket never waits forever";
    }
    // Checked after both protocols: would-block reads, a peer close and calls on a closed socket
    // all stay out of the log.
    EXPECT_TRUE(Device.TakeLines().empty());
}

TEST_F(Sockets, SendAfterPeerResetFailsWithoutSignal)
{
    FTcpPair Pair(GetIPv4ProtocolName());
    // Lingering with a time of 0 makes the close send a reset instead of an orderly shutdown,
    // which is the condition this test needs.
    ASSERT_TRUE(Pair.Server->SetLinger(true, 0));
    Pair.Server.reset();
    uint8 Byte = 1;
    int32 Sent = 0;
    bool bFailed = false;
    ESocketErrorCode Code = ESocketErrorCode::SE_NO_ERROR;
    // The reset arrives on its own time, so the first sends may still succeed. The loop allows 50
    // attempts with waits of up to 10 ms each, about half a second in all.
    for (int32 Attempt = 0; Attempt < 50; ++Attempt)
    {
        if (!Pair.Client->Send(&Byte, 1, Sent))
        {
            bFailed = true;
            // Read straight after the failed send, before another call can replace the last error.
            Code = Layer().GetLastErrorCode();
            break;
        }
        Pair.Client->Wait(ESocketWaitFor::WaitForRead, SocketTicksPerSecond / 100);
    }
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(Sent, -1);
    // Which error shows depends on timing: the reset itself, or a broken pipe, which the error
    // table maps to SE_ESHUTDOWN. Reaching this line also shows that no SIGPIPE ended the process.
    EXPECT_TRUE(Code == ESocketErrorCode::SE_ECONNRESET || Code == ESocketErrorCode::SE_ESHUTDOWN) << int(Code);
}

TEST_F(Sockets, RefusedConnectShowsAsError)
{
    // A port nobody listens on: bind one, note it, close it.
    int32 Port;
    {
        // The inner block destroys this socket before the client connects, which frees the port
        // while its number is kept.
        FSocketPtr Probe = Make(Stream(), GetIPv4ProtocolName());
        ASSERT_TRUE(Probe->Bind(*Loopback(GetIPv4ProtocolName())));
        Port = Probe->GetPortNo();
    }
    FSocketPtr Client = Make(Stream(), GetIPv4ProtocolName());
    ASSERT_TRUE(Client->SetNonBlocking(true));
    // The non-blocking connect still returns true here; the refusal is only seen through the error
    // probe below.
    EXPECT_TRUE(Client->Connect(*Loopback(GetIPv4ProtocolName(), Port)));
    // The loop goes on only while the probe answers No, so a refusal or a failed probe ends it
    // early. 200 probes of up to 10 ms bound it to about two seconds.
    EProbeResult Error = EProbeResult::No;
    for (int32 Attempt = 0; Attempt < 200 && Error == EProbeResult::No; ++Attempt)
        Error = Client->Probe(ESocketProbe::HasError, SocketTicksPerSecond / 100);
    EXPECT_EQ(Error, EProbeResult::Yes);
    EXPECT_EQ(Client->GetLinkState(), ESocketLinkState::ConnectionError);
    // Starts as true so that the check below proves the failing call resets it.
    bool bPending = true;
    EXPECT_FALSE(Client->HasPendingConnection(bPending, 0));
    EXPECT_FALSE(bPending);
}

TEST_F(Sockets, SocketRules)
{
    FSocketPtr Tcp = Make(Stream(), GetIPv4ProtocolName());
    EXPECT_FALSE(Tcp->Shutdown(EShutdownDirection(3)));
    EXPECT_TRUE(Tcp->SetNoDelay(true));
    EXPECT_TRUE(Tcp->SetReuseAddr(true));
    EXPECT_TRUE(Tcp->SetLinger(true, 2));
    int32 NewSize = 0;
    EXPECT_TRUE(Tcp->SetSendBufferSize(65536, NewSize));
    // Linux reports twice the requested buffer size to leave room for its own bookkeeping, so the
    // test asks for at least 65536 and not for equality.
    EXPECT_GE(NewSize, 65536);
    EXPECT_TRUE(Tcp->SetReceiveBufferSize(65536, NewSize));
    EXPECT_GE(NewSize, 65536);
    EXPECT_TRUE(Tcp->SetIgnoredOption());
    EXPECT_FALSE(Tcp->SetUnsupportedOption());
    EXPECT_FALSE(Tcp->RecvMulti());
    EXPECT_EQ(Tcp->GetKind(), ESocketKind::Streaming);
    FNetAddressPtr Peer = Layer().CreateAddress();
    EXPECT_FALSE(Tcp->GetPeerAddress(*Peer));
    // The exact comparison also proves that none of the option calls above logged anything.
    EXPECT_EQ(Device.TakeTexts(),
              std::vector<std::u16string>{u"Failed to read address for socket (SE_ENOTCONN) with error -1"});

    // Protocol checks refuse before any call.
    FSocketPtr Six = Make(Stream(), GetIPv6ProtocolName());
    EXPECT_FALSE(Six->Bind(*Loopback(GetIPv4ProtocolName())));
    EXPECT_FALSE(Six->Connect(*Loopback(GetIPv4ProtocolName(), 9)));
    FSocketPtr Udp = Make(DGram(), FInternedName());
    ASSERT_TRUE(Udp);
    EXPECT_EQ(Udp->GetKind(), ESocketKind::Datagram);
    EXPECT_EQ(Udp->GetProtocol(), GetIPv4ProtocolName()) << "protocol None makes an IPv4 socket";
    // A protocol mismatch is refused before the count is written, so 1234 survives. A send that
    // fails on a closed socket sets it to -1, as checked further down.
    int32 Sent = 1234;
    EXPECT_FALSE(Udp->SendTo(reinterpret_cast<const uint8*>("x"), 1, Sent, *Loopback(GetIPv6ProtocolName(), 9)));
    EXPECT_EQ(Sent, 1234) << "untouched";
    const std::vector<std::u16string> Expected = {
        u"Tried to bind address with protocol IPv4 to a socket with protocol IPv6",
        u"Tried to connect with an address with protocol IPv4 using a socket with protocol IPv6",
        u"Destination protocol of 'IPv6' does not match protocol: 'IPv4' for address: '[::1]:9'"};
    EXPECT_EQ(Device.TakeTexts(), Expected);

    EXPECT_TRUE(Udp->SetNoDelay(true)) << "datagram sockets: true without a call";
    EXPECT_TRUE(Udp->SetBroadcast(true));
    EXPECT_TRUE(Udp->SetMulticastLoopback(true));
    EXPECT_TRUE(Udp->SetMulticastTtl(4));
    EXPECT_TRUE(Udp->SetMulticastInterface(*Loopback(GetIPv4ProtocolName())));
    EXPECT_TRUE(Tcp->Close());
    EXPECT_FALSE(Tcp->Close());
    EXPECT_FALSE(Tcp->Send(reinterpret_cast<const uint8*>("x"), 1, Sent));
    EXPECT_EQ(Sent, -1);
    // Without a handle the port reads as 0, and the failed address query logs one line of its own.
    EXPECT_EQ(Tcp->GetPortNo(), 0);
    EXPECT_EQ(Device.TakeTexts(), std::vector<std::u16string>{u"Failed to read address for socket (SE_EBADF)"});
}

TEST_F(Sockets, DatagramsAndTheirDestinations)
{
    for (const FInternedName Protocol : {GetIPv4ProtocolName(), GetIPv6ProtocolName()})
    {
        FSocketPtr Receiver = Make(DGram(), Protocol);
        ASSERT_TRUE(Receiver->Bind(*Loopback(Protocol)));
        ASSERT_TRUE(Receiver->SetNonBlocking(true));
        const int32 Port = Receiver->GetPortNo();
        uint8 Buffer[32];
        int32 Read = -7;
        FNetAddressPtr Source = Layer().CreateAddress(Protocol);
        FNetAddressPtr Destination = Layer().CreateAddress(Protocol);
        // Unlike a stream's Recv, RecvFrom returns false when nothing is waiting. It has to,
        // because true with a count of 0 means that an empty datagram arrived.
        EXPECT_FALSE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source)) << "no datagram waiting";
        EXPECT_EQ(Read, 0);
        EXPECT_FALSE(Receiver->RecvFromWithPktInfo(Buffer, sizeof(Buffer), Read, *Source, *Destination))
            << "packet information is off";

        FSocketPtr Sender = Make(DGram(), Protocol);
        int32 Sent = 0;
        EXPECT_TRUE(Sender->SendTo(reinterpret_cast<const uint8*>("ab"), 2, Sent, *Loopback(Protocol, Port)));
        EXPECT_EQ(Sent, 2);
        // An empty datagram is still queued as a message of its own, so it takes a separate
        // receive after "ab".
        EXPECT_TRUE(Sender->SendTo(nullptr, 0, Sent, *Loopback(Protocol, Port)));
        ASSERT_TRUE(Receiver->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
        EXPECT_TRUE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source));
        EXPECT_EQ(Read, 2);
        // The sender was not bound explicitly; its first SendTo made the system assign a port,
        // which both ends must now agree on.
        EXPECT_EQ(Source->GetPort(), Sender->GetPortNo());
        ASSERT_TRUE(Receiver->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
        EXPECT_TRUE(Receiver->RecvFrom(Buffer, sizeof(Buffer), Read, *Source)) << "an empty datagram is a success";
        EXPECT_EQ(Read, 0);

        ASSERT_TRUE(Receiver->SetIpPktInfo(true));
        EXPECT_TRUE(Sender->SendTo(reinterpret_cast<const uint8*>("xyz"), 3, Sent, *Loopback(Protocol, Port)));
        ASSERT_TRUE(Receiver->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
        // Packet information carries the destination address but no port. The preset 77 must
        // survive the call, which shows that only the address part is filled in.
        Destination->SetPort(77);
        EXPECT_TRUE(Receiver->RecvFromWithPktInfo(Buffer, sizeof(Buffer), Read, *Source, *Destination));
        EXPECT_EQ(Read, 3);
        EXPECT_TRUE(Destination->IsSameEndpoint(*Loopback(Protocol, 77)))
            << std::u16string(*Destination->ToString(true)).size();
        EXPECT_EQ(Source->GetPort(), Sender->GetPortNo());
    }
    // An IPv6 socket wants an IPv6 destination address.
    FSocketPtr Six = Make(DGram(), GetIPv6ProtocolName());
    ASSERT_TRUE(Six->SetIpPktInfo(true));
    uint8 Buffer[4];
    int32 Read = 0;
    // With no protocol given, the layer makes an IPv4 address. The IPv6 socket refuses it, and the
    // empty log below shows that it does so silently.
    FNetAddressPtr Four = Layer().CreateAddress();
    EXPECT_FALSE(Six->RecvFromWithPktInfo(Buffer, sizeof(Buffer), Read, *Four, *Four));
    EXPECT_TRUE(Device.TakeLines().empty());
}

TEST_F(Sockets, DualStackServesMappedPeers)
{
    FSocketPtr Receiver = Make(DGram(), GetIPv6ProtocolName());
    FNetAddressPtr Any = Layer().CreateAddress(GetIPv6ProtocolName());
    // Binding to the IPv6 any-address lets one socket take IPv4 traffic too, as long as the socket
    // is not restricted to IPv6.
    Any->SetAnyAddress();
    ASSERT_TRUE(Receiver->Bind(*Any));
    ASSERT_TRUE(Receiver->SetIpPktInfo(true));
    FSocketPtr Sender = Make(DGram(), GetIPv4ProtocolName());
    int32 Sent = 0;
    ASSERT_TRUE(Sender->SendTo(reinterpret_cast<const uint8*>("m"), 1, Sent,
                               *Loopback(GetIPv4ProtocolName(), Receiver->GetPortNo())));
    ASSERT_TRUE(Receiver->Wait(ESocketWaitFor::WaitForRead, 2 * SocketTicksPerSecond));
    uint8 Buffer[4];
    int32 Read = 0;
    FNetAddressPtr Source = Layer().CreateAddress(GetIPv6ProtocolName());
    FNetAddressPtr Destination = Layer().CreateAddress(GetIPv6ProtocolName());
    EXPECT_TRUE(Receiver->RecvFromWithPktInfo(Buffer, sizeof(Buffer), Read, *Source, *Destination));
    // The IPv4 destination appears in its mapped IPv6 form because the receiving socket is IPv6.
    EXPECT_EQ(std::u16string(*Destination->ToString(false)), u"::ffff:127.0.0.1");
    // IsSameEndpoint must treat a mapped address and the plain IPv4 one as equal: Source was
    // created as IPv6 but is compared with 127.0.0.1.
    EXPECT_TRUE(Source->IsSameEndpoint(*Loopback(GetIPv4ProtocolName(), Sender->GetPortNo())));
}

TEST_F(Sockets, FailedCreationLogsTwice)
{
    // One creation first: the sanitizers' first look at a type needs a descriptor of their own.
    FSocketLayer& SocketLayer = Layer();
    // The returned pointer is a temporary, so this socket is destroyed at once and holds no
    // descriptor during the test.
    Make(Stream(), GetIPv4ProtocolName());
    Device.TakeLines();
    rlimit Saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
    rlimit None = Saved;
    // A soft limit of 0 makes the creation of new descriptors fail, while those already open keep
    // working. The hard limit stays as it was, so the old value can be restored without
    // privileges.
    None.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &None), 0);
    FSocketInterface* Socket = SocketLayer.CreateSocket(Stream(), FWideString(u"doomed"), GetIPv4ProtocolName());
    // Restored before any result is checked, so that a failure report and later tests can open
    // files again.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Saved), 0);
    EXPECT_EQ(Socket, nullptr);
    // This constructor makes two copies of the same line: one failed creation is logged twice.
    const std::vector<std::u16string> Expected(2, u"Failed to create socket Stream [doomed]");
    EXPECT_EQ(Device.TakeTexts(), Expected);
}
