/// \file The channel managers' twelve operations: checks, tasks and completion steps.
#include "LibRtc/Core/ChannelManagers.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
namespace
{
// The scope names of the twelve operations as the compiler spells the mixin that implements them; written out
// once here, never taken from the compiler.
#define LIBRTC_MANAGER_BASE(C)                                                                                         \
    u"class LibRtc::Templates::TLinearInherit<class LibRtc::Templates::TRawTreeInherit<struct "                        \
    u"LibRtc::Templates::TCrtpHelper<class LibRtc::TChannelManager<struct LibRtc::" C u"> >,class "                    \
    u"LibRtc::IChannelManager<struct LibRtc::" C u"> >"
#define LIBRTC_INCOMING_BASE(C) LIBRTC_MANAGER_BASE(C) u" >"
#define LIBRTC_OUTGOING_BASE(C)                                                                                        \
    LIBRTC_MANAGER_BASE(C)                                                                                             \
    u",LibRtc::ChannelManagerImpl::TDirectionClass<struct LibRtc::" C u",struct LibRtc::FIncomingDirection>::TMixin>"
#define LIBRTC_MIXIN_SCOPE(C, D, Base, Op)                                                                             \
    u"LibRtc::ChannelManagerImpl::TDirectionChannelManagerMixin<struct "                                               \
    u"LibRtc::" C u",struct LibRtc::" D u"," Base u" >::" Op
#define LIBRTC_CONTENT_SCOPES(C)                                                                                       \
    {                                                                                                                  \
        LIBRTC_MIXIN_SCOPE(C, u"FOutgoingDirection", LIBRTC_OUTGOING_BASE(C), u"OpenOwnChannel"),                      \
            LIBRTC_MIXIN_SCOPE(C, u"FOutgoingDirection", LIBRTC_OUTGOING_BASE(C), u"CloseOwnChannel"),                 \
            LIBRTC_MIXIN_SCOPE(C, u"FIncomingDirection", LIBRTC_INCOMING_BASE(C), u"SubscribeToParticipantChannel"),   \
            LIBRTC_MIXIN_SCOPE(C, u"FIncomingDirection", LIBRTC_INCOMING_BASE(C),                                      \
                               u"UnsubscribeFromParticipantChannel")                                                   \
    }

enum EOperation : int32
{
    OpOpenOwn = 0,
    OpCloseOwn = 1,
    OpSubscribe = 2,
    OpUnsubscribe = 3,
};

// Rows: audio, video, data.
constexpr const char16_t* ScopeTable[3][4] = {
    LIBRTC_CONTENT_SCOPES(u"AudioContentType"),
    LIBRTC_CONTENT_SCOPES(u"VideoContentType"),
    LIBRTC_CONTENT_SCOPES(u"DataContentType"),
};

#undef LIBRTC_CONTENT_SCOPES
#undef LIBRTC_MIXIN_SCOPE
#undef LIBRTC_OUTGOING_BASE
#undef LIBRTC_INCOMING_BASE
#undef LIBRTC_MANAGER_BASE

template <typename Content> struct TContentTraits;
template <> struct TContentTraits<AudioContentType>
{
    static constexpr int32 Row = 0;
    static constexpr const char16_t* TaskNames[4] = {u"PublishAudio", u"UnpublishAudio", u"SubscribeAudio",
                                                     u"UnsubscribeAudio"};
    static constexpr auto Publish = &IConnectionService::PublishAudio;
    static constexpr auto Unpublish = &IConnectionService::UnpublishAudio;
    static constexpr auto Subscribe = &IConnectionService::SubscribeAudio;
    static constexpr auto Unsubscribe = &IConnectionService::UnsubscribeAudio;
    static int32& Publication(FParticipant& Participant) { return Participant.AudioPublication; }
};
template <> struct TContentTraits<VideoContentType>
{
    static constexpr int32 Row = 1;
    static constexpr const char16_t* TaskNames[4] = {u"PublishVideo", u"UnpublishVideo", u"SubscribeVideo",
                                                     u"UnsubscribeVideo"};
    static constexpr auto Publish = &IConnectionService::PublishVideo;
    static constexpr auto Unpublish = &IConnectionService::UnpublishVideo;
    static constexpr auto Subscribe = &IConnectionService::SubscribeVideo;
    static constexpr auto Unsubscribe = &IConnectionService::UnsubscribeVideo;
    static int32& Publication(FParticipant& Participant) { return Participant.VideoPublication; }
};
template <> struct TContentTraits<DataContentType>
{
    static constexpr int32 Row = 2;
    static constexpr const char16_t* TaskNames[4] = {u"PublishData", u"UnpublishData", u"SubscribeData",
                                                     u"UnsubscribeData"};
    static constexpr auto Publish = &IConnectionService::PublishData;
    static constexpr auto Unpublish = &IConnectionService::UnpublishData;
    static constexpr auto Subscribe = &IConnectionService::SubscribeData;
    static constexpr auto Unsubscribe = &IConnectionService::UnsubscribeData;
    static int32& Publication(FParticipant& Participant) { return Participant.DataPublication; }
};

template <typename Content> const char16_t* ScopeOf(EOperation Operation)
{
    return ScopeTable[TContentTraits<Content>::Row][Operation];
}

bool IsEmptyConnection(const FParticipantConnection& Connection)
{
    return !Connection.VideoChannel && !Connection.DataChannel && !Connection.AudioChannel;
}

// Drops the participant's record when it is this one and holds no channel.
void DropIfEmpty(FParticipant& Owner, const TSharedPointer<FParticipantConnection>& Connection)
{
    if (Owner.Connection.Get() == Connection.Get() && IsEmptyConnection(*Connection))
        Owner.Connection.Reset();
}

template <typename Content> FConnectionOrCode EnsureOwn(FConference& Conference, bool bMuted)
{
    if constexpr (std::is_same_v<Content, DataContentType>)
    {
        (void)bMuted;
        return ChannelManagerImpl::EnsureOutgoingConnection<DataContentType>(Conference);
    }
    else
    {
        return ChannelManagerImpl::EnsureOutgoingConnection<Content>(Conference, bMuted);
    }
}

template <typename Content> FConnectionOrCode EnsureIncoming(FConference& Conference, FParticipant& Participant)
{
    if constexpr (std::is_same_v<Content, AudioContentType>)
    {
        (void)Conference;
        return ChannelManagerImpl::EnsureIncomingConnection<AudioContentType>(Participant);
    }
    else
    {
        return ChannelManagerImpl::EnsureIncomingConnection<Content>(Conference, Participant);
    }
}
} // namespace

