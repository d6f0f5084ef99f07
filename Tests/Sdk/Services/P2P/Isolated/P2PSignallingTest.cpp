/// \file P2P signalling between two players through the local backend's messaging relay: the exact wire texts in the
/// relay's log, message ids, batched acknowledgements, resends, the window of unacknowledged messages and the send
/// ring, expiry, the relay's faults (drop, duplicate, reorder, a closed channel), and every bad envelope and payload.
/// The monotonic clock is real time plus an offset the tests move. Its own process: the account-id registry is
/// process-wide.
#include "Sdk/Services/P2P/P2PClient.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Support/P2PPlayerSupport.h"
#include "Support/TwoPlayerFixture.h"

#include <chrono>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

// Seconds added to the real steady clock. It sits at file scope because the clock seam is handed a
// plain function, which can capture no fixture. Within a test only Advance changes it, and only by
// positive steps, so driven time does not run backwards.
double GOffsetSeconds = 0.0;
// Real time goes on underneath the offset, so after Advance(5.0) at least 5 seconds have passed,
// plus whatever the ticks took. A check that something has not happened yet therefore needs a
// margin below its limit, such as 4.0 seconds for a limit of 5.
double DrivenSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + GOffsetSeconds;
}

// Distinct seeds give distinct ids because Words[2] is the seed itself, and the constant second
// word keeps every id from being all zero, which the send refuses as invalid. Seed 2 gives
// 0x22222222, 0xA5A5A5A5, 2 and 0x0F0F0F0D. The product in the first word wraps for large seeds,
// which does no harm.
FP2PSessionGuid MakeGuid(uint32 Seed)
{
    FP2PSessionGuid Guid;
    Guid.Words[0] = 0x11111111u * Seed;
    Guid.Words[1] = 0xA5A5A5A5u;
    Guid.Words[2] = Seed;
    Guid.Words[3] = 0x0F0F0F0Fu ^ Seed;
    return Guid;
}

// With the defaults the text is {"v":1,"m":3,"a":4,"s":"Game","r":0}: the two API versions become
// m and a, the socket name s and the route r. The wire test compares that text character by
// character, so a changed default here changes what it must expect.
FWideString Invitation(int32 Route = 0, const char16_t* Socket = u"Game")
{
    FP2PInvitationPayload Payload;
    Payload.MinApiVersion = 3u;
    Payload.MaxApiVersion = 4u;
    Payload.SocketName = Socket;
    Payload.RouteId = Route;
    return WriteInvitationPayload(Payload);
}

// Like the invitation but with no socket name: Acceptance(7) gives {"v":1,"m":3,"a":4,"r":7}.
FWideString Acceptance(int32 Route = 0)
{
    FP2PAcceptancePayload Payload;
    Payload.MinApiVersion = 3u;
    Payload.MaxApiVersion = 4u;
    Payload.RouteId = Route;
    return WriteAcceptancePayload(Payload);
}

// A message signalling handed to Two's peer.
struct FHanded
{
    int32 Type = 0;
    FP2PSessionGuid SessionGuid;
    FWideString Payload;
};

// One entry of the relay's log, in narrow text. Fate is the relay's own word for what it did with
// the message; the tests compare it with "relayed", "no subscriber" and "hold".
struct FRelayed
{
    std::string From;
    std::string To;
    std::string Type;
    std::string Envelope;
    std::string Fate;
};

// Drives two real players against the local backend and observes them from three sides: the
// relay's log shows what went over the wire, the tap on Two shows what signalling let through to a
// peer, and the signal records show what the sender still holds. Only Two is tapped, so messages
// from Two to One do not appear in Signals.
class P2PSignallingTest : public TavTest::FP2PTwoPlayerTest
{
protected:
    void SetUp() override
    {
        // The driven clock goes in before the base creates the players, so that no time they
        // record comes from a different clock.
        GOffsetSeconds = 0.0;
        FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
        FP2PTwoPlayerTest::SetUp();
        // A fatal failure in the base ends only the base's SetUp, and the players may then be
        // incomplete, so nothing below may touch them.
        if (HasFatalFailure())
            return;
        // The category is shared by the whole process, so TearDown has to set its level back to
        // Log for the next test.
        LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
        // Leaves go to a list of their own so that the positions and counts in Signals stay
        // predictable. The callback writes into this fixture's members and must not outlive it.
        P2POf(Two)->SetSignalTapForTesting(
            [this](const FP2PSessionGuid& Guid, int32 Type, const FWideString& Payload) {
                (Type == int32(ESignalMessageType::LeaveConnection) ? Leaves : Signals)
                    .push_back(FHanded{Type, Guid, Payload});
            });
    }
    // The base takes the players down while the driven clock is still in place. Removing the clock
    // first would make time jump back by the whole offset, up to 1000 seconds and more, under
    // objects that are still running.
    void TearDown() override
    {
        LogTAVP2P.SetVerbosity(EVerbosity::Log);
        FP2PTwoPlayerTest::TearDown();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        GOffsetSeconds = 0.0;
    }

