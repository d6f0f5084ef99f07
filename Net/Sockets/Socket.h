/// \file Sockets: the abstract FSocketInterface and FWinSockSocket, one operating-system socket with its kind,
/// protocol and description.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Net/Sockets/SocketTypes.h"

#include <sys/types.h>

// A socket owns its handle (closed by Close or the destructor). No lock: one thread at a time. Calls are thin and
// synchronous; a bool result is true on success and the last error (the layer's GetLastErrorCode) tells why not.
// Made and destroyed only by the socket layer.
class FSocketInterface
{
public:
    TAV_SDK_HEAP_OBJECT

    FSocketInterface(ESocketKind InKind, const FWideString& InDescription) : Kind(InKind), Description(InDescription) {}
    FSocketInterface(const FSocketInterface&) = delete;
    FSocketInterface& operator=(const FSocketInterface&) = delete;
    virtual ~FSocketInterface() = default;

    virtual bool Shutdown(EShutdownDirection Direction) = 0;
    // True when a valid handle was closed; false for a socket already closed.
    virtual bool Close() = 0;
    virtual bool Bind(const FNetAddressInterface& Address) = 0;
    // A non-blocking connect still in progress counts as success.
    virtual bool Connect(const FNetAddressInterface& Address) = 0;
    virtual bool Listen(int32 Backlog) = 0;
    virtual bool HasPendingConnection(bool& bOutPending, const int64& WaitTicks) = 0;
    virtual bool HasPendingData(uint32& OutSize) = 0;
    virtual FSocketInterface* Accept(FNetAddressInterface& OutAddress, const FWideString& InDescription) = 0;
    virtual FSocketInterface* Accept(const FWideString& InDescription) = 0;
    virtual bool SendTo(const uint8* Data, int32 Count, int32& OutSent, const FNetAddressInterface& Destination) = 0;
    virtual bool Send(const uint8* Data, int32 Count, int32& OutSent) = 0;
    virtual bool RecvFrom(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                          ESocketRecvFlags Flags = ESocketRecvFlags::None) = 0;
    // On a stream socket a would-block read is true with 0 bytes; a 0-byte read after the peer closed is false.
    virtual bool Recv(uint8* Data, int32 Size, int32& OutRead, ESocketRecvFlags Flags = ESocketRecvFlags::None) = 0;
    // Not supported: always false.
    virtual bool RecvMulti() { return false; }
    virtual bool Wait(ESocketWaitFor Condition, int64 WaitTicks) = 0;
    virtual ESocketLinkState GetLinkState() = 0;
    virtual void GetAddress(FNetAddressInterface& OutAddress) = 0;
    virtual bool GetPeerAddress(FNetAddressInterface& OutAddress) = 0;
    virtual bool SetNonBlocking(bool bNonBlocking = true) = 0;
    virtual bool SetBroadcast(bool bAllow = true) = 0;
    virtual bool SetNoDelay(bool bNoDelay = true) = 0;
    virtual bool JoinMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface) = 0;
    virtual bool JoinMulticastGroup(const FNetAddressInterface& Group) = 0;
    virtual bool LeaveMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface) = 0;
    virtual bool LeaveMulticastGroup(const FNetAddressInterface& Group) = 0;
    virtual bool SetMulticastLoopback(bool bLoopback) = 0;
    virtual bool SetMulticastTtl(uint8 TimeToLive) = 0;
    virtual bool SetMulticastInterface(const FNetAddressInterface& Interface) = 0;
    virtual bool SetReuseAddr(bool bAllowReuse = true) = 0;
    virtual bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) = 0;
    // Does nothing.
    virtual bool SetIgnoredOption(bool = true) { return true; }
    virtual bool SetSendBufferSize(int32 Size, int32& OutNewSize) = 0;
    virtual bool SetReceiveBufferSize(int32 Size, int32& OutNewSize) = 0;
    // Not supported: always false.
    virtual bool SetUnsupportedOption(bool = true) { return false; }
    virtual int32 GetPortNo() = 0;
    virtual bool SetIpPktInfo(bool bEnable) = 0;
    // One datagram with the address it was sent to (packet information must be on, see SetIpPktInfo).
    virtual bool RecvFromWithPktInfo(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                                     FNetAddressInterface& OutDestination) = 0;
    virtual EProbeResult Probe(ESocketProbe State, int64 WaitTicks) = 0;

    ESocketKind GetKind() const { return Kind; }
    const FWideString& GetDescription() const { return Description; }
    FInternedName GetProtocol() const { return Protocol; }

