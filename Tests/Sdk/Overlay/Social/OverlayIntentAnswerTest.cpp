/// \file Answering intents: completion and its log lines, the feature names, typed dispatch with its first-answer
/// rule, the host's weakly bound handlers, and "sendIntent" through a recording host.
#include "Core/Logging/LogCategories.h"
#include "Tests/Sdk/Overlay/Social/OverlayIntentSupport.h"
#include "Tests/Support/LogCapture.h"

#include <atomic>
#include <thread>

using namespace Vell::Tarnwick;

using namespace OverlayIntentTesting;

namespace
{
class OverlayIntentAnswerTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAVUI.GetVerbosity();
        LogTAVUI.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        LogTAVUI.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    std::vector<std::u16string> UiLines() { return TakeCategoryTexts("LogTAVUI"); }

    static std::string ReplyJson(const FJsBridgeOwnedValue& Reply)
    {
        return IntentNarrow(WriteJsBridgeJsonText(&Reply));
    }

    uint8 PreviousVerbosity = 0;
    const FVellAccountId Player = FVellAccountId::FromString(FWideString(u"intent-player"));
    const FVellAccountId OtherPlayer = FVellAccountId::FromString(FWideString(u"intent-other-player"));
};

std::u16string IntentWideText(const FWideString& Text)
{
    return std::u16string(*Text);
}

struct FIntentTypeIdProbe
{
};
} // namespace

TEST_F(OverlayIntentAnswerTest, CompletionStatusAndLogLines)
{
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FJoinGameIntent>();
    const std::u16string Id = IntentWideText(Intent.CorrelationId);
    EXPECT_EQ(UiLines(),
              std::vector<std::u16string>{u"Social Overlay: Intent Initialized Name=[join-game] CorrId=[" + Id + u"]"});
    EXPECT_EQ(Intent.Status.Status.GetValue(), EIntentStatus::Processing);
    EXPECT_FALSE(Intent.Status.Id.IsSet());

    Intent.Complete(TAV_Success, FWideString(u"x"));
    EXPECT_EQ(Intent.Status.Status.GetValue(), EIntentStatus::Complete);
    EXPECT_FALSE(Intent.Status.ErrorCode.IsSet());
    EXPECT_FALSE(Intent.Status.ErrorMessage.IsSet());
    EXPECT_EQ(UiLines(), std::vector<std::u16string>{u"Social Overlay: Intent Complete Name=[join-game] CorrId=[" + Id +
                                                     u"] Result=[TAV_Success]"});

    Intent.Complete(TAV_InvalidParameters, FWideString(u"no friend"));
    Intent.Complete(TAV_NotFound);
    EXPECT_EQ(Intent.Status.Status.GetValue(), EIntentStatus::Error);
    EXPECT_EQ(IntentNarrow(Intent.Status.ErrorCode.GetValue()), "TAV_NotFound");
    EXPECT_FALSE(Intent.Status.ErrorMessage.IsSet());
    EXPECT_EQ(UiLines().back(),
              u"Social Overlay: Intent Complete Name=[join-game] CorrId=[" + Id + u"] Result=[TAV_NotFound]");

    Intent.CompleteWithMessage(TAV_InvalidParameters, nullptr);
    ASSERT_TRUE(Intent.Status.ErrorMessage.IsSet());
    EXPECT_TRUE(Intent.Status.ErrorMessage.GetValue().IsEmpty());
    EXPECT_EQ(UiLines(), std::vector<std::u16string>{u"Social Overlay: Intent Complete Name=[join-game] CorrId=[" + Id +
                                                     u"] Result=[TAV_InvalidParameters] ErrorMessage=[]"});

    Intent.Complete(TAV_Success);
    EXPECT_FALSE(Intent.Status.ErrorCode.IsSet());
    EXPECT_FALSE(Intent.Status.ErrorMessage.IsSet());
    EXPECT_EQ(IntentNarrow(Intent.Status.IntentName.GetValue()), "join-game");

    const FSocialOverlayIntent Completed = MakeCompletedSocialOverlayIntent<FViewWorldLeaderboardIntent>(TAV_NotFound);
    EXPECT_EQ(Completed.Status.Status.GetValue(), EIntentStatus::Error);
    EXPECT_EQ(IntentNarrow(Completed.Status.IntentName.GetValue()), "view-world-leaderboard");
    ASSERT_EQ(Completed.CorrelationId.Len(), 49);
    EXPECT_EQ(IntentWideText(Completed.CorrelationId).substr(0, 26), Id.substr(0, 26));
    EXPECT_NE(IntentWideText(Completed.CorrelationId), Id);
}

