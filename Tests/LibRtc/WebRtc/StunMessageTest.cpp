/// \file STUN messages: the RFC 5769 vectors (integrity, fingerprint, IPv4 and IPv6 XOR addresses, the long-term
/// key), damaged datagrams refused, and what the writer makes reads back.
#include "LibRtc/WebRtc/StunMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace LibRtc;

namespace
{
// Keeps the hex digits and skips everything else, so spaces and the joins between adjacent string
// literals do not matter.
std::vector<uint8_t> Hex(const char* Text)
{
    std::vector<uint8_t> Bytes;
    std::string Digits;
    for (const char* At = Text; *At != 0; ++At)
    {
        // The cast is needed because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (isxdigit(static_cast<unsigned char>(*At)))
            Digits += *At;
    }
    // Digits are taken in pairs, so "0058" gives 00 and 58; an odd digit at the end would be
    // dropped.
    for (size_t Index = 0; Index + 1 < Digits.size(); Index += 2)
        Bytes.push_back(uint8_t(std::stoi(Digits.substr(Index, 2), nullptr, 16)));
    return Bytes;
}

// The length field 0x58 is 88, which with the 20-byte header makes 108 bytes. The username is 9
// bytes long and padded to 12 with 0x20. The integrity value covers that padding too, so these
// bytes cannot be normalised to zeros.
const char* const SampleRequest = "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
                                  "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
                                  "00 24 00 04 6e 00 01 ff 80 29 00 08 93 2f f9 b1 51 26 3b 36"
                                  "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
                                  "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
                                  "80 28 00 04 e5 7a 3b cf";
// A length of 0x3c, or 60, makes 80 bytes in all, ending in the 8-byte fingerprint. The damage
// test below builds on this layout.
const char* const SampleIpv4Response = "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
                                       "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
                                       "00 20 00 08 00 01 a1 47 e1 12 a6 43"
                                       "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
                                       "80 28 00 04 c0 7d 4c 96";
// Differs from the IPv4 response mainly in its address attribute: family 2 and a 20-byte value in
// place of family 1 and 8 bytes.
const char* const SampleIpv6Response = "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
                                       "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
                                       "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
                                       "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
                                       "80 28 00 04 c8 fb 0b 4c";
// Carries no fingerprint: the integrity attribute comes last. The username is 18 bytes of UTF-8,
// padded with two zeros.
const char* const SampleLongTermRequest =
    "00 01 00 60 21 12 a4 42 78 ad 34 33 c6 ad 72 c0 29 da 41 2e"
    "00 06 00 12 e3 83 9e e3 83 88 e3 83 aa e3 83 83 e3 82 af e3 82 b9 00 00"
    "00 15 00 1c 66 2f 2f 34 39 39 6b 39 35 34 64 36 4f 4c 33 34 6f 4c 39 46 53 54 76 79 36 34 73 41"
    "00 14 00 0b 65 78 61 6d 70 6c 65 2e 6f 72 67 00"
    "00 08 00 14 f6 70 24 65 6d d6 4a 3e 02 b8 e0 71 2e 85 c9 a2 8c a8 96 66";
// With short-term credentials the password bytes are themselves the HMAC key, so they go into the
// integrity check without any derivation.
const std::string ShortTermPassword = "VOgYmcXo6WrTqBz/QlBxDz";

// The pointer is valid only while Text lives. A temporary made from a literal lasts until the end
// of the full expression, which is long enough for a call that takes the pointer as an argument.
const uint8_t* Bytes(const std::string& Text)
{
    return reinterpret_cast<const uint8_t*>(Text.data());
}
} // namespace

