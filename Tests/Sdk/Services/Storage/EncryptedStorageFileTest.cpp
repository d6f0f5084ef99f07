/// \file The encrypted storage file against an independent implementation (Python's cryptography package): the
/// golden file, files each side wrote read by the other, and changed files that hand out nothing.
#include "Sdk/Services/Storage/EncryptedStorageFile.h"

#include "Core/Hash/Md5.h"
#include "Core/LogOutput/AsyncWriter.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Services/Storage/AsyncReader.h"
#include "Support/StorageFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
using TavTest::FBytes;

FBytes Sequence(uint8_t First, int Count)
{
    FBytes Out;
    for (int Index = 0; Index < Count; ++Index)
        Out.push_back(uint8_t(First + Index));
    return Out;
}

class EncryptedStorageFile : public TavTest::FTempDirTest
{
protected:
    std::string PathOf(const std::string& Leaf) { return Root + "/" + Leaf; }

    // Writes a file the way the write task does, with a vector of our choice, in pieces of PieceSize bytes; with
    // bWriteBehind through the write-behind thread, as the task does.
    bool WriteThroughArchives(const std::string& Path, const FBytes& Key, const FBytes& Iv, const FBytes& Plain,
                              size_t PieceSize, bool bWriteBehind = false)
    {
        std::unique_ptr<FArchive> File = FFileService::Get().CreateFileWriter(TavTest::WidenBytes(Path));
        if (!File)
            return false;
        FArchive* Raw = File.get();
        FEncryptingArchive Encrypting(
            std::move(File), FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(FCryptoBytesView(Key.data(), 32),
                                                                                 FCryptoBytesView(Iv.data(), 12)));
        uint8_t Placeholder[44] = {};
        Raw->SerializeBytes(Placeholder, 44);
        {
            std::unique_ptr<FAsyncWriter> Behind = bWriteBehind ? std::make_unique<FAsyncWriter>(Encrypting) : nullptr;
            FArchive& Into = Behind ? static_cast<FArchive&>(*Behind) : Encrypting;
            for (size_t At = 0; At < Plain.size(); At += PieceSize)
                Into.SerializeBytes(const_cast<uint8_t*>(Plain.data() + At),
                                    int64_t(std::min(PieceSize, Plain.size() - At)));
            Into.Flush();
        }
        if (!Encrypting.Finalize())
            return false;
        FEncryptedFileHeader Header;
        Header.Magic = FEncryptedFileHeader::FileMagic;
        Header.Version = FEncryptedFileHeader::CurrentVersion;
        std::memcpy(Header.IvSlot, Iv.data(), 12);
        int32 Written = 0;
        if (Encrypting.GetEncryptor().GenerateAuthTag(FCryptoBuffer(Header.Tag, 16), Written) !=
            EPlatformCryptoResult::Success)
            return false;
        Header.Length = Encrypting.GetPlaintextCount();
        Raw->SetPosition(0);
        FEncryptedFileHeader::Serialize(*Raw, Header);
        Raw->Flush();
        return !Encrypting.IsError() && Encrypting.Close();
    }

    // Opens a file the way the read task does (header checked, verifier for bodies beyond one ring) and reads it in
    // pieces; false when any read or the close fails. Out holds what was handed out.
    bool ReadThroughArchives(const std::string& Path, const FBytes& Key, size_t PieceSize, FBytes& Out)
    {
        Out.clear();
        std::unique_ptr<FArchive> File = FFileService::Get().CreateFileReader(TavTest::WidenBytes(Path));
        if (!File)
            return false;
        FEncryptedFileHeader Header;
        FEncryptedFileHeader::Serialize(*File, Header);
        if (File->IsError())
            return false;
        const FCryptoBytesView KeyView(Key.data(), 32);
        const FCryptoBytesView Iv(Header.IvSlot, 12);
        const FCryptoBytesView Tag(Header.Tag, 16);
        std::unique_ptr<FDecryptingArchive> Decrypting = CreateDecryptingArchive(
            std::move(File), FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(KeyView, Iv, Tag), Header.Length,
            FStorageBodyVerifier::Create(KeyView, Iv, Tag));
        EXPECT_EQ(Decrypting->GetTotalSize(), Header.Length);
        for (int64_t At = 0; At < Header.Length;)
        {
            const int64_t Piece = std::min<int64_t>(int64_t(PieceSize), Header.Length - At);
            FBytes Chunk(size_t(Piece), 0xEE);
            Decrypting->SerializeBytes(Chunk.data(), Piece);
            if (Decrypting->IsError())
            {
                EXPECT_EQ(Chunk, FBytes(size_t(Piece), At == 0 && Piece == Header.Length ? 0 : 0xEE))
                    << "a failed read hands out nothing";
                EXPECT_EQ(Decrypting->HasFailedAuthentication(), true);
                return false;
            }
            Out.insert(Out.end(), Chunk.begin(), Chunk.end());
            At += Piece;
        }
        return Decrypting->Close();
    }

