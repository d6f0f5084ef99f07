/// \file The conference pool under races, the media-server URL recognition, region expansion and the conference
/// manager.
#include "RtcCoreTesting.h"
#include "ServiceDoubles.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/RegionCode.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Transport/RtcpStatsReport.h"
#include "Tests/Support/TestConfigStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace LibRtc
{

namespace
{
class ConferencePool : public TavTest::FRtcCoreLogTest
{
protected:
    // Gives null when the context is already taken. The tests for the signaling info pass a URL;
    // the others leave it empty.
    TSharedPointer<FConference> Create(const FConferenceContext& Context, const char16_t* Url = u"")
    {
        FConferenceOptions Options;
        Options.MediaServerUrl = Url;
        return Pool->CreateConference(Context, FWideString(u"me"), 0, Options, FAudioSettings(), FConferenceCallbacks(),
                                      MakeShared<FMessageIdSource>());
    }
    // Unlike Create, this puts the new conference in place of one that already holds the context.
    TSharedPointer<FConference> Add(const FConferenceContext& Context)
    {
        return Pool->AddConference(Context, FWideString(u"me"), 0, FConferenceOptions(), FAudioSettings(),
                                   FConferenceCallbacks(), MakeShared<FMessageIdSource>());
    }

    TSharedPointer<FConferencePool> Pool = MakeShared<FConferencePool>();
};

// Must equal the MediaDomain entry that the factory test writes into its configuration, or the
// URLs built from it would not be recognized there.
constexpr const char16_t* TestDomain = u"media.example-rtc.net";
} // namespace

TEST_F(ConferencePool, CreateAddDeleteAndTheirLines)
{
    AdmitAllRtcLines();
    GetLogService()->SetLowestLevel(2, 600);
    EXPECT_TRUE(Pool->GetConferences().IsEmpty());
    const FConferenceContext Context{1, 2};
    const TSharedPointer<FConference> First = Create(Context);
    ASSERT_TRUE(First);
    // A duplicate creation is refused and leaves the first conference in place.
    EXPECT_FALSE(Create(Context));
    EXPECT_EQ(Pool->GetConference(Context).Get(), First.Get());

    const TSharedPointer<FConference> Replacement = Add(Context);
    EXPECT_EQ(Pool->GetConference(Context).Get(), Replacement.Get());
    // Discards the lines logged so far, so the comparison below starts with the deletions.
    RtcLines();
    // Deletion goes by the object, not just by its context: First has the same context as
    // Replacement but no longer stands in the pool, so it is rejected and Replacement stays.
    EXPECT_FALSE(Pool->DeleteConference(First));
    EXPECT_TRUE(Pool->DeleteConference(Replacement));
    EXPECT_FALSE(Pool->DeleteConference(Replacement));
    EXPECT_FALSE(Pool->GetConference(Context));
    EXPECT_FALSE(Pool->HasConference(Context));
    // Five calls leave three lines: the successful deletion and HasConference are silent, while
    // GetConference reports a missing conference.
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCCore: LibRtc::FConferencePool::DeleteConference. Reject deleting the conference "
                              u"with ID: (1 2)",
                              u"LibRTCCore: LibRtc::FConferencePool::DeleteConference. The conference with ID: (1 2) "
                              u"already deleted",
                              u"LibRTCCore: LibRtc::FConferencePool::GetConference. The conference with ID: (1 2) does "
                              u"not exist"}));

    for (uint64 Index = 0; Index < 6; ++Index)
        Create(FConferenceContext{9, Index});
    EXPECT_EQ(Pool->GetConferences().Num(), 6);
}

