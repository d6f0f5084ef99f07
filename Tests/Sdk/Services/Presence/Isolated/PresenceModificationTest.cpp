/// \file Presence modifications through their exported functions, with a player logged in on the local test
/// backend: creation, every setter's limits and refusals, and the merge into a presence record (the 32-record
/// limit, all or nothing, the modification's key case).
#include "Sdk/Services/Presence/PresenceModification.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_ecom.h"
#include "tav_presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Wide;

// TAV_PresenceModification_Release is exported as an alias of the one object-handle release; the statically linked
// tests reach that function under its own name.
void ReleaseHandle(TAV_HPresenceModification Handle)
{
    TAV_Ecom_Transaction_Release(reinterpret_cast<TAV_Ecom_HTransaction>(Handle));
}

class PresenceModificationTest : public TavTest::FTwoPlayerTest
{
protected:
    TAV_HPresence Presence() const { return One.Handle<TAV_HPresence, FPresenceClient>(); }

    TAV_HPresenceModification Create()
    {
        const TAV_Presence_CreatePresenceModificationOptions Options{TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST,
                                                                     One.Account.Handle};
        TAV_HPresenceModification Handle = nullptr;
        EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(), &Options, &Handle), TAV_Success);
        Handles.push_back(Handle);
        return Handle;
    }
    void TearDown() override
    {
        for (TAV_HPresenceModification Handle : Handles)
            ReleaseHandle(Handle);
        FTwoPlayerTest::TearDown();
    }
    static const FPresenceModification& Object(TAV_HPresenceModification Handle)
    {
        return *ObjectHandleTarget<FPresenceModification>(Handle);
    }
    static TAV_EResult SetOne(TAV_HPresenceModification Handle, const char* Key, const char* Value,
                              int32_t Version = TAV_PRESENCE_DATARECORD_API_LATEST)
    {
        const TAV_Presence_DataRecord Record{Version, Key, Value};
        const TAV_PresenceModification_SetDataOptions Options{TAV_PRESENCEMODIFICATION_SETDATA_API_LATEST, 1, &Record};
        return TAV_PresenceModification_SetData(Handle, &Options);
    }
    static TAV_EResult DeleteOne(TAV_HPresenceModification Handle, const char* Key)
    {
        const TAV_PresenceModification_DataRecordId Id{TAV_PRESENCEMODIFICATION_DATARECORDID_API_LATEST, Key};
        const TAV_PresenceModification_DeleteDataOptions Options{TAV_PRESENCEMODIFICATION_DELETEDATA_API_LATEST, 1,
                                                                 &Id};
        return TAV_PresenceModification_DeleteData(Handle, &Options);
    }
    // A record with Count data records "k0".."k<Count-1>".
    static FPresenceRecord RecordWith(int32 Count)
    {
        FPresenceRecord Record;
        for (int32 Index = 0; Index < Count; ++Index)
            Record.Records.Emplace(Wide("k" + std::to_string(Index)), FWideString(u"v"));
        return Record;
    }

    std::vector<TAV_HPresenceModification> Handles;
};

TEST_F(PresenceModificationTest, CreationChecksVersionAndLoginAndMakesANewObjectEachCall)
{
    TAV_HPresenceModification Handle = nullptr;
    TAV_Presence_CreatePresenceModificationOptions Options{2, One.Account.Handle};
    EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(), &Options, &Handle), TAV_IncompatibleVersion);
    Options = {1, Two.Account.Handle};
    EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(), &Options, &Handle), TAV_InvalidUser);
    Options = {1, nullptr};
    EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(), &Options, &Handle), TAV_InvalidUser);
    EXPECT_EQ(Handle, nullptr);

    const TAV_HPresenceModification First = Create();
    const TAV_HPresenceModification Second = Create();
    ASSERT_NE(First, nullptr);
    EXPECT_NE(&Object(First), &Object(Second));
    EXPECT_FALSE(Object(First).HasChanges());
    ReleaseHandle(nullptr);
}

