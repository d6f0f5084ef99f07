/// \file The conference storage: callbacks record, participants, deferred RTCP events, tasks, the gate, message ids
/// and stream identifiers.
#include "RtcCoreTesting.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/Transport/RtcpConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace LibRtc
{

namespace
{
// Checks the state of a single conference and its helper types one at a time, with no managers or
// services around them. Make calls the static factory, so no pool holds the result and the test's
// pointer is what keeps it alive; several tests rely on Reset or the end of a scope to destroy it.
// RtcLines returns the log lines since its last call, so a bare call discards what setup wrote.
// Tests of the callbacks record, the gate, the message ids and the stream identifiers need no log
// and use no fixture.
class Conference : public TavTest::FRtcCoreLogTest
{
protected:
    TSharedPointer<FConference> Make(const FConferenceCallbacks& Callbacks = FConferenceCallbacks())
    {
        // Each conference gets a message id source of its own.
        return FConferencePool::MakeConference(FConferenceContext{3, 4}, FWideString(u"local-user-id"), 5,
                                               FConferenceOptions(), FAudioSettings(), Callbacks,
                                               MakeShared<FMessageIdSource>());
    }
    static TSharedPointer<FParticipant> AddParticipant(FConference& Target, const char16_t* Id)
    {
        // Put straight into the list, past the connection events, so no callback or log line comes
        // from the join.
        TSharedPointer<FParticipant> Participant = MakeShared<FParticipant>(FWideString(Id));
        Target.Participants.Add(Participant);
        return Participant;
    }
};
} // namespace

TEST(ConferenceCallbacks, EntriesAreInStoredOrderWithTwoLockedEntries)
{
    // The index is how code addresses an entry, as GetEntryTag does below, so inserting or moving
    // a callback shifts the later ones and fails here.
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(0)), u"Events.ConferenceEvents.ConferenceError");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(12)),
              u"Events.ParticipantEvents.ParticipantsConnected");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(14)), u"Events.AudioChannelEvents.OwnAudioFailed");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(26)),
              u"Events.AudioChannelEvents.ParticipantAudioFrame");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(27)), u"Events.DataChannelEvents.ReadySendData");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(35)),
              u"Events.VideoChannelEvents.ParticipantVideoFrame");
    EXPECT_EQ(std::u16string(FConferenceCallbacks::GetEntryName(40)),
              u"Events.VideoChannelEvents.ParticipantVideoScreencastChanged");
    // Index 40 is the last entry. One past it and a negative index both give null instead of
    // reading outside the table.
    EXPECT_EQ(FConferenceCallbacks::GetEntryName(41), nullptr);
    EXPECT_EQ(FConferenceCallbacks::GetEntryName(-1), nullptr);
    // The two locked entries are the audio and video frame callbacks, named above at 26 and 35.
    // The index is printed to tell which entry failed.
    for (int32 Index = 0; Index < FConferenceCallbacks::NumEntries; ++Index)
        EXPECT_EQ(FConferenceCallbacks::IsLockedEntry(Index), Index == 26 || Index == 35) << Index;
}