TEST_F(OverlayIntentAnswerTest, FeatureNameMap)
{
    const THashMap<FWideString, EOverlayFeature::Type> Map = MakeOverlayFeatureNameMap();
    EXPECT_EQ(Map.Num(), 10);
    ASSERT_NE(Map.Find(FWideString(u"GAME.LOBBIES")), nullptr);
    EXPECT_EQ(*Map.Find(FWideString(u"GAME.LOBBIES")), EOverlayFeature::GameLobbies);
    EXPECT_EQ(*Map.Find(FWideString(u"Presence")), EOverlayFeature::Presence);
    EXPECT_EQ(Map.Find(FWideString(u"platform_requests")), nullptr);
}

TEST_F(OverlayIntentAnswerTest, FirstBindingThatAnswersWins)
{
    FNotificationRegistry Registry;
    FJoinGameIntent Record;
    FSocialOverlayIntent Empty;
    EXPECT_EQ(BroadcastIntent(Registry, Empty, Player, Record), 0u);
    EXPECT_FALSE(Empty.Status.Status.IsSet());

    std::vector<std::string> Calls;
    FNameKey Silent = AddIntentHandler<FJoinGameIntent>(Registry,
                                                        [&Calls](FVellAccountId, const FJoinGameIntent&)
                                                        {
                                                            Calls.push_back("silent");
                                                            return FSocialOverlayIntent();
                                                        });
    FNameKey First = AddIntentHandler<FJoinGameIntent>(Registry,
                                                       [&Calls](FVellAccountId User, const FJoinGameIntent&)
                                                       {
                                                           Calls.push_back("first");
                                                           FSocialOverlayIntent Answer =
                                                               MakeSocialOverlayIntent<FJoinGameIntent>();
                                                           Answer.Status.Id = FWideString(u"first");
                                                           EXPECT_TRUE(User.IsValid());
                                                           return Answer;
                                                       });
    FNameKey Second = AddIntentHandler<FJoinGameIntent>(Registry,
                                                        [&Calls](FVellAccountId, const FJoinGameIntent&)
                                                        {
                                                            Calls.push_back("second");
                                                            return MakeSocialOverlayIntent<FJoinGameIntent>();
                                                        });
    EXPECT_EQ(First.TypeId, TStaticTypeId<FJoinGameIntent>::Get());
    FSocialOverlayIntent Result;
    EXPECT_EQ(BroadcastIntent(Registry, Result, Player, Record), 3u);
    EXPECT_EQ(Calls, (std::vector<std::string>{"silent", "first"}));
    EXPECT_EQ(IntentNarrow(Result.Status.Id.GetValue()), "first");

    // The message's row picks the list; another row's list stays silent.
    FSocialOverlayIntent ViaMessage = DispatchOverlayIntent(
        {MakeShared<FNotificationRegistry>(), Player}, FOverlayIntentMessage(TVariantIndex<5>(), FJoinGameIntent()));
    EXPECT_FALSE(ViaMessage.Status.Status.IsSet());
    EXPECT_TRUE(ViaMessage.CorrelationId.IsEmpty());

    for (FNameKey* Key : {&Silent, &First, &Second})
        EXPECT_TRUE(Registry.Remove(*Key));
    FSocialOverlayIntent AfterRemoval;
    EXPECT_EQ(BroadcastIntent(Registry, AfterRemoval, Player, Record), 0u);
    EXPECT_FALSE(AfterRemoval.Status.Status.IsSet());
}

