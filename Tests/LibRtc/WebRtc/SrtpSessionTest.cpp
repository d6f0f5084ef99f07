/// \file SRTP sessions: the RFC 3711 key-derivation and AES-CM vectors checked on an independent OpenSSL form, which
/// then must reproduce every byte libsrtp writes (AES-CM with HMAC-SHA1-80, and AEAD AES-GCM by RFC 7714's IV and
/// AAD); replayed, altered and cut packets refused.
#include "LibRtc/WebRtc/SrtpSession.h"

#include "Support/HexText.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

using namespace LibRtc;

namespace
{
using FSrtpBytes = std::vector<uint8_t>;

// AES in counter mode from a 16-byte initial block: the keystream XORed into Data.
FSrtpBytes SrtpAesCtr(const FSrtpBytes& Key, const uint8_t Iv[16], FSrtpBytes Data)
{
    // Counter mode only XORs a keystream, so zeros passed as Data come back as the bare keystream
    // and a payload comes back as ciphertext. Data is taken by value and encrypted in place, which
    // leaves the caller's buffer as it was.
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    // The key length alone picks the cipher: 32 bytes select AES-256, and any other length is
    // taken as AES-128, which reads 16 bytes.
    EVP_EncryptInit_ex(Context, Key.size() == 32 ? EVP_aes_256_ctr() : EVP_aes_128_ctr(), nullptr, Key.data(), Iv);
    int Length = 0;
    // A stream mode writes as many bytes as it reads and adds no padding, so no final call is
    // needed.
    EVP_EncryptUpdate(Context, Data.data(), &Length, Data.data(), int(Data.size()));
    EVP_CIPHER_CTX_free(Context);
    return Data;
}

// RFC 3711 section 4.3 with a key-derivation rate of 0; a 96-bit salt sits left-aligned in the 112 bits.
FSrtpBytes SrtpDerive(const FSrtpBytes& MasterKey, FSrtpBytes MasterSalt, uint8_t Label, size_t Bytes)
{
    // A 12-byte GCM salt gains two zero bytes on the right and a 14-byte AES-CM salt stays as it
    // is, so one derivation serves both kinds of suite.
    MasterSalt.resize(14, 0);
    uint8_t Iv[16] = {};
    // Bytes 14 and 15 stay zero: they are where the block count starts. A 20-byte key takes all of
    // block 0 and four bytes of block 1.
    std::memcpy(Iv, MasterSalt.data(), 14);
    // The label sits just above a 48-bit index that would fill bytes 8 to 13. At a rate of 0 that
    // index is 0, so the label is the only thing to XOR in.
    Iv[7] ^= Label;
    return SrtpAesCtr(MasterKey, Iv, FSrtpBytes(Bytes, 0));
}

// Returns the whole 20-byte digest; the caller cuts it to the tag length of its suite.
FSrtpBytes SrtpHmacSha1(const FSrtpBytes& Key, const FSrtpBytes& Data)
{
    uint8_t Digest[20];
    unsigned Length = 0;
    HMAC(EVP_sha1(), Key.data(), int(Key.size()), Data.data(), Data.size(), Digest, &Length);
    return FSrtpBytes(Digest, Digest + 20);
}

// Used both by the derivation check and by the AES-CM packet test, so the packets are built from
// keys whose derivation is itself checked against the RFC.
const char* const Rfc3711MasterKey = "E1D1A04BBDFB00F95C07463AF37BB78B";
const char* const Rfc3711MasterSalt = "0EC675AD498AFEEBB6960B3AABE6";

// A 12-byte header (SSRC 0xcafebabe) and a payload, as a sender hands them over.
FSrtpBytes SrtpPlainPacket(uint16_t Sequence)
{
    // The first byte, 0x80, says version 2 with no padding, extension or CSRC list, so the header
    // is exactly 12 bytes. The tests rely on these offsets: the sequence number in bytes 2 and 3,
    // the SSRC in bytes 8 to 11, the payload from byte 12.
    FSrtpBytes Packet = TavTest::BytesFromHex("80 6f 00 00 00 00 03 c0 ca fe ba be");
    // Big-endian: sequence 700 is 0x02BC and is stored as 02 bc.
    Packet[2] = uint8_t(Sequence >> 8);
    Packet[3] = uint8_t(Sequence);
    const char Text[] = "Gallia est omnis divisa in partes tres";
    // The terminating zero is left out, which gives 38 payload bytes and a packet of 50. 38 is two
    // AES blocks and six bytes, so a partial last block is covered too.
    Packet.insert(Packet.end(), Text, Text + sizeof(Text) - 1);
    return Packet;
}

// Packet itself is changed. It is first widened by MaxTrailerBytes to give the session room for
// its tag, then cut to the size the session reports: 50 bytes end as 60 with an 80-bit tag.
ESrtpResult SrtpProtectCopy(FSrtpSession& Session, FSrtpBytes& Packet)
{
    size_t Size = Packet.size();
    Packet.resize(Size + FSrtpSession::MaxTrailerBytes);
    const ESrtpResult Result = Session.ProtectRtp(Packet.data(), Size, Packet.size());
    Packet.resize(Size);
    return Result;
}

// Unprotecting works in place, so the packet comes in by value and the caller can send the same
// protected bytes again, as the replay checks do. Out is filled whatever the result, so its
// content means something only after Ok.
ESrtpResult SrtpUnprotectCopy(FSrtpSession& Session, FSrtpBytes Packet, FSrtpBytes* Out = nullptr)
{
    size_t Size = Packet.size();
    const ESrtpResult Result = Session.UnprotectRtp(Packet.data(), Size);
    Packet.resize(Size);
    if (Out)
        *Out = Packet;
    return Result;
}
} // namespace

