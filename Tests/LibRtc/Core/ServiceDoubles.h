/// \file The channel service as the core's own tests drive it: the real service, noting each conference hook in
/// the scenario's journal, with the data and video sends answered from a script so that the managers' handling of
/// each answer can be provoked; and the conference service answering from a script, for the manager's forwarding.
#pragma once

#include "LibRtc/Core/TransportStandIn.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "LibRtc/Services/ConferenceService.h"

namespace TavTest
{
class FJournalChannelService : public LibRtc::FChannelService
{
public:
    using FConferenceRef = const TSharedPointer<LibRtc::FConference>&;

    int32 SendDataChunk(TSharedPointer<LibRtc::FDataChannel>&& Channel, LibRtc::FDataChunkView Chunk,
                        const LibRtc::FDataSendOptions&, uint64& OutTaken) override
    {
        const TSharedPointer<LibRtc::FDataChannel> Taken = std::move(Channel);
        ++DataSends;
        OutTaken = 0;
        if (SendResult == 0)
            OutTaken = SendTaken.value_or(static_cast<uint64>(Chunk.Size));
        return SendResult;
    }
    bool SendVideoFrame(TSharedPointer<LibRtc::FVideoChannel>&& Channel,
                        const TSharedPointer<LibRtc::FVideoFrame>&) override
    {
        const TSharedPointer<LibRtc::FVideoChannel> Taken = std::move(Channel);
        ++VideoSends;
        return bVideoAnswer;
    }

#define TAV_NOTED(Name, Params, Args)                                                                                  \
    void Name Params override                                                                                          \
    {                                                                                                                  \
        Note(u"" #Name);                                                                                               \
        FChannelService::Name Args;                                                                                    \
    }
    TAV_NOTED(MuteVideo,
              (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(MuteAudio,
              (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, std::optional<int32> Reason,
               LibRtc::FResultCompletion Done),
              (C, Ch, Reason, std::move(Done)))
    TAV_NOTED(UnmuteVideo,
              (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(UnmuteAudio,
              (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, LibRtc::FResultCompletion Done),
              (C, Ch, std::move(Done)))
    TAV_NOTED(RemoteMuteVideo, (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, int32 V), (C, Ch, V))
    TAV_NOTED(RemoteMuteAudio, (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch), (C, Ch))
    TAV_NOTED(RemoteUnmuteVideo, (FConferenceRef C, const TSharedPointer<LibRtc::FVideoChannel>& Ch, int32 V),
              (C, Ch, V))
    TAV_NOTED(RemoteUnmuteAudio, (FConferenceRef C, const TSharedPointer<LibRtc::FAudioChannel>& Ch, int32 V),
              (C, Ch, V))
    TAV_NOTED(UpdateAEC, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdateNS, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdateAGC, (FConferenceRef C, bool bOn), (C, bOn))
    TAV_NOTED(UpdatePreferredQuality,
              (FConferenceRef C, const TSharedPointer<LibRtc::FParticipant>& P,
               const TSharedPointer<LibRtc::FIncomingVideoChannel>& Ch, int32 W, int32 H, int32 F,
               LibRtc::FResultCompletion Done),
              (C, P, Ch, W, H, F, std::move(Done)))
    TAV_NOTED(UpdateUserPosition, (FConferenceRef C, const float (&Where)[3]), (C, Where))
    TAV_NOTED(StartAudioPushIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StopAudioPushIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StartAudioPopIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
    TAV_NOTED(StopAudioPopIfNeeded, (FConferenceRef C, bool bFlag), (C, bFlag))
#undef TAV_NOTED

    TSharedPointer<LibRtc::FStandInJournal> Journal;
    int32 SendResult = 0;
    std::optional<uint64> SendTaken;
    bool bVideoAnswer = true;
    int32 DataSends = 0;
    int32 VideoSends = 0;

private:
    void Note(const char16_t* Name)
    {
        if (Journal)
            Journal->Note(Name);
    }
};

// The client-event sink noting the operations whose order against the channel hooks the core's tests check.
class FJournalClientEventSink final : public LibRtc::FClientEventSink
{
public:
    void ConferenceError(const TSharedPointer<LibRtc::FConference>& Conference, int32 Code,
                         const FWideString& Text) override
    {
        if (Journal)
            Journal->Note(u"ConferenceError", FWideString::Sprintf(u"%d", Code));
        FClientEventSink::ConferenceError(Conference, Code, Text);
    }
    bool OnConferenceForceReconnectRequested(const TSharedPointer<LibRtc::FConference>& Conference) override
    {
        if (Journal)
            Journal->Note(u"OnConferenceForceReconnectRequested");
        return FClientEventSink::OnConferenceForceReconnectRequested(Conference);
    }
    void ParticipantsDisconnected(const TSharedPointer<LibRtc::FConference>& Conference,
                                  const TArray<FWideString>& Ids) override
    {
        if (Journal)
            Journal->Note(u"ParticipantsDisconnected");
        FClientEventSink::ParticipantsDisconnected(Conference, Ids);
    }

    TSharedPointer<LibRtc::FStandInJournal> Journal;
};

class FScriptedConferenceService final : public LibRtc::FConferenceService
{
public:
    int32 GetConferenceState(const TSharedPointer<LibRtc::FConference>& Conference,
                             LibRtc::FConferenceStateCompletion Completion) override
    {
        ++Calls;
        if (Answer == 0 && Completion.IsBound())
        {
            LibRtc::FConferenceStateRecord State;
            State.Status = static_cast<int32>(Conference->Status);
            Completion(Conference->Context, State);
        }
        return Answer;
    }
    int32 GetParticipantState(const TSharedPointer<LibRtc::FConference>& Conference, const FWideString& ParticipantId,
                              LibRtc::FParticipantStateCompletion Completion) override
    {
        ++Calls;
        LastParticipantId = ParticipantId;
        if (Answer == 0 && Completion.IsBound())
        {
            LibRtc::FParticipantStateRecord State;
            State.Id = ParticipantId;
            Completion(Conference->Context, State);
        }
        return Answer;
    }
    int32 ChangeParticipantBlockState(const TSharedPointer<LibRtc::FConference>&, FWideString ParticipantId,
                                      bool bBlocked) override
    {
        ++Calls;
        LastParticipantId = std::move(ParticipantId);
        bLastBlocked = bBlocked;
        return Answer;
    }

    int32 Answer = 0;
    int32 Calls = 0;
    FWideString LastParticipantId;
    bool bLastBlocked = false;
};
} // namespace TavTest
