/// \file The HTTP request and response interfaces, the request status, the four request delegates and the base of
/// every request class.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

class FArchive;
class FHttpRequestInterface;
class FHttpResponseInterface;

// The state of a request's current attempt. The names are the ones the manager prints.
enum class EHttpRequestStatus : int32
{
    NotStarted = 0,
    Processing = 1,
    Failed = 2,
    ConnectionError = 3,
    Succeeded = 4,
};

// "NotStarted" .. "Succeeded"; "Unknown" for any other value.
const char16_t* HttpRequestStatusToString(EHttpRequestStatus Status);
// True for Failed, ConnectionError and Succeeded.
inline bool IsHttpRequestFinished(EHttpRequestStatus Status)
{
    return Status == EHttpRequestStatus::Failed || Status == EHttpRequestStatus::ConnectionError ||
           Status == EHttpRequestStatus::Succeeded;
}

using FHttpRequestPtr = TSharedPointer<FHttpRequestInterface>;
using FHttpResponsePtr = TSharedPointer<FHttpResponseInterface>;

// (request, response or empty, connected successfully)
using FHttpRequestCompleteDelegate = TSingleDelegate<void(FHttpRequestPtr, FHttpResponsePtr, bool)>;
// (request, total bytes sent, total bytes received)
using FHttpRequestProgressDelegate = TSingleDelegate<void(FHttpRequestPtr, int32, int32)>;
// (request, header name, the value of that one line)
using FHttpRequestHeaderReceivedDelegate =
    TSingleDelegate<void(FHttpRequestPtr, const FWideString&, const FWideString&)>;
// (request, response of the failed attempt, seconds until the retry)
using FHttpRequestWillRetryDelegate = TSingleDelegate<void(FHttpRequestPtr, FHttpResponsePtr, float)>;

// What requests and responses share: URL, headers and content, in this order.
class FHttpMessageInterface
{
public:
    virtual FWideString GetURL() const = 0;
    // The unescaped value of a query parameter; empty when absent.
    virtual FWideString GetURLParameter(const FWideString& Name) const = 0;
    // Header names compare without regard to ASCII case; empty when absent.
    virtual FWideString GetHeader(const FWideString& Name) const = 0;
    // Every header as "name: value".
    virtual TArray<FWideString> GetAllHeaders() const = 0;
    virtual FWideString GetContentType() const = 0;
    virtual int32 GetContentLength() const = 0;
    virtual const TArray<uint8>& GetContent() const = 0;
    virtual ~FHttpMessageInterface() = default;
};

// The answer to a request. Headers and body are complete once the request has finished.
class FHttpResponseInterface : public FHttpMessageInterface
{
public:
    // The HTTP status code; 0 until known.
    virtual int32 GetResponseCode() const = 0;
    // The body as UTF-8 text; one trailing zero byte is ignored.
    virtual FWideString GetContentAsString() const = 0;

    // Receives body bytes from ConsumeContent; Length is above 0.
    using FContentSink = void (*)(void* Context, const uint8* Data, int32 Length);
    // The streaming read, game thread, also while the body is still arriving: hands Sink the body bytes from Offset
    // (counted from the body's first byte) up to what has arrived, then releases every byte up to there, so that
    // the body is never held whole; GetContent afterwards holds only bytes not yet consumed. Returns the body bytes
    // received so far. This form reads a finished body and releases nothing.
    virtual int64 ConsumeContent(int64 Offset, FContentSink Sink, void* Context);
    // The status of the last status line received so far (a redirect's, then the final one); 0 before any.
    virtual int32 GetStatusSoFar() const { return GetResponseCode(); }
    // True when the body passed its request's limit: the transfer was cut there and no byte of it is kept.
    virtual bool IsBodyOverLimit() const { return false; }
};