    const FBytes Key = Sequence(0, 32);
};
} // namespace

TEST_F(EncryptedStorageFile, GoldenFileMatchesTheOracleAndItsDigest)
{
    const FBytes Iv = Sequence(0xA0, 12);
    const FBytes Hello = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(WriteThroughArchives(PathOf("ours.bin"), Key, Iv, Hello, 5));
    TavTest::MakeWithOracle(TavTest::Hex(Key.data(), 32), TavTest::Hex(Iv.data(), 12), Hello, PathOf("theirs.bin"));
    const FBytes Ours = TavTest::ReadBytes(PathOf("ours.bin"));
    ASSERT_EQ(Ours.size(), 49u);
    EXPECT_EQ(Ours, TavTest::ReadBytes(PathOf("theirs.bin")));
    FMd5Digest Digest;
    Digest.Update(Ours.data(), Ours.size());
    uint8_t Bytes[16];
    Digest.Final(Bytes);
    EXPECT_EQ(TavTest::Hex(Bytes, 16), "2f699fd8c0d31ffb6f4d121bce71a96d");
    FBytes Read;
    EXPECT_TRUE(ReadThroughArchives(PathOf("theirs.bin"), Key, 1024, Read));
    EXPECT_EQ(Read, Hello);
}

TEST_F(EncryptedStorageFile, EachSideReadsWhatTheOtherWrote)
{
    // Sizes around the 1,024-byte chunk, the 2 KiB in-place threshold, the 65,535-byte ring and the 64 KiB segments
    // of an in-place read.
    const size_t Sizes[] = {0, 1, 15, 16, 1023, 1024, 1025, 2047, 2048, 2049, 16384, 65535, 65536, 200001, 1048577};
    const size_t Pieces[] = {1, 1000, 2048, 20000, 1 << 20};
    uint32_t Seed = 1;
    for (size_t Size : Sizes)
    {
        SCOPED_TRACE(Size);
        const FBytes Plain = TavTest::RandomBytes(Size, Seed++);
        const FBytes Iv = TavTest::RandomBytes(12, Seed++);
        TavTest::MakeWithOracle(TavTest::Hex(Key.data(), 32), TavTest::Hex(Iv.data(), 12), Plain, PathOf("py.bin"));
        for (size_t Piece : Pieces)
        {
            if (Size > 70000 && Piece == 1)
                continue;
            FBytes Read;
            EXPECT_TRUE(ReadThroughArchives(PathOf("py.bin"), Key, Piece, Read)) << Piece;
            EXPECT_EQ(Read, Plain) << Piece;
        }
        ASSERT_TRUE(WriteThroughArchives(PathOf("ours.bin"), Key, Iv, Plain, 7000));
        EXPECT_EQ(TavTest::ReadBytes(PathOf("ours.bin")), TavTest::ReadBytes(PathOf("py.bin")));
        EXPECT_EQ(TavTest::RunStorageOracle("open " + TavTest::Hex(Key.data(), 32) + " " + PathOf("ours.bin") + " " +
                                            PathOf("ours.plain")),
                  0);
        EXPECT_EQ(TavTest::ReadBytes(PathOf("ours.plain")), Plain);
    }
}

