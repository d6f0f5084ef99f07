/// \file Platform crypto against the NIST CAVP AES-GCM and RSA PKCS#1 v1.5 files and Python's AESGCM, plus the cipher
/// objects' state machine, buffer sizes and size checks.
#include "Net/Crypto/PlatformCrypto.h"
#include "Support/HexText.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Compares the AES-256-GCM and RSA key functions of FPlatformCryptoOpenSSL with answers computed
// elsewhere: published response files, which ReadRsp turns into records, and a Python script run
// as a child process. The remaining tests use random data and check refusals, state changes and
// the exact log texts. They run on a fixture that captures the log, and taking the texts also
// empties the capture, so each comparison covers what was logged since the previous one. FromHex,
// ToVector and View convert between hex text, standard vectors and the types the crypto functions
// take.
const char* VectorDir = "/usr/lib/python3/dist-packages/cryptography_vectors";

// Reads two digits at a time, so "0aff" gives the bytes 10 and 255. A single digit left at the end
// is ignored, and an empty string gives an empty vector. Text that is not a number makes std::stoi
// throw.
std::vector<uint8> FromHex(const std::string& Hex)
{
    std::vector<uint8> Out;
    for (size_t At = 0; At + 1 < Hex.size(); At += 2)
        Out.push_back(uint8(std::stoi(Hex.substr(At, 2), nullptr, 16)));
    return Out;
}

// Copies into a standard vector so that results compare directly with the output of FromHex and
// Random.
std::vector<uint8> ToVector(const TArray<uint8>& Bytes)
{
    return std::vector<uint8>(Bytes.GetData(), Bytes.GetData() + Bytes.Num());
}

// The view does not own its bytes. Passing a temporary, as in View(FromHex(...)), works because
// the temporary lives until the end of the full expression that contains the call; a view kept
// beyond that would dangle.
FCryptoBytesView View(const std::vector<uint8>& Bytes)
{
    return FCryptoBytesView(Bytes.data(), int32(Bytes.size()));
}

// The records of a CAVP response file: each "Name = value" block with the section headers ([Name = value]) in force.
using FRecord = std::map<std::string, std::string>;
// Collects lines into Current until a blank line, a comment or a header ends the block, then
// merges it over Section, so that each returned record stands on its own. A missing file fails the
// expectation but still returns an empty list, which is why the callers also check how many
// records they handled.
std::vector<FRecord> ReadRsp(const std::string& Path)
{
    std::ifstream In(Path);
    EXPECT_TRUE(In.good()) << "missing " << Path << " (scripts/install-deps.sh installs python3-cryptography-vectors)";
    std::vector<FRecord> Out;
    FRecord Section;
    FRecord Current;
    std::string Line;
    auto Flush = [&]
    {
        // A block with neither Count nor SHAAlg is not a test case. Its values move into Section
        // and stay in force until a later block or header sets the same key, so one modulus serves
        // the signatures listed after it.
        if (!Current.empty() && !Current.count("Count") && !Current.count("SHAAlg"))
        {
            // A block of shared values (the RSA modulus): in force like a section header.
            for (const auto& [Key, Value] : Current)
                Section[Key] = Value;
            Current.clear();
        }
        if (!Current.empty())
        {
            // Starts from the section values and lets the block's own values replace them where a
            // key occurs in both.
            FRecord Merged = Section;
            for (const auto& [Key, Value] : Current)
                Merged[Key] = Value;
            Out.push_back(Merged);
            Current.clear();
        }
    };
    while (std::getline(In, Line))
    {
        // With CRLF line ends a blank line would otherwise hold one character and no longer end
        // the block.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (Line.empty() || Line[0] == '#')
        {
            Flush();
            continue;
        }
        const bool bHeader = Line[0] == '[';
        // For "[IVlen = 96]" the closing bracket is at index 11, so 10 characters from index 1 are
        // taken: "IVlen = 96". This then splits into key and value like any other line.
        const std::string Body = bHeader ? Line.substr(1, Line.find(']') - 1) : Line;
        const size_t Equals = Body.find(" = ");
        std::string Key = Equals == std::string::npos ? Body : Body.substr(0, Equals);
        // A line without an equals sign, such as FAIL, becomes a key with an empty value, so
        // callers can test for it with count.
        std::string Value = Equals == std::string::npos ? "" : Body.substr(Equals + 3);
        while (!Key.empty() && Key.back() == ' ')
            Key.pop_back();
        // Handles an empty value whose trailing space is missing: "PT =" does not contain " = ",
        // so the last two characters are cut and the key becomes "PT" with an empty value.
        if (Equals == std::string::npos && Body.size() > 2 && Body.back() == '=')
        {
            Key = Body.substr(0, Body.size() - 2);
            Value.clear();
        }
        if (bHeader)
        {
            // The finished block must be merged before the header changes Section, or it would
            // pick up a value from the section after its own.
            Flush();
            Section[Key] = Value;
        }
        else
        {
            Current[Key] = Value;
        }
    }
    // The file may end without a blank line after its last block, which would then be lost.
    Flush();
    return Out;
}

