/// \file The TitleStorage component through its exported functions against the local test backend, two players
/// (and a second product user of the first) logged in through Connect, in a process of its own (the account-id
/// registry is process-wide): the refusals with their lines, the queries and the shared metadata cache, reads of
/// cached title files with every header outcome, cancellation and logout, and cache deletion.
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"

#include "Core/Platform/FileService.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Core/Text/Base64.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Storage/StorageMetrics.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_connect.h"
#include "tav_titlestorage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;
namespace fs = std::filesystem;

// Handed to both platforms as their key and, in Publish, to the backend, so the client can open
// what the backend seals. Two digits make a byte: these 64 give 32 bytes, and the short-key
// fixture cuts the text to 62 digits to get 31.
constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";

// Collects the callbacks of one info type. The members are static because the SDK takes a plain
// function pointer, so both players and all tests of the process share one list per type; SetUp
// clears the lists, and a test that counts calls must start from a cleared one. Only the struct is
// copied, so compare the pointers in it but do not follow them later.
template <typename InfoType> struct TCapture
{
    static inline std::vector<InfoType> Calls;
    static void Callback(const InfoType* Info) { Calls.push_back(*Info); }
    // A call may report TAV_OperationWillRetry before its real result, so the last entry decides.
    // The empty check comes first because back() on an empty vector is undefined.
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FQueryCapture = TCapture<TAV_TitleStorage_QueryFileCallbackInfo>;
using FListCapture = TCapture<TAV_TitleStorage_QueryFileListCallbackInfo>;
using FDeleteCacheCapture = TCapture<TAV_TitleStorage_DeleteCacheCallbackInfo>;

// One read as the game saw it; the callbacks find theirs through the client data.
struct FRead
{
    // Holds the retry notices too, in order, so a test can tell a read that was retried from one
    // that succeeded at once.
    std::vector<TAV_EResult> Completions;
    std::string Name;
    std::string Data;
    int Chunks = 0;
    // Pairs of bytes transferred and total bytes, one for each progress callback.
    std::vector<std::pair<uint32_t, uint32_t>> Progress;
    // Answers of the data callback, in order; then ReadMoreData.
    std::vector<int32_t> Answers;
    bool bLastSeen = false;

    bool Done() const { return !Completions.empty() && Completions.back() != TAV_OperationWillRetry; }
    // Gives TAV_UnexpectedError while the read is unfinished. The zero.bin case expects that same
    // code as a real outcome, so Read checks Done on its own to tell the two apart.
    TAV_EResult Result() const { return Done() ? Completions.back() : TAV_UnexpectedError; }

    static void OnComplete(const TAV_TitleStorage_ReadFileCallbackInfo* Info)
    {
        // StartRead passes the address of the FRead as client data, so the object must stay at
        // that address until its final completion has arrived.
        auto* Self = static_cast<FRead*>(Info->ClientData);
        Self->Completions.push_back(Info->ResultCode);
        Self->Name = Info->Filename;
    }
    static TAV_TitleStorage_EReadDataResult OnData(const TAV_TitleStorage_ReadDataCallbackInfo* Info)
    {
        auto* Self = static_cast<FRead*>(Info->ClientData);
        // The chunk comes with a length and may hold zero bytes, so it is appended by length and
        // not as a C string.
        Self->Data.append(static_cast<const char*>(Info->ChunkData), Info->ChunkLengthBytes);
        Self->bLastSeen = Info->IsLastChunk != 0;
        // The flag must be set exactly when the collected bytes reach the total. For a text of 71
        // bytes in chunks of 16 it has to be off at 64 and on at 71.
        EXPECT_EQ(Info->IsLastChunk != 0, Self->Data.size() == Info->TotalSizeBytes);
        // The index is taken before the count goes up, so the first chunk gets Answers[0]. With
        // the answers {ReadMoreData, CancelTransfer} the second chunk cancels, and Chunks stays at
        // 2 if the client obeys.
        const size_t Index = size_t(Self->Chunks++);
        return Index < Self->Answers.size() ? Self->Answers[Index] : TAV_TitleStorage_ReadMoreData;
    }
    static void OnProgress(const TAV_TitleStorage_TransferProgressCallbackInfo* Info)
    {
        static_cast<FRead*>(Info->ClientData)->Progress.emplace_back(Info->BytesTransferred, Info->TotalSizeBytes);
    }
};

// Fixture for the tests below. Constructors fill the service list, the configuration and the key
// before SetUp brings the platforms up, so a derived fixture changes KeyText, ExtraConfig or
// bEmptyCacheFirst in its own constructor; a change made in the test body comes too late. Each
// player gets a cache directory of its own, while the captures and the log lines are shared by
// both.
class TitleStorageTest : public TavTest::FTwoPlayerTest
{
protected:
    TitleStorageTest()
    {
        Services.emplace("TAVAuth", "");
        Services.emplace("TitleStorage", "/titlestorage");
        // Makes a 503 a retryable answer with a backoff of at most 0.05 seconds, so the retry test
        // sees its second attempt quickly. The section stays open at the end of the text, which
        // lets a derived fixture append more keys to it.
        ExtraConfig = "[TitleStorageClient]\nHttpRetryResponseCodes=503\nHttpRetryBackoffMaxSeconds=0.05\n"
                      "HttpRetryLimit=2\n";
        for (int32 Index = 0; Index < 2; ++Index)
        {
            // mkdtemp writes the chosen name over the X characters, so it needs a writable array,
            // and a fresh one on each pass of the loop.
            char Template[] = "/tmp/tav_ts_XXXXXX";
            EXPECT_NE(mkdtemp(Template), nullptr);
            CacheDirectories[Index] = Template;
        }
    }
    ~TitleStorageTest() override
    {
        // The overload with an error code does not throw when a directory cannot be removed; an
        // exception leaving a destructor would end the process.
        std::error_code Ignored;
        for (const std::string& Directory : CacheDirectories)
            fs::remove_all(Directory, Ignored);
    }
    void AdjustOptions(int32 Index, TAV_Platform_Options& Options) override
    {
        // The options receive pointers into members of the fixture, so these strings must not be
        // changed or reallocated while the options are in use.
        Options.EncryptionKey = KeyText.c_str();
        Options.CacheDirectory = CacheDirectories[Index].c_str();
    }
    void SetUp() override
    {
        // Logged can find only what the category lets through, and several tests look for detailed
        // lines such as the one for each tag added.
        LogTAVTitleStorage.SetVerbosity(EVerbosity::VeryVerbose);
        FTwoPlayerTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the log-ins below would run on platforms that did not come up.
        if (HasFatalFailure())
            return;
        // The process id and a serial make the account names new for each test, for example
        // openid-one-4321-2 for the second test of process 4321. ConnectLogIn depends on this,
        // because it accepts only accounts the backend does not know yet.
        static int32 Serial = 0;
        const std::string Run = std::to_string(getpid()) + "-" + std::to_string(++Serial);
        Users[0] = ConnectLogIn(One, "openid-one-" + Run);
        Users[1] = ConnectLogIn(Two, "openid-two-" + Run);
        ASSERT_TRUE(Users[0].IsValid() && Users[1].IsValid());
        FQueryCapture::Calls.clear();
        FListCapture::Calls.clear();
        FDeleteCacheCapture::Calls.clear();
        if (bEmptyCacheFirst)
        {
            // A new cache directory is cleaned by the first tick that finds its registry ready; a deletion first
            // takes that clean-up's place, so files a test places stay.
            const TAV_TitleStorage_DeleteCacheOptions Options{1, nullptr};
            // Both deletions are started before any tick, and the wait is for two callbacks in the
            // one shared capture. It is cleared afterwards so that a test counts its own deletions
            // from zero.
            for (int32 Index = 0; Index < 2; ++Index)
                ASSERT_EQ(
                    TAV_TitleStorage_DeleteCache(Handle(Index), &Options, nullptr, &FDeleteCacheCapture::Callback),
                    TAV_Success);
            ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() == 2; }));
            FDeleteCacheCapture::Calls.clear();
        }
        // Drops the lines written during start-up, log-in and the deletion above, so they cannot
        // satisfy a search made by the test.
        TakeCategoryTexts("LogTAVTitleStorage");
    }

    TavTest::FPlayer& Player(int32 Index) { return Index == 0 ? One : Two; }

    // A product user made through Connect for a new OpenID account.
    FProductUserId ConnectLogIn(TavTest::FPlayer& Who, const std::string& OpenId)
    {
        const TAV_HConnect Connect = Who.Handle<TAV_HConnect, FConnectClient>();
        // The lambdas below must convert to plain function pointers and so cannot capture; they
        // store their results in these statics. The resets are needed because the function runs
        // once per player, and the second run would otherwise find the first one's result.
        static std::optional<TAV_Connect_LoginCallbackInfo> Login;
        static std::optional<TAV_Connect_CreateUserCallbackInfo> Create;
        Login.reset();
        Create.reset();
        const TAV_Connect_Credentials Credentials{1, OpenId.c_str(), TAV_ECT_OPENID_ACCESS_TOKEN};
        const TAV_Connect_LoginOptions Options{1, &Credentials, nullptr};
        TAV_Connect_Login(Connect, &Options, nullptr,
                          [](const TAV_Connect_LoginCallbackInfo* Info)
                          {
                              if (Info->ResultCode != TAV_OperationWillRetry)
                                  Login = *Info;
                          });
        EXPECT_TRUE(TickUntil([] { return Login.has_value(); }));
        // For a new account the expected answer is TAV_InvalidUser together with a continuance
        // token, which the create call below turns into a product user. Any other result, success
        // included, gives an invalid id, and SetUp then stops the test.
        if (!Login || Login->ResultCode != TAV_InvalidUser)
            return FProductUserId();
        const TAV_Connect_CreateUserOptions CreateOptions{1, Login->ContinuanceToken};
        TAV_Connect_CreateUser(Connect, &CreateOptions, nullptr,
                               [](const TAV_Connect_CreateUserCallbackInfo* Info)
                               {
                                   if (Info->ResultCode != TAV_OperationWillRetry)
                                       Create = *Info;
                               });
        EXPECT_TRUE(TickUntil([] { return Create.has_value(); }));
        return Create && Create->ResultCode == TAV_Success ? FProductUserId{Create->LocalUserId} : FProductUserId();
    }

    TAV_HTitleStorage Handle(int32 Index) { return Player(Index).Handle<TAV_HTitleStorage, FTitleStorageClient>(); }
    FTitleStorageClient& Client(int32 Index) { return *Player(Index).Component<FTitleStorageClient>(); }

    // ---- The backend's side --------------------------------------------------------------------------------

    // Publishes a title file and answers the bytes the backend serves. With bEncrypt the text is sealed with the
    // platforms' raw key.
    std::string Publish(const std::string& Name, const std::string& Text, const std::string& Tags = "",
                        bool bEncrypt = true, int HeaderSize = 42)
    {
        // Base64 carries any byte through the JSON body, which matters for the header cases: they
        // publish ready-made binary files, not text.
        const FWideString Encoded = FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>(Text.data()),
                                                                     int32_t(Text.size()), false);
        // Name and Tags are pasted in without escaping. Tags must come as quoted JSON strings:
        // passing "letters","first" with its quotes gives an array of two, and an empty argument
        // gives an empty array.
        std::string Body = "{\"path\":\"deployment/deployment-1/titlestorage/" + Name + "\",\"base64\":\"" +
                           Narrow(Encoded) + "\",\"tags\":[" + Tags + "],\"headerSize\":" + std::to_string(HeaderSize);
        // Without a key the backend gets no means to seal, so the caller passes the complete file
        // bytes, header included. The closing brace of the body is added in the request below.
        if (bEncrypt)
            Body += std::string(",\"key\":\"") + EncryptionKey + "\"";
        const FJsonVariant Answer =
            TavTest::ParseWebJson(Backend().Control("PUT", "/control/titlestorage", Body + "}"));
        TArray<uint8> Stored;
        FBase64Codec::DecodeToBytes(Wide(TavTest::WebMember(Answer, u"base64")), Stored, false);
        // These are the bytes as served, header included. A text of 71 bytes with the default
        // header gives 42 + 71 = 113, and the tests compare cached files and progress totals
        // against this and not against the plain text.
        return std::string(reinterpret_cast<const char*>(Stored.GetData()), size_t(Stored.Num()));
    }
    std::string CachePath(int32 Index, const std::string& Name) const
    {
        // Mirrors the layout the client uses below its cache directory, with the sandbox name as a
        // folder. If the client's layout changes, files placed by the tests are no longer found.
        return CacheDirectories[Index] + "/titlestorage/sandbox-1/" + Name;
    }
    void PlaceCached(int32 Index, const std::string& Name, const std::string& Bytes)
    {
        // A title file name may contain folders, as in sub/deep.bin, and an output stream does not
        // create them.
        fs::create_directories(fs::path(CachePath(Index, Name)).parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and complete before a read starts.
        std::ofstream(CachePath(Index, Name), std::ios::binary) << Bytes;
    }
    // Backend requests so far whose path holds Part.
    int BackendRequests(const std::string& Part)
    {
        // Counts over the whole request log and not since the last call, so a test compares
        // running totals: one blob request after a download, still one after a cached read, two
        // after the next download.
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
        int Count = 0;
        if (const FJsonElementArray* Entries = Log.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
                Count += TavTest::WebMember(Entry, u"path").find(Part) != std::string::npos ? 1 : 0;
        }
        return Count;
    }

    // ---- Calls -----------------------------------------------------------------------------------------------

    void StartQuery(int32 Index, const char* Name, TAV_ProductUserId User, int32 Version = 1)
    {
        const TAV_TitleStorage_QueryFileOptions Options{Version, User, Name};
        // Compares sizes before and after because a test may start several queries without
        // clearing the capture. A refused query must wait for a later tick just like an accepted
        // one.
        const size_t Before = FQueryCapture::Calls.size();
        TAV_TitleStorage_QueryFile(Handle(Index), &Options, &Marker, &FQueryCapture::Callback);
        EXPECT_EQ(FQueryCapture::Calls.size(), Before) << "never inside the call";
    }
    TAV_EResult Query(int32 Index, const char* Name, TAV_ProductUserId User = nullptr)
    {
        // Without the clearing, HasFinal would be true at once from an earlier query and its
        // result would be returned for this one.
        FQueryCapture::Calls.clear();
        StartQuery(Index, Name, User);
        EXPECT_TRUE(TickUntil(&FQueryCapture::HasFinal));
        return FQueryCapture::HasFinal() ? FQueryCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    void StartList(int32 Index, std::vector<const char*> Tags, TAV_ProductUserId User = nullptr)
    {
        const TAV_TitleStorage_QueryFileListOptions Options{1, User, Tags.empty() ? nullptr : Tags.data(),
                                                            uint32_t(Tags.size())};
        TAV_TitleStorage_QueryFileList(Handle(Index), &Options, &Marker, &FListCapture::Callback);
    }
    TAV_TitleStorage_QueryFileListCallbackInfo List(int32 Index, std::vector<const char*> Tags)
    {
        FListCapture::Calls.clear();
        StartList(Index, std::move(Tags));
        EXPECT_TRUE(TickUntil(&FListCapture::HasFinal));
        // A timeout gives TAV_UnexpectedError, with the other fields zeroed, instead of reading
        // from an empty vector.
        return FListCapture::HasFinal() ? FListCapture::Calls.back()
                                        : TAV_TitleStorage_QueryFileListCallbackInfo{.ResultCode = TAV_UnexpectedError};
    }
    uint32_t Count(int32 Index, TAV_ProductUserId User = nullptr)
    {
        const TAV_TitleStorage_GetFileMetadataCountOptions Options{1, User};
        return TAV_TitleStorage_GetFileMetadataCount(Handle(Index), &Options);
    }
    std::optional<std::string> NameAt(int32 Index, uint32_t At)
    {
        const TAV_TitleStorage_CopyFileMetadataAtIndexOptions Options{1, nullptr, At};
        TAV_TitleStorage_FileMetadata* Out = nullptr;
        const TAV_EResult Result = TAV_TitleStorage_CopyFileMetadataAtIndex(Handle(Index), &Options, &Out);
        if (Result != TAV_Success)
        {
            EXPECT_EQ(Out, nullptr);
            return std::nullopt;
        }
        // The name belongs to the metadata object, so it is copied into a string before the object
        // is released.
        std::string Name = Out->Filename;
        TAV_TitleStorage_FileMetadata_Release(Out);
        return Name;
    }
    TAV_HTitleStorageFileTransferRequest StartRead(int32 Index, const char* Name, FRead& Run,
                                                   TAV_ProductUserId User = nullptr, uint32_t Chunk = 1024)
    {
        // A refusal shows in two places: the returned handle is null, and the result code arrives
        // through the completion callback on a later tick. Run must therefore stay alive even when
        // null comes back. A handle that is returned belongs to the caller, who releases it.
        const TAV_TitleStorage_ReadFileOptions Options{1, User, Name, Chunk, &FRead::OnData, &FRead::OnProgress};
        TAV_HTitleStorageFileTransferRequest Request =
            TAV_TitleStorage_ReadFile(Handle(Index), &Options, &Run, &FRead::OnComplete);
        EXPECT_TRUE(Run.Completions.empty()) << "never inside the call";
        return Request;
    }
    FRead Read(int32 Index, const char* Name, std::vector<int32_t> Answers = {}, uint32_t Chunk = 1024)
    {
        FRead Run;
        // The answers are set before the read starts, since the data callback looks them up by
        // chunk number.
        Run.Answers = std::move(Answers);
        TAV_HTitleStorageFileTransferRequest Request = StartRead(Index, Name, Run, nullptr, Chunk);
        EXPECT_TRUE(TickUntil([&] { return Run.Done(); })) << Name;
        TAV_TitleStorageFileTransferRequest_Release(Request);
        return Run;
    }
    // Whether some line of the title storage category so far holds Part; the lines are kept across calls.
    bool Logged(const std::u16string& Part)
    {
        // Taking the lines removes them from the log, so they are moved into Lines, where a second
        // search can still find them. A match may thus stem from any earlier step of the test; a
        // test that needs a line from one step clears Lines and the pending texts first.
        for (std::u16string& Line : TakeCategoryTexts("LogTAVTitleStorage"))
            Lines.push_back(std::move(Line));
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }
    size_t LineIndex(const std::u16string& Part)
    {
        // Called only to move the pending lines into Lines; the answer is not used.
        Logged(u"");
        for (size_t Index = 0; Index < Lines.size(); ++Index)
        {
            if (Lines[Index].find(Part) != std::u16string::npos)
                return Index;
        }
        // Larger than any real index, so a missing line fails a check that it comes before another
        // one.
        return SIZE_MAX;
    }

    std::string KeyText = EncryptionKey;
    // Read once in SetUp. When it is false the client's own first clean-up is still to come and
    // removes files the test places, which is what the new-cache test watches.
    bool bEmptyCacheFirst = true;
    std::string CacheDirectories[2];
    FProductUserId Users[2];
    std::vector<std::u16string> Lines;
    // Only its address matters: it is passed as client data, and tests check that the same pointer
    // comes back.
    int Marker = 0;
};

// ---- Queries ------------------------------------------------------------------------------------------------

TEST_F(TitleStorageTest, FileAnswersAppendAndTagAnswersReplaceTheSharedCache)
{
    // The order b, a is deliberate: with b.txt at index 0 afterwards, the cache shows the order of
    // the queries and not of the names.
    Publish("b.txt", "bee", "\"letters\"");
    Publish("a.txt", "ay", "\"letters\",\"first\"");
    Publish("maps/one.bin", "map", "\"maps\"");
    EXPECT_EQ(Query(0, "b.txt", Users[0].Handle), TAV_Success);
    // The lookup ignores case, and the cache keeps the published spelling: index 1 below reads
    // a.txt, not A.TXT.
    EXPECT_EQ(Query(0, "A.TXT"), TAV_Success);
    // Answered with success though nothing is published under the name.
    EXPECT_EQ(Query(0, "absent.txt"), TAV_Success);
    // Three queries succeeded but two entries exist, since the absent name adds none. The count is
    // the same with and without a user, because the cache is not kept per user.
    EXPECT_EQ(Count(0), 2u);
    EXPECT_EQ(Count(0, Users[0].Handle), 2u);
    EXPECT_EQ(NameAt(0, 0), "b.txt");
    EXPECT_EQ(NameAt(0, 1), "a.txt");
    EXPECT_EQ(NameAt(0, 2), std::nullopt);
    EXPECT_TRUE(Logged(u"is not a valid index"));
    // As a signed 32-bit number this index is negative, so a check that compared it with the count
    // after such a conversion would let it pass.
    EXPECT_EQ(NameAt(0, 0x80000000u), std::nullopt);
    // A second answer for b keeps its place.
    EXPECT_EQ(Query(0, "b.txt"), TAV_Success);
    EXPECT_EQ(NameAt(0, 0), "b.txt");

    const TAV_TitleStorage_CopyFileMetadataByFilenameOptions ByName{1, nullptr, "A.tXt"};
    TAV_TitleStorage_FileMetadata* Out = nullptr;
    ASSERT_EQ(TAV_TitleStorage_CopyFileMetadataByFilename(Handle(0), &ByName, &Out), TAV_Success);
    EXPECT_EQ(Out->ApiVersion, 2);
    EXPECT_STREQ(Out->Filename, "a.txt");
    // The file size includes the header, 42 + 2 = 44 for the text "ay", while the unencrypted size
    // counts the text alone. The hash is 32 hexadecimal digits for the 16 bytes of an MD5.
    EXPECT_EQ(Out->FileSizeBytes, 42u + 2u);
    EXPECT_EQ(Out->UnencryptedDataSizeBytes, 2u);
    EXPECT_EQ(std::strlen(Out->MD5Hash), 32u);
    TAV_TitleStorage_FileMetadata_Release(Out);

    const TAV_TitleStorage_QueryFileListCallbackInfo Listed = List(0, {"maps"});
    EXPECT_EQ(Listed.ResultCode, TAV_Success);
    EXPECT_EQ(Listed.FileCount, 1u);
    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(NameAt(0, 0), "maps/one.bin");
    const TAV_TitleStorage_CopyFileMetadataByFilenameOptions Gone{1, nullptr, "a.txt"};
    // Out still holds the address of the metadata released above, so the null check that follows
    // proves that the failing call wrote to it.
    EXPECT_EQ(TAV_TitleStorage_CopyFileMetadataByFilename(Handle(0), &Gone, &Out), TAV_NotFound);
    EXPECT_EQ(Out, nullptr);
    EXPECT_TRUE(Logged(u"File not found. Filename=[a.txt]"));
    const TAV_TitleStorage_QueryFileListCallbackInfo None = List(0, {"nothing"});
    EXPECT_EQ(None.ResultCode, TAV_Success);
    // An answer without files is a success as well, and it replaces the cache like any other: the
    // one entry left from the maps list is gone.
    EXPECT_EQ(None.FileCount, 0u);
    EXPECT_EQ(Count(0), 0u);
    // The other platform's client has a cache of its own.
    EXPECT_EQ(Count(1), 0u);
    // The requests carried the read-link lifetime and the names or tags the game gave, sorted for tags.
    EXPECT_GE(BackendRequests("/titlestorage/v2/match/deployment/deployment-1/titlestorage/"), 3);
}

TEST_F(TitleStorageTest, QueriesInFlightRefuseTheSameNameOrTagsInAnyCase)
{
    // Holds one match request back for half a second, so the first query is still in flight when
    // the second one asks for the same name.
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"titlestorage-match\",\"count\":1,\"passthrough\":true,\"delay\":0.5}");
    StartQuery(0, "maps/LEVEL1.dat", nullptr);
    StartQuery(0, "Maps/level1.dat", nullptr);
    StartQuery(0, "maps/level2.dat", nullptr);
    ASSERT_TRUE(TickUntil([] { return FQueryCapture::Calls.size() == 3; }));
    // The refusal needs no trip to the backend, so it is the first callback to arrive although its
    // query was started second. The log line quotes the name as that second call spelled it.
    EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, TAV_AlreadyPending);
    EXPECT_TRUE(Logged(u"Attempted to query file when such query is already pending. Filename=[Maps/level1.dat]"));

    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"titlestorage-tag\",\"count\":1,\"passthrough\":true,\"delay\":0.5}");
    // Sorted without regard to case, the first two lists are the same set and the second is
    // refused. The third has one tag more, which makes it a different query that may run beside
    // the first.
    StartList(0, {"a", "B"});
    StartList(0, {"b", "A"});
    StartList(0, {"a", "B", "c"});
    ASSERT_TRUE(TickUntil([] { return FListCapture::Calls.size() == 3; }));
    EXPECT_EQ(FListCapture::Calls[0].ResultCode, TAV_AlreadyPending);
    EXPECT_EQ(FListCapture::Calls[1].ResultCode, TAV_Success);
    EXPECT_EQ(FListCapture::Calls[2].ResultCode, TAV_Success);
    // The tags went sorted.
    const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
    bool bSorted = false;
    // Only the third list has three tags. An ordering by character code would put B before a, so
    // this body shows that the sort ignores case.
    for (const FJsonVariant& Entry : *Log.GetArray())
        bSorted = bSorted || TavTest::WebMember(Entry, u"body") == "{\"tags\":[\"a\",\"B\",\"c\"]}";
    EXPECT_TRUE(bSorted);
}

