// Connect strings: what the writer makes for each game type and what the reader takes back from a connect string
// or a whole command line, with the one Error line of each text it cannot read.
#include "Sdk/Platform/ConnectString.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;

namespace
{
class ConnectString : public TavTest::FProcessLogTest
{
};
} // namespace

TEST_F(ConnectString, TheWriterPutsVersionTypeLetterAndIdAfterTheKey)
{
    EXPECT_EQ(TavTest::Narrow(MakeConnectString({EIntegratedGameType::Lobby, u"abc123"})), "-TAVInvite=01Labc123");
    EXPECT_EQ(TavTest::Narrow(MakeConnectString({EIntegratedGameType::Session, u"s-1"})), "-TAVInvite=01Ss-1");
    EXPECT_EQ(TavTest::Narrow(MakeConnectString({EIntegratedGameType::CustomInvite, u"p:a:b:c"})),
              "-TAVInvite=01Cp:a:b:c");
    // Braces in an id are copied, not read as placeholders.
    EXPECT_EQ(TavTest::Narrow(MakeConnectString({EIntegratedGameType::Lobby, u"{GameId}"})), "-TAVInvite=01L{GameId}");
    EXPECT_EQ(TavTest::Narrow(MakeConnectString({EIntegratedGameType(7), u"x"})), "");
}

TEST_F(ConnectString, TheReaderTakesTheValueOfTheKeyOrLogsWhyItCannot)
{
    struct FCase
    {
        const char16_t* Text;
        bool bRead;
        int32 Type; // -1: no descriptor
        const char* Id;
        const char* Logged;
    };
    const FCase Cases[] = {
        {u"-TAVInvite=01Labc123", true, 0, "abc123", nullptr},
        {u"+connect -tavinvite=01sXYZ", true, 1, "XYZ", nullptr},
        {u"-TAVInvite=01Cp:a:b", true, 2, "p:a:b", nullptr},
        {u"-TAVInvite=01Lab,cd", true, 0, "ab", nullptr},
        {u"-TAVInvite=01Lab)cd", true, 0, "ab", nullptr},
        {u"-TAVInvite=\"01Lq r\" -x", true, 0, "q r", nullptr},
        {u"-TAVInvite=  01Lpadded", true, 0, "padded", nullptr},
        {u"-game -windowed", true, -1, "", nullptr},
        {u"xTAVInvite=01Labc", true, -1, "", nullptr},
        {u"\"-TAVInvite=01Labc\"", true, -1, "", nullptr},
        {u"-TAVInvite=02Labc", false, -1, "", "ParseConnectString: Invalid Version(2): <Redacted>"},
        {u"-TAVInvite=1Labc", false, -1, "", "ParseConnectString: Bad Parse: <Redacted>"},
        {u"-TAVInvite=01X1", false, -1, "", "ParseConnectString: Invalid game type(X): <Redacted>"},
        {u"-TAVInvite=01L", false, -1, "", "ParseConnectString: Bad Parse: <Redacted>"},
        {u"-TAVInvite=01", false, -1, "", "ParseConnectString: Bad Parse: <Redacted>"},
        {u"-AUTH_PASSWORD=s3cret -TAVInvite=01", false, -1, "", "ParseConnectString: Bad Parse: <Redacted>"},
    };
    for (const FCase& Case : Cases)
    {
        TakeCategoryTexts("LogTAVIntegratedPlatform");
        TOptionalValue<FConnectStringGameDesc> Desc;
        EXPECT_EQ(ParseConnectString(FWideString(Case.Text), Desc), Case.bRead) << TavTest::Narrow(Case.Text);
        ASSERT_EQ(Desc.IsSet(), Case.Type >= 0) << TavTest::Narrow(Case.Text);
        if (Desc.IsSet())
        {
            EXPECT_EQ(int32(Desc.GetValue().GameType), Case.Type) << TavTest::Narrow(Case.Text);
            EXPECT_EQ(TavTest::Narrow(Desc.GetValue().GameId), Case.Id) << TavTest::Narrow(Case.Text);
        }
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVIntegratedPlatform");
        if (Case.Logged)
        {
            ASSERT_EQ(Lines.size(), 1u) << TavTest::Narrow(Case.Text);
            const std::string Line = TavTest::Narrow(FWideString(Lines[0].c_str()));
            EXPECT_NE(Line.find(Case.Logged), std::string::npos) << Line;
            EXPECT_EQ(Line.find("s3cret"), std::string::npos) << "only the key's value is logged: " << Line;
        }
        else
        {
            EXPECT_TRUE(Lines.empty()) << TavTest::Narrow(Case.Text);
        }
    }
}

TEST_F(ConnectString, WhatTheWriterMakesTheReaderTakesBack)
{
    for (const EIntegratedGameType Type :
         {EIntegratedGameType::Lobby, EIntegratedGameType::Session, EIntegratedGameType::CustomInvite})
    {
        TOptionalValue<FConnectStringGameDesc> Desc;
        ASSERT_TRUE(ParseConnectString(u"-game " + MakeConnectString({Type, u"id-42"}) + u" -log", Desc));
        ASSERT_TRUE(Desc.IsSet());
        EXPECT_EQ(Desc.GetValue().GameType, Type);
        EXPECT_EQ(TavTest::Narrow(Desc.GetValue().GameId), "id-42");
    }
}