// The bytes differ on every run, so tests using them must not depend on particular values. A count
// of 0 skips the generator and gives an empty vector.
std::vector<uint8> Random(size_t Count)
{
    std::vector<uint8> Out(Count);
    if (Count > 0)
        RAND_bytes(Out.data(), int(Count));
    return Out;
}

using PlatformCrypto = TavTest::FProcessLogTest;
} // namespace

TEST(PlatformCryptoVectors, GcmEncryptExtIV256)
{
    int32 Checked = 0;
    for (const FRecord& Record : ReadRsp(std::string(VectorDir) + "/ciphers/AES/GCM/gcmEncryptExtIV256.rsp"))
    {
        // The one-shot functions take no additional data, so only records without any are usable,
        // and of those only the ones with a 96-bit IV and a full 128-bit tag.
        if (Record.at("IVlen") != "96" || Record.at("AADlen") != "0" || Record.at("Taglen") != "128" ||
            !Record.count("CT"))
            continue;
        const std::vector<uint8> Key = FromHex(Record.at("Key"));
        const std::vector<uint8> Iv = FromHex(Record.at("IV"));
        const std::vector<uint8> Plain = FromHex(Record.at("PT"));
        TArray<uint8> Tag;
        // Starts as the opposite of what is expected, so a call that left the result untouched
        // would not pass.
        EPlatformCryptoResult Result = EPlatformCryptoResult::Failure;
        const TArray<uint8> Cipher =
            FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(View(Plain), View(Key), View(Iv), Tag, Result);
        ASSERT_EQ(Result, EPlatformCryptoResult::Success) << Record.at("Count");
        EXPECT_EQ(ToVector(Cipher), FromHex(Record.at("CT"))) << Record.at("Count");
        EXPECT_EQ(ToVector(Tag), FromHex(Record.at("Tag"))) << Record.at("Count");
        ++Checked;
    }
    // The exact number guards against a silent pass: a missing file, a parsing change or a filter
    // that matches too little would otherwise leave the loop with fewer checks and no failure.
    EXPECT_EQ(Checked, 75);
}

TEST(PlatformCryptoVectors, GcmDecrypt256WithFailCases)
{
    int32 Passed = 0;
    int32 Failed = 0;
    for (const FRecord& Record : ReadRsp(std::string(VectorDir) + "/ciphers/AES/GCM/gcmDecrypt256.rsp"))
    {
        if (Record.at("IVlen") != "96" || Record.at("AADlen") != "0" || Record.at("Taglen") != "128" ||
            !Record.count("CT"))
            continue;
        // Starts as Success so that a forged record passes only if the call itself reports
        // Failure.
        EPlatformCryptoResult Result = EPlatformCryptoResult::Success;
        const TArray<uint8> Plain = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
            View(FromHex(Record.at("CT"))), View(FromHex(Record.at("Key"))), View(FromHex(Record.at("IV"))),
            View(FromHex(Record.at("Tag"))), Result);
        // A record that must be refused carries FAIL in place of a plaintext, so PT may be read
        // only in the other branch.
        if (Record.count("FAIL"))
        {
            EXPECT_EQ(Result, EPlatformCryptoResult::Failure) << Record.at("Count");
            EXPECT_TRUE(Plain.IsEmpty()) << "nothing of an unauthentic message comes out";
            ++Failed;
        }
        else
        {
            EXPECT_EQ(Result, EPlatformCryptoResult::Success) << Record.at("Count");
            EXPECT_EQ(ToVector(Plain), FromHex(Record.at("PT"))) << Record.at("Count");
            ++Passed;
        }
    }
    // Both kinds must have occurred, otherwise one of the two branches was never tested.
    EXPECT_GT(Passed, 0);
    EXPECT_GT(Failed, 0);
}

