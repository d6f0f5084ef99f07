/// \file FCurlHttpRequest, the request that talks to servers over one libcurl easy handle, its body sources and
/// FCurlHttpResponse, the response it produces.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Net/Http/HttpThreadedRequest.h"

#include <atomic>
#include <cstddef>
#include <mutex>

typedef void CURL;
struct curl_slist;
class FCurlHttpRequest;

// A request body: in memory (seekable once) or read from an archive.
class FHttpPayload
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FHttpPayload() = default;
    virtual int32 GetContentLength() const = 0;
    virtual const TArray<uint8>& GetContent() const = 0;
    virtual bool IsURLEncoded() const = 0;
    // Copies up to Size bytes from Offset into Destination; returns the count.
    virtual size_t FillOutputBuffer(uint8* Destination, size_t Size, size_t Offset) = 0;
};

// The response of one attempt. Written by the HTTP thread (body, header queue), read by users once ready.
class FCurlHttpResponse : public FHttpResponseInterface
{
public:
    TAV_SDK_HEAP_OBJECT

    // The URL is copied, so a response kept after its request still answers for it.
    FCurlHttpResponse(const FCurlHttpRequest* InRequest, const FWideString& InUrl) : Request(InRequest), Url(InUrl) {}

    FWideString GetURL() const override;
    FWideString GetURLParameter(const FWideString& Name) const override;
    FWideString GetHeader(const FWideString& Name) const override;
    TArray<FWideString> GetAllHeaders() const override;
    FWideString GetContentType() const override { return GetHeader(u"Content-Type"); }
    int32 GetContentLength() const override { return ContentLength; }
    const TArray<uint8>& GetContent() const override;
    int32 GetResponseCode() const override { return ResponseCode; }
    FWideString GetContentAsString() const override;
    int64 ConsumeContent(int64 Offset, FContentSink Sink, void* Context) override;
    int32 GetStatusSoFar() const override { return StatusSoFar.load(std::memory_order_acquire); }
    bool IsBodyOverLimit() const override { return bBodyOverLimit.load(std::memory_order_acquire); }

private:
    friend class FCurlHttpRequest;

    const FCurlHttpRequest* Request; // for log lines only
    FWideString Url;
    // The body bytes not yet consumed; the HTTP thread appends under the lock. Consumed holds the bytes being
    // handed over (game thread only), swapped with Payload, so neither side waits for the other's copy or write.
    TArray<uint8> Payload;
    TArray<uint8> Consumed;
    int64 ReleasedBytes = 0;
    mutable std::recursive_mutex PayloadLock;
    std::atomic<int32> TotalBytesRead{0};
    std::atomic<int32> StatusSoFar{0};
    std::atomic<bool> bBodyOverLimit{false};
    FHttpReceivedHeaders Headers;
    int32 ResponseCode = 0;
    int32 ContentLength = 0;
    bool bIsReady = false;
    bool bSucceeded = false;
};

// Game thread for the interface; the HTTP thread runs SetupRequestOnWorker, the first three worker operations and
// every libcurl callback. The HTTP manager's tracked reference keeps it alive while in flight.
class FCurlHttpRequest : public FHttpThreadedRequest
{
public:
    TAV_SDK_HEAP_OBJECT

    FCurlHttpRequest();
    ~FCurlHttpRequest() override;

    FWideString GetURL() const override { return Url; }
    FWideString GetURLParameter(const FWideString& Name) const override;
    FWideString GetHeader(const FWideString& Name) const override;
    TArray<FWideString> GetAllHeaders() const override;
    FWideString GetContentType() const override { return GetHeader(u"Content-Type"); }
    int32 GetContentLength() const override;
    const TArray<uint8>& GetContent() const override;
    FWideString GetVerb() const override { return Verb; }
    void SetVerb(const FWideString& InVerb) override;
    void SetURL(const FWideString& InUrl) override;
    void SetContent(TArray<uint8>&& Content) override;
    void SetContent(const TArray<uint8>& Content) override;
    void SetContentAsString(const FWideString& Content) override;
    bool SetContentAsStreamedFile(const FWideString& FileName) override;
    bool SetContentFromStream(TSharedPointer<FArchive> Stream) override;
    void SetHeader(const FWideString& Name, const FWideString& Value) override;
    void SetHeaderTaking(FWideString&& Name, FWideString&& Value) override;
    void AppendToHeader(const FWideString& Name, const FWideString& Value) override;
    bool ProcessRequest() override;
    void CancelRequest() override;
    EHttpRequestStatus GetStatus() const override { return Status; }
    FHttpResponsePtr GetResponse() const override { return FHttpResponsePtr(LoadResponse()); }
    void Tick(float DeltaSeconds) override;
    float GetElapsedTime() const override { return ElapsedTime; }
    bool IsFailureFinal() const override { return bFailureFinal; }
    bool IsRefusedLocally() const override { return bRefusedLocally; }
    void NoteHandshakeRefused(int32 Alert) { HandshakeRefusal.store(Alert, std::memory_order_release); }
    FWideString GetFailureCause() const override { return FailureCause; }
    void SetResponseBodyLimit(int64 Bytes) override { ResponseBodyLimit.store(Bytes, std::memory_order_relaxed); }

    bool BeginOnWorker() override;
    bool IsWorkerPhaseDone() override;
    void AdvanceOnWorker(float DeltaSeconds) override;
    void CompleteOnGameThread() override { ApplyCompletion(); }

    // For the curl worker (HTTP thread).
    bool SetupRequestOnWorker();
    CURL* GetEasyHandle() const { return EasyHandle; }
    void SetAddResult(int32 Code) { AddResult = Code; }
    void MarkCompleted(int32 Code);
    // A transfer done well, before its handle leaves the multi handle: which protocol its connection spoke.
    void NoteKeptConnection();
    // After a send refused because the server had already closed the kept-alive connection libcurl picked: true
    // once per attempt, and the request is set to go again, on a new connection.
    bool TakeFreshConnectionRestart();