TEST(StunMessage, Rfc5769Vectors)
{
    // One message object parses all four samples in turn, so each Parse has to replace what the
    // one before it left behind.
    FStunMessage Message;
    const std::vector<uint8_t> Request = Hex(SampleRequest);
    ASSERT_TRUE(Message.Parse(Request.data(), Request.size()));
    EXPECT_EQ(Message.GetType(), StunType::BindingRequest);
    EXPECT_TRUE(Message.CheckFingerprint());
    EXPECT_TRUE(Message.CheckMessageIntegrity(Bytes(ShortTermPassword), ShortTermPassword.size()));
    EXPECT_FALSE(Message.CheckMessageIntegrity(Bytes("wrong"), 5));
    FRtcString Text;
    ASSERT_TRUE(Message.GetText(StunAttr::Username, Text));
    // Nine characters: the attribute's own length counts, and the three padding bytes must not
    // show up in the text.
    EXPECT_STREQ(Text.c_str(), "evtj:h6vY");

    struct FResponse
    {
        const char* Hex;
        const char* Address;
    };
    for (const FResponse& Response : {FResponse{SampleIpv4Response, "192.0.2.1"},
                                      FResponse{SampleIpv6Response, "2001:db8:1234:5678:11:2233:4455:6677"}})
    {
        SCOPED_TRACE(Response.Address);
        const std::vector<uint8_t> Data = Hex(Response.Hex);
        ASSERT_TRUE(Message.Parse(Data.data(), Data.size()));
        EXPECT_EQ(Message.GetType(), StunType::BindingResponse);
        FStunAddress Mapped;
        ASSERT_TRUE(Message.GetXorAddress(StunAttr::XorMappedAddress, Mapped));
        EXPECT_STREQ(Mapped.ToText().c_str(), Response.Address);
        // The port is XORed with the top half of the magic cookie: 0xa147 xor 0x2112 is 0x8055,
        // which is 32853. Both samples carry the same port bytes.
        EXPECT_EQ(Mapped.Port, 32853);
        EXPECT_TRUE(Message.CheckFingerprint());
        EXPECT_TRUE(Message.CheckMessageIntegrity(Bytes(ShortTermPassword), ShortTermPassword.size()));
        // The writer makes the same address bytes back.
        FStunWriter Writer(Message.GetType(), Message.GetTransactionId());
        // The writer was given the sample's transaction ID because an IPv6 address is XORed with
        // the cookie followed by that ID; under another ID the bytes would differ. An IPv4 address
        // uses the cookie alone.
        Writer.AddXorAddress(StunAttr::XorMappedAddress, Mapped);
        const FRtcBytes Written = Writer.Finish();
        uint16_t Length = 0, WrittenLength = 0;
        const uint8_t* Original = Message.Find(StunAttr::XorMappedAddress, Length);
        FStunMessage Again;
        ASSERT_TRUE(Again.Parse(Written.data(), Written.size()));
        const uint8_t* Copy = Again.Find(StunAttr::XorMappedAddress, WrittenLength);
        // This has to hold before memcmp, which reads Length bytes from both attributes.
        ASSERT_EQ(Length, WrittenLength);
        EXPECT_EQ(0, memcmp(Original, Copy, Length));
    }

    // Long-term credentials: the key is MD5 of user, realm and (SASLprep'd) password.
    const std::vector<uint8_t> LongTerm = Hex(SampleLongTermRequest);
    ASSERT_TRUE(Message.Parse(LongTerm.data(), LongTerm.size()));
    FRtcString Realm, Nonce, User;
    ASSERT_TRUE(Message.GetText(StunAttr::Realm, Realm));
    ASSERT_TRUE(Message.GetText(StunAttr::Nonce, Nonce));
    ASSERT_TRUE(Message.GetText(StunAttr::Username, User));
    EXPECT_STREQ(Realm.c_str(), "example.org");
    EXPECT_STREQ(Nonce.c_str(), "f//499k954d6OL34oL9FSTvy64sA");
    // User and realm come from the parsed message, while the password is passed in its prepared
    // form, so this does not exercise the preparation step.
    const auto Key = StunLongTermKey(User.c_str(), Realm.c_str(), "TheMatrIX");
    EXPECT_TRUE(Message.CheckMessageIntegrity(Key.data(), Key.size()));
    // The sample has no fingerprint, and a missing one counts as a failed check. It also shows
    // that nothing is left over from the responses parsed earlier.
    EXPECT_FALSE(Message.CheckFingerprint());
}