// The tasks' own path: the write-behind thread feeding the encrypting archive in the game's 64 KiB chunks, and the
// read-ahead thread over the decrypting archive (with its verification pass beyond one ring), at the sizes where the
// reader's half-ring pieces, the writer's ring, the reader's ring and the passes' blocks end.
TEST_F(EncryptedStorageFile, TheWriteBehindAndReadAheadPathsRoundTripAtBlockBoundaries)
{
    const size_t Sizes[] = {0, 1, 32767, 32768, 32769, 65535, 65536, 65537, 131071, 131072, 131073, 1048577};
    const FBytes Iv = Sequence(0x30, 12);
    uint32_t Seed = 40;
    for (size_t Size : Sizes)
    {
        SCOPED_TRACE(Size);
        const FBytes Plain = TavTest::RandomBytes(Size, Seed++);
        const std::string Path = PathOf("async.bin");
        ASSERT_TRUE(WriteThroughArchives(Path, Key, Iv, Plain, 65536, true));
        EXPECT_EQ(TavTest::RunStorageOracle("open " + TavTest::Hex(Key.data(), 32) + " " + Path + " " +
                                            PathOf("async.plain")),
                  0);
        EXPECT_EQ(TavTest::ReadBytes(PathOf("async.plain")), Plain);

        std::unique_ptr<FArchive> File = FFileService::Get().CreateFileReader(TavTest::WidenBytes(Path));
        ASSERT_TRUE(File);
        FEncryptedFileHeader Header;
        FEncryptedFileHeader::Serialize(*File, Header);
        ASSERT_FALSE(File->IsError());
        ASSERT_EQ(Header.Length, int64_t(Size));
        const FCryptoBytesView KeyView(Key.data(), 32);
        const FCryptoBytesView IvView(Header.IvSlot, 12);
        const FCryptoBytesView Tag(Header.Tag, 16);
        std::unique_ptr<FDecryptingArchive> Decrypting = CreateDecryptingArchive(
            std::move(File), FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(KeyView, IvView, Tag), Header.Length,
            Header.Length > 65535 ? FStorageBodyVerifier::Create(KeyView, IvView, Tag) : nullptr);
        ASSERT_TRUE(Decrypting);
        FBytes Read;
        {
            FAsyncReader Reader(*Decrypting, 65536, 0);
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (Read.size() < Size && !Reader.HasFailed() && std::chrono::steady_clock::now() < Deadline)
            {
                const int64_t Count = std::min<int64_t>(Reader.GetBufferedByteCount(), int64_t(Size - Read.size()));
                if (Count == 0)
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                const size_t At = Read.size();
                Read.resize(At + size_t(Count));
                Reader.SerializeBytes(Read.data() + At, Count);
            }
            Reader.Stop();
            EXPECT_FALSE(Reader.HasFailed());
        }
        EXPECT_TRUE(Decrypting->Close());
        EXPECT_EQ(Read, Plain);
    }
}

// Block reads take their ciphertext straight into the destination, or through a buffer lined up with the file when
// the destination sits less than a line ahead of the file's bytes within a page: both hand out the same bytes, for
// a whole body read at once and for a later read after the verification pass.
TEST_F(EncryptedStorageFile, BlockReadsHandOutTheBodyWhereverTheDestinationLies)
{
    const size_t Size = 200001;
    const FBytes Plain = TavTest::RandomBytes(Size, 77);
    const FBytes Iv = Sequence(0x50, 12);
    TavTest::MakeWithOracle(TavTest::Hex(Key.data(), 32), TavTest::Hex(Iv.data(), 12), Plain, PathOf("f.bin"));
    std::vector<uint8_t> Space(Size + 3 * 4096);
    uint8_t* Page = Space.data() + (4096 - reinterpret_cast<uintptr_t>(Space.data()) % 4096) % 4096;
    for (size_t Ahead : {0, 1, 20, 63, 64, 100, 4095})
    {
        for (size_t First : {size_t(0), size_t(5000)})
        {
            SCOPED_TRACE(testing::Message() << "ahead " << Ahead << " after " << First);
            std::unique_ptr<FArchive> File = FFileService::Get().CreateFileReader(TavTest::WidenBytes(PathOf("f.bin")));
            ASSERT_TRUE(File);
            FEncryptedFileHeader Header;
            FEncryptedFileHeader::Serialize(*File, Header);
            const FCryptoBytesView KeyView(Key.data(), 32);
            const FCryptoBytesView IvView(Header.IvSlot, 12);
            const FCryptoBytesView Tag(Header.Tag, 16);
            std::unique_ptr<FDecryptingArchive> Decrypting = CreateDecryptingArchive(
                std::move(File), FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(KeyView, IvView, Tag),
                Header.Length, FStorageBodyVerifier::Create(KeyView, IvView, Tag));
            ASSERT_TRUE(Decrypting);
            FBytes Start(First);
            Decrypting->SerializeBytes(Start.data(), int64_t(First));
            // The next body byte lies at file offset 44 + First.
            uint8_t* Into = Page + (44 + First + Ahead) % 4096;
            Decrypting->SerializeBytes(Into, int64_t(Size - First));
            ASSERT_FALSE(Decrypting->IsError());
            EXPECT_TRUE(Decrypting->Close());
            EXPECT_TRUE(std::equal(Start.begin(), Start.end(), Plain.begin()));
            EXPECT_TRUE(std::equal(Into, Into + (Size - First), Plain.begin() + First));
        }
    }
}

