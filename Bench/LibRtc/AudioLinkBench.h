/// \file What the audio-link benchmarks share: conferences of 16 participants with an own audio link and an incoming
/// link per participant, in the library's link registry and in the baseline (an absl::flat_hash_map of std::weak_ptr
/// under a std::shared_mutex, with a per-conference index of the first incoming channel).
#pragma once

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace TavBench
{
inline constexpr int32 ParticipantsPerConference = 16;

inline FWideString ParticipantName(int32 Index)
{
    return FWideString::Sprintf(u"participant-%04d", Index);
}

// Takes every frame and plays silence: the benchmarks measure the lookups and pins before the transport. It counts
// the frames that reached it (one thread at a time), so that a benchmark can check they did.
class FBenchRtcpAudioChannel final : public LibRtc::FRtcpAudioChannelBase
{
public:
    bool PushFrame(const LibRtc::FAudioFrame&) override
    {
        ++Pushed;
        return true;
    }
    TOptionalValue<int32> PopFrame(LibRtc::FSampleView Samples, LibRtc::FAudioFormat) override
    {
        ++Popped;
        std::memset(Samples.Samples, 0, sizeof(int16) * static_cast<size_t>(Samples.Capacity));
        return Samples.Capacity;
    }
    int64_t Pushed = 0;
    int64_t Popped = 0;
};

// The library's registry as publishing and subscribing leave it: the own link holds its channel first, an incoming
// link in its third reference.
struct FLinkedAudioConferences
{
    using FRegistry = LibRtc::TChannelLinkRegistry<LibRtc::AudioContentType>;

    TSharedPointer<FRegistry> Registry = MakeShared<FRegistry>();
    std::vector<TSharedPointer<LibRtc::FAudioChannel>> Channels;

    explicit FLinkedAudioConferences(int32 Count)
    {
        for (int32 Conference = 0; Conference < Count; ++Conference)
        {
            const LibRtc::FConferenceContext Context{1, static_cast<uint64>(Conference)};
            for (int32 Participant = -1; Participant < ParticipantsPerConference; ++Participant)
            {
                auto Channel = MakeShared<LibRtc::FAudioChannel>(false);
                Channel->RtcpChannel.Store(MakeShared<FBenchRtcpAudioChannel>());
                FRegistry::FLinkValue Value;
                Value[Participant < 0 ? 0 : 2] = TSharedPointer<LibRtc::FChannel>(Channel);
                Channel->LinkToken = Participant < 0
                                         ? Registry->Register(0, Context, FWideString(), Value)
                                         : Registry->Register(1, Context, ParticipantName(Participant), Value);
                Channels.push_back(std::move(Channel));
            }
        }
    }
    // Frames pushed to (or popped from) all the links' channels.
    int64_t Frames(bool bPushed) const
    {
        int64_t Sum = 0;
        for (const TSharedPointer<LibRtc::FAudioChannel>& Channel : Channels)
        {
            const auto* Rtcp = static_cast<const FBenchRtcpAudioChannel*>(Channel->RtcpChannel.Load().Get());
            Sum += bPushed ? Rtcp->Pushed : Rtcp->Popped;
        }
        return Sum;
    }
};

struct FRefKey
{
    int32 Direction;
    uint64 Conference;
    std::u16string Participant;
    bool operator==(const FRefKey&) const = default;
};
struct FRefKeyHash
{
    size_t operator()(const FRefKey& Key) const { return absl::HashOf(Key.Direction, Key.Conference, Key.Participant); }
};
struct FRefChannel
{
    std::atomic<int32> bMuted{0};
    FBenchRtcpAudioChannel Rtcp;
};
// The baseline's fairness rests on its lock: Held counts the times a lookup held it, so that a benchmark's check sees
// every lookup did (one thread at a time).
struct FRefLinks
{
    absl::flat_hash_map<FRefKey, std::weak_ptr<FRefChannel>, FRefKeyHash> Links;
    absl::flat_hash_map<uint64, std::weak_ptr<FRefChannel>> FirstIncoming;
    mutable std::shared_mutex Lock;
    mutable int64_t Held = 0;
    std::vector<std::shared_ptr<FRefChannel>> Channels;

    int64_t Frames(bool bPushed) const
    {
        int64_t Sum = 0;
        for (const std::shared_ptr<FRefChannel>& Channel : Channels)
            Sum += bPushed ? Channel->Rtcp.Pushed : Channel->Rtcp.Popped;
        return Sum;
    }

    explicit FRefLinks(int32 Count)
    {
        for (int32 Conference = 0; Conference < Count; ++Conference)
        {
            for (int32 Participant = -1; Participant < ParticipantsPerConference; ++Participant)
            {
                std::shared_ptr<FRefChannel> Channel = std::make_shared<FRefChannel>();
                const std::u16string Name = Participant < 0 ? u"" : std::u16string(*ParticipantName(Participant));
                Links[FRefKey{Participant < 0 ? 0 : 1, static_cast<uint64>(Conference), Name}] = Channel;
                if (Participant == 0)
                    FirstIncoming[static_cast<uint64>(Conference)] = Channel;
                Channels.push_back(std::move(Channel));
            }
        }
    }
    std::shared_ptr<FRefChannel> Own(uint64 Conference) const
    {
        TCountedGuard<std::shared_lock<std::shared_mutex>> Guard(Lock, Held);
        return Links.find(FRefKey{0, Conference, u""})->second.lock();
    }
};

// The library's allocations per iteration since Before, as the "allocs" counter.
inline void ReportAllocations(benchmark::State& State, int64_t Before)
{
    State.counters["allocs"] =
        benchmark::Counter(static_cast<double>(Allocations.load() - Before) / static_cast<double>(State.iterations()));
}
} // namespace TavBench
