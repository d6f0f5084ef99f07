/// \file The media-service client without a socket: the failure record's tables, the event gate behind a pending
/// join, the handlers of received messages with their reason tables, one record per participant and the cap, the
/// requests over a recording channel, the join message, leaving, and the keep-alive's timers.
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpConnection.h"

#include "Tests/LibRtc/MediaService/MediaServiceTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the unity batch's other files must not see LibRtc's names unqualified.
namespace MediaLifecycleTests
{
using namespace LibRtc;

namespace
{
// Casts character by character, so it is right for ASCII text alone. The ids, URLs, host names and
// JSON the tests pass through it are ASCII; a token outside that range would come out mangled and
// fail its comparison.
std::string LifecycleNarrow(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out += static_cast<char>((*Text)[Index]);
    return Out;
}

// Holds one session, one client on a scripted connection and one conference. A test feeds JSON
// through Receive, moves time by hand with Ticks->GetTicker(1)->Tick, and compares the strings the
// bound recorders put into Events with what it expects.
class MediaServiceLifecycle : public TavTest::FMediaServiceLogTest
{
protected:
    void SetUp() override
    {
        FMediaServiceLogTest::SetUp();
        Ticks = MakeShared<FTickService>();
        // The tests step time through GetTicker(1), so session 1 has to be open before the client
        // and the tests use it. ASSERT ends the setup here when the session cannot be opened.
        ASSERT_EQ(Ticks->InitSession(1), 0);
        Rtc = MakeShared<TavTest::FScriptedRtcpClient>();
        Client = MakeShared<FMediaServiceClient>(Ticks, nullptr, Rtc);
        FConferenceOptions Options;
        // Video and data are on for every test by default. Tests about a disabled kind switch the
        // flag off on Conference->Options themselves, after the conference was made.
        Options.bVideoEnabled = true;
        Options.bDataEnabled = true;
        Conference = TavTest::MakeMediaConference(Options);
        BindRecorders();
        // Reading the log lines also takes them, so this throws away what the setup logged and a
        // test's first RtcLines() holds just its own lines. Later calls with an unused result do
        // the same before a step whose lines are compared.
        RtcLines();
    }
    void TearDown() override
    {
        // The scripted connection's callbacks hold the client.
        Rtc->Callbacks = {};
        // The conference and the client are released before their session is shut down, and the
        // base class is torn down last: SetUp in reverse.
        Conference.Reset();
        Client.Reset();
        Ticks->ShutdownSession(1);
        FMediaServiceLogTest::TearDown();
    }
    // The Bind functions take their argument by reference and swap it with what was bound, so each
    // callable needs a named variable and cannot be passed as a temporary. The recorders capture
    // the fixture by this and write fixed short texts; changing a text changes the expectations of
    // several tests.
    void BindRecorders()
    {
        // Captured by copy in the recorders, because this local is gone when they run. It reports
        // the id of the record, not the token of the message: a message for "PEER" is recorded as
        // "peer" if that is how the participant was added.
        auto Id = [](FParticipantRef Participant) { return LifecycleNarrow(Participant->Id); };
        TCallable<void(FConferenceRef, FParticipantRef, int32)> AudioMuted =
            [this, Id](FConferenceRef, FParticipantRef Participant, int32 Reason)
        { Events.push_back("audio muted " + Id(Participant) + " " + std::to_string(Reason)); };
        Client->BindParticipantAudioMutedEvent(AudioMuted);
        TCallable<void(FConferenceRef, FParticipantRef)> AudioUnmuted = [this, Id](FConferenceRef, FParticipantRef P)
        { Events.push_back("audio unmuted " + Id(P)); };
        Client->BindParticipantAudioUnmutedEvent(AudioUnmuted);
        TCallable<void(FConferenceRef, FParticipantRef, int32)> VideoMuted =
            [this, Id](FConferenceRef, FParticipantRef Participant, int32 Reason)
        { Events.push_back("video muted " + Id(Participant) + " " + std::to_string(Reason)); };
        Client->BindParticipantVideoMutedEvent(VideoMuted);
        TCallable<void(FConferenceRef, FParticipantRef)> VideoUnmuted = [this, Id](FConferenceRef, FParticipantRef P)
        { Events.push_back("video unmuted " + Id(P)); };
        Client->BindParticipantVideoUnmutedEvent(VideoUnmuted);
        TCallable<void(FConferenceRef, FParticipantRef, bool)> Screencast =
            [this, Id](FConferenceRef, FParticipantRef P, bool bOn)
        { Events.push_back("screencast " + Id(P) + (bOn ? " on" : " off")); };
        Client->BindParticipantScreencastChangedEvent(Screencast);
        TCallable<void(FConferenceRef)> Unavailable = [this](FConferenceRef)
        { Events.push_back("server unavailable"); };
        Client->BindServerUnavailableEvent(Unavailable);
        // Records the code and leaves out the details text, so tests of failures compare the
        // number alone.
        TCallable<void(FConferenceRef, int32, const FWideString&)> Failed =
            [this](FConferenceRef, int32 Code, const FWideString&)
        { Events.push_back("failed " + std::to_string(Code)); };
        Client->BindConferenceFailedEvent(Failed);
        // Writes two digits, the enabled flag first and the audio flag second: enabled with audio
        // sending off would read "secondary 10".
        TCallable<void(FConferenceRef, bool, bool)> Secondary = [this](FConferenceRef, bool bEnabled, bool bAudio)
        { Events.push_back(std::string("secondary ") + (bEnabled ? "1" : "0") + (bAudio ? "1" : "0")); };
        Client->BindSecondaryControlEvent(Secondary);
        TCallable<void(FConferenceRef)> LocalStarted = [this](FConferenceRef) { Events.push_back("local speaking"); };
        Client->BindLocalSpeakingStartedEvent(LocalStarted);
        TCallable<void(FConferenceRef)> LocalStopped = [this](FConferenceRef) { Events.push_back("local silent"); };
        Client->BindLocalSpeakingStoppedEvent(LocalStopped);
        TCallable<void(FConferenceRef, FParticipantRef)> Speaking = [this, Id](FConferenceRef, FParticipantRef P)
        { Events.push_back("speaking " + Id(P)); };
        Client->BindParticipantSpeakingStartedEvent(Speaking);
        TCallable<void(FConferenceRef)> RemoteMuted = [this](FConferenceRef) { Events.push_back("muted remotely"); };
        Client->BindLocalAudioMutedRemotelyEvent(RemoteMuted);
        TCallable<void(FConferenceRef)> RemoteUnmuted = [this](FConferenceRef)
        { Events.push_back("unmuted remotely"); };
        Client->BindLocalAudioUnmutedRemotelyEvent(RemoteUnmuted);
        TCallable<void(FConferenceRef, const FWideString&, const FWideString&)> Transfer =
            [this](FConferenceRef, const FWideString& Url, const FWideString& Ticket)
        { Events.push_back("transfer " + LifecycleNarrow(Url) + " " + LifecycleNarrow(Ticket)); };
        Client->BindTransferEvent(Transfer);
        // As the notification bridge's receivers do.
        TCallable<void(FConferenceRef, FParticipantRef)> Joined = [this, Id](FConferenceRef Target, FParticipantRef P)
        {
            // The client leaves the set of participants to the receiver of this event. Without the
            // Add, later messages for the user would find no record, and the checks on
            // Participants would see an empty set.
            Target->Participants.Add(P);
            Events.push_back("joined " + Id(P));
        };
        Client->BindParticipantJoinedEvent(Joined);
        TCallable<void(FConferenceRef, FParticipantRef)> Left = [this, Id](FConferenceRef Target, FParticipantRef P)
        {
            // Removed while the event is being delivered, so whatever the client runs after it no
            // longer finds the participant. The test of stream events counts on that.
            Target->Participants.Remove(P->Id);
            Events.push_back("left " + Id(P));
        };
        Client->BindParticipantLeftEvent(Left);
    }
    // Puts a record straight into the set: no joined event is recorded and the connection wrapper
    // gets no stream entry. Enough for messages that look a user up by token.
    void AddParticipant(const char16_t* Id) { Conference->Participants.Add(MakeShared<FParticipant>(FWideString(Id))); }
    // Enters the client where a message from the channel would, on the calling thread. What the
    // handler reports at once is in Events when this returns; what it posts to the session needs a
    // tick.
    void Receive(const std::u16string& Text) { Client->OnMessage(Conference, FWideString(Text.c_str())); }
    // A channel that counts as connected, and a wrapper with its connection whose negotiations wait for answers.
    TSharedPointer<TavTest::FRecordingControlChannel> Connect()
    {
        TSharedPointer<TavTest::FRecordingControlChannel> Channel = MakeShared<TavTest::FRecordingControlChannel>();
        // Replaces whatever channel the conference had, so calling Connect again in a loop gives
        // the next case a fresh channel and wrapper.
        Conference->ControlSocket = Channel;
        Conference->SocketEventHandles = MakeShared<FSocketEventHandles>();
        // A non-zero value with no timer behind it. It lets the leaving test see the handle go
        // back to zero without starting the keep-alive.
        Conference->PingTimerHandle = 1;
        FMediaOptions Options;
        Options.IceUfrag = u"ufrag";
        Options.IcePwd = u"pwd";
        Options.Fingerprint = u"sha-256 AB:CD";
        TSharedPointer<FRtcpStreamPool> Pool = MakeShared<FRtcpStreamPool>();
        Pool->AudioTranslator = MakeShared<FBase64AudioStreamIdTranslator>();
        Pool->VideoTranslator = MakeShared<FNullVideoStreamIdTranslator>();
        // Built with empty callbacks and with the session's own ticker, so work the wrapper posts
        // there runs when a test ticks session 1.
        TSharedPointer<FRtcpConnectionWrapper> Wrapper = MakeShared<FRtcpConnectionWrapper>(
            Ticks->GetTicker(1), Rtc, Options, FRtcpConnectionWrapper::FLocalAnswerParsed(),
            FRtcpDataChannelCallbacks(), Pool);
        // Put in place directly, without an offer or an answer. Requests that need a media
        // connection can then go out although no join response was handled.
        Wrapper->RtcpConnection = MakeShared<FRtcpConnection>();
        Conference->SetRtcpConnectionWrapper(Wrapper);
        return Channel;
    }
    // Hands over what was recorded and leaves Events empty, so each check covers just what
    // happened since the one before. A test that skips it carries old entries into its next
    // comparison.
    std::vector<std::string> TakeEvents() { return std::exchange(Events, {}); }

