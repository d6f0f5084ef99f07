/// \file A response with a status and a body, for code that reads completed responses without a transfer.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpRequestInterface.h"

namespace TavTest
{
// A response with a status and a body.
class FWebCannedResponse final : public FHttpResponseInterface
{
public:
    FWebCannedResponse(int32 InStatus, const char* Body) : Status(InStatus)
    {
        for (const char* At = Body; *At; ++At)
            Content.Add(uint8(*At));
    }
    FWideString GetURL() const override { return u"https://base.test"; }
    FWideString GetURLParameter(const FWideString&) const override { return {}; }
    FWideString GetHeader(const FWideString&) const override { return {}; }
    TArray<FWideString> GetAllHeaders() const override { return {}; }
    FWideString GetContentType() const override { return u"application/json"; }
    int32 GetContentLength() const override { return Content.Num(); }
    const TArray<uint8>& GetContent() const override { return Content; }
    int32 GetResponseCode() const override { return Status; }
    FWideString GetContentAsString() const override { return {}; }

    int32 Status;
    TArray<uint8> Content;
};
} // namespace TavTest
