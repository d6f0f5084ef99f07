/// \file Asynchronous read handles of the physical file layer and their size and read requests.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class FPhysicalFileLayer;
class FPhysicalFileHandle;
class FPooledSyncEvent;
class IAsyncReadRequest;

using FAsyncFileCallback = TCallable<void(bool bWasCanceled, IAsyncReadRequest* Request)>;

// A request for a file's size or a byte range. The library installs no I/O thread pool, so the work runs on the
// requesting thread and a request is complete (its callback called) when it is returned. The caller deletes a
// request once it is complete; deleting an incomplete one is fatal. Read memory the request allocated is released
// with it.
class IAsyncReadRequest
{
public:
    IAsyncReadRequest(FAsyncFileCallback* InCallback, bool bInSizeRequest, uint8_t* InUserMemory);
    IAsyncReadRequest(const IAsyncReadRequest&) = delete;
    IAsyncReadRequest& operator=(const IAsyncReadRequest&) = delete;
    virtual ~IAsyncReadRequest();
    virtual void WaitCompletionImpl(float TimeLimitSeconds) = 0;
    virtual void CancelImpl() = 0;

    bool PollCompletion() const { return CompleteAndCallbackCalled.load(std::memory_order_acquire); }
    int64_t GetSizeResults() const { return SizeRequest ? Size : -1; }
    uint8_t* GetReadResults() const { return SizeRequest ? nullptr : Memory; }
    bool WasCanceled() const { return Canceled; }
    // Callers set the flag, then ask to cancel.
    void Cancel()
    {
        Canceled = true;
        CancelImpl();
    }

protected:
    void SetDataComplete();

    int64_t Size = -1;
    uint8_t* Memory = nullptr;
    FAsyncFileCallback Callback;
    std::atomic<bool> DataIsReady{false};
    std::atomic<bool> CompleteAndCallbackCalled{false};
    bool Canceled = false;
    bool SizeRequest;
    bool UserSuppliedMemory;
};

class FAsyncFileHandle;

// One unit of work of a request; runs the request's PerformRequest.
class FAsyncWorkItem
{
public:
    explicit FAsyncWorkItem(class FGenericAsyncRequest& InRequest) : Request(InRequest) {}
    ~FAsyncWorkItem();
    void Run();
    void Start();
    // Runs the work here when it has not run yet.
    void EnsureCompletion();

    std::atomic<int32_t> PendingWork{0};

private:
    FGenericAsyncRequest& Request;
    FPooledSyncEvent* DoneEvent = nullptr;
};

class FGenericAsyncRequest : public IAsyncReadRequest
{
public:
    FGenericAsyncRequest(FAsyncFileCallback* InCallback, bool bInSizeRequest, uint8_t* InUserMemory,
                         FPhysicalFileLayer& InLayer, const FWideString& InFileName);
    ~FGenericAsyncRequest() override;
    void WaitCompletionImpl(float TimeLimitSeconds) override;
    void CancelImpl() override;
    virtual void PerformRequest() = 0;

protected:
    void StartWork();
    // Runs pending work and deletes the item; the derived destructors call it while PerformRequest still exists.
    void FinishWork();
    FAsyncWorkItem* WorkItem = nullptr;
    FPhysicalFileLayer& Layer;
    const FWideString& FileName;
};

class FFileSizeRequest final : public FGenericAsyncRequest
{
public:
    FFileSizeRequest(FAsyncFileCallback* InCallback, FPhysicalFileLayer& InLayer, const FWideString& InFileName);
    ~FFileSizeRequest() override;
    void PerformRequest() override;
};

class FFileReadRequest final : public FGenericAsyncRequest
{
public:
    // Bytes to read: ToEndOfFile reads from Offset to the end. Priority bit 0x100 marks a precache request, kept
    // live on its handle so later reads inside its range are served from its memory.
    static constexpr int64_t ToEndOfFile = 0x7FFFFFFFFFFFFFFF;
    static constexpr uint32_t PrecacheFlag = 0x100;

    FFileReadRequest(FAsyncFileHandle& InOwner, FAsyncFileCallback* InCallback, uint8_t* InUserMemory, int64_t InOffset,
                     int64_t InBytesToRead, uint32_t InPriority);
    ~FFileReadRequest() override;
    void PerformRequest() override;
    int64_t GetOffset() const { return Offset; }
    int64_t GetBytesToRead() const { return BytesToRead; }

private:
    friend class FAsyncFileHandle;
    bool TryServeFromLive();
    FAsyncFileHandle& Owner;
    int64_t Offset;
    int64_t BytesToRead;
    uint32_t Priority;
};

// An asynchronous read handle for one file. Must outlive its requests. Requests may be made from any thread.
// Names ending in ".pak" keep up to four open descriptors for reuse; every other name opens and closes the file
// per read. After a failed open with caching, later reads do not try again.
class FAsyncFileHandle
{
public:
    FAsyncFileHandle(FPhysicalFileLayer& InLayer, const FWideString& InFileName);
    FAsyncFileHandle(const FAsyncFileHandle&) = delete;
    FAsyncFileHandle& operator=(const FAsyncFileHandle&) = delete;
    virtual ~FAsyncFileHandle();
    // The caller owns the returned request. Callback may be null.
    virtual IAsyncReadRequest* RequestSize(FAsyncFileCallback* Callback = nullptr);
    virtual IAsyncReadRequest* RequestRead(int64_t Offset, int64_t BytesToRead, uint32_t Priority = 0,
                                           FAsyncFileCallback* Callback = nullptr, uint8_t* UserMemory = nullptr);
    virtual bool IsUsable() { return true; }
    virtual void ShrinkHandleBuffers();

    static constexpr int32_t CacheSlots = 4;
    int32_t CachedHandleCount();

private:
    friend class FFileReadRequest;
    FPhysicalFileHandle* TakeHandle();
    void ReturnHandle(FPhysicalFileHandle* Handle);

    FPhysicalFileLayer& Layer;
    FWideString FileName;
    TArray<FFileReadRequest*> LiveRequests;
    std::recursive_mutex LiveLock;
    std::recursive_mutex CacheLock;
    FPhysicalFileHandle* HandleCache[CacheSlots] = {};
    bool OpenFailed = false;
    bool NoHandleCaching;
};
