/// \file Peer tokens signed by python3-jwt with a throw-away `openssl genrsa 2048` key: the good ones pass with their
/// claims, every malformed or wrongly signed one fails.
#include "Sdk/Services/AntiCheat/Common/PeerToken.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
std::vector<uint8_t> PeerTokenHexBytes(const std::string& Hex)
{
    std::vector<uint8_t> Bytes;
    for (size_t At = 0; At + 1 < Hex.size(); At += 2)
        Bytes.push_back(uint8_t(std::stoi(Hex.substr(At, 2), nullptr, 16)));
    return Bytes;
}

// Two fresh keys, then the script's lines: name -> bytes ("modulus" and "exponent" among them).
std::map<std::string, std::vector<uint8_t>> SignedPeerTokens()
{
    std::map<std::string, std::vector<uint8_t>> Out;
    char Folder[] = "/tmp/tav_peer_tokens_XXXXXX";
    if (!mkdtemp(Folder))
        return Out;
    const std::string Dir = Folder;
    const std::string Keys = "openssl genrsa -out " + Dir + "/a.pem 2048 2>/dev/null && openssl genrsa -out " + Dir +
                             "/b.pem 2048 2>/dev/null";
    EXPECT_EQ(std::system(Keys.c_str()), 0) << Keys;
    const std::string Command = "/usr/bin/python3 " + TavTest::SourceDir() +
                                "/Tests/Sdk/Services/AntiCheat/peer_tokens.py " + Dir + "/a.pem " + Dir + "/b.pem";
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Name[64];
        static char Hex[16384];
        while (std::fscanf(Pipe, "%63s %16383s", Name, Hex) == 2)
            Out[Name] = PeerTokenHexBytes(Hex);
        EXPECT_EQ(pclose(Pipe), 0) << Command << " (python3-jwt, scripts/install-deps.sh)";
    }
    std::filesystem::remove_all(Dir);
    return Out;
}

TArray<uint8> PeerTokenArray(const std::vector<uint8_t>& Bytes)
{
    return TArray<uint8>(Bytes.data(), int32(Bytes.size()));
}

class PeerTokenVerification : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Tokens = SignedPeerTokens(); }
    bool Verify(const std::vector<uint8_t>& Token, FPeerTokenClaims& Claims) const
    {
        return VerifyPeerToken(Token.data(), int32(Token.size()), PeerTokenArray(Tokens.at("modulus")),
                               PeerTokenArray(Tokens.at("exponent")), Claims);
    }
    static inline std::map<std::string, std::vector<uint8_t>> Tokens;
};
} // namespace

TEST_F(PeerTokenVerification, GoodTokensPassWithTheirClaims)
{
    ASSERT_EQ(Tokens.size(), 21u);
    FPeerTokenClaims Claims;
    ASSERT_TRUE(Verify(Tokens.at("good"), Claims));
    EXPECT_EQ(Claims.IssuedAt, 1700000000);
    EXPECT_EQ(Claims.ExpiresAt, 1700003600);
    EXPECT_EQ(std::u16string(*Claims.ProductId), u"product");
    EXPECT_EQ(std::u16string(*Claims.DeploymentId), u"deployment");
    EXPECT_EQ(std::u16string(*Claims.ProductUserIdHash), u"ab12");
    EXPECT_EQ(Claims.MatchNumber, 7u);
    ASSERT_TRUE(Verify(Tokens.at("mn_max"), Claims));
    EXPECT_EQ(Claims.MatchNumber, 4294967295u);
    ASSERT_TRUE(Verify(Tokens.at("mn_bool"), Claims));
    EXPECT_EQ(Claims.MatchNumber, 1u) << "true reads as 1";
}

TEST_F(PeerTokenVerification, EveryMalformedOrWronglySignedTokenFails)
{
    for (const char* Name : {"mn_over", "mn_missing", "iat_text", "pid_number", "payload_array", "payload_broken",
                             "padding", "space", "one_dot", "empty_middle", "empty_head", "trailing_dot", "fourth_part",
                             "tampered", "other_key", "base64_bad"})
    {
        FPeerTokenClaims Claims;
        EXPECT_FALSE(Verify(Tokens.at(Name), Claims)) << Name;
    }
    // A NUL inside the given length, an empty text, and no key at all.
    std::vector<uint8_t> WithNul = Tokens.at("good");
    WithNul.push_back(0);
    FPeerTokenClaims Claims;
    EXPECT_FALSE(Verify(WithNul, Claims));
    EXPECT_FALSE(Verify({}, Claims));
    const std::vector<uint8_t>& Good = Tokens.at("good");
    EXPECT_FALSE(VerifyPeerToken(Good.data(), int32(Good.size()), TArray<uint8>(), TArray<uint8>(), Claims));
}

TEST_F(PeerTokenVerification, TheKeyComesFromTheAntiCheatSettings)
{
    const std::vector<uint8_t>& Good = Tokens.at("good");
    FPeerTokenClaims Claims;
    {
        TavTest::FTestConfigStore Config(u"PeerTokenTest.ini");
        EXPECT_FALSE(VerifyPeerToken(Good.data(), int32(Good.size()), Claims)) << "this build names no key";
        std::u16string Text = u"[AntiCheat]\nPeerTokenKeyModulus=";
        for (uint8_t Byte : Tokens.at("modulus"))
        {
            static const char16_t Digits[] = u"0123456789ABCDEF";
            Text += Digits[Byte >> 4];
            Text += Digits[Byte & 15];
        }
        Text += u"\nPeerTokenKeyExponent=010001\n";
        Config.Add(Text.c_str());
        EXPECT_TRUE(VerifyPeerToken(Good.data(), int32(Good.size()), Claims));
        EXPECT_EQ(FAntiCheatSettings::PeerTokenKeyModulus().Num(), 256);
    }
    TArray<uint8> Bytes;
    EXPECT_FALSE(FAntiCheatSettings::HexToBytes(FWideString(u"abc"), Bytes));
    EXPECT_FALSE(FAntiCheatSettings::HexToBytes(FWideString(u"zz"), Bytes));
    EXPECT_TRUE(FAntiCheatSettings::HexToBytes(FWideString(u"00fF"), Bytes));
    EXPECT_EQ(Bytes.Num(), 2);
}
