/// \file SRTP sessions on libsrtp2.
#include "LibRtc/WebRtc/SrtpSession.h"

#include <srtp2/srtp.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace LibRtc
{
namespace
{
// libsrtp's start-up self-tests draw some 100,000 numbers from rand(), which is the game's generator: they draw
// from a state of their own, and the game's state, with its place in the sequence, is put back as it was. glibc's
// rand() is random(), whose state initstate swaps and setstate restores exactly.
bool InitializeSrtpAside()
{
    alignas(int32_t) char Aside[256];
    char* const GameState = initstate(1, Aside, sizeof(Aside));
    const bool bReady = srtp_init() == srtp_err_status_ok;
    if (GameState != nullptr)
        setstate(GameState);
    return bReady;
}

ESrtpResult SrtpMapStatus(srtp_err_status_t Status)
{
    switch (Status)
    {
    case srtp_err_status_ok:
        return ESrtpResult::Ok;
    case srtp_err_status_auth_fail:
        return ESrtpResult::AuthenticationFailed;
    case srtp_err_status_replay_fail:
    case srtp_err_status_replay_old:
        return ESrtpResult::Replayed;
    case srtp_err_status_bad_param:
    case srtp_err_status_parse_err:
        return ESrtpResult::Malformed;
    default:
        return ESrtpResult::Failed;
    }
}

bool SrtpSetPolicy(ESrtpSuite Suite, srtp_crypto_policy_t& Policy)
{
    switch (Suite)
    {
    case ESrtpSuite::AesCm128HmacSha1_80:
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&Policy);
        return true;
    case ESrtpSuite::AeadAes128Gcm:
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&Policy);
        return true;
    case ESrtpSuite::AeadAes256Gcm:
        srtp_crypto_policy_set_aes_gcm_256_16_auth(&Policy);
        return true;
    }
    return false;
}