TEST_F(TitleStorageTest, RefusalsArriveOnALaterTickWithTheirLines)
{
    struct FCase
    {
        std::vector<const char*> Tags;
        // Passes a null pointer for the list; the count is then 0, since Tags is empty in that
        // case.
        bool bNullList;
        const char16_t* Line;
    } Cases[] = {
        {{}, true, u"ListOfTags reason: cannot be empty"},
        {{"good", "bad tag"}, false, u"ListOfTags reason: invalid tag at index 1"},
        {{"ok", nullptr}, false, u"ListOfTags reason: invalid tag at index 1"},
    };
    for (const FCase& Case : Cases)
    {
        FListCapture::Calls.clear();
        // Both the kept and the pending lines are dropped. The second and third case expect the
        // same text, so the third would otherwise pass on the line left by the second.
        Lines.clear();
        TakeCategoryTexts("LogTAVTitleStorage");
        const TAV_TitleStorage_QueryFileListOptions Options{1, nullptr, Case.bNullList ? nullptr : Case.Tags.data(),
                                                            uint32_t(Case.Tags.size())};
        TAV_TitleStorage_QueryFileList(Handle(0), &Options, &Marker, &FListCapture::Callback);
        EXPECT_TRUE(FListCapture::Calls.empty());
        ASSERT_TRUE(TickUntil(&FListCapture::HasFinal));
        EXPECT_EQ(FListCapture::Calls.back().ResultCode, TAV_InvalidParameters);
        EXPECT_EQ(FListCapture::Calls.back().ClientData, &Marker);
        EXPECT_TRUE(Logged(Case.Line)) << Narrow(FWideString(Case.Line));
        // Tags are checked one after the other, so the good tag must be logged before the refusal
        // of the one at index 1. If the tag line is missing its index is SIZE_MAX and the
        // comparison fails; the refusal line itself was already found above.
        if (!Case.Tags.empty())
            EXPECT_LT(LineIndex(u"Adding tag to the list of tags. TagName=[good]") == SIZE_MAX
                          ? LineIndex(u"TagName=[ok]")
                          : LineIndex(u"TagName=[good]"),
                      LineIndex(u"invalid tag at index 1"));
    }
    // Nothing of those is pending: the same list runs now.
    EXPECT_EQ(List(0, {"good"}).ResultCode, TAV_Success);

    // Three refusals by three different checks: an options version that is too high, a name with a
    // leading slash, and a well-formed user id that no player logged in with. They are expected in
    // the order of the calls.
    StartQuery(0, "x.txt", nullptr, 2);
    StartQuery(0, "/leading", nullptr);
    StartQuery(0, "x.txt", FProductUserId::FromString(FWideString(u"00000000000000000000000000000abc")).Handle);
    ASSERT_TRUE(TickUntil([] { return FQueryCapture::Calls.size() == 3; }));
    EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, TAV_IncompatibleVersion);
    EXPECT_EQ(FQueryCapture::Calls[1].ResultCode, TAV_InvalidParameters);
    EXPECT_EQ(FQueryCapture::Calls[2].ResultCode, TAV_InvalidUser);
    EXPECT_TRUE(Logged(u"TAV_TitleStorage_QueryFileOptions.LocalUserId reason: is not a valid account id"));
    const TAV_TitleStorage_GetFileMetadataCountOptions Old{2, nullptr};
    EXPECT_EQ(TAV_TitleStorage_GetFileMetadataCount(Handle(0), &Old), 0u);
}

