/// \file The data-storage and title-storage operations: builders on a recording request (paths whose game file
/// names cannot change the target, queries, header order, bodies), the one file-list reader over every shape of
/// answer, and each operation against the local backend's blob store and its links.
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"
#include "Sdk/WebApi/TitleStorage/TitleStorageWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using TavTest::FJournal;
using TavTest::Narrow;
using TavTest::WebMember;

// The code expected when an answer arrives with a success status but its body does not read as the
// model.
constexpr int32 Unrecognized = TAV_UnrecognizedResponse;

// Journal builds one operation on the recording request and returns what was set on it, one text
// per step in order, or an empty journal if no request was made. Answer feeds the operation a
// status and a body and returns the result code.
class StorageWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(StorageWebApiTest, AccessLinkQueriesHeadersAndPaths)
{
    FGetAccessLinkV2Params Params;
    Params.AppName = FWideString(u"deployment/d1");
    Params.Folder = FWideString(u"saves");
    Params.FileSlug = FWideString(u"slot1");
    // With Full unset the URL has no query at all, not even a "?". The expected steps run in the
    // order the builder takes them: URL, verb, then headers.
    EXPECT_EQ(Journal<FGetAccessLinkV2Operation>(Params),
              (FJournal{"url https://base.test/v2/access/deployment/d1/saves/slot1", "verb GET",
                        "Accept: application/json"}));
    // An optional that holds false is still sent. Unset and false are different requests, so the
    // item must depend on whether the value is set, not on the value itself.
    Params.Full = false;
    EXPECT_EQ(Journal<FGetAccessLinkV2Operation>(Params).front(),
              "url https://base.test/v2/access/deployment/d1/saves/slot1?full=false");
    Params.GetDuration = 60;
    Params.PutDuration = -5;
    Params.Signature = FWideString(u"s g/=");
    // This number does not fit in 32 bits, so it shows that the expiration stays 64-bit all the
    // way into the query text.
    Params.Expiration = 9000000000LL;
    // A set but empty value still sends the header, with nothing after the colon. Only an unset
    // one leaves the header out, as in the first journal above.
    Params.Locks = FWideString();
    // The query order belongs to the operation and not to the order of assignment: Full was set
    // first but comes third. A space in a query value becomes "+", while "/" and "=" become %2F
    // and %3D.
    EXPECT_EQ(Journal<FGetAccessLinkV2Operation>(Params),
              (FJournal{"url https://base.test/v2/access/deployment/d1/saves/slot1?getDuration=60&putDuration=-5&"
                        "full=false&x-vell-signature=s+g%2F%3D&x-vell-expiration=9000000000",
                        "verb GET", "x-vell-locks: ", "Accept: application/json"}));

    // Game file names are one segment each: none of them moves the request elsewhere.
    struct FCase
    {
        const char16_t* Slug;
        const char* Path; // null: no request
    };
    // An empty slug is accepted here and leaves the path ending at the folder. Unescaped, "#" or
    // "?" would end the path early and "/" would add a segment. A dot segment cannot be rescued by
    // escaping, because a percent-encoded dot means the same as a plain one, so "." and ".." build
    // no request.
    const FCase Cases[] = {
        {u"", "/v2/access/deployment/d1/saves/"},
        {u"save#1", "/v2/access/deployment/d1/saves/save%231"},
        {u"a?b", "/v2/access/deployment/d1/saves/a%3Fb"},
        {u"a/b", "/v2/access/deployment/d1/saves/a%2Fb"},
        {u"100%", "/v2/access/deployment/d1/saves/100%25"},
        {u"\u0001\n", "/v2/access/deployment/d1/saves/%01%0A"},
        {u"..", nullptr},
        {u".", nullptr},
    };
    // No optional is set on these parameters, so the URL ends with the path and can be compared
    // whole.
    FGetAccessLinkV2Params Plain;
    Plain.AppName = Params.AppName;
    Plain.Folder = Params.Folder;
    for (const FCase& Case : Cases)
    {
        Plain.FileSlug = FWideString(Case.Slug);
        // The journal may be empty, so the null case has to be decided before front() is called.
        const FJournal Made = Journal<FGetAccessLinkV2Operation>(Plain);
        if (Case.Path == nullptr)
            EXPECT_TRUE(Made.empty()) << Narrow(Plain.FileSlug);
        else
            EXPECT_EQ(Made.front(), std::string("url https://base.test") + Case.Path);
    }
    // The folder "private/<user>" is two segments, each encoded; a dot segment in it still builds no request.
    Plain.FileSlug = FWideString(u"a/b");
    // The folder keeps its slash as a separator and gets its space as %20, while the slash of the
    // same kind in the file slug becomes %2F. The two path values follow different rules within
    // one URL.
    Plain.Folder = FWideString(u"private/u 1");
    EXPECT_EQ(Journal<FGetAccessLinkV2Operation>(Plain).front(),
              "url https://base.test/v2/access/deployment/d1/private/u%201/a%2Fb");
    Plain.Folder = FWideString(u"private/..");
    EXPECT_TRUE(Journal<FGetAccessLinkV2Operation>(Plain).empty());
}

