/// \file Default headers of backend requests, the backend error body and the response-status mapping.
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "tav_result.h"

namespace
{
// Absent or null leaves the field unset; a string sets it; any other kind fails.
bool ReadOptionalString(const FJsonVariant& Object, const char16_t* Name, TOptionalValue<FWideString>& Out)
{
    const FJsonVariant* Member = Object.FindMember(FWideString(Name));
    if (!Member || Member->IsNull())
        return true;
    FWideString Text;
    if (!Member->TryGetString(Text))
        return false;
    Out = std::move(Text);
    return true;
}

bool ReadOptionalInt32(const FJsonVariant& Object, const char16_t* Name, TOptionalValue<int32>& Out)
{
    const FJsonVariant* Member = Object.FindMember(FWideString(Name));
    if (!Member || Member->IsNull())
        return true;
    int32 Value = 0;
    if (!Member->TryGetInt32(Value))
        return false;
    Out = Value;
    return true;
}
} // namespace

THashMap<FWideString, FWideString> BuildBackendRequestHeaders(TSharedPointer<FVaveRazidPlatform> Platform)
{
    THashMap<FWideString, FWideString> Headers;
    FHttpTransportManager* Manager = FHttpService::GetManager();
    Headers.Add(FWideString(u"X-Vell-Correlation-ID"), Manager ? Manager->NewRequestId() : MakeGuidRequestId());
    Headers.Add(FWideString(u"User-Agent"), Platform ? Platform->GetUserAgent() : FWideString());
    Headers.Add(FWideString(u"X-TAV-Version"), FWideString(TavSdkVersionText));
    return Headers;
}

void FWebApiRuntime::ApplyDefaultHeaders(TSharedPointer<FVaveRazidPlatform> Platform,
                                         const TSharedPointer<FHttpRequestInterface>& Request)
{
    const THashMap<FWideString, FWideString> Headers = BuildBackendRequestHeaders(std::move(Platform));
    if (!Request)
        return;
    for (const auto& Pair : Headers)
    {
        if (Request->GetHeader(Pair.Key).IsEmpty())
            Request->SetHeader(Pair.Key, Pair.Value);
    }
}

bool ReadBackendErrorBody(const FJsonVariant& Value, FBackendErrorBody& Out)
{
    if (!Value.IsObject())
        return false;
    return ReadOptionalString(Value, u"errorCode", Out.ErrorCode) &&
           ReadOptionalString(Value, u"errorMessage", Out.ErrorMessage) &&
           ReadOptionalInt32(Value, u"numericErrorCode", Out.NumericErrorCode);
}

bool FWebApiRuntime::HandleResponseStatus(const char16_t* ServiceName, const char16_t* OperationName,
                                          const FWideString&, FHttpResponsePtr Response, int32& OutResult,
                                          FWideString& OutErrorString, const FWideString& FailureCause,
                                          bool bRefusedLocally)
{
    OutResult = TAV_Success;
    if (!Response && bRefusedLocally)
    {
        OutResult = TAV_InvalidRequest;
        OutErrorString = u"invalid_request";
        TAV_LOG(LogTAV, Error,
                u"Request refused before it was sent. ServiceName=[%s], OperationName=[%s], Url=[%s], "
                u"Result=[TAV_InvalidRequest], Cause=[%s]",
                ServiceName, OperationName, u"<Redacted>", *FailureCause);
        return true;
    }
    if (!Response)
    {
        OutResult = TAV_NoConnection;
        OutErrorString = u"no_connection";
        if (FailureCause.IsEmpty())
            TAV_LOG(LogTAV, Warning,
                    u"Failed to connect to the backend. ServiceName=[%s], OperationName=[%s], Url=[%s]", ServiceName,
                    OperationName, u"<Redacted>");
        else
            TAV_LOG(LogTAV, Error,
                    u"Failed to connect to the backend. ServiceName=[%s], OperationName=[%s], Url=[%s], "
                    u"Result=[TAV_NoConnection], Cause=[%s]",
                    ServiceName, OperationName, u"<Redacted>", *FailureCause);
        return true;
    }
    const int32 Status = Response->GetResponseCode();
    if (Response->IsBodyOverLimit())
    {
        // The transport cut the body at its limit, before any of it was parsed.
        OutResult = TAV_UnrecognizedResponse;
        OutErrorString = u"response_too_large";
        TAV_LOG(LogTAV, Warning,
                u"Response body refused: larger than this request allows. ServiceName=[%s], OperationName=[%s], "
                u"Url=[%s], HttpStatus=[%d], CorrId=[%s]",
                ServiceName, OperationName, u"<Redacted>", Status, *Response->GetHeader(u"X-Vell-Correlation-ID"));
        return true;
    }
    if (Status == 304)
    {
        OutResult = TAV_NoChange;
        OutErrorString = u"not_modified";
    }
    else if (Status < 200 || Status > 206)
    {
        const FWideString CorrelationId = Response->GetHeader(u"X-Vell-Correlation-ID");
        const TArray<uint8>& Body = Response->GetContent();
        FBackendErrorBody Error;
        FJsonVariant Parsed;
        const bool bReadable = Body.Num() > 0 && FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed) &&
                               ReadBackendErrorBody(Parsed, Error);
        if (bReadable)
        {
            OutErrorString =
                Error.ErrorCode.IsSet() ? Error.ErrorCode.GetValue() : FWideString(u"json_unknown_error_code");
            OutResult = LookupBackendError(OutErrorString);
            if (LogTAV.IsEnabled(EVerbosity::Warning))
            {
                const FWideString Numeric = Error.NumericErrorCode.IsSet()
                                                ? FWideString::Sprintf(u"%d", Error.NumericErrorCode.GetValue())
                                                : FWideString(u"UNSET");
                const FWideString Message =
                    Error.ErrorMessage.IsSet() ? Error.ErrorMessage.GetValue() : FWideString(u"UNSET");
                TAV_LOG(LogTAV, Warning,
                        u"Error response received from backend. ServiceName=[%s], OperationName=[%s], Url=[%s], "
                        u"HttpStatus=[%d], ErrorCode=[%s], NumericErrorCode=[%s], ErrorMessage=[%s], CorrId=[%s]",
                        ServiceName, OperationName, u"<Redacted>", Status, *OutErrorString, *Numeric, *Message,
                        *CorrelationId);
            }
        }
        else
        {
            OutErrorString = u"error_response_not_json";
            OutResult = Status == 404 ? TAV_NotFound : TAV_UnrecognizedResponse;
            TAV_LOG(LogTAV, Warning,
                    u"Error response received from backend. Response is not JSON. ServiceName=[%s], "
                    u"OperationName=[%s], Url=[%s], HttpStatus=[%d], CorrId=[%s]",
                    ServiceName, OperationName, u"<Redacted>", Status, *CorrelationId);
        }
    }
    Response.Reset();
    return OutResult != TAV_Success;
}

TOptionalValue<FWideString> FWebApiRuntime::TryGetResponseHeader(const FHttpResponsePtr& Response,
                                                                 const FWideString& HeaderName)
{
    if (!Response)
        return TOptionalValue<FWideString>();
    FWideString Value = Response->GetHeader(HeaderName);
    if (Value.IsEmpty())
        return TOptionalValue<FWideString>();
    return TOptionalValue<FWideString>(std::move(Value));
}
