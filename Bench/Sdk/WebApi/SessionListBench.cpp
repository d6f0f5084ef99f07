/// \file Reading a 1 MB session search answer (sessions with their attributes) through the response body reader into
/// the session list record, against a RapidJSON DOM parse of the same body alone. The read fills the record in one
/// pass, building only the attribute maps as JSON values; the allocation counter gives its blocks per session less
/// those of a parse into the JSON value tree (negative: fewer).
#include <rapidjson/document.h>

#include <string>

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"

namespace
{
const bool GCounting = TavBench::InstallCountingAllocator();

constexpr int AttributesPerSession = 24;

// The answer's text and the number of sessions in it, what every read of it must give.
struct FListAnswer
{
    std::string Text;
    int32 Sessions = 0;
};

const FListAnswer& ListAnswer()
{
    static const FListAnswer Answer = []
    {
        std::string Out = "{\"sessions\":[";
        int Count = 0;
        while (Out.size() < (1u << 20))
        {
            const std::string Index = std::to_string(Count);
            Out += Count ? "," : "";
            Out += "{\"deployment\":\"dep\",\"id\":\"session-" + Index +
                   "\",\"bucket\":\"mode:ffa\",\"settings\":{\"maxPublicPlayers\":16,\"allowInvites\":true,"
                   "\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":false,"
                   "\"allowJoinInProgress\":true,\"allowConferenceRoom\":false,\"checkSanctions\":false,"
                   "\"allowMigration\":false,\"rejoinAfterKick\":\"invite_only\"},\"totalPlayers\":2,"
                   "\"openPublicPlayers\":14,\"publicPlayers\":[\"0002aaaa" +
                   Index + "\",\"0002bbbb" + Index +
                   "\"],\"started\":false,\"lastUpdated\":\"2026-12-17T10:00:00.250Z\"," + "\"attributes\":{";
            for (int Attribute = 0; Attribute < AttributesPerSession; ++Attribute)
            {
                const std::string Name = std::to_string(Attribute);
                Out += Attribute ? "," : "";
                Out += Attribute % 3 == 0   ? "\"NAME" + Name + "_s\":\"value " + Index + "\""
                       : Attribute % 3 == 1 ? "\"LEVEL" + Name + "_l\":" + std::to_string(Count * 31 + Attribute)
                                            : "\"RATIO" + Name + "_d\":" + std::to_string(Attribute) + ".5";
            }
            Out += "},\"owner\":\"0002aaaa" + Index + "\"}";
            ++Count;
        }
        return FListAnswer{Out + "],\"count\":" + std::to_string(Count) + "}", Count};
    }();
    return Answer;
}

const std::string& ListText()
{
    return ListAnswer().Text;
}

const TArray<uint8>& ListBytes()
{
    static const TArray<uint8> Bytes = []
    {
        TArray<uint8> Out;
        Out.Reserve(int32(ListText().size()));
        for (const char Unit : ListText())
            Out.Add(uint8(Unit));
        return Out;
    }();
    return Bytes;
}

// Whether a read, or a parse, holds the answer's count and every session, the last with its attributes.
bool IsWholeList(const FSessionListModel& Model)
{
    const int32 Sessions = ListAnswer().Sessions;
    return Model.Count == Sessions && Model.Sessions.Num() == Sessions &&
           Model.Sessions.Last().Attributes.Num() == AttributesPerSession;
}
bool IsWholeList(const FJsonVariant& Parsed)
{
    const FJsonElementArray* Sessions = Parsed.GetMember(u"sessions").GetArray();
    int32 Count = -1;
    if (!Parsed.GetMember(u"count").TryGetInt32(Count) || Count != ListAnswer().Sessions || Sessions == nullptr ||
        Sessions->Num() != ListAnswer().Sessions)
        return false;
    const FJsonMemberMap* Attributes = Sessions->Last().GetMember(u"attributes").GetObject();
    return Attributes != nullptr && Attributes->Num() == AttributesPerSession;
}
bool IsWholeList(const rapidjson::Document& Document)
{
    if (Document.HasParseError() || !Document.IsObject() || !Document.HasMember("count") ||
        !Document.HasMember("sessions"))
        return false;
    const rapidjson::Value& Count = Document["count"];
    const rapidjson::Value& Sessions = Document["sessions"];
    if (!Count.IsInt() || Count.GetInt() != ListAnswer().Sessions || !Sessions.IsArray() ||
        Sessions.Size() != rapidjson::SizeType(ListAnswer().Sessions))
        return false;
    const rapidjson::Value& Last = Sessions[Sessions.Size() - 1];
    return Last.HasMember("attributes") && Last["attributes"].IsObject() &&
           Last["attributes"].MemberCount() == AttributesPerSession;
}

void Tav_SessionList(benchmark::State& State)
{
    const TArray<uint8>& Body = ListBytes();
    {
        int64_t Before = TavBench::Allocations.load();
        FJsonVariant Parsed;
        FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed);
        const int64_t ParseAllocations = TavBench::Allocations.load() - Before;
        Before = TavBench::Allocations.load();
        FSessionListModel Model;
        const bool bRead = TryReadResponseBody(Body, Model, &FSessionListModel::ReadJson);
        const int64_t ReadAllocations = TavBench::Allocations.load() - Before;
        TavBench::Require(State, bRead && IsWholeList(Model), "the list was not read");
        const double Sessions = double(Model.Sessions.Num());
        State.counters["sessions"] = Sessions;
        State.counters["extra_allocs_per_session"] =
            GCounting ? double(ReadAllocations - ParseAllocations) / Sessions : -1.0;
        State.counters["attributes_per_session"] = AttributesPerSession;
    }
    TavBench::bCounting = false;
    int64_t Whole = 0;
    for (auto _ : State)
    {
        FSessionListModel Model;
        Whole += TryReadResponseBody(Body, Model, &FSessionListModel::ReadJson) && IsWholeList(Model);
        benchmark::DoNotOptimize(Model.Count);
    }
    TavBench::bCounting = true;
    TavBench::RequireEvery(State, Whole, 1, "a timed read did not give every session with its attributes");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Body.Num()));
}

void Ref_SessionList(benchmark::State& State)
{
    const std::string& Text = ListText();
    int64_t Whole = 0;
    for (auto _ : State)
    {
        rapidjson::Document Document;
        Document.Parse(Text.data(), Text.size());
        Whole += IsWholeList(Document);
    }
    TavBench::RequireEvery(State, Whole, 1, "a parse did not give every session");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// The parse into the JSON value tree alone, against the same baseline: what of the read is the tree's own cost.
void Tav_SessionListParse(benchmark::State& State)
{
    const TArray<uint8>& Body = ListBytes();
    TavBench::bCounting = false;
    int64_t Whole = 0;
    for (auto _ : State)
    {
        FJsonVariant Parsed;
        Whole += FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed) && IsWholeList(Parsed);
    }
    TavBench::RequireEvery(State, Whole, 1, "a parse did not give every session");
    TavBench::bCounting = true;
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Body.Num()));
}

BENCHMARK(Tav_SessionList)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SessionList)->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_SessionListParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SessionList)->Name("Ref_SessionListParse")->Unit(benchmark::kMillisecond);
} // namespace

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"SessionList", 2.0}, {"SessionListParse", 1.8}});
}
