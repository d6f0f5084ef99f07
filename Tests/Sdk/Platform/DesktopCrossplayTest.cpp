/// \file The desktop cross-play service over real environment variables, a registry in memory and real files.
#include "Sdk/Platform/DesktopCrossplay.h"

#include "Core/Logging/LogCategories.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/TempDirLogTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using TavTest::Utf16Bytes;

// Both layers use this one key; the registry root alone tells the user layer from the machine
// layer.
constexpr const char16_t* ServiceKey = u"SOFTWARE\\Vell Games\\TAV\\MainService";
// LinesAt cuts this off, so the expected texts in the tables start at the method name.
constexpr const char16_t* Prefix = u"FWindowsDesktopCrossplay::";

// What one registry layer holds. Path: null none, "valid" an existing file, "missing" a file that is not there,
// "dword" a number in place of a string. Port: -1 none, -2 a string in place of a number.
struct FLayer
{
    const char* Path = nullptr;
    // Signed 64 bits hold the whole uint32 range beside the two negative markers: 0xFFFFFFFF is a
    // value to store here, while in an int32 it could not be told from -1.
    int64 Port = -1;
};

// The environment, the registry backend and the log verbosity are process-wide, so SetUp puts them
// into a known state and TearDown clears or restores them. In between, a test feeds the service
// through SetStartupInfo and PutLayer and reads what it logged through LinesAt.
class DesktopCrossplay : public TavTest::FTempDirLogTest
{
protected:
    void SetUp() override
    {
        FTempDirLogTest::SetUp();
        // The backend is a member of this fixture, so TearDown has to detach it before the fixture
        // and its Registry are destroyed.
        FRegistryStore::SetBackendForTesting(&Registry);
        PreviousVerbosity = LogTAV.GetVerbosity();
        // Some tests expect Verbose lines, which a stricter verbosity would filter out before they
        // reach the capture.
        LogTAV.SetVerbosity(EVerbosity::Verbose);
        // The "valid" layer points at this file. Its content does not matter, and "missing.exe" is
        // deliberately never written.
        WriteRaw("service.exe", "x");
        // A value inherited from the shell that started the tests would otherwise decide the
        // status in tests that expect the variable to be unset.
        unsetenv("TAV_SESSION_STARTUPINFO");
        unsetenv("TAV_SESSION_GUID");
    }
    void TearDown() override
    {
        LogTAV.SetVerbosity(PreviousVerbosity);
        FRegistryStore::SetBackendForTesting(nullptr);
        unsetenv("TAV_SESSION_STARTUPINFO");
        unsetenv("TAV_SESSION_GUID");
        FTempDirLogTest::TearDown();
    }

