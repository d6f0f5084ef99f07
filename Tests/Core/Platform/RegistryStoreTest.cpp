/// \file Registry readers over injected values, stored values, and the file-backed emulation on a temp directory.
#include "Core/Platform/RegistryStore.h"
#include "Core/Platform/Linux/LinuxRegistryBackend.h"
#include "Core/Platform/PlatformMisc.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/SelfProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
using TavTest::Utf16Bytes;
using RegistryReaders = TavTest::FMemoryRegistryTest;

std::string MakeTempDir()
{
    char Template[] = "/tmp/tav-registry-XXXXXX";
    const char* Made = mkdtemp(Template);
    return Made ? std::string(Made) : std::string();
}
} // namespace

TEST_F(RegistryReaders, StringsAreReadUpToTheFirstNulAndOnlyAsStringType)
{
    const FWideString Key(u"SOFTWARE\\Tav\\Test");
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"Plain", ERegistryType::String, Utf16Bytes(u"value"));
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"NoNul", ERegistryType::String, Utf16Bytes(u"abc", false));
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"Inner", ERegistryType::String,
                Utf16Bytes(std::u16string(u"ab\0cd", 5)));
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"Empty", ERegistryType::String, Utf16Bytes(u""));
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"Expand", ERegistryType::ExpandString, Utf16Bytes(u"%PATH%"));
    Backend.Put(ERegistryRoot::LocalMachine, *Key, u"Odd", ERegistryType::String, {'x', 0, 'y'});

    const std::pair<const char16_t*, const char16_t*> Reads[] = {
        {u"plain", u"value"}, {u"NoNul", u"abc"}, {u"Inner", u"ab"}, {u"Empty", u""}, {u"Odd", u"x"}};
    for (const auto& [Name, Expected] : Reads)
    {
        FWideString Value(u"untouched");
        EXPECT_TRUE(
            FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, Key, FWideString(Name), Value))
            << WideToPrintable(FWideString(Name));
        EXPECT_EQ(Value, FWideString(Expected));
    }
    for (const char16_t* Name : {u"Expand", u"Missing"})
    {
        FWideString Value(u"untouched");
        EXPECT_FALSE(
            FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, Key, FWideString(Name), Value));
        EXPECT_EQ(Value, FWideString(u"untouched"));
    }
    FWideString Value;
    EXPECT_FALSE(
        FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::CurrentUser, Key, FWideString(u"Plain"), Value))
        << "roots are apart";
}

TEST_F(RegistryReaders, DwordsNeedExactlyFourBytesOfTheDwordType)
{
    const FWideString Key(u"Software\\Tav");
    Backend.Put(ERegistryRoot::CurrentUser, *Key, u"Port", ERegistryType::Dword, {0x39, 0x30, 0, 0});
    Backend.Put(ERegistryRoot::CurrentUser, *Key, u"Wide", ERegistryType::Dword, {1, 0, 0, 0, 0, 0, 0, 0});
    Backend.Put(ERegistryRoot::CurrentUser, *Key, u"Text", ERegistryType::String, {1, 0, 0, 0});
    Backend.Put(ERegistryRoot::CurrentUser, *Key, u"None", ERegistryType::Dword, {});
    uint32 Value = 7;
    EXPECT_TRUE(FWindowsPlatformMisc::ReadRegistryDword(ERegistryRoot::CurrentUser, Key, FWideString(u"Port"), Value));
    EXPECT_EQ(Value, 12345u);
    for (const char16_t* Name : {u"Wide", u"Text", u"None", u"Missing"})
    {
        uint32 Untouched = 7;
        EXPECT_FALSE(
            FWindowsPlatformMisc::ReadRegistryDword(ERegistryRoot::CurrentUser, Key, FWideString(Name), Untouched));
        EXPECT_EQ(Untouched, 7u);
    }
    TArray<uint8> Bytes;
    Bytes.Add(1);
    EXPECT_FALSE(FWindowsPlatformMisc::ReadRegistryValue(ERegistryRoot::CurrentUser, Key, FWideString(u"None"),
                                                         ERegistryType::Dword, Bytes));
    EXPECT_TRUE(Bytes.IsEmpty()) << "the out bytes are emptied first";
}

