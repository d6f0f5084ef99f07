/// \file FStunMessage: bounds-checked reading (every length against the datagram) and writing of STUN messages.
#include "LibRtc/WebRtc/StunMessage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <cstring>

namespace LibRtc
{
namespace
{
uint16_t Read16(const uint8_t* At)
{
    return uint16_t(At[0] << 8 | At[1]);
}
uint32_t Read32(const uint8_t* At)
{
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | At[3];
}

void Put16(FRtcBytes& Out, uint16_t Value)
{
    Out.push_back(uint8_t(Value >> 8));
    Out.push_back(uint8_t(Value));
}

void Put32(FRtcBytes& Out, uint32_t Value)
{
    Put16(Out, uint16_t(Value >> 16));
    Put16(Out, uint16_t(Value));
}

bool HmacSha1(const uint8_t* Key, size_t KeySize, const uint8_t* Data, size_t Size, uint8_t (&Out)[20])
{
    unsigned int Length = 0;
    return HMAC(EVP_sha1(), Key, int(KeySize), Data, Size, Out, &Length) != nullptr && Length == 20;
}
} // namespace

FRtcString FStunAddress::ToText() const
{
    char Text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(bIpv6 ? AF_INET6 : AF_INET, Bytes, Text, sizeof(Text)) == nullptr)
        return FRtcString();
    return FRtcString(Text);
}

bool FStunAddress::operator==(const FStunAddress& Other) const
{
    return bIpv6 == Other.bIpv6 && Port == Other.Port && memcmp(Bytes, Other.Bytes, bIpv6 ? 16 : 4) == 0;
}

bool FStunMessage::Parse(const uint8_t* Data, size_t Size)
{
    Attributes.clear();
    if (Data == nullptr || Size < 20 || Size > MaxMessageBytes)
        return false;
    if ((Data[0] & 0xc0) != 0 || Read32(Data + 4) != MagicCookie)
        return false;
    const uint16_t Length = Read16(Data + 2);
    if (Length % 4 != 0 || size_t(Length) + 20 != Size)
        return false;
    Type = Read16(Data);
    memcpy(TransactionId.data(), Data + 8, 12);
    Raw.assign(Data, Data + Size);
    size_t At = 20;
    while (At < Size)
    {
        if (Size - At < 4)
            return false;
        const uint16_t AttributeType = Read16(Data + At);
        const uint16_t AttributeLength = Read16(Data + At + 2);
        const size_t Padded = (size_t(AttributeLength) + 3) & ~size_t(3);
        if (Padded > Size - At - 4)
            return false;
        Attributes.push_back(FAttribute{AttributeType, AttributeLength, uint16_t(At + 4)});
        At += 4 + Padded;
    }
    return true;
}

const uint8_t* FStunMessage::Find(uint16_t AttributeType, uint16_t& OutLength) const
{
    for (const FAttribute& Attribute : Attributes)
    {
        if (Attribute.Type == AttributeType)
        {
            OutLength = Attribute.Length;
            return Raw.data() + Attribute.Offset;
        }
    }
    return nullptr;
}

// The family, port and address of a (XOR-)MAPPED-ADDRESS value, as they stand; false unless the length fits.
static bool ReadAddressValue(const uint8_t* Value, uint16_t Length, FStunAddress& OutAddress)
{
    if (Value == nullptr || Length < 8)
        return false;
    const uint8_t Family = Value[1];
    if (!((Family == 1 && Length == 8) || (Family == 2 && Length == 20)))
        return false;
    OutAddress = FStunAddress();
    OutAddress.bIpv6 = Family == 2;
    OutAddress.Port = Read16(Value + 2);
    memcpy(OutAddress.Bytes, Value + 4, OutAddress.bIpv6 ? 16 : 4);
    return true;
}

bool FStunMessage::GetMappedAddress(FStunAddress& OutAddress) const
{
    uint16_t Length = 0;
    const uint8_t* Value = Find(StunAttr::MappedAddress, Length);
    return ReadAddressValue(Value, Length, OutAddress);
}

bool FStunMessage::GetXorAddress(uint16_t AttributeType, FStunAddress& OutAddress) const
{
    uint16_t Length = 0;
    const uint8_t* Value = Find(AttributeType, Length);
    if (!ReadAddressValue(Value, Length, OutAddress))
        return false;
    OutAddress.Port = uint16_t(OutAddress.Port ^ (MagicCookie >> 16));
    // The cookie and then the transaction id are the key.
    uint8_t Key[16];
    const uint32_t Cookie = htonl(MagicCookie);
    memcpy(Key, &Cookie, 4);
    memcpy(Key + 4, TransactionId.data(), 12);
    for (size_t Index = 0; Index < (OutAddress.bIpv6 ? 16u : 4u); ++Index)
        OutAddress.Bytes[Index] = uint8_t(OutAddress.Bytes[Index] ^ Key[Index]);
    return true;
}

bool FStunMessage::GetErrorCode(int32_t& OutCode, FRtcString& OutReason) const
{
    uint16_t Length = 0;
    const uint8_t* Value = Find(StunAttr::ErrorCode, Length);
    if (Value == nullptr || Length < 4)
        return false;
    const int32_t Class = Value[2] & 7;
    const int32_t Number = Value[3];
    if (Class < 3 || Class > 6 || Number > 99)
        return false;
    OutCode = Class * 100 + Number;
    // The reason is at most 128 characters (RFC 5389); longer text is cut.
    OutReason.assign(reinterpret_cast<const char*>(Value + 4), std::min<size_t>(Length - 4, 763));
    return true;
}

