/// \file The overlay state push: an initialization push of 300 friends, 300 presences, 100 achievements and every
/// single-record document against RapidJSON's writer emitting the same text from a tree; an idle update push, whose
/// allocations are counted; and one push of a 10,000-key backlog against one push of 300 changed keys: a push takes on
/// 300 entries whatever waits behind them, so the ratio stays far below the backlogs' 33 (the larger maps are colder
/// in the caches, about 1.25 pinned; 1.8 misses a backlog's push twice as slow).
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchDocuments.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/StringConversion.h"
#include "Sdk/Overlay/Model/SocialOverlayStatePush.h"

using namespace Vell::Tarnwick;

namespace
{
const bool GCounting = TavBench::InstallCountingAllocator();

FAccountIdVariant BenchKey(int Index)
{
    FAccountIdVariant Key;
    Key.Value = FVellAccountId::FromString(FWideString::Sprintf(u"2f1c6a0b9e8d4c7a%016x", unsigned(Index)));
    return Key;
}

void FillUser(FSocialOverlayUserContext& Context)
{
    FSocialOverlayUserDocuments& D = Context.Documents;
    for (int Index = 0; Index < 300; ++Index)
    {
        FOverlayFriendStatus Friend;
        Friend.DisplayName = FWideString::Sprintf(u"Player \"%d\"", Index);
        Friend.Type = EOverlayFriendStatus::Type(Index % 5);
        D.Friends.Emplace(BenchKey(Index), Friend);
        FOverlayPresence Presence;
        Presence.Status = EOverlayPresenceStatus::Type(Index % 5);
        Presence.AppName = FWideString(u"Lighthouse Keepers");
        Presence.Joinable = Index % 2 == 0;
        Presence.DetailedStatus = FWideString::Sprintf(u"In a match \u2014 round %d", Index % 7);
        D.Presences.Emplace(BenchKey(Index), Presence);
    }
    for (int Index = 0; Index < 100; ++Index)
    {
        FOverlayAchievement Achievement;
        Achievement.Name = FWideString::Sprintf(u"Achievement %d", Index);
        Achievement.Description = FWideString(u"Light every lamp on the coast");
        Achievement.IconUrl = FWideString(u"https://cdn.example/icons/lamp.png");
        Achievement.Progress = 0.5;
        D.Achievements.Emplace(FWideString::Sprintf(u"ach-%d", Index), Achievement);
    }
    FOverlayAccountInfo Account;
    Account.DisplayName = FWideString(u"Keeper");
    D.AccountInfo = Account;
    D.GameInfo = FOverlayGameInfo();
    D.ActiveLobby = FOverlayActiveLobby{FWideString(u"lobby-1"), 8, EOverlayLobbyStatus::Joined};
    FOverlayApplicationInfo Application;
    Application.Locale = FWideString(u"en-GB");
    Application.Visible = true;
    D.ApplicationInfo = Application;
    D.HotKeyInfo = FOverlayHotKeyInfo();
    FOverlayLeaderboardInfo Board;
    Board.Id = FWideString(u"weekly");
    D.CurrentLeaderboard = Board;
}

FStatePushRequest BenchRequest(bool bInitialization)
{
    FStatePushRequest Request;
    Request.bInitialization = bInitialization;
    Request.EnabledFeatures = 0x3FF;
    return Request;
}

FOverlayLastError BenchError()
{
    FOverlayLastError Error;
    Error.ErrorCode = FWideString(u"TAV_TimedOut");
    Error.RelatedIntentName = FWideString(u"join-game");
    return Error;
}

void Tav_InitializationPush(benchmark::State& State)
{
    FSocialOverlayUserContext Context;
    FillUser(Context);
    FSocialOverlayUserDocuments Delivered;
    const FOverlayLastError Error = BenchError();
    int64_t Units = 0;
    {
        Context.Documents.LastError = Error;
        const int64_t Before = TavBench::Allocations.load();
        Units = BuildStatePush(Context, Delivered, BenchRequest(true)).JsonText.Len();
        State.counters["allocations"] = GCounting ? double(TavBench::Allocations.load() - Before) : -1.0;
    }
    TavBench::bCounting = false;
    FWideString Last;
    int64_t Pushed = 0;
    for (auto _ : State)
    {
        Context.Documents.LastError = Error;
        const FStatePushResult Result = BuildStatePush(Context, Delivered, BenchRequest(true));
        benchmark::DoNotOptimize(*Result.JsonText);
        Pushed += Result.JsonText.Len();
        Last = Result.JsonText;
    }
    TavBench::bCounting = true;
    // Every initialization push is the whole state again, of the first one's length; the last is valid JSON.
    TavBench::RequireEvery(State, Pushed, Units, "a push was not the whole state");
    const TWideToUtf8Buffer Utf8(Last.GetText(), Last.Len(), 0);
    TavBench::FWideJsonDocument Tree;
    Tree.Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Utf8.GetData(), size_t(Utf8.GetLength()));
    TavBench::Require(State, !Tree.HasParseError(), "the last push is not valid JSON");
    State.SetBytesProcessed(int64_t(State.iterations()) * Units * 2);
}

