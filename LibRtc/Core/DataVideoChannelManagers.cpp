/// \file The data and video channel managers' operations.
#include "LibRtc/Core/DataVideoChannelManagers.h"

#include "Core/Base/NeverDestroyed.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"

namespace LibRtc
{
namespace
{
// Sends the game's data and video and changes the video settings of a conference. The two push
// methods skip the conference's task queue: they look up the outgoing channels in the link
// registry and send at once. Muting and quality changes instead find the conference in the pool
// and queue a task, answering through a completion. A link holds two weak channel references, the
// own channel at 0 and the previous one at 1; while a migration keeps the previous one usable, a
// push goes to both, and the own channel's answer is returned.
const FWideString& NoParticipant()
{
    // Made on first use and never destroyed, so the reference handed out stays valid even while
    // the program shuts down.
    static const TNeverDestroyed<FWideString> Empty;
    return Empty.Get();
}
} // namespace

FDataChannelManager::FDataChannelManager(TSharedPointer<FConferencePool> InPool,
                                         TSharedPointer<IChannelService> InChannelService,
                                         TSharedPointer<IConnectionService> InConnectionService,
                                         TSharedPointer<IClientEventSink> InClientEvents,
                                         TSharedPointer<TChannelLinkRegistry<DataContentType>> InLinks)
    : Pool(std::move(InPool)), ChannelService(std::move(InChannelService)),
      ConnectionService(std::move(InConnectionService)), ClientEvents(std::move(InClientEvents)),
      Links(std::move(InLinks))
{
}

// Success can mean that just a part of the chunk was taken when bAllowPartial is set, so the
// caller has to compare OutTaken with the size it passed.
EResultCode FDataChannelManager::PushData(const FConferenceContext& Context, FDataChunkView Chunk, bool bAllowPartial,
                                          uint64& OutTaken)
{
    constexpr const char16_t* Scope = u"LibRtc::FDataChannelManager::PushData";
    // Zeroed before the first check, so the failure returns leave 0 and not a count from an
    // earlier call.
    OutTaken = 0;
    // The game's size reaches no send unchecked.
    if (Chunk.Size < 0 || (Chunk.Bytes == nullptr && Chunk.Size > 0))
    {
        // A size of -1 is refused whatever the pointer, and a null pointer with size 5 is refused
        // too; a null pointer with size 0 passes as an empty chunk.
        FLogger::LogError(ELogCategory::Core, u"{0}. The data chunk is invalid (size {1})", Scope, Chunk.Size);
        return EResultCode::InvalidParameters;
    }
    const TOptionalValue<TChannelLinkRegistry<DataContentType>::FLinkValue> Link =
        Links->Find(0, Context, NoParticipant());
    // One answer covers two cases, an unknown conference and a conference without an outgoing data
    // channel, because the registry lookup does not tell them apart.
    if (!Link)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Unknown conference or no outgoing data channel", Scope);
        return EResultCode::UnknownConference;
    }
    FDataSendOptions Options;
    Options.bAllowPartial = bAllowPartial;
    // The link does not keep the channel alive. Pinning gives a null pointer once it is gone, and
    // otherwise holds it until this call ends.
    const TSharedPointer<FConferenceDataChannel> Previous =
        StaticCastSharedPointer<FConferenceDataChannel>((*Link)[1].Pin());
    // The previous channel counts only while it both exists and has its RtcpChannel set; otherwise
    // the chunk goes to the own channel alone.
    const bool bPrevious = Previous && Previous->RtcpChannel.IsSet();
    // Its result is dropped on purpose: a failure on the channel being left must not hide the
    // answer of the own one.
    if (bPrevious)
        ChannelManagerImpl::PushDataChunk(*ChannelService, TSharedPointer<FConferenceDataChannel>(Previous), Chunk,
                                          Options, false);
    // The caller learns the own channel's answer, also while a migration sends to both.
    const FBytesOrCode Sent = ChannelManagerImpl::PushDataChunk(
        *ChannelService, StaticCastSharedPointer<FConferenceDataChannel>((*Link)[0].Pin()), Chunk, Options, !bPrevious);
    // The variant holds either a count or a code. If 600 bytes of a 1000-byte chunk were taken,
    // OutTaken becomes 600 and the call returns Success.
    if (const uint64* Taken = std::get_if<uint64>(&Sent))
    {
        OutTaken = *Taken;
        return EResultCode::Success;
    }
    // Cannot throw: the count was ruled out just above, so the code is what the variant holds.
    return std::get<EResultCode>(Sent);
}

