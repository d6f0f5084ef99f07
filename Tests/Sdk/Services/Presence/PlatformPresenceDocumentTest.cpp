/// \file The platform presence document's reader and writer, and the conversion of a received presence into the
/// record the presence client keeps, as tables of cases.
#include "Sdk/Services/Presence/PresenceRecord.h"
#include "Sdk/WebApi/Presence/PresenceWebApi.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

class PlatformPresenceDocumentTest : public TavTest::FProcessLogTest
{
protected:
    // The presence model of a pushed JSON document; fails the test when it does not read.
    static FPresenceModel Model(const std::string& Json)
    {
        FJsonVariant Value;
        FPresenceModel Out;
        EXPECT_TRUE(FJsonVariant::ParseWideText(Wide(Json), Value) && FPresenceModel::ReadJson(Value, Out)) << Json;
        return Out;
    }
    // A one-namespace presence of the local product with the given props (a JSON object text).
    static FPresenceModel WithProps(const std::string& Props)
    {
        return Model(R"({"accountId":"a","status":"away","perNs":[{"ns":"deployment-1","productId":"product-1",)"
                     R"("status":"away","activity":{"value":"hi"},"props":)" +
                     Props + "}]}");
    }
    const FPresenceLocalProduct Local{u"product-1", u"deployment-1", u"Sample Game"};
};

TEST_F(PlatformPresenceDocumentTest, DocumentsReadAsTheirVersionSaysAndAreWrittenAsTheNewest)
{
    struct FCase
    {
        const char* Json;
        bool bReads;
        int32 Version;
        const char16_t* Id;            // null: unset
        std::optional<int32> Joinable; // unset when empty
        std::optional<bool> bInvites;
    };
    const FCase Cases[] = {
        {R"({"version":1,"id":"s1"})", true, 1, u"s1", 1, true},
        {R"({"version":1})", true, 1, nullptr, {}, {}},
        {R"({"version":2,"id":"s2","joinable":"gameisfull"})", true, 2, u"s2", 3, true},
        {R"({"version":3,"id":"s3","joinable":"JoinDisabled","areinvitesallowed":false})", true, 3, u"s3", 2, false},
        {R"({"version":3,"joinable":null,"id":null})", true, 3, nullptr, {}, {}},
        {R"({"version":3,"joinable":"sometimes"})", false, 0, nullptr, {}, {}},
        {R"({"version":3,"joinable":1})", false, 0, nullptr, {}, {}},
        {R"({"version":3,"areinvitesallowed":"yes"})", false, 0, nullptr, {}, {}},
        {R"({"version":3,"id":7})", false, 0, nullptr, {}, {}},
        {R"({"version":0})", false, 0, nullptr, {}, {}},
        {R"({"version":4})", false, 0, nullptr, {}, {}},
        {R"({"version":"3"})", false, 0, nullptr, {}, {}},
        {R"({"version":4294967299})", false, 0, nullptr, {}, {}},
        {R"({"id":"s"})", false, 0, nullptr, {}, {}},
        {R"([3])", false, 0, nullptr, {}, {}},
    };
    for (const FCase& Case : Cases)
    {
        FJsonVariant Value;
        ASSERT_TRUE(FJsonVariant::ParseWideText(Wide(Case.Json), Value)) << Case.Json;
        FPlatformPresenceDocument Document;
        ASSERT_EQ(ReadPlatformPresenceDocument(Value, Document), Case.bReads) << Case.Json;
        if (!Case.bReads)
            continue;
        EXPECT_EQ(Document.Version, Case.Version) << Case.Json;
        EXPECT_EQ(Document.Id.IsSet(), Case.Id != nullptr) << Case.Json;
        if (Case.Id && Document.Id.IsSet())
            EXPECT_EQ(Document.Id.GetValue(), FWideString(Case.Id)) << Case.Json;
        EXPECT_EQ(Document.Joinable.IsSet(), Case.Joinable.has_value()) << Case.Json;
        if (Case.Joinable && Document.Joinable.IsSet())
            EXPECT_EQ(Document.Joinable.GetValue(), *Case.Joinable) << Case.Json;
        EXPECT_EQ(Document.AreInvitesAllowed.IsSet(), Case.bInvites.has_value()) << Case.Json;
        if (Case.bInvites && Document.AreInvitesAllowed.IsSet())
            EXPECT_EQ(Document.AreInvitesAllowed.GetValue(), *Case.bInvites) << Case.Json;
    }

    // A document read as version 1 is written as version 3, "version" first; a bad state is written as "".
    FPlatformPresenceDocument Read;
    FJsonVariant Value;
    ASSERT_TRUE(FJsonVariant::ParseWideText(u"{\"version\":1,\"id\":\"s1\"}", Value));
    ASSERT_TRUE(ReadPlatformPresenceDocument(Value, Read));
    EXPECT_EQ(Narrow(PlatformPresenceDocumentText(Read)),
              R"({"version":3,"id":"s1","joinable":"Joinable","areinvitesallowed":true})");
    EXPECT_EQ(Narrow(PlatformPresenceDocumentText(FPlatformPresenceDocument())), R"({"version":3})");
    FPlatformPresenceDocument Odd;
    Odd.Joinable = 9;
    EXPECT_EQ(Narrow(PlatformPresenceDocumentText(Odd)), R"({"version":3,"joinable":""})");
}

