/// \file The Linux side of FPlatformProcess and FPlatformClock: folders, the base directory, dlopen, process
/// creation with posix_spawn, the /proc process scan and the monotonic clock.
#include "Core/Platform/PlatformProcess.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/OsCommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/StringUtilities.h"
#include "Core/Time/Ticker.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Hands out folders, libraries, processes and clock readings through the platform classes, with
// anonymous helpers doing the system calls. Folder answers are computed on first use and kept:
// each folder getter has its own locked cache, and the base directory is fixed by its first call.
// Both ways of starting a program build an FSpawnArguments, share the spawn settings in
// FScopedFileActions and end in ReportSpawn. Only a process from CreateWaitableProc is a child of
// this one, so only that handle can go through WaitForProc. The CPU usage refresh divides its work
// between getrusage and a start time read once from /proc.
extern char** environ;

namespace
{
// An empty path stays empty instead of becoming "/", so callers can still test the result for "not
// found". "/tmp" becomes "/tmp/", and "/tmp/" is left alone.
FWideString DirectoryWithSlash(const char* Path)
{
    FWideString Result = WideFromUtf8(Path);
    if (!Result.IsEmpty() && Result[Result.Len() - 1] != u'/')
        Result += u"/";
    return Result;
}

// HOME wins when it is absolute; otherwise the user database is asked. The result is empty when
// neither gives an absolute path.
FWideString HomeDirectory()
{
    const char* Home = getenv("HOME");
    if (Home && Home[0] == '/')
        return DirectoryWithSlash(Home);
    struct passwd Entry;
    struct passwd* Found = nullptr;
    char Buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, and then only Found stays null, so
    // both are tested. The strings of the entry live in Buffer and must be converted before this
    // method returns.
    if (getpwuid_r(getuid(), &Entry, Buffer, sizeof(Buffer), &Found) == 0 && Found && Found->pw_dir &&
        Found->pw_dir[0] == '/')
        return DirectoryWithSlash(Found->pw_dir);
    return FWideString();
}

// An XDG variable counts only when it holds an absolute path.
FWideString XdgDirectory(const char* Variable, const char16_t* HomeRelative)
{
    const char* Value = getenv(Variable);
    if (Value && Value[0] == '/')
        return DirectoryWithSlash(Value);
    FWideString Home = HomeDirectory();
    if (Home.IsEmpty())
        return Home;
    // HomeRelative brings its own trailing slash and the home directory already ends in one:
    // "/home/u/" and ".local/share/" give "/home/u/.local/share/".
    Home += HomeRelative;
    return Home;
}

// A folder cached once it is found; not found is asked again on the next call.
struct FFolderCache
{
    std::mutex Lock;
    FWideString Value;

    // Compute runs while Lock is held, so it must not ask the same cache again, or the thread
    // would block on itself. Once a value is stored, later changes to the environment are not
    // seen.
    template <typename ComputeType> FWideString Get(ComputeType&& Compute)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (Value.IsEmpty())
            Value = Compute();
        return Value;
    }
};

// The file that holds this library, resolved; empty when the loader cannot tell.
FWideString LibraryFilePath()
{
    Dl_info Info;
    // dladdr finds the loaded object that contains the given address, so the address of a function
    // compiled into this library leads to the library's own file, whatever the main program is.
    if (dladdr(reinterpret_cast<void*>(&LibraryFilePath), &Info) == 0 || !Info.dli_fname)
        return FWideString();
    char Resolved[PATH_MAX];
    // If realpath fails, the name as the loader recorded it is used, which may be relative or a
    // symbolic link.
    return WideFromUtf8(realpath(Info.dli_fname, Resolved) ? Resolved : Info.dli_fname);
}

