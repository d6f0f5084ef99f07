/// \file The platform's small service objects (external libraries, files and folders, per-user folders) and the
/// texts that describe the operating system, the cache-directory check and a file's product version.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Platform/FileService.h"

class FArchive;
class FModuleSignatureVerifier;
class FVerifiedModuleFile;

// How components load external libraries. No state; any thread. Handles are dlopen handles; every handle this
// object gives out holds one reference, given back with FreeModule.
class FWindowsModuleLoader
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FWindowsModuleLoader() = default;
    // The platform layer's library loading (missing dependencies preloaded from the library's directory).
    virtual void* LoadModule(const FWideString& Path);
    // A library already in the process, with a reference taken on it; null when it is not loaded.
    virtual void* FindLoadedModule(const FWideString& Name);
    // Null on failure with OutError "ERR_LOADLIBRARY_%08X": 126 when the file is missing, 193 for any other
    // refusal. OutError is untouched on success.
    virtual void* LoadModuleWithError(const FWideString& Path, FWideString& OutError);
    virtual bool FreeModule(void* Module);
    virtual void* GetModuleExport(void* Module, const char16_t* ExportName);
    // Caller-owned; null when it cannot be allocated.
    virtual FModuleSignatureVerifier* CreateSignatureVerifier();

    // Loads the very file whose signature was checked, through the descriptor the check read it from, as
    // LoadModuleWithError does (an invalid file gives 126). The file stays open; its owner may close it afterwards.
    // When the system hands back an object mapped from another file, that object is given back and the load
    // refused with "TRUST_FAILED_WINERREQ_80096010".
    void* LoadVerifiedModule(const FVerifiedModuleFile& File, FWideString& OutError);
};

// Files and folders for components, over the file service. No state; any thread. Paths use '/' or '\'; relative
// ones are taken against the base directory.
class FWindowsFileServices
{
public:
    virtual ~FWindowsFileServices() = default;
    // For callers that hold the object through its file interface.
    virtual FWindowsFileServices& GetFileInterface() { return *this; }
    virtual bool FileExists(const FWideString& Path);
    // Makes the missing directories, then creates (or truncates) the file and closes it.
    virtual bool CreateEmptyFile(const FWideString& Path);
    // True when the file does not exist; otherwise clears its read-only state and deletes it.
    virtual bool DeleteFile(const FWideString& Path);
    // Caller-owned archives; null when the file cannot be opened.
    virtual std::unique_ptr<FArchive> OpenFileReader(const FWideString& Path);
    virtual std::unique_ptr<FArchive> OpenFileWriter(const FWideString& Path);
    virtual bool MakeDirectoryTree(const FWideString& Path);
    virtual bool DirectoryExists(const FWideString& Path);
    // Replaces an existing destination.
    virtual bool MoveFile(const FWideString& Destination, const FWideString& Source);
    // False for an empty path or one that cannot be made absolute within the system's path limit.
    virtual bool IsValidPath(const FWideString& Path);
    virtual bool IsRelativePath(const FWideString& Path);
    virtual bool VisitDirectory(const FWideString& Path, FDirectoryVisitor& Visitor);
    virtual bool VisitDirectoryWithData(const FWideString& Path, FDirectoryStatVisitor& Visitor);
    // Reads ByteCount bytes from a reader made by OpenFileReader; false on a short read or a null argument.
    virtual bool ReadFromReader(FArchive* Reader, void* Destination, int64_t ByteCount);
};

class FWindowsKnownFolders
{
public:
    virtual ~FWindowsKnownFolders() = default;
    // $XDG_DATA_HOME (when absolute), else ~/.local/share, created when missing; no trailing '/'. Empty when there
    // is none or it cannot be created.
    virtual FWideString GetLocalAppDataFolder();
};

// The platform options' cache directory: true for a drive path ("C:", "C:\..", "C:/.."), a path beginning with
// '\' and a POSIX absolute path; otherwise false with the reason in OutError.
bool CheckCacheDirectory(const FWideString& Path, FWideString& OutError);
// The file's product version; ELF files carry none, so always empty here.
FWideString GetFileProductVersion(const FWideString& FilePath);
// "Wine" when ntdll.dll is loaded and exports wine_get_version, else "Linux". Cached until released.
FWideString GetOperatingSystemName();
// wine_get_version's text; empty when ntdll.dll or the export is missing.
FWideString GetWineVersion();
// The Wine version when there is one; else the kernel release followed by ".64bit". Cached until released.
FWideString GetOperatingSystemVersion();
// Frees the two cached texts (the library's shutdown); a later use computes them again.
void ReleasePlatformServiceTexts();