// ---- Reads --------------------------------------------------------------------------------------------------

std::string WithByte(std::string Bytes, size_t At, char Value)
{
    // Bytes comes by value, so the caller's string stays intact and one good file can serve as the
    // base for several damaged ones. At must lie inside the string.
    Bytes[At] = Value;
    return Bytes;
}

// Each case is a variant of one good file, placed in the cache and published with the same bytes,
// so that the outcome depends on the file's content alone. The cases show the header fields: the
// magic number in bytes 0 and 1, the version in byte 2 and the header size from byte 4.
TEST_F(TitleStorageTest, CachedFileOutcomesByHeaderAndBody)
{
    const std::string Text = "the message of the day, long enough for several chunks of sixteen bytes";
    const std::string Good = Publish("good.txt", Text);
    ASSERT_EQ(Good.size(), 42 + Text.size());
    // The same text behind a header of 50 bytes. It reads correctly only if the client takes the
    // start of the body from the header instead of assuming 42.
    const std::string Wide = Publish("wide.txt", Text, "", true, 50);
    ASSERT_EQ(Wide.size(), 50 + Text.size());
    std::string Foreign = Good;
    Foreign[0] = char(0x8B);
    Foreign[1] = char(0x1F);
    struct FCase
    {
        const char* Name;
        // The sizes sit at the borders: short.bin has 41 bytes, one less than the smallest header,
        // size.bin claims a header of 41, and cut.bin lacks just the last byte. In flipped.bin one
        // bit differs at offset 60, which is body byte 18 behind a header of 42.
        std::string Bytes;
        TAV_EResult Expected;
        // Null where no particular log line is expected.
        const char16_t* Line;
    } Cases[] = {
        {"short.bin", Good.substr(0, 41), TAV_TitleStorage_FileCorrupted, u"too small to be correct"},
        {"foreign.bin", Foreign, TAV_TitleStorage_FileCorrupted, u"Reading file with wrong magic number"},
        {"newer.bin", WithByte(Good, 2, 2), TAV_TitleStorage_FileHeaderHasNewerVersion, nullptr},
        {"zero.bin", WithByte(Good, 2, 0), TAV_UnexpectedError, u"Could not read file: input error."},
        {"size.bin", WithByte(Good, 4, 41), TAV_TitleStorage_FileCorrupted, u"wrong header size"},
        {"flipped.bin", WithByte(Good, 60, char(Good[60] ^ 1)), TAV_TitleStorage_FileCorrupted, nullptr},
        {"cut.bin", Good.substr(0, Good.size() - 1), TAV_TitleStorage_FileCorrupted, nullptr},
        {"wide.txt", Wide, TAV_Success, nullptr},
        {"good.txt", Good, TAV_Success, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        // The backend serves the same bytes, so the cache check finds the copy current and nothing is downloaded.
        if (std::string(Case.Name) != "good.txt" && std::string(Case.Name) != "wide.txt")
            Publish(Case.Name, Case.Bytes, "", false);
        PlaceCached(0, Case.Name, Case.Bytes);
        const FRead Run = Read(0, Case.Name, {}, 16);
        EXPECT_EQ(Run.Result(), Case.Expected) << Case.Name;
        EXPECT_EQ(Run.Name, Case.Name);
        if (Case.Expected == TAV_Success)
        {
            EXPECT_EQ(Run.Data, Text) << Case.Name;
            EXPECT_TRUE(Run.bLastSeen);
            // Nothing is downloaded, so progress is reported once, with the whole file as both
            // values. The numbers include the header, 113 for good.txt and 121 for wide.txt, while
            // the game receives 71 bytes.
            ASSERT_EQ(Run.Progress.size(), 1u) << Case.Name;
            EXPECT_EQ(Run.Progress[0].first, uint32_t(Case.Bytes.size()));
            EXPECT_EQ(Run.Progress[0].second, uint32_t(Case.Bytes.size()));
        }
        else
        {
            // The damage in flipped.bin lies in the second chunk of 16, yet the first must be held
            // back too. The client therefore has to check the whole body before it delivers
            // anything.
            EXPECT_EQ(Run.Chunks, 0) << Case.Name << ": nothing unproven reaches the game";
        }
        if (Case.Line)
            EXPECT_TRUE(Logged(Case.Line)) << Case.Name;
    }
    EXPECT_EQ(BackendRequests("/blob/"), 0);
}

TEST_F(TitleStorageTest, DataCallbackAnswersEndTheRead)
{
    const std::string Good = Publish("f.txt", std::string(100, 'x'));
    PlaceCached(0, "f.txt", Good);
    struct FCase
    {
        int32_t Answer;
        TAV_EResult Expected;
    } Cases[] = {
        {TAV_TitleStorage_CancelTransfer, TAV_Canceled},
        {TAV_TitleStorage_FailTransfer, TAV_TitleStorage_UserErrorFromDataCallback},
        {7, TAV_InvalidParameters},
    };
    for (const FCase& Case : Cases)
    {
        // The file has 100 bytes in chunks of 10, so eight more chunks would follow. A count of
        // exactly 2 shows that the second answer ended the read at once.
        const FRead Run = Read(0, "f.txt", {TAV_TitleStorage_ReadMoreData, Case.Answer}, 10);
        EXPECT_EQ(Run.Result(), Case.Expected) << Case.Answer;
        EXPECT_EQ(Run.Chunks, 2);
    }
    EXPECT_TRUE(Logged(u"User returned unexpected value from Download Delegate."));
}

TEST_F(TitleStorageTest, ReadRefusalsAndTheRequestHandle)
{
    const std::string Good = Publish("f.txt", "content");
    PlaceCached(0, "f.txt", Good);
    // Each refused read gets an FRead of its own, because the two completions arrive later and
    // would otherwise mix in one object.
    FRead Zero;
    const TAV_TitleStorage_ReadFileOptions NoChunk{1, nullptr, "f.txt", 0, &FRead::OnData, nullptr};
    EXPECT_EQ(TAV_TitleStorage_ReadFile(Handle(0), &NoChunk, &Zero, &FRead::OnComplete), nullptr);
    FRead NoData;
    const TAV_TitleStorage_ReadFileOptions Missing{1, nullptr, "f.txt", 16, nullptr, nullptr};
    EXPECT_EQ(TAV_TitleStorage_ReadFile(Handle(0), &Missing, &NoData, &FRead::OnComplete), nullptr);
    EXPECT_TRUE(Zero.Completions.empty());
    ASSERT_TRUE(TickUntil([&] { return Zero.Done() && NoData.Done(); }));
    EXPECT_EQ(Zero.Result(), TAV_InvalidParameters);
    EXPECT_EQ(NoData.Result(), TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"ReadChunkLengthBytes reason: cannot be set to 0"));
    EXPECT_TRUE(Logged(u"Invalid parameter TAV_TitleStorage_ReadFileOptions.DataCallback reason: cannot be null"));

    // A second read of the name in another case while the first runs; the first's handle released at once.
    FRead First;
    FRead Second;
    // Releasing the handle gives up control of the read but does not cancel it: First still
    // completes with its data. The refused second read returns null, so there is no handle of its
    // to release.
    TAV_TitleStorageFileTransferRequest_Release(StartRead(0, "f.txt", First));
    EXPECT_EQ(StartRead(0, "F.TXT", Second), nullptr);
    ASSERT_TRUE(TickUntil([&] { return First.Done() && Second.Done(); }));
    EXPECT_EQ(First.Result(), TAV_Success);
    EXPECT_EQ(First.Data, "content");
    EXPECT_EQ(Second.Result(), TAV_AlreadyPending);

    // The handle: name, state, cancel.
    FRead Third;
    TAV_HTitleStorageFileTransferRequest Request = StartRead(0, "f.txt", Third);
    ASSERT_NE(Request, nullptr);
    int32_t Length = -1;
    char Buffer[16] = {};
    // The buffer size counts the terminator: f.txt needs 6, so 5 is one too few and the buffer
    // stays empty. Length started at -1, which proves that the failing call wrote the 5.
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFilename(Request, 5, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 5);
    EXPECT_EQ(Buffer[0], '\0');
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFilename(Request, 6, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "f.txt");
    // A null buffer of size 0 is accepted as a question for the length alone.
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFilename(Request, 0, nullptr, &Length), TAV_Success);
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFileRequestState(Request), TAV_RequestInProgress);
    // The cancel takes effect on a later tick, so a second one before that tick reports that one
    // is already pending, and the completion with TAV_Canceled has to be waited for.
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_CancelRequest(Request), TAV_Success);
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_CancelRequest(Request), TAV_AlreadyPending);
    ASSERT_TRUE(TickUntil([&] { return Third.Done(); }));
    EXPECT_EQ(Third.Result(), TAV_Canceled);
    // The handle goes on answering after the read has ended, until it is released.
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFileRequestState(Request), TAV_Canceled);
    TAV_TitleStorageFileTransferRequest_Release(Request);
    FRead Fourth;
    Request = StartRead(0, "f.txt", Fourth);
    ASSERT_TRUE(TickUntil([&] { return Fourth.Done(); }));
    EXPECT_EQ(Fourth.Result(), TAV_Success);
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFileRequestState(Request), TAV_Success);
    // A cancel after the end changes nothing and says so with a code of its own, instead of
    // turning the finished read into a canceled one.
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_CancelRequest(Request), TAV_NoChange);
    TAV_TitleStorageFileTransferRequest_Release(Request);
}

