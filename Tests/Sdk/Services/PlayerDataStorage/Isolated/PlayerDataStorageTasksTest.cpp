/// \file The player data storage hash, read and write tasks on a real platform and task manager, against files the
/// independent Python implementation made and reads back (fresh process: the account-id registry is made once).
#include "Support/StorageTasks.h"

#include "Sdk/Platform/AccountIds.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

using namespace Vell::Tarnwick;

namespace
{
using TavTest::FBytes;
using TavTest::FTestTransferRequest;

class PlayerDataStorageTasks : public TavTest::FStorageTaskTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        TavTest::FStorageTaskTest::SetUp();
        FLogRedirector::Get().AddDevice(&Device);
    }
    void TearDown() override
    {
        FLogRedirector::Get().RemoveDevice(&Device);
        TavTest::FStorageTaskTest::TearDown();
    }

    // Writes Data through the write task; the result and the file size it reported.
    std::pair<int32, uint32> Write(const char16_t* Name, const FBytes& Data, uint32 Chunk = 1000, uint32 MaxSize = 0,
                                   TSharedPointer<FTestTransferRequest>* OutRequest = nullptr)
    {
        TSharedPointer<FTestTransferRequest> Request = MakeRequest(Name, Chunk);
        Request->WriteData = Data;
        std::pair<int32, uint32> Out{-1, 0};
        Run(MakeShared<FPlayerDataStorageTaskWriteFile>(Request, MaxSize,
                                                        [&](TAV_EResult Result, uint32 Size) {
                                                            Out = {Result, Size};
                                                        }));
        if (OutRequest)
            *OutRequest = Request;
        return Out;
    }
    TSharedPointer<FTestTransferRequest> Read(const char16_t* Name, uint32 Chunk = 1024,
                                              std::vector<int32> Answers = {})
    {
        TSharedPointer<FTestTransferRequest> Request = MakeRequest(Name, Chunk);
        Request->ReadAnswers = std::move(Answers);
        Run(MakeShared<FPlayerDataStorageTaskReadFile>(Request));
        return Request;
    }
    // A file made by Python with the per-user key it computes itself.
    void PlaceOracleFile(const std::string& Name, const FBytes& Plain, const std::string& Extra = "",
                         const std::string& User = "")
    {
        std::filesystem::create_directories(std::filesystem::path(CachePath(Name)).parent_path());
        TavTest::MakeWithOracle(KeyText, "a0a1a2a3a4a5a6a7a8a9aaab", Plain, CachePath(Name),
                                "--user " + (User.empty() ? UserText : User) + " " + Extra);
    }
    void PlaceBytes(const std::string& Name, const FBytes& Bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(CachePath(Name)).parent_path());
        TavTest::WriteBytes(CachePath(Name), Bytes);
    }
    bool NoScratchLeft()
    {
        return !std::filesystem::exists(Root + "/datastorage/scratch/sandbox-1/" + UserText) ||
               std::filesystem::is_empty(Root + "/datastorage/scratch/sandbox-1/" + UserText);
    }

    TavTest::FLogCaptureDevice Device;
};
} // namespace

