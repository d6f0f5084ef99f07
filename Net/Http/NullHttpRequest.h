/// \file FNullHttpRequest: the request made when null HTTP is configured; it never contacts a server.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Net/Http/HttpRequestInterface.h"

// Accepts and returns what is set on it; once started it is tracked by the HTTP manager and stays Processing until
// cancelled or timed out, then completes as Failed without a response. Game thread, except CancelRequest, which any
// thread may call (it is carried to the game thread).
class FNullHttpRequest : public FHttpRequestImpl
{
public:
    TAV_SDK_HEAP_OBJECT

    FWideString GetURL() const override { return Url; }
    FWideString GetURLParameter(const FWideString&) const override { return FWideString(); }
    FWideString GetHeader(const FWideString& Name) const override;
    TArray<FWideString> GetAllHeaders() const override;
    FWideString GetContentType() const override { return GetHeader(u"Content-Type"); }
    int32 GetContentLength() const override { return Payload.Num(); }
    const TArray<uint8>& GetContent() const override { return Payload; }
    FWideString GetVerb() const override { return Verb; }
    void SetVerb(const FWideString& InVerb) override { Verb = InVerb; }
    void SetURL(const FWideString& InUrl) override { Url = InUrl; }
    void SetContent(TArray<uint8>&& Content) override;
    void SetContent(const TArray<uint8>& Content) override { Payload = Content; }
    void SetContentAsString(const FWideString& Content) override { Utf8Bytes(Content, Payload); }
    bool SetContentAsStreamedFile(const FWideString& FileName) override;
    bool SetContentFromStream(TSharedPointer<FArchive> Stream) override;
    void SetHeader(const FWideString& Name, const FWideString& Value) override;
    void AppendToHeader(const FWideString& Name, const FWideString& Value) override;
    bool ProcessRequest() override;
    void CancelRequest() override;
    EHttpRequestStatus GetStatus() const override { return Status; }
    FHttpResponsePtr GetResponse() const override { return FHttpResponsePtr(); }
    void Tick(float DeltaSeconds) override;
    float GetElapsedTime() const override { return ElapsedSeconds; }

private:
    void Finish();

    FWideString Url;
    FWideString Verb;
    TArray<uint8> Payload;
    EHttpRequestStatus Status = EHttpRequestStatus::NotStarted;
    THashMap<FWideString, FWideString> Headers;
    float ElapsedSeconds = 0.0f;
};