// The one-shot functions keep their cipher state per thread: four threads walking the published vectors in different
// orders, each call after a refused forgery under another key, still give every vector's answer.
TEST(PlatformCryptoVectors, OneShotsOnSeveralThreadsWithFailuresBetween)
{
    std::vector<FRecord> Records;
    for (const FRecord& Record : ReadRsp(std::string(VectorDir) + "/ciphers/AES/GCM/gcmEncryptExtIV256.rsp"))
    {
        if (Record.at("IVlen") == "96" && Record.at("AADlen") == "0" && Record.at("Taglen") == "128" &&
            Record.count("CT"))
            Records.push_back(Record);
    }
    ASSERT_GT(Records.size(), 10u);
    std::atomic<int32> Wrong{0};
    std::vector<std::thread> Threads;
    // Start is captured by value because the loop changes it while the threads run. The records
    // and the counter are captured by reference, which holds because the threads are joined before
    // either goes out of scope.
    for (size_t Start = 0; Start < 4; ++Start)
        Threads.emplace_back(
            [&, Start]
            {
                for (size_t Step = 0; Step < Records.size() * 3; ++Step)
                {
                    // The threads begin at records 0, 7, 14 and 21, wrapped to the list's size,
                    // and each walks the list three times. Other is the next record, whose key is
                    // used for the forgery.
                    const FRecord& Record = Records[(Start * 7 + Step) % Records.size()];
                    const FRecord& Other = Records[(Start * 7 + Step + 1) % Records.size()];
                    const std::vector<uint8> Key = FromHex(Record.at("Key"));
                    const std::vector<uint8> Iv = FromHex(Record.at("IV"));
                    const std::vector<uint8> Plain = FromHex(Record.at("PT"));
                    const std::vector<uint8> Cipher = FromHex(Record.at("CT"));
                    std::vector<uint8> Forged = FromHex(Record.at("Tag"));
                    Forged[0] ^= 0x01;
                    EPlatformCryptoResult Result = EPlatformCryptoResult::Success;
                    // This refused call comes first on purpose: it leaves the thread's cipher
                    // state after a failure and under another key, and the correct encryption and
                    // decryption that follow must not be affected by it.
                    const TArray<uint8> Refused = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
                        View(Cipher), View(FromHex(Other.at("Key"))), View(Iv), View(Forged), Result);
                    // Each check adds 0 or 1 to the shared atomic counter, so the threads need no
                    // other coordination and the total is compared once, after the join.
                    Wrong += Result != EPlatformCryptoResult::Failure || !Refused.IsEmpty();
                    TArray<uint8> Tag;
                    const TArray<uint8> Encrypted =
                        FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(View(Plain), View(Key), View(Iv), Tag, Result);
                    Wrong += Result != EPlatformCryptoResult::Success || ToVector(Encrypted) != Cipher ||
                             ToVector(Tag) != FromHex(Record.at("Tag"));
                    const TArray<uint8> Decrypted = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
                        View(Cipher), View(Key), View(Iv), View(FromHex(Record.at("Tag"))), Result);
                    Wrong += Result != EPlatformCryptoResult::Success || ToVector(Decrypted) != Plain;
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Wrong.load(), 0);
}