TEST_F(OverlayIntentAnswerTest, SendIntentThroughTheHost)
{
    const auto Host = MakeShared<FRecordingIntentHost>();
    Host->RegisterOwnHandlers(Host);

    // The acting user is the host's, whatever the payload names.
    FJsBridgeOwnedValue Reply;
    const FJsBridgeOwnedValue Display = IntentPageValue(
        R"({"feature":"application","name":"display-update","version":"1.0.3",
            "payload":{"visible":true,"localUserId":"intent-other-player"}})");
    ASSERT_EQ(AnswerSendIntent(*Host, Player, &Display, Reply), TAV_Success);
    ASSERT_EQ(Host->DisplayUsers.size(), 1u);
    EXPECT_TRUE(Host->DisplayUsers[0] == Player);
    EXPECT_TRUE(Host->LastDisplay.GetValue().Visible.GetValue());
    ASSERT_EQ(Host->Statuses.size(), 1u);
    const std::string CorrelationId = Host->Statuses.begin()->first.second;
    EXPECT_EQ(Host->Statuses.begin()->first.first, Player.Handle);
    EXPECT_EQ(ReplyJson(Reply),
              R"({"correlationId":")" + CorrelationId + R"(","intentName":"display-update","status":"processing"})");

    const FJsBridgeOwnedValue Analytic =
        IntentPageValue(R"({"feature":"application","name":"log-analytic","payload":{"eventName":"opened"}})");
    ASSERT_EQ(AnswerSendIntent(*Host, OtherPlayer, &Analytic, Reply), TAV_Success);
    EXPECT_TRUE(Host->AnalyticUsers.at(0) == OtherPlayer);
    EXPECT_NE(ReplyJson(Reply).find(R"("status":"complete")"), std::string::npos);
    EXPECT_EQ(Host->Publications, 2);

    // An answer already in the user's collection: the stored status goes to the page, nothing is published.
    FIntentStatus Stored;
    Stored.Id = FWideString(u"stored");
    Stored.Status = EIntentStatus::Processing;
    Host->Statuses[{Player.Handle, "TAV-known"}] = Stored;
    AddIntentHandler<FLeaveLobbyIntent>(*Host->Registry,
                                        [](FVellAccountId, const FLeaveLobbyIntent&)
                                        {
                                            FSocialOverlayIntent Again = MakeSocialOverlayIntent<FLeaveLobbyIntent>();
                                            Again.CorrelationId = FWideString(u"TAV-known");
                                            Again.Complete(TAV_Success);
                                            return Again;
                                        });
    const FJsBridgeOwnedValue Leave =
        IntentPageValue(R"({"feature":"game","name":"leave-lobby","payload":{"lobbyId":"L1"}})");
    ASSERT_EQ(AnswerSendIntent(*Host, Player, &Leave, Reply), TAV_Success);
    EXPECT_EQ(ReplyJson(Reply), R"({"correlationId":"TAV-known","id":"stored","status":"processing"})");
    EXPECT_EQ(Host->Publications, 2);

    // Nobody handles join-game here: the page hears TAV_NotImplemented and nothing is recorded under any key.
    UiLines();
    const FJsBridgeOwnedValue Join =
        IntentPageValue(R"({"feature":"game","name":"join-game","payload":{"friendId":"f"}})");
    FJsBridgeOwnedValue Untouched(int32(7));
    EXPECT_EQ(AnswerSendIntent(*Host, Player, &Join, Untouched), TAV_NotImplemented);
    EXPECT_EQ(Untouched.GetInt32(), 7);
    EXPECT_EQ(Host->Publications, 2);
    EXPECT_EQ(Host->Statuses.count({Player.Handle, ""}), 0u);
    EXPECT_EQ(UiLines(), std::vector<std::u16string>{u"Social Overlay: Intent not handled: (game.join-game)"});

    // Refused objects are logged with the page's text escaped, and never reach a handler.
    const struct
    {
        const char* Json;
        const char16_t* Line;
    } Refusals[] = {
        {R"({"feature":"game","name":"join\ngame\u001b[2J","payload":{"friendId":"f"}})",
         u"Social Overlay: Intent parse failure: (game.join\\x0agame\\x1b[2J) v(Unknown)"},
        {R"({"feature":"application","name":"display-update","version":"2.0","payload":{}})",
         u"Social Overlay: Intent parse failure: (application.display-update) v(2.0)"},
        {R"({"feature":"application","name":"display-update","version":"1.1.0","payload":{}})",
         u"Social Overlay: Intent parse failure: (application.display-update) v(1.1.0)"},
        {R"({"feature":"application","name":"display-update","version":7})",
         u"Social Overlay: Intent parse failure: (application.display-update) v(Unknown)"},
        {R"({"feature":"application","payload":{}})",
         u"Social Overlay: Intent parse failure: (application.) v(Unknown)"},
        {R"("display-update")", u"Social Overlay: Intent parse failure: (.) v(Unknown)"},
    };
    for (const auto& Refusal : Refusals)
    {
        const FJsBridgeOwnedValue Object = IntentPageValue(Refusal.Json);
        EXPECT_EQ(AnswerSendIntent(*Host, Player, &Object, Reply), TAV_NotImplemented) << Refusal.Json;
        EXPECT_EQ(UiLines(), std::vector<std::u16string>{Refusal.Line}) << Refusal.Json;
    }
    EXPECT_EQ(Host->DisplayUsers.size(), 1u);
    EXPECT_EQ(Host->Publications, 2);
}

