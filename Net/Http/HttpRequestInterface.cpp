/// \file The request status names and the shared part of every request class.
#include "Net/Http/HttpRequestInterface.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpService.h"

#include <cstring>

// Turns a request status into its name and supplies the parts that request classes share: access
// to the four stored delegates, the time-out fallback, the header text check, the UTF-8 copy and
// the firing of completion. The accessors return references, so callers bind the stored delegate
// itself, and FireComplete later reads what they bound. The response side gets a fallback
// ConsumeContent for a body that is already whole.
const char16_t* HttpRequestStatusToString(EHttpRequestStatus Status)
{
    switch (Status)
    {
    case EHttpRequestStatus::NotStarted:
        return u"NotStarted";
    case EHttpRequestStatus::Processing:
        return u"Processing";
    case EHttpRequestStatus::Failed:
        return u"Failed";
    case EHttpRequestStatus::ConnectionError:
        return u"ConnectionError";
    case EHttpRequestStatus::Succeeded:
        return u"Succeeded";
    }
    // The switch has no default, so a value cast from outside the enumeration ends up here.
    return u"Unknown";
}

FHttpRequestCompleteDelegate& FHttpRequestImpl::OnProcessRequestComplete()
{
    TAV_LOG(LogHttp, VeryVerbose, u"FHttpRequestImpl::OnProcessRequestComplete()");
    return CompleteDelegate;
}

FHttpRequestProgressDelegate& FHttpRequestImpl::OnRequestProgress()
{
    TAV_LOG(LogHttp, VeryVerbose, u"FHttpRequestImpl::OnRequestProgress()");
    return ProgressDelegate;
}

FHttpRequestWillRetryDelegate& FHttpRequestImpl::OnRequestWillRetry()
{
    TAV_LOG(LogHttp, VeryVerbose, u"FHttpRequestImpl::OnRequestWillRetry()");
    return WillRetryDelegate;
}

FHttpRequestHeaderReceivedDelegate& FHttpRequestImpl::OnHeaderReceived()
{
    TAV_LOG(LogHttp, VeryVerbose, u"FHttpRequestImpl::OnHeaderReceived()");
    return HeaderReceivedDelegate;
}

float FHttpRequestImpl::GetTimeoutOrDefault() const
{
    // The test is whether a time-out was set, not its value: SetTimeout(0) yields 0, meaning none,
    // and does not fall back to the module setting.
    return Timeout.IsSet() ? Timeout.GetValue()
                           : FHttpService::GetSettings().HttpTimeout.load(std::memory_order_relaxed);
}

namespace
{
bool HoldsLineBreakOrNul(const FWideString& Text)
{
    const TArray<char16_t>& Units = Text.GetCharArray();
    // Every unit before the terminator; an embedded NUL counts.
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Units[Index];
        if (Unit == u'\r' || Unit == u'\n' || Unit == 0)
            return true;
    }
    return false;
}
} // namespace

bool FHttpRequestImpl::IsHeaderTextSafe(const char16_t* Operation, const FWideString& Name, const FWideString& Value)
{
    if (HoldsLineBreakOrNul(Name) || HoldsLineBreakOrNul(Value))
    {
        TAV_LOG(LogHttp, Warning, u"%s refused a header whose name or value holds CR, LF or NUL", Operation);
        return false;
    }
    return true;
}

void FHttpRequestImpl::Utf8Bytes(const FWideString& Text, TArray<uint8>& Out)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    Out.Empty(Utf8.GetLength());
    if (Utf8.GetLength() > 0)
    {
        // The array must have its new length before memcpy writes through GetData; empty text
        // skips both and leaves Out empty.
        Out.AddUnconstructed(Utf8.GetLength());
        std::memcpy(Out.GetData(), Utf8.GetData(), size_t(Utf8.GetLength()));
    }
}

void FHttpRequestImpl::FireComplete(const FHttpResponsePtr& Response, bool bConnectedSuccessfully)
{
    if (!CompleteDelegate.IsBound())
        return;
    const FHttpRequestCompleteDelegate Delegate(CompleteDelegate);
    if (Delegate.IsBound())
        Delegate.Invoke(PinSelf(), Response, bConnectedSuccessfully);
}

int64 FHttpResponseInterface::ConsumeContent(int64 Offset, FContentSink Sink, void* Context)
{
    const TArray<uint8>& Body = GetContent();
    // With a 10-byte body, offset 4 hands over 6 bytes, while offsets 10 and -1 call nothing,
    // which keeps the sink's Length above 0. The return value is 10 in all three cases.
    if (Offset >= 0 && Offset < Body.Num())
        Sink(Context, Body.GetData() + Offset, int32(Body.Num() - Offset));
    return Body.Num();
}
