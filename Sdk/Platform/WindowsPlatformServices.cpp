/// \file The platform's module loader, file services, known folders and operating-system texts on Linux.
#include "Sdk/Platform/WindowsPlatformServices.h"

#include "Core/Platform/PathTool.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Serialization/Archive.h"
#include "Sdk/Platform/ModuleSignatureVerifier.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
// The Windows codes the error text carries.
constexpr uint32 ErrorModuleNotFound = 126;
constexpr uint32 ErrorBadImage = 193;

bool IsDriveLetter(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z');
}

// Where the absolute/relative classification of cache paths and relative-path tests agree: a leading '\' (UNC and
// root-relative), a POSIX absolute path, a bare drive or a drive followed by a separator.
enum class EPathForm
{
    Absolute,
    DriveWithoutSeparator,
    Relative,
};

EPathForm ClassifyPath(const FWideString& Path)
{
    if (Path[0] == u'\\' || Path[0] == u'/')
        return EPathForm::Absolute;
    if (Path.Len() >= 2 && IsDriveLetter(Path[0]) && Path[1] == u':')
    {
        if (Path.Len() == 2 || Path[2] == u'\\' || Path[2] == u'/')
            return EPathForm::Absolute;
        return EPathForm::DriveWithoutSeparator;
    }
    return EPathForm::Relative;
}

// The Linux form of "can the full path be formed": a path whose absolute form is longer than the system allows
// can never be opened.
bool CanResolveFullPath(const FWideString& Path)
{
    if (Path.IsEmpty())
        return false;
    TArray<char> Native;
    FPhysicalFileLayer::ToNativeFilePath(Path, Native);
    return !Native.IsEmpty() && Native.Num() - 1 < PATH_MAX;
}

void* OpenLibrary(const char* NativePath, const FWideString& Path, FWideString& OutError)
{
    dlerror();
    if (void* Handle = dlopen(NativePath, RTLD_NOW | RTLD_LOCAL))
        return Handle;
    const char* Reason = dlerror();
    bool bMissing;
    if (Path.FindChar(u'/') != IndexNone)
    {
        struct stat Info;
        bMissing = stat(NativePath, &Info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    }
    else
    {
        // A bare name is searched for; it was not found when the loader names it as the file it could not open.
        const FWideString Text = WideFromUtf8(Reason ? Reason : "");
        const FWideString Prefix = Path + u": cannot open shared object file";
        bMissing = Text.IndexOf(*Prefix) == 0;
    }
    OutError = FWideString::Sprintf(u"ERR_LOADLIBRARY_%08X", bMissing ? ErrorModuleNotFound : ErrorBadImage);
    return nullptr;
}

// A file's identity as /proc/self/maps shows it for a mapping (on overlay filesystems the file beneath, as the
// system loader maps it).
struct FMappedFileIdentity
{
    uint64 Device = 0;
    uint64 Inode = 0;
};

// The identity of the file mapped at Address; false when no file is mapped there.
bool FindMappedFileIdentity(uintptr_t Address, FMappedFileIdentity& Out)
{
    FILE* Maps = std::fopen("/proc/self/maps", "re");
    if (Maps == nullptr)
        return false;
    bool bFound = false;
    bool bAtLineStart = true;
    char Line[256];
    while (!bFound && std::fgets(Line, sizeof Line, Maps) != nullptr)
    {
        // Only a line's start holds the fields; the rest of an over-long line (its path) is skipped.
        const bool bFields = bAtLineStart;
        bAtLineStart = std::strchr(Line, '\n') != nullptr;
        unsigned long Begin = 0;
        unsigned long End = 0;
        unsigned int Major = 0;
        unsigned int Minor = 0;
        unsigned long long Inode = 0;
        if (!bFields || std::sscanf(Line, "%lx-%lx %*s %*x %x:%x %llu", &Begin, &End, &Major, &Minor, &Inode) != 5)
            continue;
        if (Address >= Begin && Address < End)
        {
            bFound = Inode != 0;
            Out.Device = makedev(Major, Minor);
            Out.Inode = Inode;
            break;
        }
    }
    std::fclose(Maps);
    return bFound;
}

// The file a loaded object was mapped from, found through its dynamic section.
bool FindLoadedObjectIdentity(void* Handle, FMappedFileIdentity& Out)
{
    struct link_map* Map = nullptr;
    if (dlinfo(Handle, RTLD_DI_LINKMAP, &Map) != 0 || Map == nullptr || Map->l_ld == nullptr)
        return false;
    return FindMappedFileIdentity(reinterpret_cast<uintptr_t>(Map->l_ld), Out);
}

// The descriptor's file seen the same way: through a mapping of its own.
bool FindDescriptorIdentity(int Descriptor, FMappedFileIdentity& Out)
{
    const size_t Length = size_t(sysconf(_SC_PAGESIZE));
    void* Mapped = mmap(nullptr, Length, PROT_READ, MAP_PRIVATE, Descriptor, 0);
    if (Mapped == MAP_FAILED)
        return false;
    const bool bFound = FindMappedFileIdentity(reinterpret_cast<uintptr_t>(Mapped), Out);
    munmap(Mapped, Length);
    return bFound;
}

// The system loader answers a name it has opened before with the object it opened then, and names of descriptors
// long closed stay on objects still loaded. Each verified load therefore spells "/proc/self/fd/N" as no load before
// it did: the process-wide count of these loads in binary, one step a digit ("/." for 1, "/" for 0), ahead of it.
FWideString SpellVerifiedLoadPath(int Descriptor)
{
    static std::atomic<uint64> LoadCount{0};
    uint64 Count = LoadCount.fetch_add(1, std::memory_order_relaxed) + 1;
    FWideString Steps;
    for (; Count != 0; Count >>= 1)
        Steps = FWideString((Count & 1) != 0 ? u"/." : u"/") + Steps;
    return Steps + FWideString::Sprintf(u"/proc/self/fd/%d", Descriptor);
}

// A text computed on first use and kept until released; static storage without a destructor, so nothing runs
// at process exit after the library's allocator may be gone.
class FCachedText
{
public:
    template <typename ComputeType> FWideString Get(ComputeType&& Compute)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (!bSet)
        {
            ::new (static_cast<void*>(Storage)) FWideString(Compute());
            bSet = true;
        }
        return *Text();
    }
    void Release()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (bSet)
        {
            Text()->~FWideString();
            bSet = false;
        }
    }

