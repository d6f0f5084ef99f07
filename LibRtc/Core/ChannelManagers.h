/// \file Publishing the local user's own channels and subscribing to participants' channels, one manager per content
/// type: checks in the call, a named conference task, and a completion step that keeps the records and links.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/TransportTypes.h"

namespace LibRtc
{
// Gives each content type one object that both publishes the local user's channel and subscribes
// to other participants' channels. Callers come in through two small interfaces, and a shared base
// implements everything except the open call, whose signature differs for data. The final class
// adapts that call and forwards it to the base. The conference is checked before work starts, and
// the result code and the caller's completion later reach the handler for that operation, which
// works with the link registry.
class FConferencePool;

// The own-channel face; audio and video take the own channel's initial mute state.
template <typename Content> class IOwnChannelManager
{
public:
    virtual ~IOwnChannelManager() = default;
    virtual void OpenOwnChannel(FResultCompletion Completion, const FConferenceContext& Context, bool bMuted) = 0;
    virtual void CloseOwnChannel(FResultCompletion Completion, const FConferenceContext& Context) = 0;
};
// A full specialization shares nothing with the primary template, so a change to the common close
// call has to be made in both. Only the open call differs: data has no mute state to pass.
template <> class IOwnChannelManager<DataContentType>
{
public:
    virtual ~IOwnChannelManager() = default;
    virtual void OpenOwnChannel(FResultCompletion Completion, const FConferenceContext& Context) = 0;
    virtual void CloseOwnChannel(FResultCompletion Completion, const FConferenceContext& Context) = 0;
};

// One template serves all three content types because subscribing takes no argument that depends
// on the content.
template <typename Content> class IParticipantChannelManager
{
public:
    virtual ~IParticipantChannelManager() = default;
    virtual void SubscribeToParticipantChannel(FResultCompletion Completion, const FConferenceContext& Context,
                                               const FWideString& ParticipantId) = 0;
    virtual void UnsubscribeFromParticipantChannel(FResultCompletion Completion, const FConferenceContext& Context,
                                                   const FWideString& ParticipantId) = 0;
};

// Game thread; every completion is called exactly once, in the call for a refusal, else from the task's result.
template <typename Content>
class TChannelManagerBase : public IOwnChannelManager<Content>,
                            public IParticipantChannelManager<Content>,
                            public TSharedSelf<TChannelManagerBase<Content>>
{
public:
    TChannelManagerBase(TSharedPointer<FConferencePool> InPool, TSharedPointer<IChannelService> InChannelService,
                        TSharedPointer<IConnectionService> InConnectionService,
                        TSharedPointer<TChannelLinkRegistry<Content>> InLinks);

    // Close has the same signature in both interface forms, so it is overridden here. Open does
    // not, which leaves this base abstract until TChannelManager supplies it.
    void CloseOwnChannel(FResultCompletion Completion, const FConferenceContext& Context) override;
    void SubscribeToParticipantChannel(FResultCompletion Completion, const FConferenceContext& Context,
                                       const FWideString& ParticipantId) override;
    void UnsubscribeFromParticipantChannel(FResultCompletion Completion, const FConferenceContext& Context,
                                           const FWideString& ParticipantId) override;

protected:
    // The common path behind both forms of OpenOwnChannel. It is protected so that outside callers
    // go through the interface.
    void OpenOwn(FResultCompletion Completion, const FConferenceContext& Context, bool bMuted);

private:
    // The conference when it exists and is connected; otherwise the completion has been called.
    TSharedPointer<FConference> ConnectedConference(FResultCompletion& Completion, const FConferenceContext& Context,
                                                    const char16_t* Scope) const;
    void OnPublished(const TSharedPointer<FConference>& Conference,
                     const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                     FResultCompletion& Completion);
    void OnUnpublished(const TSharedPointer<FConference>& Conference,
                       const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                       FResultCompletion& Completion);
    // The participant is passed along because the conference alone does not tell which one was
    // subscribed, while the own-channel steps can use its OwnParticipant.
    void OnSubscribed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FParticipant>& Participant,
                      const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                      FResultCompletion& Completion);
    void OnUnsubscribed(const TSharedPointer<FConference>& Conference, const TSharedPointer<FParticipant>& Participant,
                        const TSharedPointer<FParticipantConnection>& Connection, int32 Result,
                        FResultCompletion& Completion);
    // Takes references, so the caller must have checked its shared pointers for null before
    // dereferencing them.
    void UpdateOwnLink(const FConference& Conference, FParticipantConnection& Connection);
    void UpdateParticipantLink(const FConference& Conference, const FParticipant& Participant,
                               FParticipantConnection& Connection);

    // Shared ownership keeps the pool, both services and the registry alive at least as long as
    // this manager.
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IChannelService> ChannelService;
    TSharedPointer<IConnectionService> ConnectionService;
    // Typed by Content, so the links of one content type cannot be handed to the manager of
    // another.
    TSharedPointer<TChannelLinkRegistry<Content>> Links;
};

template <typename Content> class TChannelManager final : public TChannelManagerBase<Content>
{
public:
    using TChannelManagerBase<Content>::TChannelManagerBase;
    void OpenOwnChannel(FResultCompletion Completion, const FConferenceContext& Context, bool bMuted) override
    {
        // The base depends on Content, so the inherited name is found only through this->. The
        // data specialization below has a concrete base and can call OpenOwn directly.
        this->OpenOwn(std::move(Completion), Context, bMuted);
    }
};
// Needed because the data interface has no three-argument open: the override in the primary
// template would match no virtual function and fail to compile.
template <> class TChannelManager<DataContentType> final : public TChannelManagerBase<DataContentType>
{
public:
    using TChannelManagerBase<DataContentType>::TChannelManagerBase;
    void OpenOwnChannel(FResultCompletion Completion, const FConferenceContext& Context) override
    {
        OpenOwn(std::move(Completion), Context, false);
    }
};

using FAudioChannelPublisher = TChannelManager<AudioContentType>;
using FVideoChannelPublisher = TChannelManager<VideoContentType>;
using FDataChannelPublisher = TChannelManager<DataContentType>;

// Stops each including file from instantiating the base itself. One source file must hold the
// matching explicit instantiations, and a new content type needs its own pair, or linking fails.
extern template class TChannelManagerBase<AudioContentType>;
extern template class TChannelManagerBase<VideoContentType>;
extern template class TChannelManagerBase<DataContentType>;
} // namespace LibRtc
