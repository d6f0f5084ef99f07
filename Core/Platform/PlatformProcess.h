/// \file FPlatformProcess (folders, library loading, URL launching, process creation, the base directory),
/// FPortableExecutable (a library's import names) and FPlatformClock.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/WideString.h"

// A started process. Children are started in a new session with stdio on /dev/null and are never left as
// zombies: the process is owned by the system's reaper, so the handle is only its id.
struct FProcessHandle
{
    int32 Pid = 0;
    bool IsValid() const { return Pid > 0; }
};

// What a wait for a process of CreateWaitableProc found.
enum class EProcWait : uint8
{
    Running,
    // Ended by exit: the exit code is set.
    Exited,
    // Ended by a signal, or the wait itself failed (the process is not this process's child any more).
    Failed,
};

// A descriptor of this process that a program it starts would inherit (it lacks close-on-exec), and the file it is.
struct FInheritableDescriptor
{
    int32 Number = -1;
    uint64 Device = 0;
    uint64 Inode = 0;
};

// The kinds of descriptor a third-party call opens for itself and never hands out: its Unix-domain sockets (a wake-up
// pair), its memory files (a shared-memory pool).
enum class EOwnDescriptorKind : uint8
{
    UnixSocket,
    MemoryFile,
};

// Safe on any thread. Cached folders and the base directory are computed once (also under concurrent first calls)
// and kept; a folder that could not be found is asked for again next time. Failures are a null or empty result
// plus a line in LogWindows.
class FPlatformProcess
{
public:
    // ---- Folders (each with '/' separators and one trailing '/', or empty) ------------------------------------
    // $XDG_DOCUMENTS_DIR, else $HOME/Documents.
    static FWideString GetDocumentsDirectory();
    // Local application data: $XDG_DATA_HOME, else $HOME/.local/share.
    static FWideString GetUserDirectory();
    // $TMPDIR, else /tmp.
    static FWideString GetTempDirectory();
    // The directory of the file that holds the library, in the standard path form.
    static FWideString GetLibraryDirectory();
    // Fixed on the first call; ends with '/'.
    static const char16_t* GetBaseDirectory();

    // ---- Libraries --------------------------------------------------------------------------------------------
    // An existing file has its missing dependencies (found in Directories) loaded first, dependencies before
    // their dependants. Null (and log lines) on failure.
    static void* LoadLibraryWithSearchPaths(const FWideString& FileName, const TArray<FWideString>& Directories);
    // Full path of Name in the first directory that has it.
    static bool ResolveInSearchPaths(const FWideString& Name, const TArray<FWideString>& Directories,
                                     FWideString& OutPath);
    static void CollectMissingDependencies(const FWideString& File, const TArray<FWideString>& Directories,
                                           TArray<FWideString>& OutList, TArray<FWideString>& Visited);
    static void LogMissingImports(const FWideString& File, const TArray<FWideString>& Directories);
    // Whether a library of that name is already in the process.
    static bool IsLibraryLoaded(const FWideString& Name);
    // With the library's own directory as search path.
    static void* LoadDll(const FWideString& FileName);
    // Gives back one reference taken by LoadDll; null does nothing.
    static void FreeDll(void* Handle);
    static void* FindDllExport(void* Handle, const char16_t* ExportName);
    // True once the process exits with the library still up (the game-call gate closed, Core/Platform/GameCalls.h):
    // the static objects of the libraries this one loaded or found are going or gone, so none of them is called
    // again.
    static bool IsExiting();

    // ---- Launching --------------------------------------------------------------------------------------------
    // The store launcher's scheme: the one scheme besides http and https that is handed to the desktop opener.
    static constexpr const char16_t* StoreLauncherScheme = u"com.vaverazid.launcher";

    // Only http, https and store-launcher URLs are handed to the desktop opener; the error is empty when the
    // launch was handed over, else the reason.
    static void LaunchURL(const char16_t* Url, FWideString* OutError);
    // A URL with a scheme other than http or https: only the store launcher's is opened on this platform.
    static void ShellOpenURL(const char16_t* Url, FWideString* OutError);
    static void LaunchWithDefaultBrowser(const char16_t* Url, FWideString* OutError);
    // Starts Executable (looked up in PATH when it holds no '/') with Arguments, each one argument of its own:
    // nothing is ever split or interpreted by a shell.
    static FProcessHandle CreateProc(const FWideString& Executable, const TArray<FWideString>& Arguments);
    // The same, but the program stays a child of this process so that its end can be waited for: the caller owns
    // it and must wait for it with WaitForProc until that reports its end.
    static FProcessHandle CreateWaitableProc(const FWideString& Executable, const TArray<FWideString>& Arguments);
    // Tests (bBlock false) or waits for the end of a process of CreateWaitableProc. Once it reports an end the
    // handle is cleared; an invalid handle reports Failed.
    static EProcWait WaitForProc(FProcessHandle& Process, bool bBlock, int32& OutExitCode);
    // Splits argument text into arguments by the Windows rules: blanks and tabs separate outside double quotes;
    // 2n backslashes before a quote give n backslashes and the quote opens or closes, 2n+1 give n and a literal
    // quote; "" inside quotes is a literal quote; other backslashes are kept. A quoted empty text is an argument.
    static TArray<FWideString> SplitArguments(const char16_t* Text);
    // Compares the executable names of running processes (ASCII case ignored); a name without ".exe" also
    // matches "<name>.exe".
    static bool IsProcessRunningByName(const FWideString& Name);
    // For a third-party call that opens descriptors without close-on-exec and hands none of them out: the list
    // before it, then, once it returned, the descriptors of that kind that became inheritable meanwhile get
    // close-on-exec (how many). One of that kind that another thread made in that window would be marked too.
    static TArray<FInheritableDescriptor> ListInheritableDescriptors();
    static int32 KeepNewDescriptorsFromChildren(const TArray<FInheritableDescriptor>& Before, EOwnDescriptorKind Kind);

    // Bound by the HTTP module while it runs: false vetoes a launch.
    static TSingleDelegate<bool(const char16_t*)>& LaunchUrlFilter();

    // The text for failed launches.
    static FWideString UrlFailedText();
    // Scheme and host of a URL, the only parts of it the library logs; "<Redacted>" when there is no host.
    static FWideString RedactUrl(const char16_t* Url);
};

// Reads the names of the libraries an ELF 64-bit file needs (its DT_NEEDED entries), in file order.
class FPortableExecutable
{
public:
    // False when the file cannot be read or is not a 64-bit little-endian ELF image with a dynamic section.
    static bool ReadImportNames(const FWideString& FileName, TArray<FWideString>& OutNames);
    // The same over bytes already in memory.
    static bool ReadImportNamesFromBytes(const uint8* Bytes, uint64 Size, TArray<FWideString>& OutNames);
};

// The engine clock: CLOCK_MONOTONIC seconds + 16777216.0.
class FPlatformClock
{
public:
    static double Init();
    static double Seconds();
    // Adds the quarter-second CPU-usage refresh to the core ticker; once, after the allocator is installed.
    static void RegisterCpuUsageRefresh();
    static bool RefreshCpuUsage(float DeltaTime);
    // The refresh step on given process and wall seconds.
    static void UpdateCpuUsage(double ProcessSeconds, double WallSeconds);

    static inline double LastProcessSeconds = 0.0;
    static inline double LastWallSeconds = 0.0;
    static inline float CpuUsagePercent = 0.0f;
};