    // Null and "" are different inputs: null removes the variable, "" leaves it set but empty.
    // StatusTable has a row for each.
    void SetStartupInfo(const char* Value)
    {
        if (Value)
            setenv("TAV_SESSION_STARTUPINFO", Value, 1);
        else
            unsetenv("TAV_SESSION_STARTUPINFO");
    }
    // Path and Port are written independently, so a layer may hold one without the other, and a
    // default layer writes nothing. Values are added and never removed here, so a caller that
    // reuses the registry has to clear it first.
    void PutLayer(ERegistryRoot Root, const FLayer& Layer)
    {
        // A std::string must not be built from a null pointer; null becomes "", which neither
        // branch below writes.
        const std::string Kind = Layer.Path ? Layer.Path : "";
        if (Kind == "dword")
        {
            Registry.Put(Root, ServiceKey, u"Path", ERegistryType::Dword, {1, 0, 0, 0});
        }
        else if (!Kind.empty())
        {
            // A kind other than "valid" gives the file that was never written, so a misspelt kind
            // in a row would behave as "missing".
            const FWideString File = Path(Kind == "valid" ? "service.exe" : "missing.exe");
            Registry.Put(Root, ServiceKey, u"Path", ERegistryType::String, Utf16Bytes(*File));
        }
        if (Layer.Port == -2)
        {
            // The text is a usable port number, so a service that ignores this value must have
            // looked at its type.
            Registry.Put(Root, ServiceKey, u"Port", ERegistryType::String, Utf16Bytes(u"50000"));
        }
        else if (Layer.Port >= 0)
        {
            // The cast keeps 0xFFFFFFFF whole. The bytes then go in low first: 50000 is 0xC350 and
            // is stored as 50 C3 00 00.
            const uint32 Port = static_cast<uint32>(Layer.Port);
            Registry.Put(Root, ServiceKey, u"Port", ERegistryType::Dword,
                         {uint8(Port), uint8(Port >> 8), uint8(Port >> 16), uint8(Port >> 24)});
        }
    }
    // The lines of the given verbosities in order, without the class prefix.
    std::vector<std::u16string> LinesAt(std::initializer_list<EVerbosity> Wanted)
    {
        // Lines may still wait in the redirector's queue; without the flush they could be missing
        // here and turn up in a later call.
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        // Taking empties the capture, so lines of the verbosities not asked for are gone as well.
        // Ask for everything of interest in one call.
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            EXPECT_EQ(Line.Category, "LogTAV");
            bool bWanted = false;
            for (EVerbosity Verbosity : Wanted)
                bWanted |= Line.Verbosity == static_cast<uint8>(Verbosity);
            // With position 0, rfind can match at the start only, which makes it a starts-with
            // test. "FWindowsDesktopCrossplay::GetServicePort: x" becomes "GetServicePort: x"; a
            // line without the prefix is kept whole, so it shows up in a failed comparison.
            if (bWanted)
                Out.push_back(Line.Text.rfind(Prefix, 0) == 0 ? Line.Text.substr(std::u16string(Prefix).size())
                                                              : Line.Text);
        }
        return Out;
    }

    TavTest::FMemoryBackend Registry;
    uint8 PreviousVerbosity = 0;
    // Made when the fixture is constructed, before SetUp runs. The tests change the environment
    // and the registry afterwards and expect new answers from this same object, so the service has
    // to read both again at each query.
    TSharedPointer<FWindowsDesktopCrossplay> Service = FWindowsDesktopCrossplay::Create();
};