TEST_F(TitleStorageTest, SixthReadIsRefusedAndLogoutCancelsOnlyThatUsersRead)
{
    std::vector<std::string> Names;
    for (int Index = 0; Index < 6; ++Index)
    {
        Names.push_back("file" + std::to_string(Index) + ".txt");
        PlaceCached(0, Names.back(), Publish(Names.back(), "content " + std::to_string(Index)));
    }
    // The metadata queries wait at the backend, so all reads are in flight together.
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"titlestorage-match\",\"count\":5,\"passthrough\":true,\"delay\":0.5}");
    // Sized once and not grown afterwards: the reads hold the addresses of the elements, and a
    // reallocation would leave them pointing at freed memory.
    std::vector<FRead> Runs(6);
    for (int Index = 0; Index < 5; ++Index)
        TAV_TitleStorageFileTransferRequest_Release(
            StartRead(0, Names[size_t(Index)].c_str(), Runs[size_t(Index)], Index == 0 ? Users[0].Handle : nullptr));
    // Five reads are the limit when the configuration sets none. The sixth is refused while the
    // others wait, and its result arrives through the callback like other refusals.
    EXPECT_EQ(StartRead(0, Names[5].c_str(), Runs[5]), nullptr);
    EXPECT_TRUE(Logged(u"MaxReads=[5]"));
    // The first user logs out while the reads wait: only that user's read is canceled; the cache is emptied.
    Client(0).HandleConnectLoginStatusChanged(Users[0], 2, 0);
    ASSERT_TRUE(TickUntil(
        [&]
        {
            for (int Index = 0; Index < 6; ++Index)
            {
                if (!Runs[size_t(Index)].Done())
                    return false;
            }
            return true;
        }));
    EXPECT_EQ(Runs[5].Result(), TAV_TooManyRequests);
    EXPECT_EQ(Runs[0].Result(), TAV_Canceled);
    // These reads were started without a user, so the logout does not concern them. They finish
    // even though the metadata cache was emptied while they waited.
    for (int Index = 1; Index < 5; ++Index)
        EXPECT_EQ(Runs[size_t(Index)].Result(), TAV_Success) << Index;
    EXPECT_TRUE(Logged(u"Canceling pending file transfer due to user logout. FileTransfer=[file0.txt]"));
}

