/// \file The social overlay page protocol over the headless host, with the process's account-id registry for its
/// user: the test plays the page, calling the "social" object's functions and reading the state pushes the host
/// evaluates in it; the game's side goes through the exported UI functions.
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"

#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Json/JsonVariant.h"
#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Moderation/Sanitizer.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SocialOverlayHostFixture.h"
#include "Tests/Support/SteamRuntimeTest.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestPlatform.h"
#include "Tests/Support/TestText.h"
#include "tav_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
using TavTest::Narrow;

constexpr const char* AllPageFeatures =
    "[\"account\",\"achievements\",\"application\",\"friends\",\"game\",\"game.lobbies\",\"game.requesttojoin\","
    "\"leaderboards\",\"platform-requests\",\"presence\"]";

class SocialOverlayPage : public TavTest::FSocialOverlayHostFixture
{
protected:
    void SetUp() override
    {
        FSocialOverlayHostFixture::SetUp();
        MakeOver(u"SocialPageTest.ini", {u"[UIClient]\nFriendsURL=\"https://social.test/app\"\n"}, "good",
                 TavTest::DefaultPlatformOptions(), u"page-user-1");
        ASSERT_TRUE(Host);
    }
    // Runs what the host posted and one platform tick, four times (a reply may post more, and the achievements
    // feature's token check takes three ticks).
    void Pump()
    {
        for (int Round = 0; Round < 4; ++Round)
        {
            Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
            Made->Platform->Tick();
        }
    }
    // Adds the user and waits for its page; the browser id (0 when none).
    uint64 Open()
    {
        Host->AddLocalUser(User);
        Pump();
        const FSocialOverlayUserState* Context = Host->FindUserContext(User);
        Browser = Context && Context->BrowserId.IsSet() ? Context->BrowserId.GetValue() : 0;
        return Browser;
    }
    // A page call; its reply as "ok:<values>", "failed:<values>" (" xN" when N replies came) or "none".
    std::string Call(const char* Function, const char* ArgsJson, const char* Origin = nullptr)
    {
        const int64 Id =
            Control<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall")(Browser, "social", Function, ArgsJson, Origin);
        Pump();
        return ReplyOf(Id);
    }
    int64 CallLater(const char* Function, const char* ArgsJson)
    {
        return Control<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall")(Browser, "social", Function, ArgsJson,
                                                                            nullptr);
    }
    std::string ReplyOf(int64 Id)
    {
        std::vector<char> Buffer(1 << 16);
        int32 Success = 0;
        if (Control<TAVHeadless_GetReply_Fn>("TAVHeadless_GetReply")(Id, &Success, Buffer.data(),
                                                                     int32(Buffer.size())) < 0)
            return "none";
        const int32 Count = Control<TAVHeadless_GetReplyCount_Fn>("TAVHeadless_GetReplyCount")(Id);
        return std::string(Success ? "ok:" : "failed:") + Buffer.data() +
               (Count > 1 ? " x" + std::to_string(Count) : "");
    }
    int32 Evaluations() { return Control<TAVHeadless_GetEvaluationCount_Fn>("TAVHeadless_GetEvaluationCount")(); }
    std::string Evaluated(int32 Index)
    {
        const int32 Length =
            Control<TAVHeadless_GetEvaluatedScript_Fn>("TAVHeadless_GetEvaluatedScript")(Index, nullptr, 0);
        if (Length < 0)
            return std::string();
        std::vector<char> Buffer(size_t(Length) + 1);
        Control<TAVHeadless_GetEvaluatedScript_Fn>("TAVHeadless_GetEvaluatedScript")(Index, Buffer.data(),
                                                                                     int32(Buffer.size()));
        return std::string(Buffer.data(), size_t(Length));
    }
    // The messages of push Index: the array inside the script, which must be the whole call.
    FJsonVariant PushAt(int32 Index)
    {
        const std::string Script = Evaluated(Index);
        const std::string Prefix = "window.tav.notifyStateListeners(";
        FJsonVariant Messages;
        EXPECT_EQ(Script.rfind(Prefix, 0), 0u) << Script.substr(0, 80);
        EXPECT_EQ(Script.back(), ')');
        if (Script.size() < Prefix.size() + 1)
            return Messages;
        const std::string Json = Script.substr(Prefix.size(), Script.size() - Prefix.size() - 1);
        EXPECT_TRUE(
            FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Json.data()), int64(Json.size()), Messages));
        EXPECT_TRUE(Messages.IsArray());
        return Messages;
    }
    // The document named Name in a push, or null.
    static const FJsonVariant* DocumentIn(const FJsonVariant& Messages, const char16_t* Name)
    {
        for (int32 Index = 0; Messages.IsArray() && Index < Messages.GetArray()->Num(); ++Index)
        {
            const FJsonVariant& Message = (*Messages.GetArray())[Index];
            const FWideString* Named = Message.GetMember(u"name").GetString();
            if (Named && *Named == FWideString(Name))
                return &Message;
        }
        return nullptr;
    }
    // Every push from From on as one text.
    std::string PushesSince(int32 From)
    {
        std::string Text;
        for (int32 Index = From; Index < Evaluations(); ++Index)
            Text += Narrow(PushAt(Index).ToJsonText()) + "\n";
        return Text;
    }
    FSocialOverlayBrowserState* State()
    {
        FBrowserInstance* Instance = Host->GetBrowserManager()->FindBrowser(Browser);
        return Instance ? static_cast<FSocialOverlayBrowserState*>(Instance->Context.Get()) : nullptr;
    }
    // The page registers its listener for Features; the initialization push runs on the next host tick.
    void Ready(const char* Features = AllPageFeatures, int Listener = 1)
    {
        const std::string Args = "[" + std::to_string(Listener) + "," + Features + "]";
        ASSERT_EQ(Call("onStatesListenerUpdated", Args.c_str()), "ok:[]");
    }
    void Pause(bool bPaused)
    {
        const TAV_UI_PauseSocialOverlayOptions Options{TAV_UI_PAUSESOCIALOVERLAY_API_LATEST, bPaused ? 1 : 0};
        ASSERT_EQ(Client->PauseSocialOverlay(&Options), TAV_Success);
    }
    int32 LinesWith(const char* Category, const std::u16string& Text)
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts(Category))
            Count += Line.find(Text) != std::u16string::npos ? 1 : 0;
        return Count;
    }
    TAV_HUI Handle() const
    {
        return reinterpret_cast<TAV_HUI>(Made->Platform->GetInterface<Vell::Tarnwick::FUIClient>());
    }

    uint64 Browser = 0;
};

FAccountIdVariant PageFriend(int Index)
{
    FAccountIdVariant Key;
    Key.Value = FVellAccountId::FromString(FWideString::Sprintf(u"page-friend-%d", Index));
    return Key;
}

std::string ShowResults;
void RecordShowResult(const TAV_UI_ShowFriendsCallbackInfo* Info)
{
    ShowResults +=
        std::to_string(reinterpret_cast<uintptr_t>(Info->ClientData)) + "=" + std::to_string(Info->ResultCode) + ";";
}