// The copy has a fixed path and carries its arguments in the body, while the delete carries its
// own in the path. Neither expects a JSON answer, so neither sends an Accept header.
TEST_F(StorageWebApiTest, CopyAndDeleteRequests)
{
    FCopyFileParams Copy;
    Copy.Body.Source = FWideString(u"a");
    Copy.Body.Target = FWideString(u"b");
    EXPECT_EQ(Journal<FCopyFileOperation>(Copy),
              (FJournal{"url https://base.test/v1/copy", "verb POST",
                        "body {\"source\":\"a\",\"target\":\"b\",\"copyMetadata\":false}",
                        "Content-Type: application/json"}));
    Copy.Locks = FWideString(u"l1");
    // A fresh body shows that empty names are written as "" and not left out, and that
    // copyMetadata is written whether true or false. The lock header comes between the verb and
    // the body.
    Copy.Body = FCopyFileRequestModel();
    Copy.Body.bCopyMetadata = true;
    EXPECT_EQ(
        Journal<FCopyFileOperation>(Copy),
        (FJournal{"url https://base.test/v1/copy", "verb POST", "x-vell-locks: l1",
                  "body {\"source\":\"\",\"target\":\"\",\"copyMetadata\":true}", "Content-Type: application/json"}));
    // The model's own text must be the same as the body recorded on the request above.
    EXPECT_EQ(Narrow(Copy.Body.ToJsonText()), "{\"source\":\"\",\"target\":\"\",\"copyMetadata\":true}");

    FDeleteDataParams Delete;
    Delete.AppName = FWideString(u"deployment/d1");
    Delete.Folder = FWideString(u"saves");
    Delete.FileSlug = FWideString(u"a?b");
    EXPECT_EQ(Journal<FDeleteDataOperation>(Delete),
              (FJournal{"url https://base.test/v1/data/deployment/d1/saves/a%3Fb", "verb DELETE"}));
    // An empty file name would delete at the folder: no request, one Warning.
    Delete.FileSlug = FWideString();
    EXPECT_TRUE(Journal<FDeleteDataOperation>(Delete).empty());
    // The same empty name was accepted by the access-link GET; for a DELETE it is refused, and the
    // warning must be logged exactly once.
    EXPECT_EQ(CountLines(u"No request made: a path value cannot be sent (empty segment). ServiceName=[DataStorage], "
                         u"OperationName=[DeleteData]"),
              1);

    // Neither reads the body.
    EXPECT_EQ(Answer<FCopyFileOperation>(Copy, 200, "not json"), TAV_Success);
    // A usable name is needed again, since the empty one above yields no request that could be
    // answered.
    Delete.FileSlug = FWideString(u"f");
    // An empty 204 is a success because there is no model to read. The file-list reader below
    // refuses an empty body.
    EXPECT_EQ(Answer<FDeleteDataOperation>(Delete, 204, ""), TAV_Success);
}