TEST(PlatformCryptoVectors, PythonAesGcmAgreesAndSixteenByteIvsUseTheirFirstTwelve)
{
    // Each line: key, IV (12 or 16 bytes), plaintext; Python answers with AESGCM over the first 12 IV bytes.
    struct FCase
    {
        std::vector<uint8> Key, Iv, Plain;
    };
    std::vector<FCase> Cases;
    // The lengths sit around the 16-byte AES block: empty, one byte, one below, exact and one
    // above, followed by two long inputs. With two IV lengths each, this makes 14 cases.
    for (const size_t Length : {0u, 1u, 15u, 16u, 17u, 1000u, 65536u})
    {
        for (const size_t IvLength : {12u, 16u})
            Cases.push_back({Random(32), Random(IvLength), Random(Length)});
    }
    // AESGCM returns the ciphertext with the 16-byte tag appended. The last field of a line still
    // has its newline, which bytes.fromhex skips as whitespace, so an empty plaintext is read as
    // empty.
    std::string Script = "import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                         "for line in sys.stdin:\n"
                         "    k, n, p = [bytes.fromhex(x) for x in line.split(',')]\n"
                         "    print(AESGCM(k).encrypt(n[:12], p, None).hex())\n";
    const std::string ScriptPath = ::testing::TempDir() + "/aesgcm_oracle.py";
    const std::string InputPath = ::testing::TempDir() + "/aesgcm_oracle.in";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement.
    // The block below does the same for the input file, and both have to be complete before Python
    // starts.
    std::ofstream(ScriptPath) << Script;
    {
        std::ofstream Input(InputPath);
        for (const FCase& Case : Cases)
            Input << TavTest::Hex(Case.Key.data(), Case.Key.size()) << ','
                  << TavTest::Hex(Case.Iv.data(), Case.Iv.size()) << ','
                  << TavTest::Hex(Case.Plain.data(), Case.Plain.size()) << '\n';
    }
    FILE* Pipe = popen(("/usr/bin/python3 " + ScriptPath + " < " + InputPath).c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Output;
    char Chunk[65536];
    size_t Got;
    // The output is read to its end before pclose, because the child could otherwise block on a
    // full pipe while we wait for it to exit.
    while ((Got = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0)
        Output.append(Chunk, Got);
    ASSERT_EQ(pclose(Pipe), 0) << "/usr/bin/python3 with the cryptography package (scripts/install-deps.sh)";
    std::istringstream Lines(Output);
    // Python answers in input order with one line per case, so walking the cases again pairs each
    // with its own answer.
    for (const FCase& Case : Cases)
    {
        std::string Expected;
        ASSERT_TRUE(std::getline(Lines, Expected));
        TArray<uint8> Tag;
        EPlatformCryptoResult Result;
        // The full IV is passed, 12 or 16 bytes, while the script cuts it to 12. Equal output for
        // the 16-byte cases therefore shows that the last four bytes are ignored.
        const TArray<uint8> Cipher =
            FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(View(Case.Plain), View(Case.Key), View(Case.Iv), Tag, Result);
        ASSERT_EQ(Result, EPlatformCryptoResult::Success);
        EXPECT_EQ(Cipher.Num(), int32(Case.Plain.size())) << "the output has exactly the input's length";
        // Our function returns the tag separately, so it is appended to the ciphertext here to
        // match Python's single string.
        std::vector<uint8> Joined = ToVector(Cipher);
        Joined.insert(Joined.end(), Tag.begin(), Tag.end());
        EXPECT_EQ(TavTest::Hex(Joined.data(), Joined.size()), Expected) << Case.Plain.size() << " " << Case.Iv.size();
        const TArray<uint8> Back = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
            FCryptoBytesView(Cipher), View(Case.Key), View(Case.Iv), FCryptoBytesView(Tag), Result);
        EXPECT_EQ(Result, EPlatformCryptoResult::Success);
        EXPECT_EQ(ToVector(Back), Case.Plain);
    }
}

TEST(PlatformCryptoVectors, RsaKeysVerifySigVer15Sha256)
{
    int32 Checked = 0;
    for (const FRecord& Record : ReadRsp(std::string(VectorDir) + "/asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp"))
    {
        if (!Record.count("SHAAlg") || Record.at("SHAAlg") != "SHA256")
            continue;
        const std::vector<uint8> N = FromHex(Record.at("n"));
        const std::vector<uint8> E = FromHex(Record.at("e"));
        const std::vector<uint8> D = FromHex(Record.at("d"));
        const std::vector<uint8> Message = FromHex(Record.at("Msg"));
        const std::vector<uint8> Signature = FromHex(Record.at("S"));
        // Only the first letter is compared, since the value of a failing record can carry a
        // reason after it.
        const bool bExpected = Record.at("Result")[0] == 'P';
        // A public key (no private exponent) and a key pair both verify.
        for (const bool bWithPrivate : {false, true})
        {
            // An empty view in the place of the private exponent asks for a public key. The
            // returned key belongs to the caller, and the loop frees it together with the context.
            EVP_PKEY* Key =
                FPlatformCryptoOpenSSL::CreateRsaKey(View(E), bWithPrivate ? View(D) : FCryptoBytesView(), View(N));
            ASSERT_NE(Key, nullptr);
            EVP_MD_CTX* Context = EVP_MD_CTX_new();
            ASSERT_EQ(EVP_DigestVerifyInit(Context, nullptr, EVP_sha256(), nullptr, Key), 1);
            // OpenSSL returns 1 only for a valid signature and 0 or a negative value otherwise, so
            // the result is compared with 1 and not treated as a boolean.
            const int Verified =
                EVP_DigestVerify(Context, Signature.data(), Signature.size(), Message.data(), Message.size());
            EXPECT_EQ(Verified == 1, bExpected) << Record.at("n").substr(0, 16) << " " << Record.at("Result");
            EVP_MD_CTX_free(Context);
            EVP_PKEY_free(Key);
        }
        ++Checked;
    }
    // As with the encryption vectors, an exact count shows that the parser and the SHA256 filter
    // still find the expected records. Each record counts once although it is verified with two
    // keys.
    EXPECT_EQ(Checked, 90);
}

TEST_F(PlatformCrypto, EmptyPublicExponentGivesNoKey)
{
    // Any 256 bytes will do as the modulus, because the call must stop at the empty exponent.
    const std::vector<uint8> Modulus = Random(256);
    EXPECT_EQ(FPlatformCryptoOpenSSL::CreateRsaKey(FCryptoBytesView(), FCryptoBytesView(), View(Modulus)), nullptr);
    EXPECT_EQ(Device.TakeTexts(),
              std::vector<std::u16string>{
                  u"FPlatformCryptoOpenSSL::CreateRsaKey: the public exponent is empty, no key made"});
}

TEST_F(PlatformCrypto, FactoriesCheckKeyIvAndTagSizes)
{
    const std::vector<uint8> Iv12 = Random(12);
    const std::vector<uint8> Tag = Random(16);
    // No key at all, one byte too few and one too many. Every size must be refused by both
    // factories, and the captured lines must be in the order of the two calls.
    for (const size_t KeyLength : {0u, 31u, 33u})
    {
        const std::vector<uint8> Key = Random(KeyLength);
        EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Iv12)));
        EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(View(Key), View(Iv12), View(Tag)));
        const std::vector<std::u16string> Expected = {
            std::u16string(*FWideString::Sprintf(
                u"Invalid Key Size, failed to create Encryptor. KeySize=[%d] Expected=[32]", int32(KeyLength))),
            std::u16string(*FWideString::Sprintf(
                u"Invalid Key Size, failed to create Decryptor. KeySize=[%d] Expected=[32]", int32(KeyLength)))};
        EXPECT_EQ(Device.TakeTexts(), Expected);
    }
    const std::vector<uint8> Key = Random(32);
    const std::vector<uint8> Iv11 = Random(11);
    EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Iv11)));
    EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(View(Key), View(Iv11), View(Tag)));
    // Two lines are expected for the 11-byte IV, one from each factory; their wording is not
    // compared here. Taking them also clears the capture for the check that the two valid IV
    // sizes, 12 and 16, log nothing.
    EXPECT_EQ(Device.TakeTexts().size(), 2u);
    EXPECT_TRUE(FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Iv12)));
    EXPECT_TRUE(FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Random(16))));
    EXPECT_TRUE(Device.TakeLines().empty());

    EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(View(Key), View(Iv12), View(Random(15))));
    EXPECT_TRUE(Device.TakeLines().empty()) << "a short tag is refused silently";
    // Unlike the short tag, a tag that is too long is logged. Callers can't rely on a log line for
    // every refusal and must test the returned pointer.
    EXPECT_FALSE(FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(View(Key), View(Iv12), View(Random(17))));
    EXPECT_EQ(Device.TakeTexts(), std::vector<std::u16string>{
                                      u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: Invalid AuthTag Size. "
                                      u"TagSize=[17] Expected=[16]"});
}

