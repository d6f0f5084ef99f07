/// \file Message protection: the cipher against NIST's GCM vectors, protected messages both ways against Python's
/// AESGCM and the test runtime's client end, the key and grace rules on a hand-set clock, and the entry checks.
#include "Sdk/Services/AntiCheat/Common/MessageProtection.h"
#include "ManualAntiCheatClock.h"
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "Support/LogCapture.h"
#include "Support/TestPaths.h"
#include "TestProtectionRuntimeLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vell::Tarnwick;
using FSealBytes = std::vector<uint8_t>;

namespace
{
// Not at 0: deadlines are compared with "now" in both directions.
struct FProtectionTestClock : TavTest::FManualAntiCheatClock
{
    // The start is 1000 s, so a test can place a deadline before or after the current time without
    // negative values.
    FProtectionTestClock() : FManualAntiCheatClock(1000 * AntiCheatNanosecondsPerSecond) {}
};

// Reads two digits at a time, so "0aff" gives {0x0a, 0xff}. A lone last digit is dropped, which
// also makes the "-" that ProtectionHexText writes for empty data read back as no bytes. Text that
// is not hex makes std::stoi throw.
FSealBytes ProtectionHex(const std::string& Hex)
{
    FSealBytes Out;
    // The bound is At + 1 < size rather than At < size - 1, because size() is unsigned and would
    // wrap on an empty string.
    for (size_t At = 0; At + 1 < Hex.size(); At += 2)
        Out.push_back(uint8_t(std::stoi(Hex.substr(At, 2), nullptr, 16)));
    return Out;
}

// The reverse of ProtectionHex, lower case with the high half of a byte first: 0xa5 becomes "a5".
// Empty data becomes "-", so that the field does not vanish from the space-separated lines sent to
// the oracle.
std::string ProtectionHexText(const FSealBytes& Data)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (uint8_t Byte : Data)
    {
        Out += Digits[Byte >> 4];
        Out += Digits[Byte & 15];
    }
    return Out.empty() ? "-" : Out;
}

TArray<uint8> ProtectionArray(const FSealBytes& Data)
{
    return TArray<uint8>(Data.data(), int32(Data.size()));
}

// 32 bytes, the one key length that the cipher accepts.
const FSealBytes ProtectionBuiltinKey =
    ProtectionHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// Only 16 bytes: this is the value handed to InstallSessionKey, not yet a cipher key.
// ProtectionSessionKeyOf makes the key from it.
const FSealBytes ProtectionSessionValue = ProtectionHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// The session key is the 16-byte value written twice, which gives the 32 bytes AES-256 needs. The
// tests build it here on their own, so a context that derived its key differently would not match
// the oracle.
FSealBytes ProtectionSessionKeyOf(const FSealBytes& Value)
{
    FSealBytes Key = Value;
    // The range comes from Value and not from Key, since a vector may not insert a range of its
    // own elements.
    Key.insert(Key.end(), Value.begin(), Value.end());
    return Key;
}

// The oracle's answers to the lines, one each.
std::vector<std::string> AskProtectionOracle(const std::vector<std::string>& Lines)
{
    // mkstemp overwrites the X characters with the name it picked, so this has to be a writable
    // array and not a pointer to a literal.
    char Name[] = "/tmp/tav_protect_oracle_XXXXXX";
    const int File = mkstemp(Name);
    EXPECT_GE(File, 0);
    {
        // The inner scope closes the stream, and so flushes it, before the script starts to read
        // the file.
        std::ofstream Out(Name);
        for (const std::string& Line : Lines)
            Out << Line << "\n";
    }
    close(File);
    // popen with "r" connects only the script's output, so its input comes from the temporary file
    // by shell redirection.
    const std::string Command =
        "/usr/bin/python3 " + TavTest::SourceDir() + "/Tests/Sdk/Services/AntiCheat/protect_oracle.py < " + Name;
    std::vector<std::string> Answers;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        // A line that did not fit would be split into two answers and shift the later ones. The
        // longest answer here carries 4096 bytes as 8192 digits plus a short prefix, well within
        // the buffer.
        static char Line[65536];
        while (std::fgets(Line, sizeof Line, Pipe))
        {
            std::string Text = Line;
            while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
                Text.pop_back();
            Answers.push_back(Text);
        }
        // pclose waits for the script and returns its status, which is not 0 if Python could not
        // import its module or the script failed.
        EXPECT_EQ(pclose(Pipe), 0) << "python3-cryptography (scripts/install-deps.sh)";
    }
    // Removed only after pclose, when the script has finished with it.
    std::remove(Name);
    // Callers find an answer by the position of its request, so the counts must agree.
    EXPECT_EQ(Answers.size(), Lines.size());
    return Answers;
}