    static TSharedPointer<FP2PClient> P2POf(const FPlayer& Player) { return Player.Component<FP2PClient>(); }
    // Null while the player has no local P2P state. PeerOf allows for that; SignalOf does not, so
    // it needs a player whose state exists.
    static TSharedPointer<FP2PLocalPlayerState> StateOf(const FPlayer& Player)
    {
        const auto* Found = P2POf(Player)->GetLocalPlayerStates().Find(Player.ProductUser.Handle);
        return Found ? *Found : TSharedPointer<FP2PLocalPlayerState>();
    }
    // The sender's signalling record of the other player.
    static TSharedPointer<FSignalRemoteState> SignalOf(const FPlayer& From, const FPlayer& To)
    {
        // Creates the record when there is none, so a result here says nothing about whether the
        // players have signalled before. It does not create sessions, so looking at Sessions
        // through it is still a true check.
        return StateOf(From)->GetOrAddSignalState(To.ProductUser);
    }
    // Null both without a local state and without a peer, so it can be polled before the first
    // message arrives and can also show that a bad message made no peer.
    static TSharedPointer<FRtcPeer> PeerOf(const FPlayer& At, const FPlayer& Remote)
    {
        const auto State = StateOf(At);
        const auto* Found = State ? State->Peers.Find(Remote.ProductUser.Handle) : nullptr;
        return Found ? *Found : TSharedPointer<FRtcPeer>();
    }
    // True means accepted, not sent: a message that has to wait in the send queue also returns
    // true. False means it was refused, for an invalid id or a full queue.
    bool Send(const FPlayer& From, const FPlayer& To, const FP2PSessionGuid& Guid, ESignalMessageType Type,
              FWideString Payload)
    {
        return P2POf(From)->SendSignalMessage(From.ProductUser, To.ProductUser, Guid, int32(Type), std::move(Payload));
    }

    // Fetches the whole log at each call, so counts taken from it are totals since the log began,
    // not since the last look. A reply that is not an array gives an empty list, which a polling
    // test sees as nothing relayed yet.
    static std::vector<FRelayed> RelayLog()
    {
        std::vector<FRelayed> Out;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/p2p/relay-log", ""));
        if (!Log.GetArray())
            return Out;
        for (const FJsonVariant& Entry : *Log.GetArray())
        {
            FRelayed Item;
            FWideString Text;
            // A field that is missing or not a string leaves its member empty, so a malformed
            // entry shows up as a failed comparison in the test.
            if (Entry.GetMember(u"from").TryGetString(Text))
                Item.From = Narrow(Text);
            if (Entry.GetMember(u"to").TryGetString(Text))
                Item.To = Narrow(Text);
            if (Entry.GetMember(u"type").TryGetString(Text))
                Item.Type = Narrow(Text);
            if (Entry.GetMember(u"envelope").TryGetString(Text))
                Item.Envelope = Narrow(Text);
            if (Entry.GetMember(u"fate").TryGetString(Text))
                Item.Fate = Narrow(Text);
            Out.push_back(Item);
        }
        return Out;
    }
    // Matches the whole type name, not a part of it, and keeps the log's order, so index 0 is the
    // first message of that type the relay saw.
    static std::vector<FRelayed> RelayedOfType(const char* Suffix)
    {
        std::vector<FRelayed> Out;
        for (const FRelayed& Item : RelayLog())
        {
            if (Item.Type == std::string("com.vaverazid.p2p.") + Suffix)
                Out.push_back(Item);
        }
        return Out;
    }
    // Must be posted before the message it is meant for is sent. With the default count of 1 a
    // dropped offer is lost once and its resend gets through. Do not read the count as a limit on
    // "hold": the batching test asks for one and expects two acknowledgements held until it posts
    // "release".
    static void RelayFault(const std::string& Type, const std::string& Action, int32 Count = 1)
    {
        Backend().Control("POST", "/control/p2p/relay",
                          "{\"type\":\"com.vaverazid.p2p." + Type + "\",\"action\":\"" + Action +
                              "\",\"count\":" + std::to_string(Count) + "}");
    }
    // Moves the monotonic clock on and ticks both players a few times.
    void Advance(double Seconds, int32 Ticks = 3)
    {
        // The clock moves in one jump before the first tick, so a timer sees the whole step at
        // once. Several intervals in one call are not several expiries: the resend test advances
        // once for each attempt.
        GOffsetSeconds += Seconds;
        Settle(Ticks);
    }
    // Ticks until a P2P line holding Part is logged (the lines taken are kept for later looks).
    bool WaitForLine(const std::u16string& Part, double Seconds = 5.0)
    {
        bool bSeen = false;
        TickUntil(
            [&]
            {
                // Taking the lines removes them from the capture, so they are stored here;
                // otherwise a line taken in one tick would be gone in the next.
                for (std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
                    Seen.push_back(std::move(Line));
                for (const std::u16string& Line : Seen)
                    bSeen |= Line.find(Part) != std::u16string::npos;
                return bSeen;
            },
            Seconds);
        // Cleared whether or not the text was found, so a second wait for the same text needs a
        // newly logged line. The repeated waits for bad acknowledgements depend on this. Other
        // lines taken during the wait are dropped too.
        Seen.clear();
        return bSeen;
    }
    std::vector<std::u16string> Seen;
    // What Two's peer was handed: leaves apart.
    std::vector<FHanded> Signals;
    std::vector<FHanded> Leaves;
    // Signed, so that it compares with sums such as Before + 1 without mixing signed and unsigned
    // values.
    int32 NumSignals() const { return int32(Signals.size()); }
    // Looks only at the lines it is given. Callers pass a fresh TakeCategoryTexts, which empties
    // the capture, so two checks on the same output must share one taken list.
    bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // Both sides have sent a request or an acceptance, so both acknowledge.
    void OpenBothWays(const FP2PSessionGuid& Guid)
    {
        // This uses up id 0 in each direction of the session and leaves one entry, the invitation,
        // in Signals. Tests that start here therefore see One's next message carry id 1, and count
        // from NumSignals() == 1.
        ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::RequestConnection, Invitation()));
        ASSERT_TRUE(TickUntil([&] { return PeerOf(Two, One) && NumSignals() == 1; }));
        ASSERT_TRUE(Send(Two, One, Guid, ESignalMessageType::AcceptConnection, Acceptance()));
        // Waiting for both lists to empty means that no old message can be resent when a test
        // later moves the clock by 5 seconds.
        ASSERT_TRUE(TickUntil(
            [&] {
                return SignalOf(One, Two)->Unacknowledged.Num() == 0 && SignalOf(Two, One)->Unacknowledged.Num() == 0;
            }));
    }
};