TEST(ConferenceCallbacks, CopyAndMoveSwap)
{
    std::vector<int> Calls;
    FConferenceCallbacks Client;
    // An ordinary entry has its handler and tag assigned directly, while the locked frame entry
    // takes both together through Set.
    Client.ConferenceError.Handler = [&Calls](FContextArg, int32 Code, const FWideString&) { Calls.push_back(Code); };
    Client.ConferenceError.Tag = 1;
    Client.ParticipantAudioFrame.Set([&Calls](FContextArg, FIdText, const FAudioFrame&) { Calls.push_back(-1); }, 1);

    // The copy takes handlers and tags alike. Its handlers still refer to the same Calls vector,
    // so invoking the copy adds 5 and then -1.
    FConferenceCallbacks Copy(Client);
    EXPECT_EQ(Copy.GetEntryTag(0), 1);
    EXPECT_EQ(Copy.GetEntryTag(26), 1);
    Copy.ConferenceError.Invoke(FConferenceContext{}, 5, FWideString());
    Copy.ParticipantAudioFrame.Invoke(FConferenceContext{}, FWideString(), FAudioFrame{});
    EXPECT_EQ(Calls, (std::vector<int>{5, -1}));

    FConferenceCallbacks Library;
    // These handlers ignore the code and push 100 or -100, so each number in Calls tells whose
    // handler ran.
    Library.ConferenceError.Handler = [&Calls](FContextArg, int32, const FWideString&) { Calls.push_back(100); };
    Library.ConferenceError.Tag = 2;
    Library.ParticipantAudioFrame.Set([&Calls](FContextArg, FIdText, const FAudioFrame&) { Calls.push_back(-100); }, 2);
    Calls.clear();
    // Handlers change places. Client now pushes 100 and -100, the 0 passed to it being ignored,
    // and Library pushes the 7 it is given and then -1.
    Client.MoveSwap(Library);
    Client.ConferenceError.Invoke(FConferenceContext{}, 0, FWideString());
    Client.ParticipantAudioFrame.Invoke(FConferenceContext{}, FWideString(), FAudioFrame{});
    Library.ConferenceError.Invoke(FConferenceContext{}, 7, FWideString());
    Library.ParticipantAudioFrame.Invoke(FConferenceContext{}, FWideString(), FAudioFrame{});
    EXPECT_EQ(Calls, (std::vector<int>{100, -100, 7, -1}));
    // Tags are not exchanged as the handlers are: Client had 1 and takes 2 from Library.
    EXPECT_EQ(Client.GetEntryTag(0), 2);
    EXPECT_EQ(Client.GetEntryTag(26), 2);
    // The source keeps its own tags.
    EXPECT_EQ(Library.GetEntryTag(0), 2);

    Calls.clear();
    // Swapping a record with itself must leave its handlers in place; emptying the target first
    // would lose them. Client still holds the handler that pushes 100.
    Client.MoveSwap(Client);
    Client.ConferenceError.Invoke(FConferenceContext{}, 0, FWideString());
    EXPECT_EQ(Calls, std::vector<int>{100});
}

TEST_F(Conference, CreatedAndDestroyedLines)
{
    // At 500 the lines below are let through; at 400, further down, the same steps write none.
    GetLogService()->SetLowestLevel(2, 500);
    LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
    RtcLines();
    TSharedPointer<FConference> Made = Make();
    // The starting status is set without a status line: the first one expected below is for
    // Involved.
    EXPECT_EQ(Made->Status, EConferenceStatus::Awaited);
    EXPECT_EQ(std::u16string(*Made->OwnParticipant->Id), u"local-user-id");
    EXPECT_EQ(Made->OwnParticipant->State, 2);
    // The conference can hand out a shared pointer to itself. This one is a temporary, so it does
    // not delay the destruction below.
    EXPECT_EQ(Made->PinSelf().Get(), Made.Get());
    Made->SetStatus(EConferenceStatus::Involved);
    Made->SetStatus(EConferenceStatus::Awaited);
    // 9 lies outside the named statuses and must be logged as Unknown.
    Made->SetStatus(static_cast<EConferenceStatus>(9));
    // Drops the last owner, so the destruction line is written before the lines are read.
    Made.Reset();
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCCore: Conference Storage is created",
                                                       u"LibRTCCore: New conference status: Involved",
                                                       u"LibRTCCore: New conference status: Awaited",
                                                       u"LibRTCCore: New conference status: Unknown",
                                                       u"LibRTCCore: Conference Storage is destructed"}));
    GetLogService()->SetLowestLevel(2, 400);
    // The temporary is created, changed and destroyed in one statement, so all three kinds of line
    // are covered by the check that nothing was written.
    Make()->SetStatus(EConferenceStatus::Involved);
    EXPECT_TRUE(RtcLines().empty());
}

