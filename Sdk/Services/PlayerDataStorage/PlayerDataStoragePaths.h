/// \file Player data storage file identities and every place a file lives: the local cache and scratch trees, the
/// backend path, the redacted forms for log lines, and opening the local files.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/FileIoWorker.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageScratchHold.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include <atomic>
#include <memory>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One file of one local user on one platform. The name passed the file-name rule; it may contain "/". Names compare
// without regard to ASCII case. A plain value; the UTF-8 copy is made on first use (one thread at a time).
struct FPlayerDataStorageFileIdentity
{
    TAV_BITWISE_RELOCATABLE;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId LocalUserId;
    FWideString Filename;

    FPlayerDataStorageFileIdentity() = default;
    FPlayerDataStorageFileIdentity(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InUser,
                                   FWideString InFilename);
    static FPlayerDataStorageFileIdentity FromUtf8(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InUser,
                                                   const char* Utf8Filename);

    // NUL-terminated; valid while the identity lives and its name is unchanged.
    const char* GetFilenameUtf8() const;
    bool IsSameFile(const FPlayerDataStorageFileIdentity& Other) const;

private:
    mutable TArray<char> Utf8Filename;
};

// C/"datastorage"[/"scratch"]/S/U/N with the path joining of the platform layer. Empty when S or U is not one plain
// segment (empty, "." or "..", or holding "/", "\" or NUL), or when N is empty, begins with "/", holds "\" or NUL,
// or has a segment "." or "..": no part may lead out of the cache tree. An empty N gives the directory (trailing
// "/").
FWideString BuildPlayerDataStorageLocalPath(const FWideString& CacheDirectory, bool bScratch,
                                            const FWideString& SandboxId, const FWideString& UserId,
                                            const FWideString& Filename);
// The log form of a directory: its first and last unit around "..." below 9 units, else three of each; empty "...".
FWideString RedactDirectory(const FWideString& Directory);

// The roots of the two trees (cache directory only).
FWideString GetPlayerDataStorageCacheRoot(const FWideString& CacheDirectory);
FWideString GetPlayerDataStorageScratchRoot(const FWideString& CacheDirectory);

// By identity; the platform is pinned for the call and an empty text comes back when it is gone or the path is
// refused.
FWideString GetCachePath(const FPlayerDataStorageFileIdentity& File);
FWideString GetScratchPath(const FPlayerDataStorageFileIdentity& File);
FWideString GetRedactedCachePath(const FPlayerDataStorageFileIdentity& File);
FWideString GetRedactedScratchPath(const FPlayerDataStorageFileIdentity& File);
// The cache or scratch file with the game's cache directory and its redacted form, for the local file rules.
FStorageLocalFile GetLocalFile(const FPlayerDataStorageFileIdentity& File, bool bScratch);
// "deployment"/D, "private"/U and "deployment"/D/"private"/U/N.
FWideString GetApplicationPart(const FPlayerDataStorageFileIdentity& File);
FWideString GetFolderPart(const FPlayerDataStorageFileIdentity& File);
FWideString GetFullBackendPath(const FPlayerDataStorageFileIdentity& File);

// A file writer that remembers the system's reason (errno) for the first failure of the writer it owns; its Flush
// hands the buffered bytes to the system without syncing the disk. Written by one thread at a time; the reason may
// be read from any thread.
class FStorageFileWriter final : private FOwnedInnerArchive, public FForwardingArchive
{
public:
    TAV_SDK_HEAP_OBJECT

    explicit FStorageFileWriter(std::unique_ptr<FArchive> InInner);

    void SerializeBytes(void* Data, int64_t Length) override;
    void SetPosition(int64_t Position) override;
    void Flush() override;
    int64_t GetTotalSize() override;
    bool Close() override;

    // 0 while nothing failed; -1 when something failed without a system reason.
    int GetSystemError() const { return SystemError.load(std::memory_order_acquire); }

private:
    void NoteFailure();

    std::atomic<int> SystemError{0};
};

// Opens the scratch file FScratchFileOpen made new (truncating it); null on failure with the system's reason in
// OutSystemError. Any thread.
std::unique_ptr<FStorageFileWriter> OpenScratchPathForWriting(const FWideString& Path, int& OutSystemError);

// A scratch file's open on the library's file I/O worker, so the game thread never waits for the create: the folders
// of the scratch file and of its cache file are made and found the library's own first (no writer, and the reason in
// SystemError, when one is not), then the file is made new and held, then opened. Writer, SystemError and Hold belong
// to the submitter once IsDone.
class FScratchFileOpen final : public FFileIoJob
{
public:
    explicit FScratchFileOpen(const FPlayerDataStorageFileIdentity& File);
    void Run() override;

    FStorageLocalFile Scratch;
    FStorageLocalFile Cache;
    std::unique_ptr<FStorageFileWriter> Writer;
    int SystemError = 0;
    FScratchFileHold Hold;
};

// Null when the cache file is missing or cannot be opened.
std::unique_ptr<FArchive> OpenCacheFileForReading(const FPlayerDataStorageFileIdentity& File);
std::unique_ptr<FArchive> OpenScratchFileForReading(const FPlayerDataStorageFileIdentity& File);
// The system's text for a reason from FStorageFileWriter.
FWideString DescribeSystemError(int SystemError);
} // namespace Vell::Tarnwick
