/// \file URL launching through a fake desktop opener, detached process creation, the /proc scan, the ELF import
/// reader with the dependency walk, library loading and the clock.
#include "Core/Platform/PlatformProcess.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::u16string> Lines;
TavTest::FLogCaptureDevice Device(true);

void StartCapture()
{
    Lines.clear();
    Device.TakeLines();
    FLogRedirector::Get().AddDevice(&Device);
}

void StopCapture()
{
    FLogRedirector::Get().RemoveDevice(&Device);
    for (std::u16string& Text : Device.TakeTexts())
        Lines.push_back(std::move(Text));
}

bool Logged(const std::u16string& Line)
{
    for (std::u16string& Text : Device.TakeTexts())
        Lines.push_back(std::move(Text));
    for (const std::u16string& Each : Lines)
    {
        if (Each == Line)
            return true;
    }
    return false;
}

std::string MakeTempDir()
{
    char Template[] = "/tmp/tav-process-XXXXXX";
    const char* Made = mkdtemp(Template);
    return Made ? std::string(Made) : std::string();
}

void RemoveTree(const std::string& Path)
{
    const std::string Command = "rm -rf '" + Path + "'";
    ASSERT_EQ(std::system(Command.c_str()), 0);
}

std::string ReadFileWhenComplete(const std::string& Path)
{
    // The opener runs detached: wait (bounded) for the "end" line it writes last.
    for (int Try = 0; Try < 500; ++Try)
    {
        std::ifstream File(Path);
        std::stringstream Text;
        Text << File.rdbuf();
        const std::string Contents = Text.str();
        if (Contents.find("end\n") != std::string::npos)
            return Contents;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
}

// A desktop opener first on PATH that records its arguments, session and stdin.
class FakeOpener : public testing::Test
{
protected:
    std::string Dir;
    std::string OldPath;

    void SetUp() override
    {
        Dir = MakeTempDir();
        ASSERT_FALSE(Dir.empty());
        const std::string Script = Dir + "/xdg-open";
        std::ofstream File(Script);
        File << "#!/bin/sh\n"
                "out='"
             << Dir
             << "/calls'\n"
                "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
                "  echo \"pid=$$\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";\n"
                "  echo \"stdin=$(readlink /proc/$$/fd/0)\"; echo end; } > \"$out.tmp\"\n"
                "mv \"$out.tmp\" \"$out\"\n";
        File.close();
        ASSERT_EQ(chmod(Script.c_str(), 0700), 0);
        const char* Path = getenv("PATH");
        OldPath = Path ? Path : "";
        setenv("PATH", (Dir + ":" + OldPath).c_str(), 1);
        StartCapture();
    }
    void TearDown() override
    {
        StopCapture();
        setenv("PATH", OldPath.c_str(), 1);
        FPlatformProcess::LaunchUrlFilter().Unbind();
        RemoveTree(Dir);
    }
    std::string Calls() { return ReadFileWhenComplete(Dir + "/calls"); }
    bool Called() { return access((Dir + "/calls").c_str(), F_OK) == 0; }
};

std::vector<uint8_t> MakeElf(const std::vector<std::string>& Needed)
{
    std::string Strings(1, '\0');
    std::vector<uint64_t> Offsets;
    for (const std::string& Name : Needed)
    {
        Offsets.push_back(Strings.size());
        Strings += Name;
        Strings += '\0';
    }
    const uint64_t Base = 0x400000, DynamicOffset = 64 + 2 * 56;
    const uint64_t DynamicSize = (Needed.size() + 3) * 16;
    const uint64_t StringsOffset = DynamicOffset + DynamicSize;
    std::vector<uint8_t> Image(StringsOffset + Strings.size(), 0);
    auto Put = [&](uint64_t At, auto Value) { std::memcpy(Image.data() + At, &Value, sizeof(Value)); };
    std::memcpy(Image.data(),
                "\x7F"
                "ELF\x02\x01\x01",
                7);
    Put(0x10, uint16_t(3));
    Put(0x12, uint16_t(62));
    Put(0x20, uint64_t(64));
    Put(0x36, uint16_t(56));
    Put(0x38, uint16_t(2));
    Put(64, uint32_t(1)); // PT_LOAD over the whole file
    Put(64 + 8, uint64_t(0));
    Put(64 + 16, Base);
    Put(64 + 32, uint64_t(Image.size()));
    Put(120, uint32_t(2)); // PT_DYNAMIC
    Put(120 + 8, DynamicOffset);
    Put(120 + 16, Base + DynamicOffset);
    Put(120 + 32, DynamicSize);
    uint64_t Entry = DynamicOffset;
    for (uint64_t Offset : Offsets)
    {
        Put(Entry, int64_t(1));
        Put(Entry + 8, Offset);
        Entry += 16;
    }
    Put(Entry, int64_t(5));
    Put(Entry + 8, Base + StringsOffset);
    Put(Entry + 16, int64_t(10));
    Put(Entry + 24, uint64_t(Strings.size()));
    std::memcpy(Image.data() + StringsOffset, Strings.data(), Strings.size());
    return Image;
}

void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    std::ofstream File(Path, std::ios::binary);
    File.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

FWideString Wide(const std::string& Text)
{
    FWideString Out;
    for (char Char : Text)
        Out.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(Char)));
    return Out;
}
} // namespace