TEST_F(Conference, ParticipantsAreFoundCaseless)
{
    const TSharedPointer<FConference> Target = Make();
    const TSharedPointer<FParticipant> Remote = AddParticipant(*Target, u"Remote-Player-7");
    // Every letter has its case flipped, and the same object is still found. A successful lookup
    // writes no line.
    EXPECT_EQ(Target->GetParticipantById(FWideString(u"rEMOTE-pLAYER-7")).Get(), Remote.Get());
    EXPECT_TRUE(RtcLines().empty());
    // The conference's own participant is held apart in OwnParticipant, so a lookup by its id
    // finds nothing.
    EXPECT_FALSE(Target->GetParticipantById(FWideString(u"local-user-id")));
    // The whole id has to match; a prefix of an existing one does not count.
    EXPECT_FALSE(Target->GetParticipantById(FWideString(u"Remote-Player-")));
    // Ids are shortened in the log to their first and last three characters: "local-user-id"
    // becomes "loc...-id".
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCCore: LibRtc::FConference::GetParticipantById. The participant with ID "
                              u"'loc...-id' does not exist",
                              u"LibRTCCore: LibRtc::FConference::GetParticipantById. The participant with ID "
                              u"'Rem...er-' does not exist"}));
}

TEST_F(Conference, DeferredEventsRunInOrderOnTheFlush)
{
    const TSharedPointer<FConference> Target = Make();
    // The lines are admitted only after Make, and the bare RtcLines call then starts the record
    // empty.
    AdmitAllRtcLines();
    RtcLines();
    std::vector<std::string> Ran;
    const TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
    // No wrapper is set yet, so the action is stored under its name and not run.
    Target->ExecuteOnRtcpConnection(u"UpdateAEC",
                                    [&](const TSharedPointer<FRtcpConnection>& Rtcp)
                                    {
                                        EXPECT_EQ(Rtcp.Get(), Connection.Get());
                                        Ran.push_back("aec");
                                        // Deferred while the flush runs: runs in the same flush.
                                        Target->ExecuteOnRtcpConnection(u"UpdateAGC",
                                                                        [&](const TSharedPointer<FRtcpConnection>&)
                                                                        { Ran.push_back("agc"); });
                                    });
    Target->ExecuteOnRtcpConnection(u"UpdateNS", [&](const TSharedPointer<FRtcpConnection>&) { Ran.push_back("ns"); });
    EXPECT_TRUE(Ran.empty());
    Target->FlushDeferredRtcpEvents(Connection);
    // The queue starts as aec, ns. Running aec appends agc behind ns, and the flush goes on until
    // nothing is left. Flushing a copy of the queue would leave agc behind.
    EXPECT_EQ(Ran, (std::vector<std::string>{"aec", "ns", "agc"}));
    EXPECT_TRUE(Target->DeferredRtcpEvents.IsEmpty());
    // Each action is removed as it is run, so a second flush adds nothing and the count stays at
    // 3.
    Target->FlushDeferredRtcpEvents(Connection);
    EXPECT_EQ(Ran.size(), 3u);
    EXPECT_EQ(RtcLines(),
              (std::vector<std::u16string>{u"LibRTCCore: RtcpConnection. Defer event: UpdateAEC",
                                           u"LibRTCCore: RtcpConnection. Defer event: UpdateNS",
                                           u"LibRTCCore: RtcpConnection. Execute deferred event: UpdateAEC",
                                           u"LibRTCCore: RtcpConnection. Defer event: UpdateAGC",
                                           u"LibRTCCore: RtcpConnection. Execute deferred event: UpdateNS",
                                           u"LibRTCCore: RtcpConnection. Execute deferred event: UpdateAGC"}));

    // A wrapper without a connection is not enough: the action given after it is set is still
    // deferred.
    TSharedPointer<FRtcpConnectionWrapper> Wrapper = MakeShared<FRtcpConnectionWrapper>(
        nullptr, nullptr, FMediaOptions(), FRtcpConnectionWrapper::FLocalAnswerParsed(), FRtcpDataChannelCallbacks(),
        nullptr);
    Target->SetRtcpConnectionWrapper(Wrapper);
    Target->ExecuteOnRtcpConnection(u"GetConferenceStats",
                                    [&](const TSharedPointer<FRtcpConnection>&) { Ran.push_back("deferred"); });
    // Assigning the connection directly does not start a flush; the next action finds it and runs
    // at once.
    Wrapper->RtcpConnection = Connection;
    Target->ExecuteOnRtcpConnection(u"GetConferenceStats",
                                    [&](const TSharedPointer<FRtcpConnection>&) { Ran.push_back("now"); });
    EXPECT_EQ(Ran.back(), "now");
    // The earlier action still waits, so one that runs at once can overtake those deferred before
    // it.
    EXPECT_EQ(Target->DeferredRtcpEvents.Num(), 1);
}

