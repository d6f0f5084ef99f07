/// \file The engine's device lists, their cached refresh and the pool of the RTCAudio device calls.
#include "Sdk/Rtc/Audio/RTCAudioDeviceCache.h"
#include "Core/Containers/OptionalValue.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"

#include "tav_audio.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
// How long a blocking device call waits for the signalling thread before it answers as a failed enumeration.
constexpr auto DeviceWaitLimit = std::chrono::seconds(5);

// What differs between listing inputs and listing outputs: the word for the log lines, the scope
// names and the two engine calls. RefreshDevices is written once against this table, so a change
// to its steps applies to both directions.
struct FDirection
{
    const char16_t* Name;
    const char* QueryScope;
    const char* IterateScope;
    const char* GetInfoScope;
    const char* AddInfoScope;
    TAV_EResult (*Query)(int32_t*);
    TAV_EResult (*GetInfo)(int32_t, TAV_Audio_DeviceInfo*);
};

const FDirection InputDirection{
    u"Input",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshInputDevicesQueryDeviceNumber",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshInputDevicesIterateDevices",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshInputDevicesGetDeviceInfo",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshInputDevicesAddDeviceInfo",
    &TAV_Audio_QueryInputDevices,
    &TAV_Audio_GetInputDeviceInfo};
const FDirection OutputDirection{
    u"Output",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshOutputDevicesQueryDeviceNumber",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshOutputDevicesIterateDevices",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshOutputDevicesGetDeviceInfo",
    "Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::RefreshOutputDevicesAddDeviceInfo",
    &TAV_Audio_QueryOutputDevices,
    &TAV_Audio_GetOutputDeviceInfo};

// The engine's texts are 256-byte fields that need not hold a terminator.
template <size_t Size> FWideString FieldText(const char (&Field)[Size])
{
    // strnlen stops at the field's size, so a 256-byte field filled to the end gives 256 bytes and
    // the read never runs into the next field.
    return WideFromUtf8(Field, int32(strnlen(Field, Size)));
}

// One direction's list; unset when the token reads as cancelled. A failed query gives a set, empty list and its code
// in OutResult; a failed device is left out.
TOptionalValue<TArray<FAudioDeviceCacheEntry>>
RefreshDevices(const FDirection& Direction, const TSharedPointer<FRTCCancellationToken>& Token, TAV_EResult& OutResult)
{
    // Set before the first cancellation check, so a cancelled run leaves TAV_Success in OutResult;
    // only the unset return value tells it from an empty list.
    OutResult = TAV_Success;
    if (Token->IsCanceled())
        return {};
    TArray<FAudioDeviceCacheEntry> Out;
    int32_t Count = 0;
    {
        const FPlatformScope Scope(Direction.QueryScope);
        // The token is read again right before each engine call, so a cancellation costs at most
        // the call already running.
        if (Token->IsCanceled())
            return {};
        const TAV_EResult Result = Direction.Query(&Count);
        if (Result != TAV_Success)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Query%sDevices failed. ResultCode=[%s]", Direction.Name,
                    *ResultCodeToWideString(Result));
            OutResult = Result;
            // Set but empty: the caller keeps this list together with the code, unlike the unset
            // value of a cancelled run.
            return Out;
        }
        TAV_LOG(LogTAVRTC, Verbose, u"RTCAudio Query%sDevices completed. NumDevices=[%u]", Direction.Name,
                uint32(Count));
        // With a count of zero or less neither the reserve nor the loop below runs, and the result
        // is an empty list with TAV_Success.
        if (Count > 0)
            Out.Reserve(Count);
    }
    {
        const FPlatformScope Scope(Direction.IterateScope);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            TAV_Audio_DeviceInfo Info{};
            {
                const FPlatformScope InfoScope(Direction.GetInfoScope);
                // Entries gathered so far are dropped here; a cancelled run hands out no partial
                // list.
                if (Token->IsCanceled())
                    return {};
                const TAV_EResult Result = Direction.GetInfo(Index, &Info);
                if (Result != TAV_Success)
                {
                    TAV_LOG(LogTAVRTC, Warning, u"RTCAudio Get%sDeviceInfo failed. ResultCode=[%s] Index=[%u]",
                            Direction.Name, *ResultCodeToWideString(Result), uint32(Index));
                    // Later devices move up. With Count 3 and a failure at index 1, the list holds
                    // engine devices 0 and 2 at positions 0 and 1, so a list position is not an
                    // engine index. Count stays 3, so the sole-device rule below goes by what the
                    // engine reported, not by what survived.
                    continue;
                }
            }
            const FPlatformScope AddScope(Direction.AddInfoScope);
            FAudioDeviceCacheEntry Entry;
            Entry.DeviceId = FieldText(Info.DeviceId);
            Entry.DeviceName = FieldText(Info.DeviceName);
            // A sole device is the default whatever the engine says.
            Entry.bDefaultDevice = Info.bDefaultDevice != 0 || Count == 1;
            TAV_LOG(LogTAVRTC, VeryVerbose,
                    u"RTCAudio Get%sDeviceInfo retrieved. Index=[%u] DeviceName=[%s] DeviceId=[%s] Default=[%s]",
                    Direction.Name, uint32(Index), *Entry.DeviceName, *Entry.DeviceId,
                    Entry.bDefaultDevice ? u"true" : u"false");
            Out.Add(std::move(Entry));
        }
    }
    if (Token->IsCanceled())
        return {};
    return Out;
}

