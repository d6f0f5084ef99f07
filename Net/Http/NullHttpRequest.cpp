/// \file The null request: tracked while in progress, ended only by its time-out or a cancel.
#include "Net/Http/NullHttpRequest.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Serialization/Archive.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"

// Stores what a caller sets on a request and plays out its life without any network traffic.
// ProcessRequest marks it Processing and has the manager track it, after which Tick adds up the
// elapsed time. A time-out and a cancel both end in Finish, which marks the request Failed,
// untracks it and fires the completion without a response. Status gates the clock: Tick ignores a
// request in any other state than Processing.
FWideString FNullHttpRequest::GetHeader(const FWideString& Name) const
{
    const FWideString* Value = Headers.Find(Name);
    return Value ? *Value : FWideString();
}

TArray<FWideString> FNullHttpRequest::GetAllHeaders() const
{
    TArray<FWideString> Out;
    Out.Reserve(Headers.Num());
    for (const auto& Pair : Headers)
        Out.Add(Pair.Key + u": " + Pair.Value);
    return Out;
}

void FNullHttpRequest::SetContent(TArray<uint8>&& Content)
{
    Payload = std::move(Content);
    // Leaves the caller's array empty whatever the move left in it.
    Content.Empty();
}

bool FNullHttpRequest::SetContentAsStreamedFile(const FWideString&)
{
    TAV_LOG(LogHttp, Warning, u"FNullHttpRequest::SetContentAsStreamedFile is not implemented");
    return false;
}

bool FNullHttpRequest::SetContentFromStream(TSharedPointer<FArchive> Stream)
{
    TAV_LOG(LogHttp, Warning, u"FNullHttpRequest::SetContentFromStream is not implemented");
    // Drops this call's reference before returning, as the stream is not kept.
    Stream.Reset();
    return false;
}

void FNullHttpRequest::SetHeader(const FWideString& Name, const FWideString& Value)
{
    // Rejected text leaves the stored headers as they were.
    if (!IsHeaderTextSafe(u"SetHeader", Name, Value))
        return;
    Headers.Add(Name, Value);
}

// Joins values in call order: "a" then "b" under one name gives "a, b". An empty name or value
// changes nothing.
void FNullHttpRequest::AppendToHeader(const FWideString& Name, const FWideString& Value)
{
    if (Name.IsEmpty() || Value.IsEmpty() || !IsHeaderTextSafe(u"AppendToHeader", Name, Value))
        return;
    FWideString* Existing = Headers.Find(Name);
    if (Existing)
    {
        *Existing += u", ";
        *Existing += Value;
    }
    else
    {
        Headers.Add(Name, Value);
    }
}

bool FNullHttpRequest::ProcessRequest()
{
    Status = EHttpRequestStatus::Processing;
    // Restarts the clock, so a request processed again gets its full time-out.
    ElapsedSeconds = 0.0f;
    TAV_LOG(LogHttp, Log, u"Start request. %p %s url=%s", this, *Verb, *Url);
    const FHttpRequestPtr Self = PinSelf();
    if (FHttpTransportManager* Manager = FHttpService::GetManager())
        Manager->AddTrackedRequest(Self);
    return true;
}

void FNullHttpRequest::CancelRequest()
{
    if (IsOnGameThread())
    {
        Finish();
        return;
    }
    FHttpTransportManager* Manager = FHttpService::GetManager();
    const FHttpRequestPtr Self = PinSelf();
    if (!Manager || !Self)
        return;
    FNullHttpRequest* Raw = this;
    // The captured Self keeps the object alive until the task has run; Raw is there because Finish
    // is not part of the request interface.
    Manager->PostToGameThread([Self, Raw]() { Raw->Finish(); });
}

void FNullHttpRequest::Tick(float DeltaSeconds)
{
    if (Status != EHttpRequestStatus::Processing)
        return;
    ElapsedSeconds += DeltaSeconds;
    const float Limit = GetTimeoutOrDefault();
    // A limit of zero or less means no time-out. With a limit of 30 and ticks of 0.5, the 60th
    // tick ends the request.
    if (Limit > 0.0f && Limit <= ElapsedSeconds)
    {
        TAV_LOG(LogHttp, Warning, u"Timeout processing Http request. %p", this);
        Finish();
    }
}

void FNullHttpRequest::Finish()
{
    Status = EHttpRequestStatus::Failed;
    // The tracked entry may hold the last reference; this one keeps the object alive through the
    // log line and the completion below.
    const FHttpRequestPtr Self = PinSelf();
    if (FHttpTransportManager* Manager = FHttpService::GetManager())
    {
        // UntrackRequest expects its caller to hold this lock.
        std::lock_guard Guard(GetHttpRequestLock());
        Manager->UntrackRequest(this);
    }
    TAV_LOG(LogHttp, Log, u"Finished request %p. no response %s url=%s elapsed=%.3f", this, *Verb, *Url,
            double(ElapsedSeconds));
    FireComplete(FHttpResponsePtr(), false);
}