TEST_F(SocialOverlayPage, FunctionsCheckTheirArgumentsAndAnswer)
{
    ASSERT_NE(Open(), 0u);
    TakeCategoryTexts("LogTAVOverlay");
    // The answers' codes reach the page as failures; the overlay log names them.
    EXPECT_EQ(Call("platformTestState", "[\"x\"]"), "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVOverlay", u"Error(TAV_NotImplemented)"), 1);
    EXPECT_EQ(Call("platformTestState", "[5]"), "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVOverlay", u"Error(TAV_NotFound)"), 1);

    const std::string Version = Call("getVersion", "[]");
    EXPECT_NE(Version.find("\"version\":\"1.16.0\""), std::string::npos) << Version;
    EXPECT_NE(Version.find("\"changelist\":\"27024038\""), std::string::npos);
    EXPECT_NE(Version.find("\"platform\":\"Windows\""), std::string::npos);
    // The same operating-system version text as the overlay's bootstrap script.
    EXPECT_NE(Version.find("\"osVersion\":\"" + Narrow(GetOperatingSystemVersion()) + "\""), std::string::npos)
        << Version;
    EXPECT_NE(Version.find("\"productId\":\"product-1\""), std::string::npos);
    EXPECT_NE(Version.find("\"integratedPlatforms\":["), std::string::npos);
    EXPECT_EQ(Call("getVersion", "[]"), Version);

    // The defaults from the login on; then those the page asks for, "leaderboards" never.
    EXPECT_EQ(Call("getFeatures", "[]"),
              "ok:[[\"account\",\"achievements\",\"application\",\"friends\",\"game\",\"game.lobbies\","
              "\"game.requesttojoin\",\"platform-requests\",\"presence\"]]");
    Ready("[\"FRIENDS\",\"presence\",\"leaderboards\",\"nope\"]", 1);
    EXPECT_EQ(Call("getFeatures", "[1,2]"), "ok:[[\"friends\",\"presence\"]]");
    // Listener numbers: a double is truncated, the rest is refused and changes nothing.
    ASSERT_EQ(Call("onStatesListenerUpdated", "[2.9,[\"friends\"]]"), "ok:[]");
    EXPECT_EQ(State()->ListenerNumber, 2);
    struct FRefused
    {
        const char* Args;
    } Refused[] = {{"[3000000000.0,[\"account\"]]"},
                   {"[3000000000,[\"account\"]]"},
                   {"[\"2\",[\"account\"]]"},
                   {"[1,[\"account\",3]]"},
                   {"[1]"},
                   {"[1,[\"account\"],0]"},
                   {"[1,\"account\"]"}};
    for (const FRefused& Case : Refused)
    {
        SCOPED_TRACE(Case.Args);
        EXPECT_EQ(Call("onStatesListenerUpdated", Case.Args), "failed:[]");
        EXPECT_EQ(State()->ListenerNumber, 2);
        EXPECT_EQ(Call("getFeatures", "[]"), "ok:[[\"friends\"]]");
    }
    Ready("[]", 3);
    EXPECT_EQ(Call("getFeatures", "[]"), "ok:[[]]") << "an empty list enables nothing";

    // verifyIntent answers a boolean whatever it is given.
    const char* Display = "{\"feature\":\"application\",\"name\":\"display-update\",\"payload\":{}}";
    EXPECT_EQ(Call("verifyIntent", (std::string("[") + Display + "]").c_str()), "ok:[true]");
    EXPECT_EQ(Call("verifyIntent", (std::string("[") + Display + ",1]").c_str()), "ok:[false]");
    EXPECT_EQ(Call("verifyIntent", "[{\"feature\":\"game\",\"name\":\"fly\"}]"), "ok:[false]");
    EXPECT_EQ(Call("sendIntent", "[]"), "failed:[]");

    // loadError: a text numeric code is bad data; an unknown error code is logged as unexpected and accepted.
    TakeCategoryTexts("LogTAVUI");
    EXPECT_EQ(Call("loadError", "[{\"errorCode\":\"x\",\"errorMessage\":\"m\",\"numericErrorCode\":\"5\"}]"),
              "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay loadError: Called with incorrect argument data"), 1);
    EXPECT_EQ(Call("loadError", "[{\"errorCode\":\"no.such\\ncode\",\"errorMessage\":\"m\",\"numericErrorCode\":5}]"),
              "ok:[]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay loadError: Result=[TAV_UnexpectedError], NumericErrorCode=[5], "
                                    u"ErrorCode=[no.such\\x0acode]"),
              1);

    // getCodeVerifier: only with a verifier, and only for the page's own origin.
    EXPECT_EQ(Call("getCodeVerifier", "[]"), "failed:[]");
    Host->FindUserContext(User)->UrlInfo.GetValue().CodeVerifier = FWideString(u"verifier-1");
    EXPECT_EQ(Call("getCodeVerifier", "[]"), "ok:[\"verifier-1\"]");
    EXPECT_EQ(Call("getCodeVerifier", "[]", "https://evil.test"), "failed:[]");

    // A page whose state is gone: the feature request still takes effect, the rest is refused.
    Host->GetBrowserManager()->FindBrowser(Browser)->Context.Reset();
    TakeCategoryTexts("LogTAVUI");
    EXPECT_EQ(Call("onStatesListenerUpdated", "[1,[\"account\"]]"), "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Overlay not able to properly initialize due to script processor not finding the "
                                    u"associated state."),
              1);
    EXPECT_EQ(Call("getFeatures", "[]"), "ok:[[\"account\"]]");
    TakeCategoryTexts("LogTAVOverlay");
    EXPECT_EQ(Call("loadError", "[{\"errorCode\":\"x\",\"errorMessage\":\"m\",\"numericErrorCode\":5}]"), "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVOverlay", u"Error(TAV_UnexpectedError)"), 1);
    EXPECT_EQ(Call("sendIntent", (std::string("[") + Display + "]").c_str()), "failed:[]");
    EXPECT_EQ(Call("getCodeVerifier", "[]"), "failed:[]");
}

TEST_F(SocialOverlayPage, SanitizeStringsAnswersLaterOnceComplete)
{
    ASSERT_NE(Open(), 0u);
    ASSERT_TRUE(Vell::Tarnwick::GetSanitizer(Made->Platform));
    const int64 Empty = CallLater("sanitizeStrings", "[[]]");
    Pump();
    Pump();
    EXPECT_EQ(ReplyOf(Empty), "ok:[[]]");
    // The generic sanitizer keeps the texts.
    const int64 Texts = CallLater("sanitizeStrings", "[[\"a\",\"b\"]]");
    Pump();
    Pump();
    EXPECT_EQ(ReplyOf(Texts), "ok:[[\"a\",\"b\"]]");
    EXPECT_EQ(Call("sanitizeStrings", "[[\"a\",1]]"), "failed:[]");
    EXPECT_EQ(Call("sanitizeStrings", "[]"), "failed:[]");

    // A host that goes while the sanitizer works never answers; calls after it are refused.
    const int64 Orphan = CallLater("sanitizeStrings", "[[\"z\"]]");
    Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
    Made->Platform->Tick();
    SetSocialOverlayHostForTesting(*Made->Platform, TSharedPointer<FSocialOverlayJavascript>());
    Host.Reset();
    Pump();
    EXPECT_EQ(ReplyOf(Orphan), "none");
    EXPECT_EQ(Call("getFeatures", "[]"), "failed:[]");
    EXPECT_EQ(Call("getVersion", "[]"), "failed:[]");
}

