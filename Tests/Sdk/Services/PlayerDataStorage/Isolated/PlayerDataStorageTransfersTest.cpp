/// \file Player data storage reads and writes through the exported functions, two players logged in through Connect
/// against the local test backend, in a process of its own: round trips up to 64 MiB over signed links, the cached
/// read, cancellation, retries and cut downloads, disk trouble, the write's cache update, the limits and the
/// transfer-request handle.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTestFixture.h"

#include "Core/Hash/Md5.h"
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"
#include "Support/OpenIdLogin.h"
#include "Support/SelfProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace
{
// What the game's write callback hands over: Source, in buffers as large as allowed; Excess adds bytes to the
// count reported (a callback that claims more than the buffer holds).
struct FWriteSource
{
    static inline std::string Source;
    static inline size_t Position = 0;
    static inline uint32_t Excess = 0;
    static inline int Calls = 0;

    static void Reset(std::string Bytes)
    {
        Source = std::move(Bytes);
        Position = 0;
        Excess = 0;
        Calls = 0;
    }
    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        ++Calls;
        const size_t Take = std::min<size_t>(Info->BufferLengthBytes, Source.size() - Position);
        std::memcpy(Buffer, Source.data() + Position, Take);
        Position += Take;
        *Count = uint32_t(Take) + Excess;
        return Position == Source.size() ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
};

// What the game's read callback received.
struct FReadSink
{
    static inline std::string Bytes;
    static inline uint32_t Total = 0;
    static inline int LastChunks = 0;
    static inline bool bContinuous = true;
    static inline int Chunks = 0;
    static inline uint32_t MaxChunk = 0;
    static inline TAV_PlayerDataStorage_EReadDataResult Answer = TAV_RR_ReadMoreData;

    static void Reset()
    {
        Bytes.clear();
        Total = 0;
        LastChunks = 0;
        bContinuous = true;
        Chunks = 0;
        MaxChunk = 0;
        Answer = TAV_RR_ReadMoreData;
    }
    static TAV_PlayerDataStorage_EReadDataResult Take(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        ++Chunks;
        Total = Info->TotalSizeBytes;
        MaxChunk = std::max(MaxChunk, Info->ChunkLengthBytes);
        LastChunks += Info->IsLastChunk ? 1 : 0;
        Bytes.append(static_cast<const char*>(Info->ChunkData), Info->ChunkLengthBytes);
        bContinuous = bContinuous && Bytes.size() <= Info->TotalSizeBytes;
        return Answer;
    }
};

// Every progress report, in order.
struct FProgressLog
{
    static inline std::vector<std::pair<uint32_t, uint32_t>> Reports;
    static inline int ChunksBeforeFirst = -1;
    static void Take(const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Info)
    {
        if (Reports.empty())
            ChunksBeforeFirst = FReadSink::Chunks;
        Reports.emplace_back(Info->BytesTransferred, Info->TotalSizeBytes);
    }
    static bool Rises()
    {
        for (size_t Index = 1; Index < Reports.size(); ++Index)
        {
            if (Reports[Index].first < Reports[Index - 1].first)
                return false;
        }
        return true;
    }
};

// The completions, with the name copied while it is valid (during the callback only).
template <typename InfoType> struct TNamedCapture
{
    static inline std::vector<InfoType> Calls;
    static inline std::vector<std::string> Names;
    static void Callback(const InfoType* Info)
    {
        Calls.push_back(*Info);
        Calls.back().Filename = nullptr;
        Names.push_back(Info->Filename ? Info->Filename : "<null>");
    }
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FReadCapture = TNamedCapture<TAV_PlayerDataStorage_ReadFileCallbackInfo>;
using FWriteCapture = TNamedCapture<TAV_PlayerDataStorage_WriteFileCallbackInfo>;

std::string RandomBytes(size_t Count, uint32_t Seed)
{
    std::mt19937 Engine(Seed);
    std::string Bytes(Count, '\0');
    for (char& Byte : Bytes)
        Byte = char(Engine());
    return Bytes;
}

std::string Md5Hex(const std::string& Bytes, bool bUpper)
{
    FMd5Digest Digest;
    Digest.Update(Bytes.data(), Bytes.size());
    uint8_t Out[FMd5Digest::DigestSize];
    Digest.Final(Out);
    const char* Hex = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string Text;
    for (const uint8_t Byte : Out)
    {
        Text += Hex[Byte >> 4];
        Text += Hex[Byte & 15];
    }
    return Text;
}

// Opens scratch files on /dev/full (every write fails with ENOSPC) or refuses them with EROFS; the cache tree
// stays writable, so the old cached copy can be checked.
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

// Counts the syncs (a file's, and a directory's after a move into it) and the scratch files made, per thread. With
// Failure set, syncs fail as on a full disk (ENOSPC) or moves into the cache folder are refused as in a read-only one
// (EROFS). While a test holds DirectoryGate, directory syncs wait for it.
class FSyncCountingLayer : public FPhysicalFileLayer
{
public:
    std::unique_ptr<FPhysicalFileHandle> OpenWrite(const FWideString& Path, bool bAppend, bool bAllowRead) override
    {
        if (Path.Contains(u"/scratch/"))
        {
            std::lock_guard<std::mutex> Guard(Mutex);
            ++Opens[std::this_thread::get_id()];
        }
        return FPhysicalFileLayer::OpenWrite(Path, bAppend, bAllowRead);
    }
    int OpensOnThisThread()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        return Opens[std::this_thread::get_id()];
    }
    int OpensTotal()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        int Total = 0;
        for (const auto& [Thread, Count] : Opens)
            Total += Count;
        return Total;
    }
    // Threads that synced: the one long-lived file I/O worker, not one per transfer.
    int SyncingThreads()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        int Threads = 0;
        for (const auto& [Thread, Count] : Syncs)
            Threads += Count > 0 ? 1 : 0;
        return Threads;
    }
    bool SyncFile(const FWideString& Path) override
    {
        Note();
        if (Failure == ENOSPC)
        {
            errno = ENOSPC;
            return false;
        }
        return FPhysicalFileLayer::SyncFile(Path);
    }
    bool SyncDirectoryOf(const FWideString& Path) override
    {
        Note();
        const bool bSynced = [&]
        {
            std::lock_guard<std::mutex> Wait(DirectoryGate);
            return FPhysicalFileLayer::SyncDirectoryOf(Path);
        }();
        DirectorySyncs.fetch_add(1);
        return bSynced;
    }
    bool ReplaceFile(const FWideString& To, const FWideString& From) override
    {
        if (Failure == EROFS && !To.Contains(u"/scratch/"))
        {
            errno = EROFS;
            return false;
        }
        return FPhysicalFileLayer::ReplaceFile(To, From);
    }
    int OnThisThread()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        return Syncs[std::this_thread::get_id()];
    }
    int Total()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        int Sum = 0;
        for (const auto& [Thread, Count] : Syncs)
            Sum += Count;
        return Sum;
    }
    int Failure = 0;
    std::mutex DirectoryGate;
    std::atomic<int> DirectorySyncs{0};

private:
    void Note()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        ++Syncs[std::this_thread::get_id()];
    }
    std::mutex Mutex;
    std::map<std::thread::id, int> Syncs;
    std::map<std::thread::id, int> Opens;
};

class PlayerDataStorageTransfersTest : public PlayerDataStorageTest
{
protected:
    void SetUp() override
    {
        PlayerDataStorageTest::SetUp();
        FReadCapture::Calls.clear();
        FWriteCapture::Calls.clear();
        FReadSink::Reset();
        FProgressLog::Reports.clear();
        FProgressLog::ChunksBeforeFirst = -1;
    }

