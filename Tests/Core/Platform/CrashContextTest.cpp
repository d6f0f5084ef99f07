/// \file The crash-context record: the gate, the document's shape and order, escaping, and the saved file.
#include "Core/Platform/CrashContext.h"

#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::u16string Text(const FWideString& Value)
{
    return *Value;
}

std::string Narrow(const FWideString& Value)
{
    TArray<char> Utf8;
    Utf8FromWide(Value, Utf8);
    return Utf8.GetData();
}

// Restores the process-wide record after each test.
class CrashContextTest : public ::testing::Test
{
protected:
    void TearDown() override { FGenericCrashContext::GetState() = FCrashContextState(); }
};
} // namespace

TEST_F(CrashContextTest, UninitialisedWritesNoFile)
{
    FCrashContextState& State = FGenericCrashContext::GetState();
    State.ProcessId = 900000000u + uint32(getpid() % 1000);
    const std::string Path = Narrow(FGenericCrashContext::CrashContextFilePath());
    std::remove(Path.c_str());
    FGenericCrashContext::WriteCrashContextFile();
    EXPECT_FALSE(std::ifstream(Path).good());
}

TEST_F(CrashContextTest, AnEmptyRecordGivesTheFixedDocumentInElementOrder)
{
    FCrashContextState& State = FGenericCrashContext::GetState();
    State.ProcessId = 1234;
    EXPECT_TRUE(Text(FGenericCrashContext::CrashContextFilePath()).ends_with(u"/ZRCrashContext-1234.xml"));

    FWideString Document;
    FGenericCrashContext::BuildDocument(Document);
    const std::u16string Xml = Text(Document);
    EXPECT_TRUE(Xml.starts_with(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FGenericCrashContext>\r\n"
                                u"<ProcessId>1234</ProcessId>\r\n<SecondsSinceStart>0</SecondsSinceStart>\r\n"
                                u"<IsInternalBuild>false</IsInternalBuild>\r\n<IsVcsBuild>false</IsVcsBuild>\r\n"));
    for (const char16_t* Part :
         {u"<GameName>ZR4-DEVERU</GameName>\r\n", u"<ExecutableName></ExecutableName>\r\n",
          u"<Symbols>**DEVERU*Release-1.16-CL-27024038-Win64-</Symbols>\r\n",
          u"<BuildVersion>++DEVERU+Release-1.16-CL-27024038</BuildVersion>\r\n",
          u"<Misc.Is64bitOperatingSystem>1</Misc.Is64bitOperatingSystem>\r\n", u"<SourceContext></SourceContext>\r\n",
          u"<MemoryStats.OOMAllocationAlignment>0</MemoryStats.OOMAllocationAlignment>\r\n"
          u"<NoDialog>false</NoDialog>\r\n"})
        EXPECT_NE(Xml.find(Part), std::u16string::npos) << std::string(Part, Part + std::u16string(Part).size());
    const std::u16string Tail = u"<LogFilePath>" + Text(FPlatformDirs::AbsoluteLogFilename()) +
                                u"</LogFilePath>\r\n</FGenericCrashContext>\r\n";
    EXPECT_TRUE(Xml.ends_with(Tail));
    // The order of a few elements far apart.
    EXPECT_LT(Xml.find(u"<EngineVersion>"), Xml.find(u"<CommandLine>"));
    EXPECT_LT(Xml.find(u"<MachineId>"), Xml.find(u"<LoginId>"));
    EXPECT_LT(Xml.find(u"<MemoryStats.TotalPhysicalGB>"), Xml.find(u"<MemoryStats.AvailablePhysical>"));
}

TEST_F(CrashContextTest, ValuesAreEscapedAndDerivedElementsFollowTheirRules)
{
    FWideString Out;
    FGenericCrashContext::AddProperty(Out, u"V", u"a<b & 'c'");
    EXPECT_EQ(Text(Out), u"<V>a&lt;b &amp; &apos;c&apos;</V>\r\n");
    Out = FWideString();
    FGenericCrashContext::AddProperty(Out, u"V", u"\"x\"\r\n>");
    EXPECT_EQ(Text(Out), u"<V>&quot;x&quot;\n&gt;</V>\r\n");
    Out = FWideString();
    FGenericCrashContext::AppendEscaped(Out, nullptr);
    EXPECT_EQ(Out.Len(), 0);

    FCrashContextState& State = FGenericCrashContext::GetState();
    State.GameName = FWideString(u"Quest");
    State.LoginId = FWideString(u"ab12cd");
    State.UserName = FWideString(u"j.doe");
    State.IsInternalBuild = true;
    State.BuildConfiguration = FWideString(u"Ship+1");
    FWideString Document;
    FGenericCrashContext::BuildDocument(Document);
    const std::u16string Xml = Text(Document);
    EXPECT_NE(Xml.find(u"<GameName>Quest</GameName>"), std::u16string::npos);
    EXPECT_NE(Xml.find(u"<MachineId>AB12CD</MachineId>"), std::u16string::npos);
    EXPECT_NE(Xml.find(u"<UserName>jdoe</UserName>"), std::u16string::npos);
    EXPECT_NE(Xml.find(u"-Win64-Ship*1</Symbols>"), std::u16string::npos);
}

TEST_F(CrashContextTest, InitialisedWritesTheDocumentAsUtf8WithoutByteOrderMark)
{
    FCrashContextState& State = FGenericCrashContext::GetState();
    State.IsInitialized = true;
    State.ProcessId = 910000000u + uint32(getpid() % 1000);
    State.GameSessionID = FWideString(u"s\u00e9ance");
    const std::string Path = Narrow(FGenericCrashContext::CrashContextFilePath());
    FGenericCrashContext::WriteCrashContextFile();
    std::ifstream File(Path, std::ios::binary);
    ASSERT_TRUE(File.good()) << Path;
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    const std::string Saved = Bytes.str();
    std::remove(Path.c_str());
    EXPECT_TRUE(Saved.starts_with("<?xml")) << "no byte-order mark";
    EXPECT_NE(Saved.find("<GameSessionID>s\xC3\xA9"
                         "ance</GameSessionID>"),
              std::string::npos);
}