TEST_F(PlatformCrypto, CipherObjectsStateMachineAndBufferSizes)
{
    const std::vector<uint8> Key = Random(32);
    const std::vector<uint8> Iv = Random(12);
    const std::vector<uint8> Plain = Random(10);
    FPlatformCryptoEncryptorPtr Encryptor = FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Iv));
    ASSERT_TRUE(Encryptor);
    EXPECT_EQ(std::u16string(*Encryptor->GetCipherName().ToWideString()), u"AES_256_GCM");
    EXPECT_EQ(Encryptor->GetCipherBlockSizeBytes(), 1);
    EXPECT_EQ(Encryptor->GetCipherInitializationVectorSizeBytes(), 12);
    EXPECT_EQ(Encryptor->GetCipherAuthTagSizeBytes(), 16);
    EXPECT_EQ(Encryptor->GetUpdateBufferSizeBytes(View(Plain)), 10);
    EXPECT_EQ(Encryptor->GetFinalizeBufferSizeBytes(), 1);

    // Twice the size of a tag, so that a request for 32 bytes further down has a buffer that is
    // really that large.
    uint8 TagBuffer[32];
    // Starts at -1 so that the 0 expected after the first call shows that even a failing call sets
    // the count.
    int32 Written = -1;
    EXPECT_EQ(Encryptor->GenerateAuthTag(FCryptoBuffer(TagBuffer, 16), Written), EPlatformCryptoResult::Failure);
    EXPECT_EQ(Written, 0);
    std::vector<uint8> Cipher(10);
    // One byte too small is refused without changing the state, so the same encryptor accepts the
    // same input on the next line with a buffer of 10.
    EXPECT_EQ(Encryptor->Update(View(Plain), FCryptoBuffer(Cipher.data(), 9), Written), EPlatformCryptoResult::Failure);
    EXPECT_EQ(Encryptor->Update(View(Plain), FCryptoBuffer(Cipher.data(), 10), Written), EPlatformCryptoResult::Success)
        << "an output as large as the input is enough";
    EXPECT_EQ(Written, 10);
    uint8 Final[1];
    // Finalize wants room for one byte although it writes none. This refusal logs nothing, so the
    // list of expected lines has no entry for it.
    EXPECT_EQ(Encryptor->Finalize(FCryptoBuffer(Final, 0), Written), EPlatformCryptoResult::Failure);
    EXPECT_EQ(Encryptor->Finalize(FCryptoBuffer(Final, 1), Written), EPlatformCryptoResult::Success);
    EXPECT_EQ(Written, 0);
    // From here the encryptor is finalized: a second Finalize and a further Update are refused,
    // and reading the tag becomes possible.
    EXPECT_EQ(Encryptor->Finalize(FCryptoBuffer(Final, 1), Written), EPlatformCryptoResult::Failure);
    EXPECT_EQ(Encryptor->Update(View(Plain), FCryptoBuffer(Cipher.data(), 10), Written),
              EPlatformCryptoResult::Failure);
    EXPECT_EQ(Encryptor->GenerateAuthTag(FCryptoBuffer(TagBuffer, 15), Written), EPlatformCryptoResult::Failure);
    // The two wrong sizes fail in different places. 15 is caught by the size check and logged with
    // the expected size, while 32 passes that check and is turned down by OpenSSL, which gives a
    // different log line.
    EXPECT_EQ(Encryptor->GenerateAuthTag(FCryptoBuffer(TagBuffer, 32), Written), EPlatformCryptoResult::Failure)
        << "OpenSSL takes 1 to 16 bytes";
    EXPECT_EQ(Encryptor->GenerateAuthTag(FCryptoBuffer(TagBuffer, 16), Written), EPlatformCryptoResult::Success);
    EXPECT_EQ(Written, 16);
    const std::vector<std::u16string> EncryptorLines = {
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: Invalid state. Was Initialized, but should be "
        u"Finalized",
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update: Invalid buffer size. Was 9 needed 10",
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Finalize: Invalid state. Was Finalized, but should be Initialized",
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::Update: Invalid state. Was Finalized, but should be Initialized",
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: Invalid AuthTag Size. TagSize=[15] Expected=[16]",
        u"FPlatformCryptoEncryptor_AES_Base_OpenSSL::GenerateAuthTag: EVP_CIPHER_CTX_ctrl failed. Result=[0]"};
    EXPECT_EQ(Device.TakeTexts(), EncryptorLines);

    FPlatformCryptoDecryptorPtr Decryptor =
        FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(View(Key), View(Iv), FCryptoBytesView(TagBuffer, 16));
    ASSERT_TRUE(Decryptor);
    // The decryptor asks for the input size plus one, here 10 + 1 = 11, and nothing for Finalize.
    // The encryptor does the reverse, with 10 for Update and 1 for Finalize, so buffer sizes must
    // be asked of the object in use.
    EXPECT_EQ(Decryptor->GetUpdateBufferSizeBytes(View(Cipher)), 11);
    EXPECT_EQ(Decryptor->GetFinalizeBufferSizeBytes(), 0);
    std::vector<uint8> Back(11);
    EXPECT_EQ(Decryptor->Update(View(Cipher), FCryptoBuffer(Back.data(), 10), Written), EPlatformCryptoResult::Failure)
        << "the decryptor needs one byte more";
    EXPECT_EQ(Decryptor->Update(View(Cipher), FCryptoBuffer(Back.data(), 11), Written), EPlatformCryptoResult::Success);
    // The factory has already set the tag, and setting it again is allowed until Finalize.
    // Afterwards the same call fails, as checked below.
    EXPECT_EQ(Decryptor->SetAuthTag(FCryptoBytesView(TagBuffer, 16)), EPlatformCryptoResult::Success);
    EXPECT_EQ(Decryptor->Finalize(FCryptoBuffer(), Written), EPlatformCryptoResult::Success);
    // The buffer had to be 11 bytes long but only 10 of them are plaintext, so the spare byte is
    // dropped before comparing.
    Back.resize(10);
    EXPECT_EQ(Back, Plain);
    EXPECT_EQ(Decryptor->SetAuthTag(FCryptoBytesView(TagBuffer, 16)), EPlatformCryptoResult::Failure);
    EXPECT_EQ(Decryptor->Finalize(FCryptoBuffer(), Written), EPlatformCryptoResult::Failure);
    const std::vector<std::u16string> DecryptorLines = {
        u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Update: Invalid buffer size. Was 10 needed 11",
        u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: Invalid state. Was Finalized, but should be "
        u"Initialized",
        u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize: Invalid state. Was Finalized, but should be "
        u"Initialized"};
    EXPECT_EQ(Device.TakeTexts(), DecryptorLines);
    // A value outside the enumeration gives an empty name, so building a log line with an unknown
    // state still works.
    EXPECT_EQ(std::u16string(PlatformCryptoStateName(EPlatformCryptoState(7))), u"");
}

