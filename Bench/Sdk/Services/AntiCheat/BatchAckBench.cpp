/// \file Matching the backend's answers to a batch of 10,000 pending anti-cheat client messages by their ack ids,
/// against a std::unordered_map from id doing the same verification, decoding, lookup and removal.
#include <unordered_map>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage_generated.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServerBatch_generated.h"
#include "Sdk/Services/AntiCheat/Server/PendingClientMessages.h"

using namespace Vell::Tarnwick;

namespace
{
constexpr int32 PendingCount = 10000;

// One answer (kind 0, a 16-byte payload) for every id, newest first as the batch lists them.
const std::vector<uint8_t>& Answers()
{
    static const std::vector<uint8_t> Bytes = []
    {
        flatbuffers::FlatBufferBuilder Builder(1024);
        std::vector<flatbuffers::Offset<TavAntiCheat::ClientMessageAnswer>> Elements;
        const uint8_t Payload[16] = {1, 0, 0, 0, 20};
        for (int32 Id = PendingCount - 1; Id >= 0; --Id)
            Elements.push_back(TavAntiCheat::CreateClientMessageAnswer(Builder, uint64(Id), 0, 0, 0,
                                                                       Builder.CreateVector(Payload, 16)));
        Builder.Finish(TavAntiCheat::CreateClientMessageBatchResponse(Builder, Builder.CreateVector(Elements)));
        return std::vector<uint8_t>(Builder.GetBufferPointer(), Builder.GetBufferPointer() + Builder.GetSize());
    }();
    return Bytes;
}

void Tav_AckMatching(benchmark::State& State)
{
    int64_t Completed = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        FPendingClientMessages Pending(0.0);
        for (int32 Index = 0; Index < PendingCount; ++Index)
        {
            FAntiCheatClientMessage Request;
            Request.Payload.SetNumZeroed(64);
            Pending.AddMessage(
                reinterpret_cast<void*>(uintptr_t(Index + 1)), std::move(Request), false, 0.0,
                [&Completed](FAntiCheatBackendMessage&, double&)
                {
                    ++Completed;
                    return false;
                },
                0.0);
        }
        TArray<uint8> Body;
        uint64 BatchId = 0;
        Pending.BuildBatchMessage([](void*) { return EPendingClientState::Present; }, 1.0, Body, BatchId);
        State.ResumeTiming();
        benchmark::DoNotOptimize(
            Pending.ReceiveBatchMessageResponse(BatchId, Answers().data(), int32(Answers().size()), 1.0));
    }
    TavBench::RequireEvery(State, Completed, PendingCount, "not every message was answered");
    State.SetItemsProcessed(Completed);
}

void Ref_AckMatching(benchmark::State& State)
{
    struct FRecord
    {
        std::vector<uint8_t> Payload;
        bool bInFlight = true;
    };
    int64_t Completed = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        std::unordered_map<uint64_t, FRecord> Pending;
        for (int32 Index = 0; Index < PendingCount; ++Index)
            Pending[uint64_t(Index)].Payload.assign(64, 0);
        State.ResumeTiming();
        flatbuffers::Verifier Verifier(Answers().data(), Answers().size());
        if (!Verifier.VerifyBuffer<TavAntiCheat::ClientMessageBatchResponse>(nullptr))
            continue;
        const auto* Root = flatbuffers::GetRoot<TavAntiCheat::ClientMessageBatchResponse>(Answers().data());
        for (const TavAntiCheat::ClientMessageAnswer* Answer : *Root->answers())
        {
            const auto Found = Pending.find(Answer->ack_id());
            if (Found == Pending.end())
                continue;
            FAntiCheatBackendMessage Decoded;
            if (Decoded.Read(*reinterpret_cast<const TavAntiCheat::BackendMessage*>(Answer)))
                ++Completed;
            Pending.erase(Found);
        }
        benchmark::DoNotOptimize(Pending.size());
    }
    TavBench::RequireEvery(State, Completed, PendingCount, "not every message was answered");
    State.SetItemsProcessed(Completed);
}
} // namespace

BENCHMARK(Tav_AckMatching)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_AckMatching)->Unit(benchmark::kMicrosecond);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"AckMatching", 1.3}});
}