// Three sources are tried in order: the -basedir= value, the working directory if
// -BaseFromWorkingDir is given, and the folder of this library. A failing getcwd falls through to
// the library's folder. Every result but the collapsed library path is given a trailing slash
// explicitly.
FWideString ComputeBaseDirectory()
{
    const char16_t* CommandLine = FOsCommandLine::Get();
    FWideString Value;
    if (FTokenParse::ReadValue(CommandLine, u"-basedir=", Value, true) && !Value.IsEmpty())
    {
        Value.ReplaceAllInPlace(u"\\", u"/");
        if (Value[Value.Len() - 1] != u'/')
            Value += u"/";
        return Value;
    }
    if (FindCaselessSubstring(CommandLine, u"-BaseFromWorkingDir"))
    {
        char Current[PATH_MAX];
        if (getcwd(Current, sizeof(Current)))
        {
            FWideString Directory = WideFromUtf8(Current);
            Directory.ReplaceAllInPlace(u"\\", u"/");
            if (Directory.IsEmpty() || Directory[Directory.Len() - 1] != u'/')
                Directory += u"/";
            return Directory;
        }
    }
    FWideString File = LibraryFilePath();
    File.ReplaceAllInPlace(u"\\", u"/");
    const int32 Slash = File.FindLastChar(u'/');
    // The length counts the terminator. For "/opt/game/lib.so" the last slash is at 9, so 11 keeps
    // the ten characters of "/opt/game/"; without a slash, 1 leaves an empty string, which becomes
    // "./" below.
    File.SetLength(Slash == IndexNone ? 1 : Slash + 2);
    FPathTool::CollapseRelativeDirectories(File);
    if (File.IsEmpty())
        File = u"./";
    return File;
}

// Owns the settings of one spawn. Init can stop halfway, so the two flags record which object was
// really initialised, and the destructor destroys just those. The object must outlive the
// posix_spawn call that uses it.
struct FScopedFileActions
{
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
    bool bActions = false;
    bool bAttributes = false;