TEST_F(Conference, DestructionRunsNoQueuedWork)
{
    // Declared outside the scope, so it outlives the conference and would record any work run by
    // the destructor.
    int32 Runs = 0;
    {
        const TSharedPointer<FConference> Target = Make();
        // The comma counts the run and then yields 2 as the task's result.
        Target->EnqueueTask(u"JoinConference", [&Runs](const TSharedPointer<FConference>&) { return ++Runs, 2; });
        Target->ExecuteOnRtcpConnection(u"UpdateNS", [&Runs](const TSharedPointer<FRtcpConnection>&) { ++Runs; });
        // ASSERT stops the test here, since the next lines read Tasks[0].
        ASSERT_EQ(Target->Tasks.Num(), 1);
        EXPECT_EQ(std::u16string(Target->Tasks[0].Name), u"JoinConference");
        EXPECT_EQ(Target->Tasks[0].State, 0);
    }
    EXPECT_EQ(Runs, 0);
}

TEST(ConferenceGate, ClosedGateAdmitsNobody)
{
    FConferenceGate Gate;
    EXPECT_TRUE(Gate.TryEnter());
    Gate.Leave();
    Gate.Close();
    EXPECT_FALSE(Gate.TryEnter());
    // A refused entry is not counted, so it must not be followed by Leave.
    EXPECT_EQ(Gate.GetActiveUsers(), 0);
}

TEST(ConferenceGate, CloseOnAThreadInsideReturns)
{
    FConferenceGate Gate;
    // One thread enters twice, and each entry is counted separately.
    ASSERT_TRUE(Gate.TryEnter());
    ASSERT_TRUE(Gate.TryEnter());
    // The entries belong to the closing thread itself, so waiting for them would never end. Close
    // has to return, and both Leave calls are still due afterwards to bring the count to 0.
    Gate.Close();
    Gate.Leave();
    Gate.Leave();
    EXPECT_EQ(Gate.GetActiveUsers(), 0);
}

TEST(ConferenceGate, CloseWaitsForEveryUser)
{
    FConferenceGate Gate;
    std::atomic<int32> Inside{0};
    std::atomic<bool> bEnteredAfterClose{false};
    std::atomic<bool> bClosed{false};
    std::atomic<int32> RefusedAfterClose{0};
    TavTest::FBusyThreads Users(8,
                                [&]
                                {
                                    if (!Gate.TryEnter())
                                    {
                                        // bClosed is set after Close returns, so refusals during
                                        // the close itself are not counted.
                                        if (bClosed.load())
                                            RefusedAfterClose.fetch_add(1);
                                        return;
                                    }
                                    // Getting in with the flag already set proves an entry after
                                    // the close was complete.
                                    if (bClosed.load())
                                        bEnteredAfterClose = true;
                                    // Inside is raised after entering and lowered before Leave, so
                                    // it covers only time spent within the gate. Lowering it after
                                    // Leave could let Close return while the count was still above
                                    // 0.
                                    Inside.fetch_add(1);
                                    std::this_thread::yield();
                                    Inside.fetch_sub(1);
                                    Gate.Leave();
                                });
    // Waits until some thread has been inside, so that the close meets a gate in use.
    while (Gate.GetActiveUsers() == 0)
        std::this_thread::yield();
    Gate.Close();
    bClosed = true;
    EXPECT_EQ(Inside.load(), 0);
    // Every thread keeps trying for a while after the close.
    while (RefusedAfterClose.load() < 200)
        std::this_thread::yield();
    // The threads are stopped before the final checks, so none is entering while the results are
    // read.
    Users.Stop();
    EXPECT_FALSE(bEnteredAfterClose.load());
    EXPECT_EQ(Gate.GetActiveUsers(), 0);
}

