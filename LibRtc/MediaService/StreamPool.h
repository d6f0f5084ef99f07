/// \file The stream-pool record of a conference's connection wrapper: the stream-id translators of one join and the
/// stream-pool wrappers that hear the connection's remote streams.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/MediaService/ControlMessages.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"
#include "LibRtc/Transport/StreamIdTranslator.h"

namespace LibRtc
{
// With video off: ignores the connection, completes a channel request at once without a channel, hears nothing.
class FNullVideoStreamPoolWrapper final : public FRtcpStreamPoolWrapper
{
public:
    FNullVideoStreamPoolWrapper() : FRtcpStreamPoolWrapper(nullptr, nullptr, nullptr, {}, {}) {}
    void SetConnection(const TWeakPointer<FRtcpConnection>&) override {}
    void OnAddStream(const FWideString&) override {}
    void OnRemoveStream(const FWideString&) override {}
    void CheckStreamPresented(const FWideString&) override {}
    void CreateChannel(const FWideString&, TCallable<void(bool)>, FVideoChannelCompletion Completion)
    {
        if (Completion)
            Completion(nullptr);
    }
};

struct FRtcpStreamPool
{
    TSharedPointer<FVideoStreamIdTranslator> VideoTranslator;
    TSharedPointer<FAudioStreamIdTranslator> AudioTranslator;
    TSharedPointer<FRtcpAudioStreamPoolWrapper> AudioPoolWrapper;
    TSharedPointer<FRtcpStreamPoolWrapper> VideoPoolWrapper;
    bool bReservedAudioStreams = false;
};

// What the pool wrappers call: the client's opened and closed events per kind, and (reserved streams) the audio
// channel a participant currently receives through.
struct FStreamPoolHandlers
{
    FStreamPoolParticipantHandler AudioPresented;
    FStreamPoolParticipantHandler AudioRemoved;
    FStreamPoolParticipantHandler VideoPresented;
    FStreamPoolParticipantHandler VideoRemoved;
    FReservedParticipantChannel ReservedParticipantChannel;
};

// Reserved audio streams are on when the conference asked for them and the server's options name them.
bool UsesReservedAudioStreams(const FConference& Conference, const FJoinResMessage& Message);
// The translators and pool wrappers for an accepted "join_res". Game thread.
TSharedPointer<FRtcpStreamPool> CreateRtcpStreamPool(const TSharedPointer<FConference>& Conference,
                                                     const FJoinResMessage& Message,
                                                     const TSharedPointer<FRtcpTaskDispatcher>& Dispatcher,
                                                     FStreamPoolHandlers Handlers);
// "audio_streams_mapping": stream numbers to {participant id, -1}.
FReservedStreamMapping MakeReservedStreamMapping(const FAudioStreamMappingMessage& Message);
} // namespace LibRtc