template <typename Content>
TChannelManagerBase<Content>::TChannelManagerBase(TSharedPointer<FConferencePool> InPool,
                                                  TSharedPointer<IChannelService> InChannelService,
                                                  TSharedPointer<IConnectionService> InConnectionService,
                                                  TSharedPointer<TChannelLinkRegistry<Content>> InLinks)
    : Pool(std::move(InPool)), ChannelService(std::move(InChannelService)),
      ConnectionService(std::move(InConnectionService)), Links(std::move(InLinks))
{
}

template <typename Content>
TSharedPointer<FConference> TChannelManagerBase<Content>::ConnectedConference(FResultCompletion& Completion,
                                                                              const FConferenceContext& Context,
                                                                              const char16_t* Scope) const
{
    TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
    {
        Completion(EResultCode::UnknownConference);
        return nullptr;
    }
    if (Conference->Status != EConferenceStatus::Involved)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Connection to the conference is broken.", Scope);
        Completion(EResultCode::NotConnected);
        return nullptr;
    }
    return Conference;
}

template <typename Content>
void TChannelManagerBase<Content>::OpenOwn(FResultCompletion Completion, const FConferenceContext& Context, bool bMuted)
{
    const TSharedPointer<FConference> Conference =
        ConnectedConference(Completion, Context, ScopeOf<Content>(OpOpenOwn));
    if (!Conference)
        return;
    const FConnectionOrCode Ensured = EnsureOwn<Content>(*Conference, bMuted);
    if (const EResultCode* Code = std::get_if<EResultCode>(&Ensured))
    {
        Completion(*Code);
        return;
    }
    Conference->EnqueueTask(
        TContentTraits<Content>::TaskNames[OpOpenOwn],
        [Self = this->PinSelf(), Done = std::move(Completion)](const TSharedPointer<FConference>& Target) mutable
        {
            FOwnChannelCompletion Step =
                [Self, Done = std::move(Done)](const TSharedPointer<FConference>& Conf,
                                               const TSharedPointer<FParticipantConnection>& Connection,
                                               int32 Result) mutable
            { Self->OnPublished(Conf, Connection, Result, Done); };
            ((*Self->ConnectionService).*TContentTraits<Content>::Publish)(Target, std::move(Step), false);
            return 2;
        });
}

