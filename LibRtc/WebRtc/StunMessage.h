/// \file FStunMessage: RFC 5389 messages read without trust and written, with MESSAGE-INTEGRITY and FINGERPRINT.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include <array>

namespace LibRtc
{
namespace StunAttr
{
inline constexpr uint16_t MappedAddress = 0x0001;
inline constexpr uint16_t Username = 0x0006;
inline constexpr uint16_t MessageIntegrity = 0x0008;
inline constexpr uint16_t ErrorCode = 0x0009;
inline constexpr uint16_t Lifetime = 0x000d;
inline constexpr uint16_t XorRelayedAddress = 0x0016;
inline constexpr uint16_t Realm = 0x0014;
inline constexpr uint16_t Nonce = 0x0015;
inline constexpr uint16_t RequestedTransport = 0x0019;
inline constexpr uint16_t XorMappedAddress = 0x0020;
inline constexpr uint16_t Software = 0x8022;
inline constexpr uint16_t Fingerprint = 0x8028;
} // namespace StunAttr

namespace StunType
{
inline constexpr uint16_t BindingRequest = 0x0001;
inline constexpr uint16_t BindingResponse = 0x0101;
inline constexpr uint16_t BindingError = 0x0111;
inline constexpr uint16_t AllocateRequest = 0x0003;
inline constexpr uint16_t AllocateResponse = 0x0103;
inline constexpr uint16_t AllocateError = 0x0113;
inline constexpr uint16_t RefreshRequest = 0x0004;
} // namespace StunType

using FStunTransactionId = std::array<uint8_t, 12>;

struct FStunAddress
{
    bool bIpv6 = false;
    // Network order.
    uint8_t Bytes[16] = {};
    uint16_t Port = 0;
    // "192.0.2.1" or "2001:db8::1".
    FRtcString ToText() const;
    bool operator==(const FStunAddress& Other) const;
};

// A parsed message: a copy of its bytes and where each attribute's value lies in them.
class FStunMessage
{
public:
    static constexpr uint32_t MagicCookie = 0x2112a442;
    // Larger datagrams are refused before reading.
    static constexpr size_t MaxMessageBytes = 4096;

    // False unless the header is STUN's (top bits zero, magic cookie, length a multiple of 4 that matches the
    // datagram) and every attribute lies inside it.
    bool Parse(const uint8_t* Data, size_t Size);

    uint16_t GetType() const { return Type; }
    const FStunTransactionId& GetTransactionId() const { return TransactionId; }
    // The first attribute of that type; null when absent.
    const uint8_t* Find(uint16_t AttributeType, uint16_t& OutLength) const;
    // XOR-MAPPED-ADDRESS (or XOR-RELAYED-ADDRESS); MAPPED-ADDRESS when asked for it. False when absent or malformed.
    bool GetXorAddress(uint16_t AttributeType, FStunAddress& OutAddress) const;
    bool GetMappedAddress(FStunAddress& OutAddress) const;
    bool GetErrorCode(int32_t& OutCode, FRtcString& OutReason) const;
    bool GetText(uint16_t AttributeType, FRtcString& OutText) const;
    // HMAC-SHA1 over the message up to the attribute, with the length as RFC 5389 says; false when absent.
    bool CheckMessageIntegrity(const uint8_t* Key, size_t KeySize) const;
    // CRC-32 xor 0x5354554e over what precedes it; false when absent.
    bool CheckFingerprint() const;

private:
    struct FAttribute
    {
        uint16_t Type;
        uint16_t Length;
        uint16_t Offset;
    };
    uint16_t Type = 0;
    FStunTransactionId TransactionId{};
    FRtcBytes Raw;
    TRtcVector<FAttribute> Attributes;
};

// Builds one message; Finish gives its bytes with the length set.
class FStunWriter
{
public:
    FStunWriter(uint16_t Type, const FStunTransactionId& TransactionId);
    void Add(uint16_t AttributeType, const uint8_t* Value, size_t Size);
    void AddText(uint16_t AttributeType, std::string_view Text);
    void AddUint32(uint16_t AttributeType, uint32_t Value);
    void AddXorAddress(uint16_t AttributeType, const FStunAddress& Address);
    void AddMessageIntegrity(const uint8_t* Key, size_t KeySize);
    void AddFingerprint();
    const FRtcBytes& Finish();

private:
    void SetLength(size_t BodyBytes);
    FRtcBytes Bytes;
    FStunTransactionId Id;
};

FStunTransactionId MakeStunTransactionId();
// The long-term credential key: MD5(user ":" realm ":" password).
std::array<uint8_t, 16> StunLongTermKey(std::string_view User, std::string_view Realm, std::string_view Password);
} // namespace LibRtc
