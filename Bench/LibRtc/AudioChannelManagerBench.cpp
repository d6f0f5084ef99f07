/// \file The audio channel manager's frame paths, PushFrame (own link) and PopFrame (FindAny of an incoming link, then
/// the own link for a migration), at 1, 8 and 64 conferences of 16 participants, against an absl::flat_hash_map of
/// std::weak_ptr under a std::shared_mutex with a per-conference index of the first incoming channel. The "allocs"
/// counter is library allocations per frame (target 0).
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelManagerCore.h"

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;

constexpr int32 ParticipantsPerConference = 16;

// Takes every frame and plays a fixed one: the benchmark measures the manager's lookups and pins.
class FBenchRtcpAudioChannel final : public FRtcpAudioChannelBase
{
public:
    bool PushFrame(const FAudioFrame&) override { return true; }
    std::optional<int32> PopFrame(FSampleView Samples, FAudioFormat) override
    {
        std::memset(Samples.Samples, 0, sizeof(int16) * static_cast<size_t>(Samples.Capacity));
        return Samples.Capacity;
    }
};

FWideString ParticipantName(int32 Index)
{
    return FWideString::Sprintf(u"participant-%04d", Index);
}

// Conferences with an own audio link and 16 subscribed participants' links each, as publishing and subscribing
// leave them.
struct FStreamingConferences
{
    TSharedPointer<TChannelLinkRegistry<AudioContentType>> Registry =
        MakeShared<TChannelLinkRegistry<AudioContentType>>();
    std::vector<TSharedPointer<FAudioChannel>> Channels;
    FAudioChannelManager Manager{nullptr, nullptr, Registry};

    explicit FStreamingConferences(int32 Count)
    {
        for (int32 Conference = 0; Conference < Count; ++Conference)
        {
            const FConferenceContext Context{1, static_cast<uint64>(Conference)};
            for (int32 Participant = -1; Participant < ParticipantsPerConference; ++Participant)
            {
                TSharedPointer<FAudioChannel> Channel = MakeShared<FAudioChannel>(false);
                Channel->RtcpChannel = MakeShared<FBenchRtcpAudioChannel>();
                TChannelLinkRegistry<AudioContentType>::FLinkValue Value;
                Value[Participant < 0 ? 0 : 2] = TSharedPointer<FChannel>(Channel);
                Channel->LinkToken = Participant < 0
                                         ? Registry->Register(0, Context, FWideString(), Value)
                                         : Registry->Register(1, Context, ParticipantName(Participant), Value);
                Channels.push_back(std::move(Channel));
            }
        }
    }
};

int16 GCaptured[480] = {1};
int16 GPlayed[480];

template <typename BodyType> void RunFrames(benchmark::State& State, BodyType&& Body)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FStreamingConferences Conferences(Count);
    int32 Next = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
        Body(Conferences.Manager, FConferenceContext{1, static_cast<uint64>(Next++ % Count)});
    State.counters["allocs"] = benchmark::Counter(static_cast<double>(TavBench::Allocations.load() - Before) /
                                                  static_cast<double>(State.iterations()));
}

void Tav_PushFrame(benchmark::State& State)
{
    RunFrames(State,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context) {
                  benchmark::DoNotOptimize(Manager.PushFrame(Context, FAudioFrame{GCaptured, 480, 48000, 1}));
              });
}

void Tav_PopFrame(benchmark::State& State)
{
    RunFrames(State,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context)
              {
                  int32 Count = 0;
                  benchmark::DoNotOptimize(Manager.PopFrame(Context, FAudioFrame{GPlayed, 480, 48000, 1}, Count));
                  benchmark::DoNotOptimize(Count);
              });
}

// The baseline: the links in a flat map under a reader-writer lock, the first incoming channel indexed per
// conference.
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
struct FRefLinks
{
    absl::flat_hash_map<FRefKey, std::weak_ptr<FRefChannel>, FRefKeyHash> Links;
    absl::flat_hash_map<uint64, std::weak_ptr<FRefChannel>> FirstIncoming;
    mutable std::shared_mutex Lock;
    std::vector<std::shared_ptr<FRefChannel>> Channels;

    explicit FRefLinks(int32 Count)
    {
        for (int32 Conference = 0; Conference < Count; ++Conference)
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
    std::shared_ptr<FRefChannel> Own(uint64 Conference) const
    {
        std::shared_lock Guard(Lock);
        return Links.find(FRefKey{0, Conference, u""})->second.lock();
    }
};

void Ref_PushFrame(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    int32 Next = 0;
    for (auto _ : State)
    {
        const std::shared_ptr<FRefChannel> Channel = Links.Own(static_cast<uint64>(Next++ % Count));
        if (Channel->bMuted.load() == 0)
            benchmark::DoNotOptimize(Channel->Rtcp.PushFrame(FAudioFrame{GCaptured, 480, 48000, 1}));
    }
}

void Ref_PopFrame(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    int32 Next = 0;
    for (auto _ : State)
    {
        const uint64 Conference = static_cast<uint64>(Next++ % Count);
        std::shared_ptr<FRefChannel> Incoming;
        {
            std::shared_lock Guard(Links.Lock);
            Incoming = Links.FirstIncoming.find(Conference)->second.lock();
        }
        benchmark::DoNotOptimize(Links.Own(Conference));
        benchmark::DoNotOptimize(Incoming->Rtcp.PopFrame({GPlayed, 480}, {48000, 1}));
    }
}
} // namespace

BENCHMARK(Tav_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Tav_PopFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PopFrame)->Arg(1)->Arg(8)->Arg(64);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"PushFrame", 0.0}, {"PopFrame", 0.0}});
}