TEST_F(ConferencePool, ConcurrentCreationsOfOneContextMakeOneConference)
{
    // Atomic because the eight threads count their successes without another lock.
    std::atomic<int32> Made{0};
    std::vector<std::thread> Threads;
    for (int32 Index = 0; Index < 8; ++Index)
        Threads.emplace_back(
            [&]
            {
                // All threads ask for the same context. If the check for a free context and the
                // insertion were separate steps, two threads could both pass the check and Made
                // would exceed 1.
                if (Create(FConferenceContext{5, 5}))
                    Made.fetch_add(1);
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Made.load(), 1);
    EXPECT_EQ(Pool->GetConferences().Num(), 1);
}

TEST_F(ConferencePool, CreateAddAndDeleteRaceOnEightThreads)
{
    std::vector<std::thread> Threads;
    for (int32 Index = 0; Index < 8; ++Index)
        Threads.emplace_back(
            [this, Index]
            {
                for (uint64 Round = 0; Round < 40; ++Round)
                {
                    // Index % 4 makes threads 0 and 4, 1 and 5, and so on share their contexts,
                    // and Round % 8 brings each thread back to the same eight contexts five times
                    // in 40 rounds.
                    const FConferenceContext Context{static_cast<uint64>(Index % 4), Round % 8};
                    // Odd threads create and even ones add. The two partners of a context have the
                    // same parity, so a context sees either competing creations or competing
                    // replacements.
                    TSharedPointer<FConference> Conference = Index % 2 ? Create(Context) : Add(Context);
                    Pool->HasConference(Context);
                    // Walks the list while other threads change the pool; an entry must not turn
                    // null during that time.
                    for (const TSharedPointer<FConference>& Each : Pool->GetConferences())
                        EXPECT_TRUE(Each);
                    // Conference is null when a creation met a taken context. Thread 1 keeps its
                    // conference from round 1, for instance, and in round 9 asks for the same
                    // context again. The result of the deletion is not checked, since the partner
                    // thread may have replaced the conference in the meantime.
                    if (Conference && Round % 3 == 0)
                        Pool->DeleteConference(Conference);
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    // Deletes while walking, which relies on GetConferences handing out a list that deletions do
    // not alter.
    for (const TSharedPointer<FConference>& Each : Pool->GetConferences())
        EXPECT_TRUE(Pool->DeleteConference(Each));
    EXPECT_TRUE(Pool->GetConferences().IsEmpty());
}

TEST(RegionCode, Expansion)
{
    // A code splits into two letters, a direction and a closing number: use1 gives us, east and 1.
    // Direction letters match in either case, as euW2 shows. An unknown direction is kept as
    // written, so usx1 becomes us-x-1 and apse1 becomes ap-se-1. Codes without a number give an
    // empty string.
    const std::pair<const char16_t*, const char16_t*> Rows[] = {{u"use1", u"us-east-1"},
                                                                {u"euw2", u"eu-west-2"},
                                                                {u"apn1", u"ap-north-1"},
                                                                {u"afs1", u"af-south-1"},
                                                                {u"euc1", u"eu-central-1"},
                                                                {u"usx1", u"us-x-1"},
                                                                {u"apse1", u"ap-se-1"},
                                                                {u"euW2", u"eu-west-2"},
                                                                {u"cac1", u"ca-central-1"},
                                                                {u"use", u""},
                                                                {u"abc", u""},
                                                                {u"", u""}};
    for (const auto& [Code, Expected] : Rows)
        EXPECT_EQ(std::u16string(*ExpandRegionCode(FWideString(Code))), Expected) << std::u16string(Code).size();
}

TEST(MediaServerUrl, Recognition)
{
    const FWideString Domain(TestDomain);
    // Exactly 36 characters: sixteen, sixteen and four. The region follows after a hyphen.
    const char16_t* const Instance36 = u"0123456789abcdef0123456789abcdef0123";
    const FWideString InstanceHost = FWideString(u"wss://") + Instance36 + u"-eu-west-1." + TestDomain;
    struct FRow
    {
        FWideString Url;
        bool bRecognized;
    };
    // An accepted URL has a scheme, a host ending in the domain, and then optionally path, port
    // and query in that order. The port thus comes after the path: /a/b:8080?x=y passes and
    // :443/room does not. Once a separator appears, something has to follow it, which rules out a
    // closing slash, colon or question mark as well as empty labels and empty path segments.
    const FRow Rows[] = {
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"/room", true},
        {FWideString(u"WSS://SIGNALING-SERVICE-abc.use1.more.") + TestDomain + u":443?token=1", true},
        {InstanceHost, true},
        {InstanceHost + u"/a/b:8080?x=y", true},
        {FWideString(u"wss://other-host.") + TestDomain + u"/room", false},
        {FWideString(u"signaling-service-abc.use1.") + TestDomain, false},
        {FWideString(u"://signaling-service-abc.use1.") + TestDomain, false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"/a//b", false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u":443/room", false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"/room?", false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"/room/", false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u":", false},
        {FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"x", false},
        {FWideString(u"wss://signaling-service-abc.use1") + TestDomain, false},
        {FWideString(u"wss://?signaling-service-abc.use1.") + TestDomain, false},
        {FWideString(u"wss://signaling-service-.use1.") + TestDomain, false},
        {FWideString(u"wss://signaling-service-abc..") + TestDomain, false},
        {FWideString(u"wss://signaling-service-abc.use1..") + TestDomain, false},
        {FWideString(u"wss://signaling-serviceX-abc.use1.") + TestDomain, false},
        {FWideString(u"wss://") + Instance36 + u"-." + TestDomain, false},
        {FWideString(u"wss://") + TestDomain, false},
        {FWideString(u"wss://."), false},
        {FWideString(u"w://"), false},
        {FWideString(), false},
    };
    // A failure prints the length of the URL, which helps to find the row.
    for (const FRow& Row : Rows)
        EXPECT_EQ(RecognizeMediaServerUrl(Row.Url, Domain).IsSet(), Row.bRecognized)
            << std::u16string(*Row.Url).size() << " " << Row.bRecognized;

    const TOptionalValue<FMediaServerUrl> Full = RecognizeMediaServerUrl(
        FWideString(u"WSS://SIGNALING-SERVICE-abc.use1.more.") + TestDomain + u":443?token=1", Domain);
    ASSERT_TRUE(Full);
    // std::get throws when the variant holds the other kind of host, so this line also checks
    // which form was recognized.
    const FSignalingServiceHost& Host = std::get<FSignalingServiceHost>(Full->Host);
    // Scheme and prefix are matched without regard to case, but the parts are returned as they
    // were written.
    EXPECT_EQ(std::u16string(*Full->Scheme), u"WSS");
    EXPECT_EQ(std::u16string(*Host.FirstLabel), u"abc");
    // The recognition leaves the short code alone; its expansion to us-east-1 shows in the
    // signaling info of the conference.
    EXPECT_EQ(std::u16string(*Host.RegionCode), u"use1");
    // The first star opens the optional, the second gives the characters of the string. What lies
    // between the region code and the domain ends up here, without its dots.
    EXPECT_EQ(std::u16string(**Host.Remainder), u"more");
    // The port follows the domain directly, so the path is unset, not empty.
    EXPECT_FALSE(Full->Path);
    EXPECT_EQ(std::u16string(**Full->Port), u"443");
    EXPECT_EQ(std::u16string(**Full->Query), u"token=1");

    // The domain has to close the host. With .x.y behind it, an otherwise valid instance URL is
    // refused.
    const TOptionalValue<FMediaServerUrl> ByInstance = RecognizeMediaServerUrl(InstanceHost + u".x.y", Domain);
    EXPECT_FALSE(ByInstance);
    // A label between the region and the domain is allowed and comes back as LastLabel.
    const TOptionalValue<FMediaServerUrl> Labeled =
        RecognizeMediaServerUrl(FWideString(u"wss://") + Instance36 + u"-eu-west-1.node7." + TestDomain, Domain);
    ASSERT_TRUE(Labeled);
    const FServerInstanceHost& Server = std::get<FServerInstanceHost>(Labeled->Host);
    EXPECT_EQ(std::u16string(*Server.InstanceId), Instance36);
    EXPECT_EQ(std::u16string(*Server.Region), u"eu-west-1");
    EXPECT_EQ(std::u16string(**Server.LastLabel), u"node7");
}

TEST_F(ConferencePool, FactoryFillsTheSignalingInfoFromTheUrl)
{
    TavTest::FTestConfigStore Config(u"RtcCorePoolTest.ini");
    // Written before the first creation, because the factory's recognition depends on the
    // configured domain.
    Config.Add(u"[LibRtc]\nMediaDomain=media.example-rtc.net\n");
    EXPECT_EQ(std::u16string(*GetMediaDomain()), TestDomain);
    // The star yields a pointer into a temporary string that lives until the end of this
    // statement, long enough for the call to Create.
    const TSharedPointer<FConference> Signaling =
        Create(FConferenceContext{1, 1}, *(FWideString(u"wss://signaling-service-abc.use1.") + TestDomain + u"/room"));
    EXPECT_FALSE(Signaling->SignalingInfo.bDirectServerHost);
    EXPECT_EQ(std::u16string(**Signaling->SignalingInfo.Region), u"us-east-1");

    // An instance host carries the full region name, so ap-south-2 is taken over without
    // expansion.
    const TSharedPointer<FConference> Instance =
        Create(FConferenceContext{1, 2},
               *(FWideString(u"wss://0123456789abcdef0123456789abcdef0123-ap-south-2.") + TestDomain));
    EXPECT_TRUE(Instance->SignalingInfo.bDirectServerHost);
    EXPECT_EQ(std::u16string(**Instance->SignalingInfo.Region), u"ap-south-2");

    const TSharedPointer<FConference> Unknown = Create(FConferenceContext{1, 3}, u"wss://somewhere.else/room");
    // An unrecognized URL also counts as a direct host. The flag alone therefore does not promise
    // a region, which stays unset here.
    EXPECT_TRUE(Unknown->SignalingInfo.bDirectServerHost);
    EXPECT_FALSE(Unknown->SignalingInfo.Region);
}

TEST(MediaServerUrlDefault, BuiltInDomainHasTwentyOneCharacters)
{
    // The store gets no entry, so GetMediaDomain falls back to its built-in value.
    TavTest::FTestConfigStore Config(u"RtcCoreDefaultDomain.ini");
    EXPECT_EQ(GetMediaDomain().Len(), 21);
}

namespace
{
// The scope hooks are plain functions that receive just a name, so their record has to live at
// namespace scope. It outlasts a test and must be cleared before use.
std::vector<std::string> GBlockStateScopes;
void RecordBlockStateScopeBegin(const char* Name)
{
    GBlockStateScopes.push_back(std::string("begin ") + Name);
}
void RecordBlockStateScopeEnd(const char* Name)
{
    GBlockStateScopes.push_back(std::string("end ") + Name);
}

// Keeps the completion until CompleteStats.
class FScriptedStatisticsService final : public IStatisticsService
{
public:
    // Accepts the request at once and leaves the completion waiting. There is one slot, so a
    // second request before CompleteStats would replace the first.
    int32 GetConferenceStats(const TSharedPointer<FConference>&, FRtcpStatsCompletion Completion) override
    {
        Pending = std::move(Completion);
        return 0;
    }
    void CompleteStats(const TSharedPointer<FConferenceStats>& Stats)
    {
        // Takes the completion out and empties the slot before calling it, so a request made from
        // inside the completion is kept for the next round. A request must be pending when this
        // runs.
        FRtcpStatsCompletion Taken = std::move(Pending);
        Pending.Reset();
        Taken(Stats);
    }
    FRtcpStatsCompletion Pending;
};

class ConferenceManager : public ConferencePool
{
protected:
    TSharedPointer<TavTest::FScriptedConferenceService> Service = MakeShared<TavTest::FScriptedConferenceService>();
    TSharedPointer<FScriptedStatisticsService> Statistics = MakeShared<FScriptedStatisticsService>();
    // Members are initialized in the order of declaration, and the base class before them. Manager
    // has to stay last, since it is built from the pool and both services.
    FConferenceManager Manager{Pool, Service, Statistics};
};
} // namespace

TEST_F(ConferenceManager, UnknownConferencesAnswer4008)
{
    const FConferenceContext Unknown{4, 4};
    int32 Called = 0;
    // The calls with a return value report the unknown conference through it and leave the
    // callback uncalled, as the count of 0 confirms.
    EXPECT_EQ(Manager.GetConferenceState(Unknown, [&Called](const FConferenceContext&, const FConferenceStateRecord&)
                                         { ++Called; }),
              4008);
    EXPECT_EQ(Manager.GetParticipantState(Unknown, FWideString(u"p"),
                                          [&Called](const FConferenceContext&, const FParticipantStateRecord&)
                                          { ++Called; }),
              4008);
    EXPECT_EQ(Manager.GetConferenceStats(
                  Unknown, [&Called](const FConferenceContext&, const TSharedPointer<FConferenceStats>&) { ++Called; }),
              4008);
    EXPECT_EQ(Called, 0);
    std::vector<EResultCode> Results;
    // This call returns no code, so the refusal arrives through its completion, and does so before
    // the call is over.
    Manager.ChangeParticipantBlockState([&Results](EResultCode Result) { Results.push_back(Result); }, Unknown,
                                        FWideString(u"p"), true);
    EXPECT_EQ(Results, std::vector<EResultCode>{EResultCode::UnknownConference});
    // The check happens ahead of the service, which is not reached. Each of the four refused calls
    // logs one line.
    EXPECT_EQ(Service->Calls, 0);
    EXPECT_EQ(RtcLines().size(), 4u);
}

TEST_F(ConferenceManager, KnownConferencesForwardToTheServices)
{
    const FConferenceContext Context{6, 1};
    const TSharedPointer<FConference> Conference = Create(Context);
    FConferenceContext Seen;
    EXPECT_EQ(Manager.GetConferenceState(Context, [&Seen](const FConferenceContext& In, const FConferenceStateRecord&)
                                         { Seen = In; }),
              0);
    // The state callback runs within the call and receives the context that was asked for.
    EXPECT_EQ(Seen, Context);
    // The manager passes the service's code on unchanged, here for a participant who is not in the
    // conference.
    Service->Answer = 5001;
    EXPECT_EQ(Manager.GetParticipantState(Context, FWideString(u"nobody"),
                                          [](const FConferenceContext&, const FParticipantStateRecord&) {}),
              5001);
    EXPECT_EQ(std::u16string(*Service->LastParticipantId), u"nobody");

    // Reset so that the context left by the state call cannot satisfy the statistics check below.
    Seen = FConferenceContext{};
    const TSharedPointer<FConferenceStats> Stats = MakeShared<FRtcpStatsReport>(nullptr);
    const FConferenceStats* Delivered = nullptr;
    EXPECT_EQ(Manager.GetConferenceStats(Context,
                                         [&](const FConferenceContext& In, const TSharedPointer<FConferenceStats>& Got)
                                         {
                                             Seen = In;
                                             Delivered = Got.Get();
                                         }),
              0);
    // The service's completion carries the statistics alone; the manager adds the context when it
    // passes them to the caller.
    Statistics->CompleteStats(Stats);
    EXPECT_EQ(Seen, Context);
    EXPECT_EQ(Delivered, Stats.Get());
}

TEST_F(ConferenceManager, BlockStateCompletesWhenTheTaskRunsOrItsConferenceGoes)
{
    const FConferenceContext Context{6, 2};
    // Not const, since the last part of the test has to give up this reference.
    TSharedPointer<FConference> Conference = Create(Context);
    std::vector<EResultCode> Results;
    Service->Answer = 0;
    Manager.ChangeParticipantBlockState([&Results](EResultCode Result) { Results.push_back(Result); }, Context,
                                        FWideString(u"remote"), true);
    // For a known conference the change is queued, and nothing completes before the task runs.
    EXPECT_TRUE(Results.empty());
    ASSERT_EQ(Conference->Tasks.Num(), 1);
    EXPECT_EQ(std::u16string(Conference->Tasks[0].Name), u"ChangeParticipantBlockState");
    GBlockStateScopes.clear();
    // The hooks are shared by the whole process. They are set around this one call and taken out
    // again, so that other scopes leave no entries.
    FRtcScopeHooks::Get().Begin = FRtcScopeFunc(&RecordBlockStateScopeBegin);
    FRtcScopeHooks::Get().End = FRtcScopeFunc(&RecordBlockStateScopeEnd);
    // Runs the task by hand in place of a tick, so it stays in the queue after it has finished.
    EXPECT_EQ(Conference->Tasks[0].Body(Conference), 2);
    FRtcScopeHooks::Get().Begin = nullptr;
    FRtcScopeHooks::Get().End = nullptr;
    EXPECT_EQ(GBlockStateScopes,
              (std::vector<std::string>{"begin LibRtc::FConferenceManager::ChangeParticipantBlockState",
                                        "end LibRtc::FConferenceManager::ChangeParticipantBlockState"}));
    EXPECT_EQ(Results, std::vector<EResultCode>{EResultCode::Success});
    EXPECT_EQ(std::u16string(*Service->LastParticipantId), u"remote");
    EXPECT_TRUE(Service->bLastBlocked);
    // Destroying a task that has already run must not complete it a second time, so the count
    // stays at 1.
    Conference->Tasks.Empty();
    EXPECT_EQ(Results.size(), 1u);

    // Queued, then the conference goes before any tick: the completion still comes, once.
    Manager.ChangeParticipantBlockState([&Results](EResultCode Result) { Results.push_back(Result); }, Context,
                                        FWideString(u"remote"), false);
    EXPECT_TRUE(Pool->DeleteConference(Conference));
    // Leaving the pool is not enough, as this reference still keeps the conference and its queue
    // alive. Once it is dropped, the waiting task is destroyed without having run and reports
    // UnknownConference.
    Conference.Reset();
    EXPECT_EQ(Results, (std::vector<EResultCode>{EResultCode::Success, EResultCode::UnknownConference}));
}
} // namespace LibRtc
