/// \file 1,000 lobby search results (five "FilterLobbies" answers of 200 lobbies with 64 attributes each): the lobby
/// search's reader parses each answer, keeps the deployment's lobbies, applies them as results and the game copies
/// every result out (CopySearchResultByIndex, CopyInfo, every attribute, the releases), against a RapidJSON DOM
/// parse of the same text copied into plain structs.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
// The releases are symbol aliases of the shared library, which the static one lacks; their bodies are called here.
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbySearch.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "tav_lobbysearch.h"

using namespace Vell::Tarnwick;

namespace
{
constexpr int AnswerCount = 5;
constexpr int LobbiesPerAnswer = 200;
constexpr int AttributesPerLobby = 64;
const char* const Deployment = "bench-deployment";

std::string Hex32(int Number)
{
    char Text[33];
    std::snprintf(Text, sizeof Text, "0002%028x", Number);
    return Text;
}

// One answer: 200 lobbies, each with a quarter of its attributes of every kind.
std::string Answer(int AnswerIndex)
{
    std::string Out = "{\"sessions\":[";
    for (int Lobby = 0; Lobby < LobbiesPerAnswer; ++Lobby)
    {
        const int Number = AnswerIndex * LobbiesPerAnswer + Lobby;
        Out += Lobby ? "," : "";
        Out += "{\"deployment\":\"" + std::string(Deployment) + "\",\"id\":\"lobby-" + std::to_string(Number) +
               "\",\"bucket\":\"mode:duo:eu\",\"settings\":{\"maxPublicPlayers\":8,\"allowInvites\":true,"
               "\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":true,"
               "\"allowJoinInProgress\":false,\"allowConferenceRoom\":false,\"allowMigration\":true,"
               "\"rejoinAfterKick\":\"open\"},\"totalPlayers\":2,\"openPublicPlayers\":6,\"publicPlayers\":[\"" +
               Hex32(Number * 2 + 1) + "\",\"" + Hex32(Number * 2 + 2) + "\"],\"started\":false,\"attributes\":{";
        for (int Attribute = 0; Attribute < AttributesPerLobby; ++Attribute)
        {
            Out += Attribute ? "," : "";
            const std::string Key = "\"KEY" + std::to_string(Attribute);
            switch (Attribute % 4)
            {
            case 0:
                Out += Key + "_s\":\"value-" + std::to_string(Number * 7 + Attribute) + "\"";
                break;
            case 1:
                Out += Key + "_l\":" + std::to_string(Number * 1000 + Attribute);
                break;
            case 2:
                Out += Key + "_d\":" + std::to_string(Attribute) + ".25";
                break;
            default:
                Out += Key + (Attribute % 8 == 3 ? "_b\":true" : "_b\":false");
                break;
            }
        }
        Out += "},\"owner\":\"" + Hex32(Number * 2 + 1) + "\",\"ownerPlatformId\":100}";
    }
    return Out + "],\"count\":" + std::to_string(LobbiesPerAnswer) + "}";
}

const std::vector<std::string>& Answers()
{
    static const std::vector<std::string> Texts = []
    {
        std::vector<std::string> Out;
        for (int Index = 0; Index < AnswerCount; ++Index)
            Out.push_back(Answer(Index));
        return Out;
    }();
    return Texts;
}

std::vector<TArray<uint8>> AnswerBytes()
{
    std::vector<TArray<uint8>> Out;
    for (const std::string& Text : Answers())
    {
        TArray<uint8> Bytes;
        Bytes.Reserve(int32(Text.size()));
        for (const char Unit : Text)
            Bytes.Add(uint8(Unit));
        Out.push_back(std::move(Bytes));
    }
    return Out;
}

void Tav_SearchResults(benchmark::State& State)
{
    if (!FAccountIdRegistry::IsReady())
        FAccountIdRegistry::Create();
    const std::vector<TArray<uint8>> Bytes = AnswerBytes();
    const FWideString DeploymentId(u"bench-deployment");
    const FProductUserId Local = FProductUserId::FromString(FWideString(u"0002ffffffffffffffffffffffffffff"));
    const TAV_LobbySearch_CopySearchResultByIndexOptions CopyOptions{1, 0};
    const TAV_LobbyDetails_CopyInfoOptions InfoOptions{1};
    const TAV_LobbyDetails_GetAttributeCountOptions CountOptions{1};
    int64 Copied = 0;
    for (auto _ : State)
    {
        for (const TArray<uint8>& Answer : Bytes)
        {
            const TSharedPointer<FLobbySearch> Search = MakeShared<FLobbySearch>(TWeakPointer<FVaveRazidPlatform>());
            TAV_HLobbySearch Handle = reinterpret_cast<TAV_HLobbySearch>(MakeObjectHandle(Search));
            FLobbyListModel List;
            TavBench::Require(State, TryReadResponseBody(Answer, List, &FLobbyListModel::ReadJson),
                              "the answer did not read");
            const TArray<FLobbyModel> Kept = KeepDeploymentLobbies(std::move(List.Sessions), DeploymentId);
            Search->CompleteFind(TAV_Success, Local, &Kept, nullptr, nullptr);
            const TAV_LobbySearch_GetSearchResultCountOptions ResultCountOptions{1};
            const uint32 Count = TAV_LobbySearch_GetSearchResultCount(Handle, &ResultCountOptions);
            for (uint32 Index = 0; Index < Count; ++Index)
            {
                TAV_LobbySearch_CopySearchResultByIndexOptions ByIndex = CopyOptions;
                ByIndex.LobbyIndex = Index;
                TAV_HLobbyDetails Details = nullptr;
                TAV_LobbySearch_CopySearchResultByIndex(Handle, &ByIndex, &Details);
                TAV_LobbyDetails_Info* Info = nullptr;
                TAV_LobbyDetails_CopyInfo(Details, &InfoOptions, &Info);
                benchmark::DoNotOptimize(Info->LobbyId);
                TAV_LobbyDetails_Info_Release(Info);
                const uint32 Attributes = TAV_LobbyDetails_GetAttributeCount(Details, &CountOptions);
                for (uint32 AttributeIndex = 0; AttributeIndex < Attributes; ++AttributeIndex)
                {
                    const TAV_LobbyDetails_CopyAttributeByIndexOptions AttributeOptions{1, AttributeIndex};
                    TAV_Lobby_Attribute* Attribute = nullptr;
                    TAV_LobbyDetails_CopyAttributeByIndex(Details, &AttributeOptions, &Attribute);
                    benchmark::DoNotOptimize(Attribute->Data->Value.AsInt64);
                    ReleasePublicAttribute(Attribute);
                    ++Copied;
                }
                ReleaseObjectHandle(Details);
            }
            ReleaseObjectHandle(Handle);
        }
    }
    TavBench::RequireEvery(State, Copied, AnswerCount * LobbiesPerAnswer * AttributesPerLobby,
                           "not every attribute was copied out");
}

// The reading alone (each answer read and its deployment's lobbies kept), against the same baseline: the share of
// the whole that is the answer's reader.
void Tav_SearchResultsRead(benchmark::State& State)
{
    const std::vector<TArray<uint8>> Bytes = AnswerBytes();
    const FWideString DeploymentId(u"bench-deployment");
    int64 Attributes = 0;
    for (auto _ : State)
    {
        for (const TArray<uint8>& Answer : Bytes)
        {
            FLobbyListModel List;
            const bool bRead = TryReadResponseBody(Answer, List, &FLobbyListModel::ReadJson);
            const TArray<FLobbyModel> Kept = KeepDeploymentLobbies(std::move(List.Sessions), DeploymentId);
            benchmark::DoNotOptimize(Kept.Num());
            // What the reader filled in, as the baseline's copy reads it: each kept lobby's id, players and attributes.
            for (const FLobbyModel& Lobby : Kept)
            {
                const FLobbyPublicDataModel& Data = Lobby.PublicData;
                if (bRead && Data.Deployment == DeploymentId && !Data.Id.IsEmpty() && Data.PublicPlayers.Num() == 2)
                    Attributes += Data.Attributes.Num();
            }
        }
    }
    TavBench::RequireEvery(State, Attributes, AnswerCount * LobbiesPerAnswer * AttributesPerLobby,
                           "an answer's lobbies were not all read");
}

// The same reading over plain structs.
struct FPlainAttribute
{
    std::u16string Key;
    int Kind = 0;
    std::u16string Text;
    int64_t Int = 0;
    double Double = 0.0;
    bool bBool = false;
};
struct FPlainLobby
{
    std::u16string Deployment;
    std::u16string Id;
    std::u16string Bucket;
    int32_t MaxPublicPlayers = 0;
    bool bAllowInvites = false;
    bool bShouldAdvertise = false;
    bool bAllowJoinViaPresence = false;
    bool bAllowMigration = false;
    std::u16string RejoinAfterKick;
    int32_t TotalPlayers = 0;
    int32_t OpenPublicPlayers = 0;
    std::vector<std::u16string> PublicPlayers;
    std::vector<FPlainAttribute> Attributes;
    std::u16string Owner;
    int32_t OwnerPlatformId = 0;
};

void Ref_SearchResults(benchmark::State& State)
{
    const std::vector<std::string>& Texts = Answers();
    const std::u16string DeploymentId(u"bench-deployment");
    int64 Copied = 0;
    for (auto _ : State)
    {
        for (const std::string& Text : Texts)
        {
            rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> Document;
            Document.Parse<0, rapidjson::UTF8<>>(Text.c_str());
            std::vector<FPlainLobby> Lobbies;
            const auto& Array = Document[u"sessions"];
            Lobbies.reserve(Array.Size());
            for (const auto& Element : Array.GetArray())
            {
                FPlainLobby Lobby;
                Lobby.Deployment = Element[u"deployment"].GetString();
                if (Lobby.Deployment != DeploymentId)
                    continue;
                Lobby.Id = Element[u"id"].GetString();
                Lobby.Bucket = Element[u"bucket"].GetString();
                const auto& Settings = Element[u"settings"];
                Lobby.MaxPublicPlayers = Settings[u"maxPublicPlayers"].GetInt();
                Lobby.bAllowInvites = Settings[u"allowInvites"].GetBool();
                Lobby.bShouldAdvertise = Settings[u"shouldAdvertise"].GetBool();
                Lobby.bAllowJoinViaPresence = Settings[u"allowJoinViaPresence"].GetBool();
                Lobby.bAllowMigration = Settings[u"allowMigration"].GetBool();
                Lobby.RejoinAfterKick = Settings[u"rejoinAfterKick"].GetString();
                Lobby.TotalPlayers = Element[u"totalPlayers"].GetInt();
                Lobby.OpenPublicPlayers = Element[u"openPublicPlayers"].GetInt();
                for (const auto& Player : Element[u"publicPlayers"].GetArray())
                    Lobby.PublicPlayers.emplace_back(Player.GetString());
                const auto& Attributes = Element[u"attributes"];
                Lobby.Attributes.reserve(Attributes.MemberCount());
                for (const auto& Member : Attributes.GetObject())
                {
                    FPlainAttribute Attribute;
                    const std::u16string Name(Member.name.GetString(), Member.name.GetStringLength());
                    const char16_t Suffix = Name.back();
                    Attribute.Key = Name.substr(0, Name.size() - 2);
                    if (Suffix == u's')
                        Attribute.Text = Member.value.GetString();
                    else if (Suffix == u'l')
                        Attribute.Int = Member.value.GetInt64();
                    else if (Suffix == u'd')
                        Attribute.Double = Member.value.GetDouble();
                    else
                        Attribute.bBool = Member.value.GetBool();
                    Attribute.Kind = Suffix;
                    Lobby.Attributes.push_back(std::move(Attribute));
                    ++Copied;
                }
                Lobby.Owner = Element[u"owner"].GetString();
                Lobby.OwnerPlatformId = Element[u"ownerPlatformId"].GetInt();
                Lobbies.push_back(std::move(Lobby));
            }
            benchmark::DoNotOptimize(Lobbies.data());
        }
    }
    TavBench::RequireEvery(State, Copied, AnswerCount * LobbiesPerAnswer * AttributesPerLobby,
                           "not every attribute was read");
}
} // namespace

BENCHMARK(Tav_SearchResults)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SearchResults)->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_SearchResultsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_SearchResults)->Name("Ref_SearchResultsRead")->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"SearchResults", 1.3}, {"SearchResultsRead", 0.49}});
}