    TAV_HPlayerDataStorageFileTransferRequest StartWrite(int32 Index, const char* Name, std::string Bytes,
                                                         uint32_t Chunk = 4096)
    {
        FWriteSource::Reset(std::move(Bytes));
        FWriteCapture::Calls.clear();
        FProgressLog::Reports.clear();
        const TAV_PlayerDataStorage_WriteFileOptions Options{1,     Users[Index].Handle, Name,
                                                             Chunk, &FWriteSource::Fill, &FProgressLog::Take};
        TAV_HPlayerDataStorageFileTransferRequest Request =
            TAV_PlayerDataStorage_WriteFile(Handle(Index), &Options, &Marker, &FWriteCapture::Callback);
        EXPECT_TRUE(FWriteCapture::Calls.empty()) << "never inside the call";
        return Request;
    }
    TAV_EResult Write(int32 Index, const char* Name, std::string Bytes, uint32_t Chunk = 4096)
    {
        TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(Index, Name, std::move(Bytes), Chunk);
        // 64 MiB under the sanitizers takes seconds idle and minutes on a loaded machine.
        EXPECT_TRUE(TickUntil(&FWriteCapture::HasFinal, 600.0));
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        return FWriteCapture::HasFinal() ? FWriteCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_HPlayerDataStorageFileTransferRequest StartRead(int32 Index, const char* Name, uint32_t Chunk = 4096)
    {
        FReadSink::Reset();
        FReadCapture::Calls.clear();
        FProgressLog::Reports.clear();
        FProgressLog::ChunksBeforeFirst = -1;
        const TAV_PlayerDataStorage_ReadFileOptions Options{1,     Users[Index].Handle, Name,
                                                            Chunk, &FReadSink::Take,    &FProgressLog::Take};
        TAV_HPlayerDataStorageFileTransferRequest Request =
            TAV_PlayerDataStorage_ReadFile(Handle(Index), &Options, &Marker, &FReadCapture::Callback);
        EXPECT_TRUE(FReadCapture::Calls.empty()) << "never inside the call";
        return Request;
    }
    TAV_EResult Read(int32 Index, const char* Name, uint32_t Chunk = 4096)
    {
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(Index, Name, Chunk);
        EXPECT_TRUE(TickUntil(&FReadCapture::HasFinal, 600.0));
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        return FReadCapture::HasFinal() ? FReadCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    size_t BlobGets() { return TavTest::BackendRequestsOf(u"storage-blob-get").size(); }
    void BlobMode(const std::string& Json) { Backend().Control("PUT", "/control/datastorage/blob", Json); }
    std::string BackendMd5(int32 Index, const std::string& Name)
    {
        const FJsonVariant Listed = TavTest::ParseWebJson(
            Backend().Control("POST", "/control/datastorage/files",
                              "{\"deployment\":\"deployment-1\",\"user\":\"" + IdText(Users[Index]) + "\"}"));
        if (const FJsonElementArray* Entries = Listed.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
            {
                if (TavTest::WebMember(Entry, u"name") == Name)
                    return TavTest::WebMember(Entry, u"md5");
            }
        }
        return "";
    }
    std::string CacheFile(int32 Index, const std::string& Name) { return CacheDir(Index) + "/" + Name; }
    std::string ScratchFile(int32 Index, const std::string& Name) { return ScratchDir(Index) + "/" + Name; }
    static std::string Contents(const std::string& Path)
    {
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    // The bytes the backend stores for the file ("" when it holds none).
    std::string BackendBytes(int32 Index, const std::string& Name)
    {
        const FJsonVariant Listed = TavTest::ParseWebJson(Backend().Control(
            "POST", "/control/datastorage/files",
            "{\"deployment\":\"deployment-1\",\"user\":\"" + IdText(Users[Index]) + "\",\"withData\":true}"));
        if (const FJsonElementArray* Entries = Listed.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
            {
                if (TavTest::WebMember(Entry, u"name") == Name)
                {
                    TArray<uint8_t> Decoded;
                    FBase64Codec::DecodeToBytes(Wide(TavTest::WebMember(Entry, u"base64")), Decoded, false);
                    return std::string(reinterpret_cast<const char*>(Decoded.GetData()), size_t(Decoded.Num()));
                }
            }
        }
        return "";
    }
    // The test backend's own storage file tool (Python, independent of the library): "open" or "seal" Input with
    // the user's key into the returned bytes; nullopt when the tool refuses.
    std::optional<std::string> PythonFileTool(const char* Verb, const std::string& UserId, const std::string& Input)
    {
        const std::string In = CacheDirectories[1] + "/tool-in.bin";
        const std::string Out = CacheDirectories[1] + "/tool-out.bin";
        std::ofstream(In, std::ios::binary) << Input;
        fs::remove(Out);
        const int Status =
            TavTest::RunShell("/usr/bin/python3 " + TavTest::SourceDir() + "/Tests/Backend/player_file.py " + Verb +
                              " " + EncryptionKey + " " + UserId + " " + In + " " + Out + " 2>/dev/null");
        if (Status != 0)
            return std::nullopt;
        return Contents(Out);
    }
};

// ---- Round trips ------------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, WrittenBytesReadBackFromTheCacheAndAfterDeleteCacheFromTheBackend)
{
    const struct
    {
        const char* Name;
        size_t Size;
        uint32_t Chunk;
        const char* Mode; // how the backend serves the download
    } Cases[] = {
        {"empty.sav", 0, 4096, ""},
        {"one.sav", 1, 4096, "chunked"},
        {"saves/chunk.sav", 4096, 4096, "redirect"},
        {"many.sav", 300001, 4096, ""},
        {"big-64mib.sav", 64u << 20, 65536, ""},
    };
    uint32_t Seed = 1;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Bytes = RandomBytes(Case.Size, Seed++);
        ASSERT_EQ(Write(0, Case.Name, Bytes, Case.Chunk), TAV_Success);
        ASSERT_FALSE(FProgressLog::Reports.empty());
        EXPECT_TRUE(FProgressLog::Rises());
        EXPECT_EQ(FProgressLog::Reports.back().first, Case.Size + 44);
        EXPECT_EQ(FProgressLog::Reports.back().second, Case.Size + 44);
        // The cache took the written metadata: no further query needed.
        const std::optional<FCopied> Copied = ByName(0, Case.Name);
        ASSERT_TRUE(Copied.has_value());
        EXPECT_EQ(Copied->FileSizeBytes, Case.Size + 44);
        EXPECT_EQ(Copied->UnencryptedDataSizeBytes, Case.Size);
        const std::string Stored = BackendMd5(0, Case.Name);
        EXPECT_EQ(Copied->MD5Hash, Md5Hex(Contents(CacheFile(0, Case.Name)), true));
        std::string Lower = Copied->MD5Hash;
        for (char& Letter : Lower)
            Letter = char(std::tolower(Letter));
        EXPECT_EQ(Lower, Stored) << "the backend holds exactly the uploaded bytes";
        EXPECT_FALSE(fs::exists(ScratchFile(0, Case.Name)));

        // Cached with fresh metadata: one progress report of the whole file before the chunks, no download.
        const size_t GetsBefore = BlobGets();
        ASSERT_EQ(Read(0, Case.Name, Case.Chunk), TAV_Success);
        EXPECT_EQ(BlobGets(), GetsBefore);
        ASSERT_EQ(FProgressLog::Reports.size(), 1u);
        EXPECT_EQ(FProgressLog::Reports[0], std::make_pair(uint32_t(Case.Size + 44), uint32_t(Case.Size + 44)));
        EXPECT_EQ(FProgressLog::ChunksBeforeFirst, 0);
        EXPECT_TRUE(FReadSink::Bytes == Bytes);
        EXPECT_EQ(FReadSink::Total, Case.Size);
        // An empty file has no chunk to deliver.
        EXPECT_EQ(FReadSink::LastChunks, Case.Size > 0 ? 1 : 0);
        EXPECT_TRUE(FReadSink::bContinuous);
        EXPECT_LE(FReadSink::MaxChunk, Case.Chunk);

        // Without the cached copy the read downloads it.
        ASSERT_EQ(DeleteCache(0), TAV_Success);
        ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
        FDeleteCacheCapture::Calls.clear();
        if (*Case.Mode)
            BlobMode(std::string("{\"mode\":\"") + Case.Mode + "\"}");
        ASSERT_EQ(Read(0, Case.Name, Case.Chunk), TAV_Success);
        EXPECT_GT(BlobGets(), GetsBefore);
        EXPECT_TRUE(FReadSink::Bytes == Bytes);
        EXPECT_EQ(FReadSink::LastChunks, Case.Size > 0 ? 1 : 0);
        EXPECT_TRUE(FProgressLog::Rises());
        ASSERT_FALSE(FProgressLog::Reports.empty());
        EXPECT_EQ(FProgressLog::Reports.back().second, Case.Size + 44);
        EXPECT_TRUE(fs::exists(CacheFile(0, Case.Name)));
        EXPECT_FALSE(fs::exists(ScratchFile(0, Case.Name)));
    }
    // Signed links carry their own authority.
    for (const char16_t* Route : {u"storage-blob-get", u"storage-blob-put"})
    {
        for (const FJsonVariant& Entry : TavTest::BackendRequestsOf(Route))
        {
            const FJsonVariant& Headers = Entry.GetMember(u"headers");
            EXPECT_EQ(Headers.FindMember(u"Authorization"), nullptr);
            if (FWideString(Route) == u"storage-blob-put")
                EXPECT_EQ(TavTest::WebMember(Headers, u"Content-Type"), "application/octet-stream");
        }
    }
}

// The stored form is the documented one: a separate implementation opens what the library stored with the user's key
// (and not with another user's), and the library reads a file that implementation sealed.
TEST_F(PlayerDataStorageTransfersTest, StoredFilesOpenOutsideTheLibraryAndFilesSealedOutsideItRead)
{
    for (const size_t Size : {size_t(0), size_t(1), size_t(70001)})
    {
        SCOPED_TRACE(Size);
        const std::string Bytes = RandomBytes(Size, uint32_t(Size) + 31);
        ASSERT_EQ(Write(0, "outside.sav", Bytes), TAV_Success);
        const std::string Stored = BackendBytes(0, "outside.sav");
        ASSERT_EQ(Stored.size(), Size + 44);
        const std::optional<std::string> Opened = PythonFileTool("open", IdText(Users[0]), Stored);
        ASSERT_TRUE(Opened.has_value());
        EXPECT_TRUE(*Opened == Bytes);
        EXPECT_FALSE(PythonFileTool("open", IdText(Users[1]), Stored).has_value()) << "the key is the user's own";

        const std::string Plain = RandomBytes(Size + 5, uint32_t(Size) + 32);
        const std::optional<std::string> Sealed = PythonFileTool("seal", IdText(Users[0]), Plain);
        ASSERT_TRUE(Sealed.has_value());
        PlaceFile(0, "sealed.sav", *Sealed);
        ASSERT_EQ(Query(0, "sealed.sav"), TAV_Success);
        ASSERT_EQ(Read(0, "sealed.sav"), TAV_Success);
        EXPECT_TRUE(FReadSink::Bytes == Plain);
        EXPECT_EQ(FReadSink::Total, Plain.size());
        EXPECT_TRUE(Contents(CacheFile(0, "sealed.sav")) == *Sealed) << "cached as stored";
    }
}

// ---- Expired links ----------------------------------------------------------------------------------------------

// The platform's calendar clock, held at one instant while a test looks at a link's expiry.
struct FHeldClock
{
    static inline FCalendarTime Now;
    static FCalendarTime Read() { return Now; }
    explicit FHeldClock(FCalendarTime At)
    {
        Now = At;
        FPlatformClockSeam::SetForTesting(nullptr, &Read);
    }
    ~FHeldClock() { FPlatformClockSeam::SetForTesting(nullptr, nullptr); }
};

TEST_F(PlayerDataStorageTransfersTest, AReadLinkExpiredBeforeTheDownloadStartsFailsItWithoutARequest)
{
    const std::string Bytes = RandomBytes(5000, 41);
    ASSERT_EQ(Write(0, "expiring.sav", Bytes), TAV_Success);
    const FPlayerDataStorageFileIdentity File =
        FPlayerDataStorageFileIdentity::FromUtf8(nullptr, Users[0], "expiring.sav");
    const TOptionalValue<FPlayerDataStorageFileMetadata> Metadata = Client(0).GetCachedMetadata(Users[0], File);
    ASSERT_TRUE(Metadata.IsSet());
    const int64 Expires = Metadata.GetValue().ReadLinkExpires.TickCount;
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));