TEST_F(PresenceModificationTest, StatusAndRichTextLimits)
{
    const TAV_HPresenceModification Handle = Create();
    struct FStatusCase
    {
        int32_t Version;
        TAV_Presence_EStatus Status;
        TAV_EResult Expected;
    };
    for (const FStatusCase& Case : {FStatusCase{1, TAV_PS_DoNotDisturb, TAV_Success},
                                    {1, 5, TAV_Presence_StatusInvalid},
                                    {1, -1, TAV_Presence_StatusInvalid},
                                    {2, TAV_PS_Away, TAV_IncompatibleVersion}})
    {
        const TAV_PresenceModification_SetStatusOptions Options{Case.Version, Case.Status};
        EXPECT_EQ(TAV_PresenceModification_SetStatus(Handle, &Options), Case.Expected) << Case.Status;
    }

    const std::string Max(255, 'r');
    const std::string TooLong(256, 'r');
    // 255 two-byte characters are 255 UTF-16 units: the limit counts units, not bytes.
    std::string Wide255;
    for (int32 Index = 0; Index < 255; ++Index)
        Wide255 += "\xC3\xA9";
    struct FTextCase
    {
        const char* Text;
        TAV_EResult Expected;
    };
    for (const FTextCase& Case : {FTextCase{Max.c_str(), TAV_Success},
                                  {TooLong.c_str(), TAV_Presence_RichTextLengthInvalid},
                                  {nullptr, TAV_Presence_RichTextInvalid},
                                  {Wide255.c_str(), TAV_Success},
                                  {"", TAV_Success}})
    {
        const TAV_PresenceModification_SetRawRichTextOptions Options{1, Case.Text};
        EXPECT_EQ(TAV_PresenceModification_SetRawRichText(Handle, &Options), Case.Expected);
    }

    FPresenceRecord Record;
    ASSERT_EQ(Object(Handle).ApplyTo(Record), TAV_Success);
    EXPECT_EQ(Record.Status, TAV_PS_DoNotDisturb);
    // The last accepted text wins: the empty one.
    EXPECT_EQ(Record.RichText, FWideString());
}

TEST_F(PresenceModificationTest, DataRecordRefusalsChangeNothing)
{
    const TAV_HPresenceModification Handle = Create();
    const std::string Key64(64, 'k');
    const std::string Key65(65, 'k');
    const std::string Value256(256, 'v');
    struct FCase
    {
        const char* Key;
        const char* Value;
        TAV_EResult Expected;
    };
    for (const FCase& Case : {FCase{"tav_custom", "v", TAV_Presence_DataKeyInvalid},
                              {"TAV_Platform", "v", TAV_Presence_DataKeyInvalid},
                              {Key65.c_str(), "v", TAV_Presence_DataKeyLengthInvalid},
                              {"", "v", TAV_Presence_DataKeyLengthInvalid},
                              {nullptr, "v", TAV_Presence_DataKeyInvalid},
                              {"key", nullptr, TAV_Presence_DataValueInvalid},
                              {"key", Value256.c_str(), TAV_Presence_DataValueLengthInvalid}})
        EXPECT_EQ(SetOne(Handle, Case.Key, Case.Value), Case.Expected) << (Case.Key ? Case.Key : "(null)");
    EXPECT_FALSE(Object(Handle).HasChanges());
    int32 PrefixLines = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
        PrefixLines += Line.find(u"use of the 'TAV_' prefix is disallowed") != std::u16string::npos;
    EXPECT_EQ(PrefixLines, 2) << "one prefix line for each reserved key";

    // Mixed record versions: neither is set.
    const TAV_Presence_DataRecord Mixed[] = {{1, "a", "1"}, {2, "b", "2"}};
    TAV_PresenceModification_SetDataOptions Options{1, 2, Mixed};
    EXPECT_EQ(TAV_PresenceModification_SetData(Handle, &Options), TAV_VersionMismatch);
    Options = {1, 0, nullptr};
    EXPECT_EQ(TAV_PresenceModification_SetData(Handle, &Options), TAV_Presence_DataLengthInvalid);
    Options = {1, 1, nullptr};
    EXPECT_EQ(TAV_PresenceModification_SetData(Handle, &Options), TAV_Presence_DataInvalid);
    EXPECT_EQ(SetOne(Handle, "a", "1", 2), TAV_IncompatibleVersion);
    EXPECT_FALSE(Object(Handle).HasChanges());

    // Accepted: the two reserved keys the game may write, in any case; a 64-unit key; an empty key to delete.
    EXPECT_EQ(SetOne(Handle, "tav_joininfo", "join"), TAV_Success);
    EXPECT_EQ(SetOne(Handle, "TAV_PlatformPresence", "{}"), TAV_Success);
    EXPECT_EQ(SetOne(Handle, Key64.c_str(), "v"), TAV_Success);
    EXPECT_EQ(DeleteOne(Handle, ""), TAV_Success);
    EXPECT_EQ(DeleteOne(Handle, Key65.c_str()), TAV_Presence_DataKeyLengthInvalid);
    const TAV_PresenceModification_DataRecordId Ids[] = {{1, "x"}, {2, "y"}};
    const TAV_PresenceModification_DeleteDataOptions Delete{1, 2, Ids};
    EXPECT_EQ(TAV_PresenceModification_DeleteData(Handle, &Delete), TAV_VersionMismatch);

    FPresenceRecord Record;
    ASSERT_EQ(Object(Handle).ApplyTo(Record), TAV_Success);
    EXPECT_EQ(Record.Records.Num(), 3);
    EXPECT_EQ(Record.Status, TAV_PS_Offline) << "no status was recorded";
}