    // Algorithm of GetURLParameter, shared with the response.
    static FWideString FindUrlParameter(const FWideString& Url, const FWideString& Name);
    // The URL without its query string and fragment, for log lines.
    static FWideString UrlForLog(const FWideString& Url);
    // One of libcurl's informational texts with the value of a secret header it names (its texts of HTTP/2
    // requests name each header) cut, for every level.
    static FWideString InfoTextForLog(const FWideString& Text);
    // A text for a line at Warning: every URL in it shown as its scheme and host, every other query cut to
    // "?<Redacted>" (up to the next blank or quote) and a request target named alone cut whole. What signs a storage
    // URL may stand in its path as well as in its query.
    static FWideString TextForWarning(const FWideString& Text);
    // A response header line for a line at Warning: secret values cut, URLs as TextForWarning shows them.
    static FWideString HeaderLineForWarning(const FWideString& Line);
    // Header names whose values are never logged.
    static bool IsSecretHeader(const char16_t* Name, int32 Length);

private:
    static size_t ReadCallback(void* Buffer, size_t Size, size_t Count, void* User);
    static int SeekCallback(void* User, long long Offset, int Origin);
    static size_t WriteCallback(void* Buffer, size_t Size, size_t Count, void* User);
    static size_t HeaderCallback(void* Buffer, size_t Size, size_t Count, void* User);
    static int DebugCallback(CURL* Handle, int Type, char* Data, size_t Size, void* User);
    static int SslContextCallback(CURL* Handle, void* SslContext, void* User);
    static int PrereqCallback(void* User, char* ConnPrimaryIp, char* ConnLocalIp, int ConnPrimaryPort,
                              int ConnLocalPort);

    bool SetupOnGameThread();
    void ApplyCompletion();
    // The failure cause of an attempt that ended with libcurl's Code (0: it never completed).
    FWideString DescribeFailure(int32 Code) const;
    void ReportProgress();
    void DrainHeaders();
    bool IsInflight(const char16_t* Operation, const char16_t* What);
    size_t OnHeaderLine(const char* Data, size_t Length);
    size_t OnBody(const char* Data, size_t Length);
    void OnDebug(int Type, const char* Data, size_t Size);

    CURL* EasyHandle = nullptr;
    curl_slist* HeaderList = nullptr;
    FWideString Url;
    FWideString Verb;
    std::atomic<bool> bCanceled{false};
    std::atomic<int32> bCurlCompleted{0};
    bool bRedirect = false;
    int32 AddResult = 0;
    int32 CompletionResult = 0;
    // Made on the worker when the request starts there, while the game thread may be reading it: every write, and
    // every game-thread read while the request is in flight, holds ResponseLock.
    TSharedPointer<FCurlHttpResponse> Response;
    mutable std::recursive_mutex ResponseLock;
    TSharedPointer<FCurlHttpResponse> LoadResponse() const
    {
        const std::lock_guard Guard(ResponseLock);
        return Response;
    }
    void StoreResponse(TSharedPointer<FCurlHttpResponse> Made)
    {
        const std::lock_guard Guard(ResponseLock);
        Response = std::move(Made);
    }
    FHttpPayload* Payload = nullptr;
    bool bPayloadSeekable = false;
    EHttpRequestStatus Status = EHttpRequestStatus::NotStarted;
    THashMap<FWideString, FWideString> Headers;
    float ElapsedTime = 0.0f;
    float TimeSinceLastActivity = 0.0f;
    bool bAnyActivity = false;
    std::atomic<int32> BytesSent{0};
    std::atomic<int32> TotalBytesSent{0};
    // Read by the HTTP thread as the body arrives.
    std::atomic<int64> ResponseBodyLimit{0};
    int32 LastReportedBytesRead = 0;
    int32 LastReportedBytesSent = 0;
    // libcurl sends a request again by itself when the connection it reused died before an answer; only GET and
    // HEAD may go twice that way (HTTP thread while the request runs).
    bool bTransportResendAllowed = true;
    bool bResendRefused = false;
    int32 SendCount = 0;
    int32 HeaderLinesSeen = 0;
    int32 HeaderLinesAtSend = 0;
    // The server had closed the reused connection before anything of this attempt was sent on it (HTTP thread).
    bool bClosedConnectionFound = false;
    bool bFreshConnectionTaken = false;
    // The last attempt failed for a reason another attempt cannot mend (a refused certificate, handshake or URL).
    bool bFailureFinal = false;
    // The TLS alert (its description) that refused the handshake of this attempt, 0 for none (HTTP thread).
    std::atomic<int32> HandshakeRefusal{0};
    // The last attempt was refused by libcurl before anything of it was sent (game thread).
    bool bRefusedLocally = false;
    // Game thread: the cause of the last failed attempt; set by the worker's time-out (below) or at completion.
    FWideString FailureCause;
    std::atomic<bool> bTimedOut{false};
    // A retried request that fails again the same way logs its failure once (game thread: the cause whose lines
    // were written, empty after a success, and the status of the attempt before when it was answered, 0 otherwise;
    // HTTP thread: whether the time-out's line is written).
    FWideString LoggedFailureCause;
    int32 LastAnswerCode = 0;
    std::atomic<bool> bTimeOutLogged{false};
    // libcurl's text for the failure of the last attempt (CURL_ERROR_SIZE).
    char ErrorText[256] = {};
    int32 InfoMessageIndex = 0;
    std::recursive_mutex InfoLock;
    FWideString InfoMessages[50];
};