// Gives Protect a buffer of exactly the needed size. Out holds the sealed message on Done and is
// emptied on any other result, so a caller can't mistake the zero fill for output.
EProtectStepResult ProtectBytes(FProtectedMessageContext& Context, const FSealBytes& Plain, FSealBytes& Out)
{
    // 22 bytes follow the ciphertext: a 4-byte counter, a version byte, a flags byte and the
    // 16-byte tag. A 10-byte message becomes 32 bytes: counter at 10, version at 14, flags at 15,
    // tag at 16.
    Out.assign(Plain.size() + 22, 0);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    uint32 Written = uint32(Out.size());
    const EProtectStepResult Result = Context.Protect(Plain.data(), uint32(Plain.size()), Out.data(), Written);
    Out.resize(Result == EProtectStepResult::Done ? Written : 0);
    return Result;
}

// The counterpart of ProtectBytes. The buffer is as long as the sealed message, 22 bytes more than
// the plaintext needs, and is cut to the written length afterwards; a 22-byte message therefore
// ends as an empty Out.
EProtectStepResult UnprotectBytes(FProtectedMessageContext& Context, const FSealBytes& Sealed, FSealBytes& Out)
{
    Out.assign(Sealed.size(), 0);
    uint32 Written = uint32(Out.size());
    const EProtectStepResult Result = Context.Unprotect(Sealed.data(), uint32(Sealed.size()), Out.data(), Written);
    Out.resize(Result == EProtectStepResult::Done ? Written : 0);
    return Result;
}

// Reads the counter from the start of the trailer. Sealed must hold at least 22 bytes, or the
// index wraps. memcpy is used because the position need not be aligned for a uint32.
uint32 SealedCounterOf(const FSealBytes& Sealed)
{
    uint32 Counter;
    std::memcpy(&Counter, &Sealed[Sealed.size() - 22], 4);
    return Counter;
}

// 0 means the built-in key sealed the message, 1 the session key. The byte lies just before the
// 16-byte tag, hence 17 from the end.
uint8 FlagsOfSealed(const FSealBytes& Sealed)
{
    return Sealed[Sealed.size() - 17];
}

// The CAVP response file's records (section headers in force).
std::vector<std::map<std::string, std::string>> ReadGcmRsp(const std::string& Path)
{
    std::ifstream In(Path);
    EXPECT_TRUE(In.good()) << Path << " (python3-cryptography-vectors, scripts/install-deps.sh)";
    std::vector<std::map<std::string, std::string>> Out;
    // Section keeps its values from one record to the next until a later header changes them;
    // Current holds just the record being read.
    std::map<std::string, std::string> Section, Current;
    std::string Line;
    // Closes a record: starts from the section's values and lays the record's own over them.
    // Current is then emptied, so several blank lines in a row add no empty records.
    auto Flush = [&]
    {
        if (!Current.empty())
        {
            auto Record = Section;
            for (auto& [Key, Value] : Current)
                Record[Key] = Value;
            Out.push_back(Record);
            Current.clear();
        }
    };
    while (std::getline(In, Line))
    {
        // Also turns "PT = " into "PT =", which still has its equals sign and so gives an empty
        // value below.
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
            Line.pop_back();
        if (Line.empty() || Line[0] == '#')
        {
            Flush();
            continue;
        }
        // A header such as "[IVlen = 96]" loses its brackets and is then split like any other
        // line, but is stored in Section.
        const bool bHeader = Line[0] == '[';
        const std::string Body = bHeader ? Line.substr(1, Line.size() - 2) : Line;
        const size_t Equals = Body.find('=');
        if (Equals == std::string::npos)
        {
            // A bare FAIL marks a record whose tag must be refused. The stored "1" has no meaning
            // of its own; the test looks only for the key.
            if (Body == "FAIL")
                Current["FAIL"] = "1";
            continue;
        }
        // "PT = " with an empty value is an empty plaintext.
        std::string Key = Body.substr(0, Equals), Value = Body.substr(Equals + 1);
        // "Key = ab" splits into "Key " and " ab", so the name is trimmed at its end and the value
        // at its start.
        while (!Key.empty() && Key.back() == ' ')
            Key.pop_back();
        while (!Value.empty() && Value.front() == ' ')
            Value.erase(Value.begin());
        (bHeader ? Section : Current)[Key] = Value;
    }
    // The last record may end with the file instead of a blank line.
    Flush();
    return Out;
}
} // namespace