TEST_F(PresenceModificationTest, SetThenDeleteAndDeleteThenSetLeaveOnlyTheLast)
{
    const TAV_HPresenceModification Handle = Create();
    ASSERT_EQ(SetOne(Handle, "gone", "1"), TAV_Success);
    ASSERT_EQ(DeleteOne(Handle, "GONE"), TAV_Success);
    ASSERT_EQ(DeleteOne(Handle, "kept"), TAV_Success);
    ASSERT_EQ(SetOne(Handle, "Kept", "new"), TAV_Success);

    FPresenceRecord Record;
    Record.Records.Emplace(FWideString(u"gone"), FWideString(u"old"));
    Record.Records.Emplace(FWideString(u"kept"), FWideString(u"old"));
    ASSERT_EQ(Object(Handle).ApplyTo(Record), TAV_Success);
    ASSERT_EQ(Record.Records.Num(), 1);
    const FPresenceDataRecords::FPair& Only = *Record.Records.begin();
    EXPECT_EQ(Only.Key, FWideString(u"Kept")) << "the modification's letter case wins";
    EXPECT_EQ(Only.Value, FWideString(u"new"));
}

TEST_F(PresenceModificationTest, JoinInformationLimitsInBytes)
{
    const TAV_HPresenceModification Handle = Create();
    const std::string Max(255, 'j');
    const std::string TooLong(256, 'j');
    struct FCase
    {
        const char* Text;
        TAV_EResult Expected;
    };
    for (const FCase& Case :
         {FCase{"", TAV_NotConfigured}, {TooLong.c_str(), TAV_LimitExceeded}, {Max.c_str(), TAV_Success}})
    {
        const TAV_PresenceModification_SetJoinInfoOptions Options{1, Case.Text};
        EXPECT_EQ(TAV_PresenceModification_SetJoinInfo(Handle, &Options), Case.Expected);
    }
    FPresenceRecord Record;
    ASSERT_EQ(Object(Handle).ApplyTo(Record), TAV_Success);
    const FWideString* Join = Record.Records.Find(FWideString(u"TAV_JoinInfo"));
    ASSERT_NE(Join, nullptr);
    EXPECT_EQ(Join->Len(), 255);

    // Null deletes the join information.
    const TAV_PresenceModification_SetJoinInfoOptions Clear{1, nullptr};
    ASSERT_EQ(TAV_PresenceModification_SetJoinInfo(Handle, &Clear), TAV_Success);
    ASSERT_EQ(Object(Handle).ApplyTo(Record), TAV_Success);
    EXPECT_EQ(Record.Records.Num(), 0);
}

TEST_F(PresenceModificationTest, MergeKeepsAtMost32RecordsAllOrNothing)
{
    // 32 new keys fit an empty record; 33 are refused.
    const TAV_HPresenceModification Fill = Create();
    std::vector<std::string> Keys;
    for (int32 Index = 0; Index < 33; ++Index)
        Keys.push_back("key" + std::to_string(Index));
    for (int32 Index = 0; Index < 32; ++Index)
        ASSERT_EQ(SetOne(Fill, Keys[Index].c_str(), "v"), TAV_Success);
    FPresenceRecord Empty;
    ASSERT_EQ(Object(Fill).ApplyTo(Empty), TAV_Success);
    EXPECT_EQ(Empty.Records.Num(), 32);
    ASSERT_EQ(SetOne(Fill, Keys[32].c_str(), "v"), TAV_Success);
    FPresenceRecord Untouched;
    EXPECT_EQ(Object(Fill).ApplyTo(Untouched), TAV_Presence_DataLengthInvalid);
    EXPECT_EQ(Untouched.Records.Num(), 0);

    // 30 held plus 3 new: refused, and the status and rich text are not applied either.
    const TAV_HPresenceModification Three = Create();
    for (const char* Key : {"n1", "n2", "n3"})
        ASSERT_EQ(SetOne(Three, Key, "v"), TAV_Success);
    const TAV_PresenceModification_SetStatusOptions Away{1, TAV_PS_Away};
    ASSERT_EQ(TAV_PresenceModification_SetStatus(Three, &Away), TAV_Success);
    const TAV_PresenceModification_SetRawRichTextOptions Text{1, "busy"};
    ASSERT_EQ(TAV_PresenceModification_SetRawRichText(Three, &Text), TAV_Success);
    FPresenceRecord Thirty = RecordWith(30);
    EXPECT_EQ(Object(Three).ApplyTo(Thirty), TAV_Presence_DataLengthInvalid);
    EXPECT_EQ(Thirty.Records.Num(), 30);
    EXPECT_EQ(Thirty.Status, TAV_PS_Offline);
    EXPECT_EQ(Thirty.RichText, FWideString());

    // The same three with one held key deleted: 32, and everything applied.
    ASSERT_EQ(DeleteOne(Three, "K0"), TAV_Success);
    EXPECT_EQ(Object(Three).ApplyTo(Thirty), TAV_Success);
    EXPECT_EQ(Thirty.Records.Num(), 32);
    EXPECT_EQ(Thirty.Records.Find(FWideString(u"k0")), nullptr);
    EXPECT_EQ(Thirty.Status, TAV_PS_Away);
    EXPECT_EQ(Thirty.RichText, FWideString(u"busy"));

    // Deletions alone run in place without a count check; a missing key changes nothing.
    const TAV_HPresenceModification OnlyDelete = Create();
    ASSERT_EQ(DeleteOne(OnlyDelete, "absent"), TAV_Success);
    FPresenceRecord Over = RecordWith(33);
    EXPECT_EQ(Object(OnlyDelete).ApplyTo(Over), TAV_Success);
    EXPECT_EQ(Over.Records.Num(), 33);

    // A fresh modification has no changes and leaves the record alone.
    FPresenceRecord Same = RecordWith(2);
    EXPECT_EQ(Object(Create()).ApplyTo(Same), TAV_Success);
    EXPECT_TRUE(PresenceRecordsEqual(Same, RecordWith(2)));
}