// The crypto library libsrtp may run on (NSS, on NSPR) keeps locks for the process that its shutdown never frees:
// when it is there, it stays loaded.
bool KeepLoaded(const char* Library)
{
    return dlopen(Library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
[[maybe_unused]] const bool GCryptoKept = KeepLoaded("libnspr4.so") && KeepLoaded("libnss3.so");

std::mutex GLibraryLock;
bool GLibraryReady = false;
// libsrtp's crypto back-end may start its crypto library with a session's first cipher and end it, unloading that
// library's modules, with its last: a session held from the start to the end keeps both on the threads that start and
// stop libsrtp, never on a thread whose sessions end while the library is being unloaded (under the loader's lock).
srtp_t GHeldSession = nullptr;

srtp_t MakeHeldSession()
{
    uint8_t KeyAndSalt[SRTP_MAX_KEY_LEN] = {};
    srtp_policy_t Policy;
    std::memset(&Policy, 0, sizeof(Policy));
    SrtpSetPolicy(ESrtpSuite::AesCm128HmacSha1_80, Policy.rtp);
    SrtpSetPolicy(ESrtpSuite::AesCm128HmacSha1_80, Policy.rtcp);
    Policy.ssrc.type = ssrc_any_outbound;
    Policy.key = KeyAndSalt;
    srtp_t Held = nullptr;
    return srtp_create(&Held, &Policy) == srtp_err_status_ok ? Held : nullptr;
}
} // namespace

bool StartSrtpLibrary()
{
    std::lock_guard<std::mutex> Guard(GLibraryLock);
    if (!GLibraryReady && InitializeSrtpAside())
    {
        GLibraryReady = true;
        GHeldSession = MakeHeldSession();
    }
    return GLibraryReady;
}

void StopSrtpLibrary()
{
    std::lock_guard<std::mutex> Guard(GLibraryLock);
    if (!GLibraryReady)
        return;
    if (GHeldSession)
        srtp_dealloc(GHeldSession);
    GHeldSession = nullptr;
    srtp_shutdown();
    GLibraryReady = false;
}

size_t SrtpMasterKeyBytes(ESrtpSuite Suite)
{
    switch (Suite)
    {
    case ESrtpSuite::AesCm128HmacSha1_80:
    case ESrtpSuite::AeadAes128Gcm:
        return 16;
    case ESrtpSuite::AeadAes256Gcm:
        return 32;
    }
    return 0;
}

size_t SrtpMasterSaltBytes(ESrtpSuite Suite)
{
    switch (Suite)
    {
    case ESrtpSuite::AesCm128HmacSha1_80:
        return 14;
    case ESrtpSuite::AeadAes128Gcm:
    case ESrtpSuite::AeadAes256Gcm:
        return 12;
    }
    return 0;
}

const char* SrtpSuiteName(ESrtpSuite Suite)
{
    switch (Suite)
    {
    case ESrtpSuite::AesCm128HmacSha1_80:
        return "SRTP_AES128_CM_SHA1_80";
    case ESrtpSuite::AeadAes128Gcm:
        return "SRTP_AEAD_AES_128_GCM";
    case ESrtpSuite::AeadAes256Gcm:
        return "SRTP_AEAD_AES_256_GCM";
    }
    return "unknown";
}

const char* SrtpResultName(ESrtpResult Result)
{
    switch (Result)
    {
    case ESrtpResult::Ok:
        return "ok";
    case ESrtpResult::Malformed:
        return "malformed";
    case ESrtpResult::AuthenticationFailed:
        return "authentication failed";
    case ESrtpResult::Replayed:
        return "replayed";
    case ESrtpResult::NoRoom:
        return "no room";
    case ESrtpResult::Failed:
        return "failed";
    }
    return "unknown";
}

FSrtpSession::~FSrtpSession()
{
    Stop();
}

void FSrtpSession::Stop()
{
    if (Session)
        srtp_dealloc(Session);
    Session = nullptr;
}

bool FSrtpSession::Start(ESrtpSuite InSuite, bool bInOutbound, const uint8_t* MasterKey, size_t KeySize,
                         const uint8_t* MasterSalt, size_t SaltSize)
{
    Stop();
    if (KeySize == 0 || KeySize != SrtpMasterKeyBytes(InSuite) || SaltSize != SrtpMasterSaltBytes(InSuite) ||
        !StartSrtpLibrary())
        return false;
    // libsrtp reads key and salt as one run.
    uint8_t KeyAndSalt[SRTP_MAX_KEY_LEN] = {};
    std::memcpy(KeyAndSalt, MasterKey, KeySize);
    std::memcpy(KeyAndSalt + KeySize, MasterSalt, SaltSize);
    srtp_policy_t Policy;
    std::memset(&Policy, 0, sizeof(Policy));
    SrtpSetPolicy(InSuite, Policy.rtp);
    SrtpSetPolicy(InSuite, Policy.rtcp);
    Policy.ssrc.type = bInOutbound ? ssrc_any_outbound : ssrc_any_inbound;
    Policy.key = KeyAndSalt;
    Policy.window_size = ReplayWindow;
    // Retransmissions of one packet are ours to send again.
    Policy.allow_repeat_tx = bInOutbound ? 1 : 0;
    srtp_t Created = nullptr;
    const srtp_err_status_t Status = srtp_create(&Created, &Policy);
    // A plain memset before the array dies may be dropped by the optimiser.
    volatile uint8_t* Wipe = KeyAndSalt;
    for (size_t I = 0; I < sizeof(KeyAndSalt); ++I)
        Wipe[I] = 0;
    if (Status != srtp_err_status_ok)
        return false;
    Session = Created;
    bOutbound = bInOutbound;
    return true;
}

ESrtpResult FSrtpSession::ProtectRtp(uint8_t* Packet, size_t& Size, size_t Capacity)
{
    if (!Session || !bOutbound || Capacity < Size || Capacity - Size < MaxTrailerBytes || Size > INT_MAX / 2)
        return ESrtpResult::NoRoom;
    int Length = int(Size);
    const ESrtpResult Result = SrtpMapStatus(srtp_protect(Session, Packet, &Length));
    if (Result == ESrtpResult::Ok)
        Size = size_t(Length);
    return Result;
}

ESrtpResult FSrtpSession::UnprotectRtp(uint8_t* Packet, size_t& Size)
{
    if (!Session || bOutbound)
        return ESrtpResult::NoRoom;
    if (Size < 12 || Size > INT_MAX / 2)
        return ESrtpResult::Malformed;
    int Length = int(Size);
    const ESrtpResult Result = SrtpMapStatus(srtp_unprotect(Session, Packet, &Length));
    if (Result == ESrtpResult::Ok)
        Size = size_t(Length);
    return Result;
}

ESrtpResult FSrtpSession::ProtectRtcp(uint8_t* Packet, size_t& Size, size_t Capacity)
{
    if (!Session || !bOutbound || Capacity < Size || Capacity - Size < MaxTrailerBytes || Size > INT_MAX / 2)
        return ESrtpResult::NoRoom;
    if (Size < 8)
        return ESrtpResult::Malformed;
    int Length = int(Size);
    const ESrtpResult Result = SrtpMapStatus(srtp_protect_rtcp(Session, Packet, &Length));
    if (Result == ESrtpResult::Ok)
        Size = size_t(Length);
    return Result;
}

ESrtpResult FSrtpSession::UnprotectRtcp(uint8_t* Packet, size_t& Size)
{
    if (!Session || bOutbound)
        return ESrtpResult::NoRoom;
    if (Size < 8 || Size > INT_MAX / 2)
        return ESrtpResult::Malformed;
    int Length = int(Size);
    const ESrtpResult Result = SrtpMapStatus(srtp_unprotect_rtcp(Session, Packet, &Length));
    if (Result == ESrtpResult::Ok)
        Size = size_t(Length);
    return Result;
}
} // namespace LibRtc
