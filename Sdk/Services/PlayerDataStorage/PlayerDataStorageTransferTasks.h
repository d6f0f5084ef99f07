/// \file The player data storage HTTP tasks: downloading a stored file from its read link into the scratch file and
/// on into the cache, and uploading the finished scratch file to its write link.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageTransfer.h"
#include "Sdk/Services/Storage/SignedLinkTransfer.h"

#include <memory>

namespace Vell::Tarnwick
{
class FScratchFileOpen;
class FStorageFileWriter;

// The frame both share: a retrying request to a signed link, sent without Authorization; will-retry, completion
// and the result step. Game thread only; held by shared reference; the request's delegates hold it weakly.
class FPlayerDataStorageLinkTask : public FSdkHttpTask
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;

    FPlayerDataStorageLinkTask(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest,
                               FCompletion&& InCompletion, bool bInDownload);

    bool WaitsForSdkConfig() const override { return false; }
    TAV_EResult GetResultCode() const override { return StoredResult; }
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Fail(TAV_EResult Code) override;
    void Tick(float DeltaSeconds) override;

protected:
    // Binds will-retry and completion, keeps the request, sets the start time.
    void Adopt(FHttpRequestPtr InRequest);
    void MeasureFirstByte();
    void ApplyResult(TAV_EResult Code, int64 Bytes);
    void OnWillRetry();
    void OnComplete(const FHttpResponsePtr& Response);
    // Bytes of a successful transfer, for the transfer-results event.
    virtual int64 GetTransferredBytes() const = 0;
    virtual void OnSucceeded() {}
    const char16_t* OperationName() const { return bDownload ? u"DownloadFileRedirected" : u"UploadFile"; }

    TSharedPointer<FPlayerDataStorageTransferRequestInterface> TransferRequest;
    FCompletion Completion;
    FCalendarTime TransferStart;
    double FirstByteLatency = 0.0;
    bool bFirstByteMeasured = false;
    bool bDownload;
    TAV_EResult StoredResult = TAV_UnexpectedError;
};

// GET of the read link, streamed into the scratch file while it arrives; on success the synced scratch file
// replaces the cache file in one step. The scratch file is made on the file I/O worker; the request goes out from the
// tick after that. A failure deletes the scratch file; a disk that refuses the scratch file
// ends with TAV_CacheDirectoryInvalid.
class FPlayerDataStorageTaskDownloadFile final : public FPlayerDataStorageLinkTask
{
public:
    FPlayerDataStorageTaskDownloadFile(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest,
                                       FCompletion&& InCompletion);
    ~FPlayerDataStorageTaskDownloadFile() override;

    TAV_EResult Execute() override;
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FPlayerDataStorageTaskDownloadFile"; }

private:
    int64 GetTransferredBytes() const override { return Stream ? Stream->GetBytesWritten() : BytesWritten; }
    void OnSucceeded() override;
    void OnProgress(int32 Received);
    void FailStreaming(TAV_EResult Code, const char16_t* Line);
    // The promotion step, then the creator's completion.
    void Promote(TAV_EResult Result);
    // The rest of Execute once the scratch file is open (or refused): the request goes out.
    void StartDownload();

    // The scratch file's open on the file I/O worker, until the task takes its writer.
    TSharedPointer<FScratchFileOpen> ScratchOpen;
    std::unique_ptr<FStorageDownloadStream> Stream;
    // Owned by the stream: the scratch writer that remembers the system's reason.
    FStorageFileWriter* ScratchWriter = nullptr;
    uint32 ExpectedSize = 0;
    int64 BytesWritten = 0;
};

// PUT of the finished scratch file to the write link, streamed from disk; a retry sends it again from byte 0.
class FPlayerDataStorageTaskUploadFile final : public FPlayerDataStorageLinkTask
{
public:
    FPlayerDataStorageTaskUploadFile(TSharedPointer<FPlayerDataStorageTransferRequestInterface> InRequest,
                                     FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    void Tick(float DeltaSeconds) override;
    void FireCompletion() override;
    FWideString GetName() const override { return u"FPlayerDataStorageTaskUploadFile"; }

private:
    int64 GetTransferredBytes() const override;

    FWideString UploadLink;
};
} // namespace Vell::Tarnwick
