/// \file The connection wrapper's negotiation driven through the connection's callbacks: pending negotiations, the
/// first negotiation's one outcome, failures after it, the local answer's fingerprint, the participant streams'
/// completions, the connection options and the release of the connection.
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Transport/RtcpConnection.h"

#include "Tests/LibRtc/MediaService/MediaServiceTesting.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace MediaWrapperTests
{
using namespace LibRtc;

namespace
{
// The scripted client runs each task inside the call that hands it over, so only work queued on
// Ticker waits. A test decides with Tick() when that work runs, and can check the state before and
// after it.
class RtcpConnectionWrapper : public TavTest::FMediaServiceLogTest
{
protected:
    void SetUp() override
    {
        FMediaServiceLogTest::SetUp();
        Ticker = MakeShared<FSessionTicker>();
        ASSERT_TRUE(Ticker->BeginSession());
        Rtc = MakeShared<TavTest::FScriptedRtcpClient>();
        Options.IceUfrag = u"ufrag";
        Options.IcePwd = u"pwd";
        Options.Fingerprint = u"sha-256 AB:CD";
        Options.HostAddresses.Add(FWideString(u"127.0.0.1"));
        Options.UdpPort = 5000;
        Options.AudioSsrc = 1234;
        // Reading the lines also takes them, so whatever the setup logged is dropped here and each
        // test counts from zero.
        RtcLines();
    }
    void TearDown() override
    {
        // The wrapper goes first, then the callbacks the client still holds. The tick after that
        // runs what is still queued while the session is open.
        Wrapper.Reset();
        Rtc->Callbacks = {};
        Ticker->Tick(0.0f);
        Ticker->EndSession();
        FMediaServiceLogTest::TearDown();
    }

    // A wrapper with both one-shot callables recording into Outcomes, and an error listener.
    void Make(bool bWithCompletion = true)
    {
        // A test that varies Options sets them before calling Make. A second call replaces
        // Wrapper, but Outcomes, Errors and Fingerprints keep their entries, so a test that calls
        // it repeatedly must clear what it compares.
        TSharedPointer<FRtcpStreamPool> Pool = MakeShared<FRtcpStreamPool>();
        Pool->AudioTranslator = MakeShared<FBase64AudioStreamIdTranslator>();
        Pool->VideoTranslator = MakeShared<FNullVideoStreamIdTranslator>();
        Wrapper = MakeShared<FRtcpConnectionWrapper>(
            Ticker, Rtc, Options, [this](const FWideString& Fingerprint) { Fingerprints.push_back(Fingerprint); },
            FRtcpDataChannelCallbacks(), Pool);
        Wrapper->OnConnectionCreated = [this](const TSharedPointer<FRtcpConnection>&)
        { Outcomes.push_back("created"); };
        // An entry is the result, the code and the message: success with code 0 and an empty
        // message gives "ok 0 " with its trailing space, a failure gives "failed 1000 Failed to
        // create RtcpConnection".
        if (bWithCompletion)
            Wrapper->OnNegotiationCompleted = [this](bool bOk, const FWideString& Message, int32 Code)
            { Outcomes.push_back((bOk ? "ok " : "failed ") + std::to_string(Code) + " " + TavTest::Narrow(Message)); };
        Wrapper->ErrorListeners.AddLambda([this](int32 Code, const FWideString& Message)
                                          { Errors.push_back(std::to_string(Code) + " " + TavTest::Narrow(Message)); });
    }
    // The connection is made in the tick after the first negotiation starts.
    void Tick() { Ticker->Tick(0.0f); }
    // Counts whole lines equal to the prefixed text. Each call uses up the lines logged so far, so
    // a second call sees only what was logged after the first.
    int32 CountLines(const std::u16string& Text)
    {
        int32 Count = 0;
        for (const std::u16string& Each : RtcLines())
            Count += Each == Line(Text);
        return Count;
    }

    TSharedPointer<FSessionTicker> Ticker;
    TSharedPointer<TavTest::FScriptedRtcpClient> Rtc;
    FMediaOptions Options;
    TSharedPointer<FRtcpConnectionWrapper> Wrapper;
    // Both one-shot callables write here, so the vector shows their order as well as how often
    // each ran.
    std::vector<std::string> Outcomes;
    std::vector<std::string> Errors;
    std::vector<FWideString> Fingerprints;
};
} // namespace

TEST_F(RtcpConnectionWrapper, CallsDuringANegotiationGiveExactlyOneMore)
{
    Make();
    Wrapper->StartNegotiation();
    Tick();
    // Creating the connection does not complete the negotiation; the completion has yet to run.
    EXPECT_EQ(Outcomes, std::vector<std::string>{"created"});
    EXPECT_TRUE(Wrapper->RtcpConnection);
    EXPECT_EQ(CountLines(u"AsyncStartNegotiation"), 1);
    for (int32 Call = 0; Call < 3; ++Call)
        Wrapper->StartNegotiation();
    EXPECT_EQ(CountLines(u"StartNegotiation mark as pending"), 3);
    // The line of the first start was taken by the earlier count, so zero means that none of the
    // three calls started a negotiation of its own.
    EXPECT_EQ(CountLines(u"AsyncStartNegotiation"), 0);

    // The first answer applied starts the pending one at once, on the same connection.
    Rtc->AnswerAndApply();
    // Two texts are looked for in the same batch of lines. Two CountLines calls would not do,
    // since the first would leave nothing for the second.
    std::vector<std::u16string> Lines = RtcLines();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Line(u"AsyncStartNegotiation")), 1);
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), Line(u"Negotiation finished UserId=<Redacted>")), 0);
    EXPECT_TRUE(Wrapper->IsNegotiating());
    // This answer ends the one extra negotiation. Three pending calls gave a single rerun, so
    // nothing is left to start and the finished line appears now.
    Rtc->AnswerAndApply();
    EXPECT_EQ(CountLines(u"Negotiation finished UserId=<Redacted>"), 1);
    EXPECT_FALSE(Wrapper->IsNegotiating());
    EXPECT_EQ(Rtc->Created, 1);
    // The fingerprint went on once, with the first answer that had one.
    EXPECT_EQ(Fingerprints, std::vector<FWideString>{FWideString(u"sha-256 0A:0B")});
}

