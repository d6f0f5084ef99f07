/// \file SHA-256 against the FIPS 180-4 examples and the hasher's state rules.
#include <gtest/gtest.h>

#include <string>

#include "Core/Crypto/Sha256.h"
#include "Support/HexText.h"
#include "Support/LogCapture.h"

namespace
{
std::string Hex(const TArray<uint8>& Bytes)
{
    return TavTest::Hex(Bytes.GetData(), size_t(Bytes.Num()));
}

// Hashes in one call and checks both the result flag and the digest size. These are non-fatal
// checks, so a failure is reported here and the caller's comparison still runs.
std::string Digest(const std::string& Bytes)
{
    TArray<uint8> Out;
    EXPECT_TRUE(HashSHA256(reinterpret_cast<const uint8*>(Bytes.data()), int64(Bytes.size()), Out));
    EXPECT_EQ(Out.Num(), 32);
    return Hex(Out);
}

} // namespace

TEST(Sha256, Fips180Examples)
{
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
    // The 56-byte text above also spills over, since 56 + 1 + 8 is 65.
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

using Sha256Hasher = TavTest::FProcessLogTest;

TEST_F(Sha256Hasher, RefusesCallsOutOfOrder)
{
    FSHA256Hasher Hasher;
    uint8 Out[32];
    EXPECT_FALSE(Hasher.Update(reinterpret_cast<const uint8*>("a"), 1));
    EXPECT_FALSE(Hasher.Finalize(Out, 32));
    EXPECT_TRUE(Hasher.Init());
    // A second Init is accepted as long as no data has been added. After the first Update it is
    // refused.
    EXPECT_TRUE(Hasher.Init());
    EXPECT_TRUE(Hasher.Update(reinterpret_cast<const uint8*>("ab"), 2));
    EXPECT_FALSE(Hasher.Init());
    // The refused Init must not disturb the running digest: "ab" and then "c" still have to give
    // the digest of "abc", whose first and last bytes are checked below.
    EXPECT_TRUE(Hasher.Update(reinterpret_cast<const uint8*>("c"), 1));
    // One byte too few is refused without ending the digest. The state stays at 2, and a retry
    // with a full buffer succeeds.
    EXPECT_FALSE(Hasher.Finalize(Out, 31));
    EXPECT_EQ(Hasher.GetState(), 2);
    EXPECT_TRUE(Hasher.Finalize(Out, 32));
    EXPECT_EQ(Hasher.GetState(), 0);
    EXPECT_EQ(Out[0], 0xba);
    EXPECT_EQ(Out[31], 0xad);
    // A fresh digest after finalizing.
    EXPECT_TRUE(Hasher.Init());
    // Finalizing straight after Init gives the digest of the empty message, which starts with e3.
    EXPECT_TRUE(Hasher.Finalize(Out, 32));
    EXPECT_EQ(Out[0], 0xe3);

    // One warning for each of the four refused calls, in call order. The accepted calls must log
    // nothing.
    const std::vector<std::u16string> Expected = {
        u"FSHA256Hasher::Update was called after the hasher was finalized without first calling Init",
        u"FSHA256Hasher::Finalize was called after the hasher was finalized without first calling Init",
        u"FSHA256Hasher::Init was called while there was still a digest being computed.",
        u"FSHA256Hasher::Finalize called with a buffer that is too small"};
    std::vector<std::u16string> Texts;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
    {
        EXPECT_EQ(Line.Category, "LogPlatformCryptoOpenSSL");
        EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Warning));
        Texts.push_back(Line.Text);
    }
    EXPECT_EQ(Texts, Expected);
}
