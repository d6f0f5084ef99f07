/// \file Parsing 1 KiB and 1 MiB STOMP MESSAGE frames (counted body) against a hand-written parser that keeps what
/// the library's keeps: the command, each header's name and value (escapes decoded) and the counted body.
#include "Bench/Support/BenchSupport.h"
#include "Net/Stomp/StompFrame.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::string MessageFrame(size_t BodySize)
{
    std::string Body(BodySize, 'x');
    std::string Text = "MESSAGE\ndestination:/queue/bench\nmessage-id:T_sub-0@@session-abc@@1\nsubscription:sub-0\n"
                       "content-type:application/json\ncontent-length:" +
                       std::to_string(BodySize) + "\n\n";
    return Text + Body + std::string(1, '\0') + "\n";
}

void ParseFrame(benchmark::State& State, size_t BodySize)
{
    const std::string Text = MessageFrame(BodySize);
    const uint8* Data = reinterpret_cast<const uint8*>(Text.data());
    int64_t Whole = 0;
    for (auto _ : State)
    {
        FStompFrame Frame;
        const int32 Consumed = FStompFrame::Parse(Frame, Data, int32(Text.size()));
        Whole += Frame.bBodyComplete && size_t(Frame.Body.Num()) >= BodySize && Frame.Headers.Num() == 5;
        benchmark::DoNotOptimize(Consumed);
        benchmark::DoNotOptimize(Frame.Body.GetData());
    }
    TavBench::RequireEvery(State, Whole, 1, "the library did not parse a whole frame");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// What a studio writes with the standard library: lines split at LF, "\\", "\\n", "\\r" and "\\c" decoded in
// header names and values, the body copied by its content-length.
struct FRawFrame
{
    std::string Command;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::vector<uint8_t> Body;
};

std::string Unescape(const char* Begin, const char* End)
{
    std::string Out;
    Out.reserve(size_t(End - Begin));
    for (const char* At = Begin; At < End; ++At)
    {
        if (*At != '\\' || At + 1 == End)
        {
            Out.push_back(*At);
            continue;
        }
        const char Next = *++At;
        Out.push_back(Next == 'n' ? '\n' : Next == 'r' ? '\r' : Next == 'c' ? ':' : Next);
    }
    return Out;
}

bool RawParse(const std::string& Text, FRawFrame& Frame)
{
    const char* At = Text.data();
    const char* End = At + Text.size();
    const char* Line = static_cast<const char*>(std::memchr(At, '\n', size_t(End - At)));
    if (!Line)
        return false;
    Frame.Command.assign(At, Line);
    At = Line + 1;
    size_t Length = 0;
    bool bCounted = false;
    for (;;)
    {
        Line = static_cast<const char*>(std::memchr(At, '\n', size_t(End - At)));
        if (!Line)
            return false;
        if (Line == At)
            break;
        const char* Colon = static_cast<const char*>(std::memchr(At, ':', size_t(Line - At)));
        if (!Colon)
            return false;
        Frame.Headers.emplace_back(Unescape(At, Colon), Unescape(Colon + 1, Line));
        if (!bCounted && Frame.Headers.back().first == "content-length")
        {
            Length = size_t(std::strtoull(Frame.Headers.back().second.c_str(), nullptr, 10));
            bCounted = true;
        }
        At = Line + 1;
    }
    At = Line + 1;
    if (size_t(End - At) < Length + 1 || At[Length] != '\0')
        return false;
    Frame.Body.assign(At, At + Length);
    return true;
}

void ScanFrame(benchmark::State& State, size_t BodySize)
{
    const std::string Text = MessageFrame(BodySize);
    int64_t Whole = 0;
    for (auto _ : State)
    {
        FRawFrame Frame;
        Whole += RawParse(Text, Frame) && Frame.Body.size() == BodySize;
        benchmark::DoNotOptimize(Frame.Body.data());
    }
    TavBench::RequireEvery(State, Whole, 1, "the baseline did not parse a whole frame");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void Tav_Parse1KiB(benchmark::State& State)
{
    ParseFrame(State, 1024);
}
void Ref_Parse1KiB(benchmark::State& State)
{
    ScanFrame(State, 1024);
}
void Tav_Parse1MiB(benchmark::State& State)
{
    ParseFrame(State, 1024 * 1024);
}
void Ref_Parse1MiB(benchmark::State& State)
{
    ScanFrame(State, 1024 * 1024);
}
} // namespace

BENCHMARK(Tav_Parse1KiB);
BENCHMARK(Ref_Parse1KiB);
BENCHMARK(Tav_Parse1MiB);
BENCHMARK(Ref_Parse1MiB);

int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"Parse1KiB", 6.1}, {"Parse1MiB", 1.5}});
}