// Runs each usable vector through Decrypt and, where it opens, back through Encrypt. The same key,
// IV and plaintext must give the same ciphertext and tag, so both directions are checked against
// NIST's bytes and not just against each other.
TEST(AesGcmMessageCipher, NistVectorsWithTwelveByteNoncesAndFullTags)
{
    const std::string Dir = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES/GCM/";
    int32 Checked = 0;
    for (const char* File : {"gcmEncryptExtIV256.rsp", "gcmDecrypt256.rsp"})
    {
        for (const auto& Record : ReadGcmRsp(Dir + File))
        {
            // The lengths are in bits: 96 is a 12-byte nonce, 128 a 16-byte tag. Records with
            // additional data are left out because the cipher's calls have no parameter for it.
            // The count("Key") test comes first, as at() throws on a missing name.
            if (Record.count("Key") == 0 || Record.at("IVlen") != "96" || Record.at("Taglen") != "128" ||
                Record.at("AADlen") != "0")
                continue;
            FAesGcmMessageCipher Cipher;
            const FSealBytes Key = ProtectionHex(Record.at("Key"));
            ASSERT_TRUE(Cipher.SetKey(Key.data(), int32(Key.size())));
            FSealBytes Iv = ProtectionHex(Record.at("IV"));
            // The cipher takes 16 bytes. The filler is not zero, so using any of it would change
            // the result and miss the vector.
            Iv.insert(Iv.end(), {0xEE, 0xEE, 0xEE, 0xEE}); // only the first 12 bytes count
            const FSealBytes Cipher_ = ProtectionHex(Record.at("CT"));
            const FSealBytes Tag = ProtectionHex(Record.at("Tag"));
            // A known fill shows whether a refused message has touched the output.
            FSealBytes Plain(Cipher_.size(), 0x5A);
            const bool bOpened =
                Cipher.Decrypt(Iv.data(), 16, Tag.data(), 16, Cipher_.data(), Plain.data(), int32(Cipher_.size()));
            // Must leave the loop before the PT lookup below, since a FAIL record has no PT line
            // and at() would throw.
            if (Record.count("FAIL"))
            {
                EXPECT_FALSE(bOpened) << Record.at("Count");
                EXPECT_EQ(Plain, FSealBytes(Cipher_.size(), 0x5A)) << "nothing written on failure";
                ++Checked;
                continue;
            }
            ASSERT_TRUE(bOpened) << File << " " << Record.at("Count");
            EXPECT_EQ(Plain, ProtectionHex(Record.at("PT")));
            FSealBytes Sealed(Plain.size());
            uint8 OutTag[16];
            ASSERT_TRUE(Cipher.Encrypt(Iv.data(), 16, OutTag, 16, Plain.data(), Sealed.data(), int32(Plain.size())));
            EXPECT_EQ(Sealed, Cipher_);
            EXPECT_EQ(FSealBytes(OutTag, OutTag + 16), Tag);
            ++Checked;
        }
    }
    // Guards against a pass in which the filter matched next to nothing, for example after a
    // change of the files' field names.
    EXPECT_GT(Checked, 20);

    // Only 32-byte keys, 16-byte IVs and 16-byte tags.
    FAesGcmMessageCipher Cipher;
    // 33 bytes, so that the call with the too long length still stays within the array.
    uint8 Key[33] = {}, Iv[16] = {}, Tag[16] = {}, Data[4] = {};
    EXPECT_FALSE(Cipher.SetKey(Key, 31));
    EXPECT_FALSE(Cipher.SetKey(Key, 33));
    // The two refused SetKey calls above must not have left a key behind.
    EXPECT_FALSE(Cipher.Encrypt(Iv, 16, Tag, 16, Data, Data, 4)) << "no key yet";
    ASSERT_TRUE(Cipher.SetKey(Key, 32));
    EXPECT_FALSE(Cipher.Encrypt(Iv, 12, Tag, 16, Data, Data, 4));
    EXPECT_FALSE(Cipher.Encrypt(Iv, 16, Tag, 12, Data, Data, 4));
    EXPECT_TRUE(Cipher.Encrypt(Iv, 16, Tag, 16, Data, Data, 4)) << "in place";
}