// The game's completion, called once: with the refresh's code, or with TAV_Canceled when the refresh's way back to
// the game thread was dropped (the RTC platform is gone), so the game is always answered.
class FOnceCompletion
{
public:
    explicit FOnceCompletion(TCallable<void(TAV_EResult)> InCompletion) : Completion(std::move(InCompletion)) {}
    // The source is cleared by hand because its destructor also calls: a moved-from object that
    // still held the callable would answer TAV_Canceled while the real answer is pending.
    FOnceCompletion(FOnceCompletion&& Other) noexcept : Completion(std::move(Other.Completion))
    {
        Other.Completion = nullptr;
    }
    FOnceCompletion(const FOnceCompletion&) = delete;
    FOnceCompletion& operator=(const FOnceCompletion&) = delete;
    ~FOnceCompletion() { Call(TAV_Canceled); }

    void Call(TAV_EResult Result)
    {
        // Taken out and cleared before it runs, so a completion that leads back here, or the
        // destructor afterwards, finds nothing left to call.
        TCallable<void(TAV_EResult)> Taken = std::move(Completion);
        Completion = nullptr;
        if (Taken)
            Taken(Result);
    }

private:
    TCallable<void(TAV_EResult)> Completion;
};

// Where a blocking caller waits for a result that arrives on the signalling thread.
struct FWaitSlot
{
    // Lock guards bDone and Result. The slot is held by shared pointer on both sides, so a result
    // arriving after the waiter gave up still has somewhere to be written.
    std::mutex Lock;
    std::condition_variable Done;
    bool bDone = false;
    TOptionalValue<TRTCAsyncResult<FAudioDeviceLists>> Result;
};
} // namespace

// Lists the outputs, then the inputs, each with its own result code, so a failed output query does
// not keep the inputs from being listed. A cancelled direction leaves its list empty.
FAudioDeviceLists FRealDeviceCache::Refresh(const TSharedPointer<FRTCCancellationToken>& Token)
{
    const FPlatformScope Scope("Vell::Tarnwick::AudioDevicePoolPrivate::FRealDeviceCache::Refresh");
    FAudioDeviceLists Lists;
    if (TOptionalValue<TArray<FAudioDeviceCacheEntry>> Outputs =
            RefreshDevices(OutputDirection, Token, Lists.OutputsResult);
        Outputs.IsSet())
        Lists.Outputs = std::move(Outputs.GetValue());
    if (TOptionalValue<TArray<FAudioDeviceCacheEntry>> Inputs =
            RefreshDevices(InputDirection, Token, Lists.InputsResult);
        Inputs.IsSet())
        Lists.Inputs = std::move(Inputs.GetValue());
    return Lists;
}

