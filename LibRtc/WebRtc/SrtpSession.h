/// \file FSrtpSession: one direction of SRTP and SRTCP on libsrtp2, for every SSRC of that direction.
#pragma once

#include <cstddef>
#include <cstdint>

struct srtp_ctx_t_;

namespace LibRtc
{
// Readies libsrtp until StopSrtpLibrary; later calls only answer whether it is ready. Call it on a thread that is
// inside one of the game's calls into the library (the conference client's start does): for the milliseconds it
// takes, the C runtime's rand() draws from a state of the library's own, and a draw the game made on another thread
// meanwhile would come from there. A session's Start calls it too, for a process that never started the client.
bool StartSrtpLibrary();
// The library's shutdown, once every thread that protects through a session has ended: libsrtp and the crypto
// library under it end on the calling thread. A session left over may still be stopped afterwards.
void StopSrtpLibrary();

// The DTLS-SRTP protection profile ids (RFC 5764, RFC 7714).
enum class ESrtpSuite : uint16_t
{
    AesCm128HmacSha1_80 = 0x0001,
    AeadAes128Gcm = 0x0007,
    AeadAes256Gcm = 0x0008,
};
// Master key and master salt lengths of a suite; 0 for an unknown one.
size_t SrtpMasterKeyBytes(ESrtpSuite Suite);
size_t SrtpMasterSaltBytes(ESrtpSuite Suite);
const char* SrtpSuiteName(ESrtpSuite Suite);

enum class ESrtpResult : uint8_t
{
    Ok,
    // Too short, or a header the protocol does not allow.
    Malformed,
    AuthenticationFailed,
    Replayed,
    // No room for the trailer, or the session is not started.
    NoRoom,
    Failed,
};
const char* SrtpResultName(ESrtpResult Result);

// Not thread-safe: one thread protects (or unprotects) through one session. Packets are changed in place.
class FSrtpSession
{
public:
    // The most a protected RTP or RTCP packet grows by.
    static constexpr size_t MaxTrailerBytes = 20;
    // Out-of-order packets older than this many are refused as replays.
    static constexpr unsigned ReplayWindow = 1024;

    FSrtpSession() = default;
    ~FSrtpSession();
    FSrtpSession(const FSrtpSession&) = delete;
    FSrtpSession& operator=(const FSrtpSession&) = delete;

    // Key then salt, as DTLS-SRTP exports them. False for a wrong length or when libsrtp refuses; the key is never
    // logged.
    bool Start(ESrtpSuite Suite, bool bOutbound, const uint8_t* MasterKey, size_t KeySize, const uint8_t* MasterSalt,
               size_t SaltSize);
    void Stop();
    bool IsStarted() const { return Session != nullptr; }

    // Size is the packet's length in and out; Capacity the buffer's.
    ESrtpResult ProtectRtp(uint8_t* Packet, size_t& Size, size_t Capacity);
    ESrtpResult UnprotectRtp(uint8_t* Packet, size_t& Size);
    ESrtpResult ProtectRtcp(uint8_t* Packet, size_t& Size, size_t Capacity);
    ESrtpResult UnprotectRtcp(uint8_t* Packet, size_t& Size);

private:
    srtp_ctx_t_* Session = nullptr;
    bool bOutbound = false;
};
} // namespace LibRtc