bool FStunMessage::GetText(uint16_t AttributeType, FRtcString& OutText) const
{
    uint16_t Length = 0;
    const uint8_t* Value = Find(AttributeType, Length);
    if (Value == nullptr)
        return false;
    OutText.assign(reinterpret_cast<const char*>(Value), Length);
    return true;
}

bool FStunMessage::CheckMessageIntegrity(const uint8_t* Key, size_t KeySize) const
{
    for (const FAttribute& Attribute : Attributes)
    {
        if (Attribute.Type != StunAttr::MessageIntegrity)
            continue;
        if (Attribute.Length != 20)
            return false;
        // The length covers the message up to and including this attribute.
        const size_t Covered = size_t(Attribute.Offset) - 4;
        FRtcBytes Copy(Raw.begin(), Raw.begin() + ptrdiff_t(Covered));
        const uint16_t Adjusted = uint16_t(Covered - 20 + 24);
        Copy[2] = uint8_t(Adjusted >> 8);
        Copy[3] = uint8_t(Adjusted);
        uint8_t Digest[20];
        if (!HmacSha1(Key, KeySize, Copy.data(), Copy.size(), Digest))
            return false;
        return CRYPTO_memcmp(Digest, Raw.data() + Attribute.Offset, 20) == 0;
    }
    return false;
}

bool FStunMessage::CheckFingerprint() const
{
    if (Attributes.empty() || Attributes.back().Type != StunAttr::Fingerprint || Attributes.back().Length != 4)
        return false;
    const size_t Covered = size_t(Attributes.back().Offset) - 4;
    const uint32_t Crc = uint32_t(crc32(0, Raw.data(), uInt(Covered))) ^ 0x5354554eu;
    return Crc == Read32(Raw.data() + Attributes.back().Offset);
}

FStunWriter::FStunWriter(uint16_t Type, const FStunTransactionId& TransactionId) : Id(TransactionId)
{
    Put16(Bytes, Type);
    Put16(Bytes, 0);
    Put32(Bytes, FStunMessage::MagicCookie);
    Bytes.insert(Bytes.end(), Id.begin(), Id.end());
}

void FStunWriter::SetLength(size_t BodyBytes)
{
    Bytes[2] = uint8_t(BodyBytes >> 8);
    Bytes[3] = uint8_t(BodyBytes);
}

void FStunWriter::Add(uint16_t AttributeType, const uint8_t* Value, size_t Size)
{
    Put16(Bytes, AttributeType);
    Put16(Bytes, uint16_t(Size));
    Bytes.insert(Bytes.end(), Value, Value + Size);
    while (Bytes.size() % 4 != 0)
        Bytes.push_back(0);
}

void FStunWriter::AddText(uint16_t AttributeType, std::string_view Text)
{
    Add(AttributeType, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

void FStunWriter::AddUint32(uint16_t AttributeType, uint32_t Value)
{
    const uint8_t Value4[4] = {uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value)};
    Add(AttributeType, Value4, 4);
}

void FStunWriter::AddXorAddress(uint16_t AttributeType, const FStunAddress& Address)
{
    uint8_t Value[20] = {};
    Value[1] = Address.bIpv6 ? 2 : 1;
    const uint16_t Port = uint16_t(Address.Port ^ (FStunMessage::MagicCookie >> 16));
    Value[2] = uint8_t(Port >> 8);
    Value[3] = uint8_t(Port);
    uint8_t Key[16];
    const uint32_t Cookie = htonl(FStunMessage::MagicCookie);
    memcpy(Key, &Cookie, 4);
    memcpy(Key + 4, Id.data(), 12);
    const size_t Count = Address.bIpv6 ? 16 : 4;
    for (size_t Index = 0; Index < Count; ++Index)
        Value[4 + Index] = uint8_t(Address.Bytes[Index] ^ Key[Index]);
    Add(AttributeType, Value, 4 + Count);
}

void FStunWriter::AddMessageIntegrity(const uint8_t* Key, size_t KeySize)
{
    SetLength(Bytes.size() - 20 + 24);
    uint8_t Digest[20] = {};
    HmacSha1(Key, KeySize, Bytes.data(), Bytes.size(), Digest);
    Add(StunAttr::MessageIntegrity, Digest, 20);
}

void FStunWriter::AddFingerprint()
{
    SetLength(Bytes.size() - 20 + 8);
    const uint32_t Crc = uint32_t(crc32(0, Bytes.data(), uInt(Bytes.size()))) ^ 0x5354554eu;
    AddUint32(StunAttr::Fingerprint, Crc);
}

const FRtcBytes& FStunWriter::Finish()
{
    SetLength(Bytes.size() - 20);
    return Bytes;
}

FStunTransactionId MakeStunTransactionId()
{
    FStunTransactionId Id{};
    RAND_bytes(Id.data(), int(Id.size()));
    return Id;
}

std::array<uint8_t, 16> StunLongTermKey(std::string_view User, std::string_view Realm, std::string_view Password)
{
    FRtcString Text;
    Text.append(User.data(), User.size());
    Text += ':';
    Text.append(Realm.data(), Realm.size());
    Text += ':';
    Text.append(Password.data(), Password.size());
    std::array<uint8_t, 16> Key{};
    unsigned int Length = 0;
    EVP_Digest(Text.data(), Text.size(), Key.data(), &Length, EVP_md5(), nullptr);
    return Key;
}
} // namespace LibRtc