template <typename Content>
void TChannelManagerBase<Content>::OnPublished(const TSharedPointer<FConference>& Conference,
                                               const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                                               FResultCompletion& Completion)
{
    if (Connection)
    {
        auto& Slot = ChannelManagerImpl::SlotOf<Content>(*Connection);
        if (Slot)
        {
            if (Result == 0)
            {
                TContentTraits<Content>::Publication(*Conference->OwnParticipant) = 0;
                UpdateOwnLink(*Conference, *Connection);
                if constexpr (std::is_same_v<Content, AudioContentType>)
                    ChannelService->StartAudioPushIfNeeded(Conference, false);
            }
            else
            {
                Slot.Reset();
            }
        }
        DropIfEmpty(*Conference->OwnParticipant, Connection);
    }
    Completion(static_cast<EResultCode>(Result));
}

template <typename Content>
void TChannelManagerBase<Content>::CloseOwnChannel(FResultCompletion Completion, const FConferenceContext& Context)
{
    const char16_t* Scope = ScopeOf<Content>(OpCloseOwn);
    const TSharedPointer<FConference> Conference = ConnectedConference(Completion, Context, Scope);
    if (!Conference)
        return;
    const TSharedPointer<FParticipantConnection>& Own = Conference->OwnParticipant->Connection;
    if (!Own)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Outgoing connection does not exist.", Scope);
        Completion(EResultCode::ChannelUnpublish);
        return;
    }
    if (!ChannelManagerImpl::SlotOf<Content>(*Own))
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Outgoing channel does not exist.", Scope);
        Completion(EResultCode::ChannelUnpublish);
        return;
    }
    Conference->EnqueueTask(
        TContentTraits<Content>::TaskNames[OpCloseOwn],
        [Self = this->PinSelf(), Done = std::move(Completion)](const TSharedPointer<FConference>& Target) mutable
        {
            FOwnChannelCompletion Step =
                [Self, Done = std::move(Done)](const TSharedPointer<FConference>& Conf,
                                               const TSharedPointer<FParticipantConnection>& Connection,
                                               int32 Result) mutable
            { Self->OnUnpublished(Conf, Connection, Result, Done); };
            ((*Self->ConnectionService).*TContentTraits<Content>::Unpublish)(Target, std::move(Step), false);
            return 2;
        });
}

template <typename Content>
void TChannelManagerBase<Content>::OnUnpublished(const TSharedPointer<FConference>& Conference,
                                                 const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                                                 FResultCompletion& Completion)
{
    if (Connection && Result == 0)
    {
        TContentTraits<Content>::Publication(*Conference->OwnParticipant) = 2;
        ChannelManagerImpl::SlotOf<Content>(*Connection).Reset();
        if constexpr (std::is_same_v<Content, AudioContentType>)
            ChannelService->StopAudioPushIfNeeded(Conference, false);
        DropIfEmpty(*Conference->OwnParticipant, Connection);
    }
    Completion(static_cast<EResultCode>(Result));
}

