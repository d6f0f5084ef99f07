/// \file Received control messages through the media-service dispatch (type, record, hand-over) against a raw
/// RapidJSON parse of the same UTF-16 texts; and join responses with many participants against RapidJSON reading the
/// same response and each participant's text. Every message must reach the event hand-over (the baseline: parse and
/// hold its type), every participant be read.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "LibRtc/MediaService/MediaServiceClient.h"

namespace
{
using namespace LibRtc;

const char16_t* const MixedTexts[] = {
    u"{\"type\":\"user_left\",\"user_token\":\"peer-token\"}",
    u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"peer-token\",\"reason_enum\":2}",
    u"{\"type\":\"speaking\",\"user_token\":\"peer-token\",\"is_speaking\":1}",
    u"{\"type\":\"subscribe_res\",\"status\":0,\"message_id\":42}",
    u"{\"type\":\"user_joined\",\"ssrc\":{\"video\":11,\"audio\":12,\"rtx\":13},\"status\":{\"is_muted\":1,"
    u"\"audio_muted_reason\":2,\"is_audio_only\":0,\"reason_enum\":3,\"is_screencast\":0},\"metadata\":{\"name\":"
    u"\"Peer\"},\"user_token\":\"peer-token\"}",
    u"{\"type\":\"audio_streams_mapping\",\"mapping\":{\"1\":\"peer-token\",\"2\":\"other-token\"}}",
    u"{\"type\":\"audio_only\",\"is_audio_only\":1,\"user_token\":\"peer-token\",\"reason_enum\":5}",
    u"{\"type\":\"network_status\",\"quality\":3}",
};
constexpr int32 MixedCount = 10000;

const std::vector<FWideString>& Mixed()
{
    static const std::vector<FWideString> Texts = []
    {
        std::vector<FWideString> Made;
        for (int32 Index = 0; Index < MixedCount; ++Index)
            Made.emplace_back(MixedTexts[Index % (sizeof(MixedTexts) / sizeof(MixedTexts[0]))]);
        return Made;
    }();
    return Texts;
}

FWideString JoinResWithUsers(int32 Users)
{
    std::u16string Text =
        u"{\"type\":\"join_res\",\"user_token\":\"me\",\"ssrc\":{\"video\":1,\"audio\":2,\"video_rtx\":3,"
        u"\"video_sim\":[4,5],\"video_sim_rtx\":[6,7]},\"udp_port\":1,\"ssltcp_port\":2,\"tcp_port\":3,\"status\":0,"
        u"\"maxaveragebitrate\":4,\"ptime\":20,\"video_max_bitrate_p2p\":5,\"options\":[\"tlv\"],"
        u"\"ice\":{\"servers\":[{\"urls\":\"turn:a\",\"username\":\"u\",\"credential\":\"c\"}],\"ufrag\":\"u\","
        u"\"pwd\":\"p\"},\"fingerprint\":{\"fingerprint\":\"F\"},\"ipv4\":\"a\",\"ipv6\":\"b\","
        u"\"abort_on_inactivity\":false,\"users\":[";
    for (int32 Index = 0; Index < Users; ++Index)
    {
        if (Index)
            Text += u",";
        Text +=
            u"\"{\\\"ssrc\\\":{\\\"video\\\":11,\\\"audio\\\":12,\\\"rtx\\\":13},\\\"status\\\":{\\\"is_muted\\\":0,"
            u"\\\"is_audio_only\\\":0,\\\"is_screencast\\\":0},\\\"metadata\\\":{},\\\"user_token\\\":\\\"peer\\\"}\"";
    }
    return FWideString((Text + u"]}").c_str());
}

// Handed is the count of events that reached the hand-over.
TSharedPointer<FMediaServiceClient> MakeBenchClient(int64_t& Handed)
{
    TSharedPointer<FMediaServiceClient> Client = MakeShared<FMediaServiceClient>();
    // The dispatch alone: the handlers' own work is not what is measured.
    Client->Handlers = FControlMessageHandlers();
    Client->EventGate = [&Handed](const TSharedPointer<FConference>& State, FMediaServiceEvent&& Event)
    {
        ++Handed;
        Event.Callable(State);
    };
    return Client;
}

void Tav_ControlDispatch(benchmark::State& State)
{
    int64_t Handed = 0;
    const TSharedPointer<FMediaServiceClient> Client = MakeBenchClient(Handed);
    const TSharedPointer<FConference> ClientState =
        MakeShared<FConference>(FConferenceContext{1, 1}, FWideString(u"me"), 0, FConferenceOptions(), FAudioSettings(),
                                FConferenceCallbacks(), MakeShared<FMessageIdSource>());
    for (auto _ : State)
    {
        for (const FWideString& Text : Mixed())
            Client->OnMessageDeserialized(ClientState, Text);
    }
    TavBench::RequireEvery(State, Handed, MixedCount, "not every message reached the event hand-over");
    State.SetItemsProcessed(int64_t(State.iterations()) * MixedCount);
}

void Ref_ControlDispatch(benchmark::State& State)
{
    int64_t Parsed = 0;
    for (auto _ : State)
    {
        for (const FWideString& Text : Mixed())
        {
            rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> Document;
            Document.Parse(*Text);
            Parsed += !Document.HasParseError() && Document.HasMember(u"type") && Document[u"type"].IsString();
        }
    }
    TavBench::RequireEvery(State, Parsed, MixedCount, "a message did not parse");
    State.SetItemsProcessed(int64_t(State.iterations()) * MixedCount);
}

// The join response and each participant text, as the join handling reads them.
void Tav_JoinResUsers(benchmark::State& State)
{
    const FWideString Text = JoinResWithUsers(int32(State.range(0)));
    int64_t Users = 0;
    for (auto _ : State)
    {
        FJoinResMessage Message;
        if (!ReadControlMessageText(Text, Message))
            continue;
        for (const FWideString& User : Message.Users)
        {
            FUserJoinedMessage Peer;
            Users += ReadControlMessageText(User, Peer) ? 1 : 0;
        }
    }
    TavBench::RequireEvery(State, Users, State.range(0), "not every participant was read");
}

void Ref_JoinResUsers(benchmark::State& State)
{
    using FDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
    const FWideString Text = JoinResWithUsers(int32(State.range(0)));
    int64_t Users = 0;
    for (auto _ : State)
    {
        FDocument Document;
        Document.Parse(*Text);
        if (Document.HasParseError() || !Document.HasMember(u"users") || !Document[u"users"].IsArray())
            continue;
        for (const auto& User : Document[u"users"].GetArray())
        {
            FDocument Peer;
            Peer.Parse(std::u16string(User.GetString(), User.GetStringLength()).c_str());
            Users += !Peer.HasParseError() && Peer.HasMember(u"user_token") ? 1 : 0;
        }
    }
    TavBench::RequireEvery(State, Users, State.range(0), "not every participant was read");
}
} // namespace

BENCHMARK(Tav_ControlDispatch);
BENCHMARK(Ref_ControlDispatch);
BENCHMARK(Tav_JoinResUsers)->Arg(50)->Arg(500);
BENCHMARK(Ref_JoinResUsers)->Arg(50)->Arg(500);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several runs with headroom and twice the
    // smallest: a library side twice as slow misses each (dispatch ran 2.91-3.05 pinned, 3.4 in December's tree).
    return TavBench::RunWithRatios(Argc, Argv, {{"ControlDispatch", 4.0}, {"JoinResUsers", 3.6}});
}