    TSharedPointer<FTickService> Ticks;
    TSharedPointer<TavTest::FScriptedRtcpClient> Rtc;
    TSharedPointer<FMediaServiceClient> Client;
    TSharedPointer<FConference> Conference;
    // Filled in call order, which makes comparisons check the order of events as well as their
    // content.
    std::vector<std::string> Events;
};
} // namespace

TEST(MediaServiceErrorTables, ResultCodesAndJoinStatuses)
{
    // The position is the numeric value of EMediaServiceError, so the table depends on the order
    // of the enumerators: value 3 gives 4012 and value 5 gives 4015. An enumerator inserted in the
    // middle shifts the rest, and this table must move with it.
    const int32 Codes[] = {0,    3003, 3004, 4012, 4013, 4015, 4010, 4009,      4011,
                           4014, 3007, 3005, 3006, 1000, 3001, 3002, 0x7FFFFFFF};
    for (int32 Kind = 0; Kind <= 16; ++Kind)
        EXPECT_EQ(FMediaServiceError::ToResultCode(static_cast<EMediaServiceError>(Kind)), Codes[Kind]) << Kind;
    // 17 lies past the last listed value and falls back to the same result as value 16, instead of
    // reading beyond a table.
    EXPECT_EQ(FMediaServiceError::ToResultCode(static_cast<EMediaServiceError>(17)), 0x7FFFFFFF);
    FMediaServiceError AsCode;
    // A code set by hand comes back unchanged through the member function, without a detour
    // through the table of kinds.
    AsCode.Code = 3003;
    EXPECT_EQ(AsCode.ToResultCode(), 3003);

    struct FCase
    {
        int32 Status;
        int32 Code;
        const char16_t* Message;
    };
    // Status numbers and result codes follow different orders, so neither can be computed from the
    // other: status 3 gives 4015, status 4 gives 4010. Status 5, the unlisted 99 and the negative
    // -1 share one result and one message, which fixes the fallback at both ends of the range.
    const FCase Cases[] = {
        {0, 0, u""},
        {1, 4012, u"The media server has denied the access due to generic error"},
        {2, 4013, u"The media server has denied the access due to unsupported API version"},
        {3, 4015, u"The media server has denied the access by the credential token"},
        {4, 4010, u"The media server has denied the access because the room is full"},
        {5, 0x7FFFFFFF, u"The media server has denied the access due to unexpected error"},
        {6, 4011, u"The media server has denied the access because the user token is banned"},
        {7, 4014, u"The media server has denied the access because the room not found"},
        {8, 3007, u"The signaling server has denied the access because a media server is unavailable"},
        {99, 0x7FFFFFFF, u"The media server has denied the access due to unexpected error"},
        {-1, 0x7FFFFFFF, u"The media server has denied the access due to unexpected error"},
    };
    for (const FCase& Case : Cases)
    {
        // FromJoinStatus sets the message along with the code. Details stays empty even on the
        // fallback, so the unknown number does not appear there.
        const FMediaServiceError Failure = FMediaServiceError::FromJoinStatus(Case.Status);
        EXPECT_EQ(Failure.ToResultCode(), Case.Code) << Case.Status;
        EXPECT_EQ(Failure.Message, FWideString(Case.Message)) << Case.Status;
        EXPECT_TRUE(Failure.Details.IsEmpty());
    }
}

TEST_F(MediaServiceLifecycle, EventsWaitBehindAPendingJoinInPostingOrder)
{
    std::vector<std::string> Order;
    // The tag is copied into the event because a deferred event runs after Post has returned and
    // its parameter is gone. Order may be captured by reference: it outlives the events.
    auto Post = [&](const char16_t* Name, std::string Tag)
    {
        Client->PostClientEvent(
            Conference, FMediaServiceEvent{FWideString(Name), [&Order, Tag](FConferenceRef) { Order.push_back(Tag); }});
    };
    // No join pending: at once.
    Post(u"First", "first");
    EXPECT_EQ(Order, std::vector<std::string>{"first"});
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"An event 'First' has been executed directly")});

    // Both outcomes of a join run the same steps: 0 lets the waiting events through, any other
    // code, here 4015, must drop them.
    for (const int32 Result : {0, 4015})
    {
        SCOPED_TRACE(Result);
        Order.clear();
        // A bound PendingJoinCompletion is what makes a join pending. The events posted next are
        // held back by it, even though this callable itself knows nothing of them.
        Conference->PendingJoinCompletion = [&Order](FConferenceRef, int32 Code, const FWideString&)
        { Order.push_back("join " + std::to_string(Code)); };
        Post(u"A", "a");
        Post(u"B", "b");
        EXPECT_TRUE(Order.empty());
        // Taken out and called by hand, as the end of a join would do. The callable bound above
        // records just "join", yet "a" and "b" follow it: posting an event wraps the pending
        // completion, so the queue travels inside the callable. Code that replaces the completion
        // instead of calling it loses the events waiting in it.
        FJoinCompletion Completion = std::move(Conference->PendingJoinCompletion);
        // Moving from a callable need not leave it empty. It is emptied before the call, so that
        // no join counts as pending while the deferred events run.
        Conference->PendingJoinCompletion = {};
        Completion(Conference, Result, FWideString());
        std::vector<std::u16string> Expected = {Line(u"An event 'A' has been deferred"),
                                                Line(u"An event 'B' has been deferred")};
        if (Result == 0)
        {
            // The join's own result comes first, then the events in the order they were posted. A
            // receiver therefore learns that it has joined before it hears of participants.
            EXPECT_EQ(Order, (std::vector<std::string>{"join 0", "a", "b"}));
            Expected.push_back(Line(u"A deferred event 'A' has been executed"));
            Expected.push_back(Line(u"A deferred event 'B' has been executed"));
        }
        else
        {
            // After a failed join the events are gone, and the log shows their deferral with no
            // line for an execution.
            EXPECT_EQ(Order, std::vector<std::string>{"join 4015"});
        }
        EXPECT_EQ(RtcLines(), Expected);
    }
}