TEST_F(PlayerDataStorageTasks, WrittenFilesHaveTheLayoutAndPythonReadsThem)
{
    const FBytes Data = TavTest::RandomBytes(2500, 1);
    const auto [Result, Size] = Write(u"saves/first.sav", Data);
    ASSERT_EQ(Result, TAV_Success);
    const FBytes File = TavTest::ReadBytes(ScratchPath("saves/first.sav"));
    ASSERT_EQ(File.size(), 44u + Data.size());
    EXPECT_EQ(Size, File.size());
    EXPECT_EQ(FBytes(File.begin(), File.begin() + 4), (FBytes{0x8B, 0x1F, 0x02, 0x00}));
    EXPECT_EQ(FBytes(File.begin() + 16, File.begin() + 20), FBytes(4, 0));
    uint64_t Length = 0;
    std::memcpy(&Length, File.data() + 36, 8);
    EXPECT_EQ(Length, Data.size());
    EXPECT_EQ(TavTest::RunStorageOracle("open " + KeyText + " " + ScratchPath("saves/first.sav") + " " + Root +
                                        "/plain --user " + UserText),
              0);
    EXPECT_EQ(TavTest::ReadBytes(Root + "/plain"), Data);
    // The platform key alone, or another user's key, does not open it.
    EXPECT_EQ(TavTest::RunStorageOracle("open " + KeyText + " " + ScratchPath("saves/first.sav") + " " + Root + "/p2"),
              2);

    // The same data again: a new vector, so a different file.
    TSharedPointer<FTestTransferRequest> Again;
    ASSERT_EQ(Write(u"second", Data, 1000, 0, &Again).first, TAV_Success);
    const FBytes Second = TavTest::ReadBytes(ScratchPath("second"));
    EXPECT_NE(FBytes(File.begin() + 4, File.begin() + 36), FBytes(Second.begin() + 4, Second.begin() + 36));
    EXPECT_NE(File, Second);
    EXPECT_EQ(Again->Sizes.GetValue().FileSizeBytes, 2544u);
    EXPECT_EQ(Again->Sizes.GetValue().UnencryptedDataSizeBytes, 2500u);

    // Answer 2 with a count of 0 on the first call: an empty body with a valid tag.
    ASSERT_EQ(Write(u"empty", FBytes{}).first, TAV_Success);
    EXPECT_EQ(TavTest::ReadBytes(ScratchPath("empty")).size(), 44u);
    EXPECT_EQ(TavTest::RunStorageOracle("open " + KeyText + " " + ScratchPath("empty") + " " + Root + "/e --user " +
                                        UserText),
              0);
}

TEST_F(PlayerDataStorageTasks, ReadsWhatPythonWroteAndWhatTheWriteTaskWrote)
{
    const FBytes Data = TavTest::RandomBytes(200000, 2);
    PlaceOracleFile("big.sav", Data);
    TSharedPointer<FTestTransferRequest> Request = Read(u"big.sav", 1u << 30);
    EXPECT_EQ(Request->Completed, TAV_Success);
    EXPECT_EQ(Request->Status, 0);
    EXPECT_EQ(Request->State, TAV_Success);
    EXPECT_EQ(Request->Joined(), Data);
    for (const FBytes& Chunk : Request->Chunks)
        EXPECT_LE(Chunk.size(), 65535u) << "never more than the reader's ring holds";

    const FBytes Small = TavTest::RandomBytes(50000, 3);
    PlaceOracleFile("small.sav", Small);
    Request = Read(u"small.sav", 100000);
    EXPECT_EQ(Request->Completed, TAV_Success);
    ASSERT_EQ(Request->Chunks.size(), 1u) << "a chunk length above the file gives one callback";
    EXPECT_EQ(Request->Chunks[0], Small);

    // A written scratch file, moved into the cache as the download and upload steps do.
    ASSERT_EQ(Write(u"mine", Small, 333).first, TAV_Success);
    std::filesystem::rename(ScratchPath("mine"), CachePath("mine"));
    Request = Read(u"mine", 4096);
    EXPECT_EQ(Request->Completed, TAV_Success);
    EXPECT_EQ(Request->Joined(), Small);
    EXPECT_EQ(Request->Chunks.size(), 13u);
}

