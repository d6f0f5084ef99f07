/// \file GetStreamStats over a report of 100 streams and 200 tracks (each track with its inbound RTP object and
/// codec) against the baseline of parsing the same report's JSON text with RapidJSON: what a reader of the JSON
/// would pay before reading any field. The target is under 1 ms per call.
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Transport/RtcpStatsReport.h"

#include <rapidjson/document.h>

#include <string>

namespace
{
using namespace LibRtc;
using LibRtc::FRtcStats;
using LibRtc::FRtcString;

FRtcString BenchStatsId(const char* Prefix, int Index)
{
    FRtcString Id = Prefix;
    Id += std::to_string(Index).c_str();
    return Id;
}

constexpr int Streams = 100;
constexpr int TracksPerStream = 2;
// The report's objects: its transport, candidate pair and codec, and per stream the stream, its tracks and their
// inbound RTP objects.
constexpr int ReportObjects = 3 + Streams * (1 + 2 * TracksPerStream);

std::shared_ptr<LibRtc::FRtcStatsReport> MakeBenchReport()
{
    auto Report = LibRtc::MakeRtcShared<LibRtc::FRtcStatsReport>(1);
    Report->AddStats(FRtcStats("T", "transport", 1).Set("selectedCandidatePairId", "P"));
    Report->AddStats(FRtcStats("P", "candidate-pair", 1).Set("currentRoundTripTime", 0.02));
    Report->AddStats(FRtcStats("C", "codec", 1).Set("mimeType", "audio/opus"));
    for (int Stream = 0; Stream < Streams; ++Stream)
    {
        LibRtc::TRtcVector<FRtcString> Tracks;
        for (int Track = 0; Track < TracksPerStream; ++Track)
        {
            const FRtcString TrackId = BenchStatsId("TR", Stream * TracksPerStream + Track);
            Tracks.push_back(TrackId);
            Report->AddStats(FRtcStats(TrackId, "track", 1)
                                 .Set("kind", "audio")
                                 .Set("audioLevel", 0.25)
                                 .Set("concealedSamples", uint64_t(100))
                                 .Set("jitterBufferDelay", 0.5));
            Report->AddStats(FRtcStats(BenchStatsId("IN", Stream * TracksPerStream + Track), "inbound-rtp", 1)
                                 .Set("trackId", TrackId)
                                 .Set("mediaType", "audio")
                                 .Set("codecId", "C")
                                 .Set("bytesReceived", uint64_t(1000))
                                 .Set("packetsReceived", uint32_t(90))
                                 .Set("packetsLost", int32_t(10)));
        }
        Report->AddStats(FRtcStats(BenchStatsId("S", Stream), "stream", 1)
                             .Set("streamIdentifier", BenchStatsId("c3RyZWFt", Stream))
                             .Set("trackIds", Tracks));
    }
    return Report;
}

void Tav_StreamStats(benchmark::State& State)
{
    const TSharedPointer<IRtcpStatsReport> Report = MakeShared<FRtcpStatsReport>(MakeBenchReport());
    int64_t Found = 0;
    for (auto _ : State)
    {
        FRtcpStreamStatsMap Streams = Report->GetStreamStats();
        benchmark::DoNotOptimize(Streams);
        Found += Streams.Num();
    }
    TavBench::RequireEvery(State, Found, Streams, "a call did not find every stream of the report");
}

void Ref_StreamStats(benchmark::State& State)
{
    const FRtcString Json = MakeBenchReport()->ToJson();
    int64_t Whole = 0;
    for (auto _ : State)
    {
        rapidjson::Document Document;
        Document.Parse(Json.c_str(), Json.size());
        Whole += !Document.HasParseError() && Document.IsArray() && Document.Size() == ReportObjects;
    }
    TavBench::RequireEvery(State, Whole, 1, "a parse did not give every object of the report");
}

BENCHMARK(Tav_StreamStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_StreamStats)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"StreamStats", 1.3}});
}
