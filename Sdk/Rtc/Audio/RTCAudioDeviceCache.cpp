/// \file The engine's device lists and their cached refresh.
#include "Sdk/Rtc/Audio/RTCAudioDeviceCache.h"

#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformScope.h"

#include "tav_audio.h"

namespace Vell::Tarnwick
{
namespace
{
bool ReadList(TArray<FAudioDeviceCacheEntry>& Out, TAV_EResult (*Query)(int32_t*),
              TAV_EResult (*GetInfo)(int32_t, TAV_Audio_DeviceInfo*),
              const TSharedPointer<FRTCCancellationToken>& Token)
{
    int32_t Count = 0;
    if (Token->IsCanceled() || Query(&Count) != TAV_Success)
        return false;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Token->IsCanceled())
        {
            Out.Reset();
            return false;
        }
        TAV_Audio_DeviceInfo Info{};
        if (GetInfo(Index, &Info) != TAV_Success)
            continue;
        FAudioDeviceCacheEntry Entry;
        Entry.DeviceId = WideFromUtf8(Info.DeviceId, int32(strnlen(Info.DeviceId, sizeof(Info.DeviceId))));
        Entry.DeviceName = WideFromUtf8(Info.DeviceName, int32(strnlen(Info.DeviceName, sizeof(Info.DeviceName))));
        Entry.bDefaultDevice = Info.bDefaultDevice != 0;
        Out.Add(std::move(Entry));
    }
    return true;
}
} // namespace

FAudioDeviceLists FRealDeviceCache::Refresh(const TSharedPointer<FRTCCancellationToken>& Token)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRealDeviceCache::Refresh");
    FAudioDeviceLists Lists;
    ReadList(Lists.Inputs, &TAV_Audio_QueryInputDevices, &TAV_Audio_GetInputDeviceInfo, Token);
    ReadList(Lists.Outputs, &TAV_Audio_QueryOutputDevices, &TAV_Audio_GetOutputDeviceInfo, Token);
    return Lists;
}

FRTCScheduledTaskRequest<FAudioDeviceLists> FAsyncRealDeviceCache::MakeRequest()
{
    return MakeScheduledTaskRequest<FAudioDeviceLists>(
        u"RefreshAudioDeviceCache",
        [](const TSharedPointer<FRTCCancellationToken>& Token)
        { return TRTCAsyncResult<FAudioDeviceLists>(FRealDeviceCache::Refresh(Token)); },
        MakeOwnedCancellationToken(u"RefreshAudioDeviceCache_Cancellation", PinSelf()));
}

void FAsyncRealDeviceCache::Refresh(TCallable<void(TAV_EResult)> Completion)
{
    const FPlatformScope Scope("Vell::Tarnwick::FAsyncRealDeviceCache::Refresh");
    if (bValid)
    {
        if (Completion)
            Completion(TAV_Success);
        return;
    }
    if (Prepare)
        Prepare();
    Scheduler.ProcessWithContinuationImpl(
        MakeRequest(),
        [Weak = GetWeakSelf(), Completion = std::move(Completion)](
            const TRTCAsyncResult<FAudioDeviceLists>& Result) mutable
        {
            const TSharedPointer<FAsyncRealDeviceCache> Cache = Weak.Pin();
            if (!Cache)
            {
                if (Completion)
                    Completion(TAV_InvalidState);
                return;
            }
            if (Result.IsValue() && !Cache->bValid)
            {
                Cache->Lists = Result.GetValue();
                Cache->bValid = true;
            }
            if (Completion)
                Completion(TAV_Success);
        });
}

bool FAsyncRealDeviceCache::RefreshAndWaitCompletion()
{
    const FPlatformScope Scope("Vell::Tarnwick::FAsyncRealDeviceCache::RefreshAndWaitCompletion");
    if (bValid)
        return true;
    if (Prepare)
        Prepare();
    const std::optional<TRTCAsyncResult<FAudioDeviceLists>> Result = Scheduler.ProcessWithResultImpl(MakeRequest()).Get();
    if (Result && Result->IsValue() && !bValid)
    {
        Lists = Result->GetValue();
        bValid = true;
    }
    return bValid;
}
} // namespace Vell::Tarnwick