TEST_F(SocialOverlayPage, IntentsAreAnsweredRecordedAndPushed)
{
    ASSERT_NE(Open(), 0u);
    Ready();
    ASSERT_GE(Evaluations(), 1) << "the initialization push";

    // A display update already in force completes at once; the page hears its status, later in "intent-status".
    const int32 Before = Evaluations();
    const std::string Answer =
        Call("sendIntent", "[{\"feature\":\"APPLICATION\",\"name\":\"display-update\",\"version\":1,\"payload\":{}}]");
    EXPECT_EQ(Answer.rfind("ok:[{\"correlationId\":\"TAV-", 0), 0u) << Answer;
    EXPECT_NE(Answer.find("\"intentName\":\"display-update\""), std::string::npos);
    EXPECT_NE(Answer.find("\"status\":\"complete\""), std::string::npos) << Answer;
    const std::string Correlation =
        Answer.substr(std::string("ok:[{\"correlationId\":\"").size(),
                      Answer.find('"', 24) - std::string("ok:[{\"correlationId\":\"").size());
    // The status enters the document on the next tick and goes out with the next timed push.
    Host->Tick(1.0f);
    const std::string Later = PushesSince(Before);
    EXPECT_NE(Later.find("\"name\":\"intent-status\""), std::string::npos) << Later;
    EXPECT_NE(Later.find(Correlation), std::string::npos) << Correlation;

    // Unknown intents and versions are refused with the parse-failure line.
    TakeCategoryTexts("LogTAVUI");
    EXPECT_EQ(Call("sendIntent", "[{\"feature\":\"game\",\"name\":\"fly\"}]"), "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay: Intent parse failure: (game.fly) v(Unknown)"), 1);
    EXPECT_EQ(Call("sendIntent", "[{\"feature\":\"application\",\"name\":\"display-update\",\"version\":\"x\"}]"),
              "failed:[]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"(application.display-update) v(x)"), 1);

    // log-analytic: a reserved top-level name is refused, the same name deeper is fine; one source serves both.
    const std::string Refused =
        Call("sendIntent", "[{\"feature\":\"application\",\"name\":\"log-analytic\",\"payload\":{\"eventName\":\"E\","
                           "\"data\":{\"eventname\":1}}}]");
    EXPECT_NE(Refused.find("\"errorCode\":\"TAV_InvalidParameters\""), std::string::npos) << Refused;
    EXPECT_NE(Refused.find("\"status\":\"error\""), std::string::npos);
    const std::string Accepted =
        Call("sendIntent", "[{\"feature\":\"application\",\"name\":\"log-analytic\",\"payload\":{\"eventName\":\"E\","
                           "\"data\":{\"inner\":{\"EventName\":1}}}}]");
    EXPECT_NE(Accepted.find("\"status\":\"complete\""), std::string::npos) << Accepted;
    const TSharedPointer<FAnalyticsComponent> Source = GetOrCreateLogAnalyticSource(Made->Platform);
    ASSERT_TRUE(Source);
    EXPECT_EQ(Narrow(Source->GetEventName()), "SocialOverlayLogAnalytic");
    Call("sendIntent", "[{\"feature\":\"application\",\"name\":\"log-analytic\",\"payload\":{\"eventName\":\"F\","
                       "\"data\":{\"name\":\"x\",\"level\":3}}}]");
    EXPECT_EQ(GetOrCreateLogAnalyticSource(Made->Platform).Get(), Source.Get());
    // The events reach the analytics component under the page's names, with the attributes it sent.
    std::string Recorded;
    for (const Vell::Tarnwick::FRecordedAnalyticsEvent& Event :
         Made->Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>()->GetRecordedEvents())
    {
        if (Event.Name != FWideString(u"E") && Event.Name != FWideString(u"F"))
            continue;
        Recorded += Narrow(Event.Name) + ":";
        for (const FAnalyticsAttribute& Attribute : Event.Attributes)
            Recorded += Narrow(Attribute.Name) + "=" + Narrow(Attribute.Value) + ",";
        Recorded += ";";
    }
    EXPECT_EQ(Recorded, "E:inner={\"EventName\":1},;F:name=x,level=3,;");
}

TEST_F(SocialOverlayPage, UiEventsCompletePlatformRequestsAndWaitingIntents)
{
    ASSERT_NE(Open(), 0u);
    const uint64 Event = Client->CreateUiEvent(FWideString(u"request"));
    std::vector<TAV_EResult> Heard;
    EXPECT_TRUE(Host->RegisterPendingPlatformRequest(Event, [&Heard](TAV_EResult Code) { Heard.push_back(Code); }));
    EXPECT_FALSE(Host->RegisterPendingPlatformRequest(Event, [&Heard](TAV_EResult) { Heard.push_back(TAV_Canceled); }));
    TAV_UI_AcknowledgeEventIdOptions Ack{TAV_UI_ACKNOWLEDGEEVENTID_API_LATEST, Event, TAV_OperationWillRetry};
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle(), &Ack), TAV_Success);
    EXPECT_EQ(Host->NumPendingPlatformRequests(), 1) << "a report of a retry keeps the completion waiting";
    Ack.Result = TAV_Success;
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle(), &Ack), TAV_Success);
    EXPECT_EQ(Heard, (std::vector<TAV_EResult>{TAV_OperationWillRetry, TAV_Success}));
    EXPECT_EQ(Host->NumPendingPlatformRequests(), 0);

    // An intent waiting on a UI event completes with the event's result, on the next tick.
    FIntentStatus Waiting;
    Waiting.IntentName = FWideString(u"game-invite");
    Waiting.Status = EIntentStatus::Processing;
    Host->FindUserDocuments(User)->Documents.IntentStatuses.Add(FWideString(u"TAV-corr-1"), Waiting);
    const uint64 IntentEvent = Client->CreateUiEvent(FWideString(u"TAV-corr-1"));
    Ack.UiEventId = IntentEvent;
    Ack.Result = TAV_Sessions_NoPermission;
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle(), &Ack), TAV_Success);
    Pump();
    const FIntentStatus* Done =
        Host->FindUserDocuments(User)->Documents.IntentStatuses.Find(FWideString(u"TAV-corr-1"));
    ASSERT_NE(Done, nullptr);
    ASSERT_TRUE(Done->Status.IsSet());
    EXPECT_EQ(Done->Status.GetValue(), EIntentStatus::Error);
    EXPECT_EQ(Narrow(Done->ErrorCode.GetValue()), "TAV_Sessions_NoPermission");
    EXPECT_FALSE(Client->GetUiEventPayload(IntentEvent).IsSet()) << "the event is released";
}

// Intents waiting on a session, lobby or custom-invite request complete when that operation's notification names
// the key the UI client made for the request; a notification for another key leaves them waiting.
TEST_F(SocialOverlayPage, KeyedOperationsCompleteTheirWaitingIntents)
{
    ASSERT_NE(Open(), 0u);
    using namespace Vell::Tarnwick;
    const TWeakPointer<FVaveRazidPlatform> Weak = Made->Platform;
    struct FCase
    {
        const char16_t* Correlation;
        TCallable<uint64()> MakeEvent;
        TCallable<void(const char16_t* Key)> Finish;
    };
    FCase Cases[] = {
        {u"TAV-session-1",
         [&] { return Client->CreateSessionPresenceUiEvent(FWideString(u"TAV-session-1"), FWideString(u"sess-9"), 0); },
         [&](const char16_t* Key)
         {
             FNotificationRegistry::BroadcastFromWeakOwner<FSessionRequestResponseMessageType>(Weak, FWideString(Key),
                                                                                               0, TAV_NotFound);
         }},
        {u"TAV-lobby-1",
         [&] { return Client->CreateLobbyPresenceUiEvent(FWideString(u"TAV-lobby-1"), FWideString(u"lobby-9"), 3); },
         [&](const char16_t* Key)
         {
             FNotificationRegistry::BroadcastFromWeakOwner<FLobbyOperationFinishedNotification>(
                 Weak, FLobbyOperationFinishedNotification{
                           FWideString(Key), FLobbyOperationFinishedNotification::OperationLeave, TAV_NotFound});
         }},
        {u"TAV-invite-1",
         [&] { return Client->CreateCustomUiEvent(FWideString(u"TAV-invite-1"), FWideString(u"invite-9")); },
         [&](const char16_t* Key)
         {
             FNotificationRegistry::BroadcastFromWeakOwner<FCustomInviteFinishedNotification>(Weak, FWideString(Key),
                                                                                              TAV_NotFound);
         }},
    };
    const char16_t* Keys[] = {u"sess-9", u"lobby-9", u"invite-9"};
    for (int32 Index = 0; Index < 3; ++Index)
    {
        FCase& Case = Cases[Index];
        SCOPED_TRACE(Narrow(FWideString(Case.Correlation)));
        FIntentStatus Waiting;
        Waiting.IntentName = FWideString(u"leave-lobby");
        Waiting.Status = EIntentStatus::Processing;
        Host->FindUserDocuments(User)->Documents.IntentStatuses.Add(FWideString(Case.Correlation), Waiting);
        const uint64 Event = Case.MakeEvent();
        Case.Finish(u"some-other-key");
        Pump();
        const FIntentStatus* Still =
            Host->FindUserDocuments(User)->Documents.IntentStatuses.Find(FWideString(Case.Correlation));
        ASSERT_NE(Still, nullptr);
        EXPECT_EQ(Still->Status.GetValue(), EIntentStatus::Processing);
        Case.Finish(Keys[Index]);
        Pump();
        const FIntentStatus* Done =
            Host->FindUserDocuments(User)->Documents.IntentStatuses.Find(FWideString(Case.Correlation));
        ASSERT_NE(Done, nullptr);
        EXPECT_EQ(Done->Status.GetValue(), EIntentStatus::Error);
        EXPECT_EQ(Narrow(Done->ErrorCode.GetValue()), "TAV_NotFound");
        EXPECT_FALSE(Client->GetUiEventPayload(Event).IsSet()) << "the event is released";
    }
}