// Context plays the server and the Python oracle the client. Four server messages are opened by
// the oracle and four oracle messages by the server, before and after the session key is
// installed, so both sides must agree on the trailer, the nonce and the key derivation.
TEST(ProtectedMessageContext, BuiltinAndSessionKeyMessagesOpenWithPythonsAesgcmBothWays)
{
    FProtectionTestClock Clock;
    FProtectedMessageContext Context(ProtectionArray(ProtectionBuiltinKey), Clock);
    const FSealBytes Plains[] = {FSealBytes{0x42}, FSealBytes(64, 1), FSealBytes(512, 2), FSealBytes(4096, 3)};
    std::vector<std::string> Lines;
    std::vector<FSealBytes> Sealed;
    for (const FSealBytes& Plain : Plains)
    {
        FSealBytes Out;
        ASSERT_EQ(ProtectBytes(Context, Plain, Out), EProtectStepResult::Done);
        EXPECT_EQ(Out.size(), Plain.size() + 22);
        EXPECT_EQ(Out[Out.size() - 18], 1) << "version";
        EXPECT_EQ(FlagsOfSealed(Out), 0) << "no session key yet";
        Sealed.push_back(Out);
        // An "open" request holds key, direction and sealed message. With the built-in key the
        // server also uses direction 1; only its session-key messages use 2.
        Lines.push_back("open " + ProtectionHexText(ProtectionBuiltinKey) + " 1 " + ProtectionHexText(Out));
    }
    // Counters continue from the cipher's random start.
    for (size_t Index = 1; Index < Sealed.size(); ++Index)
        EXPECT_EQ(SealedCounterOf(Sealed[Index]), SealedCounterOf(Sealed[0]) + uint32(Index));
    // The client's messages: built-in key (direction 1), an empty one, and session-key ones (direction 1).
    Lines.push_back("seal " + ProtectionHexText(ProtectionBuiltinKey) + " 77 1 0 " +
                    ProtectionHexText(FSealBytes(300, 9)));
    // The fields of a "seal" request are key, counter, direction, flags and plaintext: here
    // counter 78, direction 1, built-in key, nothing to seal.
    Lines.push_back("seal " + ProtectionHexText(ProtectionBuiltinKey) + " 78 1 0 -");
    Lines.push_back("seal " + ProtectionHexText(ProtectionSessionKeyOf(ProtectionSessionValue)) + " 5 1 1 " +
                    ProtectionHexText(FSealBytes(100, 7)));
    Lines.push_back("seal " + ProtectionHexText(ProtectionSessionKeyOf(ProtectionSessionValue)) + " 6 2 1 " +
                    ProtectionHexText(FSealBytes(8, 7)));
    const std::vector<std::string> Answers = AskProtectionOracle(Lines);
    // Four "open" and four "seal" requests. This is an ASSERT because the answers are indexed
    // below.
    ASSERT_EQ(Answers.size(), 8u);
    // An "open" answer reads version:flags:counter:plaintext, so these must show version 1, flags
    // 0 and the counter that the trailer carries.
    for (size_t Index = 0; Index < 4; ++Index)
        EXPECT_EQ(Answers[Index],
                  "1:0:" + std::to_string(SealedCounterOf(Sealed[Index])) + ":" + ProtectionHexText(Plains[Index]));

    FSealBytes Plain;
    EXPECT_EQ(UnprotectBytes(Context, ProtectionHex(Answers[4]), Plain), EProtectStepResult::Done);
    EXPECT_EQ(Plain, FSealBytes(300, 9));
    EXPECT_EQ(UnprotectBytes(Context, ProtectionHex(Answers[5]), Plain), EProtectStepResult::Done);
    EXPECT_TRUE(Plain.empty()) << "a 22-byte message opens to nothing";
    EXPECT_EQ(UnprotectBytes(Context, ProtectionHex(Answers[6]), Plain), EProtectStepResult::SessionKeyRequired)
        << "a session-key message before the server has its key";

    ASSERT_TRUE(Context.InstallSessionKey(ProtectionSessionValue.data()));
    // The very bytes refused a moment ago now open, so the refusal has not used them up. This
    // first good session-key message also confirms the key.
    EXPECT_EQ(UnprotectBytes(Context, ProtectionHex(Answers[6]), Plain), EProtectStepResult::Done);
    EXPECT_EQ(Plain, FSealBytes(100, 7));
    // Answer 7 was sealed with direction 2. The direction is part of the nonce, so the tag does
    // not match; for a session-key message that is reported as SessionKeyRequired and not as
    // CipherFailed.
    EXPECT_EQ(UnprotectBytes(Context, ProtectionHex(Answers[7]), Plain), EProtectStepResult::SessionKeyRequired)
        << "the server's own direction does not open as the client's";
    // Confirmed: the server now sends with the session key, direction 2, counters from 1.
    FSealBytes Out;
    ASSERT_EQ(ProtectBytes(Context, FSealBytes(33, 4), Out), EProtectStepResult::Done);
    EXPECT_EQ(FlagsOfSealed(Out), 1);
    // Unlike the built-in cipher, which starts at a random counter, the session cipher starts at
    // 1.
    EXPECT_EQ(SealedCounterOf(Out), 1u);
    EXPECT_EQ(AskProtectionOracle({"open " + ProtectionHexText(ProtectionSessionKeyOf(ProtectionSessionValue)) + " 2 " +
                                   ProtectionHexText(Out)}),
              std::vector<std::string>{"1:1:1:" + ProtectionHexText(FSealBytes(33, 4))});
}

