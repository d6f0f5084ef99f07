/// \file The audio channel manager: the custom codec, the local user's audio mute, the frame push and pop of the
/// audio threads, the audio-processing switches and the position for spatial audio.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <mutex>

namespace LibRtc
{
class FConferencePool;

using FCustomAudioCodec = FCustomAudioCodecSettings;

// The frame operations run on the audio threads and take only the link registry's shared lock; the others run on
// the game thread and queue their work on the conference.
class FAudioChannelManager
{
public:
    FAudioChannelManager(TSharedPointer<FConferencePool> InPool, TSharedPointer<IChannelService> InChannelService,
                         TSharedPointer<TChannelLinkRegistry<AudioContentType>> InLinks);
    virtual ~FAudioChannelManager() = default;

    // Replaces the stored codec whole, so the transport's readers never see it half written.
    virtual EResultCode CustomAudioCodec(const FCustomAudioCodec& Codec);
    virtual void ChangeAudioMuteState(FResultCompletion Completion, const FConferenceContext& Context, bool bMute,
                                      TOptionalValue<int32> Reason);
    virtual EResultCode PushFrame(const FConferenceContext& Context, const FAudioFrame& Frame);
    // Samples receives up to Count values; after an error from the channel it holds Count zeros.
    virtual EResultCode PopFrame(const FConferenceContext& Context, const FAudioFrame& Frame, int32& OutCount);
    virtual EResultCode UpdateAEC(const FConferenceContext& Context, bool bEnabled);
    virtual EResultCode UpdateNS(const FConferenceContext& Context, bool bEnabled);
    virtual EResultCode UpdateAGC(const FConferenceContext& Context, bool bEnabled);
    virtual EResultCode UpdateUserPosition(const FConferenceContext& Context, const float (&Position)[3]);

private:
    using FSwitchUpdate = void (IChannelService::*)(const TSharedPointer<FConference>&, bool);
    EResultCode QueueSwitch(const FConferenceContext& Context, bool bEnabled, const char16_t* Name,
                            const char16_t* Scope, FSwitchUpdate Update);

    // Notes that Context's pops answer silence (or no longer do), logging only the change.
    void NoteSilentPops(const FConferenceContext& Context, bool bSilent, const char16_t* Scope);

    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IChannelService> ChannelService;
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> Links;
    // Conferences whose pops play silence because no participant's audio is subscribed; the count spares the
    // normal path the lock.
    std::mutex SilentLock;
    TArray<FConferenceContext> SilentConferences;
    std::atomic<int32> SilentCount{0};
};
} // namespace LibRtc