TEST_F(PlayerDataStorageTasks, ReadOutcomes)
{
    FBytes LengthFive(44, 0);
    LengthFive[0] = 0x8B;
    LengthFive[1] = 0x1F;
    LengthFive[2] = 2;
    LengthFive[36] = 5;
    PlaceOracleFile("empty", FBytes{});
    PlaceOracleFile("one", FBytes{'x'});
    PlaceOracleFile("v0", FBytes{'a', 'b'}, "--version 0");
    PlaceOracleFile("v1", FBytes{'a', 'b'}, "--version 1");
    PlaceOracleFile("v3", FBytes{'a', 'b'}, "--version 3");
    PlaceOracleFile("theirs", FBytes{'a', 'b'}, "", "someone-else");
    PlaceOracleFile("cut", TavTest::RandomBytes(5, 4));
    FBytes Cut = TavTest::ReadBytes(CachePath("cut"));
    Cut.pop_back();
    PlaceBytes("cut", Cut);
    PlaceOracleFile("long", TavTest::RandomBytes(5, 4));
    FBytes Long = TavTest::ReadBytes(CachePath("long"));
    Long.push_back(0);
    PlaceBytes("long", Long);
    FBytes Magic = TavTest::ReadBytes(CachePath("one"));
    Magic[1] = 0x1E;
    PlaceBytes("magic", Magic);
    PlaceBytes("zero", FBytes{});
    PlaceBytes("short", FBytes(43, 0));
    PlaceBytes("lengthfive", LengthFive);

    const struct
    {
        const char16_t* Name;
        int32 Result;
        size_t Delivered;
    } Cases[] = {
        {u"empty", TAV_Success, 0},
        {u"one", TAV_Success, 1},
        {u"v0", TAV_Success, 2},
        {u"v1", TAV_Success, 2},
        {u"v3", TAV_PlayerDataStorage_FileHeaderHasNewerVersion, 0},
        {u"theirs", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"cut", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"long", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"magic", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"zero", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"short", TAV_PlayerDataStorage_FileCorrupted, 0},
        // 44 bytes whose header counts 5 more: cut like any other.
        {u"lengthfive", TAV_PlayerDataStorage_FileCorrupted, 0},
        {u"missing", TAV_UnexpectedError, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Name, Case.Name + std::char_traits<char16_t>::length(Case.Name)));
        const TSharedPointer<FTestTransferRequest> Request = Read(Case.Name);
        EXPECT_EQ(Request->Completed, Case.Result);
        EXPECT_EQ(Request->Status, Case.Result == TAV_Success ? 0 : 1);
        EXPECT_EQ(Request->Joined().size(), Case.Delivered);
    }
    Device.TakeTexts();
    Read(u"magic");
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), u"Reading file with wrong magic number (possibly corrupted data)."),
              Lines.end());

    // A Length 0 file finishes on its first tick without a callback.
    TSharedPointer<FTestTransferRequest> Empty = MakeRequest(u"empty");
    EXPECT_LE(Run(MakeShared<FPlayerDataStorageTaskReadFile>(Empty)), 3);
    EXPECT_EQ(Empty->Completed, TAV_Success);
    EXPECT_TRUE(Empty->Chunks.empty());
}

TEST_F(PlayerDataStorageTasks, EveryChangedByteEndsTheReadBeforeItsFirstChunk)
{
    PlaceOracleFile("good", TavTest::RandomBytes(60, 5));
    const FBytes Good = TavTest::ReadBytes(CachePath("good"));
    for (size_t At = 0; At < Good.size(); ++At)
    {
        FBytes Bad = Good;
        Bad[At] ^= 0x01;
        PlaceBytes("bad", Bad);
        const TSharedPointer<FTestTransferRequest> Request = Read(u"bad", 16);
        const int32 Expected =
            At == 2 || At == 3 ? TAV_PlayerDataStorage_FileHeaderHasNewerVersion : TAV_PlayerDataStorage_FileCorrupted;
        EXPECT_EQ(Request->Completed, Expected) << "byte " << At;
        EXPECT_TRUE(Request->Chunks.empty()) << "byte " << At;
    }
    // Beyond one ring the verification pass runs first: a change at the very end still hands out nothing.
    PlaceOracleFile("big", TavTest::RandomBytes(150000, 6));
    FBytes Big = TavTest::ReadBytes(CachePath("big"));
    Big.back() ^= 0x80;
    PlaceBytes("big", Big);
    const TSharedPointer<FTestTransferRequest> Request = Read(u"big", 65535);
    EXPECT_EQ(Request->Completed, TAV_PlayerDataStorage_FileCorrupted);
    EXPECT_TRUE(Request->Chunks.empty());
}

