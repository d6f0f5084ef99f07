/// \file The progression snapshot operations: the body and headers their builders set, the empty path segment of an
/// invalid product user, success on any 2xx answer, and both operations against the local test backend's store. In
/// its own process: product user ids need the library started.
#include "Sdk/WebApi/ProgressionSnapshot/ProgressionSnapshotWebApi.h"
#include "Support/InitializeOptions.h"
#include "Support/WebOperationTesting.h"

#include "tav_init.h"

#include <gtest/gtest.h>

namespace
{
class FLibraryStarted : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Progression Snapshot Web Api");
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    }
    void TearDown() override { TAV_Shutdown(); }
};
const ::testing::Environment* const GLibrary = ::testing::AddGlobalTestEnvironment(new FLibraryStarted());

using TavTest::FJournal;

FProgressionEntryModel Entry(const char16_t* Key, const char16_t* Value)
{
    FProgressionEntryModel Made;
    Made.Key = FWideString(Key);
    Made.Value = FWideString(Value);
    return Made;
}

class ProgressionSnapshotWebApiTest : public TavTest::FWebRecordingTest
{
};

TEST_F(ProgressionSnapshotWebApiTest, PostWritesEveryEntryInOrderWithContentTypeOnly)
{
    FPostSnapshotParams Post;
    Post.Deployment = FWideString(u"d1");
    Post.Puid = FProductUserId::FromString(u"0002abcd");
    EXPECT_EQ(Journal<FPostSnapshotOperation>(Post),
              (FJournal{"url https://base.test/v1/d1/snapshots/0002abcd", "verb POST", "body []",
                        "Content-Type: application/json"}));
    // Empty texts are still written; duplicates and order are kept; texts are escaped.
    Post.Progression = TArray<FProgressionEntryModel>{Entry(u"level", u"3"), Entry(u"", u""), Entry(u"level", u"3"),
                                                      Entry(u"q\"uote", u"line\nbreak")};
    EXPECT_EQ(Journal<FPostSnapshotOperation>(Post)[2],
              "body [{\"key\":\"level\",\"value\":\"3\"},{\"key\":\"\",\"value\":\"\"},"
              "{\"key\":\"level\",\"value\":\"3\"},{\"key\":\"q\\\"uote\",\"value\":\"line\\nbreak\"}]");
    // An invalid product user leaves the last segment empty and the request is still made.
    Post.Puid = FProductUserId();
    EXPECT_EQ(Journal<FPostSnapshotOperation>(Post).front(), "url https://base.test/v1/d1/snapshots/");
}

TEST_F(ProgressionSnapshotWebApiTest, DeleteSendsNothingButItsPathAndNeedsAValidUser)
{
    FDeleteSnapshotParams Delete;
    Delete.Deployment = FWideString(u"d1");
    Delete.Puid = FProductUserId::FromString(u"0002abcd");
    EXPECT_EQ(Journal<FDeleteSnapshotOperation>(Delete),
              (FJournal{"url https://base.test/v1/d1/snapshots/0002abcd", "verb DELETE"}));
    // A DELETE with an empty segment would name the whole collection: no request.
    Delete.Puid = FProductUserId();
    EXPECT_TRUE(Journal<FDeleteSnapshotOperation>(Delete).empty());
    EXPECT_EQ(Answer<FDeleteSnapshotOperation>(Delete, 204, ""), -1);
}

TEST_F(ProgressionSnapshotWebApiTest, AnySuccessBodyCompletesAndErrorsKeepTheirCodes)
{
    FPostSnapshotParams Post;
    Post.Puid = FProductUserId::FromString(u"0002abcd");
    FDeleteSnapshotParams Delete;
    Delete.Deployment = FWideString(u"d1");
    Delete.Puid = Post.Puid;
    struct FCase
    {
        int32 Status;
        const char* Body;
        int32 Code;
    };
    const FCase Cases[] = {
        {204, "", TAV_Success},
        {200, "not json", TAV_Success},
        {200, "{\"anything\":[1]}", TAV_Success},
        {202, "[", TAV_Success},
        {403, "{\"errorCode\":\"errors.com.vaverazid.common.missing_permission\"}", TAV_MissingPermissions},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Answer<FPostSnapshotOperation>(Post, Case.Status, Case.Body), Case.Code) << Case.Body;
        EXPECT_EQ(Answer<FDeleteSnapshotOperation>(Delete, Case.Status, Case.Body), Case.Code) << Case.Body;
    }
    EXPECT_EQ(CountLines(u"failed to deserialize"), 0);
}

// ---- Against the local backend --------------------------------------------------------------------------------

class ProgressionSnapshotWebApiWire : public TavTest::FWebBackendTest
{
protected:
    ProgressionSnapshotWebApiWire() { Prefixes["ProgressionSnapshot"] = "/progression"; }
    FJsonVariant Stored() { return TavTest::ParseWebJson(Backend().Control("GET", "/control/snapshots", "")); }
};

TEST_F(ProgressionSnapshotWebApiWire, PostStoresAndDeleteRemovesTheSnapshot)
{
    FPostSnapshotParams Post;
    Post.Deployment = FWideString(u"dep 1");
    Post.Puid = FProductUserId::FromString(u"0002feed");
    Post.Progression = TArray<FProgressionEntryModel>{Entry(u"level", u"7"), Entry(u"zone", u"")};
    ASSERT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return ProgressionSnapshotWebApi::PostSnapshot(*Platform, Post, std::move(Done)); }),
              TAV_Success);
    FJsonVariant Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"raw_path"), "/progression/v1/dep%201/snapshots/0002feed");
    EXPECT_EQ(TavTest::WebMember(Sent.GetMember(u"headers"), u"Content-Type"), "application/json");
    EXPECT_NE(TavTest::WebMember(Sent.GetMember(u"headers"), u"Accept"), "application/json");
    const FJsonVariant Snapshots = Stored();
    const FJsonElementArray* Entries = Snapshots.GetMember(u"dep 1").GetMember(u"0002feed").GetArray();
    ASSERT_TRUE(Entries);
    ASSERT_EQ(Entries->Num(), 2);
    EXPECT_EQ(TavTest::Narrow(*(*Entries)[1].GetArray()->operator[](0).GetString()), "zone");

    FDeleteSnapshotParams Delete;
    Delete.Deployment = Post.Deployment;
    Delete.Puid = Post.Puid;
    ASSERT_EQ(
        Send<FWebNoModel>([&](auto&& Done)
                          { return ProgressionSnapshotWebApi::DeleteSnapshot(*Platform, Delete, std::move(Done)); }),
        TAV_Success);
    Sent = TavTest::LastBackendRequest();
    EXPECT_EQ(TavTest::WebMember(Sent, u"method"), "DELETE");
    EXPECT_EQ(TavTest::WebMember(Sent, u"body"), "");
    EXPECT_NE(TavTest::WebMember(Sent.GetMember(u"headers"), u"Content-Type"), "application/json");
    EXPECT_TRUE(Stored().GetMember(u"dep 1").IsNull());

    // The backend refuses a snapshot for no one; the error reaches the caller.
    Post.Puid = FProductUserId();
    EXPECT_EQ(Send<FWebNoModel>([&](auto&& Done)
                                { return ProgressionSnapshotWebApi::PostSnapshot(*Platform, Post, std::move(Done)); }),
              TAV_Invalid_ProductUserID);
    EXPECT_EQ(TavTest::WebMember(TavTest::LastBackendRequest(), u"raw_path"), "/progression/v1/dep%201/snapshots/");
}
} // namespace