TEST_F(SocialOverlayPage, PushesFollowTheFeaturesBudgetNotesAndPause)
{
    Host->AddLocalUser(User);
    FSocialOverlayUserContext& Before = *Host->FindUserDocuments(User);
    for (int Index = 0; Index < 450; ++Index)
    {
        Before.Changes.Friends.Add(PageFriend(Index));
        Before.Documents.Friends.FindOrInsert(PageFriend(Index)).DisplayName =
            FWideString::Sprintf(u"Friend %d", Index);
    }
    Pump();
    ASSERT_TRUE(Host->FindUserContext(User)->BrowserId.IsSet());
    Browser = Host->FindUserContext(User)->BrowserId.GetValue();

    // A toggle pressed before the page registered is a show that its first push carries out.
    FSocialOverlayHotKeyEvent Press;
    Press.Pressed = true;
    Host->HandleHotKeyEvent(User, Press);
    ASSERT_TRUE(Host->FindUserContext(User)->bShowRequested);
    TakeCategoryTexts("LogTAVUI");

    // Without "friends" the page never hears of them, not even when it initializes.
    Ready("[\"account\",\"application\"]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Unprocessed user requested show detected.  Triggering the show event now."), 1);
    EXPECT_FALSE(Host->FindUserContext(User)->bShowRequested);
    ASSERT_GE(Evaluations(), 1);
    const FJsonVariant Initial = PushAt(0);
    EXPECT_EQ(DocumentIn(Initial, u"friends"), nullptr);
    ASSERT_NE(DocumentIn(Initial, u"app-info"), nullptr);
    EXPECT_EQ(Narrow(*DocumentIn(Initial, u"app-info")->GetMember(u"reason").GetString()), "[initialization]");
    EXPECT_EQ(PushesSince(0).find("page-friend-"), std::string::npos);

    // With it: 300 now, the cut lets the timer run, the other 150 a second later.
    const int32 Cut = Evaluations();
    Ready("[\"friends\"]", 2);
    ASSERT_EQ(Evaluations(), Cut + 1);
    const FJsonVariant CutPush = PushAt(Cut);
    const FJsonVariant* First = DocumentIn(CutPush, u"friends");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetMember(u"state").GetArray()->Num(), 300);
    Host->Tick(0.5f);
    EXPECT_EQ(Evaluations(), Cut + 1) << "the timer runs after a cut push";
    Host->Tick(0.5f);
    ASSERT_EQ(Evaluations(), Cut + 2);
    const std::string Rest = PushesSince(Cut + 1);
    EXPECT_NE(Rest.find("\"reason\":\"[update]\""), std::string::npos) << Rest.substr(0, 200);
    int32 Names = 0;
    for (size_t At = Rest.find("Friend "); At != std::string::npos; At = Rest.find("Friend ", At + 1))
        ++Names;
    EXPECT_EQ(Names, 150);

    // Two notes, one label.
    Host->Tick(0.0f);
    const int32 Noted = Evaluations();
    EXPECT_TRUE(Host->RequestPush(User, FWideString(u"a")));
    EXPECT_TRUE(Host->RequestPush(User, FWideString(u"b")));
    Host->FindUserDocuments(User)->Changes.Friends.Add(PageFriend(1));
    Host->FindUserDocuments(User)->Documents.Friends.Find(PageFriend(1))->DisplayName = FWideString(u"Renamed");
    Host->Tick(0.0f);
    ASSERT_EQ(Evaluations(), Noted + 1);
    const FJsonVariant NotedPush = PushAt(Noted);
    ASSERT_NE(DocumentIn(NotedPush, u"friends"), nullptr);
    EXPECT_EQ(Narrow(*DocumentIn(NotedPush, u"friends")->GetMember(u"reason").GetString()), "[update]a;b");

    // Paused: skipped with a line and asked again; the first tick after resuming pushes.
    Host->FindUserDocuments(User)->Changes.Friends.Add(PageFriend(2));
    Host->FindUserDocuments(User)->Documents.Friends.Find(PageFriend(2))->DisplayName = FWideString(u"Paused");
    Pause(true);
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);
    TakeCategoryTexts("LogTAVUI");
    const int32 Paused = Evaluations();
    EXPECT_FALSE(Host->PushStateToPage(*State()));
    EXPECT_EQ(LinesWith("LogTAVUI", u"Payload send skipped while paused."), 1);
    LogTAVUI.SetVerbosity(Previous);
    EXPECT_EQ(Evaluations(), Paused);
    Pause(false);
    Host->Tick(0.0f);
    ASSERT_EQ(Evaluations(), Paused + 1);
    EXPECT_NE(PushesSince(Paused).find("Paused"), std::string::npos);
}

TEST_F(SocialOverlayPage, AFailedPushClosesThePageAndTheNextStartsOver)
{
    ASSERT_NE(Open(), 0u);
    Ready();
    ASSERT_GE(Evaluations(), 1);
    const uint64 First = Browser;
    TakeCategoryTexts("LogTAVUI");
    Control<TAVHeadless_AnswerEvaluation_Fn>("TAVHeadless_AnswerEvaluation")(0, 0, "TypeError: boom\nline");
    Pump();
    EXPECT_EQ(LinesWith("LogTAVUI",
                        u"Social overlay state update failed (closing the social overlay): TypeError: boom\\x0aline"),
              1);
    EXPECT_FALSE(Host->FindUserContext(User)->BrowserId.IsSet());
    EXPECT_EQ(Control<TAVHeadless_IsOpen_Fn>("TAVHeadless_IsOpen")(First), 0);
    Host->Tick(10.0f);
    Pump();
    ASSERT_TRUE(Host->FindUserContext(User)->BrowserId.IsSet());
    Browser = Host->FindUserContext(User)->BrowserId.GetValue();
    EXPECT_NE(Browser, First);
    const int32 Again = Evaluations();
    Ready();
    ASSERT_GT(Evaluations(), Again);
    const FJsonVariant AgainPush = PushAt(Again);
    ASSERT_NE(DocumentIn(AgainPush, u"app-info"), nullptr);
    EXPECT_EQ(Narrow(*DocumentIn(AgainPush, u"app-info")->GetMember(u"reason").GetString()), "[initialization]");
}

