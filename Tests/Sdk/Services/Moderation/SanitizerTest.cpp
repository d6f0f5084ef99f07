// The display-text sanitizer: its cache, batching, gathering and answers through a recording filtering step over the
// generic one, its configuration section, and the Steam text filter of the test runtime.
#include "Sdk/Services/Moderation/Sanitizer.h"
#include "Core/Containers/StringConversion.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamSanitizer.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestConfigStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// The generic filtering step, with the lengths of every batch handed to it written down.
class FRecordingSanitizer final : public FGenericPlatformSanitizer
{
public:
    using FGenericPlatformSanitizer::FGenericPlatformSanitizer;
    // Copies the lengths before calling the base step, because the texts are moved into it and may
    // no longer be read here afterwards. Batches gains one entry per call, in call order, so a
    // test sees both how texts were grouped and how often the filter ran.
    TAV_EResult PlatformSanitizeStrings(TArray<uint64>&& Hashes, TArray<FWideString>&& Texts) override
    {
        std::vector<int32> Lengths;
        for (const FWideString& Text : Texts)
            Lengths.push_back(Text.Len());
        Batches.push_back(Lengths);
        return FGenericPlatformSanitizer::PlatformSanitizeStrings(std::move(Hashes), std::move(Texts));
    }
    std::vector<std::vector<int32>> Batches;
};

std::string Utf8(const FWideString& Text)
{
    const TWideToUtf8Buffer Bytes(*Text, Text.Len(), 0);
    return std::string(Bytes.GetData(), size_t(Bytes.GetLength()));
}

// One finished request as its callback reported it. Texts holds UTF-8 in the order of the input,
// so tests compare it with plain string literals.
struct FAnswer
{
    TAV_EResult Code = TAV_UnexpectedError;
    std::vector<std::string> Texts;
};