// Walks one server context through two key installs on the hand-set clock. FromClient delivers a
// freshly sealed client message and ServerFlags shows which key the server sends with, so each
// step checks what is accepted and what is sent.
TEST(ProtectedMessageContext, GraceOfSixtySecondsShortenedToTenByTheClientsFirstSessionKeyMessage)
{
    FProtectionTestClock Clock;
    FProtectedMessageContext Server(ProtectionArray(ProtectionBuiltinKey), Clock);
    // A second context plays the client: same keys, client directions.
    FAesGcmMessageCipher ClientBuiltin, ClientSession;
    ClientBuiltin.SetKey(ProtectionBuiltinKey.data(), 32);
    const FSealBytes SessionKey = ProtectionSessionKeyOf(ProtectionSessionValue);
    ClientSession.SetKey(SessionKey.data(), 32);
    // Shared by both client ciphers and raised after each message, so no nonce comes twice under
    // either key.
    uint32 ClientCounter = 10;
    auto FromClient = [&](bool bSession)
    {
        // 42 is the 20-byte plaintext plus the 22-byte trailer.
        FSealBytes Plain(20, 0x33), Sealed(42);
        // The nonce has the counter in bytes 0 to 3 and the direction in byte 8; the rest stays
        // zero. Byte 8 is 1 because these are the client's messages.
        uint8 Iv[16] = {};
        std::memcpy(Iv, &ClientCounter, 4);
        Iv[8] = 1;
        uint8 Tag[16];
        (bSession ? ClientSession : ClientBuiltin).Encrypt(Iv, 16, Tag, 16, Plain.data(), Sealed.data(), 20);
        // The trailer is put together by hand: counter at 20, version at 24, flags at 25, tag at
        // 26 to 41.
        std::memcpy(&Sealed[20], &ClientCounter, 4);
        Sealed[24] = 1;
        Sealed[25] = bSession ? 1 : 0;
        std::memcpy(&Sealed[26], Tag, 16);
        ++ClientCounter;
        FSealBytes Out;
        return UnprotectBytes(Server, Sealed, Out);
    };
    // Seals a real message to find out, so each call uses up one of the server's counters.
    auto ServerFlags = [&]
    {
        FSealBytes Out;
        EXPECT_EQ(ProtectBytes(Server, FSealBytes(5, 1), Out), EProtectStepResult::Done);
        return FlagsOfSealed(Out);
    };

    // Without a session key built-in messages are always fine.
    Clock.AdvanceMs(3600 * 1000);
    EXPECT_EQ(FromClient(false), EProtectStepResult::Done);
    // From here built-in messages have 60 s left.
    ASSERT_TRUE(Server.InstallSessionKey(ProtectionSessionValue.data()));
    EXPECT_EQ(ServerFlags(), 0) << "not confirmed, before the deadline: still the built-in key";
    Clock.AdvanceMs(60000);
    EXPECT_EQ(FromClient(false), EProtectStepResult::Done) << "at the deadline itself";
    Clock.AdvanceMs(1);
    // One millisecond past the deadline is enough, so the deadline itself is the last moment at
    // which a built-in message is accepted.
    EXPECT_EQ(FromClient(false), EProtectStepResult::GraceExpired);
    // Two things switch the server's sending key: a confirmation by the client or the end of the
    // grace. Here it is the time alone, as IsConfirmed shows next.
    EXPECT_EQ(ServerFlags(), 1) << "past the deadline the server sends with the session key";
    EXPECT_FALSE(Server.IsConfirmed());
    EXPECT_EQ(ProtectStepToResult(EProtectStepResult::GraceExpired), TAV_AntiCheat_ProtectMessageValidationFailed);

    // A newer key restarts the 60 s; the client's first session-key message pulls the deadline to 10 s ahead.
    ASSERT_TRUE(Server.InstallSessionKey(ProtectionSessionValue.data()));
    // The install has reopened the grace, so the built-in key that had just expired is accepted
    // again.
    EXPECT_EQ(FromClient(false), EProtectStepResult::Done);
    Clock.AdvanceMs(5000);
    EXPECT_EQ(FromClient(true), EProtectStepResult::Done);
    EXPECT_TRUE(Server.IsConfirmed());
    // The first session-key message arrives 5 s after the install, with 55 s left. The deadline
    // moves from 60 s to 15 s after the install.
    EXPECT_EQ(Server.GetGraceDeadline(), Clock.Now + 10 * AntiCheatNanosecondsPerSecond);
    EXPECT_EQ(ServerFlags(), 1) << "confirmed";
    Clock.AdvanceMs(10000);
    EXPECT_EQ(FromClient(false), EProtectStepResult::Done);
    Clock.AdvanceMs(1);
    EXPECT_EQ(FromClient(false), EProtectStepResult::GraceExpired);
    // The deadline limits only the built-in key; session-key messages go on opening after it.
    EXPECT_EQ(FromClient(true), EProtectStepResult::Done);
}