// The task body captures nothing and works only with the token it is given, so it touches no cache
// member off the game thread; the lists travel back as the result. The token is made with this
// object as its owner, which is why the cache has to be held by a shared pointer.
FRTCScheduledTaskRequest<FAudioDeviceLists> FAsyncRealDeviceCache::MakeRequest()
{
    return MakeScheduledTaskRequest<FAudioDeviceLists>(
        u"RefreshAudioDeviceCache",
        [](const TSharedPointer<FRTCCancellationToken>& Token)
        { return TRTCAsyncResult<FAudioDeviceLists>(FRealDeviceCache::Refresh(Token)); },
        MakeOwnedCancellationToken(u"RefreshAudioDeviceCache_Cancellation", PinSelf()));
}

// Empties the lists and resets both codes, so the next refresh asks the engine again. A refresh
// already under way is not stopped: its answer finds bValid false and fills the cache anew.
void FAsyncRealDeviceCache::Invalidate()
{
    if (!bValid)
        return;
    bValid = false;
    Lists.Outputs.Empty();
    Lists.Inputs.Empty();
    Lists.OutputsResult = TAV_Success;
    Lists.InputsResult = TAV_Success;
}

// With a valid cache the completion runs before this method returns; otherwise it runs later, from
// the continuation. Nothing joins calls together: two calls on an invalid cache schedule two
// requests.
void FAsyncRealDeviceCache::Refresh(TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::AudioDevicePoolPrivate::FAsyncRealDeviceCache::Refresh");
    if (bValid)
    {
        if (Completion)
            Completion(TAV_Success);
        return;
    }
    // Runs before the request is scheduled, and is skipped when the cache can answer by itself.
    if (Prepare)
        Prepare();
    // The continuation holds the cache weakly, so a pending refresh does not prolong its life. The
    // completion travels inside the closure, and if the closure is destroyed without running,
    // FOnceCompletion answers from its destructor.
    Scheduler.ProcessWithContinuationImpl(MakeRequest(),
                                          [Weak = GetWeakSelf(), Once = FOnceCompletion(std::move(Completion))](
                                              const TRTCAsyncResult<FAudioDeviceLists>& Result) mutable
                                          {
                                              const TSharedPointer<FAsyncRealDeviceCache> Cache = Weak.Pin();
                                              if (!Cache)
                                              {
                                                  // Answered explicitly, so a vanished cache reads as
                                                  // TAV_InvalidState and not as the TAV_Canceled of a
                                                  // dropped closure.
                                                  Once.Call(TAV_InvalidState);
                                                  return;
                                              }
                                              // Another refresh, blocking or not, may have filled
                                              // the cache in the meantime. The first answer then
                                              // stays, so the lists do not change under a caller
                                              // until Invalidate.
                                              if (Result.IsValue() && !Cache->bValid)
                                              {
                                                  Cache->Lists = Result.GetValue();
                                                  Cache->bValid = true;
                                              }
                                              Once.Call(TAV_Success);
                                          });
}

