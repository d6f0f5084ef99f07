/// \file Reading and dispatching 10,000 "join-game" intents (the page's objects already in bridge values, as the host
/// hands them over) against parsing the same JSON texts with RapidJSON alone. Every id is distinct and half the
/// intents name a source nobody knows; the counters report the names the pool gained, which must stay 0.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Names/InternedNamePool.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"

#include <rapidjson/document.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr int32 IntentCount = 10000;

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> Made = []
    {
        std::vector<std::string> Out;
        for (int32 Index = 0; Index < IntentCount; ++Index)
        {
            const std::string Source = Index % 2 ? ",\"source\":\"bench-source-" + std::to_string(Index) + "\"" : "";
            Out.push_back(
                R"({"feature":"game","name":"join-game","version":"1.1.0","payload":{"friendId":"bench-friend-)" +
                std::to_string(Index) + "\"" + Source + "}}");
        }
        return Out;
    }();
    return Made;
}

FWideString WideOf(const char* Text)
{
    const TUtf8ToWideBuffer Wide(Text);
    return Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
}

FJsBridgeOwnedValue ToBridge(const rapidjson::Value& Value)
{
    if (Value.IsObject())
    {
        FJsBridgeOwnedValue::FMemberMap Members;
        for (auto Member = Value.MemberBegin(); Member != Value.MemberEnd(); ++Member)
            Members.Add(WideOf(Member->name.GetString()), ToBridge(Member->value));
        return FJsBridgeOwnedValue::FromObject(std::move(Members));
    }
    if (Value.IsString())
        return FJsBridgeOwnedValue(WideOf(Value.GetString()));
    return FJsBridgeOwnedValue::MakeNull();
}

uint32 NameCount()
{
    uint32 Count = 0;
    for (uint32 Shard = 0; Shard < FInternedNamePool::NumShards; ++Shard)
        Count += FInternedNamePool::Get().GetShard(Shard).GetUsedSlots();
    return Count;
}

class FBenchIntentHost final : public ISocialOverlayIntentHost
{
public:
    FBenchIntentHost()
    {
        AddIntentHandler<FJoinGameIntent>(*Registry,
                                          [](FVellAccountId, const FJoinGameIntent& Intent)
                                          {
                                              FSocialOverlayIntent Answer = MakeSocialOverlayIntent<FJoinGameIntent>();
                                              Answer.Status.Id = Intent.Payload.AccountId.GetValue().ToKeyString();
                                              return Answer;
                                          });
    }
    TSharedPointer<FNotificationRegistry> GetIntentRegistry() override { return Registry; }
    const FIntentStatus* FindIntentStatus(FVellAccountId, const FWideString&) override { return nullptr; }
    // The intents come in their texts' order: the status of intent N names friend N, or none for an unknown source.
    void PublishIntentStatus(FVellAccountId, const FWideString&, const FIntentStatus& Status) override
    {
        const int32 Index = int32(Published++ % IntentCount);
        const FWideString* Id = Status.Id.IsSet() ? &Status.Id.GetValue() : nullptr;
        const bool bNamed = Id != nullptr && Id->EndsWith(Friends[size_t(Index)]);
        Named += Index % 2 ? Id != nullptr && !Id->Contains(u"bench-friend-") : bNamed;
    }

    TSharedPointer<FNotificationRegistry> Registry = MakeShared<FNotificationRegistry>();
    int64_t Published = 0;
    int64_t Named = 0;
    std::vector<FWideString> Friends = []
    {
        std::vector<FWideString> Out;
        for (int32 Index = 0; Index < IntentCount; ++Index)
            Out.push_back(WideOf(("bench-friend-" + std::to_string(Index)).c_str()));
        return Out;
    }();
};

void Tav_JoinGameIntents(benchmark::State& State)
{
    FAccountIdRegistry::Create();
    std::vector<FJsBridgeOwnedValue> Objects;
    for (const std::string& Text : Texts())
    {
        rapidjson::Document Document;
        Document.Parse(Text.c_str());
        Objects.push_back(ToBridge(Document));
    }
    FBenchIntentHost Host;
    const FVellAccountId User = FVellAccountId::FromString(FWideString(u"bench-local-user"));
    const uint32 NamesBefore = NameCount();
    int64_t Answered = 0;
    for (auto _ : State)
    {
        for (const FJsBridgeOwnedValue& Object : Objects)
        {
            FJsBridgeOwnedValue Reply;
            Answered += AnswerSendIntent(Host, User, &Object, Reply) == TAV_Success;
        }
    }
    State.counters["NamesBefore"] = NamesBefore;
    State.counters["NamesAdded"] = double(NameCount() - NamesBefore);
    State.counters["Answered"] = double(Host.Published);
    // Every intent was answered and its status published, and the reads added no name to the pool.
    TavBench::RequireEvery(State, Answered, IntentCount, "an intent was not answered");
    TavBench::RequireEvery(State, Host.Published, IntentCount, "an intent's status was not published");
    TavBench::RequireEvery(State, Host.Named, IntentCount, "a status does not name its intent's friend");
    TavBench::Require(State, NameCount() == NamesBefore, "the reads added names to the pool");
    State.SetItemsProcessed(int64_t(State.iterations()) * IntentCount);
}

void Ref_JoinGameIntents(benchmark::State& State)
{
    const std::vector<std::string>& All = Texts();
    int64_t Parsed = 0;
    for (auto _ : State)
    {
        for (const std::string& Text : All)
        {
            rapidjson::Document Document;
            Document.Parse(Text.c_str());
            Parsed += !Document.HasParseError() && Document.IsObject() && Document.MemberCount() == 4;
        }
    }
    TavBench::RequireEvery(State, Parsed, IntentCount, "an intent's text did not parse to an intent");
    State.SetItemsProcessed(int64_t(State.iterations()) * IntentCount);
}
} // namespace

BENCHMARK(Tav_JoinGameIntents)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_JoinGameIntents)->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"JoinGameIntents", 19.0}});
}
