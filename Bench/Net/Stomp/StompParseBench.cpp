/// \file Parsing 1 KiB and 1 MiB STOMP MESSAGE frames (counted body) against a memchr scan that only finds the
/// header lines and the body's end over the same bytes, with nothing kept.
#include "Bench/Support/BenchSupport.h"
#include "Net/Stomp/StompFrame.h"

#include <cstring>
#include <string>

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
    for (auto _ : State)
    {
        FStompFrame Frame;
        const int32 Consumed = FStompFrame::Parse(Frame, Data, int32(Text.size()));
        benchmark::DoNotOptimize(Consumed);
        benchmark::DoNotOptimize(Frame.Body.GetData());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void ScanFrame(benchmark::State& State, size_t BodySize)
{
    const std::string Text = MessageFrame(BodySize);
    for (auto _ : State)
    {
        const char* At = Text.data();
        const char* End = At + Text.size();
        int32 Lines = 0;
        for (;;)
        {
            const char* Line = static_cast<const char*>(std::memchr(At, '\n', size_t(End - At)));
            ++Lines;
            const bool bBlank = Line == At;
            At = Line + 1;
            if (bBlank)
                break;
        }
        const char* Nul = static_cast<const char*>(std::memchr(At, 0, size_t(End - At)));
        benchmark::DoNotOptimize(Lines);
        benchmark::DoNotOptimize(Nul);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void Tav_Parse1KiB(benchmark::State& State) { ParseFrame(State, 1024); }
void Ref_Parse1KiB(benchmark::State& State) { ScanFrame(State, 1024); }
void Tav_Parse1MiB(benchmark::State& State) { ParseFrame(State, 1024 * 1024); }
void Ref_Parse1MiB(benchmark::State& State) { ScanFrame(State, 1024 * 1024); }
} // namespace

BENCHMARK(Tav_Parse1KiB);
BENCHMARK(Ref_Parse1KiB);
BENCHMARK(Tav_Parse1MiB);
BENCHMARK(Ref_Parse1MiB);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {});
}