TEST_F(Conference, LockPinsOnlyThroughAnOpenGate)
{
    TSharedPointer<FConference> Target = Make();
    const TWeakPointer<FConference> Weak = Target;
    {
        // The lock enters on construction and leaves at the end of its scope, so the count goes
        // from 1 back to 0.
        const FConferenceLock Lock(Target->Gate, Weak);
        EXPECT_TRUE(Lock.IsEntered());
        EXPECT_EQ(Lock.GetConference().Get(), Target.Get());
        EXPECT_EQ(Target->Gate->GetActiveUsers(), 1);
    }
    EXPECT_EQ(Target->Gate->GetActiveUsers(), 0);
    // The gate has its own shared pointer and so can outlive its conference.
    const TSharedPointer<FConferenceGate> Gate = Target->Gate;
    Target.Reset();
    {
        const FConferenceLock Lock(Gate, Weak);
        // Destroying the conference does not close the gate, so entering succeeds while the weak
        // pointer gives null. Users of the lock must check the conference as well as the entry.
        EXPECT_TRUE(Lock.IsEntered());
        EXPECT_FALSE(Lock.GetConference());
    }
    Gate->Close();
    const FConferenceLock Closed(Gate, Weak);
    EXPECT_FALSE(Closed.IsEntered());
    // The refused lock is still alive here and adds no user.
    EXPECT_EQ(Gate->GetActiveUsers(), 0);
}

TEST(MessageIdSource, IdsAreUniqueAndNeverZero)
{
    FMessageIdSource First;
    FMessageIdSource Second;
    // Sized before the threads start. Each thread then appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<uint32>> Taken(8);
    std::vector<std::thread> Threads;
    for (int32 Index = 0; Index < 8; ++Index)
        Threads.emplace_back(
            [&, Index]
            {
                // Odd threads draw from First and even ones from Second, so the ids must be unique
                // across sources and not only within one.
                FMessageIdSource& Source = Index % 2 ? First : Second;
                for (int32 Draw = 0; Draw < 500; ++Draw)
                    Taken[Index].push_back(Source.NextId());
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    std::set<uint32> All;
    for (const std::vector<uint32>& Ids : Taken)
        All.insert(Ids.begin(), Ids.end());
    // 8 threads drawing 500 ids each make 4000. A duplicate would collapse in the set and leave
    // fewer.
    EXPECT_EQ(All.size(), 4000u);
    EXPECT_EQ(All.count(0u), 0u);
}

TEST(StreamIdentifier, EncodesUtf8AsBase64AndDecodesSafely)
{
    EXPECT_EQ(std::u16string(*EncodeStreamIdentifier(FWideString(u"abc"))), u"YWJj");
    // The character is two bytes in UTF-8, C3 A9, which is why the result ends in one padding
    // sign; the three bytes of "abc" need none.
    EXPECT_EQ(std::u16string(*EncodeStreamIdentifier(FWideString(u"\u00e9"))), u"w6k=");
    EXPECT_EQ(std::u16string(*EncodeStreamIdentifier(FWideString())), u"");
    // Covers longer UTF-8 forms: the euro sign takes three bytes, and the last character takes
    // four and is a surrogate pair in UTF-16.
    const FWideString Text(u"stream/\u20ac/\U0001F600");
    EXPECT_EQ(std::u16string(*DecodeStreamIdentifier(EncodeStreamIdentifier(Text))), std::u16string(*Text));
    // Each text breaks a different rule: signs outside the alphabet, padding in the middle, a
    // character wider than a byte, and the URL variant of the alphabet. All give an empty string,
    // not a partly decoded one.
    for (const char16_t* NotBase64 : {u"***", u"Y=Jj", u"YW\u0100j", u"-_8="})
        EXPECT_TRUE(DecodeStreamIdentifier(FWideString(NotBase64)).IsEmpty()) << std::u16string(NotBase64).size();
    // Base64 of the bytes FF 61: not UTF-8 at the start.
    EXPECT_EQ(std::u16string(*DecodeStreamIdentifier(FWideString(u"/2E="))), u"\ufffda");
}
} // namespace LibRtc
