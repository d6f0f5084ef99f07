/*
 * Hands conference notifications to the application through callbacks stored in the conference.
 * Nearly every method here goes through the same path: LIBRTC_RAISE names an entry of
 * FConferenceCallbacks, and RaiseStored copies it and invokes the copy with the conference's
 * context followed by the notification's own arguments. Participants are reduced to their ids or
 * to small descriptions on the way, so the callbacks receive no participant pointers from here.
 * Log lines stand before the callback in some methods and after it in others, which decides how
 * they interleave with whatever the callback itself logs.
 */
#include "LibRtc/Services/ClientEventSink.h"

#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
namespace
{
// Copies the stored entry, then calls it: the callback may replace the entry or end the conference.
template <typename Entry, typename... ArgTypes>
void RaiseStored(const TSharedPointer<FConference>& Conference, Entry FConferenceCallbacks::*Member, ArgTypes&&... Args)
{
    // Conference is dereferenced without a check here, so callers must pass a set pointer even
    // when no callback is stored.
    const Entry Copy = Conference->Callbacks.*Member;
    // Context is the first argument of every callback. Forwarding keeps lvalues as references,
    // which is what lets the reconnect request below hand over a local variable for the callback
    // to write to.
    Copy.Invoke(Conference->Context, std::forward<ArgTypes>(Args)...);
}

// Fixes the category to Core, so the methods below supply just a pattern and its values; {0}
// stands for the first value.
template <typename... ArgTypes> void Verbose(const char16_t* Pattern, const ArgTypes&... Args)
{
    FLogger::LogVerbose(ELogCategory::Core, Pattern, Args...);
}

// Turns a bool into a number for the log patterns: a muted state of true is logged as 1, false as
// 0.
int32 Flag(bool bValue)
{
    return bValue ? 1 : 0;
}
} // namespace

// Expects a local variable or parameter called Conference in the calling method. The ## before
// __VA_ARGS__ drops the preceding comma when an entry takes no further arguments, as in
// LIBRTC_RAISE(PushAudioStarted). A name that isn't a member of FConferenceCallbacks fails to
// compile.
#define LIBRTC_RAISE(Name, ...) RaiseStored(Conference, &FConferenceCallbacks::Name, ##__VA_ARGS__)

void FClientEventSink::ConferenceConnected(const TSharedPointer<FConference>& Conference,
                                           const FConferenceConnectedInfo& Details)
{
    LIBRTC_RAISE(ConferenceConnected, Details);
    Verbose(u"The conference connection has been established");
}

void FClientEventSink::ConferenceDisconnected(const TSharedPointer<FConference>& Conference)
{
    LIBRTC_RAISE(ConferenceDisconnected);
    Verbose(u"The conference connection has been terminated");
}

void FClientEventSink::ConferenceError(const TSharedPointer<FConference>& Conference, int32 Code,
                                       const FWideString& Text)
{
    // The callback runs while the status is still the old one, so an application that reads it
    // from inside the callback sees the state in which the error happened.
    LIBRTC_RAISE(ConferenceError, Code, Text);
    Verbose(u"The conference error has been occurred: {0}", Code);
    // The status is read after the callback, not before it. If the callback has already moved the
    // conference on from Involved, that newer status stays; with any status other than Involved,
    // an error changes nothing here.
    if (Conference->Status == EConferenceStatus::Involved)
        Conference->SetStatus(EConferenceStatus::Awaited);
}

void FClientEventSink::OnConferenceMigrationStarted(const TSharedPointer<FConference>& Conference,
                                                    const FWideString& Url, const FWideString& Room)
{
    LIBRTC_RAISE(OnConferenceMigrationStarted, Url, Room);
    Verbose(u"Conference started migration");
}

void FClientEventSink::OnConferenceMigrationFinished(const TSharedPointer<FConference>& Conference, int32 Code)
{
    // Code goes to the callback alone. The log line is the same for every value, so it doesn't
    // tell how the migration ended.
    LIBRTC_RAISE(OnConferenceMigrationFinished, Code);
    Verbose(u"Conference finished migration");
}