    // The read starts with fresh links; the clock then stands at the given tick (of 100 ns) from the link's expiry
    // when the download would start.
    const struct
    {
        int64 FromExpiry;
        TAV_EResult Code;
    } Cases[] = {{1, TAV_UnexpectedError}, {0, TAV_UnexpectedError}, {-1, TAV_Success}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.FromExpiry);
        Lines.clear();
        const size_t GetsBefore = BlobGets();
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(0, "expiring.sav");
        ASSERT_NE(Request, nullptr);
        {
            FHeldClock Clock(FCalendarTime::FromTicks(Expires + Case.FromExpiry));
            ASSERT_TRUE(TickUntil(&FReadCapture::HasFinal));
        }
        EXPECT_EQ(FReadCapture::Calls.back().ResultCode, Case.Code);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        const bool bExpired = Case.Code != TAV_Success;
        EXPECT_EQ(Logged(u"Unable to download file, the download URL was missing. Filename=[expiring.sav] "
                         u"bHadUrl=[1] bUrlWasExpired=[1]"),
                  bExpired);
        EXPECT_EQ(BlobGets(), GetsBefore + (bExpired ? 0 : 1));
        EXPECT_EQ(FReadSink::Chunks > 0, !bExpired);
        EXPECT_EQ(fs::exists(CacheFile(0, "expiring.sav")), !bExpired);
        EXPECT_FALSE(fs::exists(ScratchFile(0, "expiring.sav")));
    }
    EXPECT_TRUE(FReadSink::Bytes == Bytes);
}