protected:
    ESocketKind Kind;
    FWideString Description;
    FInternedName Protocol;
};

// A BSD-style socket over a file descriptor; the layer (for error names and accepted handles) must outlive it.
class FBsdSocket : public FSocketInterface
{
public:
    FBsdSocket(int32 InHandle, ESocketKind InKind, const FWideString& InDescription, FInternedName InProtocol,
               FWinSockSocketLayer* InLayer);
    ~FBsdSocket() override;

    bool Shutdown(EShutdownDirection Direction) override;
    bool Close() override;
    bool Bind(const FNetAddressInterface& Address) override;
    bool Connect(const FNetAddressInterface& Address) override;
    bool Listen(int32 Backlog) override;
    bool HasPendingConnection(bool& bOutPending, const int64& WaitTicks) override;
    bool HasPendingData(uint32& OutSize) override;
    FSocketInterface* Accept(FNetAddressInterface& OutAddress, const FWideString& InDescription) override;
    FSocketInterface* Accept(const FWideString& InDescription) override;
    bool SendTo(const uint8* Data, int32 Count, int32& OutSent, const FNetAddressInterface& Destination) override;
    bool Send(const uint8* Data, int32 Count, int32& OutSent) override;
    bool RecvFrom(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                  ESocketRecvFlags Flags = ESocketRecvFlags::None) override;
    bool Recv(uint8* Data, int32 Size, int32& OutRead, ESocketRecvFlags Flags = ESocketRecvFlags::None) override;
    bool Wait(ESocketWaitFor Condition, int64 WaitTicks) override;
    ESocketLinkState GetLinkState() override;
    void GetAddress(FNetAddressInterface& OutAddress) override;
    bool GetPeerAddress(FNetAddressInterface& OutAddress) override;
    bool SetNonBlocking(bool bNonBlocking = true) override;
    bool SetBroadcast(bool bAllow = true) override;
    bool SetNoDelay(bool bNoDelay = true) override;
    bool JoinMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface) override;
    bool JoinMulticastGroup(const FNetAddressInterface& Group) override;
    bool LeaveMulticastGroup(const FNetAddressInterface& Group, const FNetAddressInterface& Interface) override;
    bool LeaveMulticastGroup(const FNetAddressInterface& Group) override;
    bool SetMulticastLoopback(bool bLoopback) override;
    bool SetMulticastTtl(uint8 TimeToLive) override;
    bool SetMulticastInterface(const FNetAddressInterface& Interface) override;
    bool SetReuseAddr(bool bAllowReuse = true) override;
    bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) override;
    bool SetSendBufferSize(int32 Size, int32& OutNewSize) override;
    bool SetReceiveBufferSize(int32 Size, int32& OutNewSize) override;
    int32 GetPortNo() override;
    EProbeResult Probe(ESocketProbe State, int64 WaitTicks) override;

    // IPv6 sockets also serve IPv4-mapped peers; other sockets are left alone (true).
    bool SetDualStack();
    int32 GetHandle() const { return Handle; }
    double GetLastActivityTime() const { return LastActivityTime; }

protected:
    const char16_t* LastErrorName();
    bool ChangeMembership(const FNetAddressInterface& Group, const FNetAddressInterface* Interface, bool bJoin);
    // The Recv rule for a failed read: a stream that would block goes on with 0 bytes.
    bool IsStreamWouldBlock();
    // The rest of the Recv rules once the call returned Read.
    bool FinishRecv(ssize_t Read, int32& OutRead);

    int32 Handle;
    double LastActivityTime = 0.0;
    FWinSockSocketLayer* Layer;
};

// The socket the layer makes: packet information through recvmsg with IP_PKTINFO, and IPV6_RECVPKTINFO on IPv6
// sockets.
class FWinSockSocket final : public FBsdSocket
{
public:
    using FBsdSocket::FBsdSocket;

    bool SetIpPktInfo(bool bEnable) override;
    bool RecvFromWithPktInfo(uint8* Data, int32 Size, int32& OutRead, FNetAddressInterface& OutSource,
                             FNetAddressInterface& OutDestination) override;

private:
    // Set once packet information was switched on (the counterpart of WinSock's extended receive function).
    bool bReceiveMessageReady = false;
};
