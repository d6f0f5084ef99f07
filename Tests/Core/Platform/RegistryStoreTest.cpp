/// \file Registry readers over injected values, stored values, and the file-backed emulation on a temp directory.
#include "Core/Platform/RegistryStore.h"
#include "Core/Platform/Linux/LinuxRegistryBackend.h"
#include "Core/Platform/PlatformMisc.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace
{
// Values set by the test; writes are recorded, or fail with a chosen error.
class FMemoryBackend final : public IRegistryBackend
{
public:
    using FKey = std::tuple<ERegistryRoot, std::u16string, std::u16string>;
    std::map<FKey, std::pair<uint32, std::vector<uint8>>> Values;
    int32 WriteError = 0;

    static std::u16string Lower(const FWideString& Text)
    {
        std::u16string Out;
        for (int32 Index = 0; Index < Text.Len(); ++Index)
            Out += ToLowerAscii(Text[Index]);
        return Out;
    }
    void Put(ERegistryRoot Root, const char16_t* SubKey, const char16_t* Name, uint32 Type, std::vector<uint8> Bytes)
    {
        Values[{Root, Lower(SubKey), Lower(Name)}] = {Type, std::move(Bytes)};
    }
    bool ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32& OutType,
                   TArray<uint8>& OutBytes) override
    {
        const auto Found = Values.find({Root, Lower(SubKey), Lower(Name)});
        if (Found == Values.end())
            return false;
        OutType = Found->second.first;
        OutBytes.Reset();
        OutBytes.Append(Found->second.second.data(), static_cast<int32>(Found->second.second.size()));
        return true;
    }
    int32 WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name, uint32 Type,
                     const uint8* Data, int32 Size) override
    {
        if (WriteError != 0)
            return WriteError;
        Put(Root, *SubKey, *Name, Type, std::vector<uint8>(Data, Data + Size));
        return 0;
    }
};

std::vector<uint8> Utf16Bytes(const std::u16string& Text, bool bTerminate = true)
{
    std::vector<uint8> Bytes((Text.size() + (bTerminate ? 1 : 0)) * 2, 0);
    std::memcpy(Bytes.data(), Text.data(), Text.size() * 2);
    return Bytes;
}

class RegistryReaders : public testing::Test
{
protected:
    FMemoryBackend Backend;
    void SetUp() override { FRegistryStore::SetBackend(&Backend); }
    void TearDown() override { FRegistryStore::SetBackend(nullptr); }
};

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
    ASSERT_EQ(stat((std::string(Directory.c_str()) + "/values").c_str(), &Info), 0);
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
    FRegistryStore::SetBackend(&Backend);
    FWideString Read;
    EXPECT_TRUE(FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine,
                                                         FWideString(u"SOFTWARE\\Microsoft\\Cryptography"),
                                                         FWideString(u"MachineGuid"), Read));
    EXPECT_EQ(Read, Guid);
    EXPECT_FALSE(FWindowsPlatformMisc::SetStoredValue(FWideString(u"A"), FWideString(u"B"), FWideString(u"C"),
                                                      FWideString(u"D")))
        << "no user root: nothing can be stored";
    FRegistryStore::SetBackend(nullptr);
    const std::string Cleanup = "rm -rf '" + Root + "'";
    EXPECT_EQ(std::system(Cleanup.c_str()), 0);
}