void Ref_InitializationPush(benchmark::State& State)
{
    FSocialOverlayUserContext Context;
    FillUser(Context);
    Context.Documents.LastError = BenchError();
    FSocialOverlayUserDocuments Delivered;
    const FWideString Text = BuildStatePush(Context, Delivered, BenchRequest(true)).JsonText;
    const TWideToUtf8Buffer Utf8(Text.GetText(), Text.Len(), 0);
    TavBench::FWideJsonDocument Tree;
    Tree.Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Utf8.GetData(), size_t(Utf8.GetLength()));
    int64_t Units = 0;
    for (auto _ : State)
        Units += TavBench::WriteWithRapidJson(Tree);
    TavBench::RequireEvery(State, Units, Text.Len(), "a text of the baseline's is not the whole push's");
    std::u16string Written;
    TavBench::WriteWithRapidJson(Tree, &Written);
    TavBench::Require(State, TavBench::IsDocument(Written, Tree), "the baseline's text is not the push's");
    State.SetBytesProcessed(Units * 2);
}

// Nothing changed: one test per document, no message; the reason text is the only block.
void Tav_IdlePush(benchmark::State& State)
{
    FSocialOverlayUserContext Context;
    FillUser(Context);
    FSocialOverlayUserDocuments Delivered;
    BuildStatePush(Context, Delivered, BenchRequest(true));
    BuildStatePush(Context, Delivered, BenchRequest(false));
    BuildStatePush(Context, Delivered, BenchRequest(false));
    const int64_t Before = TavBench::Allocations.load();
    benchmark::DoNotOptimize(BuildStatePush(Context, Delivered, BenchRequest(false)).JsonText.Len());
    State.counters["allocations"] = GCounting ? double(TavBench::Allocations.load() - Before) : -1.0;
    TavBench::bCounting = false;
    int64_t Idle = 0;
    for (auto _ : State)
        Idle += BuildStatePush(Context, Delivered, BenchRequest(false)).JsonText.IsEmpty();
    TavBench::bCounting = true;
    // Nothing changed, so no push sent anything.
    TavBench::RequireEvery(State, Idle, 1, "an idle push sent a message");
}

// One push out of a backlog of Keys changed friends (renamed since the page got them).
void DrainPush(benchmark::State& State, int Keys)
{
    FSocialOverlayUserContext Context;
    FSocialOverlayUserDocuments Delivered;
    for (int Index = 0; Index < Keys; ++Index)
    {
        FOverlayFriendStatus Friend;
        Friend.DisplayName = FWideString::Sprintf(u"Old %d", Index);
        Delivered.Friends.Emplace(BenchKey(Index), Friend);
        Friend.DisplayName = FWideString::Sprintf(u"New %d", Index);
        Context.Documents.Friends.Emplace(BenchKey(Index), Friend);
    }
    // A push records what it sent as delivered: each run starts again from the page's old names, or every push after
    // the first would find nothing changed and send nothing.
    const FSocialOverlayUserDocuments OldNames = Delivered;
    TavBench::bCounting = false;
    int64_t Pushed = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        Delivered = OldNames;
        FSocialOverlayDocumentChanges Marks;
        for (const auto& Pair : Context.Documents.Friends)
            Marks.Friends.Add(Pair.Key);
        Context.Changes = std::move(Marks);
        State.ResumeTiming();
        const FStatePushResult Push = BuildStatePush(Context, Delivered, BenchRequest(false));
        const int32 Length = Push.JsonText.Len();
        benchmark::DoNotOptimize(Length);
        // Each push sent a message, and said more wait when they do.
        Pushed += Length > 0 && Push.bIncomplete == (Keys > 300);
    }
    TavBench::bCounting = true;
    TavBench::RequireEvery(State, Pushed, 1, "a push out of the backlog sent nothing, or misread what waits");
    // The last push took on exactly its 300 entries.
    int32 Renamed = 0;
    for (const auto& Pair : Delivered.Friends)
        Renamed += Pair.Value.DisplayName.IsSet() && (*Pair.Value.DisplayName.GetValue())[0] == u'N';
    TavBench::Require(State, Renamed == 300, "a push out of the backlog did not deliver its 300 entries");
}

void Tav_BacklogPush(benchmark::State& State)
{
    DrainPush(State, 10000);
}

void Ref_BacklogPush(benchmark::State& State)
{
    DrainPush(State, 300);
}

BENCHMARK(Tav_InitializationPush)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_InitializationPush)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tav_IdlePush)->Unit(benchmark::kNanosecond);
BENCHMARK(Tav_BacklogPush)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_BacklogPush)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int Argc, char** Argv)
{
    FAccountIdRegistry::Create();
    return TavBench::RunWithRatios(
        Argc, Argv, {{"InitializationPush", 3.0}, {"BacklogPush", 1.8}},
        {{"Tav_IdlePush",
          "the cost of finding that nothing changed, which sends nothing; a baseline would do no work"}});
}
