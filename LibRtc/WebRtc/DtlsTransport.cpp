/// \file DTLS on OpenSSL with a datagram BIO of our own: each datagram handed in is one read; what a handshake step
/// writes is packed into as few datagrams as the link MTU allows.
#include "LibRtc/WebRtc/DtlsTransport.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>

namespace LibRtc
{
namespace
{
// Runs a DTLS 1.2 handshake and its data over datagrams that the owner carries, and derives the
// SRTP keys from the result. Start sets up OpenSSL and sends a client's first flight; after that
// HandleDatagram and OnTimer drive the handshake, and Pump moves it on and reads what was
// decrypted. OpenSSL reaches back through the BIO and the verify callback, which find the
// transport by raw pointers stored in Start. Results go to the sink, and bFinished ends all
// further work once the connection has closed or failed.
constexpr long LinkMtu = 1200;

int BioWrite(BIO* Bio, const char* Data, int Size)
{
    auto* Transport = static_cast<FDtlsTransport*>(BIO_get_data(Bio));
    if (Transport == nullptr || Size < 0)
        return -1;
    // The write is reported as complete whatever becomes of the datagram; a lost handshake flight
    // is made good by the retransmission timer.
    Transport->WriteDatagram(reinterpret_cast<const uint8_t*>(Data), size_t(Size));
    return Size;
}

int BioRead(BIO* Bio, char* Out, int Capacity)
{
    auto* Transport = static_cast<FDtlsTransport*>(BIO_get_data(Bio));
    BIO_clear_retry_flags(Bio);
    const int Read = Transport != nullptr ? Transport->ReadPending(reinterpret_cast<uint8_t*>(Out), Capacity) : 0;
    if (Read <= 0)
    {
        // The retry flag makes SSL_get_error answer SSL_ERROR_WANT_READ. Without it an empty read
        // would look like a broken connection and Pump would fail the transport.
        BIO_set_retry_read(Bio);
        return -1;
    }
    return Read;
}

long BioCtrl(BIO*, int Command, long, void*)
{
    switch (Command)
    {
    // A flush has nothing to do here but must report success, or OpenSSL takes the handshake step
    // as failed.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
        return LinkMtu;
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING:
        return 0;
    default:
        return 0;
    }
}

int BioCreate(BIO* Bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(Bio, 1);
    return 1;
}

// Made once for every transport of the process; OpenSSL's block is given back when the library is unloaded.
struct FDatagramMethod
{
    BIO_METHOD* Method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tav-dtls-datagram");
    FDatagramMethod()
    {
        BIO_meth_set_write(Method, BioWrite);
        BIO_meth_set_read(Method, BioRead);
        BIO_meth_set_ctrl(Method, BioCtrl);
        BIO_meth_set_create(Method, BioCreate);
    }
    ~FDatagramMethod() { BIO_meth_free(Method); }
};

BIO_METHOD* DatagramMethod()
{
    static TNeverDestroyed<FDatagramMethod> Made;
    return Made->Method;
}

int VerifyPeer(int, X509_STORE_CTX* Store)
{
    // The peer's certificate is self-signed; it is pinned by the signalled fingerprint instead of a chain.
    SSL* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* Transport = Ssl != nullptr ? static_cast<FDtlsTransport*>(SSL_get_app_data(Ssl)) : nullptr;
    if (Transport == nullptr)
        return 0;
    // Only the peer's own certificate, at depth 0, is compared with the fingerprint. Pump refuses
    // the connection if that comparison has not succeeded.
    if (X509_STORE_CTX_get_error_depth(Store) != 0)
        return 1;
    return Transport->CheckPeer(X509_STORE_CTX_get_current_cert(Store)) ? 1 : 0;
}
} // namespace

FDtlsTransport::FDtlsTransport(IDtlsSink& InSink, std::shared_ptr<FRtcCertificate> InCertificate)
    : Sink(InSink), Certificate(std::move(InCertificate))
{
}

FDtlsTransport::~FDtlsTransport()
{
    if (Ssl != nullptr)
        SSL_free(Ssl);
    if (Context != nullptr)
        SSL_CTX_free(Context);
}

bool FDtlsTransport::Start(bool bInClient, const FRtcString& InRemoteFingerprint, bool bSrtp)
{
    // A transport starts once; a second call is refused.
    if (Ssl != nullptr || !Certificate)
        return false;
    bClient = bInClient;
    RemoteFingerprint = InRemoteFingerprint;
    Context = SSL_CTX_new(DTLS_method());
    if (Context == nullptr)
        return false;
    SSL_CTX_set_min_proto_version(Context, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(Context, DTLS1_2_VERSION);
    SSL_CTX_set_cipher_list(Context, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                     "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                     "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305");
    SSL_CTX_set_verify(Context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyPeer);
    // A datagram read in part loses its remainder, so OpenSSL has to take in each one whole.
    SSL_CTX_set_read_ahead(Context, 1);
    // OpenSSL returns 0 on success here.
    if (bSrtp &&
        SSL_CTX_set_tlsext_use_srtp(Context, "SRTP_AEAD_AES_128_GCM:SRTP_AEAD_AES_256_GCM:SRTP_AES128_CM_SHA1_80") != 0)
        return false;
    if (SSL_CTX_use_certificate(Context, Certificate->GetCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(Context, Certificate->GetKey()) != 1)
        return false;
    Ssl = SSL_new(Context);
    if (Ssl == nullptr)
        return false;
    // This pointer and the one in the BIO are raw, so the transport must stay at its address while
    // Ssl exists.
    SSL_set_app_data(Ssl, this);
    BIO* Bio = BIO_new(DatagramMethod());
    if (Bio == nullptr)
        return false;
    BIO_set_data(Bio, this);
    // Each of the two calls below takes over one reference, and BIO_new gave just one.
    BIO_up_ref(Bio);
    SSL_set0_rbio(Ssl, Bio);
    SSL_set0_wbio(Ssl, Bio);
    // OpenSSL then keeps to the MTU set on the next line instead of asking the BIO for one.
    SSL_set_options(Ssl, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_RENEGOTIATION);
    SSL_set_mtu(Ssl, LinkMtu);
    if (bClient)
        SSL_set_connect_state(Ssl);
    else
        SSL_set_accept_state(Ssl);
    // A client sends its first flight from here, while a server finds nothing to read and waits.
    // True means set up, not connected; the outcome comes through the sink.
    Pump();
    return true;
}

void FDtlsTransport::WriteDatagram(const uint8_t* Data, size_t Size)
{
    if (!bPacking)
        return Sink.SendDtlsDatagram(Data, Size);
    // OpenSSL packs a flight it sends first, but flushes after each message of one it sends again (on its timer, or
    // when the peer repeats its last flight): five datagrams where one went, each lost on its own. A write is one or
    // more whole records; it joins the datagram being packed while the two fit in the MTU.
    if (!Packed.empty() && Packed.size() + Size > size_t(LinkMtu))
        SendPacked();
    Packed.insert(Packed.end(), Data, Data + Size);
}

void FDtlsTransport::SendPacked()
{
    if (Packed.empty())
        return;
    // Packed is emptied before the sink runs, so a write made from inside the sink cannot alter or
    // repeat this datagram.
    FRtcBytes Datagram;
    Datagram.swap(Packed);
    Sink.SendDtlsDatagram(Datagram.data(), Datagram.size());
}

int FDtlsTransport::ReadPending(uint8_t* Out, int Capacity)
{
    if (PendingData == nullptr || Capacity <= 0)
        return 0;
    // As with a UDP socket, one read uses up the datagram, and bytes beyond Capacity are dropped.
    const size_t Size = PendingSize < size_t(Capacity) ? PendingSize : size_t(Capacity);
    std::memcpy(Out, PendingData, Size);
    PendingData = nullptr;
    PendingSize = 0;
    return int(Size);
}

bool FDtlsTransport::CheckPeer(X509* PeerCertificate)
{
    const FRtcString Seen = FRtcCertificate::FingerprintOf(PeerCertificate);
    // The comparison is of exact text, so both fingerprints must be written alike. An empty one
    // never matches, even when the signalled one is empty too.
    bPeerChecked = !Seen.empty() && Seen == RemoteFingerprint;
    return bPeerChecked;
}

void FDtlsTransport::HandleDatagram(const uint8_t* Data, size_t Size)
{
    if (Ssl == nullptr || bFinished || Size == 0)
        return;
    // Only borrowed: the pointer is good during this call, so it is cleared below even if OpenSSL
    // did not read it.
    PendingData = Data;
    PendingSize = Size;
    Pump();
    PendingData = nullptr;
    PendingSize = 0;
}

void FDtlsTransport::Pump()
{
    if (!bConnected)
    {
        // OpenSSL would send a flight whose timer ran out again from inside the read, a datagram per message and
        // packed with nothing; sent first, it leaves packed and apart from the next flight the read may start.
        timeval Left{};
        if (DTLSv1_get_timeout(Ssl, &Left) == 1 && Left.tv_sec == 0 && Left.tv_usec == 0 && !SendFlightAgain())
            return Fail("handshake timed out");
        // SSL_get_error also looks at the thread's error queue, so an error left by an earlier
        // call would be taken for this one's.
        ERR_clear_error();
        const int Result = SSL_do_handshake(Ssl);
        if (Result == 1)
        {
            if (!bPeerChecked)
                return Fail("the peer's certificate was not checked");
            bConnected = true;
            Sink.OnDtlsConnected();
        }
        else
        {
            // Wanting to read is the usual result of a step: the flight is out and the peer's
            // answer is awaited.
            const int Error = SSL_get_error(Ssl, Result);
            if (Error != SSL_ERROR_WANT_READ && Error != SSL_ERROR_WANT_WRITE)
                return Fail(bPeerChecked || RemoteFingerprint.empty() ? "handshake failed"
                                                                      : "fingerprint mismatch or handshake failure");
            ArmTimer();
            return;
        }
    }
    uint8_t Buffer[16384 + 64];
    // The sink may call Close from a callback, which sets bFinished and ends the loop.
    while (!bFinished)
    {
        ERR_clear_error();
        // A repeated last flight from the peer makes OpenSSL send its own again from here.
        bPacking = true;
        const int Read = SSL_read(Ssl, Buffer, int(sizeof(Buffer)));
        // Packing ends before the sink gets the data, so a reply it sends from OnDtlsData leaves
        // at once.
        bPacking = false;
        SendPacked();
        if (Read > 0)
        {
            Sink.OnDtlsData(Buffer, size_t(Read));
            continue;
        }
        const int Error = SSL_get_error(Ssl, Read);
        if (Error == SSL_ERROR_ZERO_RETURN)
        {
            bFinished = true;
            Sink.OnDtlsClosed();
        }
        else if (Error != SSL_ERROR_WANT_READ && Error != SSL_ERROR_WANT_WRITE)
        {
            Fail("fatal alert or bad record");
        }
        break;
    }
}

void FDtlsTransport::ArmTimer()
{
    timeval Timeout{};
    // Division drops the microseconds, and the added millisecond keeps the timer from firing
    // early: 999600 microseconds give 999 + 1 = 1000 ms. With no flight outstanding, nothing is
    // scheduled.
    if (DTLSv1_get_timeout(Ssl, &Timeout) == 1)
        Sink.ScheduleDtlsTimer(uint32_t(Timeout.tv_sec * 1000 + Timeout.tv_usec / 1000) + 1);
}

void FDtlsTransport::OnTimer()
{
    if (Ssl == nullptr || bFinished || bConnected)
        return;
    // A timer that fires before the flight is due sends nothing and is armed again.
    if (!SendFlightAgain())
        return Fail("handshake timed out");
    ArmTimer();
}

bool FDtlsTransport::SendFlightAgain()
{
    ERR_clear_error();
    bPacking = true;
    const int Result = DTLSv1_handle_timeout(Ssl);
    bPacking = false;
    SendPacked();
    // Zero means no timeout was due; a negative result means OpenSSL gave up or could not send.
    return Result >= 0;
}

bool FDtlsTransport::Send(const uint8_t* Data, size_t Size)
{
    // One DTLS record holds at most 16384 bytes, and a message is not split over several.
    if (!bConnected || bFinished || Size == 0 || Size > 16384)
        return false;
    ERR_clear_error();
    return SSL_write(Ssl, Data, int(Size)) == int(Size);
}

void FDtlsTransport::Close()
{
    if (Ssl == nullptr || bFinished)
        return;
    // Set first, so that nothing is read or reported afterwards. The peer is sent a close alert
    // without waiting for its answer, and the sink gets no OnDtlsClosed.
    bFinished = true;
    if (bConnected)
    {
        ERR_clear_error();
        SSL_shutdown(Ssl);
    }
}

void FDtlsTransport::Fail(const char* Reason)
{
    // The sink hears of one failure at most, and of none after a close.
    if (bFinished)
        return;
    bFinished = true;
    ERR_clear_error();
    Sink.OnDtlsFailed(Reason);
}
void FDtlsSrtpKeys::Wipe()
{
    // Writes through a volatile pointer cannot be optimised away, even when the keys are not read
    // again.
    volatile uint8_t* Bytes = reinterpret_cast<volatile uint8_t*>(this);
    for (size_t I = 0; I < sizeof(*this); ++I)
        Bytes[I] = 0;
    Suite = ESrtpSuite::AesCm128HmacSha1_80;
}

bool FDtlsTransport::ExportSrtpKeys(FDtlsSrtpKeys& Out) const
{
    // Cleared first, so a false return leaves no earlier keys behind.
    Out.Wipe();
    if (!bConnected || Ssl == nullptr)
        return false;
    const SRTP_PROTECTION_PROFILE* Profile = SSL_get_selected_srtp_profile(Ssl);
    if (Profile == nullptr)
        return false;
    const ESrtpSuite Suite = ESrtpSuite(Profile->id);
    const size_t KeySize = SrtpMasterKeyBytes(Suite);
    const size_t SaltSize = SrtpMasterSaltBytes(Suite);
    // A size of 0 marks a suite with no known key length.
    if (KeySize == 0)
        return false;
    // client key, server key, client salt, server salt.
    uint8_t Material[2 * (32 + 14)];
    static const char Label[] = "EXTRACTOR-dtls_srtp";
    if (SSL_export_keying_material(Ssl, Material, 2 * (KeySize + SaltSize), Label, sizeof(Label) - 1, nullptr, 0, 0) !=
        1)
        return false;
    const uint8_t* ClientKey = Material;
    const uint8_t* ServerKey = Material + KeySize;
    const uint8_t* ClientSalt = Material + 2 * KeySize;
    const uint8_t* ServerSalt = ClientSalt + SaltSize;
    Out.Suite = Suite;
    Out.KeySize = KeySize;
    Out.SaltSize = SaltSize;
    // Local is what this side encrypts with. The two ends choose opposite halves, so one end's
    // local key is the other's remote key.
    std::memcpy(Out.LocalKey, bClient ? ClientKey : ServerKey, KeySize);
    std::memcpy(Out.LocalSalt, bClient ? ClientSalt : ServerSalt, SaltSize);
    std::memcpy(Out.RemoteKey, bClient ? ServerKey : ClientKey, KeySize);
    std::memcpy(Out.RemoteSalt, bClient ? ServerSalt : ClientSalt, SaltSize);
    OPENSSL_cleanse(Material, sizeof(Material));
    return true;
}
} // namespace LibRtc
