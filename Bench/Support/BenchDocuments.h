/// \file Fixed JSON input and the RapidJSON UTF-16 writer baseline, shared by the benchmarks that parse or write JSON.
#pragma once

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>

namespace TavBench
{
// A backend-like document of about Bytes bytes: an array of records with ids, names, numbers, flags and tags.
inline std::string MakeRecordDocument(size_t Bytes)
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

using FWideJsonDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

// The document written by RapidJSON's writer as UTF-16 text; the number of code units written. With Text given, the
// text is kept there (after the clock: a check's copy).
inline int64_t WriteWithRapidJson(const FWideJsonDocument& Value, std::u16string* Text = nullptr)
{
    using FWideBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF16<char16_t>>;
    FWideBuffer Buffer;
    rapidjson::Writer<FWideBuffer, rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>> Writer(Buffer);
    Value.Accept(Writer);
    benchmark::DoNotOptimize(Buffer.GetString());
    if (Text != nullptr)
        Text->assign(Buffer.GetString(), Buffer.GetSize() / sizeof(char16_t));
    return int64_t(Buffer.GetSize() / sizeof(char16_t));
}

// Whether Text, read back by RapidJSON, is Value.
inline bool IsDocument(const std::u16string& Text, const FWideJsonDocument& Value)
{
    FWideJsonDocument Read;
    Read.Parse(Text.c_str());
    return !Read.HasParseError() && Read == Value;
}
} // namespace TavBench