// Compares whole envelopes as text, so key order and the absence of spaces are part of what is
// checked, not only the values.
TEST_F(P2PSignallingTest, InvitationAndItsAcknowledgementAreExactOnTheWire)
{
    const FP2PSessionGuid Guid = MakeGuid(1);
    const std::string GuidText = Narrow(SessionGuidToString(Guid));
    ASSERT_EQ(GuidText.size(), 22u);
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::RequestConnection, Invitation()));
    ASSERT_TRUE(TickUntil([&] { return PeerOf(Two, One) && NumSignals() == 1; }));

    const std::vector<FRelayed> Requests = RelayedOfType("request_connection");
    ASSERT_EQ(Requests.size(), 1u);
    // The two v fields are separate versions: 3 belongs to the envelope, 1 to the payload inside
    // p. The id is 0 as this is the session's first message.
    EXPECT_EQ(Requests[0].Envelope,
              "{\"v\":3,\"g\":\"" + GuidText + "\",\"i\":0,\"p\":{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":0}}");
    EXPECT_EQ(Requests[0].From, One.ProductUserText());
    EXPECT_EQ(Requests[0].To, Two.ProductUserText());
    EXPECT_EQ(Requests[0].Fate, "relayed");
    const FHanded& First = Signals[0];
    EXPECT_EQ(First.Type, int32(ESignalMessageType::RequestConnection));
    EXPECT_TRUE(First.SessionGuid == Guid);
    EXPECT_EQ(Narrow(First.Payload), "{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":0}");

    // Two has sent nothing yet: it does not acknowledge, whatever the time.
    Advance(1.0, 10);
    // The one second stays well below the 5-second resend, so One's request is still a single
    // unacknowledged message when the acceptance goes out.
    EXPECT_TRUE(RelayedOfType("acknowledge_messages").empty());
    EXPECT_EQ(SignalOf(One, Two)->Unacknowledged.Num(), 1);

    // Sending anything of its own in the session is what lets Two acknowledge, so this one call
    // leads to both the acceptance and the acknowledgement of One's message 0.
    ASSERT_TRUE(Send(Two, One, Guid, ESignalMessageType::AcceptConnection, Acceptance(7)));
    ASSERT_TRUE(TickUntil([&] { return SignalOf(One, Two)->Unacknowledged.Num() == 0; }));
    const std::vector<FRelayed> Acks = RelayedOfType("acknowledge_messages");
    // Only the first acknowledgement is examined, as One may by now have acknowledged the
    // acceptance as well.
    ASSERT_FALSE(Acks.empty());
    EXPECT_EQ(Acks[0].From, Two.ProductUserText());
    // An acknowledgement has the envelope id -1, outside the session's numbering, and names the
    // message it confirms in its payload: here i is 0, the invitation.
    EXPECT_EQ(Acks[0].Envelope, "{\"v\":3,\"g\":\"" + GuidText + "\",\"i\":-1,\"p\":{\"v\":1,\"i\":0}}");
    const std::vector<FRelayed> Accepts = RelayedOfType("accept_connection");
    ASSERT_EQ(Accepts.size(), 1u);
    // The acceptance has id 0 too, because each direction of a session counts its own messages.
    EXPECT_EQ(Accepts[0].Envelope,
              "{\"v\":3,\"g\":\"" + GuidText + "\",\"i\":0,\"p\":{\"v\":1,\"m\":3,\"a\":4,\"r\":7}}");
}

TEST_F(P2PSignallingTest, AMessageNobodySubscribedForIsLoggedAsNoSubscriber)
{
    // A product user with no messaging channel: the relay passes the request on to no one, and says so.
    const FProductUserId Absent = FProductUserId::FromString(u"0000000000000000000000000000ab5e");
    // Calls the client directly because the Send helper needs a player on both ends, and this user
    // has none.
    ASSERT_TRUE(P2POf(One)->SendSignalMessage(One.ProductUser, Absent, MakeGuid(9),
                                              int32(ESignalMessageType::RequestConnection), Invitation()));
    std::vector<FRelayed> Requests;
    // The list is assigned inside the condition, so the checks below read the same log that ended
    // the wait.
    ASSERT_TRUE(TickUntil([&] { return !(Requests = RelayedOfType("request_connection")).empty(); }));
    EXPECT_EQ(Requests[0].To, "0000000000000000000000000000ab5e");
    EXPECT_EQ(Requests[0].Fate, "no subscriber");
}

