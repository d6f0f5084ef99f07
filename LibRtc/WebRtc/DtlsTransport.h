/// \file FDtlsTransport: DTLS 1.2 over one ICE component, with the peer's certificate pinned by its fingerprint.
#pragma once

#include "Core/Memory/SdkHeapObject.h"
#include "LibRtc/WebRtc/RtcCertificate.h"
#include "LibRtc/WebRtc/SrtpSession.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace LibRtc
{
// What the DTLS transport needs from its owner; every call comes on the network thread.
class IDtlsSink
{
public:
    virtual ~IDtlsSink() = default;
    virtual void SendDtlsDatagram(const uint8_t* Data, size_t Size) = 0;
    // The handshake finished and the peer's certificate matched the fingerprint.
    virtual void OnDtlsConnected() = 0;
    virtual void OnDtlsData(const uint8_t* Data, size_t Size) = 0;
    // The peer sent close_notify.
    virtual void OnDtlsClosed() = 0;
    // Handshake failure, fingerprint mismatch, a fatal alert or a retransmission limit.
    virtual void OnDtlsFailed(const char* Reason) = 0;
    virtual void ScheduleDtlsTimer(uint32_t DelayMs) = 0;
};

// The SRTP master keys a DTLS-SRTP handshake exported (RFC 5764 section 4.2), sorted by direction for this side.
struct FDtlsSrtpKeys
{
    ESrtpSuite Suite = ESrtpSuite::AesCm128HmacSha1_80;
    uint8_t LocalKey[32] = {};
    uint8_t LocalSalt[14] = {};
    uint8_t RemoteKey[32] = {};
    uint8_t RemoteSalt[14] = {};
    size_t KeySize = 0;
    size_t SaltSize = 0;
    // Zeroes the keys.
    void Wipe();
};

// Network thread only. Datagrams are handed in one at a time (the owner demultiplexes by first byte, RFC 7983). A
// handshake flight leaves in as few datagrams as the link MTU of 1,200 bytes allows, the first time and when it is
// sent again; application data leaves one record per datagram.
class FDtlsTransport
{
public:
    TAV_SDK_HEAP_OBJECT
    FDtlsTransport(IDtlsSink& InSink, std::shared_ptr<FRtcCertificate> InCertificate);
    ~FDtlsTransport();

    // Client (a=setup:active) or server; the expected sha-256 fingerprint of the peer. With bSrtp the use_srtp
    // extension offers (or accepts) the GCM suites before AES-CM. False when OpenSSL fails.
    bool Start(bool bClient, const FRtcString& RemoteFingerprint, bool bSrtp = false);
    void HandleDatagram(const uint8_t* Data, size_t Size);
    // One record of application data; false when not connected or OpenSSL refuses.
    bool Send(const uint8_t* Data, size_t Size);
    void OnTimer();
    // Sends close_notify once; afterwards nothing is sent or received.
    void Close();
    bool IsConnected() const { return bConnected; }
    // After the handshake: the negotiated suite's keys, ours to send with, the peer's to receive with. False when
    // not connected or no SRTP profile was agreed.
    bool ExportSrtpKeys(FDtlsSrtpKeys& Out) const;

    // For the BIO and the verify callback.
    void WriteDatagram(const uint8_t* Data, size_t Size);
    int ReadPending(uint8_t* Out, int Capacity);
    bool CheckPeer(X509* Certificate);

private:
    void Pump();
    void Fail(const char* Reason);
    void ArmTimer();
    // Sends what was packed during an OpenSSL call.
    void SendPacked();
    // Lets OpenSSL send a flight whose timer ran out again, packed; false when the handshake timed out for good.
    bool SendFlightAgain();

    IDtlsSink& Sink;
    std::shared_ptr<FRtcCertificate> Certificate;
    FRtcString RemoteFingerprint;
    SSL_CTX* Context = nullptr;
    SSL* Ssl = nullptr;
    const uint8_t* PendingData = nullptr;
    size_t PendingSize = 0;
    // While set, writes are packed into Packed (whole writes, never split) instead of leaving at once.
    bool bPacking = false;
    FRtcBytes Packed;
    bool bClient = false;
    bool bConnected = false;
    bool bFinished = false;
    bool bPeerChecked = false;
};
} // namespace LibRtc