void FClientEventSink::OnReconnectionStarted(const TSharedPointer<FConference>& Conference, int32 Code)
{
    // The stored entry's name differs from the method's: it has Conference in it, as does the one
    // for the finished reconnection.
    LIBRTC_RAISE(OnConferenceReconnectionStarted, Code);
    Verbose(u"Conference started reconnection");
}

void FClientEventSink::OnReconnectionFinished(const TSharedPointer<FConference>& Conference, int32 Code)
{
    LIBRTC_RAISE(OnConferenceReconnectionFinished, Code);
    Verbose(u"Conference finished reconnection");
}

bool FClientEventSink::OnConferenceForceReconnectRequested(const TSharedPointer<FConference>& Conference)
{
    // Starts as false, so with no callback stored the request is answered with false.
    bool bAccept = false;
    // bAccept is passed as an lvalue and reaches the entry as a reference. Passing a temporary or
    // a literal instead would leave no way to get the answer back.
    LIBRTC_RAISE(OnConferenceForceReconnectRequested, bAccept);
    Verbose(u"The conference force reconnect requested: {0}", Flag(bAccept));
    return bAccept;
}

void FClientEventSink::OnConnectionState(const TSharedPointer<FConference>& Conference, bool bFirst, bool bSecond)
{
    // The preprocessor splits the braced initializer at its comma, since braces don't protect
    // commas in macro arguments, but __VA_ARGS__ puts the two halves back together. The temporary
    // lives until the callback has returned.
    LIBRTC_RAISE(OnConnectionState, FConnectionStateInfo{bFirst, bSecond});
}

void FClientEventSink::OnSignalingConnectionEstablished(const TSharedPointer<FConference>& Conference,
                                                        const FConferenceSignalingInfo& Info)
{
    LIBRTC_RAISE(OnConferenceSignalingConnectionEstablished, Info);
}

void FClientEventSink::ParticipantsConnected(const TSharedPointer<FConference>& Conference,
                                             const TArray<TSharedPointer<FParticipant>>& Participants)
{
    Verbose(u"The number of additional participants: {0}", Participants.Num());
    TArray<FParticipantDescription> Descriptions;
    // Reserves one slot for each participant, so the loop doesn't have to grow the array: three
    // participants give three descriptions, in the same order.
    Descriptions.Reserve(Participants.Num());
    for (const TSharedPointer<FParticipant>& Participant : Participants)
        Descriptions.Add(FParticipantDescription{Participant->Id, Participant->Metadata});
    // Raised for an empty list too; the callback then gets an empty array.
    LIBRTC_RAISE(ParticipantsConnected, Descriptions);
}

void FClientEventSink::ParticipantsDisconnected(const TSharedPointer<FConference>& Conference,
                                                const TArray<FWideString>& Ids)
{
    Verbose(u"The number of participants left: {0}", Ids.Num());
    // The ids are passed on as received and not looked up in the conference, so it doesn't matter
    // whether the participants' records still exist.
    LIBRTC_RAISE(ParticipantsDisconnected, Ids);
}

void FClientEventSink::OwnAudioMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted)
{
    Verbose(u"Own audio mute state remotely changed to : {0}", Flag(bMuted));
    // Comes after the log line, so the new state is on record before the application reacts to it.
    LIBRTC_RAISE(OwnAudioMuteStateRemotelyChanged, bMuted);
}

void FClientEventSink::OwnVideoMuteStateRemotelyChanged(const TSharedPointer<FConference>& Conference, bool bMuted)
{
    Verbose(u"Own video mute state remotely changed to : {0}", Flag(bMuted));
    LIBRTC_RAISE(OwnVideoMuteStateRemotelyChanged, bMuted);
}

void FClientEventSink::UserSpeaking(const TSharedPointer<FConference>& Conference, bool bSpeaking)
{
    LIBRTC_RAISE(UserSpeaking, bSpeaking);
    Verbose(u"User speaking state changed to : {0}", Flag(bSpeaking));
}

