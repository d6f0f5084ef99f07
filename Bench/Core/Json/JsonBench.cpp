/// \file JSON parsing plus conversion against a RapidJSON DOM parse of the same UTF-8 text, and writing the value
/// against RapidJSON's writer emitting the same UTF-16 text from its own DOM.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Json/JsonVariant.h"

namespace
{
// Every library block of the run is counted, so the parse can report its allocations per value.
const bool GCounting = TavBench::InstallCountingAllocator();

// The value and every value inside it.
int64_t CountValues(const FJsonVariant& Value)
{
    int64_t Count = 1;
    if (const FJsonMemberMap* Members = Value.GetObject())
        for (const auto& Member : *Members)
            Count += CountValues(Member.Value);
    if (const FJsonElementArray* Elements = Value.GetArray())
        for (const FJsonVariant& Element : *Elements)
            Count += CountValues(Element);
    return Count;
}

// A backend-like document of about Bytes bytes: an array of records with ids, names, numbers, flags and tags.
std::string MakeDocument(size_t Bytes)
{
    std::mt19937 Random(3);
    std::string Text = "{\"count\":0,\"next\":\"page-2\",\"elements\":[";
    for (int Index = 0; Text.size() + 2 < Bytes; ++Index)
    {
        if (Index > 0)
            Text += ',';
        Text += "{\"id\":\"" + std::to_string(Random()) + "-" + std::to_string(Random() % 1000) +
                "\",\"displayName\":\"Player \\u00e9" + std::to_string(Index) +
                "\",\"score\":" + std::to_string(Random() % 100000) +
                ",\"ratio\":" + std::to_string((Random() % 10000) / 97.0) +
                ",\"online\":" + (Random() % 2 ? "true" : "false") + ",\"tags\":[\"a\",\"bb\",\"ccc\"]," +
                "\"presence\":{\"status\":\"online\",\"since\":1700000000}}";
    }
    Text += "]}";
    return Text;
}

const std::string& Document(int64_t Bytes)
{
    static const std::string Small = MakeDocument(1 << 10);
    static const std::string Medium = MakeDocument(10 << 10);
    static const std::string Large = MakeDocument(1 << 20);
    return Bytes <= (1 << 10) ? Small : Bytes <= (10 << 10) ? Medium : Large;
}

void Tav_JsonParse(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    {
        FJsonVariant Value;
        const int64_t Before = TavBench::Allocations.load();
        FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
        const int64_t Made = TavBench::Allocations.load() - Before;
        State.counters["allocs_per_value"] = GCounting ? double(Made) / double(CountValues(Value)) : -1.0;
    }
    TavBench::bCounting = false;
    for (auto _ : State)
    {
        FJsonVariant Value;
        benchmark::DoNotOptimize(
            FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value));
        benchmark::DoNotOptimize(Value.GetKind());
    }
    TavBench::bCounting = true;
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void Ref_JsonParse(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    for (auto _ : State)
    {
        rapidjson::Document Value;
        Value.Parse(Text.data(), Text.size());
        benchmark::DoNotOptimize(Value.HasParseError());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void Tav_JsonWrite(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    FJsonVariant Value;
    FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
    int64_t Units = 0;
    for (auto _ : State)
    {
        const FWideString Written = Value.ToJsonText();
        Units = Written.Len();
        benchmark::DoNotOptimize(*Written);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Units * 2);
}

void Ref_JsonWrite(benchmark::State& State)
{
    using FWideDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
    using FWideBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>>;
    const std::string& Text = Document(State.range(0));
    FWideDocument Value;
    Value.Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Text.data(), Text.size());
    int64_t Units = 0;
    for (auto _ : State)
    {
        FWideBuffer Buffer;
        rapidjson::Writer<FWideBuffer, rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> Writer(Buffer);
        Value.Accept(Writer);
        Units = int64_t(Buffer.GetSize() / sizeof(char16_t));
        benchmark::DoNotOptimize(Buffer.GetString());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Units * 2);
}
} // namespace

BENCHMARK(Tav_JsonParse)->Arg(1 << 10)->Arg(10 << 10)->Arg(1 << 20);
BENCHMARK(Ref_JsonParse)->Arg(1 << 10)->Arg(10 << 10)->Arg(1 << 20);
BENCHMARK(Tav_JsonWrite)->Arg(1 << 10)->Arg(10 << 10)->Arg(1 << 20);
BENCHMARK(Ref_JsonWrite)->Arg(1 << 10)->Arg(10 << 10)->Arg(1 << 20);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"JsonParse", 1.5}, {"JsonWrite", 1.1}});
}
