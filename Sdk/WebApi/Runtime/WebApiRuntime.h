/// \file FWebApiRuntime: the default headers of every backend request, the mapping of a completed response to a
/// result code and error string, the backend's error body and its error-code table.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Version/LibraryVersion.h"
#include "Net/Http/HttpRequestInterface.h"

class FJsonVariant;
class FVaveRazidPlatform;

// The SDK version the backend is told.
inline constexpr const char16_t* TavSdkVersionText = TAV_VERSION_WIDE_TEXT;

// The backend's JSON error body; every field starts unset.
struct FBackendErrorBody
{
    TOptionalValue<int32> NumericErrorCode;
    TOptionalValue<FWideString> ErrorMessage;
    TOptionalValue<FWideString> ErrorCode;
};

// "X-Vell-Correlation-ID" (a new id on every call), "User-Agent" (the platform's) and "X-TAV-Version", in this
// insertion order.
THashMap<FWideString, FWideString> BuildBackendRequestHeaders(TSharedPointer<FVaveRazidPlatform> Platform);

// False unless Value is an object whose "errorCode", "errorMessage" and "numericErrorCode" are absent, null or of
// their kind (string, string, 32-bit integer).
bool ReadBackendErrorBody(const FJsonVariant& Value, FBackendErrorBody& Out);

// Stateless helpers of every backend request; game thread, except LookupBackendError (any thread).
struct FWebApiRuntime
{
    // Adds each default header that the request does not carry yet; a value the caller set is never replaced.
    static void ApplyDefaultHeaders(TSharedPointer<FVaveRazidPlatform> Platform,
                                    const TSharedPointer<FHttpRequestInterface>& Request);

    // Writes the result always and the error string on every path but success; true exactly when the result is
    // not success. The URL is never printed. Without a response, a known FailureCause (the request's, after its
    // last attempt) makes the one line an Error naming the result and the cause; a request that was refused before
    // it was sent (bRefusedLocally, the request's) is TAV_InvalidRequest, not a lost connection.
    static bool HandleResponseStatus(const char16_t* ServiceName, const char16_t* OperationName, const FWideString& Url,
                                     FHttpResponsePtr Response, int32& OutResult, FWideString& OutErrorString,
                                     const FWideString& FailureCause = FWideString(), bool bRefusedLocally = false);

    // Unset for an empty reference or an absent (empty) header.
    static TOptionalValue<FWideString> TryGetResponseHeader(const FHttpResponsePtr& Response,
                                                            const FWideString& HeaderName);

    // The table's value for the exact key (letter case counts); 0x7FFFFFFF for any other string.
    static int32 LookupBackendError(const FWideString& ErrorCode);
    // Every (key, result) of the table in its constant order.
    static void VisitBackendErrors(void (*Visit)(const char16_t* Key, int32 Result, void* User), void* User);
};