TEST_F(RegistryReaders, StoredValuesUseTheSoftwareKeyPathAndATerminatedString)
{
    EXPECT_EQ(FWindowsPlatformMisc::StoredValueKeyPath(FWideString(u"Acme/Tools"), FWideString(u"Ids")),
              FWideString(u"Software\\Acme\\Tools\\Ids"));

    ASSERT_TRUE(FWindowsPlatformMisc::SetStoredValue(FWideString(u"Acme"), FWideString(u"Ids"), FWideString(u"Empty"),
                                                     FWideString()));
    const auto& Stored = Backend.Values.at({ERegistryRoot::CurrentUser, u"software\\acme\\ids", u"empty"});
    EXPECT_EQ(Stored.first, ERegistryType::String);
    EXPECT_EQ(Stored.second.size(), 2u) << "an empty value is its terminator alone";

    ASSERT_TRUE(FWindowsPlatformMisc::SetStoredValue(FWideString(u"Acme"), FWideString(u"Ids"), FWideString(u"Key"),
                                                     FWideString(u"v\u00e9")));
    FWideString Value;
    EXPECT_TRUE(
        FWindowsPlatformMisc::GetStoredValue(FWideString(u"Acme"), FWideString(u"Ids"), FWideString(u"key"), Value));
    EXPECT_EQ(Value, FWideString(u"v\u00e9"));
}

TEST_F(RegistryReaders, AFailedStoreLogsTheSystemTextAndReturnsFalse)
{
    Backend.WriteError = EACCES;
    TavTest::FLogCaptureDevice Device(true);
    FLogRedirector::Get().AddDevice(&Device);
    EXPECT_FALSE(FWindowsPlatformMisc::SetStoredValue(FWideString(u"Acme"), FWideString(u"Ids"), FWideString(u"Key"),
                                                      FWideString(u"v")));
    FLogRedirector::Get().RemoveDevice(&Device);
    const std::vector<TavTest::FCapturedLogLine> CapturedLines = Device.TakeLines();
    ASSERT_EQ(CapturedLines.size(), 1u);
    EXPECT_EQ(CapturedLines[0].Category, "LogWindows");
    EXPECT_EQ(CapturedLines[0].Verbosity, uint8(EVerbosity::Warning));
    EXPECT_EQ(CapturedLines[0].Text,
              u"FWindowsPlatformMisc::SetStoredValue: ERROR: Could not store value for 'Key'. Error "
              u"Code 13: Permission denied");
}