TEST_F(SocialOverlayPage, StartUpObjectsAndLoadWaiters)
{
    // The six features, once per list: a second start keeps them.
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Features = Host->GetFeatures().GetFeatureList();
    ASSERT_EQ(Features.Num(), 6);
    std::string Names;
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Features)
        Names += Narrow(FWideString(Feature->GetFeatureName())) + " ";
    EXPECT_EQ(Names, "platform-requests friends presence game achievements leaderboards ");
    Host->Init(Made->Platform);
    ASSERT_EQ(Host->GetFeatures().GetFeatureList().Num(), 6);
    for (int32 Index = 0; Index < 6; ++Index)
        EXPECT_EQ(Host->GetFeatures().GetFeatureList()[Index].Get(), Features[Index].Get());

    // The first setup reports only at Log or above.
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::Display);
    ASSERT_NE(Open(), 0u);
    Control<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Browser, 1);
    Pump();
    LogTAVUI.SetVerbosity(Previous);
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay: Initial setup of friends overlay"), 0);
    Host->RemoveLocalUser(User);
    Pump();
    LogTAVUI.SetVerbosity(EVerbosity::Log);
    ASSERT_NE(Open(), 0u);
    // Two shows wait on the load: both hear the one result, earlier first.
    ShowResults.clear();
    const TAV_UI_ShowFriendsOptions Show{TAV_UI_SHOWFRIENDS_API_LATEST, User.Handle};
    TAV_UI_ShowFriends(Handle(), &Show, reinterpret_cast<void*>(uintptr_t(1)), &RecordShowResult);
    TAV_UI_ShowFriends(Handle(), &Show, reinterpret_cast<void*>(uintptr_t(2)), &RecordShowResult);
    Pump();
    EXPECT_EQ(ShowResults, "");
    Control<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Browser, 1);
    Pump();
    EXPECT_EQ(ShowResults, "1=0;2=0;");
    LogTAVUI.SetVerbosity(Previous);
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay: Initial setup of friends overlay: TAV_Success"), 1);

    // The one-shot result: the same again is silent, another is only logged.
    TakeCategoryTexts("LogTAVUI");
    State()->SetLoadResult(TAV_Success);
    EXPECT_EQ(LinesWith("LogTAVUI", u"LoadComplete called with new result code"), 0);
    State()->SetLoadResult(TAV_UnexpectedError);
    EXPECT_EQ(LinesWith("LogTAVUI",
                        u"Social Overlay: LoadComplete called with new result code: existing 'TAV_Success'; "
                        u"new 'TAV_UnexpectedError'."),
              1);
    EXPECT_EQ(State()->LoadResult.GetValue(), int32(TAV_Success));
}
} // namespace

namespace
{
// A feature that records its calls into a shared journal and answers WhenReady while pending.
class FJournalFeature final : public FSocialOverlayFeatureCommon
{
public:
    FJournalFeature(EOverlayFeature::Type InBit, bool bInPending, std::string* InJournal)
        : Bit(InBit), bPending(bInPending), Journal(InJournal)
    {
    }
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InList, FSocialOverlayClock) override
    {
        *Journal += "init:" + Narrow(FWideString(GetFeatureName())) + " ";
        BeginInit(InPlatform, InList, bPending);
    }
    void Shutdown() override
    {
        *Journal += "shutdown:" + Narrow(FWideString(GetFeatureName())) + " ";
        ShutdownCommon();
        Waiting.Drain(PinSelf(), int32(State));
    }
    bool WhenReady(FVellAccountId, FReadyCallback&& Callback) override
    {
        Waiting.Push(std::move(Callback));
        return true;
    }
    void StartForUser(FVellAccountId, FVellAccountId) override {}
    EOverlayFeature::Type GetFeatureBit() const override { return Bit; }
    void BecomeReady()
    {
        State = ESocialOverlayFeatureState::Ready;
        Waiting.Drain(PinSelf(), int32(State));
    }

protected:
    const char16_t* DisabledMessage() const override { return u"journal feature disabled"; }
    const char16_t* FeatureListMessage() const override { return u"journal feature has no list"; }

private:
    EOverlayFeature::Type Bit;
    bool bPending;
    std::string* Journal;
    FSocialOverlayWaiterQueue Waiting;
};
} // namespace

TEST_F(SocialOverlayPage, FeatureListNarrowsInitsOnChangeAndWaitsForPendingFeatures)
{
    std::string Journal;
    const auto List = MakeShared<FSocialOverlayFeatureList>();
    const EOverlayFeature::Type Order[] = {EOverlayFeature::PlatformRequests, EOverlayFeature::Friends,
                                           EOverlayFeature::Presence,         EOverlayFeature::Game,
                                           EOverlayFeature::Achievements,     EOverlayFeature::Leaderboards};
    TArray<TSharedPointer<FJournalFeature>> Journaled;
    for (EOverlayFeature::Type Bit : Order)
    {
        Journaled.Add(MakeShared<FJournalFeature>(
            Bit, Bit == EOverlayFeature::Achievements || Bit == EOverlayFeature::Presence, &Journal));
        List->AddFeature(Journaled.Last());
    }
    // Only a change re-runs the features' Init; a feature whose bit went ends disabled.
    EXPECT_TRUE(List->ApplyFeatureList(1u << 3, 0x3FF));
    EXPECT_FALSE(List->ApplyFeatureList(1u << 3, 0x3FF));
    List->InitFeatures(Made->Platform, &FPlatformClock::Seconds);
    EXPECT_EQ(Journaled[1]->GetState(), ESocialOverlayFeatureState::Disabled);
    EXPECT_EQ(Journaled[5]->GetState(), ESocialOverlayFeatureState::Disabled) << "leaderboards is never enabled";
    EXPECT_EQ(List->GetEnabledFeatures(), 0x37Fu & ~(1u << 3));
    EXPECT_FALSE(List->DisableFeature(12));

    // Two pending features: the completion runs once, on the tick after the second answers.
    int Completions = 0;
    List->WhenFeaturesReady(Made->Platform, User, [&Completions](FVellAccountId) { ++Completions; });
    EXPECT_EQ(List->GetPendingWaiters(), 2);
    Journaled[2]->BecomeReady();
    Made->Platform->Tick();
    EXPECT_EQ(Completions, 0);
    Journaled[4]->BecomeReady();
    EXPECT_EQ(Completions, 0);
    Made->Platform->Tick();
    EXPECT_EQ(Completions, 1);
    // Nothing pending: at once, exactly once.
    List->WhenFeaturesReady(Made->Platform, User, [&Completions](FVellAccountId) { ++Completions; });
    EXPECT_EQ(Completions, 2);
    Made->Platform->Tick();
    EXPECT_EQ(Completions, 2);

    // A feature that shuts down while pending answers its waiters too.
    Journal.clear();
    List->ResetToDefaults();
    List->InitFeatures(Made->Platform, &FPlatformClock::Seconds);
    List->WhenFeaturesReady(Made->Platform, User, [&Completions](FVellAccountId) { ++Completions; });
    Journal.clear();
    List->ShutdownFeatures();
    EXPECT_EQ(Journal, "shutdown:leaderboards shutdown:achievements shutdown:game shutdown:presence "
                       "shutdown:friends shutdown:platform-requests ");
    EXPECT_EQ(List->GetFeatureList().Num(), 0);
    EXPECT_EQ(List->GetEnabledFeatures(), 0x65u) << "every feature's bit went with it";
    Made->Platform->Tick();
    EXPECT_EQ(Completions, 3);
}