TEST(StunMessage, DamagedDatagramsAreRefused)
{
    // Each damaged datagram is the good one with the one field its name gives changed, so that only the rule it
    // breaks can refuse it. Each is parsed from a buffer of exactly its size: a parse that read on would run past it.
    const std::vector<uint8_t> Good = Hex(SampleIpv4Response);
    using FBytes = std::vector<uint8_t>;
    const auto SetLength = [](FBytes& Bytes, size_t Length)
    {
        // The header's length field is big-endian and counts the bytes behind the 20-byte header,
        // hence the "- 20" in the calls below.
        Bytes[2] = uint8_t(Length >> 8);
        Bytes[3] = uint8_t(Length);
    };
    // A comprehension-optional attribute of Size zero bytes behind the fingerprint, the header's length unchanged.
    const auto AppendAttribute = [](FBytes& Bytes, size_t Size)
    {
        const uint8_t Header[4] = {0x80, 0x30, uint8_t(Size >> 8), uint8_t(Size)};
        Bytes.insert(Bytes.end(), Header, Header + 4);
        // No padding is added, so Size has to be a multiple of four for the message to stay
        // aligned.
        Bytes.resize(Bytes.size() + Size, 0);
    };
    // The fingerprint takes 4 header and 4 value bytes, so it starts at 72 of 80. Its length's low
    // byte is at 75, where adding 4 turns 4 into 8.
    const size_t LastAttribute = Good.size() - 8;
    struct FCase
    {
        const char* Name;
        std::function<void(FBytes&)> Damage;
    };
    // Against a good datagram of 80 bytes with length 60: cutting the body leaves 72 bytes, the
    // appended attribute makes 88 with the length still 60, and the enlarged length claims 64.
    const FCase Cases[] = {
        {"truncated header", [](FBytes& Bytes) { Bytes.resize(7); }},
        {"truncated body", [](FBytes& Bytes) { Bytes.resize(Bytes.size() - 8); }},
        {"datagram longer than its length", [&](FBytes& Bytes) { AppendAttribute(Bytes, 4); }},
        {"length larger than the datagram", [&](FBytes& Bytes) { SetLength(Bytes, Bytes.size() - 20 + 4); }},
        // The datagram ends where the length says: only the length's alignment is wrong.
        {"length not a multiple of four",
         [&](FBytes& Bytes)
         {
             // 79 bytes remain and the length becomes 59.
             Bytes.pop_back();
             SetLength(Bytes, Bytes.size() - 20);
         }},
        {"first type bit set", [](FBytes& Bytes) { Bytes[0] |= 0x80; }},
        {"second type bit set", [](FBytes& Bytes) { Bytes[0] |= 0x40; }},
        {"wrong magic cookie", [](FBytes& Bytes) { Bytes[7] ^= 0x01; }},
        // The last attribute claims one word more than the datagram holds.
        {"attribute past the end", [&](FBytes& Bytes) { Bytes[LastAttribute + 3] += 4; }},
        {"larger than a message may be",
         [&](FBytes& Bytes)
         {
             // The subtraction takes off the present bytes and the new attribute's 4-byte header,
             // so the total ends at exactly MaxMessageBytes + 4. The length is then set to match,
             // which leaves the size as the reason to refuse.
             AppendAttribute(Bytes, FStunMessage::MaxMessageBytes + 4 - Bytes.size() - 4);
             SetLength(Bytes, Bytes.size() - 20);
         }},
    };
    FStunMessage Message;
    for (const FCase& Case : Cases)
    {
        FBytes Damaged = Good;
        Case.Damage(Damaged);
        // Shrinking a vector keeps its old allocation, so reading past the end of Damaged could go
        // unnoticed. The range copy gets storage of its own for just these bytes.
        const FBytes Exact(Damaged.begin(), Damaged.end());
        EXPECT_FALSE(Message.Parse(Exact.data(), Exact.size())) << Case.Name;
    }
    EXPECT_FALSE(Message.Parse(nullptr, 0));

    // The undamaged edges: an attribute behind the fingerprint that the length covers, and the largest message.
    for (const size_t Size : {size_t(4), FStunMessage::MaxMessageBytes - Good.size() - 4})
    {
        // The first size gives 80 + 4 + 4 = 88 bytes and the second exactly MaxMessageBytes. With
        // the oversized case above, this pins the limit from both sides.
        FBytes Longer = Good;
        AppendAttribute(Longer, Size);
        SetLength(Longer, Longer.size() - 20);
        EXPECT_TRUE(Message.Parse(Longer.data(), Longer.size())) << Longer.size();
    }
}