// A bulk match names its files in the body, so its path stops at the folder with a trailing slash.
// A tag match puts the tag itself in the path, where it is escaped like a file name.
TEST_F(StorageWebApiTest, MatchRequests)
{
    FMatchBulkPathLinkParams Match;
    Match.AppName = FWideString(u"deployment/d1");
    Match.Folder = FWideString(u"titlestorage");
    Match.GetDuration = 60;
    Match.PutDuration = 60;
    Match.Locks = FWideString();
    EXPECT_EQ(Journal<FMatchBulkPathLinkOperation>(Match),
              (FJournal{"url https://base.test/v2/match/deployment/d1/titlestorage/?getDuration=60&putDuration=60",
                        "verb POST", "x-vell-locks: ", "body {\"files\":[]}", "Content-Type: application/json",
                        "Accept: application/json"}));
    Match.GetDuration = 3600;
    // Resetting an optional takes its item or header away again: the next journal has neither
    // putDuration nor x-vell-locks.
    Match.PutDuration.Reset();
    Match.Locks.Reset();
    Match.Body.Files = TArray<FWideString>{FWideString(u"a \"b\""), FWideString(u"c")};
    EXPECT_EQ(Journal<FMatchBulkPathLinkOperation>(Match),
              (FJournal{"url https://base.test/v2/match/deployment/d1/titlestorage/?getDuration=3600", "verb POST",
                        "body {\"files\":[\"a \\\"b\\\"\",\"c\"]}", "Content-Type: application/json",
                        "Accept: application/json"}));

    FMatchTagParams Tag;
    Tag.AppName = FWideString(u"deployment/d1");
    Tag.Folder = FWideString(u"titlestorage");
    Tag.Tag = FWideString(u"t#1");
    // The unset tag list writes no member, so the body is "{}". Once the list is set but empty,
    // the body becomes {"tags":[]}.
    EXPECT_EQ(Journal<FMatchTagOperation>(Tag),
              (FJournal{"url https://base.test/v2/tag/deployment/d1/titlestorage/t%231", "verb POST", "body {}",
                        "Content-Type: application/json", "Accept: application/json"}));
    Tag.Body.Tags = TArray<FWideString>();
    // Index 2 is the body, after the URL and the verb.
    EXPECT_EQ(Journal<FMatchTagOperation>(Tag)[2], "body {\"tags\":[]}");
}

