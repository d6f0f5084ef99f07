/// \file Asynchronous read requests, run on the requesting thread since the library has no I/O thread pool.
#include "Core/Platform/AsyncFileRead.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"

#include <cstring>

IAsyncReadRequest::IAsyncReadRequest(FAsyncFileCallback* InCallback, bool bInSizeRequest, uint8_t* InUserMemory)
    : Memory(InUserMemory), SizeRequest(bInSizeRequest), UserSuppliedMemory(InUserMemory != nullptr)
{
    if (InCallback != nullptr)
        Callback = *InCallback;
}

IAsyncReadRequest::~IAsyncReadRequest()
{
    if (!CompleteAndCallbackCalled.load(std::memory_order_acquire))
        TAV_LOG(LogHAL, Fatal, u"IAsyncReadRequests must not be deleted until they are completed.");
}

void IAsyncReadRequest::SetDataComplete()
{
    DataIsReady.store(true, std::memory_order_release);
    if (Callback.IsBound())
        Callback(Canceled, this);
    CompleteAndCallbackCalled.store(true, std::memory_order_release);
}

// ---- Work items -----------------------------------------------------------------------------------------------

FAsyncWorkItem::~FAsyncWorkItem()
{
    FSyncEventPool::ReturnEvent(DoneEvent);
}

void FAsyncWorkItem::Run()
{
    Request.PerformRequest();
    PendingWork.fetch_sub(1, std::memory_order_acq_rel);
    if (DoneEvent != nullptr)
        DoneEvent->Trigger();
}

void FAsyncWorkItem::Start()
{
    PendingWork.fetch_add(1, std::memory_order_acq_rel);
    // No I/O thread pool exists, so the work runs now.
    FSyncEventPool::ReturnEvent(DoneEvent);
    DoneEvent = nullptr;
    Request.PerformRequest();
    PendingWork.fetch_sub(1, std::memory_order_acq_rel);
    if (!FPlatformThreading::IsMultithreadingAllowed())
        Request.WaitCompletionImpl(0.0f);
}

void FAsyncWorkItem::EnsureCompletion()
{
    if (PendingWork.load(std::memory_order_acquire) != 0)
        Run();
}

// ---- Generic requests -----------------------------------------------------------------------------------------

FGenericAsyncRequest::FGenericAsyncRequest(FAsyncFileCallback* InCallback, bool bInSizeRequest, uint8_t* InUserMemory,
                                           FPhysicalFileLayer& InLayer, const FWideString& InFileName)
    : IAsyncReadRequest(InCallback, bInSizeRequest, InUserMemory), Layer(InLayer), FileName(InFileName)
{
}

FGenericAsyncRequest::~FGenericAsyncRequest() = default;

void FGenericAsyncRequest::FinishWork()
{
    if (WorkItem != nullptr)
    {
        WorkItem->EnsureCompletion();
        delete WorkItem;
        WorkItem = nullptr;
    }
}

void FGenericAsyncRequest::StartWork()
{
    WorkItem = new FAsyncWorkItem(*this);
    WorkItem->Start();
}

void FGenericAsyncRequest::WaitCompletionImpl(float TimeLimitSeconds)
{
    if (WorkItem == nullptr)
        return;
    // Never queued: a positive limit has nothing to wait for; otherwise make sure the work ran.
    if (TimeLimitSeconds <= 0.0f)
        WorkItem->EnsureCompletion();
    delete WorkItem;
    WorkItem = nullptr;
}

void FGenericAsyncRequest::CancelImpl()
{
    // Work that was never queued cannot be taken back; it has run already.
}

FFileSizeRequest::FFileSizeRequest(FAsyncFileCallback* InCallback, FPhysicalFileLayer& InLayer,
                                   const FWideString& InFileName)
    : FGenericAsyncRequest(InCallback, true, nullptr, InLayer, InFileName)
{
    StartWork();
}

FFileSizeRequest::~FFileSizeRequest()
{
    FinishWork();
}

void FFileSizeRequest::PerformRequest()
{
    if (!Canceled)
        Size = Layer.FileSize(FileName);
    SetDataComplete();
}

// ---- Read requests --------------------------------------------------------------------------------------------

FFileReadRequest::FFileReadRequest(FAsyncFileHandle& InOwner, FAsyncFileCallback* InCallback, uint8_t* InUserMemory,
                                   int64_t InOffset, int64_t InBytesToRead, uint32_t InPriority)
    : FGenericAsyncRequest(InCallback, false, InUserMemory, InOwner.Layer, InOwner.FileName), Owner(InOwner),
      Offset(InOffset), BytesToRead(InBytesToRead), Priority(InPriority)
{
    if ((Priority & PrecacheFlag) == 0 && TryServeFromLive())
    {
        SetDataComplete();
        return;
    }
    StartWork();
}

