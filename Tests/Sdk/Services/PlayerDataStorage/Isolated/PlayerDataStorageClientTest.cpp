/// \file The PlayerDataStorage component through its exported functions, two players logged in through Connect
/// against the local test backend, in a process of its own (the account-id registry is process-wide): the refusals
/// with their timing, lines and usage outcomes, the metadata queries and cache, copies out, duplicate and delete,
/// cache deletion and the invalid-cache cleaner.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTestFixture.h"

#include <gtest/gtest.h>

namespace
{

// ---- Refusals -----------------------------------------------------------------------------------------------

struct FRefusal
{
    // Label for SCOPED_TRACE, so that a failure inside the loop names its row.
    const char* What;
    int32 Version;
    int32 UserKind; // 0 logged in, 1 unknown, 2 logged out
    const char* Name;
    TAV_EResult Code;
    // Index into the vector that Usage returns. In the checks below, slot 0 counts successes, 1
    // failed results, 2 invalid usage and 4 retries.
    int32 Outcome;
    // A fragment of the expected log line; the rows give just the part that identifies the rule.
    const char16_t* Line;
};

// One character over the limit of 64. It has to be a namespace-scope object defined before the
// table: NameRefusals keeps the pointer from c_str(), and objects of one source file are
// initialized in the order of their definitions.
const std::string TooLong(65, 'a');
// Each row breaks one rule and keeps the others, so the code can be traced to that rule. In "a b"
// the space is code point 0x20 at index 1, as the line reports it.
const FRefusal NameRefusals[] = {
    {"version", 2, 0, "a.dat", TAV_IncompatibleVersion, 2, u"version specified (2), expected range (1 to 1)"},
    {"unknown user", 1, 1, "a.dat", TAV_InvalidUser, 2, u"LocalUserId reason: is not a valid account id"},
    {"logged out", 1, 2, "a.dat", TAV_InvalidAuth, 2, u"LocalUserId reason: is not logged in"},
    {"empty name", 1, 0, "", TAV_PlayerDataStorage_FilenameInvalid, 2, u"File name or tag name is empty or invalid."},
    {"leading slash", 1, 0, "/a", TAV_PlayerDataStorage_FilenameInvalid, 2, u"is empty or invalid."},
    {"dot segment", 1, 0, "a/../b", TAV_PlayerDataStorage_FilenameInvalid, 2, u"is empty or invalid."},
    {"last slash", 1, 0, "a/", TAV_PlayerDataStorage_FilenameInvalid, 2, u"is empty or invalid."},
    {"space", 1, 0, "a b", TAV_PlayerDataStorage_FilenameInvalidChars, 2, u"invalid code point '0x20' at index '1'"},
    {"too long", 1, 0, TooLong.c_str(), TAV_PlayerDataStorage_FilenameLengthInvalid, 2, u"too long (exceeds 64)"},
};

TEST_F(PlayerDataStorageTest, AsynchronousRefusalsArriveOnALaterTickWithLineCodeAndUsage)
{
    // Turns the row's number into a handle at run time, because the users exist in the fixture and
    // not yet when the static table is built.
    const auto UserOf = [this](int32 Kind) {
        return Kind == 0 ? Users[0].Handle : Kind == 1 ? UnknownUser() : LoggedOutUser();
    };
    for (const FRefusal& Case : NameRefusals)
    {
        SCOPED_TRACE(Case.What);
        // Several rows expect the same text, so lines captured for an earlier row must not be left
        // to satisfy a later one.
        Lines.clear();
        // The usage counters keep growing through the loop. The values from before the calls are
        // kept and the check is for exactly one more.
        const std::vector<int> QueryBefore = Usage(0, u"TAV_PlayerDataStorage_QueryFile");
        const std::vector<int> DeleteBefore = Usage(0, u"TAV_PlayerDataStorage_DeleteFile");
        const std::vector<int> DuplicateBefore = Usage(0, u"TAV_PlayerDataStorage_DuplicateFile");
        FQueryCapture::Calls.clear();
        FDeleteCapture::Calls.clear();
        FDuplicateCapture::Calls.clear();
        StartQuery(0, Case.Name, Case.Version, UserOf(Case.UserKind));
        StartDelete(0, Case.Name, Case.Version, UserOf(Case.UserKind));
        // The destination is a valid name, which leaves the source name, the version or the user
        // as the reason for the refusal.
        StartDuplicate(0, Case.Name, "copy.dat", Case.Version, UserOf(Case.UserKind));
        // The three refusals need no answer from the backend, so one round of ticks delivers them
        // and no waiting loop is used.
        TickBoth();
        ASSERT_EQ(FQueryCapture::Calls.size(), 1u);
        ASSERT_EQ(FDeleteCapture::Calls.size(), 1u);
        ASSERT_EQ(FDuplicateCapture::Calls.size(), 1u);
        EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_EQ(FDeleteCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_EQ(FDuplicateCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_EQ(FQueryCapture::Calls[0].ClientData, &Marker);
        // The callback hands back the handle the caller passed, even when that handle was the
        // reason for the refusal.
        EXPECT_EQ(FQueryCapture::Calls[0].LocalUserId, UserOf(Case.UserKind));
        EXPECT_TRUE(Logged(Case.Line));
        EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_QueryFile")[Case.Outcome], QueryBefore[Case.Outcome] + 1);
        EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteFile")[Case.Outcome], DeleteBefore[Case.Outcome] + 1);
        EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DuplicateFile")[Case.Outcome], DuplicateBefore[Case.Outcome] + 1);
        // Version and user passed in these rows, so the name was what failed, and just then do the
        // lines about the filename option appear.
        if (Case.UserKind == 0 && Case.Version == 1)
        {
            // The operation's own line follows the rule's, except DeleteFile's, which has none.
            EXPECT_TRUE(Logged(u"TAV_PlayerDataStorage_QueryFileOptions.Filename reason: is not a valid filename"));
            EXPECT_TRUE(
                Logged(u"TAV_PlayerDataStorage_DuplicateFileOptions.SourceFilename reason: is not a valid filename"));
            EXPECT_FALSE(Logged(u"TAV_PlayerDataStorage_DeleteFileOptions.Filename"));
        }
    }
    // Nothing went to the backend.
    EXPECT_EQ(CountRequests("GET", "/datastorage/"), 0);
    EXPECT_EQ(CountRequests("DELETE", "/datastorage/"), 0);

    // QueryFileList: its versions are 1 and 2; a refusal carries a FileCount of 0.
    const struct
    {
        // 0 and 3 lie on either side of the accepted versions. The two user cases use 2 and 1, so
        // both accepted versions are seen to get as far as the user check.
        int32 Version;
        TAV_ProductUserId User;
        TAV_EResult Code;
    } ListCases[] = {{0, Users[0].Handle, TAV_IncompatibleVersion},
                     {3, Users[0].Handle, TAV_IncompatibleVersion},
                     {2, UnknownUser(), TAV_InvalidUser},
                     {1, LoggedOutUser(), TAV_InvalidAuth}};
    for (const auto& Case : ListCases)
    {
        FListCapture::Calls.clear();
        StartList(0, Case.Version, Case.User);
        TickBoth();
        ASSERT_EQ(FListCapture::Calls.size(), 1u);
        EXPECT_EQ(FListCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_EQ(FListCapture::Calls[0].FileCount, 0u);
    }
    // One count of invalid usage for each of the four cases above.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_QueryFileList")[2], 4);
}

TEST_F(PlayerDataStorageTest, DuplicateChecksTheDestinationAfterTheSourceAndRefusesTheSameNameInOtherCase)
{
    // The source is valid in both rows. "SAVE.DAT" differs from "save.dat" in case alone and names
    // the same file, so the copy is refused with TAV_NoChange instead of reaching the backend as a
    // second name.
    const struct
    {
        const char* Source;
        const char* Destination;
        TAV_EResult Code;
        const char16_t* Line;
    } Cases[] = {
        {"save.dat", "bad name", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"DuplicateFileOptions.DestinationFilename reason: is not a valid filename"},
        {"save.dat", "SAVE.DAT", TAV_NoChange, u"DestinationFilename reason: must be different than SourceFilename"},
    };
    for (const auto& Case : Cases)
    {
        FDuplicateCapture::Calls.clear();
        StartDuplicate(0, Case.Source, Case.Destination);
        TickBoth();
        ASSERT_EQ(FDuplicateCapture::Calls.size(), 1u);
        EXPECT_EQ(FDuplicateCapture::Calls[0].ResultCode, Case.Code);
        EXPECT_TRUE(Logged(Case.Line));
    }
    // Both refusals count as invalid usage, slot 2, and not as failed operations.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DuplicateFile")[2], 2);
}

TEST_F(PlayerDataStorageTest, SynchronousCallsReturnTheirCodeAndLeaveTheOutParameter)
{
    // A marker address that is compared and not dereferenced. Unlike a null start value, it also
    // exposes a call that writes null to the out parameter when it refuses.
    TAV_PlayerDataStorage_FileMetadata* const Untouched = reinterpret_cast<TAV_PlayerDataStorage_FileMetadata*>(8);
    const struct
    {
        const char* What;
        int32 Version;
        TAV_ProductUserId User;
        int32_t Index;
        const char* Name;
        // The three calls of a row can end differently. With index -1 and the name "a b" the count
        // still succeeds, as it takes neither of them, the index copy finds nothing and the name
        // copy refuses the space.
        TAV_EResult CountCode;
        TAV_EResult IndexCode;
        TAV_EResult NameCode;
        const char16_t* Line;
    } Cases[] = {
        {"version", 2, Users[0].Handle, 0, "a.dat", TAV_IncompatibleVersion, TAV_IncompatibleVersion,
         TAV_IncompatibleVersion, u"Incompatible TAV_PlayerDataStorage_CopyFileMetadataAtIndex version"},
        {"unknown user", 1, UnknownUser(), 0, "a.dat", TAV_InvalidUser, TAV_InvalidUser, TAV_InvalidUser,
         u"CopyFileMetadataByFilenameOptions.LocalUserId reason: is not a valid account id"},
        {"logged out", 1, LoggedOutUser(), 0, "a.dat", TAV_InvalidAuth, TAV_InvalidAuth, TAV_InvalidAuth,
         u"GetFileMetadataCountOptions.LocalUserId reason: is not logged in"},
        {"negative index, bad name", 1, Users[0].Handle, -1, "a b", TAV_Success, TAV_NotFound,
         TAV_PlayerDataStorage_FilenameInvalidChars,
         u"CopyFileMetadataAtIndexOptions.Index reason: cannot be negative"},
        {"nothing cached", 1, Users[0].Handle, 0, "a.dat", TAV_Success, TAV_NotFound, TAV_NotFound,
         u"File metadata not found. RequestedIndex=[0]"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const TAV_PlayerDataStorage_GetFileMetadataCountOptions CountOptions{Case.Version, Case.User};
        // -7 is no possible count, so it shows whether the call wrote at all: a refusal leaves it,
        // while a success overwrites it with 0 because nothing is cached yet.
        int32_t Counted = -7;
        EXPECT_EQ(TAV_PlayerDataStorage_GetFileMetadataCount(Handle(0), &CountOptions, &Counted), Case.CountCode);
        EXPECT_EQ(Counted, Case.CountCode == TAV_Success ? 0 : -7);
        const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions IndexOptions{Case.Version, Case.User, Case.Index};
        // The same pointer goes through both copy calls, and the single check after them covers
        // both.
        TAV_PlayerDataStorage_FileMetadata* Out = Untouched;
        EXPECT_EQ(TAV_PlayerDataStorage_CopyFileMetadataAtIndex(Handle(0), &IndexOptions, &Out), Case.IndexCode);
        const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions NameOptions{Case.Version, Case.User, Case.Name};
        EXPECT_EQ(TAV_PlayerDataStorage_CopyFileMetadataByFilename(Handle(0), &NameOptions, &Out), Case.NameCode);
        EXPECT_EQ(Out, Untouched);
        EXPECT_TRUE(Logged(Case.Line));
    }
    // Every refusal counts as invalid usage, every answer as a success.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_CopyFileMetadataAtIndex"), (std::vector<int>{0, 0, 5, 0, 0}));
    // The count call accepts the last two rows and refuses the first three. The two copy calls
    // return no entry in any of the five rows, and their TAV_NotFound also lands in the invalid
    // usage slot.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_GetFileMetadataCount"), (std::vector<int>{2, 0, 3, 0, 0}));
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_CopyFileMetadataByFilename"), (std::vector<int>{0, 0, 5, 0, 0}));

    // A null out pointer stops in the wrapper: its line, TAV_InvalidParameters, nothing counted.
    const TAV_PlayerDataStorage_GetFileMetadataCountOptions CountOptions{1, Users[0].Handle};
    EXPECT_EQ(TAV_PlayerDataStorage_GetFileMetadataCount(Handle(0), &CountOptions, nullptr), TAV_InvalidParameters);
    // The wrapper logs under its own category, LogTAV, so its line is searched for there.
    bool bWrapperLine = false;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAV"))
        bWrapperLine |= Line == u"TAV_PlayerDataStorage_GetFileMetadataCount - One or more parameters are null";
    EXPECT_TRUE(bWrapperLine);
    // Still 3 from the table above: the call with the null pointer did not reach the counting.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_GetFileMetadataCount")[2], 3);
}

// ---- Queries ------------------------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTest, QueriesFillTheCacheAndCopiesComeOutInNameOrder)
{
    // The two sizes lie on either side of the 44 header bytes: 100 - 44 leaves 56 bytes of data,
    // while 10 is less than the header and must give 0 instead of wrapping below zero.
    PlaceFile(0, "save.dat", std::string(100, 's'));
    PlaceFile(0, "tiny.dat", std::string(10, 't'));
    ASSERT_EQ(Query(0, "save.dat"), TAV_Success);
    EXPECT_EQ(FQueryCapture::Calls.back().ClientData, &Marker);
    EXPECT_EQ(FQueryCapture::Calls.back().LocalUserId, Users[0].Handle);
    // The lookup ignores case, but the copy carries the name as stored, "save.dat", and not as
    // asked for.
    const std::optional<FCopied> Save = ByName(0, "SAVE.DAT");
    ASSERT_TRUE(Save);
    EXPECT_EQ(Save->ApiVersion, 3);
    EXPECT_EQ(Save->Filename, "save.dat");
    EXPECT_EQ(Save->FileSizeBytes, 100u);
    EXPECT_EQ(Save->UnencryptedDataSizeBytes, 56u);
    EXPECT_EQ(Save->MD5Hash, "457b8dbfd7bc089aceee2e69a735d9c2");
    EXPECT_GT(Save->LastModifiedTime, 1'600'000'000);

    // A name the backend lists with links only is stored but not counted.
    ASSERT_EQ(Query(0, "reserved.dat"), TAV_NotFound);
    // The query answers TAV_NotFound and still leaves an entry behind, which is why the count
    // below is 3 and not 2.
    EXPECT_TRUE(Logged(u"All returned metadata items were ignored."));
    ASSERT_EQ(Query(0, "tiny.dat"), TAV_Success);
    EXPECT_EQ(Count(0), 3);
    // Indices follow the names and not the order of the queries: reserved.dat is 0, save.dat 1 and
    // tiny.dat 2. An entry without metadata shows size 0, an empty hash and a time of -1.
    const std::optional<FCopied> Reserved = AtIndex(0, 0);
    ASSERT_TRUE(Reserved);
    EXPECT_EQ(Reserved->Filename, "reserved.dat");
    EXPECT_EQ(Reserved->FileSizeBytes, 0u);
    EXPECT_EQ(Reserved->MD5Hash, "");
    EXPECT_EQ(Reserved->LastModifiedTime, -1);
    EXPECT_EQ(AtIndex(0, 2)->UnencryptedDataSizeBytes, 0u) << "44 bytes of header or less leave nothing";
    // The index equal to the count is the first one out of range, and it is refused with a line
    // that gives both numbers.
    EXPECT_FALSE(AtIndex(0, 3));
    EXPECT_TRUE(Logged(u"index bigger than number of files. RequestedIndex=[3], NumberOfFiles=[3]"));

    // The list carries links only: the complete entries keep their metadata and only renew their links.
    const TAV_PlayerDataStorage_QueryFileListCallbackInfo Listed = List(0, 1);
    EXPECT_EQ(Listed.ResultCode, TAV_Success);
    // FileCount is the number of files this answer counted and not the size of the cache: it
    // leaves out reserved.dat, which the cache still holds as its third entry.
    EXPECT_EQ(Listed.FileCount, 2u);
    EXPECT_EQ(ByName(0, "save.dat")->FileSizeBytes, 100u);
    EXPECT_EQ(Count(0), 3);
    // save.dat and tiny.dat are the two successes; reserved.dat is the one failed result, although
    // its entry was stored.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_QueryFile"), (std::vector<int>{2, 1, 0, 0, 0}));
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_QueryFileList"), (std::vector<int>{1, 0, 0, 0, 0}));
}

TEST_F(PlayerDataStorageTest, AnEmptyListIsNotFoundForVersionOneAndSuccessForVersionTwo)
{
    // Nothing was placed for the second player, so its folder is empty. The versions differ in the
    // result code and agree on a FileCount of 0.
    const TAV_PlayerDataStorage_QueryFileListCallbackInfo First = List(1, 1);
    EXPECT_EQ(First.ResultCode, TAV_NotFound);
    EXPECT_EQ(First.FileCount, 0u);
    const TAV_PlayerDataStorage_QueryFileListCallbackInfo Second = List(1, 2);
    EXPECT_EQ(Second.ResultCode, TAV_Success);
    EXPECT_EQ(Second.FileCount, 0u);
    // Both are counted by the query's own result.
    EXPECT_EQ(Usage(1, u"TAV_PlayerDataStorage_QueryFileList"), (std::vector<int>{0, 2, 0, 0, 0}));
}

TEST_F(PlayerDataStorageTest, APendingQueryRefusesItsTwinUntilItsFinalResultAndARetryKeepsItPending)
{
    PlaceFile(0, "save.dat", "abc");
    FQueryCapture::Calls.clear();
    StartQuery(0, "save.dat");
    StartQuery(0, "SAVE.DAT");
    // A different name is not held up by the pending one; its callback is the third that the wait
    // below needs.
    StartQuery(0, "other.dat");
    ASSERT_TRUE(TickUntil([] { return FQueryCapture::Calls.size() == 3; }));
    // The refusal needs no backend answer and so arrives before the results of the two queries
    // that were sent. Its line shows the name in the caller's spelling although the match ignored
    // case.
    EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, TAV_AlreadyPending);
    EXPECT_TRUE(Logged(u"Attempted to query file when such query is already pending. Filename=[SAVE.DAT]"));

    // One 503 with "Retry-After: 0": the game hears 19, then the result; the name is pending in between.
    Backend().Control("POST", "/control/inject",
                      R"({"route":"datastorage-access","status":503,"retry_after":0,"count":1})");
    FQueryCapture::Calls.clear();
    StartQuery(0, "save.dat");
    // Stops at the first callback, the notice of the retry. The query is then still running, which
    // is the moment the next StartQuery has to hit.
    ASSERT_TRUE(TickUntil([] { return !FQueryCapture::Calls.empty(); }));
    EXPECT_EQ(FQueryCapture::Calls[0].ResultCode, TAV_OperationWillRetry);
    StartQuery(0, "save.dat");
    ASSERT_TRUE(TickUntil([] { return FQueryCapture::Calls.size() >= 3; }));
    std::vector<TAV_EResult> Codes;
    for (const auto& Call : FQueryCapture::Calls)
        Codes.push_back(Call.ResultCode);
    // The final result and the refusal of the twin may arrive in either order, so the codes after
    // the first are sorted. The first stays in place, because the retry notice has to come before
    // both.
    std::sort(Codes.begin() + 1, Codes.end());
    EXPECT_EQ(Codes, (std::vector<TAV_EResult>{TAV_OperationWillRetry, TAV_Success, TAV_AlreadyPending}));
    // Slot 4 records the retry apart from the final result of the same query.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_QueryFile")[4], 1) << "the retry counted once";
    EXPECT_EQ(Query(0, "save.dat"), TAV_Success) << "free again";
}

// ---- Duplicate and delete -----------------------------------------------------------------------------------

TEST_F(PlayerDataStorageTest, BackendPathsKeepTheFolderSeparatorsAndTheFileNameOneSegment)
{
    // deployment/<d>/private/<user>/<name>: the folder's "/" separates segments, the name's "/" is encoded.
    PlaceFile(0, "saves/first.sav", "stored bytes");
    // The part of the path that queries and deletions share. The two differ in the prefix before
    // it, v2/access against v1/data.
    const std::string Folder = "/deployment/deployment-1/private/" + IdText(Users[0]) + "/";
    ASSERT_EQ(Query(0, "saves/first.sav"), TAV_Success);
    // "saves/first.sav" has to arrive as "saves%2Ffirst.sav". With a plain "/" the backend would
    // see one more path segment and look for a folder.
    EXPECT_EQ(TavTest::WebMember(TavTest::BackendRequestsOf(u"datastorage-access").back(), u"raw_path"),
              "/datastorage/v2/access" + Folder + "saves%2Ffirst.sav");
    // "stored bytes" has 12 characters, so the size shows that the encoded path led to the right
    // file.
    EXPECT_EQ(ByName(0, "saves/first.sav")->FileSizeBytes, 12u);
    ASSERT_EQ(Delete(0, "saves/first.sav"), TAV_Success);
    EXPECT_EQ(TavTest::WebMember(TavTest::BackendRequestsOf(u"datastorage-delete").back(), u"raw_path"),
              "/datastorage/v1/data" + Folder + "saves%2Ffirst.sav");
    EXPECT_TRUE(BackendFiles(0).empty());
}

TEST_F(PlayerDataStorageTest, ARefusedTokenEndsTheConnectLoginAndTheCallWithAnAuthenticationCode)
{
    // What each player's Connect interface tells the game, in order.
    static std::vector<std::string> Heard;
    // The list is static because the callbacks are plain function pointers and cannot capture a
    // local. Being static, it would keep its content if the test ran again in the same process.
    Heard.clear();
    // Both players listen, so that the checks below also prove that the player whose token was not
    // refused hears nothing.
    for (int32 Index = 0; Index < 2; ++Index)
    {
        const TAV_HConnect Connect = Player(Index).Handle<TAV_HConnect, FConnectClient>();
        const TAV_Connect_AddNotifyAuthExpirationOptions Expiration{1};
        TAV_Connect_AddNotifyAuthExpiration(
            Connect, &Expiration, nullptr,
            [](const TAV_Connect_AuthExpirationCallbackInfo* Info)
            { Heard.push_back("expiration " + IdText(FProductUserId{Info->LocalUserId})); });
        const TAV_Connect_AddNotifyLoginStatusChangedOptions Status{1};
        TAV_Connect_AddNotifyLoginStatusChanged(
            Connect, &Status, nullptr,
            [](const TAV_Connect_LoginStatusChangedCallbackInfo* Info)
            {
                Heard.push_back("status " + IdText(FProductUserId{Info->LocalUserId}) + " " +
                                std::to_string(Info->PreviousStatus) + "->" + std::to_string(Info->CurrentStatus));
            });
    }
    PlaceFile(0, "save.dat", "abc");
    ASSERT_EQ(Query(0, "save.dat"), TAV_Success);
    // TAV_NotFound is a proper answer from the second player's own folder. It shows that its login
    // works before the token is refused.
    ASSERT_EQ(Query(1, "save.dat"), TAV_NotFound);

    // An answer that names the token invalid keeps its own code.
    Backend().Inject("datastorage-access", 1, 400,
                     "\"{\\\"errorCode\\\":\\\"errors.com.vaverazid.common.oauth.invalid_token\\\"}\"");
    EXPECT_EQ(Query(1, "save.dat"), TAV_Auth_InvalidToken);
    const std::string Two = IdText(Users[1]);
    // The order matters to a game: the expiration is heard first, then the status change from 2 to
    // 0, and both come before the failed query has returned its code here.
    EXPECT_EQ(Heard, (std::vector<std::string>{"expiration " + Two, "status " + Two + " 2->0"}));
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Player(1).Handle<TAV_HConnect, FConnectClient>(), Users[1].Handle),
              TAV_LS_NotLoggedIn);

    // The backend lost its state: its 401 ends the login the same way and the call with the authentication code.
    Heard.clear();
    // From here on the backend knows none of the tokens it gave out, so the first player's next
    // request is refused although nothing changed on the client.
    Backend().Control("POST", "/control/tavauth/forget-tokens");
    EXPECT_EQ(Query(0, "save.dat"), TAV_InvalidAuth);
    const std::string One = IdText(Users[0]);
    EXPECT_EQ(Heard, (std::vector<std::string>{"expiration " + One, "status " + One + " 2->0"}));
    EXPECT_EQ(TAV_Connect_GetLoginStatus(Player(0).Handle<TAV_HConnect, FConnectClient>(), Users[0].Handle),
              TAV_LS_NotLoggedIn);
    int Refusals = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVConnect"))
        Refusals += Line.find(u"The backend refused the product user's authentication; the login has ended.") !=
                    std::u16string::npos;
    // One line for each ended login, the second player's and then the first player's.
    EXPECT_EQ(Refusals, 2);
}

TEST_F(PlayerDataStorageTest, DuplicateAndDeleteChangeTheBackendAndDeleteDropsTheLocalCopy)
{
    PlaceFile(0, "save.dat", "stored bytes");
    ASSERT_EQ(Query(0, "save.dat"), TAV_Success);
    // A copy is made by the backend alone. The client learns of copy.dat from the list query
    // further down, not from the result of the duplication.
    ASSERT_EQ(Duplicate(0, "save.dat", "copy.dat"), TAV_Success);
    EXPECT_EQ(BackendFiles(0), (std::vector<std::string>{"copy.dat", "save.dat"}));
    EXPECT_FALSE(ByName(0, "copy.dat")) << "the cache is not touched by a copy";
    EXPECT_EQ(List(0).FileCount, 2u) << "the next query lists the copy";
    EXPECT_TRUE(ByName(0, "copy.dat"));

    // A local cache file of the same name, there to show that a deletion removes the file on disk
    // along with the metadata and the backend's copy.
    const std::string Local = CacheDir(0) + "/save.dat";
    WriteLocal(Local);
    ASSERT_EQ(Delete(0, "save.dat"), TAV_Success);
    EXPECT_FALSE(fs::exists(Local));
    EXPECT_FALSE(ByName(0, "save.dat"));
    EXPECT_EQ(BackendFiles(0), (std::vector<std::string>{"copy.dat"}));
    // The source is gone from the backend by now, so both calls are sent and come back as
    // TAV_NotFound.
    EXPECT_EQ(Duplicate(0, "save.dat", "again.dat"), TAV_NotFound);
    EXPECT_EQ(Delete(0, "save.dat"), TAV_NotFound);

    // Two deletions of one name in one tick: the second is refused while the first is in flight.
    FDeleteCapture::Calls.clear();
    StartDelete(0, "copy.dat");
    StartDelete(0, "COPY.DAT");
    // A deletion in flight also blocks a copy that reads from the same name.
    StartDuplicate(0, "copy.dat", "third.dat");
    ASSERT_TRUE(TickUntil([] { return FDeleteCapture::Calls.size() == 2; }));
    // The second call's refusal arrives first, since it does not wait for the backend; the result
    // of the first call follows.
    EXPECT_EQ(FDeleteCapture::Calls[0].ResultCode, TAV_AlreadyPending);
    EXPECT_EQ(FDeleteCapture::Calls[1].ResultCode, TAV_Success);
    ASSERT_TRUE(TickUntil(&FDuplicateCapture::HasFinal));
    EXPECT_EQ(FDuplicateCapture::Calls.back().ResultCode, TAV_AlreadyPending);
    EXPECT_TRUE(Logged(u"already pending for this source filename. SourceFilename=[copy.dat]"));
    // The deletions of save.dat and copy.dat succeeded. The missing file and the pending name
    // share slot 1, so a pending refusal counts as a failed result and not as invalid usage.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteFile"), (std::vector<int>{2, 2, 0, 0, 0}));
}

TEST_F(PlayerDataStorageTest, AThrottledFolderRefusesItsOwnersCopiesButNotDeletionsNorTheOtherPlayer)
{
    PlaceFile(0, "a.dat", "one");
    PlaceFile(1, "b.dat", "two");
    SetThrottled(0, true);
    // The client learns of the throttling from a query's answer, so a list has to run before the
    // copy can be refused.
    ASSERT_EQ(List(0).ResultCode, TAV_Success);
    ASSERT_EQ(List(1).ResultCode, TAV_Success);
    EXPECT_EQ(Duplicate(0, "a.dat", "a2.dat"), TAV_PlayerDataStorage_UserThrottled);
    EXPECT_TRUE(Logged(u"Attempted to duplicate file too many times (throttling folder). SourceFilename=[a.dat]"));
    // Throttling counts as a failed result, slot 1, because the call itself was correct.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DuplicateFile")[1], 1);
    EXPECT_EQ(Duplicate(1, "b.dat", "b2.dat"), TAV_Success);
    EXPECT_EQ(Delete(0, "a.dat"), TAV_Success);

    // A later answer without the flag clears it.
    SetThrottled(0, false);
    // The file has to be placed again, since the deletion above removed it.
    PlaceFile(0, "a.dat", "one");
    ASSERT_EQ(List(0).ResultCode, TAV_Success);
    EXPECT_EQ(Duplicate(0, "a.dat", "a2.dat"), TAV_Success);
}

TEST_F(PlayerDataStorageTest, EachPlayerListsAndCopiesOnlyItsOwnFiles)
{
    PlaceFile(0, "mine.dat", "one");
    PlaceFile(1, "yours.dat", "two");
    EXPECT_EQ(List(0).FileCount, 1u);
    EXPECT_EQ(List(1).FileCount, 1u);
    EXPECT_TRUE(ByName(0, "mine.dat"));
    EXPECT_FALSE(ByName(0, "yours.dat"));
    EXPECT_TRUE(ByName(1, "yours.dat"));
    // The other player's name is unknown in one's own folder.
    EXPECT_EQ(Duplicate(0, "yours.dat", "stolen.dat"), TAV_NotFound);
    // Neither folder changed: the first player's copy did not take the other player's file and
    // left no "stolen.dat" in its own.
    EXPECT_EQ(BackendFiles(1), (std::vector<std::string>{"yours.dat"}));
    EXPECT_EQ(BackendFiles(0), (std::vector<std::string>{"mine.dat"}));
}

// ---- Cache directories, cache deletion and the cleaner --------------------------------------------------------

TEST_F(PlayerDataStorageTest, AListQueryCleansFilesTheBackendNoLongerListsAndKeepsWhatTheRuleCannotName)
{
    PlaceFile(0, "kept.dat", "backend");
    // Both names are valid and lie directly in their directories. stale.dat goes because the
    // backend does not list it, half.dat because it is a leftover in the scratch directory.
    const std::vector<std::string> Deleted = {CacheDir(0) + "/stale.dat", ScratchDir(0) + "/half.dat"};
    // kept.dat stays because the backend lists it. "bad name.dat" has a space and so is no name
    // the storage could have written, and the other two lie in subdirectories, which the cleaner
    // does not enter.
    const std::vector<std::string> Kept = {CacheDir(0) + "/kept.dat", CacheDir(0) + "/bad name.dat",
                                           CacheDir(0) + "/saves/old.sav", ScratchDir(0) + "/sub/part.dat"};
    for (const std::string& Path : Deleted)
        WriteLocal(Path);
    for (const std::string& Path : Kept)
        WriteLocal(Path);
    ASSERT_EQ(List(0).ResultCode, TAV_Success);
    // The cleaner starts from the list's answer and works on after the callback, so looking at the
    // disk at once could come too early.
    ASSERT_TRUE(TickUntil([this] { return !Client(0).IsCleanerBusyForTesting(); }));
    for (const std::string& Path : Deleted)
        EXPECT_FALSE(fs::exists(Path)) << Path;
    for (const std::string& Path : Kept)
        EXPECT_TRUE(fs::exists(Path)) << Path;
    EXPECT_TRUE(Logged(u"Deleting local invalid cache file. CacheFilename=["));
    EXPECT_TRUE(Logged(u"Deleting local invalid scratch file. ScratchFilename=["));
    EXPECT_FALSE(Logged(Wide(CacheDirectories[0]).operator*())) << "paths are shown redacted";
}

TEST_F(PlayerDataStorageTest, DeleteCacheRemovesLocalFilesOnlyAndASecondCallOfTheTickIsPending)
{
    PlaceFile(0, "kept.dat", "backend");
    ASSERT_EQ(Query(0, "kept.dat"), TAV_Success);
    WriteLocal(CacheDir(0) + "/kept.dat");
    WriteLocal(CacheDir(0) + "/bad name.dat");
    WriteLocal(ScratchDir(0) + "/half.dat");
    // The return value reports whether the deletion was started; how it ended comes later through
    // the callback.
    EXPECT_EQ(DeleteCache(0), TAV_Success);
    EXPECT_EQ(DeleteCache(0), TAV_AlreadyPending);
    EXPECT_TRUE(FDeleteCacheCapture::Calls.empty()) << "never inside the call";
    ASSERT_TRUE(TickUntil([] { return !FDeleteCacheCapture::Calls.empty(); }));
    // Further ticks give a second callback the chance to show up. The refused call must not
    // produce one, so the count has to stay at 1.
    Settle(5);
    ASSERT_EQ(FDeleteCacheCapture::Calls.size(), 1u);
    EXPECT_EQ(FDeleteCacheCapture::Calls[0].ResultCode, TAV_Success);
    EXPECT_EQ(FDeleteCacheCapture::Calls[0].ClientData, &Marker);
    EXPECT_FALSE(fs::exists(CacheDir(0) + "/kept.dat"));
    EXPECT_FALSE(fs::exists(ScratchDir(0) + "/half.dat"));
    // The rule of the cleaner holds here too: a file whose name is not a valid filename is left
    // alone, even when the whole cache is deleted.
    EXPECT_TRUE(fs::exists(CacheDir(0) + "/bad name.dat"));
    EXPECT_TRUE(ByName(0, "kept.dat")) << "the metadata stays";
    EXPECT_EQ(BackendFiles(0), (std::vector<std::string>{"kept.dat"}));
    // The refused second call appears in no slot; just the finished deletion is counted.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteCache"), (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(DeleteCache(0), TAV_Success) << "free once the cleaner ended";
    // Waits for the second deletion to report, so that no cleaner is still at work when the test
    // ends.
    ASSERT_TRUE(TickUntil([] { return FDeleteCacheCapture::Calls.size() == 2; }));
}

TEST_F(PlayerDataStorageTest, CacheDirectoryChecksRefuseRelativeOrEmptyDirectoriesAndRecreateVanishedRoots)
{
    // Refusals of DeleteCache: the code comes back, no callback, invalid usage.
    const struct
    {
        int32 Version;
        TAV_ProductUserId User;
        TAV_EResult Code;
    } Cases[] = {{2, Users[0].Handle, TAV_IncompatibleVersion},
                 {1, UnknownUser(), TAV_InvalidUser},
                 {1, LoggedOutUser(), TAV_InvalidAuth}};
    for (const auto& Case : Cases)
        EXPECT_EQ(DeleteCache(0, Case.Version, Case.User), Case.Code);
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteCache")[2], 3);

    // The storage roots vanish between two operations: the next check makes them again.
    fs::remove_all(CacheDirectories[0] + "/datastorage");
    // The directory check runs before the request, so the roots are made again even though the
    // deletion itself finds no file.
    EXPECT_EQ(Delete(0, "none.dat"), TAV_NotFound);
    EXPECT_TRUE(fs::is_directory(CacheDirectories[0] + "/datastorage/scratch"));

    One.Platform->SetCacheDirectoryForTesting(u"relative/cache");
    // A relative path is refused as invalid, an empty one further down as missing. DeleteCache
    // returns that code directly, while the file operations deliver it through their callbacks.
    EXPECT_EQ(DeleteCache(0), TAV_CacheDirectoryInvalid);
    EXPECT_TRUE(Logged(u"Invalid cache directory. Directory=[relative/cache]"));
    EXPECT_EQ(Duplicate(0, "a.dat", "b.dat"), TAV_CacheDirectoryInvalid);
    EXPECT_TRUE(Logged(u"Attempted to duplicate file with an invalid cache directory."));
    EXPECT_EQ(Delete(0, "a.dat"), TAV_CacheDirectoryInvalid);
    One.Platform->SetCacheDirectoryForTesting(u"");
    EXPECT_EQ(DeleteCache(0), TAV_CacheDirectoryMissing);
    EXPECT_EQ(Delete(0, "a.dat"), TAV_CacheDirectoryMissing);
    // Gives a late callback time to arrive before the list is checked; a DeleteCache that was
    // refused on return must not call back as well.
    Settle(5);
    EXPECT_TRUE(FDeleteCacheCapture::Calls.empty());
    // Refused by the directory check: invalid usage, not a backend failure.
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteFile"), (std::vector<int>{0, 1, 2, 0, 0}));
    EXPECT_EQ(Usage(0, u"TAV_PlayerDataStorage_DeleteCache")[2], 3) << "the dropped continuation records nothing";
}

TEST_F(PlayerDataStorageTest, ALogoutDuringACleanStopsTheCleanerBeforeTheUsersEntriesGo)
{
    PlaceFile(0, "kept.dat", "backend");
    // The many unlisted files give the cleaner enough work that the logout can reach it in the
    // middle of the clean.
    for (int32 Index = 0; Index < 3000; ++Index)
        WriteLocal(CacheDir(0) + "/stale" + std::to_string(Index) + ".dat");
    FListCapture::Calls.clear();
    StartList(0);
    ASSERT_TRUE(TickUntil(&FListCapture::HasFinal));
    // Reports the logout to the platform directly, from status 2 to 0, without a backend request
    // or a tick in between.
    One.Platform->RelayConnectLoginStatusChanged(Users[0], 2, 0);
    // Checked before the next tick: the user's entries are gone as soon as the status change
    // returns, so a cleaner still reading them would have lost its data.
    EXPECT_FALSE(Client(0).FindUserMetadataForTesting(Users[0]));
    // A few ticks must be enough for the cleaner to be idle. It has to stop on the logout and not
    // work through the remaining files first.
    Settle(3);
    EXPECT_FALSE(Client(0).IsCleanerBusyForTesting());
    EXPECT_TRUE(fs::is_directory(CacheDir(0))) << "the directories stay";
}
} // namespace
