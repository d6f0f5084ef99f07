/// \file 300 friend entries and 300 presences written to JSON text through their model writers straight into text (the
/// path the state push takes), against RapidJSON's Writer on the same data held in plain structs (texts ready, ids
/// already resolved). Both emit UTF-16 text. The stages of the older path, bridge values built and then written, are
/// timed too.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// Also the length Stage_BuildBridgeValues expects of both arrays, so a change here carries through
// to the checks.
constexpr int GEntries = 300;

// Three parallel arrays: index N of each belongs to the same account. The friend and the presence
// hold no key of their own; both WriteMembers calls take Keys[N], so the arrays must stay equal in
// length and order.
struct FModelEntries
{
    TArray<FAccountIdVariant> Keys;
    TArray<FOverlayFriendStatus> Friends;
    TArray<FOverlayPresence> Presences;
};

// The same entries as plain data for the baseline.
struct FPlainFriend
{
    std::u16string Key, Source, Id;
    // An unset optional leaves its member out of the JSON text altogether; no null is written for
    // it.
    std::optional<std::u16string> DisplayName, Type;
    // The id text comes first and the key text second; WritePlain relies on that order.
    std::optional<std::pair<std::u16string, std::u16string>> Vell;
};
struct FPlainPresence
{
    // PlainEntries fills this by position. Nine neighbouring fields share one type, so swapping
    // two of them still compiles and shows up only as a text mismatch in the benchmarks' checks.
    std::u16string Key, Source, Id, Status, AppId, AppName, Platform, DetailedStatus, LobbyId;
    bool Joinable = false, SameSession = false;
};

// Copies by length rather than up to a terminator, so the whole text is taken whatever units it
// holds.
std::u16string PlainText(const FWideString& Text)
{
    return std::u16string(Text.GetText(), size_t(Text.Len()));
}

// Built on the first call and kept for the life of the process. The data depends on the index
// alone, so each run writes the same text.
const FModelEntries& Entries()
{
    static const FModelEntries* Made = []
    {
        FAccountIdRegistry::Create();
        auto* Out = new FModelEntries();
        const FInternedName Steam = FInternedName::FromWideCString(u"STEAM");
        for (int32 Index = 0; Index < GEntries; ++Index)
        {
            // Sixteen fixed digits plus the index as sixteen zero-padded hex digits: index 10 ends
            // in 000000000000000a. Each entry thus gets a distinct id of 32 characters.
            const FVellAccountId Account =
                FVellAccountId::FromString(FWideString::Sprintf(u"2f1c6a0b9e8d4c7a%016x", unsigned(Index)));
            FAccountIdVariant Key;
            FOverlayFriendStatus Friend;
            // The quotes must be escaped in JSON, so both writers take their escaping path on each
            // friend: index 7 is written as Player \"7\".
            Friend.DisplayName = FWideString::Sprintf(u"Player \"%d\"", Index);
            Friend.Type = EOverlayFriendStatus::Type(Index % 5);
            // Indices 0, 3, 6 and so on, 100 of the 300, are keyed by a platform id and carry the
            // account separately in Vell. The rest are keyed by the account itself and leave Vell
            // unset, so both shapes of entry are written.
            if (Index % 3 == 0)
            {
                // The sum is made in 64 bits to match %llu; index 3 gives 76561197960287933.
                Key = FAccountIdVariant::FromIntegratedPlatformAccountId(FIntegratedPlatformAccountId::FromString(
                    Steam, FWideString::Sprintf(u"%llu", 76561197960287930ull + unsigned(Index))));
                // Wraps the account in a variant just to get its key string, the same form an
                // entry keyed by that account would have.
                FAccountIdVariant AsAccount;
                AsAccount.Value = Account;
                Friend.Vell = FOverlayFriendAccount{Account, AsAccount.ToKeyString()};
            }
            else
            {
                Key.Value = Account;
            }
            FOverlayPresence Presence;
            Presence.Status = EOverlayPresenceStatus::Type(Index % 5);
            Presence.AppId = FWideString(u"c2b1d7e4a5f6");
            Presence.AppName = FWideString(u"Lighthouse Keepers");
            Presence.Joinable = Index % 2 == 0;
            Presence.SameSession = false;
            Presence.Platform = EOverlayPlatform::Windows;
            // The dash is outside ASCII. RapidJSON writes it unescaped to a UTF-16 target, so the
            // text comparison holds the model writer to the same.
            Presence.DetailedStatus = FWideString::Sprintf(u"In a match \u2014 round %d", Index % 7);
            // The largest product, 299 * 7919 = 2367781, fits an int32. Index 1 gives
            // lobby-00001eef.
            Presence.LobbyId = FWideString::Sprintf(u"lobby-%08x", unsigned(Index * 7919));
            Out->Keys.Add(Key);
            Out->Friends.Add(Friend);
            Out->Presences.Add(Presence);
        }
        return Out;
    }();
    return *Made;
}

