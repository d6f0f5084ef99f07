/// \file Fakes of the HTTP tests: a scripted response, a scripted request for the retry manager, a thread-backed
/// request for the manager and worker, and a fixture that runs the HTTP module on a fresh configuration.
#pragma once

#include "Core/Config/ConfigCache.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpThreadedRequest.h"
#include "Net/Http/HttpTransportManager.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace TavTest
{
inline std::u16string Text(const FWideString& Value)
{
    return std::u16string(*Value, size_t(Value.Len()));
}

class FFakeResponse : public FHttpResponseInterface
{
public:
    FWideString GetURL() const override { return Url; }
    FWideString GetURLParameter(const FWideString&) const override { return FWideString(); }
    FWideString GetHeader(const FWideString& Name) const override { return Headers.Get(Name); }
    TArray<FWideString> GetAllHeaders() const override { return Headers.GetAll(); }
    FWideString GetContentType() const override { return GetHeader(u"Content-Type"); }
    int32 GetContentLength() const override { return Body.Num(); }
    const TArray<uint8>& GetContent() const override { return Body; }
    int32 GetResponseCode() const override { return Code; }
    FWideString GetContentAsString() const override { return FWideString(); }

    // Queues and drains at once, for responses made whole on the game thread.
    void AddHeader(const char16_t* Name, const char16_t* Value)
    {
        Headers.Push(Name, Value);
        Headers.Drain([](const FWideString&, const FWideString&) {});
    }

    FWideString Url;
    int32 Code = 0;
    TArray<uint8> Body;
    FHttpReceivedHeaders Headers;
};

// A request whose outcome the test scripts: ProcessRequest answers StartResult (Processing when true), and the
// test sets Status and Response for the attempt's end.
class FScriptedRequest : public FHttpRequestImpl
{
public:
    FWideString GetURL() const override { return Url; }
    FWideString GetURLParameter(const FWideString&) const override { return FWideString(); }
    FWideString GetHeader(const FWideString&) const override { return FWideString(); }
    TArray<FWideString> GetAllHeaders() const override { return {}; }
    FWideString GetContentType() const override { return FWideString(); }
    int32 GetContentLength() const override { return 0; }
    const TArray<uint8>& GetContent() const override { return Empty; }
    FWideString GetVerb() const override { return Verb; }
    void SetVerb(const FWideString& InVerb) override { Verb = InVerb; }
    void SetURL(const FWideString& InUrl) override { Url = InUrl; }
    void SetContent(TArray<uint8>&&) override {}
    void SetContent(const TArray<uint8>&) override {}
    void SetContentAsString(const FWideString&) override {}
    bool SetContentAsStreamedFile(const FWideString&) override { return false; }
    bool SetContentFromStream(TSharedPointer<FArchive>) override { return false; }
    void SetHeader(const FWideString&, const FWideString&) override {}
    void AppendToHeader(const FWideString&, const FWideString&) override {}
    bool ProcessRequest() override
    {
        ++Starts;
        if (Status == EHttpRequestStatus::Processing)
            return false;
        if (!StartResult)
        {
            Status = EHttpRequestStatus::ConnectionError;
            return false;
        }
        Status = EHttpRequestStatus::Processing;
        Response.Reset();
        return true;
    }
    void CancelRequest() override
    {
        ++Cancels;
        if (bFinishOnCancel && Status == EHttpRequestStatus::Processing)
            Status = EHttpRequestStatus::Failed;
    }
    EHttpRequestStatus GetStatus() const override { return Status; }
    FHttpResponsePtr GetResponse() const override { return Response; }
    void Tick(float) override {}
    float GetElapsedTime() const override { return 0.0f; }

    // Ends the running attempt.
    void Answer(int32 Code, std::vector<std::pair<const char16_t*, const char16_t*>> Headers = {})
    {
        TSharedPointer<FFakeResponse> Made = MakeShared<FFakeResponse>();
        Made->Code = Code;
        for (const auto& [Name, Value] : Headers)
            Made->AddHeader(Name, Value);
        Response = FHttpResponsePtr(Made);
        Status = EHttpRequestStatus::Succeeded;
    }
    void Fail(EHttpRequestStatus End)
    {
        Response.Reset();
        Status = End;
    }

    FWideString Url;
    FWideString Verb{u"GET"};
    EHttpRequestStatus Status = EHttpRequestStatus::NotStarted;
    FHttpResponsePtr Response;
    bool StartResult = true;
    bool bFinishOnCancel = true;
    int32 Starts = 0;
    int32 Cancels = 0;
    TArray<uint8> Empty;
};

// A thread-backed request on a given manager; the worker side is scripted through atomics, and header lines
// queued by the "transfer" reach the game thread through Tick.
class FThreadedFake : public FHttpThreadedRequest
{
public:
    explicit FThreadedFake(FHttpTransportManager* InManager) : Manager(InManager), Response(MakeShared<FFakeResponse>())
    {
    }

    FWideString GetURL() const override { return Url; }
    FWideString GetURLParameter(const FWideString&) const override { return FWideString(); }
    FWideString GetHeader(const FWideString&) const override { return FWideString(); }
    TArray<FWideString> GetAllHeaders() const override { return {}; }
    FWideString GetContentType() const override { return FWideString(); }
    int32 GetContentLength() const override { return 0; }
    const TArray<uint8>& GetContent() const override { return Empty; }
    FWideString GetVerb() const override { return u"GET"; }
    void SetVerb(const FWideString&) override {}
    void SetURL(const FWideString& InUrl) override { Url = InUrl; }
    void SetContent(TArray<uint8>&&) override {}
    void SetContent(const TArray<uint8>&) override {}
    void SetContentAsString(const FWideString&) override {}
    bool SetContentAsStreamedFile(const FWideString&) override { return false; }
    bool SetContentFromStream(TSharedPointer<FArchive>) override { return false; }
    void SetHeader(const FWideString&, const FWideString&) override {}
    void AppendToHeader(const FWideString&, const FWideString&) override {}

    bool ProcessRequest() override
    {
        if (Status == EHttpRequestStatus::Processing)
            return false;
        Response = MakeShared<FFakeResponse>();
        if (!bAllowStart)
            return FinishFailedStart();
        Status = EHttpRequestStatus::Processing;
        Manager->TrackRequest(StaticCastSharedPointer<FHttpThreadedRequest>(PinSelf()));
        return true;
    }
    void CancelRequest() override
    {
        bCancelled = true;
        if (Manager->IsTrackedRequest(this))
            Manager->QueueCancellation(this);
        else
            FinishFailedStart();
    }
    EHttpRequestStatus GetStatus() const override { return Status; }
    FHttpResponsePtr GetResponse() const override { return FHttpResponsePtr(Response); }
    void Tick(float) override
    {
        ++Ticks;
        if (OnTick)
            OnTick();
        Response->Headers.Drain([this](const FWideString& Name, const FWideString& Value)
                                { HeaderReceivedDelegate.InvokeIfAlive(PinSelf(), Name, Value); });
    }
    float GetElapsedTime() const override { return 0.0f; }

    bool BeginOnWorker() override
    {
        Begins.fetch_add(1);
        return bBeginResult.load();
    }
    bool IsWorkerPhaseDone() override { return bCancelled.load() || bDone.load(); }
    void AdvanceOnWorker(float) override { Advances.fetch_add(1); }
    void CompleteOnGameThread() override
    {
        Response->Headers.Drain([this](const FWideString& Name, const FWideString& Value)
                                { HeaderReceivedDelegate.InvokeIfAlive(PinSelf(), Name, Value); });
        const bool bOk = bDone.load() && !bCancelled.load();
        Status = bOk ? EHttpRequestStatus::Succeeded : EHttpRequestStatus::Failed;
        ++Completions;
        FireComplete(bOk ? FHttpResponsePtr(Response) : FHttpResponsePtr(), bOk);
    }

    FHttpTransportManager* Manager;
    TSharedPointer<FFakeResponse> Response;
    FWideString Url;
    EHttpRequestStatus Status = EHttpRequestStatus::NotStarted;
    bool bAllowStart = true;
    std::atomic<bool> bBeginResult{true};
    std::atomic<bool> bDone{false};
    std::atomic<bool> bCancelled{false};
    std::atomic<int32> Begins{0};
    std::atomic<int32> Advances{0};
    int32 Ticks = 0;
    int32 Completions = 0;
    std::function<void()> OnTick;
    TArray<uint8> Empty;
};

// A fresh configuration store with a default file, the HTTP module loaded on it and a log capture device.
class FHttpModuleTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousStore = GConfig;
        PreviousName = GDefaultConfigFile;
        GDefaultConfigFile = u"HttpTestDefault.ini";
        GConfig = &Store;
        Default = Store.Find(GDefaultConfigFile, true);
        Default->ParseTextPlain(ConfigText());
        Service = FHttpService::Get();
        ASSERT_NE(Service, nullptr);
    }
    void TearDown() override
    {
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        GConfig = PreviousStore;
        GDefaultConfigFile = PreviousName;
        FProcessLogTest::TearDown();
    }
    virtual const char16_t* ConfigText() const { return u"[HTTP]\n"; }

    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }
    static bool Contains(const std::vector<std::u16string>& Lines, const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    FConfigStore Store;
    FConfigFileData* Default = nullptr;
    FHttpService* Service = nullptr;

private:
    FConfigStore* PreviousStore = nullptr;
    FWideString PreviousName;
};
} // namespace TavTest