void FClientEventSink::ParticipantSpeaking(const TSharedPointer<FConference>& Conference,
                                           const TSharedPointer<FParticipant>& Participant, bool bSpeaking)
{
    // The id is passed in place of the participant pointer. Participant is dereferenced without a
    // check, here and in the other participant notifications, so it must be set.
    LIBRTC_RAISE(ParticipantSpeaking, Participant->Id, bSpeaking);
    Verbose(u"Participant speaking state changed to : {0}", Flag(bSpeaking));
}

void FClientEventSink::ParticipantAudioOpened(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantAudioOpened, Participant->Id);
    // Participant is read again after the callback, so the caller's pointer has to stay valid
    // while the callback runs, even if the application drops the participant there. The id is
    // logged in abbreviated form; the callback gets it in full.
    Verbose(u"The participant ('{0}') audio channel is opened remotely", AbbreviateForLog(Participant->Id));
}

// The unnamed last parameter, the previous publication state, is neither logged nor forwarded. The
// same goes for the data and video variants below.
void FClientEventSink::ParticipantAudioClosed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantAudioClosed, Participant->Id);
    Verbose(u"The participant ('{0}') audio channel publication has been closed remotely",
            AbbreviateForLog(Participant->Id));
}

void FClientEventSink::ParticipantDataOpened(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantDataOpened, Participant->Id);
    Verbose(u"The participant ('{0}') data channel is opened remotely", AbbreviateForLog(Participant->Id));
}

void FClientEventSink::ParticipantDataClosed(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantDataClosed, Participant->Id);
    Verbose(u"The participant ('{0}') data channel publication has been closed remotely",
            AbbreviateForLog(Participant->Id));
}

void FClientEventSink::ParticipantVideoOpened(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantVideoOpened, Participant->Id);
    Verbose(u"The participant ('{0}') video channel is opened remotely", AbbreviateForLog(Participant->Id));
}

void FClientEventSink::ParticipantVideoClosed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant, int32)
{
    LIBRTC_RAISE(ParticipantVideoClosed, Participant->Id);
    Verbose(u"The participant ('{0}') video channel publication has been closed remotely",
            AbbreviateForLog(Participant->Id));
}

void FClientEventSink::ParticipantAudioMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                        const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                        int32 Reason)
{
    // The callback gets the mute state and the reason together, while the log line below shows the
    // state alone.
    LIBRTC_RAISE(ParticipantAudioMuteStateChanged, Participant->Id, bMuted, Reason);
    Verbose(u"Participant audio mute state changed to : {0}", Flag(bMuted));
}

void FClientEventSink::ParticipantVideoMuteStateChanged(const TSharedPointer<FConference>& Conference,
                                                        const TSharedPointer<FParticipant>& Participant, bool bMuted,
                                                        int32 Reason)
{
    LIBRTC_RAISE(ParticipantVideoMuteStateChanged, Participant->Id, bMuted, Reason);
    Verbose(u"Participant video mute state changed to : {0}", Flag(bMuted));
}

void FClientEventSink::ParticipantVideoScreencastChanged(const TSharedPointer<FConference>& Conference,
                                                         const TSharedPointer<FParticipant>& Participant,
                                                         bool bScreencast)
{
    // The flag is passed on as given. Nothing here compares it with an earlier value, so a
    // repeated notification raises the callback again.
    LIBRTC_RAISE(ParticipantVideoScreencastChanged, Participant->Id, bScreencast);
    Verbose(u"Participant video screencast state changed to : {0}", Flag(bScreencast));
}