// Follows payloads from the writers over the wire to the tap and back through the readers, to show
// that signalling hands on the text of p without rewriting it.
TEST_F(P2PSignallingTest, PayloadTextsOfEveryTypeReachThePeerUnchanged)
{
    const FP2PSessionGuid Guid = MakeGuid(2);
    OpenBothWays(Guid);
    const FP2PIceCandidate Candidate{u"x", u"0", 0};
    // The description is JSON carried as a string inside JSON, so its line break is escaped twice:
    // \r in the inner text becomes \\r in the payload, and the C++ literal below doubles the
    // backslashes once more.
    const FWideString Description = WriteSessionDescriptionJson({u"offer", u"v=0\r\n"});
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionOffer, WriteDataPayload(1, Description)));
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionCandidateAddresses,
                     WriteCandidateAddressesPayload(Candidate)));
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    // Four is the invitation from OpenBothWays plus the three sent here, so the new ones are at
    // positions 1 to 3.
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == 4; }));
    EXPECT_EQ(Signals[1].Type, int32(ESignalMessageType::ConnectionOffer));
    EXPECT_EQ(Narrow(Signals[1].Payload),
              "{\"v\":1,\"d\":\"{\\\"type\\\":\\\"offer\\\",\\\"data\\\":\\\"v=0\\\\r\\\\n\\\"}\"}");
    EXPECT_EQ(Narrow(Signals[2].Payload), "{\"v\":1,\"c\":{\"candidate\":\"x\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}}");
    EXPECT_EQ(Narrow(Signals[3].Payload), "{\"v\":1}");
    FP2PDataPayload Data;
    // Undoes the two layers in turn: the payload reader gives back the inner JSON text, and the
    // description reader gives back the real carriage return and line feed.
    ASSERT_TRUE(ReadP2PPayloadText(Signals[1].Payload, Data));
    FP2PSessionDescriptionText Read;
    ASSERT_TRUE(ReadSessionDescription(Data.Data, Read));
    EXPECT_EQ(Narrow(Read.Type), "offer");
    EXPECT_EQ(Narrow(Read.Sdp), "v=0\r\n");

    // A leave reaches the peer as a leave of that session, closed remotely, with no leave sent back.
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::LeaveConnection, WriteVersionPayload()));
    ASSERT_TRUE(TickUntil([&] { return Leaves.size() == 1; }));
    EXPECT_TRUE(Leaves[0].SessionGuid == Guid);
    Settle(10);
    for (const FRelayed& Leave : RelayedOfType("leave_connection"))
        EXPECT_NE(Leave.From, Two.ProductUserText()) << "no leave sent back";
}