// ---- Cancellation -----------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, CancelStopsADownloadAndAnUploadKeepingTheOldCopies)
{
    const std::string Old = RandomBytes(200000, 7);
    ASSERT_EQ(Write(0, "slot.sav", Old), TAV_Success);
    const std::string CachedOld = Contents(CacheFile(0, "slot.sav"));
    const std::string StoredOld = BackendMd5(0, "slot.sav");

    // A download in progress: another copy on the backend, served slowly.
    PlaceFile(0, "slot.sav", RandomBytes(300000, 8));
    BlobMode("{\"mode\":\"drip\",\"piece\":4096,\"delay\":0.02}");
    TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(0, "slot.sav");
    ASSERT_NE(Request, nullptr);
    ASSERT_TRUE(TickUntil([] { return !FProgressLog::Reports.empty() && FProgressLog::Reports.back().first > 0; }));
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request), TAV_Success);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request), TAV_AlreadyPending);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFileRequestState(Request), TAV_Canceled);
    ASSERT_TRUE(TickUntil(&FReadCapture::HasFinal));
    EXPECT_EQ(FReadCapture::Calls.back().ResultCode, TAV_Canceled);
    EXPECT_EQ(FReadCapture::Names.back(), "slot.sav");
    EXPECT_EQ(FReadSink::Chunks, 0);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "slot.sav")));
    EXPECT_TRUE(Contents(CacheFile(0, "slot.sav")) == CachedOld);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request), TAV_AlreadyPending);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);

    // An upload in progress: the backend holds its answer long enough for the cancel to cut the body.
    ASSERT_EQ(Write(0, "slot.sav", Old), TAV_Success);
    const std::string Replaced = BackendMd5(0, "slot.sav");
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"storage-blob-put\",\"count\":1,\"delay\":1.5,\"passthrough\":true}");
    Request = StartWrite(0, "slot.sav", RandomBytes(16u << 20, 9), 65536);
    ASSERT_TRUE(TickUntil([] { return FWriteSource::Position == FWriteSource::Source.size(); }));
    ASSERT_TRUE(TickUntil([] { return !FProgressLog::Reports.empty() && FProgressLog::Reports.back().first > 0; }));
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request), TAV_Success);
    ASSERT_TRUE(TickUntil(&FWriteCapture::HasFinal));
    EXPECT_EQ(FWriteCapture::Calls.back().ResultCode, TAV_Canceled);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "slot.sav")));
    ASSERT_TRUE(TickUntil([] { return false; }, 2.0) || true);
    EXPECT_EQ(BackendMd5(0, "slot.sav"), Replaced) << "a cut upload never replaces the stored file";
    EXPECT_EQ(ByName(0, "slot.sav")->UnencryptedDataSizeBytes, Old.size()) << "the old entry stays";
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);

    // A finished request has nothing to cancel.
    Request = StartRead(0, "slot.sav");
    ASSERT_TRUE(TickUntil(&FReadCapture::HasFinal));
    EXPECT_EQ(FReadCapture::Calls.back().ResultCode, TAV_Success);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request), TAV_NoChange);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFileRequestState(Request), TAV_Success);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    (void)StoredOld;
}

// ---- Retries ------------------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, RetriedAndCutDownloadsEndWithTheExactFile)
{
    const std::string Bytes = RandomBytes(500000, 11);
    ASSERT_EQ(Write(0, "retry.sav", Bytes), TAV_Success);
    for (const int Status : {503, 429})
    {
        SCOPED_TRACE(Status);
        ASSERT_EQ(DeleteCache(0), TAV_Success);
        ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
        FDeleteCacheCapture::Calls.clear();
        Backend().Inject("storage-blob-get", 1, Status, "\"busy\"", ",\"retry_after\":0");
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(0, "retry.sav");
        ASSERT_TRUE(TickUntil([] { return !FReadCapture::Calls.empty(); }));
        EXPECT_EQ(FReadCapture::Calls[0].ResultCode, TAV_OperationWillRetry);
        EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFileRequestState(Request), TAV_OperationWillRetry);
        ASSERT_TRUE(TickUntil(&FReadCapture::HasFinal));
        EXPECT_EQ(FReadCapture::Calls.back().ResultCode, TAV_Success);
        EXPECT_TRUE(FReadSink::Bytes == Bytes) << "the error page never reaches the file";
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    }
    // Cut at 40 %: the retried GET starts at byte 0 again and only the bytes after those written are kept.
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
    BlobMode("{\"mode\":\"cut\",\"cut_at\":" + std::to_string((Bytes.size() + 44) * 4 / 10) + "}");
    ASSERT_EQ(Read(0, "retry.sav"), TAV_Success);
    EXPECT_TRUE(FReadSink::Bytes == Bytes);
    EXPECT_EQ(FReadCapture::Calls.front().ResultCode, TAV_OperationWillRetry);

    // A refused upload is sent again from its first byte.
    const std::string Saved = RandomBytes(3000, 12);
    Backend().Inject("storage-blob-put", 1, 503, "\"busy\"", ",\"retry_after\":0");
    ASSERT_EQ(Write(0, "upload.sav", Saved), TAV_Success);
    EXPECT_EQ(FWriteCapture::Calls.front().ResultCode, TAV_OperationWillRetry);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"storage-blob-put").size(), 3u) << "one write above, two attempts here";
    std::string Lower = ByName(0, "upload.sav")->MD5Hash;
    for (char& Letter : Lower)
        Letter = char(std::tolower(Letter));
    EXPECT_EQ(BackendMd5(0, "upload.sav"), Lower);

    // A plain 404 of the link fails the read.
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() >= 2; }));
    Backend().Inject("storage-blob-get", 1, 404);
    EXPECT_EQ(Read(0, "retry.sav"), TAV_NotFound);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "retry.sav")));
}

// ---- Disk trouble ---------------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, ARefusingDiskEndsDownloadsAndWritesWithCacheDirectoryInvalid)
{
    const std::string Bytes = RandomBytes(100000, 21);
    ASSERT_EQ(Write(0, "disk.sav", Bytes), TAV_Success);
    const std::string Cached = Contents(CacheFile(0, "disk.sav"));
    PlaceFile(0, "disk.sav", RandomBytes(5000, 22));
    ASSERT_EQ(Query(0, "disk.sav"), TAV_Success);
    for (const int Error : {EROFS, ENOSPC})
    {
        SCOPED_TRACE(Error);
        FFailingScratchLayer Layer(Error);
        FFileService::SetLayerForTesting(&Layer);
        EXPECT_EQ(Read(0, "disk.sav"), TAV_CacheDirectoryInvalid);
        EXPECT_EQ(Write(0, "disk.sav", RandomBytes(70000, 23)), TAV_CacheDirectoryInvalid);
        EXPECT_EQ(Write(0, "new.sav", "fresh"), TAV_CacheDirectoryInvalid);
        FFileService::SetLayerForTesting(nullptr);
        EXPECT_FALSE(fs::exists(ScratchFile(0, "disk.sav")));
        EXPECT_TRUE(Contents(CacheFile(0, "disk.sav")) == Cached) << "the old cached copy stays";
        EXPECT_FALSE(ByName(0, "new.sav").has_value()) << "a failed first write leaves no entry";
    }
}

