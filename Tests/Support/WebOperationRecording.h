/// \file A recording request, a platform that makes them (and journals its HTTP metrics) and a canned response: what
/// the web-operation builders set, in order, without sending anything; and the text helpers of those tests.
/// Header-only.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Net/Http/NullHttpRequest.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavTest
{
// Units above ASCII become '?'.
inline std::string NarrowText(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}
// Each byte one unit.
inline FWideString WideText(const std::string& Text)
{
    FWideString Out;
    for (const char Unit : Text)
        Out.AppendChar(char16_t(static_cast<unsigned char>(Unit)));
    return Out;
}
inline FJsonVariant ParseJsonText(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value)) << NarrowText(Text);
    return Value;
}

using FJournal = std::vector<std::string>;

// Records every setter in order; never sent.
class FRecordingWebRequest final : public FNullHttpRequest
{
public:
    explicit FRecordingWebRequest(FJournal& InJournal) : Journal(InJournal) {}
    void SetURL(const FWideString& Url) override
    {
        Journal.push_back("url " + NarrowText(Url));
        FNullHttpRequest::SetURL(Url);
    }
    void SetVerb(const FWideString& Verb) override
    {
        Journal.push_back("verb " + NarrowText(Verb));
        FNullHttpRequest::SetVerb(Verb);
    }
    void SetHeader(const FWideString& Name, const FWideString& Value) override
    {
        Journal.push_back(NarrowText(Name) + ": " + NarrowText(Value));
        FNullHttpRequest::SetHeader(Name, Value);
    }
    void SetContentAsString(const FWideString& Content) override
    {
        Journal.push_back("body " + NarrowText(Content));
        FNullHttpRequest::SetContentAsString(Content);
    }
    void SetContent(const TArray<uint8>& Content) override
    {
        Journal.push_back("bytes " + std::to_string(Content.Num()));
        FNullHttpRequest::SetContent(Content);
    }

    FJournal& Journal;
};

// A platform whose requests are recording requests (or none), and whose HTTP metrics go to a journal.
class FRecordingWebPlatform final : public FVaveRazidPlatform
{
public:
    FRecordingWebPlatform(FJournal& InRequests, FJournal& InMetrics) : Requests(InRequests), Metrics(InMetrics) {}
    TSharedPointer<FHttpRequestInterface> CreateRetryHttpRequest(const FWideString&, const FWideString&) override
    {
        if (bNoRequests)
            return {};
        return MakeShared<FRecordingWebRequest>(Requests);
    }
    FWideString GetBaseURL(const FWideString&, const FWideString&) override { return u"https://base.test"; }
    void RecordHttpRetryMetric(const FWideString& Service, const FWideString& Operation) override
    {
        Metrics.push_back("retry " + NarrowText(Service) + " " + NarrowText(Operation));
    }
    void RecordHttpCompleteMetric(const FWideString& Service, const FWideString& Operation, int32 Status,
                                  const FWideString& StatusText, const FWideString* RequestProperties,
                                  const FWideString* ResponseProperties) override
    {
        Metrics.push_back("complete " + NarrowText(Service) + " " + NarrowText(Operation) + " " + std::to_string(Status) + " " +
                          NarrowText(StatusText) + (RequestProperties ? " " + NarrowText(*RequestProperties) : "") +
                          (ResponseProperties ? " response" : ""));
    }

    bool bNoRequests = false;
    FJournal& Requests;
    FJournal& Metrics;
};

// A response with a status, a body and headers.
class FCannedResponse final : public FHttpResponseInterface
{
public:
    FCannedResponse(int32 InStatus, const char* Body) : Status(InStatus)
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