TEST_F(RtcpConnectionWrapper, TheFirstNegotiationEndsOnceAndLaterFailuresReachTheListenersOnce)
{
    Make();
    Wrapper->StartNegotiation();
    Tick();
    Rtc->AnswerAndApply();
    // Connected and then Completed: both report ICE connected.
    Rtc->IceConnected();
    Rtc->IceConnected();
    // The completion is queued rather than run inside the ICE callback, so it is not here until
    // the next tick.
    EXPECT_EQ(Outcomes, std::vector<std::string>{"created"});
    Tick();
    EXPECT_EQ(Outcomes, (std::vector<std::string>{"created", "ok 0 "}));
    // A further tick shows that the second ICE report did not queue another completion.
    Tick();
    EXPECT_EQ(Outcomes.size(), 2u);

    // After it, a failure goes to the listeners once, and leaves no negotiation marked as running.
    Wrapper->StartNegotiation();
    EXPECT_TRUE(Wrapper->IsNegotiating());
    Rtc->Callbacks.OnIceFailed(1011);
    // The second failure arrives before the tick that delivers the first. Only the first, 1011,
    // may reach the listeners.
    Rtc->Callbacks.OnSdpError();
    Tick();
    EXPECT_EQ(Errors, std::vector<std::string>{"1011 ICE connection failed"});
    EXPECT_FALSE(Wrapper->IsNegotiating());
    // The completion was used up by the success, so the later failure adds no outcome.
    EXPECT_EQ(Outcomes.size(), 2u);
}