TEST(SrtpVectors, OurReferenceFormMatchesRfc3711AppendixB)
{
    // B.2: the AES-CM keystream.
    const FSrtpBytes Key = TavTest::BytesFromHex("2B7E151628AED2A6ABF7158809CF4F3C");
    // The last two bytes are the block counter. The 48 zero bytes encrypted with this block ask
    // for three blocks, so the counter has to step from 0 to 2.
    const FSrtpBytes Iv = TavTest::BytesFromHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
    EXPECT_EQ(SrtpAesCtr(Key, Iv.data(), FSrtpBytes(48, 0)),
              TavTest::BytesFromHex("E03EAD0935C95E80E166B16DD92B4EB4 D23513162B02D0F72A43A2FE4A5F97AB"
                                    "41E95B3BB0A2E8DD477901E4FCA894C0"));
    // B.3: key derivation.
    const FSrtpBytes MasterKey = TavTest::BytesFromHex(Rfc3711MasterKey);
    const FSrtpBytes MasterSalt = TavTest::BytesFromHex(Rfc3711MasterSalt);
    // Label 0 gives the cipher key, 2 the salt and 1 the authentication key. The last is 20 bytes
    // long and so also needs a second keystream block.
    EXPECT_EQ(SrtpDerive(MasterKey, MasterSalt, 0, 16), TavTest::BytesFromHex("C68F6A88ABBDE30D49907B1B13300BA6"));
    EXPECT_EQ(SrtpDerive(MasterKey, MasterSalt, 2, 14), TavTest::BytesFromHex("30B2A1B3BB5D65E6AEDD841258F6"));
    EXPECT_EQ(SrtpDerive(MasterKey, MasterSalt, 1, 20),
              TavTest::BytesFromHex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"));
}

TEST(SrtpVectors, AesCmPacketsMatchTheReferenceForm)
{
    const FSrtpBytes MasterKey = TavTest::BytesFromHex(Rfc3711MasterKey);
    const FSrtpBytes MasterSalt = TavTest::BytesFromHex(Rfc3711MasterSalt);
    FSrtpSession Sender;
    // Both ends start from the same master key and salt and differ only in the direction flag:
    // true protects, false unprotects.
    ASSERT_TRUE(Sender.Start(ESrtpSuite::AesCm128HmacSha1_80, true, MasterKey.data(), 16, MasterSalt.data(), 14));
    FSrtpSession Receiver;
    ASSERT_TRUE(Receiver.Start(ESrtpSuite::AesCm128HmacSha1_80, false, MasterKey.data(), 16, MasterSalt.data(), 14));
    // The derivation rate is 0, so these three values hold for every packet of the session and are
    // derived once, outside the loop.
    const FSrtpBytes CipherKey = SrtpDerive(MasterKey, MasterSalt, 0, 16);
    const FSrtpBytes AuthKey = SrtpDerive(MasterKey, MasterSalt, 1, 20);
    const FSrtpBytes SessionSalt = SrtpDerive(MasterKey, MasterSalt, 2, 14);
    // 1 and 2 reach only the low sequence byte of the IV, while 700 sets both. The numbers rise
    // without wrapping, so the rollover counter (ROC) stays 0 throughout.
    for (uint16_t Sequence : {uint16_t(1), uint16_t(2), uint16_t(700)})
    {
        const FSrtpBytes Plain = SrtpPlainPacket(Sequence);
        FSrtpBytes Protected = Plain;
        ASSERT_EQ(SrtpProtectCopy(Sender, Protected), ESrtpResult::Ok);
        ASSERT_EQ(Protected.size(), Plain.size() + 10);

        // IV = salt * 2^16 xor SSRC * 2^64 xor index * 2^16; the tag is HMAC-SHA1 over the packet and the ROC.
        uint8_t Iv[16] = {};
        std::memcpy(Iv, SessionSalt.data(), 14);
        // A shift by 2^64 leaves eight bytes to the right, so the SSRC from packet bytes 8 to 11
        // lands on IV bytes 4 to 7.
        for (int I = 0; I < 4; ++I)
            Iv[4 + I] ^= Plain[8 + I];
        // The 48-bit index is the ROC in bytes 8 to 11 followed by the sequence number in 12 and
        // 13. With a ROC of 0 only the last two change: for 700, byte 12 is XORed with 02 and byte
        // 13 with bc.
        Iv[12] ^= uint8_t(Sequence >> 8);
        Iv[13] ^= uint8_t(Sequence);
        // The header travels in the clear; encryption starts at byte 12.
        FSrtpBytes Expected(Plain.begin(), Plain.begin() + 12);
        const FSrtpBytes Body = SrtpAesCtr(CipherKey, Iv, FSrtpBytes(Plain.begin() + 12, Plain.end()));
        Expected.insert(Expected.end(), Body.begin(), Body.end());
        // The tag covers the ciphertext, so encryption comes first. The four ROC bytes are
        // authenticated but not sent, which is why they go onto a separate copy and not onto
        // Expected.
        FSrtpBytes Authenticated = Expected;
        Authenticated.insert(Authenticated.end(), {0, 0, 0, 0});
        const FSrtpBytes Tag = SrtpHmacSha1(AuthKey, Authenticated);
        // Only the first 10 of the 20 digest bytes are sent.
        Expected.insert(Expected.end(), Tag.begin(), Tag.begin() + 10);
        EXPECT_EQ(Protected, Expected) << Sequence;

        FSrtpBytes Recovered;
        ASSERT_EQ(SrtpUnprotectCopy(Receiver, Protected, &Recovered), ESrtpResult::Ok);
        EXPECT_EQ(Recovered, Plain);
    }
}

TEST(SrtpVectors, GcmPacketsFollowRfc7714)
{
    for (const ESrtpSuite Suite : {ESrtpSuite::AeadAes128Gcm, ESrtpSuite::AeadAes256Gcm})
    {
        FSrtpBytes MasterKey = TavTest::BytesFromHex("009e604a6e419cd6a010ed980eea3d8a");
        if (Suite == ESrtpSuite::AeadAes256Gcm)
            MasterKey = TavTest::BytesFromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0");
        const FSrtpBytes MasterSalt = TavTest::BytesFromHex("517569642070726f2071756f");
        FSrtpSession Sender;
        ASSERT_TRUE(Sender.Start(Suite, true, MasterKey.data(), MasterKey.size(), MasterSalt.data(), 12));
        FSrtpSession Receiver;
        ASSERT_TRUE(Receiver.Start(Suite, false, MasterKey.data(), MasterKey.size(), MasterSalt.data(), 12));
        // The session key is as long as the master key, so AES-256 needs two keystream blocks,
        // where AES-128 needs one.
        const FSrtpBytes SessionKey = SrtpDerive(MasterKey, MasterSalt, 0, MasterKey.size());
        const FSrtpBytes SessionSalt = SrtpDerive(MasterKey, MasterSalt, 2, 12);

        const FSrtpBytes Plain = SrtpPlainPacket(0xf17b);
        FSrtpBytes Protected = Plain;
        ASSERT_EQ(SrtpProtectCopy(Sender, Protected), ESrtpResult::Ok);

        // IV = (00 00 || SSRC || ROC || SEQ) xor salt; the header is the AAD; a 16-byte tag follows.
        uint8_t Iv[12] = {};
        // Bytes 0 and 1 stay zero, the SSRC fills 2 to 5, the ROC in 6 to 9 is 0 for this first
        // packet, and the sequence number is copied in the header's byte order.
        std::memcpy(Iv + 2, Plain.data() + 8, 4);
        Iv[10] = Plain[2];
        Iv[11] = Plain[3];
        for (int I = 0; I < 12; ++I)
            Iv[I] ^= SessionSalt[I];
        EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
        // The cipher is set without a key or IV first, because the IV length has to be settled
        // before the IV is handed over in the second call.
        EVP_EncryptInit_ex(Context, SessionKey.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm(), nullptr, nullptr,
                           nullptr);
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
        EVP_EncryptInit_ex(Context, nullptr, nullptr, SessionKey.data(), Iv);
        int Length = 0;
        // A null output buffer marks the input as AAD: the header is authenticated but not
        // encrypted. It has to go in before the payload.
        EVP_EncryptUpdate(Context, nullptr, &Length, Plain.data(), 12);
        FSrtpBytes Expected(Plain.begin(), Plain.begin() + 12);
        FSrtpBytes Body(Plain.size() - 12);
        EVP_EncryptUpdate(Context, Body.data(), &Length, Plain.data() + 12, int(Body.size()));
        // This writes no bytes in GCM but completes the tag, which can be read only afterwards.
        EVP_EncryptFinal_ex(Context, nullptr, &Length);
        uint8_t Tag[16];
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Tag);
        EVP_CIPHER_CTX_free(Context);
        Expected.insert(Expected.end(), Body.begin(), Body.end());
        Expected.insert(Expected.end(), Tag, Tag + 16);
        EXPECT_EQ(Protected, Expected) << SrtpSuiteName(Suite);

        FSrtpBytes Recovered;
        ASSERT_EQ(SrtpUnprotectCopy(Receiver, Protected, &Recovered), ESrtpResult::Ok);
        EXPECT_EQ(Recovered, Plain);
    }
}

