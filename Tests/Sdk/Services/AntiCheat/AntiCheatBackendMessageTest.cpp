/// \file The backend answer decoder against tables that flatc's Python output builds, one per record rule.
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// Runs the generator script and returns its tables by name. The script prints pairs of words, a
// name and then the table's bytes in hex. If the pipe cannot be opened the map stays empty, and
// the count check in the test reports it.
std::map<std::string, std::vector<uint8_t>> BackendTablesFromPython()
{
    const std::string Command = "/usr/bin/python3 " + TavTest::SourceDir() +
                                "/Tests/Sdk/Services/AntiCheat/backend_tables.py " TAV_FLATBUFFERS_PYTHON_DIR;
    std::map<std::string, std::vector<uint8_t>> Tables;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
        return Tables;
    // The widths in the scan format leave room for the closing zero, 63 characters in 64 and 8191
    // in 8192. A table can therefore have at most 4095 bytes, at two digits each.
    char Name[64];
    static char Hex[8192];
    while (std::fscanf(Pipe, "%63s %8191s", Name, Hex) == 2)
    {
        std::vector<uint8_t> Bytes;
        // Two digits make one byte, so "1c27" gives 0x1C and 0x27. Testing both characters ends
        // the loop before a lone last digit.
        for (size_t At = 0; Hex[At] && Hex[At + 1]; At += 2)
            Bytes.push_back(uint8_t(std::stoi(std::string(Hex + At, 2), nullptr, 16)));
        Tables[Name] = Bytes;
    }
    // pclose waits for the shell and returns its status, so a script that fails partway is
    // reported with its command even when some tables were read.
    EXPECT_EQ(pclose(Pipe), 0) << Command << " (python3-flatbuffers, scripts/install-deps.sh)";
    return Tables;
}

std::u16string BackendText(const FWideString& Value)
{
    return *Value;
}
} // namespace

TEST(AntiCheatBackendMessage, EveryRecordRuleOnTablesBuiltByFlatcPython)
{
    const auto Tables = BackendTablesFromPython();
    // Has to stop the test when tables are missing, because at() in the reader below throws for an
    // unknown name.
    ASSERT_EQ(Tables.size(), 17u);
    auto Read = [&](const char* Name, FAntiCheatBackendMessage& Message)
    {
        const std::vector<uint8_t>& Bytes = Tables.at(Name);
        return Message.ReadFromBuffer(Bytes.data(), int32(Bytes.size()));
    };

    FAntiCheatBackendMessage Full;
    ASSERT_TRUE(Read("full", Full));
    EXPECT_EQ(Full.Kind, 0);
    EXPECT_EQ(BackendText(Full.SessionId), u"sess-1");
    EXPECT_EQ(BackendText(Full.Cookie), u"cookie-\u00e9");
    EXPECT_EQ(std::vector<uint8_t>(Full.Payload.begin(), Full.Payload.end()), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(Full.KeyRecord);
    ASSERT_EQ(Full.KeyRecord->Num(), 24);
    // Eight bytes of the 24-byte record come ahead of the 16 compared here, which run from 0x40 to
    // 0x4F.
    for (int32 Index = 0; Index < 16; ++Index)
        EXPECT_EQ((*Full.KeyRecord)[8 + Index], 0x40 + Index);

    // Kinds outside 0..5 fail; 5 is the last one accepted.
    for (const char* Name : {"kind6", "kind-1"})
    {
        FAntiCheatBackendMessage Message;
        EXPECT_FALSE(Read(Name, Message)) << Name;
    }
    FAntiCheatBackendMessage Last;
    EXPECT_TRUE(Read("kind5", Last));
    EXPECT_EQ(Last.Kind, 5);

    FAntiCheatBackendMessage Empty;
    ASSERT_TRUE(Read("empty", Empty));
    EXPECT_EQ(Empty.Kind, 0);
    EXPECT_TRUE(Empty.Payload.IsEmpty() && !Empty.KeyRecord && !Empty.bHasRetryAfter && Empty.BanValue == 0);
    EXPECT_TRUE(Empty.SessionId.IsEmpty() && Empty.InfoText.IsEmpty() && Empty.BanText.IsEmpty());

    // Length rules: 10012 exactly 24, 10002 at least 16, 10003 at least 9; 10001 needs more than 11 to count.
    for (const char* Name : {"key25", "ban15", "info8"})
    {
        FAntiCheatBackendMessage Message;
        EXPECT_FALSE(Read(Name, Message)) << Name;
    }
    FAntiCheatBackendMessage Retry11, Retry12;
    EXPECT_TRUE(Read("retry11", Retry11));
    EXPECT_FALSE(Retry11.bHasRetryAfter);
    EXPECT_TRUE(Read("retry12", Retry12));
    EXPECT_TRUE(Retry12.bHasRetryAfter);
    EXPECT_EQ(Retry12.RetryAfterMilliseconds, 1500u);

    FAntiCheatBackendMessage Ban, BanZero;
    ASSERT_TRUE(Read("ban400", Ban));
    EXPECT_EQ(Ban.BanValue, 7u);
    EXPECT_EQ(BackendText(Ban.BanText), std::u16string(255, u'b')) << "at most 255 bytes of text";
    ASSERT_TRUE(Read("banzero", BanZero));
    EXPECT_EQ(BanZero.BanValue, 0u);
    EXPECT_EQ(BackendText(BanZero.BanText), u"cheat") << "the text ends at its first zero byte";

    FAntiCheatBackendMessage Info;
    ASSERT_TRUE(Read("info", Info));
    EXPECT_EQ(BackendText(Info.InfoText), u"hello \u00fc");

    // Records under 8 bytes and unknown types are ignored.
    for (const char* Name : {"short7", "unknown"})
    {
        FAntiCheatBackendMessage Message;
        EXPECT_TRUE(Read(Name, Message)) << Name;
        EXPECT_TRUE(!Message.KeyRecord && !Message.bHasRetryAfter && Message.BanText.IsEmpty()) << Name;
    }

    FAntiCheatBackendMessage Truncated;
    EXPECT_FALSE(Read("truncated", Truncated)) << "the verifier refuses a cut table";
    // No buffer at all fails just as a cut one does; an absent single record, in the next test, is
    // accepted instead.
    EXPECT_FALSE(Truncated.ReadFromBuffer(nullptr, 0));
}

TEST(AntiCheatBackendMessage, TypedRecordsOnTheirOwnReplaceEarlierValues)
{
    FAntiCheatBackendMessage Message;
    // A record starts with its type, low byte first: 0x271C is 10012, the type that must have
    // exactly 24 bytes. The initializer fills the rest with zeros.
    uint8_t Key[24] = {0x1C, 0x27, 0, 0};
    Key[8] = 0xAA;
    ASSERT_TRUE(Message.ReadTypedRecord(Key, 24));
    Key[8] = 0xBB;
    ASSERT_TRUE(Message.ReadTypedRecord(Key, 24));
    // One message object read both records, so the second one's 0xBB must have replaced 0xAA.
    EXPECT_EQ((*Message.KeyRecord)[8], 0xBB);
    // Fewer than 8 bytes count as nothing to read and not as a failure, even with a null pointer.
    EXPECT_TRUE(Message.ReadTypedRecord(nullptr, 0));
    EXPECT_TRUE(Message.ReadTypedRecord(Key, 7));
}