    int Init()
    {
        if (int Error = posix_spawn_file_actions_init(&Actions))
            return Error;
        bActions = true;
        // The three standard descriptors are opened on /dev/null rather than left closed;
        // otherwise the first files the program opens would take numbers 0 to 2 and receive its
        // standard output or errors.
        for (int Descriptor = 0; Descriptor <= 2; ++Descriptor)
        {
            if (int Error = posix_spawn_file_actions_addopen(&Actions, Descriptor, "/dev/null",
                                                             Descriptor == 0 ? O_RDONLY : O_WRONLY, 0))
                return Error;
        }
        // Like a process created without inherited handles: the game's files and sockets stay its own.
        if (int Error = posix_spawn_file_actions_addclosefrom_np(&Actions, 3))
            return Error;
        if (int Error = posix_spawnattr_init(&Attributes))
            return Error;
        bAttributes = true;
        // A signal mask and ignored signals survive exec. Threads here may have SIGPIPE blocked,
        // so the new program gets an empty mask and the default action for SIGPIPE and SIGCHLD.
        sigset_t Empty;
        sigemptyset(&Empty);
        sigset_t Defaults;
        sigemptyset(&Defaults);
        sigaddset(&Defaults, SIGPIPE);
        sigaddset(&Defaults, SIGCHLD);
        posix_spawnattr_setsigmask(&Attributes, &Empty);
        posix_spawnattr_setsigdefault(&Attributes, &Defaults);
        // The mask and the default set have no effect unless their flags are set here.
        // POSIX_SPAWN_SETSID puts the program in a session of its own, away from the controlling
        // terminal and its signals.
        return posix_spawnattr_setflags(&Attributes,
                                        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~FScopedFileActions()
    {
        if (bActions)
            posix_spawn_file_actions_destroy(&Actions);
        if (bAttributes)
            posix_spawnattr_destroy(&Attributes);
    }
};

// Starts the program as a grandchild: an intermediate child spawns it and exits at once, so the program belongs to
// the system's reaper and never stays a zombie of the game. Returns the program's pid, or 0 with OutError set.
pid_t SpawnDetached(const char* Path, char* const* Argv, int& OutError)
{
    OutError = 0;
    FScopedFileActions Spawn;
    if ((OutError = Spawn.Init()) != 0)
        return 0;
    int Report[2];
    // The pipe carries the outcome from the intermediate child back to this process, because the
    // pid of a grandchild cannot be learned from fork. Close-on-exec keeps both ends out of any
    // program started meanwhile.
    if (pipe2(Report, O_CLOEXEC) != 0)
    {
        OutError = errno;
        return 0;
    }
    // A name without a slash is looked up in PATH; one with a slash is used as the path itself.
    const bool bSearchPath = strchr(Path, '/') == nullptr;
    const pid_t Intermediate = fork();
    if (Intermediate < 0)
    {
        OutError = errno;
        close(Report[0]);
        close(Report[1]);
        return 0;
    }
    // Only the calling thread exists in this child, and locks held by other threads at the fork
    // stay locked for good. The settings, the arguments and bSearchPath are therefore prepared
    // beforehand; code added here must not allocate or lock.
    if (Intermediate == 0)
    {
        pid_t Program = 0;
        const int Error = bSearchPath ? posix_spawnp(&Program, Path, &Spawn.Actions, &Spawn.Attributes, Argv, environ)
                                      : posix_spawn(&Program, Path, &Spawn.Actions, &Spawn.Attributes, Argv, environ);
        // The message is a pair: the pid and 0 on success, or 0 and the error number. Eight bytes
        // are below the size up to which a pipe write is atomic, so the reader does not see half
        // of it.
        int32 Message[2] = {Error == 0 ? static_cast<int32>(Program) : 0, Error};
        ssize_t Ignored = write(Report[1], Message, sizeof(Message));
        (void)Ignored;
        // _exit skips the exit handlers and the flushing of stdio buffers, which this child holds
        // only as copies of the parent's.
        _exit(0);
    }
    // The parent's write end must be closed before the read. Otherwise a child that dies without
    // reporting would leave the read waiting forever instead of returning 0 at end of file.
    close(Report[1]);
    int32 Message[2] = {0, 0};
    ssize_t Got;
    do
        Got = read(Report[0], Message, sizeof(Message));
    while (Got < 0 && errno == EINTR);
    close(Report[0]);
    // Reaps the intermediate child so that it does not stay a zombie. Only an interrupted wait is
    // repeated; any other error ends the loop.
    while (waitpid(Intermediate, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    // A short or failed read means the child ended without a full report, so there is no error
    // number of its own to pass on.
    if (Got != static_cast<ssize_t>(sizeof(Message)))
    {
        OutError = ECHILD;
        return 0;
    }
    OutError = Message[1];
    return Message[0];
}

// The last component of a path with '/' or '\' separators.
const char* BaseName(const char* Path)
{
    // The result points into Path and lives no longer than it. "C:\Games\app.exe" gives "app.exe";
    // a path that ends in a separator gives an empty string.
    const char* Base = Path;
    for (const char* Cursor = Path; *Cursor; ++Cursor)
    {
        if (*Cursor == '/' || *Cursor == '\\')
            Base = Cursor + 1;
    }
    return Base;
}

bool SameNameNoCase(const char* Candidate, const TArray<char>& Name)
{
    return strcasecmp(Candidate, Name.GetData()) == 0;
}

// Gives the start of this process in seconds since boot, on the scale of CLOCK_BOOTTIME. It is
// worked out once; if /proc cannot be read or parsed, the moment of the first call stands in for
// the start.
double ProcessStartBootSeconds()
{
    static const double Start = []
    {
        char Text[1024];
        FILE* File = fopen("/proc/self/stat", "re");
        double Seconds = -1.0;
        if (File)
        {
            const size_t Got = fread(Text, 1, sizeof(Text) - 1, File);
            fclose(File);
            Text[Got] = 0;
            // Field 22 (start time in clock ticks) counts from the ')' that ends the command name.
            if (char* Cursor = strrchr(Text, ')'))
            {
                int Field = 2;
                // The ')' closes field 2 and each space opens the next field, so after 20 spaces
                // Field is 22 and Cursor stands on the first digit. At 100 ticks a second, 123456
                // ticks become 1234.56 seconds.
                for (; *Cursor && Field < 22; ++Cursor)
                {
                    if (*Cursor == ' ')
                        ++Field;
                }
                const long Ticks = sysconf(_SC_CLK_TCK);
                if (Field == 22 && Ticks > 0)
                    Seconds = static_cast<double>(strtoull(Cursor, nullptr, 10)) / static_cast<double>(Ticks);
            }
        }
        if (Seconds < 0.0)
        {
            struct timespec Now;
            clock_gettime(CLOCK_BOOTTIME, &Now);
            Seconds = static_cast<double>(Now.tv_sec) + Now.tv_nsec * 1e-9;
        }
        return Seconds;
    }();
    return Start;
}

// Taken while the library loads, before anything measures time.
const double ClockStartSeconds = FPlatformClock::Init();
} // namespace

FWideString FPlatformProcess::GetDocumentsDirectory()
{
    static TNeverDestroyed<FFolderCache> Cache;
    return Cache.Get().Get([] { return XdgDirectory("XDG_DOCUMENTS_DIR", u"Documents/"); });
}

FWideString FPlatformProcess::GetUserDirectory()
{
    static TNeverDestroyed<FFolderCache> Cache;
    return Cache.Get().Get([] { return XdgDirectory("XDG_DATA_HOME", u".local/share/"); });
}

FWideString FPlatformProcess::GetTempDirectory()
{
    static TNeverDestroyed<FFolderCache> Cache;
    return Cache.Get().Get(
        []
        {
            // A relative or unset TMPDIR falls back to /tmp, so this folder is never empty.
            const char* Value = getenv("TMPDIR");
            return DirectoryWithSlash(Value && Value[0] == '/' ? Value : "/tmp");
        });
}

FWideString FPlatformProcess::GetLibraryDirectory()
{
    static TNeverDestroyed<FFolderCache> Cache;
    return Cache.Get().Get(
        []
        {
            FWideString File = LibraryFilePath();
            const int32 Slash = File.FindLastChar(u'/');
            if (Slash == IndexNone)
                return FWideString();
            // Unlike the other folders, this one is cut before the slash: "/opt/game/lib.so" gives
            // "/opt/game". With the slash at 0, a length of 2 keeps the root "/" instead of
            // nothing.
            File.SetLength(Slash > 0 ? Slash + 1 : 2);
            FPathTool::ToStandardPath(File);
            return File;
        });
}

const char16_t* FPlatformProcess::GetBaseDirectory()
{
    // The string is written once and never destroyed, so the returned pointer stays valid for the
    // life of the process. The command line and working directory count as they are at the first
    // call.
    static std::once_flag Once;
    static TNeverDestroyed<FWideString> Base;
    std::call_once(Once, [] { Base.Get() = ComputeBaseDirectory(); });
    return *Base.Get();
}

bool FPlatformProcess::IsLibraryLoaded(const FWideString& Name)
{
    TArray<char> Native;
    Utf8FromWide(Name, Native);
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process.
    // That handle adds a reference, which the dlclose below gives back, so asking does not change
    // the library's lifetime.
    void* Handle = dlopen(Native.GetData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!Handle)
        return false;
    dlclose(Handle);
    return true;
}

// For a file that exists, the dependencies found in Directories are loaded first, so that the
// loader finds them already present when it opens the library. A name that is not a file goes to
// dlopen unchanged and is left to the loader's own search.
void* FPlatformProcess::LoadLibraryWithSearchPaths(const FWideString& FileName, const TArray<FWideString>& Directories)
{
    TArray<char> Native;
    const bool bExists = FFileService::Get().FileExists(FileName);
    FWideString Loaded = FileName;
    if (bExists)
    {
        Loaded = FPathTool::ToFullPath(FileName);
        TArray<FWideString> Dependencies;
        TArray<FWideString> Visited;
        CollectMissingDependencies(Loaded, Directories, Dependencies, Visited);
        for (const FWideString& Dependency : Dependencies)
        {
            if (IsLibraryLoaded(Dependency))
                continue;
            Utf8FromWide(Dependency, Native);
            // A failed preload is only logged; the dlopen of the library itself decides the
            // result. The handle is not kept, so a preloaded dependency stays in the process even
            // after the library that needed it is freed.
            if (!dlopen(Native.GetData(), RTLD_NOW | RTLD_LOCAL))
            {
                const int Error = errno;
                const char* Reason = dlerror();
                TAV_LOG(LogWindows, Log, u"Failed to preload '%s' (GetLastError=%d)", *Dependency, Error);
                TAV_LOG(LogWindows, Log, u"  %S", Reason ? Reason : "");
                LogMissingImports(Dependency, Directories);
            }
            else
            {
                TAV_LOG(LogWindows, Verbose, u"Preloaded '%s'", *Dependency);
            }
        }
    }
    Utf8FromWide(Loaded, Native);
    void* Handle = dlopen(Native.GetData(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle)
    {
        // errno is saved first because the calls after it may change it. dlerror clears its
        // message when read, so it is called once and its result kept.
        const int Error = errno;
        const char* Reason = dlerror();
        TAV_LOG(LogWindows, Log, u"Failed to load '%s' (GetLastError=%d)", *FileName, Error);
        TAV_LOG(LogWindows, Log, u"  %S", Reason ? Reason : "");
        if (FFileService::Get().FileExists(FileName))
            LogMissingImports(FileName, Directories);
        else
            TAV_LOG(LogWindows, Log, u"File '%s' does not exist", *FileName);
        return nullptr;
    }
    TAV_LOG(LogWindows, Verbose, u"Loaded %s", *Loaded);
    return Handle;
}

void FPlatformProcess::FreeDll(void* Handle)
{
    if (Handle)
        dlclose(Handle);
}

void* FPlatformProcess::FindDllExport(void* Handle, const char16_t* ExportName)
{
    // A null handle would search the whole process; a null name finds nothing.
    if (!Handle || !ExportName)
        return nullptr;
    TArray<char> Native;
    Utf8FromWide(FWideString(ExportName), Native);
    return dlsym(Handle, Native.GetData());
}

namespace
{
// The program's and the arguments' UTF-8 texts, and the argv array over them.
struct FSpawnArguments
{
    TArray<TArray<char>> Texts;
    TArray<char*> Argv;

    FSpawnArguments(const FWideString& Executable, const TArray<FWideString>& Arguments)
    {
        // All texts get their place before any pointer is taken. Argv points into them, so Texts
        // must not be resized or edited afterwards. Two arguments give three texts and four Argv
        // entries, the last being the null that ends the array.
        Texts.SetNum(Arguments.Num() + 1);
        Utf8FromWide(Executable, Texts[0]);
        for (int32 Index = 0; Index < Arguments.Num(); ++Index)
            Utf8FromWide(Arguments[Index], Texts[Index + 1]);
        for (TArray<char>& Text : Texts)
            Argv.Add(Text.GetData());
        Argv.Add(nullptr);
    }
};

// Starts the program as a direct child. It remains a zombie after it ends until WaitForProc
// collects it.
pid_t SpawnChild(const char* Path, char* const* Argv, int& OutError)
{
    FScopedFileActions Spawn;
    if ((OutError = Spawn.Init()) != 0)
        return 0;
    pid_t Program = 0;
    OutError = strchr(Path, '/') == nullptr
                   ? posix_spawnp(&Program, Path, &Spawn.Actions, &Spawn.Attributes, Argv, environ)
                   : posix_spawn(&Program, Path, &Spawn.Actions, &Spawn.Attributes, Argv, environ);
    return OutError == 0 ? Program : 0;
}

// Turns the outcome of either spawn into a handle, and logs the reason when there is no pid.
FProcessHandle ReportSpawn(pid_t Pid, int Error, const FWideString& Executable, const TArray<FWideString>& Arguments)
{
    if (Pid > 0)
        return FProcessHandle{static_cast<int32>(Pid)};
    // No pid and no error means the executable name was empty and no spawn was tried; it is
    // reported as a file not found.
    if (Error == 0)
        Error = ENOENT;

    char16_t Text[512];
    FWindowsPlatformMisc::GetSystemErrorMessage(Text, 512, Error);
    TAV_LOG(LogWindows, Warning, u"CreateProc failed: %s (0x%08x)", Text, static_cast<uint32>(Error));
    if (Error == ENOMEM)
    {
        const FMemoryStats Stats = FMemoryInfo::GetStats();
        TAV_LOG(LogWindows, Warning, u"Mem used: %.2f MB, OS Free %.2f MB",
                static_cast<double>(static_cast<float>(Stats.UsedPhysical) / 1048576.0f),
                static_cast<double>(static_cast<float>(Stats.AvailablePhysical) / 1048576.0f));
    }
    // The arguments may carry a URL with tokens in it: only their count is logged.
    TAV_LOG(LogWindows, Warning, u"URL: %s %s", *Executable,
            Arguments.IsEmpty() ? u"" : *FWideString::Sprintf(u"<Redacted: %d arguments>", Arguments.Num()));
    return FProcessHandle{};
}
} // namespace

// The program is not a child of this process, so waitpid cannot collect it and WaitForProc would
// answer Failed for this handle, even while the program runs.
FProcessHandle FPlatformProcess::CreateProc(const FWideString& Executable, const TArray<FWideString>& Arguments)
{
    FSpawnArguments Spawn(Executable, Arguments);
    int Error = 0;
    const pid_t Pid = Executable.IsEmpty() ? 0 : SpawnDetached(Spawn.Texts[0].GetData(), Spawn.Argv.GetData(), Error);
    return ReportSpawn(Pid, Error, Executable, Arguments);
}

FProcessHandle FPlatformProcess::CreateWaitableProc(const FWideString& Executable, const TArray<FWideString>& Arguments)
{
    FSpawnArguments Spawn(Executable, Arguments);
    int Error = 0;
    const pid_t Pid = Executable.IsEmpty() ? 0 : SpawnChild(Spawn.Texts[0].GetData(), Spawn.Argv.GetData(), Error);
    return ReportSpawn(Pid, Error, Executable, Arguments);
}

// Running leaves the handle usable for another call; every other answer clears it. OutExitCode is
// written only for Exited, so a program ended by a signal gives Failed and leaves it untouched.
EProcWait FPlatformProcess::WaitForProc(FProcessHandle& Process, bool bBlock, int32& OutExitCode)
{
    if (!Process.IsValid())
        return EProcWait::Failed;
    int Status = 0;
    pid_t Got;
    do
        Got = waitpid(static_cast<pid_t>(Process.Pid), &Status, bBlock ? 0 : WNOHANG);
    while (Got < 0 && errno == EINTR);
    // waitpid returns 0 only with WNOHANG, when the child has not changed state yet.
    if (Got == 0)
        return EProcWait::Running;
    // Once collected, the pid may be given to an unrelated process, so the handle must not be used
    // to wait again.
    Process = FProcessHandle{};
    if (Got > 0 && WIFEXITED(Status))
    {
        OutExitCode = WEXITSTATUS(Status);
        return EProcWait::Exited;
    }
    return EProcWait::Failed;
}

TArray<FInheritableDescriptor> FPlatformProcess::ListInheritableDescriptors()
{
    TArray<FInheritableDescriptor> Found;
    DIR* Folder = opendir("/proc/self/fd");
    if (!Folder)
        return Found;
    while (struct dirent* Entry = readdir(Folder))
    {
        const int Number = atoi(Entry->d_name);
        struct stat Status;
        // Skips "." and "..", the descriptor of this listing itself, and those already marked
        // close-on-exec. For a descriptor closed in the meantime fcntl gives -1, which has the
        // FD_CLOEXEC bit set, so it is skipped as well.
        if (Entry->d_name[0] < '0' || Entry->d_name[0] > '9' || Number == dirfd(Folder) ||
            (fcntl(Number, F_GETFD) & FD_CLOEXEC) != 0 || fstat(Number, &Status) != 0)
            continue;
        Found.Add({int32(Number), uint64(Status.st_dev), uint64(Status.st_ino)});
    }
    closedir(Folder);
    return Found;
}

// Meant to follow a call that opens descriptors: take ListInheritableDescriptors before it and
// pass that list as Before. Only new descriptors of the asked kind are marked close-on-exec, and
// their number is returned.
int32 FPlatformProcess::KeepNewDescriptorsFromChildren(const TArray<FInheritableDescriptor>& Before,
                                                       EOwnDescriptorKind Kind)
{
    int32 Marked = 0;
    for (const FInheritableDescriptor& Now : ListInheritableDescriptors())
    {
        // The number alone is not enough, since a closed number is reused at once. If 12 was one
        // file before and is another now, device or inode differ and it counts as new.
        const bool bHeldBefore = Before.ContainsByPredicate(
            [&Now](const FInheritableDescriptor& Old)
            { return Old.Number == Now.Number && Old.Device == Now.Device && Old.Inode == Now.Inode; });
        if (bHeldBefore)
            continue;
        bool bOfKind = false;
        if (Kind == EOwnDescriptorKind::UnixSocket)
        {
            int Family = 0;
            socklen_t Length = sizeof(Family);
            // getsockopt fails on a descriptor that is not a socket, which rules out plain files
            // without a separate test.
            bOfKind = getsockopt(Now.Number, SOL_SOCKET, SO_DOMAIN, &Family, &Length) == 0 && Family == AF_UNIX;
        }
        else
        {
            char Path[32];
            char Target[64] = {};
            snprintf(Path, sizeof(Path), "/proc/self/fd/%d", int(Now.Number));
            // readlink adds no terminator, so one byte of the zeroed buffer is kept back. A longer
            // target is cut, which does not matter for a prefix of seven characters.
            bOfKind = readlink(Path, Target, sizeof(Target) - 1) > 0 && std::strncmp(Target, "/memfd:", 7) == 0;
        }
        // The -1 for a descriptor of another kind takes the same way out as a failing fcntl. The
        // present flags are read first so that setting one keeps the rest.
        const int Flags = bOfKind ? fcntl(Now.Number, F_GETFD) : -1;
        if (Flags >= 0 && fcntl(Now.Number, F_SETFD, Flags | FD_CLOEXEC) == 0)
            ++Marked;
    }
    return Marked;
}

bool FPlatformProcess::IsProcessRunningByName(const FWideString& Name)
{
    if (Name.IsEmpty())
        return false;
    TArray<char> Wanted;
    Utf8FromWide(Name, Wanted);
    TArray<char> WantedExe;
    // "game" also matches "game.exe", while a name that already contains ".exe" in any case is
    // compared only as given.
    const bool bAddExe = !Name.Contains(u".EXE", ESearchCase::IgnoreCase);
    if (bAddExe)
        Utf8FromWide(Name + u".exe", WantedExe);

    DIR* Processes = opendir("/proc");
    if (!Processes)
        return false;
    bool bFound = false;
    while (struct dirent* Entry = readdir(Processes))
    {
        if (Entry->d_name[0] < '1' || Entry->d_name[0] > '9')
            continue;
        char Path[sizeof("/proc//cmdline") + sizeof(Entry->d_name)];
        char Target[PATH_MAX];
        TArray<const char*> Candidates;
        snprintf(Path, sizeof(Path), "/proc/%s/exe", Entry->d_name);
        // The link cannot be read for processes of other users or for kernel threads; then the
        // command line is the only candidate. The two can also differ, for instance when an
        // interpreter runs a script.
        const ssize_t Length = readlink(Path, Target, sizeof(Target) - 1);
        if (Length > 0)
        {
            Target[Length] = 0;
            Candidates.Add(BaseName(Target));
        }
        // Candidates holds pointers into Target and Command, so both buffers must live until the
        // comparison at the end of the loop body.
        char Command[1024];
        snprintf(Path, sizeof(Path), "/proc/%s/cmdline", Entry->d_name);
        const int File = open(Path, O_RDONLY | O_CLOEXEC);
        if (File >= 0)
        {
            const ssize_t Got = read(File, Command, sizeof(Command) - 1);
            close(File);
            if (Got > 0)
            {
                // The arguments are separated by zero bytes, so BaseName sees only the first one,
                // the name the program was started with.
                Command[Got] = 0;
                Candidates.Add(BaseName(Command));
            }
        }
        for (const char* Candidate : Candidates)
        {
            if (SameNameNoCase(Candidate, Wanted) || (bAddExe && SameNameNoCase(Candidate, WantedExe)))
                bFound = true;
        }
        if (bFound)
            break;
    }
    closedir(Processes);
    return bFound;
}

double FPlatformClock::Init()
{
    return Seconds();
}

double FPlatformClock::Seconds()
{
    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    // The monotonic clock does not jump when the system time is set. The added constant cancels
    // out when two readings are subtracted, but a single reading must not be compared with a raw
    // clock value.
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9 + 16777216.0;
}

void FPlatformClock::RegisterCpuUsageRefresh()
{
    static std::once_flag Once;
    // Registration is attempted once per process, so the core ticker must exist by the first call.
    std::call_once(Once,
                   []
                   {
                       if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
                           Ticker->AddTimedDelegate(FTickerDelegate::CreateStatic(&FPlatformClock::RefreshCpuUsage),
                                                    0.25f);
                   });
}

bool FPlatformClock::RefreshCpuUsage(float)
{
    struct rusage Usage;
    if (getrusage(RUSAGE_SELF, &Usage) != 0)
        return true;
    // User and system time are added for all threads of the process. The microseconds need no
    // carry: 1.7 s and 0.6 s give 1 + 1300000 * 1e-6 = 2.3.
    const double ProcessSeconds = static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                                  static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
    struct timespec Now;
    // This must be the same clock as the process start, which counts from boot and includes time
    // spent suspended; Seconds() runs on another scale.
    clock_gettime(CLOCK_BOOTTIME, &Now);
    const double WallSeconds =
        static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9 - ProcessStartBootSeconds();
    UpdateCpuUsage(ProcessSeconds, WallSeconds);
    return true;
}

bool FPortableExecutable::ReadImportNames(const FWideString& FileName, TArray<FWideString>& OutNames)
{
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(FileName, Native);
    const int File = open(Native.GetData(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
        return false;
    struct stat Info;
    // An empty file is refused here because a mapping of length 0 fails, and something that is not
    // a regular file has no usable size.
    if (fstat(File, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size <= 0)
    {
        close(File);
        return false;
    }
    void* Mapped = mmap(nullptr, static_cast<size_t>(Info.st_size), PROT_READ, MAP_PRIVATE, File, 0);
    // The mapping stays valid after the descriptor is closed, so one close here serves both the
    // failing and the successful path.
    close(File);
    if (Mapped == MAP_FAILED)
        return false;
    const bool bOk =
        ReadImportNamesFromBytes(static_cast<const uint8*>(Mapped), static_cast<uint64>(Info.st_size), OutNames);
    munmap(Mapped, static_cast<size_t>(Info.st_size));
    return bOk;
}