private:
    FWideString* Text() { return std::launder(reinterpret_cast<FWideString*>(Storage)); }

    std::mutex Lock;
    bool bSet = false;
    alignas(FWideString) unsigned char Storage[sizeof(FWideString)] = {};
};

constinit FCachedText GOperatingSystemName;
constinit FCachedText GOperatingSystemVersion;
} // namespace

// ---- Module loader ---------------------------------------------------------------------------------------------

void* FWindowsModuleLoader::LoadModule(const FWideString& Path)
{
    return FPlatformProcess::LoadDll(Path);
}

void* FWindowsModuleLoader::FindLoadedModule(const FWideString& Name)
{
    if (Name.IsEmpty())
        return nullptr;
    TArray<char> Native;
    Utf8FromWide(Name, Native);
    return dlopen(Native.GetData(), RTLD_LAZY | RTLD_NOLOAD);
}

void* FWindowsModuleLoader::LoadModuleWithError(const FWideString& Path, FWideString& OutError)
{
    // No error dialogs exist here, so there is no error mode to set and restore.
    if (Path.IsEmpty())
    {
        OutError = FWideString::Sprintf(u"ERR_LOADLIBRARY_%08X", ErrorModuleNotFound);
        return nullptr;
    }
    TArray<char> Native;
    Utf8FromWide(Path, Native);
    return OpenLibrary(Native.GetData(), Path, OutError);
}

void* FWindowsModuleLoader::LoadVerifiedModule(const FVerifiedModuleFile& File, FWideString& OutError)
{
    if (!File.IsValid())
    {
        OutError = FWideString::Sprintf(u"ERR_LOADLIBRARY_%08X", ErrorModuleNotFound);
        return nullptr;
    }
    const FWideString Path = SpellVerifiedLoadPath(File.GetDescriptor());
    TArray<char> Native;
    Utf8FromWide(Path, Native);
    void* Handle = OpenLibrary(Native.GetData(), Path, OutError);
    if (Handle == nullptr)
        return nullptr;
    // The system may still hand back an object already loaded (one from the same file is the checked file too).
    FMappedFileIdentity Loaded;
    FMappedFileIdentity Checked;
    if (!FindLoadedObjectIdentity(Handle, Loaded) || !FindDescriptorIdentity(File.GetDescriptor(), Checked) ||
        Loaded.Device != Checked.Device || Loaded.Inode != Checked.Inode)
    {
        dlclose(Handle);
        // What would run is not the file whose signature was checked.
        OutError = FWideString::Sprintf(u"TRUST_FAILED_WINERREQ_%08X", ETrustCode::BadDigest);
        return nullptr;
    }
    return Handle;
}

bool FWindowsModuleLoader::FreeModule(void* Module)
{
    return Module != nullptr && dlclose(Module) == 0;
}

void* FWindowsModuleLoader::GetModuleExport(void* Module, const char16_t* ExportName)
{
    return FPlatformProcess::FindDllExport(Module, ExportName);
}

FModuleSignatureVerifier* FWindowsModuleLoader::CreateSignatureVerifier()
{
    return new (std::nothrow) FModuleSignatureVerifier();
}

// ---- File services ---------------------------------------------------------------------------------------------

bool FWindowsFileServices::FileExists(const FWideString& Path)
{
    return FPhysicalFileLayer::Get().FileExists(Path);
}

bool FWindowsFileServices::CreateEmptyFile(const FWideString& Path)
{
    FPhysicalFileLayer& Layer = FPhysicalFileLayer::Get();
    const FWideString Directory = FPathTool::ParentPath(Path);
    if (!Layer.DirectoryExists(Directory) && !Layer.CreateDirectoryTree(Directory))
        return false;
    return Layer.OpenWrite(Path) != nullptr;
}