struct FPlainEntries
{
    std::vector<FPlainFriend> Friends;
    std::vector<FPlainPresence> Presences;
};

// Derived from Entries() rather than written out again, so the two sides cannot drift apart. Enum
// values and account ids become text here, which leaves WritePlain with finished strings.
const FPlainEntries& PlainEntries()
{
    static const FPlainEntries* Made = []
    {
        const FModelEntries& Model = Entries();
        auto* Out = new FPlainEntries();
        for (int32 Index = 0; Index < GEntries; ++Index)
        {
            const FAccountIdVariant& Key = Model.Keys[Index];
            const FOverlayFriendStatus& Friend = Model.Friends[Index];
            // Filled in declaration order. The GetValue calls need DisplayName and Type to be set,
            // as Entries() does for each friend.
            FPlainFriend Plain{PlainText(Key.ToKeyString()),
                               PlainText(Key.GetKindText()),
                               PlainText(Key.GetIdText()),
                               PlainText(Friend.DisplayName.GetValue()),
                               PlainText(EOverlayFriendStatus::ToText(Friend.Type.GetValue())),
                               std::nullopt};
            if (Friend.Vell.IsSet())
                Plain.Vell = std::make_pair(PlainText(OverlayModel::AccountIdText(Friend.Vell.GetValue().Id)),
                                            PlainText(Friend.Vell.GetValue().Key));
            // A copy, not a move: the presence below still reads Key, Source and Id from Plain.
            Out->Friends.push_back(Plain);
            const FOverlayPresence& Presence = Model.Presences[Index];
            Out->Presences.push_back({Plain.Key, Plain.Source, Plain.Id,
                                      PlainText(EOverlayPresenceStatus::ToText(Presence.Status.GetValue())),
                                      PlainText(Presence.AppId.GetValue()), PlainText(Presence.AppName.GetValue()),
                                      PlainText(EOverlayPlatform::ToText(Presence.Platform.GetValue())),
                                      PlainText(Presence.DetailedStatus.GetValue()),
                                      PlainText(Presence.LobbyId.GetValue()), Presence.Joinable.GetValue(),
                                      Presence.SameSession.GetValue()});
        }
        return Out;
    }();
    return *Made;
}

// Returns one array holding two, friends first and presences second. WriteModels and WritePlain
// nest their output the same way, and the texts match only while all three agree.
FJsBridgeOwnedValue BuildModels()
{
    const FModelEntries& Model = Entries();
    TArray<FJsBridgeOwnedValue> Friends;
    TArray<FJsBridgeOwnedValue> Presences;
    Friends.Reserve(GEntries);
    Presences.Reserve(GEntries);
    for (int32 Index = 0; Index < GEntries; ++Index)
    {
        // This overload of WriteMembers returns a member map to build an object from; WriteModels
        // uses the one that emits into a writer.
        Friends.Add(FJsBridgeOwnedValue::FromObject(Model.Friends[Index].WriteMembers(Model.Keys[Index])));
        Presences.Add(FJsBridgeOwnedValue::FromObject(Model.Presences[Index].WriteMembers(Model.Keys[Index])));
    }
    TArray<FJsBridgeOwnedValue> Both;
    Both.Add(FJsBridgeOwnedValue::FromArray(std::move(Friends)));
    Both.Add(FJsBridgeOwnedValue::FromArray(std::move(Presences)));
    return FJsBridgeOwnedValue::FromArray(std::move(Both));
}

