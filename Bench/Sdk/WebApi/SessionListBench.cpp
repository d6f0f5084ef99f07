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

const std::string& ListText()
{
    static const std::string Text = []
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
        return Out + "],\"count\":" + std::to_string(Count) + "}";
    }();
    return Text;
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
        TavBench::Require(State, bRead && Model.Sessions.Num() == Model.Count, "the list was not read");
        const double Sessions = double(Model.Sessions.Num());
        State.counters["sessions"] = Sessions;
        State.counters["extra_allocs_per_session"] =
            GCounting ? double(ReadAllocations - ParseAllocations) / Sessions : -1.0;
        State.counters["attributes_per_session"] = AttributesPerSession;
    }
    TavBench::bCounting = false;
    for (auto _ : State)
    {
        FSessionListModel Model;
        benchmark::DoNotOptimize(TryReadResponseBody(Body, Model, &FSessionListModel::ReadJson));
        benchmark::DoNotOptimize(Model.Count);
    }
    TavBench::bCounting = true;
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Body.Num()));
}

void Ref_SessionList(benchmark::State& State)
{
    const std::string& Text = ListText();
    bool bParsed = true;
    for (auto _ : State)
    {
        rapidjson::Document Document;
        Document.Parse(Text.data(), Text.size());
        bParsed &= !Document.HasParseError();
    }
    TavBench::Require(State, bParsed, "the list did not parse");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// The parse into the JSON value tree alone, against the same baseline: what of the read is the tree's own cost.
void Tav_SessionListParse(benchmark::State& State)
{
    const TArray<uint8>& Body = ListBytes();
    TavBench::bCounting = false;
    bool bParsed = true;
    for (auto _ : State)
    {
        FJsonVariant Parsed;
        bParsed &= FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed);
    }
    TavBench::Require(State, bParsed, "the list did not parse");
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
    return TavBench::RunWithRatios(Argc, Argv, {{"SessionList", 2.0}, {"SessionListParse", 0.0}});
}