TEST_F(OverlayIntentAnswerTest, HostBindingWhoseHostIsGone)
{
    auto Host = MakeShared<FRecordingIntentHost>();
    Host->RegisterOwnHandlers(Host);
    const TSharedPointer<FNotificationRegistry> Registry = Host->Registry;
    Host.Reset();

    const FOverlayIntentMessage Message{TVariantIndex<13>(), FDisplayUpdateIntent()};
    const FSocialOverlayIntent Answer = DispatchOverlayIntent({Registry, Player}, Message);
    EXPECT_EQ(IntentNarrow(Answer.Status.IntentName.GetValue()), "display-update");
    EXPECT_EQ(Answer.Status.Status.GetValue(), EIntentStatus::Error);
    EXPECT_EQ(IntentNarrow(Answer.Status.ErrorCode.GetValue()), "TAV_UnexpectedError");
    EXPECT_FALSE(Answer.Status.ErrorMessage.IsSet());
    EXPECT_EQ(Answer.CorrelationId.Len(), 49);
}

TEST_F(OverlayIntentAnswerTest, TypeIdsAgreeAcrossThreadsAskingFirst)
{
    constexpr int32 ThreadCount = 8;
    std::atomic<int32> Waiting{ThreadCount};
    uint64 Seen[ThreadCount] = {};
    std::vector<std::thread> Threads;
    for (int32 Index = 0; Index < ThreadCount; ++Index)
        Threads.emplace_back(
            [&Waiting, &Seen, Index]
            {
                Waiting.fetch_sub(1);
                while (Waiting.load() > 0)
                    std::this_thread::yield();
                Seen[Index] = TStaticTypeId<FIntentTypeIdProbe>::Get();
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_NE(Seen[0], 0u);
    for (uint64 Id : Seen)
        EXPECT_EQ(Id, Seen[0]);
    EXPECT_NE(TStaticTypeId<FDisplayUpdateIntent>::Get(), TStaticTypeId<FLogAnalyticIntent>::Get());
}