TEST(ProtectedMessageContext, BadTrailersAndTamperingNeverSucceed)
{
    FProtectionTestClock Clock;
    FProtectedMessageContext Context(ProtectionArray(ProtectionBuiltinKey), Clock);
    FSealBytes Sealed, Plain;
    ASSERT_EQ(ProtectBytes(Context, FSealBytes(10, 8), Sealed), EProtectStepResult::Done);
    // Each case changes one byte in its own copy, so a result can be put down to that byte alone.
    FSealBytes Version2 = Sealed;
    Version2[Version2.size() - 18] = 2;
    EXPECT_EQ(UnprotectBytes(Context, Version2, Plain), EProtectStepResult::IncompatibleVersion);
    FSealBytes Version0 = Sealed;
    Version0[Version0.size() - 18] = 0;
    EXPECT_EQ(UnprotectBytes(Context, Version0, Plain), EProtectStepResult::Done) << "0 reads like 1";
    FSealBytes Tampered = Sealed;
    // Byte 3 lies in the 10 bytes of ciphertext, while the last byte, changed below, belongs to
    // the tag.
    Tampered[3] ^= 0x10;
    EXPECT_EQ(UnprotectBytes(Context, Tampered, Plain), EProtectStepResult::CipherFailed);
    EXPECT_EQ(ProtectStepToResult(EProtectStepResult::CipherFailed), TAV_UnexpectedError);
    FSealBytes TamperedTag = Sealed;
    TamperedTag.back() ^= 1;
    EXPECT_EQ(UnprotectBytes(Context, TamperedTag, Plain), EProtectStepResult::CipherFailed);
    // One byte short of a trailer, so there is nothing to read a version or tag from.
    EXPECT_EQ(UnprotectBytes(Context, FSealBytes(Sealed.begin(), Sealed.begin() + 21), Plain),
              EProtectStepResult::BadBuffer);
    // The built-in counter's last value goes out once; the next message would repeat a nonce, so it is refused.
    Context.GetBuiltinCipherForTesting().SkipForTesting((uint64(1) << 32) - 2);
    // The counter has 2^32 values. One went out at the top of the test and 2^32 - 2 were skipped,
    // which leaves exactly one for this message.
    EXPECT_EQ(ProtectBytes(Context, FSealBytes(4, 1), Sealed), EProtectStepResult::Done);
    EXPECT_EQ(ProtectBytes(Context, FSealBytes(4, 1), Sealed), EProtectStepResult::NotReady);
    // Without a 32-byte built-in key nothing starts.
    FProtectedMessageContext Unset(TArray<uint8>(), Clock);
    // An empty array is accepted by the constructor; the missing key shows only when a message is
    // to be protected.
    EXPECT_EQ(ProtectBytes(Unset, FSealBytes(4, 1), Sealed), EProtectStepResult::NotReady);
    EXPECT_EQ(ProtectStepToResult(EProtectStepResult::NotReady), TAV_AntiCheat_ProtectMessageInitializationFailed);
}