// A single bad member makes the whole answer unrecognized. Each body goes through two operations
// of different services, which must agree on the code.
TEST_F(StorageWebApiTest, FileListReadsWholeOrNotAtAll)
{
    const std::string Link = "{\"url\":\"https://x/blob/1\",\"expiresAt\":\"2026-12-17T10:00:00.000Z\"}";
    // The text stops after "size": on purpose, so that each case adds its own value and the
    // closing brace.
    const std::string Meta = "{\"hash\":\"h\",\"lastModified\":\"2026-12-17T10:00:00Z\",\"size\":";
    // Builds a list of one file that has both paths but no fileLocked; the caller adds that and
    // any other members, each starting with a comma.
    auto File = [](const std::string& Members)
    { return "{\"files\":[{\"fullPath\":\"a/f\",\"filePath\":\"f\"" + Members + "}]}"; };
    struct FCase
    {
        std::string Body;
        int32 Code;
    };
    // The files array and each file's fileLocked are required, while links, metadata and
    // throttling may be null or absent. A link or throttling record that is present must be
    // complete. Booleans and numbers stand in for each other, so 1 is a lock and true is a size,
    // but text does not. The size 1.0e19 fails because it is above the 64-bit maximum of about
    // 9.22e18.
    const FCase Cases[] = {
        {"{\"files\":[]}", TAV_Success},
        {"{\"files\":[],\"throttling\":null}", TAV_Success},
        {"{}", Unrecognized},
        {"{\"files\":null}", Unrecognized},
        {"{\"files\":{}}", Unrecognized},
        {File(",\"fileLocked\":false"), TAV_Success},
        {File(""), Unrecognized},
        {File(",\"fileLocked\":1,\"getLink\":null"), TAV_Success},
        {File(",\"fileLocked\":false,\"getLink\":{\"url\":\"u\"}"), Unrecognized},
        {File(",\"fileLocked\":false,\"putLink\":{\"url\":\"u\",\"expiresAt\":\"soon\"}"), Unrecognized},
        {File(",\"fileLocked\":false,\"getLink\":" + Link + ",\"metadata\":" + Meta + "12}"), TAV_Success},
        {File(",\"fileLocked\":false,\"metadata\":" + Meta + "\"12\"}"), Unrecognized},
        {File(",\"fileLocked\":false,\"metadata\":" + Meta + "1.0e19}"), Unrecognized},
        {File(",\"fileLocked\":false,\"metadata\":" + Meta + "true}"), TAV_Success},
        {File(",\"fileLocked\":\"no\""), Unrecognized},
        {"{\"files\":[],\"throttling\":{\"folderThrottled\":true,\"maxFileSizeBytes\":1,\"maxFolderSizeBytes\":2}}",
         Unrecognized},
        {"{\"files\":[{\"fullPath\":\"a\",\"filePath\":5,\"fileLocked\":true}]}", Unrecognized},
        {"", Unrecognized},
        {"[]", Unrecognized},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FGetAccessLinkV2Operation>(FGetAccessLinkV2Params(), 200, Case.Body.c_str()), Case.Code)
            << Case.Body;
        EXPECT_EQ(Answer<FMatchBulkPathLinkOperation>(FMatchBulkPathLinkParams(), 200, Case.Body.c_str()), Case.Code)
            << Case.Body;
    }
    // Thirteen of the nineteen rows are unrecognized, and each logs one line for this operation. A
    // new failing row raises this number.
    EXPECT_EQ(CountLines(u"ServiceName=[TitleStorage], OperationName=[MatchBulkPathLink]"), 13);

    FDataStorageFileListModel Model;
    // "Files", "FullPath" and "FilePath" are capitalized here to show that member names match in
    // any letter case.
    const std::string Full = "{\"Files\":[{\"FullPath\":\"a/f\",\"FilePath\":\"f\",\"getLink\":" + Link +
                             ",\"putLink\":null,\"metadata\":" + Meta +
                             "true},\"fileLocked\":1}],\"throttling\":{\"folderThrottled\":0,\"maxFileSizeBytes\":"
                             "9007199254740993,\"maxFolderSizeBytes\":2,\"maxFileCount\":true}}";
    ASSERT_EQ(Answer<FGetAccessLinkV2Operation>(FGetAccessLinkV2Params(), 200, Full.c_str(), &Model), TAV_Success);
    ASSERT_EQ(Model.Files.Num(), 1);
    const FDataStorageFileModel& Read = Model.Files[0];
    EXPECT_EQ(Read.FilePath, FWideString(u"f"));
    EXPECT_EQ(Read.GetLink.GetValue().Url, FWideString(u"https://x/blob/1"));
    EXPECT_FALSE(Read.PutLink.IsSet());
    EXPECT_EQ(Read.Metadata.GetValue().Size, 1);
    EXPECT_TRUE(Read.bFileLocked);
    // The number is 2^53 + 1, which a double cannot hold. Reading it through floating point would
    // give a neighbouring value.
    EXPECT_EQ(Model.Throttling.GetValue().MaxFileSizeBytes, 9007199254740993LL);
    EXPECT_EQ(Model.Throttling.GetValue().MaxFileCount, 1);
}

// ---- Against the local backend --------------------------------------------------------------------------------