TEST_F(RtcpConnectionWrapper, FailuresOfTheFirstNegotiation)
{
    struct FCase
    {
        const char* Name;
        bool bThreads;
        bool bCreates;
        const char16_t* Fingerprint;
        const char16_t* Ufrag;
        // Compared with the last outcome only, because a case in which the connection is made may
        // record "created" before it.
        const char* Outcome;
    };
    const FCase Cases[] = {
        {"no connection", true, false, u"sha-256 AB:CD", u"ufrag", "failed 1000 Failed to create RtcpConnection"},
        // Without a signalling thread the continuation never comes: the same failure, not a wait for ever.
        {"no signalling thread", false, true, u"sha-256 AB:CD", u"ufrag",
         "failed 1000 Failed to create RtcpConnection"},
        {"empty fingerprint", true, true, u"", u"ufrag",
         "failed 1010 Failed to create offer. Invalid server DTLS fingerprint"},
        {"a line break in the fingerprint", true, true, u"sha-256 AB\r\na=x", u"ufrag",
         "failed 1010 Failed to create offer. Invalid server DTLS fingerprint"},
        {"a line break in the ufrag", true, true, u"sha-256 AB", u"u\nf",
         "failed 1010 Failed to create offer. Invalid server ICE user fragment"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Outcomes.clear();
        Rtc->bThreads = Case.bThreads;
        Rtc->bCreates = Case.bCreates;
        Options.Fingerprint = Case.Fingerprint;
        Options.IceUfrag = Case.Ufrag;
        Make();
        Wrapper->StartNegotiation();
        Tick();
        // The second tick catches an outcome that was itself queued during the first.
        Tick();
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // recorded.
        ASSERT_FALSE(Outcomes.empty());
        EXPECT_EQ(Outcomes.back(), Case.Outcome);
        EXPECT_EQ(CountLines(u"AsyncStartNegotiation"), 0);
        // A failure of the first negotiation leaves it running: the owner aborts.
        EXPECT_TRUE(Wrapper->IsNegotiating());
    }

    // With no completion to take it, the listeners get it once.
    Rtc->bThreads = true;
    // Options still hold the last case's broken ufrag, yet 1000 is expected and not 1010: the
    // missing connection is what gets reported.
    Rtc->bCreates = false;
    Make(false);
    Wrapper->StartNegotiation();
    Tick();
    // Errors is not cleared in this test, so a single entry also shows that the cases above, which
    // had a completion, sent nothing to the listeners.
    EXPECT_EQ(Errors, std::vector<std::string>{"1000 Failed to create RtcpConnection"});
}

TEST_F(RtcpConnectionWrapper, AnAnswerWithoutFingerprintIsStillAppliedAndTheCallableWaits)
{
    Make();
    Wrapper->StartNegotiation();
    Tick();
    Rtc->AnswerAndApply(false);
    EXPECT_TRUE(Fingerprints.empty());
    EXPECT_EQ(CountLines(u"AsyncSetLocalAnswerDescription UserId=<Redacted>"), 1);
    // The missing fingerprint does not hold the negotiation open, so the next StartNegotiation
    // runs at once instead of being marked as pending.
    EXPECT_FALSE(Wrapper->IsNegotiating());
    Wrapper->StartNegotiation();
    // No tick is needed before this answer, because the connection from the first negotiation is
    // used again.
    Rtc->AnswerAndApply(true);
    EXPECT_EQ(Fingerprints, std::vector<FWideString>{FWideString(u"sha-256 0A:0B")});
}

TEST_F(RtcpConnectionWrapper, CompletionsRunForParticipantsStillListed)
{
    Make();
    std::vector<std::string> Ran;
    for (const char16_t* Id : {u"kept", u"gone", u"replaced"})
    {
        FParticipantStreamEntry Entry;
        Entry.Participant = MakeShared<FParticipant>(FWideString(Id));
        Entry.AudioSsrc = 10;
        Entry.Completion = [&Ran, Name = TavTest::Narrow(FWideString(Id))] { Ran.push_back(Name); };
        Wrapper->ParticipantStreams.Add(std::move(Entry));
    }
    Wrapper->StartNegotiation();
    Tick();
    // Before the answer is applied: one leaves, one is listed again as a new participant object.
    Wrapper->ParticipantStreams.RemoveAt(1);
    // After the removal, index 1 is the entry added third. Only its participant is swapped; its
    // completion stays as it was.
    Wrapper->ParticipantStreams[1].Participant = MakeShared<FParticipant>(FWideString(u"REPLACED"));
    Rtc->AnswerAndApply();
    EXPECT_EQ(Ran, std::vector<std::string>{"kept"});
    // A completion that ran is unbound, so a later negotiation cannot run it again. The one
    // skipped below stays bound.
    EXPECT_FALSE(Wrapper->ParticipantStreams[0].Completion.IsBound());
    EXPECT_TRUE(Wrapper->ParticipantStreams[1].Completion.IsBound());
}

TEST_F(RtcpConnectionWrapper, ConnectionOptionsAreCopiedByMeaning)
{
    Options.bDataChannel = true;
    Options.bReliableDataChannel = true;
    Options.bNoiseSuppression = true;
    Options.bHighPassFilter = true;
    // Five options are switched on and five config flags are expected true. The other four match
    // by name, which leaves this one for ResidualEchoDetector.
    Options.bFifthProcessingSwitch = true;
    Options.IceServers.Add(FIceServer{u"turn:a", u"user", u"secret"});
    Options.IceServers.Add(FIceServer{u"stun:b", u"", u""});
    Make();
    Wrapper->StartNegotiation();
    // No tick is needed: the client stores the config in CreatePeerConnection, which runs inside
    // StartNegotiation here.
    const FRtcpConnectionConfig& Config = Rtc->LastConfig;
    EXPECT_TRUE(Config.CreateDataChannel);
    EXPECT_TRUE(Config.ReliableDataChannel);
    // Options left unset must arrive as false, which would show a flag copied into the wrong
    // field.
    EXPECT_FALSE(Config.EchoCancellation);
    EXPECT_FALSE(Config.AutoGainControl);
    EXPECT_TRUE(Config.NoiseSuppression);
    EXPECT_FALSE(Config.TypingDetection);
    EXPECT_TRUE(Config.ResidualEchoDetector);
    EXPECT_TRUE(Config.HighPassFilter);
    EXPECT_FALSE(Config.KeyPressed);
    // Stops the test before the indexing below if a server is missing.
    ASSERT_EQ(Config.IceServers.Num(), 2);
    EXPECT_EQ(Config.IceServers[0].Url, FWideString(u"turn:a"));
    EXPECT_EQ(Config.IceServers[0].Username, FWideString(u"user"));
    EXPECT_EQ(Config.IceServers[0].Password, FWideString(u"secret"));
    EXPECT_EQ(Config.IceServers[1].Url, FWideString(u"stun:b"));
}

TEST_F(RtcpConnectionWrapper, ClearingTheConnection)
{
    Make();
    bool bCleared = false;
    // With no connection to release, the callable runs before the call returns.
    Wrapper->ClearRtcpConnection([&bCleared] { bCleared = true; });
    EXPECT_TRUE(bCleared);

    Wrapper->StartNegotiation();
    Tick();
    ASSERT_TRUE(Wrapper->RtcpConnection);
    // A weak pointer does not keep the connection alive, so a failed Pin() later proves that the
    // last owner let go of it.
    const TWeakPointer<FRtcpConnection> Weak = Wrapper->RtcpConnection;
    bCleared = false;
    Wrapper->ClearRtcpConnection([&bCleared] { bCleared = true; });
    EXPECT_FALSE(Wrapper->RtcpConnection);
    EXPECT_FALSE(Weak.Pin());
    // The connection is already gone, but with one to release the callable waits for the next
    // tick, unlike the first call above.
    EXPECT_FALSE(bCleared);
    Tick();
    EXPECT_TRUE(bCleared);
}
} // namespace MediaWrapperTests