TEST_F(MediaServiceLifecycle, ReasonTablesOfReceivedMessages)
{
    // The one remote user the set knows. Any token other than this one and the local "me" counts
    // as unknown in the cases below.
    AddParticipant(u"peer");
    struct FCase
    {
        const char16_t* Text;
        // In the order recorded; empty means the message must pass without an event.
        std::vector<std::string> Events;
    };
    // The wire's reason_enum and the reported reason are numbered differently. For audio, 0 gives
    // 1, 1 gives 2, 2 gives 0, 3 gives 4 and 4 gives 3; a missing member counts like 0 and the
    // unknown 9 gives 2. Video has its own table, where a missing member gives 4 although 0 gives
    // 2. Tokens and kick reasons match in any letter case. A "control_secondary" without the audio
    // member counts as audio on, hence "secondary 11".
    const FCase Cases[] = {
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"PEER\"}", {"audio muted peer 1"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":0}", {"audio muted peer 1"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":1}", {"audio muted peer 2"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":2}", {"audio muted peer 0"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":3}", {"audio muted peer 4"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":4}", {"audio muted peer 3"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer\",\"reason_enum\":9}", {"audio muted peer 2"}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":0,\"user_token\":\"peer\"}", {"audio unmuted peer"}},
        // The local user's own state only with echo; unknown tokens are ignored.
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"ME\"}", {}},
        {u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"nobody\"}", {}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":0}",
         {"video muted peer 2"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\"}", {"video muted peer 4"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":2}",
         {"video muted peer 3"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":3}",
         {"video muted peer 2"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":4}",
         {"video muted peer 0"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":5}",
         {"video muted peer 2"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":6}",
         {"video muted peer 0"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":0,\"user_token\":\"peer\",\"reason_enum\":0}",
         {"video unmuted peer"}},
        {u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"me\",\"reason_enum\":0}", {}},
        {u"{\"type\":\"screencast\",\"is_screencast\":1,\"user_token\":\"peer\"}", {"screencast peer on"}},
        {u"{\"type\":\"kick_user\",\"reason\":\"Server_Unavailable\"}", {"server unavailable"}},
        {u"{\"type\":\"kick_user\",\"reason\":\"room_unavailable\"}", {"server unavailable"}},
        {u"{\"type\":\"kick_user\",\"reason\":\"rude\"}", {"failed 4009"}},
        {u"{\"type\":\"kick_user\"}", {"failed 4009"}},
        {u"{\"type\":\"control_secondary\",\"enabled\":1}", {"secondary 11"}},
        {u"{\"type\":\"control_secondary\",\"enabled\":0,\"audio_sending_enabled\":0}", {"secondary 00"}},
        {u"{\"type\":\"speaking\",\"user_token\":\"Me\",\"is_speaking\":1}", {"local speaking"}},
        {u"{\"type\":\"speaking\",\"user_token\":\"me\",\"is_speaking\":0}", {"local silent"}},
        {u"{\"type\":\"speaking\",\"user_token\":\"peer\",\"is_speaking\":1}", {"speaking peer"}},
        {u"{\"type\":\"speaking\",\"user_token\":\"nobody\",\"is_speaking\":1}", {}},
        {u"{\"type\":\"remote_mute_audio\",\"is_muted\":1}", {"muted remotely"}},
        {u"{\"type\":\"remote_mute_audio\",\"is_muted\":0}", {"unmuted remotely"}},
        {u"{\"type\":\"subscribe_res\",\"status\":0,\"message_id\":3}", {}},
        {u"{\"type\":\"audio_streams_mapping\",\"mapping\":{\"1\":\"peer\"}}", {}},
    };
    for (const FCase& Case : Cases)
    {
        // The cases share one conference and run in sequence. No tick is needed: these handlers
        // report before Receive returns.
        Receive(Case.Text);
        EXPECT_EQ(TakeEvents(), Case.Events) << LifecycleNarrow(FWideString(Case.Text));
    }

    // With echo the local user's mute counts; with video off "audio_only" and "screencast" are ignored.
    Conference->Options.bEcho = 1;
    // Added by hand, as no joined event ran for the local user. The handler finds its record by
    // token, in the same way as a remote one.
    Conference->Participants.Add(Conference->OwnParticipant);
    Receive(u"{\"type\":\"mute_audio\",\"is_muted\":0,\"user_token\":\"me\"}");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"audio unmuted me"});
    Conference->Options.bVideoEnabled = false;
    Receive(u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer\",\"reason_enum\":0}");
    Receive(u"{\"type\":\"screencast\",\"is_screencast\":1,\"user_token\":\"peer\"}");
    EXPECT_TRUE(TakeEvents().empty());

    // "transfer" runs in the next session tick.
    Receive(u"{\"type\":\"transfer\",\"url\":\"wss://b\",\"ticket\":\"t2\"}");
    EXPECT_TRUE(TakeEvents().empty());
    // The text given to Receive no longer exists here, so the client has to keep the URL and the
    // ticket itself until the tick.
    Ticks->GetTicker(1)->Tick(0.0f);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"transfer wss://b t2"});
}

TEST_F(MediaServiceLifecycle, OneRecordPerParticipantAndACap)
{
    // The join response names the same user twice while the join waits: the second entry updates the first record,
    // which is not in the conference until its joined event ran.
    std::vector<int32> Joins;
    // Bound before the response arrives, so the events about its users are held back until the
    // join has ended.
    Conference->PendingJoinCompletion = [&Joins](FConferenceRef, int32 Code, const FWideString&)
    { Joins.push_back(Code); };
    // An entry of "users" is a string that itself contains JSON, not an object. That is why the
    // quotes are escaped twice, once for C++ and once for the outer document.
    const std::u16string User = u"\"{\\\"ssrc\\\":{\\\"video\\\":1,\\\"audio\\\":2,\\\"rtx\\\":3},"
                                u"\\\"status\\\":{\\\"is_muted\\\":1,\\\"is_audio_only\\\":0,"
                                u"\\\"is_screencast\\\":0},\\\"metadata\\\":{\\\"name\\\":\\\"P\\\"},"
                                u"\\\"user_token\\\":\\\"p\\\"}\"";
    Receive(u"{\"type\":\"join_res\",\"user_token\":\"me\",\"status\":0,\"ssrc\":{\"video\":0,\"audio\":7,"
            u"\"video_rtx\":0,\"video_sim\":[],\"video_sim_rtx\":[]},\"udp_port\":1,\"ssltcp_port\":0,"
            u"\"tcp_port\":0,\"maxaveragebitrate\":0,\"ptime\":20,\"video_max_bitrate_p2p\":0,\"options\":[],"
            u"\"ice\":{\"servers\":[],\"ufrag\":\"u\",\"pwd\":\"p\"},\"fingerprint\":{\"fingerprint\":\"sha-256 AB\"},"
            u"\"users\":[" +
            User + u"," + User + u"],\"ipv4\":\"127.0.0.1\",\"ipv6\":\"\",\"abort_on_inactivity\":false}");
    // Two users were listed and still nothing is reported: the joined, mute and screencast events
    // all wait for the join.
    EXPECT_TRUE(Events.empty());
    bool bAlreadyLine = false;
    // The log shortens the token, "p" becoming "p...p", so the expected line must be written in
    // that form.
    for (const std::u16string& Text : RtcLines())
        bAlreadyLine |= Text == Line(u"The participant with id 'p...p' has already been joined to the conference");
    EXPECT_TRUE(bAlreadyLine);
    // The connection is made, answered and connected; the join completes in the tick after.
    Ticks->GetTicker(1)->Tick(0.0f);
    Rtc->AnswerAndApply();
    Rtc->IceConnected();
    // A connected ICE transport does not complete the join by itself. The completion is posted to
    // the session and runs in the next tick, so the caller hears of it on the session's side.
    EXPECT_TRUE(Joins.empty());
    Ticks->GetTicker(1)->Tick(0.0f);
    EXPECT_EQ(Joins, std::vector<int32>{0});
    // One joined event for two entries, but each entry applies its status: muted and screencast
    // off come twice. A zero "is_audio_only" adds no video event here.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"joined p", "audio muted p 1", "screencast p off",
                                                      "audio muted p 1", "screencast p off"}));
    ASSERT_EQ(Conference->Participants.Num(), 1);
    // A new record waits in PendingParticipants until its joined event has run. That is where the
    // second entry found the first one's record, and the place must be empty again now.
    EXPECT_EQ(Conference->PendingParticipants.Num(), 0);
    EXPECT_EQ(*Conference->GetParticipantById(u"p")->Metadata.Find(FWideString(u"name")), FWideString(u"P"));
    const TSharedPointer<FRtcpConnectionWrapper> Wrapper = Conference->RtcpConnectionWrapper;
    ASSERT_TRUE(Wrapper);
    // The user listed twice has two stream entries but one record: the comparison below is between
    // pointers, so two equal copies would fail it.
    ASSERT_EQ(Wrapper->ParticipantStreams.Num(), 2);
    EXPECT_EQ(Wrapper->ParticipantStreams[0].Participant.Get(), Wrapper->ParticipantStreams[1].Participant.Get());
    EXPECT_EQ(Wrapper->ParticipantStreams[0].AudioSsrc, 2u);
    EXPECT_TRUE(Client->IsMediaConnected(Conference));
    // A "user_joined" for a known participant applies its status and adds no entry.
    Receive(u"{\"type\":\"user_joined\",\"ssrc\":{\"video\":1,\"audio\":2,\"rtx\":3},\"status\":{\"is_muted\":0,"
            u"\"is_audio_only\":0,\"is_screencast\":1},\"metadata\":{},\"user_token\":\"P\"}");
    // The token came as "P" and still met the record "p". No second "joined p" appears, and with
    // no join pending any more the events come at once.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"audio unmuted p", "screencast p on"}));
    EXPECT_EQ(Wrapper->ParticipantStreams.Num(), 2);
    // Joined again through another server, it sends from new sources: its streams take them.
    Receive(u"{\"type\":\"user_joined\",\"ssrc\":{\"video\":11,\"audio\":12,\"rtx\":13},\"status\":{\"is_muted\":0,"
            u"\"is_audio_only\":0,\"is_screencast\":1},\"metadata\":{},\"user_token\":\"p\"}");
    // The status events repeat for this message and are dropped; what matters here is the source
    // numbers checked below.
    TakeEvents();
    ASSERT_EQ(Wrapper->ParticipantStreams.Num(), 2);
    // Both entries must take the new numbers. Audio is compared first, so the message's video 11,
    // audio 12, rtx 13 reads 12, 11, 13 here. An entry left on the old sources would wait for
    // media that no longer arrives under them.
    for (const FParticipantStreamEntry& Entry : Wrapper->ParticipantStreams)
        EXPECT_EQ(std::vector<uint32>({Entry.AudioSsrc, Entry.VideoSsrc, Entry.RtxSsrc}),
                  std::vector<uint32>({12, 11, 13}));

    // "user_left" for one never known: the Warning, and the list is searched all the same.
    Receive(u"{\"type\":\"user_left\",\"user_token\":\"ghost\"}");
    Receive(u"{\"type\":\"user_left\",\"user_token\":\"P\"}");
    // Nothing is reported for "ghost", and "P" again matches the record "p". The conference is now
    // empty, which the count below relies on.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"left p"});
    EXPECT_EQ(Wrapper->ParticipantStreams.Num(), 1);

    // At most 1,000 participants: the rest are dropped with one Warning.
    Conference->Options.bAudioEnabled = false;
    Conference->Options.bVideoEnabled = false;
    // Starting from an empty set, u0 to u999 fill the 1,000 places and u1000 and u1001 are over
    // the limit. Two extra users are needed to tell one warning in total from one warning per
    // dropped user.
    for (int32 Index = 0; Index < MaxConferenceParticipants + 2; ++Index)
        Receive(u"{\"type\":\"user_joined\",\"ssrc\":{\"video\":1,\"audio\":2,\"rtx\":3},\"status\":{\"is_muted\":1,"
                u"\"is_audio_only\":0,\"is_screencast\":0},\"metadata\":{},\"user_token\":\"u" +
                std::u16string(*FWideString::Sprintf(u"%d", Index)) + u"\"}");
    // The set is filled by the joined recorder, so this also shows that a dropped user gets no
    // joined event.
    EXPECT_EQ(Conference->Participants.Num(), MaxConferenceParticipants);
    int32 CapLines = 0;
    for (const std::u16string& Text : RtcLines())
        CapLines += Text == Line(u"The conference has 1000 participants: further participants are ignored");
    EXPECT_EQ(CapLines, 1);
}

TEST_F(MediaServiceLifecycle, RequestsNeedTheMediaConnection)
{
    AddParticipant(u"peer");
    // Without a channel and a connection nothing goes out and nothing is logged.
    Client->MuteAudio(Conference, {});
    Client->SubscribeAudio(Conference, u"peer");
    Client->UpdateUserPosition(Conference, 1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(RtcLines().empty());

    // Supplies both things a request needs, the channel and the connection. The same calls as
    // before now have an effect.
    const TSharedPointer<TavTest::FRecordingControlChannel> Channel = Connect();
    FRtcpConnectionWrapper& Wrapper = *Conference->RtcpConnectionWrapper;
    Client->MuteAudio(Conference, {});
    Client->MuteAudio(Conference, 0);
    Client->MuteVideo(Conference);
    // Muting goes out as a message and needs no new negotiation; unmuting the video below does
    // start one.
    EXPECT_FALSE(Wrapper.IsNegotiating());
    Client->UnmuteVideo(Conference);
    EXPECT_TRUE(Wrapper.IsNegotiating());
    // The option changes as soon as the call is made, while the negotiation still waits for its
    // answer.
    EXPECT_FALSE(Wrapper.MediaOptions.bLocalVideoMuted);
    // Repeating the call sends the message again even though the video is already unmuted, so the
    // expected list has the same line twice.
    Client->UnmuteVideo(Conference);
    // The client keeps what is subscribed per sender and sends the whole state: this message has
    // audio false and video true, and the SubscribeAudio that follows has both true. Sending the
    // changed kind alone would switch the other one off.
    Client->SubscribeVideo(Conference, u"peer");
    Client->SubscribeAudio(Conference, u"peer");
    // Unsubscribing or blocking needs a known participant. These two calls for "nobody" send
    // nothing, while the quality request for "other" goes out without such a record.
    Client->UnsubscribeAudio(Conference, u"nobody");
    Client->ChangeParticipantBlockState(Conference, u"nobody", true);
    Client->ChangeParticipantBlockState(Conference, u"peer", true);
    Client->UpdatePreferredQuality(Conference, u"other", 640, 360, 30);
    // Whole numbers are written without a decimal part: 1, 2.5 and -3. A change of number format
    // would show in the text below.
    Client->UpdateUserPosition(Conference, 1.0f, 2.5f, -3.0f);
    Client->SendJoinUpdateMessage(Conference, u"sha-256 AB");
    Client->UnmuteAudio(Conference);
    // Fourteen calls, twelve messages: the two for "nobody" are missing. The texts are compared
    // whole, so the order of members counts too. The mute reasons run against the table for
    // received messages: a reported reason 0 is sent as 2, and a received 2 is reported as 0.
    EXPECT_EQ(Channel->Sent,
              (std::vector<std::u16string>{
                  u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"me\",\"reason_enum\":1}",
                  u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"me\",\"reason_enum\":2}",
                  u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"me\",\"reason_enum\":5}",
                  u"{\"type\":\"audio_only\",\"is_audio_only\":0,\"user_token\":\"me\",\"reason_enum\":0}",
                  u"{\"type\":\"audio_only\",\"is_audio_only\":0,\"user_token\":\"me\",\"reason_enum\":0}",
                  u"{\"type\":\"subscribe\",\"sender_token\":\"peer\",\"audio\":false,\"video\":true,\"message_id\":0}",
                  u"{\"type\":\"subscribe\",\"sender_token\":\"peer\",\"audio\":true,\"video\":true,\"message_id\":0}",
                  u"{\"type\":\"block\",\"sender_token\":\"peer\",\"block\":true}",
                  u"{\"type\":\"video_resolution\",\"user_token\":\"me\",\"sender_token\":\"other\",\"resolution\":{"
                  u"\"width\":640,\"height\":360},\"framerate\":30}",
                  u"{\"type\":\"position\",\"position\":[1,2.5,-3]}",
                  u"{\"type\":\"join_update\",\"fingerprint\":{\"fingerprint\":\"sha-256 AB\"}}",
                  u"{\"type\":\"mute_audio\",\"is_muted\":0,\"user_token\":\"me\",\"reason_enum\":0}",
              }));

    // A send on a channel that is not open is reported, not logged as sent.
    Channel->bOpen = false;
    // Drops the lines logged for the messages above, which leaves the failed send alone in the
    // comparison.
    RtcLines();
    Client->UnmuteAudio(Conference);
    // Names the type of the message but hides its content, since messages carry user tokens.
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"Message 'mute_audio' has not been sent. <Redacted>")});
}

TEST_F(MediaServiceLifecycle, JoinMessageFeaturesAndConnectionIds)
{
    FConferenceOptions Plain;
    Plain.bAudioEnabled = true;
    // The room name is what the message carries as its "ticket".
    Plain.RoomName = u"tk";
    const TSharedPointer<FConference> Bare = TavTest::MakeMediaConference(Plain);
    // Two messages for the same unchanged conference. They agree up to "connection_id", whose
    // value is made anew for each message, so the two texts as a whole must differ.
    const FWideString First = SerializeControlMessage(*Client->CreateJoinMessage(Bare));
    const FWideString Second = SerializeControlMessage(*Client->CreateJoinMessage(Bare));
    const std::string Text = LifecycleNarrow(First);
    // Position 0 means that the message starts with this text. The comparison stops where the
    // connection id begins, because its value cannot be known in advance.
    EXPECT_EQ(Text.find("{\"type\":\"join\",\"ticket\":\"tk\",\"user_token\":\"me\",\"options\":[\"subscribe\","
                        "\"rtcp_rsize\",\"new_audio_only_reasons\",\"v2\",\"unified_plan\",\"speaking\"],\"version\":"
                        "\"1.16.0-27024038\",\"device\":{\"os\":\"Windows\",\"model\":\"\",\"manufacturer\":\"\","
                        "\"online_platform_type\":\"0\"},\"status\":{\"is_muted\":1,\"audio_muted_reason\":1,"
                        "\"is_audio_only\":1,\"reason_enum\":6,\"is_screencast\":0},\"connection_id\":\""),
              0u)
        << Text;
    // Members for features not asked for are left out altogether instead of being sent as empty or
    // false.
    EXPECT_EQ(Text.find("\"data\""), std::string::npos);
    EXPECT_EQ(Text.find("\"test\""), std::string::npos);
    EXPECT_NE(First, Second);

    FConferenceOptions Full;
    // Each option switched on here and in the next lines adds one name to the list sent, seven in
    // total. The names need not resemble the flags: bDataEnabled is sent as "sctp".
    Full.bDtx = Full.bSimulcast = Full.bRtx = Full.bDataEnabled = Full.bReservedAudioStreams = true;
    Full.bEcho = 1;
    Full.bTestForceProximityRoom = true;
    Full.ForceProximityDistance = 12.5f;
    Full.ReservedAudioStreamsPoolSize = 4;
    const std::string Rich =
        LifecycleNarrow(SerializeControlMessage(*Client->CreateJoinMessage(TavTest::MakeMediaConference(Full))));
    // Compared as one piece, so the order of the names is fixed as well: "dtx" goes between
    // "subscribe" and "rtcp_rsize", the others before or after "speaking".
    EXPECT_NE(Rich.find("\"options\":[\"subscribe\",\"dtx\",\"rtcp_rsize\",\"new_audio_only_reasons\",\"v2\","
                        "\"unified_plan\",\"simulcast\",\"rtx\",\"sctp\",\"speaking\",\"echo\","
                        "\"reserved_audio_streams\",\"test_force_proximity_room\"]"),
              std::string::npos)
        << Rich;
    // The pool size and the radius travel as members of their own beside the list of names.
    EXPECT_NE(Rich.find("\"reserved_audio_streams_max_pool_size\":4"), std::string::npos) << Rich;
    EXPECT_NE(Rich.find("\"force_proximity_radius\":12.5"), std::string::npos) << Rich;
}

TEST_F(MediaServiceLifecycle, LeavingDropsAPendingJoinAndKeepAliveTimersAreReplaced)
{
    // Nothing to tear down: the leave completes at once and sends nothing.
    std::vector<std::string> Done;
    // The conference has neither a channel nor a wrapper, so the completion runs inside this call.
    // A caller must be ready for it before LeaveConference returns.
    Client->LeaveConference(Conference, [&Done](FConferenceRef, int32 Code, const FWideString& Details)
                            { Done.push_back("leave " + std::to_string(Code) + LifecycleNarrow(Details)); });
    EXPECT_EQ(Done, std::vector<std::string>{"leave 0"});

    // A join still pending is dropped without a call: the leave alone reports the end.
    Done.clear();
    // From here there is something to tear down: a channel to say goodbye on and a connection to
    // release.
    const TSharedPointer<TavTest::FRecordingControlChannel> Channel = Connect();
    Conference->PendingJoinCompletion = [&Done](FConferenceRef, int32 Code, const FWideString&)
    { Done.push_back("join " + std::to_string(Code)); };
    Client->LeaveConference(Conference, [&Done](FConferenceRef, int32 Code, const FWideString&)
                            { Done.push_back("leave " + std::to_string(Code)); });
    // The media connection is released on the signalling thread first; the leave completes in a later tick.
    EXPECT_TRUE(Done.empty());
    Ticks->GetTicker(1)->Tick(0.0f);
    // One entry and no "join": the bound join completion was dropped unused. Were it called as
    // well, the owner would hear two ends for one conference.
    EXPECT_EQ(Done, std::vector<std::string>{"leave 0"});
    // The goodbye is sent before the channel is let go, so it still reaches the recorder although
    // the conference has no socket any more.
    EXPECT_EQ(Channel->Sent, std::vector<std::u16string>{u"{\"type\":\"user_left\",\"user_token\":\"me\"}"});
    EXPECT_FALSE(Conference->ControlSocket);
    EXPECT_FALSE(Conference->RtcpConnectionWrapper);
    // Connect had set this to 1. Zero means that no keep-alive is registered.
    EXPECT_EQ(Conference->PingTimerHandle, 0u);

    // Pinging twice leaves one pair of timers.
    const TSharedPointer<FSessionTicker> Ticker = Ticks->GetTicker(1);
    // Other events may be registered in the session already, so the checks compare with this count
    // instead of with zero.
    const int32 Before = Ticker->NumEvents();
    Client->StartPinging(Conference);
    Client->StartPinging(Conference);
    // Two more events, not four: the second StartPinging removes the first pair before it adds its
    // own. Without that the older timers would go on firing with no handle left to stop them.
    EXPECT_EQ(Ticker->NumEvents(), Before + 2);
    Client->StopPinging(Conference);
    EXPECT_EQ(Ticker->NumEvents(), Before);
}
namespace
{
// Keeps the calls of one observer. The test gives the client two of these, one for audio and one
// for video, so a call that goes to the wrong kind shows up.
class FRecordingStreamObserver final : public IParticipantStreamObserver
{
public:
    void OnParticipantJoined(FConferenceRef, FParticipantRef Participant) override
    {
        Calls.push_back("joined " + LifecycleNarrow(Participant->Id));
    }
    void OnParticipantLeft(FConferenceRef, FParticipantRef Participant) override
    {
        Calls.push_back("left " + LifecycleNarrow(Participant->Id));
    }
    std::vector<std::string> Calls;
};
} // namespace

TEST_F(MediaServiceLifecycle, ParticipantStreamEventsPerEnabledKind)
{
    Connect();
    // Switched off before the join is received: the option is read when a participant's stream
    // events are made.
    Conference->Options.bVideoEnabled = false;
    const TSharedPointer<FRecordingStreamObserver> Audio = MakeShared<FRecordingStreamObserver>();
    const TSharedPointer<FRecordingStreamObserver> Video = MakeShared<FRecordingStreamObserver>();
    Client->AudioObserver = Audio;
    Client->VideoObserver = Video;
    // Builds the same recorder for three kinds. Kind is kept as a bare pointer, which is fine for
    // the string literals passed here but would dangle for a temporary string.
    auto Closed = [this](const char* Kind)
    {
        return TCallable<void(FConferenceRef, FParticipantRef)>(
            [this, Kind](FConferenceRef, FParticipantRef P)
            { Events.push_back(std::string(Kind) + " closed " + LifecycleNarrow(P->Id)); });
    };
    TCallable<void(FConferenceRef, FParticipantRef)> AudioClosed = Closed("audio");
    TCallable<void(FConferenceRef, FParticipantRef)> VideoClosed = Closed("video");
    TCallable<void(FConferenceRef, FParticipantRef)> DataClosed = Closed("data");
    Client->BindParticipantAudioClosedEvent(AudioClosed);
    Client->BindParticipantVideoClosedEvent(VideoClosed);
    Client->BindParticipantDataChannelClosedEvent(DataClosed);

    // Audio on, video off: one stream event, for audio.
    Receive(u"{\"type\":\"user_joined\",\"ssrc\":{\"video\":1,\"audio\":2,\"rtx\":3},\"status\":{\"is_muted\":0,"
            u"\"is_audio_only\":0,\"is_screencast\":0},\"metadata\":{},\"user_token\":\"peer-one\"}");
    EXPECT_EQ(Audio->Calls, std::vector<std::string>{"joined peer-one"});
    EXPECT_TRUE(Video->Calls.empty());
    // Counts log lines by a fragment they share, whatever kind they name. A second line would mean
    // that video made an event despite its option.
    int32 StreamLines = 0;
    for (const std::u16string& Text : RtcLines())
        StreamLines += Text.find(u"related to a ") != std::u16string::npos;
    EXPECT_EQ(StreamLines, 1);

    // The local user's record under another letter case gets the audio and data callbacks, not the video one.
    Conference->Options.bVideoEnabled = true;
    // A record of its own beside the conference's own participant "me", differing in letter case
    // alone. Comparing tokens exactly would take it for a remote user.
    AddParticipant(u"ME");
    // Clears what the join of "peer-one" recorded, so the next comparison starts with the leave.
    TakeEvents();
    Receive(u"{\"type\":\"user_left\",\"user_token\":\"ME\"}");
    // The kinds close before the participant is reported as left, so a receiver can still use the
    // record while it closes streams. Video was switched on again above, so its absence comes from
    // the record being the local user's and not from the option.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"audio closed ME", "data closed ME", "left ME"}));
    // Gone from the set when its stream events run: they end without effect.
    EXPECT_EQ(Audio->Calls.size(), 1u);
    EXPECT_TRUE(Video->Calls.empty());
}
TEST_F(MediaServiceLifecycle, BindersExchangeTheCallable)
{
    Connect();
    std::vector<std::string> Seen;
    TCallable<void(FConferenceRef)> First = [&Seen](FConferenceRef) { Seen.push_back("first"); };
    // After this call the client holds the new recorder and First holds the fixture's. A caller
    // can thus put the earlier binding back by binding the same variable again.
    Client->BindServerUnavailableEvent(First);
    // The argument holds what was bound before (here the fixture's recorder); binding an empty one unbinds.
    ASSERT_TRUE(First.IsBound());
    Receive(u"{\"type\":\"kick_user\",\"reason\":\"server_unavailable\"}");
    EXPECT_EQ(Seen, std::vector<std::string>{"first"});
    TCallable<void(FConferenceRef)> Empty;
    Client->BindServerUnavailableEvent(Empty);
    ASSERT_TRUE(Empty.IsBound());
    // Empty received the "first" recorder in the swap, so calling it by hand adds a second "first"
    // with no message involved.
    Empty(Conference);
    EXPECT_EQ(Seen, (std::vector<std::string>{"first", "first"}));
    Receive(u"{\"type\":\"kick_user\",\"reason\":\"server_unavailable\"}");
    // With nothing bound the same message goes through without a call, and the count stays at 2.
    EXPECT_EQ(Seen.size(), 2u);
    // The fixture's recorder went into First and was not called again; a "server unavailable" here
    // would mean that the client had kept it.
    EXPECT_TRUE(TakeEvents().empty());
}
TEST_F(MediaServiceLifecycle, ReservedAudioStreamsAndTheirMapping)
{
    // What the client asks for, the options the server returns as raw JSON, and whether reserved
    // streams are used in the end.
    struct FCase
    {
        bool bAsked;
        const char16_t* Options;
        bool bReserved;
    };
    // Reserved streams need both sides: the client's option and the server's answer. One without
    // the other falls back to ordinary streams, as in the last two cases. The first case writes
    // the name in capitals because option names match in any letter case.
    for (const FCase& Case : {FCase{true, u"[\"RESERVED_AUDIO_STREAMS\"]", true}, FCase{true, u"[]", false},
                              FCase{false, u"[\"reserved_audio_streams\"]", false}})
    {
        Conference->Options.bReservedAudioStreams = Case.bAsked;
        // One more than the two sources in the response, which provokes the line about a pool of 2
        // where 3 were expected. The difference is reported and the pool is used all the same.
        Conference->Options.ReservedAudioStreamsPoolSize = 3;
        RtcLines();
        Receive(std::u16string(u"{\"type\":\"join_res\",\"user_token\":\"me\",\"status\":0,\"ssrc\":{\"video\":0,"
                               u"\"audio\":7,\"video_rtx\":0,\"video_sim\":[],\"video_sim_rtx\":[]},\"udp_port\":1,"
                               u"\"ssltcp_port\":0,\"tcp_port\":0,\"maxaveragebitrate\":0,\"ptime\":20,"
                               u"\"video_max_bitrate_p2p\":0,\"options\":") +
                Case.Options +
                u",\"ice\":{\"servers\":[],\"ufrag\":\"u\",\"pwd\":\"p\"},\"fingerprint\":{\"fingerprint\":\"f\"},"
                u"\"users\":[],\"ipv4\":\"127.0.0.1\",\"ipv6\":\"\",\"abort_on_inactivity\":false,"
                u"\"reserved_audio_streams\":[{\"ssrc\":1234},{\"ssrc\":9}]}");
        // The wrapper and its stream pool exist as soon as the response was handled, before any
        // tick. The mapping message below can therefore be applied at once.
        const TSharedPointer<FRtcpConnectionWrapper> Wrapper = Conference->RtcpConnectionWrapper;
        ASSERT_TRUE(Wrapper && Wrapper->GetStreamPool());
        const FAudioStreamIdTranslator& Audio = *Wrapper->GetStreamPool()->AudioTranslator;
        // Video is on for this conference.
        EXPECT_EQ(Wrapper->GetStreamPool()->VideoTranslator->ParticipantIdToStreamId(u"abc"), FWideString(u"YWJj"));
        EXPECT_EQ(Wrapper->GetStreamPool()->bReservedAudioStreams, Case.bReserved);

        // The same stream id is looked up in both modes. With reserved streams it leads to the
        // participant mapped to source 1234; without them the translator returns the name it
        // carries, "ReservedPoolStream_1234".
        const FWideString Name1234(u"UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ=");
        // Source 1234 is in the reserved list, 77 is not. "peer" gets a stream, while "ghost" gets
        // an empty stream id.
        Receive(u"{\"type\":\"audio_streams_mapping\",\"mapping\":{\"1234\":\"peer\",\"77\":\"ghost\"}}");
        if (Case.bReserved)
        {
            EXPECT_TRUE(
                dynamic_cast<FReservedAudioStreamPoolWrapper*>(Wrapper->GetStreamPool()->AudioPoolWrapper.Get()));
            // Both reserved sources, 1234 and 9, count as streams although no participant is
            // mapped to 9.
            EXPECT_EQ(Audio.MakeStreamList({}).Num(), 2);
            EXPECT_EQ(Audio.StreamIdToParticipantId(Name1234), FWideString(u"peer"));
            EXPECT_TRUE(Audio.ParticipantIdToStreamId(u"ghost").IsEmpty());
            bool bSizeLine = false;
            for (const std::u16string& Text : RtcLines())
                bSizeLine |= Text.find(u"'ReservedAudioStreams' - an actual pool size (2) doesn't equal the expected "
                                       u"size (3)") != std::u16string::npos;
            EXPECT_TRUE(bSizeLine);
        }
        else
        {
            EXPECT_TRUE(dynamic_cast<FAudioStreamPoolWrapper*>(Wrapper->GetStreamPool()->AudioPoolWrapper.Get()));
            // The line about a disabled feature belongs to the case where it was asked for and
            // refused. A server that names it unasked does not concern the log.
            if (Case.bAsked)
            {
                bool bDisabledLine = false;
                for (const std::u16string& Text : RtcLines())
                    bDisabledLine |= Text == Line(u"The server 'reserved_audio_streams' functionality is disabled");
                EXPECT_TRUE(bDisabledLine);
            }
            // Ordinary streams take their id from the participant's id, so the mapping message has
            // no effect in this mode.
            EXPECT_EQ(Audio.ParticipantIdToStreamId(u"peer"), FWideString(u"cGVlcg=="));
            EXPECT_EQ(Audio.StreamIdToParticipantId(Name1234), FWideString(u"ReservedPoolStream_1234"));
        }
        // Runs what the response posted to the session before the next case replaces the wrapper.
        Ticks->GetTicker(1)->Tick(0.0f);
    }
}

TEST_F(MediaServiceLifecycle, UnreadableJoinResponseFailsThePendingJoin)
{
    Connect();
    std::vector<int32> Joins;
    Conference->PendingJoinCompletion = [&Joins](FConferenceRef, int32 Code, const FWideString&)
    { Joins.push_back(Code); };
    std::u16string Join = std::u16string(*TavTest::MediaCorpusText("join_res"));
    // Turns a number into text in an otherwise valid response. The 10 is the length of the
    // fragment found, braces included. If the stored text no longer held it, find would return
    // npos and replace would throw, so the test cannot pass on an unchanged response.
    Join.replace(Join.find(u"{\"ssrc\":7}"), 10, u"{\"ssrc\":\"seven\"}");
    Receive(Join);
    // Ends as soon as the join reports, within at most three ticks, so the test does not fix how
    // many ticks the failure takes.
    for (int32 Tick = 0; Tick < 3 && Joins.empty(); ++Tick)
        Ticks->GetTicker(1)->Tick(0.0f);
    EXPECT_EQ(Joins, std::vector<int32>{3008});
    // The wrapper that Connect had made is released as well: a join that failed leaves no media
    // connection behind.
    EXPECT_FALSE(Conference->RtcpConnectionWrapper);
}
} // namespace MediaLifecycleTests

namespace MediaLifecycleTests
{
namespace
{
// An accepted "join_res" with the given addresses, options and extra members (each a ",\"name\":..." text).
std::u16string AcceptedJoin(const std::u16string& Ipv4, const std::u16string& Ipv6, const std::u16string& Extra = u"",
                            const std::u16string& Fingerprint = u"sha-256 AB:CD", const std::u16string& Port = u"3478",
                            const std::u16string& Options = u"[]")
{
    // The arguments are pasted in as they are. Port and Options have to be JSON values, Extra has
    // to begin with its comma, and a line break in an address is written as a JSON escape:
    // "\\r\\n" in the C++ source reaches the parser as \r\n and becomes real control characters in
    // the string.
    return u"{\"type\":\"join_res\",\"user_token\":\"me\",\"status\":0,\"ssrc\":{\"video\":0,\"audio\":7,"
           u"\"video_rtx\":0,\"video_sim\":[],\"video_sim_rtx\":[]},\"udp_port\":" +
           Port +
           u",\"ssltcp_port\":443,\"tcp_port\":0,\"maxaveragebitrate\":0,\"ptime\":20,\"video_max_bitrate_p2p\":0,"
           u"\"options\":" +
           Options + u",\"ice\":{\"servers\":[],\"ufrag\":\"uf\",\"pwd\":\"pw\"},\"fingerprint\":{\"fingerprint\":\"" +
           Fingerprint + u"\"},\"users\":[],\"ipv4\":\"" + Ipv4 + u"\",\"ipv6\":\"" + Ipv6 +
           u"\",\"abort_on_inactivity\":false" + Extra + u"}";
}
} // namespace

TEST_F(MediaServiceLifecycle, AnAcceptedJoinResponseArmsTheVoiceProcessingReload)
{
    // Cleared first, so that a true afterwards can come from the response alone.
    Conference->bAudioSettingsUpdateArmed = false;
    Receive(AcceptedJoin(u"127.0.0.1", u""));
    EXPECT_TRUE(Conference->bAudioSettingsUpdateArmed);
}

TEST_F(MediaServiceLifecycle, HostsOfferedAsCandidates)
{
    // One row describes the three possible hosts in the order peer address, IPv4, IPv6. Statuses
    // and Hosts use that order too.
    struct FCase
    {
        const char* Name;
        const char16_t* Peer;
        bool bPeerAllowed;
        const char16_t* Ipv4;
        const char16_t* Ipv6;
        // As the rows show, 0 is a host that is offered, 1 one that is ignored, 2 an empty address
        // and 3 a peer address that is not allowed. In the first row the peer is offered, the
        // equal IPv4 address is ignored and IPv6 is empty: 0, 1, 2.
        int32 Statuses[3];
        std::vector<std::string> Hosts;
        const char16_t* LineSeen;
    };
    // A host is offered once even if two sources name it; the earlier one in the order wins. The
    // address of the channel's peer comes first but depends on bDirectServerHost. With no usable
    // host the list is empty, and handling the response still goes on.
    const FCase Cases[] = {
        {"ipv4 is the peer",
         u"127.0.0.1",
         true,
         u"127.0.0.1",
         u"",
         {0, 1, 2},
         {"127.0.0.1"},
         u"Ms ipv4 address is ignored"},
        {"nothing usable", u"", true, u"", u"", {2, 2, 2}, {}, u"None of available hosts might be used"},
        {"peer not allowed",
         u"10.0.0.1",
         false,
         u"10.0.0.2",
         u"::1",
         {3, 0, 0},
         {"10.0.0.2", "::1"},
         u"Local peer address is skipped"},
        {"ipv6 equals ipv4",
         u"",
         true,
         u"10.0.0.2",
         u"10.0.0.2",
         {2, 0, 1},
         {"10.0.0.2"},
         u"Ms ipv6 address is ignored"},
        // A name is never resolved, and text that could leave its SDP line never becomes a candidate.
        {"hostile addresses",
         u"",
         true,
         u"media.example",
         u"10.0.0.3\\r\\na=x",
         {2, 1, 1},
         {},
         u"Ms ipv4 address is not an IP address and is ignored"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A new channel and wrapper for each row, so the hosts of the row before cannot show up in
        // this one.
        const TSharedPointer<TavTest::FRecordingControlChannel> Channel = Connect();
        Channel->PeerAddress = Case.Peer;
        Conference->SignalingInfo.bDirectServerHost = Case.bPeerAllowed;
        // Takes the lines logged so far, as the row's own line is searched for in what follows.
        RtcLines();
        Receive(AcceptedJoin(Case.Ipv4, Case.Ipv6));
        const std::vector<std::u16string> Lines = RtcLines();
        EXPECT_NE(std::find(Lines.begin(), Lines.end(), Line(Case.LineSeen)), Lines.end());
        for (int32 Index = 0; Index < 3; ++Index)
            EXPECT_EQ(Conference->SignalingInfo.JoinValues[Index], Case.Statuses[Index]) << Index;
        // The wrapper is made whatever the hosts.
        ASSERT_TRUE(Conference->RtcpConnectionWrapper);
        std::vector<std::string> Hosts;
        for (const FWideString& Host : Conference->RtcpConnectionWrapper->MediaOptions.HostAddresses)
            Hosts.push_back(LifecycleNarrow(Host));
        EXPECT_EQ(Hosts, Case.Hosts);
        // Lets the work posted for this row finish before the next Connect replaces the
        // connection.
        Ticks->GetTicker(1)->Tick(0.0f);
    }
}

TEST_F(MediaServiceLifecycle, ServerFeaturesProximityAndVideoCodecs)
{
    // Data is not asked for, which is why no line may call "sctp" disabled below.
    Conference->Options.bDataEnabled = false;
    Conference->Options.bDtx = true;
    // Asked for here but missing from the options of the response, which produces the "disabled"
    // line. "dtx" is both asked for and returned, so it is enabled.
    Conference->Options.bTestForceProximityRoom = true;
    Conference->Options.ForceProximityDistance = 10.5f;
    Conference->Options.VideoCodecs = {FWideString(u"VP8")};
    std::vector<FConferenceSignalingInfo> Announced;
    TCallable<void(FConferenceRef, const FConferenceSignalingInfo&)> Established =
        [&Announced](FConferenceRef, const FConferenceSignalingInfo& Info) { Announced.push_back(Info); };
    Client->BindSignalingConnectionEstablishedEvent(Established);
    Connect();
    RtcLines();
    Receive(AcceptedJoin(u"10.0.0.2", u"", u",\"video\":{\"codecs\":[\"vp8\",\"AV1\"]},\"proximity\":{\"radius\":10.0}",
                         u"sha-256 AB:CD", u"3478", u"[\"DTX\",\"speaking\"]"));
    const std::vector<std::u16string> Lines = RtcLines();
    // Looks for the complete line in a copy of the log taken once. Calling RtcLines() for each
    // check would find the lines gone after the first.
    const auto Seen = [&Lines](const std::u16string& Text)
    { return std::find(Lines.begin(), Lines.end(), Line(Text)) != Lines.end(); };
    EXPECT_TRUE(Seen(u"The server 'test_force_proximity_room' functionality is disabled"));
    EXPECT_TRUE(Seen(u"The server 'speaking' functionality is enabled"));
    EXPECT_TRUE(Seen(u"The server 'dtx' functionality is enabled"));
    // A feature that was neither asked for nor returned leaves no trace in the log. The same goes
    // for "echo" in the next line.
    EXPECT_FALSE(Seen(u"The server 'sctp' functionality is disabled"));
    EXPECT_FALSE(Seen(u"The server 'echo' functionality is disabled"));
    EXPECT_TRUE(Seen(u"Extra video codec received from MS: AV1"));
    EXPECT_TRUE(Seen(u"Available conference features: [(Proximity),]"));
    bool bRadiusLine = false;
    for (const std::u16string& Text : Lines)
        bRadiusLine |= Text.find(u"'Proximity' - an actual radius (10") != std::u16string::npos &&
                       Text.find(u"doesn't equal the expected one (10.5") != std::u16string::npos;
    EXPECT_TRUE(bRadiusLine);
    ASSERT_TRUE(Conference->ProximityDistance.IsSet());
    // The server's radius is kept, not the 10.5 the client expected. 10.0 has an exact float form,
    // so comparing for equality is sound.
    EXPECT_EQ(*Conference->ProximityDistance, 10.0f);
    const FMediaOptions& Options = Conference->RtcpConnectionWrapper->MediaOptions;
    EXPECT_TRUE(Options.bUseDtx);
    // The codecs both sides name, in the server's spelling: "VP8" was asked for and "vp8" is kept,
    // while the extra "AV1" is just logged.
    EXPECT_EQ(Options.VideoCodecs, TArray<FWideString>{FWideString(u"vp8")});
    EXPECT_FALSE(Options.bVideo);
    ASSERT_EQ(Announced.size(), 1u);
    // The status of the IPv4 address is already settled when the event runs, so a receiver can
    // rely on the three values in it.
    EXPECT_EQ(Announced[0].JoinValues[1], 0);

    // The same radius logs nothing; no proximity clears the radius.
    Conference->Options.ForceProximityDistance = 10.0f;
    // The work of the first response is run before the conference gets a new connection for the
    // second.
    Ticks->GetTicker(1)->Tick(0.0f);
    Connect();
    RtcLines();
    Receive(AcceptedJoin(u"10.0.0.2", u"", u",\"proximity\":{\"radius\":10.0}"));
    for (const std::u16string& Text : RtcLines())
        EXPECT_EQ(Text.find(u"'Proximity' - an actual radius"), std::u16string::npos);
    Ticks->GetTicker(1)->Tick(0.0f);
    Connect();
    Receive(AcceptedJoin(u"10.0.0.2", u""));
    // The response before had set 10. One without a "proximity" member must clear it, or a
    // rejoined conference would go on with the radius of another room.
    EXPECT_FALSE(Conference->ProximityDistance.IsSet());
}

TEST_F(MediaServiceLifecycle, AJoinResponseThatCannotBeOfferedSafelyFailsTheJoin)
{
    struct FCase
    {
        const char* Name;
        std::u16string Fingerprint;
        std::u16string Port;
    };
    // These values would end up in the session description. The line break in the second would add
    // a candidate line of its own there, and 70000 is beyond 65535, the highest port.
    const FCase Cases[] = {
        // Any DTLS peer would otherwise be accepted.
        {"empty fingerprint", u"", u"3478"},
        {"a fingerprint with a line break", u"sha-256 AB\\r\\na=candidate:x", u"3478"},
        {"a port out of range", u"sha-256 AB:CD", u"70000"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Connect();
        std::vector<int32> Joins;
        Conference->PendingJoinCompletion = [&Joins](FConferenceRef, int32 Code, const FWideString&)
        { Joins.push_back(Code); };
        Receive(AcceptedJoin(u"10.0.0.2", u"", u"", Case.Fingerprint, Case.Port));
        // Waits for up to four ticks and stops at the first report, so the number of ticks stays
        // open.
        for (int32 Tick = 0; Tick < 4 && Joins.empty(); ++Tick)
            Ticks->GetTicker(1)->Tick(0.0f);
        // One report with 1010 in each case. The bad value ends the join instead of being dropped
        // or corrected, and the connection made by Connect is released with it.
        EXPECT_EQ(Joins, std::vector<int32>{1010});
        EXPECT_FALSE(Conference->RtcpConnectionWrapper);
    }
}
} // namespace MediaLifecycleTests

namespace MediaLifecycleTests
{
TEST_F(MediaServiceLifecycle, AMediaFailureAfterTheJoinReconnects)
{
    std::vector<int32> Started;
    TCallable<void(FConferenceRef, int32)> Reconnecting = [&Started](FConferenceRef, int32 Code)
    { Started.push_back(Code); };
    // Bound so that a reconnection can be told from a plain failure, which the fixture records as
    // "failed" in Events.
    Client->BindReconnectionStartedEvent(Reconnecting);
    Connect();
    std::vector<int32> Joins;
    Conference->PendingJoinCompletion = [&Joins](FConferenceRef, int32 Code, const FWideString&)
    { Joins.push_back(Code); };
    Receive(AcceptedJoin(u"10.0.0.2", u""));
    // The order of a successful join: a tick makes the connection, the answer is applied, ICE
    // connects, and a second tick reports the result.
    Ticks->GetTicker(1)->Tick(0.0f);
    Rtc->AnswerAndApply();
    Rtc->IceConnected();
    Ticks->GetTicker(1)->Tick(0.0f);
    // ASSERT, because the rest makes sense just for a conference that has joined: the same ICE
    // failure during a join would have a pending completion to go to.
    ASSERT_EQ(Joins, std::vector<int32>{0});
    RtcLines();

    // ICE fails later: the conference reconnects instead of only being told, and a second report changes nothing.
    Rtc->Callbacks.OnIceFailed(1011);
    Rtc->Callbacks.OnIceFailed(1011);
    // Runs more ticks than the first report alone may need, which gives a second reconnection the
    // chance to show itself.
    for (int32 Tick = 0; Tick < 3; ++Tick)
        Ticks->GetTicker(1)->Tick(0.0f);
    EXPECT_EQ(Started, std::vector<int32>{1011});
    // No "failed 1011": the application hears of the reconnection through its own event and is not
    // told that the conference has ended.
    EXPECT_TRUE(TakeEvents().empty());
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                        std::u16string(u"LibRTCCore: PeerConnection failed with error: ICE connection failed ")),
              Lines.end());
}
} // namespace MediaLifecycleTests