class StorageWebApiWire : public TavTest::FWebBackendTest
{
protected:
    // The path of a link of this backend (the part after its URL).
    static std::string LinkPath(const FWideString& Url)
    {
        const std::string Text = Narrow(Url);
        const std::string Base = Backend().Url();
        // rfind from position 0 is a prefix test. A link that starts with the backend's URL loses
        // that part; any other link gives an empty string.
        return Text.rfind(Base, 0) == 0 ? Text.substr(Base.size()) : std::string();
    }
    // The backend serves a product user's folder to that user's bearer only.
    void SetUp() override
    {
        FWebBackendTest::SetUp();
        const FJsonVariant Token =
            TavTest::ParseWebJson(Backend().Control("POST", "/control/datastorage/token", "{\"user\":\"puid1\"}"));
        // The token is for user puid1, whose folder private/puid1 is the one that the player-file
        // test uses.
        Bearer = u"Bearer " + *Token.GetMember(u"access_token").GetString();
    }
    FHttpRequestPtr WithBearer(FHttpRequestPtr Request) const
    {
        // A builder returns null when it makes no request, so the null is passed on and no header
        // is set on it.
        if (Request)
            Request->SetHeader(FWideString(u"Authorization"), Bearer);
        return Request;
    }
    // Asks for the links of one file, or with an empty slug for the whole folder, and returns the
    // result code with the answer in Model. Full is set only when wanted, so a plain call sends no
    // such query item.
    int32 Access(const char16_t* Slug, FDataStorageFileListModel& Model, bool bFull = false)
    {
        FGetAccessLinkV2Params Params;
        Params.AppName = FWideString(u"deployment/d1");
        Params.Folder = FWideString(u"private/puid1");
        Params.FileSlug = FWideString(Slug);
        Params.GetDuration = 60;
        Params.PutDuration = 60;
        if (bFull)
            Params.Full = true;
        return Send<FDataStorageFileListModel>(
            [&](auto&& Done)
            { return WithBearer(DataStorageWebApi::GetAccessLinkV2(*Platform, Params, std::move(Done))); },
            &Model);
    }

    FWideString Bearer;
};

// The steps share one store and depend on their order: the upload gives the copy its source, and
// the copy gives the delete its target.
TEST_F(StorageWebApiWire, PlayerFilesWriteListCopyAndDelete)
{
    FDataStorageFileListModel Model;
    ASSERT_EQ(Access(u"save#1", Model), TAV_Success);
    const FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(WebMember(Sent, u"raw_path"), "/datastorage/v2/access/deployment/d1/private/puid1/save%231");
    EXPECT_EQ(WebMember(Sent, u"raw_query"), "getDuration=60&putDuration=60");
    // A file that does not exist yet still gets an entry with a put link, which is how it can be
    // written. The absent metadata is what marks it as not stored.
    ASSERT_EQ(Model.Files.Num(), 1);
    EXPECT_EQ(Model.Files[0].FullPath, FWideString(u"deployment/d1/private/puid1/save#1"));
    EXPECT_FALSE(Model.Files[0].Metadata.IsSet());
    ASSERT_TRUE(Model.Files[0].PutLink.IsSet());
    ASSERT_TRUE(Model.Throttling.IsSet());
    // The link is fetched without any token: the backend's blob route takes it as it is.
    Backend().Control("PUT", LinkPath(Model.Files[0].PutLink.GetValue().Url), "twelve bytes");

    ASSERT_EQ(Access(u"save#1", Model, true), TAV_Success);
    ASSERT_TRUE(Model.Files[0].Metadata.IsSet() && Model.Files[0].GetLink.IsSet());
    // "twelve bytes" is 12 characters long, so the size comes from the upload made through the
    // link.
    EXPECT_EQ(Model.Files[0].Metadata.GetValue().Size, 12);
    EXPECT_EQ(Backend().Control("GET", LinkPath(Model.Files[0].GetLink.GetValue().Url), ""), "twelve bytes");

    FCopyFileParams Copy;
    // The copy names files by full path in a JSON body, so "#" and "?" stay as they are, unlike in
    // a URL.
    Copy.Body.Source = FWideString(u"deployment/d1/private/puid1/save#1");
    Copy.Body.Target = FWideString(u"deployment/d1/private/puid1/a?b");
    EXPECT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return WithBearer(DataStorageWebApi::CopyFile(*Platform, Copy, std::move(Done))); }),
              TAV_Success);
    ASSERT_EQ(Access(u"", Model), TAV_Success);
    ASSERT_EQ(Model.Files.Num(), 2);
    EXPECT_EQ(Model.Files[0].FilePath, FWideString(u"a?b"));

    FDeleteDataParams Delete;
    Delete.AppName = FWideString(u"deployment/d1");
    Delete.Folder = FWideString(u"private/puid1");
    Delete.FileSlug = FWideString(u"a?b");
    const auto SendDelete = [&]
    {
        return Send<FWebNoModel>(
            [&](auto&& Done) { return WithBearer(DataStorageWebApi::DeleteData(*Platform, Delete, std::move(Done))); });
    };
    EXPECT_EQ(SendDelete(), TAV_Success);
    EXPECT_EQ(WebMember(TavTest::LastBackendRequest(), u"raw_path"),
              "/datastorage/v1/data/deployment/d1/private/puid1/a%3Fb");
    // Deleting the same file again reports not found, which proves that the first call removed it.
    EXPECT_EQ(SendDelete(), TAV_NotFound);
    ASSERT_EQ(Access(u"", Model), TAV_Success);
    EXPECT_EQ(Model.Files.Num(), 1);

    // The throttling record is read as the backend holds it.
    Backend().Control("PUT", "/control/storage-throttling",
                      "{\"folderThrottled\":true,\"maxFileSizeBytes\":5,\"maxFolderSizeBytes\":6,\"maxFileCount\":7}");
    ASSERT_EQ(Access(u"", Model), TAV_Success);
    EXPECT_TRUE(Model.Throttling.GetValue().bFolderThrottled);
    EXPECT_EQ(Model.Throttling.GetValue().MaxFileCount, 7);
}