// ---- Downloads ----------------------------------------------------------------------------------------------

// Counts the scratch files made, per thread.
class FScratchOpenCountingLayer : public FPhysicalFileLayer
{
public:
    // Counts and then passes the call on, so the file is really made and the download runs as
    // usual. The lock covers only the map and is freed before the file is opened.
    std::unique_ptr<FPhysicalFileHandle> OpenWrite(const FWideString& Path, bool bAppend, bool bAllowRead) override
    {
        if (Path.Contains(u"/titlestorage/scratch/"))
        {
            std::lock_guard<std::mutex> Guard(Mutex);
            ++Opens[std::this_thread::get_id()];
        }
        return FPhysicalFileLayer::OpenWrite(Path, bAppend, bAllowRead);
    }
    std::pair<int, int> OnThisThreadAndTotal()
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        int Total = 0;
        for (const auto& [Thread, Count] : Opens)
            Total += Count;
        // Indexing adds an entry of zero for a thread that opened nothing, so a thread without
        // opens gives 0. The lock is needed here as well, since the map may change from another
        // thread.
        return {Opens[std::this_thread::get_id()], Total};
    }

private:
    std::mutex Mutex;
    std::map<std::thread::id, int> Opens;
};

TEST_F(TitleStorageTest, UncachedFileIsDownloadedOnceThenReadFromTheCache)
{
    // The download's scratch file is made off the game thread.
    FScratchOpenCountingLayer Layer;
    FFileService::SetLayerForTesting(&Layer);
    const std::string Text(200000, 'm');
    const std::string Stored = Publish("motd.txt", Text);
    // Served in pieces, so the download reports progress while it streams.
    Backend().Control("PUT", "/control/datastorage/blob", "{\"mode\":\"drip\",\"piece\":50000,\"delay\":0.02}");
    const FRead First = Read(0, "motd.txt", {}, 65536);
    ASSERT_EQ(First.Result(), TAV_Success);
    EXPECT_EQ(First.Data, Text);
    ASSERT_FALSE(First.Progress.empty());
    // Download progress counts the stored bytes, so it ends at 200042 and not at the 200000 bytes
    // of text.
    EXPECT_EQ(First.Progress.back().first, uint32_t(Stored.size()));
    for (const auto& Step : First.Progress)
        EXPECT_EQ(Step.second, uint32_t(Stored.size()));
    EXPECT_EQ(BackendRequests("/blob/"), 1);
    std::ifstream In(CachePath(0, "motd.txt"), std::ios::binary);
    // The cached copy equals the served bytes exactly: it stays sealed on disk and is opened anew
    // on each read.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), {}), Stored);
    EXPECT_FALSE(fs::exists(CacheDirectories[0] + "/titlestorage/scratch/sandbox-1/motd.txt"));
    EXPECT_TRUE(Logged(u"File is not cached, need to download. Filename=[motd.txt]"));
    // No scratch file was opened on the thread that ticks the platforms, and one was opened in
    // total. The total matters, since the zero alone would also hold if the layer had seen
    // nothing.
    EXPECT_EQ(Layer.OnThisThreadAndTotal(), std::make_pair(0, 1)) << "the scratch file was made on the game thread";
    // The layer is a local object, so the file service must let go of it before the test ends.
    FFileService::SetLayerForTesting(nullptr);

    const FRead Second = Read(0, "motd.txt", {}, 65536);
    EXPECT_EQ(Second.Result(), TAV_Success);
    EXPECT_EQ(Second.Progress.size(), 1u);
    EXPECT_EQ(BackendRequests("/blob/"), 1);
    EXPECT_TRUE(Logged(u"File already cached, no need to download. Filename=[motd.txt]"));
    // The registry learned of the use.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            std::ifstream Registry(CachePath(0, "__cache_registry"), std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(Registry)), {}).find("motd.txt") != std::string::npos;
        }));

    // After a deletion the next read downloads again; a republished file is downloaded over the stale copy.
    const TAV_TitleStorage_DeleteCacheOptions Options{1, nullptr};
    ASSERT_EQ(TAV_TitleStorage_DeleteCache(Handle(0), &Options, &Marker, &FDeleteCacheCapture::Callback), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
    EXPECT_FALSE(fs::exists(CachePath(0, "motd.txt")));
    Publish("motd.txt", "a new message");
    // The metadata cached for the old file is still fresh: its link now serves the new bytes, whose hash differs.
    EXPECT_EQ(Query(0, "motd.txt"), TAV_Success);
    const FRead Third = Read(0, "motd.txt");
    EXPECT_EQ(Third.Result(), TAV_Success);
    EXPECT_EQ(Third.Data, "a new message");
    EXPECT_EQ(BackendRequests("/blob/"), 2);
}