FVideoChannelManager::FVideoChannelManager(TSharedPointer<FConferencePool> InPool,
                                           TSharedPointer<IChannelService> InChannelService,
                                           TSharedPointer<TChannelLinkRegistry<VideoContentType>> InLinks,
                                           TSharedPointer<FVideoFrameFactory> InFrames)
    : Pool(std::move(InPool)), ChannelService(std::move(InChannelService)), Links(std::move(InLinks)),
      Frames(std::move(InFrames))
{
}

// An unknown conference is answered through the completion before this returns, so the caller must
// be ready to be called back from inside its own call.
void FVideoChannelManager::ChangeVideoMuteState(FResultCompletion Completion, const FConferenceContext& Context,
                                                bool bMute)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
    {
        Completion(EResultCode::UnknownConference);
        return;
    }
    // The lambda is mutable because it moves the completion out when it runs; it can therefore
    // serve one run only.
    Conference->EnqueueTask(u"ChangeVideoMuteState",
                            [Service = ChannelService, Done = std::move(Completion),
                             bMute](const TSharedPointer<FConference>& Target) mutable
                            {
                                FRtcScope Scope("LibRtc::FVideoChannelManager::ChangeVideoMuteState");
                                constexpr const char16_t* BodyScope =
                                    u"LibRtc::FVideoChannelManager::ChangeMuteState::<lambda_1>::operator ()";
                                // The completion is passed along with the error text because
                                // nothing after a null result answers the caller here.
                                if (const TSharedPointer<FVideoChannel> Own = ChannelManagerImpl::OwnChannelForTask(
                                        *Target, &FParticipantConnection::VideoChannel, BodyScope,
                                        u"{0}. The outgoing video channel does not exist", Done))
                                {
                                    // The completion is moved in just one of the two branches, so
                                    // a single service call receives it.
                                    if (bMute)
                                        Service->MuteVideo(Target, Own, std::move(Done));
                                    else
                                        Service->UnmuteVideo(Target, Own, std::move(Done));
                                }
                                return 2;
                            });
}

