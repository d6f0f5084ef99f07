/// \file Benchmark support: the raw libsrtp2 baseline's sessions, under one fixed test key. Header-only.
#pragma once

#include <srtp2/srtp.h>

#include <cstdint>
#include <cstring>

namespace TavBench
{
inline const uint8_t GMediaKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline const uint8_t GMediaSalt[14] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7};

// An AES-CM-128 HMAC-SHA1-80 session for any SSRC of one direction; AEAD AES-128-GCM with bGcm, the suite two of
// our connections agree on.
inline srtp_t MediaBenchRawSession(bool bOutbound, bool bGcm = false)
{
    srtp_init();
    srtp_policy_t Policy;
    std::memset(&Policy, 0, sizeof(Policy));
    if (bGcm)
    {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&Policy.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&Policy.rtcp);
    }
    else
    {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&Policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&Policy.rtcp);
    }
    Policy.ssrc.type = bOutbound ? ssrc_any_outbound : ssrc_any_inbound;
    uint8_t KeyAndSalt[30];
    std::memcpy(KeyAndSalt, GMediaKey, 16);
    std::memcpy(KeyAndSalt + 16, GMediaSalt, 14);
    Policy.key = KeyAndSalt;
    Policy.window_size = 1024;
    Policy.allow_repeat_tx = bOutbound;
    srtp_t Session = nullptr;
    srtp_create(&Session, &Policy);
    return Session;
}
} // namespace TavBench
