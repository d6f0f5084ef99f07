/// \file The audio engine's input and output device lists as the RTC audio client caches them: the enumeration
/// (signalling thread, the engine's thread), the refresh that runs it once for every caller that asks while it runs,
/// and the device record handed to the game.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Rtc/Async/RTCAsyncSchedulers.h"

#include "tav_result.h"

#include <cstring>

namespace Vell::Tarnwick
{
struct FAudioDeviceCacheEntry
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeviceId;
    FWideString DeviceName;
    bool bDefaultDevice = false;
};

struct FAudioDeviceLists
{
    TArray<FAudioDeviceCacheEntry> Inputs;
    TArray<FAudioDeviceCacheEntry> Outputs;
};

class FRealDeviceCache
{
public:
    // Both lists from the engine; a list is left empty when the token reads as cancelled before or during it.
    static FAudioDeviceLists Refresh(const TSharedPointer<FRTCCancellationToken>& Token);
};

// Game thread; RefreshAndWaitCompletion blocks it until the signalling thread has run the refresh.
class FAsyncRealDeviceCache : public TSharedSelf<FAsyncRealDeviceCache>
{
public:
    // Prepare runs before every refresh that is not answered from valid lists (the engine's device list is marked
    // stale there).
    FAsyncRealDeviceCache(TWeakPointer<FRTCPlatform> Platform, TCallable<void()> InPrepare)
        : Scheduler(std::move(Platform)), Prepare(std::move(InPrepare))
    {
    }

    // TAV_Success at once for valid lists; otherwise once the refresh ends (also when it was dropped), or
    // TAV_InvalidState when the cache is gone by then. Never called when the RTC platform is gone.
    void Refresh(TCallable<void(TAV_EResult)> Completion);
    // Refreshes and waits; true when the lists are valid afterwards.
    bool RefreshAndWaitCompletion();
    bool IsValid() const { return bValid; }
    void Invalidate() { bValid = false; }
    const FAudioDeviceLists& GetLists() const { return Lists; }

private:
    FRTCScheduledTaskRequest<FAudioDeviceLists> MakeRequest();

    TAsyncExclusiveScheduler<FAudioDeviceLists> Scheduler;
    TCallable<void()> Prepare;
    FAudioDeviceLists Lists;
    bool bValid = false;
};

// The game's device record {ApiVersion 1, bDefaultDevice, DeviceId, DeviceName} of the library allocator, its texts
// UTF-8 copies (empty for a missing text); whoever holds the record frees the texts and the record.
template <typename RecordType> RecordType* MakeApiDeviceInfo(const FAudioDeviceCacheEntry& Entry)
{
    void* Block = GetSdkAllocator().Allocate(sizeof(RecordType), 0);
    if (!Block)
        SdkOutOfMemory(sizeof(RecordType));
    std::memset(Block, 0, sizeof(RecordType));
    RecordType* Record = static_cast<RecordType*>(Block);
    Record->ApiVersion = 1;
    Record->bDefaultDevice = Entry.bDefaultDevice ? 1 : 0;
    Record->DeviceId = WideStringToNewUtf8(Entry.DeviceId);
    Record->DeviceName = WideStringToNewUtf8(Entry.DeviceName);
    return Record;
}
} // namespace Vell::Tarnwick