TEST(SrtpSession, ReplayedAlteredAndCutPacketsAreRefused)
{
    // Long enough for each suite in the loop: a suite takes just as many leading bytes as its key
    // and salt sizes say.
    const FSrtpBytes Key(32, 0x11);
    const FSrtpBytes Salt(14, 0x22);
    for (const ESrtpSuite Suite :
         {ESrtpSuite::AesCm128HmacSha1_80, ESrtpSuite::AeadAes128Gcm, ESrtpSuite::AeadAes256Gcm})
    {
        const size_t KeySize = SrtpMasterKeyBytes(Suite);
        const size_t SaltSize = SrtpMasterSaltBytes(Suite);
        FSrtpSession Sender;
        ASSERT_TRUE(Sender.Start(Suite, true, Key.data(), KeySize, Salt.data(), SaltSize));
        FSrtpSession Receiver;
        ASSERT_TRUE(Receiver.Start(Suite, false, Key.data(), KeySize, Salt.data(), SaltSize));
        // A wrong length is refused and leaves nothing started.
        FSrtpSession Wrong;
        EXPECT_FALSE(Wrong.Start(Suite, true, Key.data(), KeySize - 1, Salt.data(), SaltSize));
        EXPECT_FALSE(Wrong.IsStarted());

        // Both packets are protected before the receiver sees either, so they can be delivered in
        // the wrong order.
        FSrtpBytes First = SrtpPlainPacket(10);
        ASSERT_EQ(SrtpProtectCopy(Sender, First), ESrtpResult::Ok);
        FSrtpBytes Second = SrtpPlainPacket(11);
        ASSERT_EQ(SrtpProtectCopy(Sender, Second), ESrtpResult::Ok);

        // The altered copies go in before the good packet. That Second is still accepted
        // afterwards shows that a failed check does not mark its sequence number as received.
        FSrtpBytes Altered = Second;
        // Byte 20 lies in the encrypted payload, behind the 12-byte header.
        Altered[20] ^= 1;
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, Altered), ESrtpResult::AuthenticationFailed) << SrtpSuiteName(Suite);
        FSrtpBytes AlteredTag = Second;
        AlteredTag.back() ^= 0x80;
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, AlteredTag), ESrtpResult::AuthenticationFailed);
        // Arriving out of order is fine; arriving twice is not.
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, Second), ESrtpResult::Ok);
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, First), ESrtpResult::Ok);
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, First), ESrtpResult::Replayed);
        // Fourteen bytes hold the header and two more, too few for a 10-byte or 16-byte tag, and
        // any refusal will do. Five bytes do not even hold the header and must be reported as
        // Malformed.
        EXPECT_NE(SrtpUnprotectCopy(Receiver, FSrtpBytes(First.begin(), First.begin() + 14)), ESrtpResult::Ok);
        EXPECT_EQ(SrtpUnprotectCopy(Receiver, FSrtpBytes(First.begin(), First.begin() + 5)), ESrtpResult::Malformed);

        // No room for the tag: nothing is written.
        FSrtpBytes Third = SrtpPlainPacket(12);
        size_t Size = Third.size();
        // Three spare bytes are fewer than the shortest tag, which is 10. The size and the content
        // are then compared with a freshly built packet to show that both are untouched.
        EXPECT_EQ(Sender.ProtectRtp(Third.data(), Size, Third.size() + 3), ESrtpResult::NoRoom);
        EXPECT_EQ(Size, Third.size());
        EXPECT_EQ(Third, SrtpPlainPacket(12));
        // A receiving session does not protect.
        EXPECT_EQ(Receiver.ProtectRtp(Third.data(), Size, Third.size() + 64), ESrtpResult::NoRoom);

        // RTCP round trip, then the same refusals.
        uint8_t Rtcp[64] = {0x80, 0xc9, 0x00, 0x01, 0xca, 0xfe, 0xba, 0xbe};
        // The smallest receiver report: its length field of 1 means two 32-bit words, so 8 bytes
        // with the SSRC in 4 to 7. The rest of the 64-byte buffer is room for the trailer.
        size_t RtcpSize = 8;
        ASSERT_EQ(Sender.ProtectRtcp(Rtcp, RtcpSize, sizeof(Rtcp)), ESrtpResult::Ok);
        // Unprotecting overwrites both buffer and size, so each attempt starts from a new copy
        // while Rtcp keeps the protected form.
        uint8_t Copy[64];
        std::memcpy(Copy, Rtcp, RtcpSize);
        size_t CopySize = RtcpSize;
        ASSERT_EQ(Receiver.UnprotectRtcp(Copy, CopySize), ESrtpResult::Ok);
        EXPECT_EQ(CopySize, 8u);
        EXPECT_EQ(Copy[4], 0xca);
        std::memcpy(Copy, Rtcp, RtcpSize);
        CopySize = RtcpSize;
        EXPECT_EQ(Receiver.UnprotectRtcp(Copy, CopySize), ESrtpResult::Replayed);
        std::memcpy(Copy, Rtcp, RtcpSize);
        // Byte 5 belongs to the SSRC, which is readable but authenticated. libsrtp keeps its
        // replay state per SSRC, so the changed copy counts as another source and fails on its
        // tag, not as a replay.
        Copy[5] ^= 1;
        CopySize = RtcpSize;
        EXPECT_EQ(Receiver.UnprotectRtcp(Copy, CopySize), ESrtpResult::AuthenticationFailed);
    }
}
