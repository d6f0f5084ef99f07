/// \file Fuzzes the media server's control texts into the dispatcher: no crash, no leak, and every message that is
/// accepted writes back (where the client has a writer for its type) to JSON that reads again to the same record.
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "LibRtc/MediaService/MediaServiceClient.h"

#include <cstdlib>

namespace
{
template <typename MessageType>
void CheckRewrite(const MessageType& Message, bool (*Same)(const MessageType&, const MessageType&))
{
    const FWideString Text = LibRtc::SerializeControlMessage(Message);
    MessageType Again;
    if (Text.IsEmpty() || !LibRtc::ReadControlMessageText(Text, Again) || !Same(Message, Again))
        std::abort();
}

void CheckParses(const FWideString& Text)
{
    FJsonVariant Value;
    if (Text.IsEmpty() || !FJsonVariant::ParseWideText(Text, Value))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    // The lines are still formatted (the LibRtc level admits them); the engine category keeps them off the queue.
    static const bool bQuiet = (LogTAVRTC.SetVerbosity(EVerbosity::Error), true);
    (void)bQuiet;
    static TSharedPointer<FMediaServiceClient> Client = []
    {
        TSharedPointer<FMediaServiceClient> Made = MakeShared<FMediaServiceClient>();
        FControlMessageHandlers& Slots = Made->Handlers;
        Slots.UserLeft = [](const TSharedPointer<FConference>&, const TSharedPointer<FUserLeftMessage>& Message)
        {
            CheckRewrite<FUserLeftMessage>(*Message, [](const FUserLeftMessage& A, const FUserLeftMessage& B)
                                           { return A.UserToken == B.UserToken; });
        };
        Slots.MuteAudio = [](const TSharedPointer<FConference>&, const TSharedPointer<FMuteAudioMessage>& Message)
        {
            CheckRewrite<FMuteAudioMessage>(
                *Message, [](const FMuteAudioMessage& A, const FMuteAudioMessage& B)
                { return A.IsMuted == B.IsMuted && A.UserToken == B.UserToken && A.ReasonEnum == B.ReasonEnum; });
        };
        Slots.AudioOnly = [](const TSharedPointer<FConference>&, const TSharedPointer<FAudioOnlyMessage>& Message)
        {
            CheckRewrite<FAudioOnlyMessage>(*Message,
                                            [](const FAudioOnlyMessage& A, const FAudioOnlyMessage& B) {
                                                return A.IsAudioOnly == B.IsAudioOnly && A.UserToken == B.UserToken &&
                                                       A.ReasonEnum == B.ReasonEnum;
                                            });
        };
        // The other records have no writer of their own: their strings go out in one the client has.
        Slots.JoinRes = [](const TSharedPointer<FConference>&, const TSharedPointer<FJoinResMessage>& Message)
        {
            FJoinMessage Join;
            Join.UserToken = Message->UserToken;
            Join.Options = Message->Options;
            Join.Video.Codecs = Message->VideoCodecs.GetValueOr(TArray<FWideString>());
            CheckParses(SerializeControlMessage(Join));
            for (const FWideString& User : Message->Users)
            {
                FUserJoinedMessage Peer;
                ReadControlMessageText(User, Peer);
            }
        };
        Slots.UserJoined = [](const TSharedPointer<FConference>&, const TSharedPointer<FUserJoinedMessage>& Message)
        {
            FJoinMessage Join;
            Join.UserToken = Message->UserToken;
            Join.Status = Message->Status;
            CheckParses(SerializeControlMessage(Join));
        };
        // The gate runs every event at once.
        Made->EventGate = [](const TSharedPointer<FConference>& State, FMediaServiceEvent&& Event)
        {
            if (Event.Name.IsEmpty() || !Event.Callable.IsBound())
                std::abort();
            Event.Callable(State);
        };
        return Made;
    }();
    static const TSharedPointer<FConference> State =
        MakeShared<FConference>(FConferenceContext{1, 1}, FWideString(u"me"), 0, FConferenceOptions(), FAudioSettings(),
                                FConferenceCallbacks(), MakeShared<FMessageIdSource>());
    Client->OnMessageDeserialized(State, FromUtf8(reinterpret_cast<const char*>(Data), static_cast<int32>(Size)));
    return 0;
}