// Tests work on one of two sanitizers: Recording, which shows the batches, or the platform's own
// component from SteamSanitizer, whose Steam calls are counted by Runtime. Both deliver their
// answers while Platform ticks.
class SanitizerTest : public TavTest::FSteamRuntimeTest
{
protected:
    // The base class builds a platform first. It is shut down and replaced here, and Recording is
    // made last because it takes the new Platform.
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        // The real Steam provider on the test runtime, not the test provider.
        Platform->Shutdown();
        Platform = MakeShared<FVaveRazidPlatform>(new TavTest::FTestPlatformFactory(true));
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Game", u"1", 0, &Options));
        ASSERT_TRUE(Runtime.Open(TAV_TEST_STEAM_RUNTIME));
        Recording = MakeShared<FRecordingSanitizer>(Platform);
    }
    void TearDown() override
    {
        // Recording was built on Platform, so it is released before the base class takes its own
        // things down.
        Recording.Reset();
        FSteamRuntimeTest::TearDown();
    }
    static TArray<FWideString> Texts(std::initializer_list<const char16_t*> List)
    {
        TArray<FWideString> Out;
        for (const char16_t* Text : List)
            Out.Add(FWideString(Text));
        return Out;
    }
    // Each text repeats its own letter, so equal lengths still give different texts: {4, 4}
    // becomes "aaaa" and "bbbb", and neither can be answered by the other's cache entry.
    static TArray<FWideString> OfLengths(std::initializer_list<int32> Lengths)
    {
        TArray<FWideString> Out;
        char16_t Letter = u'a';
        for (const int32 Length : Lengths)
        {
            FWideString Text;
            for (int32 Index = 0; Index < Length; ++Index)
                Text.AppendChar(Letter);
            ++Letter;
            Out.Add(Text);
        }
        return Out;
    }
    // Starts a request; the answer lands in the slot returned.
    template <typename SanitizerType>
    std::shared_ptr<std::optional<FAnswer>> Ask(SanitizerType& Sanitizer, const TArray<FWideString>& Input)
    {
        // The callback holds its own share of the slot, so it can still write there after this
        // function has returned, or after a failed assertion has ended the test early.
        auto Slot = std::make_shared<std::optional<FAnswer>>();
        Sanitizer.SanitizeStrings(Input,
                                  [Slot](TAV_EResult Code, const TArray<FWideString>& Out)
                                  {
                                      EXPECT_FALSE(Slot->has_value()) << "one answer";
                                      FAnswer Answer{Code, {}};
                                      for (const FWideString& Text : Out)
                                          Answer.Texts.push_back(Utf8(Text));
                                      *Slot = Answer;
                                  });
        // Sanitizers must never answer from within SanitizeStrings, even when nothing needs
        // filtering or everything is cached. Every request made through Ask checks this.
        EXPECT_FALSE(Slot->has_value()) << "never inside the call";
        return Slot;
    }
    // The answers come through the callback queue, a tick after the filter's own completion.
    void Settle()
    {
        for (int32 Tick = 0; Tick < 4; ++Tick)
            Platform->Tick();
    }
    // Changes a copy of the current configuration and sets it back whole, so every other setting
    // keeps its value.
    static void LimitRequests(FSanitizerInterface& Sanitizer, uint8 Limit)
    {
        FSanitizerConfig Config = Sanitizer.GetSanitizer()->GetConfig();
        Config.RequestLimit = Limit;
        Sanitizer.GetSanitizer()->SetConfig(Config);
    }
    void Configure(const FSanitizerConfig& Config) { Recording->SetConfig(Config); }
    // Steam at the given version on the test runtime; the platform's own sanitizer component.
    FSanitizerInterface& SteamSanitizer(uint32 Minor)
    {
        // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platform, 0, 0, 1, Minor));
        return *GetSanitizer(Platform);
    }
    // Counts lines, not occurrences: a line that holds Text twice adds one.
    int32 LinesWith(const std::vector<std::string>& Logged, const std::string& Text)
    {
        int32 Count = 0;
        for (const std::string& Line : Logged)
            Count += Line.find(Text) != std::string::npos ? 1 : 0;
        return Count;
    }

    TSharedPointer<FRecordingSanitizer> Recording;
};
} // namespace

TEST_F(SanitizerTest, TextsThatNeedNoFilterAreAnsweredOnTheNextTickWithoutABatch)
{
    const auto Empty = Ask(*Recording, {});
    // Empty text, spaces, asterisks alone, and a mix of ideographic space, asterisk and tab: none
    // has anything to filter, and each must come back exactly as it was given.
    const auto Blank = Ask(*Recording, Texts({u"", u"   ", u"***", u"\u3000*\t"}));
    Settle();
    ASSERT_TRUE(Empty->has_value() && Blank->has_value());
    EXPECT_EQ((*Empty)->Code, TAV_Success);
    EXPECT_TRUE((*Empty)->Texts.empty());
    EXPECT_EQ((*Blank)->Code, TAV_Success);
    EXPECT_EQ((*Blank)->Texts, (std::vector<std::string>{"", "   ", "***", "\u3000*\t"}));
    EXPECT_TRUE(Recording->Batches.empty());
}

TEST_F(SanitizerTest, ATextIsFilteredOnceThenServedFromTheCache)
{
    // The same text twice goes in one batch twice, is cached once and returned twice.
    const auto First = Ask(*Recording, Texts({u"hello", u"hello", u"there"}));
    // A request of only texts in progress waits for the earlier batch.
    const auto Second = Ask(*Recording, Texts({u"there"}));
    // Checked before any tick: the batch is handed to the filter inside the request, and only the
    // answer is delayed. The second request adds no batch because "there" is already under way.
    EXPECT_EQ(Recording->Batches, (std::vector<std::vector<int32>>{{5, 5, 5}}));
    Settle();
    ASSERT_TRUE(First->has_value() && Second->has_value());
    EXPECT_EQ((*First)->Texts, (std::vector<std::string>{"hello", "hello", "there"}));
    EXPECT_EQ((*Second)->Code, TAV_Success);
    EXPECT_EQ(Recording->GetCachedCountForTesting(), 2);

    const auto Cached = Ask(*Recording, Texts({u"there", u"hello"}));
    Settle();
    ASSERT_TRUE(Cached->has_value());
    EXPECT_EQ((*Cached)->Code, TAV_Success);
    // The answer follows the order of this request, not the order in which the texts were cached.
    EXPECT_EQ((*Cached)->Texts, (std::vector<std::string>{"there", "hello"}));
    EXPECT_EQ(Recording->Batches.size(), 1u) << "no filter call for cached texts";
}