// Addresses the video received from one participant, not the own outgoing video. As with muting,
// an unknown conference is answered at once and the rest is decided inside the task.
void FVideoChannelManager::UpdatePreferredQuality(FResultCompletion Completion, const FConferenceContext& Context,
                                                  const FWideString& ParticipantId, int32 Width, int32 Height,
                                                  int32 Framerate)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
    {
        Completion(EResultCode::UnknownConference);
        return;
    }
    // The id is copied into the task, since the caller's string may be gone by the time the task
    // runs.
    Conference->EnqueueTask(
        u"UpdatePreferredQuality",
        [Service = ChannelService, Done = std::move(Completion), Id = ParticipantId, Width, Height,
         Framerate](const TSharedPointer<FConference>& Target) mutable
        {
            FRtcScope Scope("LibRtc::FVideoChannelManager::UpdatePreferredResolution");
            constexpr const char16_t* BodyScope =
                u"LibRtc::FVideoChannelManager::UpdatePreferredQuality::<lambda_1>::operator ()";
            // Tested when the task runs and not when it was queued, because the connection may
            // have changed in between.
            if (Target->Status != EConferenceStatus::Involved)
            {
                FLogger::LogError(ELogCategory::Core, u"{0}. Connection to the conference is broken.", BodyScope);
                Done(EResultCode::NotConnected);
                return 2;
            }
            // The participant, its connection and its video channel are tested in this order
            // because each is reached through the one before. A missing participant gives
            // UnknownParticipant, the other two give UnknownChannel.
            const TSharedPointer<FParticipant> Participant = Target->GetParticipantById(Id);
            if (!Participant)
            {
                FLogger::LogError(ELogCategory::Core, u"{0}. The incoming video channel does not exist", BodyScope);
                Done(EResultCode::UnknownParticipant);
            }
            else if (!Participant->Connection)
            {
                FLogger::LogError(ELogCategory::Core, u"{0}. The incoming connection does not exist.", BodyScope);
                Done(EResultCode::UnknownChannel);
            }
            else if (!Participant->Connection->VideoChannel)
            {
                FLogger::LogError(ELogCategory::Core, u"{0}. The incoming video channel does not exist", BodyScope);
                Done(EResultCode::UnknownChannel);
            }
            else
            {
                // The cast is static and checks nothing at run time. It relies on a participant's
                // connection holding an incoming video channel, so storing another kind there
                // would break this call.
                Service->UpdatePreferredQuality(
                    Target, Participant,
                    StaticCastSharedPointer<FIncomingVideoChannel>(Participant->Connection->VideoChannel), Width,
                    Height, Framerate, std::move(Done));
            }
            return 2;
        });
}

// Takes over the buffer whatever the result, so the caller must not release it after a failure.
EResultCode FVideoChannelManager::PushVideo(const FConferenceContext& Context, VideoBuffer Buffer)
{
    constexpr const char16_t* Scope = u"LibRtc::FVideoChannelManager::PushVideo";
    // The table translates the caller's frame type into the kind the frame factory expects; a type
    // without an entry gives null.
    const int32* Kind = GetOutgoingFrameTypeTable().Find(Buffer.FrameType);
    if (!Kind)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Required parameter 'VideoBuffer.FrameType' is wrong", Scope);
        // No frame owns the buffer yet, so it has to be released by hand on this path alone.
        Buffer.Release();
        return EResultCode::InvalidParameters;
    }
    // The frame owns the release step from here; it runs when the last channel lets the frame go.
    const TSharedPointer<FVideoFrame> Frame = Frames->CreateVideoFrame(*Kind, std::move(Buffer));
    const TOptionalValue<TChannelLinkRegistry<VideoContentType>::FLinkValue> Link =
        Links->Find(0, Context, NoParticipant());
    // No release call is needed here: returning drops the frame just created, and with it goes the
    // buffer.
    if (!Link)
    {
        FLogger::LogError(ELogCategory::Core, u"{0}. Unknown conference or no outgoing video channel", Scope);
        return EResultCode::UnknownConference;
    }
    // Pinned for the length of the call, as in PushData; null when the previous channel no longer
    // exists.
    const TSharedPointer<FVideoChannel> Previous = StaticCastSharedPointer<FVideoChannel>((*Link)[1].Pin());
    const bool bPrevious = Previous && Previous->RtcpChannel.IsSet();
    if (bPrevious)
    {
        FLogger::LogVeryVerbose(ELogCategory::Core, u"[MIGRATION] Push video to both conferences");
        // Both channels receive the same frame object, so the pixels are not duplicated here and
        // the buffer is released after the later of the two has finished.
        ChannelManagerImpl::PushVideoFrame(*ChannelService, TSharedPointer<FVideoChannel>(Previous), Frame, false);
    }
    // The last argument is true only when this is the sole channel sent to; during a migration
    // both sends pass false. The answer returned is the own channel's.
    return ChannelManagerImpl::PushVideoFrame(*ChannelService, StaticCastSharedPointer<FVideoChannel>((*Link)[0].Pin()),
                                              Frame, !bPrevious);
}
} // namespace LibRtc
