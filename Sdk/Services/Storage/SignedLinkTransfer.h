/// \file What every storage transfer over a signed link shares: the request set-up, the streaming of a download
/// into a scratch file (with the rule that makes a retried download end with the exact file), and the durable
/// promotion of a finished scratch file into the cache.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/FileIoWorker.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/Services/Storage/StorageLocalFiles.h"

#include <memory>

class FArchive;
class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// A retrying request of ServiceName/OperationName to Url with Verb, or empty (with one Warning, the link shown
// as its scheme and host) when the platform makes no request or the link is not https on a host of the HTTP allow list.
// A signed link carries its own authority: the caller sends it without an Authorization header. Game thread.
FHttpRequestPtr CreateSignedLinkRequest(FVaveRazidPlatform& Platform, const FWideString& ServiceName,
                                        const FWideString& OperationName, const FWideString& Url,
                                        const FWideString& Verb);
// The link as its scheme and host, for log lines: what signs it may stand in its path as well as in its query.
FWideString SignedLinkForLog(const FWideString& Url);

enum class EStorageStreamResult
{
    Ok,
    // The response holds fewer bytes than the progress report counted.
    ResponseShort,
    // The scratch file refused a write.
    WriteFailed,
};

// Streams a download's body into its scratch file while it arrives, through the response's consuming read, so the
// body is never held whole. Every attempt of a retried request starts at byte 0; the bytes already in the file are
// skipped, so a download cut mid-body ends with the exact file. Bodies of statuses outside 200..299 (an error page
// before a retry) never reach the file; up to 64 KiB of one stays in the response for the status mapping. Owns the
// writer. Game thread only.
class FStorageDownloadStream
{
public:
    explicit FStorageDownloadStream(std::unique_ptr<FArchive> InWriter);
    ~FStorageDownloadStream();

    // One progress report: Received is the current attempt's body bytes so far.
    EStorageStreamResult Stream(const FHttpRequestPtr& Request, int64 Received);
    // Writes what the finished response still holds (its last bytes may land after the last progress report).
    EStorageStreamResult Drain(const FHttpRequestPtr& Request);
    int64 GetBytesWritten() const { return BytesWritten; }
    FArchive* GetWriter() const { return Writer.get(); }
    // Flushes and closes the writer, then writes the file at Path through to the disk; false when any write, the
    // close or the sync failed. Without Path only flushes and closes.
    bool Finish(const FWideString& Path);

private:
    static void Sink(void* Context, const uint8* Data, int32 Length);

    std::unique_ptr<FArchive> Writer;
    int64 BytesWritten = 0;
    bool bWriteFailed = false;
};

// Moves a finished scratch file over the cache file in one step (synced first, never deleting the cache file
// first): a crash leaves either the old cache file or the new one, whole, and at most a scratch file behind. The
// cache file's folders are made and checked first (StorageLocalFiles.h): a refused one takes nothing.
bool PromoteScratchFile(const FStorageLocalFile& Scratch, const FStorageLocalFile& Cache);

// Promotes the scratch file on the library's file I/O worker (after the disk work queued before it) and hands the
// outcome (promoted or not) to Continuation on the game thread on a later tick, through the platform's task manager;
// the transfer's completion thus waits for its file without the game thread waiting for the disk. It waits for the
// move, not for what only a crash needs after it (the directory's sync) or what the move leaves to do (freeing the
// replaced file): the worker does those next, before any later job on the file. Without a task manager (the platform
// is ending) the promotion runs here, whole, and Continuation at once. Game thread.
void PromoteScratchFileLater(const TWeakPointer<FVaveRazidPlatform>& Platform, const FStorageLocalFile& Scratch,
                             const FStorageLocalFile& Cache, TCallable<void(bool)>&& Continuation);

// Writes the file at Path through to the disk on the library's file I/O worker, after the jobs queued before it for
// that file: started when a written scratch file is finished, the disk takes it while it is hashed and sent, and the
// promotion's own sync after the upload finds little left to write. Its outcome is that sync's to report.
class FStorageFileSync final : public FFileIoJob
{
public:
    explicit FStorageFileSync(const FWideString& InPath) : FFileIoJob(EFileIoLane::Long, InPath), Path(InPath) {}
    void Run() override;

private:
    FWideString Path;
};

// Deletes the file on the library's file I/O worker as DeleteStorageFile does, after the jobs queued before it for
// that file (a scratch file whose open is still queued is deleted once it exists).
class FStorageFileDelete final : public FFileIoJob
{
public:
    explicit FStorageFileDelete(const FStorageLocalFile& InFile)
        : FFileIoJob(EFileIoLane::Long, InFile.Path), File(InFile)
    {
    }
    void Run() override;

private:
    FStorageLocalFile File;
};
} // namespace Vell::Tarnwick
