/// \file Fuzz target: a backend answer as every web operation reads it: the first byte picks the HTTP status, the
/// rest is the body. The error body reader and the response's mapping to a result code and error string run on it;
/// an error status never comes back as success and names its error (the body's own, even when empty).
#include "Core/Json/JsonVariant.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Support/CannedResponse.h"
#include "tav_result.h"

#include <cstdint>

namespace
{
constexpr int32 ErrorBodyFuzzStatuses[] = {400, 401, 403, 404, 409, 429, 500, 503, 200, 204, 206, 304, 302, 100, 0};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0 || Size > (1u << 20))
        return 0;
    auto Response = MakeShared<TavTest::FWebCannedResponse>(
        ErrorBodyFuzzStatuses[Data[0] % (sizeof(ErrorBodyFuzzStatuses) / sizeof(int32))], "");
    Response->Content.Append(Data + 1, int32(Size - 1));
    const int32 Status = Response->Status;

    FJsonVariant Parsed;
    FBackendErrorBody Body;
    const bool bReadable =
        FJsonVariant::ParseUtf8Bytes(Data + 1, int64(Size - 1), Parsed) && ReadBackendErrorBody(Parsed, Body);
    TavFuzz::Check(!bReadable || Parsed.IsObject());
    // The backend's own empty "errorCode" is passed on as it is.
    const bool bEmptyCode = bReadable && Body.ErrorCode.IsSet() && Body.ErrorCode.GetValue().IsEmpty();

    int32 Result = -1;
    FWideString Error;
    const bool bFailed = FWebApiRuntime::HandleResponseStatus(u"Fuzz", u"ReadErrorBody", FWideString(),
                                                              FHttpResponsePtr(Response), Result, Error);
    TavFuzz::Check(bFailed == (Result != TAV_Success));
    if (Status >= 200 && Status <= 206)
        TavFuzz::Check(Result == TAV_Success);
    else
        TavFuzz::Check(bFailed && (!Error.IsEmpty() || bEmptyCode));
    return 0;
}