TEST_F(PlatformCrypto, AlteredDataOrTagFailsAtFinalize)
{
    const std::vector<uint8> Key = Random(32);
    const std::vector<uint8> Iv = Random(16);
    const std::vector<uint8> Plain = Random(100);
    TArray<uint8> Tag;
    EPlatformCryptoResult Result;
    const TArray<uint8> Cipher =
        FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(View(Plain), View(Key), View(Iv), Tag, Result);
    ASSERT_EQ(Result, EPlatformCryptoResult::Success);
    for (int32 Which = 0; Which < 3; ++Which)
    {
        // Fresh copies in each round, so that exactly one bit of one input is wrong at a time.
        TArray<uint8> BadCipher = Cipher;
        TArray<uint8> BadTag = Tag;
        std::vector<uint8> BadIv = Iv;
        // Round 0 alters the ciphertext, round 1 the last byte of the tag, and round 2 the IV at
        // index 3, which lies within the 12 bytes that count.
        if (Which == 0)
            BadCipher[37] ^= 0x01;
        else if (Which == 1)
            BadTag[15] ^= 0x80;
        else
            BadIv[3] ^= 0x10;
        const TArray<uint8> Plaintext = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
            FCryptoBytesView(BadCipher), View(Key), View(BadIv), FCryptoBytesView(BadTag), Result);
        EXPECT_EQ(Result, EPlatformCryptoResult::Failure);
        EXPECT_TRUE(Plaintext.IsEmpty());
        // The single line comes from Finalize: GCM can judge the data only once all of it has been
        // processed. Until then decrypted bytes are unverified, and the one-shot function returns
        // none of them on failure.
        EXPECT_EQ(Device.TakeTexts(), std::vector<std::u16string>{
                                          u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::Finalize: EVP_DecryptFinal_ex "
                                          u"failed. Result=[0]"});
    }
    // The last four bytes of a 16-byte IV do not count.
    std::vector<uint8> OtherTail = Iv;
    // Indexes 12 and 15 are the first and the last of the four ignored bytes.
    OtherTail[12] ^= 0xFF;
    OtherTail[15] ^= 0xFF;
    const TArray<uint8> Same = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
        FCryptoBytesView(Cipher), View(Key), View(OtherTail), FCryptoBytesView(Tag), Result);
    EXPECT_EQ(Result, EPlatformCryptoResult::Success);
    EXPECT_EQ(ToVector(Same), Plain);

    // An empty message is valid and still gets a full 16-byte tag. The call overwrites Tag, so
    // from here on it no longer belongs to Cipher; the later checks need only its size.
    const TArray<uint8> Empty =
        FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView(), View(Key), View(Iv), Tag, Result);
    EXPECT_EQ(Result, EPlatformCryptoResult::Success);
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_EQ(Tag.Num(), 16);

    // Bad sizes in the one-shot functions give empty output and Failure.
    const TArray<uint8> NoKey =
        FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(View(Plain), FCryptoBytesView(), View(Iv), Tag, Result);
    EXPECT_EQ(Result, EPlatformCryptoResult::Failure);
    EXPECT_TRUE(NoKey.IsEmpty());
    const TArray<uint8> ShortTag = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
        FCryptoBytesView(Cipher), View(Key), View(Iv), FCryptoBytesView(Tag.GetData(), 8), Result);
    EXPECT_EQ(Result, EPlatformCryptoResult::Failure);
    EXPECT_TRUE(ShortTag.IsEmpty());
    // Drops the lines logged by the refusals above, so that the comparison below sees only the one
    // for the long tag.
    Device.TakeTexts();
    std::vector<uint8> LongTag(Tag.begin(), Tag.end());
    // Makes the tag 17 bytes long. The expected text names that size, so it also relies on the
    // encryption refused for its missing key having left the 16 bytes of Tag in place.
    LongTag.push_back(0);
    const TArray<uint8> Refused = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(FCryptoBytesView(Cipher), View(Key),
                                                                              View(Iv), View(LongTag), Result);
    EXPECT_EQ(Result, EPlatformCryptoResult::Failure);
    EXPECT_TRUE(Refused.IsEmpty());
    EXPECT_EQ(Device.TakeTexts(), std::vector<std::u16string>{u"FPlatformCryptoDecryptor_AES_Base_OpenSSL::SetAuthTag: "
                                                              u"Invalid AuthTag Size. TagSize=[17] Expected=[16]"});
    // A negative input count is refused, not read.
    FPlatformCryptoEncryptorPtr Encryptor = FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(View(Key), View(Iv));
    uint8 Out[4];
    // Starts at 7 so that the 0 checked at the end must have been written by the refused call.
    int32 Written = 7;
    EXPECT_EQ(Encryptor->Update(FCryptoBytesView(Out, -5), FCryptoBuffer(Out, 4), Written),
              EPlatformCryptoResult::Failure);
    EXPECT_EQ(Written, 0);
}