FWideString WriteModelsThroughBridgeValues()
{
    const FJsBridgeOwnedValue Whole = BuildModels();
    return WriteJsBridgeJsonText(&Whole);
}

// The path under test: no bridge value is built in between. WriteMembers emits members without
// their braces, so each call has to sit between BeginObject and EndObject, and every array must be
// closed before TakeText.
FWideString WriteModels()
{
    const FModelEntries& Model = Entries();
    FJsBridgeTextWriter Writer;
    Writer.BeginArray();
    Writer.BeginArray();
    for (int32 Index = 0; Index < GEntries; ++Index)
    {
        Writer.BeginObject();
        Model.Friends[Index].WriteMembers(Writer, Model.Keys[Index]);
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.BeginArray();
    for (int32 Index = 0; Index < GEntries; ++Index)
    {
        Writer.BeginObject();
        Model.Presences[Index].WriteMembers(Writer, Model.Keys[Index]);
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.EndArray();
    return Writer.TakeText();
}

using FWideBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>>;
using FWideWriter = rapidjson::Writer<FWideBuffer, rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>>;

void PlainString(FWideWriter& Writer, const char16_t* Key, const std::u16string& Text)
{
    Writer.Key(Key);
    Writer.String(Text.data(), rapidjson::SizeType(Text.size()));
}

// Returns the length in UTF-16 units, the measure FWideString::Len() is compared with.
int64_t WritePlain(FWideBuffer& Buffer)
{
    const FPlainEntries& Plain = PlainEntries();
    // The caller may pass the same buffer again; without this the new text would be appended to
    // the last one.
    Buffer.Clear();
    FWideWriter Writer(Buffer);
    Writer.StartArray();
    Writer.StartArray();
    for (const FPlainFriend& Friend : Plain.Friends)
    {
        Writer.StartObject();
        // The texts are compared unit by unit, not as parsed JSON, so members must come in the
        // order the model writers use. A reordering that means the same JSON would still fail the
        // check.
        PlainString(Writer, u"key", Friend.Key);
        PlainString(Writer, u"source", Friend.Source);
        PlainString(Writer, u"id", Friend.Id);
        if (Friend.DisplayName)
            PlainString(Writer, u"displayName", *Friend.DisplayName);
        if (Friend.Type)
            PlainString(Writer, u"type", *Friend.Type);
        if (Friend.Vell)
        {
            Writer.Key(u"vell");
            Writer.StartObject();
            PlainString(Writer, u"id", Friend.Vell->first);
            PlainString(Writer, u"key", Friend.Vell->second);
            Writer.EndObject();
        }
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.StartArray();
    for (const FPlainPresence& Presence : Plain.Presences)
    {
        Writer.StartObject();
        PlainString(Writer, u"key", Presence.Key);
        PlainString(Writer, u"source", Presence.Source);
        PlainString(Writer, u"id", Presence.Id);
        PlainString(Writer, u"status", Presence.Status);
        PlainString(Writer, u"appId", Presence.AppId);
        PlainString(Writer, u"appName", Presence.AppName);
        // The two flags come before platform here, although FPlainPresence declares them last.
        Writer.Key(u"joinable");
        Writer.Bool(Presence.Joinable);
        Writer.Key(u"sameSession");
        Writer.Bool(Presence.SameSession);
        PlainString(Writer, u"platform", Presence.Platform);
        PlainString(Writer, u"detailedStatus", Presence.DetailedStatus);
        PlainString(Writer, u"lobbyId", Presence.LobbyId);
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.EndArray();
    // GetSize counts bytes: a text of 7 units reports 14.
    return int64_t(Buffer.GetSize() / sizeof(char16_t));
}

void Tav_FriendsAndPresencesToJson(benchmark::State& State)
{
    // Both sides must write the same text, or the comparison means nothing.
    FWideBuffer Check;
    WritePlain(Check);
    const FWideString Written = WriteModels();
    if (!TavBench::Require(State,
                           std::u16string(Written.GetText(), size_t(Written.Len())) == Check.GetString() &&
                               WriteModelsThroughBridgeValues() == Written,
                           "the model text differs from the baseline's"))
        return;
    // The content was compared above, so the loop sums lengths only, which keeps the comparison
    // out of the timing.
    int64_t Units = 0;
    for (auto _ : State)
    {
        const FWideString Text = WriteModels();
        Units += Text.Len();
        benchmark::DoNotOptimize(*Text);
    }
    TavBench::RequireEvery(State, Units, Written.Len(), "a model text is not the whole of the checked one");
    State.SetBytesProcessed(Units * 2);
}

void Ref_FriendsAndPresencesToJson(benchmark::State& State)
{
    // Lives across iterations, so the last text is still there for the content check after the
    // loop.
    FWideBuffer Buffer;
    const FWideString Want = WriteModels();
    int64_t Units = 0;
    for (auto _ : State)
    {
        Units += WritePlain(Buffer);
        benchmark::DoNotOptimize(Buffer.GetString());
    }
    TavBench::RequireEvery(State, Units, Want.Len(), "a text of the baseline's is not the whole of the models'");
    TavBench::Require(State, std::u16string(Buffer.GetString()) == Want.GetText(),
                      "the baseline's text differs from the models'");
    State.SetBytesProcessed(Units * 2);
}
// The two stages of the library's side alone: the records written into bridge values, and those values to text.
void Stage_BuildBridgeValues(benchmark::State& State)
{
    // Gains 1 for a pass whose tree is complete. The outer length is tested first, so elements 0
    // and 1 exist by the time they are read.
    int64_t Built = 0;
    for (auto _ : State)
    {
        // Destroyed at the end of each pass, so releasing the tree is timed along with building
        // it.
        const FJsBridgeOwnedValue Whole = BuildModels();
        benchmark::DoNotOptimize(&Whole);
        // Both arrays, each of every entry.
        Built += Whole.GetLength() == 2 && Whole.GetElement(0)->GetLength() == uint32_t(GEntries) &&
                 Whole.GetElement(1)->GetLength() == uint32_t(GEntries);
    }
    TavBench::RequireEvery(State, Built, 1, "the bridge values do not hold every entry");
    const FJsBridgeOwnedValue Whole = BuildModels();
    TavBench::Require(State, WriteJsBridgeJsonText(&Whole) == WriteModels(), "the bridge values are not the models'");
}

void Stage_WriteBridgeText(benchmark::State& State)
{
    // Built once ahead of the loop, which leaves just the step from values to text in the timing.
    const FJsBridgeOwnedValue Whole = BuildModels();
    const FWideString Want = WriteModels();
    // Declared outside the loop so that the last text outlives it and can be compared in full.
    FWideString Text;
    int64_t Units = 0;
    for (auto _ : State)
    {
        Text = WriteJsBridgeJsonText(&Whole);
        benchmark::DoNotOptimize(*Text);
        Units += Text.Len();
    }
    TavBench::RequireEvery(State, Units, Want.Len(), "a bridge text is not the whole of the models'");
    TavBench::Require(State, Text == Want, "the bridge text is not the models'");
}
} // namespace

BENCHMARK(Stage_BuildBridgeValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(Stage_WriteBridgeText)->Unit(benchmark::kMicrosecond);
// The Tav_ and Ref_ rows share the suffix that main's ratio entry names; rename all three
// together.
BENCHMARK(Tav_FriendsAndPresencesToJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_FriendsAndPresencesToJson)->Unit(benchmark::kMicrosecond);

int main(int Argc, char** Argv)
{
    // The target bounds the library's time over the baseline's: 100 microseconds for Ref_ allows
    // 300 for Tav_. The Stage_ rows have no Ref_ partner, so they are listed with a reason instead
    // of a ratio.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"FriendsAndPresencesToJson", 3.0}},
        {{"Stage_BuildBridgeValues", "a stage of the older path (bridge values, then their text), for where its time "
                                     "went"},
         {"Stage_WriteBridgeText", "a stage of the older path (bridge values, then their text), for where its time "
                                   "went"}});
}