TEST(FileRegistryBackend, UserValuesPersistCaselesslyInPrivateFilesReplacedWhole)
{
    const std::string Root = MakeTempDir();
    ASSERT_FALSE(Root.empty());
    const std::string UserRoot = Root + "/config/tavsdk/registry";
    {
        FFileRegistryBackend Backend(UserRoot.c_str(), "/nonexistent");
        const uint8 First[] = {1, 2, 3};
        const uint8 Second[] = {0xAB};
        ASSERT_EQ(Backend.WriteValue(ERegistryRoot::CurrentUser, FWideString(u"Software\\Vell Games\\A/B"),
                                     FWideString(u"Name"), ERegistryType::Binary, First, 3),
                  0);
        ASSERT_EQ(Backend.WriteValue(ERegistryRoot::CurrentUser, FWideString(u"Software\\Vell Games\\A/B"),
                                     FWideString(u"Other"), ERegistryType::Dword, Second, 1),
                  0);
        ASSERT_EQ(Backend.WriteValue(ERegistryRoot::CurrentUser, FWideString(u"SOFTWARE\\vell games\\a/b"),
                                     FWideString(u"NAME"), ERegistryType::String, Second, 1),
                  0)
            << "same key and value in other case: replaced";
        EXPECT_EQ(Backend.WriteValue(ERegistryRoot::LocalMachine, FWideString(u"Software"), FWideString(u"x"),
                                     ERegistryType::Binary, Second, 1),
                  EROFS);
    }
    FFileRegistryBackend Reopened(UserRoot.c_str(), "/nonexistent");
    uint32 Type = 0;
    TArray<uint8> Bytes;
    ASSERT_TRUE(Reopened.ReadValue(ERegistryRoot::CurrentUser, FWideString(u"software\\VELL GAMES\\A/B"),
                                   FWideString(u"name"), Type, Bytes));
    EXPECT_EQ(Type, ERegistryType::String);
    ASSERT_EQ(Bytes.Num(), 1);
    EXPECT_EQ(Bytes[0], 0xAB);
    ASSERT_TRUE(Reopened.ReadValue(ERegistryRoot::CurrentUser, FWideString(u"Software\\Vell Games\\A/B"),
                                   FWideString(u"Other"), Type, Bytes));
    EXPECT_EQ(Type, ERegistryType::Dword);
    EXPECT_FALSE(Reopened.ReadValue(ERegistryRoot::CurrentUser, FWideString(u"Software\\Vell Games"),
                                    FWideString(u"Name"), Type, Bytes));

    // Every component is one directory whose name cannot climb; modes are private.
    FNativeString Directory;
    ASSERT_TRUE(
        FFileRegistryBackend::KeyDirectory(UserRoot.c_str(), FWideString(u"Software\\Vell Games\\A/B"), Directory));
    EXPECT_EQ(std::string(Directory.c_str()), UserRoot + "/software/vell%0020games/a%002Fb");
    struct stat Info;
    ASSERT_EQ(stat(Directory.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((std::string(Directory.c_str()) + "/.values").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_TRUE(FFileRegistryBackend::KeyDirectory(UserRoot.c_str(), FWideString(u"..\\.."), Directory));
    EXPECT_EQ(std::string(Directory.c_str()), UserRoot + "/%002E%002E/%002E%002E");
    EXPECT_FALSE(FFileRegistryBackend::KeyDirectory(UserRoot.c_str(), FWideString(u"a\\\\b"), Directory));
    EXPECT_FALSE(FFileRegistryBackend::KeyDirectory("relative", FWideString(u"a"), Directory));

    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}

TEST(FileRegistryBackend, MachineGuidIsAKeyedHashOfTheMachineIdNeverTheIdItself)
{
    const FWideString Guid = FFileRegistryBackend::MachineGuidFromMachineId("0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(Guid.Len(), 36);
    EXPECT_EQ(Guid[8], u'-');
    EXPECT_EQ(Guid[14], u'4') << "shaped as a version 4 GUID";
    EXPECT_FALSE(Guid.Contains(u"01234567"));
    EXPECT_EQ(FFileRegistryBackend::MachineGuidFromMachineId("0123456789abcdef0123456789abcdef"), Guid);
    EXPECT_NE(FFileRegistryBackend::MachineGuidFromMachineId("1123456789abcdef0123456789abcdef"), Guid);
    EXPECT_TRUE(FFileRegistryBackend::MachineGuidFromMachineId("not an id").IsEmpty());
    EXPECT_TRUE(FFileRegistryBackend::MachineGuidFromMachineId("0123456789abcdef0123456789abcdef0").IsEmpty());

    const std::string Root = MakeTempDir();
    const std::string IdFile = Root + "/machine-id";
    FILE* File = fopen(IdFile.c_str(), "w");
    ASSERT_NE(File, nullptr);
    fputs("0123456789abcdef0123456789abcdef\n", File);
    fclose(File);
    FFileRegistryBackend Backend("", IdFile.c_str());
    FRegistryStore::SetBackendForTesting(&Backend);
    FWideString Read;
    EXPECT_TRUE(FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine,
                                                         FWideString(u"SOFTWARE\\Microsoft\\Cryptography"),
                                                         FWideString(u"MachineGuid"), Read));
    EXPECT_EQ(Read, Guid);
    EXPECT_FALSE(FWindowsPlatformMisc::SetStoredValue(FWideString(u"A"), FWideString(u"B"), FWideString(u"C"),
                                                      FWideString(u"D")))
        << "no user root: nothing can be stored";
    FRegistryStore::SetBackendForTesting(nullptr);
    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}

namespace
{
FWideString WideAscii(const std::string& Text)
{
    FWideString Out;
    for (char Char : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Char)));
    return Out;
}

bool ReadsBack(FFileRegistryBackend& Backend, const FWideString& Key, const FWideString& Name,
               const std::vector<uint8>& Expected)
{
    uint32 Type = 0;
    TArray<uint8> Bytes;
    return Backend.ReadValue(ERegistryRoot::CurrentUser, Key, Name, Type, Bytes) && Type == ERegistryType::Binary &&
           std::vector<uint8>(Bytes.GetData(), Bytes.GetData() + Bytes.Num()) == Expected;
}

int32 WriteBinary(FFileRegistryBackend& Backend, const FWideString& Key, const FWideString& Name,
                  const std::vector<uint8>& Bytes)
{
    return Backend.WriteValue(ERegistryRoot::CurrentUser, Key, Name, ERegistryType::Binary, Bytes.data(),
                              static_cast<int32>(Bytes.size()));
}

constexpr int WriterCount = 4;
constexpr int NamesPerWriter = 40;
} // namespace

// Each writer is this test again in a process of its own (TAV_REGISTRY_WRITER = root, round and writer number).
TEST(FileRegistryBackend, ProcessesWritingOneKeyLoseNoValue)
{
    if (const char* Role = getenv("TAV_REGISTRY_WRITER"))
    {
        char Root[512] = {0};
        int Round = 0, Writer = 0;
        ASSERT_EQ(sscanf(Role, "%511[^|]|%d|%d", Root, &Round, &Writer), 3);
        // Start together, so that the writes overlap.
        const std::string Go = std::string(Root) + "/go" + std::to_string(Round);
        while (access(Go.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FFileRegistryBackend Backend((std::string(Root) + "/registry").c_str(), "/nonexistent");
        const FWideString Key = WideAscii("Software\\Tav\\Round" + std::to_string(Round));
        for (int Index = 0; Index < NamesPerWriter; ++Index)
        {
            const std::vector<uint8> Bytes{uint8(Writer), uint8(Index)};
            ASSERT_EQ(
                WriteBinary(Backend, Key, WideAscii("w" + std::to_string(Writer) + "n" + std::to_string(Index)), Bytes),
                0);
        }
        return;
    }
    const std::string Root = MakeTempDir();
    ASSERT_FALSE(Root.empty());
    for (int Round = 0; Round < 3; ++Round)
    {
        std::vector<int> Children;
        for (int Writer = 0; Writer < WriterCount; ++Writer)
            Children.push_back(TavTest::StartSelf(
                {"--gtest_filter=FileRegistryBackend.ProcessesWritingOneKeyLoseNoValue"},
                {"TAV_REGISTRY_WRITER=" + Root + "|" + std::to_string(Round) + "|" + std::to_string(Writer)}));
        std::ofstream(Root + "/go" + std::to_string(Round)).put('x');
        for (int Child : Children)
            EXPECT_EQ(TavTest::WaitForExit(Child), 0);
        FFileRegistryBackend Backend((Root + "/registry").c_str(), "/nonexistent");
        const FWideString Key = WideAscii("Software\\Tav\\Round" + std::to_string(Round));
        int Found = 0;
        for (int Writer = 0; Writer < WriterCount; ++Writer)
        {
            for (int Index = 0; Index < NamesPerWriter; ++Index)
                Found += ReadsBack(Backend, Key, WideAscii("w" + std::to_string(Writer) + "n" + std::to_string(Index)),
                                   {uint8(Writer), uint8(Index)});
        }
        EXPECT_EQ(Found, WriterCount * NamesPerWriter) << "round " << Round;
    }
    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}

TEST(FileRegistryBackend, AValueOverTheLimitIsRefusedAndChangesNothing)
{
    const std::string Root = MakeTempDir();
    ASSERT_FALSE(Root.empty());
    FFileRegistryBackend Backend((Root + "/registry").c_str(), "/nonexistent");
    const FWideString Key(u"Software\\Tav\\Big");
    const std::vector<uint8> Small{1, 2, 3};
    ASSERT_EQ(WriteBinary(Backend, Key, FWideString(u"A"), Small), 0);
    ASSERT_EQ(WriteBinary(Backend, Key, FWideString(u"B"), Small), 0);
    FNativeString Directory;
    ASSERT_TRUE(FFileRegistryBackend::KeyDirectory((Root + "/registry").c_str(), Key, Directory));
    const auto FileText = [&Directory]
    {
        std::ifstream In(std::string(Directory.c_str()) + "/.values", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    };
    const std::string Before = FileText();

    // "big\t3\t", two digits a byte and the line end: 524284 bytes fill the file exactly.
    const int64 Limit = FFileRegistryBackend::MaxValuesFileBytes;
    for (const int64 Size : {Limit, Limit / 2 - 3, int64(INT32_MAX)})
    {
        std::vector<uint8> Big(size_t(Size == INT32_MAX ? 1 : Size), 0x5A);
        const int32 Result = Size == INT32_MAX
                                 ? Backend.WriteValue(ERegistryRoot::CurrentUser, Key, FWideString(u"Big"),
                                                      ERegistryType::Binary, Big.data(), INT32_MAX)
                                 : WriteBinary(Backend, Key, FWideString(u"Big"), Big);
        EXPECT_EQ(Result, EFBIG) << Size;
        EXPECT_EQ(FileText(), Before) << Size;
    }
    EXPECT_TRUE(ReadsBack(Backend, Key, FWideString(u"A"), Small));
    EXPECT_TRUE(ReadsBack(Backend, Key, FWideString(u"B"), Small));
    uint32 Type = 0;
    TArray<uint8> Bytes;
    EXPECT_FALSE(Backend.ReadValue(ERegistryRoot::CurrentUser, Key, FWideString(u"Big"), Type, Bytes));

    // A value that fills the file exactly is kept and reads back; after it, nothing more fits in that key.
    const FWideString Full(u"Software\\Tav\\Full");
    const std::vector<uint8> Largest(size_t((Limit - 7) / 2), 0xC3);
    ASSERT_EQ(WriteBinary(Backend, Full, FWideString(u"Big"), Largest), 0);
    EXPECT_TRUE(ReadsBack(Backend, Full, FWideString(u"Big"), Largest));
    EXPECT_EQ(WriteBinary(Backend, Full, FWideString(u"More"), Small), EFBIG);
    EXPECT_TRUE(ReadsBack(Backend, Full, FWideString(u"Big"), Largest));
    EXPECT_EQ(WriteBinary(Backend, Full, FWideString(u"Big"), std::vector<uint8>(Largest.size() + 1, 1)), EFBIG);
    EXPECT_TRUE(ReadsBack(Backend, Full, FWideString(u"Big"), Largest));

    // Through the stored-value writer the refusal is a false result and one line with the system's text.
    FRegistryStore::SetBackendForTesting(&Backend);
    TavTest::FLogCaptureDevice Device(true);
    FLogRedirector::Get().AddDevice(&Device);
    const FWideString Huge = FWideString::MakeFilled(int32(Limit / 2), u'x');
    EXPECT_FALSE(
        FWindowsPlatformMisc::SetStoredValue(FWideString(u"Tav"), FWideString(u"Big"), FWideString(u"Key"), Huge));
    FLogRedirector::Get().RemoveDevice(&Device);
    FRegistryStore::SetBackendForTesting(nullptr);
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Text, u"FWindowsPlatformMisc::SetStoredValue: ERROR: Could not store value for 'Key'. Error "
                             u"Code 27: File too large");

    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}

TEST(FileRegistryBackend, AKeyHoldsValuesAndASubKeyNamedValues)
{
    const std::string Root = MakeTempDir();
    ASSERT_FALSE(Root.empty());
    const std::string UserRoot = Root + "/registry";
    FFileRegistryBackend Backend(UserRoot.c_str(), "/nonexistent");
    const std::vector<uint8> Outer{1}, Inner{2}, Deeper{3};
    ASSERT_EQ(WriteBinary(Backend, FWideString(u"Software\\Tav"), FWideString(u"Name"), Outer), 0);
    ASSERT_EQ(WriteBinary(Backend, FWideString(u"Software\\Tav\\Values"), FWideString(u"Name"), Inner), 0);
    ASSERT_EQ(WriteBinary(Backend, FWideString(u"Software\\Tav\\VALUES\\.values"), FWideString(u"Name"), Deeper), 0);
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software\\Tav"), FWideString(u"Name"), Outer));
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"software\\tav\\values"), FWideString(u"Name"), Inner));
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software\\Tav\\Values\\.VALUES"), FWideString(u"Name"), Deeper));

    // A store written in the earlier layout (the values file named "values") still reads, and a sub-key named
    // Values can then be made beside it without losing the key's values.
    const std::string Old = UserRoot + "/software/old";
    ASSERT_EQ(std::system(("mkdir -p '" + Old + "'").c_str()), 0);
    std::ofstream(Old + "/values") << "name\t3\t0a0b\nother\t4\t01000000\n";
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software\\Old"), FWideString(u"Name"), {0x0A, 0x0B}));
    ASSERT_EQ(WriteBinary(Backend, FWideString(u"Software\\Old\\Values"), FWideString(u"Name"), Inner), 0);
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software\\Old"), FWideString(u"Name"), {0x0A, 0x0B}));
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software\\Old\\Values"), FWideString(u"Name"), Inner));
    uint32 Type = 0;
    TArray<uint8> Bytes;
    EXPECT_TRUE(Backend.ReadValue(ERegistryRoot::CurrentUser, FWideString(u"Software\\Old"), FWideString(u"Other"),
                                  Type, Bytes));
    EXPECT_EQ(Type, ERegistryType::Dword);
    // A write to a key of the earlier layout keeps its other values.
    std::ofstream(UserRoot + "/software/values") << "kept\t3\t07\n";
    ASSERT_EQ(WriteBinary(Backend, FWideString(u"Software"), FWideString(u"New"), Outer), 0);
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software"), FWideString(u"Kept"), {7}));
    EXPECT_TRUE(ReadsBack(Backend, FWideString(u"Software"), FWideString(u"New"), Outer));

    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}
