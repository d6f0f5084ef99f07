/// \file FSctpTransport: one SCTP association over DTLS on the process-wide usrsctp, and that usrsctp's lifetime.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

struct socket;

namespace LibRtc
{
class FRtcThread;

// RFC 8831 payload protocol ids.
enum ESctpPpid : uint32_t
{
    PpidDcep = 50,
    PpidString = 51,
    PpidBinary = 53,
    PpidStringEmpty = 56,
    PpidBinaryEmpty = 57,
};

// What the association needs from its owner; every call comes on the owner's network thread.
class ISctpSink
{
public:
    virtual ~ISctpSink() = default;
    virtual void SendSctpPacket(const uint8_t* Data, size_t Size) = 0;
    virtual void OnSctpUp() = 0;
    // One whole message (reassembled up to the local limit).
    virtual void OnSctpMessage(uint16_t Stream, uint32_t Ppid, FRtcBytes Message) = 0;
    // The peer reset these incoming streams (it closed those channels).
    virtual void OnSctpStreamsReset(const TRtcVector<uint16_t>& Streams) = 0;
    // Room in the send buffer again.
    virtual void OnSctpReadyToSend() = 0;
    // ABORT, shutdown or lost association. bGaveUp: lost to our own retransmissions going unanswered, not ended
    // by the peer.
    virtual void OnSctpClosed(bool bGaveUp) = 0;
};

// The reliability of one message.
struct FSctpSendOptions
{
    bool bUnordered = false;
    int32_t MaxRetransmits = -1;    // -1: unset
    int32_t MaxPacketLifeTime = -1; // milliseconds; -1: unset
};

// Network thread only, except that usrsctp's own callbacks (any thread) only hand copies to that thread. Each
// association registers an address of its own, a number never reused, so two in one process never mix.
// usrsctp is made on the first association (usrsctp_init_nothreads: no threads or raw sockets of its own, timers
// driven by the layer's "TAVRtcSctpTimer" thread) and finished by that thread after the last.
class FSctpTransport : public std::enable_shared_from_this<FSctpTransport>
{
public:
    // We advertise this limit and reassemble incoming messages up to it.
    static constexpr uint32_t LocalMaxMessageSize = 262144;

    FSctpTransport(ISctpSink& InSink, FRtcThread& InNetworkThread);
    ~FSctpTransport();

    // Opens the socket and connects (both sides connect; SCTP resolves the collision). False when usrsctp fails.
    bool Start(uint16_t LocalPort, uint16_t RemotePort);
    // An SCTP packet that DTLS decrypted.
    void HandlePacket(const uint8_t* Data, size_t Size);
    // 1: sent; 0: no room now (try again on OnSctpReadyToSend); -1: refused.
    int Send(uint16_t Stream, uint32_t Ppid, const uint8_t* Data, size_t Size, const FSctpSendOptions& Options);
    // Resets our outgoing side of these streams (queued while a reset is running).
    void ResetStreams(const TRtcVector<uint16_t>& Streams);
    // Aborts the association and closes the socket; afterwards nothing reaches the sink.
    void Close();
    bool IsUp() const { return bUp; }
    // The primary path's retransmission time-out (0 when not up).
    uint32_t GetCurrentRtoMs() const;

    // usrsctp callbacks, forwarded on the network thread.
    void OnReceive(FRtcBytes Data, uint16_t Stream, uint32_t Ppid, int Flags);
    void OnSendSpace();
    void* GetAddress() const { return Address; }

private:
    void HandleNotification(const uint8_t* Data, size_t Size);
    void FlushResets();

    ISctpSink& Sink;
    FRtcThread& NetworkThread;
    struct socket* Socket = nullptr;
    void* Address = nullptr;
    bool bAcquired = false;
    bool bUp = false;
    bool bClosed = false;
    FRtcBytes Partial;
    uint16_t PartialStream = 0;
    uint32_t PartialPpid = 0;
    bool bPartialTooBig = false;
    TRtcVector<uint16_t> PendingResets;
    bool bResetRunning = false;
};

// How many associations are open in the process and whether usrsctp is up (for tests).
int32_t GetSctpAssociationCount();
bool IsSctpRunning();
// Where no association can come any more (a factory whose threads have stopped): when the last one has gone, waits
// for the timer thread to finish usrsctp (it gives up after about five seconds) and joins it. Not on a network
// thread.
void WaitForSctpFinish();
// DATA chunks retransmitted by every association of the process (usrsctp counts no further).
uint32_t GetSctpRetransmissions();
} // namespace LibRtc