TEST_F(FakeOpener, WebUrlsReachTheOpenerAsOneArgumentInANewSessionWithoutStdin)
{
    FWideString Error(u"stale");
    // Trailing white space is trimmed, but the blank inside makes this no URL: refused.
    FPlatformProcess::LaunchURL(u"https://user:secret@example.com/path?token=abc&x=1 --evil\t \n", &Error);
    EXPECT_EQ(Error, FWideString(u"Failed launching URL"));
    EXPECT_FALSE(Called());
    FPlatformProcess::LaunchURL(u"HTTPS://example.com/a?token=abc;$(id)`x`   ", &Error);
    EXPECT_TRUE(Error.IsEmpty()) << WideToPrintable(Error);
    const std::string Calls = this->Calls();
    EXPECT_NE(Calls.find("argc=1\narg=HTTPS://example.com/a?token=abc;$(id)`x`\n"), std::string::npos) << Calls;
    const size_t Pid = Calls.find("pid="), Sid = Calls.find("sid=");
    ASSERT_NE(Pid, std::string::npos);
    EXPECT_EQ(Calls.substr(Pid + 4, Calls.find('\n', Pid) - Pid - 4),
              Calls.substr(Sid + 4, Calls.find('\n', Sid) - Sid - 4))
        << "the opener leads a session of its own";
    EXPECT_NE(Calls.find("stdin=/dev/null"), std::string::npos);

    EXPECT_TRUE(Logged(u"LaunchURL HTTPS://example.com"));
    EXPECT_TRUE(Logged(u"LaunchURL https://example.com")) << "credentials and path never reach the log";
    Logged(u"");
    for (const std::u16string& Line : Lines)
        EXPECT_EQ(Line.find(u"token"), std::u16string::npos);

    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left to reap";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeOpener, OtherSchemesAndPlainPathsAreNotOpened)
{
    struct FCase
    {
        const char16_t* Url;
        const char16_t* Error;
    };
    const FCase Cases[] = {
        {u"mailto:someone@example.com", u"Failed launching URL"},
        {u"vellgames://launch/mod", u"Failed launching URL"},
        {u"file:///etc/passwd", u"Failed launching URL"},
        {u"C:\\Temp\\x.txt", u""},
        {u"KillAllPopUpBlockingWindows.bat", u""},
        {u"http:no-slashes", u""},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Error(u"stale");
        FPlatformProcess::LaunchURL(Case.Url, &Error);
        EXPECT_EQ(Error, FWideString(Case.Error)) << WideToPrintable(FWideString(Case.Url));
    }
    FPlatformProcess::LaunchURL(u"mailto:x@y", nullptr);
    EXPECT_FALSE(Called());
}

TEST_F(FakeOpener, TheStoreLauncherSchemeIsTheOneOtherSchemeOpened)
{
    FWideString Error(u"stale");
    FPlatformProcess::LaunchURL(u"COM.Vaverazid.Launcher://apps/%2Fgame?action=install", &Error);
    EXPECT_TRUE(Error.IsEmpty());
    EXPECT_NE(Calls().find("argc=1\narg=COM.Vaverazid.Launcher://apps/%2Fgame?action=install\n"), std::string::npos);
    unlink((Dir + "/calls").c_str());
    FPlatformProcess::LaunchURL(u"com.vaverazid.launcher://apps/a b", &Error);
    EXPECT_EQ(Error, FWideString(u"Failed launching URL")) << "a blank never reaches the opener";
    FPlatformProcess::LaunchURL(u"com.vaverazid.launcherx://apps/a", &Error);
    EXPECT_EQ(Error, FWideString(u"Failed launching URL"));
    EXPECT_FALSE(Called());
}

TEST_F(FakeOpener, TheFilterCanVetoALaunch)
{
    FPlatformProcess::LaunchUrlFilter().BindLambda([](const char16_t* Url) { return Url[4] != u's'; });
    FWideString Error;
    FPlatformProcess::LaunchURL(u"https://blocked.example/", &Error);
    EXPECT_EQ(Error, FWideString(u"LaunchURL cancelled by delegate"));
    EXPECT_FALSE(Called());
    FPlatformProcess::LaunchURL(u"http://allowed.example/", &Error);
    EXPECT_TRUE(Error.IsEmpty());
    EXPECT_NE(Calls().find("arg=http://allowed.example/"), std::string::npos);
}

TEST_F(FakeOpener, AMissingOpenerReportsTheFailureAndLogsNoArguments)
{
    setenv("PATH", "/nonexistent", 1);
    FWideString Error;
    FPlatformProcess::LaunchURL(u"https://example.com/?code=secret", &Error);
    EXPECT_EQ(Error, FWideString(u"Failed launching URL"));
    EXPECT_TRUE(Logged(u"CreateProc failed: No such file or directory (0x00000002)"));
    EXPECT_TRUE(Logged(u"URL: xdg-open <Redacted: 1 arguments>"));
}

TEST(PlatformProcessRedactUrl, KeepsSchemeAndHostOnly)
{
    EXPECT_EQ(FPlatformProcess::RedactUrl(u"https://a:b@host.example:8080/p?q#f"),
              FWideString(u"https://host.example:8080"));
    EXPECT_EQ(FPlatformProcess::RedactUrl(u"http://host"), FWideString(u"http://host"));
    EXPECT_EQ(FPlatformProcess::RedactUrl(u"mailto:x@y"), FWideString(u"<Redacted>"));
    EXPECT_EQ(FPlatformProcess::RedactUrl(u"no scheme"), FWideString(u"<Redacted>"));
}

TEST(PlatformProcessCreateProc, ArgumentsPassVerbatimAndNoZombieStays)
{
    const std::string Dir = MakeTempDir();
    const std::string Out = Dir + "/out";
    TArray<FWideString> Arguments;
    Arguments.Add(FWideString(u"-c"));
    Arguments.Add(Wide("printf '%s|' \"$@\" > '" + Out + ".tmp'; [ -e /proc/$$/fd/57 ] && echo leaked >> '" + Out +
                       ".tmp'; echo end >> '" + Out + ".tmp'; mv '" + Out + ".tmp' '" + Out + "'"));
    Arguments.Add(FWideString(u"sh"));
    Arguments.Add(FWideString(u"a b"));
    Arguments.Add(FWideString(u"; rm -rf /"));
    Arguments.Add(FWideString(u""));
    // A descriptor of the game that is not marked close-on-exec must not reach the child.
    ASSERT_EQ(dup2(STDERR_FILENO, 57), 57);
    const FProcessHandle Process = FPlatformProcess::CreateProc(FWideString(u"/bin/sh"), Arguments);
    close(57);
    ASSERT_TRUE(Process.IsValid());
    EXPECT_EQ(ReadFileWhenComplete(Out), "a b|; rm -rf /||end\n");
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    EXPECT_FALSE(FPlatformProcess::CreateProc(FWideString(u"/nonexistent/tool"), TArray<FWideString>()).IsValid());
    EXPECT_FALSE(FPlatformProcess::CreateProc(FWideString(), TArray<FWideString>()).IsValid());
    RemoveTree(Dir);
}

TEST(PlatformProcessCreateProc, AWaitableChildReportsItsExitCodeOrItsSignal)
{
    const auto Shell = [](const char16_t* Script)
    {
        TArray<FWideString> Arguments;
        Arguments.Add(FWideString(u"-c"));
        Arguments.Add(FWideString(Script));
        return FPlatformProcess::CreateWaitableProc(FWideString(u"sh"), Arguments);
    };
    int32 Code = -1;
    FProcessHandle Exits = Shell(u"exit 7");
    ASSERT_TRUE(Exits.IsValid());
    EXPECT_EQ(FPlatformProcess::WaitForProc(Exits, true, Code), EProcWait::Exited);
    EXPECT_EQ(Code, 7);
    EXPECT_FALSE(Exits.IsValid()) << "reaped";
    EXPECT_EQ(FPlatformProcess::WaitForProc(Exits, true, Code), EProcWait::Failed);

    FProcessHandle Slow = Shell(u"sleep 0.3; exit 255");
    EXPECT_EQ(FPlatformProcess::WaitForProc(Slow, false, Code), EProcWait::Running);
    EXPECT_EQ(FPlatformProcess::WaitForProc(Slow, true, Code), EProcWait::Exited);
    EXPECT_EQ(Code, 255);

    FProcessHandle Killed = Shell(u"kill -9 $$");
    EXPECT_EQ(FPlatformProcess::WaitForProc(Killed, true, Code), EProcWait::Failed);
    EXPECT_FALSE(
        FPlatformProcess::CreateWaitableProc(FWideString(u"/nonexistent/tool"), TArray<FWideString>()).IsValid());
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "nothing left behind";
    EXPECT_EQ(errno, ECHILD);
}

TEST(PlatformProcessSplitArguments, FollowsTheWindowsRules)
{
    struct FCase
    {
        const char16_t* Text;
        std::vector<std::u16string> Arguments;
    };
    const FCase Cases[] = {
        {u"", {}},
        {u"  \t ", {}},
        {u"a b\tc", {u"a", u"b", u"c"}},
        {u"\"/path with blank/x.py\" out", {u"/path with blank/x.py", u"out"}},
        {u"a\"b c\"d", {u"ab cd"}},
        {u"\"\"", {u""}},
        {u"x \"\" y", {u"x", u"", u"y"}},
        {u"C:\\dir\\", {u"C:\\dir\\"}},
        {u"a\\\\\"b c\"", {u"a\\b c"}},
        {u"a\\\"b", {u"a\"b"}},
        {u"\"a\"\"b\"", {u"a\"b"}},
        {u"\"open", {u"open"}},
    };
    for (const FCase& Case : Cases)
    {
        const TArray<FWideString> Split = FPlatformProcess::SplitArguments(Case.Text);
        std::vector<std::u16string> Got;
        for (const FWideString& Argument : Split)
            Got.emplace_back(*Argument);
        EXPECT_EQ(Got, Case.Arguments) << WideToPrintable(FWideString(Case.Text));
    }
}

TEST(PlatformProcessRunningByName, FindsThisProcessByItsExecutableName)
{
    char Path[4096];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
    ASSERT_GT(Length, 0);
    Path[Length] = 0;
    const std::string Name = strrchr(Path, '/') + 1;
    EXPECT_TRUE(FPlatformProcess::IsProcessRunningByName(Wide(Name)));
    std::string Upper = Name;
    for (char& Char : Upper)
        Char = static_cast<char>(toupper(static_cast<unsigned char>(Char)));
    EXPECT_TRUE(FPlatformProcess::IsProcessRunningByName(Wide(Upper)));
    EXPECT_FALSE(FPlatformProcess::IsProcessRunningByName(Wide(Name + ".bak")));
    EXPECT_FALSE(FPlatformProcess::IsProcessRunningByName(FWideString(u"no-such-program-here")));
    EXPECT_FALSE(FPlatformProcess::IsProcessRunningByName(FWideString()));
}

TEST(PortableExecutableImports, ReadsNeededNamesAndRefusesBrokenImages)
{
    TArray<FWideString> Names;
    ASSERT_TRUE(FPortableExecutable::ReadImportNames(FWideString(u"/proc/self/exe"), Names) ||
                FPortableExecutable::ReadImportNames(Wide(std::string("/bin/sh")), Names));
    bool bHasLibc = false;
    for (const FWideString& Name : Names)
        bHasLibc |= Name == FWideString(u"libc.so.6");
    EXPECT_TRUE(bHasLibc);

    const std::vector<uint8_t> Image = MakeElf({"libA.so", "libB.so.1"});
    Names.Reset();
    ASSERT_TRUE(FPortableExecutable::ReadImportNamesFromBytes(Image.data(), Image.size(), Names));
    ASSERT_EQ(Names.Num(), 2);
    EXPECT_EQ(Names[0], FWideString(u"libA.so"));
    EXPECT_EQ(Names[1], FWideString(u"libB.so.1"));

    // Every truncation of a valid image reads safely (no name past the end).
    for (size_t Size = 0; Size < Image.size(); ++Size)
    {
        TArray<FWideString> Partial;
        FPortableExecutable::ReadImportNamesFromBytes(Image.data(), Size, Partial);
        for (const FWideString& Name : Partial)
            EXPECT_TRUE(Name.IsEmpty() || Name == FWideString(u"libA.so") || Name == FWideString(u"libB.so.1"));
    }
    std::vector<uint8_t> BigEndian = Image;
    BigEndian[5] = 2;
    EXPECT_FALSE(FPortableExecutable::ReadImportNamesFromBytes(BigEndian.data(), BigEndian.size(), Names));
    std::vector<uint8_t> HugeHeaders = Image;
    const uint64_t Far = ~uint64_t(0) - 8;
    std::memcpy(HugeHeaders.data() + 0x20, &Far, 8);
    EXPECT_FALSE(FPortableExecutable::ReadImportNamesFromBytes(HugeHeaders.data(), HugeHeaders.size(), Names));
    EXPECT_FALSE(FPortableExecutable::ReadImportNames(FWideString(u"/nonexistent.so"), Names));
}

TEST(PlatformProcessDependencies, DependenciesComeBeforeDependantsAndEachIsLookedUpOnce)
{
    const std::string First = MakeTempDir(), Second = MakeTempDir();
    WriteFile(Second + "/libA.so", MakeElf({"libB.so", "libc.so.6"}));
    WriteFile(First + "/libB.so", MakeElf({"libc.so.6"}));
    WriteFile(First + "/main.so", MakeElf({"libA.so", "libB.so", "libmissing.so"}));
    TArray<FWideString> Directories;
    Directories.Add(Wide(First));
    Directories.Add(Wide(Second));
    TArray<FWideString> List, Visited;
    FPlatformProcess::CollectMissingDependencies(Wide(First + "/main.so"), Directories, List, Visited);
    ASSERT_EQ(List.Num(), 2);
    EXPECT_EQ(List[0], Wide(First + "/libB.so"));
    EXPECT_EQ(List[1], Wide(Second + "/libA.so"));
    EXPECT_EQ(Visited.Num(), 4) << "libA, libB, libc once, libmissing";

    StartCapture();
    EXPECT_EQ(FPlatformProcess::LoadLibraryWithSearchPaths(Wide(First + "/main.so"), Directories), nullptr);
    StopCapture();
    // The fixtures are not loadable images: each preload fails with its own report.
    bool bPreloadLine = false;
    for (const std::u16string& Line : Lines)
        bPreloadLine |= Line.rfind(u"Failed to preload '" + std::u16string(*Wide(First + "/libB.so")) + u"'", 0) == 0;
    EXPECT_TRUE(bPreloadLine);
    EXPECT_TRUE(Logged(u"  Missing import: libmissing.so"));
    EXPECT_TRUE(Logged(u"  Looked in: " + std::u16string(*Wide(First))));
    RemoveTree(First);
    RemoveTree(Second);
}

TEST(PlatformProcessLoading, LoadsFindsAndFreesAndExplainsFailures)
{
    void* Library = FPlatformProcess::LoadLibraryWithSearchPaths(FWideString(u"libm.so.6"), TArray<FWideString>());
    ASSERT_NE(Library, nullptr);
    EXPECT_NE(FPlatformProcess::FindDllExport(Library, u"cos"), nullptr);
    EXPECT_EQ(FPlatformProcess::FindDllExport(Library, u"no_such_export"), nullptr);
    EXPECT_EQ(FPlatformProcess::FindDllExport(Library, nullptr), nullptr);
    EXPECT_EQ(FPlatformProcess::FindDllExport(nullptr, u"malloc"), nullptr) << "a null handle searches nothing";
    EXPECT_TRUE(FPlatformProcess::IsLibraryLoaded(FWideString(u"libm.so.6")));
    FPlatformProcess::FreeDll(Library);
    FPlatformProcess::FreeDll(nullptr);

    StartCapture();
    EXPECT_EQ(FPlatformProcess::LoadDll(FWideString(u"libnothere.so")), nullptr);
    StopCapture();
    bool bFailureLine = false;
    for (const std::u16string& Line : Lines)
        bFailureLine |= Line.rfind(u"Failed to load 'libnothere.so' (GetLastError=", 0) == 0;
    EXPECT_TRUE(bFailureLine);
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), u"File 'libnothere.so' does not exist");
}

TEST(PlatformClock, StartsAboveTheOffsetAndTheRefreshNeedsNewCpuTime)
{
    EXPECT_GT(FPlatformClock::Seconds(), 16777216.0);
    const double First = FPlatformClock::Seconds();
    EXPECT_GE(FPlatformClock::Seconds(), First);

    FPlatformClock::LastProcessSeconds = 0.0;
    FPlatformClock::LastWallSeconds = 0.0;
    FPlatformClock::UpdateCpuUsage(1.0, 4.0);
    EXPECT_FLOAT_EQ(FPlatformClock::CpuUsagePercent, 25.0f);
    FPlatformClock::UpdateCpuUsage(1.0, 8.0);
    EXPECT_FLOAT_EQ(FPlatformClock::CpuUsagePercent, 25.0f) << "no CPU time used: unchanged";
    FPlatformClock::UpdateCpuUsage(3.0, 5.0);
    EXPECT_FLOAT_EQ(FPlatformClock::CpuUsagePercent, 200.0f) << "over all processors it may exceed 100";
    EXPECT_TRUE(FPlatformClock::RefreshCpuUsage(0.25f));
}