TEST_F(EncryptedStorageFile, AChangedBodyOrTagHandsOutNothing)
{
    // One ring or less is decrypted whole and proven first; a longer body gets a verification pass first, in
    // quarter-megabyte pieces (300000: the last byte lies in the second).
    for (size_t Size : {size_t(100), size_t(65535), size_t(100000), size_t(300000)})
    {
        const FBytes Plain = TavTest::RandomBytes(Size, uint32_t(Size));
        const FBytes Iv = TavTest::RandomBytes(12, 7);
        TavTest::MakeWithOracle(TavTest::Hex(Key.data(), 32), TavTest::Hex(Iv.data(), 12), Plain, PathOf("f.bin"));
        const FBytes Good = TavTest::ReadBytes(PathOf("f.bin"));
        for (size_t At : {size_t(20), size_t(35), size_t(44), 44 + Size / 2, Good.size() - 1})
        {
            SCOPED_TRACE(testing::Message() << Size << " byte " << At);
            FBytes Bad = Good;
            Bad[At] ^= 0x01;
            TavTest::WriteBytes(PathOf("bad.bin"), Bad);
            FBytes Read;
            EXPECT_FALSE(ReadThroughArchives(PathOf("bad.bin"), Key, Size <= 65535 ? Size : 65535, Read));
            EXPECT_TRUE(Read.empty());
        }
        // The other key of the same length.
        FBytes Other = Key;
        Other[0] ^= 0x80;
        FBytes Read;
        EXPECT_FALSE(ReadThroughArchives(PathOf("f.bin"), Other, 65535, Read));
        EXPECT_TRUE(Read.empty());
    }
}

// The GCM paper's test case 15 (AES-256, 96-bit vector, no authenticated data): its tag is proven from the
// ciphertext alone, whole or in uneven pieces, and a changed byte or tag is refused.
TEST(StorageBodyVerifier, ProvesThePublishedTagFromTheCiphertextAlone)
{
    const FBytes Key = TavTest::BytesFromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const FBytes Iv = TavTest::BytesFromHex("cafebabefacedbaddecaf888");
    const FBytes Cipher = TavTest::BytesFromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                                "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
    const FBytes Tag = TavTest::BytesFromHex("b094dac5d93471bdec1a502270e3cc6c");
    const auto Verify = [&](const FBytes& Body, const FBytes& WithTag, size_t Piece)
    {
        std::unique_ptr<FStorageBodyVerifier> Verifier = FStorageBodyVerifier::Create(
            FCryptoBytesView(Key.data(), 32), FCryptoBytesView(Iv.data(), 12), FCryptoBytesView(WithTag.data(), 16));
        if (!Verifier)
            return false;
        for (size_t At = 0; At < Body.size(); At += Piece)
        {
            if (!Verifier->Update(Body.data() + At, int32(std::min(Piece, Body.size() - At))))
                return false;
        }
        return Verifier->Finish();
    };
    for (size_t Piece : {size_t(64), size_t(1), size_t(17)})
        EXPECT_TRUE(Verify(Cipher, Tag, Piece)) << Piece;
    FBytes Changed = Cipher;
    Changed[63] ^= 0x01;
    EXPECT_FALSE(Verify(Changed, Tag, 64));
    FBytes OtherTag = Tag;
    OtherTag[0] ^= 0x80;
    EXPECT_FALSE(Verify(Cipher, OtherTag, 64));
    // A shorter body is another length block.
    EXPECT_FALSE(Verify(FBytes(Cipher.begin(), Cipher.end() - 4), Tag, 64));
}

TEST_F(EncryptedStorageFile, HeaderLoadChecks)
{
    struct FCase
    {
        const char* Name;
        FBytes Bytes;
        bool bError;
    };
    FBytes Valid = {0x8B, 0x1F, 0x02, 0x00};
    Valid.resize(44, 0);
    FBytes LengthFive = Valid;
    LengthFive[36] = 5;
    FBytes Version3 = Valid;
    Version3[2] = 3;
    FBytes Version1 = Valid;
    Version1[2] = 1;
    FBytes Magic = Valid;
    Magic[0] = 0x8C;
    const FCase Cases[] = {
        {"44 bytes, Length 0", Valid, false}, {"44 bytes, Length 5", LengthFive, true},
        {"Version 3", Version3, true},        {"Version 1", Version1, false},
        {"wrong magic", Magic, true},         {"cut in the tag", FBytes(Valid.begin(), Valid.begin() + 30), true},
    };
    for (const FCase& Case : Cases)
    {
        TavTest::WriteBytes(PathOf("h.bin"), Case.Bytes);
        std::unique_ptr<FArchive> File = FFileService::Get().CreateFileReader(TavTest::WidenBytes(PathOf("h.bin")));
        ASSERT_TRUE(File);
        FEncryptedFileHeader Header;
        FEncryptedFileHeader::Serialize(*File, Header);
        EXPECT_EQ(File->IsError(), Case.bError) << Case.Name;
    }
}