TEST_F(SanitizerTest, CharacterLimitCutsBatchesAndRefusesLongerTexts)
{
    struct FCase
    {
        // Aggregate initialization keeps the lists' backing arrays alive as long as Cases. Giving
        // FCase a constructor that takes the list would end them with the initializer and leave
        // this member dangling.
        std::initializer_list<int32> Lengths;
        const char16_t* Separator;
        std::vector<std::vector<int32>> Batches;
        TAV_EResult Code;
    };
    // The text above the limit fails alone with TAV_LimitExceeded; a later successful batch finishing the request
    // turns the code into TAV_UnexpectedError.
    const FCase Cases[] = {
        {{4, 5, 3, 11}, nullptr, {{4, 5}, {3}}, TAV_UnexpectedError},
        {{11}, nullptr, {}, TAV_LimitExceeded},
        {{4, 4}, u"--", {{4, 4}}, TAV_Success},
        {{4, 5}, u"--", {{4}, {5}}, TAV_Success},
        {{10}, nullptr, {{10}}, TAV_Success},
    };
    // With a limit of 10, 4 + 5 fits and the next 3 would make 12, so it opens a second batch. The
    // separator counts too: 4 + 2 + 4 is exactly 10 and stays together, while 4 + 2 + 5 is 11 and
    // is split.
    for (const FCase& Case : Cases)
    {
        // A new sanitizer for each case starts with an empty cache and no batches. The cases share
        // texts such as "aaaa", which would otherwise be served from the cache and be absent from
        // Batches.
        Recording = MakeShared<FRecordingSanitizer>(Platform);
        FSanitizerConfig Config;
        Config.CharacterLimit = uint16(10);
        if (Case.Separator)
            Config.BatchSeparatorString = FWideString(Case.Separator);
        Configure(Config);
        const TArray<FWideString> Input = OfLengths(Case.Lengths);
        const auto Answer = Ask(*Recording, Input);
        Settle();
        ASSERT_TRUE(Answer->has_value());
        EXPECT_EQ(Recording->Batches, Case.Batches);
        EXPECT_EQ((*Answer)->Code, Case.Code);
        for (int32 Index = 0; Index < Input.Num(); ++Index)
        {
            // A text over the limit comes back as asterisks of its own length, 11 for 11
            // characters. The others are unchanged, as the generic step alters none of them.
            const std::string Expected =
                Input[Index].Len() > 10 ? std::string(size_t(Input[Index].Len()), '*') : TavTest::Narrow(Input[Index]);
            EXPECT_EQ((*Answer)->Texts[size_t(Index)], Expected);
        }
    }
}

TEST_F(SanitizerTest, GatheredRequestsGoTogetherOnceTheIntervalHasPassed)
{
    FSanitizerConfig Config;
    Config.SanitizeGatherIntervalMs = 100;
    Configure(Config);
    const auto First = Ask(*Recording, Texts({u"one"}));
    // Recording is ticked directly so that the test sets the elapsed time: 40, 80 and then 120 ms
    // against an interval of 100.
    Recording->Tick(0.04f);
    const auto Second = Ask(*Recording, Texts({u"three"}));
    Recording->Tick(0.04f);
    EXPECT_TRUE(Recording->Batches.empty());
    Recording->Tick(0.04f);
    // The second request joined at 40 ms and has waited only 80 ms, yet both go out. The interval
    // runs from the first request and a later one does not restart it.
    EXPECT_EQ(Recording->Batches, (std::vector<std::vector<int32>>{{3, 5}}));
    Settle();
    ASSERT_TRUE(First->has_value() && Second->has_value());
    EXPECT_EQ((*Second)->Texts, (std::vector<std::string>{"three"}));
}

