/// \file Reading 10,000 records from a response body through the shared model readers against a RapidJSON DOM
/// read into plain records, and writing a request body through the shared body writer against RapidJSON's Writer
/// emitting the same UTF-16 text.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <tuple>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

namespace
{
constexpr int RecordCount = 10000;

// Binds the int32 element reader, leaving a function of just a value and an output that
// TJsonTreeReader can take as its template argument.
bool ReadPlatforms(const FJsonVariant& Value, TOptionalValue<TArray<int32>>& Out)
{
    return TryReadJsonOptionalArray(Value, Out, &TryReadJsonInt32);
}

// A record as the generated models describe theirs: its members once, read in one pass from the body.
struct FRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    FWideString Name;
    int32 Score = 0;
    TOptionalValue<TArray<int32>> Platforms;

    // Ties each member to its JSON key at compile time. The keys must match those Body() writes,
    // not the member names: Platforms is read from "allowedPlatformIds".
    static constexpr auto JsonFields()
    {
        return std::make_tuple(JsonField<&FRecord::Id, FJsonStringReader>(u"id"),
                               JsonField<&FRecord::Name, FJsonStringReader>(u"name"),
                               JsonField<&FRecord::Score, TJsonTreeReader<&TryReadJsonInt32>>(u"score"),
                               JsonField<&FRecord::Platforms, TJsonTreeReader<&ReadPlatforms>>(u"allowedPlatformIds"));
    }
};

// The baseline's record. Its Platforms is a plain vector, so unlike FRecord's it cannot tell a
// missing list from an empty one.
struct FPlainRecord
{
    std::u16string Id;
    std::u16string Name;
    int32_t Score = 0;
    std::vector<int32_t> Platforms;
};

// The text is made once and shared by both read benchmarks, so they parse the same bytes.
const std::string& Body()
{
    static const std::string Text = []
    {
        std::string Out = "{\"invites\":[";
        for (int Index = 0; Index < RecordCount; ++Index)
        {
            Out += Index ? "," : "";
            // Record 2 has the id "invite-15838", the name "Player 2" and the score 26. Scores
            // wrap below 100,000: record 9,999 gives 129,987, written as 29987.
            Out += "{\"id\":\"invite-" + std::to_string(Index * 7919) + "\",\"name\":\"Player " +
                   std::to_string(Index) + "\",\"score\":" + std::to_string(Index * 13 % 100000) +
                   ",\"allowedPlatformIds\":[1,2,3]}";
        }
        return Out + "]}";
    }();
    return Text;
}

// Makes a new copy on each call, so the benchmark calls it once, before its loop.
TArray<uint8> BodyBytes()
{
    TArray<uint8> Bytes;
    for (const char Unit : Body())
        Bytes.Add(uint8(Unit));
    return Bytes;
}

void Tav_ReadRecords(benchmark::State& State)
{
    const TArray<uint8> Bytes = BodyBytes();
    int64_t Read = 0;
    for (auto _ : State)
    {
        // Declared inside the loop, so every iteration also pays for growing and freeing the
        // records.
        TArray<FRecord> Records;
        const bool bRead = TryReadResponseMember(Bytes, u"invites", Records, &ReadJsonFieldsArray<FRecord>);
        benchmark::DoNotOptimize(bRead);
        // A failed read adds nothing, which leaves the total short of 10,000 per iteration and
        // fails the check below.
        Read += bRead ? Records.Num() : 0;
    }
    TavBench::RequireEvery(State, Read, RecordCount, "not every record was read");
}

void Ref_ReadRecords(benchmark::State& State)
{
    const std::string& Text = Body();
    int64_t Read = 0;
    for (auto _ : State)
    {
        // The document holds UTF-16 while the source is UTF-8, so the parse transcodes every
        // string and the baseline's records end up with char16_t text.
        rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> Document;
        Document.Parse<0, rapidjson::UTF8<>>(Text.c_str());
        std::vector<FPlainRecord> Records;
        // Refers into Document, so it is valid only within this iteration. The lookup needs the
        // member to be present, which Body() ensures.
        const auto& Array = Document[u"invites"];
        Records.reserve(Array.Size());
        for (const auto& Element : Array.GetArray())
        {
            FPlainRecord Record;
            // The assignment copies the characters, so the record does not depend on the
            // document's memory.
            Record.Id = Element[u"id"].GetString();
            Record.Name = Element[u"name"].GetString();
            Record.Score = Element[u"score"].GetInt();
            for (const auto& Platform : Element[u"allowedPlatformIds"].GetArray())
                Record.Platforms.push_back(Platform.GetInt());
            Records.push_back(std::move(Record));
        }
        benchmark::DoNotOptimize(Records.data());
        Read += int64_t(Records.size());
    }
    TavBench::RequireEvery(State, Read, RecordCount, "not every record was read");
}

