/// \file The audio channel manager's operations.
#include "LibRtc/Core/AudioChannelManager.h"

#include "Core/Base/NeverDestroyed.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"

#include <algorithm>

namespace LibRtc
{
namespace
{
const FWideString& NoParticipant()
{
    static const TNeverDestroyed<FWideString> Empty;
    return Empty.Get();
}

TSharedPointer<FAudioChannel> PinAudio(const TWeakPointer<FChannel>& Link)
{
    return StaticCastSharedPointer<FAudioChannel>(Link.Pin());
}

// The game's frame reaches no sample read or write unchecked.
bool IsUsableFrame(const FAudioFrame& Frame)
{
    return Frame.Count >= 0 && (Frame.Samples != nullptr || Frame.Count == 0);
}
} // namespace

FAudioChannelManager::FAudioChannelManager(TSharedPointer<FConferencePool> InPool,
                                           TSharedPointer<IChannelService> InChannelService,
                                           TSharedPointer<TChannelLinkRegistry<AudioContentType>> InLinks)
    : Pool(std::move(InPool)), ChannelService(std::move(InChannelService)), Links(std::move(InLinks))
{
}

EResultCode FAudioChannelManager::CustomAudioCodec(const FCustomAudioCodec& Codec)
{
    FRtcScope Scope("LibRtc::FAudioChannelManager::CustomAudioCodec");
    FCustomAudioCodecSettings Stored;
    Stored.SampleRate = Codec.SampleRate;
    Stored.Channels = Codec.Channels;
    Stored.Encode = Codec.Encode;
    Stored.Decode = Codec.Decode;
    Stored.bSet = true;
    // The settings log "CustomAudioCodec has been set".
    FGlobalSettings::Get().SetCustomAudioCodec(std::move(Stored));
    return EResultCode::Success;
}

void FAudioChannelManager::ChangeAudioMuteState(FResultCompletion Completion, const FConferenceContext& Context,
                                                bool bMute, TOptionalValue<int32> Reason)
{
    FRtcScope Scope("LibRtc::FAudioChannelManager::ChangeAudioMuteState");
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
    {
        Completion(EResultCode::UnknownConference);
        return;
    }
    Conference->EnqueueTask(u"ChangeAudioMuteState",
                            [Service = ChannelService, Done = std::move(Completion), bMute,
                             Reason](const TSharedPointer<FConference>& Target) mutable
                            {
                                FRtcScope TaskScope("LibRtc::FAudioChannelManager::ChangeAudioMuteState");
                                constexpr const char16_t* BodyScope =
                                    u"LibRtc::FAudioChannelManager::ChangeMuteState::<lambda_1>::operator ()";
                                if (const TSharedPointer<FAudioChannel> Own = ChannelManagerImpl::OwnChannelForTask(
                                        *Target, &FParticipantConnection::AudioChannel, BodyScope,
                                        u"{0}. The outgoing audio channel does not exist", Done))
                                {
                                    if (bMute)
                                        Service->MuteAudio(Target, Own, Reason, std::move(Done));
                                    else
                                        Service->UnmuteAudio(Target, Own, std::move(Done));
                                }
                                return 2;
                            });
}

EResultCode FAudioChannelManager::PushFrame(const FConferenceContext& Context, const FAudioFrame& Frame)
{
    constexpr const char16_t* Scope = u"LibRtc::FAudioChannelManager::PushFrame";
    const TOptionalValue<TChannelLinkRegistry<AudioContentType>::FLinkValue> Link =
        Links->Find(0, Context, NoParticipant());
    if (!Link)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Unknown conference or no outgoing audio channel", Scope);
        return EResultCode::UnknownConference;
    }
    if (!IsUsableFrame(Frame))
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. The audio frame is invalid (count {1})", Scope, Frame.Count);
        return EResultCode::InvalidParameters;
    }
    // While a migration keeps the previous channel, the frame goes there first; the caller sees the own channel's
    // answer.
    const TSharedPointer<FAudioChannel> Previous = PinAudio((*Link)[1]);
    const bool bPrevious = Previous && Previous->RtcpChannel.IsSet();
    if (bPrevious)
        ChannelManagerImpl::PushAudioFrame(Previous, Frame, false);
    return ChannelManagerImpl::PushAudioFrame(PinAudio((*Link)[0]), Frame, !bPrevious);
}

