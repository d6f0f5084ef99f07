/// \file The audio engine's input and output device lists as the RTC audio client keeps them: the enumeration
/// (signalling thread, the engine's thread), the refresh that runs it once for every caller that asks while it runs,
/// the pool that answers the device calls from those lists until the next tick, and the device record handed to the
/// game.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Rtc/Async/RTCAsyncSchedulers.h"

#include "tav_result.h"
#include "tav_rtcaudio.h"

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
    // The engine's answer to each direction's enumeration: a failed one leaves its list empty, and the game's query
    // of that direction reports this code instead of success with no devices.
    TAV_EResult InputsResult = TAV_Success;
    TAV_EResult OutputsResult = TAV_Success;
};

class FRealDeviceCache
{
public:
    // Outputs first, then inputs; a list is left empty when the token reads as cancelled before or during it.
    static FAudioDeviceLists Refresh(const TSharedPointer<FRTCCancellationToken>& Token);
};

// Game thread; RefreshAndWaitCompletion blocks it until the signalling thread has run the refresh, at most 5 s.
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
    // TAV_InvalidState when the cache is gone by then, or TAV_Canceled when the RTC platform is gone.
    void Refresh(TCallable<void(TAV_EResult)> Completion);
    // Refreshes and waits; true when the lists are valid afterwards.
    bool RefreshAndWaitCompletion();
    bool IsValid() const { return bValid; }
    void Invalidate();
    const FAudioDeviceLists& GetLists() const { return Lists; }

private:
    FRTCScheduledTaskRequest<FAudioDeviceLists> MakeRequest();

    TAsyncExclusiveScheduler<FAudioDeviceLists> Scheduler;
    TCallable<void()> Prepare;
    FAudioDeviceLists Lists;
    bool bValid = false;
};

// The lists of one tick for the RTCAudio client's device calls, and the records of the blocking by-index calls,
// one per device id, kept until the next tick. Game thread.
class FAudioDevicePool : public TSharedSelf<FAudioDevicePool>
{
public:
    FAudioDevicePool(TWeakPointer<FRTCPlatform> Platform, TCallable<void()> Prepare);
    ~FAudioDevicePool();
    FAudioDevicePool(const FAudioDevicePool&) = delete;
    FAudioDevicePool& operator=(const FAudioDevicePool&) = delete;

    void RefreshAudioDevices(TCallable<void(TAV_EResult)> Completion);
    void RefreshAudioDevicesAndWaitCompletion();
    uint32 GetInputDevicesNum() const;
    uint32 GetOutputDevicesNum() const;
    // What the last enumeration of the valid lists answered per direction; TAV_Success while they are invalid.
    TAV_EResult GetInputDevicesResult() const;
    TAV_EResult GetOutputDevicesResult() const;
    // Pool-owned until the next tick; null for an index out of range or invalid lists.
    const TAV_RTCAudio_InputDeviceInformation* GetInputDeviceInfo(uint32 Index);
    const TAV_RTCAudio_OutputDeviceInformation* GetOutputDeviceInfo(uint32 Index);
    // The game's own record; null as above.
    TAV_RTCAudio_InputDeviceInformation* CopyInputDeviceInfo(uint32 Index) const;
    TAV_RTCAudio_OutputDeviceInformation* CopyOutputDeviceInfo(uint32 Index) const;
    static void ReleaseInputDeviceInfo(TAV_RTCAudio_InputDeviceInformation* Record);
    static void ReleaseOutputDeviceInfo(TAV_RTCAudio_OutputDeviceInformation* Record);
    // Frees the kept records, then invalidates the lists.
    void Tick();

    const TSharedPointer<FAsyncRealDeviceCache>& GetCache() const { return Cache; }

private:
    void FreeKeptRecords();

    TSharedPointer<FAsyncRealDeviceCache> Cache;
    TArray<TAV_RTCAudio_InputDeviceInformation*> KeptInputs;
    TArray<TAV_RTCAudio_OutputDeviceInformation*> KeptOutputs;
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

template <typename RecordType> void FreeApiDeviceInfo(RecordType* Record)
{
    if (!Record)
        return;
    GetSdkAllocator().Free(const_cast<char*>(Record->DeviceId));
    GetSdkAllocator().Free(const_cast<char*>(Record->DeviceName));
    GetSdkAllocator().Free(Record);
}
} // namespace Vell::Tarnwick