TEST_F(SocialOverlayPage, HostFeaturesFollowLoginPageAndShutdown)
{
    ASSERT_NE(Open(), 0u);
    const TSharedPointer<FAchievementsFeature> Achievements = Host->GetFeatures().FindFeature<FAchievementsFeature>();
    const TSharedPointer<FFriendsFeature> Friends = Host->GetFeatures().FindFeature<FFriendsFeature>();
    ASSERT_TRUE(Achievements && Friends);
    // The login started every default feature.
    EXPECT_EQ(Friends->GetState(), ESocialOverlayFeatureState::Ready);
    EXPECT_EQ(Achievements->GetState(), ESocialOverlayFeatureState::Ready);
    EXPECT_EQ(Host->GetFeatures().FindFeature<FLeaderboardsFeature>()->GetState(),
              ESocialOverlayFeatureState::Disabled);

    // The page narrows: friends logs its disabled line once and stops; asking for it again starts it again.
    TakeCategoryTexts("LogTAVUI");
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);
    Ready("[\"Presence\",\"platform-requests\"]");
    EXPECT_EQ(Call("getFeatures", "[]"), "ok:[[\"platform-requests\",\"presence\"]]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay: 'friends' feature disabled by overlay."), 1);
    EXPECT_EQ(Friends->GetState(), ESocialOverlayFeatureState::Disabled);
    Ready("[\"Presence\",\"platform-requests\"]");
    EXPECT_EQ(LinesWith("LogTAVUI", u"Social Overlay: 'friends' feature disabled by overlay."), 0)
        << "an unchanged list runs no Init";
    Ready(AllPageFeatures);
    LogTAVUI.SetVerbosity(Previous);
    EXPECT_EQ(Friends->GetState(), ESocialOverlayFeatureState::Ready);
    EXPECT_TRUE(Host->IsFeatureEnabled(int32(EOverlayFeature::Friends)));

    Host->Shutdown();
    EXPECT_EQ(Host->GetFeatures().GetFeatureList().Num(), 0);
    EXPECT_EQ(Friends->GetState(), ESocialOverlayFeatureState::Disabled);
    EXPECT_FALSE(Host->IsFeatureEnabled(int32(EOverlayFeature::PlatformRequests)));
}

TEST_F(SocialOverlayPage, FriendsFeatureKeepsFriendsPresencesAndAnswersNativeProfile)
{
    ASSERT_NE(Open(), 0u);
    Ready();
    const FVellAccountId Friend = FVellAccountId::FromString(u"page-friend-1");
    FAccountIdVariant Key;
    Key.Value = Friend;
    FSocialOverlayUserDocuments& Docs = Host->FindUserDocuments(User)->Documents;
    FNotificationRegistry& Hub = *Made->Platform->GetSharedLookupObject();
    const auto Report = [&](TOptionalValue<int32> Status, const char16_t* Name, bool bRecord = true)
    {
        Vell::Tarnwick::FFriendsStateRecord Record;
        if (Name)
            Record.SanitizedDisplayName = FWideString(Name);
        Hub.Broadcast<Vell::Tarnwick::FFriendsStateUpdateRequest>(User, Friend, Status, bRecord ? &Record : nullptr);
    };
    TakeCategoryTexts("LogTAVUI");
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);

    // Nothing is written until the name is known; then the invite and a first offline presence.
    Report(1, nullptr);
    EXPECT_EQ(LinesWith("LogTAVUI", u"Sanitized display name is not set!"), 1);
    Report(1, nullptr, false);
    EXPECT_EQ(LinesWith("LogTAVUI", u"HandleFriendsStateUpdateRequest - TargetUser is invalid!"), 1);
    EXPECT_EQ(Docs.Friends.Num(), 0);
    Report(1, u"Friend One");
    ASSERT_NE(Docs.Friends.Find(Key), nullptr);
    EXPECT_EQ(Docs.Friends.Find(Key)->Type.GetValue(), EOverlayFriendStatus::Outgoing);
    EXPECT_TRUE(Docs.Friends.Find(Key)->DisplayName.GetValue() == FWideString(u"Friend One"));
    ASSERT_NE(Docs.Presences.Find(Key), nullptr);
    EXPECT_EQ(Docs.Presences.Find(Key)->Status.GetValue(), EOverlayPresenceStatus::Offline);
    EXPECT_EQ(Docs.Presences.Find(Key)->Platform.GetValue(), EOverlayPlatform::Unknown);
    // A known presence stays as it is when the friendship is accepted.
    Docs.Presences.Find(Key)->Status = EOverlayPresenceStatus::Online;
    Report(3, u"Friend One");
    EXPECT_EQ(Docs.Friends.Find(Key)->Type.GetValue(), EOverlayFriendStatus::Accepted);
    EXPECT_EQ(Docs.Presences.Find(Key)->Status.GetValue(), EOverlayPresenceStatus::Online);
    int32 Named = 0;
    int32 Redacted = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
    {
        Named += Line.find(u"Friend One") != std::u16string::npos ? 1 : 0;
        Redacted += Line.find(u"Sanitized display name: <Redacted>") != std::u16string::npos ? 1 : 0;
    }
    EXPECT_EQ(Named, 0) << "display names are never logged";
    EXPECT_EQ(Redacted, 2);
    // No relation (or one the page has no type for) removes both entries.
    for (const TOptionalValue<int32>& Status : {TOptionalValue<int32>(), TOptionalValue<int32>(0)})
    {
        Report(3, u"Friend One");
        Report(Status, nullptr, false);
        EXPECT_EQ(Docs.Friends.Find(Key), nullptr);
        EXPECT_EQ(Docs.Presences.Find(Key), nullptr);
        EXPECT_TRUE(Host->FindUserDocuments(User)->Changes.Presences.Contains(Key));
    }
    LogTAVUI.SetVerbosity(Previous);

    // show-native-profile: a payload without a target is refused; a user without an integrated account is not
    // found, which the page hears in the answer (the resolution needs no request here).
    EXPECT_EQ(Call("sendIntent", "[{\"feature\":\"friends\",\"name\":\"show-native-profile\",\"payload\":{}}]"),
              "failed:[]");
    const std::string Asked = Call("sendIntent", "[{\"feature\":\"friends\",\"name\":\"show-native-profile\","
                                                 "\"payload\":{\"id\":\"page-friend-1\",\"source\":\"VELL\"}}]");
    EXPECT_NE(Asked.find("\"id\":\"[VELL]page-friend-1\""), std::string::npos) << Asked;
    EXPECT_NE(Asked.find("\"errorCode\":\"TAV_NotFound\",\"status\":\"error\""), std::string::npos) << Asked;
}

namespace
{
std::vector<std::string> GJoinsHeard;
void RecordJoinGameAccepted(const TAV_Presence_JoinGameAcceptedCallbackInfo* Info)
{
    GJoinsHeard.push_back(std::string(Info->JoinInfo) + (Info->UiEventId != 0 ? ":event" : ":none"));
}
} // namespace