// The startup text is split at commas into version, result and details: "1,SUCCESS,0" passes,
// "1,SUCCESS" has too few parts, and parts past the third are ignored. The install path counts
// before a failed start: SERVICE_INIT_FAILED with a missing file gives ServiceNotInstalled. A port
// of 1024 is refused and 1025 accepted, while 0 has a message of its own.
TEST_F(DesktopCrossplay, StatusTable)
{
    const FLayer Ready{"valid", 50000};
    // The logged path depends on this run's temporary directory, so the expected text is built at
    // run time.
    const std::u16string Missing = std::u16string(*Path("missing.exe"));
    const struct
    {
        const char* StartupInfo;
        FLayer User;
        FLayer Machine;
        TAV_EResult Status;
        std::vector<std::u16string> Problems; // Error and Warning lines, in order
    } Cases[] = {
        {"1,SUCCESS,0", Ready, {}, TAV_Success, {}},
        {"1,success,0,extra,parts", {}, Ready, TAV_Success, {}},
        {nullptr, Ready, {}, TAV_DesktopCrossplay_ApplicationNotBootstrapped, {}},
        {"", Ready, {}, TAV_DesktopCrossplay_ApplicationNotBootstrapped, {}},
        {"1,NO_OPERATION,x",
         Ready,
         {},
         TAV_DesktopCrossplay_ApplicationNotBootstrapped,
         {u"IsApplicationBootstrapped: Bootstrapper was configured to not initialize the desktop crossplay service."}},
        {"2,SUCCESS,0",
         Ready,
         {},
         TAV_DesktopCrossplay_ApplicationNotBootstrapped,
         {u"GetSessionStartupInfo: Unsupported session startup info version: '2'"}},
        {" 1,SUCCESS,0",
         Ready,
         {},
         TAV_DesktopCrossplay_ApplicationNotBootstrapped,
         {u"GetSessionStartupInfo: Unsupported session startup info version: ' 1'"}},
        {"1,SUCCESS",
         Ready,
         {},
         TAV_DesktopCrossplay_ApplicationNotBootstrapped,
         {u"GetSessionStartupInfo: Invalid session startup info: '1,SUCCESS'"}},
        {"1,SERVICE_INIT_FAILED,42", Ready, {}, TAV_DesktopCrossplay_ServiceStartFailed, {}},
        {"1,SERVICE_INIT_FAILED,abc",
         Ready,
         {},
         TAV_DesktopCrossplay_ServiceStartFailed,
         {u"GetServiceInitResult: ResultDetails is not a numerical value: 'abc'"}},
        {"1,SERVICE_INIT_FAILED,0", Ready, {}, TAV_DesktopCrossplay_ServiceStartFailed, {}},
        {"1,SERVICE_INIT_FAILED,-", Ready, {}, TAV_DesktopCrossplay_ServiceStartFailed, {}},
        {"1,STARTING\x01,0", Ready, {}, TAV_DesktopCrossplay_ServiceStartFailed, {}},
        // The text decoder turns the bytes that are not UTF-8 and what they claim to lead into one '?'.
        {"1,\xff\xfe,0",
         Ready,
         {},
         TAV_DesktopCrossplay_ApplicationNotBootstrapped,
         {u"GetSessionStartupInfo: Invalid session startup info: '1,?'"}},
        {"1,SUCCESS,0",
         {},
         {},
         TAV_DesktopCrossplay_ServiceNotInstalled,
         {u"GetServiceInstallPath: Path does not exist in registry"}},
        {"1,SERVICE_INIT_FAILED,42",
         {"missing", 50000},
         {},
         TAV_DesktopCrossplay_ServiceNotInstalled,
         {u"GetServiceInstallPath: Path exists in registry but points to an invalid file: " + Missing}},
        // The user layer wins even when its file is missing.
        {"1,SUCCESS,0",
         {"missing", -1},
         Ready,
         TAV_DesktopCrossplay_ServiceNotInstalled,
         {u"GetServiceInstallPath: Path exists in registry but points to an invalid file: " + Missing}},
        // Values of the wrong type are not there.
        {"1,SUCCESS,0", {"dword", -2}, Ready, TAV_Success, {}},
        {"1,SUCCESS,0",
         {"dword", -2},
         {},
         TAV_DesktopCrossplay_ServiceNotInstalled,
         {u"GetServiceInstallPath: Path does not exist in registry"}},
        {"1,SUCCESS,0",
         {"valid", -2},
         {},
         TAV_DesktopCrossplay_ServiceNotRunning,
         {u"GetServicePort: Port does not exist in registry"}},
        {"1,SUCCESS,0",
         {"valid", 0},
         {},
         TAV_DesktopCrossplay_ServiceNotRunning,
         {u"GetServicePort: Port exists in registry but contains a default value"}},
        {"1,SUCCESS,0",
         {"valid", 1024},
         {},
         TAV_DesktopCrossplay_ServiceNotRunning,
         {u"GetServicePort: Port exists in registry but contains an invalid value: 1024"}},
        {"1,SUCCESS,0",
         {"valid", 1},
         {},
         TAV_DesktopCrossplay_ServiceNotRunning,
         {u"GetServicePort: Port exists in registry but contains an invalid value: 1"}},
        {"1,SUCCESS,0", {"valid", 1025}, {}, TAV_Success, {}},
        {"1,SUCCESS,0", {"valid", 0xFFFFFFFF}, {}, TAV_Success, {}},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.StartupInfo ? Case.StartupInfo : "(unset)");
        // PutLayer writes nothing for an empty layer, so the previous row's values would otherwise
        // still be found.
        Registry.Values.clear();
        SetStartupInfo(Case.StartupInfo);
        PutLayer(ERegistryRoot::CurrentUser, Case.User);
        PutLayer(ERegistryRoot::LocalMachine, Case.Machine);
        // IsReady ends each row after its lines were taken; whatever it logged would otherwise
        // count against the next row.
        Lines();
        EXPECT_EQ(Service->GetStatus(), Case.Status);
        // Order and number must match, so an empty Problems list also demands that nothing was
        // logged at these two levels.
        EXPECT_EQ(LinesAt({EVerbosity::Error, EVerbosity::Warning}), Case.Problems);
        EXPECT_EQ(Service->IsReady(), Case.Status == TAV_Success);
    }
}