TEST_F(PlayerDataStorageTasks, ReadCallbackAnswers)
{
    PlaceOracleFile("f", TavTest::RandomBytes(3000, 7));
    const struct
    {
        int32 Answer;
        int32 Result;
    } Cases[] = {{2, TAV_PlayerDataStorage_UserErrorFromDataCallback},
                 {3, TAV_Canceled},
                 {0, TAV_InvalidParameters},
                 {4, TAV_InvalidParameters},
                 {7, TAV_InvalidParameters}};
    for (const auto& Case : Cases)
    {
        const TSharedPointer<FTestTransferRequest> Request = Read(u"f", 1000, {1, Case.Answer});
        EXPECT_EQ(Request->Completed, Case.Result) << Case.Answer;
        EXPECT_EQ(Request->State, Case.Result);
        EXPECT_EQ(Request->Chunks.size(), 2u) << "nothing after the answer";
    }
    // A cancel by the game between chunks.
    TSharedPointer<FTestTransferRequest> Request = MakeRequest(u"f", 1000);
    Request->ReadAnswers = {1};
    const TSharedPointer<FPlayerDataStorageTaskReadFile> Task = MakeShared<FPlayerDataStorageTaskReadFile>(Request);
    Made->Platform->GetTaskManager()->AddTask(Task);
    for (int Tries = 0; Tries < 5000 && Request->Chunks.empty(); ++Tries)
    {
        Made->Platform->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Request->State = TAV_Canceled;
    for (int Tries = 0; Tries < 100 && Request->Completed == -1; ++Tries)
        Made->Platform->Tick();
    EXPECT_EQ(Request->Completed, TAV_Canceled);
    EXPECT_EQ(Request->Chunks.size(), 1u);
}

TEST_F(PlayerDataStorageTasks, KeysOfOtherLengthsAreRefused)
{
    PlaceOracleFile("f", FBytes{'a'});
    MakePlatform(TavTest::KeyOptionHex().substr(0, 62));
    EXPECT_EQ(Read(u"f")->Completed, TAV_PlayerDataStorage_EncryptionKeyNotSet);
    EXPECT_EQ(Write(u"w", FBytes{'a'}).first, TAV_PlayerDataStorage_EncryptionKeyNotSet);
    EXPECT_TRUE(NoScratchLeft());
}

TEST_F(PlayerDataStorageTasks, WriteCallbackAnswersCancelAndLimits)
{
    const struct
    {
        int32 Answer;
        bool bError;
        int32 Result;
    } Cases[] = {{3, true, TAV_LimitExceeded},
                 {3, false, TAV_UnexpectedError},
                 {4, false, TAV_Canceled},
                 {0, false, TAV_UnexpectedError},
                 {7, false, TAV_UnexpectedError}};
    for (const auto& Case : Cases)
    {
        TSharedPointer<FTestTransferRequest> Request = MakeRequest(u"w", 100);
        int Calls = 0;
        Request->OnWrite = [&](uint8* Buffer, uint32 Capacity, uint32& Count, TOptionalValue<TAV_EResult>& Error)
        {
            EXPECT_EQ(Capacity, 100u);
            std::memset(Buffer, 'z', Capacity);
            Count = Capacity;
            if (++Calls < 3)
                return 1;
            if (Case.bError)
                Error = TAV_LimitExceeded;
            return Case.Answer;
        };
        int32 Result = -1;
        Run(MakeShared<FPlayerDataStorageTaskWriteFile>(Request, 0, [&](TAV_EResult R, uint32) { Result = R; }));
        EXPECT_EQ(Result, Case.Result) << Case.Answer;
        EXPECT_EQ(Request->State, Case.Result);
        EXPECT_TRUE(NoScratchLeft()) << Case.Answer;
    }

    // A cancel by the game while the data flows.
    TSharedPointer<FTestTransferRequest> Request = MakeRequest(u"w", 100);
    Request->OnWrite = [&](uint8*, uint32, uint32& Count, TOptionalValue<TAV_EResult>&)
    {
        Count = 100;
        Request->State = TAV_Canceled;
        return 1;
    };
    int32 Result = -1;
    Run(MakeShared<FPlayerDataStorageTaskWriteFile>(Request, 0, [&](TAV_EResult R, uint32) { Result = R; }));
    EXPECT_EQ(Result, TAV_Canceled);
    EXPECT_TRUE(NoScratchLeft());

    // The folder's maximum file size counts the whole stored file.
    EXPECT_EQ(Write(u"w", FBytes(56, 'a'), 1000, 100).first, TAV_Success);
    EXPECT_EQ(Write(u"w", FBytes(57, 'a'), 1000, 100).first, TAV_PlayerDataStorage_FileSizeTooLarge);
    EXPECT_FALSE(Exists(ScratchPath("w")));
}

namespace
{
// Opens the scratch files on /dev/full (every write fails with ENOSPC) or refuses them with EROFS.
class FFailingScratchLayer : public FPhysicalFileLayer
{
public:
    explicit FFailingScratchLayer(int InError) : Error(InError) {}
    std::unique_ptr<FPhysicalFileHandle> OpenWrite(const FWideString& Path, bool bAppend, bool bAllowRead) override
    {
        if (!Path.Contains(u"/scratch/"))
            return FPhysicalFileLayer::OpenWrite(Path, bAppend, bAllowRead);
        if (Error == EROFS)
        {
            errno = EROFS;
            return nullptr;
        }
        return std::make_unique<FPhysicalFileHandle>(open("/dev/full", O_WRONLY | O_CLOEXEC), O_WRONLY);
    }
    int Error;
};
} // namespace

TEST_F(PlayerDataStorageTasks, DiskTroubleEndsTheWriteWithTheSystemsReason)
{
    const struct
    {
        int Error;
        const char16_t* Reason;
    } Cases[] = {{ENOSPC, u"No space left on device"}, {EROFS, u"Read-only file system"}};
    for (const auto& Case : Cases)
    {
        FFailingScratchLayer Layer(Case.Error);
        FFileService::SetLayerForTesting(&Layer);
        Device.TakeTexts();
        const auto [Result, Size] = Write(u"w", TavTest::RandomBytes(300000, 8), 65536);
        FFileService::SetLayerForTesting(nullptr);
        EXPECT_EQ(Result, TAV_CacheDirectoryInvalid);
        EXPECT_EQ(Size, 0u);
        int Reasons = 0;
        for (const std::u16string& Line : Device.TakeTexts())
            Reasons += Line.find(Case.Reason) != std::u16string::npos ? 1 : 0;
        EXPECT_EQ(Reasons, 1) << "one Warning names the reason";
        EXPECT_FALSE(Exists(ScratchPath("w")));
    }
}

TEST_F(PlayerDataStorageTasks, HashTaskDigestsTheStoredFile)
{
    // RFC 1321, A.5.
    const struct
    {
        const char* Text;
        const char16_t* Digest;
    } Vectors[] = {
        {"", u"D41D8CD98F00B204E9800998ECF8427E"},
        {"a", u"0CC175B9C0F1B6A831C399E269772661"},
        {"abc", u"900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         u"57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& Vector : Vectors)
    {
        PlaceBytes("h", FBytes(Vector.Text, Vector.Text + strlen(Vector.Text)));
        TSharedPointer<FTestTransferRequest> Request = MakeRequest(u"h");
        Request->Sizes = FPlayerDataStorageFileSizes{uint32(strlen(Vector.Text)), 0};
        TWebResult<FWideString> Result;
        Run(MakeShared<FPlayerDataStorageHashFile>(Request, false,
                                                   [&](const TWebResult<FWideString>& R) { Result = R; }));
        if (strlen(Vector.Text) == 0)
        {
            // An empty file is at its end before the first read: never a stored file.
            EXPECT_EQ(Result.GetResultCode(), TAV_UnexpectedError);
            continue;
        }
        ASSERT_TRUE(Result.IsValue()) << Vector.Text;
        EXPECT_EQ(std::u16string(*Result.GetValue()), Vector.Digest);
    }
    // A million bytes over several ticks; the scratch file when asked.
    const FBytes Million(1000000, 'a');
    std::filesystem::create_directories(std::filesystem::path(ScratchPath("m")).parent_path());
    TavTest::WriteBytes(ScratchPath("m"), Million);
    TSharedPointer<FTestTransferRequest> Request = MakeRequest(u"m");
    Request->Sizes = FPlayerDataStorageFileSizes{1000000, 0};
    TWebResult<FWideString> Result;
    EXPECT_GE(Run(MakeShared<FPlayerDataStorageHashFile>(Request, true,
                                                         [&](const TWebResult<FWideString>& R) { Result = R; })),
              16);
    ASSERT_TRUE(Result.IsValue());
    EXPECT_EQ(std::u16string(*Result.GetValue()), u"7707D6AE4E027C70EEA2A935C2296F21");

    // A size that differs from the metadata's, or no metadata: failed without reading.
    Request = MakeRequest(u"m");
    Request->Sizes = FPlayerDataStorageFileSizes{999999, 0};
    Run(MakeShared<FPlayerDataStorageHashFile>(Request, true, [&](const TWebResult<FWideString>& R) { Result = R; }));
    EXPECT_EQ(Result.GetResultCode(), TAV_UnexpectedError);
    Request = MakeRequest(u"m");
    Run(MakeShared<FPlayerDataStorageHashFile>(Request, true, [&](const TWebResult<FWideString>& R) { Result = R; }));
    EXPECT_EQ(Result.GetResultCode(), TAV_UnexpectedError);
}

TEST_F(PlayerDataStorageTasks, PathsByIdentity)
{
    const FPlayerDataStorageFileIdentity File = FPlayerDataStorageFileIdentity::FromUtf8(
        Made->Platform, FProductUserId::FromString(DefaultUser), "saves/a.sav");
    EXPECT_EQ(std::u16string(*GetCachePath(File)), std::u16string(*TavTest::WidenBytes(CachePath("saves/a.sav"))));
    EXPECT_EQ(std::u16string(*GetScratchPath(File)), std::u16string(*TavTest::WidenBytes(ScratchPath("saves/a.sav"))));
    EXPECT_EQ(std::u16string(*GetRedactedCachePath(File)), std::u16string(*RedactDirectory(TavTest::WidenBytes(Root))) +
                                                               u"/datastorage/sandbox-1/000...f5a/saves/a.sav");
    EXPECT_EQ(std::u16string(*GetRedactedScratchPath(File)),
              std::u16string(*RedactDirectory(TavTest::WidenBytes(Root))) +
                  u"/datastorage/scratch/sandbox-1/000...f5a/saves/a.sav");
    EXPECT_EQ(std::u16string(*GetApplicationPart(File)), u"deployment/deployment-1");
    EXPECT_EQ(std::u16string(*GetFolderPart(File)), u"private/0002a7c4d1f94b6e9a3c5e7f8b1d2c3e4f5a");
    EXPECT_EQ(std::u16string(*GetFullBackendPath(File)),
              u"deployment/deployment-1/private/0002a7c4d1f94b6e9a3c5e7f8b1d2c3e4f5a/saves/a.sav");
    EXPECT_STREQ(File.GetFilenameUtf8(), "saves/a.sav");
    EXPECT_TRUE(File.IsSameFile(FPlayerDataStorageFileIdentity(Made->Platform, File.LocalUserId, u"SAVES/A.SAV")));
    // A platform that is gone gives no paths.
    const FPlayerDataStorageFileIdentity Orphan(TWeakPointer<FVaveRazidPlatform>(), File.LocalUserId, u"x");
    EXPECT_TRUE(GetCachePath(Orphan).IsEmpty());
}