bool FFileReadRequest::TryServeFromLive()
{
    std::lock_guard Guard(Owner.LiveLock);
    for (FFileReadRequest* Live : Owner.LiveRequests)
    {
        if (Live == this || !Live->CompleteAndCallbackCalled.load(std::memory_order_acquire) ||
            Live->Memory == nullptr || Live->Offset > Offset || BytesToRead == ToEndOfFile ||
            Offset + BytesToRead > Live->Offset + Live->BytesToRead)
            continue;
        if (!UserSuppliedMemory)
            Memory = static_cast<uint8_t*>(GetSdkAllocator().Allocate(size_t(BytesToRead > 0 ? BytesToRead : 1), 16));
        std::memcpy(Memory, Live->Memory + (Offset - Live->Offset), size_t(BytesToRead));
        return true;
    }
    return false;
}

FFileReadRequest::~FFileReadRequest()
{
    FinishWork();
    if (!UserSuppliedMemory && Memory != nullptr)
        GetSdkAllocator().Free(Memory);
    Memory = nullptr;
    if ((Priority & PrecacheFlag) != 0)
    {
        std::lock_guard Guard(Owner.LiveLock);
        const int32 Index = Owner.LiveRequests.Find(this);
        if (Index != IndexNone)
            Owner.LiveRequests.RemoveAt(Index);
    }
}

void FFileReadRequest::PerformRequest()
{
    if (!Canceled)
    {
        FPhysicalFileHandle* Handle = Owner.TakeHandle();
        if (Handle == nullptr)
        {
            Canceled = true;
        }
        else
        {
            if (BytesToRead == ToEndOfFile)
                BytesToRead = Handle->Size() - Offset;
            // A range outside the file cannot be read; it fails like an unopened file instead of allocating.
            if (BytesToRead < 0 || Offset < 0)
            {
                Canceled = true;
            }
            else
            {
                if (!UserSuppliedMemory)
                    Memory = static_cast<uint8_t*>(
                        GetSdkAllocator().Allocate(size_t(BytesToRead > 0 ? BytesToRead : 1), 16));
                Handle->Seek(Offset);
                Handle->Read(Memory, BytesToRead);
            }
            Owner.ReturnHandle(Handle);
        }
    }
    SetDataComplete();
}

// ---- The handle -----------------------------------------------------------------------------------------------

FAsyncFileHandle::FAsyncFileHandle(FPhysicalFileLayer& InLayer, const FWideString& InFileName)
    : Layer(InLayer), FileName(InFileName),
      NoHandleCaching(!(InFileName.Len() >= 4 && InFileName.EndsWith(FWideString(u".pak"), ESearchCase::IgnoreCase)))
{
}

FAsyncFileHandle::~FAsyncFileHandle()
{
    std::lock_guard Guard(CacheLock);
    for (FPhysicalFileHandle*& Slot : HandleCache)
    {
        delete Slot;
        Slot = nullptr;
    }
}

IAsyncReadRequest* FAsyncFileHandle::RequestSize(FAsyncFileCallback* Callback)
{
    return new FFileSizeRequest(Callback, Layer, FileName);
}

IAsyncReadRequest* FAsyncFileHandle::RequestRead(int64_t Offset, int64_t BytesToRead, uint32_t Priority,
                                                 FAsyncFileCallback* Callback, uint8_t* UserMemory)
{
    FFileReadRequest* Request = new FFileReadRequest(*this, Callback, UserMemory, Offset, BytesToRead, Priority);
    if ((Priority & FFileReadRequest::PrecacheFlag) != 0)
    {
        std::lock_guard Guard(LiveLock);
        LiveRequests.Add(Request);
    }
    return Request;
}

void FAsyncFileHandle::ShrinkHandleBuffers()
{
    if (NoHandleCaching)
        return;
    std::lock_guard Guard(CacheLock);
    for (FPhysicalFileHandle* Slot : HandleCache)
    {
        if (Slot != nullptr)
            Slot->Reopen();
    }
}

int32_t FAsyncFileHandle::CachedHandleCount()
{
    std::lock_guard Guard(CacheLock);
    int32_t Count = 0;
    for (FPhysicalFileHandle* Slot : HandleCache)
        Count += Slot != nullptr ? 1 : 0;
    return Count;
}

FPhysicalFileHandle* FAsyncFileHandle::TakeHandle()
{
    if (NoHandleCaching)
        return Layer.OpenReadOverlapped(FileName, false).release();
    std::lock_guard Guard(CacheLock);
    for (FPhysicalFileHandle*& Slot : HandleCache)
    {
        if (Slot != nullptr)
        {
            FPhysicalFileHandle* Taken = Slot;
            Slot = nullptr;
            return Taken;
        }
    }
    if (OpenFailed)
        return nullptr;
    FPhysicalFileHandle* Opened = Layer.OpenReadOverlapped(FileName, false).release();
    if (Opened == nullptr)
        OpenFailed = true;
    return Opened;
}

void FAsyncFileHandle::ReturnHandle(FPhysicalFileHandle* Handle)
{
    if (NoHandleCaching)
    {
        delete Handle;
        return;
    }
    std::lock_guard Guard(CacheLock);
    for (FPhysicalFileHandle*& Slot : HandleCache)
    {
        if (Slot == nullptr)
        {
            Slot = Handle;
            return;
        }
    }
    delete Handle;
}