TEST_F(DesktopCrossplay, VerboseReasons)
{
    Lines();
    EXPECT_EQ(Service->GetStatus(), TAV_DesktopCrossplay_ApplicationNotBootstrapped);
    EXPECT_EQ(
        LinesAt({EVerbosity::Verbose}),
        std::vector<std::u16string>{u"GetSessionStartupInfo: Environment variable TAV_SESSION_STARTUPINFO is not set"});

    // The registry is still empty, so the missing service is now what the two questions below run
    // into.
    SetStartupInfo("1,SUCCESS,0");
    EXPECT_FALSE(Service->IsServiceInstalled());
    EXPECT_FALSE(Service->IsServiceRunning());
    EXPECT_EQ(LinesAt({EVerbosity::Verbose}),
              (std::vector<std::u16string>{u"IsServiceInstalled: Service is not installed",
                                           u"IsServiceRunning: Service is not running"}));
}

// SUCCESS gives code 0 whatever the details say, so "1,SUCCESS,9" yields 0. For
// SERVICE_INIT_FAILED the details are read as a number with an optional sign and the fraction is
// cut: 4.9 yields 4. Empty details, "1.2.3" or a leading space are refused with an Error line,
// while NO_OPERATION is refused without one.
TEST_F(DesktopCrossplay, ServiceInitResultCodes)
{
    const struct
    {
        const char* StartupInfo;
        bool bRead;
        int32 Code;
        bool bErrorLine;
    } Cases[] = {
        {"1,SUCCESS,9", true, 0, false},
        {"1,SERVICE_INIT_FAILED,42", true, 42, false},
        {"1,service_init_failed,-5", true, -5, false},
        {"1,SERVICE_INIT_FAILED,+7", true, 7, false},
        {"1,SERVICE_INIT_FAILED,4.9", true, 4, false},
        {"1,SERVICE_INIT_FAILED,1.2.3", false, 0, true},
        {"1,SERVICE_INIT_FAILED,", false, 0, true},
        {"1,SERVICE_INIT_FAILED, 3", false, 0, true},
        {"1,NO_OPERATION,0", false, 0, false},
        {"1,,", false, 0, false},
        {"x,SUCCESS,0", false, 0, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.StartupInfo);
        SetStartupInfo(Case.StartupInfo);
        Lines();
        // No row expects 99, so the 0 in the refused rows shows that the output is written even
        // when the method returns false.
        int32 Code = 99;
        EXPECT_EQ(Service->GetServiceInitResult(Code), Case.bRead);
        EXPECT_EQ(Code, Case.Code);
        EXPECT_EQ(LinesAt({EVerbosity::Error}).size(), Case.bErrorLine ? 1u : 0u);
    }
}

TEST_F(DesktopCrossplay, GuidPortPathAndFixedAnswers)
{
    FWideString Guid(u"untouched");
    EXPECT_FALSE(Service->GetSessionGuid(Guid));
    EXPECT_EQ(LinesAt({EVerbosity::Verbose}),
              std::vector<std::u16string>{u"GetSessionGuid: Environment variable TAV_SESSION_GUID is not set"});
    setenv("TAV_SESSION_GUID", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 1);
    EXPECT_TRUE(Service->GetSessionGuid(Guid));
    EXPECT_EQ(Guid, FWideString(u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));

    // With nothing in the user layer, both lookups have to fall through to the machine layer.
    PutLayer(ERegistryRoot::LocalMachine, {"valid", 50000});
    FWideString InstallPath;
    uint32 Port = 0;
    EXPECT_TRUE(Service->GetServiceInstallPath(InstallPath));
    EXPECT_EQ(InstallPath, Path("service.exe"));
    EXPECT_TRUE(Service->GetServicePort(Port));
    EXPECT_EQ(Port, 50000u);

    // The neighbours 5 and 7 pin the match to exactly 6, and -6 catches a comparison that ignores
    // the sign.
    for (int32 LoginType : {0, 1, 5, 6, 7, -6})
        EXPECT_EQ(Service->SupportsLoginType(LoginType), LoginType == 6);
    EXPECT_FALSE(Service->IsServiceUpdateRequired());
}
} // namespace