TEST_F(PlayerDataStorageTransfersTest, PromotionsSyncOffTheGameThreadAndCompleteWithTheFileWhole)
{
    FSyncCountingLayer Layer;
    FFileService::SetLayerForTesting(&Layer);
    const std::string Bytes = RandomBytes(200000, 31);
    // The completion comes only after the promotion: no tick follows it here, yet the cache file is the new one.
    ASSERT_EQ(Write(0, "synced.sav", Bytes), TAV_Success);
    EXPECT_EQ(fs::file_size(CacheFile(0, "synced.sav")), Bytes.size() + 44);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "synced.sav")));
    FDeleteCacheCapture::Calls.clear();
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() >= 1; }));
    ASSERT_EQ(Read(0, "synced.sav"), TAV_Success);
    EXPECT_TRUE(FReadSink::Bytes == Bytes);
    EXPECT_TRUE(fs::exists(CacheFile(0, "synced.sav")));
    EXPECT_FALSE(fs::exists(ScratchFile(0, "synced.sav")));
    EXPECT_EQ(Layer.OnThisThread(), 0) << "the game thread waited for the disk";
    // The directory's sync follows the move and the completion.
    EXPECT_TRUE(TickUntil([&] { return Layer.Total() >= 4; })) << "each promotion syncs its file and its directory";
    // More writes and downloads: their scratch files are made off the game thread, and every promotion runs on the
    // same worker.
    for (const char* Name : {"round0.sav", "round1.sav", "round2.sav"})
    {
        ASSERT_EQ(Write(0, Name, RandomBytes(20000, 41)), TAV_Success);
    }
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() >= 2; }));
    for (const char* Name : {"round0.sav", "round1.sav"})
    {
        ASSERT_EQ(Read(0, Name), TAV_Success);
        EXPECT_TRUE(fs::exists(CacheFile(0, Name)));
    }
    EXPECT_EQ(Layer.OpensOnThisThread(), 0) << "a write's or a download's scratch file was made on the game thread";
    EXPECT_GE(Layer.OpensTotal(), 6);
    EXPECT_EQ(Layer.SyncingThreads(), 1) << "promotions ran on a thread each";

    // A full disk, then a read-only cache folder, while a download and a write complete: the old file stays whole,
    // and the game thread still never syncs.
    for (const int Error : {ENOSPC, EROFS})
    {
        SCOPED_TRACE(Error);
        Lines.clear();
        Layer.Failure = Error;
        const std::string Before = Contents(CacheFile(0, "synced.sav"));
        PlaceFile(0, "synced.sav", RandomBytes(3000, 32));
        ASSERT_EQ(Query(0, "synced.sav"), TAV_Success);
        EXPECT_EQ(Read(0, "synced.sav"), TAV_CacheDirectoryInvalid);
        EXPECT_TRUE(Logged(u"there was an error while copying data to cache directory"));
        EXPECT_TRUE(Contents(CacheFile(0, "synced.sav")) == Before) << "the old cached copy stays whole";
        // The upload succeeded, so the write does too (the cache keeps no new copy).
        EXPECT_EQ(Write(0, "synced.sav", RandomBytes(5000, 33)), TAV_Success);
        EXPECT_TRUE(Logged(u"could not move the new file from the scratch folder to cache folder"));
        EXPECT_TRUE(Contents(CacheFile(0, "synced.sav")) == Before);
        EXPECT_FALSE(fs::exists(ScratchFile(0, "synced.sav")));
        EXPECT_EQ(Layer.OnThisThread(), 0);
        EXPECT_EQ(Layer.OpensOnThisThread(), 0);
    }
    FFileService::SetLayerForTesting(nullptr);
}

// The write completes once its file is in the cache: the directory's sync after the move, which only a crash needs,
// runs on the worker behind the completion instead of before it.
TEST_F(PlayerDataStorageTransfersTest, AWriteCompletesOnceMovedWithoutWaitingForTheDirectorySync)
{
    FSyncCountingLayer Layer;
    FFileService::SetLayerForTesting(&Layer);
    const std::string Bytes = RandomBytes(50000, 51);
    {
        std::unique_lock<std::mutex> Held(Layer.DirectoryGate);
        TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(0, "moved.sav", Bytes);
        EXPECT_TRUE(TickUntil(&FWriteCapture::HasFinal)) << "the completion waited for the directory's sync";
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        ASSERT_TRUE(FWriteCapture::HasFinal());
        EXPECT_EQ(FWriteCapture::Calls.back().ResultCode, TAV_Success);
        EXPECT_EQ(fs::file_size(CacheFile(0, "moved.sav")), Bytes.size() + 44);
        EXPECT_FALSE(fs::exists(ScratchFile(0, "moved.sav")));
        EXPECT_EQ(Layer.DirectorySyncs.load(), 0);
    }
    EXPECT_TRUE(TickUntil([&] { return Layer.DirectorySyncs.load() == 1; })) << "the cache folder was never synced";
    EXPECT_EQ(Layer.OnThisThread(), 0);
    ASSERT_EQ(Read(0, "moved.sav"), TAV_Success);
    EXPECT_TRUE(FReadSink::Bytes == Bytes);
    FFileService::SetLayerForTesting(nullptr);
}

// ---- Writes -------------------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, AFailedOverwriteKeepsTheOldEntryAndCopy)
{
    ASSERT_EQ(Write(0, "keep.sav", "first version"), TAV_Success);
    const std::string Cached = Contents(CacheFile(0, "keep.sav"));
    // The callback reports one byte more than the buffer holds.
    FWriteSource::Reset("second");
    FWriteSource::Excess = 0;
    TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(0, "keep.sav", std::string(10, 'x'), 8);
    FWriteSource::Excess = 1;
    ASSERT_TRUE(TickUntil(&FWriteCapture::HasFinal));
    EXPECT_EQ(FWriteCapture::Calls.back().ResultCode, TAV_LimitExceeded);
    EXPECT_TRUE(Logged(u"WriteData callback wrote too much data 9/8"));
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    EXPECT_EQ(ByName(0, "keep.sav")->UnencryptedDataSizeBytes, std::string("first version").size());
    EXPECT_TRUE(Contents(CacheFile(0, "keep.sav")) == Cached);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "keep.sav")));
    // A failed first write leaves no entry.
    Request = StartWrite(0, "never.sav", std::string(10, 'x'), 8);
    FWriteSource::Excess = 1;
    ASSERT_TRUE(TickUntil(&FWriteCapture::HasFinal));
    EXPECT_EQ(FWriteCapture::Calls.back().ResultCode, TAV_LimitExceeded);
    EXPECT_FALSE(ByName(0, "never.sav").has_value());
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
}