TEST(StunMessage, DamagedAttributesAreRefused)
{
    // An address of one family with the length of the other; an error class or number outside the codes 300 to 699.
    struct FCase
    {
        const char* Name;
        uint16_t Attribute;
        FRtcBytes Value;
    };
    // In an address value byte 1 is the family, 1 for IPv4 and 2 for IPv6, and the whole value is
    // 8 or 20 bytes. In an error code byte 2 is the class and byte 3 the number. Class 4 with
    // number 100 would add up to 500, a code within the range, so the number needs a check of its
    // own.
    const FCase Cases[] = {
        {"IPv6 address of IPv4 length", StunAttr::XorMappedAddress, {0, 2, 0, 80, 1, 2, 3, 4}},
        {"IPv4 address of IPv6 length", StunAttr::XorMappedAddress, {0, 1, 0, 80, 1,  2,  3,  4,  5,  6,
                                                                     7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"error class 2", StunAttr::ErrorCode, {0, 0, 2, 1}},
        {"error class 7", StunAttr::ErrorCode, {0, 0, 7, 1}},
        {"error number 100", StunAttr::ErrorCode, {0, 0, 4, 100}},
    };
    for (const FCase& Case : Cases)
    {
        FStunWriter Writer(StunType::BindingResponse, MakeStunTransactionId());
        Writer.Add(Case.Attribute, Case.Value.data(), Case.Value.size());
        const FRtcBytes Written = Writer.Finish();
        FStunMessage Message;
        // The message around the bad value is well formed and must parse; otherwise the getter's
        // refusal below would prove nothing about the value.
        ASSERT_TRUE(Message.Parse(Written.data(), Written.size())) << Case.Name;
        FStunAddress Address;
        int32_t Code = 0;
        FRtcString Reason;
        EXPECT_FALSE(Case.Attribute == StunAttr::ErrorCode ? Message.GetErrorCode(Code, Reason)
                                                           : Message.GetXorAddress(Case.Attribute, Address))
            << Case.Name;
    }
}

TEST(StunMessage, WrittenMessageChecksOut)
{
    const FStunTransactionId Id = MakeStunTransactionId();
    FStunWriter Writer(StunType::AllocateError, Id);
    // Class 4 and number 1 make 4 * 100 + 1 = 401. The value is 10 bytes long and needs two bytes
    // of padding, which must not turn up in the reason text read back.
    const uint8_t Error[] = {0, 0, 4, 1, 'U', 'n', 'a', 'u', 't', 'h'};
    Writer.Add(StunAttr::ErrorCode, Error, sizeof(Error));
    Writer.AddText(StunAttr::Realm, "tav.test");
    const auto Key = StunLongTermKey("user", "tav.test", "secret");
    // The order matters: the integrity value covers the attributes before it, and the fingerprint
    // covers the integrity attribute as well, so it has to come last.
    Writer.AddMessageIntegrity(Key.data(), Key.size());
    Writer.AddFingerprint();
    const FRtcBytes Written = Writer.Finish();
    FStunMessage Message;
    ASSERT_TRUE(Message.Parse(Written.data(), Written.size()));
    EXPECT_EQ(Message.GetTransactionId(), Id);
    int32_t Code = 0;
    FRtcString Reason;
    ASSERT_TRUE(Message.GetErrorCode(Code, Reason));
    EXPECT_EQ(Code, 401);
    EXPECT_STREQ(Reason.c_str(), "Unauth");
    EXPECT_TRUE(Message.CheckMessageIntegrity(Key.data(), Key.size()));
    EXPECT_TRUE(Message.CheckFingerprint());
}