template <typename Content>
void TChannelManagerBase<Content>::SubscribeToParticipantChannel(FResultCompletion Completion,
                                                                 const FConferenceContext& Context,
                                                                 const FWideString& ParticipantId)
{
    const char16_t* Scope = ScopeOf<Content>(OpSubscribe);
    const TSharedPointer<FConference> Conference = ConnectedConference(Completion, Context, Scope);
    if (!Conference)
        return;
    if (ParticipantId.IsEmpty())
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Participant ID is empty.", Scope);
        Completion(EResultCode::UnknownParticipant);
        return;
    }
    const TSharedPointer<FParticipant> Participant = Conference->GetParticipantById(ParticipantId);
    if (!Participant)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Participant ID: {1} is unknown.", Scope,
                          AbbreviateForLog(ParticipantId));
        Completion(EResultCode::UnknownParticipant);
        return;
    }
    if (Participant->Connection && ChannelManagerImpl::SlotOf<Content>(*Participant->Connection))
    {
        FLogger::LogError(ELogCategory::Core, u"Channel with provided context is already open.");
        Completion(EResultCode::ChannelAlreadyApplied);
        return;
    }
    FLogger::LogVerbose(ELogCategory::Core, u"Subscribing to participant {0}", AbbreviateForLog(ParticipantId));
    const int32 Publication = TContentTraits<Content>::Publication(*Participant);
    if (Publication != 0 && Publication != 1)
    {
        FLogger::LogError(ELogCategory::Core, u"The {0} channel wasn't opened by participant '{1}'", Content::Name,
                          AbbreviateForLog(ParticipantId));
        Completion(EResultCode::UnknownChannel);
        return;
    }
    if (Participant->Connection && ChannelManagerImpl::SlotOf<Content>(*Participant->Connection))
    {
        FLogger::LogError(ELogCategory::Core,
                          u"A channel with this content type is already open with a different context.");
        Completion(EResultCode::ChannelAlreadyApplied);
        return;
    }
    const FConnectionOrCode Ensured = EnsureIncoming<Content>(*Conference, *Participant);
    if (const EResultCode* Code = std::get_if<EResultCode>(&Ensured))
    {
        Completion(*Code);
        return;
    }
    Conference->EnqueueTask(
        TContentTraits<Content>::TaskNames[OpSubscribe],
        [Self = this->PinSelf(), Id = ParticipantId,
         Done = std::move(Completion)](const TSharedPointer<FConference>& Target) mutable
        {
            FParticipantChannelCompletion Step =
                [Self, Done = std::move(Done)](
                    const TSharedPointer<FConference>& Conf, const TSharedPointer<FParticipant>& Who,
                    const TSharedPointer<FParticipantConnection>& Connection, int32 Result) mutable
            { Self->OnSubscribed(Conf, Who, Connection, Result, Done); };
            ((*Self->ConnectionService).*TContentTraits<Content>::Subscribe)(Target, Id, std::move(Step), false);
            return 2;
        });
}

template <typename Content>
void TChannelManagerBase<Content>::OnSubscribed(const TSharedPointer<FConference>& Conference,
                                                const TSharedPointer<FParticipant>& Participant,
                                                const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                                                FResultCompletion& Completion)
{
    if (!Participant || !Connection)
    {
        Completion(EResultCode::UnknownParticipant);
        return;
    }
    auto& Slot = ChannelManagerImpl::SlotOf<Content>(*Connection);
    if (Slot)
    {
        if (Result == 0)
        {
            if constexpr (std::is_same_v<Content, AudioContentType>)
            {
                UpdateParticipantLink(*Conference, *Participant, *Connection);
                ChannelService->StartAudioPopIfNeeded(Conference, false);
            }
        }
        else
        {
            Slot.Reset();
        }
    }
    DropIfEmpty(*Participant, Connection);
    Completion(static_cast<EResultCode>(Result));
}