TEST_F(SanitizerTest, ClearCacheWaitsForThePendingRequestAndShutdownAnswersTheRest)
{
    const auto Pending = Ask(*Recording, Texts({u"kept"}));
    // Called while "kept" is still in progress: the clearing must neither lose that answer nor
    // leave its text cached afterwards.
    Recording->ClearCache();
    Settle();
    ASSERT_TRUE(Pending->has_value());
    EXPECT_EQ((*Pending)->Texts, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(Recording->GetCachedCountForTesting(), 0) << "cleared once the last request finished";

    // Still waiting at shutdown: answered canceled, every text replaced.
    const auto Waiting = Ask(*Recording, Texts({u"late", u"x y"}));
    Recording->Shutdown();
    // No tick lies between Shutdown and this check, so the cancellation must be delivered inside
    // Shutdown itself.
    ASSERT_TRUE(Waiting->has_value());
    EXPECT_EQ((*Waiting)->Code, TAV_Canceled);
    // Every character is replaced, the space included: "x y" becomes three asterisks.
    EXPECT_EQ((*Waiting)->Texts, (std::vector<std::string>{"****", "***"}));
    // Gives a second answer the chance to arrive, which the callback in Ask would report as a
    // failure.
    Platform->Tick();
}

TEST_F(SanitizerTest, ConfigurationIsReadAndClamped)
{
    TavTest::FTestConfigStore Config(u"SanitizerTest.ini");
    const TSharedPointer<FSanitizerInterface> Client = GetSanitizer(Platform);
    ASSERT_TRUE(Client);
    // UpdateConfiguration is called through the component base, so this casts across from the
    // sanitizer interface and yields null if the object is no such component.
    auto* Component = dynamic_cast<FSdkComponent*>(Client.Get());
    ASSERT_TRUE(Component);
    struct FCase
    {
        const char16_t* Text;
        uint8 RequestLimit;
        // -1 stands for a limit that is not set, which differs from a configured 0, read as 1.
        int32 CharacterLimit;
        int32 GatherMs;
        bool bPlatform;
        char16_t ReplaceChar;
    };
    // The order matters, because all cases update one component: '#' from the first must survive
    // the other two. The remaining settings do not carry over: the last case has no character
    // limit, although the one before it set 65535. Platform names match whatever their case.
    const FCase Cases[] = {
        {u"RequestLimit=0\nCharacterLimit=0\nSanitizeGatherIntervalMs=50\nReplaceChar=#x\n", 1, 1, 50, true, u'#'},
        // Without a usable ReplaceChar the one read before stays.
        {u"RequestLimit=300\nCharacterLimit=70000\nDisabledPlatforms=Windows\nDisabledPlatforms=lInUx\n", 255, 65535, 0,
         false, u'#'},
        {u"RequestLimit=7\nReplaceChar=\n", 7, -1, 0, true, u'#'},
    };
    for (const FCase& Case : Cases)
    {
        // Removes the previous case's keys, so a setting missing from this case is really absent.
        Config.DefaultFile().EmptySections();
        Config.Add(*(FWideString(u"[SanitizerClient]\n") + Case.Text));
        Component->UpdateConfiguration();
        const FSanitizerConfig& Read = Client->GetSanitizer()->GetConfig();
        EXPECT_EQ(Read.RequestLimit, Case.RequestLimit) << TavTest::Narrow(FWideString(Case.Text));
        EXPECT_EQ(Read.CharacterLimit.IsSet() ? int32(Read.CharacterLimit.GetValue()) : -1, Case.CharacterLimit);
        EXPECT_EQ(Read.SanitizeGatherIntervalMs, Case.GatherMs);
        EXPECT_EQ(Read.bUsePlatformSanitizer, Case.bPlatform);
        EXPECT_EQ(Read.ReplaceChar, Case.ReplaceChar);
    }
}

TEST_F(SanitizerTest, SteamBefore145IsNotAskedToFilter)
{
    Runtime.AddFilterReplacement("darn", "****");
    FSanitizerInterface& Old = SteamSanitizer(44);
    const auto Answer = Ask(Old, Texts({u"oh darn"}));
    Settle();
    ASSERT_TRUE(Answer->has_value());
    // The replacement for "darn" is registered, so an unchanged text shows that Steam's filter was
    // not used.
    EXPECT_EQ((*Answer)->Texts, (std::vector<std::string>{"oh darn"}));
    EXPECT_FALSE(static_cast<FIntegratedPlatformSanitizer&>(*Old.GetSanitizer()).HasSteamSanitizerForTesting());
    EXPECT_EQ(Runtime.Count("filter"), 0);
}

TEST_F(SanitizerTest, SteamFiltersEachTextOnceFromVersion145)
{
    Runtime.AddFilterReplacement("darn", "****");
    FSanitizerInterface& Sanitizer = SteamSanitizer(45);
    // With one request allowed at a time, the filter calls spread over several ticks and can be
    // counted tick by tick.
    LimitRequests(Sanitizer, 1);
    const auto Answer = Ask(Sanitizer, Texts({u"oh darn", u"fine", u"  ", u"darn it"}));
    std::vector<int32> Calls;
    for (int32 Tick = 0; Tick < 6 && !Answer->has_value(); ++Tick)
    {
        Platform->Tick();
        // The count is cumulative, so the difference between neighbouring entries is the number of
        // calls made in one tick.
        Calls.push_back(Runtime.Count("filter"));
    }
    ASSERT_TRUE(Answer->has_value());
    EXPECT_EQ((*Answer)->Code, TAV_Success);
    EXPECT_EQ((*Answer)->Texts, (std::vector<std::string>{"oh ****", "fine", "  ", "**** it"}));
    EXPECT_TRUE(static_cast<FIntegratedPlatformSanitizer&>(*Sanitizer.GetSanitizer()).HasSteamSanitizerForTesting());
    // One Steam call per sanitizable text, one per step.
    EXPECT_EQ(Runtime.Count("filter"), 3);
    for (size_t Index = 1; Index < Calls.size(); ++Index)
        EXPECT_LE(Calls[Index] - Calls[Index - 1], 1);

    const auto Again = Ask(Sanitizer, Texts({u"darn it"}));
    Settle();
    ASSERT_TRUE(Again->has_value());
    // The cache returns the filtered form for the original text, so a repeated request gets "****
    // it" without asking Steam again.
    EXPECT_EQ((*Again)->Texts, (std::vector<std::string>{"**** it"}));
    EXPECT_EQ(Runtime.Count("filter"), 3) << "cached";
}

TEST_F(SanitizerTest, SteamFilterCutsLongTextsBetweenCodePoints)
{
    // These are the UTF-8 bytes of the letter used below. Only a letter that reaches the filter
    // whole becomes "e", so a split one would show in the result.
    Runtime.AddFilterReplacement("\xC3\xA9", "e");
    FSanitizerInterface& Sanitizer = SteamSanitizer(45);
    // 700 two-byte letters: 1,400 bytes, more than Steam's buffer holds; an odd cut would split a letter.
    FWideString Long;
    for (int32 Index = 0; Index < 700; ++Index)
        Long.AppendChar(u'\u00E9');
    TArray<FWideString> Input;
    // The leading x makes 1,401 bytes and moves every letter to an odd byte offset, so here a cut
    // after an even number of bytes would fall inside a letter.
    Input.Add(FWideString(u"x") + Long);
    const auto Answer = Ask(Sanitizer, Input);
    for (int32 Tick = 0; Tick < 4 && !Answer->has_value(); ++Tick)
        Settle();
    ASSERT_TRUE(Answer->has_value());
    EXPECT_EQ((*Answer)->Texts, (std::vector<std::string>{"x" + std::string(700, 'e')}));
    // The text goes to Steam in two pieces, whose results are joined into one answer.
    EXPECT_EQ(Runtime.Count("filter"), 2);
}

TEST_F(SanitizerTest, SteamFallsBackWhenItsFilterFailsAndCanceledTasksStop)
{
    // Set before SteamSanitizer applies Steam, so that the filter's initialization already fails
    // on its first use.
    Runtime.SetFilterInitResult(0);
    Runtime.AddFilterReplacement("darn", "****");
    {
        FSanitizerInterface& Sanitizer = SteamSanitizer(45);
        for (const char16_t* Text : {u"darn", u"darn again"})
        {
            TArray<FWideString> Input;
            Input.Add(FWideString(Text));
            const auto Answer = Ask(Sanitizer, Input);
            Settle();
            ASSERT_TRUE(Answer->has_value());
            EXPECT_EQ((*Answer)->Texts[0], TavTest::Narrow(FWideString(Text)));
        }
        const std::vector<std::string> Logged = Lines();
        // Two requests log the failed initialization once but the fallback twice: the failure is
        // remembered, and each request then falls back by itself.
        EXPECT_EQ(LinesWith(Logged, "Steam Filter Text Initialization failed"), 1);
        EXPECT_EQ(LinesWith(Logged, "steam sanitizer not initialized. Falling back to generic sanitizer"), 2);
        EXPECT_EQ(Runtime.Count("filter"), 0);
    }
}

TEST_F(SanitizerTest, ACanceledSteamTaskEndsWithoutAnotherSteamCall)
{
    Runtime.AddFilterReplacement("darn", "****");
    FSanitizerInterface& Sanitizer = SteamSanitizer(45);
    LimitRequests(Sanitizer, 1);
    const auto Answer = Ask(Sanitizer, Texts({u"darn one", u"darn two", u"darn three", u"darn four"}));
    // Ticks singly and stops at the first filter call, so the task is caught with some texts
    // filtered and others still waiting. Settle could run past that point.
    for (int32 Tick = 0; Tick < 4 && Runtime.Count("filter") == 0; ++Tick)
        Platform->Tick();
    const int32 Filtered = Runtime.Count("filter");
    ASSERT_GE(Filtered, 1);
    ASSERT_LT(Filtered, 4);
    FSdkTask* Task = nullptr;
    // The task is found by name among the active ones. The pointer taken here does not own it, so
    // it is used before the next tick.
    for (FTaskList::FNode* Node = Platform->GetTaskManager()->GetActiveTasks().GetHead(); Node; Node = Node->Next)
    {
        if (Node->Pointer->GetName() == u"FSanitizeStringsTaskSteam")
            Task = Node->Pointer.Get();
    }
    ASSERT_NE(Task, nullptr);
    Task->Cancel();
    // The result code changes at once, while the request's answer still needs ticks to arrive.
    EXPECT_EQ(Task->GetResultCode(), TAV_Canceled);
    for (int32 Tick = 0; Tick < 4 && !Answer->has_value(); ++Tick)
        Settle();
    ASSERT_TRUE(Answer->has_value());
    EXPECT_EQ((*Answer)->Code, TAV_Canceled);
    // Cancellation replaces all four texts by asterisks of their full length, even though at least
    // one had already been through the filter.
    EXPECT_EQ((*Answer)->Texts, (std::vector<std::string>{"********", "********", "**********", "*********"}));
    EXPECT_EQ(Runtime.Count("filter"), Filtered);
}
