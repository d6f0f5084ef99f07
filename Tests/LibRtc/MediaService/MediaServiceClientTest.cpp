/*
 * Feeds JSON texts to the media service client's receive path and typed messages to its send path,
 * and judges both mainly by the exact log lines they leave. A received text is parsed, matched to
 * a handler slot by its type and then, except for the join response, passed as a named event to
 * the gate. The fixture's gate stores these events, so a handler runs when a test calls the event
 * itself. Each test sets the slots it needs, since the fixture empties them all. Reading the log
 * lines also starts a new count, so every comparison covers the steps since the last read.
 */
#include "LibRtc/MediaService/MediaServiceClient.h"

#include "Tests/LibRtc/MediaService/MediaServiceTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the unity batch's other files must not see LibRtc's names unqualified.
namespace MediaDispatchTests
{
using namespace LibRtc;
using TavTest::FMediaServiceLogTest;

namespace
{
class MediaServiceDispatch : public FMediaServiceLogTest
{
protected:
    void SetUp() override
    {
        FMediaServiceLogTest::SetUp();
        Client = MakeShared<FMediaServiceClient>();
        // Only the slots a test sets act.
        Client->Handlers = FControlMessageHandlers();
        // The gate holds every event, as while a join is outstanding.
        Client->EventGate = [this](FConferenceRef, FMediaServiceEvent&& Event) { Held.push_back(std::move(Event)); };
    }
    void Receive(const std::u16string& Text) { Client->OnMessageDeserialized(State, FWideString(Text.c_str())); }

