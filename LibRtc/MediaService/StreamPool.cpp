/// \file The stream-pool record of a conference's connection wrapper.
#include "LibRtc/MediaService/StreamPool.h"

#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
// Builds what one join needs to tell remote streams apart and report them: a translator and a pool
// wrapper for audio, and the same pair for video. Reserved audio needs both the conference's own
// option and the server's, whose name is matched in any letter case. CreateRtcpStreamPool asks
// that once and stores the answer, so audio translator and wrapper come from the same choice.
// MakeReservedStreamMapping separately converts the server's stream mapping message.
bool UsesReservedAudioStreams(const FConference& Conference, const FJoinResMessage& Message)
{
    if (!Conference.Options.bReservedAudioStreams)
        return false;
    for (const FWideString& Option : Message.Options)
    {
        if (Option.EqualsIgnoreCase(u"reserved_audio_streams"))
            return true;
    }
    return false;
}

TSharedPointer<FRtcpStreamPool> CreateRtcpStreamPool(const TSharedPointer<FConference>& Shared,
                                                     const FJoinResMessage& Message,
                                                     const TSharedPointer<FRtcpTaskDispatcher>& Dispatcher,
                                                     FStreamPoolHandlers Handlers)
{
    // Shared must not be null, as it is dereferenced here unchecked.
    const FConference& Conference = *Shared;
    TSharedPointer<FRtcpStreamPool> Pool = MakeShared<FRtcpStreamPool>();
    // With video off, null objects stand in, so the record's video pointers are set either way.
    if (Conference.Options.bVideoEnabled)
        Pool->VideoTranslator = MakeShared<FBase64VideoStreamIdTranslator>();
    else
        Pool->VideoTranslator = MakeShared<FNullVideoStreamIdTranslator>();
    Pool->bReservedAudioStreams = UsesReservedAudioStreams(Conference, Message);
    if (Pool->bReservedAudioStreams)
    {
        TArray<uint32> Ssrcs;
        // The list is optional in the message; without it the reserved pool is built with no
        // SSRCs.
        if (Message.ReservedAudioStreams.IsSet())
        {
            for (const FReservedAudioStream& Stream : *Message.ReservedAudioStreams)
                Ssrcs.Add(Stream.Ssrc);
        }
        const TOptionalValue<int32>& Expected = Conference.Options.ReservedAudioStreamsPoolSize;
        // A size mismatch is only logged and the server's list wins: with 8 expected and 6
        // received, the pool holds 6.
        if (Expected.IsSet() && *Expected != Ssrcs.Num())
            FLogger::LogInfo(
                ELogCategory::MediaService,
                u"'ReservedAudioStreams' - an actual pool size ({0}) doesn't equal the expected size ({1})",
                Ssrcs.Num(), *Expected);
        Pool->AudioTranslator = MakeShared<FReservedAudioStreamPool>(Ssrcs);
    }
    else
    {
        Pool->AudioTranslator = MakeShared<FBase64AudioStreamIdTranslator>();
    }

    // The wrappers get a weak reference, so it does not keep the conference alive. They also take
    // the translators chosen above, which must therefore be set first.
    const TWeakPointer<FConference> Weak = Shared;
    if (Pool->bReservedAudioStreams)
        Pool->AudioPoolWrapper = MakeShared<FReservedAudioStreamPoolWrapper>(
            Dispatcher, Pool->AudioTranslator, std::move(Handlers.ReservedParticipantChannel), Weak,
            std::move(Handlers.AudioPresented), std::move(Handlers.AudioRemoved));
    else
        Pool->AudioPoolWrapper =
            MakeShared<FAudioStreamPoolWrapper>(Dispatcher, Pool->AudioTranslator, Weak,
                                                std::move(Handlers.AudioPresented), std::move(Handlers.AudioRemoved));
    if (Conference.Options.bVideoEnabled)
        Pool->VideoPoolWrapper = MakeShared<FVideoStreamPoolWrapper>(Dispatcher, Pool->VideoTranslator, Weak,
                                                                     std::move(Handlers.VideoPresented),
                                                                     std::move(Handlers.VideoRemoved), false);
    else
        Pool->VideoPoolWrapper = MakeShared<FNullVideoStreamPoolWrapper>();
    return Pool;
}

FReservedStreamMapping MakeReservedStreamMapping(const FAudioStreamMappingMessage& Message)
{
    FReservedStreamMapping Mapping;
    // Each owner starts with -1 beside its participant id.
    for (const auto& Member : Message.Mapping)
        Mapping.Add(ParseReservedStreamNumber(Member.Key), FReservedStreamOwner{Member.Value, -1});
    return Mapping;
}
} // namespace LibRtc