TEST_F(P2PSignallingTest, IdsCountFromZeroPerSessionAndAcknowledgementsAreBatched)
{
    const FP2PSessionGuid First = MakeGuid(3);
    const FP2PSessionGuid Second = MakeGuid(4);
    OpenBothWays(First);
    // Hold Two's acknowledgements: One's messages stay unacknowledged until they pass.
    RelayFault("acknowledge_messages", "hold");
    ASSERT_TRUE(Send(One, Two, First, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    ASSERT_TRUE(Send(One, Two, First, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    ASSERT_TRUE(Send(One, Two, Second, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    // Holding acknowledgements does not hold the messages themselves: all three reach Two, after
    // the invitation that was already counted.
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == 4; }));
    const auto Renegotiations = RelayedOfType("connection_renegotiate");
    ASSERT_EQ(Renegotiations.size(), 3u);
    // The invitation took id 0 in this session, so the two renegotiations carry 1 and 2.
    EXPECT_NE(Renegotiations[0].Envelope.find("\"i\":1,"), std::string::npos) << Renegotiations[0].Envelope;
    EXPECT_NE(Renegotiations[1].Envelope.find("\"i\":2,"), std::string::npos) << Renegotiations[1].Envelope;
    EXPECT_NE(Renegotiations[2].Envelope.find("\"i\":0,"), std::string::npos) << "a new session starts at 0";
    // One acknowledgement per session, each cumulative.
    const auto CountHeld = []
    {
        int32 Held = 0;
        for (const FRelayed& Ack : RelayedOfType("acknowledge_messages"))
            Held += Ack.Fate == "hold";
        return Held;
    };
    // Waits for the two expected, then ticks on before counting again, so that a third
    // acknowledgement sent one per message would be caught.
    ASSERT_TRUE(TickUntil([&] { return CountHeld() >= 2; }));
    Settle(20);
    EXPECT_EQ(CountHeld(), 2) << "one batched acknowledgement for each session";
    for (const FRelayed& Ack : RelayedOfType("acknowledge_messages"))
    {
        // The first session had ids 1 and 2 outstanding, and a single acknowledgement naming 2
        // covers both.
        if (Ack.Fate == "hold" && Ack.Envelope.find(Narrow(SessionGuidToString(First))) != std::string::npos)
            EXPECT_NE(Ack.Envelope.find("\"p\":{\"v\":1,\"i\":2}"), std::string::npos) << Ack.Envelope;
    }
    // One drops messages only when an acknowledgement reaches it, so all three are still kept: ids
    // 1 and 2 of the first session and 0 of the second.
    EXPECT_EQ(SignalOf(One, Two)->Unacknowledged.Num(), 3);
    Backend().Control("POST", "/control/p2p/relay", "{\"action\":\"release\"}");
    ASSERT_TRUE(TickUntil([&] { return SignalOf(One, Two)->Unacknowledged.Num() == 0; }));
}

// Eight sends in all, the first included. On the driven clock they fall at about 0, 5.5, 10.5 and
// so on to 35.5 seconds.
TEST_F(P2PSignallingTest, AnUnacknowledgedMessageIsSentEightTimesFiveSecondsApart)
{
    const FP2PSessionGuid Guid = MakeGuid(5);
    // Two never accepts, so it never acknowledges: One resends.
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::RequestConnection, Invitation()));
    ASSERT_TRUE(TickUntil([&] { return RelayedOfType("request_connection").size() == 1; }));
    Advance(4.0);
    EXPECT_EQ(RelayedOfType("request_connection").size(), 1u) << "not before 5 seconds";
    for (int32 Attempt = 2; Attempt <= 8; ++Attempt)
    {
        // The first step is shorter because 4 seconds have already passed: 4.0 + 1.5 goes just
        // over 5. Waiting for each attempt before the next jump keeps two intervals from merging
        // into one resend.
        Advance(Attempt == 2 ? 1.5 : 5.0);
        ASSERT_TRUE(TickUntil([&] { return RelayedOfType("request_connection").size() == size_t(Attempt); }))
            << Attempt;
    }
    // The message is let go with its eighth send, not after a further 5 seconds of waiting for an
    // answer.
    EXPECT_EQ(SignalOf(One, Two)->Unacknowledged.Num(), 0) << "given up after the eighth";
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVP2P"),
                        u"Reached maximum send attempts for signal message, will not try further."));
    // One more full interval, to show that no ninth send follows.
    Advance(5.0, 10);
    EXPECT_EQ(RelayedOfType("request_connection").size(), 8u);
    // The receiver handled the invitation once; the seven repeats were dropped.
    EXPECT_EQ(NumSignals(), 1);
}

// Shows the two limits a message meets: 16 unacknowledged in a session, and 63 waiting for one
// remote user across all sessions. The sends that fill the queue run without a tick in between, so
// nothing can drain it meanwhile.
TEST_F(P2PSignallingTest, SixteenInFlightPerSessionThenTheRingFillsAtSixtyThree)
{
    const FP2PSessionGuid Guid = MakeGuid(6);
    const FP2PSessionGuid Other = MakeGuid(7);
    // Two never acknowledges: it has sent nothing.
    for (int32 Index = 0; Index < 16; ++Index)
        ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    const auto Remote = SignalOf(One, Two);
    EXPECT_EQ(Remote->Unacknowledged.Num(), 16);
    EXPECT_TRUE(Remote->SendQueue.IsEmpty());
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    // Another session waits behind the queue's head as well, so the order holds.
    ASSERT_TRUE(Send(One, Two, Other, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    // The second session has nothing in flight and so has room of its own, but the queue belongs
    // to the remote user and only its head may go.
    EXPECT_EQ(Remote->SendQueue.Num(), 2);
    // Indices 2 to 62 are 61 more sends, which with the two already waiting make 63.
    for (int32 Index = 2; Index < 63; ++Index)
        ASSERT_TRUE(Send(One, Two, Other, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    EXPECT_EQ(Remote->SendQueue.Num(), 63);
    // The next one is refused with false and changes nothing in the queue, as the count checked
    // below is still 63.
    EXPECT_FALSE(Send(One, Two, Other, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    Settle(10);
    EXPECT_EQ(Remote->Unacknowledged.Num(), 16) << "the head blocks the rest";
    EXPECT_EQ(Remote->SendQueue.Num(), 63);
}

TEST_F(P2PSignallingTest, RelayFaultsAreRepairedByResendsAndOrdering)
{
    const FP2PSessionGuid Guid = MakeGuid(8);
    OpenBothWays(Guid);
    const int32 Before = NumSignals();

    // Dropped: arrives by the resend 5 seconds later.
    RelayFault("connection_offer", "drop");
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionOffer, WriteDataPayload(1, u"{}")));
    // Real ticks without moving the clock: enough for a relayed message to arrive, but well short
    // of the resend, so an unchanged count shows that the drop took effect.
    Settle(10);
    EXPECT_EQ(NumSignals(), Before);
    Advance(5.0);
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == Before + 1; }));

    // Duplicated: handled once, acknowledged.
    RelayFault("connection_answer", "duplicate");
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionAnswer, WriteDataPayload(1, u"{}")));
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == Before + 2; }));
    // Gives the second copy time to arrive, as the count alone would be right before it does.
    Settle(10);
    EXPECT_EQ(NumSignals(), Before + 2);
    ASSERT_TRUE(TickUntil([&] { return SignalOf(One, Two)->Unacknowledged.Num() == 0; }));

    // Reordered: the later one is dropped as out of order, then both are handled in order after the resend.
    RelayFault("connection_candidate_addresses", "reorder");
    const FP2PIceCandidate A{u"a", u"0", 0};
    const FP2PIceCandidate B{u"b", u"0", 0};
    ASSERT_TRUE(
        Send(One, Two, Guid, ESignalMessageType::ConnectionCandidateAddresses, WriteCandidateAddressesPayload(A)));
    ASSERT_TRUE(
        Send(One, Two, Guid, ESignalMessageType::ConnectionCandidateAddresses, WriteCandidateAddressesPayload(B)));
    // B reaches Two first but its id is one too high, so it is dropped and not kept for later. A
    // then fits and is handed on, which makes the third new signal; B has to wait for its resend.
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == Before + 3; }));
    Advance(5.0);
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == Before + 4; }));
    EXPECT_NE(Narrow(Signals[Before + 2].Payload).find("\"candidate\":\"a\""), std::string::npos);
    EXPECT_NE(Narrow(Signals[Before + 3].Payload).find("\"candidate\":\"b\""), std::string::npos);
}

