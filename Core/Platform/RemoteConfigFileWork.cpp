/// \file Remote configuration file reads and writes, run at once or on a provided pool.
#include "Core/Platform/RemoteConfigFileWork.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Platform/FileContents.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/SyncEvent.h"

std::atomic<FQueuedWorkPool*> FQueuedWorkPool::GlobalPool{nullptr};

FRemoteConfigFileWork::FRemoteConfigFileWork(const char16_t* InPath, const FRemoteConfigFileRecord& InRecord,
                                             const FWideString* Text, bool bInIsRead)
    : Record(InRecord), IsRead(bInIsRead)
{
    const int32 Length = InPath != nullptr ? WideTextLength(InPath) : 0;
    bPathFits = Length < PathUnits;
    if (bPathFits && Length > 0)
        std::copy(InPath, InPath + Length, Path);
    if (Text != nullptr)
        SaveText = *Text;
}

FRemoteConfigFileWork::~FRemoteConfigFileWork()
{
    ReleaseDoneEvent();
}

void FRemoteConfigFileWork::DoWork()
{
    const FWideString FilePath(Path);
    if (IsRead)
    {
        Record.TimeStamp = bPathFits ? FFileService::Get().GetTimeStamp(FilePath) : FCalendarTime();
        Record.LoadFailed = !(bPathFits && FFileContents::LoadFileToString(Record.Contents, FilePath));
    }
    else if (bPathFits && SaveText.GetCharArray().Num() > 1)
    {
        FFileContents::SaveStringToFile(SaveText, FilePath, FFileContents::EncodingAutomatic, FFileService::Get());
    }
    PendingCount.fetch_sub(1, std::memory_order_acq_rel);
}

void FRemoteConfigFileWork::DoThreadedWork()
{
    DoWork();
    if (DoneEvent != nullptr)
        DoneEvent->Trigger();
}

void FRemoteConfigFileWork::Abandon()
{
    DoThreadedWork();
}

bool FRemoteConfigFileWork::IsDone()
{
    if (PendingCount.load(std::memory_order_acquire) != 0)
        return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (QueuedPool.load(std::memory_order_acquire) != nullptr)
    {
        // The count reaches 0 before the pool thread triggers the event; this wait covers the gap.
        DoneEvent->Wait(FSyncEvent::WaitForever);
        QueuedPool.store(nullptr, std::memory_order_release);
    }
    return true;
}

void FRemoteConfigFileWork::ReleaseDoneEvent()
{
    if (DoneEvent != nullptr)
        FSyncEventPool::ReturnEvent(DoneEvent);
    DoneEvent = nullptr;
}

void FRemoteConfigFileWork::Start()
{
    std::atomic_thread_fence(std::memory_order_release);
    PendingCount.fetch_add(1, std::memory_order_acq_rel);
    FQueuedWorkPool* Pool = FQueuedWorkPool::GlobalPool.load(std::memory_order_acquire);
    if (Pool != nullptr && DoneEvent == nullptr)
        DoneEvent = FSyncEventPool::GetEvent(true);
    // Without an event the queued path cannot report completion, so the item runs now instead.
    if (Pool == nullptr || DoneEvent == nullptr)
    {
        ReleaseDoneEvent();
        DoWork();
        return;
    }
    QueuedPool.store(Pool, std::memory_order_release);
    DoneEvent->Reset();
    Pool->AddQueuedWork(this);
}

THashMap<FWideString, FRemoteConfigFileWork*>& FRemoteConfigCache::PendingFileWork()
{
    static TNeverDestroyed<THashMap<FWideString, FRemoteConfigFileWork*>> Map;
    return Map.Get();
}