TEST_F(SocialOverlayPage, PresenceFeatureDecidesJoiningFromTheCacheAndHandsJoinsToTheGame)
{
    ASSERT_NE(Open(), 0u);
    Ready();
    using Vell::Tarnwick::FPresenceRecord;
    const auto Presence = Made->Platform->GetComponent<Vell::Tarnwick::FPresenceClient>();
    ASSERT_TRUE(Presence);
    FSocialOverlayUserDocuments& Docs = Host->FindUserDocuments(User)->Documents;
    const auto Store = [&](FVellAccountId Target, const std::function<void(FPresenceRecord&)>& Fill)
    {
        FPresenceRecord Record;
        Record.Status = TAV_PS_Online;
        Fill(Record);
        Presence->StoreReceivedPresence(User, Target, std::move(Record));
        Made->Platform->Tick();
    };
    const FVellAccountId Friend = FVellAccountId::FromString(u"page-friend-1");
    const FAccountIdVariant Key = PageFriend(1);

    // Without the local user's own presence the friend's entry goes.
    Docs.Presences.Add(Key, FOverlayPresence());
    Store(Friend, [](FPresenceRecord&) {});
    EXPECT_EQ(Docs.Presences.Find(Key), nullptr);

    TakeCategoryTexts("LogTAVUI");
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);
    const struct
    {
        const char* Name;
        std::function<void(FPresenceRecord&)> Local;
        std::function<void(FPresenceRecord&)> Target;
        bool bSameSession;
        bool bJoinable;
    } Cases[] = {
        {"join info against the same one in another case",
         [](FPresenceRecord& R) { R.Records.Add(u"TAV_JoinInfo", u"abc"); },
         [](FPresenceRecord& R) { R.Records.Add(u"TAV_JoinInfo", u"ABC"); }, true, false},
        {"join info without a local one", [](FPresenceRecord&) {},
         [](FPresenceRecord& R) { R.Records.Add(u"TAV_JoinInfo", u"ABC"); }, false, true},
        {"an empty join info decides alone", [](FPresenceRecord&) {},
         [](FPresenceRecord& R)
         {
             R.Records.Add(u"TAV_JoinInfo", u"");
             R.Lobby.Id = FWideString(u"lobby-1");
             R.Lobby.Joinable = 1;
         },
         false, false},
        {"a joinable lobby, the local user in another",
         [](FPresenceRecord& R) { R.Lobby.Id = FWideString(u"lobby-2"); },
         [](FPresenceRecord& R)
         {
             R.Lobby.Id = FWideString(u"lobby-1");
             R.Lobby.Joinable = 1;
         },
         false, true},
        {"the same lobby", [](FPresenceRecord& R) { R.Lobby.Id = FWideString(u"LOBBY-1"); },
         [](FPresenceRecord& R)
         {
             R.Lobby.Id = FWideString(u"lobby-1");
             R.Lobby.Joinable = 1;
         },
         true, false},
        {"a session not open to presence", [](FPresenceRecord&) {},
         [](FPresenceRecord& R)
         {
             R.Session.Id = FWideString(u"session-1");
             R.Session.Joinable = 2;
         },
         false, false},
        {"a joinable session", [](FPresenceRecord&) {},
         [](FPresenceRecord& R)
         {
             R.Session.Id = FWideString(u"session-1");
             R.Session.Joinable = 1;
         },
         false, true},
    };
    for (const auto& Case : Cases)
    {
        Store(User, Case.Local);
        Store(Friend, Case.Target);
        const FOverlayPresence* Entry = Docs.Presences.Find(Key);
        ASSERT_NE(Entry, nullptr) << Case.Name;
        EXPECT_EQ(Entry->SameSession.GetValue(), Case.bSameSession) << Case.Name;
        EXPECT_EQ(Entry->Joinable.GetValue(), Case.bJoinable) << Case.Name;
    }
    EXPECT_TRUE(Docs.Presences.Find(Key)->LobbyId.IsSet() == false) << "a session carries no lobby id";

    // Status, platform and texts; the rich text is never logged.
    Store(User, [](FPresenceRecord&) {});
    Store(Friend,
          [](FPresenceRecord& R)
          {
              R.Status = TAV_PS_DoNotDisturb;
              R.Platform = FWideString(u"MAC");
              R.RichText = FWideString(u"secret words");
              R.ProductName = FWideString(u"The Game");
              R.Lobby.Id = FWideString(u"lobby-9");
          });
    const FOverlayPresence& Entry = *Docs.Presences.Find(Key);
    EXPECT_EQ(Entry.Status.GetValue(), EOverlayPresenceStatus::ExtendedAway);
    EXPECT_EQ(Entry.Platform.GetValue(), EOverlayPlatform::Ios);
    EXPECT_FALSE(Entry.IntegratedPlatform.IsSet());
    EXPECT_TRUE(Entry.DetailedStatus.GetValue() == FWideString(u"secret words"));
    EXPECT_TRUE(Entry.LobbyId.GetValue() == FWideString(u"lobby-9"));
    int32 Leaked = 0;
    int32 Redacted = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
    {
        Leaked += Line.find(u"secret words") != std::u16string::npos;
        Redacted += Line.find(u"RichText: <Redacted>") != std::u16string::npos;
    }
    EXPECT_EQ(Leaked, 0);
    EXPECT_GT(Redacted, 0);
    LogTAVUI.SetVerbosity(Previous);

    // "join-game": nothing to join is not found; a join info reaches the game's listener on a later tick.
    GJoinsHeard.clear();
    const TAV_Presence_AddNotifyJoinGameAcceptedOptions Listen{2};
    const uint64 Listener =
        Presence->AddNotifyJoinGameAccepted(&Listen, nullptr, TGameFunction(&RecordJoinGameAccepted));
    const FVellAccountId Idle = FVellAccountId::FromString(u"page-friend-2");
    Store(Idle, [](FPresenceRecord&) {});
    const std::string Nothing =
        Call("sendIntent", "[{\"feature\":\"game\",\"name\":\"join-game\","
                           "\"payload\":{\"friendId\":\"page-friend-2\",\"source\":\"VELL\"}}]");
    EXPECT_NE(PushesSince(0).find("\"errorCode\":\"TAV_NotFound\",\"status\":\"error\""), std::string::npos) << Nothing;
    Store(Friend, [](FPresenceRecord& R) { R.Records.Add(u"TAV_JoinInfo", u"join-me"); });
    const std::string Joined = Call("sendIntent", "[{\"feature\":\"game\",\"name\":\"join-game\","
                                                  "\"payload\":{\"friendId\":\"page-friend-1\",\"source\":\"VELL\"}}]");
    EXPECT_NE(Joined.find("\"status\":\"processing\""), std::string::npos) << Joined;
    Made->Platform->Tick();
    EXPECT_EQ(GJoinsHeard, std::vector<std::string>{"join-me:event"});
    Presence->RemoveNotifyJoinGameAccepted(Listener);
}

namespace
{
constexpr uint64 GPageOwnSteamId = 76561197960265728ull + 2000;
constexpr uint64 GPageSteamFriend = 76561197960265728ull + 2001;
constexpr uint64 GPageSteamBlocked = 76561197960265728ull + 2002;

FAccountIdVariant PageSteamKey(uint64 SteamId)
{
    return FAccountIdVariant::FromIntegratedPlatformAccountId(FIntegratedPlatformAccountId::FromString(
        Vell::Tarnwick::GetSteamPlatformType(), TavTest::Wide(std::to_string(SteamId))));
}
} // namespace