TEST_F(P2PSignallingTest, MessagesSentWhileTheChannelIsClosedGoOutInOrderAfterItReconnects)
{
    const FP2PSessionGuid Guid = MakeGuid(9);
    OpenBothWays(Guid);
    const int32 Before = NumSignals();
    Backend().Control("POST", "/control/stomp/close", "{\"owner\":\"" + One.ProductUserText() + "\"}");
    const auto Channel = One.Component<FStompMessaging>();
    // One has to notice the closed channel before it sends, or the messages could leave as sent
    // instead of waiting in the queue.
    ASSERT_TRUE(TickUntil([&] { return !Channel->IsUserConnected(One.ProductUser); }));
    for (int32 Index = 0; Index < 3; ++Index)
    {
        // The index is the candidate text, so each arrival can be matched to its place in the
        // sending order.
        const FP2PIceCandidate Candidate{Wide(std::to_string(Index)), u"0", Index};
        ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionCandidateAddresses,
                         WriteCandidateAddressesPayload(Candidate)));
    }
    // These wait because of the channel, not the window: everything earlier was acknowledged in
    // OpenBothWays, so the session has room for 16.
    EXPECT_EQ(SignalOf(One, Two)->SendQueue.Num(), 3);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVP2P"),
                        u"Queuing signaling message for peer while waiting for signal service to be ready."));
    // The channel comes back by itself after its retry delay.
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == Before + 3; }, 40.0));
    for (int32 Index = 0; Index < 3; ++Index)
        EXPECT_NE(Narrow(Signals[Before + Index].Payload).find("\"candidate\":\"" + std::to_string(Index)),
                  std::string::npos);
}

TEST_F(P2PSignallingTest, SessionsExpireOnlyWithoutAPeer)
{
    const FP2PSessionGuid Guid = MakeGuid(10);
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    ASSERT_EQ(SignalOf(One, Two)->Sessions.Num(), 1);
    // Just inside the 900-second limit; the further 1.5 seconds below bring the idle time to
    // 900.5.
    Advance(899.0, 2);
    EXPECT_EQ(SignalOf(One, Two)->Sessions.Num(), 1);
    Advance(1.5, 2);
    EXPECT_EQ(SignalOf(One, Two)->Sessions.Num(), 0) << "idle 900 s with no peer";

    // With a peer the record stays (the tick drops a peer without sockets, so this one opens one; its unanswered
    // invitation runs out in the same tick, after the records were looked at).
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::ConnectionRenegotiate, WriteVersionPayload()));
    const TSharedPointer<FRtcPeer> Peer = P2POf(One)->FindOrAddPeer(One.ProductUser, Two.ProductUser);
    ASSERT_TRUE(Peer);
    ASSERT_TRUE(Peer->OpenSocketConnection(MakeSocketId(u"Game")));
    // One tick only. The peer loses its last socket in this tick, so a second one could find no
    // peer and let the record, idle for 1000 seconds, expire.
    Advance(1000.0, 1);
    EXPECT_TRUE(SignalOf(One, Two)->Sessions.Find(Guid) != nullptr);
}

TEST_F(P2PSignallingTest, RelaysForcedWithoutCredentialsQueueUntilTheNextFlush)
{
    // Only One is forced onto relays and the test supplies no credentials, so the message has to
    // wait even though the channel is ready.
    P2POf(One)->SetRelayControl(TAV_RC_ForceRelays);
    const FP2PSessionGuid Guid = MakeGuid(11);
    ASSERT_TRUE(Send(One, Two, Guid, ESignalMessageType::RequestConnection, Invitation()));
    EXPECT_EQ(SignalOf(One, Two)->SendQueue.Num(), 1);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVP2P"),
                        u"Queuing signaling message for peer while waiting for turn credentials to be ready."));
    // The test does nothing more than tick: the queued message goes out by itself and is not sent
    // again by the caller.
    ASSERT_TRUE(TickUntil([&] { return PeerOf(Two, One) && NumSignals() == 1; }));
}