TEST_F(TitleStorageTest, DownloadCanceledWhileStreamingLeavesNoScratchFile)
{
    Publish("big.bin", std::string(400000, 'b'));
    // Pieces of 4096 bytes cut the 400042 bytes into 98, with a delay that stretches the transfer
    // to roughly two seconds. That leaves time to cancel after the first progress report.
    Backend().Control("PUT", "/control/datastorage/blob", "{\"mode\":\"drip\",\"piece\":4096,\"delay\":0.02}");
    FRead Run;
    TAV_HTitleStorageFileTransferRequest Request = StartRead(0, "big.bin", Run);
    // Progress proves that bytes are arriving, so the scratch file must exist now. Without that
    // check its absence after the cancel would prove nothing.
    ASSERT_TRUE(TickUntil([&] { return !Run.Progress.empty(); }));
    EXPECT_TRUE(fs::exists(CacheDirectories[0] + "/titlestorage/scratch/sandbox-1/big.bin"));
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_CancelRequest(Request), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return Run.Done(); }));
    EXPECT_EQ(Run.Result(), TAV_Canceled);
    EXPECT_EQ(Run.Chunks, 0);
    EXPECT_FALSE(fs::exists(CacheDirectories[0] + "/titlestorage/scratch/sandbox-1/big.bin"));
    // A partial download must not reach the cache either, where a later read would find it under
    // the file's name.
    EXPECT_FALSE(fs::exists(CachePath(0, "big.bin")));
    TAV_TitleStorageFileTransferRequest_Release(Request);
}