// Returns true when the cache is valid on return. It blocks the calling thread, so the result must
// arrive on another one; that is why it takes the future and not the continuation used by Refresh.
bool FAsyncRealDeviceCache::RefreshAndWaitCompletion()
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::AudioDevicePoolPrivate::FAsyncRealDeviceCache::RefreshAndWaitCompletion");
    if (bValid)
        return true;
    if (Prepare)
        Prepare();
    FRTCAsyncFuture<FAudioDeviceLists> Future = Scheduler.ProcessWithResultImpl(MakeRequest());
    // The result arrives on the signalling thread; the game thread waits for it only so long.
    const TSharedPointer<FWaitSlot> Slot = MakeShared<FWaitSlot>();
    Future.Then(
        [Slot](const TRTCAsyncResult<FAudioDeviceLists>& Result)
        {
            {
                const std::lock_guard<std::mutex> Guard(Slot->Lock);
                Slot->Result = Result;
                Slot->bDone = true;
            }
            // Notified after the inner block has released the lock, so the woken waiter does not
            // at once block on it again.
            Slot->Done.notify_all();
        });
    TOptionalValue<TRTCAsyncResult<FAudioDeviceLists>> Result;
    {
        std::unique_lock<std::mutex> Guard(Slot->Lock);
        // The predicate is tested before sleeping, so a result that came before the wait began is
        // not missed, and a spurious wake-up goes back to waiting. After five seconds the wait
        // ends with bDone still false.
        Slot->Done.wait_for(Guard, DeviceWaitLimit, [&] { return Slot->bDone; });
        // Moved out under the lock because the callback may still be about to write. After a
        // timeout this is unset, and a later result stays in the slot without reaching the cache.
        Result = std::move(Slot->Result);
    }
    if (!Result.IsSet() || !Result.GetValue().IsValue())
    {
        TAV_LOG(LogTAVRTC, Error, u"RTCAudio RefreshAndWaitCompletion failed due to missing the actual result");
        return bValid;
    }
    Lists = std::move(Result.GetValue().GetValue());
    bValid = true;
    return true;
}

// The cache is made shared because it hands out weak and pinned references to itself for its
// requests.
FAudioDevicePool::FAudioDevicePool(TWeakPointer<FRTCPlatform> Platform, TCallable<void()> Prepare)
    : Cache(MakeShared<FAsyncRealDeviceCache>(std::move(Platform), std::move(Prepare)))
{
}

// Records from the Get calls end with the pool; those from the Copy calls belong to their callers
// and are not touched.
FAudioDevicePool::~FAudioDevicePool()
{
    FreeKeptRecords();
}

void FAudioDevicePool::RefreshAudioDevices(TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::RefreshAudioDevices");
    Cache->Refresh(std::move(Completion));
}

void FAudioDevicePool::RefreshAudioDevicesAndWaitCompletion()
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::RefreshAudioDevicesAndWaitCompletion");
    // The outcome is not passed on; callers see it through the device counts and the two result
    // codes.
    Cache->RefreshAndWaitCompletion();
}

uint32 FAudioDevicePool::GetInputDevicesNum() const
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::GetInputDevicesNum");
    // Zero before the first refresh and again after each Tick, whatever devices are present.
    return Cache->IsValid() ? uint32(Cache->GetLists().Inputs.Num()) : 0;
}

uint32 FAudioDevicePool::GetOutputDevicesNum() const
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::GetOutputDevicesNum");
    return Cache->IsValid() ? uint32(Cache->GetLists().Outputs.Num()) : 0;
}

TAV_EResult FAudioDevicePool::GetInputDevicesResult() const
{
    // TAV_Success also stands for a list not yet fetched, so this code tells a failed query from
    // an empty list only while the cache is valid.
    return Cache->IsValid() ? Cache->GetLists().InputsResult : TAV_Success;
}

TAV_EResult FAudioDevicePool::GetOutputDevicesResult() const
{
    return Cache->IsValid() ? Cache->GetLists().OutputsResult : TAV_Success;
}

namespace
{
// The kept record of the entry's device id, made on first request; it keeps the name and flag it was made with.
template <typename RecordType>
RecordType* KeptRecord(TArray<RecordType*>& Kept, const FAudioDeviceCacheEntry& Entry, const char16_t* Direction)
{
    // Kept records hold their id as UTF-8, so the entry's id is converted once for the comparison.
    // The text comes from the SDK allocator and is given back to it before either return.
    char* Id = WideStringToNewUtf8(Entry.DeviceId);
    RecordType* Found = nullptr;
    for (RecordType* Record : Kept)
    {
        if (std::strcmp(Record->DeviceId, Id) == 0)
        {
            Found = Record;
            break;
        }
    }
    GetSdkAllocator().Free(Id);
    if (Found)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose,
                u"RTCAudio CachedForSync%sDeviceInfo already cached device instance has been found. DeviceId=[%s]",
                Direction, *Entry.DeviceId);
        return Found;
    }
    TAV_LOG(LogTAVRTC, VeryVerbose,
            u"RTCAudio CachedForSync%sDeviceInfo generate cached device instance. DeviceId=[%s]", Direction,
            *Entry.DeviceId);
    RecordType* Made = MakeApiDeviceInfo<RecordType>(Entry);
    Kept.Add(Made);
    return Made;
}
} // namespace

