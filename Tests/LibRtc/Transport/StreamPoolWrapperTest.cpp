/// \file The stream pool wrappers: participants' stream states as remote streams come and go (table), and on two
/// real connections a participant's stream found and its channel made, and reserved streams pooled and routed by
/// the current mapping.
#include "../MediaService/MediaServiceTesting.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"
#include "RtcpConnectionTesting.h"

#include <gtest/gtest.h>

#include <map>

namespace LibRtc
{
namespace
{
// Drives the audio, video and reserved stream pool wrappers through streams being added and
// removed, and checks participants' publication states, handler calls, log lines and the frames
// that arrive. The first test has no connection and a dispatcher that runs tasks in place, so each
// result can be read right after the call. The other two connect a real pair, where tasks for
// executor 0 go through the ticker and those for executor 1 to the signalling thread; they
// therefore have to tick while they wait. Wrappers and channels are let go before the connections
// are released.
class StreamPoolWrappers : public TavTest::FConnClientTest
{
protected:
    bool HasPoolLine(const char16_t* Text)
    {
        // A match anywhere in a line is enough, so callers pass just the telling fragment.
        for (const std::u16string& Line : RtcLines())
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
};

// Every executor runs its task at once on the calling thread, so a wrapper call has finished its
// dispatched work when it returns and no ticking is needed.
TSharedPointer<FRtcpTaskDispatcher> MakeInlinePoolDispatcher()
{
    TSharedPointer<FRtcpTaskDispatcher> Dispatcher = MakeShared<FRtcpTaskDispatcher>();
    for (FRtcpTaskDispatcher::FExecutor& Executor : Dispatcher->Executors)
        Executor = [](TCallable<void()> Task) { Task(); };
    return Dispatcher;
}

// The one State goes to both audio and video. Tests pick a start value that differs from the
// expected one, such as 2, to see whether a wrapper wrote to it.
TSharedPointer<FParticipant> AddPoolParticipant(FConference& Conference, const char16_t* Id, int32 State)
{
    TSharedPointer<FParticipant> Participant = MakeShared<FParticipant>(FWideString(Id));
    Participant->AudioPublication = State;
    Participant->VideoPublication = State;
    Conference.Participants.Add(Participant);
    return Participant;
}

// Collects calls as "kind:id", for instance "presented:abc", so that one comparison checks kind,
// participant and order. The handlers hold this record's address, so it must outlive the wrappers
// they are given to.
struct FPoolHandlerRecord
{
    std::vector<std::string> Calls;
    FStreamPoolParticipantHandler Handler(const char* Kind)
    {
        return [this, Kind](const TSharedPointer<FConference>&, const TSharedPointer<FParticipant>& Participant)
        { Calls.push_back(std::string(Kind) + ":" + ToUtf8(Participant->Id)); };
    }
};

TEST_F(StreamPoolWrappers, StreamStatesWithoutConnection)
{
    AdmitAllRtcLines();
    const TSharedPointer<FConference> Conference = TavTest::MakeMediaConference();
    const TSharedPointer<FParticipant> Abc = AddPoolParticipant(*Conference, u"abc", 0);
    const TSharedPointer<FParticipant> Other = AddPoolParticipant(*Conference, u"other", 2);
    FPoolHandlerRecord Record;
    const TSharedPointer<FRtcpTaskDispatcher> Dispatcher = MakeInlinePoolDispatcher();
    const TSharedPointer<FStreamIdTranslator> Base64 = MakeShared<FBase64AudioStreamIdTranslator>();
    {
        // The scope is part of the test: the wrapper ends with it, and the state it had set is
        // checked right after.
        TSharedPointer<FAudioStreamPoolWrapper> Audio = MakeShared<FAudioStreamPoolWrapper>(
            Dispatcher, Base64, Conference, Record.Handler("presented"), Record.Handler("removed"));
        // Not in the participant set: logged, nothing else; "YWJj" is "abc".
        Audio->OnAddStream(EncodeStreamIdentifier(u"nobody"));
        EXPECT_TRUE(HasPoolLine(u"OnAddAudioStream for 'n...y'"));
        Audio->OnAddStream(u"YWJj");
        EXPECT_EQ(Abc->AudioPublication, 1);
        Audio->OnRemoveStream(u"YWJj");
        // Removing the stream leaves the state at 1 here; it falls back to 0 only when the wrapper
        // itself goes.
        EXPECT_EQ(Abc->AudioPublication, 1);
        // No connection: nothing is asked, the completion gets no channel.
        Audio->CheckStreamPresented(u"other");
        bool bCompleted = false;
        // The flag becomes true only if the completion ran and its channel was null, so one check
        // covers both.
        Audio->CreateChannel(
            u"abc", {}, [&bCompleted](const TSharedPointer<FRtcpAudioChannelBase>& Channel) { bCompleted = !Channel; });
        EXPECT_TRUE(bCompleted);
        EXPECT_EQ(Other->AudioPublication, 2);
    }
    EXPECT_EQ(Abc->AudioPublication, 0) << "the wrapper took its presented states with it";
    // Neither the unknown "nobody" nor the check for "other" left an entry.
    EXPECT_EQ(Record.Calls, (std::vector<std::string>{"presented:abc", "removed:abc"}));

    // With bClear false the state survives the removal of the stream as 1; with true it returns to
    // 0.
    const struct
    {
        bool bClear;
        int32 After;
    } VideoCases[] = {{false, 1}, {true, 0}};
    for (const auto& Case : VideoCases)
    {
        // Set anew each round, so that both cases start from the same state.
        Abc->VideoPublication = 1;
        FVideoStreamPoolWrapper Video(Dispatcher, MakeShared<FBase64VideoStreamIdTranslator>(), Conference,
                                      FStreamPoolParticipantHandler(), FStreamPoolParticipantHandler(), Case.bClear);
        Video.OnAddStream(u"YWJj");
        Video.OnRemoveStream(u"YWJj");
        // Read while the wrapper is still alive, so the value comes from the removal and not from
        // its destruction.
        EXPECT_EQ(Abc->VideoPublication, Case.After) << Case.bClear;
    }

    // Reserved: no channel made leaves the pool empty, so the states and the proxy's mix stay as they were.
    const TSharedPointer<FReservedAudioStreamPool> Reserved =
        MakeShared<FReservedAudioStreamPool>(TArray<uint32>{1234});
    const TSharedPointer<FReservedAudioStreamPoolWrapper> Pool =
        MakeShared<FReservedAudioStreamPoolWrapper>(Dispatcher, Reserved, FReservedParticipantChannel(), Conference,
                                                    Record.Handler("presented"), FStreamPoolParticipantHandler());
    RtcLines();
    Pool->OnAddStream(u"UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ=");
    EXPECT_TRUE(HasPoolLine(u"RtcpAudioChannel for 'StreamId(Res...234)' has not been created"));
    EXPECT_EQ(Pool->GetPoolSize(), 0);
    Abc->AudioPublication = 0;
    Pool->CheckStreamPresented(u"abc");
    EXPECT_EQ(Abc->AudioPublication, 0);
    // The list ended in "removed:abc" before, so this is a new entry: the presented handler ran
    // although the state stayed 0.
    EXPECT_EQ(Record.Calls.back(), "presented:abc");
    FReservedPoolAudioChannel Proxy(Pool->GetWeakSelf(), {});
    int16 Samples[960] = {};
    // The 960 samples are 10 ms of stereo at 48 kHz. An empty pool answers with a set value of 0,
    // not with an unset one.
    EXPECT_EQ(Proxy.PopFrame({Samples, 960}, {48000, 2}), TOptionalValue<int32>(0));
}

// The answerer's stream "local" is renamed in its answer, so the offerer hears it under that id.
TSharedPointer<FRtcpConnection> ConnectPoolPair(TavTest::FConnClientTest& Test, FRtcpClient& Client,
                                                const TSharedPointer<FSessionTicker>& Ticker, const char* StreamId,
                                                TSharedPointer<FRtcpConnection>& OutAnswerer)
{
    (void)Test;
    const auto OffererRecord = std::make_shared<TavTest::FConnRecord>();
    const auto AnswererRecord = std::make_shared<TavTest::FConnRecord>();
    TSharedPointer<FRtcpConnection> Offerer =
        TavTest::CreateConnOnSignaling(Client, Ticker, FRtcpConnectionConfig(), OffererRecord);
    OutAnswerer = TavTest::CreateConnOnSignaling(Client, Ticker, FRtcpConnectionConfig(), AnswererRecord);
    const auto Rename = [StreamId](std::string Answer)
    {
        // Skips the five characters of "msid:" and replaces the five of "local", so "msid:local"
        // becomes "msid:YWJj". The search resumes at the same place, so StreamId must not itself
        // begin with "local", or the loop would find its own replacement for ever.
        for (size_t At = Answer.find("msid:local"); At != std::string::npos; At = Answer.find("msid:local", At))
            Answer.replace(At + 5, 5, StreamId);
        return Answer;
    };
    // The checks run in order, and null is returned at the first that fails. The last waits until
    // the offerer has reported the renamed stream, so callers get a connection on which it is
    // already there.
    if (!Offerer || !OutAnswerer ||
        !TavTest::ConnectConnPair(*Ticker, *Offerer, *OffererRecord, *OutAnswerer, *AnswererRecord, Rename) ||
        !TavTest::TickUntilConn(*Ticker, *OffererRecord, std::string("audio-added:") + StreamId))
        return nullptr;
    return Offerer;
}

TEST_F(StreamPoolWrappers, ParticipantStreamOnRealConnection)
{
    TSharedPointer<FRtcpConnection> Answerer;
    TSharedPointer<FRtcpConnection> Offerer = ConnectPoolPair(*this, *Client, Ticker, "YWJj", Answerer);
    ASSERT_TRUE(Offerer);
    const TSharedPointer<FConference> Conference = TavTest::MakeMediaConference();
    const TSharedPointer<FParticipant> Abc = AddPoolParticipant(*Conference, u"abc", 0);
    const TSharedPointer<FRtcpTaskDispatcher> Dispatcher = MakeShared<FRtcpTaskDispatcher>();
    // Tasks for index 0 run only when the ticker is ticked, those for index 1 on the client's
    // signalling thread.
    Dispatcher->Executors[0] = MakeRtcpPostToGameThread(Ticker);
    Dispatcher->Executors[1] = MakeRtcpSignalingExecutor(Client);
    {
        TSharedPointer<FAudioStreamPoolWrapper> Audio =
            MakeShared<FAudioStreamPoolWrapper>(Dispatcher, MakeShared<FBase64AudioStreamIdTranslator>(), Conference,
                                                FStreamPoolParticipantHandler(), FStreamPoolParticipantHandler());
        Audio->SetConnection(Offerer);
        // The stream arrived before this wrapper existed, so no OnAddStream will tell of it; the
        // wrapper has to look for it on the connection.
        Audio->CheckStreamPresented(u"abc");
        // Atomic, because the frame callback need not run on the thread that reads the count.
        std::atomic<int> Frames{0};
        TSharedPointer<FRtcpAudioChannelBase> Channel;
        Audio->CreateChannel(
            u"abc", [&Frames](const FAudioFrame&) { Frames++; },
            [&Channel](const TSharedPointer<FRtcpAudioChannelBase>& Made) { Channel = Made; });
        // Waits for both results, as the channel and the state can come in either order. It gives
        // up after 1000 rounds of 5 ms, about five seconds.
        for (int Spent = 0; Spent < 5000 && (!Channel || Abc->AudioPublication != 1); Spent += 5)
        {
            Ticker->Tick(0.005f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(Abc->AudioPublication, 1);
        ASSERT_TRUE(Channel);
        // The remote frames come as the mix is pulled.
        TavTest::PlayConnTone(Answerer->GetRtcpChannel<FRtcpAudio>().Get(),
                              StaticCastSharedPointer<FIncomingRtcpAudioChannel>(Channel).Get(), 440, 60);
        EXPECT_GT(Frames.load(), 10);
        std::promise<void> Released;
        // The test's reference to the channel is dropped on the signalling thread. Waiting on the
        // future keeps the captured locals alive until then and puts the release before the end of
        // the wrapper and the connections.
        Client->InvokeOnThread(EThreadContext::Signaling,
                               [&Channel, &Released]
                               {
                                   Channel.Reset();
                                   Released.set_value();
                               });
        Released.get_future().wait();
    }
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}

TEST_F(StreamPoolWrappers, ReservedStreamsPooledAndRouted)
{
    // 24 bytes of name, so the stream id has no padding.
    const FWideString StreamId = FReservedAudioStreamPool::MakeReservedStreamName(12345);
    ASSERT_EQ(StreamId, FWideString(u"UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ1"));
    TSharedPointer<FRtcpConnection> Answerer;
    // The id's temporary string lives until this whole statement ends, which is long enough, as
    // the renaming happens inside the call.
    TSharedPointer<FRtcpConnection> Offerer =
        ConnectPoolPair(*this, *Client, Ticker, ToUtf8(StreamId).c_str(), Answerer);
    ASSERT_TRUE(Offerer);
    AdmitAllRtcLines();
    const TSharedPointer<FConference> Conference = TavTest::MakeMediaConference();
    const TSharedPointer<FParticipant> Abc = AddPoolParticipant(*Conference, u"abc", 0);
    const TSharedPointer<FParticipant> Def = AddPoolParticipant(*Conference, u"def", 2);
    const TSharedPointer<FRtcpTaskDispatcher> Dispatcher = MakeShared<FRtcpTaskDispatcher>();
    Dispatcher->Executors[0] = MakeRtcpPostToGameThread(Ticker);
    Dispatcher->Executors[1] = MakeRtcpSignalingExecutor(Client);
    // Kept by the test as well as by the pool, so that the mapping can be changed later without
    // touching the pool.
    const TSharedPointer<FReservedAudioStreamPool> Translator =
        MakeShared<FReservedAudioStreamPool>(TArray<uint32>{12345});

    // Each participant's proxy, as its subscription keeps it; read on the WebRTC thread.
    std::mutex ProxiesLock;
    std::map<std::string, TSharedPointer<FReservedPoolAudioChannel>> Proxies;
    std::atomic<int> AbcFrames{0};
    std::atomic<int> DefFrames{0};
    // The third argument finds a participant's proxy by id when frames are to be routed, and gives
    // null for a participant that has none.
    TSharedPointer<FReservedAudioStreamPoolWrapper> Pool = MakeShared<FReservedAudioStreamPoolWrapper>(
        Dispatcher, Translator,
        [&](const FWideString& ParticipantId)
        {
            // The same lock is taken where a completion stores a proxy, since look-up and storing
            // can happen on different threads.
            std::lock_guard<std::mutex> Guard(ProxiesLock);
            const auto Found = Proxies.find(ToUtf8(ParticipantId));
            return Found != Proxies.end() ? Found->second : TSharedPointer<FReservedPoolAudioChannel>();
        },
        Conference, FStreamPoolParticipantHandler(), FStreamPoolParticipantHandler());
    Pool->SetConnection(Offerer);
    const auto MakeProxy = [&](const char16_t* Id, std::atomic<int>& Count)
    {
        // Id is captured by value because the completion may run after MakeProxy has returned,
        // when its parameter is gone. The count is captured by reference and refers to the atomic
        // of the test itself.
        Pool->CreateChannel(
            Id, [&Count](const FAudioFrame&) { Count++; },
            [&, Id](const TSharedPointer<FRtcpAudioChannelBase>& Channel)
            {
                std::lock_guard<std::mutex> Guard(ProxiesLock);
                // The cast relies on the reserved wrapper handing out proxies here, not the pooled
                // channels themselves.
                Proxies[ToUtf8(FWideString(Id))] = StaticCastSharedPointer<FReservedPoolAudioChannel>(Channel);
            });
    };
    MakeProxy(u"abc", AbcFrames);
    MakeProxy(u"def", DefFrames);
    Pool->OnAddStream(StreamId);
    // Making the pooled channel takes work on other threads and through the ticker, so the pool is
    // still empty for a while after OnAddStream.
    for (int Spent = 0; Spent < 5000 && Pool->GetPoolSize() == 0; Spent += 5)
    {
        Ticker->Tick(0.005f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asserted, because the playout channel dereferenced below exists only with a filled pool.
    ASSERT_EQ(Pool->GetPoolSize(), 1);
    EXPECT_TRUE(HasPoolLine(u"RtcpAudioChannel for 'StreamId(Res...345)' has been added to a reserved channel pool"));
    EXPECT_EQ(Abc->AudioPublication, 1);
    EXPECT_EQ(Def->AudioPublication, 1) << "the first pool channel marks every participant";
    const TSharedPointer<FParticipant> Late = AddPoolParticipant(*Conference, u"late", 2);
    // "late" joined after the pool was filled and missed the marking of all participants, so it is
    // checked by itself. With an empty pool the same call left the state alone in the first test.
    Pool->CheckStreamPresented(u"late");
    EXPECT_EQ(Late->AudioPublication, 1);

    // Unmapped: dropped. Mapped to "abc", then to "def": the next frames follow the mapping.
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing = Answerer->GetRtcpChannel<FRtcpAudio>();
    // A bare pointer into the pool, to be used only until the stream is removed; the last use is
    // the playing before the rounds below.
    FIncomingRtcpAudioChannel* const Pulled = Pool->GetPlayoutChannel().Get();
    TavTest::PlayConnTone(Outgoing.Get(), Pulled, 440, 30);
    // Playing works without an owner, but no participant's callback may get the frames.
    EXPECT_EQ(AbcFrames.load() + DefFrames.load(), 0);
    FReservedStreamMapping Mapping;
    Mapping.Add(12345u, FReservedStreamOwner{FWideString(u"abc"), -1});
    Translator->UpdateMapping(Mapping);
    TavTest::PlayConnTone(Outgoing.Get(), Pulled, 440, 30);
    const int AbcHeard = AbcFrames.load();
    EXPECT_GT(AbcHeard, 5);
    // Adding the same number again replaces its owner, so "abc" loses the stream as "def" gets it.
    Mapping.Add(12345u, FReservedStreamOwner{FWideString(u"def"), -1});
    Translator->UpdateMapping(Mapping);
    // Gives frames already under way to "abc" time to land before its count is taken; otherwise a
    // late one would break the exact comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int AbcAfterSwitch = AbcFrames.load();
    TavTest::PlayConnTone(Outgoing.Get(), Pulled, 440, 30);
    EXPECT_EQ(AbcFrames.load(), AbcAfterSwitch);
    EXPECT_GT(DefFrames.load(), 5);
    // The proxy plays the pooled channel's mix.
    int16 Samples[960] = {};
    // "abc" no longer owns the stream, yet its proxy still gets samples: the mapping routes the
    // frame callbacks, while PopFrame takes the mix whoever owns the stream.
    EXPECT_GT(Proxies["abc"]->PopFrame({Samples, 960}, {48000, 2}).GetValueOr(0), 0);

    // The pool changes on this thread while two audio threads pop through the proxy.
    {
        // Copied out before the threads start, so they do not look into the map.
        const TSharedPointer<FReservedPoolAudioChannel> Popped = Proxies["abc"];
        TavTest::FBusyThreads Popping(2,
                                      [Popped]
                                      {
                                          int16 Buffer[960];
                                          // Has to be a set value even while the pool is empty
                                          // between removal and the next add, when 0 is a proper
                                          // answer.
                                          EXPECT_TRUE(Popped->PopFrame({Buffer, 960}, {48000, 2}).IsSet());
                                      });
        for (int Round = 0; Round < 3; ++Round)
        {
            // The removal takes effect at once, so the loop below waits for the new channel and
            // cannot be satisfied by the old one.
            Pool->OnRemoveStream(StreamId);
            Pool->OnAddStream(StreamId);
            for (int Spent = 0; Spent < 5000 && Pool->GetPoolSize() == 0; Spent += 5)
            {
                Ticker->Tick(0.005f);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(Pool->GetPoolSize(), 1);
        }
    }
    Pool->OnRemoveStream(StreamId);
    EXPECT_EQ(Pool->GetPoolSize(), 0);
    EXPECT_TRUE(HasPoolLine(u"has been removed from a reserved channel pool"));
    // The last pooled channel takes the state of every participant with it, including "def" and
    // "late", which end at 0 and not at their first value of 2.
    for (const TSharedPointer<FParticipant>& Participant : {Abc, Def, Late})
        EXPECT_EQ(Participant->AudioPublication, 0) << ToUtf8(Participant->Id);
    EXPECT_EQ(Proxies["abc"]->PopFrame({Samples, 960}, {48000, 2}), TOptionalValue<int32>(0));
    // The pool goes first, as its look-up refers to Proxies and the lock, and it was given the
    // offerer. The proxies follow, and only then are the connections released.
    Pool.Reset();
    Proxies.clear();
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}
} // namespace
} // namespace LibRtc