bool FWindowsFileServices::DeleteFile(const FWideString& Path)
{
    FPhysicalFileLayer& Layer = FPhysicalFileLayer::Get();
    if (!Layer.FileExists(Path))
        return true;
    Layer.SetReadOnly(Path, false);
    return Layer.DeleteFile(Path);
}

std::unique_ptr<FArchive> FWindowsFileServices::OpenFileReader(const FWideString& Path)
{
    return FFileService::Get().CreateFileReader(Path, 0);
}

std::unique_ptr<FArchive> FWindowsFileServices::OpenFileWriter(const FWideString& Path)
{
    return FFileService::Get().CreateFileWriter(Path, static_cast<uint32_t>(EFileWriteFlags::EvenIfReadOnly));
}

bool FWindowsFileServices::MakeDirectoryTree(const FWideString& Path)
{
    return FFileService::Get().MakeDirectory(Path, true);
}

bool FWindowsFileServices::DirectoryExists(const FWideString& Path)
{
    return FFileService::Get().DirectoryExists(Path);
}

bool FWindowsFileServices::MoveFile(const FWideString& Destination, const FWideString& Source)
{
    return FFileService::Get().Move(Destination, Source);
}

bool FWindowsFileServices::IsValidPath(const FWideString& Path)
{
    return CanResolveFullPath(Path);
}

bool FWindowsFileServices::IsRelativePath(const FWideString& Path)
{
    return Path.IsEmpty() || ClassifyPath(Path) != EPathForm::Absolute;
}

bool FWindowsFileServices::VisitDirectory(const FWideString& Path, FDirectoryVisitor& Visitor)
{
    return FFileService::Get().IterateDirectory(Path, Visitor);
}

bool FWindowsFileServices::VisitDirectoryWithData(const FWideString& Path, FDirectoryStatVisitor& Visitor)
{
    return FFileService::Get().IterateDirectoryWithStat(Path, Visitor);
}

bool FWindowsFileServices::ReadFromReader(FArchive* Reader, void* Destination, int64_t ByteCount)
{
    if (!Reader || (!Destination && ByteCount > 0) || ByteCount < 0)
        return false;
    Reader->SerializeBytes(Destination, ByteCount);
    return !Reader->IsError();
}

// ---- Known folders ---------------------------------------------------------------------------------------------

FWideString FWindowsKnownFolders::GetLocalAppDataFolder()
{
    FWideString Folder = FPlatformProcess::GetUserDirectory();
    if (Folder.IsEmpty())
        return Folder;
    if (Folder.Len() > 1 && Folder[Folder.Len() - 1] == u'/')
        Folder.SetLength(Folder.Len()); // the count includes the terminator
    FPhysicalFileLayer& Layer = FPhysicalFileLayer::Get();
    if (!Layer.DirectoryExists(Folder) && !Layer.CreateDirectoryTree(Folder))
        return FWideString();
    return Folder;
}

// ---- Free functions --------------------------------------------------------------------------------------------

bool CheckCacheDirectory(const FWideString& Path, FWideString& OutError)
{
    if (Path.IsEmpty())
    {
        OutError = u"Cache directory is empty";
        return false;
    }
    if (!CanResolveFullPath(Path))
    {
        OutError = u"Cache directory path is invalid";
        return false;
    }
    if (ClassifyPath(Path) == EPathForm::Absolute)
        return true;
    OutError = u"Cache directory path is relative, it must be an absolute path";
    return false;
}

FWideString GetFileProductVersion(const FWideString& /*FilePath*/)
{
    // ELF files have no version resource.
    return FWideString();
}

FWideString GetWineVersion()
{
    FWindowsModuleLoader Loader;
    void* Ntdll = Loader.FindLoadedModule(FWideString(u"ntdll.dll"));
    if (!Ntdll)
        return FWideString();
    FWideString Version;
    using FWineGetVersion = const char* (*)();
    if (auto Function = reinterpret_cast<FWineGetVersion>(Loader.GetModuleExport(Ntdll, u"wine_get_version")))
        Version = WideFromUtf8(Function());
    Loader.FreeModule(Ntdll);
    return Version;
}

FWideString GetOperatingSystemName()
{
    return GOperatingSystemName.Get(
        []
        {
            FWindowsModuleLoader Loader;
            void* Ntdll = Loader.FindLoadedModule(FWideString(u"ntdll.dll"));
            const bool bWine = Ntdll && Loader.GetModuleExport(Ntdll, u"wine_get_version");
            Loader.FreeModule(Ntdll);
            return FWideString(bWine ? u"Wine" : u"Linux");
        });
}

FWideString GetOperatingSystemVersion()
{
    return GOperatingSystemVersion.Get(
        []
        {
            FWideString Version = GetWineVersion();
            if (!Version.IsEmpty())
                return Version;
            struct utsname Names;
            if (uname(&Names) != 0)
                return FWindowsPlatformMisc::GetOSVersionString();
            Version = WideFromUtf8(Names.release);
            Version += u".64bit";
            return Version;
        });
}

void ReleasePlatformServiceTexts()
{
    GOperatingSystemName.Release();
    GOperatingSystemVersion.Release();
}