// The quotation marks in each path, as in saves/slot-7/profile "main".sav, make both writers
// escape characters instead of only copying them. Widening char by char is enough because the
// paths are ASCII.
TArray<FWideString> Paths()
{
    TArray<FWideString> Out;
    for (int Index = 0; Index < 1000; ++Index)
    {
        const std::string Path = "saves/slot-" + std::to_string(Index) + "/profile \"main\".sav";
        Out.Add(FWideString(std::u16string(Path.begin(), Path.end()).c_str()));
    }
    return Out;
}

// Serves both as the timed baseline and as the text the library's body is compared with.
std::u16string RapidJsonBody(const TArray<FWideString>& Files)
{
    using FWideBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>>;
    FWideBuffer Buffer;
    rapidjson::Writer<FWideBuffer, rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> Writer(Buffer);
    Writer.StartObject();
    Writer.Key(u"files", 5);
    Writer.StartArray();
    // Passing the length spares RapidJSON a search for the terminator.
    for (const FWideString& File : Files)
        Writer.String(*File, rapidjson::SizeType(File.Len()));
    Writer.EndArray();
    Writer.EndObject();
    // GetSize counts bytes, while the string constructor wants UTF-16 units, hence the division.
    return std::u16string(Buffer.GetString(), Buffer.GetSize() / sizeof(char16_t));
}

void Tav_WriteBody(benchmark::State& State)
{
    const TArray<FWideString> Files = Paths();
    const auto WriteString = [](FJsonTextWriter& Writer, const FWideString& Value) { WriteJsonString(Writer, Value); };
    // Each timed body's length against the baseline's body (both write the same text).
    const std::u16string Want = RapidJsonBody(Files);
    // Lives outside the loop so that the last body is still there for the full comparison
    // afterwards.
    FWideString Out;
    int64_t Units = 0;
    for (auto _ : State)
    {
        Out = FWideString();
        WriteRequestBodyJson(
            [&](FJsonTextWriter& Writer) { WriteJsonObjectWithArray(Writer, u"files", Files, WriteString); }, Out);
        benchmark::DoNotOptimize(Out.Len());
        // Only lengths are added up while timing, which is cheap. The sum covers every iteration's
        // length; the characters are compared once, on the last body.
        Units += Out.Len();
    }
    TavBench::RequireEvery(State, Units, int64_t(Want.size()), "a body is not the whole of the baseline's");
    TavBench::Require(State, std::u16string(Out.GetText(), size_t(Out.Len())) == Want,
                      "the body differs from the baseline's");
}

void Ref_WriteBody(benchmark::State& State)
{
    const TArray<FWideString> Files = Paths();
    std::u16string Out;
    int64_t Units = 0;
    for (auto _ : State)
    {
        Out = RapidJsonBody(Files);
        benchmark::DoNotOptimize(Out.size());
        Units += int64_t(Out.size());
    }
    // The body holds every path, in order, its quotation marks escaped.
    std::u16string Want = u"{\"files\":[";
    // Spells out the expected text without RapidJSON, so the baseline is not checked against
    // itself. The first element becomes "saves/slot-0/profile \"main\".sav", with a comma before
    // every later one.
    for (int32 Index = 0; Index < Files.Num(); ++Index)
    {
        Want += Index ? u",\"" : u"\"";
        // Quotation marks are the only characters here that JSON must escape: the paths hold no
        // backslashes or control characters, and a slash may stay as it is.
        for (const char16_t* At = Files[Index].GetText(); *At; ++At)
            Want += *At == u'"' ? std::u16string(u"\\\"") : std::u16string(1, *At);
        Want += u"\"";
    }
    Want += u"]}";
    TavBench::RequireEvery(State, Units, int64_t(Want.size()), "a body of the baseline's does not hold every path");
    TavBench::Require(State, Out == Want, "the baseline's body does not hold every path");
}
} // namespace

// The names after Tav_ and Ref_ pair the two sides, and the targets in main use the same names, so
// renaming one means renaming all three.
BENCHMARK(Tav_ReadRecords);
BENCHMARK(Ref_ReadRecords);
BENCHMARK(Tav_WriteBody);
BENCHMARK(Ref_WriteBody);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"ReadRecords", 1.2}, {"WriteBody", 1.3}});
}