TEST(PresenceRecordTest, StatusNamesAndWireNames)
{
    struct FCase
    {
        TAV_Presence_EStatus Status;
        const char16_t* Name;
        const char16_t* Wire;
    };
    for (const FCase& Case : {FCase{TAV_PS_Offline, u"Offline", nullptr},
                              {TAV_PS_Online, u"Online", u"online"},
                              {TAV_PS_Away, u"Away", u"away"},
                              {TAV_PS_ExtendedAway, u"ExtendedAway", u"xa"},
                              {TAV_PS_DoNotDisturb, u"DoNotDisturb", u"dnd"},
                              {5, u"", nullptr},
                              {-1, u"", nullptr}})
    {
        EXPECT_EQ(FWideString(PresenceStatusName(Case.Status)), FWideString(Case.Name));
        const char16_t* Wire = PresenceStatusWireName(Case.Status);
        EXPECT_EQ(Wire == nullptr, Case.Wire == nullptr) << Case.Status;
        if (!Case.Wire)
            continue;
        EXPECT_EQ(FWideString(Wire), FWideString(Case.Wire));
        TAV_Presence_EStatus Back = TAV_PS_Offline;
        ASSERT_TRUE(PresenceStatusFromWireName(FWideString(Case.Wire), Back));
        EXPECT_EQ(Back, Case.Status);
    }
    TAV_Presence_EStatus Unknown = TAV_PS_Online;
    EXPECT_FALSE(PresenceStatusFromWireName(FWideString(u"offline"), Unknown));
    EXPECT_FALSE(PresenceStatusFromWireName(FWideString(u"busy"), Unknown));
}

TEST(PresenceRecordTest, EqualityIgnoresAsciiCaseOfEveryText)
{
    FPresenceRecord A;
    A.Status = TAV_PS_Away;
    A.RichText = u"In Menu";
    A.Platform = u"WIN";
    A.Records.Emplace(FWideString(u"Level"), FWideString(u"Cave"));
    FPresenceRecord B = A;
    B.RichText = u"in menu";
    B.Platform = u"win";
    B.Records.Empty();
    B.Records.Emplace(FWideString(u"LEVEL"), FWideString(u"cave"));
    EXPECT_TRUE(PresenceRecordsEqual(A, B));

    FPresenceRecord Changed = B;
    Changed.Records.Emplace(FWideString(u"extra"), FWideString(u"1"));
    EXPECT_FALSE(PresenceRecordsEqual(A, Changed));
    Changed = B;
    Changed.Status = TAV_PS_Online;
    EXPECT_FALSE(PresenceRecordsEqual(A, Changed));
    Changed = B;
    Changed.OnlinePlatformType = 100;
    EXPECT_FALSE(PresenceRecordsEqual(A, Changed));
    Changed = B;
    Changed.RichText = u"in menü";
    EXPECT_FALSE(PresenceRecordsEqual(A, Changed)) << "only ASCII letters fold";
}
} // namespace