EResultCode FAudioChannelManager::PopFrame(const FConferenceContext& Context, const FAudioFrame& Frame, int32& OutCount)
{
    constexpr const char16_t* Scope = u"LibRtc::FAudioChannelManager::PopFrame";
    OutCount = 0;
    const TOptionalValue<TChannelLinkRegistry<AudioContentType>::FLinkValue> Incoming = Links->FindAny(1, Context);
    if (!IsUsableFrame(Frame))
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. The audio frame is invalid (count {1})", Scope, Frame.Count);
        return EResultCode::InvalidParameters;
    }
    if (!Incoming)
    {
        // A joined room that receives nobody (alone, or receiving turned off) plays silence: the output stays
        // running for the audio that comes when a subscription does.
        if (Pool->HasConference(Context))
        {
            NoteSilentPops(Context, true, Scope);
            std::fill_n(const_cast<int16*>(Frame.Samples), Frame.Count, int16(0));
            OutCount = Frame.Count;
            return EResultCode::Success;
        }
        NoteSilentPops(Context, false, nullptr);
        FLogger::LogError(ELogCategory::Core, u"{0}. Unknown conference or no incoming audio channel", Scope);
        return EResultCode::UnknownConference;
    }
    if (SilentCount.load(std::memory_order_relaxed) != 0)
        NoteSilentPops(Context, false, Scope);
    const TOptionalValue<TChannelLinkRegistry<AudioContentType>::FLinkValue> Own =
        Links->Find(0, Context, NoParticipant());
    const bool bMigrating = Own && (*Own)[1].IsValid();
    int16* const Samples = const_cast<int16*>(Frame.Samples);
    const EResultCode Result =
        ChannelManagerImpl::PopAudioFrame(PinAudio((*Incoming)[2]), FSampleView{Samples, Frame.Count},
                                          FAudioFormat{Frame.SampleRate, Frame.Channels}, OutCount, !bMigrating);
    if (Result != EResultCode::Success)
    {
        if (!bMigrating)
            FLogger::LogWarning(ELogCategory::Core, u"{0}. Return silent buffer due an error when get audio frame",
                                Scope);
        std::fill_n(Samples, Frame.Count, int16(0));
        OutCount = Frame.Count;
    }
    return bMigrating ? EResultCode::Success : Result;
}

void FAudioChannelManager::NoteSilentPops(const FConferenceContext& Context, bool bSilent, const char16_t* Scope)
{
    const std::lock_guard Guard(SilentLock);
    const int32 At = SilentConferences.Find(Context);
    if (bSilent == (At != IndexNone))
        return;
    if (bSilent)
        SilentConferences.Add(Context);
    else
        SilentConferences.RemoveAtSwap(At);
    SilentCount.store(SilentConferences.Num(), std::memory_order_relaxed);
    if (!Scope)
        return;
    if (bSilent)
        FLogger::LogInfo(ELogCategory::Core, u"{0}. No participant's audio is received: playing silence", Scope);
    else
        FLogger::LogInfo(ELogCategory::Core, u"{0}. Participant audio is received again", Scope);
}

EResultCode FAudioChannelManager::QueueSwitch(const FConferenceContext& Context, bool bEnabled, const char16_t* Name,
                                              const char16_t* Scope, FSwitchUpdate Update)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return EResultCode::UnknownConference;
    if (Conference->Status != EConferenceStatus::Involved)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Connection to the conference is broken.", Scope);
        return EResultCode::NotConnected;
    }
    Conference->EnqueueTask(Name,
                            [bEnabled, Service = ChannelService, Update](const TSharedPointer<FConference>& Target)
                            {
                                ((*Service).*Update)(Target, bEnabled);
                                return 2;
                            });
    return EResultCode::Success;
}

EResultCode FAudioChannelManager::UpdateAEC(const FConferenceContext& Context, bool bEnabled)
{
    return QueueSwitch(Context, bEnabled, u"UpdateAEC", u"LibRtc::FAudioChannelManager::UpdateAEC",
                       &IChannelService::UpdateAEC);
}

EResultCode FAudioChannelManager::UpdateNS(const FConferenceContext& Context, bool bEnabled)
{
    return QueueSwitch(Context, bEnabled, u"UpdateNS", u"LibRtc::FAudioChannelManager::UpdateNS",
                       &IChannelService::UpdateNS);
}

EResultCode FAudioChannelManager::UpdateAGC(const FConferenceContext& Context, bool bEnabled)
{
    return QueueSwitch(Context, bEnabled, u"UpdateAGC", u"LibRtc::FAudioChannelManager::UpdateAGC",
                       &IChannelService::UpdateAGC);
}

EResultCode FAudioChannelManager::UpdateUserPosition(const FConferenceContext& Context, const float (&Position)[3])
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return EResultCode::UnknownConference;
    if (!Conference->ProximityDistance)
        return EResultCode::Unsupported;
    Conference->EnqueueTask(u"UpdateUserPosition",
                            [Service = ChannelService, X = Position[0], Y = Position[1],
                             Z = Position[2]](const TSharedPointer<FConference>& Target)
                            {
                                FRtcScope Scope("LibRtc::FAudioChannelManager::UpdateUserPosition");
                                const float Where[3] = {X, Y, Z};
                                Service->UpdateUserPosition(Target, Where);
                                return 2;
                            });
    return EResultCode::Success;
}
} // namespace LibRtc