TEST_F(TitleStorageTest, RetriedDownloadReportsWillRetryThenTheFile)
{
    const std::string Stored = Publish("r.txt", "retried");
    // Fails the first download attempt only; the second is served normally, within the configured
    // limit of 2 retries.
    Backend().Inject("storage-blob-get", 1, 503);
    FRead Run;
    TAV_HTitleStorageFileTransferRequest Request = StartRead(0, "r.txt", Run);
    // Waits for any completion and not for Done, so the request's state can be examined between
    // the failed attempt and the retry.
    ASSERT_TRUE(TickUntil([&] { return !Run.Completions.empty(); }));
    EXPECT_EQ(Run.Completions[0], TAV_OperationWillRetry);
    EXPECT_EQ(TAV_TitleStorageFileTransferRequest_GetFileRequestState(Request), TAV_OperationWillRetry);
    ASSERT_TRUE(TickUntil([&] { return Run.Done(); }));
    EXPECT_EQ(Run.Result(), TAV_Success);
    EXPECT_EQ(Run.Data, "retried");
    TAV_TitleStorageFileTransferRequest_Release(Request);
}

// ---- Cache deletion -----------------------------------------------------------------------------------------

TEST_F(TitleStorageTest, DeleteCacheEmptiesTheSandboxCache)
{
    PlaceCached(0, "a.bin", "x");
    PlaceCached(0, "b c.bin", "x");
    const TAV_TitleStorage_DeleteCacheOptions Newer{2, nullptr};
    // A refused deletion reports through its return value and makes no callback. That is why a
    // single callback is expected below after three calls, of which one was accepted.
    EXPECT_EQ(TAV_TitleStorage_DeleteCache(Handle(0), &Newer, &Marker, &FDeleteCacheCapture::Callback),
              TAV_IncompatibleVersion);
    const TAV_TitleStorage_DeleteCacheOptions Options{
        1, FProductUserId::FromString(FWideString(u"00000000000000000000000000000abc")).Handle};
    EXPECT_EQ(TAV_TitleStorage_DeleteCache(Handle(0), &Options, &Marker, &FDeleteCacheCapture::Callback), TAV_Success);
    EXPECT_EQ(TAV_TitleStorage_DeleteCache(Handle(0), &Options, &Marker, &FDeleteCacheCapture::Callback),
              TAV_AlreadyPending);
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
    // Gives a callback for one of the refused calls the time to show up; without it the count of 1
    // could be checked too early.
    Settle(5);
    ASSERT_EQ(FDeleteCacheCapture::Calls.size(), 1u);
    EXPECT_EQ(FDeleteCacheCapture::Calls[0].ResultCode, TAV_Success);
    EXPECT_EQ(FDeleteCacheCapture::Calls[0].ClientData, &Marker);
    EXPECT_FALSE(fs::exists(CachePath(0, "a.bin")));
    // The file whose name contains a space is left in place, while a.bin is deleted. The lock file
    // and the scratch directory outlast the deletion too.
    EXPECT_TRUE(fs::exists(CachePath(0, "b c.bin")));
    EXPECT_TRUE(fs::exists(CachePath(0, "__cache_registry_lock")));
    EXPECT_TRUE(fs::is_directory(CacheDirectories[0] + "/titlestorage/scratch"));
    // Once the callback arrived another deletion may start.
    EXPECT_EQ(TAV_TitleStorage_DeleteCache(Handle(0), &Options, &Marker, &FDeleteCacheCapture::Callback), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() == 2; }));
}