// The pointer stays the pool's and holds until the next Tick or the pool's end. Asking again for
// the same device id before then gives the same record.
const TAV_RTCAudio_InputDeviceInformation* FAudioDevicePool::GetInputDeviceInfo(uint32 Index)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::GetInputDeviceInfo");
    // This also covers an invalid cache: its count is 0, so every index is out of range and the
    // lists are not read.
    if (Index >= GetInputDevicesNum())
        return nullptr;
    return KeptRecord(KeptInputs, Cache->GetLists().Inputs[int32(Index)], u"Input");
}

const TAV_RTCAudio_OutputDeviceInformation* FAudioDevicePool::GetOutputDeviceInfo(uint32 Index)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::GetOutputDeviceInfo");
    if (Index >= GetOutputDevicesNum())
        return nullptr;
    return KeptRecord(KeptOutputs, Cache->GetLists().Outputs[int32(Index)], u"Output");
}

// Makes a new record on each call and does not keep it, so it outlives Tick and has to be handed
// back through ReleaseInputDeviceInfo.
TAV_RTCAudio_InputDeviceInformation* FAudioDevicePool::CopyInputDeviceInfo(uint32 Index) const
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::CopyInputDeviceInfo");
    if (Index >= GetInputDevicesNum())
        return nullptr;
    return MakeApiDeviceInfo<TAV_RTCAudio_InputDeviceInformation>(Cache->GetLists().Inputs[int32(Index)]);
}

TAV_RTCAudio_OutputDeviceInformation* FAudioDevicePool::CopyOutputDeviceInfo(uint32 Index) const
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::CopyOutputDeviceInfo");
    if (Index >= GetOutputDevicesNum())
        return nullptr;
    return MakeApiDeviceInfo<TAV_RTCAudio_OutputDeviceInformation>(Cache->GetLists().Outputs[int32(Index)]);
}

// Takes records from CopyInputDeviceInfo only. One from GetInputDeviceInfo is still in KeptInputs
// and would be freed a second time by FreeKeptRecords.
void FAudioDevicePool::ReleaseInputDeviceInfo(TAV_RTCAudio_InputDeviceInformation* Record)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::ReleaseInputDeviceInfo");
    FreeApiDeviceInfo(Record);
}

void FAudioDevicePool::ReleaseOutputDeviceInfo(TAV_RTCAudio_OutputDeviceInformation* Record)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::ReleaseOutputDeviceInfo");
    FreeApiDeviceInfo(Record);
}

void FAudioDevicePool::FreeKeptRecords()
{
    for (TAV_RTCAudio_InputDeviceInformation* Record : KeptInputs)
        FreeApiDeviceInfo(Record);
    for (TAV_RTCAudio_OutputDeviceInformation* Record : KeptOutputs)
        FreeApiDeviceInfo(Record);
    // Emptied after freeing because both Tick and the destructor come here; a leftover pointer
    // would be freed twice.
    KeptInputs.Empty();
    KeptOutputs.Empty();
}

// Ends the life of the records handed out by the Get calls and of the cached lists, so device
// counts read 0 until the next refresh. An index obtained before a Tick must not be used after it.
void FAudioDevicePool::Tick()
{
    const FPlatformScope Scope("Vell::Tarnwick::FAudioDevicePool::Tick");
    FreeKeptRecords();
    Cache->Invalidate();
}
} // namespace Vell::Tarnwick