// The only view users have of a request. Always owned through TSharedPointer; every operation is called on the game
// thread, and every delegate fires there. While a request is Processing, a thread-backed request refuses changes to
// verb, URL, headers and body; time-out and delegates may still change. The complete delegate fires once for every
// accepted ProcessRequest and once for a start that failed.
class FHttpRequestInterface : public FHttpMessageInterface
{
public:
    // Empty until set.
    virtual FWideString GetVerb() const = 0;
    // Stored with ASCII a-z in upper case.
    virtual void SetVerb(const FWideString& Verb) = 0;
    virtual void SetURL(const FWideString& Url) = 0;
    // Takes the bytes over; the caller's array is left empty.
    virtual void SetContent(TArray<uint8>&& Content) = 0;
    virtual void SetContent(const TArray<uint8>& Content) = 0;
    // The UTF-8 bytes of the text, without a terminator.
    virtual void SetContentAsString(const FWideString& Content) = 0;
    virtual bool SetContentAsStreamedFile(const FWideString& FileName) = 0;
    virtual bool SetContentFromStream(TSharedPointer<FArchive> Stream) = 0;
    // Replaces any value under the name (ASCII case ignored). Names or values holding CR, LF or NUL are refused.
    virtual void SetHeader(const FWideString& Name, const FWideString& Value) = 0;
    // As SetHeader, the caller giving up both strings so that a request keeping them need not copy.
    virtual void SetHeaderTaking(FWideString&& Name, FWideString&& Value) { SetHeader(Name, Value); }
    // "old, new" when a non-empty value exists, else as SetHeader; an empty name or value does nothing.
    virtual void AppendToHeader(const FWideString& Name, const FWideString& Value) = 0;
    virtual void SetTimeout(float Seconds) = 0;
    virtual void ClearTimeout() = 0;
    virtual TOptionalValue<float> GetTimeout() const = 0;
    // The most body bytes the response may bring (the HTTP setting "MaxResponseBodyBytes" until set); a longer
    // body ends the transfer and completes with IsBodyOverLimit. Set before ProcessRequest.
    virtual void SetResponseBodyLimit(int64 Bytes) { (void)Bytes; }
    // True when handed on (the completion follows later); false when it cannot start, in which case the
    // completion has already fired, unless the request was still in flight.
    virtual bool ProcessRequest() = 0;
    virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() = 0;
    virtual FHttpRequestProgressDelegate& OnRequestProgress() = 0;
    virtual FHttpRequestWillRetryDelegate& OnRequestWillRetry() = 0;
    virtual FHttpRequestHeaderReceivedDelegate& OnHeaderReceived() = 0;
    // The complete delegate still fires, with failure.
    virtual void CancelRequest() = 0;
    virtual EHttpRequestStatus GetStatus() const = 0;
    // Empty before the first response object exists and after a failed completion.
    virtual FHttpResponsePtr GetResponse() const = 0;
    // Called by the HTTP manager on the game thread for every request it tracks.
    virtual void Tick(float DeltaSeconds) = 0;
    virtual float GetElapsedTime() const = 0;
    // True when the last attempt failed for a reason another attempt cannot mend (the server's certificate was
    // refused, the allow list refused the URL or there is none): the retry manager does not retry it.
    virtual bool IsFailureFinal() const { return false; }
    // True when the last attempt never left: libcurl refused here to build or send it (out of memory building it,
    // a malformed URL or option). Such a failure is also final.
    virtual bool IsRefusedLocally() const { return false; }
    // Why the last attempt failed, in words a studio can act on ("connection refused by 127.0.0.1:1"); empty while
    // none failed or when the cause is unknown. Game thread, once the attempt completed.
    virtual FWideString GetFailureCause() const { return FWideString(); }
};

// The base of every request class: the weak self reference, the four delegates and the optional own time-out.
class FHttpRequestImpl : public FHttpRequestInterface, public TSharedSelf<FHttpRequestInterface>
{
public:
    FHttpRequestCompleteDelegate& OnProcessRequestComplete() override;
    FHttpRequestProgressDelegate& OnRequestProgress() override;
    FHttpRequestWillRetryDelegate& OnRequestWillRetry() override;
    FHttpRequestHeaderReceivedDelegate& OnHeaderReceived() override;

    void SetTimeout(float Seconds) override { Timeout = Seconds; }
    void ClearTimeout() override { Timeout.Reset(); }
    TOptionalValue<float> GetTimeout() const override { return Timeout; }

    // The own time-out when set, else the HTTP module's HttpTimeout; 0 or less means none.
    float GetTimeoutOrDefault() const;

    // False, with a Warning naming the operation (never the value), when either text holds
    // CR, LF or NUL: such text would split the request's header block.
    static bool IsHeaderTextSafe(const char16_t* Operation, const FWideString& Name, const FWideString& Value);
    // The UTF-8 bytes of Text, without a terminator.
    static void Utf8Bytes(const FWideString& Text, TArray<uint8>& Out);

protected:
    // Fires the complete delegate, when bound, from a copy, so that a handler may rebind or unbind it.
    void FireComplete(const FHttpResponsePtr& Response, bool bConnectedSuccessfully);

    FHttpRequestCompleteDelegate CompleteDelegate;
    FHttpRequestProgressDelegate ProgressDelegate;
    FHttpRequestHeaderReceivedDelegate HeaderReceivedDelegate;
    FHttpRequestWillRetryDelegate WillRetryDelegate;
    TOptionalValue<float> Timeout;
};