// Under the usual umask, and in a cache directory others may read, a player's folders are 0700 and files 0600; two
// names that differ in a doubled "/" keep two files, each read back from the cache; a name that can only be a
// folder is refused before anything is made.
TEST_F(PlayerDataStorageTransfersTest, TheCacheIsThePlayersAloneAndEachNameKeepsItsOwnFile)
{
    ASSERT_EQ(chmod(CacheDirectories[0].c_str(), 0755), 0);
    const mode_t Umask = umask(022);
    const std::string Single = RandomBytes(3000, 51);
    const std::string Doubled = RandomBytes(5000, 52);
    EXPECT_EQ(Write(0, "a/b.bin", Single), TAV_Success);
    EXPECT_EQ(Write(0, "a//b.bin", Doubled), TAV_Success);
    EXPECT_EQ(Write(0, "saves/", "x"), TAV_PlayerDataStorage_FilenameInvalid);
    const size_t GetsBefore = BlobGets();
    for (const auto& [Name, Bytes] : {std::pair{"a/b.bin", &Single}, std::pair{"a//b.bin", &Doubled}})
    {
        SCOPED_TRACE(Name);
        ASSERT_EQ(Read(0, Name), TAV_Success);
        EXPECT_TRUE(FReadSink::Bytes == *Bytes);
    }
    EXPECT_EQ(BlobGets(), GetsBefore) << "both came from the cache";
    umask(Umask);
    EXPECT_FALSE(fs::exists(CacheFile(0, "saves")));
    EXPECT_FALSE(fs::exists(ScratchFile(0, "saves")));
    int Folders = 0;
    int Files = 0;
    const std::string Root = CacheDirectories[0] + "/datastorage";
    struct stat Info;
    ASSERT_EQ(stat(Root.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0700u);
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
    {
        ASSERT_EQ(stat(Entry.path().c_str(), &Info), 0);
        const bool bFolder = S_ISDIR(Info.st_mode);
        (bFolder ? Folders : Files) += 1;
        EXPECT_EQ(Info.st_mode & 07777, bFolder ? 0700u : 0600u) << Entry.path();
    }
    // scratch, its sandbox and user, the sandbox, the user, "a" and the folder of the empty segment; two files.
    EXPECT_GE(Folders, 7);
    EXPECT_EQ(Files, 2);
}

// A run killed in the middle of writes leaves their scratch files behind. At the next start the storage deletes
// what the user's scratch folder holds when the user logs in, before any transfer of theirs; the cached copy stays,
// and the next write of the file goes through and leaves nothing there either.
TEST_F(PlayerDataStorageTransfersTest, ScratchFilesAKilledRunLeftAreGoneAfterTheNextStart)
{
    ASSERT_EQ(Write(0, "save.sav", "first version"), TAV_Success);
    const std::string Cached = Contents(CacheFile(0, "save.sav"));
    for (const char* Name : {"save.sav", "slot/2.sav"})
    {
        fs::create_directories(fs::path(ScratchFile(0, Name)).parent_path());
        std::ofstream(ScratchFile(0, Name), std::ios::binary) << std::string(1u << 20, 'h');
    }
    // The next run: a platform of its own on the same cache directory, where the same user logs in.
    One.Platform->Shutdown();
    One.Platform = MakeShared<TavTest::FBackendPlatform>(Services, std::nullopt);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    AdjustOptions(0, Options);
    ASSERT_TRUE(One.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
    One.Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    EXPECT_TRUE(fs::exists(ScratchFile(0, "save.sav")));
    ASSERT_EQ(ConnectLogIn(One, OpenIds[0]), Users[0]);
    EXPECT_TRUE(
        TickUntil([&] { return !fs::exists(ScratchFile(0, "save.sav")) && !fs::exists(ScratchFile(0, "slot/2.sav")); }))
        << "the scratch files are still there";
    EXPECT_TRUE(Logged(u"Deleting a scratch file an earlier run left. ScratchFilename=["));
    EXPECT_TRUE(Contents(CacheFile(0, "save.sav")) == Cached);
    ASSERT_EQ(Write(0, "save.sav", "second version"), TAV_Success);
    EXPECT_FALSE(fs::exists(ScratchFile(0, "save.sav")));
    EXPECT_EQ(ByName(0, "save.sav")->UnencryptedDataSizeBytes, std::string("second version").size());
}

namespace
{
// The scratch file whose name ends so is deleted once, right after its hold opened it and before the hold locks it:
// what a sweep that deleted it in that gap leaves.
std::string GDeleteBeforeLock;
std::atomic<bool> GDeletedBeforeLock{false};
void DeleteBeforeLock(const char* NativePath)
{
    const std::string Path = NativePath;
    if (!GDeleteBeforeLock.empty() && Path.size() > GDeleteBeforeLock.size() &&
        Path.compare(Path.size() - GDeleteBeforeLock.size(), std::string::npos, GDeleteBeforeLock) == 0 &&
        !GDeletedBeforeLock.exchange(true))
        unlink(NativePath);
}

// Started by the test with TAV_PDS_SWEEP_AS set, a run of it is the other process on the same cache folder: it has
// no backend of its own and no players, only the sweeping platform.
class PlayerDataStorageSweepTest : public PlayerDataStorageTransfersTest
{
protected:
    static constexpr const char* ChildVariable = "TAV_PDS_SWEEP_AS";

    void SetUp() override
    {
        if (!std::getenv(ChildVariable))
            return PlayerDataStorageTransfersTest::SetUp();
        TavTest::FProcessLogTest::SetUp();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
    }

    // A job queued behind the sweep on the file I/O worker's lane: done once the sweep is.
    struct FAfterSweep final : FFileIoJob
    {
        FAfterSweep() : FFileIoJob(EFileIoLane::Short, u"after-sweep") {}
        void Run() override {}
    };
    static bool TickAlone(TavTest::FBackendPlatform& Platform, const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    // What the other login does once its sweep has run.
    enum class EThen
    {
        Nothing,
        ListFiles,
        DeleteCache,
    };

    // The user's file-list query or cache deletion on Other: true once its cleaner has ended and has deleted Stale,
    // a scratch file no transfer holds.
    static bool CleanAs(TavTest::FBackendPlatform& Other, TAV_ProductUserId User, EThen Then, const std::string& Stale)
    {
        WriteLocal(Stale);
        const auto Storage = reinterpret_cast<TAV_HPlayerDataStorage>(Other.GetInterface<FPlayerDataStorageClient>());
        FListCapture::Calls.clear();
        FDeleteCacheCapture::Calls.clear();
        if (Then == EThen::ListFiles)
        {
            const TAV_PlayerDataStorage_QueryFileListOptions Options{2, User};
            TAV_PlayerDataStorage_QueryFileList(Storage, &Options, nullptr, &FListCapture::Callback);
            if (!TickAlone(Other, &FListCapture::HasFinal) || FListCapture::Calls.back().ResultCode != TAV_Success)
                return false;
        }
        else
        {
            const TAV_PlayerDataStorage_DeleteCacheOptions Options{1, User};
            if (TAV_PlayerDataStorage_DeleteCache(Storage, &Options, nullptr, &FDeleteCacheCapture::Callback) !=
                    TAV_Success ||
                !TickAlone(Other, [] { return !FDeleteCacheCapture::Calls.empty(); }) ||
                FDeleteCacheCapture::Calls.back().ResultCode != TAV_Success)
                return false;
        }
        const TSharedPointer<FPlayerDataStorageClient> Storing = Other.GetComponent<FPlayerDataStorageClient>();
        return TickAlone(Other, [&] { return !Storing->IsCleanerBusyForTesting(); }) && !fs::exists(Stale);
    }

    // A platform of its own on CacheDirectory logs OpenId's product user in, ticking only itself; true once its
    // login's sweep has run: Leftover, a file no transfer holds, is gone, and a job queued after that on the sweep's
    // lane has run. Then it cleans as CleanAs says. BackendUrl: the parent's backend, for a process of its own (a
    // login needs no route prefix); empty: this process's backend.
    bool SweepAsAnotherLogin(const std::string& CacheDirectory, const std::string& OpenId, const std::string& Leftover,
                             const std::string& BackendUrl, EThen Then = EThen::Nothing,
                             const std::string& Stale = std::string())
    {
        const TSharedPointer<TavTest::FBackendPlatform> Other =
            MakeShared<TavTest::FBackendPlatform>(Services, std::nullopt);
        if (!BackendUrl.empty())
            Other->ListedServicesUrl = BackendUrl;
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.EncryptionKey = EncryptionKey;
        Options.CacheDirectory = CacheDirectory.c_str();
        if (!Other->Init(u"Sample Game", u"1.0", 0, &Options))
            return false;
        Other->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        const TAV_ProductUserId User = TavTest::LogInOpenIdProductUser(
            reinterpret_cast<TAV_HConnect>(Other->GetInterface<FConnectClient>()), OpenId,
            [&](const std::function<bool()>& Done) { return TickAlone(*Other, Done); });
        bool bSwept = User != nullptr && TickAlone(*Other, [&] { return !fs::exists(Leftover); });
        if (bSwept)
        {
            const TSharedPointer<FAfterSweep> After = MakeShared<FAfterSweep>();
            FFileIoWorker::Submit(After, FSdkGlobalState::Get().FileIoMask);
            bSwept = TickAlone(*Other, [&] { return After->IsDone(); });
        }
        if (bSwept && Then != EThen::Nothing)
            bSwept = CleanAs(*Other, User, Then, Stale);
        Other->Shutdown();
        return bSwept;
    }
};
} // namespace

// Another login of the same user on the same cache folder, by another platform or another process, while a read's
// download or a write's upload is in flight: its sweep, and its cleaner after a file-list query or a cache deletion,
// delete only what no transfer holds, so the transfer ends and reaches the cache, and a scratch file a killed run
// left is still deleted. The download keeps its hold while its body streams in, and a hold whose file went between
// its open and its lock makes the file again and holds that.
TEST_F(PlayerDataStorageSweepTest, AnotherLoginOfTheUserKeepsTheScratchFileOfATransferInFlight)
{
    if (const char* Given = std::getenv(ChildVariable))
    {
        std::vector<std::string> Parts;
        std::stringstream Stream(Given);
        for (std::string Part; std::getline(Stream, Part, '|');)
            Parts.push_back(Part);
        ASSERT_EQ(Parts.size(), 4u);
        EXPECT_TRUE(SweepAsAnotherLogin(Parts[0], Parts[1], Parts[2], Parts[3]));
        return;
    }
    const std::string Stored = RandomBytes(300000, 61);
    ASSERT_EQ(Write(0, "read.sav", Stored), TAV_Success);
    // When the other login comes, for a download: once its scratch file exists, once part of the body is in it, or
    // once it exists after its first making was deleted before the hold's lock.
    enum class EWhen
    {
        Made,
        MidBody,
        RemadeBeforeLock,
    };
    const struct
    {
        const char* Name;
        bool bRead;
        bool bProcess;
        EThen Then;
        EWhen When = EWhen::Made;
    } Cases[] = {{"download, another platform", true, false, EThen::Nothing},
                 {"upload, another platform", false, false, EThen::Nothing},
                 {"download, another process", true, true, EThen::Nothing},
                 {"upload, another process", false, true, EThen::Nothing},
                 {"download, another platform's file-list query", true, false, EThen::ListFiles},
                 {"upload, another platform's DeleteCache", false, false, EThen::DeleteCache},
                 {"download with part of the body in, another platform", true, false, EThen::Nothing, EWhen::MidBody},
                 {"download whose file went before the hold's lock, another platform", true, false, EThen::Nothing,
                  EWhen::RemadeBeforeLock}};
    uint32_t Seed = 62;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        TakeCategoryTexts("LogTAVPlayerDataStorage");
        Lines.clear();
        const std::string Leftover = ScratchFile(0, "killed.sav");
        const std::string Stale = ScratchFile(0, "stale.sav");
        WriteLocal(Leftover);
        const std::string Name = Case.bRead ? "read.sav" : "write.sav";
        const std::string Bytes = Case.bRead ? Stored : RandomBytes(200000, Seed++);
        TAV_HPlayerDataStorageFileTransferRequest Request = nullptr;
        // In flight: the download's scratch file made, or the upload begun. From here until the sweep has run,
        // player one is not ticked, so its transfer cannot end.
        if (Case.bRead)
        {
            fs::remove(CacheFile(0, Name));
            // Served in pieces, so that the body is still coming in when the other login sweeps.
            if (Case.When == EWhen::MidBody)
                BlobMode("{\"mode\":\"drip\",\"piece\":4096,\"delay\":0.05}");
            GDeletedBeforeLock = false;
            GDeleteBeforeLock = Case.When == EWhen::RemadeBeforeLock ? "/" + Name : std::string();
            SetStorageLockOpenedHookForTesting(&DeleteBeforeLock);
            Request = StartRead(0, Name.c_str());
            ASSERT_TRUE(TickUntil(
                [&]
                {
                    std::error_code Missing;
                    const uintmax_t Size = fs::file_size(ScratchFile(0, Name), Missing);
                    return !Missing && (Case.When != EWhen::MidBody || Size > 0);
                }));
            SetStorageLockOpenedHookForTesting(nullptr);
            EXPECT_EQ(GDeletedBeforeLock.load(), Case.When == EWhen::RemadeBeforeLock);
        }
        else
        {
            const size_t Puts = TavTest::BackendRequestsOf(u"storage-blob-put").size();
            Request = StartWrite(0, Name.c_str(), Bytes);
            ASSERT_TRUE(TickUntil([&] { return TavTest::BackendRequestsOf(u"storage-blob-put").size() > Puts; }));
        }
        const auto HasFinal = [&] { return Case.bRead ? FReadCapture::HasFinal() : FWriteCapture::HasFinal(); };
        ASSERT_FALSE(HasFinal());
        if (Case.bProcess)
        {
            const std::string As = CacheDirectories[0] + "|" + OpenIds[0] + "|" + Leftover + "|" + Backend().Url();
            EXPECT_EQ(TavTest::RunOwnTest(
                          "PlayerDataStorageSweepTest.AnotherLoginOfTheUserKeepsTheScratchFileOfATransferInFlight", {},
                          {std::string(ChildVariable) + "=" + As}),
                      0);
        }
        else
        {
            EXPECT_TRUE(
                SweepAsAnotherLogin(CacheDirectories[0], OpenIds[0], Leftover, std::string(), Case.Then, Stale));
        }
        EXPECT_FALSE(fs::exists(Leftover));
        if (Case.Then != EThen::Nothing)
        {
            EXPECT_TRUE(Logged(u"Deleting local invalid scratch file. ScratchFilename=["));
        }
        ASSERT_TRUE(TickUntil(HasFinal, 600.0));
        EXPECT_EQ(Case.bRead ? FReadCapture::Calls.back().ResultCode : FWriteCapture::Calls.back().ResultCode,
                  TAV_Success);
        if (Case.bRead)
            EXPECT_TRUE(FReadSink::Bytes == Stored);
        EXPECT_TRUE(fs::exists(CacheFile(0, Name)) && Contents(CacheFile(0, Name)) == BackendBytes(0, Name))
            << "the transfer's file reached the cache";
        EXPECT_FALSE(fs::exists(ScratchFile(0, Name)));
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    }
}

// ---- Call checks, limits and the handle -----------------------------------------------------------------------------

TEST_F(PlayerDataStorageTransfersTest, RefusedCallsReturnNullAndReportOnALaterTick)
{
    const struct
    {
        bool bRead;
        uint32_t Chunk;
        bool bCallback;
        TAV_EResult Code;
        const char16_t* Line;
    } Cases[] = {
        {true, 0, true, TAV_InvalidParameters,
         u"Invalid parameter TAV_PlayerDataStorage_ReadFileOptions.ReadChunkLengthBytes reason: cannot be set to 0"},
        {false, 0, true, TAV_InvalidParameters,
         u"Invalid parameter TAV_PlayerDataStorage_WriteFileOptions.ChunkLengthBytes reason: cannot be set to 0"},
        {true, 16, false, TAV_InvalidParameters,
         u"Invalid parameter TAV_PlayerDataStorage_ReadFileOptions.DataCallback reason: cannot be null"},
        {false, 16, false, TAV_InvalidParameters,
         u"Invalid parameter TAV_PlayerDataStorage_WriteFileOptions.DataCallback reason: cannot be null"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Narrow(FWideString(Case.Line)));
        FReadCapture::Calls.clear();
        FWriteCapture::Calls.clear();
        TAV_HPlayerDataStorageFileTransferRequest Request = nullptr;
        if (Case.bRead)
        {
            const TAV_PlayerDataStorage_ReadFileOptions Options{
                1, Users[0].Handle, "a.sav", Case.Chunk, Case.bCallback ? &FReadSink::Take : nullptr, nullptr};
            Request = TAV_PlayerDataStorage_ReadFile(Handle(0), &Options, &Marker, &FReadCapture::Callback);
        }
        else
        {
            const TAV_PlayerDataStorage_WriteFileOptions Options{
                1, Users[0].Handle, "a.sav", Case.Chunk, Case.bCallback ? &FWriteSource::Fill : nullptr, nullptr};
            Request = TAV_PlayerDataStorage_WriteFile(Handle(0), &Options, &Marker, &FWriteCapture::Callback);
        }
        EXPECT_EQ(Request, nullptr);
        EXPECT_TRUE(FReadCapture::Calls.empty() && FWriteCapture::Calls.empty());
        ASSERT_TRUE(TickUntil([] { return !FReadCapture::Calls.empty() || !FWriteCapture::Calls.empty(); }));
        EXPECT_EQ(Case.bRead ? FReadCapture::Calls[0].ResultCode : FWriteCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_EQ(Case.bRead ? FReadCapture::Calls[0].ClientData : FWriteCapture::Calls[0].ClientData, &Marker);
        EXPECT_TRUE(Logged(Case.Line));
    }
}

TEST_F(PlayerDataStorageTransfersTest, TheSixthTransferOfAUserIsRefusedAndOtherUsersDoNotCount)
{
    for (const bool bRead : {true, false})
    {
        SCOPED_TRACE(bRead);
        FReadCapture::Calls.clear();
        FWriteCapture::Calls.clear();
        std::vector<TAV_HPlayerDataStorageFileTransferRequest> Started;
        FWriteSource::Reset("x");
        for (int32 Index = 0; Index < 6; ++Index)
        {
            const std::string Name = "f" + std::to_string(Index) + ".sav";
            if (bRead)
            {
                const TAV_PlayerDataStorage_ReadFileOptions Options{1,  Users[0].Handle,  Name.c_str(),
                                                                    64, &FReadSink::Take, nullptr};
                Started.push_back(
                    TAV_PlayerDataStorage_ReadFile(Handle(0), &Options, &Marker, &FReadCapture::Callback));
            }
            else
            {
                const TAV_PlayerDataStorage_WriteFileOptions Options{1,  Users[0].Handle,     Name.c_str(),
                                                                     64, &FWriteSource::Fill, nullptr};
                Started.push_back(
                    TAV_PlayerDataStorage_WriteFile(Handle(0), &Options, &Marker, &FWriteCapture::Callback));
            }
        }
        EXPECT_EQ(Started[5], nullptr);
        EXPECT_TRUE(Logged(bRead ? u"MaxReads=[5]" : u"MaxWrites=[5]"));
        for (int32 Index = 0; Index < 5; ++Index)
            EXPECT_NE(Started[Index], nullptr);
        // The other player's first transfer is not counted against the first player's five.
        TAV_HPlayerDataStorageFileTransferRequest Other = nullptr;
        if (bRead)
        {
            const TAV_PlayerDataStorage_ReadFileOptions Options{1,  Users[1].Handle,  "f0.sav",
                                                                64, &FReadSink::Take, nullptr};
            Other = TAV_PlayerDataStorage_ReadFile(Handle(1), &Options, &Marker, &FReadCapture::Callback);
        }
        else
        {
            const TAV_PlayerDataStorage_WriteFileOptions Options{1,  Users[1].Handle,     "f0.sav",
                                                                 64, &FWriteSource::Fill, nullptr};
            Other = TAV_PlayerDataStorage_WriteFile(Handle(1), &Options, &Marker, &FWriteCapture::Callback);
        }
        EXPECT_NE(Other, nullptr);
        Started.push_back(Other);
        const size_t Expected = 7;
        ASSERT_TRUE(TickUntil(
            [&]
            {
                size_t Final = 0;
                for (const auto& Call : FReadCapture::Calls)
                    Final += Call.ResultCode != TAV_OperationWillRetry;
                for (const auto& Call : FWriteCapture::Calls)
                    Final += Call.ResultCode != TAV_OperationWillRetry;
                return Final == Expected;
            }));
        const auto Sixth = [&](auto& Calls)
        {
            int Refused = 0;
            for (const auto& Call : Calls)
                Refused += Call.ResultCode == TAV_TooManyRequests;
            return Refused;
        };
        EXPECT_EQ(bRead ? Sixth(FReadCapture::Calls) : Sixth(FWriteCapture::Calls), 1);
        for (TAV_HPlayerDataStorageFileTransferRequest Request : Started)
            TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    }
}

TEST_F(PlayerDataStorageTransfersTest, TheSecondReadOfAFileStartedInTheSameTickIsAlreadyPending)
{
    ASSERT_EQ(Write(0, "twice.sav", "same file"), TAV_Success);
    ASSERT_EQ(DeleteCache(0), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
    // Fresh metadata: the first read marks the file pending at once, so the second is refused at the call.
    TAV_HPlayerDataStorageFileTransferRequest First = StartRead(0, "twice.sav");
    const TAV_PlayerDataStorage_ReadFileOptions Options{1, Users[0].Handle, "TWICE.sav", 64, &FReadSink::Take, nullptr};
    EXPECT_EQ(TAV_PlayerDataStorage_ReadFile(Handle(0), &Options, &Marker, &FReadCapture::Callback), nullptr);
    ASSERT_TRUE(TickUntil([] { return FReadCapture::Calls.size() >= 2; }));
    EXPECT_EQ(FReadCapture::Calls[0].ResultCode, TAV_AlreadyPending);
    EXPECT_EQ(FReadCapture::Calls[1].ResultCode, TAV_Success);
    EXPECT_EQ(FReadSink::Bytes, "same file");
    TAV_PlayerDataStorageFileTransferRequest_Release(First);
}

TEST_F(PlayerDataStorageTransfersTest, TheHandleMeasuresAndCopiesTheName)
{
    ASSERT_EQ(Write(0, "saves/slot1.sav", "abc"), TAV_Success);
    TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(0, "saves/slot1.sav");
    ASSERT_NE(Request, nullptr);
    const int32_t Length = int32_t(std::strlen("saves/slot1.sav"));
    int32_t Out = -1;
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFilename(Request, 0, nullptr, &Out), TAV_Success);
    EXPECT_EQ(Out, Length);
    char Buffer[64];
    std::memset(Buffer, '#', sizeof(Buffer));
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFilename(Request, Length, Buffer, &Out), TAV_LimitExceeded);
    EXPECT_EQ(Buffer[0], '#') << "nothing written";
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFilename(Request, 0, Buffer, &Out), TAV_InvalidParameters);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFilename(Request, 5, nullptr, &Out), TAV_InvalidParameters);
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFilename(Request, Length + 1, Buffer, &Out), TAV_Success);
    EXPECT_STREQ(Buffer, "saves/slot1.sav");
    EXPECT_EQ(TAV_PlayerDataStorageFileTransferRequest_GetFileRequestState(Request),
              TAV_PlayerDataStorage_RequestInProgress);
    // The handle released early: the read goes on and completes.
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    ASSERT_TRUE(TickUntil(&FReadCapture::HasFinal));
    EXPECT_EQ(FReadCapture::Calls.back().ResultCode, TAV_Success);
    EXPECT_EQ(FReadSink::Bytes, "abc");

    // After pre-shutdown a read is refused with null and never called back.
    Client(0).PreShutdown();
    EXPECT_EQ(StartRead(0, "saves/slot1.sav"), nullptr);
    EXPECT_TRUE(Logged(u"Attempted to read file but not allowed."));
    TickUntil([] { return !FReadCapture::Calls.empty(); }, 1.0);
    EXPECT_TRUE(FReadCapture::Calls.empty());
}
} // namespace