class TitleStorageNewCacheTest : public TitleStorageTest
{
protected:
    // The base constructor has run by now and SetUp has not, so the flag is set in time to skip
    // the deletion there.
    TitleStorageNewCacheTest() { bEmptyCacheFirst = false; }
};

TEST_F(TitleStorageNewCacheTest, FirstTickWithTheRegistryReadyCleansTheCache)
{
    PlaceCached(0, "stale.bin", "x");
    PlaceCached(0, "odd name.bin", "x");
    // Lies one folder down, and the clean-up is expected to leave it alone, as it does the file
    // with a space in its name. Only stale.bin goes.
    PlaceCached(0, "sub/deep.bin", "x");
    // The first read makes the directories and the registry; the registry knows no file yet.
    EXPECT_EQ(Read(0, "absent.bin").Result(), TAV_NotFound);
    const std::string Registry = CachePath(0, "__cache_registry");
    // Waits for both effects, since the removal of the stale file and the writing of the registry
    // need not show in the same tick.
    ASSERT_TRUE(TickUntil([&] { return !fs::exists(CachePath(0, "stale.bin")) && fs::exists(Registry); }));
    EXPECT_TRUE(fs::exists(CachePath(0, "odd name.bin")));
    EXPECT_TRUE(fs::exists(CachePath(0, "sub/deep.bin")));
    EXPECT_TRUE(fs::exists(CachePath(0, "__cache_registry_lock")));
    EXPECT_TRUE(Logged(u"CacheRegistry: could not open registry file for reading."));
    // The header alone, with the clean-up's time: read without the registry's lock, so the file may be caught between
    // its sizing and its write, and the clean-up's time is what is waited for.
    std::string Bytes;
    const auto ReadRegistry = [&]
    {
        std::ifstream In(Registry, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(In), {});
        // The 14 bytes are 2 + 8 + 4, with the time in bytes 2 to 9. While these eight are zero no
        // clean-up has been recorded yet, so the wait goes on.
        return Bytes.size() == 14 && Bytes.substr(2, 8) != std::string(8, '\0');
    };
    ASSERT_TRUE(TickUntil(ReadRegistry)) << Bytes.size();
    // The length is given because the second byte is zero and would end the text if it were taken
    // as a C string.
    EXPECT_EQ(Bytes.substr(0, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(Bytes.substr(10, 4), std::string(4, '\0'));
}

class TitleStorageShortKeyTest : public TitleStorageTest
{
protected:
    // Drops one byte of the key. The platforms still start and log in with it, so the fault first
    // shows when a file is read.
    TitleStorageShortKeyTest() { KeyText = std::string(EncryptionKey).substr(0, 62); }
};

TEST_F(TitleStorageShortKeyTest, AKeyOf31BytesCannotRead)
{
    // The backend seals with the full key and the cached copy is current, so the key's length is
    // the only thing that can stop the read.
    PlaceCached(0, "f.txt", Publish("f.txt", "content"));
    EXPECT_EQ(Read(0, "f.txt").Result(), TAV_TitleStorage_EncryptionKeyNotSet);
}

class TitleStorageConfigurationTest : public TitleStorageTest
{
protected:
    // Appended to the base class's text, these keys fall into its open [TitleStorageClient]
    // section.
    TitleStorageConfigurationTest() { ExtraConfig += "MaxSimultaneousReads=-3\nUnusedCachedFileDaysToLive=abc\n"; }
};

TEST_F(TitleStorageConfigurationTest, OutOfRangeAndNonNumericValues)
{
    // The two bad values are treated differently: the negative number gives way to the default of
    // 5, while the text that is no number is read as 0. The last two settings are not configured
    // and show their defaults.
    EXPECT_EQ(Client(0).GetMaxSimultaneousReads(), 5);
    EXPECT_EQ(Client(0).GetUnusedCachedFileDaysToLive(), 0);
    EXPECT_EQ(Client(0).GetAccessLinkDurationSeconds(), 3600);
    EXPECT_EQ(Client(0).GetClearInvalidFileCacheFrequencyDays(), 2);
}
} // namespace