TEST_F(PlatformPresenceDocumentTest, ReceivedReservedRecordsMoveIntoTheirFields)
{
    const FPresenceRecord Record = ConvertPresence(
        Local, WithProps(R"({"TAV_Platform":"LNX","TAV_IntegratedPlatform":"Steam","TAV_OnlinePlatformType":"4000",)"
                         R"("TAV_ProductName":"Other Name","TAV_ProductVersion":"2.1","TAV_PlatformPresence":"{}",)"
                         R"("TAV_Session":"{\"version\":3,\"id\":\"s1\",\"joinable\":\"Joinable\"}",)"
                         R"("TAV_Lobby":"{\"version\":2,\"id\":\"l1\"}","TAV_JoinInfo":"join","level":"3"})"));
    EXPECT_EQ(Record.Status, TAV_PS_Away);
    EXPECT_EQ(Narrow(Record.RichText), "hi");
    EXPECT_EQ(Narrow(Record.ProductId), "product-1");
    EXPECT_EQ(Narrow(Record.ProductName), "Other Name");
    EXPECT_EQ(Narrow(Record.ProductVersion), "2.1");
    EXPECT_EQ(Narrow(Record.Platform), "LNX");
    EXPECT_EQ(Narrow(Record.IntegratedPlatform), "Steam");
    EXPECT_EQ(Record.OnlinePlatformType, 4000u);
    ASSERT_TRUE(Record.Session.Id.IsSet());
    EXPECT_EQ(Narrow(Record.Session.Id.GetValue()), "s1");
    // A version-2 lobby: no joinable state given, invites allowed because it has an id.
    EXPECT_FALSE(Record.Lobby.Joinable.IsSet());
    ASSERT_TRUE(Record.Lobby.AreInvitesAllowed.IsSet());
    EXPECT_TRUE(Record.Lobby.AreInvitesAllowed.GetValue());
    // Only the game's own records stay, the join information among them.
    EXPECT_EQ(Record.Records.Num(), 2);
    EXPECT_NE(Record.Records.Find(FWideString(u"TAV_JoinInfo")), nullptr);
    EXPECT_NE(Record.Records.Find(FWideString(u"level")), nullptr);
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
        EXPECT_EQ(Line.find(u"Unable to parse"), std::u16string::npos);
}

TEST_F(PlatformPresenceDocumentTest, UnreadableRecordsAreLoggedAndLeftAtTheirDefaults)
{
    struct FCase
    {
        const char* Props;
        uint32 PlatformType;
        const char* Line; // the Error line, or null
        bool bLobbyDefault;
    };
    const FCase Cases[] = {
        {R"({"TAV_OnlinePlatformType":"4000.7"})", 4000, nullptr, true},
        {R"({"TAV_OnlinePlatformType":"+12"})", 12, nullptr, true},
        {R"({"TAV_OnlinePlatformType":"word"})", 0, "Unable to parse OnlinePlatformType data from presence: word",
         true},
        {R"({"TAV_OnlinePlatformType":"1.2.3"})", 0, "Unable to parse OnlinePlatformType data from presence: 1.2.3",
         true},
        {R"({"TAV_OnlinePlatformType":""})", 0, "Unable to parse OnlinePlatformType data from presence: ", true},
        // Beyond 32 bits is not a platform type, never a wrapped one.
        {R"({"TAV_OnlinePlatformType":"4294971296"})", 0,
         "Unable to parse OnlinePlatformType data from presence: 4294971296", true},
        {R"({"tav_lobby":""})", 0, "Unable to parse Lobby data from presence: ", true},
        {R"({"TAV_Lobby":"{\"version\":9}"})", 0, "Unable to parse Lobby data from presence: {\"version\":9}", true},
        {R"({"TAV_Lobby":"not json"})", 0, "Unable to parse Lobby data from presence: not json", true},
        {R"({"TAV_Session":"[[[[]]]]"})", 0, "Unable to parse Session data from presence: [[[[]]]]", true},
    };
    for (const FCase& Case : Cases)
    {
        const FPresenceRecord Record = ConvertPresence(Local, WithProps(Case.Props));
        EXPECT_EQ(Record.OnlinePlatformType, Case.PlatformType) << Case.Props;
        EXPECT_EQ(Record.Records.Num(), 0) << Case.Props;
        EXPECT_FALSE(Record.Lobby.Id.IsSet() || Record.Session.Id.IsSet()) << Case.Props;
        EXPECT_EQ(Narrow(Record.RichText), "hi") << "the rest is kept: " << Case.Props;
        std::vector<std::u16string> Lines;
        for (std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
        {
            if (Line.rfind(u"Unable to parse", 0) == 0)
                Lines.push_back(std::move(Line));
        }
        if (Case.Line)
        {
            ASSERT_EQ(Lines.size(), 1u) << Case.Props;
            EXPECT_EQ(Narrow(FWideString(Lines[0].c_str())), Case.Line);
        }
        else
        {
            EXPECT_TRUE(Lines.empty()) << Case.Props;
        }
    }
}

TEST_F(PlatformPresenceDocumentTest, TheEntryOfThisProductElseThisDeploymentIsChosen)
{
    struct FCase
    {
        const char* PerNs;
        const char* RichText;
        const char* ProductName;
    };
    const FCase Cases[] = {
        // The local product in another namespace, then no product in the local deployment: the second.
        {R"([{"ns":"other","productId":"product-1","status":"online","activity":{"value":"first"}},)"
         R"({"ns":"deployment-1","status":"online","activity":{"value":"second"}}])",
         "second", ""},
        // Another product first, the local product (letter case aside) later: the local product, named locally.
        {R"([{"ns":"x","productId":"p9","status":"online","activity":{"value":"first"}},)"
         R"({"ns":"y","productId":"PRODUCT-1","status":"online","activity":{"value":"second"}}])",
         "second", "Sample Game"},
        // Nothing matches: the first; another product is not named.
        {R"([{"ns":"x","productId":"p9","status":"online","activity":{"value":"first"}},)"
         R"({"ns":"y","productId":"p8","status":"online","activity":{"value":"second"}}])",
         "first", ""},
        {R"([])", "", ""},
    };
    for (const FCase& Case : Cases)
    {
        const FPresenceRecord Record = ConvertPresence(
            Local, Model(std::string(R"({"accountId":"a","status":"dnd","perNs":)") + Case.PerNs + "}"));
        EXPECT_EQ(Record.Status, TAV_PS_DoNotDisturb) << Case.PerNs;
        EXPECT_EQ(Narrow(Record.RichText), Case.RichText) << Case.PerNs;
        EXPECT_EQ(Narrow(Record.ProductName), Case.ProductName) << Case.PerNs;
    }

    // Statuses: the four sent ones and offline.
    const std::pair<const char*, TAV_Presence_EStatus> Statuses[] = {{"online", TAV_PS_Online},
                                                                     {"dnd", TAV_PS_DoNotDisturb},
                                                                     {"away", TAV_PS_Away},
                                                                     {"xa", TAV_PS_ExtendedAway},
                                                                     {"offline", TAV_PS_Offline}};
    for (const auto& [Wire, Status] : Statuses)
        EXPECT_EQ(ConvertPresence(Local, Model(std::string(R"({"accountId":"a","perNs":[],"status":")") + Wire + "\"}"))
                      .Status,
                  Status)
            << Wire;
}
} // namespace