    TSharedPointer<FConference> State = TavTest::MakeMediaConference();
    TSharedPointer<FMediaServiceClient> Client;
    // Events in order of arrival. Nothing runs them by itself; a test calls Callable with the
    // conference.
    std::vector<FMediaServiceEvent> Held;
};

// The three ways a message can fail: no readable type, a type the client doesn't know, and a known
// type whose members can't be read. The whole line is compared, so these texts change together
// with the client's. The message body is expected as a placeholder, even for the case that carries
// a "secret" member.
const std::u16string InvalidOrUnknownLine = u"LibRTCMediaService: Invalid or unknown control message \"<Redacted>\"";
const std::u16string UnsupportedLine = u"LibRTCMediaService: Usupported control message \"<Redacted>\"";
const std::u16string InvalidLine = u"LibRTCMediaService: Invalid control message \"<Redacted>\"";
} // namespace

TEST_F(MediaServiceDispatch, FailureLines)
{
    struct FCase
    {
        const char16_t* Text;
        std::vector<std::u16string> Lines;
    };
    // The first five have no usable type: a number, none at all, no JSON, an array at the root and
    // a text that breaks off. A known type with a bad member logs two lines, the invalid one and
    // then the unsupported one.
    const FCase Cases[] = {
        {u"{\"type\":7,\"user_token\":\"p\"}", {InvalidOrUnknownLine}},
        {u"{\"user_token\":\"p\"}", {InvalidOrUnknownLine}},
        {u"not json at all", {InvalidOrUnknownLine}},
        {u"[{\"type\":\"user_left\"}]", {InvalidOrUnknownLine}},
        {u"{\"type\":\"user_left\",", {InvalidOrUnknownLine}},
        {u"{\"type\":\"no_such_type\",\"secret\":\"s3cr3t\"}", {UnsupportedLine}},
        {u"{\"type\":\"user_left\",\"user_token\":5}", {InvalidLine, UnsupportedLine}},
        // An unreadable join response also gives the join up.
        {u"{\"type\":\"join_res\",\"user_token\":\"me\"}",
         {InvalidLine,
          u"LibRTCMediaService: Connection error. Error: ServerInteractionFailure, Description: Failed to read the "
          u"join response",
          UnsupportedLine}},
    };
    bool bJoinResRan = false;
    // Set to show that a join response that can't be read doesn't reach its slot.
    Client->Handlers.JoinRes = [&bJoinResRan](FConferenceRef, const TSharedPointer<FJoinResMessage>&)
    { bJoinResRan = true; };
    for (const FCase& Case : Cases)
    {
        Receive(Case.Text);
        EXPECT_EQ(RtcLines(), Case.Lines) << std::string(Case.Text, Case.Text + 20);
    }
    // A message that fails must not leave an event behind in the gate either.
    EXPECT_TRUE(Held.empty());
    EXPECT_FALSE(bJoinResRan);
}

// Sends every corpus message once. The join response has to run at once, because the gate holds
// events while a join is outstanding and would otherwise hold back the very answer that ends the
// wait.
TEST_F(MediaServiceDispatch, GoldenMessagesReachTheirSlots)
{
    int32 JoinRes = 0;
    int32 UserLeft = 0;
    FWideString LeftToken;
    Client->Handlers.JoinRes = [&JoinRes](FConferenceRef, const TSharedPointer<FJoinResMessage>& Message)
    {
        ++JoinRes;
        EXPECT_EQ(Message->Ssrc.Audio, 102u);
    };
    Client->Handlers.UserLeft = [&](FConferenceRef, const TSharedPointer<FUserLeftMessage>& Message)
    {
        ++UserLeft;
        LeftToken = Message->UserToken;
    };
    for (const char* Name : TavTest::MediaCorpusNames)
    {
        const FWideString Text = TavTest::MediaCorpusText(Name);
        Client->OnMessageDeserialized(State, Text);
        const std::u16string Type(Name, Name + std::char_traits<char>::length(Name));
        // One line per message, with the type in clear and the body redacted.
        EXPECT_EQ(RtcLines(),
                  std::vector<std::u16string>{Line(u"Control message received \"" + Type + u"\" <Redacted>")})
            << Name;
    }
    // join_res ran inside the receive call; the other thirteen wait in the gate, named after their types.
    EXPECT_EQ(JoinRes, 1);
    // An assertion, as Held[0] is read next. Fourteen messages came in and one ran directly, which
    // leaves thirteen.
    ASSERT_EQ(Held.size(), 13u);
    EXPECT_EQ(std::u16string(*Held[0].Name), u"Handle message \"user_joined\"");
    EXPECT_EQ(UserLeft, 0);
    // The held events keep their records and the client.
    Client.Reset();
    for (FMediaServiceEvent& Event : Held)
        Event.Callable(State);
    EXPECT_EQ(UserLeft, 1);
    EXPECT_EQ(LeftToken, FWideString(u"peer-token"));
}

TEST_F(MediaServiceDispatch, TypesAndMembersAreCaseless)
{
    int32 JoinRes = 0;
    Client->Handlers.JoinRes = [&JoinRes](FConferenceRef, const TSharedPointer<FJoinResMessage>&) { ++JoinRes; };
    std::u16string Join = std::u16string(*TavTest::MediaCorpusText("join_res"));
    // The 17 characters are the length of the text searched for. The corpus must hold it without
    // spaces, or find gives npos and replace throws.
    Join.replace(Join.find(u"\"type\":\"join_res\""), 17, u"\"TYPE\":\"JoIn_ReS\"");
    Receive(Join);
    EXPECT_EQ(JoinRes, 1);
    Receive(u"{\"Type\":\"USER_LEFT\",\"User_Token\":\"p\"}");
    ASSERT_EQ(Held.size(), 1u);
    // Matching ignores case, but the event is named with the type as it was sent.
    EXPECT_EQ(std::u16string(*Held[0].Name), u"Handle message \"USER_LEFT\"");

    // Without a gate of its own the client's runs it at once (no join is pending); an empty slot takes the message
    // and does nothing.
    Client->EventGate = {};
    Receive(u"{\"type\":\"network_status\"}");
    const std::vector<std::u16string> Lines = RtcLines();
    // Three receive lines, one per message, and the line for direct execution last.
    ASSERT_EQ(Lines.size(), 4u);
    EXPECT_EQ(Lines.back(), Line(u"An event 'Handle message \"network_status\"' has been executed directly"));
}

// Walks through the outcomes of a send: not connected, reconnecting, sent, and both sent and
// refused with logging off.
TEST_F(MediaServiceDispatch, SendPathOutcomes)
{
    const TSharedPointer<TavTest::FRecordingControlChannel> Channel = MakeShared<TavTest::FRecordingControlChannel>();
    State->ControlSocket = Channel;

    // The socket is already set, yet the send is refused: what counts as connected is the ping
    // timer handle, set below.
    FMediaServiceClient::SendMessage(State, FUserLeftMessage{u"me"});
    EXPECT_EQ(RtcLines(),
              std::vector<std::u16string>{Line(u"Message 'user_left' not sent because conference is not connected")});

    // Reconnecting wins over connected.
    State->PingTimerHandle = 5;
    State->bReconnecting = true;
    FMediaServiceClient::SendMessage(State, FBlockMessage{u"p", true});
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"Message 'block' not sent due to reconnection")});
    EXPECT_TRUE(Channel->Sent.empty());

    State->bReconnecting = false;
    FMediaServiceClient::SendMessage(State, FSubscribeMessage{u"p", true, false, 0});
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"Message 'subscribe' has been sent. <Redacted>")});
    // The type comes first, and false and 0 are written out instead of being left out.
    EXPECT_EQ(Channel->Sent, std::vector<std::u16string>{u"{\"type\":\"subscribe\",\"sender_token\":\"p\",\"audio\":"
                                                         u"true,\"video\":false,\"message_id\":0}"});

    // The lines are VeryVerbose: off at the default level.
    ResetRtcLevels();
    FMediaServiceClient::SendMessage(State, FUserLeftMessage{u"me"});
    // The send before this line goes out and the one after it is refused, both without a log line.
    // Two texts are then on the channel: the subscribe message and the first user_left.
    State->PingTimerHandle = 0;
    FMediaServiceClient::SendMessage(State, FUserLeftMessage{u"me"});
    EXPECT_TRUE(RtcLines().empty());
    EXPECT_EQ(Channel->Sent.size(), 2u);
}
} // namespace MediaDispatchTests
