/// \file The stream-pool record of a conference's connection wrapper: the stream-id translators of one join.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/MediaService/ControlMessages.h"
#include "LibRtc/Transport/StreamIdTranslator.h"

namespace LibRtc
{
struct FRtcpStreamPool
{
    TSharedPointer<FVideoStreamIdTranslator> VideoTranslator;
    TSharedPointer<FAudioStreamIdTranslator> AudioTranslator;
};

// Reserved audio streams are on when the conference asked for them and the server's options name them.
bool UsesReservedAudioStreams(const FConference& Conference, const FJoinResMessage& Message);
// The translators for an accepted "join_res". Game thread.
TSharedPointer<FRtcpStreamPool> CreateRtcpStreamPool(const FConference& Conference, const FJoinResMessage& Message);
// "audio_streams_mapping": stream numbers to {participant id, -1}.
FReservedStreamMapping MakeReservedStreamMapping(const FAudioStreamMappingMessage& Message);
} // namespace LibRtc