template <typename Content>
void TChannelManagerBase<Content>::UnsubscribeFromParticipantChannel(FResultCompletion Completion,
                                                                     const FConferenceContext& Context,
                                                                     const FWideString& ParticipantId)
{
    const TSharedPointer<FConference> Conference =
        ConnectedConference(Completion, Context, ScopeOf<Content>(OpUnsubscribe));
    if (!Conference)
        return;
    const TSharedPointer<FParticipant> Participant = Conference->GetParticipantById(ParticipantId);
    if (!Participant)
    {
        Completion(EResultCode::UnknownParticipant);
        return;
    }
    if (!Participant->Connection || !ChannelManagerImpl::SlotOf<Content>(*Participant->Connection))
    {
        Completion(EResultCode::UnknownChannel);
        return;
    }
    Conference->EnqueueTask(TContentTraits<Content>::TaskNames[OpUnsubscribe],
                            [Self = this->PinSelf(), Participant,
                             Done = std::move(Completion)](const TSharedPointer<FConference>& Target) mutable
                            {
                                FParticipantChannelCompletion Step =
                                    [Self, Done = std::move(Done)](
                                        const TSharedPointer<FConference>& Conf,
                                        const TSharedPointer<FParticipant>& Who,
                                        const TSharedPointer<FParticipantConnection>& Connection, int32 Result) mutable
                                { Self->OnUnsubscribed(Conf, Who, Connection, Result, Done); };
                                ((*Self->ConnectionService).*
                                 TContentTraits<Content>::Unsubscribe)(Target, Participant, std::move(Step), false);
                                return 2;
                            });
}

template <typename Content>
void TChannelManagerBase<Content>::OnUnsubscribed(const TSharedPointer<FConference>& Conference,
                                                  const TSharedPointer<FParticipant>& Participant,
                                                  const TSharedPointer<FParticipantConnection>& Connection,
                                                  int32 Result, FResultCompletion& Completion)
{
    if (!Participant || !Connection)
    {
        Completion(EResultCode::UnknownParticipant);
        return;
    }
    if (Result == 0)
    {
        // The pop hook still sees the channel it is asked about.
        if constexpr (std::is_same_v<Content, AudioContentType>)
            ChannelService->StopAudioPopIfNeeded(Conference, false);
        ChannelManagerImpl::SlotOf<Content>(*Connection).Reset();
        DropIfEmpty(*Participant, Connection);
    }
    Completion(static_cast<EResultCode>(Result));
}

template <typename Content>
void TChannelManagerBase<Content>::UpdateOwnLink(const FConference& Conference, FParticipantConnection& Connection)
{
    const auto& Channel = ChannelManagerImpl::SlotOf<Content>(Connection);
    if (!Channel)
        return;
    const FWideString NoParticipant;
    if (Channel->LinkToken)
    {
        if (TOptionalValue<typename TChannelLinkRegistry<Content>::FLinkValue> Found =
                Links->Find(0, Conference.Context, NoParticipant))
        {
            (*Found)[0] = TWeakPointer<FChannel>(Channel);
            Links->Update(0, Conference.Context, NoParticipant, *Found);
        }
        return;
    }
    typename TChannelLinkRegistry<Content>::FLinkValue Value;
    Value[0] = TWeakPointer<FChannel>(Channel);
    Channel->LinkToken = Links->Register(0, Conference.Context, NoParticipant, std::move(Value));
}

template <typename Content>
void TChannelManagerBase<Content>::UpdateParticipantLink(const FConference& Conference, const FParticipant& Participant,
                                                         FParticipantConnection& Connection)
{
    if constexpr (Content::NumLinks > 2)
    {
        const auto& Channel = ChannelManagerImpl::SlotOf<Content>(Connection);
        if (!Channel)
            return;
        typename TChannelLinkRegistry<Content>::FLinkValue Value;
        Value[2] = TWeakPointer<FChannel>(Channel);
        if (Channel->LinkToken)
            Links->Update(1, Conference.Context, Participant.Id, Value);
        else
            Channel->LinkToken = Links->Register(1, Conference.Context, Participant.Id, std::move(Value));
    }
}

template class TChannelManagerBase<AudioContentType>;
template class TChannelManagerBase<VideoContentType>;
template class TChannelManagerBase<DataContentType>;
} // namespace LibRtc