TEST(AntiCheatMessageProtectionEntry, OutputLengthAndTheChecksInTheirOrder)
{
    TavTest::FLogCaptureDevice Capture(true);
    FLogRedirector::Get().AddDevice(&Capture);
    uint32 Length = 0;
    EXPECT_EQ(FAntiCheatMessageProtection::GetProtectMessageOutputLength(1, 100, &Length), TAV_Success);
    EXPECT_EQ(Length, 122u);
    EXPECT_EQ(FAntiCheatMessageProtection::GetProtectMessageOutputLength(1, 0, &Length), TAV_Success);
    EXPECT_EQ(Length, 22u);
    // This call logs a version line of its own, which becomes Texts[0] further down.
    EXPECT_EQ(FAntiCheatMessageProtection::GetProtectMessageOutputLength(2, 100, &Length), TAV_IncompatibleVersion);

    FProtectionTestClock Clock;
    FProtectedMessageContext Context(ProtectionArray(ProtectionBuiltinKey), Clock);
    // Just a number to compare with; nothing reads through it.
    void* const Handle = reinterpret_cast<void*>(0x55);
    // Stands in for the server's client table: it runs Use on the context for the known handle and
    // returns false for another, which the entry point turns into TAV_InvalidUser.
    const FProtectedContextLookup Lookup =
        [&](void* ClientHandle, const TCallable<void(FProtectedMessageContext&)>& Use)
    {
        if (ClientHandle != Handle)
            return false;
        Use(Context);
        return true;
    };
    uint8 Data[100] = {1}, Out[200];
    // 122 is the exact room that 100 bytes need. Each row below departs from this call in one
    // point.
    const FProtectMessageCall Good{1, Handle, 100, Data, 122};
    struct FEntryCase
    {
        FProtectMessageCall Options;
        bool bOutBuffer;
        TAV_EResult Expected;
        std::u16string Line;
    };
    const FEntryCase Cases[] = {
        {{2, Handle, 100, Data, 122},
         true,
         TAV_IncompatibleVersion,
         u"Incompatible TAV_AntiCheatServer_ProtectMessage version specified (2), expected range (1 to 1)"},
        {Good, false, TAV_InvalidParameters,
         u"[AntiCheatServer] TAV_AntiCheatServer_ProtectMessage: OutBuffer cannot be null"},
        {{1, Handle, 100, nullptr, 122},
         true,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_AntiCheatServer_ProtectMessageOptions.Data reason: cannot be null"},
        {{1, Handle, 0, Data, 122},
         true,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_AntiCheatServer_ProtectMessageOptions.DataLengthBytes reason: cannot be zero"},
        {{1, Handle, 100, Data, 0},
         true,
         TAV_InvalidParameters,
         u"Invalid parameter TAV_AntiCheatServer_ProtectMessageOptions.OutBufferSizeBytes reason: cannot be zero"},
        {{1, reinterpret_cast<void*>(0x66), 100, Data, 122},
         true,
         TAV_InvalidUser,
         u"[AntiCheatServer] TAV_AntiCheatServer_ProtectMessage: Failed with invalid user"},
    };
    for (const FEntryCase& Case : Cases)
    {
        // 7 is a marker: a call refused by these checks must leave the written count as it was.
        uint32 Written = 7;
        EXPECT_EQ(FAntiCheatMessageProtection::ProtectMessage(Case.Options, Case.bOutBuffer ? Out : nullptr, &Written,
                                                              Lookup),
                  Case.Expected);
        EXPECT_EQ(Written, 7u);
    }
    // Queued lines reach the capture only once they are flushed, so this has to come before
    // TakeLines.
    FLogRedirector::Get().FlushQueuedLines();
    std::vector<std::u16string> Texts;
    for (const auto& Line : Capture.TakeLines())
    {
        if (Line.Category == "LogTAVAntiCheat")
            Texts.push_back(Line.Text);
    }
    // One line from the version check of the length call and one for each of the six cases. The
    // ASSERT protects the indexing below.
    ASSERT_GE(Texts.size(), 7u);
    EXPECT_NE(Texts[0].find(u"expected range (1 to 1)"), std::u16string::npos);
    // Index + 1 skips the length call's line.
    for (size_t Index = 0; Index < std::size(Cases); ++Index)
        EXPECT_NE(Texts[Index + 1].find(Cases[Index].Line), std::u16string::npos) << Index;

    // Room for n + 21 bytes: 10, and the written count stays the buffer size.
    uint32 Written = 0;
    EXPECT_EQ(FAntiCheatMessageProtection::ProtectMessage({1, Handle, 100, Data, 121}, Out, &Written, Lookup),
              TAV_InvalidParameters);
    EXPECT_EQ(Written, 121u);
    EXPECT_EQ(FAntiCheatMessageProtection::ProtectMessage(Good, Out, &Written, Lookup), TAV_Success);
    EXPECT_EQ(Written, 122u);
    uint8 Plain[100];
    // One context can open its own message here because the built-in key uses direction 1 for both
    // ends.
    EXPECT_EQ(FAntiCheatMessageProtection::UnprotectMessage({1, Handle, 122, Out, 100}, Plain, &Written, Lookup),
              TAV_Success);
    EXPECT_EQ(Written, 100u);
    EXPECT_EQ(Plain[0], 1);
    // The redirector was given the address of Capture, so the device is taken out before Capture
    // goes out of scope.
    FLogRedirector::Get().RemoveDevice(&Capture);
}

TEST(AntiCheatMessageProtectionEntry, OnlyTheFirstFailureOfEachOperationIsLogged)
{
    // What has been logged is remembered across contexts, and the test above already makes
    // ProtectMessage fail. Without the reset the result would depend on which tests ran before.
    FAntiCheatMessageProtection::ResetFailureLogForTesting();
    TavTest::FLogCaptureDevice Capture(true);
    FLogRedirector::Get().AddDevice(&Capture);
    FProtectionTestClock Clock;
    FProtectedMessageContext Context(ProtectionArray(ProtectionBuiltinKey), Clock);
    // Accepts any handle, which is why Data can serve as one below.
    const FProtectedContextLookup Lookup = [&](void*, const TCallable<void(FProtectedMessageContext&)>& Use)
    {
        Use(Context);
        return true;
    };
    uint8 Data[40] = {}, Out[64];
    uint32 Written = 0;
    for (int Round = 0; Round < 3; ++Round)
    {
        // 40 bytes need 62, so a buffer of 50 gives result 10 in each round.
        EXPECT_EQ(FAntiCheatMessageProtection::ProtectMessage({1, Data, 40, Data, 50}, Out, &Written, Lookup),
                  TAV_InvalidParameters);
        // 40 zero bytes read as 18 of ciphertext and a trailer with version 0, which is accepted
        // as 1, and flags 0 for the built-in key. The call thus gets as far as the tag, which does
        // not match.
        EXPECT_EQ(FAntiCheatMessageProtection::UnprotectMessage({1, Data, 40, Data, 64}, Out, &Written, Lookup),
                  TAV_UnexpectedError);
    }
    FLogRedirector::Get().FlushQueuedLines();
    std::vector<std::u16string> Failures;
    for (const auto& Line : Capture.TakeLines())
    {
        if (Line.Text.find(u"Failed with") != std::u16string::npos)
            Failures.push_back(Line.Text);
    }
    // Compares the whole list, so a repeat from the second or third round would fail it as much as
    // a missing line.
    EXPECT_EQ(Failures, (std::vector<std::u16string>{
                            u"[AntiCheatServer] [TAV_AntiCheatServer_ProtectMessage] Failed with 10.",
                            u"[AntiCheatServer] [TAV_AntiCheatServer_UnprotectMessage] Failed with 2147483647."}));
    FLogRedirector::Get().RemoveDevice(&Capture);
}

namespace
{
// The test runtime's client end of protection, reached through the library's table calls.
class ProtectionAgainstRuntime : public TavTest::FProtectionRuntimeTest
{
protected:
    // The base class has to be set up before Control and Runtime are used, and the built-in key is
    // set before Connect.
    void SetUp() override
    {
        FProtectionRuntimeTest::SetUp();
        Control.SetBuiltinKey(ProtectionBuiltinKey.data());
        ASSERT_EQ(Runtime.Connect({}), TAV_Success);
    }
    // Here the buffer size travels in the options and Written is output only. It starts at 0, so
    // Out ends up empty if the runtime writes no count.
    TAV_EResult ClientProtect(const FSealBytes& Plain, FSealBytes& Out)
    {
        Out.assign(Plain.size() + 22, 0);
        const TavTestProtection_ProtectOptions Options{1, uint32_t(Plain.size()), Plain.data(), uint32_t(Out.size())};
        uint32 Written = 0;
        const TAV_EResult Result = Runtime.ProtectMessage(&Options, Out.data(), &Written);
        Out.resize(Written);
        return Result;
    }
    TAV_EResult ClientUnprotect(const FSealBytes& Sealed, FSealBytes& Out)
    {
        Out.assign(Sealed.size(), 0);
        const TavTestProtection_ProtectOptions Options{1, uint32_t(Sealed.size()), Sealed.data(), uint32_t(Out.size())};
        uint32 Written = 0;
        const TAV_EResult Result = Runtime.UnprotectMessage(&Options, Out.data(), &Written);
        Out.resize(Written);
        return Result;
    }

    // Serves the server's context only. The test never moves it, so no grace period can run out
    // and a change of the server's key must come from a confirmation.
    FProtectionTestClock Clock;
};
} // namespace

// Sends one message each way with the built-in key, installs the session key on both ends, and
// does the same again. The order matters: the client has to send first after the install, because
// the server keeps the built-in key until it has opened a session-key message.
TEST_F(ProtectionAgainstRuntime, ServerAndRuntimeOpenEachOthersMessagesThroughTheKeyChange)
{
    FProtectedMessageContext Server(ProtectionArray(ProtectionBuiltinKey), Clock);
    const FSealBytes Message(90, 0x61);
    FSealBytes Sealed, Plain;
    ASSERT_EQ(ClientProtect(Message, Sealed), TAV_Success);
    ASSERT_EQ(UnprotectBytes(Server, Sealed, Plain), EProtectStepResult::Done);
    EXPECT_EQ(Plain, Message);
    ASSERT_EQ(ProtectBytes(Server, Message, Sealed), EProtectStepResult::Done);
    ASSERT_EQ(ClientUnprotect(Sealed, Plain), TAV_Success);
    EXPECT_EQ(Plain, Message);

    // Both ends take the backend's key value; the runtime's first session-key message confirms it.
    Control.SetSessionKey(ProtectionSessionValue.data());
    ASSERT_TRUE(Server.InstallSessionKey(ProtectionSessionValue.data()));
    ASSERT_EQ(ClientProtect(Message, Sealed), TAV_Success);
    // The runtime uses the session key for its next message at once, without waiting for the
    // server.
    EXPECT_EQ(FlagsOfSealed(Sealed), 1);
    ASSERT_EQ(UnprotectBytes(Server, Sealed, Plain), EProtectStepResult::Done);
    EXPECT_TRUE(Server.IsConfirmed());
    ASSERT_EQ(ProtectBytes(Server, Message, Sealed), EProtectStepResult::Done);
    // The clock has not moved, so this flag is 1 because of the confirmation just above.
    EXPECT_EQ(FlagsOfSealed(Sealed), 1);
    ASSERT_EQ(ClientUnprotect(Sealed, Plain), TAV_Success);
    EXPECT_EQ(Plain, Message);
    uint32 Length = 0;
    const TavTestProtection_LengthOptions LengthOptions{1, 100};
    // The runtime must work out the same 22 extra bytes as the server's own length call.
    EXPECT_EQ(Runtime.GetProtectMessageOutputLength(&LengthOptions, &Length), TAV_Success);
    EXPECT_EQ(Length, 122u);
}