TEST_F(P2PSignallingTest, SendRefusals)
{
    const auto P2P = P2POf(One);
    struct FCase
    {
        // Each case has exactly one invalid field, so the expected line shows which check refused
        // it.
        FProductUserId Local;
        FProductUserId Remote;
        FP2PSessionGuid Guid;
        const char16_t* Line;
    } Cases[] = {
        {FProductUserId{}, Two.ProductUser, MakeGuid(1),
         u"Attempted to send signal message with an invalid LocaUserId"},
        {One.ProductUser, FProductUserId{}, MakeGuid(1),
         u"Attempted to send signal message with an invalid RemoteUserId"},
        {One.ProductUser, Two.ProductUser, FP2PSessionGuid{},
         u"Attempted to send signal message with an invalid SessionGuid"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_FALSE(P2P->SendSignalMessage(Case.Local, Case.Remote, Case.Guid, 0, Invitation()));
        EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVP2P"), Case.Line)) << Narrow(FWideString(Case.Line));
    }
}

// Messages handed to Two's handler as the channel delivers them, with the sender the backend vouched for.
class P2PSignallingInputTest : public P2PSignallingTest
{
protected:
    // Enters at the handler, past the relay, so nothing appears in the relay's log and no relay
    // fault applies. The sender is One in every message. A malformed envelope is logged within
    // this call; payload errors are awaited over ticks.
    void Push(const std::string& Type, const std::string& Content)
    {
        FStompPushMessage Message;
        Message.FromId = One.ProductUser;
        Message.ToId = Two.ProductUser;
        Message.MessageType = Wide(Type);
        Message.Payload = Wide(Content);
        P2POf(Two)->HandleSignalMessage(Message);
    }
    // Payload and Version go in as raw JSON, so a test can pass a quoted string where an object is
    // usual, or another version number. Calls that leave out the guid share one session, so their
    // ids must continue from each other: 0, then 1, then 2.
    std::string Envelope(const std::string& Payload, int64 Id = 0, const std::string& Version = "3",
                         const std::string& Guid = "")
    {
        const std::string G = Guid.empty() ? Narrow(SessionGuidToString(MakeGuid(20))) : Guid;
        return "{\"v\":" + Version + ",\"g\":\"" + G + "\",\"i\":" + std::to_string(Id) + ",\"p\":" + Payload + "}";
    }
};

TEST_F(P2PSignallingInputTest, BadEnvelopesAreWarnedAndDropped)
{
    const std::string Request = "com.vaverazid.p2p.request_connection";
    struct FCase
    {
        std::string Content;
        const char16_t* Line;
    } Cases[] = {
        {"\"not an envelope\"", u"Received signaling message with an invalid payload format."},
        {"[1,2]", u"Received signaling message with an invalid payload format."},
        {"{\"v\":3,\"i\":0,\"p\":{}}", u"Received signaling message with an invalid payload format."},
        {"{\"v\":3,\"g\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"i\":0,\"p\":{}}",
         u"Received signaling message with an invalid payload format."},
        {"{\"v\":3,\"g\":\"short\",\"i\":0,\"p\":{}}", u"Received signaling message with an invalid payload format."},
        {"{\"v\":\"3\",\"g\":\"" + Narrow(SessionGuidToString(MakeGuid(20))) + "\",\"i\":0,\"p\":{}}",
         u"Received signaling message with an invalid payload format."},
        {"{\"v\":3,\"g\":\"" + Narrow(SessionGuidToString(MakeGuid(20))) + "\",\"i\":\"0\",\"p\":{}}",
         u"Received signaling message with an invalid payload format."},
        {"{\"v\":3,\"g\":\"" + Narrow(SessionGuidToString(MakeGuid(20))) + "\",\"i\":0}",
         u"Received signaling message with an invalid payload format."},
        {Envelope("{\"v\":1}", 0, "2"), u"Received signaling message that is incompatible."},
    };
    for (const FCase& Case : Cases)
    {
        // Several cases expect the same text, so the capture is emptied first; a line left over
        // from the case before would otherwise count.
        TakeCategoryTexts("LogTAVP2P");
        Push(Request, Case.Content);
        bool bSeen = false;
        for (const auto& Line : TakeCategoryTexts("LogTAVP2P"))
        {
            if (Line.find(Case.Line) != std::u16string::npos)
            {
                bSeen = true;
                // The log line must hide the content as well as name the problem, since it comes
                // from the other player.
                EXPECT_NE(Line.find(u"Payload=[<Redacted>]"), std::u16string::npos);
            }
        }
        EXPECT_TRUE(bSeen) << Case.Content;
    }
    // All cases are of the request type, which for a good envelope makes a peer, so having none
    // shows they were stopped before that step.
    EXPECT_FALSE(PeerOf(Two, One)) << "nothing reached a peer";
}

TEST_F(P2PSignallingInputTest, PayloadsOfEveryShapeReachTheReadersAndNeverCrash)
{
    // An unknown type uses its id and is then refused.
    Push("com.vaverazid.p2p.something_else", Envelope("{\"v\":1}", 0));
    // The message was refused but its id 0 is spent, which is why the next one has to carry 1.
    ASSERT_TRUE(WaitForLine(u"Received signaling message with an invalid message type from peer."));
    // A string payload is accepted by the envelope and handed on as its quoted text.
    Push("com.vaverazid.p2p.request_connection", Envelope("\"text\"", 1));
    ASSERT_TRUE(TickUntil([&] { return PeerOf(Two, One) && NumSignals() == 1; }, 5.0));
    EXPECT_EQ(Narrow(Signals[0].Payload), "\"text\"");
    FP2PInvitationPayload Invite;
    // The envelope accepts any JSON value as p; it is the payload reader that finds this text to
    // be no invitation.
    EXPECT_FALSE(ReadP2PPayloadText(Signals[0].Payload, Invite));

    // Out of order (id 3 after 1): dropped; a repeat (1): dropped.
    Push("com.vaverazid.p2p.connection_offer", Envelope("{\"v\":1,\"d\":\"x\"}", 3));
    Push("com.vaverazid.p2p.connection_offer", Envelope("{\"v\":1,\"d\":\"x\"}", 1));
    // Id 2 is the one expected after 1, so it is handed on. Its data is "y" where the two dropped
    // ones have "x", which tells the check below which of the three arrived.
    Push("com.vaverazid.p2p.connection_offer", Envelope("{\"v\":1,\"d\":\"y\"}", 2));
    ASSERT_TRUE(TickUntil([&] { return NumSignals() == 2; }, 5.0));
    Settle(10);
    EXPECT_EQ(NumSignals(), 2);
    EXPECT_EQ(Narrow(Signals[1].Payload), "{\"v\":1,\"d\":\"y\"}");

    // Acknowledgements with a bad version or a negative id, and a malformed and an invalid leave.
    const std::string Ack = "com.vaverazid.p2p.acknowledge_messages";
    // Acknowledgements carry the id -1 and take no number from the session, so the leaves further
    // down go on with 3.
    Push(Ack, Envelope("{\"v\":2,\"i\":0}", -1));
    ASSERT_TRUE(WaitForLine(u"acknowledgment message with invalid or missing values"));
    Push(Ack, Envelope("{\"v\":1,\"i\":-4}", -1));
    ASSERT_TRUE(WaitForLine(u"acknowledgment message with invalid or missing values"));
    // Without i the payload cannot be read at all, which has a line of its own; the two above were
    // readable but held values out of range.
    Push(Ack, Envelope("{\"v\":1}", -1));
    ASSERT_TRUE(WaitForLine(u"acknowledgment message with an invalid payload"));
    // Leaves reach only a peer with sockets: the tick has dropped the one the unreadable invitation made.
    const TSharedPointer<FRtcPeer> Peer = P2POf(Two)->FindOrAddPeer(Two.ProductUser, One.ProductUser);
    ASSERT_TRUE(Peer);
    // The socket keeps the peer through the ticks that follow, so the leaves are judged by their
    // payload and not dropped for want of a peer.
    ASSERT_TRUE(Peer->OpenSocketConnection(MakeSocketId(u"Game")));
    const std::string Leave = "com.vaverazid.p2p.leave_connection";
    Push(Leave, Envelope("{\"x\":1}", 3));
    ASSERT_TRUE(WaitForLine(u"Received malformed leave connection message."));
    // The malformed leave took id 3 although it was refused, so this one must be 4; a repeated 3
    // would be dropped before its payload was read.
    Push(Leave, Envelope("{\"v\":2}", 4));
    ASSERT_TRUE(WaitForLine(u"Received invalid leave connection message."));
    // Both leaves were stopped at their payload, so the tap did not see either.
    EXPECT_EQ(int32(Leaves.size()), 0);
}

TEST_F(P2PSignallingInputTest, MessagesOtherThanRequestsFromAnUnknownPeerAreDropped)
{
    Push("com.vaverazid.p2p.connection_offer", Envelope("{\"v\":1,\"d\":\"x\"}", 0));
    ASSERT_TRUE(WaitForLine(u"Dropping peer session signal message from unknown peer."));
    EXPECT_FALSE(PeerOf(Two, One));
    // A leave from an unknown peer goes silently.
    Push("com.vaverazid.p2p.leave_connection", Envelope("{\"v\":1}", 1));
    Settle(20);
    // WaitForLine already took the offer's warning out of the capture, so this looks only at what
    // was logged for the leave.
    EXPECT_FALSE(HasLine(TakeCategoryTexts("LogTAVP2P"), u"Dropping peer session"));
    EXPECT_FALSE(PeerOf(Two, One));
}

// Works on the record directly and without ticks, so expiry by time plays no part and only the cap
// can remove a session.
TEST_F(P2PSignallingInputTest, ARemoteUserKeepsAtMostTwoHundredFiftySixSessionRecords)
{
    const auto Remote = StateOf(Two)->GetOrAddSignalState(One.ProductUser);
    // The seed is also passed as the time, so seed 100 has been idle longest. 300 sessions against
    // a cap of 256 leave 44 to be removed: seeds 100 to 143 when the longest idle goes each time.
    for (uint32 Seed = 100; Seed < 100 + 300; ++Seed)
        Remote->GetOrAddSession(MakeGuid(Seed), double(Seed));
    EXPECT_EQ(Remote->Sessions.Num(), 256);
    EXPECT_FALSE(Remote->Sessions.Contains(MakeGuid(100))) << "the longest idle went first";
    EXPECT_TRUE(Remote->Sessions.Contains(MakeGuid(399)));
}
} // namespace
