/// \file Tests of the buffered file reader and writer archives and the dummy writer.
#include "Core/Platform/FileArchives.h"

#include "Core/Platform/FileService.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Tests/Support/TempDirLogTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Counts the transfers that reach the handle, to tell buffered reads and writes from direct ones.
class FCountingReader : public FFileReaderArchive
{
public:
    using FFileReaderArchive::FFileReaderArchive;
    int32 Reads = 0;
    int64_t LastCount = 0;

protected:
    bool ReadHandle(void* Destination, int64_t Count, int64_t& OutRead) override
    {
        ++Reads;
        LastCount = Count;
        return FFileReaderArchive::ReadHandle(Destination, Count, OutRead);
    }
};

class FCountingWriter : public FFileWriterArchive
{
public:
    using FFileWriterArchive::FFileWriterArchive;
    std::vector<int64_t> Writes;
    bool bFail = false;

protected:
    bool WriteHandle(const void* Source, int64_t Count) override
    {
        Writes.push_back(Count);
        return !bFail && FFileWriterArchive::WriteHandle(Source, Count);
    }
};

class FileArchives : public TavTest::FTempDirLogTest
{
protected:
    std::unique_ptr<FCountingReader> Reader(const std::string& Name)
    {
        std::unique_ptr<FPhysicalFileHandle> Handle = FPhysicalFileLayer::Get().OpenRead(Path(Name));
        if (Handle == nullptr)
            return nullptr;
        const int64_t Size = Handle->Size();
        return std::make_unique<FCountingReader>(std::move(Handle), Path(Name), Size);
    }
};

std::string Pattern(size_t Size)
{
    std::string Bytes(Size, '\0');
    for (size_t Index = 0; Index < Size; ++Index)
        Bytes[Index] = char('a' + Index % 26);
    return Bytes;
}

TEST_F(FileArchives, EmptyFileRefusesEveryRead)
{
    WriteRaw("empty", "");
    auto Archive = Reader("empty");
    ASSERT_NE(Archive, nullptr);
    uint8_t Byte = 0;
    Archive->SerializeBytes(&Byte, 1);
    EXPECT_TRUE(Archive->IsError());
    EXPECT_FALSE(Archive->Close());
    const auto Logged = Lines();
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0],
              u"Requested read of 1 bytes when 0 bytes remain (file=" + std::u16string(*Path("empty")) + u", size=0)");
}

TEST_F(FileArchives, SmallReadsAreBufferedAndFarSeeksReadDirectly)
{
    WriteRaw("data", Pattern(10000));
    auto Archive = Reader("data");
    char Out[16] = {};
    Archive->SerializeBytes(Out, 10);
    EXPECT_EQ(Archive->Reads, 1);
    EXPECT_EQ(Archive->LastCount, 1024);
    Archive->SetPosition(4);
    Archive->SerializeBytes(Out, 2);
    EXPECT_EQ(std::string(Out, 2), "ef");
    EXPECT_EQ(Archive->Reads, 1);
    Archive->SetPosition(5000);
    Archive->SerializeBytes(Out, 2);
    EXPECT_EQ(Archive->Reads, 2);
    EXPECT_EQ(Archive->LastCount, 2);
    EXPECT_EQ(std::string(Out, 2), Pattern(5002).substr(5000));
    // Runs across the buffer's end come out whole.
    std::string Long(3000, '\0');
    Archive->SetPosition(1000);
    Archive->SerializeBytes(Long.data(), 3000);
    EXPECT_EQ(Long, Pattern(4000).substr(1000));
    EXPECT_EQ(Archive->GetPosition(), 4000);
    EXPECT_TRUE(Archive->Close());
}

TEST_F(FileArchives, ReadPastTheEndFailsAndStopsFurtherCopies)
{
    WriteRaw("data", "abcdef");
    auto Archive = Reader("data");
    char Out[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    Archive->SerializeBytes(Out, 7);
    EXPECT_TRUE(Archive->IsError());
    EXPECT_EQ(Out[0], '-');
    Archive->SerializeBytes(Out, 2);
    EXPECT_EQ(Out[0], '-');
}

TEST_F(FileArchives, WriterGathersSmallWritesAndPassesLargeOnes)
{
    std::unique_ptr<FPhysicalFileHandle> Handle = FPhysicalFileLayer::Get().OpenWrite(Path("out"));
    ASSERT_NE(Handle, nullptr);
    auto Writer = std::make_unique<FCountingWriter>(std::move(Handle), Path("out"), 0, 0);
    const std::string Big = Pattern(5000);
    Writer->SerializeBytes(const_cast<char*>("xyz"), 3);
    Writer->SerializeBytes(const_cast<char*>(Big.data()), 5000);
    EXPECT_EQ(Writer->Writes, (std::vector<int64_t>{3, 5000}));
    EXPECT_EQ(Writer->GetPosition(), 5003);
    // Nothing buffered: no further transfer.
    Writer->Flush();
    EXPECT_EQ(Writer->Writes.size(), 2u);
    // Small writes that overflow the buffer fill it exactly before it goes out.
    for (int32 Index = 0; Index < 3; ++Index)
        Writer->SerializeBytes(const_cast<char*>(Big.data()), 1500);
    EXPECT_EQ(Writer->Writes, (std::vector<int64_t>{3, 5000, 4096}));
    EXPECT_EQ(Writer->GetTotalSize(), 5003 + 4500);
    EXPECT_TRUE(Writer->Close());
    EXPECT_EQ(ReadRaw("out"), "xyz" + Big + (Big.substr(0, 1500) + Big.substr(0, 1500) + Big.substr(0, 1500)));
}

TEST_F(FileArchives, WriteErrorsLogUnlessSilent)
{
    for (const uint32_t Flags : {0u, uint32_t(EFileWriteFlags::Silent)})
    {
        std::unique_ptr<FPhysicalFileHandle> Handle = FPhysicalFileLayer::Get().OpenWrite(Path("out"));
        ASSERT_NE(Handle, nullptr);
        FCountingWriter Writer(std::move(Handle), Path("out"), 0, Flags);
        Writer.bFail = true;
        Writer.SerializeBytes(const_cast<char*>("abc"), 3);
        EXPECT_FALSE(Writer.Close());
        EXPECT_TRUE(Writer.IsError());
        const auto Logged = Lines();
        if (Flags == 0)
        {
            ASSERT_EQ(Logged.size(), 1u);
            EXPECT_EQ(Logged[0].rfind(u"Error flushing file: " + std::u16string(*Path("out")) + u" (", 0), 0u);
        }
        else
        {
            EXPECT_TRUE(Logged.empty());
        }
    }
}

TEST_F(FileArchives, DummyWriterCountsAndStoresNothing)
{
    FArchiveFileWriterDummy Dummy;
    char Bytes[20] = {};
    Dummy.SerializeBytes(Bytes, 10);
    Dummy.SerializeBytes(Bytes, 20);
    EXPECT_EQ(Dummy.GetPosition(), 30);
    EXPECT_TRUE(Dummy.IsSaving());
    EXPECT_EQ(Dummy.ArchiveDisplayName(), FWideString(u"FArchiveFileWriterDummy"));
    EXPECT_TRUE(Dummy.Close());
}
} // namespace
