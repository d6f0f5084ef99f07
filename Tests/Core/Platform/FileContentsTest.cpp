/// \file Tests of the buffer readers and of whole-file loading and saving.
#include "Core/Platform/FileContents.h"

#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileService.h"
#include "Core/Serialization/MemoryArchive.h"
#include "Tests/Support/TempDirLogTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::u16string Decode(std::vector<uint8_t> Bytes)
{
    FWideString Out;
    FFileContents::BytesToString(Out, Bytes.data(), int64_t(Bytes.size()));
    return std::u16string(*Out);
}

TEST(FileContentsText, ByteOrderMarksChooseTheDecoding)
{
    EXPECT_EQ(Decode({0xFF, 0xFE, 0x41, 0x00}), u"A");
    EXPECT_EQ(Decode({0xFE, 0xFF, 0x00, 0x41}), u"A");
    EXPECT_EQ(Decode({0xEF, 0xBB, 0xBF, 0x41}), u"A");
    EXPECT_EQ(Decode({0x41}), u"A");
    EXPECT_EQ(Decode({0xFF, 0xFE}), u"");
    EXPECT_EQ(Decode({0xC3, 0xA9}), u"\u00E9");
    // An odd count cannot be UTF-16: the bytes are UTF-8, the invalid ones replaced.
    const std::u16string Odd = Decode({0xFF, 0xFE, 0x41});
    ASSERT_FALSE(Odd.empty());
    EXPECT_EQ(Odd[0], u'?');
    FWideString Empty(u"x");
    FFileContents::BytesToString(Empty, nullptr, 0);
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_EQ(Empty.GetCharArray().Max(), 0);
}

TEST(FileContentsBufferReader, ReadsWithinTheBufferAndFailsPastIt)
{
    uint8_t* Block = static_cast<uint8_t*>(GetSdkAllocator().Allocate(4, 16));
    std::memcpy(Block, "wxyz", 4);
    FBufferReaderBase Reader(Block, 4, true);
    char Out[4] = {};
    Reader.SerializeBytes(Out, 3);
    EXPECT_EQ(std::string(Out, 3), "wxy");
    EXPECT_FALSE(Reader.IsAtEnd());
    Reader.SerializeBytes(Out, 2);
    EXPECT_TRUE(Reader.IsError());
    EXPECT_EQ(Reader.GetPosition(), 3);
    EXPECT_EQ(Out[0], 0);
    Reader.SetPosition(1);
    Reader.SerializeBytes(Out, 1);
    EXPECT_EQ(Out[0], 0);
    EXPECT_FALSE(Reader.Close());
}

class FileContents : public TavTest::FTempDirLogTest
{
protected:
};

TEST_F(FileContents, SaveChoosesTheEncoding)
{
    struct FCase
    {
        const char16_t* Text;
        int32_t Encoding;
        std::string Bytes;
    };
    const FCase Cases[] = {
        {u"abc", FFileContents::EncodingAutomatic, "abc"},
        {u"\u00E9", FFileContents::EncodingAutomatic, std::string("\xFF\xFE\xE9\x00", 4)},
        {u"\u00E9", FFileContents::EncodingUtf8NoBom, "\xC3\xA9"},
        {u"\u00E9", 1, "?"},
    };
    for (const FCase& Case : Cases)
    {
        ASSERT_TRUE(FFileContents::SaveStringToFile(FWideString(Case.Text), Path("out.txt"), Case.Encoding,
                                                    FFileService::Get()));
        EXPECT_EQ(ReadRaw("out.txt"), Case.Bytes) << Case.Encoding;
        FWideString Back;
        ASSERT_TRUE(FFileContents::LoadFileToString(Back, Path("out.txt")));
        if (Case.Encoding != 1)
        {
            EXPECT_EQ(Back, FWideString(Case.Text));
        }
    }
    ASSERT_TRUE(FFileContents::SaveStringToFile(FWideString(), Path("empty.txt"), 0, FFileService::Get()));
    EXPECT_TRUE(Exists("empty.txt"));
    EXPECT_EQ(ReadRaw("empty.txt"), "");
}

TEST_F(FileContents, LoadFileToBytesWarnsForMissingFilesUnlessSilenced)
{
    WriteRaw("bytes", std::string("\x00\x01\x02", 3));
    TArray<uint8_t> Bytes;
    ASSERT_TRUE(FFileContents::LoadFileToBytes(Bytes, Path("bytes")));
    ASSERT_EQ(Bytes.Num(), 3);
    EXPECT_EQ(Bytes[2], 2);
    EXPECT_GE(Bytes.Max(), 5);
    EXPECT_FALSE(FFileContents::LoadFileToBytes(Bytes, Path("missing")));
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{u"Failed to read file '" + std::u16string(*Path("missing")) + u"' error."}));
    EXPECT_FALSE(FFileContents::LoadFileToBytes(Bytes, Path("missing"), FFileContents::SilentMissing));
    EXPECT_TRUE(Lines().empty());
    FWideString Text;
    EXPECT_FALSE(FFileContents::LoadFileToString(Text, Path("missing")));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(FileContents, ArchivesAreLoadedOnlyFromTheStart)
{
    TArray<uint8_t> Bytes;
    for (char C : std::string("hello world"))
        Bytes.Add(uint8_t(C));
    FMemoryReader Reader(Bytes);
    Reader.SetPosition(5);
    FWideString Out(u"kept");
    EXPECT_FALSE(FFileContents::LoadArchiveToString(Out, Reader));
    EXPECT_EQ(Lines().size(), 1u);
    Reader.SetPosition(0);
    EXPECT_TRUE(FFileContents::LoadArchiveToString(Out, Reader, FFileContents::VerifyBit));
    EXPECT_EQ(Out, FWideString(u"hello world"));

    TArray<uint8_t> None;
    FMemoryReader Empty(None);
    EXPECT_TRUE(FFileContents::LoadArchiveToString(Out, Empty));
    EXPECT_TRUE(Out.IsEmpty());
}
} // namespace