TEST_F(StorageWebApiWire, TitleFilesMatchByNameAndTag)
{
    Backend().Control("PUT", "/control/titlestorage",
                      "{\"path\":\"deployment/d1/titlestorage/motd.txt\",\"text\":\"hello\",\"tags\":[\"news\"]}");
    Backend().Control("PUT", "/control/titlestorage",
                      "{\"path\":\"deployment/d1/titlestorage/map.bin\",\"text\":\"xy\",\"tags\":[\"maps\"]}");
    FMatchBulkPathLinkParams Match;
    Match.AppName = FWideString(u"deployment/d1");
    Match.Folder = FWideString(u"titlestorage");
    Match.GetDuration = 3600;
    // One name exists and one does not. The unknown name is no error; it is just left out of the
    // answer, which therefore has one file.
    Match.Body.Files = TArray<FWideString>{FWideString(u"motd.txt"), FWideString(u"absent")};
    FFileAccessResponseModel Model;
    ASSERT_EQ(Send<FFileAccessResponseModel>(
                  [&](auto&& Done)
                  { return WithBearer(TitleStorageWebApi::MatchBulkPathLink(*Platform, Match, std::move(Done))); },
                  &Model),
              TAV_Success);
    ASSERT_EQ(Model.Files.Num(), 1);
    EXPECT_FALSE(Model.Files[0].PutLink.IsSet());
    EXPECT_EQ(Backend().Control("GET", LinkPath(Model.Files[0].GetLink.GetValue().Url), ""), "hello");
    FJsonVariant Sent = TavTest::LastBackendRequest();
    Sent = TavTest::ParseWebJson(Backend().Requests());
    // The first entry is taken because the blob was fetched after the match request, so the match
    // need not be the last one.
    const FJsonVariant& First = (*Sent.GetArray())[0];
    EXPECT_EQ(WebMember(First, u"raw_path"), "/titlestorage/v2/match/deployment/d1/titlestorage/");
    EXPECT_EQ(WebMember(First, u"body"), "{\"files\":[\"motd.txt\",\"absent\"]}");

    FMatchTagParams Tag;
    Tag.AppName = Match.AppName;
    Tag.Folder = Match.Folder;
    Tag.Body.Tags = TArray<FWideString>{FWideString(u"maps")};
    ASSERT_EQ(Send<FFileAccessResponseModel>(
                  [&](auto&& Done)
                  { return WithBearer(TitleStorageWebApi::MatchTag(*Platform, Tag, std::move(Done))); },
                  &Model),
              TAV_Success);
    // The model still held the earlier match. A count of one shows that reading replaces the list
    // and does not add to it.
    ASSERT_EQ(Model.Files.Num(), 1);
    EXPECT_EQ(Model.Files[0].FilePath, FWideString(u"map.bin"));
    EXPECT_EQ(Model.Files[0].Metadata.GetValue().Size, 2);
}
} // namespace