void FClientEventSink::OwnAudioFailed(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FAudioChannel>&, int32 Reason)
{
    // Logged ahead of the callback, so the failure is on record even if the callback tears the
    // conference down.
    FLogger::LogError(ELogCategory::Core, u"Own audio channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(OwnAudioFailed, Reason);
}

void FClientEventSink::OwnDataFailed(const TSharedPointer<FConference>& Conference,
                                     const TSharedPointer<FConferenceDataChannel>&, int32 Reason)
{
    Verbose(u"Own data channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(OwnDataFailed, Reason);
}

void FClientEventSink::OwnVideoFailed(const TSharedPointer<FConference>& Conference,
                                      const TSharedPointer<FVideoChannel>&, int32 Reason)
{
    Verbose(u"Own video channel has been failed with reason: {0}", Reason);
    // The channel parameter is unnamed because the application learns just the reason, not which
    // channel object failed.
    LIBRTC_RAISE(OwnVideoFailed, Reason);
}

void FClientEventSink::ParticipantAudioFailed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant,
                                              const TSharedPointer<FAudioChannel>&, int32 Reason)
{
    FLogger::LogError(ELogCategory::Core, u"The participant audio channel has been failed with reason: {0}", Reason);
    // The participant's id tells the application whose channel failed; the channel object itself
    // isn't passed on.
    LIBRTC_RAISE(ParticipantAudioFailed, Participant->Id, Reason);
}

void FClientEventSink::ParticipantDataFailed(const TSharedPointer<FConference>& Conference,
                                             const TSharedPointer<FParticipant>& Participant,
                                             const TSharedPointer<FConferenceDataChannel>&, int32 Reason)
{
    Verbose(u"The participant data channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(ParticipantDataFailed, Participant->Id, Reason);
}

void FClientEventSink::ParticipantVideoFailed(const TSharedPointer<FConference>& Conference,
                                              const TSharedPointer<FParticipant>& Participant,
                                              const TSharedPointer<FVideoChannel>&, int32 Reason)
{
    Verbose(u"The participant video channel has been failed with reason: {0}", Reason);
    LIBRTC_RAISE(ParticipantVideoFailed, Participant->Id, Reason);
}

// The two log lines bracket the callback, as in the three methods that follow. A first line
// without its second means that the callback hasn't returned. Both are written even when no
// callback is stored.
void FClientEventSink::PushAudioStarted(const TSharedPointer<FConference>& Conference)
{
    Verbose(u"Starting to push audio...");
    LIBRTC_RAISE(PushAudioStarted);
    Verbose(u"Pushing audio has started.");
}

void FClientEventSink::PushAudioStopped(const TSharedPointer<FConference>& Conference)
{
    Verbose(u"Stopping to push audio...");
    LIBRTC_RAISE(PushAudioStopped);
    Verbose(u"Pushing audio has stopped.");
}

void FClientEventSink::PopAudioStarted(const TSharedPointer<FConference>& Conference)
{
    Verbose(u"Starting to pop audio...");
    LIBRTC_RAISE(PopAudioStarted);
    Verbose(u"Popping audio has started.");
}

void FClientEventSink::PopAudioStopped(const TSharedPointer<FConference>& Conference)
{
    Verbose(u"Stopping to pop audio...");
    LIBRTC_RAISE(PopAudioStopped);
    Verbose(u"Popping audio has stopped.");
}

void FClientEventSink::OnParticipantFrame(const TSharedPointer<FConference>& Conference, const FWideString& StreamId,
                                          const FAudioFrame& Frame)
{
    // The copy is made under the entry's lock and called outside it.
    LIBRTC_RAISE(ParticipantAudioFrame, StreamId, Frame);
}

void FClientEventSink::OnReadyToSendData(const TSharedPointer<FConference>& Conference)
{
    // Carries no arguments beyond the context and writes no log line.
    LIBRTC_RAISE(ReadySendData);
}

void FClientEventSink::OnDataChunkReceived(const TSharedPointer<FConference>&,
                                           const TSharedPointer<TArray<uint8>>& Chunk)
{
    // A null chunk is logged as size 0, the same as an empty one, so the log can't tell them
    // apart.
    FLogger::LogVeryVerbose(ELogCategory::Core, u"Data received data chunk size: {0}", Chunk ? Chunk->Num() : 0);
}

void FClientEventSink::OnDataReceived(const TSharedPointer<FConference>& Conference, const FWideString& SenderId,
                                      const TArray<uint8>& Data)
{
    // Delivers the payload with its sender's id. It isn't logged, unlike the chunks reported
    // through OnDataChunkReceived.
    LIBRTC_RAISE(DataReady, SenderId, Data);
}

#undef LIBRTC_RAISE
} // namespace LibRtc