TEST_F(SocialOverlayPage, SteamFriendsReachFriendsAndPresencesAndFollowTheirUpdates)
{
    using namespace Vell::Tarnwick;
    ASSERT_NE(Open(), 0u);
    Ready();
    TavTest::FSteamRuntimeControl& Steam = TavTest::ProcessSteamRuntime();
    ASSERT_NE(Steam.Handle, nullptr);
    Steam.Reset();
    Steam.SetFriend(GPageOwnSteamId, 0, 1, "Me");
    Steam.SetFriend(GPageSteamFriend, 3, 2, "Steam Pal");
    Steam.SetFriendRichPresence(GPageSteamFriend, "TAV_SDK_PRODUCT_ID",
                                TavTest::Narrow(Made->Platform->GetProductId()).c_str());
    Steam.SetFriendRichPresence(GPageSteamFriend, "TAV_SDK_PLATFORM", "MAC");
    Steam.SetFriendRichPresence(GPageSteamFriend, "status", "secret words");
    Steam.SetFriendRichPresence(GPageSteamFriend, "connect", "-TAVInvite=01Llobby-7");
    Steam.SetFriend(GPageSteamBlocked, 1, 1, "Blocked One");
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Made->Platform, 0, GPageOwnSteamId));
    const TSharedPointer<IIntegratedPlatform> Provider = Made->Platform->GetIntegratedPlatform(GetSteamPlatformType());
    ASSERT_TRUE(Provider);
    const TSharedPointer<FLocalPlatformUser> SteamUser =
        Provider->GetIdentityService()->FindLocalUser(PageSteamKey(GPageOwnSteamId).Value.Get<3>());
    ASSERT_TRUE(SteamUser);
    SteamUser->SetVellAccountId(User);
    SteamUser->SetPlatformLoginStatus(2);
    SteamUser->SetVellLoginStatus(2);
    // No account is left to ask the backend with, so the friends' own accounts stay unknown at once.
    Made->Platform->GetComponent<FAuthClient>()->SetLoggedInAccountForTesting(User, nullptr);

    // The local user sits in the friend's lobby; the blocked player had a presence before.
    FPresenceRecord Own;
    Own.Status = TAV_PS_Online;
    Own.Lobby.Id = FWideString(u"lobby-7");
    Made->Platform->GetComponent<FPresenceClient>()->StoreReceivedPresence(User, User, std::move(Own));
    FSocialOverlayUserDocuments& Docs = Host->FindUserDocuments(User)->Documents;
    const FAccountIdVariant Pal = PageSteamKey(GPageSteamFriend);
    const FAccountIdVariant Blocked = PageSteamKey(GPageSteamBlocked);
    FOverlayPresence Earlier;
    Earlier.Status = EOverlayPresenceStatus::Away;
    Docs.Presences.Add(Blocked, Earlier);

    TakeCategoryTexts("LogTAVUI");
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);
    FNotificationRegistry& Hub = *Made->Platform->GetSharedLookupObject();
    Hub.Broadcast<FIntegratedPlatformUserResolvedEvent>(User, Provider);
    Hub.Broadcast<FIntegratedPlatformUserResolvedEvent>(User, Provider);
    // The blocked player is reported as the service's block list reports it.
    Hub.Broadcast<FIntegratedFriendInfoUpdated>(User, GetSteamPlatformType(),
                                                MakeMinimalFriendInfo(GPageSteamBlocked, 1));
    Pump();

    // A friend whose product user cannot be resolved still gets its status (no account record) and presence.
    ASSERT_NE(Docs.Friends.Find(Pal), nullptr);
    EXPECT_EQ(Docs.Friends.Find(Pal)->Type.GetValue(), EOverlayFriendStatus::Accepted);
    EXPECT_TRUE(Docs.Friends.Find(Pal)->DisplayName.GetValue() == FWideString(u"Steam Pal"));
    EXPECT_FALSE(Docs.Friends.Find(Pal)->Vell.IsSet());
    ASSERT_NE(Docs.Presences.Find(Pal), nullptr);
    const FOverlayPresence& Seen = *Docs.Presences.Find(Pal);
    EXPECT_EQ(Seen.Status.GetValue(), EOverlayPresenceStatus::ExtendedAway) << "busy is do not disturb";
    EXPECT_EQ(Seen.Platform.GetValue(), EOverlayPlatform::Ios);
    EXPECT_TRUE(Seen.DetailedStatus.GetValue() == FWideString(u"secret words"));
    EXPECT_TRUE(Seen.SameSession.GetValue());
    EXPECT_FALSE(Seen.Joinable.GetValue());
    EXPECT_TRUE(Seen.LobbyId.GetValue() == FWideString(u"lobby-7"));
    ASSERT_NE(Docs.Friends.Find(Blocked), nullptr);
    EXPECT_EQ(Docs.Friends.Find(Blocked)->Type.GetValue(), EOverlayFriendStatus::Blocked);
    EXPECT_EQ(Docs.Presences.Find(Blocked)->Status.GetValue(), EOverlayPresenceStatus::Away)
        << "a blocked friend's presence stays as it was";
    int32 Leaked = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        Leaked += Line.find(u"secret words") != std::u16string::npos || Line.find(u"Steam Pal") != std::u16string::npos;
    EXPECT_EQ(Leaked, 0) << "names and rich text are never logged";
    LogTAVUI.SetVerbosity(Previous);

    // The presence feature follows the friend once per user and platform: another lobby makes it joinable.
    FPresenceFeature* PresenceFeature = nullptr;
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Host->GetFeatures().GetFeatureList())
    {
        if (Feature->GetFeatureBit() == EOverlayFeature::Presence)
            PresenceFeature = static_cast<FPresenceFeature*>(Feature.Get());
    }
    ASSERT_NE(PresenceFeature, nullptr);
    EXPECT_EQ(PresenceFeature->NumIntegratedFriendSubscriptions(User), 1);
    Steam.SetFriendRichPresence(GPageSteamFriend, "connect", "-TAVInvite=01Llobby-8");
    // Steam is the game's own copy here, so the game runs its callbacks.
    const auto RunSteamCallbacks = [&Steam]
    { reinterpret_cast<void (*)()>(dlsym(Steam.Handle, "SteamAPI_RunCallbacks"))(); };
    uint8 Payload[16] = {};
    std::memcpy(Payload, &GPageSteamFriend, 8);
    Steam.QueueCallback(SteamAbi::CallbackFriendRichPresenceUpdate, Payload, 16);
    RunSteamCallbacks();
    Pump();
    EXPECT_FALSE(Docs.Presences.Find(Pal)->SameSession.GetValue());
    EXPECT_TRUE(Docs.Presences.Find(Pal)->Joinable.GetValue());
    EXPECT_TRUE(Docs.Presences.Find(Pal)->LobbyId.GetValue() == FWideString(u"lobby-8"));

    // "join-game" for a friend the Presence client does not know asks its platform: its lobby is a join target, so
    // the intent waits for the game, which hears lobby joins, instead of ending not found (the lobby client's look-up
    // needs a backend). Whether the friend's account is resolved within the pumps or fails at once, no error follows.
    const TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions HearJoins{1};
    const uint64 JoinListener = Made->Platform->GetComponent<FLobbyClient>()->AddNotifyJoinLobbyAccepted(
        &HearJoins, nullptr,
        TGameFunction<TAV_Lobby_OnJoinLobbyAcceptedCallback>(+[](const TAV_Lobby_JoinLobbyAcceptedCallbackInfo*) {}));
    ASSERT_NE(JoinListener, 0u);
    const int32 BeforeJoin = Evaluations();
    const std::string Joined = Call("sendIntent", ("[{\"feature\":\"game\",\"name\":\"join-game\",\"payload\":{"
                                                   "\"friendId\":\"" +
                                                   std::to_string(GPageSteamFriend) + "\",\"source\":\"STEAM\"}}]")
                                                      .c_str());
    Pump();
    EXPECT_NE(Joined.find("\"status\":\"processing\""), std::string::npos) << Joined;
    EXPECT_EQ(PushesSince(BeforeJoin).find("\"status\":\"error\""), std::string::npos) << Joined;
    Made->Platform->GetComponent<FLobbyClient>()->RemoveNotifyJoinLobbyAccepted(JoinListener);

    // A removed friend loses both entries; a removed user its listener.
    Hub.Broadcast<FIntegratedFriendRemoved>(User, Pal.Value.Get<3>());
    EXPECT_EQ(Docs.Friends.Find(Pal), nullptr);
    EXPECT_EQ(Docs.Presences.Find(Pal), nullptr);
    PresenceFeature->OnLocalUserRemoved(User);
    EXPECT_EQ(PresenceFeature->NumIntegratedFriendSubscriptions(User), 0);
    Steam.QueueCallback(SteamAbi::CallbackFriendRichPresenceUpdate, Payload, 16);
    RunSteamCallbacks();
    Pump();
    EXPECT_EQ(Docs.Presences.Find(Pal), nullptr) << "no listener is left";
}
